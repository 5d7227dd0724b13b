// Window placement: snapping, docked neighbours, side columns, game-view fitting and
// the layout file, on a renderer that only reports its client size.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "core/allocator.h"
#include "core/filemanager.h"
#include "game/game.h"
#include "core/iniloader.h"
#include "support/mouse_messages.h"
#include "support/log_capture.h"
#include "core/realtime.h"
#include "media/input.h"
#include "gui/window.h"

namespace {

// No frame, a title bar of 20: a window's outer size is what the test gives it.
struct Skin {
	WindowTemplate t;
	Skin() {
		t.elements = ELEMENT_HEADER;
		t.tempHeader.c_height = 20;
	}
};

class LayoutFixture : public ::testing::Test {
protected:
	void SetUp() override {
		gfx._ResX = 800;
		gfx._ResY = 600;
		// Free placement unless a test asks for the columns.
		fixedPositions = Game::options.fixedPositions;
		Game::options.fixedPositions = false;
		Game::game = &game;
		wnds = new Windows(NULL, &gfx, &game);
	}
	void TearDown() override {
		delete wnds;
		// The controller puts back the hooks it installed only while it is the one.
		Game::game = &game;
		Game::options.fixedPositions = fixedPositions;
	}

	// A window in the list at (x, y) with the size (w, h); sizes below the title bar are allowed.
	Window* Add(WINDOW_TYPE type, int x, int y, int w, int h) {
		Window* wnd = new(M_PLACE) Window(type, x, y, &skin.t);
		wnd->SetMinSize(1, 1);
		wnd->posX = x;
		wnd->posY = y;
		wnd->width = w;
		wnd->height = h;
		wnds->AddWindow(wnd);
		return wnd;
	}

	// A docked window as the catalogue makes it: listed, managed and known to the controller.
	Window* AddDocked(WINDOW_TYPE type, int x, int y, int w, int h) {
		Window* wnd = Add(type, x, y, w, h);
		wnds->GetGUIManager()->AddWindow(wnd);
		switch (type) {
			case WND_GAME: game.SetWindowGame(wnd); break;
			case WND_CONSOLE: game.SetWindowConsole(wnd); break;
			case WND_STATUS: game.SetWindowStatus(wnd); break;
			case WND_HOTKEYS: game.SetWindowHotkeys(wnd); break;
			case WND_INVENTORY: game.SetWindowInventory(wnd); break;
			default: break;
		}
		return wnd;
	}

	void SetClient(int w, int h) {
		gfx._ResX = w;
		gfx._ResY = h;
	}

	bool fixedPositions = false;
	AD2D_Window gfx;
	Game game;
	Skin skin;
	Windows* wnds = nullptr;
};

}

TEST_F(LayoutFixture, PositionSnapsWithinNinePixelsOnly) {
	Add(WND_CUSTOM, 100, 100, 100, 100);
	struct Case { int x; int expectedX; };
	// The right edge of the still window is at 200; a left edge 9 away snaps, 10 away does not.
	for (Case c : { Case{ 209, 200 }, Case{ 191, 200 }, Case{ 210, 210 }, Case{ 190, 190 } }) {
		Window* moving = Add(WND_CUSTOM, c.x, 150, 50, 50);
		EXPECT_EQ(wnds->AlignWindowPosition(moving), doPOINT(c.expectedX, 150)) << c.x;
		wnds->KillWindow(moving);
	}

	// Top edge onto the bottom of the other, bottom edge onto its top.
	Window* below = Add(WND_CUSTOM, 120, 205, 50, 50);
	EXPECT_EQ(wnds->AlignWindowPosition(below), doPOINT(120, 200));
	below->posY = 45;
	EXPECT_EQ(wnds->AlignWindowPosition(below), doPOINT(120, 50));
}

