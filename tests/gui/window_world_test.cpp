// The elements that show the world: item slots, the game view, battle and VIP
// rows, the minimap view, the colour map and cooldowns.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/allocator.h"
#include "world/container.h"
#include "world/creature.h"
#include "game/game.h"
#include "media/input.h"
#include "world/item.h"
#include "world/map.h"
#include "world/minimap.h"
#include "world/outfit.h"
#include "world/player.h"
#include "core/realtime.h"
#include "support/gamedata_writer.h"
#include "support/gl_window.h"
#include "support/log_capture.h"
#include "core/text.h"
#include "world/thing.h"
#include "world/tile.h"
#include "game/viplist.h"
#include "gui/window.h"

namespace {

// Ids are consecutive from 100, so an item's place in the written data is its id minus 100:
// LADDER, 108, is entry 8. A new kind goes before LAST_ITEM, which must equal the highest loaded
// id. UNKNOWN lies past that range, so no entry is written for it.
enum ViewItem : uint16_t {
	PLAIN = 100,
	BAG = 101,			// a container
	KEY = 102,			// used with another thing
	CHAIR = 103,		// rotateable and pickupable
	COINS = 104,		// stackable
	VIAL = 105,			// a fluid container
	FLOOR = 106,		// ground
	CHEST = 107,		// a container, rotateable and pickupable
	LADDER = 108,		// a top-order ladder
	LAST_ITEM = 108,
	UNKNOWN = 900,
};

// Builds an item file in memory and loads it through the normal loader, so the tests need no game
// data on disk. PLAIN gets no flag at all, which makes it the baseline that the flagged kinds are
// compared with. The result must be asserted, since the menu rows depend on these flags.
bool LoadViewItems() {
	gamedata::GameData data;
	// LAST_ITEM - 99 is 9 entries, one for each id from 100 to 108, so the indexes below stay in
	// range.
	data.items.resize(LAST_ITEM - 99);
	data.outfits.resize(1);
	data.items[BAG - 100].container = true;
	data.items[KEY - 100].useable = true;
	data.items[CHAIR - 100].rotateable = true;
	data.items[CHAIR - 100].pickupable = true;
	data.items[COINS - 100].stackable = true;
	data.items[VIAL - 100].fluid = true;
	data.items[FLOOR - 100].ground = true;
	data.items[CHEST - 100].container = true;
	data.items[CHEST - 100].rotateable = true;
	data.items[CHEST - 100].pickupable = true;
	data.items[LADDER - 100].topItem1 = true;
	data.items[LADDER - 100].ladder = true;
	// Drops whatever types an earlier test left, so that the table holds just the ones written
	// here.
	Item::ReleaseItems();
	std::vector<uint8_t> bytes = gamedata::EncodeDat(data, 860);
	return Item::LoadItemsFromData(&bytes[0], (uint32_t)bytes.size(), DAT_LAYOUT_SECOND, "test/views");
}

// Allocates with the tracked allocator under M_PLACE, the tag the tests also use with
// delete_debug. The caller has to hand the item to a slot, container or tile, as nothing here
// keeps track of it.
Item* NewItem(uint16_t id, uint8_t count = 0) {
	Item* item = new(M_PLACE) Item();
	item->SetID(id);
	item->SetCount(count);
	return item;
}

// Every menu text is its own key, so that rows read as what they are.
const char* const actionKeys[] = {
	"ACTION_LOOK", "ACTION_USE", "ACTION_USEWITH", "ACTION_OPEN", "ACTION_OPENNEW", "ACTION_ROTATE",
	"ACTION_TRADEWITH", "ACTION_ATTACK", "ACTION_FOLLOW", "ACTION_COPYNAME", "ACTION_SENDMESSAGE",
	"ACTION_IGNORE", "ACTION_UNIGNORE", "ACTION_ADDTOVIP", "ACTION_REMOVEFROMVIP", "ACTION_PARTYINVITE",
	"ACTION_PARTYJOIN", "ACTION_PARTYREVOKE", "ACTION_PARTYPASSLEADER", "ACTION_SETOUTFIT", "ACTION_MOUNT",
	"ACTION_DISMOUNT", "ACTION_PARTYENABLESHARED", "ACTION_PARTYDISABLESHARED", "ACTION_PARTYLEAVE",
	"ACTION_SETHOTKEY", "ACTION_SETHOTKEYTEXT", "ACTION_SETHOTKEYMODE1", "ACTION_SETHOTKEYMODE2",
	"ACTION_SETHOTKEYMODE3", "ACTION_SETHOTKEYMODE4", "ACTION_SETHOTKEYMODE5", "ACTION_CLEARHOTKEY",
	"ACTION_CLEARFREE", "ACTION_ADDMARKER", "ACTION_EDITMARKER", "ACTION_REMOVEMARKER", "ACTION_ADDWAYPOINT",
	"ACTION_EDITWAYPOINT", "ACTION_REMOVEWAYPOINT", "ACTION_CLEARWAYPOINTS", "ACTION_SAVEWAYPOINTS",
	"ACTION_LOADWAYPOINTS",
};

// The rows an element offered; their data goes with them as the menu window's rows would.
struct Rows {
	MenuList list;

	// Releases each row's data, so a record or string read through a row is valid only while its
	// Rows object lives. Two rows sharing one pointer would release it twice.
	~Rows() {
		for (MenuData& row : list)
			row.ReleaseData();
	}

	// Copies the texts, separators included as "-", so the result stays usable after the rows are
	// gone and a whole menu can be compared at once.
	std::vector<std::string> Texts() const {
		std::vector<std::string> texts;
		for (const MenuData& row : list)
			texts.push_back(row.text.text);
		return texts;
	}

	// Walks the list from the start and does not check the index. Tests assert the row texts or
	// count first, because an index at or past the end would dereference the end iterator.
	const MenuData& operator[](size_t n) const {
		MenuList::const_iterator it = list.begin();
		std::advance(it, n);
		return *it;
	}
};

typedef std::vector<std::string> Texts;

// A world with the items loaded and every menu text set; leaves no creature,
// container or player id behind.
class WorldTest : public ::testing::Test {
protected:
	void SetUp() override {
		// A failed assertion here ends the setup early, and GoogleTest then skips the test body
		// but still runs TearDown.
		ASSERT_TRUE(LoadViewItems());
		Text::Clear();
		// Marked as loaded by hand, as the texts come from the loop below rather than from a file.
		Text::loaded = true;
		for (const char* key : actionKeys)
			Text::iniLoader.SetValue(key, key, 0);
		Game::options.language = 0;
	}

	// Clears the static state that would otherwise leak into the next test: known and ignored
	// creatures, open containers, player ids, texts, item types and the stretch option.
	void TearDown() override {
		Creature::DeleteKnown();
		Creature::ignoredCreatures.clear();
		// Takes the first key afresh each time round, since removing an entry invalidates an
		// iterator to it.
		while (!Container::containers.empty())
			Container::RemoveContainer(Container::containers.begin()->first);
		Player::SetCreatureID(0);
		Player::SetAttackID(0);
		Player::SetFollowID(0);
		Player::SetSelectID(0);
		Text::Clear();
		Item::ReleaseItems();
		// The game view test switches this option on for some of its cases, and it is shared by
		// the whole process.
		Game::options.dontStrech = false;
	}

	// Makes a creature and enters it in the known list, where elements look it up by id. TearDown
	// empties that list, so a test need not delete the creature itself. The id is set before the
	// creature is added.
	Creature* Known(uint32_t id, const std::string& name, uint8_t shield = SHIELD_NONE) {
		Creature* creature = new(M_PLACE) Creature();
		creature->SetID(id);
		creature->SetName(name);
		creature->SetShield(shield);
		Creature::AddToKnown(creature);
		return creature;
	}

