// The login window, in its simple mode (a list of the promoted servers) and its full
// mode (the server's name and a button to the server list), and the server-list
// window, whose three pages the server directory fills.

#include "windows/catalogue.h"

#include <algorithm>

#include <boost/bind/bind.hpp>

#include "core/allocator.h"
#include "services/servers.h"

namespace {

WindowElementText* NewLabel(WindowLayout& layout, const char* key, const char* textKey) {
	// As wide as its text: a wider label would lie over the field beside it and take
	// the clicks meant for the field.
	std::string text = WindowCatalogue::GetText(textKey);
	WindowElementText* label = new(M_PLACE) WindowElementText;
	label->Create(0, 0, 0, 65535, layout.wndTemplate);
	label->ApplyElementINI(layout.ini, key);
	label->SetText(text);
	label->SetSize((unsigned short)(layout.GetTextWidth(text, label->fontSize) + 1), label->height);
	label->SetEnabled(false);
	return label;
}

// The server directory lets go of the pages of a server-list window that closes.
void ReleasePages(Game* game, WindowElementContainer* tab) {
	Servers* servers = game->GetServers();
	if (servers)
		servers->ReleaseContainers(tab);
}

}

Window* WindowCatalogue::OpenLoginWindow(Windows* wnds, Game* game) {
	Host host = game->GetHost();
	bool simple = Game::adminOptions.simpleLogin;

	WindowLayout layout;
	Window* wnd = layout.OpenSized(wnds, WND_LOGIN, PLACE_HALVES, LIMIT_OWN, true);
	if (!wnd)
		return NULL;

	WindowElementTextarea* account = layout.NewFieldShowing("TEXTAREA_ACCOUNT", host.account);
	// The password is shown as stars, kept in no history and never copied out.
	WindowElementTextarea* password = layout.NewField("TEXTAREA_PASSWORD");
	password->SetHidden(true);
	WindowElementButton* loginButton = layout.NewButton("BUTTON_LOGIN", GetText("LOGIN_3"));
	WindowElementText* accountLabel = NewLabel(layout, "TEXT_ACCOUNT", "LOGIN_0");
	WindowElementText* passwordLabel = NewLabel(layout, "TEXT_PASSWORD", "LOGIN_1");

	WindowElementList* serverList = NULL;
	WindowElementText* serverLabel = NULL;
	WindowElementTextarea* serverName = NULL;
	WindowElementButton* serversButton = NULL;
	if (simple) {
		serverList = new(M_PLACE) WindowElementList;
		serverList->Create(0, 0, 0, 0, 0, layout.wndTemplate);
		serverList->ApplyElementINI(layout.ini, "LIST_SERVERS");
		// The promoted favourites come first; the list ends with them.
		Servers* servers = game->GetServers();
		int32_t selected = -1;
		if (servers) {
			for (int32_t i = 0; ; i++) {
				Server server = servers->GetFavoriteServer(i);
				if (server.host.empty() || !server.promoted)
					break;
				serverList->AddElement(TextString(server.name, 215), true);
			}
			selected = servers->GetFavoriteNum(host.name);
		}
		// Chosen before the handler is bound: opening the window changes no login target.
		serverList->SetOption((uint16_t)(selected < 0 ? 0 : selected));
		serverLabel = NewLabel(layout, "TEXT_SERVERS", "LOGIN_2");
	}
	else {
		serverName = layout.NewFieldShowing("TEXTAREA_SERVER", host.name);
		serverName->SetEnabled(false);
		serversButton = layout.NewButton("BUTTON_SERVERS", GetText("LOGIN_2"));
	}

	std::vector<void*> pointers = { account, password, serverList, serverName };
	// The server list and the add-favourite window outlive this window: they keep the
	// fields by number.
	ElementNumbers fields = { account->objectID, password->objectID, serverList ? serverList->objectID : 0,
		serverName ? serverName->objectID : 0 };

	if (serverList)
		serverList->SetAction(boost::bind(&Game::onSetServer, game, (WindowElementTableMemo*)NULL, fields));
	if (serversButton)
		serversButton->SetAction(boost::bind(&Game::onServers, game, fields));
	Callback login = boost::bind(&Game::onLogin, game, wnds, wnd, pointers);
	account->SetAction(login);
	password->SetAction(login);
	loginButton->SetAction(login);
	wnd->AddExecuteFunction(login);
	wnd->AddCloseFunction(boost::bind(&Windows::CloseWindows, wnds, WND_SERVERS, false));

	wnd->AddElement(account);
	wnd->AddElement(password);
	if (simple) {
		wnd->AddElement(serverList);
		wnd->AddElement(serverLabel);
	}
	else {
		wnd->AddElement(serverName);
		wnd->AddElement(serversButton);
	}
	wnd->AddElement(loginButton);
	wnd->AddElement(accountLabel);
	wnd->AddElement(passwordLabel);
	wnds->AddWindow(wnd);
	return wnd;
}

Window* WindowCatalogue::OpenServersWindow(Windows* wnds, Game* game, ElementNumbers loginFields) {
	WindowLayout layout;
	// The player may make the window larger than it opens, not smaller.
	Window* wnd = layout.OpenSized(wnds, WND_SERVERS, PLACE_HALVES, LIMIT_ANY);
	if (!wnd)
		return NULL;

	// A tab set lays its parts out from the size it is created with and then moves
	// them by the changes: it is created as large as its line makes it, at least as
	// large as its row of tab buttons.
	ElementINI line = WindowElement::GetElementINI(layout.ini, "TAB_SERVERS");
	int tabWidth = std::min(std::max(line.width, 32), 65535);
	int tabHeight = std::min(std::max(line.height, 16), 65535);
	WindowElementTab* tab = new(M_PLACE) WindowElementTab;
	tab->Create(0, 0, 0, (unsigned short)tabWidth, (unsigned short)tabHeight, false, false, layout.wndTemplate);
	tab->ApplyElementINI(layout.ini, "TAB_SERVERS");
	WindowElementContainer* pages[3];
	const char* captions[3] = { "SERVERS_0", "SERVERS_1", "SERVERS_2" };
	for (int i = 0; i < 3; i++)
		pages[i] = tab->AddTab(GetText(captions[i]), false).second;
	// The favourites page is shown first; tabs count from 1.
	tab->SetActiveTabByNumber(2);
	tab->SetLocks(true, true);
	wnd->AddElement(tab);

	Servers* servers = game->GetServers();
	if (servers) {
		servers->SetContainers(tab, pages[0], pages[1], pages[2]);
		servers->UpdateContainers(loginFields);
		wnd->AddCloseFunction(boost::bind(&ReleasePages, game, (WindowElementContainer*)tab));
	}

	wnds->AddWindow(wnd);
	return wnd;
}
