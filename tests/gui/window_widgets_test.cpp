// The small elements: buttons, check boxes, sliders, bars, timers, tabs,
// texts, links, images and menu rows.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "media/ad2d.h"
#include "core/allocator.h"
#include "game/game.h"
#include "media/input.h"
#include "core/realtime.h"
#include "core/signal.h"
#include "support/gl_window.h"
#include "core/text.h"
#include "world/thing.h"
#include "gui/window.h"

// ---- Menu rows ----

struct OwnedDataCase {
	// The action code alone tells ReleaseData what type stands behind the untyped data pointer, so
	// the code and the kind in one case must agree.
	uint8_t action;
	// Selects what the test allocates. Every name other than "thing", "string" and "position" ends
	// in the last branch and yields a Signal.
	const char* kind;
};

class MenuDataOwnedTest : public ::testing::TestWithParam<OwnedDataCase> { };

// Every owning code deletes exactly its own kind through the debug registry.
TEST_P(MenuDataOwnedTest, ReleaseFreesTheOwnedData) {
	OwnedDataCase c = GetParam();
	void* data = NULL;
	std::string kind = c.kind;
	if (kind == "thing")
		data = new(M_PLACE) ThingData;
	else if (kind == "string")
		data = new(M_PLACE) std::string("Ralgor");
	else if (kind == "position")
		data = new(M_PLACE) Position(100, 200, 7);
	else
		data = new(M_PLACE) Signal;
	// Proves that the allocation entered the registry. Without this check the later EXPECT_FALSE
	// would also pass for an address that was never registered.
	ASSERT_TRUE(Allocator::IsRegistered(data));

	MenuData row(c.action, std::string("row"), data);
	row.ReleaseData();
	EXPECT_FALSE(Allocator::IsRegistered(data));
	// ReleaseData frees the object but keeps the address in the row, so data dangles from here on.
	// It may be compared, as here, but not read through.
	EXPECT_EQ(row.data, data);
}

INSTANTIATE_TEST_SUITE_P(Codes, MenuDataOwnedTest, ::testing::Values(
	OwnedDataCase{ACTION_LOOK, "thing"}, OwnedDataCase{ACTION_MOVETO, "thing"},
	OwnedDataCase{ACTION_CLEARFREE, "thing"}, OwnedDataCase{ACTION_COPYNAME, "string"},
	OwnedDataCase{ACTION_ADDTOVIP, "string"}, OwnedDataCase{ACTION_COPYMESSAGE, "string"},
	OwnedDataCase{ACTION_ADDMARKER, "position"}, OwnedDataCase{ACTION_REMOVEWAYPOINT, "position"},
	OwnedDataCase{ACTION_EXECUTE, "signal"}));

// ---- Buttons, check boxes and sliders ----

namespace {

// A skin without pictures: the elements read only its metrics and its font.
class WidgetSkin : public ::testing::Test {
protected:
	void SetUp() override {
		// Every glyph is 10 pixels wide at size 14.
		font.realSize = 14;
		// Covers the printable ASCII range, so a text's width is ten times its length: "Default"
		// measures 70 pixels. The tab tests rely on this when names are cut.
		for (int c = 32; c < 128; c++)
			font.widthMap[(unsigned char)c] = 10;
		skin.SetFont(&font);
		// The metrics differ from element to element, so a size check shows which entry was read:
		// a health bar gives 90 by 14, a mana bar 80 by 12.
		skin.tempCheckBox.width = 16;
		skin.tempCheckBox.height = 12;
		skin.tempScrollBar.height = 11;
		skin.tempHealthBar.width = 90;
		skin.tempHealthBar.height = 14;
		skin.tempManaBar.width = 80;
		skin.tempManaBar.height = 12;
	}

	// Declared before the skin, which is given its address. Members are destroyed in reverse
	// order, so the skin goes first and never outlives its font.
	AD2D_Font font;
	WindowTemplate skin;
};

}

TEST_F(WidgetSkin, ButtonCreateAndState) {
	WindowElementButton button;
	// Pressed before Create on purpose: the check after it shows that Create resets the state
	// instead of keeping what an earlier use left.
	button.SetPressed(true);
	button.Create(ALIGN_H_RIGHT, BUTTON_SWITCH, 3, 4, 60, 20, &skin);
	EXPECT_EQ(button.type, BUTTON_SWITCH);
	EXPECT_EQ(button.GetPosition(), doPOINT(3, 4));
	EXPECT_EQ(button.GetSize(), doPOINT(60, 20));
	EXPECT_FALSE(button.GetPressed());
	EXPECT_FALSE(button.GetInverse());
	EXPECT_FALSE(button.GetCloseIcon());
	EXPECT_EQ(button.fontSize, 14);
	EXPECT_EQ(button.border, 0);

	// The pressed state belongs to whoever sets it; the action is only the element's Signal.
	int runs = 0;
	button.SetAction([&runs]() { runs++; });
	button.SetPressed(!button.GetPressed());
	button.func.Execute(false);
	EXPECT_TRUE(button.GetPressed());
	EXPECT_EQ(runs, 1);

	button.SetColor([]() { return COLOR(0.5f, 0.5f, 0.5f, 1.0f); });
	EXPECT_TRUE((bool)button.colorFunc);
	// An empty function takes the colour function away again, so the element tests false for
	// having one.
	button.SetColor(ColorFunction());
	EXPECT_FALSE((bool)button.colorFunc);
}

TEST_F(WidgetSkin, CheckBoxIsNeverNarrowerThanItsPicture) {
	WindowElementCheckBox narrow;
	// The asked width of 10 is below the picture's 16, so 16 wins. The 120 of the second box is
	// kept. The height is the skin's 12 in both cases, as Create takes none.
	narrow.Create(0, 0, 0, 10, &skin);
	EXPECT_EQ(narrow.GetSize(), doPOINT(16, 12));
	WindowElementCheckBox wide;
	wide.Create(0, 0, 0, 120, &skin);
	EXPECT_EQ(wide.GetSize(), doPOINT(120, 12));

	EXPECT_FALSE(wide.GetState());
	wide.SetState(!wide.GetState());
	EXPECT_TRUE(wide.GetState());
	wide.SetText("Sound");
	EXPECT_EQ(wide.GetText(), "Sound");
}

namespace {

class SliderTest : public WidgetSkin {
protected:
	void SetUp() override {
		// The base set-up must run first: Create reads the skin's metrics, and the slider's height
		// of 11 comes from there.
		WidgetSkin::SetUp();
		slider.Create(0, 0, 0, 100, &skin);
		// The slider keeps no value of its own. It reads and writes this byte through the type
		// name, which must therefore match the variable's real size.
		slider.SetValuePtr(TypePointer("uint8", &cell));
		slider.SetMaxValue(10.0f);
	}

	// Presses one key on the slider; true when the slider took it.
	bool Press(int key) {
		// A new Keyboard for each key keeps the presses independent. The slider marks a key as
		// used by setting keyChar to 0, so that is what the result is read from.
		Keyboard keyboard;
		keyboard.keyChar = key;
		slider.CheckInput(keyboard);
		return keyboard.keyChar == 0;
	}

