// The controllers of the bot window: its apply button and its list buttons.

#include "game/game.h"

#include <cstdlib>

#include "core/logger.h"
#include "game/bot.h"
#include "gui/window.h"
#include "world/item.h"

namespace {

// The number of elements the bot window hands to its apply button.
const size_t BOT_POINTERS = 23 + 2 * BOT_SCRIPTS;

// The decimal number a field begins with (blanks and a sign allowed, 0 without a
// digit), cut to the low bits of the field it goes to.
int64_t FieldNumber(void* pointer) {
	std::string text = ((WindowElementTextarea*)pointer)->GetText();
	return strtoll(text.c_str(), NULL, 10);
}

bool Checked(void* pointer) {
	return ((WindowElementCheckBox*)pointer)->GetState();
}

std::string FieldText(void* pointer) {
	return ((WindowElementTextarea*)pointer)->GetText();
}

// The item in an item slot, or 0 and 0 for an empty one.
void SlotItem(void* pointer, uint16_t& itemID, uint8_t& itemSubType) {
	Item* item = ((WindowElementItemContainer*)pointer)->GetShownItem();
	itemID = (item ? item->GetID() : 0);
	itemSubType = (item ? (uint8_t)item->GetCount() : 0);
}

ItemNamesList MemoRows(void* pointer) {
	std::list<TextString> rows = ((WindowElementMemo*)pointer)->GetElements();
	return ItemNamesList(rows.begin(), rows.end());
}

// Every row of a players memo, first to last. The rows are visited by selecting each
// in turn, as a person would, and the selection is then put back; a selection past
// the end (the last row was removed) stays on the new last row.
PlayersList MemoPlayers(WindowElementMemo* memo) {
	PlayersList names;
	uint16_t selected = memo->GetOption();
	uint16_t rows = memo->GetOptionsSize();
	for (uint16_t i = 0; i < rows; i++) {
		memo->SetOption(i, false);
		names.push_back(memo->GetElement().text);
	}
	memo->SetOption(selected, false);
	return names;
}

}

void Game::onBotApply(std::vector<void*> pointers) {
	LOCKCLASS lockClass(lockGame);
	if (!GetBot())
		return;
	if (pointers.size() != BOT_POINTERS) {
		Logger::AddLog("Game::onBotApply()", "The bot window handed " + std::to_string(pointers.size()) + " elements, not " +
			std::to_string(BOT_POINTERS), LOG_WARNING);
		return;
	}
	for (size_t i = 0; i < pointers.size(); i++) {
		if (!pointers[i]) {
			Logger::AddLog("Game::onBotApply()", "Element " + std::to_string(i) + " of the bot window is NULL!", LOG_WARNING);
			return;
		}
	}

	HealingStruct healing;
	healing.selfHealing = Checked(pointers[0]);
	healing.friendHealing = Checked(pointers[1]);
	healing.minSelfHealth = (uint8_t)FieldNumber(pointers[2]);
	healing.minFriendHealth = (uint8_t)FieldNumber(pointers[3]);
	SlotItem(pointers[4], healing.itemID, healing.itemSubType);
	healing.selfHealWords = FieldText(pointers[5]);
	healing.friendHealWords = FieldText(pointers[6]);

	ManaRefillStruct manaRefill;
	manaRefill.manaRefill = Checked(pointers[7]);
	manaRefill.manaStart = (uint8_t)FieldNumber(pointers[8]);
	manaRefill.manaFinish = (uint8_t)FieldNumber(pointers[9]);
	SlotItem(pointers[10], manaRefill.itemID, manaRefill.itemSubType);

	AimBotStruct aimBot;
	aimBot.aimBot = Checked(pointers[11]);
	aimBot.autoTargeting = Checked(pointers[12]);
	SlotItem(pointers[13], aimBot.itemID, aimBot.itemSubType);
	aimBot.offensiveWords = FieldText(pointers[14]);

	CaveBotStruct caveBot;
	caveBot.caveBot = Checked(pointers[15]);
	caveBot.checkBody = Checked(pointers[16]);
	caveBot.moveToBody = Checked(pointers[17]);
	caveBot.eatFood = Checked(pointers[18]);
	caveBot.takeLoot = Checked(pointers[19]);
	caveBot.foodList = MemoRows(pointers[20]);
	caveBot.lootList = MemoRows(pointers[21]);
	caveBot.lootBag = (uint8_t)FieldNumber(pointers[22]);

	ScriptsBotStruct scriptsBot;
	for (int i = 0; i < BOT_SCRIPTS; i++) {
		scriptsBot.scriptsState[i] = Checked(pointers[23 + 2 * i]);
		scriptsBot.filenames[i] = FieldText(pointers[24 + 2 * i]);
	}

	Bot::SetHealingData(healing);
	Bot::SetManaRefillData(manaRefill);
	Bot::SetAimBotData(aimBot);
	Bot::SetCaveBotData(caveBot);
	Bot::SetScriptsBotData(scriptsBot);

	// The scripts take the game's lock, which this thread holds: they are stopped and
	// started on a thread of their own, and two restarts never overlap (Bot::Restart).
	Bot::RestartOnThread();
}

void Game::onBotLists(WindowElementMemo* friends, WindowElementMemo* enemies, WindowElementMemo* foodList,
	WindowElementMemo* lootList)
{
	LOCKCLASS lockClass(lockGame);
	if (!GetBot())
		return;

	if (friends) {
		PlayersList names = MemoPlayers(friends);
		LOCKCLASS lockClassBot(Bot::lockBot);
		Bot::ClearFriends();
		for (PlayersList::iterator it = names.begin(); it != names.end(); ++it)
			Bot::AddFriend(*it);
	}
	if (enemies) {
		PlayersList names = MemoPlayers(enemies);
		LOCKCLASS lockClassBot(Bot::lockBot);
		Bot::ClearEnemies();
		for (PlayersList::iterator it = names.begin(); it != names.end(); ++it)
			Bot::AddEnemie(*it);
	}
	if (foodList || lootList) {
		// One hold over the read and the write: a food edit and a loot edit never undo each other.
		LOCKCLASS lockClassBot(Bot::lockBot);
		CaveBotStruct caveBot = Bot::GetCaveBotData();
		if (foodList)
			caveBot.foodList = MemoRows(foodList);
		if (lootList)
			caveBot.lootList = MemoRows(lootList);
		Bot::SetCaveBotData(caveBot);
	}
}
