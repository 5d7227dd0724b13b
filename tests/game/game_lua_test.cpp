// The controller's Lua functions, called from scripts: the player's requests as they
// reach the protocol, the client-side effects, the hot key slots, the well-known
// windows and elements, text wrapping, and numbers that name no live object refused.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/luascript.h"
#include "game/channel.h"
#include "media/input.h"
#include "support/gui_lua.h"
#include "support/log_capture.h"
#include "support/protocol_world.h"
#include "support/recording_protocol.h"
#include "world/distance.h"
#include "world/magiceffect.h"
#include "world/messages.h"

using namespace protocolworld;

namespace {

typedef std::vector<std::string> Lines;

// A state with every module's functions, and its result helpers.
struct Script {
	lua_State* L;
	Script() {
		L = luaL_newstate();
		luaL_openlibs(L);
		LuaScript::RegisterFunctions(L);
		luaL_dostring(L,
			"function dump(v)\n"
			"  if type(v) ~= 'table' then return tostring(v) end\n"
			"  local keys = {}\n"
			"  for k in pairs(v) do keys[#keys + 1] = k end\n"
			"  table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)\n"
			"  local out = {}\n"
			"  for _, k in ipairs(keys) do out[#out + 1] = tostring(k) .. '=' .. dump(v[k]) end\n"
			"  return '{' .. table.concat(out, ',') .. '}'\n"
			"end\n"
			"function count(...) return select('#', ...) end\n");
	}
	~Script() { lua_close(L); }

	std::string Do(const std::string& code) {
		if (luaL_dostring(L, code.c_str()) != 0) {
			std::string error = lua_tostring(L, -1);
			lua_pop(L, 1);
			return error;
		}
		return std::string();
	}
	std::string Eval(const std::string& expr) {
		std::string error = Do("__result = dump(" + expr + ")");
		if (!error.empty())
			return "error: " + error;
		lua_getglobal(L, "__result");
		std::string result = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
		lua_pop(L, 1);
		return result;
	}
};

class GameLuaRequestsTest : public ProtocolWorldTest {
protected:
	void SetUp() override {
		ProtocolWorldTest::SetUp();
		protocol = new(M_PLACE) RecordingProtocol(game);
		game->SetProtocol(protocol);
		game->SetMouse(&mouse);
		game->SetKeyboard(&keyboard);
		PutPlayer(CENTER);
	}
	void TearDown() override {
		game->SetProtocol(NULL);
		delete_debug(protocol, M_PLACE);
		ProtocolWorldTest::TearDown();
	}

	RecordingProtocol* protocol = nullptr;
	Mouse mouse;
	Keyboard keyboard;
	Script script;
};

}

// Every request function, each with the line the protocol is given; the positions are
// tables, the numbers are cut to the width of their field.
TEST_F(GameLuaRequestsTest, RequestsReachTheProtocol) {
	HotKey said;
	said.text = "heal me";
	said.mode = 2;
	game->SetHotKey(5, said);

	struct Case { const char* code; Lines sent; } cases[] = {
		{ "doPlayerSay('hello')", { "say 1 none hello" } },
		{ "doPlayerSay('#y hi')", { "say 3 none hi" } },
		// The command word runs (a script without a name runs nothing) and what is left is said.
		{ "doPlayerSay('#script')", { "say 1 none " } },
		{ "doPlayerMove(1)", { "walk 1" } },
		{ "doPlayerTurn(2)", { "turn 2" } },
		{ "doPlayerMove(8); doPlayerTurn(-1)", { } },
		{ "doPlayerAttack(5); doPlayerAttack(5)", { "attack 5", "attack 0" } },
		{ "doPlayerFollow(7)", { "follow 7" } },
		{ "doMoveThing({x=100, y=100, z=7}, 3031, 1, {x=101, y=100, z=7}, 261)",
			{ "move 100/100/7:1 3031 to 101/100/7 x5" } },
		// Without an index the lowest free container index: none is open.
		{ "doUseThing({x=101, y=100, z=7}, 2853, 0)", { "use 101/100/7:0 2853 in 0" } },
		{ "doUseThing({x=101, y=100, z=7}, 2853, 0, 2)", { "use 101/100/7:0 2853 in 2" } },
		{ "doUseWithThing({x=65535, y=3, z=0}, 3031, 0, {x=100, y=101, z=7}, 100, 1)",
			{ "use 65535/3/0:0 3031 with 100/101/7:1 100" } },
		{ "doUseThingBattle(3160, 0, 5)", { "use 65535/0/0:0 3160 on 5" } },
		{ "doUseHotkey(5); doUseHotkey(48)", { "say 1 none heal me" } },
		{ "doContainerClose(3)", { "close 3" } },
		{ "doContainerMoveUp(258)", { "up 2" } },
		{ "doRequestChannels()", { "channels" } },
		{ "doRequestOutfit()", { "outfit" } },
		{ "doRequestSpells()", { "spells" } },
		{ "doRequestQuestLog()", { "quests" } },
		{ "doPlayerLogout()", { "logout" } },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.code);
		protocol->sent.clear();
		// A single call gives no value back to the script.
		std::string code = c.code;
		if (code.find(';') == std::string::npos)
			ASSERT_EQ(script.Eval("count(" + code + ")"), "0");
		else
			ASSERT_EQ(script.Do(code), "");
		EXPECT_EQ(protocol->Take(), c.sent);
		Player::SetAttackID(0);
	}
}

