/*
 * Implements the elements that show game objects inside windows: item slots, the game view, battle
 * and VIP rows, the minimap, the colour grid and cooldowns. The OpenMenu methods turn what an
 * element holds, or what lies under the cursor, into menu rows, each with an action, a label and a
 * payload that stays valid after the object is gone. The Print methods that draw share one frame:
 * BeginPrint yields an offset to subtract from coordinates, and the saved colour and viewport are
 * put back at the end. Item slots also register in a shared locked set, through which a container
 * that goes is cleared from them.
 */
#include "gui/window_world.h"

#include <cstdint>
#include <set>

#include "world/creature.h"
#include "world/map.h"
#include "world/minimap.h"
#include "world/outfit.h"
#include "world/player.h"
#include "core/text.h"
#include "world/tile.h"
#include "core/tools.h"
#include "game/viplist.h"
#include "core/allocator.h"
#include "game/game.h"
#include "media/icons.h"
#include "media/input.h"
#include "world/container.h"
#include "world/item.h"
#include "world/thing.h"
#include "gui/window_draw.h"

using namespace windraw;

namespace {

// The label is looked up when the row is made, in the language set at that moment. The data goes
// in untouched and may be NULL, an allocated record or a plain number; only the action tells
// which, so a new action must be read back the same way it is filled here.
void WorldRow(std::list<MenuData>& rows, uint8_t action, const char* key, void* data) {
	rows.push_back(MenuData(action, Text::GetText(key, Game::options.language), data));
}

// Added without a look at the list, so a caller that may have no rows before it must check for
// that itself.
void WorldSeparator(std::list<MenuData>& rows) {
	rows.push_back(MenuData(ACTION_NONE, std::string("-"), NULL));
}

// Every row owns its record, so each one gets a copy of its own.
void* WorldThing(const ThingData& record) {
	return new(M_PLACE) ThingData(record);
}

// The copy lets the name outlive the creature it was read from.
void* WorldName(const std::string& name) {
	return new(M_PLACE) std::string(name);
}

// A value carried in the row's pointer; creatures go by their ids, since the one
// named may leave the map while the menu is open.
void* WorldNumber(uintptr_t value) {
	// The result is a number in a pointer's clothing: it must never be dereferenced or freed, only
	// cast back.
	return (void*)value;
}

// The rows of what an item can be asked to do after a look at it: open, use or use
// with, turn, and trade.
void WorldItemRows(std::list<MenuData>& rows, ItemType* type, const ThingData& record) {
	// Being a container outranks being useable, so a type with both flags gets the two open rows
	// and no use row.
	if (type->container) {
		WorldRow(rows, ACTION_OPEN, "ACTION_OPEN", WorldThing(record));
		WorldRow(rows, ACTION_OPENNEW, "ACTION_OPENNEW", WorldThing(record));
	}
	else if (type->useable)
		WorldRow(rows, ACTION_USEWITH, "ACTION_USEWITH", WorldThing(record));
	else
		WorldRow(rows, ACTION_USE, "ACTION_USE", WorldThing(record));
	// Turning and trading do not depend on the choice above; a type may get both, one or neither.
	if (type->rotateable)
		WorldRow(rows, ACTION_ROTATE, "ACTION_ROTATE", WorldThing(record));
	if (type->pickupable)
		WorldRow(rows, ACTION_TRADEWITH, "ACTION_TRADEWITH", WorldThing(record));
}

// The index a newly opened container would take: the lowest one no open container uses.
uint8_t WorldFreeContainerIndex() {
	// The lock covers the whole search. The index is only a proposal, since another container may
	// take it once the lock is released.
	LOCKCLASS lockClass(Container::lockContainer);
	for (int i = 0; i < 256; i++) {
		// With 0, 1 and 3 in use the answer is 2.
		if (Container::containers.find((uint8_t)i) == Container::containers.end())
			return (uint8_t)i;
	}
	// Reached only when all 256 indices are in use.
	return 0;
}

// A leader's shield comes in four forms, one plain and three that tell the state of shared
// experience; all count alike here.
bool WorldIsLeaderShield(uint8_t shield) {
	return shield == SHIELD_YELLOW || shield == SHIELD_YELLOW_SHAREDEXP ||
		shield == SHIELD_YELLOW_NOSHAREDEXP_BLINK || shield == SHIELD_YELLOW_NOSHAREDEXP;
}

bool WorldIsMemberShield(uint8_t shield) {
	return shield == SHIELD_BLUE || shield == SHIELD_BLUE_SHAREDEXP ||
		shield == SHIELD_BLUE_NOSHAREDEXP_BLINK || shield == SHIELD_BLUE_NOSHAREDEXP;
}

// The one party row offered on another player, from the two shields. An own
// creature not yet known counts as being in no party.
void WorldPartyRow(std::list<MenuData>& rows, Creature* own, Creature* target) {
	uint8_t ownShield = own ? own->GetShield() : (uint8_t)SHIELD_NONE;
	uint8_t targetShield = target->GetShield();
	bool leader = WorldIsLeaderShield(ownShield);
	// The first match wins, so at most one row is added. Two players without a party get the
	// invite row; an own shield of the member kind matches no branch and gets no row at all.
	if ((leader || ownShield == SHIELD_NONE) && targetShield == SHIELD_NONE)
		WorldRow(rows, ACTION_PARTYINVITE, "ACTION_PARTYINVITE", WorldNumber(target->GetID()));
	else if (ownShield == SHIELD_NONE && targetShield == SHIELD_WHITEYELLOW)
		WorldRow(rows, ACTION_PARTYJOIN, "ACTION_PARTYJOIN", WorldNumber(target->GetID()));
	else if (leader && targetShield == SHIELD_WHITEBLUE)
		WorldRow(rows, ACTION_PARTYREVOKE, "ACTION_PARTYREVOKE", WorldNumber(target->GetID()));
	else if (leader && WorldIsMemberShield(targetShield))
		WorldRow(rows, ACTION_PARTYPASSLEADER, "ACTION_PARTYPASSLEADER", WorldNumber(target->GetID()));
}

// The rows every other player offers: message, ignore, VIP and party.
void WorldPlayerRows(std::list<MenuData>& rows, Creature* own, Creature* target) {
	// Read once and then copied for each row, since every row needs a string of its own.
	std::string name = target->GetName();
	WorldSeparator(rows);
	WorldRow(rows, ACTION_SENDMESSAGE, "ACTION_SENDMESSAGE", WorldName(name));
	if (!Creature::IsIgnored(name))
		WorldRow(rows, ACTION_IGNORE, "ACTION_IGNORE", WorldName(name));
	else
		WorldRow(rows, ACTION_UNIGNORE, "ACTION_UNIGNORE", WorldName(name));
	WorldRow(rows, ACTION_ADDTOVIP, "ACTION_ADDTOVIP", WorldName(name));
	WorldPartyRow(rows, own, target);
}

}

