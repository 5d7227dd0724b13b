/*
 * Exercises a map window of 18 columns, 14 rows and 16 floors: how positions turn into cells, how
 * the window moves, which floors are shown and how tiles enter and leave. Tests place allocated
 * tiles and read them back through the map, or look at the battle list that the map keeps up to
 * date from them. The player's creature id, the position arrows and the hooks of Map are static,
 * so tests reset or restore them.
 */
#include <gtest/gtest.h>

#include "core/allocator.h"
#include "game/battle.h"
#include "world/creature.h"
#include "world/item.h"
#include "world/map.h"
#include "world/player.h"
#include "support/world_items.h"
#include "world/tile.h"

using namespace worlditems;

namespace {

class MapTest : public ::testing::Test {
protected:
	Map map;
	Battle battle;

	void SetUp() override {
		ASSERT_TRUE(LoadWorldItems());
		Player::SetCreatureID(0);
		map.SetBattle(&battle);
		map.SetCorner(Position(1000, 2000, 7));
	}

	void TearDown() override {
		// The map goes first, while the known creatures still exist, because deleting tiles also
		// takes their creatures off the battle list. The ends 18 and 14 lie one past the last
		// column and row, while 15 is itself the last floor.
		map.DeleteMap(0, 0, 18, 14, 0, 15);
		Creature::DeleteKnown();
		Item::ReleaseItems();
	}

	// A tile of one thing (ground unless another item is named) in cell (x, y, z).
	Tile* Put(int x, int y, int z, uint16_t id = GRASS) {
		// The tile takes over the item and the map takes over the tile, so the returned pointer is
		// dead after DeleteMap.
		Tile* tile = new(M_PLACE) Tile;
		Item* item = new(M_PLACE) Item;
		item->SetID(id);
		tile->AddThing(item);
		map.SetTile(x, y, z, tile);
		return tile;
	}
};

}

// A cell is the position minus the corner, less one square per floor above the corner's. On floor
// 6, 1009 - 1000 - 1 gives column 8; on floor 9 the shift turns round and 1001 - 1000 + 2 gives
// column 3.
TEST_F(MapTest, CellsOfUpperFloorsAreShiftedOneSquarePerFloor) {
	Tile* tile = Put(8, 6, 6);
	EXPECT_EQ(map.GetTile(Position(1009, 2007, 6)), tile);
	EXPECT_EQ(map.GetTile(8, 6, 6), tile);

	Tile* below = Put(3, 4, 9);
	EXPECT_EQ(map.GetTile(Position(1001, 2002, 9)), below);

	// Two floors above, corner.x + 1 lies at column -1: nothing is stored.
	Tile* outside = new(M_PLACE) Tile;
	map.SetTile(Position(1001, 2005, 5), outside);
	// The whole floor is searched, so a tile stored in a wrong cell would show as well. Being
	// refused, the tile still belongs to the test.
	for (int x = 0; x < 18; x++)
		for (int y = 0; y < 14; y++)
			EXPECT_EQ(map.GetTile(x, y, 5), nullptr);
	delete_debug(outside, M_PLACE);

	Tile* placed = new(M_PLACE) Tile;
	map.SetTile(Position(1002, 2005, 5), placed);
	EXPECT_EQ(map.GetTile(0, 3, 5), placed);

	EXPECT_EQ(map.GetTile(18, 0, 7), nullptr);
	EXPECT_EQ(map.GetTile(0, -1, 7), nullptr);
	EXPECT_EQ(map.GetTile(0, 0, 16), nullptr);
	EXPECT_EQ(map.GetTile(Position(1000, 2000, 40)), nullptr);
}

// Cells shift by the step, modulo 18 columns and 14 rows, and the corner goes the opposite way: a
// step of 1 takes column 17 to 0 and corner x from 1000 to 999. Tiles pushed over an edge are
// kept, not freed.
TEST_F(MapTest, MoveMapWrapsTheEdgeAround) {
	Tile* east = Put(17, 3, 7);
	Tile* north = Put(5, 0, 4);
	Tile* middle = Put(5, 5, 7);

	map.MoveMap(1, 0);
	EXPECT_EQ(map.GetTile(0, 3, 7), east);
	EXPECT_EQ(map.GetTile(6, 0, 4), north);
	EXPECT_EQ(map.GetTile(6, 5, 7), middle);
	EXPECT_EQ(map.GetCorner(), Position(999, 2000, 7));

	map.MoveMap(0, -1);
	EXPECT_EQ(map.GetTile(6, 13, 4), north);
	EXPECT_EQ(map.GetTile(6, 4, 7), middle);
	EXPECT_EQ(map.GetCorner(), Position(999, 2001, 7));

	// Moving back puts every tile where it was.
	map.MoveMap(-1, 1);
	EXPECT_EQ(map.GetTile(17, 3, 7), east);
	EXPECT_EQ(map.GetTile(5, 0, 4), north);
	EXPECT_EQ(map.GetCorner(), Position(1000, 2000, 7));
}

