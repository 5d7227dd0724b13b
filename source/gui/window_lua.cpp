/*
 * Turns the arguments of a script's call into C++ values, live GUI objects and callbacks, and
 * hands objects back as number handles. The readers answer an unsuitable argument with zero, NULL
 * or an empty string. Numbers pass through Number and LuaScript::NumberToInteger before they are
 * cut or clamped. GUILock takes the controller's lock before the window list's, and a script
 * action that runs counts itself per thread, which is what InScriptAction reports.
 */
#include "gui/window_lua.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "core/logger.h"
#include "game/game.h"
#include "gui/window.h"

namespace guilua {

const char* const WINDOW_KIND = "Window";
const char* const ELEMENT_KIND = "WindowElement";
const char* const TEMPLATE_KIND = "WindowTemplate";
const char* const FONT_KIND = "AD2D_Font";
const char* const MANAGER_KIND = "GUIManager";
const char* const CONNECTION_KIND = "GUIConnection";
const char* const HOTKEY_KIND = "HotKey";

namespace {

// The activation record of the running C function: another thread's run that entered
// the same state while this call waited sits above it and has a higher one.
int CallLevel(lua_State* L) {
	lua_Debug ar;
	// Level 0 is the function running now; -1 stands for no state or nothing running.
	if (!L || !lua_getstack(L, 0, &ar))
		return -1;
	return ar.i_ci;
}

// Script actions running on this thread, nested.
thread_local int actionDepth = 0;

// The destructor also runs when an action throws, so the count stays balanced for nested actions.
struct ActionScope {
	ActionScope() { actionDepth++; }
	~ActionScope() { actionDepth--; }
};

// Holds copies of the names and arguments, since it runs long after the call that bound it. The
// shared pointer keeps the guard alive as long as the callback, so a late call still has something
// to ask.
struct ScriptAction {
	std::string filename;
	std::string funct;
	LuaArgs args;
	std::shared_ptr<LuaScriptGuard> target;

