// A mark on the minimap in the real client, against our own server: Ctrl and a click on
// the minimap open its menu, "Add mark" opens the editor, the third icon and a comment
// are chosen and Enter stores the mark; the client is closed, and started again, the
// minimap still shows the mark, read back from the server's folder.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/client_session.h"
#include "support/demo_game.h"
#include "support/peer_server.h"
#include "support/temp_tree.h"

using namespace session;

namespace {

// The minimap window in the right-hand column, under the inventory.
const Region MINIMAP = { 565, 282, 185, 202 };
// The spot of the minimap clicked for the mark, east of the player.
const int MARK_X = 680;
const int MARK_Y = 380;

// The mark's yellow diamond (the third minimap icon) at the spot clicked.
void ExpectMarkAtTheSpot(const std::string& picture) {
	std::vector<uint8_t> rgb;
	ASSERT_TRUE(Crop(picture, { MARK_X, MARK_Y, 1, 1 }, rgb));
	EXPECT_GT(rgb[0], 200) << picture;
	EXPECT_GT(rgb[1], 180) << picture;
	EXPECT_LT(rgb[2], 90) << picture;
}

}

TEST(MarksSession, MarkSetThroughTheEditorIsShownAfterARestart) {
	DemoGame demo;
	ASSERT_TRUE(demo.Start(860));
	TempTree& tree = demo.tree;
	PeerServer& server = demo.server;
	// The login window remembers the last account: the second start types it anew.
	std::string freshOptions = ReadTestFile(tree.path + "/velmora.ini");

	std::string spot = std::to_string(MARK_X) + ":" + std::to_string(MARK_Y);
	std::vector<std::string> steps = demo.LoginSteps();
	steps.insert(steps.end(), {
		// The minimap, its menu, and the first row: "Add mark".
		"key:ctrl+m", "click:" + spot + ":ctrl", "click:" + std::to_string(MARK_X) + ":" + std::to_string(MARK_Y - 4),
		// The editor: the third icon, then the comment field, and Enter there stores.
		"click:337:250", "click:400:343", "type:Depot", "key:Return", "shot",
		"key:alt+F4", CLICK_CLOSE_EXIT });
	std::string output;
	int code = RunSession(tree.path, steps, &output);
	ASSERT_EQ(code, 0) << output << ReadTestFile(tree.path + "/client.err");

	// Leaving the game wrote the mark to the server's folder.
	std::string files = tree.path + "/data/127.0.0.1." + std::to_string(server.loginPort);
	EXPECT_EQ(ReadTestFile(files + "/minimap/markers.ini"), "MARKER0 = \"1072\", \"1064\", \"7\", \"3\", \"Depot\"");

	WriteTestFile(tree.path + "/velmora.ini", freshOptions);
	steps = demo.LoginSteps();
	// The minimap window comes back where it was.
	steps.insert(steps.end(), { "shot", "key:alt+F4", CLICK_CLOSE_EXIT });
	code = RunSession(tree.path, steps, &output);
	ASSERT_EQ(code, 0) << output << ReadTestFile(tree.path + "/client.err");

	std::vector<std::string> shots = Pictures(tree.path);
	ASSERT_EQ(shots.size(), 2u) << output;
	for (const std::string& shot : shots) {
		SCOPED_TRACE(shot);
		ASSERT_NO_FATAL_FAILURE(ExpectMarkAtTheSpot(shot));
		std::vector<uint8_t> rgb;
		ASSERT_TRUE(Crop(shot, MINIMAP, rgb));
		ASSERT_NO_FATAL_FAILURE(ExpectLooksLike("marks_minimap.png", MINIMAP, rgb));
	}
}
