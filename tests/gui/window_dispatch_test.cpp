// The input dispatch: keys, presses, drags, releases, the wheel and the actions
// queued on windows, driven by hand-made mouse and keyboard states.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include "core/allocator.h"
#include "core/luascript.h"
#include "world/item.h"
#include "game/game.h"
#include "media/input.h"
#include "core/realtime.h"
#include "core/signal.h"
#include "core/typepointer.h"
#include "gui/window.h"
#include "services/servers.h"
#include "support/mouse_messages.h"
#include "support/temp_tree.h"

namespace {

// A skin without pictures: a 20 px header, a 4 px frame, 16 px wide window icons.
class DispatchTest : public ::testing::Test {
protected:
	WindowTemplate skin;
	Windows* wnds;
	Mouse mouse;
	Keyboard keyboard;
	RealTime realTime;
	// Slots shown in the windows point at these until the windows go.
	HotKey hotkeys[2];

	void SetUp() override {
		skin.elements = ELEMENT_HEADER | ELEMENT_WNDICONS | ELEMENT_BORDER | ELEMENT_CONTAINER | ELEMENT_SCROLL;
		skin.tempHeader.c_height = 20;
		TEMPLATE_Border& b = skin.tempBorder;
		b.t_height = 4;
		b.b_height = 4;
		b.l_width = 4;
		b.r_width = 4;
		b.tr_height = 4;
		b.bl_width = 4;
		b.bl_height = 4;
		b.br_width = 4;
		b.br_height = 4;
		skin.tempWndIcons.x = 4;
		skin.tempWndIcons.y = 2;
		skin.tempWndIcons.w = 16;
		skin.tempWndIcons.h = 16;
		skin.tempScroll.w = 12;
		skin.tempScroll.h = 12;
		skin.tempScrollBar.l_width = 10;
		skin.tempScrollBar.r_width = 10;
		skin.tempScrollBar.height = 12;
		skin.tempCheckBox.width = 12;
		skin.tempCheckBox.height = 12;
		wnds = new Windows(NULL, NULL, NULL);
		wnds->SetMouse(&mouse);
		Game::options.classicControls = false;
		Game::options.fixedPositions = false;
		mouse.curX = mouse.curY = mouse.oldCurX = mouse.oldCurY = 500;
	}

	void TearDown() override {
		mouse.SetHolder(0, 0, HOLDER_NONE, NULL, NULL, NULL);
		delete wnds;
	}

	// A resizable window at (x, y) of 200 by 150.
	Window* AddWindow(WINDOW_TYPE type, int x, int y) {
		Window* wnd = new(M_PLACE) Window(type, x, y, &skin);
		// Without a renderer the screen has no size to keep the window inside.
		wnd->SetHideAbility(true);
		wnd->SetMaxSize(1000, 1000);
		wnd->SetSize(200, 150);
		wnds->AddWindow(wnd);
		return wnd;
	}

	// One message: the cursor at (x, y), the button bits after it, the old ones kept.
	void Send(int x, int y, uint16_t buttons) {
		SendMouse(wnds, mouse, keyboard, realTime, x, y, buttons);
	}

	void Key(int keyChar) {
		keyboard.keyChar = keyChar;
		mouse.buttons = (uint16_t)((mouse.buttons & 63) | ((mouse.buttons & 63) << 6));
		wnds->Check(mouse, keyboard, realTime);
	}

	void Click(int x, int y) {
		Send(x, y, MOUSE_LEFT);
		Send(x, y, 0);
	}
};

} // namespace

// ---- Queued window actions ----

TEST_F(DispatchTest, QueuedMinimizeThenCloseRunsBothAtTheEndOfTheCall) {
	Window* wnd = AddWindow(WND_CUSTOM, 100, 100);
	int minimized = 0;
	int closed = 0;
	wnd->AddMinimizeFunction([&] { minimized++; });
	wnd->AddCloseFunction([&] { closed++; });
	wnd->SetAction(ACT_MINIMIZE);
	wnd->SetAction(ACT_CLOSE);
	wnd->SetAction(ACT_CLOSE);

	Key(0);
	EXPECT_EQ(minimized, 1);
	EXPECT_EQ(closed, 1);
	EXPECT_FALSE(wnds->IsOnList(wnd));
}

TEST_F(DispatchTest, MinimizeKeepsTheHeightAndRestoresIt) {
	Window* wnd = AddWindow(WND_CUSTOM, 100, 100);
	wnd->SetAction(ACT_MINIMIZE);
	Key(0);
	EXPECT_EQ(wnd->height, 20);
	EXPECT_EQ(wnd->minimized, 150);
	wnd->SetAction(ACT_MINIMIZE);
	Key(0);
	EXPECT_EQ(wnd->height, 150);
	EXPECT_EQ(wnd->minimized, 0);
	EXPECT_TRUE(wnd->actions.empty());
}

// An action that queues itself again: one pass runs a few rounds and returns; the
// frames carry on with the rest, and no message is posted per action.
TEST_F(DispatchTest, AnActionThatQueuesItselfDoesNotHoldTheMainLoop) {
	Window* wnd = AddWindow(WND_CUSTOM, 100, 100);
	int runs = 0;
	wnd->AddExecuteFunction([&] { runs++; wnd->SetAction(ACT_EXECUTE); });
	wnd->SetAction(ACT_EXECUTE);
	MSG msg;
	while (PeekMessageA(&msg, NULL, WM_CHAR, WM_CHAR, PM_REMOVE)) { }

	Key(0);
	EXPECT_EQ(runs, Windows::MAX_ACTION_ROUNDS);
	EXPECT_EQ(wnd->actions, std::list<uint8_t>({ ACT_EXECUTE }));
	int posted = 0;
	while (PeekMessageA(&msg, NULL, WM_CHAR, WM_CHAR, PM_REMOVE))
		posted++;
	EXPECT_EQ(posted, 0);

	wnds->CheckWindowActions(mouse);
	EXPECT_EQ(runs, 2 * Windows::MAX_ACTION_ROUNDS);
	wnd->func.Clear();
}

