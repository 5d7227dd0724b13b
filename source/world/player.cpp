/*
 * Keeps the state of the character being played and answers Lua scripts that ask about it. The ids
 * are static atomics, the automatic path and the step queue sit behind the object's own lock, and
 * the creature is looked up by id in the creature cache at each use instead of being kept as a
 * pointer. The Lua functions reach the object through Map::gamePlayer and push a neutral value
 * such as 0 or nil without one.
 */
#include "world/player.h"

#include <cstring>
#include <set>

#include "world/creature.h"
#include "world/item.h"
#include "core/luascript.h"
#include "world/map.h"

// An id of 0 means none: GetCreature answers NULL for it without searching the cache.
std::atomic<uint32_t> Player::creatureID(0);
std::atomic<uint32_t> Player::attackID(0);
std::atomic<uint32_t> Player::followID(0);
std::atomic<uint32_t> Player::selectID(0);
std::atomic<bool> Player::requestStop(false);
std::atomic<bool> Player::walking(false);


Statistics::Statistics() :
	health(0), maxHealth(0), mana(0), maxMana(0), capacity(0.0), experience(0),
	level(0), level_p(0), magicLevel(0), magicLevel_p(0), soul(0), stamina(0) {
	memset(skill, 0, sizeof(skill));
	memset(skill_p, 0, sizeof(skill_p));
}


// 41 is binary 101001, so GetFightMode answers true for bits 0, 3 and 5 until the modes are
// changed.
Player::Player() : fightModes(41), inventory(CONTAINER_INVENTORY, 0, "Inventory", 10, false),
	directionPos(0, 0, 0), targetPos(0, 0, 0) {
	for (int i = 0; i < 10; i++)
		inventory.AddItem(NULL, true);
}

Player::~Player() {
	// A script may still hold the inventory's number.
	LuaScript::UnregisterHandle(&inventory);
}

// Call this before setting the targets: it clears the attack, follow and select ids, so none
// carries over from the previous character.
void Player::SetCreatureID(uint32_t id) {
	creatureID = id;
	attackID = 0;
	followID = 0;
	selectID = 0;
}

uint32_t Player::GetCreatureID() { return creatureID; }
void Player::SetAttackID(uint32_t id) { attackID = id; }
uint32_t Player::GetAttackID() { return attackID; }
void Player::SetFollowID(uint32_t id) { followID = id; }
uint32_t Player::GetFollowID() { return followID; }
void Player::SetSelectID(uint32_t id) { selectID = id; }
uint32_t Player::GetSelectID() { return selectID; }

// Searches by id on each call and takes no lock of its own; the methods below hold
// Creature::lockCreature around it.
Creature* Player::GetCreature() {
	if (creatureID == 0)
		return NULL;
	return Creature::GetFromKnown(creatureID);
}

// The receive loop frees creatures under the cache lock: what is read of the
// player's creature is copied out while that lock is held.
Position Player::GetPosition() {
	LOCKCLASS lockClass(Creature::lockCreature);
	Creature* creature = GetCreature();
	if (!creature)
		return Position(0, 0, 0);
	return creature->pos;
}

void Player::GetStepOffset(float& x, float& y) {
	LOCKCLASS lockClass(Creature::lockCreature);
	// Zeroed first, so a missing creature reads as no offset.
	x = 0.0f;
	y = 0.0f;
	Creature* creature = GetCreature();
	if (creature)
		creature->GetStepOffset(x, y);
}

bool Player::GetCreatureName(std::string& name) {
	LOCKCLASS lockClass(Creature::lockCreature);
	Creature* creature = GetCreature();
	if (!creature)
		return false;
	name = creature->GetName();
	return true;
}

void Player::SetAutoPath(DirectionsList path) {
	LOCKCLASS lockClass(lockPlayer);
	autoPath = path;
}

DirectionsList Player::GetAutoPath() {
	LOCKCLASS lockClass(lockPlayer);
	return autoPath;
}

void Player::PopAutoPath() {
	LOCKCLASS lockClass(lockPlayer);
	// Tested again under the lock: another thread may have emptied the path since the caller asked
	// for its size.
	if (!autoPath.empty())
		autoPath.pop_front();
}

size_t Player::GetAutoPathSize() {
	LOCKCLASS lockClass(lockPlayer);
	return autoPath.size();
}

