#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/allocator.h"
#include "game/battle.h"
#include "world/creature.h"
#include "game/game.h"
#include "world/item.h"
#include "core/logger.h"
#include "core/luascript.h"
#include "world/map.h"
#include "net/network.h"
#include "world/outfit.h"
#include "world/player.h"
#include "net/protocol.h"
#include "world/tile.h"
#include "support/frame_writer.h"
#include "support/log_capture.h"

namespace {

using framewriter::Bytes;
using framewriter::Writer;

enum TestItem : uint16_t {
	GROUND = 100,
	STACK = 101,		// stackable: a count follows
	ANIMATED = 102,		// animated: one more byte in the newest layout
	STACK_ANIMATED = 103,
	NO_TYPE = 900,
};


// Squares of an area in reading order: floor by floor, column by column, each given as the
// bytes of its things (empty for an empty square). Empty runs become skip markers.
static Bytes Area(const std::vector<Bytes>& squares) {
	Writer w;
	size_t i = 0;
	while (i < squares.size()) {
		w.Raw(squares[i]);
		size_t empty = 0;
		while (i + 1 + empty < squares.size() && squares[i + 1 + empty].empty() && empty < 255)
			empty++;
		w.U16((uint16_t)(0xFF00 + empty));
		i += 1 + empty;
	}
	return w.bytes;
}

class ProtocolMapTest : public ::testing::Test {
protected:
	void SetUp() override {
		Item::ReleaseItems();
		AddType(GROUND, false, false);
		AddType(STACK, true, false);
		AddType(ANIMATED, false, true);
		AddType(STACK_ANIMATED, true, true);
		Item::version = "data/test";
		game = new Game();
		map = new(M_PLACE) Map();
		game->SetMap(map);
		Creature::SetMap(map);
		Player::SetCreatureID(0);
		Logger::fatalHandler = [this](std::string function, std::string comment) {
			fatal.push_back(function + " " + comment);
		};
	}

	void TearDown() override {
		for (size_t i = 0; i < protocols.size(); i++)
			delete_debug(protocols[i], M_PLACE);
		Creature::DeleteKnown();
		map->DeleteMap(0, 0, MAP_WIDTH, MAP_HEIGHT, 0, 15);
		game->SetMap(NULL);
		delete_debug(map, M_PLACE);
		delete game;
		Item::ReleaseItems();
		Logger::fatalHandler = nullptr;
		EXPECT_TRUE(fatal.empty()) << fatal.front();
	}

	static void AddType(uint16_t id, bool stackable, bool animated) {
		ItemType* type = new ItemType();
		type->stackable = stackable;
		type->animated = animated;
		Item::items[id].reset(type);
	}

	Protocol* Make(int version) {
		Protocol* protocol = CreateProtocol(game, version);
		protocols.push_back(protocol);
		return protocol;
	}

	// Parses one frame that ends with the screenshot packet; true when the frame was read to it.
	bool Parse(Protocol* protocol, const Bytes& bytes) {
		std::unique_ptr<NetworkMessage> msg(new NetworkMessage(protocol->GetVersion()));
		for (size_t i = 0; i < bytes.size(); i++)
			msg->AddU8(bytes[i]);
		msg->AddU8(0x00);
		msg->AddU8(0x03);
		Game::screenshot = false;
		protocol->ParsePacketGame(msg.get());
		protocol->sig.Execute(false);
		protocol->sig.Clear();
		return Game::screenshot;
	}

	// Ids, counts and shine values of a tile's stack, bottom first.
	static std::string Stack(Tile* tile) {
		if (!tile)
			return "none";
		std::string text;
		for (uint8_t i = 0; i < tile->GetSize(); i++) {
			Thing* thing = tile->GetThingByStackPos(i);
			Item* item = dynamic_cast<Item*>(thing);
			Creature* creature = dynamic_cast<Creature*>(thing);
			if (!text.empty())
				text += " ";
			if (item)
				text += std::to_string(item->GetID()) + "x" + std::to_string(item->GetCount()) +
					(item->GetShine() ? "s" + std::to_string(item->GetShine()) : "");
			else if (creature)
				text += "c" + std::to_string(creature->GetID());
		}
		return text;
	}

