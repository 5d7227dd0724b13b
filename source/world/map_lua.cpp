/*
 * Answers scripts that ask for a path, the waypoints or the items of a square, and passes their
 * marker positions on to the map. Functions with arguments fix the stack with lua_settop, so that
 * a missing argument is nil and the pops, taken from the top, meet the last one first. The map and
 * player come through the hooks gameMap and gamePlayer and may be absent, which gives a nil or
 * zeroed result. Item lookups hold the map lock, then the tile lock, until the result table is
 * filled.
 */
#include "world/map.h"

#include "world/item.h"
#include "core/luascript.h"
#include "world/minimap.h"
#include "world/player.h"
#include "world/tile.h"

// Lua functions.

void Map::LuaPushItem(lua_State* L, Thing* thing, uint16_t stack) {
	// The cast gives null both for a null thing and for a thing of another kind, so one test per
	// field covers both.
	Item* item = dynamic_cast<Item*>(thing);
	lua_createtable(L, 0, 4);
	LuaScript::PushNumber(L, item ? item->GetID() : 0);
	lua_setfield(L, -2, "id");
	LuaScript::PushNumber(L, item ? item->GetCount() : 0);
	lua_setfield(L, -2, "count");
	LuaScript::PushNumber(L, item ? stack : 0);
	lua_setfield(L, -2, "stack");
	LuaScript::PushNumber(L, item ? LuaScript::RegisterHandle(item, Item::luaKind) : 0.0);
	lua_setfield(L, -2, "pointer");
}

// Null when no hook is set or the game has no map just now; callers test for it.
static Map* LuaMap() {
	return (Map::gameMap ? Map::gameMap() : NULL);
}

int Map::LuaGetPathTo(lua_State* L) {
	lua_settop(L, 1);
	Position to = LuaScript::PopPosition(L);
	Map* map = LuaMap();
	Player* player = (gamePlayer ? gamePlayer() : NULL);
	// Position (0, 0, 0) stands for no target. The script then gets nil, whereas a search without
	// a path gives an empty table.
	if (!map || !player || to == Position(0, 0, 0)) {
		lua_pushnil(L);
		return 1;
	}

	std::list<Direction> path;
	map->FindWay(player, to, path);
	// The arriving step first: a walker pops steps off the end.
	lua_createtable(L, (int)path.size(), 0);
	// Lua arrays count from 1. Steps a, b, c from FindWay land as [1] = c, [2] = b, [3] = a.
	int key = 1;
	for (std::list<Direction>::reverse_iterator it = path.rbegin(); it != path.rend(); ++it) {
		LuaScript::PushNumber(L, (int)*it);
		lua_rawseti(L, -2, key++);
	}
	return 1;
}

int Map::LuaGetWaypoint(lua_State* L) {
	lua_settop(L, 1);
	// Counted from 0, with a negative index taken as 0.
	int64_t index = LuaScript::NumberToInteger(LuaScript::PopNumber(L));
	if (index < 0)
		index = 0;

	Position pos(0, 0, 0);
	Waypoint waypoint(0, std::string());
	Map* map = LuaMap();
	MiniMap* minimap = (map ? map->GetMiniMap() : NULL);
	if (minimap) {
		// A copy of the list, so the iterators below stay within this function's own data.
		WaypointsList waypoints = minimap->GetWaypoints();
		// The index counts down to 0 as the list is walked: 2 stops at the third waypoint. Past
		// the end nothing matches and the defaults above are returned.
		for (WaypointsList::iterator it = waypoints.begin(); it != waypoints.end(); ++it, index--)
			if (index == 0) {
				pos = it->first;
				waypoint = it->second;
				break;
			}
	}

	lua_createtable(L, 0, 3);
	LuaScript::PushPosition(L, pos);
	lua_setfield(L, -2, "pos");
	LuaScript::PushNumber(L, waypoint.first);
	lua_setfield(L, -2, "type");
	LuaScript::PushString(L, waypoint.second);
	lua_setfield(L, -2, "comment");
	return 1;
}

int Map::LuaGetWaypointsSize(lua_State* L) {
	Map* map = LuaMap();
	MiniMap* minimap = (map ? map->GetMiniMap() : NULL);
	LuaScript::PushNumber(L, minimap ? (double)minimap->GetWaypoints().size() : 0.0);
	return 1;
}

