// The map window described by the server: whole areas, the strips that enter as the window
// moves and single squares; a square described as it was keeps its tile.

#include "net/protocol.h"

#include <algorithm>
#include <cstring>

#include "core/allocator.h"
#include "world/creature.h"
#include "game/game.h"
#include "world/item.h"
#include "world/light.h"
#include "core/luascript.h"
#include "world/map.h"
#include "world/player.h"
#include "world/tile.h"

// ---- Map and tile description ----

bool Protocol::SameItem(Thing* thing, const ThingEntry& entry, Position pos) {
	if (!Item::Of(thing))
		return false;
	Item* item = static_cast<Item*>(thing);
	if (item->GetID() != entry.id || item->GetCount() != entry.count || item->GetShine() != entry.shine)
		return false;
	// Only an item that nothing has moved or changed since it was read is what the entry makes.
	if (item->pos != pos || item->newPos != Position(0, 0, 0) || item->oldPos != Position(0, 0, 0) || item->step != 0.0f)
		return false;
	ItemType* type = entry.type;
	if (!(type->light && type->lightColor != 0 && type->lightRadius != 0))
		return item->light == NULL;
	return item->light && item->light->color == (uint8_t)(type->lightColor & 0xFF) &&
		item->light->level == (uint8_t)(type->lightRadius & 0xFF);
}

bool Protocol::Touched(Creature* creature) {
	return std::find(touchedCreatures.begin(), touchedCreatures.end(), creature) != touchedCreatures.end();
}