	// Windows and elements take the skin by address. As a fixture member it outlives those made
	// inside a test body.
	WindowTemplate skin;
	Mouse mouse;
	Keyboard keyboard;
};

// The ids differ in their high digit: creatures with the first two get the player rows, such as
// messages and party, while the third gets the monster rows without them.
const uint32_t PLAYER_A = 0x10000001;
const uint32_t PLAYER_B = 0x10000002;
const uint32_t MONSTER = 0x40000001;

}


// Item slot

TEST_F(WorldTest, HotKeyBarRowsFollowTextAndItem) {
	// Each case is a hot key's text and item together with the complete menu expected for it, in
	// order and with separators.
	struct Case {
		std::string text;
		uint16_t itemID;
		Texts rows;
	};
	std::vector<Case> cases = {
		{ "", 0, { "ACTION_SETHOTKEYTEXT" } },
		{ "hi", 0, { "ACTION_SETHOTKEY", "-", "ACTION_SETHOTKEYTEXT", "-", "ACTION_SETHOTKEYMODE4",
			"ACTION_SETHOTKEYMODE5", "-", "ACTION_CLEARHOTKEY" } },
		{ "", PLAIN, { "ACTION_SETHOTKEY", "-", "ACTION_SETHOTKEYTEXT", "-", "ACTION_SETHOTKEYMODE1",
			"ACTION_SETHOTKEYMODE2", "ACTION_SETHOTKEYMODE3", "-", "ACTION_CLEARHOTKEY" } },
		// An item the thing types do not know counts as none.
		{ "", UNKNOWN, { "ACTION_SETHOTKEYTEXT" } },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.text + "/" + std::to_string(c.itemID));
		// The hot key outlives the window: the slot lets go of it when the window goes.
		HotKey hotkey;
		Window wnd(WND_HOTKEYS, 0, 0, &skin);
		hotkey.text = c.text;
		hotkey.itemID = c.itemID;
		WindowElementItemContainer* slot = new(M_PLACE) WindowElementItemContainer;
		slot->Create(0, 0, 0, 32, 32, NULL, &skin);
		// The slot number carries a flag above its low byte. 0x107 has the low byte 7, which is
		// the hot key index the rows are expected to carry.
		slot->SetSlot(0x107);
		slot->SetHotKey(&hotkey);
		// The slot has to be in a WND_HOTKEYS window before its menu is asked for, as the kind of
		// window decides which rows are offered.
		wnd.AddElement(slot);
		EXPECT_EQ(hotkey.itemContainer, slot);

		Rows rows;
		slot->OpenMenu(mouse, keyboard, rows.list);
		EXPECT_EQ(rows.Texts(), c.rows);
		for (const MenuData& row : rows.list) {
			// Separators have no action and carry no data. The other rows hold the number 7 itself
			// in the pointer, not an address to read from.
			if (row.action != ACTION_NONE)
				EXPECT_EQ(row.data, (void*)7);
			else
				EXPECT_EQ(row.data, nullptr);
		}
	}
}

// An image alone, without text or item, brings back the row for setting an item, but not the mode
// and clear rows that a filled hot key has.
TEST_F(WorldTest, HotKeyBarSlotWithAnImageOffersSetting) {
	HotKey hotkey;
	AD2D_Image image;
	Window wnd(WND_HOTKEYS, 0, 0, &skin);
	WindowElementItemContainer* slot = new(M_PLACE) WindowElementItemContainer;
	slot->Create(0, 0, 0, 32, 32, NULL, &skin);
	slot->SetHotKey(&hotkey);
	slot->SetImage(&image);
	wnd.AddElement(slot);
	Rows rows;
	slot->OpenMenu(mouse, keyboard, rows.list);
	EXPECT_EQ(rows.Texts(), Texts({ "ACTION_SETHOTKEY", "-", "ACTION_SETHOTKEYTEXT" }));
}

// Follows one slot through a series of hot keys. Binding a new one moves the link from the old hot
// key to the new, and replaces the slot's item if the new one names an item.
TEST_F(WorldTest, HotKeyGivesTheSlotItsItemWithTheFluidOnlyForFluidContainers) {
	// Declared before the hot keys and so destroyed after them, which is why the slot is unbound
	// at the end of the test.
	WindowElementItemContainer slot;
	HotKey vial;
	vial.itemID = VIAL;
	vial.fluid = 5;
	slot.SetHotKey(&vial);
	ASSERT_NE(slot.GetItem(), nullptr);
	EXPECT_EQ(slot.GetItem()->GetID(), VIAL);
	// For a fluid container the fluid number becomes the item's count. The plain item below has
	// the same fluid 5 but ends with count 0.
	EXPECT_EQ(slot.GetItem()->GetCount(), 5);

	HotKey plain;
	plain.itemID = PLAIN;
	plain.fluid = 5;
	// Kept as an address to ask the allocator about. Once the next hot key is set the item is
	// freed and must not be read.
	Item* before = slot.GetItem();
	slot.SetHotKey(&plain);
	EXPECT_FALSE(Allocator::IsRegistered(before));
	EXPECT_EQ(slot.GetItem()->GetID(), PLAIN);
	EXPECT_EQ(slot.GetItem()->GetCount(), 0);

	// A hot key without an item leaves the slot's item.
	HotKey text;
	text.text = "hi";
	slot.SetHotKey(&text);
	EXPECT_EQ(slot.GetItem()->GetID(), PLAIN);
	EXPECT_EQ(text.itemContainer, &slot);
	EXPECT_EQ(plain.itemContainer, nullptr);
	// Unbound, the slot lets go of the hot key it showed: the slot may go while the hot key stays.
	slot.SetHotKey(NULL);
	EXPECT_EQ(text.itemContainer, nullptr);
}

