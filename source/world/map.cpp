/*
 * Holds the window of tiles around the corner position, turns map positions into window cells, and
 * passes changes on to the battle list and the minimap. Tiles leaving the window are either
 * deleted or set aside, still owned by the map, until they are taken back. Where both locks are
 * needed, lockMap is taken before Tile::lockTile, and that order must be kept to avoid a deadlock.
 * Methods ending in Locked rely on the caller to hold the locks. Both locks must be re-entrant, as
 * public methods call each other while holding them.
 */
#include "world/map.h"

#include <algorithm>
#include <vector>

#include "core/allocator.h"
#include "world/creature.h"
#include "world/item.h"
#include "core/logger.h"
#include "world/minimap.h"
#include "world/player.h"
#include "world/tile.h"

MUTEX Map::lockMap;
// Static like the lock that guards it, so the arrows are shared by all maps.
PositionArrows Map::posArrows;

// These defaults let the code run before the game hands over its own functions: the normal range
// of floors is used and there is no player.
std::function<bool()> Map::printOneLevel = []() { return false; };
std::function<Map*()> Map::gameMap = []() -> Map* { return NULL; };
std::function<Player*()> Map::gamePlayer = []() -> Player* { return NULL; };


Map::Map() : asideCount(0), corner(0, 0, 0), minimap(NULL), battle(NULL), fromZ(7), toZ(7) {
	for (int x = 0; x < MAP_WIDTH; x++)
		for (int y = 0; y < MAP_HEIGHT; y++)
			for (int z = 0; z < MAP_FLOORS; z++) {
				tiles[x][y][z] = NULL;
				aside[x][y][z] = NULL;
			}
	// Done last, when the cells are already empty, so that creatures are not given a half-built
	// map.
	Creature::SetMap(this);
}

Map::~Map() {
	// The test and the reset happen under one lock, and only a map that is still the registered
	// one is taken out; a newer map that has replaced it stays registered.
	LOCKCLASS lockClass(Creature::lockCreature);
	if (Creature::worldMap == this)
		Creature::SetMap(NULL);
}

// The map only borrows the minimap and never deletes it. NULL is allowed and switches the minimap
// work off, as each user of the pointer tests it first.
void Map::SetMiniMap(MiniMap* minimap) {
	LOCKCLASS lockClass(lockMap);
	this->minimap = minimap;
}

MiniMap* Map::GetMiniMap() {
	LOCKCLASS lockClass(lockMap);
	return minimap;
}

// Borrowed in the same way as the minimap; with NULL no creatures are reported.
void Map::SetBattle(BattleList* battle) {
	LOCKCLASS lockClass(lockMap);
	this->battle = battle;
}

BattleList* Map::GetBattle() {
	LOCKCLASS lockClass(lockMap);
	return battle;
}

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

// Each floor above the corner's is shifted by one tile in x and y, so tiles that overlie each
// other on the screen share the same x and y cell. With the corner at (100, 200, 7), position
// (105, 203, 5) has d = 2 and lands in cell (3, 1, 5). The outputs are written even when the
// result is false, and are then no valid indices. The caller holds lockMap, since the corner is
// read here.
bool Map::GetCell(Position pos, int& x, int& y, int& z) {
	int d = (int)corner.z - (int)pos.z;
	x = pos.x - corner.x - d;
	y = pos.y - corner.y - d;
	z = pos.z;
	return x >= 0 && x < MAP_WIDTH && y >= 0 && y < MAP_HEIGHT && z >= 0 && z < MAP_FLOORS;
}


// mapCell is a flat index into the window. It may be out of date, so the tile counts as in the
// window only if that cell really points back to it.
bool Map::InWindow(Tile* tile) {
	return tile->mapCell >= 0 && tile->mapCell < MAP_WIDTH * MAP_HEIGHT * MAP_FLOORS &&
		(&tiles[0][0][0])[tile->mapCell] == tile;
}

bool Map::IsAside(Tile* tile) {
	LOCKCLASS lockClass(lockMap);
	return IsAsideLocked(tile);
}

// The same index is used for the cells set aside; the pointer comparison tells which of the two
// arrays holds the tile.
bool Map::IsAsideLocked(Tile* tile) {
	return tile && tile->mapCell >= 0 && tile->mapCell < MAP_WIDTH * MAP_HEIGHT * MAP_FLOORS &&
		(&aside[0][0][0])[tile->mapCell] == tile;
}

