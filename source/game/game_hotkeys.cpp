// The 48 hot key slots: setting, running and clearing them, their dialogs, and their
// files in the server folder.

#include "game/game.h"

#include <unistd.h>

#include "core/allocator.h"
#include "core/iniloader.h"
#include "core/tools.h"
#include "game/channel.h"
#include "game/game_files.h"
#include "gui/window.h"
#include "media/input.h"
#include "world/item.h"
#include "world/player.h"

void Game::SetHotKey(uint8_t key, HotKey hotkey) {
	if (key >= HOTKEYS_NUMBER)
		return;
	this->hotkey[key] = hotkey;
}

HotKey* Game::GetHotKey(int number) {
	if (number < 0 || number >= HOTKEYS_NUMBER)
		return NULL;
	return &hotkey[number];
}

void Game::ClearHotKey(uint8_t key) {
	if (key >= HOTKEYS_NUMBER)
		return;

	HotKey& slot = hotkey[key];
	if (slot.itemContainer)
		slot.itemContainer->SetItem(NULL);
	slot.keyChar = 0;
	slot.text.clear();
	slot.itemID = 0;
	slot.fluid = 0;
	slot.spellID = 0;
	slot.mode = 0;
}

void Game::ExecuteHotKey(int number) {
	LOCKCLASS lockClass(lockGame);
	LOCKCLASS lockClassWindows(Windows::lockWindows);

	if (number < 0 || number >= HOTKEYS_NUMBER)
		return;
	if (!mouse || !keyboard)
		return;

	HotKey& slot = hotkey[number];
	Item* item = slot.itemContainer ? slot.itemContainer->GetItem() : NULL;
	uint8_t mode = slot.mode & 3;

	if (item) {
		// The server finds a carried item by its type.
		Position carried(0xFFFF, 0, 0);
		uint16_t itemID = item->GetID();
		if (mode == 1)
			PlayerUseBattleThing(carried, itemID, 0, Player::GetCreatureID());
		else if (mode == 2)
			PlayerUseBattleThing(carried, itemID, 0, Player::GetAttackID());
		else if (mode == 3 && mouse->GetHolder().type == 0) {
			// The window manager takes the next click as the target and frees both.
			mouse->SetHolder(itemID, 0, 81, NULL, new(M_PLACE) Position(carried), new(M_PLACE) Item(item));
		}
	}

	if (slot.text.empty())
		return;

	// Hot keys never run the console commands: the text is said as it stands.
	if (item)
		PlayerSendSay(SPEAK_SAY, Channel::GetChannel(CHANNEL_DEFAULT), slot.text);
	else if (mode == 1) {
		WindowElementTextarea* line = GetCmdLine();
		if (line)
			line->SetText(slot.text);
	}
	else if (mode == 2)
		PlayerSendSay(SPEAK_SAY, Channel::GetChannel(CHANNEL_DEFAULT), slot.text);
}

void Game::onSetHotKey(Windows*, Window* wnd, Keyboard* keyboard, uint8_t key, std::string* text) {
	LOCKCLASS lockClass(lockGame);

	if (wnd)
		wnd->SetAction(ACT_CLOSE);
	if (key >= HOTKEYS_NUMBER)
		return;

	HotKey& slot = hotkey[key];
	if (keyboard) {
		LOCKCLASS lockClassKeyboard(keyboard->lockKeyboard);
		uint32_t bits = 0;
		// With Caps Lock on, letters are hot keys of their own and the modifiers are not kept.
		if (!keyboard->capsLock) {
			if (keyboard->key[16])
				bits |= HOTKEY_SHIFT;
			if (keyboard->key[17])
				bits |= HOTKEY_CTRL;
		}
		slot.keyChar = (uint16_t)((uint32_t)keyboard->keyChar + bits);
	}

	if (text) {
		slot.text = *text;
		if (slot.itemID == 0 && slot.mode == 0)
			slot.mode = 2;
	}
}

void Game::onOldHotkey(Windows*, Window*, std::vector<void*> pointers, int action) {
	// Only the release of the window matters: it frees the copy of the slots it edited.
	if (action != 255 || pointers.empty() || !pointers[0])
		return;
	delete_debug_array((HotKey*)pointers[0], M_PLACE);
}

namespace {

std::string HotKeyPath(int number) {
	return Game::filesLocation + "/hotkeys/hotkey" + value2str(number) + ".ini";
}

}

void Game::SaveHotKeys() {
	if (!HasFilesLocation("Game::SaveHotKeys()"))
		return;

	CreateDirectoryExA(filesLocation + "/hotkeys");
	for (int i = 0; i < HOTKEYS_NUMBER; i++) {
		HotKey& slot = hotkey[i];
		std::string path = HotKeyPath(i);
		if (slot.text.empty() && slot.itemID == 0) {
			unlink(path.c_str());
			continue;
		}

		INILoader ini;
		ini.SetValue("HOTKEY", value2str(slot.keyChar));
		// The file keeps the text as it is, quotes and commas included.
		ini.SetValue("TEXT", slot.text);
		ini.SetValue("ITEM", value2str(slot.itemID), 0);
		if (slot.fluid != 0)
			ini.SetValue("ITEM", value2str(slot.fluid), 1);
		ini.SetValue("SPELL", value2str(slot.spellID));
		ini.SetValue("MODE", value2str(slot.mode));
		// Written beside the old file and renamed over it: a crash keeps the old one.
		ini.SaveFile(path);
	}
}

void Game::LoadHotKeys() {
	for (int i = 0; i < HOTKEYS_NUMBER; i++)
		ClearHotKey((uint8_t)i);

	if (!HasFilesLocation("Game::LoadHotKeys()"))
		return;

	for (int i = 0; i < HOTKEYS_NUMBER; i++) {
		INILoader ini;
		if (!ini.OpenFile(HotKeyPath(i)))
			continue;

		HotKey& slot = hotkey[i];
		const char* function = "Game::LoadHotKeys()";
		slot.keyChar = (uint16_t)OptionNumber(ini.GetValue("HOTKEY"), function, "HOTKEY");
		slot.text = ini.GetValue("TEXT");
		slot.itemID = (uint16_t)OptionNumber(ini.GetValue("ITEM", 0), function, "ITEM");
		slot.fluid = (uint8_t)OptionNumber(ini.GetValue("ITEM", 1), function, "ITEM");
		slot.spellID = (uint8_t)OptionNumber(ini.GetValue("SPELL"), function, "SPELL");
		slot.mode = (uint8_t)OptionNumber(ini.GetValue("MODE"), function, "MODE");
	}
}
