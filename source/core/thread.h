#ifndef __THREAD_H_
#define __THREAD_H_

#include <functional>

#include <boost/thread/thread.hpp>

// Every thread of the program is started here. The body runs with an alternate signal
// stack of the thread's own, so that a stack overflow on any thread still reaches the
// crash handler, which runs on that stack. The caller owns the thread it gets and joins it.
boost::thread StartThread(std::function<void()> body);

// Gives the calling thread an alternate signal stack for as long as it lives, unless it
// has one already (the thread that installed the crash handler, or a sanitizer's own).
class ThreadSignalStack {
public:
	ThreadSignalStack();
	~ThreadSignalStack();

	ThreadSignalStack(const ThreadSignalStack&) = delete;
	ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

	// The room the crash handler needs: symbol lookup takes far more than the system's minimum.
	static const size_t size = 4 * 1024 * 1024;

private:
	void* stack;
};

#endif
