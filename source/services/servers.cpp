/*
 * Keeps three lists of servers (online, favourites and web sites), reads the last two from INI
 * files, and builds the window pages that show them. Entries are addressed by their index in a
 * list, and reads return copies, so no caller holds a reference into a list. Favourites are also
 * indexed by name through iterators into the list, and each change to that list has to keep the
 * index in step. The lists and page pointers are guarded by lockServers, which is taken after the
 * game's lock and the window manager's lock whenever those are needed too.
 */
#include "services/servers.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include <boost/bind/bind.hpp>

#include "core/allocator.h"
#include "game/game.h"
#include "core/iniloader.h"
#include "core/logger.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/tools.h"
#include "gui/window.h"

namespace {

const char* const PROMOTED_FILE = "promoted.ini";
const char* const FAVORITES_FILE = "favorites.ini";
const char* const WEBSITES_FILE = "websites.ini";

// Builds the name of one INI entry: number 3 and field "HOST" give "SERVER3_HOST".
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
	// The flag comes from the file being read, not from a key in it, so an entry in the favourites
	// file cannot declare itself promoted.
	server.promoted = promoted;
	return server;
}

// Changing or removing a promoted server is refused where the player sees it. Called
// without the directory's lock: the message window takes the window manager's lock,
// which comes before it.
void ShowRefusal(const std::string& name) {
	Logger::AddLog("Servers::ShowRefusal()", "\"" + name + "\" is a promoted server and stays as it is", LOG_INFO);
	Game::ShowMessage("ERROR_MESSAGE_7");
}

// Entry num of a list, or the list's end when num is not an index of it.
ServersList::iterator At(ServersList& list, int32_t num) {
	// The negative check comes first, because a negative number cast to size_t would turn into a
	// huge one. Callers must compare the result with end() before they use it.
	if (num < 0 || (size_t)num >= list.size())
		return list.end();
	ServersList::iterator it = list.begin();
	std::advance(it, num);
	return it;
}

// Returns a copy, or a Server with empty texts and no promoted flag when num is out of range.
Server Get(ServersList& list, int32_t num) {
	ServersList::iterator it = At(list, num);
	return it == list.end() ? Server() : *it;
}

// Only for lists without a name index. A favourite must also leave favoritesByName, which
// RemoveFavoriteServer takes care of.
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

// Orders by column 0 name, 1 host, 2 port or 3 protocol, the same order as the columns in
// FillFavorites. Promoted entries lead whatever the column. Equal entries give false both ways, as
// list::sort requires, and an unknown column leaves only the promoted rule in force.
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
	// When one text begins with the other, the shorter comes first. Ports are compared as text
	// too, so "7171" sorts before "80".
	return a->size() < b->size();
}

Servers::Servers() : tabContainer(NULL), onlineContainer(NULL), favoritesContainer(NULL),
	websitesContainer(NULL) { }

Servers::~Servers() { }

