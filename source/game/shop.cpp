/*
 * Holds an NPC's offer and turns it into the lines of the shop window. The details of each offer
 * sit in one list, while the buy and sell lists carry just the key, item id and sub type, by which
 * the details are looked up when a line is built or chosen. UpdateMemo() rebuilds the attached
 * window list through FillMemo() and GetLine(); GetLimit() and GetTotal() are pure calculations on
 * values the caller passes in. Methods that hold lockShop call others that take it again, so the
 * lock must be recursive.
 */
#include "game/shop.h"

#include <algorithm>
#include <cstdio>

#include "gui/window.h"

ShopDetailItem::ShopDetailItem() : itemID(0), count(0), weight(0), buyPrice(0), sellPrice(0) { }

ShopDetailItem::ShopDetailItem(uint16_t itemID, uint8_t count, std::string name, uint32_t weight, int32_t buyPrice,
	int32_t sellPrice) :
	itemID(itemID), count(count), name(name), weight(weight), buyPrice(buyPrice), sellPrice(sellPrice) { }

ShopItem::ShopItem() : itemID(0), count(0), amount(0) { }

ShopItem::ShopItem(uint16_t itemID, uint8_t count, uint8_t amount) : itemID(itemID), count(count), amount(amount) { }

namespace {

// Walks the list from its start, so the cost grows with the index. The index may come straight
// from a window's selection: a negative one or one past the end gives the empty entry.
ShopItem ItemAt(const ShopItemsList& list, int index) {
	if (index < 0 || (size_t)index >= list.size())
		return ShopItem();
	ShopItemsList::const_iterator it = list.begin();
	std::advance(it, index);
	return *it;
}

}

Shop::Shop() : memo(NULL), purchase(true), money(0), ignoreCap(false), inBackpack(false) { }

Shop::~Shop() { }

void Shop::SetName(std::string name) {
	this->name = name;
}

std::string Shop::GetName() {
	return name;
}

// The pointer is borrowed from the window, so it has to be set to NULL before the window's list
// goes away; UpdateMemo() then does nothing.
void Shop::SetMemo(WindowElementMemo* memo) {
	LOCKCLASS lockClass(lockShop);
	this->memo = memo;
}

WindowElementMemo* Shop::GetMemo() {
	LOCKCLASS lockClass(lockShop);
	return memo;
}

void Shop::SetPurchase(bool purchase) {
	LOCKCLASS lockClass(lockShop);
	this->purchase = purchase;
}

bool Shop::GetPurchase() {
	LOCKCLASS lockClass(lockShop);
	return purchase;
}

void Shop::SetMoney(uint32_t money) {
	LOCKCLASS lockClass(lockShop);
	this->money = money;
}

uint32_t Shop::GetMoney() {
	LOCKCLASS lockClass(lockShop);
	return money;
}

uint32_t* Shop::GetMoneyPtr() {
	return &money;
}

void Shop::SetIgnoreCap(bool state) {
	LOCKCLASS lockClass(lockShop);
	ignoreCap = state;
}

bool Shop::GetIgnoreCap() {
	LOCKCLASS lockClass(lockShop);
	return ignoreCap;
}

void Shop::SetInBackpack(bool state) {
	LOCKCLASS lockClass(lockShop);
	inBackpack = state;
}

bool Shop::GetInBackpack() {
	LOCKCLASS lockClass(lockShop);
	return inBackpack;
}

void Shop::AddShopDetailItem(ShopDetailItem item) {
	LOCKCLASS lockClass(lockShop);
	itemsList.push_back(item);
}

// Both parts of the key must match, since one item id can be offered with several sub types. A
// miss gives item id 0 and prices of 0, and the shop handler refuses to trade item id 0.
ShopDetailItem Shop::GetShopDetailItemByID(uint16_t itemID, uint8_t count) {
	LOCKCLASS lockClass(lockShop);
	for (const ShopDetailItem& item : itemsList)
		if (item.itemID == itemID && item.count == count)
			return item;
	return ShopDetailItem();
}

ShopDetailItemsList Shop::GetShopDetailItems() {
	LOCKCLASS lockClass(lockShop);
	return itemsList;
}

void Shop::ClearShopDetailItems() {
	LOCKCLASS lockClass(lockShop);
	itemsList.clear();
}

void Shop::AddPurchaseItem(ShopItem item) {
	LOCKCLASS lockClass(lockShop);
	purchaseList.push_back(item);
}

