/*
 * Checks the texts and the language list taken from text.ini. Each test writes the file first and
 * then makes a FileManager, through which the file is found loose or in a pack. Text and Languages
 * keep what they read, or that nothing was found, until their Clear is called.
 */
#include <list>
#include <string>

#include <gtest/gtest.h>

#include "core/filemanager.h"
#include "core/text.h"
#include "support/temp_tree.h"

// Both tables are static and outlive a test, so they are emptied on either side of it; otherwise
// texts from one working tree would answer in the next.
class TextTest : public WorkingTreeTest {
protected:
	void SetUp() override {
		WorkingTreeTest::SetUp();
		Text::Clear();
		Languages::Clear();
	}
	void TearDown() override {
		Text::Clear();
		Languages::Clear();
		WorkingTreeTest::TearDown();
	}
};

TEST_F(TextTest, LooksUpTextsByKeyAndLanguage) {
	WriteTestFile("text.ini",
		"LANGUAGES = \"2\"\r\n"
		"LOADING = \"Loading...\", \"Laden...\"\r\n"
		"LOGIN_T = \"Login\"\r\n"
		"LOGIN_T = \"Log in\", \"Anmelden\"\r\n");
	FileManager files;

	EXPECT_EQ(Text::GetText("LOADING", 0), "Loading...");
	EXPECT_EQ(Text::GetText("LOADING", 1), "Laden...");
	EXPECT_EQ(Text::GetText("LOADING", 2), "");
	// The key stands twice in the file and the later line wins.
	EXPECT_EQ(Text::GetText("LOGIN_T", 0), "Log in");
	EXPECT_EQ(Text::GetText("loading", 0), "");
	EXPECT_EQ(Text::GetText("MISSING", 0), "");

	// The file is read once: a change on disk shows only after a new start.
	WriteTestFile("text.ini", "LOADING = \"Changed\"");
	EXPECT_EQ(Text::GetText("LOADING", 0), "Loading...");
	Text::Clear();
	EXPECT_EQ(Text::GetText("LOADING", 0), "Changed");
}

TEST_F(TextTest, MissingFileGivesEmptyTextsAndNoLanguages) {
	FileManager files;
	EXPECT_EQ(Text::GetText("LOADING", 0), "");
	EXPECT_TRUE(Languages::GetLanguages().empty());

	// Not tried again during the run.
	WriteTestFile("text.ini", "LOADING = \"x\"");
	EXPECT_EQ(Text::GetText("LOADING", 0), "");
}

TEST_F(TextTest, LanguageListSkipsEmptyNamesKeepingTheirNumbers) {
	WriteTestFile("text.ini",
		"LANGUAGES = \"3\"\n"
		"LANGUAGE_0 = \"English\"\n"
		"LANGUAGE_1 = \"\"\n"
		"LANGUAGE_2 = \"Polski\"\n"
		"LANGUAGE_3 = \"Beyond the count\"\n");
	FileManager files;

	EXPECT_EQ(Languages::GetLanguages(), std::list<std::string>({ "English", "Polski" }));
	EXPECT_EQ(Languages::GetLanguageNumber(0), 0);
	// Position 1 in the list is language number 2, because the empty LANGUAGE_1 takes no position.
	// GetLanguagePosition maps the other way, and both give -1 when there is no match.
	EXPECT_EQ(Languages::GetLanguageNumber(1), 2);
	EXPECT_EQ(Languages::GetLanguageNumber(2), -1);
	EXPECT_EQ(Languages::GetLanguagePosition(2), 1);
	EXPECT_EQ(Languages::GetLanguagePosition(1), -1);
}

TEST_F(TextTest, LanguageCountMustBeANumber) {
	// No count, no digits, an empty value and a number without quotes: each gives an empty list
	// although two names follow.
	const char* counts[] = { "", "LANGUAGES = \"many\"\n", "LANGUAGES = \"\"\n", "LANGUAGES = 2\n" };
	for (const char* count : counts) {
		WriteTestFile("text.ini", std::string(count) + "LANGUAGE_0 = \"English\"\nLANGUAGE_1 = \"Polski\"\n");
		FileManager files;
		// Without this the list kept from the previous pass would answer, and the new count would
		// go untested.
		Languages::Clear();
		EXPECT_TRUE(Languages::GetLanguages().empty()) << count;
	}

	// Leading digits count; a huge count stops at the last language number.
	WriteTestFile("text.ini", "LANGUAGES = \"2x\"\nLANGUAGE_0 = \"A\"\nLANGUAGE_1 = \"B\"\n");
	{
		FileManager files;
		Languages::Clear();
		EXPECT_EQ(Languages::GetLanguages().size(), 2u);
	}
	// The count does not fit in 64 bits, yet number 255 is still reached.
	WriteTestFile("text.ini", "LANGUAGES = \"99999999999999999999\"\nLANGUAGE_0 = \"A\"\nLANGUAGE_255 = \"Z\"\n");
	{
		FileManager files;
		Languages::Clear();
		EXPECT_EQ(Languages::GetLanguages(), std::list<std::string>({ "A", "Z" }));
	}
}

TEST_F(TextTest, TextsComeFromAPackToo) {
	TempTree source;
	WriteTestFile(source.path + "/text.ini", "LOADING = \"From the pack\"");
	WriteTestFile("text.ini", "LOADING = \"Loose\"");
	{
		// The builder's scope ends before the next FileManager is made, which then finds the
		// finished pack at its start.
		FileManager builder;
		ASSERT_TRUE(builder.CompilePAK(source.path, "texts.pak", 0));
	}
	FileManager files;
	EXPECT_EQ(Text::GetText("LOADING", 0), "From the pack");
}
