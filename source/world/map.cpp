#include "world/map.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <typeinfo>
#include <vector>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include "media/ad2d.h"
#include "core/allocator.h"
#include "world/creature.h"
#include "world/distance.h"
#include "world/item.h"
#include "world/light.h"
#include "core/logger.h"
#include "core/luascript.h"
#include "world/magiceffect.h"
#include "world/messages.h"
#include "world/minimap.h"
#include "world/particle.h"
#include "world/player.h"
#include "core/realtime.h"
#include "world/tile.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9.h"

MUTEX Map::lockMap;
PositionArrows Map::posArrows;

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
	Creature::SetMap(this);
}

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

bool Map::GetCell(Position pos, int& x, int& y, int& z) {
	int d = (int)corner.z - (int)pos.z;
	x = pos.x - corner.x - d;
	y = pos.y - corner.y - d;
	z = pos.z;
	return x >= 0 && x < MAP_WIDTH && y >= 0 && y < MAP_HEIGHT && z >= 0 && z < MAP_FLOORS;
}


bool Map::InWindow(Tile* tile) {
	return tile->mapCell >= 0 && tile->mapCell < MAP_WIDTH * MAP_HEIGHT * MAP_FLOORS &&
		(&tiles[0][0][0])[tile->mapCell] == tile;
}

bool Map::IsAside(Tile* tile) {
	LOCKCLASS lockClass(lockMap);
	return IsAsideLocked(tile);
}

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

void Map::TellCornerFloor(int x, int y, int z, Tile* tile) {
	if (tile && battle)
		AddBattleLocked(tile);
	if (minimap)
		SetMiniMapPix(Position(corner.x + x, corner.y + y, (uint8_t)z), tile);
}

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

