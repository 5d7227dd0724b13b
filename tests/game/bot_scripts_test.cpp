// The bot's shipped scripts: each loads with the shared library. The cave bot's script
// against a small world: it eats listed food that the player carries, opens the body of a creature the player killed, moves the listed loot into
// the loot bag and closes the body, walks to bodies or leaves them, and walks the
// waypoints only while the player attacks nobody. The world is changed between the
// script's steps as the server's answers would change it.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "core/luascript.h"
#include "support/protocol_world.h"
#include "support/recording_protocol.h"
#include "support/temp_tree.h"
#include "world/container.h"
#include "world/minimap.h"

using namespace protocolworld;

namespace {

typedef std::vector<std::string> Lines;

enum CaveItem : uint16_t {
	CORPSE = 110,	// a container
	FOOD = 111,
	GOLD = 112,		// stackable
	JUNK = 113,
	BAG = 114,		// a container
};

const uint32_t RAT = 5;

const char* const SCRIPTS[] = { "botlib.lua", "healing.lua", "manarefill.lua", "aimbot.lua", "cavebot.lua" };

class CaveBotTest : public ProtocolWorldTest {
protected:
	void SetUp() override {
		ProtocolWorldTest::SetUp();
		AddType(CORPSE)->container = true;
		AddType(BAG)->container = true;
		AddType(FOOD);
		AddType(GOLD)->stackable = true;
		AddType(JUNK);
		protocol = new(M_PLACE) RecordingProtocol(game);
		game->SetProtocol(protocol);
		PutPlayer(CENTER);
		// Ways are found over the minimap's squares.
		map->SetMiniMap(&minimap);

		// The shipped scripts, in a scripts folder of the test's working tree.
		for (const char* name : SCRIPTS)
			WriteTestFile(std::string("scripts/") + name,
				ReadTestFile(std::string(VELMORA_SOURCE_DIR "/resources/scripts/") + name));
		L = luaL_newstate();
		luaL_openlibs(L);
		LuaScript::RegisterFunctions(L);
		ASSERT_EQ(Do("dofile('scripts/cavebot.lua')"), "");
	}

	void TearDown() override {
		lua_close(L);
		for (uint8_t index : opened)
			if (Container::GetContainer(index))
				Container::RemoveContainer(index);
		Container::ResetLastIndex();
		map->SetMiniMap(NULL);
		game->SetProtocol(NULL);
		delete_debug(protocol, M_PLACE);
		ProtocolWorldTest::TearDown();
	}

	std::string Do(const std::string& code) {
		if (luaL_dostring(L, code.c_str()) == 0)
			return "";
		std::string error = lua_tostring(L, -1);
		lua_pop(L, 1);
		return error;
	}

	// The bot with the arguments the bot starts it with: check bodies, move to bodies,
	// eat food, take loot, the loot bag, the food list and the loot list.
	void Start(const std::vector<std::string>& args) {
		std::string table = "{";
		for (const std::string& arg : args)
			table += "'" + arg + "',";
		ASSERT_EQ(Do("cave = CaveBot.new(" + table + "})"), "");
	}

	// One step of the script at a moment (ms), and what it asked of the server.
	Lines Step(int now) {
		std::string error = Do("CaveBot.step(cave, " + std::to_string(now) + ")");
		EXPECT_EQ(error, "");
		return protocol->Take();
	}

	// A container the server opened at an index, with items (id, count) in order.
	Container* Open(uint8_t index, uint16_t id, uint16_t places, const std::vector<std::pair<uint16_t, uint8_t>>& items) {
		Container* container = new(M_PLACE) Container(index, id, "box", places, false);
		for (const auto& entry : items)
			container->AddItem(NewItem(entry.first, entry.second), true);
		Container::AddContainer(container);
		opened.push_back(index);
		return container;
	}

	static Item* NewItem(uint16_t id, uint8_t count) {
		Item* item = new(M_PLACE) Item();
		item->SetID(id);
		item->SetCount(count);
		return item;
	}

	// The creature dies as the server tells it: it leaves the world, the attack on it
	// ends, and its body lies where it stood.
	void Kill(Creature* creature, uint16_t body) {
		Position pos = creature->pos;
		map->ForgetCreature(creature);
		creature->pos = Position(0, 0, 0);
		if (Player::GetAttackID() == creature->GetID())
			Player::SetAttackID(0);
		PutItem(pos, body);
	}

