/*
 * Measures frame times and averages frame rates. Each Calculate shifts the current readings to the
 * previous ones, derives factor and rate from the monotonic difference, and publishes the wall
 * time in a shared static that getTime and the Lua function read under the lock.
 */
#include "core/realtime.h"

#include <chrono>
#include <limits>

#include "core/luascript.h"

time_lt RealTime::time = 0;
MUTEX RealTime::lockRealTime;

RealTime::RealTime() : currTime(0), prevTime(0), currMonotonic(0), prevMonotonic(0), factor(0.0f), fps(0.0f) {
	// The previous monotonic reading is still 0 here, so the period becomes a frame length only
	// after the next Calculate.
	Calculate();
}

void RealTime::Calculate() {
	using namespace std::chrono;
	time_lt wall = (time_lt)duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
	time_lt mono = (time_lt)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
	Calculate(wall, mono);
}

void RealTime::Calculate(time_lt wallMs, time_lt monotonicMs) {
	prevTime = currTime;
	currTime = wallMs;
	prevMonotonic = currMonotonic;
	currMonotonic = monotonicMs;

	float d = (float)getPeriod();
	// The frame length in seconds: 16 ms gives 0.016, and a rate of 62.5.
	factor = d / 1000.0f;
	// A zero-length frame gives an infinite rate; the main loop treats it as above any limit.
	fps = (d > 0.0f ? 1000.0f / d : std::numeric_limits<float>::infinity());

	LOCKCLASS lockClass(lockRealTime);
	time = currTime;
}

time_lt RealTime::getPeriod() {
	return (currMonotonic >= prevMonotonic ? currMonotonic - prevMonotonic : 0);
}

float RealTime::getFactor() {
	return factor;
}

float RealTime::getFPS() {
	return fps;
}

time_lt RealTime::getTime() {
	LOCKCLASS lockClass(lockRealTime);
	return time;
}

int RealTime::LuaGetTime(lua_State* L) {
	LuaScript::PushNumber(L, (double)getTime());
	return 1;
}

void RealTime::LuaRegisterFunctions(lua_State* L) {
	lua_register(L, "getTime", RealTime::LuaGetTime);
}


FPS::FPS() : length(0) { }

void FPS::Create(uint16_t size) {
	length = size;
}

void FPS::Insert(float fps) {
	// Drops the oldest rate once the window is full. With length 0 the latest rate is still kept.
	if (data.size() >= length && !data.empty())
		data.pop_front();

	// Infinite or out-of-range rates are stored as the largest value rather than
	// through an undefined float-to-integer conversion.
	double value = (double)fps * 1000.0;
	uint32_t stored;
	// Written as a negation so that NaN also lands here.
	if (!(value >= 0.0))
		stored = 0;
	else if (value >= 4294967295.0)
		stored = 0xFFFFFFFF;
	else
		stored = (uint32_t)value;
	data.push_back(stored);
}

float FPS::Return() {
	if (data.empty())
		return 0.0f;

	uint32_t sum = 0;
	for (uint32_t value : data)
		sum += value;
	// Rates are held in thousandths: 60 and 62.5 are stored as 60000 and 62500, and average to
	// 61.25.
	return (float)(sum / (uint32_t)data.size()) / 1000.0f;
}

float FPS::GetPeriod() {
	return 1000.0f / Return();
}