// Item slot

namespace {

// Every item slot alive, for the containers that go.
std::set<WindowElementItemContainer*> liveSlots;
// Guards liveSlots. It is held while the set is changed or walked, so a slot cannot leave the set
// in the middle of ForgetContainer's loop.
MUTEX lockLiveSlots;

}

// Registers the slot from the start, even though it has no container yet; ForgetContainer passes
// over such slots because it never searches for NULL.
WindowElementItemContainer::WindowElementItemContainer() :
	image(NULL), item(NULL), creature(NULL), hotkey(NULL), ownHotKey(NULL), container(NULL), slot(0) {
	LOCKCLASS lockClass(lockLiveSlots);
	liveSlots.insert(this);
}

// To be called when a container goes: slots keep a bare pointer, and GetShownItem and OpenMenu
// would follow it. Only addresses are compared, so the container's content is not touched. The
// whole set is walked because many slots may show the same container.
void WindowElementItemContainer::ForgetContainer(Container* container) {
	if (!container)
		return;
	LOCKCLASS lockClass(lockLiveSlots);
	for (std::set<WindowElementItemContainer*>::iterator it = liveSlots.begin(); it != liveSlots.end(); it++)
		if ((*it)->container == container)
			(*it)->container = NULL;
}

WindowElementItemContainer::~WindowElementItemContainer() {
	{
		// The slot leaves the set before anything is freed, and the inner block releases the lock
		// before the deletions below run.
		LOCKCLASS lockClass(lockLiveSlots);
		liveSlots.erase(this);
	}
	// The slot owns its item and creature. The image and the container are borrowed and are left
	// alone.
	if (item)
		delete_debug(item, M_PLACE);
	if (creature)
		delete_debug(creature, M_PLACE);
	// A hot key shown here stays linked to this slot only while the slot lives. The
	// controller's hot keys live in its array; only the slot's own record is freed.
	if (hotkey && hotkey->itemContainer == this)
		hotkey->itemContainer = NULL;
	if (ownHotKey) {
		if (ownHotKey->itemContainer == this)
			ownHotKey->itemContainer = NULL;
		delete_debug(ownHotKey, M_PLACE);
	}
}

// The container is only borrowed and may be NULL for a slot that shows an item, creature or hot
// key of its own. The border flag is what Print later hands on when it writes the count and the
// item's mode letter.
void WindowElementItemContainer::Create(unsigned char align, int x, int y, unsigned short width, unsigned short height,
	Container* container, WindowTemplate* wndTemplate)
{
	Place(align, x, y, width, height, wndTemplate);
	this->container = container;
	this->border = 1;
}

void WindowElementItemContainer::SetImage(AD2D_Image* image) {
	this->image = image;
}

// Takes ownership: the item must have been allocated with M_PLACE and must not be freed by the
// caller. Setting the same pointer again keeps it, and NULL frees the old item, after which
// GetShownItem falls back to the container.
void WindowElementItemContainer::SetItem(Item* item) {
	if (this->item && this->item != item)
		delete_debug(this->item, M_PLACE);
	this->item = item;
}

// The same ownership rule as for SetItem, so a creature that something else owns must not be
// passed in.
void WindowElementItemContainer::SetCreature(Creature* creature) {
	if (this->creature && this->creature != creature)
		delete_debug(this->creature, M_PLACE);
	this->creature = creature;
}

// Links slot and hot key in both directions without taking ownership; SetOwnHotKey is the variant
// that does. NULL only unlinks and leaves the slot's item as it is.
void WindowElementItemContainer::SetHotKey(HotKey* hotkey) {
	// The hot key this slot showed until now is no longer linked to it: the slot may go
	// while the hot key stays.
	if (this->hotkey && this->hotkey != hotkey && this->hotkey->itemContainer == this)
		this->hotkey->itemContainer = NULL;
	this->hotkey = hotkey;
	if (!hotkey)
		return;

	// The latest slot to show a hot key holds its back link. That is why every place that clears
	// the link first checks that it still points to this slot.
	hotkey->itemContainer = this;
	if (hotkey->itemID != 0) {
		// The slot shows an item built for it from the hot key's ID. SetItem takes it over and
		// frees the one shown before.
		Item* newItem = new(M_PLACE) Item();
		newItem->SetID(hotkey->itemID);
		ItemType* type = (*newItem)();
		// For a fluid type the count carries the fluid. Otherwise it is 0, which keeps Print from
		// writing a stack number on the slot.
		if (hotkey->fluid != 0 && type && type->fluid)
			newItem->SetCount(hotkey->fluid);
		else
			newItem->SetCount(0);
		SetItem(newItem);
	}
}

// Takes ownership of the record, which is freed when another one replaces it or when the slot
// goes. Passing the current record again keeps it. A later SetHotKey may show a different hot key
// without freeing this one.
void WindowElementItemContainer::SetOwnHotKey(HotKey* hotkey) {
	HotKey* old = ownHotKey;
	ownHotKey = hotkey;
	// Shown here first, so that a former record of the slot's own loses its link before it goes.
	SetHotKey(hotkey);
	if (old && old != hotkey)
		delete_debug(old, M_PLACE);
}

