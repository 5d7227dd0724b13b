// The player acts on the world through the real client, under a display of its own,
// against our own server of each version, with the keys and the mouse, and the client
// follows what the server answers: a step onto a square the server keeps closed is
// cancelled and the player stays where she was (the next step goes from there); a
// double click on a VIP row opens the private tab with that player, the channel list
// joins a channel, and the close icons of both tabs close them (the channel's tells the
// server); the shovel of the backpack used on the mud digs up a coin; Follow on a
// person's menu walks her to that person; a click on the minimap walks her there.
// Each wait of its own is for a state: a packet the server saw or sent, the client's
// answer to a ping sent after the server's answer, or a picture that shows what is
// waited for.

#include <gtest/gtest.h>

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

// The map, above the line of the server's status messages, and in it the player's square
// with her name and bars above it: she stands there in every picture.
const Region MAP_AREA = { 64, 4, 480, 320 };
const Region PLAYER = { 264, 132, 80, 68 };
// The console's third and fourth tab buttons, bare while only Default and Server log are open.
const Region THIRD_TAB = { 264, 365, 92, 14 };
const Region FOURTH_TAB = { 364, 365, 92, 14 };
const char* const CLOSE_THIRD_TAB = "click:353:367";
const char* const CLOSE_FOURTH_TAB = "click:453:367";
// The inventory's VIP button opens the VIP list beneath it; a right click in the list opens
// the menu whose first row asks for a name; the first name's row.
const char* const CLICK_VIP = "click:710:245";
const char* const RCLICK_VIP_LIST = "rclick:650:360";
const char* const CLICK_ADD_TO_VIP = "click:650:352";
const Region FIRST_VIP = { 572, 303, 60, 14 };
const char* const DCLICK_FIRST_VIP = "dclick:600:310";
// The close icon of the window beneath the inventory (the VIP list, later the backpack).
const char* const CLOSE_WINDOW_BENEATH = "click:743:291";
// The backpack's slot of the inventory, and the shovel, third in the backpack's window.
const char* const RCLICK_BACKPACK = "rclick:669:88";
const char* const RCLICK_SHOVEL = "rclick:676:326";
// Mira two squares west and three north of the player; Follow on her menu (Ctrl and the
// right button open it in the classic controls): Look, Use, a line, Attack, Follow.
const char* const MENU_ON_MIRA = "rclick:240:84:ctrl";
const char* const CLICK_FOLLOW = "click:225:129";
// The minimap (Ctrl+M opens it beneath the inventory) four squares south of the player.
const char* const CLICK_MINIMAP_SOUTH = "click:646:386";

bool Inside(Region r, int x, int y) {
	return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// The map of picture `after` against that of `before`, for a player who went dx, dy
// squares between them: what both show is drawn 32 pixels a square against her step.
// Her own square is left out. 255 when a picture does not decode.
double MapDifference(const std::string& after, const std::string& before, int dx, int dy) {
	std::vector<uint8_t> a, b;
	if (after.empty() || before.empty() || !Crop(after, MAP_AREA, a) || !Crop(before, MAP_AREA, b))
		return 255.0;
	long total = 0, count = 0;
	for (int y = MAP_AREA.y; y < MAP_AREA.y + MAP_AREA.h; y++) {
		for (int x = MAP_AREA.x; x < MAP_AREA.x + MAP_AREA.w; x++) {
			int bx = x + 32 * dx, by = y + 32 * dy;
			if (!Inside(MAP_AREA, bx, by) || Inside(PLAYER, x, y) || Inside(PLAYER, bx, by))
				continue;
			size_t i = 3 * (size_t)((y - MAP_AREA.y) * MAP_AREA.w + (x - MAP_AREA.x));
			size_t j = 3 * (size_t)((by - MAP_AREA.y) * MAP_AREA.w + (bx - MAP_AREA.x));
			for (int c = 0; c < 3; c++)
				total += std::abs((int)a[i + c] - (int)b[j + c]);
			count += 3;
		}
	}
	return count == 0 ? 255.0 : (double)total / (double)count;
}

// The picture shows the player dx, dy squares from where she stood in `before`: the map
// moved by as much, and by no less (a map that did not move does not pass).
bool Moved(const std::string& after, const std::string& before, int dx, int dy) {
	return MapDifference(after, before, dx, dy) < 1.5 && MapDifference(after, before, 0, 0) > 3.0;
}

bool Yellow(int r, int g, int b) {
	return r > 170 && g > 140 && b < 100;
}

// The colour of an online name on the VIP list.
bool Green(int r, int g, int b) {
	return g > 150 && r < 100 && b < 100;
}

class ActSession : public ::testing::TestWithParam<int> {
protected:
	// The first client packet of that name, or none.
	std::vector<uint8_t> Received(const std::string& name) { return ClientPacket(record, name); }

	int Count(bool in, const std::string& name) {
		int count = 0;
		for (const PeerPacket& packet : record)
			count += (packet.in == in && packet.server == "game" && packet.name == name) ? 1 : 0;
		return count;
	}

	std::vector<PeerPacket> record;
};

}

