// The game's keys of the frame loop: hot keys, walking and turning, the shortcuts
// and the console tabs, once the windows had the key.

#include "app/main.h"

#include "core/logger.h"
#include "game/channel.h"
#include "game/game.h"
#include "game/status.h"
#include "gui/window.h"
#include "media/input.h"
#include "platform/keys.h"
#include "world/map.h"
#include "world/player.h"

bool IsHotKeyKey(int32_t keyChar, bool capsLock) {
	if (keyChar >= 367 && keyChar <= 378)
		return true;
	if (!capsLock)
		return false;
	if (keyChar >= '0' && keyChar <= '9')
		return true;
	if (keyChar >= 'A' && keyChar <= 'Z')
		return keyChar != 'W' && keyChar != 'A' && keyChar != 'S' && keyChar != 'D';
	return false;
}

GameKey GetGameKeyAction(int32_t keyChar, bool shift, bool ctrl, bool capsLock) {
	GameKey key = { GAMEKEY_NONE, NONE };
	bool plain = !shift && !ctrl;
	bool ctrlOnly = ctrl && !shift;

	struct Walk {
		int32_t arrow;
		int32_t keypad;
		int32_t letter;
		int32_t ctrlLetter;
		Direction direction;
	};
	const Walk walks[] = {
		{ 293, 359, 'W', 23, NORTH },
		{ 295, 353, 'S', 19, SOUTH },
		{ 292, 355, 'A', 1, WEST },
		{ 294, 357, 'D', 4, EAST },
	};
	for (const Walk& walk : walks) {
		if (plain && (keyChar == walk.arrow || keyChar == walk.keypad || (capsLock && keyChar == walk.letter))) {
			key.action = GAMEKEY_MOVE;
			key.direction = walk.direction;
			return key;
		}
	}
	for (const Walk& walk : walks) {
		if (ctrlOnly && (keyChar == walk.arrow || keyChar == walk.keypad || (capsLock && keyChar == walk.ctrlLetter))) {
			key.action = GAMEKEY_TURN;
			key.direction = walk.direction;
			return key;
		}
	}

	struct Diagonal {
		int32_t keypad;
		Direction direction;
	};
	const Diagonal diagonals[] = {
		{ 360, NORTHEAST }, { 354, SOUTHEAST }, { 358, NORTHWEST }, { 352, SOUTHWEST },
	};
	for (const Diagonal& diagonal : diagonals) {
		if (keyChar == diagonal.keypad && (plain || ctrlOnly)) {
			key.action = (plain ? GAMEKEY_MOVE : GAMEKEY_TURN);
			key.direction = diagonal.direction;
			return key;
		}
	}

	if (ctrl && keyChar == 12)
		key.action = GAMEKEY_LOGOUT;
	else if (ctrl && keyChar == 7)
		key.action = GAMEKEY_CHARACTERS;
	else if (ctrl && keyChar == 32)
		key.action = GAMEKEY_ONELEVEL;
	else
		key.action = GAMEKEY_GUI;
	return key;
}

int GetConsoleTabForKey(int32_t keyChar, bool alt, bool shift, bool ctrl, int activeTab, int tabsCount) {
	if (alt && keyChar >= '1' && keyChar <= '9')
		return keyChar - '0';
	if (tabsCount <= 0 || keyChar != 9 || ctrl)
		return 0;
	if (!shift)
		return (activeTab >= tabsCount ? 1 : activeTab + 1);
	return (activeTab <= 1 ? tabsCount : activeTab - 1);
}

