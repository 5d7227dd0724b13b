#include "core/signal.h"

#include "core/allocator.h"

Signal::Signal() { }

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
	{
		LOCKCLASS lockClass(lockSignal);
		// The walk uses a copy: a callback may change this very list while it runs.
		Functions copy = functions;
		for (Functions::iterator it = copy.begin(); it != copy.end(); it++) {
			if (it->second && it->first)
				it->first();
		}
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

	LOCKCLASS lockClass(lockSignal);
	LOCKCLASS lockOther(signal.lockSignal);
	functions.swap(signal.functions);
	count.store((int)functions.size(), std::memory_order_relaxed);
	signal.count.store((int)signal.functions.size(), std::memory_order_relaxed);
}

void Signal::Assign(Signal& signal) {
	if (&signal == this)
		return;

	LOCKCLASS lockClass(lockSignal);
	LOCKCLASS lockOther(signal.lockSignal);
	functions = signal.functions;
	count.store((int)functions.size(), std::memory_order_relaxed);
}
