// The Lua functions of the window manager about templates, windows and the window
// list, and the registration of every window and element function.

#include <cstring>

#include "core/allocator.h"
#include "game/game.h"
#include "gui/window.h"
#include "gui/window_lua.h"

using namespace guilua;

namespace {

// One number offered to the scripts: the global name it gets and the value stored under it.
struct LuaConstant {
	const char* name;
	int value;
};

const LuaConstant WINDOW_CONSTANTS[] = {
	{ "WND_GAME", WND_GAME },
	{ "WND_CONSOLE", WND_CONSOLE },
	{ "WND_INVENTORY", WND_INVENTORY },
	{ "WND_CONTAINER", WND_CONTAINER },
	{ "WND_CHANNELSLIST", WND_CHANNELSLIST },
	{ "WND_MINIMAP", WND_MINIMAP },
	{ "WND_STATISTICS", WND_STATISTICS },
	{ "WND_BATTLE", WND_BATTLE },
	{ "WND_VIPLIST", WND_VIPLIST },
	{ "WND_ABOUT", WND_ABOUT },
	{ "WND_OPTGAME", WND_OPTGAME },
	{ "WND_OPTGRAPHIC", WND_OPTGRAPHIC },
	{ "WND_OPTTEXT", WND_OPTTEXT },
	{ "WND_OPTWINDOWS", WND_OPTWINDOWS },
	{ "WND_OPTTEMPLATES", WND_OPTTEMPLATES },
	{ "WND_OPTSOUND", WND_OPTSOUND },
	{ "WND_REPORTERROR", WND_REPORTERROR },
	{ "WND_STATUS", WND_STATUS },
	{ "WND_HOTKEYS", WND_HOTKEYS },
	{ "WND_OPTIONS", WND_OPTIONS },
	{ "WND_CUSTOM", WND_CUSTOM },
	{ "BUTTON_NONE", BUTTON_NONE },
	{ "BUTTON_NORMAL", BUTTON_NORMAL },
	{ "BUTTON_SWITCH", BUTTON_SWITCH },
	{ "BUTTON_CONTINUE", BUTTON_CONTINUE },
	{ "BUTTON_TAB", BUTTON_TAB },
	{ "BUTTON_TAB_SIDE", BUTTON_TAB_SIDE },
};

// Each row becomes a global Lua function in LuaRegisterFunctions. The loop there takes its end
// from the array's size, so a new function needs only a row here and no empty row closes the
// table.
const luaL_Reg WINDOW_FUNCTIONS[] = {
	{ "getWindowTemplate", Windows::LuaGetWindowTemplate },
	{ "getWindowTemplateFont", Windows::LuaGetWindowTemplateFont },
	{ "createWindow", Windows::LuaCreateWindow },
	{ "findWindow", Windows::LuaFindWindow },
	{ "openWindow", Windows::LuaOpenWindow },
	{ "getWindowByTitle", Windows::LuaGetWindowByTitle },
	{ "addWindow", Windows::LuaAddWindow },
	{ "killWindow", Windows::LuaKillWindow },
	{ "closeWindow", Windows::LuaCloseWindow },
	{ "moveWindowOnTop", Windows::LuaMoveWindowOnTop },
	{ "isWindowOnList", Windows::LuaIsWindowOnList },
	{ "setWindowParam", Windows::LuaSetWindowParam },
	{ "getWindowParam", Windows::LuaGetWindowParam },
	{ "createWindowElement", Windows::LuaCreateWindowElement },
	{ "getWindowElement", Windows::LuaGetWindowElement },
	{ "addWindowElement", Windows::LuaAddWindowElement },
	{ "removeWindowElement", Windows::LuaRemoveWindowElement },
	{ "deleteWindowElement", Windows::LuaDeleteWindowElement },
	{ "clearWindowElements", Windows::LuaClearWindowElements },
	{ "setWindowElementParam", Windows::LuaSetWindowElementParam },
	{ "getWindowElementParam", Windows::LuaGetWindowElementParam },
	{ "addMemoElement", Windows::LuaAddMemoElement },
	{ "addTableMemoRow", Windows::LuaAddTableMemoRow },
	{ "addTableMemoColumn", Windows::LuaAddTableMemoColumn },
	{ "addListElement", Windows::LuaAddListElement },
	{ "timerRun", Windows::LuaTimerRun },
	{ "timerStop", Windows::LuaTimerStop },
	{ "getGUIManager", Windows::LuaGetGUIManager },
};

// The name is looked up within the template group set in the game options, so the same name can
// give another template once that option changes. Without a window manager the answer is NULL.
WindowTemplate* FindTemplate(const std::string& name) {
	Windows* wnds = Windows::wnds;
	return (wnds ? wnds->GetWindowTemplate(Game::options.templatesGroup, name) : NULL);
}

// Templates reach Lua as a registered number that Handle turns back into a pointer when given the
// same kind. A missing template is pushed as 0, not as nil.
void PushTemplate(lua_State* L, WindowTemplate* wndTemplate) {
	lua_pushnumber(L, wndTemplate ? LuaScript::RegisterHandle(wndTemplate, TEMPLATE_KIND) : 0.0);
}

// ---- Window parameters ----

// The values follow the name and are counted from the end: n is the argument count.
typedef void (*WindowParamSetter)(lua_State* L, Window* wnd, int n);

// One name that setWindowParam accepts, with the function that reads its values from the Lua stack
// and applies them to the window.
struct WindowParam {
	const char* name;
	WindowParamSetter set;
};

// The flag that stands after the two values when the call has five arguments or more.
void SetWindowPosition(lua_State* L, Window* wnd, int n) {
	// With the window, the name, 10 and 20, n is 4 and the values are read at 3 and 4. A flag
	// after them makes n 5, last stays 4 and the flag is read at 5.
	bool optional = (n >= 5);
	int last = (optional ? n - 1 : n);
	wnd->SetPosition(Pixels(L, last - 1), Pixels(L, last), NULL, optional && Flag(L, n));
}

void SetWindowSize(lua_State* L, Window* wnd, int n) {
	bool optional = (n >= 5);
	int last = (optional ? n - 1 : n);
	wnd->SetSize(Pixels(L, last - 1), Pixels(L, last), NULL, optional && Flag(L, n));
}

// The flag is not handed to SetIntSize as the other size setters do with theirs: it asks for
// AdjustSize, which has to come after the new inner size is set.
void SetWindowIntSize(lua_State* L, Window* wnd, int n) {
	bool optional = (n >= 5);
	int last = (optional ? n - 1 : n);
	wnd->SetIntSize(U16(L, last - 1), U16(L, last));
	if (optional && Flag(L, n))
		wnd->AdjustSize();
}

// The method to call is a template argument, so each action name in the table gets a plain
// function of the setter type. The action is read at the fixed place 3, right after the name, and
// if it cannot be read the window is left as it was.
template<void (Window::*Add)(WindowCallback)>
void SetWindowAction(lua_State* L, Window* wnd, int) {
	ScriptCallback action;
	if (ReadScriptAction(L, 3, action))
		(wnd->*Add)(action);
}

// Serves the yes-or-no parameters in the same way, with the flag taken from the last argument.
template<void (Window::*Set)(bool)>
void SetWindowFlag(lua_State* L, Window* wnd, int n) {
	(wnd->*Set)(Flag(L, n));
}

// The names are matched exactly, case included, and the first match wins. The lambdas capture
// nothing, which is what lets them stand as plain function pointers beside the named setters.
const WindowParam WINDOW_PARAMS[] = {
	{ "title", [](lua_State* L, Window* wnd, int n) { wnd->SetTitle(Text(L, n)); } },
	{ "position", SetWindowPosition },
	{ "pos", SetWindowPosition },
	{ "size", SetWindowSize },
	{ "type", [](lua_State* L, Window* wnd, int n) { wnd->SetWindowType(U8(L, n)); } },
	{ "executeaction", SetWindowAction<&Window::AddExecuteFunction> },
	{ "activateaction", SetWindowAction<&Window::AddActivateFunction> },
	{ "closeaction", SetWindowAction<&Window::AddCloseFunction> },
	{ "minimizeaction", SetWindowAction<&Window::AddMinimizeFunction> },
	{ "intsize", SetWindowIntSize },
	{ "minsize", [](lua_State* L, Window* wnd, int n) { wnd->SetMinSize(Pixels(L, n - 1), Pixels(L, n)); } },
	{ "maxsize", [](lua_State* L, Window* wnd, int n) { wnd->SetMaxSize(Pixels(L, n - 1), Pixels(L, n)); } },
	{ "closeability", SetWindowFlag<&Window::SetCloseAbility> },
	{ "minimizeability", SetWindowFlag<&Window::SetMinimizeAbility> },
	{ "hideability", SetWindowFlag<&Window::SetHideAbility> },
	{ "alwaysactive", SetWindowFlag<&Window::SetAlwaysActive> },
	// A window is never left without a skin: only a live template is taken.
	{ "template", [](lua_State* L, Window* wnd, int n) {
		WindowTemplate* wndTemplate = (WindowTemplate*)Handle(L, n, TEMPLATE_KIND);
		if (wndTemplate)
			wnd->SetWindowTemplate(wndTemplate);
	} },
};

}

