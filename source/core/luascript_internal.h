#ifndef __LUASCRIPT_INTERNAL_H_
#define __LUASCRIPT_INTERNAL_H_

// What the sources of the script host share among themselves: nothing outside them uses it.
#include <cstdint>
#include <string>

extern "C" {
#include <lua.h>
}

namespace luascript {

// The registry key under which every state keeps its main state, so that a
// function called from a coroutine still finds its script.
extern char mainStateKey;

int64_t SteadyNow();

// A small number per thread: owners of script locks are compared without a lock.
uint64_t CurrentThreadId();

// The data folder of "local" scripts; empty while the host has installed none.
std::string DataLocation();

uint64_t AddHandle(void* ptr, const std::string& kind, bool owned);

std::string CellKind(const std::string& type);

// A field of the table at index, without metamethods (which could raise an error).
double RawNumberField(lua_State* L, int index, const char* name);

}

#endif
