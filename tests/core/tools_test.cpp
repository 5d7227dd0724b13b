#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "media/ad2d.h"
#include "core/const.h"
#include "core/realtime.h"
#include "core/tools.h"

namespace {

std::string Show(const std::string& text) {
	std::string out;
	for (char ch : text) {
		if (ch == '\n') out += "\\n";
		else if (ch == '\f') out += "\\f";
		else if (ch == '\r') out += "\\r";
		else out += ch;
	}
	return out;
}

std::string Colors(const TextString& ts) {
	std::string out;
	for (char ch : ts.color)
		out += std::to_string((int)(unsigned char)ch) + " ";
	return out;
}

struct WrapCase {
	const char* text;
	int length;
	int offset;
	const char* wrapped;
};

// Lines break once the next character would reach the width; a word too long
// for a line is cut with a forced break and the next line starts after it.
const WrapCase wrapCases[] = {
	{ "aaa bbb", 5, 0, "aaa\\fbbb" },
	{ "aaa bbb", 8, 0, "aaa bbb" },
	{ "abcdefghij", 4, 0, "abc\\rdef\\rghi\\rj" },
	{ "aaaa bbbb cccc", 6, 2, "aaaa\\fbbb\\rb\\fccc\\rc" },
	{ "ab\ncd ef", 4, 0, "ab\\ncd\\fef" },
	{ "", 5, 0, "" },
};

}

TEST(ToolsTest, ScrollTextByCharacters) {
	for (const WrapCase& c : wrapCases) {
		TextString out = ScrollText(TextString(c.text, (unsigned char)7), c.length, c.offset);
		EXPECT_EQ(Show(out.text), c.wrapped) << c.text;
		ASSERT_EQ(out.color.length(), out.text.length()) << c.text;
		for (size_t i = 0; i < out.text.length(); i++)
			EXPECT_EQ(out.color[i], out.text[i] == '\r' ? 0 : 7) << c.text << " at " << i;
	}
}

TEST(ToolsTest, ScrollTextByPixelsFollowsGlyphWidths) {
	// Every glyph 10 pixels wide at size 10, but "i" only 5.
	AD2D_Font font;
	font.virtualWidth = 160;
	unsigned char* widths = new unsigned char[512];
	for (int i = 0; i < 256; i++) {
		widths[i * 2] = (i == 'i' ? 5 : 10);
		widths[i * 2 + 1] = 0;
	}
	font.ReadWidthMap_(widths, 512);

	// Widths are counted from where the last break was made, so the blank that
	// became a soft break belongs to the next line.
	const WrapCase pixelCases[] = {
		{ "aaa bbb", 50, 0, "aaa\\fbbb" },
		{ "aaa bbb", 80, 0, "aaa bbb" },
		{ "abcdefghjk", 40, 0, "abc\\rdef\\rghj\\rk" },
		{ "aaaa bbbb cccc", 60, 20, "aaaa\\fbb\\rbb\\fcc\\rcc" },
		// Narrow glyphs: four "i" take 20 of 30 pixels, and the blank reaches the width.
		{ "iiii aa", 30, 0, "iiii\\fa\\ra" },
		{ "iiiiii", 30, 0, "iiiii\\ri" },
		// A soft break already in the text starts a following, narrower line.
		{ "aa\fbbbb", 60, 20, "aa\\fbb\\rbb" },
		{ "", 50, 0, "" },
	};
	for (const WrapCase& c : pixelCases) {
		TextString out = ScrollText(TextString(c.text, (unsigned char)7), &font, 10, c.length, c.offset);
		EXPECT_EQ(Show(out.text), c.wrapped) << c.text;
		ASSERT_EQ(out.color.length(), out.text.length());
		for (size_t i = 0; i < out.text.length(); i++)
			EXPECT_EQ(out.color[i], out.text[i] == '\r' ? 0 : 7) << c.text << " at " << i;
	}

	// Twice the size, twice the width.
	EXPECT_EQ(Show(ScrollText(TextString("aaa bbb", (unsigned char)1), &font, 20, 100, 0).text), "aaa\\fbbb");
}

