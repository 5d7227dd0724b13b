/*
 * Feeds hand-made window messages to Mouse and Keyboard and checks the state they keep, first
 * directly and then through the Lua functions. Both objects hold a present and a previous state,
 * and a message moves the first into the second before it takes effect, so expectations depend on
 * the order of messages. UpdateKeyboard can also rewrite the message it is given, and therefore
 * runs before UpdateKeyChar. Scripts reach the objects by number handles that LuaScript ties to an
 * object and a kind; the later tests check that wrong, made-up and outdated handles do nothing.
 */
#include <gtest/gtest.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "media/input.h"
#include "core/luascript.h"
#include "platform/cursor.h"
#include "platform/keys.h"

namespace {

// No window, time or cursor point is set; a test can choose only the message and its two
// parameters.
MSG Message(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
	MSG msg = {NULL, message, wParam, lParam, 0, {0, 0}};
	return msg;
}

// The 1 is the repeat count. The extended bit is what tells an arrow key from the keypad key with
// the same virtual code.
MSG KeyDown(WPARAM vk, bool extended) {
	return Message(WM_KEYDOWN, vk, (LPARAM)(1u | (extended ? KF_EXTENDED_BIT : 0u)));
}

// Feeds one message the way the main loop does.
void Feed(Mouse& mouse, Keyboard& keyboard, MSG msg) {
	// Goes first because it may turn a system key message into a plain one inside msg, and the
	// calls after it then see the changed form. Since msg is a copy, the caller's message stays as
	// it was.
	keyboard.UpdateKeyboard(msg);
	keyboard.UpdateKeyChar(msg);
	mouse.UpdateMouse(msg);
}

}

TEST(Mouse, StartsEmptyWithTheArrow) {
	// Another cursor is set first, so finding the arrow afterwards proves that the constructor set
	// it.
	SetCursor(LoadCursor(NULL, IDC_CROSS));
	Mouse mouse;
	EXPECT_EQ(mouse.GetButtons(), 0);
	EXPECT_EQ(mouse.GetHolder().type, 0);
	EXPECT_EQ(mouse.GetHolder().holder, nullptr);
	EXPECT_EQ(mouse.wheel, 0);
	EXPECT_EQ(mouse.lockX, 0);
	// The starting position itself is left open; only that no movement shows yet.
	EXPECT_EQ(mouse.curX, mouse.oldCurX);
	EXPECT_TRUE(mouse.comment.empty());
	EXPECT_EQ(GetCursor(), LoadCursor(NULL, IDC_ARROW));
}

// One mouse goes through all the steps, so each row builds on the one before, and a row put in
// changes what later rows expect. Any message, even WM_NULL or a key, first makes the present
// buttons the old ones. A double click sets the plain bit and the double bit, and one release
// clears both: after it only the two old bits remain, and the next message clears these too.
TEST(Mouse, ButtonsNowAndBefore) {
	struct Step { UINT message; uint16_t buttons; };
	const Step left[] = {
		{WM_LBUTTONDOWN, MOUSE_LEFT},
		{WM_NULL, MOUSE_LEFT | MOUSE_OLD_LEFT},
		{WM_LBUTTONUP, MOUSE_OLD_LEFT},
		{WM_LBUTTONDBLCLK, MOUSE_LEFT | MOUSE_LEFT_DBL},
		{WM_LBUTTONUP, MOUSE_OLD_LEFT | MOUSE_OLD_LEFT_DBL},
		{WM_MOUSEMOVE, 0},
		{WM_RBUTTONDOWN, MOUSE_RIGHT},
		{WM_MBUTTONDBLCLK, MOUSE_RIGHT | MOUSE_OLD_RIGHT | MOUSE_MIDDLE | MOUSE_MIDDLE_DBL},
		{WM_RBUTTONUP, MOUSE_OLD_RIGHT | MOUSE_MIDDLE | MOUSE_MIDDLE_DBL | MOUSE_OLD_MIDDLE | MOUSE_OLD_MIDDLE_DBL},
		{WM_MBUTTONUP, MOUSE_OLD_MIDDLE | MOUSE_OLD_MIDDLE_DBL},
		{WM_RBUTTONDBLCLK, MOUSE_RIGHT | MOUSE_RIGHT_DBL},
		{WM_KEYDOWN, MOUSE_RIGHT | MOUSE_RIGHT_DBL | MOUSE_OLD_RIGHT | MOUSE_OLD_RIGHT_DBL},
	};
	Mouse mouse;
	for (size_t i = 0; i < sizeof(left) / sizeof(left[0]); i++) {
		mouse.UpdateMouse(Message(left[i].message));
		EXPECT_EQ(mouse.GetButtons(), left[i].buttons) << "step " << i;
	}
	// 576 is 64 + 512. This pins the numbers behind the names, which the steps above would not
	// notice changing.
	EXPECT_EQ(MOUSE_OLD_LEFT | MOUSE_OLD_LEFT_DBL, 576);
}