void Servers::LoadFavorites() {
	// AddFavoriteServer and SaveFavorites take this lock again on the same thread, so it must be
	// one that a thread can enter more than once.
	LOCKCLASS lockClass(lockServers);

	// Both are emptied together, since the index holds iterators into the list that clearing makes
	// invalid.
	favoritesServers.clear();
	favoritesByName.clear();

	INILoader promoted;
	if (promoted.OpenFile(PROMOTED_FILE)) {
		// Numbers start at 0 and the first one without a host ends the list, so entries after a
		// gap are not read. Promoted servers go in before the favourites and thereby claim their
		// names first.
		for (int number = 0; !promoted.GetValue(Key(number, "HOST"), 0).empty(); number++)
			AddFavoriteServer(ReadServer(promoted, number, true));
	}

	bool save = false;
	INILoader favorites;
	if (favorites.OpenFile(FAVORITES_FILE)) {
		for (int number = 0; !favorites.GetValue(Key(number, "HOST"), 0).empty(); number++) {
			Server server = ReadServer(favorites, number, false);
			// SaveFavorites writes promoted entries along with the others, so their copies turn up
			// here again. The entry already listed is kept, and the copy only serves to show
			// whether the address has changed.
			std::map<std::string, ServersList::iterator>::iterator found = favoritesByName.find(server.name);
			if (found == favoritesByName.end()) {
				AddFavoriteServer(server);
				continue;
			}

			// A saved copy of a listed server: when the maker moved that server, the
			// player's files of the old address follow it to the new one.
			Server listed = *found->second;
			if (server.host + "." + server.port == listed.host + "." + listed.port)
				continue;

			// The host and port come from a file, so each folder name must stay one folder inside "./data/".
			std::string oldName = Paths::ServerFolderName(server.host, server.port);
			std::string newName = Paths::ServerFolderName(listed.host, listed.port);
			if (!oldName.empty() && !newName.empty())
				rename(("./data/" + oldName).c_str(), ("./data/" + newName).c_str());
			else
				Logger::AddLog("Servers::LoadFavorites()", "Refused to move the folder of \"" + server.name +
					"\": its host or port does not name a folder", LOG_WARNING);
			// The rewritten file holds the listed address, so the next load finds both equal and
			// does not move the folder again.
			save = true;
		}
	}

	// Saving waits until the whole file is read: inside the loop the list is still incomplete, and
	// writing it then would lose the favourites not yet reached.
	if (save)
		SaveFavorites();
}

