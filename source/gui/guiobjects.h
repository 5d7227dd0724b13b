#ifndef __GUIOBJECTS_H_
#define __GUIOBJECTS_H_

#include <cstdint>

class Window;
class WindowElement;

// Every window and element is numbered when it is made, from one counter that never
// goes back, and listed until it is destroyed. Whoever keeps a pointer to one past
// the moment it may go (a mouse holder, a menu row) keeps its number too: a later
// object at the same address has a higher number and does not pass as the old one.
class GUIObjects {
public:
	static uint32_t Register(const void* object);
	static void Unregister(const void* object);
	// The number of a listed object; 0 when nothing is listed at that address.
	static uint32_t GetID(const void* object);
	// The number the last object made got.
	static uint32_t GetLastID();
	// The object is listed and was made no later than the given number.
	static bool IsAlive(const void* object, uint32_t notAfter);
	// The listed element or window of a number; null when it has gone (or is of the
	// other sort). Menu rows name elements by number, never by address.
	static WindowElement* FindElement(uint32_t id);
	static Window* FindWindow(uint32_t id);
	// The number as a row's data carries it, and back.
	static void* AsRowData(uint32_t id);
	static uint32_t FromRowData(void* data);
};

// A pointer to an element held by someone who does not own it (the controller's console
// tab and command line, a channel's tab parts). It reads as null once the element is
// destroyed, also when it went with a container or window that held it, and a later
// element made at the same address does not pass as it. An address that was never a
// window element is kept as it is.
template<class T>
class CheckedElement {
public:
	CheckedElement(T* element = 0) : element(element), id(GUIObjects::GetID(element)) { }

	T* Get() const {
		return (element && GUIObjects::GetID(element) == id ? element : 0);
	}
	// The same live element; compared without touching it.
	bool Is(const void* other) const {
		return other && Get() == other;
	}

private:
	T* element;
	uint32_t id;
};

#endif
