// What the mouse carries is drawn under the cursor: a ghost of the item, tinted by the kind
// of carrying, that breathes with the second.

#include <gtest/gtest.h>

#include "app/main.h"
#include "game/game.h"
#include "gui/windows_list.h"
#include "media/ad2d.h"
#include "media/input.h"
#include "world/item.h"
#include "support/draw_data.h"
#include "support/gl_window.h"
#include "support/lock_wait.h"

namespace {

class HeldThingPicture : public RendererTest {
protected:
	void SetUp() override {
		RendererTest::SetUp();
		if (HasFatalFailure())
			return;
		gamedata::GameData data;
		gamedata::ThingRecord t;
		t.sprites = { data.AddPicture(drawdata::Solid(255, 255, 255)) };
		data.items.push_back(t);
		data.outfits.resize(1);
		ASSERT_TRUE(drawdata::Load(data));
		item.SetID(100);
	}

	void TearDown() override {
		drawdata::Release();
		RendererTest::TearDown();
	}

	HOLDER Holder(uint8_t type, void* variable) {
		HOLDER holder = { 100, 0, type, NULL, variable, NULL, 0 };
		return holder;
	}

	Item item;
	AD2D_Font font;
};

// A white item carried to be moved, used with and offered: white, red and blue ghosts at
// 60, 60 and 80 per cent; a hot key with an item shows that item.
TEST_P(HeldThingPicture, GhostsOfEachCarrying) {
	HotKey hotkey;
	hotkey.itemID = 100;
	PrintHeldThing(*renderer, font, Holder(HOLDER_MOVE_THING, &item), 100, 100, 0.0f);
	PrintHeldThing(*renderer, font, Holder(HOLDER_USE_WITH, &item), 200, 100, 0.0f);
	PrintHeldThing(*renderer, font, Holder(HOLDER_TRADE_WITH, &item), 300, 100, 0.0f);
	PrintHeldThing(*renderer, font, Holder(HOLDER_HOTKEY, &hotkey), 400, 100, 0.0f);
	// Nothing carried, nothing drawn.
	PrintHeldThing(*renderer, font, Holder(HOLDER_MOVE_THING, NULL), 500, 100, 0.0f);
	ReadFrame();
	EXPECT_TRUE(PixelNear(100, 100, 153, 153, 153, 4));
	EXPECT_TRUE(PixelNear(200, 100, 153, 46, 46, 4));
	EXPECT_TRUE(PixelNear(300, 100, 61, 61, 204, 4));
	EXPECT_TRUE(PixelNear(400, 100, 153, 153, 153, 4));
	EXPECT_TRUE(PixelNear(500, 100, 0, 0, 0));
	EXPECT_FLOAT_EQ(AD2D_Window::GetColor().a, 1.0f) << "the colour is white again";
}

// At a quarter of the second the ghost is 40 pixels square, at three quarters 24.
TEST_P(HeldThingPicture, GhostBreathes) {
	PrintHeldThing(*renderer, font, Holder(HOLDER_MOVE_THING, &item), 100, 100, 0.25f);
	PrintHeldThing(*renderer, font, Holder(HOLDER_MOVE_THING, &item), 300, 100, 0.75f);
	ReadFrame();
	EXPECT_TRUE(PixelNear(100 + 18, 100, 153, 153, 153, 4));
	EXPECT_TRUE(PixelNear(100 + 22, 100, 0, 0, 0));
	EXPECT_TRUE(PixelNear(300 + 10, 100, 153, 153, 153, 4));
	EXPECT_TRUE(PixelNear(300 + 14, 100, 0, 0, 0));
}

// What the mouse carries (a hot key of the spells window, say) is freed when a frame from
// the server closes its window, under the game's and the windows' locks: it is read under
// them too.
TEST(HeldThing, WhatTheMouseCarriesIsReadUnderTheLocksItIsFreedUnder) {
	AD2D_Window gfx;
	AD2D_Font font;
	Mouse mouse;
	for (MUTEX* lock : { &Game::lockGame, &Windows::lockWindows })
		EXPECT_TRUE(WaitsForLock(*lock, [&] { PrintAtCursor(gfx, font, mouse, doPOINT(800, 600)); }));
}

INSTANTIATE_TEST_SUITE_P(Interfaces, HeldThingPicture, ::testing::Values(API_OPENGL, API_DIRECT3D), RendererTestName);

}
