// The menu rows and bound buttons: what each action code asks of the server, of the
// console, the hot keys and the minimap, seen through a recording protocol.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/channel.h"
#include "gui/window.h"
#include "media/input.h"
#include "support/console_tabs.h"
#include "support/recording_protocol.h"
#include "support/protocol_world.h"
#include "support/selfrun.h"
#include "world/container.h"
#include "world/item.h"
#include "world/minimap.h"
#include "world/thing.h"

using namespace protocolworld;

namespace {

typedef std::vector<std::string> Lines;

class GameActionsTest : public ProtocolWorldTest {
protected:
	std::unique_ptr<ConsoleTabs> console;
	RecordingProtocol* protocol = nullptr;
	Windows* wnds = nullptr;
	Mouse mouse;
	MiniMap minimap;

	void SetUp() override {
		ProtocolWorldTest::SetUp();
		protocol = new(M_PLACE) RecordingProtocol(game);
		game->SetProtocol(protocol);
		console.reset(new ConsoleTabs(game));
		wnds = new Windows(NULL, NULL, game);
		game->SetMouse(&mouse);
		map->SetMiniMap(&minimap);
	}

	void TearDown() override {
		HOLDER none = {};
		Windows::ReleaseHolderObjects(mouse.ExchangeHolder(none));
		map->SetMiniMap(NULL);
		game->SetMouse(NULL);
		console.reset();
		delete wnds;
		game->SetProtocol(NULL);
		delete_debug(protocol, M_PLACE);
		ProtocolWorldTest::TearDown();
	}

	void Act(uint8_t action, void* data) {
		game->onMakeAction(wnds, NULL, action, data);
	}

	static ThingData Thing(Position from, uint16_t id, uint8_t stack, uint8_t count = 1) {
		ThingData thing;
		thing.fromPos = from;
		thing.itemId = id;
		thing.fromStackPos = stack;
		thing.count = count;
		return thing;
	}

	static void* Number(uintptr_t value) {
		return (void*)value;
	}

	static void* RowOf(WindowElement* element) {
		return GUIObjects::AsRowData(element->objectID);
	}
};

}

// The rows of things, creatures and players ask the server for what they name.
TEST_F(GameActionsTest, RowsOfThingsCreaturesAndPlayers) {
	Position square(101, 100, 7);
	ThingData onMap = Thing(square, 3031, 2);
	ThingData inTrade;
	inTrade.toPos = Position(0xFFFF, 1, 3);
	ThingData inShop;
	inShop.itemId = 3031;
	inShop.count = 1;
	ThingData toOpen = Thing(square, 2854, 1);
	toOpen.scroll = (uint8_t*)Number(3);
	std::string name = "Zed";

	Act(ACTION_LOOK, &onMap);
	Act(ACTION_LOOK, &inTrade);
	Act(ACTION_LOOK, &inShop);
	Act(ACTION_USE, &onMap);
	Act(ACTION_OPEN, &toOpen);
	Act(ACTION_OPENNEW, &toOpen);
	Act(ACTION_ROTATE, &onMap);
	Act(ACTION_ATTACK, Number(77));
	Act(ACTION_ATTACK, Number(77));
	Act(ACTION_FOLLOW, Number(78));
	Act(ACTION_SENDMESSAGE, &name);
	Act(ACTION_ADDTOVIP, &name);
	Act(ACTION_REMOVEFROMVIP, Number(9));
	Act(ACTION_PARTYINVITE, Number(5));
	Act(ACTION_PARTYJOIN, Number(5));
	Act(ACTION_PARTYREVOKE, Number(5));
	Act(ACTION_PARTYPASSLEADER, Number(5));
	Act(ACTION_SETOUTFIT, NULL);
	Act(ACTION_MOUNT, NULL);
	Act(ACTION_DISMOUNT, NULL);
	Act(ACTION_PARTYENABLESHARED, NULL);
	Act(ACTION_PARTYDISABLESHARED, NULL);
	Act(ACTION_PARTYLEAVE, NULL);
	Act(ACTION_CHANNELS, NULL);
	Act(ACTION_SPELLS, NULL);
	EXPECT_EQ(protocol->Take(), (Lines{
		"look 101/100/7:2 3031", "look trade 1 3", "look shop 3031 1", "use 101/100/7:2 3031 in 0",
		"use 101/100/7:1 2854 in 3", "use 101/100/7:1 2854 in 0", "rotate 101/100/7:2 3031",
		"attack 77", "attack 0", "follow 78", "private Zed", "add vip Zed", "remove vip 9",
		"party invite 5", "party join 5", "party revoke 5", "party pass 5", "outfit", "mount 1", "mount 0",
		"party shared 1", "party shared 0", "party leave", "channels", "spells" }));

	// The placeholder name opens the add-VIP dialog in place of a request.
	std::string placeholder = "!@#$%";
	Act(ACTION_ADDTOVIP, &placeholder);
	EXPECT_TRUE(protocol->Take().empty());
	EXPECT_EQ(log.Count("addvip.ini"), 1);

	Creature::Ignore("Zed");
	EXPECT_TRUE(Creature::IsIgnored("Zed"));
	Act(ACTION_UNIGNORE, &name);
	EXPECT_FALSE(Creature::IsIgnored("Zed"));
	Act(ACTION_IGNORE, &name);
	EXPECT_TRUE(Creature::IsIgnored("Zed"));
	Creature::Unignore("Zed");

	// Rows without their data, and codes of no action, do nothing.
	for (int code : { ACTION_LOOK, ACTION_USE, ACTION_OPEN, ACTION_SENDMESSAGE, ACTION_ADDTOVIP, ACTION_IGNORE,
			ACTION_CLOSECHANNEL, ACTION_CLEARCHANNEL, ACTION_ADDMARKER, ACTION_CLEARFREE, ACTION_NONE,
			ACRION_RULEVIOLATION, (Actions)200 })
		Act((uint8_t)code, NULL);
	EXPECT_TRUE(protocol->Take().empty());
	EXPECT_TRUE(fatal.empty());
}

