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


// ---- What the windows of containers use ----

std::map<uint8_t, Container*> Container::containers;

// Not built yet.
uint8_t Container::GetIndex() {
	return index;
}

// Not built yet.
uint16_t Container::GetID() {
	return id;
}

// Not built yet.
bool Container::IsChild() {
	return child;
}

// Not built yet.
void Container::AddContainer(Container* container) {
	LOCKCLASS lockClass(lockContainer);
	if (!container)
		return;
	std::map<uint8_t, Container*>::iterator it = containers.find(container->GetIndex());
	if (it != containers.end() && it->second != container)
		delete_debug(it->second, M_PLACE);
	containers[container->GetIndex()] = container;
}

// Not built yet.
void Container::RemoveContainer(uint8_t index) {
	LOCKCLASS lockClass(lockContainer);
	std::map<uint8_t, Container*>::iterator it = containers.find(index);
	if (it == containers.end()) {
		Logger::AddLog("Container::RemoveContainer()", "Container with given index not exist!", LOG_ERROR);
		return;
	}
	Container* container = it->second;
	containers.erase(it);
	delete_debug(container, M_PLACE);
}

// ---- end of what the windows of containers use ----
