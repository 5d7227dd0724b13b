// The Lua functions of templates, windows and the window list, and the script actions
// bound to windows.

#include <gtest/gtest.h>

#include "support/gui_lua.h"
#include "core/realtime.h"
#include "media/input.h"

namespace {

// Do runs a chunk of script and Eval gives an expression's value as text; tests compare Do's
// result with "" to demand that the chunk ran. WindowOf turns a script expression back into the
// C++ window, and gives null for a handle whose window is gone, so each test can check both sides
// of a call.
class WindowsLuaTest : public GUILuaTest {
protected:
	// A listed window of the script, 100 by 100 at (x, y), held in the global name.
	void Listed(const std::string& name, int x = 100, int y = 100, const std::string& title = "") {
		// The title is pasted between single quotes, so one that contains a quote would break the
		// chunk. A failed ASSERT here leaves only this helper; the test that called it goes on.
		ASSERT_EQ(Do(name + " = createWindow(" + std::to_string(x) + ", " + std::to_string(y) + ", 'default')\n"
			"setWindowParam(" + name + ", 'size', 100, 100)\n"
			"setWindowParam(" + name + ", 'title', '" + title + "')\n"
			"addWindow(" + name + ")"), "");
	}
};

}

// Each table lists its constants in order, so the key is the position in the braces and the value
// is the number registered for the script.
TEST_F(WindowsLuaTest, RegistersTheConstantsAndEveryFunction) {
	EXPECT_EQ(Eval("{WND_GAME, WND_CONSOLE, WND_INVENTORY, WND_CONTAINER, WND_CHANNELSLIST, WND_MINIMAP, WND_STATISTICS}"),
		"{1=6,2=7,3=8,4=9,5=11,6=12,7=13}");
	EXPECT_EQ(Eval("{WND_BATTLE, WND_VIPLIST, WND_ABOUT, WND_OPTGAME, WND_OPTGRAPHIC, WND_OPTTEXT, WND_OPTWINDOWS}"),
		"{1=14,2=15,3=33,4=27,5=28,6=29,7=30}");
	EXPECT_EQ(Eval("{WND_OPTTEMPLATES, WND_OPTSOUND, WND_REPORTERROR, WND_STATUS, WND_HOTKEYS, WND_OPTIONS, WND_CUSTOM}"),
		"{1=31,2=32,3=44,4=124,5=125,6=127,7=254}");
	EXPECT_EQ(Eval("{BUTTON_NONE, BUTTON_NORMAL, BUTTON_SWITCH, BUTTON_CONTINUE, BUTTON_TAB, BUTTON_TAB_SIDE}"),
		"{1=0,2=1,3=2,4=3,5=4,6=5}");
	// Eval orders the keys as text, not as numbers: key 10, GUIACTION_MINIMIZE with the value 9,
	// stands between keys 1 and 2 in the expected string.
	EXPECT_EQ(Eval("{GUIACTION_NONE, GUIACTION_MOVE_TOP, GUIACTION_MOVE_BOTTOM, GUIACTION_MOVE_LEFT, GUIACTION_MOVE_RIGHT,"
		" GUIACTION_RESIZE_TOP, GUIACTION_RESIZE_BOTTOM, GUIACTION_RESIZE_LEFT, GUIACTION_RESIZE_RIGHT, GUIACTION_MINIMIZE}"),
		"{1=0,10=9,2=1,3=2,4=3,5=4,6=5,7=6,8=7,9=8}");

	// Only the presence of these names is checked here. A name that is not registered is nil in
	// Lua, so its type would read "nil" instead of "function".
	const char* functions[] = {
		"getWindowTemplate", "getWindowTemplateFont", "createWindow", "findWindow", "openWindow", "getWindowByTitle",
		"addWindow", "killWindow", "closeWindow", "moveWindowOnTop", "isWindowOnList", "setWindowParam", "getWindowParam",
		"createWindowElement", "getWindowElement", "addWindowElement", "removeWindowElement", "deleteWindowElement",
		"clearWindowElements", "setWindowElementParam", "getWindowElementParam", "addMemoElement", "addTableMemoRow",
		"addTableMemoColumn", "addListElement", "timerRun", "timerStop", "getGUIManager",
		"GUIAddWindow", "GUIRemoveWindow", "GUIGetWindows", "GUIClearWindows", "GUIContainWindow", "GUIAddConnection",
		"GUIRemoveConnection", "GUIRemoveConnections", "GUIGetConnections", "GUIAddActionOnResizeMainWindow",
		"GUIAddActionOnSetPosition", "GUIAddActionOnSetSize", "GUIConnGetFirstWindow", "GUIConnGetSecondWindow",
		"GUIConnGetOtherWindow", "GUIConnContainWindow", "GUIConnSetAction",
	};
	// EXPECT rather than ASSERT, so that one run reports each missing name.
	for (const char* name : functions)
		EXPECT_EQ(Eval(std::string("type(") + name + ")"), "function") << name;
}

