// Links between windows: how moves and resizes travel, and the manager's lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "core/allocator.h"
#include "core/filemanager.h"
#include "game/game.h"
#include "gui/guimanager.h"
#include "media/input.h"
#include "core/luascript.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"
#include "gui/window.h"

namespace {

// Windows of 100 by 100 without a skin in a 2000 by 2000 client area, so that
// clamping stays out of the way.
class LinksTest : public ::testing::Test {
protected:
	void SetUp() override {
		gfx._ResX = 2000;
		gfx._ResY = 2000;
		wnds = new Windows(NULL, &gfx, NULL);
		manager = wnds->GetGUIManager();
		for (int i = 0; i < 3; i++) {
			w[i] = new Window(WND_CUSTOM, 0, 0, NULL);
			w[i]->SetSize(100, 100);
			w[i]->SetPosition(500 + 200 * i, 500);
			manager->AddWindow(w[i]);
		}
	}
	void TearDown() override {
		delete wnds;
		for (int i = 0; i < 3; i++)
			delete w[i];
	}

	Window* A() { return w[0]; }
	Window* B() { return w[1]; }
	Window* C() { return w[2]; }

	AD2D_Window gfx;
	Windows* wnds = nullptr;
	GUIManager* manager = nullptr;
	Window* w[3];
};

}

TEST_F(LinksTest, MovesFireOnlyTheTriggersOfTheirDirection) {
	GUIConnection* link = manager->AddConnection(A(), B());
	link->SetAction(A(), GUIACTION_MOVE_RIGHT, GUIACTION_MOVE_RIGHT);
	link->SetAction(A(), GUIACTION_MOVE_TOP, GUIACTION_MOVE_TOP);
	link->SetAction(A(), GUIACTION_MOVE_LEFT, GUIACTION_MOVE_LEFT);

	A()->SetPosition(530, 500);
	EXPECT_EQ(B()->GetPosition(), doPOINT(730, 500));

	A()->SetPosition(520, 490);
	EXPECT_EQ(B()->GetPosition(), doPOINT(720, 490));

	// A trigger whose reaction points the other way does nothing.
	link->SetAction(A(), GUIACTION_MOVE_TOP, GUIACTION_MOVE_BOTTOM);
	A()->SetPosition(520, 480);
	EXPECT_EQ(B()->GetPosition(), doPOINT(720, 490));

	// Reactions of the other window belong to it, not to A.
	link->SetAction(B(), GUIACTION_MOVE_BOTTOM, GUIACTION_MOVE_BOTTOM);
	A()->SetPosition(520, 500);
	EXPECT_EQ(B()->GetPosition(), doPOINT(720, 490));
}

TEST_F(LinksTest, ResizesMoveTheOtherEdge) {
	GUIConnection* link = manager->AddConnection(A(), B());
	link->SetAction(A(), GUIACTION_RESIZE_RIGHT, GUIACTION_RESIZE_LEFT);
	B()->SetPosition(600, 500);

	// A's right edge moves right by 20: B loses 20 at its left, its right edge stays.
	A()->SetSize(120, 100);
	EXPECT_EQ(B()->GetPosition(), doPOINT(620, 500));
	EXPECT_EQ(B()->GetSize(), doPOINT(80, 100));

	link->SetAction(A(), GUIACTION_RESIZE_TOP, GUIACTION_MOVE_TOP);
	// Grown at the top by 30 (the caller moves the window itself) and shrunk again.
	A()->SetSize(120, -130);
	EXPECT_EQ(B()->GetPosition(), doPOINT(620, 470));
	A()->SetSize(120, -110);
	EXPECT_EQ(B()->GetPosition(), doPOINT(620, 490));

	// A resize from the bottom is not a top trigger.
	A()->SetSize(120, 150);
	EXPECT_EQ(B()->GetPosition(), doPOINT(620, 490));
}

TEST_F(LinksTest, NegativeSizeReportsTheNegatedChange) {
	GUIConnection* link = manager->AddConnection(A(), B());
	link->SetAction(A(), GUIACTION_RESIZE_LEFT, GUIACTION_MOVE_LEFT);
	link->SetAction(A(), GUIACTION_RESIZE_TOP, GUIACTION_MOVE_TOP);
	A()->SetSize(200, 150, NULL, true);

	A()->SetSize(-300, 200);
	EXPECT_EQ(A()->GetSize(), doPOINT(300, 200));
	EXPECT_EQ(B()->GetPosition(), doPOINT(700 - 100, 500 - 50));
}