TEST_F(LayoutFixture, LaterWindowsAndTheClientAreaHaveTheLastWord) {
	Add(WND_CUSTOM, 0, 200, 103, 50);
	Add(WND_CUSTOM, 0, 300, 106, 50);
	Window* moving = Add(WND_CUSTOM, 100, 260, 50, 30);
	// Both right edges are in reach; the window higher in the z-order decides.
	EXPECT_EQ(wnds->AlignWindowPosition(moving).x, 106);

	// Near the client area's right edge, its edge wins even over a window.
	Add(WND_CUSTOM, 790, 250, 5, 5);
	moving->posX = 795;
	EXPECT_EQ(wnds->AlignWindowPosition(moving).x, 800);

	EXPECT_EQ(wnds->AlignWindowPosition(NULL), doPOINT(0, 0));
}

TEST_F(LayoutFixture, FoldedWindowCountsWithItsTitleBar) {
	Window* folded = Add(WND_CUSTOM, 100, 100, 100, 200);
	folded->minimized = 200;
	Window* moving = Add(WND_CUSTOM, 100, 125, 100, 50);
	EXPECT_EQ(wnds->AlignWindowPosition(moving), doPOINT(100, 120));
}

TEST_F(LayoutFixture, SizeSnapsTheDraggedEdgesAndIgnoresTheNeighbours) {
	Window* other = Add(WND_CUSTOM, 300, 100, 100, 100);
	Window* wnd = Add(WND_CUSTOM, 100, 100, 195, 95);
	WindowsList none;
	// Right edge at 295 onto the other's left edge at 300; bottom at 195 onto its bottom at 200.
	EXPECT_EQ(wnds->AlignWindowSize(wnd, false, true, false, true, none), doPOINT(200, 100));
	// Only the dragged edges snap.
	EXPECT_EQ(wnds->AlignWindowSize(wnd, false, false, false, false, none), doPOINT(195, 95));

	WindowsList connected;
	connected.push_back(wnd);
	connected.push_back(other);
	EXPECT_EQ(wnds->AlignWindowSize(wnd, false, true, false, true, connected), doPOINT(195, 95));

	// A left edge near the client area's left side: the width that puts it on 0.
	wnd->posX = 5;
	wnd->width = 100;
	EXPECT_EQ(wnds->AlignWindowSize(wnd, true, false, false, false, none).x, 105);
}

TEST_F(LayoutFixture, NeighboursAreThoseLyingExactlyAgainst) {
	Window* wnd = Add(WND_CUSTOM, 100, 100, 100, 100);
	Window* right = Add(WND_CUSTOM, 200, 150, 50, 50);
	Window* corner = Add(WND_CUSTOM, 200, 200, 50, 50);
	Add(WND_CUSTOM, 201, 100, 50, 50);
	Window* top = Add(WND_CUSTOM, 120, 50, 50, 50);

	WindowsList list = wnds->GetConnectedWindows(wnd);
	EXPECT_EQ(list, WindowsList({ wnd, right, corner, top }));

	WindowsList given({ top });
	EXPECT_EQ(wnds->GetConnectedWindows(wnd, &given), WindowsList({ top, right, corner }));
	EXPECT_TRUE(wnds->GetConnectedWindows(NULL).empty());
}

// A resize of the main window reaches the windows bare from the window procedure; it
// may close panels, which clears the controller's references under its lock: that
// lock is taken first, so the update waits for a thread holding it.
TEST_F(LayoutFixture, MainWindowResizeTakesTheControllersLockFirst) {
	Add(WND_CUSTOM, 10, 10, 100, 100);
	std::atomic<bool> done(false);
	std::thread resize;
	{
		LOCKCLASS lockGame(Game::lockGame);
		resize = std::thread([&] {
			wnds->UpdateWindows(doPOINT(640, 480));
			done = true;
		});
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
		EXPECT_FALSE(done);
	}
	resize.join();
	EXPECT_TRUE(done);
}

