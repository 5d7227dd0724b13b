/*
 * Turns window messages into the current state of the mouse and the keyboard, keeping the previous
 * state beside it so that a change can be told by comparing the two. Each update first moves the
 * current values into the old ones and then applies one message, so it should run once per
 * message. Each device has its own lock. UpdateKeyboard may rewrite the message, and UpdateKeyChar
 * relies on that, so the two take the same message in that order.
 */
#include "input.h"

#include <cstring>

#include <SDL2/SDL.h>

#include "platform/cursor.h"
#include "platform/keys.h"

Mouse::Mouse() {
	holder.posX = 0;
	holder.posY = 0;
	holder.type = 0;
	holder.holder = NULL;
	holder.variable = NULL;
	holder.window = NULL;

	// SDL can be asked for the pointer only once its video part is running; before that the mouse
	// starts at 0, 0.
	int x = 0, y = 0;
	if (SDL_WasInit(SDL_INIT_VIDEO))
		SDL_GetGlobalMouseState(&x, &y);
	curX = oldCurX = x;
	curY = oldCurY = y;
	lockX = 0;
	lockY = 0;
	wheel = 0;
	cursor = 0;
	buttons = MOUSE_NONE;

	SetMouseCursor(IDC_ARROW);
}

Mouse::~Mouse() { }

// The fields are written under one lock and GetHolder copies them under the same one, so a reader
// never gets the position of one holder with the window of another.
void Mouse::SetHolder(int32_t posX, int32_t posY, uint8_t _type, void* _window, void* _holder, void* _variable) {
	LOCKCLASS lockClass(lockMouse);
	holder.posX = posX;
	holder.posY = posY;
	holder.type = _type;
	holder.window = _window;
	holder.holder = _holder;
	holder.variable = _variable;
}

HOLDER Mouse::GetHolder() {
	LOCKCLASS lockClass(lockMouse);
	return holder;
}

void Mouse::SetLock(int32_t posX, int32_t posY) {
	LOCKCLASS lockClass(lockMouse);
	lockX = posX;
	lockY = posY;
}

uint16_t Mouse::GetButtons() {
	LOCKCLASS lockClass(lockMouse);
	return buttons;
}

void Mouse::UpdateMouse(const MSG& msg) {
	LOCKCLASS lockClass(lockMouse);
	oldCurX = curX;
	oldCurY = curY;
	// The low six bits are the buttons now and the next six are the buttons before this message:
	// 0x01 becomes 0x41. The cases below then change the current half.
	uint16_t now = buttons & 0x3F;
	buttons = (uint16_t)(now | (now << 6));
	wheel = 0;

	switch (msg.message) {
	case WM_MOUSEMOVE:
		curX = LOWORD(msg.lParam);
		curY = HIWORD(msg.lParam);
		break;
	case WM_LBUTTONDOWN: buttons |= MOUSE_LEFT; break;
	case WM_MBUTTONDOWN: buttons |= MOUSE_MIDDLE; break;
	case WM_RBUTTONDOWN: buttons |= MOUSE_RIGHT; break;
	// Windows sends the double click in place of the second press, so it has to set the plain
	// button as well. The release clears both marks.
	case WM_LBUTTONDBLCLK: buttons |= MOUSE_LEFT | MOUSE_LEFT_DBL; break;
	case WM_MBUTTONDBLCLK: buttons |= MOUSE_MIDDLE | MOUSE_MIDDLE_DBL; break;
	case WM_RBUTTONDBLCLK: buttons |= MOUSE_RIGHT | MOUSE_RIGHT_DBL; break;
	case WM_LBUTTONUP: buttons &= ~(MOUSE_LEFT | MOUSE_LEFT_DBL); break;
	case WM_MBUTTONUP: buttons &= ~(MOUSE_MIDDLE | MOUSE_MIDDLE_DBL); break;
	case WM_RBUTTONUP: buttons &= ~(MOUSE_RIGHT | MOUSE_RIGHT_DBL); break;
	case WM_MOUSEWHEEL:
		// The whole parameter: the rotation in the high word gives the sign.
		wheel = (int32_t)(uint32_t)msg.wParam;
		break;
	}
}