TEST(ToolsTest, DivideText) {
	struct Case {
		std::string text;
		std::vector<std::pair<uint32_t, std::string> > pieces;
	} cases[] = {
		{ "a\nb\fc", { { 0, "a" }, { 1, "b" }, { 1, "c" } } },
		{ "ab\n", { { 0, "ab" }, { 1, "" } } },
		{ "", { { 0, "" } } },
		{ "x\r\ry\n\nz", { { 0, "x" }, { 0, "" }, { 0, "y" }, { 1, "" }, { 2, "z" } } },
	};
	for (const Case& c : cases) {
		DividedText divided = DivideText(TextString(c.text, (unsigned char)3));
		ASSERT_EQ(divided.size(), c.pieces.size()) << Show(c.text);
		size_t i = 0;
		for (auto& piece : divided) {
			EXPECT_EQ(piece.first, c.pieces[i].first) << Show(c.text) << " piece " << i;
			EXPECT_EQ(piece.second.text, c.pieces[i].second) << Show(c.text) << " piece " << i;
			EXPECT_EQ(piece.second.color, std::string(c.pieces[i].second.length(), 3));
			i++;
		}
	}

	// The wrapped text of three a, a blank and three b is one paragraph of two pieces.
	DividedText wrapped = DivideText(ScrollText(TextString("aaa bbb", (unsigned char)0), 5, 0));
	ASSERT_EQ(wrapped.size(), 2u);
	EXPECT_EQ(wrapped.front().first, 0u);
	EXPECT_EQ(wrapped.back().first, 0u);
	EXPECT_EQ(wrapped.back().second.text, "bbb");
}

TEST(ToolsTest, SetTextColorMap) {
	struct Case {
		const char* text;
		const char* out;
		const char* colors;
	} cases[] = {
		{ "a{b}c", "abc", "1 2 1 " },
		{ "a{bc", "abc", "1 2 2 " },
		{ "a}b", "a}b", "1 1 1 " },
		{ "{a{b}}", "a{b}", "2 2 2 1 " },
		{ "", "", "" },
	};
	for (const auto& c : cases) {
		TextString ts = SetTextColorMap(c.text, 1, 2);
		EXPECT_EQ(ts.text, c.out) << c.text;
		EXPECT_EQ(Colors(ts), c.colors) << c.text;
	}
}

TEST(ToolsTest, ValueAndFloatFormats) {
	EXPECT_EQ(value2str(255, true, 4), "00ff");
	EXPECT_EQ(value2str(255, false, 4), "255");
	EXPECT_EQ(value2str(-1, true), "ffffffffffffffff");
	EXPECT_EQ(value2str(-42), "-42");
	EXPECT_EQ(value2str(0x1A2B, true), "1a2b");

	EXPECT_EQ(float2str(2.5), "2.5");
	EXPECT_EQ(float2str(2.5, 3), "2.500");
	EXPECT_EQ(float2str(1234567.0), "1.23457e+06");
	EXPECT_EQ(float2str(0.125, 2), "0.12");

	EXPECT_EQ(ConvertIP(0x0100007F), "127.0.0.1");
	EXPECT_EQ(ConvertIP(0xFFFFFFFF), "255.255.255.255");
}

TEST(ToolsTest, TimeFormats) {
	setenv("TZ", "UTC", 1);
	tzset();
	time_t t = 1358777109; // 2013-01-21 14:05:09

	struct Case {
		bool y, mo, d, h, mi, s;
		const char* sep;
		const char* out;
	} cases[] = {
		{ true, true, true, true, true, true, "_", "2013-01-21 14_05_09" },
		{ false, false, false, true, true, false, ":", "14:05" },
		{ false, false, false, false, true, true, ":", "05:09" },
		{ false, false, false, true, false, false, ":", "14" },
		{ false, false, false, true, false, true, "-", "14-09" },
		{ false, true, true, false, false, false, "", "01-21" },
		{ false, false, true, false, false, true, ":", "21 09" },
		{ true, false, false, false, false, false, "", "2013" },
	};
	for (const Case& c : cases)
		EXPECT_EQ(time2str(t, c.y, c.mo, c.d, c.h, c.mi, c.s, c.sep), c.out);
}