TEST_F(WindowsLuaTest, TemplatesAndCreatedWindows) {
	// Templates reach the script as numbers. GetHandle takes the number together with a type name
	// and must give back the very pointer it was made from.
	EXPECT_EQ(LuaScript::GetHandle(Number("getWindowTemplate('default')"), "WindowTemplate"), tpl);
	// A name the group lacks is 0, not nil; so is the font of a template without one.
	EXPECT_EQ(Eval("getWindowTemplate('missing')"), "0");
	EXPECT_EQ(Eval("getWindowTemplateFont(getWindowTemplate('default'))"), "0");
	// The font is a local of this test while the template belongs to the fixture, so the pointer
	// is taken out again below before the font dies.
	AD2D_Font font;
	tpl->SetFont(&font);
	EXPECT_EQ(LuaScript::GetHandle(Number("getWindowTemplateFont(getWindowTemplate('default'))"), "AD2D_Font"), &font);
	tpl->SetFont(NULL);

	ASSERT_EQ(Do("w = createWindow(10, 20, 'default')"), "");
	Window* wnd = WindowOf("w");
	ASSERT_NE(wnd, nullptr);
	EXPECT_EQ(wnd->GetWindowType(), WND_CUSTOM);
	EXPECT_EQ(wnd->GetPosition(), doPOINT(10, 20));
	EXPECT_EQ(wnd->GetWindowTemplate(), tpl);
	// Not listed, so not drawn, until the script lists it.
	EXPECT_EQ(Eval("isWindowOnList(w)"), "0");
	// Adding a listed window a second time is accepted without an error but must not list it
	// twice, hence the count of 1.
	EXPECT_EQ(Do("addWindow(w); addWindow(w)"), "");
	EXPECT_EQ(Eval("isWindowOnList(w)"), "1");
	EXPECT_EQ(wnds->GetWindowsList().size(), 1u);

	// The template may be given by name or by handle. A name or handle that leads to no template
	// makes createWindow return nil, unlike getWindowTemplate, which answers 0.
	EXPECT_NE(WindowOf("createWindow(0, 0, getWindowTemplate('default'))"), nullptr);
	EXPECT_EQ(Eval("createWindow(10, 20, 'missing')"), "nil");
	EXPECT_EQ(Eval("createWindow(10, 20, 0)"), "nil");
	EXPECT_EQ(Eval("getWindowParam(w, 'template') == getWindowTemplate('default')"), "true");
}

TEST_F(WindowsLuaTest, FindingWindowsByKindAndTitle) {
	// Both windows get the same title and, below, the same kind, so only their order in the list
	// can decide which is found. Listed last, b starts as the upper one.
	Listed("a", 100, 100, "Same");
	Listed("b", 300, 100, "Same");
	ASSERT_EQ(Do("setWindowParam(a, 'type', WND_BATTLE); setWindowParam(b, 'type', WND_BATTLE)"), "");
	// The upper one by kind, the lower one by title.
	EXPECT_EQ(Eval("findWindow(WND_BATTLE) == b"), "true");
	EXPECT_EQ(Eval("findWindow(WND_VIPLIST)"), "0");
	EXPECT_EQ(Eval("getWindowByTitle('Same') == a"), "true");
	// The window's kind is WND_BATTLE, yet it is found with 255, so that value does not filter by
	// kind; WND_VIPLIST on the next line does.
	EXPECT_EQ(Eval("getWindowByTitle('Same', 255) == a"), "true");
	EXPECT_EQ(Eval("getWindowByTitle('Same', WND_VIPLIST)"), "0");
	EXPECT_EQ(Eval("getWindowByTitle('Other')"), "0");

	// Raising a swaps the order, and with it both answers: the search by kind now ends at a, the
	// one by title at b.
	ASSERT_EQ(Do("moveWindowOnTop(a)"), "");
	EXPECT_EQ(Eval("findWindow(WND_BATTLE) == a"), "true");
	EXPECT_EQ(Eval("getWindowByTitle('Same') == b"), "true");

	// The controller is needed for these.
	Game* kept = Game::game;
	Game::game = NULL;
	// All three calls must return nil without a controller: a Lua table built from nils alone has
	// no entries and prints as {}. A result of 0 would show up as an entry. This is an EXPECT, so
	// the controller is put back even when it fails.
	EXPECT_EQ(Eval("{findWindow(WND_BATTLE), openWindow(WND_ABOUT), getWindowByTitle('Same')}"), "{}");
	Game::game = kept;
}

