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
#include "core/luascript_internal.h"

using namespace luascript;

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

namespace luascript {

int64_t SteadyNow() {
	return (int64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
		std::chrono::steady_clock::now().time_since_epoch()).count();
}

uint64_t CurrentThreadId() {
	static std::atomic<uint64_t> nextId(1);
	thread_local uint64_t id = nextId++;
	return id;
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

namespace {

// The runs of this thread, outermost first.
thread_local std::vector<LuaScript*> nestedRuns;

}

// A run on the thread's list for as long as it lasts.
struct LuaScript::NestedRun {
	explicit NestedRun(LuaScript* script) { nestedRuns.push_back(script); }
	~NestedRun() { nestedRuns.pop_back(); }
};

size_t LuaScript::NestedRuns() {
	return nestedRuns.size();
}

bool LuaScript::NestedStopAsked() {
	for (LuaScript* script : nestedRuns) {
		if (script->aborting || script->HasFlag(LUAFLAG_QUIT))
			return true;
	}
	return false;
}

int64_t LuaScript::NestedDeadline() {
	int64_t end = 0;
	for (LuaScript* script : nestedRuns) {
		int64_t mine = script->deadline.load();
		if (mine != 0 && (end == 0 || mine < end))
			end = mine;
	}
	return end;
}

const char* LuaScript::NestedAbortReason() {
	for (LuaScript* script : nestedRuns) {
		if (script->aborting)
			return "script aborted: it did not answer the request to quit";
	}
	int64_t end = NestedDeadline();
	if (end != 0 && SteadyNow() >= end)
		return "script aborted: it ran longer than a script of a data folder may";
	return NULL;
}

std::atomic<int> LuaScript::backgroundRuns(0);

bool LuaScript::Execute(std::string func, LuaArgs args, bool threaded) {
	if (threaded) {
		running++;
		AddLuaScript(this);
		// A script that starts runs in the background without end would take every thread
		// the process may have.
		if (++backgroundRuns > maxBackgroundRuns) {
			backgroundRuns--;
			running--;
			Warn("LuaScript error: run refused: " + std::to_string(maxBackgroundRuns) + " scripts run in the background already");
			return false;
		}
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
			backgroundRuns--;
			running--;
			Warn("LuaScript error: cannot start a thread");
			return false;
		}
		return true;
	}

	running++;
	ScriptRunLock lockRun(lockLuaScript, lockOwner, lockDepth);
	NestedRun nested(this);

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
	backgroundRuns--;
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

namespace luascript {

std::string DataLocation() {
	return LuaScript::dataLocation ? LuaScript::dataLocation() : std::string();
}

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