namespace {

// The key goes to the console: to the active tab's text (which scrolls and copies),
// and to the command line, which takes the focus.
void TypeIntoConsole(Game& game, Keyboard& keyboard) {
	LOCKCLASS lockClass(Game::lockGame);
	Window* console = game.GetWindowConsole();
	if (!console)
		return;
	WindowElementTextarea* cmdLine = game.GetCmdLine();
	WindowElementTab* tabs = game.GetConsoleTab();
	WindowElementContainer* page = tabs ? tabs->GetActiveTab().second : NULL;
	WindowElementTextarea* text = page ? page->Find<WindowElementTextarea>() : NULL;
	if (text && (text->IsSelection() || !cmdLine || !cmdLine->IsActive()))
		text->CheckInput(keyboard);
	if (cmdLine && keyboard.keyChar != 0) {
		console->SetActiveElement(cmdLine);
		cmdLine->CheckInput(keyboard);
	}
}

// A hot-key key: bound or unbound over a hot-key slot, otherwise every hot key of it runs.
void HandleHotKey(Game& game, Windows& wnds, Mouse& mouse, Keyboard& keyboard) {
	Window* active = game.GetActiveWindow();
	if (active && active->GetWindowType() == WND_SETHOTKEY) {
		active->ExecuteFunction();
		return;
	}

	uint16_t m = (keyboard.key[VK_SHIFT] ? HOTKEY_SHIFT : 0) | (keyboard.key[VK_CONTROL] ? HOTKEY_CTRL : 0);
	uint16_t code = (uint16_t)(keyboard.keyChar + m);
	Window* under = wnds.GetWindowUnderCursor(mouse);
	WindowElementItemContainer* slot = dynamic_cast<WindowElementItemContainer*>(under ? under->GetWindowElementUnderCursor(mouse) : NULL);
	HotKey* bound = slot ? slot->GetHotKey() : NULL;
	if (bound) {
		if (!bound->text.empty() || bound->itemID != 0 || slot->funcUse.IsExecutable())
			bound->keyChar = (bound->keyChar == code ? 0 : code);
		return;
	}

	for (int i = 0; i < HOTKEYS_NUMBER; i++) {
		HotKey* hotkey = game.GetHotKey(i);
		if (!hotkey || hotkey->keyChar == 0 || hotkey->keyChar != code)
			continue;
		game.ExecuteHotKey(i);
		if (hotkey->itemContainer && hotkey->itemContainer->funcUse.IsExecutable())
			hotkey->itemContainer->funcUse.Execute(false);
	}
}

}

void HandleGameKeys(Game& game, Windows& wnds, Mouse& mouse, Keyboard& keyboard) {
	if (keyboard.keyChar == 0)
		return;
	// The receive thread ends a session under the controller's lock, deleting the console
	// with its tabs and the key script. The whole step holds the controller's lock and the
	// window list's, in that order, and looks up what it uses under them.
	LOCKCLASS lockGame(Game::lockGame);
	LOCKCLASS lockWindows(Windows::lockWindows);
	if (IsHotKeyKey(keyboard.keyChar, keyboard.capsLock)) {
		HandleHotKey(game, wnds, mouse, keyboard);
		return;
	}

	Window* top = wnds.GetTopWindow();
	if (top && top->GetWindowType() == WND_REPORTERROR) {
		keyboard.keyChar = 0;
		return;
	}

	bool alt = keyboard.key[VK_MENU];
	bool shift = keyboard.key[VK_SHIFT];
	bool ctrl = keyboard.key[VK_CONTROL];
	WindowElementTab* tabs = game.GetConsoleTab();
	if (tabs) {
		int number = GetConsoleTabForKey(keyboard.keyChar, alt, shift, ctrl, tabs->GetActiveTabNumber(), tabs->GetTabsSize());
		if (number != 0) {
			tabs->SetActiveTabByNumber(number);
			keyboard.keyChar = 0;
			return;
		}
	}

	// Keys typed into a text field are its own: the arrows move its cursor, not the player.
	WindowElementTextarea* field = dynamic_cast<WindowElementTextarea*>(game.GetActiveWindowElement());
	if (field && field->IsEditable())
		return;

	GameKey key = GetGameKeyAction(keyboard.keyChar, shift, ctrl, keyboard.capsLock);
	switch (key.action) {
		case GAMEKEY_MOVE:
			game.PlayerMove(key.direction);
			break;
		case GAMEKEY_TURN:
			game.PlayerTurn(key.direction);
			break;
		case GAMEKEY_LOGOUT:
			game.PlayerLogout();
			break;
		case GAMEKEY_CHARACTERS: {
			Status* status = game.GetStatus();
			if (status && (status->GetIcons() & ICON_SWORDS))
				game.PlayerLogout();
			else
				game.onMakeAction(&wnds, NULL, ACTION_OPENWINDOW, (void*)(uintptr_t)WND_CHARACTERSLIST);
			break;
		}
		case GAMEKEY_ONELEVEL: {
			Game::options.printOneLevel = !Game::options.printOneLevel;
			Map* map = game.GetMap();
			Player* player = game.GetPlayer();
			if (map && player)
				map->CalculateZ(player->GetPosition());
			game.SaveOptions();
			break;
		}
		default:
			if (!GUIManager::CheckGUIKey(&keyboard) && !keyboard.capsLock && keyboard.keyChar != 0)
				TypeIntoConsole(game, keyboard);
			break;
	}
}