TEST_F(LayoutFixture, NeighboursArePushedAlongTheMovedEdges) {
	Window* wnd = Add(WND_CUSTOM, 100, 100, 100, 100);
	Window* right = Add(WND_CUSTOM, 200, 120, 50, 50);
	Window* chained = Add(WND_CUSTOM, 250, 120, 50, 50);
	Window* corner = Add(WND_CUSTOM, 200, 200, 50, 50);
	Window* left = Add(WND_CUSTOM, 50, 120, 50, 50);
	Window* below = Add(WND_CUSTOM, 120, 200, 50, 50);
	WindowsList connected = wnds->GetConnectedWindows(wnd);

	// Nothing moves without a flag.
	wnd->width = 130;
	wnds->MoveConnectedWindows(wnd, false, false, false, false, 30, 0, &connected);
	EXPECT_EQ(right->posX, 200);

	// The right edge grew by 30: the window against it and, through it, the next one move.
	connected.push_back(chained);
	wnds->MoveConnectedWindows(wnd, false, true, false, false, 30, 0, &connected);
	EXPECT_EQ(right->GetPosition(), doPOINT(230, 120));
	EXPECT_EQ(chained->GetPosition(), doPOINT(280, 120));
	EXPECT_EQ(corner->GetPosition(), doPOINT(200, 200));
	EXPECT_EQ(left->GetPosition(), doPOINT(50, 120));
	EXPECT_EQ(below->GetPosition(), doPOINT(120, 200));

	// All four edges moved by (dx, dy): the side ones move by dx, the lower one by dy.
	wnd->width = 100;
	right->posX = 200;
	wnd->posX += 10;
	wnd->posY += 20;
	WindowsList again({ left, right, below });
	wnds->MoveConnectedWindows(wnd, true, true, true, true, 10, 20, &again);
	EXPECT_EQ(left->GetPosition(), doPOINT(60, 120));
	EXPECT_EQ(right->GetPosition(), doPOINT(210, 120));
	EXPECT_EQ(below->GetPosition(), doPOINT(120, 220));

	// A neighbour closed meanwhile is passed over.
	wnds->KillWindow(below);
	wnd->posY += 5;
	wnds->MoveConnectedWindows(wnd, true, true, true, true, 0, 5, &again);
	EXPECT_EQ(left->GetPosition(), doPOINT(60, 120));
	EXPECT_EQ(right->GetPosition(), doPOINT(210, 120));
}

class ColumnFixture : public LayoutFixture {
protected:
	void SetUp() override {
		LayoutFixture::SetUp();
		Game::options.fixedPositions = true;
		// Margins: status window 50 on the left, hot-key bar 40 on the right.
		AddDocked(WND_STATUS, 0, 0, 50, 600);
		AddDocked(WND_HOTKEYS, 760, 0, 40, 600);
	}
};

TEST_F(ColumnFixture, PanelsGoToTheNearerColumn) {
	EXPECT_EQ(wnds->GetWindowMargin(), doPOINT(50, 40));
	Window* middle = Add(WND_BATTLE, 300, 10, 200, 100);
	Window* leftOfMiddle = Add(WND_VIPLIST, 299, 200, 200, 100);
	Window* other = Add(WND_CUSTOM, 300, 300, 200, 100);
	wnds->FitFixedWindows();
	EXPECT_EQ(middle->posX, 800 - 40 - 200);
	EXPECT_EQ(leftOfMiddle->posX, 50);
	EXPECT_EQ(other->posX, 300);

	Game::options.fixedPositions = false;
	middle->posX = 100;
	wnds->FitFixedWindows();
	EXPECT_EQ(middle->posX, 100);
}

// A panel of a side column dragged into the other half of the screen drops into the
// other column, not where it was let go.
TEST_F(ColumnFixture, ADraggedPanelDropsIntoAColumn) {
	Window* panel = Add(WND_BATTLE, 50, 0, 150, 100);
	Window* below = Add(WND_VIPLIST, 50, 100, 150, 100);
	Mouse mouse;
	Keyboard keyboard;
	RealTime realTime;
	wnds->SetMouse(&mouse);
	auto send = [&](int x, int y, uint16_t buttons) {
		SendMouse(wnds, mouse, keyboard, realTime, x, y, buttons);
	};
	send(100, 5, MOUSE_LEFT);
	send(600, 40, MOUSE_LEFT);
	send(600, 40, 0);
	EXPECT_EQ(panel->posX, 800 - 40 - 150);
	// The gap it left in the old column closes.
	EXPECT_EQ(below->posY, 0);
	mouse.SetHolder(0, 0, HOLDER_NONE, NULL, NULL, NULL);
	wnds->SetMouse(NULL);
}