// Use-with and trade-with wait for the next click: the mouse holds the thing and its place.
TEST_F(GameActionsTest, UseWithHoldsTheThingForTheNextClick) {
	ThingData rope = Thing(Position(0xFFFF, 3, 0), 3003, 0, 1);
	Act(ACTION_USEWITH, &rope);
	HOLDER held = mouse.GetHolder();
	EXPECT_EQ(held.type, HOLDER_USE_WITH);
	ASSERT_TRUE(held.holder);
	EXPECT_EQ(*(Position*)held.holder, Position(0xFFFF, 3, 0));
	ASSERT_TRUE(held.variable);
	EXPECT_EQ(((Item*)held.variable)->GetID(), 3003);

	// A held thing is not replaced.
	Act(ACTION_TRADEWITH, &rope);
	EXPECT_EQ(mouse.GetHolder().type, HOLDER_USE_WITH);
	EXPECT_TRUE(protocol->Take().empty());
}

// Closing a tab: the default tab and server log stay; the NPC tab tells the server, a
// server channel is left, a private chat closes on this side only.
TEST_F(GameActionsTest, ClosingAndSavingChannelTabs) {
	WindowElementTab* tabs = console->tabs;
	game->OpenChannel(5, "Trade", ChatUsers(), ChatUsers(), true);
	game->OpenChannel(CHANNEL_NPC, "NPC", ChatUsers(), ChatUsers(), true);
	game->OpenChannel(CHANNEL_PRIVATE, "Zed", ChatUsers(), ChatUsers(), true);
	auto button = [](Channel* channel) { return channel->GetButton(); };

	Act(ACTION_CLOSECHANNEL, RowOf(button(Channel::GetChannel((uint16_t)CHANNEL_DEFAULT))));
	Act(ACTION_CLOSECHANNEL, RowOf(button(Channel::GetChannel((uint16_t)CHANNEL_SERVER_LOG))));
	EXPECT_EQ(tabs->GetTabsSize(), 5);
	EXPECT_TRUE(protocol->Take().empty());

	Channel* zed = Channel::GetChannel(std::string("Zed"));
	zed->AddMessage(0, "Zed", TextString("hi", 215));
	Act(ACTION_SAVECHANNEL, RowOf(button(zed)));
	EXPECT_EQ(ReadWholeFile("Zed.txt"), "hi");

	Act(ACTION_CLOSECHANNEL, RowOf(button(Channel::GetChannel((uint16_t)CHANNEL_NPC))));
	Act(ACTION_CLOSECHANNEL, RowOf(button(Channel::GetChannel((uint16_t)5))));
	Act(ACTION_CLOSECHANNEL, RowOf(button(zed)));
	EXPECT_EQ(protocol->Take(), (Lines{ "close npc", "close channel 5" }));
	EXPECT_EQ(tabs->GetTabsSize(), 2);
	EXPECT_FALSE(Channel::GetChannel(std::string("Zed")));

	// A button that has gone names nothing.
	void* stale = RowOf(button(Channel::GetChannel((uint16_t)CHANNEL_DEFAULT)));
	game->OpenChannel(6, "Six", ChatUsers(), ChatUsers(), true);
	void* six = RowOf(button(Channel::GetChannel((uint16_t)6)));
	tabs->RemoveTab(Channel::GetChannel((uint16_t)6)->GetButton());
	Act(ACTION_CLOSECHANNEL, six);
	EXPECT_TRUE(protocol->Take().empty());
	EXPECT_TRUE(Channel::GetChannel((uint16_t)6));

	// Without the console nothing is closed or saved.
	game->SetConsoleTab(NULL);
	Act(ACTION_CLOSECHANNEL, stale);
	Act(ACTION_SAVECHANNEL, stale);
	EXPECT_EQ(log.Count("Console tab not found!"), 2);
	game->SetConsoleTab(tabs);
}