TEST(Mouse, PositionAndWheel) {
	Mouse mouse;
	// Two moves are needed: the old position is the one before the latest message, here 100, 120.
	mouse.UpdateMouse(Message(WM_MOUSEMOVE, 0, MAKELPARAM(100, 120)));
	mouse.UpdateMouse(Message(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(101, 125)));
	EXPECT_EQ(mouse.curX, 101);
	EXPECT_EQ(mouse.curY, 125);
	EXPECT_EQ(mouse.oldCurX, 100);
	EXPECT_EQ(mouse.oldCurY, 120);

	// One notch away from the user, no keys held; then any message clears it.
	mouse.UpdateMouse(Message(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(500, 500)));
	// The whole wParam is kept: the turn of 120 in the high word gives 120 × 65536 = 7864320, and
	// the low word holds the keys, here none.
	EXPECT_EQ(mouse.wheel, 7864320);
	// The 500, 500 of the wheel message is not taken over, as wheel messages carry screen
	// coordinates and moves carry window ones.
	EXPECT_EQ(mouse.curX, 101);
	mouse.UpdateMouse(Message(WM_NULL));
	EXPECT_EQ(mouse.wheel, 0);
	// The message without a position still brings the old position level with the present one.
	EXPECT_EQ(mouse.oldCurX, 101);
	mouse.UpdateMouse(Message(WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, -WHEEL_DELTA), 0));
	// A turn of -120 sets the top bit of the high word, so the value is negative as a signed
	// number, while the key flags in the low word stay readable.
	EXPECT_LT(mouse.wheel, 0);
	EXPECT_EQ(mouse.wheel & 0xFFFF, MK_SHIFT);

	// Coordinates are read as unsigned words.
	mouse.UpdateMouse(Message(WM_MOUSEMOVE, 0, MAKELPARAM(-1, 7)));
	// The low word of -1 is 0xFFFF, so a place left of the window reads as 65535 and not as a
	// negative number.
	EXPECT_EQ(mouse.curX, 65535);
}

TEST(Mouse, HolderAndLock) {
	Mouse mouse;
	int a, b, c;
	// The window comes first among the pointers, before the holder and the variable. Three
	// different addresses show up any mix-up; the integers themselves are never read.
	mouse.SetHolder(1, 2, 0x50, &c, &a, &b);
	HOLDER h = mouse.GetHolder();
	EXPECT_EQ(h.posX, 1);
	EXPECT_EQ(h.posY, 2);
	EXPECT_EQ(h.type, 0x50);
	EXPECT_EQ(h.holder, &a);
	EXPECT_EQ(h.variable, &b);
	EXPECT_EQ(h.window, &c);
	mouse.SetLock(30, 40);
	EXPECT_EQ(mouse.lockX, 30);
	EXPECT_EQ(mouse.lockY, 40);
}

