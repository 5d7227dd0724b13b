// The Lua functions of the window links: the managed windows, the links between two
// windows with their reactions, and the script actions run after a window or the main
// window changed.

#include <algorithm>
#include <vector>

#include "gui/guimanager.h"
#include "gui/window.h"
#include "gui/window_lua.h"

using namespace guilua;

namespace {

// Pairs the global name a script sees with its number.
struct LuaConstant {
	const char* name;
	int value;
};

// The values come straight from the enum, so scripts and C++ agree on them. A new action needs a
// row here and, if it lies past GUIACTION_MINIMIZE, a wider range check in ActionArg.
const LuaConstant LINK_CONSTANTS[] = {
	{ "GUIACTION_NONE", GUIACTION_NONE },
	{ "GUIACTION_MOVE_TOP", GUIACTION_MOVE_TOP },
	{ "GUIACTION_MOVE_BOTTOM", GUIACTION_MOVE_BOTTOM },
	{ "GUIACTION_MOVE_LEFT", GUIACTION_MOVE_LEFT },
	{ "GUIACTION_MOVE_RIGHT", GUIACTION_MOVE_RIGHT },
	{ "GUIACTION_RESIZE_TOP", GUIACTION_RESIZE_TOP },
	{ "GUIACTION_RESIZE_BOTTOM", GUIACTION_RESIZE_BOTTOM },
	{ "GUIACTION_RESIZE_LEFT", GUIACTION_RESIZE_LEFT },
	{ "GUIACTION_RESIZE_RIGHT", GUIACTION_RESIZE_RIGHT },
	{ "GUIACTION_MINIMIZE", GUIACTION_MINIMIZE },
};

// No closing NULL row as luaL_Reg tables often have: LuaRegisterFunctions takes the length from
// sizeof and would register such a row as a function.
const luaL_Reg LINK_FUNCTIONS[] = {
	{ "GUIAddWindow", GUIManager::LuaGUIAddWindow },
	{ "GUIRemoveWindow", GUIManager::LuaGUIRemoveWindow },
	{ "GUIGetWindows", GUIManager::LuaGUIGetWindows },
	{ "GUIClearWindows", GUIManager::LuaGUIClearWindows },
	{ "GUIContainWindow", GUIManager::LuaGUIContainWindow },
	{ "GUIAddConnection", GUIManager::LuaGUIAddConnection },
	{ "GUIRemoveConnection", GUIManager::LuaGUIRemoveConnection },
	{ "GUIRemoveConnections", GUIManager::LuaGUIRemoveConnections },
	{ "GUIGetConnections", GUIManager::LuaGUIGetConnections },
	{ "GUIAddActionOnResizeMainWindow", GUIManager::LuaGUIAddActionOnResizeMainWindow },
	{ "GUIAddActionOnSetPosition", GUIManager::LuaGUIAddActionOnSetPosition },
	{ "GUIAddActionOnSetSize", GUIManager::LuaGUIAddActionOnSetSize },
	{ "GUIConnGetFirstWindow", GUIManager::LuaGUIConnGetFirstWindow },
	{ "GUIConnGetSecondWindow", GUIManager::LuaGUIConnGetSecondWindow },
	{ "GUIConnGetOtherWindow", GUIManager::LuaGUIConnGetOtherWindow },
	{ "GUIConnContainWindow", GUIManager::LuaGUIConnContainWindow },
	{ "GUIConnSetAction", GUIManager::LuaGUIConnSetAction },
};

// The cast relies on the handle being looked up under the manager's own kind. Callers test the
// result for NULL before using it.
GUIManager* ManagerArg(lua_State* L, int index) {
	return (GUIManager*)Handle(L, index, MANAGER_KIND);
}

// A link is reached only while its manager lists it.
GUIConnection* ConnectionArg(lua_State* L, int index) {
	return (GUIConnection*)Handle(L, index, CONNECTION_KIND);
}

// A missing link becomes 0, the value scripts get for no link.
double ConnectionHandle(GUIConnection* connection) {
	return connection ? LuaScript::RegisterHandle(connection, CONNECTION_KIND) : 0.0;
}

// Numbers outside 0 to 9 become GUIACTION_NONE, so a script's 12 never reaches the enum. As a
// trigger NONE sets nothing off, and React ignores it as a reaction.
GUI_ACTIONS ActionArg(lua_State* L, int index) {
	int32_t value = Int(L, index);
	return (value >= GUIACTION_NONE && value <= GUIACTION_MINIMIZE ? (GUI_ACTIONS)value : GUIACTION_NONE);
}

// Handles in ascending order, as a table {1 = first, ...}.
void PushHandles(lua_State* L, std::vector<double> handles) {
	// The sets the handles come from are ordered by pointer, so without the sort a script would
	// see an order that depends on memory addresses.
	std::sort(handles.begin(), handles.end());
	lua_createtable(L, (int)handles.size(), 0);
	for (size_t i = 0; i < handles.size(); i++) {
		lua_pushnumber(L, handles[i]);
		// The number on top is popped into the table below it, hence -2. Lua tables count from 1:
		// handles 7 and 3 end up as {1 = 3, 2 = 7}.
		lua_rawseti(L, -2, (int)i + 1);
	}
}

// The action form of the link manager, read from position first: function, string
// arguments, then sameScript last. The function is one of the calling script's own file.
bool ReadLinkAction(lua_State* L, int first, bool& clear, ScriptCallback& action) {
	// At least one argument has to follow the function name, and this holds for "clear" too. On
	// false the callers change nothing.
	int n = ArgCount(L);
	if (n < first + 1 || !IsStringArg(L, first))
		return false;
	std::string funct = Text(L, first);
	clear = (funct == "clear");
	if (clear)
		return true;
	if (funct.empty())
		return false;

	LuaArgs args;
	// The last argument is the flag and not passed on. With first = 2 and five arguments, 3 and 4
	// become the function's arguments and 5 is sameScript.
	for (int i = first + 1; i <= n - 1; i++)
		args.push_back(Text(L, i));
	LuaScript* caller = LuaScript::GetLuaScriptState(L);
	if (!caller)
		return false;
	// Stays null unless the flag is set; then the action carries the guard of the calling script.
	std::shared_ptr<LuaScriptGuard> target;
	if (Flag(L, n))
		target = caller->GetGuard();
	action = MakeScriptAction(caller->GetFileName(), funct, args, target);
	return true;
}


// addActionOnSetPosition and addActionOnSetSize: (manager, window, action...) adds an
// action to the window's list, or clears the list for "clear".
int AddWindowAction(lua_State* L, void (GUIManager::*clearActions)(Window*), void (GUIManager::*addAction)(Window*, GUIAction)) {
	// Manager and window sit at fixed positions 1 and 2, because the action after them varies in
	// length.
	GUILock lock(L);
	GUIManager* manager = ManagerArg(L, 1);
	Window* wnd = GetWindow(L, 2);
	bool clear = false;
	ScriptCallback action;
	if (!manager || !wnd || !ReadLinkAction(L, 3, clear, action))
		return 0;
	// Both calls do nothing for a window the manager does not hold, so a script has to add the
	// window first. Clearing drops the window's whole list, including an action set by the
	// built-in layout.
	if (clear)
		(manager->*clearActions)(wnd);
	else
		(manager->*addAction)(wnd, action);
	return 0;
}

}

