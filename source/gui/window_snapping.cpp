/*
 * Works out where a dragged window or window edge comes to rest against the other windows and the
 * client area, and carries docked neighbours along. The two align methods only return a proposed
 * position or size and change no window. MoveConnectedWindows does move windows, and it expects
 * the dragged one to stand at its new place already. Each method holds lockWindows, and the
 * recursion takes it again on the same thread, so the lock has to be reentrant.
 */
#include "gui/windows_list.h"

#include <algorithm>
#include <cstdlib>

#include "core/logger.h"
#include "gui/window.h"
#include "gui/window_draw.h"

using namespace windraw;

// Snapping: while a window or one of its edges is dragged, edges closer than a few
// pixels pull together, and the windows docked to it move along.

namespace {

// Edges closer than this pull together while a window or an edge is dragged.
const int SNAP_DISTANCE = 10;

struct Extent {
	int l, r, t, b;
};

// A folded window counts only with its title bar.
Extent GetExtent(Window* wnd) {
	int h = wnd->minimized ? HeaderHeight(wnd->wndTemplate) : wnd->height;
	Extent e = { wnd->posX, wnd->posX + wnd->width, wnd->posY, wnd->posY + h };
	return e;
}

bool WithinReach(const Extent& a, const Extent& o) {
	// Without this test a window far below would still attract one that merely shares its left
	// edge. A gap of exactly 10 passes here, but Near then refuses it.
	return !(a.r + SNAP_DISTANCE < o.l || a.l - SNAP_DISTANCE > o.r || a.b + SNAP_DISTANCE < o.t || a.t - SNAP_DISTANCE > o.b);
}

bool Near(int a, int b) {
	return std::abs(a - b) < SNAP_DISTANCE;
}

bool InList(WindowsList& list, Window* wnd) {
	return std::find(list.begin(), list.end(), wnd) != list.end();
}

}

POINT Windows::AlignWindowPosition(Window* wnd) {
	LOCKCLASS lockClass(lockWindows);
	if (!wnd) {
		Logger::AddLog("Windows::AlignWindowPosition()", "NULL window pointer!", LOG_WARNING);
		return doPOINT(0, 0);
	}
	Extent e = GetExtent(wnd);
	int w = wnd->width;
	POINT result = doPOINT(wnd->posX, wnd->posY);
	// Every judged rectangle replaces what an earlier one set; the client area comes last.
	auto judge = [&](const Extent& o) {
		if (!WithinReach(e, o))
			return;
		if (Near(e.l, o.r)) result.x = o.r;
		else if (Near(e.l, o.l)) result.x = o.l;
		if (Near(e.r, o.r)) result.x = o.r - w;
		else if (Near(e.r, o.l)) result.x = o.l - w;
		if (Near(e.t, o.b)) result.y = o.b;
		else if (Near(e.t, o.t)) result.y = o.t;
		// The shift is measured between the extents' bottoms, so it also holds for a minimized
		// window. With e.t = 50, e.b = 250 and o.b = 256, y becomes 56.
		if (Near(e.b, o.b)) result.y = e.t + (o.b - e.b);
		else if (Near(e.b, o.t)) result.y = e.t + (o.t - e.b);
	};
	for (WindowsList::iterator it = wndList.begin(); it != wndList.end(); it++)
		if (*it && *it != wnd)
			judge(GetExtent(*it));
	if (gfx) {
		POINT size = GetWindowSize();
		Extent client = { 0, size.x, 0, size.y };
		judge(client);
	}
	return result;
}

POINT Windows::AlignWindowSize(Window* wnd, bool left, bool right, bool top, bool bottom, WindowsList& connected) {
	LOCKCLASS lockClass(lockWindows);
	if (!wnd) {
		Logger::AddLog("Windows::AlignWindowSize()", "NULL window pointer!", LOG_WARNING);
		return doPOINT(0, 0);
	}
	Extent e = GetExtent(wnd);
	POINT result = doPOINT(wnd->width, wnd->height);
	auto judge = [&](const Extent& o) {
		// The opposite edge stays fixed and the size runs from it to the snapped edge: dragging
		// the left edge to 205 with e.r = 400 and o.r = 200 gives a width of 200. posX and posY
		// are left to the caller.
		if (right && Near(e.r, o.r)) result.x = o.r - e.l;
		else if (right && Near(e.r, o.l)) result.x = o.l - e.l;
		else if (left && Near(e.l, o.r)) result.x = e.r - o.r;
		else if (left && Near(e.l, o.l)) result.x = e.r - o.l;
		if (bottom && Near(e.b, o.b)) result.y = o.b - e.t;
		else if (bottom && Near(e.b, o.t)) result.y = o.t - e.t;
		else if (top && Near(e.t, o.b)) result.y = e.b - o.b;
		else if (top && Near(e.t, o.t)) result.y = e.b - o.t;
	};
	for (WindowsList::iterator it = wndList.begin(); it != wndList.end(); it++) {
		Window* o = *it;
		// A docked neighbour would hold the edge back: with its side at 300, an edge dragged to
		// 305 would snap to 300 again.
		if (!o || o == wnd || InList(connected, o) || wnd->IsConnectedToWindow(o))
			continue;
		Extent oe = GetExtent(o);
		if (WithinReach(e, oe))
			judge(oe);
	}
	if (gfx) {
		POINT size = GetWindowSize();
		Extent client = { 0, size.x, 0, size.y };
		judge(client);
	}
	return result;
}