// The per-frame holder step may close panels of a side column, which clears the
// controller's references under its lock: it takes that lock before the window lock,
// as every other thread does, so it waits for a thread holding it.
TEST_F(DispatchTest, TheFrameHolderStepTakesTheControllersLockFirst) {
	std::atomic<bool> done(false);
	std::thread frame;
	{
		LOCKCLASS lockGame(Game::lockGame);
		frame = std::thread([&] {
			wnds->CheckHolder(mouse, keyboard, realTime, false);
			done = true;
		});
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
		EXPECT_FALSE(done);
	}
	frame.join();
	EXPECT_TRUE(done);
}

// An execute function that closes its own window: the close is not lost.
TEST_F(DispatchTest, CloseQueuedByAnExecuteFunctionIsCarriedOutInTheSamePass) {
	Window* wnd = AddWindow(WND_CUSTOM, 100, 100);
	Window* other = AddWindow(WND_CUSTOM, 400, 100);
	wnd->AddExecuteFunction([&] { wnd->SetAction(ACT_CLOSE); other->SetAction(ACT_CLOSE); });
	wnd->SetAction(ACT_EXECUTE);
	Key(0);
	EXPECT_FALSE(wnds->IsOnList(wnd));
	EXPECT_FALSE(wnds->IsOnList(other));
}

// ---- Keys ----

TEST_F(DispatchTest, EnterExecutesOnlyAWindowWithAnExecuteFunctionAndIsNotConsumed) {
	Window* wnd = AddWindow(WND_CUSTOM, 100, 100);
	Key(13);
	EXPECT_EQ(keyboard.keyChar, 13);

	int executed = 0;
	wnd->AddExecuteFunction([&] { executed++; });
	Key(13);
	EXPECT_EQ(executed, 1);
	EXPECT_EQ(keyboard.keyChar, 13);
}

struct EscapeCase {
	WINDOW_TYPE type;
	bool closes;
	bool consumed;
};

class DispatchEscapeTest : public DispatchTest, public ::testing::WithParamInterface<EscapeCase> { };

TEST_P(DispatchEscapeTest, EscapeClosesWhereAllowed) {
	EscapeCase c = GetParam();
	Window* wnd = AddWindow(c.type, 100, 100);
	Key(27);
	EXPECT_EQ(!wnds->IsOnList(wnd), c.closes);
	EXPECT_EQ(keyboard.keyChar == 0, c.consumed);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DispatchEscapeTest, ::testing::Values(
	EscapeCase{WND_CUSTOM, true, false}, EscapeCase{WND_LOGIN, false, false},
	EscapeCase{WND_ADDFAVORITE, false, false}, EscapeCase{WND_COUNTER, true, true}));

TEST_F(DispatchTest, EscapeInTheHotKeyWindowRunsItsFunctionAtOnceAndEnterIsSwallowed) {
	Window* wnd = AddWindow(WND_SETHOTKEY, 100, 100);
	int executed = 0;
	wnd->AddExecuteFunction([&] { executed++; });
	Key(13);
	EXPECT_EQ(keyboard.keyChar, 0);
	EXPECT_EQ(executed, 0);
	Key(27);
	EXPECT_EQ(keyboard.keyChar, 0);
	EXPECT_EQ(executed, 1);
	EXPECT_TRUE(wnds->IsOnList(wnd));
}

TEST_F(DispatchTest, TabMovesTheFocusOfTheTopWindowOnly) {
	Window* back = AddWindow(WND_CUSTOM, 500, 100);
	WindowElementButton* backButton = new(M_PLACE) WindowElementButton;
	backButton->Create(0, BUTTON_NORMAL, 10, 10, 50, 20, &skin);
	back->AddElement(backButton);
	back->activeElement = backButton;

	Window* wnd = AddWindow(WND_CUSTOM, 100, 100);
	WindowElementButton* a = new(M_PLACE) WindowElementButton;
	a->Create(0, BUTTON_NORMAL, 10, 10, 50, 20, &skin);
	WindowElementButton* b = new(M_PLACE) WindowElementButton;
	b->Create(0, BUTTON_NORMAL, 10, 40, 50, 20, &skin);
	wnd->AddElement(a);
	wnd->AddElement(b);
	wnd->activeElement = a;

	Key(9);
	EXPECT_EQ(wnd->activeElement, b);
	Key(9);
	EXPECT_EQ(wnd->activeElement, a);
	EXPECT_EQ(back->activeElement, backButton);
}

// ---- Cursor ----

TEST_F(DispatchTest, CursorShowsTheResizeZonesOfResizableAxesOnly) {
	Window* wnd = AddWindow(WND_CUSTOM, 100, 100);
	// The window spans x 100..299 and y 100..249.
	Send(298, 248, 0);
	EXPECT_EQ(mouse.cursor, 1);
	Send(200, 248, 0);
	EXPECT_EQ(mouse.cursor, 2);
	Send(298, 180, 0);
	EXPECT_EQ(mouse.cursor, 3);
	Send(101, 248, 0);
	EXPECT_EQ(mouse.cursor, 4);
	Send(101, 180, 0);
	EXPECT_EQ(mouse.cursor, 3);
	Send(200, 104, 0);
	EXPECT_EQ(mouse.cursor, 2);
	Send(200, 180, 0);
	EXPECT_EQ(mouse.cursor, 0);

	// Only the width can change: no top edge, but the corner still shows.
	wnd->SetMaxSize(1000, 150);
	wnd->SetMinSize(0, 150);
	Send(200, 104, 0);
	EXPECT_EQ(mouse.cursor, 0);
	Send(298, 248, 0);
	EXPECT_EQ(mouse.cursor, 1);

	wnd->minimized = 150;
	Send(298, 180, 0);
	EXPECT_EQ(mouse.cursor, 0);
}

// ---- Presses, drags and releases ----