TEST_F(LinksTest, ChangesTravelAlongAChainButNotBack) {
	GUIConnection* ab = manager->AddConnection(A(), B());
	GUIConnection* bc = manager->AddConnection(B(), C());
	ab->SetAction(A(), GUIACTION_MOVE_BOTTOM, GUIACTION_MOVE_BOTTOM);
	bc->SetAction(B(), GUIACTION_MOVE_BOTTOM, GUIACTION_MOVE_BOTTOM);
	// Would bounce the change back to B if it travelled back through the link it came by.
	bc->SetAction(C(), GUIACTION_MOVE_BOTTOM, GUIACTION_MOVE_BOTTOM);

	int bMoves = 0;
	manager->AddActionOnSetPosition(B(), [&] { bMoves++; });
	A()->SetPosition(500, 510);
	EXPECT_EQ(B()->GetPosition(), doPOINT(700, 510));
	EXPECT_EQ(C()->GetPosition(), doPOINT(900, 510));
	EXPECT_EQ(bMoves, 1);
}

TEST_F(LinksTest, ACycleOfLinksStopsWhereTheChangeBegan) {
	GUIConnection* ab = manager->AddConnection(A(), B());
	GUIConnection* bc = manager->AddConnection(B(), C());
	GUIConnection* ca = manager->AddConnection(C(), A());
	ab->SetAction(A(), GUIACTION_MOVE_BOTTOM, GUIACTION_MOVE_BOTTOM);
	bc->SetAction(B(), GUIACTION_MOVE_BOTTOM, GUIACTION_MOVE_BOTTOM);
	ca->SetAction(C(), GUIACTION_MOVE_BOTTOM, GUIACTION_MOVE_BOTTOM);

	A()->SetPosition(500, 510);
	EXPECT_EQ(A()->GetPosition(), doPOINT(500, 510));
	EXPECT_EQ(B()->GetPosition(), doPOINT(700, 510));
	EXPECT_EQ(C()->GetPosition(), doPOINT(900, 510));
}

TEST_F(LinksTest, UnmanagedWindowsMakeNothingReact) {
	GUIConnection* link = manager->AddConnection(A(), B());
	link->SetAction(A(), GUIACTION_MOVE_RIGHT, GUIACTION_MOVE_RIGHT);
	manager->RemoveWindow(A());
	link = manager->AddConnection(A(), B());
	link->SetAction(A(), GUIACTION_MOVE_RIGHT, GUIACTION_MOVE_RIGHT);
	A()->SetPosition(550, 500);
	EXPECT_EQ(B()->GetPosition(), doPOINT(700, 500));

	int runs = 0;
	manager->AddActionOnSetPosition(A(), [&] { runs++; });
	EXPECT_FALSE(manager->ExecuteOnSetPosition(A()));
	EXPECT_EQ(runs, 0);
}

TEST_F(LinksTest, ConnectionsAreFoundEitherWayAndReleasedWithTheirWindow) {
	GUIConnection* ba = manager->AddConnection(B(), A());
	EXPECT_EQ(manager->AddConnection(A(), B()), ba);
	EXPECT_EQ(ba->GetOtherWindow(A()), B());
	EXPECT_EQ(ba->GetOtherWindow(C()), nullptr);
	GUIConnection* bc = manager->AddConnection(B(), C());
	EXPECT_EQ(manager->GetConnections(B()).size(), 2u);

	int runs = 0;
	manager->AddActionOnSetPosition(A(), [&] { runs++; });
	manager->AddActionOnSetSize(A(), [&] { runs++; });
	manager->RemoveWindow(A());
	EXPECT_FALSE(manager->ContainWindow(A()));
	EXPECT_FALSE(Allocator::IsRegistered(ba));
	EXPECT_TRUE(manager->GetConnections(A()).empty());
	EXPECT_EQ(manager->GetConnections(B()), GUIConnectionsSet({ bc }));

	manager->AddWindow(A());
	EXPECT_FALSE(manager->ExecuteOnSetPosition(A()));
	EXPECT_FALSE(manager->ExecuteOnSetSize(A()));
	EXPECT_EQ(runs, 0);

	manager->RemoveConnection(bc);
	EXPECT_TRUE(manager->GetConnections(B()).empty());
	EXPECT_TRUE(manager->GetConnections(C()).empty());
}

