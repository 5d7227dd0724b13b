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
		const void* self = ThreadTag();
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
		const void* self = ThreadTag();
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
		owner.store(nullptr, std::memory_order_relaxed);
		mutex.unlock();
	}

private:
	// Tells the running thread from every other live one: the address of a
	// variable of its own, read without a call into the thread library.
	static const void* ThreadTag() {
		static thread_local __attribute__((tls_model("initial-exec"))) char tag;
		return &tag;
	}

	std::mutex mutex;
	std::atomic<const void*> owner{ nullptr };
	unsigned int depth = 0;

	static_assert(std::atomic<const void*>::is_always_lock_free, "the owner is read without a lock");
};

#endif