// At most two steps wait, and the same step twice in a row is one step.
void Player::SetNextMove(Direction direction) {
	LOCKCLASS lockClass(lockPlayer);
	if (nextMove.empty())
		nextMove.push_back(direction);
	else if (nextMove.size() >= 2) {
		// A full queue is replaced, not extended, so the newest request becomes the next step.
		// Requests north, north, east leave north, east waiting; a following south leaves south
		// alone.
		nextMove.clear();
		nextMove.push_back(direction);
	}
	else if (nextMove.front() != direction)
		nextMove.push_back(direction);
}

Direction Player::GetNextMove() {
	LOCKCLASS lockClass(lockPlayer);
	if (nextMove.empty())
		return NONE;
	return nextMove.front();
}

// Reads and removes in one hold of the lock, so two callers cannot take the same step. NONE means
// the queue is empty.
Direction Player::PopNextMove() {
	LOCKCLASS lockClass(lockPlayer);
	if (nextMove.empty())
		return NONE;
	Direction direction = nextMove.front();
	nextMove.pop_front();
	return direction;
}

void Player::ClearMoves() {
	LOCKCLASS lockClass(lockPlayer);
	nextMove.clear();
}

void Player::SetFightMode(bool state, uint8_t bit) {
	if (bit >= 8)
		return;
	// The casts cut the int results back to one byte. From 41, setting bit 1 gives 43 and clearing
	// bit 3 gives 33; the other bits stay.
	if (state)
		fightModes |= (uint8_t)(1 << bit);
	else
		fightModes &= (uint8_t)~(1 << bit);
}

bool Player::GetFightMode(uint8_t bit) {
	if (bit >= 8)
		return false;
	return (fightModes & (1 << bit)) != 0;
}

void Player::SetFightModes(uint8_t fightModes) { this->fightModes = fightModes; }
uint8_t Player::GetFightModes() { return fightModes; }

// Both pointers lead into this object, not to copies: they end with the Player, and lockPlayer
// does not cover what is read through them.
Statistics* Player::GetStatistics() { return &statistics; }
Container* Player::GetInventory() { return &inventory; }

void Player::SetDirectionPos(Position pos) { directionPos = pos; }
Position Player::GetDirectionPos() { return directionPos; }
void Player::SetTargetPos(Position pos) { targetPos = pos; }
Position Player::GetTargetPos() { return targetPos; }


// Lua functions.

const char* Player::luaContainerKind = "Container";

static Player* LuaPlayer() {
	return (Map::gamePlayer ? Map::gamePlayer() : NULL);
}

// A percentage of two statistics; nothing is known of a maximum of 0.
static double Percent(uint16_t value, uint16_t maximum) {
	if (maximum == 0)
		return 0.0;
	// The cast cuts off the fraction: 299 of 300 gives 99.67 and so 99, and 1 of 300 gives 0
	// although something is left.
	return (double)(int64_t)((double)value / (double)maximum * 100.0);
}

// A skill number from a script: one of the seven the statistics hold, else -1.
static int PopSkillNumber(lua_State* L) {
	lua_settop(L, 1);
	int64_t number = LuaScript::NumberToInteger(LuaScript::PopNumber(L));
	// The range is tested on 64 bits before narrowing; otherwise 4294967296 would become skill 0.
	return (number >= 0 && number < 7 ? (int)number : -1);
}

int Player::LuaGetPlayerID(lua_State* L) {
	// The ids are static and do not depend on the object, so the test for a player is what yields
	// 0 without one.
	LuaScript::PushNumber(L, LuaPlayer() ? GetCreatureID() : 0);
	return 1;
}

int Player::LuaGetPlayerPosition(lua_State* L) {
	Position pos(0, 0, 0);
	Player* player = LuaPlayer();
	if (player) {
		LOCKCLASS lockClass(Creature::lockCreature);
		// GetPosition takes the same lock again, so this relies on a lock that one thread may take
		// twice.
		pos = player->GetPosition();
	}
	LuaScript::PushPosition(L, pos);
	return 1;
}

int Player::LuaGetPlayerStep(lua_State* L) {
	double step = 0.0;
	Player* player = LuaPlayer();
	if (player) {
		LOCKCLASS lockClass(Creature::lockCreature);
		Creature* creature = player->GetCreature();
		if (creature)
			step = creature->GetStep();
	}
	LuaScript::PushNumber(L, step);
	return 1;
}

// The getters of one statistic: 0 without a player.
#define PLAYER_LUA_STATISTIC(Name, expr) \
	int Player::LuaGetPlayer##Name(lua_State* L) { \
		Player* player = LuaPlayer(); \
		double value = 0.0; \
		if (player) { \
			Statistics* stats = player->GetStatistics(); \
			value = (double)(expr); \
		} \
		LuaScript::PushNumber(L, value); \
		return 1; \
	}

