#ifndef __GUIMANAGER_H_
#define __GUIMANAGER_H_

#include <functional>
#include <map>
#include <set>

#include <boost/function.hpp>

extern "C" {
#include <lua.h>
}

#include "core/const.h"
#include "core/signal.h"

class Keyboard;
class LuaScript;
class Window;

// Used as a trigger (what one window did) and as a reaction (what the other does).
enum GUI_ACTIONS {
	GUIACTION_NONE = 0,
	GUIACTION_MOVE_TOP = 1,
	GUIACTION_MOVE_BOTTOM = 2,
	GUIACTION_MOVE_LEFT = 3,
	GUIACTION_MOVE_RIGHT = 4,
	GUIACTION_RESIZE_TOP = 5,
	GUIACTION_RESIZE_BOTTOM = 6,
	GUIACTION_RESIZE_LEFT = 7,
	GUIACTION_RESIZE_RIGHT = 8,
	GUIACTION_MINIMIZE = 9,
};

typedef std::map<GUI_ACTIONS, GUI_ACTIONS> GUIActionsMap;
typedef std::map<Window*, GUIActionsMap> GUIWindowActionsMap;

// A link between two windows: per window, its triggers and the other window's reactions.
class GUIConnection {
private:
	Window* wnd1;
	Window* wnd2;
	GUIWindowActionsMap actions;

public:
	GUIConnection();
	GUIConnection(Window* wnd1, Window* wnd2);
	~GUIConnection();

	Window* GetFirstWindow();
	Window* GetSecondWindow();
	Window* GetOtherWindow(Window* wnd);
	bool ContainWindow(Window* wnd);

	void SetAction(Window* wnd, GUI_ACTIONS actionMain, GUI_ACTIONS actionOther);
	// A copy of the triggers of the window and the other window's reactions.
	GUIActionsMap GetActions(Window* wnd);
};

typedef std::set<Window*> WindowsSet;
typedef std::set<GUIConnection*> GUIConnectionsSet;
typedef std::map<Window*, GUIConnectionsSet> GUIConnectionsMap;
typedef std::map<Window*, Signal> GUISignals;
typedef boost::function<void()> GUIAction;

// The links between docked windows, their actions, and the GUI keys of the client.
class GUIManager {
private:
	WindowsSet windows;
	GUIConnectionsMap connectionsMap;
	Signal onResizeMainWindow;
	GUISignals onSetPosition;
	GUISignals onSetSize;
	LuaScript* guiMaker;
	LuaScript* guiKeyChecker;

	MUTEX lockGUIManager;

public:
	GUIManager();
	~GUIManager();

	GUIManager(const GUIManager&) = delete;
	GUIManager& operator=(const GUIManager&) = delete;

	void CleanUp();

	void AddWindow(Window* wnd);
	void RemoveWindow(Window* wnd);
	WindowsSet GetWindows();
	void ClearWindows();
	bool ContainWindow(Window* wnd);

	GUIConnection* AddConnection(Window* wnd1, Window* wnd2);
	void RemoveConnection(GUIConnection* connection);
	void RemoveConnections(Window* wnd);
	GUIConnectionsSet GetConnections(Window* wnd);

	void AddActionOnResizeMainWindow(GUIAction func);
	void AddActionOnSetPosition(Window* wnd, GUIAction func);
	void AddActionOnSetSize(Window* wnd, GUIAction func);
	bool ExecuteOnResizeMainWindow();
	bool ExecuteOnSetPosition(Window* wnd);
	bool ExecuteOnSetSize(Window* wnd);
	void ClearActionsOnResizeMainWindow();
	void ClearActionsOnSetPosition(Window* wnd);
	void ClearActionsOnSetSize(Window* wnd);

	void OnWindowChangePosition(Window* wnd, int dx, int dy, GUIConnection* excludeConnection);
	void OnWindowChangeSize(Window* wnd, int dx, int dy, bool negative, GUIConnection* excludeConnection);

	// ---- Default layout and GUI keys ----
	// The in-game layout: the "makegui" script, or the docked windows and their links.
	void MakeGUI();
	// A key that nothing else took: the "checkguikey" script, or the Ctrl shortcuts.
	static bool CheckGUIKey(Keyboard* keyboard);
	// ---- end of default layout and GUI keys ----

	// ---- The Lua functions of the links (guimanager_lua.cpp) ----
	static void LuaRegisterFunctions(lua_State* L);
	static int LuaGUIAddWindow(lua_State* L);
	static int LuaGUIRemoveWindow(lua_State* L);
	static int LuaGUIGetWindows(lua_State* L);
	static int LuaGUIClearWindows(lua_State* L);
	static int LuaGUIContainWindow(lua_State* L);
	static int LuaGUIAddConnection(lua_State* L);
	static int LuaGUIRemoveConnection(lua_State* L);
	static int LuaGUIRemoveConnections(lua_State* L);
	static int LuaGUIGetConnections(lua_State* L);
	static int LuaGUIAddActionOnResizeMainWindow(lua_State* L);
	static int LuaGUIAddActionOnSetPosition(lua_State* L);
	static int LuaGUIAddActionOnSetSize(lua_State* L);
	static int LuaGUIConnGetFirstWindow(lua_State* L);
	static int LuaGUIConnGetSecondWindow(lua_State* L);
	static int LuaGUIConnGetOtherWindow(lua_State* L);
	static int LuaGUIConnContainWindow(lua_State* L);
	static int LuaGUIConnSetAction(lua_State* L);
	// ---- end of the Lua functions of the links ----

private:
	// A cycle of links made by a script would bring a change back to where it began;
	// a change that is already travelling through a window stops there.
	std::set<Window*> propagating;

	void React(Window* other, GUI_ACTIONS reaction, int dx, int dy, GUIConnection* connection);
	// Passes a change of wnd to the windows linked to it: fires tells which of a link's
	// trigger and reaction pairs the change sets off.
	void Propagate(Window* wnd, int dx, int dy, GUIConnection* excludeConnection,
		const std::function<bool(GUI_ACTIONS trigger, GUI_ACTIONS reaction)>& fires);
};

#endif
