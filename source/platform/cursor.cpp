/*
 * Hands out pointers into one static table as cursor handles and tracks the current one, creating
 * each SDL cursor lazily when it is set.
 */
#include "platform/cursor.h"

#include <atomic>

#include <SDL2/SDL.h>

struct PLATFORM_CURSOR {
	int name;
	SDL_SystemCursor shape;
	SDL_Cursor* cursor;
};

namespace {

PLATFORM_CURSOR cursors[] = {
	{IDC_ARROW, SDL_SYSTEM_CURSOR_ARROW, NULL},
	{IDC_CROSS, SDL_SYSTEM_CURSOR_CROSSHAIR, NULL},
	{IDC_SIZENWSE, SDL_SYSTEM_CURSOR_SIZENWSE, NULL},
	{IDC_SIZENESW, SDL_SYSTEM_CURSOR_SIZENESW, NULL},
	{IDC_SIZEWE, SDL_SYSTEM_CURSOR_SIZEWE, NULL},
	{IDC_SIZENS, SDL_SYSTEM_CURSOR_SIZENS, NULL},
	{IDC_SIZEALL, SDL_SYSTEM_CURSOR_SIZEALL, NULL},
};

std::atomic<PLATFORM_CURSOR*> current(NULL);

}

HCURSOR LoadCursor(HINSTANCE, int cursorName) {
	for (PLATFORM_CURSOR& c : cursors)
		if (c.name == cursorName)
			return &c;
	return NULL;
}

HCURSOR SetCursor(HCURSOR cursor) {
	// Swapped before the video check, so GetCursor reports the new handle even when nothing can be
	// shown.
	PLATFORM_CURSOR* old = current.exchange(cursor);
	if (!cursor || !SDL_WasInit(SDL_INIT_VIDEO))
		return old;
	// SDL makes cursors only once a display is open, so the shape is made on first use.
	if (!cursor->cursor)
		cursor->cursor = SDL_CreateSystemCursor(cursor->shape);
	// If creation failed, the shape on screen stays and the next SetCursor with this handle tries
	// again.
	if (cursor->cursor)
		SDL_SetCursor(cursor->cursor);
	return old;
}

HCURSOR GetCursor() {
	return current.load();
}
