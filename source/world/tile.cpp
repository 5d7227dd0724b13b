/*
 * Keeps the stack of things on one map square in the server's order and derives three draw lists
 * from it: grounds and items below creatures, the creatures, and top items of order 3. AddThing
 * finds a place by class, while InsertThing and TransformThing go by a given position. A change of
 * the stack voids the stored description and either patches the creature list or marks the draw
 * lists stale. Stale lists keep their old contents until SortThings runs, so refresh them before
 * reading them. Each creature also records the tiles that name it, and that record must change
 * together with the stack and the passing list, under the tile lock.
 */
#include "world/tile.h"

#include <algorithm>
#include <typeinfo>

#include "core/allocator.h"
#include "world/creature.h"
#include "world/item.h"
#include "core/logger.h"
#include "core/tools.h"

// One lock serves all tiles, because the spare nodes and the creatures' holder lists are shared
// between them. It must be one that the same thread can take again: GetSpeed holds it while
// calling GetThingByStackPos, and RefreshDrawLists while calling SortThings.
MUTEX& Tile::lockTile = *new MUTEX;

// Replaceable at run time. The answer decides where creatures go among each other, both on the
// stack and in drawing.
std::function<uint16_t()> Tile::protocolVersion = []() -> uint16_t { return 870; };


namespace {

const int CLASS_NONE = -1;

// Calling an empty std::function throws, so a cleared hook falls back to the default version here.
uint16_t CurrentProtocol() {
	return Tile::protocolVersion ? Tile::protocolVersion() : 870;
}

// The place a thing takes in the server's stack: grounds, top items of order
// 1 to 3, creatures, then the other items.
int StackClass(Thing* thing) {
	// Classes run from 0 to 5 and are compared as numbers in StackGoesBefore, so their order
	// matters and not just their being different.
	if (Item* item = Item::Of(thing)) {
		ItemType* type = Item::GetItemType(item->GetID());
		if (type && type->ground)
			return 0;
		uint8_t order = Item::TopOrderOf(type);
		return order ? order : 5;
	}
	if (Creature::Of(thing))
		return 4;
	return CLASS_NONE;
}

// The place a thing takes in drawing: other items below creatures, top items of
// order 3 over them.
// The type is the item's (null for a creature or an item without one).
int DrawClass(Thing* thing, ItemType* type) {
	if (Item::Of(thing)) {
		if (type && type->ground)
			return 0;
		// Top order 3 becomes 5 here, while it is 3 in StackClass, and plain items become 3
		// instead of 5. The two numberings must not be mixed: each goes with its own comparison
		// function.
		switch (Item::TopOrderOf(type)) {
			case 1: return 1;
			case 2: return 2;
			case 3: return 5;
			default: return 3;
		}
	}
	if (Creature::Of(thing))
		return 4;
	return CLASS_NONE;
}

// Tells whether a new thing of class c goes in front of a present one of class e; the caller stops
// at the first yes. A comparison that includes the own class puts the newcomer before its equals,
// one that excludes it puts it behind them. So a new plain item (5, e > 4) lands before the older
// plain items, while a top item of order 1 (e > 1) lands after the others of order 1.
bool StackGoesBefore(int c, int e, uint16_t protocol) {
	switch (c) {
		case 0: return e >= 0;
		case 1: return e > 1;
		case 2: return e > 1;
		case 3: return e > 2;
		// On the stack 0, 4, 5 a new creature goes to position 2 with protocol 870, behind the
		// creature already there, but to position 1 with protocol 842, in front of it.
		case 4: return protocol > 842 ? e > 4 : e > 3;
		case 5: return e > 4;
	}
	return false;
}

// The same question for the draw lists, where a later place means drawn over the earlier ones.
// Class 3 goes before its equals, which turns the stack order of plain items round: the one
// nearest the front of the stack is drawn last, on top.
bool DrawGoesBefore(int c, int e, uint16_t protocol) {
	switch (c) {
		case 0: return e >= 1;
		case 1: return e > 1;
		case 2: return e > 2;
		case 3: return e > 2;
		// Up to 822 creatures are turned round in the same way; above it they keep their stack
		// order. Placed relies on this same limit when it patches the creature list, so change
		// both together.
		case 4: return protocol > 822 ? e > 4 : e > 3;
		case 5: return e > 4;
	}
	return false;
}

// Null for a creature, so callers can use the result to tell typed items from everything else.
ItemType* TypeOf(Thing* thing) {
	Item* item = Item::Of(thing);
	return item ? Item::GetItemType(item->GetID()) : NULL;
}

// A creature goes on a square only while the cache holds that very object under
// its id: one the cache refused (a duplicate id) would be owned by the square
// alone, and freed by it while the battle list still names it.
bool IsStray(Thing* thing, const char* function) {
	Creature* creature = Creature::Of(thing);
	// The comparison is by address, not by id: another object with the same id counts as stray
	// too.
	if (!creature || Creature::GetFromKnown(creature->GetID()) == creature)
		return false;
	Logger::AddLog(function, "Creature not known!", LOG_WARNING);
	return true;
}

// The nodes of the lists that things left, for the next things to join a list: creatures
// come and go by the dozen a frame, each on the stack and a draw list, and a node taken
// from here costs no allocation. Guarded by Tile::lockTile; never destroyed, as a tile
// destroyed at exit may still use it.
const size_t maxSpareNodes = 64;

ThingsList& SpareNodes() {
	static ThingsList& spare = *new ThingsList;
	return spare;
}

// Puts the thing before `at` and returns its place. Splicing moves the node itself, so the
// iterator stays valid and now belongs to `list`.
ThingsList::iterator InsertNode(ThingsList& list, ThingsList::iterator at, Thing* thing) {
	ThingsList& spare = SpareNodes();
	if (spare.empty())
		return list.insert(at, thing);
	ThingsList::iterator node = spare.begin();
	*node = thing;
	list.splice(at, spare, node);
	return node;
}

// After this call `it` no longer belongs to `list`, and its value is gone. Read the thing and any
// neighbouring iterator first.
void EraseNode(ThingsList& list, ThingsList::iterator it) {
	ThingsList& spare = SpareNodes();
	// Beyond the limit nodes are freed as usual, so one crowded moment does not keep its memory
	// for good.
	if (spare.size() >= maxSpareNodes) {
		list.erase(it);
		return;
	}
	*it = NULL;
	spare.splice(spare.begin(), list, it);
}

// Positions count from 0, and one at or past the end gives null. Warning about that is left to the
// callers.
Thing* ElementAt(ThingsList& list, uint8_t stackPos) {
	if (stackPos >= list.size())
		return NULL;
	ThingsList::iterator it = list.begin();
	std::advance(it, stackPos);
	return *it;
}

}


