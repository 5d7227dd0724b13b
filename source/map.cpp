/*
 * Holds the window of tiles around the player as a grid of pointers, with the world position of
 * its corner, and passes changes on to the minimap and the battle list. Tiles are set, shifted
 * with MoveMap when the view moves, and freed with DeleteMap. The corner ties world positions to
 * cells, so it has to be right before anything is addressed by position. Methods call each other
 * with lockMap held, so the lock must allow the same thread in again; where more locks are needed
 * the order is map, tile, minimap.
 */
#include "map.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "allocator.h"
#include "battle.h"
#include "creature.h"
#include "logger.h"
#include "minimap.h"
#include "player.h"
#include "tile.h"

MUTEX Map::lockMap;
PositionArrows Map::posArrows;

// The game replaces these two hooks; until then the map draws several floors and has no player.
std::function<bool()> Map::printOneLevel = []() { return false; };
std::function<Player*()> Map::gamePlayer = []() -> Player* { return NULL; };


Map::Map() : corner(0, 0, 0), minimap(NULL), battle(NULL), fromZ(7), toZ(7) {
	for (int x = 0; x < MAP_WIDTH; x++)
		for (int y = 0; y < MAP_HEIGHT; y++)
			for (int z = 0; z < MAP_FLOORS; z++)
				tiles[x][y][z] = NULL;
	Creature::SetMap(this);
}

// The check and the reset share one lock, so a newer map that has registered itself is not unset
// by the end of an older one. Tiles still in the window are not freed here.
Map::~Map() {
	LOCKCLASS lockClass(Creature::lockCreature);
	if (Creature::worldMap == this)
		Creature::SetMap(NULL);
}

void Map::SetMiniMap(MiniMap* minimap) {
	LOCKCLASS lockClass(lockMap);
	this->minimap = minimap;
}

MiniMap* Map::GetMiniMap() {
	LOCKCLASS lockClass(lockMap);
	return minimap;
}

void Map::SetBattle(Battle* battle) {
	LOCKCLASS lockClass(lockMap);
	this->battle = battle;
}

Battle* Map::GetBattle() {
	LOCKCLASS lockClass(lockMap);
	return battle;
}

// Changes only the position the window stands for; the tiles stay in their cells. MoveMap is what
// shifts both together.
void Map::SetCorner(Position corner) {
	LOCKCLASS lockClass(lockMap);
	// The floor indexes the window: one past the last would be read outside it.
	if (corner.z >= MAP_FLOORS) {
		Logger::AddLog("Map::SetCorner()", "Floor out of the map window!", LOG_WARNING);
		corner.z = MAP_FLOORS - 1;
	}
	this->corner = corner;
}

Position Map::GetCorner() {
	LOCKCLASS lockClass(lockMap);
	return corner;
}

// Each floor above the corner's is shifted by one square in x and y, each floor below by one the
// other way. With the corner at 100, 100, 7 the position 105, 103, 6 has d = 1 and lands in cell
// 4, 2, 6. The result is false outside the window, and x, y and z must not be used as indexes
// then.
bool Map::GetCell(Position pos, int& x, int& y, int& z) {
	int d = (int)corner.z - (int)pos.z;
	x = pos.x - corner.x - d;
	y = pos.y - corner.y - d;
	z = pos.z;
	return x >= 0 && x < MAP_WIDTH && y >= 0 && y < MAP_HEIGHT && z >= 0 && z < MAP_FLOORS;
}

// Only the pointer is replaced: the tile that was in the cell is not deleted. NULL empties the
// cell.
void Map::SetTile(int x, int y, int z, Tile* tile) {
	LOCKCLASS lockClass(lockMap);
	if (x < 0 || x >= MAP_WIDTH || y < 0 || y >= MAP_HEIGHT || z < 0 || z >= MAP_FLOORS) {
		Logger::AddLog("Map::SetTile()", "Cell out of the map window!", LOG_WARNING);
		return;
	}
	tiles[x][y][z] = tile;
	if (tile && z == corner.z)
		AddBattle(tile);
	// The shift per floor that GetCell applies is left out, because SetMiniMapPix ignores floors
	// other than the corner's, where the shift is 0.
	SetMiniMapPix(Position(corner.x + x, corner.y + y, (uint8_t)z), tile);
}

