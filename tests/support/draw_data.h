#ifndef __TESTS_SUPPORT_DRAW_DATA_H_
#define __TESTS_SUPPORT_DRAW_DATA_H_

// Loads game data made by the generator into the thing-type table and the
// sprite file, for the drawing tests.

#include <cstring>
#include <vector>

#include "world/item.h"
#include "world/sprites.h"
#include "support/gamedata_writer.h"

namespace drawdata {

inline bool Load(const gamedata::GameData& data) {
	Item::ReleaseItems();
	Sprites::ReleaseSprites();
	Sprites::ReleaseSpritesData();
	std::vector<uint8_t> dat = gamedata::EncodeDat(data, 860);
	if (!Item::LoadItemsFromData(&dat[0], (uint32_t)dat.size(), DAT_LAYOUT_SECOND, "test/draw"))
		return false;
	std::vector<uint8_t> spr = gamedata::EncodeSpr(data);
	unsigned char* bytes = new unsigned char[spr.size()];
	memcpy(bytes, &spr[0], spr.size());
	return Sprites::LoadSpritesFromData(bytes, (uint32_t)spr.size(), "test/draw");
}

inline void Release() {
	Sprites::ReleaseSprites();
	Sprites::ReleaseSpritesData();
	Item::ReleaseItems();
}

// A whole-square picture of one colour.
inline gamedata::Picture Solid(uint8_t r, uint8_t g, uint8_t b) {
	gamedata::Picture p;
	p.Rect(0, 0, 31, 31, r, g, b);
	return p;
}

}

#endif
