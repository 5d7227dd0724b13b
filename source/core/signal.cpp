#include "core/signal.h"

#include <functional>

#include "core/allocator.h"

Signal::Signal() { }

namespace {

// Two signals are locked together lower address first, whichever of them asks.
Signal* First(Signal* a, Signal* b) {
	return (std::less<Signal*>()(a, b) ? a : b);
}

Signal* Second(Signal* a, Signal* b) {
	return (std::less<Signal*>()(a, b) ? b : a);
}

}

Signal::Signal(const Signal& signal) {
	LOCKCLASS lockClass(const_cast<Signal&>(signal).lockSignal);
	functions = signal.functions;
	count.store((int)functions.size(), std::memory_order_relaxed);
}

Signal::~Signal() { }

SignalHandle Signal::PushFunction(Callback function) {
	LOCKCLASS lockClass(lockSignal);
	SignalHandle handle = functions.insert(functions.end(), std::make_pair(function, true));
	count.store((int)functions.size(), std::memory_order_relaxed);
	return handle;
}

void Signal::BlockFunction(SignalHandle handle) {
	LOCKCLASS lockClass(lockSignal);
	if (handle != functions.end())
		handle->second = false;
}

void Signal::UnblockFunction(SignalHandle handle) {
	LOCKCLASS lockClass(lockSignal);
	if (handle != functions.end())
		handle->second = true;
}

bool Signal::IsExecutable() {
	LOCKCLASS lockClass(lockSignal);
	for (Functions::iterator it = functions.begin(); it != functions.end(); it++) {
		if (it->second)
			return true;
	}
	return false;
}

void Signal::Execute(bool deleteAfter) {
	// The walk uses a copy, taken under the lock and run without it: a callback may
	// change this very list, and takes locks that come before this one (the game's,
	// the map's) while another thread holding those pushes here.
	Functions copy;
	{
		LOCKCLASS lockClass(lockSignal);
		copy = functions;
	}
	for (Functions::iterator it = copy.begin(); it != copy.end(); it++) {
		if (it->second && it->first)
			it->first();
	}

	if (deleteAfter)
		delete_debug(this, M_PLACE);
}

void Signal::Clear() {
	LOCKCLASS lockClass(lockSignal);
	functions.clear();
	count.store(0, std::memory_order_relaxed);
}

int Signal::GetSize() {
	return count.load(std::memory_order_relaxed);
}

void Signal::Swap(Signal& signal) {
	if (&signal == this)
		return;

	LOCKCLASS lockClass(First(this, &signal)->lockSignal);
	LOCKCLASS lockOther(Second(this, &signal)->lockSignal);
	functions.swap(signal.functions);
	count.store((int)functions.size(), std::memory_order_relaxed);
	signal.count.store((int)signal.functions.size(), std::memory_order_relaxed);
}

void Signal::Assign(Signal& signal) {
	if (&signal == this)
		return;

	LOCKCLASS lockClass(First(this, &signal)->lockSignal);
	LOCKCLASS lockOther(Second(this, &signal)->lockSignal);
	functions = signal.functions;
	count.store((int)functions.size(), std::memory_order_relaxed);
}
