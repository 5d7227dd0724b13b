// The controller's Lua functions: the mouse, keyboard and screen, the well-known
// windows and elements, the hot key slots, text wrapping, the player's requests and
// the client-side effects. Objects cross as handles: a number a script hands back is
// looked up among the live objects of its kind and refused when it names none.

#include "game/game.h"

#include <boost/bind/bind.hpp>

#include "core/allocator.h"
#include "core/logger.h"
#include "core/luascript.h"
#include "core/tools.h"
#include "game/channel.h"
#include "gui/window.h"
#include "gui/window_lua.h"
#include "media/ad2d.h"
#include "media/input.h"
#include "platform/messagebox.h"
#include "world/container.h"
#include "world/distance.h"
#include "world/magiceffect.h"
#include "world/messages.h"

using namespace guilua;

namespace {

const luaL_Reg GAME_FUNCTIONS[] = {
	{ "messageBox", Game::LuaMessageBox },
	{ "getMouse", Game::LuaGetMouse },
	{ "getKeyboard", Game::LuaGetKeyboard },
	{ "getResolution", Game::LuaGetResolution },
	{ "takeScreenshot", Game::LuaTakeScreenshot },
	{ "setPointer", Game::LuaSetPointer },
	{ "getPointer", Game::LuaGetPointer },
	{ "getHotkeyPtr", Game::LuaGetHotkeyPtr },
	{ "setHotkey", Game::LuaSetHotkey },
	{ "getHotkey", Game::LuaGetHotkey },
	{ "clearHotkey", Game::LuaClearHotkey },
	{ "getHotkeyItemContainer", Game::LuaGetHotkeyItemContainer },
	{ "setHotkeyItemContainer", Game::LuaSetHotkeyItemContainer },
	{ "divideText", Game::LuaDivideText },
	{ "doPlayerLogout", Game::LuaDoPlayerLogout },
	{ "doPlayerSay", Game::LuaDoPlayerSay },
	{ "doPlayerMove", Game::LuaDoPlayerMove },
	{ "doPlayerTurn", Game::LuaDoPlayerTurn },
	{ "doPlayerAttack", Game::LuaDoPlayerAttack },
	{ "doPlayerFollow", Game::LuaDoPlayerFollow },
	{ "doMoveThing", Game::LuaDoMoveThing },
	{ "doUseThing", Game::LuaDoUseThing },
	{ "doUseWithThing", Game::LuaDoUseWithThing },
	{ "doUseThingBattle", Game::LuaDoUseThingBattle },
	{ "doUseHotkey", Game::LuaDoUseHotkey },
	{ "doContainerClose", Game::LuaDoContainerClose },
	{ "doContainerMoveUp", Game::LuaDoContainerMoveUp },
	{ "doAddMagicEffect", Game::LuaDoAddMagicEffect },
	{ "doAddDistanceShot", Game::LuaDoAddDistanceShot },
	{ "doAddAnimatedText", Game::LuaDoAddAnimatedText },
	{ "doRequestChannels", Game::LuaDoRequestChannels },
	{ "doRequestOutfit", Game::LuaDoRequestOutfit },
	{ "doRequestSpells", Game::LuaDoRequestSpells },
	{ "doRequestQuestLog", Game::LuaDoRequestQuestLog },
	{ "doQuit", Game::LuaDoQuit },
};

// The argument at the position as a map position; (0, 0, 0) for anything but a table.
Position PositionArg(lua_State* L, int index) {
	if (index < 1 || index > lua_gettop(L) || !lua_istable(L, index))
		return Position(0, 0, 0);
	lua_pushvalue(L, index);
	return LuaScript::PopPosition(L);
}

// A slot number of the 48, or -1.
int SlotArg(lua_State* L, int index) {
	double number = Number(L, index);
	int64_t slot = LuaScript::NumberToInteger(number);
	return (slot >= 0 && slot < HOTKEYS_NUMBER ? (int)slot : -1);
}

// One of the eight directions; a script's other numbers name none.
bool DirectionArg(lua_State* L, int index, Direction& direction, const char* function) {
	int64_t value = LuaScript::NumberToInteger(Number(L, index));
	if (value < NORTH || value > SOUTHWEST) {
		Logger::AddLog(function, "Refused direction " + value2str(value), LOG_WARNING);
		return false;
	}
	direction = (Direction)value;
	return true;
}

// The number 0, which stands for none; anything else but a live handle is refused.
bool NoneArg(lua_State* L, int index) {
	return IsNumberArg(L, index) && Number(L, index) == 0.0;
}

// A number a script passed where a live object of the kind was expected, and which
// names none: the call changes nothing.
void Refuse(const char* function, const char* what) {
	Logger::AddLog(function, std::string("Refused handle: no live ") + what, LOG_WARNING);
}

// A hand-out of the controller's object, 0 for none.
void PushObject(lua_State* L, void* object, const char* kind) {
	lua_pushnumber(L, object ? LuaScript::RegisterHandle(object, kind) : 0.0);
}

}