// The default channel, once open, is the one a script's line is said in.
TEST_F(GameLuaRequestsTest, SayGoesToTheDefaultChannel) {
	Channel::AddChannel(new(M_PLACE) Channel((uint16_t)CHANNEL_DEFAULT, "Default"), false);
	ASSERT_EQ(script.Do("doPlayerSay('#w psst')"), "");
	EXPECT_EQ(protocol->Take(), Lines({ "say 2 65534 psst" }));
	Channel::ClearChannels();
}

// Effects the server never sent: a second effect of a type starting at the same place
// is dropped, a type the data files lack too; projectiles and texts join their lists.
TEST_F(GameLuaRequestsTest, ClientSideEffects) {
	ASSERT_EQ(script.Do("doAddMagicEffect({x=100, y=100, z=7}, 3)"), "");
	ASSERT_EQ(script.Do("doAddMagicEffect({x=100, y=100, z=7}, 3)"), "");
	ASSERT_EQ(script.Do("doAddMagicEffect({x=101, y=100, z=7}, 3)"), "");
	ASSERT_EQ(script.Do("doAddMagicEffect({x=102, y=100, z=7}, 99)"), "");
	ASSERT_EQ(MagicEffect::magicEffects.size(), 2u);
	EXPECT_EQ(MagicEffect::magicEffects.front()->pos, Position(100, 100, 7));
	EXPECT_EQ(MagicEffect::magicEffects.back()->pos, Position(101, 100, 7));

	ASSERT_EQ(script.Do("doAddDistanceShot({x=100, y=100, z=7}, {x=103, y=104, z=7}, 2)"), "");
	{
		LOCKCLASS lockClass(Distance::lockDistance);
		ASSERT_EQ(Distance::distances.size(), 1u);
		EXPECT_EQ(Distance::distances.front()->pos, Position(100, 100, 7));
		EXPECT_EQ(Distance::distances.front()->newPos, Position(103, 104, 7));
	}

	ASSERT_EQ(script.Do("doAddAnimatedText(1500, {x=100, y=99, z=7}, 180, 'boo')"), "");
	LOCKCLASS lockClass(Messages::lockMessages);
	ASSERT_EQ(Messages::messages.size(), 1u);
	AnimatedMessage* text = dynamic_cast<AnimatedMessage*>(Messages::messages.front());
	ASSERT_NE(text, nullptr);
	EXPECT_EQ(text->pos, Position(100, 99, 7));
	EXPECT_EQ(text->text.text, "boo");
	EXPECT_EQ(text->text.color, std::string(3, (char)180));
	EXPECT_EQ(text->maxLiveTime, 1500);
}

