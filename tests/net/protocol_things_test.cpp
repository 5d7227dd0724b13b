// The packets that add, replace, remove and move things, cancel the player's step and
// change the floor: bytes in, the world's change out, in every version that reads them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "core/luascript.h"
#include "world/container.h"
#include "world/light.h"
#include "support/protocol_world.h"

using namespace protocolworld;

namespace {

// The battle list as the map sees it: which creatures it holds, and how often its view was
// rebuilt.
class RecordingBattle : public BattleList {
public:
	std::list<Creature*> creatures;
	int updates = 0;

	void AddCreature(Creature* creature) override {
		if (std::find(creatures.begin(), creatures.end(), creature) == creatures.end())
			creatures.push_back(creature);
	}
	void RemoveCreature(Creature* creature) override { creatures.remove(creature); }
	std::list<Creature*> GetCreatures() override { return creatures; }
	void ClearBattle() override { creatures.clear(); }
	void UpdateContainer() override { updates++; }

	bool Holds(Creature* creature) {
		return std::find(creatures.begin(), creatures.end(), creature) != creatures.end();
	}
};

class ProtocolThingsTest : public ProtocolWorldTest {
protected:
	void SetUp() override {
		ProtocolWorldTest::SetUp();
		map->SetBattle(&battle);
	}
	void TearDown() override {
		ProtocolWorldTest::TearDown();
	}

