/*
 * Checks Versioner against files on disk: each test writes a version list, lets Versioner build
 * its file list from a folder or convert the version list in place, and looks at the outcome. A
 * build has to come before the questions put to IsFileOnList and GetFileVersion. The built list is
 * static and outlives a test, so the fixture empties it.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/filemanager.h"
#include "core/iniloader.h"
#include "support/temp_tree.h"
#include "services/versioner.h"

namespace {

class VersionerTest : public WorkingTreeTest {
protected:
	void SetUp() override {
		WorkingTreeTest::SetUp();
		WriteTestFile("pack/a.txt", "a");
		WriteTestFile("pack/sub/b.txt", "b");
		WriteTestFile("pack/unlisted.txt", "u");
		files.reset(new FileManager());
	}
	void TearDown() override {
		files.reset();
		Versioner::files.clear();
		WorkingTreeTest::TearDown();
	}

	std::unique_ptr<FileManager> files;
};

}

TEST_F(VersionerTest, ListsEveryFileWithItsVersionInBothLayouts) {
	struct Case {
		const char* layout;
		std::string versionIni;
	};
	// The version is a line's first value in the current layout and its second in the older one,
	// so "3" and "x","3" both give a.txt version 3. A marker of 0 counts like a missing marker.
	const Case cases[] = {
		{ "current", "VELMORA_UPDATER = \"1\"\nVERSION = \"9\"\na.txt = \"3\"\nsub = \"DIR\"\nsub/b.txt = \"7\"\ngone.txt = \"5\"\n" },
		{ "older", "VERSION = \"9\"\na.txt = \"x\",\"3\"\nsub = \"DIR\"\nsub/b.txt = \"y\",\"7\"\ngone.txt = \"z\",\"5\"\n" },
		{ "marker 0 reads as older", "VELMORA_UPDATER = \"0\"\na.txt = \"x\",\"3\"\nsub/b.txt = \"y\",\"7\"\n" },
	};
	for (const Case& c : cases) {
		// The cases share one tree and nothing is cleared between them, so each build also has to
		// replace the one before.
		WriteTestFile("pack/version.ini", c.versionIni);
		Versioner::UpdateFilesList("./pack", "");

		EXPECT_EQ(Versioner::GetFileVersion("pack/a.txt"), 3) << c.layout;
		EXPECT_EQ(Versioner::GetFileVersion("pack/sub/b.txt"), 7) << c.layout;
		EXPECT_TRUE(Versioner::IsFileOnList("pack/sub")) << c.layout;
		// Version 0 alone does not mean absent: a folder and a file without a line in version.ini
		// are on the list with 0, while the bare a.txt below is not on it and gives 0 too.
		EXPECT_EQ(Versioner::GetFileVersion("pack/sub"), 0) << c.layout;
		EXPECT_TRUE(Versioner::IsFileOnList("pack/unlisted.txt")) << c.layout;
		EXPECT_EQ(Versioner::GetFileVersion("pack/unlisted.txt"), 0) << c.layout;
		// Paths are those below the working directory, and only what is on disk is listed.
		EXPECT_FALSE(Versioner::IsFileOnList("a.txt")) << c.layout;
		EXPECT_EQ(Versioner::GetFileVersion("a.txt"), 0) << c.layout;
		EXPECT_FALSE(Versioner::IsFileOnList("pack/gone.txt")) << c.layout;
		EXPECT_TRUE(Versioner::IsFileOnList("pack/version.ini")) << c.layout;
		EXPECT_EQ(Versioner::files.size(), 5u) << c.layout;
	}
}

TEST_F(VersionerTest, ARebuildReplacesTheListAndAMissingFolderLeavesItEmpty) {
	Versioner::UpdateFilesList("./pack", "");
	EXPECT_TRUE(Versioner::IsFileOnList("pack/a.txt"));
	Versioner::UpdateFilesList("./nothing", "");
	EXPECT_TRUE(Versioner::files.empty());
}

// An update tree of a thousand folders with a long version list: every file gets its own
// version from the one list of the start folder.
TEST_F(VersionerTest, ATreeOfManyFoldersReadsItsListOnce) {
	const int folders = 1000;
	std::string list = "VELMORA_UPDATER = \"1\"\n";
	for (int i = 0; i < 8000; i++)
		list += "elsewhere/file" + std::to_string(i) + " = \"1\"\n";
	for (int f = 0; f < folders; f++) {
		for (int n = 0; n < 2; n++) {
			std::string name = "d" + std::to_string(f) + "/f" + std::to_string(n);
			WriteTestFile("tree/" + name, "x");
			// Folder 3's f1 gets 3 * 2 + 1 + 10 = 17: each file's number is its own, and none is
			// the 0 of a file without a line.
			list += name + " = \"" + std::to_string(f * 2 + n + 10) + "\"\n";
		}
	}
	WriteTestFile("tree/version.ini", list);

	Versioner::UpdateFilesList("./tree", "");

	// Each folder counts along with its two files, and version.ini makes one more: 3001.
	EXPECT_EQ(Versioner::files.size(), (size_t)(folders * 3 + 1));
	for (int f = 0; f < folders; f++) {
		std::string folder = "tree/d" + std::to_string(f);
		ASSERT_TRUE(Versioner::IsFileOnList(folder)) << folder;
		for (int n = 0; n < 2; n++)
			ASSERT_EQ(Versioner::GetFileVersion(folder + "/f" + std::to_string(n)), f * 2 + n + 10) << folder;
	}
	EXPECT_FALSE(Versioner::IsFileOnList("tree/elsewhere/file0"));
}

TEST_F(VersionerTest, ConvertsTheOlderLayout) {
	WriteTestFile("version.ini", "VERSION = \"12\"\nsub = \"DIR\"\nold.txt = \"DEL\",\"3\"\na.txt = \"x\",\"4\"\n"
		"noversion.txt = \"x\"\nVELMORA_UPDATER = \"0\"\n");

	Versioner::ConvertOldToNewVersion("version.ini");

	INILoader ini;
	ASSERT_TRUE(ini.OpenFile("version.ini"));
	// old.txt, marked DEL, is dropped, and the old marker at the end gives way to a new one at the
	// front, which leaves five entries.
	ASSERT_EQ(ini.GetSize(), 5u);
	EXPECT_EQ(ini.GetVarName(0), "VELMORA_UPDATER");
	EXPECT_EQ(ini.GetValue("VELMORA_UPDATER"), "1");
	EXPECT_EQ(ini.GetValue("VERSION"), "12");
	EXPECT_EQ(ini.GetValue("sub"), "DIR");
	EXPECT_EQ(ini.GetValue("a.txt"), "4");
	EXPECT_EQ(ini.GetValue("a.txt", 1), "");
	EXPECT_EQ(ini.GetValue("noversion.txt"), "0");
	EXPECT_EQ(ini.GetValue("old.txt"), "");
}

TEST_F(VersionerTest, ConversionLeavesCurrentAndMissingFilesAlone) {
	// a.txt has two values here, so a conversion that ran despite the marker would show as a
	// changed line.
	const std::string current = "VELMORA_UPDATER = \"1\"\na.txt = \"x\",\"4\"\n";
	WriteTestFile("version.ini", current);
	Versioner::ConvertOldToNewVersion("version.ini");
	EXPECT_EQ(ReadTestFile("version.ini"), current);

	Versioner::ConvertOldToNewVersion("missing.ini");
	EXPECT_FALSE(TestFileExists("missing.ini"));
}
