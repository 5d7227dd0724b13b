#ifndef __WORKER_LOOP_H_
#define __WORKER_LOOP_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// The loop of a worker thread: a step, then a wait of one period, and again. The wait is on a
// condition variable, so that Stop ends it at once instead of after the rest of the period.
class WorkerLoop {
public:
	explicit WorkerLoop(std::chrono::milliseconds period) : period(period), stopped(false) { }

	WorkerLoop(const WorkerLoop&) = delete;
	WorkerLoop& operator=(const WorkerLoop&) = delete;

	// Runs step on the calling thread once a period while it returns true, no stop was asked and
	// stop (a flag that its owner sets, when given) stays clear. The flag is seen before each
	// step, so it ends the loop within one period; Stop ends it at once.
	void Run(const std::function<bool()>& step, const std::atomic<bool>* stop = nullptr);
	// Any thread, at any time, also before Run: no step starts after it.
	void Stop();
	bool Stopped();

private:
	const std::chrono::milliseconds period;
	std::mutex lock;
	std::condition_variable wake;
	bool stopped;
};

#endif