// Starting with stale draw lists makes the first refresh sort, and a description length of 0 means
// that no description matches the stack.
Tile::Tile() : drawListsCurrent(false), sortedProtocol(0), sortedTypes(0), describedLength(0), described910(false),
	describedTypes(0), mapCell(-1), pos(0, 0, 0), horizontal(false), vertical(false) { }

Tile::~Tile() {
	// Needed even though the tile is going away: releasing creatures changes their holder lists,
	// which other tiles use as well.
	LOCKCLASS lockClass(lockTile);
	// A creature that is both passing by and on the stack has this tile in its holder list twice.
	// This loop gives back one entry, the next loop the other.
	for (TempCreaturesList::iterator it = tempCreatures.begin(); it != tempCreatures.end(); ++it)
		ReleaseCreature(*it, this);
	for (ThingsList::iterator it = things.begin(); it != things.end(); ++it) {
		Thing* thing = *it;
		Creature* creature = Creature::Of(thing);
		if (creature)
			ReleaseCreature(creature, this);
		// Only the very object the cache holds under the id is the cache's.
		if (creature && Creature::GetFromKnown(creature->GetID()) == creature) {
			// A creature of the cache outlives the tile, so it only loses its light and its place.
			// Items, and creatures the cache does not hold, are deleted here.
			creature->SetLight(0, 0);
			creature->pos = Position(0, 0, 0);
		}
		else
			delete_debug(thing, M_PLACE);
	}
	things.clear();
	downThings.clear();
	creatureThings.clear();
	topThings.clear();
	tempCreatures.clear();
}

