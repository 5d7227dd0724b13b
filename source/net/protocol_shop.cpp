// The packets of an NPC's shop, of a trade between two players, and of the text and
// house-text editors.

#include "net/protocol.h"

#include <vector>

#include "core/allocator.h"
#include "core/logger.h"
#include "game/game.h"
#include "game/shop.h"
#include "game/trade.h"
#include "gui/window.h"
#include "net/protocol840.h"
#include "net/protocol910.h"
#include "world/container.h"
#include "world/creature.h"
#include "world/item.h"

void Protocol::ReadShopOffer(NetworkMessage* msg, bool withName, bool withWeight, std::string function) {
	// The whole packet is read before the model changes: a short one leaves the last offer.
	PacketReader r(msg);
	std::string name = (withName ? r.String() : std::string());
	uint8_t size = r.U8();
	std::vector<ShopDetailItem> offers;
	for (int i = 0; i < size && !r.Short(); i++) {
		ShopDetailItem item;
		item.itemID = r.U16();
		item.count = r.U8();
		item.name = r.String();
		item.weight = (withWeight ? r.U32() : 0);
		item.buyPrice = (int32_t)r.U32();
		item.sellPrice = (int32_t)r.U32();
		offers.push_back(item);
	}
	if (TooShort(r, function))
		return;

	Shop* shop = game->GetShop();
	if (!shop) {
		Logger::AddLog(function, "Pointer to shop is NULL!", LOG_ERROR);
		return;
	}
	if (withName)
		shop->SetName(name);
	shop->ClearShopDetailItems();
	shop->ClearPurchaseItems();
	shop->ClearSaleItems();
	for (const ShopDetailItem& item : offers) {
		if (!Item::GetItemType(item.itemID))
			Logger::AddLog(function, "Unknown item id [" + std::to_string(item.itemID) + "] in the offer!", LOG_WARNING);
		shop->AddShopDetailItem(item);
		// A price at or below 0 (0x80000000 and up on the wire) is no offer.
		if (item.buyPrice > 0)
			shop->AddPurchaseItem(ShopItem(item.itemID, item.count, SHOP_MAX_AMOUNT));
		if (item.sellPrice > 0)
			shop->AddSaleItem(ShopItem(item.itemID, item.count, SHOP_MAX_AMOUNT));
	}

	Windows* wnds = WindowsOrLog(function);
	if (!wnds)
		return;
	wnds->CloseWindows(WND_SHOP, false);
	wnds->OpenWindow(WND_SHOP, game);
}

void Protocol::ReadShopSaleItemList(NetworkMessage* msg, bool withAmounts, std::string windowsFunction) {
	PacketReader r(msg);
	uint32_t money = r.U32();
	std::vector<ShopItem> amounts;
	if (withAmounts) {
		uint8_t size = r.U8();
		for (int i = 0; i < size && !r.Short(); i++) {
			ShopItem entry;
			entry.itemID = r.U16();
			entry.amount = r.U8();
			amounts.push_back(entry);
		}
	}
	if (TooShort(r, "Protocol::ParseShopSaleItemList()"))
		return;

	Shop* shop = game->GetShop();
	if (!shop) {
		Logger::AddLog("Protocol::ParseShopSaleItemList()", "Pointer to shop is NULL!", LOG_ERROR);
		return;
	}
	shop->SetMoney(money);
	if (withAmounts) {
		shop->ClearSaleItemsAmount();
		for (const ShopItem& entry : amounts) {
			if (!Item::GetItemType(entry.itemID))
				Logger::AddLog("Protocol::ParseShopSellItemList()", "Unknown item id!", LOG_WARNING);
			shop->UpdateSaleItem(entry);
		}
	}

	Windows* wnds = WindowsOrLog(windowsFunction);
	if (!wnds)
		return;
	if (wnds->FindWindowA(WND_SHOP))
		shop->UpdateMemo();
}

void Protocol::ParseShop(NetworkMessage* msg) {
	ReadShopOffer(msg, false, false, "Protocol::ParseShop()");
}

void Protocol::ParseShopSaleItemList(NetworkMessage* msg) {
	ReadShopSaleItemList(msg, false, "Protocol::ParseShop()");
}

void Protocol840::ParseShop(NetworkMessage* msg) {
	ReadShopOffer(msg, false, true, "Protocol::ParseShop()");
}

