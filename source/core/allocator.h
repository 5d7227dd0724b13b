#ifndef __ALLOCATOR_H_
#define __ALLOCATOR_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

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

// The registry of blocks: a block's address to its origin. Every object made and
// released through the debug operators looks its address up here once, so the table
// is open-addressed (one probe on nearly every look-up, no node per block); the
// rarer questions that want addresses in order (the dump, the block that holds a
// pointer into it) sort or scan the entries instead.
class MemoryMap {
public:
	typedef std::pair<void*, MemoryOrigin> Entry;

	MemoryMap() : slots(MIN_SLOTS), used(0), shift(64 - MIN_BITS) { }

	size_t size() const { return used; }
	bool empty() const { return used == 0; }

	// The origin kept for block, or null.
	MemoryOrigin* Find(void* block);
	// Enters block with origin; false (and the entry left as it was) when it is
	// already held. Null is never entered.
	bool Insert(void* block, const MemoryOrigin& origin);
	// Sets the entry of block, entering it when it is missing.
	void Set(void* block, const MemoryOrigin& origin);
	bool Erase(void* block);
	// The entry with the highest address at or below ptr, or null: the one block
	// that may hold ptr.
	const Entry* Below(void* ptr) const;
	// Every entry, in ascending address order.
	std::vector<Entry> Sorted() const;

	// The entries in no set order.
	class const_iterator {
	public:
		const_iterator(const Entry* at, const Entry* end) : at(at), end(end) { Skip(); }
		const Entry& operator*() const { return *at; }
		const Entry* operator->() const { return at; }
		const_iterator& operator++() { at++; Skip(); return *this; }
		bool operator!=(const const_iterator& other) const { return at != other.at; }
		bool operator==(const const_iterator& other) const { return at == other.at; }
	private:
		void Skip() { while (at != end && !at->first) at++; }
		const Entry* at;
		const Entry* end;
	};
	const_iterator begin() const { return const_iterator(slots.data(), slots.data() + slots.size()); }
	const_iterator end() const { return const_iterator(slots.data() + slots.size(), slots.data() + slots.size()); }

private:
	static const unsigned MIN_BITS = 10;
	static const size_t MIN_SLOTS = (size_t)1 << MIN_BITS;

	// The top bits of a multiplicative hash (blocks start at least 16 bytes apart).
	size_t Home(void* block) const {
		return (size_t)((((uint64_t)(uintptr_t)block >> 4) * 0x9E3779B97F4A7C15ull) >> shift);
	}
	// The slot that holds block, or the empty slot where it would go.
	size_t Slot(void* block) const;
	void Grow();

	// A power of two in length; an empty slot has a null address.
	std::vector<Entry> slots;
	size_t used;
	// 64 less the number of bits of a slot's index.
	unsigned shift;
};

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
	// Called with each block the registry lets go (its start and size), before it is freed
	// and without the registry's lock held: what refers into it by address lets go of it.
	typedef void (*ReleaseHook)(void* block, size_t bytes);
	static void SetReleaseHook(ReleaseHook hook);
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