void WindowElementItemContainer::SetSlot(unsigned short slot) {
	this->slot = slot;
}

Item* WindowElementItemContainer::GetItem() {
	return item;
}

Creature* WindowElementItemContainer::GetCreature() {
	return creature;
}

HotKey* WindowElementItemContainer::GetHotKey() {
	return hotkey;
}

uint16_t WindowElementItemContainer::GetSlot() {
	return slot;
}

Container* WindowElementItemContainer::GetContainer() {
	return container;
}

// An empty callback removes the action instead of being pushed as one.
void WindowElementItemContainer::SetLookAction(ElementCallback function) {
	if (function.empty())
		funcLook.Clear();
	else
		funcLook.PushFunction(function);
}

void WindowElementItemContainer::SetUseAction(ElementCallback function) {
	if (function.empty())
		funcUse.Clear();
	else
		funcUse.PushFunction(function);
}

// The slot's own item hides the container's. Print and OpenMenu both ask here, so the menu speaks
// of the item that is drawn. The pointer stays owned by the slot or the container.
Item* WindowElementItemContainer::GetShownItem() {
	if (item)
		return item;
	if (container)
		return container->GetItem(slot);
	return NULL;
}

void WindowElementItemContainer::OpenMenu(Mouse&, Keyboard&, std::list<MenuData>& actionList) {
	Item* shown = GetShownItem();
	ItemType* type = (shown ? (*shown)() : NULL);
	// An item whose type cannot be found is treated as no item.
	bool counts = (type != NULL);
	int wndType = (window ? (int)window->GetWindowType() : -1);

	if (wndType == WND_HOTKEYS) {
		// The hot key rows carry the slot's number alone, cut to 8 bits, so they share one value
		// and allocate nothing.
		void* number = WorldNumber((uint8_t)slot);
		bool hasText = (hotkey && !hotkey->text.empty());
		if (hasText || image || counts)
			WorldRow(actionList, ACTION_SETHOTKEY, "ACTION_SETHOTKEY", number);
		// The list is empty here when the slot has no text, image or known item, and a separator
		// would then have nothing to divide.
		if (!actionList.empty())
			WorldSeparator(actionList);
		WorldRow(actionList, ACTION_SETHOTKEYTEXT, "ACTION_SETHOTKEYTEXT", number);
		// An item takes precedence over text, so only one group of modes is offered. Print chooses
		// its mode mark by a like rule.
		if (counts) {
			WorldSeparator(actionList);
			WorldRow(actionList, ACTION_SETHOTKEYMODE1, "ACTION_SETHOTKEYMODE1", number);
			WorldRow(actionList, ACTION_SETHOTKEYMODE2, "ACTION_SETHOTKEYMODE2", number);
			WorldRow(actionList, ACTION_SETHOTKEYMODE3, "ACTION_SETHOTKEYMODE3", number);
		}
		else if (hasText) {
			WorldSeparator(actionList);
			WorldRow(actionList, ACTION_SETHOTKEYMODE4, "ACTION_SETHOTKEYMODE4", number);
			WorldRow(actionList, ACTION_SETHOTKEYMODE5, "ACTION_SETHOTKEYMODE5", number);
		}
		if (hasText || counts) {
			WorldSeparator(actionList);
			WorldRow(actionList, ACTION_CLEARHOTKEY, "ACTION_CLEARHOTKEY", number);
		}
		return;
	}

	if (!counts)
		return;

	ThingData record;
	record.fromStackPos = 0;
	record.itemId = shown->GetID();
	record.count = shown->GetCount();

	// Only a look is offered in a shop, and the item is named by its ID and count, without a
	// position.
	if (wndType == WND_SHOP) {
		WorldRow(actionList, ACTION_LOOK, "ACTION_LOOK", WorldThing(record));
		return;
	}
	if (wndType == WND_BOT) {
		// The slot may go while the menu is open, and another be made where it lay: the row
		// names it by its number.
		ThingData clear;
		clear.scroll = (uint8_t*)GUIObjects::AsRowData(objectID);
		WorldRow(actionList, ACTION_CLEARFREE, "ACTION_CLEARFREE", WorldThing(clear));
		return;
	}

	// An item of the slot's own without a container has no place the server
	// knows of, so there is nothing to look at or use.
	if (!container)
		return;

	uint8_t index = container->GetIndex();
	// An x of 0xFFFF stands for a place in a slot instead of on the map. Inventory places count
	// from 1, so slot 0 becomes y = 1. The scroll field carries the index a container opened from
	// here would take.
	if (index == CONTAINER_INVENTORY) {
		record.fromPos = Position(0xFFFF, slot + 1, 0);
		record.scroll = (uint8_t*)WorldNumber(WorldFreeContainerIndex());
	}
	else if (index == CONTAINER_TRADE) {
		// A trade item goes by toPos, not fromPos, with the container's ID as y and the slot as z.
		record.toPos = Position(0xFFFF, container->GetID(), (uint8_t)slot);
		record.scroll = NULL;
	}
	else {
		// For an open container y is 0x40 plus its index: slot 5 of container 2 becomes (0xFFFF,
		// 0x42, 5). The scroll field carries this container's own index, not a free one.
		record.fromPos = Position(0xFFFF, 0x40 + index, (uint8_t)slot);
		record.scroll = (uint8_t*)WorldNumber(index);
	}

	WorldRow(actionList, ACTION_LOOK, "ACTION_LOOK", WorldThing(record));
	if (index == CONTAINER_TRADE)
		return;

	WorldItemRows(actionList, type, record);
}

