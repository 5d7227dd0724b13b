// The bot window: what it shows of the bot's settings and what its apply button
// stores, through the bot's files and back; the list buttons, which hand each list
// to the bot at once; and the loot-bag picker, resolved by the window manager.

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "core/allocator.h"
#include "core/realtime.h"
#include "game/bot.h"
#include "media/input.h"
#include "support/catalogue_tree.h"
#include "support/log_capture.h"
#include "windows/catalogue.h"
#include "world/container.h"
#include "world/item.h"

namespace {

// The page numbers of the tab set, in the order they are added.
enum { PAGE_HEALING, PAGE_MANA, PAGE_AIM, PAGE_CAVE, PAGE_SCRIPTS, PAGE_PLAYERS };

class BotWindowTest : public CatalogueTest {
protected:
	void SetUp() override {
		texts += "BOT_T = \"Bot\"\nBOT_0 = \"Apply\"\nBOT_1 = \"Close\"\nBOT_TAB5_2 = \"Remove\"\n"
			"ERROR_MESSAGE_6 = \"No bot here\"\nMessage = \"Message\"\n";
		CatalogueTest::SetUp();
		ResetBot();
		game->SetBot(&bot);
		game->SetMouse(&mouse);
		wnds->SetMouse(&mouse);
		mouse.curX = mouse.curY = mouse.oldCurX = mouse.oldCurY = 0;
	}

	void TearDown() override {
		Bot::enabled = true;
		// The apply button's restarts run on threads of their own: they end before the next test.
		Bot::WaitForRestarts();
		Bot::Stop();
		mouse.SetHolder(0, 0, HOLDER_NONE, NULL, NULL, NULL);
		wnds->CloseWindows(WND_ALL, true);
		ResetBot();
		CatalogueTest::TearDown();
	}

	static void ResetBot() {
		Bot::ClearFriends();
		Bot::ClearEnemies();
		Bot::SetHealingData(HealingStruct());
		Bot::SetManaRefillData(ManaRefillStruct());
		Bot::SetAimBotData(AimBotStruct());
		Bot::SetCaveBotData(CaveBotStruct());
		Bot::SetScriptsBotData(ScriptsBotStruct());
	}

	Window* Open() {
		Window* wnd = wnds->OpenWindow(WND_BOT, game);
		EXPECT_NE(wnd, nullptr);
		return wnd;
	}

	// The elements of a page in the order the window added them.
	static std::vector<WindowElement*> Page(Window* wnd, int page) {
		WindowElementTab* tab = ElementsOf<WindowElementTab>(wnd).at(0);
		WindowElementContainer* container = tab->GetTab(page).second;
		return std::vector<WindowElement*>(container->elements.begin(), container->elements.end());
	}

	template<class T>
	static T* At(Window* wnd, int page, size_t index) {
		T* element = dynamic_cast<T*>(Page(wnd, page).at(index));
		EXPECT_NE(element, nullptr) << "page " << page << ", element " << index;
		return element;
	}

	static void Press(WindowElementButton* button) {
		button->func.Execute(false);
	}

	static void Apply(Window* wnd) {
		Press(ElementsOf<WindowElementButton>(wnd).at(0));
	}

	static std::list<std::string> Rows(WindowElementMemo* memo) {
		std::list<std::string> rows;
		for (auto& row : memo->elements)
			rows.push_back(row.first.text);
		return rows;
	}

	static std::list<std::string> Texts(const ItemNamesList& list) {
		std::list<std::string> texts;
		for (const TextString& text : list)
			texts.push_back(text.text);
		return texts;
	}

	Bot bot;
	Mouse mouse;
	RealTime realTime;
	Keyboard keyboard;
};

}

