// The shop model: its lists, the line a list shows, and the limits and totals of an amount.

#include <gtest/gtest.h>

#include <string>

#include "game/shop.h"

// Weight is kept in hundredths: 2550 prints as 25.50, and 5 as 0.05 with its leading zero filled
// in. The flag picks the price, so the same sword costs 150 when bought and brings 40 when sold.
TEST(ShopLines, NamePriceAndWeightWithTwoDecimals) {
	struct Case { ShopDetailItem detail; bool purchase; const char* line; } cases[] = {
		{ ShopDetailItem(100, 0, "sword", 2550, 150, 40), true, "sword / 150 gp / 25.50oz." },
		{ ShopDetailItem(100, 0, "sword", 2550, 150, 40), false, "sword / 40 gp / 25.50oz." },
		{ ShopDetailItem(101, 0, "feather", 5, 1, 0), true, "feather / 1 gp / 0.05oz." },
		{ ShopDetailItem(102, 0, "stone", 0, -7, 0), true, "stone / -7 gp / 0.00oz." },
		// An offer the list does not know shows empty.
		{ ShopDetailItem(), true, " / 0 gp / 0.00oz." },
	};
	for (const Case& c : cases) {
		TextString line = Shop::GetLine(c.detail, c.purchase);
		EXPECT_EQ(line.text, c.line);
		// The colour string holds one byte for each character, so its length has to match the
		// text, not just its value.
		EXPECT_EQ(line.color, std::string(line.text.size(), (char)SHOP_LINE_COLOR)) << c.line;
	}
}

TEST(ShopLimits, MoneyBoundsBuyingStockBoundsSelling) {
	// Buying divides the money by the unit price and drops the remainder: 450 / 100 gives 4.
	// Selling ignores money and takes the stock instead. Both stop at 100, so a stock of 250 gives
	// 100.
	struct Case { int32_t buyPrice; uint8_t amount; uint32_t money; bool purchase; uint32_t limit; } cases[] = {
		{ 100, 0, 450, true, 4 },
		{ 100, 0, 250, true, 2 },
		{ 100, 0, 0, true, 0 },
		{ 1, 0, 1000000, true, 100 },
		// Free or not sold: as many as a purchase may ask for.
		{ 0, 0, 0, true, 100 },
		{ -5, 0, 0, true, 100 },
		{ 100, 0, 0xFFFFFFFF, true, 100 },
		{ 100, 0, 1000, false, 0 },
		{ 100, 7, 0, false, 7 },
		{ 100, 250, 0, false, 100 },
	};
	for (const Case& c : cases) {
		ShopDetailItem detail(100, 0, "x", 0, c.buyPrice, 10);
		EXPECT_EQ(Shop::GetLimit(detail, ShopItem(100, 0, c.amount), c.money, c.purchase), c.limit)
			<< c.buyPrice << " " << (int)c.amount << " " << c.money << " " << c.purchase;
	}
}

TEST(ShopLimits, TotalIsAmountTimesUnitAndStopsAtTheLargestNumber) {
	EXPECT_EQ(Shop::GetTotal(100, 1000), 100000u);
	EXPECT_EQ(Shop::GetTotal(0, 1000), 0u);
	EXPECT_EQ(Shop::GetTotal(3, 0), 0u);
	EXPECT_EQ(Shop::GetTotal(3, -50), 0u);
	// The product, 214748364700, does not fit in 32 bits. The total stays at the largest value,
	// since a wrapped one would look like a cheap purchase.
	EXPECT_EQ(Shop::GetTotal(100, 0x7FFFFFFF), 0xFFFFFFFFu);
}

TEST(ShopModel, ListsByIndexAndKey) {
	Shop shop;
	EXPECT_TRUE(shop.GetPurchase());
	EXPECT_EQ(shop.GetMoney(), 0u);
	EXPECT_EQ(shop.GetMemo(), nullptr);

	shop.AddShopDetailItem(ShopDetailItem(200, 1, "water", 100, 5, 0));
	shop.AddShopDetailItem(ShopDetailItem(200, 2, "wine", 100, 9, 0));
	EXPECT_EQ(shop.GetShopDetailItemByID(200, 2).name, "wine");
	EXPECT_EQ(shop.GetShopDetailItemByID(200, 3).itemID, 0);

	shop.AddPurchaseItem(ShopItem(200, 1, 100));
	shop.AddPurchaseItem(ShopItem(200, 2, 100));
	EXPECT_EQ(shop.GetPurchaseItem(1).count, 2);
	// With two entries, -1 and 2 are the indexes just outside the list on either side.
	for (int index : { -1, 2 }) {
		ShopItem none = shop.GetPurchaseItem(index);
		EXPECT_EQ(none.itemID + none.count + none.amount, 0) << index;
	}

	// A stock update names the item alone: every sub type of it takes the amount.
	shop.AddSaleItem(ShopItem(200, 1, 100));
	shop.AddSaleItem(ShopItem(200, 2, 100));
	shop.AddSaleItem(ShopItem(300, 0, 100));
	shop.ClearSaleItemsAmount();
	// Sub type 9 matches neither listed entry, yet both take the 6. Item 300 shows the 0 left by
	// the clearing, as it was added with 100.
	shop.UpdateSaleItem(ShopItem(200, 9, 6));
	EXPECT_EQ(shop.GetSaleItem(0).amount, 6);
	EXPECT_EQ(shop.GetSaleItem(1).amount, 6);
	EXPECT_EQ(shop.GetSaleItem(2).amount, 0);
	EXPECT_EQ(shop.GetSaleItem(3).itemID, 0);
}
