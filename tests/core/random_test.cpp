// The program's random generator: its range, its seeding and the source tests inject.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "core/random.h"

namespace {

std::vector<int> Draw(int n) {
	std::vector<int> values;
	for (int i = 0; i < n; i++)
		values.push_back(Random());
	return values;
}

}

TEST(RandomTest, ValuesFillTheWholeRangeAndNothingElse) {
	SeedRandom(12345);
	std::vector<int> values = Draw(100000);
	int seenBits = 0;
	int low = 0;
	std::set<int> distinct;
	for (int v : values) {
		ASSERT_GE(v, 0);
		ASSERT_LE(v, RANDOM_MAX);
		seenBits |= v;
		low += (v < 16384);
		distinct.insert(v);
	}
	EXPECT_EQ(RANDOM_MAX, 32767);
	EXPECT_EQ(seenBits, 32767);
	// Both halves of the range come up about equally often.
	EXPECT_GT(low, 45000);
	EXPECT_LT(low, 55000);
	EXPECT_GT(distinct.size(), 30000u);
}

TEST(RandomTest, TheSeedFixesTheSequence) {
	SeedRandom(777);
	std::vector<int> first = Draw(50);
	SeedRandom(778);
	std::vector<int> other = Draw(50);
	SeedRandom(777);
	EXPECT_EQ(Draw(50), first);
	EXPECT_NE(other, first);
}

TEST(RandomTest, AnInjectedSourceIsCutToTheRangeAndCanBeTakenAway) {
	SeedRandom(99);
	std::vector<int> expected = Draw(3);

	SeedRandom(99);
	std::vector<int> queue = { 0, 9000, 32767, 32768, 65535 + 3, -1 };
	size_t next = 0;
	SetRandomSource([&]() { return queue[next++]; });
	EXPECT_EQ(Draw(6), (std::vector<int>{ 0, 9000, 32767, 0, 2, 32767 }));

	// The generator goes on where it stood: the injected values took none of its steps.
	SetRandomSource(nullptr);
	EXPECT_EQ(Draw(3), expected);
}