TEST_F(BotWindowTest, RefusedWithoutABotOrWhenTheOperatorForbidsIt) {
	Game::adminOptions.disableBot = true;
	EXPECT_EQ(wnds->OpenWindow(WND_BOT, game), nullptr);
	Game::adminOptions.disableBot = false;
	game->SetBot(NULL);
	EXPECT_EQ(wnds->OpenWindow(WND_BOT, game), nullptr);
	game->SetBot(&bot);
	WriteLayout("bot.ini", "TEMPLATE = \"\"\nSIZE = \"340\", \"300\"\n");
	EXPECT_EQ(wnds->OpenWindow(WND_BOT, game), nullptr);
	EXPECT_TRUE(Find(WND_BOT).empty());
}

TEST_F(BotWindowTest, ValuesRoundTripThroughTheWindowAndTheBotFiles) {
	HealingStruct healing;
	healing.selfHealing = true;
	healing.minSelfHealth = 40;
	healing.minFriendHealth = 25;
	healing.itemID = 3160;
	healing.itemSubType = 7;
	healing.selfHealWords = "exura";
	healing.friendHealWords = "exura sio";
	Bot::SetHealingData(healing);
	ManaRefillStruct mana;
	mana.manaRefill = true;
	mana.manaStart = 20;
	mana.manaFinish = 90;
	Bot::SetManaRefillData(mana);
	AimBotStruct aim;
	aim.autoTargeting = true;
	aim.offensiveWords = "exori";
	Bot::SetAimBotData(aim);
	CaveBotStruct cave;
	cave.checkBody = true;
	cave.takeLoot = true;
	cave.lootBag = 3;
	cave.foodList = { TextString("ham", 215), TextString("", 215), TextString("meat", 215) };
	cave.lootList = { TextString("gold coin", 215) };
	Bot::SetCaveBotData(cave);
	ScriptsBotStruct scripts;
	scripts.scriptsState[1] = true;
	scripts.filenames[0] = "walk.lua;north;\"a;b\"";
	scripts.filenames[7] = "last";
	Bot::SetScriptsBotData(scripts);

	Window* wnd = Open();
	ASSERT_NE(wnd, nullptr);
	// It opens on the last page added.
	EXPECT_EQ(ElementsOf<WindowElementTab>(wnd).at(0)->GetActiveTab().second,
		ElementsOf<WindowElementTab>(wnd).at(0)->GetTab(PAGE_PLAYERS).second);
	EXPECT_TRUE(At<WindowElementCheckBox>(wnd, PAGE_HEALING, 0)->GetState());
	EXPECT_EQ(At<WindowElementTextarea>(wnd, PAGE_HEALING, 4)->GetText(), "40");
	Item* shown = At<WindowElementItemContainer>(wnd, PAGE_HEALING, 7)->GetShownItem();
	ASSERT_NE(shown, nullptr);
	// An id the data files do not know shows the stored sub type as its count.
	EXPECT_EQ(shown->GetID(), 3160);
	EXPECT_EQ(shown->GetCount(), 7);
	EXPECT_EQ(At<WindowElementItemContainer>(wnd, PAGE_MANA, 6)->GetShownItem(), nullptr);
	EXPECT_EQ(Rows(At<WindowElementMemo>(wnd, PAGE_CAVE, 7)), std::list<std::string>({ "ham", "", "meat" }));
	EXPECT_EQ(At<WindowElementTextarea>(wnd, PAGE_CAVE, 15)->GetText(), "3");
	EXPECT_EQ(At<WindowElementTextarea>(wnd, PAGE_SCRIPTS, 1)->GetText(), "walk.lua;north;\"a;b\"");
	EXPECT_TRUE(At<WindowElementCheckBox>(wnd, PAGE_SCRIPTS, 2)->GetState());

	// Number fields keep the low eight bits of the number they begin with.
	struct Field { int page; size_t index; const char* text; };
	const Field fields[] = {
		{ PAGE_HEALING, 4, "300" }, { PAGE_HEALING, 5, "-1" }, { PAGE_MANA, 3, "12abc" }, { PAGE_MANA, 4, "" },
	};
	for (const Field& field : fields)
		At<WindowElementTextarea>(wnd, field.page, field.index)->SetText(field.text);
	At<WindowElementCheckBox>(wnd, PAGE_AIM, 0)->SetState(true);
	Apply(wnd);
	EXPECT_EQ(Find(WND_BOT).size(), 1u);

	HealingStruct applied = Bot::GetHealingData();
	EXPECT_EQ(applied.minSelfHealth, 44);
	EXPECT_EQ(applied.minFriendHealth, 255);
	EXPECT_EQ(Bot::GetManaRefillData().manaStart, 12);
	EXPECT_EQ(Bot::GetManaRefillData().manaFinish, 0);
	EXPECT_TRUE(Bot::GetAimBotData().aimBot);
	EXPECT_EQ(Bot::GetCaveBotData().lootBag, 3);
	// An empty food row stays in the list through an apply (the files keep the rows before it).
	EXPECT_EQ(Texts(Bot::GetCaveBotData().foodList), std::list<std::string>({ "ham", "", "meat" }));

	// Through the files and a new window, everything the files keep comes back unchanged.
	Bot::SaveBot("bot/");
	ResetBot();
	Bot::LoadBot("bot/");
	wnds->CloseWindows(WND_BOT, true);
	wnd = Open();
	ASSERT_NE(wnd, nullptr);
	Apply(wnd);

	HealingStruct again = Bot::GetHealingData();
	EXPECT_FALSE(again.selfHealing);
	EXPECT_EQ(again.minSelfHealth, 44);
	EXPECT_EQ(again.minFriendHealth, 255);
	EXPECT_EQ(again.itemID, 3160);
	EXPECT_EQ(again.itemSubType, 7);
	EXPECT_EQ(again.selfHealWords, "exura");
	EXPECT_EQ(again.friendHealWords, "exura sio");
	ManaRefillStruct manaAgain = Bot::GetManaRefillData();
	EXPECT_EQ(manaAgain.manaStart, 12);
	EXPECT_EQ(manaAgain.itemID, 0);
	AimBotStruct aimAgain = Bot::GetAimBotData();
	EXPECT_TRUE(aimAgain.autoTargeting);
	EXPECT_EQ(aimAgain.offensiveWords, "exori");
	CaveBotStruct caveAgain = Bot::GetCaveBotData();
	EXPECT_TRUE(caveAgain.checkBody);
	EXPECT_FALSE(caveAgain.moveToBody);
	EXPECT_TRUE(caveAgain.takeLoot);
	// The bag is an index of the last session: it does not come back from the files.
	EXPECT_EQ(caveAgain.lootBag, 0);
	EXPECT_EQ(Texts(caveAgain.foodList), std::list<std::string>({ "ham" }));
	EXPECT_EQ(Texts(caveAgain.lootList), std::list<std::string>({ "gold coin" }));
	ScriptsBotStruct scriptsAgain = Bot::GetScriptsBotData();
	EXPECT_EQ(scriptsAgain.filenames[0], "walk.lua;north;\"a;b\"");
	EXPECT_EQ(scriptsAgain.filenames[7], "last");
	EXPECT_FALSE(scriptsAgain.scriptsState[1]);
}

