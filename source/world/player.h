#ifndef __PLAYER_H_
#define __PLAYER_H_

#include <atomic>
#include <cstdint>
#include <list>
#include <string>

#include "core/const.h"
#include "world/container.h"
#include "core/position.h"

class Creature;
struct lua_State;

typedef std::list<Direction> DirectionsList;

struct Statistics {
	uint16_t health;
	uint16_t maxHealth;
	uint16_t mana;
	uint16_t maxMana;
	double capacity;
	uint32_t experience;
	uint16_t level;
	uint8_t level_p;
	uint16_t magicLevel;
	uint8_t magicLevel_p;
	uint8_t soul;
	uint16_t stamina;
	uint8_t skill[7];
	uint8_t skill_p[7];

	Statistics();
};

// The logged-in character as the client sees it. The ids and walk flags are
// static so that they are reachable without the object; the object's lock
// guards only the automatic path and the step queue.
class Player {
private:
	DirectionsList autoPath;
	DirectionsList nextMove;

	uint8_t fightModes;
	Statistics statistics;
	Container inventory;

	Position directionPos;
	Position targetPos;

	MUTEX lockPlayer;

public:
	// The receive loop sets these while the main loop, the workers and the scripts read them.
	static std::atomic<uint32_t> creatureID;
	static std::atomic<uint32_t> attackID;
	static std::atomic<uint32_t> followID;
	static std::atomic<uint32_t> selectID;
	static std::atomic<bool> requestStop;
	static std::atomic<bool> walking;

public:
	Player();
	~Player();

	Player(const Player&) = delete;
	Player& operator=(const Player&) = delete;

	static void SetCreatureID(uint32_t id);
	static uint32_t GetCreatureID();
	static void SetAttackID(uint32_t id);
	static uint32_t GetAttackID();
	static void SetFollowID(uint32_t id);
	static uint32_t GetFollowID();
	static void SetSelectID(uint32_t id);
	static uint32_t GetSelectID();

	// The creature may be freed by the receive loop as soon as the cache lock is
	// released: use the result only while holding Creature::lockCreature.
	Creature* GetCreature();
	// These copy what they read under the cache lock.
	Position GetPosition();
	void GetStepOffset(float& x, float& y);
	// False when the cache does not hold the player's creature.
	bool GetCreatureName(std::string& name);

	void SetAutoPath(DirectionsList path);
	DirectionsList GetAutoPath();
	void PopAutoPath();
	size_t GetAutoPathSize();

	void SetNextMove(Direction direction);
	Direction GetNextMove();
	Direction PopNextMove();
	void ClearMoves();

	void SetFightMode(bool state, uint8_t bit);
	bool GetFightMode(uint8_t bit);
	void SetFightModes(uint8_t fightModes);
	uint8_t GetFightModes();

	Statistics* GetStatistics();
	Container* GetInventory();

	void SetDirectionPos(Position pos);
	Position GetDirectionPos();
	void SetTargetPos(Position pos);
	Position GetTargetPos();

	// Lua functions: scripts only read the player's state through them.
	static int LuaGetPlayerID(lua_State* L);
	static int LuaGetPlayerPosition(lua_State* L);
	static int LuaGetPlayerStep(lua_State* L);
	static int LuaGetPlayerHealth(lua_State* L);
	static int LuaGetPlayerMaxHealth(lua_State* L);
	static int LuaGetPlayerHealthP(lua_State* L);
	static int LuaGetPlayerMana(lua_State* L);
	static int LuaGetPlayerMaxMana(lua_State* L);
	static int LuaGetPlayerManaP(lua_State* L);
	static int LuaGetPlayerCapacity(lua_State* L);
	static int LuaGetPlayerExperience(lua_State* L);
	static int LuaGetPlayerLevel(lua_State* L);
	static int LuaGetPlayerLevelP(lua_State* L);
	static int LuaGetPlayerMagicLevel(lua_State* L);
	static int LuaGetPlayerMagicLevelP(lua_State* L);
	static int LuaGetPlayerSoul(lua_State* L);
	static int LuaGetPlayerStamina(lua_State* L);
	static int LuaGetPlayerSkill(lua_State* L);
	static int LuaGetPlayerSkillP(lua_State* L);
	static int LuaGetPlayerAttackID(lua_State* L);
	static int LuaGetPlayerFollowID(lua_State* L);
	static int LuaGetPlayerSelectID(lua_State* L);
	static int LuaGetPlayerBattle(lua_State* L);
	static int LuaGetPlayerInventory(lua_State* L);
	static int LuaGetPlayerInventoryItem(lua_State* L);
	static int LuaPlayerCheckItemPresence(lua_State* L);
	static void LuaRegisterFunctions(lua_State* L);

	// The kind under which the inventory is handed to scripts.
	static const char* luaContainerKind;
};

#endif
