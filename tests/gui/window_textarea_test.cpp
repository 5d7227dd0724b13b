// Text areas, memos, tables and drop-down lists: editing, wrapping, selection,
// history, selection of entries and rows, and a little of their drawing.

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include "core/allocator.h"
#include "media/input.h"
#include "platform/clipboard.h"
#include "core/realtime.h"
#include "support/gl_window.h"
#include "game/channel.h"
#include "gui/window.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEXTAREA_COUNTS_ALLOCATIONS 1
#include <sanitizer/allocator_interface.h>
#endif
#endif

namespace {

// Every glyph 7 pixels wide at size 14: widths stay whole numbers.
struct FixedFont {
	AD2D_Font font;
	FixedFont() {
		font.realSize = 14;
		for (int c = 0; c < 256; c++)
			font.widthMap[(unsigned char)c] = 7;
	}
};

// A skin with frames 2 pixels thick on every side and a 10-pixel scroll bar.
struct Skin {
	FixedFont fixed;
	WindowTemplate tpl;
	Skin() {
		tpl.SetFont(&fixed.font);
		tpl.tempTextarea.l_width = tpl.tempTextarea.r_width = 2;
		tpl.tempTextarea.t_height = tpl.tempTextarea.b_height = 2;
		tpl.tempMemo.l_width = tpl.tempMemo.r_width = 2;
		tpl.tempMemo.t_height = tpl.tempMemo.b_height = 4;
		tpl.tempScroll.w = 10;
	}
};

// A table cell that counts how many of its kind are alive.
class CountedCell : public WindowElement {
public:
	static int alive;
	CountedCell() { alive++; }
	~CountedCell() { alive--; }
	void Print(POINT&, AD2D_Window&) override { }
};
int CountedCell::alive = 0;

void Press(WindowElementTextarea& area, Keyboard& keyboard, int code, bool shift = false) {
	keyboard.key[16] = shift;
	keyboard.keyChar = code;
	area.CheckInput(keyboard);
}

void Type(WindowElementTextarea& area, Keyboard& keyboard, const std::string& chars) {
	for (unsigned char c : chars)
		Press(area, keyboard, c);
}

std::string Joined(const TextareaLines& lines) {
	std::string out;
	for (const auto& line : lines)
		out += std::to_string(line.first) + ":" + line.second.text + "|";
	return out;
}

class TextareaTest : public ::testing::Test {
protected:
	Skin skin;
	Keyboard keyboard;
	WindowElementTextarea area;

	// Inner width 45 (59 - 2 - 2 - 10): "hello " fits, "hello w" does not.
	void Multi(uint16_t width = 59, uint16_t height = 100) {
		area.Create(0, 0, 0, width, height, true, true, &skin.tpl);
	}
	void Single(bool editable = true) {
		area.Create(0, 0, 0, 100, 18, editable, false, &skin.tpl);
	}
};

}

TEST_F(TextareaTest, WrapsAtTheLastBlankAndMapsTheCursorAfterIt) {
	Multi();
	// The wrapped blank counts on the next line: " world" is 42 of its 43 pixels.
	area.SetOffset(2);
	area.SetText("hello world");
	EXPECT_EQ(area._text.text, "hello\fworld");
	EXPECT_EQ(area._text.text.length(), area._text.color.length());
	EXPECT_EQ(Joined(area.lines), "0:hello|0:world|");

	area.cur = 6;
	POINT pos;
	float pix;
	area.GetCursor(pos, pix);
	EXPECT_EQ(pos, doPOINT(0, 1));
	EXPECT_FLOAT_EQ(pix, 2.0f);

	// Back from the display position to the same character.
	area.SetCursor(doPOINT(0, 1), 0.0f);
	EXPECT_EQ(area.cur, 6u);
	// A column past the end of a display line resolves to its end.
	area.SetCursor(doPOINT(40, 0), 0.0f);
	EXPECT_EQ(area.cur, 5u);
}

TEST_F(TextareaTest, HardWrapsALongWordWithoutCountingThem) {
	Multi();
	area.SetText("abcdefghijklmn\nxy");
	// The first paragraph is cut into three display lines; the second is one.
	EXPECT_EQ(area.GetLinesNumber(), 2u);
	EXPECT_EQ(Joined(area.lines), "0:abcdef|0:ghijkl|0:mn|1:xy|");
	EXPECT_EQ(area.cur, 17u);
	EXPECT_EQ(area.lines.back().first, 1u);

	// A cursor at a hard wrap stands at the end of the upper display line.
	area.cur = 6;
	POINT pos;
	float pix;
	area.GetCursor(pos, pix);
	EXPECT_EQ(pos, doPOINT(6, 0));
	// Walking back through every display position reaches every character once.
	area.SetCursor(doPOINT(0, 1), 0.0f);
	EXPECT_EQ(area.cur, 6u);
	EXPECT_EQ(area.GetLineNumber(), 1u);
	area.cur = 16;
	EXPECT_EQ(area.GetLineNumber(), 2u);
}

TEST_F(TextareaTest, ScrollRangeCountsDisplayLines) {
	Multi(59, 10);
	EXPECT_EQ(area.GetScrollOffset(), 2 + 2 + 14 - 10);
	Multi(59, 100);
	EXPECT_EQ(area.GetScrollOffset(), 0);
	area.SetText("hello world hello world hello world hello world");
	int n = (int)area.GetAllLinesNumber();
	EXPECT_EQ(area.GetScrollOffset(), std::max(0, 4 + n * 14 - 100));
}

TEST_F(TextareaTest, AddTextLineNumbersParagraphsAndFollowsOnlyAtTheBottom) {
	Multi(59, 40);
	area.AddTextLine(TextString("hello world", (unsigned char)215));
	EXPECT_EQ(Joined(area.lines), "0:hello|0:world|");
	area.AddTextLine(TextString("abc", (unsigned char)215));
	EXPECT_EQ(Joined(area.lines), "0:hello|0:world|1:abc|");
	EXPECT_EQ(area.GetText(), "hello world\nabc");
	EXPECT_EQ(area.text.color[11], (char)0);

	// The view sat at the bottom and follows.
	EXPECT_EQ(area.scrollV, (float)area.GetScrollOffset());
	EXPECT_GT(area.scrollV, 0.0f);

	// Scrolled up by the user: it stays.
	area.scrollV = 0.0f;
	area.AddTextLine(TextString("more", (unsigned char)215));
	EXPECT_EQ(area.scrollV, 0.0f);

	// Colours shorter than the characters are filled so every character keeps one.
	area.AddTextLine(TextString("xyz", std::string("\x01")));
	EXPECT_EQ(area.text.text.length(), area.text.color.length());
}

