#ifndef __TESTS_SUPPORT_TEMP_TREE_H_
#define __TESTS_SUPPORT_TEMP_TREE_H_

// A temporary folder for tests that work on files, and a fixture that makes it the
// working directory for the length of a test.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

class TempTree {
public:
	TempTree() {
		char pattern[] = "/tmp/velmora_test_XXXXXX";
		const char* made = mkdtemp(pattern);
		path = made ? made : "";
	}
	~TempTree() {
		if (!path.empty()) {
			std::string command = "rm -rf '" + path + "'";
			if (system(command.c_str()) != 0) { }
		}
	}

	std::string path;
};

// Creates the folders along path and writes the bytes there.
inline void WriteTestFile(const std::string& path, const std::string& bytes) {
	for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1))
		mkdir(path.substr(0, pos).c_str(), 0777);
	std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
	out.write(bytes.data(), (std::streamsize)bytes.size());
}

inline std::string ReadTestFile(const std::string& path) {
	std::ifstream in(path.c_str(), std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool TestFileExists(const std::string& path) {
	struct stat st;
	return lstat(path.c_str(), &st) == 0;
}

// Runs each test inside a fresh temporary working directory.
class WorkingTreeTest : public ::testing::Test {
protected:
	void SetUp() override {
		ASSERT_FALSE(tree.path.empty());
		char buffer[4096];
		ASSERT_NE(getcwd(buffer, sizeof(buffer)), nullptr);
		oldDirectory = buffer;
		ASSERT_EQ(chdir(tree.path.c_str()), 0);
	}
	void TearDown() override {
		if (chdir(oldDirectory.c_str()) != 0) { }
	}

	TempTree tree;
	std::string oldDirectory;
};

#endif
