/*
 * Implements the functions that every script state gets: sleeping, running other scripts, named
 * locks, flags, typed cells and shared globals. Arguments are popped from the top of the Lua
 * stack, so the last one is read first; most functions first call lua_settop, which pads missing
 * arguments with nil and drops extra ones. The functions that wait give up the script's lock
 * meanwhile and retake it before they touch the state again. Cells reach a script as registered
 * numbers, and delete accepts only those that new registered as owned. Locks and globals are
 * shared between scripts, while flags belong to one script.
 */
#include "core/luascript.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "core/allocator.h"
#include "core/iniloader.h"
#include "core/logger.h"
#include "core/luascript_internal.h"
#include "core/tools.h"

using namespace luascript;

void LuaScript::RegisterFunctions(lua_State* L) {
	lua_register(L, "sleep", LuaScript::LuaSleep);
	lua_register(L, "run", LuaScript::LuaRun);
	lua_register(L, "lock", LuaScript::LuaLock);
	lua_register(L, "unlock", LuaScript::LuaUnlock);
	lua_register(L, "bitTest", LuaScript::LuaBitTest);
	lua_register(L, "setFlag", LuaScript::LuaSetFlag);
	lua_register(L, "clearFlag", LuaScript::LuaClearFlag);
	lua_register(L, "hasFlag", LuaScript::LuaHasFlag);
	lua_register(L, "new", LuaScript::LuaNew);
	lua_register(L, "delete", LuaScript::LuaDelete);
	lua_register(L, "setDynamic", LuaScript::LuaSetDynamic);
	lua_register(L, "getDynamic", LuaScript::LuaGetDynamic);
	lua_register(L, "setGlobal", LuaScript::LuaSetGlobal);
	lua_register(L, "getGlobal", LuaScript::LuaGetGlobal);

	// Loaded once into a local, so that the pointer tested is the one called.
	void (*modules)(lua_State*) = registerModules.load();
	if (modules)
		modules(L);
}

int LuaScript::LuaSleep(lua_State* L) {
	lua_settop(L, 1);
	int64_t ms = NumberToInteger(PopNumber(L));

	LuaScript* script = GetLuaScriptState(L);
	uint32_t depth = (script ? script->ReleaseScriptLock() : 0);
	// A restricted run sleeps no longer than its time, nor a run nested in one.
	int64_t end = NestedDeadline();
	// With 300 ms left, a sleep of 1000 becomes 300; once the end has passed it becomes 0 and the
	// loop is skipped.
	if (end != 0)
		ms = std::min(ms, std::max(end - SteadyNow(), (int64_t)0));
	while (ms > 0) {
		if (NestedStopAsked())
			break;
		// Sleeping in slices lets a request to stop be noticed within about 100 ms: 250 is slept
		// as 100, 100 and 50.
		int64_t slice = (ms < 100 ? ms : 100);
		std::this_thread::sleep_for(std::chrono::milliseconds(slice));
		ms -= slice;
	}
	if (script)
		script->RetakeScriptLock(depth);
	return 0;
}

int LuaScript::LuaRun(lua_State* L) {
	int count = lua_gettop(L);
	// The order is name, function, any number of arguments, threaded, local. With run("a", "f",
	// "x", false, true) the count is 5, which leaves one argument for the function.
	if (count < 4)
		return 0;

	bool local = (PopNumber(L) != 0.0);
	bool threaded = (PopNumber(L) != 0.0);
	// Each run nested on this thread holds a state of its own on the stack.
	if (!threaded && NestedRuns() >= maxNestedRuns) {
		Warn("LuaScript error: run refused: runs are nested " + std::to_string(maxNestedRuns) + " deep on this thread");
		return 0;
	}
	LuaArgs args(count - 4);
	// Filled from the back, because the last argument is on top of the stack.
	for (int i = count - 4; i > 0; i--)
		args[i - 1] = PopString(L);
	std::string function = PopString(L);
	std::string name = PopString(L);

	// Everything from the first ".lua" on is cut, so "a.lua" and "a" name the same script.
	size_t pos = name.find(".lua");
	if (pos != std::string::npos)
		name = name.substr(0, pos);
	// The same check as for a named script: nothing outside a scripts folder is run.
	if (name.empty() || name.find("..") != std::string::npos)
		return 0;
	std::string dataFolder = DataLocation();
	if (local && dataFolder.empty())
		return 0;

	// A restricted script starts only restricted scripts, bound to its own data folder.
	LuaScript* caller = GetLuaScriptState(L);
	// The caller's own folder replaces the current one, even for a run that is not local.
	if (caller && caller->IsRestricted())
		dataFolder = caller->GetDataFolder();
	bool restrict = (local || (caller && caller->IsRestricted()));
	RunScriptPath(GetFilePath(name, local), function, args, threaded, NULL, restrict ? &dataFolder : NULL);
	return 0;
}