// Draws in layers, later ones on top: frame, image, item with its count, creature, then the hot
// key's marks. Every part is optional and is skipped when the slot lacks it.
void WindowElementItemContainer::Print(POINT& d, AD2D_Window& gfx) {
	AD2D_Viewport saved;
	POINT origin;
	POINT diff = BeginPrint(d, gfx, saved, &origin);
	AD2D_Viewport ev = gfx.GetCurrentViewport();
	COLOR kept = AD2D_Window::GetColor();
	int dx = diff.x;
	int dy = diff.y;

	if (HasPart(wndTemplate, ELEMENT_ITEMCONTAINER)) {
		TEMPLATE_Item& ti = wndTemplate->tempItem;
		PrintNinePiece(gfx, ev, origin.x, origin.y, width, height, ti);
		// Back to the element's own viewport, which the coordinates below are meant for.
		gfx.SetViewport(ev);
	}

	AD2D_Window::SetColor(kept.r, kept.g, kept.b, kept.a);

	// Centred at its own size: a 32 pixel image in a 34 pixel slot starts 1 pixel in.
	if (image)
		gfx.PutImage((width - image->GetWidth()) / 2 - dx, (height - image->GetHeight()) / 2 - dy, *image);

	AD2D_Font* font = (wndTemplate ? wndTemplate->font : NULL);
	Position none(0, 0, 0);

	Item* shown = GetShownItem();
	if (shown) {
		uint32_t glow = shown->GetShine();
		// The shine goes first so that the item covers it.
		if (glow != 0)
			shown->PrintItemShine(&gfx, none, (float)-dx, (float)-dy, width, height, 0, glow);
		shown->PrintItem(&gfx, none, (float)-dx, (float)-dy, width, height, 0);
		ItemType* type = (*shown)();
		if (type && type->stackable && shown->GetCount() != 0 && font) {
			std::string count = value2str(shown->GetCount());
			// The text's width is subtracted to align the count to the right edge, on the bottom
			// 12 pixels. A single stackable item shows 1; only a count of 0 is left out.
			float x = (float)width - font->GetTextWidth(count, 12.0f) - (float)dx;
			gfx.Print(x, (float)(height - 12 - dy), 12.0f, *font, count.c_str(), border != 0);
		}
	}

	if (creature) {
		uint32_t id = creature->GetID();
		// An ID of 0 means that nothing is attacked, followed or selected, so it is ruled out
		// before the comparison.
		bool attacked = (Player::GetAttackID() != 0 && Player::GetAttackID() == id);
		bool followed = (Player::GetFollowID() != 0 && Player::GetFollowID() == id);
		bool selected = (Player::GetSelectID() != 0 && Player::GetSelectID() == id);
		ItemType* look = (*creature)();
		if (look) {
			// An m_skip of 64 gives a factor of 0.5, so a 32 pixel slot draws the creature 16
			// pixels wide, set against the right and bottom edges. The test for 0 avoids the
			// division.
			float factor = (look->m_skip != 0 ? 32.0f / (float)look->m_skip : 1.0f);
			float w = (float)width * factor;
			float h = (float)height * factor;
			float ox = 0.0f;
			float oy = 0.0f;
			if (look->hasOffset) {
				// Offsets are given for a size of 32 and scaled to the drawn one: an xOffset of 8
				// at a width of 16 moves the creature by 4 pixels.
				ox = (float)look->xOffset * w / 32.0f;
				oy = (float)look->yOffset * h / 32.0f;
			}
			creature->PrintCreature(&gfx, none, (float)width - w + ox - dx, (float)height - h + oy - dy, w, h, false);
		}
		// Outside the block above, so the details are drawn even when the creature has no look.
		creature->PrintDetails(&gfx, font, none, 0, 0, width, height, -1, -1, -1, attacked, followed, selected);
	}

	if (hotkey) {
		if (hotkey->itemID != 0 && font) {
			const char* mode = (hotkey->mode == 1 ? "Y" : hotkey->mode == 2 ? "T" : hotkey->mode == 3 ? "C" : "");
			gfx.Print((float)-dx, (float)(height - 12 - dy), 12.0f, *font, mode, border != 0);
		}
		if (hotkey->spellID != 0) {
			AD2D_Image* icon = Icons::GetSpellIcon(hotkey->spellID);
			if (icon)
				gfx.PutImage((float)-dx, (float)-dy, (float)(width - dx), (float)(height - dy), *icon);
			std::string text = "ID: " + value2str(hotkey->spellID);
			if (font)
				gfx.Print((float)-dx, (float)-dy, 12.0f, *font, text.c_str());
		}
		// Text marks use the same corner as the item's mode letter; the test for no item keeps the
		// two from overlapping.
		if (hotkey->itemID == 0 && !hotkey->text.empty() && font) {
			const char* mode = (hotkey->mode == 0 ? "abc" : hotkey->mode == 1 ? "C abc" : hotkey->mode == 2 ? "I abc" : "");
			gfx.Print((float)-dx, (float)(height - 12 - dy), 12.0f, *font, mode);
		}
	}

	AD2D_Window::SetColor(kept.r, kept.g, kept.b, kept.a);
	gfx.SetViewport(saved);
}

// Game view

WindowElementPlayground::WindowElementPlayground() : game(NULL) { }

WindowElementPlayground::~WindowElementPlayground() { }

void WindowElementPlayground::Create(unsigned char align, int x, int y, unsigned short width, unsigned short height,
	Game* game, WindowTemplate* wndTemplate)
{
	Place(align, x, y, width, height, wndTemplate);
	this->game = game;
	// Fits the view to the window. The values passed are not used, since SetSize works out its
	// own.
	SetSize(width, height);
}