TEST_F(BotWindowTest, PlayerListButtonsHandTheListToTheBotAtOnce) {
	Bot::AddFriend("Ann");
	Bot::AddEnemie("Eve");
	Window* wnd = Open();
	ASSERT_NE(wnd, nullptr);
	WindowElementMemo* friends = At<WindowElementMemo>(wnd, PAGE_PLAYERS, 2);
	WindowElementMemo* enemies = At<WindowElementMemo>(wnd, PAGE_PLAYERS, 3);
	WindowElementButton* moveUp = At<WindowElementButton>(wnd, PAGE_PLAYERS, 4);
	WindowElementButton* moveDown = At<WindowElementButton>(wnd, PAGE_PLAYERS, 5);
	WindowElementButton* remove = At<WindowElementButton>(wnd, PAGE_PLAYERS, 6);
	WindowElementButton* addFriend = At<WindowElementButton>(wnd, PAGE_PLAYERS, 7);
	WindowElementButton* removeEnemy = At<WindowElementButton>(wnd, PAGE_PLAYERS, 10);
	WindowElementButton* addEnemy = At<WindowElementButton>(wnd, PAGE_PLAYERS, 11);
	WindowElementTextarea* name = At<WindowElementTextarea>(wnd, PAGE_PLAYERS, 13);
	EXPECT_EQ(moveUp->text, "/\\");
	EXPECT_EQ(moveDown->text, "\\/");
	EXPECT_EQ(Rows(friends), std::list<std::string>({ "Ann" }));

	// An empty field adds nothing; a name added twice is there twice; the field is emptied.
	Press(addFriend);
	EXPECT_EQ(Rows(friends), std::list<std::string>({ "Ann" }));
	for (int i = 0; i < 2; i++) {
		name->SetText("Bob");
		Press(addFriend);
		EXPECT_EQ(name->GetText(), "");
	}
	EXPECT_EQ(Bot::GetFriends(), PlayersList({ "Ann", "Bob", "Bob" }));

	// The first row does not move up; the last row moves up and takes the selection along.
	friends->SetOption(0, false);
	Press(moveUp);
	EXPECT_EQ(Bot::GetFriends(), PlayersList({ "Ann", "Bob", "Bob" }));
	name->SetText("Cid");
	Press(addFriend);
	friends->SetOption(3, false);
	Press(moveUp);
	EXPECT_EQ(Bot::GetFriends(), PlayersList({ "Ann", "Bob", "Cid", "Bob" }));
	EXPECT_EQ(friends->GetOption(), 2);
	Press(moveDown);
	Press(moveDown);
	EXPECT_EQ(Bot::GetFriends(), PlayersList({ "Ann", "Bob", "Bob", "Cid" }));

	// Removing the last row selects the new last row.
	Press(remove);
	EXPECT_EQ(Bot::GetFriends(), PlayersList({ "Ann", "Bob", "Bob" }));
	EXPECT_EQ(friends->GetOption(), 2);

	// The enemies list, emptied; a remove on the empty list changes nothing and still writes it.
	Press(removeEnemy);
	EXPECT_TRUE(Bot::GetEnemies().empty());
	Bot::AddEnemie("Stale");
	Press(removeEnemy);
	EXPECT_TRUE(Rows(enemies).empty());
	EXPECT_TRUE(Bot::GetEnemies().empty());
	name->SetText("Zed");
	Press(addEnemy);
	EXPECT_EQ(Bot::GetEnemies(), PlayersList({ "Zed" }));
	EXPECT_EQ(Bot::GetFriends(), PlayersList({ "Ann", "Bob", "Bob" }));

	// Closing keeps what the buttons handed over; the scripts were not started for it.
	wnds->CloseWindows(WND_BOT, true);
	EXPECT_EQ(Bot::GetFriends(), PlayersList({ "Ann", "Bob", "Bob" }));
	EXPECT_FALSE(Bot::IsRunning(0));
}