void Game::LuaRegisterFunctions(lua_State* L) {
	for (size_t i = 0; i < sizeof(GAME_FUNCTIONS) / sizeof(GAME_FUNCTIONS[0]); i++)
		lua_register(L, GAME_FUNCTIONS[i].name, GAME_FUNCTIONS[i].func);
}

int Game::LuaMessageBox(lua_State* L) {
	std::string text = Text(L, 1);
	MessageBoxA(NULL, text.c_str(), "LuaMessageBox", MB_OK);
	return 0;
}

int Game::LuaGetMouse(lua_State* L) {
	GUILock lock(L);
	if (!game) {
		lua_pushnil(L);
		return 1;
	}
	Mouse* mouse = game->GetMouse();
	if (!mouse) {
		lua_pushnil(L);
		return 1;
	}
	PushObject(L, mouse, Mouse::luaKind);
	return 1;
}

int Game::LuaGetKeyboard(lua_State* L) {
	GUILock lock(L);
	if (!game) {
		lua_pushnil(L);
		return 1;
	}
	Keyboard* keyboard = game->GetKeyboard();
	if (!keyboard) {
		lua_pushnil(L);
		return 1;
	}
	PushObject(L, keyboard, Keyboard::luaKind);
	return 1;
}

int Game::LuaGetResolution(lua_State* L) {
	GUILock lock(L);
	POINT size = { 0, 0 };
	if (Windows::wnds)
		size = Windows::wnds->GetWindowSize();
	PushXY(L, size.x, size.y);
	return 1;
}

int Game::LuaTakeScreenshot(lua_State*) {
	screenshot = true;
	return 0;
}

int Game::LuaSetPointer(lua_State* L) {
	std::string type = Text(L, 1);
	GUILock lock(L);
	if (!game)
		return 0;

	const char* function = "Game::LuaSetPointer()";
	bool none = NoneArg(L, 2);
	if (type == "window_game" || type == "window_console") {
		// Only a listed window: the controller lets go of it when it leaves the list.
		Window* wnd = GetWindow(L, 2);
		if (wnd && !(Windows::wnds && Windows::wnds->IsOnList(wnd)))
			wnd = NULL;
		if (!wnd && !none) {
			Refuse(function, "listed window");
			return 0;
		}
		if (type == "window_game")
			game->SetWindowGame(wnd);
		else
			game->SetWindowConsole(wnd);
	}
	else if (type == "element_consoletab" || type == "element_cmdline") {
		WindowElement* element = GetElement(L, 2);
		// The controller lets go of these with the console window: an element of
		// any other window would be left behind when its own window goes.
		Window* console = game->GetWindowConsole();
		if (!none && (!element || !console || element->GetWindow() != console)) {
			Refuse(function, "element of the console window");
			return 0;
		}
		if (type == "element_consoletab") {
			WindowElementTab* tab = dynamic_cast<WindowElementTab*>(element);
			if (element && !tab) {
				Refuse(function, "tab element");
				return 0;
			}
			game->SetConsoleTab(tab);
		}
		else {
			WindowElementTextarea* cmdLine = dynamic_cast<WindowElementTextarea*>(element);
			if (element && !cmdLine) {
				Refuse(function, "text field");
				return 0;
			}
			game->SetCmdLine(cmdLine);
			WindowElementTab* tab = game->GetConsoleTab();
			if (cmdLine && tab)
				game->BindCommandLine(game->GetWindows(), cmdLine, tab);
		}
	}
	return 0;
}

