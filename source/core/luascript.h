#ifndef __LUASCRIPT_H_
#define __LUASCRIPT_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/thread/thread.hpp>

extern "C" {
#include <lua.h>
#include <lauxlib.h>
#include <lualib.h>
}

#include "core/const.h"
#include "core/position.h"
#include "core/typepointer.h"

class Game;
class LuaScript;
class LuaScriptGuard;

enum LUA_FLAGS {
	LUAFLAG_QUIT = 1,
};

// A script text of the cache. The bytes are shared, so an object that still holds
// a text keeps it alive even after the cache let go of it.
struct LuaData {
	std::shared_ptr<const char> data;
	int32_t size;

	LuaData() : size(0) { }
	const char* GetData() const { return data.get(); }
};

typedef std::vector<std::string> LuaArgs;
typedef std::set<uint32_t> LuaFlags;
typedef std::map<std::string, LuaData> LuaFiles;
typedef std::set<LuaScript*> LuaScripts;
typedef std::map<lua_State*, LuaScript*> LuaStates;
typedef std::map<std::string, std::string> LuaGlobals;
// Lock name to (owner thread, depth); threads are numbered by the host, never reused.
typedef std::map<std::string, std::pair<uint64_t, uint32_t> > LuaLocks;

// A weak reference to a script: runs through it reach the script while it lives and
// nothing once its release has begun. The release waits for a run that already began.
class LuaScriptGuard {
public:
	LuaScriptGuard(LuaScript* script);

	// Runs the function directly on the calling thread, as Execute(func, args, false);
	// false when the script is gone.
	bool Execute(std::string func, LuaArgs args);
	bool IsAlive();

private:
	MUTEX lockGuard;
	LuaScript* script;

	friend class LuaScript;
};

class LuaScript {
public:
	LuaScript();
	~LuaScript();

	LuaScript(const LuaScript&) = delete;
	LuaScript& operator=(const LuaScript&) = delete;

	std::string GetFileName();
	bool IsExecuting();
	bool IsLoaded();
	// Scripts of the server's data folder get a standard library without process or
	// library loading; they write only below their data folder, read none of the
	// user's settings files, and whatever they run is restricted the same way.
	bool IsRestricted();
	// The folder a restricted script may write below; empty when it may write nowhere.
	std::string GetDataFolder();
	// Makes the script restricted to the data folder (before its first run).
	void Restrict(const std::string& folder);

	void SetFlag(uint32_t flag);
	void ClearFlag(uint32_t flag);
	bool HasFlag(uint32_t flag);
	// For a script that did not answer LUAFLAG_QUIT: its run is ended with a Lua error at
	// the next few instructions it executes, loop or not. A script waiting inside a
	// function of the program ends when that function returns.
	void Abort();

	bool OpenScript(std::string path);
	bool Execute(std::string func, LuaArgs args, bool threaded);
	bool CleanUp();

	// What an action bound to this script (a GUI action of "same script") keeps of it:
	// the object may go while such actions are still bound.
	std::shared_ptr<LuaScriptGuard> GetGuard();

	static LuaArgs ConvertArgs(std::string args);
	static std::string GetFilePath(std::string scriptName, bool localDir);

	// restrictTo: the run is restricted to that data folder (what a restricted script starts).
	static bool RunScript(std::string execution, bool threaded, bool local, LuaScript* script = NULL,
		const std::string* restrictTo = NULL);
	static bool RunScript(std::string scriptname, std::string function, LuaArgs args, bool threaded, LuaScript* script = NULL);

	static void SetGlobal(std::string key, std::string value);
	static std::string GetGlobal(std::string key);

	// Takes ownership of a buffer made with the plain array operator.
	static void AddFile(std::string path, char* buffer, int32_t size);
	static LuaData GetFile(std::string path);
	static bool RemoveFile(std::string path);
	static void ClearFiles();

	static void AddLuaScript(LuaScript* script);
	static void RemoveLuaScript(LuaScript* script);
	// Stops and releases the listed background scripts: each is asked to quit, and those
	// that have not ended after stopAnswerMs are aborted through the instruction hook.
	static void ClearLuaScripts();
	// How long a stop waits for scripts to answer the request to quit before it aborts them.
	static std::atomic<int> stopAnswerMs;
	// The reaper thread; it is stopped before ClearLuaScriptStates runs at shutdown.
	// A reaper given `stop` also ends once it is set (its session ended).
	static void CheckLuaScripts(Game* game, const std::atomic<bool>* stop = NULL);

