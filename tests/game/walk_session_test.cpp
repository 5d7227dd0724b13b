// A player acts on the world through the real client, under a display of its own,
// against our own server of each version, with the keys and the mouse: a step with
// an arrow key moves the map by one square; a step into a wall is not taken; stairs
// take the player up a floor and down again; a person of the world walks; a look at
// the coins brings the server's text to the console; the coins dragged onto an empty
// inventory slot go there; a right click attacks the training dummy and opens the
// chest. The server's control moves the player about between those places.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/client_session.h"
#include "support/demo_game.h"
#include "support/gamedata_writer.h"
#include "support/peer_server.h"
#include "support/temp_tree.h"

using namespace session;

namespace {

// The square dx, dy away from the player's, who stands in the middle of the map.
Region Square(int dx, int dy) {
	return { 288 + 32 * dx, 164 + 32 * dy, 32, 32 };
}

// The map west of the player: nothing there moves unless the map does.
const Region WEST_PART = { 64, 4, 208, 320 };
// The same, one square shorter, at the top and one square lower.
const Region WEST_PART_TOP = { 64, 4, 208, 288 };
const Region WEST_PART_LOWER = { 64, 36, 208, 288 };
// The training dummy's square north-west of the player and a little around it, where
// the frame of an attacked creature is drawn.
const Region AROUND_DUMMY = { 216, 124, 48, 48 };
// The inventory's slot north-east of the legs, empty in the default outfit.
const Region FREE_SLOT = { 656, 140, 26, 26 };
const char* const DROP_ON_FREE_SLOT = "669:153";
// The console's second line, after its time.
const Region CONSOLE_SECOND_LINE = { 90, 397, 200, 16 };
// Where the first container window opens in the default layout.
const Region CONTAINER = { 578, 283, 170, 74 };

double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
	if (a.size() != b.size() || a.empty())
		return 255.0;
	long total = 0;
	for (size_t i = 0; i < a.size(); i++)
		total += std::abs((int)a[i] - (int)b[i]);
	return (double)total / (double)a.size();
}

int CountPixels(const std::vector<uint8_t>& rgb, std::function<bool(int, int, int)> is) {
	int count = 0;
	for (size_t i = 0; i + 2 < rgb.size(); i += 3)
		count += is(rgb[i], rgb[i + 1], rgb[i + 2]) ? 1 : 0;
	return count;
}

bool Yellow(int r, int g, int b) {
	return r > 170 && g > 140 && b < 100;
}

bool Red(int r, int g, int b) {
	return r > 170 && g < 70 && b < 70;
}

// A square on the map as the client packets give it: x and y in 16 bits, then z.
struct Square3 { int x, y, z; };

Square3 PositionAt(const std::vector<uint8_t>& bytes, size_t at) {
	if (bytes.size() < at + 5)
		return { -1, -1, -1 };
	return { bytes[at] | bytes[at + 1] << 8, bytes[at + 2] | bytes[at + 3] << 8, bytes[at + 4] };
}

std::string Text(Square3 s) {
	return std::to_string(s.x) + " " + std::to_string(s.y) + " " + std::to_string(s.z);
}

int U16At(const std::vector<uint8_t>& bytes, size_t at) {
	return bytes.size() < at + 2 ? -1 : bytes[at] | bytes[at + 1] << 8;
}

uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
	return bytes.size() < at + 4 ? 0 : (uint32_t)(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | (uint32_t)bytes[at + 3] << 24);
}

class WalkSession : public ::testing::TestWithParam<int> {
protected:
	std::vector<uint8_t> Cut(size_t shot, Region r) {
		std::vector<uint8_t> rgb;
		EXPECT_TRUE(Crop(shots.at(shot), r, rgb)) << shot;
		return rgb;
	}

	// The first client packet of that name, or none.
	std::vector<uint8_t> Received(const std::string& name) {
		for (const PeerPacket& packet : record)
			if (packet.in && packet.server == "game" && packet.name == name)
				return packet.bytes;
		return {};
	}

	std::vector<std::string> shots;
	std::vector<PeerPacket> record;
};

}

