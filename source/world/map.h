#ifndef __MAP_H_
#define __MAP_H_

#include <cstdint>
#include <functional>
#include <list>
#include <set>
#include <vector>

#include "core/const.h"
#include "core/position.h"
#include "world/tile.h"

class Tile;
class Creature;
class MiniMap;
class Player;
class AD2D_Window;
class AD2D_Font;
class AD2D_Image;
class Item;
class Thing;
struct lua_State;

#define MAP_WIDTH 18
#define MAP_HEIGHT 14
#define MAP_FLOORS 16

typedef std::set<Position> PositionArrows;
// A creature the scene drew, with the id it had then: the overlays find it again by
// that id in one look rather than walking all the known creatures.
struct SceneCreature {
	Creature* creature;
	uint32_t id;
};
typedef std::vector<SceneCreature> MapCreaturesList;

// The battle list as the map sees it: the creatures in view, which the map adds
// and removes as they come and go. The controller's list (Battle) is one; the map
// is handed it, so that the world knows nothing of the game.
class BattleList {
public:
	virtual ~BattleList() { }

	virtual void AddCreature(Creature* creature) = 0;
	virtual void RemoveCreature(Creature* creature) = 0;
	virtual std::list<Creature*> GetCreatures() = 0;
	virtual void ClearBattle() = 0;
	// Redraws the rows of the list's window, if it has one.
	virtual void UpdateContainer() = 0;
};

// The game's options the scene reads; the game hands over its own.
struct SceneOptions {
	bool renderToTexture;
	bool dontStrech;
	bool showNames;
	bool showBars;
	// How fast speech rises over the map; 0 stacks it.
	uint8_t flyingSpeed;

	SceneOptions() : renderToTexture(true), dontStrech(false), showNames(true), showBars(true), flyingSpeed(0) { }
};

// Where the scene puts a square. In the texture a square is 32 pixels and
// places are whole pixels; drawn straight into the view a square is ratio wide.
struct SceneGrid {
	bool toTexture;
	float s;
	float originX;
	float originY;
	float stepX;
	float stepY;

	// The left (top) edge of cell c with a walk offset in squares and a lift in
	// pixels of the 32-pixel scale.
	float X(int cx, float walkX, float liftX) const;
	float Y(int cy, float walkY, float liftY) const;
};

// The placing of the view in PrintMap.
struct ViewGeometry {
	float ratio;
	float zoom;
	int wndOffsetX;
	int wndOffsetY;
	float X0;
	float Y0;
};

// The arrow at the view's border that points to the direction target.
struct DirectionArrow {
	bool shown;
	float x;
	float y;
	float angle;	// degrees, clockwise from straight up
	float dist;
	// The blinking hint at the centre: 0 none, 1 a floor up, 2 a floor down.
	int hint;
};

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
	// The tiles a description being read may bring up to date in place, out of the
	// window meanwhile (see SetAsideMap).
	Tile* aside[MAP_WIDTH][MAP_HEIGHT][MAP_FLOORS];
	// How many cells of aside hold a tile: none left needs no pass over them all.
	int asideCount;
	Position corner;

	MiniMap* minimap;
	BattleList* battle;

	uint8_t fromZ;
	uint8_t toZ;

public:
	static MUTEX lockMap;
	static PositionArrows posArrows;

	// The scene texture: 512 by 512, of which 480 by 352 hold 15 by 11 squares.
	// It is never destroyed at exit, when the locks of the images may be gone.
	static AD2D_Image& mapImage;
	// The creatures of the last scene pass, in drawing order; not owned.
	static MapCreaturesList creatures;
	static bool mapUpdated;
	static std::function<SceneOptions()> sceneOptions;

	// Where the game's options, map and player are read; the game hands over its own,
	// until then one floor is not forced and there is no map and no player. The
	// world's Lua functions find the game's map and player here.
	static std::function<bool()> printOneLevel;
	static std::function<Map*()> gameMap;
	static std::function<Player*()> gamePlayer;

