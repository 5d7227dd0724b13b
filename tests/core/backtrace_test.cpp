#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <unistd.h>

#include "core/allocator.h"
#include "core/backtrace.h"
#include "core/logger.h"
#include "core/thread.h"
#include "core/tools.h"

#include "support/selfrun.h"

namespace {

volatile int* volatile nullTarget = nullptr;

// The line of the store below.
const int faultLine = __LINE__ + 4;
__attribute__((noinline, no_sanitize("null")))
void WriteThroughNull(int value) {
	volatile int* target = nullTarget;
	*target = value;
}

// Writes through null from a frame of its own, which the trace names next.
__attribute__((noinline))
void FaultFromACaller() {
	WriteThroughNull(1);
	// Not a tail call: this frame stays on the stack.
	asm volatile("");
}

__attribute__((noinline))
int Recurse(int depth) {
	if (depth == 0) {
		WriteThroughNull(depth);
		return 0;
	}
	// A value read back after the call keeps every frame on the stack.
	volatile int keep = depth;
	return Recurse(depth - 1) + keep;
}

volatile bool keepGoing = true;

// Eats the stack until it runs out.
__attribute__((noinline))
int Overflow(int depth) {
	volatile char frame[1024];
	frame[0] = (char)depth;
	int result = (keepGoing ? Overflow(depth + 1) : 0);
	return result + frame[0];
}

std::vector<std::string> TraceLines(const std::string& text) {
	std::vector<std::string> lines;
	std::istringstream ss(text);
	std::string line;
	while (std::getline(ss, line)) {
		if (line.compare(0, 2, "0x") == 0)
			lines.push_back(line);
	}
	return lines;
}

const char* childVar = "VELMORA_BACKTRACE_CHILD";

// Symbolising this large test program on a machine busy with other tests can take
// far longer than a client's report (each frame in the test framework, which has no line
// tables, is looked for through all of the program's: over a minute on two busy cores):
// the children that finish a report get more time.
const unsigned int childReportSeconds = 300;

}

// The three children the tests below start.
TEST(BacktraceChild, NullWrite) {
	const char* dir = getenv(childVar);
	if (!dir)
		GTEST_SKIP() << "runs in a child process only";
	backtrace_watchdog(childReportSeconds);
	ASSERT_EQ(chdir(dir), 0);
	Logger::OpenSession();
	new(M_PLACE) int(5);
	// On a thread of its own, as most of the client's work is. On this thread the trace
	// would go on through the test framework's frames, which have no line tables: the
	// system's binary-file library looks for them through every line table of this large
	// program, a minute's work on a loaded machine.
	boost::thread thread = StartThread([]() { FaultFromACaller(); });
	thread.join();
	ADD_FAILURE() << "the fault was survived";
}

TEST(BacktraceChild, DeepRecursion) {
	if (!getenv(childVar))
		GTEST_SKIP() << "runs in a child process only";
	backtrace_watchdog(childReportSeconds);
	backtrace_register(boost::function<void()>());
	Recurse(200);
	ADD_FAILURE() << "the fault was survived";
}

TEST(BacktraceChild, AfterUnregister) {
	if (!getenv(childVar))
		GTEST_SKIP() << "runs in a child process only";
	struct sigaction action;
	memset(&action, 0, sizeof(action));
	action.sa_handler = [](int) { _exit(42); };
	sigaction(SIGSEGV, &action, NULL);
	backtrace_register(boost::function<void()>());
	backtrace_unregister();
	WriteThroughNull(1);
	ADD_FAILURE() << "the fault was survived";
}

TEST(BacktraceChild, StackOverflow) {
	const char* dir = getenv(childVar);
	if (!dir)
		GTEST_SKIP() << "runs in a child process only";
	backtrace_watchdog(childReportSeconds);
	ASSERT_EQ(chdir(dir), 0);
	Logger::OpenSession();
	Overflow(0);
	ADD_FAILURE() << "the fault was survived";
}

