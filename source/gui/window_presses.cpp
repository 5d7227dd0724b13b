#include "gui/windows_list.h"

#include <cmath>

#include "core/allocator.h"
#include "core/logger.h"
#include "core/luascript.h"
#include "media/icons.h"
#include "world/thing.h"
#include "world/container.h"
#include "world/creature.h"
#include "game/channel.h"
#include "game/craftbox.h"
#include "game/game.h"
#include "game/viplist.h"
#include "media/input.h"
#include "world/item.h"
#include "world/map.h"
#include "world/minimap.h"
#include "world/player.h"
#include "core/realtime.h"
#include "core/text.h"
#include "world/tile.h"
#include "core/tools.h"
#include "gui/window.h"

namespace {

// Half-open: the lower bound belongs to the range, the upper one does not.
inline bool InRange(int v, int lo, int hi) {
	return v >= lo && v < hi;
}

// The button transitions of one message; a press or release counts only while the
// other button is up.
inline bool LeftPress(uint16_t b) {
	return (b & MOUSE_LEFT) && !(b & MOUSE_OLD_LEFT) && !(b & MOUSE_RIGHT);
}

inline bool RightPress(uint16_t b) {
	return (b & MOUSE_RIGHT) && !(b & MOUSE_OLD_RIGHT) && !(b & MOUSE_LEFT);
}

inline bool LeftHeld(uint16_t b) {
	return (b & MOUSE_LEFT) && (b & MOUSE_OLD_LEFT) && !(b & MOUSE_RIGHT);
}

inline bool RightHeld(uint16_t b) {
	return (b & MOUSE_RIGHT) && (b & MOUSE_OLD_RIGHT) && !(b & MOUSE_LEFT);
}

inline bool LeftRelease(uint16_t b) {
	return !(b & MOUSE_LEFT) && (b & MOUSE_OLD_LEFT) && !(b & MOUSE_RIGHT);
}

inline bool RightRelease(uint16_t b) {
	return !(b & MOUSE_RIGHT) && (b & MOUSE_OLD_RIGHT) && !(b & MOUSE_LEFT);
}

inline bool LeftDoubleRelease(uint16_t b) {
	return !(b & MOUSE_LEFT_DBL) && (b & MOUSE_OLD_LEFT_DBL) && !(b & MOUSE_RIGHT);
}

inline bool RightDoubleRelease(uint16_t b) {
	return !(b & MOUSE_RIGHT_DBL) && (b & MOUSE_OLD_RIGHT_DBL) && !(b & MOUSE_LEFT);
}

uint32_t TemplateElements(Window* wnd) {
	return (wnd && wnd->wndTemplate) ? wnd->wndTemplate->GetElements() : 0;
}

int PicW(AD2D_Image& image) {
	return image.GetWidth();
}

int PicH(AD2D_Image& image) {
	return image.GetHeight();
}

// The resize zone of a window frame under a point: 1 bottom-right corner, 2 bottom
// edge, 3 right edge, 4 bottom-left corner, 5 left edge, 6 top edge, 0 none.
int GetResizeZone(Window* wnd, int cx, int cy, bool checkResizable) {
	if (!wnd || !wnd->wndTemplate)
		return 0;
	TEMPLATE_Border& b = wnd->wndTemplate->tempBorder;
	int X = wnd->posX;
	int Y = wnd->posY;
	int W = wnd->width;
	int H = wnd->height;
	int HH = wnd->wndTemplate->tempHeader.c_height;
	bool rw = !checkResizable || wnd->minWidth != wnd->maxWidth;
	bool rh = !checkResizable || wnd->minHeight != wnd->maxHeight;

	if ((rw || rh) && InRange(cx, X + W - b.br_width, X + W + b.br_x) && InRange(cy, Y + H - b.br_height, Y + H + b.br_y))
		return 1;
	if (rh && InRange(cx, X + b.bl_width, X + W - b.br_width) && InRange(cy, Y + H + b.b_y - b.b_height, Y + H + b.b_y))
		return 2;
	if (rw && InRange(cx, X + W + b.r_x - b.r_width, X + W + b.r_x) && InRange(cy, Y + HH + b.tr_height, Y + H - b.br_height))
		return 3;
	if ((rw || rh) && InRange(cx, X + b.bl_x, X + b.bl_width) && InRange(cy, Y + H - b.bl_height, Y + H + b.bl_y))
		return 4;
	if (rw && InRange(cx, X + b.l_x, X + b.l_width) && InRange(cy, Y + HH + b.tr_height, Y + H - b.br_height))
		return 5;
	if (rh && InRange(cx, X + b.bl_width, X + W - b.br_width) && InRange(cy, Y, Y + b.t_height + 1))
		return 6;
	return 0;
}

bool IsFramelessKind(Window* wnd) {
	WINDOW_TYPE type = wnd->GetWindowType();
	return type == WND_STATUS || type == WND_HOTKEYS || type == WND_CONSOLE;
}

bool HasChildContainer(Window* wnd) {
	ContainerWindow* cw = dynamic_cast<ContainerWindow*>(wnd);
	return cw && cw->GetContainer() && cw->GetContainer()->IsChild();
}

// The header press test leaves out the icons, so a press on them does not move the window.
bool InIconsBox(Window* wnd, int cx, int cy, int icons) {
	TEMPLATE_WndIcons& ic = wnd->wndTemplate->tempWndIcons;
	int size = icons * ic.w;
	int right = wnd->posX + wnd->width - ic.x;
	return InRange(cx, right - size, right) && InRange(cy, wnd->posY + ic.y, wnd->posY + ic.y + ic.h);
}

bool InHeader(Window* wnd, int cx, int cy) {
	if (!wnd->wndTemplate || !(wnd->elements & ELEMENT_HEADER) || !(TemplateElements(wnd) & ELEMENT_HEADER))
		return false;
	int HH = wnd->wndTemplate->tempHeader.c_height;
	return InRange(cx, wnd->posX, wnd->posX + wnd->width) && InRange(cy, wnd->posY, wnd->posY + HH);
}

// The map position by which requests address an item in a container slot; false
// for the trade and local containers, which have none.
bool GetContainerPosition(Container* container, uint16_t slot, Position& pos) {
	if (!container)
		return false;
	uint8_t index = container->GetIndex();
	if (index == CONTAINER_TRADE || index == CONTAINER_FREE)
		return false;
	if (index == CONTAINER_INVENTORY)
		pos = Position(65535, slot + 1, 0);
	else
		pos = Position(65535, 64 + (index & 63), (uint8_t)slot);
	return true;
}

} // namespace

// A part the holder owns may have been handed to a script by getMouseHolder: its
// number goes with it. Things unregister their own numbers.
template<class T> static void FreeHolderPart(T* part) {
	LuaScript::UnregisterHandle(part);
	delete_debug(part, M_PLACE);
}

// Releases what a holder of the dispatch's own kinds owns; windows and elements are borrowed.
void Windows::ReleaseHolderObjects(const HOLDER& holder) {
	switch (holder.type) {
		case HOLDER_MOVE:
		case HOLDER_RESIZE:
		case HOLDER_RESIZE_LEFT:
		case HOLDER_RESIZE_TOP:
			if (holder.variable)
				FreeHolderPart((std::vector<uint32_t>*)holder.variable);
			break;
		case HOLDER_MOVE_THING:
		case HOLDER_USE_WITH:
		case HOLDER_TRADE_WITH:
			if (holder.holder)
				FreeHolderPart((Position*)holder.holder);
			if (holder.variable)
				FreeHolderPart((Thing*)holder.variable);
			break;
		case HOLDER_HOTKEY:
			if (holder.holder)
				FreeHolderPart((Position*)holder.holder);
			if (holder.variable)
				FreeHolderPart((HotKey*)holder.variable);
			break;
		case HOLDER_MARKER:
		case HOLDER_WAYPOINT:
			if (holder.holder)
				FreeHolderPart((Position*)holder.holder);
			break;
		default:
			break;
	}
}

bool Windows::HolderNamesLiveObjects(const HOLDER& holder) {
	uint32_t generation = holder.generation;
	// A holder set without a number names no window or element.
	if (generation == 0 || holder.type == HOLDER_NONE)
		return true;
	if (holder.window && (!GUIObjects::IsAlive(holder.window, generation) || !IsOnList((Window*)holder.window)))
		return false;
	switch (holder.type) {
		case HOLDER_MOVE:
		case HOLDER_RESIZE:
		case HOLDER_RESIZE_LEFT:
		case HOLDER_RESIZE_TOP:
			// The docked neighbours are kept by number: one that closes is left out and
			// the drag goes on.
			return !holder.holder || GUIObjects::IsAlive(holder.holder, generation);
		case HOLDER_HOTKEY: {
			HotKey* carried = (HotKey*)holder.variable;
			return !carried || !carried->itemContainer || GUIObjects::IsAlive(carried->itemContainer, generation);
		}
		case HOLDER_MOVE_THING:
		case HOLDER_USE_WITH:
		case HOLDER_TRADE_WITH:
		case HOLDER_MARKER:
		case HOLDER_WAYPOINT:
		case HOLDER_BOTH_BUTTONS:
			return true;
		default:
			return !holder.holder || GUIObjects::IsAlive(holder.holder, generation);
	}
}

void Windows::DropDeadHolder(Mouse& mouse) {
	LOCKCLASS lockClass(lockWindows);
	HOLDER holder = mouse.GetHolder();
	if (HolderNamesLiveObjects(holder))
		return;
	HOLDER none = { 0, 0, HOLDER_NONE, NULL, NULL, NULL, 0 };
	HOLDER old = mouse.ExchangeHolder(none);
	ReleaseHolderObjects(old);
}

void Windows::DropDeadHolder() {
	Mouse* mouse = GetMouse();
	if (mouse)
		DropDeadHolder(*mouse);
}