TEST(Keyboard, KeyCodesOfKeyAndCharacterMessages) {
	struct Case { const char* name; MSG msg; int32_t keyChar; };
	// Without Num Lock a keypad digit n gives 351 + n, so 8 gives 359, and function key n gives
	// 366 + n, so F12 gives 378. Insert has one code in both places. A key that types a character
	// gives 0 when pressed, and its code comes with the WM_CHAR that follows.
	const Case cases[] = {
		{"Up", KeyDown(VK_UP, true), 293},
		{"Down", KeyDown(VK_DOWN, true), 295},
		{"Left", KeyDown(VK_LEFT, true), 292},
		{"Right", KeyDown(VK_RIGHT, true), 294},
		{"Home", KeyDown(VK_HOME, true), 291},
		{"End", KeyDown(VK_END, true), 290},
		{"Page Up", KeyDown(VK_PRIOR, true), 288},
		{"Page Down", KeyDown(VK_NEXT, true), 289},
		{"keypad 8", KeyDown(VK_UP, false), 359},
		{"keypad 2", KeyDown(VK_DOWN, false), 353},
		{"keypad 4", KeyDown(VK_LEFT, false), 355},
		{"keypad 6", KeyDown(VK_RIGHT, false), 357},
		{"keypad 7", KeyDown(VK_HOME, false), 358},
		{"keypad 1", KeyDown(VK_END, false), 352},
		{"keypad 9", KeyDown(VK_PRIOR, false), 360},
		{"keypad 3", KeyDown(VK_NEXT, false), 354},
		{"Insert", KeyDown(VK_INSERT, true), 300},
		{"keypad Insert", KeyDown(VK_INSERT, false), 300},
		{"Delete", KeyDown(VK_DELETE, false), 301},
		{"Print Screen", KeyDown(VK_SNAPSHOT, true), 299},
		{"F1", KeyDown(VK_F1, false), 367},
		{"F4", KeyDown(VK_F4, false), 370},
		{"F12", KeyDown(VK_F12, false), 378},
		{"F13", KeyDown(VK_F13, false), 0},
		{"keypad 8 with Num Lock", KeyDown(VK_NUMPAD8, false), 0},
		{"letter key", KeyDown('W', false), 0},
		{"its character", Message(WM_CHAR, '8', 1), 56},
		{"Ctrl+W", Message(WM_CHAR, 23, 1), 23},
		{"e acute", Message(WM_CHAR, 233, 1), 233},
		{"Backspace", Message(WM_CHAR, 8, 1), 8},
		{"key up", Message(WM_KEYUP, VK_UP, (LPARAM)(KF_EXTENDED_BIT | KF_UP_BIT)), 0},
		{"Alt+F4", Message(WM_SYSKEYDOWN, VK_F4, (LPARAM)KF_ALTDOWN_BIT), 370},
	};
	Keyboard keyboard;
	int32_t previous = 0;
	for (const Case& c : cases) {
		// The table is constant and UpdateKeyboard may change its message, so each row is copied.
		// The Alt+F4 row reaches UpdateKeyChar as a plain WM_KEYDOWN.
		MSG msg = c.msg;
		keyboard.UpdateKeyboard(msg);
		keyboard.UpdateKeyChar(msg);
		EXPECT_EQ(keyboard.keyChar, c.keyChar) << c.name;
		// The same keyboard serves all rows, so the old code is that of the row before, zeros
		// included.
		EXPECT_EQ(keyboard.oldKeyChar, previous) << c.name;
		previous = keyboard.keyChar;
	}
}

TEST(Keyboard, SystemKeysBecomePlainKeys) {
	Keyboard keyboard;
	MSG down = Message(WM_SYSKEYDOWN, VK_F10, 1);
	keyboard.UpdateKeyboard(down);
	// The change is made in the caller's own message, so whatever handles it next sees a plain
	// key.
	EXPECT_EQ(down.message, (UINT)WM_KEYDOWN);
	EXPECT_TRUE(keyboard.key[VK_F10]);
	MSG up = Message(WM_SYSKEYUP, VK_F10, (LPARAM)KF_UP_BIT);
	keyboard.UpdateKeyboard(up);
	EXPECT_EQ(up.message, (UINT)WM_KEYUP);
	EXPECT_FALSE(keyboard.key[VK_F10]);
	// The old table shows the keys as they were before this message, so a release can be seen as
	// down before and up now.
	EXPECT_TRUE(keyboard.oldKey[VK_F10]);
}