TEST_F(DispatchTest, PressRaisesTheWindowBehindAndFocusesThePressedElement) {
	Window* back = AddWindow(WND_CUSTOM, 100, 100);
	WindowElementButton* button = new(M_PLACE) WindowElementButton;
	button->Create(0, BUTTON_NONE, 10, 10, 50, 20, &skin);
	back->AddElement(button);
	Window* front = AddWindow(WND_CUSTOM, 250, 100);
	int activated = 0;
	back->AddActivateFunction([&] { activated++; });

	POINT abs = button->GetAbsolutePosition(true);
	Send(abs.x + 5, abs.y + 5, MOUSE_LEFT);
	EXPECT_EQ(wnds->GetTopWindow(), back);
	EXPECT_EQ(back->activeElement, button);
	EXPECT_TRUE(button->active);
	EXPECT_EQ(activated, 1);
	Send(abs.x + 5, abs.y + 5, 0);
	(void)front;
}

TEST_F(DispatchTest, HeaderDragMovesTheWindowAndTheReleaseEndsIt) {
	Window* wnd = AddWindow(WND_CUSTOM, 100, 100);
	Send(150, 110, MOUSE_LEFT);
	HOLDER holder = mouse.GetHolder();
	ASSERT_EQ(holder.type, HOLDER_MOVE);
	void* list = holder.variable;
	EXPECT_TRUE(Allocator::IsRegistered(list));

	Send(170, 130, MOUSE_LEFT);
	EXPECT_EQ(wnd->posX, 120);
	EXPECT_EQ(wnd->posY, 120);
	// Never past the screen origin.
	Send(10, 5, MOUSE_LEFT);
	EXPECT_EQ(wnd->posX, 0);
	EXPECT_EQ(wnd->posY, 0);

	Send(10, 5, 0);
	EXPECT_EQ(mouse.GetHolder().type, HOLDER_NONE);
	EXPECT_FALSE(Allocator::IsRegistered(list));
}

TEST_F(DispatchTest, PressOnTheIconsOrTheTopEdgeStartsNoMove) {
	Window* wnd = AddWindow(WND_CUSTOM, 100, 100);
	// The close and minimise icons: x 264..295, y 102..117.
	Send(270, 110, MOUSE_LEFT);
	EXPECT_EQ(mouse.GetHolder().type, HOLDER_NONE);
	EXPECT_EQ(wnd->posX, 100);
	Send(200, 180, 0);

	// The top edge overlaps the header; the resize wins.
	Send(150, 101, MOUSE_LEFT);
	EXPECT_EQ(mouse.GetHolder().type, HOLDER_RESIZE_TOP);
	Send(150, 91, MOUSE_LEFT);
	EXPECT_EQ(wnd->height, 160);
	EXPECT_EQ(wnd->posY, 90);
	Send(150, 91, 0);
}

TEST_F(DispatchTest, CornerDragResizesAndTheBottomEdgeLeavesTheWidth) {
	Window* wnd = AddWindow(WND_CUSTOM, 100, 100);
	Send(298, 248, MOUSE_LEFT);
	ASSERT_EQ(mouse.GetHolder().type, HOLDER_RESIZE);
	Send(318, 268, MOUSE_LEFT);
	EXPECT_EQ(wnd->width, 220);
	EXPECT_EQ(wnd->height, 170);
	Send(318, 268, 0);

	Send(200, 268, MOUSE_LEFT);
	Send(250, 278, MOUSE_LEFT);
	EXPECT_EQ(wnd->width, 220);
	EXPECT_EQ(wnd->height, 180);
	Send(250, 278, 0);
}

TEST_F(DispatchTest, HeldButtonFiresOnlyWhenReleasedOverIt) {
	Window* wnd = AddWindow(WND_CUSTOM, 100, 100);
	WindowElementButton* button = new(M_PLACE) WindowElementButton;
	button->Create(0, BUTTON_NORMAL, 10, 10, 50, 20, &skin);
	wnd->AddElement(button);
	int fired = 0;
	button->SetAction([&] { fired++; });
	POINT abs = button->GetAbsolutePosition(true);

	Send(abs.x + 5, abs.y + 5, MOUSE_LEFT);
	ASSERT_EQ(mouse.GetHolder().type, HOLDER_BUTTON);
	EXPECT_TRUE(button->pressed);
	Send(abs.x + 100, abs.y + 5, MOUSE_LEFT);
	EXPECT_FALSE(button->pressed);
	Send(abs.x + 6, abs.y + 5, MOUSE_LEFT);
	EXPECT_TRUE(button->pressed);
	Send(abs.x + 6, abs.y + 5, 0);
	EXPECT_EQ(fired, 1);
	EXPECT_FALSE(button->pressed);

	Send(abs.x + 5, abs.y + 5, MOUSE_LEFT);
	Send(abs.x + 100, abs.y + 5, MOUSE_LEFT);
	Send(abs.x + 100, abs.y + 5, 0);
	EXPECT_EQ(fired, 1);
}

TEST_F(DispatchTest, ClosingAWindowEndsTheHolderOfItsHeldButton) {
	Window* wnd = AddWindow(WND_CUSTOM, 100, 100);
	WindowElementButton* button = new(M_PLACE) WindowElementButton;
	button->Create(0, BUTTON_NORMAL, 10, 10, 50, 20, &skin);
	wnd->AddElement(button);
	POINT abs = button->GetAbsolutePosition(true);
	Send(abs.x + 5, abs.y + 5, MOUSE_LEFT);
	ASSERT_EQ(mouse.GetHolder().type, HOLDER_BUTTON);
	wnd->SetAction(ACT_CLOSE);
	Key(0);
	EXPECT_FALSE(wnds->IsOnList(wnd));
	EXPECT_EQ(mouse.GetHolder().type, HOLDER_NONE);
	Send(abs.x + 5, abs.y + 5, 0);
}