TEST_F(WindowsLuaTest, OpenWindowGivesNoWindowForKindsThatNeedMoreThanTheController) {
	// WND_CONTAINER and WND_CUSTOM are registered constants that still open nothing. The plain
	// numbers belong to none of the constants checked above; 10 and 126, for example, fall in gaps
	// between them.
	for (const char* kind : { "WND_CONTAINER", "WND_CUSTOM", "0", "10", "126", "255" })
		EXPECT_EQ(Eval(std::string("openWindow(") + kind + ")"), "0") << kind;
	// A refused kind must not leave a half-made window on the list either.
	EXPECT_TRUE(wnds->GetWindowsList().empty());
}

TEST_F(WindowsLuaTest, WindowParameters) {
	Listed("w", 100, 100);
	Window* wnd = WindowOf("w");
	ASSERT_NE(wnd, nullptr);

	EXPECT_EQ(Do("setWindowParam(w, 'title', 'Hello')"), "");
	EXPECT_EQ(Eval("getWindowParam(w, 'title')"), "Hello");
	// Written as 'position' and read back as 'pos': the getter accepts the short name too.
	EXPECT_EQ(Do("setWindowParam(w, 'position', 150, 160)"), "");
	EXPECT_EQ(Eval("getWindowParam(w, 'pos')"), "{x=150,y=160}");
	EXPECT_EQ(Do("setWindowParam(w, 'size', 200, 120)"), "");
	EXPECT_EQ(Eval("getWindowParam(w, 'size')"), "{x=200,y=120}");
	// With one value the name stands where the width would: the width is 0, clamped to the minimum.
	EXPECT_EQ(Do("setWindowParam(w, 'size', 90)"), "");
	EXPECT_EQ(wnd->height, 90);
	EXPECT_EQ(wnd->width, wnd->minWidth);
	// The kind is kept in eight bits, so 300 wraps to 300 - 256 = 44, which is the value of
	// WND_REPORTERROR.
	EXPECT_EQ(Do("setWindowParam(w, 'type', 300)"), "");
	EXPECT_EQ(wnd->GetWindowType(), 44);

	EXPECT_EQ(Do("setWindowParam(w, 'minsize', 50, 60); setWindowParam(w, 'maxsize', 500, 400)"), "");
	EXPECT_EQ(wnd->minWidth, 50);
	EXPECT_EQ(wnd->maxHeight, 400);
	// The inner size is kept in sixteen bits: 70000 - 65536 = 4464, while 300 fits and stays as it
	// is.
	EXPECT_EQ(Do("setWindowParam(w, 'intsize', 70000, 300)"), "");
	EXPECT_EQ(wnd->wndContainer.intWidth, 4464);
	EXPECT_EQ(wnd->wndContainer.intHeight, 300);

	// The second and third calls meet without a separator when the two literals are joined. Lua
	// allows that, since a closed call ends its statement.
	EXPECT_EQ(Do("setWindowParam(w, 'closeability', 0); setWindowParam(w, 'minimizeability', 0)"
		"setWindowParam(w, 'hideability', 1); setWindowParam(w, 'alwaysactive', 1)"), "");
	EXPECT_FALSE(wnd->GetCloseAbility());
	EXPECT_FALSE(wnd->GetMinimizeAbility());
	EXPECT_TRUE(wnd->GetHideAbility());
	EXPECT_TRUE(wnd->alwaysActive);

	// The container is a member of the window, so the handle must resolve to that member's address
	// and not to a copy.
	EXPECT_EQ(ElementOf("getWindowParam(w, 'container')"), &wnd->wndContainer);
	// Reading an unknown parameter, or any parameter of handle 0, gives nil; writing the same is
	// ignored without a script error, and the title set earlier survives.
	EXPECT_EQ(Eval("getWindowParam(w, 'colour')"), "nil");
	EXPECT_EQ(Eval("getWindowParam(0, 'title')"), "nil");
	EXPECT_EQ(Do("setWindowParam(w, 'colour', 1, 2); setWindowParam(0, 'title', 'x'); closeWindow(0)"), "");
	EXPECT_EQ(wnd->title, "Hello");
}

