/*
 * Holds the state of single creatures and the shared registry of known ones, keyed by id. The
 * registry owns its creatures: removing one first withdraws it from the map and from the player's
 * attack and follow targets, then deletes it. CheckCreatures moves each creature's step towards 0,
 * and GetStepOffset turns that step into an offset in squares. Code that needs the map, the tiles
 * and the registry together locks them in that order.
 */
#include "creature.h"

#include "allocator.h"
#include "container.h"
#include "item.h"
#include "light.h"
#include "logger.h"
#include "map.h"
#include "player.h"
#include "tile.h"

KnownCreatures Creature::knownCreatures;
IgnoredCreatures Creature::ignoredCreatures;
LoadedLooktypes Creature::loadedLooktypes;
MUTEX Creature::lockCreature;

Map* Creature::worldMap = NULL;


Creature::Creature() : equipment(NULL) {
	// Clear does not touch the position, so it is set here.
	pos = Position(0, 0, 0);
	Clear();
}

// Copies identity, looks and position, while health, speed and the rest keep the values of Clear.
// Light and equipment are not taken over, because each creature deletes its own and a shared
// pointer would be freed twice.
Creature::Creature(Creature* other) : equipment(NULL) {
	Clear();
	if (other) {
		id = other->id;
		shine = other->shine;
		name = other->name;
		direction = other->direction;
		outfit = other->outfit;
		pos = other->pos;
		skull = other->skull;
		shield = other->shield;
		squareTime = other->squareTime;
		squareColor = other->squareColor;
	}
}

Creature::~Creature() {
	if (light) {
		delete_debug(light, M_PLACE);
		light = NULL;
	}
	if (equipment) {
		delete_debug(equipment, M_PLACE);
		equipment = NULL;
	}
}

void Creature::Clear() {
	id = 0;
	name = "";
	shine = 0;
	health = 0;
	direction = NORTH;
	lastMove = NONE;
	lightLevel = 0;
	lightColor = 0;
	speed = 100;
	skull = 0;
	shield = 0;
	war = 0;
	blocking = true;
	ignored = false;
	step = 0.0f;
	squareTime = 0;
	squareColor = 0;
	equipmentTime = 0;
	equipment = NULL;
}


void Creature::SetID(uint32_t id) { this->id = id; }
uint32_t Creature::GetID() { return id; }
void Creature::SetShine(uint32_t shine) { this->shine = shine; }
uint32_t Creature::GetShine() { return shine; }

bool Creature::IsPlayer() { return (id & 0x10000000) != 0; }
// Both bits must be set, hence the comparison with the whole mask: 0x10000005 has only one of them
// and does not pass.
bool Creature::IsNPC() { return (id & 0x30000000) == 0x30000000; }
bool Creature::IsMonster() { return (id & 0x40000000) != 0; }

void Creature::SetName(std::string name) { this->name = name; }
std::string Creature::GetName() { return name; }
std::string* Creature::GetNamePtr() { return &name; }

void Creature::SetHealth(uint8_t health) { this->health = health; }
uint8_t Creature::GetHealth() { return health; }
uint8_t* Creature::GetHealthPtr() { return &health; }

// The outfit has no diagonal pictures: a diagonal faces the side it leans to.
void Creature::SetDirection(Direction direction) {
	if (direction == NORTHWEST || direction == SOUTHWEST)
		direction = WEST;
	else if (direction == NORTHEAST || direction == SOUTHEAST)
		direction = EAST;
	this->direction = direction;
}

Direction Creature::GetDirection() { return direction; }
void Creature::SetLastMove(Direction lastMove) { this->lastMove = lastMove; }
Direction Creature::GetLastMove() { return lastMove; }

void Creature::SetOutfit(Outfit outfit) { this->outfit = outfit; }
Outfit Creature::GetOutfit() { return outfit; }

void Creature::SetLight(uint8_t lightColor, uint8_t lightLevel) {
	this->lightColor = lightColor;
	this->lightLevel = lightLevel;
	// The old light always goes first, so a creature holds one at most. A colour or level of 0
	// leaves it without a light object.
	if (light) {
		delete_debug(light, M_PLACE);
		light = NULL;
	}
	if (lightColor != 0 && lightLevel != 0)
		light = new(M_PLACE) DynamicCreatureLight(this, lightColor, lightLevel);
}