TEST_F(TextareaTest, EditingKeys) {
	Single();
	Type(area, keyboard, "hello");
	EXPECT_EQ(area.GetText(), "hello");
	EXPECT_EQ(area.cur, 5u);

	struct Step {
		int code;
		std::string text;
		uint32_t cur;
	} steps[] = {
		{ 292, "hello", 4 },   // Left
		{ 8, "helo", 3 },      // Backspace
		{ 301, "hel", 3 },     // Delete at the cursor
		{ 301, "hel", 3 },     // Delete at the end does nothing
		{ 291, "hel", 0 },     // Home
		{ 8, "hel", 0 },       // Backspace at 0 does nothing
		{ 292, "hel", 0 },     // Left at 0
		{ 'X', "Xhel", 1 },
		{ 290, "Xhel", 4 },    // End
		{ 294, "Xhel", 4 },    // Right at the end
		{ 293, "Xhel", 4 },    // Up without Shift does nothing
		{ 0, "Xhel", 4 },      // no key: the wake-up message types nothing
		{ 27, "", 0 },         // Escape empties
	};
	for (const Step& s : steps) {
		Press(area, keyboard, s.code);
		EXPECT_EQ(area.GetText(), s.text) << "code " << s.code;
		EXPECT_EQ(area.cur, s.cur) << "code " << s.code;
		EXPECT_EQ(area.text.text.length(), area.text.color.length());
		// Only Enter of a single-line area consumes a key.
		EXPECT_EQ(keyboard.keyChar, s.code);
	}
}

TEST_F(TextareaTest, TypingReplacesTheSelectionUnlessAtTheLimit) {
	Single();
	area.SetText("abcdef");
	area.curBegin = doPOINT(1, 0);
	area.curEnd = doPOINT(4, 0);
	area.SetMaxLength(6);
	Press(area, keyboard, 'Z');
	EXPECT_EQ(area.GetText(), "abcdef");

	area.curBegin = doPOINT(1, 0);
	area.curEnd = doPOINT(4, 0);
	area.SetMaxLength(0);
	Press(area, keyboard, 'Z');
	EXPECT_EQ(area.GetText(), "aZef");
	EXPECT_EQ(area.cur, 2u);
	EXPECT_FALSE(area.IsSelection());

	// Enter in a multi-line area is typed as a line feed.
	Multi();
	area.SetText("ab");
	Press(area, keyboard, 13);
	EXPECT_EQ(area.GetText(), "ab\n");
	EXPECT_EQ(area.GetLinesNumber(), 2u);
	EXPECT_EQ(keyboard.keyChar, 13);
}

TEST_F(TextareaTest, ShiftKeepsTheSelectionOtherKeysDropIt) {
	Single();
	area.SetText("abcdef");
	area.curBegin = doPOINT(1, 0);
	area.curEnd = doPOINT(3, 0);
	Press(area, keyboard, 292, true);
	EXPECT_TRUE(area.IsSelection());
	Press(area, keyboard, 292);
	EXPECT_FALSE(area.IsSelection());
	EXPECT_EQ(area.curBegin, doPOINT((int)area.cur, 0));
}

TEST_F(TextareaTest, MultilineShiftUpAndDownMoveBetweenDisplayLines) {
	Multi();
	area.SetText("hello world");
	area.cur = 8;    // "wo|rld"
	Press(area, keyboard, 293, true);
	// Pixel 14 of the upper line lies on "e": the cursor goes before it.
	EXPECT_EQ(area.cur, 1u);
	// Down at pixel 7: within a blank's width of the line start, so at its start.
	Press(area, keyboard, 295, true);
	EXPECT_EQ(area.cur, 6u);
}

TEST_F(TextareaTest, EnterKeepsAHistoryOfFiftyThatShiftWalks) {
	Single();
	int runs = 0;
	area.SetAction([&runs]() { runs++; });
	for (int i = 0; i < 52; i++) {
		area.SetText("line" + std::to_string(i));
		Press(area, keyboard, 13);
		EXPECT_EQ(keyboard.keyChar, 0);
	}
	EXPECT_EQ(runs, 52);
	EXPECT_EQ(area.GetText(), "line51");
	ASSERT_EQ(area.textList.size(), 50u);
	EXPECT_EQ(area.textList.front(), "line51");
	EXPECT_EQ(area.textList.back(), "line2");

	area.SetText("typed");
	Press(area, keyboard, 293, true);
	EXPECT_EQ(area.GetText(), "line51");
	EXPECT_EQ(area.cur, 6u);
	Press(area, keyboard, 293, true);
	EXPECT_EQ(area.GetText(), "line50");
	Press(area, keyboard, 295, true);
	EXPECT_EQ(area.GetText(), "line51");
	Press(area, keyboard, 295, true);
	EXPECT_EQ(area.GetText(), "");
	Press(area, keyboard, 295, true);
	EXPECT_EQ(area.GetText(), "");

	// Walking past the oldest shows it again.
	for (int i = 0; i < 60; i++)
		Press(area, keyboard, 293, true);
	EXPECT_EQ(area.GetText(), "line2");
	EXPECT_EQ(area.textListIt, 50);
}

// A field made a password field (any script may) forgets its history and its place in
// it: walking the history afterwards, either way, reads no line that has gone.
TEST_F(TextareaTest, HidingAFieldForgetsThePlaceInItsHistory) {
	for (int key : { 293, 295 }) {
		SCOPED_TRACE(key);
		Single();
		for (const char* line : { "a line too long to be kept inside", "another line too long to be kept inside" }) {
			area.SetText(line);
			Press(area, keyboard, 13);
		}
		Press(area, keyboard, 293, true);
		Press(area, keyboard, 293, true);
		ASSERT_EQ(area.GetText(), "a line too long to be kept inside");

		area.SetHidden(true);
		area.SetText("secret");
		Press(area, keyboard, key, true);
		EXPECT_EQ(area.GetText(), "");
		EXPECT_EQ(area.textListIt, 0);
		area.SetHidden(false);
	}
}

TEST_F(TextareaTest, ReadOnlyPaneTakesOnlySelectAllAndCopy) {
	Multi();
	area.Create(0, 0, 0, 59, 100, false, true, &skin.tpl);
	area.AddTextLine(TextString("hello world", (unsigned char)215));

	Press(area, keyboard, 'x');
	EXPECT_EQ(area.GetText(), "hello world");
	EXPECT_EQ(keyboard.keyChar, 'x');

	Press(area, keyboard, 3);
	EXPECT_EQ(keyboard.keyChar, 0);

	Press(area, keyboard, 1);
	EXPECT_EQ(keyboard.keyChar, 0);
	EXPECT_EQ(area.curBegin, doPOINT(0, 0));
	EXPECT_EQ(area.curEnd, doPOINT(5, 1));

	// An editable area selects all too but leaves the key to the caller.
	Single();
	area.SetText("abc");
	Press(area, keyboard, 1);
	EXPECT_EQ(keyboard.keyChar, 1);
	EXPECT_TRUE(area.IsSelection());
	Press(area, keyboard, 3);
	EXPECT_EQ(keyboard.keyChar, 3);
	EXPECT_TRUE(area.IsSelection());
}

TEST_F(TextareaTest, SelectWordAtCursor) {
	Single();
	struct Case {
		std::string text;
		uint32_t cur;
		std::string word;
	} cases[] = {
		{ "abc.def", 3, "abc" },
		{ "abc.def", 5, "def" },
		{ "ab cd", 2, "" },
		{ "ab..cd", 3, "" },
		{ "ab\xE9z q", 1, "ab\xE9z" },
		{ "abc", 3, "abc" },
	};
	for (const Case& c : cases) {
		area.SetText(c.text);
		area.curBegin = area.curEnd = doPOINT(0, 0);
		area.cur = c.cur;
		EXPECT_EQ(area.SelectWordAtCursor(0.0f), c.word) << c.text;
		if (!c.word.empty()) {
			EXPECT_EQ(area.curEnd.x - area.curBegin.x, (int)c.word.length()) << c.text;
		}
	}
	area.SetText("ab cd");
	area.cur = 2;
	area.curBegin = area.curEnd = doPOINT(1, 0);
	area.SelectWordAtCursor(0.0f);
	EXPECT_EQ(area.curBegin, doPOINT(1, 0));
}

