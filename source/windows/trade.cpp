// The trade window, which the trade model draws the two offers into, and the shop window
// of an NPC trader, whose list the shop model fills.

#include "windows/catalogue.h"

#include <boost/bind/bind.hpp>

#include "core/allocator.h"
#include "core/logger.h"
#include "game/shop.h"
#include "game/trade.h"

namespace {

// The text is tied to a cell through the pointer and not given a string, so the cell has to live
// as long as the text does. The type named in the TypePointer has to match the cell's real width:
// "uint8" for the count, "uint32" for the price and the money.
WindowElementText* NewValueText(WindowLayout& layout, const char* key, const char* textKey, TypePointer value) {
	WindowElementText* text = layout.NewLabelled<WindowElementText>(key, textKey, ALIGN_V_BOTTOM, 0);
	text->SetValuePtr(value);
	return text;
}

// The state is handed over once, when the window opens. A later change in the shop does not reach
// the box through this call.
WindowElementCheckBox* NewCheckBox(WindowLayout& layout, const char* key, const char* textKey, bool state) {
	WindowElementCheckBox* box = layout.NewLabelled<WindowElementCheckBox>(key, textKey, ALIGN_V_BOTTOM, 0);
	box->SetState(state);
	return box;
}

}

// Without a trade the window still opens, but its button and container are given to no model and
// no close function is set.
Window* WindowCatalogue::OpenTradeWindow(Windows* wnds, Game* game) {
	WindowLayout layout;
	Window* wnd = layout.OpenSized(wnds, WND_TRADE, PLACE_HALVES, LIMIT_TALLER);
	if (!wnd)
		return NULL;

	WindowElementContainer* container = new(M_PLACE) WindowElementContainer;
	// Created with no place or size of its own; the layout file's section, applied right after,
	// supplies them.
	container->Create(0, 0, 0, 0, 0, false, false, layout.wndTemplate);
	container->ApplyElementINI(layout.ini, "TRADE_CONTAINER");
	container->SetLocks(false, true);

	// Shown by the model once both offers are known.
	WindowElementButton* accept = layout.NewButton("BUTTON_ACCEPT", GetText("TRADE_0"), ALIGN_V_BOTTOM, BUTTON_SWITCH);
	accept->SetVisible(false);
	// The last argument tells a refusal (true) from an acceptance (false). The cast is needed
	// because bind stores what it is given: a bare NULL could be kept as a number, which does not
	// convert to a Window pointer when the handler runs.
	accept->SetAction(boost::bind(&Game::onTrade, game, wnds, (Window*)NULL, accept, false));
	WindowElementButton* reject = layout.NewButton("BUTTON_REJECT", GetText("TRADE_1"), ALIGN_V_BOTTOM);
	reject->SetAction(boost::bind(&Game::onTrade, game, wnds, wnd, accept, true));

	wnd->AddElement(container);
	wnd->AddElement(accept);
	wnd->AddElement(reject);

	Trade* trade = game->GetTrade();
	if (trade) {
		// The model gets the same two elements that were added to the window, so its pointers are
		// good only while the window exists.
		trade->SetButton(accept);
		trade->SetContainer(container);
		// Closing the window counts as a refusal, like the reject button, but here no window is
		// handed over.
		wnd->AddCloseFunction(boost::bind(&Game::onTrade, game, wnds, (Window*)NULL, accept, true));
	}
	wnds->AddWindow(wnd);
	return wnd;
}

