#ifndef __CONTAINER_H_
#define __CONTAINER_H_

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "core/const.h"

class Item;
struct lua_State;

enum CONTAINER {
	CONTAINER_FREE = 252,
	CONTAINER_EQUIPMENT = 253,
	CONTAINER_TRADE = 254,
	CONTAINER_INVENTORY = 255,
};

class Container;

typedef std::map<uint8_t, Container*> ContainersMap;
typedef std::list<Container*> ContainersList;

// One set of item slots; it owns its items. Empty slots are null entries.
class Container {
private:
	uint8_t index;
	uint16_t id;
	std::string name;
	uint16_t places;
	std::vector<Item*> items;
	bool child;

public:
	// The containers that the container windows registered; the map owns them.
	static ContainersMap containers;
	// The index registered last, 255 when none since the last reset.
	static uint8_t lastIndex;
	// One lock for every container, its items and the static members.
	static MUTEX lockContainer;

	// The kind under which containers travel to scripts as handles.
	static const char* luaKind;

public:
	Container(uint8_t index, uint16_t id, std::string name, uint16_t places, bool child);
	~Container();

	Container(const Container&) = delete;
	Container& operator=(const Container&) = delete;

	// The container takes the item over, also when it refuses it: a refused item is freed.
	void AddItem(Item* item, bool pushBack);
	void TransformItem(uint16_t slot, Item* item);
	void RemoveItem(uint16_t slot);
	Item* GetItem(uint16_t slot);

	bool IsItemInContainer(uint16_t itemID, uint8_t itemSubType);

	uint8_t GetIndex();
	uint16_t GetID();
	std::string GetName();
	uint16_t GetPlaces();
	uint16_t GetSize();
	bool IsChild();

	static uint8_t GetFreeIndex();
	static void AddContainer(Container* container);
	static Container* GetContainer(uint8_t index);
	static ContainersList GetContainers();
	static void RemoveContainer(uint8_t index);

	static uint8_t GetLastIndex();
	static void ResetLastIndex();

	static void LuaRegisterFunctions(lua_State* L);
	static int LuaGetContainer(lua_State* L);
	static int LuaContainerGetLastIndex(lua_State* L);
	static int LuaContainerResetLastIndex(lua_State* L);
	static int LuaContainerGetPlaces(lua_State* L);
	static int LuaContainerGetSize(lua_State* L);
	static int LuaContainerGetItem(lua_State* L);
	static int LuaIsContainer(lua_State* L);
	static int LuaHasParent(lua_State* L);
};

#endif
