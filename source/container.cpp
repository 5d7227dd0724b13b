#include "container.h"

#include "allocator.h"
#include "item.h"
#include "logger.h"

MUTEX Container::lockContainer;


// Not built yet.
Container::Container(uint8_t index, uint16_t id, std::string name, uint16_t places, bool child) :
	index(index), id(id), name(name), places(places), child(child) { }

// Not built yet.
Container::~Container() {
	LOCKCLASS lockClass(lockContainer);
	for (size_t i = 0; i < items.size(); i++)
		if (items[i])
			delete_debug(items[i], M_PLACE);
	items.clear();
}

// Not built yet.
void Container::AddItem(Item* item, bool pushBack) {
	LOCKCLASS lockClass(lockContainer);
	if (items.size() >= places) {
		Logger::AddLog("Container::AddItem()", "Too many items!", LOG_WARNING);
		return;
	}
	if (pushBack)
		items.push_back(item);
	else
		items.insert(items.begin(), item);
}

// Not built yet.
Item* Container::GetItem(uint16_t slot) {
	LOCKCLASS lockClass(lockContainer);
	if (slot >= items.size())
		return NULL;
	return items[slot];
}

// Not built yet.
uint16_t Container::GetPlaces() {
	return places;
}

// Not built yet.
uint16_t Container::GetSize() {
	LOCKCLASS lockClass(lockContainer);
	return (uint16_t)items.size();
}
