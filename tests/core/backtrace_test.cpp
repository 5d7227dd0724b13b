/*
 * Checks the crash report from outside, by running a small program that crashes in a chosen way.
 * RunCrash starts it as a child process; the tests then look at its exit code, at the trace on its
 * error output and, where a folder was given, at the session log it left there. The last two tests
 * start no child: they call the signal mapping and the bounded text writer directly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>

#include "core/backtrace.h"
#include "core/tools.h"

#include "support/selfrun.h"

namespace {

// Keeps the lines that begin with an address, one for each frame with the innermost first, and
// drops whatever else the child wrote to its error output.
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

// Runs one of the crashes of the small program beside this one, with the folder it
// writes its session log in.
ChildRun RunCrash(const std::string& name, const std::string& folder = "", std::vector<std::string> env = {},
	int timeoutSeconds = 120) {
	// The child takes its log folder from this variable. Cases that open no session log are run
	// without it.
	if (!folder.empty())
		env.push_back("VELMORA_BACKTRACE_FOLDER=" + folder);
	return RunProgramInChild({ VELMORA_BINARY_DIR "/tests/backtrace_child", name }, env, timeoutSeconds);
}

// Gives an empty string when there is no logs folder or no session file, so the searches in the
// tests fail and print it.
std::string SessionLog(const std::string& dir) {
	std::string log;
	if (DIR* d = opendir((dir + "/logs").c_str())) {
		while (struct dirent* e = readdir(d))
			if (strncmp(e->d_name, "session", 7) == 0)
				log = ReadWholeFile(dir + "/logs/" + e->d_name);
		closedir(d);
	}
	return log;
}

}

TEST(Backtrace, NullWriteNamesTheFaultingFunctionAndLine) {
	std::string dir = MakeTempFolder();
	ChildRun run = RunCrash("NullWrite", dir);
	EXPECT_TRUE(run.exited);
	// The code of a finished report. The child itself returns 2 when it cannot set up its case and
	// 3 when the fault was survived.
	EXPECT_EQ(run.exitCode, 1);

	int faultLine = 0;
	// The child prints the line of its faulting store before it crashes, so edits to that program
	// do not break this test.
	ASSERT_EQ(sscanf(run.out.c_str(), "fault line %d", &faultLine), 1) << run.out;
	std::vector<std::string> lines = TraceLines(run.err);
	ASSERT_GE(lines.size(), 2u) << run.err;
	std::string where = " : backtrace_child : backtrace_child.cpp (" + std::to_string(faultLine) + ") : in function (";
	EXPECT_NE(lines[0].find(where + "(anonymous namespace)::WriteThroughNull(int)) "), std::string::npos) << run.err;
	EXPECT_NE(lines[1].find("backtrace_child.cpp"), std::string::npos) << run.err;
	EXPECT_NE(lines[1].find("in function ((anonymous namespace)::FaultFromACaller()) "), std::string::npos) << run.err;

	// The crash goes into the session log with the exception, the trace and the live blocks.
	std::string log = SessionLog(dir);
	EXPECT_NE(log.find("<ERROR> [ExceptionFilter()] Unhandled exception occured!"
		"\n\tException info: \n\t\tException code: EXCEPTION_ACCESS_VIOLATION\n\t\tException address: 0x"), std::string::npos) << log;
	EXPECT_NE(log.find("\n\tStack trace: \n\t\t0x"), std::string::npos) << log;
	EXPECT_NE(log.find(where), std::string::npos) << log;
	EXPECT_NE(log.find("\n\tMemory dump: \n\t\tPointer: 0x"), std::string::npos) << log;
	// The child makes one tracked int before the fault, so the dump has a block from its own
	// source file to list.
	EXPECT_NE(log.find(", File: backtrace_child.cpp ("), std::string::npos) << log;
	RemoveEx(dir);
}

TEST(Backtrace, DeepRecursionGivesAtMost128Frames) {
	ChildRun run = RunCrash("DeepRecursion");
	EXPECT_TRUE(run.exited);
	EXPECT_EQ(run.exitCode, 1);
	std::vector<std::string> lines = TraceLines(run.err);
	// Recurse(200) down to Recurse(0) makes 201 frames, with WriteThroughNull on top. The trace
	// stops at 128, so the innermost frames are kept and the outer ones, main among them, are cut
	// off.
	ASSERT_EQ(lines.size(), 128u) << run.err;
	EXPECT_NE(lines[0].find("WriteThroughNull"), std::string::npos);
	for (size_t i = 2; i < lines.size(); i++)
		EXPECT_NE(lines[i].find("in function ((anonymous namespace)::Recurse(int)"), std::string::npos) << lines[i];
}

TEST(Backtrace, UnregisterGivesTheSignalsBack) {
	ChildRun run = RunCrash("AfterUnregister");
	EXPECT_TRUE(run.exited);
	// 42 comes from the handler the child installed before registering. Had unregistering put back
	// the default action instead, the child would have died by signal.
	EXPECT_EQ(run.exitCode, 42);
	EXPECT_TRUE(TraceLines(run.err).empty()) << run.err;
}

TEST(Backtrace, StackOverflowIsReportedFromTheHandlersOwnStack) {
	std::string dir = MakeTempFolder();
	ChildRun run = RunCrash("StackOverflow", dir);
	EXPECT_TRUE(run.exited);
	EXPECT_EQ(run.exitCode, 1);
	std::vector<std::string> lines = TraceLines(run.err);
	// Endless recursion fills the trace to its limit; the text shown on failure is cut because the
	// output can be long.
	ASSERT_EQ(lines.size(), 128u) << run.err.substr(0, 2000);
	EXPECT_NE(lines[0].find("Overflow(int)"), std::string::npos) << lines[0];

	std::string log = SessionLog(dir);
	EXPECT_NE(log.find("\n\t\tException code: EXCEPTION_STACK_OVERFLOW\n"), std::string::npos) << log.substr(0, 2000);
	RemoveEx(dir);
}

// The sanitizer gives no thread a signal stack of its own here, as in a normal build: the
// thread-start helper's stack is what the report runs on.
TEST(Backtrace, StackOverflowOnAnotherThreadIsReported) {
	std::string dir = MakeTempFolder();
	ChildRun run = RunCrash("StackOverflowOnASecondThread", dir, { "ASAN_OPTIONS=use_sigaltstack=0" });
	EXPECT_TRUE(run.exited) << "signal " << run.signal;
	EXPECT_EQ(run.exitCode, 1);
	std::vector<std::string> lines = TraceLines(run.err);
	// The number of frames is left open here, but there must be one, as the first is read next.
	ASSERT_FALSE(lines.empty()) << run.err.substr(0, 2000);
	EXPECT_NE(lines[0].find("Overflow(int)"), std::string::npos) << lines[0];

	std::string log = SessionLog(dir);
	EXPECT_NE(log.find("\n\t\tException code: EXCEPTION_STACK_OVERFLOW\n"), std::string::npos) << log.substr(0, 2000);
	RemoveEx(dir);
}

TEST(Backtrace, SecondFaultingThreadWaitsForTheFirstReport) {
	ChildRun run = RunCrash("TwoThreadsFault");
	EXPECT_TRUE(run.exited);
	EXPECT_EQ(run.exitCode, 1);
	std::vector<std::string> lines = TraceLines(run.err);
	// WriteThroughNull is the innermost frame of either thread's fault and appears once in a
	// trace, so counting it counts the reports. The first report lingers for half a second, during
	// which the second thread faults and must print nothing.
	size_t reports = 0;
	for (const std::string& line : lines)
		if (line.find("WriteThroughNull") != std::string::npos)
			reports++;
	EXPECT_EQ(reports, 1u) << run.err;
}

TEST(Backtrace, AReportThatHangsEndsTheProcessAfterTenSeconds) {
	auto start = std::chrono::steady_clock::now();
	// The child sets no longer limit of its own for this case. The 30 seconds given here leave
	// room for the ten-second limit to act first.
	ChildRun run = RunCrash("ReportHangs", "", {}, 30);
	double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	EXPECT_TRUE(run.exited) << "ended by signal " << run.signal;
	EXPECT_EQ(run.exitCode, 1);
	EXPECT_NE(run.err.find("The crash report did not finish in time"), std::string::npos) << run.err;
	// Only the lower bound is checked, with half a second of slack, since a busy machine may take
	// longer.
	EXPECT_GE(seconds, 9.5);
}

TEST(Backtrace, SignalsMapToExceptionCodes) {
	int local = 0;
	// A real stack address, for the mapping compares the faulting address with it: the denied
	// access 64 bytes below it counts as a stack overflow, while the null address in the first
	// case is a plain access violation.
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
	// A code without a name gives the text "unknown", not a null pointer.
	EXPECT_STREQ(ExceptionCodeName(0x12345678), "unknown");
}

TEST(Backtrace, TraceTextIsCutAndTerminated) {
	char buffer[20];
	// Filled with non-zero bytes, so that a terminator found later must have been written by the
	// output functions.
	memset(buffer, 'x', sizeof(buffer));
	output_buffer ob;
	output_init(&ob, buffer, sizeof(buffer));
	EXPECT_STREQ(buffer, "");
	output_print(&ob, "0x%x : %s \n", 0xabc, "module");
	EXPECT_STREQ(buffer, "0xabc : module \n");
	output_print(&ob, "%s", "more");
	// The first text takes 16 characters. Of the 19 that fit before the terminator 3 are left, so
	// "more" is cut to "mor".
	EXPECT_STREQ(buffer, "0xabc : module \nmor");
	EXPECT_EQ(ob.ptr, 19u);
	// Once the buffer is full, further text is dropped and neither the content nor the position
	// moves.
	output_print(&ob, "%s", "lost");
	EXPECT_STREQ(buffer, "0xabc : module \nmor");

	char big[backtraceBufferSize];
	output_init(&ob, big, sizeof(big));
	std::string line(100, 'a');
	// 200 lines of 101 characters make 20200, which must exceed backtraceBufferSize for the checks
	// below to hold.
	for (int i = 0; i < 200; i++)
		output_print(&ob, "%s\n", line.c_str());
	EXPECT_EQ(strlen(big), backtraceBufferSize - 1);
	EXPECT_EQ(ob.ptr, backtraceBufferSize - 1);
}