int Game::LuaGetPointer(lua_State* L) {
	std::string type = Text(L, 1);
	GUILock lock(L);
	if (!game) {
		lua_pushnil(L);
		return 1;
	}
	if (type == "window_game")
		PushWindow(L, game->GetWindowGame());
	else if (type == "window_console")
		PushWindow(L, game->GetWindowConsole());
	else if (type == "element_consoletab")
		PushElement(L, game->GetConsoleTab());
	else if (type == "element_cmdline")
		PushElement(L, game->GetCmdLine());
	else
		lua_pushnumber(L, 0);
	return 1;
}

int Game::LuaGetHotkeyPtr(lua_State* L) {
	int slot = SlotArg(L, 1);
	GUILock lock(L);
	if (!game || slot < 0) {
		lua_pushnumber(L, 0);
		return 1;
	}
	PushObject(L, game->GetHotKey(slot), HOTKEY_KIND);
	return 1;
}

// The hot keys are the player's settings, written to the player's files when a session
// ends: a script of the server's data folder may read them but not change them.
static bool MayChangeHotKeys(lua_State* L, const char* function) {
	LuaScript* caller = LuaScript::GetLuaScriptState(L);
	if (!caller || !caller->IsRestricted())
		return true;
	Logger::AddLog(function, "Refused: a script of the server's data folder may not change the hot keys", LOG_WARNING);
	return false;
}

int Game::LuaSetHotkey(lua_State* L) {
	int slot = SlotArg(L, 1);
	uint16_t keyChar = U16(L, 2);
	if (!MayChangeHotKeys(L, "Game::LuaSetHotkey()"))
		return 0;
	GUILock lock(L);
	if (game && slot >= 0)
		game->GetHotKey(slot)->keyChar = keyChar;
	return 0;
}

int Game::LuaGetHotkey(lua_State* L) {
	int slot = SlotArg(L, 1);
	GUILock lock(L);
	lua_pushnumber(L, (game && slot >= 0) ? game->GetHotKey(slot)->keyChar : 0);
	return 1;
}

int Game::LuaClearHotkey(lua_State* L) {
	int slot = SlotArg(L, 1);
	if (!MayChangeHotKeys(L, "Game::LuaClearHotkey()"))
		return 0;
	GUILock lock(L);
	if (game && slot >= 0)
		game->ClearHotKey((uint8_t)slot);
	return 0;
}

int Game::LuaGetHotkeyItemContainer(lua_State* L) {
	int slot = SlotArg(L, 1);
	GUILock lock(L);
	WindowElementItemContainer* element = ((game && slot >= 0) ? game->GetHotKey(slot)->itemContainer : NULL);
	// Only an element still listed among the live ones is handed out.
	if (element && GUIObjects::GetID(element) == 0)
		element = NULL;
	PushElement(L, element);
	return 1;
}

int Game::LuaSetHotkeyItemContainer(lua_State* L) {
	int slot = SlotArg(L, 1);
	bool none = NoneArg(L, 2);
	GUILock lock(L);
	if (!game || slot < 0)
		return 0;

	HotKey* hotkey = game->GetHotKey(slot);
	WindowElementItemContainer* element = GetElementOf<WindowElementItemContainer>(L, 2);
	// An item slot shows the hot key it was given and lets go of it when it goes; one
	// linked to another hot key would leave this one pointing at it after its end.
	if (!none && (!element || element->GetHotKey() != hotkey)) {
		Refuse("Game::LuaSetHotkeyItemContainer()", "item slot of this hot key");
		return 0;
	}
	hotkey->itemContainer = element;
	return 0;
}

