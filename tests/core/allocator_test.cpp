/*
 * Exercises the tracked new and delete and judges them by the warnings they write and the
 * destructors they run. The fixture gives each of its tests a temporary folder, a fresh session
 * log and cleared counters; a test then makes blocks, releases them rightly or wrongly, and reads
 * the log back from disk. The last test needs no log: it drives a MemoryMap of its own and
 * compares it with a plain list of which blocks should still be held.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/allocator.h"
#include "core/logger.h"
#include "core/realtime.h"
#include "core/tools.h"

#include "support/selfrun.h"

namespace {

// Each object takes the next number and its destructor records it, so a test sees how many objects
// were destroyed and in which order.
struct Counted {
	static int made;
	static std::vector<int> destroyed;
	int index;
	Counted() : index(made++) { }
	~Counted() { destroyed.push_back(index); }
};
int Counted::made = 0;
std::vector<int> Counted::destroyed;

// With a virtual table and a member in this first base, Right cannot start at the same address as
// the whole Both.
struct Left {
	virtual ~Left() { }
	int left = 1;
};
struct Right {
	virtual ~Right() { }
	int right = 2;
};
struct Both : Left, Right {
	// Counted numbers start at 0, so -1 can only come from this destructor.
	~Both() override { Counted::destroyed.push_back(-1); }
};

// Gives the digits without "0x"; the tests add it where the message has it, and the "New
// violation" messages do not.
std::string Hex(const void* ptr) {
	return value2str((int64_t)(uintptr_t)ptr, true);
}

size_t Count(const std::string& text, const std::string& what) {
	size_t n = 0;
	// The search resumes one character on, so overlapping matches count too: "aa" is found twice
	// in "aaa".
	for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
		n++;
	return n;
}

// The warnings go to a session log in a folder of the test's own.
class AllocatorTest : public ::testing::Test {
protected:
	std::string folder;
	char oldDir[4096];

	// The folder is entered before the session opens because the log's path is relative to the
	// working directory.
	void SetUp() override {
		ASSERT_NE(getcwd(oldDir, sizeof(oldDir)), nullptr);
		folder = MakeTempFolder();
		ASSERT_EQ(chdir(folder.c_str()), 0);
		Logger::packetBacktrace.clear();
		Logger::OpenSession();
		Counted::made = 0;
		Counted::destroyed.clear();
	}

	void TearDown() override {
		Logger::CloseSession();
		ASSERT_EQ(chdir(oldDir), 0);
		RemoveEx(folder);
	}

	// Works only while the test's folder is the working directory, and sees only what has already
	// reached the file.
	std::string Log() {
		return ReadWholeFile("logs/" + Logger::sessionName);
	}
};

}

TEST_F(AllocatorTest, DoubleReleaseFreesOnceAndWarnsOnce) {
	Counted* object = new(M_PLACE) Counted;
	EXPECT_TRUE(Allocator::IsRegistered(object));
	std::string hex = Hex(object);

	delete_debug(object, M_PLACE);
	EXPECT_EQ(Counted::destroyed.size(), 1u);
	EXPECT_EQ(Count(Log(), "Delete debug violation"), 0u);

	// Must stay directly above the release: the warning is expected to name that very line.
	const int line = __LINE__ + 1;
	delete_debug(object, M_PLACE);
	EXPECT_EQ(Counted::destroyed.size(), 1u);
	std::string log = Log();
	EXPECT_EQ(Count(log, "Delete debug violation"), 1u);
	EXPECT_NE(log.find("<WARNING> [" + std::string(__FILE__) + " [" + std::to_string(line) + "]] Delete debug violation (0x" + hex + ")"),
		std::string::npos) << log;

	// A null pointer is refused the same way.
	delete_debug((Counted*)NULL, M_PLACE);
	EXPECT_NE(Log().find("Delete debug violation (0x0)"), std::string::npos);
}

TEST_F(AllocatorTest, ForeignPointerIsRefusedAndLeftAlive) {
	Counted* object = new Counted;
	// A mark to read back after the refusal: it shows that the object was neither freed nor
	// overwritten.
	object->index = 77;
	delete_debug(object, M_PLACE);
	EXPECT_TRUE(Counted::destroyed.empty());
	EXPECT_EQ(Count(Log(), "Delete debug violation (0x" + Hex(object) + ")"), 1u);
	EXPECT_EQ(object->index, 77);
	delete object;

	char* chars = new char[8];
	delete_debug_array(chars, M_PLACE);
	EXPECT_EQ(Count(Log(), "Delete debug array violation (0x" + Hex(chars) + ")"), 1u);
	delete[] chars;
}

TEST_F(AllocatorTest, BasePartOfAnObjectFindsItsBlock) {
	Both* both = new(M_PLACE) Both;
	Right* right = both;
	// Were the two addresses equal, the releases below would not test the search for the block's
	// start.
	ASSERT_NE((void*)right, (void*)both);

	delete_debug(right, M_PLACE);
	EXPECT_EQ(Counted::destroyed, std::vector<int>({ -1 }));
	EXPECT_FALSE(Allocator::IsRegistered(both));

	// Released again through the base part: refused without reading the freed object.
	delete_debug(right, M_PLACE);
	EXPECT_EQ(Counted::destroyed.size(), 1u);
	// The warning names the pointer that was passed in, not the start of the block.
	EXPECT_EQ(Count(Log(), "Delete debug violation (0x" + Hex(right) + ")"), 1u);
}

TEST_F(AllocatorTest, ArraysAreFoundByTheCallersPointer) {
	Counted* keys = new_debug_array<Counted>(48, M_PLACE);
	EXPECT_TRUE(Allocator::IsRegistered(keys));
	delete_debug_array(keys, M_PLACE);
	ASSERT_EQ(Counted::destroyed.size(), 48u);
	// Elements go last to first, as with delete[]: destroyed[0] is 47 and destroyed[47] is 0.
	for (int i = 0; i < 48; i++)
		EXPECT_EQ(Counted::destroyed[i], 47 - i);

	char* chars = new(M_PLACE) char[16];
	unsigned short* shorts = new(M_PLACE) unsigned short[4];
	Counted** pointers = new(M_PLACE) Counted*[3];
	EXPECT_TRUE(Allocator::IsRegistered(chars));
	delete_debug_array(chars, M_PLACE);
	delete_debug_array(shorts, M_PLACE);
	delete_debug_array(pointers, M_PLACE);
	EXPECT_FALSE(Allocator::IsRegistered(chars));
	EXPECT_EQ(Count(Log(), "violation"), 0u) << Log();
}

TEST_F(AllocatorTest, AddressStillHeldIsReportedAndReplaced) {
	// A block released with the ordinary operator stays registered; when its address
	// comes back the stale entry is replaced.
	int place = 0;
	// The first entry is silent. The second and third find the address taken, and each warns with
	// its own place; the last argument picks the array wording.
	Allocator::Register(&place, sizeof(place), "first.cpp", 10, false);
	Allocator::Register(&place, sizeof(place), "/src/second.cpp", 20, false);
	Allocator::Register(&place, sizeof(place), "third.cpp", 30, true);
	std::string log = Log();
	EXPECT_NE(log.find("<WARNING> [/src/second.cpp [20]] New violation (" + Hex(&place) + ")"), std::string::npos) << log;
	EXPECT_NE(log.find("<WARNING> [third.cpp [30]] New array violation (" + Hex(&place) + ")"), std::string::npos) << log;
	// Only the newest origin is left under the address.
	EXPECT_NE(Allocator::MemoryDump().find("Pointer: 0x" + Hex(&place) + ", File: third.cpp (30)\n"), std::string::npos);
	// The address is that of a local variable, so its entry must not outlive the test.
	EXPECT_TRUE(Allocator::Unregister(&place, "x", 1, false));
}

TEST_F(AllocatorTest, DumpListsBlocksInAddressOrder) {
	std::vector<std::pair<void*, int> > blocks;
	for (int i = 0; i < 5; i++) {
		const int line = __LINE__ + 1;
		int* block = new(M_PLACE) int(i);
		blocks.push_back(std::make_pair((void*)block, line));
	}
	// Pairs compare by their first member, so this is address order, which the rising positions in
	// the dump must follow.
	std::sort(blocks.begin(), blocks.end());

	std::string dump = Allocator::MemoryDump();
	std::string expected;
	size_t last = 0;
	for (auto& block : blocks) {
		// The dump is expected to give the bare file name, where the warnings carry the whole
		// __FILE__.
		std::string entry = "Pointer: 0x" + Hex(block.first) + ", File: allocator_test.cpp (" + std::to_string(block.second) + ")\n";
		size_t pos = dump.find(entry);
		ASSERT_NE(pos, std::string::npos) << dump;
		EXPECT_TRUE(pos == 0 || dump[pos - 1] == '\n');
		EXPECT_GE(pos, last);
		last = pos;
	}
	EXPECT_EQ(dump.back(), '\n');

	for (auto& block : blocks)
		delete_debug((int*)block.first, M_PLACE);
	dump = Allocator::MemoryDump();
	for (auto& block : blocks)
		EXPECT_EQ(dump.find("0x" + Hex(block.first) + ","), std::string::npos);
}

// The registry's table grows and closes the gaps its removals leave: every block
// still held is found, none that went is, and the dump's order is the addresses'.
TEST(MemoryMapTest, BlocksSurviveGrowthAndRemovalsInAnyOrder) {
	std::vector<char> arena(16 * 6000);
	std::vector<void*> blocks;
	for (size_t i = 0; i < 6000; i++)
		blocks.push_back(arena.data() + 16 * ((i * 2654435761u) % 6000));

	MemoryMap map;
	for (size_t i = 0; i < blocks.size(); i++)
		ASSERT_TRUE(map.Insert(blocks[i], MemoryOrigin{ "a.cpp", (uint16_t)i, 16 }));
	// A second insert of a held address is refused and leaves the first origin in place, so the
	// value stays 7 and does not become 1.
	EXPECT_FALSE(map.Insert(blocks[7], MemoryOrigin{ "b.cpp", 1, 16 }));
	EXPECT_EQ(map.Find(blocks[7])->second, 7);
	EXPECT_EQ(map.size(), 6000u);

	std::vector<bool> held(blocks.size(), true);
	for (size_t round = 0; round < 3; round++) {
		// The rounds step by 3, 4 and 5 from 0, 1 and 2, so they overlap. Block 9 goes in round 0
		// and comes up again in round 1, where Erase must return false.
		for (size_t i = round; i < blocks.size(); i += 3 + round) {
			EXPECT_EQ(map.Erase(blocks[i]), (bool)held[i]);
			held[i] = false;
		}
		size_t count = 0;
		for (size_t i = 0; i < blocks.size(); i++) {
			MemoryOrigin* origin = map.Find(blocks[i]);
			ASSERT_EQ(origin != NULL, (bool)held[i]) << "block " << i << " after round " << round;
			if (origin) {
				EXPECT_EQ(origin->second, (uint16_t)i);
				count++;
			}
		}
		EXPECT_EQ(map.size(), count);
	}

	std::vector<MemoryMap::Entry> sorted = map.Sorted();
	ASSERT_EQ(sorted.size(), map.size());
	for (size_t i = 1; i < sorted.size(); i++)
		EXPECT_LT((uintptr_t)sorted[i - 1].first, (uintptr_t)sorted[i].first);

	// The block below a pointer is the held one that starts last at or before it.
	char* inside = (char*)sorted[10].first + 5;
	EXPECT_EQ(map.Below(inside)->first, sorted[10].first);
	EXPECT_EQ(map.Below(arena.data() - 1), nullptr);
	EXPECT_FALSE(map.Erase(NULL));
	EXPECT_FALSE(map.Insert(NULL, MemoryOrigin{ "c.cpp", 1, 1 }));
}