	void operator()() const {
		ActionScope scope;
		// A target that has gone runs nothing: its functions went with it.
		if (target)
			target->Execute(funct, args);
		else
			LuaScript::RunScript(filename, funct, args, false, NULL);
	}
};

}

GUILock::GUILock(lua_State* L) {
	// The common case: nobody else holds the locks, or this thread does already.
	if (TryLock())
		return;

	// Read before the state lock is given up: afterwards another thread may already have put its
	// own call on top.
	int level = CallLevel(L);
	// The depth is how many holds this thread gave up; with 0 there is nothing to take back below.
	uint32_t depth = LuaScript::ReleaseStateLock(L);
	while (true) {
		Lock();
		if (depth == 0)
			return;
		// The GUI locks come first and the state lock second, the same order as a thread that
		// holds the GUI locks while it waits to run a script action.
		LuaScript::RetakeStateLock(L, depth);
		if (CallLevel(L) == level)
			return;
		// A run of another thread entered the state meanwhile and now waits above this
		// call; returning first would pull its stack from under it.
		LuaScript::ReleaseStateLock(L);
		// Both sides are given up before the pause, so that the other run can take the GUI locks
		// it may need and finish. The depth of the first release stays valid for the next round.
		Unlock();
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
}

GUILock::~GUILock() {
	Unlock();
}

// Takes both locks or neither: holding the first while the second is busy could block a thread
// that needs them in order.
bool GUILock::TryLock() {
	if (Game::lockGame.try_lock()) {
		if (Windows::lockWindows.try_lock())
			return true;
		Game::lockGame.unlock();
	}
	return false;
}

void GUILock::Lock() {
	Game::lockGame.lock();
	Windows::lockWindows.lock();
}

void GUILock::Unlock() {
	Windows::lockWindows.unlock();
	Game::lockGame.unlock();
}

int ArgCount(lua_State* L) {
	return lua_gettop(L);
}

// Accepts absolute positions only; 0, negative indices and Lua's pseudo-indices count as outside
// the call.
static bool InCall(lua_State* L, int index) {
	return index >= 1 && index <= lua_gettop(L);
}

// Asks for the type itself: the string "12" is no number here, although Number reads it as 12.
bool IsNumberArg(lua_State* L, int index) {
	return InCall(L, index) && lua_type(L, index) == LUA_TNUMBER;
}

bool IsStringArg(lua_State* L, int index) {
	return InCall(L, index) && lua_type(L, index) == LUA_TSTRING;
}

double Number(lua_State* L, int index) {
	if (!InCall(L, index))
		return 0.0;
	int type = lua_type(L, index);
	if (type != LUA_TNUMBER && type != LUA_TSTRING)
		return 0.0;
	double value = lua_tonumber(L, index);
	// NaN is the one value that differs from itself; it becomes 0 so that the integer conversions
	// never see it.
	return (value == value ? value : 0.0);
}

int32_t Int(lua_State* L, int index) {
	// The unsigned steps keep the low 32 bits, so 4294967295 arrives as -1.
	return (int32_t)(uint32_t)(uint64_t)LuaScript::NumberToInteger(Number(L, index));
}

uint8_t U8(lua_State* L, int index) {
	int64_t value = LuaScript::NumberToInteger(Number(L, index));
	// Outside the signed 16-bit range the result is 0, inside it the low byte: 300 gives 44, -1
	// gives 255, 40000 gives 0.
	if (value < -32768 || value > 32767)
		return 0;
	return (uint8_t)value;
}

uint16_t U16(lua_State* L, int index) {
	return (uint16_t)(uint64_t)LuaScript::NumberToInteger(Number(L, index));
}

uint32_t U32(lua_State* L, int index) {
	return (uint32_t)(uint64_t)LuaScript::NumberToInteger(Number(L, index));
}

uint64_t U64(lua_State* L, int index) {
	return (uint64_t)LuaScript::NumberToInteger(Number(L, index));
}

int32_t Pixels(lua_State* L, int index) {
	int64_t value = LuaScript::NumberToInteger(Number(L, index));
	// Clamped while still 64 bits wide, so 5000000000 becomes 65535 instead of wrapping to some
	// other place.
	return (int32_t)std::max<int64_t>(-65535, std::min<int64_t>(65535, value));
}

int32_t LineHeight(lua_State* L, int index) {
	int64_t value = LuaScript::NumberToInteger(Number(L, index));
	return (int32_t)std::max<int64_t>(0, std::min<int64_t>(4096, value));
}

bool Flag(lua_State* L, int index) {
	// Only numbers and numeric strings can be true; a Lua boolean reads as 0 through Number.
	return Number(L, index) != 0.0;
}

std::string Text(lua_State* L, int index) {
	if (!InCall(L, index))
		return std::string();
	int type = lua_type(L, index);
	if (type != LUA_TSTRING && type != LUA_TNUMBER)
		return std::string();
	// A copy, so that the argument itself stays a number for whoever reads it next.
	lua_pushvalue(L, index);
	// The length is taken along so that a string with zero bytes inside is copied whole.
	size_t length = 0;
	const char* text = lua_tolstring(L, -1, &length);
	std::string value(text ? text : "", text ? length : 0);
	lua_pop(L, 1);
	return value;
}

void* Handle(lua_State* L, int index, const char* kind) {
	if (!InCall(L, index))
		return NULL;
	double number = Number(L, index);
	if (number == 0.0)
		return NULL;
	return LuaScript::GetHandle(std::trunc(number), kind);
}

Window* GetWindow(lua_State* L, int index) {
	return (Window*)Handle(L, index, WINDOW_KIND);
}

WindowElement* GetElement(lua_State* L, int index) {
	return (WindowElement*)Handle(L, index, ELEMENT_KIND);
}

double WindowHandle(Window* wnd) {
	return wnd ? LuaScript::RegisterHandle(wnd, WINDOW_KIND) : 0.0;
}

double ElementHandle(WindowElement* element) {
	// The pointer is stored as a WindowElement, the very type GetElement casts back to;
	// GetElementOf can then test the dynamic kind.
	return element ? LuaScript::RegisterHandle(element, ELEMENT_KIND) : 0.0;
}

void PushWindow(lua_State* L, Window* wnd) {
	lua_pushnumber(L, WindowHandle(wnd));
}

void PushElement(lua_State* L, WindowElement* element) {
	lua_pushnumber(L, ElementHandle(element));
}

void PushXY(lua_State* L, double x, double y) {
	// The table stays on the stack as the result; while a value lies on top of it, it is at -2,
	// and lua_setfield pops the value.
	lua_createtable(L, 0, 2);
	lua_pushnumber(L, x);
	lua_setfield(L, -2, "x");
	lua_pushnumber(L, y);
	lua_setfield(L, -2, "y");
}

bool IsScriptName(const std::string& name) {
	if (name.empty() || name.find("..") != std::string::npos)
		return false;
	for (size_t i = 0; i < name.size(); i++) {
		// Unsigned, so that bytes above 127 pass the control character test, which also refuses a
		// zero byte.
		unsigned char ch = (unsigned char)name[i];
		if (ch == '/' || ch == '\\' || ch < 32)
			return false;
	}
	return true;
}

ScriptCallback MakeScriptAction(const std::string& filename, const std::string& funct, const LuaArgs& args,
	std::shared_ptr<LuaScriptGuard> target) {
	ScriptAction action;
	action.filename = filename;
	action.funct = funct;
	action.args = args;
	action.target = target;
	return ScriptCallback(action);
}

bool ReadScriptAction(lua_State* L, int first, ScriptCallback& action) {
	int count = ArgCount(L);
	if (count == first && IsStringArg(L, first) && Text(L, first) == "clear") {
		action = ScriptCallback();
		return true;
	}
	// scriptName, funct, localDir and sameScript at least.
	if (count < first + 3 || !IsStringArg(L, first) || !IsStringArg(L, first + 1))
		return false;

	std::string scriptName = Text(L, first);
	std::string funct = Text(L, first + 1);
	LuaArgs args;
	// With first 3 and 8 arguments, 3 and 4 are the names, 5 and 6 go into args, 7 is localDir and
	// 8 sameScript.
	for (int i = first + 2; i <= count - 2; i++)
		args.push_back(Text(L, i));
	bool localDir = Flag(L, count - 1);
	bool sameScript = Flag(L, count);
	if (funct.empty())
		return false;

	LuaScript* caller = LuaScript::GetLuaScriptState(L);
	std::shared_ptr<LuaScriptGuard> target;
	std::string filename;
	if (sameScript) {
		if (!caller)
			return false;
		target = caller->GetGuard();
	}
	else {
		if (!IsScriptName(scriptName)) {
			Logger::AddLog("Windows::LuaSetWindowParam()", "Script name \"" + scriptName + "\" refused: it leaves the scripts folder", LOG_WARNING);
			return false;
		}
		std::string dataLocation = (LuaScript::dataLocation ? LuaScript::dataLocation() : std::string());
		if (localDir && dataLocation.empty())
			return false;
		// A data-folder script may not have the client's own scripts, which run with
		// the full library, called on its behalf.
		if (caller && caller->IsRestricted() && !localDir)
			return false;
		filename = LuaScript::GetFilePath(scriptName, localDir);
	}
	// Written only on success: after a false result the caller's callback is still what it was.
	action = MakeScriptAction(filename, funct, args, target);
	return true;
}

bool InScriptAction() {
	return actionDepth > 0;
}

}