uint8_t Creature::GetLightLevel() { return lightLevel; }
uint8_t Creature::GetLightColor() { return lightColor; }

void Creature::SetSpeed(uint16_t speed) { this->speed = speed; }
uint16_t Creature::GetSpeed() { return speed; }
void Creature::SetSkull(uint8_t skull) { this->skull = skull; }
uint8_t Creature::GetSkull() { return skull; }
void Creature::SetShield(uint8_t shield) { this->shield = shield; }
uint8_t Creature::GetShield() { return shield; }
void Creature::SetWar(uint8_t war) { this->war = war; }
uint8_t Creature::GetWar() { return war; }
void Creature::SetBlocking(bool blocking) { this->blocking = blocking; }
bool Creature::GetBlocking() { return blocking; }
void Creature::SetStep(float step) { this->step = step; }
float Creature::GetStep() { return step; }

void Creature::SetSquare(time_lt time, uint8_t color) {
	squareTime = time;
	squareColor = color;
}

time_lt Creature::GetSquareTime() { return squareTime; }
uint8_t Creature::GetSquareColor() { return squareColor; }

void Creature::SetEquipment(time_lt time, Container* container) {
	// The creature owns its equipment, so a replaced container is deleted here. Passing the same
	// container again only renews the time, and passing NULL frees the old one.
	if (equipment && equipment != container)
		delete_debug(equipment, M_PLACE);
	equipment = container;
	equipmentTime = time;
}

time_lt Creature::GetEquipmentTime() { return equipmentTime; }
Container* Creature::GetEquipment() { return equipment; }

ItemType* Creature::operator()() {
	// Outfits are numbered after the items: with 5000 items, lookType 128 is type 5128. A lookType
	// of 0 means the creature looks like the item lookTypeEx.
	if (outfit.lookType != 0)
		return Item::GetItemType((uint16_t)(Item::GetItemsCount() + outfit.lookType));
	return Item::GetItemType(outfit.lookTypeEx);
}

void Creature::GetStepOffset(float& x, float& y) {
	// Without a newPos the creature is coming from oldPos: with oldPos.x 100, pos.x 101 and step
	// -0.25, x is -0.25, a quarter square short of pos. With a newPos it is leaving pos: for
	// newPos.x 101, pos.x 100 and step 0.25, x is 0.75. At step 0 the first form gives no offset,
	// and the second a full move to newPos.
	if (newPos == Position(0, 0, 0)) {
		x = (float)(pos.x - oldPos.x) * step;
		y = (float)(pos.y - oldPos.y) * step;
	}
	else {
		x = (float)(newPos.x - pos.x) * (1.0f - step);
		y = (float)(newPos.y - pos.y) * (1.0f - step);
	}
}


void Creature::AddToKnown(Creature* creature) {
	LOCKCLASS lockClass(lockCreature);
	if (!creature) {
		Logger::AddLog("Creature::AddToKnown()", "Creature pointer is NULL!", LOG_ERROR);
		return;
	}
	// The first creature with an id stays. A refused one is not stored, so the registry will not
	// delete it.
	if (knownCreatures.find(creature->id) != knownCreatures.end()) {
		Logger::AddLog("Creature::AddToKnown()", "Creature duplicate!", LOG_WARNING);
		return;
	}
	knownCreatures[creature->id] = creature;
}

Creature* Creature::GetFromKnown(uint32_t id) {
	LOCKCLASS lockClass(lockCreature);
	KnownCreatures::iterator it = knownCreatures.find(id);
	if (it == knownCreatures.end())
		return NULL;
	// The lock ends with this call, so the pointer is good only until the creature is removed from
	// the registry.
	return it->second;
}

CreaturesList Creature::GetCreaturesList() {
	LOCKCLASS lockClass(lockCreature);
	// A snapshot of the pointers, not of the creatures: the list can be walked without the lock,
	// but its entries still die with their removal.
	CreaturesList list;
	for (KnownCreatures::iterator it = knownCreatures.begin(); it != knownCreatures.end(); ++it)
		list.push_back(it->second);
	return list;
}

