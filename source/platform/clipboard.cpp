/*
 * Moves text between the desktop clipboard, which SDL handles as UTF-8, and the client's
 * Windows-1252 strings.
 */
#include "platform/clipboard.h"

#include <SDL2/SDL.h>

#include "platform/codepage.h"

std::string PlatformGetClipboardText() {
	if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_HasClipboardText())
		return "";
	char* text = SDL_GetClipboardText();
	if (!text)
		return "";
	std::string result = UTF8ToCP1252(text);
	// SDL allocated this text, so SDL_free releases it.
	SDL_free(text);
	return result;
}

bool PlatformSetClipboardText(const std::string& text) {
	if (!SDL_WasInit(SDL_INIT_VIDEO))
		return false;
	return SDL_SetClipboardText(CP1252ToUTF8(text).c_str()) == 0;
}
