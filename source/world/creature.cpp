/*
 * Keeps the known creatures in a hash table keyed by id, moves their walking steps forward, draws
 * them with their details, and answers scripts about them. Where several locks are taken, the
 * order is map, tile, creature, and new code must follow it. CheckCreatures brings a step towards
 * zero, and the drawing code turns the same step into an offset and a walk frame. A creature
 * leaves the cache through Forget, which clears references to it before the object is deleted or
 * renewed for reuse.
 */
#include "world/creature.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <utility>

#include "media/ad2d.h"
#include "core/allocator.h"
#include "world/container.h"
#include "world/item.h"
#include "world/light.h"
#include "core/logger.h"
#include "core/luascript.h"
#include "world/map.h"
#include "world/player.h"
#include "core/realtime.h"
#include "world/sprites.h"
#include "world/tile.h"

// Removes an entry from a table with linear probing, where a null pointer marks a free slot. Later
// entries may shift, so an iterator into the table can point at another entry afterwards. The scan
// ends at a free slot, so the table must not be full.
void KnownCreatures::erase(iterator it) {
	size_t mask = slots.size() - 1;
	size_t hole = (size_t)(it.at - slots.data());
	if (hole >= slots.size() || !slots[hole].second)
		return;
	// The entries after the hole that could not take their home slot move back
	// into it, so that no search stops early at the gap.
	for (size_t next = (hole + 1) & mask; slots[next].second; next = (next + 1) & mask) {
		// An entry stays when its home lies after the hole and no later than its place, counted
		// around the end. With 8 slots and the hole at 6, an entry at 7 with home 7 stays; one at
		// 0 with home 6 moves into the hole, and 0 becomes the new hole.
		size_t home = Home(slots[next].first);
		bool stays = (hole <= next) ? (hole < home && home <= next) : (hole < home || home <= next);
		if (!stays) {
			slots[hole] = slots[next];
			hole = next;
		}
	}
	slots[hole] = Entry(0, NULL);
	used--;
}

// Doubles the table and places the entries anew, since a home slot depends on the table size. The
// number of used slots does not change, as no entry is gained or lost.
void KnownCreatures::Grow() {
	std::vector<Entry> old(slots.size() * 2);
	old.swap(slots);
	shift--;
	size_t mask = slots.size() - 1;
	for (const Entry& entry : old) {
		if (!entry.second)
			continue;
		size_t index = Home(entry.first);
		while (slots[index].second)
			index = (index + 1) & mask;
		slots[index] = entry;
	}
}

KnownCreatures Creature::knownCreatures;
IgnoredCreatures Creature::ignoredCreatures;
LoadedLooktypes Creature::loadedLooktypes;
MUTEX Creature::lockCreature;

Map* Creature::worldMap = NULL;


Creature::Creature() : equipment(NULL) {
	kind = KIND_CREATURE;
	pos = Position(0, 0, 0);
	Clear();
}

// The copy takes neither light nor equipment: both are owned pointers, and two owners would free
// them twice. Health, speed, step and others not listed here start from the values in Clear.
Creature::Creature(Creature* other) : equipment(NULL) {
	kind = KIND_CREATURE;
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
	LetGo();
}

// Takes the creature off its tiles and frees what it owns. The pointers are reset because Renew
// goes on using the object afterwards.
void Creature::LetGo() {
	if (!holders.tiles.empty())
		Tile::DropCreature(this);
	if (light) {
		delete_debug(light, M_PLACE);
		light = NULL;
	}
	if (equipment) {
		delete_debug(equipment, M_PLACE);
		equipment = NULL;
	}
}