// GetZ gives the deepest floor to show in x and the highest in y, where floor 0 is the top.
TEST_F(MapTest, CalculateZ) {
	POINT z = map.GetZ();
	EXPECT_EQ(z.x, 7);
	EXPECT_EQ(z.y, 7);

	// The player stands at cell (8, 6) of its floor.
	Position player(1008, 2006, 7);
	map.CalculateZ(player);
	z = map.GetZ();
	EXPECT_EQ(z.x, 7);
	EXPECT_EQ(z.y, 0);

	// A floor above that holds nothing does not cover; a roof at (7, 5) does.
	Tile* empty = new(M_PLACE) Tile;
	map.SetTile(8, 6, 6, empty);
	// Ground on floor 3 covers the player, so the range ends one floor below it, at 4.
	Put(8, 6, 3);
	map.CalculateZ(player);
	EXPECT_EQ(map.GetZ().y, 4);
	Put(7, 5, 6);
	map.CalculateZ(player);
	EXPECT_EQ(map.GetZ().y, 7);

	struct Case {
		uint8_t floor;
		int fromZ;
		int toZ;
	};
	// Two floors below the player's are included, but none past 15: floor 10 gives 12, while 14
	// stops at 15 instead of 16.
	const Case underground[] = {
		{ 10, 12, 0 },
		{ 14, 15, 0 },
		{ 15, 15, 0 },
	};
	Map open;
	open.SetCorner(Position(1000, 2000, 10));
	for (const Case& c : underground) {
		open.SetCorner(Position(1000, 2000, c.floor));
		open.CalculateZ(Position(1008, 2006, c.floor));
		EXPECT_EQ(open.GetZ().x, c.fromZ) << (int)c.floor;
		EXPECT_EQ(open.GetZ().y, c.toZ) << (int)c.floor;
	}

	// Underground the floor above covers at once.
	map.SetCorner(Position(1000, 2000, 10));
	Put(8, 6, 9);
	map.CalculateZ(Position(1008, 2006, 10));
	EXPECT_EQ(map.GetZ().x, 12);
	EXPECT_EQ(map.GetZ().y, 10);

	std::function<bool()> saved = Map::printOneLevel;
	// The hook narrows the range to the player's floor. It is static, so it is put back right
	// after the call.
	Map::printOneLevel = []() { return true; };
	map.CalculateZ(Position(1008, 2006, 10));
	Map::printOneLevel = saved;
	EXPECT_EQ(map.GetZ().x, 10);
	EXPECT_EQ(map.GetZ().y, 10);
}

TEST_F(MapTest, TopAndHiddenTiles) {
	Tile* ground7 = Put(4, 4, 7);
	Put(4, 4, 6, PLAIN_A);
	EXPECT_EQ(map.GetTopTile(4, 4, 7, 0), ground7);
	EXPECT_FALSE(map.IsHiddenTile(4, 4, 7, 0));

	Tile* roof = Put(4, 4, 5);
	EXPECT_EQ(map.GetTopTile(4, 4, 7, 0), roof);
	// The last argument is the highest floor looked at, so a limit of 6 leaves out the roof on
	// floor 5.
	EXPECT_EQ(map.GetTopTile(4, 4, 7, 6), ground7);
	EXPECT_TRUE(map.IsHiddenTile(4, 4, 7, 0));
	EXPECT_FALSE(map.IsHiddenTile(4, 4, 7, 6));
	EXPECT_FALSE(map.IsHiddenTile(4, 4, 5, 5));
}

TEST_F(MapTest, TilesOfThePlayersFloorFeedTheBattleList) {
	Creature* known = new(M_PLACE) Creature;
	known->SetID(0x40000001);
	Creature::AddToKnown(known);
	Creature* own = new(M_PLACE) Creature;
	own->SetID(0x10000001);
	Creature::AddToKnown(own);
	Player::SetCreatureID(0x10000001);

	Tile* tile = new(M_PLACE) Tile;
	tile->AddThing(known);
	tile->AddThing(own);
	tile->SortThings();
	map.SetTile(3, 3, 7, tile);
	EXPECT_EQ(battle.GetCreatures(), CreaturesList{ known });

	Creature* above = new(M_PLACE) Creature;
	above->SetID(0x40000002);
	Tile* upper = new(M_PLACE) Tile;
	upper->AddThing(above);
	upper->SortThings();
	map.SetTile(3, 3, 6, upper);
	EXPECT_EQ(battle.GetCreatures().size(), 1u);

	battle.ClearBattle();
	// The list is filled again from the stored tiles, still without the player's own creature and
	// the one on floor 6.
	map.UpdateBattle();
	EXPECT_EQ(battle.GetCreatures(), CreaturesList{ known });
	Player::SetCreatureID(0);
}

