#include "core/luascript.h"

#include <algorithm>
#include <atomic>

#include <cmath>
#include <cstdio>
#include <cstring>

#include <chrono>
#include <thread>

#include <boost/bind/bind.hpp>

#include "core/allocator.h"
#include "core/filemanager.h"
#include "core/iniloader.h"
#include "core/logger.h"
#include "core/paths.h"
#include "core/realtime.h"
#include "core/text.h"
#include "core/tools.h"

LuaFiles LuaScript::files;
LuaScripts LuaScript::scripts;
LuaStates LuaScript::states;
LuaGlobals LuaScript::globals;
LuaLocks LuaScript::locks;
std::atomic<size_t> LuaScript::liveHandles{ 0 };

std::atomic<int> LuaScript::reapers(0);
std::atomic<int> LuaScript::restrictedRunTime(3000);
std::atomic<int> LuaScript::stopAnswerMs(2000);

// Set on the threads that run a script in the background.
static thread_local bool backgroundRun = false;

MUTEX LuaScript::lockLuaScripts;
MUTEX LuaScript::lockLuaStates;
MUTEX LuaScript::lockLuaData;

std::atomic<bool (*)(Game*)> LuaScript::gameRunning(NULL);
std::function<std::string()> LuaScript::dataLocation;
std::atomic<void (*)(lua_State*)> LuaScript::registerModules(NULL);

// The registry keys under which a state keeps the abort switch and the run's deadline of
// its script object.
static char abortKey;
static char deadlineKey;

static int64_t SteadyNow() {
	return (int64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
		std::chrono::steady_clock::now().time_since_epoch()).count();
}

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
}
}

// A small number per thread: owners of script locks are compared without a lock.
static uint64_t CurrentThreadId() {
	static std::atomic<uint64_t> nextId(1);
	thread_local uint64_t id = nextId++;
	return id;
}

// The registry key under which every state keeps its main state, so that a
// function called from a coroutine still finds its script.
static char mainStateKey;

// The handle registry lives on the heap and is never destroyed: objects with
// static storage (documents, for one) unregister in their destructors at exit.
namespace {

struct HandleEntry {
	void* ptr;
	std::string kind;
	// Made for a script (a cell of new, a document of newINILoader): only such objects may a script release.
	bool owned;
};

struct HandleRegistry {
	MUTEX lockHandles;
	std::map<uint64_t, HandleEntry> entries;
	std::map<std::pair<void*, std::string>, uint64_t> numbers;
	uint64_t nextNumber = 1;
};

HandleRegistry& Handles() {
	static HandleRegistry* registry = new HandleRegistry;
	return *registry;
}

// Numbers stay exact in a Lua number up to 2^53.
const uint64_t maxHandleNumber = 9007199254740992ull;

uint64_t HandleNumber(double number) {
	if (!(number >= 1.0) || number > (double)maxHandleNumber || std::floor(number) != number)
		return 0;
	return (uint64_t)number;
}

uint64_t AddHandle(void* ptr, const std::string& kind, bool owned) {
	if (!ptr)
		return 0;

	HandleRegistry& registry = Handles();
	LOCKCLASS lockClass(registry.lockHandles);
	std::pair<void*, std::string> key(ptr, kind);
	std::map<std::pair<void*, std::string>, uint64_t>::iterator it = registry.numbers.find(key);
	if (it != registry.numbers.end())
		return it->second;
	if (registry.nextNumber > maxHandleNumber)
		return 0;

	uint64_t number = registry.nextNumber++;
	HandleEntry entry;
	entry.ptr = ptr;
	entry.kind = kind;
	entry.owned = owned;
	registry.entries[number] = entry;
	registry.numbers[key] = number;
	LuaScript::liveHandles = registry.numbers.size();
	return number;
}

std::string CellKind(const std::string& type) {
	return "cell:" + type;
}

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
		if (!RestrictedPathAllowed(path, length, root, rootLength, write != 0)) {
			lua_pushnil(L);
			lua_pushstring(L, "access outside the script's data folder refused");
			return 2;
		}
	}

	lua_pushvalue(L, lua_upvalueindex(1));
	lua_insert(L, 1);
	lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
	return lua_gettop(L);
}

