/*
 * Runs a tab control: a scrollable row of buttons between two arrows, above a content area that
 * shows the page of the active tab. tabList pairs each button with its page and owns both, while
 * buttonsContainer and mainContainer merely list them. Create builds the row, the content area and
 * the arrows, and has to run before tabs can be added. Activating a tab swaps the page inside
 * mainContainer, so hidden pages have no parent and are resized separately. Methods that change
 * the list or its order lay the row out again through UpdateButtonsPosition. Many of them call
 * each other while holding lockTab, which therefore has to be reentrant.
 */
#include "gui/window_tabs.h"

#include <algorithm>
#include <iterator>

#include <boost/bind/bind.hpp>

#include "core/allocator.h"
#include "core/text.h"
#include "game/game.h"
#include "gui/window_draw.h"

using namespace windraw;

namespace {

// A control narrower than its two arrows or lower than its tab row leaves its parts
// empty instead of wrapping round to sizes near 65,535 pixels.
unsigned short PartSize(int size) {
	// The sum arrives as an int, so a negative result is still visible here: a control 20 wide
	// gives 20 - 32 = -12 for its row, which becomes 0 and not 65,524.
	return (unsigned short)std::max(0, std::min(size, 0xFFFF));
}

// TabCaption compares against its own literal 100, so the two have to change together.
const int tabWidth = 100;

}

// Tab control

WindowElementTab::WindowElementTab() :
	tabsHeight(16), buttonsContainer(NULL), mainContainer(NULL), buttonLeft(NULL), buttonRight(NULL),
	activeTab(NULL, NULL), color(1.0f, 1.0f, 1.0f, 1.0f) { }

WindowElementTab::~WindowElementTab() {
	LOCKCLASS lockClass(lockTab);
	// The tabs' buttons and containers are deleted here; the row and the content
	// area only list them.
	if (buttonsContainer)
		buttonsContainer->RemoveAllElements();
	if (mainContainer)
		mainContainer->RemoveAllElements();
	for (TabList::iterator it = tabList.begin(); it != tabList.end(); ++it) {
		delete_debug(it->first, M_PLACE);
		delete_debug(it->second, M_PLACE);
	}
	tabList.clear();
	activeTab = TabElement(NULL, NULL);
	// Comes last: the row and the content area were emptied above, so the tabs already deleted
	// can't be reached through them a second time.
	DeleteAllElements();
}

void WindowElementTab::Create(unsigned char align, int x, int y, unsigned short width, unsigned short height, bool bg, bool br, WindowTemplate* wndTemplate) {
	// Background and border are switched off for the control itself; bg and br go to the content
	// area below, so the tab row stays outside the frame.
	WindowElementContainer::Create(align, x, y, width, height, false, false, wndTemplate);
	tabsHeight = 16;
	color = COLOR(1.0f, 1.0f, 1.0f, 1.0f);
	SetScrollAlwaysVisible(false, false);

	buttonsContainer = new(M_PLACE) WindowElementContainer;
	// The row starts 16 pixels in and is 32 narrower than the control, which leaves room for one
	// 16-pixel arrow at each end.
	buttonsContainer->Create(align, 16, 0, PartSize(width - 32), tabsHeight, false, false, wndTemplate);
	buttonsContainer->SetScroll(false);
	buttonsContainer->SetLocks(true, false);

	mainContainer = new(M_PLACE) WindowElementContainer;
	mainContainer->Create(align, 0, 16, width, PartSize(height - tabsHeight), bg, br, wndTemplate);
	mainContainer->SetLocks(true, true);

	buttonLeft = new(M_PLACE) WindowElementButton;
	buttonLeft->Create(ALIGN_H_LEFT, BUTTON_TAB_SIDE, 0, 0, 16, tabsHeight, wndTemplate);
	buttonLeft->SetText("<");
	buttonLeft->SetBorder(border);
	buttonLeft->SetFontSize(fontSize);
	buttonLeft->SetColor(color.r, color.g, color.b, color.a);
	// The step is in pixels, half a tab per call, and has to fit a signed char.
	buttonLeft->SetAction(boost::bind(&WindowElementTab::ScrollTab, this, (signed char)-50));

	buttonRight = new(M_PLACE) WindowElementButton;
	buttonRight->Create(ALIGN_H_RIGHT, BUTTON_TAB_SIDE, width - 16, 0, 16, tabsHeight, wndTemplate);
	buttonRight->SetText(">");
	buttonRight->SetBorder(border);
	buttonRight->SetFontSize(fontSize);
	buttonRight->SetColor(color.r, color.g, color.b, color.a);
	buttonRight->SetAction(boost::bind(&WindowElementTab::ScrollTab, this, (signed char)50));

	AddElement(buttonsContainer);
	AddElement(mainContainer);
	AddElement(buttonLeft);
	AddElement(buttonRight);
}