void Creature::RemoveFromKnown(uint32_t id) {
	if (id == 0)
		return;

	// The same order as in DeleteKnown and CheckCreatures; taking these locks in another order
	// could deadlock against them.
	LOCKCLASS lockClassMap(Map::lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	LOCKCLASS lockClass(lockCreature);

	KnownCreatures::iterator it = knownCreatures.find(id);
	if (it == knownCreatures.end()) {
		Logger::AddLog("Creature::RemoveFromKnown()", "Creature not in list!", LOG_WARNING);
		return;
	}

	Creature* creature = it->second;
	knownCreatures.erase(it);
	// Must come before the deletion, since it reads the creature's id and hands its pointer to the
	// map.
	Forget(creature);
	delete_debug(creature, M_PLACE);
}

void Creature::DeleteKnown() {
	LOCKCLASS lockClassMap(Map::lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	LOCKCLASS lockClass(lockCreature);

	KnownCreatures creatures;
	// The registry is empty before the first deletion, so no lookup can find a creature that is
	// about to go.
	creatures.swap(knownCreatures);
	for (KnownCreatures::iterator it = creatures.begin(); it != creatures.end(); ++it) {
		Forget(it->second);
		delete_debug(it->second, M_PLACE);
	}
}

void Creature::SetMap(Map* map) {
	LOCKCLASS lockClass(lockCreature);
	worldMap = map;
}

// Withdraws the references to a creature without freeing it. Both callers hold the map, tile and
// creature locks around it.
void Creature::Forget(Creature* creature) {
	if (!creature)
		return;
	if (worldMap)
		worldMap->ForgetCreature(creature);
	// An id of 0 stands for no target in the attack and follow ids, so there is nothing to reset
	// for it.
	if (creature->id != 0) {
		if (Player::GetAttackID() == creature->id)
			Player::SetAttackID(0);
		if (Player::GetFollowID() == creature->id)
			Player::SetFollowID(0);
	}
}


void Creature::Ignore(std::string name) {
	LOCKCLASS lockClass(lockCreature);
	// Only the key counts; IsIgnored never looks at the value.
	ignoredCreatures[name] = 0;
}

void Creature::Unignore(std::string name) {
	LOCKCLASS lockClass(lockCreature);
	ignoredCreatures.erase(name);
}

bool Creature::IsIgnored(std::string name) {
	LOCKCLASS lockClass(lockCreature);
	return ignoredCreatures.find(name) != ignoredCreatures.end();
}


namespace {

// The ground speed that times a step on a square. A square without a tile, or a
// tile without things, walks as plain ground, and is asked every frame without
// a warning.
float StepGroundSpeed(Map* map, Position pos) {
	Tile* tile = map->GetTile(pos);
	if (!tile || tile->GetSize() == 0)
		return 220.0f;
	return (float)tile->GetSpeed();
}

}

void Creature::CheckCreatures(Map* map, float factor) {
	LOCKCLASS lockClassMap(Map::lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	LOCKCLASS lockClass(lockCreature);

	if (!map) {
		Logger::AddLog("Creature::CheckCreatures()", "Map pointer is NULL!", LOG_ERROR);
		return;
	}

	for (KnownCreatures::iterator it = knownCreatures.begin(); it != knownCreatures.end(); ++it) {
		Creature* creature = it->second;
		if (!creature)
			continue;

		// A speed of 0 counts as 220, otherwise the step would never end.
		float speed = (float)(creature->speed ? creature->speed : 220);
		if (creature->step < 0.0f) {
			// Either sign is timed by the square being entered: pos while step is negative, newPos
			// while it is positive. With factor 0.1, speed 220 and ground 110 the change is 0.2,
			// so -0.5 becomes -0.3.
			float ground = StepGroundSpeed(map, creature->pos);
			// Ground of speed 0 ends the step at once.
			if (ground <= 0.0f)
				creature->step = 0.0f;
			else
				creature->step += factor * speed / ground;
			// Stops an overshoot at 0: -0.1 plus 0.2 would otherwise turn positive and run as a
			// step towards newPos on the next call.
			if (creature->step >= 0.0f)
				creature->step = 0.0f;
		}
		else if (creature->step > 0.0f) {
			float ground = StepGroundSpeed(map, creature->newPos);
			if (ground <= 0.0f)
				creature->step = 0.0f;
			else
				creature->step -= factor * speed / ground;
			if (creature->step <= 0.0f)
				creature->step = 0.0f;
		}
	}
}