TEST(BacktraceChild, StackOverflowOnASecondThread) {
	const char* dir = getenv(childVar);
	if (!dir)
		GTEST_SKIP() << "runs in a child process only";
	backtrace_watchdog(childReportSeconds);
	ASSERT_EQ(chdir(dir), 0);
	Logger::OpenSession();
	boost::thread thread = StartThread([]() { Overflow(0); });
	thread.join();
	ADD_FAILURE() << "the fault was survived";
}

TEST(BacktraceChild, TwoThreadsFault) {
	if (!getenv(childVar))
		GTEST_SKIP() << "runs in a child process only";
	backtrace_watchdog(childReportSeconds);
	// The first report lingers, so that the second fault surely comes during it.
	backtrace_register([]() { usleep(500 * 1000); });
	std::atomic<int> ready(0);
	auto run = [&ready]() {
		ready++;
		while (ready < 2) { }
		WriteThroughNull(2);
	};
	std::thread first(run);
	std::thread second(run);
	first.join();
	second.join();
	ADD_FAILURE() << "the fault was survived";
}

TEST(BacktraceChild, ReportHangs) {
	if (!getenv(childVar))
		GTEST_SKIP() << "runs in a child process only";
	// As a report stuck on the allocator's lock that the faulting code held.
	backtrace_register([]() { for (;;) pause(); });
	WriteThroughNull(3);
	ADD_FAILURE() << "the fault was survived";
}

TEST(Backtrace, NullWriteNamesTheFaultingFunctionAndLine) {
	std::string dir = MakeTempFolder();
	ChildRun run = RunTestInChild("BacktraceChild.NullWrite", { std::string(childVar) + "=" + dir });
	EXPECT_TRUE(run.exited);
	EXPECT_EQ(run.exitCode, 1);

	std::vector<std::string> lines = TraceLines(run.err);
	ASSERT_GE(lines.size(), 2u) << run.err;
	std::string where = " : velmora_tests : backtrace_test.cpp (" + std::to_string(faultLine) + ") : in function (";
	EXPECT_NE(lines[0].find(where + "(anonymous namespace)::WriteThroughNull(int)) "), std::string::npos) << run.err;
	EXPECT_NE(lines[1].find("backtrace_test.cpp"), std::string::npos) << run.err;
	EXPECT_NE(lines[1].find("in function ((anonymous namespace)::FaultFromACaller()) "), std::string::npos) << run.err;

	// The crash goes into the session log with the exception, the trace and the live blocks.
	std::string log;
	std::string logs = dir + "/logs";
	std::vector<std::string> names;
	if (DIR* d = opendir(logs.c_str())) {
		while (struct dirent* e = readdir(d))
			if (strncmp(e->d_name, "session", 7) == 0)
				log = ReadWholeFile(logs + "/" + e->d_name);
		closedir(d);
	}
	EXPECT_NE(log.find("<ERROR> [ExceptionFilter()] Unhandled exception occured!"
		"\n\tException info: \n\t\tException code: EXCEPTION_ACCESS_VIOLATION\n\t\tException address: 0x"), std::string::npos) << log;
	EXPECT_NE(log.find("\n\tStack trace: \n\t\t0x"), std::string::npos) << log;
	EXPECT_NE(log.find(where), std::string::npos) << log;
	EXPECT_NE(log.find("\n\tMemory dump: \n\t\tPointer: 0x"), std::string::npos) << log;
	EXPECT_NE(log.find(", File: backtrace_test.cpp ("), std::string::npos) << log;
	RemoveEx(dir);
}