void Map::SetTile(int x, int y, int z, Tile* tile) {
	LOCKCLASS lockClass(lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	SetTileLocked(x, y, z, tile);
}

void Map::CellOutOfWindow() {
	Logger::AddLog("Map::SetTile()", "Cell out of the map window!", LOG_WARNING);
}

// Meant for the corner's floor only, where the floor shift is zero and a cell is simply the corner
// plus x and y. The caller holds both locks, as AddBattleLocked requires.
void Map::TellCornerFloor(int x, int y, int z, Tile* tile) {
	if (tile && battle)
		AddBattleLocked(tile);
	if (minimap)
		SetMiniMapPix(Position(corner.x + x, corner.y + y, (uint8_t)z), tile);
}

// A position outside the window is ignored without a log entry. A NULL tile empties the cell and
// sets its minimap pixel to colour 0 and speed 0.
void Map::SetTile(Position pos, Tile* tile) {
	LOCKCLASS lockClass(lockMap);
	int x, y, z;
	if (!GetCell(pos, x, y, z))
		return;
	PutCell(x, y, z, tile);
	if (tile && z == corner.z)
		AddBattle(tile);
	SetMiniMapPix(pos, tile);
}

// Cells outside the window give NULL, which callers rely on: CalculateZ also asks for the column
// and row before the player's, and these can be -1.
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

// Only forgets the pointers: no tile is deleted and the battle list is not told, unlike in
// DeleteMap. The floors run up to and including zTo, while columns and rows stop before sx + width
// and sy + height; sx = -1 with width 3 clears columns 0 and 1.
void Map::ClearMap(int sx, int sy, int width, int height, int zFrom, int zTo) {
	LOCKCLASS lockClass(lockMap);
	for (int x = std::max(sx, 0); x < sx + width && x < MAP_WIDTH; x++)
		for (int y = std::max(sy, 0); y < sy + height && y < MAP_HEIGHT; y++)
			for (int z = std::max(zFrom, 0); z <= zTo && z < MAP_FLOORS; z++)
				tiles[x][y][z] = NULL;
}

void Map::DeleteMap(int sx, int sy, int width, int height, int zFrom, int zTo) {
	// Setting aside no floor deletes every tile of the rectangle.
	SetAsideMap(sx, sy, width, height, zFrom, zTo, 1, 0);
}

// Empties the rectangle. A tile on floors keepFrom to keepTo, both included, moves to the matching
// cell set aside; if that cell is already taken, or the floor is not kept, the tile is deleted.
void Map::SetAsideMap(int sx, int sy, int width, int height, int zFrom, int zTo, int keepFrom, int keepTo) {
	LOCKCLASS lockClass(lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	for (int x = std::max(sx, 0); x < sx + width && x < MAP_WIDTH; x++)
		for (int y = std::max(sy, 0); y < sy + height && y < MAP_HEIGHT; y++)
			for (int z = std::max(zFrom, 0); z <= zTo && z < MAP_FLOORS; z++) {
				Tile* tile = tiles[x][y][z];
				if (!tile)
					continue;
				// The battle list covers the corner's floor only. It has to be told while the tile
				// still exists, because its creatures are found by walking the stack.
				if (z == corner.z)
					RemoveBattleLocked(tile);
				tiles[x][y][z] = NULL;
				if (z >= keepFrom && z <= keepTo && !aside[x][y][z]) {
					aside[x][y][z] = tile;
					asideCount++;
				}
				else
					delete_debug(tile, M_PLACE);
			}
}

Tile* Map::TakeAside(int x, int y, int z) {
	LOCKCLASS lockClass(lockMap);
	return TakeAsideLocked(x, y, z);
}

// Empties the cells set aside and hands their tiles to the caller, who then owns them. The walk
// stops once asideCount reaches 0, so the count must match the filled cells exactly or tiles would
// be left behind.
std::vector<Tile*> Map::TakeAllAside() {
	LOCKCLASS lockClass(lockMap);
	std::vector<Tile*> left;
	Tile** cells = &aside[0][0][0];
	for (int i = 0; i < MAP_WIDTH * MAP_HEIGHT * MAP_FLOORS && asideCount > 0; i++)
		if (cells[i]) {
			left.push_back(cells[i]);
			cells[i] = NULL;
			asideCount--;
		}
	return left;
}

// Shifts the contents by the offset and the corner the opposite way, so a tile that stays in the
// window keeps its map position. With offsetX 1, the tile in column 4 goes to column 5 while
// corner.x drops by 1. Tiles pushed out at one edge come in again at the other, where they stand
// for the wrong position until the caller replaces them.
void Map::MoveMap(int offsetX, int offsetY) {
	LOCKCLASS lockClass(lockMap);

	// A copy is needed because moving in place would overwrite cells that are still to be read.
	Tile* old[MAP_WIDTH][MAP_HEIGHT][MAP_FLOORS];
	std::copy(&tiles[0][0][0], &tiles[0][0][0] + MAP_WIDTH * MAP_HEIGHT * MAP_FLOORS, &old[0][0][0]);

	for (int x = 0; x < MAP_WIDTH; x++) {
		// Wrapped into range whatever the offset, so that a cell is never read
		// from outside the window.
		int tx = ((x - offsetX) % MAP_WIDTH + MAP_WIDTH) % MAP_WIDTH;
		for (int y = 0; y < MAP_HEIGHT; y++) {
			// In C++ the remainder of a negative number is negative, hence the second step: if the
			// height were 14, y = 0 with offsetY 1 would give -1, then 13.
			int ty = ((y - offsetY) % MAP_HEIGHT + MAP_HEIGHT) % MAP_HEIGHT;
			for (int z = 0; z < MAP_FLOORS; z++)
				PutCell(x, y, z, old[tx][ty][z]);
		}
	}

	corner.x -= offsetX;
	corner.y -= offsetY;

	if (minimap)
		minimap->MoveMiniMap(offsetX, offsetY);
}

// A skip range from 1 to 0 is empty, so every floor is sorted.
void Map::SortThings(int sx, int sy, int width, int height) {
	SortThings(sx, sy, width, height, 1, 0);
}

// Sorts the tiles of the rectangle except on floors skipFrom to skipTo, both included. A tile is
// sorted again if its lists are out of date or were made for another protocol or an earlier set of
// item types, since either can change the order without touching the stack.
void Map::SortThings(int sx, int sy, int width, int height, int skipFrom, int skipTo) {
	LOCKCLASS lockClass(lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	uint16_t protocol = Tile::protocolVersion ? Tile::protocolVersion() : 870;
	// Read once before the loops, so that all tiles of this call are compared with the same
	// values.
	uint32_t types = Item::typesGeneration;
	// The floors to look at: below the skipped ones and above them.
	int ranges[2][2] = { { 0, MAP_FLOORS }, { MAP_FLOORS, MAP_FLOORS } };
	// Skipping floors 6 to 8 leaves 0 to 5 and 9 upwards. The limits are clamped, so a skip range
	// reaching past the window cannot lead to a read outside it.
	if (skipFrom <= skipTo) {
		ranges[0][1] = std::max(0, std::min(skipFrom, MAP_FLOORS));
		ranges[1][0] = std::max(0, std::min(skipTo + 1, MAP_FLOORS));
	}
	// A tile whose stack has not changed since it was sorted keeps its lists.
	for (int x = std::max(sx, 0); x < sx + width && x < MAP_WIDTH; x++)
		for (int y = std::max(sy, 0); y < sy + height && y < MAP_HEIGHT; y++) {
			Tile** cells = tiles[x][y];
			for (int r = 0; r < 2; r++)
				for (int z = ranges[r][0]; z < ranges[r][1]; z++)
					if (Tile* tile = cells[z])
						if (!tile->drawListsCurrent || tile->sortedProtocol != protocol || tile->sortedTypes != types)
							tile->SortThings();
		}
}

// Works out the floors to draw: fromZ is the deepest and toZ the highest, and a smaller number is
// higher up. From floor 7 or above, drawing starts at 7; further down it starts two floors below
// the player, so floor 10 gives 12 as long as the window reaches that far.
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

	if (pos.z <= 7)
		fromZ = 7;
	else
		fromZ = (uint8_t)std::min((int)pos.z + 2, MAP_FLOORS - 1);

	Position corner = GetCorner();
	int tx = pos.x - corner.x;
	int ty = pos.y - corner.y;

	// Climbs from the player's floor until something lies overhead, looking at the player's cell
	// and its neighbours to the left, above and diagonally between. From floor 7 with nothing on 6
	// but a tile with contents on 5, toZ ends at 6.
	toZ = pos.z;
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

// Goes from the highest floor down, so the first tile with ground is the one seen on top. zTo must
// not be greater than zFrom, or nothing is looked at and NULL comes back.
Tile* Map::GetTopTile(int x, int y, int zFrom, int zTo) {
	LOCKCLASS lockClass(lockMap);
	for (int z = zTo; z <= zFrom; z++) {
		Tile* tile = GetTile(x, y, z);
		if (tile && tile->GetGroundThing())
			return tile;
	}
	return NULL;
}

bool Map::IsHiddenTile(int x, int y, int z, int zTo) {
	LOCKCLASS lockClass(lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	return IsHiddenTileLocked(x, y, z, zTo);
}

// True if a tile with ground lies in the same column on a floor above z, up to and including zTo.
// A column outside the window is never hidden. The caller holds both locks.
bool Map::IsHiddenTileLocked(int x, int y, int z, int zTo) {
	if (x < 0 || x >= MAP_WIDTH || y < 0 || y >= MAP_HEIGHT)
		return false;
	// The light map asks this for every cell a light reaches: the cells are read here,
	// under the locks taken once.
	for (int zz = std::min(z - 1, MAP_FLOORS - 1); zz >= zTo && zz >= 0; zz--) {
		Tile* tile = tiles[x][y][zz];
		if (tile && tile->HasGroundLocked())
			return true;
	}
	return false;
}

// Does nothing when the position is outside the window or its cell is empty.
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

// Takes the creature out of the tiles and the battle list but does not delete it. Call it before
// the creature is destroyed, or the tiles would keep a dangling pointer.
void Map::ForgetCreature(Creature* creature) {
	LOCKCLASS lockClass(lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	if (!creature)
		return;

	// A frame may forget dozens of creatures: only the tiles that hold one are
	// visited, those of the window and those set aside for a description.
	Tile* few[8];
	Tile** holders = few;
	size_t count = Tile::CopyHolders(creature, few, 8);
	std::vector<Tile*> many;
	if (count > 8) {
		many = Tile::GetHolders(creature);
		holders = many.data();
		count = many.size();
	}
	for (size_t i = 0; i < count; i++) {
		Tile* tile = holders[i];
		if (IsAsideLocked(tile)) {
			tile->DetachCreature(creature);
			continue;
		}
		// A holder that is neither set aside nor in this window is not this map's to change.
		if (!InWindow(tile))
			continue;
		if (!tile->tempCreatures.empty())
			tile->RemoveTempCreature(creature);
		ThingsList& things = tile->things;
		ThingsList::iterator it = std::find(things.begin(), things.end(), (Thing*)creature);
		if (it == things.end())
			continue;
		// The stack position as the tile counts it, in 8 bits.
		if ((uint8_t)std::distance(things.begin(), it) < (uint8_t)things.size()) {
			tile->RemoveThingLocked(it);
			tile->RefreshDrawListsLocked();
		}
	}

	if (battle)
		battle->RemoveCreature(creature);
}

// The minimap is fed from the corner's floor only; other floors are ignored. A blocking tile keeps
// its colour but gets speed 0, the same speed as a missing tile.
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
	// Adding x and y straight to the corner is right only because this is the corner's own floor,
	// where the shift between floors is zero.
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

// A step that would leave the floors of the window becomes 0: with the corner on floor 7 and an
// offset of -7 the level is 0, so a step of -1 is dropped. The area is read again even then.
void Map::MoveMiniMapLevel(int8_t step) {
	LOCKCLASS lockClass(lockMap);
	if (!minimap)
		return;
	int level = (int)corner.z + minimap->GetOffsetLevel();
	if (level + step < 0 || level + step >= MAP_FLOORS)
		step = 0;
	minimap->MoveLevel(step);
	minimap->FileGetMap(corner, 0, 0, 256, 256);
}

void Map::ResetMiniMapLevel() {
	LOCKCLASS lockClass(lockMap);
	if (!minimap)
		return;
	// Pending data is flushed before the level changes, and the area is read only afterwards, for
	// the level now shown.
	minimap->FileFlush();
	minimap->ResetLevel();
	minimap->FileGetMap(corner, 0, 0, 256, 256);
}

void Map::ChangeMiniMapZoom(float multiplier) {
	LOCKCLASS lockClass(lockMap);
	if (minimap)
		minimap->ChangeZoom(multiplier);
}

void Map::ResetMiniMapZoom() {
	LOCKCLASS lockClass(lockMap);
	if (minimap)
		minimap->ResetZoom();
}

void Map::AddBattle(Tile* tile) {
	LOCKCLASS lockClass(lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	AddBattleLocked(tile);
}

void Map::AddBattleLocked(Tile* tile) {
	TellBattleLocked(tile, true);
}

void Map::RemoveBattle(Tile* tile) {
	LOCKCLASS lockClass(lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	RemoveBattleLocked(tile);
}

void Map::RemoveBattleLocked(Tile* tile) {
	TellBattleLocked(tile, false);
}

// Adds or removes every creature within reach in the tile's stack. The caller holds both locks, so
// the stack cannot change during the walk. The static casts are valid only because Creature::Of
// has sorted out the other things first.
void Map::TellBattleLocked(Tile* tile, bool add) {
	// A stack still as read from an items-only description holds no creature.
	if (!battle || !tile || tile->describedLength)
		return;
	// The stack as far as a stack position reaches, in its order.
	uint8_t size = (uint8_t)tile->things.size();
	ThingsList::iterator it = tile->things.begin();
	for (uint8_t i = 0; i < size; i++, ++it) {
		Thing* thing = *it;
		if (!Creature::Of(thing))
			continue;
		if (add)
			battle->AddCreature(static_cast<Creature*>(thing));
		else
			battle->RemoveCreature(static_cast<Creature*>(thing));
	}
}

// Builds the battle list anew from the corner's floor. Clearing it first drops creatures that are
// no longer there, and the container is updated once at the end instead of for each creature.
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

// Takes no map lock, as it touches only the player; without a player it does nothing.
void Map::SetDirectionPosition(Position pos) {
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
