// The controller's actions of the start, login, server-list, add-favourite and
// update windows: choosing the login target from the server lists, editing the
// favourites, opening a server's web pages, and the end of an update.

#include "game/game.h"

#include <cstdio>

#include "core/logger.h"
#include "core/paths.h"
#include "core/tools.h"
#include "gui/window.h"
#include "services/servers.h"
#include "services/updater.h"

namespace {

// The login window's elements by number: account field, password field, server list
// (simple mode) and server name field (full mode); the last two may be 0.
enum LoginElements {
	LOGIN_ACCOUNT = 0,
	LOGIN_PASSWORD = 1,
	LOGIN_SERVERLIST = 2,
	LOGIN_SERVERNAME = 3,
	LOGIN_ELEMENTS = 4,
};

// The add-favourite window's fields, in the order its handler reads them.
enum FavoriteFields {
	FAVORITE_NAME = 0,
	FAVORITE_HOST = 1,
	FAVORITE_PORT = 2,
	FAVORITE_PROTOCOL = 3,
	FAVORITE_UPDATEURL = 4,
	FAVORITE_WEBSITEURL = 5,
	FAVORITE_CREATEACCOUNTURL = 6,
	FAVORITE_FIELDS = 7,
};

// A field kept by number, looked up again: null once its window has closed.
WindowElementTextarea* Field(const ElementNumbers& fields, size_t index) {
	return (index < fields.size() ? GUIObjects::FindElementAs<WindowElementTextarea>(fields[index]) : NULL);
}

// The selected row and the number of rows of a plain list or of the favourites table.
bool GetSelection(WindowElement* list, int& option, int& size) {
	if (WindowElementMemo* memo = dynamic_cast<WindowElementMemo*>(list)) {
		option = memo->GetOption();
		size = memo->GetOptionsSize();
		return true;
	}
	if (WindowElementTableMemo* table = dynamic_cast<WindowElementTableMemo*>(list)) {
		option = table->GetOption();
		size = table->GetOptionsSize();
		return true;
	}
	return false;
}

}

void Game::onServers(ElementNumbers loginFields) {
	LOCKCLASS lockClass(lockGame);

	if (!wnds)
		return;
	wnds->CloseWindows(WND_SERVERS, false);
	wnds->OpenWindow(WND_SERVERS, this, &loginFields);
}

void Game::onSetServer(WindowElementTableMemo* memo, ElementNumbers loginFields) {
	LOCKCLASS lockClass(lockGame);

	if (!servers || loginFields.size() < LOGIN_ELEMENTS)
		return;

	// Without the login window there is no list to read and no name to write.
	WindowElementList* list = GUIObjects::FindElementAs<WindowElementList>(loginFields[LOGIN_SERVERLIST]);
	WindowElementTextarea* nameField = Field(loginFields, LOGIN_SERVERNAME);

	Server server;
	if (!memo && list)
		server = servers->GetFavoriteServer(list->GetOption());
	else if (memo && nameField)
		server = servers->GetFavoriteServer(memo->GetOption());
	else
		return;
	if (server.host.empty())
		return;

	// The server list opens on the target's own favourite and reselects it after every
	// rebuild: that is no other server, so the remembered account and what was typed stay.
	bool sameServer = (server.name == host.name);
	Host target = host;
	if (!sameServer) {
		target.account = "";
		target.password = "";
	}
	target.host = server.host;
	target.port = server.port;
	target.update = server.updateURL;
	target.name = server.name;
	target.protocol = server.protocol;
	target.website = server.websiteURL;
	target.createacc = server.createAccountURL;
	SetHost(target);

	if (memo) {
		if (!sameServer) {
			if (WindowElementTextarea* account = Field(loginFields, LOGIN_ACCOUNT))
				account->SetText("");
			if (WindowElementTextarea* password = Field(loginFields, LOGIN_PASSWORD))
				password->SetText("");
		}
		nameField->SetText(server.name);
	}
}

