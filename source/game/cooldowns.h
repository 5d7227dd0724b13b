#ifndef __COOLDOWNS_H_
#define __COOLDOWNS_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "core/const.h"
#include "gui/model_view.h"

class Game;
class WindowElementContainer;
struct lua_State;

// One waiting time: it has run out once the clock reaches castTime + period.
class Cooldown {
private:
	time_lt castTime;
	uint32_t period;
	std::string comment;

public:
	// The kind under which cooldowns that scripts make travel to them as handles.
	static const char* luaKind;

public:
	Cooldown();

	void Cast(uint32_t period);
	bool CanCast();

	time_lt GetCastTime();
	uint32_t GetPeriod();

	void SetComment(std::string comment);
	std::string GetComment();
};

typedef std::map<uint8_t, Cooldown*> CooldownMap;

// The cooldowns of the four spell groups and of single spells, and their two views
// in the status window.
class Cooldowns {
private:
	ModelView viewGroup;
	ModelView viewSpell;

public:
	// Both maps own their cooldowns; the groups 1 to 4 are always present.
	static CooldownMap groupCooldowns;
	static CooldownMap spellCooldowns;
	// The running worker loops: at most one.
	static std::atomic<int> threads;
	static MUTEX lockCooldowns;

public:
	Cooldowns();
	~Cooldowns();

	Cooldowns(const Cooldowns&) = delete;
	Cooldowns& operator=(const Cooldowns&) = delete;

	void CastGroup(uint8_t id, uint32_t period);
	void CastSpell(uint8_t id, uint32_t period);

	void AddCooldown(uint8_t id, Cooldown* cooldown);
	void RemoveCooldown(uint8_t id);
	void ClearCooldowns();

	Cooldown* GetGroupCooldown(uint8_t id);
	Cooldown* GetCooldown(uint8_t id);

	// The window's containers take the two views over, the ones before are emptied.
	void SetContainerGroup(WindowElementContainer* container);
	void SetContainerSpell(WindowElementContainer* container);
	// A closing window lets go of a view only while it still shows it.
	void ReleaseContainer(uint32_t containerID);

	void UpdateContainerGroup();
	void UpdateContainerSpell();

	// A loop given `stop` also ends once it is set (its session ended).
	static void CheckCooldowns(Game* game, const std::atomic<bool>* stop = NULL);

	static void LuaRegisterFunctions(lua_State* L);
	static int LuaNewCooldown(lua_State* L);
	static int LuaDeleteCooldown(lua_State* L);
	static int LuaAddCooldown(lua_State* L);
	static int LuaRemoveCooldown(lua_State* L);
	static int LuaCastCooldown(lua_State* L);
	static int LuaCastCooldownGroup(lua_State* L);

private:
	void UpdateContainer(WindowElementContainer* container, CooldownMap& cooldowns, bool groups);
};

#endif
