// The server lists: "promoted.ini", "favorites.ini" and "websites.ini" as the server
// directory reads them, the favourites saved, sorted and moved.
//
// The input holds the three files, apart at lines of "----".

#include <string>

#include "fuzz_support.h"
#include "services/servers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	fuzz::WorkDir();
	std::string parts[3];
	fuzz::SplitParts(data, size, parts, 3);
	fuzz::WriteFile("promoted.ini", parts[0]);
	fuzz::WriteFile("favorites.ini", parts[1]);
	fuzz::WriteFile("websites.ini", parts[2]);
	fuzz::Remount();

	Servers servers;
	servers.LoadFavorites();
	servers.LoadWebsites();
	for (int32_t column = 0; column < 4; column++)
		servers.SortFavorites(column);
	servers.MoveFavoriteServer(0, 1);
	servers.MoveFavoriteServer(1, -1);
	servers.RemoveFavoriteServer(0);
	servers.SaveFavorites();
	servers.LoadFavorites();
	fuzz::RemoveTree("data");
	return 0;
}