void Protocol::TakeOffOldTiles(Creature* creature) {
	if (!areaMap || !creature || Touched(creature))
		return;
	LOCKCLASS lockClassMap(Map::lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	bool stood = false;
	std::vector<Tile*> holders = Tile::GetHolders(creature);
	for (size_t i = 0; i < holders.size(); i++) {
		Tile* tile = holders[i];
		if (areaMap->IsAside(tile)) {
			if (tile->DetachCreature(creature))
				stood = true;
		}
		else if (tile == tileBeingRead && pendingThings &&
			std::find(pendingThings->begin(), pendingThings->end(), (Thing*)creature) != pendingThings->end())
			stood = true;
	}
	touchedCreatures.push_back(creature);
	// What deleting its old tile before the reading would have done.
	if (stood) {
		creature->SetLight(0, 0);
		creature->pos = Position(0, 0, 0);
	}
}

void Protocol::DropPending(Tile* tile) {
	if (!pendingThings || pendingThings->empty())
		return;
	for (ThingsList::iterator it = pendingThings->begin(); it != pendingThings->end(); ++it) {
		Thing* thing = *it;
		Creature* creature = dynamic_cast<Creature*>(thing);
		if (creature)
			Tile::ReleaseCreature(creature, tile);
		if (creature && Touched(creature))
			continue;
		if (creature && Creature::GetFromKnown(creature->GetID()) == creature) {
			creature->SetLight(0, 0);
			creature->pos = Position(0, 0, 0);
		}
		else
			delete_debug(thing, M_PLACE);
	}
	pendingThings->clear();
	tile->drawListsCurrent = false;
}

void Protocol::RememberDescription(Tile* tile, const unsigned char* bytes, uint32_t length, bool layout910) {
	tile->describedLength = 0;
	// Only a description ended by a plain skip marker, which does nothing but end it.
	if (length < 2 || length > Tile::maxDescribed || bytes[length - 1] != 0xFF)
		return;
	memcpy(tile->described, bytes, length);
	tile->describedLength = (uint8_t)length;
	tile->described910 = layout910;
	tile->describedTypes = Item::typesGeneration;
}

// A few bytes compared in place: a call to memcmp costs more than the comparison.
static inline bool SameBytes(const unsigned char* a, const unsigned char* b, uint32_t length) {
	for (; length >= 8; a += 8, b += 8, length -= 8) {
		uint64_t x, y;
		memcpy(&x, a, 8);
		memcpy(&y, b, 8);
		if (x != y)
			return false;
	}
	for (; length > 0; a++, b++, length--)
		if (*a != *b)
			return false;
	return true;
}

inline bool Protocol::KeepSameBytes(NetworkMessage* msg, Tile* tile, bool layout910, int& skip) {
	// The same bytes as the ones the untouched stack was read from read the same.
	uint32_t length = tile->describedLength;
	if (!length || tile->described910 != layout910 || tile->describedTypes != Item::typesGeneration ||
		tile->things.empty())
		return false;
	const unsigned char* data = msg->GetBuffer();
	uint32_t size = msg->GetSize();
	uint32_t start = msg->GetReadPos();
	if (start > size || size - start < length || !SameBytes(data + start, tile->described, length))
		return false;
	skip = data[start + length - 2];
	msg->Skip((uint16_t)length);
	// What KeepTile does, asked first where it is nothing at all.
	if (LuaScript::AnyHandles() || !tile->tempCreatures.empty() || !tile->drawListsCurrent ||
		tile->sortedProtocol != areaProtocol || tile->sortedTypes != Item::typesGeneration)
		KeepTile(tile);
	return true;
}

bool Protocol::KeepSameTile(NetworkMessage* msg, Tile* tile, Position pos, bool layout910, int& skip) {
	if (tile->things.empty())
		return false;
	if (KeepSameBytes(msg, tile, layout910, skip))
		return true;
	const unsigned char* data = msg->GetBuffer();
	uint32_t size = msg->GetSize();
	uint32_t start = msg->GetReadPos();
	if (start > size)
		return false;

	uint32_t at = start;
	ThingsList::iterator it = tile->things.begin();
	ThingEntry entry;
	entry.kind = ThingEntry::ITEM;
	entry.shine = 0;
	entry.creature = NULL;
	for (;;) {
		EntryBytes bytes;
		DecodeEntry(data + at, size - at, layout910, bytes);
		// Prefixes, fillers and creatures are for the full reader.
		if (bytes.prefixed)
			return false;
		if (bytes.kind == EntryBytes::SKIP) {
			if (it != tile->things.end())
				return false;
			at += bytes.length;
			skip = bytes.skip;
			break;
		}
		if (bytes.kind != EntryBytes::ITEM || it == tile->things.end())
			return false;
		at += bytes.length;
		entry.id = bytes.id;
		entry.type = bytes.type;
		entry.count = bytes.count;
		if (!SameItem(*it, entry, pos))
			return false;
		++it;
	}

	msg->Skip((uint16_t)(at - start));
	KeepTile(tile);
	// The marker is the last two bytes: the next time a memcmp tells.
	RememberDescription(tile, data + start, at - start, layout910);
	return true;
}

void Protocol::KeepTile(Tile* tile) {
	// As with things made anew: script numbers of the old ones are void, nobody passes by.
	if (LuaScript::AnyHandles())
		for (ThingsList::iterator it = tile->things.begin(); it != tile->things.end(); ++it)
			LuaScript::UnregisterHandle(*it);
	if (!tile->tempCreatures.empty()) {
		LOCKCLASS lockClassTile(Tile::lockTile);
		while (!tile->tempCreatures.empty())
			tile->RemoveTempCreature(tile->tempCreatures.front());
	}
	if (!tile->drawListsCurrent || tile->sortedProtocol != areaProtocol || tile->sortedTypes != Item::typesGeneration)
		tile->SortThings();
}

void Protocol::ReadTileDescription(NetworkMessage* msg, Position pos, Tile*& tile, int& skip, bool passFiller) {
	// The common square, items only and as they were: its old tile stays, nothing is made.
	if (reusableTile && !tile && KeepSameTile(msg, reusableTile, pos, passFiller, skip)) {
		tile = reusableTile;
		reusableTile = NULL;
		return;
	}

	Tile* outer = tileBeingRead;
	ThingsList* outerPending = pendingThings;

	// The square's tile as it was: its stack waits in `pending` and each entry that names
	// the next of it in order takes that thing back, as reading would have made it anew.
	// From the first entry that differs on, the rest of the old stack goes and the
	// square is read as usual.
	ThingsList pending;
	Tile* old = reusableTile;
	reusableTile = NULL;
	bool patching = false;
	if (old && !tile) {
		tile = old;
		patching = true;
		pending.swap(tile->things);
		tile->describedLength = 0;
		pendingThings = &pending;
		// A tile made now has nobody passing by.
		while (!tile->tempCreatures.empty())
			tile->RemoveTempCreature(tile->tempCreatures.front());
	}
	else if (old)
		delete_debug(old, M_PLACE);
	bool yielded = false;
	tileBeingRead = tile;
	// Whether the stack will be just the items the description names, and where its
	// last entry began: a description of items is remembered on the tile.
	bool itemsOnly = true;
	uint32_t descriptionStart = msg->GetReadPos();
	uint32_t entryStart = descriptionStart;

	for (;;) {
		skip = 0;
		Thing* thing = NULL;
		entryStart = msg->GetReadPos();
		if (patching) {
			ThingEntry entry;
			ReadEntry(msg, entry, thing, skip, passFiller, passFiller ? "Protocol910::GetThing()" : "Protocol::GetThing()");
			if (frameBroken)
				break;
			if (entry.kind == ThingEntry::ITEM) {
				if (!pending.empty() && SameItem(pending.front(), entry, pos)) {
					// A number a script held for the item that was there is no longer valid.
					LuaScript::UnregisterHandle(pending.front());
					tile->things.splice(tile->things.end(), pending, pending.begin());
					yielded = true;
					continue;
				}
				DropPending(tile);
				patching = false;
				thing = MakeItem(entry);
			}
			else if (entry.kind == ThingEntry::CREATURE) {
				if (!pending.empty() && pending.front() == (Thing*)entry.creature) {
					tile->things.splice(tile->things.end(), pending, pending.begin());
					entry.creature->pos = pos;
					yielded = true;
					itemsOnly = false;
					continue;
				}
				DropPending(tile);
				patching = false;
				thing = entry.creature;
			}
		}
		else
			GetThing(msg, thing, skip);
		if (frameBroken)
			break;
		if (!thing) {
			if (passFiller && skip == -1)
				continue;
			break;
		}
		yielded = true;
		if (!Item::Of(thing))
			itemsOnly = false;
		if (!tile) {
			tile = new(M_PLACE) Tile();
			tile->pos = pos;
			tileBeingRead = tile;
		}
		thing->pos = pos;
		if (!tile->InsertThing(thing, 255)) {
			itemsOnly = false;
			// A full stack or a creature named twice: what the tile did not take is ours.
			FreeUnlessCached(thing);
		}
	}

	bool unchanged = false;
	if (pendingThings == &pending) {
		unchanged = patching && pending.empty();
		DropPending(tile);
		pendingThings = outerPending;
		// A description without things leaves the square without a tile.
		if (!yielded) {
			delete_debug(tile, M_PLACE);
			tile = NULL;
		}
	}
	tileBeingRead = outer;
	if (tile) {
		if (unchanged)
			tile->RefreshDrawLists(areaProtocol);
		else
			tile->SortThings();
		uint32_t end = msg->GetReadPos();
		if (!frameBroken && itemsOnly && end - entryStart == 2 && end <= msg->GetSize())
			RememberDescription(tile, msg->GetBuffer() + descriptionStart, end - descriptionStart, passFiller);
	}
}

void Protocol::BeginArea(Map* map, int x, int y, int width, int height, int zFrom, int zTo, int readFrom, int readTo) {
	areaMap = map;
	touchedCreatures.clear();
	areaProtocol = Tile::protocolVersion ? Tile::protocolVersion() : 870;
	map->SetAsideMap(x, y, width, height, zFrom, zTo, readFrom, readTo);
}

void Protocol::EndArea() {
	if (!areaMap)
		return;
	LOCKCLASS lockClassMap(Map::lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	// The squares a broken frame did not reach are empty, as after deleting them first.
	std::vector<Tile*> left = areaMap->TakeAllAside();
	for (size_t i = 0; i < left.size(); i++)
		delete_debug(left[i], M_PLACE);
	areaMap = NULL;
	touchedCreatures.clear();
}

void Protocol::GetTileDescription(NetworkMessage* msg, Position pos, Tile*& tile, int& skip) {
	ReadTileDescription(msg, pos, tile, skip, FillerEntries());
}

bool Protocol::FillerEntries() {
	return false;
}

void Protocol::GetFloorDescription(NetworkMessage* msg, int x, int y, int z, int width, int height, Position corner, Map* map, int& skip) {
	// Taken once for the floor rather than for every square.
	LOCKCLASS lockClassMap(Map::lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	bool layout910 = FillerEntries();
	bool reuse = (map == areaMap);
	int offset = corner.z - z;
	for (int nx = x; nx < x + width; nx++)
		for (int ny = y; ny < y + height; ny++) {
			if (frameBroken)
				return;
			Tile* tile = NULL;
			Tile* old = (reuse ? map->TakeAsideLocked(nx, ny, z) : NULL);

			if (skip > 0) {
				skip--;
				if (old)
					delete_debug(old, M_PLACE);
			}
			else {
				Position pos(corner.x - 8 + nx + offset, corner.y - 6 + ny + offset, (uint8_t)z);
				// Most squares are as they were, bytes and all: the tile stays, nothing is read.
				if (old && old->pos == pos && KeepSameBytes(msg, old, layout910, skip)) {
					map->SetTileLocked(nx, ny, z, old);
					continue;
				}
				if (old && old->pos == pos)
					reusableTile = old;
				else if (old)
					delete_debug(old, M_PLACE);
				GetTileDescription(msg, pos, tile, skip);
				if (reusableTile) {
					delete_debug(reusableTile, M_PLACE);
					reusableTile = NULL;
				}
			}
			map->SetTileLocked(nx, ny, z, tile);
		}
}

void Protocol::GetMapDescription(NetworkMessage* msg, int x, int y, int width, int height, Position corner, Map* map) {
	int zFrom, zTo, zStep;
	if (corner.z <= 7) {
		zFrom = 7;
		zTo = 0;
		zStep = -1;
	}
	else {
		zFrom = corner.z - 2;
		zTo = std::min(corner.z + 2, 15);
		zStep = 1;
	}
	BeginArea(map, x, y, width, height, 0, 15, std::min(zFrom, zTo), std::max(zFrom, zTo));
	map->SetCorner(Position(corner.x - 8, corner.y - 6, corner.z));

	int skip = 0;
	for (int z = zFrom; z != zTo + zStep && !frameBroken; z += zStep)
		GetFloorDescription(msg, x, y, z, width, height, corner, map, skip);
	EndArea();

	QueueBattleViewUpdate(map);
	map->WriteMiniMap();
}

// A floor the window does not have cannot be described; the frame is dropped before any slot is touched.
static bool FloorInWindow(uint8_t z) {
	return z < MAP_FLOORS;
}

// Whether a slot of the window shows the world square.
static bool InWindow(Map* map, Position pos) {
	Position corner = map->GetCorner();
	int x = pos.x - corner.x - (corner.z - pos.z);
	int y = pos.y - corner.y - (corner.z - pos.z);
	return x >= 0 && x < MAP_WIDTH && y >= 0 && y < MAP_HEIGHT;
}

void Protocol::ParseMapDescriptor(NetworkMessage* msg) {
	Position pos;
	GetPosition(msg, pos);
	if (frameBroken)
		return;
	Map* map = MapOrDropFrame("Protocol::ParseMapDescriptor()");
	if (!map)
		return;
	if (!FloorInWindow(pos.z)) {
		DropFrame("Protocol::ParseMapDescriptor()", "Position outside the map window!");
		return;
	}

	LOCKCLASS lockClassMap(Map::lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);

	GetMapDescription(msg, 0, 0, MAP_WIDTH, MAP_HEIGHT, pos, map);
	map->ReadMiniMap(0, 0, 256, 256);
	map->CalculateZ(pos);

	Player* player = game->GetPlayer();
	if (player) {
		player->SetTargetPos(Position(0, 0, 0));
		Player::SetFollowID(0);
		Player::walking = false;
		Player::requestStop = false;

		Creature* creature = player->GetCreature();
		if (creature) {
			creature->newPos = Position(0, 0, 0);
			creature->step = 0.0f;
			game->UpdateBackgroundSound(creature->pos.z, creature->oldPos == Position(0, 0, 0));
			QueueLightUpdate(map);
			Game::releaseSprites = true;
		}
	}
}

void Protocol::MoveMapStrip(NetworkMessage* msg, int offsetX, int offsetY, int x, int y, int width, int height,
	int mx, int my, int mw, int mh, std::string function) {
	Map* map = MapOrDropFrame(function);
	if (!map)
		return;

	LOCKCLASS lockClassMap(Map::lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);

	map->MoveMap(offsetX, offsetY);
	Position corner = map->GetCorner();
	Position pos(corner.x + 8, corner.y + 6, corner.z);
	GetMapDescription(msg, x, y, width, height, pos, map);
	map->ReadMiniMap(mx, my, mw, mh);
	map->CalculateZ(pos);
	QueueLightUpdate(map);
}

void Protocol::ParseMoveMapUp(NetworkMessage* msg) {
	MoveMapStrip(msg, 0, 1, 0, 0, MAP_WIDTH, 1, 0, 0, 256, 1, "Protocol::ParseMoveMapUp()");
}

void Protocol::ParseMoveMapRight(NetworkMessage* msg) {
	MoveMapStrip(msg, -1, 0, MAP_WIDTH - 1, 0, 1, MAP_HEIGHT, 255, 0, 1, 256, "Protocol::ParseMoveMapRight()");
}

void Protocol::ParseMoveMapDown(NetworkMessage* msg) {
	MoveMapStrip(msg, 0, -1, 0, MAP_HEIGHT - 1, MAP_WIDTH, 1, 0, 255, 256, 1, "Protocol::ParseMoveMapDown()");
}

void Protocol::ParseMoveMapLeft(NetworkMessage* msg) {
	MoveMapStrip(msg, 1, 0, 0, 0, 1, MAP_HEIGHT, 0, 0, 1, 256, "Protocol::ParseMoveMapLeft()");
}

void Protocol::ParseTileDescription(NetworkMessage* msg) {
	Position pos;
	GetPosition(msg, pos);
	if (frameBroken)
		return;
	Map* map = MapOrDropFrame("Protocol::ParseTileDescription()");
	if (!map)
		return;

	LOCKCLASS lockClassMap(Map::lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);

	// A square the window does not show is read all the same, so that the frame goes on, and its
	// tile is dropped; no slot is touched.
	if (!FloorInWindow(pos.z) || !InWindow(map, pos)) {
		Tile* tile = NULL;
		int skip = 0;
		GetTileDescription(msg, pos, tile, skip);
		if (tile)
			delete_debug(tile, M_PLACE);
		return;
	}

	Tile* old = map->GetTile(pos);
	if (old) {
		map->RemoveBattle(old);
		map->SetTile(pos, NULL);
		delete_debug(old, M_PLACE);
	}

	Tile* tile = NULL;
	int skip = 0;
	GetTileDescription(msg, pos, tile, skip);
	map->SetTile(pos, tile);

	QueueBattleViewUpdate(map);
	QueueLightUpdate(map);
}