public:
	Map();
	~Map();

	Map(const Map&) = delete;
	Map& operator=(const Map&) = delete;

	void SetMiniMap(MiniMap* minimap);
	MiniMap* GetMiniMap();
	void SetBattle(BattleList* battle);
	BattleList* GetBattle();

	void SetCorner(Position corner);
	Position GetCorner();

	void SetTile(int x, int y, int z, Tile* tile);
	void SetTile(Position pos, Tile* tile);
	Tile* GetTile(int x, int y, int z);
	Tile* GetTile(Position pos);

	void ClearMap(int sx, int sy, int width, int height, int zFrom, int zTo);
	void DeleteMap(int sx, int sy, int width, int height, int zFrom, int zTo);
	// DeleteMap for a rectangle about to be described again, except that the tiles on
	// floors keepFrom to keepTo leave the window without being deleted: the reader
	// takes each back with TakeAside when it comes to its cell, and deletes or
	// reuses it. What it leaves is handed over by TakeAllAside.
	void SetAsideMap(int sx, int sy, int width, int height, int zFrom, int zTo, int keepFrom, int keepTo);
	Tile* TakeAside(int x, int y, int z);
	// TakeAside and SetTile for a caller that holds lockMap and the tile lock already:
	// a description is read square after square under them.
	Tile* TakeAsideLocked(int x, int y, int z) {
		if (x < 0 || x >= MAP_WIDTH || y < 0 || y >= MAP_HEIGHT || z < 0 || z >= MAP_FLOORS)
			return NULL;
		Tile* tile = aside[x][y][z];
		if (tile) {
			aside[x][y][z] = NULL;
			asideCount--;
		}
		return tile;
	}
	// The tile waiting aside for a cell, left there (NULL outside the window).
	Tile* PeekAsideLocked(int x, int y, int z) {
		if (x < 0 || x >= MAP_WIDTH || y < 0 || y >= MAP_HEIGHT || z < 0 || z >= MAP_FLOORS)
			return NULL;
		return aside[x][y][z];
	}
	void SetTileLocked(int x, int y, int z, Tile* tile) {
		if (x < 0 || x >= MAP_WIDTH || y < 0 || y >= MAP_HEIGHT || z < 0 || z >= MAP_FLOORS) {
			CellOutOfWindow();
			return;
		}
		PutCell(x, y, z, tile);
		if (z == corner.z && ((tile && battle) || minimap))
			TellCornerFloor(x, y, z, tile);
	}
	std::vector<Tile*> TakeAllAside();
	bool IsAside(Tile* tile);
	void MoveMap(int offsetX, int offsetY);
	void SortThings(int sx, int sy, int width, int height);
	// The same but for the floors skipFrom to skipTo, whose tiles are known to be sorted.
	void SortThings(int sx, int sy, int width, int height, int skipFrom, int skipTo);

	void CalculateZ(Position pos);
	POINT GetZ();

	Tile* GetTopTile(int x, int y, int zFrom, int zTo);
	bool IsHiddenTile(int x, int y, int z, int zTo);
	// The same for a caller that holds lockMap and the tile lock (the light map asks
	// it for every cell a light reaches).
	bool IsHiddenTileLocked(int x, int y, int z, int zTo);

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
	// A zoom step the minimap would leave 1 to 10 with is not taken.
	void ChangeMiniMapZoom(float multiplier);
	void ResetMiniMapZoom();

	void AddBattle(Tile* tile);
	void RemoveBattle(Tile* tile);
	void UpdateBattle();
	void UpdateBattleContainer();

	// The steps from the player's square to a square of the same floor, first step
	// first, planned over the minimap's speeds; empty when there is no path.
	void FindWay(Player* player, Position to, std::list<Direction>& list);

	// Draws the scene into mapImage at 32 pixels a square.
	void RenderMap(AD2D_Window* gfx, Player* player);
	// Draws the scene, or puts mapImage, and the overlays into the current viewport.
	void PrintMap(AD2D_Window* gfx, AD2D_Font* font, Player* player, int oX, int oY, int width, int height);
	// The picture of the scene that PrintMap, called next with the same window
	// and player, puts over the whole of its rectangle in opaque white; null when
	// it puts none.
	AD2D_Image* ViewPicture(AD2D_Window* gfx, Player* player);
	// Gives back the scene texture and its frame buffer; made again when next needed.
	static void ReleaseMapImage();

	// The pure geometry of the drawing.
	static ViewGeometry GetViewGeometry(int oX, int oY, int width, int height, bool dontStrech, float stepX, float stepY);
	// The cells a large item at (x, y) covers besides its own, sorted by row, then column.
	static std::list<POINT> GetCoveredCells(int x, int y, int width, int height);
	// The bouncing arrow over a marked cell: from (x1, y1) to (x2, y2), relative to the view's origin.
	static void GetPosArrowRect(const ViewGeometry& view, int cx, int cy, float stepX, float stepY, time_lt time,
		float& x1, float& y1, float& x2, float& y2);
	static DirectionArrow GetDirectionArrow(Position dirPos, Position playerPos, Position creaturePos,
		float stepX, float stepY, int oX, int oY, int width, int height, int imageWidth, int imageHeight,
		float zoom, time_lt time);

	static void SetDirectionPosition(Position pos);
	static void AddPositionArrow(Position pos);
	static void RemovePositionArrow(Position pos);
	static void ClearPositionArrows();

	// Lua functions of the map around the player.
	static int LuaGetPathTo(lua_State* L);
	static int LuaGetWaypoint(lua_State* L);
	static int LuaGetWaypointsSize(lua_State* L);
	static int LuaGetItemByStackPos(lua_State* L);
	static int LuaGetTopTopItem(lua_State* L);
	static int LuaGetTopDownItem(lua_State* L);
	static int LuaGetUseableItem(lua_State* L);
	static int LuaSetDirectionPosition(lua_State* L);
	static int LuaAddPositionArrow(lua_State* L);
	static int LuaRemovePositionArrow(lua_State* L);
	// Defined for completeness; no window or script asks for it, so it is not registered.
	static int LuaClearPositionArrows(lua_State* L);
	static void LuaRegisterFunctions(lua_State* L);

	// The item table of scripts: id, count, stack and pointer, all 0 when the
	// thing is missing or not an item. The caller keeps the thing alive.
	static void LuaPushItem(lua_State* L, Thing* thing, uint16_t stack);