TEST_F(ColumnFixture, GrowingPanelPushesTheColumnAndShrinkingPullsIt) {
	Window* top = Add(WND_INVENTORY, 50, 0, 150, 100);
	Window* near = Add(WND_MINIMAP, 50, 110, 150, 100);
	Window* far = Add(WND_BATTLE, 50, 240, 150, 100);
	Window* other = Add(WND_VIPLIST, 50, 120, 160, 100);

	top->SetSize(150, 130);
	EXPECT_EQ(near->posY, 130);
	EXPECT_EQ(far->posY, 240);
	EXPECT_EQ(other->posY, 120);

	// Lying exactly on each other: a shrink pulls up the whole chain.
	far->posY = 230;
	top->SetSize(150, 100);
	EXPECT_EQ(near->posY, 100);
	EXPECT_EQ(far->posY, 200);
}

TEST_F(ColumnFixture, ColumnShiftClosesThePanelPushedPastTheBottom) {
	Window* top = Add(WND_INVENTORY, 50, 0, 150, 300);
	Window* lowest = Add(WND_MINIMAP, 50, 300, 150, 280);
	top->SetSize(150, 340);
	EXPECT_FALSE(wnds->IsOnList(lowest));
	EXPECT_TRUE(wnds->IsOnList(top));
}

// The bottom edge of a column's panel dragged down: the panel below, pushed past the
// bottom of the screen, closes while the drag and the message that moved it go on.
class ColumnDragFixture : public ColumnFixture {
protected:
	void SetUp() override {
		ColumnFixture::SetUp();
		framed.elements = ELEMENT_HEADER | ELEMENT_BORDER;
		framed.tempHeader.c_height = 20;
		TEMPLATE_Border& b = framed.tempBorder;
		b.t_height = b.b_height = b.l_width = b.r_width = 4;
		b.bl_width = b.bl_height = b.br_width = b.br_height = b.tr_height = 4;
		wnds->SetMouse(&mouse);
		top = Framed(WND_INVENTORY, 0, 300);
		lowest = Framed(WND_MINIMAP, 300, 280);
		// A press on the top panel's bottom edge starts the resize.
		Send(100, 298, MOUSE_LEFT);
		EXPECT_EQ(mouse.GetHolder().type, HOLDER_RESIZE);
	}
	void TearDown() override {
		mouse.SetHolder(0, 0, HOLDER_NONE, NULL, NULL, NULL);
		wnds->SetMouse(NULL);
		ColumnFixture::TearDown();
	}

	Window* Framed(WINDOW_TYPE type, int y, int h) {
		Window* wnd = Add(type, 50, y, 150, h);
		wnd->SetWindowTemplate(&framed);
		return wnd;
	}
	void Move(int x, int y) {
		mouse.oldCurX = mouse.curX;
		mouse.oldCurY = mouse.curY;
		mouse.curX = x;
		mouse.curY = y;
	}
	void Send(int x, int y, uint16_t buttons) {
		Move(x, y);
		mouse.buttons = (uint16_t)((buttons & 63) | ((mouse.buttons & 63) << 6));
		wnds->Check(mouse, keyboard, realTime);
	}

	WindowTemplate framed;
	Mouse mouse;
	Keyboard keyboard;
	RealTime realTime;
	Window* top = nullptr;
	Window* lowest = nullptr;
};

// The drag keeps its docked neighbours by number: one that closes is left out.
TEST_F(ColumnDragFixture, ANeighbourClosedByTheDragIsLeftOutAndTheDragGoesOn) {
	Move(100, 338);
	wnds->CheckHolder(mouse, keyboard, realTime, false);
	EXPECT_FALSE(wnds->IsOnList(lowest));
	EXPECT_EQ(top->height, 340);
	EXPECT_EQ(mouse.GetHolder().type, HOLDER_RESIZE);

	Move(100, 358);
	wnds->CheckHolder(mouse, keyboard, realTime, false);
	EXPECT_EQ(top->height, 360);
	Send(100, 358, 0);
	EXPECT_EQ(mouse.GetHolder().type, HOLDER_NONE);
}

