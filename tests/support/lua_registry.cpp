// Every test sees the Lua states that the program makes: the host gets the
// application's module registry before the first test, as WinMain gives it at
// start-up. The registry is constant, so no test can leave it changed for another.

#include <gtest/gtest.h>

#include "app/luaregistry.h"

namespace {

class LuaRegistryEnvironment : public ::testing::Environment {
public:
	void SetUp() override { LuaRegistry::Install(); }
};

::testing::Environment* const luaRegistryEnvironment =
	::testing::AddGlobalTestEnvironment(new LuaRegistryEnvironment);

}
