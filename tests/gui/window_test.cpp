// Elements, containers, windows and the window list, without a display.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/allocator.h"
#include "world/container.h"
#include "world/creature.h"
#include "world/player.h"
#include "game/battle.h"
#include "game/cooldowns.h"
#include "game/game.h"
#include "game/trade.h"
#include "game/viplist.h"
#include "media/icons.h"
#include "media/input.h"
#include "core/realtime.h"
#include "support/gl_window.h"
#include "support/lock_wait.h"
#include "support/log_capture.h"
#include "support/picture.h"
#include "world/thing.h"
#include "gui/window.h"

namespace {

// The least concrete element: the base drawing frame, and a note of its death.
class TestElement : public WindowElement {
public:
	// The counter is borrowed, not owned: it must outlive the element, since the destructor writes
	// through it. Without one, the death goes uncounted.
	explicit TestElement(int* deaths = NULL) : deaths(deaths) { }
	~TestElement() override {
		if (deaths)
			(*deaths)++;
	}
	void Print(POINT& d, AD2D_Window& gfx) override { WindowElement::Print(d, gfx); }

	int* deaths;
};

// Allocated with new(M_PLACE), so the element must end in delete_debug or in a container that
// deletes its children. The casts cut to 16 bits, so w and h must lie in 0..65535.
TestElement* MakeElement(int x, int y, int w, int h, int* deaths = NULL) {
	TestElement* element = new(M_PLACE) TestElement(deaths);
	element->SetPosition(x, y);
	element->SetSize((unsigned short)w, (unsigned short)h);
	return element;
}

// With a NULL template the container has no frame or bar sizes to count, which keeps the
// coordinates in a test simple. Ownership is as for MakeElement.
WindowElementContainer* MakeContainer(int x, int y, int w, int h, WindowTemplate* wndTemplate) {
	WindowElementContainer* container = new(M_PLACE) WindowElementContainer;
	container->Create(0, x, y, (unsigned short)w, (unsigned short)h, false, false, wndTemplate);
	return container;
}

// A skin of known metrics: frame 4 on every side, title bar 18, container frame 3, bars 12.
struct Skin {
	WindowTemplate t;
	// Only sizes are set and no images. Together, border 4 and title bar 18 put a window's inner
	// area at (4, 22) and make the whole frame 8 wide and 26 high; the expected numbers in the
	// tests rest on these sums.
	Skin() {
		t.elements = ELEMENT_HEADER | ELEMENT_WNDICONS | ELEMENT_BORDER | ELEMENT_CONTAINER | ELEMENT_SCROLL;
		t.tempBorder.l_width = t.tempBorder.r_width = t.tempBorder.t_height = t.tempBorder.b_height = 4;
		t.tempHeader.c_height = 18;
		t.tempContainer.l_width = t.tempContainer.r_width = t.tempContainer.t_height = t.tempContainer.b_height = 3;
		t.tempScroll.w = 12;
		t.tempScroll.h = 12;
		t.tempWndIcons.x = 4;
		t.tempWndIcons.y = 2;
		t.tempWndIcons.w = 10;
		t.tempWndIcons.h = 10;
	}
};

// A window manager on a renderer that only reports an 800 by 600 client area.
class WindowsFixture : public ::testing::Test {
protected:
	// The resolution is written straight into the fields because no renderer is started. The last
	// argument, the game, is NULL here; a test that needs one replaces wnds.
	void SetUp() override {
		gfx._ResX = 800;
		gfx._ResY = 600;
		wnds = new Windows(NULL, &gfx, NULL);
	}
	void TearDown() override {
		// Deleting a null pointer does nothing, so a test that has already deleted wnds must set
		// it to nullptr. The options are static and would carry over into the next test if they
		// were not put back.
		delete wnds;
		Game::options.fadeOutInactive = false;
		Game::options.fixedPositions = false;
	}

	// The position is set again after the size, because SetPosition clamps by the window's size:
	// at 200 wide in an 800 wide area the largest x is 600. A window that is not handed to wnds
	// has to be deleted by the test.
	Window* Make(WINDOW_TYPE type, int x = 0, int y = 0, int w = 100, int h = 100) {
		Window* wnd = new(M_PLACE) Window(type, x, y, &skin.t);
		wnd->SetSize(w, h);
		wnd->SetPosition(x, y);
		return wnd;
	}

	AD2D_Window gfx;
	Skin skin;
	Windows* wnds = nullptr;
};

}

TEST(WindowElement, EmptyCallbackClearsAndOthersRunInOrder) {
	TestElement element;
	std::vector<int> order;
	element.SetAction([&] { order.push_back(1); });
	// A second SetAction adds to the list and does not replace the first, so both run, oldest
	// first.
	element.SetAction([&] { order.push_back(2); });
	element.func.Execute(false);
	EXPECT_EQ(order, std::vector<int>({ 1, 2 }));

	element.SetAction(ElementCallback());
	EXPECT_FALSE(element.func.IsExecutable());

	// Activation and deactivation have separate lists: the empty callback clears the first and
	// leaves the second executable.
	element.SetOnActivate([&] { order.push_back(3); });
	element.SetOnActivate(ElementCallback());
	element.SetOnDeactivate([&] { order.push_back(4); });
	EXPECT_FALSE(element.funcOnActivate.IsExecutable());
	EXPECT_TRUE(element.funcOnDeactivate.IsExecutable());
}

TEST(WindowElement, NewElementDefaults) {
	TestElement element;
	EXPECT_EQ(element.fontSize, 14);
	EXPECT_TRUE(element.visible);
	EXPECT_TRUE(element.enabled);
	EXPECT_FALSE(element.active);
	EXPECT_EQ(element.GetSize(), doPOINT(0, 0));
	EXPECT_EQ(element.GetParent(), nullptr);
	element.SetFlags(FLAG_TEXTTIME);
	EXPECT_TRUE(element.CheckFlags(FLAG_TEXTTIME));
	element.ClearFlags(FLAG_ALL);
	EXPECT_FALSE(element.CheckFlags(FLAG_TEXTTIME));
}

TEST(WindowElement, AdjustViewportClipsAndReportsTheCut) {
	struct Case {
		AD2D_Viewport next;
		// cutX and cutY are what was taken off at the left and top, which a caller needs to shift
		// its drawing. An overrun at the right or bottom shortens the size and leaves the cut at
		// 0.
		int startX, width, startY, height, cutX, cutY;
	};
	auto vp = [](int x, int y, int w, int h) {
		AD2D_Viewport v;
		v.startX = x;
		v.startY = y;
		v.width = w;
		v.height = h;
		return v;
	};
	// Current viewport: (100, 100), 200 by 100.
	std::vector<Case> cases = {
		{ vp(150, 120, 50, 30), 150, 50, 120, 30, 0, 0 },   // inside: unchanged
		{ vp(95, 120, 50, 30), 100, 45, 120, 30, 5, 0 },    // 5 over the left edge
		{ vp(400, 120, 50, 30), 299, 0, 120, 30, 0, 0 },    // wholly to the right
		{ vp(150, 180, 50, 40), 150, 50, 180, 20, 0, 0 },   // over the bottom
		{ vp(150, 199, 50, 10), 150, 50, 199, 0, 0, 0 },    // clipped to one row: empty
	};
	// The area spans x 100..299 and y 100..199. A viewport at x 95, 50 wide, loses 5 on the left:
	// start 100, width 45, cut 5. One at y 180, 40 high, would end at 220 and keeps 20 rows. One
	// at y 199 has a single row left, which is reported as height 0.
	AD2D_Viewport current = vp(100, 100, 200, 100);
	for (size_t i = 0; i < cases.size(); i++) {
		AD2D_Viewport next = cases[i].next;
		POINT cut = WindowElement::AdjustViewport(current, next);
		SCOPED_TRACE(i);
		EXPECT_EQ(next.width, cases[i].width);
		EXPECT_EQ(next.height, cases[i].height);
		// The start is not compared when the width is 0, so the 299 in the third case is not
		// checked.
		if (cases[i].width != 0)
			EXPECT_EQ(next.startX, cases[i].startX);
		EXPECT_EQ(next.startY, cases[i].startY);
		EXPECT_EQ(cut, doPOINT(cases[i].cutX, cases[i].cutY));
	}
}