	RecordingProtocol* protocol = nullptr;
	lua_State* L = nullptr;
	std::vector<uint8_t> opened;
	MiniMap minimap;
};

}

// Each script loads the library into its own state and gives the bot its entry.
TEST_F(CaveBotTest, EveryShippedScriptLoadsWithTheLibrary) {
	for (const char* name : SCRIPTS) {
		SCOPED_TRACE(name);
		lua_State* state = luaL_newstate();
		luaL_openlibs(state);
		LuaScript::RegisterFunctions(state);
		std::string error;
		if (luaL_dofile(state, (std::string("scripts/") + name).c_str()) != 0)
			error = lua_tostring(state, -1);
		EXPECT_EQ(error, "");
		lua_getglobal(state, "bot");
		EXPECT_TRUE(lua_istable(state, -1));
		lua_getglobal(state, "main");
		EXPECT_EQ(lua_isfunction(state, -1) != 0, std::string(name) != "botlib.lua");
		lua_close(state);
	}
}

// Food is eaten from the first place that holds a listed id, then not again before the
// next meal is due; lists that name no food the player carries eat nothing.
TEST_F(CaveBotTest, EatsListedFoodThePlayerCarries) {
	Open(0, BAG, 5, { { JUNK, 0 }, { FOOD, 0 } });
	Start({ "0", "0", "1", "0", "0", "999 111", "" });
	EXPECT_EQ(Step(0), Lines({ "use 65535/64/1:0 111 in 1" }));
	EXPECT_EQ(Step(1000), Lines());
	EXPECT_EQ(Step(60000), Lines({ "use 65535/64/1:0 111 in 1" }));

	// In the inventory first: its slots have places of their own.
	player.GetInventory()->TransformItem(2, NewItem(FOOD, 0));
	EXPECT_EQ(Step(120000), Lines({ "use 65535/3/0:0 111 in 1" }));

	struct Case { const char* eat; const char* food; } nothing[] = {
		{ "0", "111" },             // eating is off
		{ "1", "999 115" },         // nothing listed is carried
		{ "1", "ham 111.5 0 70000" },  // names and numbers that are no item id
	};
	for (const Case& c : nothing) {
		SCOPED_TRACE(c.food);
		Start({ "0", "0", c.eat, "0", "0", c.food, "" });
		EXPECT_EQ(Step(0), Lines());
	}
}

// The target dies next to the player: its body opens at the first free index, each
// listed item goes into the loot bag's first free slot (from the body's last slot,
// one move per step, as the server answers each), and the body closes.
TEST_F(CaveBotTest, OpensTheBodyOfTheKilledTargetAndTakesItsLoot) {
	Container* bag = Open(0, BAG, 4, {});
	Creature* rat = PutCreature(RAT, Position(101, 100, 7));
	Player::SetAttackID(RAT);
	Start({ "1", "0", "0", "1", "0", "", "112" });
	EXPECT_EQ(Step(0), Lines());

	Kill(rat, CORPSE);
	EXPECT_EQ(Step(100), Lines({ "use 101/100/7:1 110 in 1" }));
	EXPECT_EQ(Step(200), Lines());  // not open yet

	Container* body = Open(1, CORPSE, 5, { { GOLD, 7 }, { JUNK, 0 }, { GOLD, 3 } });
	EXPECT_EQ(Step(300), Lines({ "move 65535/65/2:0 112 to 65535/64/0 x3" }));
	body->RemoveItem(2);
	bag->AddItem(NewItem(GOLD, 3), false);
	EXPECT_EQ(Step(400), Lines({ "move 65535/65/0:0 112 to 65535/64/1 x7" }));
	body->RemoveItem(0);
	bag->AddItem(NewItem(GOLD, 7), false);
	EXPECT_EQ(Step(500), Lines({ "close 1" }));
	Container::RemoveContainer(1);
	EXPECT_EQ(Step(600), Lines());

	// Moves the server refuses are not asked for without end: no more than the body
	// held items.
	Creature* bat = PutCreature(RAT + 1, Position(99, 100, 7), "Bat");
	Player::SetAttackID(RAT + 1);
	EXPECT_EQ(Step(700), Lines());
	Kill(bat, CORPSE);
	EXPECT_EQ(Step(800), Lines({ "use 99/100/7:1 110 in 1" }));
	Open(1, CORPSE, 5, { { GOLD, 2 }, { JUNK, 0 } });
	Lines sent;
	for (int now = 900; now < 1500; now += 100) {
		Lines step = Step(now);
		sent.insert(sent.end(), step.begin(), step.end());
	}
	EXPECT_EQ(sent, Lines({ "move 65535/65/0:0 112 to 65535/64/2 x2", "move 65535/65/0:0 112 to 65535/64/2 x2", "close 1" }));
}

