// Element lines of layout files: how a key's values read, and what each kind of
// element takes of them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/allocator.h"
#include "core/iniloader.h"
#include "gui/window.h"
#include "media/input.h"

namespace {

// A document of one key with the values given.
std::unique_ptr<INILoader> Line(const std::string& key, std::vector<std::string> values) {
	std::unique_ptr<INILoader> ini(new INILoader);
	for (size_t i = 0; i < values.size(); i++)
		ini->SetValue(key, values[i], (int)i);
	return ini;
}

void ExpectColor(const COLOR& c, float r, float g, float b, float a) {
	EXPECT_FLOAT_EQ(c.r, r);
	EXPECT_FLOAT_EQ(c.g, g);
	EXPECT_FLOAT_EQ(c.b, b);
	EXPECT_FLOAT_EQ(c.a, a);
}

}

TEST(ElementLine, NumbersReadWithEmptyOrMissingValuesAsNotGiven) {
	struct Case {
		std::vector<std::string> values;
		int posX, posY, width, height, fontSize, textBorder;
	};
	const Case cases[] = {
		{ { "10", "", "30" }, 10, -1, 30, -1, -1, -1 },
		{ { "10", "20", "", "-1" }, 10, 20, -1, -1, -1, -1 },
		{ { "1", "2", "3", "4", "5", "6" }, 1, 2, 3, 4, 5, 6 },
		// A value that is not a number reads as 0.
		{ { "x", "7px" }, 0, 7, -1, -1, -1, -1 },
		{ {}, -1, -1, -1, -1, -1, -1 },
	};
	for (const Case& c : cases) {
		ElementINI record = WindowElement::GetElementINI(*Line("KEY", c.values), "KEY");
		EXPECT_EQ(record.posX, c.posX);
		EXPECT_EQ(record.posY, c.posY);
		EXPECT_EQ(record.width, c.width);
		EXPECT_EQ(record.height, c.height);
		EXPECT_EQ(record.fontSize, c.fontSize);
		EXPECT_EQ(record.textBorder, c.textBorder);
		EXPECT_EQ(record.colorB, -1);
		EXPECT_EQ(record.colorExB, -1);
	}
}

TEST(ElementLine, ColoursAsComponentsOrAsAnIndex) {
	struct Case {
		std::string value;
		float r, g, b, a;
		int index;
	};
	const Case cases[] = {
		{ "1 0.5 0 1", 1.0f, 0.5f, 0.0f, 1.0f, 215 },
		// Alpha keeps 1 when only three are given.
		{ "0.3 1 0.3", 0.3f, 1.0f, 0.3f, 1.0f, 215 },
		{ "0 1 0", 0.0f, 1.0f, 0.0f, 1.0f, 215 },
		// A fifth component is dropped.
		{ "1 0 0 1 0.5", 1.0f, 0.0f, 0.0f, 1.0f, 215 },
		// Two blanks in a row make a component of 0; a leading blank makes red 0.
		{ "1  1", 1.0f, 0.0f, 1.0f, 1.0f, 215 },
		{ " 1", 0.0f, 1.0f, 1.0f, 1.0f, 215 },
		// One number without a blank is an index of the colour cube, kept in 8 bits.
		{ "180", 1.0f, 1.0f, 1.0f, 1.0f, 180 },
		{ "300", 1.0f, 1.0f, 1.0f, 1.0f, 300 % 256 },
	};
	for (const Case& c : cases) {
		ElementINI record = WindowElement::GetElementINI(*Line("KEY", { "", "", "", "", "", "", c.value, c.value }), "KEY");
		SCOPED_TRACE(c.value);
		EXPECT_EQ(record.colorB, 0);
		ExpectColor(record.color, c.r, c.g, c.b, c.a);
		EXPECT_EQ(record.colorC, c.index);
		EXPECT_EQ(record.colorExB, 0);
		ExpectColor(record.colorEx, c.r, c.g, c.b, c.a);
		EXPECT_EQ(record.colorExC, c.index);
	}
}

