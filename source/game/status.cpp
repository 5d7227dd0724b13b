/*
 * Keeps the player's condition bits and a timer for each condition number, and draws them as a
 * column of cooldown icons. SetIcons() and SetPeriod() change just the data; the window shows the
 * change when UpdateContainer() rebuilds the column. The bits decide which icons appear, so a
 * timer whose bit is clear stays stored but is not drawn.
 */
#include "game/status.h"

#include <cstddef>

#include "core/allocator.h"
#include "gui/window.h"
#include "media/icons.h"

MUTEX Status::lockStatus;

Status::Status() : icons(0) { }

Status::~Status() { }

void Status::SetIcons(uint16_t icons) {
	this->icons = icons;
}

uint16_t Status::GetIcons() {
	return icons;
}

void Status::SetPeriod(uint8_t number, uint32_t period) {
	LOCKCLASS lockClass(lockStatus);
	time_lt now = RealTime::getTime();
	StatusTimes::iterator it = times.find(number);
	if (it != times.end()) {
		// Compared on the low 32 bits as a signed difference, so that the clock's high
		// bits never make a repeat look like a new timer.
		uint32_t storedEnd = (uint32_t)(it->second.first + it->second.second);
		uint32_t newEnd = (uint32_t)(now + period);
		// A timer started at 10000 for 5000 ends at 15000. A repeat at 12000 with 3400 left ends
		// at 15400, a difference of -400, and is dropped; one with 10000 left ends at 22000 and
		// replaces it.
		int32_t diff = (int32_t)(storedEnd - newEnd);
		if (diff >= -1000 && diff <= 1000)
			return;
	}
	times[number] = std::make_pair(now, period);
}

std::pair<time_lt, uint32_t> Status::GetPeriod(uint8_t number) {
	LOCKCLASS lockClass(lockStatus);
	StatusTimes::iterator it = times.find(number);
	return (it != times.end() ? it->second : std::make_pair((time_lt)0, (uint32_t)0));
}

void Status::SetContainer(WindowElementContainer* container) {
	view.AttachLocked(lockStatus, container);
}

void Status::ReleaseContainer(uint32_t containerID) {
	view.ReleaseLocked(lockStatus, containerID);
}

void Status::UpdateContainer() {
	LOCKCLASS lockClassWindows(Windows::lockWindows);
	LOCKCLASS lockClass(lockStatus);

	Window* wnd = NULL;
	WindowTemplate* wndTemplate = NULL;
	WindowElementContainer* container = view.Clean(wnd, wndTemplate);
	if (!container)
		return;
	int height = 0;
	if (wnd && wnd->GetWindowContainer())
		height = wnd->GetWindowContainer()->GetIntSize().y;

	int n = 0;
	// Bit k stands for condition k + 1: icons = 5 draws condition 1 at y = 0 and condition 3 at y
	// = 32, with no gap for the clear bit between them.
	for (int k = 0; k < 15; k++) {
		if (!(icons & (1 << k)))
			continue;
		uint8_t number = (uint8_t)(k + 1);
		StatusTimes::iterator it = times.find(number);
		// A condition without a timer still gets its icon, with a cast time and period of 0.
		std::pair<time_lt, uint32_t> timer = (it != times.end() ? it->second : std::make_pair((time_lt)0, (uint32_t)0));
		WindowElementCooldown* element = new(M_PLACE) WindowElementCooldown;
		element->Create(0, 0, 32 * n, 32, 32, wndTemplate);
		element->SetCast(timer.first, timer.second);
		element->SetIcon(Icons::GetStatusIcon(number));
		container->AddElement(element);
		n++;
	}
	// Two icons in a content height of 200 put the column at y = 136.
	container->SetPosition(0, height - 32 * n);
	container->SetSize(32, (unsigned short)(32 * n));
}
