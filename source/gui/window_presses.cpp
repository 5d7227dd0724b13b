/*
 * Turns mouse presses, releases, double clicks and wheel turns into GUI behaviour around one
 * holder: a press on something that can be dragged records what is held plus two numbers, and a
 * later release reads that record to decide what to finish. A left release with a holder completes
 * it and returns before any ordinary click is considered. Actions may close windows, so code that
 * goes on after one finds its window again by number. Clicks on item slots, the game view and
 * battle rows go through CheckInput, which turns buttons and keys into flags, and
 * CheckClickActions, which acts on them when no holder remains and the release was not already
 * used up.
 */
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
#include "gui/window_draw.h"

// Presses and releases of the mouse buttons on windows and elements: what a press
// starts holding, what a release, a double click or the wheel does.

using namespace window_input;

namespace {

// The vertical bar of a text area, memo or table memo: thumb, up arrow, down arrow.
void PressListBar(Mouse& mouse, Window* wnd, WindowElement* element, int top, int bottom, int right,
	int offset, float scrollV, int thumbW, int upW, int downW, uint8_t thumbKind, uint8_t arrowKind) {
	// An element without a skin of its own (a script may make one) draws no bar to press.
	if (!element->wndTemplate)
		return;
	// The sizes come from the element's own skin, which the check above has shown to exist.
	TEMPLATE_Scroll& s = element->wndTemplate->tempScroll;
	POINT abs = element->GetAbsolutePosition(true);
	int w = element->width;
	int h = element->height;
	// The track is the distance the thumb can travel, so the thumb's own height is taken off along
	// with the frame and both arrows. With h 200, top and bottom 5 each, arrows 12 each and a
	// thumb of 20, it is 146.
	int track = h - top - bottom - PicH(s.t) - PicH(s.b) - PicH(s.brv);
	// The callers pass a non-zero offset, which this division needs. With a track of 146, scrollV
	// 50 and offset 100, the thumb stands 73 pixels below the up arrow.
	int p = (int)((float)track * scrollV / (float)offset);
	int cx = mouse.curX;
	int cy = mouse.curY;
	int barRight = abs.x + w - right;
	// A held thumb stores the cursor minus its travel, so subtracting that from a later cursor
	// position gives the travel again: 300 - 73 stores 227, and a cursor at 310 then means 83. The
	// second number is the scroll range for a thumb but the direction, -1 or 1, for an arrow.
	if (InRange(cx, barRight - thumbW, barRight) &&
		InRange(cy, abs.y + top + PicH(s.t) + p, abs.y + top + PicH(s.t) + p + PicH(s.brv)))
		ReplaceHolder(mouse, cy - p, offset, thumbKind, wnd, element, NULL);
	else if (InRange(cx, barRight - upW, barRight) && InRange(cy, abs.y + top, abs.y + top + PicH(s.t)))
		ReplaceHolder(mouse, 0, -1, arrowKind, wnd, element, NULL);
	else if (InRange(cx, barRight - downW, barRight) && InRange(cy, abs.y + h - bottom - PicH(s.b), abs.y + h - bottom))
		ReplaceHolder(mouse, 0, 1, arrowKind, wnd, element, NULL);
}

// A press moves the focus: the element that had it lets go unless it always keeps it,
// the window under the mouse comes on top and its activation action runs. That action may
// close windows, this one among them (a panel pushed out of its column): the pressed window
// is looked up again by number and given back, null once it has gone.
Window* FocusPressedWindow(Windows* wnds, Window*& wndTop, Window* wndUnder) {
	// Taken before any action runs, because the number can still be asked about once the pointer
	// may be stale.
	WindowNumber under(wndUnder);
	if (wndTop != wndUnder) {
		if (wndTop && wndTop->activeElement && !wndTop->activeElement->alwaysActive) {
			// An element marked alwaysActive skips this and stays its window's active element even
			// while another window is on top.
			wndTop->activeElement->active = false;
			wndTop->activeElement = NULL;
		}
		if (wndUnder)
			wnds->MoveOnTop(wndUnder, false);
		// wndTop is the caller's variable, so the new top window, or null for a press beside all
		// windows, is in place before the activation action runs.
		wndTop = wndUnder;
	}
	if (wndUnder)
		wndUnder->ActivateFunction();
	if (under.Get())
		return wndUnder;
	// The action may have changed wndTop itself, so it is cleared only if it still points to the
	// window that has gone. The old pointer is compared here, not followed.
	if (wndTop == wndUnder)
		wndTop = NULL;
	return NULL;
}

} // namespace