TEST_F(TextareaTest, PixelModePutsTheCursorBeforeTheGlyphThatCoversThePixel) {
	Single();
	area.SetText("abcd");
	struct Case {
		float pix;
		uint32_t cur;
	} cases[] = { { 0.5f, 0 }, { 7.0f, 0 }, { 7.5f, 1 }, { 14.0f, 1 }, { 27.9f, 3 }, { 40.0f, 4 } };
	for (const Case& c : cases) {
		area.SetCursor(doPOINT(0, 0), c.pix);
		EXPECT_EQ(area.cur, c.cur) << c.pix;
	}
}

TEST_F(TextareaTest, HiddenAreaMeasuresStarsAndHasOneLine) {
	Single();
	skin.fixed.font.widthMap['*'] = 10;
	area.SetHidden(true);
	area.SetText("a\nb c");
	EXPECT_EQ(area.GetLinesNumber(), 1u);
	EXPECT_EQ(area.GetLineNumber(), 1u);
	POINT pos;
	float pix;
	area.GetCursor(pos, pix);
	EXPECT_EQ(pos, doPOINT(5, 0));
	EXPECT_FLOAT_EQ(pix, 50.0f);

	// Inner width 96: the cursor at pixel 120 scrolls the view to 120 + 4 - 96.
	area.SetText("123456789012");
	Press(area, keyboard, 290);
	EXPECT_FLOAT_EQ(area.scrollH, 28.0f);
	Press(area, keyboard, 291);
	EXPECT_FLOAT_EQ(area.scrollH, 0.0f);
}

TEST_F(TextareaTest, MultilineScrollFollowsTheCursor) {
	Multi(59, 32);    // inner height 28: two lines
	area.SetText("");
	Type(area, keyboard, "a\rb\rc\r");
	EXPECT_EQ(area.GetLinesNumber(), 4u);
	EXPECT_FLOAT_EQ(area.scrollV, 4 * 14 - 28);
	Press(area, keyboard, 291);
	EXPECT_FLOAT_EQ(area.scrollV, 0.0f);
}

TEST_F(TextareaTest, SizeAndFontChangesKeepTheScrollInRange) {
	Multi(59, 20);
	area.SetText("a\nb\nc\nd");
	area.scrollV = (float)area.GetScrollOffset();
	// At the bottom: stays at the bottom of the new size.
	area.SetSize(59, 30);
	EXPECT_EQ(area.scrollV, (float)area.GetScrollOffset());
	area.scrollV = 1.0f;
	area.SetSize(59, 200);
	EXPECT_EQ(area.scrollV, 0.0f);
	area.SetFontSize(7);
	EXPECT_EQ(area.scrollV, 0.0f);
	EXPECT_EQ(area.GetScrollOffset(), 0);
	// The inner size is the outer size less the frame.
	area.SetIntSize(50, 20);
	EXPECT_EQ(area.GetSize(), doPOINT(54, 24));
}

// A script may fill a text area with any number of lines in the largest font (4096): the
// scroll range stays a positive number of pixels, and the cursor's line is scrolled to
// within it. (Lists and tables hold at most 65535 rows, which no font size takes past an int.)
TEST_F(TextareaTest, AScriptsLinesInTheLargestFontScrollWithinRange) {
	const int most = 1 << 30;
	const size_t lines = 600000;    // 600,000 lines of 4096 pixels pass an int

	Multi();
	area.SetFontSize(4096);
	area.SetText(std::string(lines, '\n'));
	EXPECT_GT(area.GetScrollOffset(), most - 100);
	EXPECT_LE(area.GetScrollOffset(), most);
	Press(area, keyboard, 290);
	EXPECT_EQ(area.scrollV, (float)area.GetScrollOffset());
	Press(area, keyboard, 291);
	EXPECT_EQ(area.scrollV, 0.0f);
}

// A chat pane takes a channel's thousands of lines one at a time, each as long as a server or
// a script makes it: every one is wrapped alone and the view keeps following the last.
TEST_F(TextareaTest, AChatPaneOfManyLongLinesFollowsItsLastLine) {
	const int count = 2000;
	const std::string line = std::string(1000, 'a') + " " + std::string(999, 'b');

	// 1400 pixels inside the frame and the scroll bar.
	Multi(1414, 100);
	area.AddTextLine(TextString(line, (unsigned char)215));
	uint32_t perLine = area.GetAllLinesNumber();
	ASSERT_GT(perLine, 1u);
	for (int i = 1; i < count; i++)
		area.AddTextLine(TextString(line, (unsigned char)215));

	ASSERT_EQ(area.GetAllLinesNumber(), perLine * count);
	EXPECT_EQ(area.GetLinesNumber(), (uint32_t)count);
	EXPECT_EQ(area.GetText().length(), (line.length() + 1) * count - 1);
	EXPECT_EQ(area.lines.back().first, (uint32_t)(count - 1));
	EXPECT_EQ(area.GetScrollOffset(), 2 + 2 + (int)(perLine * count) * 14 - 100);
	EXPECT_EQ(area.scrollV, (float)area.GetScrollOffset());

	// Wrapped whole again, the text gives the same lines and range.
	area.SetFontSize(14);
	EXPECT_EQ(area.GetAllLinesNumber(), perLine * count);
	EXPECT_EQ(area.GetScrollOffset(), 2 + 2 + (int)(perLine * count) * 14 - 100);
}

// The clipboard needs the video subsystem, which a window brings.
TEST_F(TextareaTest, CopyCutAndPasteGoThroughTheClipboard) {
	TestGLWindow window(64, 64, false);
	Single();
	area.SetText("hello world");
	area.curBegin = doPOINT(0, 0);
	area.curEnd = doPOINT(5, 0);
	area.cur = 2;
	Press(area, keyboard, 3);
	EXPECT_EQ(PlatformGetClipboardText(), "hello");
	EXPECT_EQ(area.cur, 2u);
	EXPECT_TRUE(area.IsSelection());

	Press(area, keyboard, 24);
	EXPECT_EQ(area.GetText(), " world");
	EXPECT_EQ(area.cur, 0u);
	EXPECT_FALSE(area.IsSelection());

	// Pasting ignores the limit and turns Windows line ends into line feeds.
	area.SetMaxLength(3);
	ASSERT_TRUE(PlatformSetClipboardText("a\r\nb"));
	Press(area, keyboard, 22);
	EXPECT_EQ(area.GetText(), "a\nb world");
	EXPECT_EQ(area.cur, 3u);

	// A password field never hands its text to the clipboard.
	area.SetHidden(true);
	ASSERT_TRUE(PlatformSetClipboardText("keep"));
	Press(area, keyboard, 1);
	Press(area, keyboard, 3);
	Press(area, keyboard, 24);
	EXPECT_EQ(PlatformGetClipboardText(), "keep");
	EXPECT_EQ(area.GetText(), "a\nb world");
}