// Finds direct neighbours only. Without currentList the result starts with wnd itself; with one it
// starts as a copy of that list, whose windows are not added twice.
WindowsList Windows::GetConnectedWindows(Window* wnd, WindowsList* currentList) {
	LOCKCLASS lockClass(lockWindows);
	WindowsList result;
	if (!wnd) {
		Logger::AddLog("Windows::GetConnectedWindows()", "NULL window pointer!", LOG_WARNING);
		return result;
	}
	if (currentList)
		result = *currentList;
	else
		result.push_back(wnd);
	Extent e = GetExtent(wnd);
	for (WindowsList::iterator it = wndList.begin(); it != wndList.end(); it++) {
		Window* o = *it;
		if (!o || o == wnd || (currentList && InList(*currentList, o)))
			continue;
		Extent oe = GetExtent(o);
		// Docked means exactly equal edges, not merely near ones. The inclusive comparisons let
		// windows that meet only at a corner count too.
		bool vertical = (e.r == oe.l || e.l == oe.r) && e.t <= oe.b && e.b >= oe.t;
		bool horizontal = (e.b == oe.t || e.t == oe.b) && e.l <= oe.r && e.r >= oe.l;
		if (vertical || horizontal)
			result.push_back(o);
	}
	return result;
}

void Windows::MoveConnectedWindows(Window* wnd, bool left, bool right, bool top, bool bottom, int dx, int dy, WindowsList* connected) {
	LOCKCLASS lockClass(lockWindows);
	if (!wnd) {
		Logger::AddLog("Windows::MoveConnectedWindows()", "NULL window pointer!", LOG_WARNING);
		return;
	}
	if (!left && !right && !top && !bottom)
		return;

	Extent e = GetExtent(wnd);
	// Neighbours still touch the place the window has left. With e.r = 305 and dx = 5, the one
	// whose left edge is 300 matches oR.
	int oL = e.l - dx, oR = e.r - dx, oT = e.t - dy, oB = e.b - dy;

	WindowsList candidates;
	WindowsList remaining;
	if (connected) {
		// A neighbour closed since the list was made is no candidate any more.
		for (WindowsList::iterator it = connected->begin(); it != connected->end(); it++)
			if (InList(wndList, *it))
				candidates.push_back(*it);
		remaining = *connected;
		remaining.remove(wnd);
	}
	else
		candidates = wndList;

	for (WindowsList::iterator it = candidates.begin(); it != candidates.end(); it++) {
		Window* o = *it;
		if (!o || o == wnd || !InList(wndList, o) || o->alwaysActive || wnd->IsConnectedToWindow(o))
			continue;
		// Taken off before the edge tests, so the recursion does not judge this window again,
		// whether it moves or not.
		remaining.remove(o);
		Extent oe = GetExtent(o);
		if ((oR == oe.l || oL == oe.r) && (oB == oe.t || oT == oe.b))
			continue;
		int shiftX = 0, shiftY = 0;
		if ((right && oR == oe.l) || (left && oL == oe.r))
			shiftX = dx;
		if ((bottom && oB == oe.t) || (top && oT == oe.b))
			shiftY = dy;
		if (shiftX == 0 && shiftY == 0)
			continue;
		o->SetPosition(o->posX + shiftX, o->posY + shiftY);
		// Only the sides facing the movement are passed on: a shift of 5 to the right sets right
		// alone, so o pushes what is ahead of it.
		MoveConnectedWindows(o, shiftX < 0, shiftX > 0, shiftY < 0, shiftY > 0, shiftX, shiftY, connected ? &remaining : NULL);
	}
}
