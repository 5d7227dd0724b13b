/*
 * Holds the cooldowns of spells and spell groups in two static maps, which own their Cooldown
 * objects, and shows each map as icons in a window container. A cast changes its map under
 * lockCooldowns, releases that lock and then rebuilds the matching container. A polling loop drops
 * spell cooldowns that have run out, while group entries stay and are restarted in place. Scripts
 * reach the same methods through the Lua functions at the end. Methods take lockCooldowns again
 * while a caller already holds it, so it has to be a recursive mutex.
 */
#include "game/cooldowns.h"

#include <chrono>
#include <vector>

#include "core/allocator.h"
#include "core/worker_loop.h"
#include "game/game.h"
#include "media/icons.h"
#include "core/luascript.h"
#include "core/realtime.h"
#include "core/text.h"
#include "gui/window.h"

// The kind given when a handle is registered and again when it is taken back; both sides must use
// this same tag.
const char* Cooldown::luaKind = "Cooldown";

CooldownMap Cooldowns::groupCooldowns;
CooldownMap Cooldowns::spellCooldowns;
// 1 while a CheckCooldowns loop runs, otherwise 0.
std::atomic<int> Cooldowns::threads(0);
MUTEX Cooldowns::lockCooldowns;


// Cooldown

Cooldown::Cooldown() : castTime(0), period(1) { }

// The period counts in the units of RealTime::getTime(), because CanCast adds the two.
void Cooldown::Cast(uint32_t period) {
	castTime = RealTime::getTime();
	this->period = period;
}

// Ready from the exact end of the period on: cast at 5000 with period 2000, it answers false at
// 6999 and true at 7000.
bool Cooldown::CanCast() {
	return RealTime::getTime() >= castTime + (time_lt)period;
}

time_lt Cooldown::GetCastTime() {
	return castTime;
}

uint32_t Cooldown::GetPeriod() {
	return period;
}

void Cooldown::SetComment(std::string comment) {
	this->comment = comment;
}

std::string Cooldown::GetComment() {
	return comment;
}


// Cooldowns

Cooldowns::Cooldowns() {
	LOCKCLASS lockClass(lockCooldowns);
	for (uint8_t id = 1; id <= 4; id++) {
		// The maps are shared: a group left by an earlier model is replaced, not leaked.
		CooldownMap::iterator it = groupCooldowns.find(id);
		if (it != groupCooldowns.end() && it->second)
			delete_debug(it->second, M_PLACE);
		Cooldown* cooldown = new(M_PLACE) Cooldown;
		// The text numbers run one ahead of the ids: group 1 takes COMMENT_2 and group 4 takes
		// COMMENT_5.
		cooldown->SetComment(Text::GetText("COMMENT_" + std::to_string(id + 1), Game::options.language));
		groupCooldowns[id] = cooldown;
	}
}

// This empties the shared maps, so an old model must be gone before the next one is constructed,
// or the new groups would go with it.
Cooldowns::~Cooldowns() {
	ClearCooldowns();
}

// Restarts the existing entry of the group and never creates one; an id without an entry only
// causes a redraw.
void Cooldowns::CastGroup(uint8_t id, uint32_t period) {
	{
		// Held over both the lookup and the cast, so that no other thread can free the cooldown in
		// between.
		LOCKCLASS lockClass(lockCooldowns);
		Cooldown* cooldown = GetGroupCooldown(id);
		if (cooldown)
			cooldown->Cast(period);
	}
	// Called after the block has released lockCooldowns: the update takes the windows' lock first,
	// and asking for it with lockCooldowns held would reverse that order and could deadlock.
	UpdateContainerGroup();
}

void Cooldowns::CastSpell(uint8_t id, uint32_t period) {
	{
		LOCKCLASS lockClass(lockCooldowns);
		// Each cast makes a fresh object with an empty comment; AddCooldown frees the one it
		// replaces, so recasting a running spell starts its period anew.
		Cooldown* cooldown = new(M_PLACE) Cooldown;
		cooldown->Cast(period);
		AddCooldown(id, cooldown);
	}
	UpdateContainerSpell();
}

void Cooldowns::AddCooldown(uint8_t id, Cooldown* cooldown) {
	LOCKCLASS lockClass(lockCooldowns);
	CooldownMap::iterator it = spellCooldowns.find(id);
	if (it != spellCooldowns.end()) {
		// Adding the stored object again must change nothing: going on would free it and then keep
		// the dangling pointer.
		if (it->second == cooldown)
			return;
		if (it->second)
			delete_debug(it->second, M_PLACE);
	}
	spellCooldowns[id] = cooldown;
}