// In these lines stats is the macro's local variable, and the expression is evaluated only with a
// player. HealthP and ManaP are worked out by Percent, while LevelP and MagicLevelP pass on the
// stored byte.
PLAYER_LUA_STATISTIC(Health, stats->health)
PLAYER_LUA_STATISTIC(MaxHealth, stats->maxHealth)
PLAYER_LUA_STATISTIC(HealthP, Percent(stats->health, stats->maxHealth))
PLAYER_LUA_STATISTIC(Mana, stats->mana)
PLAYER_LUA_STATISTIC(MaxMana, stats->maxMana)
PLAYER_LUA_STATISTIC(ManaP, Percent(stats->mana, stats->maxMana))
PLAYER_LUA_STATISTIC(Capacity, stats->capacity)
PLAYER_LUA_STATISTIC(Experience, stats->experience)
PLAYER_LUA_STATISTIC(Level, stats->level)
PLAYER_LUA_STATISTIC(LevelP, stats->level_p)
PLAYER_LUA_STATISTIC(MagicLevel, stats->magicLevel)
PLAYER_LUA_STATISTIC(MagicLevelP, stats->magicLevel_p)
PLAYER_LUA_STATISTIC(Soul, stats->soul)
PLAYER_LUA_STATISTIC(Stamina, stats->stamina)

#undef PLAYER_LUA_STATISTIC

int Player::LuaGetPlayerSkill(lua_State* L) {
	int number = PopSkillNumber(L);
	Player* player = LuaPlayer();
	LuaScript::PushNumber(L, player && number >= 0 ? player->GetStatistics()->skill[number] : 0);
	return 1;
}

int Player::LuaGetPlayerSkillP(lua_State* L) {
	int number = PopSkillNumber(L);
	Player* player = LuaPlayer();
	LuaScript::PushNumber(L, player && number >= 0 ? player->GetStatistics()->skill_p[number] : 0);
	return 1;
}

int Player::LuaGetPlayerAttackID(lua_State* L) {
	LuaScript::PushNumber(L, LuaPlayer() ? GetAttackID() : 0);
	return 1;
}

int Player::LuaGetPlayerFollowID(lua_State* L) {
	LuaScript::PushNumber(L, LuaPlayer() ? GetFollowID() : 0);
	return 1;
}

int Player::LuaGetPlayerSelectID(lua_State* L) {
	LuaScript::PushNumber(L, LuaPlayer() ? GetSelectID() : 0);
	return 1;
}

int Player::LuaGetPlayerBattle(lua_State* L) {
	Map* map = (LuaPlayer() && Map::gameMap ? Map::gameMap() : NULL);
	if (!map) {
		// nil tells a script that there is no map or battle list; an empty table means that no
		// known creature is on it.
		lua_pushnil(L);
		return 1;
	}

	// Code that needs both locks must take them in this order, or two threads could each wait for
	// the other.
	LOCKCLASS lockClassMap(Map::lockMap);
	LOCKCLASS lockClass(Creature::lockCreature);
	BattleList* battle = map->GetBattle();
	if (!battle) {
		lua_pushnil(L);
		return 1;
	}
	// Only creatures the cache still holds are read.
	std::set<Creature*> known;
	// Battle list pointers are looked up in this set by address before being followed, so one left
	// from a freed creature is skipped without being read.
	for (KnownCreatures::iterator it = Creature::knownCreatures.begin(); it != Creature::knownCreatures.end(); ++it)
		known.insert(it->second);

	CreaturesList creatures = battle->GetCreatures();
	lua_createtable(L, (int)creatures.size(), 0);
	// Lua arrays start at 1. The key advances only when an id is stored, so skipped creatures
	// leave no holes.
	int key = 1;
	for (CreaturesList::iterator it = creatures.begin(); it != creatures.end(); ++it) {
		if (known.find(*it) == known.end())
			continue;
		LuaScript::PushNumber(L, (*it)->GetID());
		lua_rawseti(L, -2, key++);
	}
	return 1;
}

int Player::LuaGetPlayerInventory(lua_State* L) {
	Player* player = LuaPlayer();
	// The script gets a handle to the live container, not a copy; ~Player unregisters it.
	if (player)
		LuaScript::PushHandle(L, player->GetInventory(), luaContainerKind);
	else
		LuaScript::PushNumber(L, 0);
	return 1;
}

