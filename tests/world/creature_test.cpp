#include <gtest/gtest.h>

#include "core/allocator.h"
#include "game/battle.h"
#include "world/creature.h"
#include "world/item.h"
#include "world/light.h"
#include "world/map.h"
#include "world/player.h"
#include "support/log_capture.h"
#include "support/world_items.h"
#include "world/tile.h"

using namespace worlditems;

namespace {

class CreatureTest : public ::testing::Test {
protected:
	void SetUp() override {
		ASSERT_TRUE(LoadWorldItems());
		Player::SetCreatureID(0);
	}

	void TearDown() override {
		Creature::DeleteKnown();
		Player::SetCreatureID(0);
		Item::ReleaseItems();
	}

	static Creature* NewCreature(uint32_t id) {
		Creature* creature = new(M_PLACE) Creature;
		creature->SetID(id);
		return creature;
	}

	static Item* NewItem(uint16_t id) {
		Item* item = new(M_PLACE) Item;
		item->SetID(id);
		return item;
	}

	static Creature* KnownCreature(uint32_t id) {
		Creature* creature = NewCreature(id);
		Creature::AddToKnown(creature);
		return creature;
	}
};

// A map window on floor 7 whose battle list shows who stands there.
struct WindowWithBattle {
	Battle battle;
	Map map;
	WindowWithBattle() {
		map.SetBattle(&battle);
		map.SetCorner(Position(92, 94, 7));
	}
};

}

TEST_F(CreatureTest, DirectionFoldsDiagonalsButLastMoveKeepsThem) {
	const Direction cases[][2] = {
		{ NORTH, NORTH }, { EAST, EAST }, { SOUTH, SOUTH }, { WEST, WEST },
		{ NORTHWEST, WEST }, { SOUTHWEST, WEST }, { NORTHEAST, EAST }, { SOUTHEAST, EAST },
		{ NONE, NONE },
	};
	Creature creature;
	for (const auto& c : cases) {
		creature.SetDirection(c[0]);
		EXPECT_EQ(creature.GetDirection(), c[1]) << c[0];
		creature.SetLastMove(c[0]);
		EXPECT_EQ(creature.GetLastMove(), c[0]);
	}
}

TEST_F(CreatureTest, KindsById) {
	struct Case {
		uint32_t id;
		bool player, npc, monster;
	};
	const Case cases[] = {
		{ 0x10000001, true, false, false },
		{ 0x30000001, true, true, false },
		{ 0x20000001, false, false, false },
		{ 0x40000001, false, false, true },
		{ 0x00000005, false, false, false },
	};
	for (const Case& c : cases) {
		Creature creature;
		creature.SetID(c.id);
		EXPECT_EQ(creature.IsPlayer(), c.player) << std::hex << c.id;
		EXPECT_EQ(creature.IsNPC(), c.npc) << std::hex << c.id;
		EXPECT_EQ(creature.IsMonster(), c.monster) << std::hex << c.id;
	}
}

TEST_F(CreatureTest, ClearedState) {
	Creature creature;
	EXPECT_EQ(creature.GetSpeed(), 100);
	EXPECT_TRUE(creature.GetBlocking());
	EXPECT_EQ(creature.GetDirection(), NORTH);
	EXPECT_EQ(creature.GetLastMove(), NONE);
	EXPECT_EQ(creature.pos, Position(0, 0, 0));
	EXPECT_EQ(creature.GetEquipment(), nullptr);
}

TEST_F(CreatureTest, CopyTakesTheLookButNotTheLightOrSpeed) {
	Creature original;
	original.SetID(0x10000007);
	original.SetName("Ayla");
	original.SetShine(0x01020304);
	original.SetDirection(SOUTH);
	Outfit outfit;
	outfit.lookType = 3;
	outfit.lookHead = 7;
	original.SetOutfit(outfit);
	original.pos = Position(1, 2, 3);
	original.SetSkull(2);
	original.SetShield(SHIELD_BLUE);
	original.SetSquare(1000, 180);
	original.SetSpeed(300);
	original.SetLight(5, 3);

	Creature copy(&original);
	EXPECT_EQ(copy.GetID(), 0x10000007u);
	EXPECT_EQ(copy.GetName(), "Ayla");
	EXPECT_EQ(copy.GetShine(), 0x01020304u);
	EXPECT_EQ(copy.GetDirection(), SOUTH);
	EXPECT_EQ(copy.GetOutfit().lookType, 3);
	EXPECT_EQ(copy.GetOutfit().lookHead, 7);
	EXPECT_EQ(copy.pos, Position(1, 2, 3));
	EXPECT_EQ(copy.GetSkull(), 2);
	EXPECT_EQ(copy.GetShield(), SHIELD_BLUE);
	EXPECT_EQ(copy.GetSquareTime(), 1000u);
	EXPECT_EQ(copy.GetSquareColor(), 180);
	EXPECT_EQ(copy.GetSpeed(), 100);
	EXPECT_EQ(copy.light, nullptr);
}