	// Declared before the slider that points to it, so it is still alive when the slider is
	// destroyed.
	uint8_t cell = 0;
	WindowElementScrollBar slider;
};

}

TEST_F(SliderTest, SetValueClampsAndWritesThroughTheCell) {
	EXPECT_EQ(slider.GetSize(), doPOINT(100, 11));
	// The value is clamped to 0..10 and then cut to a whole number by the uint8 cell: 3.7 is
	// stored as 3, -5 as 0 and 50 as 10. GetValue reads the cell back, so it gives 3 and not 3.7.
	struct { float in; int stored; } cases[] = {{3.7f, 3}, {-5.0f, 0}, {50.0f, 10}, {10.0f, 10}, {0.0f, 0}};
	for (auto& c : cases) {
		slider.SetValue(c.in);
		EXPECT_EQ(cell, c.stored) << c.in;
		EXPECT_FLOAT_EQ(slider.GetValue(), (float)c.stored) << c.in;
	}

	// A reversed range is refused and changes nothing.
	cell = 4;
	// The range becomes 8 to 2. SetValue then leaves the cell alone: clamping 5 to either end
	// would have stored 8 or 2 in place of the 4.
	slider.SetMinValue(8.0f);
	slider.SetMaxValue(2.0f);
	slider.SetValue(5.0f);
	EXPECT_EQ(cell, 4);
}

TEST_F(SliderTest, GetValueClampsWhatTheCellHolds) {
	slider.SetMinValue(5.0f);
	// Written directly, past SetValue, as other code that owns the variable may do. With a range
	// of 5 to 10 a stored 2 reads as 5 and a stored 200 as 10.
	cell = 2;
	EXPECT_FLOAT_EQ(slider.GetValue(), 5.0f);
	cell = 200;
	EXPECT_FLOAT_EQ(slider.GetValue(), 10.0f);

	// The type name "float" stands for a C++ double here. Binding a variable of type float under
	// that name would read and write past its end.
	double value = 0.25;
	WindowElementScrollBar fine;
	fine.Create(0, 0, 0, 50, &skin);
	fine.SetValuePtr(TypePointer("float", &value));
	EXPECT_FLOAT_EQ(fine.GetValue(), 0.25f);
	fine.SetValue(0.123456f);
	// SetValue takes a float, so the double receives only float precision. Hence the tolerance
	// instead of an exact comparison.
	EXPECT_NEAR(value, 0.123456, 1e-6);
}

TEST_F(SliderTest, TypedDigitsAndArrows) {
	slider.SetMaxValue(100.0f);
	// 123 is above the maximum, so the buffer becomes the maximum.
	EXPECT_TRUE(Press('1'));
	EXPECT_EQ(cell, 1);
	EXPECT_TRUE(Press('2'));
	EXPECT_EQ(cell, 12);
	EXPECT_TRUE(Press('3'));
	EXPECT_EQ(cell, 100);
	EXPECT_EQ(slider.valueStr, "100");

	// Backspace shortens the buffer as it stands after the limit was applied: "100" becomes "10".
	// The typed "123" is gone, otherwise 12 would be left.
	EXPECT_TRUE(Press(8));
	EXPECT_EQ(cell, 10);

	// An arrow sets the value by other means: typing starts a new number.
	EXPECT_TRUE(Press(292));
	EXPECT_EQ(cell, 9);
	EXPECT_TRUE(slider.valueStr.empty());
	EXPECT_TRUE(Press('4'));
	EXPECT_EQ(cell, 4);
	// Key 294 raises the value by one, 293 jumps to the maximum of 100 and 295 to the minimum,
	// which is 0 here.
	EXPECT_TRUE(Press(294));
	EXPECT_EQ(cell, 5);
	EXPECT_TRUE(Press(293));
	EXPECT_EQ(cell, 100);
	EXPECT_TRUE(Press(295));
	EXPECT_EQ(cell, 0);

	// Letters and key 13 are not used by the slider. Their keyChar stays set, so Press reports
	// false.
	EXPECT_FALSE(Press('a'));
	EXPECT_FALSE(Press(13));
}

TEST_F(SliderTest, TypedDigitsAreNotClampedToTheMinimum) {
	slider.SetMinValue(5.0f);
	// Only the maximum applies while typing. The cell may hold 0 below the minimum of 5, and
	// GetValue hides that by clamping what it reads. A clamp on each key would spoil numbers such
	// as 12, whose first digit is below 5.
	EXPECT_TRUE(Press('0'));
	EXPECT_EQ(cell, 0);
	EXPECT_FLOAT_EQ(slider.GetValue(), 5.0f);
	EXPECT_TRUE(Press('7'));
	EXPECT_EQ(cell, 7);

	// Backspace on an empty buffer writes 0.
	slider.valueStr = "";
	EXPECT_TRUE(Press(8));
	EXPECT_EQ(cell, 0);
}

TEST_F(WidgetSkin, UnboundSliderTouchesNothing) {
	WindowElementScrollBar slider;
	slider.Create(0, 0, 0, 100, &skin);
	slider.SetMaxValue(10.0f);
	// No cell is bound yet, so the value has nowhere to go and GetValue answers 0.
	slider.SetValue(4.0f);
	EXPECT_FLOAT_EQ(slider.GetValue(), 0.0f);

	// A type without an address must not be written through.
	slider.SetValuePtr(TypePointer("uint8", NULL));
	slider.SetValue(4.0f);
	Keyboard keyboard;
	keyboard.keyChar = '5';
	slider.CheckInput(keyboard);
	// The first key may have set keyChar to 0, so it is filled again. Both the digit and the
	// backspace path have to cope with the missing address.
	keyboard.keyChar = 8;
	slider.CheckInput(keyboard);
	EXPECT_FLOAT_EQ(slider.GetValue(), 0.0f);
}

TEST_F(WidgetSkin, ValueBarsTakeTheirSkinSize) {
	uint16_t value = 25;
	uint16_t maxValue = 100;
	WindowElementHealthBar health;
	// The bar takes a font size but no width or height. It is handed the addresses of the two
	// numbers, so these have to live as long as the bar uses them.
	health.Create(0, 1, 2, 12, &value, &maxValue, &skin);
	EXPECT_EQ(health.GetSize(), doPOINT(90, 14));
	EXPECT_EQ(health.fontSize, 12);
	WindowElementManaBar mana;
	mana.Create(0, 1, 2, 12, &value, &maxValue, &skin);
	EXPECT_EQ(mana.GetSize(), doPOINT(80, 12));
}