// Ignores its arguments and derives the size from the window's inner area, keeping 15 cells by 11
// and centring the result. Without a window the present size and position stay.
void WindowElementPlayground::SetSize(unsigned short, unsigned short) {
	if (!window)
		return;

	POINT inner = window->GetSize(true);
	int W = inner.x;
	int H = inner.y;
	int w = W;
	int h = H;
	if (Game::options.dontStrech) {
		// Exactly 15 by 11 cells of 32 pixels.
		w = 480;
		h = 352;
	}
	else {
		// A height of 0 counts as infinitely wide, which leads to the last branch and a width of 0
		// without dividing by zero.
		long double ratio = (H != 0 ? (long double)W / (long double)H : (long double)HUGE_VAL);
		long double aspect = (long double)(15.0f / 11.0f);
		// Too narrow, so the width decides: 800 by 600 has a ratio of 1.33, below 1.36, and h
		// becomes 586. The view then starts 7 pixels down.
		if (ratio < aspect)
			h = (int)((double)W / 15.0 * 11.0);
		else if (ratio > aspect)
			w = (int)((double)H / 11.0 * 15.0);
	}
	this->width = (uint16_t)w;
	this->height = (uint16_t)h;
	SetPosition((W - w) / 2, (H - h) / 2);
}

// Turns a point relative to the view into a cell. At a width of 480 a cell is 32 pixels, so curX
// 100 gives 3.125; the player's step offset, counted in cells, is added before the fraction is
// dropped.
POINT WindowElementPlayground::GetTilePos(int curX, int curY) {
	float tile = (float)width / 15.0f;
	// A view of no width has no cells; the division would give nothing usable.
	if (tile <= 0.0f)
		return doPOINT(0, 0);

	float sx = 0.0f;
	float sy = 0.0f;
	Player* player = (game ? game->GetPlayer() : NULL);
	if (player)
		player->GetStepOffset(sx, sy);
	return doPOINT((int)((float)curX / tile + sx), (int)((float)curY / tile + sy));
}

void WindowElementPlayground::OpenMenu(Mouse& mouse, Keyboard&, std::list<MenuData>& actionList) {
	Map* map = (game ? game->GetMap() : NULL);
	if (!map || width == 0 || height == 0)
		return;

	POINT abs = GetAbsolutePosition(true);
	// The cursor is made relative to the view and divided by the cell size: 100 pixels into a view
	// 480 wide is column 3. The check for a zero width or height above keeps this division valid.
	int x = (int)((double)(mouse.curX - abs.x) / ((double)width / 15.0));
	int y = (int)((double)(mouse.curY - abs.y) / ((double)height / 11.0));

	// Taken before the map's locks: the containers' lock comes first.
	uint8_t freeIndex = WorldFreeContainerIndex();

	// The tile and the things it lists stay put while the rows are made.
	LOCKCLASS lockMap(Map::lockMap);
	// Always after the map's lock. Both are held until the method returns, because the rows below
	// read the tile's things by pointer.
	LOCKCLASS lockTile(Tile::lockTile);

	POINT z = map->GetZ();
	// The view's first cell is column 1 and row 1 of the map, hence the added ones.
	Tile* tile = map->GetTopTile(x + 1, y + 1, z.x, z.y);
	if (!tile)
		return;

	// A cast gives NULL when the thing is missing or of another kind, so each of the three may be
	// absent on its own.
	Item* useItem = dynamic_cast<Item*>(tile->GetUseableThing(false));
	Item* topItem = dynamic_cast<Item*>(tile->GetTopDownThing());
	Creature* creature = dynamic_cast<Creature*>(tile->GetTopCreatureThing(true));
	ItemType* useType = (useItem ? (*useItem)() : NULL);
	ItemType* topType = (topItem ? (*topItem)() : NULL);

	ThingData record;
	record.fromPos = tile->pos;
	record.scroll = (uint8_t*)WorldNumber(freeIndex);

	if (topType) {
		// The record is filled again for the second item below; rows already made keep their own
		// copies and do not change.
		record.fromStackPos = tile->GetThingStackPos(topItem);
		record.itemId = topItem->GetID();
		record.count = topItem->GetCount();
		WorldRow(actionList, ACTION_LOOK, "ACTION_LOOK", WorldThing(record));
		WorldItemRows(actionList, topType, record);
	}

	// Skipped when the useable item is also the top one, as its rows exist by then. The look row
	// is added only if the top item gave none, so there is never more than one.
	if (useType && useItem != topItem) {
		record.fromStackPos = tile->GetThingStackPos(useItem);
		record.itemId = useItem->GetID();
		record.count = useItem->GetCount();
		if (actionList.empty())
			WorldRow(actionList, ACTION_LOOK, "ACTION_LOOK", WorldThing(record));
		if (!useType->container) {
			if (useType->useable)
				WorldRow(actionList, ACTION_USEWITH, "ACTION_USEWITH", WorldThing(record));
			else
				WorldRow(actionList, ACTION_USE, "ACTION_USE", WorldThing(record));
		}
	}

	if (!creature)
		return;

	uint32_t ownID = Player::GetCreatureID();
	Creature* own = Creature::GetFromKnown(ownID);
	// While the own ID is still 0, every creature counts as someone else.
	bool isOwn = (ownID != 0 && creature->GetID() == ownID);
	if (!isOwn) {
		WorldSeparator(actionList);
		WorldRow(actionList, ACTION_ATTACK, "ACTION_ATTACK", WorldNumber(creature->GetID()));
		WorldRow(actionList, ACTION_FOLLOW, "ACTION_FOLLOW", WorldNumber(creature->GetID()));
		if (creature->IsPlayer())
			WorldPlayerRows(actionList, own, creature);
	}
	else {
		WorldSeparator(actionList);
		WorldRow(actionList, ACTION_SETOUTFIT, "ACTION_SETOUTFIT", NULL);
		if (creature->GetOutfit().lookMount == 0)
			WorldRow(actionList, ACTION_MOUNT, "ACTION_MOUNT", NULL);
		else
			WorldRow(actionList, ACTION_DISMOUNT, "ACTION_DISMOUNT", NULL);
		uint8_t shield = creature->GetShield();
		if (WorldIsLeaderShield(shield)) {
			// Plain yellow is the one leader's shield that offers to enable sharing; the other
			// three offer to disable it.
			if (shield == SHIELD_YELLOW)
				WorldRow(actionList, ACTION_PARTYENABLESHARED, "ACTION_PARTYENABLESHARED", NULL);
			else
				WorldRow(actionList, ACTION_PARTYDISABLESHARED, "ACTION_PARTYDISABLESHARED", NULL);
		}
		if (shield != SHIELD_NONE)
			WorldRow(actionList, ACTION_PARTYLEAVE, "ACTION_PARTYLEAVE", NULL);
	}
	WorldSeparator(actionList);
	WorldRow(actionList, ACTION_COPYNAME, "ACTION_COPYNAME", WorldName(creature->GetName()));
}

