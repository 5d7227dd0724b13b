// The side panels and the containers in the real client, against our own server of
// each version: the battle list with the person in view, the statistics with the
// server's numbers, the minimap after a walk, the chest beside the path opened, and
// one of its items moved into the backpack the player carries, each window held to
// a reference picture.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/client_session.h"
#include "support/demo_game.h"
#include "support/gamedata_writer.h"
#include "support/peer_server.h"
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

}

TEST_P(PanelsSession, PanelsAndContainersShowTheServersWorld) {
	uint16_t version = (uint16_t)GetParam();
	DemoGame demo;
	ASSERT_TRUE(demo.Start(version));
	TempTree& tree = demo.tree;
	PeerServer& server = demo.server;

	std::vector<std::string> steps = demo.LoginSteps();
	// The battle list, then the statistics in its place (Ctrl+B and Ctrl+S toggle them).
	steps.insert(steps.end(), { "key:ctrl+b", "wait:1", "shot", "key:ctrl+b", "key:ctrl+s", "wait:1", "shot",
		"key:ctrl+s", "key:ctrl+m" });
	// Nine squares east, to the chest.
	for (int i = 0; i < 9; i++) {
		steps.push_back("key:Right");
		steps.push_back("wait:1");
	}
	steps.insert(steps.end(), {
		"wait:2", "shot", "key:ctrl+m",
		// A right click uses the chest east of the player, then the backpack in the inventory.
		"rclick:334:181", "wait:1", "shot", "rclick:668:88", "wait:1",
		// The rope, the chest's second item, dropped on the backpack's first empty slot.
		"drag:639:325:711:402", "wait:1", "shot",
		"key:alt+F4", CLICK_CLOSE_EXIT });
	std::string output;
	int code = RunSession(tree.path, steps, &output);
	EXPECT_EQ(code, 0) << output << ReadTestFile(tree.path + "/client.err");

	std::vector<std::string> shots = Pictures(tree.path);
	ASSERT_EQ(shots.size(), 5u) << output;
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
		ASSERT_TRUE(Crop(shots[i], expected[i].region, rgb));
		ASSERT_NO_FATAL_FAILURE(ExpectLooksLike(expected[i].reference, expected[i].region, rgb));
	}

	// The server saw the two uses and the one move.
	std::vector<std::string> in = server.Names(true, "game");
	EXPECT_EQ(std::count(in.begin(), in.end(), "use"), 2) << server.Log();
	EXPECT_EQ(std::count(in.begin(), in.end(), "move-thing"), 1) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, PanelsSession, ::testing::Values(822, 840, 842, 850, 854, 860, 870, 910));
