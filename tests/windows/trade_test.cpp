// The shop and trade windows bound to their models: the shop's lines, limits, prices and
// requests, and the trade's accept and reject.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/shop.h"
#include "game/trade.h"
#include "world/container.h"
#include "world/item.h"
#include "support/catalogue_tree.h"
#include "support/recording_protocol.h"

namespace {

typedef std::vector<std::string> Lines;

const uint16_t SWORD = 101;
const uint16_t ARROW = 102;
const uint16_t FLASK = 103;

class ShopTradeTest : public CatalogueTest {
protected:
	void SetUp() override {
		texts += "SHOP_T = \"Shop\", \"Laden\"\nSHOP_0 = \"Buy\", \"K\"\nSHOP_1 = \"Sell\", \"V\"\nSHOP_7 = \"OK\", \"OK\"\n"
			"TRADE_T = \"Trade\", \"H\"\nTRADE_0 = \"Accept\", \"A\"\nTRADE_1 = \"Reject\", \"R\"\n";
		CatalogueTest::SetUp();
		Item::ReleaseItems();
		Item::items[SWORD].reset(new ItemType());
		Item::items[ARROW].reset(new ItemType());
		Item::items[ARROW]->stackable = true;
		Item::items[FLASK].reset(new ItemType());
		Item::items[FLASK]->fluid = true;
		game->SetShop(&shop);
		game->SetTrade(&trade);
		protocol = new(M_PLACE) RecordingProtocol(game);
		game->SetProtocol(protocol);
	}

	void TearDown() override {
		for (Window* wnd : wnds->GetWindowsList())
			wnds->KillWindow(wnd);
		protocol->Take();
		for (Container* side : { trade.GetContainerP1(), trade.GetContainerP2() })
			if (side)
				delete_debug(side, M_PLACE);
		game->SetShop(NULL);
		game->SetTrade(NULL);
		CatalogueTest::TearDown();
		delete_debug(protocol, M_PLACE);
		Item::ReleaseItems();
	}

	// The offer as the protocol files it.
	void Offer(uint16_t id, uint8_t count, const std::string& name, int32_t buy, int32_t sell, uint8_t stock = 100) {
		shop.AddShopDetailItem(ShopDetailItem(id, count, name, 1000, buy, sell));
		if (buy > 0)
			shop.AddPurchaseItem(ShopItem(id, count, 100));
		if (sell > 0)
			shop.AddSaleItem(ShopItem(id, count, stock));
	}

	// The shop window and its parts.
	struct ShopParts {
		Window* wnd = nullptr;
		WindowElementButton* buy = nullptr;
		WindowElementButton* sell = nullptr;
		WindowElementButton* ok = nullptr;
		WindowElementMemo* memo = nullptr;
		WindowElementScrollBar* bar = nullptr;
		WindowElementItemContainer* preview = nullptr;
		std::vector<WindowElementCheckBox*> boxes;
		std::vector<WindowElementText*> texts;

		uint32_t Count() { return *(uint8_t*)bar->GetValuePtr().ptr; }
		std::string Price() { return texts[1]->GetValueText(); }
	};

	ShopParts OpenShop() {
		ShopParts p;
		p.wnd = wnds->OpenWindow(WND_SHOP, game);
		if (!p.wnd)
			return p;
		std::vector<WindowElementButton*> buttons = ElementsOf<WindowElementButton>(p.wnd);
		p.buy = buttons[0];
		p.sell = buttons[1];
		p.ok = buttons[2];
		p.memo = ElementsOf<WindowElementMemo>(p.wnd)[0];
		p.bar = ElementsOf<WindowElementScrollBar>(p.wnd)[0];
		p.preview = ElementsOf<WindowElementItemContainer>(p.wnd)[0];
		p.boxes = ElementsOf<WindowElementCheckBox>(p.wnd);
		p.texts = ElementsOf<WindowElementText>(p.wnd);
		return p;
	}