TEST_F(CreatureTest, LightIsRemadeOrDropped) {
	size_t before = Lights::GetDynamicLightsCount();
	{
		Creature creature;
		creature.SetLight(5, 3);
		ASSERT_NE(creature.light, nullptr);
		Light* first = creature.light;
		EXPECT_EQ(first->color, 5);
		EXPECT_EQ(first->level, 3);
		EXPECT_EQ(dynamic_cast<DynamicCreatureLight*>(first)->creature, &creature);

		creature.SetLight(5, 3);
		EXPECT_NE(creature.light, nullptr);
		EXPECT_EQ(Lights::GetDynamicLightsCount(), before + 1);

		creature.SetLight(5, 0);
		EXPECT_EQ(creature.light, nullptr);
		EXPECT_EQ(creature.GetLightColor(), 5);
		EXPECT_EQ(Lights::GetDynamicLightsCount(), before);

		creature.SetLight(9, 4);
	}
	// The destroyed creature took its light off the list.
	EXPECT_EQ(Lights::GetDynamicLightsCount(), before);
}

TEST_F(CreatureTest, StepOffsetArrivingAndLeaving) {
	Creature creature;
	creature.pos = Position(100, 100, 7);
	creature.oldPos = Position(99, 100, 7);
	creature.SetStep(-0.25f);
	float x, y;
	creature.GetStepOffset(x, y);
	EXPECT_FLOAT_EQ(x, -0.25f);
	EXPECT_FLOAT_EQ(y, 0.0f);

	creature.newPos = Position(100, 101, 7);
	creature.SetStep(0.75f);
	creature.GetStepOffset(x, y);
	EXPECT_FLOAT_EQ(x, 0.0f);
	EXPECT_FLOAT_EQ(y, 0.25f);
}

// A step takes ground speed / creature speed seconds; speed 0 walks as 220.
TEST_F(CreatureTest, StepTimingOnTheGround) {
	Map map;
	map.SetCorner(Position(92, 94, 7));
	Position here(100, 100, 7);
	Position next(101, 100, 7);
	Tile* slow = new(M_PLACE) Tile;
	slow->pos = here;
	slow->AddThing(NewItem(SLOW_GROUND));
	map.SetTile(here, slow);
	Tile* still = new(M_PLACE) Tile;
	still->pos = next;
	still->AddThing(NewItem(STILL_GROUND));
	map.SetTile(next, still);

	Creature* walker = NewCreature(0x10000001);
	walker->SetSpeed(0);
	walker->pos = here;
	walker->SetStep(-1.0f);
	Creature::AddToKnown(walker);

	Creature::CheckCreatures(&map, 0.25f);
	EXPECT_FLOAT_EQ(walker->GetStep(), -0.5f);
	Creature::CheckCreatures(&map, 0.2f);
	EXPECT_FLOAT_EQ(walker->GetStep(), -0.1f);
	Creature::CheckCreatures(&map, 0.05f);
	EXPECT_FLOAT_EQ(walker->GetStep(), 0.0f);
	Creature::CheckCreatures(&map, 0.05f);
	EXPECT_FLOAT_EQ(walker->GetStep(), 0.0f);

	// Leaving runs down and is timed by the destination; ground of speed 0 ends it at once.
	walker->SetSpeed(220);
	walker->newPos = next;
	walker->SetStep(1.0f);
	Creature::CheckCreatures(&map, 0.01f);
	EXPECT_FLOAT_EQ(walker->GetStep(), 0.0f);

	// A square outside the window walks as ground of 220.
	walker->pos = Position(500, 500, 7);
	walker->newPos = Position(0, 0, 0);
	walker->SetStep(-1.0f);
	Creature::CheckCreatures(&map, 0.5f);
	EXPECT_FLOAT_EQ(walker->GetStep(), -0.5f);

	map.DeleteMap(0, 0, 18, 14, 0, 15);
}

