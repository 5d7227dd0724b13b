#ifndef __WINDOW_LUA_H_
#define __WINDOW_LUA_H_

// What the Lua functions of the window manager and of the link manager share: the
// kinds of their handles, the locks a call takes, the reading of arguments and the
// script actions they bind. Only the sources of those functions include it.

#include <cstdint>
#include <memory>
#include <string>

#include <boost/function.hpp>

extern "C" {
#include <lua.h>
}

#include "core/luascript.h"

class Window;
class WindowElement;

namespace guilua {

// The kinds under which the GUI's objects travel to scripts. Every element is
// registered as a WindowElement; a function that needs a particular element kind
// checks the object's dynamic kind.
extern const char* const WINDOW_KIND;
extern const char* const ELEMENT_KIND;
extern const char* const TEMPLATE_KIND;
extern const char* const FONT_KIND;
extern const char* const MANAGER_KIND;
extern const char* const CONNECTION_KIND;
// The controller hands its hot keys to scripts under this kind.
extern const char* const HOTKEY_KIND;

// Every GUI function a script calls holds the controller's lock and then the window
// list's, so that no script changes a window while the main thread draws it or
// dispatches input. While it waits, the thread gives up its hold of its script's lock
// (as sleep does): the thread holding the GUI locks may be waiting to run an action
// of that very script.
class GUILock {
public:
	explicit GUILock(lua_State* L);
	~GUILock();

private:
	bool TryLock();
	void Lock();
	void Unlock();
public:

	GUILock(const GUILock&) = delete;
	GUILock& operator=(const GUILock&) = delete;
};

// Arguments by their position, 1 being the first; a position outside the call reads
// as nil. Numbers are truncated towards zero and cut to their width.
int ArgCount(lua_State* L);
bool IsNumberArg(lua_State* L, int index);
bool IsStringArg(lua_State* L, int index);
double Number(lua_State* L, int index);
int32_t Int(lua_State* L, int index);
uint8_t U8(lua_State* L, int index);
uint16_t U16(lua_State* L, int index);
uint32_t U32(lua_State* L, int index);
uint64_t U64(lua_State* L, int index);
bool Flag(lua_State* L, int index);
// A place or an extent in pixels, kept within what a screen could show (±65535), so
// that sums of a script's positions and sizes never overflow.
int32_t Pixels(lua_State* L, int index);
// The height of a line or a row (0 to 4096): multiplied by a count of up to 65535
// lines, it still fits.
int32_t LineHeight(lua_State* L, int index);
// A string, or a number as Lua writes it; empty for anything else.
std::string Text(lua_State* L, int index);

// The live object of the kind that the number at the position names; NULL for 0, for
// a number that names nothing alive of that kind, and for anything but a number.
void* Handle(lua_State* L, int index, const char* kind);
Window* GetWindow(lua_State* L, int index);
WindowElement* GetElement(lua_State* L, int index);
template<class T>
T* GetElementOf(lua_State* L, int index) {
	return dynamic_cast<T*>(GetElement(L, index));
}

// The handle of an object, 0 for none.
double WindowHandle(Window* wnd);
double ElementHandle(WindowElement* element);
void PushWindow(lua_State* L, Window* wnd);
void PushElement(lua_State* L, WindowElement* element);
void PushXY(lua_State* L, double x, double y);

// A script name from a script becomes a path only inside a scripts folder.
bool IsScriptName(const std::string& name);

typedef boost::function<void()> ScriptCallback;

// A script action: the function funct of the script file filename, or, with a target,
// of the target script's own state (while that script lives), called with args.
ScriptCallback MakeScriptAction(const std::string& filename, const std::string& funct, const LuaArgs& args,
	std::shared_ptr<LuaScriptGuard> target);

// Reads the script action form from position first on: "clear" as the last argument
// gives an empty callback (which clears the list bound to); otherwise scriptName,
// funct, string arguments, localDir and sameScript. False when the form cannot be bound.
bool ReadScriptAction(lua_State* L, int first, ScriptCallback& action);

// Whether the calling thread is running a script action now: something it destroys
// may be what the action runs for, so destruction waits for the dispatch's pass.
bool InScriptAction();

}

#endif