TEST_F(WindowsLuaTest, PositionMovesLinkedWindowsUnlessTold) {
	Listed("a", 100, 100);
	Listed("b", 300, 100);
	GUIManager* manager = wnds->GetGUIManager();
	// A link reacts only for windows the manager holds, and being on the window list is a separate
	// matter, so both are added here by hand.
	manager->AddWindow(WindowOf("a"));
	manager->AddWindow(WindowOf("b"));
	manager->AddConnection(WindowOf("a"), WindowOf("b"))->SetAction(WindowOf("a"), GUIACTION_MOVE_RIGHT, GUIACTION_MOVE_RIGHT);

	// a goes from x = 100 to 110, and the link hands the change of 10 on to b, from 300 to 310.
	// The extra argument 1 in the next move keeps the change to a alone, so b stays at 310.
	EXPECT_EQ(Do("setWindowParam(a, 'position', 110, 100)"), "");
	EXPECT_EQ(Eval("getWindowParam(b, 'position')"), "{x=310,y=100}");
	EXPECT_EQ(Do("setWindowParam(a, 'position', 120, 100, 1)"), "");
	EXPECT_EQ(Eval("getWindowParam(b, 'position')"), "{x=310,y=100}");
}

TEST_F(WindowsLuaTest, ListOperations) {
	Listed("a", 100, 100);
	Listed("b", 300, 100);
	EXPECT_EQ(wnds->GetTopWindow(), WindowOf("b"));
	EXPECT_EQ(Do("moveWindowOnTop(a)"), "");
	EXPECT_EQ(wnds->GetTopWindow(), WindowOf("a"));

	// The close is queued for the dispatch; killWindow is at once and leaves a dead handle.
	EXPECT_EQ(Do("closeWindow(b)"), "");
	// The close waits as one action on b, which is still alive and listed. That is why one window
	// remains after a is killed.
	EXPECT_EQ(WindowOf("b")->actions.size(), 1u);
	EXPECT_EQ(Do("killWindow(a)"), "");
	EXPECT_EQ(Eval("isWindowOnList(a)"), "0");
	EXPECT_EQ(WindowOf("a"), nullptr);
	EXPECT_EQ(wnds->GetWindowsList().size(), 1u);
	// Each of these functions must accept the handle of a dead window and do nothing; the list
	// still holds b alone.
	EXPECT_EQ(Do("killWindow(a); moveWindowOnTop(a); addWindow(a); closeWindow(a)"), "");
	EXPECT_EQ(wnds->GetWindowsList().size(), 1u);
}

