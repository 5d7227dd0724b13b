#include "services/servers.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "game/game.h"
#include "core/iniloader.h"
#include "core/logger.h"
#include "core/text.h"
#include "core/tools.h"
#include "gui/window.h"

namespace {

const char* const PROMOTED_FILE = "promoted.ini";
const char* const FAVORITES_FILE = "favorites.ini";
const char* const WEBSITES_FILE = "websites.ini";

std::string Key(int number, const char* field) {
	return "SERVER" + value2str(number) + "_" + field;
}

Server ReadServer(INILoader& ini, int number, bool promoted) {
	Server server;
	server.name = ini.GetValue(Key(number, "NAME"), 0);
	server.host = ini.GetValue(Key(number, "HOST"), 0);
	server.port = ini.GetValue(Key(number, "PORT"), 0);
	server.protocol = ini.GetValue(Key(number, "PROTOCOL"), 0);
	server.updateURL = ini.GetValue(Key(number, "UPDATEURL"), 0);
	server.websiteURL = ini.GetValue(Key(number, "WEBSITEURL"), 0);
	server.createAccountURL = ini.GetValue(Key(number, "CREATEACCOUNTURL"), 0);
	server.promoted = promoted;
	return server;
}

// The name of a server's folder under "./data/"; it comes from a file, so it must
// stay one folder inside "./data/".
bool IsSafeFolderName(const std::string& name) {
	if (name.empty() || name == "." || name == "..")
		return false;
	for (unsigned char c : name)
		if (c == '/' || c == '\\' || c < 32)
			return false;
	return true;
}

// Changing or removing a promoted server is refused where the player sees it.
void ShowRefusal(const std::string& name) {
	Logger::AddLog("Servers::ShowRefusal()", "\"" + name + "\" is a promoted server and stays as it is", LOG_INFO);
	Game::ShowMessage("ERROR_MESSAGE_7");
}

// Entry num of a list, or the list's end when num is not an index of it.
ServersList::iterator At(ServersList& list, int32_t num) {
	if (num < 0 || (size_t)num >= list.size())
		return list.end();
	ServersList::iterator it = list.begin();
	std::advance(it, num);
	return it;
}

Server Get(ServersList& list, int32_t num) {
	ServersList::iterator it = At(list, num);
	return it == list.end() ? Server() : *it;
}

void Remove(ServersList& list, int32_t num) {
	ServersList::iterator it = At(list, num);
	if (it != list.end())
		list.erase(it);
}

// Replaces the entry with the same host and port, or appends.
void AddByAddress(ServersList& list, const Server& server) {
	for (Server& entry : list) {
		if (entry.host == server.host && entry.port == server.port) {
			entry = server;
			return;
		}
	}
	list.push_back(server);
}

}

Server::Server() : promoted(false) { }

ServSorter::ServSorter(int32_t column) : column(column), n(0) { }

bool ServSorter::operator()(const Server& first, const Server& second) const {
	if (first.promoted != second.promoted)
		return first.promoted;

	const std::string* a;
	const std::string* b;
	switch (column) {
		case 0: a = &first.name; b = &second.name; break;
		case 1: a = &first.host; b = &second.host; break;
		case 2: a = &first.port; b = &second.port; break;
		case 3: a = &first.protocol; b = &second.protocol; break;
		default: return false;
	}

	// Characters compare as signed bytes, so bytes above 127 sort before ASCII.
	size_t length = std::min(a->size(), b->size());
	for (size_t i = 0; i < length; i++) {
		signed char ca = (signed char)(*a)[i];
		signed char cb = (signed char)(*b)[i];
		if (ca != cb)
			return ca < cb;
	}
	return a->size() < b->size();
}

Servers::Servers() : tabContainer(NULL), onlineContainer(NULL), favoritesContainer(NULL),
	websitesContainer(NULL) { }

Servers::~Servers() { }

void Servers::LoadFavorites() {
	LOCKCLASS lockClass(lockServers);

	favoritesServers.clear();

	INILoader promoted;
	if (promoted.OpenFile(PROMOTED_FILE)) {
		for (int number = 0; !promoted.GetValue(Key(number, "HOST"), 0).empty(); number++)
			AddFavoriteServer(ReadServer(promoted, number, true));
	}

	bool save = false;
	INILoader favorites;
	if (favorites.OpenFile(FAVORITES_FILE)) {
		for (int number = 0; !favorites.GetValue(Key(number, "HOST"), 0).empty(); number++) {
			Server server = ReadServer(favorites, number, false);
			int32_t num = GetFavoriteNum(server.name);
			if (num < 0) {
				AddFavoriteServer(server);
				continue;
			}

			// A saved copy of a listed server: when the maker moved that server, the
			// player's files of the old address follow it to the new one.
			Server listed = GetFavoriteServer(num);
			std::string oldName = server.host + "." + server.port;
			std::string newName = listed.host + "." + listed.port;
			if (oldName == newName)
				continue;

			if (IsSafeFolderName(oldName) && IsSafeFolderName(newName))
				rename(("./data/" + oldName).c_str(), ("./data/" + newName).c_str());
			else
				Logger::AddLog("Servers::LoadFavorites()", "Refused to move the folder of \"" + server.name +
					"\": its host or port does not name a folder", LOG_WARNING);
			save = true;
		}
	}

	if (save)
		SaveFavorites();
}

