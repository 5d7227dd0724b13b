#ifndef __GUIOBJECTS_H_
#define __GUIOBJECTS_H_

#include <cstdint>
#include <list>
#include <vector>

class Window;
class WindowElement;

// Every window and element is numbered when it is made, from one counter that never
// goes back, and listed until it is destroyed. Whoever keeps a pointer to one past
// the moment it may go (a mouse holder, a menu row) keeps its number too: a later
// object at the same address has a higher number and does not pass as the old one.
class GUIObjects {
public:
	static uint32_t Register(const void* object);
	// A window is listed as one: FindWindow finds it and FindElement does not.
	static uint32_t RegisterWindow(const void* object);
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

	// What is kept across a call that can close, replace or delete windows (an action,
	// a column shift, a script) is kept by number and looked up again after the call.
	// The window of a number while it is on the window manager's list; null once it
	// has gone or been taken off.
	static Window* FindListedWindow(uint32_t id);
	// The listed windows of the numbers, in their order; those that have gone are left out.
	static std::list<Window*> FindListedWindows(const std::vector<uint32_t>& ids);
	static std::vector<uint32_t> GetIDs(const std::list<Window*>& windows);
	// The element of a number if it is still there and of the kind asked for.
	template<class T> static T* FindElementAs(uint32_t id) {
		return dynamic_cast<T*>(FindElement(id));
	}
};

// The elements one window hands another's handlers (the login window's fields), by number
// and in the order the handlers read them; 0 for one that the window does not have.
typedef std::vector<uint32_t> ElementNumbers;

// A window kept by its number: Get() looks it up again on the window list.
class WindowNumber {
public:
	explicit WindowNumber(Window* wnd = 0) : id(GUIObjects::GetID(wnd)) { }

	Window* Get() const {
		return (id != 0 ? GUIObjects::FindListedWindow(id) : 0);
	}
	uint32_t GetID() const {
		return id;
	}

private:
	uint32_t id;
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