TEST_F(WindowsLuaTest, WindowActionsRunScriptFunctionsInBindingOrder) {
	// Each function appends to one global, so the final string shows which functions ran, in what
	// order and with which arguments. Global reads the same value under its name without the "@".
	Write("scripts/actions.lua",
		"function first(t) setGlobal('@order', getGlobal('@order') .. 'a' .. table.concat(t, ',') .. ';') end\n"
		"function second(t) setGlobal('@order', getGlobal('@order') .. 'b' .. #t .. ';') end\n");
	Write("scripts/clear.lua", "function named(t) setGlobal('@clear', 'ran') end\n");
	Listed("w");
	Window* wnd = WindowOf("w");

	// The last two arguments are settings of the binding and do not reach the function. So first
	// gets {'x', 7} and adds "ax,7;", while second gets an empty table and adds "b0;". The script
	// name works with or without ".lua".
	ASSERT_EQ(Do("setWindowParam(w, 'executeaction', 'actions', 'first', 'x', 7, 0, 0)\n"
		"setWindowParam(w, 'executeaction', 'actions.lua', 'second', 0, 0)"), "");
	wnd->ExecuteFunction();
	EXPECT_EQ(Global("order"), "ax,7;b0;");

	// Alone, 'clear' drops the bound actions, so the next run adds nothing, even though a script
	// named clear.lua exists.
	ASSERT_EQ(Do("setWindowParam(w, 'executeaction', 'clear')"), "");
	wnd->ExecuteFunction();
	EXPECT_EQ(Global("order"), "ax,7;b0;");
	// With more arguments "clear" is the name of a script.
	ASSERT_EQ(Do("setWindowParam(w, 'executeaction', 'clear', 'named', 0, 0)"), "");
	wnd->ExecuteFunction();
	EXPECT_EQ(Global("clear"), "ran");

	ASSERT_EQ(Do("setWindowParam(w, 'closeaction', 'actions', 'second', 0, 0)\n"
		"setWindowParam(w, 'activateaction', 'actions', 'second', 0, 0)\n"
		"setWindowParam(w, 'minimizeaction', 'actions', 'second', 0, 0)"), "");
	// Activating and minimizing add one "b0;" each. The close action must not have run yet.
	wnd->ActivateFunction();
	wnd->MinimizeFunction();
	EXPECT_EQ(Global("order"), "ax,7;b0;b0;b0;");
	// killWindow runs the close action before it returns, which accounts for the fourth "b0;"
	// without any dispatch.
	ASSERT_EQ(Do("killWindow(w)"), "");
	EXPECT_EQ(Global("order"), "ax,7;b0;b0;b0;b0;");
}

TEST_F(WindowsLuaTest, ScriptNamesStayInsideTheScriptsFolders) {
	// The same file name exists in both folders, and each copy logs its own word, so the result
	// tells which file was run.
	Write("scripts/where.lua", "function here(t) setGlobal('@where', getGlobal('@where') .. 'work;') end\n");
	Write("data/server/scripts/where.lua", "function here(t) setGlobal('@where', getGlobal('@where') .. 'data;') end\n");
	// From scripts/ the name "../data/evil" would lead exactly to this file. Running it would
	// overwrite the log with 'outside' rather than append to it.
	Write("data/evil.lua", "function here(t) setGlobal('@where', 'outside') end\n");
	Listed("w");
	Window* wnd = WindowOf("w");

	// Before a server gave a data folder a local script names nothing.
	ASSERT_EQ(Do("setWindowParam(w, 'executeaction', 'where', 'here', 1, 0)"), "");
	Game::dataLocation = "./data/server";
	// The first of the two closing numbers picks the folder: 1 takes the script from the server's
	// data folder, 0 from the work folder.
	ASSERT_EQ(Do("setWindowParam(w, 'executeaction', 'where', 'here', 1, 0)\n"
		"setWindowParam(w, 'executeaction', 'where', 'here', 0, 0)"), "");
	// The four backslashes become two in the Lua source and one in the name itself. Refused names
	// raise no script error; they simply bind nothing.
	for (const char* name : { "../evil", "../data/evil", "a/where", "a\\\\where", "..", "" })
		ASSERT_EQ(Do(std::string("setWindowParam(w, 'executeaction', '") + name + "', 'here', 0, 0)"), "") << name;
	// One run goes through everything bound so far, so the log holds exactly the two accepted
	// bindings, in the order they were made.
	wnd->ExecuteFunction();
	EXPECT_EQ(Global("where"), "data;work;");
}

TEST_F(WindowsLuaTest, TheControllerLetsGoOfItsDockedWindowWhateverKindAScriptGaveIt) {
	Window* console = new(M_PLACE) Window(WND_CONSOLE, 0, 0, tpl);
	wnds->AddWindow(console);
	// The controller keeps its own pointer to the console besides the window list, so killing the
	// window has to clear both places.
	game->SetWindowConsole(console);
	Window* view = new(M_PLACE) Window(WND_GAME, 0, 0, tpl);
	wnds->AddWindow(view);
	game->SetWindowGame(view);

	// A window of the script's that claims the game view's kind leaves the real one alone.
	ASSERT_EQ(Do("fake = createWindow(0, 0, tpl); addWindow(fake); setWindowParam(fake, 'type', WND_GAME); killWindow(fake)"), "");
	EXPECT_EQ(game->GetWindowGame(), view);
	// The console, made a custom window by the script, is still let go of when it goes.
	ASSERT_EQ(Do("c = findWindow(WND_CONSOLE); setWindowParam(c, 'type', WND_CUSTOM); killWindow(c)"), "");
	// At the kill the window's kind was already WND_CUSTOM. Letting go by kind would therefore
	// have missed it and left the controller pointing at a dead window.
	EXPECT_FALSE(wnds->IsOnList(console));
	EXPECT_EQ(game->GetWindowConsole(), nullptr);
}