// What becomes of a target that leaves: in each case the script runs four steps, and
// a body it asks to open is opened holding one piece of listed loot.
TEST_F(CaveBotTest, BodiesItOpensWalksToOrLeaves) {
	struct Case {
		const char* what;
		std::vector<std::string> args;
		Position at;
		bool dies;          // else the player turns to another creature, which lives on
		uint16_t left;      // what lies on the square afterwards
		uint16_t bagPlaces; // of the loot bag at index 0
		Lines sent;
	} cases[] = {
		{ "bodies not checked", { "0", "0", "0", "1", "0", "", "112" }, Position(101, 100, 7), true, CORPSE, 4, {} },
		{ "out of reach", { "1", "0", "0", "1", "0", "", "112" }, Position(103, 100, 7), true, CORPSE, 4, {} },
		{ "walked to", { "1", "1", "0", "1", "0", "", "112" }, Position(103, 100, 7), true, CORPSE, 4, { "walk 1" } },
		{ "on another floor", { "1", "1", "0", "1", "0", "", "112" }, Position(101, 100, 6), true, CORPSE, 4, {} },
		{ "no body there", { "1", "1", "0", "1", "0", "", "112" }, Position(101, 100, 7), true, JUNK, 4, {} },
		{ "still alive", { "1", "1", "0", "1", "0", "", "112" }, Position(101, 100, 7), false, CORPSE, 4, {} },
		{ "no loot taken", { "1", "0", "0", "0", "0", "", "112" }, Position(101, 100, 7), true, CORPSE, 4,
			{ "use 101/100/7:1 110 in 1" } },
		{ "loot bag not open", { "1", "0", "0", "1", "7", "", "112" }, Position(101, 100, 7), true, CORPSE, 4,
			{ "use 101/100/7:1 110 in 1", "close 1" } },
		{ "loot bag full", { "1", "0", "0", "1", "0", "", "112" }, Position(101, 100, 7), true, CORPSE, 0,
			{ "use 101/100/7:1 110 in 1", "close 1" } },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		Open(0, BAG, c.bagPlaces, {});
		if (c.at.z != CENTER.z)
			PutItem(c.at, GROUND);
		Creature* rat = PutCreature(RAT, c.at);
		rat->SetHealth(100);
		PutCreature(RAT + 1, Position(99, 100, 7), "Bat");
		Player::SetAttackID(RAT);
		ASSERT_NO_FATAL_FAILURE(Start(c.args));
		EXPECT_EQ(Step(0), Lines());
		if (c.dies)
			Kill(rat, c.left);
		else {
			PutItem(c.at, c.left);
			Player::SetAttackID(RAT + 1);
		}

		Lines sent;
		for (int i = 1; i <= 4; i++) {
			Lines step = Step(i * 100);
			sent.insert(sent.end(), step.begin(), step.end());
			if (!step.empty() && step[0].compare(0, 4, "use ") == 0)
				Open(1, CORPSE, 5, { { GOLD, 1 } });
		}
		EXPECT_EQ(sent, c.sent);

		Player::SetAttackID(0);
		Creature::DeleteKnown();
		SetWindow(CENTER);
		PutPlayer(CENTER);
		for (uint8_t index : opened)
			if (Container::GetContainer(index))
				Container::RemoveContainer(index);
		opened.clear();
		protocol->Take();
	}
}

// The waypoints of the minimap are walked one step at a time, and not while the
// player attacks.
TEST_F(CaveBotTest, WalksTheWaypointsWhileNotAttacking) {
	minimap.AddWaypoint(Position(100, 102, 7), Waypoint(1, ""), 0);
	PutCreature(RAT, Position(99, 100, 7));
	Player::SetAttackID(RAT);
	Start({ "0", "0", "0", "0", "0", "", "" });
	EXPECT_EQ(Step(0), Lines());
	Player::SetAttackID(0);
	EXPECT_EQ(Step(100), Lines({ "walk 2" }));
}