// Globals belong to one Lua state, so this has to run for each state whose scripts use windows,
// before those scripts look the names up.
void Windows::LuaRegisterFunctions(lua_State* L) {
	for (size_t i = 0; i < sizeof(WINDOW_CONSTANTS) / sizeof(WINDOW_CONSTANTS[0]); i++) {
		lua_pushnumber(L, WINDOW_CONSTANTS[i].value);
		lua_setglobal(L, WINDOW_CONSTANTS[i].name);
	}
	for (size_t i = 0; i < sizeof(WINDOW_FUNCTIONS) / sizeof(WINDOW_FUNCTIONS[0]); i++)
		lua_register(L, WINDOW_FUNCTIONS[i].name, WINDOW_FUNCTIONS[i].func);
}

// The two failures differ for a script: nil means there is no window manager, 0 means the manager
// has no template of that name.
int Windows::LuaGetWindowTemplate(lua_State* L) {
	GUILock lock(L);
	int n = ArgCount(L);
	if (!wnds) {
		lua_pushnil(L);
		return 1;
	}
	PushTemplate(L, FindTemplate(Text(L, n)));
	return 1;
}

// Unlike createWindow, this takes the template only as a handle, not by name. A handle that gives
// no template and a template without a font both return 0.
int Windows::LuaGetWindowTemplateFont(lua_State* L) {
	GUILock lock(L);
	WindowTemplate* wndTemplate = (WindowTemplate*)Handle(L, ArgCount(L), TEMPLATE_KIND);
	AD2D_Font* font = (wndTemplate ? wndTemplate->GetFont() : NULL);
	lua_pushnumber(L, font ? LuaScript::RegisterHandle(font, FONT_KIND) : 0.0);
	return 1;
}

