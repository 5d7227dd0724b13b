// The real client in a copy of the default working tree, under a display of its
// own: the start window shows, its first button opens the login window, the login
// window's server button opens the server list, each of its three pages shows, and
// the start window's exit button ends the client. Each step's picture is compared
// with a reference picture of the window it shows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/client_session.h"
#include "support/temp_tree.h"

using namespace session;

namespace {

void WriteServerLists(const std::string& tree) {
	WriteTestFile(tree + "/promoted.ini",
		"SERVER0_NAME = \"Nerith\"\nSERVER0_HOST = \"play.nerith.invalid\"\nSERVER0_PORT = \"7171\"\n"
		"SERVER0_PROTOCOL = \"860\"\nSERVER0_WEBSITEURL = \"http://nerith.invalid\"\n");
	WriteTestFile(tree + "/favorites.ini",
		"SERVER0_NAME = \"Home\"\nSERVER0_HOST = \"127.0.0.1\"\nSERVER0_PORT = \"7172\"\nSERVER0_PROTOCOL = \"910\"\n");
	WriteTestFile(tree + "/websites.ini",
		"SERVER0_NAME = \"Wiki\"\nSERVER0_WEBSITEURL = \"http://wiki.nerith.invalid\"\n");
}

}

TEST(CatalogueSession, StartLoginServerListAndExit) {
	TempTree tree;
	// The software Direct3D device draws the same picture on every machine.
	ASSERT_TRUE(MakeClientTree(tree.path));
	WriteServerLists(tree.path);

	std::string output;
	int code = RunSession(tree.path, {
		"shot",
		// The start window's first button.
		"click:164:406", "shot",
		// The login window's server button.
		"click:487:319", "shot",
		// The server list's first and last tabs.
		"click:246:187", "shot",
		"click:446:187", "shot",
		// The start window's exit button, below the server list.
		"click:164:481" }, &output);
	EXPECT_EQ(code, 0) << output << ReadTestFile(tree.path + "/client.err");

	std::vector<std::string> shots = Pictures(tree.path);
	ASSERT_EQ(shots.size(), 5u) << output;
	struct Expected { const char* reference; Region region; };
	const Expected expected[] = {
		{ "catalogue_start.png", START },
		{ "catalogue_login.png", LOGIN },
		{ "catalogue_servers_favourites.png", SERVERS },
		{ "catalogue_servers_online.png", SERVERS },
		{ "catalogue_servers_websites.png", SERVERS },
	};
	for (size_t i = 0; i < 5; i++) {
		SCOPED_TRACE(expected[i].reference);
		std::vector<uint8_t> rgb;
		ASSERT_TRUE(Crop(shots[i], expected[i].region, rgb));
		ASSERT_NO_FATAL_FAILURE(ExpectLooksLike(expected[i].reference, expected[i].region, rgb));
	}
	// The first picture has no login window yet: where it opens, the background shows.
	std::vector<uint8_t> before, after;
	ASSERT_TRUE(Crop(shots[0], LOGIN, before));
	ASSERT_TRUE(Crop(shots[1], LOGIN, after));
	EXPECT_NE(before, after);
}
