/*
 * Runs INI text through INILoader and checks the names and values that come out, then checks that
 * saved text reads back the same. The plain tests stay in memory with OpenString and SaveString,
 * while those on INILoaderFileTest save and open files by relative name. OpenString adds to what a
 * loader already holds, so a test that needs a fresh document makes a new INILoader. Look-ups work
 * either by name or by entry position, and both forms are checked against each other where names
 * repeat.
 */
#include <map>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/filemanager.h"
#include "core/iniloader.h"
#include "support/temp_tree.h"

namespace {

// A list in document order, not a map by name, so repeated names stay separate entries. The inner
// map is keyed by value position and leaves gaps out.
typedef std::vector<std::pair<std::string, std::map<int32_t, std::string> > > Entries;

// Every entry of a document with all its values, read through the public getters.
Entries Dump(INILoader& ini) {
	Entries entries;
	for (unsigned int pos = 0; pos < ini.GetSize(); pos++) {
		std::map<int32_t, std::string> values;
		// Only positions 0 to 7 are compared, so a parse case must keep to eight values per name.
		for (int32_t index = 0; index < 8; index++) {
			std::string value = ini.GetValue(pos, index);
			// The getter answers "" for a missing value and for a quoted empty one alike, so
			// neither shows up in the dump.
			if (!value.empty())
				values[index] = value;
		}
		entries.push_back(std::make_pair(ini.GetVarName(pos), values));
	}
	return entries;
}

struct ParseCase {
	const char* what;
	std::string text;
	Entries expected;
};

}

TEST(INILoaderTest, ReadsTheCharacterRules) {
	// Two quotes in a row open a raw value that runs to the end of the line. In A = "", "x" the
	// rest after them is , "x" and becomes value 0 as it stands, with no second value.
	const std::vector<ParseCase> cases = {
		{ "two commas leave a gap", "A = \"1\",,\"3\"", { { "A", { { 0, "1" }, { 2, "3" } } } } },
		{ "quoted empty value swallows the line", "A = \"\", \"x\"", { { "A", { { 0, ", \"x\"" } } } } },
		{ "raw value keeps quotes and commas", "A = \"\"say \"hi\", now", { { "A", { { 0, "say \"hi\", now" } } } } },
		{ "unquoted value is dropped", "A = 5", { { "A", {} } } },
		{ "blanks around the name go, blanks in quotes stay", "   A   =  \" x \"", { { "A", { { 0, " x " } } } } },
		{ "a tab before the name stays", "\tA = \"1\"", { { "\tA", { { 0, "1" } } } } },
		{ "a line without equals sign is a bare name", "[Section]", { { "[Section]", {} } } },
		{ "quotes and commas before the equals sign are the name", "a\"b,c = \"1\"", { { "a\"b,c", { { 0, "1" } } } } },
		{ "an equals sign inside a value stays", "A = \"x=y\"", { { "A", { { 0, "x=y" } } } } },
		{ "the last line needs no line break", "B = \"1\"\nA = \"\"xyz", { { "B", { { 0, "1" } } }, { "A", { { 0, "xyz" } } } } },
		{ "CR LF reads as LF", "A = \"1\"\r\nB = \"2\"\r\n", { { "A", { { 0, "1" } } }, { "B", { { 0, "2" } } } } },
		{ "an empty name drops the line", "= \"x\"\n  \nA", { { "A", {} } } },
		{ "zero bytes are characters", std::string("A = \"a\0b\"", 9), { { "A", { { 0, std::string("a\0b", 3) } } } } },
	};

	for (const ParseCase& c : cases) {
		// A new loader for each case, as OpenString would add the text to the entries of the case
		// before.
		INILoader ini;
		EXPECT_TRUE(ini.OpenString(c.text));
		EXPECT_EQ(Dump(ini), c.expected) << c.what;
	}
}

TEST(INILoaderTest, QuotedEmptyValueIsPresentButEmpty) {
	INILoader ini;
	// The raw value has no characters here and ends at the line break, so B is still read as an
	// entry of its own.
	ini.OpenString("A = \"\"\nB = \"1\"");
	EXPECT_EQ(ini.GetSize(), 2u);
	EXPECT_EQ(ini.GetValue("A", 0), "");
	EXPECT_EQ(ini.GetValue("B", 0), "1");
}

