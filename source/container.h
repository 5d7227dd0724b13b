#ifndef __CONTAINER_H_
#define __CONTAINER_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "const.h"

class Item;

enum CONTAINER {
	CONTAINER_FREE = 252,
	CONTAINER_EQUIPMENT = 253,
	CONTAINER_TRADE = 254,
	CONTAINER_INVENTORY = 255,
};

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
	static MUTEX lockContainer;

public:
	Container(uint8_t index, uint16_t id, std::string name, uint16_t places, bool child);
	~Container();

	Container(const Container&) = delete;
	Container& operator=(const Container&) = delete;

	void AddItem(Item* item, bool pushBack);
	Item* GetItem(uint16_t slot);

	uint16_t GetPlaces();
	uint16_t GetSize();

	// ---- What the windows of containers use ----
	uint8_t GetIndex();
	uint16_t GetID();
	bool IsChild();

	// The open containers by index; the registry owns them.
	static std::map<uint8_t, Container*> containers;
	static void AddContainer(Container* container);
	static void RemoveContainer(uint8_t index);
	// ---- end of what the windows of containers use ----
};

#endif