// The window under the cursor when the message came is the panel that the drag closes:
// the steps after the drag look it up again and find none.
TEST_F(ColumnDragFixture, TheWindowUnderTheCursorIsLookedUpAgainAfterTheDrag) {
	lowest->wndContainer.SetComment("lowest");
	keyboard.key[16] = true;
	Send(100, 338, MOUSE_LEFT);
	keyboard.key[16] = false;
	EXPECT_FALSE(wnds->IsOnList(lowest));
	EXPECT_EQ(top->height, 340);
	EXPECT_EQ(mouse.comment, "");
	Send(100, 338, 0);
}

TEST_F(ColumnFixture, OpeningInAFullColumnGivesTheLastPlaceAway) {
	Window* first = Add(WND_INVENTORY, 50, 0, 150, 300);
	Window* second = Add(WND_MINIMAP, 50, 300, 150, 250);
	Window* fresh = new(M_PLACE) Window(WND_BATTLE, 0, 0, &skin.t);
	fresh->SetMinSize(1, 1);
	fresh->width = 150;
	fresh->height = 100;
	// Below the second there is no room: it closes and the new panel stands where it stood.
	EXPECT_EQ(wnds->GetFixedOpenPosition(50, fresh), doPOINT(50, 300));
	EXPECT_TRUE(wnds->IsOnList(first));
	EXPECT_FALSE(wnds->IsOnList(second));

	Window* custom = Add(WND_CUSTOM, 0, 0, 10, 10);
	EXPECT_EQ(wnds->GetFixedOpenPosition(50, custom), doPOINT(0, 0));
	EXPECT_EQ(wnds->GetCollidingWindow(50, 0, custom), nullptr);
	delete_debug(fresh, M_PLACE);
}

TEST_F(ColumnFixture, GameViewFillsTheSpaceBetweenTheColumns) {
	Add(WND_INVENTORY, 50, 0, 150, 100);
	Add(WND_BATTLE, 800 - 40 - 180, 0, 180, 100);
	Add(WND_VIPLIST, 800 - 40 - 120, 100, 120, 100);
	Window* view = AddDocked(WND_GAME, 0, 0, 300, 550);
	Window* console = AddDocked(WND_CONSOLE, 0, 0, 300, 100);
	wnds->FitGameWindow();
	// Left column ends at 200, the widest right panel starts at 580.
	EXPECT_EQ(view->GetPosition(), doPOINT(200, 0));
	EXPECT_EQ(view->GetSize(), doPOINT(380, 500));
	EXPECT_EQ(console->GetPosition(), doPOINT(200, 500));
	EXPECT_EQ(console->GetSize(), doPOINT(380, 100));
}

TEST_F(ColumnFixture, NarrowRightPanelsStillKeepClearOfTheHotkeyBar) {
	Add(WND_BATTLE, 800 - 40 - 20, 0, 20, 100);
	Window* view = AddDocked(WND_GAME, 0, 0, 300, 300);
	wnds->FitGameWindow();
	EXPECT_EQ(view->posX + view->width, 740);
}

TEST_F(ColumnFixture, SmallClientHeightSplitsGameViewAndConsole) {
	SetClient(800, 500);
	Window* view = AddDocked(WND_GAME, 0, 0, 300, 450);
	Window* console = AddDocked(WND_CONSOLE, 0, 0, 300, 100);
	wnds->MatchGameWindows();
	EXPECT_EQ(view->height, 400);
	EXPECT_EQ(console->height, 100);
	EXPECT_EQ(console->posY, 400);
}