TEST(INILoaderTest, DuplicateNamesLastValueWinsAndSetChangesAll) {
	INILoader ini;
	ini.OpenString("A = \"1\", \"2\"\nA = \"3\"");
	EXPECT_EQ(ini.GetSize(), 2u);
	// The last entry that has the position wins: position 0 comes from the second line, while
	// position 1 falls back to the first because the second line has one value.
	EXPECT_EQ(ini.GetValue("A", 0), "3");
	EXPECT_EQ(ini.GetValue("A", 1), "2");
	// Names are compared with regard to case.
	EXPECT_EQ(ini.GetValue("a", 0), "");

	ini.SetValue("A", "x", 0);
	EXPECT_EQ(ini.GetValue(0u, 0), "x");
	EXPECT_EQ(ini.GetValue(1u, 0), "x");
	EXPECT_EQ(ini.GetValue(0u, 1), "2");
	EXPECT_EQ(ini.GetSize(), 2u);

	// Opening again appends: the two old entries stay and two more follow, which makes four.
	ini.OpenString("A = \"1\", \"2\"\nA = \"3\"");
	EXPECT_EQ(ini.GetSize(), 4u);
}

TEST(INILoaderTest, SetValueOnEmptyDocumentAppendsOneEntry) {
	INILoader ini;
	// One entry is made for the unknown name, and positions 0 to 2 before the value read as empty.
	ini.SetValue("K", "v", 3);
	EXPECT_EQ(ini.GetSize(), 1u);
	EXPECT_EQ(ini.GetVarName(0), "K");
	EXPECT_EQ(ini.GetValue("K", 3), "v");
	EXPECT_EQ(ini.GetValue("K", 0), "");
	// The size is one past the last entry, and both getters answer it with an empty string.
	EXPECT_EQ(ini.GetVarName(ini.GetSize()), "");
	EXPECT_EQ(ini.GetValue(ini.GetSize(), 0), "");
}

// Settings, language texts, version lists and server lists come as large as a file can be,
// and their readers look up every name they hold: each look-up must find the right entry
// among a hundred thousand, also past many entries of its own name that hold nothing.
TEST(INILoaderTest, LargeDocumentFindsEveryValue) {
	const int names = 100000;
	const int listed = 20000;
	std::string text;
	for (int i = 0; i < names; i++)
		text += "NAME" + std::to_string(i) + " = \"" + std::to_string(i) + "\", \"x\"\n";
	text += "LIST = ";
	for (int i = 0; i < listed; i++)
		text += (i ? ", \"v" : "\"v") + std::to_string(i) + "\"";
	text += "\n";
	// These bare entries stand behind the full LIST entry. As the last value wins, walking back
	// over them one by one would cost 20,000 steps for each of 20,000 values, 400 million in all.
	for (int i = 0; i < listed; i++)
		text += "LIST\n";

	INILoader ini;
	ASSERT_TRUE(ini.OpenString(text));
	ASSERT_EQ(ini.GetSize(), (unsigned int)(names + 1 + listed));
	for (int i = 0; i < names; i++) {
		std::string name = "NAME" + std::to_string(i);
		ASSERT_EQ(ini.GetValue(name, 0), std::to_string(i)) << name;
		ASSERT_EQ(ini.GetValue(name, 1), "x") << name;
		ASSERT_EQ(ini.GetValue(name, 2), "") << name;
	}
	for (int i = 0; i < listed; i++)
		ASSERT_EQ(ini.GetValue("LIST", i), "v" + std::to_string(i));
	EXPECT_EQ(ini.GetValue("LIST", listed), "");

	// Set on a name held many times changes every entry of it.
	ini.SetValue("LIST", "all", 7);
	EXPECT_EQ(ini.GetValue("LIST", 7), "all");
	// The NAME entries take positions 0 to 99999, the filled LIST is 100000 and the bare ones end
	// at 120000, so these two lines check the first and the last LIST.
	EXPECT_EQ(ini.GetValue((unsigned int)names, 7), "all");
	EXPECT_EQ(ini.GetValue((unsigned int)(names + listed), 7), "all");
	EXPECT_EQ(ini.GetSize(), (unsigned int)(names + 1 + listed));

	// A document built by setting new names, as the savers do, holds each once.
	INILoader built;
	for (int i = 0; i < names; i++)
		built.SetValue("KEY" + std::to_string(i), std::to_string(i), i % 3);
	ASSERT_EQ(built.GetSize(), (unsigned int)names);
	for (int i = 0; i < names; i++)
		ASSERT_EQ(built.GetValue("KEY" + std::to_string(i), i % 3), std::to_string(i));
	built.Clear();
	EXPECT_EQ(built.GetValue("KEY0", 0), "");
	// After Clear an old name must count as new, so this makes a first entry again.
	built.SetValue("KEY0", "again", 0);
	EXPECT_EQ(built.GetSize(), 1u);
	EXPECT_EQ(built.GetValue("KEY0", 0), "again");
}