namespace {

// Every new holder replaces the old one, and the old one's objects go with it. The
// holder keeps the last window and element number, so that it knows its own.
void ReplaceHolder(Mouse& mouse, int posX, int posY, uint8_t type, void* window, void* holder, void* variable) {
	HOLDER next = { posX, posY, type, holder, variable, window, type == HOLDER_NONE ? 0u : GUIObjects::GetLastID() };
	HOLDER old = mouse.ExchangeHolder(next);
	if (old.holder != holder || old.variable != variable)
		Windows::ReleaseHolderObjects(old);
}

void EndHolder(Mouse& mouse) {
	ReplaceHolder(mouse, 0, 0, HOLDER_NONE, NULL, NULL, NULL);
}

// The holder is still the one that was read: nothing ended or replaced it since.
bool SameHolder(const HOLDER& now, const HOLDER& before) {
	return now.type == before.type && now.window == before.window && now.holder == before.holder &&
		now.variable == before.variable && now.generation == before.generation;
}

// The window and the element under a point other than the cursor.
Window* WindowUnderPoint(Windows* wnds, Mouse& mouse, int x, int y, WindowElement*& element) {
	int cx = mouse.curX;
	int cy = mouse.curY;
	mouse.curX = x;
	mouse.curY = y;
	Window* wnd = wnds->GetWindowUnderCursor(mouse);
	element = wnd ? wnd->GetWindowElementUnderCursor(mouse) : NULL;
	mouse.curX = cx;
	mouse.curY = cy;
	return wnd;
}

// Column, line and pixel of a point in a text area, as a press places the text cursor.
bool TextPointAt(WindowElementTextarea* ta, int cx, int cy, bool checkInside, POINT& pos, float& pix) {
	WindowTemplate* t = ta->wndTemplate;
	if (!t || ta->fontSize <= 0)
		return false;
	TEMPLATE_Textarea& p = t->tempTextarea;
	POINT abs = ta->GetAbsolutePosition(true);
	int sw = ta->multiline ? t->tempScroll.w : 0;
	if (checkInside && !(InRange(cx, abs.x + p.l_width, abs.x + ta->width - p.r_width - sw) &&
		InRange(cy, abs.y + p.t_height, abs.y + ta->height - p.b_height)))
		return false;
	int sh = (int)ta->scrollH;
	int sv = (int)ta->scrollV;
	int column = (cx + sh - (abs.x + p.l_width)) / ta->fontSize;
	int line = (cy + sv - (abs.y + p.t_height)) / ta->fontSize;
	if (column < 0 || line < 0)
		return false;
	ta->SetCursor(doPOINT(column, line), (float)(cx + sh - (abs.x + p.l_width)), NULL);
	ta->GetCursor(pos, pix, NULL);
	ta->curBegin = pos;
	ta->curEnd = pos;
	return true;
}

// The vertical bar of a text area, memo or table memo: thumb, up arrow, down arrow.
void PressListBar(Mouse& mouse, Window* wnd, WindowElement* element, int top, int bottom, int right,
	int offset, float scrollV, int thumbW, int upW, int downW, uint8_t thumbKind, uint8_t arrowKind) {
	// An element without a skin of its own (a script may make one) draws no bar to press.
	if (!element->wndTemplate)
		return;
	TEMPLATE_Scroll& s = element->wndTemplate->tempScroll;
	POINT abs = element->GetAbsolutePosition(true);
	int w = element->width;
	int h = element->height;
	int track = h - top - bottom - PicH(s.t) - PicH(s.b) - PicH(s.brv);
	int p = (int)((float)track * scrollV / (float)offset);
	int cx = mouse.curX;
	int cy = mouse.curY;
	int barRight = abs.x + w - right;
	if (InRange(cx, barRight - thumbW, barRight) &&
		InRange(cy, abs.y + top + PicH(s.t) + p, abs.y + top + PicH(s.t) + p + PicH(s.brv)))
		ReplaceHolder(mouse, cy - p, offset, thumbKind, wnd, element, NULL);
	else if (InRange(cx, barRight - upW, barRight) && InRange(cy, abs.y + top, abs.y + top + PicH(s.t)))
		ReplaceHolder(mouse, 0, -1, arrowKind, wnd, element, NULL);
	else if (InRange(cx, barRight - downW, barRight) && InRange(cy, abs.y + h - bottom - PicH(s.b), abs.y + h - bottom))
		ReplaceHolder(mouse, 0, 1, arrowKind, wnd, element, NULL);
}

void RunAction(Signal& signal) {
	if (signal.IsExecutable())
		signal.Execute(false);
}

std::string HotKeyDescription(HotKey* hotkey, const std::string& comment) {
	std::string text;
	uint16_t k = hotkey->keyChar;
	if (k != 0) {
		if (k & 0x8000)
			text += "SHIFT + ";
		if (k & 0x4000)
			text += "CTRL + ";
		int c = k & 0x3FFF;
		if (c > 255)
			text += "F" + value2str(c - 366);
		else
			text += std::string(1, (char)c);
	}
	if (!hotkey->text.empty()) {
		if (!text.empty())
			text += " ";
		text += "[" + hotkey->text + "]";
	}
	if (!comment.empty())
		text += "\n" + comment;
	return text;
}

// The minimap tile under a point; the floor is the map corner's, moved by the
// minimap's level offset when asked.
Position MiniMapTileAt(WindowElementMiniMap* element, Map* map, MiniMap* model, int x, int y, bool withLevel) {
	POINT abs = element->GetAbsolutePosition(true);
	float cx = 0, cy = 0;
	element->GetOffsetPos(cx, cy);
	float z = element->GetZoom();
	int w = element->width;
	int h = element->height;
	int tx = (int)std::ceil((x - abs.x - w / 2 - cx) / (w * z / 256.0f));
	int ty = (int)std::ceil((y - abs.y - h / 2 - cy) / (h * z / 256.0f));
	Position corner = map->GetCorner();
	int level = withLevel ? model->GetOffsetLevel() : 0;
	return Position(corner.x + 8 + tx, corner.y + 6 + ty, (uint8_t)(corner.z + level));
}

// The marker, or else the waypoint, nearest the point's lower right within 5 px:
// 1 for a marker, 2 for a waypoint, 0 for none.
int FindMiniMapMark(WindowElementMiniMap* element, Map* map, MiniMap* model, int x, int y,
	Position& found, std::pair<uint8_t, std::string>& mark) {
	Position from = MiniMapTileAt(element, map, model, x - 5, y - 5, true);
	Position to = MiniMapTileAt(element, map, model, x + 5, y + 5, true);
	for (int row = to.y; row >= from.y; row--) {
		for (int column = to.x; column >= from.x; column--) {
			Position pos(column, row, from.z);
			Marker marker = model->GetMarker(pos);
			if (marker.first != 0 && !marker.second.empty()) {
				found = pos;
				mark = marker;
				return 1;
			}
			Waypoint waypoint = model->GetWaypoint(pos);
			if (waypoint.first != 0) {
				found = pos;
				mark = waypoint;
				return 2;
			}
		}
	}
	return 0;
}

} // namespace

void Windows::Check(Mouse& mouse, Keyboard& keyboard, RealTime& realTime) {
	LOCKCLASS lockGame(Game::lockGame);
	LOCKCLASS lockClass(lockWindows);
	DropDeadHolder(mouse);

	// Every step below may close windows (an action, a menu, a column shift): the top
	// window and the one under the cursor are kept by number and looked up again.
	WindowNumber top(GetTopWindow());
	WindowNumber under(GetWindowUnderCursor(mouse));
	Window* wndTop = top.Get();
	Window* wndUnder = under.Get();
	bool actioned = false;
	uint16_t buttons = mouse.GetButtons();

	if (wndTop && keyboard.keyChar != 0)
		CheckKeys(wndTop, keyboard);

	HOLDER holder = mouse.GetHolder();

	// The cursor shape tells which resize a left press here would start.
	mouse.cursor = 0;
	wndUnder = under.Get();
	if (holder.type == HOLDER_NONE && wndUnder && (TemplateElements(wndUnder) & ELEMENT_BORDER) &&
		wndUnder->minimized == 0 && !IsFramelessKind(wndUnder)) {
		static const int shapes[7] = {0, 1, 2, 3, 4, 3, 2};
		mouse.cursor = shapes[GetResizeZone(wndUnder, mouse.curX, mouse.curY, true)];
	}

	if (holder.type == HOLDER_NONE && (buttons & MOUSE_LEFT) && (buttons & MOUSE_RIGHT))
		ReplaceHolder(mouse, 0, 0, HOLDER_BOTH_BUTTONS, NULL, NULL, NULL);
	if (LeftPress(buttons)) {
		wndTop = top.Get();
		CheckLeftPress(mouse, holder, wndTop, under.Get());
		top = WindowNumber(wndTop);
	}
	if (RightPress(buttons)) {
		wndTop = top.Get();
		CheckRightPress(mouse, holder, wndTop, under.Get());
		top = WindowNumber(wndTop);
	}
	bool dragged = (mouse.lockX != 0 && mouse.lockY != 0) &&
		(std::abs(mouse.curX - mouse.lockX) > 3 || std::abs(mouse.curY - mouse.lockY) > 3);
	if (LeftHeld(buttons) && dragged)
		CheckDragStart(mouse, holder);
	// There is no right-button drag; the press point just goes.
	if (RightHeld(buttons) && dragged)
		mouse.SetLock(0, 0);

	CheckHolder(mouse, keyboard, realTime, true);
	holder = mouse.GetHolder();

	if (LeftRelease(buttons))
		CheckLeftRelease(mouse, keyboard, holder, under.Get(), actioned);
	// The element whose menu a right release opened, by number: it is only compared.
	uint32_t menuElement = 0;
	if (RightRelease(buttons))
		menuElement = GUIObjects::GetID(CheckRightRelease(mouse, keyboard, holder, under.Get()));
	if (LeftDoubleRelease(buttons))
		CheckDoubleClick(mouse, holder, under.Get(), true);
	if (RightDoubleRelease(buttons))
		CheckDoubleClick(mouse, holder, under.Get(), false);
	if (mouse.wheel != 0)
		CheckWheel(mouse, holder, under.Get());

	CheckClickActions(mouse, keyboard, holder, under.Get(), actioned, menuElement);
	CheckTooltip(mouse, holder, under.Get());
	CheckCraftBox(mouse, under.Get());
	CheckOptionsToggle(keyboard);
	ExecuteWindowActions(mouse);
}

void Windows::CheckCraftBox(Mouse& mouse, Window* wndUnder) {
	CraftBox* craftbox = (Game::game ? Game::game->GetCraftBox() : NULL);
	if (!craftbox)
		return;
	WindowElementContainer* ingredients = craftbox->GetContainer();
	if (!ingredients)
		return;
	if (!wndUnder || wndUnder->GetWindowType() != WND_CRAFTBOX) {
		if (ingredients->GetElementsSize() > 0)
			craftbox->UpdateContainer(NULL);
		return;
	}
	WindowElementItemContainer* slot = dynamic_cast<WindowElementItemContainer*>(wndUnder->GetWindowElementUnderCursor(mouse));
	if (slot && ingredients->Holds(slot))
		slot = NULL;
	if (!slot && ingredients->GetElementsSize() == 0)
		return;
	craftbox->UpdateContainer(slot);
}

void Windows::CheckKeys(Window* wnd, Keyboard& keyboard) {
	int key = keyboard.keyChar;
	WINDOW_TYPE type = wnd->GetWindowType();
	if (type == WND_COUNTER) {
		if (key == 13) {
			wnd->SetAction(ACT_EXECUTE);
			keyboard.keyChar = 0;
		}
		else if (key == 27) {
			wnd->SetAction(ACT_CLOSE);
			keyboard.keyChar = 0;
		}
		else {
			WindowElementScrollBar* slider = dynamic_cast<WindowElementScrollBar*>(wnd->activeElement);
			if (slider)
				slider->CheckInput(keyboard);
		}
		return;
	}
	if (type == WND_SETHOTKEY && key == 13) {
		keyboard.keyChar = 0;
		return;
	}
	if (type == WND_SETHOTKEY && key == 27) {
		keyboard.keyChar = 0;
		wnd->ExecuteFunction();
		return;
	}
	if (key == 13 && wnd->func.IsExecutable()) {
		wnd->SetAction(ACT_EXECUTE);
		return;
	}
	if (key == 27 && wnd->GetCloseAbility() && type != WND_LOGIN && type != WND_ADDFAVORITE) {
		wnd->SetAction(ACT_CLOSE);
		return;
	}
	if (key == 9) {
		wnd->SkipActiveElement();
		return;
	}

	WindowElement* element = wnd->activeElement;
	if (!element)
		return;
	if (WindowElementTextarea* textarea = dynamic_cast<WindowElementTextarea*>(element))
		textarea->CheckInput(keyboard);
	else if (WindowElementMemo* memo = dynamic_cast<WindowElementMemo*>(element))
		memo->CheckInput(keyboard);
	else if (WindowElementTableMemo* table = dynamic_cast<WindowElementTableMemo*>(element))
		table->CheckInput(keyboard);
}