TEST_F(TextareaTest, MenuKeepsASelectionUnderThePointerAndDropsItElsewhere) {
	Single();
	area.SetText("hello world");
	area.curBegin = doPOINT(0, 0);
	area.curEnd = doPOINT(5, 0);
	Mouse mouse;
	mouse.curX = 2 + 10;    // over "e" of the selection
	mouse.curY = 2 + 3;

	std::list<MenuData> rows;
	area.OpenMenu(mouse, keyboard, rows);
	ASSERT_EQ(rows.size(), 3u);
	std::vector<MenuData> v(rows.begin(), rows.end());
	EXPECT_EQ(v[0].action, ACTION_PASTE);
	EXPECT_EQ(GUIObjects::FindElement(GUIObjects::FromRowData(v[0].data)), &area);
	EXPECT_EQ(v[1].action, ACTION_COPY);
	EXPECT_EQ(*(std::string*)v[1].data, "hello");
	EXPECT_EQ(v[2].action, ACTION_CUT);
	EXPECT_TRUE(area.IsSelection());
	for (MenuData& row : v)
		row.ReleaseData();

	rows.clear();
	mouse.curX = 2 + 60;
	area.OpenMenu(mouse, keyboard, rows);
	ASSERT_EQ(rows.size(), 1u);
	EXPECT_EQ(rows.front().action, ACTION_PASTE);
	EXPECT_FALSE(area.IsSelection());
	EXPECT_EQ(area.cur, 8u);

	// Left of the text origin: the cursor stays at the old selection's end.
	area.curBegin = doPOINT(0, 0);
	area.curEnd = doPOINT(5, 0);
	rows.clear();
	mouse.curX = -20;
	area.OpenMenu(mouse, keyboard, rows);
	EXPECT_EQ(area.cur, 5u);
	EXPECT_TRUE(area.IsSelection());
	for (MenuData& row : rows)
		row.ReleaseData();
}

// Memo

namespace {

class MemoTest : public ::testing::Test {
protected:
	Skin skin;
	Keyboard keyboard;
	WindowElementMemo memo;
	int runs = 0;

	void SetUp() override {
		memo.Create(0, 0, 0, 100, 100, &skin.tpl);
		memo.SetAction([this]() { runs++; });
	}
	void Fill(int n) {
		for (int i = 0; i < n; i++)
			memo.AddElement(TextString("entry" + std::to_string(i), (unsigned char)215), i != 1, false);
	}
	void Key(int code) {
		keyboard.keyChar = code;
		memo.CheckInput(keyboard);
	}
};

}

TEST_F(MemoTest, SelectingScrollsIntoViewAndRunsTheAction) {
	Fill(10);
	EXPECT_EQ(memo.GetScrollOffset(), 48);
	memo.SetOption(9, true);
	EXPECT_EQ(memo.GetOption(), 9);
	EXPECT_FLOAT_EQ(memo.scrollV, 48.0f);
	EXPECT_EQ(runs, 1);
	memo.SetOption(2, false);
	EXPECT_FLOAT_EQ(memo.scrollV, 28.0f);
	EXPECT_EQ(runs, 1);

	// Past the end: nothing at all.
	memo.SetOption(10, true);
	EXPECT_EQ(memo.GetOption(), 2);
	EXPECT_EQ(runs, 1);

	// An unknown text keeps the selection, scrolls to it and still runs the action.
	memo.scrollV = 0.0f;
	memo.SetOption(std::string("nothing"), true);
	EXPECT_EQ(memo.GetOption(), 2);
	EXPECT_EQ(runs, 2);
	memo.SetOption(std::string("entry7"), false);
	EXPECT_EQ(memo.GetOption(), 7);
	EXPECT_EQ(runs, 2);
}

TEST_F(MemoTest, KeysMoveTheSelection) {
	Fill(3);
	memo.SetOption(0, false);
	Key(293);
	EXPECT_EQ(memo.GetOption(), 0);
	EXPECT_EQ(runs, 1);
	EXPECT_EQ(keyboard.keyChar, 0);
	Key(295);
	Key(295);
	EXPECT_EQ(memo.GetOption(), 2);
	EXPECT_EQ(runs, 3);
	Key(295);
	EXPECT_EQ(memo.GetOption(), 2);
	EXPECT_EQ(runs, 3);
	Key(13);
	EXPECT_EQ(runs, 4);
	Key('a');
	EXPECT_EQ(keyboard.keyChar, 'a');
}

TEST_F(MemoTest, EntriesAddRemoveAndMove) {
	memo.AddElement(TextString("", (unsigned char)215), true, true);
	EXPECT_EQ(memo.GetOptionsSize(), 0);
	memo.AddElement(TextString("", (unsigned char)215), true, false);
	EXPECT_EQ(memo.GetOptionsSize(), 1);
	memo.Clear();

	Fill(3);
	EXPECT_EQ(memo.GetElements().size(), 2u);    // entry1 is inactive

	memo.SetOption(1, false);
	memo.MoveUpElement();
	EXPECT_EQ(memo.GetOption(), 0);
	EXPECT_EQ(memo.GetElement().text, "entry1");
	EXPECT_EQ(memo.GetElements().front().text, "entry0");    // still inactive
	memo.MoveUpElement();
	EXPECT_EQ(memo.GetOption(), 0);

	memo.SetOption(2, false);
	memo.MoveDownElement();
	EXPECT_EQ(memo.GetOption(), 2);

	memo.RemoveElement();
	EXPECT_EQ(memo.GetOption(), memo.GetOptionsSize());
	EXPECT_EQ(memo.GetElement().text, "");
	EXPECT_EQ(memo.GetElement().color, "");
	memo.RemoveElement();
	EXPECT_EQ(memo.GetOptionsSize(), 2);

	std::string text = "typed", colors = "\x01\x02\x03\x04\x05";
	memo.AddElementPtr(&text, &colors, true, true);
	memo.AddElementPtr(&text, NULL, true, true);
	memo.AddElementPtr(NULL, NULL, true, true);
	EXPECT_EQ(memo.GetOptionsSize(), 4);
	memo.SetOption(2, false);
	EXPECT_EQ(memo.GetElement().color, colors);
	memo.SetOption(3, false);
	EXPECT_EQ(memo.GetElement().color, std::string(5, (char)215));

	memo.scrollV = 30.0f;
	memo.Clear();
	EXPECT_EQ(memo.scrollV, 30.0f);
	memo.SetSize(100, 100);
	EXPECT_EQ(memo.scrollV, 0.0f);
}

// Table memo

namespace {

class TableTest : public ::testing::Test {
protected:
	Skin skin;
	WindowElementTableMemo table;
	int runs = 0;

	void SetUp() override {
		CountedCell::alive = 0;
		table.Create(0, 0, 0, 304, 100, &skin.tpl);
		table.SetAction([this]() { runs++; });
	}
	void Fill(int rows, int cells) {
		for (int r = 0; r < rows; r++) {
			table.AddRow();
			for (int c = 0; c < cells; c++)
				table.AddColumn(new(M_PLACE) CountedCell);
		}
	}
};

}