TEST_F(DispatchTest, CheckBoxFlipsOnReleaseAndSwitchButtonOnPress) {
	Window* wnd = AddWindow(WND_CUSTOM, 100, 100);
	WindowElementCheckBox* check = new(M_PLACE) WindowElementCheckBox;
	check->Create(0, 10, 10, 100, &skin);
	wnd->AddElement(check);
	WindowElementButton* toggle = new(M_PLACE) WindowElementButton;
	toggle->Create(0, BUTTON_SWITCH, 10, 60, 50, 20, &skin);
	wnd->AddElement(toggle);
	int toggled = 0;
	toggle->SetAction([&] { toggled++; });

	POINT c = check->GetAbsolutePosition(true);
	Send(c.x + 2, c.y + 2, MOUSE_LEFT);
	EXPECT_FALSE(check->GetState());
	Send(c.x + 2, c.y + 2, 0);
	EXPECT_TRUE(check->GetState());

	POINT t = toggle->GetAbsolutePosition(true);
	Send(t.x + 2, t.y + 2, MOUSE_LEFT);
	EXPECT_TRUE(toggle->pressed);
	EXPECT_EQ(toggled, 1);
	Send(t.x + 2, t.y + 2, 0);
	EXPECT_EQ(toggled, 1);
}

TEST_F(DispatchTest, CloseIconQueuesTheCloseWhereverThePressWas) {
	Window* wnd = AddWindow(WND_CUSTOM, 100, 100);
	Send(150, 180, MOUSE_LEFT);
	Send(285, 110, 0);
	EXPECT_FALSE(wnds->IsOnList(wnd));
}

TEST_F(DispatchTest, DoubleClickOnTheHeaderMinimizes) {
	Window* wnd = AddWindow(WND_CUSTOM, 100, 100);
	Send(150, 110, MOUSE_LEFT);
	Send(150, 110, 0);
	Send(150, 110, MOUSE_LEFT | MOUSE_LEFT_DBL);
	Send(150, 110, 0);
	EXPECT_EQ(wnd->minimized, 150);
	EXPECT_EQ(wnd->height, 20);
}

// ---- The server list's header row ----

TEST_F(DispatchTest, HeaderRowOfTheFavouritesSortsThemByThePressedColumnAndSavesThem) {
	TempTree tree;
	char before[4096];
	ASSERT_NE(getcwd(before, sizeof(before)), nullptr);
	ASSERT_EQ(chdir(tree.path.c_str()), 0);
	Game game;
	Servers servers;
	game.SetServers(&servers);
	// Names, hosts and ports each in another order, so that each column sorts otherwise.
	const char* const entries[][3] = { { "b", "h2", "7173" }, { "B", "h3", "7171" }, { "a", "h1", "7174" }, { "ab", "h4", "7172" } };
	for (const auto& e : entries) {
		Server server;
		server.name = e[0];
		server.host = e[1];
		server.port = e[2];
		server.protocol = "860";
		servers.AddFavoriteServer(server);
	}

	// Inside a 4 px frame: the name 40 px wide, the host half the inner width, the port and
	// the protocol an equal share each of it.
	skin.tempMemo.l_width = skin.tempMemo.r_width = skin.tempMemo.t_height = skin.tempMemo.b_height = 4;
	auto makeTable = [&](Window* wnd) {
		WindowElementTableMemo* table = new(M_PLACE) WindowElementTableMemo;
		table->Create(0, 0, 0, 188, 100, &skin);
		table->SetRowHeight(14);
		wnd->AddElement(table);
		servers.UpdateFavoritesMemo(table);
		table->SetColumnWidthPX(0, 40);
		table->SetColumnWidthPercent(1, 50);
		return table;
	};
	Window* list = AddWindow(WND_SERVERS, 100, 100);
	WindowElementTableMemo* table = makeTable(list);
	ASSERT_EQ(table->cols.size(), 4u);
	POINT abs = table->GetAbsolutePosition(true);
	// Inner width 180: the name column [0, 40), the host [40, 130), the port [130, 152.5),
	// the protocol [152.5, 175); the last 5 px lie past every column.
	auto order = [&]() {
		std::string names;
		for (int i = 0; i < 4; i++)
			names += servers.GetFavoriteServer(i).name + " ";
		return names;
	};
	auto pressHeader = [&](int x) { Click(abs.x + 4 + x, abs.y + 6); };

	pressHeader(10);
	EXPECT_EQ(order(), "B a ab b ");
	// The table shows the new order and favorites.ini holds it.
	ASSERT_EQ(table->GetOptionsSize(), 4);
	EXPECT_NE(ReadTestFile(tree.path + "/favorites.ini").find("SERVER0_NAME = \"B\""), std::string::npos);
	pressHeader(60);
	EXPECT_EQ(order(), "a b B ab ");
	pressHeader(140);
	EXPECT_EQ(order(), "B ab b a ");

	// Past the last column, on a row below the header, and in a table of another window,
	// nothing is sorted.
	std::string saved = ReadTestFile(tree.path + "/favorites.ini");
	pressHeader(177);
	Click(abs.x + 4 + 60, abs.y + 4 + 14 + 5);
	EXPECT_EQ(order(), "B ab b a ");
	EXPECT_EQ(table->GetOption(), 0);
	Window* other = AddWindow(WND_CUSTOM, 400, 100);
	WindowElementTableMemo* elsewhere = makeTable(other);
	POINT at = elsewhere->GetAbsolutePosition(true);
	Click(at.x + 4 + 10, at.y + 6);
	EXPECT_EQ(order(), "B ab b a ");
	EXPECT_EQ(ReadTestFile(tree.path + "/favorites.ini"), saved);
	ASSERT_EQ(chdir(before), 0);
}

// ---- Snapping and docked neighbours ----