	static void Fire(WindowElement* element) {
		if (element->func.IsExecutable())
			element->func.Execute(false);
	}
	// A click on a switch flips it before its action runs.
	static void Switch(WindowElementButton* button) {
		button->pressed = !button->pressed;
		Fire(button);
	}
	static void Choose(WindowElementMemo* memo, uint16_t row) {
		memo->SetOption(row, true);
	}
	static void Amount(WindowElementScrollBar* bar, int value) {
		bar->SetValue((float)value);
		Fire(bar);
	}
	static std::vector<std::string> Rows(WindowElementMemo* memo) {
		std::vector<std::string> rows;
		for (const auto& row : memo->elements)
			rows.push_back(std::string(row.second ? "" : "(inactive) ") + row.first.text);
		return rows;
	}

	Container* Side(uint16_t places) {
		Container* side = new(M_PLACE) Container(CONTAINER_TRADE, 0, "Side", places, false);
		for (uint16_t i = 0; i < places; i++) {
			Item* item = new(M_PLACE) Item();
			item->SetID(SWORD);
			side->AddItem(item, true);
		}
		return side;
	}

	Shop shop;
	Trade trade;
	RecordingProtocol* protocol = nullptr;
};

}

TEST_F(ShopTradeTest, ShopWindowShowsTheBuyLinesAndTheFirstOffersLimit) {
	Offer(SWORD, 0, "sword", 100, 40);
	Offer(ARROW, 0, "arrow", 0, 0);
	Offer(FLASK, 3, "mead", 5, 0);
	shop.SetMoney(250);

	struct Case { std::string name; const char* title; } cases[] = { { "", "Shop" }, { "Keeper", "Shop: Keeper" } };
	for (const Case& c : cases) {
		shop.SetName(c.name);
		ShopParts p = OpenShop();
		ASSERT_NE(p.wnd, nullptr);
		EXPECT_EQ(p.wnd->title, c.title);
		EXPECT_EQ(Rows(p.memo), Lines({ "sword / 100 gp / 10.00oz.", "mead / 5 gp / 10.00oz." }));
		EXPECT_TRUE(p.buy->GetPressed());
		EXPECT_FALSE(p.sell->GetPressed());
		EXPECT_EQ(shop.GetMemo(), p.memo);
		// Money 250 at 100 a piece: one or two.
		EXPECT_EQ(p.bar->GetMinValue(), 1.0f);
		EXPECT_EQ(p.bar->GetMaxValue(), 2.0f);
		EXPECT_EQ(p.Count(), 1u);
		EXPECT_EQ(p.Price(), "100");
		ASSERT_NE(p.preview->GetItem(), nullptr);
		EXPECT_EQ(p.preview->GetItem()->GetID(), SWORD);

		// The fluid's preview carries its kind; the amount chosen stays within the new limit.
		Choose(p.memo, 1);
		EXPECT_EQ(p.preview->GetItem()->GetCount(), 3);
		EXPECT_EQ(p.bar->GetMaxValue(), 50.0f);
		Amount(p.bar, 40);
		EXPECT_EQ(p.Price(), "200");
		Choose(p.memo, 0);
		EXPECT_EQ(p.Count(), 2u);
		EXPECT_EQ(p.Price(), "200");
		wnds->KillWindow(p.wnd);
	}
}

TEST_F(ShopTradeTest, ShopBuysWithItsOptionsAndNeverMoreThanTheLimit) {
	Offer(SWORD, 0, "sword", 1000, 0);
	Offer(ARROW, 7, "arrows", 0, 0);
	Offer(FLASK, 0, "free", 0, 0);
	shop.AddPurchaseItem(ShopItem(FLASK, 0, 100));
	shop.SetMoney(1000000);
	ShopParts p = OpenShop();
	ASSERT_NE(p.wnd, nullptr);

	// A hundred at 1,000: the whole 32-bit total.
	Amount(p.bar, 100);
	EXPECT_EQ(p.Price(), "100000");
	Amount(p.bar, 3);
	p.boxes[1]->SetState(true);
	Fire(p.boxes[1]);
	Fire(p.ok);
	p.wnd->ExecuteFunction();
	EXPECT_EQ(protocol->Take(), Lines({ "buy 101/0 x3 backpack", "buy 101/0 x3 backpack" }));
	EXPECT_TRUE(shop.GetInBackpack());
	EXPECT_FALSE(CloseQueued(p.wnd));

	// The money shrinks while the window is open: the list is refilled and the amount cut.
	shop.SetMoney(2000);
	shop.UpdateMemo();
	EXPECT_EQ(p.bar->GetMaxValue(), 2.0f);
	EXPECT_EQ(p.Count(), 2u);
	// Even an amount written past the bar goes out cut to what the money pays.
	*(uint8_t*)p.bar->GetValuePtr().ptr = 9;
	Fire(p.ok);
	EXPECT_EQ(protocol->Take(), Lines({ "buy 101/0 x2 backpack" }));

	// A free offer: a hundred at most, for nothing.
	Choose(p.memo, 1);
	EXPECT_EQ(p.bar->GetMaxValue(), 100.0f);
	EXPECT_EQ(p.Price(), "0");
	// An offer the list does not know sends nothing.
	shop.ClearShopDetailItems();
	Fire(p.ok);
	EXPECT_TRUE(protocol->Take().empty());
}

