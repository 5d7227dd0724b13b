#include "gui/window_input.h"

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

// The mouse holder: what a press holds (a window moved or resized, a scroll bar, a
// dragged thing), its step while held, and where a drop puts what it holds.

using namespace window_input;

namespace window_input {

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

} // namespace window_input

namespace {

// The holder is still the one that was read: nothing ended or replaced it since.
bool SameHolder(const HOLDER& now, const HOLDER& before) {
	return now.type == before.type && now.window == before.window && now.holder == before.holder &&
		now.variable == before.variable && now.generation == before.generation;
}

// Where a dragged scroll thumb puts the view: the holder keeps where the press was
// on the track (posX) and the scroll range (posY). False when the track has no length.
bool ThumbScroll(const HOLDER& holder, int at, float track, float& value) {
	if (track <= 0)
		return false;
	value = std::max(0.0f, std::min((float)holder.posY, (float)((at - holder.posX) * holder.posY) / track));
	return true;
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
				ThumbScroll(holder, cx, track, container->scrollH);
			}
			else {
				int bv = framed ? t->tempContainer.t_height + t->tempContainer.b_height : 0;
				POINT off = container->GetScrollOffset();
				int hb = (off.x != 0 || container->hAlwaysVisible) ? s.h : 0;
				float track = (float)(container->height - bv - PicH(s.t) - PicH(s.b) - PicH(s.brv) - hb);
				ThumbScroll(holder, cy, track, container->scrollV);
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
			float v = 0.0f;
			if (!ThumbScroll(holder, cy, track, v))
				break;
			if (WindowElementTextarea* ta = dynamic_cast<WindowElementTextarea*>(element))
				ta->scrollV = v;
			else if (WindowElementLineList* list = dynamic_cast<WindowElementLineList*>(element))
				list->scrollV = v;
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
			else if (WindowElementLineList* list = dynamic_cast<WindowElementLineList*>(element))
				list->scrollV = std::max(0.0f, std::min((float)list->GetScrollOffset(), list->scrollV + step));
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

void Windows::SetHolder(Mouse* mouse, int posX, int posY, uint8_t type, Window* window, void* holder, void* variable) {
	if (mouse)
		ReplaceHolder(*mouse, posX, posY, type, window, holder, variable);
}