// Works in stages: focus, closing menus and counters, choosing the active element, then looking
// for something to hold in the header, the border and the element under the cursor. Each stage
// needs the window to have survived the one before, which is why wndUnder is replaced by what
// FocusPressedWindow gives back.
void Windows::CheckLeftPress(Mouse& mouse, HOLDER& holder, Window*& wndTop, Window* wndUnder) {
	wndUnder = FocusPressedWindow(this, wndTop, wndUnder);
	// A list's selection below may close windows too: the window is kept by number.
	WindowNumber under(wndUnder);
	// A press inside a menu leaves menus open so that its release can still reach the chosen row;
	// the counter window below is spared in the same way.
	if (!wndUnder || wndUnder->GetWindowType() != WND_MENU)
		CloseWindows(WND_MENU, false);
	if (!wndUnder || wndUnder->GetWindowType() != WND_COUNTER)
		CloseWindows(WND_COUNTER, false);
	// A second press during a drag must not move the locked point, so it is set only when nothing
	// is held.
	if (holder.type == HOLDER_NONE)
		mouse.SetLock(mouse.curX, mouse.curY);
	if (!wndUnder)
		return;

	int cx = mouse.curX;
	int cy = mouse.curY;
	WindowElement* element = wndUnder->GetWindowElementUnderCursor(mouse);
	// A press on a bare part of the window leaves the active element as it was, and an element
	// that is alwaysActive does not give way to another.
	if (element && (!wndUnder->activeElement || !wndUnder->activeElement->alwaysActive)) {
		if (wndUnder->activeElement)
			wndUnder->activeElement->active = false;
		wndUnder->activeElement = element;
		element->active = true;
	}

	// With something already held, a press may still move the focus but picks up nothing new.
	if (holder.type != HOLDER_NONE || !wndUnder->wndTemplate)
		return;
	WindowTemplate* t = wndUnder->wndTemplate;
	int X = wndUnder->posX;
	int Y = wndUnder->posY;
	int W = wndUnder->width;
	int H = wndUnder->height;

	// The icons must not start a move, because a release with a holder returns before
	// CheckLeftRelease gets to them. The box is three icons wide when the window has a child
	// container, since the move up icon then counts too, and two otherwise.
	if (InHeader(wndUnder, cx, cy) && !InIconsBox(wndUnder, cx, cy, HasChildContainer(wndUnder) ? 3 : 2)) {
		// The docked windows are remembered by number rather than by pointer, as some may close
		// during the drag. The list goes to the holder and is not deleted here.
		std::vector<uint32_t>* connected = new(M_PLACE) std::vector<uint32_t>(GUIObjects::GetIDs(GetConnectedWindows(wndUnder)));
		// Stores the window's position relative to the cursor: a window at 100 pressed at 130
		// gives -30, and a cursor at 150 plus -30 puts it at 120.
		ReplaceHolder(mouse, X - cx, Y - cy, HOLDER_MOVE, wndUnder, wndUnder, connected);
	}

	if ((t->GetElements() & ELEMENT_BORDER) && !IsFramelessKind(wndUnder)) {
		int zone = GetResizeZone(wndUnder, cx, cy, true);
		int posX = 0, posY = 0;
		uint8_t kind = HOLDER_NONE;
		// Right and bottom edges store the distance from the cursor to the edge; left and top
		// edges store size plus cursor, because the size grows as the cursor goes down in value. A
		// width of 200 pressed at x 102 stores 302, so a cursor at 82 means a width of 220. In
		// zones 4 and 1 both axes take part; elsewhere the unused axis stays 0.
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
		// A disabled or hidden button takes the press without any effect.
		if (!button->enabled || !button->visible)
			return;
		// A normal or side tab button waits for the release, so the user can still slide off it to
		// cancel. The other kinds act at once.
		switch (button->type) {
			case BUTTON_NORMAL:
			case BUTTON_TAB_SIDE:
				ReplaceHolder(mouse, 0, 0, HOLDER_BUTTON, wndUnder, button, NULL);
				break;
			case BUTTON_SWITCH:
				// The state flips before the action runs, so the action sees the new value.
				button->pressed = !button->pressed;
				RunAction(button->func);
				break;
			case BUTTON_TAB: {
				AD2D_Image& x = t->tempTab.x;
				// The close icon takes the right end of the tab: 80 wide with an icon of 12, it
				// covers 68 to 80. A press there starts no tab holder and runs nothing; the
				// channel is closed by the release.
				bool onClose = button->GetCloseIcon() && InRange(cx, abs.x + w - PicW(x), abs.x + w) &&
					InRange(cy, abs.y, abs.y + PicH(x));
				if (!onClose) {
					// The tab is held before its action runs, since the action may close windows
					// and the button with them.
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
		// A press that hits no text position starts no selection. The position found is stored as
		// the place where the selection begins.
		if (TextPointAt(textarea, cx, cy, true, pos, pix))
			ReplaceHolder(mouse, pos.x, pos.y, HOLDER_TEXT_SELECT, wndUnder, textarea, NULL);
		int o = textarea->GetScrollOffset();
		// A zero scroll offset means there is nothing to scroll, and PressListBar would divide by
		// it.
		if (textarea->multiline && scrollSkin && o != 0) {
			TEMPLATE_Textarea& p = t->tempTextarea;
			PressListBar(mouse, wndUnder, textarea, p.t_height, p.b_height, p.r_width, o, textarea->scrollV,
				PicW(s.t), PicW(s.t), PicW(s.t), HOLDER_TEXTAREA_THUMB, HOLDER_TEXTAREA_ARROW);
		}
	}
	else if (WindowElementLineList* list = dynamic_cast<WindowElementLineList*>(element)) {
		TEMPLATE_Memo& p = t->tempMemo;
		// A memo's lines are a text line high; a table's rows have their own height, below a
		// header row.
		WindowElementMemo* memo = dynamic_cast<WindowElementMemo*>(list);
		WindowElementTableMemo* table = dynamic_cast<WindowElementTableMemo*>(list);
		int rowHeight = (table ? table->GetRowHeight() : list->fontSize);
		// The strip as wide as the scroll bar is left out on the right, so pressing the bar does
		// not select a row. The test on rowHeight guards the division below.
		if (rowHeight > 0 && InRange(cx, abs.x + p.l_width, abs.x + w - p.r_width - s.w) &&
			InRange(cy, abs.y + p.t_height, abs.y + h - p.b_height)) {
			// Counts rows from the top of the content, not of the visible part: with the inner top
			// at 100, the cursor at 145, scrollV 30 and rows of 15, it is 75 / 15 = row 5. In a
			// table that is option 4, because row 0 is the header.
			int row = (cy + (int)list->scrollV - (abs.y + p.t_height)) / rowHeight;
			// Selecting or sorting can run actions that remove the list, so it is watched here and
			// fetched again below before the bar is examined; memo and table are not used after
			// that point.
			CheckedElement<WindowElementLineList> checked(list);
			if (memo)
				memo->SetOption((uint16_t)row, true);
			else if (table && row > 0)
				table->SetOption((uint16_t)(row - 1), true);
			else if (table && row == 0 && wndUnder->GetWindowType() == WND_SERVERS && Game::game) {
				// The header row of the favourites sorts them by the column pressed.
				int column = table->GetColumnAt((float)(cx - (abs.x + p.l_width)));
				if (column >= 0)
					Game::game->onSortFavoriteServers(table, column);
			}
			wndUnder = under.Get();
			list = checked.Get();
			if (!wndUnder || !list)
				return;
		}
		// Read after the selection, so that the bar is measured on the list as it is now.
		int o = list->GetScrollOffset();
		if (scrollSkin && o != 0)
			PressListBar(mouse, wndUnder, list, p.t_height, p.b_height, p.r_width, o, list->scrollV,
				PicW(s.brv), PicW(s.t), PicW(s.b), HOLDER_MEMO_THUMB, HOLDER_MEMO_ARROW);
	}
	else if (WindowElementScrollBar* slider = dynamic_cast<WindowElementScrollBar*>(element)) {
		TEMPLATE_ScrollBar& p = t->tempScrollBar;
		float minV = slider->GetMinValue();
		float maxV = slider->GetMaxValue();
		// The thumb's travel, without both ends and the thumb itself. For a range of 0 to 200, a
		// value of 50 and a track of 120, the thumb stands at 30; a range of no width puts it at 0
		// instead of dividing by zero.
		int track = w - p.l_width - p.r_width - PicW(p.br);
		// Where the drawing put the thumb, for any range a script gave.
		int pp = (maxV == minV) ? 0 : windraw::WholeShare((slider->GetValue() - minV) / (maxV - minV) * track);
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
		// Frame widths count only when the container draws a border; otherwise the bars reach its
		// outer edge.
		bool framed = container->border != 0;
		int l = framed ? c.l_width : 0;
		int r = framed ? c.r_width : 0;
		int tp = framed ? c.t_height : 0;
		int b = framed ? c.b_height : 0;
		POINT off = container->GetScrollOffset();
		// An axis with a zero offset has no bar, and the test also protects the division.
		// Horizontal arrows put their direction in the first number, vertical ones in the second,
		// so one holder kind serves both.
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
			// When the horizontal bar shows as well, the vertical one ends above it. With h 300,
			// no frame, arrows of 12, a thumb of 30 and hb 14, the track is 232 instead of 246,
			// and the down arrow moves up by 14.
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

// Changes the focus as a left press does, but the minimap is the one element that a right press
// takes hold of; menus for other elements wait for the release.
void Windows::CheckRightPress(Mouse& mouse, HOLDER& holder, Window*& wndTop, Window* wndUnder) {
	wndUnder = FocusPressedWindow(this, wndTop, wndUnder);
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
		// Stores the cursor minus the present offset, so the offset follows from a later cursor by
		// subtraction: 200 with offset 12 stores 188, and a cursor at 210 gives 22.
		ReplaceHolder(mouse, mouse.curX - (int)x, mouse.curY - (int)y, HOLDER_MINIMAP_PAN, wndUnder, minimap, NULL);
	}
}

// With a holder, finishes what was held and returns; without one, runs the click of the element
// under the cursor and then tests the window icons. actioned is set for the drops that use up the
// release, so that CheckClickActions does not walk or use something on the same click.
void Windows::CheckLeftRelease(Mouse& mouse, Keyboard& keyboard, HOLDER& holder, Window* wndUnder, bool& actioned) {
	// The element's action may close windows, this one among them: the window icons below
	// look it up again by number.
	WindowNumber under(wndUnder);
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
				// The window is checked against the list before the button is touched, because it
				// may have closed while the button was held.
				if (button && (!holder.window || IsOnList((Window*)holder.window))) {
					// The button comes up wherever the mouse was released, but its action is kept
					// only if the cursor is still on that same button.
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
				// The source is reached through the slot that the carried hot key names, so the
				// exchange works on what that slot holds now.
				HotKey* source = (carried && carried->itemContainer) ? carried->itemContainer->GetHotKey() : NULL;
				// A drop outside a hot key slot, or back on the same one, changes nothing.
				if (target && source && target != source) {
					HotKey saved;
					// The target is overwritten in the first pass, so its old content is kept for
					// the second. With item 100 in the target and 200 in the source, the target
					// first takes 200, then the source takes 100 from saved.
					saved = *target;
					HotKey* changed[2] = {target, source};
					const HotKey* from[2] = {source, &saved};
					for (int i = 0; i < 2; i++) {
						// A hot key not shown in a slot is left alone.
						if (!changed[i]->itemContainer)
							continue;
						// The itemContainer link is not exchanged: each hot key stays with its
						// slot and only the content moves.
						WindowElementItemContainer* link = changed[i]->itemContainer;
						changed[i]->keyChar = from[i]->keyChar;
						changed[i]->text = from[i]->text;
						changed[i]->itemID = from[i]->itemID;
						changed[i]->fluid = from[i]->fluid;
						changed[i]->spellID = from[i]->spellID;
						changed[i]->mode = from[i]->mode;
						// The slot shows an Item built anew from the hot key's numbers, with the
						// fluid as its count when the type is a fluid and 0 otherwise. An itemID
						// of 0 empties the slot.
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
				// A drop anywhere but on a minimap with a size leaves the marker or waypoint where
				// it was.
				if (!old || !minimap || !model || minimap->width == 0 || minimap->height == 0)
					break;
				Position q = MiniMapTileAt(minimap, map, model, cx, cy, true);
				// Needed because the new entry is added before the old one is removed: on the same
				// tile the removal would hit the entry just added.
				if (q == *old)
					break;
				if (holder.type == HOLDER_MARKER) {
					Marker marker = model->GetMarker(*old);
					model->AddMarker(q, marker);
					model->RemoveMarker(*old);
				}
				else {
					Waypoint waypoint = model->GetWaypoint(*old);
					// The number is read while the old waypoint still exists, and goes along to
					// the new place.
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
				// Both pointers may have gone stale while the user was picking, so they are
				// checked as live before the field is written. Choosing a window that is no
				// container window, or none at all, empties the field.
				if (asking && ta && holder.generation != 0 && HolderNamesLiveObjects(holder)) {
					ContainerWindow* cw = dynamic_cast<ContainerWindow*>(wndUnder);
					ta->SetText(cw ? value2str(cw->GetIndex()) : std::string(""));
				}
				break;
			}
			default:
				break;
		}
		// The holder ends before the button's action runs, so the action meets nothing half
		// finished and may start a holder of its own. The return keeps the same release from also
		// counting as a click.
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
			// As with switch buttons, the new state is set before the action that may read it.
			check->SetState(!check->GetState());
			RunAction(check->func);
		}
		else if (WindowElementScrollBar* slider = dynamic_cast<WindowElementScrollBar*>(element)) {
			// These sliders move by whole steps held within their limits: at 9 of 10 a click on
			// the right end gives 10. Float sliders were already handled by the press.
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
			// With key 17 down the minimap shows its menu; otherwise the click sends the player
			// walking to the tile under the cursor.
			if (keyboard.key[17])
				OpenElementMenu(minimap, mouse, keyboard);
			else {
				Map* map = game ? game->GetMap() : NULL;
				MiniMap* model = map ? map->GetMiniMap() : NULL;
				Player* player = game ? game->GetPlayer() : NULL;
				if (model && player && w > 0 && h > 0) {
					// The walk in progress is stopped first, so that it does not compete with the
					// new target.
					game->PlayerStopWalk();
					player->SetTargetPos(MiniMapTileAt(minimap, map, model, cx, cy, false));
				}
			}
		}
		else if (WindowElementColorMap* colors = dynamic_cast<WindowElementColorMap*>(element)) {
			// The map is a grid of 19 columns and 7 rows, and a smaller element would have cells
			// of less than a pixel. At 190 by 70, a click at 45, 25 falls in column 4, row 2,
			// which is index 19 * 2 + 4 = 42.
			if (w >= 19 && h >= 7) {
				int column = (int)((cx - abs.x) / ((float)w / 19));
				int row = (int)((cy - abs.y) / ((float)h / 7));
				colors->SetIndex((unsigned char)(19 * row + column));
				RunAction(colors->func);
			}
		}
	}

	// The window icons, counted from the right; each keeps its place whatever the others show.
	wndUnder = under.Get();
	if (wndUnder && wndUnder->wndTemplate && (wndUnder->elements & ELEMENT_HEADER) &&
		(wndUnder->elements & ELEMENT_WNDICONS) && (TemplateElements(wndUnder) & ELEMENT_HEADER)) {
		TEMPLATE_WndIcons& ic = wndUnder->wndTemplate->tempWndIcons;
		// With the window's right edge at 500, ic.x 4 and ic.w 16, close takes 480 to 496,
		// minimize 464 to 480 and move up 448 to 464.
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
				// HasChildContainer is also what allows the cast to ContainerWindow below.
				if (HasChildContainer(wndUnder) && game)
					game->PlayerContainerMoveUp(((ContainerWindow*)wndUnder)->GetIndex());
			}
		}
	}
}

// The element fills the rows itself; one that adds none has no menu, and no window is opened.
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
		// Both limits are set to the list's width before the size, so that the menu's earlier
		// limits do not stand in the way. The height stays the menu's own.
		menu->SetMinSize(element->width, size.y);
		menu->SetMaxSize(element->width, size.y);
		menu->SetSize(element->width, size.y);
		menu->SetPosition(abs.x, abs.y + element->height);
	}
}