// Drops the equipment pointer without freeing it, so on a used object LetGo must run first, as in
// Renew. Light, positions and outfit are not touched here.
void Creature::Clear() {
	id = 0;
	name.clear();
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
bool Creature::IsNPC() { return (id & 0x30000000) == 0x30000000; }
bool Creature::IsMonster() { return (id & 0x40000000) != 0; }

void Creature::SetName(std::string name) { this->name = std::move(name); }
void Creature::SetName(const char* text, size_t length) { name.assign(text, length); }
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

// For two of the diagonals one neighbour is cleared as well: with prev at (10, 10), SOUTHWEST also
// clears (10, 11) and NORTHEAST (11, 10). The choice reads lastMove, so it must still describe the
// step being cleared.
void Creature::ClearStepSquares(Map* map, Position prev) {
	map->RemoveTempCreature(prev, this);
	if (lastMove == SOUTHWEST)
		map->RemoveTempCreature(Position(prev.x, prev.y + 1, prev.z), this);
	else if (lastMove == NORTHEAST)
		map->RemoveTempCreature(Position(prev.x + 1, prev.y, prev.z), this);
}

void Creature::SetOutfit(Outfit outfit) { this->outfit = outfit; }
Outfit Creature::GetOutfit() { return outfit; }

// The old light is freed first, so repeated calls do not pile up lights. A colour or level of 0
// leaves the creature without a light object, though both values are stored.
void Creature::SetLight(uint8_t lightColor, uint8_t lightLevel) {
	this->lightColor = lightColor;
	this->lightLevel = lightLevel;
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

// Takes the container over and frees the one it replaces. Passing the container already held
// changes just its time; passing NULL frees it.
void Creature::SetEquipment(time_lt time, Container* container) {
	if (equipment && equipment != container)
		delete_debug(equipment, M_PLACE);
	equipment = container;
	equipmentTime = time;
}

time_lt Creature::GetEquipmentTime() { return equipmentTime; }
Container* Creature::GetEquipment() { return equipment; }

// Outfit types follow the item types in one table: with 5000 items, lookType 128 asks for entry
// 5128. With lookType 0 the creature looks like the item lookTypeEx.
ItemType* Creature::operator()() {
	if (outfit.lookType != 0)
		return Item::GetItemType((uint16_t)(Item::GetItemsCount() + outfit.lookType));
	return Item::GetItemType(outfit.lookTypeEx);
}

// The offset is in squares, not pixels. Without a newPos the creature is already on its target:
// from x 100 to 101, step -0.25 gives -0.25, a quarter short of it. With a newPos, pos is still
// the start, and step 0.25 gives 0.75 of the way.
void Creature::GetStepOffset(float& x, float& y) {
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
	// One look into the cache finds a duplicate and, failing that, the place.
	if (!knownCreatures.emplace(creature->id, creature).second)
		Logger::AddLog("Creature::AddToKnown()", "Creature duplicate!", LOG_WARNING);
}

// The lock ends with this call, so a caller that goes on to use the creature must hold
// lockCreature around it, as the script functions do.
Creature* Creature::GetFromKnown(uint32_t id) {
	LOCKCLASS lockClass(lockCreature);
	return GetFromKnownLocked(id);
}

CreaturesList Creature::GetCreaturesList() {
	LOCKCLASS lockClass(lockCreature);
	CreaturesList list;
	for (KnownCreatures::iterator it = knownCreatures.begin(); it != knownCreatures.end(); ++it)
		list.push_back(it->second);
	return list;
}

void Creature::RemoveFromKnown(uint32_t id) {
	if (id == 0)
		return;

	// Removal reaches into the map and the tiles through Forget and LetGo, so their locks are
	// needed too. Taking them after lockCreature could deadlock with CheckCreatures, which uses
	// this order.
	LOCKCLASS lockClassMap(Map::lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	LOCKCLASS lockClass(lockCreature);
	RemoveFromKnownLocked(id);
}

void Creature::RemoveFromKnownLocked(uint32_t id) {
	if (id == 0)
		return;
	KnownCreatures::iterator it = knownCreatures.find(id);
	if (it == knownCreatures.end()) {
		Logger::AddLog("Creature::RemoveFromKnown()", "Creature not in list!", LOG_WARNING);
		return;
	}
	RemoveFromKnownLocked(it);
}

void Creature::RemoveFromKnownLocked(KnownCreatures::iterator known) {
	// The pointer is read before the erase, which may move another entry into this place.
	Creature* creature = known->second;
	knownCreatures.erase(known);
	Forget(creature);
	delete_debug(creature, M_PLACE);
}

// Works like a removal but keeps the object: it comes back blank with id 0, outside the cache and
// in the caller's hands, and needs an id before it is added again. The caller holds the same locks
// as for a removal.
Creature* Creature::ReuseFromKnownLocked(KnownCreatures::iterator known) {
	Creature* creature = known->second;
	knownCreatures.erase(known);
	Forget(creature);
	creature->Renew();
	return creature;
}

void Creature::Renew() {
	// What the destructors do: off any tile still holding it, its light and equipment
	// freed, script numbers of it void.
	LetGo();
	LuaScript::UnregisterHandle(this);
	// What the constructors do.
	newPos = Position();
	pos = Position(0, 0, 0);
	oldPos = Position();
	step = 0.0f;
	kind = KIND_CREATURE;
	outfit = Outfit();
	Clear();
}

void Creature::DeleteKnown() {
	LOCKCLASS lockClassMap(Map::lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	LOCKCLASS lockClass(lockCreature);

	// The swap empties the cache before the first delete, so a lookup during the loop finds
	// nothing and the loop walks a table that the deletes do not change.
	KnownCreatures creatures;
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

// Clears the references held by the map and by the player's attack and follow targets. The targets
// are compared by id, so this must run while the creature still has its id, before Renew clears
// it.
void Creature::Forget(Creature* creature) {
	if (!creature)
		return;
	if (worldMap)
		worldMap->ForgetCreature(creature);
	if (creature->id != 0) {
		if (Player::GetAttackID() == creature->id)
			Player::SetAttackID(0);
		if (Player::GetFollowID() == creature->id)
			Player::SetFollowID(0);
	}
}


void Creature::Ignore(std::string name) {
	LOCKCLASS lockClass(lockCreature);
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

// Moves each step towards 0 by factor * speed / ground. With speed and ground both 220 and a
// factor of 0.1, a step of -1 becomes -0.9 and ends after about ten calls. The ground is that of
// the square being entered: pos for a negative step, newPos for a positive one.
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

		float speed = (float)(creature->speed ? creature->speed : 220);
		if (creature->step < 0.0f) {
			float ground = StepGroundSpeed(map, creature->pos);
			// Ground of speed 0 ends the step at once.
			if (ground <= 0.0f)
				creature->step = 0.0f;
			else
				creature->step += factor * speed / ground;
			// A step that crossed 0 would be taken for one of the other sign and run back, so it
			// is held at exactly 0.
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


// Hooks that other code can replace; the defaults give no icon, no key held and size 12. They are
// tested before use, because calling an empty std::function throws.
std::function<AD2D_Image*(DrawIcon, uint8_t)> Creature::iconImage = [](DrawIcon, uint8_t) -> AD2D_Image* { return NULL; };
std::function<bool()> Creature::shiftHeld = []() { return false; };
std::function<float()> Creature::textSize = []() { return 12.0f; };

static const float pi = 3.14159265358979f;

static AD2D_Image* IconImage(DrawIcon kind, uint8_t value) {
	return Creature::iconImage ? Creature::iconImage(kind, value) : NULL;
}

bool Creature::IsKnown(Creature* creature) {
	LOCKCLASS lockClass(lockCreature);
	if (!creature)
		return false;
	// Compared by address only: a freed creature must not be read.
	for (KnownCreatures::iterator it = knownCreatures.begin(); it != knownCreatures.end(); ++it)
		if (it->second == creature)
			return true;
	return false;
}

// Tries the id first, which costs one lookup, and falls back to the full scan. The answer is
// therefore also true for a creature known under another id.
bool Creature::IsKnownAs(Creature* creature, uint32_t id) {
	LOCKCLASS lockClass(lockCreature);
	if (!creature)
		return false;
	KnownCreatures::iterator it = knownCreatures.find(id);
	if (it != knownCreatures.end() && it->second == creature)
		return true;
	// Known under another id, or not at all: the creature is not read to tell.
	return IsKnown(creature);
}

int Creature::GetDirectionPattern(Direction direction, int xdiv) {
	if (xdiv <= 0)
		return 0;
	return (int)direction % xdiv;
}

int Creature::GetWalkFrame(ItemType* type, float step, time_lt time) {
	if (!type)
		return 0;
	int frames = type->m_anim;
	if (type->idleAnimated)
		return frames > 0 ? (int)((time / 250) % frames) : 0;
	if (step == 0.0f || frames <= 1)
		return 0;
	int quarter = (int)(step * 4.0f);
	return std::abs(quarter % (frames - 1)) + 1;
}

// Addon 0 is the body itself and needs no bit. Addon n needs bit n - 1, so a mask of 2 draws addon
// 2 but not addon 1. Past 8 the byte has no bit left.
bool Creature::IsAddonDrawn(int addon, uint8_t lookAddons) {
	if (addon <= 0)
		return true;
	if (addon > 8)
		return false;
	return (lookAddons & (1 << (addon - 1))) != 0;
}

// Red rises up to half health and falls after it, while green grows throughout. The two formulas
// for red meet at 50 percent, where both give 1.0, with green 0.5 and blue 0.15. Full health gives
// red 0, green 1.0 and blue 0.3.
COLOR Creature::GetHealthColor(int percent) {
	if (percent < 0)
		percent = 0;
	if (percent > 100)
		percent = 100;
	float n = percent / 100.0f;
	float red = n < 0.5f ? 0.3f + 1.4f * n : 2.0f - 2.0f * n;
	return COLOR(red, n, 0.3f * n, 1.0f);
}

// Stacks name, health bar and mana bar above y; a negative value leaves its row out. With y 100,
// no step, text size 12 and the three rows shown, p starts at 22: the name is at 78, health at 90
// and mana at 95.
CreatureDetails Creature::GetDetailsGeometry(float x, float y, float width, float stepX, float stepY,
	float textSize, int name, int hp, int mana, time_lt time) {
	CreatureDetails details;
	float p = (name >= 0 ? textSize : 0.0f) + (hp >= 0 ? 5.0f : 0.0f) + (mana >= 0 ? 5.0f : 0.0f);
	details.pulse = std::sin(2.0f * pi * (float)(time % 1000) / 1000.0f) * width / 8.0f;
	details.nameTop = y + stepY - p;
	if (name >= 0)
		p -= textSize;
	details.barWidth = width / 1.5f;
	details.barLeft = x + width / 2.0f - details.barWidth / 2.0f + stepX;
	details.hpTop = y + stepY - p;
	if (hp >= 0)
		p -= 5.0f;
	details.manaTop = y + stepY - p;
	return details;
}

// Fades from 0.6 at age 0 through 0.3 at age 500 to almost 0 at 999. A negative result means that
// no square is drawn.
float Creature::GetSquareAlpha(time_lt squareTime, time_lt now) {
	if (squareTime == 0 || now < squareTime || now - squareTime > 999)
		return -1.0f;
	return (float)(1000 - (now - squareTime)) * 0.6f / 1000.0f;
}

// Places are counted in item widths and heights. PrintEquipment subtracts 1 and 1.5 to centre them
// on the creature, so slot 3 at (1, 1) lands half a height above it. A slot outside 0 to 9 gets
// (0, 0).
void Creature::GetEquipmentPlace(int slot, float& ex, float& ey) {
	static const float placeX[10] = { 1, 0, 2, 1, 2, 0, 1, 1, 0, 2 };
	static const float placeY[10] = { 0, 0.5f, 0.5f, 1, 1.5f, 1.5f, 2, 3, 2.5f, 2.5f };
	if (slot < 0 || slot >= 10) {
		ex = 0.0f;
		ey = 0.0f;
		return;
	}
	ex = placeX[slot];
	ey = placeY[slot];
}

// Grows quickly at first and then ever more slowly towards 1: about 0.63 at 200 and 0.92 at 500.
float Creature::GetEquipmentSpread(time_lt elapsed) {
	return 1.0f - std::exp(-0.005f * (float)elapsed);
}

// Fades in up to 500, stays full until 7000 and fades out by 8000: 250 gives 0.5, and so does
// 7500. Beyond 8000 the value would be negative, so PrintEquipment returns before asking.
float Creature::GetEquipmentAlpha(time_lt elapsed) {
	if (elapsed <= 499)
		return elapsed * 0.002f;
	if (elapsed > 7000)
		return 1.0f - (float)(elapsed - 7000) * 0.001f;
	return 1.0f;
}

// Without shift the full middle part is skipped: the time is set back so that the age becomes
// 7000, where the fade out starts. At now 11000, time 10000 becomes 4000. An age under 500 is left
// alone so that the fade in can finish.
time_lt Creature::GetEquipmentFadeTime(time_lt equipmentTime, time_lt now, bool shiftHeld) {
	if (shiftHeld || now < equipmentTime)
		return equipmentTime;
	time_lt age = now - equipmentTime;
	if (age >= 500 && age <= 7000)
		return now - 7000;
	return equipmentTime;
}

// Draws the mount first, if there is one, then for each addon worn the base picture and the colour
// masks over it. Width and height are the size of one sprite. The walking offset is not added
// here, unlike in PrintDetails, so x and y must already include it.
void Creature::PrintCreature(AD2D_Window* gfx, Position pos, float x, float y, float width, float height, bool ignoreColors) {
	if (!gfx)
		return;
	ItemType* type = (*this)();
	if (!type || !type->m_sprPtr)
		return;

	int w = type->m_width;
	int h = type->m_height;
	int L = type->m_blend;
	int X = type->m_xdiv;
	int Y = type->m_ydiv;
	int Z = type->m_pos;
	int F = type->m_anim;
	uint32_t thing = outfit.lookType != 0 ? (uint32_t)(Item::GetItemsCount() + outfit.lookType) : outfit.lookTypeEx;

	// During a negative step the creature faces the way it moved, even if its direction has been
	// set since.
	int d = GetDirectionPattern(step < 0.0f ? lastMove : direction, X);
	// Only an idle-animated type's frame follows the clock: the others skip its lock.
	int frame = GetWalkFrame(type, step, type->idleAnimated ? RealTime::getTime() : 0);
	float dx = type->hasOffset ? (float)type->xOffset : 0.0f;
	float dy = type->hasOffset ? (float)type->yOffset : 0.0f;

	int mounted = 0;
	if (outfit.lookMount != 0) {
		// The copy gets neither light nor equipment, so destroying it frees neither.
		Creature mount;
		// The mount shares step and positions, so its walk frame follows the same step as the
		// rider's. Its lookMount of 0 keeps the nested call from drawing a further mount.
		mount.step = step;
		mount.pos = pos;
		mount.oldPos = oldPos;
		mount.newPos = newPos;
		mount.direction = direction;
		mount.lastMove = lastMove;
		mount.outfit = outfit;
		mount.outfit.lookType = outfit.lookMount;
		mount.outfit.lookAddons = 0;
		mount.outfit.lookMount = 0;
		mount.PrintCreature(gfx, pos, x, y, width, height, false);
		dx = 0.0f;
		dy = 0.0f;
		mounted = 1;
	}
	// A rider on a type without a mounted pattern keeps the standing one.
	if (mounted >= Z)
		mounted = 0;

	// Runs once per look type and pairs each base sprite o with the mask sprite t one layer, w * h
	// entries, further on. The template made from the mask is then passed on for the base sprite,
	// so that the drawing below can look it up by that id. This needs exactly two layers.
	if (loadedLooktypes.find((uint16_t)thing) == loadedLooktypes.end() && L == 2) {
		for (int f = 0; f < F; f++)
			for (int m = 0; m < Z; m++)
				for (int dd = 0; dd < X; dd++)
					for (int a = 0; a < Y; a++)
						for (int px = 0; px < w; px++)
							for (int py = 0; py < h; py++) {
								uint32_t o = px + w * py + w * h * L * (dd + X * (a + Y * (m + Z * f)));
								uint32_t t = o + w * h;
								AD2D_Image* image = o < type->m_sprNum ? Sprites::GetSprite(type->m_sprPtr[o]) : NULL;
								if (t >= type->m_sprNum)
									continue;
								ColorTemplate* ct = Sprites::GetColorTemplate(type->m_sprPtr[t], image, NULL);
								if (ct && o < type->m_sprNum)
									Sprites::GetColorTemplate(type->m_sprPtr[o], image, ct);
							}
		loadedLooktypes.insert((uint16_t)thing);
	}

	int B = ignoreColors ? 1 : L;
	for (int a = 0; a < Y; a++) {
		if (!IsAddonDrawn(a, outfit.lookAddons))
			continue;
		for (int l = 0; l < B; l++)
			for (int px = 0; px < w; px++)
				for (int py = 0; py < h; py++) {
					// px and py count leftwards and upwards, so large types grow that way from
					// their square. The type's offset is in 32nds of a sprite: xOffset 8 shifts by
					// 16 at width 64.
					float left = x - px * width - (width / 32.0f) * dx;
					float top = y - py * height - (height / 32.0f) * dy;
					// px is the innermost index and frame the outermost. With w 1, h 1, L 2, X 4,
					// Y 3, Z 1 and d 2, a 1, mounted 0, frame 1, l 1: the addon part is 1 + 3 = 4,
					// the direction part 2 + 4 * 4 = 18, and the index 18 * 2 + 1 = 37.
					uint32_t index = px + w * py + w * h * l + w * h * L * (d + X * (a + Y * (mounted + Z * frame)));
					if (index >= type->m_sprNum)
						continue;
					uint16_t id = type->m_sprPtr[index];
					if (l == 0) {
						ColorTemplate* ct = B > 1 ? Sprites::GetColorTemplate(id, NULL, NULL) : NULL;
						AD2D_Image* image = (ct && ct->all) ? ct->all : Sprites::GetSprite(id);
						if (image)
							gfx->PutImage(left, top, left + width, top + height, *image);
						continue;
					}

					ColorTemplate* ct = Sprites::GetColorTemplate(id, NULL, NULL);
					if (!ct)
						continue;
					COLOR remembered = AD2D_Window::GetColor();
					// The colour already on screen is the source factor, so a mask tints the base
					// picture instead of covering it. That is why layer 0 has to be drawn first.
					AD2D_Window::SetBlendFunc(BLEND_DSTCOLOR, BLEND_INVSRCALPHA);
					AD2D_Image* masks[4] = { ct->head, ct->body, ct->legs, ct->feet };
					uint8_t colors[4] = { outfit.lookHead, outfit.lookBody, outfit.lookLegs, outfit.lookFeet };
					for (int m = 0; m < 4; m++) {
						if (!masks[m])
							continue;
						Outfit::SetTemplateColor(remembered, colors[m]);
						gfx->PutImage(left, top, left + width, top + height, *masks[m]);
					}
					// The next base picture needs the normal blend and the caller's colour again.
					AD2D_Window::SetBlendFunc(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
					AD2D_Window::SetColor(remembered.r, remembered.g, remembered.b, remembered.a);
				}
	}
}

void Creature::PrintCreatureShine(AD2D_Window* gfx, Position pos, float x, float y, float width, float height, uint32_t shine) {
	int rings = Item::GetShineRings(shine);
	if (!gfx || rings == 0)
		return;

	COLOR remembered = Item::BeginShine(shine);
	for (int i = 0; i < 8 * rings; i++) {
		float sx, sy;
		Item::GetShineOffset(i, sx, sy);
		PrintCreature(gfx, pos, x + sx * width, y + sy * height, width, height, true);
	}
	Item::EndShine(remembered);
}

// A negative name, hp or mana hides that part. The name parameter is a percentage that picks the
// text colour; the text itself is the member of the same name.
void Creature::PrintDetails(AD2D_Window* gfx, AD2D_Font* font, Position /*pos*/, float x, float y, float width, float height,
	int name, int hp, int mana, bool attacked, bool followed, bool selected) {
	if (!gfx)
		return;
	float stepX, stepY;
	GetStepOffset(stepX, stepY);
	float sx = stepX * width;
	float sy = stepY * height;
	float s = textSize ? textSize() : 12.0f;
	time_lt now = RealTime::getTime();
	CreatureDetails details = GetDetailsGeometry(x, y, width, sx, sy, s, name, hp, mana, now);

	if (name >= 0 && font) {
		COLOR color = GetHealthColor(name);
		AD2D_Window::SetColor(color.r, color.g, color.b, 1.0f);
		float left = x + width / 2.0f - font->GetTextWidth(this->name, s) / 2.0f + sx;
		gfx->Print(left, details.nameTop, s, *font, this->name.c_str(), true);
		AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
	}

	float b = details.barWidth;
	float left = details.barLeft;
	if (hp >= 0) {
		float top = details.hpTop;
		// The black rectangle reaches one unit further on each side and shows as a frame. The fill
		// is cut at 100 so that it cannot run past the frame: 50 on a bar 20 wide fills 10.
		AD2D_Window::SetColor(0.0f, 0.0f, 0.0f, 1.0f);
		gfx->PutRect(left - 1, top - 1, left + b + 1, top + 3);
		COLOR color = GetHealthColor(hp);
		AD2D_Window::SetColor(color.r, color.g, color.b, 1.0f);
		gfx->PutRect(left, top, left + std::min(hp, 100) * b / 100.0f, top + 2);
		AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
	}
	if (mana >= 0) {
		float top = details.manaTop;
		AD2D_Window::SetColor(0.0f, 0.0f, 0.0f, 1.0f);
		gfx->PutRect(left - 1, top - 1, left + b + 1, top + 3);
		AD2D_Window::SetColor(0.3f, 0.3f, 1.0f, 1.0f);
		gfx->PutRect(left, top, left + std::min(mana, 100) * b / 100.0f, top + 2);
		AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
	}

	bool marks[3] = { attacked, followed, selected };
	DrawIcon kinds[3] = { DRAWICON_ATTACK, DRAWICON_FOLLOW, DRAWICON_SELECT };
	for (int i = 0; i < 3; i++) {
		if (!marks[i])
			continue;
		AD2D_Image* icon = IconImage(kinds[i], 0);
		AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
		if (icon)
			gfx->PutImage(x + sx - details.pulse, y + sy - details.pulse,
				x + width + sx + details.pulse, y + height + sy + details.pulse, *icon);
	}

	float alpha = GetSquareAlpha(squareTime, now);
	if (alpha >= 0.0f) {
		AD2D_Window::SetColorSTD(squareColor, alpha);
		gfx->PutRect(x + sx, y + sy, x + width + sx, y + height + sy);
		AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
	}
}

void Creature::PrintIcons(AD2D_Window* gfx, Position /*pos*/, float x, float y, float width, float height) {
	if (!gfx || (skull == 0 && shield == 0))
		return;
	float sx, sy;
	GetStepOffset(sx, sy);

	AD2D_Image* skullIcon = skull ? IconImage(DRAWICON_SKULL, skull) : NULL;
	AD2D_Image* shieldIcon = shield ? IconImage(DRAWICON_SHIELD, shield) : NULL;
	// Icons are counted by value, not by picture, so a missing picture does not move the other
	// one. At width 32 a single icon spans 8 to 24; with two, the shield takes 0 to 16 and the
	// skull 16 to 32.
	float k = (skull && shield) ? 2.0f : 1.0f;
	float left = x + width / 2.0f - k * width / 4.0f + sx * width;
	float top = y + height / 2.0f + sy * height;

	if (skullIcon) {
		AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
		gfx->PutImage(left + (k - 1) * width / 2.0f, top, left + k * width / 2.0f, top + height / 2.0f, *skullIcon);
	}
	if (shieldIcon) {
		if (shield == SHIELD_BLUE_NOSHAREDEXP_BLINK || shield == SHIELD_YELLOW_NOSHAREDEXP_BLINK) {
			float phase = (float)(RealTime::getTime() % 1000) / 1000.0f;
			AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, (std::sin(2.0f * pi * phase) + 1.0f) / 2.0f);
		}
		else
			AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
		gfx->PutImage(left, top, left + width / 2.0f, top + height / 2.0f, *shieldIcon);
		AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
	}
}

void Creature::PrintEquipment(AD2D_Window* gfx, Position pos, float x, float y, float width, float height) {
	if (!gfx || !equipment)
		return;
	time_lt now = RealTime::getTime();
	if (now > equipmentTime && now - equipmentTime > 8000)
		return;
	// The moved time is stored, so once the fade out has begun, holding shift no longer stops it.
	equipmentTime = GetEquipmentFadeTime(equipmentTime, now, shiftHeld && shiftHeld());
	time_lt elapsed = now > equipmentTime ? now - equipmentTime : 0;

	float sx, sy;
	GetStepOffset(sx, sy);
	float r = GetEquipmentSpread(elapsed);
	float alpha = GetEquipmentAlpha(elapsed);
	uint16_t places = equipment->GetPlaces();
	for (uint16_t i = 0; i < places; i++) {
		Item* item = equipment->GetItem(i);
		if (!item)
			continue;
		float ex, ey;
		GetEquipmentPlace(i, ex, ey);
		// The spread scales the distance from the creature, so the items start on top of it and
		// move out to their places.
		float left = x + sx * width + (ex - 1) * width * r;
		float top = y + sy * height + (ey - 1.5f) * height * r;
		AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, alpha);
		if (item->GetShine())
			item->PrintItemShine(gfx, pos, left, top, width, height, 0, item->GetShine());
		item->PrintItem(gfx, pos, left, top, width, height, 0);
	}
	AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
}


// Lua functions.

// An id from a script; 0 (never a creature) for anything outside 32 bits.
static uint32_t PopCreatureID(lua_State* L) {
	int64_t id = LuaScript::NumberToInteger(LuaScript::PopNumber(L));
	if (id <= 0 || id > 0xFFFFFFFFLL)
		return 0;
	return (uint32_t)id;
}

// The creature of a script's id; the caller holds Creature::lockCreature for as
// long as it touches the creature, since the receive loop frees it once released.
static Creature* FindForScript(uint32_t id) {
	return (id != 0 ? Creature::GetFromKnown(id) : NULL);
}

int Creature::LuaSetCreatureName(lua_State* L) {
	lua_settop(L, 2);
	std::string name = LuaScript::PopString(L);
	uint32_t id = PopCreatureID(L);

	LOCKCLASS lockClass(lockCreature);
	Creature* creature = FindForScript(id);
	if (creature)
		creature->SetName(name);
	return 0;
}

// Answers with the id of the first creature in the battle list that has the name and lies within
// radius of the player in both x and y, or with 0. Without a second argument the radius is 0,
// which matches just the player's own x and y.
int Creature::LuaGetCreatureID(lua_State* L) {
	int64_t radius = 0;
	if (lua_gettop(L) > 1)
		radius = LuaScript::NumberToInteger(LuaScript::PopNumber(L));
	lua_settop(L, 1);
	std::string name = LuaScript::PopString(L);

	Player* player = (Map::gamePlayer ? Map::gamePlayer() : NULL);
	Map* map = (Map::gameMap ? Map::gameMap() : NULL);
	uint32_t found = 0;
	if (player && map) {
		LOCKCLASS lockClassMap(Map::lockMap);
		LOCKCLASS lockClass(lockCreature);
		BattleList* battle = map->GetBattle();
		if (battle) {
			Position own = player->GetPosition();
			// Only creatures the cache still holds are read: the copy of the list
			// may name one that was freed by another path.
			std::set<Creature*> known;
			for (KnownCreatures::iterator it = knownCreatures.begin(); it != knownCreatures.end(); ++it)
				known.insert(it->second);

			CreaturesList creatures = battle->GetCreatures();
			for (CreaturesList::iterator it = creatures.begin(); it != creatures.end(); ++it) {
				Creature* creature = *it;
				// The address test comes first and guards the read of the name after it.
				if (known.find(creature) == known.end() || creature->name != name)
					continue;
				int64_t dx = (int64_t)creature->pos.x - own.x;
				int64_t dy = (int64_t)creature->pos.y - own.y;
				if (dx < 0)
					dx = -dx;
				if (dy < 0)
					dy = -dy;
				if (dx <= radius && dy <= radius) {
					found = creature->id;
					break;
				}
			}
		}
	}
	LuaScript::PushNumber(L, found);
	return 1;
}

int Creature::LuaSetCreatureShine(lua_State* L) {
	lua_settop(L, 2);
	uint32_t shine = (uint32_t)LuaScript::NumberToInteger(LuaScript::PopNumber(L));
	uint32_t id = PopCreatureID(L);

	LOCKCLASS lockClass(lockCreature);
	Creature* creature = FindForScript(id);
	if (creature)
		creature->SetShine(shine);
	return 0;
}

// The getters of one number: the creature's value, or 0 for an id the cache does not hold.
#define CREATURE_LUA_NUMBER(Name, expr) \
	int Creature::LuaGetCreature##Name(lua_State* L) { \
		lua_settop(L, 1); \
		uint32_t id = PopCreatureID(L); \
		double value = 0.0; \
		{ \
			LOCKCLASS lockClass(lockCreature); \
			Creature* creature = FindForScript(id); \
			if (creature) \
				value = (double)(expr); \
		} \
		LuaScript::PushNumber(L, value); \
		return 1; \
	}

// Each line makes one LuaGetCreature method. The value is copied out under the lock, which is
// released before the result is pushed.
CREATURE_LUA_NUMBER(Shine, creature->GetShine())
CREATURE_LUA_NUMBER(Health, creature->GetHealth())
CREATURE_LUA_NUMBER(Skull, creature->GetSkull())
CREATURE_LUA_NUMBER(Shield, creature->GetShield())
CREATURE_LUA_NUMBER(War, creature->GetWar())
CREATURE_LUA_NUMBER(Step, creature->GetStep())

#undef CREATURE_LUA_NUMBER

int Creature::LuaGetCreatureName(lua_State* L) {
	lua_settop(L, 1);
	uint32_t id = PopCreatureID(L);
	std::string name;
	{
		LOCKCLASS lockClass(lockCreature);
		Creature* creature = FindForScript(id);
		if (creature)
			name = creature->GetName();
	}
	LuaScript::PushString(L, name);
	return 1;
}

int Creature::LuaGetCreaturePosition(lua_State* L) {
	lua_settop(L, 1);
	uint32_t id = PopCreatureID(L);
	// This value is what a script gets for an id the cache does not hold.
	Position pos(0, 0, 0);
	{
		LOCKCLASS lockClass(lockCreature);
		Creature* creature = FindForScript(id);
		if (creature)
			pos = creature->pos;
	}
	LuaScript::PushPosition(L, pos);
	return 1;
}

void Creature::LuaRegisterFunctions(lua_State* L) {
	lua_register(L, "setCreatureName", Creature::LuaSetCreatureName);
	lua_register(L, "getCreatureID", Creature::LuaGetCreatureID);
	lua_register(L, "setCreatureShine", Creature::LuaSetCreatureShine);
	lua_register(L, "getCreatureShine", Creature::LuaGetCreatureShine);
	lua_register(L, "getCreatureName", Creature::LuaGetCreatureName);
	lua_register(L, "getCreaturePosition", Creature::LuaGetCreaturePosition);
	lua_register(L, "getCreatureHealth", Creature::LuaGetCreatureHealth);
	lua_register(L, "getCreatureSkull", Creature::LuaGetCreatureSkull);
	lua_register(L, "getCreatureShield", Creature::LuaGetCreatureShield);
	lua_register(L, "getCreatureWar", Creature::LuaGetCreatureWar);
	lua_register(L, "getCreatureStep", Creature::LuaGetCreatureStep);
}
