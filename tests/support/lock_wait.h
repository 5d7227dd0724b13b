#ifndef __TESTS_SUPPORT_LOCK_WAIT_H_
#define __TESTS_SUPPORT_LOCK_WAIT_H_

// Whether a call waits for a lock: the call runs on a thread of its own while
// the test holds the lock. A call that reads what another thread frees under
// that lock must wait; one that runs through reads it unguarded.

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "core/const.h"

inline bool WaitsForLock(MUTEX& lock, std::function<void()> call) {
	std::atomic<bool> done(false);
	bool waited = false;
	std::thread thread;
	{
		LOCKCLASS hold(lock);
		thread = std::thread([&]() {
			call();
			done = true;
		});
		std::this_thread::sleep_for(std::chrono::milliseconds(150));
		waited = !done;
	}
	thread.join();
	return waited && done;
}

#endif
