// The shop and trade packets: bytes in, the shop and trade models out, in every layout;
// packets that cannot be read change neither model.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/shop.h"
#include "game/trade.h"
#include "gui/window.h"
#include "world/container.h"
#include "support/protocol_world.h"

using namespace protocolworld;

namespace {

struct Offer {
	uint16_t id;
	uint8_t count;
	std::string name;
	uint32_t weight;
	uint32_t buy;
	uint32_t sell;
};

class ProtocolShopTest : public ProtocolWorldTest {
protected:
	void SetUp() override {
		ProtocolWorldTest::SetUp();
		game->SetShop(&shop);
		game->SetTrade(&trade);
		wnds = new Windows(NULL, NULL, game);
		game->SetWindows(wnds);
	}
	void TearDown() override {
		for (Container* side : { trade.GetContainerP1(), trade.GetContainerP2() })
			if (side)
				delete_debug(side, M_PLACE);
		trade.SetContainerP1(NULL);
		trade.SetContainerP2(NULL);
		game->SetWindows(NULL);
		delete wnds;
		game->SetShop(NULL);
		game->SetTrade(NULL);
		ProtocolWorldTest::TearDown();
	}

	// The offer packet in the layout of a version.
	static Bytes ShopPacket(int version, const std::string& name, const std::vector<Offer>& offers) {
		Writer w;
		w.U8(0x7A);
		if (version >= 910)
			w.Str(name);
		w.U8((uint8_t)offers.size());
		for (const Offer& o : offers) {
			w.U16(o.id).U8(o.count).Str(o.name);
			if (version >= 840)
				w.U32(o.weight);
			w.U32(o.buy).U32(o.sell);
		}
		return w.bytes;
	}

	static std::string Ids(const ShopItemsList& list) {
		std::string text;
		for (const ShopItem& item : list)
			text += (text.empty() ? "" : " ") + std::to_string(item.itemID) + ":" + std::to_string(item.amount);
		return text;
	}

	// A shop window as the catalogue would have left it, so that closes can be seen.
	Window* ShopWindow() {
		Window* wnd = new(M_PLACE) Window(WND_SHOP, 0, 0, &skin);
		wnds->AddWindow(wnd);
		return wnd;
	}

	static bool CloseQueued(Window* wnd) {
		return std::find(wnd->actions.begin(), wnd->actions.end(), (uint8_t)ACT_CLOSE) != wnd->actions.end();
	}

	Shop shop;
	Trade trade;
	Windows* wnds = nullptr;
	WindowTemplate skin;
};

const std::vector<Offer> OFFERS = {
	{ STACK, 0, "arrows", 2550, 100, 0 },
	{ PLAIN, 2, "cup", 5, 0, 50 },
	// Neither bought nor sold: it is only in the offer.
	{ LAMP, 0, "lamp", 0, 0, 0 },
	// A price of 0x80000000 or more is below 0.
	{ WALL, 0, "brick", 100, 0x80000000, 20 },
};

}

TEST_F(ProtocolShopTest, OfferFillsTheListsInEveryLayout) {
	for (int version : { 822, 840, 860, 870, 910 }) {
		Protocol* protocol = Make(version);
		shop.SetName("Before");
		shop.AddPurchaseItem(ShopItem(999, 0, 1));
		Window* old = ShopWindow();
		ASSERT_TRUE(Parse(protocol, ShopPacket(version, "Keeper", OFFERS))) << version;

		// The name travels from 910 on; earlier ones keep the one the window had.
		EXPECT_EQ(shop.GetName(), version >= 910 ? "Keeper" : "Before") << version;
		ShopDetailItemsList details = shop.GetShopDetailItems();
		ASSERT_EQ(details.size(), 4u) << version;
		EXPECT_EQ(details.front().name, "arrows");
		EXPECT_EQ(details.front().weight, version >= 840 ? 2550u : 0u) << version;
		EXPECT_EQ(shop.GetShopDetailItemByID(WALL, 0).buyPrice, INT32_MIN);
		EXPECT_EQ(Ids(shop.GetPurchaseItems()), "101:100") << version;
		EXPECT_EQ(Ids(shop.GetSaleItems()), "104:100 102:100") << version;
		EXPECT_EQ(shop.GetSaleItem(0).count, 2);
		// The old window goes on the next pass; without layout files no new one opens.
		EXPECT_TRUE(CloseQueued(old)) << version;
		wnds->KillWindow(old);
	}
}

TEST_F(ProtocolShopTest, MoneyAndStock) {
	shop.AddSaleItem(ShopItem(PLAIN, 1, 100));
	shop.AddSaleItem(ShopItem(PLAIN, 2, 100));
	shop.AddSaleItem(ShopItem(STACK, 0, 100));

	// Before 840 the money comes alone and the stock stays.
	ASSERT_TRUE(Parse(Make(822), Writer().U8(0x7B).U32(450).bytes));
	EXPECT_EQ(shop.GetMoney(), 450u);
	EXPECT_EQ(Ids(shop.GetSaleItems()), "104:100 104:100 101:100");

	Protocol* protocol = Make(840);
	ASSERT_TRUE(Parse(protocol, Writer().U8(0x7B).U32(7).U8(2).U16(PLAIN).U8(3).U16(NO_TYPE).U8(9).bytes));
	EXPECT_EQ(shop.GetMoney(), 7u);
	EXPECT_EQ(Ids(shop.GetSaleItems()), "104:3 104:3 101:0");
	EXPECT_EQ(log.Count("Unknown item id!"), 1);

	ASSERT_TRUE(Parse(protocol, Writer().U8(0x7B).U32(0).U8(0).bytes));
	EXPECT_EQ(Ids(shop.GetSaleItems()), "104:0 104:0 101:0");
}