bool Tile::AddThing(Thing* thing) {
	LOCKCLASS lockClass(lockTile);

	int c = StackClass(thing);
	if (c == CLASS_NONE) {
		Logger::AddLog("Tile::AddThing()", "Neither item nor creature!", LOG_WARNING);
		return false;
	}
	if (IsStray(thing, "Tile::AddThing()"))
		return false;
	// Already the tile's own: the caller must not free it.
	if (std::find(things.begin(), things.end(), thing) != things.end()) {
		Logger::AddLog("Tile::AddThing()", "Thing duplicate!", LOG_WARNING);
		return true;
	}
	// With 255 things at most, the highest position is 254. That leaves 255 free as the mark for
	// the end in InsertThing, and lets the size fit the uint8_t of GetSize.
	if (things.size() >= maxThings) {
		Logger::AddLog("Tile::AddThing()", "Too many things!", LOG_WARNING);
		return false;
	}

	uint16_t protocol = CurrentProtocol();
	// Looks for the first present thing the new one must precede; if there is none, `it` stays at
	// the end and the thing is appended. On the stack 0, 4, 5 an item of order 2 passes the ground
	// and stops at the creature, so it gets position 1.
	ThingsList::iterator it = things.begin();
	for (; it != things.end(); ++it) {
		int e = StackClass(*it);
		if (e == CLASS_NONE)
			continue;
		if (StackGoesBefore(c, e, protocol))
			break;
	}
	Placed(InsertNode(things, it, thing), protocol);
	return true;
}

// Unlike AddThing this does not look at classes: the given position is taken as it is.
bool Tile::InsertThing(Thing* thing, uint8_t stackPos) {
	LOCKCLASS lockClass(lockTile);

	if (!thing) {
		Logger::AddLog("Tile::InsertThing()", "Thing is NULL!", LOG_WARNING);
		return false;
	}
	if (IsStray(thing, "Tile::InsertThing()"))
		return false;
	if (std::find(things.begin(), things.end(), thing) != things.end()) {
		Logger::AddLog("Tile::InsertThing()", "Thing duplicate!", LOG_WARNING);
		return true;
	}
	if (things.size() >= maxThings) {
		Logger::AddLog("Tile::InsertThing()", "Too many things!", LOG_WARNING);
		return false;
	}

	ThingsList::iterator it = things.end();
	// Position 255, or one at or past the end, appends. In a stack of three, position 1 goes
	// before the second thing, and 3 goes to the end.
	if (stackPos != 255 && stackPos < things.size()) {
		it = things.begin();
		std::advance(it, stackPos);
	}
	Placed(InsertNode(things, it, thing), CurrentProtocol());
	return true;
}

// The common end of AddThing and InsertThing, run once the node is in the stack.
void Tile::Placed(ThingsList::iterator placed, uint16_t protocol) {
	Thing* thing = *placed;
	thing->pos = pos;
	Hold(thing, this);
	describedLength = 0;
	Creature* creature = Creature::Of(thing);
	// An item can change the lists below or above the creatures and the horizontal and vertical
	// marks, so it leaves everything to the next SortThings. Stale lists are not patched either,
	// since they are rebuilt anyway.
	if (!creature || !DrawListsCurrent(protocol)) {
		drawListsCurrent = false;
		return;
	}
	// A creature changes no list but the creatures', which sorting makes in stack order
	// (in reverse up to 822, see DrawGoesBefore): the new one goes in by the number of
	// creatures below it, and the lists stay as sorting would make them.
	size_t below = 0;
	for (ThingsList::iterator it = things.begin(); it != placed; ++it)
		if (Creature::Of(*it))
			below++;
	below = std::min(below, creatureThings.size());
	ThingsList::iterator at = creatureThings.begin();
	// With two creatures listed and one of them below the newcomer on the stack, it goes to index
	// 1 in either order. With none below, it goes to index 0 above protocol 822, but to 2 - 0 = 2,
	// the end, up to 822.
	std::advance(at, protocol > 822 ? below : creatureThings.size() - below);
	InsertNode(creatureThings, at, thing);
}

