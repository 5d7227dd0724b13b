#ifndef __TESTS_SUPPORT_MOUSE_MESSAGES_H_
#define __TESTS_SUPPORT_MOUSE_MESSAGES_H_

// The window manager's view of one mouse message: the cursor at (x, y) and the button
// bits after it, the bits before kept as the old ones, as the main loop hands them over.

#include <cstdint>

#include "core/realtime.h"
#include "gui/window.h"
#include "media/input.h"

inline void SendMouse(Windows* wnds, Mouse& mouse, Keyboard& keyboard, RealTime& realTime, int x, int y, uint16_t buttons) {
	mouse.oldCurX = mouse.curX;
	mouse.oldCurY = mouse.curY;
	mouse.curX = x;
	mouse.curY = y;
	mouse.buttons = (uint16_t)((buttons & 63) | ((mouse.buttons & 63) << 6));
	wnds->Check(mouse, keyboard, realTime);
}

#endif