void Map::SetTile(Position pos, Tile* tile) {
	LOCKCLASS lockClass(lockMap);
	int x, y, z;
	if (!GetCell(pos, x, y, z))
		return;
	tiles[x][y][z] = tile;
	if (tile && z == corner.z)
		AddBattle(tile);
	SetMiniMapPix(pos, tile);
}

Tile* Map::GetTile(int x, int y, int z) {
	LOCKCLASS lockClass(lockMap);
	if (x < 0 || x >= MAP_WIDTH || y < 0 || y >= MAP_HEIGHT || z < 0 || z >= MAP_FLOORS)
		return NULL;
	return tiles[x][y][z];
}

Tile* Map::GetTile(Position pos) {
	LOCKCLASS lockClass(lockMap);
	int x, y, z;
	if (!GetCell(pos, x, y, z))
		return NULL;
	return tiles[x][y][z];
}

// Forgets the tiles without freeing them, for pointers that live on elsewhere; DeleteMap is the
// one that frees. The end is counted from the unclamped start, so sx = -2 with width 5 covers
// columns 0 to 2. zTo is included.
void Map::ClearMap(int sx, int sy, int width, int height, int zFrom, int zTo) {
	LOCKCLASS lockClass(lockMap);
	for (int x = std::max(sx, 0); x < sx + width && x < MAP_WIDTH; x++)
		for (int y = std::max(sy, 0); y < sy + height && y < MAP_HEIGHT; y++)
			for (int z = std::max(zFrom, 0); z <= zTo && z < MAP_FLOORS; z++)
				tiles[x][y][z] = NULL;
}

