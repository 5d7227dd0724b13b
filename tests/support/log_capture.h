#ifndef __TESTS_SUPPORT_LOG_CAPTURE_H_
#define __TESTS_SUPPORT_LOG_CAPTURE_H_

// A log session of its own for a test: opened in a temporary working folder, so
// that a test can read back the lines that the code under test logged.

#include <string>

#include <unistd.h>

#include "core/logger.h"
#include "support/selfrun.h"
#include "support/temp_tree.h"

class LogCapture {
public:
	// The test goes on in the log's folder.
	LogCapture() {
		char buffer[4096];
		oldDir = getcwd(buffer, sizeof(buffer)) ? buffer : ".";
		if (chdir(tree.path.c_str()) != 0) { }
		Logger::OpenSession();
	}

	// The test goes on in its own working folder, where its files are: the log is opened in a
	// folder of its own all the same.
	struct InPlace { };
	explicit LogCapture(InPlace) : LogCapture() {
		if (chdir(oldDir.c_str()) != 0) { }
		inPlace = true;
	}

	~LogCapture() {
		Logger::CloseSession();
		if (!inPlace && chdir(oldDir.c_str()) != 0) { }
	}

	std::string Text() {
		return ReadWholeFile(tree.path + "/logs/" + Logger::sessionName);
	}

	// How many times the text appears in the log so far.
	int Count(const std::string& what) {
		std::string text = Text();
		int count = 0;
		for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
			count++;
		return count;
	}

private:
	TempTree tree;
	std::string oldDir;
	bool inPlace = false;
};

#endif
