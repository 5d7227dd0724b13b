/*
 * Repeats a step with waits that a stop can cut short, and builds on this a loop that ends when
 * the game state changes.
 */
#include "core/worker_loop.h"

#include "core/const.h"

void WorkerLoop::Run(const std::function<bool()>& step, const std::atomic<bool>* stop) {
	std::unique_lock<std::mutex> lockClass(lock);
	while (!stopped && !(stop && stop->load())) {
		// The step runs without the lock, so that Stop never waits for it.
		lockClass.unlock();
		bool more = step();
		lockClass.lock();
		if (!more)
			break;
		// The predicate also catches a Stop made during the step, whose notification found nobody
		// waiting.
		wake.wait_for(lockClass, period, [this]() { return stopped; });
	}
}

void WorkerLoop::Stop() {
	{
		std::lock_guard<std::mutex> lockClass(lock);
		stopped = true;
	}
	wake.notify_all();
}

bool WorkerLoop::Stopped() {
	std::lock_guard<std::mutex> lockClass(lock);
	return stopped;
}

void RunWhileLoggedIn(std::atomic<int>& running, std::chrono::milliseconds period, const std::function<uint8_t()>& gameState,
	const std::function<void()>& tick, const std::function<void()>& done, const std::atomic<bool>* stop)
{
	int none = 0;
	// Only the change from 0 to 1 wins, in one atomic operation.
	if (!running.compare_exchange_strong(none, 1))
		return;

	WorkerLoop loop(period);
	loop.Run([&gameState, &tick]() {
		if (!gameState || gameState() != GAME_LOGGEDTOGAME)
			return false;
		tick();
		return true;
	}, stop);

	if (done)
		done();
	// Comes after done, so no new loop overlaps it.
	running--;
}