Window* WindowCatalogue::OpenShopWindow(Windows* wnds, Game* game) {
	Shop* shop = game->GetShop();
	if (!shop) {
		Logger::AddLog("Windows::OpenWindow()", "Pointer to shop is NULL!", LOG_WARNING);
		return NULL;
	}

	WindowLayout layout;
	if (!layout.Open(wnds, WND_SHOP))
		return NULL;

	Window* wnd = layout.NewWindow();
	std::string name = shop->GetName();
	// Replaces the title NewWindow took from the table. With "Shop" as the text and "Sam" as the
	// trader it reads "Shop: Sam"; an empty name leaves out the colon too.
	wnd->SetTitle(GetText("SHOP_T") + (name.empty() ? std::string() : ": " + name));
	SizeAndPlace(wnds, wnd, layout.width, layout.height, PLACE_HALVES, LIMIT_TALLER);

	// The window's own cells, released by its close signal.
	uint8_t* count = new(M_PLACE) uint8_t(0);
	// Both cells are on the heap because the bar, the texts and the handlers keep their addresses
	// after this function returns.
	uint32_t* price = new(M_PLACE) uint32_t(0);

	WindowElementButton* buy = layout.NewButton("BUTTON_BUY", GetText("SHOP_0"), 0, BUTTON_SWITCH);
	// Has to agree with SetPurchase(true) below: the window opens in buying mode.
	buy->SetPressed(true);
	WindowElementButton* sell = layout.NewButton("BUTTON_SELL", GetText("SHOP_1"), 0, BUTTON_SWITCH);

	WindowElementMemo* memo = layout.NewMemo("MEMO");
	memo->SetLocks(false, true);

	// Inert until a line gives it a range.
	WindowElementScrollBar* bar = new(M_PLACE) WindowElementScrollBar;
	bar->Create(ALIGN_V_BOTTOM, 0, 0, 0, layout.wndTemplate);
	bar->ApplyElementINI(layout.ini, "SCROLL");
	// The amount text below is bound to this same cell, so the bar and the text need no code to
	// keep them equal. One byte limits the amount to 255.
	bar->SetValuePtr(TypePointer("uint8", count));
	bar->SetMinValue(1);
	bar->SetMaxValue(0);

	WindowElementText* amountText = NewValueText(layout, "TEXT_AMMOUNT", "SHOP_2", TypePointer("uint8", count));
	WindowElementText* priceText = NewValueText(layout, "TEXT_PRICE", "SHOP_3", TypePointer("uint32", price));
	// The money cell is the shop's own, unlike the count and the price, which were made for this
	// window.
	WindowElementText* moneyText = NewValueText(layout, "TEXT_MONEY", "SHOP_4", TypePointer("uint32", shop->GetMoneyPtr()));

	WindowElementItemContainer* preview = new(M_PLACE) WindowElementItemContainer;
	preview->Create(ALIGN_V_BOTTOM, 0, 0, 0, 0, NULL, layout.wndTemplate);
	preview->ApplyElementINI(layout.ini, "ITEM_PREVIEW");

	WindowElementCheckBox* ignoreCap = NewCheckBox(layout, "CHECKBOX_IGNORECAP", "SHOP_5", shop->GetIgnoreCap());
	WindowElementCheckBox* inBackpack = NewCheckBox(layout, "CHECKBOX_INBACKPACK", "SHOP_6", shop->GetInBackpack());
	WindowElementButton* ok = layout.NewButton("BUTTON_OK", GetText("SHOP_7"), ALIGN_V_BOTTOM);

	// The handler gets these as untyped pointers, so their order is the only thing that tells them
	// apart: the memo is 0, the count 7, the price 8, the money 9. A change of order or type here
	// compiles without a warning and has to be matched in Game::onShop.
	std::vector<void*> pointers = { memo, bar, preview, buy, sell, ignoreCap, inBackpack, count, price, shop->GetMoneyPtr() };
	// The lambda refers to locals but is called only inside this function. What it returns is a
	// bind object with its own copy of the pointer list, so the stored callbacks do not depend on
	// those locals.
	auto handler = [&](Window* window, int sw, bool scroll, bool accept, bool checkboxes) -> Callback {
		return boost::bind(&Game::onShop, game, wnds, window, pointers, sw, scroll, accept, checkboxes);
	};
	bar->SetAction(handler(NULL, 0, true, false, false));
	memo->SetAction(handler(NULL, 0, false, false, false));
	// The number is 1 for buying and 2 for selling; the handlers that do not switch the mode pass
	// 0.
	buy->SetAction(handler(NULL, 1, false, false, false));
	sell->SetAction(handler(NULL, 2, false, false, false));
	ok->SetAction(handler(NULL, 0, false, true, false));
	ignoreCap->SetAction(handler(NULL, 0, false, false, true));
	inBackpack->SetAction(handler(NULL, 0, false, false, true));

	// The first line is chosen at once, so that the bar, the amount, the price and the
	// preview are those of the first offer when the window is first drawn.
	shop->FillMemo(memo, true);
	memo->SetOption(0, true);
	shop->SetMemo(memo);
	shop->SetPurchase(true);

	wnd->AddElement(buy);
	wnd->AddElement(sell);
	wnd->AddElement(memo);
	wnd->AddElement(bar);
	wnd->AddElement(amountText);
	wnd->AddElement(priceText);
	wnd->AddElement(moneyText);
	wnd->AddElement(preview);
	wnd->AddElement(ignoreCap);
	wnd->AddElement(inBackpack);
	wnd->AddElement(ok);
	// The same arguments as the OK button, so that executing the window accepts the offer in the
	// same way.
	wnd->AddExecuteFunction(handler(NULL, 0, false, true, false));
	// The one handler that carries the window, which marks it as the close signal.
	wnd->AddCloseFunction(handler(wnd, 0, false, false, false));
	wnds->AddWindow(wnd);
	return wnd;
}