TEST_F(WidgetSkin, SkillBarTooltipGivesWhatIsMissing) {
	// A double again, bound under the name "float". With 30 reached of the default maximum of 100,
	// the tooltip names the missing 70 percent.
	double value = 30.0;
	WindowElementSkillBar bar;
	bar.Create(0, 0, 0, 100, 10, TypePointer("float", &value), &skin);
	// Built from the same text table and language as the tooltip, so the test holds whichever
	// language is set.
	std::string suffix = "% " + Text::GetText("COMMENT_9", Game::options.language);

	EXPECT_EQ(bar.GetComment(), "70" + suffix);
	bar.SetComment("Sword fighting");
	EXPECT_EQ(bar.GetComment(), "Sword fighting\n70" + suffix);

	value = 100.0;
	// An empty comment drops the whole first line with its line break, leaving just the
	// percentage.
	bar.SetComment("");
	EXPECT_EQ(bar.GetComment(), "0" + suffix);

	// With a maximum of 0 nothing counts as reached: the tooltip says 100 percent are missing
	// although the bound value is still 100.
	bar.SetMaxValue(0.0f);
	EXPECT_EQ(bar.GetComment(), "100" + suffix);
}

// ---- Timer ----

namespace {

// The timer runs on the frame clock, which the test moves by hand.
class TimerTest : public ::testing::Test {
protected:
	void SetUp() override {
		SetClock(1000000);
		// Wake-up messages stay in the thread's queue between tests. Taking them out here lets
		// each test count only its own.
		DrainPosted();
	}

	// The timer is never given this clock object, so Calculate sets a time that is shared with the
	// timer's workers. Setting it is what makes a timer due; real time passing is not enough.
	void SetClock(time_lt ms) {
		clock.Calculate(ms, ms);
	}

	// Empties the thread's queue of WM_CHAR and counts the ones with both parameters 0, which is
	// the form a firing timer posts. Other characters are removed too, but not counted.
	static int DrainPosted() {
		int count = 0;
		MSG msg;
		while (PeekMessageA(&msg, NULL, WM_CHAR, WM_CHAR, PM_REMOVE)) {
			// PeekMessage returns WM_QUIT whatever the filter says, so the message type has to be
			// checked again.
			if (msg.message == WM_CHAR && msg.wParam == 0 && msg.lParam == 0)
				count++;
		}
		return count;
	}