TEST_F(LinksTest, ActionListsAndClearing) {
	EXPECT_FALSE(manager->ExecuteOnResizeMainWindow());
	std::vector<int> order;
	manager->AddActionOnResizeMainWindow([&] { order.push_back(1); });
	manager->AddActionOnResizeMainWindow([&] { order.push_back(2); });
	EXPECT_TRUE(manager->ExecuteOnResizeMainWindow());
	EXPECT_EQ(order, std::vector<int>({ 1, 2 }));

	int sized = 0;
	manager->AddActionOnSetSize(A(), [&] { sized++; });
	A()->SetSize(150, 150);
	EXPECT_EQ(sized, 1);
	manager->ClearActionsOnSetSize(A());
	A()->SetSize(160, 150);
	EXPECT_EQ(sized, 1);

	manager->AddConnection(A(), B());
	manager->ClearWindows();
	EXPECT_TRUE(manager->GetWindows().empty());
	EXPECT_TRUE(manager->GetConnections(B()).empty());
	// The main-window actions outlive the windows.
	EXPECT_TRUE(manager->ExecuteOnResizeMainWindow());
	manager->ClearActionsOnResizeMainWindow();
	EXPECT_FALSE(manager->ExecuteOnResizeMainWindow());
}

TEST_F(LinksTest, KillingAManagedWindowTakesItOut) {
	Window* d = new(M_PLACE) Window(WND_CUSTOM, 0, 0, NULL);
	wnds->AddWindow(d);
	manager->AddWindow(d);
	manager->AddConnection(d, A());
	wnds->KillWindow(d);
	EXPECT_FALSE(manager->ContainWindow(d));
	EXPECT_TRUE(manager->GetConnections(A()).empty());
}

namespace {

// The in-game layout and the GUI keys, in a working folder of their own (no scripts
// unless a test writes one), with the five docked windows of the default layout open.
class DefaultLayoutTest : public WorkingTreeTest {
protected:
	void SetUp() override {
		WorkingTreeTest::SetUp();
		gfx._ResX = 800;
		gfx._ResY = 600;
		fixedPositions = Game::options.fixedPositions;
		Game::options.fixedPositions = false;
		Game::game = &game;
		// The shortcuts are keys of the game.
		game.SetGameState(GAME_LOGGEDTOGAME);
		wnds = new Windows(NULL, &gfx, &game);
		manager = wnds->GetGUIManager();
		game.SetWindowStatus(Docked(WND_STATUS, 0, 0, 50, 600));
		game.SetWindowHotkeys(Docked(WND_HOTKEYS, 760, 0, 40, 600));
		game.SetWindowInventory(Docked(WND_INVENTORY, 50, 0, 150, 200));
		view = Docked(WND_GAME, 200, 0, 560, 400);
		console = Docked(WND_CONSOLE, 200, 400, 560, 200);
		game.SetWindowGame(view);
		game.SetWindowConsole(console);
	}
	void TearDown() override {
		delete wnds;
		// The controller puts back the hooks it installed only while it is the one.
		Game::game = &game;
		Game::options.fixedPositions = fixedPositions;
		LuaScript::ClearFiles();
		WorkingTreeTest::TearDown();
	}

	Window* Docked(WINDOW_TYPE kind, int x, int y, int w, int h) {
		Window* wnd = new(M_PLACE) Window(kind, x, y, NULL);
		wnd->SetSize(w, h);
		wnd->SetPosition(x, y);
		wnds->AddWindow(wnd);
		manager->AddWindow(wnd);
		return wnd;
	}

	void WriteScript(const std::string& name, const std::string& text) {
		mkdir("scripts", 0755);
		std::ofstream("scripts/" + name + ".lua") << text;
	}

	static void Ctrl(Keyboard& keyboard, int keyChar, bool capsLock = false) {
		keyboard.key[17] = true;
		keyboard.keyChar = keyChar;
		keyboard.capsLock = capsLock;
	}

	LogCapture log;
	FileManager files;
	bool fixedPositions = false;
	AD2D_Window gfx;
	Game game;
	Windows* wnds = nullptr;
	GUIManager* manager = nullptr;
	Window* view = nullptr;
	Window* console = nullptr;
};

}

