#ifndef __PLATFORM_TYPES_H_
#define __PLATFORM_TYPES_H_

#include <cstdint>

struct SDL_Window;

// The handle of a window of the platform layer.
typedef SDL_Window* HWND;

typedef unsigned int UINT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;

#endif