	// What the host needs of the controller, installed by it: whether the player is
	// in the game (the reaper runs as long as that lasts) and the current data folder
	// of "local" scripts. Until then there is no game and no data folder.
	static std::atomic<bool (*)(Game* game)> gameRunning;
	static std::function<std::string()> dataLocation;

	static void SetLuaScriptState(lua_State* L, LuaScript* script);
	static void ClearLuaScriptState(lua_State* L);
	static LuaScript* GetLuaScriptState(lua_State* L);
	// Shutdown: the background scripts are stopped and released first, then the owners
	// of the remaining states; every object is released once.
	static void ClearLuaScriptStates();

	static void CheckLocks();
	static void CheckGlobals();

	// The runs of this thread, one nested in another through run(): a nested run ends when a
	// run it is nested in is asked to stop, and keeps to the earliest end of their times.
	// How deep runs may nest on one thread: each holds a state of its own on the stack.
	static const size_t maxNestedRuns = 32;
	// How many runs may go on in the background at once, each on a thread of its own.
	static const int maxBackgroundRuns = 64;
	static std::atomic<int> backgroundRuns;
	static size_t NestedRuns();
	// Whether a run of this thread was asked to stop (or aborted).
	static bool NestedStopAsked();
	// The earliest end of time of the runs of this thread (steady milliseconds); 0 for none.
	static int64_t NestedDeadline();
	// Why the runs of this thread must end now, or NULL: for the instruction hook.
	static const char* NestedAbortReason();

	// Handles: objects travel to scripts as numbers. A number coming back is looked
	// up among the live objects of the expected kind, so a forged or stale one is
	// refused without the object's memory ever being touched. An owner whose
	// objects were handed out unregisters them before it frees them.
	// owned: the object was made for a script (newINILoader, new), which may release it;
	// objects the program hands out are never released through a handle.
	static double RegisterHandle(void* ptr, const char* kind, bool owned = false);
	static void UnregisterHandle(void* ptr, const char* kind);
	// Every handle of this address, whatever its kind.
	static void UnregisterHandle(void* ptr);
	// Every handle inside a block (an object whose fields were handed out as cells).
	static void UnregisterHandles(void* begin, size_t size);
	// Whether any number is handed out at all, without taking the registry's lock.
	static bool AnyHandles() { return liveHandles != 0; }
	static void* GetHandle(double number, const char* kind);
	// Looks the number up and calls use with the object while holding the registry's lock,
	// which every owner takes to unregister its objects before it frees them (an item
	// that the receive loop frees, for one): the object cannot go while use runs. use
	// must be short and take no lock of the program. false when the number names nothing.
	static bool UseHandle(double number, const char* kind, const std::function<void(void*)>& use);
	// Whether the object is registered under the kind as made for a script.
	static bool IsOwnedHandle(void* ptr, const char* kind);
	// Unregisters and returns an object that was made for a script; NULL for anything else.
	static void* TakeOwnedHandle(double number, const char* kind);
	static size_t GetHandlesCount();
	// How many numbers are handed out, readable without the lock: every thing that goes
	// away asks to drop its numbers, and while no script holds any that costs nothing.
	static std::atomic<size_t> liveHandles;

	// The value helpers every module's Lua functions use; none of them raises a
	// Lua error, and none pops below the calling function's own arguments.
	static double PopNumber(lua_State* L);
	static std::string PopString(lua_State* L);
	static Position PopPosition(lua_State* L);
	static TypePointer PopPointer(lua_State* L);
	static TypePointer ReadPointer(lua_State* L, int p);
	// As ReadPointer, but only a cell the program handed out: one a script made with new
	// (and may delete at any time) reads as none. For whatever keeps the cell past the call.
	static TypePointer ReadHandedPointer(lua_State* L, int p);
	static void* PopHandle(lua_State* L, const char* kind);
	static void PushNumber(lua_State* L, double value);
	static void PushString(lua_State* L, std::string value);
	static void PushPosition(lua_State* L, Position value);
	static void PushPointer(lua_State* L, TypePointer value);
	static void PushHandle(lua_State* L, void* ptr, const char* kind);
	// Whether the script of L may read (or write) this path; see IsRestricted.
	static bool IsPathAllowed(lua_State* L, std::string path, bool write);
	// A Lua number as a whole number: truncated toward zero, saturated, NaN as 0.
	static int64_t NumberToInteger(double value);

