// The in-game frame: the status bar, the hot-key bar, the game view and the console,
// built from the committed layout files on a main window of 1024 by 768, and the
// console as the default skin draws it.

#include <gtest/gtest.h>

#include <string>

#include "game/channel.h"
#include "game/cooldowns.h"
#include "game/status.h"
#include "support/catalogue_picture.h"
#include "support/catalogue_tree.h"

namespace {

class FrameTest : public CatalogueTest {
protected:
	void SetUp() override {
		CatalogueTest::SetUp();
		gfx._ResX = 1024;
		gfx._ResY = 768;
	}

	void TearDown() override {
		wnds->CloseWindows(WND_ALL, true);
		Channel::ClearChannels();
		CatalogueTest::TearDown();
	}

	static int Right(Window* wnd) { return wnd->posX + wnd->width; }
	static int Bottom(Window* wnd) { return wnd->posY + wnd->height; }
};

}

// Opened in the default layout's order: each takes its place from those before it.
TEST_F(FrameTest, TheFourWindowsFrameTheScreen) {
	ASSERT_EQ(wnds->GetWindowSize().x, 1024);
	ASSERT_EQ(wnds->GetWindowSize().y, 768);
	Window* status = wnds->OpenWindow(WND_STATUS, game);
	Window* hotkeys = wnds->OpenWindow(WND_HOTKEYS, game);
	Window* view = wnds->OpenWindow(WND_GAME, game);
	Window* console = wnds->OpenWindow(WND_CONSOLE, game);
	ASSERT_TRUE(status && hotkeys && view && console);
	EXPECT_EQ(game->GetWindowStatus(), status);
	EXPECT_EQ(game->GetWindowHotkeys(), hotkeys);
	EXPECT_EQ(game->GetWindowGame(), view);
	EXPECT_EQ(game->GetWindowConsole(), console);

	// The two bars: the whole height at either edge, a content area 32 pixels wide.
	EXPECT_EQ(status->posX, 0);
	EXPECT_EQ(status->posY, 0);
	EXPECT_EQ(status->height, 768);
	EXPECT_EQ(hotkeys->posX, 1024 - hotkeys->width);
	EXPECT_EQ(hotkeys->posY, 0);
	EXPECT_EQ(hotkeys->height, 768);
	for (Window* bar : { status, hotkeys }) {
		SCOPED_TRACE(bar->GetWindowType());
		EXPECT_EQ(bar->GetSize(true).x, 32);
		EXPECT_FALSE(bar->GetCloseAbility());
		EXPECT_EQ(bar->GetElements() & ELEMENT_HEADER, 0);
	}

	// The view right of the status bar at the top; the console under it, as wide, to the bottom.
	EXPECT_EQ(view->posX, status->width);
	EXPECT_EQ(view->posY, 0);
	EXPECT_EQ(console->posX, view->posX);
	EXPECT_EQ(console->width, view->width);
	EXPECT_EQ(console->posY, Bottom(view));
	EXPECT_EQ(Bottom(console), 768);

	// The status bar's parts: group cooldowns at the top, the separator, the spell
	// cooldowns from 139 pixels down, the conditions at the bottom.
	std::vector<WindowElement*> parts = Elements(status);
	ASSERT_EQ(parts.size(), 4u);
	ASSERT_NE(dynamic_cast<WindowElementContainer*>(parts[0]), nullptr);
	EXPECT_EQ(parts[0]->posY, 0);
	EXPECT_EQ(parts[0]->height, 128);
	EXPECT_NE(dynamic_cast<WindowElementImage*>(parts[2]), nullptr);
	EXPECT_EQ(parts[2]->posY, 128);
	EXPECT_EQ(parts[1]->posY, 139);
	EXPECT_EQ(parts[3]->align, ALIGN_V_BOTTOM);

	// The 48 hot-key slots, slot i showing hot key i, 32 pixels apart.
	std::vector<WindowElementItemContainer*> slots = ElementsOf<WindowElementItemContainer>(hotkeys);
	ASSERT_EQ(slots.size(), 48u);
	for (int i = 0; i < 48; i++) {
		EXPECT_EQ(slots[i]->GetSlot(), i);
		EXPECT_EQ(slots[i]->posY, 32 * i);
		EXPECT_EQ(slots[i]->GetHotKey(), game->GetHotKey(i));
	}

	// The console's two channels, neither of which can be closed.
	Channel* standard = Channel::GetChannel((uint16_t)CHANNEL_DEFAULT);
	Channel* serverLog = Channel::GetChannel((uint16_t)CHANNEL_SERVER_LOG);
	ASSERT_NE(standard, nullptr);
	ASSERT_NE(serverLog, nullptr);
	for (Channel* channel : { standard, serverLog }) {
		ASSERT_NE(channel->GetButton(), nullptr);
		EXPECT_FALSE(channel->GetButton()->GetCloseIcon()) << channel->GetName();
	}
	EXPECT_EQ(Channel::GetChannels().size(), 2u);
}

