/*
 * Calls the functions that scripts use to read and change the world, and compares what they return
 * with the C++ objects behind them. The fixture joins a Game to a Map, MiniMap, Battle and Player
 * and registers the functions in a new Lua state. Eval runs one expression and turns its result
 * into text through the Lua function dump, so a number, a table or nil can be checked with one
 * string comparison. The tests then take parts away, such as the minimap, the battle list or the
 * Game itself, and check which empty result each call falls back to.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/allocator.h"
#include "game/battle.h"
#include "world/container.h"
#include "world/creature.h"
#include "game/game.h"
#include "world/item.h"
#include "core/luascript.h"
#include "world/map.h"
#include "world/minimap.h"
#include "world/player.h"
#include "support/world_items.h"
#include "world/tile.h"

using namespace worlditems;

namespace {

// World position of cell (0, 0) of the map window; home lies 8 squares east and 6 south of it.
const Position corner(1000, 2000, 7);
// The player stands on cell (8, 6) of the map window.
const Position home(1008, 2006, 7);
// Scripts see this id in decimal, as 268435457.
const uint32_t OWN = 0x10000001;

// Scripts against a small world: a controller with a map, its minimap and
// battle list, and the player. The minimap has no folder, so nothing reaches the disk.
class WorldLuaTest : public ::testing::Test {
protected:
	// Held by pointer so that a test can destroy the controller early, while the map, minimap,
	// battle list and player below live on.
	std::unique_ptr<Game> game;
	Map map;
	MiniMap minimap;
	Battle battle;
	Player player;
	lua_State* L = NULL;

	void SetUp() override {
		ASSERT_TRUE(LoadWorldItems());
		game.reset(new Game);
		game->SetMap(&map);
		game->SetPlayer(&player);
		map.SetCorner(corner);
		map.SetMiniMap(&minimap);
		map.SetBattle(&battle);
		// Covers 256 by 256 squares on floor 7, from 127 before the player to 128 past it, with a
		// last value of 100, which lets paths through. The path test closes squares by setting
		// that value to 0.
		for (int x = 0; x < 256; x++)
			for (int y = 0; y < 256; y++)
				minimap.SetPix(corner, Position(home.x + x - 127, home.y + y - 127, 7), 1, 100);

		// Set before the creature is added, so that it can be told to be the player's own and
		// stays out of the battle list.
		Player::SetCreatureID(OWN);
		Add(OWN, "Me", 0, 0, 7);

		L = luaL_newstate();
		luaL_openlibs(L);
		LuaScript::RegisterFunctions(L);
		// A value as text, tables with their keys sorted, so that one string compares a whole result.
		ASSERT_EQ(luaL_dostring(L,
			"function dump(v)\n"
			"  if type(v) ~= 'table' then return tostring(v) end\n"
			"  local keys = {}\n"
			"  for k in pairs(v) do keys[#keys + 1] = k end\n"
			"  table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)\n"
			"  local out = {}\n"
			"  for _, k in ipairs(keys) do out[#out + 1] = tostring(k) .. '=' .. dump(v[k]) end\n"
			"  return '{' .. table.concat(out, ',') .. '}'\n"
			"end\n"), 0);
	}

	void TearDown() override {
		// Still NULL if SetUp stopped at loading the items, as a failed ASSERT returns at once
		// while TearDown runs all the same.
		if (L)
			lua_close(L);
		// Tiles go before the creatures: a tile that is destroyed still writes to the creatures
		// standing on it, resetting their position and light, so the cache must not have freed
		// them yet.
		map.DeleteMap(0, 0, MAP_WIDTH, MAP_HEIGHT, 0, MAP_FLOORS - 1);
		Creature::DeleteKnown();
		Player::SetCreatureID(0);
		game.reset();
		Item::ReleaseItems();
	}

	// The result of a Lua expression through dump; the error text when it fails.
	std::string Eval(const std::string& expr) {
		// A function that returns nothing leaves the parameter of dump nil and gives the text nil,
		// so setters can be run through here too. Both ways out pop the one value left on the
		// stack.
		if (luaL_dostring(L, ("return dump(" + expr + ")").c_str()) != 0) {
			// Copied before the pop, since Lua may collect the text once it has left the stack.
			std::string error = lua_tostring(L, -1);
			lua_pop(L, 1);
			return "error: " + error;
		}
		std::string result = lua_tostring(L, -1);
		lua_pop(L, 1);
		return result;
	}

	// A known creature (dx, dy) from the player, in the battle list unless it is the player's.
	Creature* Add(uint32_t id, const char* name, int dx, int dy, uint8_t z) {
		Creature* creature = new(M_PLACE) Creature;
		creature->SetID(id);
		creature->SetName(name);
		creature->pos = Position(home.x + dx, home.y + dy, z);
		// The cache owns the creature from here on. A tile accepts only cached creatures, so this
		// has to come before Put. Adding sets a position but places the creature on no tile.
		Creature::AddToKnown(creature);
		battle.AddCreature(creature);
		return creature;
	}

	Item* NewItem(uint16_t id, uint8_t count = 0) {
		Item* item = new(M_PLACE) Item;
		item->SetID(id);
		item->SetCount(count);
		return item;
	}

	// A tile (dx, dy) from the player, owning the things given.
	Tile* Put(int dx, int dy, std::initializer_list<Thing*> things) {
		Tile* tile = new(M_PLACE) Tile;
		tile->pos = Position(home.x + dx, home.y + dy, 7);
		for (Thing* thing : things)
			EXPECT_TRUE(tile->AddThing(thing));
		tile->SortThings();
		// Map cells are counted from the corner, and the player's cell is (8, 6): Put(1, 0) fills
		// cell (9, 6), which is world position (1009, 2006, 7). The map keeps the tile until
		// DeleteMap frees it.
		map.SetTile(8 + dx, 6 + dy, 7, tile);
		return tile;
	}

	// The same text serves both ways: Lua reads it as a table to pass in, and dump prints a
	// position in just this form.
	std::string Pos(int dx, int dy, int z = 7) {
		return "{x=" + std::to_string(home.x + dx) + ",y=" + std::to_string(home.y + dy) + ",z=" + std::to_string(z) + "}";
	}
};

}

TEST_F(WorldLuaTest, PathsKeepTheArrivingStepFirst) {
	EXPECT_EQ(Eval("getPathTo(" + Pos(1, 0) + ")"), "{1=1}");

	// A corridor that only allows east, then south-east.
	for (int x = -3; x <= 3; x++)
		for (int y = -3; y <= 3; y++)
			if (x != 0 || y != 0)
				minimap.SetPix(corner, Position(home.x + x, home.y + y, 7), 1, 0);
	minimap.SetPix(corner, Position(home.x + 1, home.y, 7), 1, 100);
	minimap.SetPix(corner, Position(home.x + 2, home.y + 1, 7), 1, 100);
	// The table runs backwards: entry 1 is the last step, 6 for south-east, and the final entry is
	// the first one to walk, 1 for east. A script takes its steps from the end.
	EXPECT_EQ(Eval("getPathTo(" + Pos(2, 1) + ")"), "{1=6,2=1}");

	// No way there: an empty table, which a script can still count.
	EXPECT_EQ(Eval("getPathTo(" + Pos(3, 3) + ")"), "{}");
	// The square one to the east is open on floor 7, so it is the other floor alone that leaves
	// this without a path.
	EXPECT_EQ(Eval("getPathTo(" + Pos(1, 0, 6) + ")"), "{}");
	EXPECT_EQ(Eval("#getPathTo(" + Pos(3, 3) + ")"), "0");
	// No target at all, or no player: nothing.
	EXPECT_EQ(Eval("getPathTo({x = 0, y = 0, z = 0})"), "nil");
	EXPECT_EQ(Eval("getPathTo()"), "nil");
	// Paths start at the player, so without one there is no start and the call returns nil, not
	// the empty table of a target that cannot be reached.
	game->SetPlayer(NULL);
	EXPECT_EQ(Eval("getPathTo(" + Pos(1, 0) + ")"), "nil");
}

TEST_F(WorldLuaTest, WaypointsByIndex) {
	EXPECT_EQ(Eval("getWaypointsSize()"), "0");
	// An index past the end gives a blank waypoint with all its fields, so a script can read pos.x
	// without testing for nil first.
	EXPECT_EQ(Eval("getWaypoint(0)"), "{comment=,pos={x=0,y=0,z=0},type=0}");

	minimap.AddWaypoint(Position(1, 2, 7), Waypoint(4, "well"), 0xFFFF);
	minimap.AddWaypoint(Position(3, 4, 7), Waypoint(5, "bridge"), 0xFFFF);
	minimap.AddWaypoint(Position(5, 6, 8), Waypoint(6, "cave"), 0xFFFF);
	EXPECT_EQ(Eval("getWaypointsSize()"), "3");
	EXPECT_EQ(Eval("getWaypoint(2)"), "{comment=cave,pos={x=5,y=6,z=8},type=6}");
	// The fraction is dropped, so 1.9 means index 1.
	EXPECT_EQ(Eval("getWaypoint(1.9)"), "{comment=bridge,pos={x=3,y=4,z=7},type=5}");
	EXPECT_EQ(Eval("getWaypoint(3)"), "{comment=,pos={x=0,y=0,z=0},type=0}");
	// A negative index is raised to 0 and gives the first waypoint, unlike one past the end, which
	// gives a blank.
	EXPECT_EQ(Eval("getWaypoint(-1)"), "{comment=well,pos={x=1,y=2,z=7},type=4}");

	map.SetMiniMap(NULL);
	EXPECT_EQ(Eval("getWaypointsSize()"), "0");
	EXPECT_EQ(Eval("getWaypoint(0)"), "{comment=,pos={x=0,y=0,z=0},type=0}");
}

TEST_F(WorldLuaTest, ItemTablesOfATile) {
	Creature* rat = Add(0x40000001, "Rat", 1, 0, 7);
	Item* ground = NewItem(ACTION_GROUND);
	Item* arch = NewItem(TOP3);
	Item* coins = NewItem(PLAIN_A, 7);
	// Stack: ground 0, arch 1, rat 2, coins 3.
	Tile* tile = Put(1, 0, { ground, arch, rat, coins });
	ASSERT_EQ(tile->GetThingStackPos(rat), 2);
	std::string pos = Pos(1, 0);
	// What item functions return where there is no item: a table with all its fields, not nil.
	const std::string zeros = "{count=0,id=0,pointer=0,stack=0}";

	// Position 2 exists but holds the rat, and a creature is no item; position 4 is one past the
	// coins.
	EXPECT_EQ(Eval("getItemByStackPos(" + pos + ", 2)"), zeros);
	EXPECT_EQ(Eval("getItemByStackPos(" + pos + ", 4)"), zeros);
	EXPECT_EQ(Eval("getItemByStackPos(" + pos + ", 3).count"), "7");
	EXPECT_EQ(Eval("getItemByStackPos(" + pos + ", 3).stack"), "3");
	EXPECT_EQ(Eval("getTopTopItem(" + pos + ").id"), std::to_string(TOP3));
	EXPECT_EQ(Eval("getTopTopItem(" + pos + ").stack"), "1");
	EXPECT_EQ(Eval("getTopDownItem(" + pos + ").id"), std::to_string(PLAIN_A));
	EXPECT_EQ(Eval("getTopDownItem(" + pos + ").stack"), "3");

	// The pointer is the item's number for other functions, the same at every call.
	std::string number = Eval("getItemByStackPos(" + pos + ", 0).pointer");
	// The number goes back in as the double that Lua holds, together with the kind of object
	// expected, and must lead to the very item placed at position 0.
	EXPECT_EQ(LuaScript::GetHandle(std::stod(number), Item::luaKind), ground);
	EXPECT_EQ(Eval("getTopDownItem(" + pos + ").pointer"), Eval("getItemByStackPos(" + pos + ", 3).pointer"));

	// Left out, the use-with flag is false.
	EXPECT_EQ(Eval("getUseableItem(" + pos + ")"), Eval("getUseableItem(" + pos + ", 0)"));
	EXPECT_EQ(Eval("getUseableItem(" + pos + ", 0).id"), std::to_string(PLAIN_A));

	// No tile, a floor not held, a position outside the window.
	EXPECT_EQ(Eval("getTopDownItem(" + Pos(2, 0) + ")"), zeros);
	EXPECT_EQ(Eval("getUseableItem(" + Pos(1, 0, 3) + ", 1)"), zeros);
	EXPECT_EQ(Eval("getItemByStackPos(" + Pos(40, 0) + ", 0)"), zeros);

	// Once the tile is gone, the number names nothing.
	map.SetTile(9, 6, 7, NULL);
	// Frees the three items along with the tile; the rat stays with the cache.
	delete_debug(tile, M_PLACE);
	EXPECT_EQ(LuaScript::GetHandle(std::stod(number), Item::luaKind), nullptr);
}

TEST_F(WorldLuaTest, ArrowsOfTheGameView) {
	// The arrows are static and shared by all maps, so marks left by another test would upset the
	// check for an empty set below.
	Map::ClearPositionArrows();
	EXPECT_EQ(Eval("addPositionArrow(" + Pos(1, 1) + ")"), "nil");
	EXPECT_EQ(Map::posArrows.count(Position(home.x + 1, home.y + 1, 7)), 1u);
	Eval("removePositionArrow(" + Pos(1, 1) + ")");
	// No arrow was set here; removing it anyway does nothing.
	Eval("removePositionArrow(" + Pos(2, 2) + ")");
	EXPECT_TRUE(Map::posArrows.empty());
	// Nothing outside a window needs to clear all marks at once.
	EXPECT_EQ(Eval("type(clearPositionArrows)"), "nil");

	Eval("setDirectionPosition(" + Pos(5, 5) + ")");
	EXPECT_EQ(player.GetDirectionPos(), Position(home.x + 5, home.y + 5, 7));
	// A position of zeros is stored like any other and stands for no direction.
	Eval("setDirectionPosition({x = 0, y = 0, z = 0})");
	EXPECT_EQ(player.GetDirectionPos(), Position(0, 0, 0));
}

TEST_F(WorldLuaTest, MiniMapZoomAndLevel) {
	EXPECT_NE(Eval("getMiniMap()"), "0");
	EXPECT_EQ(Eval("getMiniMapZoom(getMiniMap())"), "2");
	Eval("setMiniMapZoom(getMiniMap(), 3)");
	EXPECT_EQ(Eval("getMiniMapZoom(getMiniMap())"), "3");
	// The change is a factor, not a sum: 3 times 2 gives 6. Once more would give 12, which is past
	// the range and is dropped, not cut to the limit. A factor that is not a number and a zoom of
	// 0 are dropped in the same way.
	Eval("changeMiniMapZoom(getMiniMap(), 2)");
	EXPECT_EQ(Eval("getMiniMapZoom(getMiniMap())"), "6");
	// Past the range zooming keeps: unchanged.
	Eval("changeMiniMapZoom(getMiniMap(), 2)");
	Eval("changeMiniMapZoom(getMiniMap(), 0/0)");
	Eval("setMiniMapZoom(getMiniMap(), 0)");
	EXPECT_EQ(Eval("getMiniMapZoom(getMiniMap())"), "6");
	Eval("resetMiniMapZoom(getMiniMap())");
	EXPECT_EQ(minimap.GetZoom(), 2.0f);

	// Number 0, or a number that names no minimap, does nothing.
	EXPECT_EQ(Eval("getMiniMapZoom(0)"), "0");
	// Adding 1000 makes a number no object was given, so the lookup finds nothing and the result
	// is the same as for 0.
	EXPECT_EQ(Eval("getMiniMapZoom(getMiniMap() + 1000)"), "0");
	Eval("setMiniMapZoom(0, 5)");
	EXPECT_EQ(minimap.GetZoom(), 2.0f);

	// The level is the game map's, whatever minimap number is given.
	Eval("changeMiniMapLevel(0, -1)");
	EXPECT_EQ(minimap.GetOffsetLevel(), -1);
	Eval("changeMiniMapLevel(0, -7)");
	// Cut to a signed byte, 255 would turn into -1 and move the level to -2. Like the -7 before
	// it, which would lead to -8, it is refused and the level stays at -1.
	Eval("changeMiniMapLevel(0, 256 - 1)");
	EXPECT_EQ(minimap.GetOffsetLevel(), -1);
	Eval("resetMiniMapLevel(0)");
	EXPECT_EQ(minimap.GetOffsetLevel(), 0);

	map.SetMiniMap(NULL);
	EXPECT_EQ(Eval("getMiniMap()"), "0");
}

TEST_F(WorldLuaTest, CreaturesByIdAndName) {
	Creature* rat = Add(0x40000001, "Rat", 7, -7, 6);
	Add(0x40000002, "Bat", 8, 0, 7);
	Add(0x40000003, "Cat", -3, 8, 7);
	rat->SetHealth(40);
	rat->SetSkull(3);
	rat->SetShield(2);
	rat->SetWar(1);
	rat->SetStep(0.5f);

	struct Case { const char* call; const char* result; };
	// The reach is the greater of the two offsets without their signs, and the floor does not
	// matter. Rat at (7, -7) on floor 6 is found within 7 but not 6; Bat at (8, 0) and Cat at (-3,
	// 8) need 8. A reach left out finds none of them, and names must match in case. Id 0x40000001
	// reads 1073741825 in the results.
	const Case cases[] = {
		{ "getCreatureID('Rat', 7)", "1073741825" },
		{ "getCreatureID('Rat', 7.9)", "1073741825" },
		{ "getCreatureID('Rat', 6)", "0" },
		{ "getCreatureID('Rat')", "0" },
		{ "getCreatureID('rat', 7)", "0" },
		{ "getCreatureID('RAT', 100)", "0" },
		{ "getCreatureID('Bat', 7)", "0" },
		{ "getCreatureID('Bat', 8)", "1073741826" },
		{ "getCreatureID('Cat', 7)", "0" },
		{ "getCreatureID('Cat', 8)", "1073741827" },
		// The player's own creature is not in the battle list.
		{ "getCreatureID('Me')", "0" },
		{ "getCreatureName(0x40000001)", "Rat" },
		{ "getCreaturePosition(0x40000001)", "{x=1015,y=1999,z=6}" },
		{ "getCreatureHealth(0x40000001)", "40" },
		{ "getCreatureSkull(0x40000001)", "3" },
		{ "getCreatureShield(0x40000001)", "2" },
		{ "getCreatureWar(0x40000001)", "1" },
		{ "getCreatureStep(0x40000001)", "0.5" },
		// Ids the cache does not hold, and numbers that are no ids.
		{ "getCreatureName(0x40000009)", "" },
		{ "getCreaturePosition(0x40000009)", "{x=0,y=0,z=0}" },
		{ "getCreatureHealth(0x40000009)", "0" },
		{ "getCreatureShine(0x40000009)", "0" },
		{ "getCreatureStep(0x40000009)", "0" },
		{ "getCreatureName(0x40000001 + 2^32)", "" },
		{ "getCreatureName(-1)", "" },
		{ "getCreatureName()", "" },
	};
	// Rat's id plus 2^32 has the same low 32 bits as the id itself, so a plain cut to 32 bits
	// would name Rat. The empty result shows that such a number is refused instead.
	for (const Case& c : cases)
		EXPECT_EQ(Eval(c.call), c.result) << c.call;

	Eval("setCreatureName(0x40000001, 'Mouse')");
	Eval("setCreatureShine(0x40000001, 0xFF00FF)");
	Eval("setCreatureName(0x40000009, 'Ghost')");
	EXPECT_EQ(rat->GetName(), "Mouse");
	EXPECT_EQ(Eval("getCreatureShine(0x40000001)"), std::to_string(0xFF00FF));
	// Setting a name on an unknown id created no creature, so the search finds no Ghost at any
	// reach.
	EXPECT_EQ(Eval("getCreatureID('Ghost', 100)"), "0");
}

TEST_F(WorldLuaTest, ForgottenCreatureIdIsRefused) {
	Add(0x40000001, "Rat", 1, 0, 7);
	ASSERT_EQ(Eval("getCreatureName(0x40000001)"), "Rat");
	// A global of the Lua state, which lasts from one Eval to the next, as a script would keep an
	// id between its runs.
	ASSERT_EQ(luaL_dostring(L, "rat = getCreatureID('Rat', 1)"), 0);

	Creature::RemoveFromKnown(0x40000001);
	// The script still holds the number; the freed creature is never read.
	EXPECT_EQ(Eval("getCreatureName(rat)"), "");
	EXPECT_EQ(Eval("getCreaturePosition(rat)"), "{x=0,y=0,z=0}");
	EXPECT_EQ(Eval("getCreatureHealth(rat)"), "0");
	EXPECT_EQ(Eval("setCreatureName(rat, 'x')"), "nil");
	EXPECT_EQ(Eval("getCreatureID('Rat', 1)"), "0");
	// Forgetting the creature took it off the battle list too, so neither this list nor the search
	// by name leads back to it.
	EXPECT_EQ(Eval("getPlayerBattle()"), "{}");
}

TEST_F(WorldLuaTest, PlayerStatistics) {
	Statistics* stats = player.GetStatistics();
	stats->health = 50;
	stats->maxHealth = 150;
	stats->mana = 10;
	// A maximum of 0 must give 0 percent and not a division by zero. Health gives 50 * 100 / 150 =
	// 33.3, cut to 33.
	stats->maxMana = 0;
	stats->capacity = 350.5;
	stats->level = 42;
	stats->skill[0] = 11;
	stats->skill[6] = 17;
	stats->skill_p[6] = 90;
	Creature::GetFromKnown(OWN)->SetStep(0.25f);
	// No creature with this id was added; the attack id is handed out as a bare number,
	// 1073741829, without a lookup.
	Player::SetAttackID(0x40000005);

	struct Case { const char* call; const char* result; };
	// Skills are numbered 0 to 6 and a fraction is dropped, so 6.5 reads skill 6. Numbers outside
	// give 0, including 1e300, which no C++ integer could hold.
	const Case cases[] = {
		{ "getPlayerID()", "268435457" },
		{ "getPlayerPosition()", "{x=1008,y=2006,z=7}" },
		{ "getPlayerStep()", "0.25" },
		{ "getPlayerHealth()", "50" },
		{ "getPlayerMaxHealth()", "150" },
		{ "getPlayerHealthP()", "33" },
		{ "getPlayerManaP()", "0" },
		{ "getPlayerCapacity()", "350.5" },
		{ "getPlayerLevel()", "42" },
		{ "getPlayerSkill(0)", "11" },
		{ "getPlayerSkill(6)", "17" },
		{ "getPlayerSkill(6.5)", "17" },
		{ "getPlayerSkillP(6)", "90" },
		{ "getPlayerSkill(7)", "0" },
		{ "getPlayerSkill(-1)", "0" },
		{ "getPlayerSkillP(1e300)", "0" },
		{ "getPlayerAttackID()", "1073741829" },
	};
	for (const Case& c : cases)
		EXPECT_EQ(Eval(c.call), c.result) << c.call;

	// Before the server named the creature, the statistics are still read.
	Player::SetCreatureID(0);
	// Id, position and step depend on the creature the id names, so they fall back to zeros.
	EXPECT_EQ(Eval("getPlayerID()"), "0");
	EXPECT_EQ(Eval("getPlayerPosition()"), "{x=0,y=0,z=0}");
	EXPECT_EQ(Eval("getPlayerStep()"), "0");
	EXPECT_EQ(Eval("getPlayerHealthP()"), "33");
}

TEST_F(WorldLuaTest, PlayerBattleAndInventory) {
	EXPECT_EQ(Eval("getPlayerBattle()"), "{}");
	Add(0x40000001, "Rat", 1, 0, 7);
	Add(0x40000003, "Cat", 2, 0, 7);
	Add(0x40000002, "Bat", 3, 0, 7);
	// The list keeps the order in which the creatures were added, which here is also their order
	// by distance, and not that of their ids: Cat comes before Bat.
	EXPECT_EQ(Eval("getPlayerBattle()"), "{1=1073741825,2=1073741827,3=1073741826}");

	const std::string zeros = "{count=0,id=0,pointer=0,stack=0}";
	// Slot 3 is a real one, filled further down but still empty here. Negative, huge and undefined
	// numbers give the same zeros.
	for (const char* slot : { "3", "0", "9", "10", "-1", "70000", "0/0" })
		EXPECT_EQ(Eval(std::string("getPlayerInventoryItem(") + slot + ")"), zeros) << slot;
	EXPECT_EQ(Eval("playerCheckItemPresence(" + std::to_string(PLAIN_A) + ")"), "0");

	// The inventory first, then every open container; an item that does not stack
	// is found only with its count as the sub-type.
	Item* belt = new(M_PLACE) Item;
	belt->SetID(PLAIN_B);
	player.GetInventory()->TransformItem(3, belt);
	Container* bag = new(M_PLACE) Container(0, PLAIN_A, "Bag", 2, false);
	Item* inBag = new(M_PLACE) Item;
	inBag->SetID(PLAIN_A);
	inBag->SetCount(2);
	bag->AddItem(inBag, true);
	Container::AddContainer(bag);
	const std::string a = std::to_string(PLAIN_A), b = std::to_string(PLAIN_B);
	struct Presence { std::string args; const char* result; };
	// The item in the bag has a count of 2, so only sub-type 2 finds it. The belt is found with
	// the sub-type left out and missed with 1. 258 is 256 + 2 and would match if it were cut to a
	// byte.
	const Presence presence[] = {
		{ b, "1" }, { b + ", 1", "0" },
		{ a + ", 2", "1" }, { a, "0" }, { a + ", 3", "0" }, { a + ", 258", "0" },
		{ std::to_string(UNTYPED), "0" },
	};
	for (const Presence& p : presence)
		EXPECT_EQ(Eval("playerCheckItemPresence(" + p.args + ")"), p.result) << p.args;
	Container::RemoveContainer(0);
	// Only open containers are searched: with the bag removed, the call that found its item above
	// finds nothing.
	EXPECT_EQ(Eval("playerCheckItemPresence(" + a + ", 2)"), "0");

	std::string inventory = Eval("getPlayerInventory()");
	// The inventory has a handle kind of its own, so it is looked up with that kind and not with
	// the one for items.
	EXPECT_EQ(LuaScript::GetHandle(std::stod(inventory), Player::luaContainerKind), player.GetInventory());

	map.SetBattle(NULL);
	// Without a battle list the result is nil, while an empty list gives {}, so a script can tell
	// the two apart.
	EXPECT_EQ(Eval("getPlayerBattle()"), "nil");
}

TEST_F(WorldLuaTest, NoControllerGivesEmptyResults) {
	// The functions stay registered in the Lua state after the controller is gone, so each call
	// has to find that out for itself. The second reset in TearDown does nothing on an empty
	// pointer.
	game.reset();

	struct Case { const char* call; const char* result; };
	const Case cases[] = {
		{ "getPlayerID()", "0" },
		{ "getPlayerHealth()", "0" },
		{ "getPlayerPosition()", "{x=0,y=0,z=0}" },
		{ "getPlayerBattle()", "nil" },
		{ "getPlayerInventory()", "0" },
		{ "getPlayerInventoryItem(0)", "{count=0,id=0,pointer=0,stack=0}" },
		{ "getPathTo({x = 1009, y = 2006, z = 7})", "nil" },
		{ "getWaypointsSize()", "0" },
		{ "getTopDownItem({x = 1008, y = 2006, z = 7})", "{count=0,id=0,pointer=0,stack=0}" },
		{ "getMiniMap()", "0" },
		{ "getCreatureID('Me', 10)", "0" },
		{ "changeMiniMapLevel(0, 1)", "nil" },
	};
	for (const Case& c : cases)
		EXPECT_EQ(Eval(c.call), c.result) << c.call;
	// The minimap outlives the controller, so its unchanged level shows that the last call did not
	// reach it.
	EXPECT_EQ(minimap.GetOffsetLevel(), 0);
}