TEST_F(BotWindowTest, FoodAndLootButtonsShareTheirFieldAndWriteTheCaveRecord) {
	CaveBotStruct cave;
	cave.foodList = { TextString("ham", 215) };
	cave.checkBody = true;
	Bot::SetCaveBotData(cave);
	Window* wnd = Open();
	ASSERT_NE(wnd, nullptr);
	WindowElementMemo* food = At<WindowElementMemo>(wnd, PAGE_CAVE, 7);
	WindowElementMemo* loot = At<WindowElementMemo>(wnd, PAGE_CAVE, 8);
	WindowElementTextarea* item = At<WindowElementTextarea>(wnd, PAGE_CAVE, 9);
	WindowElementButton* addFood = At<WindowElementButton>(wnd, PAGE_CAVE, 10);
	WindowElementButton* removeFood = At<WindowElementButton>(wnd, PAGE_CAVE, 11);
	WindowElementButton* addLoot = At<WindowElementButton>(wnd, PAGE_CAVE, 12);
	// A switch changed but not applied stays out of the record.
	At<WindowElementCheckBox>(wnd, PAGE_CAVE, 0)->SetState(true);

	item->SetText("meat");
	Press(addFood);
	Press(addLoot);
	EXPECT_EQ(item->GetText(), "meat");
	CaveBotStruct now = Bot::GetCaveBotData();
	EXPECT_EQ(Texts(now.foodList), std::list<std::string>({ "ham", "meat" }));
	EXPECT_EQ(Texts(now.lootList), std::list<std::string>({ "meat" }));
	EXPECT_FALSE(now.caveBot);
	EXPECT_TRUE(now.checkBody);

	// Removing the last row leaves no row selected, and a further remove does nothing.
	food->SetOption(1, false);
	Press(removeFood);
	Press(removeFood);
	EXPECT_EQ(Rows(food), std::list<std::string>({ "ham" }));
	EXPECT_EQ(Texts(Bot::GetCaveBotData().foodList), std::list<std::string>({ "ham" }));
	EXPECT_EQ(Rows(loot), std::list<std::string>({ "meat" }));
}

