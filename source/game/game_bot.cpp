// The controllers of the bot window: its apply button and its list buttons.

#include "game/game.h"

#include <cstdlib>

#include "core/logger.h"
#include "core/tools.h"
#include "game/bot.h"
#include "gui/window.h"
#include "world/item.h"

namespace {

// Reads the bot window's fields by number. A field that has gone or is not of its kind
// reads as empty and marks the reading failed, so that nothing of it is stored.
class BotFieldReader {
public:
	bool failed = false;

	// The decimal number a field begins with (blanks and a sign allowed, 0 without a
	// digit), cut to the low bits of the field it goes to.
	int64_t Number(uint32_t id) {
		return ReadNumber(Text(id)).value;
	}

	bool Checked(uint32_t id) {
		WindowElementCheckBox* box = Find<WindowElementCheckBox>(id);
		return box && box->GetState();
	}

	std::string Text(uint32_t id) {
		WindowElementTextarea* field = Find<WindowElementTextarea>(id);
		return field ? field->GetText() : std::string();
	}

	// The item in an item slot, or 0 and 0 for an empty one.
	void SlotItem(uint32_t id, uint16_t& itemID, uint8_t& itemSubType) {
		WindowElementItemContainer* slot = Find<WindowElementItemContainer>(id);
		Item* item = (slot ? slot->GetShownItem() : NULL);
		itemID = (item ? item->GetID() : 0);
		itemSubType = (item ? (uint8_t)item->GetCount() : 0);
	}

	WindowElementMemo* Memo(uint32_t id) {
		return Find<WindowElementMemo>(id);
	}

private:
	template<class T> T* Find(uint32_t id) {
		T* element = GUIObjects::FindElementAs<T>(id);
		if (!element)
			failed = true;
		return element;
	}
};

ItemNamesList MemoRows(WindowElementMemo* memo) {
	if (!memo)
		return ItemNamesList();
	std::list<TextString> rows = memo->GetElements();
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

void Game::onBotApply(const BotWindowFields& fields) {
	LOCKCLASS lockClass(lockGame);
	if (!GetBot())
		return;

	BotFieldReader read;
	HealingStruct healing;
	healing.selfHealing = read.Checked(fields.heal1);
	healing.friendHealing = read.Checked(fields.heal2);
	healing.minSelfHealth = (uint8_t)read.Number(fields.minHealth1);
	healing.minFriendHealth = (uint8_t)read.Number(fields.minHealth2);
	read.SlotItem(fields.healItem, healing.itemID, healing.itemSubType);
	healing.selfHealWords = read.Text(fields.spell1);
	healing.friendHealWords = read.Text(fields.spell2);

	ManaRefillStruct manaRefill;
	manaRefill.manaRefill = read.Checked(fields.manaBox);
	manaRefill.manaStart = (uint8_t)read.Number(fields.manaStart);
	manaRefill.manaFinish = (uint8_t)read.Number(fields.manaFinish);
	read.SlotItem(fields.manaItem, manaRefill.itemID, manaRefill.itemSubType);

	AimBotStruct aimBot;
	aimBot.aimBot = read.Checked(fields.aimBox);
	aimBot.autoTargeting = read.Checked(fields.targeting);
	read.SlotItem(fields.aimItem, aimBot.itemID, aimBot.itemSubType);
	aimBot.offensiveWords = read.Text(fields.words);

	CaveBotStruct caveBot;
	caveBot.caveBot = read.Checked(fields.caveBox);
	caveBot.checkBody = read.Checked(fields.checkBody);
	caveBot.moveToBody = read.Checked(fields.moveToBody);
	caveBot.eatFood = read.Checked(fields.eatFood);
	caveBot.takeLoot = read.Checked(fields.takeLoot);
	caveBot.foodList = MemoRows(read.Memo(fields.foodList));
	caveBot.lootList = MemoRows(read.Memo(fields.lootList));
	caveBot.lootBag = (uint8_t)read.Number(fields.lootBag);

	ScriptsBotStruct scriptsBot;
	for (int i = 0; i < BOT_SCRIPTS; i++) {
		scriptsBot.scriptsState[i] = read.Checked(fields.scriptBoxes[i]);
		scriptsBot.filenames[i] = read.Text(fields.scriptEntries[i]);
	}

	if (read.failed) {
		Logger::AddLog("Game::onBotApply()", "A field of the bot window has gone; nothing is applied.", LOG_WARNING);
		return;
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
