#ifndef __MAP_H_
#define __MAP_H_

#include <cstdint>
#include <functional>
#include <list>
#include <set>

#include "const.h"
#include "position.h"

class Tile;
class Creature;
class MiniMap;
class Battle;
class Player;

#define MAP_WIDTH 18
#define MAP_HEIGHT 14
#define MAP_FLOORS 16

typedef std::set<Position> PositionArrows;

// A cell of the path search over the minimap's speed window.
struct AStarNode {
	AStarNode* parent;
	int F;
	int x;
	int y;
	Direction dir;
};

// The window of squares around the player on every floor. Floors above the
// player's are stored shifted by one square per floor, so that one cell index is
// one place on the screen for every floor. Each non-null cell owns its tile.
class Map {
private:
	Tile* tiles[MAP_WIDTH][MAP_HEIGHT][MAP_FLOORS];
	Position corner;

	MiniMap* minimap;
	Battle* battle;

	uint8_t fromZ;
	uint8_t toZ;

public:
	static MUTEX lockMap;
	static PositionArrows posArrows;

	// Where the game's options and player are read; the game hands over its own,
	// until then one floor is not forced and there is no player.
	static std::function<bool()> printOneLevel;
	static std::function<Player*()> gamePlayer;

public:
	Map();
	~Map();

	Map(const Map&) = delete;
	Map& operator=(const Map&) = delete;

	void SetMiniMap(MiniMap* minimap);
	MiniMap* GetMiniMap();
	void SetBattle(Battle* battle);
	Battle* GetBattle();

	void SetCorner(Position corner);
	Position GetCorner();

	void SetTile(int x, int y, int z, Tile* tile);
	void SetTile(Position pos, Tile* tile);
	Tile* GetTile(int x, int y, int z);
	Tile* GetTile(Position pos);

	void ClearMap(int sx, int sy, int width, int height, int zFrom, int zTo);
	void DeleteMap(int sx, int sy, int width, int height, int zFrom, int zTo);
	void MoveMap(int offsetX, int offsetY);
	void SortThings(int sx, int sy, int width, int height);

	void CalculateZ(Position pos);
	POINT GetZ();

	Tile* GetTopTile(int x, int y, int zFrom, int zTo);
	bool IsHiddenTile(int x, int y, int z, int zTo);

	void AddTempCreature(Position pos, Creature* creature);
	void RemoveTempCreature(Position pos, Creature* creature);

	// Takes a creature off every tile, temporary list and the battle list, before
	// the known-creature cache frees it.
	void ForgetCreature(Creature* creature);

	void SetMiniMapPix(Position tilePos, Tile* tile);
	void UpdateMiniMap();
	void ReadMiniMap(int x, int y, int w, int h);
	void WriteMiniMap();
	void CloseMiniMapFile();
	void MoveMiniMapLevel(int8_t step);
	void ResetMiniMapLevel();

	void AddBattle(Tile* tile);
	void RemoveBattle(Tile* tile);
	void UpdateBattle();
	void UpdateBattleContainer();

	// The steps from the player's square to a square of the same floor, first step
	// first, planned over the minimap's speeds; empty when there is no path.
	void FindWay(Player* player, Position to, std::list<Direction>& list);

	static void SetDirectionPosition(Position pos);
	static void AddPositionArrow(Position pos);
	static void RemovePositionArrow(Position pos);
	static void ClearPositionArrows();

private:
	// The cell of a map position; false when it lies outside the window.
	bool GetCell(Position pos, int& x, int& y, int& z);
};

#endif
