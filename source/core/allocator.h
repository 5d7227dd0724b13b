#ifndef __ALLOCATOR_H_
#define __ALLOCATOR_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <utility>

#include "core/const.h"

// The origin of a debug allocation: the caller's source file and line.
#define M_PLACE __FILE__, (uint16_t)__LINE__

// Where a block was made (file and line) and its size, so that a pointer into a
// block is traced back to it in the same lookup that finds the block itself.
struct MemoryOrigin {
	const char* first;
	uint16_t second;
	size_t bytes;
};

// Nodes of a map that makes and frees one for nearly every change (the registry, where
// every object made registers one and frees one when released), kept for reuse in a
// list of their own instead of going back to the heap each time. The pool has no lock:
// each map type that uses it is guarded by one lock (the registry's by lockAllocator).
// The blocks are never given back: such maps live as long as the process.
template<class T>
class PooledNodes {
public:
	typedef T value_type;

	PooledNodes() = default;
	template<class U>
	PooledNodes(const PooledNodes<U>&) { }

	T* allocate(size_t n) {
		if (n != 1)
			return static_cast<T*>(::operator new(n * sizeof(T)));
		if (!spare)
			Grow();
		Slot* slot = spare;
		spare = slot->next;
		return reinterpret_cast<T*>(slot);
	}

	void deallocate(T* ptr, size_t n) {
		if (n != 1) {
			::operator delete(ptr);
			return;
		}
		Slot* slot = reinterpret_cast<Slot*>(ptr);
		slot->next = spare;
		spare = slot;
	}

	template<class U>
	bool operator==(const PooledNodes<U>&) const { return true; }
	template<class U>
	bool operator!=(const PooledNodes<U>&) const { return false; }

private:
	union Slot {
		Slot* next;
		alignas(T) unsigned char bytes[sizeof(T)];
	};
	static const size_t slotsPerBlock = 256;
	static inline Slot* spare = nullptr;

	static void Grow() {
		Slot* block = static_cast<Slot*>(::operator new(sizeof(Slot) * slotsPerBlock));
		for (size_t i = slotsPerBlock; i-- > 0;) {
			block[i].next = spare;
			spare = &block[i];
		}
	}
};

typedef std::map<void*, MemoryOrigin, std::less<void*>, PooledNodes<std::pair<void* const, MemoryOrigin> > > MemoryMap;

class Allocator {
public:
	// Never destroyed: objects of other files that are destroyed at exit, in no set
	// order, still release their blocks through the registry.
	static MUTEX& lockAllocator;
	static MemoryMap& memoryMap;
	static MemoryMap& violationMap;

	// Registers a block made by the debug operators; warns when the address is still held.
	static void Register(void* ptr, size_t bytes, const char* function, uint16_t line, bool array);
	// Takes a block out of the registry; false (with a warning) when it does not hold it.
	static bool Unregister(void* ptr, const char* function, uint16_t line, bool array);
	// The same for an object given by a pointer to any of its polymorphic parts: the block
	// that starts at ptr, or else the block that holds ptr and whose start is the object's
	// start as mostDerived (called only on a live registered object) gives it.
	static bool UnregisterObject(void* ptr, void* (*mostDerived)(void*), const char* function, uint16_t line);
	static bool IsRegistered(void* ptr);
	// The registered block that holds ptr beyond its first byte; null when there is none.
	static void* FindContaining(void* ptr);

	static std::string MemoryDump();

	// The number of refused addresses kept for inspection.
	static const size_t maxViolations = 4096;
};

void* operator new(size_t bytes, const char* function, uint16_t line);
void* operator new[](size_t bytes, const char* function, uint16_t line);
// Called only when a constructor throws during a debug allocation.
void operator delete(void* ptr, const char* function, uint16_t line);
void operator delete[](void* ptr, const char* function, uint16_t line);

// The registry holds the address of the most derived object. A base part that
// does not start its object lies inside a registered block; only then is the
// object asked for its start, so a pointer released twice is never read.
template<class T>
void* debug_most_derived(void* ptr) {
	return const_cast<void*>(dynamic_cast<const volatile void*>(static_cast<T*>(ptr)));
}

template<class T>
void delete_debug(T* ptr, const char* function, uint16_t line) {
	if constexpr (std::is_polymorphic<T>::value) {
		if (!Allocator::UnregisterObject((void*)ptr, &debug_most_derived<T>, function, line))
			return;
	}
	else if (!Allocator::Unregister((void*)ptr, function, line, false))
		return;
	delete ptr;
}

// Arrays of elements with a destructor are made through this helper (the placement
// new[] registers the block, which then starts before the first element), so that
// the registry keeps the pointer the caller receives.
template<class T>
T* new_debug_array(size_t count, const char* function, uint16_t line) {
	T* ptr = new T[count]();
	Allocator::Register((void*)ptr, sizeof(T) * count, function, line, true);
	return ptr;
}

template<class T>
void delete_debug_array(T* ptr, const char* function, uint16_t line) {
	if (!Allocator::Unregister((void*)ptr, function, line, true))
		return;
	delete[] ptr;
}

#endif
