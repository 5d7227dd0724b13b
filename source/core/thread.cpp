/*
 * Starts threads that run their body with an alternate signal stack, mapped before the body and
 * released after it.
 */
#include "core/thread.h"

#include <csignal>
#include <exception>

#include <sys/mman.h>

ThreadSignalStack::ThreadSignalStack() : stack(NULL) {
	stack_t current;
	if (sigaltstack(NULL, &current) != 0 || !(current.ss_flags & SS_DISABLE))
		return;
	void* mem = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (mem == MAP_FAILED)
		return;
	stack_t ss;
	ss.ss_sp = mem;
	ss.ss_size = size;
	ss.ss_flags = 0;
	if (sigaltstack(&ss, NULL) != 0) {
		munmap(mem, size);
		return;
	}
	stack = mem;
}

ThreadSignalStack::~ThreadSignalStack() {
	if (!stack)
		return;
	stack_t ss;
	ss.ss_sp = NULL;
	ss.ss_size = 0;
	ss.ss_flags = SS_DISABLE;
	// Switched off before the unmapping, or the kernel could deliver a signal onto memory that is
	// gone.
	sigaltstack(&ss, NULL);
	munmap(stack, size);
}

boost::thread StartThread(std::function<void()> body) {
	return boost::thread([body]() {
		// Built inside the new thread because sigaltstack acts on the calling thread.
		ThreadSignalStack signalStack;
		body();
	});
}