// Returns the element whose menu was asked for, or null when the release only ended a holder or
// fell on a kind that CheckClickActions serves itself: the game view, item slots and battle rows.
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

// Recognises most double clicks by what the press has just taken hold of, so the press has to be
// handled first. List rows start no holder and are therefore looked for under HOLDER_NONE.
void Windows::CheckDoubleClick(Mouse& mouse, HOLDER& holder, Window* wndUnder, bool left) {
	WindowElement* element = wndUnder ? wndUnder->GetWindowElementUnderCursor(mouse) : NULL;
	int cx = mouse.curX;
	int cy = mouse.curY;
	if (!left) {
		WindowElementMiniMap* minimap = dynamic_cast<WindowElementMiniMap*>(element);
		// A double right click brings a panned minimap back to its centre offset of 0, 0.
		if (holder.type == HOLDER_MINIMAP_PAN && minimap)
			minimap->SetOffsetPos(0, 0);
		return;
	}

	Window* wnd = (Window*)holder.window;
	// The held window is checked against the list before it is followed, since the pointer comes
	// from the holder.
	if (holder.type == HOLDER_MOVE && wnd && IsOnList(wnd)) {
		if (InHeader(wnd, cx, cy) && !InIconsBox(wnd, cx, cy, 1))
			wnd->SetAction(ACT_MINIMIZE);
	}
	else if (holder.type == HOLDER_RESIZE && wnd && IsOnList(wnd)) {
		// Zone 1 is the bottom right corner; the other edges do not fit the window on a double
		// click.
		if ((TemplateElements(wnd) & ELEMENT_BORDER) && GetResizeZone(wnd, cx, cy, false) == 1) {
			// Fitted to its content; the windows docked at its right and bottom follow.
			WindowsList connected = GetConnectedWindows(wnd);
			// The old size gives the change to pass on to the docked windows: fitting a width of
			// 300 to 260 moves those at the right by -40. They were gathered beforehand, while
			// they still stood against the old edges.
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
			// The row's own action runs only when the double click falls on the selected row. In
			// the other cases the window's action is used, if it has one.
			if (row == memo->GetOption() && memo->dblFunc.IsExecutable())
				memo->dblFunc.Execute(false);
			else if (wndUnder->func.IsExecutable())
				wndUnder->SetAction(ACT_EXECUTE);
		}
		else if (WindowElementTableMemo* table = dynamic_cast<WindowElementTableMemo*>(element)) {
			int rowHeight = table->GetRowHeight();
			if (rowHeight <= 0)
				return;
			// One row height is taken off for the header, to agree with the press: 75 pixels into
			// the content with rows of 15 gives (75 - 15) / 15 = option 4.
			int row = (cy + (int)table->scrollV - (abs.y + p.t_height) - rowHeight) / rowHeight;
			if (row == table->GetOption() && table->dblFunc.IsExecutable())
				table->dblFunc.Execute(false);
			else if (wndUnder->func.IsExecutable())
				wndUnder->SetAction(ACT_EXECUTE);
		}
		else if (WindowElementVIP* vip = dynamic_cast<WindowElementVIP*>(element)) {
			VIPList* list = vip->GetVIPList();
			// A row without a creature opens no channel.
			if (list && vip->GetCreatureID() != 0 && game)
				game->PlayerOpenChannel(CHANNEL_PRIVATE, list->GetCreatureName(vip->GetCreatureID()));
		}
	}
}

