#include "core/luascript.h"

#include <cmath>
#include <map>

#include "core/allocator.h"
#include "core/luascript_internal.h"

using namespace luascript;

// The handle registry lives on the heap and is never destroyed: objects with
// static storage (documents, for one) unregister in their destructors at exit.
namespace {

struct HandleEntry {
	void* ptr;
	std::string kind;
	// Made for a script (a cell of new, a document of newINILoader): only such objects may a script release.
	bool owned;
};

struct HandleRegistry {
	MUTEX lockHandles;
	std::map<uint64_t, HandleEntry> entries;
	std::map<std::pair<void*, std::string>, uint64_t> numbers;
	uint64_t nextNumber = 1;
};

HandleRegistry& Handles() {
	static HandleRegistry* registry = new HandleRegistry;
	return *registry;
}

// Numbers stay exact in a Lua number up to 2^53.
const uint64_t maxHandleNumber = 9007199254740992ull;

uint64_t HandleNumber(double number) {
	if (!(number >= 1.0) || number > (double)maxHandleNumber || std::floor(number) != number)
		return 0;
	return (uint64_t)number;
}

}

namespace luascript {

uint64_t AddHandle(void* ptr, const std::string& kind, bool owned) {
	if (!ptr)
		return 0;

	HandleRegistry& registry = Handles();
	LOCKCLASS lockClass(registry.lockHandles);
	std::pair<void*, std::string> key(ptr, kind);
	std::map<std::pair<void*, std::string>, uint64_t>::iterator it = registry.numbers.find(key);
	if (it != registry.numbers.end())
		return it->second;
	if (registry.nextNumber > maxHandleNumber)
		return 0;

	uint64_t number = registry.nextNumber++;
	HandleEntry entry;
	entry.ptr = ptr;
	entry.kind = kind;
	entry.owned = owned;
	registry.entries[number] = entry;
	registry.numbers[key] = number;
	LuaScript::liveHandles = registry.numbers.size();
	return number;
}

std::string CellKind(const std::string& type) {
	return "cell:" + type;
}

}

double LuaScript::RegisterHandle(void* ptr, const char* kind, bool owned) {
	return (double)AddHandle(ptr, kind ? kind : "", owned);
}

void* LuaScript::TakeOwnedHandle(double number, const char* kind) {
	HandleRegistry& registry = Handles();
	LOCKCLASS lockClass(registry.lockHandles);
	std::map<uint64_t, HandleEntry>::iterator it = registry.entries.find(HandleNumber(number));
	if (it == registry.entries.end() || it->second.kind != (kind ? kind : "") || !it->second.owned)
		return NULL;

	void* ptr = it->second.ptr;
	registry.numbers.erase(std::make_pair(ptr, it->second.kind));
	LuaScript::liveHandles = registry.numbers.size();
	registry.entries.erase(it);
	return ptr;
}

void LuaScript::UnregisterHandle(void* ptr, const char* kind) {
	HandleRegistry& registry = Handles();
	LOCKCLASS lockClass(registry.lockHandles);
	std::map<std::pair<void*, std::string>, uint64_t>::iterator it = registry.numbers.find(std::make_pair(ptr, std::string(kind ? kind : "")));
	if (it == registry.numbers.end())
		return;
	registry.entries.erase(it->second);
	registry.numbers.erase(it);
	LuaScript::liveHandles = registry.numbers.size();
}

void LuaScript::UnregisterHandle(void* ptr) {
	UnregisterHandles(ptr, 1);
}

namespace {

// Takes out the handles of the objects that lie in [begin, begin + size) whose kind begins
// with kindPrefix (every kind when it is empty).
void EraseHandlesIn(void* begin, size_t size, const std::string& kindPrefix) {
	if (!begin || size == 0 || LuaScript::liveHandles == 0)
		return;

	HandleRegistry& registry = Handles();
	LOCKCLASS lockClass(registry.lockHandles);
	char* end = (char*)begin + size;
	std::map<std::pair<void*, std::string>, uint64_t>::iterator it = registry.numbers.lower_bound(std::make_pair(begin, std::string()));
	while (it != registry.numbers.end() && (char*)it->first.first < end) {
		if (it->first.second.compare(0, kindPrefix.size(), kindPrefix) != 0) {
			++it;
			continue;
		}
		registry.entries.erase(it->second);
		it = registry.numbers.erase(it);
	}
	LuaScript::liveHandles = registry.numbers.size();
}

}

void LuaScript::UnregisterHandles(void* begin, size_t size) {
	EraseHandlesIn(begin, size, std::string());
}

namespace {

// A script's cell may be a field of any object (an item's count, a creature's health): the
// cells that lie in a block the allocator lets go die with it, whoever frees it.
void WithdrawCells(void* block, size_t bytes) {
	EraseHandlesIn(block, bytes, CellKind(""));
}

[[maybe_unused]] const bool cellsWithdrawn = (Allocator::SetReleaseHook(&WithdrawCells), true);

}

void* LuaScript::GetHandle(double number, const char* kind) {
	HandleRegistry& registry = Handles();
	LOCKCLASS lockClass(registry.lockHandles);
	std::map<uint64_t, HandleEntry>::iterator it = registry.entries.find(HandleNumber(number));
	if (it == registry.entries.end() || it->second.kind != (kind ? kind : ""))
		return NULL;
	return it->second.ptr;
}

bool LuaScript::UseHandle(double number, const char* kind, const std::function<void(void*)>& use) {
	HandleRegistry& registry = Handles();
	LOCKCLASS lockClass(registry.lockHandles);
	std::map<uint64_t, HandleEntry>::iterator it = registry.entries.find(HandleNumber(number));
	if (it == registry.entries.end() || it->second.kind != (kind ? kind : ""))
		return false;
	use(it->second.ptr);
	return true;
}

bool LuaScript::IsOwnedHandle(void* ptr, const char* kind) {
	HandleRegistry& registry = Handles();
	LOCKCLASS lockClass(registry.lockHandles);
	std::map<std::pair<void*, std::string>, uint64_t>::iterator it = registry.numbers.find(std::make_pair(ptr, std::string(kind ? kind : "")));
	if (it == registry.numbers.end())
		return false;
	std::map<uint64_t, HandleEntry>::iterator entry = registry.entries.find(it->second);
	return entry != registry.entries.end() && entry->second.owned;
}

size_t LuaScript::GetHandlesCount() {
	HandleRegistry& registry = Handles();
	LOCKCLASS lockClass(registry.lockHandles);
	return registry.entries.size();
}