int LuaScript::LuaLock(lua_State* L) {
	lua_settop(L, 1);
	std::string name = PopString(L);

	LuaScript* script = GetLuaScriptState(L);
	uint64_t self = CurrentThreadId();
	while (true) {
		{
			// Held only for the lookup: the holder needs the same mutex in LuaUnlock, so waiting
			// with it held would keep the name locked.
			LOCKCLASS lockClass(lockLuaData);
			LuaLocks::iterator it = locks.find(name);
			if (it == locks.end()) {
				locks[name] = std::make_pair(self, 1u);
				return 0;
			}
			// The owning thread may lock again; each further lock needs an unlock of its own.
			if (it->second.first == self) {
				it->second.second++;
				return 0;
			}
		}
		// A script asked to stop gives up waiting, so stopping it never hangs; so does one
		// whose time is up (the instruction hook then ends it).
		if (NestedStopAsked() || NestedAbortReason())
			return 0;

		uint32_t depth = (script ? script->ReleaseScriptLock() : 0);
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
		if (script)
			script->RetakeScriptLock(depth);
	}
}

int LuaScript::LuaUnlock(lua_State* L) {
	lua_settop(L, 1);
	std::string name = PopString(L);

	LOCKCLASS lockClass(lockLuaData);
	LuaLocks::iterator it = locks.find(name);
	if (it == locks.end() || it->second.first != CurrentThreadId())
		return 0;
	// A free lock has no entry, since LuaLock takes any name found in the map as held.
	if (--it->second.second == 0)
		locks.erase(it);
	return 0;
}

int LuaScript::LuaBitTest(lua_State* L) {
	lua_settop(L, 2);
	// The position wraps at 32: 33 tests bit 1, and -1 tests bit 31. For the value 5, bit 2 gives
	// 1 and bit 1 gives 0.
	uint32_t bit = (uint32_t)((uint64_t)NumberToInteger(PopNumber(L)) % 32);
	uint32_t value = (uint32_t)(uint64_t)NumberToInteger(PopNumber(L));
	lua_pushnumber(L, (value >> bit) & 1);
	return 1;
}

int LuaScript::LuaSetFlag(lua_State* L) {
	lua_settop(L, 1);
	uint32_t flag = (uint32_t)(uint64_t)NumberToInteger(PopNumber(L));
	LuaScript* script = GetLuaScriptState(L);
	if (script)
		script->SetFlag(flag);
	return 0;
}

int LuaScript::LuaClearFlag(lua_State* L) {
	lua_settop(L, 1);
	uint32_t flag = (uint32_t)(uint64_t)NumberToInteger(PopNumber(L));
	LuaScript* script = GetLuaScriptState(L);
	if (script)
		script->ClearFlag(flag);
	return 0;
}

int LuaScript::LuaHasFlag(lua_State* L) {
	lua_settop(L, 1);
	uint32_t flag = (uint32_t)(uint64_t)NumberToInteger(PopNumber(L));
	LuaScript* script = GetLuaScriptState(L);
	// A number, not a boolean: Lua treats 0 as true, so scripts must compare the result.
	lua_pushnumber(L, (script && script->HasFlag(flag) ? 1 : 0));
	return 1;
}