void Protocol840::ParseShopSaleItemList(NetworkMessage* msg) {
	ReadShopSaleItemList(msg, true, "Protocol840::ParseShop()");
}

void Protocol910::ParseShop(NetworkMessage* msg) {
	ReadShopOffer(msg, true, true, "Protocol910::ParseShop()");
}

void Protocol::ParseCloseShop(NetworkMessage*) {
	Windows* wnds = WindowsOrLog("Protocol::ParseCloseShop()");
	if (!wnds)
		return;
	wnds->CloseWindows(WND_SHOP, false);
}

void Protocol::ReadTradeOffer(NetworkMessage* msg, bool own, std::string function) {
	PacketReader r(msg);
	std::string name = r.String();
	uint8_t size = r.U8();
	if (TooShort(r, function))
		return;

	Container* offer = new(M_PLACE) Container(CONTAINER_TRADE, own ? 0 : 1, name, size, false);
	for (int i = 0; i < size; i++) {
		Thing* thing = NULL;
		if (!GetWholeThing(msg, thing)) {
			delete_debug(offer, M_PLACE);
			return;
		}
		// An entry that is no item (the skip marker, a creature) is an empty place of the
		// offer; the cache keeps a creature it read.
		Item* item = dynamic_cast<Item*>(thing);
		if (!item)
			FreeUnlessCached(thing);
		offer->AddItem(item, true);
	}

	Trade* trade = game->GetTrade();
	if (!trade) {
		delete_debug(offer, M_PLACE);
		return;
	}
	Container* old = (own ? trade->GetContainerP1() : trade->GetContainerP2());
	if (own) {
		// A window that shows the trade already is redrawn; a second one would keep slots of
		// the offer this one replaces.
		Windows* wnds = game->GetWindows();
		if (wnds && !trade->IsShown())
			wnds->OpenWindow(WND_TRADE, game);
		trade->SetContainerP1(offer);
	}
	else
		trade->SetContainerP2(offer);
	// A side sent again replaces the one before; nothing but the model pointed to it, and the
	// window is redrawn below before it is drawn again.
	trade->UpdateContainer();
	if (old)
		delete_debug(old, M_PLACE);
}

void Protocol::ParseAcceptTrade(NetworkMessage* msg) {
	ReadTradeOffer(msg, true, "Protocol::ParseAcceptTrade()");
}

void Protocol::ParseRequestTrade(NetworkMessage* msg) {
	ReadTradeOffer(msg, false, "Protocol::ParseRequestTrade()");
}

void Protocol::ParseCloseTrade(NetworkMessage*) {
	Trade* trade = game->GetTrade();
	if (trade)
		trade->FreeOffers();
	Windows* wnds = WindowsOrLog("Protocol::ParseCloseTrade()");
	if (!wnds)
		return;
	wnds->CloseWindows(WND_TRADE, false);
}

// A text or house window replaces the one that is open.
static void CloseTextWindows(Windows* wnds) {
	wnds->CloseWindows(WND_TEXT, false);
	wnds->CloseWindows(WND_HOUSETEXT, false);
}

void Protocol::ParseTextWindow(NetworkMessage* msg) {
	PacketReader r(msg);
	uint32_t textID = r.U32();
	uint16_t itemID = r.U16();
	uint16_t maxLength = r.U16();
	std::string text = r.String();
	std::string writer = r.String();
	std::string date = r.String();
	if (TooShort(r, "Protocol::ParseTextWindow()"))
		return;
	Windows* wnds = WindowsOrLog("Protocol::ParseTextWindow()");
	if (!wnds)
		return;
	CloseTextWindows(wnds);
	wnds->OpenWindow(WND_TEXT, game, textID, itemID, &text, &writer, &date, maxLength);
}

void Protocol::ParseHouseWindow(NetworkMessage* msg) {
	PacketReader r(msg);
	uint8_t listID = r.U8();
	uint16_t itemID = r.U16();
	uint16_t maxLength = r.U16();
	std::string text = r.String();
	if (TooShort(r, "Protocol::ParseHouseWindow()"))
		return;
	Windows* wnds = WindowsOrLog("Protocol::ParseHouseWindow()");
	if (!wnds)
		return;
	CloseTextWindows(wnds);
	// The house list always answers under the text id 1.
	wnds->OpenWindow(WND_HOUSETEXT, game, listID, (uint32_t)1, itemID, &text, (uint32_t)maxLength);
}