// Compiled chunks can break the virtual machine's memory safety: only source text is loaded.
static int CheckedLoadString(lua_State* L) {
	size_t len = 0;
	const char* text = lua_tolstring(L, 1, &len);
	if (text && len > 0 && text[0] == LUA_SIGNATURE[0]) {
		lua_pushnil(L);
		lua_pushstring(L, "compiled chunks refused");
		return 2;
	}

	lua_pushvalue(L, lua_upvalueindex(1));
	lua_insert(L, 1);
	lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
	return lua_gettop(L);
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

// One call of a script's function. Everything that touches the state happens inside
// a protected call, so that no Lua error, not even a lack of memory, unwinds a C++ frame.
struct FunctionCall {
	const char* func;
	size_t funcLength;
	const std::string* args;
	size_t count;
	double result;
};

extern "C" {

static int CallFunction(lua_State* L) {
	FunctionCall* call = (FunctionCall*)lua_touserdata(L, 1);
	lua_settop(L, 0);

	// Raw access: a metatable that a script put on its globals is not asked.
	lua_pushlstring(L, call->func, call->funcLength);
	lua_rawget(L, LUA_GLOBALSINDEX);
	lua_createtable(L, (int)(call->count < 0x7FFFFFFF ? call->count : 0), 0);
	for (size_t i = 0; i < call->count && i < 0x7FFFFFFF; i++) {
		lua_pushlstring(L, call->args[i].data(), call->args[i].size());
		lua_rawseti(L, -2, (int)i + 1);
	}
	lua_call(L, 1, 1);
	call->result = lua_tonumber(L, -1);
	return 0;
}

}

// Holds the script's lock for a run and counts the holds of the owning thread,
// so that sleep and lock can give all of them up while they wait.
class ScriptRunLock {
public:
	ScriptRunLock(MUTEX& mutex, std::atomic<uint64_t>& owner, uint32_t& depth) : mutex(mutex), owner(owner), depth(depth) {
		mutex.lock();
		owner = CurrentThreadId();
		depth++;
	}
	~ScriptRunLock() {
		if (--depth == 0)
			owner = 0;
		mutex.unlock();
	}

private:
	MUTEX& mutex;
	std::atomic<uint64_t>& owner;
	uint32_t& depth;
};


LuaScriptGuard::LuaScriptGuard(LuaScript* script) : script(script) { }

bool LuaScriptGuard::Execute(std::string func, LuaArgs args) {
	LuaScript* target;
	{
		// The run is counted before the guard lets go, so a release that begins now waits for it.
		LOCKCLASS lockClass(lockGuard);
		target = script;
		if (!target)
			return false;
		target->running++;
	}
	target->Execute(func, args, false);
	target->running--;
	return true;
}

bool LuaScriptGuard::IsAlive() {
	LOCKCLASS lockClass(lockGuard);
	return script != NULL;
}

LuaScript::LuaScript() : luaState(NULL), running(0), loaded(false), restricted(false), lockOwner(0), lockDepth(0), stopping(false),
	aborting(false), deadline(0), guard(std::make_shared<LuaScriptGuard>(this)) { }

LuaScript::~LuaScript() {
	Stop();
	{
		LOCKCLASS lockClass(guard->lockGuard);
		guard->script = NULL;
	}
	// An object that is released while still listed (one that its owner holds) is unlisted here.
	{
		LOCKCLASS lockClass(lockLuaScripts);
		scripts.erase(this);
	}

	boost::thread::id self = boost::this_thread::get_id();
	std::list<std::pair<boost::thread, std::shared_ptr<std::atomic<bool> > > > threads;
	{
		LOCKCLASS lockClass(lockLuaFlags);
		threads.swap(oldThreads);
		threads.push_back(std::make_pair(std::move(scriptThread), scriptThreadDone));
	}

	// A script that loops without calling back never sees the request to quit: after the
	// time to answer it, its run is aborted through the instruction hook, and only then joined.
	std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() +
		std::chrono::milliseconds(stopAnswerMs.load());
	for (;;) {
		bool pending = false;
		for (auto it = threads.begin(); it != threads.end(); ++it) {
			if (it->first.joinable() && it->first.get_id() != self && !(it->second && *it->second))
				pending = true;
		}
		if (!pending)
			break;
		if (std::chrono::steady_clock::now() >= deadline) {
			Abort();
			break;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	for (auto it = threads.begin(); it != threads.end(); ++it) {
		if (!it->first.joinable())
			continue;
		// A script that frees its own object cannot wait for itself: its thread is let go.
		// This is a guard only: the owners (the reaper, the bot, the windows) free an object
		// once its runs have ended, never from its own thread, which would still count its
		// run down on the object after the call returns. Every other thread is joined: one
		// that did not answer in time was aborted above, and the hook ends its run.
		if (it->first.get_id() == self)
			it->first.detach();
		else
			it->first.join();
	}

	// Runs of other threads (a GUI action in this state) see the stop in sleep and end, or
	// are aborted once the time to answer is up.
	while (running > 0 && lockOwner != CurrentThreadId()) {
		if (!aborting && std::chrono::steady_clock::now() >= deadline)
			Abort();
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}

	CleanUp();
}

std::shared_ptr<LuaScriptGuard> LuaScript::GetGuard() {
	return guard;
}

std::string LuaScript::GetFileName() {
	LOCKCLASS lockClass(lockLuaScript);
	return fileName;
}

bool LuaScript::IsExecuting() {
	return running > 0;
}

bool LuaScript::IsLoaded() {
	LOCKCLASS lockClass(lockLuaScript);
	return loaded;
}

bool LuaScript::IsRestricted() {
	return restricted;
}

std::string LuaScript::GetDataFolder() {
	LOCKCLASS lockClass(lockLuaScript);
	return dataFolder;
}

void LuaScript::Restrict(const std::string& folder) {
	LOCKCLASS lockClass(lockLuaScript);
	restricted = true;
	dataFolder = folder;
}

void LuaScript::SetFlag(uint32_t flag) {
	LOCKCLASS lockClass(lockLuaFlags);
	flags.insert(flag);
}

void LuaScript::ClearFlag(uint32_t flag) {
	LOCKCLASS lockClass(lockLuaFlags);
	flags.erase(flag);
}

bool LuaScript::HasFlag(uint32_t flag) {
	if (flag == LUAFLAG_QUIT && stopping)
		return true;
	LOCKCLASS lockClass(lockLuaFlags);
	return flags.find(flag) != flags.end();
}

void LuaScript::Stop() {
	stopping = true;
	SetFlag(LUAFLAG_QUIT);
}

void LuaScript::Abort() {
	SetFlag(LUAFLAG_QUIT);
	aborting = true;
}

bool LuaScript::ReadScriptFile(const std::string& path, LuaData& data) {
	FileManager* fileManager = FileManager::fileManager;
	if (!fileManager)
		return false;

	int32_t size = 0;
	unsigned char* bytes = fileManager->GetFileData(path, &size);
	if (!bytes)
		return false;

	data.data = std::shared_ptr<const char>((const char*)bytes, [](const char* ptr) { delete[] (const unsigned char*)ptr; });
	data.size = (size > 0 ? size : 0);
	return true;
}

// The data folder of a script below some "scripts" folder is the folder that holds it;
// a script elsewhere has its own folder. Empty (nowhere to write) for the working
// directory itself and for a path that is not plainly relative.
static std::string DataFolderOf(const std::string& path) {
	std::string normal = Paths::Normal(path);
	size_t scripts = normal.rfind("/scripts/");
	if (scripts != std::string::npos)
		return normal.substr(0, scripts);
	if (normal.compare(0, 8, "scripts/") == 0)
		return "";
	size_t slash = normal.rfind('/');
	return (slash == std::string::npos ? std::string() : normal.substr(0, slash));
}

bool LuaScript::OpenScript(std::string path) {
	LOCKCLASS lockClass(lockLuaScript);

	path = FileManager::FixFileName(path);
	LuaData text;
	{
		LOCKCLASS lockClassScripts(lockLuaScripts);
		LuaFiles::iterator it = files.find(path);
		if (it != files.end())
			text = it->second;
		else {
			if (!ReadScriptFile(path, text))
				return false;
			files[path] = text;
		}
	}

	data = text;
	fileName = path;
	loaded = true;
	// Only the client's own scripts in the working tree's "scripts" folder get the full library.
	restricted = !Paths::IsInside(path, "scripts");
	dataFolder = (restricted ? DataFolderOf(path) : std::string());
	return true;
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

bool LuaScript::Execute(std::string func, LuaArgs args, bool threaded) {
	if (threaded) {
		running++;
		AddLuaScript(this);
		try {
			std::shared_ptr<std::atomic<bool> > done = std::make_shared<std::atomic<bool> >(false);
			boost::thread thread(boost::bind(&LuaScript::ExecuteThread, this, func, args, done));
			LOCKCLASS lockClass(lockLuaFlags);
			// The earlier thread is not waited for here; the destructor joins it.
			if (scriptThread.joinable())
				oldThreads.push_back(std::make_pair(std::move(scriptThread), scriptThreadDone));
			for (std::list<std::pair<boost::thread, std::shared_ptr<std::atomic<bool> > > >::iterator it = oldThreads.begin(); it != oldThreads.end();) {
				if (it->second && *it->second) {
					it->first.join();
					it = oldThreads.erase(it);
				}
				else
					++it;
			}
			scriptThread = std::move(thread);
			scriptThreadDone = done;
		}
		catch (...) {
			running--;
			Warn("LuaScript error: cannot start a thread");
			return false;
		}
		return true;
	}

	running++;
	ScriptRunLock lockRun(lockLuaScript, lockOwner, lockDepth);

	if (!data.GetData()) {
		running--;
		return false;
	}

	// A restricted script's run is bounded in time, the first run of its chunk with it; a run
	// nested in another keeps the outer one's end. A run in the background holds no thread of
	// the program's and may go on: it ends when the scripts are stopped.
	bool timed = restricted && !backgroundRun && deadline.load() == 0;
	if (timed)
		deadline = SteadyNow() + std::max(restrictedRunTime.load(), 1);

	if (!luaState && !CreateState()) {
		if (timed)
			deadline = 0;
		running--;
		return false;
	}

	lua_State* L = luaState;
	SetLuaScriptState(L, this);

	// A run may be nested in a Lua function of this very state: its stack is left as it was found.
	int top = lua_gettop(L);
	bool result = false;
	FunctionCall call;
	call.func = func.data();
	call.funcLength = func.size();
	call.args = args.data();
	call.count = args.size();
	call.result = 0.0;
	int status = (lua_checkstack(L, 2) ? lua_cpcall(L, CallFunction, &call) : -1);
	if (timed)
		deadline = 0;
	if (status != 0) {
		const char* message = (lua_gettop(L) > top ? lua_tostring(L, -1) : "stack overflow");
		Warn("LuaScript file: " + fileName + "\nLuaScript error: " + (message ? message : "(error object is not a string)"));
	}
	else
		result = (call.result != 0.0);
	lua_settop(L, top);

	running--;
	return result;
}

void LuaScript::ExecuteThread(std::string func, LuaArgs args, std::shared_ptr<std::atomic<bool> > done) {
	backgroundRun = true;
	Execute(func, args, false);
	running--;
	*done = true;
}

bool LuaScript::CleanUp() {
	LOCKCLASS lockClass(lockLuaScript);
	if (!luaState)
		return false;

	{
		LOCKCLASS lockClassFlags(lockLuaFlags);
		flags.clear();
	}
	ClearLuaScriptState(luaState);
	lua_close(luaState);
	luaState = NULL;
	return true;
}

uint32_t LuaScript::ReleaseScriptLock() {
	// Only the thread that runs the script holds its lock; any other caller has nothing to give up.
	if (lockOwner != CurrentThreadId())
		return 0;

	uint32_t depth = lockDepth;
	lockDepth = 0;
	lockOwner = 0;
	for (uint32_t i = 0; i < depth; i++)
		lockLuaScript.unlock();
	return depth;
}

void LuaScript::RetakeScriptLock(uint32_t depth) {
	if (depth == 0)
		return;

	for (uint32_t i = 0; i < depth; i++)
		lockLuaScript.lock();
	lockOwner = CurrentThreadId();
	lockDepth = depth;
}

uint32_t LuaScript::ReleaseStateLock(lua_State* L) {
	LuaScript* script = GetLuaScriptState(L);
	return (script ? script->ReleaseScriptLock() : 0);
}

void LuaScript::RetakeStateLock(lua_State* L, uint32_t depth) {
	LuaScript* script = GetLuaScriptState(L);
	if (script)
		script->RetakeScriptLock(depth);
}

LuaArgs LuaScript::ConvertArgs(std::string args) {
	LuaArgs ret;
	std::string piece;
	bool quoted = false;
	for (size_t i = 0; i < args.length(); i++) {
		char ch = args[i];
		if (ch == '"' && (i == 0 || args[i - 1] != '\\'))
			quoted = !quoted;
		else if (ch == ';' && !quoted) {
			ret.push_back(piece);
			piece.clear();
		}
		else
			piece += ch;
	}
	if (!piece.empty())
		ret.push_back(piece);
	return ret;
}

static std::string DataLocation() {
	return LuaScript::dataLocation ? LuaScript::dataLocation() : std::string();
}

std::string LuaScript::GetFilePath(std::string scriptName, bool localDir) {
	size_t pos = scriptName.find(".lua");
	if (pos != std::string::npos)
		scriptName = scriptName.substr(0, pos);
	return (localDir ? DataLocation() : std::string(".")) + "/scripts/" + scriptName + ".lua";
}

bool LuaScript::RunScript(std::string execution, bool threaded, bool local, LuaScript* script, const std::string* restrictTo) {
	std::string name = execution;
	std::string argText;
	size_t pos = execution.find(';');
	if (pos != std::string::npos) {
		name = execution.substr(0, pos);
		argText = execution.substr(pos + 1);
	}
	pos = name.find(".lua");
	if (pos != std::string::npos)
		name = name.substr(0, pos);

	if (name.empty() || name.find("..") != std::string::npos)
		return false;
	// Before a server gave a data folder, a local name would land in the client's own folder.
	std::string dataFolder = DataLocation();
	if (local && dataFolder.empty())
		return false;

	if (restrictTo)
		dataFolder = *restrictTo;
	bool ret = RunScriptPath(GetFilePath(name, local), "main", ConvertArgs(argText), threaded, script,
		(local || restrictTo) ? &dataFolder : NULL);
	return (script && !threaded ? false : ret);
}

bool LuaScript::RunScript(std::string scriptname, std::string function, LuaArgs args, bool threaded, LuaScript* script) {
	return RunScriptPath(scriptname, function, args, threaded, script, NULL);
}

bool LuaScript::RunScriptPath(std::string path, std::string function, LuaArgs args, bool threaded, LuaScript* script,
	const std::string* restrictTo) {
	if ((threaded || !script) && !Paths::IsRelative(FileManager::FixFileName(path)))
		return false;

	if (threaded) {
		LuaScript* lua = new(M_PLACE) LuaScript;
		if (!lua->OpenScript(path)) {
			delete_debug(lua, M_PLACE);
			return false;
		}
		if (restrictTo)
			lua->Restrict(*restrictTo);
		return lua->Execute(function, args, true);
	}
	else if (script) {
		script->Execute(function, args, false);
		return false;
	}

	LuaScript lua;
	if (!lua.OpenScript(path))
		return false;
	if (restrictTo)
		lua.Restrict(*restrictTo);
	lua.Execute(function, args, false);
	return true;
}

void LuaScript::SetGlobal(std::string key, std::string value) {
	LOCKCLASS lockClass(lockLuaData);
	globals[key] = value;
}

std::string LuaScript::GetGlobal(std::string key) {
	LOCKCLASS lockClass(lockLuaData);
	LuaGlobals::iterator it = globals.find(key);
	return (it != globals.end() ? it->second : std::string());
}

void LuaScript::AddFile(std::string path, char* buffer, int32_t size) {
	LuaData text;
	text.data = std::shared_ptr<const char>(buffer, std::default_delete<const char[]>());
	text.size = (buffer && size > 0 ? size : 0);

	LOCKCLASS lockClass(lockLuaScripts);
	files[FileManager::FixFileName(path)] = text;
}

LuaData LuaScript::GetFile(std::string path) {
	LOCKCLASS lockClass(lockLuaScripts);
	LuaFiles::iterator it = files.find(FileManager::FixFileName(path));
	return (it != files.end() ? it->second : LuaData());
}

bool LuaScript::RemoveFile(std::string path) {
	LOCKCLASS lockClass(lockLuaScripts);
	return files.erase(FileManager::FixFileName(path)) > 0;
}

void LuaScript::ClearFiles() {
	LOCKCLASS lockClass(lockLuaScripts);
	files.clear();
}

void LuaScript::AddLuaScript(LuaScript* script) {
	LOCKCLASS lockClass(lockLuaScripts);
	scripts.insert(script);
}

void LuaScript::RemoveLuaScript(LuaScript* script) {
	{
		LOCKCLASS lockClass(lockLuaScripts);
		if (scripts.erase(script) == 0)
			return;
	}
	// Released outside lockLuaScripts: the destructor takes the script's lock, which comes first.
	// Scripts that another object owns (the bot's) are only unlisted.
	if (Allocator::IsRegistered(script))
		delete_debug(script, M_PLACE);
}

void LuaScript::StopAll(const std::vector<LuaScript*>& list) {
	for (size_t i = 0; i < list.size(); i++)
		list[i]->Stop();

	// One time to answer for all of them, so that a stop of many scripts takes no longer
	// than that of one.
	std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() +
		std::chrono::milliseconds(stopAnswerMs.load());
	for (size_t i = 0; i < list.size(); i++) {
		while (list[i]->IsExecuting() && std::chrono::steady_clock::now() < deadline)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	for (size_t i = 0; i < list.size(); i++) {
		if (list[i]->IsExecuting())
			list[i]->Abort();
	}
}

void LuaScript::ClearLuaScripts() {
	std::vector<LuaScript*> list;
	{
		// Stopped under the lock: an owner (the bot) may release its objects at any time,
		// and a destructor unlists its object under this lock before it goes on. Only the
		// objects released here are waited for and aborted after it; the owners of the
		// others do that for theirs.
		LOCKCLASS lockClass(lockLuaScripts);
		for (LuaScripts::iterator it = scripts.begin(); it != scripts.end(); ++it) {
			(*it)->Stop();
			if (Allocator::IsRegistered(*it))
				list.push_back(*it);
		}
		scripts.clear();
	}
	StopAll(list);
	for (size_t i = 0; i < list.size(); i++)
		delete_debug(list[i], M_PLACE);
}

static bool InGame(Game* game) {
	bool (*running)(Game*) = LuaScript::gameRunning.load();
	return game && running && running(game);
}

void LuaScript::CheckLuaScripts(Game* game, const std::atomic<bool>* stop) {
	// One reaper at a time: a second start ends at once.
	int none = 0;
	if (!reapers.compare_exchange_strong(none, 1))
		return;

	while ((!stop || !stop->load()) && InGame(game)) {
		std::vector<LuaScript*> finished;
		{
			LOCKCLASS lockClass(lockLuaScripts);
			for (LuaScripts::iterator it = scripts.begin(); it != scripts.end(); ++it) {
				if (!(*it)->IsExecuting())
					finished.push_back(*it);
			}
		}
		for (size_t i = 0; i < finished.size(); i++)
			RemoveLuaScript(finished[i]);
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	ClearLuaScripts();
	reapers--;
}

void LuaScript::SetLuaScriptState(lua_State* L, LuaScript* script) {
	LOCKCLASS lockClass(lockLuaStates);
	states[L] = script;
}

void LuaScript::ClearLuaScriptState(lua_State* L) {
	LOCKCLASS lockClass(lockLuaStates);
	states.erase(L);
}

LuaScript* LuaScript::GetLuaScriptState(lua_State* L) {
	if (!L)
		return NULL;

	{
		LOCKCLASS lockClass(lockLuaStates);
		LuaStates::iterator it = states.find(L);
		if (it != states.end())
			return it->second;
	}

	// A coroutine: its script is that of the main state.
	lua_pushlightuserdata(L, &mainStateKey);
	lua_rawget(L, LUA_REGISTRYINDEX);
	lua_State* main = (lua_State*)lua_touserdata(L, -1);
	lua_pop(L, 1);
	if (!main || main == L)
		return NULL;

	LOCKCLASS lockClass(lockLuaStates);
	LuaStates::iterator it = states.find(main);
	return (it != states.end() ? it->second : NULL);
}

void LuaScript::ClearLuaScriptStates() {
	// The background scripts first, so that no object is met twice.
	ClearLuaScripts();

	LuaStates copy;
	{
		LOCKCLASS lockClass(lockLuaStates);
		copy = states;
	}
	std::set<LuaScript*> owners;
	std::vector<LuaScript*> released;
	for (LuaStates::iterator it = copy.begin(); it != copy.end(); ++it) {
		if (!owners.insert(it->second).second)
			continue;
		// Objects the program did not make through the debug allocator belong to their owners.
		if (Allocator::IsRegistered(it->second))
			released.push_back(it->second);
		else
			it->second->Stop();
	}
	StopAll(released);
	for (size_t i = 0; i < released.size(); i++)
		delete_debug(released[i], M_PLACE);
}

void LuaScript::CheckLocks() {
	LOCKCLASS lockClass(lockLuaData);
	for (LuaLocks::iterator it = locks.begin(); it != locks.end(); ++it)
		printf("(LOCK) %s -> %llu(%u)\n", it->first.c_str(), (unsigned long long)it->second.first, it->second.second);
}

void LuaScript::CheckGlobals() {
	LOCKCLASS lockClass(lockLuaData);
	for (LuaGlobals::iterator it = globals.begin(); it != globals.end(); ++it)
		printf("(GLOBAL) %s -> %s\n", it->first.c_str(), it->second.c_str());
}

void LuaScript::Warn(std::string comment) {
	Logger::AddLog("LuaScript::Execute()", comment, LOG_WARNING);
}


double LuaScript::RegisterHandle(void* ptr, const char* kind, bool owned) {
	return (double)AddHandle(ptr, kind ? kind : "", owned);
}

void* LuaScript::TakeOwnedHandle(double number, const char* kind) {
	HandleRegistry& registry = Handles();
	LOCKCLASS lockClass(registry.lockHandles);
	std::map<uint64_t, HandleEntry>::iterator it = registry.entries.find(HandleNumber(number));
	if (it == registry.entries.end() || it->second.kind != (kind ? kind : "") || !it->second.owned)
		return NULL;

	void* ptr = it->second.ptr;
	registry.numbers.erase(std::make_pair(ptr, it->second.kind));
	LuaScript::liveHandles = registry.numbers.size();
	registry.entries.erase(it);
	return ptr;
}

void LuaScript::UnregisterHandle(void* ptr, const char* kind) {
	HandleRegistry& registry = Handles();
	LOCKCLASS lockClass(registry.lockHandles);
	std::map<std::pair<void*, std::string>, uint64_t>::iterator it = registry.numbers.find(std::make_pair(ptr, std::string(kind ? kind : "")));
	if (it == registry.numbers.end())
		return;
	registry.entries.erase(it->second);
	registry.numbers.erase(it);
	LuaScript::liveHandles = registry.numbers.size();
}

void LuaScript::UnregisterHandle(void* ptr) {
	UnregisterHandles(ptr, 1);
}

void LuaScript::UnregisterHandles(void* begin, size_t size) {
	if (!begin || size == 0)
		return;

	HandleRegistry& registry = Handles();
	if (LuaScript::liveHandles == 0)
		return;
	LOCKCLASS lockClass(registry.lockHandles);
	char* end = (char*)begin + size;
	std::map<std::pair<void*, std::string>, uint64_t>::iterator it = registry.numbers.lower_bound(std::make_pair(begin, std::string()));
	while (it != registry.numbers.end() && (char*)it->first.first < end) {
		registry.entries.erase(it->second);
		it = registry.numbers.erase(it);
	}
	LuaScript::liveHandles = registry.numbers.size();
}

void* LuaScript::GetHandle(double number, const char* kind) {
	HandleRegistry& registry = Handles();
	LOCKCLASS lockClass(registry.lockHandles);
	std::map<uint64_t, HandleEntry>::iterator it = registry.entries.find(HandleNumber(number));
	if (it == registry.entries.end() || it->second.kind != (kind ? kind : ""))
		return NULL;
	return it->second.ptr;
}

bool LuaScript::UseHandle(double number, const char* kind, const std::function<void(void*)>& use) {
	HandleRegistry& registry = Handles();
	LOCKCLASS lockClass(registry.lockHandles);
	std::map<uint64_t, HandleEntry>::iterator it = registry.entries.find(HandleNumber(number));
	if (it == registry.entries.end() || it->second.kind != (kind ? kind : ""))
		return false;
	use(it->second.ptr);
	return true;
}

bool LuaScript::IsOwnedHandle(void* ptr, const char* kind) {
	HandleRegistry& registry = Handles();
	LOCKCLASS lockClass(registry.lockHandles);
	std::map<std::pair<void*, std::string>, uint64_t>::iterator it = registry.numbers.find(std::make_pair(ptr, std::string(kind ? kind : "")));
	if (it == registry.numbers.end())
		return false;
	std::map<uint64_t, HandleEntry>::iterator entry = registry.entries.find(it->second);
	return entry != registry.entries.end() && entry->second.owned;
}

size_t LuaScript::GetHandlesCount() {
	HandleRegistry& registry = Handles();
	LOCKCLASS lockClass(registry.lockHandles);
	return registry.entries.size();
}


bool LuaScript::IsPathAllowed(lua_State* L, std::string path, bool write) {
	LuaScript* script = GetLuaScriptState(L);
	if (!script || !script->IsRestricted())
		return true;
	std::string folder = script->GetDataFolder();
	return RestrictedPathAllowed(path.data(), path.size(), folder.data(), folder.size(), write);
}

int64_t LuaScript::NumberToInteger(double value) {
	if (value != value)
		return 0;
	if (value >= 9223372036854775807.0)
		return INT64_MAX;
	if (value <= -9223372036854775808.0)
		return INT64_MIN;
	return (int64_t)value;
}

double LuaScript::PopNumber(lua_State* L) {
	if (lua_gettop(L) <= 0)
		return 0.0;
	double value = (lua_type(L, -1) == LUA_TNUMBER || lua_type(L, -1) == LUA_TSTRING ? lua_tonumber(L, -1) : 0.0);
	lua_pop(L, 1);
	return value;
}

std::string LuaScript::PopString(lua_State* L) {
	if (lua_gettop(L) <= 0)
		return std::string();
	std::string value;
	int type = lua_type(L, -1);
	if (type == LUA_TSTRING || type == LUA_TNUMBER) {
		size_t len = 0;
		const char* text = lua_tolstring(L, -1, &len);
		if (text)
			value.assign(text, len);
	}
	lua_pop(L, 1);
	return value;
}

// A field of the table at index, without metamethods (which could raise an error).
static double RawNumberField(lua_State* L, int index, const char* name) {
	lua_pushstring(L, name);
	lua_rawget(L, index < 0 ? index - 1 : index);
	double value = (lua_type(L, -1) == LUA_TNUMBER || lua_type(L, -1) == LUA_TSTRING ? lua_tonumber(L, -1) : 0.0);
	lua_pop(L, 1);
	return value;
}

Position LuaScript::PopPosition(lua_State* L) {
	Position pos(0, 0, 0);
	if (lua_gettop(L) <= 0)
		return pos;
	if (lua_istable(L, -1)) {
		pos.x = (int32_t)NumberToInteger(RawNumberField(L, -1, "x"));
		pos.y = (int32_t)NumberToInteger(RawNumberField(L, -1, "y"));
		pos.z = (uint8_t)NumberToInteger(RawNumberField(L, -1, "z"));
	}
	lua_pop(L, 1);
	return pos;
}

TypePointer LuaScript::ReadPointer(lua_State* L, int p) {
	TypePointer tp;
	if (p >= 0 || -p > lua_gettop(L) || !lua_istable(L, p))
		return tp;

	lua_pushstring(L, "type");
	lua_rawget(L, p - 1);
	if (lua_type(L, -1) == LUA_TSTRING) {
		size_t len = 0;
		const char* text = lua_tolstring(L, -1, &len);
		tp.type.assign(text, len);
	}
	lua_pop(L, 1);

	// Only a cell that a script made with new, or that the program handed out, is reached.
	double number = RawNumberField(L, p, "ptr");
	tp.ptr = GetHandle(number, CellKind(tp.type).c_str());
	return tp;
}

TypePointer LuaScript::ReadHandedPointer(lua_State* L, int p) {
	TypePointer tp = ReadPointer(L, p);
	if (tp.ptr && IsOwnedHandle(tp.ptr, CellKind(tp.type).c_str()))
		tp.ptr = NULL;
	return tp;
}

TypePointer LuaScript::PopPointer(lua_State* L) {
	if (lua_gettop(L) <= 0)
		return TypePointer();
	TypePointer tp = ReadPointer(L, -1);
	lua_pop(L, 1);
	return tp;
}

void* LuaScript::PopHandle(lua_State* L, const char* kind) {
	return GetHandle(PopNumber(L), kind);
}

void LuaScript::PushNumber(lua_State* L, double value) {
	lua_pushnumber(L, value);
}

void LuaScript::PushString(lua_State* L, std::string value) {
	lua_pushlstring(L, value.data(), value.size());
}

void LuaScript::PushPosition(lua_State* L, Position value) {
	lua_createtable(L, 0, 3);
	lua_pushnumber(L, value.x);
	lua_setfield(L, -2, "x");
	lua_pushnumber(L, value.y);
	lua_setfield(L, -2, "y");
	lua_pushnumber(L, value.z);
	lua_setfield(L, -2, "z");
}

void LuaScript::PushPointer(lua_State* L, TypePointer value) {
	double number = (double)AddHandle(value.ptr, CellKind(value.type), false);
	lua_createtable(L, 0, 2);
	lua_pushlstring(L, value.type.data(), value.type.size());
	lua_setfield(L, -2, "type");
	lua_pushnumber(L, number);
	lua_setfield(L, -2, "ptr");
}

void LuaScript::PushHandle(lua_State* L, void* ptr, const char* kind) {
	lua_pushnumber(L, RegisterHandle(ptr, kind));
}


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

	void (*modules)(lua_State*) = registerModules.load();
	if (modules)
		modules(L);
}

int LuaScript::LuaSleep(lua_State* L) {
	lua_settop(L, 1);
	int64_t ms = NumberToInteger(PopNumber(L));

	LuaScript* script = GetLuaScriptState(L);
	uint32_t depth = (script ? script->ReleaseScriptLock() : 0);
	// A restricted run sleeps no longer than its time.
	int64_t end = (script ? script->deadline.load() : 0);
	if (end != 0)
		ms = std::min(ms, std::max(end - SteadyNow(), (int64_t)0));
	while (ms > 0) {
		if (script && script->HasFlag(LUAFLAG_QUIT))
			break;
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
	if (count < 4)
		return 0;

	bool local = (PopNumber(L) != 0.0);
	bool threaded = (PopNumber(L) != 0.0);
	LuaArgs args(count - 4);
	for (int i = count - 4; i > 0; i--)
		args[i - 1] = PopString(L);
	std::string function = PopString(L);
	std::string name = PopString(L);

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
			LOCKCLASS lockClass(lockLuaData);
			LuaLocks::iterator it = locks.find(name);
			if (it == locks.end()) {
				locks[name] = std::make_pair(self, 1u);
				return 0;
			}
			if (it->second.first == self) {
				it->second.second++;
				return 0;
			}
		}
		// A script asked to stop gives up waiting, so stopping it never hangs.
		if (script && script->HasFlag(LUAFLAG_QUIT))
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
	if (--it->second.second == 0)
		locks.erase(it);
	return 0;
}

int LuaScript::LuaBitTest(lua_State* L) {
	lua_settop(L, 2);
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

	if (!ptr) {
		lua_pushnil(L);
		return 1;
	}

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
	lua_rawget(L, 1);
	type = PopString(L);
	double number = RawNumberField(L, 1, "ptr");
	lua_pop(L, 1);

	// Only cells made by new: a cell the program handed out is the program's own.
	void* ptr = TakeOwnedHandle(number, CellKind(type).c_str());
	if (!ptr)
		return 0;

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
	PushString(L, GetGlobal(key));
	return 1;
}