	// For a Lua function that must wait for a lock of the program: gives up every hold
	// that the calling thread has of the script of L, as sleep does, so that a thread
	// holding that lock may run an action in the same state meanwhile; and takes them back.
	// 0 when the thread held none.
	static uint32_t ReleaseStateLock(lua_State* L);
	static void RetakeStateLock(lua_State* L, uint32_t depth);

	// The core functions, then the modules' through registerModules.
	static void RegisterFunctions(lua_State* L);
	// Registers every module's functions in their fixed order. The application installs
	// its registry at start-up (app/luaregistry.h), so that the core knows no module;
	// until then a state gets the core functions alone.
	static std::atomic<void (*)(lua_State* L)> registerModules;

	static int LuaSleep(lua_State* L);
	static int LuaRun(lua_State* L);
	static int LuaLock(lua_State* L);
	static int LuaUnlock(lua_State* L);
	static int LuaBitTest(lua_State* L);
	static int LuaSetFlag(lua_State* L);
	static int LuaClearFlag(lua_State* L);
	static int LuaHasFlag(lua_State* L);
	static int LuaNew(lua_State* L);
	static int LuaDelete(lua_State* L);
	static int LuaSetDynamic(lua_State* L);
	static int LuaGetDynamic(lua_State* L);
	static int LuaSetGlobal(lua_State* L);
	static int LuaGetGlobal(lua_State* L);

private:
	bool CreateState();
	void ExecuteThread(std::string func, LuaArgs args, std::shared_ptr<std::atomic<bool> > done);
	// Gives up every hold of the script's lock that the calling thread has, and takes them back.
	uint32_t ReleaseScriptLock();
	void RetakeScriptLock(uint32_t depth);

	// restrictTo: the data folder the run is restricted to; NULL leaves it to the path.
	static bool RunScriptPath(std::string path, std::string function, LuaArgs args, bool threaded, LuaScript* script,
		const std::string* restrictTo);
	static void Warn(std::string comment);
	void Stop();
	// Asks every script of the list to quit, waits stopAnswerMs for all of them together
	// and aborts those still running.
	static void StopAll(const std::vector<LuaScript*>& list);
	static bool ReadScriptFile(const std::string& path, LuaData& data);

private:
	LuaData data;
	std::string fileName;
	lua_State* luaState;
	// A count, not a flag: runs of one state may overlap while one of them sleeps.
	std::atomic<int> running;
	bool loaded;
	std::atomic<bool> restricted;
	std::string dataFolder;
	LuaFlags flags;
	boost::thread scriptThread;
	std::shared_ptr<std::atomic<bool> > scriptThreadDone;
	// Earlier background threads still running when a new one was started.
	std::list<std::pair<boost::thread, std::shared_ptr<std::atomic<bool> > > > oldThreads;

	MUTEX lockLuaScript;
	// The flags have a lock of their own, so that a stop can be requested while a
	// script runs without sleeping.
	MUTEX lockLuaFlags;
	// The thread that holds the lock for a run (0 for none) and how often it holds it.
	std::atomic<uint64_t> lockOwner;
	uint32_t lockDepth;
	// Set once the object is being released: a stop that no new state can clear.
	std::atomic<bool> stopping;
	// Read by the instruction hook of the state (Abort).
	std::atomic<bool> aborting;
	// When the run of a restricted script must have ended, in steady milliseconds; 0 for none.
	// Read by the instruction hook of the state.
	std::atomic<int64_t> deadline;
	std::shared_ptr<LuaScriptGuard> guard;

	friend class LuaScriptGuard;
	struct NestedRun;

	static LuaFiles files;
	static LuaScripts scripts;
	static LuaStates states;
	static LuaGlobals globals;
	static LuaLocks locks;

public:
	// Number of reapers (CheckLuaScripts) running.
	static std::atomic<int> reapers;

	// How long one run of a restricted script (one from a server's data folder) may take, in
	// milliseconds: a script that is still running then ends with an error, so that a script
	// the script packet runs on the receive loop cannot hold it without end. A run in the
	// background is not bounded so: it ends when the scripts are stopped.
	static std::atomic<int> restrictedRunTime;

	static MUTEX lockLuaScripts;
	static MUTEX lockLuaStates;
	static MUTEX lockLuaData;
};

#endif