	// Waits until the counter reaches the value or two seconds pass.
	static bool WaitFor(std::atomic<int>& counter, int value) {
		for (int i = 0; i < 400 && counter < value; i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		// Reads the counter once more, so a value reached during the last sleep still counts as
		// success.
		return counter >= value;
	}

	// Waits until no worker of the timer is left polling.
	static bool WaitIdle(WindowElementTimer& timer) {
		for (int i = 0; i < 400 && timer.state->workers > 0; i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		return timer.state->workers == 0;
	}

	RealTime clock;
};

}

TEST_F(TimerTest, FiresOnceAtTheStopTimeAndWakesTheMainLoop) {
	std::atomic<int> runs(0);
	WindowElementTimer timer;
	timer.Create(0, 0, 0, 100, 10, NULL);
	timer.SetAction([&runs]() { runs++; });
	// The stop time is fixed at this call, not at Run: the clock's 1000000 plus 3000 gives
	// 1003000.
	timer.SetTimeInterval(3000);
	EXPECT_EQ(timer.GetStopTime(), 1003000u);
	timer.Run();
	EXPECT_EQ(timer.GetStartTime(), 1000000u);

	// Several polls pass while the clock stands before the stop time.
	SetClock(1002999);
	std::this_thread::sleep_for(std::chrono::milliseconds(150));
	EXPECT_EQ(runs, 0);

	// The stop time itself counts as reached. One millisecond less, as above, must not fire.
	SetClock(1003000);
	ASSERT_TRUE(WaitFor(runs, 1));
	// The counter may rise before the worker has finished. Waiting for it makes the start time,
	// which goes back to 0, and the posted message ready to check.
	WaitIdle(timer);
	EXPECT_EQ(runs, 1);
	EXPECT_EQ(timer.GetStartTime(), 0u);
	EXPECT_EQ(DrainPosted(), 1);
}

TEST_F(TimerTest, StopCancelsAndNoActionPostsNothing) {
	std::atomic<int> runs(0);
	WindowElementTimer stopped;
	stopped.Create(0, 0, 0, 100, 10, NULL);
	stopped.SetAction([&runs]() { runs++; });
	stopped.SetTimeInterval(1000);
	stopped.Run();
	stopped.Stop();
	WaitIdle(stopped);
	// Well past the stop time of 1001000. A worker that had survived Stop would fire during the
	// sleep below.
	SetClock(1005000);
	std::this_thread::sleep_for(std::chrono::milliseconds(120));

	WindowElementTimer silent;
	silent.Create(0, 0, 0, 100, 10, NULL);
	// This time lies long before the clock, so the timer is due at once. As no action is bound, it
	// posts no message either.
	silent.SetStopTime(1000);
	silent.Run();
	WaitIdle(silent);

	EXPECT_EQ(runs, 0);
	EXPECT_EQ(DrainPosted(), 0);
	EXPECT_TRUE(WaitIdle(silent));
}

TEST_F(TimerTest, ActionsBoundAfterRunWaitForTheNextRun) {
	std::atomic<int> first(0);
	std::atomic<int> second(0);
	WindowElementTimer timer;
	timer.Create(0, 0, 0, 100, 10, NULL);
	timer.SetAction([&first]() { first++; });
	timer.SetStopTime(0);
	timer.SetTimeInterval(10);
	timer.Run();
	// The running worker keeps the actions that were bound when Run was called, so this one is
	// left out of the first firing.
	timer.SetAction([&second]() { second++; });
	SetClock(1000010);
	ASSERT_TRUE(WaitFor(first, 1));
	WaitIdle(timer);
	EXPECT_EQ(second, 0);

	// A second run while the first is still counting fires once.
	timer.SetTimeInterval(50);
	// The second Run takes the place of the first. Two workers that both fired would leave second
	// at 2.
	timer.Run();
	timer.Run();
	SetClock(1000060);
	ASSERT_TRUE(WaitFor(second, 1));
	std::this_thread::sleep_for(std::chrono::milliseconds(120));
	// SetAction adds an action and does not replace the earlier one. The later run executes both,
	// which takes first from 1 to 2 and second from 0 to 1.
	EXPECT_EQ(first, 2);
	EXPECT_EQ(second, 1);
	DrainPosted();
}

// A repeating timer: the action arms the timer again from its own worker.
TEST_F(TimerTest, ATimerArmedAgainByItsOwnActionFiresAgain) {
	std::atomic<int> runs(0);
	WindowElementTimer timer;
	timer.Create(0, 0, 0, 100, 10, NULL);
	timer.SetAction([&]() {
		// The first two firings arm the timer again and the third does not, so the chain ends with
		// runs at 3. The action uses the timer from the worker's thread, so the timer must outlive
		// it.
		if (++runs < 3) {
			timer.SetTimeInterval(10);
			timer.Run();
		}
	});
	timer.SetTimeInterval(10);
	timer.Run();
	for (int step = 1; step <= 3; step++) {
		SetClock(1000000 + 10 * step);
		ASSERT_TRUE(WaitFor(runs, step)) << "run " << step;
	}
	WaitIdle(timer);
	EXPECT_EQ(runs, 3);
	DrainPosted();
}

TEST_F(TimerTest, DestroyingARunningTimerRunsNothing) {
	std::atomic<int> runs(0);
	{
		WindowElementTimer* timer = new(M_PLACE) WindowElementTimer;
		timer->Create(0, 0, 0, 100, 10, NULL);
		timer->SetAction([&runs]() { runs++; });
		timer->SetTimeInterval(100);
		timer->Run();
		delete_debug(timer, M_PLACE);
	}
	// Beyond the stop time of 1000100. A worker left behind by the deleted timer would now run its
	// action, which also refers to the local counter.
	SetClock(1000200);
	std::this_thread::sleep_for(std::chrono::milliseconds(120));
	EXPECT_EQ(runs, 0);
	EXPECT_EQ(DrainPosted(), 0);
}

TEST_F(TimerTest, DestroyedByAThreadHoldingTheTimersLock) {
	// The destroying thread holds the timers' lock: the worker due to fire waits for
	// that lock, and must give up rather than block it.
	std::atomic<int> runs(0);
	// Shares the timer's state, so the number of workers can still be read after the timer itself
	// is deleted.
	std::shared_ptr<TimerState> state;
	{
		// Held until the end of the block, so creation, run and deletion all happen under the
		// lock.
		LOCKCLASS lockClass(WindowElementTimer::lockLoop);
		WindowElementTimer* timer = new(M_PLACE) WindowElementTimer;
		timer->Create(0, 0, 0, 100, 10, NULL);
		timer->SetAction([&runs]() { runs++; });
		timer->SetStopTime(0);
		timer->Run();
		state = timer->state;
		// The stop time of 0 makes the worker due at once. The pause gives it time to reach the
		// lock before the deletion starts.
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		delete_debug(timer, M_PLACE);
	}
	// The deletion returned only after the worker had left, so the count is 0 without any waiting
	// here.
	EXPECT_EQ(state->workers, 0);
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	EXPECT_EQ(runs, 0);
	EXPECT_EQ(DrainPosted(), 0);
}

// A script may make timers by the hundred; closing their window must not wait out each
// counting worker's poll in turn, which held the main thread for seconds.
TEST_F(TimerTest, DestroyingManyCountingTimersWaitsForNoPoll) {
	std::atomic<int> runs(0);
	std::vector<WindowElementTimer*> timers;
	for (int i = 0; i < 200; i++) {
		WindowElementTimer* timer = new(M_PLACE) WindowElementTimer;
		timer->Create(0, 0, 0, 100, 10, NULL);
		timer->SetAction([&runs]() { runs++; });
		// The clock stands still in this test, so no timer gets near its stop time and the
		// deletion meets workers that are all still counting.
		timer->SetTimeInterval(100000);
		timer->Run();
		timers.push_back(timer);
	}
	// Every worker is counting down by now.
	std::this_thread::sleep_for(std::chrono::milliseconds(60));
	// The limit of 2.5 seconds allows 12.5 ms for each of the 200 timers, while waiting out polls
	// of up to 50 ms could add up to 10 seconds.
	std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
	for (WindowElementTimer* timer : timers)
		delete_debug(timer, M_PLACE);
	double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	// Waiting out the polls takes 200 times up to 50 ms; woken, the workers leave at once.
	EXPECT_LT(seconds, 2.5);
	EXPECT_EQ(runs, 0);
	EXPECT_EQ(DrainPosted(), 0);
}

// A script that runs a counting timer again and again leaves one worker counting:
// each earlier one goes at once rather than at its stop time.
TEST_F(TimerTest, RunningACountingTimerAgainLetsTheEarlierWorkerGo) {
	std::atomic<int> runs(0);
	WindowElementTimer timer;
	timer.Create(0, 0, 0, 100, 10, NULL);
	timer.SetAction([&runs]() { runs++; });
	// Set once before the loop, so all 200 runs share the stop time 1100000. If the earlier
	// workers stayed and fired as well, runs would go far above 1.
	timer.SetTimeInterval(100000);
	for (int i = 0; i < 200; i++)
		timer.Run();
	// Waits for one remaining worker instead of none, because the last Run must go on counting.
	for (int i = 0; i < 400 && timer.state->workers > 1; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	EXPECT_EQ(timer.state->workers, 1);
	SetClock(1100000);
	ASSERT_TRUE(WaitFor(runs, 1));
	EXPECT_TRUE(WaitIdle(timer));
	EXPECT_EQ(runs, 1);
	EXPECT_EQ(DrainPosted(), 1);
}

// ---- Tab control ----

namespace {

class TabTest : public WidgetSkin {
protected:
	void SetUp() override {
		WidgetSkin::SetUp();
		tabs.Create(0, 0, 0, 300, 200, false, false, &skin);
	}

	// Lists the tab buttons in row order. A TabElement is a pair of the button and the container
	// that holds the tab's page.
	std::vector<WindowElementButton*> Buttons() {
		std::vector<WindowElementButton*> buttons;
		for (TabElement& tab : tabs.tabList)
			buttons.push_back(tab.first);
		return buttons;
	}

	WindowElementTab tabs;
};

}

TEST_F(TabTest, CreateLaysOutRowContentAndArrows) {
	// The four elements are the tab row, the content area and the two arrows. Each arrow is 16
	// wide, which leaves 300 - 32 = 268 for the row, and the row's height of 16 leaves 200 - 16 =
	// 184 for the content.
	EXPECT_EQ(tabs.GetElementsSize(), 4);
	EXPECT_EQ(tabs.buttonsContainer->GetPosition(), doPOINT(16, 0));
	EXPECT_EQ(tabs.buttonsContainer->GetSize(), doPOINT(268, 16));
	EXPECT_EQ(tabs.mainContainer->GetPosition(), doPOINT(0, 16));
	EXPECT_EQ(tabs.mainContainer->GetSize(), doPOINT(300, 184));
	EXPECT_EQ(tabs.buttonLeft->text, "<");
	EXPECT_EQ(tabs.buttonRight->text, ">");
	EXPECT_EQ(tabs.buttonRight->GetPosition(), doPOINT(284, 0));
	EXPECT_EQ(tabs.buttonLeft->type, BUTTON_TAB_SIDE);
	EXPECT_EQ(tabs.GetActiveTab().first, (WindowElementButton*)NULL);
}

TEST_F(TabTest, AddingActivatesEachNewTab) {
	TabElement a = tabs.AddTab("Default", false);
	TabElement b = tabs.AddTab("Game chat", true);
	TabElement c = tabs.AddTab("Trade", true);
	ASSERT_EQ(tabs.GetTabsSize(), 3);
	EXPECT_EQ(tabs.GetActiveTab(), c);
	// Tab numbers for activation start at 1, so the last of three tabs is number 3.
	EXPECT_EQ(tabs.GetActiveTabNumber(), 3);
	EXPECT_EQ(tabs.GetActiveTabPtr()->second, c.second);

	EXPECT_FALSE(a.first->GetPressed());
	EXPECT_FALSE(b.first->GetPressed());
	EXPECT_TRUE(c.first->GetPressed());
	EXPECT_TRUE(c.first->GetInverse());
	EXPECT_FALSE(a.first->GetCloseIcon());
	EXPECT_TRUE(b.first->GetCloseIcon());
	EXPECT_EQ(b.first->type, BUTTON_TAB);
	EXPECT_EQ(b.first->GetSize(), doPOINT(100, 16));
	// Tabs are 100 pixels wide and laid side by side, so the second one starts at 100.
	EXPECT_EQ(b.first->GetPosition(), doPOINT(100, 0));

	// Only the active tab's container is shown; the others have no parent.
	EXPECT_EQ(tabs.mainContainer->GetElementsSize(), 1);
	EXPECT_EQ(c.second->GetParent(), tabs.mainContainer);
	// A hidden page is taken out of the content area and only the tab list still refers to it.
	// Code that walks the control's child elements does not meet it.
	EXPECT_EQ(a.second->GetParent(), (WindowElementContainer*)NULL);
	EXPECT_EQ(a.second->GetSize(), doPOINT(300, 184));

	// A tab button's action activates its tab.
	a.first->func.Execute(false);
	EXPECT_EQ(tabs.GetActiveTab(), a);
	EXPECT_EQ(a.second->GetParent(), tabs.mainContainer);
	EXPECT_EQ(c.second->GetParent(), (WindowElementContainer*)NULL);
}

TEST_F(TabTest, LongNamesAreCut) {
	// Glyphs are 10 pixels wide: 7 characters fit, 9 do not.
	TabElement shortName = tabs.AddTab("Default", false);
	TabElement longName = tabs.AddTab("Tradeplace", false);
	EXPECT_EQ(shortName.first->text, "Default");
	// A name that is too long keeps its first seven characters and gets three dots, so
	// "Tradeplace" becomes "Tradepl...".
	EXPECT_EQ(longName.first->text, "Tradepl...");

	tabs.RenameTab(shortName.first, "Help");
	EXPECT_EQ(shortName.first->text, "Help");
	tabs.RenameTab(shortName.first, "Advertising");
	EXPECT_EQ(shortName.first->text, "Adverti...");

	WindowElementButton stranger;
	stranger.SetText("mine");
	// The button is not in this control's list, so the call finds no tab and changes nothing.
	tabs.RenameTab(&stranger, "changed");
	EXPECT_EQ(stranger.text, "mine");
}

TEST_F(TabTest, RemovingPassesActivityOn) {
	TabElement a = tabs.AddTab("a", true);
	TabElement b = tabs.AddTab("b", true);
	TabElement c = tabs.AddTab("c", true);

	// With the middle tab active, its removal activates the tab before it. The tab behind it moves
	// up, from 200 to 100.
	tabs.SetActiveTab(b.first);
	tabs.RemoveTab(b.first);
	EXPECT_EQ(tabs.GetTabsSize(), 2);
	EXPECT_EQ(tabs.GetActiveTab(), a);
	EXPECT_EQ(c.first->GetPosition(), doPOINT(100, 0));

	// The first tab has none before it, so activity goes to the one that follows.
	tabs.RemoveTab(a.first);
	EXPECT_EQ(tabs.GetActiveTab(), c);
	EXPECT_EQ(c.first->GetPosition(), doPOINT(0, 0));

	// The only tab stays while it is active.
	tabs.RemoveTab(c.first);
	EXPECT_EQ(tabs.GetTabsSize(), 1);
	EXPECT_EQ(tabs.GetActiveTab(), c);
	EXPECT_EQ(tabs.mainContainer->GetElementsSize(), 1);

	// An inactive tab goes without touching the active one.
	TabElement d = tabs.AddTab("d", true);
	tabs.RemoveTab(c.first);
	EXPECT_EQ(tabs.GetActiveTab(), d);
	EXPECT_EQ(tabs.buttonsContainer->GetElementsSize(), 1);
	// The button and the page are both deleted with their tab. The copies in c now dangle and
	// serve only as addresses to look up.
	EXPECT_FALSE(Allocator::IsRegistered(c.first));
	EXPECT_FALSE(Allocator::IsRegistered(c.second));
}

// The row's inner width is a 16-bit size: it takes 655 tabs of 100 pixels, each laid out
// after the one before; one more is refused and changes nothing, until a tab goes.
TEST_F(TabTest, TheRowTakesTabsUpToItsWidth) {
	TabElement first = tabs.AddTab("first", true);
	TabElement last = first;
	// More attempts than there is room for. 655 tabs take 65500 pixels, and one more would need
	// 65600, above the 16-bit limit of 65535. Refused calls return a pair of NULLs, so last keeps
	// the final real tab.
	for (int i = 0; i < 1000; i++) {
		TabElement tab = tabs.AddTab("t", true);
		if (tab.first)
			last = tab;
	}
	ASSERT_EQ(tabs.GetTabsSize(), 655);
	EXPECT_EQ(last.first->GetPosition(), doPOINT(65400, 0));
	EXPECT_EQ(tabs.buttonsContainer->intWidth, 65500);
	EXPECT_EQ(tabs.buttonsContainer->GetElementsSize(), 655);
	EXPECT_EQ(tabs.GetActiveTab(), last);

	TabElement refused = tabs.AddTab("refused", true);
	EXPECT_EQ(refused, TabElement(NULL, NULL));
	EXPECT_EQ(tabs.GetTabsSize(), 655);
	EXPECT_EQ(tabs.GetActiveTab(), last);
	EXPECT_TRUE(last.first->GetPressed());

	// All later tabs move 100 to the left, the last one from 65400 to 65300. That frees room for
	// exactly one more tab.
	tabs.RemoveTab(first.first);
	EXPECT_EQ(last.first->GetPosition(), doPOINT(65300, 0));
	TabElement again = tabs.AddTab("again", true);
	ASSERT_TRUE(again.first);
	EXPECT_EQ(again.first->GetPosition(), doPOINT(65400, 0));
	EXPECT_EQ(tabs.GetActiveTab(), again);
	EXPECT_FALSE(tabs.AddTab("refused", true).first);
}

TEST_F(TabTest, ActivatingByNumber) {
	TabElement a = tabs.AddTab("a", false);
	tabs.AddTab("b", false);
	TabElement c = tabs.AddTab("c", false);

	// A number beyond the last tab or below 0 picks the last one. Activating 2 before -1 makes
	// sure the final case really changes the active tab.
	struct { int number; int active; } cases[] = {{1, 1}, {5, 3}, {2, 2}, {-1, 3}};
	for (auto& k : cases) {
		tabs.SetActiveTabByNumber(k.number);
		EXPECT_EQ(tabs.GetActiveTabNumber(), k.active) << k.number;
	}

	// 0 activates nothing: every button is released, the shown tab stays.
	tabs.SetActiveTabByNumber(0);
	EXPECT_EQ(tabs.GetActiveTab(), c);
	for (WindowElementButton* button : Buttons())
		EXPECT_FALSE(button->GetPressed());

	WindowElementButton stranger;
	EXPECT_FALSE(tabs.SetActiveTab(&stranger));
	EXPECT_EQ(tabs.GetActiveTab(), c);

	// GetTab counts from 0, unlike SetActiveTabByNumber, which counts from 1. Negative indexes
	// give the first tab, and 3 is already past the end of three tabs.
	EXPECT_EQ(tabs.GetTab(0), a);
	EXPECT_EQ(tabs.GetTab(-4), a);
	EXPECT_EQ(tabs.GetTab(3), TabElement(NULL, NULL));
	EXPECT_EQ(tabs.GetTab(c.first), c);
	EXPECT_EQ(tabs.GetTab(&stranger), TabElement(NULL, NULL));
}

TEST_F(TabTest, MovingTabs) {
	TabElement a = tabs.AddTab("a", false);
	TabElement b = tabs.AddTab("b", false);
	TabElement c = tabs.AddTab("c", false);

	// A move beyond either end is ignored and does not wrap round, so the order stays a, b, c.
	tabs.MoveTab(a.first, -1);
	tabs.MoveTab(c.first, 1);
	EXPECT_EQ(Buttons(), (std::vector<WindowElementButton*>{a.first, b.first, c.first}));

	tabs.MoveTab(c.first, -1);
	EXPECT_EQ(Buttons(), (std::vector<WindowElementButton*>{a.first, c.first, b.first}));
	tabs.MoveTab(a.first, 1);
	EXPECT_EQ(Buttons(), (std::vector<WindowElementButton*>{c.first, a.first, b.first}));
	EXPECT_EQ(c.first->GetPosition(), doPOINT(0, 0));
	EXPECT_EQ(a.first->GetPosition(), doPOINT(100, 0));
	EXPECT_EQ(b.first->GetPosition(), doPOINT(200, 0));
	EXPECT_EQ(tabs.buttonsContainer->intWidth, 300);
}

TEST_F(TabTest, ScrollingTheRow) {
	for (int i = 0; i < 5; i++)
		tabs.AddTab("t", false);
	// Each click scrolls by 50. Seven would give 350, but five tabs are 500 wide in a row of 268,
	// so the offset stops at 500 - 268 = 232.
	for (int i = 0; i < 7; i++)
		tabs.buttonRight->func.Execute(false);
	EXPECT_FLOAT_EQ(tabs.buttonsContainer->scrollH, 232.0f);
	tabs.buttonLeft->func.Execute(false);
	EXPECT_FLOAT_EQ(tabs.buttonsContainer->scrollH, 182.0f);
	for (int i = 0; i < 5; i++)
		tabs.buttonLeft->func.Execute(false);
	EXPECT_FLOAT_EQ(tabs.buttonsContainer->scrollH, 0.0f);

	WindowElementTab two;
	two.Create(0, 0, 0, 300, 200, false, false, &skin);
	two.AddTab("a", false);
	two.AddTab("b", false);
	// Two tabs take 200 pixels and fit into the 268 of the row, so there is nothing to scroll.
	two.ScrollTab(50);
	EXPECT_FLOAT_EQ(two.buttonsContainer->scrollH, 0.0f);
}

TEST_F(TabTest, HeightAndSizeReachHiddenTabs) {
	TabElement hidden = tabs.AddTab("a", false);
	TabElement shown = tabs.AddTab("b", false);

	tabs.SetTabsHeight(20);
	// The content area begins below the tab row and loses what the row gains: 200 - 20 = 180.
	EXPECT_EQ(tabs.mainContainer->GetPosition(), doPOINT(0, 20));
	EXPECT_EQ(tabs.mainContainer->GetSize(), doPOINT(300, 180));
	EXPECT_EQ(hidden.first->GetSize(), doPOINT(100, 20));
	EXPECT_EQ(tabs.buttonLeft->GetSize(), doPOINT(16, 20));
	// A hidden tab's page shrinks with the content area too, so it fits once shown.
	EXPECT_EQ(shown.second->GetSize(), doPOINT(300, 180));
	EXPECT_EQ(hidden.second->GetSize(), doPOINT(300, 180));

	POINT before = shown.second->GetSize();
	tabs.SetSize(340, 230);
	POINT after = shown.second->GetSize();
	EXPECT_EQ(after.x - before.x, 40);
	EXPECT_EQ(after.y - before.y, 30);
	EXPECT_EQ(hidden.second->GetSize(), after);
	// The new width less the two arrows: 340 - 32 = 308. The tab height set earlier stays at 20.
	EXPECT_EQ(tabs.buttonsContainer->GetSize(), doPOINT(308, 20));
}

// A control narrower than its arrows or lower than its tab row has empty parts,
// whichever way it got small.
TEST_F(TabTest, TooSmallControlsHaveEmptyParts) {
	struct Case { const char* name; int width; int height; int tabsHeight; };
	const Case cases[] = {
		{"narrow at creation", 20, 200, 16},
		{"low at creation", 300, 10, 16},
		{"tab row higher than the control", 300, 30, 40},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		WindowElementTab small;
		small.Create(0, 0, 0, (unsigned short)c.width, (unsigned short)c.height, false, false, &skin);
		small.SetTabsHeight((unsigned short)c.tabsHeight);
		TabElement tab = small.AddTab("a", false);
		// The expected sizes are worked out in int and held at 0. In a 16-bit size 20 - 32 would
		// wrap round to 65524, which this comparison would catch.
		EXPECT_LE(small.buttonsContainer->width, std::max(0, c.width - 32));
		EXPECT_LE(small.mainContainer->height, std::max(0, c.height - c.tabsHeight));
		EXPECT_LE(tab.second->width, c.width);
		EXPECT_LE(tab.second->height, c.height);
	}
	// Shrinking a built control below its arrows leaves the row empty too.
	tabs.SetSize(20, 10);
	EXPECT_EQ(tabs.buttonsContainer->width, 0);
	EXPECT_LE(tabs.mainContainer->height, 10);
}

TEST_F(TabTest, ClearTabsDeletesEveryTab) {
	TabElement a = tabs.AddTab("a", false);
	TabElement b = tabs.AddTab("b", false);
	// Unlike RemoveTab, which keeps a tab that is the only one and active, this leaves no tab at
	// all. The checks cover a hidden tab's button and the shown tab's page.
	tabs.ClearTabs();
	EXPECT_EQ(tabs.GetTabsSize(), 0);
	EXPECT_EQ(tabs.GetActiveTab(), TabElement(NULL, NULL));
	EXPECT_EQ(tabs.mainContainer->GetElementsSize(), 0);
	EXPECT_EQ(tabs.buttonsContainer->GetElementsSize(), 0);
	EXPECT_FALSE(Allocator::IsRegistered(a.first));
	EXPECT_FALSE(Allocator::IsRegistered(b.second));
}

TEST_F(TabTest, TabButtonsOfferTheChannelMenu) {
	TabElement tab = tabs.AddTab("Game chat", true);
	Mouse mouse;
	Keyboard keyboard;
	std::list<MenuData> rows;
	tab.first->OpenMenu(mouse, keyboard, rows);
	ASSERT_EQ(rows.size(), 2u);
	EXPECT_EQ(rows.front().action, ACTION_CLOSECHANNEL);
	EXPECT_EQ(rows.back().action, ACTION_SAVECHANNEL);
	// The rows name the button by its number: the tab may close while the menu is open.
	EXPECT_EQ(GUIObjects::FindElement(GUIObjects::FromRowData(rows.front().data)), tab.first);
	EXPECT_EQ(rows.front().text.text, Text::GetText("ACTION_CLOSECHANNEL", Game::options.language));
	// The colour string holds one byte for each character of the text, so both must have the same
	// length.
	EXPECT_EQ(rows.back().text.color, std::string(rows.back().text.text.length(), (char)215));

	// The arrows and a button outside a tab control have no menu.
	rows.clear();
	tabs.buttonRight->OpenMenu(mouse, keyboard, rows);
	WindowElementContainer box;
	box.Create(0, 0, 0, 100, 100, false, false, &skin);
	WindowElementButton* plain = new(M_PLACE) WindowElementButton;
	plain->Create(0, BUTTON_NORMAL, 0, 0, 50, 20, &skin);
	box.AddElement(plain);
	plain->OpenMenu(mouse, keyboard, rows);
	EXPECT_TRUE(rows.empty());
}

// ---- Text, link, image and select elements ----

TEST_F(WidgetSkin, TextHeightFollowsFontAndBorder) {
	WindowElementText text;
	text.Create(0, 5, 6, 120, &skin);
	EXPECT_EQ(text.GetSize(), doPOINT(120, 14));
	text.SetText("Level");
	EXPECT_EQ(text.GetText().color, std::string(5, (char)215));
	// The height is the font size plus the border on both sides: 14 + 2 * 1 = 16, and after the
	// change of font 10 + 2 = 12. The width stays as given.
	text.SetBorder(1);
	EXPECT_EQ(text.height, 16);
	text.SetFontSize(10);
	EXPECT_EQ(text.height, 12);
	EXPECT_EQ(text.width, 120);
}

TEST_F(WidgetSkin, TextShowsBoundValues) {
	WindowElementText text;
	text.Create(0, 0, 0, 120, &skin);
	EXPECT_EQ(text.GetValueText(), "");

	uint32_t minutes = 0;
	text.SetValuePtr(TypePointer("uint32", &minutes));
	text.SetFlags(FLAG_TEXTTIME);
	// The bound number counts minutes: 65 is shown as 01:05 and 750 as 12:30. Hours do not start
	// again after a day and may take three digits, as 6300 minutes give 105:00.
	struct { uint32_t minutes; const char* shown; } cases[] = {{65, "01:05"}, {0, "00:00"}, {600, "10:00"}, {6300, "105:00"}, {750, "12:30"}};
	for (auto& c : cases) {
		minutes = c.minutes;
		EXPECT_EQ(text.GetValueText(), c.shown);
	}

	// The same "float" name for a double as on the slider. The text shows it with two decimals.
	double value = 3.14159;
	text.ClearFlags(FLAG_TEXTTIME);
	text.SetValuePtr(TypePointer("float", &value));
	EXPECT_EQ(text.GetValueText(), "3.14");

	// An unknown type reads as nothing, and as no minutes.
	text.SetValuePtr(TypePointer("byte", &value));
	EXPECT_EQ(text.GetValueText(), "");
	text.SetFlags(FLAG_TEXTTIME);
	EXPECT_EQ(text.GetValueText(), "00:00");
}

TEST_F(WidgetSkin, RowElementsOwnTheirMenuRow) {
	std::string* name = new(M_PLACE) std::string("Ralgor");
	Signal* callbacks = new(M_PLACE) Signal;
	// The local rows merely carry the pointers. The elements free the data when they are deleted,
	// so a row with data must go to one element only.
	MenuData nameRow(ACTION_COPYNAME, std::string("Copy name"), name);
	MenuData execRow(ACTION_EXECUTE, std::string("Run"), callbacks);
	Mouse mouse;

	WindowElementLink* link = new(M_PLACE) WindowElementLink;
	link->Create(0, 0, 0, 100, &mouse, &nameRow, &skin);
	// A link has no height until it has text. Then the font size and twice the border count: 14,
	// and 16 with a border of 1.
	EXPECT_EQ(link->height, 0);
	link->SetText("Copy name");
	EXPECT_EQ(link->height, 14);
	link->SetBorder(1);
	EXPECT_EQ(link->height, 16);
	WindowElementSelect* select = new(M_PLACE) WindowElementSelect;
	select->Create(0, 0, 0, 100, 14, &mouse, &execRow, &skin);
	EXPECT_EQ(select->mdata.data, (void*)callbacks);

	delete_debug(link, M_PLACE);
	EXPECT_FALSE(Allocator::IsRegistered(name));
	delete_debug(select, M_PLACE);
	EXPECT_FALSE(Allocator::IsRegistered(callbacks));

	// Without a row nothing is released.
	WindowElementLink* bare = new(M_PLACE) WindowElementLink;
	bare->Create(0, 0, 0, 100, &mouse, NULL, &skin);
	delete_debug(bare, M_PLACE);
}

TEST_F(WidgetSkin, HoverOfLinksAndSelectRows) {
	Mouse mouse;
	Window window(WND_CUSTOM, 100, 100, &skin);
	// The window stands at 100,100, so on the screen the link covers x 110 to 209 and y 110 to
	// 123, and the select row has the same x and covers y 140 to 153.
	window.width = 300;
	window.height = 200;
	WindowElementLink* link = new(M_PLACE) WindowElementLink;
	link->Create(0, 10, 10, 100, &mouse, NULL, &skin);
	link->SetText("Link");
	WindowElementSelect* select = new(M_PLACE) WindowElementSelect;
	select->Create(0, 10, 40, 100, 14, &mouse, NULL, &skin);
	window.AddElement(link);
	window.AddElement(select);

	// Left and top edges count, right and bottom ones do not.
	struct { int x, y; bool link, select; } cases[] = {
		{110, 110, true, false}, {209, 123, true, false}, {210, 110, false, false}, {110, 124, false, false},
		{150, 140, false, true}, {150, 154, false, false}, {50, 50, false, false}};
	for (auto& c : cases) {
		mouse.curX = c.x;
		mouse.curY = c.y;
		EXPECT_EQ(link->IsUnderCursor(), c.link) << c.x << "," << c.y;
		EXPECT_EQ(select->IsUnderCursor(), c.select) << c.x << "," << c.y;
	}

	// Outside the window's rectangle only the select row still shows the cursor.
	window.width = 60;
	window.height = 30;
	mouse.curX = 180;
	mouse.curY = 112;
	EXPECT_FALSE(link->IsUnderCursor());
	mouse.curY = 145;
	EXPECT_TRUE(select->IsUnderCursor());

	// Detached elements never hover.
	WindowElementSelect loose;
	// Its rectangle would contain the cursor at 180,145, so only the missing parent can make the
	// answer false.
	loose.Create(0, 0, 0, 1000, 1000, &mouse, NULL, &skin);
	EXPECT_FALSE(loose.IsUnderCursor());
}

TEST_F(WidgetSkin, ImageTakesThePictureSize) {
	AD2D_Image picture;
	// Set by hand, so no picture has to be loaded and no renderer is needed.
	picture.virtualWidth = 32;
	picture.virtualHeight = 24;

	WindowElementImage image;
	// A width of 0 takes both sizes from the picture, so the given height of 20 is ignored. With a
	// width of 50 both given sizes are used.
	image.Create(0, 1, 2, 0, 20, &picture, &skin);
	EXPECT_EQ(image.GetSize(), doPOINT(32, 24));
	WindowElementImage sized;
	sized.Create(0, 1, 2, 50, 20, &picture, &skin);
	EXPECT_EQ(sized.GetSize(), doPOINT(50, 20));
	WindowElementImage own;
	own.Create(0, 3, 4, &picture, &skin);
	EXPECT_EQ(own.GetSize(), doPOINT(32, 24));

	// A missing picture leaves the element as it was.
	WindowElementImage none;
	// Create leaves before it stores the position or the skin. SetImage does accept NULL and
	// simply clears the picture.
	none.Create(0, 7, 8, 10, 10, NULL, &skin);
	EXPECT_EQ(none.GetPosition(), doPOINT(0, 0));
	EXPECT_EQ(none.GetWindowTemplate(), (WindowTemplate*)NULL);
	own.SetImage(NULL);
	EXPECT_EQ(own.image, (AD2D_Image*)NULL);
}

// ---- Drawing ----

namespace {

std::vector<unsigned char> SolidPixels(int width, int height, unsigned char r, unsigned char g, unsigned char b) {
	// Four bytes for each pixel, all starting at 255. The loop writes only the three colours, so
	// the fourth byte stays 255 and the pixels are opaque.
	std::vector<unsigned char> pixels((size_t)width * height * 4, 255);
	for (size_t i = 0; i < pixels.size(); i += 4) {
		pixels[i] = r;
		pixels[i + 1] = g;
		pixels[i + 2] = b;
	}
	return pixels;
}

}

class WidgetDrawTest : public RendererTest { };

TEST_P(WidgetDrawTest, PressedAndDisabledButtonsAreDark) {
	WindowTemplate skin;
	std::vector<unsigned char> white = SolidPixels(4, 4, 255, 255, 255);
	skin.tempButton.bg.Create(4, 4, white.data());
	skin.tempTab.bg.Create(4, 4, white.data());
	skin.elements = ELEMENT_BUTTON;

	WindowElementButton normal, pressed, disabled, tab;
	normal.Create(0, BUTTON_NORMAL, 10, 10, 40, 20, &skin);
	pressed.Create(0, BUTTON_NORMAL, 60, 10, 40, 20, &skin);
	pressed.SetPressed(true);
	disabled.Create(0, BUTTON_NORMAL, 110, 10, 40, 20, &skin);
	disabled.SetEnabled(false);
	// Pressed and inverse together are bright on the tab below. This button is dark all the same,
	// so being disabled outweighs both.
	disabled.SetInverse(true);
	disabled.SetPressed(true);
	// The active tab is pressed and inverse: bright.
	tab.Create(0, BUTTON_TAB, 160, 10, 40, 20, &skin);
	tab.SetInverse(true);
	tab.SetPressed(true);

	POINT d = doPOINT(0, 0);
	for (WindowElementButton* button : {&normal, &pressed, &disabled, &tab})
		button->Print(d, *renderer);
	ReadFrame();
	// The samples are the buttons' centres, such as 10 + 40 / 2 = 30. The dark ones show the white
	// picture at half brightness, 127.
	EXPECT_TRUE(PixelNear(30, 20, 255, 255, 255));
	EXPECT_TRUE(PixelNear(80, 20, 127, 127, 127));
	EXPECT_TRUE(PixelNear(130, 20, 127, 127, 127));
	EXPECT_TRUE(PixelNear(180, 20, 255, 255, 255));
	// The viewport and colour are given back.
	EXPECT_EQ(renderer->GetCurrentViewport().width, (int)RendererTest::width);
	EXPECT_FLOAT_EQ(AD2D_Window::GetColor().r, 1.0f);
}

TEST_P(WidgetDrawTest, BarsFillToTheirValue) {
	WindowTemplate skin;
	std::vector<unsigned char> blue = SolidPixels(100, 10, 0, 0, 255);
	std::vector<unsigned char> red = SolidPixels(100, 10, 255, 0, 0);
	skin.tempHealthBar.empty.Create(100, 10, blue.data());
	skin.tempHealthBar.bar.Create(100, 10, red.data());
	skin.tempHealthBar.width = 100;
	skin.tempHealthBar.height = 10;

	uint16_t value = 25;
	uint16_t maxValue = 100;
	WindowElementHealthBar health;
	health.Create(0, 10, 100, 8, &value, &maxValue, &skin);
	WindowElementTimer timer;
	timer.Create(0, 10, 200, 100, 10, &skin);

	// The knob of a slider halfway through its range: 5 + (100 - 5 - 5 - 10) / 2.
	std::vector<unsigned char> green = SolidPixels(10, 11, 0, 255, 0);
	skin.tempScrollBar.br.Create(10, 11, green.data());
	skin.tempScrollBar.l_width = 5;
	skin.tempScrollBar.r_width = 5;
	skin.tempScrollBar.height = 11;
	// Half of the maximum of 10 set below. The knob starts 45 pixels into the slider, at x 10 + 45
	// = 55, and its ten pixels end at 64.
	uint8_t count = 5;
	WindowElementScrollBar slider;
	slider.Create(0, 10, 300, 100, &skin);
	slider.SetMaxValue(10.0f);
	slider.SetValuePtr(TypePointer("uint8", &count));

	POINT d = doPOINT(0, 0);
	health.Print(d, *renderer);
	// Never started: full progress, in translucent green.
	timer.Print(d, *renderer);
	slider.Print(d, *renderer);
	ReadFrame();

	EXPECT_TRUE(PixelNear(55, 305, 0, 255, 0));
	EXPECT_TRUE(PixelNear(64, 305, 0, 255, 0));
	EXPECT_TRUE(PixelNear(54, 305, 0, 0, 0));
	EXPECT_TRUE(PixelNear(65, 305, 0, 0, 0));

	// A quarter of 100 pixels is filled, x 10 to 34. The samples at 33 and 36 keep a little
	// distance from the edge between the two pictures.
	EXPECT_TRUE(PixelNear(12, 105, 255, 0, 0));
	EXPECT_TRUE(PixelNear(33, 105, 255, 0, 0));
	EXPECT_TRUE(PixelNear(36, 105, 0, 0, 255));
	EXPECT_TRUE(PixelNear(105, 105, 0, 0, 255));
	// Green at about three tenths over black gives 77, with a tolerance of 4 for rounding. The bar
	// ends at x 109, so 115 is still background.
	EXPECT_TRUE(PixelNear(15, 205, 0, 77, 0, 4));
	EXPECT_TRUE(PixelNear(105, 205, 0, 77, 0, 4));
	EXPECT_TRUE(PixelNear(115, 205, 0, 0, 0));
}

// Each drawing test runs once for each graphics interface, and both must give the same pixels.
INSTANTIATE_TEST_SUITE_P(Interfaces, WidgetDrawTest, ::testing::Values(API_OPENGL, API_DIRECT3D), RendererTestName);