int Map::LuaGetItemByStackPos(lua_State* L) {
	lua_settop(L, 2);
	// The second argument lies on top and is popped first. The mask keeps the low byte, so 256
	// becomes 0.
	uint8_t stackPos = (uint8_t)(LuaScript::NumberToInteger(LuaScript::PopNumber(L)) & 0xFF);
	Position pos = LuaScript::PopPosition(L);

	Map* map = LuaMap();
	// Both locks stay held until the table is filled, because LuaPushItem reads the item and needs
	// it alive.
	LOCKCLASS lockClassMap(lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	Tile* tile = (map ? map->GetTile(pos) : NULL);
	LuaPushItem(L, tile ? tile->GetThingByStackPos(stackPos) : NULL, stackPos);
	return 1;
}

// The item tables of a thing that a tile picks: stack is its place in the stack.
static int PushPickedItem(lua_State* L, Position pos, std::function<Thing*(Tile*)> pick) {
	// Picking, asking for the stack place and filling the table happen under one hold of the
	// locks, so the place belongs to the thing picked. A thing implies a tile, which is why
	// testing the thing alone is enough before the tile is used.
	Map* map = LuaMap();
	LOCKCLASS lockClassMap(Map::lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	Tile* tile = (map ? map->GetTile(pos) : NULL);
	Thing* thing = (tile ? pick(tile) : NULL);
	Map::LuaPushItem(L, thing, thing ? tile->GetThingStackPos(thing) : 0);
	return 1;
}

int Map::LuaGetTopTopItem(lua_State* L) {
	lua_settop(L, 1);
	Position pos = LuaScript::PopPosition(L);
	return PushPickedItem(L, pos, [](Tile* tile) { return tile->GetTopTopThing(); });
}

int Map::LuaGetTopDownItem(lua_State* L) {
	lua_settop(L, 1);
	Position pos = LuaScript::PopPosition(L);
	return PushPickedItem(L, pos, [](Tile* tile) { return tile->GetTopDownThing(); });
}

int Map::LuaGetUseableItem(lua_State* L) {
	bool useWith = false;
	// The optional flag must be read before lua_settop cuts the stack to one argument; left out,
	// it is false.
	if (lua_gettop(L) > 1)
		useWith = (LuaScript::PopNumber(L) != 0.0);
	lua_settop(L, 1);
	Position pos = LuaScript::PopPosition(L);
	return PushPickedItem(L, pos, [useWith](Tile* tile) { return tile->GetUseableThing(useWith); });
}

int Map::LuaSetDirectionPosition(lua_State* L) {
	lua_settop(L, 1);
	SetDirectionPosition(LuaScript::PopPosition(L));
	return 0;
}

int Map::LuaAddPositionArrow(lua_State* L) {
	lua_settop(L, 1);
	AddPositionArrow(LuaScript::PopPosition(L));
	return 0;
}

int Map::LuaRemovePositionArrow(lua_State* L) {
	lua_settop(L, 1);
	RemovePositionArrow(LuaScript::PopPosition(L));
	return 0;
}

int Map::LuaClearPositionArrows(lua_State* L) {
	lua_settop(L, 0);
	ClearPositionArrows();
	return 0;
}

void Map::LuaRegisterFunctions(lua_State* L) {
	lua_register(L, "getPathTo", Map::LuaGetPathTo);
	lua_register(L, "getWaypoint", Map::LuaGetWaypoint);
	lua_register(L, "getWaypointsSize", Map::LuaGetWaypointsSize);
	lua_register(L, "getItemByStackPos", Map::LuaGetItemByStackPos);
	lua_register(L, "getTopTopItem", Map::LuaGetTopTopItem);
	lua_register(L, "getTopDownItem", Map::LuaGetTopDownItem);
	lua_register(L, "getUseableItem", Map::LuaGetUseableItem);
	lua_register(L, "setDirectionPosition", Map::LuaSetDirectionPosition);
	lua_register(L, "addPositionArrow", Map::LuaAddPositionArrow);
	lua_register(L, "removePositionArrow", Map::LuaRemovePositionArrow);
}
