#include "gui/window_timer.h"

#include <chrono>
#include <thread>

#include <boost/bind/bind.hpp>

#include "core/logger.h"
#include "core/thread.h"
#include "core/realtime.h"
#include "game/game.h"
#include "gui/window_draw.h"
#include "gui/windows_list.h"

using namespace windraw;

// Timer

MUTEX WindowElementTimer::lockLoop;

WindowElementTimer::WindowElementTimer() : state(std::make_shared<TimerState>()) { }

WindowElementTimer::~WindowElementTimer() {
	// No lock here: the destroying thread may hold the timers' lock or run inside this
	// timer's own action. The flags alone stop every worker.
	state->released = true;
	state->startTime = 0;
	state->Wake();

	// Every worker leaves at once, woken; one that is firing is not waited for.
	// The workers read only the shared state, which they keep alive.
	{
		std::unique_lock<std::mutex> lock(state->wakeLock);
		while (state->workers > 0 && !state->firing)
			state->wake.wait_for(lock, std::chrono::milliseconds(5));
	}
	// A firing worker is not joined: the action it runs may be destroying this timer on
	// that very thread, or wait for the locks the destroying thread holds. It owns what it
	// still uses (the shared state and its own copy of the action) and ends after the action.
	if (loopThread.joinable())
		loopThread.detach();
}

void WindowElementTimer::Create(unsigned char align, int x, int y, unsigned short width, unsigned short height, WindowTemplate* wndTemplate) {
	this->align = align;
	SetPosition(x, y);
	SetSize(width, height);
	SetWindowTemplate(wndTemplate);
	state->startTime = 0;
	state->stopTime = 0;
}

void WindowElementTimer::SetStopTime(time_lt time) {
	state->stopTime = time;
}

void WindowElementTimer::SetTimeInterval(time_lt interval) {
	state->stopTime = RealTime::getTime() + interval;
}

time_lt WindowElementTimer::GetStartTime() {
	return state->startTime;
}

time_lt WindowElementTimer::GetStopTime() {
	return state->stopTime;
}

void WindowElementTimer::Run() {
	LOCKCLASS lockClass(lockLoop);
	state->startTime = RealTime::getTime();
	state->loopFunc.Clear();
	state->loopFunc.Assign(func);
	uint32_t run = ++state->run;

	// The last run's worker is not waited for under the timers' lock, which it takes; it
	// holds the shared state itself and, woken, leaves at once, seeing the newer run.
	if (loopThread.joinable()) {
		loopThread.detach();
		state->Wake();
	}
	state->workers++;
	try {
		std::shared_ptr<TimerState> shared = state;
		loopThread = StartThread([shared, run]() { Loop(shared, run); });
	}
	catch (boost::thread_resource_error&) {
		state->workers--;
		state->startTime = 0;
		Logger::AddLog("WindowElementTimer::Run()", "Cannot start the timer's thread", LOG_WARNING);
	}
}

void WindowElementTimer::Stop() {
	LOCKCLASS lockClass(lockLoop);
	state->loopFunc.Clear();
	state->startTime = 0;
}

void WindowElementTimer::Loop(std::shared_ptr<TimerState> state, uint32_t run) {
	{
		std::unique_lock<std::mutex> lock(state->wakeLock);
		while (RealTime::getTime() < state->stopTime && state->startTime != 0 && !state->released && state->run == run)
			state->wake.wait_for(lock, std::chrono::milliseconds(50));
	}

	// The action runs as a button's does: under the controller's lock and the window
	// list's, taken in that order. The timers' lock comes after them and is let go
	// before the action runs, so that an action may stop or arm timers, and a button
	// that stops this timer waits for nothing the worker holds. A thread destroying the
	// timer may hold the first two locks (or this one): the worker polls for them and
	// leaves once the timer is released.
	LOCKCLASS lockGame(Game::lockGame, boost::defer_lock);
	LOCKCLASS lockWindows(Windows::lockWindows, boost::defer_lock);
	Signal action;
	while (true) {
		// Released, or a later run has a worker of its own: the one below looks again
		// under the timers' lock before it fires.
		if (state->released || state->run != run) {
			state->Leave();
			return;
		}
		if (lockGame.try_lock()) {
			if (lockWindows.try_lock()) {
				LOCKCLASS lockClass(lockLoop, boost::defer_lock);
				if (lockClass.try_lock()) {
					// A later Run has a worker of its own: this one neither fires nor clears it.
					if (state->run != run) {
						state->Leave();
						return;
					}
					// The action is taken out of the state: a Stop that came first left none,
					// and an action that arms the timer again puts its new one in place.
					state->startTime = 0;
					action.Swap(state->loopFunc);
					break;
				}
				lockWindows.unlock();
			}
			lockGame.unlock();
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}

	// Set before the release is looked at: a destroying thread then either waits for
	// this worker to leave or sees it firing, never neither.
	state->firing = true;
	if (!state->released && action.IsExecutable()) {
		action.Execute(false);
		PostMessageA(Windows::hWnd, WM_CHAR, 0, 0);
	}
	state->firing = false;
	state->Leave();
}

void WindowElementTimer::Print(POINT& d, AD2D_Window& gfx) {
	if (!wndTemplate)
		return;

	WidgetFrame frame(this, d, gfx);
	TEMPLATE_Timer& rec = wndTemplate->tempTimer;
	COLOR current = frame.savedColor;
	int W = width;
	int H = height;

	if (wndTemplate->GetElements() & ELEMENT_TIMER)
		PrintNinePiece(frame, rec, W, H);
	frame.Own();

	time_lt startTime = state->startTime;
	time_lt stopTime = state->stopTime;
	int32_t remaining = 0;
	if (startTime != 0)
		remaining = (int32_t)(stopTime - RealTime::getTime());
	if (remaining < 0)
		remaining = 0;

	float f = 1.0f;
	if (stopTime != startTime)
		f = 1.0f - (float)remaining / (float)(int64_t)(stopTime - startTime);

	SetWidgetColor(COLOR(0.0f, current.g, 0.0f, current.a * 0.3f));
	float x1 = (float)(rec.l_width - frame.diff.x);
	float y1 = (float)(rec.t_height - frame.diff.y);
	gfx.PutRect(x1, y1, x1 + (float)(int)((float)(W - rec.l_width - rec.r_width) * f), y1 + (float)(H - rec.t_height - rec.b_height));
}
