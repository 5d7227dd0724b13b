/*
 * Puts items and creatures on a Tile and checks where they land in the stack, in what order they
 * are drawn, and who owns them afterwards. Things go in through AddThing, InsertThing or
 * TransformThing; SortThings then orders the stack and fills the draw lists that the helpers of
 * the fixture read back as vectors. A tile frees the items it holds, while creatures belong to the
 * cache of known creatures, which TearDown empties. A thing the tile refused is still the test's,
 * so the tests free such things themselves.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/allocator.h"
#include "world/creature.h"
#include "world/item.h"
#include "world/light.h"
#include "support/log_capture.h"
#include "support/world_items.h"
#include "world/tile.h"

using namespace worlditems;

namespace {

// Gives each test the item types, an empty creature cache at the end and a protocol version it can
// choose.
class TileTest : public ::testing::Test {
protected:
	std::function<uint16_t()> savedProtocol;
	// The function set in SetUp reads this at every call, so a test can change it midway. 870 lies
	// above both thresholds, so tests that leave it alone get the order without any reversal.
	uint16_t protocol = 870;

	void SetUp() override {
		ASSERT_TRUE(LoadWorldItems());
		savedProtocol = Tile::protocolVersion;
		// The function captures this fixture, so TearDown has to put the saved one back: the
		// static member outlives the fixture and would otherwise call into a destroyed object.
		Tile::protocolVersion = [this]() { return protocol; };
	}

	void TearDown() override {
		Tile::protocolVersion = savedProtocol;
		// Tiles local to a test body are destroyed by now and have let go of their creatures, so
		// no square still points at what is freed here.
		Creature::DeleteKnown();
		Item::ReleaseItems();
	}

	// The caller owns the item until a tile accepts it. If none does, it has to be freed with
	// delete_debug and the same M_PLACE.
	static Item* NewItem(uint16_t id) {
		Item* item = new(M_PLACE) Item;
		item->SetID(id);
		return item;
	}

	// A creature the cache holds, as every creature on a square is.
	static Creature* NewCreature(uint32_t id) {
		Creature* creature = StrayCreature(id);
		Creature::AddToKnown(creature);
		return creature;
	}

	// A creature outside the cache. Tiles refuse it and DeleteKnown does not reach it, so the test
	// that makes one frees it.
	static Creature* StrayCreature(uint32_t id) {
		Creature* creature = new(M_PLACE) Creature;
		creature->SetID(id);
		return creature;
	}

	// Reads the stack from position 0 upwards. A byte is enough for the index: a full stack holds
	// 255 things, so the loop ends when i reaches 255, before it could wrap to 0.
	static std::vector<Thing*> Stack(Tile& tile) {
		std::vector<Thing*> out;
		for (uint8_t i = 0; i < tile.GetSize(); i++)
			out.push_back(tile.GetThingByStackPos(i));
		return out;
	}

	// Reads the creatures in drawing order, which can differ from their stack order, so the two
	// are compared apart.
	static std::vector<Thing*> Creatures(Tile& tile) {
		std::vector<Thing*> out;
		for (uint8_t i = 0; i < tile.GetCreaturesSize(); i++)
			out.push_back(tile.GetCreatureThingByStackPos(i));
		return out;
	}

	// Reads the list that starts with the ground and ends with the other items. It holds neither
	// creatures nor the items drawn on top of everything.
	static std::vector<Thing*> Down(Tile& tile) {
		std::vector<Thing*> out;
		for (uint8_t i = 0; i < tile.GetDownSize(); i++)
			out.push_back(tile.GetDownThingByStackPos(i));
		return out;
	}
};

}

// The stack threshold is 842 and the drawing's 822: between them the stack is
// reversed and drawn as it stands.
TEST_F(TileTest, TwoCreaturesStackAndDrawByProtocol) {
	struct Case {
		uint16_t protocol;
		bool secondFirstInStack;
		bool secondFirstInDrawing;
	};
	// At 840 the later creature comes first in the stack and the drawing follows it: second,
	// first. At 822 the stack is reversed as well, but the drawing turns it round once more, which
	// gives first, second again.
	const Case cases[] = {
		{ 850, false, false },
		{ 840, true, true },
		{ 822, true, false },
	};
	// Runs on through all cases. The cache keeps every creature until TearDown, so an id used
	// twice would be refused by the cache and then by the tile.
	uint32_t id = 0x10000001;
	for (const Case& c : cases) {
		SCOPED_TRACE(c.protocol);
		protocol = c.protocol;
		Tile tile;
		Creature* first = NewCreature(id++);
		Creature* second = NewCreature(id++);
		tile.AddThing(first);
		tile.AddThing(second);
		tile.SortThings();

		std::vector<Thing*> firstSecond = { first, second };
		std::vector<Thing*> secondFirst = { second, first };
		EXPECT_EQ(Stack(tile), c.secondFirstInStack ? secondFirst : firstSecond);
		EXPECT_EQ(Creatures(tile), c.secondFirstInDrawing ? secondFirst : firstSecond);
	}
}

// A creature that joins or leaves a sorted stack updates the draw lists in place: after
// each change they must be what sorting the whole stack makes of it.
TEST_F(TileTest, CreatureJoiningOrLeavingKeepsTheDrawListsAsSortingMakesThem) {
	// These versions cover the three ranges: 822 with both reversals, 840 with the stack's only,
	// 850 and 870 with none.
	for (uint16_t version : { 822, 840, 850, 870 }) {
		SCOPED_TRACE(version);
		protocol = version;
		Tile tile;
		tile.AddThing(NewItem(GRASS));
		tile.AddThing(NewItem(TOP1));
		tile.AddThing(NewItem(TOP3));
		tile.AddThing(NewItem(PLAIN_A));
		tile.SortThings();
		Creature* c[5];
		for (int i = 0; i < 5; i++)
			c[i] = NewCreature(0x40000001 + i);
		// With c[0] and c[1] in, the sorted stack is ground, two top items, the creatures at 3 and
		// 4, then the plain item. Position 4 thus falls between the two creatures, while 255 means
		// the end, past the plain item, where no sorted creature lies.
		const std::vector<std::function<void()> > steps = {
			[&]() { tile.AddThing(c[0]); },
			[&]() { tile.AddThing(c[1]); },
			[&]() { tile.InsertThing(c[2], 4); },
			[&]() { tile.InsertThing(c[3], 255); },
			[&]() { tile.RemoveThing(c[1]); },
			[&]() { tile.AddThing(c[4]); },
			[&]() { tile.RemoveThing(c[0]); },
			[&]() { tile.RemoveThing(c[4]); },
		};
		for (size_t i = 0; i < steps.size(); i++) {
			SCOPED_TRACE(i);
			steps[i]();
			tile.RefreshDrawLists(version);
			// Copied before SortThings runs. Read afterwards, both sides of the comparisons would
			// come from the same sort and could not differ. The sort also gives the next step a
			// sorted stack to start from.
			std::vector<Thing*> creatures = Creatures(tile), down = Down(tile);
			Thing* top = tile.GetTopTopThing();
			tile.SortThings();
			EXPECT_EQ(creatures, Creatures(tile));
			EXPECT_EQ(down, Down(tile));
			EXPECT_EQ(top, tile.GetTopTopThing());
		}
	}
}

TEST_F(TileTest, EveryKindFindsItsPlaceInStackAndDrawLists) {
	Tile tile;
	tile.pos = Position(100, 200, 7);
	Item* a = NewItem(PLAIN_A);
	Creature* creature = NewCreature(0x40000001);
	Item* top3 = NewItem(TOP3);
	Item* ground = NewItem(GRASS);
	Item* top1 = NewItem(TOP1);
	Item* top2 = NewItem(TOP2);
	Item* b = NewItem(PLAIN_B);
	// Added in a mixed order, so the order expected below cannot be just the order of arrival.
	for (Thing* thing : std::vector<Thing*>{ a, creature, top3, ground, top1, top2, b })
		tile.AddThing(thing);
	tile.SortThings();

	// Ground, the top items from 1 to 3, creatures, then the other items with the newer one lower:
	// b was added after a, so b lies at 5 and a at 6.
	EXPECT_EQ(Stack(tile), (std::vector<Thing*>{ ground, top1, top2, top3, creature, b, a }));
	// The other items are drawn in reverse stack order: the one numbered lowest last.
	EXPECT_EQ(Down(tile), (std::vector<Thing*>{ ground, top1, top2, a, b }));
	EXPECT_EQ(Creatures(tile), (std::vector<Thing*>{ creature }));
	// top3 is absent from the down list above and is reached as the top thing instead, since it is
	// drawn over the creatures.
	EXPECT_EQ(tile.GetTopTopThing(), top3);
	// The top of the down list is its last entry, the one drawn last. That is b, although a lies
	// higher in the stack.
	EXPECT_EQ(tile.GetTopDownThing(), b);
	EXPECT_TRUE(tile.IsHorizontal());
	EXPECT_TRUE(tile.IsVertical());
	EXPECT_EQ(a->pos, Position(100, 200, 7));
	EXPECT_EQ(tile.GetThingStackPos(creature), 4);
}

TEST_F(TileTest, GroundThenTwoItemsAndASecondGround) {
	Tile tile;
	Item* ground = NewItem(GRASS);
	Item* a = NewItem(PLAIN_A);
	Item* b = NewItem(PLAIN_B);
	tile.AddThing(ground);
	tile.InsertThing(a, 255);
	tile.InsertThing(b, 255);
	tile.SortThings();
	// InsertThing at 255 appends, so the stack is ground, a, b and the reverse drawing gives b,
	// then a. AddThing would have put the newer item lower and so turned the two round.
	EXPECT_EQ(Down(tile), (std::vector<Thing*>{ ground, b, a }));
	EXPECT_EQ(tile.GetGroundThing(), ground);
	EXPECT_EQ(tile.GetSpeed(), 150);

	Item* second = NewItem(SLOW_GROUND);
	// The newer ground takes position 0, and the speed is read from there: 110 instead of 150.
	tile.AddThing(second);
	tile.SortThings();
	EXPECT_EQ(tile.GetThingStackPos(second), 0);
	EXPECT_EQ(tile.GetGroundThing(), second);
	EXPECT_EQ(tile.GetSpeed(), 110);
}

TEST_F(TileTest, InsertThingByPosition) {
	Tile tile;
	Item* a = NewItem(PLAIN_A);
	Item* b = NewItem(PLAIN_B);
	Item* c = NewItem(TOP1);
	Item* d = NewItem(GRASS);
	// Positions past the end append, and nothing is sorted here. The stack grows as a; a, b; a, b,
	// c; then d goes in at 1 and pushes b and c up, ending as a, d, b, c, with the ground above a
	// plain item.
	tile.InsertThing(a, 0);
	tile.InsertThing(b, 200);
	tile.InsertThing(c, 255);
	tile.InsertThing(d, 1);
	EXPECT_EQ(Stack(tile), (std::vector<Thing*>{ a, d, b, c }));

	// A null or a repeated thing leaves the stack as it is; the repeated one
	// stays the tile's.
	EXPECT_FALSE(tile.InsertThing(NULL, 0));
	// True means that the tile owns the thing, not that something was inserted. A caller that
	// frees what was refused may therefore act on false alone.
	EXPECT_TRUE(tile.InsertThing(a, 2));
	EXPECT_TRUE(tile.AddThing(b));
	EXPECT_EQ(tile.GetSize(), 4);

	Item* absent = NewItem(PLAIN_A);
	// A thing that is not on the tile gets the size as its position, one past the last valid one:
	// here 4, as the things lie at 0 to 3.
	EXPECT_EQ(tile.GetThingStackPos(absent), 4);
	delete_debug(absent, M_PLACE);
}

// Stack positions are one byte: a stack past them could not be addressed, and
// sizes would wrap.
TEST_F(TileTest, FullStackRefusesMore) {
	Tile tile;
	for (size_t i = 0; i < Tile::maxThings; i++)
		ASSERT_TRUE(tile.InsertThing(NewItem(PLAIN_A), 255));
	EXPECT_EQ(tile.GetSize(), 255);

	Item* item = NewItem(PLAIN_B);
	EXPECT_FALSE(tile.InsertThing(item, 255));
	EXPECT_FALSE(tile.AddThing(item));
	// This creature is in the cache, so the refusal below comes from the full stack and not from
	// the rule about unknown creatures. The cache still owns it, so it needs no delete here.
	Creature* creature = NewCreature(0x40000001);
	EXPECT_FALSE(tile.AddThing(creature));
	EXPECT_EQ(tile.GetSize(), 255);
	// With 255 things the valid positions are 0 to 254, so 255 can still mean that the thing was
	// not found.
	EXPECT_EQ(tile.GetThingStackPos(item), 255);
	delete_debug(item, M_PLACE);
}

TEST_F(TileTest, RemoveAndTransform) {
	Tile tile;
	tile.pos = Position(10, 20, 7);
	Item* ground = NewItem(GRASS);
	Item* a = NewItem(PLAIN_A);
	tile.AddThing(ground);
	tile.AddThing(a);

	// Removing hands the item back to the caller: its position becomes zero, oldPos keeps the
	// square it left, and the test has to free it. The second removal below finds nothing and
	// changes nothing.
	tile.RemoveThing(a);
	EXPECT_EQ(a->pos, Position(0, 0, 0));
	EXPECT_EQ(a->oldPos, Position(10, 20, 7));
	EXPECT_EQ(tile.GetSize(), 1);
	tile.RemoveThing(a);
	EXPECT_EQ(tile.GetSize(), 1);
	delete_debug(a, M_PLACE);

	Item* replacement = NewItem(SLOW_GROUND);
	// Transforming replaces the thing at the position and frees the old item. From here on the
	// ground pointer may only be compared as an address, as IsRegistered does, and not followed.
	EXPECT_TRUE(tile.TransformThing(replacement, 0));
	EXPECT_FALSE(Allocator::IsRegistered(ground));
	EXPECT_EQ(tile.GetThingByStackPos(0), replacement);
	EXPECT_EQ(replacement->pos, Position(10, 20, 7));

	// A refused thing stays the caller's.
	Item* refused = NewItem(PLAIN_B);
	// The tile holds one thing, so there is no position 5 to replace.
	EXPECT_FALSE(tile.TransformThing(refused, 5));
	EXPECT_TRUE(Allocator::IsRegistered(refused));
	delete_debug(refused, M_PLACE);
}

TEST_F(TileTest, TransformNeverFreesACachedCreature) {
	Tile tile;
	Creature* known = NewCreature(0x10000001);
	tile.AddThing(known);

	Item* item = NewItem(PLAIN_A);
	// An item replaced this way would be freed, but the creature belongs to the cache. It is only
	// taken off the square, with its position set to zero, and can still be found by its id.
	EXPECT_TRUE(tile.TransformThing(item, 0));
	EXPECT_EQ(Creature::GetFromKnown(0x10000001), known);
	EXPECT_TRUE(Allocator::IsRegistered(known));
	EXPECT_EQ(known->pos, Position(0, 0, 0));
}

// A creature the cache refused (the server named its id twice) or never got would
// be owned by the square alone, which frees it while the battle list still names it.
TEST_F(TileTest, CreatureTheCacheDoesNotHoldIsNeverTaken) {
	LogCapture log;
	Creature* known = NewCreature(0x10000001);
	Creature* stray = StrayCreature(0x10000002);
	// Same id as the cached one, but another object.
	Creature* impostor = StrayCreature(0x10000001);
	// The cache already holds this id and keeps the first object. A check by id alone would
	// therefore find a creature and let the impostor through; the tile has to compare the object
	// itself.
	Creature::AddToKnown(impostor);

	struct Case { const char* name; std::function<bool(Tile&, Creature*)> put; };
	const Case cases[] = {
		{ "Tile::AddThing()", [](Tile& tile, Creature* c) { return tile.AddThing(c); } },
		{ "Tile::InsertThing()", [](Tile& tile, Creature* c) { return tile.InsertThing(c, 255); } },
		{ "Tile::TransformThing()", [](Tile& tile, Creature* c) { return tile.TransformThing(c, 0); } },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		Tile tile;
		Item* ground = NewItem(GRASS);
		ASSERT_TRUE(tile.AddThing(ground));
		for (Creature* creature : { stray, impostor })
			EXPECT_FALSE(c.put(tile, creature));
		tile.SortThings();
		EXPECT_EQ(Stack(tile), (std::vector<Thing*>{ ground }));
		EXPECT_EQ(tile.GetCreaturesSize(), 0);
		// One warning for the stray and one for the impostor. The log runs through all three
		// cases, but each case counts only lines with its own method name.
		EXPECT_EQ(log.Count(std::string("<WARNING> [") + c.name + "] Creature not known!"), 2);
		// The cached one is taken.
		EXPECT_TRUE(c.put(tile, known));
		// TransformThing puts the creature in the ground's place at 0, the other two put it above
		// the ground at 1. When the tile goes, the creature stays in the cache, so the next case
		// can use it again.
		EXPECT_EQ(tile.GetThingStackPos(known), c.name == std::string("Tile::TransformThing()") ? 0 : 1);
	}
	EXPECT_TRUE(Allocator::IsRegistered(stray));
	EXPECT_TRUE(Allocator::IsRegistered(impostor));
	delete_debug(stray, M_PLACE);
	delete_debug(impostor, M_PLACE);
}

TEST_F(TileTest, UseableThing) {
	struct Case {
		const char* name;
		std::vector<uint16_t> stack;
		bool useWith;
		int expected;		// stack position, -1 for none
	};
	// With the flag, a ground with an action wins over a plain item; without it, the plain item at
	// 1 does. A ladder beats plain items, and where there are none the last top item is taken,
	// then the ground.
	const Case cases[] = {
		{ "action ground under a plain item, use with", { ACTION_GROUND, PLAIN_A }, true, 0 },
		{ "action ground under a plain item, use", { ACTION_GROUND, PLAIN_A }, false, 1 },
		{ "ladder beats the plain item", { GRASS, LADDER, PLAIN_A }, false, 1 },
		{ "the first plain item", { GRASS, TOP1, PLAIN_A, PLAIN_B }, false, 2 },
		{ "the last top item", { GRASS, TOP1, TOP2 }, false, 2 },
		{ "only ground", { GRASS }, false, 0 },
		{ "untyped items are skipped", { UNTYPED }, false, -1 },
		{ "empty", { }, true, -1 },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		Tile tile;
		for (uint16_t id : c.stack)
			tile.InsertThing(NewItem(id), 255);
		// Handles -1 before the cast, as it would become stack position 255.
		Thing* expected = c.expected < 0 ? NULL : tile.GetThingByStackPos((uint8_t)c.expected);
		EXPECT_EQ(tile.GetUseableThing(c.useWith), expected);
	}
}

TEST_F(TileTest, TopCreatureFallsBackToAWalkingTemporaryCreature) {
	Tile tile;
	Creature* leaving = NewCreature(0x10000001);
	Creature::AddToKnown(leaving);
	tile.AddTempCreature(leaving);
	// The same creature again: the list keeps one entry for it.
	tile.AddTempCreature(leaving);
	EXPECT_EQ(tile.GetTempCreaturesSize(), 1);

	EXPECT_EQ(tile.GetTopCreatureThing(true), nullptr);
	// A temporary creature counts only while its step is not zero, and only when the caller asks
	// for such creatures with true.
	leaving->SetStep(-0.5f);
	EXPECT_EQ(tile.GetTopCreatureThing(true), leaving);
	EXPECT_EQ(tile.GetTopCreatureThing(false), nullptr);

	Creature* standing = NewCreature(0x10000002);
	Creature::AddToKnown(standing);
	tile.AddThing(standing);
	tile.SortThings();
	// A creature in the stack comes before a walking temporary one.
	EXPECT_EQ(tile.GetTopCreatureThing(true), standing);

	tile.RemoveTempCreature(leaving);
	EXPECT_EQ(tile.GetTempCreaturesSize(), 0);
}

TEST_F(TileTest, MoveableThing) {
	Tile tile;
	Item* ground = NewItem(GRASS);
	Item* fixed = NewItem(FIXED);
	Creature* creature = NewCreature(0x40000001);
	tile.AddThing(ground);
	tile.AddThing(fixed);
	tile.AddThing(creature);
	tile.SortThings();
	// The ground is moveable in type terms; the fixed item above it is not.
	EXPECT_EQ(tile.GetMoveableThing(), ground);

	// Without any moveable item the creature is the answer. On the tile above it was passed over
	// in favour of the ground.
	Tile onlyFixed;
	Item* fixed2 = NewItem(FIXED);
	Creature* creature2 = NewCreature(0x40000002);
	onlyFixed.AddThing(fixed2);
	onlyFixed.AddThing(creature2);
	onlyFixed.SortThings();
	EXPECT_EQ(onlyFixed.GetMoveableThing(), creature2);
}

TEST_F(TileTest, SpeedColourHeightAndBlocking) {
	Tile empty;
	EXPECT_EQ(empty.GetSpeed(), 220);
	EXPECT_EQ(empty.GetGroundThing(), nullptr);

	Tile tile;
	tile.AddThing(NewItem(PLAIN_A));
	// A plain item at position 0 is no ground, so the speed stays at the 220 an empty tile has.
	EXPECT_EQ(tile.GetSpeed(), 220);
	tile.InsertThing(NewItem(MAP_RED), 255);
	tile.InsertThing(NewItem(MAP_BLUE), 255);
	// The highest item with a colour decides: blue over red gives 5, and another red on top of
	// both gives 0xB4.
	EXPECT_EQ(tile.GetMiniMapColor(), 5);
	tile.InsertThing(NewItem(MAP_RED), 255);
	EXPECT_EQ(tile.GetMiniMapColor(), 0xB4);

	tile.InsertThing(NewItem(HIGH), 255);
	tile.InsertThing(NewItem(HIGH), 255);
	tile.SortThings();
	EXPECT_EQ(tile.GetDownHeight(), 16);

	// The first flag leaves creatures out, the second leaves out items that only block paths. A
	// blocking creature thus counts for (false, false) but not for (true, false), and PATH_BLOCK
	// for (true, false) but not for (true, true). BLOCKING counts even with both flags set.
	EXPECT_FALSE(tile.IsBlocking(false, false));
	Creature* creature = NewCreature(0x40000001);
	tile.AddThing(creature);
	EXPECT_TRUE(tile.IsBlocking(false, false));
	EXPECT_FALSE(tile.IsBlocking(true, false));
	creature->SetBlocking(false);
	EXPECT_FALSE(tile.IsBlocking(false, false));

	tile.InsertThing(NewItem(PATH_BLOCK), 255);
	EXPECT_TRUE(tile.IsBlocking(true, false));
	EXPECT_FALSE(tile.IsBlocking(true, true));
	tile.InsertThing(NewItem(BLOCKING), 255);
	EXPECT_TRUE(tile.IsBlocking(true, true));
}

TEST_F(TileTest, DestructorLeavesCachedCreaturesAndFreesTheItems) {
	Creature* known = NewCreature(0x10000001);
	known->SetLight(5, 3);
	Item* ground = NewItem(GRASS);
	// Taken after SetLight, so the count includes the creature's light and must be one lower once
	// the tile is gone.
	size_t lights = Lights::GetDynamicLightsCount();

	Tile* tile = new(M_PLACE) Tile;
	tile->pos = Position(5, 5, 7);
	tile->AddThing(ground);
	tile->AddThing(known);
	tile->SortThings();
	delete_debug(tile, M_PLACE);

	// The cache owns the creature, so the tile only lets it go: still allocated, position zero,
	// light dropped. The item had no other owner and is freed.
	EXPECT_TRUE(Allocator::IsRegistered(known));
	EXPECT_EQ(known->pos, Position(0, 0, 0));
	EXPECT_EQ(known->light, nullptr);
	EXPECT_EQ(Lights::GetDynamicLightsCount(), lights - 1);
	EXPECT_FALSE(Allocator::IsRegistered(ground));
}

TEST_F(TileTest, FaultsAreWarningsThatLeaveTheTileAsItIs) {
	LogCapture log;
	Tile tile;
	tile.pos = Position(10, 20, 7);
	Item* ground = NewItem(GRASS);
	tile.AddThing(ground);
	tile.SortThings();

	EXPECT_EQ(tile.GetThingByStackPos(3), nullptr);
	EXPECT_EQ(log.Count("<WARNING> [Tile::GetThingByStackPos()] Wrong stackPos, thing not found! [10/20/7:3]"), 1);

	struct Case {
		std::function<void()> call;
		const char* line;
	};
	Thing plain;
	Item* stray = NewItem(PLAIN_A);
	// The tile holds only the ground, so down position 1 is one past the end, and position 0
	// already is for the empty creature, top and temporary lists. No two cases expect the same
	// text, so each count stays at one although the log keeps growing.
	const Case cases[] = {
		{ [&]() { EXPECT_EQ(tile.GetDownThingByStackPos(1), nullptr); },
			"<WARNING> [Tile::GetDownThingByStackPos()] Wrong stackPos, thing not found!" },
		{ [&]() { EXPECT_EQ(tile.GetCreatureThingByStackPos(0), nullptr); },
			"<WARNING> [Tile::GetCreatureThingByStackPos()] Wrong stackPos, thing not found!" },
		{ [&]() { EXPECT_EQ(tile.GetTopThingByStackPos(0), nullptr); },
			"<WARNING> [Tile::GetTopThingByStackPos()] Wrong stackPos, thing not found!" },
		{ [&]() { EXPECT_EQ(tile.GetTempCreatureByStackPos(0), nullptr); },
			"<WARNING> [Tile::GetTempCreatureByStackPos()] Wrong stackPos, creature not found!" },
		{ [&]() { EXPECT_FALSE(tile.AddThing(&plain)); },
			"<WARNING> [Tile::AddThing()] Neither item nor creature!" },
		{ [&]() { tile.AddThing(ground); }, "<WARNING> [Tile::AddThing()] Thing duplicate!" },
		{ [&]() { tile.InsertThing(ground, 0); }, "<WARNING> [Tile::InsertThing()] Thing duplicate!" },
		{ [&]() { tile.InsertThing(NULL, 0); }, "<WARNING> [Tile::InsertThing()] Thing is NULL!" },
		{ [&]() { tile.RemoveThing(stray); }, "<WARNING> [Tile::RemoveThing()] Thing does not exist!" },
		{ [&]() { EXPECT_FALSE(tile.TransformThing(stray, 1)); },
			"<WARNING> [Tile::TransformThing()] Wrong stackPos, thing not found!" },
	};
	for (const Case& c : cases) {
		c.call();
		EXPECT_EQ(log.Count(c.line), 1) << c.line;
	}
	EXPECT_EQ(tile.GetSize(), 1);
	EXPECT_EQ(tile.GetThingByStackPos(0), ground);
	// The tile took stray in neither RemoveThing nor TransformThing, so it is still the test's to
	// free.
	delete_debug(stray, M_PLACE);

	// An empty tile has no ground: its speed lookup warns, the ground lookup
	// that drawing makes for every square does not.
	Tile empty;
	// Its own position tells the warnings of this tile from those of the first one.
	empty.pos = Position(1, 2, 3);
	EXPECT_EQ(empty.GetGroundThing(), nullptr);
	EXPECT_EQ(log.Count("[1/2/3:0]"), 0);
	EXPECT_EQ(empty.GetSpeed(), 220);
	EXPECT_EQ(log.Count("[Tile::GetThingByStackPos()] Wrong stackPos, thing not found! [1/2/3:0]"), 1);
}
