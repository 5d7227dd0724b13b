/*
 * Keeps a tree of GUI elements, in which containers own their children, and works out where each
 * one lands on screen. Drawing goes from parent to child: every level clips its own viewport to
 * the current one and hands down how much was cut at the left and top, so that children can
 * recover their unclipped origin. The scroll offsets of a container move its children both in
 * drawing and in absolute positions. Resizing a container first settles the scroll range and bars,
 * then passes the change of room on to the locked and aligned children. A viewport changed for
 * drawing has to be set back before the next sibling draws, because the siblings read it as their
 * parent's.
 */
#include "gui/window_elements.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>

#include "core/allocator.h"
#include "core/luascript.h"
#include "media/icons.h"
#include "gui/window_draw.h"
#include "gui/windows_list.h"

using namespace windraw;

// The element base (position, visibility, focus, drawing its frame) and the element
// container that holds, scrolls, clips and draws child elements.

namespace {

// Clips one axis of next to current; gives what was cut before current's start.
int AdjustAxis(int cStart, int cSize, int32_t& nStart, int32_t& nSize) {
	// Both ranges are handled by their first and last pixel. With current at 10, size 100, and
	// next at 4, size 20, the start moves to 10, the end stays 23, the size becomes 14 and the cut
	// is 6.
	int c1 = cStart;
	int c2 = cStart + cSize - 1;
	int n1 = nStart;
	int n2 = nStart + nSize - 1;
	int cut = 0;
	bool changed = false;
	if (c1 > n1) {
		cut = c1 - n1;
		n1 = c1;
		changed = true;
	}
	if (c2 < n2) {
		n2 = c2;
		changed = true;
	}
	// Next lies wholly before current: the start was already moved to c1, so an end of c1 - 1
	// gives size 0.
	if (c1 > n2) {
		n2 = c1 - 1;
		changed = true;
	}
	// Next lies wholly after current. For current 0 to 99 and next 150 to 169 both ends become 99,
	// which would still be one pixel; the check below turns that into an empty range.
	if (c2 < n1) {
		n1 = c2;
		changed = true;
	}
	// A range that clipping brought down to one pixel counts as empty. An element that is one
	// pixel wide by itself and was not clipped keeps its pixel.
	if (changed && n1 == n2)
		n2 = n1 - 1;
	nStart = n1;
	nSize = n2 - n1 + 1;
	// A frame thinner than its skin must not hand the renderer a negative size.
	if (nSize < 0)
		nSize = 0;
	return cut;
}

}

WindowElement::WindowElement() :
	align(0), posX(0), posY(0), width(0), height(0), border(0), fontSize(14),
	window(NULL), wndTemplate(NULL), parent(NULL), flags(FLAG_NONE),
	active(false), alwaysActive(false), lockWidth(false), lockHeight(false), visible(true), enabled(true),
	shine(0), objectID(GUIObjects::Register(this)) { }

// The parent's list is not touched here. A child that is deleted alone has to leave its container
// through RemoveElement first, or the container would keep a dead pointer and delete it again.
WindowElement::~WindowElement() {
	GUIObjects::Unregister(this);
	// A script's handle of it dies with it, alone or as part of a mouse holder.
	LuaScript::UnregisterHandle(this);
	// A press or drag on it ends with it, however it goes (a view rebuilt, a tab removed).
	if (Windows::wnds)
		Windows::wnds->DropDeadHolder();
}

// Only stores the pointer; the container's override also hands it to its children.
void WindowElement::SetWindow(Window* wnd) {
	window = wnd;
}

void WindowElement::SetParent(WindowElementContainer* parent) {
	this->parent = parent;
}

void WindowElement::SetSize(unsigned short width, unsigned short height) {
	this->width = width;
	this->height = height;
}

void WindowElement::SetBorder(int border) {
	this->border = border;
}

void WindowElement::SetFontSize(int fontSize) {
	this->fontSize = fontSize;
}

std::string WindowElement::GetComment() {
	return comment;
}

void WindowElement::OpenMenu(Mouse&, Keyboard&, std::list<MenuData>&) { }

