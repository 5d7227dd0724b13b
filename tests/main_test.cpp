/*
 * Runs the built program as a child process in a temporary folder and judges it by its exit code,
 * its output and the packs it writes. Each run captures both output streams in files, which are
 * read back once the child has ended. The packs are then opened with the program's own
 * FileManager, or read as raw bytes, to check contents and key.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "const.h"
#include "filemanager.h"
#include "support/temp_tree.h"

namespace {

struct RunResult {
	int exitCode;
	std::string out;
	std::string err;
};

// Runs the built program in a folder with the given words as its command line.
RunResult RunVelmora(const std::string& folder, const std::vector<std::string>& words) {
	// The exit code stays -1 when the child could not be started or was ended by a signal.
	RunResult result = { -1, "", "" };
	// The folder has to be an absolute path, since the child opens these files only after it has
	// changed into it.
	std::string outPath = folder + "/.stdout";
	std::string errPath = folder + "/.stderr";

	pid_t child = fork();
	if (child == 0) {
		// The child leaves with _exit, so it does not run the test program's exit handlers or
		// flush its copied buffers. The codes 120, 121 and 122 tell a bad folder, a failed capture
		// file and a failed start apart from the program's own results.
		if (chdir(folder.c_str()) != 0)
			_exit(120);
		int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (out < 0 || err < 0)
			_exit(121);
		dup2(out, 1);
		dup2(err, 2);
		// Set in the child only, so the test process keeps its environment.
		setenv("VELMORA_NO_DIALOGS", "1", 1);
		std::string binary = VELMORA_BINARY_DIR "/velmora";
		std::vector<char*> argv;
		// The vector only borrows these character pointers; the strings behind them live until
		// execv replaces the process. The list must end with NULL.
		argv.push_back((char*)"velmora");
		for (const std::string& word : words)
			argv.push_back((char*)word.c_str());
		argv.push_back(NULL);
		execv(binary.c_str(), argv.data());
		_exit(122);
	}
	int status = 0;
	if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
		result.exitCode = WEXITSTATUS(status);
	result.out = ReadTestFile(outPath);
	result.err = ReadTestFile(errPath);
	// The captures are removed so that the folder holds only what the program left there.
	unlink(outPath.c_str());
	unlink(errPath.c_str());
	return result;
}

const char* usageText = "Wrong compiler usage. Try:\nVelmora.exe compile <output_file> <key>";
const char* successText = "Compiling successful finished!";

}

// The two sources differ in depth and length, so a pack must keep a subfolder's path as well as
// the right sizes.
class CommandLineTest : public WorkingTreeTest {
protected:
	void SetUp() override {
		WorkingTreeTest::SetUp();
		WriteTestFile("VELMORA_PAK/a.txt", "alpha");
		WriteTestFile("VELMORA_PAK/sub/b.txt", std::string(1000, 'b'));
	}
};

TEST_F(CommandLineTest, CompileBuildsPacksThatTheFileTreeServes) {
	// Each run is paired with the key its pack must report; without a key word that is 0.
	const std::vector<std::pair<std::vector<std::string>, uint64_t> > runs = {
		{ { "compile", "zero.pak" }, 0 },
		{ { "compile", "keyed.pak", "12" }, 12 },
	};
	for (const auto& run : runs) {
		RunResult result = RunVelmora(tree.path, run.first);
		// 1 is the exit code of a successful compile; a failed one gives 2.
		EXPECT_EQ(result.exitCode, 1);
		EXPECT_NE(result.err.find("Make sure files you would like to compile\nare copied into VELMORA_PAK folder."), std::string::npos);
		EXPECT_NE(result.err.find(successText), std::string::npos) << result.err;
	}

	// Each pack mounted alone in a folder of its own serves the packed files.
	for (const auto& run : runs) {
		const std::string& pak = run.first[1];
		std::string folder = "mount_" + pak;
		mkdir(folder.c_str(), 0777);
		ASSERT_EQ(rename(pak.c_str(), (folder + "/" + pak).c_str()), 0);
		ASSERT_EQ(chdir(folder.c_str()), 0);
		{
			// Created after the change of folder, because it finds the pack in the current one,
			// and gone again before the test leaves it.
			FileManager files;
			int32_t size = 0;
			unsigned char* data = files.GetFileData("a.txt", &size);
			ASSERT_NE(data, nullptr) << pak;
			EXPECT_EQ(std::string((char*)data, size), "alpha");
			delete[] data;
			data = files.GetFileData("sub/b.txt", &size);
			ASSERT_NE(data, nullptr) << pak;
			EXPECT_EQ(std::string((char*)data, size), std::string(1000, 'b'));
			delete[] data;
			EXPECT_EQ(files.GetFileInfo("a.txt").pakFile, "./" + pak);
			EXPECT_EQ(files.GetFileInfo("a.txt").pakKey, run.second);
		}
		// The next round's mkdir and rename use relative paths, so they need the tree's own folder
		// again.
		ASSERT_EQ(chdir(".."), 0);
	}
}

TEST_F(CommandLineTest, WordsAreCountedByBlanks) {
	RunResult alone = RunVelmora(tree.path, { "compile" });
	// Wrong usage also exits with 1, as success does, so only the text tells them apart.
	EXPECT_EQ(alone.exitCode, 1);
	EXPECT_NE(alone.err.find(usageText), std::string::npos) << alone.err;
	EXPECT_EQ(alone.err.find(successText), std::string::npos);

	// Two blanks in a row leave the output name empty.
	RunResult doubleBlank = RunVelmora(tree.path, { "compile", "", "x.pak" });
	EXPECT_EQ(doubleBlank.exitCode, 1);
	EXPECT_NE(doubleBlank.err.find(usageText), std::string::npos);
	EXPECT_FALSE(TestFileExists("x.pak"));

	// The word may stand inside another; a key's characters count whether digits or not;
	// a third blank ends the key.
	RunResult inside = RunVelmora(tree.path, { "recompile", "r.pak", "12a", "ignored" });
	EXPECT_EQ(inside.exitCode, 1);
	EXPECT_NE(inside.err.find(successText), std::string::npos);
	std::string pak = ReadTestFile("r.pak");
	ASSERT_GE(pak.size(), 8u);
	uint64_t keyField = 0;
	// The first eight bytes hold the key, lowest byte first, combined with the mask by XOR;
	// applying the mask again brings it out.
	for (int i = 0; i < 8; i++)
		keyField |= (uint64_t)(unsigned char)pak[i] << (8 * i);
	// Each character is added after multiplying by ten: "12" gives 12, then 'a' adds 97 - 48 = 49,
	// so 120 + 49 = 169.
	EXPECT_EQ(keyField ^ (uint64_t)PAK_KEY_MASK, 12u * 10 + ('a' - '0'));
}

TEST_F(CommandLineTest, FailedCompileSaysSoAndExitsWithTwo) {
	RunResult result = RunVelmora(tree.path, { "compile", "missing_folder/out.pak" });
	EXPECT_EQ(result.exitCode, 2);
	EXPECT_NE(result.err.find("Compiling failed!"), std::string::npos) << result.err;
	EXPECT_EQ(result.err.find(successText), std::string::npos);

	// Without the source folder there is nothing to pack, and the failed run must not leave an
	// output file behind.
	ASSERT_EQ(system(("rm -rf '" + tree.path + "/VELMORA_PAK'").c_str()), 0);
	result = RunVelmora(tree.path, { "compile", "out.pak" });
	EXPECT_EQ(result.exitCode, 2);
	EXPECT_FALSE(TestFileExists("out.pak"));
}

TEST_F(CommandLineTest, OnlyTheExactWordExtractEndsAtOnce) {
	RunResult extract = RunVelmora(tree.path, { "extract" });
	EXPECT_EQ(extract.exitCode, 1);
	EXPECT_EQ(extract.out, "");

	RunResult more = RunVelmora(tree.path, { "extract", "now" });
	// With a second word the command line is no longer exactly "extract", so the program goes on
	// to its normal start, prints its message and exits with 0.
	EXPECT_EQ(more.exitCode, 0);
	EXPECT_NE(more.out.find("cannot start yet"), std::string::npos);
}
