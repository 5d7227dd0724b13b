// What the mouse asks of the game through the input dispatch: drops of carried things,
// uses, looks and attacks on the game view, the slots and the battle rows, seen as the
// requests that reach the protocol.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/window.h"
#include "media/input.h"
#include "core/filemanager.h"
#include "core/realtime.h"
#include "world/container.h"
#include "support/protocol_world.h"
#include "support/recording_protocol.h"
#include "support/temp_tree.h"

using namespace protocolworld;

namespace {

typedef std::vector<std::string> Lines;

// A window with a game view of 15 by 11 squares of 32 px at (0, 0), an inventory slot, a
// local container's slot, a text field and a battle row.
class WindowRequestsTest : public ProtocolWorldTest {
protected:
	void SetUp() override {
		ProtocolWorldTest::SetUp();
		protocol = new(M_PLACE) RecordingProtocol(game);
		game->SetProtocol(protocol);
		self = PutPlayer(CENTER);
		Game::options.classicControls = false;

		wnds = new Windows(NULL, NULL, game);
		wnds->SetMouse(&mouse);
		wnd = new(M_PLACE) Window(WND_CUSTOM, 0, 0, &skin);
		wnd->SetHideAbility(true);
		wnd->SetMaxSize(2000, 2000);
		wnd->SetSize(900, 500);
		wnds->AddWindow(wnd);

		view = new(M_PLACE) WindowElementPlayground;
		view->Create(0, 0, 0, 480, 352, game, &skin);
		wnd->AddElement(view);
		hand = new(M_PLACE) WindowElementItemContainer;
		hand->Create(0, 600, 10, 32, 32, player.GetInventory(), &skin);
		hand->SetSlot(9);
		wnd->AddElement(hand);
		local = new(M_PLACE) Container(CONTAINER_FREE, 0, "", 4, false);
		for (int i = 0; i < 4; i++)
			local->AddItem(NULL, true);
		craft = new(M_PLACE) WindowElementItemContainer;
		craft->Create(0, 650, 10, 32, 32, local, &skin);
		craft->SetSlot(1);
		wnd->AddElement(craft);
		field = new(M_PLACE) WindowElementTextarea;
		field->Create(0, 600, 100, 100, 20, true, false, &skin);
		wnd->AddElement(field);
		row = new(M_PLACE) WindowElementBattle;
		row->Create(0, 600, 200, 150, 20, false, false, &skin);
		wnd->AddElement(row);
		mouse.curX = mouse.curY = mouse.oldCurX = mouse.oldCurY = 850;
	}

	void TearDown() override {
		mouse.SetHolder(0, 0, HOLDER_NONE, NULL, NULL, NULL);
		delete wnds;
		delete_debug(local, M_PLACE);
		game->SetProtocol(NULL);
		delete_debug(protocol, M_PLACE);
		for (int i = 0; i < 10; i++)
			player.GetInventory()->TransformItem((uint16_t)i, NULL);
		Game::options.classicControls = true;
		ProtocolWorldTest::TearDown();
	}

	// The middle of a square of the view.
	static POINT At(Position pos) {
		return doPOINT((pos.x - (CENTER.x - 8) - 1) * 32 + 16, (pos.y - (CENTER.y - 6) - 1) * 32 + 16);
	}
	static POINT Middle(WindowElement* element) {
		POINT abs = element->GetAbsolutePosition(true);
		return doPOINT(abs.x + element->width / 2, abs.y + element->height / 2);
	}

	void Send(POINT p, uint16_t buttons) {
		mouse.oldCurX = mouse.curX;
		mouse.oldCurY = mouse.curY;
		mouse.curX = p.x;
		mouse.curY = p.y;
		mouse.buttons = (uint16_t)((buttons & 63) | ((mouse.buttons & 63) << 6));
		wnds->Check(mouse, keyboard, realTime);
	}

	void Drag(POINT from, POINT to) {
		Send(from, MOUSE_LEFT);
		Send(doPOINT(from.x + 8, from.y), MOUSE_LEFT);
		Send(to, MOUSE_LEFT);
		Send(to, 0);
	}

	void Click(POINT p, uint16_t button = MOUSE_LEFT) {
		Send(p, button);
		Send(p, 0);
	}

	void Keys(bool shift, bool control, bool alt) {
		keyboard.key[16] = shift;
		keyboard.key[17] = control;
		keyboard.key[18] = alt;
	}