int LuaScript::LuaNew(lua_State* L) {
	lua_settop(L, 1);
	std::string type = PopString(L);

	// Number cells start at zero rather than with whatever the heap held.
	void* ptr = NULL;
	if (type == "float")
		ptr = new(M_PLACE) double(0.0);
	else if (type == "uint8")
		ptr = new(M_PLACE) uint8_t(0);
	else if (type == "uint16")
		ptr = new(M_PLACE) uint16_t(0);
	else if (type == "uint32" || type == "uint64")
		ptr = new(M_PLACE) uint32_t(0);
	else if (type == "string")
		ptr = new(M_PLACE) std::string;

	// An unknown type name yields nil instead of a Lua error.
	if (!ptr) {
		lua_pushnil(L);
		return 1;
	}

	// Registered as owned before the push: AddHandle keeps the first entry for an address and
	// kind, so an earlier entry without the mark would make delete refuse the cell.
	AddHandle(ptr, CellKind(type), true);
	PushPointer(L, TypePointer(type, ptr));
	return 1;
}

int LuaScript::LuaDelete(lua_State* L) {
	lua_settop(L, 1);
	if (!lua_istable(L, 1))
		return 0;

	std::string type;
	lua_pushstring(L, "type");
	// Raw access runs no metamethod of the script's table.
	lua_rawget(L, 1);
	type = PopString(L);
	double number = RawNumberField(L, 1, "ptr");
	lua_pop(L, 1);

	// Only cells made by new: a cell the program handed out is the program's own.
	void* ptr = TakeOwnedHandle(number, CellKind(type).c_str());
	if (!ptr)
		return 0;

	// The type is the one the cell was made with, because the kind had to match: a table whose
	// type was changed from "uint8" to "string" finds no entry above. The number is already
	// withdrawn here, so deleting the same cell twice stops there too.
	if (type == "float")
		delete_debug((double*)ptr, M_PLACE);
	else if (type == "uint8")
		delete_debug((uint8_t*)ptr, M_PLACE);
	else if (type == "uint16")
		delete_debug((uint16_t*)ptr, M_PLACE);
	else if (type == "uint32" || type == "uint64")
		delete_debug((uint32_t*)ptr, M_PLACE);
	else if (type == "string")
		delete_debug((std::string*)ptr, M_PLACE);
	return 0;
}

int LuaScript::LuaSetDynamic(lua_State* L) {
	lua_settop(L, 2);
	std::string value = PopString(L);
	TypePointer tp = PopPointer(L);
	tp.SetValue(value);
	return 0;
}

int LuaScript::LuaGetDynamic(lua_State* L) {
	int precision = 6;
	if (lua_gettop(L) > 1) {
		lua_settop(L, 2);
		// Clamped to 0 through 64: -3 becomes 0 and 100 becomes 64.
		int64_t value = NumberToInteger(PopNumber(L));
		// Beyond this a double has no more digits to show.
		precision = (int)(value < 0 ? 0 : (value > 64 ? 64 : value));
	}
	else
		lua_settop(L, 1);

	TypePointer tp = PopPointer(L);
	PushString(L, tp.GetValue(precision));
	return 1;
}

int LuaScript::LuaSetGlobal(lua_State* L) {
	lua_settop(L, 2);
	std::string value;
	// Tests the actual type, so the number 3.9 is truncated to 3, while the string "3.9" takes the
	// other branch.
	if (lua_type(L, 2) == LUA_TNUMBER) {
		value = value2str(NumberToInteger(lua_tonumber(L, 2)));
		lua_pop(L, 1);
	}
	else
		value = PopString(L);
	std::string key = PopString(L);
	SetGlobal(key, value);
	return 0;
}

int LuaScript::LuaGetGlobal(lua_State* L) {
	lua_settop(L, 1);
	std::string key = PopString(L);
	// Globals are kept as text, so a value set as a number comes back as a string.
	PushString(L, GetGlobal(key));
	return 1;
}