bool Tile::DrawListsCurrent(uint16_t protocol) {
	// A change of protocol or a reload of the item types makes the lists stale without any tile
	// being told, as both are compared with what the last sorting noted.
	return drawListsCurrent && sortedProtocol == protocol && sortedTypes == Item::typesGeneration;
}

void Tile::RemoveThing(Thing* thing) {
	LOCKCLASS lockClass(lockTile);
	RemoveThingLocked(thing);
}

void Tile::RemoveThingLocked(Thing* thing) {
	ThingsList::iterator it = std::find(things.begin(), things.end(), thing);
	if (it == things.end() || !thing) {
		Logger::AddLog("Tile::RemoveThing()", "Thing does not exist!", LOG_WARNING);
		return;
	}
	RemoveThingLocked(it);
}

// Takes the thing off the stack without deleting it: the caller is responsible for an item from
// here on. A creature's place in the passing list is left alone.
void Tile::RemoveThingLocked(ThingsList::iterator it) {
	// Must be read before EraseNode, which clears the node.
	Thing* thing = *it;
	EraseNode(things, it);
	Release(thing, this);
	describedLength = 0;
	// A creature leaving changes its own draw list alone (see Placed); the stack holds
	// a thing once, and so does its draw list.
	if (Creature::Of(thing) && DrawListsCurrent(CurrentProtocol())) {
		ThingsList::iterator drawn = std::find(creatureThings.begin(), creatureThings.end(), thing);
		if (drawn != creatureThings.end())
			EraseNode(creatureThings, drawn);
	}
	else
		drawListsCurrent = false;
	// The square it left stays readable in oldPos, while a zero pos marks it as standing nowhere.
	thing->oldPos = thing->pos;
	thing->pos = Position(0, 0, 0);
}

// Puts a thing in the exact place of another, whatever their classes, and disposes of the old one.
// The old pointer must not be used afterwards unless it is a creature the cache holds.
bool Tile::TransformThing(Thing* thing, uint8_t stackPos) {
	LOCKCLASS lockClass(lockTile);

	if (stackPos >= things.size() || !thing) {
		Logger::AddLog("Tile::TransformThing()", "Wrong stackPos, thing not found!", LOG_WARNING);
		return false;
	}
	if (IsStray(thing, "Tile::TransformThing()"))
		return false;

	ThingsList::iterator it = things.begin();
	std::advance(it, stackPos);
	Thing* old = *it;
	if (old == thing)
		return true;
	// The tile already owns it at another place; leaving the stack as it is
	// keeps one owner for every thing.
	if (std::find(things.begin(), things.end(), thing) != things.end()) {
		Logger::AddLog("Tile::TransformThing()", "Thing duplicate!", LOG_WARNING);
		return true;
	}

	// The positions are copied while the old thing still exists, as it may be deleted below.
	thing->newPos = old->newPos;
	thing->pos = old->pos;
	thing->oldPos = old->oldPos;
	*it = thing;
	Release(old, this);
	Hold(thing, this);
	drawListsCurrent = false;
	describedLength = 0;

	Creature* creature = dynamic_cast<Creature*>(old);
	if (creature && Creature::GetFromKnown(creature->GetID()) == creature) {
		// The cache still owns it: it only leaves the square.
		creature->oldPos = creature->pos;
		creature->pos = Position(0, 0, 0);
		// Release above gave back the entry for the stack. The passing list has an entry of its
		// own, which goes here.
		if (std::find(tempCreatures.begin(), tempCreatures.end(), creature) != tempCreatures.end()) {
			tempCreatures.remove(creature);
			ReleaseCreature(creature, this);
		}
	}
	else
		delete_debug(old, M_PLACE);
	return true;
}

