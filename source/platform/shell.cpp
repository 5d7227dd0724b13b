/*
 * Starts programs and opens addresses, documents and folders through posix_spawnp. ShellExecuteA
 * sorts the target into one of these, builds the argument list and leaves the start to Spawn,
 * which does not wait for the process to end.
 */
#include "platform/shell.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/const.h"
#include "core/logger.h"

extern char** environ;

namespace {

const intptr_t SHELL_STARTED = 42;
const intptr_t SHELL_FAILED = 2;

bool IsAddress(const std::string& file) {
	return file.find("://") != std::string::npos || file.compare(0, 4, "www.") == 0 ||
		file.compare(0, 7, "mailto:") == 0;
}

std::string SlashPath(std::string path) {
	for (char& c : path)
		if (c == '\\')
			c = '/';
	return path;
}

// Needs at least one argument, the first being the program; a name without a slash is looked up in
// PATH. The pointers in argv borrow from args, which must stay unchanged until the spawn returns.
bool Spawn(const std::vector<std::string>& args, const std::string& directory) {
	std::vector<char*> argv;
	for (const std::string& a : args)
		argv.push_back(const_cast<char*>(a.c_str()));
	argv.push_back(NULL);

	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	// Changes the folder in the child only; this process keeps its own.
	if (!directory.empty())
		posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

	pid_t pid = 0;
	// The error comes back as the result, not in errno.
	int error = posix_spawnp(&pid, argv[0], &actions, NULL, argv.data(), environ);
	posix_spawn_file_actions_destroy(&actions);
	if (error != 0) {
		Logger::AddLog("ShellExecuteA()", "Cannot start \"" + args[0] + "\": " + strerror(error), LOG_WARNING);
		return false;
	}
	// Nobody waits for what the shell starts; a thread reaps it so no zombie stays.
	std::thread([pid]() {
		int status = 0;
		// A signal can break off the wait, so it is tried again on EINTR.
		while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
	}).detach();
	return true;
}

}

// Quotes are dropped and may start or end inside a word: -a "b c"d gives -a and b cd. An unclosed
// quote runs to the end of the line.
std::vector<std::string> PlatformSplitParameters(const std::string& parameters) {
	std::vector<std::string> words;
	std::string word;
	bool inWord = false;
	bool quoted = false;
	for (char c : parameters) {
		if (c == '"') {
			quoted = !quoted;
			// Set for the quote itself, so that "" yields an empty word instead of none.
			inWord = true;
		}
		else if ((c == ' ' || c == '\t') && !quoted) {
			if (inWord)
				words.push_back(word);
			word.clear();
			inWord = false;
		}
		else {
			word += c;
			inWord = true;
		}
	}
	if (inWord)
		words.push_back(word);
	return words;
}

intptr_t ShellExecuteA(HWND, const char* operation, const char* file, const char* parameters,
	const char* directory, int) {
	if (operation && *operation && strcmp(operation, "open") != 0)
		return SHELL_FAILED;
	if (!file || !*file)
		return SHELL_FAILED;

	std::string target = file;
	std::string folder = directory ? SlashPath(directory) : "";
	std::vector<std::string> args;
	if (IsAddress(target)) {
		args.push_back("xdg-open");
		args.push_back(target);
		return Spawn(args, folder) ? SHELL_STARTED : SHELL_FAILED;
	}

	target = SlashPath(target);
	// The check runs in this process, so it needs the folder in front; the child starts inside the
	// folder and gets the target without it. For doc/a.txt in /g, stat sees /g/doc/a.txt and the
	// opener gets doc/a.txt.
	std::string where = (target[0] != '/' && !folder.empty()) ? folder + "/" + target : target;
	struct stat info;
	bool exists = (stat(where.c_str(), &info) == 0);
	// A file that does not exist passes on as a program, since a bare name may still be found in
	// PATH.
	if (exists && !(S_ISREG(info.st_mode) && access(where.c_str(), X_OK) == 0)) {
		// A document or a folder: the desktop knows what opens it.
		args.push_back("xdg-open");
		args.push_back(target);
		return Spawn(args, folder) ? SHELL_STARTED : SHELL_FAILED;
	}

	// A program: a relative path keeps its folder part, so it is not looked up in PATH.
	if (exists && target.find('/') == std::string::npos)
		target = "./" + target;
	args.push_back(target);
	std::vector<std::string> words = PlatformSplitParameters(parameters ? parameters : "");
	args.insert(args.end(), words.begin(), words.end());
	return Spawn(args, folder) ? SHELL_STARTED : SHELL_FAILED;
}
