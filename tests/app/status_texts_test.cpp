// The main loop's two status texts: the version stays whole in the bottom right corner
// however long it is, and the frame rate keeps clear of the options bar.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "app/main.h"
#include "game/game.h"
#include "gui/windows_list.h"
#include "support/catalogue_picture.h"

namespace {

class StatusTextsPicture : public CataloguePicture {
protected:
	struct Ink {
		int count = 0;
		int left = 1 << 30;
		int top = 1 << 30;
		int right = -1;
		int bottom = -1;
	};

	AD2D_Font& Font() {
		return *wnds->GetWindowTemplate("classic", "default")->GetFont();
	}

	void Draw(POINT screen, const std::string& version) {
		renderer->ClearBuffers();
		PrintStatusTexts(*renderer, Font(), *wnds, screen, 25.0f, version);
		ReadFrame();
	}

	// What was drawn on the black frame from (x1, y1) to before (x2, y2).
	Ink InkIn(int x1, int y1, int x2, int y2) const {
		Ink ink;
		for (int y = y1; y < y2; y++)
			for (int x = x1; x < x2; x++) {
				TestPixel p = At(x, y);
				if (p.r + p.g + p.b == 0)
					continue;
				ink.count++;
				ink.left = std::min(ink.left, x);
				ink.top = std::min(ink.top, y);
				ink.right = std::max(ink.right, x);
				ink.bottom = std::max(ink.bottom, y);
			}
		return ink;
	}
};

}

// On a screen smaller than the frame whatever passes the screen's edges shows beyond them.
TEST_P(StatusTextsPicture, VersionStaysWholeInTheBottomRightCorner) {
	const POINT screen = doPOINT(600, 400);
	for (const std::string version : { "Velmora v0.6.2", "Velmora 12.345.6789 (beta)" }) {
		SCOPED_TRACE(version);
		Draw(screen, version);
		EXPECT_EQ(InkIn(screen.x, 0, width, height).count, 0);
		EXPECT_EQ(InkIn(0, screen.y, width, height).count, 0);
		Ink text = InkIn(screen.x / 2, screen.y - 20, screen.x, screen.y);
		ASSERT_GT(text.count, 0);
		EXPECT_GE(text.right, screen.x - 4);
		EXPECT_NEAR(text.right - text.left + 1, Font().GetTextWidth(version, 12.0f), 4.0f);
	}
}

// The bar slides down over the top left corner: the frame rate goes under it, all the way.
TEST_P(StatusTextsPicture, FrameRateStaysUnderTheOptionsBar) {
	const POINT screen = doPOINT(width, height);
	Window* bar = wnds->OpenWindow(WND_OPTIONS, game);
	ASSERT_NE(bar, nullptr);
	ASSERT_GT(bar->height, 0);

	// Hidden above the screen, the bar leaves the corner to the frame rate.
	bar->posY = -bar->height;
	Draw(screen, "V");
	Ink hidden = InkIn(0, 0, 200, 100);
	ASSERT_GT(hidden.count, 0);
	EXPECT_LT(hidden.top, 6);

	for (int shown : { bar->height / 2, bar->height }) {
		SCOPED_TRACE(shown);
		bar->posY = shown - bar->height;
		Draw(screen, "V");
		Ink rate = InkIn(0, 0, 200, 100);
		ASSERT_GT(rate.count, 0);
		EXPECT_GE(rate.top, shown);
	}
}

// A frame from the server closes the bar on the receiving thread, holding the game's lock:
// the frame rate is placed after that, never by a bar that is going.
TEST_P(StatusTextsPicture, FrameRateWaitsForAServerFrameThatClosesTheBar) {
	const POINT screen = doPOINT(width, height);
	Window* bar = wnds->OpenWindow(WND_OPTIONS, game);
	ASSERT_NE(bar, nullptr);
	bar->posY = 0;
	std::atomic<bool> holding(false);
	std::thread server([&] {
		LOCKCLASS lockGame(Game::lockGame);
		holding = true;
		std::this_thread::sleep_for(std::chrono::milliseconds(150));
		wnds->CloseWindows(WND_OPTIONS, true);
	});
	while (!holding)
		std::this_thread::yield();
	Draw(screen, "V");
	server.join();
	EXPECT_EQ(wnds->FindWindowA(WND_OPTIONS), nullptr);
	Ink rate = InkIn(0, 0, 200, 100);
	ASSERT_GT(rate.count, 0);
	EXPECT_LT(rate.top, 6) << "placed under a bar that the server's frame was closing";
}

INSTANTIATE_TEST_SUITE_P(Interfaces, StatusTextsPicture, ::testing::Values(API_OPENGL, API_DIRECT3D), RendererTestName);