TEST(Backtrace, DeepRecursionGivesAtMost128Frames) {
	ChildRun run = RunTestInChild("BacktraceChild.DeepRecursion", { std::string(childVar) + "=1" });
	EXPECT_TRUE(run.exited);
	EXPECT_EQ(run.exitCode, 1);
	std::vector<std::string> lines = TraceLines(run.err);
	ASSERT_EQ(lines.size(), 128u) << run.err;
	EXPECT_NE(lines[0].find("WriteThroughNull"), std::string::npos);
	for (size_t i = 2; i < lines.size(); i++)
		EXPECT_NE(lines[i].find("in function ((anonymous namespace)::Recurse(int)"), std::string::npos) << lines[i];
}

TEST(Backtrace, UnregisterGivesTheSignalsBack) {
	ChildRun run = RunTestInChild("BacktraceChild.AfterUnregister", { std::string(childVar) + "=1" });
	EXPECT_TRUE(run.exited);
	EXPECT_EQ(run.exitCode, 42);
	EXPECT_TRUE(TraceLines(run.err).empty()) << run.err;
}

TEST(Backtrace, StackOverflowIsReportedFromTheHandlersOwnStack) {
	std::string dir = MakeTempFolder();
	ChildRun run = RunTestInChild("BacktraceChild.StackOverflow", { std::string(childVar) + "=" + dir });
	EXPECT_TRUE(run.exited);
	EXPECT_EQ(run.exitCode, 1);
	std::vector<std::string> lines = TraceLines(run.err);
	ASSERT_EQ(lines.size(), 128u) << run.err.substr(0, 2000);
	EXPECT_NE(lines[0].find("Overflow(int)"), std::string::npos) << lines[0];

	std::string log;
	if (DIR* d = opendir((dir + "/logs").c_str())) {
		while (struct dirent* e = readdir(d))
			if (strncmp(e->d_name, "session", 7) == 0)
				log = ReadWholeFile(dir + "/logs/" + e->d_name);
		closedir(d);
	}
	EXPECT_NE(log.find("\n\t\tException code: EXCEPTION_STACK_OVERFLOW\n"), std::string::npos) << log.substr(0, 2000);
	RemoveEx(dir);
}

// The sanitizer gives no thread a signal stack of its own here, as in a normal build: the
// thread-start helper's stack is what the report runs on.
TEST(Backtrace, StackOverflowOnAnotherThreadIsReported) {
	std::string dir = MakeTempFolder();
	ChildRun run = RunTestInChild("BacktraceChild.StackOverflowOnASecondThread",
		{ std::string(childVar) + "=" + dir, "ASAN_OPTIONS=use_sigaltstack=0" }, childReportSeconds + 60);
	EXPECT_TRUE(run.exited) << "signal " << run.signal;
	EXPECT_EQ(run.exitCode, 1);
	std::vector<std::string> lines = TraceLines(run.err);
	ASSERT_FALSE(lines.empty()) << run.err.substr(0, 2000);
	EXPECT_NE(lines[0].find("Overflow(int)"), std::string::npos) << lines[0];

	std::string log;
	if (DIR* d = opendir((dir + "/logs").c_str())) {
		while (struct dirent* e = readdir(d))
			if (strncmp(e->d_name, "session", 7) == 0)
				log = ReadWholeFile(dir + "/logs/" + e->d_name);
		closedir(d);
	}
	EXPECT_NE(log.find("\n\t\tException code: EXCEPTION_STACK_OVERFLOW\n"), std::string::npos) << log.substr(0, 2000);
	RemoveEx(dir);
}

TEST(Backtrace, SecondFaultingThreadWaitsForTheFirstReport) {
	ChildRun run = RunTestInChild("BacktraceChild.TwoThreadsFault", { std::string(childVar) + "=1" });
	EXPECT_TRUE(run.exited);
	EXPECT_EQ(run.exitCode, 1);
	std::vector<std::string> lines = TraceLines(run.err);
	size_t reports = 0;
	for (const std::string& line : lines)
		if (line.find("WriteThroughNull") != std::string::npos)
			reports++;
	EXPECT_EQ(reports, 1u) << run.err;
}

