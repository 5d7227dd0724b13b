#ifndef __SERVERS_H_
#define __SERVERS_H_

#include <list>
#include <map>
#include <string>
#include <vector>

#include "core/const.h"
#include "gui/guiobjects.h"

class WindowElementContainer;
class WindowElementTableMemo;

// One entry of the server directory, copied in and out of the lists.
class Server {
public:
	std::string name;
	std::string host;
	std::string port;
	std::string protocol;
	std::string updateURL;
	std::string websiteURL;
	std::string createAccountURL;
	bool promoted;

	Server();
};

typedef std::list<Server> ServersList;

// The ordering of the favourites: promoted entries first, then by one text field.
class ServSorter {
public:
	int32_t column;
	int32_t n;

	ServSorter(int32_t column);

	bool operator()(const Server& first, const Server& second) const;
};

// The server lists: online servers, favourites (promoted ones first) and web sites.
class Servers {
private:
	WindowElementContainer* tabContainer;
	WindowElementContainer* onlineContainer;
	WindowElementContainer* favoritesContainer;
	WindowElementContainer* websitesContainer;

	ServersList onlineServers;
	ServersList favoritesServers;
	// The favourites by name, which is never there twice: a long list is not walked for
	// each server read or added.
	std::map<std::string, ServersList::iterator> favoritesByName;
	ServersList websitesServers;

	MUTEX lockServers;

public:
	Servers();
	~Servers();

	Servers(const Servers&) = delete;
	Servers& operator=(const Servers&) = delete;

	void LoadFavorites();
	void SaveFavorites();
	void LoadWebsites();

	void AddOnlineServer(Server server);
	void RemoveOnlineServer(int32_t num);
	void ClearOnlineServers();
	Server GetOnlineServer(int32_t num);

	// Adds the server to the favourites, or replaces the one of its name; false, with
	// nothing changed, for a server without a name or one of a promoted entry's name.
	bool AddFavoriteServer(Server server);
	void RemoveFavoriteServer(int32_t num);
	void MoveFavoriteServer(int32_t num, int32_t step);
	void ClearFavoriteServers();
	Server GetFavoriteServer(int32_t num);
	int32_t GetFavoriteNum(std::string name);
	void SortFavorites(int32_t column);

	void AddWebsiteServer(Server server);
	void RemoveWebsiteServer(int32_t num);
	void ClearWebsiteServers();
	Server GetWebsiteServer(int32_t num);

	// The server-list window's tab set and its three pages (online, favourites, web
	// sites); the window hands four nulls back when it closes.
	void SetContainers(WindowElementContainer* tabContainer, WindowElementContainer* onlineContainer,
		WindowElementContainer* favoritesContainer, WindowElementContainer* websitesContainer);
	// Forgets the pages when they are those of the tab set given: its window closes.
	void ReleaseContainers(WindowElementContainer* tabContainer);
	// Builds the three pages anew; loginFields: the numbers of the login window's elements.
	// The caller holds the controller's lock or none of the window manager's.
	void UpdateContainers(ElementNumbers loginFields);
	void UpdateFavoritesMemo(WindowElementTableMemo* memo);

private:
	// The rows and the column headers of the favourites table, added to what it holds.
	void FillFavorites(WindowElementTableMemo* memo);
};

#endif