void GUIManager::LuaRegisterFunctions(lua_State* L) {
	for (size_t i = 0; i < sizeof(LINK_CONSTANTS) / sizeof(LINK_CONSTANTS[0]); i++) {
		lua_pushnumber(L, LINK_CONSTANTS[i].value);
		lua_setglobal(L, LINK_CONSTANTS[i].name);
	}
	// Each function becomes a global of this Lua state under its table name.
	for (size_t i = 0; i < sizeof(LINK_FUNCTIONS) / sizeof(LINK_FUNCTIONS[0]); i++)
		lua_register(L, LINK_FUNCTIONS[i].name, LINK_FUNCTIONS[i].func);
}

// Arguments are counted from the end, so extra leading ones are skipped: of three, the manager is
// the second and the window the third. The script gets no result, whether or not the window was
// added.
int GUIManager::LuaGUIAddWindow(lua_State* L) {
	GUILock lock(L);
	int n = ArgCount(L);
	GUIManager* manager = ManagerArg(L, n - 1);
	Window* wnd = GetWindow(L, n);
	if (manager && wnd)
		manager->AddWindow(wnd);
	return 0;
}

// The manager also deletes the window's links and its position and size actions, so link handles a
// script kept for them stop being valid.
int GUIManager::LuaGUIRemoveWindow(lua_State* L) {
	GUILock lock(L);
	int n = ArgCount(L);
	GUIManager* manager = ManagerArg(L, n - 1);
	Window* wnd = GetWindow(L, n);
	if (manager && wnd)
		manager->RemoveWindow(wnd);
	return 0;
}