// A window dragged by its header, or by its right edge, snaps to a neighbour within
// reach; with Shift held it goes exactly where it is dragged.
TEST_F(DispatchTest, DragsAndResizesSnapUnlessShiftIsHeld) {
	struct Case { const char* name; bool resize; bool shift; int expected; };
	const Case cases[] = {
		{"move", false, false, 200},
		{"move with Shift", false, true, 195},
		{"resize", true, false, 300},
		{"resize with Shift", true, true, 295},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		Window* wnd = AddWindow(WND_CUSTOM, 100, 100);
		Window* still = AddWindow(WND_CUSTOM, 400, 100);
		keyboard.key[16] = c.shift;
		if (c.resize) {
			// The right edge from 300 to 395, five short of the neighbour's left edge.
			Send(298, 150, MOUSE_LEFT);
			Send(393, 150, MOUSE_LEFT);
			Send(393, 150, 0);
			EXPECT_EQ(wnd->width, c.expected);
		}
		else {
			// The header: the window's right edge from 300 to 395.
			Send(150, 110, MOUSE_LEFT);
			Send(245, 110, MOUSE_LEFT);
			Send(245, 110, 0);
			EXPECT_EQ(wnd->posX, c.expected);
		}
		keyboard.key[16] = false;
		wnds->KillWindow(wnd);
		wnds->KillWindow(still);
	}
}

// A double click on the corner fits the window to its content; the windows docked at
// its right and bottom edges follow.
TEST_F(DispatchTest, FittingAWindowMovesItsRightAndBottomNeighbours) {
	Window* wnd = AddWindow(WND_CUSTOM, 100, 100);
	Window* right = AddWindow(WND_CUSTOM, 300, 100);
	Window* below = AddWindow(WND_CUSTOM, 100, 250);
	Window* apart = AddWindow(WND_CUSTOM, 600, 600);
	wnd->GetWindowContainer()->SetIntSize(100, 80);

	Send(298, 248, MOUSE_LEFT);
	Send(298, 248, 0);
	Send(298, 248, MOUSE_LEFT | MOUSE_LEFT_DBL);
	Send(298, 248, 0);
	EXPECT_EQ(wnd->GetSize(), doPOINT(108, 108));
	EXPECT_EQ(right->GetPosition(), doPOINT(208, 100));
	EXPECT_EQ(below->GetPosition(), doPOINT(100, 208));
	EXPECT_EQ(apart->GetPosition(), doPOINT(600, 600));
}

// ---- Drags of hot keys and the drag threshold ----

TEST_F(DispatchTest, HotKeyDragStartsPastThreeMovedPixelsAndSwapsOnDrop) {
	Window* wnd = AddWindow(WND_CUSTOM, 100, 100);
	HotKey& first = hotkeys[0];
	first.keyChar = 0x4000 | (255 + 0x74);
	first.text = "exura";
	first.itemID = 0;
	first.fluid = 0;
	first.spellID = 0;
	first.mode = 1;
	HotKey& second = hotkeys[1];
	second.keyChar = 0;
	second.text = "utani hur";
	second.itemID = 0;
	second.fluid = 0;
	second.spellID = 0;
	second.mode = 2;
	WindowElementItemContainer* a = new(M_PLACE) WindowElementItemContainer;
	a->Create(0, 10, 10, 32, 32, NULL, &skin);
	WindowElementItemContainer* b = new(M_PLACE) WindowElementItemContainer;
	b->Create(0, 60, 10, 32, 32, NULL, &skin);
	wnd->AddElement(a);
	wnd->AddElement(b);
	a->SetHotKey(&first);
	b->SetHotKey(&second);
	first.itemContainer = a;
	second.itemContainer = b;

	POINT pa = a->GetAbsolutePosition(true);
	POINT pb = b->GetAbsolutePosition(true);
	Send(pa.x + 5, pa.y + 5, MOUSE_LEFT);
	Send(pa.x + 8, pa.y + 8, MOUSE_LEFT);
	EXPECT_EQ(mouse.GetHolder().type, HOLDER_NONE);
	Send(pa.x + 9, pa.y + 5, MOUSE_LEFT);
	HOLDER holder = mouse.GetHolder();
	ASSERT_EQ(holder.type, HOLDER_HOTKEY);
	EXPECT_EQ(mouse.lockX, 0);
	EXPECT_EQ(*(Position*)holder.holder, Position(65535, 0, 0));

	Send(pb.x + 5, pb.y + 5, MOUSE_LEFT);
	Send(pb.x + 5, pb.y + 5, 0);
	EXPECT_EQ(mouse.GetHolder().type, HOLDER_NONE);
	EXPECT_FALSE(Allocator::IsRegistered(holder.holder));
	EXPECT_FALSE(Allocator::IsRegistered(holder.variable));
	EXPECT_EQ(second.text, "exura");
	EXPECT_EQ(second.keyChar, 0x4000 | (255 + 0x74));
	EXPECT_EQ(second.mode, 1);
	EXPECT_EQ(first.text, "utani hur");
	EXPECT_EQ(first.keyChar, 0);
	EXPECT_EQ(first.mode, 2);
}

// The bar a hot key was dragged from closes before the release (the connection
// dropped, the panel toggled): the drag ends with it and the drop changes nothing.
TEST_F(DispatchTest, HotKeyDragEndsWhenTheSlotsWindowCloses) {
	Window* bar = AddWindow(WND_CUSTOM, 100, 100);
	Window* other = AddWindow(WND_CUSTOM, 400, 100);
	HotKey& first = hotkeys[0];
	first.text = "exura";
	HotKey& second = hotkeys[1];
	second.text = "utani hur";
	WindowElementItemContainer* a = new(M_PLACE) WindowElementItemContainer;
	a->Create(0, 10, 10, 32, 32, NULL, &skin);
	bar->AddElement(a);
	a->SetHotKey(&first);
	WindowElementItemContainer* b = new(M_PLACE) WindowElementItemContainer;
	b->Create(0, 10, 10, 32, 32, NULL, &skin);
	other->AddElement(b);
	b->SetHotKey(&second);

	struct Case { const char* name; bool queued; };
	for (const Case& c : { Case{"killed at once", false}, Case{"closed by its queued action", true} }) {
		SCOPED_TRACE(c.name);
		if (!wnds->IsOnList(bar)) {
			bar = AddWindow(WND_CUSTOM, 100, 100);
			a = new(M_PLACE) WindowElementItemContainer;
			a->Create(0, 10, 10, 32, 32, NULL, &skin);
			bar->AddElement(a);
			a->SetHotKey(&first);
		}
		POINT pa = a->GetAbsolutePosition(true);
		POINT pb = b->GetAbsolutePosition(true);
		Send(pa.x + 5, pa.y + 5, MOUSE_LEFT);
		Send(pa.x + 15, pa.y + 5, MOUSE_LEFT);
		HOLDER holder = mouse.GetHolder();
		ASSERT_EQ(holder.type, HOLDER_HOTKEY);

		if (c.queued) {
			bar->SetAction(ACT_CLOSE);
			Key(0);
		}
		else
			wnds->KillWindow(bar);
		EXPECT_EQ(mouse.GetHolder().type, HOLDER_NONE);
		EXPECT_FALSE(Allocator::IsRegistered(holder.variable));
		EXPECT_EQ(first.itemContainer, nullptr);

		Send(pb.x + 5, pb.y + 5, MOUSE_LEFT);
		Send(pb.x + 5, pb.y + 5, 0);
		EXPECT_EQ(second.text, "utani hur");
	}
}

