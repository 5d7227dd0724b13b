/*
 * Keeps a registry of live debug allocations, so that the release of an address it does not hold
 * is logged and refused instead of reaching the heap. An allocation is made first and then entered
 * with its origin; a release takes the entry out first, and the caller frees the block only when
 * that succeeded. MemoryMap, the hash table underneath, does no locking, so the Allocator methods
 * hold lockAllocator while they use it.
 */
#include "core/allocator.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "core/logger.h"
#include "core/tools.h"

MUTEX& Allocator::lockAllocator = *new MUTEX;
MemoryMap& Allocator::memoryMap = *new MemoryMap;
MemoryMap& Allocator::violationMap = *new MemoryMap;

// Probes slot by slot from the home slot, wrapping by the mask, which needs a power-of-two length.
// The loop ends because Insert keeps at least half the slots empty.
size_t MemoryMap::Slot(void* block) const {
	size_t mask = slots.size() - 1;
	size_t index = Home(block);
	while (slots[index].first && slots[index].first != block)
		index = (index + 1) & mask;
	return index;
}

// The pointer leads into the slot array, so it holds only until the next Insert or Erase, which
// may move entries.
MemoryOrigin* MemoryMap::Find(void* block) {
	if (!block)
		return NULL;
	size_t index = Slot(block);
	return slots[index].first ? &slots[index].second : NULL;
}

// With 1024 slots the 513th entry doubles the table, since 513 * 2 exceeds 1024.
bool MemoryMap::Insert(void* block, const MemoryOrigin& origin) {
	if (!block)
		return false;
	size_t index = Slot(block);
	if (slots[index].first)
		return false;
	slots[index] = Entry(block, origin);
	// At most half the slots in use keeps the runs of taken slots short.
	if (++used * 2 > slots.size())
		Grow();
	return true;
}

// Null falls through both calls: Insert refuses it and Find gives null, so nothing is stored.
void MemoryMap::Set(void* block, const MemoryOrigin& origin) {
	if (!Insert(block, origin)) {
		if (MemoryOrigin* kept = Find(block))
			*kept = origin;
	}
}

bool MemoryMap::Erase(void* block) {
	if (!block)
		return false;
	size_t mask = slots.size() - 1;
	size_t hole = Slot(block);
	if (!slots[hole].first)
		return false;
	// The entries after the hole that could not take their home slot move back
	// into it, so that no search stops early at the gap.
	for (size_t next = (hole + 1) & mask; slots[next].first; next = (next + 1) & mask) {
		size_t home = Home(slots[next].first);
		// An entry stays when its home lies after the hole and up to its own slot, counted
		// cyclically. With hole 3 and next 5, home 4 stays and home 2 moves; the second form
		// covers a run that wraps past the last slot.
		bool stays = (hole <= next) ? (hole < home && home <= next) : (hole < home || home <= next);
		if (!stays) {
			slots[hole] = slots[next];
			hole = next;
		}
	}
	slots[hole] = Entry(NULL, MemoryOrigin());
	used--;
	return true;
}

// Scans the whole table, since hashing keeps no address order.
const MemoryMap::Entry* MemoryMap::Below(void* ptr) const {
	const Entry* best = NULL;
	for (const Entry& entry : slots)
		if (entry.first && (uintptr_t)entry.first <= (uintptr_t)ptr && (!best || (uintptr_t)entry.first > (uintptr_t)best->first))
			best = &entry;
	return best;
}

std::vector<MemoryMap::Entry> MemoryMap::Sorted() const {
	std::vector<Entry> entries;
	entries.reserve(used);
	for (const Entry& entry : *this)
		entries.push_back(entry);
	std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
		return (uintptr_t)a.first < (uintptr_t)b.first;
	});
	return entries;
}

void MemoryMap::Grow() {
	std::vector<Entry> old(slots.size() * 2);
	old.swap(slots);
	// Twice the slots means one more index bit, so each home changes and every entry is placed
	// anew.
	shift--;
	size_t mask = slots.size() - 1;
	for (const Entry& entry : old) {
		if (!entry.first)
			continue;
		size_t index = Home(entry.first);
		while (slots[index].first)
			index = (index + 1) & mask;
		slots[index] = entry;
	}
}


static std::string OriginText(const char* function, uint16_t line) {
	return std::string(function ? function : "") + " [" + value2str(line) + "]";
}