void Windows::CheckLeftPress(Mouse& mouse, HOLDER& holder, Window*& wndTop, Window* wndUnder) {
	if (wndTop != wndUnder) {
		if (wndTop && wndTop->activeElement && !wndTop->activeElement->alwaysActive) {
			wndTop->activeElement->active = false;
			wndTop->activeElement = NULL;
		}
		if (wndUnder)
			MoveOnTop(wndUnder, false);
		wndTop = wndUnder;
	}
	if (wndUnder)
		wndUnder->ActivateFunction();
	if (!wndUnder || wndUnder->GetWindowType() != WND_MENU)
		CloseWindows(WND_MENU, false);
	if (!wndUnder || wndUnder->GetWindowType() != WND_COUNTER)
		CloseWindows(WND_COUNTER, false);
	if (holder.type == HOLDER_NONE)
		mouse.SetLock(mouse.curX, mouse.curY);
	if (!wndUnder)
		return;

	int cx = mouse.curX;
	int cy = mouse.curY;
	WindowElement* element = wndUnder->GetWindowElementUnderCursor(mouse);
	if (element && (!wndUnder->activeElement || !wndUnder->activeElement->alwaysActive)) {
		if (wndUnder->activeElement)
			wndUnder->activeElement->active = false;
		wndUnder->activeElement = element;
		element->active = true;
	}

	if (holder.type != HOLDER_NONE || !wndUnder->wndTemplate)
		return;
	WindowTemplate* t = wndUnder->wndTemplate;
	int X = wndUnder->posX;
	int Y = wndUnder->posY;
	int W = wndUnder->width;
	int H = wndUnder->height;

	if (InHeader(wndUnder, cx, cy) && !InIconsBox(wndUnder, cx, cy, HasChildContainer(wndUnder) ? 3 : 2)) {
		std::vector<uint32_t>* connected = new(M_PLACE) std::vector<uint32_t>(GUIObjects::GetIDs(GetConnectedWindows(wndUnder)));
		ReplaceHolder(mouse, X - cx, Y - cy, HOLDER_MOVE, wndUnder, wndUnder, connected);
	}

	if ((t->GetElements() & ELEMENT_BORDER) && !IsFramelessKind(wndUnder)) {
		int zone = GetResizeZone(wndUnder, cx, cy, true);
		int posX = 0, posY = 0;
		uint8_t kind = HOLDER_NONE;
		switch (zone) {
			case 1: kind = HOLDER_RESIZE; posX = X + W - cx; posY = Y + H - cy; break;
			case 2: kind = HOLDER_RESIZE; posX = 0; posY = Y + H - cy; break;
			case 3: kind = HOLDER_RESIZE; posX = X + W - cx; posY = 0; break;
			case 4: kind = HOLDER_RESIZE_LEFT; posX = W + cx; posY = H - cy; break;
			case 5: kind = HOLDER_RESIZE_LEFT; posX = W + cx; posY = 0; break;
			case 6: kind = HOLDER_RESIZE_TOP; posX = 0; posY = H + cy; break;
			default: break;
		}
		if (kind != HOLDER_NONE) {
			std::vector<uint32_t>* connected = new(M_PLACE) std::vector<uint32_t>(GUIObjects::GetIDs(GetConnectedWindows(wndUnder)));
			ReplaceHolder(mouse, posX, posY, kind, wndUnder, wndUnder, connected);
		}
	}

	if (!element)
		return;
	POINT abs = element->GetAbsolutePosition(true);
	int w = element->width;
	int h = element->height;
	TEMPLATE_Scroll& s = t->tempScroll;
	bool scrollSkin = (t->GetElements() & ELEMENT_SCROLL) != 0;

	if (WindowElementButton* button = dynamic_cast<WindowElementButton*>(element)) {
		if (!button->enabled || !button->visible)
			return;
		switch (button->type) {
			case BUTTON_NORMAL:
			case BUTTON_TAB_SIDE:
				ReplaceHolder(mouse, 0, 0, HOLDER_BUTTON, wndUnder, button, NULL);
				break;
			case BUTTON_SWITCH:
				button->pressed = !button->pressed;
				RunAction(button->func);
				break;
			case BUTTON_TAB: {
				AD2D_Image& x = t->tempTab.x;
				bool onClose = button->GetCloseIcon() && InRange(cx, abs.x + w - PicW(x), abs.x + w) &&
					InRange(cy, abs.y, abs.y + PicH(x));
				if (!onClose) {
					ReplaceHolder(mouse, 0, 0, HOLDER_TAB, wndUnder, button, NULL);
					RunAction(button->func);
				}
				break;
			}
			default:
				RunAction(button->func);
				break;
		}
	}
	else if (WindowElementTextarea* textarea = dynamic_cast<WindowElementTextarea*>(element)) {
		POINT pos;
		float pix = 0;
		if (TextPointAt(textarea, cx, cy, true, pos, pix))
			ReplaceHolder(mouse, pos.x, pos.y, HOLDER_TEXT_SELECT, wndUnder, textarea, NULL);
		int o = textarea->GetScrollOffset();
		if (textarea->multiline && scrollSkin && o != 0) {
			TEMPLATE_Textarea& p = t->tempTextarea;
			PressListBar(mouse, wndUnder, textarea, p.t_height, p.b_height, p.r_width, o, textarea->scrollV,
				PicW(s.t), PicW(s.t), PicW(s.t), HOLDER_TEXTAREA_THUMB, HOLDER_TEXTAREA_ARROW);
		}
	}
	else if (WindowElementMemo* memo = dynamic_cast<WindowElementMemo*>(element)) {
		TEMPLATE_Memo& p = t->tempMemo;
		if (memo->fontSize > 0 && InRange(cx, abs.x + p.l_width, abs.x + w - p.r_width - s.w) &&
			InRange(cy, abs.y + p.t_height, abs.y + h - p.b_height)) {
			int row = (cy + (int)memo->scrollV - (abs.y + p.t_height)) / memo->fontSize;
			memo->SetOption((uint16_t)row, true);
		}
		int o = memo->GetScrollOffset();
		if (scrollSkin && o != 0)
			PressListBar(mouse, wndUnder, memo, p.t_height, p.b_height, p.r_width, o, memo->scrollV,
				PicW(s.brv), PicW(s.t), PicW(s.b), HOLDER_MEMO_THUMB, HOLDER_MEMO_ARROW);
	}
	else if (WindowElementTableMemo* table = dynamic_cast<WindowElementTableMemo*>(element)) {
		TEMPLATE_Memo& p = t->tempMemo;
		int rowHeight = table->GetRowHeight();
		if (rowHeight > 0 && InRange(cx, abs.x + p.l_width, abs.x + w - p.r_width - s.w) &&
			InRange(cy, abs.y + p.t_height, abs.y + h - p.b_height)) {
			int row = (cy + (int)table->scrollV - (abs.y + p.t_height)) / rowHeight;
			if (row > 0)
				table->SetOption((uint16_t)(row - 1), true);
			else if (row == 0 && wndUnder->GetWindowType() == WND_SERVERS && Game::game) {
				// The header row of the favourites sorts them by the column pressed.
				int column = table->GetColumnAt((float)(cx - (abs.x + p.l_width)));
				if (column >= 0)
					Game::game->onSortFavoriteServers(table, column);
			}
		}
		int o = table->GetScrollOffset();
		if (scrollSkin && o != 0)
			PressListBar(mouse, wndUnder, table, p.t_height, p.b_height, p.r_width, o, table->scrollV,
				PicW(s.brv), PicW(s.t), PicW(s.b), HOLDER_MEMO_THUMB, HOLDER_MEMO_ARROW);
	}
	else if (WindowElementScrollBar* slider = dynamic_cast<WindowElementScrollBar*>(element)) {
		TEMPLATE_ScrollBar& p = t->tempScrollBar;
		float minV = slider->GetMinValue();
		float maxV = slider->GetMaxValue();
		int track = w - p.l_width - p.r_width - PicW(p.br);
		int pp = (maxV == minV) ? 0 : (int)((slider->GetValue() - minV) / (maxV - minV) * track);
		bool inY = InRange(cy, abs.y, abs.y + p.height);
		if (inY && InRange(cx, abs.x + pp + p.l_width, abs.x + pp + p.l_width + PicW(p.br)))
			ReplaceHolder(mouse, cx - pp, track, HOLDER_SLIDER_THUMB, wndUnder, slider, NULL);
		else if (inY && slider->GetValuePtr().type == "float") {
			if (InRange(cx, abs.x, abs.x + p.l_width))
				ReplaceHolder(mouse, 0, -1, HOLDER_SLIDER_ARROW, wndUnder, slider, NULL);
			else if (InRange(cx, abs.x + w - p.r_width, abs.x + w))
				ReplaceHolder(mouse, 0, 1, HOLDER_SLIDER_ARROW, wndUnder, slider, NULL);
		}
	}
	else if (WindowElementContainer* container = dynamic_cast<WindowElementContainer*>(element)) {
		if (!container->scroll || !scrollSkin)
			return;
		TEMPLATE_Container& c = t->tempContainer;
		bool framed = container->border != 0;
		int l = framed ? c.l_width : 0;
		int r = framed ? c.r_width : 0;
		int tp = framed ? c.t_height : 0;
		int b = framed ? c.b_height : 0;
		POINT off = container->GetScrollOffset();
		if (off.x != 0) {
			int track = w - l - r - PicW(s.l) - PicW(s.r) - PicW(s.brh);
			int p = (int)((float)track * container->scrollH / (float)off.x);
			int bottom = abs.y + h - b;
			if (InRange(cx, abs.x + l + PicW(s.l) + p, abs.x + l + PicW(s.l) + p + PicW(s.brh)) &&
				InRange(cy, bottom - PicH(s.brh), bottom))
				ReplaceHolder(mouse, cx - p, off.x, HOLDER_SCROLL_THUMB_H, wndUnder, container, NULL);
			else if (InRange(cx, abs.x + l, abs.x + l + PicW(s.l)) && InRange(cy, bottom - PicH(s.l), bottom))
				ReplaceHolder(mouse, -1, 0, HOLDER_SCROLL_ARROW, wndUnder, container, NULL);
			else if (InRange(cx, abs.x + w - r - PicW(s.r), abs.x + w - r) && InRange(cy, bottom - PicH(s.r), bottom))
				ReplaceHolder(mouse, 1, 0, HOLDER_SCROLL_ARROW, wndUnder, container, NULL);
		}
		if (off.y != 0) {
			int hb = (off.x != 0) ? s.h : 0;
			int track = h - tp - b - PicH(s.t) - PicH(s.b) - PicH(s.brv) - hb;
			int p = (int)((float)track * container->scrollV / (float)off.y);
			int right = abs.x + w - r;
			if (InRange(cx, right - PicW(s.bgv), right) &&
				InRange(cy, abs.y + tp + PicH(s.t) + p, abs.y + tp + PicH(s.t) + p + PicH(s.brv)))
				ReplaceHolder(mouse, cy - p, off.y, HOLDER_SCROLL_THUMB_V, wndUnder, container, NULL);
			else if (InRange(cx, right - PicW(s.t), right) && InRange(cy, abs.y + tp, abs.y + tp + PicH(s.t)))
				ReplaceHolder(mouse, 0, -1, HOLDER_SCROLL_ARROW, wndUnder, container, NULL);
			else if (InRange(cx, right - PicW(s.b), right) &&
				InRange(cy, abs.y + h - b - PicH(s.b) - hb, abs.y + h - b - hb))
				ReplaceHolder(mouse, 0, 1, HOLDER_SCROLL_ARROW, wndUnder, container, NULL);
		}
	}
}

