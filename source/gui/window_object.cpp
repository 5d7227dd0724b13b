/*
 * Runs a window from construction to drawing. Moves and resizes are clamped first and then
 * reported to the GUI manager as distances, unless the caller asks to leave connections out.
 * Cursor lookups and drawing both start at the root container, and the window keeps a single
 * focused element. Actions are queued under Windows::lockWindows for the main loop to carry out.
 * Container windows add a registry keyed by container index under a lock of their own; registering
 * a window also registers its container, and removing the entry removes that container too.
 */
#include "gui/window_elements.h"

#include <algorithm>

#include "core/luascript.h"
#include "world/container.h"
#include "game/game.h"
#include "media/input.h"
#include "world/item.h"
#include "core/logger.h"
#include "gui/window_draw.h"
#include "gui/window_tabs.h"
#include "gui/window_world.h"
#include "gui/windows_list.h"

// The window object: its elements, focus, callbacks, resizing and drawing; and the
// container window, which shows a container.

using namespace windraw;

// Maps a container index to the one window registered for it. Erasing an entry does not delete the
// window, but RemoveContainerWindow removes the container along with it.
ContainerWindowsMap ContainerWindow::containers;
// Guards the map and the container pointers of the windows. Methods that hold it call others that
// take it again, as AddContainerWindow does with GetIndex, so the same thread must be able to lock
// it repeatedly.
MUTEX ContainerWindow::lockContainerWindow;

