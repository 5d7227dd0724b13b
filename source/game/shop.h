#ifndef __SHOP_H_
#define __SHOP_H_

#include <cstdint>
#include <list>
#include <string>

#include "core/const.h"
#include "core/typepointer.h"

class WindowElementMemo;

// One item of the NPC's offer; item id and sub type together are its key.
struct ShopDetailItem {
	uint16_t itemID;
	// The sub type: a fluid kind or charges, 0 for plain items.
	uint8_t count;
	std::string name;
	// In hundredths of an ounce.
	uint32_t weight;
	// What the player pays for one; 0 or less when the NPC does not sell it.
	int32_t buyPrice;
	// What the NPC pays for one; 0 or less when it does not buy it.
	int32_t sellPrice;

	ShopDetailItem();
	ShopDetailItem(uint16_t itemID, uint8_t count, std::string name, uint32_t weight, int32_t buyPrice, int32_t sellPrice);
};

// One line of the buy or the sell list.
struct ShopItem {
	uint16_t itemID;
	uint8_t count;
	// In the sell list the number the player carries; not used in the buy list.
	uint8_t amount;

	ShopItem();
	ShopItem(uint16_t itemID, uint8_t count, uint8_t amount);
};

typedef std::list<ShopDetailItem> ShopDetailItemsList;
typedef std::list<ShopItem> ShopItemsList;

// The colour of every character of a shop line.
#define SHOP_LINE_COLOR 215
// The most pieces one purchase or sale may ask for.
#define SHOP_MAX_AMOUNT 100

// The offer of the NPC the player trades with, the player's money and stock, and the
// shop window's mode and options. One for the whole run.
class Shop {
private:
	WindowElementMemo* memo;
	bool purchase;
	std::string name;
	ShopDetailItemsList itemsList;
	ShopItemsList purchaseList;
	ShopItemsList saleList;
	uint32_t money;
	bool ignoreCap;
	bool inBackpack;

	MUTEX lockShop;

public:
	Shop();
	~Shop();

	// Used only by the dialog and the offer parser: no lock.
	void SetName(std::string name);
	std::string GetName();

	void SetMemo(WindowElementMemo* memo);
	WindowElementMemo* GetMemo();

	void SetPurchase(bool purchase);
	bool GetPurchase();

	void SetMoney(uint32_t money);
	uint32_t GetMoney();
	uint32_t* GetMoneyPtr();

	void SetIgnoreCap(bool state);
	bool GetIgnoreCap();
	void SetInBackpack(bool state);
	bool GetInBackpack();

	void AddShopDetailItem(ShopDetailItem item);
	// The first offer of that id and sub type, or an empty one.
	ShopDetailItem GetShopDetailItemByID(uint16_t itemID, uint8_t count);
	ShopDetailItemsList GetShopDetailItems();
	void ClearShopDetailItems();

	void AddPurchaseItem(ShopItem item);
	// The entry at a 0-based index, or {0, 0, 0} outside the list.
	ShopItem GetPurchaseItem(int index);
	ShopItemsList GetPurchaseItems();
	void ClearPurchaseItems();

	void AddSaleItem(ShopItem item);
	// Sets the amount of every sell entry of the item id, whatever its sub type.
	void UpdateSaleItem(ShopItem item);
	void ClearSaleItemsAmount();
	ShopItem GetSaleItem(int index);
	ShopItemsList GetSaleItems();
	void ClearSaleItems();

	// Refills the window's list from the model and selects the same line again.
	void UpdateMemo();
	// Fills a list with the lines of the buy or the sell list.
	void FillMemo(WindowElementMemo* memo, bool purchase);

	// A list line: name / unit price gp / weight oz.
	static TextString GetLine(const ShopDetailItem& detail, bool purchase);
	// How many pieces may be bought or sold at once: buying is bounded by the money, selling
	// by the stock, both by SHOP_MAX_AMOUNT.
	static uint32_t GetLimit(const ShopDetailItem& detail, const ShopItem& entry, uint32_t money, bool purchase);
	// The total for an amount at a unit price; a price below 0 counts as 0 and the total
	// stops at the largest 32-bit number.
	static uint32_t GetTotal(uint32_t amount, int32_t unit);
};

#endif