void Windows::CheckRightPress(Mouse& mouse, HOLDER& holder, Window*& wndTop, Window* wndUnder) {
	if (wndTop != wndUnder) {
		if (wndTop && wndTop->activeElement && !wndTop->activeElement->alwaysActive) {
			wndTop->activeElement->active = false;
			wndTop->activeElement = NULL;
		}
		if (wndUnder)
			MoveOnTop(wndUnder, false);
		wndTop = wndUnder;
	}
	if (wndUnder)
		wndUnder->ActivateFunction();
	// A right press closes menus even when made on one.
	CloseWindows(WND_MENU, false);
	if (!wndUnder || wndUnder->GetWindowType() != WND_COUNTER)
		CloseWindows(WND_COUNTER, false);
	if (holder.type != HOLDER_NONE || !wndUnder)
		return;
	mouse.SetLock(mouse.curX, mouse.curY);
	WindowElementMiniMap* minimap = dynamic_cast<WindowElementMiniMap*>(wndUnder->GetWindowElementUnderCursor(mouse));
	if (minimap) {
		float x = 0, y = 0;
		minimap->GetOffsetPos(x, y);
		ReplaceHolder(mouse, mouse.curX - (int)x, mouse.curY - (int)y, HOLDER_MINIMAP_PAN, wndUnder, minimap, NULL);
	}
}

void Windows::CheckDragStart(Mouse& mouse, HOLDER& holder) {
	WindowElement* element = NULL;
	int lx = mouse.lockX;
	int ly = mouse.lockY;
	WindowUnderPoint(this, mouse, lx, ly, element);
	// A press starts at most one drag, whatever it grabbed.
	mouse.SetLock(0, 0);
	if (holder.type != HOLDER_NONE || !element)
		return;

	if (WindowElementItemContainer* slot = dynamic_cast<WindowElementItemContainer*>(element)) {
		Container* container = slot->GetContainer();
		Position source;
		if (container && container->GetIndex() != CONTAINER_TRADE) {
			Item* item = container->GetItem(slot->GetSlot());
			if (!item)
				return;
			// A local container's item has no place the server knows: its drag carries the
			// source (0, 0, 0), which no drop sends.
			if (!GetContainerPosition(container, slot->GetSlot(), source))
				source = Position(0, 0, 0);
			Item* copy = new(M_PLACE) Item(item);
			ReplaceHolder(mouse, copy->GetID(), 0, HOLDER_MOVE_THING, NULL, new(M_PLACE) Position(source), copy);
		}
		else if (slot->GetHotKey()) {
			HotKey* copy = new(M_PLACE) HotKey;
			*copy = *slot->GetHotKey();
			ReplaceHolder(mouse, 0, 0, HOLDER_HOTKEY, NULL, new(M_PLACE) Position(65535, 0, 0), copy);
		}
	}
	else if (WindowElementPlayground* view = dynamic_cast<WindowElementPlayground*>(element)) {
		Map* map = game ? game->GetMap() : NULL;
		if (!map)
			return;
		POINT abs = view->GetAbsolutePosition(true);
		LOCKCLASS lockMap(Map::lockMap);
		LOCKCLASS lockTile(Tile::lockTile);
		POINT tp = view->GetTilePos(lx - abs.x, ly - abs.y);
		Position corner = map->GetCorner();
		Position pos(corner.x + tp.x + 1, corner.y + tp.y + 1, corner.z);
		Tile* tile = map->GetTile(pos);
		Thing* thing = tile ? tile->GetMoveableThing() : NULL;
		if (!thing)
			return;
		uint8_t stackPos = tile->GetThingStackPos(thing);
		Thing* copy = NULL;
		uint16_t id = 0;
		if (Item* item = dynamic_cast<Item*>(thing)) {
			copy = new(M_PLACE) Item(item);
			id = item->GetID();
		}
		else if (Creature* creature = dynamic_cast<Creature*>(thing)) {
			copy = new(M_PLACE) Creature(creature);
			id = 98;
		}
		if (copy)
			ReplaceHolder(mouse, id, stackPos, HOLDER_MOVE_THING, NULL, new(M_PLACE) Position(pos), copy);
	}
	else if (WindowElementMiniMap* minimap = dynamic_cast<WindowElementMiniMap*>(element)) {
		Map* map = game ? game->GetMap() : NULL;
		MiniMap* model = map ? map->GetMiniMap() : NULL;
		if (!model || minimap->width == 0 || minimap->height == 0)
			return;
		Position q;
		std::pair<uint8_t, std::string> mark;
		int kind = FindMiniMapMark(minimap, map, model, lx, ly, q, mark);
		if (kind != 0)
			ReplaceHolder(mouse, mark.first, 0, kind == 1 ? HOLDER_MARKER : HOLDER_WAYPOINT, NULL, new(M_PLACE) Position(q), NULL);
	}
}

void Windows::MoveHeldWindow(Window* wnd, int nx, int ny, bool shift) {
	nx = std::max(0, nx);
	ny = std::max(0, ny);
	int W = wnd->width;
	int H = wnd->height;
	bool fixed = Game::options.fixedPositions && IsFixedPosWindow(wnd->GetWindowType());
	if (fixed) {
		// A panel of a side column goes to the column of the half it is dragged into.
		POINT margin = GetWindowMargin();
		POINT size = GetWindowSize();
		nx = (nx < (size.x - W) / 2) ? margin.x : size.x - margin.y - W;
		if (wnd->posX != nx) {
			FitFixedWindows(wnd, -H);
			Window* other = GetCollidingWindow(nx, ny, wnd);
			if (other) {
				ny = other->posY;
				FitFixedWindows(other, H);
				other->SetPosition(other->posX, other->posY + H);
			}
			wnd->SetPosition(nx, ny);
		}
		else if (Window* other = GetCollidingWindow(nx, ny, wnd)) {
			// Past half of the neighbour's height the two swap places.
			int half = other->height / 2;
			if (ny > wnd->posY) {
				if (ny < wnd->posY + half) {
					ny = other->posY - H;
					wnd->SetPosition(nx, ny);
				}
				else {
					ny = other->posY + other->height - H;
					other->SetPosition(other->posX, other->posY - H);
					FitFixedWindows(wnd, -H);
					wnd->SetPosition(nx, ny);
				}
			}
			else if (ny < wnd->posY) {
				if (ny >= other->posY + half) {
					ny = other->posY + other->height;
					wnd->SetPosition(nx, ny);
				}
				else {
					ny = other->posY;
					wnd->SetPosition(nx, ny);
					FitFixedWindows(other, H);
					other->SetPosition(other->posX, other->posY + H);
				}
			}
			else
				wnd->SetPosition(nx, ny);
		}
		else {
			FitFixedWindows(wnd, ny - wnd->posY);
			wnd->SetPosition(nx, ny);
		}
	}
	else
		wnd->SetPosition(nx, ny);

	// Shift lets the window go where it is dragged; otherwise it snaps to neighbours and edges.
	if (!shift && IsOnList(wnd)) {
		POINT np = AlignWindowPosition(wnd);
		if (fixed) {
			FitFixedWindows(wnd, np.y - wnd->posY);
			wnd->SetPosition(wnd->posX, np.y);
		}
		else
			wnd->SetPosition(np.x, np.y);
	}
	if (fixed)
		FitGameWindow();
}

