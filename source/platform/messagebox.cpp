/*
 * Answers the Windows message box call with SDL's box, or with a line on stderr when no dialog may
 * or can be shown. MessageBoxA takes the buttons and the default from the type bits, and both ways
 * out return one of the Windows answer codes. The texts become UTF-8 only for SDL.
 */
#include "platform/messagebox.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <SDL.h>

namespace {

struct BoxButton {
	int id;
	// Points to a string literal, so it outlives the vector and nobody frees it.
	const char* label;
};

// The order counts: the default button is chosen by its index in this list. An unknown type gets a
// lone OK, so the list is never empty.
std::vector<BoxButton> GetButtons(UINT type) {
	switch (type & MB_TYPEMASK) {
		case MB_OKCANCEL: return { { IDOK, "OK" }, { IDCANCEL, "Cancel" } };
		case MB_ABORTRETRYIGNORE: return { { IDABORT, "Abort" }, { IDRETRY, "Retry" }, { IDIGNORE, "Ignore" } };
		case MB_YESNOCANCEL: return { { IDYES, "Yes" }, { IDNO, "No" }, { IDCANCEL, "Cancel" } };
		case MB_YESNO: return { { IDYES, "Yes" }, { IDNO, "No" } };
		case MB_RETRYCANCEL: return { { IDRETRY, "Retry" }, { IDCANCEL, "Cancel" } };
		default: return { { IDOK, "OK" } };
	}
}

size_t GetDefaultButton(UINT type, size_t count) {
	// MB_DEFBUTTON2 (0x100) becomes index 1. MB_DEFBUTTON3 on a Yes/No box gives 2, past the end,
	// and falls back to the first button.
	size_t index = (type & MB_DEFMASK) >> 8;
	return index < count ? index : 0;
}

// Windows-1252 to UTF-8, for SDL.
std::string ToUTF8(const char* text) {
	static const unsigned short high[32] = {
		0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
		0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
	};
	std::string out;
	// Read as unsigned, so bytes from 0x80 up can index the table. A null text gives an empty
	// string.
	for (const unsigned char* p = (const unsigned char*)text; p && *p; p++) {
		unsigned int c = *p;
		if (c >= 0x80 && c < 0xA0)
			c = high[c - 0x80];
		if (c < 0x80)
			out.push_back((char)c);
		else if (c < 0x800) {
			out.push_back((char)(0xC0 | (c >> 6)));
			out.push_back((char)(0x80 | (c & 0x3F)));
		}
		else {
			// The euro sign, byte 0x80, becomes 0x20AC and is written as E2 82 AC.
			out.push_back((char)(0xE0 | (c >> 12)));
			out.push_back((char)(0x80 | ((c >> 6) & 0x3F)));
			out.push_back((char)(0x80 | (c & 0x3F)));
		}
	}
	return out;
}

// VELMORA_NO_DIALOGS counts even when set to nothing, while a display variable must have a value.
bool DialogsAllowed() {
	if (getenv("VELMORA_NO_DIALOGS"))
		return false;
	const char* x11 = getenv("DISPLAY");
	const char* wayland = getenv("WAYLAND_DISPLAY");
	return (x11 && *x11) || (wayland && *wayland);
}

}

int MessageBoxA(HWND hWnd, const char* text, const char* caption, UINT type) {
	std::vector<BoxButton> buttons = GetButtons(type);
	size_t defaultButton = GetDefaultButton(type, buttons.size());

	if (DialogsAllowed()) {
		// These strings must live until the box is closed, as the box data holds only pointers
		// into them.
		std::string title = ToUTF8(caption);
		std::string message = ToUTF8(text);

		std::vector<SDL_MessageBoxButtonData> data(buttons.size());
		for (size_t i = 0; i < buttons.size(); i++) {
			data[i].flags = 0;
			if (i == defaultButton)
				data[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
			// Escape gives the answer the other system gives when a box is closed.
			if (buttons[i].id == IDCANCEL || (buttons.size() == 1))
				data[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
			// SDL hands this number back as the answer, so no mapping is needed afterwards.
			data[i].buttonid = buttons[i].id;
			data[i].text = buttons[i].label;
		}

		Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
		UINT icon = type & MB_ICONMASK;
		if (icon == MB_ICONHAND)
			flags = SDL_MESSAGEBOX_ERROR;
		else if (icon == MB_ICONEXCLAMATION)
			flags = SDL_MESSAGEBOX_WARNING;

		SDL_MessageBoxData box;
		box.flags = flags;
		box.window = hWnd;
		box.title = title.c_str();
		box.message = message.c_str();
		box.numbuttons = (int)data.size();
		box.buttons = data.data();
		box.colorScheme = NULL;

		int answer = 0;
		// The answer codes start at 1, so anything else means that no button was chosen.
		if (SDL_ShowMessageBox(&box, &answer) == 0 && answer > 0)
			return answer;
		// A box that cannot be shown must not lose its text.
	}

	fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
	fflush(stderr);
	return buttons[defaultButton].id;
}