TEST_F(BotWindowTest, LootBagPickerTakesTheIndexOfTheContainerWindowReleasedOver) {
	Container* bag = new(M_PLACE) Container(3, 1988, "Bag", 8, false);
	Window* bagWindow = wnds->OpenWindow(WND_CONTAINER, game, bag);
	ASSERT_NE(bagWindow, nullptr);
	bagWindow->SetPosition(10, 10, NULL, false);
	Window* wnd = Open();
	ASSERT_NE(wnd, nullptr);
	WindowElementTextarea* field = At<WindowElementTextarea>(wnd, PAGE_CAVE, 15);
	WindowElementButton* pick = At<WindowElementButton>(wnd, PAGE_CAVE, 16);
	POINT bagAt = bagWindow->GetPosition();
	POINT botAt = wnd->GetPosition();

	auto release = [&](int x, int y) {
		mouse.oldCurX = mouse.curX;
		mouse.oldCurY = mouse.curY;
		mouse.curX = x;
		mouse.curY = y;
		mouse.buttons = (uint16_t)(MOUSE_LEFT << 6);
		wnds->Check(mouse, keyboard, realTime);
		mouse.buttons = 0;
	};

	struct Case { const char* over; int x, y; std::string shown; };
	const Case cases[] = {
		{ "the container window", bagAt.x + 20, bagAt.y + 30, "3" },
		{ "the bot window itself", botAt.x + 20, botAt.y + 30, "" },
		{ "nothing", 790, 590, "" },
	};
	for (const Case& c : cases) {
		field->SetText("9");
		Press(pick);
		EXPECT_EQ(mouse.GetHolder().type, HOLDER_PICK_CONTAINER) << c.over;
		release(c.x, c.y);
		EXPECT_EQ(field->GetText(), c.shown) << c.over;
		EXPECT_EQ(mouse.GetHolder().type, HOLDER_NONE) << c.over;
	}

	// An empty field applies as bag 0; the bag picked applies as its index.
	Apply(wnd);
	EXPECT_EQ(Bot::GetCaveBotData().lootBag, 0);
	Press(pick);
	release(bagAt.x + 20, bagAt.y + 30);
	Apply(wnd);
	EXPECT_EQ(Bot::GetCaveBotData().lootBag, 3);

	// Closed before the release, the bot window takes nothing.
	field->SetText("7");
	Press(pick);
	wnds->CloseWindows(WND_BOT, true);
	release(bagAt.x + 20, bagAt.y + 30);
	EXPECT_EQ(mouse.GetHolder().type, HOLDER_NONE);
}

