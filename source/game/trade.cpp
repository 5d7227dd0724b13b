/*
 * Holds both sides' offers and the accept button, and lays the offers out in the attached window
 * as two titles above a shared scroll area. Setting an offer changes just the pointer;
 * UpdateContainer() has to run afterwards to show it. Where both locks are needed, the windows'
 * lock is taken before lockTrade. Both must be recursive, because UpdateContainer() calls
 * SetButtonVisibility() while holding them.
 */
#include "game/trade.h"

#include <algorithm>

#include "media/ad2d.h"
#include "core/allocator.h"
#include "world/container.h"
#include "gui/window.h"

namespace {

// The title above an offer: the name the server gave the offered container.
std::string OfferTitle(Container* offer) {
	return offer ? offer->GetName() : std::string();
}

WindowElementText* OfferTitleText(int x, int y, const std::string& title, WindowTemplate* wndTemplate) {
	WindowElementText* text = new(M_PLACE) WindowElementText;
	text->Create(0, x, y, 65535, wndTemplate);
	text->SetText(title);
	text->SetBorder(1);
	text->SetColor(0.8f, 0.8f, 0.8f, 1.0f);
	return text;
}

// Two columns of slots, the first at left inside the items area.
void AddOfferSlots(WindowElementContainer* items, Container* offer, int left, WindowTemplate* wndTemplate) {
	// Slot 3 lands in the right column of the second row, at left + 32 and y = 37. Each slot is
	// given the offer itself, so the offer has to outlive the slots.
	int places = offer->GetPlaces();
	for (int i = 0; i < places; i++) {
		WindowElementItemContainer* slot = new(M_PLACE) WindowElementItemContainer;
		slot->Create(0, left + (i % 2) * 32, 5 + (i / 2) * 32, 32, 32, offer, wndTemplate);
		slot->SetSlot(i);
		items->AddElement(slot);
	}
}

}

Trade::Trade() : button(NULL), tradeP1(NULL), tradeP2(NULL) { }

Trade::~Trade() { }

void Trade::SetContainerP1(Container* container) {
	LOCKCLASS lockClass(lockTrade);
	tradeP1 = container;
}

Container* Trade::GetContainerP1() {
	LOCKCLASS lockClass(lockTrade);
	return tradeP1;
}

void Trade::SetContainerP2(Container* container) {
	LOCKCLASS lockClass(lockTrade);
	tradeP2 = container;
}

Container* Trade::GetContainerP2() {
	LOCKCLASS lockClass(lockTrade);
	return tradeP2;
}

void Trade::SetButton(WindowElementButton* button) {
	LOCKCLASS lockClass(lockTrade);
	this->button = button;
}

WindowElementButton* Trade::GetButton() {
	LOCKCLASS lockClass(lockTrade);
	return button;
}

void Trade::SetContainer(WindowElementContainer* container) {
	view.AttachLocked(lockTrade, container);
}

// A window with a close action pending counts as not shown, even though its container is still
// attached.
bool Trade::IsShown() {
	LOCKCLASS lockClass1(Windows::lockWindows);
	LOCKCLASS lockClass2(lockTrade);
	WindowElementContainer* container = view.Get();
	Window* window = (container ? container->GetWindow() : NULL);
	if (!window)
		return false;
	return std::find(window->actions.begin(), window->actions.end(), (uint8_t)ACT_CLOSE) == window->actions.end();
}

void Trade::SetButtonVisibility(bool state) {
	LOCKCLASS lockClass1(Windows::lockWindows);
	LOCKCLASS lockClass2(lockTrade);
	if (button)
		button->SetVisible(state);
}

// The order matters: the pointers are cleared first, then the view is rebuilt without slots for
// the offers, and last the offers are deleted. Deleting earlier would leave the window drawing
// from freed containers.
void Trade::FreeOffers() {
	Container* first = GetContainerP1();
	Container* second = GetContainerP2();
	SetContainerP1(NULL);
	SetContainerP2(NULL);
	UpdateContainer();
	if (first)
		delete_debug(first, M_PLACE);
	if (second)
		delete_debug(second, M_PLACE);
}

// Rows of 32 plus a margin of 5 above and below, with an odd last slot taking a full row: 4 places
// give 74, 5 give 106 and none give 10.
int Trade::GetOfferHeight(int places) {
	if (places < 0)
		places = 0;
	return (places / 2) * 32 + 10 + (places % 2 ? 32 : 0);
}

void Trade::UpdateContainer() {
	LOCKCLASS lockClass1(Windows::lockWindows);
	LOCKCLASS lockClass2(lockTrade);
	WindowElementContainer* container = view.Get();
	if (!container)
		return;

	container->ClearView();
	Window* window = container->GetWindow();
	WindowTemplate* wndTemplate = container->GetWindowTemplate();
	// A container without a template of its own borrows the window's.
	if (!wndTemplate && window)
		wndTemplate = window->GetWindowTemplate();

	POINT size = container->GetIntSize();
	int w = size.x;
	int h = size.y;

	// The window creates the button hidden; it shows once both offers are known.
	if (tradeP1 && tradeP2)
		SetButtonVisibility(true);

	WindowElementContainer* items = new(M_PLACE) WindowElementContainer;
	// The top 28 pixels are left for the two title lines, at y = 0 and y = 14; a window lower than
	// that gets an area of height 0 and not a negative one.
	items->Create(0, 0, 28, w, (h > 28 ? h - 28 : 0), true, true, wndTemplate);
	items->SetScroll(true);
	items->SetScrollAlwaysVisible(false, true);
	items->SetLocks(false, true);
	// Read after the scroll settings, because the second offer is placed from the right edge of
	// this inner width.
	int cw = items->GetIntSize().x;

	int height = 0;
	if (tradeP1) {
		container->AddElement(OfferTitleText(5, 0, OfferTitle(tradeP1), wndTemplate));
		AddOfferSlots(items, tradeP1, 5, wndTemplate);
		height = GetOfferHeight(tradeP1->GetPlaces());
	}
	if (tradeP2) {
		std::string title = OfferTitle(tradeP2);
		AD2D_Font* font = wndTemplate ? wndTemplate->GetFont() : NULL;
		float textWidth = font ? font->GetTextWidth(title, 14.0f) : 0.0f;
		// Aligned to the right with a margin of 5: a title 60 wide starts at w - 65. Without a
		// font the width counts as 0.
		container->AddElement(OfferTitleText(w - (int)(textWidth + 5), 14, title, wndTemplate));
		// Two columns take 64 pixels, and the other 5 are the right margin.
		AddOfferSlots(items, tradeP2, cw - 69, wndTemplate);
		height = std::max(height, GetOfferHeight(tradeP2->GetPlaces()));
	}

	// The scroll height follows the taller offer, so that both can be reached to their last row.
	items->SetIntSize(0, height);
	container->AddElement(items);
}