// Finds the element that should scroll, at most one level above the one under the cursor, and
// moves it by one step per call. Nothing scrolls while something is held, but the wheel is still
// cleared.
void Windows::CheckWheel(Mouse& mouse, HOLDER& holder, Window* wndUnder) {
	CloseWindows(WND_MENU, false);
	WindowElement* element = wndUnder ? wndUnder->GetWindowElementUnderCursor(mouse) : NULL;
	bool own = dynamic_cast<WindowElementTextarea*>(element) || dynamic_cast<WindowElementMemo*>(element) ||
		dynamic_cast<WindowElementTableMemo*>(element) || dynamic_cast<WindowElementScrollBar*>(element) ||
		dynamic_cast<WindowElementMiniMap*>(element);
	// Battle and VIP rows always hand the wheel to their parent, which holds the list they stand
	// in.
	bool row = dynamic_cast<WindowElementBattle*>(element) || dynamic_cast<WindowElementVIP*>(element);
	if (element && (row || (!own && !dynamic_cast<WindowElementContainer*>(element))))
		element = element->parent;

	// A positive wheel scrolls towards the top. Steps are 20 pixels, kept between 0 and the scroll
	// offset: from 10 upwards gives 0, and from 90 of 95 downwards gives 95.
	int dir = mouse.wheel > 0 ? -1 : 1;
	if (holder.type == HOLDER_NONE && element) {
		if (WindowElementTextarea* ta = dynamic_cast<WindowElementTextarea*>(element))
			ta->scrollV = std::max(0.0f, std::min((float)ta->GetScrollOffset(), ta->scrollV + dir * 20));
		else if (WindowElementMemo* memo = dynamic_cast<WindowElementMemo*>(element))
			memo->scrollV = std::max(0.0f, std::min((float)memo->GetScrollOffset(), memo->scrollV + dir * 20));
		else if (WindowElementTableMemo* table = dynamic_cast<WindowElementTableMemo*>(element))
			table->scrollV = std::max(0.0f, std::min((float)table->GetScrollOffset(), table->scrollV + dir * 20));
		else if (WindowElementScrollBar* slider = dynamic_cast<WindowElementScrollBar*>(element)) {
			// A float slider moves by a twentieth of its range, so 0 to 5 goes in steps of 0.25;
			// others move by 1.
			float step = (slider->GetValuePtr().type == "float") ? (slider->GetMaxValue() - slider->GetMinValue()) / 20 : 1;
			// The wheel moves the value only; the slider's action does not run.
			slider->SetValue(slider->GetValue() + (mouse.wheel > 0 ? step : -step));
		}
		else if (WindowElementMiniMap* minimap = dynamic_cast<WindowElementMiniMap*>(element)) {
			// The two factors are inverses, so one step in and one step out return to the same
			// zoom: 9 becomes 10 and then 9 again.
			float f = mouse.wheel > 0 ? 10.0f / 9.0f : 0.9f;
			minimap->SetZoom(std::max(1.0f, minimap->GetZoom() * f));
			float x = 0, y = 0;
			minimap->GetOffsetPos(x, y);
			// The offset grows with the zoom, so the place panned to stays put: 90 at zoom 9
			// becomes 100 at zoom 10, a ratio of 10 both times.
			minimap->SetOffsetPos(x * f, y * f);
		}
		else if (WindowElementContainer* container = dynamic_cast<WindowElementContainer*>(element)) {
			POINT off = container->GetScrollOffset();
			if (off.y != 0)
				container->scrollV = std::max(0.0f, std::min((float)off.y, container->scrollV + dir * 20));
		}
	}
	// Cleared in every case, so that one turn is not applied again on the next call.
	mouse.wheel = 0;
}