TEST_F(LayoutFixture, ClientResizeKeepsEdgesAndStartWindow) {
	int actions = 0;
	wnds->GetGUIManager()->AddActionOnResizeMainWindow([&] { actions++; });

	Window* start = Add(WND_STARTUP, 100, 400, 200, 100);
	Window* atRight = Add(WND_CUSTOM, 600, 100, 200, 100);
	Window* pushed = Add(WND_CUSTOM, 600, 200, 200, 100);
	Window* free = Add(WND_CUSTOM, 10, 10, 100, 100);
	atRight->defWidth = 200;
	atRight->defHeight = 100;
	pushed->defWidth = 200;
	pushed->defHeight = 100;
	free->defWidth = 100;
	free->defHeight = 100;

	for (POINT old : { doPOINT(0, 600), doPOINT(800, 0) }) {
		SetClient(1000, 700);
		wnds->UpdateWindows(old);
		EXPECT_EQ(atRight->posX, 600);
		EXPECT_EQ(actions, 0);
	}

	wnds->UpdateWindows(doPOINT(800, 600));
	EXPECT_EQ(atRight->posX + atRight->width, 1000);
	EXPECT_EQ(pushed->posX + pushed->width, 1000);
	EXPECT_EQ(free->GetPosition(), doPOINT(10, 10));
	EXPECT_EQ(start->GetPosition(), doPOINT(100, 700 - 100 - 100));
	EXPECT_EQ(actions, 1);

	// Shrinking brings a window back inside.
	SetClient(700, 500);
	wnds->UpdateWindows(doPOINT(1000, 700));
	EXPECT_EQ(atRight->GetPosition(), doPOINT(500, 100));
	EXPECT_EQ(atRight->GetSize(), doPOINT(200, 100));
	EXPECT_EQ(start->GetPosition(), doPOINT(100, 300));
}

class LayoutFileFixture : public LayoutFixture {
protected:
	void SetUp() override {
		LayoutFixture::SetUp();
		mkdir("templates", 0755);
	}

	void Write(const std::string& text) {
		INILoader ini;
		ASSERT_TRUE(ini.OpenString(text));
		ASSERT_TRUE(ini.SaveFile("templates/gui.ini"));
	}

	// Reopening as the catalogue would: a docked window of the kind, size 10 by 10.
	Window* Open(WINDOW_TYPE kind) {
		opened.push_back(kind);
		return AddDocked(kind, 0, 0, 10, 10);
	}

	LogCapture log;
	FileManager files;
	std::vector<int> opened;
};

TEST_F(LayoutFileFixture, SavedDockedWindowsComeBackAtTheirPlaces) {
	AddDocked(WND_GAME, 100, 0, 500, 400);
	AddDocked(WND_CONSOLE, 100, 400, 500, 200);
	// Folded to its title bar.
	Window* inventory = AddDocked(WND_INVENTORY, 600, 0, 200, 20);
	inventory->minimized = 150;
	AddDocked(WND_CUSTOM, 5, 5, 50, 50);
	gfx.MoveWindow(30, 40);
	Write("OLD = \"1\"");
	wnds->SaveGUIWindows(true);

	INILoader ini;
	ASSERT_TRUE(ini.OpenFile("templates/gui.ini"));
	EXPECT_EQ(ini.GetValue("OLD", 0), "");
	EXPECT_EQ(ini.GetValue("POS_X", 0), "30");
	EXPECT_EQ(ini.GetValue("POS_Y", 0), "40");
	EXPECT_EQ(ini.GetValue("RES_X", 0), "800");
	EXPECT_EQ(ini.GetValue("RES_Y", 0), "600");
	EXPECT_EQ(ini.GetValue("MAXIMIZED", 0), "");
	EXPECT_NE(ini.GetValue("WINDOW_2", 0), "");
	// The custom window uses up no number.
	EXPECT_EQ(ini.GetValue("WINDOW_3", 0), "");

	// A new session: everything closed, then the layout restored.
	wnds->CloseWindows(WND_ALL, true);
	wnds->LoadGUIWindows([this](WINDOW_TYPE kind) { return Open(kind); });
	ASSERT_EQ(opened.size(), 3u);
	Window* newView = game.GetWindowGame();
	Window* newConsole = game.GetWindowConsole();
	ASSERT_NE(newView, nullptr);
	ASSERT_NE(newConsole, nullptr);
	EXPECT_EQ(newView->GetPosition(), doPOINT(100, 0));
	EXPECT_EQ(newView->GetSize(), doPOINT(500, 400));
	EXPECT_EQ(newConsole->GetPosition(), doPOINT(100, 400));
	EXPECT_EQ(newConsole->GetSize(), doPOINT(500, 200));
	// Saved folded, it comes back unfolded with its title-bar height.
	Window* newInventory = game.GetWindowInventory();
	ASSERT_NE(newInventory, nullptr);
	EXPECT_EQ(newInventory->GetPosition(), doPOINT(600, 0));
	EXPECT_EQ(newInventory->GetSize(), doPOINT(200, 20));
	EXPECT_EQ(newInventory->minimized, 0);
}