int GUIManager::LuaGUIGetWindows(lua_State* L) {
	GUILock lock(L);
	GUIManager* manager = ManagerArg(L, ArgCount(L));
	std::vector<double> handles;
	if (manager) {
		// A copy of the set, so the loop does not depend on the manager's lock. Without a manager
		// the script still gets a table, an empty one.
		WindowsSet windows = manager->GetWindows();
		for (WindowsSet::iterator it = windows.begin(); it != windows.end(); it++)
			handles.push_back(WindowHandle(*it));
	}
	PushHandles(L, handles);
	return 1;
}

// Links of the managed windows and all position and size actions go too; the actions for the main
// window's resize stay.
int GUIManager::LuaGUIClearWindows(lua_State* L) {
	GUILock lock(L);
	GUIManager* manager = ManagerArg(L, ArgCount(L));
	if (manager)
		manager->ClearWindows();
	return 0;
}

int GUIManager::LuaGUIContainWindow(lua_State* L) {
	GUILock lock(L);
	int n = ArgCount(L);
	GUIManager* manager = ManagerArg(L, n - 1);
	Window* wnd = GetWindow(L, n);
	// The answer is a number, and in Lua 0 counts as true, so scripts have to compare it with 0 or
	// 1.
	lua_pushnumber(L, manager && wnd && manager->ContainWindow(wnd) ? 1 : 0);
	return 1;
}

// A pair that is already linked gets its existing link back instead of a second one. The windows
// need not be managed to be linked, but Propagate passes on changes of managed windows only.
int GUIManager::LuaGUIAddConnection(lua_State* L) {
	GUILock lock(L);
	int n = ArgCount(L);
	GUIManager* manager = ManagerArg(L, n - 2);
	Window* wnd1 = GetWindow(L, n - 1);
	Window* wnd2 = GetWindow(L, n);
	lua_pushnumber(L, manager && wnd1 && wnd2 ? ConnectionHandle(manager->AddConnection(wnd1, wnd2)) : 0.0);
	return 1;
}

// The manager deletes the link only if it lists it, so naming a different manager leaves the link
// alone.
int GUIManager::LuaGUIRemoveConnection(lua_State* L) {
	GUILock lock(L);
	int n = ArgCount(L);
	GUIManager* manager = ManagerArg(L, n - 1);
	GUIConnection* connection = ConnectionArg(L, n);
	if (manager && connection)
		manager->RemoveConnection(connection);
	return 0;
}