	RecordingBattle battle;
};

const Position EAST_OF(101, 100, 7);
const Position NORTH_EAST_OF(101, 99, 7);

// Before 842 a thing goes by stack order; from 842 on a stack byte of 255 does the same and
// any other value inserts it there.
TEST_F(ProtocolThingsTest, AddThingOfEachVersion) {
	for (int version : VERSIONS) {
		SetWindow(CENTER);
		PutItem(CENTER, PLAIN);
		PutItem(EAST_OF, PLAIN);
		Protocol* protocol = Make(version);
		bool stackByte = version >= 842;
		Writer frame;
		frame.U8(0x6A).Pos(CENTER);
		if (stackByte)
			frame.U8(2);
		frame.U16(STACK).U8(3);
		frame.U8(0x6A).Pos(EAST_OF);
		if (stackByte)
			frame.U8(255);
		frame.U16(STACK).U8(4);
		ASSERT_TRUE(Parse(protocol, frame.bytes)) << version;
		EXPECT_EQ(Stack(CENTER), stackByte ? "100 104 101x3" : "100 101x3 104") << version;
		EXPECT_EQ(Stack(EAST_OF), "100 101x4 104") << version;
	}
	EXPECT_EQ(log.Count("dropped"), 0);
}

// A creature added on the player's floor joins the battle list; one on another floor only
// queues the rebuild, which looks at the player's floor. A known creature that still stood
// somewhere leaves that square.
TEST_F(ProtocolThingsTest, AddCreatureJoinsTheBattleListOfItsFloor) {
	for (int version : { 822, 854, 910 }) {
		SetWindow(CENTER);
		battle.creatures.clear();
		Protocol* protocol = Make(version);
		Position upstairs(101, 101, 6);
		PutItem(upstairs, GROUND);
		Writer frame;
		frame.U8(0x6A).Pos(CENTER);
		if (version >= 842)
			frame.U8(255);
		frame.Raw(NewCreature(version, 0x40000001, "Rat"));
		frame.U8(0x6A).Pos(upstairs);
		if (version >= 842)
			frame.U8(255);
		frame.Raw(NewCreature(version, 0x40000002, "Bat"));
		int updates = battle.updates;
		ASSERT_TRUE(Parse(protocol, frame.bytes)) << version;
		Creature* rat = Creature::GetFromKnown(0x40000001);
		Creature* bat = Creature::GetFromKnown(0x40000002);
		ASSERT_TRUE(rat && bat) << version;
		EXPECT_EQ(Stack(CENTER), "100 Rat") << version;
		EXPECT_EQ(Stack(upstairs), "100 Bat") << version;
		EXPECT_TRUE(battle.Holds(rat)) << version;
		EXPECT_FALSE(battle.Holds(bat)) << version;
		EXPECT_GT(battle.updates, updates) << version;

		// The rat, placed again elsewhere without being taken off first, stands on one square.
		frame = Writer();
		frame.U8(0x6A).Pos(EAST_OF);
		if (version >= 842)
			frame.U8(255);
		frame.Raw(KnownCreature(version, 0x40000001));
		// Each frame rebuilds the list after it, also when the last one did.
		updates = battle.updates;
		ASSERT_TRUE(Parse(protocol, frame.bytes)) << version;
		EXPECT_EQ(Stack(CENTER), "100") << version;
		EXPECT_EQ(Stack(EAST_OF), "100 Rat") << version;
		EXPECT_EQ(rat->pos, EAST_OF);
		EXPECT_GT(battle.updates, updates) << version;
		Creature::DeleteKnown();
	}
	EXPECT_EQ(log.Count("dropped"), 0);
}

// New creatures that make the client forget others, one standing on the very square they
// go to and one passing by it from the next: the forgotten leave every stack, draw list,
// passing list and the battle list, and the square draws the newcomers as a sort would.
TEST_F(ProtocolThingsTest, AddedCreaturesForgetTheOnesTheyReplace) {
	auto forgetting = [](Bytes record, uint32_t forget) {
		for (int i = 0; i < 4; i++)
			record[2 + i] = (uint8_t)(forget >> (8 * i));
		return record;
	};
	auto drawn = [this](Position pos) {
		Tile* tile = map->GetTile(pos);
		std::string names;
		for (uint8_t i = 0; i < tile->GetCreaturesSize(); i++)
			names += (names.empty() ? "" : " ") + static_cast<Creature*>(tile->GetCreatureThingByStackPos(i))->GetName();
		return names;
	};
	// Stacks and draw lists follow the protocol of the game's options: the version read here.
	struct VersionInUse {
		std::function<uint16_t()> saved = Tile::protocolVersion;
		explicit VersionInUse(int version) { Tile::protocolVersion = [version]() { return (uint16_t)version; }; }
		~VersionInUse() { Tile::protocolVersion = saved; }
	};
	for (int version : { 822, 854, 910 }) {
		SCOPED_TRACE(version);
		VersionInUse inUse(version);
		SetWindow(CENTER);
		battle.creatures.clear();
		Protocol* protocol = Make(version);
		Creature* rat = PutCreature(0x40000001, CENTER, "Rat");
		Creature* bat = PutCreature(0x40000002, EAST_OF, "Bat");
		map->AddTempCreature(CENTER, bat);
		battle.AddCreature(rat);
		battle.AddCreature(bat);

		Writer frame;
		for (int i = 0; i < 2; i++) {
			frame.U8(0x6A).Pos(CENTER);
			if (version >= 842)
				frame.U8(255);
			frame.Raw(i == 0 ? forgetting(NewCreature(version, 0x40000003, "Cat"), 0x40000002)
				: forgetting(NewCreature(version, 0x40000004, "Dog"), 0x40000001));
		}
		frame.U8(0x6A).Pos(EAST_OF);
		if (version >= 842)
			frame.U8(255);
		frame.U16(LAMP);
		ASSERT_TRUE(Parse(protocol, frame.bytes));

		EXPECT_EQ(Creature::GetFromKnown(0x40000001), nullptr);
		EXPECT_EQ(Creature::GetFromKnown(0x40000002), nullptr);
		Creature* cat = Creature::GetFromKnown(0x40000003);
		Creature* dog = Creature::GetFromKnown(0x40000004);
		ASSERT_TRUE(cat && dog);
		// Up to 842 a creature goes below those already there; up to 822 they are drawn
		// in reverse.
		EXPECT_EQ(Stack(CENTER), version < 842 ? "100 Dog Cat" : "100 Cat Dog");
		EXPECT_EQ(drawn(CENTER), "Cat Dog");
		map->GetTile(CENTER)->SortThings();
		EXPECT_EQ(drawn(CENTER), "Cat Dog");
		EXPECT_EQ(Walkers(CENTER), "");
		EXPECT_EQ(Stack(EAST_OF), "100 103");
		EXPECT_EQ(drawn(EAST_OF), "");
		EXPECT_EQ(battle.creatures, (std::list<Creature*>{ cat, dog }));
		Creature::DeleteKnown();
	}
	EXPECT_EQ(log.Count("dropped"), 0);
}

// A new creature that makes the client forget one with a light, equipment, a mark, a walk
// under way and a script's number takes none of it: it is what a new creature that forgets
// nobody is, and the forgotten one is attacked, followed, drawn and listed nowhere.
TEST_F(ProtocolThingsTest, ANewCreatureTakesNothingOfTheOneItForgets) {
	auto state = [](Creature* creature) {
		Outfit outfit = creature->GetOutfit();
		auto text = [](Position pos) {
			return std::to_string(pos.x) + "/" + std::to_string(pos.y) + "/" + std::to_string((int)pos.z);
		};
		return "health " + std::to_string(creature->GetHealth()) +
			" direction " + std::to_string((int)creature->GetDirection()) +
			" last move " + std::to_string((int)creature->GetLastMove()) +
			" outfit " + std::to_string(outfit.lookType) + "/" + std::to_string(outfit.lookTypeEx) + "/" +
			std::to_string(outfit.lookHead) + "/" + std::to_string(outfit.lookBody) + "/" +
			std::to_string(outfit.lookLegs) + "/" + std::to_string(outfit.lookFeet) + "/" +
			std::to_string(outfit.lookAddons) + "/" + std::to_string(outfit.lookMount) +
			" light " + std::to_string(creature->GetLightLevel()) + "/" + std::to_string(creature->GetLightColor()) +
			(creature->light ? " lit" : " dark") +
			" speed " + std::to_string(creature->GetSpeed()) +
			" skull " + std::to_string(creature->GetSkull()) +
			" shield " + std::to_string(creature->GetShield()) +
			" war " + std::to_string(creature->GetWar()) +
			" shine " + std::to_string(creature->GetShine()) +
			" blocking " + std::to_string(creature->GetBlocking()) +
			" step " + std::to_string(creature->GetStep()) +
			" square " + std::to_string(creature->GetSquareTime()) + "/" + std::to_string(creature->GetSquareColor()) +
			" equipment " + std::to_string(creature->GetEquipmentTime()) + (creature->GetEquipment() ? " shown" : " none") +
			" new " + text(creature->newPos) + " old " + text(creature->oldPos) +
			" held by " + std::to_string(Tile::GetHolders(creature).size());
	};
	auto forgetting = [](Bytes record, uint32_t forget) {
		for (int i = 0; i < 4; i++)
			record[2 + i] = (uint8_t)(forget >> (8 * i));
		return record;
	};
	const Position WEST_OF(99, 100, 7);
	for (int version : { 822, 854, 910 }) {
		SCOPED_TRACE(version);
		SetWindow(CENTER);
		battle.creatures.clear();
		Protocol* protocol = Make(version);
		// A name too long to be kept in the object itself.
		Creature* rat = PutCreature(0x40000001, CENTER, "A rat of the sewers below");
		rat->SetHealth(5);
		rat->SetDirection(WEST);
		rat->SetLastMove(SOUTHWEST);
		Outfit outfit;
		outfit.lookType = 130;
		outfit.lookHead = 1;
		outfit.lookAddons = 3;
		outfit.lookMount = 9;
		rat->SetOutfit(outfit);
		rat->SetLight(215, 6);
		rat->SetSpeed(900);
		rat->SetSkull(3);
		rat->SetShield(2);
		rat->SetWar(1);
		rat->SetShine(7);
		rat->SetBlocking(false);
		rat->SetSquare(99, 180);
		rat->SetEquipment(1234, new(M_PLACE) Container(CONTAINER_EQUIPMENT, 0, "", 10, false));
		rat->step = -0.5f;
		rat->newPos = EAST_OF;
		rat->oldPos = NORTH_EAST_OF;
		map->AddTempCreature(EAST_OF, rat);
		battle.AddCreature(rat);
		Player::SetAttackID(0x40000001);
		Player::SetFollowID(0x40000001);
		double number = LuaScript::RegisterHandle(rat, "Thing");

		Writer frame;
		frame.U8(0x6A).Pos(WEST_OF);
		if (version >= 842)
			frame.U8(255);
		frame.Raw(NewCreature(version, 0x40000002, "Dog"));
		frame.U8(0x6A).Pos(NORTH_EAST_OF);
		if (version >= 842)
			frame.U8(255);
		frame.Raw(forgetting(NewCreature(version, 0x40000003, "Cat"), 0x40000001));
		ASSERT_TRUE(Parse(protocol, frame.bytes));

		EXPECT_EQ(Creature::GetFromKnown(0x40000001), nullptr);
		Creature* dog = Creature::GetFromKnown(0x40000002);
		Creature* cat = Creature::GetFromKnown(0x40000003);
		ASSERT_TRUE(dog && cat);
		EXPECT_EQ(state(cat), state(dog));
		EXPECT_EQ(cat->GetName(), "Cat");
		EXPECT_EQ(cat->pos, NORTH_EAST_OF);
		EXPECT_EQ(Stack(CENTER), "100");
		EXPECT_EQ(Walkers(EAST_OF), "");
		EXPECT_EQ(Stack(NORTH_EAST_OF), "100 Cat");
		EXPECT_EQ(battle.creatures, (std::list<Creature*>{ dog, cat }));
		EXPECT_EQ(Player::GetAttackID(), 0u);
		EXPECT_EQ(Player::GetFollowID(), 0u);
		EXPECT_EQ(LuaScript::GetHandle(number, "Thing"), nullptr);
		Creature::DeleteKnown();
	}
	EXPECT_EQ(log.Count("dropped"), 0);
}

// A transform replaces the thing at the stack position; a creature turn only turns; a
// creature pushed off its square by the new thing leaves the world but stays cached.
TEST_F(ProtocolThingsTest, TransformThing) {
	Protocol* protocol = Make(870);
	PutItem(CENTER, PLAIN);
	Creature* rat = PutCreature(0x40000001, EAST_OF);
	Player::SetAttackID(rat->GetID());
	battle.AddCreature(rat);

	Writer frame;
	frame.U8(0x6B).Pos(CENTER).U8(1).U16(LAMP);
	frame.U8(0x6B).Pos(EAST_OF).U8(1).U16(0x0063).U32(rat->GetID()).U8(WEST);
	ASSERT_TRUE(Parse(protocol, frame.bytes));
	EXPECT_EQ(Stack(CENTER), "100 103");
	Item* lamp = dynamic_cast<Item*>(map->GetTile(CENTER)->GetThingByStackPos(1));
	ASSERT_TRUE(lamp);
	EXPECT_TRUE(lamp->light) << "the new item takes its type's light";
	EXPECT_EQ(lamp->pos, CENTER);
	EXPECT_EQ(Stack(EAST_OF), "100 Rat");
	EXPECT_EQ(rat->GetDirection(), WEST);

	ASSERT_TRUE(Parse(protocol, Writer().U8(0x6B).Pos(EAST_OF).U8(1).U16(STACK).U8(9).bytes));
	EXPECT_EQ(Stack(EAST_OF), "100 101x9");
	EXPECT_EQ(Creature::GetFromKnown(0x40000001), rat);
	EXPECT_EQ(rat->pos, Position(0, 0, 0));
	EXPECT_FALSE(battle.Holds(rat));
	EXPECT_EQ(Player::GetAttackID(), 0u);
	EXPECT_EQ(log.Count("dropped"), 0);
}

// An item removed is gone; a creature removed leaves every square, walking square, the
// battle list and the attack and follow targets at once, and stays in the cache.
TEST_F(ProtocolThingsTest, RemoveThing) {
	Protocol* protocol = Make(860);
	PutItem(CENTER, STACK, 5);
	Creature* rat = PutCreature(0x40000001, EAST_OF);
	battle.AddCreature(rat);
	// Mid-step, drawn with three squares.
	map->AddTempCreature(EAST_OF, rat);
	map->AddTempCreature(CENTER, rat);
	map->AddTempCreature(NORTH_EAST_OF, rat);
	Player::SetAttackID(rat->GetID());
	Player::SetFollowID(rat->GetID());
	Player::walking = true;
	player.SetTargetPos(Position(105, 105, 7));

	Writer frame;
	frame.U8(0x6C).Pos(CENTER).U8(1);
	frame.U8(0x6C).Pos(EAST_OF).U8(1);
	ASSERT_TRUE(Parse(protocol, frame.bytes));
	EXPECT_EQ(Stack(CENTER), "100");
	EXPECT_EQ(Stack(EAST_OF), "100");
	EXPECT_EQ(Creature::GetFromKnown(0x40000001), rat);
	EXPECT_EQ(rat->pos, Position(0, 0, 0));
	EXPECT_EQ(rat->oldPos, EAST_OF);
	for (Position pos : { CENTER, EAST_OF, NORTH_EAST_OF })
		EXPECT_EQ(Walkers(pos), "") << pos.x << "/" << pos.y;
	EXPECT_FALSE(battle.Holds(rat));
	EXPECT_EQ(Player::GetAttackID(), 0u);
	EXPECT_EQ(Player::GetFollowID(), 0u);
	EXPECT_FALSE(Player::walking);
	EXPECT_EQ(player.GetTargetPos(), Position(0, 0, 0));
	EXPECT_EQ(log.Count("dropped"), 0);
}

// Items slide from their old square; creatures walk in the direction of the move, drawn with
// the squares they leave and, on a diagonal, the square beside it.
TEST_F(ProtocolThingsTest, MoveThing) {
	Protocol* protocol = Make(842);
	Item* coins = PutItem(CENTER, STACK, 7);
	Creature* rat = PutCreature(0x40000001, CENTER);

	Writer frame;
	frame.U8(0x6D).Pos(CENTER).U8(2).Pos(Position(99, 100, 7));
	frame.U8(0x6D).Pos(CENTER).U8(1).Pos(NORTH_EAST_OF);
	ASSERT_TRUE(Parse(protocol, frame.bytes));
	EXPECT_EQ(Stack(CENTER), "100");
	EXPECT_EQ(Stack(Position(99, 100, 7)), "100 101x7");
	EXPECT_EQ(Stack(NORTH_EAST_OF), "100 Rat");
	EXPECT_EQ(coins->step, -1.0f);
	EXPECT_EQ(Item::movingItems.count(coins), 1u);
	EXPECT_EQ(rat->GetDirection(), EAST);
	EXPECT_EQ(rat->GetLastMove(), NORTHEAST);
	EXPECT_EQ(rat->step, -1.0f);
	EXPECT_EQ(Walkers(CENTER), "Rat");
	EXPECT_EQ(Walkers(EAST_OF), "Rat");

	// The next step first clears the two squares of the last one; a step to another floor
	// is not animated.
	Position up(102, 99, 6);
	PutItem(up, GROUND);
	ASSERT_TRUE(Parse(protocol, Writer().U8(0x6D).Pos(NORTH_EAST_OF).U8(1).Pos(up).bytes));
	EXPECT_EQ(Walkers(CENTER), "");
	EXPECT_EQ(Walkers(EAST_OF), "");
	EXPECT_EQ(Walkers(NORTH_EAST_OF), "Rat");
	EXPECT_EQ(rat->step, 0.0f);
	EXPECT_EQ(rat->pos, up);
	EXPECT_EQ(log.Count("dropped"), 0);
}

// The player's own step: a predicted one goes on from where the prediction got to; the
// automatic walk loses its first step, and its last step ends the walk.
TEST_F(ProtocolThingsTest, MoveOfThePlayersCreature) {
	Protocol* protocol = Make(910);
	Creature* self = PutPlayer(CENTER);
	self->newPos = EAST_OF;
	self->step = 0.4f;
	map->AddTempCreature(EAST_OF, self);
	player.SetTargetPos(Position(102, 100, 7));
	player.SetAutoPath({ EAST, EAST });
	Player::walking = true;

	ASSERT_TRUE(Parse(protocol, Writer().U8(0x6D).Pos(CENTER).U8(1).Pos(EAST_OF).bytes));
	EXPECT_EQ(self->newPos, Position(0, 0, 0));
	EXPECT_FLOAT_EQ(self->step, -0.4f);
	EXPECT_EQ(Walkers(EAST_OF), "");
	EXPECT_EQ(Walkers(CENTER), "Aria");
	EXPECT_EQ(player.GetAutoPathSize(), 1u);
	EXPECT_TRUE(Player::walking);
	EXPECT_EQ(player.GetTargetPos(), Position(102, 100, 7));

	ASSERT_TRUE(Parse(protocol, Writer().U8(0x6D).Pos(EAST_OF).U8(1).Pos(Position(102, 100, 7)).bytes));
	EXPECT_EQ(self->step, -1.0f);
	EXPECT_EQ(player.GetAutoPathSize(), 0u);
	EXPECT_FALSE(Player::walking);
	EXPECT_EQ(player.GetTargetPos(), Position(0, 0, 0));
	EXPECT_EQ(log.Count("dropped"), 0);
}

// The server cancels the player's step: the prediction goes; a walk the client asked to stop
// ends without a new request; an automatic walk with steps left is asked to stop.
TEST_F(ProtocolThingsTest, CancelWalk) {
	Protocol* protocol = Make(850);
	game->SetProtocol(protocol);
	Creature* self = PutPlayer(CENTER);

	self->newPos = EAST_OF;
	self->step = 0.6f;
	map->AddTempCreature(EAST_OF, self);
	Player::walking = true;
	Player::requestStop = true;
	ASSERT_TRUE(Parse(protocol, Writer().U8(0xB5).U8(NORTH).bytes));
	EXPECT_EQ(self->GetDirection(), NORTH);
	EXPECT_EQ(self->newPos, Position(0, 0, 0));
	EXPECT_EQ(self->step, 0.0f);
	EXPECT_EQ(Walkers(EAST_OF), "");
	EXPECT_FALSE(Player::walking);
	EXPECT_FALSE(Player::requestStop);

	// An automatic walk with steps left: the client asks the server to stop; the walk target
	// stays, so the next frame finds a new way.
	player.SetTargetPos(Position(104, 100, 7));
	player.SetAutoPath({ EAST, EAST, EAST });
	Player::walking = true;
	Player::SetFollowID(0x40000009);
	ASSERT_TRUE(Parse(protocol, Writer().U8(0xB5).U8(EAST).bytes));
	EXPECT_TRUE(Player::requestStop);
	EXPECT_TRUE(Player::walking);
	EXPECT_EQ(player.GetAutoPathSize(), 2u);
	EXPECT_EQ(player.GetTargetPos(), Position(104, 100, 7));
	EXPECT_EQ(Player::GetFollowID(), 0u);
	game->SetProtocol(NULL);
	EXPECT_EQ(log.Count("dropped"), 0);
}

// A floor change moves the window one floor and one square diagonally, so that the floors
// it had keep their slots, and reads the floors that come into view with one skip count.
TEST_F(ProtocolThingsTest, FloorChanges) {
	struct Case { bool up; uint8_t from; std::vector<int> floors; int shift; } cases[] = {
		{ true, 8, { 5, 4, 3, 2, 1, 0 }, 1 },
		{ true, 7, {}, 1 },
		{ true, 12, { 9 }, 1 },
		{ false, 7, { 8, 9, 10 }, -1 },
		{ false, 10, { 13 }, -1 },
		{ false, 13, {}, -1 },
	};
	for (const Case& c : cases) {
		std::string name = std::string(c.up ? "up from " : "down from ") + std::to_string((int)c.from);
		Position old(100, 100, c.from);
		SetWindow(old);
		Creature* self = PutPlayer(old);
		map->GetTile(old)->RemoveThing(self);
		Protocol* protocol = Make(870);
		int z = c.up ? c.from - 1 : c.from + 1;
		// Each floor read holds a coin stack on its first square, counted in the order read;
		// the squares between run as one skip count across the floors.
		std::vector<Bytes> squares(c.floors.size() * MAP_WIDTH * MAP_HEIGHT);
		for (size_t f = 0; f < c.floors.size(); f++)
			squares[f * MAP_WIDTH * MAP_HEIGHT] = Writer().U16(STACK).U8((uint8_t)(f + 1)).bytes;
		Bytes frame = Writer().U8(c.up ? 0xBE : 0xBF).Raw(squares.empty() ? Bytes() : Area(squares)).bytes;
		ASSERT_TRUE(Parse(protocol, frame)) << name;
		Position corner = map->GetCorner();
		EXPECT_EQ(corner, Position(old.x - 8 + c.shift, old.y - 6 + c.shift, (uint8_t)z)) << name;
		for (size_t f = 0; f < c.floors.size(); f++) {
			Tile* tile = map->GetTile(0, 0, c.floors[f]);
			ASSERT_TRUE(tile) << name << " floor " << c.floors[f];
			EXPECT_EQ(Stack(tile->pos), "101x" + std::to_string(f + 1)) << name;
			int d = z - c.floors[f];
			EXPECT_EQ(tile->pos, Position(corner.x + d, corner.y + d, (uint8_t)c.floors[f])) << name;
		}
		// The floor the player left keeps its squares where they were.
		EXPECT_EQ(Stack(Position(old.x + 3, old.y + 2, old.z)), "100") << name;
		Creature::DeleteKnown();
		Player::SetCreatureID(0);
	}
	EXPECT_EQ(log.Count("dropped"), 0);
}

// What names a square, a thing or a creature that is not there, and what is cut short, is a
// warning that drops the rest of the frame; the world stays as it was and the next frame is
// read as usual.
// A packet that cannot be read, or that names a square outside the window, drops the rest
// of its frame; one read whole whose stack position names nothing changes nothing and the
// frame goes on.
TEST_F(ProtocolThingsTest, WrongAndShortPacketsChangeNothing) {
	const Position outside(130, 100, 7);
	struct Case { const char* name; int version; Bytes frame; const char* logged; bool goesOn; } cases[] = {
		{ "add to a square outside", 870, Writer().U8(0x6A).Pos(outside).U8(255).U16(PLAIN).bytes, "Tile is NULL!", false },
		{ "add of an unknown item", 822, Writer().U8(0x6A).Pos(CENTER).U16(NO_TYPE).bytes, "Unknown item id [900]!", false },
		{ "add of an uncached creature", 842, Writer().U8(0x6A).Pos(CENTER).U8(255).Raw(KnownCreature(842, 77)).bytes,
			"Known creature pointer is NULL!", false },
		{ "add cut in its position", 910, Writer().U8(0x6A).U16(100).bytes, "Packet too short!", false },
		{ "transform of no thing", 870, Writer().U8(0x6B).Pos(CENTER).U8(5).U16(PLAIN).bytes, "No thing at the stack position!", true },
		{ "transform outside", 870, Writer().U8(0x6B).Pos(outside).U8(0).U16(PLAIN).bytes, "Tile is NULL!", false },
		{ "remove of no thing", 860, Writer().U8(0x6C).Pos(CENTER).U8(3).bytes, "No thing at the stack position!", true },
		{ "remove cut short", 860, Writer().U8(0x6C).U16(100).bytes, "Packet too short!", false },
		{ "move from outside", 854, Writer().U8(0x6D).Pos(outside).U8(1).Pos(CENTER).bytes, "TileFrom(130/100/7) is NULL!", false },
		{ "move to outside", 854, Writer().U8(0x6D).Pos(CENTER).U8(1).Pos(outside).bytes, "TileTo(130/100/7) is NULL!", false },
		{ "move of no thing", 854, Writer().U8(0x6D).Pos(CENTER).U8(4).Pos(EAST_OF).bytes, "No thing at the stack position!", true },
		{ "move cut short", 840, Writer().U8(0x6D).Pos(CENTER).U8(1).U16(100).bytes, "Packet too short!", false },
		{ "cancel walk to no direction", 870, Writer().U8(0xB5).U8(9).bytes, "Unknown direction [9]!", false },
		{ "floor change cut short", 870, Writer().U8(0xBF).U16(STACK).bytes, "Packet too short!", false },
	};
	for (const Case& c : cases) {
		Protocol* protocol = Make(c.version);
		SetWindow(CENTER);
		PutItem(CENTER, PLAIN);
		int before = log.Count(c.logged);
		EXPECT_EQ(Parse(protocol, c.frame), c.goesOn) << c.name;
		EXPECT_EQ(log.Count(c.logged), before + 1) << c.name;
		if (c.frame[0] != 0xBF) {
			EXPECT_EQ(Stack(CENTER), "100 104") << c.name;
		}
		EXPECT_EQ(Stack(EAST_OF), "100") << c.name;
		EXPECT_TRUE(Parse(protocol, {})) << c.name;
	}
	// Without a map nothing is touched.
	game->SetMap(NULL);
	Protocol* protocol = Make(870);
	EXPECT_FALSE(Parse(protocol, Writer().U8(0x6C).Pos(CENTER).U8(1).bytes));
	EXPECT_EQ(log.Count("Pointer to map is NULL!"), 1);
	game->SetMap(map);
	EXPECT_EQ(Stack(CENTER), "100 104");
}


// A frame as large as the wire allows of lamps put on the squares in view puts every one on
// its square, and the static light map after it is the one worked out from the world as the
// frame left it. Worked out again after each lamp, from every light in view, such a frame
// took minutes.
TEST_F(ProtocolThingsTest, LargestFrameOfLampsLightsTheMapOnce) {
	for (int version : { 822, 910 }) {
		SetWindow(CENTER);
		Protocol* protocol = Make(version);
		Writer frame;
		int count = 0;
		for (; frame.bytes.size() + 16 < NetworkMessage::maxFrameSize - 16; count++) {
			frame.U8(0x6A).Pos((uint16_t)(92 + count % 16), (uint16_t)(95 + count / 16 % 11), 7);
			if (version >= 842)
				frame.U8(255);
			frame.U16(LAMP);
		}
		size_t before = Lights::GetStaticLightsCount();
		memset(Lights::staticMap, 0, sizeof(LightMap));
		ASSERT_TRUE(Parse(protocol, frame.bytes)) << version;
		EXPECT_EQ(Lights::GetStaticLightsCount(), before + count) << version;
		Tile* tile = map->GetTile(Position(92, 95, 7));
		ASSERT_TRUE(tile) << version;
		EXPECT_EQ((int)tile->GetSize(), 1 + (count + 175) / 176) << version;

		LightMap shown;
		memcpy(shown, Lights::staticMap, sizeof(LightMap));
		Lights::UpdateStaticLightMap(map);
		EXPECT_EQ(memcmp(shown, Lights::staticMap, sizeof(LightMap)), 0) << version;
		bool lit = false;
		for (int i = 0; i < LIGHTMAP_WIDTH; i++)
			for (int j = 0; j < LIGHTMAP_HEIGHT; j++)
				lit = lit || shown[i][j][0] != 0;
		EXPECT_TRUE(lit) << version;
	}
	EXPECT_EQ(log.Count("dropped"), 0);
}

}
