// The channels dialog and the add-VIP dialog.

#include "windows/catalogue.h"

#include <boost/bind/bind.hpp>

#include "core/allocator.h"
#include "game/channel.h"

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
	memo->SetOption(0, false);

	WindowElementText* label = new(M_PLACE) WindowElementText;
	label->Create(ALIGN_V_BOTTOM, 0, 0, 65535, layout.wndTemplate);
	label->ApplyElementINI(layout.ini, "TEXT_PRIVATE");
	label->SetText(GetText("CHANNELSLIST_0"));

	WindowElementTextarea* name = new(M_PLACE) WindowElementTextarea;
	name->Create(ALIGN_V_BOTTOM, 0, 0, 0, 0, true, false, layout.wndTemplate);
	name->ApplyElementINI(layout.ini, "TEXTAREA_PRIVATE");
	name->SetLocks(true, false);

	WindowElementButton* button = new(M_PLACE) WindowElementButton;
	button->Create(ALIGN_H_RIGHT | ALIGN_V_BOTTOM, BUTTON_NORMAL, 0, 0, 0, 0, layout.wndTemplate);
	button->ApplyElementINI(layout.ini, "BUTTON_LOGIN");
	button->SetText(GetText("CHANNELSLIST_1"));

	// The handler reads the selected row and the typed name when it runs.
	Callback open = boost::bind(&Game::onOpenChannel, game, wnds, wnd, &memo->option, name->GetTextPtr());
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

	WindowElementTextarea* name = new(M_PLACE) WindowElementTextarea;
	name->Create(0, 0, 0, 0, 0, true, false, layout.wndTemplate);
	name->ApplyElementINI(layout.ini, "TEXTAREA");
	name->SetLocks(true, false);

	WindowElementButton* button = new(M_PLACE) WindowElementButton;
	button->Create(ALIGN_H_RIGHT, BUTTON_NORMAL, 0, 0, 0, 0, layout.wndTemplate);
	button->ApplyElementINI(layout.ini, "BUTTON_ADD");
	button->SetText(GetText("ADDVIP_0"));

	Callback add = boost::bind(&Game::onAddVIP, game, wnds, wnd, name->GetTextPtr());
	name->SetAction(add);
	button->SetAction(add);

	wnd->AddElement(name);
	wnd->AddElement(button);
	wnd->SetActiveElement(name);
	wnds->AddWindow(wnd);
	return wnd;
}