// The file lists the windows from the bottom up, so that they come back in the same
// order, one over the other as they were: never in the order of their addresses.
TEST_F(LayoutFileFixture, SavedWindowsComeBackInTheirOrderFromTheBottom) {
	Window* first = AddDocked(WND_MINIMAP, 600, 0, 200, 100);
	Window* second = AddDocked(WND_BATTLE, 600, 50, 200, 100);
	// The order on the screen is the reverse of the addresses' order.
	if (first < second)
		wnds->MoveOnTop(first, true);
	Window* bottom = wnds->GetWindowsList().front();
	Window* top = wnds->GetWindowsList().back();
	ASSERT_NE(bottom, top);
	ASSERT_TRUE(bottom > top);
	const int bottomKind = bottom->GetWindowType();
	const int topKind = top->GetWindowType();
	wnds->SaveGUIWindows(true);

	INILoader ini;
	ASSERT_TRUE(ini.OpenFile("templates/gui.ini"));
	EXPECT_EQ(ini.GetValue("WINDOW_0", 4), std::to_string(bottomKind));
	EXPECT_EQ(ini.GetValue("WINDOW_1", 4), std::to_string(topKind));

	wnds->CloseWindows(WND_ALL, true);
	wnds->LoadGUIWindows([this](WINDOW_TYPE kind) { return Open(kind); });
	ASSERT_EQ(opened, std::vector<int>({ bottomKind, topKind }));
	EXPECT_EQ(wnds->GetWindowsList().back()->GetWindowType(), topKind);
}

TEST_F(LayoutFileFixture, SavingOutsideAGameKeepsTheSessionsWindows) {
	Write("POS_X = \"0\"\nPOS_Y = \"0\"\nRES_X = \"800\"\nRES_Y = \"600\"\n"
		"WINDOW_0 = \"10\", \"20\", \"300\", \"200\", \"6\"");
	SetClient(1024, 600);
	gfx._maximized = true;
	wnds->SaveGUIWindows(false);

	INILoader ini;
	ASSERT_TRUE(ini.OpenFile("templates/gui.ini"));
	EXPECT_EQ(ini.GetValue("RES_X", 0), "800");
	EXPECT_EQ(ini.GetValue("RES_X", 1), "1024");
	EXPECT_EQ(ini.GetValue("RES_Y", 0), "600");
	EXPECT_EQ(ini.GetValue("RES_Y", 1), "");
	EXPECT_EQ(ini.GetValue("MAXIMIZED", 0), "1");
	EXPECT_EQ(ini.GetValue("WINDOW_0", 2), "300");

	// The restore re-fits from the saved 800 to the present 1024: the window touching the
	// old right edge keeps touching the new one.
	Write("RES_X = \"800\"\nRES_Y = \"600\"\n"
		"WINDOW_0 = \"500\", \"20\", \"300\", \"200\", \"8\"");
	wnds->LoadGUIWindows([this](WINDOW_TYPE kind) { return Open(kind); });
	Window* inventory = game.GetWindowInventory();
	ASSERT_NE(inventory, nullptr);
	EXPECT_EQ(inventory->posX + inventory->width, 1024);
}

