#include "gui/window.h"

// Not built yet.
Window* Windows::OpenWindow(WINDOW_TYPE, Game*) {
	return NULL;
}

// Not built yet.
Window* Windows::OpenWindow(WINDOW_TYPE, Game*, ThingData*) {
	return NULL;
}

// ---- Calls of the game connection (kept together) ----

// Not built yet.
Window* Windows::OpenWindow(WINDOW_TYPE, std::string) {
	return NULL;
}

// Not built yet.
Window* Windows::OpenWindow(WINDOW_TYPE, Game*, std::string, uint8_t) {
	return NULL;
}

// ---- end of the calls of the game connection ----
