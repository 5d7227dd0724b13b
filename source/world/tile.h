#ifndef __TILE_H_
#define __TILE_H_

#include <cstdint>
#include <functional>
#include <list>
#include <vector>

#include "core/const.h"
#include "core/position.h"

class Thing;
class Creature;

typedef std::list<Thing*> ThingsList;
typedef std::list<Creature*> TempCreaturesList;

// One square of the map window with its stack of things in the server's order,
// and the draw lists derived from it. Items belong to the tile; a creature
// belongs to the known-creature cache while the cache holds it.
class Tile {
private:
	// The scene drawing walks the draw lists as they are, under the tile lock; the
	// protocol brings a square's tile up to date with a new description in place.
	friend class Map;
	friend class Protocol;

	// First and together, what keeping a square's tile as it is reads.

	// The draw lists are what SortThings makes of the present stack under this
	// protocol and these item types; any change of the stack clears it.
	bool drawListsCurrent;
	uint16_t sortedProtocol;
	uint32_t sortedTypes;

	// The bytes of the description the stack was read from, while the stack is just as
	// read: items only, ended by a plain skip marker, in the layout and under the item
	// types it was read with. Any change of the stack makes it 0 long.
	static const size_t maxDescribed = 24;
	uint8_t described[maxDescribed];
	uint8_t describedLength;
	bool described910;
	uint32_t describedTypes;

	// The cell of the map window that holds the tile (the index into the map's
	// array), -1 when none; the map sets it whenever it stores the tile.
	int mapCell;

public:
	Position pos;

private:
	TempCreaturesList tempCreatures;
	ThingsList things;
	ThingsList downThings;
	ThingsList creatureThings;
	ThingsList topThings;

	bool horizontal;
	bool vertical;

	// Each creature keeps the tiles that hold it, on the stack or as passing by:
	// forgetting a creature then costs the few tiles that have it, not a look at
	// every square.
	// The stack took the thing at `placed`: it is the tile's now, and the draw lists
	// follow when that is cheap.
	void Placed(ThingsList::iterator placed, uint16_t protocol);
	// RemoveThing for a caller that holds lockTile.
	void RemoveThingLocked(Thing* thing);
	// The same for the thing at `it` of the stack, which the caller has found already.
	void RemoveThingLocked(ThingsList::iterator it);
	bool DrawListsCurrent(uint16_t protocol);

	static void Hold(Thing* thing, Tile* tile);
	static void Release(Thing* thing, Tile* tile);
	static void HoldCreature(Creature* creature, Tile* tile);
	static void ReleaseCreature(Creature* creature, Tile* tile);

public:
	// Never destroyed: a tile destroyed at exit still takes it.
	static MUTEX& lockTile;

	// The protocol version of the chosen server, asked at every stacking and
	// sorting; the game hands over its option, until then the default version.
	static std::function<uint16_t()> protocolVersion;

public:
	Tile();
	~Tile();

	Tile(const Tile&) = delete;
	Tile& operator=(const Tile&) = delete;

	// The stack never grows past what a stack position can address.
	static const size_t maxThings = 255;

	// False when the thing was not taken over: the caller still owns it. A
	// creature is taken only while the known-creature cache holds it.
	bool AddThing(Thing* thing);
	bool InsertThing(Thing* thing, uint8_t stackPos);
	void RemoveThing(Thing* thing);
	// False when the new thing was not taken over: the caller still owns it.
	bool TransformThing(Thing* thing, uint8_t stackPos);

	void AddTempCreature(Creature* creature);
	void RemoveTempCreature(Creature* creature);

	uint8_t GetSize();
	uint8_t GetDownSize();
	uint8_t GetCreaturesSize();
	uint8_t GetTopSize();
	uint8_t GetTempCreaturesSize();

	int GetDownHeight();

	uint8_t GetThingStackPos(Thing* thing);
	Thing* GetThingByStackPos(uint8_t stackPos);
	Thing* GetDownThingByStackPos(uint8_t stackPos);
	Thing* GetCreatureThingByStackPos(uint8_t stackPos);
	Thing* GetTopThingByStackPos(uint8_t stackPos);
	Creature* GetTempCreatureByStackPos(uint8_t stackPos);

	Thing* GetGroundThing();
	// Whether GetGroundThing would give a thing, for a caller that holds the tile lock.
	bool HasGroundLocked();
	Thing* GetTopDownThing();
	Thing* GetTopTopThing();
	Thing* GetTopCreatureThing(bool tempCreature);
	Thing* GetMoveableThing();
	Thing* GetUseableThing(bool useWith);

	uint16_t GetSpeed();
	uint8_t GetMiniMapColor();
	bool IsBlocking(bool ignoreCreatures, bool ignorePathBlock);

	bool IsHorizontal();
	bool IsVertical();

	void SortThings();
	// SortThings, unless the draw lists are current already (for this protocol, or
	// the one in use).
	void RefreshDrawLists(uint16_t protocol);
	// The same for the protocol in use, for a caller that holds lockTile.
	void RefreshDrawListsLocked();

	// The tiles that hold the creature on their stack or as passing by, each once.
	static std::vector<Tile*> GetHolders(Creature* creature);
	// The same into `tiles` when they fit, with nothing allocated (a creature stands on
	// one square and passes by a few); their number, which is above `room` when they did
	// not fit and must be asked of GetHolders. The caller holds lockTile.
	static size_t CopyHolders(Creature* creature, Tile** tiles, size_t room);
	// Takes a creature that is going away off every tile that still holds it (one
	// never forgotten through the map): no list keeps its address.
	static void DropCreature(Creature* creature);
	// Takes the creature off the stack and the passing list without touching it;
	// true when it was on the stack.
	bool DetachCreature(Creature* creature);
};

#endif