// Checks both the rows and the server position in their records. Inventory slot 2 becomes (0xFFFF,
// 3, 0), one more than the slot. Container index 3 becomes y 0x43, which is 0x40 + 3, with the
// slot as z. The trade case leaves fromPos zero and puts its slot 4 into toPos.
TEST_F(WorldTest, ContainerSlotRowsAndThingRecords) {
	// Takes container index 0. That is why the inventory cases expect 1 in scroll, while a slot of
	// container 3 expects its own index 3.
	Container* open = new(M_PLACE) Container(0, BAG, "bag", 8, false);
	Container::AddContainer(open);

	struct Case {
		std::string name;
		uint8_t index;
		uint16_t id;
		// The low byte is the place in the container: the key's 0x105 ends up as z 5, the same as
		// a plain 5.
		uint16_t slot;
		uint16_t item;
		Position from;
		Position to;
		uintptr_t scroll;
		Texts rows;
	};
	std::vector<Case> cases = {
		{ "inventory", CONTAINER_INVENTORY, 0, 2, PLAIN, Position(0xFFFF, 3, 0), Position(0, 0, 0), 1,
			{ "ACTION_LOOK", "ACTION_USE" } },
		{ "inventory chair", CONTAINER_INVENTORY, 0, 2, CHAIR, Position(0xFFFF, 3, 0), Position(0, 0, 0), 1,
			{ "ACTION_LOOK", "ACTION_USE", "ACTION_ROTATE", "ACTION_TRADEWITH" } },
		{ "open container", 3, BAG, 5, BAG, Position(0xFFFF, 0x43, 5), Position(0, 0, 0), 3,
			{ "ACTION_LOOK", "ACTION_OPEN", "ACTION_OPENNEW" } },
		{ "open chest", 3, BAG, 5, CHEST, Position(0xFFFF, 0x43, 5), Position(0, 0, 0), 3,
			{ "ACTION_LOOK", "ACTION_OPEN", "ACTION_OPENNEW", "ACTION_ROTATE", "ACTION_TRADEWITH" } },
		{ "key", 3, BAG, 0x105, KEY, Position(0xFFFF, 0x43, 5), Position(0, 0, 0), 3,
			{ "ACTION_LOOK", "ACTION_USEWITH" } },
		{ "counter offer", CONTAINER_TRADE, 1, 4, CHEST, Position(0, 0, 0), Position(0xFFFF, 1, 4), 0,
			{ "ACTION_LOOK" } },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		// Declared before the slot that points at it, so the slot is destroyed first.
		Container container(c.index, c.id, "", 20, false);
		WindowElementItemContainer slot;
		slot.Create(0, 0, 0, 32, 32, &container, &skin);
		slot.SetSlot(c.slot);
		// Given as the slot's own item, so the containers here can stay empty. The count 7 must
		// come back in each record.
		slot.SetItem(NewItem(c.item, 7));

		Rows rows;
		slot.OpenMenu(mouse, keyboard, rows.list);
		// Stops the case when the rows differ, so the loop below does not read records from rows
		// it did not expect.
		ASSERT_EQ(rows.Texts(), c.rows);
		for (const MenuData& row : rows.list) {
			ThingData* record = (ThingData*)row.data;
			ASSERT_NE(record, nullptr);
			EXPECT_EQ(record->fromPos, c.from);
			EXPECT_EQ(record->toPos, c.to);
			EXPECT_EQ(record->fromStackPos, 0);
			EXPECT_EQ(record->itemId, c.item);
			EXPECT_EQ(record->count, 7);
			EXPECT_EQ((uintptr_t)record->scroll, c.scroll);
		}
		// One record per row, each released with its row.
		if (rows.list.size() > 1) {
			EXPECT_NE(rows[0].data, rows[1].data);
		}
	}
}

// A slot with no item of its own shows the container's item at its slot number, and an own item
// takes precedence. GetItem returns just the own item, GetShownItem the one that results from this
// choice.
TEST_F(WorldTest, SlotShowsTheContainersItemUnlessItHasItsOwn) {
	Container container(2, BAG, "", 4, false);
	// The items are appended in this order, so slot 0 is the plain item and slot 1 the bag.
	container.AddItem(NewItem(PLAIN), true);
	container.AddItem(NewItem(BAG), true);
	WindowElementItemContainer slot;
	slot.Create(0, 0, 0, 32, 32, &container, &skin);
	EXPECT_EQ(slot.border, 1);

	slot.SetSlot(1);
	Rows rows;
	slot.OpenMenu(mouse, keyboard, rows.list);
	EXPECT_EQ(rows.Texts(), Texts({ "ACTION_LOOK", "ACTION_OPEN", "ACTION_OPENNEW" }));
	// Container index 2 gives y 0x40 + 2 = 0x42, and slot 1 gives z 1.
	EXPECT_EQ(((ThingData*)rows[0].data)->fromPos, Position(0xFFFF, 0x42, 1));
	EXPECT_EQ(slot.GetItem(), nullptr);

	// A place beyond the items shows nothing and offers nothing.
	slot.SetSlot(3);
	// Slot 3 is within the container's capacity of 4 but past its two items, so the lookup has to
	// go by the items held, not by the capacity.
	Rows beyond;
	slot.OpenMenu(mouse, keyboard, beyond.list);
	EXPECT_TRUE(beyond.list.empty());
	EXPECT_EQ(slot.GetShownItem(), nullptr);

	slot.SetItem(NewItem(COINS, 3));
	EXPECT_EQ(slot.GetShownItem()->GetID(), COINS);
}

// Each block is its own scope, so a window and its slot are gone before the next block starts.
TEST_F(WorldTest, ShopBotAndOwnItemSlots) {
	{
		Window wnd(WND_SHOP, 0, 0, &skin);
		WindowElementItemContainer* slot = new(M_PLACE) WindowElementItemContainer;
		slot->Create(0, 0, 0, 32, 32, NULL, &skin);
		slot->SetItem(NewItem(CHAIR, 9));
		wnd.AddElement(slot);
		Rows rows;
		slot->OpenMenu(mouse, keyboard, rows.list);
		// A chair in the inventory would also offer use, rotate and trade. In the shop window
		// looking is all that remains, and the record carries no position.
		ASSERT_EQ(rows.Texts(), Texts({ "ACTION_LOOK" }));
		ThingData* record = (ThingData*)rows[0].data;
		EXPECT_EQ(record->fromPos, Position(0, 0, 0));
		EXPECT_EQ(record->itemId, CHAIR);
		EXPECT_EQ(record->count, 9);
	}
	{
		Window wnd(WND_BOT, 0, 0, &skin);
		Container free(CONTAINER_FREE, 0, "", 1, false);
		free.AddItem(NewItem(PLAIN), true);
		WindowElementItemContainer* slot = new(M_PLACE) WindowElementItemContainer;
		slot->Create(0, 0, 0, 32, 32, &free, &skin);
		wnd.AddElement(slot);
		Rows rows;
		slot->OpenMenu(mouse, keyboard, rows.list);
		ASSERT_EQ(rows.Texts(), Texts({ "ACTION_CLEARFREE" }));
		ASSERT_EQ(rows[0].action, ACTION_CLEARFREE);
		// The row refers to the slot by its object id, packed into scroll, rather than by pointer.
		// The id can still be looked up safely after the slot is gone, where a stored pointer
		// would dangle.
		EXPECT_EQ(GUIObjects::FromRowData(((ThingData*)rows[0].data)->scroll), slot->objectID);
	}
	{
		// An item of the slot's own and no container: the server knows no place of it.
		WindowElementItemContainer slot;
		slot.SetItem(NewItem(CHAIR));
		Rows rows;
		slot.OpenMenu(mouse, keyboard, rows.list);
		EXPECT_TRUE(rows.list.empty());
	}
	{
		// An unknown item type offers nothing in a shop either.
		Window wnd(WND_SHOP, 0, 0, &skin);
		WindowElementItemContainer* slot = new(M_PLACE) WindowElementItemContainer;
		slot->SetItem(NewItem(UNKNOWN));
		wnd.AddElement(slot);
		Rows rows;
		slot->OpenMenu(mouse, keyboard, rows.list);
		EXPECT_TRUE(rows.list.empty());
	}
}

