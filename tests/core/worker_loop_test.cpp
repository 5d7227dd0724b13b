#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/worker_loop.h"

namespace {

typedef std::chrono::steady_clock Clock;

// Waits (boundedly) until done says so.
bool WaitFor(const std::function<bool()>& done) {
	Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
	while (!done() && Clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	return done();
}

}

TEST(WorkerLoopTest, StopEndsTheWaitAtOnceNotAfterThePeriod) {
	// The period is far longer than the test's bound: the loop can only end in time when Stop wakes it.
	WorkerLoop loop(std::chrono::seconds(30));
	std::atomic<int> steps(0);
	std::future<void> running = std::async(std::launch::async, [&]() {
		loop.Run([&]() { steps++; return true; });
	});
	ASSERT_TRUE(WaitFor([&]() { return steps.load() == 1; }));
	Clock::time_point asked = Clock::now();
	loop.Stop();
	ASSERT_EQ(running.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the loop slept through its stop";
	EXPECT_LT(Clock::now() - asked, std::chrono::seconds(5));
	EXPECT_EQ(steps.load(), 1);
	EXPECT_TRUE(loop.Stopped());

	// Stopped before it runs, or from inside its own step: no step (more) runs and nothing waits.
	WorkerLoop early(std::chrono::minutes(10));
	early.Stop();
	int earlySteps = 0;
	early.Run([&]() { earlySteps++; return true; });
	EXPECT_EQ(earlySteps, 0);

	WorkerLoop self(std::chrono::minutes(10));
	int selfSteps = 0;
	self.Run([&]() { selfSteps++; self.Stop(); return true; });
	EXPECT_EQ(selfSteps, 1);
}

TEST(WorkerLoopTest, RunsItsStepOnceAPeriodUntilTheStepOrTheFlagEndsIt) {
	const std::chrono::milliseconds period(20);
	WorkerLoop loop(period);
	std::vector<Clock::time_point> times;
	loop.Run([&]() {
		times.push_back(Clock::now());
		return times.size() < 4;
	});
	ASSERT_EQ(times.size(), 4u);
	for (size_t i = 1; i < times.size(); i++)
		EXPECT_GE(times[i] - times[i - 1], period) << "step " << i << " came before its period was over";
	EXPECT_FALSE(loop.Stopped());

	// A flag of the owner's, set from another thread, ends the loop before its next step.
	WorkerLoop flagged(std::chrono::milliseconds(5));
	std::atomic<bool> stop(false);
	std::atomic<int> steps(0);
	std::future<void> running = std::async(std::launch::async, [&]() {
		flagged.Run([&]() { steps++; return true; }, &stop);
	});
	ASSERT_TRUE(WaitFor([&]() { return steps.load() >= 3; }));
	stop = true;
	EXPECT_EQ(running.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the flag did not end the loop";
}