int Player::LuaGetPlayerInventoryItem(lua_State* L) {
	lua_settop(L, 1);
	int64_t slot = LuaScript::NumberToInteger(LuaScript::PopNumber(L));

	Player* player = LuaPlayer();
	// Held until LuaPushItem returns, because the item pointer found here is still used there.
	LOCKCLASS lockClass(Container::lockContainer);
	Item* item = NULL;
	if (player && slot >= 0 && slot <= 0xFFFF)
		item = player->GetInventory()->GetItem((uint16_t)slot);
	Map::LuaPushItem(L, item, (uint16_t)(item ? slot : 0));
	return 1;
}

// The inventory first, then every open container. A sub-type is a count byte: one
// outside 0 to 255 names nothing.
int Player::LuaPlayerCheckItemPresence(lua_State* L) {
	int64_t subType = 0;
	// The sub-type is optional and lies on top, so it is popped before the id; without it 0 is
	// searched for.
	if (lua_gettop(L) > 1)
		subType = LuaScript::NumberToInteger(LuaScript::PopNumber(L));
	lua_settop(L, 1);
	int64_t id = LuaScript::NumberToInteger(LuaScript::PopNumber(L));

	bool found = false;
	Player* player = LuaPlayer();
	// Values outside the ranges answer 0 without a search; cast unchecked, id 65636 would look for
	// item 100.
	if (player && id > 0 && id <= 0xFFFF && subType >= 0 && subType <= 0xFF) {
		// One hold over the whole search: a container closed meanwhile is not read.
		LOCKCLASS lockClass(Container::lockContainer);
		found = player->GetInventory()->IsItemInContainer((uint16_t)id, (uint8_t)subType);
		ContainersList containers = Container::GetContainers();
		for (ContainersList::iterator it = containers.begin(); it != containers.end() && !found; ++it)
			found = (*it && (*it)->IsItemInContainer((uint16_t)id, (uint8_t)subType));
	}
	LuaScript::PushNumber(L, found ? 1 : 0);
	return 1;
}

// Scripts call these global names, so a changed string breaks the scripts that use it. The
// statistic getters named here come from the macro above.
void Player::LuaRegisterFunctions(lua_State* L) {
	lua_register(L, "getPlayerID", Player::LuaGetPlayerID);
	lua_register(L, "getPlayerPosition", Player::LuaGetPlayerPosition);
	lua_register(L, "getPlayerStep", Player::LuaGetPlayerStep);
	lua_register(L, "getPlayerHealth", Player::LuaGetPlayerHealth);
	lua_register(L, "getPlayerMaxHealth", Player::LuaGetPlayerMaxHealth);
	lua_register(L, "getPlayerHealthP", Player::LuaGetPlayerHealthP);
	lua_register(L, "getPlayerMana", Player::LuaGetPlayerMana);
	lua_register(L, "getPlayerMaxMana", Player::LuaGetPlayerMaxMana);
	lua_register(L, "getPlayerManaP", Player::LuaGetPlayerManaP);
	lua_register(L, "getPlayerCapacity", Player::LuaGetPlayerCapacity);
	lua_register(L, "getPlayerExperience", Player::LuaGetPlayerExperience);
	lua_register(L, "getPlayerLevel", Player::LuaGetPlayerLevel);
	lua_register(L, "getPlayerLevelP", Player::LuaGetPlayerLevelP);
	lua_register(L, "getPlayerMagicLevel", Player::LuaGetPlayerMagicLevel);
	lua_register(L, "getPlayerMagicLevelP", Player::LuaGetPlayerMagicLevelP);
	lua_register(L, "getPlayerSoul", Player::LuaGetPlayerSoul);
	lua_register(L, "getPlayerStamina", Player::LuaGetPlayerStamina);
	lua_register(L, "getPlayerSkill", Player::LuaGetPlayerSkill);
	lua_register(L, "getPlayerSkillP", Player::LuaGetPlayerSkillP);
	lua_register(L, "getPlayerAttackID", Player::LuaGetPlayerAttackID);
	lua_register(L, "getPlayerFollowID", Player::LuaGetPlayerFollowID);
	lua_register(L, "getPlayerSelectID", Player::LuaGetPlayerSelectID);
	lua_register(L, "getPlayerBattle", Player::LuaGetPlayerBattle);
	lua_register(L, "getPlayerInventory", Player::LuaGetPlayerInventory);
	lua_register(L, "getPlayerInventoryItem", Player::LuaGetPlayerInventoryItem);
	lua_register(L, "playerCheckItemPresence", Player::LuaPlayerCheckItemPresence);
}
