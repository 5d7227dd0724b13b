#ifndef __WORLD_ITEMS_H_
#define __WORLD_ITEMS_H_

// A small thing-type table for the tests of tiles, the map and creatures: one
// item type per property that stacking, using, blocking and walking look at.

#include <cstdint>
#include <vector>

#include "world/item.h"
#include "support/gamedata_writer.h"

namespace worlditems {

enum WorldItem : uint16_t {
	GRASS = 100,			// ground, speed 150
	SLOW_GROUND = 101,		// ground, speed 110
	STILL_GROUND = 102,		// ground, speed 0
	ACTION_GROUND = 103,	// ground with an action
	PLAIN_A = 104,
	PLAIN_B = 105,
	TOP1 = 106,				// top order 1, horizontal
	TOP2 = 107,				// top order 2, vertical
	TOP3 = 108,				// top order 3
	LADDER = 109,			// top order 1 and a ladder
	BLOCKING = 110,			// blocks walking
	PATH_BLOCK = 111,		// blocks only path finding
	MAP_RED = 112,			// minimap colour 0x1B4 (low byte 0xB4)
	MAP_BLUE = 113,			// minimap colour 5
	FIXED = 114,			// not moveable
	HIGH = 115,				// raises what lies on it by 8
	LAST = 115,
	UNTYPED = 900,			// no entry in the table
};

inline gamedata::ThingRecord& Type(gamedata::GameData& data, uint16_t id) {
	return data.items[id - 100];
}

// Loads the table; the protocol of the layout does not matter to these tests.
inline bool LoadWorldItems() {
	gamedata::GameData data;
	data.items.resize(LAST - 99);
	data.outfits.resize(1);

	Type(data, GRASS).ground = true; Type(data, GRASS).speed = 150;
	Type(data, SLOW_GROUND).ground = true; Type(data, SLOW_GROUND).speed = 110;
	Type(data, STILL_GROUND).ground = true; Type(data, STILL_GROUND).speed = 0;
	Type(data, ACTION_GROUND).ground = true; Type(data, ACTION_GROUND).speed = 100;
	Type(data, ACTION_GROUND).action = true;
	Type(data, TOP1).topItem1 = true; Type(data, TOP1).horizontal = true;
	Type(data, TOP2).topItem2 = true; Type(data, TOP2).vertical = true;
	Type(data, TOP3).topItem3 = true;
	Type(data, LADDER).topItem1 = true; Type(data, LADDER).ladder = true;
	Type(data, BLOCKING).blocking = true;
	Type(data, PATH_BLOCK).blockPathFind = true;
	Type(data, MAP_RED).minimap = true; Type(data, MAP_RED).minimapColor = 0x1B4;
	Type(data, MAP_BLUE).minimap = true; Type(data, MAP_BLUE).minimapColor = 5;
	Type(data, FIXED).notMoveable = true;
	Type(data, HIGH).hasHeight = true; Type(data, HIGH).height = 8;

	Item::ReleaseItems();
	std::vector<uint8_t> bytes = gamedata::EncodeDat(data, 860);
	return Item::LoadItemsFromData(&bytes[0], (uint32_t)bytes.size(), DAT_LAYOUT_SECOND, "test/world");
}

}

#endif
