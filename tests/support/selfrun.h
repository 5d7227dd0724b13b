#ifndef __TESTS_SUPPORT_SELFRUN_H_
#define __TESTS_SUPPORT_SELFRUN_H_

#include <string>
#include <vector>

// What a test run in a child process left behind.
struct ChildRun {
	bool exited;      // ended through exit, not by a signal
	int exitCode;
	int signal;       // the signal that ended it, 0 when it exited
	std::string out;  // standard output
	std::string err;  // standard error
};

// Runs this test program again with only the tests the filter names, with the
// extra environment entries ("NAME=value") added; an ASAN_OPTIONS entry adds its
// options to the parent's. The sanitizers leave the crash signals to the program's
// own handler there. A child still running after
// timeoutSeconds (0: no limit) is killed, which shows as ended by SIGKILL.
ChildRun RunTestInChild(const std::string& filter, const std::vector<std::string>& env, int timeoutSeconds = 0);

// The same, on a virtual display of the child's own, for tests that need
// the keyboard focus, which windows of tests running beside them can take.
ChildRun RunTestOnOwnDisplay(const std::string& filter, const std::vector<std::string>& env);

// Runs another program (its path, then its arguments) in the same way.
ChildRun RunProgramInChild(const std::vector<std::string>& command, const std::vector<std::string>& env, int timeoutSeconds = 0);

// A new empty folder under /tmp.
std::string MakeTempFolder();
std::string ReadWholeFile(const std::string& path);

#endif
