// The controllers of the shop and trade windows, the counter's move and the text windows.

#include "game/game.h"

#include <algorithm>

#include "core/allocator.h"
#include "game/shop.h"
#include "game/trade.h"
#include "gui/window.h"
#include "world/item.h"
#include "world/thing.h"

namespace {

// The order in which the shop window hands its elements and cells to the handler.
enum ShopPointer {
	SHOP_MEMO = 0,
	SHOP_SCROLL,
	SHOP_PREVIEW,
	SHOP_BUY,
	SHOP_SELL,
	SHOP_IGNORECAP,
	SHOP_INBACKPACK,
	SHOP_COUNT,
	SHOP_PRICE,
	SHOP_MONEY,
	SHOP_POINTERS,
};

// The item the preview slot shows for an offer: its sub type is the count of a stack,
// a fluid or a multi-type item.
Item* PreviewItem(const ShopDetailItem& detail) {
	if (detail.itemID == 0)
		return NULL;
	Item* item = new(M_PLACE) Item();
	item->SetID(detail.itemID);
	ItemType* type = Item::GetItemType(detail.itemID);
	if (type && (type->stackable || type->fluid || type->multiType))
		item->SetCount(detail.count);
	return item;
}

}

void Game::onShop(Windows*, Window* wnd, std::vector<void*> pointers, int sw, bool scroll, bool accept, bool checkboxes) {
	LOCKCLASS lockClass(lockGame);
	if (pointers.size() != SHOP_POINTERS)
		return;

	WindowElementMemo* memo = (WindowElementMemo*)pointers[SHOP_MEMO];
	WindowElementScrollBar* bar = (WindowElementScrollBar*)pointers[SHOP_SCROLL];
	WindowElementItemContainer* preview = (WindowElementItemContainer*)pointers[SHOP_PREVIEW];
	WindowElementButton* buy = (WindowElementButton*)pointers[SHOP_BUY];
	WindowElementButton* sell = (WindowElementButton*)pointers[SHOP_SELL];
	WindowElementCheckBox* ignoreCapBox = (WindowElementCheckBox*)pointers[SHOP_IGNORECAP];
	WindowElementCheckBox* inBackpackBox = (WindowElementCheckBox*)pointers[SHOP_INBACKPACK];
	uint8_t* count = (uint8_t*)pointers[SHOP_COUNT];
	uint32_t* price = (uint32_t*)pointers[SHOP_PRICE];

	if (wnd) {
		delete_debug(count, M_PLACE);
		delete_debug(price, M_PLACE);
		// A shop window that a newer one replaced leaves the model to the newer one: the shop
		// is still open on the server's side.
		if (shop && shop->GetMemo() != memo && shop->GetMemo())
			return;
		if (shop) {
			shop->SetName("");
			shop->SetMemo(NULL);
		}
		PlayerCloseShop();
		return;
	}

	if (sw == 1 || sw == 2) {
		bool toPurchase = (sw == 1);
		WindowElementButton* chosen = (toPurchase ? buy : sell);
		WindowElementButton* other = (toPurchase ? sell : buy);
		// A click on the mode shown already changes nothing.
		if (other->GetPressed()) {
			preview->SetItem(NULL);
			*count = 0;
			bar->SetMaxValue(0);
			memo->Clear();
			chosen->SetPressed(true);
			other->SetPressed(false);
			if (shop) {
				shop->FillMemo(memo, toPurchase);
				shop->SetPurchase(toPurchase);
				memo->SetOption(0, true);
			}
		}
		chosen->SetPressed(true);
		return;
	}

	if (checkboxes) {
		if (shop) {
			shop->SetIgnoreCap(ignoreCapBox->GetState());
			shop->SetInBackpack(inBackpackBox->GetState());
		}
		return;
	}

	if (!shop)
		return;
	bool purchase = buy->GetPressed();
	int line = memo->GetOption();
	ShopItem entry = (purchase ? shop->GetPurchaseItem(line) : shop->GetSaleItem(line));
	ShopDetailItem detail = shop->GetShopDetailItemByID(entry.itemID, entry.count);
	int32_t unit = (purchase ? detail.buyPrice : detail.sellPrice);
	bool empty = (memo->GetOptionsSize() == 0);

	if (scroll) {
		if (!empty)
			*price = Shop::GetTotal(*count, unit);
		return;
	}

	if (accept) {
		if (empty)
			return;
		// The money or the stock may have shrunk since the amount was chosen.
		uint32_t limit = Shop::GetLimit(detail, entry, shop->GetMoney(), purchase);
		uint8_t amount = (uint8_t)std::min<uint32_t>(*count, limit);
		if (detail.itemID == 0 || amount == 0)
			return;
		if (purchase)
			PlayerPurchaseShop(detail.itemID, detail.count, amount, shop->GetIgnoreCap(), shop->GetInBackpack());
		else
			PlayerSaleShop(detail.itemID, detail.count, amount);
		return;
	}

	// A line was chosen.
	if (empty) {
		*count = 0;
		preview->SetItem(NULL);
		bar->SetMaxValue(0);
		*price = 0;
		return;
	}
	uint32_t limit = Shop::GetLimit(detail, entry, shop->GetMoney(), purchase);
	if (limit > 0) {
		bar->SetMaxValue((float)limit);
		// The bar keeps the amount chosen before, cut into 1 to the new limit.
		bar->SetValue((float)*count);
		*price = Shop::GetTotal(*count, unit);
	}
	else {
		*count = 0;
		*price = 0;
		bar->SetMaxValue(0);
	}
	preview->SetItem(PreviewItem(detail));
}

