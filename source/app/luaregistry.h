#ifndef __LUAREGISTRY_H_
#define __LUAREGISTRY_H_

struct lua_State;

// The Lua module registry: every module that offers functions to scripts, in one
// fixed order. It sits on top so that the Lua host in the core knows no module.
class LuaRegistry {
public:
	// Registers the modules' functions as globals of L, after the host's own.
	static void RegisterFunctions(lua_State* L);
	// Hands the registry to the host (LuaScript::registerModules); every state made
	// afterwards gets the modules' functions. Done once at start-up.
	static void Install();
};

#endif
