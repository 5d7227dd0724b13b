#include "gui/window_elements.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "core/allocator.h"
#include "core/luascript.h"
#include "world/container.h"
#include "game/game.h"
#include "media/icons.h"
#include "media/input.h"
#include "world/item.h"
#include "core/logger.h"
#include "core/realtime.h"
#include "world/thing.h"
#include "gui/window_draw.h"
#include "gui/window_tabs.h"
#include "gui/window_world.h"
#include "gui/windows_list.h"

using namespace windraw;

ContainerWindowsMap ContainerWindow::containers;
MUTEX ContainerWindow::lockContainerWindow;

// ---- Menu rows ----

MenuData::MenuData() : action(ACTION_NONE), data(NULL) { }

MenuData::MenuData(unsigned char action, TextString text, void* data) : action(action), text(text), data(data) { }

MenuData::MenuData(unsigned char action, std::string text, void* data) :
	action(action), text(text, (unsigned char)215), data(data) { }

MenuData::MenuData(const MenuData& menuData) : action(menuData.action), text(menuData.text), data(menuData.data) { }

MenuData::~MenuData() { }

MenuData& MenuData::operator=(const MenuData& menuData) {
	action = menuData.action;
	text = menuData.text;
	data = menuData.data;
	return *this;
}

void MenuData::ReleaseData() {
	if (!data)
		return;

	switch (action) {
		case ACTION_LOOK:
		case ACTION_USE:
		case ACTION_USEWITH:
		case ACTION_OPEN:
		case ACTION_OPENNEW:
		case ACTION_ROTATE:
		case ACTION_TRADEWITH:
		case ACTION_MOVETO:
		case ACTION_CLEARFREE:
			delete_debug((ThingData*)data, M_PLACE);
			break;
		case ACTION_COPYNAME:
		case ACTION_SENDMESSAGE:
		case ACTION_IGNORE:
		case ACTION_UNIGNORE:
		case ACTION_ADDTOVIP:
		case ACTION_COPY:
		case ACTION_COPYMESSAGE:
			delete_debug((std::string*)data, M_PLACE);
			break;
		case ACTION_ADDMARKER:
		case ACTION_EDITMARKER:
		case ACTION_REMOVEMARKER:
		case ACTION_ADDWAYPOINT:
		case ACTION_EDITWAYPOINT:
		case ACTION_REMOVEWAYPOINT:
			delete_debug((Position*)data, M_PLACE);
			break;
		case ACTION_EXECUTE:
			delete_debug((Signal*)data, M_PLACE);
			break;
		default:
			break;
	}
}

// ---- Object numbers ----

namespace {

MUTEX lockObjects;
uint32_t lastObjectID = 0;

struct ObjectEntry {
	uint32_t id;
	bool window;
};

std::unordered_map<const void*, ObjectEntry>& LiveObjects() {
	static std::unordered_map<const void*, ObjectEntry> objects;
	return objects;
}

std::unordered_map<uint32_t, const void*>& ObjectsByID() {
	static std::unordered_map<uint32_t, const void*> objects;
	return objects;
}

uint32_t RegisterObject(const void* object, bool window) {
	LOCKCLASS lockClass(lockObjects);
	uint32_t id = ++lastObjectID;
	ObjectEntry entry = { id, window };
	LiveObjects()[object] = entry;
	ObjectsByID()[id] = object;
	return id;
}

const void* FindObject(uint32_t id, bool window) {
	LOCKCLASS lockClass(lockObjects);
	std::unordered_map<uint32_t, const void*>::iterator it = ObjectsByID().find(id);
	if (it == ObjectsByID().end())
		return NULL;
	return LiveObjects()[it->second].window == window ? it->second : NULL;
}

}

uint32_t GUIObjects::Register(const void* object) {
	return RegisterObject(object, false);
}

void GUIObjects::Unregister(const void* object) {
	LOCKCLASS lockClass(lockObjects);
	std::unordered_map<const void*, ObjectEntry>::iterator it = LiveObjects().find(object);
	if (it == LiveObjects().end())
		return;
	ObjectsByID().erase(it->second.id);
	LiveObjects().erase(it);
}

