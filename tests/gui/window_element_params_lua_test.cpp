// Element parameters from scripts: the names every element has, and those of
// particular kinds, looked up by the element's kind.

#include <gtest/gtest.h>

#include "support/gui_lua.h"

namespace {

// Drives GUI elements through the Lua calls setWindowElementParam and getWindowElementParam and
// checks the outcome from both sides. SetUp builds one window and leaves its elements in Lua
// globals; a test runs script text with Do, which must return an empty string, then reads the C++
// element through E or evaluates a getter with Eval. Actions leave their traces in script globals
// that Global reads back. Tests that bind an element to a local C++ number must unbind it before
// they return.
class ElementParamsTest : public GUILuaTest {
protected:
	// The base SetUp comes first because Do needs the Lua state it prepares. The variables in the
	// script are deliberately not local: E later finds an element by its global name, and later
	// scripts in the same test go on using make, tpl and root.
	void SetUp() override {
		GUILuaTest::SetUp();
		ASSERT_EQ(Do("tpl = getWindowTemplate('default')\n"
			"w = createWindow(30, 40, tpl)\n"
			"addWindow(w)\n"
			"root = getWindowParam(w, 'container')\n"
			"function make(kind, ...) local e = createWindowElement(kind, ...); addWindowElement(root, e); return e end\n"
			"text = make('text', 0, 10, 20, 100, tpl)\n"
			"link = make('link', 0, 0, 0, 100, 0, tpl)\n"
			"sel = make('select', 0, 0, 0, 100, 10, 0, tpl)\n"
			"button = make('button', 0, BUTTON_NORMAL, 0, 0, 50, 20, tpl)\n"
			"ta = make('textarea', 0, 0, 0, 100, 20, 1, 0, tpl)\n"
			"check = make('checkbox', 0, 0, 0, 100, tpl)\n"
			"memo = make('memo', 0, 0, 0, 100, 100, tpl)\n"
			"tm = make('tablememo', 0, 0, 0, 100, 100, tpl)\n"
			"list = make('list', 0, 0, 0, 100, 20, tpl)\n"
			"tab = make('tab', 0, 0, 0, 100, 100, 0, 0, tpl)\n"
			"cont = make('container', 0, 0, 0, 100, 100, 0, 0, tpl)\n"
			"image = make('image', 0, 0, 0, 10, 10, 0, tpl)"), "");
	}

