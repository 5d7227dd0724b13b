// The packets that keep the map window current once it is described: things added,
// replaced, removed and moved, the cancelled step and the floor changes.

#include "net/protocol.h"

#include "core/allocator.h"
#include "core/logger.h"
#include "game/game.h"
#include "net/protocol842.h"
#include "world/creature.h"
#include "world/item.h"
#include "world/light.h"
#include "world/map.h"
#include "world/minimap.h"
#include "world/player.h"
#include "world/tile.h"

namespace {

std::string PositionText(Position pos) {
	return std::to_string(pos.x) + "/" + std::to_string(pos.y) + "/" + std::to_string((int)pos.z);
}

// A packet read whole whose stack position names nothing changes nothing; the frame goes on.
void NoThingAt(const std::string& function, Position pos, uint8_t stackPos) {
	Logger::AddLog(function, "No thing at the stack position! [" + PositionText(pos) + ":" + std::to_string((int)stackPos) + "]",
		LOG_WARNING);
}

// The thing at a stack position of a square, if there is one.
Thing* ThingAt(Tile* tile, uint8_t stackPos) {
	return (stackPos < tile->GetSize() ? tile->GetThingByStackPos(stackPos) : NULL);
}

bool Blocks(ItemType* type) {
	return type && (type->blocking || type->blockPathFind);
}

bool EmitsLight(ItemType* type) {
	return type && type->light && type->lightColor != 0 && type->lightRadius != 0;
}

// The direction of a move from the signs of its steps; floors are not compared.
Direction MoveDirection(Position from, Position to) {
	int dx = (int)to.x - (int)from.x;
	int dy = (int)to.y - (int)from.y;
	if (dx == 0)
		return (dy > 0 ? SOUTH : NORTH);
	if (dy == 0)
		return (dx > 0 ? EAST : WEST);
	if (dx > 0)
		return (dy > 0 ? SOUTHEAST : NORTHEAST);
	return (dy > 0 ? SOUTHWEST : NORTHWEST);
}

}

void Protocol::LeaveWorld(Map* map, Creature* creature) {
	// The cache keeps the creature; no tile, walking square or list of the world may.
	map->ForgetCreature(creature);
	creature->SetLight(0, 0);
	creature->newPos = Position(0, 0, 0);
	creature->pos = Position(0, 0, 0);
	creature->step = 0.0f;

	Player* player = game->GetPlayer();
	if (creature->GetID() != 0 && Player::GetAttackID() == creature->GetID()) {
		Player::SetAttackID(0);
		Player::walking = false;
		Player::requestStop = false;
		if (player)
			player->SetTargetPos(Position(0, 0, 0));
	}
	if (creature->GetID() != 0 && Player::GetFollowID() == creature->GetID())
		Player::SetFollowID(0);
	QueueBattleViewUpdate(map);
}

void Protocol::QueueOnce(Map*& queued, Map* map, Callback work) {
	// The queue holds nothing but the battle list's and the light map's work, which read
	// the tiles and change none: work queued once shows what the same work queued again
	// would. A queue emptied since (by whoever ran it) gets it again.
	if (queued == map && sig.GetSize() > 0)
		return;
	queued = map;
	sig.PushFunction(work);
}

void Protocol::QueueBattleUpdate(Map* map) {
	QueueOnce(battleQueued, map, [map]() { map->UpdateBattle(); });
}

void Protocol::QueueBattleViewUpdate(Map* map) {
	// One redraw after the whole frame shows what one per packet showed; a rebuild of the
	// list redraws its window as well.
	if (battleQueued == map && sig.GetSize() > 0)
		return;
	QueueOnce(battleViewQueued, map, [map]() { map->UpdateBattleContainer(); });
}

void Protocol::QueueLightUpdate(Map* map) {
	// The static light map is only drawn, and the frame is drawn whole: worked out once after
	// it, the map is what one worked out after each light placed ended with.
	QueueOnce(lightsQueued, map, [map]() { Lights::UpdateStaticLightMap(map); });
}