TEST_F(TableTest, ColumnWidthsInPixelsPercentAndShares) {
	Fill(1, 4);
	table.SetColumnWidthPercent(0, 30);
	table.SetColumnWidthPercent(1, 40);
	table.SetColumnWidthPX(2, 55);
	table.SetColumnWidthPX(3, 45);
	table.SetColumnWidthPX(4, 99);    // no such column
	auto cols = table.GetColumns();
	ASSERT_EQ(cols.size(), 4u);
	float starts[] = { 0, 90, 210, 265 }, widths[] = { 90, 120, 55, 45 };
	for (int j = 0; j < 4; j++) {
		EXPECT_FLOAT_EQ(cols[j].first, starts[j]);
		EXPECT_FLOAT_EQ(cols[j].second, widths[j]);
	}
	EXPECT_EQ(table.GetColumnAt(89.5f), 0);
	EXPECT_EQ(table.GetColumnAt(300.0f), 3);
	EXPECT_EQ(table.GetColumnAt(310.0f), -1);

	WindowElementTableMemo shares;
	shares.Create(0, 0, 0, 204, 100, &skin.tpl);
	shares.AddRow();
	for (int c = 0; c < 3; c++)
		shares.AddColumn(new(M_PLACE) CountedCell);
	cols = shares.GetColumns();
	ASSERT_EQ(cols.size(), 3u);
	EXPECT_NEAR(cols[1].first, 66.67f, 0.01f);
	EXPECT_NEAR(cols[2].second, 66.67f, 0.01f);
}

TEST_F(TableTest, SelectingAndScrolling) {
	Fill(10, 1);
	EXPECT_EQ(table.GetOption(), 9);    // filling leaves the last row selected
	EXPECT_EQ(table.GetScrollOffset(), 62);
	table.SetOption(9, true);
	EXPECT_FLOAT_EQ(table.scrollV, 62.0f);
	EXPECT_EQ(runs, 1);
	table.SetOption(1, false);
	EXPECT_FLOAT_EQ(table.scrollV, 14.0f);
	table.SetOption(10, true);
	EXPECT_EQ(table.GetOption(), 1);
	EXPECT_EQ(runs, 1);

	Keyboard keyboard;
	keyboard.keyChar = 295;
	table.CheckInput(keyboard);
	EXPECT_EQ(table.GetOption(), 2);
	EXPECT_EQ(keyboard.keyChar, 0);
	EXPECT_EQ(runs, 2);
}

TEST_F(TableTest, RowsOwnTheirCells) {
	// Without a row a cell stays the caller's.
	CountedCell* stray = new(M_PLACE) CountedCell;
	table.AddColumn(stray);
	EXPECT_EQ(table.GetOptionsSize(), 0);
	EXPECT_TRUE(table.cols.empty());
	delete_debug(stray, M_PLACE);

	table.MoveDownRow();
	Fill(3, 2);
	table.AddColumn(NULL);    // an empty cell makes a third column
	EXPECT_EQ(table.cols.size(), 3u);
	EXPECT_EQ(table.colsNames.size(), 3u);
	EXPECT_EQ(CountedCell::alive, 6);

	table.MoveDownRow();
	EXPECT_EQ(table.GetOption(), 2);
	table.MoveUpRow();
	EXPECT_EQ(table.GetOption(), 1);

	table.SetOption(2, false);
	table.RemoveRow();
	EXPECT_EQ(CountedCell::alive, 4);
	EXPECT_EQ(table.GetOption(), table.GetOptionsSize());
	table.RemoveRow();
	EXPECT_EQ(CountedCell::alive, 4);

	table.SetColumnName(0, "Name");
	table.SetColumnWidthPX(0, 50);
	table.Clear();
	EXPECT_EQ(CountedCell::alive, 0);
	EXPECT_EQ(table.GetOption(), 0);
	EXPECT_EQ(table.colsNames[0], "Name");
	EXPECT_EQ(table.cols[0], 50);

	Fill(1, 1);
	{
		WindowElementTableMemo other;
		other.AddRow();
		other.AddColumn(new(M_PLACE) CountedCell);
	}
	EXPECT_EQ(CountedCell::alive, 1);
}

// A script fills a memo and a drop-down list to their 65,535 entries and reads each back by
// its number: every entry is its own, and removing and moving by number keep the order.
TEST_F(MemoTest, FullListsReadEveryEntryByNumber) {
	const int most = 0xFFFF;
	WindowElementList list;
	list.Create(0, 0, 0, 100, 18, &skin.tpl);
	for (int i = 0; i <= most; i++) {
		memo.AddElement(TextString("m" + std::to_string(i), (unsigned char)215), i % 3 != 0, false);
		list.AddElement(TextString("l" + std::to_string(i), (unsigned char)215), true);
	}
	ASSERT_EQ(memo.GetOptionsSize(), most);
	ASSERT_EQ(list.elements.size(), (size_t)most);

	for (int i = 0; i < most; i++) {
		memo.SetOption((uint16_t)i, false);
		list.SetOption((uint16_t)i);
		ASSERT_EQ(memo.GetElement().text, "m" + std::to_string(i));
		ASSERT_EQ(list.GetElement().text, "l" + std::to_string(i));
	}
	EXPECT_EQ(memo.GetElements().size(), (size_t)(most - most / 3));

	memo.SetOption(1000, false);
	memo.RemoveElement();
	EXPECT_EQ(memo.GetElement().text, "m1001");
	memo.MoveDownElement();
	EXPECT_EQ(memo.GetOption(), 1001);
	EXPECT_EQ(memo.GetElement().text, "m1001");
	memo.SetOption(1000, false);
	EXPECT_EQ(memo.GetElement().text, "m1002");
	memo.SetOption((uint16_t)(most - 2), false);
	EXPECT_EQ(memo.GetElement().text, "m" + std::to_string(most - 1));

	list.SetOption(5);
	list.RemoveElement();
	EXPECT_EQ(list.GetElement().text, "l6");
	EXPECT_EQ(list.elements.size(), (size_t)(most - 1));
}

// Drop-down list

TEST(ListTest, SelectionClampsAndAlwaysRunsTheAction) {
	Skin skin;
	WindowElementList list;
	list.Create(0, 0, 0, 100, 18, &skin.tpl);
	int runs = 0;
	list.SetAction([&runs]() { runs++; });

	list.SetOption(3);
	EXPECT_EQ(list.GetOption(), 65535);
	EXPECT_EQ(list.GetElement().text, "");
	EXPECT_EQ(runs, 1);

	list.AddElement(TextString("one", (unsigned char)215), true);
	list.AddElement(TextString("two", (unsigned char)215), false);
	list.AddElement(TextString("three", (unsigned char)215), true);
	list.SetOption(7);
	EXPECT_EQ(list.GetOption(), 2);
	EXPECT_EQ(runs, 2);

	Keyboard keyboard;
	keyboard.keyChar = 295;
	list.CheckInput(keyboard);
	EXPECT_EQ(list.GetOption(), 2);
	EXPECT_EQ(runs, 3);
	EXPECT_EQ(keyboard.keyChar, 0);
	list.SetOption(0);
	keyboard.keyChar = 293;
	list.CheckInput(keyboard);
	EXPECT_EQ(list.GetOption(), 0);
	EXPECT_EQ(runs, 5);

	list.SetOption(std::string("missing"));
	EXPECT_EQ(list.GetOption(), 0);
	EXPECT_EQ(runs, 6);
	list.SetOption(std::string("two"));
	EXPECT_EQ(list.GetElement().text, "two");

	list.RemoveElement();
	EXPECT_EQ(list.GetElement().text, "three");
	list.RemoveElement();
	EXPECT_EQ(list.GetOptionsSize(), 1);
	EXPECT_EQ(list.GetElement().text, "");
	list.Clear();
	EXPECT_EQ(list.GetOptionsSize(), 0);
	EXPECT_EQ(list.GetOption(), 0);
}

