/*
 * Checks the player's own state and what it reads from elsewhere. Queued moves, fight modes,
 * statistics, inventory and the automatic path belong to a Player object, while the creature and
 * target ids are static and shared. Position, step offset and name come from the Creature that the
 * cache holds under the player's id, so they need both the id and a cached creature, and are read
 * under the cache's lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/allocator.h"
#include "world/container.h"
#include "world/creature.h"
#include "world/player.h"
#include "support/lock_wait.h"

// The receive loop sets the player's numbers and walk flags while the main loop, the
// worker loops and the scripts read them: plain fields would be data races.
static_assert(std::is_same<decltype(Player::creatureID), std::atomic<uint32_t> >::value &&
	std::is_same<decltype(Player::attackID), std::atomic<uint32_t> >::value &&
	std::is_same<decltype(Player::walking), std::atomic<bool> >::value &&
	std::is_same<decltype(Player::requestStop), std::atomic<bool> >::value, "the player's shared fields are atomic");

namespace {

// The ids and the creature cache outlive a Player object, so both are reset around each test.
// DeleteKnown also frees the creatures that tests hand to the cache.
class PlayerTest : public ::testing::Test {
protected:
	void SetUp() override { Player::SetCreatureID(0); }
	void TearDown() override {
		Creature::DeleteKnown();
		Player::SetCreatureID(0);
	}
};

}

TEST_F(PlayerTest, NextMoveQueue) {
	struct Case {
		std::vector<Direction> pressed;
		std::vector<Direction> queued;
	};
	// The queue holds at most two moves. With one queued, a repeat is dropped and another
	// direction is appended; with two queued, any press replaces both. So NORTH, EAST, EAST, WEST
	// goes from NORTH, EAST to EAST alone, and then to EAST, WEST.
	const Case cases[] = {
		{ { NORTH, NORTH }, { NORTH } },
		{ { NORTH, EAST }, { NORTH, EAST } },
		{ { NORTH, EAST, SOUTH }, { SOUTH } },
		{ { NORTH, EAST, NORTH }, { NORTH } },
		{ { NORTH, EAST, EAST, WEST }, { EAST, WEST } },
		{ { }, { } },
	};
	for (const Case& c : cases) {
		Player player;
		for (Direction d : c.pressed)
			player.SetNextMove(d);
		std::vector<Direction> queued;
		// GetNextMove only looks at the front, so the loop below still pops every queued move
		// until NONE marks the end.
		EXPECT_EQ(player.GetNextMove(), c.queued.empty() ? NONE : c.queued.front());
		for (Direction d = player.PopNextMove(); d != NONE; d = player.PopNextMove())
			queued.push_back(d);
		EXPECT_EQ(queued, c.queued);
		EXPECT_EQ(player.GetNextMove(), NONE);
	}

	Player player;
	player.SetNextMove(WEST);
	player.ClearMoves();
	EXPECT_EQ(player.PopNextMove(), NONE);
}

TEST_F(PlayerTest, NewPlayer) {
	Player player;
	// Modes are bits of one number: 41 is 1 + 8 + 32, so bits 0, 3 and 5 are set.
	EXPECT_EQ(player.GetFightModes(), 41);
	EXPECT_TRUE(player.GetFightMode(0));
	EXPECT_TRUE(player.GetFightMode(3));
	EXPECT_TRUE(player.GetFightMode(5));
	EXPECT_FALSE(player.GetFightMode(1));

	Statistics* s = player.GetStatistics();
	EXPECT_EQ(s->health + s->maxHealth + s->mana + s->maxMana + s->level + s->magicLevel + s->stamina, 0);
	EXPECT_EQ(s->capacity, 0.0);
	EXPECT_EQ(s->experience, 0u);
	for (int i = 0; i < 7; i++)
		EXPECT_EQ(s->skill[i] + s->skill_p[i], 0);

	Container* inventory = player.GetInventory();
	EXPECT_EQ(inventory->GetPlaces(), 10);
	EXPECT_EQ(inventory->GetSize(), 10);
	for (uint16_t slot = 0; slot < 10; slot++)
		EXPECT_EQ(inventory->GetItem(slot), nullptr);

	EXPECT_EQ(player.GetDirectionPos(), Position(0, 0, 0));
	EXPECT_EQ(player.GetTargetPos(), Position(0, 0, 0));
	EXPECT_EQ(player.GetAutoPathSize(), 0u);
}

TEST_F(PlayerTest, FightModeBits) {
	Player player;
	player.SetFightMode(false, 0);
	player.SetFightMode(true, 2);
	player.SetFightMode(false, 5);
	// Starting from 41, clearing bit 0 gives 40, setting bit 2 gives 44 and clearing bit 5 gives
	// 12.
	EXPECT_EQ(player.GetFightModes(), 8 + 4);
	// Replaces the whole set: 0x12 is 16 + 2, so bits 4 and 1 are on and the earlier bit 3 is
	// gone.
	player.SetFightModes(0x12);
	EXPECT_TRUE(player.GetFightMode(1));
	EXPECT_TRUE(player.GetFightMode(4));
	EXPECT_FALSE(player.GetFightMode(3));
}

TEST_F(PlayerTest, CreatureIdResetsTheTargets) {
	Player::SetCreatureID(0x10000001);
	Player::SetAttackID(0x40000001);
	Player::SetFollowID(0x40000002);
	Player::SetSelectID(0x40000003);
	// The same id again, so the targets must be cleared even when the id does not change.
	Player::SetCreatureID(0x10000001);
	EXPECT_EQ(Player::GetCreatureID(), 0x10000001u);
	EXPECT_EQ(Player::GetAttackID(), 0u);
	EXPECT_EQ(Player::GetFollowID(), 0u);
	EXPECT_EQ(Player::GetSelectID(), 0u);
}

TEST_F(PlayerTest, PositionAndOffsetOfTheOwnCreature) {
	Player player;
	// Non-zero start values show that the call writes zeros when there is no creature.
	float x = 1, y = 1;
	player.GetStepOffset(x, y);
	EXPECT_EQ(player.GetPosition(), Position(0, 0, 0));
	EXPECT_EQ(x, 0.0f);
	EXPECT_EQ(y, 0.0f);
	EXPECT_EQ(player.GetCreature(), nullptr);

	// Named but not yet in the cache.
	Player::SetCreatureID(0x10000001);
	EXPECT_EQ(player.GetCreature(), nullptr);
	EXPECT_EQ(player.GetPosition(), Position(0, 0, 0));

	Creature* own = new(M_PLACE) Creature;
	own->SetID(0x10000001);
	own->pos = Position(50, 60, 7);
	own->oldPos = Position(50, 61, 7);
	// A negative step means the creature already stands on its new square: half a square remains,
	// so the offset is (61 - 60) * 0.5 in y, back towards oldPos.
	own->SetStep(-0.5f);
	Creature::AddToKnown(own);
	EXPECT_EQ(player.GetCreature(), own);
	EXPECT_EQ(player.GetPosition(), Position(50, 60, 7));
	player.GetStepOffset(x, y);
	EXPECT_FLOAT_EQ(x, 0.0f);
	EXPECT_FLOAT_EQ(y, 0.5f);

	// A predicted step towards the east, a quarter done.
	own->newPos = Position(51, 60, 7);
	// A positive step counts down on the way to newPos: 1 - 0.75 = 0.25 of a square east. The y
	// offset of 0 shows that oldPos no longer matters.
	own->SetStep(0.75f);
	player.GetStepOffset(x, y);
	EXPECT_FLOAT_EQ(x, 0.25f);
	EXPECT_FLOAT_EQ(y, 0.0f);
}

// The receive loop frees creatures under the cache lock, while the main loop and
// the logger read the player's creature: every read waits for that lock.
TEST_F(PlayerTest, OwnCreatureIsReadOnlyUnderTheCacheLock) {
	Player player;
	Player::SetCreatureID(0x10000001);
	Creature* own = new(M_PLACE) Creature;
	own->SetID(0x10000001);
	own->SetName("Ana");
	Creature::AddToKnown(own);

	struct Case { const char* name; std::function<void()> call; };
	float x, y;
	std::string name;
	const Case cases[] = {
		{ "GetPosition", [&]() { player.GetPosition(); } },
		{ "GetStepOffset", [&]() { player.GetStepOffset(x, y); } },
		{ "GetCreatureName", [&]() { EXPECT_TRUE(player.GetCreatureName(name)); } },
	};
	for (const Case& c : cases)
		EXPECT_TRUE(WaitsForLock(Creature::lockCreature, c.call)) << c.name;
	// The name was filled in by the last call of the table, which writes to this variable by
	// reference.
	EXPECT_EQ(name, "Ana");

	// The id stays set while its creature is gone, so the lookup has to fail and leave the name
	// untouched.
	Creature::DeleteKnown();
	name.clear();
	EXPECT_FALSE(player.GetCreatureName(name));
	EXPECT_EQ(name, "");
}

TEST_F(PlayerTest, AutoPath) {
	Player player;
	// Popping an empty path must do nothing.
	player.PopAutoPath();
	EXPECT_EQ(player.GetAutoPathSize(), 0u);

	DirectionsList path = { NORTH, NORTH, EAST };
	player.SetAutoPath(path);
	// Emptying the caller's list shows that the player keeps its own copy.
	path.clear();
	EXPECT_EQ(player.GetAutoPathSize(), 3u);
	player.PopAutoPath();
	// Steps leave from the front: the first NORTH is gone, and the order of the rest is kept.
	EXPECT_EQ(player.GetAutoPath(), (DirectionsList{ NORTH, EAST }));
}
