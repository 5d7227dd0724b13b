/*
 * Turns SDL key codes into Windows virtual-key codes, scan codes and message parameters, and keeps
 * the key table that GetKeyState answers from. PlatformTranslateKey names the key,
 * PlatformMakeKeyLParam packs its scan code and extended flag into the message parameter, and
 * PlatformRecordKeyState takes both out again to tell left modifiers from right ones. The shared
 * state is keyStates, whose entries are atomic; lock toggles are not kept there but asked from
 * SDL. A key whose release is not recorded reads as down until PlatformClearKeyState runs.
 */
#include "platform/keys.h"

#include <atomic>

#include <SDL2/SDL.h>

namespace {

// Bit 7: down.
std::atomic<uint8_t> keyStates[256];

PLATFORM_KEY Key(uint8_t vk, uint8_t scanCode, bool extended = false) {
	PLATFORM_KEY key = {vk, scanCode, extended};
	return key;
}

// Set-1 scan codes of the letters A to Z.
const uint8_t letterScanCodes[26] = {
	0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
	0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

}

// Tries the ranges first, as SDL numbers those keys in a row, then a switch for the rest. The
// virtual code may depend on layout and Num Lock, while the scan code depends only on the key's
// place.
PLATFORM_KEY PlatformTranslateKey(int sdlScancode, int sdlKeycode, int sdlMod) {
	if (sdlScancode >= SDL_SCANCODE_A && sdlScancode <= SDL_SCANCODE_Z) {
		// Letters follow the layout, as virtual keys do; the scan code stays the place.
		int place = sdlScancode - SDL_SCANCODE_A;
		// On a French layout the key at the place of Q gives the keycode 'a': place is 16 and
		// letter 0, so the result is 'A' with scan code 0x10. A keycode outside a to z, as on a
		// Cyrillic layout, falls back to the letter of the place.
		int letter = (sdlKeycode >= 'a' && sdlKeycode <= 'z') ? sdlKeycode - 'a' : place;
		return Key((uint8_t)('A' + letter), letterScanCodes[place]);
	}
	if (sdlScancode >= SDL_SCANCODE_1 && sdlScancode <= SDL_SCANCODE_0) {
		int n = sdlScancode - SDL_SCANCODE_1;
		// SDL puts 0 after 9, so n is 9 for the 0 key. The 5 key has n = 4 and gives '5' with
		// 0x06; the 0 key gives '0' with 0x0B.
		return Key((uint8_t)(n == 9 ? '0' : '1' + n), (uint8_t)(0x02 + n));
	}
	if (sdlScancode >= SDL_SCANCODE_F1 && sdlScancode <= SDL_SCANCODE_F12) {
		int n = sdlScancode - SDL_SCANCODE_F1;
		// The scan codes run on only up to F10 (0x44); F11 and F12 go on from 0x57.
		return Key((uint8_t)(VK_F1 + n), (uint8_t)(n < 10 ? 0x3B + n : 0x57 + n - 10));
	}
	if (sdlScancode >= SDL_SCANCODE_F13 && sdlScancode <= SDL_SCANCODE_F24)
		return Key((uint8_t)(VK_F13 + sdlScancode - SDL_SCANCODE_F13), (uint8_t)(0x64 + sdlScancode - SDL_SCANCODE_F13));

	bool numLock = (sdlMod & KMOD_NUM) != 0;
	switch (sdlScancode) {
	case SDL_SCANCODE_RETURN: return Key(VK_RETURN, 0x1C);
	case SDL_SCANCODE_ESCAPE: return Key(VK_ESCAPE, 0x01);
	case SDL_SCANCODE_BACKSPACE: return Key(VK_BACK, 0x0E);
	case SDL_SCANCODE_TAB: return Key(VK_TAB, 0x0F);
	case SDL_SCANCODE_SPACE: return Key(VK_SPACE, 0x39);
	case SDL_SCANCODE_MINUS: return Key(VK_OEM_MINUS, 0x0C);
	case SDL_SCANCODE_EQUALS: return Key(VK_OEM_PLUS, 0x0D);
	case SDL_SCANCODE_LEFTBRACKET: return Key(VK_OEM_4, 0x1A);
	case SDL_SCANCODE_RIGHTBRACKET: return Key(VK_OEM_6, 0x1B);
	case SDL_SCANCODE_BACKSLASH: return Key(VK_OEM_5, 0x2B);
	case SDL_SCANCODE_NONUSHASH: return Key(VK_OEM_5, 0x2B);
	case SDL_SCANCODE_SEMICOLON: return Key(VK_OEM_1, 0x27);
	case SDL_SCANCODE_APOSTROPHE: return Key(VK_OEM_7, 0x28);
	case SDL_SCANCODE_GRAVE: return Key(VK_OEM_3, 0x29);
	case SDL_SCANCODE_COMMA: return Key(VK_OEM_COMMA, 0x33);
	case SDL_SCANCODE_PERIOD: return Key(VK_OEM_PERIOD, 0x34);
	case SDL_SCANCODE_SLASH: return Key(VK_OEM_2, 0x35);
	case SDL_SCANCODE_NONUSBACKSLASH: return Key(VK_OEM_102, 0x56);
	case SDL_SCANCODE_CAPSLOCK: return Key(VK_CAPITAL, 0x3A);
	case SDL_SCANCODE_PRINTSCREEN: return Key(VK_SNAPSHOT, 0x37, true);
	case SDL_SCANCODE_SCROLLLOCK: return Key(VK_SCROLL, 0x46);
	// Pause and Num Lock share scan code 0x45, so only the extended flag keeps them apart there.
	case SDL_SCANCODE_PAUSE: return Key(VK_PAUSE, 0x45);
	// This block has the keypad's scan codes; the extended flag is what tells Insert here from
	// Insert on keypad 0 with Num Lock off.
	case SDL_SCANCODE_INSERT: return Key(VK_INSERT, 0x52, true);
	case SDL_SCANCODE_HOME: return Key(VK_HOME, 0x47, true);
	case SDL_SCANCODE_PAGEUP: return Key(VK_PRIOR, 0x49, true);
	case SDL_SCANCODE_DELETE: return Key(VK_DELETE, 0x53, true);
	case SDL_SCANCODE_END: return Key(VK_END, 0x4F, true);
	case SDL_SCANCODE_PAGEDOWN: return Key(VK_NEXT, 0x51, true);
	case SDL_SCANCODE_RIGHT: return Key(VK_RIGHT, 0x4D, true);
	case SDL_SCANCODE_LEFT: return Key(VK_LEFT, 0x4B, true);
	case SDL_SCANCODE_DOWN: return Key(VK_DOWN, 0x50, true);
	case SDL_SCANCODE_UP: return Key(VK_UP, 0x48, true);
	case SDL_SCANCODE_NUMLOCKCLEAR: return Key(VK_NUMLOCK, 0x45, true);
	case SDL_SCANCODE_KP_DIVIDE: return Key(VK_DIVIDE, 0x35, true);
	case SDL_SCANCODE_KP_MULTIPLY: return Key(VK_MULTIPLY, 0x37);
	case SDL_SCANCODE_KP_MINUS: return Key(VK_SUBTRACT, 0x4A);
	case SDL_SCANCODE_KP_PLUS: return Key(VK_ADD, 0x4E);
	// Differs from the main Enter key by the extended flag alone.
	case SDL_SCANCODE_KP_ENTER: return Key(VK_RETURN, 0x1C, true);
	// The keypad is never extended, whichever code Num Lock gives it.
	case SDL_SCANCODE_KP_1: return Key(numLock ? VK_NUMPAD1 : VK_END, 0x4F);
	case SDL_SCANCODE_KP_2: return Key(numLock ? VK_NUMPAD2 : VK_DOWN, 0x50);
	case SDL_SCANCODE_KP_3: return Key(numLock ? VK_NUMPAD3 : VK_NEXT, 0x51);
	case SDL_SCANCODE_KP_4: return Key(numLock ? VK_NUMPAD4 : VK_LEFT, 0x4B);
	case SDL_SCANCODE_KP_5: return Key(numLock ? VK_NUMPAD5 : VK_CLEAR, 0x4C);
	case SDL_SCANCODE_KP_6: return Key(numLock ? VK_NUMPAD6 : VK_RIGHT, 0x4D);
	case SDL_SCANCODE_KP_7: return Key(numLock ? VK_NUMPAD7 : VK_HOME, 0x47);
	case SDL_SCANCODE_KP_8: return Key(numLock ? VK_NUMPAD8 : VK_UP, 0x48);
	case SDL_SCANCODE_KP_9: return Key(numLock ? VK_NUMPAD9 : VK_PRIOR, 0x49);
	case SDL_SCANCODE_KP_0: return Key(numLock ? VK_NUMPAD0 : VK_INSERT, 0x52);
	case SDL_SCANCODE_KP_PERIOD: return Key(numLock ? VK_DECIMAL : VK_DELETE, 0x53);
	case SDL_SCANCODE_APPLICATION: return Key(VK_APPS, 0x5D, true);
	// Messages carry the shared code of a modifier; left and right differ in scan code and flag.
	case SDL_SCANCODE_LCTRL: return Key(VK_CONTROL, 0x1D);
	case SDL_SCANCODE_RCTRL: return Key(VK_CONTROL, 0x1D, true);
	case SDL_SCANCODE_LSHIFT: return Key(VK_SHIFT, 0x2A);
	case SDL_SCANCODE_RSHIFT: return Key(VK_SHIFT, 0x36);
	case SDL_SCANCODE_LALT: return Key(VK_MENU, 0x38);
	case SDL_SCANCODE_RALT: return Key(VK_MENU, 0x38, true);
	case SDL_SCANCODE_LGUI: return Key(VK_LWIN, 0x5B, true);
	case SDL_SCANCODE_RGUI: return Key(VK_RWIN, 0x5C, true);
	// A key without an entry comes back as code 0 with scan code 0.
	default: return Key(0, 0);
	}
}

// The low 16 bits hold a repeat count of 1 and bits 16 to 23 the scan code: 0x1D starts as
// 0x001D0001 before the flags are added. PlatformRecordKeyState reads the same layout, so the two
// must change together.
LPARAM PlatformMakeKeyLParam(const PLATFORM_KEY& key, bool altDown, bool wasDown, bool keyUp) {
	uint32_t lParam = 1 | ((uint32_t)key.scanCode << 16);
	if (key.extended)
		lParam |= KF_EXTENDED_BIT;
	if (altDown)
		lParam |= KF_ALTDOWN_BIT;
	if (wasDown)
		lParam |= KF_REPEAT_BIT;
	if (keyUp)
		lParam |= KF_UP_BIT;
	// The parameter is a 32-bit value; kept unsigned so bit 31 does not spread.
	return (LPARAM)lParam;
}

// Gives the character a key types by itself or with Ctrl, or 0 when it types none here. Alt alone
// changes nothing; only together with Ctrl does it suppress the character.
unsigned char PlatformControlChar(UINT vk, bool shift, bool ctrl, bool alt) {
	(void)shift;
	// Ctrl with Alt is how the right Alt key types on many layouts: no control characters then.
	if (ctrl && alt)
		return 0;
	switch (vk) {
	case VK_BACK: return ctrl ? 127 : 8;
	case VK_TAB: return ctrl ? 0 : 9;
	case VK_RETURN: return ctrl ? 10 : 13;
	case VK_ESCAPE: return 27;
	case VK_SPACE: return ctrl ? ' ' : 0;
	}
	// Ctrl+A to Ctrl+Z give 1 to 26: for C, 'C' - 'A' + 1 is 3.
	if (ctrl && vk >= 'A' && vk <= 'Z')
		return (unsigned char)(vk - 'A' + 1);
	return 0;
}

// Bit 15 of the result means down, which makes the short negative; bit 0 means a lock is on. Codes
// outside the table read as up.
short GetKeyState(int vk) {
	if (vk < 0 || vk > 255)
		return 0;
	unsigned short state = (keyStates[vk].load() & 0x80) ? 0x8000 : 0;
	int toggle = 0;
	if (vk == VK_CAPITAL)
		toggle = KMOD_CAPS;
	else if (vk == VK_NUMLOCK)
		toggle = KMOD_NUM;
	else if (vk == VK_SCROLL)
		toggle = KMOD_SCROLL;
	// The toggle is SDL's present state, so it is right even for a lock switched before any key
	// was recorded.
	if (toggle && (SDL_GetModState() & toggle))
		state |= 1;
	return (short)state;
}

// Must get the parameter as PlatformMakeKeyLParam packs it, since a shared modifier code alone
// does not say which side moved.
void PlatformRecordKeyState(UINT vk, LPARAM lParam, bool down) {
	if (vk > 255)
		return;
	uint8_t value = down ? 0x80 : 0;
	bool extended = ((uint32_t)lParam & KF_EXTENDED_BIT) != 0;
	uint8_t scanCode = (uint8_t)(((uint32_t)lParam >> 16) & 0xFF);

	int side = -1;
	int left = 0, right = 0;
	// Right Shift is not an extended key, so its scan code 0x36 decides; Ctrl and Alt go by the
	// flag.
	if (vk == VK_SHIFT) { left = VK_LSHIFT; right = VK_RSHIFT; side = (scanCode == 0x36) ? right : left; }
	else if (vk == VK_CONTROL) { left = VK_LCONTROL; right = VK_RCONTROL; side = extended ? right : left; }
	else if (vk == VK_MENU) { left = VK_LMENU; right = VK_RMENU; side = extended ? right : left; }

	if (side < 0) {
		keyStates[vk].store(value);
		return;
	}
	// The shared code is down while either side is.
	keyStates[side].store(value);
	// The side is stored first so that this sees the new state. With both Shifts down, letting go
	// of the left leaves VK_RSHIFT at 0x80, and VK_SHIFT stays down.
	bool any = (keyStates[left].load() | keyStates[right].load()) & 0x80;
	keyStates[vk].store(any ? 0x80 : 0);
}

void PlatformClearKeyState() {
	for (int i = 0; i < 256; i++)
		keyStates[i].store(0);
}