// A menu stays open while what it was opened on may go: rows that name an element
// find it by its number when chosen, and find nothing once it has gone.
TEST(MenuRows, RowsOutliveTheElementsTheyName) {
	Skin skin;
	WindowElementList* list = new(M_PLACE) WindowElementList;
	list->Create(0, 0, 0, 100, 18, &skin.tpl);
	int runs = 0;
	list->SetAction([&runs]() { runs++; });
	list->AddElement(TextString("entry", (unsigned char)215), true);
	WindowElementTextarea* area = new(M_PLACE) WindowElementTextarea;
	area->Create(0, 0, 0, 100, 20, true, false, &skin.tpl);

	Mouse mouse;
	Keyboard keyboard;
	std::list<MenuData> rows;
	list->OpenMenu(mouse, keyboard, rows);
	area->OpenMenu(mouse, keyboard, rows);
	ASSERT_EQ(rows.size(), 2u);
	MenuData choose = rows.front();
	MenuData paste = rows.back();
	ASSERT_EQ(paste.action, ACTION_PASTE);
	EXPECT_EQ(GUIObjects::FindElement(GUIObjects::FromRowData(paste.data)), area);

	delete_debug(list, M_PLACE);
	delete_debug(area, M_PLACE);
	((Signal*)choose.data)->Execute(false);
	EXPECT_EQ(runs, 0);
	EXPECT_EQ(GUIObjects::FindElement(GUIObjects::FromRowData(paste.data)), nullptr);
	choose.ReleaseData();
}

// The pane of a chat channel adds rows about the message under the pointer and its
// speaker; clearing names the pane, through which the channel is found again.
TEST(MenuRows, AChannelPaneOffersTheMessageAndItsSpeaker) {
	Skin skin;
	WindowElementTextarea area;
	area.Create(0, 0, 0, 400, 100, false, true, &skin.tpl);
	Channel* channel = new(M_PLACE) Channel(5, "Trade");
	channel->SetTextarea(&area);
	Channel::AddChannel(channel, false);
	channel->AddMessage(0, "", TextString("welcome", 215));
	channel->AddMessage(0, "Bob", TextString("selling a bag", 215));

	struct Case { int line; std::vector<int> actions; };
	const Case cases[] = {
		{ 0, { ACTION_COPYMESSAGE, ACTION_NONE, ACTION_CLEARCHANNEL } },
		{ 1, { ACTION_COPYMESSAGE, ACTION_NONE, ACTION_SENDMESSAGE, ACTION_IGNORE, ACTION_ADDTOVIP, ACTION_NONE,
			ACTION_COPYNAME, ACTION_NONE, ACTION_CLEARCHANNEL } },
	};
	Mouse mouse;
	Keyboard keyboard;
	for (const Case& c : cases) {
		SCOPED_TRACE(c.line);
		mouse.curX = 2 + 1;
		mouse.curY = 2 + 14 * c.line + 3;
		std::list<MenuData> rows;
		area.OpenMenu(mouse, keyboard, rows);
		std::vector<int> actions;
		for (MenuData& row : rows)
			actions.push_back(row.action);
		EXPECT_EQ(actions, c.actions);
		EXPECT_EQ(*(std::string*)rows.front().data, c.line == 0 ? "welcome" : "selling a bag");
		if (c.line == 1) {
			std::vector<MenuData> v(rows.begin(), rows.end());
			EXPECT_EQ(*(std::string*)v[2].data, "Bob");
			EXPECT_EQ(*(std::string*)v[6].data, "Bob");
		}
		EXPECT_EQ(GUIObjects::FindElement(GUIObjects::FromRowData(rows.back().data)), &area);
		for (MenuData& row : rows)
			row.ReleaseData();
	}
	Channel::ClearChannels();
}

TEST(ListTest, MenuOffersActiveEntriesThatSelectByText) {
	Skin skin;
	WindowElementList list;
	list.Create(0, 0, 0, 100, 18, &skin.tpl);
	int runs = 0;
	list.SetAction([&runs]() { runs++; });
	list.AddElement(TextString("same", (unsigned char)5), true);
	list.AddElement(TextString("hidden", (unsigned char)215), false);
	list.AddElement(TextString("same", (unsigned char)6), true);
	list.AddElement(TextString("last", (unsigned char)215), true);

	Mouse mouse;
	Keyboard keyboard;
	std::list<MenuData> rows;
	list.OpenMenu(mouse, keyboard, rows);
	ASSERT_EQ(rows.size(), 3u);
	std::vector<MenuData> v(rows.begin(), rows.end());
	EXPECT_EQ(v[1].action, ACTION_EXECUTE);
	EXPECT_EQ(v[1].text.color, std::string(4, (char)6));

	list.SetOption(3);
	runs = 0;
	((Signal*)v[1].data)->Execute(false);
	// Chosen by text: of two equal entries the first.
	EXPECT_EQ(list.GetOption(), 0);
	EXPECT_EQ(runs, 1);
	for (MenuData& row : v)
		row.ReleaseData();

	WindowElementList none;
	none.Create(0, 0, 0, 100, 18, &skin.tpl);
	none.AddElement(TextString("off", (unsigned char)215), false);
	rows.clear();
	none.OpenMenu(mouse, keyboard, rows);
	EXPECT_TRUE(rows.empty());
}

// Drawing

namespace {

class TextareaDrawTest : public RendererTest { };

}

TEST_P(TextareaDrawTest, MemoShadesEveryOtherRowAndTheSelectedOne) {
	Skin skin;
	skin.tpl.tempMemo.l_width = skin.tpl.tempMemo.r_width = 0;
	skin.tpl.tempMemo.t_height = skin.tpl.tempMemo.b_height = 0;
	WindowElementMemo memo;
	memo.Create(0, 100, 50, 200, 100, &skin.tpl);
	for (int i = 0; i < 4; i++)
		memo.AddElement(TextString("", (unsigned char)215), true, false);
	memo.SetOption(2, false);

	renderer->ClearBuffers();
	POINT d = doPOINT(0, 0);
	memo.Print(d, *renderer);
	ReadFrame();

	// Rows of 14 pixels from y 50: row 0 bare, row 1 at 10 %, row 2 at 30 %.
	EXPECT_TRUE(PixelNear(150, 57, 0, 0, 0, 3));
	EXPECT_TRUE(PixelNear(150, 71, 25, 25, 25, 4));
	EXPECT_TRUE(PixelNear(150, 85, 76, 76, 76, 4));
	EXPECT_TRUE(PixelNear(150, 99, 25, 25, 25, 4));
	// Nothing outside the element.
	EXPECT_TRUE(PixelNear(99, 71, 0, 0, 0, 3));
	EXPECT_TRUE(PixelNear(150, 120, 0, 0, 0, 3));
	// The viewport and colour are handed back.
	EXPECT_EQ(renderer->GetCurrentViewport().width, 800);
	EXPECT_FLOAT_EQ(AD2D_Window::GetColor().a, 1.0f);
}