// The sending direction, in the cases where the versions part ways.
TEST(ToolsTest, ConvertSpeakClassesNamedCases) {
	struct Case { const char* what; unsigned char cls; uint16_t version; unsigned char code; } cases[] = {
		{ "broadcast 822", SPEAK_BROADCAST, 822, 11 },
		{ "broadcast 840", SPEAK_BROADCAST, 840, 12 },
		{ "broadcast 860", SPEAK_BROADCAST, 860, 12 },
		{ "broadcast 870", SPEAK_BROADCAST, 870, 9 },
		{ "broadcast 910", SPEAK_BROADCAST, 910, 12 },
		{ "red channel 2 is sent by 870, which receives none", SPEAK_CHANNEL_R2, 870, 10 },
		{ "white channel of 910, received as 255", SPEAK_CHANNEL_W, 910, 7 },
		{ "private of 910 is the one sent to", SPEAK_PRIVATE, 910, 5 },
		{ "red private of 910 is the one sent to", SPEAK_PRIVATE_RED, 910, 15 },
		{ "player to NPC in 910", SPEAK_PRIVATE_PN, 910, 11 },
		{ "monster yell 822", SPEAK_MONSTER_YELL, 822, 19 },
		{ "monster yell 854", SPEAK_MONSTER_YELL, 854, 20 },
		{ "monster say 910", SPEAK_MONSTER_SAY, 910, 34 },
		{ "say in every version", SPEAK_SAY, 842, 1 },
	};
	for (const Case& c : cases)
		EXPECT_EQ(ConvertSpeakClasses(c.cls, c.version), c.code) << c.what;

	// No code for a version the client does not speak, for class 0, or past the last class.
	for (uint16_t version : { 0, 900 })
		for (int cls = 0; cls < 256; cls++)
			EXPECT_EQ(ConvertSpeakClasses(cls, version), 0) << version << " class " << cls;
	for (uint16_t version : { 822, 840, 842, 850, 854, 860, 870, 910 }) {
		EXPECT_EQ(ConvertSpeakClasses(0, version), 0) << version;
		EXPECT_EQ(ConvertSpeakClasses(SPEAK_MONSTER_YELL + 1, version), 0) << version;
	}
}

// The code each version sends for a class is the code under which that version
// receives it, apart from the classes a version tells apart or does not receive.
TEST(ToolsTest, SpeakClassesRoundTripThroughTheWireCodes) {
	struct Column {
		std::vector<uint16_t> versions;
		int received[15];
	} columns[] = {
		{ { 822 }, { SPEAK822_SAY, SPEAK822_WHISPER, SPEAK822_YELL, SPEAK822_PRIVATE_PN, SPEAK822_PRIVATE_NP,
			SPEAK822_PRIVATE, SPEAK822_CHANNEL_Y, SPEAK822_CHANNEL_W, SPEAK822_BROADCAST, SPEAK822_CHANNEL_R1,
			SPEAK822_PRIVATE_RED, SPEAK822_CHANNEL_O, SPEAK822_CHANNEL_R2, SPEAK822_MONSTER_SAY, SPEAK822_MONSTER_YELL } },
		{ { 840, 842, 850, 854, 860 }, { SPEAK840_SAY, SPEAK840_WHISPER, SPEAK840_YELL, SPEAK840_PRIVATE_PN,
			SPEAK840_PRIVATE_NP, SPEAK840_PRIVATE, SPEAK840_CHANNEL_Y, SPEAK840_CHANNEL_W, SPEAK840_BROADCAST,
			SPEAK840_CHANNEL_R1, SPEAK840_PRIVATE_RED, SPEAK840_CHANNEL_O, SPEAK840_CHANNEL_R2, SPEAK840_MONSTER_SAY,
			SPEAK840_MONSTER_YELL } },
		{ { 870 }, { SPEAK870_SAY, SPEAK870_WHISPER, SPEAK870_YELL, SPEAK870_PRIVATE_PN, SPEAK870_PRIVATE_NP,
			SPEAK870_PRIVATE, SPEAK870_CHANNEL_Y, SPEAK870_CHANNEL_W, SPEAK870_BROADCAST, SPEAK870_CHANNEL_R1,
			SPEAK870_PRIVATE_RED, SPEAK870_CHANNEL_O, SPEAK870_CHANNEL_R2, SPEAK870_MONSTER_SAY, SPEAK870_MONSTER_YELL } },
		{ { 910 }, { SPEAK910_SAY, SPEAK910_WHISPER, SPEAK910_YELL, SPEAK910_PRIVATE_PN, SPEAK910_PRIVATE_NP,
			SPEAK910_PRIVATE_TO, SPEAK910_CHANNEL_Y, SPEAK910_CHANNEL_W, SPEAK910_BROADCAST, SPEAK910_CHANNEL_R1,
			SPEAK910_PRIVATE_RED_TO, SPEAK910_CHANNEL_O, SPEAK910_CHANNEL_R2, SPEAK910_MONSTER_SAY, SPEAK910_MONSTER_YELL } },
	};
	// Sent under a code of another class: 870's second red channel goes as its first,
	// 910's white channel as yellow and its second red channel as the first.
	struct Exception {
		uint16_t version;
		int speakClass;
		int sent;
	} exceptions[] = {
		{ 870, SPEAK_CHANNEL_R2, SPEAK870_CHANNEL_R1 },
		{ 910, SPEAK_CHANNEL_W, SPEAK910_CHANNEL_Y },
		{ 910, SPEAK_CHANNEL_R2, SPEAK910_CHANNEL_R1 },
	};

	for (const Column& col : columns) {
		for (uint16_t version : col.versions) {
			std::map<int, int> classOfCode;
			for (int cls = SPEAK_SAY; cls <= SPEAK_MONSTER_YELL; cls++) {
				int code = col.received[cls - 1];
				EXPECT_EQ(classOfCode.count(code), 0u) << version << " code " << code << " names two classes";
				classOfCode[code] = cls;
			}
			for (int cls = SPEAK_SAY; cls <= SPEAK_MONSTER_YELL; cls++) {
				int expected = col.received[cls - 1];
				for (const Exception& e : exceptions)
					if (e.version == version && e.speakClass == cls)
						expected = e.sent;
				EXPECT_EQ(ConvertSpeakClasses(cls, version), expected) << version << " class " << cls;
				if (expected == col.received[cls - 1]) {
					EXPECT_EQ(classOfCode[ConvertSpeakClasses(cls, version)], cls) << version << " class " << cls;
				}
			}
		}
	}

	// The classes of 910 and 840 that have no client class of their own.
	EXPECT_EQ(SPEAK910_PRIVATE_FROM, 4);
	EXPECT_EQ(SPEAK910_PRIVATE_RED_FROM, 14);
	EXPECT_EQ(SPEAK840_RVR_CHANNEL, 9);
	EXPECT_EQ(SPEAK840_RVR_ANSWER, 10);
	EXPECT_EQ(SPEAK840_RVR_CONTINUE, 11);
}