TEST(WindowElement, AbsolutePositionAddsContainersFramesAndTruncatedScroll) {
	Skin skin;
	Window wnd(WND_CUSTOM, 30, 40, &skin.t);
	WindowElementContainer* outer = MakeContainer(10, 20, 100, 100, &skin.t);
	// With the border on, the container's frame of 3 shifts its children by (3, 3).
	outer->border = 1;
	// The fraction is cut off, not rounded: 10.7 counts as 10 pixels.
	outer->scrollV = 10.7f;
	TestElement* element = MakeElement(5, 50, 10, 10);
	element->SetWindowTemplate(&skin.t);
	outer->AddElement(element);
	wnd.AddElement(outer);

	EXPECT_EQ(element->GetParentScrollOffset(), doPOINT(0, 10));
	// root (4, 22) + outer (10, 20) + frame (3, 3) - scroll (0, 10) + own (5, 50)
	EXPECT_EQ(element->GetAbsolutePosition(false), doPOINT(22, 85));
	// With true the window's own position (30, 40) is added: 22 + 30 = 52 and 85 + 40 = 125.
	EXPECT_EQ(element->GetAbsolutePosition(true), doPOINT(52, 125));

	// Without a parent there is nothing to add, so the element's own position is the result even
	// when the window is asked for.
	TestElement loose;
	loose.SetPosition(7, 8);
	EXPECT_EQ(loose.GetAbsolutePosition(true), doPOINT(7, 8));
}

TEST(WindowElementContainer, ScrollRangesCountFrameAndBars) {
	Skin skin;
	WindowElementContainer c;
	c.Create(0, 0, 0, 100, 50, false, false, &skin.t);
	c.SetIntSize(120, 40);
	c.border = 1;
	// Each bar can force the other. The frame leaves 94 by 44; 120 is wider than 94, so a
	// horizontal bar takes 12 rows and leaves 32; 40 is higher than 32, so a vertical bar takes 12
	// columns and leaves 82. The ranges are 120 - 82 = 38 and 40 - 32 = 8.
	EXPECT_EQ(c.GetScrollOffset(), doPOINT(38, 8));
	// Both bars are needed here, yet the inner size leaves out the frame alone: 100 - 6 and 50 -
	// 6. Bars are taken off when they are set to be always visible, as at the end of this test.
	EXPECT_EQ(c.GetIntSize(), doPOINT(94, 44));
	c.border = 0;
	// Without the frame the same steps give 120 - 88 = 32 and 40 - 38 = 2.
	EXPECT_EQ(c.GetScrollOffset(), doPOINT(32, 2));
	c.SetIntSize(50, 30);
	EXPECT_EQ(c.GetScrollOffset(), doPOINT(0, 0));

	// The horizontal range counts even without scrolling; the second axis does not.
	c.SetScroll(false);
	c.SetIntSize(120, 40);
	// No bar takes any room now, so the ranges are 120 - 100 = 20 across and nothing down, as 40
	// fits into 50.
	EXPECT_EQ(c.GetScrollOffset(), doPOINT(20, 0));

	c.SetScroll(true);
	c.SetScrollAlwaysVisible(true, true);
	// The border is still off, so just the two bars count: 100 - 12 = 88 and 50 - 12 = 38.
	EXPECT_EQ(c.GetIntSize(), doPOINT(88, 38));
}

TEST(WindowElementContainer, ResizeClampsScrollAndAnchorsChildren) {
	Skin skin;
	WindowElementContainer c;
	c.Create(0, 0, 0, 100, 100, false, false, &skin.t);
	// With scrolling off no bar takes room, so the size changes below reach the children
	// unaltered.
	c.SetScroll(false);
	c.SetIntSize(100, 200);
	// The offset is within the present range of 200 - 100 = 100, and will be too large after the
	// resize.
	c.scrollV = 30.0f;

	TestElement* anchored = MakeElement(60, 70, 20, 20);
	anchored->align = ALIGN_H_RIGHT | ALIGN_V_BOTTOM;
	TestElement* fixed = MakeElement(10, 10, 20, 20);
	fixed->align = ALIGN_H_LEFT | ALIGN_V_TOP;
	TestElement* centred = MakeElement(10, 10, 20, 20);
	centred->align = ALIGN_H_CENTER;
	TestElement* stretched = MakeElement(0, 0, 50, 50);
	// The two locks tie the width and the height to the container's: the child's size follows each
	// change, while its position stays.
	stretched->SetLocks(true, true);
	c.AddElement(anchored);
	c.AddElement(fixed);
	c.AddElement(centred);
	c.AddElement(stretched);

	// The container gains 20 by 90. The vertical range falls to 200 - 190 = 10, which pulls the
	// offset down from 30. The bottom-right child moves by the full gain to (60 + 20, 70 + 90),
	// and the horizontally centred one also moves by the whole 20. The stretched child grows to 50
	// + 20 by 50 + 90.
	c.SetSize(120, 190);
	EXPECT_EQ(c.scrollV, 10.0f);
	EXPECT_EQ(anchored->GetPosition(), doPOINT(80, 160));
	EXPECT_EQ(fixed->GetPosition(), doPOINT(10, 10));
	EXPECT_EQ(centred->GetPosition(), doPOINT(30, 10));
	EXPECT_EQ(stretched->GetSize(), doPOINT(70, 140));

	// Wider only: the vertical range stays, and so does the offset.
	c.SetSize(130, 190);
	EXPECT_EQ(c.scrollV, 10.0f);

	// Shrinking below a child's size leaves it empty, not wrapped round.
	c.SetSize(10, 10);
	// The child had reached 80 by 140. Taking off 120 and 180 would give -40 both ways, which in
	// an unsigned 16-bit size would become a huge number, so the result stops at 0.
	EXPECT_EQ(stretched->GetSize(), doPOINT(0, 0));
}

TEST(WindowElementContainer, LockedWidthFollowsTheVerticalBar) {
	Skin skin;
	struct Case {
		int newHeight;
		bool vAlways;
		// How much a width-locked child should gain: the container's 20, less the 12 of a vertical
		// bar that appears.
		int grows;
	};
	// Content 100 by 100 in a 100 by 100 container, widened by 20 each time.
	std::vector<Case> cases = {
		{ 100, false, 20 },       // no bar either way
		{ 80, false, 20 - 12 },   // the vertical bar comes up
		{ 80, true, 20 },         // always visible: nothing changes
	};
	for (size_t i = 0; i < cases.size(); i++) {
		// A fresh container for each case, since the child's width builds up over successive
		// resizes and the old height decides whether a bar was there before.
		WindowElementContainer c;
		c.Create(0, 0, 0, 100, 100, false, false, &skin.t);
		c.SetIntSize(100, 100);
		// A bar that is always visible takes its 12 both before and after the resize, so the
		// difference cancels out.
		c.SetScrollAlwaysVisible(false, cases[i].vAlways);
		TestElement* child = MakeElement(0, 0, 50, 10);
		child->SetLocks(true, false);
		c.AddElement(child);
		c.SetSize(120, (unsigned short)cases[i].newHeight);
		SCOPED_TRACE(i);
		EXPECT_EQ(child->width, 50 + cases[i].grows);
	}

	// The bar going away gives its width back.
	WindowElementContainer c;
	// Content 100 high in 80 rows starts with a vertical bar. At 120 high it fits, and the child
	// gains the 20 of the container and the 12 of the bar.
	c.Create(0, 0, 0, 100, 80, false, false, &skin.t);
	c.SetIntSize(90, 100);
	TestElement* child = MakeElement(0, 0, 50, 10);
	child->SetLocks(true, false);
	c.AddElement(child);
	c.SetSize(120, 120);
	EXPECT_EQ(child->width, 50 + 20 + 12);
}

TEST(WindowElementContainer, AdjustSizeCountsTheFrameAlways) {
	Skin skin;
	WindowElementContainer c;
	c.Create(0, 0, 0, 50, 60, false, false, &skin.t);
	// No content size has been set yet, and the container keeps the size it was created with.
	c.AdjustSize();
	EXPECT_EQ(c.GetSize(), doPOINT(50, 60));
	c.SetIntSize(200, 200);
	c.AdjustSize();
	// 200 + 3 + 3 = 206, although the border was not switched on. This differs from
	// GetScrollOffset, which counts the frame just while border is set.
	EXPECT_EQ(c.GetSize(), doPOINT(206, 206));
}