// A script action that runs under a press or a release may close the very window pressed:
// here a panel of the right column grows the panel above it, which pushes the pressed one
// out of the column at once. The dispatch goes on without it.
TEST_F(WindowsLuaTest, AnActionThatClosesThePressedPanelLeavesTheDispatchSound) {
	// Restores the option in its destructor, so a failed ASSERT that leaves the test early does
	// not carry the setting into other tests.
	struct FixedPositions {
		bool old = Game::options.fixedPositions;
		FixedPositions() { Game::options.fixedPositions = true; }
		~FixedPositions() { Game::options.fixedPositions = old; }
	} fixed;
	// The upper panel grows from 300 to 500, so the lower one, 400 high, would have to reach from
	// 500 to 900.
	Write("scripts/act.lua", "function grow(t) setWindowParam(findWindow(WND_BATTLE), 'size', 100, 500) end\n");
	const char* activation = "setWindowParam(low, 'activateaction', 'act', 'grow', 0, 0)";
	// All points lie in the lower panel, which starts at (800, 300): (850, 400) is well inside it,
	// and (810, 310) hits the link of 100 by 50 placed in its corner.
	struct Case { const char* name; const char* bind; int x; int y; uint16_t button; bool release; } cases[] = {
		{ "activation by a left press", activation, 850, 400, MOUSE_LEFT, false },
		{ "activation by a right press", activation, 850, 400, MOUSE_RIGHT, false },
		{ "a link's action on the release",
			"l = createWindowElement('link', 0, 0, 0, 100, 0, 'default'); setWindowElementParam(l, 'size', 100, 50)\n"
			"addWindowElement(getWindowParam(low, 'container'), l)\n"
			"setWindowElementParam(l, 'action', 'act', 'grow', 0, 0)", 810, 310, MOUSE_LEFT, true },
	};
	Mouse mouse;
	Keyboard keyboard;
	RealTime realTime;
	// The window list holds on to this local mouse, so the pointer is taken back at the end of the
	// test.
	wnds->SetMouse(&mouse);
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		// Both panels are made anew for each case, because the action closes low and the end of
		// the round kills top. The case's binding comes last, since it needs the global low.
		ASSERT_EQ(Do("top = createWindow(800, 0, 'default'); setWindowParam(top, 'type', WND_BATTLE)\n"
			"setWindowParam(top, 'size', 100, 300); addWindow(top)\n"
			"low = createWindow(800, 300, 'default'); setWindowParam(low, 'type', WND_VIPLIST)\n"
			"setWindowParam(low, 'size', 100, 400); addWindow(low)\n" + std::string(c.bind)), "");
		ASSERT_NE(WindowOf("low"), nullptr);
		uint16_t press = c.button;
		// Old and current positions are equal, so the pass sees a press without any movement.
		mouse.curX = mouse.oldCurX = c.x;
		mouse.curY = mouse.oldCurY = c.y;
		mouse.buttons = press;
		wnds->Check(mouse, keyboard, realTime);
		if (c.release) {
			// The release of a button is held in the same word, six bits above its press.
			mouse.buttons = (uint16_t)(press << 6);
			wnds->Check(mouse, keyboard, realTime);
		}
		// One more pass with no button, after low is gone, would run into any pointer to it that
		// the dispatch had kept.
		mouse.buttons = 0;
		wnds->Check(mouse, keyboard, realTime);
		EXPECT_EQ(WindowOf("low"), nullptr);
		EXPECT_NE(WindowOf("top"), nullptr);
		ASSERT_EQ(Do("killWindow(top)"), "");
	}
	wnds->SetMouse(NULL);
}