	// Casts the element held by the Lua global of that name to the kind expected. EXPECT is used
	// rather than ASSERT because gtest's fatal assertions can only stand in functions returning
	// void, so a wrong kind is reported with the name and null is returned.
	template<class T>
	T* E(const char* name) {
		T* element = dynamic_cast<T*>(ElementOf(name));
		EXPECT_NE(element, nullptr) << name;
		return element;
	}
};

// Compares floats exactly. That works because the components used here, such as 0.25 and 0.5, are
// exact in binary and lose nothing between Lua's double and a float; a value like 0.3 would need a
// tolerance.
bool Same(const COLOR& a, const COLOR& b) {
	return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

}

TEST_F(ElementParamsTest, ColoursByThreeOrFourValuesAndByIndex) {
	// With three values the alpha becomes 1; the next call gives a fourth, 0.5, which replaces it.
	ASSERT_EQ(Do("setWindowElementParam(text, 'color', 1, 0, 0)"), "");
	EXPECT_TRUE(Same(E<WindowElementText>("text")->color, COLOR(1, 0, 0, 1)));
	ASSERT_EQ(Do("setWindowElementParam(text, 'color', 1, 0, 0, 0.5)"), "");
	EXPECT_TRUE(Same(E<WindowElementText>("text")->color, COLOR(1, 0, 0, 0.5f)));
	// The two literals join with nothing between them, as in "0.25)setWindowElementParam(". Lua
	// accepts this because a new statement may begin with a name right after a call.
	ASSERT_EQ(Do("setWindowElementParam(button, 'color', 0, 1, 0); setWindowElementParam(memo, 'color', 0, 0, 1, 0.25)"
		"setWindowElementParam(list, 'color', 0.5, 0.5, 0.5); setWindowElementParam(tab, 'color', 0, 0, 0, 0)"), "");
	EXPECT_TRUE(Same(E<WindowElementButton>("button")->color, COLOR(0, 1, 0, 1)));
	EXPECT_TRUE(Same(E<WindowElementMemo>("memo")->color, COLOR(0, 0, 1, 0.25f)));
	EXPECT_TRUE(Same(E<WindowElementList>("list")->color, COLOR(0.5f, 0.5f, 0.5f, 1)));
	// An alpha of 0 that is given must stay 0 and not be taken for one left out, which would give
	// 1.
	EXPECT_TRUE(Same(E<WindowElementTab>("tab")->color, COLOR(0, 0, 0, 0)));

	ASSERT_EQ(Do("setWindowElementParam(link, 'colorin', 1, 1, 0); setWindowElementParam(link, 'colorout', 0, 1, 1, 0.5)"
		"setWindowElementParam(sel, 'colorin', 0.25, 0, 0, 1)"), "");
	EXPECT_TRUE(Same(E<WindowElementLink>("link")->colorIn, COLOR(1, 1, 0, 1)));
	EXPECT_TRUE(Same(E<WindowElementLink>("link")->colorOut, COLOR(0, 1, 1, 0.5f)));
	EXPECT_TRUE(Same(E<WindowElementSelect>("sel")->colorIn, COLOR(0.25f, 0, 0, 1)));

	// A text area takes one index of the palette; a check box has no colour here.
	ASSERT_EQ(Do("setWindowElementParam(ta, 'color', 180)"), "");
	EXPECT_EQ(E<WindowElementTextarea>("ta")->color, 180);
	// A copy, not a reference, so that the comparison after the call is with the old colour. The
	// call itself must raise no error even though it changes nothing.
	COLOR before = E<WindowElementCheckBox>("check")->color;
	ASSERT_EQ(Do("setWindowElementParam(check, 'color', 1, 0, 0)"), "");
	EXPECT_TRUE(Same(E<WindowElementCheckBox>("check")->color, before));
}

TEST_F(ElementParamsTest, OptionsByLuaType) {
	// The last entries are digits placed away from the index they spell: '1' stands at index 3 of
	// the memo and '0' at index 2 of the list. Selecting by text and by index therefore give
	// different answers.
	ASSERT_EQ(Do("addMemoElement(memo, 'zero'); addMemoElement(memo, 'one'); addMemoElement(memo, 'two'); addMemoElement(memo, '1')"
		"addListElement(list, 'a'); addListElement(list, 'b'); addListElement(list, '0')"), "");
	// Each run of the action adds one 'x' to the global, so its length counts the runs.
	Write("scripts/memo.lua", "function picked(t) setGlobal('@picked', getGlobal('@picked') .. 'x') end\n");
	ASSERT_EQ(Do("setWindowElementParam(memo, 'action', 'memo', 'picked', 0, 0)"), "");

	// The last argument decides whether the selection also runs the memo's action: 1 runs it and
	// leaves "x", while the 0 in the next call selects 'two' without adding another.
	ASSERT_EQ(Do("setWindowElementParam(memo, 'option', 'one', 1)"), "");
	EXPECT_EQ(Eval("getWindowElementParam(memo, 'option')"), "1");
	EXPECT_EQ(Global("picked"), "x");
	ASSERT_EQ(Do("setWindowElementParam(memo, 'option', 2, 0)"), "");
	EXPECT_EQ(Eval("getWindowElementParam(memo, 'element')"), "two");
	EXPECT_EQ(Global("picked"), "x");
	// A string of digits selects by text.
	ASSERT_EQ(Do("setWindowElementParam(memo, 'option', '1', 0)"), "");
	EXPECT_EQ(Eval("getWindowElementParam(memo, 'option')"), "3");
	EXPECT_EQ(Eval("getWindowElementParam(memo, 'optionssize')"), "4");

	ASSERT_EQ(Do("setWindowElementParam(list, 'option', 'b')"), "");
	EXPECT_EQ(Eval("getWindowElementParam(list, 'element')"), "b");
	// The string '0' finds the entry with that text, at index 2; the number 0 further down is an
	// index and finds 'a'.
	ASSERT_EQ(Do("setWindowElementParam(list, 'option', '0')"), "");
	EXPECT_EQ(Eval("getWindowElementParam(list, 'option')"), "2");
	ASSERT_EQ(Do("setWindowElementParam(list, 'option', 0)"), "");
	EXPECT_EQ(Eval("getWindowElementParam(list, 'element')"), "a");

	ASSERT_EQ(Do("addTableMemoRow(tm); addTableMemoRow(tm); setWindowElementParam(tm, 'option', 0, 0)"), "");
	EXPECT_EQ(Eval("{getWindowElementParam(tm, 'option'), getWindowElementParam(tm, 'optionssize')}"), "{1=0,2=2}");
}

TEST_F(ElementParamsTest, TableColumnsInPercentAndPixels) {
	// The columns are set in the order 1, 2, 0 to show that the index decides, not the order of
	// calls. The last argument picks the unit, which is stored as the sign: 30 with 1 becomes -30,
	// while 40 with 0 and 120 with none stay positive.
	ASSERT_EQ(Do("addTableMemoRow(tm)\n"
		"addTableMemoColumn(tm, 0); addTableMemoColumn(tm, 0); addTableMemoColumn(tm, 0)\n"
		"setWindowElementParam(tm, 'columnwidth', 1, 30, 1)\n"
		"setWindowElementParam(tm, 'columnwidth', 2, 120)\n"
		"setWindowElementParam(tm, 'columnwidth', 0, 40, 0)\n"
		"setWindowElementParam(tm, 'columnname', 1, 'Name')\n"
		"setWindowElementParam(tm, 'rowheight', 18)"), "");
	WindowElementTableMemo* table = E<WindowElementTableMemo>("tm");
	// Stops the test if the count is wrong, since indexing a vector past its end is undefined.
	ASSERT_EQ(table->cols.size(), 3u);
	EXPECT_EQ(table->cols[0], 40);
	EXPECT_EQ(table->cols[1], -30);
	EXPECT_EQ(table->cols[2], 120);
	EXPECT_EQ(table->colsNames[1], "Name");
	EXPECT_EQ(table->GetRowHeight(), 18);
	// Columns the table does not have are left alone.
	ASSERT_EQ(Do("setWindowElementParam(tm, 'columnwidth', 9, 10, 1); setWindowElementParam(tm, 'columnname', -1, 'x')"), "");
	EXPECT_EQ(table->cols.size(), 3u);
}

TEST_F(ElementParamsTest, ParametersOfEveryElementAndOfContainers) {
	// Template 0 takes the skin off: the element then holds a null template, and the getter gives
	// 0 for it.
	ASSERT_EQ(Do("setWindowElementParam(button, 'position', 5, 6); setWindowElementParam(button, 'size', 70, 30)"
		"setWindowElementParam(button, 'enabled', 0); setWindowElementParam(button, 'shine', 77)"
		"setWindowElementParam(button, 'comment', 'Tip'); setWindowElementParam(button, 'locks', 1, 0)"
		"setWindowElementParam(button, 'border', 1); setWindowElementParam(button, 'fontsize', 12)"
		"setWindowElementParam(button, 'template', 0)"), "");
	WindowElementButton* button = E<WindowElementButton>("button");
	EXPECT_EQ(button->GetPosition(), doPOINT(5, 6));
	EXPECT_EQ(button->GetSize(), doPOINT(70, 30));
	EXPECT_FALSE(button->enabled);
	EXPECT_EQ(button->GetShine(), 77u);
	EXPECT_TRUE(button->lockWidth);
	EXPECT_FALSE(button->lockHeight);
	EXPECT_EQ(button->border, 1);
	EXPECT_EQ(button->fontSize, 12);
	EXPECT_EQ(button->GetWindowTemplate(), nullptr);
	EXPECT_EQ(Eval("{getWindowElementParam(button, 'size'), getWindowElementParam(button, 'shine'), getWindowElementParam(button, 'comment'),"
		" getWindowElementParam(button, 'template')}"), "{1={x=70,y=30},2=77,3=Tip,4=0}");

	// The window at (30, 40) puts its inner area at the same place with a skin of no size.
	EXPECT_EQ(Eval("getWindowElementParam(text, 'position')"), "{x=10,y=20}");
	// 'pos' is read like 'position', and 'abs' adds the window's place: 30 + 10 = 40 and 40 + 20 =
	// 60. Another word in that argument, as in the next check, leaves the position relative.
	EXPECT_EQ(Eval("getWindowElementParam(text, 'pos', 'abs')"), "{x=40,y=60}");
	EXPECT_EQ(Eval("getWindowElementParam(text, 'position', 'other')"), "{x=10,y=20}");

	// Both elements get the same call, but only the container takes it; the button must keep its
	// 70 by 30.
	ASSERT_EQ(Do("setWindowElementParam(cont, 'intsize', 300, 200, 1); setWindowElementParam(button, 'intsize', 300, 200, 1)"), "");
	EXPECT_EQ(E<WindowElementContainer>("cont")->GetSize(), doPOINT(300, 200));
	EXPECT_EQ(button->GetSize(), doPOINT(70, 30));
	EXPECT_EQ(Eval("getWindowElementParam(cont, 'intsize')"), "{x=300,y=200}");
	// A tab control is a container.
	ASSERT_EQ(Do("setWindowElementParam(tab, 'background', 1); setWindowElementParam(cont, 'scroll', 0)"
		"setWindowElementParam(cont, 'scrollalwaysvisible', 1, 0)"), "");
	EXPECT_TRUE(E<WindowElementTab>("tab")->cntbackground);
	EXPECT_FALSE(E<WindowElementContainer>("cont")->scroll);
	// The first of the two flags is the horizontal one.
	EXPECT_TRUE(E<WindowElementContainer>("cont")->hAlwaysVisible);
}

TEST_F(ElementParamsTest, TextsStatesAndWhatOtherKindsDoNotHave) {
	ASSERT_EQ(Do("setWindowElementParam(text, 'text', 'Hello'); setWindowElementParam(link, 'text', 'Link')"
		"setWindowElementParam(ta, 'text', 'Typed'); setWindowElementParam(check, 'text', 'Check')"
		"setWindowElementParam(button, 'text', 'Press'); setWindowElementParam(check, 'state', 1)"
		"setWindowElementParam(button, 'pressed', 1); setWindowElementParam(text, 'textalign', 2)"), "");
	EXPECT_EQ(Eval("{getWindowElementParam(text, 'text'), getWindowElementParam(link, 'text'),"
		" getWindowElementParam(ta, 'text'), getWindowElementParam(check, 'text')}"), "{1=Hello,2=Link,3=Typed,4=Check}");
	// The button's text is read from the field because the script getter returns no value for it,
	// as checked further down.
	EXPECT_EQ(E<WindowElementButton>("button")->text, "Press");
	EXPECT_EQ(E<WindowElementText>("text")->txtAlign, 2);
	EXPECT_EQ(Eval("{getWindowElementParam(check, 'state'), getWindowElementParam(button, 'pressed'), getWindowElementParam(button, 'inverse')}"),
		"{1=1,2=1,3=0}");

	// A name that the kind does not have gives no value; an unknown name gives nil; so does element 0.
	EXPECT_EQ(Eval("count(getWindowElementParam(button, 'text'))"), "0");
	// count tells no value at all (0) from a single nil (1), which Eval's printed result alone
	// might not make clear.
	EXPECT_EQ(Eval("count(getWindowElementParam(text, 'state'))"), "0");
	EXPECT_EQ(Eval("count(getWindowElementParam(text, 'nothing'))"), "1");
	EXPECT_EQ(Eval("getWindowElementParam(text, 'nothing')"), "nil");
	EXPECT_EQ(Eval("getWindowElementParam(0, 'size')"), "nil");
	// An image bound to nothing still gives a table, with pointer 0 and an empty type name.
	EXPECT_EQ(Eval("getWindowElementParam(image, 'valueptr')"), "{ptr=0,type=}");

	ASSERT_EQ(Do("setWindowElementParam(ta, 'maxlength', 5); setWindowElementParam(ta, 'hidden', 1)"
		"setWindowElementParam(ta, 'offset', 3); setWindowElementParam(check, 'pressed', 1)"), "");
	EXPECT_EQ(E<WindowElementTextarea>("ta")->maxLength, 5u);
	EXPECT_TRUE(E<WindowElementTextarea>("ta")->hidden);
	EXPECT_EQ(E<WindowElementTextarea>("ta")->offset, 3);
}

TEST_F(ElementParamsTest, ActionsBindInOrderAndClear) {
	Write("scripts/act.lua",
		"function one(t) setGlobal('@act', getGlobal('@act') .. '1') end\n"
		"function two(t) setGlobal('@act', getGlobal('@act') .. '2') end\n");
	// Binding a second action adds to the first instead of replacing it. The button's 'actiondbl'
	// raises no error and must not join its ordinary actions.
	ASSERT_EQ(Do("setWindowElementParam(button, 'action', 'act', 'one', 0, 0)\n"
		"setWindowElementParam(button, 'action', 'act', 'two', 0, 0)\n"
		"setWindowElementParam(memo, 'actiondbl', 'act', 'two', 0, 0)\n"
		"setWindowElementParam(tm, 'actiondbl', 'act', 'one', 0, 0)\n"
		"setWindowElementParam(button, 'actiondbl', 'act', 'one', 0, 0)"), "");
	E<WindowElementButton>("button")->func.Execute(false);
	E<WindowElementMemo>("memo")->dblFunc.Execute(false);
	E<WindowElementTableMemo>("tm")->dblFunc.Execute(false);
	// The button gives "12" in binding order, the memo's double click "2" and the table's "1".
	EXPECT_EQ(Global("act"), "1221");

	// 'clear' in the place of the script's name removes the bound actions, here both of them.
	ASSERT_EQ(Do("setWindowElementParam(button, 'action', 'clear')"), "");
	EXPECT_FALSE(E<WindowElementButton>("button")->func.IsExecutable());

	ASSERT_EQ(Do("slot = make('itemcontainer', 0, 0, 0, 32, 32, 0, tpl)\n"
		"setWindowElementParam(slot, 'actionlook', 'act', 'one', 0, 0)\n"
		"setWindowElementParam(slot, 'actionuse', 'act', 'two', 0, 0)\n"
		"setWindowElementParam(slot, 'slot', 70000)"), "");
	WindowElementItemContainer* slot = E<WindowElementItemContainer>("slot");
	slot->funcLook.Execute(false);
	slot->funcUse.Execute(false);
	EXPECT_EQ(Global("act"), "122112");
	// The slot number is kept in 16 bits: 70000 - 65536 = 4464.
	EXPECT_EQ(Eval("{getWindowElementParam(slot, 'slot'), getWindowElementParam(slot, 'container')}"), "{1=4464,2=0}");
}

TEST_F(ElementParamsTest, TimersCooldownsAndBars) {
	ASSERT_EQ(Do("t = make('timer', 0, 0, 0, 10, 10, tpl); setWindowElementParam(t, 'timestop', 123456)\n"
		"cd = make('cooldown', 0, 0, 0, 32, 32, tpl)\n"
		"setWindowElementParam(cd, 'spellid', 260)\n"
		"setWindowElementParam(cd, 'cast', 1000, 500)\n"
		"sb = make('scrollbar', 0, 0, 0, 100, tpl)\n"
		"setWindowElementParam(sb, 'minvalue', 2); setWindowElementParam(sb, 'maxvalue', 9.5)\n"
		"tab2 = make('tab', 0, 0, 0, 100, 100, 0, 0, tpl); setWindowElementParam(tab2, 'tabsheight', 20)"), "");
	EXPECT_EQ(E<WindowElementTimer>("t")->GetStopTime(), 123456u);
	WindowElementCooldown* cooldown = E<WindowElementCooldown>("cd");
	// The spell id is kept in 8 bits: 260 - 256 = 4.
	EXPECT_EQ(cooldown->spellID, 4);
	ASSERT_EQ(Do("setWindowElementParam(cd, 'groupid', 3)"), "");
	EXPECT_EQ(cooldown->groupID, 3);
	EXPECT_EQ(cooldown->castTime, 1000u);
	EXPECT_EQ(cooldown->period, 500u);
	EXPECT_EQ(E<WindowElementScrollBar>("sb")->GetMinValue(), 2.0f);
	EXPECT_EQ(E<WindowElementScrollBar>("sb")->GetMaxValue(), 9.5f);
	EXPECT_EQ(E<WindowElementTab>("tab2")->tabsHeight, 20);
	E<WindowElementTab>("tab2")->AddTab("one", false);
	// Eval prints index=value pairs, so this reads as one tab and an active tab of 1, although no
	// script call chose one.
	EXPECT_EQ(Eval("{getWindowElementParam(tab2, 'tabssize'), getWindowElementParam(tab2, 'activetab')}"), "{1=1,2=1}");
}

// A text bound to a number prints it with the precision a script gave: a precision far past
// the digits a double has would make each frame format (and reserve on the stack) that many.
TEST_F(ElementParamsTest, PrecisionOfABoundNumberStaysWithinWhatADoubleShows) {
	double capacity = 123.5;
	// Leaves the pointer on the Lua stack, where lua_setglobal takes it off and names it. The type
	// name "float" stands for a C++ double here, so the variable must be a double.
	LuaScript::PushPointer(L, TypePointer("float", &capacity));
	lua_setglobal(L, "cell");
	ASSERT_EQ(Do("setWindowElementParam(text, 'valueptr', cell)"), "");
	WindowElementText* bound = E<WindowElementText>("text");
	ASSERT_EQ(bound->GetValuePtr().ptr, &capacity);

	ASSERT_EQ(Do("setWindowElementParam(text, 'precision', 3)"), "");
	EXPECT_EQ(bound->GetValueText(), "123.500");
	// These are pieces of Lua source pasted into the call, so Lua works out 2^31 - 1 itself.
	for (const char* huge : { "2^31 - 1", "1e8", "20000000" }) {
		SCOPED_TRACE(huge);
		ASSERT_EQ(Do(std::string("setWindowElementParam(text, 'precision', ") + huge + ")"), "");
		// An ASSERT, so that a precision left too large ends the test before GetValueText formats
		// with it.
		ASSERT_LE(bound->precision, 64);
		EXPECT_EQ(bound->GetValueText().compare(0, 4, "123."), 0);
		// Four characters for "123." and at most 64 digits after the point.
		EXPECT_LE(bound->GetValueText().size(), 4u + 64u);
	}
	// The number is a local of this test while the element outlives the test body, so the binding
	// must go before the number does.
	bound->SetValuePtr(TypePointer());
}

// A script may give a bar or a slider any range a float holds, and bind it to any value:
// the share drawn (and the share told in a skill bar's comment) is then whatever the
// division gives, which must still come out as a whole number of pixels.
TEST_F(ElementParamsTest, BarsAndSlidersTakeAnyRangeAScriptGives) {
	double value = 0.0;
	LuaScript::PushPointer(L, TypePointer("float", &value));
	lua_setglobal(L, "cell");
	// The skill bar takes the pointer when it is made, the scroll bar through 'valueptr'; both
	// then read the same variable.
	ASSERT_EQ(Do("bar = make('skillbar', 0, 0, 0, 100, 10, cell, tpl)\n"
		"sb = make('scrollbar', 0, 0, 0, 100, tpl)\n"
		"setWindowElementParam(sb, 'valueptr', cell)"), "");
	WindowElementSkillBar* bar = E<WindowElementSkillBar>("bar");
	WindowElementScrollBar* slider = E<WindowElementScrollBar>("sb");
	ASSERT_EQ(slider->GetValuePtr().ptr, &value);

	struct Case {
		// Lua source for the two ends, pasted after "local lo, hi =", which lets a case write
		// math.huge or 0/0.
		const char* range;
		double value;
	};
	// The share is the distance from the minimum over the span. 1e30 over 1e-30 is 1e60, past a
	// float's largest value of about 3.4e38; an infinite minimum makes both parts infinite and the
	// quotient NaN; 0/0 makes the maximum itself NaN.
	const Case cases[] = {
		{ "0, 1e-30", 1e30 },
		{ "-1e38, 1e38", 1e30 },
		{ "-math.huge, 1", 0.5 },
		{ "0, math.huge", 1.0 },
		{ "0, 0/0", 1.0 },
		{ "0, 100", 1e300 },
		{ "0, 100", -1e300 },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(std::string(c.range) + " holding " + std::to_string(c.value));
		// Changing the variable is enough, as the elements hold its address.
		value = c.value;
		ASSERT_EQ(Do(std::string("local lo, hi = ") + c.range + "\n"
			"setWindowElementParam(bar, 'minvalue', lo); setWindowElementParam(bar, 'maxvalue', hi)\n"
			"setWindowElementParam(sb, 'minvalue', lo); setWindowElementParam(sb, 'maxvalue', hi)"), "");
		POINT at = { 0, 0 };
		// Printing has no result to compare: the case passes if both draws return and the comment
		// still holds a percentage.
		bar->Print(at, *gfx);
		slider->Print(at, *gfx);
		EXPECT_NE(bar->GetComment().find('%'), std::string::npos);
	}
	// An ordinary range is drawn and told as before.
	value = 25.0;
	ASSERT_EQ(Do("setWindowElementParam(bar, 'minvalue', 0); setWindowElementParam(bar, 'maxvalue', 100)"), "");
	// The comment tells the share still missing: 25 of 0 to 100 leaves 75%.
	EXPECT_EQ(bar->GetComment().compare(0, 4, "75% "), 0);
	// Both elements point at the local value, so both are unbound before it goes out of scope.
	bar->SetValuePtr(TypePointer());
	slider->SetValuePtr(TypePointer());
}