void Map::SetAsideMap(int sx, int sy, int width, int height, int zFrom, int zTo, int keepFrom, int keepTo) {
	LOCKCLASS lockClass(lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	for (int x = std::max(sx, 0); x < sx + width && x < MAP_WIDTH; x++)
		for (int y = std::max(sy, 0); y < sy + height && y < MAP_HEIGHT; y++)
			for (int z = std::max(zFrom, 0); z <= zTo && z < MAP_FLOORS; z++) {
				Tile* tile = tiles[x][y][z];
				if (!tile)
					continue;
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

void Map::MoveMap(int offsetX, int offsetY) {
	LOCKCLASS lockClass(lockMap);

	Tile* old[MAP_WIDTH][MAP_HEIGHT][MAP_FLOORS];
	std::copy(&tiles[0][0][0], &tiles[0][0][0] + MAP_WIDTH * MAP_HEIGHT * MAP_FLOORS, &old[0][0][0]);

	for (int x = 0; x < MAP_WIDTH; x++) {
		// Wrapped into range whatever the offset, so that a cell is never read
		// from outside the window.
		int tx = ((x - offsetX) % MAP_WIDTH + MAP_WIDTH) % MAP_WIDTH;
		for (int y = 0; y < MAP_HEIGHT; y++) {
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

void Map::SortThings(int sx, int sy, int width, int height) {
	SortThings(sx, sy, width, height, 1, 0);
}

void Map::SortThings(int sx, int sy, int width, int height, int skipFrom, int skipTo) {
	LOCKCLASS lockClass(lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	uint16_t protocol = Tile::protocolVersion ? Tile::protocolVersion() : 870;
	uint32_t types = Item::typesGeneration;
	// The floors to look at: below the skipped ones and above them.
	int ranges[2][2] = { { 0, MAP_FLOORS }, { MAP_FLOORS, MAP_FLOORS } };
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

void Map::FindWay(Player* player, Position to, std::list<Direction>& list) {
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
	int budget = 1000;
	while (!open.empty() && budget > 0) {
		// The smallest score; among equal ones the first cell in POINT order.
		std::map<POINT, AStarNode*>::iterator best = open.begin();
		for (std::map<POINT, AStarNode*>::iterator it = open.begin(); it != open.end(); ++it)
			if (it->second->F < best->second->F)
				best = it;
		budget--;

		AStarNode* node = best->second;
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
	if (reached != closed.end())
		for (AStarNode* node = reached->second; node; node = node->parent)
			if (node->dir != NONE)
				list.push_front(node->dir);

	for (std::map<POINT, AStarNode*>::iterator it = open.begin(); it != open.end(); ++it)
		delete_debug(it->second, M_PLACE);
	for (std::map<POINT, AStarNode*>::iterator it = closed.begin(); it != closed.end(); ++it)
		delete_debug(it->second, M_PLACE);
}

AD2D_Image& Map::mapImage = *new AD2D_Image;
MapCreaturesList Map::creatures;
bool Map::mapUpdated = false;
std::function<SceneOptions()> Map::sceneOptions = []() { return SceneOptions(); };

// The frame buffer the scene texture is drawn through on OpenGL, so that the
// visible back buffer never holds a turned copy of the scene.
static GLuint mapFramebuffer = 0;

static const float scenePi = 3.14159265358979f;

static SceneOptions CurrentOptions() {
	return Map::sceneOptions ? Map::sceneOptions() : SceneOptions();
}

float SceneGrid::X(int cx, float walkX, float liftX) const {
	if (toTexture)
		return (float)(32 * cx + (int)(32.0f * walkX) - (int)liftX - (int)(32.0f * stepX) - 32);
	return originX + s * (cx + walkX - stepX - 1) - s * liftX / 32.0f;
}

float SceneGrid::Y(int cy, float walkY, float liftY) const {
	if (toTexture)
		return (float)(32 * cy + (int)(32.0f * walkY) - (int)liftY - (int)(32.0f * stepY) - 32);
	return originY + s * (cy + walkY - stepY - 1) - s * liftY / 32.0f;
}

ViewGeometry Map::GetViewGeometry(int oX, int oY, int width, int height, bool dontStrech, float stepX, float stepY) {
	ViewGeometry view;
	view.ratio = dontStrech ? 32.0f : (float)width / 15.0f;
	view.zoom = dontStrech ? 1.0f : view.ratio / 32.0f;
	view.wndOffsetX = dontStrech ? (width - 480) / 2 : 0;
	view.wndOffsetY = dontStrech ? (height - 352) / 2 : 0;
	view.X0 = oX + view.wndOffsetX - view.ratio * stepX - view.ratio;
	view.Y0 = oY + view.wndOffsetY - view.ratio * stepY - view.ratio;
	return view;
}

std::list<POINT> Map::GetCoveredCells(int x, int y, int width, int height) {
	std::list<POINT> cells;
	for (int i = 0; i < width; i++)
		for (int j = 0; j < height; j++)
			if (i != 0 || j != 0)
				cells.push_back(doPOINT(x - i, y - j));
	cells.sort();
	return cells;
}

void Map::GetPosArrowRect(const ViewGeometry& view, int cx, int cy, float stepX, float stepY, time_lt time,
	float& x1, float& y1, float& x2, float& y2) {
	float ratio = view.ratio;
	float px = ratio * cx + view.wndOffsetX - ratio * stepX - ratio;
	float py = ratio * cy + view.wndOffsetY - ratio * stepY - 2.5f * ratio;
	float period = (float)(time % 1000) / 1000.0f;
	float factor = std::sin(2.0f * scenePi * period);
	float factorX = ratio / 8.0f * factor;
	float factorY = ratio / 4.0f * factor;
	x1 = px - factorX;
	y1 = py - 2.0f * factorY;
	x2 = px + ratio + factorX;
	y2 = py + 2.0f * ratio;
}

DirectionArrow Map::GetDirectionArrow(Position dirPos, Position playerPos, Position creaturePos,
	float stepX, float stepY, int oX, int oY, int width, int height, int imageWidth, int imageHeight,
	float zoom, time_lt time) {
	DirectionArrow arrow;
	arrow.shown = false;
	arrow.x = (float)(oX + width / 2);
	arrow.y = (float)(oY + height / 2);
	arrow.angle = 0.0f;
	arrow.dist = 0.0f;
	arrow.hint = 0;
	if (dirPos == Position(0, 0, 0) || dirPos == playerPos)
		return arrow;

	if (time % 1000 <= 699) {
		if (dirPos.z < playerPos.z)
			arrow.hint = 1;
		else if (dirPos.z > playerPos.z)
			arrow.hint = 2;
	}

	int wdh = (width - 2 * oX - imageWidth) / 2;
	int hgt = (height - 2 * oY - imageHeight) / 2;
	float xDist = 32.0f * (dirPos.x - creaturePos.x) - 32.0f * stepX;
	float yDist = 32.0f * (dirPos.y - creaturePos.y) - 32.0f * stepY;
	float length = std::sqrt(xDist * xDist + yDist * yDist);
	// Under the player's feet the arrow points nowhere: no border arrow.
	if (length < 0.5f)
		return arrow;

	float rad;
	if (yDist != 0.0f) {
		rad = std::atan(-xDist / yDist);
		if (yDist > 0.0f)
			rad += scenePi;
	}
	else
		rad = xDist < 0.0f ? 4.712389f : 1.5707964f;
	float xP = std::sin(rad);
	float yP = -std::cos(rad);

	// A component near zero would put the border at an infinite distance.
	const float tiny = 1e-6f;
	float byY = std::fabs(yP) > tiny ? std::fabs(std::trunc(hgt / yP)) : -1.0f;
	float byX = std::fabs(xP) > tiny ? std::fabs(std::trunc(wdh / xP)) : -1.0f;
	float dist;
	if ((int)yP == 1 || (int)yP == -1)
		dist = byY;
	else if ((int)xP == 1 || (int)xP == -1)
		dist = byX;
	else if (byY < 0.0f)
		dist = byX;
	else if (byX < 0.0f)
		dist = byY;
	else
		dist = std::min(byY, byX);
	if (dist < 0.0f)
		dist = 0.0f;

	float pixDist = (length - 16.0f) * zoom;
	if (dist > pixDist)
		dist = pixDist;

	arrow.shown = true;
	arrow.dist = dist;
	arrow.x += xP * dist;
	arrow.y += yP * dist;
	arrow.angle = rad * 180.0f / scenePi;
	return arrow;
}

void Map::ReleaseMapImage() {
	LOCKCLASS lockClass(lockMap);
	if (mapFramebuffer && AD2D_Window::GetPointer() && AD2D_Window::_mode == API_OPENGL && AD2D_Window::OnMainThread())
		glDeleteFramebuffers(1, &mapFramebuffer);
	mapFramebuffer = 0;
	// Without a renderer the texture went with its context.
	if (AD2D_Window::GetPointer() && mapImage.texture)
		mapImage.Create(0, 0, 0u);
	mapImage.texture = 0;
	if (mapImage.textureD3D)
		mapImage.Create(0, 0, (IDirect3DTexture9*)NULL);
	mapUpdated = false;
	creatures.clear();
}

bool Map::BeginTextureScene(AD2D_Window* gfx) {
	if (AD2D_Window::_mode == API_DIRECT3D) {
		IDirect3DDevice9* device = gfx->GetD3DDEV();
		if (!device)
			return false;
		if (!mapImage.textureD3D) {
			// In the order of the sprites' textures and the back buffer, so that
			// neither the scene's sprites nor the scene itself are turned round
			// from one order of red and blue to the other as they are blended.
			IDirect3DTexture9* texture = NULL;
			if (FAILED(D3DXCreateTexture(device, 512, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture)) || !texture) {
				Logger::AddLog("Map::RenderMap()", "The scene texture cannot be made!", LOG_WARNING);
				return false;
			}
			mapImage.Create(512, 512, texture);
			IDirect3DSurface9* surface = NULL;
			if (FAILED(texture->GetSurfaceLevel(0, &surface)))
				surface = NULL;
			mapImage.surfaceD3D = surface;
			mapImage.AdjustSize(480, 352);
		}
		if (!mapImage.surfaceD3D)
			return false;
		device->EndScene();
		device->SetRenderTarget(0, mapImage.surfaceD3D);
		device->BeginScene();
		// A new render target takes the whole of it as viewport.
		gfx->SetViewport(0, 0, 512, 512);
		gfx->ClearBuffers();
		return true;
	}
	if (!gfx->GetHRC() || !AD2D_Window::OnMainThread())
		return false;
	// What was kept to draw goes to the window's frame buffer before the scene's is bound.
	AD2D_Window::FlushGL();

	if (mapImage.texture == 0) {
		std::vector<unsigned char> pixels((size_t)512 * 512 * 4, 0);
		mapImage.Create(512, 512, pixels.data());
		mapImage.AdjustSize(480, 352);
		if (mapFramebuffer)
			glDeleteFramebuffers(1, &mapFramebuffer);
		mapFramebuffer = 0;
	}
	if (mapImage.texture == 0)
		return false;
	if (mapFramebuffer == 0) {
		glGenFramebuffers(1, &mapFramebuffer);
		glBindFramebuffer(GL_FRAMEBUFFER, mapFramebuffer);
		glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mapImage.texture, 0);
		if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
			glBindFramebuffer(GL_FRAMEBUFFER, 0);
			glDeleteFramebuffers(1, &mapFramebuffer);
			mapFramebuffer = 0;
			Logger::AddLog("Map::RenderMap()", "The scene texture cannot be drawn into!", LOG_WARNING);
			return false;
		}
	}
	else
		glBindFramebuffer(GL_FRAMEBUFFER, mapFramebuffer);

	// y = 0 at the bottom: the scene's top row lands in the texture's first row.
	glViewport(0, 0, 512, 512);
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	gluOrtho2D(0.0, 512.0, 0.0, 512.0);
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
	glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
	glClear(GL_COLOR_BUFFER_BIT);
	// The scene's quads are drawn as given, in its own projection.
	AD2D_Window::BeginForeignGL();
	return true;
}

void Map::EndTextureScene(AD2D_Window* gfx) {
	if (AD2D_Window::_mode == API_DIRECT3D) {
		IDirect3DDevice9* device = gfx->GetD3DDEV();
		if (!device)
			return;
		device->EndScene();
		device->SetRenderTarget(0, gfx->GetD3DBackBuffer());
		device->BeginScene();
		return;
	}
	// The scene's quads go to its texture before the window's frame buffer is bound.
	AD2D_Window::EndForeignGL();
	glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void Map::PrintTile(AD2D_Window* gfx, const SceneGrid& grid, bool textureMode, Tile* tile, int x, int y, int z, Position pos) {
	int direction = tile->IsHorizontal() ? 1 : (tile->IsVertical() ? 2 : 0);
	int height = 0;
	std::list<POINT> topRepeats;

	for (ThingsList::iterator it = tile->downThings.begin(); it != tile->downThings.end(); ++it) {
		Item* item = dynamic_cast<Item*>(*it);
		if (!item || item->step != 0.0f)
			continue;
		ItemType* type = (*item)();
		float offX = (type && type->hasOffset) ? (float)type->xOffset : 0.0f;
		float offY = (type && type->hasOffset) ? (float)type->yOffset : 0.0f;
		float X = grid.X(x, 0.0f, height + offX);
		float Y = grid.Y(y, 0.0f, height + offY);
		if (item->GetShine())
			item->PrintItemShine(gfx, pos, X, Y, grid.s, grid.s, direction, item->GetShine());
		item->PrintItem(gfx, pos, X, Y, grid.s, grid.s, direction);
		if (!type)
			continue;
		if (type->hasHeight)
			height += type->height;
		bool qualifies = textureMode ? type->drawWithHeightOffset : !type->notMoveable;
		if (qualifies && (type->m_width > 1 || type->m_height > 1))
			topRepeats.splice(topRepeats.end(), GetCoveredCells(x, y, type->m_width, type->m_height));
	}

	topRepeats.sort();
	for (std::list<POINT>::iterator it = topRepeats.begin(); it != topRepeats.end(); ++it) {
		Tile* covered = GetTile(it->x, it->y, z);
		if (!covered)
			continue;
		int coveredHeight = covered->GetDownHeight();
		Position coveredPos = covered->pos;
		for (ThingsList::iterator ct = covered->creatureThings.begin(); ct != covered->creatureThings.end(); ++ct) {
			Creature* creature = dynamic_cast<Creature*>(*ct);
			if (!creature)
				continue;
			float wx, wy;
			creature->GetStepOffset(wx, wy);
			float X = grid.X(it->x, wx, (float)coveredHeight);
			float Y = grid.Y(it->y, wy, (float)coveredHeight);
			if (creature->GetShine())
				creature->PrintCreatureShine(gfx, coveredPos, X, Y, grid.s, grid.s, creature->GetShine());
			creature->PrintCreature(gfx, coveredPos, X, Y, grid.s, grid.s, false);
		}
		for (ThingsList::iterator tt = covered->topThings.begin(); tt != covered->topThings.end(); ++tt) {
			Item* item = dynamic_cast<Item*>(*tt);
			if (!item)
				continue;
			ItemType* type = (*item)();
			float offX = (type && type->hasOffset) ? (float)type->xOffset : 0.0f;
			float offY = (type && type->hasOffset) ? (float)type->yOffset : 0.0f;
			item->PrintItem(gfx, coveredPos, grid.X(it->x, 0.0f, offX), grid.Y(it->y, 0.0f, offY), grid.s, grid.s, direction);
		}
	}

	for (TempCreaturesList::iterator it = tile->tempCreatures.begin(); it != tile->tempCreatures.end(); ++it) {
		Creature* creature = *it;
		if (!creature || !(creature->GetStep() < 0.0f || creature->newPos != Position(0, 0, 0)))
			continue;
		Tile* under = GetTile(creature->pos);
		int lift = under ? under->GetDownHeight() : 0;
		int cx = x + (creature->pos.x - pos.x);
		int cy = y + (creature->pos.y - pos.y);
		float wx, wy;
		creature->GetStepOffset(wx, wy);
		float X = grid.X(cx, wx, (float)lift);
		float Y = grid.Y(cy, wy, (float)lift);
		if (creature->GetShine())
			creature->PrintCreatureShine(gfx, creature->pos, X, Y, grid.s, grid.s, creature->GetShine());
		creature->PrintCreature(gfx, creature->pos, X, Y, grid.s, grid.s, false);
	}

	for (ThingsList::iterator it = tile->creatureThings.begin(); it != tile->creatureThings.end(); ++it) {
		Creature* creature = dynamic_cast<Creature*>(*it);
		if (!creature)
			continue;
		float wx, wy;
		creature->GetStepOffset(wx, wy);
		float X = grid.X(x, wx, (float)height);
		float Y = grid.Y(y, wy, (float)height);
		if (creature->GetShine())
			creature->PrintCreatureShine(gfx, pos, X, Y, grid.s, grid.s, creature->GetShine());
		creature->PrintCreature(gfx, pos, X, Y, grid.s, grid.s, false);
		creatures.push_back(creature);
	}

	MagicEffect::PrintMagicEffects(gfx, pos, grid.X(x, 0.0f, (float)height), grid.Y(y, 0.0f, (float)height), grid.s, grid.s);

	for (ThingsList::iterator it = tile->topThings.begin(); it != tile->topThings.end(); ++it) {
		Item* item = dynamic_cast<Item*>(*it);
		if (!item)
			continue;
		ItemType* type = (*item)();
		float offX = (type && type->hasOffset) ? (float)type->xOffset : 0.0f;
		float offY = (type && type->hasOffset) ? (float)type->yOffset : 0.0f;
		item->PrintItem(gfx, pos, grid.X(x, 0.0f, offX), grid.Y(y, 0.0f, offY), grid.s, grid.s, direction);
	}
}

void Map::PrintScene(AD2D_Window* gfx, const SceneGrid& grid, bool textureMode) {
	for (int z = fromZ; z >= toZ; z--) {
		int d = (int)corner.z - z;
		for (int x = 0; x < MAP_WIDTH; x++)
			for (int y = 0; y < MAP_HEIGHT; y++) {
				Tile* tile = tiles[x][y][z];
				if (!tile)
					continue;
				Position pos(corner.x + x + d, corner.y + y + d, (uint8_t)z);
				PrintTile(gfx, grid, textureMode, tile, x, y, z, pos);
			}

		{
			LOCKCLASS lockClassItem(Item::lockItem);
			for (MovingItemsSet::iterator it = Item::movingItems.begin(); it != Item::movingItems.end(); ++it) {
				Item* item = *it;
				if (!item || !(item->step < 0.0f) || item->pos.z != z)
					continue;
				ItemType* type = (*item)();
				float offX = (type && type->hasOffset) ? (float)type->xOffset : 0.0f;
				float offY = (type && type->hasOffset) ? (float)type->yOffset : 0.0f;
				float wx, wy;
				item->GetStepOffset(wx, wy);
				int cx = item->pos.x - corner.x - d;
				int cy = item->pos.y - corner.y - d;
				float X = grid.X(cx, wx, offX);
				float Y = grid.Y(cy, wy, offY);
				if (item->GetShine())
					item->PrintItemShine(gfx, item->pos, X, Y, grid.s, grid.s, 0, item->GetShine());
				item->PrintItem(gfx, item->pos, X, Y, grid.s, grid.s, 0);
			}
		}

		float X0 = grid.X(0, 0.0f, 0.0f);
		float Y0 = grid.Y(0, 0.0f, 0.0f);
		Particles::PrintParticles(gfx, corner, (uint8_t)z, X0, Y0, grid.toTexture ? 1.0f : grid.s / 32.0f);
		Distance::PrintDistances(gfx, corner, (uint8_t)z, X0, Y0, grid.s, grid.s);
	}
}

void Map::RenderMap(AD2D_Window* gfx, Player* player) {
	LOCKCLASS lockClass(lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	creatures.clear();
	if (!gfx || !player || !player->GetCreature())
		return;

	AD2D_Viewport viewport = gfx->GetCurrentViewport();
	if (!BeginTextureScene(gfx)) {
		gfx->SetViewport(viewport);
		return;
	}

	float stepX, stepY;
	player->GetStepOffset(stepX, stepY);
	SceneGrid grid = { true, 32.0f, 0.0f, 0.0f, stepX, stepY };
	PrintScene(gfx, grid, true);

	EndTextureScene(gfx);
	mapUpdated = true;
	gfx->SetViewport(viewport);
}

void Map::PrintMap(AD2D_Window* gfx, AD2D_Font* font, Player* player, int oX, int oY, int width, int height) {
	LOCKCLASS lockClass(lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	if (!gfx || !player || !player->GetCreature())
		return;

	SceneOptions options = CurrentOptions();
	float stepX, stepY;
	player->GetStepOffset(stepX, stepY);
	ViewGeometry view = GetViewGeometry(oX, oY, width, height, options.dontStrech, stepX, stepY);
	Lights::UpdateDynamicLightMap(this);

	if (options.renderToTexture) {
		AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
		if (mapUpdated && (mapImage.texture || mapImage.textureD3D))
			gfx->PutImage((float)oX, (float)oY, (float)(oX + width), (float)(oY + height), mapImage);
		mapUpdated = false;
	}
	else {
		creatures.clear();
		SceneGrid grid = { false, view.ratio, (float)(oX + view.wndOffsetX), (float)(oY + view.wndOffsetY), stepX, stepY };
		PrintScene(gfx, grid, false);
	}

	PrintOverlays(gfx, font, player, oX, oY, width, height, view, stepX, stepY);
}

void Map::PrintOverlays(AD2D_Window* gfx, AD2D_Font* font, Player* player, int oX, int oY, int width, int height,
	const ViewGeometry& view, float stepX, float stepY) {
	SceneOptions options = CurrentOptions();
	float ratio = view.ratio;
	time_lt now = RealTime::getTime();
	AD2D_Image* posArrow = Creature::iconImage ? Creature::iconImage(DRAWICON_POSARROW, 0) : NULL;
	AD2D_Image* dirArrow = Creature::iconImage ? Creature::iconImage(DRAWICON_DIRARROW, 0) : NULL;

	if (posArrow) {
		for (PositionArrows::iterator it = posArrows.begin(); it != posArrows.end(); ++it) {
			if (it->z != corner.z)
				continue;
			float x1, y1, x2, y2;
			GetPosArrowRect(view, it->x - corner.x, it->y - corner.y, stepX, stepY, now, x1, y1, x2, y2);
			gfx->PutImage(oX + x1, oY + y1, oX + x2, oY + y2, *posArrow);
		}
	}

	Creature* own = player->GetCreature();
	Statistics* statistics = player->GetStatistics();
	for (MapCreaturesList::iterator it = creatures.begin(); it != creatures.end(); ++it) {
		// The receive loop may have freed a creature since the scene pass listed it.
		LOCKCLASS lockClassCreature(Creature::lockCreature);
		Creature* creature = *it;
		if (!Creature::IsKnown(creature))
			continue;

		ItemType* iType = (*creature)();
		Position cpos = creature->pos;
		int zOffset = (int)corner.z - (int)cpos.z;
		int x = cpos.x - corner.x - zOffset;
		int y = cpos.y - corner.y - zOffset;
		Tile* tile = GetTile(cpos);
		int height = tile ? tile->GetDownHeight() : 0;
		int pyOffset = iType ? iType->yOffset : 0;
		float px = ratio * x + view.wndOffsetX - ratio * height / 32.0f - ratio * stepX - ratio;
		float py = ratio * y + view.wndOffsetY - ratio * (height + pyOffset) / 32.0f - ratio * stepY - ratio;
		bool onFloor = cpos.z == corner.z;

		if (onFloor)
			creature->PrintEquipment(gfx, cpos, oX + px, oY + py, ratio, ratio);
		if (onFloor || !IsHiddenTile(x, y, cpos.z, toZ))
			creature->PrintIcons(gfx, cpos, oX + px, oY + py, ratio, ratio);
		if (onFloor) {
			int name = (iType && options.showNames) ? creature->GetHealth() : -1;
			int hp = (iType && options.showBars) ? creature->GetHealth() : -1;
			int mana = -1;
			if (iType && options.showBars && creature == own && statistics && statistics->maxMana > 0)
				mana = (int)(100.0 * statistics->mana / statistics->maxMana);
			uint32_t id = creature->GetID();
			bool attacked = Player::GetAttackID() != 0 && Player::GetAttackID() == id;
			bool followed = Player::GetFollowID() != 0 && Player::GetFollowID() == id;
			bool selected = Player::GetSelectID() != 0 && Player::GetSelectID() == id;
			creature->PrintDetails(gfx, font, cpos, oX + px, oY + py, ratio, ratio, name, hp, mana, attacked, followed, selected);
		}
	}

	if (dirArrow) {
		Position playerPos(corner.x + 8, corner.y + 6, corner.z);
		DirectionArrow arrow = GetDirectionArrow(player->GetDirectionPos(), playerPos, own->pos, stepX, stepY,
			oX, oY, width, height, dirArrow->GetWidth(), dirArrow->GetHeight(), view.zoom, now);
		float centreX = (float)(oX + width / 2);
		float centreY = (float)(oY + height / 2);
		if (arrow.hint == 1)
			gfx->RotImage(centreX, centreY, 0.0f, view.zoom * 0.7f, *dirArrow);
		else if (arrow.hint == 2)
			gfx->RotImage(centreX, centreY, 180.0f, view.zoom * 0.7f, *dirArrow);
		if (arrow.shown)
			gfx->RotImage(arrow.x, arrow.y, arrow.angle, 1.0f, *dirArrow);
	}

	// The light darkens everything drawn so far, names and bars included.
	Lights::PrintLightMap(gfx, corner.z, view.X0, view.Y0, ratio, ratio);

	float textSize = Creature::textSize ? Creature::textSize() : 12.0f;
	Messages::PrintMessages(gfx, font, corner, corner.z, view.X0, view.Y0, ratio, textSize, options.flyingSpeed);

}


// Lua functions.

void Map::LuaPushItem(lua_State* L, Thing* thing, uint16_t stack) {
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

static Map* LuaMap() {
	return (Map::gameMap ? Map::gameMap() : NULL);
}

int Map::LuaGetPathTo(lua_State* L) {
	lua_settop(L, 1);
	Position to = LuaScript::PopPosition(L);
	Map* map = LuaMap();
	Player* player = (gamePlayer ? gamePlayer() : NULL);
	if (!map || !player || to == Position(0, 0, 0)) {
		lua_pushnil(L);
		return 1;
	}

	std::list<Direction> path;
	map->FindWay(player, to, path);
	// The arriving step first: a walker pops steps off the end.
	lua_createtable(L, (int)path.size(), 0);
	int key = 1;
	for (std::list<Direction>::reverse_iterator it = path.rbegin(); it != path.rend(); ++it) {
		LuaScript::PushNumber(L, (int)*it);
		lua_rawseti(L, -2, key++);
	}
	return 1;
}

int Map::LuaGetWaypoint(lua_State* L) {
	lua_settop(L, 1);
	int64_t index = LuaScript::NumberToInteger(LuaScript::PopNumber(L));
	if (index < 0)
		index = 0;

	Position pos(0, 0, 0);
	Waypoint waypoint(0, std::string());
	Map* map = LuaMap();
	MiniMap* minimap = (map ? map->GetMiniMap() : NULL);
	if (minimap) {
		WaypointsList waypoints = minimap->GetWaypoints();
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
	uint8_t stackPos = (uint8_t)(LuaScript::NumberToInteger(LuaScript::PopNumber(L)) & 0xFF);
	Position pos = LuaScript::PopPosition(L);

	Map* map = LuaMap();
	LOCKCLASS lockClassMap(lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	Tile* tile = (map ? map->GetTile(pos) : NULL);
	LuaPushItem(L, tile ? tile->GetThingByStackPos(stackPos) : NULL, stackPos);
	return 1;
}

// The item tables of a thing that a tile picks: stack is its place in the stack.
static int PushPickedItem(lua_State* L, Position pos, std::function<Thing*(Tile*)> pick) {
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