// Adding the same creature again does nothing, so the passing list accounts for at most one holder
// entry per tile.
void Tile::AddTempCreature(Creature* creature) {
	LOCKCLASS lockClass(lockTile);
	if (std::find(tempCreatures.begin(), tempCreatures.end(), creature) == tempCreatures.end()) {
		tempCreatures.push_back(creature);
		if (creature)
			HoldCreature(creature, this);
	}
}

void Tile::RemoveTempCreature(Creature* creature) {
	LOCKCLASS lockClass(lockTile);
	TempCreaturesList::iterator it = std::find(tempCreatures.begin(), tempCreatures.end(), creature);
	if (it == tempCreatures.end())
		return;
	// The list entry and the holder entry go together; with only one of them gone, DropCreature
	// would miss this tile or search it for nothing.
	tempCreatures.erase(it);
	if (creature)
		ReleaseCreature(creature, this);
}

uint8_t Tile::GetSize() {
	LOCKCLASS lockClass(lockTile);
	return (uint8_t)things.size();
}

uint8_t Tile::GetDownSize() {
	LOCKCLASS lockClass(lockTile);
	return (uint8_t)downThings.size();
}

uint8_t Tile::GetCreaturesSize() {
	LOCKCLASS lockClass(lockTile);
	return (uint8_t)creatureThings.size();
}

uint8_t Tile::GetTopSize() {
	LOCKCLASS lockClass(lockTile);
	return (uint8_t)topThings.size();
}

uint8_t Tile::GetTempCreaturesSize() {
	LOCKCLASS lockClass(lockTile);
	return (uint8_t)tempCreatures.size();
}

// Adds up the heights of the items drawn below creatures, so it depends on a current draw list.
// Items of order 3 and creatures add nothing.
int Tile::GetDownHeight() {
	LOCKCLASS lockClass(lockTile);
	int height = 0;
	for (ThingsList::iterator it = downThings.begin(); it != downThings.end(); ++it) {
		ItemType* type = TypeOf(*it);
		if (type && type->hasHeight)
			height += type->height;
	}
	return height;
}

uint8_t Tile::GetThingStackPos(Thing* thing) {
	LOCKCLASS lockClass(lockTile);
	uint8_t stackPos = 0;
	for (ThingsList::iterator it = things.begin(); it != things.end(); ++it, ++stackPos)
		if (*it == thing)
			return stackPos;
	// The size stands for not found: it is one past the last valid position, and 0 on an empty
	// tile.
	return (uint8_t)things.size();
}

Thing* Tile::GetThingByStackPos(uint8_t stackPos) {
	LOCKCLASS lockClass(lockTile);
	Thing* thing = ElementAt(things, stackPos);
	if (!thing)
		Logger::AddLog("Tile::GetThingByStackPos()", "Wrong stackPos, thing not found! [" +
			value2str(pos.x) + "/" + value2str(pos.y) + "/" + value2str((int)pos.z) + ":" +
			value2str((int)stackPos) + "]", LOG_WARNING);
	return thing;
}

Thing* Tile::GetDownThingByStackPos(uint8_t stackPos) {
	LOCKCLASS lockClass(lockTile);
	Thing* thing = ElementAt(downThings, stackPos);
	if (!thing)
		Logger::AddLog("Tile::GetDownThingByStackPos()", "Wrong stackPos, thing not found!", LOG_WARNING);
	return thing;
}

Thing* Tile::GetCreatureThingByStackPos(uint8_t stackPos) {
	LOCKCLASS lockClass(lockTile);
	Thing* thing = ElementAt(creatureThings, stackPos);
	if (!thing)
		Logger::AddLog("Tile::GetCreatureThingByStackPos()", "Wrong stackPos, thing not found!", LOG_WARNING);
	return thing;
}

Thing* Tile::GetTopThingByStackPos(uint8_t stackPos) {
	LOCKCLASS lockClass(lockTile);
	Thing* thing = ElementAt(topThings, stackPos);
	if (!thing)
		Logger::AddLog("Tile::GetTopThingByStackPos()", "Wrong stackPos, thing not found!", LOG_WARNING);
	return thing;
}