// A tab dragged along its row is removed (the server closed the channel): the drag
// ends at once, before any later message could read the button.
TEST_F(DispatchTest, ATabDragEndsWhenTheTabIsRemoved) {
	Window* wnd = AddWindow(WND_CUSTOM, 100, 100);
	WindowElementTab* tabs = new(M_PLACE) WindowElementTab;
	tabs->Create(0, 0, 0, 180, 100, false, false, &skin);
	wnd->AddElement(tabs);
	TabElement first = tabs->AddTab("a", true);
	tabs->AddTab("b", true);
	POINT p = first.first->GetAbsolutePosition(true);
	Send(p.x + 5, p.y + 5, MOUSE_LEFT);
	ASSERT_EQ(mouse.GetHolder().type, HOLDER_TAB);

	tabs->RemoveTab(first.first);
	EXPECT_EQ(mouse.GetHolder().type, HOLDER_NONE);
	Send(p.x + 5, p.y + 5, 0);
}

// A tab removed while its button (pressed last, or clicked on its close icon) or an element
// of its page has the window's focus takes the focus with it: the next press reads no
// deleted element.
TEST_F(DispatchTest, ARemovedTabTakesTheFocusOnItWithIt) {
	for (bool onPage : { false, true }) {
		SCOPED_TRACE(onPage ? "an element of its page" : "its button");
		Window* wnd = AddWindow(WND_CUSTOM, 100, 100);
		WindowElementTab* tabs = new(M_PLACE) WindowElementTab;
		tabs->Create(0, 0, 0, 180, 100, false, false, &skin);
		wnd->AddElement(tabs);
		TabElement first = tabs->AddTab("a", true);
		TabElement second = tabs->AddTab("b", true);
		POINT p = first.first->GetAbsolutePosition(true);
		Send(p.x + 5, p.y + 5, MOUSE_LEFT);
		Send(p.x + 5, p.y + 5, 0);
		WindowElement* focus = first.first;
		if (onPage) {
			WindowElementButton* inside = new(M_PLACE) WindowElementButton;
			inside->Create(0, BUTTON_NORMAL, 10, 10, 50, 20, &skin);
			first.second->AddElement(inside);
			POINT q = inside->GetAbsolutePosition(true);
			Send(q.x + 5, q.y + 5, MOUSE_LEFT);
			Send(q.x + 5, q.y + 5, 0);
			focus = inside;
		}
		ASSERT_EQ(wnd->activeElement, focus);

		tabs->RemoveTab(first.first);
		EXPECT_EQ(wnd->activeElement, nullptr);
		POINT b = second.first->GetAbsolutePosition(true);
		Send(b.x + 5, b.y + 5, MOUSE_LEFT);
		Send(b.x + 5, b.y + 5, 0);
		EXPECT_EQ(wnd->activeElement, second.first);
		wnds->KillWindow(wnd);
	}
}

// A view cleared under a tab set takes the focus with it also when the focus lies in a
// page that is not shown: such a page is nobody's child. The next key reads no deleted element.
TEST_F(DispatchTest, AClearedViewTakesTheFocusInAHiddenTabPageWithIt) {
	Window* wnd = AddWindow(WND_CUSTOM, 100, 100);
	WindowElementContainer* view = new(M_PLACE) WindowElementContainer;
	view->Create(0, 0, 0, 180, 120, false, false, &skin);
	wnd->AddElement(view);
	WindowElementTab* tabs = new(M_PLACE) WindowElementTab;
	tabs->Create(0, 0, 0, 180, 100, false, false, &skin);
	view->AddElement(tabs);
	TabElement first = tabs->AddTab("a", false);
	WindowElementTextarea* field = new(M_PLACE) WindowElementTextarea;
	field->Create(0, 10, 10, 80, 20, true, false, &skin);
	first.second->AddElement(field);
	wnd->SetActiveElement(field);
	tabs->AddTab("b", false);
	ASSERT_EQ(first.second->GetParent(), nullptr);
	ASSERT_EQ(wnd->activeElement, field);

	view->ClearView();
	EXPECT_EQ(wnd->activeElement, nullptr);
	Key('x');
}

// A holder keeps the number of the last window or element made when it was set:
// one made later at the address of a window that went does not pass as it.
TEST_F(DispatchTest, AHolderDoesNotFollowALaterWindowAtTheSameAddress) {
	Window* gone = AddWindow(WND_CUSTOM, 100, 100);
	wnds->KillWindow(gone);
	uint32_t before = GUIObjects::GetLastID();
	Window* later = AddWindow(WND_CUSTOM, 100, 100);
	WindowElementButton* button = new(M_PLACE) WindowElementButton;
	button->Create(0, BUTTON_NORMAL, 10, 10, 50, 20, &skin);
	later->AddElement(button);
	int runs = 0;
	button->SetAction([&] { runs++; });
	POINT p = button->GetAbsolutePosition(true);

	// As if the press was made on a window that went, and this one took its address.
	mouse.SetHolder(0, 0, HOLDER_BUTTON, later, button, NULL, before);
	EXPECT_FALSE(wnds->HolderNamesLiveObjects(mouse.GetHolder()));
	mouse.buttons = MOUSE_LEFT;
	Send(p.x + 5, p.y + 5, 0);
	EXPECT_EQ(runs, 0);
	EXPECT_EQ(mouse.GetHolder().type, HOLDER_NONE);

	// A press made on it now is its own.
	Send(p.x + 5, p.y + 5, MOUSE_LEFT);
	EXPECT_TRUE(wnds->HolderNamesLiveObjects(mouse.GetHolder()));
	Send(p.x + 5, p.y + 5, 0);
	EXPECT_EQ(runs, 1);
}