// Separates two things a slot has with a hot key: the link back to the slot, cleared on
// destruction only if it still names that slot, and ownership, which comes from SetOwnHotKey and
// not from the state of the link.
TEST_F(WorldTest, DestroyedSlotKeepsLinkedHotKeysAndFreesOnlyItsOwn) {
	// Captures the log so that the last check can count complaints of the allocator about a wrong
	// or repeated delete.
	LogCapture log;
	Game game;

	// Still linked to the slot: the link goes, the hot key stays.
	HotKey linked;
	WindowElementItemContainer* slot = new(M_PLACE) WindowElementItemContainer;
	slot->SetHotKey(&linked);
	delete_debug(slot, M_PLACE);
	EXPECT_EQ(linked.itemContainer, nullptr);

	// Linked to a newer slot: that link is the newer slot's.
	HotKey shared;
	WindowElementItemContainer older;
	WindowElementItemContainer* newer = new(M_PLACE) WindowElementItemContainer;
	older.SetHotKey(&shared);
	newer->SetHotKey(&shared);
	WindowElementItemContainer* gone = new(M_PLACE) WindowElementItemContainer;
	gone->SetHotKey(&shared);
	// Set by hand, so that the slot deleted next still shows the hot key while the link already
	// names another slot.
	shared.itemContainer = newer;
	delete_debug(gone, M_PLACE);
	EXPECT_EQ(shared.itemContainer, newer);
	delete_debug(newer, M_PLACE);
	EXPECT_EQ(shared.itemContainer, nullptr);
	// Unbinds the remaining slot, which still shows this hot key although the link no longer names
	// it.
	older.SetHotKey(NULL);

	// A hot key of its own is the slot's to free, also when the slot shows another by then;
	// one it was only shown is not, even with its link gone.
	HotKey* own = new(M_PLACE) HotKey;
	HotKey* shown = new(M_PLACE) HotKey;
	slot = new(M_PLACE) WindowElementItemContainer;
	// From here the slot frees this hot key when it is destroyed. Showing another one afterwards
	// ends the link but not the ownership.
	slot->SetOwnHotKey(own);
	EXPECT_EQ(own->itemContainer, slot);
	slot->SetHotKey(shown);
	EXPECT_EQ(own->itemContainer, nullptr);
	// With the link cut, the slot cannot tell from it whose hot key this is. It still must not
	// free it, and the test deletes it below.
	shown->itemContainer = NULL;
	delete_debug(slot, M_PLACE);
	EXPECT_FALSE(Allocator::IsRegistered(own));
	EXPECT_TRUE(Allocator::IsRegistered(shown));
	delete_debug(shown, M_PLACE);

	// One of the controller's hot keys is never freed, even when a script cut its link.
	HotKey* controllers = game.GetHotKey(3);
	controllers->itemID = PLAIN;
	slot = new(M_PLACE) WindowElementItemContainer;
	slot->SetHotKey(controllers);
	controllers->itemContainer = NULL;
	delete_debug(slot, M_PLACE);
	EXPECT_EQ(controllers->itemID, PLAIN);
	EXPECT_EQ(log.Count("Delete debug violation"), 0);
}


// Game view

TEST_F(WorldTest, GameViewKeepsTheTileAspectCentredInTheWindow) {
	struct Case {
		int W, H;
		// When set, the view keeps 480 by 352 and is just centred. In a 400 by 300 window that
		// gives (400 - 480) / 2 = -40 and (300 - 352) / 2 = -26, so the edges are cut off.
		bool dontStrech;
		int x, y, w, h;
	};
	std::vector<Case> cases = {
		{ 600, 300, false, 95, 0, 409, 300 },
		{ 300, 600, false, 0, 190, 300, 220 },
		{ 480, 352, false, 0, 0, 480, 352 },
		{ 150, 110, false, 0, 0, 150, 110 },
		{ 400, 300, true, -40, -26, 480, 352 },
		{ 600, 0, false, 300, 0, 0, 0 },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H));
		Game::options.dontStrech = c.dontStrech;
		Window wnd(WND_GAME, 0, 0, &skin);
		wnd.wndContainer.width = (uint16_t)c.W;
		wnd.wndContainer.height = (uint16_t)c.H;
		WindowElementPlayground* view = new(M_PLACE) WindowElementPlayground;
		view->Create(0, 0, 0, 480, 352, NULL, &skin);
		wnd.AddElement(view);
		// The size passed does not matter inside a game window: the call makes the view lay itself
		// out again from the window's container.
		view->SetSize(10, 10);
		EXPECT_EQ(view->GetPosition(), doPOINT(c.x, c.y));
		EXPECT_EQ(view->GetSize(), doPOINT(c.w, c.h));
	}

	// Outside a window the size given stays.
	WindowElementPlayground loose;
	loose.Create(0, 3, 4, 100, 50, NULL, &skin);
	EXPECT_EQ(loose.GetSize(), doPOINT(100, 50));
	EXPECT_EQ(loose.GetPosition(), doPOINT(3, 4));
}

// A tile is 32 pixels here, so point (47, 33) is tile (1, 1) while nobody walks. During a step the
// map is drawn shifted, and the lookup has to take the same shift into account.
TEST_F(WorldTest, ScreenPointToTileFollowsThePlayersStep) {
	Game game;
	Player player;
	WindowElementPlayground view;
	view.Create(0, 0, 0, 480, 352, &game, &skin);
	EXPECT_EQ(view.GetTilePos(47, 33), doPOINT(1, 1));

	// A player object alone changes nothing: the step is read from the known creature with the
	// player's id, and there is none yet.
	game.SetPlayer(&player);
	EXPECT_EQ(view.GetTilePos(47, 33), doPOINT(1, 1));

	// Half a step westwards: the player arrives at x 10 from 11.
	Creature* self = Known(PLAYER_A, "Self");
	Player::SetCreatureID(PLAYER_A);
	self->pos = Position(10, 10, 7);
	self->oldPos = Position(11, 10, 7);
	self->step = 0.5f;
	// Half a step is 16 pixels, and 47 - 16 = 31 is still column 0. Likewise 479 - 16 = 463 gives
	// column 14. The rows are unaffected, as the step is horizontal.
	EXPECT_EQ(view.GetTilePos(47, 33), doPOINT(0, 1));
	// 10 - 16 falls below zero, and the result is column 0 rather than a negative one.
	EXPECT_EQ(view.GetTilePos(10, 33), doPOINT(0, 1));
	EXPECT_EQ(view.GetTilePos(479, 351), doPOINT(14, 10));
}

namespace {

// A game view of 480 by 352 in a window at (100, 50), over a map whose
// corner is (100, 100, 7), with the tile of visible cell (2, 3) at hand.
class GameViewMenuTest : public WorldTest {
protected:
	void SetUp() override {
		WorldTest::SetUp();
		game = new Game;
		game->SetMap(&map);
		game->SetPlayer(&player);
		map.SetCorner(Position(100, 100, 7));
		wnd = new Window(WND_GAME, 100, 50, &skin);
		wnd->posX = 100;
		wnd->posY = 50;
		view = new(M_PLACE) WindowElementPlayground;
		view->Create(0, 0, 0, 480, 352, game, &skin);
		wnd->AddElement(view);
		// Position and size are set after AddElement, because layout in a game window overrides
		// what Create was given. The cursor sums below rely on exactly 32 pixels per tile.
		view->SetPosition(0, 0);
		view->width = 480;
		view->height = 352;
		// Visible cell (2, 3) is map cell (3, 4): the map holds one more column and row before the
		// first visible one.
		tile = NewTile(3, 4);
		// Window position, two whole tiles, and 5 pixels into the next, so the point is well
		// inside the cell.
		mouse.curX = 100 + 2 * 32 + 5;
		mouse.curY = 50 + 3 * 32 + 5;
	}

	// The window goes first, as its view points at the game. The tiles go before the base class
	// deletes the known creatures that may stand on them and releases the item types.
	void TearDown() override {
		delete wnd;
		map.DeleteMap(0, 0, MAP_WIDTH, MAP_HEIGHT, 0, MAP_FLOORS - 1);
		delete game;
		WorldTest::TearDown();
	}

	// Takes map cells, not world coordinates. The position is worked out from the corner (100,
	// 100, 7) given in SetUp and would be wrong for another corner.
	Tile* NewTile(int x, int y) {
		Tile* t = new(M_PLACE) Tile;
		t->pos = Position(100 + x, 100 + y, 7);
		map.SetTile(x, y, 7, t);
		return t;
	}

