#ifndef __TESTS_SUPPORT_DRAW_HOOKS_H_
#define __TESTS_SUPPORT_DRAW_HOOKS_H_

// What drawing reads through the hooks the controller sets, pinned for the life
// of a picture test and put back after it: a picture must not depend on which
// test ran before it in the same process.

#include <cstdint>
#include <functional>

#include "world/creature.h"
#include "world/map.h"
#include "world/tile.h"

class DrawHooks {
public:
	DrawHooks() :
		textSize(Creature::textSize), shiftHeld(Creature::shiftHeld),
		protocolVersion(Tile::protocolVersion), printOneLevel(Map::printOneLevel) {
		Creature::textSize = []() { return 12.0f; };
		Creature::shiftHeld = []() { return false; };
		Tile::protocolVersion = []() -> uint16_t { return 870; };
		Map::printOneLevel = []() { return false; };
	}

	~DrawHooks() {
		Creature::textSize = textSize;
		Creature::shiftHeld = shiftHeld;
		Tile::protocolVersion = protocolVersion;
		Map::printOneLevel = printOneLevel;
	}

	DrawHooks(const DrawHooks&) = delete;
	DrawHooks& operator=(const DrawHooks&) = delete;

private:
	std::function<float()> textSize;
	std::function<bool()> shiftHeld;
	std::function<uint16_t()> protocolVersion;
	std::function<bool()> printOneLevel;
};

#endif
