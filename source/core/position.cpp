/*
 * Defines the orderings of Position and POINT. The other comparisons derive from operator< and
 * equality, so a change of order belongs in operator< alone.
 */
#include "core/position.h"

#include <tuple>

bool Position::operator<(const Position& pos) const {
	// Compares z first, then y, then x: (9, 9, 6) comes before (0, 0, 7).
	return std::tie(z, y, x) < std::tie(pos.z, pos.y, pos.x);
}

bool Position::operator>(const Position& pos) const {
	return pos < *this;
}

bool Position::operator<=(const Position& pos) const {
	return *this == pos || *this < pos;
}

bool Position::operator>=(const Position& pos) const {
	return *this == pos || *this > pos;
}


POINT doPOINT(int32_t x, int32_t y) {
	POINT p;
	p.x = x;
	p.y = y;
	return p;
}

bool operator==(const POINT& a, const POINT& b) {
	return a.x == b.x && a.y == b.y;
}

bool operator!=(const POINT& a, const POINT& b) {
	return !(a == b);
}

bool operator<(const POINT& a, const POINT& b) {
	// Row by row: y decides, and x only breaks ties.
	return std::tie(a.y, a.x) < std::tie(b.y, b.x);
}

bool operator>(const POINT& a, const POINT& b) {
	return b < a;
}

bool operator<=(const POINT& a, const POINT& b) {
	return a == b || a < b;
}

bool operator>=(const POINT& a, const POINT& b) {
	return a == b || a > b;
}