// The picker keeps the number of the bot window that asked: it ends with that window,
// and a bot window opened again takes no release of it.
TEST_F(BotWindowTest, LootBagPickerEndsWithTheBotWindowThatAsked) {
	Container* bag = new(M_PLACE) Container(3, 1988, "Bag", 8, false);
	Window* bagWindow = wnds->OpenWindow(WND_CONTAINER, game, bag);
	ASSERT_NE(bagWindow, nullptr);
	bagWindow->SetPosition(10, 10, NULL, false);
	Window* wnd = Open();
	ASSERT_NE(wnd, nullptr);
	Press(At<WindowElementButton>(wnd, PAGE_CAVE, 16));
	ASSERT_EQ(mouse.GetHolder().type, HOLDER_PICK_CONTAINER);

	wnds->CloseWindows(WND_BOT, true);
	EXPECT_EQ(mouse.GetHolder().type, HOLDER_NONE);

	Window* again = Open();
	ASSERT_NE(again, nullptr);
	WindowElementTextarea* field = At<WindowElementTextarea>(again, PAGE_CAVE, 15);
	field->SetText("7");
	POINT bagAt = bagWindow->GetPosition();
	mouse.curX = mouse.oldCurX = bagAt.x + 20;
	mouse.curY = mouse.oldCurY = bagAt.y + 30;
	mouse.buttons = (uint16_t)(MOUSE_LEFT << 6);
	wnds->Check(mouse, keyboard, realTime);
	mouse.buttons = 0;
	EXPECT_EQ(field->GetText(), "7");
}

TEST_F(BotWindowTest, ApplyingAForbiddenBotShowsWhyAndStartsNothing) {
	HealingStruct healing;
	healing.selfHealing = true;
	Bot::SetHealingData(healing);
	Window* wnd = Open();
	ASSERT_NE(wnd, nullptr);

	Bot::enabled = false;
	Apply(wnd);
	Bot::WaitForRestarts();
	EXPECT_FALSE(Bot::IsRunning(0));
	// The settings are stored all the same, and the window stays.
	EXPECT_TRUE(Bot::GetHealingData().selfHealing);
	EXPECT_EQ(Find(WND_BOT).size(), 1u);
	std::vector<Window*> messages = Find(WND_MESSAGE);
	ASSERT_EQ(messages.size(), 1u);
	bool said = false;
	for (WindowElement* element : Elements(messages[0]))
		said = said || TextOf(element).find("No bot here") != std::string::npos;
	EXPECT_TRUE(said);
}

// The apply button keeps the fields by number: when one has gone before the press (a
// script may take an element out of its page), nothing is read from it and nothing
// of the window is stored.
TEST_F(BotWindowTest, ApplyStoresNothingWhenAFieldHasGone) {
	HealingStruct healing;
	healing.selfHealing = true;
	Bot::SetHealingData(healing);
	Window* wnd = Open();
	ASSERT_NE(wnd, nullptr);
	Bot::SetHealingData(HealingStruct());

	WindowElementTab* tab = ElementsOf<WindowElementTab>(wnd).at(0);
	WindowElementContainer* scripts = tab->GetTab(PAGE_SCRIPTS).second;
	WindowElementTextarea* entry = dynamic_cast<WindowElementTextarea*>(scripts->elements.back());
	ASSERT_NE(entry, nullptr);
	scripts->RemoveElement(entry);
	delete_debug(entry, M_PLACE);

	LogCapture log;
	Apply(wnd);
	Bot::WaitForRestarts();
	EXPECT_FALSE(Bot::GetHealingData().selfHealing);
	EXPECT_EQ(log.Count("A field of the bot window has gone"), 1);
}
