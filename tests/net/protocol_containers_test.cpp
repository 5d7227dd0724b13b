// The container and inventory packets against real container windows: what each
// packet leaves in the container model, what it sends back and what it refuses.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "net/protocol.h"
#include "world/container.h"
#include "world/item.h"
#include "world/player.h"
#include "support/catalogue_tree.h"
#include "support/recording_protocol.h"

namespace {

typedef std::vector<uint8_t> Bytes;

const uint16_t STACK = 101;
const uint16_t PLAIN = 104;
const int VERSIONS[] = { 822, 840, 842, 850, 854, 860, 870, 910 };

struct Frame {
	Bytes bytes;
	Frame& U8(uint8_t v) { bytes.push_back(v); return *this; }
	Frame& U16(uint16_t v) { U8(v & 0xFF); return U8(v >> 8); }
	Frame& Str(const std::string& s) {
		U16((uint16_t)s.size());
		bytes.insert(bytes.end(), s.begin(), s.end());
		return *this;
	}
	// A plain item is its id; a stackable one its id and count.
	Frame& Plain(uint16_t id) { return U16(id); }
	Frame& Stack(uint8_t count) { return U16(STACK).U8(count); }
	Frame& Open(uint8_t index, const std::string& name, uint8_t capacity, uint8_t count) {
		return U8(0x6E).U8(index).U16(1987).Str(name).U8(capacity).U8(0).U8(count);
	}
};

class ProtocolContainersTest : public CatalogueTest {
protected:
	void SetUp() override {
		CatalogueTest::SetUp();
		Item::ReleaseItems();
		Item::items[STACK].reset(new ItemType());
		Item::items[STACK]->stackable = true;
		Item::items[PLAIN].reset(new ItemType());
		recorder = new(M_PLACE) RecordingProtocol(game);
		game->SetProtocol(recorder);
		game->SetPlayer(&player);
	}

	void TearDown() override {
		{
			// The close of a container window tells the server under the controller's lock,
			// which comes before the window list's: it is taken first, as the program does.
			LOCKCLASS lockClass(Game::lockGame);
			wnds->CloseWindows(WND_ALL, true);
		}
		game->SetPlayer(NULL);
		game->SetProtocol(NULL);
		for (Protocol* protocol : protocols)
			delete_debug(protocol, M_PLACE);
		delete_debug(recorder, M_PLACE);
		Item::ReleaseItems();
		CatalogueTest::TearDown();
	}

	Protocol* Make(int version) {
		protocols.push_back(CreateProtocol(game, version));
		return protocols.back();
	}

	// One frame that ends with the screenshot packet; true when it was read to its end.
	bool Parse(Protocol* protocol, const Frame& frame) {
		std::unique_ptr<NetworkMessage> msg(new NetworkMessage(protocol->GetVersion()));
		for (uint8_t byte : frame.bytes)
			msg->AddU8(byte);
		msg->AddU8(0x00);
		msg->AddU8(0x03);
		Game::screenshot = false;
		protocol->ParsePacketGame(msg.get());
		bool whole = Game::screenshot;
		Game::screenshot = false;
		return whole;
	}

	// The items of a container as "id" or "id:count", empty slots as "-".
	static std::string Items(Container* container) {
		if (!container)
			return "none";
		std::string text;
		for (uint16_t i = 0; i < container->GetSize(); i++) {
			Item* item = container->GetItem(i);
			if (!text.empty())
				text += " ";
			if (!item)
				text += "-";
			else if (item->GetCount())
				text += std::to_string(item->GetID()) + ":" + std::to_string(item->GetCount());
			else
				text += std::to_string(item->GetID());
		}
		return text;
	}

	Player player;
	RecordingProtocol* recorder = nullptr;
	std::vector<Protocol*> protocols;
};

}

TEST_F(ProtocolContainersTest, OpenAndChangeAContainerInEachVersion) {
	for (int version : VERSIONS) {
		SCOPED_TRACE(version);
		Protocol* protocol = Make(version);
		// Three items into two places: the third is refused.
		int refused = log.Count("Too many items!");
		ASSERT_TRUE(Parse(protocol, Frame().Open(3, "Bag", 2, 3).Stack(7).Plain(PLAIN).Plain(PLAIN)));
		Container* bag = Container::GetContainer(3);
		ASSERT_NE(bag, nullptr);
		EXPECT_EQ(Items(bag), "101:7 104");
		EXPECT_EQ(bag->GetID(), 1987);
		EXPECT_EQ(log.Count("Too many items!"), refused + 1);
		ContainerWindow* wnd = ContainerWindow::GetContainerWindow(3);
		ASSERT_NE(wnd, nullptr);
		EXPECT_EQ(wnd->title, "Bag");
		EXPECT_EQ(ElementsOf<WindowElementItemContainer>(wnd).size(), 2u);

		ASSERT_TRUE(Parse(protocol, Frame().U8(0x72).U8(3).U8(0)));
		EXPECT_EQ(Items(bag), "104");
		ASSERT_TRUE(Parse(protocol, Frame().U8(0x70).U8(3).Stack(2)));
		EXPECT_EQ(Items(bag), "101:2 104");
		ASSERT_TRUE(Parse(protocol, Frame().U8(0x71).U8(3).U8(1).Stack(9)));
		EXPECT_EQ(Items(bag), "101:2 101:9");

		// The server's close is answered by the close request, and the model forgets the index.
		recorder->Take();
		ASSERT_TRUE(Parse(protocol, Frame().U8(0x6F).U8(3)));
		EXPECT_EQ(Container::GetContainer(3), nullptr);
		EXPECT_EQ(ContainerWindow::GetContainerWindow(3), nullptr);
		EXPECT_TRUE(Find(WND_CONTAINER).empty());
		EXPECT_EQ(recorder->Take(), std::vector<std::string>({ "close 3" }));
	}
}