// Clears all flags first, so a call without a release leaves nothing to do. Held keys go before
// the button, in the order 16, 17, 18, and make either button mean the same; without them the left
// button walks and the right one depends on the control scheme.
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
		// Both flags are set on purpose: GameViewClick chooses between them by what stands on the
		// square.
		actions.actUse = true;
		actions.actAttack = true;
	}
	else
		actions.actOpenMenu = true;
}

// Handles what is left of a release once the holder and menu code has had its turn. It does
// nothing if a drop used the release up or if something is still held.
void Windows::CheckClickActions(Mouse& mouse, Keyboard& keyboard, HOLDER& holder, Window* wndUnder, bool actioned, uint32_t menuElement) {
	InputActions actions;
	CheckInput(mouse, keyboard, actions);

	uint16_t buttons = mouse.GetButtons();
	// This holder lasts until neither button is down, so letting go of the first one does not end
	// it.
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
	// Asked from the mouse again, because the holder may just have been ended above.
	HOLDER current = mouse.GetHolder();
	WindowElement* element = wndUnder ? wndUnder->GetWindowElementUnderCursor(mouse) : NULL;
	if (current.type != HOLDER_NONE || !element)
		return;

	if (WindowElementItemContainer* slot = dynamic_cast<WindowElementItemContainer*>(element)) {
		Container* container = slot->GetContainer();
		// Trade slots are set apart because their content is looked at by trade number and slot,
		// not by a container position, and cannot be used from here.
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
			// The slot's own look action runs in addition to the request above, even when none was
			// sent; funcUse below works the same way.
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
				// An item that needs a target is not used yet: the holder takes its own copies of
				// position and item, as the original may move or vanish before the target is
				// chosen.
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
				// The creature is followed only under the lock. Its position is copied out, and
				// the request is sent after the lock is released.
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

// Takes the first flag that is set in the order walk, look, then use and attack together. Without
// a map or a player the click is dropped.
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
			// The tile lock is taken after the map lock, here and below; keeping one order
			// prevents two threads from waiting on each other.
			LOCKCLASS lockTile(Tile::lockTile);
			// A visible upper floor is looked at on its own square.
			POINT z = map->GetZ();
			Tile* tile = map->GetTopTile(tx + 1, ty + 1, z.x, z.y);
			Thing* thing = tile ? tile->GetTopDownThing() : NULL;
			if (thing) {
				found = true;
				// The position comes from the tile found, which may lie on another floor than pos.
				// An item is sent with its own id and a creature with 98.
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
			// With both flags another creature on top is attacked and otherwise the useable thing
			// is used. The player's own creature does not count, so a right click on one's own
			// square in the classic scheme still uses what lies there.
			if (actions.actUse && actions.actAttack)
				target = (top && top != self ? (Thing*)top : useable);
			else if (actions.actAttack)
				target = top;
			if (Item* item = dynamic_cast<Item*>(target)) {
				stackPos = tile->GetThingStackPos(item);
				// Copied while the locks are held, because the item on the tile may be gone as
				// soon as they are released.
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
			// The copy now belongs to the holder, so this path returns before the deletion below.
			// An item used at once is deleted here after the request is sent.
			ReplaceHolder(mouse, used->GetID(), stackPos, HOLDER_USE_WITH, NULL, new(M_PLACE) Position(pos), used);
			return;
		}
		game->PlayerUseThing(pos, used->GetID(), stackPos, Container::GetFreeIndex());
		delete_debug(used, M_PLACE);
	}
	else if (attackID != 0)
		game->PlayerAttack(attackID);
}