int Game::LuaDivideText(lua_State* L) {
	std::string text = Text(L, 1);
	bool none = NoneArg(L, 2);
	uint16_t fontSize = U16(L, 3);
	int32_t width = Pixels(L, 4);
	GUILock lock(L);

	lua_newtable(L);
	AD2D_Font* font = (AD2D_Font*)Handle(L, 2, FONT_KIND);
	if (!font) {
		if (!none)
			Refuse("Game::LuaDivideText()", "font");
		return 1;
	}

	// Without a width to wrap to, every character would be a line of its own.
	TextString wrapped(text, 215);
	if (width > 0)
		wrapped = ScrollText(wrapped, font, fontSize, width, 0);
	DividedText lines = DivideText(wrapped);
	int n = 1;
	for (DividedText::iterator it = lines.begin(); it != lines.end(); ++it, n++) {
		lua_pushstring(L, it->second.text.c_str());
		lua_rawseti(L, -2, n);
	}
	return 1;
}

int Game::LuaDoPlayerLogout(lua_State* L) {
	GUILock lock(L);
	if (game)
		game->PlayerLogout();
	return 0;
}

int Game::LuaDoPlayerSay(lua_State* L) {
	std::string text = Text(L, 1);
	// The script that speaks: a command it gives runs restricted as the script is.
	LuaScript* caller = LuaScript::GetLuaScriptState(L);
	GUILock lock(L);
	if (!game)
		return 0;
	uint8_t speakClass = SPEAK_SAY;
	game->CheckCommand(text, speakClass, caller);
	game->PlayerSendSay(speakClass, Channel::GetChannel((uint16_t)CHANNEL_DEFAULT), text);
	return 0;
}

int Game::LuaDoPlayerMove(lua_State* L) {
	Direction direction;
	if (!DirectionArg(L, 1, direction, "Game::LuaDoPlayerMove()"))
		return 0;
	GUILock lock(L);
	if (game)
		game->PlayerMove(direction);
	return 0;
}

int Game::LuaDoPlayerTurn(lua_State* L) {
	Direction direction;
	if (!DirectionArg(L, 1, direction, "Game::LuaDoPlayerTurn()"))
		return 0;
	GUILock lock(L);
	if (game)
		game->PlayerTurn(direction);
	return 0;
}

int Game::LuaDoPlayerAttack(lua_State* L) {
	uint32_t id = U32(L, 1);
	GUILock lock(L);
	if (game)
		game->PlayerAttack(id);
	return 0;
}

int Game::LuaDoPlayerFollow(lua_State* L) {
	uint32_t id = U32(L, 1);
	GUILock lock(L);
	if (game)
		game->PlayerFollow(id);
	return 0;
}

int Game::LuaDoMoveThing(lua_State* L) {
	Position from = PositionArg(L, 1);
	uint16_t itemId = U16(L, 2);
	uint8_t stackPos = (uint8_t)U32(L, 3);
	Position to = PositionArg(L, 4);
	uint8_t count = (uint8_t)U32(L, 5);
	GUILock lock(L);
	if (game)
		game->PlayerMoveThing(from, itemId, stackPos, to, count);
	return 0;
}

int Game::LuaDoUseThing(lua_State* L) {
	bool withIndex = (ArgCount(L) > 3);
	Position pos = PositionArg(L, 1);
	uint16_t itemId = U16(L, 2);
	uint8_t stackPos = (uint8_t)U32(L, 3);
	uint8_t index = (uint8_t)U32(L, 4);
	GUILock lock(L);
	if (!game)
		return 0;
	// Without an index, a container the use opens goes to a new window.
	if (!withIndex)
		index = Container::GetFreeIndex();
	game->PlayerUseThing(pos, itemId, stackPos, index);
	return 0;
}

