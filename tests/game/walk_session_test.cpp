// A player acts on the world through the real client, under a display of its own,
// against our own server of each version, with the keys and the mouse: a step with
// an arrow key moves the map by one square; a step into a wall is not taken; stairs
// take the player up a floor and down again; a person of the world walks; a look at
// the coins brings the server's text to the console; the coins dragged onto an empty
// inventory slot go there; a right click attacks the training dummy and opens the
// chest. The server's control moves the player about between those places. Each wait
// is for a state: where the server has her, the client's answer to a ping sent after
// the server's answer, or a picture in which the client has stopped animating.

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
#include "support/picture_judge.h"
#include "support/session_checks.h"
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
// The bands just outside the dummy's square, west, east, north and south: the frame is
// drawn there only while its pulse makes it larger than the square.
const Region OUTSIDE_DUMMY[] = { { 216, 132, 8, 32 }, { 256, 132, 8, 32 }, { 224, 124, 32, 8 }, { 224, 164, 32, 8 } };
// Where Mira stands east of the player, and the square east of it, with the name above.
const Region MIRA_PATH = { 320, 132, 64, 64 };
// The inventory's slot north-east of the legs, empty in the default outfit.
const Region FREE_SLOT = { 656, 140, 26, 26 };
const char* const DROP_ON_FREE_SLOT = "669:153";
// Where the first container window opens in the default layout.
const Region CONTAINER = { 578, 283, 170, 74 };

bool Yellow(int r, int g, int b) {
	return r > 170 && g > 140 && b < 100;
}

bool Red(int r, int g, int b) {
	return r > 170 && g < 70 && b < 70;
}

// The frame around the attacked dummy at its largest, out of the square on every side.
bool Framed(const std::string& picture, const std::string&) {
	for (Region side : OUTSIDE_DUMMY)
		if (CountPixels(picture, side, Red) < 8)
			return false;
	return true;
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
	std::vector<uint8_t> Cut(const std::string& picture, Region r) {
		std::vector<uint8_t> rgb;
		EXPECT_TRUE(Crop(picture, r, rgb)) << picture;
		return rgb;
	}

	// The first client packet of that name, or none.
	std::vector<uint8_t> Received(const std::string& name) { return ClientPacket(record, name); }

	std::vector<PeerPacket> record;
};

}

