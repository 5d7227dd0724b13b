#include "core/luascript.h"

#include <cstring>

#include "core/logger.h"
#include "core/paths.h"
#include "core/luascript_internal.h"

using namespace luascript;

// The registry keys under which a state keeps the abort switch and the run's deadline of
// its script object.
static char abortKey;
static char deadlineKey;

// Runs every few thousand instructions of every state (coroutines inherit it): a script
// that was aborted ends here even in a loop that calls nothing of the program.
extern "C" {
static void AbortHook(lua_State* L, lua_Debug*) {
	lua_pushlightuserdata(L, &abortKey);
	lua_rawget(L, LUA_REGISTRYINDEX);
	const std::atomic<bool>* aborting = (const std::atomic<bool>*)lua_touserdata(L, -1);
	lua_pop(L, 1);
	if (aborting && *aborting) {
		// From now on at every instruction: a script that catches the error with pcall
		// meets it again as soon as it is outside the call.
		lua_sethook(L, AbortHook, LUA_MASKCOUNT, 1);
		luaL_error(L, "script aborted: it did not answer the request to quit");
	}
	lua_pushlightuserdata(L, &deadlineKey);
	lua_rawget(L, LUA_REGISTRYINDEX);
	const std::atomic<int64_t>* deadline = (const std::atomic<int64_t>*)lua_touserdata(L, -1);
	lua_pop(L, 1);
	int64_t end = (deadline ? deadline->load() : 0);
	if (end != 0 && SteadyNow() >= end) {
		lua_sethook(L, AbortHook, LUA_MASKCOUNT, 1);
		luaL_error(L, "script aborted: it ran longer than a script of a data folder may");
	}
	// A run nested in another through run() ends with the run it is nested in.
	const char* why = LuaScript::NestedAbortReason();
	if (why) {
		lua_sethook(L, AbortHook, LUA_MASKCOUNT, 1);
		luaL_error(L, "%s", why);
	}
}
}

namespace luascript {

char mainStateKey;

}

// What a data-folder script may open: it writes only below its own data folder, so it
// cannot plant scripts or packs that the client runs with the full library, and it
// reads anywhere in the working tree except the settings files.
static bool RestrictedPathAllowed(const char* path, size_t length, const char* root, size_t rootLength, bool write) {
	if (!path)
		return false;
	try {
		std::string text(path, length);
		if (!Paths::IsRelative(text) || Paths::IsSettingsFile(text))
			return false;
		return !write || Paths::IsInside(text, std::string(root ? root : "", root ? rootLength : 0));
	}
	catch (...) {
		return false;
	}
}