void WindowElementPlayground::Print(POINT& d, AD2D_Window& gfx) {
	AD2D_Viewport saved;
	POINT diff = BeginPrint(d, gfx, saved);
	COLOR kept = AD2D_Window::GetColor();

	Map* map = (game ? game->GetMap() : NULL);
	Player* player = (game ? game->GetPlayer() : NULL);
	// The dark backdrop, left out where the scene's picture, put over the same
	// rectangle next, hides it.
	AD2D_Image* picture = (map ? map->ViewPicture(&gfx, player) : NULL);
	AD2D_Window::SetColor(0.0f, 0.0f, 0.0f, 0.6f);
	if (picture)
		gfx.PutRectUnder((float)-diff.x, (float)-diff.y, (float)(width - diff.x), (float)(height - diff.y), *picture);
	else
		gfx.PutRect((float)-diff.x, (float)-diff.y, (float)(width - diff.x), (float)(height - diff.y));
	// White again, so that the backdrop's dark colour does not carry over to the map.
	AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);

	if (map) {
		AD2D_Font* font = (wndTemplate ? wndTemplate->font : NULL);
		map->PrintMap(&gfx, font, player, -diff.x, -diff.y, width, height);
	}

	AD2D_Window::SetColor(kept.r, kept.g, kept.b, kept.a);
	gfx.SetViewport(saved);
}

// Battle and VIP rows

WindowElementBattle::WindowElementBattle() : creatureID(0) { }

WindowElementBattle::~WindowElementBattle() { }

void WindowElementBattle::SetCreatureID(unsigned int id) {
	creatureID = id;
}

uint32_t WindowElementBattle::GetCreatureID() {
	return creatureID;
}

// The row keeps an ID, not a pointer, and looks the creature up anew; one that is no longer known
// gives an empty menu.
void WindowElementBattle::OpenMenu(Mouse&, Keyboard&, std::list<MenuData>& actionList) {
	Creature* creature = Creature::GetFromKnown(creatureID);
	if (!creature)
		return;
	Creature* own = Creature::GetFromKnown(Player::GetCreatureID());

	ThingData record;
	// The look row names the creature by its position alone.
	record.fromPos = creature->pos;
	WorldRow(actionList, ACTION_LOOK, "ACTION_LOOK", WorldThing(record));
	WorldSeparator(actionList);
	WorldRow(actionList, ACTION_ATTACK, "ACTION_ATTACK", WorldNumber(creature->GetID()));
	WorldRow(actionList, ACTION_FOLLOW, "ACTION_FOLLOW", WorldNumber(creature->GetID()));
	if (creature->IsPlayer())
		WorldPlayerRows(actionList, own, creature);
	WorldSeparator(actionList);
	WorldRow(actionList, ACTION_COPYNAME, "ACTION_COPYNAME", WorldName(creature->GetName()));
}

// Draws nothing; the element serves to carry the creature's ID for the menu and the tooltip.
void WindowElementBattle::Print(POINT&, AD2D_Window&) { }

WindowElementVIP::WindowElementVIP() : viplist(NULL), creatureID(0) { }

WindowElementVIP::~WindowElementVIP() { }

// The list is borrowed: the destructor does not free it, so it must outlive its use here.
void WindowElementVIP::SetVIPList(VIPList* viplist) {
	this->viplist = viplist;
}

VIPList* WindowElementVIP::GetVIPList() {
	return viplist;
}

void WindowElementVIP::SetCreatureID(unsigned int id) {
	creatureID = id;
}

uint32_t WindowElementVIP::GetCreatureID() {
	return creatureID;
}

void WindowElementVIP::OpenMenu(Mouse&, Keyboard&, std::list<MenuData>& actionList) {
	// The marker name makes the controller ask for the name to add.
	WorldRow(actionList, ACTION_ADDTOVIP, "ACTION_ADDTOVIP", WorldName("!@#$%"));
	// An ID of 0 means the row stands for no contact, and adding one is all that can be offered.
	if (creatureID == 0)
		return;

	std::string name = viplist ? viplist->GetCreatureName(creatureID) : std::string();
	WorldRow(actionList, ACTION_REMOVEFROMVIP, "ACTION_REMOVEFROMVIP", WorldNumber(creatureID));
	WorldSeparator(actionList);
	WorldRow(actionList, ACTION_SENDMESSAGE, "ACTION_SENDMESSAGE", WorldName(name));
}

void WindowElementVIP::Print(POINT&, AD2D_Window&) { }

// Minimap view and colour map

WindowElementMiniMap::WindowElementMiniMap() : minimap(NULL) { }

WindowElementMiniMap::~WindowElementMiniMap() { }

// The model is borrowed and may be NULL. Zoom and offset live in the model, so elements that share
// one also share its view.
void WindowElementMiniMap::Create(unsigned char align, int x, int y, unsigned short width, unsigned short height,
	MiniMap* minimap, WindowTemplate* wndTemplate)
{
	Place(align, x, y, width, height, wndTemplate);
	this->minimap = minimap;
}

void WindowElementMiniMap::SetZoom(float zoom) {
	if (minimap)
		minimap->SetZoom(zoom);
}

// A result of 0 means there is no model; OpenMenu's size test rejects a zoom of 0 likewise.
float WindowElementMiniMap::GetZoom() {
	if (!minimap)
		return 0.0f;
	return minimap->GetZoom();
}

void WindowElementMiniMap::SetOffsetPos(float x, float y) {
	if (minimap)
		minimap->SetOffsetPos(x, y);
}