TEST(WindowElementContainer, OwnershipOfChildren) {
	int deaths = 0;
	WindowElementContainer* a = MakeContainer(0, 0, 10, 10, NULL);
	WindowElementContainer b;
	TestElement* element = MakeElement(0, 0, 5, 5, &deaths);

	a->AddElement(element);
	// The element already has a parent, so the second container refuses it. If it were listed in
	// both, both would delete it.
	b.AddElement(element);
	// A null pointer is ignored and leaves the count as it was.
	a->AddElement(NULL);
	EXPECT_EQ(a->GetElementsSize(), 1);
	EXPECT_EQ(b.GetElementsSize(), 0);
	EXPECT_EQ(element->GetParent(), a);
	EXPECT_EQ(a->Find<TestElement>(), element);
	EXPECT_EQ(a->Find<WindowElementContainer>(), nullptr);

	// Removing an element that is not listed still detaches it.
	b.RemoveElement(element);
	EXPECT_EQ(element->GetParent(), nullptr);
	EXPECT_EQ(a->GetElementsSize(), 1);
	a->RemoveElement(element);
	EXPECT_EQ(a->GetElementsSize(), 0);

	// The element can be added again because its parent was cleared above.
	a->AddElement(element);
	a->AddElement(MakeElement(0, 0, 5, 5, &deaths));
	// Unlike RemoveElement, this destroys the children: the counter goes from 0 to 2.
	a->DeleteAllElements();
	EXPECT_EQ(deaths, 2);
	EXPECT_EQ(a->GetElementsSize(), 0);

	a->AddElement(MakeElement(0, 0, 5, 5, &deaths));
	// A container takes its remaining children with it, so the test must not delete them itself.
	// The macro and its M_PLACE pair with the new(M_PLACE) in MakeContainer.
	delete_debug(a, M_PLACE);
	EXPECT_EQ(deaths, 3);
}

// Children found by number stay right whatever is added or taken out between
// two look-ups: checked against a plain vector over a long random run.
TEST(WindowElementContainer, ElementAtFollowsAddsAndRemovals) {
	WindowElementContainer c;
	// The model holds the same pointers in the same order, so each look-up can be compared by
	// address.
	std::vector<WindowElement*> model;
	EXPECT_EQ(c.ElementAt(0), nullptr);
	// The seed is fixed, so a failing step fails again at the same number.
	uint32_t seed = 12345;
	auto next = [&seed](uint32_t n) {
		// The multiplication wraps at 32 bits, which is well defined for unsigned values. The low
		// 8 bits are dropped because in a generator of this kind they repeat after short periods.
		// n must not be 0.
		seed = seed * 1664525u + 1013904223u;
		return (seed >> 8) % n;
	};
	for (int step = 0; step < 20000; step++) {
		// Of ten values, 0 to 2 add, 3 and 4 remove, and 5 to 9 look up. Adding outweighs
		// removing, so the list grows over the run, to about 2000 elements.
		uint32_t what = next(10);
		// An empty model adds whatever the draw was, so the branches below have at least one
		// element and next() is not asked for a remainder by 0.
		if (what < 3 || model.empty()) {
			TestElement* element = MakeElement(0, 0, 5, 5);
			c.AddElement(element);
			model.push_back(element);
		}
		else if (what < 5) {
			size_t at = next((uint32_t)model.size());
			// Removal hands the element back to the test, which then has to delete it.
			c.RemoveElement(model[at]);
			delete_debug(model[at], M_PLACE);
			model.erase(model.begin() + (ptrdiff_t)at);
		}
		else {
			// Anywhere, or before the first or past the last.
			int number = (int)next((uint32_t)model.size() + 3) - 1;
			// The number runs from -1 to size + 1. A negative one gives null, and one past the end
			// gives the last element: with 5 elements, 5 and 6 both yield the one at index 4.
			WindowElement* expected = number < 0 ? nullptr : model[std::min<size_t>((size_t)number, model.size() - 1)];
			ASSERT_EQ(c.ElementAt(number), expected) << "step " << step << ", number " << number << " of " << model.size();
		}
	}
	ASSERT_EQ(c.GetElementsSize(), (int)model.size());
	for (size_t i = 0; i < model.size(); i++)
		ASSERT_EQ(c.ElementAt((int)i), model[i]);
	// The elements are taken out but stay alive; the loop over the model deletes them.
	// DeleteAllElements here would make that loop delete them a second time.
	c.RemoveAllElements();
	EXPECT_EQ(c.ElementAt(0), nullptr);
	for (WindowElement* element : model)
		delete_debug(element, M_PLACE);
}

TEST(Window, ConstructionTakesTheFrameAsMinimum) {
	Skin skin;
	Window wnd(WND_CUSTOM, 5, 6, &skin.t);
	// The smallest window is its frame: 4 + 4 wide and 4 + 18 + 4 high, so the inner size is 0 by
	// 0.
	EXPECT_EQ(wnd.GetSize(), doPOINT(8, 26));
	EXPECT_EQ(wnd.GetWindowContainer()->GetPosition(), doPOINT(4, 22));
	EXPECT_EQ(wnd.GetSize(true), doPOINT(0, 0));
	EXPECT_EQ(wnd.GetWindowContainer()->intWidth, 200);
	EXPECT_EQ(wnd.GetWindowContainer()->intHeight, 200);
	EXPECT_EQ(wnd.GetWindowContainer()->GetWindow(), &wnd);
	// Focus starts on the root container, so a new window has an active element before anything is
	// added to it.
	EXPECT_EQ(wnd.GetActiveElement(), wnd.GetWindowContainer());
	EXPECT_TRUE(wnd.GetWindowContainer()->IsActive());
	EXPECT_TRUE(wnd.GetCloseAbility());
	EXPECT_FALSE(wnd.GetHideAbility());

	// Dropping the title bar lowers the minimum height to 4 + 4 and moves the root up to y 4. The
	// window itself stays 26 high, which leaves 26 - 8 = 18 rows inside.
	wnd.SetElements(ELEMENT_BORDER);
	EXPECT_EQ(wnd.minHeight, 8);
	EXPECT_EQ(wnd.GetWindowContainer()->GetPosition(), doPOINT(4, 4));
	EXPECT_EQ(wnd.GetSize(true), doPOINT(0, 18));
}

TEST_F(WindowsFixture, PositionIsClampedToTheClientArea) {
	Window* wnd = Make(WND_CUSTOM, 0, 0, 200, 100);
	// The limits keep the whole window in view: x from 0 to 800 - 200 = 600, y up to 600 - 100 =
	// 500.
	wnd->SetPosition(-50, 20);
	EXPECT_EQ(wnd->GetPosition(), doPOINT(0, 20));
	wnd->SetPosition(700, 20);
	EXPECT_EQ(wnd->GetPosition(), doPOINT(600, 20));
	wnd->SetPosition(10, 550);
	EXPECT_EQ(wnd->GetPosition(), doPOINT(10, 500));

	// A window that may hide is not clamped, since it has to be able to leave the client area.
	wnd->SetHideAbility(true);
	wnd->SetPosition(-50, 20);
	EXPECT_EQ(wnd->GetPosition(), doPOINT(-50, 20));
	wnd->SetPosition(700, 20);
	EXPECT_EQ(wnd->GetPosition(), doPOINT(700, 20));
	// The window was not added to wnds, so nothing else would free it.
	delete_debug(wnd, M_PLACE);
}