// A creature the tile owns is freed with it: it must be off the list first.
TEST_F(MapTest, DeleteMapTakesCreaturesOffTheBattleListFirst) {
	Creature* known = new(M_PLACE) Creature;
	known->SetID(0x40000006);
	Creature::AddToKnown(known);
	// The server named the id twice: the cache keeps the first, and the second
	// never reaches the square or the battle list.
	Creature* duplicate = new(M_PLACE) Creature;
	duplicate->SetID(0x40000006);
	Creature::AddToKnown(duplicate);

	Tile* tile = new(M_PLACE) Tile;
	tile->AddThing(known);
	EXPECT_FALSE(tile->AddThing(duplicate));
	delete_debug(duplicate, M_PLACE);
	tile->SortThings();
	map.SetTile(2, 2, 7, tile);
	ASSERT_EQ(battle.GetCreatures(), CreaturesList{ known });

	map.DeleteMap(0, 0, 18, 14, 0, 15);
	EXPECT_TRUE(battle.GetCreatures().empty());
	EXPECT_EQ(map.GetTile(2, 2, 7), nullptr);
	// A known creature belongs to the cache, so it outlives its tile.
	EXPECT_EQ(Creature::GetFromKnown(0x40000006), known);
}

TEST_F(MapTest, ClearMapForgetsWithoutFreeing) {
	Tile* kept = Put(1, 1, 7);
	Tile* outside = Put(5, 5, 7);
	map.ClearMap(0, 0, 3, 3, 7, 7);
	EXPECT_EQ(map.GetTile(1, 1, 7), nullptr);
	EXPECT_EQ(map.GetTile(5, 5, 7), outside);
	// ClearMap only empties the cells, and DeleteMap can no longer find this tile, so the test
	// frees it.
	EXPECT_TRUE(Allocator::IsRegistered(kept));
	delete_debug(kept, M_PLACE);

	// A range reaching past the window stops at its edge.
	map.DeleteMap(-5, -5, 100, 100, -1, 40);
	EXPECT_EQ(map.GetTile(5, 5, 7), nullptr);
}

TEST_F(MapTest, TemporaryCreaturesAndSorting) {
	Tile* tile = Put(8, 6, 7);
	Creature* creature = new(M_PLACE) Creature;
	creature->SetID(0x40000001);
	Creature::AddToKnown(creature);

	map.AddTempCreature(Position(1008, 2006, 7), creature);
	// This position lies outside the window and is ignored, so the count stays at 1.
	map.AddTempCreature(Position(5000, 5000, 7), creature);
	EXPECT_EQ(tile->GetTempCreaturesSize(), 1);
	map.RemoveTempCreature(Position(1008, 2006, 7), creature);
	EXPECT_EQ(tile->GetTempCreaturesSize(), 0);

	// Put does not sort, so the ground is counted here only after SortThings has run.
	EXPECT_EQ(tile->GetDownSize(), 0);
	map.SortThings(0, 0, 18, 14);
	EXPECT_EQ(tile->GetDownSize(), 1);
}

TEST_F(MapTest, ArrowsAndDirectionPosition) {
	Map::ClearPositionArrows();
	Map::AddPositionArrow(Position(5, 5, 7));
	Map::AddPositionArrow(Position(5, 5, 7));
	Map::AddPositionArrow(Position(1, 9, 6));
	EXPECT_EQ(Map::posArrows.size(), 2u);
	EXPECT_EQ(*Map::posArrows.begin(), Position(1, 9, 6));
	Map::RemovePositionArrow(Position(5, 5, 7));
	Map::RemovePositionArrow(Position(9, 9, 9));
	EXPECT_EQ(Map::posArrows.size(), 1u);
	Map::ClearPositionArrows();
	EXPECT_TRUE(Map::posArrows.empty());

	// Without a player nothing happens; with one it takes the position.
	Map::SetDirectionPosition(Position(3, 4, 7));
	Player player;
	std::function<Player*()> saved = Map::gamePlayer;
	// The hook refers to a local player and must be restored before that player is destroyed.
	Map::gamePlayer = [&player]() { return &player; };
	Map::SetDirectionPosition(Position(3, 4, 7));
	Map::gamePlayer = saved;
	EXPECT_EQ(player.GetDirectionPos(), Position(3, 4, 7));
}