void Windows::CheckHolder(Mouse& mouse, Keyboard& keyboard, RealTime& realTime, bool inMessageLoop) {
	// Moving or resizing a window of a side column may close windows, which clears the
	// controller's references under its lock: that lock comes first.
	LOCKCLASS lockGame(Game::lockGame);
	LOCKCLASS lockClass(lockWindows);
	DropDeadHolder(mouse);
	HOLDER holder = mouse.GetHolder();
	bool moved = mouse.curX != mouse.oldCurX || mouse.curY != mouse.oldCurY;
	bool shift = keyboard.key[16];
	int cx = mouse.curX;
	int cy = mouse.curY;
	float factor = realTime.getFactor();
	Window* wnd = (Window*)holder.window;
	// A window closed since the press leaves nothing to follow.
	if (wnd && !IsOnList(wnd))
		return;

	switch (holder.type) {
		case HOLDER_MOVE: {
			if (!wnd || !moved)
				break;
			MoveHeldWindow(wnd, cx + holder.posX, cy + holder.posY, shift);
			break;
		}
		case HOLDER_RESIZE:
		case HOLDER_RESIZE_LEFT:
		case HOLDER_RESIZE_TOP: {
			if (!wnd || !moved)
				break;
			int oldX = wnd->posX;
			int oldY = wnd->posY;
			int oldW = wnd->width;
			int oldH = wnd->height;
			int w = oldW;
			int h = oldH;
			if (holder.type == HOLDER_RESIZE) {
				if (holder.posX != 0)
					w = cx - wnd->posX + holder.posX;
				if (holder.posY != 0)
					h = cy - wnd->posY + holder.posY;
			}
			else if (holder.type == HOLDER_RESIZE_LEFT) {
				if (holder.posX != 0)
					w = holder.posX - cx;
				if (holder.posY != 0)
					h = holder.posY + cy;
			}
			else {
				if (holder.posX != 0)
					w = holder.posX - cx;
				if (holder.posY != 0)
					h = holder.posY - cy;
			}
			WINDOW_TYPE type = wnd->GetWindowType();
			if (type == WND_GAME || type == WND_CONSOLE) {
				if (Game::options.fixedPositions)
					w = oldW;
				if (holder.type == HOLDER_RESIZE_TOP)
					h = oldH;
			}
			// Growing at the left or top edge: size first, then the place the clamped size gives.
			auto apply = [&](int sw, int sh) {
				if (holder.type == HOLDER_RESIZE)
					wnd->SetSize(sw, sh);
				else {
					if (holder.type == HOLDER_RESIZE_LEFT) {
						wnd->SetSize(-sw, sh, NULL, true);
						wnd->SetPosition(oldW - wnd->width + oldX, wnd->posY, NULL, true);
					}
					else {
						wnd->SetSize(-sw, -sh, NULL, true);
						wnd->SetPosition(oldW - wnd->width + oldX, oldH - wnd->height + oldY, NULL, true);
					}
					wnd->SetSize(sw, sh);
				}
			};
			WindowNumber dragged(wnd);
			apply(w, h);
			// A panel of a side column that grows may push the one below off the screen,
			// which closes it (and ends a drag that named it): the window and the holder
			// are looked up again, and the neighbours by their numbers.
			wnd = dragged.Get();
			if (!wnd || !SameHolder(mouse.GetHolder(), holder))
				break;
			// The dragged edges snap to the neighbours that are not docked to the window.
			if (!shift) {
				bool left = holder.type != HOLDER_RESIZE;
				bool top = holder.type == HOLDER_RESIZE_TOP;
				std::vector<uint32_t>* numbers = (std::vector<uint32_t>*)holder.variable;
				WindowsList connected = numbers ? GUIObjects::FindListedWindows(*numbers) : WindowsList();
				POINT ns = AlignWindowSize(wnd, left, !left, top, !top, connected);
				if (ns.x != wnd->width || ns.y != wnd->height)
					apply(ns.x, ns.y);
			}
			break;
		}
		case HOLDER_SCROLL_THUMB_H:
		case HOLDER_SCROLL_THUMB_V: {
			WindowElementContainer* container = (WindowElementContainer*)holder.holder;
			if (!container || !moved || !container->wndTemplate)
				break;
			WindowTemplate* t = container->wndTemplate;
			TEMPLATE_Scroll& s = t->tempScroll;
			bool framed = container->border != 0 && (t->GetElements() & ELEMENT_CONTAINER);
			if (holder.type == HOLDER_SCROLL_THUMB_H) {
				int bh = framed ? t->tempContainer.l_width + t->tempContainer.r_width : 0;
				float track = (float)(container->width - bh - PicW(s.l) - PicW(s.r) - PicW(s.brh));
				if (track <= 0)
					break;
				float v = (float)((cx - holder.posX) * holder.posY) / track;
				container->scrollH = std::max(0.0f, std::min((float)holder.posY, v));
			}
			else {
				int bv = framed ? t->tempContainer.t_height + t->tempContainer.b_height : 0;
				POINT off = container->GetScrollOffset();
				int hb = (off.x != 0 || container->hAlwaysVisible) ? s.h : 0;
				float track = (float)(container->height - bv - PicH(s.t) - PicH(s.b) - PicH(s.brv) - hb);
				if (track <= 0)
					break;
				float v = (float)((cy - holder.posX) * holder.posY) / track;
				container->scrollV = std::max(0.0f, std::min((float)holder.posY, v));
			}
			break;
		}
		case HOLDER_SCROLL_ARROW: {
			WindowElementContainer* container = (WindowElementContainer*)holder.holder;
			if (!container || inMessageLoop)
				break;
			POINT off = container->GetScrollOffset();
			container->scrollH = std::max(0.0f, std::min((float)off.x, container->scrollH + factor * holder.posX * 100));
			container->scrollV = std::max(0.0f, std::min((float)off.y, container->scrollV + factor * holder.posY * 100));
			break;
		}
		case HOLDER_TEXTAREA_THUMB:
		case HOLDER_MEMO_THUMB: {
			WindowElement* element = (WindowElement*)holder.holder;
			if (!element || !moved || !element->wndTemplate)
				break;
			WindowTemplate* t = element->wndTemplate;
			TEMPLATE_Scroll& s = t->tempScroll;
			int top = holder.type == HOLDER_TEXTAREA_THUMB ? t->tempTextarea.t_height : t->tempMemo.t_height;
			int bottom = holder.type == HOLDER_TEXTAREA_THUMB ? t->tempTextarea.b_height : t->tempMemo.b_height;
			float track = (float)(element->height - top - bottom - PicH(s.t) - PicH(s.b) - PicH(s.brv));
			if (track <= 0)
				break;
			float v = std::max(0.0f, std::min((float)holder.posY, (float)((cy - holder.posX) * holder.posY) / track));
			if (WindowElementTextarea* ta = dynamic_cast<WindowElementTextarea*>(element))
				ta->scrollV = v;
			else if (WindowElementMemo* memo = dynamic_cast<WindowElementMemo*>(element))
				memo->scrollV = v;
			else if (WindowElementTableMemo* table = dynamic_cast<WindowElementTableMemo*>(element))
				table->scrollV = v;
			break;
		}
		case HOLDER_TEXTAREA_ARROW:
		case HOLDER_MEMO_ARROW: {
			WindowElement* element = (WindowElement*)holder.holder;
			if (!element || inMessageLoop)
				break;
			float step = factor * holder.posY * 100;
			if (WindowElementTextarea* ta = dynamic_cast<WindowElementTextarea*>(element))
				ta->scrollV = std::max(0.0f, std::min((float)ta->GetScrollOffset(), ta->scrollV + step));
			else if (WindowElementMemo* memo = dynamic_cast<WindowElementMemo*>(element))
				memo->scrollV = std::max(0.0f, std::min((float)memo->GetScrollOffset(), memo->scrollV + step));
			else if (WindowElementTableMemo* table = dynamic_cast<WindowElementTableMemo*>(element))
				table->scrollV = std::max(0.0f, std::min((float)table->GetScrollOffset(), table->scrollV + step));
			break;
		}
		case HOLDER_SLIDER_THUMB: {
			WindowElementScrollBar* slider = (WindowElementScrollBar*)holder.holder;
			if (!slider || !moved || holder.posY == 0)
				break;
			float minV = slider->GetMinValue();
			float maxV = slider->GetMaxValue();
			if (minV == maxV)
				break;
			float before = slider->GetValue();
			float v = minV + (maxV - minV) * (float)(cx - holder.posX) / (float)holder.posY;
			slider->SetValue(std::max(minV, std::min(maxV, v)));
			if (slider->GetValue() != before)
				RunAction(slider->func);
			break;
		}
		case HOLDER_SLIDER_ARROW: {
			WindowElementScrollBar* slider = (WindowElementScrollBar*)holder.holder;
			if (!slider || inMessageLoop)
				break;
			float minV = slider->GetMinValue();
			float maxV = slider->GetMaxValue();
			if (minV == maxV)
				break;
			float before = slider->GetValue();
			float v = before + (maxV - minV) * factor * holder.posY / 2;
			slider->SetValue(std::max(minV, std::min(maxV, v)));
			if (slider->GetValue() != before)
				RunAction(slider->func);
			break;
		}
		case HOLDER_TEXT_SELECT: {
			WindowElementTextarea* ta = (WindowElementTextarea*)holder.holder;
			if (!wnd || !ta)
				break;
			POINT p;
			float pix = 0;
			POINT a = doPOINT(holder.posX, holder.posY);
			if (!TextPointAt(ta, cx, cy, false, p, pix))
				break;
			if (p < a) {
				ta->curBegin = p;
				ta->curEnd = a;
			}
			else {
				ta->curBegin = a;
				ta->curEnd = p;
			}
			break;
		}
		case HOLDER_BUTTON: {
			WindowElementButton* button = (WindowElementButton*)holder.holder;
			if (!wnd || !button)
				break;
			POINT abs = button->GetAbsolutePosition(true);
			button->pressed = InRange(cx, abs.x, abs.x + button->width) && InRange(cy, abs.y, abs.y + button->height);
			break;
		}
		case HOLDER_TAB: {
			WindowElementButton* button = (WindowElementButton*)holder.holder;
			WindowElementTab* tab = (button && button->parent) ? dynamic_cast<WindowElementTab*>(button->parent->parent) : NULL;
			if (!tab)
				break;
			POINT abs = button->GetAbsolutePosition(true);
			if (cx < abs.x && cx < mouse.oldCurX)
				tab->MoveTab(button, -1);
			else if (cx > abs.x + button->width && cx > mouse.oldCurX)
				tab->MoveTab(button, 1);
			break;
		}
		case HOLDER_MINIMAP_PAN: {
			WindowElementMiniMap* minimap = (WindowElementMiniMap*)holder.holder;
			if (wnd && minimap)
				minimap->SetOffsetPos((float)(cx - holder.posX), (float)(cy - holder.posY));
			break;
		}
		default:
			break;
	}
}

namespace {

// The map square under a point of the game view: its slot on the map corner's floor.
Position ViewSquare(WindowElementPlayground* view, Map* map, int x, int y, int& tx, int& ty) {
	POINT abs = view->GetAbsolutePosition(true);
	POINT tp = view->GetTilePos(x - abs.x, y - abs.y);
	tx = tp.x;
	ty = tp.y;
	Position corner = map->GetCorner();
	return Position(corner.x + tx + 1, corner.y + ty + 1, corner.z);
}

// The thing a use-with or use on a square aims at: an action item first, then a creature.
Thing* AimedThing(Tile* tile, bool useWith, uint32_t& creatureID) {
	Thing* useable = tile->GetUseableThing(useWith);
	Thing* top = tile->GetTopCreatureThing(true);
	Item* item = dynamic_cast<Item*>(useable);
	ItemType* type = item ? (*item)() : NULL;
	if (item && type && type->action)
		return useable;
	if (Creature* creature = dynamic_cast<Creature*>(top)) {
		creatureID = creature->GetID();
		return top;
	}
	return useable;
}

}

void Windows::MoveDrop(Mouse& mouse, Keyboard& keyboard, HOLDER& holder, WindowElement* element) {
	Position* source = (Position*)holder.holder;
	Thing* carried = (Thing*)holder.variable;
	Item* item = dynamic_cast<Item*>(carried);
	Creature* creature = dynamic_cast<Creature*>(carried);
	Position target(0, 0, 0);

	if (WindowElementItemContainer* slot = dynamic_cast<WindowElementItemContainer*>(element)) {
		Container* container = slot->GetContainer();
		HotKey* hotkey = slot->GetHotKey();
		if (container && container->GetIndex() == CONTAINER_FREE) {
			// A local container takes a copy and tells the server nothing.
			if (item) {
				Item* copy = new(M_PLACE) Item(item);
				ItemType* type = (*item)();
				if (type && type->stackable)
					copy->SetCount(0);
				container->TransformItem(slot->GetSlot(), copy);
			}
		}
		else if (container && container->GetIndex() != CONTAINER_TRADE)
			GetContainerPosition(container, slot->GetSlot(), target);
		else if (hotkey) {
			target = Position(65535, 0, 0);
			if (item) {
				// The hot key takes the dropped item; a fresh one drops its key and text.
				if (hotkey->itemID == 0) {
					hotkey->keyChar = 0;
					hotkey->text = "";
					hotkey->mode = 3;
				}
				ItemType* type = (*item)();
				hotkey->itemID = item->GetID();
				hotkey->fluid = (type && type->fluid) ? item->GetCount() : 0;
				hotkey->spellID = 0;
				if (hotkey->itemContainer) {
					Item* shown = new(M_PLACE) Item(item);
					shown->SetCount(hotkey->fluid);
					hotkey->itemContainer->SetItem(shown);
				}
			}
		}
	}
	else if (WindowElementPlayground* view = dynamic_cast<WindowElementPlayground*>(element)) {
		Map* map = game ? game->GetMap() : NULL;
		if (map) {
			LOCKCLASS lockMap(Map::lockMap);
			LOCKCLASS lockTile(Tile::lockTile);
			int tx = 0, ty = 0;
			target = ViewSquare(view, map, mouse.curX, mouse.curY, tx, ty);
			// A visible upper floor takes the thing on its own square.
			POINT z = map->GetZ();
			Tile* top = map->GetTopTile(tx + 1, ty + 1, z.x, z.y);
			if (top)
				target = top->pos;
		}
	}
	else if (WindowElementTextarea* ta = dynamic_cast<WindowElementTextarea*>(element)) {
		if (ta->enabled && ta->IsEditable() && item)
			ta->SetText(value2str(item->GetID()));
	}

	// A local source has no place the server knows: nothing is asked for it.
	if (!game || !source || *source == Position(0, 0, 0))
		return;
	if (target == Position(0, 0, 0) || target == Position(65535, 0, 0) || target == *source)
		return;
	uint16_t id = (uint16_t)holder.posX;
	uint8_t stackPos = (uint8_t)holder.posY;
	if (item) {
		ItemType* type = (*item)();
		uint8_t count = 1;
		if (type && type->stackable && item->GetCount() > 1) {
			if (keyboard.key[16])
				count = 1;
			else if (keyboard.key[17])
				count = item->GetCount();
			else
				count = 0;
		}
		if (count != 0) {
			game->PlayerMoveThing(*source, id, stackPos, target, count);
			return;
		}
		ThingData* record = new(M_PLACE) ThingData();
		record->fromPos = *source;
		record->toPos = target;
		record->fromStackPos = stackPos;
		record->itemId = id;
		record->count = item->GetCount();
		// The count window asks how many and sends the move; it owns the record once open.
		if (!OpenWindow(WND_COUNTER, game, record))
			delete_debug(record, M_PLACE);
	}
	else if (creature)
		game->PlayerMoveThing(*source, id, stackPos, target, 1);
}