void WindowElementMiniMap::GetOffsetPos(float& x, float& y) {
	// Set first, so the caller gets defined values even without a model.
	x = 0.0f;
	y = 0.0f;
	if (minimap)
		minimap->GetOffsetPos(x, y);
}

void WindowElementMiniMap::OpenMenu(Mouse& mouse, Keyboard&, std::list<MenuData>& actionList) {
	if (!minimap)
		return;

	float zoom = minimap->GetZoom();
	// The size of one tile in pixels: a width of 128 at zoom 8 gives 4.
	float sx = (float)width * zoom / 256.0f;
	float sy = (float)height * zoom / 256.0f;
	// Without a tile size no spot can be named.
	if (!(sx > 0.0f) || !(sy > 0.0f))
		return;

	POINT abs = GetAbsolutePosition(true);
	float cx, cy;
	minimap->GetOffsetPos(cx, cy);
	int w2 = width / 2;
	int h2 = height / 2;
	// Measures from the view's centre and the map's offset, then rounds up. With a width of 128,
	// tiles of 4 and no offset, a cursor at 74 gives (74 - 64) / 4 = 2.5 and so column 3.
	auto column = [&](int x) { return (int)std::ceil(((float)(x - abs.x - w2) - cx) / sx); };
	auto row = [&](int y) { return (int)std::ceil(((float)(y - abs.y - h2) - cy) / sy); };
	// A margin of 5 pixels around the cursor makes small marks easier to hit. In the example above
	// it spans columns 2 to 4.
	int xs = column(mouse.curX - 5), ys = row(mouse.curY - 5);
	int xm = column(mouse.curX), ym = row(mouse.curY);
	int xk = column(mouse.curX + 5), yk = row(mouse.curY + 5);

	Position corner(0, 0, 0);
	Map* map = (Game::game ? Game::game->GetMap() : NULL);
	if (map)
		corner = map->GetCorner();
	int level = minimap->GetOffsetLevel();
	// The level is added to the corner's floor and the sum kept to 8 bits.
	uint8_t z = (uint8_t)((corner.z + level) & 0xFF);
	auto position = [&](int x, int y) { return Position(corner.x + x + 8, corner.y + y + 6, z); };

	Position markerPos = position(xm, ym);
	Position waypointPos = markerPos;
	Position cursorPos = markerPos;
	Marker marker(0, "");
	Waypoint waypoint(0, "");
	// Runs from the bottom right to the top left, and later finds replace earlier ones, so marks
	// higher up win. The break ends only the current row: the rightmost marker of a row counts,
	// and cells to its left are not searched for waypoints.
	for (int y = yk; y >= ys; y--) {
		for (int x = xk; x >= xs; x--) {
			Position pos = position(x, y);
			Marker found = minimap->GetMarker(pos);
			if (found.first != 0) {
				marker = found;
				markerPos = pos;
				break;
			}
			Waypoint point = minimap->GetWaypoint(pos);
			if (point.first != 0) {
				waypoint = point;
				waypointPos = pos;
			}
		}
	}

	// Edit and remove act on the place where the mark was found, while adding uses the cell under
	// the cursor itself. Each row gets a Position of its own.
	if (marker.first != 0) {
		WorldRow(actionList, ACTION_EDITMARKER, "ACTION_EDITMARKER", new(M_PLACE) Position(markerPos));
		WorldRow(actionList, ACTION_REMOVEMARKER, "ACTION_REMOVEMARKER", new(M_PLACE) Position(markerPos));
	}
	else
		WorldRow(actionList, ACTION_ADDMARKER, "ACTION_ADDMARKER", new(M_PLACE) Position(cursorPos));
	WorldSeparator(actionList);
	if (waypoint.first != 0) {
		WorldRow(actionList, ACTION_EDITWAYPOINT, "ACTION_EDITWAYPOINT", new(M_PLACE) Position(waypointPos));
		WorldRow(actionList, ACTION_REMOVEWAYPOINT, "ACTION_REMOVEWAYPOINT", new(M_PLACE) Position(waypointPos));
	}
	else
		WorldRow(actionList, ACTION_ADDWAYPOINT, "ACTION_ADDWAYPOINT", new(M_PLACE) Position(cursorPos));
	WorldSeparator(actionList);
	WorldRow(actionList, ACTION_CLEARWAYPOINTS, "ACTION_CLEARWAYPOINTS", NULL);
	WorldSeparator(actionList);
	WorldRow(actionList, ACTION_SAVEWAYPOINTS, "ACTION_SAVEWAYPOINTS", NULL);
	WorldRow(actionList, ACTION_LOADWAYPOINTS, "ACTION_LOADWAYPOINTS", NULL);
}

void WindowElementMiniMap::Print(POINT& d, AD2D_Window& gfx) {
	AD2D_Viewport saved;
	POINT diff = BeginPrint(d, gfx, saved);
	COLOR kept = AD2D_Window::GetColor();
	AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);

	if (minimap) {
		minimap->PrintMiniMap(&gfx, width, height);
		float cx, cy;
		minimap->GetOffsetPos(cx, cy);
		// The view's centre shifted by the map's offset, so the dot moves along when the map is
		// scrolled.
		float x = (float)(width / 2) + cx - (float)diff.x;
		float y = (float)(height / 2) + cy - (float)diff.y;
		// A black point of size 5 below a white one of 3 leaves a dark rim, which keeps the dot
		// visible on light and dark ground.
		AD2D_Window::SetColor(0.0f, 0.0f, 0.0f, kept.a);
		gfx.PutPoint(x, y, 5.0f);
		AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, kept.a);
		gfx.PutPoint(x, y, 3.0f);
	}

	AD2D_Window::SetColor(kept.r, kept.g, kept.b, kept.a);
	gfx.SetViewport(saved);
}

WindowElementColorMap::WindowElementColorMap() : index(0) { }

WindowElementColorMap::~WindowElementColorMap() { }

