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

typedef std::map<void*, std::pair<const char*, uint16_t> > MemoryMap;

class Allocator {
public:
	// Never destroyed: objects of other files that are destroyed at exit, in no set
	// order, still release their blocks through the registry.
	static MUTEX& lockAllocator;
	static MemoryMap& memoryMap;
	static MemoryMap& violationMap;

	// The size of every registered block, so that a pointer into a block can be
	// traced back to it without reading the memory it points to.
	static std::map<void*, size_t>& blockSizes;

	// Registers a block made by the debug operators; warns when the address is still held.
	static void Register(void* ptr, size_t bytes, const char* function, uint16_t line, bool array);
	// Takes a block out of the registry; false (with a warning) when it does not hold it.
	static bool Unregister(void* ptr, const char* function, uint16_t line, bool array);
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

// The address of the most derived object, which is what the registry holds. A
// base part that does not start its object lies inside a registered block; only
// then is the object asked for its start, so a pointer released twice is never read.
template<class T>
void* debug_block_address(T* ptr) {
	if constexpr (std::is_polymorphic<T>::value) {
		void* block = Allocator::FindContaining((void*)ptr);
		if (block && const_cast<void*>(dynamic_cast<const volatile void*>(ptr)) == block)
			return block;
	}
	return (void*)ptr;
}

template<class T>
void delete_debug(T* ptr, const char* function, uint16_t line) {
	void* block = debug_block_address(ptr);
	if (!Allocator::Unregister(block, function, line, false))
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