TEST_F(WindowsFixture, SizeLimitsAndInnerSize) {
	Window* wnd = Make(WND_CUSTOM, 0, 0, 200, 150);
	// 200 - 8 = 192 and 150 - 26 = 124.
	EXPECT_EQ(wnd->GetSize(true), doPOINT(192, 124));

	wnd->SetSize(2, 300);
	EXPECT_EQ(wnd->GetSize(), doPOINT(8, 300));
	// A maximum of 0 means no limit on that axis: the width stops at 100 while the height takes
	// the full 5000.
	wnd->SetMaxSize(100, 0);
	wnd->SetSize(5000, 5000);
	EXPECT_EQ(wnd->GetSize(), doPOINT(100, 5000));
	// The minimum of 150 now lies above the maximum of 100, and the maximum wins. The minimum
	// height of 0 replaces the 26 taken from the frame, so 40 passes.
	wnd->SetMinSize(150, 0);
	wnd->SetSize(120, 40);
	EXPECT_EQ(wnd->GetSize(), doPOINT(100, 40));

	wnd->SetMinSize(0, 0);
	wnd->SetMaxSize(0, 0);
	// A negative size loses its sign instead of being raised to the minimum.
	wnd->SetSize(-300, 200);
	EXPECT_EQ(wnd->GetSize(), doPOINT(300, 200));
	delete_debug(wnd, M_PLACE);
}

TEST_F(WindowsFixture, AdjustSizeFitsTheContent) {
	Window* wnd = Make(WND_CUSTOM, 0, 0, 50, 50);
	// With an empty content size AdjustSize keeps the present size and does not shrink the window
	// to its frame.
	wnd->SetIntSize(0, 0);
	wnd->AdjustSize();
	EXPECT_EQ(wnd->GetSize(), doPOINT(50, 50));
	wnd->SetIntSize(100, 60);
	// A bar that is always visible is added to the fitted width, so it does not cover content: 100
	// + 8 + 12 = 120, and 60 + 8 + 18 = 86 high.
	wnd->SetScrollAlwaysVisible(false, true);
	wnd->AdjustSize();
	EXPECT_EQ(wnd->GetSize(), doPOINT(100 + 8 + 12, 60 + 8 + 18));
	delete_debug(wnd, M_PLACE);
}

TEST(Window, FocusMovesWithTabAndKeepsAlwaysActive) {
	Window wnd(WND_CUSTOM, 0, 0, NULL);
	TestElement* disabled = MakeElement(0, 0, 10, 10);
	disabled->SetEnabled(false);
	TestElement* first = MakeElement(0, 0, 10, 10);
	// Zero width makes this element one that tabbing passes over, just like a disabled one.
	TestElement* empty = MakeElement(0, 0, 0, 10);
	TestElement* last = MakeElement(0, 0, 10, 10);
	wnd.AddElement(disabled);
	wnd.AddElement(first);
	wnd.AddElement(empty);
	wnd.AddElement(last);

	std::vector<std::string> calls;
	first->SetOnActivate([&] { calls.push_back("first on"); });
	first->SetOnDeactivate([&] { calls.push_back("first off"); });

	// From the root the first element gets the focus, disabled or not.
	wnd.SkipActiveElement();
	EXPECT_EQ(wnd.GetActiveElement(), disabled);
	EXPECT_TRUE(disabled->IsActive());
	EXPECT_FALSE(wnd.GetWindowContainer()->IsActive());
	wnd.SkipActiveElement();
	EXPECT_EQ(wnd.GetActiveElement(), first);
	wnd.SkipActiveElement();
	EXPECT_EQ(wnd.GetActiveElement(), last);
	// Wraps past the disabled one.
	wnd.SkipActiveElement();
	EXPECT_EQ(wnd.GetActiveElement(), first);
	// The first element gains the focus, loses it to the last one and gains it again when the
	// search wraps, which makes three calls.
	EXPECT_EQ(calls, std::vector<std::string>({ "first on", "first off", "first on" }));

	// Setting the focused element again runs both of its lists.
	calls.clear();
	wnd.SetActiveElement(first);
	EXPECT_EQ(calls, std::vector<std::string>({ "first off", "first on" }));

	// An always active element holds on to the focus: neither tabbing nor an explicit request for
	// another element moves it.
	first->SetAlwaysActive(true);
	wnd.SkipActiveElement();
	wnd.SetActiveElement(last);
	EXPECT_EQ(wnd.GetActiveElement(), first);
}

TEST(Window, HitTestFindsWhatIsDrawn) {
	Skin skin;
	Window wnd(WND_CUSTOM, 100, 100, &skin.t);
	// Taking off the frame of 8 by 26 leaves exactly 200 by 200, so the content fits without bars
	// that would shift the areas tested below.
	wnd.SetSize(208, 226);
	// Root at (104, 122), 200 by 200, content 200 by 200: no bars.
	WindowElementContainer* list = MakeContainer(10, 10, 100, 100, &skin.t);
	// The content is higher than the list's 100 rows, so a vertical bar covers its right 12
	// columns, 88 to 99. The point at column 95 falls on it.
	list->SetIntSize(100, 300);
	TestElement* row = MakeElement(0, 0, 100, 20);
	list->AddElement(row);
	wnd.AddElement(list);

	Mouse mouse;
	auto at = [&](int x, int y) {
		mouse.curX = x;
		mouse.curY = y;
		return wnd.GetWindowElementUnderCursor(mouse);
	};
	EXPECT_EQ(at(114 + 5, 132 + 5), row);
	// On the vertical bar the container wins, though the row lies beneath.
	EXPECT_EQ(at(114 + 95, 132 + 5), list);
	// Row 50 lies below the 20 high row element, so the list itself is found.
	EXPECT_EQ(at(114 + 5, 132 + 50), list);
	EXPECT_EQ(at(104 + 150, 122 + 150), wnd.GetWindowContainer());
	EXPECT_EQ(at(50, 50), nullptr);

	// Scrolled by 10.7, the row is found 10 pixels higher.
	list->scrollV = 10.7f;
	EXPECT_EQ(at(114 + 5, 132 + 9), row);
	EXPECT_EQ(at(114 + 5, 132 + 10), list);
}

TEST(Window, HitTestOfANestedContainerScrolledHalfOutOfView) {
	Window wnd(WND_CUSTOM, 0, 0, NULL);
	wnd.SetSize(300, 300);
	WindowElementContainer* outer = MakeContainer(0, 0, 200, 100, NULL);
	outer->SetIntSize(200, 400);
	WindowElementContainer* inner = MakeContainer(0, 100, 200, 100, NULL);
	TestElement* top = MakeElement(0, 0, 200, 40);
	TestElement* bottom = MakeElement(0, 60, 200, 40);
	inner->AddElement(top);
	inner->AddElement(bottom);
	outer->AddElement(inner);
	wnd.AddElement(outer);
	// The inner container lies at 100 in the content, so this offset places it at -50 on the
	// screen. Its top row then covers -50..-11 and its bottom row 10..49.
	outer->scrollV = 150.0f;

	Mouse mouse;
	mouse.curX = 10;
	// inner starts at y = -50: its top row is out of view, its bottom row at 10..49.
	mouse.curY = 20;
	EXPECT_EQ(wnd.GetWindowElementUnderCursor(mouse), bottom);
	// Row 5 falls in the gap between the two rows, so the inner container is the deepest hit.
	mouse.curY = 5;
	EXPECT_EQ(wnd.GetWindowElementUnderCursor(mouse), inner);
	// Row 120 is below the outer container, which ends at 100, and just the root is left.
	mouse.curY = 120;
	EXPECT_EQ(wnd.GetWindowElementUnderCursor(mouse), wnd.GetWindowContainer());
}

TEST(Window, UnderCursorIncludesIconStripAndGrips) {
	Skin skin;
	// The icons now start 8 above the window. With x 4 and width 10, the close icon covers x
	// 186..195 and y 92..101, and the minimize icon lies directly to its left at 176..185.
	skin.t.tempWndIcons.y = -8;
	skin.t.tempBorder.br_width = 6;
	skin.t.tempBorder.br_height = 6;
	skin.t.tempBorder.br_x = 3;
	skin.t.tempBorder.br_y = 3;
	Window wnd(WND_CUSTOM, 100, 100, &skin.t);
	wnd.SetSize(100, 100);
	Mouse mouse;
	auto under = [&](int x, int y) {
		mouse.curX = x;
		mouse.curY = y;
		return wnd.IsUnderCursor(mouse);
	};
	EXPECT_TRUE(under(150, 150));
	EXPECT_FALSE(under(99, 150));
	EXPECT_TRUE(under(190, 95));    // the close icon's slot above the window
	EXPECT_FALSE(under(180, 95));   // the minimize slot does not count
	EXPECT_TRUE(under(201, 201));   // the bottom-right grip sticks out
	// A nonzero value marks the window as folded, and a folded window has no grips to catch the
	// cursor.
	wnd.minimized = 18;
	EXPECT_FALSE(under(201, 201));
}

