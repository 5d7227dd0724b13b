#ifndef __WINDOW_TIMER_H_
#define __WINDOW_TIMER_H_

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <boost/thread/thread.hpp>

#include "gui/window_elements.h"

// What a timer's workers share with it. The workers hold it, never the element,
// so an element may go while a worker still finishes.
struct TimerState {
	std::atomic<time_lt> startTime;
	std::atomic<time_lt> stopTime;
	Signal loopFunc;
	// Set by the element's destructor: nothing may fire any more.
	std::atomic<bool> released;
	// A worker is running the action.
	std::atomic<bool> firing;
	// Workers started and not yet ended.
	std::atomic<int> workers;
	// Counts the runs: a worker of an earlier run leaves the action of a later one alone.
	std::atomic<uint32_t> run;
	// Wakes a worker waiting for the stop time when the timer goes, and the destroying
	// thread when a worker leaves: neither waits out the other's poll.
	std::mutex wakeLock;
	std::condition_variable wake;

	void Wake() {
		{ std::lock_guard<std::mutex> lock(wakeLock); }
		wake.notify_all();
	}
	// A worker ends.
	void Leave() {
		workers--;
		Wake();
	}

	TimerState() : startTime(0), stopTime(0), released(false), firing(false), workers(0), run(0) { }
};

// A countdown drawn as a progress bar; a worker thread runs the action at the stop time.
class WindowElementTimer : public WindowElement {
public:
	std::shared_ptr<TimerState> state;
	// The worker of the latest run; earlier ones are let go and counted in the state.
	boost::thread loopThread;

	// The timers' lock: taken after the controller's and the window list's, and
	// never held while an action runs.
	static MUTEX lockLoop;

public:
	WindowElementTimer();
	virtual ~WindowElementTimer();

	void Create(unsigned char align, int x, int y, unsigned short width, unsigned short height, WindowTemplate* wndTemplate);

	void SetStopTime(time_lt time);
	void SetTimeInterval(time_lt interval);
	time_lt GetStartTime();
	time_lt GetStopTime();

	void Run();
	void Stop();
	static void Loop(std::shared_ptr<TimerState> state, uint32_t run);

	virtual void Print(POINT& d, AD2D_Window& gfx);
};

#endif