void Map::DeleteMap(int sx, int sy, int width, int height, int zFrom, int zTo) {
	LOCKCLASS lockClass(lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	for (int x = std::max(sx, 0); x < sx + width && x < MAP_WIDTH; x++)
		for (int y = std::max(sy, 0); y < sy + height && y < MAP_HEIGHT; y++)
			for (int z = std::max(zFrom, 0); z <= zTo && z < MAP_FLOORS; z++) {
				Tile* tile = tiles[x][y][z];
				if (!tile)
					continue;
				// The battle list has to be told first, since RemoveBattle reads the creatures
				// from the tile that is about to be freed.
				if (z == corner.z)
					RemoveBattle(tile);
				delete_debug(tile, M_PLACE);
				tiles[x][y][z] = NULL;
			}
}

// With offsetX = 1 column 0 moves to column 1 and the corner goes down by 1, so a tile keeps its
// world position. The last column wraps round to column 0, where its tiles stand for the wrong
// squares until they are replaced or deleted.
void Map::MoveMap(int offsetX, int offsetY) {
	LOCKCLASS lockClass(lockMap);

	// The shift reads from a copy, as moving in place would overwrite cells that are still to be
	// read.
	Tile* old[MAP_WIDTH][MAP_HEIGHT][MAP_FLOORS];
	std::copy(&tiles[0][0][0], &tiles[0][0][0] + MAP_WIDTH * MAP_HEIGHT * MAP_FLOORS, &old[0][0][0]);

	for (int x = 0; x < MAP_WIDTH; x++) {
		// Wrapped into range whatever the offset, so that a cell is never read
		// from outside the window.
		int tx = ((x - offsetX) % MAP_WIDTH + MAP_WIDTH) % MAP_WIDTH;
		for (int y = 0; y < MAP_HEIGHT; y++) {
			int ty = ((y - offsetY) % MAP_HEIGHT + MAP_HEIGHT) % MAP_HEIGHT;
			for (int z = 0; z < MAP_FLOORS; z++)
				tiles[x][y][z] = old[tx][ty][z];
		}
	}

	corner.x -= offsetX;
	corner.y -= offsetY;

	if (minimap)
		minimap->MoveMiniMap(offsetX, offsetY);
}

void Map::SortThings(int sx, int sy, int width, int height) {
	LOCKCLASS lockClass(lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	for (int x = std::max(sx, 0); x < sx + width && x < MAP_WIDTH; x++)
		for (int y = std::max(sy, 0); y < sy + height && y < MAP_HEIGHT; y++)
			for (int z = 0; z < MAP_FLOORS; z++)
				if (tiles[x][y][z])
					tiles[x][y][z]->SortThings();
}

// Sets the range of floors to draw: fromZ is the lowest one, with the larger number, and toZ the
// highest.
void Map::CalculateZ(Position pos) {
	// A floor number from the server past the last floor would let the climb
	// below name floors the window does not have.
	if (pos.z >= MAP_FLOORS)
		pos.z = MAP_FLOORS - 1;

	if (printOneLevel && printOneLevel()) {
		fromZ = pos.z;
		toZ = pos.z;
		return;
	}

	// From floor 7 upwards drawing starts at 7. Deeper down it starts two floors below the
	// position, so 9 gives 11, held to the last floor of the window.
	if (pos.z <= 7)
		fromZ = 7;
	else
		fromZ = (uint8_t)std::min((int)pos.z + 2, MAP_FLOORS - 1);

	Position corner = GetCorner();
	int tx = pos.x - corner.x;
	int ty = pos.y - corner.y;

	toZ = pos.z;
	// Climbs until a floor has something in one of four cells: the one over the position and its
	// neighbours to the left, above and diagonally between. From floor 7 with a roof on 5, floor 6
	// is open and toZ ends as 6. Missing and empty tiles count as open.
	for (int z = (int)pos.z - 1; z >= 0; z--) {
		bool covered = false;
		for (int dx = -1; dx <= 0 && !covered; dx++)
			for (int dy = -1; dy <= 0 && !covered; dy++) {
				Tile* tile = GetTile(tx + dx, ty + dy, z);
				if (tile && tile->GetSize() > 0)
					covered = true;
			}
		if (covered)
			break;
		toZ = (uint8_t)z;
	}
}

POINT Map::GetZ() {
	return doPOINT(fromZ, toZ);
}

// Searches from the highest floor, zTo, down to zFrom and returns the first tile that has ground,
// or NULL when none has.
Tile* Map::GetTopTile(int x, int y, int zFrom, int zTo) {
	LOCKCLASS lockClass(lockMap);
	for (int z = zTo; z <= zFrom; z++) {
		Tile* tile = GetTile(x, y, z);
		if (tile && tile->GetGroundThing())
			return tile;
	}
	return NULL;
}

// A tile is hidden when a floor above it, up to and including zTo, has ground in the same cell.
bool Map::IsHiddenTile(int x, int y, int z, int zTo) {
	LOCKCLASS lockClass(lockMap);
	for (int zz = z - 1; zz >= zTo; zz--) {
		Tile* tile = GetTile(x, y, zz);
		if (tile && tile->GetGroundThing())
			return true;
	}
	return false;
}

void Map::AddTempCreature(Position pos, Creature* creature) {
	LOCKCLASS lockClass(lockMap);
	Tile* tile = GetTile(pos);
	if (tile)
		tile->AddTempCreature(creature);
}

void Map::RemoveTempCreature(Position pos, Creature* creature) {
	LOCKCLASS lockClass(lockMap);
	Tile* tile = GetTile(pos);
	if (tile)
		tile->RemoveTempCreature(creature);
}

// Removes every trace of a creature from the window and the battle list, so that no tile keeps a
// pointer to it once it is gone.
void Map::ForgetCreature(Creature* creature) {
	LOCKCLASS lockClass(lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	if (!creature)
		return;

	for (int x = 0; x < MAP_WIDTH; x++)
		for (int y = 0; y < MAP_HEIGHT; y++)
			for (int z = 0; z < MAP_FLOORS; z++) {
				Tile* tile = tiles[x][y][z];
				if (!tile)
					continue;
				tile->RemoveTempCreature(creature);
				// A stack position below the tile's size means the creature is on the tile; only
				// then is it removed and the rest sorted again.
				if (tile->GetThingStackPos(creature) < tile->GetSize()) {
					tile->RemoveThing(creature);
					tile->SortThings();
				}
			}

	if (battle)
		battle->RemoveCreature(creature);
}

// A missing or blocking tile is written with speed 0, which FindWay reads as a square that cannot
// be entered.
void Map::SetMiniMapPix(Position tilePos, Tile* tile) {
	LOCKCLASS lockClass(lockMap);
	if (!minimap || tilePos.z != corner.z)
		return;

	uint8_t color = 0;
	uint16_t speed = 0;
	if (tile) {
		color = tile->GetMiniMapColor();
		if (!tile->IsBlocking(false, false))
			speed = tile->GetSpeed();
	}
	minimap->SetPix(corner, tilePos, color, speed);
}

void Map::UpdateMiniMap() {
	LOCKCLASS lockClass(lockMap);
	if (!minimap)
		return;
	for (int x = 0; x < MAP_WIDTH; x++)
		for (int y = 0; y < MAP_HEIGHT; y++)
			SetMiniMapPix(Position(corner.x + x, corner.y + y, corner.z), tiles[x][y][corner.z]);
}

void Map::ReadMiniMap(int x, int y, int w, int h) {
	LOCKCLASS lockClass(lockMap);
	if (minimap)
		minimap->FileGetMap(corner, x, y, w, h);
}

void Map::WriteMiniMap() {
	LOCKCLASS lockClass(lockMap);
	if (minimap)
		minimap->FileFlush();
}

void Map::CloseMiniMapFile() {
	LOCKCLASS lockClass(lockMap);
	if (minimap)
		minimap->CloseFile();
}

void Map::MoveMiniMapLevel(int8_t step) {
	LOCKCLASS lockClass(lockMap);
	if (!minimap)
		return;
	int level = (int)corner.z + minimap->GetOffsetLevel();
	// A step past the first or last floor becomes 0: on shown floor 0 a step of -1 would give -1.
	// The minimap is then read again at the same level.
	if (level + step < 0 || level + step >= MAP_FLOORS)
		step = 0;
	minimap->MoveLevel(step);
	minimap->FileGetMap(corner, 0, 0, 256, 256);
}

void Map::ResetMiniMapLevel() {
	LOCKCLASS lockClass(lockMap);
	if (!minimap)
		return;
	minimap->FileFlush();
	minimap->ResetLevel();
	minimap->FileGetMap(corner, 0, 0, 256, 256);
}

// The cast picks the creatures out of the tile's things. The battle container is not refreshed
// here; UpdateBattleContainer does that.
void Map::AddBattle(Tile* tile) {
	LOCKCLASS lockClass(lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	if (!battle || !tile)
		return;
	for (uint8_t i = 0; i < tile->GetSize(); i++) {
		Creature* creature = dynamic_cast<Creature*>(tile->GetThingByStackPos(i));
		if (creature)
			battle->AddCreature(creature);
	}
}

void Map::RemoveBattle(Tile* tile) {
	LOCKCLASS lockClass(lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	if (!battle || !tile)
		return;
	for (uint8_t i = 0; i < tile->GetSize(); i++) {
		Creature* creature = dynamic_cast<Creature*>(tile->GetThingByStackPos(i));
		if (creature)
			battle->RemoveCreature(creature);
	}
}

// Rebuilds the battle list from nothing with the creatures on the corner's floor, then refreshes
// its container once at the end.
void Map::UpdateBattle() {
	LOCKCLASS lockClass(lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	if (!battle)
		return;
	battle->ClearBattle();
	for (int x = 0; x < MAP_WIDTH; x++)
		for (int y = 0; y < MAP_HEIGHT; y++) {
			Tile* tile = tiles[x][y][corner.z];
			if (!tile)
				continue;
			for (uint8_t i = 0; i < tile->GetCreaturesSize(); i++)
				battle->AddCreature(dynamic_cast<Creature*>(tile->GetCreatureThingByStackPos(i)));
		}
	battle->UpdateContainer();
}

void Map::UpdateBattleContainer() {
	LOCKCLASS lockClass(lockMap);
	if (battle)
		battle->UpdateContainer();
}

void Map::SetDirectionPosition(Position pos) {
	// Calling an empty std::function throws, so the hook itself is tested before the player it
	// returns.
	Player* player = gamePlayer ? gamePlayer() : NULL;
	if (player)
		player->SetDirectionPos(pos);
}

void Map::AddPositionArrow(Position pos) {
	LOCKCLASS lockClass(lockMap);
	posArrows.insert(pos);
}

void Map::RemovePositionArrow(Position pos) {
	LOCKCLASS lockClass(lockMap);
	posArrows.erase(pos);
}

void Map::ClearPositionArrows() {
	LOCKCLASS lockClass(lockMap);
	posArrows.clear();
}

// Fills the list with the steps from the player to the target, first step first. The list stays
// empty when there is no way, when the player is already there, or when the search cannot be made.
void Map::FindWay(Player* player, Position to, std::list<Direction>& list) {
	// The index is cast to Direction, so the order must follow that enum. The last four are the
	// diagonals, which the score below counts on.
	static const int stepX[8] = { 0, 1, 0, -1, -1, 1, 1, -1 };
	static const int stepY[8] = { -1, 0, 1, 0, -1, -1, 1, 1 };

	list.clear();
	LOCKCLASS lockClass(lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	LOCKCLASS lockClassMiniMap(MiniMap::lockMiniMap);
	if (!minimap || !player)
		return;

	Position from = player->GetPosition();
	// While another floor is shown the speed window holds that floor's squares.
	if (from.z != to.z || minimap->GetOffsetLevel() != 0)
		return;

	// The search runs on the minimap's 256 by 256 grid, where the map corner sits at 119, 121. A
	// player 8 squares right of the corner and 6 below it starts at 127, 127.
	int64_t fx = (int64_t)from.x - corner.x + 119;
	int64_t fy = (int64_t)from.y - corner.y + 121;
	int64_t tx = (int64_t)to.x - corner.x + 119;
	int64_t ty = (int64_t)to.y - corner.y + 121;
	if (fx < 0 || fx > 255 || fy < 0 || fy > 255 || tx < 0 || tx > 255 || ty < 0 || ty > 255)
		return;

	std::map<POINT, AStarNode*> open;
	std::map<POINT, AStarNode*> closed;
	open[doPOINT((int32_t)fx, (int32_t)fy)] = new(M_PLACE) AStarNode{ NULL, 0, (int)fx, (int)fy, NONE };

	const POINT target = doPOINT((int32_t)tx, (int32_t)ty);
	// At most 1000 cells are visited; if the target is not among them no way is returned.
	int budget = 1000;
	while (!open.empty() && budget > 0) {
		// The smallest score; among equal ones the first cell in POINT order.
		std::map<POINT, AStarNode*>::iterator best = open.begin();
		for (std::map<POINT, AStarNode*>::iterator it = open.begin(); it != open.end(); ++it)
			if (it->second->F < best->second->F)
				best = it;
		budget--;

		AStarNode* node = best->second;
		// The node moves from one map to the other, so it is in exactly one of them and is freed
		// once at the end.
		closed[best->first] = node;
		open.erase(best);
		if (node->x == target.x && node->y == target.y)
			break;

		for (int d = 0; d < 8; d++) {
			int cx = node->x + stepX[d];
			int cy = node->y + stepY[d];
			if (cx < 0 || cx > 255 || cy < 0 || cy > 255)
				continue;

			int speed = minimap->GetSpeed(cx, cy);
			if (cx == target.x && cy == target.y) {
				// A creature on the target is no reason not to walk there.
				Tile* tile = GetTile(cx - 119, cy - 121, corner.z);
				if (!tile || !tile->IsBlocking(true, true))
					speed = 100;
			}
			POINT cell = doPOINT(cx, cy);
			if (speed == 0 || closed.find(cell) != closed.end())
				continue;

			int distance = (int)std::sqrt((double)((target.x - cx) * (target.x - cx) + (target.y - cy) * (target.y - cy)));
			// A diagonal step costs three times a straight one. At speed 100 with the target 3 and
			// 4 squares away the distance is 5, so a straight step scores 150 and a diagonal one
			// 350. The parent's score is not added.
			int score = speed * (d >= 4 ? 3 : 1) + 10 * distance;
			std::map<POINT, AStarNode*>::iterator it = open.find(cell);
			if (it != open.end()) {
				if (it->second->F > score) {
					it->second->parent = node;
					it->second->F = score;
					it->second->dir = (Direction)d;
				}
			}
			else
				open[cell] = new(M_PLACE) AStarNode{ node, score, cx, cy, (Direction)d };
		}
	}

	std::map<POINT, AStarNode*>::iterator reached = closed.find(target);
	// The way is followed back from the target, so each step goes to the front. The start node has
	// NONE and adds nothing.
	if (reached != closed.end())
		for (AStarNode* node = reached->second; node; node = node->parent)
			if (node->dir != NONE)
				list.push_front(node->dir);

	// The nodes are freed only now, because the walk back needed the parent pointers.
	for (std::map<POINT, AStarNode*>::iterator it = open.begin(); it != open.end(); ++it)
		delete_debug(it->second, M_PLACE);
	for (std::map<POINT, AStarNode*>::iterator it = closed.begin(); it != closed.end(); ++it)
		delete_debug(it->second, M_PLACE);
}