void Windows::UseWithDrop(Mouse& mouse, HOLDER& holder, WindowElement* element) {
	Position* source = (Position*)holder.holder;
	Position target(0, 0, 0);
	uint16_t targetID = 0;
	uint8_t targetStack = 0;
	uint32_t creatureID = 0;

	if (WindowElementItemContainer* slot = dynamic_cast<WindowElementItemContainer*>(element)) {
		Container* container = slot->GetContainer();
		if (container && container->GetIndex() != CONTAINER_TRADE && GetContainerPosition(container, slot->GetSlot(), target)) {
			Item* aimed = container->GetItem(slot->GetSlot());
			if (aimed)
				targetID = aimed->GetID();
		}
	}
	else if (WindowElementPlayground* view = dynamic_cast<WindowElementPlayground*>(element)) {
		Map* map = game ? game->GetMap() : NULL;
		if (map) {
			LOCKCLASS lockMap(Map::lockMap);
			LOCKCLASS lockTile(Tile::lockTile);
			int tx = 0, ty = 0;
			target = ViewSquare(view, map, mouse.curX, mouse.curY, tx, ty);
			Tile* tile = map->GetTile(target);
			Thing* aimed = tile ? AimedThing(tile, true, creatureID) : NULL;
			if (aimed) {
				targetStack = tile->GetThingStackPos(aimed);
				if (Item* aimedItem = dynamic_cast<Item*>(aimed))
					targetID = aimedItem->GetID();
			}
		}
	}
	else if (WindowElementBattle* row = dynamic_cast<WindowElementBattle*>(element))
		creatureID = row->GetCreatureID();

	// A use-with goes out wherever it was dropped: the server answers a use on nothing.
	if (!game || !source)
		return;
	if (creatureID != 0)
		game->PlayerUseBattleThing(*source, (uint16_t)holder.posX, (uint8_t)holder.posY, creatureID);
	else
		game->PlayerUseWithThing(*source, (uint16_t)holder.posX, (uint8_t)holder.posY, target, targetID, targetStack);
}

void Windows::TradeDrop(Mouse& mouse, HOLDER& holder, WindowElement* element) {
	Position* source = (Position*)holder.holder;
	uint32_t creatureID = 0;
	if (WindowElementPlayground* view = dynamic_cast<WindowElementPlayground*>(element)) {
		Map* map = game ? game->GetMap() : NULL;
		if (map) {
			LOCKCLASS lockMap(Map::lockMap);
			LOCKCLASS lockTile(Tile::lockTile);
			int tx = 0, ty = 0;
			Tile* tile = map->GetTile(ViewSquare(view, map, mouse.curX, mouse.curY, tx, ty));
			Creature* creature = tile ? dynamic_cast<Creature*>(tile->GetTopCreatureThing(true)) : NULL;
			if (creature)
				creatureID = creature->GetID();
		}
	}
	else if (WindowElementBattle* row = dynamic_cast<WindowElementBattle*>(element))
		creatureID = row->GetCreatureID();
	if (game && source)
		game->PlayerRequestTrade(*source, (uint16_t)holder.posX, (uint8_t)holder.posY, creatureID);
}

void Windows::CheckLeftRelease(Mouse& mouse, Keyboard& keyboard, HOLDER& holder, Window* wndUnder, bool& actioned) {
	CloseWindows(WND_MENU, false);
	WindowElement* element = wndUnder ? wndUnder->GetWindowElementUnderCursor(mouse) : NULL;
	int cx = mouse.curX;
	int cy = mouse.curY;

	if (holder.type != HOLDER_NONE) {
		Signal action;
		bool runAction = false;
		switch (holder.type) {
			case HOLDER_BUTTON: {
				WindowElementButton* button = (WindowElementButton*)holder.holder;
				if (button && (!holder.window || IsOnList((Window*)holder.window))) {
					button->pressed = false;
					if (element == button && button->func.IsExecutable()) {
						action.Assign(button->func);
						runAction = true;
					}
				}
				break;
			}
			case HOLDER_MOVE_THING: {
				MoveDrop(mouse, keyboard, holder, element);
				actioned = true;
				break;
			}
			case HOLDER_USE_WITH:
				UseWithDrop(mouse, holder, element);
				actioned = true;
				break;
			case HOLDER_TRADE_WITH:
				TradeDrop(mouse, holder, element);
				actioned = true;
				break;
			case HOLDER_HOTKEY: {
				HotKey* carried = (HotKey*)holder.variable;
				WindowElementItemContainer* slot = dynamic_cast<WindowElementItemContainer*>(element);
				HotKey* target = slot ? slot->GetHotKey() : NULL;
				HotKey* source = (carried && carried->itemContainer) ? carried->itemContainer->GetHotKey() : NULL;
				if (target && source && target != source) {
					HotKey saved;
					saved = *target;
					HotKey* changed[2] = {target, source};
					const HotKey* from[2] = {source, &saved};
					for (int i = 0; i < 2; i++) {
						// A hot key not shown in a slot is left alone.
						if (!changed[i]->itemContainer)
							continue;
						WindowElementItemContainer* link = changed[i]->itemContainer;
						changed[i]->keyChar = from[i]->keyChar;
						changed[i]->text = from[i]->text;
						changed[i]->itemID = from[i]->itemID;
						changed[i]->fluid = from[i]->fluid;
						changed[i]->spellID = from[i]->spellID;
						changed[i]->mode = from[i]->mode;
						if (changed[i]->itemID != 0) {
							Item* shown = new(M_PLACE) Item;
							shown->SetID(changed[i]->itemID);
							ItemType* type = (*shown)();
							shown->SetCount((changed[i]->fluid != 0 && type && type->fluid) ? changed[i]->fluid : 0);
							link->SetItem(shown);
						}
						else
							link->SetItem(NULL);
					}
				}
				actioned = true;
				break;
			}
			case HOLDER_MARKER:
			case HOLDER_WAYPOINT: {
				Position* old = (Position*)holder.holder;
				WindowElementMiniMap* minimap = dynamic_cast<WindowElementMiniMap*>(element);
				Map* map = game ? game->GetMap() : NULL;
				MiniMap* model = map ? map->GetMiniMap() : NULL;
				if (!old || !minimap || !model || minimap->width == 0 || minimap->height == 0)
					break;
				Position q = MiniMapTileAt(minimap, map, model, cx, cy, true);
				if (q == *old)
					break;
				if (holder.type == HOLDER_MARKER) {
					Marker marker = model->GetMarker(*old);
					model->AddMarker(q, marker);
					model->RemoveMarker(*old);
				}
				else {
					Waypoint waypoint = model->GetWaypoint(*old);
					uint16_t index = model->GetWaypointNumber(*old);
					model->AddWaypoint(q, waypoint, index);
					model->RemoveWaypoint(*old);
				}
				break;
			}
			case HOLDER_PICK_CONTAINER: {
				// The asking window and its field as they were when the picker started, or nothing.
				Window* asking = (Window*)holder.window;
				WindowElementTextarea* ta = (WindowElementTextarea*)holder.holder;
				if (asking && ta && holder.generation != 0 && HolderNamesLiveObjects(holder)) {
					ContainerWindow* cw = dynamic_cast<ContainerWindow*>(wndUnder);
					ta->SetText(cw ? value2str(cw->GetIndex()) : std::string(""));
				}
				break;
			}
			default:
				break;
		}
		EndHolder(mouse);
		if (runAction)
			action.Execute(false);
		return;
	}

	if (element) {
		POINT abs = element->GetAbsolutePosition(true);
		int w = element->width;
		int h = element->height;
		if (WindowElementLink* link = dynamic_cast<WindowElementLink*>(element))
			RunAction(link->func);
		else if (WindowElementSelect* select = dynamic_cast<WindowElementSelect*>(element))
			RunAction(select->func);
		else if (WindowElementItemContainer* slot = dynamic_cast<WindowElementItemContainer*>(element))
			RunAction(slot->func);
		else if (WindowElementButton* button = dynamic_cast<WindowElementButton*>(element)) {
			// The close icon of a channel's tab closes that channel.
			if (button->enabled && button->visible && button->type == BUTTON_TAB && button->GetCloseIcon() &&
				button->wndTemplate && game && button->parent && dynamic_cast<WindowElementTab*>(button->parent->parent)) {
				AD2D_Image& icon = button->wndTemplate->tempTab.x;
				if (InRange(cx, abs.x + w - PicW(icon), abs.x + w) && InRange(cy, abs.y, abs.y + PicH(icon)))
					game->onMakeAction(this, wndUnder, ACTION_CLOSECHANNEL, GUIObjects::AsRowData(button->objectID));
			}
		}
		else if (WindowElementList* list = dynamic_cast<WindowElementList*>(element))
			OpenElementMenu(list, mouse, keyboard);
		else if (WindowElementCheckBox* check = dynamic_cast<WindowElementCheckBox*>(element)) {
			check->SetState(!check->GetState());
			RunAction(check->func);
		}
		else if (WindowElementScrollBar* slider = dynamic_cast<WindowElementScrollBar*>(element)) {
			if (slider->GetValuePtr().type != "float" && slider->wndTemplate) {
				TEMPLATE_ScrollBar& p = slider->wndTemplate->tempScrollBar;
				bool inY = InRange(cy, abs.y, abs.y + p.height);
				bool changed = false;
				if (inY && InRange(cx, abs.x, abs.x + p.l_width)) {
					slider->SetValue(std::max(slider->GetMinValue(), slider->GetValue() - 1));
					changed = true;
				}
				else if (inY && InRange(cx, abs.x + w - p.r_width, abs.x + w)) {
					slider->SetValue(std::min(slider->GetMaxValue(), slider->GetValue() + 1));
					changed = true;
				}
				if (changed)
					RunAction(slider->func);
			}
		}
		else if (WindowElementMiniMap* minimap = dynamic_cast<WindowElementMiniMap*>(element)) {
			if (keyboard.key[17])
				OpenElementMenu(minimap, mouse, keyboard);
			else {
				Map* map = game ? game->GetMap() : NULL;
				MiniMap* model = map ? map->GetMiniMap() : NULL;
				Player* player = game ? game->GetPlayer() : NULL;
				if (model && player && w > 0 && h > 0) {
					game->PlayerStopWalk();
					player->SetTargetPos(MiniMapTileAt(minimap, map, model, cx, cy, false));
				}
			}
		}
		else if (WindowElementColorMap* colors = dynamic_cast<WindowElementColorMap*>(element)) {
			if (w >= 19 && h >= 7) {
				int column = (int)((cx - abs.x) / ((float)w / 19));
				int row = (int)((cy - abs.y) / ((float)h / 7));
				colors->SetIndex((unsigned char)(19 * row + column));
				RunAction(colors->func);
			}
		}
	}

	// The window icons, counted from the right; each keeps its place whatever the others show.
	if (wndUnder && wndUnder->wndTemplate && (wndUnder->elements & ELEMENT_HEADER) &&
		(wndUnder->elements & ELEMENT_WNDICONS) && (TemplateElements(wndUnder) & ELEMENT_HEADER)) {
		TEMPLATE_WndIcons& ic = wndUnder->wndTemplate->tempWndIcons;
		int right = wndUnder->posX + wndUnder->width - ic.x;
		if (InRange(cy, wndUnder->posY + ic.y, wndUnder->posY + ic.y + ic.h)) {
			if (InRange(cx, right - ic.w, right)) {
				if (wndUnder->closeAbility)
					wndUnder->SetAction(ACT_CLOSE);
			}
			else if (InRange(cx, right - 2 * ic.w, right - ic.w)) {
				if (wndUnder->minimizeAbility)
					wndUnder->SetAction(ACT_MINIMIZE);
			}
			else if (InRange(cx, right - 3 * ic.w, right - 2 * ic.w)) {
				if (HasChildContainer(wndUnder) && game)
					game->PlayerContainerMoveUp(((ContainerWindow*)wndUnder)->GetIndex());
			}
		}
	}
}

