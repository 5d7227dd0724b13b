// The ends of a game connection that the player did not ask for, through the real client
// under a display of its own against our own server: a connection the server drops in
// the game, a game server that cannot be reached, and one that takes the log-in and never
// answers it. Each time a message over the character list tells the player, who can
// choose the character again from there. A session that ends as sessions do (the server's
// drop, the way back in, the program left from the game) leaves no warning in the
// client's log. Each wait is for a state: a packet the server saw, a player it holds,
// or a picture that shows what is waited for.

#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/client_session.h"
#include "support/demo_game.h"
#include "support/peer_server.h"
#include "support/picture_judge.h"
#include "support/temp_tree.h"

using namespace session;

namespace {

// The character list's "Enter game" button, beside any message over the list.
const char* const CLICK_ENTER_GAME = "click:505:409";

// The character list with a message over it, as the reference picture shows it.
PictureJudge::Check MessageOverList(const std::string& reference) {
	return [reference](const std::string& picture, const std::string&) {
		std::vector<uint8_t> rgb;
		return Crop(picture, CHARACTERS, rgb) && LooksLike(reference, CHARACTERS, rgb);
	};
}

void ExpectMessageOverList(const std::string& picture, const std::string& reference) {
	SCOPED_TRACE(reference);
	std::vector<uint8_t> rgb;
	ASSERT_TRUE(Crop(picture, CHARACTERS, rgb)) << picture;
	ASSERT_NO_FATAL_FAILURE(ExpectLooksLike(reference, CHARACTERS, rgb));
}

// The lines of the client's session logs that are warnings or errors, with the lines that
// belong to them.
std::string Complaints(const std::string& tree) {
	std::string found;
	std::string folder = tree + "/logs";
	DIR* dir = opendir(folder.c_str());
	if (!dir)
		return "no log folder";
	while (dirent* entry = readdir(dir)) {
		std::string name = entry->d_name;
		if (name.size() < 4 || name.compare(name.size() - 4, 4, ".log") != 0)
			continue;
		std::istringstream lines(ReadTestFile(folder + "/" + name));
		bool inside = false;
		for (std::string line; std::getline(lines, line);) {
			if (!line.empty() && line[0] != '\t')
				inside = line.find("<WARNING>") != std::string::npos || line.find("<ERROR>") != std::string::npos;
			if (inside)
				found += line + "\n";
		}
	}
	closedir(dir);
	return found;
}

class LostConnectionSession : public ::testing::TestWithParam<int> { };

}

TEST_P(LostConnectionSession, LostInTheGameIsToldAndTheLogStaysQuiet) {
	uint16_t version = (uint16_t)GetParam();
	DemoGame demo;
	ASSERT_TRUE(demo.Start(version));
	PeerServer& server = demo.server;
	PictureJudge& judge = demo.judge;
	judge.Expect("lost", MessageOverList("end_lost.png"));

	std::string port = std::to_string(server.controlPort);
	std::vector<std::string> steps = demo.LoginSteps();
	steps.insert(steps.end(), {
		// The server drops Aria's connection; the client tells why the game went.
		"send:" + port + ":close Aria", judge.Step("lost"),
		// From the character list into the game again, and out of the program from there.
		CLICK_ENTER_GAME, "until:" + port + ":sync Aria 10000", "settle",
		"key:alt+F4", CLICK_CLOSE_EXIT });
	std::string output;
	int code = RunSession(demo.tree.path, steps, &output);
	EXPECT_EQ(code, 0) << output << ReadTestFile(demo.tree.path + "/client.err") << server.Log();

	ASSERT_NE(judge.Seen("lost"), "") << output;
	ExpectMessageOverList(judge.Seen("lost"), "end_lost.png");
	int logins = 0;
	for (const std::string& name : server.Names(true, "game"))
		logins += (name == "game-login") ? 1 : 0;
	EXPECT_EQ(logins, 2) << server.Log();
	EXPECT_EQ(Complaints(demo.tree.path), "");
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, LostConnectionSession, ::testing::Values(822, 840, 842, 850, 854, 860, 870, 910));

// A game server that cannot be reached, then one that never answers the log-in, then one as
// usual. The client hands freed memory out again at once, as it does without the sanitizers,
// so that the message of a failure may take the address of the window it replaces.
TEST(GameServerSession, UnreachableOrSilentGameServerIsTold) {
	DemoGame demo;
	ASSERT_TRUE(demo.Start(860));
	PeerServer& server = demo.server;
	PictureJudge& judge = demo.judge;
	judge.Expect("unreachable", MessageOverList("end_unreachable.png"));
	judge.Expect("no answer", MessageOverList("end_no_answer.png"));

	std::string port = std::to_string(server.controlPort);
	std::string send = "send:" + port + ":";
	// The character list, then Enter on it once the game server has stopped listening.
	std::vector<std::string> entering = EnterGameSteps(server.controlPort, judge);
	std::vector<std::string> steps = { CLICK_START, CLICK_ACCOUNT, "type:1", CLICK_PASSWORD, "type:demo", "key:Return",
		entering.front(), send + "game off", "key:Return", judge.Step("unreachable"),
		// Listening again, the game server takes the log-in and says nothing: the client gives
		// up waiting for the answer.
		send + "game silent", CLICK_ENTER_GAME, "until:" + port + ":wait in game-login 5000", judge.Step("no answer"),
		// As usual again, the character enters the game.
		send + "game on", CLICK_ENTER_GAME, "until:" + port + ":sync Aria 10000", "settle",
		"key:alt+F4", CLICK_CLOSE_EXIT };
	std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
	std::string output;
	int code = RunSession(demo.tree.path, steps, &output,
		{ "ASAN_OPTIONS=" + asan + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0" });
	EXPECT_EQ(code, 0) << output << ReadTestFile(demo.tree.path + "/client.err") << server.Log();

	ASSERT_NE(judge.Seen("unreachable"), "") << output;
	ExpectMessageOverList(judge.Seen("unreachable"), "end_unreachable.png");
	ASSERT_NE(judge.Seen("no answer"), "") << output;
	ExpectMessageOverList(judge.Seen("no answer"), "end_no_answer.png");
	int logins = 0;
	for (const std::string& name : server.Names(true, "game"))
		logins += (name == "game-login") ? 1 : 0;
	EXPECT_EQ(logins, 2) << server.Log();
}
