// The counter, which asks how many pieces of a dropped stack to move, and the text and
// house-text windows, which hand an edited text back to the server.

#include "windows/catalogue.h"

#include <functional>

#include <boost/bind/bind.hpp>

#include "core/allocator.h"
#include "world/item.h"
#include "world/thing.h"

namespace {

// What OK hands back: a paste may have put more in the box than typing allows, and the
// server is never sent more than the length it set.
std::string* SentText(WindowElementTextarea* textarea, uint32_t maxLength) {
	std::string* text = textarea->GetTextPtr();
	if (maxLength != 0 && text->length() > maxLength)
		text->resize(maxLength);
	return text;
}

// The text and house-text windows: an editable box with the server's text and an OK button,
// which hands send the window and the text.
Window* OpenTextBox(Windows* wnds, WINDOW_TYPE type, bool fixedSize, const std::string& text, uint32_t maxLength,
	const char* okKey, std::function<void(Window*, std::string*)> send)
{
	WindowLayout layout;
	if (!layout.Open(wnds, type))
		return NULL;

	Window* wnd = layout.NewWindow();
	// The house list's box has its own size whatever the layout file says.
	if (fixedSize)
		WindowCatalogue::SizeAndPlace(wnds, wnd, 192, 240, PLACE_HALVES, LIMIT_ANY);
	else
		WindowCatalogue::SizeAndPlace(wnds, wnd, layout.width, layout.height, PLACE_HALVES, LIMIT_ANY);

	WindowElementTextarea* textarea = layout.NewField("TEXTAREA", 0, true, true);
	textarea->SetText(text);
	// Typing stops at the length the server allows; 0 allows any.
	textarea->SetMaxLength(maxLength);
	textarea->SetLocks(true, true);

	WindowElementButton* ok = layout.NewButton("BUTTON_OK", WindowCatalogue::GetText(okKey), ALIGN_H_RIGHT);
	ok->SetAction([=]() { send(wnd, SentText(textarea, maxLength)); });

	wnd->AddElement(textarea);
	wnd->AddElement(ok);
	wnd->SetActiveElement(textarea);
	wnds->AddWindow(wnd);
	return wnd;
}

}

Window* WindowCatalogue::OpenCounterWindow(Windows* wnds, Game* game, ThingData* moveData) {
	WindowLayout layout;
	Window* wnd = layout.OpenSized(wnds, WND_COUNTER, PLACE_HALVES);
	if (!wnd)
		return NULL;

	WindowElementItemContainer* preview = new(M_PLACE) WindowElementItemContainer;
	preview->Create(0, 0, 0, 0, 0, NULL, layout.wndTemplate);
	preview->ApplyElementINI(layout.ini, "ITEM_PREVIEW");
	Item* item = new(M_PLACE) Item();
	item->SetID(moveData->itemId);
	item->SetCount(moveData->count);
	preview->SetItem(item);

	// The bar starts at the whole stack and can never go past it; the preview draws the
	// count the bar sets.
	WindowElementScrollBar* bar = new(M_PLACE) WindowElementScrollBar;
	bar->Create(0, 0, 0, 0, layout.wndTemplate);
	bar->ApplyElementINI(layout.ini, "SCROLL");
	bar->SetValuePtr(TypePointer("uint8", &item->count));
	bar->SetMinValue(1);
	bar->SetMaxValue(moveData->count);
	bar->SetAlwaysActive(true);
	moveData->scroll = &item->count;

	WindowElementButton* accept = layout.NewButton("BUTTON_ACCEPT", GetText("COUNTER_0"));
	WindowElementButton* reject = layout.NewButton("BUTTON_REJECT", GetText("COUNTER_1"));

	Callback move = boost::bind(&Game::onMakeAction, game, wnds, wnd, (uint8_t)ACTION_MOVETO, (void*)moveData);
	accept->SetAction(move);
	wnd->AddExecuteFunction(move);
	reject->SetAction(boost::bind(&Window::SetAction, wnd, (unsigned char)ACT_CLOSE));
	// Every way of closing releases the record, once.
	wnd->AddCloseFunction(boost::bind(&Game::onMakeAction, game, wnds, (Window*)NULL, (uint8_t)ACTION_MOVETO, (void*)moveData));

	wnd->AddElement(preview);
	wnd->AddElement(bar);
	wnd->AddElement(accept);
	wnd->AddElement(reject);
	wnd->SetActiveElement(bar);
	wnds->AddWindow(wnd);
	return wnd;
}

Window* WindowCatalogue::OpenTextWindow(Windows* wnds, Game* game, uint32_t textID, std::string text, uint32_t maxLength) {
	return OpenTextBox(wnds, WND_TEXT, false, text, maxLength, "TEXT_0",
		[=](Window* wnd, std::string* sent) { game->onTextWindow(wnds, wnd, textID, sent); });
}

Window* WindowCatalogue::OpenHouseTextWindow(Windows* wnds, Game* game, uint8_t listID, uint32_t textID, std::string text,
	uint32_t maxLength)
{
	return OpenTextBox(wnds, WND_HOUSETEXT, true, text, maxLength, "HOUSETEXT_0",
		[=](Window* wnd, std::string* sent) { game->onHouseWindow(wnds, wnd, listID, textID, sent); });
}