std::string WindowElementTab::TabCaption(std::string name) {
	AD2D_Font* font = (wndTemplate ? wndTemplate->GetFont() : NULL);
	// Text plus a 20-pixel margin has to fit the 100-pixel button. A name 75 wide makes 95 and
	// stays whole; one 85 wide makes 105 and is cut to the characters counted for 80 pixels, plus
	// three dots. Without a font the name is returned as it came.
	if (font && font->GetTextWidth(name, 14.0f) + 20.0f > 100.0f) {
		int count = font->GetTextWidthCharNumber(name, 14.0f, 80.0f);
		// A negative count cast to size_t would be huge, and the whole name would be kept.
		if (count < 0)
			count = 0;
		name = name.substr(0, std::min((size_t)count, name.length())) + "...";
	}
	return name;
}

namespace {

// A window's focus on a tab's button, or on anything in its page, goes before they do: a
// click on the button's close icon leaves the focus on the button it deletes. A page not
// shown knows no window: the tab's is taken.
void DropTabFocus(Window* wnd, WindowElementButton* button, WindowElementContainer* page) {
	Window::DropFocusWithin(button, false, wnd);
	Window::DropFocusWithin(page, false, wnd);
}

}

// Appends a tab and makes it the active one. Before Create, or when the row is full, it returns a
// pair of NULLs, so the caller has to check the result before using it.
TabElement WindowElementTab::AddTab(std::string name, bool closeable) {
	LOCKCLASS lockClass(lockTab);
	if (!mainContainer)
		return TabElement(NULL, NULL);
	// The row's inner width is a 16-bit size: a tab that would end past it is refused. Each
	// tab added lays the whole row out again, so this also bounds what a server that opens
	// channel after channel makes the console do.
	int rowEnd = 0;
	if (!tabList.empty())
		rowEnd = tabList.back().first->posX + tabList.back().first->width;
	// At 100 pixels each, the 655th tab ends at 65,500 and is accepted; the next would end at
	// 65,600 and is refused.
	if (rowEnd + tabWidth > 0xFFFF)
		return TabElement(NULL, NULL);

	WindowElementButton* button = new(M_PLACE) WindowElementButton;
	button->Create(0, BUTTON_TAB, 0, 0, tabWidth, tabsHeight, wndTemplate);
	button->SetText(TabCaption(name));
	button->SetInverse(true);
	button->SetCloseIcon(closeable);
	button->SetBorder(border);
	button->SetFontSize(fontSize);
	button->SetColor(color.r, color.g, color.b, color.a);

	int w = mainContainer->width;
	int h = mainContainer->height;
	// The page has to fit inside the content area's frame: with sides of 4 pixels each, 300 leaves
	// 292.
	if (mainContainer->border != 0 && wndTemplate) {
		TEMPLATE_Container& rec = wndTemplate->tempContainer;
		w -= rec.l_width + rec.r_width;
		h -= rec.t_height + rec.b_height;
	}
	WindowElementContainer* container = new(M_PLACE) WindowElementContainer;
	container->Create(0, 0, 0, PartSize(w), PartSize(h), false, false, wndTemplate);
	container->SetLocks(true, true);

	// The action is bound to the button and not to a position, so it still finds its tab after
	// MoveTab has changed the order.
	button->SetAction(boost::bind(&WindowElementTab::SetActiveTab, this, button));

	TabElement tab(button, container);
	tabList.push_back(tab);
	buttonsContainer->AddElement(button);
	mainContainer->AddElement(container);
	// SetActiveTab looks the button up in tabList, so the pair has to be stored first. It also
	// takes the previous page out of the content area, which lists both until then.
	SetActiveTab(button);
	UpdateButtonsPosition();
	return tab;
}