	// Puts an item on the tile under the cursor. Sorting after each addition brings the stack into
	// its proper order, which the menu relies on to pick the top item and the stack positions.
	Item* Add(uint16_t id) {
		Item* item = NewItem(id);
		EXPECT_TRUE(tile->AddThing(item));
		tile->SortThings();
		return item;
	}

	// Makes the creature both known and present on the tile. The menu finds it on the tile, while
	// its rows refer to it by id.
	Creature* Stand(uint32_t id, const std::string& name, uint8_t shield = SHIELD_NONE) {
		Creature* creature = Known(id, name, shield);
		EXPECT_TRUE(tile->AddThing(creature));
		tile->SortThings();
		return creature;
	}

	// Takes the creature off the tile before it leaves the known list, so the tile is not left
	// pointing at it. The same id can then be used for the next case.
	void Leave(Creature* creature) {
		tile->RemoveThing(creature);
		tile->SortThings();
		Creature::RemoveFromKnown(creature->GetID());
	}

	// For tests that need the texts alone: the rows and their data are released on return, so a
	// test that looks at records builds its own Rows.
	Texts Menu() {
		Rows rows;
		view->OpenMenu(mouse, keyboard, rows.list);
		return rows.Texts();
	}

	Map map;
	Player player;
	Game* game = nullptr;
	Window* wnd = nullptr;
	WindowElementPlayground* view = nullptr;
	Tile* tile = nullptr;
};

}

TEST_F(GameViewMenuTest, GroundAloneIsLookedAtAndUsed) {
	Add(FLOOR);
	Rows rows;
	view->OpenMenu(mouse, keyboard, rows.list);
	ASSERT_EQ(rows.Texts(), Texts({ "ACTION_LOOK", "ACTION_USE" }));
	ThingData* record = (ThingData*)rows[0].data;
	// Map cell (3, 4) added to the corner (100, 100, 7).
	EXPECT_EQ(record->fromPos, Position(103, 104, 7));
	EXPECT_EQ(record->toPos, Position(0, 0, 0));
	EXPECT_EQ(record->fromStackPos, 0);
	EXPECT_EQ(record->itemId, FLOOR);
	// With no container open this is 0. The next test opens one at index 0 and gets 1 for the same
	// kind of record.
	EXPECT_EQ((uintptr_t)record->scroll, 0u);
	// Both rows concern the same floor, yet each needs a record of its own, as each row releases
	// its data.
	EXPECT_NE(rows[0].data, rows[1].data);
}

// A creature adds its own groups after the rows of the item. Ground is at stack position 0, the
// creature at 1 and the chair at 2.
TEST_F(GameViewMenuTest, MonsterOnAnItemThatIsTopAndUseTarget) {
	Add(FLOOR);
	Add(CHAIR);
	Stand(MONSTER, "Rat");
	Container* open = new(M_PLACE) Container(0, BAG, "", 4, false);
	Container::AddContainer(open);

	Rows rows;
	view->OpenMenu(mouse, keyboard, rows.list);
	ASSERT_EQ(rows.Texts(), Texts({ "ACTION_LOOK", "ACTION_USE", "ACTION_ROTATE", "ACTION_TRADEWITH", "-",
		"ACTION_ATTACK", "ACTION_FOLLOW", "-", "ACTION_COPYNAME" }));
	ThingData* record = (ThingData*)rows[0].data;
	EXPECT_EQ(record->itemId, CHAIR);
	// Creatures lie between the ground and the ordinary items.
	EXPECT_EQ(record->fromStackPos, 2);
	EXPECT_EQ((uintptr_t)record->scroll, 1u);
	// By id: the creature may leave the map while the menu is open.
	EXPECT_EQ((uintptr_t)rows[5].data, (uintptr_t)MONSTER);
	EXPECT_EQ((uintptr_t)rows[6].data, (uintptr_t)MONSTER);
	// Copying a name uses a string made for the row, so it does not depend on the creature still
	// being known.
	EXPECT_EQ(*(std::string*)rows[8].data, "Rat");
}

TEST_F(GameViewMenuTest, TopItemAndADifferentUseTarget) {
	Add(FLOOR);
	Add(LADDER);
	Rows ladder;
	view->OpenMenu(mouse, keyboard, ladder.list);
	// No ordinary item: the ladder, the use target, is looked at and used.
	ASSERT_EQ(ladder.Texts(), Texts({ "ACTION_LOOK", "ACTION_USE" }));
	EXPECT_EQ(((ThingData*)ladder[0].data)->itemId, LADDER);
	// Ground is 0 and the ladder 1. The ladder keeps position 1 when the bag is added, as
	// top-order items sort below ordinary ones.
	EXPECT_EQ(((ThingData*)ladder[1].data)->fromStackPos, 1);

	Add(BAG);
	Rows rows;
	view->OpenMenu(mouse, keyboard, rows.list);
	// The bag is the top item; the ladder stays the use target and adds its use only.
	ASSERT_EQ(rows.Texts(), Texts({ "ACTION_LOOK", "ACTION_OPEN", "ACTION_OPENNEW", "ACTION_USE" }));
	EXPECT_EQ(((ThingData*)rows[1].data)->itemId, BAG);
	EXPECT_EQ(((ThingData*)rows[3].data)->itemId, LADDER);
	EXPECT_EQ(((ThingData*)rows[3].data)->fromStackPos, 1);
}

// The own character gets no attack, follow or message rows. The party rows depend on its shield:
// the yellow ones can switch shared experience on or off, depending on its state, and blue can
// just leave.
TEST_F(GameViewMenuTest, OwnCharacterOffersOutfitMountAndParty) {
	struct Case {
		uint8_t shield;
		uint16_t mount;
		Texts rows;
	};
	std::vector<Case> cases = {
		{ SHIELD_NONE, 0, { "-", "ACTION_SETOUTFIT", "ACTION_MOUNT", "-", "ACTION_COPYNAME" } },
		{ SHIELD_NONE, 5, { "-", "ACTION_SETOUTFIT", "ACTION_DISMOUNT", "-", "ACTION_COPYNAME" } },
		{ SHIELD_YELLOW, 0, { "-", "ACTION_SETOUTFIT", "ACTION_MOUNT", "ACTION_PARTYENABLESHARED",
			"ACTION_PARTYLEAVE", "-", "ACTION_COPYNAME" } },
		{ SHIELD_YELLOW_SHAREDEXP, 0, { "-", "ACTION_SETOUTFIT", "ACTION_MOUNT", "ACTION_PARTYDISABLESHARED",
			"ACTION_PARTYLEAVE", "-", "ACTION_COPYNAME" } },
		{ SHIELD_BLUE, 0, { "-", "ACTION_SETOUTFIT", "ACTION_MOUNT", "ACTION_PARTYLEAVE", "-", "ACTION_COPYNAME" } },
	};
	Add(FLOOR);
	Player::SetCreatureID(PLAYER_A);
	for (const Case& c : cases) {
		SCOPED_TRACE((int)c.shield);
		Creature* self = Stand(PLAYER_A, "Self", c.shield);
		Outfit outfit = self->GetOutfit();
		// Outfits are handled by value here: the copy is changed and set again. A mount of 0 reads
		// as not mounted, 5 as mounted.
		outfit.lookMount = c.mount;
		self->SetOutfit(outfit);
		// The floor under the creature supplies the first two rows, the same in each case.
		Texts expected = { "ACTION_LOOK", "ACTION_USE" };
		expected.insert(expected.end(), c.rows.begin(), c.rows.end());
		EXPECT_EQ(Menu(), expected);
		Leave(self);
	}
}

