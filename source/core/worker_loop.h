#ifndef __WORKER_LOOP_H_
#define __WORKER_LOOP_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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

// The loop of one of the game's model threads: tick once a period while gameState gives
// GAME_LOGGEDTOGAME and stop stays clear, then done (when given). running counts the loop of
// the kind, so that a second start while one runs returns at once.
void RunWhileLoggedIn(std::atomic<int>& running, std::chrono::milliseconds period, const std::function<uint8_t()>& gameState,
	const std::function<void()>& tick, const std::function<void()>& done, const std::atomic<bool>* stop);

#endif