// The arguments are counted from the end: with three of them the two sizes are at 1 and 2 and the
// template at 3. That last one may be a name, looked up in the current group, or a handle.
int Windows::LuaCreateWindow(lua_State* L) {
	GUILock lock(L);
	int n = ArgCount(L);
	WindowTemplate* wndTemplate = (IsStringArg(L, n) ? FindTemplate(Text(L, n)) : (WindowTemplate*)Handle(L, n, TEMPLATE_KIND));
	if (n < 1 || !wndTemplate) {
		lua_pushnil(L);
		return 1;
	}
	// The new window is only handed to the script here; putting it on the manager's list is a
	// separate step, done by LuaAddWindow.
	Window* wnd = new(M_PLACE) Window(WND_CUSTOM, Pixels(L, n - 2), Pixels(L, n - 1), wndTemplate);
	PushWindow(L, wnd);
	return 1;
}

// The kind is read as one byte, and the answer is nil when either the manager or the game is
// missing.
int Windows::LuaFindWindow(lua_State* L) {
	GUILock lock(L);
	if (!wnds || !Game::game) {
		lua_pushnil(L);
		return 1;
	}
	PushWindow(L, wnds->FindWindowA((WINDOW_TYPE)U8(L, ArgCount(L))));
	return 1;
}

int Windows::LuaOpenWindow(lua_State* L) {
	GUILock lock(L);
	if (!wnds || !Game::game) {
		lua_pushnil(L);
		return 1;
	}
	// The catalogue builds by number only the kinds that need nothing but the controller;
	// the others (a container, a message text) give no window here.
	PushWindow(L, wnds->OpenWindow((WINDOW_TYPE)U8(L, ArgCount(L)), Game::game));
	return 1;
}

// With one argument it is the title and windows of every kind match. With two, the title comes
// first and the kind last, so n = 2 reads the title at 1 and the kind at 2.
int Windows::LuaGetWindowByTitle(lua_State* L) {
	GUILock lock(L);
	int n = ArgCount(L);
	if (!wnds || !Game::game) {
		lua_pushnil(L);
		return 1;
	}
	uint8_t kind = (n >= 2 ? U8(L, n) : (uint8_t)WND_ALL);
	std::string title = Text(L, n >= 2 ? n - 1 : n);
	Window* found = NULL;
	WindowsList list = wnds->GetWindowsList();
	// The walk stops at the first match, so of several windows with the same title the one nearest
	// the front of the list is returned.
	for (WindowsList::iterator it = list.begin(); it != list.end() && !found; it++) {
		if (*it && (*it)->title == title && (kind == WND_ALL || (*it)->wndType == kind))
			found = *it;
	}
	PushWindow(L, found);
	return 1;
}

