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

// The login window's element list: account field, password field, server list
// (simple mode) and server name field (full mode); the last two may be null.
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

WindowElementTextarea* Field(const std::vector<void*>& pointers, size_t index) {
	return (index < pointers.size() ? (WindowElementTextarea*)pointers[index] : NULL);
}

std::string FieldText(const std::vector<void*>& pointers, size_t index) {
	WindowElementTextarea* field = Field(pointers, index);
	return (field ? field->GetText() : std::string());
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

void Game::onServers(std::vector<void*> pointers) {
	LOCKCLASS lockClass(lockGame);

	if (!wnds)
		return;
	wnds->CloseWindows(WND_SERVERS, false);
	wnds->OpenWindow(WND_SERVERS, this, &pointers);
}

void Game::onSetServer(WindowElementTableMemo* memo, std::vector<void*> pointers) {
	LOCKCLASS lockClass(lockGame);

	if (!servers || pointers.size() < LOGIN_ELEMENTS)
		return;

	WindowElementList* list = (WindowElementList*)pointers[LOGIN_SERVERLIST];
	WindowElementTextarea* nameField = (WindowElementTextarea*)pointers[LOGIN_SERVERNAME];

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
			if (WindowElementTextarea* account = Field(pointers, LOGIN_ACCOUNT))
				account->SetText("");
			if (WindowElementTextarea* password = Field(pointers, LOGIN_PASSWORD))
				password->SetText("");
		}
		nameField->SetText(server.name);
	}
}

void Game::onAddFavoriteServer(bool openWindow, std::vector<void*> pointers1, std::vector<void*> pointers2) {
	LOCKCLASS lockClass(lockGame);

	if (openWindow) {
		Host target = host;
		target.account = FieldText(pointers1, LOGIN_ACCOUNT);
		target.password = FieldText(pointers1, LOGIN_PASSWORD);
		SetHost(target);

		if (wnds) {
			wnds->CloseWindows(WND_ADDFAVORITE, false);
			wnds->OpenWindow(WND_ADDFAVORITE, this, &pointers1);
		}
		return;
	}

	if (pointers2.size() < FAVORITE_FIELDS)
		return;

	Server server;
	server.name = FieldText(pointers2, FAVORITE_NAME);
	server.host = FieldText(pointers2, FAVORITE_HOST);
	server.port = FieldText(pointers2, FAVORITE_PORT);
	if (WindowElementList* protocols = (WindowElementList*)pointers2[FAVORITE_PROTOCOL])
		server.protocol = protocols->GetElement().text;
	server.updateURL = FieldText(pointers2, FAVORITE_UPDATEURL);
	server.websiteURL = FieldText(pointers2, FAVORITE_WEBSITEURL);
	server.createAccountURL = FieldText(pointers2, FAVORITE_CREATEACCOUNTURL);
	server.promoted = false;

	// The favourite of the current login target gets a new address: the player's
	// files of that server follow it to the folder of the new one.
	if (host.name == server.name) {
		std::string oldName = host.host + "." + host.port;
		std::string newName = server.host + "." + server.port;
		if (oldName != newName) {
			// Both come from what the player typed or a file: each must stay one folder inside "./data/".
			if (Paths::IsFileName(oldName) && Paths::IsFileName(newName))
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
		servers->AddFavoriteServer(server);
		servers->UpdateContainers(pointers1);
	}
	if (wnds)
		wnds->CloseWindows(WND_ADDFAVORITE, false);
}

void Game::onRemoveFavoriteServer(WindowElementTableMemo* memo, std::vector<void*> pointers) {
	LOCKCLASS lockClass(lockGame);

	if (!servers || !memo)
		return;
	servers->RemoveFavoriteServer(memo->GetOption());
	servers->UpdateContainers(pointers);
}

void Game::onSortFavoriteServers(WindowElementTableMemo* memo, int column) {
	LOCKCLASS lockClass(lockGame);

	if (!servers || !memo)
		return;
	servers->SortFavorites(column);
	servers->UpdateFavoritesMemo(memo);
	servers->SaveFavorites();
}

void Game::onMoveFavoriteServer(WindowElementTableMemo* memo, int step, std::vector<void*>) {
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