TEST(Window, QueuedActionsWakeTheMainLoop) {
	MSG msg;
	// Messages that earlier tests posted may still be in this thread's queue and would spoil the
	// count, so it is emptied first.
	while (PeekMessageA(&msg, NULL, WM_CHAR, WM_CHAR, PM_REMOVE)) { }

	Window wnd(WND_CUSTOM, 0, 0, NULL);
	// Each call queues its action in order and posts a WM_CHAR with character 0, so a loop waiting
	// for messages wakes up and handles the queue.
	wnd.SetAction(ACT_MINIMIZE);
	wnd.SetAction(ACT_CLOSE);
	EXPECT_EQ(wnd.actions, std::list<uint8_t>({ ACT_MINIMIZE, ACT_CLOSE }));

	int posted = 0;
	while (PeekMessageA(&msg, NULL, WM_CHAR, WM_CHAR, PM_REMOVE)) {
		EXPECT_EQ(msg.wParam, 0u);
		posted++;
	}
	EXPECT_EQ(posted, 2);
}

TEST(Window, CallbacksAndConnections) {
	Window wnd(WND_CUSTOM, 0, 0, NULL);
	int runs = 0;
	wnd.AddCloseFunction([&] { runs++; });
	wnd.AddCloseFunction([&] { runs += 10; });
	wnd.CloseFunction();
	// Both functions ran, 1 + 10. CloseFunction itself closes nothing here; it runs the list.
	EXPECT_EQ(runs, 11);
	// As with elements, an empty callback clears the list, so the next run adds nothing.
	wnd.AddCloseFunction(WindowCallback());
	wnd.CloseFunction();
	EXPECT_EQ(runs, 11);

	Window other(WND_CUSTOM, 0, 0, NULL);
	wnd.ConnectToWindow(&other, true, false);
	// Connecting again to the same window overwrites the pair of flags instead of adding a second
	// entry.
	wnd.ConnectToWindow(&other, false, true);
	EXPECT_TRUE(wnd.IsConnectedToWindow(&other));
	EXPECT_EQ(wnd.connectedWindows[&other], std::make_pair(false, true));
	wnd.DisconnectWindow(&other);
	EXPECT_FALSE(wnd.IsConnectedToWindow(&other));

	LogCapture log;
	// A null window is logged and not stored, so the map does not gain an entry with a null key.
	wnd.ConnectToWindow(NULL, true, true);
	EXPECT_EQ(log.Count("Window pointer is NULL!"), 1);
	EXPECT_TRUE(wnd.connectedWindows.empty());
}

TEST(ContainerWindow, SecondRegistrationReplacesTheFirst) {
	LogCapture log;
	// The first argument is the index under which the window is registered. Both containers use 3,
	// which provokes the clash.
	Container* first = new(M_PLACE) Container(3, 1988, "bag", 8, false);
	Container* second = new(M_PLACE) Container(3, 1988, "bag", 8, false);
	ContainerWindow* a = new(M_PLACE) ContainerWindow(WND_CONTAINER, 0, 0, first, NULL);
	ContainerWindow* b = new(M_PLACE) ContainerWindow(WND_CONTAINER, 0, 0, second, NULL);

	ContainerWindow::AddContainerWindow(a);
	EXPECT_EQ(ContainerWindow::GetContainerWindow(3), a);
	// The newcomer wins: the clash is logged, the first container is deleted and the window that
	// showed it is left holding null.
	ContainerWindow::AddContainerWindow(b);
	EXPECT_EQ(log.Count("ContainerWindow with given index already exist!"), 1);
	EXPECT_EQ(ContainerWindow::GetContainerWindow(3), b);
	EXPECT_FALSE(Allocator::IsRegistered(first));
	EXPECT_EQ(a->GetContainer(), nullptr);

	// Deleting the replaced window must leave the entry alone, because index 3 now belongs to the
	// other one.
	delete_debug(a, M_PLACE);
	EXPECT_EQ(ContainerWindow::GetContainerWindow(3), b);
	// The registered window removes its entry and deletes its container, so the test does not free
	// either container itself. The registry is static, and an entry left behind would be seen by
	// later tests.
	delete_debug(b, M_PLACE);
	EXPECT_EQ(ContainerWindow::GetContainerWindow(3), nullptr);
	EXPECT_FALSE(Allocator::IsRegistered(second));
}

// A window that loses its container to a later one under the same index may still be
// drawn and clicked: its slots must not reach the deleted container.
TEST(ContainerWindow, ReplacedWindowsSlotsForgetTheDeletedContainer) {
	LogCapture log;
	Container* first = new(M_PLACE) Container(4, 1988, "bag", 8, false);
	Container* second = new(M_PLACE) Container(4, 1988, "bag", 8, false);
	ContainerWindow* a = new(M_PLACE) ContainerWindow(WND_CONTAINER, 0, 0, first, NULL);
	WindowElementItemContainer* slot = new(M_PLACE) WindowElementItemContainer;
	slot->Create(0, 0, 0, 32, 32, first, NULL);
	// One slot lies directly in the window and one inside a nested container, so clearing has to
	// go down through the levels and not stop at the window's own children.
	WindowElementContainer* box = MakeContainer(0, 40, 100, 100, NULL);
	WindowElementItemContainer* inner = new(M_PLACE) WindowElementItemContainer;
	inner->Create(0, 0, 0, 32, 32, first, NULL);
	box->AddElement(inner);
	a->AddElement(slot);
	a->AddElement(box);
	ContainerWindow::AddContainerWindow(a);

	ContainerWindow* b = new(M_PLACE) ContainerWindow(WND_CONTAINER, 0, 0, second, NULL);
	ContainerWindow::AddContainerWindow(b);
	EXPECT_FALSE(Allocator::IsRegistered(first));
	EXPECT_EQ(slot->GetContainer(), nullptr);
	EXPECT_EQ(inner->GetContainer(), nullptr);
	// A slot without a container shows no item, so drawing it has nothing to follow into freed
	// memory.
	EXPECT_EQ(slot->GetShownItem(), nullptr);

	delete_debug(a, M_PLACE);
	delete_debug(b, M_PLACE);
}

TEST_F(WindowsFixture, ZOrderOperations) {
	Window* a = Make(WND_CONTAINER, 0, 0);
	Window* b = Make(WND_CONTAINER, 0, 0);
	Window* c = Make(WND_CUSTOM, 0, 0);
	wnds->AddWindow(a);
	wnds->AddWindow(b);
	wnds->AddWindow(c);
	auto order = [&] { return wnds->GetWindowsList(); };

	// The list runs from bottom to top: the last window added is the top one.
	EXPECT_EQ(wnds->GetTopWindow(), c);
	Mouse mouse;
	mouse.curX = 50;
	mouse.curY = 50;
	// The three windows cover the same area, so the answer depends on the order alone.
	EXPECT_EQ(wnds->GetWindowUnderCursor(mouse), c);
	// Two windows have this type; the search returns the upper one.
	EXPECT_EQ(wnds->FindWindowA(WND_CONTAINER), b);
	EXPECT_EQ(wnds->FindWindowA(WND_GAME), nullptr);

	// An always active window ignores ordinary moves, both up and down. Passing true to MoveOnTop
	// forces it.
	a->SetAlwaysActive(true);
	wnds->MoveOnTop(a, false);
	EXPECT_EQ(order(), WindowsList({ a, b, c }));
	wnds->MoveOnTop(a, true);
	EXPECT_EQ(order(), WindowsList({ b, c, a }));

	wnds->MoveDown(a, false);
	EXPECT_EQ(order(), WindowsList({ b, c, a }));
	wnds->MoveDown(c, false);
	EXPECT_EQ(order(), WindowsList({ c, b, a }));
	// The window is already at the bottom, so the order stays.
	wnds->MoveDown(c, false);
	EXPECT_EQ(order(), WindowsList({ c, b, a }));

	LogCapture log;
	// This window is on the stack, so KillWindow must not delete it. An unlisted window is logged
	// and left alone by both calls, which gives the count of 2.
	Window stray(WND_CUSTOM, 0, 0, NULL);
	wnds->MoveOnTop(&stray, false);
	wnds->KillWindow(&stray);
	wnds->AddWindow(NULL);
	EXPECT_EQ(log.Count("Window not in list!"), 2);
	EXPECT_EQ(log.Count("Trying to add NULL pointer to list!"), 1);
	EXPECT_EQ(order(), WindowsList({ c, b, a }));
}