TEST_F(ProtocolShopTest, ShortPacketsLeaveTheShopAsItWas) {
	Protocol* protocol = Make(840);
	ASSERT_TRUE(Parse(protocol, ShopPacket(840, "", OFFERS)));
	shop.SetMoney(10);
	Bytes cut = ShopPacket(840, "", { { STACK, 0, "other", 1, 1, 1 } });
	cut.resize(cut.size() - 3);
	// Each frame ends with the two bytes of a screenshot packet, which these cannot take up.
	const Bytes frames[] = {
		cut,
		// Two offers announced, one there.
		Writer().U8(0x7A).U8(2).U16(STACK).U8(0).Str("x").U32(1).U32(1).U32(1).bytes,
		Writer().U8(0x7B).U32(99).U8(2).U16(PLAIN).U8(1).bytes,
		Writer().U8(0x7B).U8(99).bytes,
	};
	for (const Bytes& frame : frames) {
		EXPECT_FALSE(Parse(protocol, frame));
		EXPECT_EQ(shop.GetShopDetailItems().size(), 4u);
		EXPECT_EQ(shop.GetMoney(), 10u);
	}
	EXPECT_EQ(log.Count("Packet too short!"), 4);
}

TEST_F(ProtocolShopTest, CloseShopQueuesTheClose) {
	Window* wnd = ShopWindow();
	ASSERT_TRUE(Parse(Make(870), Writer().U8(0x7C).bytes));
	EXPECT_TRUE(CloseQueued(wnd));
	EXPECT_TRUE(wnds->IsOnList(wnd));
}

TEST_F(ProtocolShopTest, TradeSidesAndTheirEnd) {
	for (int version : { 822, 870, 910 }) {
		Protocol* protocol = Make(version);
		ASSERT_TRUE(Parse(protocol, Writer().U8(0x7D).Str("Aria").U8(2).U16(STACK).U8(5).U16(PLAIN).bytes)) << version;
		Container* own = trade.GetContainerP1();
		ASSERT_NE(own, nullptr);
		EXPECT_EQ(own->GetIndex(), CONTAINER_TRADE);
		EXPECT_EQ(own->GetID(), 0);
		EXPECT_EQ(own->GetName(), "Aria");
		EXPECT_EQ(own->GetPlaces(), 2);
		ASSERT_NE(own->GetItem(0), nullptr);
		EXPECT_EQ(own->GetItem(0)->GetCount(), 5);
		EXPECT_EQ(own->GetItem(1)->GetID(), PLAIN);
		EXPECT_FALSE(own->IsChild());

		ASSERT_TRUE(Parse(protocol, Writer().U8(0x7E).Str("Bram").U8(0).bytes)) << version;
		Container* partner = trade.GetContainerP2();
		ASSERT_NE(partner, nullptr);
		EXPECT_EQ(partner->GetID(), 1);
		EXPECT_EQ(partner->GetPlaces(), 0);
		EXPECT_EQ(trade.GetContainerP1(), own);

		// A side sent again takes the place of the first.
		ASSERT_TRUE(Parse(protocol, Writer().U8(0x7D).Str("Aria").U8(1).U16(PLAIN).bytes)) << version;
		ASSERT_NE(trade.GetContainerP1(), nullptr);
		EXPECT_EQ(trade.GetContainerP1()->GetPlaces(), 1);

		ASSERT_TRUE(Parse(protocol, Writer().U8(0x7F).bytes)) << version;
		EXPECT_EQ(trade.GetContainerP1(), nullptr);
		EXPECT_EQ(trade.GetContainerP2(), nullptr);
	}
	// An end without a trade has nothing to do.
	ASSERT_TRUE(Parse(Make(870), Writer().U8(0x7F).bytes));
}

TEST_F(ProtocolShopTest, TradeOfferEntriesThatAreNoItemAreEmptyPlaces) {
	Protocol* protocol = Make(870);
	PutCreature(0x40000001, CENTER);
	// A creature and the skip marker are read whole: each is an empty place of the offer,
	// and the frame goes on.
	EXPECT_TRUE(Parse(protocol, Writer().U8(0x7D).Str("Aria").U8(3).U16(PLAIN).Raw(KnownCreature(870, 0x40000001))
		.U16(0xFF00).bytes));
	Container* offer = trade.GetContainerP1();
	ASSERT_NE(offer, nullptr);
	ASSERT_EQ(offer->GetSize(), 3);
	ASSERT_NE(offer->GetItem(0), nullptr);
	EXPECT_EQ(offer->GetItem(0)->GetID(), PLAIN);
	EXPECT_EQ(offer->GetItem(1), nullptr);
	EXPECT_EQ(offer->GetItem(2), nullptr);
	EXPECT_NE(Creature::GetFromKnown(0x40000001), nullptr);

	// What cannot be read drops the offer and the rest of its frame.
	const Bytes frames[] = {
		Writer().U8(0x7E).Str("Aria").U8(1).U16(NO_TYPE).bytes,
		Writer().U8(0x7E).Str("Bram").U8(3).U16(PLAIN).bytes,
		Writer().U8(0x7E).U16(5).U8('B').bytes,
	};
	for (const Bytes& frame : frames)
		EXPECT_FALSE(Parse(protocol, frame));
	EXPECT_EQ(trade.GetContainerP2(), nullptr);

	// Without a trade model the offer is read and let go.
	game->SetTrade(NULL);
	EXPECT_TRUE(Parse(protocol, Writer().U8(0x7D).Str("Aria").U8(1).U16(PLAIN).bytes));
	game->SetTrade(&trade);
}