TEST_F(ProtocolContainersTest, IndexesAndSlotsOutsideTheOpenContainersAreRefusedWithAWarning) {
	Protocol* protocol = Make(860);
	ASSERT_TRUE(Parse(protocol, Frame().Open(1, "Chest", 4, 2).Plain(PLAIN).Stack(5)));
	Container* chest = Container::GetContainer(1);
	ASSERT_NE(chest, nullptr);

	struct Case { const char* what; Frame frame; const char* warning; };
	const Case cases[] = {
		{ "add to a closed index", Frame().U8(0x70).U8(9).Plain(PLAIN), "No open container with index 9!" },
		{ "change in a closed index", Frame().U8(0x71).U8(9).U8(0).Plain(PLAIN), "No open container with index 9!" },
		{ "remove from a closed index", Frame().U8(0x72).U8(9).U8(0), "No open container with index 9!" },
		{ "close a closed index", Frame().U8(0x6F).U8(9), "No open container with index 9!" },
		{ "change past the items", Frame().U8(0x71).U8(1).U8(2).Plain(PLAIN), "No item at given slot!" },
		{ "remove past the items", Frame().U8(0x72).U8(1).U8(7), "No item at given slot!" },
	};
	for (const Case& c : cases) {
		int before = log.Count(c.warning);
		// The packet was whole: the rest of the frame is still read.
		EXPECT_TRUE(Parse(protocol, c.frame)) << c.what;
		EXPECT_EQ(log.Count(c.warning), before + 1) << c.what;
		EXPECT_EQ(Items(chest), "104 101:5") << c.what;
	}
	EXPECT_TRUE(recorder->Take().empty());
}

TEST_F(ProtocolContainersTest, ReopeningAnIndexReplacesTheWindowWithoutAClose) {
	Protocol* protocol = Make(854);
	ASSERT_TRUE(Parse(protocol, Frame().Open(0, "Backpack", 20, 1).Plain(PLAIN)));
	ContainerWindow* first = ContainerWindow::GetContainerWindow(0);
	ASSERT_NE(first, nullptr);
	first->SetPosition(first->posX, 200);
	POINT position = first->GetPosition();

	ASSERT_TRUE(Parse(protocol, Frame().Open(0, "Bag", 8, 2).Stack(1).Stack(2)));
	ContainerWindow* second = ContainerWindow::GetContainerWindow(0);
	ASSERT_NE(second, nullptr);
	EXPECT_NE(second, first);
	EXPECT_EQ(second->title, "Bag");
	EXPECT_EQ(second->GetPosition(), position);
	EXPECT_EQ(Find(WND_CONTAINER).size(), 1u);
	EXPECT_EQ(Items(Container::GetContainer(0)), "101:1 101:2");
	EXPECT_TRUE(recorder->Take().empty());

	// Closed by the player, the index is closed once and forgotten. The player's close runs
	// under the controller's lock, as the window actions take it.
	{
		LOCKCLASS lockClass(Game::lockGame);
		wnds->KillWindow(second);
	}
	EXPECT_EQ(recorder->Take(), std::vector<std::string>({ "close 0" }));
	EXPECT_EQ(Container::GetContainer(0), nullptr);
	ASSERT_TRUE(Parse(protocol, Frame().U8(0x6F).U8(0)));
	EXPECT_TRUE(recorder->Take().empty());
}

TEST_F(ProtocolContainersTest, InventorySlotsOneToTen) {
	Protocol* protocol = Make(822);
	ASSERT_TRUE(Parse(protocol, Frame().U8(0x78).U8(1).Stack(3).U8(0x78).U8(10).Plain(PLAIN)));
	Container* inventory = player.GetInventory();
	EXPECT_EQ(Items(inventory), "101:3 - - - - - - - - 104");
	ASSERT_TRUE(Parse(protocol, Frame().U8(0x79).U8(10)));
	EXPECT_EQ(Items(inventory), "101:3 - - - - - - - - -");

	// A slot outside 1 to 10 was read whole: the inventory refuses it and lets go of the
	// item, and the packets after it still apply.
	ASSERT_TRUE(Parse(protocol, Frame().U8(0x78).U8(0).Plain(PLAIN).U8(0x78).U8(11).Stack(2).U8(0x79).U8(255)
		.U8(0x78).U8(2).Plain(PLAIN)));
	EXPECT_EQ(Items(inventory), "101:3 104 - - - - - - - -");
	// The skip marker empties a slot.
	ASSERT_TRUE(Parse(protocol, Frame().U8(0x78).U8(2).U16(0xFF00).U8(0x78).U8(3).Plain(PLAIN)));
	EXPECT_EQ(Items(inventory), "101:3 - 104 - - - - - - -");
}

TEST_F(ProtocolContainersTest, WithoutAWindowTheContainerIsDropped) {
	Protocol* protocol = Make(870);
	// A layout file that is not there gives no window: nothing is registered.
	ASSERT_EQ(remove("templates/classic/windows/container.ini"), 0);
	EXPECT_TRUE(Parse(protocol, Frame().Open(5, "Box", 4, 1).Plain(PLAIN)));
	EXPECT_EQ(Container::GetContainer(5), nullptr);
	EXPECT_TRUE(Find(WND_CONTAINER).empty());

	// A cut open packet breaks the frame and leaves nothing behind.
	EXPECT_FALSE(Parse(protocol, Frame().Open(6, "Box", 4, 2).Plain(PLAIN)));
	EXPECT_EQ(Container::GetContainer(6), nullptr);
}