void WindowElement::Print(POINT& d, AD2D_Window& gfx) {
	AD2D_Viewport saved;
	BeginPrint(d, gfx, saved);
	gfx.SetViewport(saved);
}

POINT WindowElement::OpenViewport(POINT& d, AD2D_Window& gfx, AD2D_Viewport& current, AD2D_Viewport& own, POINT& corner, int inset) {
	POINT scroll = GetParentScrollOffset();
	// The current viewport may start later than the parent's real corner, by d. Taking d off
	// restores that corner: with a viewport starting at 100, d.x of 6, posX 10 and no scroll or
	// inset, the element's corner is 104.
	corner.x = current.startX + posX - scroll.x - d.x - inset;
	corner.y = current.startY + posY - scroll.y - d.y - inset;
	own.startX = corner.x;
	own.startY = corner.y;
	own.width = width;
	own.height = height;
	// Corner was stored before this call and stays unclipped, while own is cut down to what shows.
	POINT diff = AdjustViewport(current, own);
	gfx.SetViewport(own);
	return diff;
}

POINT WindowElement::BeginPrint(POINT& d, AD2D_Window& gfx, AD2D_Viewport& saved, POINT* corner) {
	saved = gfx.GetCurrentViewport();
	AD2D_Viewport next;
	POINT origin;
	return OpenViewport(d, gfx, saved, next, corner ? *corner : origin);
}

void WindowElement::Place(uint8_t align, int32_t posX, int32_t posY, uint16_t width, uint16_t height, WindowTemplate* wndTemplate) {
	this->align = align;
	this->posX = posX;
	this->posY = posY;
	this->width = width;
	this->height = height;
	this->wndTemplate = wndTemplate;
}

void WindowElement::SetWindowTemplate(WindowTemplate* wndTemplate) {
	this->wndTemplate = wndTemplate;
}

WindowTemplate* WindowElement::GetWindowTemplate() {
	return wndTemplate;
}

Window* WindowElement::GetWindow() {
	return window;
}

WindowElementContainer* WindowElement::GetParent() {
	return parent;
}

void WindowElement::SetPosition(int x, int y) {
	posX = x;
	posY = y;
}

POINT WindowElement::GetPosition() {
	return doPOINT(posX, posY);
}

POINT WindowElement::GetSize() {
	return doPOINT(width, height);
}

// Adds to the bits already set; ClearFlags is what takes bits away.
void WindowElement::SetFlags(unsigned int flags) {
	this->flags |= flags;
}

void WindowElement::ClearFlags(unsigned int flags) {
	this->flags &= ~flags;
}

bool WindowElement::CheckFlags(unsigned int) {
	return (flags & FLAG_TEXTTIME) != 0;
}

void WindowElement::SetAlwaysActive(bool state) {
	alwaysActive = state;
}

void WindowElement::SetVisible(bool state) {
	visible = state;
}

void WindowElement::SetEnabled(bool state) {
	enabled = state;
}

void WindowElement::SetShine(unsigned int shine) {
	this->shine = shine;
}

unsigned int WindowElement::GetShine() {
	return shine;
}

bool WindowElement::IsActive() {
	return active;
}

void WindowElement::SetComment(std::string comment) {
	this->comment = comment;
}

void WindowElement::SetLocks(bool width, bool height) {
	lockWidth = width;
	lockHeight = height;
}

// An empty callback removes the action instead of storing something that cannot be called. The two
// setters below follow the same rule.
void WindowElement::SetAction(ElementCallback function) {
	if (function.empty())
		func.Clear();
	else
		func.PushFunction(function);
}

void WindowElement::SetOnActivate(ElementCallback function) {
	if (function.empty())
		funcOnActivate.Clear();
	else
		funcOnActivate.PushFunction(function);
}

void WindowElement::SetOnDeactivate(ElementCallback function) {
	if (function.empty())
		funcOnDeactivate.Clear();
	else
		funcOnDeactivate.PushFunction(function);
}