void Mouse::SetMouseCursor(int cursorName) {
	SetCursor(LoadCursor(NULL, cursorName));
}

Keyboard::Keyboard() {
	memset(key, 0, sizeof(key));
	memset(oldKey, 0, sizeof(oldKey));
	capsLock = false;
	numLock = false;
	scrollLock = false;
	keyChar = 0;
	oldKeyChar = 0;
}

Keyboard::~Keyboard() { }

void Keyboard::UpdateKeyboard(MSG& msg) {
	LOCKCLASS lockClass(lockKeyboard);
	memcpy(oldKey, key, sizeof(key));

	// Alt combinations arrive as system keys; the program takes them as plain keys.
	if (msg.message == WM_SYSKEYDOWN)
		msg.message = WM_KEYDOWN;
	else if (msg.message == WM_SYSKEYUP)
		msg.message = WM_KEYUP;

	// The code indexes the key array, so anything above 255 is dropped.
	if (msg.message == WM_KEYDOWN && msg.wParam <= 255) {
		key[msg.wParam] = true;
		if (msg.wParam == VK_CAPITAL)
			capsLock = !capsLock;
		else if (msg.wParam == VK_NUMLOCK)
			numLock = !numLock;
		else if (msg.wParam == VK_SCROLL)
			scrollLock = !scrollLock;
	}
	else if (msg.message == WM_KEYUP && msg.wParam <= 255)
		key[msg.wParam] = false;
}

// Gives one number per message: a character, a special key moved up by 255, or 0 for anything
// else. It knows only WM_KEYDOWN, so Alt combinations count only after UpdateKeyboard has turned
// them into plain keys.
void Keyboard::UpdateKeyChar(const MSG& msg) {
	LOCKCLASS lockClass(lockKeyboard);
	oldKeyChar = keyChar;
	keyChar = 0;

	if (msg.message == WM_CHAR) {
		// Characters are bytes of the code page, so they never meet the key codes above 255.
		keyChar = (unsigned char)msg.wParam;
		return;
	}
	if (msg.message != WM_KEYDOWN)
		return;

	// The extended bit tells the separate arrow keys from those on the keypad. Up is 38 and gives
	// 293 when extended; from the keypad it becomes VK_NUMPAD8, 104, and gives 359.
	bool extended = ((uint32_t)msg.lParam & KF_EXTENDED_BIT) != 0;
	// The keypad's navigation keys give the code of the digit in their place.
	int keypad = 0;
	switch (msg.wParam) {
	case VK_UP: keypad = VK_NUMPAD8; break;
	case VK_DOWN: keypad = VK_NUMPAD2; break;
	case VK_LEFT: keypad = VK_NUMPAD4; break;
	case VK_RIGHT: keypad = VK_NUMPAD6; break;
	case VK_HOME: keypad = VK_NUMPAD7; break;
	case VK_END: keypad = VK_NUMPAD1; break;
	case VK_PRIOR: keypad = VK_NUMPAD9; break;
	case VK_NEXT: keypad = VK_NUMPAD3; break;
	}
	if (keypad != 0)
		keyChar = (extended ? (int32_t)msg.wParam : keypad) + 255;
	else if (msg.wParam == VK_INSERT || msg.wParam == VK_DELETE || msg.wParam == VK_SNAPSHOT ||
		(msg.wParam >= VK_F1 && msg.wParam <= VK_F12))
		keyChar = (int32_t)msg.wParam + 255;
}

// Both arrays are cleared, so comparing old with new shows no release. The Caps, Num and Scroll
// Lock states are kept.
void Keyboard::ResetKeyboardStatus() {
	LOCKCLASS lockClass(lockKeyboard);
	memset(key, 0, sizeof(key));
	memset(oldKey, 0, sizeof(oldKey));
	keyChar = 0;
	oldKeyChar = 0;
}