TEST_P(WalkSession, WalkClimbLookTakeAttackAndOpen) {
	uint16_t version = (uint16_t)GetParam();
	DemoGame demo;
	ASSERT_TRUE(demo.Start(version));
	TempTree& tree = demo.tree;
	PeerServer& server = demo.server;

	// The picture waits, each under a name of its own; the test reads the picture each saw.
	PictureJudge& judge = demo.judge;
	std::vector<std::string> waits;
	auto shown = [&](const std::string& name, PictureJudge::Check check) {
		judge.Expect(name, check);
		waits.push_back(name);
		return judge.Step(name);
	};
	// The map west of her stands still: her step is over (the map moves under it).
	auto rest = [&](const std::string& name) { return shown(name, Still({ WEST_PART })); };

	std::string port = std::to_string(server.controlPort);
	std::string send = "send:" + port + ":", until = "until:" + port + ":";
	// The client has read all the server sent before, and the server has handled all it was sent.
	std::string synced = until + "sync Aria 5000";
	auto at = [&](const std::string& who, const std::string& square) { return until + "where " + who + "=ok " + square; };
	auto seen = [&](const std::string& direction, const std::string& name) {
		return until + "seen " + direction + " " + name + " 1 5000";
	};
	std::vector<std::string> steps = demo.LoginSteps();
	steps.insert(steps.end(), {
		// One step north from the square where Aria enters.
		rest("start"), "key:Up", at("Aria", "1044 1064 7"), synced, rest("north"),
		// Beside the house; its wall stands east, and the client does not ask for that step.
		send + "teleport Aria 1064 1042 7", synced, rest("by the wall"), "key:Right", rest("against the wall"),
		// West, north, and north onto the stairs, which take her up; each step once the
		// one before is over (a key in the first half of a step is not taken).
		"key:Left", at("Aria", "1063 1042 7"), synced, rest("west of the wall"),
		"key:Up", at("Aria", "1063 1041 7"), synced, rest("below the stairs"),
		"key:Up", at("Aria", "1063 1039 6"), synced, rest("upstairs"),
		// West, and west onto the stairs down.
		"key:Left", at("Aria", "1062 1039 6"), synced, rest("by the stairs down"),
		"key:Left", at("Aria", "1061 1040 7"), synced, rest("downstairs"),
		// South of the coins, Mira east of her; a look at the coins, and Mira's step east.
		send + "teleport Aria 1041 1061 7", synced, rest("by the coins"),
		"click:304:148:shift", seen("in", "look"), synced,
		shown("looked", [](const std::string& picture, const std::string&) { return ConsoleShowsLine(picture, "walk_look.png"); }),
		send + "step Mira east", at("Mira", "1043 1061 7"), synced, shown("Mira stepped", Still({ MIRA_PATH })),
		// The coins dragged onto the free slot, all seven.
		std::string("drag:304:148:") + DROP_ON_FREE_SLOT, "key:Return", seen("in", "move-thing"), synced,
		shown("taken", Still({ Square(0, -1), FREE_SLOT })),
		// The training dummy north-west of her, attacked.
		send + "teleport Aria 1033 1063 7", synced, rest("by the dummy"),
		"rclick:240:148", seen("in", "attack"), synced, shown("attacked", Framed),
		// The chest east of her, opened.
		send + "teleport Aria 1053 1065 7", synced, "rclick:336:180", seen("out", "container-open"), synced,
		shown("chest", Still({ CONTAINER })),
		"key:alt+F4", CLICK_CLOSE_EXIT });
	std::string output;
	int code = RunSession(tree.path, steps, &output);
	record = server.Record();
	EXPECT_EQ(code, 0) << output << ReadTestFile(tree.path + "/client.err") << server.Log();
	for (const std::string& name : waits)
		ASSERT_NE(judge.Seen(name), "") << name << "\n" << output;
	auto shot = [&](const std::string& name) { return judge.Seen(name); };

	// The arrow key's step: the map moved one square south under the player.
	EXPECT_LT(MeanDifference(Cut(shot("start"), WEST_PART_TOP), Cut(shot("north"), WEST_PART_LOWER)), 1.5);
	EXPECT_GT(MeanDifference(Cut(shot("start"), WEST_PART), Cut(shot("north"), WEST_PART)), 4.0);
	// The wall: nothing moved.
	EXPECT_LT(MeanDifference(Cut(shot("by the wall"), WEST_PART), Cut(shot("against the wall"), WEST_PART)), 1.5);
	// Up the stairs, down again.
	for (const auto& expected : { std::make_pair("upstairs", "walk_upstairs.png"), std::make_pair("downstairs", "walk_downstairs.png") }) {
		SCOPED_TRACE(expected.second);
		ASSERT_NO_FATAL_FAILURE(ExpectLooksLike(expected.second, WEST_PART, Cut(shot(expected.first), WEST_PART)));
	}

	// Mira, east of Aria, stepped one square further east: where she stood is bare stone
	// like the square beyond, and the square she went to is not.
	std::string before = shot("by the coins"), after = shot("Mira stepped");
	EXPECT_GT(MeanDifference(Cut(before, Square(1, 0)), Cut(before, Square(3, 0))), 10.0);
	EXPECT_LT(MeanDifference(Cut(before, Square(2, 0)), Cut(before, Square(3, 0))), 1.5);
	EXPECT_LT(MeanDifference(Cut(after, Square(1, 0)), Cut(after, Square(3, 0))), 1.5);
	EXPECT_GT(MeanDifference(Cut(after, Square(2, 0)), Cut(after, Square(3, 0))), 10.0);
	// The server's description of the coins in the console.
	EXPECT_TRUE(ConsoleShowsLine(shot("looked"), "walk_look.png")) << shot("looked");
	// The coins left the ground for the slot.
	EXPECT_GT(CountPixels(Cut(after, Square(0, -1)), Yellow), 20);
	EXPECT_EQ(CountPixels(Cut(after, FREE_SLOT), Yellow), 0);
	EXPECT_LT(CountPixels(Cut(shot("taken"), Square(0, -1)), Yellow), 3);
	EXPECT_GT(CountPixels(Cut(shot("taken"), FREE_SLOT), Yellow), 20);
	// The dummy under attack has the red frame around it (which pulses: its size changes).
	EXPECT_GT(CountPixels(Cut(shot("attacked"), AROUND_DUMMY), Red), CountPixels(Cut(shot("by the dummy"), AROUND_DUMMY), Red) + 60);
	// The chest's window with its coins, rope and torch.
	ASSERT_NO_FATAL_FAILURE(ExpectLooksLike("walk_chest.png", CONTAINER, Cut(shot("chest"), CONTAINER)));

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