void Servers::SaveFavorites() {
	LOCKCLASS lockClass(lockServers);

	// The old file is not opened first, so the entries come from the list alone. Numbering them
	// anew from 0 leaves no gap after a removal, which LoadFavorites would take for the end.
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

	// Cleared before the file is tried, so a missing file leaves an empty list rather than the
	// former one.
	websitesServers.clear();

	INILoader ini;
	if (!ini.OpenFile(WEBSITES_FILE))
		return;
	for (int number = 0; !ini.GetValue(Key(number, "WEBSITEURL"), 0).empty(); number++) {
		Server server;
		server.name = ini.GetValue(Key(number, "NAME"), 0);
		server.websiteURL = ini.GetValue(Key(number, "WEBSITEURL"), 0);
		// Appended directly: host and port stay empty here, and AddByAddress would take all such
		// entries for the same address and keep only the last.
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

bool Servers::AddFavoriteServer(Server server) {
	// The refusal is shown once the list's lock is free: the message window takes the window lock.
	std::string refused;
	{
		LOCKCLASS lockClass(lockServers);

		// Names are the key of the index, so a nameless server is turned away, without a message.
		// This also lets an empty refused stand for "not refused" below.
		if (server.name.empty())
			return false;

		std::map<std::string, ServersList::iterator>::iterator found = favoritesByName.find(server.name);
		// A new name goes to the end of the list, and the index remembers its node, which stays
		// valid while other entries come and go. A known name that is not promoted is overwritten
		// in place, so it keeps its position and its index entry.
		if (found == favoritesByName.end()) {
			favoritesServers.push_back(server);
			favoritesByName[server.name] = std::prev(favoritesServers.end());
		}
		else if (found->second->promoted)
			refused = server.name;
		else
			*found->second = server;
	}
	if (refused.empty())
		return true;
	ShowRefusal(refused);
	return false;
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
		else {
			// The index entry goes first, because the name used to find it is gone once the list
			// node is erased.
			favoritesByName.erase(it->name);
			favoritesServers.erase(it);
		}
	}
	if (!refused.empty())
		ShowRefusal(refused);
}

void Servers::MoveFavoriteServer(int32_t num, int32_t step) {
	LOCKCLASS lockClass(lockServers);

	ServersList::iterator from = At(favoritesServers, num);
	// The sum is formed in 64 bits, so a large step cannot overflow before it is checked. A target
	// before the first or past the last entry leaves the list unchanged.
	if (from == favoritesServers.end() || (int64_t)num + step > INT32_MAX || (int64_t)num + step < 0)
		return;
	ServersList::iterator to = At(favoritesServers, num + step);
	if (to == favoritesServers.end())
		return;
	// The swap exchanges the contents and leaves the nodes where they are, so both names must be
	// pointed at their new nodes. For A, B, C with num 2 and step -1 the list becomes A, C, B, and
	// the index entries of B and C trade places.
	std::swap(*from, *to);
	favoritesByName[from->name] = from;
	favoritesByName[to->name] = to;
}

void Servers::ClearFavoriteServers() {
	LOCKCLASS lockClass(lockServers);
	favoritesServers.clear();
	favoritesByName.clear();
}

Server Servers::GetFavoriteServer(int32_t num) {
	LOCKCLASS lockClass(lockServers);
	return Get(favoritesServers, num);
}

// Returns the position in the list's current order, so the number goes stale after a move, sort or
// removal; -1 means no favourite has that name.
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
	// list::sort relinks nodes without copying entries, so the iterators in favoritesByName stay
	// right. It is also stable: entries equal in this column keep their former order.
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

void Servers::SetContainers(WindowElementContainer* tabContainer, WindowElementContainer* onlineContainer,
	WindowElementContainer* favoritesContainer, WindowElementContainer* websitesContainer)
{
	// UpdateContainers reads these four pointers under the same lock, so it sees either the old
	// set of pages or the new one, never a mixture.
	LOCKCLASS lockClass(lockServers);
	this->tabContainer = tabContainer;
	this->onlineContainer = onlineContainer;
	this->favoritesContainer = favoritesContainer;
	this->websitesContainer = websitesContainer;
}

void Servers::ReleaseContainers(WindowElementContainer* tabContainer) {
	LOCKCLASS lockClass(lockServers);
	// A new server-list window may have handed over its pages before the old one closed.
	if (this->tabContainer != tabContainer)
		return;
	this->tabContainer = NULL;
	onlineContainer = NULL;
	favoritesContainer = NULL;
	websitesContainer = NULL;
}

void Servers::UpdateContainers(ElementNumbers loginFields) {
	// Selecting the favourite below runs the controller's handler, which takes the
	// controller's lock: it comes first.
	LOCKCLASS lockClassGame(Game::lockGame);
	LOCKCLASS lockClassWindows(Windows::lockWindows);
	LOCKCLASS lockClass(lockServers);

	// No window has handed over its pages, or they were released, so there is nothing to fill.
	if (!tabContainer || !onlineContainer || !favoritesContainer || !websitesContainer)
		return;

	Game* game = Game::game;
	Host host = (game ? game->GetHost() : Host());
	Window* window = tabContainer->GetWindow();
	WindowTemplate* wndTemplate = (window ? window->GetWindowTemplate() : tabContainer->GetWindowTemplate());
	unsigned char language = Game::options.language;

	onlineContainer->ClearView();
	favoritesContainer->ClearView();
	websitesContainer->ClearView();

	POINT onlineSize = onlineContainer->GetSize();
	POINT favoritesSize = favoritesContainer->GetSize();
	POINT websitesSize = websitesContainer->GetSize();
	// Leaves the lowest 20 pixels to the buttons: a page 300 high gets a list of 280. Smaller
	// pages give 0, since a negative height would wrap to a large unsigned short.
	auto listHeight = [](POINT size) { return (unsigned short)(size.y > 20 ? size.y - 20 : 0); };

	WindowElementMemo* onlineList = new(M_PLACE) WindowElementMemo;
	onlineList->Create(0, 0, 0, (unsigned short)onlineSize.x, listHeight(onlineSize), wndTemplate);
	onlineList->SetLocks(true, true);
	WindowElementTableMemo* table = new(M_PLACE) WindowElementTableMemo;
	table->Create(0, 0, 0, (unsigned short)favoritesSize.x, listHeight(favoritesSize), wndTemplate);
	table->SetLocks(true, true);
	WindowElementMemo* websitesList = new(M_PLACE) WindowElementMemo;
	websitesList->Create(0, 0, 0, (unsigned short)websitesSize.x, listHeight(websitesSize), wndTemplate);
	websitesList->SetLocks(true, true);

	// An online server without a name is shown by its host. Name "Alpha", port "7171" and protocol
	// "860" give "Alpha (Port: 7171, Protocol: 860)".
	for (const Server& server : onlineServers) {
		std::string text = (server.name.empty() ? server.host : server.name) +
			" (Port: " + server.port + ", Protocol: " + server.protocol + ")";
		onlineList->AddElement(TextString(text, 215), true, false);
	}
	FillFavorites(table);
	for (const Server& server : websitesServers)
		websitesList->AddElement(TextString(server.name + " (" + server.websiteURL + ")", 215), true, false);

	// boost::bind stores copies of its arguments, so loginFields and this empty set may go out of
	// scope before a callback runs.
	ElementNumbers none;
	if (game) {
		onlineList->SetAction(boost::bind(&Game::onAddFavoriteServer, game, true, loginFields, none));
		onlineList->SetDblAction(boost::bind(&Game::SaveOptions, game));
		table->SetAction(boost::bind(&Game::onSetServer, game, table, loginFields));
		if (window)
			table->SetDblAction(boost::bind(&Window::SetAction, window, (unsigned char)ACT_CLOSE));
		table->SetDblAction(boost::bind(&Game::SaveOptions, game));
		websitesList->SetDblAction(boost::bind(&Game::onGoToURLServer, game, (WindowElement*)websitesList, 2, true));
		if (window)
			websitesList->SetDblAction(boost::bind(&Window::SetAction, window, (unsigned char)ACT_CLOSE));
	}

	onlineContainer->AddElement(onlineList);
	favoritesContainer->AddElement(table);
	websitesContainer->AddElement(websitesList);

	// Four wide buttons share the page's width less 40 pixels from the left; the
	// favourites page has its two arrows in the last 40.
	auto addButton = [&](WindowElementContainer* page, POINT size, std::string text, unsigned char align, int x,
		int width, std::vector<Callback> actions)
	{
		WindowElementButton* button = new(M_PLACE) WindowElementButton;
		// On a page narrower than 40 pixels the computed width is negative; it becomes 0 here
		// instead of wrapping in the cast.
		button->Create(align, BUTTON_NORMAL, x, size.y - 20, (unsigned short)(width > 0 ? width : 0), 20, wndTemplate);
		button->SetFontSize(12);
		button->SetText(text);
		// The callers bind their callbacks even when game is null, so the callbacks are attached
		// only when there is a game to run them on.
		if (game)
			for (Callback& action : actions)
				button->SetAction(action);
		page->AddElement(button);
	};
	const unsigned char left = ALIGN_H_LEFT | ALIGN_V_BOTTOM;
	const unsigned char right = ALIGN_H_RIGHT | ALIGN_V_BOTTOM;
	auto text = [language](const char* key) { return Text::GetText(key, language); };

	// A page 440 wide gives w = 100, so wide buttons are created at x 0, 200 and 300 here. The
	// favourites page also uses 100 and puts its arrows at 400 and 420.
	int w = (onlineSize.x - 40) / 4;
	addButton(onlineContainer, onlineSize, text("SERVERS_3"), left, 0, w,
		{ boost::bind(&Game::onAddFavoriteServer, game, true, loginFields, none) });
	// The number handed to onGoToURLServer goes with the list: 0 for online servers, 1 for
	// favourites and 2 for web sites.
	addButton(onlineContainer, onlineSize, text("SERVERS_5"), right, 2 * w, w,
		{ boost::bind(&Game::onGoToURLServer, game, (WindowElement*)onlineList, 0, true) });
	addButton(onlineContainer, onlineSize, text("SERVERS_6"), right, 3 * w, w,
		{ boost::bind(&Game::onGoToURLServer, game, (WindowElement*)onlineList, 0, false) });

	w = (favoritesSize.x - 40) / 4;
	Callback save = boost::bind(&Servers::SaveFavorites, this);
	addButton(favoritesContainer, favoritesSize, text("SERVERS_3"), left, 0, w,
		{ boost::bind(&Game::onAddFavoriteServer, game, true, loginFields, none) });
	// The removal is attached ahead of the save, which has to write the list as it stands after
	// the change. The two arrows follow the same order.
	addButton(favoritesContainer, favoritesSize, text("SERVERS_4"), left, w, w,
		{ boost::bind(&Game::onRemoveFavoriteServer, game, table, loginFields), save });
	addButton(favoritesContainer, favoritesSize, text("SERVERS_5"), right, 2 * w, w,
		{ boost::bind(&Game::onGoToURLServer, game, (WindowElement*)table, 1, true) });
	addButton(favoritesContainer, favoritesSize, text("SERVERS_6"), right, 3 * w, w,
		{ boost::bind(&Game::onGoToURLServer, game, (WindowElement*)table, 1, false) });
	addButton(favoritesContainer, favoritesSize, "/\\", right, favoritesSize.x - 40, 20,
		{ boost::bind(&Game::onMoveFavoriteServer, game, table, -1, loginFields), save });
	addButton(favoritesContainer, favoritesSize, "\\/", right, favoritesSize.x - 20, 20,
		{ boost::bind(&Game::onMoveFavoriteServer, game, table, 1, loginFields), save });

	w = (websitesSize.x - 40) / 4;
	addButton(websitesContainer, websitesSize, text("SERVERS_5"), left, 0, w,
		{ boost::bind(&Game::onGoToURLServer, game, (WindowElement*)websitesList, 2, true) });

	// The current login target's favourite, or the first one, becomes the choice: its
	// handler makes it the login target and writes its name into the login window.
	if (table->GetOptionsSize() > 0) {
		int32_t num = GetFavoriteNum(host.name);
		table->SetOption((uint16_t)(num < 0 ? 0 : num), true);
	}
}

void Servers::UpdateFavoritesMemo(WindowElementTableMemo* memo) {
	// The window manager's lock comes before the directory's, as in UpdateContainers; the opposite
	// order could deadlock with it.
	LOCKCLASS lockClassWindows(Windows::lockWindows);
	LOCKCLASS lockClass(lockServers);

	if (!memo)
		return;
	// FillFavorites only appends rows, so without this each refresh would show the favourites once
	// more.
	memo->Clear();
	FillFavorites(memo);
}

void Servers::FillFavorites(WindowElementTableMemo* memo) {
	// Both callers already hold this lock and pass a memo that is not null, which is not checked
	// again here.
	LOCKCLASS lockClass(lockServers);

	WindowTemplate* wndTemplate = memo->GetWindowTemplate();
	for (const Server& server : favoritesServers) {
		memo->AddRow();
		// One cell for each column, in the order of the headers set below. Adding or moving a
		// field means changing those headers and the column numbers in ServSorter as well.
		for (const std::string* field : { &server.name, &server.host, &server.port, &server.protocol }) {
			WindowElementText* cell = new(M_PLACE) WindowElementText;
			cell->Create(0, 5, 0, 65535, wndTemplate);
			cell->SetFontSize(14);
			cell->SetBorder(1);
			// Promoted servers stand out in red, the others are white.
			if (server.promoted)
				cell->SetColor(1.0f, 0.2f, 0.2f, 1.0f);
			else
				cell->SetColor(1.0f, 1.0f, 1.0f, 1.0f);
			cell->SetText(*field);
			memo->AddColumn(cell);
		}
	}

	unsigned char language = Game::options.language;
	// Name and host share the width by percentage, while port and protocol hold short texts and
	// get fixed pixel widths.
	memo->SetColumnWidthPercent(0, 30);
	memo->SetColumnName(0, Text::GetText("SERVERS_7", language));
	memo->SetColumnWidthPercent(1, 40);
	memo->SetColumnName(1, Text::GetText("SERVERS_8", language));
	memo->SetColumnWidthPX(2, 55);
	memo->SetColumnName(2, Text::GetText("SERVERS_9", language));
	memo->SetColumnWidthPX(3, 45);
	memo->SetColumnName(3, Text::GetText("SERVERS_10", language));
}
