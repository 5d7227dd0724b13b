#ifndef __SIGNAL_H_
#define __SIGNAL_H_

#include <atomic>
#include <list>
#include <utility>

#include <boost/function.hpp>

#include "core/const.h"

typedef boost::function<void()> Callback;
typedef std::list<std::pair<Callback, bool> > Functions;
typedef Functions::iterator SignalHandle;

class Signal {
public:
	Signal();
	Signal(const Signal& signal);
	~Signal();

	Signal& operator=(const Signal& signal) = delete;

	SignalHandle PushFunction(Callback function);
	void BlockFunction(SignalHandle handle);
	void UnblockFunction(SignalHandle handle);

	bool IsExecutable();
	void Execute(bool deleteAfter);

	void Clear();
	int GetSize();

	void Swap(Signal& signal);
	void Assign(Signal& signal);

private:
	Functions functions;
	MUTEX lockSignal;
	// The number of functions, set under the lock at every change: a caller that
	// asks whether the queue is empty before each push reads it without the lock.
	std::atomic<int> count{ 0 };
};

#endif
