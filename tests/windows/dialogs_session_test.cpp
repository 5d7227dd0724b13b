// The outfit window, the quest log and the status bar's conditions through the real client,
// against our own server: the outfit window opens with the server's outfits, a colour chosen
// on its map and OK send the new look; the quest log lists the server's quests; a condition
// the server gives shows its icon at the bottom of the status bar.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/client_session.h"
#include "support/demo_game.h"
#include "support/gamedata_writer.h"
#include "support/peer_server.h"
#include "support/temp_tree.h"

using namespace session;

namespace {

// The outfit window (320 by 250 inside) and the quest log (250 by 200) centred in the client
// area; the lower end of the status bar at the left edge.
const Region OUTFIT = { 236, 162, 328, 276 };
const Region QUESTS = { 271, 187, 258, 226 };
const Region CONDITIONS = { 0, 520, 40, 80 };
// The middle of the colour map, and the outfit window's OK.
const char* const CLICK_COLOR_MAP = "click:401:264";
const char* const CLICK_OUTFIT_OK = "click:519:416";

class DialogsSession : public ::testing::TestWithParam<int> { };

}

TEST_P(DialogsSession, OutfitQuestLogAndConditions) {
	uint16_t version = (uint16_t)GetParam();
	DemoGame demo;
	ASSERT_TRUE(demo.Start(version));
	TempTree& tree = demo.tree;
	PeerServer& server = demo.server;

	// The server offers the outfits once Aria is in, and once she chose her look it sends the
	// quest log and poisons and hastens her for a minute. Each picture waits until the
	// client read what the server sent (sync).
	std::string control = "send:" + std::to_string(server.controlPort) + ":";
	std::vector<std::string> steps = demo.LoginSteps();
	steps.insert(steps.end(), {
		"until:" + std::to_string(server.controlPort) + ":sync Aria 5000", control + "outfit Aria", control + "sync Aria 50000", "shot",
		CLICK_COLOR_MAP, CLICK_OUTFIT_OK, control + "seen in set-outfit 1 50000",
		control + "questlog Aria", control + "condition Aria 65 1 60000 7 60000", control + "sync Aria 50000", "shot",
		"key:alt+F4", CLICK_CLOSE_EXIT });
	std::string output;
	int code = RunSession(tree.path, steps, &output);
	EXPECT_EQ(code, 0) << output << ReadTestFile(tree.path + "/client.err") << server.Log();
	std::vector<uint8_t> look;
	ASSERT_TRUE(server.WaitForClientPacket("set-outfit", &look, 1000)) << server.Log();

	// Aria's look (citizen 1, colours 78/69/58/76, first addon, the horse 3) with the head
	// colour of the map's middle; the mount travels from 870 on.
	ASSERT_EQ(look.size(), version >= 870 ? 10u : 8u) << server.Log();
	EXPECT_EQ(look[0], 0xD3);
	EXPECT_EQ(look[1] | (look[2] << 8), 1);
	EXPECT_NE(look[3], 78);
	EXPECT_EQ(std::vector<uint8_t>(look.begin() + 4, look.begin() + 8), std::vector<uint8_t>({ 69, 58, 76, 1 }));
	if (version >= 870) {
		EXPECT_EQ(look[8] | (look[9] << 8), 3);
	}

	std::vector<std::string> shots = Pictures(tree.path);
	ASSERT_EQ(shots.size(), 2u) << output;
	// The mount list and its bar are the same in both versions: empty before 870, the
	// horse from 870 on.
	std::string outfit = (version >= 870 ? "dialogs_outfit_870.png" : "dialogs_outfit_860.png");
	const std::pair<size_t, std::pair<std::string, Region> > expected[] = {
		{ 0, { outfit, OUTFIT } },
		// No condition before the server gives one.
		{ 0, { "dialogs_no_conditions.png", CONDITIONS } },
		{ 1, { "dialogs_quests.png", QUESTS } },
		{ 1, { "dialogs_conditions.png", CONDITIONS } },
	};
	for (const auto& e : expected) {
		SCOPED_TRACE(e.second.first);
		std::vector<uint8_t> rgb;
		ASSERT_TRUE(Crop(shots[e.first], e.second.second, rgb));
		ASSERT_NO_FATAL_FAILURE(ExpectLooksLike(e.second.first, e.second.second, rgb));
	}
}

INSTANTIATE_TEST_SUITE_P(Versions, DialogsSession, ::testing::Values(860, 870));