// Listed twice, a window would be deleted twice when all windows close.
TEST_F(WindowsFixture, AWindowIsListedOnce) {
	LogCapture log;
	Window* a = Make(WND_CUSTOM);
	Window* b = Make(WND_CUSTOM);
	wnds->AddWindow(a);
	wnds->AddWindow(b);
	wnds->AddWindow(a);
	// The replacement is already listed, so the call is refused and a keeps its place. The same
	// holds when a window is replaced by itself.
	wnds->ReplaceWindow(a, b);
	wnds->ReplaceWindow(a, a);
	EXPECT_EQ(log.Count("Window already in list!"), 3);
	EXPECT_EQ(wnds->GetWindowsList(), WindowsList({ a, b }));
	// With true the windows close at once instead of being asked to close.
	wnds->CloseWindows(WND_ALL, true);
	EXPECT_TRUE(wnds->GetWindowsList().empty());
}

TEST_F(WindowsFixture, KillReplaceAndClose) {
	Window* a = Make(WND_CUSTOM);
	Window* b = Make(WND_CUSTOM);
	Window* c = Make(WND_MESSAGE);
	wnds->AddWindow(a);
	wnds->AddWindow(b);
	wnds->AddWindow(c);

	int closed = 0;
	b->AddCloseFunction([&] { closed++; });
	Window* d = Make(WND_MESSAGE);
	// The new window takes the same place in the order, and the old one's close functions do not
	// run.
	wnds->ReplaceWindow(b, d);
	EXPECT_EQ(closed, 0);
	EXPECT_EQ(wnds->GetWindowsList(), WindowsList({ a, d, c }));

	bool stillListed = false;
	// The function records what it sees while it runs: the window is still on the list at that
	// point, so a close function may look it up.
	a->AddCloseFunction([&] { closed++; stillListed = wnds->IsOnList(a); });
	wnds->KillWindow(a);
	EXPECT_EQ(closed, 1);
	EXPECT_TRUE(stillListed);
	EXPECT_EQ(wnds->GetWindowsList(), WindowsList({ d, c }));

	MSG msg;
	while (PeekMessageA(&msg, NULL, WM_CHAR, WM_CHAR, PM_REMOVE)) { }
	// With false the windows stay listed and each gets ACT_CLOSE queued, plus one posted message.
	wnds->CloseWindows(WND_ALL, false);
	EXPECT_EQ(wnds->GetWindowsList().size(), 2u);
	EXPECT_EQ(d->actions, std::list<uint8_t>({ ACT_CLOSE }));
	EXPECT_EQ(c->actions, std::list<uint8_t>({ ACT_CLOSE }));
	int posted = 0;
	while (PeekMessageA(&msg, NULL, WM_CHAR, WM_CHAR, PM_REMOVE))
		posted++;
	EXPECT_EQ(posted, 2);

	// Both remaining windows are of type WND_MESSAGE, so closing that type empties the list.
	wnds->CloseWindows(WND_MESSAGE, true);
	EXPECT_TRUE(wnds->GetWindowsList().empty());
}

TEST_F(WindowsFixture, KillClearsTheControllersReferenceFirst) {
	Game game;
	// The fixture's manager has no game, so it is replaced by one that knows the local game.
	delete wnds;
	wnds = new Windows(NULL, &gfx, &game);
	Window* view = Make(WND_GAME);
	wnds->AddWindow(view);
	game.SetWindowGame(view);
	// This starts as the window, so a null afterwards shows both that the close function ran and
	// that the reference was cleared before it did.
	Window* seen = view;
	view->AddCloseFunction([&] { seen = game.GetWindowGame(); });
	wnds->KillWindow(view);
	EXPECT_EQ(seen, nullptr);
	EXPECT_EQ(game.GetWindowGame(), nullptr);
	// The game is local and is destroyed before TearDown runs, so the manager goes first. Setting
	// it to nullptr keeps TearDown from deleting it twice.
	delete wnds;
	wnds = nullptr;
}

// The console's tabs and command line are its elements: they go with it.
TEST_F(WindowsFixture, KillingTheConsoleClearsItsTabsAndCommandLine) {
	Game game;
	delete wnds;
	wnds = new Windows(NULL, &gfx, &game);
	Window* console = Make(WND_CONSOLE);
	WindowElementTab* tabs = new(M_PLACE) WindowElementTab;
	tabs->Create(0, 0, 0, 100, 80, false, false, &skin.t);
	console->AddElement(tabs);
	WindowElementTextarea* line = new(M_PLACE) WindowElementTextarea;
	line->Create(0, 0, 80, 100, 20, true, false, &skin.t);
	console->AddElement(line);
	wnds->AddWindow(console);
	game.SetWindowConsole(console);
	game.SetConsoleTab(tabs);
	game.SetCmdLine(line);

	// Killing the window also destroys the tabs and the command line it contains, so the game's
	// pointers to them have to be cleared together with the one to the window.
	wnds->KillWindow(console);
	EXPECT_EQ(game.GetWindowConsole(), nullptr);
	EXPECT_EQ(game.GetConsoleTab(), nullptr);
	EXPECT_EQ(game.GetCmdLine(), nullptr);
	delete wnds;
	wnds = nullptr;
}

// Numbers tell a window or element from a later one made at the same address.
TEST(GUIObjects, NumbersOutliveAddresses) {
	Window* first = new(M_PLACE) Window(WND_CUSTOM, 0, 0, NULL);
	// The latest number is taken after the window and its root container were made, so it covers
	// both of them.
	uint32_t seen = GUIObjects::GetLastID();
	EXPECT_EQ(GUIObjects::GetID(first), first->objectID);
	EXPECT_TRUE(GUIObjects::IsAlive(first, seen));
	EXPECT_TRUE(GUIObjects::IsAlive(first->GetWindowContainer(), seen));
	delete_debug(first, M_PLACE);
	EXPECT_FALSE(GUIObjects::IsAlive(first, seen));

	Window* later = new(M_PLACE) Window(WND_CUSTOM, 0, 0, NULL);
	EXPECT_GT(later->objectID, seen);
	// The new window is alive, but its number is above the one noted earlier, so a reference from
	// that time is not taken for it, even if the address is the same.
	EXPECT_FALSE(GUIObjects::IsAlive(later, seen));
	EXPECT_TRUE(GUIObjects::IsAlive(later, later->objectID));
	delete_debug(later, M_PLACE);
}

namespace {

// A list view in a window that the window manager lists, and a model that fills it.
class ViewRebuildTest : public WindowsFixture {
protected:
	void SetUp() override {
		// The base comes first, since it creates the manager and the skin's users below need it.
		WindowsFixture::SetUp();
		wnds->SetMouse(&mouse);
		wnd = Make(WND_CUSTOM, 0, 0, 300, 300);
		view = MakeContainer(0, 0, 250, 250, &skin.t);
		wnd->AddElement(view);
		wnds->AddWindow(wnd);
	}
	void TearDown() override {
		// The holder is emptied while the window it may point at still exists; the base then
		// deletes the manager and its windows. The mouse is a member and outlives both.
		mouse.SetHolder(0, 0, HOLDER_NONE, NULL, NULL, NULL);
		WindowsFixture::TearDown();
	}

	// The deepest last element of the view: what a click on its last row would focus.
	WindowElement* LastElement() {
		WindowElement* element = view;
		// The loop goes down through last children until it meets an element that is not a
		// container or an empty container. If the view has no rows, the view itself comes back.
		while (WindowElementContainer* c = dynamic_cast<WindowElementContainer*>(element)) {
			if (c->elements.empty())
				break;
			element = c->elements.back();
		}
		return element;
	}

	Mouse mouse;
	Window* wnd = nullptr;
	WindowElementContainer* view = nullptr;
};

}