POINT WindowElement::GetParentScrollOffset() {
	if (!parent)
		return doPOINT(0, 0);
	// The offsets are floats but elements move by whole pixels. GetAbsolutePosition and the
	// background tiling cut off the fraction the same way, which keeps them in line with the drawn
	// children.
	return doPOINT((int)parent->scrollH, (int)parent->scrollV);
}

// The axes are clipped independently, and the result is what the next level down takes as its d.
POINT WindowElement::AdjustViewport(AD2D_Viewport& current, AD2D_Viewport& next) {
	POINT cut;
	cut.x = AdjustAxis(current.startX, current.width, next.startX, next.width);
	cut.y = AdjustAxis(current.startY, current.height, next.startY, next.height);
	return cut;
}

// Walks up through the containers, adding each one's position and frame and subtracting its
// scroll. An element at y 10, in a bordered container at y 30 with a top frame of 4 and scrolled
// by 15, gives 29. Clipping plays no part, so the position may lie outside the visible area.
POINT WindowElement::GetAbsolutePosition(bool withWindow) {
	POINT pos = doPOINT(posX, posY);
	for (WindowElementContainer* container = parent; container; container = container->parent) {
		pos.x += container->posX;
		pos.y += container->posY;
		if (container->border != 0 && wndTemplate) {
			pos.x += wndTemplate->tempContainer.l_width;
			pos.y += wndTemplate->tempContainer.t_height;
		}
		pos.x -= (int)container->scrollH;
		pos.y -= (int)container->scrollV;
	}
	if (withWindow && window) {
		pos.x += window->posX;
		pos.y += window->posY;
	}
	return pos;
}

