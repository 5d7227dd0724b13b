#ifndef __MUTEX_H_
#define __MUTEX_H_

#include <atomic>
#include <mutex>
#include <thread>

// A recursive mutex that a thread which already holds it takes again by comparing
// its own id with the owner's, without touching the underlying lock. Modules take
// their locks again and again down a call chain (the map's and the tiles' locks for
// each thing of a description), so the nested take is the common one.
class RecursiveMutex {
public:
	RecursiveMutex() = default;
	RecursiveMutex(const RecursiveMutex&) = delete;
	RecursiveMutex& operator=(const RecursiveMutex&) = delete;

	void lock() {
		std::thread::id self = std::this_thread::get_id();
		// Only this thread ever stores its own id here, so a relaxed read sees it
		// exactly when this thread holds the lock.
		if (owner.load(std::memory_order_relaxed) == self) {
			depth++;
			return;
		}
		mutex.lock();
		owner.store(self, std::memory_order_relaxed);
		depth = 1;
	}

	bool try_lock() {
		std::thread::id self = std::this_thread::get_id();
		if (owner.load(std::memory_order_relaxed) == self) {
			depth++;
			return true;
		}
		if (!mutex.try_lock())
			return false;
		owner.store(self, std::memory_order_relaxed);
		depth = 1;
		return true;
	}

	// Called only by the thread that holds the lock, once per lock().
	void unlock() {
		if (--depth != 0)
			return;
		owner.store(std::thread::id(), std::memory_order_relaxed);
		mutex.unlock();
	}

private:
	std::mutex mutex;
	std::atomic<std::thread::id> owner{ std::thread::id() };
	unsigned int depth = 0;

	static_assert(std::atomic<std::thread::id>::is_always_lock_free, "the owner is read without a lock");
};

#endif