void WindowElementColorMap::Create(unsigned char align, int x, int y, unsigned short width, unsigned short height,
	WindowTemplate* wndTemplate)
{
	Place(align, x, y, width, height, wndTemplate);
	this->index = 0;
}

// The cells run from 0 to 132, row by row; Print places its cross by this number.
void WindowElementColorMap::SetIndex(unsigned char index) {
	this->index = index;
}

uint8_t WindowElementColorMap::GetIndex() {
	return index;
}

void WindowElementColorMap::Print(POINT& d, AD2D_Window& gfx) {
	AD2D_Viewport saved;
	POINT diff = BeginPrint(d, gfx, saved);
	COLOR kept = AD2D_Window::GetColor();
	float cw = (float)width / 19.0f;
	float ch = (float)height / 7.0f;
	float dx = (float)diff.x;
	float dy = (float)diff.y;

	// 133 cells make 7 rows of 19: cell 20 is column 1 of row 1.
	for (int i = 0; i < 133; i++) {
		int c = i % 19;
		int r = i / 19;
		Outfit::SetTemplateColor(kept, i);
		gfx.PutRect(cw * c - dx, ch * r - dy, cw * c + cw - dx, ch * r + ch - dy);
	}

	// The cross goes through the renderer's lines, so both interfaces show it.
	float x = cw * (index % 19) - dx;
	float y = ch * (index / 19) - dy;
	AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
	// The cross is drawn twice, white shifted right by 1 and black shifted left by 1, so it stands
	// out on any cell colour.
	gfx.PutLine(x + 1, y, x + 1 + cw, y + ch, 2.0f);
	gfx.PutLine(x + 1, y + ch, x + 1 + cw, y, 2.0f);
	AD2D_Window::SetColor(0.0f, 0.0f, 0.0f, 1.0f);
	gfx.PutLine(x - 1, y, x - 1 + cw, y + ch, 2.0f);
	gfx.PutLine(x - 1, y + ch, x - 1 + cw, y, 2.0f);

	AD2D_Window::SetColor(kept.r, kept.g, kept.b, kept.a);
	gfx.SetViewport(saved);
}

// Cooldown element

WindowElementCooldown::WindowElementCooldown() :
	icon(NULL), background(NULL), groupID(0), spellID(0), castTime(0), period(0) { }

WindowElementCooldown::~WindowElementCooldown() { }

void WindowElementCooldown::Create(unsigned char align, int x, int y, unsigned short width, unsigned short height,
	WindowTemplate* wndTemplate)
{
	Place(align, x, y, width, height, wndTemplate);
}

void WindowElementCooldown::SetIcon(AD2D_Image* icon) {
	this->icon = icon;
}

void WindowElementCooldown::SetBackground(AD2D_Image* background) {
	this->background = background;
}

// An element stands for a group or a spell, never both: setting one clears the other, here and in
// SetSpellID.
void WindowElementCooldown::SetGroupID(unsigned char id) {
	groupID = id;
	spellID = 0;
}

void WindowElementCooldown::SetSpellID(unsigned char id) {
	spellID = id;
	groupID = 0;
}

// Both values are in the unit of RealTime::getTime, since their sum is compared with it. A period
// of 0 means no cooldown.
void WindowElementCooldown::SetCast(time_lt castTime, unsigned int period) {
	this->castTime = castTime;
	this->period = period;
}

uint32_t WindowElementCooldown::GetTimeRemain() {
	time_lt end = castTime + period;
	time_lt now = RealTime::getTime();
	// Compared before subtracting, so a cooldown that is over gives 0 and not a wrapped value.
	if (end > now)
		return (uint32_t)(end - now);
	return 0;
}

void WindowElementCooldown::Print(POINT& d, AD2D_Window& gfx) {
	AD2D_Viewport saved;
	POINT origin;
	POINT diff = BeginPrint(d, gfx, saved, &origin);
	AD2D_Viewport ev = gfx.GetCurrentViewport();
	COLOR kept = AD2D_Window::GetColor();
	float dx = (float)diff.x;
	float dy = (float)diff.y;

	// Without a background the icon serves as its own, at half brightness, so that the bright part
	// drawn later stands out.
	if (!background)
		AD2D_Window::SetColor(kept.r * 0.5f, kept.g * 0.5f, kept.b * 0.5f, kept.a);
	AD2D_Image* base = (background ? background : icon);
	if (base)
		gfx.PutImage(-dx, -dy, (float)width - dx, (float)height - dy, *base);
	else
		gfx.PutRect(-dx, -dy, (float)width - dx, (float)height - dy);

	time_lt end = castTime + period;
	time_lt now = RealTime::getTime();
	if (period != 0 && end > now) {
		double ratio = (double)(end - now) / (double)period;
		// A cast time ahead of the present would give more than the whole height.
		if (ratio > 1.0)
			ratio = 1.0;
		if (ratio < 0.0)
			ratio = 0.0;
		// With a height of 32 and a quarter of the time left, top is 24 and bright is 8, so rows
		// 24 to 31 are lit. Rounding one up and the other down makes the two parts fill the height
		// without overlap.
		int top = (int)std::ceil((double)height * (1.0 - ratio));
		int bright = (int)std::floor((double)height * ratio);
		if (bright > 0) {
			// The clip's last column and row are inclusive, hence the -1. The icon is still drawn
			// at full size, moved up by top, so the clip uncovers its lower part instead of
			// squeezing it.
			POINT cut = SetClipped(gfx, ev, origin.x, origin.y + top, origin.x + width - 1, origin.y + top + bright - 1);
			float ex = (float)cut.x;
			float ey = (float)cut.y;
			AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
			if (icon)
				gfx.PutImage(-ex, -ey - top, (float)width - ex, (float)height - top - ey, *icon);
			else
				gfx.PutRect(-ex, -ey - top, (float)width - ex, (float)height - top - ey);
		}
	}

	AD2D_Window::SetColor(kept.r, kept.g, kept.b, kept.a);
	gfx.SetViewport(saved);
}