namespace {

// All four edges count as inside, so callers build right and bottom as start plus size minus 1: a
// left of 10 and a width of 100 give a right of 109.
bool Inside(const RECT& r, int x, int y) {
	return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// Rectangles that do not meet give a reversed result, which the caller has to test for: 0 to 9 and
// 20 to 29 give left 20 and right 9.
RECT Intersect(const RECT& a, const RECT& b) {
	RECT r;
	r.left = std::max(a.left, b.left);
	r.top = std::max(a.top, b.top);
	r.right = std::min(a.right, b.right);
	r.bottom = std::min(a.bottom, b.bottom);
	return r;
}

void RunIfExecutable(Signal& signal) {
	if (signal.IsExecutable())
		signal.Execute(false);
}

}

// Without a template the window starts with no element flags. The root container is a member, not
// a heap object, and takes the focus at once, so key handling has a target before any element is
// added.
Window::Window(unsigned char type, int x, int y, WindowTemplate* wndTemplate) :
	elements(wndTemplate ? (uint16_t)wndTemplate->elements : 0), wndType(type), wndTemplate(wndTemplate),
	alwaysActive(false), minimized(0), posX(x), posY(y), width(0), height(0),
	defWidth(0), minWidth(0), maxWidth(0), defHeight(0), minHeight(0), maxHeight(0),
	lockToBorderWidth(false), lockToBorderHeight(false), lockResizeWidth(false), lockResizeHeight(false),
	closeAbility(true), minimizeAbility(true), hideAbility(false), activeElement(NULL),
	objectID(GUIObjects::RegisterWindow(this)) {
	// The window starts exactly as large as its frame, which leaves the content no area until
	// SetSize or AdjustSize is called.
	minWidth = BorderWidth(wndTemplate);
	minHeight = HeaderHeight(wndTemplate) + BorderHeight(wndTemplate);
	width = minWidth;
	height = minHeight;

	int left = wndTemplate ? wndTemplate->tempBorder.l_width : 0;
	int top = HeaderHeight(wndTemplate) + (wndTemplate ? wndTemplate->tempBorder.t_height : 0);
	wndContainer.Create(0, left, top, 0, 0, false, false, wndTemplate);
	wndContainer.SetIntSize(200, 200);
	wndContainer.SetWindow(this);

	activeElement = &wndContainer;
	wndContainer.active = true;
}

Window::~Window() {
	GUIObjects::Unregister(this);
	// A script's handle of it dies with it, alone or as part of a mouse holder.
	LuaScript::UnregisterHandle(this);
	if (Windows::wnds)
		Windows::wnds->DropDeadHolder();
}

void Window::SetWindowType(unsigned char type) {
	wndType = type;
}

WINDOW_TYPE Window::GetWindowType() {
	return (WINDOW_TYPE)wndType;
}

// Swaps the pointer only. The minimum size, the content position and the template given to the
// root container stay as they were; SetElements works out the first two again from the new
// template.
void Window::SetWindowTemplate(WindowTemplate* wndTemplate) {
	this->wndTemplate = wndTemplate;
}

WindowTemplate* Window::GetWindowTemplate() {
	return wndTemplate;
}

WindowElementContainer* Window::GetWindowContainer() {
	return &wndContainer;
}

void Window::SetBackground(bool state) {
	wndContainer.cntbackground = state;
}

uint16_t Window::GetElements() {
	return elements;
}

// Replaces the minimum size with that of the parts now shown, so a SetMinSize made earlier is lost
// and has to be repeated. The outer size stays and the content takes what is left: a width of 200
// with 8 of border leaves 192.
void Window::SetElements(unsigned short elements) {
	this->elements = elements;
	bool b = (elements & ELEMENT_BORDER) != 0;
	bool t = (elements & ELEMENT_HEADER) != 0;
	minWidth = b ? BorderWidth(wndTemplate) : 0;
	minHeight = (t ? HeaderHeight(wndTemplate) : 0) + (b ? BorderHeight(wndTemplate) : 0);
	int left = (b && wndTemplate) ? wndTemplate->tempBorder.l_width : 0;
	int top = ((b && wndTemplate) ? wndTemplate->tempBorder.t_height : 0) + (t ? HeaderHeight(wndTemplate) : 0);
	wndContainer.SetPosition(left, top);
	wndContainer.SetSize((unsigned short)std::max(0, width - minWidth), (unsigned short)std::max(0, height - minHeight));
}

void Window::SetCloseAbility(bool state) {
	closeAbility = state;
}

bool Window::GetCloseAbility() {
	return closeAbility;
}

void Window::SetMinimizeAbility(bool state) {
	minimizeAbility = state;
}

bool Window::GetMinimizeAbility() {
	return minimizeAbility;
}

void Window::SetHideAbility(bool state) {
	hideAbility = state;
}

bool Window::GetHideAbility() {
	return hideAbility;
}

void Window::SetAlwaysActive(bool state) {
	alwaysActive = state;
}

void Window::SetTitle(std::string title) {
	this->title = title;
}

// Takes effect at the next SetSize; the current size is not touched. A value of 0 means no limit
// on that side, here and in SetMaxSize.
void Window::SetMinSize(int w, int h) {
	minWidth = w;
	minHeight = h;
}

void Window::SetMaxSize(int w, int h) {
	maxWidth = w;
	maxHeight = h;
}

void Window::SetIntSize(unsigned short w, unsigned short h) {
	wndContainer.SetIntSize(w, h);
}

void Window::SetLockToBorder(bool w, bool h) {
	lockToBorderWidth = w;
	lockToBorderHeight = h;
}

void Window::SetScrollAlwaysVisible(bool h, bool v) {
	wndContainer.SetScrollAlwaysVisible(h, v);
}

void Window::SetPosition(int x, int y, GUIConnection* excludeConnection, bool ignoreConnection) {
	Windows* wnds = Windows::wnds;
	// A window that may hide is free to leave the screen; any other is pushed back inside. The
	// right and bottom limits come before the left and top ones, so a window too large for the
	// screen shows its top left corner: 1000 wide on 800 gives x -200, then 0.
	if (!hideAbility) {
		if (wnds) {
			POINT size = wnds->GetWindowSize();
			if (x + width > size.x)
				x = size.x - width;
			if (y + height > size.y)
				y = size.y - height;
		}
		if (x < 0)
			x = 0;
		if (y < 0)
			y = 0;
	}

	// The old position is kept because connected windows are told the distance moved after
	// clamping, not the one asked for. A window at x 790 asked to go to 820 but held at 800
	// reports 10.
	int oldX = posX;
	int oldY = posY;
	posX = x;
	posY = y;

	if (wnds && !ignoreConnection) {
		GUIManager* guiManager = wnds->GetGUIManager();
		guiManager->ExecuteOnSetPosition(this);
		guiManager->OnWindowChangePosition(this, posX - oldX, posY - oldY, excludeConnection);
	}
}

POINT Window::GetPosition() {
	return doPOINT(posX, posY);
}

void Window::SetSize(int width, int height, GUIConnection* excludeConnection, bool ignoreConnection) {
	// The sign is a flag, not a size: the amount is used without it, and one negative value is
	// enough to set the flag for both directions.
	bool negative = false;
	if (width < 0) {
		width = -width;
		negative = true;
	}
	if (height < 0) {
		height = -height;
		negative = true;
	}

	int oldWidth = this->width;
	int oldHeight = this->height;

	// The maximum is applied after the minimum and so wins when the two conflict. A limit of 0 is
	// skipped.
	if (minWidth != 0 && width < minWidth)
		width = minWidth;
	if (maxWidth != 0 && width > maxWidth)
		width = maxWidth;
	if (minHeight != 0 && height < minHeight)
		height = minHeight;
	if (maxHeight != 0 && height > maxHeight)
		height = maxHeight;

	Windows* wnds = Windows::wnds;
	// Must run before the new height is stored, with the growth worked out from the clamped
	// height: going from 150 to 180 passes 30.
	if (wnds && Windows::IsFixedPosWindow((WINDOW_TYPE)wndType))
		wnds->FitFixedWindows(this, height - oldHeight);

	this->width = width;
	this->height = height;

	int innerWidth = width - ((elements & ELEMENT_BORDER) ? BorderWidth(wndTemplate) : 0);
	int innerHeight = height - ((elements & ELEMENT_BORDER) ? BorderHeight(wndTemplate) : 0)
		- ((elements & ELEMENT_HEADER) ? HeaderHeight(wndTemplate) : 0);
	// A window smaller than its frame leaves its content empty rather than wrapping it.
	wndContainer.SetSize((unsigned short)std::max(0, std::min(innerWidth, 0xFFFF)),
		(unsigned short)std::max(0, std::min(innerHeight, 0xFFFF)));

	if (wnds && !ignoreConnection) {
		int dx = width - oldWidth;
		int dy = height - oldHeight;
		// Turns both distances round for a resize marked negative. From 200 by 200, a call with
		// 200 and -260 stores a height of 260, has a dy of 60 and reports -60 together with the
		// flag.
		if (negative) {
			dx = -dx;
			dy = -dy;
		}
		GUIManager* guiManager = wnds->GetGUIManager();
		guiManager->ExecuteOnSetSize(this);
		guiManager->OnWindowChangeSize(this, dx, dy, negative, excludeConnection);
	}
}

POINT Window::GetSize(bool internal) {
	if (internal)
		return doPOINT(wndContainer.width, wndContainer.height);
	return doPOINT(width, height);
}

void Window::AdjustSize() {
	// With no inner size on either axis there is nothing to fit, and the window keeps its size.
	if (wndContainer.intWidth == 0 && wndContainer.intHeight == 0)
		return;
	// The reverse of the sum in SetSize: frame and permanent scroll bars are added round the
	// content so that it fits without scrolling. Content 200 wide with 8 of border and a 12 wide
	// bar asks for 220. SetSize may still clamp the result.
	POINT bars = wndContainer.GetAlwaysVisibleBars();
	int w = wndContainer.intWidth + ((elements & ELEMENT_BORDER) ? BorderWidth(wndTemplate) : 0) + bars.x;
	int h = wndContainer.intHeight + ((elements & ELEMENT_BORDER) ? BorderHeight(wndTemplate) : 0)
		+ ((elements & ELEMENT_HEADER) ? HeaderHeight(wndTemplate) : 0) + bars.y;
	SetSize(w, h);
}

bool Window::IsUnderCursor(Mouse& mouse) {
	int cx = mouse.curX;
	int cy = mouse.curY;
	if (cx >= posX && cx < posX + width && cy >= posY && cy < posY + height)
		return true;
	if (!wndTemplate)
		return false;

	// The icons and the lower corners can reach past the window rectangle, depending on the
	// offsets in the template, so they are tested apart from it. Without this a click on the part
	// that sticks out would miss the window.
	if ((elements & ELEMENT_HEADER) && (elements & ELEMENT_WNDICONS)) {
		TEMPLATE_WndIcons& icons = wndTemplate->tempWndIcons;
		int right = posX + width - icons.x;
		if (cx >= right - icons.w && cx < right && cy >= posY + icons.y && cy < posY + icons.y + icons.h)
			return true;
	}
	// A minimized window is drawn without its border, so its corners must not catch the cursor.
	if (minimized == 0 && (elements & ELEMENT_BORDER)) {
		TEMPLATE_Border& b = wndTemplate->tempBorder;
		if (cx >= posX + width - b.br_width && cx < posX + width + b.br_x &&
			cy >= posY + height - b.br_height && cy < posY + height + b.br_y)
			return true;
		if (cx >= posX + b.bl_x && cx < posX + b.bl_width &&
			cy >= posY + height - b.bl_height && cy < posY + height + b.bl_y)
			return true;
	}
	return false;
}

WindowElement* Window::GetWindowElementUnderCursor(Mouse& mouse) {
	RECT region;
	region.left = posX;
	region.top = posY;
	region.right = posX + width - 1;
	region.bottom = posY + height - 1;
	return GetWindowElementUnderCursor(region, &wndContainer, mouse.curX, mouse.curY);
}

WindowElement* Window::GetWindowElementUnderCursor(RECT& region, WindowElementContainer* container, int x, int y) {
	return HitContainer(container, region.left, region.top, region, x, y);
}

// Works in screen coordinates: ox and oy are the corner the container is placed from, and visible
// is the area its parents leave uncovered. Returns the deepest element hit, the container itself
// if no child is, or NULL if the point lies outside.
WindowElement* Window::HitContainer(WindowElementContainer* container, int ox, int oy, RECT& visible, int x, int y) {
	if (!container)
		return NULL;

	RECT insets = container->GetFrameInsets(false);
	POINT parentScroll = container->GetParentScrollOffset();
	RECT r;
	r.left = ox + container->posX - parentScroll.x;
	r.top = oy + container->posY - parentScroll.y;
	r.right = r.left + container->width - 1;
	r.bottom = r.top + container->height - 1;
	// An empty container ends here as well: a width of 0 puts right one below left, which reads as
	// a reversed rectangle.
	RECT v = Intersect(r, visible);
	if (v.left > v.right || v.top > v.bottom || !Inside(v, x, y))
		return NULL;

	WindowElement* result = container;

	WindowTemplate* t = container->wndTemplate;
	if (container->scroll && HasPart(t, ELEMENT_SCROLL)) {
		POINT range = container->GetScrollOffset();
		int w = t->tempScroll.w;
		int h = t->tempScroll.h;
		// A bar counts if there is something to scroll or if it is always shown. It lies just
		// inside the right inset: with left 100, width 200, inset 2 and a bar 12 wide it covers x
		// 286 to 297. The container answers for its bars, ahead of any child beneath them.
		bool onVertical = (range.y != 0 || container->vAlwaysVisible) &&
			r.left + container->width - insets.right - w <= x && x < r.left + container->width - insets.right;
		bool onHorizontal = (range.x != 0 || container->hAlwaysVisible) &&
			r.top + container->height - insets.bottom - h <= y && y < r.top + container->height - insets.bottom;
		if (onVertical || onHorizontal)
			return container;
	}

	int ix = r.left + insets.left;
	int iy = r.top + insets.top;
	RECT innerRect;
	innerRect.left = ix;
	innerRect.top = iy;
	innerRect.right = r.right - insets.right;
	innerRect.bottom = r.bottom - insets.bottom;
	RECT inner = Intersect(innerRect, visible);

	int scrollH = (int)container->scrollH;
	int scrollV = (int)container->scrollV;
	for (std::list<WindowElement*>::iterator it = container->elements.begin(); it != container->elements.end(); it++) {
		WindowElement* element = *it;
		if (!element)
			continue;
		RECT er;
		// Children are placed from the inner corner and shifted by the scroll position: with iy
		// 100, posY 50 and scrollV 30 the element is tested from 120.
		er.left = ix + element->posX - scrollH;
		er.top = iy + element->posY - scrollV;
		er.right = er.left + element->width - 1;
		er.bottom = er.top + element->height - 1;
		if (!Inside(er, x, y) || !Inside(inner, x, y))
			continue;
		// The loop goes on after a hit, so where elements overlap the later one in the list wins.
		result = element;
		WindowElementContainer* child = dynamic_cast<WindowElementContainer*>(element);
		if (child) {
			// The origin is passed without the scroll offset, since the call subtracts the
			// parent's offset itself; applying it here too would shift nested elements twice. NULL
			// leaves the child as the result.
			WindowElement* hit = HitContainer(child, ix, iy, inner, x, y);
			if (hit)
				result = hit;
		}
	}
	return result;
}

void Window::AddElement(WindowElement* element) {
	wndContainer.AddElement(element);
	if (element)
		element->SetWindow(this);
}

void Window::SetActiveElement(WindowElement* element) {
	// An element marked alwaysActive keeps the focus until that mark is cleared, and the request
	// is dropped without a callback.
	if (activeElement && activeElement->alwaysActive)
		return;
	// The deactivate callback runs while activeElement still points to the old element, already
	// marked inactive; the new one is stored afterwards. NULL is a valid target and leaves the
	// window without focus.
	if (activeElement) {
		activeElement->active = false;
		RunIfExecutable(activeElement->funcOnDeactivate);
	}
	activeElement = element;
	if (element) {
		element->active = true;
		RunIfExecutable(element->funcOnActivate);
	}
}

WindowElement* Window::GetActiveElement() {
	return activeElement;
}

namespace {

// The element is target or holds it, also in the page of a tab that is not shown: such a
// page is nobody's child, so the way up from target does not reach the tab.
bool HoldsFocus(WindowElement* element, WindowElement* target) {
	if (element == target)
		return true;
	if (WindowElementTab* tab = dynamic_cast<WindowElementTab*>(element)) {
		// The lock is held through the whole search, so the list of tabs cannot change under the
		// iterator.
		LOCKCLASS lockClass(tab->lockTab);
		for (TabList::iterator it = tab->tabList.begin(); it != tab->tabList.end(); it++)
			if (HoldsFocus(it->first, target) || (it->second && HoldsFocus(it->second, target)))
				return true;
	}
	if (WindowElementContainer* container = dynamic_cast<WindowElementContainer*>(element)) {
		for (std::list<WindowElement*>::iterator it = container->elements.begin(); it != container->elements.end(); it++)
			if (*it && HoldsFocus(*it, target))
				return true;
	}
	return false;
}

// With keepElement, a focus on the element itself stays and only one below it is dropped. No
// deactivate callback runs, unlike in SetActiveElement, and alwaysActive does not hold the focus
// here.
bool DropFocusOf(Window* wnd, WindowElement* element, bool keepElement) {
	WindowElement* focus = wnd ? wnd->activeElement : NULL;
	if (!focus || (keepElement && focus == element) || !HoldsFocus(element, focus))
		return false;
	focus->active = false;
	wnd->activeElement = NULL;
	return true;
}

}

void Window::DropFocusWithin(WindowElement* element, bool keepElement, Window* wnd) {
	if (!element)
		return;
	// Climbs from the element until some ancestor knows its window. A window given by the caller
	// skips the climb.
	for (WindowElement* e = element; e && !wnd; e = e->parent)
		wnd = e->window;
	if (wnd) {
		DropFocusOf(wnd, element, keepElement);
		return;
	}
	// An element of a page not shown knows no window: it may be the focus of any.
	if (!Windows::wnds)
		return;
	WindowsList windows = Windows::wnds->GetWindowsList();
	for (WindowsList::iterator it = windows.begin(); it != windows.end(); it++)
		DropFocusOf(*it, element, keepElement);
}

void Window::SkipActiveElement() {
	if (!activeElement || activeElement->alwaysActive)
		return;

	// The focus moves among the children of the same parent. If the root container itself has it,
	// its own children are used; it is not found among them, so the first child is taken.
	std::list<WindowElement*>* siblings = NULL;
	if (activeElement->parent)
		siblings = &activeElement->parent->elements;
	else if (WindowElementContainer* root = dynamic_cast<WindowElementContainer*>(activeElement))
		siblings = &root->elements;
	if (!siblings || siblings->empty())
		return;

	WindowElement* candidate = NULL;
	std::list<WindowElement*>::iterator it = std::find(siblings->begin(), siblings->end(), activeElement);
	if (it == siblings->end())
		candidate = siblings->front();
	else {
		// Goes round the list once from the active element, past disabled ones and those without
		// area. With A active, B disabled and C enabled, C is next, and from C it wraps to A. If
		// no other element qualifies, the active one stays the candidate and gets both callbacks.
		std::list<WindowElement*>::iterator start = it;
		candidate = activeElement;
		while (true) {
			it++;
			if (it == siblings->end())
				it = siblings->begin();
			if (it == start)
				break;
			WindowElement* element = *it;
			if (element && element->enabled && element->width != 0 && element->height != 0) {
				candidate = element;
				break;
			}
		}
	}

	activeElement->active = false;
	RunIfExecutable(activeElement->funcOnDeactivate);
	activeElement = candidate;
	if (candidate) {
		candidate->active = true;
		RunIfExecutable(candidate->funcOnActivate);
	}
}

void Window::SetAction(unsigned char action) {
	{
		// The queue is shared with the pass that carries the actions out, so both the push and the
		// look at executingActions happen under the lock. The braces release it before the message
		// is posted.
		LOCKCLASS lockClass(Windows::lockWindows);
		actions.push_back(action);
		// Queued by a callback of the pass that carries the actions out: that pass or the
		// next frame takes it, and a message per action would keep the main loop busy.
		if (Windows::executingActions)
			return;
	}
	// Wakes the main loop, whose dispatch drains the queues; the message carries no character.
	PostMessageA(Windows::hWnd, WM_CHAR, 0, 0);
}

void Window::ConnectToWindow(Window* wnd, bool connectWidth, bool connectHeight) {
	if (!wnd) {
		Logger::AddLog("Window::ConnectToWindow()", "Window pointer is NULL!", LOG_WARNING);
		return;
	}
	// Only this window records the link; the other one needs its own call for the reverse
	// direction. Connecting the same window again replaces the two flags.
	connectedWindows[wnd] = std::make_pair(connectWidth, connectHeight);
}

void Window::DisconnectWindow(Window* wnd) {
	if (!wnd) {
		Logger::AddLog("Window::DisconnectWindow()", "Window pointer is NULL!", LOG_WARNING);
		return;
	}
	connectedWindows.erase(wnd);
}

bool Window::IsConnectedToWindow(Window* wnd) {
	return connectedWindows.find(wnd) != connectedWindows.end();
}

void Window::ExecuteFunction() {
	func.Execute(false);
}

void Window::ActivateFunction() {
	activateFunc.Execute(false);
}

void Window::CloseFunction() {
	closeFunc.Execute(false);
}

void Window::MinimizeFunction() {
	minimizeFunc.Execute(false);
}

namespace {

// An empty function is the way to remove callbacks: it clears the signal, while any other is
// pushed onto it.
void AddOrClear(Signal& signal, WindowCallback& function) {
	if (function.empty())
		signal.Clear();
	else
		signal.PushFunction(function);
}

}

void Window::AddExecuteFunction(WindowCallback function) {
	AddOrClear(func, function);
}

void Window::AddActivateFunction(WindowCallback function) {
	AddOrClear(activateFunc, function);
}

void Window::AddCloseFunction(WindowCallback function) {
	AddOrClear(closeFunc, function);
}

void Window::AddMinimizeFunction(WindowCallback function) {
	AddOrClear(minimizeFunc, function);
}

// Draws border, then header, then content, each piece in a viewport of its own so that tiled
// images are cut off at its edges. Drawing positions are therefore relative to the viewport, not
// to the screen.
void Window::Print(AD2D_Window& gfx, bool active) {
	if (!wndTemplate) {
		Logger::AddLog("Window::Print()", "No template!", LOG_WARNING);
		return;
	}
	WindowTemplate* t = wndTemplate;
	TEMPLATE_Header& hd = t->tempHeader;
	TEMPLATE_Border& bd = t->tempBorder;
	TEMPLATE_WndIcons& ic = t->tempWndIcons;

	COLOR tint;
	tint.r = tint.g = tint.b = tint.a = 1.0f;
	// Halves the colours but not the opacity, so an inactive window gets darker without becoming
	// see-through.
	if (!active && !alwaysActive && Game::options.fadeOutInactive)
		tint.r = tint.g = tint.b = 0.5f;
	AD2D_Window::SetColor(tint.r, tint.g, tint.b, tint.a);

	int px = posX;
	int py = posY;
	int W = width;
	int H = height;
	// Every border piece is moved down by this height; it is 0 for a window without a header,
	// whose border then starts at the top.
	int hdr = (elements & ELEMENT_HEADER) ? hd.c_height : 0;
	AD2D_Viewport vp;

	// The template must supply the part and the window must have it switched on; the header below
	// follows the same rule.
	if (minimized == 0 && (t->elements & ELEMENT_BORDER) && (elements & ELEMENT_BORDER)) {
		vp.Create(px + bd.l_width, py + hdr + bd.t_height, px + W - bd.r_width - 1, py + H - bd.b_height - 1);
		gfx.SetViewport(vp);
		int bgW = bd.bg.GetWidth();
		int bgH = bd.bg.GetHeight();
		if (bd.repeatBG) {
			if (bgW != 0 && bgH != 0)
				TileGrid(gfx, bd.bg, 0, W, bgW, 0, H - hdr, bgH, 0, 0);
		}
		else if (bgW != 0)
			gfx.PutImage(0.0f, 0.0f, (float)(W - (bd.l_width + bd.r_width) + 1),
				(float)(H - (bd.t_height + hdr + bd.b_height) + 1), bd.bg);

		if (bd.t.GetWidth() != 0) {
			vp.Create(px + bd.tl_width, py + hdr + bd.t_y, px + W - bd.tr_width - 1, py + hdr + bd.t.GetHeight() - 1);
			gfx.SetViewport(vp);
			TileH(gfx, bd.t, W, 0, doPOINT(0, 0));
		}
		if (bd.l.GetWidth() != 0) {
			vp.Create(px + bd.l_x, py + hdr + bd.tl_height, px + bd.l.GetWidth() - 1, py + H - bd.bl_height - 1);
			gfx.SetViewport(vp);
			TileV(gfx, bd.l, H - hdr, 0, doPOINT(0, 0));
		}
		if (bd.r.GetWidth() != 0) {
			vp.Create(px + W - bd.r.GetWidth() + bd.r_x, py + hdr + bd.tr_height, px + W + bd.r_x - 1, py + H - bd.br_height - 1);
			gfx.SetViewport(vp);
			TileV(gfx, bd.r, H - hdr, 0, doPOINT(0, 0));
		}
		if (bd.b.GetWidth() != 0) {
			vp.Create(px + bd.bl_width, py + H - bd.b.GetHeight(), px + W - bd.br_width - 1, py + H - 1);
			gfx.SetViewport(vp);
			TileH(gfx, bd.b, W, 0, doPOINT(0, 0));
		}

		// The corners come after the edges, so they cover the edge tiles wherever the two overlap.
		vp.Create(px + bd.tl_x, py + hdr + bd.tl_y, px + bd.tl_x + bd.tl.GetWidth() - 1, py + hdr + bd.tl_y + bd.tl.GetHeight() - 1);
		gfx.SetViewport(vp);
		gfx.PutImage(0, 0, bd.tl);
		vp.Create(px + W - bd.tr.GetWidth() + bd.tr_x, py + hdr + bd.tr_y, px + W + bd.tr_x - 1, py + hdr + bd.tr_y + bd.tr.GetHeight() - 1);
		gfx.SetViewport(vp);
		gfx.PutImage(0, 0, bd.tr);
		vp.Create(px + bd.bl_x, py + H - bd.bl.GetHeight() + bd.bl_y, px + bd.bl_x + bd.bl.GetWidth() - 1, py + H + bd.bl_y - 1);
		gfx.SetViewport(vp);
		gfx.PutImage(0, 0, bd.bl);
		vp.Create(px + W - bd.br.GetWidth() + bd.br_x, py + H - bd.br.GetHeight() + bd.br_y, px + W + bd.br_x - 1, py + H + bd.br_y - 1);
		gfx.SetViewport(vp);
		gfx.PutImage(0, 0, bd.br);
	}

	if ((t->elements & ELEMENT_HEADER) && (elements & ELEMENT_HEADER)) {
		vp.Create(px + hd.l_x, py + hd.l_y, px + hd.l.GetWidth() - 1, py + hd.l.GetHeight() - 1);
		gfx.SetViewport(vp);
		gfx.PutImage(0, 0, hd.l);
		if (hd.c.GetWidth() != 0) {
			vp.Create(px + hd.l_width, py + hd.c_y, px + W - hd.r_width - 1, py + hd.c_y + hd.c.GetHeight() - 1);
			gfx.SetViewport(vp);
			TileH(gfx, hd.c, W, 0, doPOINT(0, 0));
		}
		vp.Create(px + W - hd.r_width, py + hd.r_y, px + W + hd.r_x - 1, py + hd.r_y + hd.r.GetHeight() - 1);
		gfx.SetViewport(vp);
		gfx.PutImage(0, 0, hd.r);

		vp.Create(px, py, px + W - 1, py + hd.c_height - 1);
		gfx.SetViewport(vp);
		int tx = hd.t_offsetx;
		int ty = hd.t_offsety;

		ContainerWindow* containerWindow = dynamic_cast<ContainerWindow*>(this);
		Container* container = containerWindow ? containerWindow->GetContainer() : NULL;
		if (container) {
			Item item;
			item.SetID(container->GetID());
			float iw = 20.0f, ih = 20.0f, pw = 20.0f, ph = 20.0f;
			ItemType* type = item();
			if (type) {
				// Larger items are shrunk to fit the 20 pixel box. With a size of 2 by 1 and
				// m_skip 64 the factor is 32 * 2 / 64 = 1, so the box stays 20 while one tile is
				// drawn at 10, and the offset iw - pw moves it 10 to the right. With m_skip 32 the
				// factor is 2 and the box shrinks to 10.
				int d = std::max(type->m_width, type->m_height);
				// The size byte comes from the data file: without one the picture keeps its box.
				float factor = (d > 1 && type->m_skip != 0) ? 32.0f * d / type->m_skip : 1.0f;
				iw = ih = 20.0f / factor;
				if (d > 0)
					pw = ph = 20.0f / d;
			}
			item.PrintItem(&gfx, Position(0, 0, 0), tx + (iw - pw), ty + (hd.c_height - ih) / 2 + (ih - ph), pw, ph, 0);
			tx += (int)iw + 2;
		}

		if (t->font)
			gfx.Print((float)tx, (float)(ty + (hd.c_height - 14) / 2), 14.0f, *t->font, title.c_str(), false);

		if (t->elements & ELEMENT_WNDICONS) {
			bool child = container && container->IsChild();
			// The strip holds two icons, or three for a child container, and is filled from the
			// right. With icons 12 wide and a child, s is 36: close goes to 24, minimize to 12 and
			// moveup to 0.
			int s = 2 * ic.w + (child ? ic.w : 0);
			vp.Create(px + W - ic.x - s, py + ic.y, px + W - ic.x - 1, py + ic.y + ic.h - 1);
			gfx.SetViewport(vp);
			// A button that is switched off is drawn at half opacity, and the tint is set back
			// before the next icon.
			AD2D_Window::SetColor(tint.r, tint.g, tint.b, closeAbility ? tint.a : tint.a / 2);
			gfx.PutImage(s - ic.w, 0, ic.close);
			AD2D_Window::SetColor(tint.r, tint.g, tint.b, minimizeAbility ? tint.a : tint.a / 2);
			gfx.PutImage(s - 2 * ic.w, 0, ic.minimize);
			AD2D_Window::SetColor(tint.r, tint.g, tint.b, tint.a);
			if (child)
				gfx.PutImage(s - 3 * ic.w, 0, ic.moveup);
		}
	}

	// The content comes last and is left out while minimized, when only the header remains.
	if (minimized == 0) {
		vp.Create(px, py, px + W - 1, py + H - 1);
		gfx.SetViewport(vp);
		POINT d = doPOINT(0, 0);
		wndContainer.Print(d, gfx);
	}
}

// ---- Container window ----

namespace {

// The item slots of a window that show a container about to be deleted go blank.
void ForgetContainer(WindowElementContainer* parent, Container* container) {
	// Slots are matched by pointer, so others that show a different container keep theirs. Nested
	// containers are searched to any depth.
	for (std::list<WindowElement*>::iterator it = parent->elements.begin(); it != parent->elements.end(); it++) {
		WindowElement* element = *it;
		if (WindowElementItemContainer* slot = dynamic_cast<WindowElementItemContainer*>(element)) {
			if (slot->container == container)
				slot->container = NULL;
		}
		else if (WindowElementContainer* child = dynamic_cast<WindowElementContainer*>(element))
			ForgetContainer(child, container);
	}
	// The pages of hidden tabs are nobody's children.
	if (WindowElementTab* tabs = dynamic_cast<WindowElementTab*>(parent))
		for (TabList::iterator it = tabs->tabList.begin(); it != tabs->tabList.end(); it++)
			if (it->second && !it->second->GetParent())
				ForgetContainer(it->second, container);
}

}

// Stores the container without registering anything; AddContainerWindow does that, and until then
// destroying the window leaves the container alone.
ContainerWindow::ContainerWindow(unsigned char type, int x, int y, Container* container, WindowTemplate* wndTemplate) :
	Window(type, x, y, wndTemplate), container(container) { }

ContainerWindow::~ContainerWindow() {
	LOCKCLASS lockClass(lockContainerWindow);
	if (!container)
		return;
	// Only the registered window takes its container with it; another one showing
	// the same index must not delete the container of the window that replaced it.
	uint8_t index = container->GetIndex();
	ContainerWindowsMap::iterator it = containers.find(index);
	if (it != containers.end() && it->second == this)
		RemoveContainerWindow(index);
}

Container* ContainerWindow::GetContainer() {
	LOCKCLASS lockClass(lockContainerWindow);
	return container;
}

uint8_t ContainerWindow::GetIndex() {
	LOCKCLASS lockClass(lockContainerWindow);
	// The 0 returned here can also be a real index, so a caller that has to tell them apart asks
	// GetContainer first.
	if (!container) {
		Logger::AddLog("ContainerWindow::GetIndex()", "Pointer to container is NULL!", LOG_ERROR);
		return 0;
	}
	return container->GetIndex();
}

void ContainerWindow::AddContainerWindow(ContainerWindow* containerWindow) {
	LOCKCLASS lockClass(lockContainerWindow);
	if (!containerWindow) {
		Logger::AddLog("ContainerWindow::AddContainerWindow()", "Pointer to containerWindow is NULL!", LOG_ERROR);
		return;
	}

	uint8_t index = containerWindow->GetIndex();
	ContainerWindowsMap::iterator it = containers.find(index);
	if (it != containers.end()) {
		// Registering the same window again would delete the container it still shows.
		if (it->second == containerWindow)
			return;
		Logger::AddLog("ContainerWindow::AddContainerWindow()", "ContainerWindow with given index already exist!", LOG_WARNING);
		ContainerWindow* old = it->second;
		// The old window no longer holds a container, nor do its slots: the registry
		// deletes it now, while the old window may still be drawn and clicked.
		if (old) {
			// The slots go first because they are found through old->container, which the next
			// step clears. With that pointer gone, the old window's destructor returns early and
			// cannot touch the index again.
			ForgetContainer(&old->wndContainer, old->container);
			old->container = NULL;
		}
		RemoveContainerWindow(index);
	}

	// The old entry has to be gone by now, as containers are removed by index: if index 3 were
	// removed after this call, the new container would go instead of the old one.
	Container::AddContainer(containerWindow->GetContainer());
	containers[index] = containerWindow;
}

ContainerWindow* ContainerWindow::GetContainerWindow(unsigned char index) {
	LOCKCLASS lockClass(lockContainerWindow);
	ContainerWindowsMap::iterator it = containers.find(index);
	if (it == containers.end())
		return NULL;
	return it->second;
}

void ContainerWindow::RemoveContainerWindow(unsigned char index) {
	LOCKCLASS lockClass(lockContainerWindow);
	ContainerWindowsMap::iterator it = containers.find(index);
	if (it == containers.end()) {
		Logger::AddLog("ContainerWindow::RemoveContainerWindow()", "ContainerWindow with given index not exist!", LOG_ERROR);
		return;
	}
	// Drops the entry first, so the window can no longer be looked up while its container is being
	// removed. The window object itself is left to its owner.
	containers.erase(it);
	// Must come before the removal, since the container is looked up by its index and item slots
	// have to let go of the pointer while it is still valid.
	WindowElementItemContainer::ForgetContainer(Container::GetContainer(index));
	Container::RemoveContainer(index);
}
