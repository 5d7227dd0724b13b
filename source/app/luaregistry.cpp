/*
 * Connects the script host to the modules through one function pointer: Install stores
 * RegisterFunctions in LuaScript, and RegisterFunctions passes the Lua state it is given to each
 * module's own static function in turn.
 */
#include "app/luaregistry.h"

#include "core/iniloader.h"
#include "core/luascript.h"
#include "core/realtime.h"
#include "core/text.h"
#include "media/icons.h"
#include "media/input.h"
#include "media/sound.h"
#include "world/container.h"
#include "world/creature.h"
#include "world/item.h"
#include "world/map.h"
#include "world/minimap.h"
#include "world/player.h"
#include "net/protocol.h"
#include "game/bot.h"
#include "game/channel.h"
#include "game/cooldowns.h"
#include "game/game.h"
#include "gui/window.h"

// The calls need only L, no module object. Order matters where two modules set the same global
// name: the later one replaces the earlier.
void LuaRegistry::RegisterFunctions(lua_State* L) {
	// The modules, in their fixed order; a module not built yet registers nothing.
	RealTime::LuaRegisterFunctions(L);
	Protocol::LuaRegisterFunctions(L);
	INILoader::LuaRegisterFunctions(L);
	Mouse::LuaRegisterFunctions(L);
	Keyboard::LuaRegisterFunctions(L);
	Windows::LuaRegisterFunctions(L);
	GUIManager::LuaRegisterFunctions(L);
	Game::LuaRegisterFunctions(L);
	Item::LuaRegisterFunctions(L);
	Map::LuaRegisterFunctions(L);
	MiniMap::LuaRegisterFunctions(L);
	Cooldowns::LuaRegisterFunctions(L);
	Icons::LuaRegisterFunctions(L);
	Channel::LuaRegisterFunctions(L);
	Container::LuaRegisterFunctions(L);
	Player::LuaRegisterFunctions(L);
	Creature::LuaRegisterFunctions(L);
	SFX_System::LuaRegisterFunctions(L);
	Bot::LuaRegisterFunctions(L);
	Text::LuaRegisterFunctions(L);
}

void LuaRegistry::Install() {
	// Only an address is stored and no Lua state is touched, so WinMain can do this first, before
	// the Game object exists.
	LuaScript::registerModules = &LuaRegistry::RegisterFunctions;
}