Creature* Tile::GetTempCreatureByStackPos(uint8_t stackPos) {
	LOCKCLASS lockClass(lockTile);
	if (stackPos >= tempCreatures.size()) {
		Logger::AddLog("Tile::GetTempCreatureByStackPos()", "Wrong stackPos, creature not found!", LOG_WARNING);
		return NULL;
	}
	TempCreaturesList::iterator it = tempCreatures.begin();
	std::advance(it, stackPos);
	return *it;
}

// An empty tile simply has no ground; the drawing asks this of every square
// each frame, so it does not go through the warning of the stack lookup.
Thing* Tile::GetGroundThing() {
	LOCKCLASS lockClass(lockTile);
	// Only the front of the stack counts, which is where AddThing puts a ground.
	return HasGroundLocked() ? things.front() : NULL;
}

bool Tile::HasGroundLocked() {
	if (things.empty())
		return false;
	Item* item = Item::Of(things.front());
	return item && item->IsGround();
}

Thing* Tile::GetTopDownThing() {
	LOCKCLASS lockClass(lockTile);
	// The last entry is the one drawn over the rest. For plain items that is the one nearest the
	// front of the stack.
	return downThings.empty() ? NULL : downThings.back();
}

Thing* Tile::GetTopTopThing() {
	LOCKCLASS lockClass(lockTile);
	return topThings.empty() ? NULL : topThings.back();
}

Thing* Tile::GetTopCreatureThing(bool tempCreature) {
	LOCKCLASS lockClass(lockTile);
	if (!creatureThings.empty())
		return creatureThings.back();
	// With no creature standing here, the one most recently added to the passing list that is
	// still in motion (its step is not 0) is taken instead.
	if (tempCreature) {
		for (TempCreaturesList::reverse_iterator it = tempCreatures.rbegin(); it != tempCreatures.rend(); ++it)
			if ((*it)->GetStep() != 0.0f)
				return *it;
	}
	return NULL;
}

Thing* Tile::GetMoveableThing() {
	LOCKCLASS lockClass(lockTile);
	// Goes from the topmost drawn item downwards and skips fixed ones, so a movable item lying
	// under a fixed one is still found. Creatures come into question only when no item can be
	// moved.
	for (ThingsList::reverse_iterator it = downThings.rbegin(); it != downThings.rend(); ++it) {
		ItemType* type = TypeOf(*it);
		if (type && !type->notMoveable)
			return *it;
	}
	if (!creatureThings.empty())
		return creatureThings.front();
	return NULL;
}

Thing* Tile::GetUseableThing(bool useWith) {
	LOCKCLASS lockClass(lockTile);

	Thing* actionThing = NULL;
	Thing* groundThing = NULL;
	Thing* ladderThing = NULL;
	Thing* topThing = NULL;
	Thing* plainThing = NULL;

	// Goes from the ground upwards and stops at the first plain item, which after AddThing is the
	// newest. Plain items behind it are never considered; creatures are passed over.
	for (ThingsList::iterator it = things.begin(); it != things.end(); ++it) {
		Item* item = dynamic_cast<Item*>(*it);
		ItemType* type = TypeOf(item);
		if (!item || !type)
			continue;

		// Asked of every item reached, grounds included, and a later one replaces an earlier one.
		// The same holds for ladders.
		if (type->action)
			actionThing = item;
		if (type->ladder)
			ladderThing = item;

		if (type->ground) {
			if (!groundThing)
				groundThing = item;
		}
		else if (item->GetTopOrder() != 0)
			topThing = item;
		else {
			plainThing = item;
			break;
		}
	}

	// With a ground that has an action under a plain item that has none, useWith gives the ground,
	// and a plain use gives the item. A ladder goes before the plain item, and the ground is the
	// last resort.
	if (useWith && actionThing)
		return actionThing;
	if (ladderThing)
		return ladderThing;
	if (plainThing)
		return plainThing;
	if (topThing)
		return topThing;
	return groundThing;
}

uint16_t Tile::GetSpeed() {
	LOCKCLASS lockClass(lockTile);
	Item* item = dynamic_cast<Item*>(GetThingByStackPos(0));
	if (item && item->IsGround())
		return Item::GetItemType(item->GetID())->speed;
	// The value for a square without a ground at its front, an empty one included.
	return 220;
}