class INILoaderFileTest : public WorkingTreeTest { };

TEST_F(INILoaderFileTest, SaveFileWritesExactBytes) {
	INILoader ini;
	// Saving puts a blank after the comma before a value, so ,,"3" comes out as ,, "3".
	ini.OpenString("A = \"1\",,\"3\"\n[S]\nC = \"\"\nD = \"\"\nE = \"a, b\", \"\"");
	ini.SetValue("C", "say \"hi\", now", 0);
	ASSERT_TRUE(ini.SaveFile("out.ini"));
	// A last value with double quotes is written raw; a gap keeps its commas.
	EXPECT_EQ(ReadTestFile("out.ini"),
		"A = \"1\",, \"3\"\n[S]\nC = \"\"say \"hi\", now\nD = \"\"\nE = \"a, b\", \"\"");

	INILoader back;
	back.OpenString(ReadTestFile("out.ini"));
	EXPECT_EQ(back.GetEntries(), ini.GetEntries());
	EXPECT_EQ(back.GetValue("A", 2), "3");
	EXPECT_EQ(back.GetValue("C", 0), "say \"hi\", now");
	EXPECT_EQ(back.GetValue("E", 0), "a, b");
	EXPECT_EQ(back.GetSize(), 5u);

	// An empty document still creates its file, with no bytes in it.
	INILoader empty;
	ASSERT_TRUE(empty.SaveFile("empty.ini"));
	EXPECT_TRUE(TestFileExists("empty.ini"));
	EXPECT_EQ(ReadTestFile("empty.ini"), "");

	EXPECT_FALSE(ini.SaveFile("no/such/folder/x.ini"));
}

TEST_F(INILoaderFileTest, ValuesTheFormatCannotHoldAreCleanedKeepingPositions) {
	INILoader ini;
	// CR and LF each become one blank, hence two blanks when read back.
	ini.SetValue("A", "line\r\nbreak", 0);
	ini.SetValue("A", "in\"ner", 1);
	ini.SetValue("A", "", 2);
	// A raw value would swallow the rest of the line, so only a last value may be raw. This one
	// loses its quote, while the same kind of text in B is last and survives whole.
	ini.SetValue("A", "\"raw, not last", 3);
	ini.SetValue("A", "last", 4);
	ini.SetValue("B", "\"raw \"kept\", here", 0);
	ini.SetValue("C\nD", "x", 0);
	// An equals sign would end the name at E, so it is dropped and the value is found under EF.
	ini.SetValue("E=F", "y", 0);
	ASSERT_TRUE(ini.SaveFile("clean.ini"));

	INILoader back;
	back.OpenString(ReadTestFile("clean.ini"));
	ASSERT_EQ(back.GetSize(), 4u);
	EXPECT_EQ(back.GetValue("A", 0), "line  break");
	EXPECT_EQ(back.GetValue("A", 1), "inner");
	EXPECT_EQ(back.GetValue("A", 2), "");
	EXPECT_EQ(back.GetValue("A", 3), "raw, not last");
	EXPECT_EQ(back.GetValue("A", 4), "last");
	EXPECT_EQ(back.GetValue("B", 0), "\"raw \"kept\", here");
	EXPECT_EQ(back.GetVarName(2), "C D");
	EXPECT_EQ(back.GetValue("EF", 0), "y");
}