// Deletes the tab's button and page, so pointers to them kept elsewhere are invalid afterwards. An
// active tab first hands over to a neighbour; if it is the only one, it stays. A button that is
// not in the list just causes a new layout.
void WindowElementTab::RemoveTab(WindowElementButton* button) {
	LOCKCLASS lockClass(lockTab);
	TabList::iterator it = tabList.begin();
	while (it != tabList.end() && it->first != button)
		++it;

	if (it != tabList.end()) {
		bool removable = true;
		if (it->first == activeTab.first)
			removable = MoveActiveTab(button);

		if (removable) {
			WindowElementContainer* container = it->second;
			DropTabFocus(window, button, container);
			buttonsContainer->RemoveElement(button);
			// A hidden page is in no container. The page of a tab that was active has already been
			// taken out by MoveActiveTab.
			if (container->GetParent())
				mainContainer->RemoveElement(container);
			delete_debug(button, M_PLACE);
			delete_debug(container, M_PLACE);
			tabList.erase(it);
		}
	}
	UpdateButtonsPosition();
}

// Unlike RemoveTab, this also deletes the last remaining tab and chooses no successor. The row,
// the content area and the arrows stay, so tabs can be added again.
void WindowElementTab::ClearTabs() {
	LOCKCLASS lockClass(lockTab);
	if (mainContainer)
		mainContainer->RemoveAllElements();
	for (TabList::iterator it = tabList.begin(); it != tabList.end(); ++it) {
		DropTabFocus(window, it->first, it->second);
		buttonsContainer->RemoveElement(it->first);
		delete_debug(it->first, M_PLACE);
		delete_debug(it->second, M_PLACE);
	}
	tabList.clear();
	activeTab = TabElement(NULL, NULL);
}

// Walks the whole list so that the other buttons are released as well. For NULL or an unknown
// button it releases all of them and returns false, yet activeTab and the page shown stay as they
// were.
bool WindowElementTab::SetActiveTab(WindowElementButton* button) {
	LOCKCLASS lockClass(lockTab);
	bool found = false;
	for (TabList::iterator it = tabList.begin(); it != tabList.end(); ++it) {
		if (button && it->first == button) {
			activeTab = *it;
			// Activating the tab ends the flashing of an unread channel.
			button->SetColor(ColorFunction());
			button->SetColor(color.r, color.g, color.b, color.a);
			button->SetPressed(true);
			// This only unlists the old page. It lives on in tabList and can be shown again later.
			mainContainer->RemoveAllElements();
			mainContainer->AddElement(it->second);
			found = true;
		}
		else
			it->first->SetPressed(false);
	}
	return found;
}

bool WindowElementTab::SetActiveTabByNumber(int number) {
	LOCKCLASS lockClass(lockTab);
	// A negative number walks as far as a number past the end: to the last tab.
	unsigned int steps = (unsigned int)number;
	WindowElementButton* button = NULL;
	TabList::iterator it = tabList.begin();
	// Counts from 1: with three tabs, 2 stops at the second button and 7 at the third, while 0
	// takes no step and passes NULL on.
	for (unsigned int i = 0; i < steps && it != tabList.end(); i++, ++it)
		button = it->first;
	return SetActiveTab(button);
}

// Passes the active state to the left neighbour, or to the right one when the button is first.
// False means there is no other tab. An unknown button gives true and changes nothing. Whether the
// button is the active one is for the caller to check.
bool WindowElementTab::MoveActiveTab(WindowElementButton* button) {
	LOCKCLASS lockClass(lockTab);
	TabList::iterator it = tabList.begin();
	while (it != tabList.end() && it->first != button)
		++it;
	if (it == tabList.end())
		return true;

	TabList::iterator next;
	if (it != tabList.begin())
		next = std::prev(it);
	else if (std::next(it) != tabList.end())
		next = std::next(it);
	else
		return false;

	activeTab = *next;
	SetActiveTab(next->first);
	return true;
}

