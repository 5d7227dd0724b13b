/*
 * Two maps, one from address to entry and one from number to address, are changed together under
 * lockObjects. Registering writes both and Unregister erases from both, so an address or a number
 * that has outlived its object finds nothing.
 */
#include "gui/guiobjects.h"

#include <unordered_map>

#include "gui/windows_list.h"

// The numbers of windows and elements: by them callers keep what a call may close,
// and look it up again after.

namespace {

MUTEX lockObjects;
uint32_t lastObjectID = 0;

struct ObjectEntry {
	uint32_t id;
	bool window;
};

std::unordered_map<const void*, ObjectEntry>& LiveObjects() {
	static std::unordered_map<const void*, ObjectEntry> objects;
	return objects;
}

std::unordered_map<uint32_t, const void*>& ObjectsByID() {
	static std::unordered_map<uint32_t, const void*> objects;
	return objects;
}

uint32_t RegisterObject(const void* object, bool window) {
	LOCKCLASS lockClass(lockObjects);
	// Counting up before use makes 1 the first number, which leaves 0 free to mean none.
	uint32_t id = ++lastObjectID;
	ObjectEntry entry = { id, window };
	LiveObjects()[object] = entry;
	ObjectsByID()[id] = object;
	return id;
}

const void* FindObject(uint32_t id, bool window) {
	LOCKCLASS lockClass(lockObjects);
	std::unordered_map<uint32_t, const void*>::iterator it = ObjectsByID().find(id);
	if (it == ObjectsByID().end())
		return NULL;
	// operator[] would add a blank entry for an absent address, so this relies on both maps being
	// changed together.
	return LiveObjects()[it->second].window == window ? it->second : NULL;
}

}

uint32_t GUIObjects::Register(const void* object) {
	return RegisterObject(object, false);
}

uint32_t GUIObjects::RegisterWindow(const void* object) {
	return RegisterObject(object, true);
}

void GUIObjects::Unregister(const void* object) {
	LOCKCLASS lockClass(lockObjects);
	std::unordered_map<const void*, ObjectEntry>::iterator it = LiveObjects().find(object);
	if (it == LiveObjects().end())
		return;
	ObjectsByID().erase(it->second.id);
	LiveObjects().erase(it);
}

uint32_t GUIObjects::GetID(const void* object) {
	LOCKCLASS lockClass(lockObjects);
	std::unordered_map<const void*, ObjectEntry>::iterator it = LiveObjects().find(object);
	return it == LiveObjects().end() ? 0 : it->second.id;
}

uint32_t GUIObjects::GetLastID() {
	LOCKCLASS lockClass(lockObjects);
	return lastObjectID;
}

bool GUIObjects::IsAlive(const void* object, uint32_t notAfter) {
	uint32_t id = GetID(object);
	// With notAfter 7, an object later made at the same address and numbered 9 fails the test.
	return id != 0 && id <= notAfter;
}

WindowElement* GUIObjects::FindElement(uint32_t id) {
	// The cast holds only if the address registered was that of the WindowElement itself.
	return (WindowElement*)FindObject(id, false);
}

Window* GUIObjects::FindWindow(uint32_t id) {
	return (Window*)FindObject(id, true);
}

void* GUIObjects::AsRowData(uint32_t id) {
	// The pointer only carries the number and must not be dereferenced.
	return (void*)(uintptr_t)id;
}

uint32_t GUIObjects::FromRowData(void* data) {
	return (uint32_t)(uintptr_t)data;
}