// Like AddCooldown, this changes only the map; the icons follow at the next UpdateContainerSpell.
void Cooldowns::RemoveCooldown(uint8_t id) {
	LOCKCLASS lockClass(lockCooldowns);
	CooldownMap::iterator it = spellCooldowns.find(id);
	if (it == spellCooldowns.end())
		return;
	if (it->second)
		delete_debug(it->second, M_PLACE);
	spellCooldowns.erase(it);
}

void Cooldowns::ClearCooldowns() {
	LOCKCLASS lockClass(lockCooldowns);
	for (CooldownMap::iterator it = groupCooldowns.begin(); it != groupCooldowns.end(); ++it)
		if (it->second)
			delete_debug(it->second, M_PLACE);
	groupCooldowns.clear();
	for (CooldownMap::iterator it = spellCooldowns.begin(); it != spellCooldowns.end(); ++it)
		if (it->second)
			delete_debug(it->second, M_PLACE);
	spellCooldowns.clear();
}

// The map keeps ownership of the result, so a caller must hold lockCooldowns for as long as it
// uses the pointer.
Cooldown* Cooldowns::GetGroupCooldown(uint8_t id) {
	LOCKCLASS lockClass(lockCooldowns);
	CooldownMap::iterator it = groupCooldowns.find(id);
	if (it == groupCooldowns.end())
		return NULL;
	return it->second;
}

Cooldown* Cooldowns::GetCooldown(uint8_t id) {
	LOCKCLASS lockClass(lockCooldowns);
	CooldownMap::iterator it = spellCooldowns.find(id);
	if (it == spellCooldowns.end())
		return NULL;
	return it->second;
}

void Cooldowns::SetContainerGroup(WindowElementContainer* container) {
	viewGroup.AttachLocked(lockCooldowns, container);
}

void Cooldowns::SetContainerSpell(WindowElementContainer* container) {
	viewSpell.AttachLocked(lockCooldowns, container);
}

void Cooldowns::ReleaseContainer(uint32_t containerID) {
	LOCKCLASS lockClass(lockCooldowns);
	viewGroup.Release(containerID);
	viewSpell.Release(containerID);
}

void Cooldowns::UpdateContainerGroup() {
	LOCKCLASS lockClassWindows(Windows::lockWindows);
	LOCKCLASS lockClass(lockCooldowns);
	UpdateContainer(viewGroup.Get(), groupCooldowns, true);
}

void Cooldowns::UpdateContainerSpell() {
	LOCKCLASS lockClassWindows(Windows::lockWindows);
	LOCKCLASS lockClass(lockCooldowns);
	UpdateContainer(viewSpell.Get(), spellCooldowns, false);
}

// Called with Windows::lockWindows and lockCooldowns held.
void Cooldowns::UpdateContainer(WindowElementContainer* container, CooldownMap& cooldowns, bool groups) {
	if (!container)
		return;

	Window* wnd = container->GetWindow();
	// A container that is not in a window supplies its own template.
	WindowTemplate* wndTemplate = (wnd ? wnd->GetWindowTemplate() : container->GetWindowTemplate());
	container->ClearView();

	int i = 0;
	for (CooldownMap::iterator it = cooldowns.begin(); it != cooldowns.end(); ++it, i++) {
		Cooldown* cooldown = it->second;
		if (!cooldown)
			continue;
		WindowElementCooldown* element = new(M_PLACE) WindowElementCooldown;
		// Entries lie 32 apart, at 0, 32, 64 and so on; a null entry still advances i, so its
		// place stays empty.
		element->Create(0, 0, 32 * i, 32, 32, wndTemplate);
		if (groups)
			element->SetGroupID(it->first);
		else
			element->SetSpellID(it->first);
		element->SetCast(cooldown->GetCastTime(), cooldown->GetPeriod());
		element->SetIcon(groups ? Icons::GetSpellGroupIcon(it->first) : Icons::GetSpellIcon(it->first));
		element->SetComment(cooldown->GetComment());
		container->AddElement(element);
	}
}

void Cooldowns::CheckCooldowns(Game* game, const std::atomic<bool>* stop) {
	// One loop at a time: a second start returns at once.
	int expected = 0;
	// A null game is ruled out before the exchange, so it cannot leave the counter at 1 and block
	// later starts.
	if (!game || !threads.compare_exchange_strong(expected, 1))
		return;

	WorkerLoop loop(std::chrono::milliseconds(50));
	loop.Run([game]() {
		if (game->GetGameState() != GAME_LOGGEDTOGAME)
			return false;
		Cooldowns* cooldowns = NULL;
		bool update = false;
		{
			LOCKCLASS lockClass(lockCooldowns);
			cooldowns = game->GetCooldowns();
			if (cooldowns) {
				// The ids are collected first because RemoveCooldown erases from the map being
				// walked, which would invalidate the iterator.
				std::vector<uint8_t> expired;
				for (CooldownMap::iterator it = spellCooldowns.begin(); it != spellCooldowns.end(); ++it)
					if (it->second && it->second->CanCast())
						expired.push_back(it->first);
				// Still under the same hold of the lock, so a spell recast meanwhile cannot lose
				// its new cooldown.
				for (size_t n = 0; n < expired.size(); n++)
					cooldowns->RemoveCooldown(expired[n]);
				update = !expired.empty();
			}
		}
		// Redraws only when something expired, and outside lockCooldowns to keep the windows' lock
		// first.
		if (update && cooldowns)
			cooldowns->UpdateContainerSpell();
		return true;
	}, stop);

	threads--;
}