// A row clicked (focused, and pressed with the mouse) and then rebuilt away: neither
// the window's focus nor the holder may point at it afterwards.
TEST_F(ViewRebuildTest, RebuildingAViewLeavesNothingPointingAtItsOldElements) {
	// The player's number is static; the test sets it back to 0 at its end.
	Player::SetCreatureID(0x10000001);
	Creature orc;
	orc.SetID(0x40000001);
	orc.SetName("Orc");
	Battle battle;
	battle.AddCreature(&orc);
	VIPList vips;
	vips.AddCreature(0x40000002, "Eve", true);
	Trade trade;
	Container* offer = new(M_PLACE) Container(CONTAINER_TRADE, 0, "", 2, false);
	trade.SetContainerP1(offer);
	Cooldowns cooldowns;
	cooldowns.CastSpell(5, 1000);

	// The four models share this sequence: bind the view, build rows, rebuild them, then unbind
	// before the next model uses the same view.
	struct Case {
		const char* name;
		std::function<void()> bind;
		std::function<void()> rebuild;
		std::function<void()> unbind;
	};
	const Case cases[] = {
		{"battle list", [&] { battle.SetContainer(view); }, [&] { battle.UpdateContainer(); }, [&] { battle.SetContainer(NULL); }},
		{"VIP list", [&] { vips.SetContainer(view); }, [&] { vips.UpdateContainer(); }, [&] { vips.SetContainer(NULL); }},
		{"trade offers", [&] { trade.SetContainer(view); }, [&] { trade.UpdateContainer(); }, [&] { trade.SetContainer(NULL); }},
		{"cooldowns", [&] { cooldowns.SetContainerSpell(view); }, [&] { cooldowns.UpdateContainerSpell(); },
			[&] { cooldowns.SetContainerSpell(NULL); }},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		c.bind();
		c.rebuild();
		WindowElement* row = LastElement();
		// If the view itself came back, no row was built and the checks below would prove nothing.
		ASSERT_NE(row, view);
		uint32_t rowID = GUIObjects::GetID(row);
		ASSERT_NE(rowID, 0u);
		// From here both the window's focus and the mouse holder refer to the row, as they would
		// after a press on it.
		wnd->SetActiveElement(row);
		mouse.SetHolder(0, 0, HOLDER_BUTTON, wnd, row, NULL, GUIObjects::GetLastID());

		c.rebuild();
		// Gone by its number: a new row may be made at the old one's address.
		EXPECT_EQ(GUIObjects::FindElement(rowID), nullptr);
		EXPECT_EQ(mouse.GetHolder().type, HOLDER_NONE);
		EXPECT_NE(wnd->GetActiveElement(), row);
		// The focus moves on as after any click, reading the element it leaves.
		wnd->SetActiveElement(NULL);
		// Unbinding comes before the view is emptied, so that the model no longer refers to the
		// view, and the next case starts without rows.
		c.unbind();
		view->DeleteAllElements();
	}
	delete_debug(offer, M_PLACE);
	Player::SetCreatureID(0);
}

TEST_F(WindowsFixture, OptionsPanelSlides) {
	Window* options = Make(WND_OPTIONS, 0, 0, 100, 100);
	options->SetHideAbility(true);
	// Written directly to the field, this places the panel just above the client area: its height
	// is 100.
	options->posY = -100;
	wnds->AddWindow(options);
	Mouse mouse;
	Keyboard keyboard;
	RealTime clock;
	// The first reading sets the base time, so the next one measures 16 ms instead of the whole
	// clock value.
	clock.Calculate(1000, 1000);

	clock.Calculate(1016, 1016);
	wnds->CheckAnimations(mouse, keyboard, clock);
	// 16 ms move the panel by 2 pixels; the following 5 ms still move it by a whole one.
	EXPECT_EQ(options->posY, -98);
	clock.Calculate(1021, 1021);
	wnds->CheckAnimations(mouse, keyboard, clock);
	EXPECT_EQ(options->posY, -97);

	// A step of 100 ms would carry the panel beyond its place, so it has to stop at 0.
	options->posY = -1;
	clock.Calculate(1121, 1121);
	wnds->CheckAnimations(mouse, keyboard, clock);
	EXPECT_EQ(options->posY, 0);

	// Clearing this ability turns the direction round. The long step of 2000 ms stops at -100, the
	// panel's height above the edge.
	options->SetMinimizeAbility(false);
	clock.Calculate(3121, 3121);
	wnds->CheckAnimations(mouse, keyboard, clock);
	EXPECT_EQ(options->posY, -100);

	// The receiving thread sets the bar up holding the game's lock only.
	EXPECT_TRUE(WaitsForLock(Game::lockGame, [&] { wnds->CheckAnimations(mouse, keyboard, clock); }));
}

TEST_F(WindowsFixture, TemplatesGoThroughTheRegistry) {
	WindowTemplate* skinned = new(M_PLACE) WindowTemplate;
	// The name is set before the template is added, since the look-up goes by group and template
	// name.
	skinned->templateName = "plain";
	wnds->AddWindowTemplate("grey", skinned);
	EXPECT_EQ(wnds->GetWindowTemplate("grey", "plain"), skinned);
	EXPECT_EQ(wnds->GetTemplateGroups(), std::list<std::string>({ "grey" }));
	wnds->ReleaseTemplates();
	// The registry owns what was added and deletes it on release, so the test does not.
	EXPECT_FALSE(Allocator::IsRegistered(skinned));
}

TEST(MenuData, RowsShareDataAndReleaseOnlyWhatTheyOwn) {
	// A row without data can be released without effect.
	MenuData separator(ACTION_NONE, std::string("-"), NULL);
	separator.ReleaseData();

	MenuData plain(ACTION_LOOK, std::string("Look"), NULL);
	EXPECT_EQ(plain.text.color, std::string(4, (char)215));

	ThingData* thing = new(M_PLACE) ThingData();
	MenuData look(ACTION_LOOK, std::string("Look"), thing);
	// A copy shares the pointer, not the data. Just one of the two may release it; afterwards the
	// other's pointer is stale and must not be used.
	MenuData copy = look;
	EXPECT_EQ(copy.data, thing);
	copy.ReleaseData();
	EXPECT_FALSE(Allocator::IsRegistered(thing));

	// An attack row carries a borrowed value: releasing it deletes nothing.
	Position* borrowed = new(M_PLACE) Position(1, 2, 7);
	MenuData attack(ACTION_ATTACK, std::string("Attack"), borrowed);
	attack.ReleaseData();
	EXPECT_TRUE(Allocator::IsRegistered(borrowed));
	MenuData marker(ACTION_ADDMARKER, std::string("Mark"), borrowed);
	marker.ReleaseData();
	EXPECT_FALSE(Allocator::IsRegistered(borrowed));

	MenuData name(ACTION_COPYNAME, std::string("Copy"), new(M_PLACE) std::string("Someone"));
	// The address is noted beforehand, so the check does not depend on what ReleaseData leaves in
	// the field.
	void* data = name.data;
	name.ReleaseData();
	EXPECT_FALSE(Allocator::IsRegistered(data));
}


// ---- Drawing, on both interfaces ----

namespace {

void Solid(AD2D_Image& image, int w, int h, int r, int g, int b) {
	gdImagePtr picture = gdImageCreateTrueColor(w, h);
	// The corners of a gd rectangle are inclusive, hence w - 1 and h - 1.
	gdImageFilledRectangle(picture, 0, 0, w - 1, h - 1, gdTrueColor(r, g, b));
	std::vector<uint8_t> png = picture::EncodePNG(picture);
	gdImageDestroy(picture);
	unsigned char* data = new unsigned char[png.size()];
	std::copy(png.begin(), png.end(), data);
	image.CreatePNG_(data, (unsigned int)png.size());
}

// A frame 4 wide in green (sides) and blue (top, bottom), a red background
// stretched, a yellow title bar 18 high, and a magenta container background.
struct PaintedSkin : Skin {
	PaintedSkin() {
		// The icon and scroll parts are left out because no images are made for them; the icon
		// test adds its own.
		t.elements = ELEMENT_HEADER | ELEMENT_BORDER | ELEMENT_CONTAINER;
		TEMPLATE_Border& b = t.tempBorder;
		Solid(b.l, 4, 1, 0, 255, 0);
		Solid(b.r, 4, 1, 0, 255, 0);
		Solid(b.t, 1, 4, 0, 0, 255);
		Solid(b.b, 1, 4, 0, 0, 255);
		Solid(b.bg, 1, 1, 255, 0, 0);
		Solid(t.tempHeader.c, 1, 18, 255, 255, 0);
		// Setting the frame to 0 lets the magenta background fill a child container from edge to
		// edge.
		t.tempContainer.l_width = t.tempContainer.r_width = t.tempContainer.t_height = t.tempContainer.b_height = 0;
		Solid(t.tempContainer.bg, 1, 1, 255, 0, 255);
	}
};

}

