/*
 * Checks that a new Thing has default positions, a zero step and no light, and that copying a
 * Thing or a ThingData carries the values over, pointers as plain addresses.
 */
#include <gtest/gtest.h>

#include "world/thing.h"

TEST(Thing, NewThingRestsNowhere) {
	Thing thing;
	EXPECT_EQ(thing.pos, Position());
	EXPECT_EQ(thing.oldPos, Position());
	EXPECT_EQ(thing.newPos, Position());
	EXPECT_EQ(thing.step, 0.0f);
	EXPECT_EQ(thing.light, nullptr);
}

TEST(Thing, AssignmentCopiesEveryField) {
	Thing source;
	source.pos = Position(5, 6, 7);
	source.oldPos = Position(4, 6, 7);
	source.newPos = Position(6, 6, 7);
	source.step = -0.75f;
	// The test itself only compares this address, so any non-null value serves; no Light lies
	// there.
	source.light = reinterpret_cast<Light*>(&source);

	Thing copy;
	copy = source;
	EXPECT_EQ(copy.pos, source.pos);
	EXPECT_EQ(copy.oldPos, source.oldPos);
	EXPECT_EQ(copy.newPos, source.newPos);
	EXPECT_EQ(copy.step, source.step);
	EXPECT_EQ(copy.light, source.light);
}

TEST(ThingData, CopyKeepsEveryField) {
	uint8_t scroll = 3;
	ThingData data;
	EXPECT_EQ(data.fromPos, Position());
	EXPECT_EQ(data.toPos, Position());
	data.fromPos = Position(0xFFFF, 64, 2);
	data.toPos = Position(100, 200, 7);
	data.fromStackPos = 4;
	data.itemId = 2148;
	data.count = 50;
	// The copy must point at this same byte, not at one of its own.
	data.scroll = &scroll;

	ThingData copy(data);
	EXPECT_EQ(copy.fromPos, data.fromPos);
	EXPECT_EQ(copy.toPos, data.toPos);
	EXPECT_EQ(copy.fromStackPos, 4);
	EXPECT_EQ(copy.itemId, 2148);
	EXPECT_EQ(copy.count, 50);
	EXPECT_EQ(copy.scroll, &scroll);
}