int Windows::LuaAddWindow(lua_State* L) {
	GUILock lock(L);
	Window* wnd = GetWindow(L, ArgCount(L));
	// Listed twice, a window would be destroyed twice.
	if (wnds && wnd && !wnds->IsOnList(wnd))
		wnds->AddWindow(wnd);
	return 0;
}

// A window that is not on the list is left untouched, so a script cannot use this to free one it
// created but never added.
int Windows::LuaKillWindow(lua_State* L) {
	GUILock lock(L);
	Window* wnd = GetWindow(L, ArgCount(L));
	if (!wnds || !wnd || !wnds->IsOnList(wnd))
		return 0;
	// An action of the window itself may be what runs this: the window goes once the
	// dispatch's pass is over, not under the action's feet.
	if (InScriptAction())
		wnd->SetAction(ACT_CLOSE);
	else
		wnds->KillWindow(wnd);
	return 0;
}

// Only marks the window for closing, whether it is listed or not; the destruction itself is left
// to whoever carries out ACT_CLOSE.
int Windows::LuaCloseWindow(lua_State* L) {
	GUILock lock(L);
	Window* wnd = GetWindow(L, ArgCount(L));
	if (wnd)
		wnd->SetAction(ACT_CLOSE);
	return 0;
}

int Windows::LuaMoveWindowOnTop(lua_State* L) {
	GUILock lock(L);
	Window* wnd = GetWindow(L, ArgCount(L));
	if (wnds && wnd && wnds->IsOnList(wnd))
		wnds->MoveOnTop(wnd, false);
	return 0;
}

// The answer is the number 1 or 0, not a boolean. Lua counts 0 as true, so a script has to compare
// it with 1.
int Windows::LuaIsWindowOnList(lua_State* L) {
	GUILock lock(L);
	Window* wnd = GetWindow(L, ArgCount(L));
	lua_pushnumber(L, wnds && wnd && wnds->IsOnList(wnd) ? 1 : 0);
	return 1;
}

// The window and the name have fixed places, 1 and 2, while the setters count their values back
// from n. An unknown name is ignored without an error, and nothing is returned to the script
// either way.
int Windows::LuaSetWindowParam(lua_State* L) {
	GUILock lock(L);
	int n = ArgCount(L);
	Window* wnd = GetWindow(L, 1);
	if (!wnd || !IsStringArg(L, 2))
		return 0;
	std::string param = Text(L, 2);
	for (size_t i = 0; i < sizeof(WINDOW_PARAMS) / sizeof(WINDOW_PARAMS[0]); i++) {
		if (param == WINDOW_PARAMS[i].name) {
			WINDOW_PARAMS[i].set(L, wnd, n);
			break;
		}
	}
	return 0;
}

// Here the window and the name are the last two arguments. The readable names are not the same set
// as the writable ones: "container" can only be read, while "type" or "minsize" can be set but
// give nil here.
int Windows::LuaGetWindowParam(lua_State* L) {
	GUILock lock(L);
	int n = ArgCount(L);
	Window* wnd = GetWindow(L, n - 1);
	std::string param = Text(L, n);
	if (!wnd || n < 2)
		lua_pushnil(L);
	else if (param == "title")
		lua_pushlstring(L, wnd->title.data(), wnd->title.size());
	else if (param == "position" || param == "pos")
		PushXY(L, wnd->posX, wnd->posY);
	else if (param == "size")
		PushXY(L, wnd->width, wnd->height);
	else if (param == "template")
		PushTemplate(L, wnd->wndTemplate);
	else if (param == "container")
		PushElement(L, &wnd->wndContainer);
	else
		lua_pushnil(L);
	return 1;
}

// The manager is pushed as a handle of its own kind, or as 0 when there is no window manager.
int Windows::LuaGetGUIManager(lua_State* L) {
	GUILock lock(L);
	lua_pushnumber(L, wnds ? LuaScript::RegisterHandle(wnds->GetGUIManager(), MANAGER_KIND) : 0.0);
	return 1;
}