void WindowElement::PrintShine(POINT& d, AD2D_Window& gfx) {
	// The top byte of shine holds the strength in its two low bits and the blend mode above them;
	// the lower bytes are red, green and blue from the lowest up. 0x010000FF is thus a red shine
	// of strength 1 with additive blending, and a strength of 0 draws nothing.
	uint8_t control = (uint8_t)(shine >> 24);
	int strength = control & 3;
	if (strength == 0)
		return;
	int blendMode = control >> 2;

	COLOR old = AD2D_Window::GetColor();
	// A new random value at every draw makes the shine flicker: its alpha goes from a quarter to
	// just under three quarters of the current one.
	float flicker = (float)(rand() % 1000) / 2000.0f;
	AD2D_Window::SetBlendFunc(BLEND_SRCALPHA, blendMode == 0 ? BLEND_ONE : BLEND_INVSRCALPHA);
	AD2D_Window::SetColor((float)(shine & 0xFF) / 255.0f, (float)((shine >> 8) & 0xFF) / 255.0f,
		(float)((shine >> 16) & 0xFF) / 255.0f, old.a * (0.25f + flicker));

	// The image reaches past the element by 5% of its size per strength step on each side, so a
	// width of 40 at strength 2 gives 4 pixels left and right.
	float mx = (float)width * 0.05f * (float)strength;
	float my = (float)height * 0.05f * (float)strength;
	POINT scroll = GetParentScrollOffset();
	float x = (float)(posX - scroll.x - d.x);
	float y = (float)(posY - scroll.y - d.y);
	AD2D_Image* shiner = Icons::GetShinerIcon();
	if (shiner)
		gfx.PutImage(x - mx, y - my, x + width + mx, y + height + my, *shiner);

	// Blending and colour are global drawing state; without setting them back the element drawn
	// next would take on the shine's.
	AD2D_Window::SetBlendFunc(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
	AD2D_Window::SetColor(old.r, old.g, old.b, old.a);
}

WindowElementContainer::WindowElementContainer() :
	scrollH(0.0f), scrollV(0.0f), intWidth(0), intHeight(0),
	cntbackground(false), cntborder(false), scroll(false), hAlwaysVisible(false), vAlwaysVisible(false) { }

WindowElementContainer::~WindowElementContainer() {
	DeleteAllElements();
}

void WindowElementContainer::Create(unsigned char align, int x, int y, unsigned short width, unsigned short height,
	bool background, bool border, WindowTemplate* wndTemplate) {
	Place(align, x, y, width, height, wndTemplate);
	cntbackground = background;
	// The parameter hides the inherited border field, which is left as it was. cntborder decides
	// whether the frame is drawn, border whether GetFrameInsets counts its widths.
	cntborder = border;
	scroll = true;
	hAlwaysVisible = false;
	vAlwaysVisible = false;
}

void WindowElementContainer::SetScroll(bool state) {
	scroll = state;
}

void WindowElementContainer::SetScrollAlwaysVisible(bool horizontal, bool vertical) {
	hAlwaysVisible = horizontal;
	vAlwaysVisible = vertical;
}

void WindowElementContainer::SetContainerBackground(bool state) {
	cntbackground = state;
}

void WindowElementContainer::SetContainerBorder(bool state) {
	cntborder = state;
}

void WindowElementContainer::SetIntSize(unsigned short width, unsigned short height) {
	intWidth = width;
	intHeight = height;
}

RECT WindowElementContainer::GetFrameInsets(bool checkPart) {
	RECT insets = { 0, 0, 0, 0 };
	if (border != 0 && wndTemplate && (!checkPart || HasPart(wndTemplate, ELEMENT_CONTAINER))) {
		insets.left = wndTemplate->tempContainer.l_width;
		insets.top = wndTemplate->tempContainer.t_height;
		insets.right = wndTemplate->tempContainer.r_width;
		insets.bottom = wndTemplate->tempContainer.b_height;
	}
	return insets;
}

POINT WindowElementContainer::GetAlwaysVisibleBars() {
	POINT bars = doPOINT(0, 0);
	if (scroll && HasPart(wndTemplate, ELEMENT_SCROLL)) {
		if (vAlwaysVisible)
			bars.x = wndTemplate->tempScroll.w;
		if (hAlwaysVisible)
			bars.y = wndTemplate->tempScroll.h;
	}
	return bars;
}

// Gives the room left for content, not the content size that SetIntSize stores. A width of 200
// with frame sides of 4 and an always-visible bar of 12 gives 180. A bar that appears only because
// the content overflows is not taken off.
POINT WindowElementContainer::GetIntSize() {
	RECT frame = GetFrameInsets(true);
	POINT bars = GetAlwaysVisibleBars();
	return doPOINT(width - (frame.left + frame.right) - bars.x, height - (frame.top + frame.bottom) - bars.y);
}

// Gives how far the content can scroll on each axis, not where it is scrolled to now; 0 means that
// it fits. One bar takes room from the other axis and may make that overflow too, hence the second
// test in each branch.
POINT WindowElementContainer::GetScrollOffset() {
	RECT frame = GetFrameInsets(true);
	int fw = frame.left + frame.right;
	int fh = frame.top + frame.bottom;
	POINT bars = GetAlwaysVisibleBars();
	int av = bars.x;
	int ah = bars.y;
	bool sb = scroll && HasPart(wndTemplate, ELEMENT_SCROLL);
	int w = sb ? wndTemplate->tempScroll.w : 0;
	int h = sb ? wndTemplate->tempScroll.h : 0;

	POINT range = doPOINT(0, 0);
	if (width - fw - av < intWidth) {
		range.x = intWidth - (width - fw - av);
		if (sb && height - fh - h < intHeight) {
			range.y = intHeight - (height - fh - h);
			range.x += w - av;
		}
	}
	else if (height - fh - ah < intHeight) {
		range.y = intHeight - (height - fh - ah);
		// The vertical bar narrows the view. With a 100 by 100 view, bars of 12 and content of 95
		// by 150, the height gives 50; only 88 then remain for 95, so x becomes 7, and the
		// horizontal bar raises y to 62. A bar that is always visible was already counted, so only
		// the difference is added.
		if (sb && width - fw - w < intWidth) {
			range.x = intWidth - (width - fw - w);
			range.y += h - ah;
		}
	}
	return range;
}

// Sizes the container so that its content fits without scrolling; with no content size set it
// stays as it is. Going through SetSize lets the children follow the change.
void WindowElementContainer::AdjustSize() {
	if (intWidth == 0 && intHeight == 0)
		return;
	int fw = 0, fh = 0;
	if (wndTemplate) {
		fw = wndTemplate->tempContainer.l_width + wndTemplate->tempContainer.r_width;
		fh = wndTemplate->tempContainer.t_height + wndTemplate->tempContainer.b_height;
	}
	POINT bars = GetAlwaysVisibleBars();
	SetSize((unsigned short)(intWidth + fw + bars.x), (unsigned short)(intHeight + fh + bars.y));
}

// From here on the container owns the element and deletes it with itself. An element that already
// has a parent is ignored, so moving one means removing it from the old container first.
void WindowElementContainer::AddElement(WindowElement* element) {
	if (!element || element->parent)
		return;
	element->SetWindow(window);
	element->SetParent(this);
	elements.push_back(element);
	// List iterators stay valid while other children come and go, so the stored place needs no
	// update until this child itself is erased.
	positions[element] = Position{ std::prev(elements.end()), additions++ };
}

// Takes the element out without deleting it; the caller owns it afterwards.
void WindowElementContainer::RemoveElement(WindowElement* element) {
	if (!element)
		return;
	element->SetWindow(NULL);
	element->SetParent(NULL);
	std::unordered_map<WindowElement*, Position>::iterator found = positions.find(element);
	if (found == positions.end())
		return;
	// The children after the one taken out move a place forward.
	if (cursorNumber >= 0) {
		// Has to happen before the erase, which would leave the cursor pointing at a freed node.
		// Removing child 2 while the cursor is on child 5 makes that one number 4; comparing the
		// added counts tells which stands first without walking the list.
		if (found->second.at == cursor)
			cursorNumber = -1;
		else if (found->second.added < cursorAdded)
			cursorNumber--;
	}
	elements.erase(found->second.at);
	positions.erase(found);
}

// Lets go of the children without deleting them, so whoever calls this must still hold them.
void WindowElementContainer::RemoveAllElements() {
	for (std::list<WindowElement*>::iterator it = elements.begin(); it != elements.end(); it++) {
		if (*it) {
			(*it)->SetWindow(NULL);
			(*it)->SetParent(NULL);
		}
	}
	elements.clear();
	positions.clear();
	cursorNumber = -1;
}

void WindowElementContainer::DeleteAllElements() {
	// Taken out of the list first, so that a child's destructor never meets a half-emptied list.
	std::list<WindowElement*> children;
	children.swap(elements);
	positions.clear();
	cursorNumber = -1;
	for (std::list<WindowElement*>::iterator it = children.begin(); it != children.end(); it++)
		if (*it)
			delete_debug(*it, M_PLACE);
}

// Follows the parent links upwards, so the cost is the depth of the tree and not the number of
// children; null gives false.
bool WindowElementContainer::Holds(WindowElement* element) {
	for (WindowElement* e = element; e; e = e->parent)
		if (e == this)
			return true;
	return false;
}

void WindowElementContainer::ClearView() {
	// The focus is taken away without its callbacks: they would run on what is deleted.
	Window::DropFocusWithin(this, true);
	DeleteAllElements();
	// A press or drag that named one of the elements ends.
	if (Windows::wnds)
		Windows::wnds->DropDeadHolder();
}

int WindowElementContainer::GetElementsSize() {
	return (int)elements.size();
}

WindowElement* WindowElementContainer::ElementAt(int number) {
	if (number < 0 || elements.empty())
		return NULL;
	int last = (int)std::min<size_t>(elements.size() - 1, INT_MAX);
	number = std::min(number, last);
	// From the nearest of the first child, the last and the one found last.
	std::list<WindowElement*>::iterator it = elements.begin();
	int at = 0;
	// With 100 children and number 60 the end is nearer, 39 steps against 60. If the last call
	// found child 58, the cursor wins below with 2 steps.
	if (last - number < number) {
		it = std::prev(elements.end());
		at = last;
	}
	if (cursorNumber >= 0 && std::abs(number - cursorNumber) < std::abs(number - at)) {
		it = cursor;
		at = cursorNumber;
	}
	for (; at < number; at++)
		it++;
	for (; at > number; at--)
		it--;
	std::unordered_map<WindowElement*, Position>::iterator found = positions.find(*it);
	cursor = it;
	cursorNumber = found != positions.end() ? number : -1;
	cursorAdded = found != positions.end() ? found->second.added : 0;
	return *it;
}

void WindowElementContainer::SetWindow(Window* wnd) {
	for (std::list<WindowElement*>::iterator it = elements.begin(); it != elements.end(); it++)
		if (*it)
			(*it)->SetWindow(wnd);
	window = wnd;
}

void WindowElementContainer::SetSize(unsigned short width, unsigned short height) {
	int oldWidth = this->width;
	int oldHeight = this->height;
	// Has to be read before the new size is stored, as it is worked out from the current width and
	// height.
	POINT oldRange = GetScrollOffset();

	this->width = width;
	this->height = height;
	POINT newRange = GetScrollOffset();

	// A larger view shortens the scroll range; an offset left beyond it would show empty space
	// past the content's end.
	if (scrollH > (float)newRange.x)
		scrollH = (float)newRange.x;
	if (scrollV > (float)newRange.y)
		scrollV = (float)newRange.y;

	int barW = wndTemplate ? wndTemplate->tempScroll.w : 0;
	int barH = wndTemplate ? wndTemplate->tempScroll.h : 0;
	int dw = 0;
	// The vertical bar depends on the y range but takes width, so its coming or going changes the
	// room across. An always-visible bar takes its room before and after alike and changes
	// nothing.
	if (!vAlwaysVisible) {
		if (oldRange.y != 0 && newRange.y == 0)
			dw = barW;
		else if (oldRange.y == 0 && newRange.y != 0)
			dw = -barW;
	}
	int dh = 0;
	if (!hAlwaysVisible) {
		if (oldRange.x != 0 && newRange.x == 0)
			dh = barH;
		else if (oldRange.x == 0 && newRange.x != 0)
			dh = -barH;
	}

	// The change of the room for children, not just of the outer size: growing from 200 to 220
	// while a bar of 12 disappears gives 32.
	int changeW = (int)width - oldWidth + dw;
	int changeH = (int)height - oldHeight + dh;
	for (std::list<WindowElement*>::iterator it = elements.begin(); it != elements.end(); it++) {
		WindowElement* element = *it;
		if (!element)
			continue;
		// SetSize is virtual, so a locked child that is itself a container passes the change on to
		// its own children.
		if (element->lockWidth || element->lockHeight) {
			int newWidth = element->width + (element->lockWidth ? changeW : 0);
			int newHeight = element->height + (element->lockHeight ? changeH : 0);
			// A child shrunk below nothing stays empty instead of wrapping to a huge size.
			element->SetSize((unsigned short)std::max(0, std::min(newWidth, 0xFFFF)),
				(unsigned short)std::max(0, std::min(newHeight, 0xFFFF)));
		}
		if (element->align & 2)
			element->posX += changeW;
		if (element->align & 8)
			element->posY += changeH;
	}
}

void WindowElementContainer::Print(POINT& d, AD2D_Window& gfx) {
	AD2D_Viewport saved = gfx.GetCurrentViewport();
	AD2D_Viewport cv;
	POINT corner;
	POINT d0 = OpenViewport(d, gfx, saved, cv, corner);
	int X = corner.x;
	int Y = corner.y;

	bool hasContainer = HasPart(wndTemplate, ELEMENT_CONTAINER);
	// A nested container without a border leaves its background undrawn and shows what lies
	// beneath; one without a parent paints it either way.
	if ((cntborder || !parent) && cntbackground && hasContainer) {
		TEMPLATE_Container& tc = wndTemplate->tempContainer;
		POINT cut = SetClipped(gfx, cv, X + tc.l_width, Y + tc.t_height, X + width - tc.r_width - 1, Y + height - tc.b_height - 1);
		int bgW = tc.bg.GetWidth();
		int bgH = tc.bg.GetHeight();
		if (bgW != 0 && bgH != 0) {
			// The remainder keeps the sign of the scroll, so tiles start at or before the edge and
			// move with the content: scrolled by 70 with tiles of 32, the first starts at -6. The
			// zero check above also guards these divisions.
			TileGrid(gfx, tc.bg, (-(int)scrollH) % bgW, width + bgW, bgW, (-(int)scrollV) % bgH, height + bgH, bgH, -cut.x, -cut.y);
		}
		gfx.SetViewport(cv);
	}

	AD2D_Viewport inner = cv;
	POINT innerCut = d0;
	if (cntborder && hasContainer) {
		TEMPLATE_Container& tc = wndTemplate->tempContainer;
		// The background went first, tiled with the scroll.
		PrintNinePiece(gfx, cv, X, Y, width, height, tc, false);

		inner.startX = X + tc.l_width;
		inner.startY = Y + tc.t_height;
		inner.width = width - tc.l_width - tc.r_width;
		inner.height = height - tc.t_height - tc.b_height;
		// Inner was set from the unclipped corner, so this cut is already the whole one and d0
		// must not be added. With X at 90, cv starting at 100 and a left frame of 4, the children
		// get 6.
		innerCut = AdjustViewport(cv, inner);
	}

	gfx.SetViewport(inner);
	// Children are drawn in the order they were added, so a later one covers an earlier one where
	// they overlap.
	for (std::list<WindowElement*>::iterator it = elements.begin(); it != elements.end(); it++) {
		WindowElement* element = *it;
		if (!element || !element->visible)
			continue;
		// Drawn before the element and in the container's viewport, so the shine lies behind it
		// and can reach past its edges.
		if (element->shine != 0)
			element->PrintShine(innerCut, gfx);
		element->Print(innerCut, gfx);
	}
	// The bars come after the children, lie over them and are clipped to the whole container
	// instead of its inner area.
	gfx.SetViewport(cv);

	if (scroll && HasPart(wndTemplate, ELEMENT_SCROLL)) {
		TEMPLATE_Scroll& ts = wndTemplate->tempScroll;
		RECT insets = GetFrameInsets(false);
		int left = insets.left, right = insets.right, top = insets.top, bottom = insets.bottom;
		POINT range = GetScrollOffset();
		bool hShown = range.x != 0 || hAlwaysVisible;
		if (hShown) {
			POINT cut = SetClipped(gfx, cv, X + left, Y + height - bottom - ts.h, X + width - right - 1, Y + height - bottom - 1);
			int span = width - left - right;
			TileH(gfx, ts.bgh, span, 0, cut);
			gfx.PutImage(0 - cut.x, 0 - cut.y, ts.l);
			gfx.PutImage(span - ts.r.GetWidth() - cut.x, 0 - cut.y, ts.r);
			// An always-visible bar with nothing to scroll gets no slider, which also avoids
			// dividing by a range of zero.
			if (range.x != 0) {
				// The way the slider can travel between the end pieces. With a span of 200, ends
				// of 12 and a slider of 20 it is 156, so halfway through the range the slider sits
				// at 90.
				int free = span - ts.l.GetWidth() - ts.r.GetWidth() - ts.brh.GetWidth();
				int x = ts.l.GetWidth() + (int)((float)free * (scrollH / (float)range.x));
				gfx.PutImage(x - cut.x, 0 - cut.y, ts.brh);
			}
		}
		if (range.y != 0 || vAlwaysVisible) {
			// Where both bars show, the horizontal one keeps the full width and the vertical one
			// ends above it.
			int hb = hShown ? ts.h : 0;
			POINT cut = SetClipped(gfx, cv, X + width - right - ts.w, Y + top, X + width - right - 1, Y + height - bottom - hb - 1);
			int span = height - top - bottom - hb;
			TileV(gfx, ts.bgv, span, 0, cut);
			gfx.PutImage(0 - cut.x, 0 - cut.y, ts.t);
			gfx.PutImage(0 - cut.x, span - ts.b.GetHeight() - cut.y, ts.b);
			if (range.y != 0) {
				int free = span - ts.t.GetHeight() - ts.b.GetHeight() - ts.brv.GetHeight();
				int y = ts.t.GetHeight() + (int)((float)free * (scrollV / (float)range.y));
				gfx.PutImage(0 - cut.x, y - cut.y, ts.brv);
			}
		}
	}

	gfx.SetViewport(saved);
}