uint8_t Tile::GetMiniMapColor() {
	LOCKCLASS lockClass(lockTile);
	// Searched from the end of the stack, so an item lying on the ground decides the colour before
	// the ground does. Without any coloured item the result is 0.
	for (ThingsList::reverse_iterator it = things.rbegin(); it != things.rend(); ++it) {
		ItemType* type = TypeOf(*it);
		if (type && type->minimap)
			return (uint8_t)(type->minimapColor & 0xFF);
	}
	return 0;
}

bool Tile::IsBlocking(bool ignoreCreatures, bool ignorePathBlock) {
	LOCKCLASS lockClass(lockTile);
	for (ThingsList::iterator it = things.begin(); it != things.end(); ++it) {
		ItemType* type = TypeOf(*it);
		if (type) {
			// ignorePathBlock lifts only the path-finding mark; an item that is blocking stops in
			// either case.
			if (type->blocking || (type->blockPathFind && !ignorePathBlock))
				return true;
			continue;
		}
		// Reached only by things without an item type; an item among them fails the cast and does
		// not block.
		Creature* creature = dynamic_cast<Creature*>(*it);
		if (!ignoreCreatures && creature && creature->GetBlocking())
			return true;
	}
	return false;
}

// This and IsVertical give what the last SortThings found on the stack, not what was added since.
bool Tile::IsHorizontal() {
	return horizontal;
}

bool Tile::IsVertical() {
	return vertical;
}

// Rebuilds the three draw lists from the stack by insertion. For ground, X, Y, with X and Y plain
// items, the ground goes in first, X behind it, and Y before X, as equals of class 3 turn round.
// The list is ground, Y, X, and X is drawn on top.
void Tile::SortThings() {
	LOCKCLASS lockClass(lockTile);

	horizontal = false;
	vertical = false;

	uint16_t protocol = CurrentProtocol();
	// The lists are worked out in arrays, each thing's class computed once, and then
	// written over the lists' own nodes: sorting again makes and frees nothing. The
	// stack never holds more than maxThings, so neither does a list.
	Thing* drawn[3][maxThings + 1];
	int classes[3][maxThings + 1];
	size_t sizes[3] = { 0, 0, 0 };
	for (ThingsList::iterator it = things.begin(); it != things.end(); ++it) {
		Thing* thing = *it;
		ItemType* type = TypeOf(thing);
		if (type) {
			if (type->horizontal)
				horizontal = true;
			if (type->vertical)
				vertical = true;
		}

		// Row 0 of the arrays is for things below creatures, row 1 for creatures, row 2 for top
		// items of order 3. Things of no class are left out of drawing but stay on the stack.
		int c = DrawClass(thing, type);
		int l;
		if (c == 4)
			l = 1;
		else if (c == 5)
			l = 2;
		else if (c != CLASS_NONE)
			l = 0;
		else
			continue;
		if (sizes[l] > maxThings)
			continue;

		size_t index = 0;
		while (index < sizes[l] && !DrawGoesBefore(c, classes[l][index], protocol))
			index++;
		// The part behind the gap moves up by one, and its old and new places overlap. Copying
		// from the back keeps each entry from being overwritten before it has moved; the classes
		// must move in step with the things.
		std::copy_backward(drawn[l] + index, drawn[l] + sizes[l], drawn[l] + sizes[l] + 1);
		std::copy_backward(classes[l] + index, classes[l] + sizes[l], classes[l] + sizes[l] + 1);
		drawn[l][index] = thing;
		classes[l][index] = c;
		sizes[l]++;
	}
	downThings.assign(drawn[0], drawn[0] + sizes[0]);
	creatureThings.assign(drawn[1], drawn[1] + sizes[1]);
	topThings.assign(drawn[2], drawn[2] + sizes[2]);
	// Noted together with the protocol and the type generation used above, which is what
	// DrawListsCurrent compares.
	drawListsCurrent = true;
	sortedProtocol = protocol;
	sortedTypes = Item::typesGeneration;
}

