/*
 * Tests the embedded Lua layer by running real scripts and checking what they leave behind. A
 * fixture test writes scripts into a temporary tree, runs them through LuaScript on the calling
 * thread or in the background, and reads the outcome from process-wide globals, the session log or
 * the allocator's block count. Tests without the fixture work on a bare lua_State or on the handle
 * table. Globals, named locks and limits such as restrictedRunTime belong to the process, so names
 * get a prefix for each test and changed limits are put back. The last tests pin the order in
 * which modules register their names.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/allocator.h"
#include "game/bot.h"
#include "game/channel.h"
#include "world/container.h"
#include "game/cooldowns.h"
#include "game/game.h"
#include "world/creature.h"
#include "core/filemanager.h"
#include "media/icons.h"
#include "core/iniloader.h"
#include "media/input.h"
#include "world/item.h"
#include "core/logger.h"
#include "world/map.h"
#include "world/minimap.h"
#include "world/player.h"
#include "net/protocol.h"
#include "core/luascript.h"
#include "core/realtime.h"
#include "media/sound.h"
#include "core/text.h"
#include "gui/window.h"

namespace {

// Every test runs in a temporary working tree of its own, with the scripts it writes.
class LuaScriptTest : public ::testing::Test {
protected:
	// Moves the whole process into the new tree, so that relative paths such as scripts/x.lua land
	// inside it. The tree lies one level below root, which gives tests a place outside the tree
	// that is still removed with it.
	void SetUp() override {
		// Counts across all fixture tests of the process, so the first test gets t1_ and the
		// second t2_.
		static int tests = 0;
		prefix = "t" + std::to_string(++tests) + "_";
		// mkdtemp writes the final name over the X characters, so this has to be a writable array
		// and not a pointer to a literal.
		char base[] = "/tmp/velmora_lua_XXXXXX";
		ASSERT_NE(mkdtemp(base), nullptr);
		root = base;
		tree = root + "/tree";
		ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
		char cwd[4096];
		ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
		// Set only once getcwd has worked; until then it stays empty, which TearDown takes to mean
		// that there is no directory to return to.
		oldDir = cwd;
		ASSERT_EQ(chdir(tree.c_str()), 0);
		// Scripts are read through the file tree; files written later are read from the disk.
		files.reset(new FileManager);
		Logger::OpenSession();
	}

	// Runs even when an ASSERT in SetUp failed, so each step has to cope with members that were
	// not set yet. The order matters: scripts stop before the file tree, the log and the folder
	// they may still be using go away.
	void TearDown() override {
		LuaScript::ClearLuaScriptStates();
		LuaScript::ClearFiles();
		files.reset();
		Logger::CloseSession();
		// The process leaves the tree before it is deleted; otherwise later tests would start in a
		// directory that no longer exists.
		if (!oldDir.empty()) {
			EXPECT_EQ(chdir(oldDir.c_str()), 0);
		}
		std::string command = "rm -rf '" + root + "'";
		EXPECT_EQ(system(command.c_str()), 0);
	}

	// The names of globals and locks are the process's: each test gives its own a prefix,
	// written as "@" in its scripts, so that tests also run one after the other in one process.
	std::string K(const std::string& name) {
		// In the third test K("held") is "t3_held", the same text that Write puts into a script
		// for @held, so C++ and Lua meet at one global.
		return prefix + name;
	}

	// Writes a file below the working tree, making its folders.
	void Write(const std::string& path, const std::string& source) {
		std::string text = source;
		// The search goes on behind the inserted prefix. With the prefix t3_, "@a@b" becomes
		// "t3_at3_b". Only the source is changed, not the path.
		for (size_t pos = text.find('@'); pos != std::string::npos; pos = text.find('@', pos + prefix.size()))
			text.replace(pos, 1, prefix);
		// Makes the parents from the outside in: data/srv/scripts/x.lua gives data, then data/srv,
		// then data/srv/scripts. The result of mkdir is ignored because a folder that exists
		// already is fine.
		for (size_t pos = path.find('/'); pos != std::string::npos; pos = path.find('/', pos + 1))
			mkdir(path.substr(0, pos).c_str(), 0700);
		// The stream closes when the method returns, so the text is on disk before the test runs
		// the script.
		std::ofstream file(path, std::ios::binary);
		file << text;
	}

	// How often a text stands in the session log so far.
	static size_t Logged(const std::string& text) {
		// Reads the whole log again on each call, so a test can take a count, do something, and
		// compare with a second count.
		std::ifstream file(Logger::GetSessionPath(), std::ios::binary);
		std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
		size_t count = 0;
		// Continues behind the whole match, so matches that overlap count once.
		for (size_t pos = log.find(text); pos != std::string::npos; pos = log.find(text, pos + text.size()))
			count++;
		return count;
	}

	// Whether LuaScript::ClearLuaScriptStates, on a thread of its own, returns within the
	// time; a stop that does not is left to itself, so that the test can end.
	static bool StopsWithin(std::chrono::seconds time) {
		// Shared with the thread through a copy of the pointer, because a detached thread can
		// outlive this call and still has to write its result somewhere valid.
		std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
		std::thread stopper([ended] {
			LuaScript::ClearLuaScriptStates();
			*ended = true;
		});
		auto start = std::chrono::steady_clock::now();
		while (!*ended && std::chrono::steady_clock::now() - start < time)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		// Read once, so that the choice between join and detach agrees with the returned value
		// even if the thread ends in between.
		bool endedInTime = *ended;
		// A std::thread that is destroyed while still joinable terminates the process, so one of
		// the two has to happen. Joining a stop that hangs would hang the test as well.
		if (endedInTime)
			stopper.join();
		else
			stopper.detach();
		return endedInTime;
	}

	// Generous: a machine busy with other tests can be slow to schedule the script threads.
	static bool WaitFor(const std::function<bool()>& condition) {
		// At most 3000 waits of 10 ms, about 30 seconds. The condition is tested before each wait,
		// so one that already holds costs no time.
		for (int i = 0; i < 3000; i++) {
			if (condition())
				return true;
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		return false;
	}

	// Replaces @ in written scripts and starts the names made by K, so both sides use the same
	// text.
	std::string prefix;
	// Temporary folder that TearDown deletes with all its content.
	std::string root;
	// Working directory of the process while a test runs.
	std::string tree;
	// Directory to return to; empty as long as SetUp has not read it.
	std::string oldDir;
	// File tree that scripts are opened through. A test may reset it early to see what happens
	// without one.
	std::unique_ptr<FileManager> files;
};

// The execution text holds the script's name and its arguments, split at semicolons. main gets the
// arguments as one table without the name, so "test;a;b" gives the table {a, b} and the global
// "a,b#2".
TEST_F(LuaScriptTest, RunScriptCallsMainWithTheArguments) {
	Write("scripts/test.lua",
		"function main(t)\n"
		"  setGlobal('@runArgs', table.concat(t, ',') .. '#' .. #t)\n"
		"  return 0\n"
		"end\n");

	// A main that gives 0 still counts as run.
	EXPECT_TRUE(LuaScript::RunScript("test;a;b", false, false));
	EXPECT_EQ(LuaScript::GetGlobal(K("runArgs")), "a,b#2");

	// The name may carry its .lua ending or leave it out; both reach the same file. Without
	// arguments main still gets a table, an empty one, hence "#0".
	EXPECT_TRUE(LuaScript::RunScript("test.lua;c", false, false));
	EXPECT_EQ(LuaScript::GetGlobal(K("runArgs")), "c#1");
	EXPECT_TRUE(LuaScript::RunScript("test", false, false));
	EXPECT_EQ(LuaScript::GetGlobal(K("runArgs")), "#0");

	EXPECT_EQ(LuaScript::GetFilePath("test.lua", false), "./scripts/test.lua");
	EXPECT_EQ(LuaScript::GetFilePath("test", false), "./scripts/test.lua");
}

TEST_F(LuaScriptTest, RunScriptRefusesNamesOutsideTheScriptsFolder) {
	// Two scripts share the name x, one beside the scripts folder and one inside it. The value of
	// the global tells which of them ran, and an empty value tells that neither did.
	Write("x.lua", "function main() setGlobal('@escaped', 'yes') return 1 end\n");
	Write("scripts/x.lua", "function main() setGlobal('@escaped', 'no') return 1 end\n");

	// Covers an empty name, with and without arguments, paths that climb out directly or through a
	// subfolder, and a name with no file behind it.
	for (const char* execution : {";x", "../x", "../x.lua;a", "sub/../../x", "", "missing;a"})
		EXPECT_FALSE(LuaScript::RunScript(execution, false, false)) << execution;
	EXPECT_FALSE(LuaScript::RunScript("../x", true, false));
	// The overload that takes a path and a function name has to refuse as well, although this path
	// begins with the scripts folder. The background form must report the refusal at the call, not
	// later from its thread.
	EXPECT_FALSE(LuaScript::RunScript("./scripts/../x.lua", "main", LuaArgs(), false));
	EXPECT_FALSE(LuaScript::RunScript("./scripts/../x.lua", "main", LuaArgs(), true));
	EXPECT_EQ(LuaScript::GetGlobal(K("escaped")), "");

	// The core function run applies the same check.
	Write("scripts/caller.lua",
		"function main()\n"
		"  run('../x', 'main', 0, 0)\n"
		"  run('x', 'main', 'a', 0, 0)\n"
		"  return 1\n"
		"end\n");
	// The refused run does not raise an error in the caller: the second run, with the plain name,
	// is still reached and writes "no".
	EXPECT_TRUE(LuaScript::RunScript("caller", false, false));
	EXPECT_EQ(LuaScript::GetGlobal(K("escaped")), "no");
}

// Checks the splitting alone, so it needs neither a file tree nor a Lua state.
TEST(LuaScriptArgs, ConvertArgsSplitsOnSemicolonsOutsideQuotes) {
	struct Case {
		std::string text;
		LuaArgs pieces;
	};
	// Quotes protect a semicolon and are dropped from the piece. A quote after a backslash opens
	// nothing and keeps its backslash, so the semicolon behind it still splits. An empty piece
	// between or before separators is kept, but a separator at the end adds none: "a;" gives one
	// piece, ";" gives one empty piece. A quote that is never closed reaches to the end of the
	// text.
	const Case cases[] = {
		{"a;\"b;c\";d", {"a", "b;c", "d"}},
		{"a;;b", {"a", "", "b"}},
		{"a;", {"a"}},
		{"", {}},
		{";", {""}},
		{"\\\"x;y\\\"", {"\\\"x", "y\\\""}},
		{"\"a\"\"b\"", {"ab"}},
		{"\"unclosed;x", {"unclosed;x"}},
	};
	for (const Case& c : cases)
		EXPECT_EQ(LuaScript::ConvertArgs(c.text), c.pieces) << c.text;
}

// Execute reports whether the first result, read as a number, differs from zero. So the text '1'
// counts as true and 'abc' as false, and the Lua boolean true gives false because Lua does not
// convert booleans to numbers.
TEST_F(LuaScriptTest, ResultDecidesByItsNumberValue) {
	Write("scripts/results.lua",
		"function two() return 2 end\n"
		"function none() end\n"
		"function isnil() return nil end\n"
		"function isfalse() return false end\n"
		"function zero() return 0 end\n"
		"function text() return 'abc' end\n"
		"function textone() return '1' end\n"
		"function negative() return -0.5 end\n"
		"function istrue() return true end\n");

	LuaScript script;
	ASSERT_TRUE(script.OpenScript("scripts/results.lua"));
	// The path was given without a leading ./ and is kept in its full form, which is also how it
	// appears in log messages.
	EXPECT_EQ(script.GetFileName(), "./scripts/results.lua");
	const std::pair<const char*, bool> cases[] = {
		{"two", true}, {"none", false}, {"isnil", false}, {"isfalse", false}, {"zero", false},
		{"text", false}, {"textone", true}, {"negative", true}, {"istrue", false},
	};
	for (const auto& c : cases)
		EXPECT_EQ(script.Execute(c.first, LuaArgs(), false), c.second) << c.first;
	// A run in the foreground is over when Execute returns, so nothing may be left executing.
	EXPECT_FALSE(script.IsExecuting());
}

TEST_F(LuaScriptTest, MissingFunctionWarnsOnceAndTheStateStays) {
	// loads survives only as long as the Lua state does and counts how often the chunk ran in it,
	// while calls is set back by each chunk run. The pair therefore shows both whether the state
	// was kept and whether the chunk ran again.
	Write("scripts/state.lua",
		"loads = (loads or 0) + 1\n"
		"calls = 0\n"
		"function count() calls = calls + 1 setGlobal('@stateCount', loads .. ':' .. calls) return 1 end\n");

	LuaScript script;
	ASSERT_TRUE(script.OpenScript("./scripts/state.lua"));
	EXPECT_TRUE(script.Execute("count", LuaArgs(), false));

	EXPECT_EQ(Logged("LuaScript error: "), 0u);
	EXPECT_FALSE(script.Execute("nothere", LuaArgs(), false));
	// The warning has to name the script file, so the message is matched with its path and not
	// only by the error text.
	EXPECT_EQ(Logged("[LuaScript::Execute()] LuaScript file: ./scripts/state.lua\nLuaScript error: "), 1u);

	// Same state: the chunk did not run again and the script's own globals are kept.
	EXPECT_TRUE(script.Execute("count", LuaArgs(), false));
	// "1:2" means one chunk run and two calls of count: the failed call in between neither rebuilt
	// the state nor reset it.
	EXPECT_EQ(LuaScript::GetGlobal(K("stateCount")), "1:2");
	EXPECT_EQ(Logged("LuaScript error: "), 1u);

	// CleanUp reports whether there was a state to drop, so a second call right after the first
	// gives false.
	EXPECT_TRUE(script.CleanUp());
	EXPECT_FALSE(script.CleanUp());
	EXPECT_TRUE(script.Execute("count", LuaArgs(), false));
	// The new state starts without loads, so the chunk counts from 1 again; "2:1" would mean that
	// the old globals were still there.
	EXPECT_EQ(LuaScript::GetGlobal(K("stateCount")), "1:1");
}

// A chunk that fails leaves no usable state, so the next Execute tries it again and warns again.
// One script fails while being compiled, the other while its top level runs.
TEST_F(LuaScriptTest, BrokenChunkWarnsOnEveryAttempt) {
	Write("scripts/broken.lua", "function main( return 1 end\n");
	Write("scripts/fails.lua", "error('top level')\nfunction main() return 1 end\n");

	for (const char* path : {"scripts/broken.lua", "scripts/fails.lua"}) {
		LuaScript script;
		// Opening only fetches the text. Syntax is not looked at before the first Execute, so even
		// the broken script opens.
		ASSERT_TRUE(script.OpenScript(path));
		// The count so far is taken for each path, so that two attempts must add exactly two
		// warnings. The colon at the end is where Lua puts the line number of the error.
		size_t warnings = Logged("] LuaScript error: ./" + std::string(path) + ":");
		EXPECT_FALSE(script.Execute("main", LuaArgs(), false));
		EXPECT_FALSE(script.Execute("main", LuaArgs(), false));
		EXPECT_EQ(Logged("] LuaScript error: ./" + std::string(path) + ":"), warnings + 2) << path;
	}

	// No text and no file: false, without a warning.
	size_t warnings = Logged("LuaScript");
	LuaScript empty;
	EXPECT_FALSE(empty.Execute("main", LuaArgs(), false));
	EXPECT_FALSE(empty.OpenScript("scripts/none.lua"));
	EXPECT_FALSE(empty.IsLoaded());
	EXPECT_EQ(Logged("LuaScript"), warnings);
}

TEST_F(LuaScriptTest, TextsAreReadOncePerPath) {
	Write("scripts/cached.lua", "function main() setGlobal('@cached', 'first') return 1 end\n");
	LuaScript first;
	ASSERT_TRUE(first.OpenScript("scripts/cached.lua"));
	Write("scripts/cached.lua", "function main() setGlobal('@cached', 'second') return 1 end\n");
	LuaScript second;
	// A third spelling of the same path, opened after the file on disk was changed. It must find
	// the text read for the first object, so main writes "first" and not "second".
	ASSERT_TRUE(second.OpenScript("/scripts/cached.lua"));
	EXPECT_TRUE(second.Execute("main", LuaArgs(), false));
	EXPECT_EQ(LuaScript::GetGlobal(K("cached")), "first");
	EXPECT_EQ(LuaScript::GetFile("scripts/cached.lua").GetData(), LuaScript::GetFile("./scripts/cached.lua").GetData());

	// A text removed from the cache stays valid for the object holding it.
	EXPECT_TRUE(LuaScript::RemoveFile("scripts/cached.lua"));
	// The entry is already gone, so the second removal has nothing to remove and says so.
	EXPECT_FALSE(LuaScript::RemoveFile("scripts/cached.lua"));
	EXPECT_TRUE(first.Execute("main", LuaArgs(), false));
	EXPECT_EQ(LuaScript::GetGlobal(K("cached")), "first");
}

TEST_F(LuaScriptTest, ThreadedRunReturnsAtOnceAndFinishes) {
	// The script waits at a global named after its argument. The test opens that gate itself, so
	// it decides when the run ends and does not depend on timing.
	Write("scripts/slow.lua",
		"function main(t)\n"
		"  while getGlobal('@go_' .. t[1]) == '' do sleep(10) end\n"
		"  setGlobal('@slowDone', t[1])\n"
		"  return 1\n"
		"end\n");

	LuaScript script;
	ASSERT_TRUE(script.OpenScript("scripts/slow.lua"));
	// In the background, true only means that the run was started; what main returns comes later
	// and is not reported here.
	EXPECT_TRUE(script.Execute("main", LuaArgs{"object"}, true));
	EXPECT_TRUE(script.IsExecuting());
	// Leaves time for a run that ends too early to show itself before the state is checked again.
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	EXPECT_TRUE(script.IsExecuting());
	EXPECT_EQ(LuaScript::GetGlobal(K("slowDone")), "");
	LuaScript::SetGlobal(K("go_object"), "1");
	EXPECT_TRUE(WaitFor([&] { return !script.IsExecuting(); }));
	EXPECT_EQ(LuaScript::GetGlobal(K("slowDone")), "object");

	// A named background run makes its own object, which the clean-up releases.
	size_t blocks = Allocator::memoryMap.size();
	EXPECT_TRUE(LuaScript::RunScript("slow;named", true, false));
	// Still the value of the earlier run: the new one waits at a gate of its own, go_named, which
	// is opened below.
	EXPECT_EQ(LuaScript::GetGlobal(K("slowDone")), "object");
	LuaScript::SetGlobal(K("go_named"), "1");
	EXPECT_TRUE(WaitFor([&] { return LuaScript::GetGlobal(K("slowDone")) == "named"; }));
	LuaScript::ClearLuaScriptStates();
	// The count of live blocks is back at its earlier value, so the object that RunScript made for
	// the background run was released.
	EXPECT_EQ(Allocator::memoryMap.size(), blocks);
}

TEST_F(LuaScriptTest, SleepWakesEarlyOnQuit) {
	// main announces itself right before its long sleep and records afterwards whether it sees the
	// stop flag. short is run later, on the same state and with that flag still set, to show that
	// zero and negative times return at once.
	Write("scripts/sleeper.lua",
		"function main()\n"
		"  setGlobal('@sleeping', 1)\n"
		"  sleep(60000)\n"
		"  setGlobal('@woke', hasFlag(LUAFLAG_QUIT))\n"
		"  return 1\n"
		"end\n"
		"function short() sleep(0) sleep(-5) return 1 end\n");

	LuaScript script;
	ASSERT_TRUE(script.OpenScript("scripts/sleeper.lua"));
	ASSERT_TRUE(script.Execute("main", LuaArgs(), true));
	// Without this wait the flag could be set before the script got anywhere near its sleep, and
	// waking early would not be tested.
	ASSERT_TRUE(WaitFor([&] { return LuaScript::GetGlobal(K("sleeping")) == "1"; }));

	auto start = std::chrono::steady_clock::now();
	script.SetFlag(LUAFLAG_QUIT);
	EXPECT_TRUE(WaitFor([&] { return !script.IsExecuting(); }));
	auto elapsed = std::chrono::steady_clock::now() - start;
	// Five seconds is loose for a busy machine, yet far below the minute the script asked for, so
	// passing means the flag cut the sleep short.
	EXPECT_LT(elapsed, std::chrono::seconds(5));
	EXPECT_EQ(LuaScript::GetGlobal(K("woke")), "1");

	// A flag left from the earlier stop is still seen by a later run on the same state.
	EXPECT_TRUE(script.Execute("short", LuaArgs(), false));
}

TEST_F(LuaScriptTest, FlagsOfTheCallingScript) {
	// main adds up 0 * 100 + 1 * 10 + 0 = 10 when flag 7 is unset, then set, then cleared. Execute
	// reports only that the sum is not zero, so the final flags are also read from C++.
	Write("scripts/flags.lua",
		"function main()\n"
		"  local before = hasFlag(7)\n"
		"  setFlag(7)\n"
		"  local set = hasFlag(7)\n"
		"  clearFlag(7)\n"
		"  setFlag(9)\n"
		"  return before * 100 + set * 10 + hasFlag(7)\n"
		"end\n"
		"function quit() return hasFlag(LUAFLAG_QUIT) end\n");

	LuaScript script;
	ASSERT_TRUE(script.OpenScript("scripts/flags.lua"));
	// A stop asked for before the first run is dropped when the state is made.
	script.SetFlag(LUAFLAG_QUIT);
	EXPECT_FALSE(script.Execute("quit", LuaArgs(), false));
	EXPECT_TRUE(script.Execute("main", LuaArgs(), false));
	// Flags set by the script are visible through the object, as both work on the same state.
	EXPECT_TRUE(script.HasFlag(9));
	EXPECT_FALSE(script.HasFlag(7));
	// Once the state exists, a flag stays until it is cleared. The same function gives true here
	// and false again after ClearFlag.
	script.SetFlag(LUAFLAG_QUIT);
	EXPECT_TRUE(script.Execute("quit", LuaArgs(), false));
	script.ClearFlag(LUAFLAG_QUIT);
	EXPECT_FALSE(script.Execute("quit", LuaArgs(), false));
}

TEST_F(LuaScriptTest, CoreFunctionsOnValuesAndGlobals) {
	// Numbers and texts are stored differently: the number 3.7 becomes "3" and -3.7 becomes "-3",
	// cut towards zero, while the text '3.7' is kept as written.
	Write("scripts/writer.lua",
		"function main()\n"
		"  setGlobal('@g_num', 3.7)\n"
		"  setGlobal('@g_neg', -3.7)\n"
		"  setGlobal('@g_text', 'x')\n"
		"  setGlobal('@g_numtext', '3.7')\n"
		"  return 1\n"
		"end\n");
	// Also covers bit tests, cells made by new, and two misses: a global that was never set must
	// read as an empty text, and new with a type it does not offer must give nil. Either one
	// raising an error would end main before g_result is written.
	Write("scripts/reader.lua",
		"function main()\n"
		"  local bits = bitTest(5, 0) .. bitTest(5, 1) .. bitTest(5, 32) .. bitTest(2^32 + 4, 2) .. bitTest(-1, 31)\n"
		"  local c = new('uint8')\n"
		"  setDynamic(c, '300')\n"
		"  local f = new('float')\n"
		"  setDynamic(f, '2.5')\n"
		"  local s = new('string')\n"
		"  setDynamic(s, 'hello')\n"
		"  local cells = getDynamic(c) .. ',' .. getDynamic(f, 2) .. ',' .. getDynamic(f) .. ',' .. getDynamic(s)\n"
		"  delete(c) delete(f) delete(s)\n"
		"  setGlobal('@g_result', getGlobal('@g_num') .. '|' .. getGlobal('@g_neg') .. '|' .. getGlobal('@g_text') .. '|' ..\n"
		"    getGlobal('@g_numtext') .. '|' .. getGlobal('@never') .. '|' .. bits .. '|' .. cells .. '|' .. tostring(new('double')))\n"
		"  return 1\n"
		"end\n");

	size_t blocks = Allocator::memoryMap.size();
	// Two scripts, two states: the globals are the process's.
	EXPECT_TRUE(LuaScript::RunScript("writer", false, false));
	EXPECT_TRUE(LuaScript::RunScript("reader", false, false));
	// In the bits "10111", bit 32 of 5 reads as bit 0 and gives 1, and 2^32 + 4 is cut to its low
	// 32 bits, 4, whose bit 2 is set. The uint8 cell given 300 holds 300 - 256 = 44. The float
	// prints as 2.50 with two decimals asked for and with six by default.
	EXPECT_EQ(LuaScript::GetGlobal(K("g_result")), "3|-3|x|3.7||10111|44,2.50,2.500000,hello|nil");
	// new takes blocks from the allocator, and the script's three delete calls have to give them
	// all back.
	EXPECT_EQ(Allocator::memoryMap.size(), blocks);
}

TEST_F(LuaScriptTest, NamedLocksAreReentrantPerThread) {
	// Takes the name twice, gives it back once and then waits for the test. released is set before
	// the last unlock, so whoever gets the name after that is bound to see it.
	Write("scripts/holder.lua",
		"function main()\n"
		"  lock('@L1') lock('@L1') unlock('@L1')\n"
		"  setGlobal('@held', 1)\n"
		"  while getGlobal('@release') == '' do sleep(10) end\n"
		"  setGlobal('@released', 1)\n"
		"  unlock('@L1')\n"
		"  return 1\n"
		"end\n");
	// takerSaw records what the taker found once it was let in; an empty value would mean it got
	// the name too early. The extra unlock at the end tries giving back a name that is no longer
	// held.
	Write("scripts/taker.lua",
		"function main()\n"
		"  lock('@L1')\n"
		"  setGlobal('@takerSaw', getGlobal('@released'))\n"
		"  unlock('@L1') unlock('@L1')\n"
		"  return 1\n"
		"end\n");

	LuaScript holder, taker;
	ASSERT_TRUE(holder.OpenScript("scripts/holder.lua"));
	ASSERT_TRUE(taker.OpenScript("scripts/taker.lua"));
	ASSERT_TRUE(holder.Execute("main", LuaArgs(), true));
	// The taker may start only when the holder surely has the name; otherwise it could come first
	// and prove nothing.
	ASSERT_TRUE(WaitFor([&] { return LuaScript::GetGlobal(K("held")) == "1"; }));

	// Locked twice, unlocked once: the name is still the holder's.
	ASSERT_TRUE(taker.Execute("main", LuaArgs(), true));
	// Gives a taker that was wrongly let in the time to write takerSaw before the check.
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	EXPECT_TRUE(taker.IsExecuting());
	EXPECT_EQ(LuaScript::GetGlobal(K("takerSaw")), "");

	LuaScript::SetGlobal(K("release"), "1");
	EXPECT_TRUE(WaitFor([&] { return !taker.IsExecuting() && !holder.IsExecuting(); }));
	EXPECT_EQ(LuaScript::GetGlobal(K("takerSaw")), "1");
}

TEST_F(LuaScriptTest, NamedLocksAreExclusiveAcrossThreads) {
	// inside counts the workers between lock and unlock. Each worker sleeps while holding the
	// name, so the others do run into it, and anyone who finds inside above zero marks an overlap.
	// The short sleep after unlock gives the others a chance to get in.
	Write("scripts/worker.lua",
		"function main()\n"
		"  for i = 1, 3 do\n"
		"    lock('@L2')\n"
		"    local inside = tonumber(getGlobal('@inside')) or 0\n"
		"    if inside ~= 0 then setGlobal('@overlap', 1) end\n"
		"    setGlobal('@inside', inside + 1)\n"
		"    sleep(15)\n"
		"    setGlobal('@inside', tonumber(getGlobal('@inside')) - 1)\n"
		"    setGlobal('@rounds', (tonumber(getGlobal('@rounds')) or 0) + 1)\n"
		"    unlock('@L2')\n"
		"    sleep(1)\n"
		"  end\n"
		"  return 1\n"
		"end\n");

	LuaScript workers[3];
	for (LuaScript& worker : workers) {
		ASSERT_TRUE(worker.OpenScript("scripts/worker.lua"));
		ASSERT_TRUE(worker.Execute("main", LuaArgs(), true));
	}
	EXPECT_TRUE(WaitFor([&] {
		return !workers[0].IsExecuting() && !workers[1].IsExecuting() && !workers[2].IsExecuting();
	}));
	// Three workers with three rounds each make 9. Adding to rounds is a read followed by a write,
	// so without the lock a round could get lost and the sum would be lower.
	EXPECT_EQ(LuaScript::GetGlobal(K("rounds")), "9");
	EXPECT_EQ(LuaScript::GetGlobal(K("overlap")), "");
	EXPECT_EQ(LuaScript::GetGlobal(K("inside")), "0");
}

TEST_F(LuaScriptTest, WaitingForALockEndsOnQuit) {
	// The keeper returns without unlocking, on purpose. As its thread is gone, nobody can give the
	// name back, and the waiter can only leave through the quit flag.
	Write("scripts/keeper.lua", "function main() lock('@L3') setGlobal('@kept', 1) return 1 end\n");
	Write("scripts/waiter.lua", "function main() lock('@L3') setGlobal('@waiterGot', 1) return 1 end\n");

	// The keeper's thread ends holding the name: it stays held.
	LuaScript keeper, waiter;
	ASSERT_TRUE(keeper.OpenScript("scripts/keeper.lua"));
	ASSERT_TRUE(waiter.OpenScript("scripts/waiter.lua"));
	ASSERT_TRUE(keeper.Execute("main", LuaArgs(), true));
	ASSERT_TRUE(WaitFor([&] { return !keeper.IsExecuting(); }));
	ASSERT_TRUE(waiter.Execute("main", LuaArgs(), true));
	// Long enough for a waiter that was let in by mistake to finish, which the next check would
	// notice.
	std::this_thread::sleep_for(std::chrono::milliseconds(120));
	EXPECT_TRUE(waiter.IsExecuting());

	waiter.SetFlag(LUAFLAG_QUIT);
	EXPECT_TRUE(WaitFor([&] { return !waiter.IsExecuting(); }));
	// It gave up waiting and went on.
	EXPECT_EQ(LuaScript::GetGlobal(K("waiterGot")), "1");
}

TEST_F(LuaScriptTest, ForgedTypedCellsAreRefused) {
	// Each forged value is written, read and deleted in turn: numbers near a live cell, a real
	// cell with the wrong type, odd numbers, and things that are no cell at all. The loop counts
	// to 12 itself because the last entry is nil, where the length of a Lua table is not
	// dependable.
	Write("scripts/cells.lua",
		"function main()\n"
		"  local c = new('uint32')\n"
		"  setDynamic(c, '7')\n"
		"  local out = {}\n"
		"  local forged = {\n"
		"    {type = 'uint32', ptr = c.ptr + 1}, {type = 'uint32', ptr = 4096}, {type = 'string', ptr = c.ptr},\n"
		"    {type = 'uint32', ptr = 0/0}, {type = 'uint32', ptr = 1e300}, {type = 'uint32', ptr = -1},\n"
		"    {type = 'uint32', ptr = c.ptr + 0.5}, {type = 'uint32'}, {}, 5, 'text', nil,\n"
		"  }\n"
		"  for i = 1, 12 do\n"
		"    setDynamic(forged[i], '99')\n"
		"    out[#out + 1] = getDynamic(forged[i])\n"
		"    delete(forged[i])\n"
		"  end\n"
		"  setDynamic() getDynamic() delete()\n"
		"  out[#out + 1] = getDynamic(c)\n"
		"  delete(c)\n"
		"  out[#out + 1] = getDynamic(c)\n"
		"  setDynamic(c, '5')\n"
		"  delete(c)\n"
		"  setGlobal('@cells', table.concat(out, ','))\n"
		"  return 1\n"
		"end\n");

	size_t blocks = Allocator::memoryMap.size();
	EXPECT_TRUE(LuaScript::RunScript("cells", false, false));
	// Twelve empty texts, then 7, then one more empty text. The 7 shows that no forged write
	// reached the real cell, and the last one that a deleted cell reads as empty. The reads have
	// to give an empty text and not nil, or the list would not grow.
	EXPECT_EQ(LuaScript::GetGlobal(K("cells")), ",,,,,,,,,,,,7,");
	EXPECT_EQ(Allocator::memoryMap.size(), blocks);
}

// Scripts name program objects by number, and GetHandle must turn a number into a pointer only
// while that object is registered under the kind asked for.
TEST(LuaScriptHandles, OnlyLiveObjectsOfTheKindAreFound) {
	int object = 5;
	double number = LuaScript::RegisterHandle(&object, "TestObject");
	ASSERT_NE(number, 0.0);
	EXPECT_EQ(LuaScript::RegisterHandle(&object, "TestObject"), number);
	EXPECT_EQ(LuaScript::GetHandle(number, "TestObject"), &object);
	// Null gets 0, so 0 can stand for no object and must never be found.
	EXPECT_EQ(LuaScript::RegisterHandle(NULL, "TestObject"), 0.0);

	// Covers neighbours of a live number, a fraction, a negative, values beyond integer range, NaN
	// and infinity, and the object's own address, which must not work in place of its number.
	const double forged[] = {0.0, number + 1, number + 0.5, -number, 1e300, -1e300, NAN, INFINITY, (double)(uintptr_t)&object};
	for (double value : forged)
		EXPECT_EQ(LuaScript::GetHandle(value, "TestObject"), nullptr) << value;
	EXPECT_EQ(LuaScript::GetHandle(number, "OtherObject"), nullptr);

	// The same address may be handed out as another kind; each is a handle of its own.
	double other = LuaScript::RegisterHandle(&object, "OtherObject");
	EXPECT_NE(other, number);
	// With a kind, only that registration ends and the other kind at the same address stays. The
	// call without a kind, further down, ends what is left at the address.
	LuaScript::UnregisterHandle(&object, "TestObject");
	EXPECT_EQ(LuaScript::GetHandle(number, "TestObject"), nullptr);
	EXPECT_EQ(LuaScript::GetHandle(other, "OtherObject"), &object);
	LuaScript::UnregisterHandle(&object);
	EXPECT_EQ(LuaScript::GetHandle(other, "OtherObject"), nullptr);

	// A stale number stays refused when the address is handed out again.
	double again = LuaScript::RegisterHandle(&object, "TestObject");
	// Numbers are not used again. If they were, a script that kept an old one would reach whatever
	// came to live at that address later.
	EXPECT_NE(again, number);
	EXPECT_EQ(LuaScript::GetHandle(number, "TestObject"), nullptr);
	LuaScript::UnregisterHandle(&object);
}

TEST(LuaScriptHandles, CellsHandedOutByTheProgram) {
	struct Settings {
		uint32_t limit;
		std::string name;
	} settings = {25, "classic"};

	// A plain state without a LuaScript object is enough here, because the handle table belongs to
	// the process and not to a script.
	lua_State* L = luaL_newstate();
	luaL_openlibs(L);
	LuaScript::RegisterFunctions(L);
	LuaScript::PushPointer(L, TypePointer("uint32", &settings.limit));
	lua_setglobal(L, "limit");
	LuaScript::PushPointer(L, TypePointer("string", &settings.name));
	lua_setglobal(L, "name");

	ASSERT_EQ(luaL_dostring(L, "setDynamic(limit, '40') setDynamic(name, 'dark') result = getDynamic(limit) .. getDynamic(name)"), 0);
	EXPECT_EQ(settings.limit, 40u);
	EXPECT_EQ(settings.name, "dark");
	lua_getglobal(L, "result");
	EXPECT_STREQ(lua_tostring(L, -1), "40dark");
	lua_pop(L, 1);

	lua_getglobal(L, "limit");
	// Reads the cell and leaves it on the stack, unlike PopPointer, so the test removes it itself.
	TypePointer tp = LuaScript::ReadPointer(L, -1);
	EXPECT_EQ(tp.ptr, &settings.limit);
	EXPECT_EQ(tp.type, "uint32");
	lua_pop(L, 1);

	// A script cannot release the program's own cell.
	ASSERT_EQ(luaL_dostring(L, "delete(limit) delete(name)"), 0);
	// Writing once more proves that the delete calls changed nothing: the cell still leads to the
	// program's field.
	ASSERT_EQ(luaL_dostring(L, "setDynamic(limit, '41')"), 0);
	EXPECT_EQ(settings.limit, 41u);

	// Once the owner took its fields back, the old cells reach nothing.
	LuaScript::UnregisterHandles(&settings, sizeof(settings));
	// One call with the address and size of the struct covered both fields. The Lua tables still
	// exist, but writes through them are dropped and reads give empty texts; a nil would make the
	// joining of the two results fail.
	ASSERT_EQ(luaL_dostring(L, "setDynamic(limit, '50') setDynamic(name, 'x') result = getDynamic(limit) .. getDynamic(name)"), 0);
	EXPECT_EQ(settings.limit, 41u);
	EXPECT_EQ(settings.name, "dark");
	lua_close(L);
}

TEST(LuaScriptValues, HelpersNeverPopBelowTheArguments) {
	lua_State* L = luaL_newstate();
	luaL_openlibs(L);
	// With nothing on the stack each helper gives a neutral value and pops nothing. Popping
	// regardless would move the top below its start and damage the state.
	EXPECT_EQ(LuaScript::PopNumber(L), 0.0);
	EXPECT_EQ(LuaScript::PopString(L), "");
	EXPECT_EQ(LuaScript::PopPointer(L).ptr, nullptr);
	Position none = LuaScript::PopPosition(L);
	EXPECT_EQ(none, Position(0, 0, 0));
	EXPECT_EQ(lua_gettop(L), 0);

	LuaScript::PushPosition(L, Position(-5, 70000, 13));
	Position pos = LuaScript::PopPosition(L);
	EXPECT_EQ(pos, Position(-5, 70000, 13));

	// Raw reads: a table whose metatable raises errors is read without calling it.
	ASSERT_EQ(luaL_dostring(L, "return setmetatable({x = 1, y = 2.9, z = 300}, {__index = function() error('no') end})"), 0);
	pos = LuaScript::PopPosition(L);
	// Fields are cut to the types of a Position: 2.9 becomes 2, and 300 in z wraps to 300 - 256 =
	// 44.
	EXPECT_EQ(pos, Position(1, 2, 44));

	// A boolean is not a number, so true reads as 0, while the text "12" is converted as Lua does
	// it.
	lua_pushboolean(L, 1);
	EXPECT_EQ(LuaScript::PopNumber(L), 0.0);
	lua_pushstring(L, "12");
	EXPECT_EQ(LuaScript::PopNumber(L), 12.0);
	lua_pushnumber(L, 3);
	EXPECT_EQ(LuaScript::PopString(L), "3");
	lua_newtable(L);
	EXPECT_EQ(LuaScript::PopString(L), "");
	// The length is taken from Lua and not from the first zero byte, so all three bytes arrive.
	lua_pushlstring(L, "a\0b", 3);
	EXPECT_EQ(LuaScript::PopString(L), std::string("a\0b", 3));
	// Each helper removed exactly the one value it was given, whether or not that value had the
	// expected kind.
	EXPECT_EQ(lua_gettop(L), 0);
	lua_close(L);

	// Fractions are cut towards zero, NaN gives 0, and values out of range stop at the limits of
	// 64 bits. A plain cast would be undefined for the last three inputs.
	EXPECT_EQ(LuaScript::NumberToInteger(3.7), 3);
	EXPECT_EQ(LuaScript::NumberToInteger(-3.7), -3);
	EXPECT_EQ(LuaScript::NumberToInteger(NAN), 0);
	EXPECT_EQ(LuaScript::NumberToInteger(1e300), INT64_MAX);
	EXPECT_EQ(LuaScript::NumberToInteger(-1e300), INT64_MIN);
}

TEST_F(LuaScriptTest, CoreFunctionsTakeMissingAndWrongArguments) {
	// Every core function with no, too few, too many and wrong-kind arguments: no
	// error reaches the script, so the line after the calls runs.
	Write("scripts/abuse.lua",
		"function main()\n"
		"  for _, v in pairs({{}, 'x', 1e300, -1, 0/0, true, function() end}) do\n"
		"    lock(v) unlock(v) bitTest(v, v) setFlag(v) clearFlag(v) hasFlag(v)\n"
		"    new(v) delete(v) setDynamic(v, v) getDynamic(v, v) setGlobal(v, v) getGlobal(v)\n"
		"    run(v) run(v, v, v, v, v)\n"
		"  end\n"
		"  sleep() sleep({}) sleep('x') sleep(-1) sleep(0/0) sleep(true) lock() unlock() bitTest() setFlag() clearFlag() hasFlag() new() delete()\n"
		"  setDynamic() getDynamic() setGlobal() getGlobal() run() getTime()\n"
		"  setGlobal('@abused', 'survived')\n"
		"  return 1\n"
		"end\n");

	// The script catches nothing itself, so a single error from any of the calls would end main
	// before it writes "survived". sleep stands outside its loop, where the value 1e300 would ask
	// for a wait without practical end.
	EXPECT_TRUE(LuaScript::RunScript("abuse", false, false));
	EXPECT_EQ(LuaScript::GetGlobal(K("abused")), "survived");
	EXPECT_EQ(Logged("LuaScript error"), 0u);
}

TEST_F(LuaScriptTest, DataFolderScriptsHaveARestrictedLibrary) {
	// One probe text serves both scripts. It writes the type of each library function instead of
	// calling it, so a missing one shows up as "nil" and raises no error.
	const std::string probe =
		"function main()\n"
		"  local r = {}\n"
		"  r[#r + 1] = type(os.execute)\n"
		"  r[#r + 1] = type(io.popen)\n"
		"  r[#r + 1] = type(package.loadlib)\n"
		"  r[#r + 1] = type(loadlib)\n"
		"  r[#r + 1] = type(debug)\n"
		"  r[#r + 1] = tostring(loadstring(string.dump(function() end)) ~= nil)\n"
		"  r[#r + 1] = tostring(loadstring('return 1') ~= nil)\n"
		"  setGlobal(arg_key, table.concat(r, ','))\n"
		"  return 1\n"
		"end\n";
	// The line put in front chooses the global that the probe writes to, so the two runs do not
	// overwrite each other.
	Write("data/server.7171/scripts/probe.lua", "arg_key = '@local'\n" + probe);
	Write("scripts/probe.lua", "arg_key = '@own'\n" + probe);

	EXPECT_TRUE(LuaScript::RunScript("./data/server.7171/scripts/probe.lua", "main", LuaArgs(), false));
	// The first five are gone for a data-folder script. The false says that loadstring refuses the
	// output of string.dump, and the true that it still takes plain source text.
	EXPECT_EQ(LuaScript::GetGlobal(K("local")), "nil,nil,nil,nil,nil,false,true");
	EXPECT_TRUE(LuaScript::RunScript("probe", false, false));
	EXPECT_EQ(LuaScript::GetGlobal(K("own")), "function,function,function,nil,table,true,true");

	// Whether a script is restricted follows from its path and is known once it is open, before
	// any run.
	LuaScript local, own;
	ASSERT_TRUE(local.OpenScript("data/server.7171/scripts/probe.lua"));
	ASSERT_TRUE(own.OpenScript("scripts/probe.lua"));
	EXPECT_TRUE(local.IsRestricted());
	EXPECT_EQ(local.GetDataFolder(), "data/server.7171");
	EXPECT_FALSE(own.IsRestricted());
}

// A data-folder script's run ends in its time, whether it loops (in its chunk too), loops
// inside pcall or sleeps; the client's own scripts are not bounded so. The state stays usable.
TEST_F(LuaScriptTest, DataFolderScriptsEndInTheirTime) {
	// The limit is shared by the process, so it is kept here and put back at the end for the tests
	// that follow.
	int saved = LuaScript::restrictedRunTime;
	LuaScript::restrictedRunTime = 200;
	// caught matters most: its pcall swallows the error that ends the inner loop, and the outer
	// loop starts the next one. The run ends only if the stop keeps coming back after being
	// caught.
	Write("data/server.7171/scripts/forever.lua",
		"function main() while true do end end\n"
		"function caught() while true do pcall(function() while true do end end) end end\n"
		"function sleeps() sleep(60000) return 1 end\n"
		"function quick() return 1 end\n");
	Write("scripts/own.lua", "function main() local t = os.clock() while os.clock() - t < 0.5 do end setGlobal('@own', 1) return 1 end\n");

	LuaScript script;
	ASSERT_TRUE(script.OpenScript("data/server.7171/scripts/forever.lua"));
	// One object is used for all three, so each run starts on a state whose last run was cut off.
	// Their results are ignored; only the time counts.
	for (const char* function : { "main", "caught", "sleeps" }) {
		auto start = std::chrono::steady_clock::now();
		script.Execute(function, LuaArgs(), false);
		EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << function;
	}
	// A function that returns quickly still works after three aborted runs, which shows that
	// neither the state nor its time limit is used up.
	EXPECT_TRUE(script.Execute("quick", LuaArgs(), false));

	// The first run of a script runs its chunk, which is bounded with it.
	Write("data/server.7171/scripts/chunk.lua", "while true do end\nfunction main() return 1 end\n");
	LuaScript chunk;
	ASSERT_TRUE(chunk.OpenScript("data/server.7171/scripts/chunk.lua"));
	auto start = std::chrono::steady_clock::now();
	chunk.Execute("main", LuaArgs(), false);
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));

	EXPECT_TRUE(LuaScript::RunScript("own", false, false));
	EXPECT_EQ(LuaScript::GetGlobal(K("own")), "1");

	// In the background a data-folder script holds none of the program's threads: it runs on.
	Write("data/server.7171/scripts/long.lua", "function main() local t = os.clock() while os.clock() - t < 0.5 do end "
		"setGlobal('@long', 1) return 1 end\n");
	{
		LuaScript background;
		ASSERT_TRUE(background.OpenScript("data/server.7171/scripts/long.lua"));
		ASSERT_TRUE(background.Execute("main", LuaArgs(), true));
		// Waits up to 500 times 10 ms, about five seconds, but stops as soon as the script has
		// written its global.
		for (int i = 0; i < 500 && LuaScript::GetGlobal(K("long")) != "1"; i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		EXPECT_EQ(LuaScript::GetGlobal(K("long")), "1");
	}
	LuaScript::restrictedRunTime = saved;
}

TEST_F(LuaScriptTest, DataFolderScriptsWriteOnlyBelowTheirFolder) {
	// Lies beside the tree and not in it, so it is reached only through ../ or the full path.
	Write(root + "/outside.txt", "secret");
	Write("velmora.ini", "PASSWORD = \"p\"\n");
	Write("velmora_admin.ini", "RSA_P = \"7\"\n");
	Write("keys.ini", "UPDATE_KEY = \"k\"\n");
	Write("source.ini", "SECRET = \"s\"\n");
	Write("data/server.7171/mine.txt", "mine");
	Write("data/other.7171/theirs.txt", "theirs");

	// Each access as a data-folder script and as the working tree's own script: whether it worked.
	struct Case {
		// Lua expression that is tried; it counts as worked if it raises no error and gives
		// neither nil nor false.
		std::string access;
		// Expected outcome for the script below data/server.7171.
		bool restricted;
		// Expected outcome for the same expression in the tree's own scripts folder.
		bool own;
	};
	// The order counts, because the cases run one after the other in one script: new.txt is made
	// before it is renamed, and keys.ini is read before opening it for writing empties it. Opening
	// a folder for writing fails for both scripts, as it would for any program.
	const Case cases[] = {
		// Reading: anywhere in the tree but the settings files.
		{ "io.open('data/other.7171/theirs.txt')", true, true },
		{ "io.open('./source.ini', 'rb')", true, true },
		{ "io.lines('data/server.7171/mine.txt')", true, true },
		{ "io.open('velmora.ini')", false, true },
		{ "io.open('./velmora_admin.ini', 'r')", false, true },
		{ "io.lines('velmora_admin.ini')", false, true },
		{ "io.input('velmora.ini')", false, true },
		{ "io.open('data/server.7171/../../velmora.ini')", false, true },
		{ "io.open('../outside.txt')", false, true },
		{ "io.open('data/../../outside.txt')", false, true },
		{ "io.open('" + root + "/outside.txt')", false, true },
		{ "iniGetValue(ini('velmora_admin.ini'), 'RSA_P') == '7'", false, true },
		{ "iniGetValue(ini('./KEYS.INI'), 'UPDATE_KEY') == 'k' or iniGetValue(ini('keys.ini'), 'UPDATE_KEY') == 'k'", false, true },
		{ "io.open('keys.ini', 'w')", false, true },
		{ "iniGetValue(ini('source.ini'), 'SECRET') == 's'", true, true },
		// Writing: only below the script's own data folder.
		{ "io.open('data/server.7171/new.txt', 'w')", true, true },
		{ "io.open('./data/server.7171/mine.txt', 'a')", true, true },
		{ "io.open('inside.txt', 'w')", false, true },
		{ "io.open('scripts/planted.lua', 'wb')", false, true },
		{ "io.open('planted.pak', 'w')", false, true },
		{ "io.open('data/other.7171/theirs.txt', 'r+')", false, true },
		{ "io.open('data/server.7171', 'w')", false, false },
		{ "io.output('scripts/out.lua')", false, true },
		{ "os.rename('data/server.7171/new.txt', 'data/server.7171/renamed.txt')", true, true },
		{ "os.rename('data/server.7171/renamed.txt', 'scripts/renamed.lua')", false, true },
		{ "saved(ini('source.ini'), 'data/server.7171/doc.ini')", true, true },
		{ "saved(ini('source.ini'), 'scripts/doc.ini')", false, true },
		{ "saved(ini('source.ini'), '../doc.ini')", false, true },
		{ "os.remove('data/other.7171/theirs.txt')", false, true },
	};
	// saved tells whether the file came into being and removes it again, so one case does not help
	// a later one. It returns the file object, which still counts as a value after it is closed.
	std::string probe =
		"function ini(path) local d = newINILoader() iniOpenFile(d, path) return d end\n"
		"function saved(d, path)\n"
		"  iniSaveFile(d, path)\n"
		"  local f = io.open(path) if f then f:close() os.remove(path) end\n"
		"  return f\n"
		"end\n"
		"function main()\n"
		"  local r = {}\n";
	// Each access runs in its own pcall, since a refusal may come as nil, as from io.open, or as
	// an error, as from io.lines. Both become 0, and the cases after it still run.
	for (const Case& c : cases) {
		probe += "  do local ok, v = pcall(function() return " + c.access + " end)\n"
			"    r[#r + 1] = (ok and v ~= nil and v ~= false) and '1' or '0' end\n";
	}
	probe += "  setGlobal(who, table.concat(r))\n  return 1\nend\n";
	Write("data/server.7171/scripts/access.lua", "who = '@local'\n" + probe);
	Write("scripts/access.lua", "who = '@own'\n" + probe);

	// The restricted script goes first. The own script creates inside.txt and removes theirs.txt,
	// which would spoil the checks on disk made between the two runs.
	ASSERT_TRUE(LuaScript::RunScript("./data/server.7171/scripts/access.lua", "main", LuaArgs(), false));
	std::string restricted = LuaScript::GetGlobal(K("local"));
	// One character for each case; a different length would shift the comparison below.
	ASSERT_EQ(restricted.size(), sizeof(cases) / sizeof(cases[0]));
	for (size_t i = 0; i < restricted.size(); i++)
		EXPECT_EQ(restricted[i] == '1', cases[i].restricted) << cases[i].access;
	// Looks at the disk as well, so a write that was reported as refused but left a file behind is
	// noticed.
	EXPECT_EQ(access("inside.txt", F_OK), -1);
	EXPECT_EQ(access("scripts/planted.lua", F_OK), -1);
	EXPECT_NE(access("data/other.7171/theirs.txt", F_OK), -1);

	ASSERT_TRUE(LuaScript::RunScript("access", false, false));
	std::string own = LuaScript::GetGlobal(K("own"));
	ASSERT_EQ(own.size(), sizeof(cases) / sizeof(cases[0]));
	for (size_t i = 0; i < own.size(); i++)
		EXPECT_EQ(own[i] == '1', cases[i].own) << cases[i].access;
}

TEST_F(LuaScriptTest, WhatADataFolderScriptRunsIsRestrictedToo) {
	// A script of the working tree, run by name from a data-folder script, in the
	// foreground and in the background: neither gets the full library.
	Write("scripts/helper.lua",
		"function main(t)\n"
		"  local f = io.open('helper_' .. t[1] .. '.txt', 'w')\n"
		"  if f then f:close() end\n"
		"  setGlobal('@helper_' .. t[1], type(os.execute))\n"
		"  return 1\n"
		"end\n");
	// The number after the arguments picks the foreground with 0 or the background with 1. Both
	// ways of starting the helper have to hand on the caller's restriction.
	Write("data/server.7171/scripts/caller.lua",
		"function main()\n"
		"  run('helper', 'main', 'direct', 0, 0)\n"
		"  run('helper', 'main', 'background', 1, 0)\n"
		"  return 1\n"
		"end\n");

	ASSERT_TRUE(LuaScript::RunScript("./data/server.7171/scripts/caller.lua", "main", LuaArgs(), false));
	// The caller does not wait for its background run, so the test has to. The direct run was over
	// before RunScript returned.
	ASSERT_TRUE(WaitFor([&] { return LuaScript::GetGlobal(K("helper_background")) != ""; }));
	EXPECT_EQ(LuaScript::GetGlobal(K("helper_direct")), "nil");
	EXPECT_EQ(LuaScript::GetGlobal(K("helper_background")), "nil");
	// Opening a file at the top of the tree for writing is refused to the helper too, so neither
	// file may exist.
	EXPECT_EQ(access("helper_direct.txt", F_OK), -1);
	EXPECT_EQ(access("helper_background.txt", F_OK), -1);

	// Run by the client itself, the same script has the full library.
	EXPECT_TRUE(LuaScript::RunScript("helper;own", false, false));
	// The file is the same as before, so the restriction follows who started the run and not where
	// the script lies.
	EXPECT_EQ(LuaScript::GetGlobal(K("helper_own")), "function");
	EXPECT_NE(access("helper_own.txt", F_OK), -1);
}

TEST_F(LuaScriptTest, DataFolderScriptsCannotBeCompiledChunks) {
	// The working tree's own script writes the same compiled chunk into both folders.
	Write("scripts/compiler.lua",
		"function main()\n"
		"  local chunk = string.dump(loadstring(\"setGlobal('@compiledRan', getGlobal('@compiledRan') .. 'x')\"))\n"
		"  for _, path in ipairs({'scripts/compiled.lua', 'data/srv/scripts/compiled.lua'}) do\n"
		"    local f = io.open(path, 'wb') f:write(chunk) f:close()\n"
		"  end\n"
		"  return 1\n"
		"end\n");
	// The folders are made by hand because the compiler script writes with io.open, which creates
	// files but no folders.
	mkdir("data", 0700);
	mkdir("data/srv", 0700);
	mkdir("data/srv/scripts", 0700);
	ASSERT_TRUE(LuaScript::RunScript("compiler", false, false));

	// The result is ignored: the chunk does its work at its top level and defines no main, so only
	// the global tells whether it ran.
	LuaScript::RunScript("./data/srv/scripts/compiled.lua", "main", LuaArgs(), false);
	EXPECT_EQ(LuaScript::GetGlobal(K("compiledRan")), "");
	EXPECT_EQ(Logged("LuaScript error: compiled chunks refused"), 1u);
	LuaScript::RunScript("compiled", false, false);
	// Each run appends one x, so a single x means that the chunk ran once, from the scripts folder
	// only.
	EXPECT_EQ(LuaScript::GetGlobal(K("compiledRan")), "x");
}

TEST_F(LuaScriptTest, ShutdownStopsAndReleasesBackgroundScripts) {
	Write("scripts/forever.lua",
		"function main()\n"
		// Both background runs count at once: the read and the write are one step.
		"  lock('@foreverLock')\n"
		"  setGlobal('@foreverRuns', (tonumber(getGlobal('@foreverRuns')) or 0) + 1)\n"
		"  unlock('@foreverLock')\n"
		"  while hasFlag(LUAFLAG_QUIT) == 0 do sleep(20) end\n"
		"  return 1\n"
		"end\n");

	size_t blocks = Allocator::memoryMap.size();
	EXPECT_TRUE(LuaScript::RunScript("forever", true, false));
	EXPECT_TRUE(LuaScript::RunScript("forever", true, false));
	// Both runs must have passed their count, or the third run below could not be told apart from
	// a late second one.
	ASSERT_TRUE(WaitFor([&] { return LuaScript::GetGlobal(K("foreverRuns")) == "2"; }));
	EXPECT_GT(Allocator::memoryMap.size(), blocks);

	// A script held by its owner keeps living; its state is told to stop.
	LuaScript owned;
	ASSERT_TRUE(owned.OpenScript("scripts/forever.lua"));
	ASSERT_TRUE(owned.Execute("main", LuaArgs(), true));
	ASSERT_TRUE(WaitFor([&] { return LuaScript::GetGlobal(K("foreverRuns")) == "3"; }));

	// Asks the scripts to quit and releases the objects made by RunScript. The owned object lives
	// on the test's stack, so it is only told to stop, and its end is waited for separately.
	LuaScript::ClearLuaScriptStates();
	EXPECT_EQ(Allocator::memoryMap.size(), blocks);
	EXPECT_TRUE(WaitFor([&] { return !owned.IsExecuting(); }));
	// Stopping ends the run but leaves the text in the object, which could be executed again.
	EXPECT_TRUE(owned.IsLoaded());
}

// A background script that loops without calling anything of the program never sees the
// request to quit: the stop aborts it once the time to answer is up, so the client ends.
TEST_F(LuaScriptTest, ShutdownAbortsScriptsThatDoNotAnswer) {
	// The inner pcall catches an error raised in its loop, and the outer loop then begins again.
	// Ending this script therefore takes an abort that pcall cannot hold up.
	Write("scripts/spin.lua",
		"function main()\n"
		"  setGlobal('@spinning', '1')\n"
		"  local n = 0\n"
		"  while true do\n"
		"    local ok = pcall(function() while true do n = n + 1 end end)\n"
		"  end\n"
		"end\n");
	// Made on the heap and not deleted here, since the stop below releases it.
	LuaScript* script = new(M_PLACE) LuaScript;
	ASSERT_TRUE(script->OpenScript("scripts/spin.lua"));
	ASSERT_TRUE(script->Execute("main", LuaArgs(), true));
	ASSERT_TRUE(WaitFor([&] { return LuaScript::GetGlobal(K("spinning")) == "1"; }));

	// The stop runs on a second thread, so the test can measure it and step in if it does not
	// return.
	std::atomic<bool> ended(false);
	std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
	std::thread stopper([&] {
		LuaScript::ClearLuaScriptStates();
		ended = true;
	});
	while (!ended && std::chrono::steady_clock::now() - start < std::chrono::seconds(3))
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	// Kept before the help given below, so that a stop which returns only because of that Abort
	// still counts as failed.
	bool endedInTime = ended;
	if (!endedInTime)
		script->Abort();	// Lets the test end; the object is in its release already.
	stopper.join();
	EXPECT_TRUE(endedInTime) << "the stop waited for the endless script";
}

// Runs nested through run() on one thread: their depth is bounded, they keep to the time of a
// data-folder run they are nested in, and they end when the run they are nested in is stopped.
TEST_F(LuaScriptTest, NestedRunsAreBoundedAndEndWithTheirOuterRun) {
	// A script that runs itself without end stops at the bound, with a warning.
	Write("scripts/deeper.lua", "function main(a) local n = (tonumber(a[1]) or 0) + 1 setGlobal('@depth', n) "
		"run('deeper', 'main', tostring(n), 0, 0) end\n");
	size_t warned = Logged("runs are nested");
	// The first run gets 0 and writes depth 1, and each nested run adds one. The last one allowed
	// writes maxNestedRuns, and its own call of run is refused with the single warning. The
	// outermost run thus counts towards the bound.
	LuaScript::RunScript("deeper;0", false, false);
	EXPECT_EQ(LuaScript::GetGlobal(K("depth")), std::to_string(LuaScript::maxNestedRuns));
	EXPECT_EQ(Logged("runs are nested"), warned + 1);

	// A data-folder script waits for a name that a thread which has ended holds, in a run
	// nested in another: its time ends the wait, and the run.
	int saved = LuaScript::restrictedRunTime;
	LuaScript::restrictedRunTime = 200;
	// The thread ends while it holds the name, so whoever asks for it later waits until something
	// else ends the wait.
	Write("scripts/holder.lua", "function main() lock('@held') return 1 end\n");
	// The waiter runs inner directly, and inner first waits for the name and then loops. The time
	// of the outer run has to end both, as the nested run must not escape the limit.
	Write("data/server.7171/scripts/waiter.lua",
		"function main() run('inner', 'main', 0, 1) setGlobal('@after', 1) return 1 end\n");
	Write("data/server.7171/scripts/inner.lua", "function main() lock('@held') while true do end end\n");
	{
		LuaScript holder;
		ASSERT_TRUE(holder.OpenScript("scripts/holder.lua"));
		ASSERT_TRUE(holder.Execute("main", LuaArgs(), true));
		ASSERT_TRUE(WaitFor([&] { return !holder.IsExecuting(); }));
	}
	LuaScript waiter;
	ASSERT_TRUE(waiter.OpenScript("data/server.7171/scripts/waiter.lua"));
	auto start = std::chrono::steady_clock::now();
	waiter.Execute("main", LuaArgs(), false);
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
	LuaScript::restrictedRunTime = saved;

	// A background script's nested run that sleeps, or loops, ends when the scripts are stopped.
	Write("scripts/outer.lua", "function main(a) setGlobal('@outer' .. a[1], 1) run(a[1], 'main', 0, 0) end\n");
	Write("scripts/sleeper.lua", "function main() sleep(2^40) end\n");
	Write("scripts/spinner.lua", "function main() while true do end end\n");
	for (const char* inner : { "sleeper", "spinner" }) {
		// Adds the name of the inner script to failure messages, as both pass through the same
		// checks.
		SCOPED_TRACE(inner);
		LuaScript* outer = new(M_PLACE) LuaScript;
		ASSERT_TRUE(outer->OpenScript("scripts/outer.lua"));
		ASSERT_TRUE(outer->Execute("main", LuaArgs{ inner }, true));
		ASSERT_TRUE(WaitFor([&] { return LuaScript::GetGlobal(K("outer") + inner) == "1"; }));
		ASSERT_TRUE(StopsWithin(std::chrono::seconds(5))) << "the stop waited for the nested run";
	}
}

// A script that starts runs in the background without end gets as many as may run at once;
// the rest are refused with a warning, and the stop ends those that run.
TEST_F(LuaScriptTest, BackgroundRunsAreBounded) {
	// Asks for 100 background runs and then sets spawned, so the test can see that refused runs
	// raise no error in the script.
	Write("scripts/spawner.lua", "function main() for i = 1, 100 do run('sleeper', 'main', 1, 0) end "
		"setGlobal('@spawned', 1) return 1 end\n");
	// Each run adds itself to running under a lock, because reading and writing the global are two
	// steps. It then sleeps for what is, in practice, forever, so its place stays taken until the
	// stop.
	Write("scripts/sleeper.lua", "function main() lock('@count') "
		"setGlobal('@running', (tonumber(getGlobal('@running')) or 0) + 1) unlock('@count') sleep(2^40) end\n");
	size_t refused = Logged("scripts run in the background already");
	// Runs that are already counted take places too, so the room left is worked out from this
	// value and not from the maximum alone.
	int before = LuaScript::backgroundRuns.load();
	LuaScript::RunScript("spawner", false, false);
	EXPECT_EQ(LuaScript::GetGlobal(K("spawned")), "1");
	int room = LuaScript::maxBackgroundRuns - before;
	ASSERT_TRUE(WaitFor([&] { return LuaScript::GetGlobal(K("running")) == std::to_string(room); }));
	// One warning for each refused run: if there were room for 16, the other 84 of the 100 would
	// be refused.
	EXPECT_EQ(Logged("scripts run in the background already"), refused + (size_t)(100 - room));

	ASSERT_TRUE(StopsWithin(std::chrono::seconds(10))) << "the stop waited for the background runs";
	EXPECT_EQ(LuaScript::backgroundRuns.load(), before);
}

TEST_F(LuaScriptTest, ScriptsWithoutAFileTreeDoNotOpen) {
	Write("scripts/here.lua", "function main() return 1 end\n");
	// The script is on disk and would open with a file tree, so the two failures below come only
	// from the missing FileManager.
	files.reset();
	LuaScript script;
	EXPECT_FALSE(script.OpenScript("scripts/here.lua"));
	EXPECT_FALSE(LuaScript::RunScript("here", false, false));
}

TEST_F(LuaScriptTest, ModuleFunctionsFromScripts) {
	Write("text.ini", "LANGUAGES = \"2\"\nLOADING = \"Loading...\", \"Laden...\"\n");
	Write("settings.ini", "A = \"1\", \"2\"\nB = \"x\"\n");
	Write("scripts/modules.lua",
		"function main()\n"
		"  local r = {}\n"
		"  r[#r + 1] = getText('LOADING')\n"
		"  r[#r + 1] = '[' .. getText('MISSING') .. ']'\n"
		"  r[#r + 1] = tostring(getTime() == tonumber(getGlobal('@now')))\n"
		"  local ini = newINILoader()\n"
		"  iniOpenFile(ini, 'settings.ini')\n"
		"  r[#r + 1] = iniGetSize(ini) .. iniGetValue(ini, 'A') .. iniGetValue(ini, 'A', 1) .. iniGetValue(ini, 1)\n"
		"  r[#r + 1] = iniGetVarName(ini, 0) .. iniGetValue(ini, '') .. '[' .. iniGetVarName(ini, 2) .. ']'\n"
		"  iniOpenString(ini, 'C = \"c0\", \"c1\"')\n"
		"  iniSetValue(ini, 'B', 'y')\n"
		"  iniSetValue(ini, 'D', 'd2', 2)\n"
		"  iniSaveFile(ini, 'saved.ini')\n"
		"  deleteINILoader(ini)\n"
		"  r[#r + 1] = iniGetSize(ini) .. '[' .. iniGetValue(ini, 'A') .. ']'\n"
		"  iniSetValue(ini, 'A', 'z')\n"
		"  deleteINILoader(ini)\n"
		"  local copy = newINILoader()\n"
		"  iniOpenFile(copy, 'saved.ini')\n"
		"  r[#r + 1] = iniGetSize(copy) .. iniGetValue(copy, 'B') .. iniGetValue(copy, 'C', 1) .. iniGetValue(copy, 'D', 2) .. '[' .. iniGetValue(copy, 'D', 0) .. ']'\n"
		"  deleteINILoader(copy)\n"
		"  r[#r + 1] = iniGetSize(0) .. iniGetSize(copy + 1) .. iniGetValue(12345, 'A') .. iniGetVarName(-1, 0)\n"
		"  setGlobal('@modules', table.concat(r, '|'))\n"
		"  return 1\n"
		"end\n");

	// Texts are kept for the whole process, so those of other tests go before the run and those of
	// this test's text.ini after it.
	Text::Clear();
	RealTime rt;
	// Fixes the time that getTime gives. The value does not fit in 32 bits but is exact in a Lua
	// number, so the comparison in the script can be for equality.
	rt.Calculate(1700000000456ull, 1);
	LuaScript::SetGlobal(K("now"), "1700000000456");
	size_t blocks = Allocator::memoryMap.size();
	EXPECT_TRUE(LuaScript::RunScript("modules", false, false));
	// "212x" is the size 2, the two values of A, and variable 1, which is B. Opening the string
	// added C, so the saved file has four variables, and D has a value only in place 2. "0[]"
	// comes from a released document, and the final "00" from two numbers that name no document.
	EXPECT_EQ(LuaScript::GetGlobal(K("modules")), "Loading...|[]|true|212x|A1[]|0[]|4yc1d2[]|00");
	// Both documents were given back, and deleting the first one twice did no harm to the count.
	EXPECT_EQ(Allocator::memoryMap.size(), blocks);
	Text::Clear();
}

TEST(LuaScriptHandles, DocumentsOfTheProgramAreNotReleasedByScripts) {
	INILoader* document = new INILoader;
	document->SetValue("K", "v");
	lua_State* L = luaL_newstate();
	luaL_openlibs(L);
	LuaScript::RegisterFunctions(L);
	// The script gets a handle to a document it did not make. deleteINILoader must leave such a
	// document alone, since its owner still holds the pointer.
	LuaScript::PushHandle(L, document, INILoader::luaKind);
	lua_setglobal(L, "doc");
	ASSERT_EQ(luaL_dostring(L, "deleteINILoader(doc) result = iniGetValue(doc, 'K')"), 0);
	lua_getglobal(L, "result");
	EXPECT_STREQ(lua_tostring(L, -1), "v");
	lua_pop(L, 1);

	// Released by its owner, the document's handle reaches nothing.
	delete document;
	ASSERT_EQ(luaL_dostring(L, "iniSetValue(doc, 'K', 'w') result = iniGetValue(doc, 'K') .. iniGetSize(doc)"), 0);
	lua_getglobal(L, "result");
	// The value reads as an empty text and the size as 0, joined to "0". The Lua global still
	// holds the old number, which no longer leads anywhere.
	EXPECT_STREQ(lua_tostring(L, -1), "0");
	lua_close(L);
}

TEST_F(LuaScriptTest, DiagnosticsListLocksAndGlobals) {
	// Takes the name twice and never gives it back, so that the lock is still listed afterwards,
	// with a depth of 2.
	Write("scripts/diag.lua", "function main() lock('@diagLock') lock('@diagLock') setGlobal('@diagKey', 'diagValue') return 1 end\n");
	ASSERT_TRUE(LuaScript::RunScript("diag", false, false));

	// Both listings go to standard output, so that is what the test collects and searches.
	testing::internal::CaptureStdout();
	LuaScript::CheckGlobals();
	LuaScript::CheckLocks();
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE(out.find("(GLOBAL) " + K("diagKey") + " -> diagValue\n"), std::string::npos) << out;
	EXPECT_NE(out.find("(LOCK) " + K("diagLock") + " -> "), std::string::npos) << out;
	EXPECT_NE(out.find("(2)\n"), std::string::npos) << out;
}

// The names a registration sets, in the order it sets them: a fresh state whose
// global table records every new name.
std::vector<std::string> RegisteredNames(std::function<void(lua_State*)> registration) {
	lua_State* L = luaL_newstate();
	luaL_openlibs(L);
	// __newindex fires only for names that are not in the table yet, and rawset stores them
	// without firing it again. A name set twice is therefore listed once. The standard library and
	// registered itself are in place before the metatable, so they do not appear.
	EXPECT_EQ(luaL_dostring(L,
		"registered = {}\n"
		"setmetatable(_G, { __newindex = function(t, k, v) rawset(t, k, v) registered[#registered + 1] = k end })\n"), 0);
	registration(L);
	std::vector<std::string> names;
	lua_getglobal(L, "registered");
	// Lua lists start at 1, and the first nil marks the end. The nil left on the stack goes with
	// the state.
	for (int i = 1; ; i++) {
		lua_rawgeti(L, -1, i);
		if (lua_isnil(L, -1))
			break;
		// Copied before the pop, as the characters belong to Lua.
		names.push_back(lua_tostring(L, -1));
		lua_pop(L, 1);
	}
	lua_close(L);
	return names;
}

TEST(LuaScriptRegistry, ModulesRegisterInTheirFixedOrder) {
	const std::vector<std::string> core = { "sleep", "run", "lock", "unlock", "bitTest", "setFlag", "clearFlag",
		"hasFlag", "new", "delete", "setDynamic", "getDynamic", "setGlobal", "getGlobal" };
	const std::vector<std::string> map = { "getPathTo", "getWaypoint", "getWaypointsSize", "getItemByStackPos",
		"getTopTopItem", "getTopDownItem", "getUseableItem", "setDirectionPosition", "addPositionArrow",
		"removePositionArrow" };
	const std::vector<std::string> minimap = { "getMiniMap", "changeMiniMapLevel", "resetMiniMapLevel",
		"setMiniMapZoom", "getMiniMapZoom", "changeMiniMapZoom", "resetMiniMapZoom" };
	const std::vector<std::string> player = { "getPlayerID", "getPlayerPosition", "getPlayerStep",
		"getPlayerHealth", "getPlayerMaxHealth", "getPlayerHealthP", "getPlayerMana", "getPlayerMaxMana",
		"getPlayerManaP", "getPlayerCapacity", "getPlayerExperience", "getPlayerLevel", "getPlayerLevelP",
		"getPlayerMagicLevel", "getPlayerMagicLevelP", "getPlayerSoul", "getPlayerStamina", "getPlayerSkill",
		"getPlayerSkillP", "getPlayerAttackID", "getPlayerFollowID", "getPlayerSelectID", "getPlayerBattle",
		"getPlayerInventory", "getPlayerInventoryItem", "playerCheckItemPresence" };
	const std::vector<std::string> creature = { "setCreatureName", "getCreatureID", "setCreatureShine",
		"getCreatureShine", "getCreatureName", "getCreaturePosition", "getCreatureHealth", "getCreatureSkull",
		"getCreatureShield", "getCreatureWar", "getCreatureStep" };
	const std::vector<std::string> cooldowns = { "newCooldown", "deleteCooldown", "addCooldown", "removeCooldown",
		"castCooldown", "castCooldownGroup" };
	const std::vector<std::string> container = { "CONTAINER_FREE", "CONTAINER_EQUIPMENT", "CONTAINER_TRADE",
		"CONTAINER_INVENTORY", "getContainer", "containerGetLastIndex", "containerResetLastIndex",
		"containerGetPlaces", "containerGetSize", "containerGetItem", "isContainer", "hasParent" };
	// The lists hold constants such as CONTAINER_FREE as well as functions, because each becomes a
	// global. A renamed, added or moved entry in a module fails here.
	EXPECT_EQ(RegisteredNames(Cooldowns::LuaRegisterFunctions), cooldowns);
	EXPECT_EQ(RegisteredNames(Container::LuaRegisterFunctions), container);
	EXPECT_EQ(RegisteredNames(Map::LuaRegisterFunctions), map);
	EXPECT_EQ(RegisteredNames(MiniMap::LuaRegisterFunctions), minimap);
	EXPECT_EQ(RegisteredNames(Player::LuaRegisterFunctions), player);
	EXPECT_EQ(RegisteredNames(Creature::LuaRegisterFunctions), creature);
	const std::vector<std::string> channel = { "CHANNEL_NPC", "CHANNEL_SERVER_LOG", "CHANNEL_DEFAULT",
		"CHANNEL_PRIVATE", "openChannel", "channelAddMessage" };
	EXPECT_EQ(RegisteredNames(Channel::LuaRegisterFunctions), channel);
	const std::vector<std::string> game = { "messageBox", "getMouse", "getKeyboard", "getResolution", "takeScreenshot",
		"setPointer", "getPointer", "getHotkeyPtr", "setHotkey", "getHotkey", "clearHotkey", "getHotkeyItemContainer",
		"setHotkeyItemContainer", "divideText", "doPlayerLogout", "doPlayerSay", "doPlayerMove", "doPlayerTurn",
		"doPlayerAttack", "doPlayerFollow", "doMoveThing", "doUseThing", "doUseWithThing", "doUseThingBattle",
		"doUseHotkey", "doContainerClose", "doContainerMoveUp", "doAddMagicEffect", "doAddDistanceShot",
		"doAddAnimatedText", "doRequestChannels", "doRequestOutfit", "doRequestSpells", "doRequestQuestLog", "doQuit" };
	EXPECT_EQ(RegisteredNames(Game::LuaRegisterFunctions), game);

	// The whole registry: the core, then every built module in its place.
	std::vector<std::function<void(lua_State*)> > modules = {
		RealTime::LuaRegisterFunctions, Protocol::LuaRegisterFunctions, INILoader::LuaRegisterFunctions, Mouse::LuaRegisterFunctions,
		Keyboard::LuaRegisterFunctions, Windows::LuaRegisterFunctions, GUIManager::LuaRegisterFunctions,
		Game::LuaRegisterFunctions, Item::LuaRegisterFunctions, Map::LuaRegisterFunctions,
		MiniMap::LuaRegisterFunctions, Cooldowns::LuaRegisterFunctions,
		Icons::LuaRegisterFunctions, Channel::LuaRegisterFunctions, Container::LuaRegisterFunctions,
		Player::LuaRegisterFunctions, Creature::LuaRegisterFunctions,
		SFX_System::LuaRegisterFunctions, Bot::LuaRegisterFunctions, Text::LuaRegisterFunctions };
	// Built from the core list and each module's own names, so a new module has to be added to the
	// list above at the place where it registers.
	std::vector<std::string> expected = core;
	for (std::function<void(lua_State*)>& module : modules) {
		std::vector<std::string> names = RegisteredNames(module);
		EXPECT_FALSE(names.empty());
		expected.insert(expected.end(), names.begin(), names.end());
	}
	// Here everything registers into one state, where a repeated name is listed once. If two
	// modules set the same name, expected would be longer, so equality also shows that no module
	// replaces a name of another.
	EXPECT_EQ(RegisteredNames(LuaScript::RegisterFunctions), expected);
}

TEST(LuaScriptRegistry, ModulesComeAfterTheCoreThroughTheInstalledRegistry) {
	const std::vector<std::string> core = RegisteredNames([](lua_State* L) {
		// Takes the installed registry out and puts it back right after the call, since it is
		// shared by the whole process and later tests need it.
		void (*saved)(lua_State*) = LuaScript::registerModules.exchange(NULL);
		LuaScript::RegisterFunctions(L);
		LuaScript::registerModules = saved;
	});
	// Pins the size and the last name, so the list below cannot match by being empty or cut short.
	ASSERT_EQ(core.size(), 14u);
	EXPECT_EQ(core.back(), "getGlobal");

	std::vector<std::string> names = RegisteredNames([](lua_State* L) {
		// The plus turns the lambda into a plain function pointer, the type that registerModules
		// holds. LuaSleep only serves as something to register; it is not called.
		void (*saved)(lua_State*) = LuaScript::registerModules.exchange(
			+[](lua_State* L) { lua_register(L, "moduleFunction", LuaScript::LuaSleep); });
		LuaScript::RegisterFunctions(L);
		LuaScript::registerModules = saved;
	});
	std::vector<std::string> expected = core;
	expected.push_back("moduleFunction");
	EXPECT_EQ(names, expected);
}

}
