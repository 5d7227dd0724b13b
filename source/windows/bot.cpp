// The bot window: the healing, mana-refill, aim-bot, cave-bot, scripts and players
// pages, the apply button that hands the settings to the bot, and the list buttons
// that hand each list over at once.

#include "windows/catalogue.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/bind/bind.hpp>

#include "core/allocator.h"
#include "core/tools.h"
#include "game/bot.h"
#include "media/input.h"
#include "world/container.h"
#include "world/item.h"

namespace {

// Applies the layout line named key to an element that already went through Create, and gives the
// same pointer back so that another call can follow. The elements are created at 0, 0, and most
// with no size, because the line supplies both.
template<class T>
T* Place(T* element, WindowLayout& layout, const char* key) {
	element->ApplyElementINI(layout.ini, key);
	return element;
}

// Captions are made as wide as anything they may say.
WindowElementText* NewText(WindowLayout& layout, const char* key, const std::string& text, int width = 65535) {
	WindowElementText* caption = new(M_PLACE) WindowElementText;
	caption->Create(0, 0, 0, width, layout.wndTemplate);
	Place(caption, layout, key)->SetText(text);
	return caption;
}

WindowElementCheckBox* NewCheckBox(WindowLayout& layout, const char* key, const std::string& text, bool state) {
	WindowElementCheckBox* box = new(M_PLACE) WindowElementCheckBox;
	box->Create(0, 0, 0, 0, layout.wndTemplate);
	Place(box, layout, key);
	if (!text.empty())
		box->SetText(text);
	box->SetState(state);
	return box;
}

// The two flags make the field editable and keep it on one line.
WindowElementTextarea* NewTextarea(WindowLayout& layout, const char* key, const std::string& text) {
	WindowElementTextarea* textarea = new(M_PLACE) WindowElementTextarea;
	textarea->Create(0, 0, 0, 0, 0, true, false, layout.wndTemplate);
	Place(textarea, layout, key)->SetText(text);
	return textarea;
}

WindowElementMemo* NewMemo(WindowLayout& layout, const char* key) {
	WindowElementMemo* memo = new(M_PLACE) WindowElementMemo;
	memo->Create(0, 0, 0, 0, 0, layout.wndTemplate);
	return Place(memo, layout, key);
}

// Every row white and active; an empty entry keeps its row.
void FillMemo(WindowElementMemo* memo, const std::list<std::string>& rows) {
	for (std::list<std::string>::const_iterator it = rows.begin(); it != rows.end(); ++it)
		memo->AddElement(TextString(*it, (unsigned char)215), true, false);
}

// Copies just the text of each entry, in list order, so that item lists can go through FillMemo
// like the plain name lists.
std::list<std::string> Texts(const ItemNamesList& list) {
	std::list<std::string> texts;
	for (ItemNamesList::const_iterator it = list.begin(); it != list.end(); ++it)
		texts.push_back(it->text);
	return texts;
}

// An item slot over a one-place container of its own that always holds one entry,
// the stored item or none, so that a drop and a clear always find place 0.
WindowElementItemContainer* NewItemSlot(WindowLayout& layout, const char* key, Container* container, uint16_t itemID,
	uint8_t itemSubType)
{
	Item* item = NULL;
	if (itemID != 0) {
		item = new(M_PLACE) Item;
		item->SetID(itemID);
		// The type is asked for after SetID because it belongs to that id. With sub-type 5, a
		// stackable item gets count 0 and another item keeps 5.
		ItemType* type = (*item)();
		// A stackable item shows no count; an id the data files do not know is not stackable.
		item->SetCount((type && type->stackable) ? 0 : itemSubType);
	}
	// Added before the slot is made, so that place 0 has its entry when the slot is set to it.
	container->AddItem(item, false);

	WindowElementItemContainer* slot = new(M_PLACE) WindowElementItemContainer;
	slot->Create(0, 0, 0, 0, 0, container, layout.wndTemplate);
	Place(slot, layout, key);
	slot->SetSlot(0);
	return slot;
}

// Runs when the window closes, once for each slot container. The element class is told first,
// while the pointer is still valid, and only then is the memory freed.
void ReleaseSlotContainer(Container* container) {
	WindowElementItemContainer::ForgetContainer(container);
	delete_debug(container, M_PLACE);
}

// Adds the elements in the order of the braces. An element that is created but left out of the
// list ends up on no page.
void AddAll(WindowElementContainer* page, std::initializer_list<WindowElement*> elements) {
	for (WindowElement* element : elements)
		page->AddElement(element);
}

}