// The restricted library of data-folder scripts.
extern "C" {

enum PathAccess {
	PATH_ACCESS_MODE,	// read or write as the mode argument says (io.open)
	PATH_ACCESS_READ,
	PATH_ACCESS_WRITE,
};

// A wrapper's refusal: nil and the reason, as the wrapped library functions fail.
static int Refuse(lua_State* L, const char* reason) {
	lua_pushnil(L);
	lua_pushstring(L, reason);
	return 2;
}

// A wrapper's call of the function it wraps (its first upvalue) with all its arguments,
// giving back all that function's results.
static int CallWrapped(lua_State* L) {
	lua_pushvalue(L, lua_upvalueindex(1));
	lua_insert(L, 1);
	lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
	return lua_gettop(L);
}

// Upvalues: the original function, the number of leading path arguments, whether they
// must be paths (io.input, io.output and io.lines also take file handles or nothing),
// the kind of access, and the data folder.
static int CheckedPathCall(lua_State* L) {
	int count = (int)lua_tointeger(L, lua_upvalueindex(2));
	int required = lua_toboolean(L, lua_upvalueindex(3));
	int access = (int)lua_tointeger(L, lua_upvalueindex(4));
	size_t rootLength = 0;
	const char* root = lua_tolstring(L, lua_upvalueindex(5), &rootLength);

	int write = (access == PATH_ACCESS_WRITE);
	if (access == PATH_ACCESS_MODE && lua_type(L, 2) == LUA_TSTRING)
		write = (strpbrk(lua_tostring(L, 2), "wa+") != NULL);

	for (int i = 1; i <= count; i++) {
		int type = lua_type(L, i);
		// Lua takes a number where a file name is expected.
		int isName = (type == LUA_TSTRING || type == LUA_TNUMBER);
		if (!required && !isName)
			continue;
		size_t length = 0;
		const char* path = (isName ? lua_tolstring(L, i, &length) : NULL);
		if (!RestrictedPathAllowed(path, length, root, rootLength, write != 0))
			return Refuse(L, "access outside the script's data folder refused");
	}
	return CallWrapped(L);
}

// Compiled chunks can break the virtual machine's memory safety: only source text is loaded.
static int CheckedLoadString(lua_State* L) {
	size_t len = 0;
	const char* text = lua_tolstring(L, 1, &len);
	if (text && len > 0 && text[0] == LUA_SIGNATURE[0])
		return Refuse(L, "compiled chunks refused");
	return CallWrapped(L);
}

// The data folder of a restricted state: on the stack at index 1 while the libraries open.
static void WrapPathFunction(lua_State* L, const char* name, int count, int required, int access) {
	lua_getfield(L, -1, name);
	if (!lua_isfunction(L, -1)) {
		lua_pop(L, 1);
		return;
	}
	lua_pushinteger(L, count);
	lua_pushboolean(L, required);
	lua_pushinteger(L, access);
	lua_pushvalue(L, 1);
	lua_pushcclosure(L, CheckedPathCall, 5);
	lua_setfield(L, -2, name);
}

static void RemoveField(lua_State* L, const char* name) {
	lua_pushnil(L);
	lua_setfield(L, -2, name);
}

// What a new state is opened with: the data folder when restricted, NULL otherwise.
struct LibraryOptions {
	const char* dataFolder;
	size_t dataFolderLength;
	// The script object's abort switch and the run's deadline, read by the instruction hook.
	void* abortSwitch;
	void* deadline;
};

static int OpenLibraries(lua_State* L) {
	const LibraryOptions* options = (const LibraryOptions*)lua_touserdata(L, 1);
	int restricted = (options->dataFolder != NULL);
	lua_settop(L, 0);
	if (restricted)
		lua_pushlstring(L, options->dataFolder, options->dataFolderLength);
	else
		lua_pushnil(L);
	luaL_openlibs(L);

	lua_pushlightuserdata(L, &mainStateKey);
	lua_pushlightuserdata(L, L);
	lua_rawset(L, LUA_REGISTRYINDEX);

	lua_pushlightuserdata(L, &abortKey);
	lua_pushlightuserdata(L, options->abortSwitch);
	lua_rawset(L, LUA_REGISTRYINDEX);
	lua_pushlightuserdata(L, &deadlineKey);
	lua_pushlightuserdata(L, options->deadline);
	lua_rawset(L, LUA_REGISTRYINDEX);
	lua_sethook(L, AbortHook, LUA_MASKCOUNT, 1000);

	lua_pushnumber(L, LUAFLAG_QUIT);
	lua_setglobal(L, "LUAFLAG_QUIT");
	LuaScript::RegisterFunctions(L);

	if (!restricted)
		return 0;

	lua_pushvalue(L, LUA_GLOBALSINDEX);
	RemoveField(L, "loadlib");
	RemoveField(L, "dofile");
	RemoveField(L, "loadfile");
	RemoveField(L, "load");
	// The debug library reaches the originals kept as upvalues of the wrappers.
	RemoveField(L, "debug");
	lua_getfield(L, -1, "loadstring");
	lua_pushcclosure(L, CheckedLoadString, 1);
	lua_setfield(L, -2, "loadstring");
	lua_pop(L, 1);

	lua_getglobal(L, "os");
	if (lua_istable(L, -1)) {
		RemoveField(L, "execute");
		RemoveField(L, "exit");
		RemoveField(L, "tmpname");
		// The locale is the whole process's: number parsing everywhere depends on it.
		RemoveField(L, "setlocale");
		WrapPathFunction(L, "remove", 1, 1, PATH_ACCESS_WRITE);
		WrapPathFunction(L, "rename", 2, 1, PATH_ACCESS_WRITE);
	}
	lua_pop(L, 1);

	lua_getglobal(L, "io");
	if (lua_istable(L, -1)) {
		RemoveField(L, "popen");
		WrapPathFunction(L, "open", 1, 1, PATH_ACCESS_MODE);
		WrapPathFunction(L, "lines", 1, 0, PATH_ACCESS_READ);
		WrapPathFunction(L, "input", 1, 0, PATH_ACCESS_READ);
		WrapPathFunction(L, "output", 1, 0, PATH_ACCESS_WRITE);
	}
	lua_pop(L, 1);

	lua_getglobal(L, "package");
	if (lua_istable(L, -1)) {
		RemoveField(L, "loadlib");
		lua_pushstring(L, "");
		lua_setfield(L, -2, "cpath");
		lua_pushstring(L, "");
		lua_setfield(L, -2, "path");
		// Only preloaded modules: the file loaders open any path and load native code.
		lua_getfield(L, -1, "loaders");
		lua_newtable(L);
		if (lua_istable(L, -2)) {
			lua_rawgeti(L, -2, 1);
			lua_rawseti(L, -2, 1);
		}
		lua_setfield(L, -3, "loaders");
		lua_pop(L, 1);

		lua_getfield(L, -1, "loaded");
		if (lua_istable(L, -1))
			RemoveField(L, "debug");
		lua_pop(L, 1);
	}
	lua_pop(L, 1);
	return 0;
}

}