TEST_P(ActSession, RefusedStepTabsUseWithFollowAndMinimapWalk) {
	uint16_t version = (uint16_t)GetParam();
	DemoGame demo;
	ASSERT_TRUE(demo.Start(version));
	TempTree& tree = demo.tree;
	PeerServer& server = demo.server;

	// What each picture wait waits for. A picture that stands still is one the client has
	// drawn after what it was told.
	PictureJudge& judge = demo.judge;
	auto still = [](const std::string& picture, const std::string& previous) {
		return MapDifference(picture, previous, 0, 0) < 1.0;
	};
	judge.Expect("start", still);
	judge.Expect("stayed", [&](const std::string& picture, const std::string& previous) {
		return still(picture, previous) && MapDifference(picture, judge.Seen("start"), 0, 0) < 1.5;
	});
	judge.Expect("stepped", [&](const std::string& picture, const std::string&) {
		return Moved(picture, judge.Seen("start"), 1, 0);
	});
	judge.Expect("vip", [](const std::string& picture, const std::string&) {
		return CountPixels(picture, FIRST_VIP, Green) > 10;
	});
	judge.Expect("tabs", [&](const std::string& picture, const std::string&) {
		std::string start = judge.Seen("start");
		return MeanDifference(picture, start, THIRD_TAB) > 10 && MeanDifference(picture, start, FOURTH_TAB) > 10;
	});
	judge.Expect("closed", [&](const std::string& picture, const std::string&) {
		std::string start = judge.Seen("start");
		return MeanDifference(picture, start, THIRD_TAB) < 1.5 && MeanDifference(picture, start, FOURTH_TAB) < 1.5;
	});
	judge.Expect("dug", [](const std::string& picture, const std::string&) {
		return CountPixels(picture, Square(-1, 0), Yellow) > 8;
	});
	judge.Expect("before follow", still);
	judge.Expect("followed", [&](const std::string& picture, const std::string&) {
		return Moved(picture, judge.Seen("before follow"), -2, -2);
	});
	// The minimap beside the map makes the game view a little narrower: the picture to
	// compare with is one taken with the minimap open.
	judge.Expect("minimap", still);
	judge.Expect("walked", [&](const std::string& picture, const std::string&) {
		return Moved(picture, judge.Seen("minimap"), 0, 4);
	});

	std::string port = std::to_string(server.controlPort);
	std::string send = "send:" + port + ":", until = "until:" + port + ":";
	// The client has read all the server sent it before.
	std::string synced = until + "sync Aria 5000";
	auto seen = [&](const std::string& direction, const std::string& name) {
		return until + "wait " + direction + " " + name + " 5000";
	};
	std::vector<std::string> steps = demo.LoginSteps();
	steps.insert(steps.end(), {
		seen("in", "game-login"), synced, judge.Step("start"),
		// The square east of where Aria enters is closed on the server: the step is cancelled.
		send + "block 1045 1065 7", "key:Right", seen("out", "cancel-walk"), synced, judge.Step("stayed"),
		// Open again, the same step is taken from the same square.
		send + "unblock 1045 1065 7", "key:Right", until + "where Aria=ok 1045 1065 7", synced, judge.Step("stepped"),
		// Corin of the second account is in the world and added to the VIP list; a double
		// click on his row opens the private tab; the channel list joins its first channel.
		send + "enter Corin", CLICK_VIP, RCLICK_VIP_LIST, CLICK_ADD_TO_VIP, "type:Corin", "key:Return",
		seen("out", "vip"), judge.Step("vip"), DCLICK_FIRST_VIP, seen("out", "open-private"), synced,
		"key:ctrl+o", seen("out", "channels"), synced, "key:Return", seen("out", "open-channel"), synced,
		judge.Step("tabs"),
		// The close icons: the channel's first (it tells the server), then the private tab's.
		CLOSE_FOURTH_TAB, seen("in", "close-channel"), CLOSE_THIRD_TAB, judge.Step("closed"),
		send + "leave Corin", CLOSE_WINDOW_BENEATH,
		// East of the mud: the backpack opened, its shovel used on the mud west of her.
		send + "teleport Aria 1036 1062 7", synced, RCLICK_BACKPACK, seen("out", "container-open"), synced,
		RCLICK_SHOVEL, "click:272:180", seen("in", "use-with"), synced, judge.Step("dug"),
		CLOSE_WINDOW_BENEATH,
		// South-east of Mira, who is followed from her menu to the square south of her.
		send + "teleport Aria 1044 1064 7", synced, judge.Step("before follow"), MENU_ON_MIRA, CLICK_FOLLOW,
		until + "where Aria=ok 1042 1062 7", synced, judge.Step("followed"),
		// The minimap, and a click four squares south of her on it.
		"key:ctrl+m", judge.Step("minimap"), CLICK_MINIMAP_SOUTH, until + "where Aria=ok 1042 1066 7", synced,
		judge.Step("walked"),
		"key:alt+F4", CLICK_CLOSE_EXIT });
	std::string output;
	int code = RunSession(tree.path, steps, &output);
	record = server.Record();
	EXPECT_EQ(code, 0) << output << ReadTestFile(tree.path + "/client.err") << server.Log();
	for (const char* name : { "start", "stayed", "stepped", "vip", "tabs", "closed", "dug", "before follow", "followed", "minimap",
		"walked" })
		EXPECT_NE(judge.Seen(name), "") << name;

	// The refused step was asked for once and cancelled once; the same step later was taken.
	EXPECT_EQ(Count(true, "walk-east"), 2);
	EXPECT_EQ(Count(false, "cancel-walk"), 1);
	// The private tab and the channel closed: a private tab is the client's own, the
	// channel is left on the server.
	EXPECT_EQ(Fields(Received("open-private")), std::vector<uint8_t>({ 5, 0, 'C', 'o', 'r', 'i', 'n' }));
	EXPECT_EQ(Fields(Received("close-channel")), std::vector<uint8_t>({ 1, 0 }));
	EXPECT_EQ(Count(true, "close-channel"), 1);
	// The shovel, in the third slot of the backpack (container 0), used on the mud (ground,
	// stack position 0) at 1035 1062 7.
	EXPECT_EQ(Fields(Received("use-with")), std::vector<uint8_t>({ 0xFF, 0xFF, 0x40, 0x00, 2, gamedata::ITEM_SHOVEL, 0, 0,
		0x0B, 0x04, 0x26, 0x04, 7, gamedata::ITEM_MUD, 0, 0 }));
	// Mira is the world's first person (the server numbers them from 0x40000001).
	EXPECT_EQ(Fields(Received("follow")), std::vector<uint8_t>({ 0x01, 0, 0, 0x40 }));
	// Four steps south.
	EXPECT_EQ(Fields(Received("auto-walk")), std::vector<uint8_t>({ 4, 7, 7, 7, 7 }));
	EXPECT_EQ(server.Log().find("cannot read"), std::string::npos) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, ActSession, ::testing::Values(822, 840, 842, 850, 854, 860, 870, 910));