void Servers::SaveFavorites() {
	LOCKCLASS lockClass(lockServers);

	INILoader ini;
	int number = 0;
	for (const Server& server : favoritesServers) {
		ini.SetValue(Key(number, "NAME"), server.name, 0);
		ini.SetValue(Key(number, "HOST"), server.host, 0);
		ini.SetValue(Key(number, "PORT"), server.port, 0);
		ini.SetValue(Key(number, "PROTOCOL"), server.protocol, 0);
		ini.SetValue(Key(number, "UPDATEURL"), server.updateURL, 0);
		ini.SetValue(Key(number, "WEBSITEURL"), server.websiteURL, 0);
		ini.SetValue(Key(number, "CREATEACCOUNTURL"), server.createAccountURL, 0);
		number++;
	}
	ini.SaveFile(FAVORITES_FILE);
}

void Servers::LoadWebsites() {
	LOCKCLASS lockClass(lockServers);

	websitesServers.clear();

	INILoader ini;
	if (!ini.OpenFile(WEBSITES_FILE))
		return;
	for (int number = 0; !ini.GetValue(Key(number, "WEBSITEURL"), 0).empty(); number++) {
		Server server;
		server.name = ini.GetValue(Key(number, "NAME"), 0);
		server.websiteURL = ini.GetValue(Key(number, "WEBSITEURL"), 0);
		websitesServers.push_back(server);
	}
}

void Servers::AddOnlineServer(Server server) {
	LOCKCLASS lockClass(lockServers);
	AddByAddress(onlineServers, server);
}

void Servers::RemoveOnlineServer(int32_t num) {
	LOCKCLASS lockClass(lockServers);
	Remove(onlineServers, num);
}

void Servers::ClearOnlineServers() {
	LOCKCLASS lockClass(lockServers);
	onlineServers.clear();
}

Server Servers::GetOnlineServer(int32_t num) {
	LOCKCLASS lockClass(lockServers);
	return Get(onlineServers, num);
}

void Servers::AddFavoriteServer(Server server) {
	// The refusal is shown once the list's lock is free: the message window takes the window lock.
	std::string refused;
	{
		LOCKCLASS lockClass(lockServers);

		if (server.name.empty())
			return;

		bool found = false;
		for (Server& entry : favoritesServers) {
			if (entry.name != server.name)
				continue;
			if (entry.promoted)
				refused = entry.name;
			else
				entry = server;
			found = true;
			break;
		}
		if (!found)
			favoritesServers.push_back(server);
	}
	if (!refused.empty())
		ShowRefusal(refused);
}

void Servers::RemoveFavoriteServer(int32_t num) {
	std::string refused;
	{
		LOCKCLASS lockClass(lockServers);

		ServersList::iterator it = At(favoritesServers, num);
		if (it == favoritesServers.end())
			return;
		if (it->promoted)
			refused = it->name;
		else
			favoritesServers.erase(it);
	}
	if (!refused.empty())
		ShowRefusal(refused);
}

void Servers::MoveFavoriteServer(int32_t num, int32_t step) {
	LOCKCLASS lockClass(lockServers);

	ServersList::iterator from = At(favoritesServers, num);
	if (from == favoritesServers.end() || (int64_t)num + step > INT32_MAX || (int64_t)num + step < 0)
		return;
	ServersList::iterator to = At(favoritesServers, num + step);
	if (to == favoritesServers.end())
		return;
	std::swap(*from, *to);
}

void Servers::ClearFavoriteServers() {
	LOCKCLASS lockClass(lockServers);
	favoritesServers.clear();
}

Server Servers::GetFavoriteServer(int32_t num) {
	LOCKCLASS lockClass(lockServers);
	return Get(favoritesServers, num);
}

int32_t Servers::GetFavoriteNum(std::string name) {
	LOCKCLASS lockClass(lockServers);

	int32_t num = 0;
	for (const Server& server : favoritesServers) {
		if (server.name == name)
			return num;
		num++;
	}
	return -1;
}

void Servers::SortFavorites(int32_t column) {
	LOCKCLASS lockClass(lockServers);
	favoritesServers.sort(ServSorter(column));
}

void Servers::AddWebsiteServer(Server server) {
	LOCKCLASS lockClass(lockServers);
	AddByAddress(websitesServers, server);
}

void Servers::RemoveWebsiteServer(int32_t num) {
	LOCKCLASS lockClass(lockServers);
	Remove(websitesServers, num);
}

void Servers::ClearWebsiteServers() {
	LOCKCLASS lockClass(lockServers);
	websitesServers.clear();
}

Server Servers::GetWebsiteServer(int32_t num) {
	LOCKCLASS lockClass(lockServers);
	return Get(websitesServers, num);
}