void Windows::OpenElementMenu(WindowElement* element, Mouse& mouse, Keyboard& keyboard) {
	MenuList rows;
	element->OpenMenu(mouse, keyboard, rows);
	if (rows.empty())
		return;
	Window* menu = OpenWindow(WND_MENU, game, &mouse, &keyboard, &rows);
	// The menu's rows took their data; what is left (or all, without a menu) goes here.
	for (MenuList::iterator it = rows.begin(); it != rows.end(); it++)
		it->ReleaseData();
	if (!menu)
		return;

	// A drop-down list's menu hangs below the list, as wide as it.
	if (dynamic_cast<WindowElementList*>(element)) {
		POINT abs = element->GetAbsolutePosition(true);
		POINT size = menu->GetSize();
		menu->SetMinSize(element->width, size.y);
		menu->SetMaxSize(element->width, size.y);
		menu->SetSize(element->width, size.y);
		menu->SetPosition(abs.x, abs.y + element->height);
	}
}

WindowElement* Windows::CheckRightRelease(Mouse& mouse, Keyboard& keyboard, HOLDER& holder, Window* wndUnder) {
	WindowElement* element = wndUnder ? wndUnder->GetWindowElementUnderCursor(mouse) : NULL;
	if (holder.type != HOLDER_NONE) {
		EndHolder(mouse);
		return NULL;
	}
	if (!element || dynamic_cast<WindowElementPlayground*>(element) ||
		dynamic_cast<WindowElementItemContainer*>(element) || dynamic_cast<WindowElementBattle*>(element))
		return NULL;
	OpenElementMenu(element, mouse, keyboard);
	return element;
}

void Windows::CheckDoubleClick(Mouse& mouse, HOLDER& holder, Window* wndUnder, bool left) {
	WindowElement* element = wndUnder ? wndUnder->GetWindowElementUnderCursor(mouse) : NULL;
	int cx = mouse.curX;
	int cy = mouse.curY;
	if (!left) {
		WindowElementMiniMap* minimap = dynamic_cast<WindowElementMiniMap*>(element);
		if (holder.type == HOLDER_MINIMAP_PAN && minimap)
			minimap->SetOffsetPos(0, 0);
		return;
	}

	Window* wnd = (Window*)holder.window;
	if (holder.type == HOLDER_MOVE && wnd && IsOnList(wnd)) {
		if (InHeader(wnd, cx, cy) && !InIconsBox(wnd, cx, cy, 1))
			wnd->SetAction(ACT_MINIMIZE);
	}
	else if (holder.type == HOLDER_RESIZE && wnd && IsOnList(wnd)) {
		if ((TemplateElements(wnd) & ELEMENT_BORDER) && GetResizeZone(wnd, cx, cy, false) == 1) {
			// Fitted to its content; the windows docked at its right and bottom follow.
			WindowsList connected = GetConnectedWindows(wnd);
			int oldW = wnd->width;
			int oldH = wnd->height;
			wnd->AdjustSize();
			MoveConnectedWindows(wnd, false, true, false, true, wnd->width - oldW, wnd->height - oldH, &connected);
		}
	}
	else if (holder.type == HOLDER_TEXT_SELECT) {
		WindowElementTextarea* ta = dynamic_cast<WindowElementTextarea*>(element);
		POINT pos;
		float pix = 0;
		if (ta && TextPointAt(ta, cx, cy, true, pos, pix))
			ta->SelectWordAtCursor(pix);
	}
	else if (holder.type == HOLDER_NONE && element && wndUnder->wndTemplate) {
		POINT abs = element->GetAbsolutePosition(true);
		TEMPLATE_Memo& p = wndUnder->wndTemplate->tempMemo;
		if (WindowElementMemo* memo = dynamic_cast<WindowElementMemo*>(element)) {
			if (memo->fontSize <= 0)
				return;
			int row = (cy + (int)memo->scrollV - (abs.y + p.t_height)) / memo->fontSize;
			if (row == memo->GetOption() && memo->dblFunc.IsExecutable())
				memo->dblFunc.Execute(false);
			else if (wndUnder->func.IsExecutable())
				wndUnder->SetAction(ACT_EXECUTE);
		}
		else if (WindowElementTableMemo* table = dynamic_cast<WindowElementTableMemo*>(element)) {
			int rowHeight = table->GetRowHeight();
			if (rowHeight <= 0)
				return;
			int row = (cy + (int)table->scrollV - (abs.y + p.t_height) - rowHeight) / rowHeight;
			if (row == table->GetOption() && table->dblFunc.IsExecutable())
				table->dblFunc.Execute(false);
			else if (wndUnder->func.IsExecutable())
				wndUnder->SetAction(ACT_EXECUTE);
		}
		else if (WindowElementVIP* vip = dynamic_cast<WindowElementVIP*>(element)) {
			VIPList* list = vip->GetVIPList();
			if (list && vip->GetCreatureID() != 0 && game)
				game->PlayerOpenChannel(CHANNEL_PRIVATE, list->GetCreatureName(vip->GetCreatureID()));
		}
	}
}

void Windows::CheckWheel(Mouse& mouse, HOLDER& holder, Window* wndUnder) {
	CloseWindows(WND_MENU, false);
	WindowElement* element = wndUnder ? wndUnder->GetWindowElementUnderCursor(mouse) : NULL;
	bool own = dynamic_cast<WindowElementTextarea*>(element) || dynamic_cast<WindowElementMemo*>(element) ||
		dynamic_cast<WindowElementTableMemo*>(element) || dynamic_cast<WindowElementScrollBar*>(element) ||
		dynamic_cast<WindowElementMiniMap*>(element);
	bool row = dynamic_cast<WindowElementBattle*>(element) || dynamic_cast<WindowElementVIP*>(element);
	if (element && (row || (!own && !dynamic_cast<WindowElementContainer*>(element))))
		element = element->parent;

	int dir = mouse.wheel > 0 ? -1 : 1;
	if (holder.type == HOLDER_NONE && element) {
		if (WindowElementTextarea* ta = dynamic_cast<WindowElementTextarea*>(element))
			ta->scrollV = std::max(0.0f, std::min((float)ta->GetScrollOffset(), ta->scrollV + dir * 20));
		else if (WindowElementMemo* memo = dynamic_cast<WindowElementMemo*>(element))
			memo->scrollV = std::max(0.0f, std::min((float)memo->GetScrollOffset(), memo->scrollV + dir * 20));
		else if (WindowElementTableMemo* table = dynamic_cast<WindowElementTableMemo*>(element))
			table->scrollV = std::max(0.0f, std::min((float)table->GetScrollOffset(), table->scrollV + dir * 20));
		else if (WindowElementScrollBar* slider = dynamic_cast<WindowElementScrollBar*>(element)) {
			float step = (slider->GetValuePtr().type == "float") ? (slider->GetMaxValue() - slider->GetMinValue()) / 20 : 1;
			// The wheel moves the value only; the slider's action does not run.
			slider->SetValue(slider->GetValue() + (mouse.wheel > 0 ? step : -step));
		}
		else if (WindowElementMiniMap* minimap = dynamic_cast<WindowElementMiniMap*>(element)) {
			float f = mouse.wheel > 0 ? 10.0f / 9.0f : 0.9f;
			minimap->SetZoom(std::max(1.0f, minimap->GetZoom() * f));
			float x = 0, y = 0;
			minimap->GetOffsetPos(x, y);
			minimap->SetOffsetPos(x * f, y * f);
		}
		else if (WindowElementContainer* container = dynamic_cast<WindowElementContainer*>(element)) {
			POINT off = container->GetScrollOffset();
			if (off.y != 0)
				container->scrollV = std::max(0.0f, std::min((float)off.y, container->scrollV + dir * 20));
		}
	}
	mouse.wheel = 0;
}

void Windows::CheckInput(Mouse& mouse, Keyboard& keyboard, InputActions& actions) {
	actions.actWalk = false;
	actions.actLook = false;
	actions.actUse = false;
	actions.actAttack = false;
	actions.actOpenMenu = false;

	uint16_t buttons = mouse.GetButtons();
	bool left = LeftRelease(buttons);
	bool right = RightRelease(buttons);
	if (!left && !right)
		return;

	bool classic = Game::options.classicControls;
	if (keyboard.key[16])
		actions.actLook = true;
	else if (keyboard.key[17]) {
		if (classic)
			actions.actOpenMenu = true;
		else
			actions.actUse = true;
	}
	else if (keyboard.key[18]) {
		if (classic)
			actions.actUse = true;
		else
			actions.actAttack = true;
	}
	else if (left)
		actions.actWalk = true;
	else if (classic) {
		actions.actUse = true;
		actions.actAttack = true;
	}
	else
		actions.actOpenMenu = true;
}