void Protocol::PlaceThing(NetworkMessage* msg, bool stackByte, const char* function) {
	Position pos;
	GetPosition(msg, pos);
	if (frameBroken)
		return;
	uint8_t stackPos = 255;
	if (stackByte) {
		PacketReader r(msg);
		stackPos = r.U8();
		if (TooShort(r, function))
			return;
	}
	// The locks the creature record takes (and the cache's, which it takes last) are
	// taken once for the whole packet; the cache's is let go for an item, whose light
	// and minimap locks come before it.
	LOCKCLASS lockClassMap(Map::lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	LOCKCLASS lockClassCreature(Creature::lockCreature);
	Thing* thing = NULL;
	if (!GetWholeThing(msg, thing))
		return;
	if (!Creature::Of(thing))
		lockClassCreature.unlock();

	Map* map = MapOrDropFrame(function);
	if (!map) {
		FreeUnlessCached(thing);
		return;
	}

	Tile* tile = map->GetTile(pos);
	if (!tile) {
		FreeUnlessCached(thing);
		DropFrame(function, "Tile is NULL! [" + PositionText(pos) + "]");
		return;
	}

	if (thing) {
		Creature* creature = Creature::Of(thing);
		// A creature stands on one square: one the server never took it off is left now,
		// with the squares it was drawn with while walking.
		if (creature && creature->pos != Position(0, 0, 0) && tile->GetThingStackPos(creature) >= tile->GetSize())
			map->ForgetCreature(creature);
		bool taken = (stackPos == 255 ? tile->AddThing(thing) : tile->InsertThing(thing, stackPos));
		if (!taken) {
			FreeUnlessCached(thing);
			DropFrame(function, "The square takes no more things! [" + PositionText(pos) + "]");
			tile->SortThings();
			return;
		}

		if (Item* item = Item::Of(thing)) {
			ItemType* type = (*item)();
			item->SetLight();
			if (EmitsLight(type))
				QueueLightUpdate(map);
			if (Blocks(type))
				map->SetMiniMapPix(pos, tile);
		}
		else if (creature) {
			BattleList* battle = map->GetBattle();
			if (battle && pos.z == map->GetCorner().z)
				battle->AddCreature(creature);
			QueueBattleUpdate(map);
			// The stack took a creature: the draw lists follow it without a sort.
			tile->RefreshDrawListsLocked();
			return;
		}
	}
	tile->SortThings();
}

void Protocol::ParseAddThing(NetworkMessage* msg) {
	PlaceThing(msg, false, "Protocol::ParseAddThing()");
}

void Protocol842::ParseAddThing(NetworkMessage* msg) {
	PlaceThing(msg, true, "Protocol842::ParseAddThing()");
}

bool Protocol::ReadStackPosition(NetworkMessage* msg, Position& pos, uint8_t& stackPos, const std::string& function) {
	GetPosition(msg, pos);
	if (frameBroken)
		return false;
	PacketReader r(msg);
	stackPos = r.U8();
	return !TooShort(r, function);
}

void Protocol::ParseTransformThing(NetworkMessage* msg) {
	const std::string function = "Protocol::ParseTransformThing()";
	Position pos;
	uint8_t stackPos;
	if (!ReadStackPosition(msg, pos, stackPos, function))
		return;
	Thing* thing = NULL;
	if (!GetWholeThing(msg, thing))
		return;

	Map* map = MapOrDropFrame(function);
	if (!map) {
		FreeUnlessCached(thing);
		return;
	}

	LOCKCLASS lockClassMap(Map::lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);

	Tile* tile = map->GetTile(pos);
	if (!tile) {
		FreeUnlessCached(thing);
		DropFrame(function, "Tile is NULL! [" + PositionText(pos) + "]");
		return;
	}
	// A creature turn only turns its creature: nothing is replaced.
	if (!thing) {
		tile->SortThings();
		return;
	}
	Thing* old = ThingAt(tile, stackPos);
	if (!old) {
		// Read whole, it replaces nothing; the packets after it still apply.
		FreeUnlessCached(thing);
		NoThingAt(function, pos, stackPos);
		tile->SortThings();
		return;
	}

	Creature* replaced = dynamic_cast<Creature*>(old);
	if (replaced == thing) {
		tile->SortThings();
		return;
	}
	if (!tile->TransformThing(thing, stackPos)) {
		FreeUnlessCached(thing);
		tile->SortThings();
		return;
	}
	// A creature the new thing pushed off its square leaves the world as a removed one does.
	if (replaced && Creature::IsKnown(replaced))
		LeaveWorld(map, replaced);

	if (Item* item = dynamic_cast<Item*>(thing)) {
		item->SetLight();
		QueueLightUpdate(map);
	}
	else if (Creature* creature = dynamic_cast<Creature*>(thing)) {
		BattleList* battle = map->GetBattle();
		if (battle && pos.z == map->GetCorner().z)
			battle->AddCreature(creature);
		QueueBattleUpdate(map);
	}
	map->SetMiniMapPix(pos, tile);
	tile->SortThings();
}

void Protocol::ParseRemoveThing(NetworkMessage* msg) {
	const std::string function = "Protocol::ParseRemoveThing()";
	Position pos;
	uint8_t stackPos;
	if (!ReadStackPosition(msg, pos, stackPos, function))
		return;

	Map* map = MapOrDropFrame(function);
	if (!map)
		return;

	LOCKCLASS lockClassMap(Map::lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);

	Tile* tile = map->GetTile(pos);
	if (!tile) {
		DropFrame(function, "Tile is NULL! [" + PositionText(pos) + "]");
		return;
	}
	Thing* thing = ThingAt(tile, stackPos);
	if (!thing) {
		NoThingAt(function, pos, stackPos);
		tile->SortThings();
		return;
	}

	tile->RemoveThing(thing);
	if (Item* item = dynamic_cast<Item*>(thing)) {
		ItemType* type = (*item)();
		if (Blocks(type))
			map->SetMiniMapPix(pos, tile);
		bool lit = (item->light != NULL);
		delete_debug(item, M_PLACE);
		if (lit)
			QueueLightUpdate(map);
	}
	else if (Creature* creature = dynamic_cast<Creature*>(thing)) {
		map->SetMiniMapPix(pos, tile);
		// Its oldPos stays: a floor change that follows reads where the creature stood.
		LeaveWorld(map, creature);
	}
	tile->SortThings();
}

void Protocol::ParseMoveThing(NetworkMessage* msg) {
	const std::string function = "Protocol::ParseMoveThing()";
	Position from;
	uint8_t stackPos;
	if (!ReadStackPosition(msg, from, stackPos, function))
		return;
	Position to;
	GetPosition(msg, to);
	if (frameBroken)
		return;

	Map* map = MapOrDropFrame(function);
	if (!map)
		return;

	LOCKCLASS lockClassMap(Map::lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);

	Tile* tileFrom = map->GetTile(from);
	Tile* tileTo = map->GetTile(to);
	if (!tileFrom || !tileTo) {
		std::string comment;
		if (!tileFrom)
			comment = "TileFrom(" + PositionText(from) + ") is NULL!";
		if (!tileTo)
			comment += std::string(comment.empty() ? "" : " ") + "TileTo(" + PositionText(to) + ") is NULL!";
		DropFrame(function, comment);
		return;
	}
	Thing* thing = ThingAt(tileFrom, stackPos);
	if (!thing) {
		NoThingAt(function, from, stackPos);
		tileFrom->SortThings();
		tileTo->SortThings();
		return;
	}
	if (tileTo != tileFrom && tileTo->GetSize() >= Tile::maxThings) {
		DropFrame(function, "The square takes no more things! [" + PositionText(to) + "]");
		return;
	}

	Position prev = thing->oldPos;
	tileFrom->RemoveThing(thing);
	if (!tileTo->AddThing(thing)) {
		// Nothing else refuses a thing that was on a square: put it back where it was.
		tileFrom->InsertThing(thing, stackPos);
		tileFrom->SortThings();
		DropFrame(function, "The square does not take the thing! [" + PositionText(to) + "]");
		return;
	}
	tileFrom->SortThings();
	tileTo->SortThings();

	if (Item* item = dynamic_cast<Item*>(thing)) {
		ItemType* type = (*item)();
		if (EmitsLight(type))
			QueueLightUpdate(map);
		if (Blocks(type)) {
			map->SetMiniMapPix(from, tileFrom);
			map->SetMiniMapPix(to, tileTo);
		}
		item->step = -1.0f;
		Item::AddMovingItem(item);
		return;
	}

	Creature* creature = dynamic_cast<Creature*>(thing);
	if (!creature)
		return;
	map->SetMiniMapPix(from, tileFrom);
	map->SetMiniMapPix(to, tileTo);

	Direction d = MoveDirection(from, to);
	creature->ClearStepSquares(map, prev);
	// During the step the creature is drawn with the square it leaves.
	tileTo->RemoveTempCreature(creature);
	tileFrom->AddTempCreature(creature);
	if (d == SOUTHWEST)
		map->AddTempCreature(Position(from.x, from.y + 1, from.z), creature);
	else if (d == NORTHEAST)
		map->AddTempCreature(Position(from.x + 1, from.y, from.z), creature);

	if (creature->newPos != Position(0, 0, 0)) {
		// The client predicted this step: the animation goes on from where it got to.
		map->RemoveTempCreature(creature->newPos, creature);
		float s = creature->step;
		creature->newPos = Position(0, 0, 0);
		creature->SetDirection(d);
		creature->SetStep(-s);
	}
	else {
		creature->SetDirection(d);
		creature->SetStep(from.z == to.z ? -1.0f : 0.0f);
	}
	creature->SetLastMove(d);

	Player* player = game->GetPlayer();
	if (player && creature->GetID() != 0 && creature->GetID() == Player::GetCreatureID()) {
		Position target = player->GetTargetPos();
		if (target != Position(0, 0, 0)) {
			player->PopAutoPath();
			if (player->GetAutoPathSize() == 0) {
				Player::walking = false;
				Player::requestStop = false;
				player->SetTargetPos(Position(0, 0, 0));
			}
		}
		if (target == creature->pos || target == Position(0, 0, 0)) {
			Player::walking = false;
			Player::requestStop = false;
			player->SetTargetPos(Position(0, 0, 0));
		}
		// A step of the player brings the minimap view back to the player.
		MiniMap* minimap = map->GetMiniMap();
		if (minimap) {
			float ox = 0, oy = 0;
			minimap->GetOffsetPos(ox, oy);
			if (ox != 0 || oy != 0)
				minimap->SetOffsetPos(0, 0);
			if (minimap->GetOffsetLevel() != 0)
				map->ResetMiniMapLevel();
		}
	}
}

void Protocol::ParseCancelWalk(NetworkMessage* msg) {
	const std::string function = "Protocol::ParseCancelWalk()";
	PacketReader r(msg);
	uint8_t direction = r.U8();
	if (TooShort(r, function))
		return;
	if (direction > SOUTHWEST) {
		DropFrame(function, "Unknown direction [" + std::to_string((int)direction) + "]!");
		return;
	}

	Player* player = game->GetPlayer();
	Map* map = game->GetMap();
	{
		LOCKCLASS lockClassMap(Map::lockMap);
		LOCKCLASS lockClassTile(Tile::lockTile);
		Creature* creature = (player ? player->GetCreature() : NULL);
		if (creature) {
			creature->SetDirection((Direction)direction);
			if (creature->newPos != Position(0, 0, 0)) {
				if (!map) {
					DropFrame(function, "Pointer to map is NULL!");
					return;
				}
				Tile* tile = map->GetTile(creature->newPos);
				if (tile)
					tile->RemoveTempCreature(creature);
				creature->newPos = Position(0, 0, 0);
			}
		}
	}

	Position target;
	if (player) {
		target = player->GetTargetPos();
		if (Player::requestStop) {
			Player::walking = false;
			Player::requestStop = false;
		}
		else {
			player->PopAutoPath();
			if (player->GetAutoPathSize() > 0)
				game->PlayerStopWalk();
			else {
				Player::walking = false;
				Player::requestStop = false;
			}
		}
	}

	if (target == Position(0, 0, 0)) {
		LOCKCLASS lockClassMap(Map::lockMap);
		LOCKCLASS lockClassTile(Tile::lockTile);
		Creature* creature = (player ? player->GetCreature() : NULL);
		if (creature) {
			creature->newPos = Position(0, 0, 0);
			creature->step = 0.0f;
		}
	}
	Player::SetFollowID(0);
}

void Protocol::ChangeFloor(NetworkMessage* msg, bool up, std::string function) {
	Map* map = MapOrDropFrame(function);
	if (!map)
		return;

	LOCKCLASS lockClassMap(Map::lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);

	// The window was centred on the square the player stood on before; without the
	// player's creature its centre stands for that square.
	Player* player = game->GetPlayer();
	Creature* creature = (player ? player->GetCreature() : NULL);
	Position corner = map->GetCorner();
	Position old = (creature ? creature->oldPos : Position(corner.x + 8, corner.y + 6, corner.z));
	if ((up && old.z == 0) || (!up && old.z >= MAP_FLOORS - 1)) {
		DropFrame(function, "No floor beyond floor " + std::to_string((int)old.z) + "!");
		return;
	}
	int z = (up ? old.z - 1 : old.z + 1);

	std::vector<int> floors;
	Position newCorner;
	if (up) {
		if (z == 7)
			floors = { 5, 4, 3, 2, 1, 0 };
		else if (z >= 8)
			floors = { z - 2 };
		newCorner = Position(old.x - 7, old.y - 5, (uint8_t)z);
	}
	else {
		if (z == 8)
			floors = { 8, 9, 10 };
		else if (z >= 9 && z <= 13)
			floors = { z + 2 };
		newCorner = Position(old.x - 9, old.y - 7, (uint8_t)z);
	}

	if (creature)
		creature->step = 0.0f;
	if (!floors.empty()) {
		int lowest = std::min(floors.front(), floors.back());
		int highest = std::max(floors.front(), floors.back());
		BeginArea(map, 0, 0, MAP_WIDTH, MAP_HEIGHT, lowest, highest, lowest, highest);
	}
	map->SetCorner(newCorner);

	Position center(newCorner.x + 8, newCorner.y + 6, (uint8_t)z);
	int skip = 0;
	for (size_t i = 0; i < floors.size() && !frameBroken; i++)
		GetFloorDescription(msg, 0, 0, floors[i], MAP_WIDTH, MAP_HEIGHT, center, map, skip);
	EndArea();

	map->ReadMiniMap(0, 0, 256, 256);
	map->UpdateMiniMap();
	map->CalculateZ(center);
	game->UpdateBackgroundSound(creature ? creature->pos.z : (uint8_t)z, false);
	QueueBattleUpdate(map);
	map->WriteMiniMap();
	// The floors just read were sorted square by square as they were read.
	if (floors.empty())
		map->SortThings(0, 0, MAP_WIDTH, MAP_HEIGHT);
	else
		map->SortThings(0, 0, MAP_WIDTH, MAP_HEIGHT, std::min(floors.front(), floors.back()), std::max(floors.front(), floors.back()));
	QueueLightUpdate(map);
}

void Protocol::ParseMovePlayerUp(NetworkMessage* msg) {
	ChangeFloor(msg, true, "Protocol::ParseMovePlayerUp()");
}

void Protocol::ParseMovePlayerDown(NetworkMessage* msg) {
	ChangeFloor(msg, false, "Protocol::ParseMovePlayerDown()");
}