TEST_P(TextareaDrawTest, ListDrawsItsArrowInsideTheRightEdge) {
	Skin skin;
	skin.tpl.elements = ELEMENT_LIST;
	skin.tpl.tempList.l_width = skin.tpl.tempList.r_width = 2;
	skin.tpl.tempList.t_height = skin.tpl.tempList.b_height = 2;
	std::vector<unsigned char> red(12 * 8 * 4, 0);
	for (size_t i = 0; i < red.size(); i += 4)
		red[i] = 255, red[i + 3] = 255;
	skin.tpl.tempList.se.Create(12, 8, red.data());

	WindowElementList list;
	list.Create(0, 100, 50, 100, 20, &skin.tpl);
	renderer->ClearBuffers();
	POINT d = doPOINT(0, 0);
	list.Print(d, *renderer);
	ReadFrame();

	// Inner area from (102, 52), 96 by 16: the arrow at x 84..95, y 4..11 inside it.
	EXPECT_TRUE(PixelNear(102 + 84, 52 + 4, 255, 0, 0, 8));
	EXPECT_TRUE(PixelNear(102 + 95, 52 + 11, 255, 0, 0, 8));
	EXPECT_TRUE(PixelNear(102 + 83, 52 + 8, 0, 0, 0, 3));
	EXPECT_TRUE(PixelNear(102 + 90, 52 + 12, 0, 0, 0, 3));
}


namespace {

// A font whose only visible glyphs are 'A' and '|' (white cells); they and the
// blank are 7 pixels wide at size 14.
void MakeFont(AD2D_Font& font) {
	std::vector<unsigned char> pixels(256 * 256 * 4, 0);
	for (unsigned char glyph : { 'A', '|' })
		for (int y = (glyph / 16) * 16; y < (glyph / 16 + 1) * 16; y++)
			for (int x = (glyph % 16) * 16; x < (glyph % 16 + 1) * 16; x++)
				for (int c = 0; c < 4; c++)
					pixels[((size_t)y * 256 + x) * 4 + c] = 255;
	font.Create(256, 256, pixels.data());
	std::vector<unsigned char> widths(512, 0);
	widths['A' * 2] = 8;
	widths['|' * 2] = 8;
	widths[' ' * 2] = 8;
	unsigned char* data = new unsigned char[widths.size()];
	std::copy(widths.begin(), widths.end(), data);
	font.ReadWidthMap_(data, (unsigned int)widths.size());
}

}

TEST_P(TextareaDrawTest, TextAreaDrawsFrameSelectionAndDimsWhenDisabled) {
	AD2D_Font font;
	MakeFont(font);
	WindowTemplate tpl;
	tpl.SetFont(&font);
	tpl.elements = ELEMENT_TEXTAREA;
	tpl.tempTextarea.l_width = tpl.tempTextarea.r_width = 2;
	tpl.tempTextarea.t_height = tpl.tempTextarea.b_height = 2;
	std::vector<unsigned char> blue(4 * 4 * 4, 0);
	for (size_t i = 0; i < blue.size(); i += 4)
		blue[i + 2] = 100, blue[i + 3] = 255;
	tpl.tempTextarea.bg.Create(4, 4, blue.data());

	WindowElementTextarea area;
	area.Create(0, 100, 50, 100, 20, true, false, &tpl);
	area.SetText("A A");
	area.curBegin = doPOINT(1, 0);
	area.curEnd = doPOINT(2, 0);

	WindowElementTextarea disabled;
	disabled.Create(0, 100, 100, 100, 20, true, false, &tpl);
	disabled.SetText("A");
	disabled.SetEnabled(false);

	renderer->ClearBuffers();
	POINT d = doPOINT(0, 0);
	area.Print(d, *renderer);
	disabled.Print(d, *renderer);
	ReadFrame();

	// Inner area from (102, 52): "A" white, the selected blank at half strength, then "A".
	EXPECT_TRUE(PixelNear(104, 58, 255, 255, 255, 8));
	EXPECT_TRUE(PixelNear(112, 58, 127, 127, 127, 8));
	EXPECT_TRUE(PixelNear(119, 58, 255, 255, 255, 8));
	EXPECT_TRUE(PixelNear(150, 58, 0, 0, 100, 8));
	// The frame's inset is left bare (its pictures are empty).
	EXPECT_TRUE(PixelNear(101, 58, 0, 0, 0, 3));

	// Disabled: frame and text at 60 %.
	EXPECT_TRUE(PixelNear(104, 108, 153, 153, 153, 8));
	EXPECT_TRUE(PixelNear(150, 108, 0, 0, 60, 8));
	EXPECT_FLOAT_EQ(AD2D_Window::GetColor().r, 1.0f);
}

TEST_P(TextareaDrawTest, CursorBlinksEveryTwoHundredMilliseconds) {
	AD2D_Font font;
	MakeFont(font);
	WindowTemplate tpl;
	tpl.SetFont(&font);
	WindowElementTextarea area;
	area.Create(0, 100, 50, 100, 20, true, false, &tpl);
	area.SetText("A");
	area.SetActive(true);

	RealTime clock;
	POINT d = doPOINT(0, 0);
	struct Case {
		time_lt ms;
		bool shown;
	} cases[] = { { 400, true }, { 600, false } };
	for (const Case& c : cases) {
		clock.Calculate(c.ms, c.ms);
		renderer->ClearBuffers();
		area.Print(d, *renderer);
		ReadFrame();
		// No frame part: the text starts at the element's corner and the cursor follows the "A".
		EXPECT_TRUE(PixelNear(103, 57, 255, 255, 255, 8)) << c.ms;
		int v = (c.shown ? 255 : 0);
		EXPECT_TRUE(PixelNear(110, 57, v, v, v, 8)) << c.ms;
	}

	// A disabled area never shows the cursor.
	area.SetEnabled(false);
	clock.Calculate(400, 400);
	renderer->ClearBuffers();
	area.Print(d, *renderer);
	ReadFrame();
	EXPECT_TRUE(PixelNear(110, 57, 0, 0, 0, 3));
}

#if TEXTAREA_COUNTS_ALLOCATIONS
namespace {

// The bytes allocated on the counting thread while counting is on.
thread_local bool countingAllocations = false;
thread_local size_t allocatedBytes = 0;

void CountAllocation(const volatile void*, size_t size) {
	if (countingAllocations)
		allocatedBytes += size;
}

void IgnoreFree(const volatile void*) { }

// Counting starts with the first test that needs it; the hooks stay for the process.
bool HookAllocations() {
	static bool hooked = (__sanitizer_install_malloc_and_free_hooks(CountAllocation, IgnoreFree) != 0);
	return hooked;
}

// The bytes that a call allocates on this thread.
template <typename Call>
size_t BytesAllocatedBy(Call call) {
	allocatedBytes = 0;
	countingAllocations = true;
	call();
	countingAllocations = false;
	return allocatedBytes;
}

}
#endif

