/*
 * Declares a map position and a screen point, both plain values with a full set of comparisons, so
 * they can be sorted or used as keys in ordered containers.
 */
#ifndef __POSITION_H_
#define __POSITION_H_

#include <cstdint>

#include "core/const.h"

class Position {
public:
	int32_t x;
	int32_t y;
	// Holds 0 to 255; wider values are cut to their low 8 bits on conversion.
	uint8_t z;

public:
	// Inline: the map readers make and compare positions for every square.
	Position() : x(0), y(0), z(0) { }
	Position(int32_t x, int32_t y, uint8_t z) : x(x), y(y), z(z) { }

	// Must agree with operator<, since <= and >= combine the two.
	bool operator==(const Position& pos) const { return x == pos.x && y == pos.y && z == pos.z; }
	bool operator!=(const Position& pos) const { return !(*this == pos); }
	bool operator<(const Position& pos) const;
	bool operator>(const Position& pos) const;
	bool operator<=(const Position& pos) const;
	bool operator>=(const Position& pos) const;
};

// The platform's screen point.
struct POINT {
	int32_t x;
	int32_t y;
};

POINT doPOINT(int32_t x, int32_t y);

bool operator==(const POINT& a, const POINT& b);
bool operator!=(const POINT& a, const POINT& b);
bool operator<(const POINT& a, const POINT& b);
bool operator>(const POINT& a, const POINT& b);
bool operator<=(const POINT& a, const POINT& b);
bool operator>=(const POINT& a, const POINT& b);

#endif