TEST_F(DefaultLayoutTest, GameViewAndConsoleShareOneBorder) {
	manager->MakeGUI();
	ASSERT_EQ(manager->GetConnections(view).size(), 1u);

	// Dragging the game view's bottom edge 30 down moves the console's top with it.
	view->SetSize(560, 430);
	EXPECT_EQ(console->posY, 430);
	EXPECT_EQ(console->height, 170);

	// Neither goes below 100 or above the client height less 100.
	view->SetSize(560, 550);
	EXPECT_EQ(view->height, 500);
	EXPECT_EQ(console->height, 100);
	EXPECT_EQ(console->posY, 500);

	// A client resize runs the fitting of the layout, not the manager's own fallback.
	EXPECT_TRUE(manager->ExecuteOnResizeMainWindow());
}

TEST_F(DefaultLayoutTest, ASecondLayoutReplacesTheResizeActionsOfTheFirst) {
	// The action an earlier layout left, which a layout made again must not keep beside its own.
	int earlier = 0;
	manager->AddActionOnResizeMainWindow([&] { earlier++; });
	manager->MakeGUI();
	EXPECT_TRUE(manager->ExecuteOnResizeMainWindow());
	EXPECT_EQ(earlier, 0);

	WriteScript("makegui", "function main(args) return 0 end");
	manager->AddActionOnResizeMainWindow([&] { earlier++; });
	manager->MakeGUI();
	EXPECT_FALSE(manager->ExecuteOnResizeMainWindow());
	EXPECT_EQ(earlier, 0);
}

TEST_F(DefaultLayoutTest, MakerScriptReplacesTheDefault) {
	WriteScript("makegui", "function main(args) return 0 end");
	manager->MakeGUI();
	EXPECT_TRUE(manager->GetConnections(view).empty());
}

namespace {

// What a layout leaves on the game view and the console: the triggers and reactions of
// their link and their size limits.
struct LayoutState {
	size_t links;
	GUIActionsMap viewActions;
	GUIActionsMap consoleActions;
	int32_t limits[8];
};

LayoutState ReadLayout(GUIManager* manager, Window* view, Window* console) {
	LayoutState state;
	GUIConnectionsSet links = manager->GetConnections(view);
	state.links = links.size();
	if (!links.empty()) {
		state.viewActions = (*links.begin())->GetActions(view);
		state.consoleActions = (*links.begin())->GetActions(console);
	}
	int32_t limits[8] = { view->minWidth, view->minHeight, view->maxWidth, view->maxHeight,
		console->minWidth, console->minHeight, console->maxWidth, console->maxHeight };
	std::copy(limits, limits + 8, state.limits);
	return state;
}

}

TEST_F(DefaultLayoutTest, AMakerScriptBuildsTheBuiltInLayoutThroughTheScriptFunctions) {
	manager->MakeGUI();
	LayoutState builtIn = ReadLayout(manager, view, console);
	ASSERT_EQ(builtIn.links, 1u);
	manager->RemoveConnections(view);
	view->SetMinSize(0, 0);
	view->SetMaxSize(0, 0);
	console->SetMinSize(0, 0);
	console->SetMaxSize(0, 0);

	// The same layout from a script, on a thread of its own as the connection runs it.
	WriteScript("makegui",
		"function main(args)\n"
		"  for _, kind in ipairs({WND_STATUS, WND_HOTKEYS, WND_GAME, WND_CONSOLE, WND_INVENTORY}) do\n"
		"    if findWindow(kind) == 0 then openWindow(kind) end\n"
		"  end\n"
		"  local view, console = findWindow(WND_GAME), findWindow(WND_CONSOLE)\n"
		"  local link = GUIAddConnection(getGUIManager(), view, console)\n"
		"  GUIConnSetAction(link, view, GUIACTION_RESIZE_LEFT, GUIACTION_RESIZE_LEFT)\n"
		"  GUIConnSetAction(link, view, GUIACTION_RESIZE_RIGHT, GUIACTION_RESIZE_RIGHT)\n"
		"  GUIConnSetAction(link, console, GUIACTION_RESIZE_TOP, GUIACTION_RESIZE_BOTTOM)\n"
		"  GUIConnSetAction(link, console, GUIACTION_RESIZE_LEFT, GUIACTION_RESIZE_LEFT)\n"
		"  GUIConnSetAction(link, console, GUIACTION_RESIZE_RIGHT, GUIACTION_RESIZE_RIGHT)\n"
		"  GUIConnSetAction(link, console, GUIACTION_MOVE_TOP, GUIACTION_RESIZE_BOTTOM)\n"
		"  GUIConnSetAction(link, console, GUIACTION_MOVE_BOTTOM, GUIACTION_RESIZE_BOTTOM)\n"
		"  -- The status window spans the client's height.\n"
		"  local height = getWindowParam(findWindow(WND_STATUS), 'size').y\n"
		"  for _, wnd in ipairs({view, console}) do\n"
		"    setWindowParam(wnd, 'minsize', 0, 100)\n"
		"    setWindowParam(wnd, 'maxsize', 0, height - 100)\n"
		"  end\n"
		"  return 1\n"
		"end\n");
	size_t windows = wnds->GetWindowsList().size();
	std::thread connection([this] { manager->MakeGUI(); });
	connection.join();

	LayoutState scripted = ReadLayout(manager, view, console);
	EXPECT_EQ(wnds->GetWindowsList().size(), windows);
	EXPECT_EQ(scripted.links, 1u);
	EXPECT_EQ(scripted.viewActions, builtIn.viewActions);
	EXPECT_EQ(scripted.consoleActions, builtIn.consoleActions);
	EXPECT_TRUE(std::equal(scripted.limits, scripted.limits + 8, builtIn.limits));

	// The border moves as one through the script's link as well.
	console->SetPosition(200, 380);
	EXPECT_EQ(view->height, 380);
}

