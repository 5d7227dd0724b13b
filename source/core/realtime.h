#ifndef __REALTIME_H_
#define __REALTIME_H_

#include <cstdint>
#include <list>

#include "core/const.h"

struct lua_State;

class RealTime {
public:
	RealTime();

	// Takes one reading of the clocks; called once per frame by the main loop.
	void Calculate();
	// The same step from given readings: wall clock and monotonic clock, both in ms.
	void Calculate(time_lt wallMs, time_lt monotonicMs);

	time_lt getPeriod();
	float getFactor();
	float getFPS();

	static time_lt getTime();

	static int LuaGetTime(lua_State* L);
	static void LuaRegisterFunctions(lua_State* L);

private:
	time_lt currTime;
	time_lt prevTime;
	// Frame lengths come from the monotonic clock, so that a wall clock stepped
	// backwards never gives a negative or huge frame.
	time_lt currMonotonic;
	time_lt prevMonotonic;
	float factor;
	float fps;

	static time_lt time;
	static MUTEX lockRealTime;
};

class FPS {
public:
	FPS();

	void Create(uint16_t size);
	void Insert(float fps);
	float Return();
	float GetPeriod();

private:
	uint16_t length;
	std::list<uint32_t> data;
};

#endif