TEST(Keyboard, HeldKeysAndLockStates) {
	Mouse mouse;
	Keyboard keyboard;
	Feed(mouse, keyboard, KeyDown(VK_SHIFT, false));
	Feed(mouse, keyboard, KeyDown(VK_F5, false));
	EXPECT_TRUE(keyboard.key[VK_SHIFT]);
	EXPECT_TRUE(keyboard.key[VK_F5]);
	// F5 was not yet held before this message, so now down and before up marks a fresh press.
	EXPECT_FALSE(keyboard.oldKey[VK_F5]);
	EXPECT_EQ(keyboard.keyChar, 371);

	// A mouse move copies the keys into the old state and the key code into the old one.
	Feed(mouse, keyboard, Message(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5)));
	EXPECT_TRUE(keyboard.oldKey[VK_SHIFT]);
	EXPECT_TRUE(keyboard.oldKey[VK_F5]);
	EXPECT_EQ(keyboard.keyChar, 0);
	EXPECT_EQ(keyboard.oldKeyChar, 371);

	// The key goes up in the present table alone; the old one follows with the next message.
	Feed(mouse, keyboard, Message(WM_KEYUP, VK_F5, (LPARAM)KF_UP_BIT));
	EXPECT_FALSE(keyboard.key[VK_F5]);
	EXPECT_TRUE(keyboard.oldKey[VK_F5]);

	// Codes beyond the table are ignored.
	Feed(mouse, keyboard, Message(WM_KEYDOWN, 300, 1));

	// Caps Lock twice leaves it as it was; every key-down flips, repeats too.
	Feed(mouse, keyboard, KeyDown(VK_CAPITAL, false));
	EXPECT_TRUE(keyboard.capsLock);
	Feed(mouse, keyboard, KeyDown(VK_CAPITAL, false));
	EXPECT_FALSE(keyboard.capsLock);
	Feed(mouse, keyboard, KeyDown(VK_NUMLOCK, true));
	Feed(mouse, keyboard, KeyDown(VK_SCROLL, false));
	// These checks rely on the lock states starting as off in a new Keyboard.
	EXPECT_TRUE(keyboard.numLock);
	EXPECT_TRUE(keyboard.scrollLock);
	Feed(mouse, keyboard, Message(WM_KEYUP, VK_NUMLOCK, (LPARAM)KF_UP_BIT));
	// Only pressing flips a lock; letting the key go leaves it.
	EXPECT_TRUE(keyboard.numLock);

	// Losing the window lets go of every key but not of the lock states.
	keyboard.ResetKeyboardStatus();
	EXPECT_FALSE(keyboard.key[VK_SHIFT]);
	// The old table is cleared too, so the keys let go this way do not look like fresh releases.
	EXPECT_FALSE(keyboard.oldKey[VK_SHIFT]);
	EXPECT_EQ(keyboard.keyChar, 0);
	EXPECT_EQ(keyboard.oldKeyChar, 0);
	EXPECT_TRUE(keyboard.numLock);
	EXPECT_TRUE(keyboard.scrollLock);
}

namespace {

// A script state with the mouse and keyboard functions, holding the two objects as m and kb.
class InputLua : public ::testing::Test {
protected:
	lua_State* L = nullptr;
	// As members these outlive the Lua state, which TearDown closes, so no script can run after
	// they are gone.
	Mouse mouse;
	Keyboard keyboard;

	void SetUp() override {
		L = luaL_newstate();
		luaL_openlibs(L);
		// Through the registry of every module's functions, as scripts get them.
		LuaScript::RegisterFunctions(L);
		// A handle is a plain number registered under a kind, and a function that expects another
		// kind must refuse it.
		lua_pushnumber(L, LuaScript::RegisterHandle(&mouse, Mouse::luaKind));
		lua_setglobal(L, "m");
		lua_pushnumber(L, LuaScript::RegisterHandle(&keyboard, Keyboard::luaKind));
		lua_setglobal(L, "kb");
	}

	void TearDown() override {
		lua_close(L);
	}