// Before the controller exists (and after it went) nothing is done and the lookups give
// nil or 0; the four that need no controller still work.
TEST(GameLua, WithoutTheControllerNothingHappens) {
	ASSERT_EQ(Game::game, nullptr);
	Script script;
	EXPECT_EQ(script.Eval("{getPointer('window_game') == nil, getMouse() == nil, getKeyboard() == nil, getHotkey(1),"
		" getHotkeyPtr(1), getHotkeyItemContainer(1)}"), "{1=true,2=true,3=true,4=0,5=0,6=0}");
	EXPECT_EQ(script.Eval("getResolution()"), "{x=0,y=0}");
	EXPECT_EQ(script.Do("setHotkey(1, 5); clearHotkey(1); setPointer('window_game', 1); doPlayerSay('hi');"
		" doPlayerMove(1); doUseThing({x=1, y=1, z=7}, 1, 0); doAddMagicEffect({x=1, y=1, z=7}, 1);"
		" doAddDistanceShot({x=1, y=1, z=7}, {x=2, y=2, z=7}, 1); doAddAnimatedText(10, {x=1, y=1, z=7}, 1, 'x')"), "");
	EXPECT_TRUE(Distance::distances.empty());
	EXPECT_TRUE(Messages::messages.empty());

	Game::screenshot = false;
	EXPECT_EQ(script.Do("takeScreenshot()"), "");
	EXPECT_TRUE(Game::screenshot);
	Game::screenshot = false;
}

namespace {

class GameLuaGUITest : public GUILuaTest {
protected:
	void SetUp() override {
		GUILuaTest::SetUp();
		font.realSize = 14;
		for (int c = 0; c < 256; c++)
			font.widthMap[(unsigned char)c] = 7;
		tpl->SetFont(&font);
		game->SetMouse(&mouse);
		game->SetKeyboard(&keyboard);
	}
	void TearDown() override {
		tpl->SetFont(NULL);
		GUILuaTest::TearDown();
	}

	// A window of the list with a tab element and a text field in it.
	void MakeConsole(const char* name) {
		ASSERT_EQ(Do(std::string("tpl = getWindowTemplate('default')\n") +
			name + " = createWindow(0, 0, tpl); addWindow(" + name + ")\n" +
			name + "_tab = createWindowElement('tab', 0, 0, 0, 100, 100, 0, 0, tpl)\n" +
			name + "_line = createWindowElement('textarea', 0, 0, 100, 100, 20, 1, 0, tpl)\n" +
			"local root = getWindowParam(" + name + ", 'container')\n" +
			"addWindowElement(root, " + name + "_tab); addWindowElement(root, " + name + "_line)"), "");
	}

	AD2D_Font font;
	Mouse mouse;
	Keyboard keyboard;
};

}

TEST_F(GameLuaGUITest, MouseKeyboardAndScreen) {
	EXPECT_EQ(Object("getMouse()", Mouse::luaKind), &mouse);
	EXPECT_EQ(Object("getKeyboard()", Keyboard::luaKind), &keyboard);
	EXPECT_EQ(Eval("getResolution()"), "{x=1000,y=800}");
	// The handles are those the mouse and keyboard functions take. A new mouse starts where the
	// display's pointer is, so the test puts it somewhere of its own.
	mouse.curX = 12;
	mouse.curY = 34;
	EXPECT_EQ(Eval("getMousePosition(getMouse())"), "{x=12,y=34}");
	EXPECT_EQ(Eval("getMousePosition(getKeyboard())"), "nil");
}