TEST_F(ShopTradeTest, ShopSellListAndSwitches) {
	Offer(SWORD, 0, "sword", 100, 40, 0);
	Offer(ARROW, 0, "arrow", 0, 3, 25);
	ShopParts p = OpenShop();
	ASSERT_NE(p.wnd, nullptr);

	// The pressed switch again changes nothing.
	Amount(p.bar, 1);
	Switch(p.buy);
	EXPECT_TRUE(p.buy->GetPressed());
	EXPECT_EQ(Rows(p.memo).size(), 1u);

	Switch(p.sell);
	EXPECT_TRUE(p.sell->GetPressed());
	EXPECT_FALSE(p.buy->GetPressed());
	EXPECT_FALSE(shop.GetPurchase());
	EXPECT_EQ(Rows(p.memo), Lines({ "(inactive) sword / 40 gp / 10.00oz.", "arrow / 3 gp / 10.00oz." }));
	// No stock: nothing to sell.
	EXPECT_EQ(p.memo->GetOption(), 0);
	EXPECT_EQ(p.Count(), 0u);
	EXPECT_EQ(p.bar->GetMaxValue(), 0.0f);
	Fire(p.ok);
	EXPECT_TRUE(protocol->Take().empty());

	Choose(p.memo, 1);
	EXPECT_EQ(p.bar->GetMaxValue(), 25.0f);
	Amount(p.bar, 30);
	EXPECT_EQ(p.Price(), "75");
	Fire(p.ok);
	EXPECT_EQ(protocol->Take(), Lines({ "sell 102/0 x25" }));

	// Back to buying: line 0 again, from an amount of 0.
	Switch(p.buy);
	EXPECT_FALSE(p.sell->GetPressed());
	EXPECT_TRUE(shop.GetPurchase());
	EXPECT_EQ(p.memo->GetOption(), 0);
	EXPECT_EQ(p.Count(), 0u);
}

TEST_F(ShopTradeTest, EmptyShopIsInert) {
	ShopParts p = OpenShop();
	ASSERT_NE(p.wnd, nullptr);
	EXPECT_TRUE(Rows(p.memo).empty());
	EXPECT_EQ(p.Count(), 0u);
	EXPECT_EQ(p.Price(), "0");
	EXPECT_EQ(p.preview->GetItem(), nullptr);
	EXPECT_EQ(p.bar->GetMaxValue(), 0.0f);
	p.wnd->ExecuteFunction();
	EXPECT_TRUE(protocol->Take().empty());
}

TEST_F(ShopTradeTest, ClosingTheShopWindowTellsTheServerOnce) {
	Offer(SWORD, 0, "sword", 100, 40);
	shop.SetName("Keeper");
	ShopParts first = OpenShop();
	ShopParts second = OpenShop();
	ASSERT_NE(second.wnd, nullptr);
	// The window that a newer one replaced leaves the shop open.
	wnds->KillWindow(first.wnd);
	EXPECT_TRUE(protocol->Take().empty());
	EXPECT_EQ(shop.GetMemo(), second.memo);
	EXPECT_EQ(shop.GetName(), "Keeper");

	wnds->KillWindow(second.wnd);
	EXPECT_EQ(protocol->Take(), Lines({ "close shop" }));
	EXPECT_EQ(shop.GetMemo(), nullptr);
	EXPECT_EQ(shop.GetName(), "");
}

