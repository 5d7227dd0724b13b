// The Lua functions of the window links.

#include <gtest/gtest.h>

#include "support/gui_lua.h"

namespace {

// Gives each test three windows of 100 by 100 as the Lua globals a, b and c, at x 100, 300 and
// 500. Only a and b are handed to the manager m; c stays outside it, for the cases where a window
// is not managed or not part of a link.
class LinksLuaTest : public GUILuaTest {
protected:
	void SetUp() override {
		GUILuaTest::SetUp();
		ASSERT_EQ(Do("m = getGUIManager()\n"
			"function listed(x, y) local w = createWindow(x, y, 'default'); setWindowParam(w, 'size', 100, 100, 1);"
			" setWindowParam(w, 'position', x, y, 1); addWindow(w); return w end\n"
			"a = listed(100, 100); b = listed(300, 100); c = listed(500, 100)\n"
			"GUIAddWindow(m, a); GUIAddWindow(m, b)"), "");
	}
};

}

TEST_F(LinksLuaTest, OneLinkPerPairOfWindows) {
	// Lua holds the manager as a number, a handle that leads back to the same object.
	EXPECT_EQ(LuaScript::GetHandle(Number("m"), "GUIManager"), wnds->GetGUIManager());
	ASSERT_EQ(Do("l = GUIAddConnection(m, a, b)"), "");
	EXPECT_NE(Number("l"), 0);
	// Asking again for a linked pair, in either order, gives the existing link.
	EXPECT_EQ(Eval("{GUIAddConnection(m, a, b) == l, GUIAddConnection(m, b, a) == l}"), "{1=true,2=true}");
	// First and second keep the order of the call that made the link; the later call with b before
	// a did not swap them.
	EXPECT_EQ(Eval("{GUIConnGetFirstWindow(l) == a, GUIConnGetSecondWindow(l) == b, GUIConnGetOtherWindow(l, a) == b}"),
		"{1=true,2=true,3=true}");
	// The contain functions answer with the numbers 1 and 0. Lua counts 0 as true, so a script has
	// to compare the result and not test it bare.
	EXPECT_EQ(Eval("{GUIConnGetOtherWindow(l, c), GUIConnContainWindow(l, b), GUIConnContainWindow(l, c), GUIConnGetFirstWindow(0)}"),
		"{1=0,2=1,3=0,4=0}");
	EXPECT_EQ(Eval("GUIAddConnection(m, a, 0)"), "0");

	ASSERT_EQ(Do("l2 = GUIAddConnection(m, a, c)"), "");
	EXPECT_EQ(Eval("#GUIGetConnections(m, a)"), "2");
	// Links come in ascending order of handle, and a zero manager or window gives an empty table,
	// not nil, so # still works on it.
	EXPECT_EQ(Eval("{GUIGetConnections(m, a)[1] < GUIGetConnections(m, a)[2], #GUIGetConnections(m, 0), #GUIGetConnections(0, a)}"),
		"{1=true,2=0,3=0}");

	// Released links leave dead handles.
	ASSERT_EQ(Do("GUIRemoveConnection(m, l)"), "");
	EXPECT_EQ(Eval("{GUIConnGetFirstWindow(l), #GUIGetConnections(m, a)}"), "{1=0,2=1}");
	ASSERT_EQ(Do("GUIRemoveConnections(m, c)"), "");
	// The links were removed through c, yet a has lost its link too.
	EXPECT_EQ(Eval("{GUIConnGetFirstWindow(l2), #GUIGetConnections(m, a)}"), "{1=0,2=0}");
}

TEST_F(LinksLuaTest, ManagedWindows) {
	EXPECT_EQ(Eval("{GUIContainWindow(m, a), GUIContainWindow(m, c), GUIContainWindow(m, 0), #GUIGetWindows(0)}"), "{1=1,2=0,3=0,4=0}");
	// Windows are listed in the order they were added.
	EXPECT_EQ(Eval("GUIGetWindows(m)[1] == a and GUIGetWindows(m)[2] == b and #GUIGetWindows(m) == 2"), "true");
	ASSERT_EQ(Do("GUIRemoveWindow(m, a)"), "");
	EXPECT_EQ(Eval("{GUIContainWindow(m, a), #GUIGetWindows(m)}"), "{1=0,2=1}");
	ASSERT_EQ(Do("GUIAddWindow(m, a); GUIAddConnection(m, a, b); GUIClearWindows(m)"), "");
	EXPECT_EQ(Eval("{#GUIGetWindows(m), #GUIGetConnections(m, a)}"), "{1=0,2=0}");
}

