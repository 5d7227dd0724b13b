/*
 * Checks a list of callbacks that run in the order they were pushed. PushFunction returns a handle
 * by which an entry can be blocked and later unblocked without losing its place. Clearing or
 * pushing during a run does not change which callbacks that run calls. Most tests let Append
 * collect letters in a string, which then shows what ran and in what order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <boost/bind/bind.hpp>

#include "core/signal.h"

namespace {

// Takes a pointer because boost::bind copies its arguments; a copied pointer still reaches the
// test's own string.
void Append(std::string* out, char ch) {
	*out += ch;
}

}

TEST(Signal, BlockedCallbacksAreSkippedInOrder) {
	Signal signal;
	std::string out;
	signal.PushFunction(boost::bind(&Append, &out, 'a'));
	SignalHandle second = signal.PushFunction(boost::bind(&Append, &out, 'b'));
	signal.PushFunction(boost::bind(&Append, &out, 'c'));
	signal.BlockFunction(second);

	EXPECT_EQ(signal.GetSize(), 3);
	EXPECT_TRUE(signal.IsExecutable());
	signal.Execute(false);
	EXPECT_EQ(out, "ac");

	signal.UnblockFunction(second);
	signal.Execute(false);
	EXPECT_EQ(out, "acabc");
}

TEST(Signal, AllBlockedIsNotExecutable) {
	Signal signal;
	EXPECT_FALSE(signal.IsExecutable());
	std::string out;
	SignalHandle h = signal.PushFunction(boost::bind(&Append, &out, 'a'));
	signal.BlockFunction(h);
	EXPECT_FALSE(signal.IsExecutable());
	EXPECT_EQ(signal.GetSize(), 1);
	signal.Execute(false);
	EXPECT_EQ(out, "");
}

TEST(Signal, CallbackThatClearsItsOwnListDoesNotStopTheRun) {
	Signal signal;
	std::string out;
	signal.PushFunction(boost::bind(&Append, &out, 'a'));
	signal.PushFunction([&signal]() { signal.Clear(); });
	signal.PushFunction(boost::bind(&Append, &out, 'c'));
	signal.Execute(false);
	EXPECT_EQ(out, "ac");
	EXPECT_EQ(signal.GetSize(), 0);
	signal.Execute(false);
	EXPECT_EQ(out, "ac");
}

TEST(Signal, CallbackPushedDuringARunWaitsForTheNextRun) {
	Signal signal;
	std::string out;
	signal.PushFunction([&signal, &out]() {
		out += 'p';
		signal.PushFunction(boost::bind(&Append, &out, 'n'));
	});
	signal.Execute(false);
	EXPECT_EQ(out, "p");
	EXPECT_EQ(signal.GetSize(), 2);
	// The second run calls the first callback again, then n. The callback pushed during this run
	// waits in turn, hence ppn.
	signal.Execute(false);
	EXPECT_EQ(out, "ppn");
}

TEST(Signal, SwapAssignAndCopy) {
	Signal a;
	Signal b;
	std::string out;
	a.PushFunction(boost::bind(&Append, &out, 'a'));
	b.PushFunction(boost::bind(&Append, &out, 'b'));
	b.PushFunction(boost::bind(&Append, &out, 'B'));

	a.Swap(b);
	EXPECT_EQ(a.GetSize(), 2);
	EXPECT_EQ(b.GetSize(), 1);

	// Self-assignment must keep both entries; emptying the target before copying would lose them.
	a.Assign(a);
	EXPECT_EQ(a.GetSize(), 2);

	b.Assign(a);
	b.Execute(false);
	EXPECT_EQ(out, "bB");

	Signal c(a);
	a.Clear();
	c.Execute(false);
	EXPECT_EQ(out, "bBbB");
}

// A callback runs without the signal's lock: another thread that pushes while a run is
// on (holding a lock the callback wants) is not kept waiting for the run to end.
TEST(Signal, AnotherThreadPushesWhileACallbackRuns) {
	Signal signal;
	std::atomic<bool> pushed(false);
	bool pushedDuringRun = false;
	std::thread pusher;
	signal.PushFunction([&]() {
		pusher = std::thread([&]() {
			signal.PushFunction([]() { });
			pushed = true;
		});
		// Bounded to about two seconds, so that a lock held during the callback shows up as a
		// failed check and not as a hang.
		for (int waited = 0; !pushed && waited < 2000; waited++)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		pushedDuringRun = pushed;
	});
	signal.Execute(false);
	// Joined before the size is read, and because destroying a joinable std::thread ends the
	// program.
	pusher.join();
	EXPECT_TRUE(pushedDuringRun);
	EXPECT_EQ(signal.GetSize(), 2);
}
