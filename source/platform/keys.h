#ifndef __PLATFORM_KEYS_H_
#define __PLATFORM_KEYS_H_

#include <cstdint>

#include "platform/types.h"

// Virtual-key codes. Hot-key files store these numbers, so they are fixed.
enum {
	VK_LBUTTON = 0x01,
	VK_RBUTTON = 0x02,
	VK_MBUTTON = 0x04,
	VK_BACK = 0x08,
	VK_TAB = 0x09,
	VK_CLEAR = 0x0C,
	VK_RETURN = 0x0D,
	VK_SHIFT = 0x10,
	VK_CONTROL = 0x11,
	VK_MENU = 0x12,
	VK_PAUSE = 0x13,
	VK_CAPITAL = 0x14,
	VK_ESCAPE = 0x1B,
	VK_SPACE = 0x20,
	VK_PRIOR = 0x21,
	VK_NEXT = 0x22,
	VK_END = 0x23,
	VK_HOME = 0x24,
	VK_LEFT = 0x25,
	VK_UP = 0x26,
	VK_RIGHT = 0x27,
	VK_DOWN = 0x28,
	VK_SNAPSHOT = 0x2C,
	VK_INSERT = 0x2D,
	VK_DELETE = 0x2E,
	// '0' to '9' and 'A' to 'Z' are their own codes.
	VK_LWIN = 0x5B,
	VK_RWIN = 0x5C,
	VK_APPS = 0x5D,
	VK_NUMPAD0 = 0x60,
	VK_NUMPAD1 = 0x61,
	VK_NUMPAD2 = 0x62,
	VK_NUMPAD3 = 0x63,
	VK_NUMPAD4 = 0x64,
	VK_NUMPAD5 = 0x65,
	VK_NUMPAD6 = 0x66,
	VK_NUMPAD7 = 0x67,
	VK_NUMPAD8 = 0x68,
	VK_NUMPAD9 = 0x69,
	VK_MULTIPLY = 0x6A,
	VK_ADD = 0x6B,
	VK_SEPARATOR = 0x6C,
	VK_SUBTRACT = 0x6D,
	VK_DECIMAL = 0x6E,
	VK_DIVIDE = 0x6F,
	VK_F1 = 0x70,
	VK_F2 = 0x71,
	VK_F3 = 0x72,
	VK_F4 = 0x73,
	VK_F5 = 0x74,
	VK_F6 = 0x75,
	VK_F7 = 0x76,
	VK_F8 = 0x77,
	VK_F9 = 0x78,
	VK_F10 = 0x79,
	VK_F11 = 0x7A,
	VK_F12 = 0x7B,
	VK_F13 = 0x7C,
	VK_F24 = 0x87,
	VK_NUMLOCK = 0x90,
	VK_SCROLL = 0x91,
	VK_LSHIFT = 0xA0,
	VK_RSHIFT = 0xA1,
	VK_LCONTROL = 0xA2,
	VK_RCONTROL = 0xA3,
	VK_LMENU = 0xA4,
	VK_RMENU = 0xA5,
	VK_OEM_1 = 0xBA,
	VK_OEM_PLUS = 0xBB,
	VK_OEM_COMMA = 0xBC,
	VK_OEM_MINUS = 0xBD,
	VK_OEM_PERIOD = 0xBE,
	VK_OEM_2 = 0xBF,
	VK_OEM_3 = 0xC0,
	VK_OEM_4 = 0xDB,
	VK_OEM_5 = 0xDC,
	VK_OEM_6 = 0xDD,
	VK_OEM_7 = 0xDE,
	VK_OEM_102 = 0xE2,
};

// Bits of a key message's second parameter.
#define KF_EXTENDED_BIT (1u << 24)
#define KF_ALTDOWN_BIT (1u << 29)
#define KF_REPEAT_BIT (1u << 30)
#define KF_UP_BIT (1u << 31)

// One physical key as the window messages name it.
struct PLATFORM_KEY {
	uint8_t vk;
	uint8_t scanCode;
	bool extended;
};

// The virtual key of an SDL key (scan code, key symbol, modifier state); vk 0 for
// keys the program has no code for. The keypad's digits and point are the
// navigation keys while Num Lock is off, as the keyboard driver makes them.
PLATFORM_KEY PlatformTranslateKey(int sdlScancode, int sdlKeycode, int sdlMod);

// The second parameter of a key message: repeat count 1, scan code, extended-key
// flag, Alt flag, previous state and transition.
LPARAM PlatformMakeKeyLParam(const PLATFORM_KEY& key, bool altDown, bool wasDown, bool keyUp);

// The control character a key-down types (Backspace 8, Tab 9, Enter 13, Escape 27,
// Ctrl+A..Z 1..26, Ctrl+Space a blank), or 0 when the key types nothing of itself.
unsigned char PlatformControlChar(UINT vk, bool shift, bool ctrl, bool alt);

// The state of a key as of the messages taken so far: bit 15 set while it is down,
// bit 0 the toggle state (the lock keys' states come from the live modifier state).
short GetKeyState(int vk);

// Records a key message taken from the queue into the state GetKeyState reports.
void PlatformRecordKeyState(UINT vk, LPARAM lParam, bool down);
// All keys up, as after the window lost the keyboard.
void PlatformClearKeyState();

#endif