class WindowDrawTest : public RendererTest {
protected:
	void TearDown() override {
		// The option is static and would dim windows in later tests, so it is reset before the
		// base shuts the renderer down.
		Game::options.fadeOutInactive = false;
		RendererTest::TearDown();
	}
};

TEST_P(WindowDrawTest, FrameTitleAndContentClippedToTheInnerArea) {
	PaintedSkin skin;
	// Inner area 40 by 30 at (104, 122).
	Window wnd(WND_CUSTOM, 100, 100, &skin.t);
	wnd.SetSize(48, 56);
	// The child covers (134, 142) to (153, 161), while the inner area ends at x 143 and y 151. So
	// (140, 148) shows the child, and (145, 148) must show the green side of the window.
	WindowElementContainer* child = MakeContainer(30, 20, 20, 20, &skin.t);
	child->SetContainerBorder(true);
	child->SetContainerBackground(true);
	wnd.AddElement(child);

	wnd.Print(*renderer, true);
	ReadFrame();
	EXPECT_TRUE(PixelNear(110, 125, 255, 0, 0));        // background
	EXPECT_TRUE(PixelNear(104, 151, 255, 0, 0));        // its bottom-left inner pixel
	EXPECT_TRUE(PixelNear(101, 130, 0, 255, 0));        // left edge
	EXPECT_TRUE(PixelNear(120, 119, 0, 0, 255));        // top edge, below the title bar
	EXPECT_TRUE(PixelNear(120, 105, 255, 255, 0));      // title bar
	EXPECT_TRUE(PixelNear(140, 148, 255, 0, 255));      // the child inside the inner area
	EXPECT_TRUE(PixelNear(145, 148, 0, 255, 0));        // clipped at the right edge
	EXPECT_TRUE(PixelNear(150, 148, 0, 0, 0));          // nothing outside the window
}

TEST_P(WindowDrawTest, InactiveWindowsAreDimmedOnlyWhenAsked) {
	PaintedSkin skin;
	Window wnd(WND_CUSTOM, 100, 100, &skin.t);
	wnd.SetSize(48, 56);
	Window always(WND_CUSTOM, 200, 100, &skin.t);
	always.SetSize(48, 56);
	always.SetAlwaysActive(true);

	// Drawn before the option is switched on, this window keeps its full colour although it is
	// inactive.
	wnd.Print(*renderer, false);
	Game::options.fadeOutInactive = true;
	Window dimmed(WND_CUSTOM, 300, 100, &skin.t);
	dimmed.SetSize(48, 56);
	dimmed.Print(*renderer, false);
	always.Print(*renderer, false);
	ReadFrame();
	EXPECT_TRUE(PixelNear(120, 105, 255, 255, 0));
	// Half alpha over the black frame turns 255 into about 127, with a tolerance of 4 for rounding
	// in the two interfaces.
	EXPECT_TRUE(PixelNear(320, 105, 127, 127, 0, 4));
	EXPECT_TRUE(PixelNear(220, 105, 255, 255, 0));
}

TEST_P(WindowDrawTest, FoldedWindowShowsOnlyItsTitleBar) {
	PaintedSkin skin;
	Window wnd(WND_CUSTOM, 100, 100, &skin.t);
	wnd.SetSize(48, 56);
	// The folded state is set by hand: minimized keeps the full height of 56, while height shrinks
	// to the 18 of the title bar.
	wnd.minimized = 56;
	wnd.height = 18;
	wnd.Print(*renderer, true);
	ReadFrame();
	EXPECT_TRUE(PixelNear(120, 105, 255, 255, 0));
	EXPECT_TRUE(PixelNear(110, 125, 0, 0, 0));
	EXPECT_TRUE(PixelNear(101, 130, 0, 0, 0));
}

TEST_P(WindowDrawTest, IconsFromTheRightWithDisabledOnesFaded) {
	PaintedSkin skin;
	skin.t.elements |= ELEMENT_WNDICONS;
	TEMPLATE_WndIcons& icons = skin.t.tempWndIcons;
	Solid(icons.close, 10, 10, 255, 255, 255);
	Solid(icons.minimize, 10, 10, 0, 255, 255);
	Solid(icons.moveup, 10, 10, 255, 0, 255);

	// A plain window: close then minimize from the right edge less 4.
	Window wnd(WND_CUSTOM, 100, 100, &skin.t);
	wnd.SetSize(48, 56);
	// An icon whose action is not allowed is still drawn, at half alpha: white over the yellow bar
	// gives (255, 255, 127). The right edge is 148, so close covers x 134..143 and minimize
	// 124..133.
	wnd.SetCloseAbility(false);
	wnd.Print(*renderer, true);

	// A child container's window has the move-up icon leftmost.
	Container* bag = new(M_PLACE) Container(7, 1, "bag", 8, true);
	ContainerWindow* inner = new(M_PLACE) ContainerWindow(WND_CONTAINER, 200, 100, bag, &skin.t);
	ContainerWindow::AddContainerWindow(inner);
	inner->SetSize(48, 56);
	inner->Print(*renderer, true);
	// The drawing is already done, so the window can go before the frame is read. It takes the bag
	// and its entry under index 7 with it.
	delete_debug(inner, M_PLACE);

	ReadFrame();
	EXPECT_TRUE(PixelNear(138, 106, 255, 255, 127, 4));   // close, half alpha over the title bar
	EXPECT_TRUE(PixelNear(128, 106, 0, 255, 255));        // minimize, full alpha
	EXPECT_TRUE(PixelNear(120, 106, 255, 255, 0));        // no third icon
	EXPECT_TRUE(PixelNear(238, 106, 255, 255, 255));
	EXPECT_TRUE(PixelNear(228, 106, 0, 255, 255));
	EXPECT_TRUE(PixelNear(218, 106, 255, 0, 255));
	EXPECT_EQ(ContainerWindow::GetContainerWindow(7), nullptr);
}

TEST_P(WindowDrawTest, GlowReachesFivePercentPerStrengthStep) {
	Solid(Icons::shinerIcon, 8, 8, 255, 255, 255);
	TestElement none;
	none.SetPosition(50, 200);
	none.SetSize(100, 20);
	none.SetShine(0x00FFFFFF);
	TestElement strong;
	strong.SetPosition(50, 50);
	strong.SetSize(100, 20);
	// The top byte is the strength, here 3, and the rest the colour, here white. Strength 0 draws
	// no glow.
	strong.SetShine(0x03FFFFFF);
	POINT d = doPOINT(0, 0);
	none.PrintShine(d, *renderer);
	strong.PrintShine(d, *renderer);
	ReadFrame();

	// Strength 3 on 100 by 20: 15 pixels to each side, 3 above and below.
	EXPECT_GT(At(37, 60).r, 30);
	EXPECT_EQ(At(33, 60).r, 0);
	EXPECT_GT(At(163, 60).r, 30);
	EXPECT_EQ(At(167, 60).r, 0);
	EXPECT_GT(At(100, 48).r, 30);
	EXPECT_EQ(At(100, 45).r, 0);
	EXPECT_EQ(At(100, 210).r, 0);
	// The drawing colour comes back.
	COLOR color = AD2D_Window::GetColor();
	EXPECT_EQ(color.a, 1.0f);
}

// Each TEST_P above runs once per interface, so a new drawing test has to hold on both.
INSTANTIATE_TEST_SUITE_P(Interfaces, WindowDrawTest, ::testing::Values(API_OPENGL, API_DIRECT3D), RendererTestName);
