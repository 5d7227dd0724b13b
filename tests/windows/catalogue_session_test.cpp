// The real client in a copy of the default working tree, under a display of its
// own: the start window shows, its first button opens the login window, the login
// window's server button opens the server list, each of its three pages shows; then
// the login window logs in to our own server and, in the game, the close window ends
// the client. Each step's picture is compared
// with a reference picture of the window it shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/client_session.h"
#include "support/gamedata_writer.h"
#include "support/peer_server.h"
#include "support/picture_judge.h"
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
	// Our own server at the favourite "Home" of the server list (port 7172, version 910),
	// to enter the game, where the close window ends the client. When that port is
	// taken the client ends from the start window instead.
	TempTree serverData;
	ASSERT_TRUE(gamedata::WriteWorldGameData(serverData.path, 910));
	PeerServer server;
	PeerServer::Options options;
	options.version = 910;
	options.data = serverData.path;
	options.wantedLoginPort = 7172;
	ASSERT_TRUE(server.Start(options)) << server.error;
	bool home = (server.loginPort == 7172);

	TempTree tree;
	// The software Direct3D device draws the same picture on every machine.
	ASSERT_TRUE(MakeClientTree(tree.path, 910, server.loginPort));
	// No login target yet: the login window's server field stays empty.
	WriteTestFile(tree.path + "/velmora.ini", "GRAPHICSAPI = \"1\"\nAUTOUPDATE = \"0\"\n");
	WriteServerLists(tree.path);

	std::vector<std::string> steps = {
		"shot",
		// The start window's first button.
		"click:164:406", "shot",
		// The login window's server button.
		"click:487:319", "shot",
		// The favourite "Home" is the login target; then the server list's first and last tabs.
		"click:246:231",
		"click:246:187", "shot",
		"click:446:187", "shot" };
	PictureJudge judge(tree.path);
	ASSERT_TRUE(judge.Start());
	if (home) {
		// Escape closes the server list; the login window takes the account and password
		// and the game opens, where Alt+F4 opens the close window and its exit button ends
		// the client.
		steps.insert(steps.end(), { "key:Escape", CLICK_ACCOUNT, "type:1", CLICK_PASSWORD, "type:demo", "key:Return" });
		std::vector<std::string> entering = EnterGameSteps(server.controlPort, judge);
		steps.insert(steps.end(), entering.begin(), entering.end());
		steps.insert(steps.end(), { "key:alt+F4", "shot", CLICK_CLOSE_EXIT });
	}
	else {
		// The start window's exit button, below the server list.
		steps.push_back(CLICK_EXIT);
	}
	std::string output;
	int code = RunSession(tree.path, steps, &output);
	EXPECT_EQ(code, 0) << output << ReadTestFile(tree.path + "/client.err");

	std::vector<std::string> shots = Pictures(tree.path);
	struct Expected { const char* reference; Region region; };
	const Expected expected[] = {
		{ "catalogue_start.png", START },
		{ "catalogue_login.png", LOGIN },
		{ "catalogue_servers_favourites.png", SERVERS },
		{ "catalogue_servers_online.png", SERVERS },
		{ "catalogue_servers_websites.png", SERVERS },
		{ "catalogue_close.png", CLOSE },
	};
	size_t count = (home ? 6 : 5);
	ASSERT_EQ(shots.size(), count) << output;
	for (size_t i = 0; i < count; i++) {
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
	if (home) {
		std::vector<std::string> in = server.Names(true, "game");
		EXPECT_NE(std::find(in.begin(), in.end(), "game-login"), in.end()) << server.Log();
	}
	else {
		// The favourite names that port, and the server list's picture shows it.
		GTEST_SKIP() << "port 7172 was taken (the server listens on " << server.loginPort
			<< "): the log-in through the favourite \"Home\" was not played";
	}
}
