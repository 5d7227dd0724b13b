#include <gtest/gtest.h>

#include <list>

#include "core/allocator.h"
#include "world/creature.h"
#include "world/item.h"
#include "world/map.h"
#include "world/minimap.h"
#include "world/player.h"
#include "support/world_items.h"
#include "world/tile.h"

using namespace worlditems;

namespace {

const Position corner(1000, 2000, 7);
// Standing at corner + (8, 6): cell (127, 127) of the speed window.
const Position home(1008, 2006, 7);

// Path finding over synthetic speed windows: the minimap has no folder, so
// nothing reaches the disk.
class FindWayTest : public ::testing::Test {
protected:
	Map map;
	MiniMap minimap;
	Player player;

	void SetUp() override {
		ASSERT_TRUE(LoadWorldItems());
		map.SetCorner(corner);
		map.SetMiniMap(&minimap);
		Player::SetCreatureID(0x10000001);
		Creature* own = new(M_PLACE) Creature;
		own->SetID(0x10000001);
		own->pos = home;
		Creature::AddToKnown(own);
		Fill(100);
	}

	void TearDown() override {
		map.DeleteMap(0, 0, MAP_WIDTH, MAP_HEIGHT, 0, MAP_FLOORS - 1);
		Creature::DeleteKnown();
		Player::SetCreatureID(0);
		Item::ReleaseItems();
	}

	void Fill(uint16_t speed) {
		for (int x = 0; x < 256; x++)
			for (int y = 0; y < 256; y++)
				Speed(x - 127, y - 127, speed);
	}

	// The speed of the square (dx, dy) away from the player.
	void Speed(int dx, int dy, uint16_t speed) {
		minimap.SetPix(corner, Position(home.x + dx, home.y + dy, 7), 1, speed);
	}

	std::list<Direction> Find(int dx, int dy, uint8_t z = 7) {
		std::list<Direction> steps;
		steps.push_back(SOUTH);
		map.FindWay(&player, Position(home.x + dx, home.y + dy, z), steps);
		return steps;
	}

	// A tile of grass in the map window, with one more thing on it when given.
	Tile* Put(int dx, int dy, Thing* thing = NULL) {
		Tile* tile = new(M_PLACE) Tile;
		Item* ground = new(M_PLACE) Item;
		ground->SetID(GRASS);
		tile->AddThing(ground);
		if (thing)
			tile->AddThing(thing);
		map.SetTile(8 + dx, 6 + dy, 7, tile);
		return tile;
	}
};

// Where the steps lead from the player's square.
POINT Walk(const std::list<Direction>& steps, std::vector<POINT>* cells = NULL) {
	static const int sx[8] = { 0, 1, 0, -1, -1, 1, 1, -1 };
	static const int sy[8] = { -1, 0, 1, 0, -1, -1, 1, 1 };
	POINT p = doPOINT(0, 0);
	for (Direction d : steps) {
		p.x += sx[d];
		p.y += sy[d];
		if (cells)
			cells->push_back(p);
	}
	return p;
}

}

TEST_F(FindWayTest, NoPathOffTheWindowOrFloorOrToOwnSquare) {
	struct Case { const char* what; int dx, dy; uint8_t z; };
	const Case cases[] = {
		{ "another floor", 0, -3, 6 },
		{ "own square", 0, 0, 7 },
		{ "128 west", -128, 0, 7 },
		{ "128 north", 0, -128, 7 },
		{ "129 east", 129, 0, 7 },
		{ "129 south", 0, 129, 7 },
	};
	for (const Case& c : cases)
		EXPECT_TRUE(Find(c.dx, c.dy, c.z).empty()) << c.what;

	// The last squares inside the window are still reached.
	EXPECT_EQ(Walk(Find(-127, 0)), doPOINT(-127, 0));
	EXPECT_EQ(Walk(Find(0, 128)), doPOINT(0, 128));
}

TEST_F(FindWayTest, NoPathWithoutMiniMapOrWhileAnotherFloorIsShown) {
	ASSERT_FALSE(Find(0, -3).empty());

	minimap.MoveLevel(1);
	EXPECT_TRUE(Find(0, -3).empty());
	minimap.ResetLevel();

	map.SetMiniMap(NULL);
	EXPECT_TRUE(Find(0, -3).empty());
}

TEST_F(FindWayTest, UniformSpeedsGoStraightNorth) {
	std::list<Direction> steps = Find(0, -5);
	EXPECT_EQ(steps, std::list<Direction>(5, NORTH));
}

TEST_F(FindWayTest, DiagonalsCostThreeStraightSteps) {
	// Two straight steps are cheaper than one diagonal.
	std::list<Direction> steps = Find(3, -3);
	EXPECT_EQ(steps.size(), 6u);
	for (Direction d : steps)
		EXPECT_LT(d, NORTHWEST);
	EXPECT_EQ(Walk(steps), doPOINT(3, -3));

	// Boxed in but for the diagonals, the one towards the target is taken.
	Speed(0, -1, 0);
	Speed(1, 0, 0);
	Speed(0, 1, 0);
	Speed(-1, 0, 0);
	steps = Find(3, -3);
	ASSERT_FALSE(steps.empty());
	EXPECT_EQ(steps.front(), NORTHEAST);
	EXPECT_EQ(Walk(steps), doPOINT(3, -3));
}

TEST_F(FindWayTest, UnknownSquaresOnlyWhenNothingCheaper) {
	// Unseen everywhere but a corridor east of the straight line.
	Fill(0xFFFF);
	for (int dy = 0; dy >= -3; dy--)
		Speed(1, dy, 120);
	std::vector<POINT> cells;
	POINT end = Walk(Find(0, -4), &cells);
	EXPECT_EQ(end, doPOINT(0, -4));
	cells.pop_back();
	for (const POINT& p : cells)
		EXPECT_EQ(p.x, 1) << "stepped on the unseen square (" << p.x << ", " << p.y << ")";

	// Nothing but unseen squares: passable all the same.
	Fill(0xFFFF);
	EXPECT_EQ(Find(0, -3), std::list<Direction>(3, NORTH));
}

TEST_F(FindWayTest, CreatureOnTargetIsReachedBlockingItemIsNot) {
	// The minimap records 0 for both, as the map writes it for any blocking tile.
	Speed(0, -2, 0);
	Creature* other = new(M_PLACE) Creature;
	other->SetID(0x10000002);
	other->SetBlocking(true);
	Creature::AddToKnown(other);
	Put(0, -2, other);
	EXPECT_EQ(Find(0, -2), std::list<Direction>(2, NORTH));

	Speed(2, 0, 0);
	Item* wall = new(M_PLACE) Item;
	wall->SetID(BLOCKING);
	Put(2, 0, wall);
	EXPECT_TRUE(Find(2, 0).empty());

	// Outside the map window there is no tile: the last step counts as speed 100.
	Speed(20, 0, 0);
	EXPECT_EQ(Walk(Find(20, 0)), doPOINT(20, 0));
}

TEST_F(FindWayTest, WalledInTargetGivesNoPath) {
	for (int dx = -1; dx <= 1; dx++)
		for (int dy = -1; dy <= 1; dy++)
			if (dx != 0 || dy != 0)
				Speed(10 + dx, dy, 0);
	EXPECT_TRUE(Find(10, 0).empty());
}