// The game window and the console with its tabs and command line: stored from handles,
// given back as handles, and a number that names nothing of the right sort refused.
TEST_F(GameLuaGUITest, WellKnownWindowsAndElements) {
	ASSERT_NO_FATAL_FAILURE(MakeConsole("con"));
	ASSERT_NO_FATAL_FAILURE(MakeConsole("other"));
	ASSERT_EQ(Do("gw = createWindow(0, 0, tpl); addWindow(gw)\n"
		"setPointer('window_game', gw); setPointer('window_console', con)\n"
		"setPointer('element_consoletab', con_tab); setPointer('element_cmdline', con_line)"), "");
	EXPECT_EQ(game->GetWindowGame(), WindowOf("gw"));
	EXPECT_EQ(game->GetWindowConsole(), WindowOf("con"));
	EXPECT_EQ((WindowElement*)game->GetConsoleTab(), ElementOf("con_tab"));
	EXPECT_EQ((WindowElement*)game->GetCmdLine(), ElementOf("con_line"));
	EXPECT_EQ(Eval("{getPointer('window_game') == gw, getPointer('window_console') == con,"
		" getPointer('element_consoletab') == con_tab, getPointer('element_cmdline') == con_line,"
		" getPointer('window_minimap'), getPointer(5)}"), "{1=true,2=true,3=true,4=true,5=0,6=0}");

	struct Case { const char* code; } refused[] = {
		{ "setPointer('window_game', 123456789)" },          // a forged number
		{ "setPointer('window_game', con_tab)" },            // an element where a window goes
		{ "setPointer('element_consoletab', con_line)" },    // a text field where a tab goes
		{ "setPointer('element_cmdline', con_tab)" },
		{ "setPointer('element_cmdline', other_line)" },     // an element of another window
		{ "setPointer('window_console', 'con')" },
		{ "setPointer('window_game', createWindow(0, 0, tpl))" },  // a window not in the list
	};
	for (const Case& c : refused) {
		SCOPED_TRACE(c.code);
		ASSERT_EQ(Do(c.code), "");
		EXPECT_EQ(game->GetWindowGame(), WindowOf("gw"));
		EXPECT_EQ(game->GetWindowConsole(), WindowOf("con"));
		EXPECT_EQ((WindowElement*)game->GetConsoleTab(), ElementOf("con_tab"));
		EXPECT_EQ((WindowElement*)game->GetCmdLine(), ElementOf("con_line"));
	}

	// An element the script deletes is let go of; 0 lets go; a window that closed is let
	// go of by the controller, and its handle dies.
	ASSERT_EQ(Do("deleteWindowElement(con_tab)"), "");
	EXPECT_EQ(game->GetConsoleTab(), nullptr);
	ASSERT_EQ(Do("setPointer('element_cmdline', 0); setPointer('window_game', 0)"), "");
	EXPECT_EQ(game->GetCmdLine(), nullptr);
	EXPECT_EQ(game->GetWindowGame(), nullptr);
	ASSERT_EQ(Do("setPointer('window_game', gw); killWindow(gw)"), "");
	EXPECT_EQ(Eval("{getPointer('window_game'), setPointer('window_game', gw)}"), "{1=0}");
	EXPECT_EQ(game->GetWindowGame(), nullptr);
}

// The command line that a script sets says its text in the active tab's channel on Enter.
TEST_F(GameLuaGUITest, CommandLineSaysInTheActiveChannel) {
	RecordingProtocol* protocol = new(M_PLACE) RecordingProtocol(game.get());
	game->SetProtocol(protocol);
	{
		LOCKCLASS lockGame(Game::lockGame);
		game->SetWindows(wnds);
	}
	ASSERT_NO_FATAL_FAILURE(MakeConsole("con"));
	ASSERT_EQ(Do("setPointer('window_console', con); setPointer('element_consoletab', con_tab)"), "");
	{
		LOCKCLASS lockGame(Game::lockGame);
		LOCKCLASS lockWindows(Windows::lockWindows);
		game->OpenChannel(CHANNEL_DEFAULT, "Default", {}, {}, false);
	}
	ASSERT_EQ(Do("setPointer('element_cmdline', con_line)"), "");
	WindowElementTextarea* line = game->GetCmdLine();
	ASSERT_NE(line, nullptr);
	line->SetText("#y over here");
	line->func.Execute(false);
	EXPECT_EQ(protocol->Take(), Lines({ "say 3 65534 over here" }));
	EXPECT_EQ(line->GetText(), "");

	game->SetProtocol(NULL);
	delete_debug(protocol, M_PLACE);
	Channel::ClearChannels();
}

