// The channels dialog, the add-VIP dialog and the right-click menu.

#include "windows/catalogue.h"

#include <boost/bind/bind.hpp>

#include "core/allocator.h"
#include "game/channel.h"
#include "media/input.h"

Window* WindowCatalogue::OpenChannelsListWindow(Windows* wnds, Game* game) {
	std::list<Channel> channels = game->GetChannels();

	WindowLayout layout;
	if (!layout.Open(wnds, WND_CHANNELSLIST))
		return NULL;

	Window* wnd = layout.NewWindow();
	SizeAndPlace(wnds, wnd, layout.width, layout.height, PLACE_HALVES);

	WindowElementMemo* memo = new(M_PLACE) WindowElementMemo;
	memo->Create(0, 0, 0, 0, 0, layout.wndTemplate);
	memo->ApplyElementINI(layout.ini, "MEMO_LIST");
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
	if (!layout.Open(wnds, WND_ADDVIP))
		return NULL;

	Window* wnd = layout.NewWindow();
	SizeAndPlace(wnds, wnd, layout.width, layout.height, PLACE_HALVES);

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

Window* WindowCatalogue::OpenMenuWindow(Windows* wnds, Game* game, Mouse* mouse, std::list<MenuData>& rows) {
	WindowLayout layout;
	if (!layout.Open(wnds, WND_MENU))
		return NULL;

	ElementINI textLine = WindowElement::GetElementINI(layout.ini, "TEXT");
	int size = (textLine.fontSize > 0 ? textLine.fontSize : 14);

	Window* wnd = layout.NewWindow();

	int width = 0;
	int height = 0;
	for (std::list<MenuData>::iterator it = rows.begin(); it != rows.end(); ++it) {
		int rowWidth = layout.GetTextWidth(it->text.text, size) + 8;
		if (rowWidth > width)
			width = rowWidth;
		if (it->text.text == "-") {
			height += 8;
			continue;
		}
		WindowElementText* text = new(M_PLACE) WindowElementText;
		text->Create(0, 3, height, (unsigned short)std::min(rowWidth, 65535), layout.wndTemplate);
		text->ApplyElementINI(layout.ini, "TEXT");
		text->SetText(it->text);
		wnd->AddElement(text);
		height += size;
	}
	width = std::min(width, 65535);
	height = std::min(height, 65535);

	int y = 0;
	for (std::list<MenuData>::iterator it = rows.begin(); it != rows.end(); ++it) {
		if (it->text.text == "-") {
			y += 8;
			continue;
		}
		// The highlight keeps a copy of the row and with it takes over the row's data.
		WindowElementSelect* select = new(M_PLACE) WindowElementSelect;
		select->Create(0, 0, y, width, size, mouse, &*it, layout.wndTemplate);
		select->ApplyElementINI(layout.ini, "SELECT");
		select->SetAction(boost::bind(&Game::onMakeAction, game, wnds, wnd, it->action, it->data));
		it->data = NULL;
		wnd->AddElement(select);
		y += size;
	}

	SizeAndPlace(wnds, wnd, width, height, PLACE_OWN);
	POINT outer = wnd->GetSize();

	// Next to the mouse, kept inside the main window.
	POINT screen = wnds->GetWindowSize();
	int x = (mouse ? mouse->curX : 0) - outer.x / 2;
	int top = (mouse ? mouse->curY : 0) - 15;
	if (x + outer.x > screen.x)
		x = screen.x - outer.x;
	if (top + outer.y > screen.y)
		top = screen.y - outer.y;
	wnd->SetPosition(std::max(x, 0), std::max(top, 0), NULL, false);
	wnd->SetAlwaysActive(true);
	wnd->SetElements(wnd->GetElements() & ~ELEMENT_HEADER);

	wnds->AddWindow(wnd);
	return wnd;
}