TEST(Backtrace, AReportThatHangsEndsTheProcessAfterTenSeconds) {
	auto start = std::chrono::steady_clock::now();
	ChildRun run = RunTestInChild("BacktraceChild.ReportHangs", { std::string(childVar) + "=1" }, 30);
	double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	EXPECT_TRUE(run.exited) << "ended by signal " << run.signal;
	EXPECT_EQ(run.exitCode, 1);
	EXPECT_NE(run.err.find("The crash report did not finish in time"), std::string::npos) << run.err;
	EXPECT_GE(seconds, 9.5);
}

TEST(Backtrace, SignalsMapToExceptionCodes) {
	int local = 0;
	void* sp = &local;
	struct Case {
		int signal;
		int code;
		void* address;
		const char* name;
	} cases[] = {
		{ SIGSEGV, SEGV_MAPERR, NULL, "EXCEPTION_ACCESS_VIOLATION" },
		{ SIGSEGV, SEGV_ACCERR, (void*)((uintptr_t)sp - 64), "EXCEPTION_STACK_OVERFLOW" },
		{ SIGBUS, BUS_ADRALN, NULL, "EXCEPTION_DATATYPE_MISALIGNMENT" },
		{ SIGBUS, BUS_ADRERR, NULL, "EXCEPTION_IN_PAGE_ERROR" },
		{ SIGFPE, FPE_INTDIV, NULL, "EXCEPTION_INT_DIVIDE_BY_ZERO" },
		{ SIGFPE, FPE_INTOVF, NULL, "EXCEPTION_INT_OVERFLOW" },
		{ SIGFPE, FPE_FLTDIV, NULL, "EXCEPTION_FLT_DIVIDE_BY_ZERO" },
		{ SIGFPE, FPE_FLTINV, NULL, "EXCEPTION_FLT_INVALID_OPERATION" },
		{ SIGFPE, FPE_FLTSUB, NULL, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED" },
		{ SIGILL, ILL_ILLOPC, NULL, "EXCEPTION_ILLEGAL_INSTRUCTION" },
		{ SIGILL, ILL_PRVOPC, NULL, "EXCEPTION_PRIV_INSTRUCTION" },
		{ SIGTRAP, TRAP_BRKPT, NULL, "EXCEPTION_BREAKPOINT" },
		{ SIGABRT, 0, NULL, "unknown" },
	};
	for (const Case& c : cases)
		EXPECT_STREQ(ExceptionCodeName(SignalToExceptionCode(c.signal, c.code, c.address, sp)), c.name) << c.signal << "/" << c.code;
	EXPECT_STREQ(ExceptionCodeName(0xC00000FD), "EXCEPTION_STACK_OVERFLOW");
	EXPECT_STREQ(ExceptionCodeName(0x12345678), "unknown");
}

TEST(Backtrace, TraceTextIsCutAndTerminated) {
	char buffer[20];
	memset(buffer, 'x', sizeof(buffer));
	output_buffer ob;
	output_init(&ob, buffer, sizeof(buffer));
	EXPECT_STREQ(buffer, "");
	output_print(&ob, "0x%x : %s \n", 0xabc, "module");
	EXPECT_STREQ(buffer, "0xabc : module \n");
	output_print(&ob, "%s", "more");
	EXPECT_STREQ(buffer, "0xabc : module \nmor");
	EXPECT_EQ(ob.ptr, 19u);
	output_print(&ob, "%s", "lost");
	EXPECT_STREQ(buffer, "0xabc : module \nmor");

	char big[backtraceBufferSize];
	output_init(&ob, big, sizeof(big));
	std::string line(100, 'a');
	for (int i = 0; i < 200; i++)
		output_print(&ob, "%s\n", line.c_str());
	EXPECT_EQ(strlen(big), backtraceBufferSize - 1);
	EXPECT_EQ(ob.ptr, backtraceBufferSize - 1);
}
