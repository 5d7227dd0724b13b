/*
 * Spawns a child, reads its standard output to the end if asked to, and only then waits for its
 * exit code, so a full pipe cannot block the child for good.
 */
#include "support/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int RunProgram(const std::vector<std::string>& args, std::string* output) {
	if (args.empty())
		return -1;
	std::vector<char*> argv;
	for (const std::string& a : args)
		argv.push_back(const_cast<char*>(a.c_str()));
	argv.push_back(nullptr);

	int fds[2] = {-1, -1};
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	if (output) {
		if (pipe(fds) != 0)
			return -1;
		posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
		posix_spawn_file_actions_addclose(&actions, fds[0]);
	}
	pid_t pid = 0;
	int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
	posix_spawn_file_actions_destroy(&actions);
	if (output) {
		// While the parent holds the write end open, read would never report the end of the
		// output.
		close(fds[1]);
		if (error == 0) {
			char buffer[4096];
			ssize_t n;
			while ((n = read(fds[0], buffer, sizeof(buffer))) > 0)
				output->append(buffer, (size_t)n);
		}
		close(fds[0]);
	}
	if (error != 0)
		return -1;
	int status = 0;
	if (waitpid(pid, &status, 0) < 0)
		return -1;
	// A child ended by a signal has no exit code and gives -1 too.
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