// The party row follows from both shields together: a yellow or unshielded player may invite
// someone without a shield, while one with a blue shield is offered no party row.
TEST_F(GameViewMenuTest, OtherPlayersOfferMessagesIgnoreVIPAndOnePartyRow) {
	struct Case {
		uint8_t own;
		uint8_t target;
		bool ignored;
		// NULL means that no party row is expected at all.
		const char* party;
	};
	std::vector<Case> cases = {
		{ SHIELD_NONE, SHIELD_NONE, false, "ACTION_PARTYINVITE" },
		{ SHIELD_NONE, SHIELD_NONE, true, "ACTION_PARTYINVITE" },
		{ SHIELD_YELLOW, SHIELD_NONE, false, "ACTION_PARTYINVITE" },
		{ SHIELD_NONE, SHIELD_WHITEYELLOW, false, "ACTION_PARTYJOIN" },
		{ SHIELD_YELLOW_SHAREDEXP, SHIELD_WHITEBLUE, false, "ACTION_PARTYREVOKE" },
		{ SHIELD_YELLOW, SHIELD_BLUE_NOSHAREDEXP, false, "ACTION_PARTYPASSLEADER" },
		{ SHIELD_BLUE, SHIELD_YELLOW, false, NULL },
		{ SHIELD_BLUE, SHIELD_NONE, false, NULL },
	};
	Add(FLOOR);
	Player::SetCreatureID(PLAYER_A);
	for (const Case& c : cases) {
		SCOPED_TRACE(std::to_string(c.own) + "/" + std::to_string(c.target));
		// Known but not placed on the tile. The menu needs the own creature just for its shield.
		Known(PLAYER_A, "Self", c.own);
		Creature* other = Stand(PLAYER_B, "Other", c.target);
		if (c.ignored)
			Creature::Ignore("Other");

		Texts expected = { "ACTION_LOOK", "ACTION_USE", "-", "ACTION_ATTACK", "ACTION_FOLLOW", "-",
			"ACTION_SENDMESSAGE", c.ignored ? "ACTION_UNIGNORE" : "ACTION_IGNORE", "ACTION_ADDTOVIP" };
		if (c.party)
			expected.push_back(c.party);
		expected.push_back("-");
		expected.push_back("ACTION_COPYNAME");
		Rows rows;
		view->OpenMenu(mouse, keyboard, rows.list);
		EXPECT_EQ(rows.Texts(), expected);
		// Rows 6 to 8 are message, ignore or unignore, and add to VIP. They work by name, whereas
		// the party row at 9 carries the creature's id.
		for (size_t n = 6; n < 9; n++)
			EXPECT_EQ(*(std::string*)rows[n].data, "Other");
		if (c.party) {
			EXPECT_EQ((uintptr_t)rows[9].data, (uintptr_t)PLAYER_B);
		}

		// The ignore list goes by name and would carry over to the next case, which uses the same
		// name.
		if (c.ignored)
			Creature::Unignore("Other");
		Leave(other);
		// The next case adds the same id again with a different shield.
		Creature::RemoveFromKnown(PLAYER_A);
	}
}

TEST_F(GameViewMenuTest, EmptyMenusWithoutGroundMapOrGame) {
	// A chair without ground beneath it: the tile exists and has a thing on it, but the missing
	// ground alone empties the menu.
	Add(CHAIR);
	EXPECT_TRUE(Menu().empty());

	// A cell outside the map window.
	mouse.curX = 100 - 70;
	EXPECT_TRUE(Menu().empty());

	game->SetMap(NULL);
	// The cursor goes back over the tile, so that the empty menu now comes from the missing map
	// and not from the position.
	mouse.curX = 100 + 2 * 32 + 5;
	mouse.curY = 50 + 3 * 32 + 5;
	EXPECT_TRUE(Menu().empty());
}


// Battle and VIP rows

TEST_F(WorldTest, BattleRowMenus) {
	Player::SetCreatureID(PLAYER_A);
	Known(PLAYER_A, "Self");
	Creature* rat = Known(MONSTER, "Rat");
	rat->pos = Position(50, 60, 7);
	Known(PLAYER_B, "Other");

	WindowElementBattle row;
	row.SetCreatureID(MONSTER);
	Rows monster;
	row.OpenMenu(mouse, keyboard, monster.list);
	ASSERT_EQ(monster.Texts(), Texts({ "ACTION_LOOK", "-", "ACTION_ATTACK", "ACTION_FOLLOW", "-", "ACTION_COPYNAME" }));
	ThingData* record = (ThingData*)monster[0].data;
	EXPECT_EQ(record->fromPos, Position(50, 60, 7));
	EXPECT_EQ(record->itemId, 0);
	EXPECT_EQ((uintptr_t)monster[2].data, (uintptr_t)MONSTER);

	row.SetCreatureID(PLAYER_B);
	Creature::Ignore("Other");
	Rows player;
	row.OpenMenu(mouse, keyboard, player.list);
	EXPECT_EQ(player.Texts(), Texts({ "ACTION_LOOK", "-", "ACTION_ATTACK", "ACTION_FOLLOW", "-", "ACTION_SENDMESSAGE",
		"ACTION_UNIGNORE", "ACTION_ADDTOVIP", "ACTION_PARTYINVITE", "-", "ACTION_COPYNAME" }));
	Creature::Unignore("Other");

	// A creature no longer known offers nothing.
	row.SetCreatureID(0x40000099);
	Rows gone;
	row.OpenMenu(mouse, keyboard, gone.list);
	EXPECT_TRUE(gone.list.empty());
}

TEST_F(WorldTest, VIPRowMenus) {
	// With neither a list nor a creature set the element acts as the empty area of the VIP window.
	// Its one row carries a fixed text where the others carry a name.
	WindowElementVIP background;
	Rows add;
	background.OpenMenu(mouse, keyboard, add.list);
	ASSERT_EQ(add.Texts(), Texts({ "ACTION_ADDTOVIP" }));
	EXPECT_EQ(*(std::string*)add[0].data, "!@#$%");

	// Declared before the row that points at it, so the list outlives the row.
	VIPList list;
	list.AddCreature(1234, "Anna", false);
	WindowElementVIP vip;
	vip.SetVIPList(&list);
	vip.SetCreatureID(1234);
	EXPECT_EQ(vip.GetVIPList(), &list);
	Rows rows;
	vip.OpenMenu(mouse, keyboard, rows.list);
	ASSERT_EQ(rows.Texts(), Texts({ "ACTION_ADDTOVIP", "ACTION_REMOVEFROMVIP", "-", "ACTION_SENDMESSAGE" }));
	// Removing goes by id, stored as a number in the pointer itself. Messages go by name, as a
	// string the row owns.
	EXPECT_EQ(rows[1].data, (void*)1234);
	// The message goes to the VIP by name.
	EXPECT_EQ(*(std::string*)rows[3].data, "Anna");
}


// Minimap view

