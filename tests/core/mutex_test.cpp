/*
 * Checks that the core lock is recursive for its owner yet exclusive between threads. The first
 * test nests holds on one thread and probes from another as they are released. The second lets
 * four threads raise a plain counter under a doubled guard.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/const.h"

TEST(RecursiveMutex, TheOwnerTakesItAgainAndOthersWaitForTheLastRelease) {
	MUTEX mutex;
	mutex.lock();
	mutex.lock();
	EXPECT_TRUE(mutex.try_lock());

	// Probes from a new thread because try_lock on the owning one would succeed; a successful
	// probe unlocks before its thread ends.
	auto otherTakes = [&mutex]() {
		bool taken = false;
		std::thread other([&]() {
			taken = mutex.try_lock();
			if (taken)
				mutex.unlock();
		});
		other.join();
		return taken;
	};

	// Held three times: two releases leave it held.
	EXPECT_FALSE(otherTakes());
	mutex.unlock();
	mutex.unlock();
	EXPECT_FALSE(otherTakes());
	mutex.unlock();
	EXPECT_TRUE(otherTakes());

	// Free again for this thread, and after that for the other.
	{
		LOCKCLASS lockClass(mutex);
		LOCKCLASS again(mutex);
		EXPECT_FALSE(otherTakes());
	}
	EXPECT_TRUE(otherTakes());
}

TEST(RecursiveMutex, ThreadsTakingItInTurnsLoseNoUpdate) {
	MUTEX mutex;
	long counter = 0;
	std::atomic<int> inside(0);
	std::atomic<bool> overlapped(false);
	const int threads = 4, rounds = 20000;

	std::vector<std::thread> workers;
	for (int t = 0; t < threads; t++)
		workers.emplace_back([&]() {
			for (int i = 0; i < rounds; i++) {
				LOCKCLASS outer(mutex);
				LOCKCLASS inner(mutex);
				// A nonzero previous count means another thread is inside the guarded section.
				if (inside.fetch_add(1) != 0)
					overlapped = true;
				counter++;
				inside.fetch_sub(1);
			}
		});
	for (size_t t = 0; t < workers.size(); t++)
		workers[t].join();

	EXPECT_FALSE(overlapped);
	EXPECT_EQ(counter, (long)threads * rounds);
}