void Allocator::Register(void* ptr, size_t bytes, const char* function, uint16_t line, bool array) {
	LOCKCLASS lockClass(lockAllocator);

	MemoryOrigin origin = { function, line, bytes };
	if (!memoryMap.Insert(ptr, origin)) {
		std::string comment = std::string(array ? "New array violation (" : "New violation (") + value2str((uint64_t)(uintptr_t)ptr, true) + ")";
		Logger::AddLog(OriginText(function, line), comment, LOG_WARNING);
		// The new block replaces the stale entry, so its own release will be accepted.
		memoryMap.Set(ptr, origin);
	}
}

// Both callers already hold lockAllocator. Once the violation map is full, only addresses already
// in it are updated, but each refusal is still logged.
static void RefuseRelease(void* ptr, const char* function, uint16_t line, bool array) {
	if (Allocator::violationMap.size() < Allocator::maxViolations || Allocator::violationMap.Find(ptr))
		Allocator::violationMap.Set(ptr, MemoryOrigin{ function, line, 0 });

	std::string comment = std::string(array ? "Delete debug array violation (0x" : "Delete debug violation (0x") + value2str((uint64_t)(uintptr_t)ptr, true) + ")";
	Logger::AddLog(OriginText(function, line), comment, LOG_WARNING);
}

static std::atomic<Allocator::ReleaseHook> releaseHook(NULL);

void Allocator::SetReleaseHook(ReleaseHook hook) {
	releaseHook.store(hook);
}

static void Released(void* block, size_t bytes) {
	Allocator::ReleaseHook hook = releaseHook.load();
	if (hook && bytes != 0)
		hook(block, bytes);
}

bool Allocator::Unregister(void* ptr, const char* function, uint16_t line, bool array) {
	size_t bytes = 0;
	{
		LOCKCLASS lockClass(lockAllocator);
		MemoryOrigin* origin = memoryMap.Find(ptr);
		if (!origin) {
			RefuseRelease(ptr, function, line, array);
			return false;
		}
		// Copied before Erase, which clears or overwrites the slot origin points to.
		bytes = origin->bytes;
		memoryMap.Erase(ptr);
	}
	Released(ptr, bytes);
	return true;
}

bool Allocator::UnregisterObject(void* ptr, void* (*mostDerived)(void*), const char* function, uint16_t line) {
	void* block = NULL;
	size_t bytes = 0;
	{
		LOCKCLASS lockClass(lockAllocator);
		if (MemoryOrigin* origin = memoryMap.Find(ptr)) {
			block = ptr;
			bytes = origin->bytes;
		}
		// Else the last block that starts before ptr, which may hold it: a base part
		// that does not start its object (rare), or a pointer that is not a block.
		else if (const MemoryMap::Entry* below = memoryMap.Below(ptr)) {
			uintptr_t start = (uintptr_t)below->first;
			// For a block at 0x1000 of 48 bytes, 0x1010 is inside and its object is asked for its
			// start, which must be 0x1000; 0x1030 is past the end and is refused without being
			// read.
			if ((uintptr_t)ptr < start + below->second.bytes && mostDerived(ptr) == below->first) {
				block = below->first;
				bytes = below->second.bytes;
			}
		}
		if (!block) {
			RefuseRelease(ptr, function, line, false);
			return false;
		}
		memoryMap.Erase(block);
	}
	Released(block, bytes);
	return true;
}

bool Allocator::IsRegistered(void* ptr) {
	LOCKCLASS lockClass(lockAllocator);
	return memoryMap.Find(ptr) != NULL;
}

void* Allocator::FindContaining(void* ptr) {
	LOCKCLASS lockClass(lockAllocator);

	const MemoryMap::Entry* below = memoryMap.Below(ptr);
	if (!below)
		return NULL;
	uintptr_t start = (uintptr_t)below->first;
	// The strict comparison leaves out a pointer to the block's own start.
	if ((uintptr_t)ptr > start && (uintptr_t)ptr < start + below->second.bytes)
		return below->first;
	return NULL;
}

std::string Allocator::MemoryDump() {
	LOCKCLASS lockClass(lockAllocator);

	std::string dump;
	for (const MemoryMap::Entry& entry : memoryMap.Sorted()) {
		dump += "Pointer: 0x" + value2str((uint64_t)(uintptr_t)entry.first, true) +
			", File: " + CutDirectory(entry.second.first ? entry.second.first : "") +
			" (" + value2str(entry.second.second) + ")\n";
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
	// A refused address is not freed.
	if (Allocator::Unregister(ptr, function, line, false))
		::operator delete(ptr);
}

void operator delete[](void* ptr, const char* function, uint16_t line) {
	if (Allocator::Unregister(ptr, function, line, true))
		::operator delete[](ptr);
}
