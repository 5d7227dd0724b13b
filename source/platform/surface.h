#ifndef __PLATFORM_SURFACE_H_
#define __PLATFORM_SURFACE_H_

#include <cstdint>

#include "platform/types.h"

// What the renderer asks of a window: an OpenGL context, or a place to
// present a picture it drew itself.

typedef void* GLCONTEXT;
struct RECT;

// Makes an OpenGL compatibility context for the window and makes it current.
// Null when the window cannot have one.
GLCONTEXT PlatformCreateGLContext(HWND hWnd, int depthBits);
bool PlatformMakeGLContextCurrent(HWND hWnd, GLCONTEXT context);
void PlatformDeleteGLContext(GLCONTEXT context);
void PlatformSwapGLBuffers(HWND hWnd);

// Copies a picture of 32-bit pixels (A8R8G8B8 in memory order B, G, R, A),
// rows from the top, into the window's client area and shows it. The picture
// is drawn at the top-left corner and cut to the client area. With changed,
// only those count rectangles of the picture are new: the rest is what was shown
// last, and is shown again only where the window lost it (exposed, resized).
// None shows nothing new.
bool PlatformPresentPicture(HWND hWnd, const uint32_t* pixels, int width, int height, int pitchBytes,
	const RECT* changed = nullptr, int count = 0);

// Places the window so that its client area starts at (x, y) on the screen and
// is exactly width by height pixels.
bool PlatformSetClientRect(HWND hWnd, int x, int y, int width, int height);

// The client area's size in pixels.
bool PlatformGetClientSize(HWND hWnd, int* width, int* height);

#endif