// A chat pane holds up to a channel's bound of lines and is drawn every frame: a frame
// shows the lines in view and copies none of the rest. (It copied the whole text each
// time: the program freed and made again tens of kilobytes a frame, more as the channel
// filled.)
TEST_P(TextareaDrawTest, DrawingALongPaneCopiesNotItsText) {
#if TEXTAREA_COUNTS_ALLOCATIONS
	ASSERT_TRUE(HookAllocations());
	AD2D_Font font;
	MakeFont(font);
	WindowTemplate tpl;
	tpl.SetFont(&font);
	std::string line(60, 'A');
	// The bytes a frame of a pane with that many lines allocates; the view is at the
	// bottom, so both panes show as many lines.
	auto frameBytes = [&](uint32_t lines) {
		WindowElementTextarea pane;
		pane.Create(0, 100, 50, 300, 100, false, true, &tpl);
		for (uint32_t i = 0; i < lines; i++)
			pane.AddTextLine(TextString(line, (unsigned char)215));
		POINT d = doPOINT(0, 0);
		// The first frame may fill the renderer's own stores.
		pane.Print(d, *renderer);
		return BytesAllocatedBy([&] { pane.Print(d, *renderer); });
	};
	size_t shortPane = frameBytes(20);
	size_t longPane = frameBytes(CHANNEL_MAX_MESSAGES);
	EXPECT_LT(longPane, shortPane + line.size() * CHANNEL_MAX_MESSAGES / 4) << shortPane;
#else
	GTEST_SKIP() << "counting allocations needs the sanitizer build";
#endif
}

// Closing any window sets the game window's size again, and with it the size of every
// chat pane, most often to the size it has: the lines are wrapped to the width again only
// when the width changes. (Each closed window wrapped every channel's whole text anew:
// the work, and what the program freed and made again, grew with the channels.)
TEST_P(TextareaDrawTest, SettingTheSizeWrapsTheLinesOnlyForANewWidth) {
#if TEXTAREA_COUNTS_ALLOCATIONS
	ASSERT_TRUE(HookAllocations());
	AD2D_Font font;
	MakeFont(font);
	WindowTemplate tpl;
	tpl.SetFont(&font);
	WindowElementTextarea pane;
	pane.Create(0, 100, 50, 300, 100, false, true, &tpl);
	std::string line(60, 'A');
	for (uint32_t i = 0; i < CHANNEL_MAX_MESSAGES; i++)
		pane.AddTextLine(TextString(line, (unsigned char)215));
	uint32_t wrapped = pane.GetAllLinesNumber();
	ASSERT_GT(wrapped, CHANNEL_MAX_MESSAGES);

	EXPECT_LT(BytesAllocatedBy([&] { pane.SetSize(300, 100); }), line.size() * 4);
	EXPECT_LT(BytesAllocatedBy([&] { pane.SetSize(300, 180); }), line.size() * 4);
	EXPECT_EQ(pane.GetAllLinesNumber(), wrapped);
	// The view kept at the bottom stays there.
	EXPECT_EQ(pane.scrollV, (float)pane.GetScrollOffset());

	// A wider pane wraps each line into fewer pieces, a narrower one back into as many.
	pane.SetSize(600, 180);
	EXPECT_EQ(pane.GetAllLinesNumber(), CHANNEL_MAX_MESSAGES);
	pane.SetSize(300, 180);
	EXPECT_EQ(pane.GetAllLinesNumber(), wrapped);
	EXPECT_EQ(pane.scrollV, (float)pane.GetScrollOffset());
#else
	GTEST_SKIP() << "counting allocations needs the sanitizer build";
#endif
}

namespace {

// A table cell that fills its own rectangle with red.
class RedCell : public WindowElement {
public:
	void Print(POINT& d, AD2D_Window& gfx) override {
		AD2D_Viewport saved;
		POINT diff = BeginPrint(d, gfx, saved);
		COLOR kept = AD2D_Window::GetColor();
		AD2D_Window::SetColor(1, 0, 0, 1);
		gfx.PutRect((float)-diff.x, (float)-diff.y, (float)(width - diff.x), (float)(height - diff.y));
		AD2D_Window::SetColor(kept.r, kept.g, kept.b, kept.a);
		gfx.SetViewport(saved);
	}
};

}

TEST_P(TextareaDrawTest, TablePlacesCellsInTheirColumnsUnderTheHeader) {
	WindowTemplate tpl;
	FixedFont fixed;
	tpl.SetFont(&fixed.font);
	std::vector<unsigned char> green(2 * 4 * 4, 0);
	for (size_t i = 0; i < green.size(); i += 4)
		green[i + 1] = 255, green[i + 3] = 255;
	tpl.tempMemo.m.Create(2, 4, green.data());

	WindowElementTableMemo table;
	table.Create(0, 100, 50, 204, 100, &tpl);
	for (int r = 0; r < 3; r++) {
		table.AddRow();
		table.AddColumn(NULL);
		RedCell* cell = new(M_PLACE) RedCell;
		cell->SetPosition(5, 2);
		cell->SetSize(10, 6);
		table.AddColumn(cell);
	}
	table.SetOption(1, false);

	renderer->ClearBuffers();
	AD2D_Window::SetColor(0, 0, 200 / 255.0f, 1);
	renderer->PutRect(0, 0, 800, 600);
	AD2D_Window::SetColor(1, 1, 1, 1);
	POINT d = doPOINT(0, 0);
	table.Print(d, *renderer);
	ReadFrame();

	// Two columns of 102 pixels; rows of 14 below a 14-pixel header.
	EXPECT_TRUE(PixelNear(150, 56, 0, 0, 140, 8));     // header at 30 % black
	EXPECT_TRUE(PixelNear(150, 70, 0, 0, 200, 8));     // first row bare
	EXPECT_TRUE(PixelNear(150, 84, 85, 85, 218, 8));   // second row: shaded and selected
	// Each cell at (5, 2) inside the second column of its row.
	for (int i = 1; i <= 3; i++) {
		EXPECT_TRUE(PixelNear(100 + 102 + 5, 50 + 14 * i + 2, 255, 0, 0, 8)) << i;
		EXPECT_TRUE(PixelNear(100 + 102 + 14, 50 + 14 * i + 7, 255, 0, 0, 8)) << i;
		EXPECT_FALSE(PixelNear(100 + 102 + 4, 50 + 14 * i + 4, 255, 0, 0, 8)) << i;
		EXPECT_FALSE(PixelNear(100 + 102 + 10, 50 + 14 * i + 8, 255, 0, 0, 8)) << i;
	}
	// A separator after every column, centred on its end.
	EXPECT_TRUE(PixelNear(100 + 101, 70, 0, 255, 0, 8));
	EXPECT_TRUE(PixelNear(100 + 203, 70, 0, 255, 0, 8));
	EXPECT_FALSE(PixelNear(100 + 99, 70, 0, 255, 0, 8));
}

INSTANTIATE_TEST_SUITE_P(Interfaces, TextareaDrawTest, ::testing::Values(API_OPENGL, API_DIRECT3D), RendererTestName);