	// Runs a chunk that returns one value and gives it as a number (nil as -1).
	double Run(const std::string& code) {
		// Covers errors in compiling and in running the chunk. The failure is recorded and -2
		// returned, so the test goes on.
		if (luaL_dostring(L, code.c_str()) != 0) {
			ADD_FAILURE() << lua_tostring(L, -1);
			lua_settop(L, 0);
			return -2;
		}
		// Nil is given its own value because lua_tonumber would turn it into 0, which is a valid
		// answer of many functions here.
		double value = lua_isnil(L, -1) ? -1 : lua_tonumber(L, -1);
		lua_settop(L, 0);
		return value;
	}
};

}

// A script reads the holder, with its objects as handles; it sets only the kinds that
// name nothing, since the GUI follows a holder's pointers and frees them by its kind.
TEST_F(InputLua, ScriptsReadHoldersAndSetOnlyThoseWithoutObjects) {
	int a, b, c;
	mouse.SetHolder(5, 6, 0x50, &c, &a, &b);
	// The variable h is global on purpose: each Run is a chunk of its own, and the later ones
	// still need this table.
	EXPECT_EQ(Run("h = getMouseHolder(m) return h.type"), 0x50);
	EXPECT_EQ(Run("return h.posX * 100 + h.posY"), 506);
	EXPECT_GT(Run("return h.holderPtr"), 0);
	// Reading the same holder twice gives the same handles, so scripts can compare them.
	EXPECT_EQ(Run("local g = getMouseHolder(m) return (g.holderPtr == h.holderPtr and g.windowPtr == h.windowPtr) and 1 or 0"), 1);

	// The pointers a script got do not come back, nor does any kind that carries objects.
	const char* refused[] = {
		"setMouseHolder(m, 1, 2, 80, h.holderPtr, h.variablePtr, h.windowPtr)",
		"setMouseHolder(m, 1, 2, 48, h.holderPtr, 0, h.windowPtr)",
		"setMouseHolder(m, 1, 2, 200, h.holderPtr)",
		"setMouseHolder(m, 1, 2, 1)",
		"setMouseHolder(m, 1, 2, 83)",
		"setMouseHolder(m, 1, 2, 128)",
	};
	// Kind 200 fails here because of the object passed with it; the loop further down sets it
	// without one. Kinds 1, 83 and 128 are refused even when nothing is passed along.
	for (const char* call : refused) {
		SCOPED_TRACE(call);
		Run(call);
		// A refusal shows in the holder left from the start: its type is still 0x50 and its object
		// still a.
		HOLDER holder = mouse.GetHolder();
		EXPECT_EQ(holder.type, 0x50);
		EXPECT_EQ(holder.holder, &a);
	}

	// None, both buttons and a script's own kinds name nothing.
	for (int kind : { 255, 200, 0 }) {
		Run("setMouseHolder(m, 3, 4, " + std::to_string(kind) + ")");
		HOLDER holder = mouse.GetHolder();
		EXPECT_EQ(holder.type, kind);
		EXPECT_EQ(holder.posX, 3);
		// The first accepted call must also drop the old pointers, or the new kind would stand
		// beside objects of the former one.
		EXPECT_EQ(holder.holder, nullptr);
		EXPECT_EQ(holder.variable, nullptr);
		EXPECT_EQ(holder.window, nullptr);
	}
	// A null pointer reaches the script as 0, not as nil.
	EXPECT_EQ(Run("return getMouseHolder(m).holderPtr"), 0);
}

