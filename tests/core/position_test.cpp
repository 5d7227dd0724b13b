/*
 * Fixes the sort order of positions and points. Positions compare by z, then y, then x; points by
 * y, then x. One table drives all six position operators, while points are checked with single
 * expectations.
 */
#include <gtest/gtest.h>

#include "core/position.h"

struct PositionOrderCase {
	Position a;
	Position b;
	// At most one of the two flags is set; both false means equal, and the other operators'
	// expected results are derived from them.
	bool less;
	bool greater;
};

TEST(Position, OrderingTable) {
	// Floor 200 must sort above 15; read as a signed byte it would be -56 and sort below.
	const PositionOrderCase cases[] = {
		{ Position(5, 9, 7), Position(1, 1, 8), true, false },     // floor first
		{ Position(5, 3, 7), Position(1, 4, 7), true, false },     // then y
		{ Position(-1, 0, 7), Position(0, 0, 7), true, false },    // signed x
		{ Position(0, -5, 7), Position(0, 2, 7), true, false },    // signed y
		{ Position(0, 0, 200), Position(0, 0, 15), false, true },  // unsigned floor
		{ Position(3, 3, 3), Position(3, 3, 3), false, false },    // equal
	};
	for (const PositionOrderCase& c : cases) {
		SCOPED_TRACE(testing::Message() << "(" << c.a.x << "," << c.a.y << "," << (int)c.a.z << ") vs ("
			<< c.b.x << "," << c.b.y << "," << (int)c.b.z << ")");
		EXPECT_EQ(c.a < c.b, c.less);
		EXPECT_EQ(c.a > c.b, c.greater);
		// Swapping the operands must mirror the result.
		EXPECT_EQ(c.b < c.a, c.greater);
		EXPECT_EQ(c.a <= c.b, c.less || (!c.less && !c.greater));
		EXPECT_EQ(c.a >= c.b, c.greater || (!c.less && !c.greater));
		EXPECT_EQ(c.a == c.b, !c.less && !c.greater);
		EXPECT_EQ(c.a != c.b, c.less || c.greater);
	}
}

TEST(Position, DefaultIsOrigin) {
	Position pos;
	EXPECT_EQ(pos, Position(0, 0, 0));
}

TEST(Point, OrderedByYThenX) {
	POINT a = doPOINT(9, 1);
	POINT b = doPOINT(0, 2);
	EXPECT_TRUE(a < b);
	EXPECT_TRUE(b > a);
	EXPECT_FALSE(b < a);
	// With y equal, x decides, and -3 precedes 0 only in a signed comparison.
	EXPECT_TRUE(doPOINT(-3, 2) < doPOINT(0, 2));
	EXPECT_TRUE(a <= doPOINT(9, 1));
	EXPECT_TRUE(a >= doPOINT(9, 1));
	EXPECT_TRUE(a == doPOINT(9, 1));
	EXPECT_TRUE(a != b);
}