int Game::LuaDoUseWithThing(lua_State* L) {
	Position from = PositionArg(L, 1);
	uint16_t fromId = U16(L, 2);
	uint8_t fromStack = (uint8_t)U32(L, 3);
	Position to = PositionArg(L, 4);
	uint16_t toId = U16(L, 5);
	uint8_t toStack = (uint8_t)U32(L, 6);
	GUILock lock(L);
	if (game)
		game->PlayerUseWithThing(from, fromId, fromStack, to, toId, toStack);
	return 0;
}

int Game::LuaDoUseThingBattle(lua_State* L) {
	uint16_t itemId = U16(L, 1);
	uint8_t stackPos = (uint8_t)U32(L, 2);
	uint32_t creatureID = U32(L, 3);
	GUILock lock(L);
	if (game)
		game->PlayerUseBattleThing(Position(0xFFFF, 0, 0), itemId, stackPos, creatureID);
	return 0;
}

int Game::LuaDoUseHotkey(lua_State* L) {
	int slot = SlotArg(L, 1);
	GUILock lock(L);
	if (game && slot >= 0)
		game->ExecuteHotKey(slot);
	return 0;
}

int Game::LuaDoContainerClose(lua_State* L) {
	uint8_t index = (uint8_t)U32(L, 1);
	GUILock lock(L);
	if (game)
		game->PlayerContainerClose(index);
	return 0;
}

int Game::LuaDoContainerMoveUp(lua_State* L) {
	uint8_t index = (uint8_t)U32(L, 1);
	GUILock lock(L);
	if (game)
		game->PlayerContainerMoveUp(index);
	return 0;
}

int Game::LuaDoAddMagicEffect(lua_State* L) {
	Position pos = PositionArg(L, 1);
	uint16_t type = U16(L, 2);
	GUILock lock(L);
	if (!game)
		return 0;
	MagicEffect* effect = new(M_PLACE) MagicEffect();
	// The same effect already starting there, or a type the data files do not have.
	if (!effect->Create(type, pos))
		delete_debug(effect, M_PLACE);
	return 0;
}

int Game::LuaDoAddDistanceShot(lua_State* L) {
	Position from = PositionArg(L, 1);
	Position to = PositionArg(L, 2);
	uint16_t type = U16(L, 3);
	GUILock lock(L);
	if (!game)
		return 0;
	// The projectile list owns it and runs it down.
	new(M_PLACE) Distance(type, from, to);
	return 0;
}

int Game::LuaDoAddAnimatedText(lua_State* L) {
	int32_t lifetime = (int32_t)LuaScript::NumberToInteger(Number(L, 1));
	Position pos = PositionArg(L, 2);
	uint8_t color = (uint8_t)U32(L, 3);
	std::string text = Text(L, 4);
	GUILock lock(L);
	if (!game)
		return 0;
	Messages::AddMessage(new(M_PLACE) AnimatedMessage(TextString(text, color), lifetime, pos, 0.0f, 0.0f));
	return 0;
}

int Game::LuaDoRequestChannels(lua_State* L) {
	GUILock lock(L);
	if (game)
		game->PlayerRequestChannels();
	return 0;
}

int Game::LuaDoRequestOutfit(lua_State* L) {
	GUILock lock(L);
	if (game)
		game->PlayerRequestOutfit();
	return 0;
}

int Game::LuaDoRequestSpells(lua_State* L) {
	GUILock lock(L);
	if (game)
		game->PlayerRequestSpells();
	return 0;
}

int Game::LuaDoRequestQuestLog(lua_State* L) {
	GUILock lock(L);
	if (game)
		game->PlayerRequestQuestLog();
	return 0;
}

int Game::LuaDoQuit(lua_State*) {
	PostQuit();
	return 0;
}
