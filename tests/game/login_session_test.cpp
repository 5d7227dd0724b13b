// The whole road of a player through the real client, against our own server of
// each version, under a display of its own: the account and password typed into
// the login window, the character chosen, the demo map in the game view and the
// server's welcome in the console; the
// close window's logout back to the login windows; the character chosen again and
// a kick by the server, which also brings back the login windows and leaves the
// player's files of that server written; then the start window ends the client.
// Each wait is for a state: a packet the server saw, or a picture that shows what
// is waited for.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/client_session.h"
#include "support/demo_game.h"
#include "support/gamedata_writer.h"
#include "support/peer_server.h"
#include "support/picture_judge.h"
#include "support/temp_tree.h"

using namespace session;

namespace {

class LoginSession : public ::testing::TestWithParam<int> { };

}

TEST_P(LoginSession, IntoTheGameOutByLogoutAndByKick) {
	uint16_t version = (uint16_t)GetParam();
	DemoGame demo;
	ASSERT_TRUE(demo.Start(version));
	TempTree& tree = demo.tree;
	PeerServer& server = demo.server;
	PictureJudge& judge = demo.judge;

	// The files the logout wrote go once Aria is in the game again, before the kick, so
	// that only the kick can write them again.
	std::string folder = "data/127.0.0.1." + std::to_string(server.loginPort);
	std::string files = tree.path + "/" + folder;
	// The server's reason over the windows the kick returned to.
	judge.Expect("kicked", [](const std::string& picture, const std::string&) {
		std::vector<uint8_t> rgb;
		return Crop(picture, CHARACTERS, rgb) && LooksLike("login_kicked.png", CHARACTERS, rgb);
	});

	std::string until = "until:" + std::to_string(server.controlPort) + ":";
	std::vector<std::string> steps = demo.LoginSteps();
	steps.insert(steps.end(), {
		"shot",
		// The close window, and its logout button; the character list comes back.
		"key:alt+F4", "shot", CLICK_CLOSE_LOGOUT, until + "seen in logout 1 5000", judge.SettleStep("character list"),
		"shot" });
	// Enter takes Aria in again, and the server kicks her.
	std::vector<std::string> again = EnterGameSteps(server.controlPort, judge);
	steps.insert(steps.end(), again.begin(), again.end());
	steps.insert(steps.end(), {
		"remove:" + folder + "/bot", "remove:" + folder + "/minimap", "send:" + std::to_string(server.controlPort) + ":kick Aria",
		judge.SettleStep("kicked"), "shot",
		CLICK_EXIT });
	std::string output;
	int code = RunSession(tree.path, steps, &output);
	EXPECT_EQ(code, 0) << output << ReadTestFile(tree.path + "/client.err");

	// The kick was the server's, with its reason.
	int kicks = 0;
	for (const PeerPacket& packet : server.Record()) {
		std::string bytes(packet.bytes.begin(), packet.bytes.end());
		if (!packet.in && packet.server == "game" && packet.name == "message-box" &&
			bytes.find("You have been kicked.") != std::string::npos)
			kicks++;
	}
	EXPECT_EQ(kicks, 1) << server.Log();

	std::vector<std::string> shots = Pictures(tree.path);
	ASSERT_EQ(shots.size(), 4u) << output;
	const size_t shotOf[] = { 0, 0, 1, 2, 3 };
	struct Expected { std::string reference; Region region; };
	const Expected expected[] = {
		{ "login_map_" + std::to_string(version) + ".png", MAP },
		// The server's welcome in the console (its server-log tab, which it makes active).
		{ "login_welcome.png", CONSOLE_LINE },
		{ "login_close.png", CLOSE },
		{ "login_characters.png", CHARACTERS },
		// The server's reason stays over the windows the kick returned to.
		{ "login_kicked.png", CHARACTERS },
	};
	for (size_t i = 0; i < 5; i++) {
		SCOPED_TRACE(expected[i].reference);
		std::vector<uint8_t> rgb;
		ASSERT_TRUE(Crop(shots[shotOf[i]], expected[i].region, rgb));
		ASSERT_NO_FATAL_FAILURE(ExpectLooksLike(expected[i].reference, expected[i].region, rgb));
	}

	// Both ends of the session were seen by the server: the logout, then the kick.
	std::vector<std::string> in = server.Names(true, "game");
	EXPECT_NE(std::find(in.begin(), in.end(), "logout"), in.end()) << server.Log();

	// The end of the kicked session wrote the player's files of this server.
	EXPECT_TRUE(TestFileExists(files + "/minimap/markers.ini"));
	EXPECT_TRUE(TestFileExists(files + "/minimap/waypoints.ini"));
	for (const char* name : { "players.ini", "healing.ini", "manarefill.ini", "aimbot.ini", "cavebot.ini", "scriptsbot.ini" })
		EXPECT_TRUE(TestFileExists(files + "/bot/" + name)) << name;
	// The password is never written.
	EXPECT_EQ(ReadTestFile(tree.path + "/velmora.ini").find("\"demo\""), std::string::npos);
}

// A password too long for the log-in's block is not sent: the player is told over the login
// window, closes the message with Enter and ends the client from there.
TEST_P(LoginSession, ALogInTooLongToSendIsToldAndNotSent) {
	uint16_t version = (uint16_t)GetParam();
	DemoGame demo;
	ASSERT_TRUE(demo.Start(version));
	std::vector<std::string> steps = { CLICK_START, CLICK_ACCOUNT, "type:1", CLICK_PASSWORD,
		"type:" + std::string(130, 'x'), "key:Return", "settle", "shot", "key:Return", "settle", CLICK_EXIT };
	std::string output;
	int code = RunSession(demo.tree.path, steps, &output);
	EXPECT_EQ(code, 0) << output << ReadTestFile(demo.tree.path + "/client.err");

	// The client's log says what it showed.
	std::string log;
	for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(demo.tree.path + "/logs"))
		log += ReadTestFile(entry.path().string());
	EXPECT_NE(log.find("[Game::ShowMessage()] ERROR_MESSAGE_18"), std::string::npos) << log;
	std::vector<std::string> in = demo.server.Names(true, "login");
	EXPECT_TRUE(in.empty()) << demo.server.Log();
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, LoginSession, ::testing::Values(822, 840, 842, 850, 854, 860, 870, 910));
