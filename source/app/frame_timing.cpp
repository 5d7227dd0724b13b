// The frame loop's choosers: the sleep of the next frame and the number of threads
// the software device draws on.

#include "app/main.h"

#include <algorithm>

int AdjustFramePeriod(int period, float limitFPS, float frameFPS) {
	if (limitFPS > frameFPS)
		period--;
	else if (frameFPS > limitFPS)
		period++;

	if (period < 0)
		period = 0;
	else if (period > 200)
		period = 200;
	return period;
}

int ChooseDrawThreads(int current, int most, float limitFPS, double workMs) {
	if (most <= 1 || !(limitFPS > 0.0f))
		return std::max(most, 1);
	double period = 1000.0 / limitFPS;
	if (current <= 1)
		return (workMs > period / 2 ? most : 1);
	// Back to one thread only with room for the frame to take threads times as long.
	return (workMs * current < period * 0.3 ? 1 : current);
}
