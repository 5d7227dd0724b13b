// Presses on elements that scripts made and set up: what a press lands on is found from
// the numbers the script gave, whatever they are.

#include <gtest/gtest.h>

#include <string>

#include "core/realtime.h"
#include "media/input.h"
#include "support/mouse_messages.h"
#include "support/gui_lua.h"

namespace {

class PressesTest : public GUILuaTest {
protected:
	void SetUp() override {
		GUILuaTest::SetUp();
		tpl->elements = ELEMENT_CONTAINER | ELEMENT_SCROLLBAR;
		tpl->tempScrollBar.l_width = 10;
		tpl->tempScrollBar.r_width = 10;
		tpl->tempScrollBar.height = 12;
		// A thumb 8 pixels wide; the skin has no pictures to give its size.
		tpl->tempScrollBar.br.virtualWidth = 8;
		wnds->SetMouse(&mouse);
	}

	void TearDown() override {
		mouse.SetHolder(0, 0, HOLDER_NONE, NULL, NULL, NULL);
		wnds->SetMouse(NULL);
		GUILuaTest::TearDown();
	}

	void Send(int x, int y, uint16_t buttons) {
		SendMouse(wnds, mouse, keyboard, realTime, x, y, buttons);
	}

	Mouse mouse;
	Keyboard keyboard;
	RealTime realTime;
};

}

// A slider's thumb is looked for where the drawing put it: at the value's share of the
// range. A script may give any range a float holds, and a value far outside it; the press
// must still find a place in whole pixels, and an ordinary range finds the thumb as before.
TEST_F(PressesTest, ASliderTakesPressesWhateverRangeAScriptGave) {
	double value = 0.0;
	LuaScript::PushPointer(L, TypePointer("float", &value));
	lua_setglobal(L, "cell");
	ASSERT_EQ(Do("tpl = getWindowTemplate('default')\n"
		"w = createWindow(0, 0, tpl); setWindowParam(w, 'size', 300, 100); addWindow(w)\n"
		"sb = createWindowElement('scrollbar', 0, 20, 20, 220, tpl)\n"
		"addWindowElement(getWindowParam(w, 'container'), sb)\n"
		"setWindowElementParam(sb, 'valueptr', cell)"), "");
	WindowElementScrollBar* slider = dynamic_cast<WindowElementScrollBar*>(ElementOf("sb"));
	ASSERT_NE(slider, nullptr);
	POINT at = slider->GetAbsolutePosition(true);
	int y = at.y + 6;

	struct Case {
		const char* range;
		double value;
	};
	const Case cases[] = {
		{ "-math.huge, 1", 0.5 },
		{ "0, math.huge", 1.0 },
		{ "0, 0/0", 1.0 },
		{ "0/0, 1", 0.5 },
		{ "0, 1e-30", 1e30 },
		{ "-1e38, 1e38", 1e30 },
		{ "1, 1 + 1e-7", -1e300 },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(std::string(c.range) + " holding " + std::to_string(c.value));
		value = c.value;
		ASSERT_EQ(Do(std::string("local lo, hi = ") + c.range + "\n"
			"setWindowElementParam(sb, 'minvalue', lo); setWindowElementParam(sb, 'maxvalue', hi)"), "");
		for (int x : { at.x + 2, at.x + 110, at.x + 215 }) {
			Send(x, y, MOUSE_LEFT);
			Send(x, y, 0);
		}
		EXPECT_TRUE(wnds->IsOnList(WindowOf("w")));
	}

	// Half way along 0 to 100 the thumb lies at half the track (220 less both ends and
	// the thumb): a press there takes it, one further along does not.
	ASSERT_EQ(Do("setWindowElementParam(sb, 'minvalue', 0); setWindowElementParam(sb, 'maxvalue', 100)"), "");
	value = 50.0;
	Send(at.x + 10 + 96 + 2, y, MOUSE_LEFT);
	EXPECT_EQ(mouse.GetHolder().type, HOLDER_SLIDER_THUMB);
	Send(at.x + 10 + 96 + 2, y, 0);
	mouse.SetHolder(0, 0, HOLDER_NONE, NULL, NULL, NULL);
	Send(at.x + 180, y, MOUSE_LEFT);
	EXPECT_NE(mouse.GetHolder().type, HOLDER_SLIDER_THUMB);
	Send(at.x + 180, y, 0);
	slider->SetValuePtr(TypePointer());
}
