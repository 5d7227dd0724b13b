// The side panels and the containers in the real client, against our own server of
// each version: the battle list with the person in view, the statistics with the
// server's numbers, the minimap after a walk, the chest beside the path opened, and
// one of its items moved into the backpack the player carries, each window held to
// a reference picture. Each wait is for a state: where the server has the player, the
// client's answer to a ping sent after the server's answer, or a picture in which the
// client has stopped changing what is waited for.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/client_session.h"
#include "support/demo_game.h"
#include "support/gamedata_writer.h"
#include "support/peer_server.h"
#include "support/picture_judge.h"
#include "support/session_checks.h"
#include "support/temp_tree.h"

using namespace session;

namespace {

class PanelsSession : public ::testing::TestWithParam<int> { };

// The right-hand column under the inventory, where the side panels open one under
// the other.
const Region BATTLE = { 570, 282, 180, 128 };
const Region STATISTICS = { 570, 282, 180, 228 };
const Region MINIMAP = { 565, 282, 185, 202 };
const Region CHEST = { 578, 282, 170, 77 };
const Region CHEST_AND_BACKPACK = { 578, 282, 170, 154 };
// The map west of the player from her own row down, below the camp fire she walks past
// (its flames move in every frame): it moves only while she steps.
const Region WEST_ROWS = { 64, 132, 208, 192 };

}

TEST_P(PanelsSession, PanelsAndContainersShowTheServersWorld) {
	uint16_t version = (uint16_t)GetParam();
	DemoGame demo;
	ASSERT_TRUE(demo.Start(version));
	TempTree& tree = demo.tree;
	PeerServer& server = demo.server;

	PictureJudge& judge = demo.judge;
	const char* const names[] = { "battle", "statistics", "minimap", "chest", "moved" };
	judge.Expect("battle", Still({ BATTLE }));
	judge.Expect("statistics", Still({ STATISTICS }));
	// Her last step is over, and the minimap has followed it.
	judge.Expect("minimap", Still({ MINIMAP, WEST_ROWS }));
	judge.Expect("chest", Still({ CHEST }));
	judge.Expect("moved", Still({ CHEST_AND_BACKPACK }));

	std::string port = std::to_string(server.controlPort);
	std::string until = "until:" + port + ":";
	// The client has read all the server sent before, and the server has handled all it was sent.
	std::string synced = until + "sync Aria 5000";
	auto seen = [&](const std::string& direction, const std::string& name, int count) {
		return until + "seen " + direction + " " + name + " " + std::to_string(count) + " 5000";
	};
	std::vector<std::string> steps = demo.LoginSteps();
	// The battle list, then the statistics in its place (Ctrl+B and Ctrl+S toggle them).
	steps.insert(steps.end(), { "key:ctrl+b", judge.Step("battle"), "key:ctrl+b", "key:ctrl+s", judge.Step("statistics"),
		"key:ctrl+s", "key:ctrl+m" });
	// Nine squares east, to the chest, each step once the one before is over (a key in the
	// first half of a step is not taken).
	for (int i = 1; i <= 9; i++) {
		std::string name = "east " + std::to_string(i);
		if (i < 9)
			judge.Expect(name, Still({ WEST_ROWS }));
		steps.insert(steps.end(), { "key:Right", until + "where Aria=ok " + std::to_string(1044 + i) + " 1065 7", synced,
			judge.Step(i < 9 ? name : "minimap") });
	}
	steps.insert(steps.end(), {
		"key:ctrl+m",
		// A right click uses the chest east of the player, then the backpack in the inventory.
		"rclick:334:181", seen("out", "container-open", 1), synced, judge.Step("chest"),
		"rclick:668:88", seen("out", "container-open", 2), synced,
		// The rope, the chest's second item, dropped on the backpack's first empty slot.
		"drag:639:325:711:402", seen("in", "move-thing", 1), synced, judge.Step("moved"),
		"key:alt+F4", CLICK_CLOSE_EXIT });
	std::string output;
	int code = RunSession(tree.path, steps, &output);
	EXPECT_EQ(code, 0) << output << ReadTestFile(tree.path + "/client.err") << server.Log();

	for (const char* name : names)
		ASSERT_NE(judge.Seen(name), "") << name << "\n" << output;
	struct Expected { std::string reference; Region region; };
	// Every version draws the windows alike.
	const Expected expected[] = {
		{ "panels_battle.png", BATTLE },
		{ "panels_statistics.png", STATISTICS },
		{ "panels_minimap.png", MINIMAP },
		{ "panels_chest.png", CHEST },
		{ "panels_moved.png", CHEST_AND_BACKPACK },
	};
	for (size_t i = 0; i < 5; i++) {
		SCOPED_TRACE(expected[i].reference);
		std::vector<uint8_t> rgb;
		ASSERT_TRUE(Crop(judge.Seen(names[i]), expected[i].region, rgb));
		ASSERT_NO_FATAL_FAILURE(ExpectLooksLike(expected[i].reference, expected[i].region, rgb));
	}

	// The server saw the two uses and the one move.
	std::vector<std::string> in = server.Names(true, "game");
	EXPECT_EQ(std::count(in.begin(), in.end(), "use"), 2) << server.Log();
	EXPECT_EQ(std::count(in.begin(), in.end(), "move-thing"), 1) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, PanelsSession, ::testing::Values(822, 840, 842, 850, 854, 860, 870, 910));