ShopItem Shop::GetPurchaseItem(int index) {
	LOCKCLASS lockClass(lockShop);
	return ItemAt(purchaseList, index);
}

ShopItemsList Shop::GetPurchaseItems() {
	LOCKCLASS lockClass(lockShop);
	return purchaseList;
}

void Shop::ClearPurchaseItems() {
	LOCKCLASS lockClass(lockShop);
	purchaseList.clear();
}

void Shop::AddSaleItem(ShopItem item) {
	LOCKCLASS lockClass(lockShop);
	saleList.push_back(item);
}

// An item that has no sell entry is ignored, not added.
void Shop::UpdateSaleItem(ShopItem item) {
	LOCKCLASS lockClass(lockShop);
	for (ShopItem& entry : saleList)
		if (entry.itemID == item.itemID)
			entry.amount = item.amount;
}

// The entries stay in the list with no stock, so an item that no later UpdateSaleItem() names
// shows as an inactive sell line.
void Shop::ClearSaleItemsAmount() {
	LOCKCLASS lockClass(lockShop);
	for (ShopItem& entry : saleList)
		entry.amount = 0;
}

ShopItem Shop::GetSaleItem(int index) {
	LOCKCLASS lockClass(lockShop);
	return ItemAt(saleList, index);
}

ShopItemsList Shop::GetSaleItems() {
	LOCKCLASS lockClass(lockShop);
	return saleList;
}

void Shop::ClearSaleItems() {
	LOCKCLASS lockClass(lockShop);
	saleList.clear();
}

// A weight of 1850 prints as 18.50. The largest 32-bit weight needs 11 characters, well within the
// buffer.
TextString Shop::GetLine(const ShopDetailItem& detail, bool purchase) {
	char weight[32];
	snprintf(weight, sizeof(weight), "%.2f", (double)detail.weight / 100.0);
	int32_t price = (purchase ? detail.buyPrice : detail.sellPrice);
	return TextString(detail.name + " / " + std::to_string(price) + " gp / " + weight + "oz.", SHOP_LINE_COLOR);
}

// With 250 money and a price of 30 the limit is 8; with 20 money it is 0, which leaves nothing to
// buy. For a sale only the stock counts, so the caller must pass the entry from the sell list.
uint32_t Shop::GetLimit(const ShopDetailItem& detail, const ShopItem& entry, uint32_t money, bool purchase) {
	if (purchase) {
		// Also keeps the division below from meeting a price of 0, or a negative one turned into a
		// huge unsigned number.
		if (detail.buyPrice <= 0)
			return SHOP_MAX_AMOUNT;
		return std::min<uint32_t>(SHOP_MAX_AMOUNT, money / (uint32_t)detail.buyPrice);
	}
	return std::min<uint32_t>(SHOP_MAX_AMOUNT, entry.amount);
}

uint32_t Shop::GetTotal(uint32_t amount, int32_t unit) {
	if (unit <= 0)
		return 0;
	// Multiplied in 64 bits because 100 pieces at 50000000 make 5000000000, which no longer fits
	// 32 bits; that total is returned as 4294967295.
	uint64_t total = (uint64_t)amount * (uint64_t)unit;
	return (total > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)total);
}

// Adds one line per entry in list order and skips none, so that a line number in the window is
// also the index for GetPurchaseItem() or GetSaleItem(). It does not empty the memo first; the
// callers do.
void Shop::FillMemo(WindowElementMemo* memo, bool purchase) {
	LOCKCLASS lockClass(lockShop);
	const ShopItemsList& list = (purchase ? purchaseList : saleList);
	for (const ShopItem& entry : list) {
		ShopDetailItem detail = GetShopDetailItemByID(entry.itemID, entry.count);
		// Buy lines are always active; a sell line only while the player has some.
		memo->AddElement(GetLine(detail, purchase), purchase || entry.amount > 0, false);
	}
}

void Shop::UpdateMemo() {
	// The windows' lock comes before the shop's; taking them the other way round elsewhere could
	// deadlock.
	LOCKCLASS lockClass1(Windows::lockWindows);
	LOCKCLASS lockClass2(lockShop);
	if (!memo)
		return;

	// The selection is noted before the list is emptied, to be restored after the refill.
	uint16_t option = memo->GetOption();
	memo->Clear();
	FillMemo(memo, purchase);
	// The list's action recomputes the limit, the price and the preview for the new data.
	memo->SetOption(option, true);
}
