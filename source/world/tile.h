#ifndef __TILE_H_
#define __TILE_H_

#include <cstdint>
#include <functional>
#include <list>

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
	// The scene drawing walks the draw lists as they are, under the tile lock.
	friend class Map;

	ThingsList things;
	ThingsList downThings;
	ThingsList creatureThings;
	ThingsList topThings;
	TempCreaturesList tempCreatures;

	bool horizontal;
	bool vertical;

public:
	Position pos;

	static MUTEX lockTile;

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
};

#endif