TEST_F(CreatureTest, KnownCache) {
	Creature* creature = NewCreature(0x40000010);
	Creature::AddToKnown(creature);
	EXPECT_EQ(Creature::GetFromKnown(0x40000010), creature);
	EXPECT_EQ(Creature::GetFromKnown(0x40000011), nullptr);

	// A duplicate id keeps the stored creature; the second one stays the caller's.
	Creature* duplicate = NewCreature(0x40000010);
	Creature::AddToKnown(duplicate);
	EXPECT_EQ(Creature::GetFromKnown(0x40000010), creature);
	delete_debug(duplicate, M_PLACE);

	Creature::AddToKnown(NULL);
	EXPECT_EQ(Creature::GetCreaturesList().size(), 1u);

	Creature::RemoveFromKnown(0);
	Creature::RemoveFromKnown(0x40000099);
	EXPECT_EQ(Creature::GetCreaturesList().size(), 1u);

	Creature::RemoveFromKnown(0x40000010);
	EXPECT_EQ(Creature::GetFromKnown(0x40000010), nullptr);
	EXPECT_FALSE(Allocator::IsRegistered(creature));
}

// Asked with the id a creature had when the scene listed it: known under that id or
// any other counts, and only a creature the table holds does.
TEST_F(CreatureTest, KnownAsTheIdItWasListedUnder) {
	Creature* creature = NewCreature(0x40000010);
	Creature::AddToKnown(creature);
	Creature* other = NewCreature(0x40000011);
	Creature::AddToKnown(other);
	Creature* stranger = NewCreature(0x40000012);
	struct Case { Creature* creature; uint32_t id; bool known; };
	const Case cases[] = {
		{ creature, 0x40000010, true },
		{ creature, 0x40000011, true },	// the id holds another creature
		{ creature, 0x40000099, true },	// no creature under the id
		{ stranger, 0x40000012, false },
		{ stranger, 0x40000010, false },
		{ NULL, 0x40000010, false },
	};
	for (const Case& c : cases)
		EXPECT_EQ(Creature::IsKnownAs(c.creature, c.id), c.known) << std::hex << c.id;
	delete_debug(stranger, M_PLACE);
	Creature::RemoveFromKnown(0x40000010);
	Creature::RemoveFromKnown(0x40000011);
}

TEST_F(CreatureTest, CacheWarnings) {
	LogCapture log;
	Creature* creature = NewCreature(0x40000010);
	Creature::AddToKnown(creature);
	Creature* duplicate = NewCreature(0x40000010);
	Creature::AddToKnown(duplicate);
	delete_debug(duplicate, M_PLACE);
	EXPECT_EQ(log.Count("<WARNING> [Creature::AddToKnown()] Creature duplicate!"), 1);

	Creature::RemoveFromKnown(0);
	EXPECT_EQ(log.Count("Creature not in list!"), 0);
	Creature::RemoveFromKnown(0x40000011);
	EXPECT_EQ(log.Count("<WARNING> [Creature::RemoveFromKnown()] Creature not in list!"), 1);

	Creature::AddToKnown(NULL);
	EXPECT_EQ(log.Count("<ERROR> [Creature::AddToKnown()] Creature pointer is NULL!"), 1);
	Creature::CheckCreatures(NULL, 0.1f);
	EXPECT_EQ(log.Count("<ERROR> [Creature::CheckCreatures()] Map pointer is NULL!"), 1);

	// Stepping over a tile without things asks its speed every frame, silently.
	Map map;
	map.SetCorner(Position(92, 94, 7));
	Tile* bare = new(M_PLACE) Tile;
	bare->pos = Position(100, 100, 7);
	map.SetTile(bare->pos, bare);
	creature->pos = bare->pos;
	creature->SetSpeed(220);
	creature->SetStep(-1.0f);
	std::string before = log.Text();
	Creature::CheckCreatures(&map, 0.25f);
	Creature::CheckCreatures(&map, 0.25f);
	EXPECT_FLOAT_EQ(creature->GetStep(), -0.5f);
	EXPECT_EQ(log.Text(), before);
	map.DeleteMap(0, 0, 18, 14, 0, 15);
}

TEST_F(CreatureTest, IgnoredNamesAreCaseSensitive) {
	Creature::Ignore("Spammer");
	EXPECT_TRUE(Creature::IsIgnored("Spammer"));
	EXPECT_FALSE(Creature::IsIgnored("spammer"));
	Creature::Unignore("Spammer");
	Creature::Unignore("Nobody");
	EXPECT_FALSE(Creature::IsIgnored("Spammer"));
}

