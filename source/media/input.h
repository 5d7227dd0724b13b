#ifndef __INPUT_H_
#define __INPUT_H_

#include <cstdint>
#include <string>

#include "core/const.h"
#include "platform/window.h"

struct lua_State;

enum MOUSE_BUTTONS {
	MOUSE_NONE = 0,
	MOUSE_LEFT = 1,
	MOUSE_MIDDLE = 2,
	MOUSE_RIGHT = 4,
	MOUSE_LEFT_DBL = 8,
	MOUSE_MIDDLE_DBL = 16,
	MOUSE_RIGHT_DBL = 32,
	MOUSE_OLD_LEFT = 64,
	MOUSE_OLD_MIDDLE = 128,
	MOUSE_OLD_RIGHT = 256,
	MOUSE_OLD_LEFT_DBL = 512,
	MOUSE_OLD_MIDDLE_DBL = 1024,
	MOUSE_OLD_RIGHT_DBL = 2048,
};

// The press or drag in progress; the window manager gives the kinds their meaning.
struct HOLDER {
	int32_t posX;
	int32_t posY;
	uint8_t type;
	void* holder;
	void* variable;
	void* window;
	// The last window or element number (GUIObjects) when the holder was set: the windows
	// and elements it names were made no later. 0 for a holder that names none.
	uint32_t generation;
};

class Mouse {
public:
	HOLDER holder;
	int32_t curX;
	int32_t curY;
	int32_t oldCurX;
	int32_t oldCurY;
	int32_t lockX;
	int32_t lockY;
	int32_t wheel;
	int32_t cursor;
	std::string comment;
	uint16_t buttons;

	// Scripts read and set the state from their own threads.
	MUTEX lockMouse;

public:
	Mouse();
	~Mouse();

	void SetHolder(int32_t posX, int32_t posY, uint8_t _type, void* _window, void* _holder, void* _variable,
		uint32_t _generation = 0);
	HOLDER GetHolder();
	// Sets the holder and gives the one it replaced, in one step: of two threads
	// replacing the holder, each frees only what it took out.
	HOLDER ExchangeHolder(const HOLDER& next);
	void SetLock(int32_t posX, int32_t posY);
	uint16_t GetButtons();

	void UpdateMouse(const MSG& msg);
	void SetMouseCursor(int cursorName);

	// Scripts hold the mouse, and the holder's objects, as handles of these kinds.
	static const char* luaKind;
	static const char* luaHolderKind;

	// Frees what a holder of the window manager's kinds owns; set while a window manager
	// exists, so that a holder a script replaces does not leave its objects behind.
	static void (*releaseHolder)(const HOLDER& holder);

	static void LuaRegisterFunctions(lua_State* L);
	static int LuaSetMouseHolder(lua_State* L);
	static int LuaGetMouseHolder(lua_State* L);
	static int LuaGetMouseButtons(lua_State* L);
	static int LuaGetMousePosition(lua_State* L);
};

class Keyboard {
public:
	bool key[256];
	bool oldKey[256];
	bool capsLock;
	bool numLock;
	bool scrollLock;
	int32_t keyChar;
	int32_t oldKeyChar;

	MUTEX lockKeyboard;

public:
	Keyboard();
	~Keyboard();

	// Also turns a system key message inside msg into the plain one.
	void UpdateKeyboard(MSG& msg);
	void UpdateKeyChar(const MSG& msg);
	void ResetKeyboardStatus();

	static const char* luaKind;

	static void LuaRegisterFunctions(lua_State* L);
	static int LuaGetKeyState(lua_State* L);
	static int LuaGetCapsLockState(lua_State* L);
	static int LuaGetNumLockState(lua_State* L);
	static int LuaGetScrollLockState(lua_State* L);
	static int LuaGetKeyChar(lua_State* L);
	static int LuaGetOldKeyChar(lua_State* L);
};

// ---- Holder kinds and click actions ----
// The kinds of the press or drag in progress kept in the mouse's holder.
enum HOLDER_TYPES {
	HOLDER_NONE = 0,
	HOLDER_MOVE = 1,
	HOLDER_RESIZE = 2,
	HOLDER_RESIZE_LEFT = 3,
	HOLDER_RESIZE_TOP = 4,
	HOLDER_SCROLL_THUMB_H = 17,
	HOLDER_SCROLL_THUMB_V = 18,
	HOLDER_SCROLL_ARROW = 19,
	HOLDER_TEXTAREA_THUMB = 20,
	HOLDER_TEXTAREA_ARROW = 21,
	HOLDER_MEMO_THUMB = 22,
	HOLDER_MEMO_ARROW = 23,
	HOLDER_SLIDER_THUMB = 24,
	HOLDER_SLIDER_ARROW = 25,
	HOLDER_TEXT_SELECT = 32,
	HOLDER_BUTTON = 48,
	HOLDER_TAB = 64,
	HOLDER_MOVE_THING = 80,
	HOLDER_USE_WITH = 81,
	HOLDER_TRADE_WITH = 82,
	HOLDER_HOTKEY = 83,
	HOLDER_MINIMAP_PAN = 96,
	HOLDER_MARKER = 112,
	HOLDER_WAYPOINT = 113,
	HOLDER_PICK_CONTAINER = 128,
	HOLDER_BOTH_BUTTONS = 255,
};

// The kinds whose pointers name windows, elements or objects the holder owns. A script
// sets only the others: none, both buttons, and kinds of its own that the GUI ignores.
bool HolderCarriesObjects(uint8_t type);

// What a button release means under the chosen control scheme; at most one flag
// is set, except the classic right click, which uses and attacks.
struct InputActions {
	bool actWalk;
	bool actLook;
	bool actUse;
	bool actAttack;
	bool actOpenMenu;
};
// ---- end of holder kinds and click actions ----

#endif