namespace {

// A 256 by 256 minimap view at (20, 30) of a window at (100, 200); the player's
// tile is (108, 206, 7) and the cursor is on the view's centre.
class MiniMapMenuTest : public WorldTest {
protected:
	void SetUp() override {
		WorldTest::SetUp();
		game = new Game;
		game->SetMap(&map);
		// The player's tile is 8 columns and 6 rows from the corner: (100 + 8, 200 + 6) is the
		// (108, 206) that At() counts from.
		map.SetCorner(Position(100, 200, 7));
		wnd = new Window(WND_MINIMAP, 0, 0, &skin);
		wnd->posX = 100;
		wnd->posY = 200;
		view = new(M_PLACE) WindowElementMiniMap;
		view->Create(0, 20, 30, 256, 256, &minimap, &skin);
		wnd->AddElement(view);
		// At zoom 1 one pixel is one tile, and with no offset the player's tile is in the middle
		// of the view.
		minimap.SetZoom(1.0f);
		minimap.SetOffsetPos(0.0f, 0.0f);
		mouse.curX = 100 + 20 + 128;
		mouse.curY = 200 + 30 + 128;
	}

	// The window goes before the game. The map and minimap are members and are destroyed later
	// still, after the view that points at the minimap.
	void TearDown() override {
		delete wnd;
		delete game;
		WorldTest::TearDown();
	}

	// World position of a tile given by its distance from the view's centre, on floor 7.
	Position At(int x, int y) {
		return Position(108 + x, 206 + y, 7);
	}

	Map map;
	MiniMap minimap;
	Game* game = nullptr;
	Window* wnd = nullptr;
	WindowElementMiniMap* view = nullptr;
};

}

TEST_F(MiniMapMenuTest, NothingNearAddsAtTheCursor) {
	Rows rows;
	view->OpenMenu(mouse, keyboard, rows.list);
	ASSERT_EQ(rows.Texts(), Texts({ "ACTION_ADDMARKER", "-", "ACTION_ADDWAYPOINT", "-", "ACTION_CLEARWAYPOINTS", "-",
		"ACTION_SAVEWAYPOINTS", "ACTION_LOADWAYPOINTS" }));
	EXPECT_EQ(*(Position*)rows[0].data, At(0, 0));
	EXPECT_EQ(*(Position*)rows[2].data, At(0, 0));
	EXPECT_NE(rows[0].data, rows[2].data);
	// Clearing concerns all waypoints, so its row needs no position.
	EXPECT_EQ(rows[4].data, nullptr);

	// Three tiles right and one down of the centre, on the floor shown.
	mouse.curX += 3;
	mouse.curY += 1;
	// Changes the floor shown, and a new marker belongs on that floor. The expected value reads
	// the level back instead of assuming which way it moves.
	minimap.MoveLevel(1);
	Rows moved;
	view->OpenMenu(mouse, keyboard, moved.list);
	EXPECT_EQ(*(Position*)moved[0].data, Position(111, 207, (uint8_t)(7 + minimap.GetOffsetLevel())));
}

// The cursor rarely hits a marker exactly, so a box of tiles around it is searched. Of the three
// markers in the box, (3, -5) is taken: the top row beats the lower one, and on that row the right
// marker beats the left.
TEST_F(MiniMapMenuTest, SearchBoxFollowsTheZoomAndTheLastFindWins) {
	// At zoom 1 the box spans -5 .. 5; the top row is searched last and wins.
	minimap.AddMarker(At(5, 5), Marker(1, "low"));
	minimap.AddMarker(At(-2, -5), Marker(2, "top left"));
	minimap.AddMarker(At(3, -5), Marker(3, "top right"));
	Rows rows;
	view->OpenMenu(mouse, keyboard, rows.list);
	ASSERT_EQ(rows[0].action, ACTION_EDITMARKER);
	EXPECT_EQ(*(Position*)rows[0].data, At(3, -5));
	EXPECT_EQ(rows[1].action, ACTION_REMOVEMARKER);
	EXPECT_EQ(*(Position*)rows[1].data, At(3, -5));

	// At zoom 4 the box is -1 .. 2: none of them.
	view->SetZoom(4.0f);
	EXPECT_FLOAT_EQ(view->GetZoom(), 4.0f);
	minimap.AddMarker(At(2, 2), Marker(4, "near"));
	// One row below the box, whose last row is 2, so it must not be chosen over the marker at (2,
	// 2).
	minimap.AddMarker(At(-1, 3), Marker(5, "below"));
	Rows zoomed;
	view->OpenMenu(mouse, keyboard, zoomed.list);
	EXPECT_EQ(*(Position*)zoomed[0].data, At(2, 2));
}

// A marker found on a row hides a waypoint to its left on that row, so the menu offers to add a
// waypoint instead of editing one. Rows are searched one by one, so a waypoint on the next row is
// found, even further to the left.
TEST_F(MiniMapMenuTest, WaypointLeftOfAMarkerOnItsRowIsNotSeen) {
	minimap.AddMarker(At(1, 0), Marker(1, ""));
	minimap.AddWaypoint(At(-1, 0), Waypoint(2, ""), 0xFFFF);
	Rows hidden;
	view->OpenMenu(mouse, keyboard, hidden.list);
	EXPECT_EQ(hidden.Texts(), Texts({ "ACTION_EDITMARKER", "ACTION_REMOVEMARKER", "-", "ACTION_ADDWAYPOINT", "-",
		"ACTION_CLEARWAYPOINTS", "-", "ACTION_SAVEWAYPOINTS", "ACTION_LOADWAYPOINTS" }));

	// On another row it is.
	minimap.AddWaypoint(At(-4, 1), Waypoint(2, ""), 0xFFFF);
	Rows seen;
	view->OpenMenu(mouse, keyboard, seen.list);
	ASSERT_EQ(seen[3].action, ACTION_EDITWAYPOINT);
	EXPECT_EQ(*(Position*)seen[3].data, At(-4, 1));
	EXPECT_EQ(seen[4].action, ACTION_REMOVEWAYPOINT);
}

// A view can exist before it is given a minimap. The setters then have no effect, the getters
// report zero and the menu is empty.
TEST_F(WorldTest, MiniMapViewWithoutAMinimap) {
	WindowElementMiniMap view;
	view.Create(0, 0, 0, 100, 100, NULL, &skin);
	view.SetZoom(2.0f);
	view.SetOffsetPos(3.0f, 4.0f);
	// Start at 1 so that the zeros checked below prove that the call writes both values.
	float x = 1.0f, y = 1.0f;
	view.GetOffsetPos(x, y);
	EXPECT_EQ(view.GetZoom(), 0.0f);
	EXPECT_EQ(x, 0.0f);
	EXPECT_EQ(y, 0.0f);
	Rows rows;
	view.OpenMenu(mouse, keyboard, rows.list);
	EXPECT_TRUE(rows.list.empty());

	MiniMap minimap;
	// A second Create binds the minimap, after which the offset set is the offset read back.
	view.Create(0, 0, 0, 100, 100, &minimap, &skin);
	view.SetOffsetPos(3.0f, 4.0f);
	view.GetOffsetPos(x, y);
	EXPECT_EQ(x, 3.0f);
	EXPECT_EQ(y, 4.0f);
}


// Cooldown

TEST(WindowElementCooldown, TimeLeftAndIds) {
	RealTime clock;
	// Fixes the time at 100000. The clock is not passed to the element, which reads the current
	// time on its own.
	clock.Calculate(100000, 1);
	WindowElementCooldown cooldown;
	EXPECT_EQ(cooldown.GetTimeRemain(), 0u);

	cooldown.SetCast(99750, 1000);
	EXPECT_EQ(cooldown.GetTimeRemain(), 750u);
	cooldown.SetCast(99000, 1000);
	EXPECT_EQ(cooldown.GetTimeRemain(), 0u);
	// A cast in the future counts its whole length from now on.
	cooldown.SetCast(100500, 1000);
	EXPECT_EQ(cooldown.GetTimeRemain(), 1500u);
	cooldown.SetCast(100200, 0);
	// A length of 0 still leaves the 200 until the cast time itself is reached.
	EXPECT_EQ(cooldown.GetTimeRemain(), 200u);

	cooldown.SetGroupID(2);
	// Spell and group exclude each other: setting one resets the other to 0, so the last call
	// decides what the cooldown stands for.
	cooldown.SetSpellID(3);
	EXPECT_EQ(cooldown.spellID, 3);
	EXPECT_EQ(cooldown.groupID, 0);
	cooldown.SetGroupID(4);
	EXPECT_EQ(cooldown.spellID, 0);
	EXPECT_EQ(cooldown.groupID, 4);
}


