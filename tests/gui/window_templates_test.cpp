/*
 * Writes small template folders to disk, loads them through WindowTemplate or TemplateRegistry and
 * checks the pictures, metrics, fonts, ownership and warnings that result. Two tables pair each
 * file or key with a function that reaches the matching field of a template; the same rows first
 * produce the files and then check the loaded fields, with a row's index fixing its expected
 * number. The fixture supplies a window, a renderer and a FileManager, built in that order, and
 * some tests drop or remake the FileManager to change what loading can see. All test paths are
 * relative, so they depend on the current working folder.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/allocator.h"
#include "core/filemanager.h"
#include "gui/window.h"
#include "support/gl_window.h"
#include "support/log_capture.h"
#include "support/picture.h"
#include "support/temp_tree.h"

namespace {

// The string is built from the byte range, so zero bytes inside the PNG are kept instead of ending
// the text early.
std::string PNG(int w, int h) {
	std::vector<uint8_t> png = picture::BlackPNG(w, h);
	return std::string(png.begin(), png.end());
}

// The accessors take the template as an argument, so one static table can be applied to any
// WindowTemplate a test makes.
typedef std::function<AD2D_Image&(WindowTemplate&)> ImageOf;
typedef std::function<int32_t&(WindowTemplate&)> MetricOf;

// Every picture of every part: the key of "template.ini", the file and its image.
struct PictureCase {
	// Also names the part folder: FolderOf turns it into the folder that the picture is written
	// to.
	const char* key;
	const char* file;
	ImageOf image;
};

// The return type is spelled out because a lambda would otherwise deduce a plain value and hand
// back a copy, and the reference held by ImageOf or MetricOf would then not refer to the
// template's own field.
#define IMG(record, field) [](WindowTemplate& t) -> AD2D_Image& { return t.record.field; }
#define MET(record, field) [](WindowTemplate& t) -> int32_t& { return t.record.field; }

// The position of a row is test data: WriteFullTemplate makes the picture's size from it and
// EveryPictureLandsInItsImage expects the same size back. Rows can be added or moved freely as
// long as both keep walking this one table.
const std::vector<PictureCase>& AllPictures() {
	// Built on the first call and kept for the whole run, so the returned reference stays valid
	// and the indices agree between calls.
	static const std::vector<PictureCase> cases = {
		{ "ELEMENT_HEADER", "left.png", IMG(tempHeader, l) },
		{ "ELEMENT_HEADER", "center.png", IMG(tempHeader, c) },
		{ "ELEMENT_HEADER", "right.png", IMG(tempHeader, r) },
		{ "ELEMENT_WNDICONS", "close.png", IMG(tempWndIcons, close) },
		{ "ELEMENT_WNDICONS", "minimize.png", IMG(tempWndIcons, minimize) },
		{ "ELEMENT_WNDICONS", "moveup.png", IMG(tempWndIcons, moveup) },
		{ "ELEMENT_BORDER", "top.png", IMG(tempBorder, t) },
		{ "ELEMENT_BORDER", "bottom.png", IMG(tempBorder, b) },
		{ "ELEMENT_BORDER", "left.png", IMG(tempBorder, l) },
		{ "ELEMENT_BORDER", "right.png", IMG(tempBorder, r) },
		{ "ELEMENT_BORDER", "top_left.png", IMG(tempBorder, tl) },
		{ "ELEMENT_BORDER", "top_right.png", IMG(tempBorder, tr) },
		{ "ELEMENT_BORDER", "bottom_left.png", IMG(tempBorder, bl) },
		{ "ELEMENT_BORDER", "bottom_right.png", IMG(tempBorder, br) },
		{ "ELEMENT_BORDER", "background.png", IMG(tempBorder, bg) },
		{ "ELEMENT_CONTAINER", "background.png", IMG(tempContainer, bg) },
		{ "ELEMENT_CONTAINER", "top.png", IMG(tempContainer, t) },
		{ "ELEMENT_CONTAINER", "bottom.png", IMG(tempContainer, b) },
		{ "ELEMENT_CONTAINER", "left.png", IMG(tempContainer, l) },
		{ "ELEMENT_CONTAINER", "right.png", IMG(tempContainer, r) },
		{ "ELEMENT_CONTAINER", "top_left.png", IMG(tempContainer, tl) },
		{ "ELEMENT_CONTAINER", "top_right.png", IMG(tempContainer, tr) },
		{ "ELEMENT_CONTAINER", "bottom_left.png", IMG(tempContainer, bl) },
		{ "ELEMENT_CONTAINER", "bottom_right.png", IMG(tempContainer, br) },
		{ "ELEMENT_SCROLL", "top.png", IMG(tempScroll, t) },
		{ "ELEMENT_SCROLL", "bottom.png", IMG(tempScroll, b) },
		{ "ELEMENT_SCROLL", "left.png", IMG(tempScroll, l) },
		{ "ELEMENT_SCROLL", "right.png", IMG(tempScroll, r) },
		{ "ELEMENT_SCROLL", "bar_horizontal.png", IMG(tempScroll, brh) },
		{ "ELEMENT_SCROLL", "bar_vertical.png", IMG(tempScroll, brv) },
		{ "ELEMENT_SCROLL", "horizontal.png", IMG(tempScroll, bgh) },
		{ "ELEMENT_SCROLL", "vertical.png", IMG(tempScroll, bgv) },
#define FRAME(key, record) \
		{ key, "top_left.png", IMG(record, tl) }, { key, "top_right.png", IMG(record, tr) }, \
		{ key, "bottom_left.png", IMG(record, bl) }, { key, "bottom_right.png", IMG(record, br) }, \
		{ key, "top.png", IMG(record, t) }, { key, "bottom.png", IMG(record, b) }, \
		{ key, "left.png", IMG(record, l) }, { key, "right.png", IMG(record, r) }, \
		{ key, "background.png", IMG(record, bg) }
		FRAME("ELEMENT_BUTTON", tempButton),
		FRAME("ELEMENT_TAB", tempTab),
		{ "ELEMENT_TAB", "cross.png", IMG(tempTab, x) },
		FRAME("ELEMENT_TEXTAREA", tempTextarea),
		FRAME("ELEMENT_MEMO", tempMemo),
		{ "ELEMENT_MEMO", "middle.png", IMG(tempMemo, m) },
		FRAME("ELEMENT_LIST", tempList),
		{ "ELEMENT_LIST", "selector.png", IMG(tempList, se) },
		FRAME("ELEMENT_TIMER", tempTimer),
		FRAME("ELEMENT_ITEMCONTAINER", tempItem),
#undef FRAME
		{ "ELEMENT_CHECKBOX", "unchecked.png", IMG(tempCheckBox, uch) },
		{ "ELEMENT_CHECKBOX", "checked.png", IMG(tempCheckBox, ch) },
		{ "ELEMENT_SCROLLBAR", "left.png", IMG(tempScrollBar, l) },
		{ "ELEMENT_SCROLLBAR", "middle.png", IMG(tempScrollBar, m) },
		{ "ELEMENT_SCROLLBAR", "right.png", IMG(tempScrollBar, r) },
		{ "ELEMENT_SCROLLBAR", "bar.png", IMG(tempScrollBar, br) },
		{ "ELEMENT_HEALTHBAR", "empty.png", IMG(tempHealthBar, empty) },
		{ "ELEMENT_HEALTHBAR", "bar.png", IMG(tempHealthBar, bar) },
		{ "ELEMENT_MANABAR", "empty.png", IMG(tempManaBar, empty) },
		{ "ELEMENT_MANABAR", "bar.png", IMG(tempManaBar, bar) },
		{ "ELEMENT_SKILLBAR", "empty.png", IMG(tempSkillBar, empty) },
		{ "ELEMENT_SKILLBAR", "bar.png", IMG(tempSkillBar, bar) },
	};
	return cases;
}

// Every metric read from a "position.ini": the key of "template.ini", the key and
// value index in "position.ini" and the field.
struct MetricCase {
	// Decides which "position.ini" the row belongs to; rows with the same part end up in one file.
	const char* part;
	const char* key;
	// One key may hold several values. TEXT_OFFSET is such a key: value 0 is the horizontal offset
	// and value 1 the vertical one.
	int index;
	MetricOf metric;
};

// ELEMENT_SCROLL and the health, mana and skill bars have no rows, since their sizes come from
// pictures. Rows that share a key must stand in rising order of index, because
// EveryMetricComesFromItsKey resizes the value list to each row's index plus one and a lower index
// coming later would cut values off.
const std::vector<MetricCase>& AllMetrics() {
	static const std::vector<MetricCase> cases = {
		{ "ELEMENT_HEADER", "LEFT_X", 0, MET(tempHeader, l_x) },
		{ "ELEMENT_HEADER", "LEFT_Y", 0, MET(tempHeader, l_y) },
		{ "ELEMENT_HEADER", "LEFT_WIDTH", 0, MET(tempHeader, l_width) },
		{ "ELEMENT_HEADER", "CENTER_Y", 0, MET(tempHeader, c_y) },
		{ "ELEMENT_HEADER", "CENTER_HEIGHT", 0, MET(tempHeader, c_height) },
		{ "ELEMENT_HEADER", "RIGHT_X", 0, MET(tempHeader, r_x) },
		{ "ELEMENT_HEADER", "RIGHT_Y", 0, MET(tempHeader, r_y) },
		{ "ELEMENT_HEADER", "RIGHT_WIDTH", 0, MET(tempHeader, r_width) },
		{ "ELEMENT_HEADER", "TEXT_OFFSET", 0, MET(tempHeader, t_offsetx) },
		{ "ELEMENT_HEADER", "TEXT_OFFSET", 1, MET(tempHeader, t_offsety) },
		{ "ELEMENT_WNDICONS", "POSITION_X", 0, MET(tempWndIcons, x) },
		{ "ELEMENT_WNDICONS", "POSITION_Y", 0, MET(tempWndIcons, y) },
		{ "ELEMENT_WNDICONS", "WIDTH", 0, MET(tempWndIcons, w) },
		{ "ELEMENT_WNDICONS", "HEIGHT", 0, MET(tempWndIcons, h) },
		{ "ELEMENT_BORDER", "LEFT_X", 0, MET(tempBorder, l_x) },
		{ "ELEMENT_BORDER", "LEFT_WIDTH", 0, MET(tempBorder, l_width) },
		{ "ELEMENT_BORDER", "RIGHT_X", 0, MET(tempBorder, r_x) },
		{ "ELEMENT_BORDER", "RIGHT_WIDTH", 0, MET(tempBorder, r_width) },
		{ "ELEMENT_BORDER", "TOP_Y", 0, MET(tempBorder, t_y) },
		{ "ELEMENT_BORDER", "TOP_HEIGHT", 0, MET(tempBorder, t_height) },
		{ "ELEMENT_BORDER", "BOTTOM_Y", 0, MET(tempBorder, b_y) },
		{ "ELEMENT_BORDER", "BOTTOM_HEIGHT", 0, MET(tempBorder, b_height) },
		{ "ELEMENT_BORDER", "TOP_LEFT_X", 0, MET(tempBorder, tl_x) },
		{ "ELEMENT_BORDER", "TOP_LEFT_Y", 0, MET(tempBorder, tl_y) },
		{ "ELEMENT_BORDER", "TOP_LEFT_WIDTH", 0, MET(tempBorder, tl_width) },
		{ "ELEMENT_BORDER", "TOP_LEFT_HEIGHT", 0, MET(tempBorder, tl_height) },
		{ "ELEMENT_BORDER", "TOP_RIGHT_X", 0, MET(tempBorder, tr_x) },
		{ "ELEMENT_BORDER", "TOP_RIGHT_Y", 0, MET(tempBorder, tr_y) },
		{ "ELEMENT_BORDER", "TOP_RIGHT_WIDTH", 0, MET(tempBorder, tr_width) },
		{ "ELEMENT_BORDER", "TOP_RIGHT_HEIGHT", 0, MET(tempBorder, tr_height) },
		{ "ELEMENT_BORDER", "BOTTOM_LEFT_X", 0, MET(tempBorder, bl_x) },
		{ "ELEMENT_BORDER", "BOTTOM_LEFT_Y", 0, MET(tempBorder, bl_y) },
		{ "ELEMENT_BORDER", "BOTTOM_LEFT_WIDTH", 0, MET(tempBorder, bl_width) },
		{ "ELEMENT_BORDER", "BOTTOM_LEFT_HEIGHT", 0, MET(tempBorder, bl_height) },
		{ "ELEMENT_BORDER", "BOTTOM_RIGHT_X", 0, MET(tempBorder, br_x) },
		{ "ELEMENT_BORDER", "BOTTOM_RIGHT_Y", 0, MET(tempBorder, br_y) },
		{ "ELEMENT_BORDER", "BOTTOM_RIGHT_WIDTH", 0, MET(tempBorder, br_width) },
		{ "ELEMENT_BORDER", "BOTTOM_RIGHT_HEIGHT", 0, MET(tempBorder, br_height) },
#define FRAME(key, record) \
		{ key, "LEFT_WIDTH", 0, MET(record, l_width) }, { key, "RIGHT_WIDTH", 0, MET(record, r_width) }, \
		{ key, "TOP_HEIGHT", 0, MET(record, t_height) }, { key, "BOTTOM_HEIGHT", 0, MET(record, b_height) }
		FRAME("ELEMENT_CONTAINER", tempContainer),
		FRAME("ELEMENT_BUTTON", tempButton),
		FRAME("ELEMENT_TAB", tempTab),
		FRAME("ELEMENT_TEXTAREA", tempTextarea),
		FRAME("ELEMENT_MEMO", tempMemo),
		FRAME("ELEMENT_LIST", tempList),
		FRAME("ELEMENT_TIMER", tempTimer),
		FRAME("ELEMENT_ITEMCONTAINER", tempItem),
#undef FRAME
		{ "ELEMENT_CHECKBOX", "TEXT_OFFSET", 0, MET(tempCheckBox, text_offset) },
		{ "ELEMENT_SCROLLBAR", "LEFT_WIDTH", 0, MET(tempScrollBar, l_width) },
		{ "ELEMENT_SCROLLBAR", "RIGHT_WIDTH", 0, MET(tempScrollBar, r_width) },
		{ "ELEMENT_SCROLLBAR", "HEIGHT", 0, MET(tempScrollBar, height) },
	};
	return cases;
}

#undef IMG
#undef MET

// The count 17 is repeated where the tests copy this array into a vector, and the full mask
// 0x1FFFF has 17 bits set, one for each key. A new part has to change all of these together.
const char* const partKeys[17] = {
	"ELEMENT_HEADER", "ELEMENT_WNDICONS", "ELEMENT_BORDER", "ELEMENT_CONTAINER", "ELEMENT_SCROLL",
	"ELEMENT_BUTTON", "ELEMENT_TAB", "ELEMENT_TEXTAREA", "ELEMENT_MEMO", "ELEMENT_LIST",
	"ELEMENT_TIMER", "ELEMENT_ITEMCONTAINER", "ELEMENT_CHECKBOX", "ELEMENT_SCROLLBAR",
	"ELEMENT_HEALTHBAR", "ELEMENT_MANABAR", "ELEMENT_SKILLBAR",
};

// The part folder a test skin uses for a key: its name in lower case.
std::string FolderOf(const std::string& key) {
	// Drops the eight characters of "ELEMENT_", so "ELEMENT_WNDICONS" becomes "wndicons". A key
	// shorter than eight characters would make substr throw.
	std::string folder = key.substr(8);
	// Each character goes through unsigned char because tolower is undefined for negative values
	// other than EOF.
	for (char& c : folder)
		c = (char)tolower((unsigned char)c);
	return folder;
}

// A key such as "ELEMENT_TAB" gives the line ELEMENT_TAB = "tab". An empty list gives an empty
// text, which is still a valid part list.
std::string TemplateIni(const std::vector<std::string>& keys) {
	std::string text;
	for (const std::string& key : keys)
		text += key + " = \"" + FolderOf(key) + "\"\n";
	return text;
}

// The count runs over everything logged so far in the test, so a second check of the same text
// expects the running total and not just the new warnings.
int CountWarnings(LogCapture& log, const std::string& text) {
	return log.Count(text);
}

}

// Skins decode their pictures into textures, so every test runs with a renderer;
// the log capture's folder is the working folder of the test.
class SkinTest : public ::testing::Test {
protected:
	void SetUp() override {
		// The window comes first because the renderer is created on its handle. A failed ASSERT
		// here ends SetUp, and the test body is then not run.
		window.reset(new TestGLWindow(64, 64));
		ASSERT_NE(window->hWnd, nullptr) << "no display: run under xvfb-run";
		renderer.reset(new AD2D_Window());
		ASSERT_TRUE(renderer->Create(window->hWnd, 0, 0, 64, 64, 32, API_OPENGL));
		fileManager.reset(new FileManager());
	}

	void TearDown() override {
		// Taken down in the reverse of the order in SetUp, so the renderer goes while its window
		// still exists. A test may have dropped the FileManager already; resetting an empty
		// pointer does nothing.
		fileManager.reset();
		renderer.reset();
		window.reset();
	}

	// A template folder with every picture of every part in a size of its own (width
	// 1 + the picture's place in the table, height 2 + that place modulo 7).
	void WriteFullTemplate(const std::string& folder) {
		// Lists every part, so that no picture is left out for want of its key in "template.ini".
		std::vector<std::string> keys(partKeys, partKeys + 17);
		WriteTestFile(folder + "/template.ini", TemplateIni(keys));
		const std::vector<PictureCase>& pictures = AllPictures();
		// Row 9, the border's "right.png", becomes 10 wide and 2 + 9 % 7 = 4 high. No two rows
		// share a width, so a picture loaded into another row's image shows up.
		for (size_t i = 0; i < pictures.size(); i++)
			WriteTestFile(folder + "/" + FolderOf(pictures[i].key) + "/" + pictures[i].file, PNG(1 + (int)i, 2 + (int)i % 7));
	}

	// A template that has only the part of key, with that part's "position.ini".
	WindowTemplate* LoadWithPosition(const std::string& key, const std::string& position) {
		WriteTestFile("g/t/template.ini", TemplateIni({ key }));
		// An empty position means no file is written, which differs from a file without keys. A
		// "position.ini" left by an earlier call stays in place, so a test that needs it absent
		// has to clear the folder first.
		if (!position.empty())
			WriteTestFile("g/t/" + FolderOf(key) + "/position.ini", position);
		// The caller owns the returned template; the tests here hold it in a unique_ptr.
		WindowTemplate* wndTemplate = new WindowTemplate;
		wndTemplate->LoadTemplate("g", "t");
		return wndTemplate;
	}

	// As a member it is constructed before SetUp runs, so the FileManager made there already
	// starts in the captured folder. Being declared first, it is also destroyed after the other
	// members.
	LogCapture log;
	std::unique_ptr<TestGLWindow> window;
	std::unique_ptr<AD2D_Window> renderer;
	std::unique_ptr<FileManager> fileManager;
};

TEST_F(SkinTest, NewTemplateIsEmpty) {
	WindowTemplate wndTemplate;
	EXPECT_EQ(wndTemplate.GetElements(), 0u);
	EXPECT_EQ(wndTemplate.GetFont(), nullptr);
	EXPECT_EQ(wndTemplate.templateName, "");
	EXPECT_FALSE(wndTemplate.tempBorder.repeatBG);
	// Going through the tables means that a field added there is checked here for its starting
	// value as well.
	for (const PictureCase& picture : AllPictures()) {
		EXPECT_EQ(picture.image(wndTemplate).GetWidth(), 0) << picture.key << " " << picture.file;
		EXPECT_EQ(picture.image(wndTemplate).GetHeight(), 0) << picture.key << " " << picture.file;
	}
	for (const MetricCase& metric : AllMetrics())
		EXPECT_EQ(metric.metric(wndTemplate), 0) << metric.part << " " << metric.key;
	// These sizes are derived from pictures and have no row in the metric table, so they are
	// checked by name.
	EXPECT_EQ(wndTemplate.tempScroll.w, 0);
	EXPECT_EQ(wndTemplate.tempCheckBox.width, 0);
	EXPECT_EQ(wndTemplate.tempSkillBar.height, 0);
}

TEST_F(SkinTest, SharedFontIsNotOwnedByTheTemplate) {
	AD2D_Font font;
	{
		WindowTemplate wndTemplate;
		// SetFont only lends the font. Its owner must keep it alive for as long as the template
		// may use it, unlike a font that the template loads from its own folder.
		wndTemplate.SetFont(&font);
		EXPECT_EQ(wndTemplate.GetFont(), &font);
	}
	// The font outlives the template unharmed: a stack object released by the
	// template would fail under the sanitizer.
	EXPECT_EQ(font.GetWidth(), 0);
}

// The font a template reads from its folder goes with the template; loading again
// replaces it rather than leaking the first.
TEST_F(SkinTest, OwnFontIsReleasedWithTheTemplate) {
	// An empty part list is enough for the font to be read; without the file, nothing in the
	// folder would load.
	WriteTestFile("g/t/template.ini", "");
	WriteTestFile("g/t/font.png", PNG(32, 32));
	WriteTestFile("g/t/font.dat", std::string(512, '\x02'));
	AD2D_Font* first = NULL;
	AD2D_Font* second = NULL;
	{
		WindowTemplate wndTemplate;
		wndTemplate.LoadTemplate("g", "t");
		first = wndTemplate.GetFont();
		ASSERT_NE(first, nullptr);
		wndTemplate.LoadTemplate("g", "t");
		second = wndTemplate.GetFont();
		ASSERT_NE(second, nullptr);
		// The second may be made where the first was: only a released block's address is given again.
		EXPECT_TRUE(first == second || !Allocator::IsRegistered(first));
		EXPECT_TRUE(Allocator::IsRegistered(second));
	}
	// The template has gone out of scope, so the pointer is used only as an address to look up and
	// is not followed.
	EXPECT_FALSE(Allocator::IsRegistered(second));
}

TEST_F(SkinTest, EveryPictureLandsInItsImage) {
	WriteFullTemplate("templates/g/full");
	WindowTemplate wndTemplate;
	wndTemplate.LoadTemplate("templates/g", "full");

	EXPECT_EQ(wndTemplate.templateName, "full");
	// Seventeen low bits, one for each part listed in "template.ini".
	EXPECT_EQ(wndTemplate.GetElements(), 0x1FFFFu);
	const std::vector<PictureCase>& pictures = AllPictures();
	for (size_t i = 0; i < pictures.size(); i++) {
		EXPECT_EQ(pictures[i].image(wndTemplate).GetWidth(), 1 + (int)i) << pictures[i].key << " " << pictures[i].file;
		EXPECT_EQ(pictures[i].image(wndTemplate).GetHeight(), 2 + (int)i % 7) << pictures[i].key << " " << pictures[i].file;
	}

	// Sizes taken from pictures: the scroll bars from their tracks, the check box
	// from its unchecked box and the bars from their empty picture.
	EXPECT_EQ(wndTemplate.tempScroll.w, wndTemplate.tempScroll.bgv.GetWidth());
	// Width and height come from different pictures: the vertical track gives w and the horizontal
	// track gives h.
	EXPECT_EQ(wndTemplate.tempScroll.h, wndTemplate.tempScroll.bgh.GetHeight());
	EXPECT_EQ(wndTemplate.tempCheckBox.width, wndTemplate.tempCheckBox.uch.GetWidth());
	EXPECT_EQ(wndTemplate.tempCheckBox.height, wndTemplate.tempCheckBox.uch.GetHeight());
	// Shows that the equalities above mean something: the two boxes are neighbours in the table,
	// so their widths differ by one and a size taken from "checked.png" would fail.
	EXPECT_NE(wndTemplate.tempCheckBox.width, wndTemplate.tempCheckBox.ch.GetWidth());
	// All three bars have the type TEMPLATE_Bar, so one loop covers them. The last check in it
	// shows that the size cannot have come from "bar.png".
	TEMPLATE_Bar* bars[] = { &wndTemplate.tempHealthBar, &wndTemplate.tempManaBar, &wndTemplate.tempSkillBar };
	for (TEMPLATE_Bar* bar : bars) {
		EXPECT_EQ(bar->width, bar->empty.GetWidth());
		EXPECT_EQ(bar->height, bar->empty.GetHeight());
		EXPECT_NE(bar->width, bar->bar.GetWidth());
	}
	// No "position.ini" anywhere: every metric 0 and the border's background stretched.
	for (const MetricCase& metric : AllMetrics())
		EXPECT_EQ(metric.metric(wndTemplate), 0) << metric.part << " " << metric.key;
	EXPECT_FALSE(wndTemplate.tempBorder.repeatBG);
	// No font files: the template waits for the default font.
	EXPECT_EQ(wndTemplate.GetFont(), nullptr);
}

TEST_F(SkinTest, EveryMetricComesFromItsKey) {
	// Each part folder gets a "position.ini" holding every key of the table with a
	// value of its own, so a metric read from the wrong key shows.
	std::vector<std::string> keys(partKeys, partKeys + 17);
	WriteTestFile("g/t/template.ini", TemplateIni(keys));
	const std::vector<MetricCase>& metrics = AllMetrics();
	// Part, then key, then the values in order. Grouping is needed because rows of one part share
	// a file and the two TEXT_OFFSET rows share a line.
	std::map<std::string, std::map<std::string, std::vector<std::string> > > files;
	for (size_t i = 0; i < metrics.size(); i++) {
		std::vector<std::string>& values = files[metrics[i].part][metrics[i].key];
		// Grows the list just far enough for this index and keeps what earlier rows stored; gaps
		// would read as "0".
		values.resize(metrics[i].index + 1, "0");
		// Rows at odd positions get negative numbers, so signs are tested too, and no value is 0,
		// which would look like a metric that was not read. The TEXT_OFFSET rows stand at 8 and 9
		// and get 9 and -10.
		values[metrics[i].index] = std::to_string(i % 2 ? -(int)(i + 1) : (int)(i + 1));
	}
	for (auto& file : files) {
		std::string text;
		for (auto& key : file.second) {
			text += key.first + " = ";
			// Puts each value in quotes with a comma before all but the first, giving TEXT_OFFSET
			// = "9", "-10".
			for (size_t v = 0; v < key.second.size(); v++)
				text += (v ? ", \"" : "\"") + key.second[v] + "\"";
			text += "\n";
		}
		WriteTestFile("g/t/" + FolderOf(file.first) + "/position.ini", text);
	}

	WindowTemplate wndTemplate;
	wndTemplate.LoadTemplate("g", "t");
	for (size_t i = 0; i < metrics.size(); i++)
		EXPECT_EQ(metrics[i].metric(wndTemplate), i % 2 ? -(int)(i + 1) : (int)(i + 1)) << metrics[i].part << " " << metrics[i].key;
	// The border has a "position.ini" here but no BACKGROUND key in it, and that alone turns
	// repeating on.
	EXPECT_TRUE(wndTemplate.tempBorder.repeatBG);
	// The sizes that come from pictures are not read from "position.ini".
	EXPECT_EQ(wndTemplate.tempCheckBox.width, 0);
	EXPECT_EQ(wndTemplate.tempHealthBar.width, 0);
}

TEST_F(SkinTest, MetricValuesReadAsLeadingIntegers) {
	struct Case { const char* value; int32_t expected; };
	// Blanks at the front are skipped and reading stops at the first character that does not fit:
	// "  12px" gives 12 and "3.7" gives 3, while "x12" has no number at its start and gives 0.
	const Case cases[] = {
		{ "17", 17 }, { "-5", -5 }, { "+9", 9 }, { "  12px", 12 }, { "3.7", 3 },
		{ "abc", 0 }, { "", 0 }, { "x12", 0 },
		// Beyond 32 bits: clamped rather than undefined.
		{ "99999999999", INT32_MAX }, { "-99999999999", INT32_MIN },
	};
	for (const Case& c : cases) {
		// Each round overwrites the same "position.ini" while the FileManager stays, so the file
		// has to be read afresh on every load for the values to match.
		std::unique_ptr<WindowTemplate> wndTemplate(LoadWithPosition("ELEMENT_BORDER",
			std::string("LEFT_X = \"") + c.value + "\"\nRIGHT_WIDTH = \"4\"\n"));
		EXPECT_EQ(wndTemplate->tempBorder.l_x, c.expected) << "\"" << c.value << "\"";
		// The key after the odd value must still be read properly, and a key that is absent
		// altogether leaves its metric at 0.
		EXPECT_EQ(wndTemplate->tempBorder.r_width, 4);
		EXPECT_EQ(wndTemplate->tempBorder.t_height, 0);
	}

	// A title offset with one value gives the vertical offset 0.
	std::unique_ptr<WindowTemplate> header(LoadWithPosition("ELEMENT_HEADER", "TEXT_OFFSET = \"6\"\n"));
	EXPECT_EQ(header->tempHeader.t_offsetx, 6);
	EXPECT_EQ(header->tempHeader.t_offsety, 0);
}

TEST_F(SkinTest, BorderBackgroundRepeatsUnlessMatched) {
	struct Case { const char* position; bool repeat; };
	// The word is compared with its case, so "Match" counts as any other value and repeats.
	// Without a file the flag keeps its starting value, false.
	const Case cases[] = {
		{ "BACKGROUND = \"match\"\n", false },
		{ "BACKGROUND = \"Match\"\n", true },
		{ "BACKGROUND = \"repeat\"\n", true },
		{ "LEFT_X = \"1\"\n", true },	// "position.ini" without the key
		{ "", false },			// no "position.ini" at all
	};
	for (const Case& c : cases) {
		// Every case starts from an empty folder under a new FileManager. Otherwise the last case,
		// which writes no "position.ini", would find the one from the case before and see the
		// background repeat.
		fileManager.reset();
		if (system("rm -rf g") != 0) { }
		fileManager.reset(new FileManager());
		std::unique_ptr<WindowTemplate> wndTemplate(LoadWithPosition("ELEMENT_BORDER", c.position));
		EXPECT_EQ(wndTemplate->tempBorder.repeatBG, c.repeat) << c.position;
		EXPECT_EQ(wndTemplate->GetElements(), (uint32_t)ELEMENT_BORDER);
	}
}

TEST_F(SkinTest, AbsentAndIncompleteParts) {
	WriteTestFile("g/t/template.ini",
		"ELEMENT_HEADER = \"\"\n"		// present but empty: no part
		"ELEMENT_BORDER = \"nowhere\"\n"	// a folder that does not exist: the part all the same
		"ELEMENT_SCROLL = \"scroll\"\n"
		"ELEMENT_TAB = \"tab\"\n"
		"ELEMENT_CHECKBOX = \"check\"\n"
		"ELEMENT_MANABAR = \"bars\"\n"
		"ELEMENT_SKILLBAR = \"bars\"\n"
		"ELEMENT_SCROLLBAR = \"slider\"\n"
		"UNKNOWN = \"scroll\"\n");
	// Width and height differ so that the check below can tell them apart: only the 11 is used, as
	// the scroll height.
	WriteTestFile("g/t/scroll/horizontal.png", PNG(5, 11));
	WriteTestFile("g/t/tab/top_left.png", PNG(3, 3));
	WriteTestFile("g/t/check/checked.png", PNG(13, 13));
	WriteTestFile("g/t/bars/bar.png", PNG(40, 6));
	// The file exists but is no PNG, so this covers a failed decode and not a missing file.
	WriteTestFile("g/t/bars/empty.png", "not a picture");
	WriteTestFile("g/t/slider/position.ini", "HEIGHT = \"14\"\n");

	WindowTemplate wndTemplate;
	wndTemplate.LoadTemplate("g", "t");
	// A part counts once its key names a folder, whatever that folder holds. The header with its
	// empty name sets no bit, and neither does the unknown key.
	EXPECT_EQ(wndTemplate.GetElements(),
		(uint32_t)(ELEMENT_BORDER | ELEMENT_SCROLL | ELEMENT_TAB | ELEMENT_CHECKBOX | ELEMENT_MANABAR | ELEMENT_SKILLBAR | ELEMENT_SCROLLBAR));
	EXPECT_EQ(wndTemplate.tempBorder.l.GetWidth(), 0);
	EXPECT_EQ(wndTemplate.tempBorder.l_width, 0);
	// No "vertical.png": no width, while the height still comes from "horizontal.png".
	EXPECT_EQ(wndTemplate.tempScroll.w, 0);
	EXPECT_EQ(wndTemplate.tempScroll.h, 11);
	// A tab without "cross.png" keeps the rest.
	EXPECT_EQ(wndTemplate.tempTab.tl.GetWidth(), 3);
	EXPECT_EQ(wndTemplate.tempTab.x.GetWidth(), 0);
	// No "unchecked.png": no size, whatever "checked.png" measures.
	EXPECT_EQ(wndTemplate.tempCheckBox.ch.GetWidth(), 13);
	EXPECT_EQ(wndTemplate.tempCheckBox.width, 0);
	EXPECT_EQ(wndTemplate.tempCheckBox.height, 0);
	// An "empty.png" that does not decode: no size, even with "bar.png"; the two bars
	// naming one folder each load their own copy, and the health bar stays untouched.
	EXPECT_EQ(wndTemplate.tempManaBar.bar.GetWidth(), 40);
	EXPECT_EQ(wndTemplate.tempSkillBar.bar.GetWidth(), 40);
	// Different textures show that the bars do not share one image, so releasing either leaves the
	// other intact.
	EXPECT_NE(wndTemplate.tempManaBar.bar.texture, wndTemplate.tempSkillBar.bar.texture);
	EXPECT_EQ(wndTemplate.tempManaBar.width, 0);
	EXPECT_EQ(wndTemplate.tempHealthBar.bar.GetWidth(), 0);
	// A slider "position.ini" with only a height.
	EXPECT_EQ(wndTemplate.tempScrollBar.height, 14);
	EXPECT_EQ(wndTemplate.tempScrollBar.l_width, 0);
}

TEST_F(SkinTest, TemplateWithoutPartList) {
	// Font and header picture are in place and only "template.ini" is absent, so the empty results
	// below can be put down to the missing part list.
	WriteTestFile("g/t/font.png", PNG(32, 32));
	WriteTestFile("g/t/font.dat", std::string(512, '\x02'));
	WriteTestFile("g/t/header/left.png", PNG(4, 4));
	WindowTemplate wndTemplate;
	wndTemplate.LoadTemplate("g", "t");
	// The name is set only when the part list was found, so an empty name marks a template that
	// did not load. The registry test relies on this for its two bad entries.
	EXPECT_EQ(wndTemplate.templateName, "");
	EXPECT_EQ(wndTemplate.GetElements(), 0u);
	EXPECT_EQ(wndTemplate.GetFont(), nullptr);
	EXPECT_EQ(wndTemplate.tempHeader.l.GetWidth(), 0);

	// An empty part list names the template, with no parts; without a file tree
	// nothing loads at all.
	WriteTestFile("g/t/template.ini", "");
	// A fresh template, so that nothing seen here can be left over from the load before.
	WindowTemplate named;
	named.LoadTemplate("g", "t");
	EXPECT_EQ(named.templateName, "t");
	EXPECT_EQ(named.GetElements(), 0u);
	// The font files were there during the first load too; it is the part list that now lets them
	// be read.
	ASSERT_NE(named.GetFont(), nullptr);

	// The files stay on disk, but LoadTemplate reaches them through the FileManager and leaves the
	// template as constructed when there is none.
	fileManager.reset();
	WindowTemplate unread;
	unread.LoadTemplate("g", "t");
	EXPECT_EQ(unread.templateName, "");
	EXPECT_EQ(unread.GetFont(), nullptr);
}

TEST_F(SkinTest, FontNeedsBothFiles) {
	WriteTestFile("g/t/template.ini", "");
	// With no "font.dat" beside it the picture alone must not produce a font.
	WriteTestFile("g/t/font.png", PNG(64, 64));
	WindowTemplate pictureOnly;
	pictureOnly.LoadTemplate("g", "t");
	EXPECT_EQ(pictureOnly.GetFont(), nullptr);

	// Glyph 'A' advances 8 of the 4-pixel cells (64 / 16): twice the glyph height.
	std::string widths(512, '\0');
	// Each character has two bytes, so 'A', code 65, starts at byte 130, and the 512 bytes cover
	// 256 characters. Only this one gets a non-zero width.
	widths['A' * 2] = 8;
	WriteTestFile("g/t/font.dat", widths);
	WindowTemplate both;
	both.LoadTemplate("g", "t");
	ASSERT_NE(both.GetFont(), nullptr);
	EXPECT_EQ(both.GetFont()->GetWidth(), 64);
	// Twice the requested height of 10 gives 20.
	EXPECT_FLOAT_EQ(both.GetFont()->GetCharWidthA('A', 10.0f), 20.0f);

	// A picture that does not decode still gives a font, with no glyphs.
	WriteTestFile("g/t/font.png", "broken");
	WindowTemplate broken;
	broken.LoadTemplate("g", "t");
	ASSERT_NE(broken.GetFont(), nullptr);
	EXPECT_EQ(broken.GetFont()->GetWidth(), 0);
}

TEST_F(SkinTest, PartFoldersStayInsideTheTemplate) {
	// The folder and its picture really exist, so the header is missing below because its path was
	// refused. A folder that merely does not exist would still have set the part's bit.
	WriteTestFile("g/outside/left.png", PNG(7, 7));
	WriteTestFile("g/t/template.ini",
		"ELEMENT_HEADER = \"../outside\"\n"
		"ELEMENT_BORDER = \"/etc\"\n"
		"ELEMENT_BUTTON = \"parts/button\"\n");
	// A path with several levels is accepted as long as it stays below the template folder.
	WriteTestFile("g/t/parts/button/left.png", PNG(5, 5));
	WindowTemplate wndTemplate;
	wndTemplate.LoadTemplate("g", "t");
	EXPECT_EQ(wndTemplate.GetElements(), (uint32_t)ELEMENT_BUTTON);
	EXPECT_EQ(wndTemplate.tempHeader.l.GetWidth(), 0);
	EXPECT_EQ(wndTemplate.tempButton.l.GetWidth(), 5);
	// One warning for "../outside" and one for the absolute path.
	EXPECT_EQ(CountWarnings(log, "leaves the template folder"), 2);
}

TEST_F(SkinTest, RegistryLoadsEveryGroupOnce) {
	// "alpha" is a loose folder only, "Beta" both a folder and listed, "gamma" only
	// listed and has no folder; "windows" and the file "gui.ini" are no groups.
	WriteTestFile("templates/templates.ini", "TEMPLATES = \"Beta\", \"gamma\", , \"delta\"\n");
	WriteTestFile("templates/gui.ini", "");
	// This folder holds a complete subtemplate, so it is left out because of its name and not
	// because it has nothing to load.
	WriteTestFile("templates/windows/subtemplates.ini", "SUBTEMPLATES = \"w\"\n");
	WriteTestFile("templates/windows/w/template.ini", "");
	// The empty value ends the list, so "after" is not loaded although its folder exists. The
	// repeated "plain" ends up as a single entry, which leaves two templates in the group.
	WriteTestFile("templates/alpha/subtemplates.ini", "SUBTEMPLATES = \"plain\", \"fonted\", \"plain\", , \"after\"\n");
	WriteTestFile("templates/alpha/plain/template.ini", "ELEMENT_BUTTON = \"b\"\n");
	WriteTestFile("templates/alpha/fonted/template.ini", "");
	WriteTestFile("templates/alpha/fonted/font.png", PNG(16, 16));
	// Four bytes are far fewer than the full 512, yet the template must still get a font of its
	// own.
	WriteTestFile("templates/alpha/fonted/font.dat", std::string(4, '\x01'));
	WriteTestFile("templates/alpha/after/template.ini", "");
	WriteTestFile("templates/alpha/background.png", PNG(9, 8));
	// The names "bad1" and "bad2" have no folders, so their templates fail to load and keep the
	// empty name.
	WriteTestFile("templates/Beta/subtemplates.ini", "SUBTEMPLATES = \"one\", \"bad1\", \"bad2\"\n");
	WriteTestFile("templates/Beta/one/template.ini", "");

	// Declared before the registry and therefore destroyed after it, as templates in the registry
	// point to this font without owning it.
	AD2D_Font defaultFont;
	TemplateRegistry registry;
	registry.LoadTemplates(&defaultFont);

	std::list<std::string> groups = registry.GetTemplateGroups();
	// "gamma" is not a group here because it has no templates, though it still gets a background
	// further down.
	EXPECT_EQ(groups, (std::list<std::string>{ "Beta", "alpha" }));
	// Checked before the lookups below, since indexing the map with a missing name would add an
	// entry and change the size.
	EXPECT_EQ(registry.templatesMap.size(), 2u);
	EXPECT_EQ(registry.templatesMap["alpha"].size(), 2u);
	// Two templates that did not load share the empty name: one entry remains.
	EXPECT_EQ(registry.templatesMap["Beta"].size(), 2u);
	EXPECT_NE(registry.GetWindowTemplate("Beta", ""), nullptr);

	WindowTemplate* plain = registry.GetWindowTemplate("alpha", "plain");
	ASSERT_NE(plain, nullptr);
	EXPECT_EQ(plain->GetElements(), (uint32_t)ELEMENT_BUTTON);
	// A template without font files receives the font passed to LoadTemplates, while "fonted"
	// keeps the one it read itself.
	EXPECT_EQ(plain->GetFont(), &defaultFont);
	WindowTemplate* fonted = registry.GetWindowTemplate("alpha", "fonted");
	ASSERT_NE(fonted, nullptr);
	ASSERT_NE(fonted->GetFont(), nullptr);
	EXPECT_NE(fonted->GetFont(), &defaultFont);
	// Kept so that its address can be looked up after the release; it must not be followed then.
	AD2D_Font* ownFont = fonted->GetFont();
	EXPECT_EQ(registry.GetWindowTemplate("alpha", "after"), nullptr);

	// Every group gets a background, an empty one where the picture is missing.
	EXPECT_EQ(registry.templateBackgrounds.size(), 3u);
	ASSERT_NE(registry.GetWindowTemplateGroupBackground("alpha"), nullptr);
	EXPECT_EQ(registry.GetWindowTemplateGroupBackground("alpha")->GetWidth(), 9);
	ASSERT_NE(registry.GetWindowTemplateGroupBackground("gamma"), nullptr);
	EXPECT_EQ(registry.GetWindowTemplateGroupBackground("gamma")->GetWidth(), 0);
	EXPECT_EQ(registry.GetWindowTemplateGroupBackground("windows"), nullptr);
	// "delta" stands after the empty value in the list and is never reached. A missing folder
	// would not explain this, as "gamma" has none either and has a background.
	EXPECT_EQ(registry.GetWindowTemplateGroupBackground("delta"), nullptr);

	// Must leave the default font alone, since that is a local object of this test.
	registry.ReleaseTemplates();
	EXPECT_FALSE(Allocator::IsRegistered(plain));
	EXPECT_FALSE(Allocator::IsRegistered(ownFont));	// the registry's templates take their own fonts along
}

TEST_F(SkinTest, LookupsWarnAndRefuse) {
	TemplateRegistry registry;
	// From AddWindowTemplate on the registry owns the template and releases it, so the test does
	// not delete it.
	WindowTemplate* wndTemplate = new(M_PLACE) WindowTemplate;
	wndTemplate->templateName = "main";
	registry.AddWindowTemplate("g", wndTemplate);
	// The null pointer is refused with a warning and the group keeps its existing entry, as the
	// lookup below shows.
	registry.AddWindowTemplate("g", NULL);
	EXPECT_EQ(CountWarnings(log, "Trying to add NULL pointer to map!"), 1);
	registry.AddWindowTemplateGroupBackground("g", new(M_PLACE) AD2D_Image);

	EXPECT_EQ(registry.GetWindowTemplate("g", "main"), wndTemplate);
	// Group names are compared with their case. A missing group and a missing template give
	// different messages.
	EXPECT_EQ(registry.GetWindowTemplate("G", "main"), nullptr);
	EXPECT_EQ(CountWarnings(log, "Template group not found!"), 1);
	EXPECT_EQ(registry.GetWindowTemplate("g", "other"), nullptr);
	EXPECT_EQ(CountWarnings(log, "Template \"other\" not found!"), 1);
	EXPECT_EQ(registry.GetWindowTemplateGroupBackground("h"), nullptr);
	EXPECT_EQ(CountWarnings(log, "TemplateBackground not found!"), 1);

	// A template filed under names already taken replaces the old one.
	WindowTemplate* second = new(M_PLACE) WindowTemplate;
	second->templateName = "main";
	registry.AddWindowTemplate("g", second);
	EXPECT_EQ(registry.GetWindowTemplate("g", "main"), second);
	// The replaced template is released at once. Both templates were alive together before that,
	// so their addresses differ and the check cannot be confused by a reused block.
	EXPECT_FALSE(Allocator::IsRegistered(wndTemplate));

	registry.ReleaseTemplates();
	EXPECT_FALSE(Allocator::IsRegistered(second));
	EXPECT_TRUE(registry.GetTemplateGroups().empty());
	EXPECT_EQ(registry.GetWindowTemplate("g", "main"), nullptr);
	EXPECT_EQ(registry.GetWindowTemplateGroupBackground("g"), nullptr);
	// Two in total: one from the lookup of "G" and one from the line above. The whole group is
	// gone, so the message is about the group and not about the template.
	EXPECT_EQ(CountWarnings(log, "Template group not found!"), 2);
	EXPECT_EQ(CountWarnings(log, "TemplateBackground not found!"), 2);
}

TEST_F(SkinTest, RegistryNeedsTheFolderAndTheFileTree) {
	WriteTestFile("templates/g/subtemplates.ini", "SUBTEMPLATES = \"t\"\n");
	WriteTestFile("templates/g/t/template.ini", "");

	// The folder on disk is complete at this point, so only the absence of the FileManager can
	// keep the registry empty.
	fileManager.reset();
	TemplateRegistry withoutFiles;
	withoutFiles.LoadTemplates(NULL);
	EXPECT_TRUE(withoutFiles.templatesMap.empty());
	EXPECT_TRUE(withoutFiles.templateBackgrounds.empty());

	// Group and template names from the lists stay inside their folders.
	fileManager.reset(new FileManager());
	// Both names that climb out lead back to folders that exist, so they are refused for their
	// form. The group "g" is still found as a loose folder.
	WriteTestFile("templates/templates.ini", "TEMPLATES = \"../templates/g\"\n");
	WriteTestFile("templates/g/subtemplates.ini", "SUBTEMPLATES = \"t\", \"../g/t\"\n");
	TemplateRegistry registry;
	registry.LoadTemplates(NULL);
	EXPECT_EQ(registry.GetTemplateGroups(), (std::list<std::string>{ "g" }));
	EXPECT_EQ(registry.templatesMap["g"].size(), 1u);
	// The refused group name gets no background, unlike a listed name whose folder is merely
	// missing.
	EXPECT_EQ(registry.templateBackgrounds.size(), 1u);
	// The shorter text matches the warnings for the group name and for the template name alike,
	// one of each.
	EXPECT_EQ(CountWarnings(log, "leaves the"), 2);
	registry.ReleaseTemplates();

	// Without the loose folder nothing loads, not even what a pack might hold.
	if (system("rm -rf templates") != 0) { }
	// A FileManager exists this time, so this covers the missing folder by itself.
	TemplateRegistry noFolder;
	noFolder.LoadTemplates(NULL);
	EXPECT_TRUE(noFolder.templateBackgrounds.empty());
}

TEST_F(SkinTest, DefaultSkinOfTheWorkingTree) {
	// The FileManager is dropped before the working folder changes and a new one is made
	// afterwards, so that it works from the resources folder.
	fileManager.reset();
	char buffer[4096];
	ASSERT_NE(getcwd(buffer, sizeof(buffer)), nullptr);
	std::string here = buffer;
	// The path is formed by joining adjacent literals, so the macro must expand to a string
	// literal.
	ASSERT_EQ(chdir(VELMORA_TEST_DIR "/../resources"), 0);
	fileManager.reset(new FileManager());

	TemplateRegistry registry;
	registry.LoadTemplates(NULL);
	// Pictures and fonts are already loaded, so the checks below need no files. Going back before
	// them means that a failed ASSERT there cannot leave the process in the resources folder.
	fileManager.reset();
	ASSERT_EQ(chdir(here.c_str()), 0);

	EXPECT_EQ(registry.GetTemplateGroups(), (std::list<std::string>{ "classic" }));
	WindowTemplate* wndTemplate = registry.GetWindowTemplate("classic", "default");
	ASSERT_NE(wndTemplate, nullptr);
	EXPECT_EQ(wndTemplate->GetElements(), 0x1FFFFu);
	ASSERT_NE(wndTemplate->GetFont(), nullptr);
	EXPECT_GT(wndTemplate->GetFont()->GetTextWidth("Velmora", 14.0f), 0.0f);
	// Only asks that every picture has some width, so the skin's artwork can change size without
	// touching this test, while a missing or broken file still fails.
	for (const PictureCase& picture : AllPictures())
		EXPECT_GT(picture.image(*wndTemplate).GetWidth(), 0) << picture.key << " " << picture.file;
	EXPECT_GT(wndTemplate->tempHeader.c_height, 0);
	EXPECT_GT(wndTemplate->tempBorder.l_width, 0);
	EXPECT_GT(wndTemplate->tempScroll.w, 0);
	EXPECT_GT(wndTemplate->tempCheckBox.width, 0);
	ASSERT_NE(registry.GetWindowTemplateGroupBackground("classic"), nullptr);
	EXPECT_GT(registry.GetWindowTemplateGroupBackground("classic")->GetWidth(), 0);

	AD2D_Font* font = wndTemplate->GetFont();
	registry.ReleaseTemplates();
	delete_debug(font, M_PLACE);
}