// The console's tabs and command lines that a script hands over and then deletes with a
// container of its own: the controller, the channels and the command line's Enter let
// go of them, and the console goes on without touching what went.
TEST_F(GameLuaGUITest, ConsoleElementsGoWithTheContainerAScriptDeletes) {
	RecordingProtocol* protocol = new(M_PLACE) RecordingProtocol(game.get());
	game->SetProtocol(protocol);
	{
		LOCKCLASS lockGame(Game::lockGame);
		game->SetWindows(wnds);
	}
	LogCapture log;
	ASSERT_NO_FATAL_FAILURE(MakeConsole("con"));
	// con_line stays in the window; the tabs go into a container of the script's.
	ASSERT_EQ(Do("local root = getWindowParam(con, 'container')\n"
		"box = createWindowElement('container', 0, 0, 0, 200, 200, 0, 0, tpl); addWindowElement(root, box)\n"
		"tabs = createWindowElement('tab', 0, 0, 0, 100, 100, 0, 0, tpl); addWindowElement(box, tabs)\n"
		"setPointer('window_console', con); setPointer('element_consoletab', tabs)\n"
		"setPointer('element_cmdline', con_line)"), "");
	{
		LOCKCLASS lockGame(Game::lockGame);
		LOCKCLASS lockWindows(Windows::lockWindows);
		game->OpenChannel(CHANNEL_DEFAULT, "Default", {}, {}, false);
	}
	Channel* channel = Channel::GetChannel((uint16_t)CHANNEL_DEFAULT);
	ASSERT_NE(channel, nullptr);
	ASSERT_NE(channel->GetTextarea(), nullptr);
	WindowElementTextarea* line = game->GetCmdLine();
	ASSERT_NE(line, nullptr);
	line->SetText("before");
	line->func.Execute(false);
	EXPECT_EQ(protocol->Take(), Lines({ "say 1 65534 before" }));

	ASSERT_EQ(Do("deleteWindowElement(box)"), "");
	EXPECT_EQ(game->GetConsoleTab(), nullptr);
	EXPECT_EQ(Eval("getPointer('element_consoletab')"), "0");
	EXPECT_EQ(game->GetCmdLine(), line);
	EXPECT_EQ(channel->GetTextarea(), nullptr);
	EXPECT_EQ(channel->GetButton(), nullptr);

	// The console in use: a message for the channel, Enter in the line that stayed, a
	// channel opened and closed.
	ASSERT_EQ(Do("channelAddMessage(CHANNEL_DEFAULT, 215, 'still here')"), "");
	EXPECT_EQ(channel->GetSize(), 1u);
	line->SetText("after");
	line->func.Execute(false);
	EXPECT_TRUE(protocol->Take().empty());
	EXPECT_EQ(line->GetText(), "");
	{
		LOCKCLASS lockGame(Game::lockGame);
		LOCKCLASS lockWindows(Windows::lockWindows);
		game->OpenChannel(5, "Trade", {}, {}, true);
		game->CloseChannel(CHANNEL_DEFAULT);
	}
	EXPECT_EQ(log.Count("Console tab not found!"), 2);

	// A command line inside a container the script clears: hot key text meant for it
	// goes nowhere.
	HotKey prepared;
	prepared.text = "exura";
	prepared.mode = 1;
	game->SetHotKey(6, prepared);
	ASSERT_EQ(Do("local root = getWindowParam(con, 'container')\n"
		"box2 = createWindowElement('container', 0, 0, 0, 200, 200, 0, 0, tpl); addWindowElement(root, box2)\n"
		"line2 = createWindowElement('textarea', 0, 0, 100, 100, 20, 1, 0, tpl); addWindowElement(box2, line2)\n"
		"setPointer('element_cmdline', line2); doUseHotkey(6)"), "");
	WindowElementTextarea* boxed = game->GetCmdLine();
	ASSERT_NE(boxed, nullptr);
	EXPECT_NE(boxed, line);
	EXPECT_EQ(boxed->GetText(), "exura");
	ASSERT_EQ(Do("clearWindowElements(getWindowParam(con, 'container'))"), "");
	EXPECT_EQ(game->GetCmdLine(), nullptr);
	EXPECT_EQ(Eval("getPointer('element_cmdline')"), "0");
	ASSERT_EQ(Do("doUseHotkey(6)"), "");
	EXPECT_TRUE(protocol->Take().empty());

	game->SetProtocol(NULL);
	delete_debug(protocol, M_PLACE);
	Channel::ClearChannels();
}