// Unlike LuaGUIRemoveWindow, this leaves the window managed and keeps its position and size
// actions.
int GUIManager::LuaGUIRemoveConnections(lua_State* L) {
	GUILock lock(L);
	int n = ArgCount(L);
	GUIManager* manager = ManagerArg(L, n - 1);
	Window* wnd = GetWindow(L, n);
	if (manager && wnd)
		manager->RemoveConnections(wnd);
	return 0;
}

int GUIManager::LuaGUIGetConnections(lua_State* L) {
	GUILock lock(L);
	int n = ArgCount(L);
	GUIManager* manager = ManagerArg(L, n - 1);
	Window* wnd = GetWindow(L, n);
	std::vector<double> handles;
	if (manager && wnd) {
		GUIConnectionsSet links = manager->GetConnections(wnd);
		for (GUIConnectionsSet::iterator it = links.begin(); it != links.end(); it++)
			handles.push_back(ConnectionHandle(*it));
	}
	PushHandles(L, handles);
	return 1;
}

int GUIManager::LuaGUIAddActionOnResizeMainWindow(lua_State* L) {
	GUILock lock(L);
	GUIManager* manager = ManagerArg(L, 1);
	bool clear = false;
	ScriptCallback action;
	if (!manager || !ReadLinkAction(L, 2, clear, action))
		return 0;
	// "clear" empties the whole list, including the action MakeGUI adds to fit the game window.
	if (clear)
		manager->ClearActionsOnResizeMainWindow();
	else
		manager->AddActionOnResizeMainWindow(action);
	return 0;
}

int GUIManager::LuaGUIAddActionOnSetPosition(lua_State* L) {
	return AddWindowAction(L, &GUIManager::ClearActionsOnSetPosition, &GUIManager::AddActionOnSetPosition);
}

int GUIManager::LuaGUIAddActionOnSetSize(lua_State* L) {
	return AddWindowAction(L, &GUIManager::ClearActionsOnSetSize, &GUIManager::AddActionOnSetSize);
}

int GUIManager::LuaGUIConnGetFirstWindow(lua_State* L) {
	GUILock lock(L);
	GUIConnection* connection = ConnectionArg(L, ArgCount(L));
	PushWindow(L, connection ? connection->GetFirstWindow() : NULL);
	return 1;
}

int GUIManager::LuaGUIConnGetSecondWindow(lua_State* L) {
	GUILock lock(L);
	GUIConnection* connection = ConnectionArg(L, ArgCount(L));
	PushWindow(L, connection ? connection->GetSecondWindow() : NULL);
	return 1;
}

int GUIManager::LuaGUIConnGetOtherWindow(lua_State* L) {
	GUILock lock(L);
	int n = ArgCount(L);
	GUIConnection* connection = ConnectionArg(L, n - 1);
	Window* wnd = GetWindow(L, n);
	// A window that is not an end of the link gives NULL, the same as a missing link.
	PushWindow(L, connection && wnd ? connection->GetOtherWindow(wnd) : NULL);
	return 1;
}

int GUIManager::LuaGUIConnContainWindow(lua_State* L) {
	GUILock lock(L);
	int n = ArgCount(L);
	GUIConnection* connection = ConnectionArg(L, n - 1);
	Window* wnd = GetWindow(L, n);
	lua_pushnumber(L, connection && wnd && connection->ContainWindow(wnd) ? 1 : 0);
	return 1;
}

// Takes link, window, trigger and reaction, and works one way: the other window reacts to this
// one. The opposite direction needs its own call, and repeating a trigger replaces its reaction.
int GUIManager::LuaGUIConnSetAction(lua_State* L) {
	GUILock lock(L);
	int n = ArgCount(L);
	GUIConnection* connection = ConnectionArg(L, n - 3);
	Window* wnd = GetWindow(L, n - 2);
	// Only a window of the link has reactions in it.
	if (connection && wnd && connection->ContainWindow(wnd))
		connection->SetAction(wnd, ActionArg(L, n - 1), ActionArg(L, n));
	return 0;
}