TabElement WindowElementTab::GetActiveTab() {
	LOCKCLASS lockClass(lockTab);
	return activeTab;
}

// Hands out the member itself without taking lockTab: its contents change with each activation,
// whereas GetActiveTab returns a copy.
TabElement* WindowElementTab::GetActiveTabPtr() {
	return &activeTab;
}

// The first tab is 1, and 0 means that no tab is active.
int WindowElementTab::GetActiveTabNumber() {
	LOCKCLASS lockClass(lockTab);
	int number = 1;
	for (TabList::iterator it = tabList.begin(); it != tabList.end(); ++it, number++) {
		if (it->first == activeTab.first)
			return number;
	}
	return 0;
}

int WindowElementTab::GetTabsSize() {
	LOCKCLASS lockClass(lockTab);
	return (int)tabList.size();
}

TabElement WindowElementTab::GetTab(WindowElementButton* button) {
	LOCKCLASS lockClass(lockTab);
	for (TabList::iterator it = tabList.begin(); it != tabList.end(); ++it) {
		if (button && it->first == button)
			return *it;
	}
	return TabElement(NULL, NULL);
}

// Counts from 0, unlike the active tab's number: when GetActiveTabNumber returns 3, that tab is
// GetTab(2). A negative number gives the first tab, one past the end a pair of NULLs.
TabElement WindowElementTab::GetTab(int number) {
	LOCKCLASS lockClass(lockTab);
	if (number < 0)
		number = 0;
	TabList::iterator it = tabList.begin();
	for (int i = 0; i < number && it != tabList.end(); i++)
		++it;
	if (it == tabList.end())
		return TabElement(NULL, NULL);
	return *it;
}

void WindowElementTab::MoveTab(WindowElementButton* button, signed char dir) {
	LOCKCLASS lockClass(lockTab);
	TabList::iterator it = tabList.begin();
	while (it != tabList.end() && it->first != button)
		++it;

	if (it != tabList.end()) {
		// Swaps whole pairs one place along, so a button keeps its page. activeTab holds pointers
		// and not a position, so it stays right. At either end nothing moves.
		if (dir < 0 && it != tabList.begin())
			std::iter_swap(it, std::prev(it));
		else if (dir > 0 && std::next(it) != tabList.end())
			std::iter_swap(it, std::next(it));
	}
	UpdateButtonsPosition();
}

void WindowElementTab::RenameTab(WindowElementButton* button, std::string name) {
	LOCKCLASS lockClass(lockTab);
	// The lookup only compares pointers, so NULL or a button of another control is turned away
	// before it is used. The full name is not kept, only the shortened caption.
	if (GetTab(button).first)
		button->SetText(TabCaption(name));
}

void WindowElementTab::ScrollTab(signed char dir) {
	LOCKCLASS lockClass(lockTab);
	if (!buttonsContainer)
		return;

	int total = 0;
	for (TabList::iterator it = tabList.begin(); it != tabList.end(); ++it)
		total += it->first->width;

	int rowWidth = buttonsContainer->width;
	buttonsContainer->scrollH += (float)dir;
	// With five tabs, total is 500; in a row 268 wide the limit is 232, so a step of 50 from 200
	// ends there and not at 250. Tabs narrower in sum than the row go back to 0.
	if (buttonsContainer->scrollH < 0.0f || total < rowWidth)
		buttonsContainer->scrollH = 0.0f;
	else if (total > rowWidth && buttonsContainer->scrollH > (float)(total - rowWidth))
		buttonsContainer->scrollH = (float)(total - rowWidth);
}

void WindowElementTab::UpdateButtonsPosition() {
	LOCKCLASS lockClass(lockTab);
	if (!buttonsContainer)
		return;

	int x = 0;
	for (TabList::iterator it = tabList.begin(); it != tabList.end(); ++it) {
		it->first->SetPosition(x, 0);
		x += it->first->width;
	}
	// The limit in AddTab keeps x within the 16 bits this cast leaves.
	buttonsContainer->SetIntSize((unsigned short)x, tabsHeight);
}

