/*
 * Starts a program as a child process, waits for it and returns how it ended together with what it
 * printed. The public runners differ in the command line they build and the time limit they pass;
 * one function does the work. It prepares the environment, spawns the child with both outputs sent
 * to files in a temporary folder, waits, then reads and removes the files. With files in place of
 * pipes, a child that prints a lot cannot block on a full pipe while the parent only waits.
 */
#include "support/selfrun.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

std::string MakeTempFolder() {
	char tmpl[] = "/tmp/velmora_test_XXXXXX";
	if (!mkdtemp(tmpl))
		return "";
	return tmpl;
}

std::string ReadWholeFile(const std::string& path) {
	std::ifstream file(path, std::ios::binary);
	std::stringstream ss;
	ss << file.rdbuf();
	return ss.str();
}

static ChildRun RunChild(const std::vector<std::string>& command, const std::vector<std::string>& env,
	int timeoutSeconds) {
	// These values stay when the spawn fails: not exited, code -1 and signal 0, a mix that no
	// finished child gives.
	ChildRun run = { false, -1, 0, "", "" };

	std::string folder = MakeTempFolder();
	std::string outPath = folder + "/out.txt";
	std::string errPath = folder + "/err.txt";

	std::vector<std::string> environment;
	std::string asan = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:detect_leaks=0";
	for (char** e = environ; *e; e++) {
		if (strncmp(*e, "ASAN_OPTIONS=", 13) == 0)
			asan = std::string(*e + 13) + ":" + asan;
		// The child runs the test it is named, not a share of the parent's shard.
		else if (strncmp(*e, "GTEST_", 6) != 0)
			environment.push_back(*e);
	}
	// Options the test gives come after, so that they win.
	for (const std::string& e : env)
		if (e.compare(0, 13, "ASAN_OPTIONS=") == 0)
			asan += ":" + e.substr(13);
		else
			environment.push_back(e);
	// With verbosity=1 in the parent and detect_leaks=1 from the test, the list is verbosity=1,
	// the defaults above, then detect_leaks=1; the last value of an option counts.
	environment.push_back("ASAN_OPTIONS=" + asan);

	std::vector<char*> envp;
	// The pointers lead into the strings of environment, so that vector must not change from here
	// until the spawn.
	for (std::string& e : environment)
		envp.push_back(&e[0]);
	envp.push_back(NULL);

	std::vector<std::string> args = command;
	std::vector<char*> argv;
	for (std::string& a : args)
		argv.push_back(&a[0]);
	argv.push_back(NULL);

	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

	pid_t pid;
	int rc = posix_spawnp(&pid, argv[0], &actions, NULL, argv.data(), envp.data());
	posix_spawn_file_actions_destroy(&actions);
	if (rc == 0) {
		int status = 0;
		if (timeoutSeconds > 0) {
			auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
			// WNOHANG gives 0 while the child runs, so the loop asks again every 20 ms until it
			// ends or its time is up.
			while (waitpid(pid, &status, WNOHANG) == 0) {
				if (std::chrono::steady_clock::now() > deadline) {
					kill(pid, SIGKILL);
					// Collects the killed child, so that no zombie stays and status carries
					// SIGKILL.
					waitpid(pid, &status, 0);
					break;
				}
				std::this_thread::sleep_for(std::chrono::milliseconds(20));
			}
		}
		else
			waitpid(pid, &status, 0);
		run.exited = WIFEXITED(status);
		run.exitCode = (run.exited ? WEXITSTATUS(status) : -1);
		run.signal = (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
	}

	run.out = ReadWholeFile(outPath);
	run.err = ReadWholeFile(errPath);
	unlink(outPath.c_str());
	unlink(errPath.c_str());
	rmdir(folder.c_str());
	return run;
}

static std::string SelfPath() {
	char selfPath[4096];
	// readlink writes no terminating zero, so the string is built from the length. The path is
	// resolved here because the link means whichever process opens it: a script would find its
	// shell there.
	ssize_t selfLength = readlink("/proc/self/exe", selfPath, sizeof(selfPath) - 1);
	return (selfLength > 0 ? std::string(selfPath, (size_t)selfLength) : "/proc/self/exe");
}

ChildRun RunTestInChild(const std::string& filter, const std::vector<std::string>& env, int timeoutSeconds) {
	return RunChild({ SelfPath(), "--gtest_filter=" + filter }, env, timeoutSeconds);
}

ChildRun RunTestOnOwnDisplay(const std::string& filter, const std::vector<std::string>& env) {
	return RunChild({ VELMORA_TEST_DIR "/data/own_display.sh", "1280x1024x24", SelfPath(), "--gtest_filter=" + filter }, env, 0);
}

ChildRun RunProgramInChild(const std::vector<std::string>& command, const std::vector<std::string>& env, int timeoutSeconds) {
	return RunChild(command, env, timeoutSeconds);
}