// A script that ends a drag frees nothing itself: the copies the drag owns go on the
// main thread, between two frames, where the dispatch no longer reads them.
TEST_F(DispatchTest, ADragEndedByAScriptHasItsObjectsFreedByTheMainThread) {
	lua_State* L = luaL_newstate();
	luaL_openlibs(L);
	LuaScript::RegisterFunctions(L);
	lua_pushnumber(L, LuaScript::RegisterHandle(&mouse, Mouse::luaKind));
	lua_setglobal(L, "m");
	Position* source = new(M_PLACE) Position(100, 100, 7);
	Item* copy = new(M_PLACE) Item;
	mouse.SetHolder(0, 0, HOLDER_MOVE_THING, NULL, source, copy);

	ASSERT_EQ(luaL_dostring(L, "setMouseHolder(m, 0, 0, 0)"), 0);
	EXPECT_EQ(mouse.GetHolder().type, HOLDER_NONE);
	EXPECT_TRUE(Allocator::IsRegistered(copy));
	Game::ExecuteTasks();
	EXPECT_FALSE(Allocator::IsRegistered(source));
	EXPECT_FALSE(Allocator::IsRegistered(copy));
	lua_close(L);
}

TEST_F(DispatchTest, HotKeySlotTooltipDescribesTheKey) {
	Window* wnd = AddWindow(WND_CUSTOM, 100, 100);
	HotKey& hotkey = hotkeys[0];
	hotkey.keyChar = 0x4000 | (255 + 0x74);
	hotkey.text = "exura";
	hotkey.itemID = 0;
	hotkey.fluid = 0;
	hotkey.spellID = 0;
	hotkey.mode = 0;
	WindowElementItemContainer* slot = new(M_PLACE) WindowElementItemContainer;
	slot->Create(0, 10, 10, 32, 32, NULL, &skin);
	wnd->AddElement(slot);
	slot->SetHotKey(&hotkey);
	hotkey.itemContainer = slot;
	POINT p = slot->GetAbsolutePosition(true);
	Send(p.x + 5, p.y + 5, 0);
	EXPECT_EQ(mouse.comment, "CTRL + F5 [exura]");
	Send(10, 10, 0);
	EXPECT_EQ(mouse.comment, "");
}

// ---- Wheel ----

TEST_F(DispatchTest, WheelScrollsAContainerByTwentyAndStopsAtTheEnds) {
	Window* wnd = AddWindow(WND_CUSTOM, 100, 100);
	WindowElementContainer* container = new(M_PLACE) WindowElementContainer;
	container->Create(0, 0, 0, 150, 100, false, false, &skin);
	container->SetScroll(true);
	container->SetIntSize(100, 150);
	wnd->AddElement(container);
	POINT off = container->GetScrollOffset();
	ASSERT_GT(off.y, 20);
	ASSERT_LT(off.y, 60);
	POINT abs = container->GetAbsolutePosition(true);

	mouse.wheel = -120;
	Send(abs.x + 5, abs.y + 5, 0);
	EXPECT_FLOAT_EQ(container->scrollV, 20);
	EXPECT_EQ(mouse.wheel, 0);
	for (int i = 0; i < 3; i++) {
		mouse.wheel = -120;
		Send(abs.x + 5, abs.y + 5, 0);
	}
	EXPECT_FLOAT_EQ(container->scrollV, (float)off.y);
	mouse.wheel = 120;
	Send(abs.x + 5, abs.y + 5, 0);
	EXPECT_FLOAT_EQ(container->scrollV, (float)off.y - 20);
}

TEST_F(DispatchTest, WheelOverASliderStepsItsValueWithoutItsAction) {
	Window* wnd = AddWindow(WND_CUSTOM, 100, 100);
	double value = 5;
	WindowElementScrollBar* slider = new(M_PLACE) WindowElementScrollBar;
	slider->Create(0, 10, 10, 120, &skin);
	slider->SetValuePtr(TypePointer("float", &value));
	slider->SetMinValue(0);
	slider->SetMaxValue(10);
	wnd->AddElement(slider);
	int fired = 0;
	slider->SetAction([&] { fired++; });
	POINT abs = slider->GetAbsolutePosition(true);

	mouse.wheel = 120;
	Send(abs.x + 50, abs.y + 5, 0);
	EXPECT_DOUBLE_EQ(value, 5.5);
	mouse.wheel = -120;
	Send(abs.x + 50, abs.y + 5, 0);
	mouse.wheel = -120;
	Send(abs.x + 50, abs.y + 5, 0);
	EXPECT_DOUBLE_EQ(value, 4.5);
	EXPECT_EQ(fired, 0);
}

// ---- Click actions ----

struct ClickCase {
	bool classic;
	bool right;
	int modifier;	// 0 none, 16 Shift, 17 Control, 18 Alt
	const char* flags;	// w walk, l look, u use, a attack, m menu
};

class DispatchClickTest : public DispatchTest, public ::testing::WithParamInterface<ClickCase> { };