TEST_F(LinksLuaTest, ABoundReactionMovesTheOtherWindow) {
	// The second binding names c, which is not in the link. Moving a from 100 to 110 is a change
	// of +10 to the right, so b goes from 300 to 310.
	ASSERT_EQ(Do("l = GUIAddConnection(m, a, b)\n"
		"GUIConnSetAction(l, a, GUIACTION_MOVE_RIGHT, GUIACTION_MOVE_RIGHT)\n"
		"GUIConnSetAction(l, c, GUIACTION_MOVE_LEFT, GUIACTION_MOVE_LEFT)\n"
		"setWindowParam(a, 'position', 110, 100)"), "");
	EXPECT_EQ(Eval("getWindowParam(b, 'position')"), "{x=310,y=100}");
	// AddConnection serves as a lookup here, since the pair is already linked; the binding for c
	// was not kept.
	EXPECT_TRUE(wnds->GetGUIManager()->AddConnection(WindowOf("a"), WindowOf("b"))->GetActions(WindowOf("c")).empty());
	// Moving left is not a trigger bound here.
	ASSERT_EQ(Do("setWindowParam(a, 'position', 100, 100)"), "");
	EXPECT_EQ(Eval("getWindowParam(b, 'position')"), "{x=310,y=100}");
}

TEST_F(LinksLuaTest, ScriptActionsOfTheCallingScript) {
	// The strings between the function's name and the closing flag reach it as the table t. The
	// flag 1 keeps the calling script's state, 0 asks for a fresh one.
	Write("scripts/layout.lua",
		"function main(t)\n"
		"  local m = getGUIManager()\n"
		"  a = getWindowByTitle('A')\n"
		"  GUIAddActionOnSetPosition(m, a, 'moved', 'one', 'two', 1)\n"
		"  GUIAddActionOnSetSize(m, getWindowByTitle('C'), 'moved', 1)\n"
		"  GUIAddActionOnResizeMainWindow(m, 'resized', 'r', 0)\n"
		"  setGlobal('@state', 'set')\n"
		"  return 1\n"
		"end\n"
		"function moved(t) setGlobal('@moved', getGlobal('@moved') .. table.concat(t, ',') .. '#' .. getGlobal('@state') .. ';') end\n"
		"function resized(t) setGlobal('@resized', getGlobal('@resized') .. t[1]) end\n");
	// main finds its windows by title, so the titles must be set before it runs.
	ASSERT_EQ(Do("setWindowParam(a, 'title', 'A'); setWindowParam(c, 'title', 'C')"), "");
	LuaScript script;
	ASSERT_TRUE(script.OpenScript("./scripts/layout.lua"));
	ASSERT_TRUE(script.Execute("main", LuaArgs(), false));

	// The bound function runs in the script's own state, with its arguments.
	ASSERT_EQ(Do("setWindowParam(a, 'position', 120, 130)"), "");
	EXPECT_EQ(Global("moved"), "one,two#set;");
	// C is not managed: nothing was bound for it.
	ASSERT_EQ(Do("setWindowParam(c, 'size', 50, 50)"), "");
	EXPECT_EQ(Global("moved"), "one,two#set;");

	// Without sameScript a fresh state runs the script's file; the resize actions outlive the managed windows.
	ASSERT_EQ(Do("GUIClearWindows(m)"), "");
	EXPECT_TRUE(wnds->GetGUIManager()->ExecuteOnResizeMainWindow());
	EXPECT_EQ(Global("resized"), "r");
	// The name 'clear' empties the action list and binds nothing, so the next run has nothing to
	// do and reports false.
	ASSERT_EQ(Do("GUIAddActionOnResizeMainWindow(m, 'clear', 0)"), "");
	EXPECT_FALSE(wnds->GetGUIManager()->ExecuteOnResizeMainWindow());

	ASSERT_EQ(Do("GUIAddWindow(m, a)"), "");
	// Clearing the windows dropped the action on a, so main has to bind it again before 'clear'
	// can be seen to remove it.
	ASSERT_TRUE(script.Execute("main", LuaArgs(), false));
	ASSERT_EQ(Do("GUIAddActionOnSetPosition(m, a, 'clear', 0); setWindowParam(a, 'position', 140, 130)"), "");
	EXPECT_EQ(Global("moved"), "one,two#set;");
}