// The 48 slots: key codes cut to 16 bits, slots outside 0 to 47 name nothing, the
// slot's handle is the hot key's, and an item slot is taken only if it shows that slot.
TEST_F(GameLuaGUITest, HotKeySlots) {
	ASSERT_EQ(Do("setHotkey(3, 0x14070); setHotkey(48, 9); setHotkey(-1, 9)"), "");
	EXPECT_EQ(game->GetHotKey(3)->keyChar, 0x4070);
	EXPECT_EQ(Eval("{getHotkey(3), getHotkey(48), getHotkey(-1), getHotkeyPtr(48)}"), "{1=16496,2=0,3=0,4=0}");
	EXPECT_EQ(Object("getHotkeyPtr(3)", "HotKey"), game->GetHotKey(3));
	EXPECT_EQ(Object("getHotkeyPtr(47)", "HotKey"), game->GetHotKey(47));

	HotKey text;
	text.text = "hi";
	game->SetHotKey(4, text);
	ASSERT_EQ(Do("clearHotkey(4); clearHotkey(48)"), "");
	EXPECT_EQ(game->GetHotKey(4)->text, "");

	// An item slot bound to slot 3 through its parameters links itself.
	ASSERT_EQ(Do("tpl = getWindowTemplate('default'); w = createWindow(0, 0, tpl); addWindow(w)\n"
		"s3 = createWindowElement('itemcontainer', 0, 0, 0, 32, 32, 0, tpl)\n"
		"s9 = createWindowElement('itemcontainer', 0, 0, 0, 32, 32, 0, tpl)\n"
		"root = getWindowParam(w, 'container'); addWindowElement(root, s3); addWindowElement(root, s9)\n"
		"setWindowElementParam(s3, 'hotkey', getHotkeyPtr(3)); setWindowElementParam(s9, 'hotkey', getHotkeyPtr(9))"), "");
	EXPECT_EQ(Eval("getHotkeyItemContainer(3) == s3"), "true");
	ASSERT_EQ(Do("setHotkeyItemContainer(3, 0)"), "");
	EXPECT_EQ(Eval("getHotkeyItemContainer(3)"), "0");

	for (const char* code : { "setHotkeyItemContainer(3, 987654)", "setHotkeyItemContainer(3, s9)",
			"setHotkeyItemContainer(3, w)", "setHotkeyItemContainer(3, getHotkeyPtr(3))" }) {
		SCOPED_TRACE(code);
		ASSERT_EQ(Do(code), "");
		EXPECT_EQ(game->GetHotKey(3)->itemContainer, nullptr);
	}
	ASSERT_EQ(Do("setHotkeyItemContainer(3, s3)"), "");
	EXPECT_EQ((WindowElement*)game->GetHotKey(3)->itemContainer, ElementOf("s3"));

	// The slot's element goes with its window; the link goes with it.
	ASSERT_EQ(Do("killWindow(w)"), "");
	EXPECT_EQ(game->GetHotKey(3)->itemContainer, nullptr);
	EXPECT_EQ(Eval("getHotkeyItemContainer(3)"), "0");

	// A slot given another hot key, or none, lets go of the one it showed: that one keeps no
	// link to the slot once it is deleted.
	for (const char* next : { "0", "getHotkeyPtr(4)" }) {
		SCOPED_TRACE(next);
		ASSERT_EQ(Do(std::string("s = createWindowElement('itemcontainer', 0, 0, 0, 32, 32, 0, tpl)\n"
			"setWindowElementParam(s, 'hotkey', getHotkeyPtr(0))\n"
			"setWindowElementParam(s, 'hotkey', ") + next + ")\n"
			"deleteWindowElement(s)"), "");
		EXPECT_EQ(game->GetHotKey(0)->itemContainer, nullptr);
		EXPECT_EQ(game->GetHotKey(4)->itemContainer, nullptr);
	}
}

// A handle of a slot outlives the controller only as a dead number.
TEST(GameLua, HotKeyHandlesDieWithTheController) {
	double handle = 0;
	{
		Game game;
		handle = LuaScript::RegisterHandle(game.GetHotKey(7), "HotKey");
		ASSERT_EQ(LuaScript::GetHandle(handle, "HotKey"), game.GetHotKey(7));
	}
	EXPECT_EQ(LuaScript::GetHandle(handle, "HotKey"), nullptr);
}

TEST_F(GameLuaGUITest, DivideText) {
	ASSERT_EQ(Do("f = getWindowTemplateFont(getWindowTemplate('default'))"), "");
	ASSERT_NE(Object("f", "AD2D_Font"), nullptr);
	struct Case { const char* code; const char* lines; } cases[] = {
		// One explicit break, wide enough: two lines.
		{ "divideText('first line\\nsecond', f, 14, 200)", "{1=first line,2=second}" },
		// 7 pixels a glyph: 70 pixels hold "aaa bbb" but not "aaa bbb ccc".
		{ "divideText('aaa bbb ccc', f, 14, 70)", "{1=aaa bbb,2=ccc}" },
		{ "divideText('no font', 0, 14, 200)", "{}" },
		{ "divideText('forged', 424242, 14, 200)", "{}" },
		{ "divideText('a window', getPointer('window_game') + 1, 14, 200)", "{}" },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.code);
		EXPECT_EQ(Eval(c.code), c.lines);
	}
}