void WindowElementTab::SetColor(float r, float g, float b, float a) {
	LOCKCLASS lockClass(lockTab);
	// Kept because AddTab colours new buttons with it and SetActiveTab restores it after flashing.
	color = COLOR(r, g, b, a);
	for (TabList::iterator it = tabList.begin(); it != tabList.end(); ++it)
		it->first->SetColor(r, g, b, a);
	if (buttonLeft)
		buttonLeft->SetColor(r, g, b, a);
	if (buttonRight)
		buttonRight->SetColor(r, g, b, a);
}

// Reaches the tab buttons and the arrows; the content area is not passed the new border here.
void WindowElementTab::SetBorder(int border) {
	LOCKCLASS lockClass(lockTab);
	WindowElement::SetBorder(border);
	for (TabList::iterator it = tabList.begin(); it != tabList.end(); ++it)
		it->first->SetBorder(border);
	if (buttonLeft)
		buttonLeft->SetBorder(border);
	if (buttonRight)
		buttonRight->SetBorder(border);
}

void WindowElementTab::SetTabsHeight(unsigned short h) {
	LOCKCLASS lockClass(lockTab);
	if (!buttonsContainer)
		return;

	tabsHeight = h;
	buttonsContainer->SetSize(PartSize(width - 32), h);
	for (TabList::iterator it = tabList.begin(); it != tabList.end(); ++it)
		it->first->SetSize(it->first->width, h);
	// The old size has to be read before the resize, since hidden pages are changed by the
	// difference. In a control 200 high, going from 16 to 20 shrinks the content area from 184 to
	// 180, so dh is -4.
	int oldW = mainContainer->width;
	int oldH = mainContainer->height;
	mainContainer->SetSize(width, PartSize(height - h));
	mainContainer->SetPosition(0, h);
	ResizeHiddenTabs((int)mainContainer->width - oldW, (int)mainContainer->height - oldH);
	buttonLeft->SetSize(16, h);
	buttonRight->SetSize(16, h);
}

void WindowElementTab::SetSize(unsigned short width, unsigned short height) {
	LOCKCLASS lockClass(lockTab);
	// Before Create there are no parts to lay out, so only the control's own size changes.
	if (!mainContainer) {
		WindowElementContainer::SetSize(width, height);
		return;
	}

	int oldW = mainContainer->width;
	int oldH = mainContainer->height;
	WindowElementContainer::SetSize(width, height);
	// The row and the content area take their size from the control's, not by its change:
	// a control made smaller than its tab row or its two arrows (as a layout file's tab is,
	// at 0 by 0) left them empty, and growing by the change alone would make the content
	// area reach a tab row's height below the control.
	buttonsContainer->SetSize(PartSize(width - 32), tabsHeight);
	buttonsContainer->SetPosition(16, 0);
	mainContainer->SetSize(width, PartSize(height - tabsHeight));
	mainContainer->SetPosition(0, tabsHeight);
	buttonRight->SetPosition(width - 16, 0);
	ResizeHiddenTabs((int)mainContainer->width - oldW, (int)mainContainer->height - oldH);
}

void WindowElementTab::ResizeHiddenTabs(int dw, int dh) {
	// A hidden tab's container is nobody's child: it follows the content area here,
	// so that it fits when it is shown.
	for (TabList::iterator it = tabList.begin(); it != tabList.end(); ++it) {
		WindowElementContainer* container = it->second;
		// The page on show is a child of mainContainer and is left to it; adding the difference
		// here too would count it twice.
		if (container->GetParent())
			continue;
		// Only a locked dimension follows: if the content area goes from 320 to 280, a page 300
		// wide becomes 260 with lockWidth and stays 300 without it.
		int w = container->width + (container->lockWidth ? dw : 0);
		int h = container->height + (container->lockHeight ? dh : 0);
		container->SetSize(PartSize(w), PartSize(h));
		// A page aligned to the right or bottom moves by the same difference, which keeps its
		// distance from that edge.
		if (container->align & ALIGN_H_RIGHT)
			container->posX += dw;
		if (container->align & ALIGN_V_BOTTOM)
			container->posY += dh;
	}
}

void WindowElementTab::SetWindow(Window* wnd) {
	// Hidden pages are outside the element tree, which is why RemoveTab and ClearTabs give
	// DropTabFocus the control's own window.
	WindowElementContainer::SetWindow(wnd);
}