	WindowTemplate skin;
	Windows* wnds = nullptr;
	Window* wnd = nullptr;
	WindowElementPlayground* view = nullptr;
	WindowElementItemContainer* hand = nullptr;
	WindowElementItemContainer* craft = nullptr;
	WindowElementTextarea* field = nullptr;
	WindowElementBattle* row = nullptr;
	Container* local = nullptr;
	Mouse mouse;
	Keyboard keyboard;
	RealTime realTime;
	RecordingProtocol* protocol = nullptr;
	Creature* self = nullptr;
};

const Position EAST_OF(101, 100, 7);
const Position WEST_OF(99, 100, 7);

// A stack of one goes without asking; a bigger one with Shift moves one, with Control all,
// and without either asks the count window, whose layout file this tree lacks: nothing is sent.
TEST_F(WindowRequestsTest, MovingAThingOffTheGameView) {
	struct Case { uint8_t count; bool shift; bool control; const char* sent; } cases[] = {
		{ 1, false, false, "move 101/100/7:1 101 to 65535/10/0 x1" },
		{ 5, true, false, "move 101/100/7:1 101 to 65535/10/0 x1" },
		{ 5, false, true, "move 101/100/7:1 101 to 65535/10/0 x5" },
		{ 5, false, false, nullptr },
	};
	for (const Case& c : cases) {
		SetWindow(CENTER);
		PutItem(EAST_OF, STACK, c.count);
		Keys(c.shift, c.control, false);
		Drag(At(EAST_OF), Middle(hand));
		Lines sent = protocol->Take();
		if (c.sent)
			EXPECT_EQ(sent, Lines({ c.sent })) << (int)c.count;
		else
			EXPECT_TRUE(sent.empty()) << (int)c.count;
		EXPECT_EQ(mouse.GetHolder().type, HOLDER_NONE);
	}
	Keys(false, false, false);

	// A plain item onto another square; back onto its own square it stays where it is.
	PutItem(EAST_OF, PLAIN);
	Drag(At(EAST_OF), At(WEST_OF));
	Drag(At(EAST_OF), At(EAST_OF));
	EXPECT_EQ(protocol->Take(), Lines({ "move 101/100/7:1 104 to 99/100/7 x1" }));

	// A creature is moved by the id the protocol names creatures by.
	PutCreature(0x40000005, WEST_OF);
	Drag(At(WEST_OF), At(Position(99, 101, 7)));
	EXPECT_EQ(protocol->Take(), Lines({ "move 99/100/7:1 98 to 99/101/7 x1" }));
}

// The count window of a stack dropped without keys: typed digits stop at the stack, Enter
// sends the move and closes the window.
TEST_F(WindowRequestsTest, StackDroppedWithoutKeysAsksTheCountWindow) {
	TempTree tree;
	char here[4096];
	ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
	ASSERT_EQ(chdir(tree.path.c_str()), 0);
	WriteTestFile("templates/classic/windows/counter.ini",
		"TEMPLATE = \"default\"\nSIZE = \"200\", \"70\"\nSCROLL = \"45\", \"15\", \"150\"\n");
	FileManager* files = new FileManager();
	WindowTemplate* counterSkin = new(M_PLACE) WindowTemplate;
	counterSkin->templateName = "default";
	wnds->AddWindowTemplate("classic", counterSkin);
	std::string group = Game::options.templatesGroup;
	Game::options.templatesGroup = "classic";

	PutItem(EAST_OF, STACK, 5);
	Drag(At(EAST_OF), Middle(hand));
	EXPECT_TRUE(protocol->Take().empty());
	Window* counter = wnds->FindWindowA(WND_COUNTER);
	ASSERT_NE(counter, nullptr);
	for (int key : { (int)'9', 13 }) {
		keyboard.keyChar = key;
		Send(doPOINT(850, 850), 0);
	}
	Send(doPOINT(850, 850), 0);
	EXPECT_EQ(protocol->Take(), Lines({ "move 101/100/7:1 101 to 65535/10/0 x5" }));
	EXPECT_EQ(wnds->FindWindowA(WND_COUNTER), nullptr);

	wnds->ReleaseTemplates();
	delete files;
	Game::options.templatesGroup = group;
	ASSERT_EQ(chdir(here), 0);
}

// A local container takes a copy without a request, and a thing dragged out of it goes only
// where no request is needed.
TEST_F(WindowRequestsTest, LocalContainersAskNothing) {
	PutItem(EAST_OF, STACK, 9);
	Drag(At(EAST_OF), Middle(craft));
	ASSERT_TRUE(local->GetItem(1));
	EXPECT_EQ(local->GetItem(1)->GetID(), STACK);
	EXPECT_EQ(local->GetItem(1)->GetCount(), 0);
	EXPECT_EQ(Stack(EAST_OF), "100 101x9");

	Drag(Middle(craft), At(WEST_OF));
	Drag(Middle(craft), Middle(hand));
	Drag(Middle(craft), Middle(field));
	EXPECT_EQ(field->GetText(), "101");
	EXPECT_TRUE(protocol->Take().empty());
	EXPECT_FALSE(player.GetInventory()->GetItem(9));
}

// A thing dropped on a hot-key slot binds its item to the key and asks the server nothing,
// wherever it came from: a fresh slot gives up its key and text for the item, a slot with an
// item keeps them; a fluid keeps its kind, shown in the slot.
TEST_F(WindowRequestsTest, DropOnAHotKeySlotBindsTheItem) {
	const uint16_t VIAL = 110;
	AddType(VIAL)->fluid = true;
	WindowElementItemContainer* key = new(M_PLACE) WindowElementItemContainer;
	key->Create(0, 700, 10, 32, 32, NULL, &skin);
	wnd->AddElement(key);
	HotKey hotkey;
	hotkey.keyChar = 0x4000 | (255 + 0x74);
	hotkey.text = "exura";
	hotkey.mode = 1;
	hotkey.itemContainer = key;
	key->SetHotKey(&hotkey);

	PutItem(EAST_OF, STACK, 9);
	Drag(At(EAST_OF), Middle(craft));
	Drag(Middle(craft), Middle(key));
	EXPECT_EQ(hotkey.itemID, STACK);
	EXPECT_EQ(hotkey.keyChar, 0);
	EXPECT_EQ(hotkey.text, "");
	EXPECT_EQ(hotkey.mode, 3);

	hotkey.keyChar = 0x4000 | (255 + 0x75);
	hotkey.text = "potion";
	hotkey.mode = 2;
	PutItem(WEST_OF, VIAL, 7);
	Drag(At(WEST_OF), Middle(key));
	EXPECT_EQ(hotkey.itemID, VIAL);
	EXPECT_EQ(hotkey.fluid, 7);
	EXPECT_EQ(hotkey.keyChar, 0x4000 | (255 + 0x75));
	EXPECT_EQ(hotkey.text, "potion");
	EXPECT_EQ(hotkey.mode, 2);
	ASSERT_TRUE(key->GetItem());
	EXPECT_EQ(key->GetItem()->GetID(), VIAL);
	EXPECT_EQ(key->GetItem()->GetCount(), 7);
	EXPECT_EQ(Stack(EAST_OF), "100 101x9");
	EXPECT_EQ(Stack(WEST_OF), "100 110x7");
	EXPECT_TRUE(protocol->Take().empty());
	key->SetHotKey(NULL);
}

// A use-with: dropped on a creature of the game view or on a battle row it is used on the
// creature; dropped on an item it is used with the item.
TEST_F(WindowRequestsTest, UseWithDrops) {
	Item* rune = new(M_PLACE) Item();
	rune->SetID(STACK);
	rune->SetCount(3);
	player.GetInventory()->TransformItem(9, rune);
	Item::items[STACK]->useable = true;
	Creature* rat = PutCreature(0x40000007, WEST_OF);
	PutItem(EAST_OF, PLAIN);
	row->SetCreatureID(0x40000007);

	Keys(false, true, false);
	Click(Middle(hand));
	Keys(false, false, false);
	ASSERT_EQ(mouse.GetHolder().type, HOLDER_USE_WITH);
	EXPECT_TRUE(protocol->Take().empty());
	Click(At(WEST_OF));
	EXPECT_EQ(protocol->Take(), Lines({ "use 65535/10/0:0 101 on " + std::to_string(rat->GetID()) }));
	EXPECT_EQ(mouse.GetHolder().type, HOLDER_NONE);

	Keys(false, true, false);
	Click(Middle(hand));
	Keys(false, false, false);
	Click(At(EAST_OF));
	EXPECT_EQ(protocol->Take(), Lines({ "use 65535/10/0:0 101 with 101/100/7:1 104" }));

	Keys(false, true, false);
	Click(Middle(hand));
	Keys(false, false, false);
	Click(Middle(row));
	EXPECT_EQ(protocol->Take(), Lines({ "use 65535/10/0:0 101 on " + std::to_string(rat->GetID()) }));
}

// A trade offer carried from the inventory goes to the creature it is dropped on, in the game
// view or on a battle row; dropped on nothing it is still asked for, with no one.
TEST_F(WindowRequestsTest, TradeDrops) {
	Creature* rat = PutCreature(0x4000000D, WEST_OF);
	row->SetCreatureID(rat->GetID());
	std::string offer = "trade 65535/10/0:0 104 with ";
	for (POINT to : { At(WEST_OF), Middle(row), At(EAST_OF), doPOINT(850, 480) }) {
		Item* carried = new(M_PLACE) Item();
		carried->SetID(PLAIN);
		mouse.SetHolder(PLAIN, 0, HOLDER_TRADE_WITH, NULL, new(M_PLACE) Position(65535, 10, 0), carried);
		Click(to);
		EXPECT_EQ(mouse.GetHolder().type, HOLDER_NONE);
	}
	std::string id = std::to_string(rat->GetID());
	EXPECT_EQ(protocol->Take(), Lines({ offer + id, offer + id, offer + "0", offer + "0" }));
}

// Normal controls: a left click walks there, Shift looks, Control uses, Alt attacks.
TEST_F(WindowRequestsTest, GameViewClicks) {
	Creature* rat = PutCreature(0x40000009, WEST_OF);
	PutItem(EAST_OF, PLAIN);

	Click(At(Position(103, 102, 7)));
	EXPECT_EQ(protocol->Take(), Lines({ "stop" }));
	EXPECT_EQ(player.GetTargetPos(), Position(103, 102, 7));

	Keys(true, false, false);
	Click(At(EAST_OF));
	Click(At(WEST_OF));
	Keys(false, true, false);
	Click(At(EAST_OF));
	Keys(false, false, true);
	Click(At(WEST_OF));
	Click(At(EAST_OF));
	Keys(false, false, false);
	std::string index = std::to_string((int)Container::GetFreeIndex());
	// A look names the top of what lies on the square: the ground below the rat.
	EXPECT_EQ(protocol->Take(), Lines({ "look 101/100/7:1 104", "look 99/100/7:0 100", "use 101/100/7:1 104 in " + index,
		"attack " + std::to_string(rat->GetID()) }));
	EXPECT_EQ(Player::GetAttackID(), rat->GetID());

	// Classic controls: a right click attacks another creature and uses where only the
	// player stands.
	Game::options.classicControls = true;
	Click(At(WEST_OF), MOUSE_RIGHT);
	EXPECT_EQ(protocol->Take(), Lines({ "attack 0" })) << "the second attack on the target ends it";
	PutItem(CENTER, PLAIN);
	Click(At(CENTER), MOUSE_RIGHT);
	EXPECT_EQ(protocol->Take(), Lines({ "use 100/100/7:2 104 in " + index }));
}

// Slots: a look names the slot's place; a use from the inventory opens in a free window;
// battle rows look at their creature or attack it.
TEST_F(WindowRequestsTest, SlotAndBattleRowClicks) {
	Item* bag = new(M_PLACE) Item();
	bag->SetID(PLAIN);
	player.GetInventory()->TransformItem(9, bag);
	Creature* rat = PutCreature(0x4000000B, WEST_OF);
	row->SetCreatureID(rat->GetID());
	std::string index = std::to_string((int)Container::GetFreeIndex());

	Keys(true, false, false);
	Click(Middle(hand));
	Click(Middle(row));
	Keys(false, true, false);
	Click(Middle(hand));
	Keys(false, false, true);
	Click(Middle(row));
	Keys(false, false, false);
	EXPECT_EQ(protocol->Take(), Lines({ "look 65535/10/0:0 104", "look 99/100/7:0 0", "use 65535/10/0:0 104 in " + index,
		"attack " + std::to_string(rat->GetID()) }));

	// A row of a creature the cache no longer holds cannot be looked at.
	row->SetCreatureID(0x4000000C);
	Keys(true, false, false);
	Click(Middle(row));
	Keys(false, false, false);
	EXPECT_TRUE(protocol->Take().empty());
}

}
