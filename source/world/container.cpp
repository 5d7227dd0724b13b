/*
 * Holds item slots and a registry that finds containers by a one-byte index, and lets Lua scripts
 * query both. Items and registered containers are owned here: adding hands over the pointer, and
 * replacing or removing deletes it, so a pointer from a getter is usable only while its slot or
 * registry entry stays unchanged. Methods call each other while holding the shared lock, so it
 * must be re-entrant. Script functions that look up a container pop their arguments first, then
 * hold the lock from the lookup until the answer is pushed.
 */
#include "world/container.h"

#include <functional>

#include "core/allocator.h"
#include "world/item.h"
#include "core/logger.h"
#include "core/luascript.h"
#include "world/map.h"

ContainersMap Container::containers;
uint8_t Container::lastIndex = 255;
MUTEX Container::lockContainer;

const char* Container::luaKind = "Container";


Container::Container(uint8_t index, uint16_t id, std::string name, uint16_t places, bool child) :
	index(index), id(id), name(name), places(places), child(child) { }

Container::~Container() {
	LOCKCLASS lockClass(lockContainer);
	// A script may still hold the container's number.
	LuaScript::UnregisterHandle(this, luaKind);
	for (size_t i = 0; i < items.size(); i++)
		if (items[i])
			delete_debug(items[i], M_PLACE);
	items.clear();
}

// Adding at the front moves the items already held up by one slot, so slot numbers a caller
// remembers no longer fit. A null item is stored too and counts towards the places.
void Container::AddItem(Item* item, bool pushBack) {
	LOCKCLASS lockClass(lockContainer);
	if (items.size() >= places) {
		Logger::AddLog("Container::AddItem()", "Too many items!", LOG_WARNING);
		// The container was handed the item: a refused one would otherwise be lost.
		if (item)
			delete_debug(item, M_PLACE);
		return;
	}
	if (pushBack)
		items.push_back(item);
	else
		items.insert(items.begin(), item);
}

// Takes the new item over in either case: it is stored, or freed when the slot does not exist. A
// null item empties the slot without closing the gap.
void Container::TransformItem(uint16_t slot, Item* item) {
	LOCKCLASS lockClass(lockContainer);
	if (slot >= items.size()) {
		Logger::AddLog("Container::TransformItem()", "No item at given slot!", LOG_WARNING);
		if (item)
			delete_debug(item, M_PLACE);
		return;
	}
	// Putting back the same object must stop here, as the delete below would free the item the
	// slot goes on holding.
	if (items[slot] == item)
		return;
	if (items[slot])
		delete_debug(items[slot], M_PLACE);
	items[slot] = item;
}

// The items behind the removed one move down: with A, B and C held, removing slot 1 leaves C in
// slot 1. To remove several slots, go from the highest down.
void Container::RemoveItem(uint16_t slot) {
	LOCKCLASS lockClass(lockContainer);
	if (slot >= items.size()) {
		Logger::AddLog("Container::RemoveItem()", "No item at given slot!", LOG_WARNING);
		return;
	}
	if (items[slot])
		delete_debug(items[slot], M_PLACE);
	items.erase(items.begin() + slot);
}

Item* Container::GetItem(uint16_t slot) {
	LOCKCLASS lockClass(lockContainer);
	if (slot >= items.size())
		return NULL;
	return items[slot];
}

bool Container::IsItemInContainer(uint16_t itemID, uint8_t itemSubType) {
	LOCKCLASS lockClass(lockContainer);
	// The loop runs over the capacity, not the filled size; GetItem answers NULL for slots past
	// the end and they are passed over.
	for (uint16_t slot = 0; slot < places; slot++) {
		Item* item = GetItem(slot);
		if (!item || item->GetID() != itemID)
			continue;
		ItemType* type = (*item)();
		if (!type)
			continue;
		// A non-stackable item's count is its fluid or sub type, which must match.
		if (type->stackable || item->GetCount() == itemSubType)
			return true;
	}
	return false;
}

uint8_t Container::GetIndex() {
	return index;
}

uint16_t Container::GetID() {
	return id;
}

std::string Container::GetName() {
	LOCKCLASS lockClass(lockContainer);
	return name;
}

uint16_t Container::GetPlaces() {
	return places;
}

uint16_t Container::GetSize() {
	LOCKCLASS lockClass(lockContainer);
	return (uint16_t)items.size();
}

bool Container::IsChild() {
	return child;
}


// The map is sorted by index, so the first jump larger than one marks a gap: with 0, 1 and 3
// taken, 3 is greater than 1 + 1 and 2 is returned. An empty registry gives 0. Nothing is reserved
// until AddContainer runs.
uint8_t Container::GetFreeIndex() {
	LOCKCLASS lockClass(lockContainer);
	int previous = -1;
	for (ContainersMap::iterator it = containers.begin(); it != containers.end(); ++it) {
		if ((int)it->first > previous + 1)
			return (uint8_t)(previous + 1);
		previous = it->first;
	}
	// No gap: one past the highest, which wraps to 0 when all 256 are taken.
	return (uint8_t)(previous + 1);
}

void Container::AddContainer(Container* container) {
	LOCKCLASS lockClass(lockContainer);
	if (!container) {
		Logger::AddLog("Container::AddContainer()", "Pointer to container is NULL!", LOG_ERROR);
		return;
	}
	uint8_t index = container->GetIndex();
	ContainersMap::iterator it = containers.find(index);
	if (it != containers.end()) {
		// Registering the same object again must not delete what it then registers.
		if (it->second == container) {
			lastIndex = index;
			return;
		}
		Logger::AddLog("Container::AddContainer()", "Container with given index already exist!", LOG_WARNING);
		// The older container is deleted here, not merely unlisted, so pointers to it end with
		// this call.
		RemoveContainer(index);
	}
	containers[index] = container;
	lastIndex = index;
}