TEST_F(DefaultLayoutTest, CtrlShortcutsToggleSidePanels) {
	Window* minimap = Docked(WND_MINIMAP, 600, 0, 160, 160);
	Window* stats = Docked(WND_STATISTICS, 600, 200, 160, 160);

	Keyboard ctrlM;
	Ctrl(ctrlM, 13);
	EXPECT_TRUE(GUIManager::CheckGUIKey(&ctrlM));
	EXPECT_EQ(minimap->actions, std::list<uint8_t>({ ACT_CLOSE }));

	// Ctrl+S with Caps Lock on is not taken here.
	Keyboard ctrlS;
	Ctrl(ctrlS, 19, true);
	EXPECT_FALSE(GUIManager::CheckGUIKey(&ctrlS));
	EXPECT_TRUE(stats->actions.empty());
	ctrlS.capsLock = false;
	EXPECT_TRUE(GUIManager::CheckGUIKey(&ctrlS));
	EXPECT_EQ(stats->actions, std::list<uint8_t>({ ACT_CLOSE }));

	// Without Ctrl, or another key: not used.
	Keyboard plain;
	Ctrl(plain, 13);
	plain.key[17] = false;
	EXPECT_FALSE(GUIManager::CheckGUIKey(&plain));
	Keyboard other;
	Ctrl(other, 1);
	EXPECT_FALSE(GUIManager::CheckGUIKey(&other));

	Game::game = NULL;
	EXPECT_FALSE(GUIManager::CheckGUIKey(&ctrlM));
}

TEST_F(DefaultLayoutTest, KeyScriptTakesOverEveryKey) {
	Window* minimap = Docked(WND_MINIMAP, 600, 0, 160, 160);
	// The script is handed the keyboard as a handle its key queries take; it uses Ctrl+M
	// and the built-in shortcut behind it does not run.
	WriteScript("checkguikey", "function main(args) if getKeyChar(tonumber(args[1])) == 13 and "
		"getKeyState(tonumber(args[1]), 17) == 1 then return 1 end return 0 end");
	Keyboard ctrlM;
	Ctrl(ctrlM, 13);
	EXPECT_TRUE(GUIManager::CheckGUIKey(&ctrlM));
	EXPECT_TRUE(minimap->actions.empty());
	Keyboard ctrlB;
	Ctrl(ctrlB, 2);
	EXPECT_FALSE(GUIManager::CheckGUIKey(&ctrlB));
}

// Ctrl+O, Ctrl+Q and Ctrl+K ask the server for the channel list, the quest log and
// the spells; they open no window themselves.
TEST_F(DefaultLayoutTest, CtrlShortcutsRequestChannelsQuestsAndSpells) {
	for (int keyChar : { 15, 17, 11 }) {
		SCOPED_TRACE(keyChar);
		Keyboard key;
		Ctrl(key, keyChar);
		size_t before = wnds->GetWindowsList().size();
		EXPECT_TRUE(GUIManager::CheckGUIKey(&key));
		EXPECT_EQ(wnds->GetWindowsList().size(), before);
	}
}