uint32_t GUIObjects::GetID(const void* object) {
	LOCKCLASS lockClass(lockObjects);
	std::unordered_map<const void*, ObjectEntry>::iterator it = LiveObjects().find(object);
	return it == LiveObjects().end() ? 0 : it->second.id;
}

uint32_t GUIObjects::GetLastID() {
	LOCKCLASS lockClass(lockObjects);
	return lastObjectID;
}

bool GUIObjects::IsAlive(const void* object, uint32_t notAfter) {
	uint32_t id = GetID(object);
	return id != 0 && id <= notAfter;
}

WindowElement* GUIObjects::FindElement(uint32_t id) {
	return (WindowElement*)FindObject(id, false);
}

Window* GUIObjects::FindWindow(uint32_t id) {
	return (Window*)FindObject(id, true);
}

void* GUIObjects::AsRowData(uint32_t id) {
	return (void*)(uintptr_t)id;
}

uint32_t GUIObjects::FromRowData(void* data) {
	return (uint32_t)(uintptr_t)data;
}

// ---- Element base ----

namespace {

// Clips one axis of next to current; gives what was cut before current's start.
int AdjustAxis(int cStart, int cSize, int32_t& nStart, int32_t& nSize) {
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
	if (c1 > n2) {
		n2 = c1 - 1;
		changed = true;
	}
	if (c2 < n1) {
		n1 = c2;
		changed = true;
	}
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

WindowElement::~WindowElement() {
	GUIObjects::Unregister(this);
	// A script's handle of it dies with it, alone or as part of a mouse holder.
	LuaScript::UnregisterHandle(this);
	// A press or drag on it ends with it, however it goes (a view rebuilt, a tab removed).
	if (Windows::wnds)
		Windows::wnds->DropDeadHolder();
}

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

POINT WindowElement::BeginPrint(POINT& d, AD2D_Window& gfx, AD2D_Viewport& saved) {
	saved = gfx.GetCurrentViewport();
	POINT scroll = GetParentScrollOffset();
	AD2D_Viewport next;
	next.startX = saved.startX + posX - scroll.x - d.x;
	next.startY = saved.startY + posY - scroll.y - d.y;
	next.width = width;
	next.height = height;
	POINT diff = AdjustViewport(saved, next);
	gfx.SetViewport(next);
	return diff;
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
	return doPOINT((int)parent->scrollH, (int)parent->scrollV);
}

POINT WindowElement::AdjustViewport(AD2D_Viewport& current, AD2D_Viewport& next) {
	POINT cut;
	cut.x = AdjustAxis(current.startX, current.width, next.startX, next.width);
	cut.y = AdjustAxis(current.startY, current.height, next.startY, next.height);
	return cut;
}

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
	uint8_t control = (uint8_t)(shine >> 24);
	int strength = control & 3;
	if (strength == 0)
		return;
	int blendMode = control >> 2;

	COLOR old = AD2D_Window::GetColor();
	float flicker = (float)(rand() % 1000) / 2000.0f;
	AD2D_Window::SetBlendFunc(BLEND_SRCALPHA, blendMode == 0 ? BLEND_ONE : BLEND_INVSRCALPHA);
	AD2D_Window::SetColor((float)(shine & 0xFF) / 255.0f, (float)((shine >> 8) & 0xFF) / 255.0f,
		(float)((shine >> 16) & 0xFF) / 255.0f, old.a * (0.25f + flicker));

	float mx = (float)width * 0.05f * (float)strength;
	float my = (float)height * 0.05f * (float)strength;
	POINT scroll = GetParentScrollOffset();
	float x = (float)(posX - scroll.x - d.x);
	float y = (float)(posY - scroll.y - d.y);
	AD2D_Image* shiner = Icons::GetShinerIcon();
	if (shiner)
		gfx.PutImage(x - mx, y - my, x + width + mx, y + height + my, *shiner);

	AD2D_Window::SetBlendFunc(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
	AD2D_Window::SetColor(old.r, old.g, old.b, old.a);
}

// ---- Element container ----

WindowElementContainer::WindowElementContainer() :
	scrollH(0.0f), scrollV(0.0f), intWidth(0), intHeight(0),
	cntbackground(false), cntborder(false), scroll(false), hAlwaysVisible(false), vAlwaysVisible(false) { }

WindowElementContainer::~WindowElementContainer() {
	DeleteAllElements();
}

void WindowElementContainer::Create(unsigned char align, int x, int y, unsigned short width, unsigned short height,
	bool background, bool border, WindowTemplate* wndTemplate) {
	this->align = align;
	posX = x;
	posY = y;
	this->width = width;
	this->height = height;
	this->wndTemplate = wndTemplate;
	cntbackground = background;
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

POINT WindowElementContainer::GetIntSize() {
	RECT frame = GetFrameInsets(true);
	POINT bars = GetAlwaysVisibleBars();
	return doPOINT(width - (frame.left + frame.right) - bars.x, height - (frame.top + frame.bottom) - bars.y);
}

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
		if (sb && width - fw - w < intWidth) {
			range.x = intWidth - (width - fw - w);
			range.y += h - ah;
		}
	}
	return range;
}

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

void WindowElementContainer::AddElement(WindowElement* element) {
	if (!element || element->parent)
		return;
	element->SetWindow(window);
	element->SetParent(this);
	elements.push_back(element);
}

void WindowElementContainer::RemoveElement(WindowElement* element) {
	if (!element)
		return;
	element->SetWindow(NULL);
	element->SetParent(NULL);
	for (std::list<WindowElement*>::iterator it = elements.begin(); it != elements.end(); it++) {
		if (*it == element) {
			elements.erase(it);
			break;
		}
	}
}

void WindowElementContainer::RemoveAllElements() {
	for (std::list<WindowElement*>::iterator it = elements.begin(); it != elements.end(); it++) {
		if (*it) {
			(*it)->SetWindow(NULL);
			(*it)->SetParent(NULL);
		}
	}
	elements.clear();
}

void WindowElementContainer::DeleteAllElements() {
	// Taken out of the list first, so that a child's destructor never meets a half-emptied list.
	std::list<WindowElement*> children;
	children.swap(elements);
	for (std::list<WindowElement*>::iterator it = children.begin(); it != children.end(); it++)
		if (*it)
			delete_debug(*it, M_PLACE);
}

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

void WindowElementContainer::SetWindow(Window* wnd) {
	for (std::list<WindowElement*>::iterator it = elements.begin(); it != elements.end(); it++)
		if (*it)
			(*it)->SetWindow(wnd);
	window = wnd;
}

void WindowElementContainer::SetSize(unsigned short width, unsigned short height) {
	int oldWidth = this->width;
	int oldHeight = this->height;
	POINT oldRange = GetScrollOffset();

	this->width = width;
	this->height = height;
	POINT newRange = GetScrollOffset();

	if (scrollH > (float)newRange.x)
		scrollH = (float)newRange.x;
	if (scrollV > (float)newRange.y)
		scrollV = (float)newRange.y;

	int barW = wndTemplate ? wndTemplate->tempScroll.w : 0;
	int barH = wndTemplate ? wndTemplate->tempScroll.h : 0;
	int dw = 0;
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

	int changeW = (int)width - oldWidth + dw;
	int changeH = (int)height - oldHeight + dh;
	for (std::list<WindowElement*>::iterator it = elements.begin(); it != elements.end(); it++) {
		WindowElement* element = *it;
		if (!element)
			continue;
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
	POINT parentScroll = GetParentScrollOffset();
	int X = saved.startX + posX - parentScroll.x - d.x;
	int Y = saved.startY + posY - parentScroll.y - d.y;

	AD2D_Viewport cv;
	cv.startX = X;
	cv.startY = Y;
	cv.width = width;
	cv.height = height;
	POINT d0 = AdjustViewport(saved, cv);
	gfx.SetViewport(cv);

	bool hasContainer = HasPart(wndTemplate, ELEMENT_CONTAINER);
	if ((cntborder || !parent) && cntbackground && hasContainer) {
		TEMPLATE_Container& tc = wndTemplate->tempContainer;
		POINT cut = SetClipped(gfx, cv, X + tc.l_width, Y + tc.t_height, X + width - tc.r_width - 1, Y + height - tc.b_height - 1);
		int bgW = tc.bg.GetWidth();
		int bgH = tc.bg.GetHeight();
		if (bgW != 0 && bgH != 0) {
			TileGrid(gfx, tc.bg, (-(int)scrollH) % bgW, width + bgW, bgW, (-(int)scrollV) % bgH, height + bgH, bgH, -cut.x, -cut.y);
		}
		gfx.SetViewport(cv);
	}

	AD2D_Viewport inner = cv;
	POINT innerCut = d0;
	if (cntborder && hasContainer) {
		TEMPLATE_Container& tc = wndTemplate->tempContainer;
		POINT cut;
		if (tc.t.GetWidth() != 0) {
			cut = SetClipped(gfx, cv, X + tc.l_width, Y, X + width - tc.r_width - 1, Y + tc.t.GetHeight() - 1);
			TileH(gfx, tc.t, width - tc.l_width - tc.r_width, 0, cut);
		}
		if (tc.l.GetWidth() != 0) {
			cut = SetClipped(gfx, cv, X, Y + tc.t_height, X + tc.l.GetWidth() - 1, Y + height - tc.b_height - 1);
			TileV(gfx, tc.l, height - tc.t_height - tc.b_height, 0, cut);
		}
		if (tc.r.GetWidth() != 0) {
			cut = SetClipped(gfx, cv, X + width - tc.r.GetWidth(), Y + tc.t_height, X + width - 1, Y + height - tc.b_height - 1);
			TileV(gfx, tc.r, height - tc.t_height - tc.b_height, 0, cut);
		}
		if (tc.b.GetWidth() != 0) {
			cut = SetClipped(gfx, cv, X + tc.l_width, Y + height - tc.b.GetHeight(), X + width - tc.r_width - 1, Y + height - 1);
			TileH(gfx, tc.b, width - tc.l_width - tc.r_width, 0, cut);
		}
		cut = SetClipped(gfx, cv, X, Y, X + width - 1, Y + height - 1);
		gfx.PutImage(0 - cut.x, 0 - cut.y, tc.tl);
		gfx.PutImage(width - tc.tr.GetWidth() - cut.x, 0 - cut.y, tc.tr);
		gfx.PutImage(0 - cut.x, height - tc.bl.GetHeight() - cut.y, tc.bl);
		gfx.PutImage(width - tc.br.GetWidth() - cut.x, height - tc.br.GetHeight() - cut.y, tc.br);

		inner.startX = X + tc.l_width;
		inner.startY = Y + tc.t_height;
		inner.width = width - tc.l_width - tc.r_width;
		inner.height = height - tc.t_height - tc.b_height;
		innerCut = AdjustViewport(cv, inner);
	}

	gfx.SetViewport(inner);
	for (std::list<WindowElement*>::iterator it = elements.begin(); it != elements.end(); it++) {
		WindowElement* element = *it;
		if (!element || !element->visible)
			continue;
		if (element->shine != 0)
			element->PrintShine(innerCut, gfx);
		element->Print(innerCut, gfx);
	}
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
			if (range.x != 0) {
				int free = span - ts.l.GetWidth() - ts.r.GetWidth() - ts.brh.GetWidth();
				int x = ts.l.GetWidth() + (int)((float)free * (scrollH / (float)range.x));
				gfx.PutImage(x - cut.x, 0 - cut.y, ts.brh);
			}
		}
		if (range.y != 0 || vAlwaysVisible) {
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

// ---- Window ----

namespace {

bool Inside(const RECT& r, int x, int y) {
	return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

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

Window::Window(unsigned char type, int x, int y, WindowTemplate* wndTemplate) :
	elements(wndTemplate ? (uint16_t)wndTemplate->elements : 0), wndType(type), wndTemplate(wndTemplate),
	alwaysActive(false), minimized(0), posX(x), posY(y), width(0), height(0),
	defWidth(0), minWidth(0), maxWidth(0), defHeight(0), minHeight(0), maxHeight(0),
	lockToBorderWidth(false), lockToBorderHeight(false), lockResizeWidth(false), lockResizeHeight(false),
	closeAbility(true), minimizeAbility(true), hideAbility(false), activeElement(NULL),
	objectID(RegisterObject(this, true)) {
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

	if (minWidth != 0 && width < minWidth)
		width = minWidth;
	if (maxWidth != 0 && width > maxWidth)
		width = maxWidth;
	if (minHeight != 0 && height < minHeight)
		height = minHeight;
	if (maxHeight != 0 && height > maxHeight)
		height = maxHeight;

	Windows* wnds = Windows::wnds;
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
	if (wndContainer.intWidth == 0 && wndContainer.intHeight == 0)
		return;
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

	if ((elements & ELEMENT_HEADER) && (elements & ELEMENT_WNDICONS)) {
		TEMPLATE_WndIcons& icons = wndTemplate->tempWndIcons;
		int right = posX + width - icons.x;
		if (cx >= right - icons.w && cx < right && cy >= posY + icons.y && cy < posY + icons.y + icons.h)
			return true;
	}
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
	RECT v = Intersect(r, visible);
	if (v.left > v.right || v.top > v.bottom || !Inside(v, x, y))
		return NULL;

	WindowElement* result = container;

	WindowTemplate* t = container->wndTemplate;
	if (container->scroll && HasPart(t, ELEMENT_SCROLL)) {
		POINT range = container->GetScrollOffset();
		int w = t->tempScroll.w;
		int h = t->tempScroll.h;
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
		er.left = ix + element->posX - scrollH;
		er.top = iy + element->posY - scrollV;
		er.right = er.left + element->width - 1;
		er.bottom = er.top + element->height - 1;
		if (!Inside(er, x, y) || !Inside(inner, x, y))
			continue;
		result = element;
		WindowElementContainer* child = dynamic_cast<WindowElementContainer*>(element);
		if (child) {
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
	if (activeElement && activeElement->alwaysActive)
		return;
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
	if (!active && !alwaysActive && Game::options.fadeOutInactive)
		tint.r = tint.g = tint.b = 0.5f;
	AD2D_Window::SetColor(tint.r, tint.g, tint.b, tint.a);

	int px = posX;
	int py = posY;
	int W = width;
	int H = height;
	int hdr = (elements & ELEMENT_HEADER) ? hd.c_height : 0;
	AD2D_Viewport vp;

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
			int s = 2 * ic.w + (child ? ic.w : 0);
			vp.Create(px + W - ic.x - s, py + ic.y, px + W - ic.x - 1, py + ic.y + ic.h - 1);
			gfx.SetViewport(vp);
			AD2D_Window::SetColor(tint.r, tint.g, tint.b, closeAbility ? tint.a : tint.a / 2);
			gfx.PutImage(s - ic.w, 0, ic.close);
			AD2D_Window::SetColor(tint.r, tint.g, tint.b, minimizeAbility ? tint.a : tint.a / 2);
			gfx.PutImage(s - 2 * ic.w, 0, ic.minimize);
			AD2D_Window::SetColor(tint.r, tint.g, tint.b, tint.a);
			if (child)
				gfx.PutImage(s - 3 * ic.w, 0, ic.moveup);
		}
	}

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
			ForgetContainer(&old->wndContainer, old->container);
			old->container = NULL;
		}
		RemoveContainerWindow(index);
	}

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
	containers.erase(it);
	WindowElementItemContainer::ForgetContainer(Container::GetContainer(index));
	Container::RemoveContainer(index);
}