private:
	void PrintScene(AD2D_Window* gfx, const SceneGrid& grid, bool textureMode);
	void PrintTile(AD2D_Window* gfx, const SceneGrid& grid, bool textureMode, Tile* tile, int x, int y, int z, Position pos, bool effects);
	void PrintOverlays(AD2D_Window* gfx, AD2D_Font* font, Player* player, int oX, int oY, int width, int height,
		const ViewGeometry& view, float stepX, float stepY);
	bool BeginTextureScene(AD2D_Window* gfx);
	void EndTextureScene(AD2D_Window* gfx);

	// The cell of a map position; false when it lies outside the window.
	bool GetCell(Position pos, int& x, int& y, int& z);
	// Stores a tile in a cell and tells the tile where it is.
	void PutCell(int x, int y, int z, Tile* tile) {
		tiles[x][y][z] = tile;
		int cell = (x * MAP_HEIGHT + y) * MAP_FLOORS + z;
		if (tile && tile->mapCell != cell)
			tile->mapCell = cell;
	}
	void CellOutOfWindow();
	// What a tile set on the player's floor tells the battle list and the minimap.
	void TellCornerFloor(int x, int y, int z, Tile* tile);
	bool InWindow(Tile* tile);
	bool IsAsideLocked(Tile* tile);
	// AddBattle and RemoveBattle for a caller that holds lockMap and the tile lock.
	void AddBattleLocked(Tile* tile);
	void RemoveBattleLocked(Tile* tile);
	// Adds the creatures of the tile's stack to the battle list, or removes them.
	void TellBattleLocked(Tile* tile, bool add);
};

#endif