// Nothing may keep a pointer to a creature the cache frees: the sanitizers see
// any later use through the tile, the temporary list or the battle list.
TEST_F(CreatureTest, ForgettingACreatureLeavesNoPointerBehind) {
	WindowWithBattle window;
	Battle& battle = window.battle;
	Map& map = window.map;
	Creature* target = KnownCreature(0x40000001);
	Creature* bystander = KnownCreature(0x40000002);

	Position here(100, 100, 7), there(101, 100, 7);
	Tile* tile = new(M_PLACE) Tile;
	tile->pos = here;
	tile->AddThing(NewItem(GRASS));
	tile->AddThing(target);
	tile->AddThing(bystander);
	tile->SortThings();
	map.SetTile(here, tile);
	Tile* next = new(M_PLACE) Tile;
	next->pos = there;
	next->AddThing(NewItem(GRASS));
	map.SetTile(there, next);
	map.AddTempCreature(there, target);
	target->SetStep(-0.5f);

	Player::SetAttackID(0x40000001);
	Player::SetFollowID(0x40000001);
	Player::SetSelectID(0x40000002);
	ASSERT_EQ(battle.GetCreatures().size(), 2u);

	Creature::RemoveFromKnown(0x40000001);

	EXPECT_EQ(tile->GetSize(), 2);
	EXPECT_EQ(tile->GetCreaturesSize(), 1);
	EXPECT_EQ(tile->GetTopCreatureThing(true), bystander);
	EXPECT_EQ(next->GetTempCreaturesSize(), 0);
	EXPECT_EQ(next->GetTopCreatureThing(true), nullptr);
	EXPECT_EQ(battle.GetCreatures(), CreaturesList{ bystander });
	EXPECT_EQ(Player::GetAttackID(), 0u);
	EXPECT_EQ(Player::GetFollowID(), 0u);
	EXPECT_EQ(Player::GetSelectID(), 0x40000002u);

	// Ending the connection forgets the rest the same way.
	Creature::DeleteKnown();
	EXPECT_EQ(tile->GetCreaturesSize(), 0);
	EXPECT_TRUE(battle.GetCreatures().empty());

	map.DeleteMap(0, 0, 18, 14, 0, 15);
}

// A server may leave a creature on several squares; a square may also leave the window
// (its tile given back to whoever took it out) while it still holds one. Forgetting the
// creature, once or again, leaves none of them a pointer to it.
TEST_F(CreatureTest, ForgettingReachesEverySquareThatHoldsTheCreature) {
	WindowWithBattle window;
	Battle& battle = window.battle;
	Map& map = window.map;
	Creature* target = KnownCreature(0x40000001);
	Position places[4] = { Position(100, 100, 7), Position(101, 100, 7), Position(102, 100, 7), Position(103, 100, 7) };
	Tile* tiles[4];
	for (int i = 0; i < 4; i++) {
		tiles[i] = new(M_PLACE) Tile;
		tiles[i]->pos = places[i];
		tiles[i]->AddThing(NewItem(GRASS));
		map.SetTile(places[i], tiles[i]);
	}
	// On two stacks, passing by a third square, and on the stack of a tile that then
	// leaves the window for another.
	tiles[0]->AddThing(target);
	tiles[1]->AddThing(target);
	tiles[1]->AddTempCreature(target);
	map.AddTempCreature(places[2], target);
	tiles[3]->AddThing(target);
	for (Tile* tile : tiles)
		tile->SortThings();
	Tile* replacement = new(M_PLACE) Tile;
	replacement->pos = places[3];
	map.SetTile(places[3], replacement);
	ASSERT_EQ(tiles[3]->GetCreaturesSize(), 1);

	Creature::RemoveFromKnown(0x40000001);

	for (int i = 0; i < 4; i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(tiles[i]->GetSize(), 1);
		EXPECT_EQ(tiles[i]->GetCreaturesSize(), 0);
		EXPECT_EQ(tiles[i]->GetTempCreaturesSize(), 0);
		EXPECT_EQ(tiles[i]->GetTopCreatureThing(true), nullptr);
	}
	EXPECT_TRUE(battle.GetCreatures().empty());

	// Forgotten again (the server named the id twice): a warning, nothing touched.
	LogCapture log;
	Creature::RemoveFromKnown(0x40000001);
	EXPECT_NE(log.Text().find("Creature not in list!"), std::string::npos);
	EXPECT_EQ(tiles[0]->GetSize(), 1);

	delete_debug(tiles[3], M_PLACE);
	map.DeleteMap(0, 0, 18, 14, 0, 15);
}