TEST_F(ShopTradeTest, TradeAcceptIsSentOnceAndRejectCancelsOnce) {
	Window* wnd = wnds->OpenWindow(WND_TRADE, game);
	ASSERT_NE(wnd, nullptr);
	EXPECT_EQ(wnd->title, "Trade");
	std::vector<WindowElementButton*> buttons = ElementsOf<WindowElementButton>(wnd);
	WindowElementButton* accept = buttons[0];
	WindowElementButton* reject = buttons[1];
	EXPECT_FALSE(accept->visible);
	EXPECT_EQ(trade.GetButton(), accept);
	EXPECT_TRUE(trade.IsShown());

	// The switch shows once both offers are known.
	trade.SetContainerP1(Side(3));
	trade.UpdateContainer();
	EXPECT_FALSE(accept->visible);
	trade.SetContainerP2(Side(1));
	trade.UpdateContainer();
	EXPECT_TRUE(accept->visible);

	Switch(accept);
	Switch(accept);
	EXPECT_TRUE(accept->GetPressed());
	EXPECT_EQ(protocol->Take(), Lines({ "accept trade" }));

	Fire(reject);
	EXPECT_TRUE(CloseQueued(wnd));
	EXPECT_EQ(trade.GetContainerP1(), nullptr);
	EXPECT_EQ(trade.GetContainerP2(), nullptr);
	EXPECT_FALSE(trade.IsShown());
	// The close that follows finds no offers.
	wnds->KillWindow(wnd);
	EXPECT_EQ(protocol->Take(), Lines({ "cancel trade" }));
}

TEST_F(ShopTradeTest, ClosingTheTradeWindowCancelsAnOpenTrade) {
	Window* wnd = wnds->OpenWindow(WND_TRADE, game);
	ASSERT_NE(wnd, nullptr);
	trade.SetContainerP1(Side(1));
	trade.UpdateContainer();
	wnds->KillWindow(wnd);
	EXPECT_EQ(protocol->Take(), Lines({ "cancel trade" }));
	EXPECT_EQ(trade.GetContainerP1(), nullptr);

	// Without a trade model the window opens empty and its closing asks nothing.
	game->SetTrade(NULL);
	wnd = wnds->OpenWindow(WND_TRADE, game);
	ASSERT_NE(wnd, nullptr);
	wnds->KillWindow(wnd);
	EXPECT_TRUE(protocol->Take().empty());
	game->SetTrade(&trade);
}

// A second trade window (a script's openWindow) takes the offers over whole: the first's
// slots go, since they point into offers that the trade's end deletes; closing the first
// then cancels nothing and leaves the trade shown in the second.
TEST_F(ShopTradeTest, ASecondTradeWindowTakesTheOffersOverWhole) {
	Window* first = wnds->OpenWindow(WND_TRADE, game);
	ASSERT_NE(first, nullptr);
	trade.SetContainerP1(Side(2));
	trade.UpdateContainer();
	EXPECT_EQ(Deep<WindowElementItemContainer>(&first->wndContainer), 2u);

	Window* second = wnds->OpenWindow(WND_TRADE, game);
	ASSERT_NE(second, nullptr);
	trade.UpdateContainer();
	EXPECT_EQ(Deep<WindowElementItemContainer>(&first->wndContainer), 0u);
	EXPECT_EQ(Deep<WindowElementItemContainer>(&second->wndContainer), 2u);

	wnds->KillWindow(first);
	EXPECT_TRUE(protocol->Take().empty());
	EXPECT_TRUE(trade.IsShown());

	// The trade ends: its offers go and the window that shows it is emptied.
	delete_debug(trade.GetContainerP1(), M_PLACE);
	trade.SetContainerP1(NULL);
	trade.UpdateContainer();
	EXPECT_EQ(Deep<WindowElementItemContainer>(&second->wndContainer), 0u);
	wnds->KillWindow(second);
	EXPECT_FALSE(trade.IsShown());
	EXPECT_TRUE(protocol->Take().empty());
}