// Clearing a channel empties its messages and its text; numbering starts again.
TEST_F(GameActionsTest, ClearingAChannel) {
	Channel* channel = Channel::GetChannel((uint16_t)CHANNEL_DEFAULT);
	channel->AddMessage(0, "a", TextString("one", 215));
	channel->AddMessage(0, "b", TextString("two", 215));
	WindowElementTextarea* text = (WindowElementTextarea*)channel->GetTextarea();
	Act(ACTION_CLEARCHANNEL, RowOf(text));
	EXPECT_EQ(channel->GetSize(), 0u);
	EXPECT_EQ(text->GetText(), "");
	channel->AddMessage(0, "c", TextString("three", 215));
	EXPECT_EQ(channel->GetMessageA(1).second.first, "c");
}

// Hot key rows set the slot's mode (items 1 to 3, texts 1 and 2) or clear it.
TEST_F(GameActionsTest, HotKeyRows) {
	HotKey* slot = game->GetHotKey(4);
	slot->text = "exura";
	Act(ACTION_SETHOTKEYMODE3, Number(4));
	EXPECT_EQ(slot->mode, 3);
	Act(ACTION_SETHOTKEYMODE5, Number(4));
	EXPECT_EQ(slot->mode, 2);
	Act(ACTION_SETHOTKEYMODE1, Number(48));
	EXPECT_EQ(slot->mode, 2);
	Act(ACTION_CLEARHOTKEY, Number(4));
	EXPECT_EQ(slot->text, "");
}

// The bot window's "clear" row empties the place its slot shows, and only while that slot
// lives: a slot made later at the same address (the window closed and opened again while the
// menu stayed open) is another slot, whose place the row must leave alone.
TEST_F(GameActionsTest, ClearFreeRowEmptiesOnlyTheSlotItWasMadeFor) {
	Window bot(WND_BOT, 0, 0, NULL);
	Container first(CONTAINER_FREE, 0, "", 1, false);
	Container second(CONTAINER_FREE, 0, "", 1, false);
	auto fill = [](Container& container) {
		Item* item = new(M_PLACE) Item();
		item->SetID(PLAIN);
		container.AddItem(item, true);
	};
	fill(first);
	fill(second);

	// The slots live in one place in turn, as a freed block is handed out again.
	alignas(WindowElementItemContainer) unsigned char place[sizeof(WindowElementItemContainer)];
	auto makeSlot = [&](Container* container) {
		WindowElementItemContainer* slot = new(place) WindowElementItemContainer;
		slot->Create(0, 0, 0, 32, 32, container, NULL);
		slot->SetWindow(&bot);
		return slot;
	};
	auto clearRow = [&](WindowElementItemContainer* slot) {
		MenuList rows;
		Keyboard keyboard;
		slot->OpenMenu(mouse, keyboard, rows);
		EXPECT_EQ(rows.size(), 1u);
		EXPECT_EQ(rows.empty() ? 0 : rows.front().action, ACTION_CLEARFREE);
		return rows;
	};

	WindowElementItemContainer* slot = makeSlot(&first);
	MenuList live = clearRow(slot);
	MenuList stale = clearRow(slot);
	ASSERT_FALSE(live.empty() || stale.empty());
	Act(ACTION_CLEARFREE, live.front().data);
	EXPECT_EQ(first.GetItem(0), nullptr);

	slot->~WindowElementItemContainer();
	slot = makeSlot(&second);
	Act(ACTION_CLEARFREE, stale.front().data);
	EXPECT_NE(second.GetItem(0), nullptr);
	slot->~WindowElementItemContainer();

	for (MenuData& row : live)
		row.ReleaseData();
	for (MenuData& row : stale)
		row.ReleaseData();
}

// Map marks: add and remove markers and waypoints on the minimap.
TEST_F(GameActionsTest, MarkerAndWaypointRows) {
	Position spot(120, 130, 7);
	minimap.AddMarker(spot, Marker(3, "camp"));
	Act(ACTION_REMOVEMARKER, &spot);
	EXPECT_EQ(minimap.GetMarker(spot).first, 0);

	Act(ACTION_ADDWAYPOINT, &spot);
	EXPECT_EQ(minimap.GetWaypoint(spot), Waypoint(1, ""));
	Act(ACTION_REMOVEWAYPOINT, &spot);
	EXPECT_EQ(minimap.GetWaypoint(spot).first, 0);
	Act(ACTION_ADDWAYPOINT, &spot);
	Act(ACTION_CLEARWAYPOINTS, NULL);
	EXPECT_TRUE(minimap.GetWaypoints().empty());

	// Without a minimap the rows change nothing.
	map->SetMiniMap(NULL);
	Act(ACTION_ADDWAYPOINT, &spot);
	map->SetMiniMap(&minimap);
	EXPECT_TRUE(minimap.GetWaypoints().empty());
}

// Without the window manager an action is a fatal error.
TEST_F(GameActionsTest, NoWindowManagerIsFatal) {
	game->onMakeAction(NULL, NULL, ACTION_CHANNELS, NULL);
	ASSERT_EQ(fatal.size(), 1u);
	EXPECT_NE(fatal[0].find("Pointer to windows is NULL!"), std::string::npos);
	fatal.clear();
	EXPECT_TRUE(protocol->Take().empty());
}