	LogCapture log;
	Game* game = nullptr;
	Map* map = nullptr;
	std::vector<Protocol*> protocols;
	std::vector<std::string> fatal;
};

// A single square described per layout: counts, shine prefixes, fillers and animation bytes.
TEST_F(ProtocolMapTest, ThingEntriesOfEachLayout) {
	struct Case { const char* name; int version; Bytes things; std::string stack; } cases[] = {
		{ "plain and stackable", 822, Writer().U16(GROUND).U16(STACK).U8(5).U16(0xFF00).bytes, "100x0 101x5" },
		{ "zero prefix carries shine before 910", 870,
			Writer().U16(0x0000).U16(GROUND).U32(77).U16(0xFF00).bytes, "100x0s77" },
		{ "animation byte only in 910", 870, Writer().U16(ANIMATED).U16(STACK).U8(2).U16(0xFF00).bytes, "102x0 101x2" },
		{ "filler passed over in 910", 910,
			Writer().U16(GROUND).U16(0x0000).U16(0x0010).U16(STACK).U32(9).U8(3).U16(0xFF00).bytes, "100x0 101x3s9" },
		{ "animated items in 910", 910,
			Writer().U16(ANIMATED).U8(1).U16(STACK_ANIMATED).U8(4).U8(2).U16(0xFF00).bytes, "102x0 103x4" },
		{ "creature turn ends the square", 860, Writer().U16(GROUND).U16(0x0063).U32(55).U8(2).bytes, "100x0" },
		{ "empty square", 854, Writer().U16(0xFF00).bytes, "none" },
	};
	for (const Case& c : cases) {
		Protocol* protocol = Make(c.version);
		map->SetCorner(Position(92, 94, 7));
		EXPECT_TRUE(Parse(protocol, Writer().U8(0x69).Pos(100, 100, 7).Raw(c.things).bytes)) << c.name;
		EXPECT_EQ(Stack(map->GetTile(Position(100, 100, 7))), c.stack) << c.name;
	}
	EXPECT_EQ(log.Count("dropped"), 0);
}

// Creature records: the 854 layout adds war emblem and blocking, the 910 one a creature type.
TEST_F(ProtocolMapTest, CreatureRecordsOfEachLayout) {
	Bytes outfit = Writer().U16(128).U8(1).U8(2).U8(3).U8(4).U8(3).bytes;
	struct Case { int version; Bytes typeByte; Bytes tail; Bytes known; uint8_t war; bool blocking; } cases[] = {
		{ 822, {}, {}, {}, 0, true },
		{ 854, {}, { 2, 0 }, { 1 }, 2, false },
		{ 870, {}, { 3, 1 }, { 0 }, 3, true },
		{ 910, { 1 }, { 4, 0 }, { 1 }, 4, false },
	};
	for (const Case& c : cases) {
		Protocol* protocol = Make(c.version);
		Bytes mount = (c.version >= 870 ? Writer().U16(368).bytes : Bytes());
		Bytes record = Writer().U16(0x0061).U32(0).U32(0x40000001).Raw(c.typeByte).Str("Rat").U8(80).U8(1)
			.Raw(outfit).Raw(mount).U8(0).U8(0).U16(220).U8(3).U8(4).Raw(c.tail).bytes;
		map->SetCorner(Position(92, 94, 7));
		ASSERT_TRUE(Parse(protocol, Writer().U8(0x69).Pos(100, 100, 7).U16(GROUND).Raw(record).U16(0xFF00).bytes)) << c.version;

		Creature* rat = Creature::GetFromKnown(0x40000001);
		ASSERT_TRUE(rat) << c.version;
		EXPECT_EQ(Stack(map->GetTile(Position(100, 100, 7))), "100x0 c1073741825") << c.version;
		EXPECT_EQ(rat->GetName(), "Rat");
		EXPECT_EQ(rat->GetHealth(), 80);
		EXPECT_EQ(rat->GetDirection(), EAST);
		EXPECT_EQ(rat->GetOutfit().lookType, 128);
		EXPECT_EQ(rat->GetOutfit().lookFeet, 4);
		EXPECT_EQ(rat->GetOutfit().lookMount, c.version >= 870 ? 368 : 0);
		EXPECT_EQ(rat->GetSpeed(), 220);
		EXPECT_EQ(rat->GetSkull(), 3);
		EXPECT_EQ(rat->GetShield(), 4);
		EXPECT_EQ(rat->GetWar(), c.war) << c.version;
		EXPECT_EQ(rat->GetBlocking(), c.blocking) << c.version;

		// The known form: health, direction and outfit change; from 854 on a blocking byte, no war emblem.
		Bytes knownRecord = Writer().U16(0x0062).U32(0x40000001).U8(30).U8(2).U16(0).U16(GROUND).Raw(mount)
			.U8(0).U8(0).U16(100).U8(0).U8(0).Raw(c.known).bytes;
		ASSERT_TRUE(Parse(protocol, Writer().U8(0x69).Pos(100, 100, 7).Raw(knownRecord).U16(0xFF00).bytes)) << c.version;
		EXPECT_EQ(rat->GetHealth(), 30);
		EXPECT_EQ(rat->GetDirection(), SOUTH);
		EXPECT_EQ(rat->GetOutfit().lookTypeEx, GROUND);
		EXPECT_EQ(rat->GetWar(), c.war);
		EXPECT_EQ(rat->GetBlocking(), c.version < 854 || c.known[0] != 0) << c.version;

		// A new record that forgets the rat takes it off the tile it stood on as well.
		Bytes next = Writer().U16(0x0061).U32(0x40000001).U32(0x40000002).Raw(c.typeByte).Str("Bat").U8(100).U8(0)
			.Raw(outfit).Raw(mount).U8(0).U8(0).U16(220).U8(0).U8(0).Raw(c.tail).bytes;
		ASSERT_TRUE(Parse(protocol, Writer().U8(0x69).Pos(101, 100, 7).Raw(next).U16(0xFF00).bytes)) << c.version;
		EXPECT_FALSE(Creature::GetFromKnown(0x40000001));
		EXPECT_EQ(Stack(map->GetTile(Position(100, 100, 7))), "");
		EXPECT_EQ(Stack(map->GetTile(Position(101, 100, 7))), "c1073741826");
		Creature::DeleteKnown();
	}
	EXPECT_EQ(log.Count("dropped"), 0);
	EXPECT_EQ(log.Count("Creature not in list!"), 0);
}

// A record that forgets a creature placed earlier in the same square, or in the same strip, leaves
// no tile pointing at the freed creature (the sanitizers catch a read of it).
TEST_F(ProtocolMapTest, ForgettingACreatureOfTheSquareBeingRead) {
	Bytes outfit = Writer().U16(128).U8(1).U8(2).U8(3).U8(4).U8(3).bytes;
	auto record = [&outfit](uint32_t forget, uint32_t id) {
		return Writer().U16(0x0061).U32(forget).U32(id).Str("Rat").U8(80).U8(1).Raw(outfit)
			.U8(0).U8(0).U16(220).U8(0).U8(0).bytes;
	};
	Protocol* protocol = Make(822);
	map->SetCorner(Position(92, 94, 7));

	ASSERT_TRUE(Parse(protocol, Writer().U8(0x69).Pos(100, 100, 7).U16(GROUND).Raw(record(0, 0x40000001))
		.Raw(record(0x40000001, 0x40000002)).U16(0xFF00).bytes));
	EXPECT_FALSE(Creature::GetFromKnown(0x40000001));
	EXPECT_EQ(Stack(map->GetTile(Position(100, 100, 7))), "100x0 c1073741826");

	// The same in a whole window: the first square's rat is forgotten by the next square's record.
	std::vector<Bytes> squares(8 * MAP_WIDTH * MAP_HEIGHT);
	squares[0] = Writer().U16(GROUND).Raw(record(0, 0x40000003)).bytes;
	squares[1] = Writer().U16(GROUND).Raw(record(0x40000003, 0x40000004)).bytes;
	ASSERT_TRUE(Parse(protocol, Writer().U8(0x64).Pos(100, 100, 7).Raw(Area(squares)).bytes));
	EXPECT_EQ(Stack(map->GetTile(0, 0, 7)), "100x0");
	EXPECT_EQ(Stack(map->GetTile(0, 1, 7)), "100x0 c1073741828");
	EXPECT_EQ(log.Count("dropped"), 0);
}

// A description that names again what the window shows leaves it as a fresh reading
// would: a creature that moved to a square read earlier keeps its new square and light,
// one no longer named leaves the map, a changed square changes, a script number of an
// item is void, and a creature forgotten while its old square waits to be read is gone.
TEST_F(ProtocolMapTest, DescribingTheWindowAgain) {
	Protocol* protocol = Make(822);
	Battle battle;
	map->SetBattle(&battle);
	Bytes outfit = Writer().U16(128).U8(1).U8(2).U8(3).U8(4).U8(3).bytes;
	auto known = [&outfit](uint32_t id, uint8_t light) {
		return Writer().U16(0x0062).U32(id).U8(80).U8(1).Raw(outfit).U8(light).U8(light).U16(220).U8(0).U8(0).bytes;
	};
	auto fresh = [&outfit](uint32_t forget, uint32_t id) {
		return Writer().U16(0x0061).U32(forget).U32(id).Str("Bat").U8(80).U8(1).Raw(outfit)
			.U8(0).U8(0).U16(220).U8(0).U8(0).bytes;
	};
	for (uint32_t id : { 0x40000001u, 0x40000002u }) {
		Creature* creature = new(M_PLACE) Creature();
		creature->SetID(id);
		Creature::AddToKnown(creature);
	}
	Creature* rat = Creature::GetFromKnown(0x40000001);
	Creature* wolf = Creature::GetFromKnown(0x40000002);

	// Squares 0 to 9 of the player's floor: x 92, y 94 to 103.
	auto window = [&](const std::vector<Bytes>& first) {
		std::vector<Bytes> squares(8 * MAP_WIDTH * MAP_HEIGHT);
		for (int i = 0; i < 10; i++)
			squares[i] = Writer().U16(GROUND).U16(STACK).U8(3).bytes;
		for (size_t i = 0; i < first.size(); i++)
			squares[i] = first[i];
		return Writer().U8(0x64).Pos(100, 100, 7).Raw(Area(squares)).bytes;
	};
	Bytes ground = Writer().U16(GROUND).U16(STACK).U8(3).bytes;
	std::vector<Bytes> before = { ground, ground, ground, ground, ground,
		Writer().Raw(ground).Raw(known(0x40000001, 5)).bytes, Writer().Raw(ground).Raw(known(0x40000002, 0)).bytes };
	ASSERT_TRUE(Parse(protocol, window(before)));
	ASSERT_TRUE(Parse(protocol, window(before)));
	EXPECT_EQ(Stack(map->GetTile(0, 5, 7)), "100x0 101x3 c1073741825");
	EXPECT_EQ(rat->pos, Position(92, 99, 7));

	Item* coins = dynamic_cast<Item*>(map->GetTile(0, 3, 7)->GetThingByStackPos(1));
	ASSERT_TRUE(coins);
	double number = LuaScript::RegisterHandle(coins, Item::luaKind);

	// The rat steps to square 1, the wolf is not named, square 2 has four coins.
	std::vector<Bytes> after = { ground, Writer().Raw(ground).Raw(known(0x40000001, 5)).bytes,
		Writer().U16(GROUND).U16(STACK).U8(4).bytes };
	ASSERT_TRUE(Parse(protocol, window(after)));
	EXPECT_EQ(Stack(map->GetTile(0, 1, 7)), "100x0 101x3 c1073741825");
	EXPECT_EQ(Stack(map->GetTile(0, 2, 7)), "100x0 101x4");
	EXPECT_EQ(Stack(map->GetTile(0, 5, 7)), "100x0 101x3");
	EXPECT_EQ(Stack(map->GetTile(0, 6, 7)), "100x0 101x3");
	EXPECT_EQ(rat->pos, Position(92, 95, 7));
	EXPECT_TRUE(rat->light);
	EXPECT_EQ(rat->GetLightLevel(), 5);
	EXPECT_EQ(wolf->pos, Position(0, 0, 0));
	EXPECT_EQ(battle.GetCreatures(), CreaturesList{ rat });
	EXPECT_EQ(Stack(map->GetTile(0, 3, 7)), "100x0 101x3");
	EXPECT_FALSE(LuaScript::GetHandle(number, Item::luaKind));

	// A new creature on square 0 makes the client forget the rat, whose square comes later.
	ASSERT_TRUE(Parse(protocol, window({ Writer().Raw(ground).Raw(fresh(0x40000001, 0x40000003)).bytes })));
	EXPECT_FALSE(Creature::GetFromKnown(0x40000001));
	EXPECT_EQ(Stack(map->GetTile(0, 0, 7)), "100x0 101x3 c1073741827");
	EXPECT_EQ(Stack(map->GetTile(0, 1, 7)), "100x0 101x3");
	EXPECT_EQ(battle.GetCreatures(), CreaturesList{ Creature::GetFromKnown(0x40000003) });

	map->DeleteMap(0, 0, MAP_WIDTH, MAP_HEIGHT, 0, 15);
	map->SetBattle(NULL);
}

// A second creature under an id the cache already holds is refused by the cache, so it
// must reach neither a square nor the battle list: the square alone would own it.
TEST_F(ProtocolMapTest, CreatureUnderAKnownIdStaysOffTheMap) {
	Protocol* protocol = Make(870);
	Battle battle;
	map->SetBattle(&battle);
	map->SetCorner(Position(92, 94, 7));
	Bytes outfit = Writer().U16(128).U8(1).U8(2).U8(3).U8(4).U8(3).U16(0).bytes;
	auto record = [&](const std::string& name) {
		return Writer().U16(0x0061).U32(0).U32(0x40000001).Str(name).U8(80).U8(1).Raw(outfit)
			.U8(0).U8(0).U16(220).U8(0).U8(0).U8(0).U8(1).bytes;
	};
	ASSERT_TRUE(Parse(protocol, Writer().U8(0x69).Pos(100, 100, 7).U16(GROUND).Raw(record("Rat")).U16(0xFF00).bytes));
	ASSERT_TRUE(Parse(protocol, Writer().U8(0x69).Pos(101, 100, 7).U16(GROUND).Raw(record("Bat")).U16(0xFF00).bytes));

	Creature* rat = Creature::GetFromKnown(0x40000001);
	ASSERT_TRUE(rat);
	EXPECT_EQ(rat->GetName(), "Rat");
	EXPECT_EQ(Stack(map->GetTile(Position(100, 100, 7))), "100x0 c1073741825");
	EXPECT_EQ(Stack(map->GetTile(Position(101, 100, 7))), "100x0");
	EXPECT_EQ(battle.GetCreatures(), CreaturesList{ rat });
	EXPECT_EQ(log.Count("Creature duplicate!"), 1);

	map->DeleteMap(0, 0, MAP_WIDTH, MAP_HEIGHT, 0, 15);
	map->SetBattle(NULL);
}

// The floors a descriptor covers, and where each floor's slots lie in the world.
TEST_F(ProtocolMapTest, MapDescriptorFloors) {
	struct Case { uint8_t z; std::vector<int> floors; } cases[] = {
		{ 7, { 7, 6, 5, 4, 3, 2, 1, 0 } },
		{ 8, { 6, 7, 8, 9, 10 } },
		{ 14, { 12, 13, 14, 15 } },
		{ 15, { 13, 14, 15 } },
	};
	for (const Case& c : cases) {
		Protocol* protocol = Make(870);
		// The first square of each floor holds as many stacked coins as the floor's place in the order.
		std::vector<Bytes> squares(c.floors.size() * MAP_WIDTH * MAP_HEIGHT);
		for (size_t f = 0; f < c.floors.size(); f++)
			squares[f * MAP_WIDTH * MAP_HEIGHT] = Writer().U16(STACK).U8((uint8_t)(f + 1)).bytes;
		ASSERT_TRUE(Parse(protocol, Writer().U8(0x64).Pos(100, 100, c.z).Raw(Area(squares)).bytes)) << (int)c.z;
		EXPECT_EQ(map->GetCorner(), Position(92, 94, c.z));
		for (int z = 0; z < MAP_FLOORS; z++) {
			size_t place = std::find(c.floors.begin(), c.floors.end(), z) - c.floors.begin();
			Tile* tile = map->GetTile(0, 0, z);
			if (place == c.floors.size()) {
				EXPECT_FALSE(tile) << (int)c.z << " floor " << z;
				continue;
			}
			ASSERT_TRUE(tile) << (int)c.z << " floor " << z;
			EXPECT_EQ(Stack(tile), "101x" + std::to_string(place + 1)) << (int)c.z << " floor " << z;
			int shift = c.z - z;
			EXPECT_EQ(tile->pos, Position(92 + shift, 94 + shift, (uint8_t)z));
		}
	}
}

// A skip count runs on into the next floor, and a moved window reads only its new strip.
TEST_F(ProtocolMapTest, SkipsRunAcrossFloorsAndStripsMoveTheWindow) {
	Protocol* protocol = Make(842);
	const int perFloor = MAP_WIDTH * MAP_HEIGHT;
	// Floor 7 ends with slot (17, 13); its skip count of 3 empties the first squares of floor 6.
	std::vector<Bytes> squares(8 * perFloor);
	squares[perFloor - 1] = Writer().U16(GROUND).bytes;			// slot (17, 13) of floor 7
	squares[perFloor + 3] = Writer().U16(STACK).U8(1).bytes;	// slot (0, 3) of floor 6
	Bytes area = Area(squares);
	ASSERT_TRUE(Parse(protocol, Writer().U8(0x64).Pos(100, 100, 7).Raw(area).bytes));
	EXPECT_EQ(Stack(map->GetTile(17, 13, 7)), "100x0");
	for (int ny = 0; ny < 3; ny++)
		EXPECT_FALSE(map->GetTile(0, ny, 6));
	EXPECT_EQ(Stack(map->GetTile(0, 3, 6)), "101x1");

	// Up: the bottom row leaves, the new top row is read, the corner moves north.
	std::vector<Bytes> strip(8 * MAP_WIDTH);
	strip[4] = Writer().U16(STACK).U8(7).bytes;	// floor 7, slot (4, 0)
	ASSERT_TRUE(Parse(protocol, Writer().U8(0x65).Raw(Area(strip)).bytes));
	EXPECT_EQ(map->GetCorner(), Position(92, 93, 7));
	Tile* top = map->GetTile(4, 0, 7);
	ASSERT_TRUE(top);
	EXPECT_EQ(Stack(top), "101x7");
	EXPECT_EQ(top->pos, Position(96, 93, 7));
	for (int nx = 0; nx < MAP_WIDTH; nx++)
		EXPECT_FALSE(nx != 4 && map->GetTile(nx, 0, 7)) << nx;
	EXPECT_EQ(Stack(map->GetTile(0, 4, 6)), "101x1");

	// Right: the new column is the last one; the grass that stood there left the window.
	std::vector<Bytes> column(8 * MAP_HEIGHT);
	column[13] = Writer().U16(GROUND).bytes;
	ASSERT_TRUE(Parse(protocol, Writer().U8(0x66).Raw(Area(column)).bytes));
	EXPECT_EQ(map->GetCorner(), Position(93, 93, 7));
	ASSERT_TRUE(map->GetTile(17, 13, 7));
	EXPECT_EQ(map->GetTile(17, 13, 7)->pos, Position(110, 106, 7));
	EXPECT_EQ(Stack(map->GetTile(3, 0, 7)), "101x7");

	// Down and left bring back empty strips.
	ASSERT_TRUE(Parse(protocol, Writer().U8(0x67).Raw(Area(std::vector<Bytes>(8 * MAP_WIDTH))).bytes));
	ASSERT_TRUE(Parse(protocol, Writer().U8(0x68).Raw(Area(std::vector<Bytes>(8 * MAP_HEIGHT))).bytes));
	EXPECT_EQ(map->GetCorner(), Position(92, 94, 7));
	EXPECT_FALSE(map->GetTile(0, 0, 7));
	EXPECT_FALSE(map->GetTile(17, 13, 7));
	EXPECT_EQ(log.Count("dropped"), 0);
}

// What the client cannot follow drops the rest of the frame with a log line; nothing is left
// half-owned and the next frame is read as usual.
TEST_F(ProtocolMapTest, BadDescriptionsDropTheFrame) {
	struct Case { const char* name; int version; Bytes frame; const char* logged; } cases[] = {
		{ "unknown item", 870, Writer().U8(0x69).Pos(100, 100, 7).U16(GROUND).U16(NO_TYPE).U16(0xFF00).bytes,
			"Protocol::GetThing()] Unknown item id [900]!" },
		{ "uncached creature", 854, Writer().U8(0x69).Pos(100, 100, 7).U16(0x0062).U32(77).U8(1).bytes,
			"Protocol854::GetCreature()] Known creature pointer is NULL!" },
		{ "record cut short", 910, Writer().U8(0x69).Pos(100, 100, 7).U16(0x0061).U32(0).U32(5).U8(1).U16(40).Str("x").bytes,
			"Protocol910::GetCreature()] Packet too short!" },
		{ "new creature cut in its outfit", 822,
			Writer().U8(0x69).Pos(100, 100, 7).U16(0x0061).U32(0).U32(6).Str("Bat").U8(1).U8(1).U16(128).U8(1).bytes,
			"Protocol::GetOutfit()] Packet too short!" },
		{ "floor beyond the window", 870, Writer().U8(0x64).Pos(100, 100, 16).U16(0xFF00).bytes,
			"Protocol::ParseMapDescriptor()] Position outside the map window!" },
		{ "strip cut short", 870, Writer().U8(0x65).U16(STACK).bytes, "Protocol::GetThing()] Packet too short!" },
	};
	for (const Case& c : cases) {
		Protocol* protocol = Make(c.version);
		map->SetCorner(Position(92, 94, 7));
		int before = log.Count(c.logged);
		EXPECT_FALSE(Parse(protocol, c.frame)) << c.name;
		EXPECT_EQ(log.Count(c.logged), before + 1) << c.name;
		EXPECT_TRUE(Parse(protocol, {})) << c.name;
	}
	// The creature cut short before the cache took it is gone; the one cut in its outfit stays cached.
	EXPECT_FALSE(Creature::GetFromKnown(5));
	EXPECT_TRUE(Creature::GetFromKnown(6));
}

// A square outside the window is read and dropped: the frame goes on after it, no slot changes, and
// a creature it named stays in the cache, off every tile.
TEST_F(ProtocolMapTest, SquareOutsideTheWindowIsReadAndDropped) {
	Bytes outfit = Writer().U16(128).U8(1).U8(2).U8(3).U8(4).U8(3).bytes;
	Bytes rat = Writer().U16(0x0061).U32(0).U32(0x40000009).Str("Rat").U8(80).U8(1).Raw(outfit)
		.U8(0).U8(0).U16(220).U8(0).U8(0).bytes;
	struct Case { const char* name; Bytes position; } cases[] = {
		{ "east of the window", Writer().Pos(130, 100, 7).bytes },
		{ "floor beyond the window", Writer().Pos(100, 100, 16).bytes },
	};
	for (const Case& c : cases) {
		Protocol* protocol = Make(822);
		map->SetCorner(Position(92, 94, 7));
		map->SetTile(Position(100, 100, 7), NULL);
		// The square inside the window comes after the one outside it, in the same frame.
		EXPECT_TRUE(Parse(protocol, Writer().U8(0x69).Raw(c.position).U16(GROUND).U16(STACK).U8(3).Raw(rat).U16(0xFF00)
			.U8(0x69).Pos(100, 100, 7).U16(GROUND).U16(0xFF00).bytes)) << c.name;
		EXPECT_EQ(Stack(map->GetTile(Position(100, 100, 7))), "100x0") << c.name;
		Creature* creature = Creature::GetFromKnown(0x40000009);
		ASSERT_TRUE(creature) << c.name;
		EXPECT_EQ(creature->pos, Position(0, 0, 0)) << c.name;
		Creature::DeleteKnown();
	}
	EXPECT_EQ(log.Count("dropped"), 0);
}

}
