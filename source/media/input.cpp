/*
 * Keeps the current and the previous state of mouse and keyboard, fed by window messages and read
 * by the program and by Lua scripts. UpdateMouse and UpdateKeyboard each move the present state
 * into the old one before applying a message, so a reader can compare the two to see a press or a
 * release. UpdateKeyboard may rewrite the message and therefore has to run before UpdateKeyChar on
 * the same one. The mouse also carries a holder, a record of what is being dragged or pressed,
 * which is replaced as a whole. Each device has its own lock, and scripts reach both through
 * handles that the destructors withdraw.
 */
#include "media/input.h"

#include <cstring>

#include <SDL2/SDL.h>

#include "core/logger.h"
#include "core/luascript.h"
#include "platform/cursor.h"
#include "platform/keys.h"

Mouse::Mouse() {
	holder.posX = 0;
	holder.posY = 0;
	holder.type = 0;
	holder.holder = NULL;
	holder.variable = NULL;
	holder.window = NULL;
	holder.generation = 0;

	int x = 0, y = 0;
	// SDL can tell the position only once its video part is running; otherwise the mouse starts at
	// 0, 0. Old and current start equal, so no movement is seen at first.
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

Mouse::~Mouse() {
	// Scripts that still hold the mouse find it gone.
	LuaScript::UnregisterHandle(this);
}

// Called with the holder that a script has replaced, so that what it refers to can be let go. It
// may stay NULL, and then nothing is called.
void (*Mouse::releaseHolder)(const HOLDER& holder) = NULL;

// Tells whether a holder of this kind may have pointers that matter. LuaSetMouseHolder relies on
// it to refuse kinds, and an unlisted kind answers false, so a new kind that carries an object
// must be added to the true group.
bool HolderCarriesObjects(uint8_t type) {
	switch (type) {
		case HOLDER_NONE:
		case HOLDER_BOTH_BUTTONS:
			return false;
		case HOLDER_MOVE:
		case HOLDER_RESIZE:
		case HOLDER_RESIZE_LEFT:
		case HOLDER_RESIZE_TOP:
		case HOLDER_SCROLL_THUMB_H:
		case HOLDER_SCROLL_THUMB_V:
		case HOLDER_SCROLL_ARROW:
		case HOLDER_TEXTAREA_THUMB:
		case HOLDER_TEXTAREA_ARROW:
		case HOLDER_MEMO_THUMB:
		case HOLDER_MEMO_ARROW:
		case HOLDER_SLIDER_THUMB:
		case HOLDER_SLIDER_ARROW:
		case HOLDER_TEXT_SELECT:
		case HOLDER_BUTTON:
		case HOLDER_TAB:
		case HOLDER_MOVE_THING:
		case HOLDER_USE_WITH:
		case HOLDER_TRADE_WITH:
		case HOLDER_HOTKEY:
		case HOLDER_MINIMAP_PAN:
		case HOLDER_MARKER:
		case HOLDER_WAYPOINT:
		case HOLDER_PICK_CONTAINER:
			return true;
		default:
			return false;
	}
}

// Overwrites the holder without returning the old one. Use ExchangeHolder where the old holder
// still has to be released.
void Mouse::SetHolder(int32_t posX, int32_t posY, uint8_t _type, void* _window, void* _holder, void* _variable,
	uint32_t _generation) {
	LOCKCLASS lockClass(lockMouse);
	holder.posX = posX;
	holder.posY = posY;
	holder.type = _type;
	holder.window = _window;
	holder.holder = _holder;
	holder.variable = _variable;
	holder.generation = _generation;
}

// Returns a copy, so its fields belong together. The lock does not cover the objects its pointers
// name.
HOLDER Mouse::GetHolder() {
	LOCKCLASS lockClass(lockMouse);
	return holder;
}

// Reads and replaces under one lock. With a separate get and set, two threads could both receive
// the same old holder and release it twice.
HOLDER Mouse::ExchangeHolder(const HOLDER& next) {
	LOCKCLASS lockClass(lockMouse);
	HOLDER old = holder;
	holder = next;
	return old;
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

// Takes one step for each message, of whatever kind. Passing the same message twice would make the
// old state equal to the new one and hide the press.
void Mouse::UpdateMouse(const MSG& msg) {
	LOCKCLASS lockClass(lockMouse);
	oldCurX = curX;
	oldCurY = curY;
	// The low six bits are the buttons now, the next six the buttons before this message. With
	// 0x01 held, buttons becomes 0x41; if the message then releases it, 0x40 remains, which reads
	// as up now and down before.
	uint16_t now = buttons & 0x3F;
	buttons = (uint16_t)(now | (now << 6));
	// A wheel turn lasts for one message only.
	wheel = 0;

	switch (msg.message) {
	case WM_MOUSEMOVE:
		curX = LOWORD(msg.lParam);
		curY = HIWORD(msg.lParam);
		break;
	case WM_LBUTTONDOWN: buttons |= MOUSE_LEFT; break;
	case WM_MBUTTONDOWN: buttons |= MOUSE_MIDDLE; break;
	case WM_RBUTTONDOWN: buttons |= MOUSE_RIGHT; break;
	// A double click also counts as a press, so code that tests only the plain button still sees
	// it. The release below clears both bits.
	case WM_LBUTTONDBLCLK: buttons |= MOUSE_LEFT | MOUSE_LEFT_DBL; break;
	case WM_MBUTTONDBLCLK: buttons |= MOUSE_MIDDLE | MOUSE_MIDDLE_DBL; break;
	case WM_RBUTTONDBLCLK: buttons |= MOUSE_RIGHT | MOUSE_RIGHT_DBL; break;
	case WM_LBUTTONUP: buttons &= ~(MOUSE_LEFT | MOUSE_LEFT_DBL); break;
	case WM_MBUTTONUP: buttons &= ~(MOUSE_MIDDLE | MOUSE_MIDDLE_DBL); break;
	case WM_RBUTTONUP: buttons &= ~(MOUSE_RIGHT | MOUSE_RIGHT_DBL); break;
	// With an empty low word, a turn of 120 arrives as 0x00780000 and gives 7864320; a turn of
	// -120 arrives as 0xFF880000 and gives -7864320. Use the sign, not the size, as a number of
	// steps.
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

Keyboard::~Keyboard() {
	LuaScript::UnregisterHandle(this);
}

// Takes the message by reference and changes it: after this call an Alt combination is a plain key
// message for whoever reads it next, UpdateKeyChar included.
void Keyboard::UpdateKeyboard(MSG& msg) {
	LOCKCLASS lockClass(lockKeyboard);
	// Copied before the change, so a key that is down in key and up in oldKey was pressed by this
	// very message.
	memcpy(oldKey, key, sizeof(key));

	// Alt combinations arrive as system keys; the program takes them as plain keys.
	if (msg.message == WM_SYSKEYDOWN)
		msg.message = WM_KEYDOWN;
	else if (msg.message == WM_SYSKEYUP)
		msg.message = WM_KEYUP;

	// The limit keeps wParam a valid index. The lock states flip on the press and are left alone
	// on the release.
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

// Turns a message into one code: a character byte, or a special key shifted up by 255. The code
// lasts until the next call, which moves it to oldKeyChar and starts again from 0.
void Keyboard::UpdateKeyChar(const MSG& msg) {
	LOCKCLASS lockClass(lockKeyboard);
	oldKeyChar = keyChar;
	keyChar = 0;

	if (msg.message == WM_CHAR) {
		// Characters are bytes of the code page, so they never meet the key codes above 255.
		keyChar = (unsigned char)msg.wParam;
		return;
	}
	// Other messages leave the code at 0. So do ordinary keys going down, whose text comes
	// separately as WM_CHAR.
	if (msg.message != WM_KEYDOWN)
		return;

	// This bit separates the dedicated navigation keys from those on the keypad, which share the
	// same virtual key codes.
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
	// The smallest key code, 1, becomes 256, just above the largest character. With the Windows
	// codes, the separate up arrow is 38 + 255 = 293, while the keypad one becomes numpad 8, 104 +
	// 255 = 359. Insert and Delete get no such split and give one code from either place.
	if (keypad != 0)
		keyChar = (extended ? (int32_t)msg.wParam : keypad) + 255;
	else if (msg.wParam == VK_INSERT || msg.wParam == VK_DELETE || msg.wParam == VK_SNAPSHOT ||
		(msg.wParam >= VK_F1 && msg.wParam <= VK_F12))
		keyChar = (int32_t)msg.wParam + 255;
}

// Clears the old state together with the new one, so that no key appears to have been released
// just now. The lock states are kept, since they do not depend on a key being held.
void Keyboard::ResetKeyboardStatus() {
	LOCKCLASS lockClass(lockKeyboard);
	memset(key, 0, sizeof(key));
	memset(oldKey, 0, sizeof(oldKey));
	keyChar = 0;
	oldKeyChar = 0;
}

// Lua functions

const char* Mouse::luaKind = "Mouse";
const char* Mouse::luaHolderKind = "MouseHolder";
const char* Keyboard::luaKind = "Keyboard";

void Mouse::LuaRegisterFunctions(lua_State* L) {
	lua_register(L, "setMouseHolder", Mouse::LuaSetMouseHolder);
	lua_register(L, "getMouseHolder", Mouse::LuaGetMouseHolder);
	lua_register(L, "getMouseButtons", Mouse::LuaGetMouseButtons);
	lua_register(L, "getMousePosition", Mouse::LuaGetMousePosition);

	// The flags become Lua globals so that scripts can test the number from getMouseButtons; a new
	// flag has to be listed here to be visible to them.
	const struct { const char* name; int value; } constants[] = {
		{"MOUSE_LEFT", MOUSE_LEFT}, {"MOUSE_MIDDLE", MOUSE_MIDDLE}, {"MOUSE_RIGHT", MOUSE_RIGHT},
		{"MOUSE_LEFT_DBL", MOUSE_LEFT_DBL}, {"MOUSE_MIDDLE_DBL", MOUSE_MIDDLE_DBL}, {"MOUSE_RIGHT_DBL", MOUSE_RIGHT_DBL},
		{"MOUSE_OLD_LEFT", MOUSE_OLD_LEFT}, {"MOUSE_OLD_MIDDLE", MOUSE_OLD_MIDDLE}, {"MOUSE_OLD_RIGHT", MOUSE_OLD_RIGHT},
		{"MOUSE_OLD_LEFT_DBL", MOUSE_OLD_LEFT_DBL}, {"MOUSE_OLD_MIDDLE_DBL", MOUSE_OLD_MIDDLE_DBL},
		{"MOUSE_OLD_RIGHT_DBL", MOUSE_OLD_RIGHT_DBL},
	};
	for (size_t i = 0; i < sizeof(constants) / sizeof(constants[0]); i++) {
		lua_pushnumber(L, constants[i].value);
		lua_setglobal(L, constants[i].name);
	}
}

namespace {

// A pointer of the holder as it travels to a script: 0 for none.
double HolderHandle(void* ptr) {
	return ptr ? LuaScript::RegisterHandle(ptr, Mouse::luaHolderKind) : 0.0;
}

// Expects the table on top of the stack. Key and value push it down to -3, and lua_settable
// removes both, so the table is on top again for the next call.
void SetTableNumber(lua_State* L, const char* key, double value) {
	lua_pushstring(L, key);
	lua_pushnumber(L, value);
	lua_settable(L, -3);
}

}

int Mouse::LuaSetMouseHolder(lua_State* L) {
	// Pads missing arguments with nil and cuts extra ones, so the pops below, which run from the
	// last argument to the first, meet the right values.
	lua_settop(L, 7);
	double windowNumber = LuaScript::PopNumber(L);
	double variableNumber = LuaScript::PopNumber(L);
	double holderNumber = LuaScript::PopNumber(L);
	int64_t type = LuaScript::NumberToInteger(LuaScript::PopNumber(L));
	int64_t posY = LuaScript::NumberToInteger(LuaScript::PopNumber(L));
	int64_t posX = LuaScript::NumberToInteger(LuaScript::PopNumber(L));
	Mouse* mouse = (Mouse*)LuaScript::PopHandle(L, luaKind);
	if (!mouse)
		return 0;

	// The window manager follows a holder's pointers and frees what it owns by its
	// kind: a script may set only the kinds that name nothing, and with no pointers.
	if (HolderCarriesObjects((uint8_t)type) || windowNumber != 0.0 || variableNumber != 0.0 || holderNumber != 0.0) {
		Logger::AddLog("Mouse::LuaSetMouseHolder()", "A script may set only holders that carry no object", LOG_WARNING);
		return 0;
	}
	// The kind is narrowed here exactly as in the check above, so the value stored is the value
	// checked: 258 counts as 2 in both places.
	HOLDER next = { (int32_t)posX, (int32_t)posY, (uint8_t)type, NULL, NULL, NULL, 0 };
	HOLDER old = mouse->ExchangeHolder(next);
	// The mouse lock is already free here, so the callback can use the mouse without holding up
	// other threads.
	if (releaseHolder)
		releaseHolder(old);
	return 0;
}

int Mouse::LuaGetMouseHolder(lua_State* L) {
	lua_settop(L, 1);
	Mouse* mouse = (Mouse*)LuaScript::PopHandle(L, luaKind);
	if (!mouse) {
		lua_pushnil(L);
		return 1;
	}
	HOLDER holder = mouse->GetHolder();
	lua_createtable(L, 0, 6);
	SetTableNumber(L, "posX", holder.posX);
	SetTableNumber(L, "posY", holder.posY);
	SetTableNumber(L, "type", holder.type);
	// Pointers leave as registered handle numbers, not as addresses.
	SetTableNumber(L, "holderPtr", HolderHandle(holder.holder));
	SetTableNumber(L, "variablePtr", HolderHandle(holder.variable));
	SetTableNumber(L, "windowPtr", HolderHandle(holder.window));
	return 1;
}

int Mouse::LuaGetMouseButtons(lua_State* L) {
	lua_settop(L, 1);
	Mouse* mouse = (Mouse*)LuaScript::PopHandle(L, luaKind);
	// An unknown mouse reads the same as one with no button down.
	LuaScript::PushNumber(L, mouse ? mouse->GetButtons() : 0);
	return 1;
}

int Mouse::LuaGetMousePosition(lua_State* L) {
	lua_settop(L, 1);
	Mouse* mouse = (Mouse*)LuaScript::PopHandle(L, luaKind);
	if (!mouse) {
		lua_pushnil(L);
		return 1;
	}
	int32_t x, y;
	{
		// Both coordinates are read under one lock, so they come from the same message. The block
		// ends before the Lua calls, which may raise an error and jump past the unlocking.
		LOCKCLASS lockClass(mouse->lockMouse);
		x = mouse->curX;
		y = mouse->curY;
	}
	lua_createtable(L, 0, 2);
	SetTableNumber(L, "x", x);
	SetTableNumber(L, "y", y);
	return 1;
}

void Keyboard::LuaRegisterFunctions(lua_State* L) {
	lua_register(L, "getKeyState", Keyboard::LuaGetKeyState);
	lua_register(L, "getCapsLockState", Keyboard::LuaGetCapsLockState);
	lua_register(L, "getNumLockState", Keyboard::LuaGetNumLockState);
	lua_register(L, "getScrollLockState", Keyboard::LuaGetScrollLockState);
	lua_register(L, "getKeyChar", Keyboard::LuaGetKeyChar);
	lua_register(L, "getOldKeyChar", Keyboard::LuaGetOldKeyChar);
}

int Keyboard::LuaGetKeyState(lua_State* L) {
	lua_settop(L, 2);
	int64_t code = LuaScript::NumberToInteger(LuaScript::PopNumber(L));
	Keyboard* keyboard = (Keyboard*)LuaScript::PopHandle(L, luaKind);
	bool down = false;
	// Checked before indexing, as the code comes from a script; one outside 0 to 255 reads as a
	// key that is up.
	if (keyboard && code >= 0 && code <= 255) {
		LOCKCLASS lockClass(keyboard->lockKeyboard);
		down = keyboard->key[code];
	}
	LuaScript::PushNumber(L, down ? 1 : 0);
	return 1;
}

namespace {

// One field of the keyboard named by its handle, or 0 for an unknown handle.
template<class T>
int PushKeyboardField(lua_State* L, T Keyboard::*field) {
	// Serves the getters below, which differ only in the member they name. A lock state arrives in
	// Lua as 1 or 0, a key code as its number.
	lua_settop(L, 1);
	Keyboard* keyboard = (Keyboard*)LuaScript::PopHandle(L, Keyboard::luaKind);
	double value = 0;
	if (keyboard) {
		LOCKCLASS lockClass(keyboard->lockKeyboard);
		value = (double)(keyboard->*field);
	}
	LuaScript::PushNumber(L, value);
	return 1;
}

}

int Keyboard::LuaGetCapsLockState(lua_State* L) {
	return PushKeyboardField(L, &Keyboard::capsLock);
}

int Keyboard::LuaGetNumLockState(lua_State* L) {
	return PushKeyboardField(L, &Keyboard::numLock);
}

int Keyboard::LuaGetScrollLockState(lua_State* L) {
	return PushKeyboardField(L, &Keyboard::scrollLock);
}

int Keyboard::LuaGetKeyChar(lua_State* L) {
	// Gives the code as UpdateKeyChar built it, so scripts see values above 255 for special keys.
	return PushKeyboardField(L, &Keyboard::keyChar);
}

int Keyboard::LuaGetOldKeyChar(lua_State* L) {
	return PushKeyboardField(L, &Keyboard::oldKeyChar);
}