TEST_P(WalkSession, WalkClimbLookTakeAttackAndOpen) {
	uint16_t version = (uint16_t)GetParam();
	DemoGame demo;
	ASSERT_TRUE(demo.Start(version));
	TempTree& tree = demo.tree;
	PeerServer& server = demo.server;

	std::string control = "send:" + std::to_string(server.controlPort) + ":";
	std::vector<std::string> steps = demo.LoginSteps();
	steps.insert(steps.end(), {
		// 0, 1: one step north from the square where Aria enters.
		"shot", "key:Up", "wait:1", "shot",
		// 2, 3: beside the house; its wall stands east.
		control + "teleport Aria 1064 1042 7", "wait:1.5", "shot", "key:Right", "wait:1", "shot",
		// 4: west, north, and north onto the stairs, which take her up.
		"key:Left", "wait:1", "key:Up", "wait:1", "key:Up", "wait:1.5", "shot",
		// 5: west, and west onto the stairs down.
		"key:Left", "wait:1", "key:Left", "wait:1.5", "shot",
		// 6: south of the coins, Mira east of her; a look at the coins.
		control + "teleport Aria 1041 1061 7", "wait:1.5", "shot", "click:304:148:shift",
		// 7: Mira takes a step east.
		control + "step Mira east", "wait:2", "shot",
		// 8: the coins dragged onto the free slot, all seven.
		std::string("drag:304:148:") + DROP_ON_FREE_SLOT, "wait:1", "key:Return", "wait:1.5", "shot",
		// 9, 10: the training dummy north-west of her, attacked.
		control + "teleport Aria 1033 1063 7", "wait:1.5", "shot", "rclick:240:148", "wait:3", "shot",
		// 11: the chest east of her, opened.
		control + "teleport Aria 1053 1065 7", "wait:1.5", "rclick:336:180", "wait:1.5", "shot",
		"key:alt+F4", CLICK_CLOSE_EXIT });
	std::string output;
	int code = RunSession(tree.path, steps, &output);
	EXPECT_EQ(code, 0) << output << ReadTestFile(tree.path + "/client.err");
	shots = Pictures(tree.path);
	ASSERT_EQ(shots.size(), 12u) << output;
	record = server.Record();

	// The arrow key's step: the map moved one square south under the player.
	EXPECT_LT(MeanDifference(Cut(0, WEST_PART_TOP), Cut(1, WEST_PART_LOWER)), 1.5);
	EXPECT_GT(MeanDifference(Cut(0, WEST_PART), Cut(1, WEST_PART)), 4.0);
	// The wall: nothing moved.
	EXPECT_LT(MeanDifference(Cut(2, WEST_PART), Cut(3, WEST_PART)), 1.5);
	// Up the stairs, down again.
	for (const auto& expected : { std::make_pair(4, "walk_upstairs.png"), std::make_pair(5, "walk_downstairs.png") }) {
		SCOPED_TRACE(expected.second);
		ASSERT_NO_FATAL_FAILURE(ExpectLooksLike(expected.second, WEST_PART, Cut(expected.first, WEST_PART)));
	}

	// Mira, east of Aria, stepped one square further east: where she stood is bare stone
	// like the square beyond, and the square she went to is not.
	EXPECT_GT(MeanDifference(Cut(6, Square(1, 0)), Cut(6, Square(3, 0))), 10.0);
	EXPECT_LT(MeanDifference(Cut(6, Square(2, 0)), Cut(6, Square(3, 0))), 1.5);
	EXPECT_LT(MeanDifference(Cut(7, Square(1, 0)), Cut(7, Square(3, 0))), 1.5);
	EXPECT_GT(MeanDifference(Cut(7, Square(2, 0)), Cut(7, Square(3, 0))), 10.0);
	// The server's description of the coins in the console.
	ASSERT_NO_FATAL_FAILURE(ExpectLooksLike("walk_look.png", CONSOLE_SECOND_LINE, Cut(7, CONSOLE_SECOND_LINE)));
	// The coins left the ground for the slot.
	EXPECT_GT(CountPixels(Cut(7, Square(0, -1)), Yellow), 20);
	EXPECT_EQ(CountPixels(Cut(7, FREE_SLOT), Yellow), 0);
	EXPECT_LT(CountPixels(Cut(8, Square(0, -1)), Yellow), 3);
	EXPECT_GT(CountPixels(Cut(8, FREE_SLOT), Yellow), 20);
	// The dummy under attack has the red frame around it (which pulses: its size changes).
	EXPECT_GT(CountPixels(Cut(10, AROUND_DUMMY), Red), CountPixels(Cut(9, AROUND_DUMMY), Red) + 60);
	// The chest's window with its coins, rope and torch.
	ASSERT_NO_FATAL_FAILURE(ExpectLooksLike("walk_chest.png", CONTAINER, Cut(11, CONTAINER)));

	// What the client asked for: the steps the keys made (not the one into the wall).
	std::vector<std::string> walks;
	for (const std::string& name : server.Names(true, "game"))
		if (name.compare(0, 5, "walk-") == 0)
			walks.push_back(name);
	EXPECT_EQ(walks, std::vector<std::string>({ "walk-north", "walk-west", "walk-north", "walk-north", "walk-west", "walk-west" }));
	std::vector<uint8_t> look = Received("look");
	EXPECT_EQ(Text(PositionAt(look, 1)), "1041 1060 7");
	EXPECT_EQ(U16At(look, 6), gamedata::ITEM_COINS);
	std::vector<uint8_t> move = Received("move-thing");
	EXPECT_EQ(Text(PositionAt(move, 1)), "1041 1060 7");
	EXPECT_EQ(U16At(move, 6), gamedata::ITEM_COINS);
	EXPECT_EQ(Text(PositionAt(move, 9)), "65535 10 0");
	EXPECT_EQ(move.size() > 14 ? move[14] : 0, 7);
	std::vector<uint8_t> use = Received("use");
	EXPECT_EQ(Text(PositionAt(use, 1)), "1054 1065 7");
	EXPECT_EQ(U16At(use, 6), gamedata::ITEM_CHEST);
	// The server's answers: the floors, the hit on the creature the client attacked, the chest.
	uint32_t attacked = U32At(Received("attack"), 1);
	bool hit = false;
	for (const PeerPacket& packet : record)
		if (!packet.in && packet.name == "creature-health" && U32At(packet.bytes, 1) == attacked)
			hit = true;
	EXPECT_TRUE(hit) << server.Log();
	std::vector<std::string> out = server.Names(false, "game");
	for (const char* name : { "floor-up", "floor-down", "container-open", "inventory-set" })
		EXPECT_NE(std::find(out.begin(), out.end(), name), out.end()) << name;
	EXPECT_EQ(std::find(out.begin(), out.end(), "cancel-attack"), out.end());
	EXPECT_EQ(server.Log().find("cannot read"), std::string::npos) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, WalkSession, ::testing::Values(822, 840, 842, 850, 854, 860, 870, 910));