void Game::onTrade(Windows*, Window* wnd, WindowElementButton* accept, bool reject) {
	LOCKCLASS lockClass(lockGame);
	if (wnd)
		wnd->SetAction(ACT_CLOSE);
	if (!trade)
		return;

	if (reject) {
		// A window that no longer shows the trade (a newer one took the model) cancels nothing.
		if (accept && trade->GetButton() != accept)
			return;
		trade->SetContainer(NULL);
		trade->SetButton(NULL);
		if (trade->GetContainerP1() || trade->GetContainerP2())
			PlayerCancelTrade();
		return;
	}

	// The click flipped the switch: pressed now, the acceptance goes; released, it is
	// pressed again, since an acceptance cannot be taken back.
	if (!accept)
		return;
	if (accept->GetPressed())
		PlayerAcceptTrade();
	else
		accept->SetPressed(true);
}

void Game::onTextWindow(Windows*, Window* wnd, uint32_t textID, std::string* text) {
	LOCKCLASS lockClass(lockGame);
	if (wnd)
		wnd->SetAction(ACT_CLOSE);
	PlayerTextWindow(textID, text ? *text : std::string());
}

void Game::onHouseWindow(Windows*, Window* wnd, uint8_t listID, uint32_t textID, std::string* text) {
	LOCKCLASS lockClass(lockGame);
	if (wnd)
		wnd->SetAction(ACT_CLOSE);
	PlayerHouseWindow(listID, textID, text ? *text : std::string());
}

void Game::MoveCountedThing(Window* wnd, ThingData* record) {
	LOCKCLASS lockClass(lockGame);
	if (!record)
		return;
	if (!wnd) {
		delete_debug(record, M_PLACE);
		return;
	}
	// The move goes once: a second accept before the window has gone finds no amount.
	if (record->scroll) {
		uint8_t chosen = *record->scroll;
		record->scroll = NULL;
		// Never more than the stack held when it was dropped.
		record->count = std::min(chosen, record->count);
		if (record->count > 0)
			PlayerMoveThing(record->fromPos, record->itemId, record->fromStackPos, record->toPos, record->count);
	}
	wnd->SetAction(ACT_CLOSE);
}