void Windows::CheckClickActions(Mouse& mouse, Keyboard& keyboard, HOLDER& holder, Window* wndUnder, bool actioned, uint32_t menuElement) {
	InputActions actions;
	CheckInput(mouse, keyboard, actions);

	uint16_t buttons = mouse.GetButtons();
	if (holder.type == HOLDER_BOTH_BUTTONS && !(buttons & MOUSE_LEFT) && !(buttons & MOUSE_RIGHT)) {
		// In the classic scheme letting go of both buttons looks.
		if (Game::options.classicControls) {
			actions.actWalk = false;
			actions.actOpenMenu = false;
			actions.actLook = true;
		}
		EndHolder(mouse);
	}

	if (actioned || !(actions.actWalk || actions.actLook || actions.actUse || actions.actAttack || actions.actOpenMenu))
		return;
	HOLDER current = mouse.GetHolder();
	WindowElement* element = wndUnder ? wndUnder->GetWindowElementUnderCursor(mouse) : NULL;
	if (current.type != HOLDER_NONE || !element)
		return;

	if (WindowElementItemContainer* slot = dynamic_cast<WindowElementItemContainer*>(element)) {
		Container* container = slot->GetContainer();
		bool placed = container && container->GetIndex() != CONTAINER_TRADE;
		if (actions.actLook) {
			Position pos;
			if (placed && game && GetContainerPosition(container, slot->GetSlot(), pos)) {
				Item* item = container->GetItem(slot->GetSlot());
				game->PlayerLookAt(pos, item ? item->GetID() : 0, 0);
			}
			else if (container && container->GetIndex() == CONTAINER_TRADE && game)
				game->PlayerLookInTrade((uint8_t)container->GetID(), (uint8_t)slot->GetSlot());
			else if (!container && wndUnder->GetWindowType() == WND_SHOP && slot->GetItem() && game)
				game->PlayerLookInShop(slot->GetItem()->GetID(), slot->GetItem()->GetCount());
			RunAction(slot->funcLook);
		}
		else if (actions.actUse) {
			Position pos;
			Item* item = placed ? container->GetItem(slot->GetSlot()) : NULL;
			if (item && GetContainerPosition(container, slot->GetSlot(), pos)) {
				ItemType* type = (*item)();
				// A container opened by the use shows in a window of its own unless asked otherwise.
				uint8_t index = (keyboard.key[16] || container->GetIndex() == CONTAINER_INVENTORY) ?
					Container::GetFreeIndex() : container->GetIndex();
				if (type && type->useable)
					ReplaceHolder(mouse, item->GetID(), 0, HOLDER_USE_WITH, NULL, new(M_PLACE) Position(pos),
						new(M_PLACE) Item(item));
				else if (game)
					game->PlayerUseThing(pos, item->GetID(), 0, index);
			}
			else if (!placed && slot->GetHotKey() && slot->GetHotKey()->itemContainer && game)
				game->ExecuteHotKey(slot->GetSlot());
			RunAction(slot->funcUse);
		}
	}
	else if (WindowElementPlayground* view = dynamic_cast<WindowElementPlayground*>(element))
		GameViewClick(mouse, keyboard, actions, view);
	else if (WindowElementBattle* row = dynamic_cast<WindowElementBattle*>(element)) {
		uint32_t creatureID = row->GetCreatureID();
		if (actions.actLook) {
			Position pos(0, 0, 0);
			bool known = false;
			{
				LOCKCLASS lockMap(Map::lockMap);
				Creature* creature = Creature::GetFromKnown(creatureID);
				if (creature) {
					known = true;
					pos = creature->pos;
				}
			}
			if (known && game)
				game->PlayerLookAt(pos, 0, 0);
		}
		else if (actions.actAttack && game)
			game->PlayerAttack(creatureID);
	}

	// A right release already opened this element's menu in the same message.
	if (actions.actOpenMenu && element->objectID != menuElement)
		OpenElementMenu(element, mouse, keyboard);
}

void Windows::GameViewClick(Mouse& mouse, Keyboard&, InputActions& actions, WindowElementPlayground* view) {
	Map* map = game ? game->GetMap() : NULL;
	Player* player = game ? game->GetPlayer() : NULL;
	if (!map || !player)
		return;
	int tx = 0, ty = 0;
	Position pos;
	{
		LOCKCLASS lockMap(Map::lockMap);
		pos = ViewSquare(view, map, mouse.curX, mouse.curY, tx, ty);
	}

	if (actions.actWalk) {
		game->PlayerStopWalk();
		player->SetTargetPos(pos);
		return;
	}
	if (actions.actLook) {
		Position at;
		uint16_t id = 0;
		uint8_t stackPos = 0;
		bool found = false;
		{
			LOCKCLASS lockMap(Map::lockMap);
			LOCKCLASS lockTile(Tile::lockTile);
			// A visible upper floor is looked at on its own square.
			POINT z = map->GetZ();
			Tile* tile = map->GetTopTile(tx + 1, ty + 1, z.x, z.y);
			Thing* thing = tile ? tile->GetTopDownThing() : NULL;
			if (thing) {
				found = true;
				at = tile->pos;
				stackPos = tile->GetThingStackPos(thing);
				if (Item* item = dynamic_cast<Item*>(thing))
					id = item->GetID();
				else if (dynamic_cast<Creature*>(thing))
					id = 98;
			}
		}
		if (found)
			game->PlayerLookAt(at, id, stackPos);
		return;
	}

	// What a use or an attack aims at, read under the map locks and sent after them.
	uint32_t attackID = 0;
	Item* used = NULL;
	uint8_t stackPos = 0;
	{
		LOCKCLASS lockMap(Map::lockMap);
		LOCKCLASS lockTile(Tile::lockTile);
		Tile* tile = map->GetTile(pos);
		if (tile) {
			Thing* useable = (actions.actUse ? tile->GetUseableThing(false) : NULL);
			Creature* top = (actions.actAttack ? dynamic_cast<Creature*>(tile->GetTopCreatureThing(true)) : NULL);
			Creature* self = player->GetCreature();
			Thing* target = useable;
			if (actions.actUse && actions.actAttack)
				target = (top && top != self ? (Thing*)top : useable);
			else if (actions.actAttack)
				target = top;
			if (Item* item = dynamic_cast<Item*>(target)) {
				stackPos = tile->GetThingStackPos(item);
				used = new(M_PLACE) Item(item);
			}
			else if (Creature* creature = dynamic_cast<Creature*>(target)) {
				if (actions.actAttack)
					attackID = creature->GetID();
			}
		}
	}
	if (used) {
		ItemType* type = (*used)();
		if (type && type->useable) {
			ReplaceHolder(mouse, used->GetID(), stackPos, HOLDER_USE_WITH, NULL, new(M_PLACE) Position(pos), used);
			return;
		}
		game->PlayerUseThing(pos, used->GetID(), stackPos, Container::GetFreeIndex());
		delete_debug(used, M_PLACE);
	}
	else if (attackID != 0)
		game->PlayerAttack(attackID);
}

void Windows::CheckTooltip(Mouse& mouse, HOLDER& holder, Window* wndUnder) {
	if (!wndUnder) {
		mouse.comment = "";
		if (Player::GetSelectID() != 0)
			Player::SetSelectID(0);
		return;
	}

	WindowElement* element = wndUnder->GetWindowElementUnderCursor(mouse);
	uint32_t creatureID = 0;
	mouse.comment = (element && holder.type == HOLDER_NONE) ? element->GetComment() : std::string("");
	WINDOW_TYPE type = wndUnder->GetWindowType();
	if (type == WND_MINIMAP) {
		WindowElementMiniMap* minimap = dynamic_cast<WindowElementMiniMap*>(element);
		Map* map = game ? game->GetMap() : NULL;
		MiniMap* model = map ? map->GetMiniMap() : NULL;
		Position q;
		std::pair<uint8_t, std::string> mark;
		int kind = (minimap && model && minimap->width > 0 && minimap->height > 0) ?
			FindMiniMapMark(minimap, map, model, mouse.curX, mouse.curY, q, mark) : 0;
		if (kind == 1)
			mouse.comment = mark.second;
		else if (kind == 2) {
			mouse.comment = "WP_" + value2str(model->GetWaypointNumber(q) + 1);
			if (!mark.second.empty())
				mouse.comment += " (" + mark.second + ")";
		}
	}
	else if (type == WND_BATTLE) {
		if (WindowElementBattle* battle = dynamic_cast<WindowElementBattle*>(element))
			creatureID = battle->GetCreatureID();
	}
	else if (type != WND_MINIMAP && type != WND_CRAFTBOX) {
		if (WindowElementCooldown* cooldown = dynamic_cast<WindowElementCooldown*>(element)) {
			uint32_t remain = cooldown->GetTimeRemain();
			if (remain != 0) {
				if (!mouse.comment.empty())
					mouse.comment += "\n";
				mouse.comment += Text::GetText("COMMENT_1", Game::options.language) + " " + value2str(remain / 1000) + "s";
			}
		}
		else if (WindowElementItemContainer* slot = dynamic_cast<WindowElementItemContainer*>(element)) {
			if (slot->GetHotKey())
				mouse.comment = HotKeyDescription(slot->GetHotKey(), slot->GetComment());
		}
	}
	// The craft box's ingredients wait for its window model.
	Player::SetSelectID(creatureID);
}

void Windows::CheckOptionsToggle(Keyboard& keyboard) {
	Window* closeWnd = FindWindowA(WND_CLOSE);
	Window* panel = FindWindowA(WND_OPTIONS);
	bool now = keyboard.key[16] && keyboard.key[17] && keyboard.key[18];
	bool before = keyboard.oldKey[16] && keyboard.oldKey[17] && keyboard.oldKey[18];
	if (closeWnd || !panel || !now || before)
		return;
	if (!panel->GetMinimizeAbility()) {
		panel->SetMinimizeAbility(true);
		MoveOnTop(panel, true);
	}
	else {
		panel->SetMinimizeAbility(false);
		MoveDown(panel, true);
		CloseWindows(WND_MENU, false);
	}
}

void Windows::CheckWindowActions(Mouse& mouse) {
	LOCKCLASS lockGame(Game::lockGame);
	LOCKCLASS lockClass(lockWindows);
	ExecuteWindowActions(mouse);
}

void Windows::ExecuteWindowActions(Mouse& mouse) {
	WindowsList toKill;
	// Actions that callbacks queue while the pass runs wake nothing: they are carried
	// out by the next rounds of this pass, or by the next frame's pass.
	executingActions = true;
	// A callback that queues its own window's action again would hold the main loop
	// for good: a pass runs a few rounds, each on the actions queued before it.
	for (int round = 0; round < MAX_ACTION_ROUNDS; round++) {
		bool any = false;
		// Callbacks may open and close windows: walk a copy and skip what has gone.
		WindowsList walk = wndList;
		for (WindowsList::iterator it = walk.begin(); it != walk.end(); it++) {
			Window* wnd = *it;
			if (!wnd || !IsOnList(wnd) || wnd->actions.empty())
				continue;
			std::list<uint8_t> actions;
			actions.swap(wnd->actions);
			any = true;
			for (std::list<uint8_t>::iterator action = actions.begin(); action != actions.end() && IsOnList(wnd); action++) {
				if (*action == ACT_CLOSE) {
					HOLDER holder = mouse.GetHolder();
					if (holder.window == wnd)
						EndHolder(mouse);
					if (std::find(toKill.begin(), toKill.end(), wnd) == toKill.end())
						toKill.push_back(wnd);
				}
				else if (*action == ACT_MINIMIZE) {
					int HH = wnd->wndTemplate ? wnd->wndTemplate->tempHeader.c_height : 0;
					if (Game::options.fixedPositions && IsFixedPosWindow(wnd->GetWindowType()))
						FitFixedWindows(wnd, wnd->minimized != 0 ? wnd->minimized - wnd->height : HH - wnd->height);
					if (wnd->minimized == 0) {
						wnd->minimized = wnd->height;
						wnd->height = HH;
					}
					else {
						wnd->height = wnd->minimized;
						wnd->minimized = 0;
					}
					wnd->MinimizeFunction();
				}
				else if (*action == ACT_EXECUTE)
					wnd->ExecuteFunction();
			}
		}
		if (!any)
			break;
	}
	executingActions = false;

	for (WindowsList::iterator it = toKill.begin(); it != toKill.end(); it++)
		if (IsOnList(*it))
			KillWindow(*it);
}

void Windows::SetHolder(Mouse* mouse, int posX, int posY, uint8_t type, Window* window, void* holder, void* variable) {
	if (mouse)
		ReplaceHolder(*mouse, posX, posY, type, window, holder, variable);
}