bool LuaScript::CreateState() {
	lua_State* L = luaL_newstate();
	if (!L) {
		Warn("LuaScript error: not enough memory");
		return false;
	}

	LibraryOptions options;
	options.dataFolder = (restricted ? dataFolder.data() : NULL);
	options.dataFolderLength = dataFolder.size();
	options.abortSwitch = (void*)&aborting;
	options.deadline = (void*)&deadline;
	if (lua_cpcall(L, OpenLibraries, &options) != 0) {
		Warn(std::string("LuaScript error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "cannot open the libraries"));
		lua_close(L);
		return false;
	}

	// Entered before the chunk runs, so that its top-level code may use the core functions too.
	luaState = L;
	SetLuaScriptState(L, this);

	int status;
	if (restricted && data.size > 0 && data.GetData()[0] == LUA_SIGNATURE[0]) {
		lua_pushstring(L, "compiled chunks refused");
		status = LUA_ERRSYNTAX;
	}
	else {
		// "@" marks the name as a file's, so that Lua's messages give the path and line.
		std::string chunkName = "@" + fileName;
		status = luaL_loadbuffer(L, data.GetData(), (size_t)data.size, chunkName.c_str());
		if (status == 0)
			status = lua_pcall(L, 0, LUA_MULTRET, 0);
	}

	if (status != 0) {
		const char* message = lua_tostring(L, -1);
		Warn(std::string("LuaScript error: ") + (message ? message : "(error object is not a string)"));
		ClearLuaScriptState(L);
		luaState = NULL;
		lua_close(L);
		return false;
	}

	lua_settop(L, 0);
	LOCKCLASS lockClass(lockLuaFlags);
	flags.clear();
	return true;
}

bool LuaScript::IsPathAllowed(lua_State* L, std::string path, bool write) {
	LuaScript* script = GetLuaScriptState(L);
	if (!script || !script->IsRestricted())
		return true;
	std::string folder = script->GetDataFolder();
	return RestrictedPathAllowed(path.data(), path.size(), folder.data(), folder.size(), write);
}