void Game::onAddFavoriteServer(bool openWindow, ElementNumbers loginFields, ElementNumbers favoriteFields) {
	LOCKCLASS lockClass(lockGame);

	if (openWindow) {
		// What the login window holds is remembered for the login; a login window that
		// has closed leaves the remembered account as it is.
		WindowElementTextarea* account = Field(loginFields, LOGIN_ACCOUNT);
		WindowElementTextarea* password = Field(loginFields, LOGIN_PASSWORD);
		if (account && password) {
			Host target = host;
			target.account = account->GetText();
			target.password = password->GetText();
			SetHost(target);
		}

		if (wnds) {
			wnds->CloseWindows(WND_ADDFAVORITE, false);
			wnds->OpenWindow(WND_ADDFAVORITE, this, &loginFields);
		}
		return;
	}

	// The fields are the add-favourite window's own; a window closed before its action
	// ran leaves nothing to save, and the player is told.
	WindowElementTextarea* texts[FAVORITE_FIELDS] = { NULL };
	for (size_t i = 0; i < FAVORITE_FIELDS; i++)
		texts[i] = (i == FAVORITE_PROTOCOL ? NULL : Field(favoriteFields, i));
	WindowElementList* protocols = (favoriteFields.size() == FAVORITE_FIELDS ?
		GUIObjects::FindElementAs<WindowElementList>(favoriteFields[FAVORITE_PROTOCOL]) : NULL);
	bool complete = (protocols != NULL);
	for (size_t i = 0; i < FAVORITE_FIELDS; i++)
		if (i != FAVORITE_PROTOCOL && !texts[i])
			complete = false;
	if (!complete) {
		Logger::AddLog("Game::onAddFavoriteServer()", "The add-favourite window's fields have gone", LOG_WARNING);
		ShowMessage("ERROR_MESSAGE_14");
		return;
	}

	Server server;
	server.name = texts[FAVORITE_NAME]->GetText();
	server.host = texts[FAVORITE_HOST]->GetText();
	server.port = texts[FAVORITE_PORT]->GetText();
	server.protocol = protocols->GetElement().text;
	server.updateURL = texts[FAVORITE_UPDATEURL]->GetText();
	server.websiteURL = texts[FAVORITE_WEBSITEURL]->GetText();
	server.createAccountURL = texts[FAVORITE_CREATEACCOUNTURL]->GetText();
	server.promoted = false;

	// A favourite without a name, or one of a promoted server's name, is refused:
	// then nothing of it changes, the player's files included.
	const bool added = servers ? servers->AddFavoriteServer(server) : !server.name.empty();

	// The favourite of the current login target gets a new address: the player's
	// files of that server follow it to the folder of the new one.
	if (added && host.name == server.name) {
		std::string oldName = Paths::ServerFolderName(host.host, host.port);
		std::string newName = Paths::ServerFolderName(server.host, server.port);
		if (host.host + "." + host.port != server.host + "." + server.port) {
			// Both come from what the player typed or a file: each must stay one folder inside "./data/".
			if (!oldName.empty() && !newName.empty())
				rename(("./data/" + oldName).c_str(), ("./data/" + newName).c_str());
			else
				Logger::AddLog("Game::onAddFavoriteServer()", "Refused to move the folder of \"" + server.name +
					"\": its host or port does not name a folder", LOG_WARNING);
		}
	}

	Host target = host;
	target.name = server.name;
	SetHost(target);

	if (servers) {
		// The server list, if it is open, is rebuilt; its handlers look the login fields up.
		servers->UpdateContainers(loginFields);
	}
	if (wnds)
		wnds->CloseWindows(WND_ADDFAVORITE, false);
}

void Game::onRemoveFavoriteServer(WindowElementTableMemo* memo, ElementNumbers loginFields) {
	LOCKCLASS lockClass(lockGame);

	if (!servers || !memo)
		return;
	servers->RemoveFavoriteServer(memo->GetOption());
	servers->UpdateContainers(loginFields);
}

void Game::onSortFavoriteServers(WindowElementTableMemo* memo, int column) {
	LOCKCLASS lockClass(lockGame);

	if (!servers || !memo)
		return;
	servers->SortFavorites(column);
	servers->UpdateFavoritesMemo(memo);
	servers->SaveFavorites();
}

void Game::onMoveFavoriteServer(WindowElementTableMemo* memo, int step, ElementNumbers) {
	LOCKCLASS lockClass(lockGame);

	if (!servers || !memo)
		return;
	int option = memo->GetOption();
	int size = memo->GetOptionsSize();
	if (option + step >= size || option + step < 0)
		return;

	servers->MoveFavoriteServer(option, step);
	servers->UpdateFavoritesMemo(memo);
	memo->SetOption((uint16_t)(option + step), true);
}

void Game::onGoToURLServer(WindowElement* memo, int number, bool website) {
	LOCKCLASS lockClass(lockGame);

	int option = 0;
	int size = 0;
	if (!servers || !GetSelection(memo, option, size) || size == 0)
		return;

	Server server;
	switch (number) {
		case 0: server = servers->GetOnlineServer(option); break;
		case 1: server = servers->GetFavoriteServer(option); break;
		case 2: server = servers->GetWebsiteServer(option); break;
		default: return;
	}

	if (website && !server.websiteURL.empty())
		PostOpenBrowser(server.websiteURL);
	else if (!server.createAccountURL.empty())
		PostOpenBrowser(server.createAccountURL);
}

void Game::onHomePage() {
	std::string website = GetHost().website;
	if (!website.empty())
		PostOpenBrowser(website);
}

void Game::onUpdate(Windows*, Window* wnd) {
	LOCKCLASS lockClass(lockGame);

	if (!updater)
		return;
	// Only the loop of this window stops; its steps (a log-in's) run on its thread as it ends.
	if (wnd)
		updater->StopUpdating(wnd->objectID);
	updater->SetContainer(NULL);
}
