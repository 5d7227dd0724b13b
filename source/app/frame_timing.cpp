// The frame loop's sleep of the next frame, and the time of a frame at the limit
// that the software device is told.

#include "app/main.h"

#include <cmath>

#include "platform/d3d9/d3d9.h"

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

void SetDeviceFrameLimit(float limitFPS) {
	d3d9::SetFrameBudget(limitFPS > 0.0f && std::isfinite(limitFPS) ? 1.0 / limitFPS : 0.0);
}