// A second status bar takes its models over whole: the first's condition and cooldown
// icons go, closing the first leaves the models with the second, and closing the second
// detaches them.
TEST_F(FrameTest, ASecondStatusBarTakesItsModelsOverWhole) {
	Status status;
	Cooldowns cooldowns;
	game->SetStatus(&status);
	game->SetCooldowns(&cooldowns);
	status.SetIcons(ICON_SWORDS);
	auto icons = [](Window* wnd) { return Deep<WindowElementCooldown>(&wnd->wndContainer); };

	Window* first = wnds->OpenWindow(WND_STATUS, game);
	ASSERT_NE(first, nullptr);
	// The four spell groups and the one condition.
	EXPECT_EQ(icons(first), 5u);

	Window* second = wnds->OpenWindow(WND_STATUS, game);
	ASSERT_NE(second, nullptr);
	EXPECT_EQ(icons(first), 0u);
	EXPECT_EQ(icons(second), 5u);

	wnds->KillWindow(first);
	status.SetIcons(ICON_SWORDS | ICON_POISON);
	status.UpdateContainer();
	EXPECT_EQ(icons(second), 6u);

	wnds->KillWindow(second);
	status.UpdateContainer();
	cooldowns.UpdateContainerGroup();
	cooldowns.UpdateContainerSpell();
	game->SetStatus(NULL);
	game->SetCooldowns(NULL);
}

namespace {

class ConsolePicture : public CataloguePicture { };

// Ink of the pure red that the newest line is written in.
bool Red(const TestPixel& p) {
	return p.r > 150 && p.g < 80 && p.b < 80;
}

}

// However high the docked console, its newest line stands whole in the pane above the
// command line, without waiting for a line after it.
TEST_P(ConsolePicture, NewestLineShowsAboveTheCommandLineAtAnyHeight) {
	ASSERT_NE(wnds->OpenWindow(WND_GAME, game), nullptr);
	Window* console = wnds->OpenWindow(WND_CONSOLE, game);
	ASSERT_NE(console, nullptr);
	Channel* channel = Channel::GetChannel((uint16_t)CHANNEL_DEFAULT);
	ASSERT_NE(channel, nullptr);
	WindowElementTab* tabs = game->GetConsoleTab();
	ASSERT_TRUE(tabs && tabs->SetActiveTab(channel->GetButton()));
	WindowElementTextarea* pane = (WindowElementTextarea*)channel->GetTextarea();
	WindowElementTextarea* cmdLine = game->GetCmdLine();
	ASSERT_NE(cmdLine, nullptr);

	const int count = 20;
	for (int i = 1; i <= count; i++)
		channel->AddMessage(0, "", TextString("line " + std::to_string(i), (unsigned char)(i == count ? 180 : 215)));

	for (int consoleHeight : { 150, 317 }) {
		SCOPED_TRACE(consoleHeight);
		console->SetSize(console->width, consoleHeight);
		console->SetPosition(console->posX, height - consoleHeight);
		RECT row = ScreenRect(tabs->buttonsContainer);
		RECT command = ScreenRect(cmdLine);
		EXPECT_LE(ScreenRect(pane).bottom, command.top);
		EXPECT_LE(ScreenRect(pane).bottom, ScreenRect(tabs).bottom);

		DrawWindows();
		int ink = 0;
		int top = height;
		int bottom = -1;
		for (int y = console->posY; y < console->posY + console->height; y++)
			for (int x = console->posX; x < console->posX + console->width; x++)
				if (Red(At(x, y))) {
					ink++;
					top = std::min(top, y);
					bottom = std::max(bottom, y);
				}
		EXPECT_GT(ink, 20);
		EXPECT_GE(top, row.bottom);
		EXPECT_LT(bottom, command.top);
	}
}

INSTANTIATE_TEST_SUITE_P(Interfaces, ConsolePicture, ::testing::Values(API_OPENGL, API_DIRECT3D), RendererTestName);