// Drawing

namespace {

class WorldDrawTest : public RendererTest {
protected:
	// Finds out a palette colour by letting the outfit code set it as the drawing colour and
	// reading that back. White is restored afterwards, so later drawing is not tinted.
	static COLOR Palette(int index) {
		Outfit::SetTemplateColor(COLOR(1, 1, 1, 1), index);
		COLOR color = AD2D_Window::GetColor();
		AD2D_Window::SetColor(1, 1, 1, 1);
		return color;
	}

	// Prints one element over the whole frame and reads the pixels back for PixelNear. It does not
	// clear the frame, so a test that prints more than once has to clear it in between.
	void PrintAt(WindowElement& element) {
		POINT d = doPOINT(0, 0);
		renderer->SetViewport(0, 0, width, height);
		element.Print(d, *renderer);
		ReadFrame();
	}
};

}

TEST_P(WorldDrawTest, CooldownUncoversTheLowerPartStillToRun) {
	RealTime clock;
	clock.Calculate(100000, 1);
	renderer->ClearBuffers();
	AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);

	// No pictures: a half-bright square, and the part still to run in white.
	WindowElementCooldown cooldown;
	cooldown.Create(0, 100, 100, 32, 32, NULL);
	// 250 of 1000 is a quarter, and a quarter of 32 rows is 8: rows 100 to 107 are dim and 108 to
	// 131 are bright. Row and column 132 are already outside.
	cooldown.SetCast(99750, 1000);
	PrintAt(cooldown);
	// 250 of 1000 ms gone: the top 8 rows are dim, the lower 24 bright.
	EXPECT_TRUE(PixelNear(110, 100, 128, 128, 128, 4));
	EXPECT_TRUE(PixelNear(110, 107, 128, 128, 128, 4));
	EXPECT_TRUE(PixelNear(110, 108, 255, 255, 255));
	EXPECT_TRUE(PixelNear(131, 131, 255, 255, 255));
	EXPECT_TRUE(PixelNear(132, 131, 0, 0, 0));
	EXPECT_TRUE(PixelNear(110, 132, 0, 0, 0));

	// Run out: only the dim square.
	cooldown.SetCast(90000, 1000);
	renderer->ClearBuffers();
	PrintAt(cooldown);
	EXPECT_TRUE(PixelNear(110, 125, 128, 128, 128, 4));
	// Dimming changes the shared drawing colour. It has to be white again afterwards, or the next
	// element would be drawn darker.
	COLOR after = AD2D_Window::GetColor();
	EXPECT_EQ(after.r, 1.0f);
	EXPECT_EQ(after.a, 1.0f);
}

TEST_P(WorldDrawTest, ItemSlotFrameAndCountOfStackables) {
	// This fixture does not derive from WorldTest, so the test loads the item types itself and
	// releases them at the end.
	ASSERT_TRUE(LoadViewItems());
	// Glyphs of solid white cells: a digit at size 12 is a white square of 12.
	std::vector<unsigned char> white(256 * 256 * 4, 255);
	AD2D_Font font;
	font.Create(256, 256, white.data());
	font.realSize = 16;
	for (int c = 0; c < 256; c++)
		font.widthMap[(unsigned char)c] = 16;
	WindowTemplate skin;
	skin.elements = ELEMENT_ITEMCONTAINER;
	// A single red pixel as the slot's background, stretched over the slot, makes uncovered parts
	// easy to tell from text and outline.
	std::vector<unsigned char> red = { 255, 0, 0, 255 };
	skin.tempItem.bg.Create(1, 1, red.data());
	skin.SetFont(&font);

	struct Case {
		uint16_t id;
		uint8_t count;
		bool text;
	};
	// Coins show their count even when it is 1, but not when it is 0. A plain item shows none,
	// whatever its count.
	std::vector<Case> cases = { { COINS, 1, true }, { COINS, 0, false }, { PLAIN, 5, false } };
	for (const Case& c : cases) {
		SCOPED_TRACE(std::to_string(c.id) + "x" + std::to_string(c.count));
		renderer->ClearBuffers();
		WindowElementItemContainer slot;
		slot.Create(0, 200, 200, 32, 32, NULL, &skin);
		slot.SetItem(NewItem(c.id, c.count));
		PrintAt(slot);
		EXPECT_TRUE(PixelNear(205, 205, 255, 0, 0));
		// Right-aligned on the bottom edge, outlined in black.
		if (c.text) {
			// The slot ends at 232 and the digit is 12 wide, so it covers 220 to 231: 226 is
			// inside it and 219 is the outline just to its left.
			EXPECT_TRUE(PixelNear(226, 226, 255, 255, 255));
			EXPECT_TRUE(PixelNear(219, 226, 0, 0, 0));
		}
		else {
			EXPECT_TRUE(PixelNear(226, 226, 255, 0, 0));
		}
		// First column past the slot, where neither the background nor the digit's outline may
		// reach.
		EXPECT_TRUE(PixelNear(232, 226, 0, 0, 0));
	}
	// Detaches the font, a local of this test, from the skin before either is destroyed.
	skin.SetFont(NULL);
	Item::ReleaseItems();
}

TEST_P(WorldDrawTest, ColorMapCellsWithTheChosenOneCrossed) {
	renderer->ClearBuffers();
	AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);

	// Cells of 10 by 10; cell 20 is column 1 of row 1 and is crossed.
	WindowElementColorMap colors;
	// 190 by 70 in cells of 10 is 19 columns and 7 rows, which makes 133 cells with indexes 0 to
	// 132.
	colors.Create(0, 300, 300, 190, 70, NULL);
	// 20 = 1 * 19 + 1, so the cell covers 310 to 320 both ways and its middle is at 315.
	colors.SetIndex(20);
	EXPECT_EQ(colors.GetIndex(), 20);
	PrintAt(colors);
	COLOR first = Palette(0);
	// 132 = 6 * 19 + 18, the bottom right cell, whose middle is (300 + 185, 300 + 65).
	COLOR last = Palette(132);
	// Colours are floats from 0 to 1. Adding 0.5 rounds them to the nearest byte, and the
	// tolerance of 3 absorbs the remaining rounding.
	EXPECT_TRUE(PixelNear(305, 305, (int)(first.r * 255 + 0.5f), (int)(first.g * 255 + 0.5f), (int)(first.b * 255 + 0.5f), 3));
	EXPECT_TRUE(PixelNear(485, 365, (int)(last.r * 255 + 0.5f), (int)(last.g * 255 + 0.5f), (int)(last.b * 255 + 0.5f), 3));
	// The white diagonals of the chosen cell meet in its middle.
	EXPECT_TRUE(PixelNear(316, 315, 255, 255, 255, 40));
}

// Runs each drawing test once with OpenGL and once with Direct3D, so the pixel checks have to hold
// for both.
INSTANTIATE_TEST_SUITE_P(Interfaces, WorldDrawTest, ::testing::Values(API_OPENGL, API_DIRECT3D), RendererTestName);