// The protocol given here serves only for the check; SortThings asks for the version itself, so
// pass the one in use.
void Tile::RefreshDrawLists(uint16_t protocol) {
	LOCKCLASS lockClass(lockTile);
	if (!DrawListsCurrent(protocol))
		SortThings();
}

void Tile::RefreshDrawListsLocked() {
	if (!DrawListsCurrent(CurrentProtocol()))
		SortThings();
}

void Tile::Hold(Thing* thing, Tile* tile) {
	Creature* creature = Creature::Of(thing);
	if (creature)
		HoldCreature(creature, tile);
}

void Tile::Release(Thing* thing, Tile* tile) {
	Creature* creature = Creature::Of(thing);
	if (creature)
		ReleaseCreature(creature, tile);
}

void Tile::HoldCreature(Creature* creature, Tile* tile) {
	creature->holders.tiles.push_back(tile);
}

// Removes a single entry, so a tile that still has the creature in its other list remains a
// holder. A missing entry is ignored.
void Tile::ReleaseCreature(Creature* creature, Tile* tile) {
	Creature::HolderTiles& tiles = creature->holders.tiles;
	Creature::HolderTiles::iterator place = std::find(tiles.begin(), tiles.end(), tile);
	if (place != tiles.end())
		tiles.erase(place);
}

std::vector<Tile*> Tile::GetHolders(Creature* creature) {
	LOCKCLASS lockClass(lockTile);
	// A tile held more than once is listed once: never more than the places held.
	std::vector<Tile*> tiles(creature ? creature->holders.tiles.size() : 0);
	// There is room for every place held, so the copy always fits, and the resize cuts off what
	// duplicates left unused. A null creature gives an empty list.
	tiles.resize(CopyHolders(creature, tiles.data(), tiles.size()));
	return tiles;
}

size_t Tile::CopyHolders(Creature* creature, Tile** tiles, size_t room) {
	if (!creature)
		return 0;
	const Creature::HolderTiles& held = creature->holders.tiles;
	size_t count = 0;
	for (size_t i = 0; i < held.size(); i++) {
		// Compares only with the tiles already written. Held A, A, B with room for 4 gives A, B
		// and 2. Once the room is full, repeated tiles that were not written count again, so a
		// number above `room` says only that they did not fit.
		if (std::find(tiles, tiles + std::min(count, room), held[i]) != tiles + std::min(count, room))
			continue;
		if (count < room)
			tiles[count] = held[i];
		count++;
	}
	return count;
}

void Tile::DropCreature(Creature* creature) {
	LOCKCLASS lockClass(lockTile);
	Creature::HolderTiles tiles;
	// The holder list is emptied first and the copy is worked through. A tile that is in it twice
	// is simply visited again, and finds nothing left to remove.
	tiles.swap(creature->holders.tiles);
	for (size_t i = 0; i < tiles.size(); i++) {
		Tile* tile = tiles[i];
		tile->tempCreatures.remove(creature);
		if (std::find(tile->things.begin(), tile->things.end(), (Thing*)creature) != tile->things.end()) {
			tile->things.remove(creature);
			// Taking one creature out leaves the order of the others intact, so the draw lists
			// need not be marked stale.
			tile->creatureThings.remove(creature);
			tile->describedLength = 0;
		}
	}
}

// Unlike RemoveThing it leaves the creature's positions as they are and logs nothing when the
// creature is not here.
bool Tile::DetachCreature(Creature* creature) {
	LOCKCLASS lockClass(lockTile);
	TempCreaturesList::iterator temp = std::find(tempCreatures.begin(), tempCreatures.end(), creature);
	if (temp != tempCreatures.end()) {
		tempCreatures.erase(temp);
		ReleaseCreature(creature, this);
	}
	ThingsList::iterator it = std::find(things.begin(), things.end(), (Thing*)creature);
	if (it != things.end()) {
		things.erase(it);
		ReleaseCreature(creature, this);
		drawListsCurrent = false;
		describedLength = 0;
		return true;
	}
	return false;
}
