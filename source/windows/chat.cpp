// The channels dialog and the add-VIP dialog.

#include "windows/catalogue.h"

#include <boost/bind/bind.hpp>

#include "core/allocator.h"
#include "game/channel.h"

// The channels are copied into a local list, and each one becomes a row in that order. Returns
// NULL, with nothing added to wnds, when the layout gives no window.
Window* WindowCatalogue::OpenChannelsListWindow(Windows* wnds, Game* game) {
	std::list<Channel> channels = game->GetChannels();

	WindowLayout layout;
	Window* wnd = layout.OpenSized(wnds, WND_CHANNELSLIST, PLACE_HALVES);
	if (!wnd)
		return NULL;

	WindowElementMemo* memo = layout.NewMemo("MEMO_LIST");
	memo->SetLocks(true, true);
	for (std::list<Channel>::iterator it = channels.begin(); it != channels.end(); ++it)
		memo->AddElement(TextString(it->GetName(), 215), true, false);
	// The first row is chosen once the rows are in, so confirming straight away has a row to act
	// on.
	memo->SetOption(0, false);

	WindowElementText* label = layout.NewCaption("TEXT_PRIVATE", "CHANNELSLIST_0", ALIGN_V_BOTTOM);

	WindowElementTextarea* name = layout.NewField("TEXTAREA_PRIVATE", ALIGN_V_BOTTOM);
	name->SetLocks(true, false);

	WindowElementButton* button = layout.NewButton("BUTTON_LOGIN", GetText("CHANNELSLIST_1"), ALIGN_H_RIGHT | ALIGN_V_BOTTOM);

	// The handler reads the selected row and the typed name when it runs.
	Callback open = boost::bind(&Game::onOpenChannel, game, wnds, wnd, &memo->option, name->GetTextPtr());
	// One callback serves the window, a double click, Enter in the field and the button. It holds
	// raw pointers into memo and name, so both elements must live as long as it can run.
	wnd->AddExecuteFunction(open);
	memo->SetDblAction(open);
	name->SetAction(open);
	button->SetAction(open);

	wnd->AddElement(memo);
	wnd->AddElement(label);
	wnd->AddElement(name);
	wnd->AddElement(button);
	wnd->SetActiveElement(memo);
	wnds->AddWindow(wnd);
	return wnd;
}

Window* WindowCatalogue::OpenAddVIPWindow(Windows* wnds, Game* game) {
	WindowLayout layout;
	Window* wnd = layout.OpenSized(wnds, WND_ADDVIP, PLACE_HALVES);
	if (!wnd)
		return NULL;

	WindowElementTextarea* name = layout.NewField("TEXTAREA");
	name->SetLocks(true, false);

	WindowElementButton* button = layout.NewButton("BUTTON_ADD", GetText("ADDVIP_0"), ALIGN_H_RIGHT);

	// Binds the address of the field's text, not its content, so the handler sees what was typed
	// after the window opened.
	Callback add = boost::bind(&Game::onAddVIP, game, wnds, wnd, name->GetTextPtr());
	name->SetAction(add);
	button->SetAction(add);

	wnd->AddElement(name);
	wnd->AddElement(button);
	wnd->SetActiveElement(name);
	wnds->AddWindow(wnd);
	return wnd;
}