// Lua functions

void Cooldowns::LuaRegisterFunctions(lua_State* L) {
	lua_register(L, "newCooldown", Cooldowns::LuaNewCooldown);
	lua_register(L, "deleteCooldown", Cooldowns::LuaDeleteCooldown);
	lua_register(L, "addCooldown", Cooldowns::LuaAddCooldown);
	lua_register(L, "removeCooldown", Cooldowns::LuaRemoveCooldown);
	lua_register(L, "castCooldown", Cooldowns::LuaCastCooldown);
	lua_register(L, "castCooldownGroup", Cooldowns::LuaCastCooldownGroup);
}

static Cooldowns* LuaCooldowns() {
	return (Game::game ? Game::game->GetCooldowns() : NULL);
}

// A cooldown made here stays the script's until it is added or deleted.
int Cooldowns::LuaNewCooldown(lua_State* L) {
	if (!LuaCooldowns()) {
		// Zero stands for no cooldown; the delete and add functions ignore it.
		LuaScript::PushNumber(L, 0);
		return 1;
	}
	Cooldown* cooldown = new(M_PLACE) Cooldown;
	LuaScript::PushNumber(L, LuaScript::RegisterHandle(cooldown, Cooldown::luaKind, true));
	return 1;
}

// Only a cooldown the script still owns is freed: one handed to the model, or any
// other number, is refused, so the model never keeps a freed cooldown.
int Cooldowns::LuaDeleteCooldown(lua_State* L) {
	lua_settop(L, 1);
	double number = LuaScript::PopNumber(L);
	if (number == 0)
		return 0;
	Cooldown* cooldown = (Cooldown*)LuaScript::TakeOwnedHandle(number, Cooldown::luaKind);
	if (cooldown)
		delete_debug(cooldown, M_PLACE);
	return 0;
}

int Cooldowns::LuaAddCooldown(lua_State* L) {
	// Pads missing arguments with nil and drops extra ones; the pops then read from the last
	// argument back, the handle before the id.
	lua_settop(L, 2);
	double number = LuaScript::PopNumber(L);
	// The id keeps only its low eight bits, so 257 becomes 1.
	uint8_t id = (uint8_t)LuaScript::NumberToInteger(LuaScript::PopNumber(L));
	Cooldowns* cooldowns = LuaCooldowns();
	// Checked before the handle is taken: without a model the script keeps owning its cooldown and
	// can still delete it.
	if (!cooldowns || number == 0)
		return 0;
	// The model takes the cooldown over: the script's handle ends here.
	Cooldown* cooldown = (Cooldown*)LuaScript::TakeOwnedHandle(number, Cooldown::luaKind);
	if (cooldown)
		cooldowns->AddCooldown(id, cooldown);
	return 0;
}

int Cooldowns::LuaRemoveCooldown(lua_State* L) {
	lua_settop(L, 1);
	uint8_t id = (uint8_t)LuaScript::NumberToInteger(LuaScript::PopNumber(L));
	Cooldowns* cooldowns = LuaCooldowns();
	if (cooldowns)
		cooldowns->RemoveCooldown(id);
	return 0;
}

int Cooldowns::LuaCastCooldown(lua_State* L) {
	lua_settop(L, 2);
	// The script passes the id first and the period second, so the period is popped first.
	uint32_t period = (uint32_t)LuaScript::NumberToInteger(LuaScript::PopNumber(L));
	uint8_t id = (uint8_t)LuaScript::NumberToInteger(LuaScript::PopNumber(L));
	Cooldowns* cooldowns = LuaCooldowns();
	if (cooldowns)
		cooldowns->CastSpell(id, period);
	return 0;
}

int Cooldowns::LuaCastCooldownGroup(lua_State* L) {
	lua_settop(L, 2);
	uint32_t period = (uint32_t)LuaScript::NumberToInteger(LuaScript::PopNumber(L));
	uint8_t id = (uint8_t)LuaScript::NumberToInteger(LuaScript::PopNumber(L));
	Cooldowns* cooldowns = LuaCooldowns();
	if (cooldowns)
		cooldowns->CastGroup(id, period);
	return 0;
}
