#include "platform/surface.h"

#include "platform/window.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <SDL2/SDL.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMORA_STREAM_ROWS 1
#endif

GLCONTEXT PlatformCreateGLContext(HWND hWnd, int depthBits) {
	if (!hWnd)
		return NULL;

	SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
	SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
	SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
	SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
	SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
	SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
	SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
	SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
	SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depthBits);

	SDL_GLContext context = SDL_GL_CreateContext(hWnd);
	if (!context && depthBits != 0) {
		SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
		context = SDL_GL_CreateContext(hWnd);
	}
	if (context)
		SDL_GL_MakeCurrent(hWnd, context);
	return (GLCONTEXT)context;
}

bool PlatformMakeGLContextCurrent(HWND hWnd, GLCONTEXT context) {
	return hWnd && SDL_GL_MakeCurrent(hWnd, (SDL_GLContext)context) == 0;
}

void PlatformDeleteGLContext(GLCONTEXT context) {
	if (context)
		SDL_GL_DeleteContext((SDL_GLContext)context);
}

void PlatformSwapGLBuffers(HWND hWnd) {
	if (hWnd)
		SDL_GL_SwapWindow(hWnd);
}

namespace {

const char* const SHOWN_SURFACE = "velmora.shownSurface";
const char* const WHOLE_PICTURE = "velmora.wholePicture";

// Marks a window whose shown pixels may be lost: the next present shows the whole picture.
int NoteLostPixels(void*, SDL_Event* event) {
	if (event->type != SDL_WINDOWEVENT)
		return 0;
	switch (event->window.event) {
		case SDL_WINDOWEVENT_EXPOSED:
		case SDL_WINDOWEVENT_SHOWN:
		case SDL_WINDOWEVENT_RESTORED:
		case SDL_WINDOWEVENT_MAXIMIZED:
		case SDL_WINDOWEVENT_RESIZED:
		case SDL_WINDOWEVENT_SIZE_CHANGED:
			if (SDL_Window* window = SDL_GetWindowFromID(event->window.windowID))
				SDL_SetWindowData(window, WHOLE_PICTURE, (void*)1);
			break;
		default:
			break;
	}
	return 0;
}

#ifdef VELMORA_STREAM_ROWS
// Stores that go past the caches: the window's pixels are next read by the
// display, not by this process, so nothing is gained by first reading each of
// their lines into the cache only to write it over (as an ordinary copy does).
// Rows are written 128 bytes at a time from the first 32-byte boundary.
__attribute__((target("avx"))) void StreamRowAVX(uint8_t* to, const uint8_t* from, size_t bytes) {
	size_t head = (size_t)(-(uintptr_t)to & 31);
	memcpy(to, from, head);
	size_t i = head;
	for (; i + 128 <= bytes; i += 128) {
		__m256i a = _mm256_loadu_si256((const __m256i*)(from + i));
		__m256i b = _mm256_loadu_si256((const __m256i*)(from + i + 32));
		__m256i c = _mm256_loadu_si256((const __m256i*)(from + i + 64));
		__m256i d = _mm256_loadu_si256((const __m256i*)(from + i + 96));
		_mm256_stream_si256((__m256i*)(to + i), a);
		_mm256_stream_si256((__m256i*)(to + i + 32), b);
		_mm256_stream_si256((__m256i*)(to + i + 64), c);
		_mm256_stream_si256((__m256i*)(to + i + 96), d);
	}
	memcpy(to + i, from + i, bytes - i);
}
#endif

// Copies rows of a picture into the window's pixels.
void CopyRows(uint8_t* to, int toPitch, const uint8_t* from, int fromPitch, size_t rowBytes, int rows) {
#ifdef VELMORA_STREAM_ROWS
	// Short rows are not worth the stores' setting up.
	static const bool avx = __builtin_cpu_supports("avx");
	if (avx && rowBytes >= 256) {
		for (int y = 0; y < rows; y++, from += fromPitch, to += toPitch)
			StreamRowAVX(to, from, rowBytes);
		// The streamed stores are seen by others before whatever comes after.
		_mm_sfence();
		return;
	}
#endif
	for (int y = 0; y < rows; y++, from += fromPitch, to += toPitch)
		memcpy(to, from, rowBytes);
}

}