TEST(ElementLine, AppliedPlaceAndSizeKeepWhatTheLineLeavesOut) {
	WindowElementText text;
	text.Create(0, 3, 4, 50, NULL);
	text.ApplyElementINI(*Line("TEXT", { "10", "20", "", "-1" }), "TEXT");
	EXPECT_EQ(text.GetPosition(), doPOINT(10, 20));
	EXPECT_EQ(text.GetSize(), doPOINT(50, 14));

	// A font size goes through the label's own setter: its height follows.
	text.ApplyElementINI(*Line("TEXT", { "", "", "", "", "20", "2" }), "TEXT");
	EXPECT_EQ(text.fontSize, 20);
	EXPECT_EQ(text.border, 2);
	EXPECT_EQ(text.GetSize().y, 24);

	// Sizes beyond what an element holds are cut, not wrapped round.
	text.ApplyElementINI(*Line("TEXT", { "", "", "70000", "65536" }), "TEXT");
	EXPECT_EQ(text.GetSize(), doPOINT(65535, 65535));
}

// Places are cut as sizes are: an element far out in a broken layout file is where no
// cursor reaches, and the hit test's sums stay in range.
TEST(ElementLine, PlacesBeyondWhatAnElementHoldsAreCut) {
	WindowTemplate skin;
	Window wnd(WND_CUSTOM, 100, 100, &skin);
	wnd.SetHideAbility(true);
	wnd.SetSize(300, 200);
	WindowElementText* text = new(M_PLACE) WindowElementText;
	text->Create(0, 3, 4, 50, &skin);
	text->ApplyElementINI(*Line("TEXT", { "2147483000", "2147483000", "10", "10" }), "TEXT");
	EXPECT_EQ(text->GetPosition(), doPOINT(65535, 65535));
	wnd.AddElement(text);

	Mouse mouse;
	mouse.curX = 150;
	mouse.curY = 150;
	EXPECT_NE(wnd.GetWindowElementUnderCursor(mouse), text);
}

TEST(ElementLine, EachKindTakesTheColourItDraws) {
	std::unique_ptr<INILoader> componentLine = Line("KEY", { "", "", "", "", "", "", "1 0 0 1", "0 0 1 1" });
	std::unique_ptr<INILoader> indexLine = Line("KEY", { "", "", "", "", "", "", "100", "100" });
	INILoader& components = *componentLine;
	INILoader& index = *indexLine;

	WindowElementText text;
	text.ApplyElementINI(components, "KEY");
	ExpectColor(text.color, 1, 0, 0, 1);

	// A text area draws with an index: components leave it white, an index is taken.
	WindowElementTextarea textarea;
	textarea.SetColor((uint8_t)3);
	textarea.ApplyElementINI(components, "KEY");
	EXPECT_EQ(textarea.color, 215);
	textarea.ApplyElementINI(index, "KEY");
	EXPECT_EQ(textarea.color, 100);

	// A button ignores an index (its colour stays white) and the second colour.
	WindowElementButton button;
	button.ApplyElementINI(index, "KEY");
	ExpectColor(button.color, 1, 1, 1, 1);
	button.ApplyElementINI(components, "KEY");
	ExpectColor(button.color, 1, 0, 0, 1);

	// Links and select rows take the second colour as the one under the cursor.
	WindowElementLink link;
	link.ApplyElementINI(components, "KEY");
	ExpectColor(link.colorOut, 1, 0, 0, 1);
	ExpectColor(link.colorIn, 0, 0, 1, 1);
	WindowElementSelect select;
	select.ApplyElementINI(components, "KEY");
	ExpectColor(select.colorOut, 1, 0, 0, 1);
	ExpectColor(select.colorIn, 0, 0, 1, 1);

	WindowElementMemo memo;
	memo.ApplyElementINI(components, "KEY");
	ExpectColor(memo.color, 1, 0, 0, 1);
	WindowElementCheckBox checkBox;
	checkBox.ApplyElementINI(components, "KEY");
	ExpectColor(checkBox.color, 1, 0, 0, 1);
}

TEST(ElementLine, TabSetGivenOnlyAWidthKeepsItsHeightAndLaysItsPagesOut) {
	WindowElementTab tab;
	tab.Create(0, 0, 0, 200, 100, false, false, NULL);
	WindowElementContainer* page = tab.AddTab("a", false).second;
	ASSERT_NE(page, nullptr);
	EXPECT_EQ(page->GetSize(), doPOINT(200, 84));

	tab.ApplyElementINI(*Line("TAB", { "5", "", "300" }), "TAB");
	EXPECT_EQ(tab.GetPosition(), doPOINT(5, 0));
	EXPECT_EQ(tab.GetSize(), doPOINT(300, 100));
	EXPECT_EQ(page->GetSize(), doPOINT(300, 84));
}