Container* Container::GetContainer(uint8_t index) {
	LOCKCLASS lockClass(lockContainer);
	ContainersMap::iterator it = containers.find(index);
	if (it == containers.end())
		return NULL;
	return it->second;
}

// The list is a copy and can be walked while the registry changes, but its containers still belong
// to the registry and may be deleted once the lock is released.
ContainersList Container::GetContainers() {
	LOCKCLASS lockClass(lockContainer);
	ContainersList list;
	for (ContainersMap::iterator it = containers.begin(); it != containers.end(); ++it)
		if (it->second)
			list.push_back(it->second);
	return list;
}

void Container::RemoveContainer(uint8_t index) {
	LOCKCLASS lockClass(lockContainer);
	ContainersMap::iterator it = containers.find(index);
	if (it == containers.end()) {
		Logger::AddLog("Container::RemoveContainer()", "Container with given index not exist!", LOG_ERROR);
		return;
	}
	Container* container = it->second;
	// The entry goes before the object, so a lookup made during the destructor cannot find a
	// container that is half destroyed.
	containers.erase(it);
	if (container)
		delete_debug(container, M_PLACE);
}

uint8_t Container::GetLastIndex() {
	LOCKCLASS lockClass(lockContainer);
	return lastIndex;
}

void Container::ResetLastIndex() {
	LOCKCLASS lockClass(lockContainer);
	lastIndex = 255;
}


// Lua functions

static void LuaSetConstant(lua_State* L, const char* name, double value) {
	lua_pushnumber(L, value);
	lua_setglobal(L, name);
}

void Container::LuaRegisterFunctions(lua_State* L) {
	LuaSetConstant(L, "CONTAINER_FREE", CONTAINER_FREE);
	LuaSetConstant(L, "CONTAINER_EQUIPMENT", CONTAINER_EQUIPMENT);
	LuaSetConstant(L, "CONTAINER_TRADE", CONTAINER_TRADE);
	LuaSetConstant(L, "CONTAINER_INVENTORY", CONTAINER_INVENTORY);

	lua_register(L, "getContainer", Container::LuaGetContainer);
	lua_register(L, "containerGetLastIndex", Container::LuaContainerGetLastIndex);
	lua_register(L, "containerResetLastIndex", Container::LuaContainerResetLastIndex);
	lua_register(L, "containerGetPlaces", Container::LuaContainerGetPlaces);
	lua_register(L, "containerGetSize", Container::LuaContainerGetSize);
	lua_register(L, "containerGetItem", Container::LuaContainerGetItem);
	lua_register(L, "isContainer", Container::LuaIsContainer);
	lua_register(L, "hasParent", Container::LuaHasParent);
}

// A number argument cut to the parameter's width, as the registry's indexes are.
static uint8_t PopIndex(lua_State* L) {
	return (uint8_t)LuaScript::NumberToInteger(LuaScript::PopNumber(L));
}

// The answer of a script function that asks a number of the container open at the index
// it passes: what get gives of it, 0 when none is open there.
static int PushOfContainer(lua_State* L, const std::function<int(Container*)>& get) {
	// Fixes the stack at one value: extra arguments are dropped and a missing one becomes nil, so
	// the pop takes the first argument.
	lua_settop(L, 1);
	uint8_t index = PopIndex(L);

	LOCKCLASS lockClass(Container::lockContainer);
	Container* container = Container::GetContainer(index);
	LuaScript::PushNumber(L, container ? get(container) : 0);
	return 1;
}

int Container::LuaGetContainer(lua_State* L) {
	lua_settop(L, 1);
	uint8_t index = PopIndex(L);

	LOCKCLASS lockClass(lockContainer);
	Container* container = GetContainer(index);
	if (container)
		LuaScript::PushHandle(L, container, luaKind);
	else
		LuaScript::PushNumber(L, 0);
	return 1;
}

int Container::LuaContainerGetLastIndex(lua_State* L) {
	LuaScript::PushNumber(L, GetLastIndex());
	return 1;
}

int Container::LuaContainerResetLastIndex(lua_State*) {
	ResetLastIndex();
	return 0;
}

int Container::LuaContainerGetPlaces(lua_State* L) {
	return PushOfContainer(L, [](Container* container) { return (int)container->GetPlaces(); });
}

int Container::LuaContainerGetSize(lua_State* L) {
	return PushOfContainer(L, [](Container* container) { return (int)container->GetSize(); });
}

int Container::LuaContainerGetItem(lua_State* L) {
	lua_settop(L, 2);
	// Arguments come off the stack in reverse, so the slot, passed second, is popped before the
	// index.
	uint16_t slot = (uint16_t)LuaScript::NumberToInteger(LuaScript::PopNumber(L));
	uint8_t index = PopIndex(L);

	LOCKCLASS lockClass(lockContainer);
	Container* container = GetContainer(index);
	Item* item = (container ? container->GetItem(slot) : NULL);
	Map::LuaPushItem(L, item, slot);
	return 1;
}

int Container::LuaIsContainer(lua_State* L) {
	lua_settop(L, 1);
	uint16_t id = (uint16_t)LuaScript::NumberToInteger(LuaScript::PopNumber(L));

	// The number is an item type id, not a registry index, so the answer does not depend on an
	// open container. An unknown type gives 0.
	ItemType* type = Item::GetItemType(id);
	LuaScript::PushNumber(L, (type && type->container) ? 1 : 0);
	return 1;
}

int Container::LuaHasParent(lua_State* L) {
	return PushOfContainer(L, [](Container* container) { return container->IsChild() ? 1 : 0; });
}