TEST_F(LayoutFileFixture, FirstSaveOutsideAGameWritesThePresentSizeAsItStands) {
	remove("templates/gui.ini");
	SetClient(1024, 700);
	wnds->SaveGUIWindows(false);

	INILoader ini;
	ASSERT_TRUE(ini.OpenFile("templates/gui.ini"));
	EXPECT_EQ(ini.GetValue("RES_X", 0), "1024");
	EXPECT_EQ(ini.GetValue("RES_Y", 0), "700");
	EXPECT_EQ(ini.GetValue("RES_X", 1), "");
	EXPECT_EQ(log.Count("INILoader::SaveFile()"), 0);
}

// The start-up prefers value 1 of the sizes and maximises on any "MAXIMIZED" but 0:
// an earlier save's values must not outlive the state they described.
TEST_F(LayoutFileFixture, SavingOutsideAGameRefreshesEarlierValues) {
	Write("RES_X = \"800\", \"1024\"\nRES_Y = \"600\", \"700\"\nMAXIMIZED = \"1\"\n"
		"WINDOW_0 = \"10\", \"20\", \"300\", \"200\", \"6\"");
	SetClient(800, 600);
	gfx._maximized = false;
	wnds->SaveGUIWindows(false);

	INILoader ini;
	ASSERT_TRUE(ini.OpenFile("templates/gui.ini"));
	EXPECT_EQ(ini.GetValue("RES_X", 0), "800");
	EXPECT_EQ(ini.GetValue("RES_Y", 0), "600");
	EXPECT_EQ(atoi(ini.GetValue("RES_X", 1).c_str()), 800);
	EXPECT_EQ(atoi(ini.GetValue("RES_Y", 1).c_str()), 600);
	EXPECT_EQ(atoi(ini.GetValue("MAXIMIZED", 0).c_str()), 0);
	EXPECT_EQ(ini.GetValue("WINDOW_0", 2), "300");
}

TEST_F(LayoutFileFixture, BadEntriesAreSkippedOrBroughtInside) {
	Write("RES_X = \"100000\"\nRES_Y = \"-5\"\n"
		"WINDOW_0 = \"-500\", \"100000\", \"200\", \"100\", \"6\"\n"
		"WINDOW_1 = \"10\", \"10\", \"100000\", \"0\", \"12\"\n"
		"WINDOW_2 = \"10\", \"10\", \"100\", \"100\", \"77\"\n"
		"WINDOW_3 = \"10\", \"10\", \"100\", \"100\", \"254\"\n"
		"WINDOW_4 = \"10\", \"10\", \"100\", \"100\", \"-1\"\n"
		"WINDOW_5 = \"10\", \"10\", \"100\", \"100\", \"8\"\n"
		"WINDOW_7 = \"10\", \"10\", \"100\", \"100\", \"13\"");
	wnds->LoadGUIWindows([this](WINDOW_TYPE kind) { return Open(kind); });

	// Unknown kinds and the custom kind are not reopened; the gap ends the list.
	EXPECT_EQ(opened, std::vector<int>({ WND_GAME, WND_MINIMAP, WND_INVENTORY }));
	Window* view = game.GetWindowGame();
	ASSERT_NE(view, nullptr);
	EXPECT_EQ(view->GetPosition(), doPOINT(0, 600 - 100));
	EXPECT_EQ(view->GetSize(), doPOINT(200, 100));
	// A size no screen has leaves the window as it was opened.
	Window* minimap = wnds->FindWindowA(WND_MINIMAP);
	ASSERT_NE(minimap, nullptr);
	EXPECT_EQ(minimap->GetSize(), doPOINT(10, 10));
	EXPECT_GE(log.Count("Windows::LoadGUIWindows()"), 4);
}

TEST_F(LayoutFileFixture, NoFileRestoresNothing) {
	wnds->LoadGUIWindows([this](WINDOW_TYPE kind) { return Open(kind); });
	EXPECT_TRUE(opened.empty());
}