// What a document read from any text saves reads back as the same names and values.
TEST(INILoader, SavedTextReadsBackTheSame) {
	const char* texts[] = {
		"T=,\"b",
		"T = , , \"c\", \"\"",
		"A = \"\"\"x, \"y",
		"A = \"\"",
		"A = \"1\" \"2\", \"\"raw",
		"  N A M E  = \"v\"\nONLY\n=\"nameless\"\n\"Q\",= \"w\"",
		"A = \"a\"\"b\", \"c",
	};
	for (const char* text : texts) {
		INILoader first;
		first.OpenString(text);
		INILoader second;
		// Entries are compared, not text, because saving may change the spacing.
		second.OpenString(first.SaveString());
		EXPECT_EQ(second.GetEntries(), first.GetEntries()) << text << "\nsaved as\n" << first.SaveString();
	}

	INILoader gap;
	gap.OpenString("T=,\"b");
	INILoader back;
	back.OpenString(gap.SaveString());
	// Equal entries would not show a loss that both loaders share, so the values are checked too.
	// The unclosed quote runs to the end of the line.
	EXPECT_EQ(back.GetValue("T", 0), "");
	EXPECT_EQ(back.GetValue("T", 1), "b");
}

TEST_F(INILoaderFileTest, SaveReplacesTheFileALinkPointsTo) {
	WriteTestFile("real.ini", "OLD = \"1\"");
	ASSERT_EQ(symlink("real.ini", "link.ini"), 0);
	INILoader ini;
	ini.SetValue("NEW", "2", 0);
	ASSERT_TRUE(ini.SaveFile("link.ini"));
	EXPECT_EQ(ReadTestFile("real.ini"), "NEW = \"2\"");
	struct stat st;
	// lstat looks at the link itself, where stat would follow it to real.ini and hide that the
	// link was replaced.
	ASSERT_EQ(lstat("link.ini", &st), 0);
	EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(INILoaderFileTest, InterruptedSaveLeavesTheOldFileWhole) {
	const std::string old = "KEEP = \"old settings\"";
	WriteTestFile("settings.ini", old);

	INILoader ini;
	for (int i = 0; i < 200; i++)
		ini.SetValue("KEY" + std::to_string(i), std::string(40, 'v'), 0);

	// The child may write only a few bytes: the save is cut off half way, as by a full disk.
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		// Passing the size limit raises SIGXFSZ, which would kill the child. Ignored, it makes the
		// write fail instead, so SaveFile can return false.
		signal(SIGXFSZ, SIG_IGN);
		struct rlimit limit = { 64, 64 };
		setrlimit(RLIMIT_FSIZE, &limit);
		// _exit leaves out the exit handlers and buffers copied from the parent. Status 0 means
		// the save failed, as it should.
		_exit(ini.SaveFile("settings.ini") ? 1 : 0);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0) << "a cut-off save must report failure";

	EXPECT_EQ(ReadTestFile("settings.ini"), old);
	// No temporary file is left behind.
	std::vector<std::string> names;
	DIR* dir = opendir(".");
	ASSERT_NE(dir, nullptr);
	while (struct dirent* e = readdir(dir))
		if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
			names.push_back(e->d_name);
	closedir(dir);
	EXPECT_EQ(names, std::vector<std::string>({ "settings.ini" }));

	// Without the limit the same save replaces the file.
	ASSERT_TRUE(ini.SaveFile("settings.ini"));
	INILoader back;
	back.OpenString(ReadTestFile("settings.ini"));
	EXPECT_EQ(back.GetSize(), 200u);
}

TEST_F(INILoaderFileTest, OpenFileReadsThroughTheFileTree) {
	WriteTestFile("a.ini", "A = \"1\"");
	INILoader ini;
	// OpenFile fails while no file manager exists.
	ASSERT_EQ(FileManager::fileManager, nullptr);
	EXPECT_FALSE(ini.OpenFile("a.ini"));

	FileManager files;
	EXPECT_FALSE(ini.OpenFile("missing.ini"));
	EXPECT_EQ(ini.GetSize(), 0u);
	EXPECT_TRUE(ini.OpenFile("a.ini"));
	EXPECT_TRUE(ini.OpenFile("./a.ini"));
	// The second path names the same file, and its entry was added behind the first.
	EXPECT_EQ(ini.GetSize(), 2u);
	EXPECT_EQ(ini.GetValue("A", 0), "1");
}
