#include "core/allocator.h"

#include <new>

#include "core/logger.h"
#include "core/tools.h"

MUTEX& Allocator::lockAllocator = *new MUTEX;
MemoryMap& Allocator::memoryMap = *new MemoryMap;
MemoryMap& Allocator::violationMap = *new MemoryMap;

static std::string OriginText(const char* function, uint16_t line) {
	return std::string(function ? function : "") + " [" + value2str(line) + "]";
}

void Allocator::Register(void* ptr, size_t bytes, const char* function, uint16_t line, bool array) {
	LOCKCLASS lockClass(lockAllocator);

	MemoryOrigin origin = { function, line, bytes };
	std::pair<MemoryMap::iterator, bool> inserted = memoryMap.emplace(ptr, origin);
	if (!inserted.second) {
		std::string comment = std::string(array ? "New array violation (" : "New violation (") + value2str((uint64_t)(uintptr_t)ptr, true) + ")";
		Logger::AddLog(OriginText(function, line), comment, LOG_WARNING);
		inserted.first->second = origin;
	}
}

static void RefuseRelease(void* ptr, const char* function, uint16_t line, bool array) {
	if (Allocator::violationMap.size() < Allocator::maxViolations || Allocator::violationMap.find(ptr) != Allocator::violationMap.end())
		Allocator::violationMap[ptr] = MemoryOrigin{ function, line, 0 };

	std::string comment = std::string(array ? "Delete debug array violation (0x" : "Delete debug violation (0x") + value2str((uint64_t)(uintptr_t)ptr, true) + ")";
	Logger::AddLog(OriginText(function, line), comment, LOG_WARNING);
}

bool Allocator::Unregister(void* ptr, const char* function, uint16_t line, bool array) {
	LOCKCLASS lockClass(lockAllocator);

	MemoryMap::iterator it = memoryMap.find(ptr);
	if (it != memoryMap.end()) {
		memoryMap.erase(it);
		return true;
	}
	RefuseRelease(ptr, function, line, array);
	return false;
}

bool Allocator::UnregisterObject(void* ptr, void* (*mostDerived)(void*), const char* function, uint16_t line) {
	LOCKCLASS lockClass(lockAllocator);

	// The last block that starts at or before ptr: ptr itself, or the one that may hold it.
	MemoryMap::iterator it = memoryMap.upper_bound(ptr);
	if (it != memoryMap.begin()) {
		--it;
		uintptr_t start = (uintptr_t)it->first;
		if ((uintptr_t)ptr == start ||
			((uintptr_t)ptr < start + it->second.bytes && mostDerived(ptr) == it->first)) {
			memoryMap.erase(it);
			return true;
		}
	}
	RefuseRelease(ptr, function, line, false);
	return false;
}

bool Allocator::IsRegistered(void* ptr) {
	LOCKCLASS lockClass(lockAllocator);
	return memoryMap.find(ptr) != memoryMap.end();
}

void* Allocator::FindContaining(void* ptr) {
	LOCKCLASS lockClass(lockAllocator);

	MemoryMap::iterator it = memoryMap.upper_bound(ptr);
	if (it == memoryMap.begin())
		return NULL;
	it--;
	uintptr_t start = (uintptr_t)it->first;
	if ((uintptr_t)ptr > start && (uintptr_t)ptr < start + it->second.bytes)
		return it->first;
	return NULL;
}

std::string Allocator::MemoryDump() {
	LOCKCLASS lockClass(lockAllocator);

	std::string dump;
	for (MemoryMap::iterator it = memoryMap.begin(); it != memoryMap.end(); it++) {
		dump += "Pointer: 0x" + value2str((uint64_t)(uintptr_t)it->first, true) +
			", File: " + CutDirectory(it->second.first ? it->second.first : "") +
			" (" + value2str(it->second.second) + ")\n";
	}
	return dump;
}


void* operator new(size_t bytes, const char* function, uint16_t line) {
	void* ptr = ::operator new(bytes);
	Allocator::Register(ptr, bytes, function, line, false);
	return ptr;
}

void* operator new[](size_t bytes, const char* function, uint16_t line) {
	void* ptr = ::operator new[](bytes);
	Allocator::Register(ptr, bytes, function, line, true);
	return ptr;
}

void operator delete(void* ptr, const char* function, uint16_t line) {
	if (Allocator::Unregister(ptr, function, line, false))
		::operator delete(ptr);
}

void operator delete[](void* ptr, const char* function, uint16_t line) {
	if (Allocator::Unregister(ptr, function, line, true))
		::operator delete[](ptr);
}