// Reads the bot's settings, builds six pages from them, wires the buttons and lists the window
// last. The early returns come before this function allocates an element or a container, so they
// have nothing to release.
Window* WindowCatalogue::OpenBotWindow(Windows* wnds, Game* game) {
	if (!game->GetBot() || Game::adminOptions.disableBot)
		return NULL;

	Mouse* mouse = game->GetMouse();
	HealingStruct healing = Bot::GetHealingData();
	ManaRefillStruct manaRefill = Bot::GetManaRefillData();
	AimBotStruct aimBot = Bot::GetAimBotData();
	CaveBotStruct caveBot = Bot::GetCaveBotData();
	ScriptsBotStruct scriptsBot = Bot::GetScriptsBotData();

	WindowLayout layout;
	// LIMIT_OWN gives the window a fixed size and PLACE_DIFFERENCE centres it. The last argument
	// keeps the inner size, which would otherwise be cleared once the outer size is known.
	Window* wnd = layout.OpenSized(wnds, WND_BOT, PLACE_DIFFERENCE, LIMIT_OWN, true);
	if (!wnd)
		return NULL;

	// A tab set lays its parts out from the size it is created with: it is created as
	// large as its line makes it.
	ElementINI line = WindowElement::GetElementINI(layout.ini, "TAB_OPTIONS");
	// The bounds keep the casts to unsigned short below from losing anything: a width of 0 becomes
	// 32, and 70000 becomes 65535, where the bare cast would give 4464.
	int tabWidth = std::min(std::max(line.width, 32), 65535);
	int tabHeight = std::min(std::max(line.height, 16), 65535);
	WindowElementTab* tab = new(M_PLACE) WindowElementTab;
	tab->Create(0, 0, 0, (unsigned short)tabWidth, (unsigned short)tabHeight, false, false, layout.wndTemplate);
	tab->ApplyElementINI(layout.ini, "TAB_OPTIONS");
	tab->SetLocks(true, true);

	// Healing.
	WindowElementContainer* page = tab->AddTab(GetText("BOT_TAB0"), false).second;
	// Each page follows the same steps: make its controls from the layout, fill them from the
	// settings, then add them to the tab just made. The pointers stay in locals because the button
	// actions and the field list near the end need them.
	WindowElementCheckBox* heal1 = NewCheckBox(layout, "CHECKBOX_HEAL1", GetText("BOT_TAB0_0"), healing.selfHealing);
	WindowElementCheckBox* heal2 = NewCheckBox(layout, "CHECKBOX_HEAL2", GetText("BOT_TAB0_1"), healing.friendHealing);
	WindowElementText* minHealthText1 = NewText(layout, "TEXT_MINHEALTH1", GetText("BOT_TAB0_2"));
	WindowElementText* minHealthText2 = NewText(layout, "TEXT_MINHEALTH2", GetText("BOT_TAB0_3"));
	WindowElementTextarea* minHealth1 = NewTextarea(layout, "TEXTAREA_MINHEALTH1", value2str(healing.minSelfHealth));
	WindowElementTextarea* minHealth2 = NewTextarea(layout, "TEXTAREA_MINHEALTH2", value2str(healing.minFriendHealth));
	WindowElementText* healItemText = NewText(layout, "TEXT_HEALITEM", GetText("BOT_TAB0_4"));
	// The slot shows this container but does not free it. A close function registered near the end
	// does, so a further slot would need one too.
	Container* healContainer = new(M_PLACE) Container(CONTAINER_FREE, 0, "HealItem", 1, false);
	WindowElementItemContainer* healItem = NewItemSlot(layout, "ITEMCONTAINER_HEALITEM", healContainer, healing.itemID,
		healing.itemSubType);
	WindowElementText* spellText1 = NewText(layout, "TEXT_SPELL1", GetText("BOT_TAB0_5"));
	WindowElementText* spellText2 = NewText(layout, "TEXT_SPELL2", GetText("BOT_TAB0_6"));
	WindowElementTextarea* spell1 = NewTextarea(layout, "TEXTAREA_SPELL1", healing.selfHealWords);
	WindowElementTextarea* spell2 = NewTextarea(layout, "TEXTAREA_SPELL2", healing.friendHealWords);
	AddAll(page, { heal1, heal2, minHealthText1, minHealthText2, minHealth1, minHealth2, healItemText, healItem,
		spellText1, spellText2, spell1, spell2 });

	// Mana refill.
	page = tab->AddTab(GetText("BOT_TAB1"), false).second;
	WindowElementCheckBox* manaBox = NewCheckBox(layout, "CHECKBOX_MANAREFILL", GetText("BOT_TAB1_0"), manaRefill.manaRefill);
	WindowElementText* manaStartText = NewText(layout, "TEXT_MANASTART", GetText("BOT_TAB1_1"));
	WindowElementText* manaFinishText = NewText(layout, "TEXT_MANAFINISH", GetText("BOT_TAB1_2"));
	WindowElementTextarea* manaStart = NewTextarea(layout, "TEXTAREA_MANASTART", value2str(manaRefill.manaStart));
	WindowElementTextarea* manaFinish = NewTextarea(layout, "TEXTAREA_MANAFINISH", value2str(manaRefill.manaFinish));
	WindowElementText* manaItemText = NewText(layout, "TEXT_MANAREFILLITEM", GetText("BOT_TAB1_3"));
	Container* manaContainer = new(M_PLACE) Container(CONTAINER_FREE, 0, "ManaRefillItem", 1, false);
	WindowElementItemContainer* manaItem = NewItemSlot(layout, "ITEMCONTAINER_MANAREFILLITEM", manaContainer,
		manaRefill.itemID, manaRefill.itemSubType);
	// page was moved to this tab's container above; adding before that would put these controls on
	// the healing page.
	AddAll(page, { manaBox, manaStartText, manaFinishText, manaStart, manaFinish, manaItemText, manaItem });

	// Aim bot.
	page = tab->AddTab(GetText("BOT_TAB2"), false).second;
	WindowElementCheckBox* aimBox = NewCheckBox(layout, "CHECKBOX_AIMBOT", GetText("BOT_TAB2_0"), aimBot.aimBot);
	WindowElementCheckBox* targeting = NewCheckBox(layout, "CHECKBOX_AUTOTARGETING", GetText("BOT_TAB2_1"),
		aimBot.autoTargeting);
	WindowElementText* aimItemText = NewText(layout, "TEXT_AIMBOTITEM", GetText("BOT_TAB2_2"));
	Container* aimContainer = new(M_PLACE) Container(CONTAINER_FREE, 0, "AimBotItem", 1, false);
	WindowElementItemContainer* aimItem = NewItemSlot(layout, "ITEMCONTAINER_AIMBOTITEM", aimContainer, aimBot.itemID,
		aimBot.itemSubType);
	WindowElementText* wordsText = NewText(layout, "TEXT_OFFENSIVEWORDS", GetText("BOT_TAB2_3"));
	WindowElementTextarea* words = NewTextarea(layout, "TEXTAREA_OFFENSIVEWORDS", aimBot.offensiveWords);
	AddAll(page, { aimBox, targeting, aimItemText, aimItem, wordsText, words });

	// Cave bot.
	page = tab->AddTab(GetText("BOT_TAB3"), false).second;
	WindowElementCheckBox* caveBox = NewCheckBox(layout, "CHECKBOX_CAVEBOT", GetText("BOT_TAB3_0"), caveBot.caveBot);
	WindowElementCheckBox* checkBody = NewCheckBox(layout, "CHECKBOX_CHECKBODY", GetText("BOT_TAB3_1"), caveBot.checkBody);
	WindowElementCheckBox* moveToBody = NewCheckBox(layout, "CHECKBOX_MOVETOBODY", GetText("BOT_TAB3_2"),
		caveBot.moveToBody);
	WindowElementCheckBox* eatFood = NewCheckBox(layout, "CHECKBOX_EATFOOD", GetText("BOT_TAB3_3"), caveBot.eatFood);
	WindowElementCheckBox* takeLoot = NewCheckBox(layout, "CHECKBOX_TAKELOOT", GetText("BOT_TAB3_4"), caveBot.takeLoot);
	WindowElementText* foodText = NewText(layout, "TEXT_FOODLIST", GetText("BOT_TAB3_5"));
	WindowElementText* lootText = NewText(layout, "TEXT_LOOTLIST", GetText("BOT_TAB3_6"));
	WindowElementMemo* foodList = NewMemo(layout, "MEMO_FOODLIST");
	FillMemo(foodList, Texts(caveBot.foodList));
	WindowElementMemo* lootList = NewMemo(layout, "MEMO_LOOTLIST");
	FillMemo(lootList, Texts(caveBot.lootList));
	// One input field serves both lists: the food and the loot add button each read it.
	WindowElementTextarea* addItem = NewTextarea(layout, "TEXTAREA_ADDITEM", "");
	addItem->SetComment(GetText("COMMENT_6"));
	WindowElementButton* addFood = layout.NewButton("BUTTON_ADDFOOD", GetText("BOT_TAB3_9"));
	WindowElementButton* removeFood = layout.NewButton("BUTTON_REMOVEFOOD", GetText("BOT_TAB3_10"));
	WindowElementButton* addLoot = layout.NewButton("BUTTON_ADDLOOT", GetText("BOT_TAB3_9"));
	WindowElementButton* removeLoot = layout.NewButton("BUTTON_REMOVELOOT", GetText("BOT_TAB3_10"));
	WindowElementText* lootBagText = NewText(layout, "TEXT_LOOTBAGINDEX", GetText("BOT_TAB3_7"));
	WindowElementTextarea* lootBag = NewTextarea(layout, "TEXTAREA_LOOTBAGINDEX", value2str(caveBot.lootBag));
	// The picker is the only way to change the bag.
	lootBag->SetEnabled(false);
	WindowElementButton* pickBag = layout.NewButton("BUTTON_LOOTBAGINDEX", GetText("BOT_TAB3_8"));
	AddAll(page, { caveBox, checkBody, moveToBody, eatFood, takeLoot, foodText, lootText, foodList, lootList, addItem,
		addFood, removeFood, addLoot, removeLoot, lootBagText, lootBag, pickBag });

	// A typed null. boost::bind stores arguments by their own type, and a bare NULL could be
	// stored as an integer, which would not convert to a memo pointer in the call. In onBotLists a
	// null fills the place of a list the button does not change; the order is friends, enemies,
	// food, loot.
	WindowElementMemo* none = NULL;
	// The two SetAction calls give the button two steps: the memo takes the text, then the game
	// gets the changed memo. Swapped, the game would see the list without the new entry. What is
	// bound is a pointer to the field's text, so the button adds what stands there when it is
	// pressed, not the empty text of now.
	addFood->SetAction(boost::bind(&WindowElementMemo::AddElementPtr, foodList, addItem->GetTextPtr(), (std::string*)NULL,
		true, true));
	addFood->SetAction(boost::bind(&Game::onBotLists, game, none, none, foodList, none));
	removeFood->SetAction(boost::bind(&WindowElementMemo::RemoveElement, foodList));
	removeFood->SetAction(boost::bind(&Game::onBotLists, game, none, none, foodList, none));
	addLoot->SetAction(boost::bind(&WindowElementMemo::AddElementPtr, lootList, addItem->GetTextPtr(), (std::string*)NULL,
		true, true));
	addLoot->SetAction(boost::bind(&Game::onBotLists, game, none, none, none, lootList));
	removeLoot->SetAction(boost::bind(&WindowElementMemo::RemoveElement, lootList));
	removeLoot->SetAction(boost::bind(&Game::onBotLists, game, none, none, none, lootList));
	// Without a mouse the button is still shown but has no action. With one, pressing it sets a
	// HOLDER_PICK_CONTAINER holder that carries this window and the bag field.
	if (mouse)
		pickBag->SetAction(boost::bind(&Windows::SetHolder, mouse, 0, 0, (uint8_t)HOLDER_PICK_CONTAINER, wnd,
			(void*)lootBag, (void*)NULL));

	// Scripts: switch n, then entry n.
	page = tab->AddTab(GetText("BOT_TAB4"), false).second;
	WindowElementCheckBox* scriptBoxes[BOT_SCRIPTS];
	WindowElementTextarea* scriptEntries[BOT_SCRIPTS];
	for (int i = 0; i < BOT_SCRIPTS; i++) {
		// The layout counts from 1 and the arrays from 0, so index 0 reads CHECKBOX_SCRIPT1 and
		// TEXTAREA_SCRIPT1.
		std::string n = value2str(i + 1);
		scriptBoxes[i] = NewCheckBox(layout, ("CHECKBOX_SCRIPT" + n).c_str(), "", scriptsBot.scriptsState[i]);
		scriptEntries[i] = NewTextarea(layout, ("TEXTAREA_SCRIPT" + n).c_str(), scriptsBot.filenames[i]);
		page->AddElement(scriptBoxes[i]);
		page->AddElement(scriptEntries[i]);
	}

	// Players.
	page = tab->AddTab(GetText("BOT_TAB5"), false).second;
	WindowElementText* friendsText = NewText(layout, "TEXT_FRIENDS", GetText("BOT_TAB5_0"));
	WindowElementText* enemiesText = NewText(layout, "TEXT_ENEMIES", GetText("BOT_TAB5_1"));
	WindowElementMemo* friends = NewMemo(layout, "MEMO_FRIENDS");
	FillMemo(friends, Bot::GetFriends());
	WindowElementMemo* enemies = NewMemo(layout, "MEMO_ENEMIES");
	FillMemo(enemies, Bot::GetEnemies());
	// The move buttons' captions are arrows, the same in every language.
	WindowElementButton* moveUp1 = layout.NewButton("BUTTON_MOVEUP1", "/\\");
	WindowElementButton* moveDown1 = layout.NewButton("BUTTON_MOVEDOWN1", "\\/");
	WindowElementButton* remove1 = layout.NewButton("BUTTON_REMOVE1", GetText("BOT_TAB5_2"));
	WindowElementButton* add1 = layout.NewButton("BUTTON_ADD1", GetText("BOT_TAB5_3"));
	WindowElementButton* moveUp2 = layout.NewButton("BUTTON_MOVEUP2", "/\\");
	WindowElementButton* moveDown2 = layout.NewButton("BUTTON_MOVEDOWN2", "\\/");
	WindowElementButton* remove2 = layout.NewButton("BUTTON_REMOVE2", GetText("BOT_TAB5_2"));
	WindowElementButton* add2 = layout.NewButton("BUTTON_ADD2", GetText("BOT_TAB5_4"));
	WindowElementText* addPlayerText = NewText(layout, "TEXT_ADDPLAYER", GetText("BOT_TAB5_5"));
	// One name field serves both player lists; wireList captures its pointer for the two add
	// buttons.
	WindowElementTextarea* addPlayer = NewTextarea(layout, "TEXTAREA_ADDPLAYER", "");
	AddAll(page, { friendsText, enemiesText, friends, enemies, moveUp1, moveDown1, remove1, add1, moveUp2, moveDown2,
		remove2, add2, addPlayerText, addPlayer });

	// Each list's buttons change the list, then hand the changed list to the game.
	auto wireList = [addPlayer](WindowElementMemo* list, WindowElementButton* moveUp, WindowElementButton* moveDown,
		WindowElementButton* remove, WindowElementButton* add, ElementCallback back)
	{
		// On each button the callback is set after the change, so that the game reads the list as
		// it stands afterwards.
		moveUp->SetAction(boost::bind(&WindowElementMemo::MoveUpElement, list));
		moveUp->SetAction(back);
		moveDown->SetAction(boost::bind(&WindowElementMemo::MoveDownElement, list));
		moveDown->SetAction(back);
		remove->SetAction(boost::bind(&WindowElementMemo::RemoveElement, list));
		remove->SetAction(back);
		// The add reads the field through a pointer to its text, so the field may be emptied only
		// after it; the other way round the memo would be handed an empty name. The food and loot
		// buttons have no such clearing step.
		add->SetAction(boost::bind(&WindowElementMemo::AddElementPtr, list, addPlayer->GetTextPtr(), (std::string*)NULL,
			true, true));
		add->SetAction(boost::bind(&WindowElementTextarea::SetText, addPlayer, std::string()));
		add->SetAction(back);
	};
	wireList(friends, moveUp1, moveDown1, remove1, add1, boost::bind(&Game::onBotLists, game, friends, none, none, none));
	wireList(enemies, moveUp2, moveDown2, remove2, add2, boost::bind(&Game::onBotLists, game, none, enemies, none, none));

	// What the apply button reads, by number: the window may close before it is pressed.
	BotWindowFields fields;
	// Takes elements by their base class, so that boxes, fields, memos and slots share one call.
	auto id = [](WindowElement* element) { return GUIObjects::GetID(element); };
	fields.heal1 = id(heal1);
	fields.heal2 = id(heal2);
	fields.minHealth1 = id(minHealth1);
	fields.minHealth2 = id(minHealth2);
	fields.healItem = id(healItem);
	fields.spell1 = id(spell1);
	fields.spell2 = id(spell2);
	fields.manaBox = id(manaBox);
	fields.manaStart = id(manaStart);
	fields.manaFinish = id(manaFinish);
	fields.manaItem = id(manaItem);
	fields.aimBox = id(aimBox);
	fields.targeting = id(targeting);
	fields.aimItem = id(aimItem);
	fields.words = id(words);
	fields.caveBox = id(caveBox);
	fields.checkBody = id(checkBody);
	fields.moveToBody = id(moveToBody);
	fields.eatFood = id(eatFood);
	fields.takeLoot = id(takeLoot);
	// The food and loot memos are among the fields although their buttons already hand them over.
	// The friends and enemies memos are not, so their changes go through onBotLists alone.
	fields.foodList = id(foodList);
	fields.lootList = id(lootList);
	fields.lootBag = id(lootBag);
	for (int i = 0; i < BOT_SCRIPTS; i++) {
		fields.scriptBoxes[i] = id(scriptBoxes[i]);
		fields.scriptEntries[i] = id(scriptEntries[i]);
	}

	WindowElementButton* apply = layout.NewButton("BUTTON_APPLY", GetText("BOT_0"), ALIGN_H_RIGHT | ALIGN_V_BOTTOM);
	// The bind copies the whole struct into the action, so the local may go away when this
	// function returns.
	apply->SetAction(boost::bind(&Game::onBotApply, game, fields));
	WindowElementButton* close = layout.NewButton("BUTTON_CLOSE", GetText("BOT_1"), ALIGN_H_RIGHT | ALIGN_V_BOTTOM);
	// The button only sets an action on the window. Deleting the window here would destroy the
	// button while its own action runs.
	close->SetAction(boost::bind(&Window::SetAction, wnd, (unsigned char)ACT_CLOSE));

	// Apply and close go on the window beside the tab set, so they belong to no single page.
	wnd->AddElement(tab);
	wnd->AddElement(apply);
	wnd->AddElement(close);

	// Without these three calls each opened window would leave its slot containers allocated after
	// it closes.
	wnd->AddCloseFunction(boost::bind(&ReleaseSlotContainer, healContainer));
	wnd->AddCloseFunction(boost::bind(&ReleaseSlotContainer, manaContainer));
	wnd->AddCloseFunction(boost::bind(&ReleaseSlotContainer, aimContainer));

	// Comes last, when pages, actions and close functions are in place: the builder owns the
	// window only until it is listed.
	wnds->AddWindow(wnd);
	return wnd;
}