bool PlatformPresentPicture(HWND hWnd, const uint32_t* pixels, int width, int height, int pitchBytes, const RECT* changed, int count) {
	if (!hWnd || !pixels || width <= 0 || height <= 0)
		return false;

	// The window's own frame buffer (shared memory under X11), not a texture that SDL
	// would draw with OpenGL: where OpenGL is itself a software rasterizer, that
	// drawing cost more than the copy, and its threads kept a core busy at idle.
	// The hint counts when the window's surface is first made; a user's setting of
	// SDL_FRAMEBUFFER_ACCELERATION in the environment comes first.
	SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
	SDL_Surface* surface = SDL_GetWindowSurface(hWnd);
	if (!surface)
		return false;

	// The parts of the picture to show: all of it unless the window still shows
	// the rest, which it does not after its surface was made anew or it lost pixels.
	void* shownSurface = SDL_GetWindowData(hWnd, SHOWN_SURFACE);
	if (!shownSurface) {
		// A window's first picture: the watch is laid again, as video may have been
		// taken down and brought up since (which drops the watches).
		SDL_DelEventWatch(NoteLostPixels, nullptr);
		SDL_AddEventWatch(NoteLostPixels, nullptr);
	}
	bool whole = !changed || shownSurface != surface || SDL_GetWindowData(hWnd, WHOLE_PICTURE);
	SDL_SetWindowData(hWnd, SHOWN_SURFACE, surface);
	SDL_SetWindowData(hWnd, WHOLE_PICTURE, nullptr);
	std::vector<SDL_Rect> parts;
	if (whole) {
		parts.push_back({ 0, 0, width, height });
	} else {
		for (int i = 0; i < count; i++) {
			int x0 = std::max<int>(changed[i].left, 0), y0 = std::max<int>(changed[i].top, 0);
			int x1 = std::min<int>(changed[i].right, width), y1 = std::min<int>(changed[i].bottom, height);
			if (x0 < x1 && y0 < y1)
				parts.push_back({ x0, y0, x1 - x0, y1 - y0 });
		}
		if (parts.empty())
			return true;
	}

	// The picture's alpha byte is not shown. A window of 32-bit pixels in the
	// picture's order (X8R8G8B8, as X11 windows usually are, or A8R8G8B8) takes
	// the picture's rows as they are: each row is one copy, cut to the window.
	Uint32 windowFormat = surface->format->format;
	bool ok = true;
	std::vector<SDL_Rect> shown;
	if (windowFormat == SDL_PIXELFORMAT_RGB888 || windowFormat == SDL_PIXELFORMAT_ARGB8888) {
		if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)
			return false;
		for (SDL_Rect part : parts) {
			int x1 = std::min(part.x + part.w, surface->w), y1 = std::min(part.y + part.h, surface->h);
			if (part.x >= x1 || part.y >= y1)
				continue;
			size_t rowBytes = (size_t)(x1 - part.x) * 4;
			const uint8_t* from = (const uint8_t*)pixels + (size_t)part.y * pitchBytes + (size_t)part.x * 4;
			uint8_t* to = (uint8_t*)surface->pixels + (size_t)part.y * surface->pitch + (size_t)part.x * 4;
			CopyRows(to, surface->pitch, from, pitchBytes, rowBytes, y1 - part.y);
			shown.push_back({ part.x, part.y, x1 - part.x, y1 - part.y });
		}
		if (SDL_MUSTLOCK(surface))
			SDL_UnlockSurface(surface);
	} else {
		// Any other window: SDL converts each pixel.
		SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom((void*)pixels, width, height, 32, pitchBytes, SDL_PIXELFORMAT_ARGB8888);
		if (!picture)
			return false;
		SDL_SetSurfaceBlendMode(picture, SDL_BLENDMODE_NONE);
		for (SDL_Rect part : parts) {
			SDL_Rect to = part;
			ok = ok && SDL_BlitSurface(picture, &part, surface, &to) == 0;
			// The blit cut the rectangle to the window.
			if (to.w > 0 && to.h > 0)
				shown.push_back(to);
		}
		SDL_FreeSurface(picture);
	}
	if (whole)
		return ok && SDL_UpdateWindowSurface(hWnd) == 0;
	return ok && (shown.empty() || SDL_UpdateWindowSurfaceRects(hWnd, shown.data(), (int)shown.size()) == 0);
}

bool PlatformGetClientSize(HWND hWnd, int* width, int* height) {
	if (!hWnd)
		return false;
	SDL_GetWindowSize(hWnd, width, height);
	return true;
}

bool PlatformSetClientRect(HWND hWnd, int x, int y, int width, int height) {
	if (!hWnd || width <= 0 || height <= 0)
		return false;
	// SDL sizes and places the client area itself; the frame is the window manager's.
	SDL_SetWindowPosition(hWnd, x, y);
	SDL_SetWindowSize(hWnd, width, height);
	return true;
}
