#ifndef __PLATFORM_SHELL_H_
#define __PLATFORM_SHELL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"

// Opens a web address or a document with the desktop's opener (xdg-open), or
// starts a program with the parameters (split at blanks, double quotes group)
// in the folder given (the caller's when empty). Nothing goes through a shell:
// an address reaches the opener as one argument, whatever it holds. Paths may
// use "\". Only the "open" operation (or none) is known. The result is above 32
// when the process started, 2 when there was nothing to start or it failed.
intptr_t ShellExecuteA(HWND hWnd, const char* operation, const char* file, const char* parameters,
	const char* directory, int showCmd);

// The words of a parameter line as the started program receives them.
std::vector<std::string> PlatformSplitParameters(const std::string& parameters);

#endif
