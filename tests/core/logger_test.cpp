/*
 * Compares the exact text that Logger writes to its session file with what each level, hook and
 * backtrace should produce. Logger keeps its state in static members, so the fixture resets them
 * around each of its tests, stops the clock at a known second and works in a temporary folder. A
 * line is written only between OpenSession and CloseSession, and an error is fatal only if it is
 * written while gameExists answers true. The fixture's fatalHandler counts such errors and
 * returns; the last two tests let one really end a child process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "core/backtrace.h"
#include "core/logger.h"
#include "core/realtime.h"
#include "core/tools.h"

#include "support/selfrun.h"

namespace {

// 2013-01-21 14:05:09 UTC.
const time_lt startSeconds = 1358777109;

// The clock object is gone when this returns, yet later log lines show the time set here, so
// Calculate works on state shared by the whole process.
void SetClock(time_lt ms) {
	RealTime clock;
	clock.Calculate(ms, 1);
}

// The hooks outlive a test unless cleared, and some of them capture the fixture or a test's local
// variables. Without fatalHandler a fatal error ends the process.
void ResetLogger() {
	Logger::level = LOG_INFO;
	Logger::packetBacktrace.clear();
	Logger::functionBacktrace.clear();
	Logger::gameExists = nullptr;
	Logger::playerInfo = nullptr;
	Logger::readMessage = nullptr;
	Logger::saveErrorLog = nullptr;
	Logger::closeConnection = nullptr;
	Logger::setGameIdle = nullptr;
	Logger::postQuit = nullptr;
	Logger::fatalHandler = nullptr;
}

class LoggerTest : public ::testing::Test {
protected:
	std::string folder;
	char oldDir[4096];
	int fatalCalls = 0;
	std::string fatalFunction;
	std::string fatalComment;

	void SetUp() override {
		// The expected lines hold local times, so the zone is fixed; tzset makes the C library
		// read the changed variable.
		setenv("TZ", "UTC", 1);
		tzset();
		ASSERT_NE(getcwd(oldDir, sizeof(oldDir)), nullptr);
		folder = MakeTempFolder();
		ASSERT_EQ(chdir(folder.c_str()), 0);
		ResetLogger();
		Logger::fatalHandler = [this](std::string function, std::string comment) {
			fatalCalls++;
			fatalFunction = function;
			fatalComment = comment;
		};
		// The 42 milliseconds show up as _0042 in the session's file name.
		SetClock(startSeconds * 1000 + 42);
	}

	void TearDown() override {
		// The closing line is still written under the temporary folder, so this comes before the
		// change of directory. ResetLogger then drops the handler that holds this fixture, and the
		// folder is removed once nothing works in it.
		Logger::CloseSession();
		ResetLogger();
		ASSERT_EQ(chdir(oldDir), 0);
		RemoveEx(folder);
	}

	std::string Content() {
		return ReadWholeFile("logs/" + Logger::sessionName);
	}

	// The text written by the lines logged while f runs.
	template<class F>
	std::string Written(F f) {
		// A line break is written before each line but the first, so the part cut out here starts
		// with "\n". It needs an open session, since it measures that session's file.
		size_t before = Content().length();
		f();
		return Content().substr(before);
	}
};

}

TEST_F(LoggerTest, SessionFileNamesAndFirstLine) {
	struct Case {
		time_lt ms;
		const char* name;
	} cases[] = {
		{ 42, "session2013-01-21_14-05-09_0042.log" },
		{ 5, "session2013-01-21_14-05-09_0005.log" },
		{ 123, "session2013-01-21_14-05-09_0123.log" },
		{ 0, "session2013-01-21_14-05-09_0000.log" },
		{ 999, "session2013-01-21_14-05-09_0999.log" },
	};
	for (const Case& c : cases) {
		SetClock(startSeconds * 1000 + c.ms);
		// The session before is not closed first. Each case has its own milliseconds, padded to
		// four digits (5 gives 0005), so each file is new and holds one line.
		Logger::OpenSession();
		EXPECT_EQ(Logger::sessionName, c.name);
		// The "logs" folder did not exist before the first session.
		EXPECT_EQ(ReadWholeFile(std::string("logs/") + c.name), "14:05:09 <INFO> [Logger::OpenSession()] Session has been started.");
	}
}

TEST_F(LoggerTest, LinesAreSeparatedAndTheFileNeverEndsWithABreak) {
	Logger::OpenSession();
	// 3661 seconds are one hour, one minute and one second, which takes 14:05:09 to 15:06:10.
	SetClock((startSeconds + 3661) * 1000 + 7);
	Logger::AddLog("Game::Run()", "one", LOG_INFO);
	Logger::CloseSession();

	std::string name = Logger::sessionName;
	EXPECT_EQ(ReadWholeFile("logs/" + name),
		"14:05:09 <INFO> [Logger::OpenSession()] Session has been started."
		"\n15:06:10 <INFO> [Game::Run()] one"
		"\n15:06:10 <INFO> [Logger::CloseSession()] Session has been closed.");

	// Closed: nothing is written and no error is fatal.
	Logger::gameExists = []() { return true; };
	Logger::AddLog("Game::Run()", "after", LOG_ERROR);
	EXPECT_EQ(ReadWholeFile("logs/" + name).find("after"), std::string::npos);
	EXPECT_EQ(fatalCalls, 0);
}

TEST_F(LoggerTest, WarningsListTheLastSixteenPackets) {
	// No packet type has been added yet, so the first warning has no packet list at all.
	Logger::OpenSession();
	EXPECT_EQ(Written([] { Logger::AddLog("P::Parse()", "early", LOG_WARNING); }),
		"\n14:05:09 <WARNING> [P::Parse()] early");

	for (unsigned short type = 1; type <= 16; type++)
		Logger::AddPacketType(type);
	// The seventeenth type pushes out type 1. Types are written in upper-case hex without a
	// prefix, so 16 appears as 10.
	Logger::AddPacketType(0x1A2);

	EXPECT_EQ(Written([] { Logger::AddLog("P::Parse()", "late", LOG_WARNING); }),
		"\n14:05:09 <WARNING> [P::Parse()] late"
		"\n\tLast Packets: 2, 3, 4, 5, 6, 7, 8, 9, A, B, C, D, E, F, 10, 1A2");
	EXPECT_EQ(Written([] { Logger::AddLog("P::Parse()", "info", LOG_INFO); }),
		"\n14:05:09 <INFO> [P::Parse()] info");
}

TEST_F(LoggerTest, ErrorWithoutGameIsWrittenButNotFatal) {
	Logger::OpenSession();
	Logger::AddPacketType(0x64);
	// A player is only reported while the game exists.
	Logger::playerInfo = [](std::string& name, int32_t& x, int32_t& y, uint8_t& z) {
		name = "Knight";
		x = y = z = 1;
		return true;
	};
	EXPECT_EQ(Written([] { Logger::AddLog("Map::Load()", "bad", LOG_ERROR); }),
		"\n14:05:09 <ERROR> [Map::Load()] bad"
		"\n\tLast Packets: 64"
		"\n\tStack trace: \n\t\t");
	// gameExists is empty after the reset, so the player hook above has no effect and the error is
	// not fatal.
	EXPECT_EQ(fatalCalls, 0);
}

TEST_F(LoggerTest, ErrorWithGameAddsPlayerAndPacketAndIsFatal) {
	Logger::OpenSession();
	Logger::gameExists = []() { return true; };
	Logger::playerInfo = [](std::string& name, int32_t& x, int32_t& y, uint8_t& z) {
		name = "Knight";
		x = 32000;
		y = -5;
		z = 7;
		return true;
	};
	// The message starts at index 2, behind the two nines. The read position counts from that
	// start, so 1 marks the byte 0x05.
	const unsigned char bytes[] = { 9, 9, 0x80, 0x05, 0x00, 0xff };
	Logger::readMessage = [&bytes](NetworkMessage*, PacketView& view) {
		view.buffer = bytes;
		view.capacity = sizeof(bytes);
		view.startPos = 2;
		view.buffSize = 4;
		view.readPos = 1;
		return true;
	};

	// A made-up address: the hook does not look at the message and fills the view from its own
	// bytes.
	NetworkMessage* msg = reinterpret_cast<NetworkMessage*>(0x1);
	EXPECT_EQ(Written([msg] { Logger::AddLog("Protocol::Parse()", "broken", LOG_ERROR, msg); }),
		"\n14:05:09 <ERROR> [Protocol::Parse()] broken"
		"\n\tPlayer:\n\t\tName: Knight\n\t\tPosition: 32000\\-5\\7"
		"\n\tPacket:\n80, <5>, 0, ff"
		"\n\tStack trace: \n\t\t");
	EXPECT_EQ(fatalCalls, 1);
	EXPECT_EQ(fatalFunction, "Protocol::Parse()");
	EXPECT_EQ(fatalComment, "broken");

	// Without a player creature there is no player section; an empty message has no bytes.
	Logger::playerInfo = [](std::string&, int32_t&, int32_t&, uint8_t&) { return false; };
	Logger::readMessage = [&bytes](NetworkMessage*, PacketView& view) {
		view.buffer = bytes;
		view.capacity = sizeof(bytes);
		view.startPos = 0;
		view.buffSize = 0;
		view.readPos = 0;
		return true;
	};
	EXPECT_EQ(Written([msg] { Logger::AddLog("Protocol::Parse()", "empty", LOG_ERROR, msg); }),
		"\n14:05:09 <ERROR> [Protocol::Parse()] empty"
		"\n\tPacket:\n"
		"\n\tStack trace: \n\t\t");

	// Warnings are never fatal.
	Logger::AddLog("Protocol::Parse()", "warn", LOG_WARNING, msg);
	// The two errors above were counted, and the warning added nothing.
	EXPECT_EQ(fatalCalls, 2);
}

TEST_F(LoggerTest, PacketBytesMarkTheReadPosition) {
	const unsigned char bytes[] = { 9, 9, 0x80, 0x05, 0x00, 0xff };
	// A read position at the end (4 of 4) marks no byte. With capacity 4 and start 2 only two
	// bytes remain, so position 3 marks none either. In the last row start plus size wraps round
	// to 3 in 32 bits, which would seem to fit in 6, yet nothing may be printed.
	struct Case {
		uint32_t start, size, read, capacity;
		const char* text;
	} cases[] = {
		{ 2, 4, 1, 6, "80, <5>, 0, ff" },
		{ 2, 4, 0, 6, "<80>, 5, 0, ff" },
		{ 2, 4, 4, 6, "80, 5, 0, ff" },
		{ 0, 0, 0, 6, "" },
		// A size beyond the buffer is cut at its end.
		{ 2, 4, 3, 4, "80, 5" },
		{ 0xFFFFFFFF, 4, 0, 6, "" },
	};
	for (const Case& c : cases) {
		// The view takes the capacity second, while a case lists it last.
		PacketView view = { bytes, c.capacity, c.start, c.size, c.read };
		EXPECT_EQ(Logger::PrintPacket(view), c.text);
	}
}

TEST_F(LoggerTest, NothingIsWrittenOrFatalWithoutASession) {
	Logger::gameExists = []() { return true; };
	Logger::AddLog("Game::Run()", "nobody hears", LOG_ERROR);
	EXPECT_EQ(fatalCalls, 0);
	struct stat st;
	// stat has to fail: a line logged without a session must not even create the folder.
	EXPECT_NE(stat("logs", &st), 0);
}

TEST_F(LoggerTest, LevelFunctionsAndCutComments) {
	Logger::OpenSession();
	// The notice is an INFO line and is written although the new level drops such lines.
	EXPECT_EQ(Written([] { Logger::SetLoggingLevel(LOG_WARNING); }),
		"\n14:05:09 <INFO> [Logger::SetLoggingLevel()] LoggingLevel has been changed.");
	EXPECT_EQ(Written([] { Logger::AddLog("A::B()", "dropped", LOG_INFO); }), "");
	// Set directly, as SetLoggingLevel would write another notice.
	Logger::level = LOG_INFO;

	// A comment is written up to its first NUL character.
	EXPECT_EQ(Written([] { Logger::AddLog("A::B()", std::string("ab\0cd", 5), LOG_INFO); }),
		"\n14:05:09 <INFO> [A::B()] ab");

	// With false as second argument the function is not recorded.
	Logger::AddFunction(1, false);
	EXPECT_TRUE(Logger::functionBacktrace.empty());
	for (unsigned int n = 1; n <= 33; n++)
		Logger::AddFunction(n, true);
	ASSERT_EQ(Logger::functionBacktrace.size(), 32u);
	std::ostringstream id;
	// Each recorded function carries the id of its thread, which is this one.
	id << boost::this_thread::get_id();
	std::string line = Written([] { Logger::AddLog("A::B()", "w", LOG_WARNING); });
	// Newest first; the oldest of the 33 is gone.
	std::string expected = "\n14:05:09 <WARNING> [A::B()] w\n\tLast Functions: ";
	for (unsigned int n = 33; n >= 2; n--)
		expected += "[" + id.str() + "]" + std::to_string(n) + (n > 2 ? ", " : "");
	EXPECT_EQ(line, expected);

	// Cleared so that the error lines below have no function list.
	Logger::functionBacktrace.clear();
	EXPECT_EQ(Written([] { Logger::AbortFunction(SIGSEGV); }),
		"\n14:05:09 <ERROR> [AbortFunction] SIGNAL ILLEGAL MEMORY ACCESS\n\tStack trace: \n\t\t");
	EXPECT_NE(Written([] { Logger::AbortFunction(SIGABRT); }).find("[AbortFunction] SIGNAL ABORT\n"), std::string::npos);
	// A signal without a text of its own leaves the comment empty, but the line is still written.
	EXPECT_NE(Written([] { Logger::AbortFunction(1); }).find("[AbortFunction] \n"), std::string::npos);
}

TEST_F(LoggerTest, CrashSectionsAreIndentedByTheirMargin) {
	// Without a session there is no trace and the text is "none". With one open the trace is
	// empty, and only the line break and the margin remain.
	EXPECT_EQ(PrintStack("\t\t"), "none");
	EXPECT_EQ(PrintExceptionInfo("\t\t"), "");

	Logger::OpenSession();
	EXPECT_EQ(PrintStack("\t\t"), "\n\t\t");

	EXCEPTION_POINTERS record = { EXCEPTION_INT_DIVIDE_BY_ZERO, (void*)0x4a2f0, SIGFPE, 0, NULL };
	exceptionInfo = &record;
	EXPECT_EQ(PrintExceptionInfo("    "), "\n    Exception code: EXCEPTION_INT_DIVIDE_BY_ZERO\n    Exception address: 0x4a2f0\n    ");
	// The global points to a local record, so it must be cleared before the test returns.
	exceptionInfo = NULL;
}

// Closing the session frees the trace buffer that an error line on another thread reads.
TEST_F(LoggerTest, ErrorLinesRaceClosingSessionsSafely) {
	std::atomic<bool> done(false);
	std::thread writer([&done]() {
		while (!done) {
			Logger::AddLog("Race::Writer()", "error", LOG_ERROR);
			// Lets the other thread take the log's lock between lines.
			std::this_thread::yield();
		}
	});
	for (int i = 0; i < 600; i++) {
		Logger::OpenSession();
		// A long trace text widens the time the buffer is read.
		{
			// Held only for this block: the writer needs the same lock to read the buffer, and so
			// gets its chance before the session closes.
			LOCKCLASS lockClass(Logger::lockLogger);
			if (backtrace_output) {
				memset(backtrace_output, 'x', 4000);
				backtrace_output[4000] = '\0';
			}
		}
		// Closed at a different moment of the writer's line each time.
		std::this_thread::sleep_for(std::chrono::microseconds(i % 300));
		// The pause runs from 0 to 299 microseconds, twice over the 600 rounds.
		Logger::CloseSession();
	}
	// Must come before the join, which would otherwise wait for a loop that never ends.
	done = true;
	writer.join();
	EXPECT_EQ(fatalCalls, 0);
}

// Runs only inside the child process that the next test starts.
TEST(LoggerChild, FatalError) {
	// The variable is both the switch and the folder to work in; in a normal run it is not set and
	// the test is skipped.
	const char* dir = getenv("VELMORA_LOGGER_CHILD");
	if (!dir)
		GTEST_SKIP() << "runs in a child process only";

	ASSERT_EQ(chdir(dir), 0);
	setenv("TZ", "UTC", 1);
	tzset();
	// This test has no fixture, so it sets zone, folder and clock itself. It leaves fatalHandler
	// unset, so the error takes the real way out.
	SetClock(startSeconds * 1000 + 42);
	Logger::OpenSession();
	Logger::gameExists = []() { return true; };
	Logger::playerInfo = [](std::string& name, int32_t& x, int32_t& y, uint8_t& z) {
		name = "Knight";
		x = y = z = 1;
		return true;
	};
	// The hook of the layer above gets the session's path; the log itself writes no marker.
	Logger::saveErrorLog = [](std::string path) {
		// The relative name lands in the child's folder, where the parent looks for it.
		FILE* file = fopen("hooked", "wb");
		fwrite(path.data(), 1, path.size(), file);
		fclose(file);
	};
	Logger::AddLog("Child::Run()", "fatal", LOG_ERROR);
	// Reached only if AddLog comes back, which a fatal error must not do.
	ADD_FAILURE() << "a fatal error returned";
}

TEST(LoggerFatal, ErrorEndsTheChildProcess) {
	std::string dir = MakeTempFolder();
	ChildRun run = RunTestInChild("LoggerChild.FatalError", { "VELMORA_LOGGER_CHILD=" + dir, "VELMORA_NO_DIALOGS=1" });
	EXPECT_TRUE(run.exited);
	// The child has to end by itself with an error code, not by a signal.
	EXPECT_NE(run.exitCode, 0);

	// The name is known beforehand because the child sets its clock to a fixed time.
	std::string session = ReadWholeFile(dir + "/logs/session2013-01-21_14-05-09_0042.log");
	EXPECT_EQ(session,
		"14:05:09 <INFO> [Logger::OpenSession()] Session has been started."
		"\n14:05:09 <ERROR> [Child::Run()] fatal"
		"\n\tPlayer:\n\t\tName: Knight\n\t\tPosition: 1\\1\\1"
		"\n\tStack trace: \n\t\t");
	EXPECT_EQ(ReadWholeFile(dir + "/hooked"), "logs/session2013-01-21_14-05-09_0042.log");
	// access returns 0 for a file that exists, so this demands that there is none.
	EXPECT_NE(access((dir + "/velmora.err").c_str(), F_OK), 0);
	EXPECT_NE(run.err.find("Error: Debug Assertion!\n    Child::Run()\n    fatal\nSee error.log file to get more informations.\n\n\n"), std::string::npos) << run.err;
	RemoveEx(dir);
}