TEST(ToolsTest, IsSpecialChar) {
	for (int ch = 0; ch < 256; ch++) {
		bool word = (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch >= 128;
		EXPECT_EQ(IsSpecialChar((unsigned char)ch), !word) << ch;
	}
}

TEST(ToolsTest, Colours) {
	auto expectColor = [](COLOR c, float r, float g, float b, float a) {
		EXPECT_FLOAT_EQ(c.r, r);
		EXPECT_FLOAT_EQ(c.g, g);
		EXPECT_FLOAT_EQ(c.b, b);
		EXPECT_FLOAT_EQ(c.a, a);
	};
	expectColor(ConvertColorSTD(0), 0, 0, 0, 1);
	expectColor(ConvertColorSTD(215), 1, 1, 1, 1);
	expectColor(ConvertColorSTD(180), 1, 0, 0, 1);
	expectColor(ConvertColorSTD(43), 0.2f, 0.2f, 0.2f, 1);
	expectColor(ConvertColorSTD(216), 0, 0, 0, 1);
	expectColor(ConvertColorSTD(255), 0.2f, 0, 0.6f, 1);

	unsigned char hp = 0;
	expectColor(RT_ConvertColorHP(&hp), 0.3f, 0, 0, 1);
	hp = 50;
	expectColor(RT_ConvertColorHP(&hp), 1, 0.5f, 0, 1);
	hp = 100;
	expectColor(RT_ConvertColorHP(&hp), 0, 1, 0, 1);
	hp = 25;
	expectColor(RT_ConvertColorHP(&hp), 0.65f, 0.25f, 0, 1);

	// The clock at a time whose low 32 bits are about to wrap.
	RealTime clock;
	time_lt now = 0x1FFFFFE00ull;
	clock.Calculate(now, 1000);
	uint32_t start = (uint32_t)now;
	expectColor(RT_ConvertColorButton(start, 0.5f, 0.5f, 0.5f, 0.8f), 1, 0, 0, 0.8f);
	clock.Calculate(now + 500, 1500);
	expectColor(RT_ConvertColorButton(start, 0.5f, 0.5f, 0.5f, 0.8f), 0.75f, 0.25f, 0.25f, 0.8f);
	clock.Calculate(now + 5000, 6000);
	expectColor(RT_ConvertColorButton(start, 0.5f, 0.5f, 0.5f, 0.8f), 0.5f, 0.5f, 0.5f, 0.8f);
}

TEST(ToolsTest, CutDirectory) {
	EXPECT_EQ(CutDirectory("a/b\\c.txt"), "c.txt");
	EXPECT_EQ(CutDirectory("a\\b/c.txt"), "c.txt");
	EXPECT_EQ(CutDirectory("plain.txt"), "plain.txt");
	EXPECT_EQ(CutDirectory("dir/"), "");
}

TEST(ToolsTest, CreateAndRemoveDirectories) {
	char tmpl[] = "/tmp/velmora_tools_XXXXXX";
	ASSERT_NE(mkdtemp(tmpl), nullptr);
	std::string root = tmpl;

	CreateDirectoryExA(root + "/a/b/c");
	struct stat st;
	ASSERT_EQ(stat((root + "/a/b/c").c_str(), &st), 0);
	EXPECT_TRUE(S_ISDIR(st.st_mode));
	FILE* f = fopen((root + "/a/b/file.txt").c_str(), "wb");
	ASSERT_NE(f, nullptr);
	fclose(f);

	// A link inside the tree to a folder outside it: removing the tree keeps the outside.
	std::string outside = root + "/outside";
	CreateDirectoryExA(outside);
	f = fopen((outside + "/keep.txt").c_str(), "wb");
	ASSERT_NE(f, nullptr);
	fclose(f);
	ASSERT_EQ(symlink(outside.c_str(), (root + "/a/link").c_str()), 0);

	RemoveEx(root + "/a");
	EXPECT_NE(lstat((root + "/a").c_str(), &st), 0);
	EXPECT_EQ(stat((outside + "/keep.txt").c_str(), &st), 0);

	// A single file is removed as a file; a missing path does nothing.
	RemoveEx(outside + "/keep.txt");
	EXPECT_NE(stat((outside + "/keep.txt").c_str(), &st), 0);
	RemoveEx(root + "/missing");

	RemoveEx(root);
	EXPECT_NE(stat(root.c_str(), &st), 0);
}

// The number reader of the settings files, the bot's fields and the window layouts: what
// it reads, where it clamps, and which texts it calls plain.
TEST(ToolsTest, ReadNumberTable) {
	struct Case { const char* text; int64_t low; int64_t high; int64_t value; bool digits; bool inRange; bool rest; bool plain; };
	const int64_t MIN = INT64_MIN;
	const int64_t MAX = INT64_MAX;
	const Case cases[] = {
		{ "", MIN, MAX, 0, false, true, false, false },
		{ "42", MIN, MAX, 42, true, true, false, true },
		{ "  -17", MIN, MAX, -17, true, true, false, true },
		{ "+5", MIN, MAX, 5, true, true, false, true },
		{ "12  ", MIN, MAX, 12, true, true, false, true },
		{ "-", MIN, MAX, 0, false, true, true, false },
		{ "abc", MIN, MAX, 0, false, true, true, false },
		{ "12abc", MIN, MAX, 12, true, true, true, false },
		{ "7 8", MIN, MAX, 7, true, true, true, false },
		{ "0x10", MIN, MAX, 0, true, true, true, false },
		{ "3\t", MIN, MAX, 3, true, true, true, false },
		{ "9223372036854775807", MIN, MAX, MAX, true, true, false, true },
		{ "9223372036854775808", MIN, MAX, MAX, true, false, false, false },
		{ "-99999999999999999999", MIN, MAX, MIN, true, false, false, false },
		{ "2147483647", INT32_MIN, INT32_MAX, INT32_MAX, true, true, false, true },
		{ "3000000000", INT32_MIN, INT32_MAX, INT32_MAX, true, false, false, false },
		{ "-3000000000x", INT32_MIN, INT32_MAX, INT32_MIN, true, false, true, false },
	};
	for (const Case& c : cases) {
		NumberRead read = ReadNumber(c.text, c.low, c.high);
		EXPECT_EQ(read.value, c.value) << c.text;
		EXPECT_EQ(read.digits, c.digits) << c.text;
		EXPECT_EQ(read.inRange, c.inRange) << c.text;
		EXPECT_EQ(read.rest, c.rest) << c.text;
		EXPECT_EQ(read.Plain(), c.plain) << c.text;
	}
}