TEST_P(DispatchClickTest, ModifiersAndSchemeGiveTheActions) {
	ClickCase c = GetParam();
	Game::options.classicControls = c.classic;
	if (c.modifier)
		keyboard.key[c.modifier] = true;
	mouse.buttons = c.right ? MOUSE_OLD_RIGHT : MOUSE_OLD_LEFT;
	InputActions actions;
	wnds->CheckInput(mouse, keyboard, actions);
	std::string got;
	if (actions.actWalk) got += "w";
	if (actions.actLook) got += "l";
	if (actions.actUse) got += "u";
	if (actions.actAttack) got += "a";
	if (actions.actOpenMenu) got += "m";
	EXPECT_EQ(got, c.flags);

	// Outside a release nothing is asked for.
	mouse.buttons = c.right ? MOUSE_RIGHT : MOUSE_LEFT;
	wnds->CheckInput(mouse, keyboard, actions);
	EXPECT_FALSE(actions.actWalk || actions.actLook || actions.actUse || actions.actAttack || actions.actOpenMenu);
}

INSTANTIATE_TEST_SUITE_P(Schemes, DispatchClickTest, ::testing::Values(
	ClickCase{true, false, 16, "l"}, ClickCase{true, false, 17, "m"}, ClickCase{true, false, 18, "u"},
	ClickCase{true, false, 0, "w"}, ClickCase{true, true, 16, "l"}, ClickCase{true, true, 17, "m"},
	ClickCase{true, true, 18, "u"}, ClickCase{true, true, 0, "ua"},
	ClickCase{false, false, 16, "l"}, ClickCase{false, false, 17, "u"}, ClickCase{false, false, 18, "a"},
	ClickCase{false, false, 0, "w"}, ClickCase{false, true, 16, "l"}, ClickCase{false, true, 17, "u"},
	ClickCase{false, true, 18, "a"}, ClickCase{false, true, 0, "m"}));

// ---- Options panel ----

TEST_F(DispatchTest, ShiftControlAltTogglesTheOptionsPanelOnce) {
	Window* panel = AddWindow(WND_OPTIONS, 0, 0);
	AddWindow(WND_CUSTOM, 300, 300);
	panel->SetMinimizeAbility(false);
	keyboard.key[16] = keyboard.key[17] = keyboard.key[18] = true;
	Key(0);
	EXPECT_TRUE(panel->GetMinimizeAbility());
	EXPECT_EQ(wnds->GetTopWindow(), panel);
	keyboard.oldKey[16] = keyboard.oldKey[17] = keyboard.oldKey[18] = true;
	Key(0);
	EXPECT_TRUE(panel->GetMinimizeAbility());

	keyboard.oldKey[18] = false;
	AddWindow(WND_CLOSE, 300, 300);
	Key(0);
	EXPECT_TRUE(panel->GetMinimizeAbility());
}

TEST_F(DispatchTest, LeftPressClosesMenusElsewhereAndRightPressEvenOnThem) {
	Window* wnd = AddWindow(WND_CUSTOM, 100, 100);
	Window* menu = AddWindow(WND_MENU, 400, 100);
	Send(450, 180, MOUSE_LEFT);
	EXPECT_TRUE(wnds->IsOnList(menu));
	Send(450, 180, 0);
	// The left release closes every menu, once its row has had the click.
	EXPECT_FALSE(wnds->IsOnList(menu));

	menu = AddWindow(WND_MENU, 400, 100);
	Send(450, 180, MOUSE_RIGHT);
	EXPECT_FALSE(wnds->IsOnList(menu));
	Send(450, 180, 0);

	menu = AddWindow(WND_MENU, 400, 100);
	Send(150, 180, MOUSE_LEFT);
	EXPECT_FALSE(wnds->IsOnList(menu));
	EXPECT_EQ(wnds->GetTopWindow(), wnd);
	Send(150, 180, 0);
}

// ---- Holder parts handed to scripts ----

// getMouseHolder hands a holder's window, element and owned parts to a script as
// numbers; when one of them goes, its number must find nothing any more.
TEST_F(DispatchTest, HolderPartsAScriptGotAreForgottenWhenTheyGo) {
	lua_State* L = luaL_newstate();
	Mouse::LuaRegisterFunctions(L);
	lua_pushnumber(L, LuaScript::RegisterHandle(&mouse, Mouse::luaKind));
	lua_setglobal(L, "m");
	// The three numbers of the current holder, as a script reads them.
	auto numbers = [L]() {
		EXPECT_EQ(luaL_dostring(L, "local h = getMouseHolder(m) return h.windowPtr, h.holderPtr, h.variablePtr"), 0);
		std::vector<double> out = { lua_tonumber(L, -3), lua_tonumber(L, -2), lua_tonumber(L, -1) };
		lua_settop(L, 0);
		return out;
	};
	auto live = [](double number) { return LuaScript::GetHandle(number, Mouse::luaHolderKind) != NULL; };

	// A button held in its window; the window is closed.
	Window* wnd = AddWindow(WND_CUSTOM, 100, 100);
	WindowElementButton* button = new(M_PLACE) WindowElementButton;
	button->Create(0, 0, 10, 10, 40, 20, &skin);
	wnd->AddElement(button);
	mouse.SetHolder(0, 0, HOLDER_BUTTON, wnd, button, NULL);
	std::vector<double> held = numbers();
	ASSERT_TRUE(live(held[0]) && live(held[1]));
	mouse.SetHolder(0, 0, HOLDER_NONE, NULL, NULL, NULL);
	wnds->KillWindow(wnd);
	EXPECT_FALSE(live(held[0]));
	EXPECT_FALSE(live(held[1]));

	// A dragged item with the place it came from: both are the holder's and go with it.
	Item* item = new(M_PLACE) Item;
	item->SetID(100);
	mouse.SetHolder(0, 0, HOLDER_MOVE_THING, NULL, new(M_PLACE) Position(1, 2, 7), item);
	held = numbers();
	ASSERT_TRUE(live(held[1]) && live(held[2]));
	Windows::ReleaseHolderObjects(mouse.GetHolder());
	mouse.SetHolder(0, 0, HOLDER_NONE, NULL, NULL, NULL);
	EXPECT_FALSE(live(held[1]));
	EXPECT_FALSE(live(held[2]));

	LuaScript::UnregisterHandle(&mouse);
	lua_close(L);
}