TEST_F(InputLua, ForgedOrUnknownNumbersAreRefused) {
	// Type 2 and position 7, 8 appear in none of the calls below, so a call that gets through
	// would show.
	mouse.SetHolder(7, 8, 2, NULL, NULL, NULL);
	// An address made up by a script, or the mouse's own handle, is no holder object.
	Run("setMouseHolder(m, 1, 2, 80, 123456789)");
	Run("setMouseHolder(m, 1, 2, 80, 0, m)");
	EXPECT_EQ(mouse.GetHolder().type, 2);
	EXPECT_EQ(mouse.GetHolder().posX, 7);

	Run("setMouseHolder(0, 1, 2, 80)");
	Run("setMouseHolder(kb, 1, 2, 80)");
	EXPECT_EQ(mouse.GetHolder().type, 2);
	// A bad handle gives nil, here -1, where a table is expected, and 0 where a number is. A real
	// handle of the wrong kind is treated just like a made-up one.
	EXPECT_EQ(Run("return getMouseHolder(0)"), -1);
	EXPECT_EQ(Run("return getMousePosition(kb)"), -1);
	EXPECT_EQ(Run("return getMouseButtons(987654)"), 0);
	EXPECT_EQ(Run("return getKeyState(m, 65)"), 0);
	EXPECT_EQ(Run("return getCapsLockState(0)"), 0);
	EXPECT_EQ(Run("return getKeyChar('x')"), 0);
}

TEST_F(InputLua, StateOfMouseAndKeyboard) {
	mouse.UpdateMouse(Message(WM_MOUSEMOVE, 0, MAKELPARAM(40, 50)));
	mouse.UpdateMouse(Message(WM_LBUTTONDBLCLK));
	// 40 × 1000 + 50. The double click carried position 0, 0, which has not replaced that of the
	// move.
	EXPECT_EQ(Run("local p = getMousePosition(m) return p.x * 1000 + p.y"), 40050);
	EXPECT_EQ(Run("return getMouseButtons(m)"), MOUSE_LEFT | MOUSE_LEFT_DBL);
	// The names are set for scripts, and these four have the values 1, 32, 128 and 2048.
	EXPECT_EQ(Run("return MOUSE_LEFT + MOUSE_RIGHT_DBL + MOUSE_OLD_MIDDLE + MOUSE_OLD_RIGHT_DBL"), 1 + 32 + 128 + 2048);

	MSG down = KeyDown('A', false);
	keyboard.UpdateKeyboard(down);
	MSG caps = KeyDown(VK_CAPITAL, false);
	keyboard.UpdateKeyboard(caps);
	// The F4 and character messages go to UpdateKeyChar alone, which keeps just the code and the
	// one before it: 'a' pushes 370 into the old place.
	MSG f4 = KeyDown(VK_F4, false);
	keyboard.UpdateKeyChar(f4);
	MSG ch = Message(WM_CHAR, 'a', 1);
	keyboard.UpdateKeyChar(ch);
	EXPECT_EQ(Run("return getKeyState(kb, 65)"), 1);
	EXPECT_EQ(Run("return getKeyState(kb, 66)"), 0);
	// 300 and -1 lie outside the key table and must answer 0 instead of being used as an index.
	EXPECT_EQ(Run("return getKeyState(kb, 300)"), 0);
	EXPECT_EQ(Run("return getKeyState(kb, -1)"), 0);
	EXPECT_EQ(Run("return getCapsLockState(kb)"), 1);
	EXPECT_EQ(Run("return getNumLockState(kb) + getScrollLockState(kb)"), 0);
	EXPECT_EQ(Run("return getKeyChar(kb)"), 'a');
	EXPECT_EQ(Run("return getOldKeyChar(kb)"), 370);
}

// A script may keep a number longer than its object lives, so destroying the object has to end the
// handle.
TEST(InputLuaHandles, DestroyedObjectsAreGone) {
	double mouseHandle, keyboardHandle;
	{
		Mouse mouse;
		Keyboard keyboard;
		mouseHandle = LuaScript::RegisterHandle(&mouse, Mouse::luaKind);
		keyboardHandle = LuaScript::RegisterHandle(&keyboard, Keyboard::luaKind);
		// Shows that the handle worked at first; without this, the null results below would prove
		// nothing.
		EXPECT_EQ(LuaScript::GetHandle(mouseHandle, Mouse::luaKind), &mouse);
	}
	EXPECT_EQ(LuaScript::GetHandle(mouseHandle, Mouse::luaKind), nullptr);
	EXPECT_EQ(LuaScript::GetHandle(keyboardHandle, Keyboard::luaKind), nullptr);
}
