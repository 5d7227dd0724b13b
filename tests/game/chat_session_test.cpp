// Talking through the real client, against our own server of each version, played as
// a person plays it: "hello" typed in the game and Enter is said on the map, and the
// server's echo shows there and in the Default tab; the channel list opens, its first
// channel is joined and gets a tab that carries what is said in it; a private tab with
// a character of the second account, played by the server, carries both sides; that
// character, added to the VIP list, shows online and then offline as it leaves the world;
// a right-click on one of the world's people opens its menu, whose Look asks the server.

#include <gtest/gtest.h>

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

// The console under the game view: its Default tab, and the buttons of the third and the
// fourth tab, which the channel and the private tab take.
const char* const CLICK_DEFAULT_TAB = "click:108:371";
const Region THIRD_TAB = { 264, 365, 92, 14 };
const Region FOURTH_TAB = { 364, 365, 92, 14 };
// Two lines of the active tab, after the times they begin with.
const Region CONSOLE_LINES = { 90, 381, 200, 32 };
// The channel list, centred, and its private line.
const Region CHANNELS = { 286, 167, 228, 266 };
const char* const CLICK_PRIVATE_NAME = "click:400:389";
// Mira stands still north-west of where the server puts Aria; her menu opens under the
// mouse, and Look is its first row.
const char* const RCLICK_MIRA = "rclick:240:50";
const Region MENU = { 200, 37, 82, 90 };
const char* const CLICK_LOOK = "click:225:45";
// Above Aria's head, where what she says shows on the map.
const Region OVER_ARIA = { 265, 100, 80, 45 };
// The inventory's VIP button opens the VIP list beneath it; a right-click in the list
// opens the menu whose first row asks for a name to add. The first name's row.
const char* const CLICK_VIP = "click:710:245";
const char* const RCLICK_VIP_LIST = "rclick:650:360";
const char* const CLICK_ADD_TO_VIP = "click:650:352";
const Region VIP_ROW = { 572, 303, 60, 14 };

class ChatSession : public ::testing::TestWithParam<int> { };

// A string as the protocol writes it: a 16-bit length, then the bytes.
std::vector<uint8_t> Str(const std::string& text) {
	std::vector<uint8_t> bytes = { (uint8_t)(text.size() & 0xFF), (uint8_t)(text.size() >> 8) };
	bytes.insert(bytes.end(), text.begin(), text.end());
	return bytes;
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

// Pixels of a colour: the yellow that speech is drawn in, the green of an online VIP and
// the red of an offline one.
enum Hue { YELLOW, GREEN, RED };
int Pixels(const std::vector<uint8_t>& rgb, Hue hue) {
	int count = 0;
	for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
		int r = rgb[i], g = rgb[i + 1], b = rgb[i + 2];
		bool match = (hue == YELLOW ? r > 180 && g > 180 && b < 100 :
			hue == GREEN ? g > 150 && r < 100 && b < 100 : r > 150 && g < 70 && b < 70);
		if (match)
			count++;
	}
	return count;
}

}

TEST_P(ChatSession, SpeechChannelPrivateTabVipListAndMenu) {
	uint16_t version = (uint16_t)GetParam();
	DemoGame demo;
	ASSERT_TRUE(demo.Start(version));
	TempTree& tree = demo.tree;
	PeerServer& server = demo.server;
	// The right button opens menus; the classic scheme would attack with it. Speech stays on
	// the map at full strength for its longest time: on a slow machine the picture of it is
	// taken seconds after it came.
	std::string ini = tree.path + "/velmora.ini";
	WriteTestFile(ini, ReadTestFile(ini) + "CLASSICCONTROLS = \"0\"\nDISAPPEARINGSPEED = \"100\"\n");

	// Speech fades by the clock alone, and Corin leaves in a burst of sparks: the last
	// picture waits until the place over Aria's head holds no yellow and stands still, two
	// pictures in a row alike.
	PictureJudge& judge = demo.judge;
	judge.Expect("speech gone", [](const std::string& picture, const std::string& previous) {
		std::vector<uint8_t> rgb;
		return Crop(picture, OVER_ARIA, rgb) && MeanDifference(picture, previous, OVER_ARIA) < 1.0 &&
			Pixels(rgb, YELLOW) == 0;
	});

	// The server follows the player: Corin of the second account enters the world with
	// Aria, speaks in the channel she joins, answers in the private tab she opens and
	// leaves once she has looked at Mira. Each answer waits for what the client asked,
	// and each picture for the client to have read what the server sent before.
	std::string port = std::to_string(server.controlPort);
	std::string send = "send:" + port + ":", until = "until:" + port + ":";
	std::string synced = until + "sync Aria 5000";
	auto seen = [&](const std::string& direction, const std::string& name, int count) {
		return until + "seen " + direction + " " + name + " " + std::to_string(count) + " 5000";
	};
	std::vector<std::string> steps = demo.LoginSteps();
	steps.insert(steps.end(), {
		send + "enter Corin",
		// Speech: the map and the Default tab.
		"type:hello", "key:Return", seen("in", "say", 1), synced, CLICK_DEFAULT_TAB, "shot",
		// The channel list (Ctrl+O), and Enter joins its first channel.
		"key:ctrl+o", seen("out", "channels", 1), synced, "shot",
		"key:Return", seen("out", "open-channel", 1), synced, "type:hi all", "key:Return", seen("in", "say", 2),
		send + "channel-say Corin 1 welcome", synced, "shot",
		// A private tab from the list's private line.
		"key:ctrl+o", seen("out", "channels", 2), synced, CLICK_PRIVATE_NAME, "type:Corin", "key:Return",
		seen("out", "open-private", 1), synced, "type:hi Corin", "key:Return", seen("in", "say", 3),
		send + "tell Corin Aria hello Aria", synced, "shot",
		// Corin on the VIP list, online.
		CLICK_VIP, RCLICK_VIP_LIST, CLICK_ADD_TO_VIP, "type:Corin", "key:Return", seen("out", "vip", 1), synced, "shot",
		// The menu of a creature, and its Look; by then Corin has left.
		RCLICK_MIRA, "shot", CLICK_LOOK, seen("in", "look", 1), send + "leave Corin", synced,
		judge.SettleStep("speech gone"), "shot",
		"key:alt+F4", CLICK_CLOSE_EXIT });
	std::string output;
	int code = RunSession(tree.path, steps, &output);
	std::vector<PeerPacket> record = server.Record();
	EXPECT_EQ(code, 0) << output << ReadTestFile(tree.path + "/client.err");
	EXPECT_EQ(ControlAnswers(output), std::vector<std::string>({ "ok", "ok", "ok", "ok" })) << server.Log();

	// What the client asked for, with the speech classes of each version: to say, to
	// open channel 1, to speak in it, to open a private tab, and to write in it.
	const uint8_t SAY = 1, CHANNEL = 7, PRIVATE = (version >= 910 ? 5 : 6);
	EXPECT_EQ(Fields(ClientPacket(record, "say", 1)), Join({ SAY }, Str("hello")));
	EXPECT_EQ(Fields(ClientPacket(record, "open-channel", 1)), std::vector<uint8_t>({ 1, 0 }));
	EXPECT_EQ(Fields(ClientPacket(record, "say", 2)), Join({ CHANNEL, 1, 0 }, Str("hi all")));
	EXPECT_EQ(Fields(ClientPacket(record, "open-private", 1)), Str("Corin"));
	EXPECT_EQ(Fields(ClientPacket(record, "say", 3)), Join(Join({ PRIVATE }, Str("Corin")), Str("hi Corin")));
	EXPECT_EQ(Fields(ClientPacket(record, "add-vip", 1)), Str("Corin"));
	// Look names Mira's square, (1042, 1061, 7).
	std::vector<uint8_t> looked = Fields(ClientPacket(record, "look", 1));
	ASSERT_GE(looked.size(), 5u) << server.Log();
	EXPECT_EQ(std::vector<uint8_t>(looked.begin(), looked.begin() + 5), std::vector<uint8_t>({ 0x12, 0x04, 0x25, 0x04, 7 }));

	// The channel joined was open when the client quit: the options file keeps it for the
	// next session.
	EXPECT_NE(ReadTestFile(ini).find("CHANNELS = \"1\""), std::string::npos) << ReadTestFile(ini);

	std::vector<std::string> shots = Pictures(tree.path);
	ASSERT_EQ(shots.size(), 7u) << output;
	// The echo of "hello" over Aria's head, in the yellow of speech: the word shows about 45
	// such pixels there (the saved picture blurs its thin strokes), the region none once it is gone.
	std::vector<uint8_t> rgb;
	ASSERT_TRUE(Crop(shots[0], OVER_ARIA, rgb));
	EXPECT_GT(Pixels(rgb, YELLOW), 20);
	ASSERT_TRUE(Crop(shots[6], OVER_ARIA, rgb));
	EXPECT_EQ(Pixels(rgb, YELLOW), 0);
	// Corin's VIP row: green while he is in the world, red once he has left.
	ASSERT_TRUE(Crop(shots[4], VIP_ROW, rgb));
	EXPECT_GT(Pixels(rgb, GREEN), 20);
	EXPECT_EQ(Pixels(rgb, RED), 0);
	ASSERT_TRUE(Crop(shots[6], VIP_ROW, rgb));
	EXPECT_GT(Pixels(rgb, RED), 20);
	EXPECT_EQ(Pixels(rgb, GREEN), 0);

	struct Expected { size_t shot; std::string reference; Region region; };
	const Expected expected[] = {
		// "Aria (12): hello" in the Default tab.
		{ 0, "chat_default.png", CONSOLE_LINES },
		{ 1, "chat_channels.png", CHANNELS },
		// The channel's tab, Aria's line and Corin's.
		{ 2, "chat_channel_tab.png", THIRD_TAB },
		{ 2, "chat_channel.png", CONSOLE_LINES },
		// Corin's tab, Aria's own line and Corin's answer.
		{ 3, "chat_private_tab.png", FOURTH_TAB },
		{ 3, "chat_private.png", CONSOLE_LINES },
		{ 5, "chat_menu.png", MENU },
	};
	for (const Expected& e : expected) {
		SCOPED_TRACE(e.reference);
		ASSERT_TRUE(Crop(shots[e.shot], e.region, rgb));
		ASSERT_NO_FATAL_FAILURE(ExpectLooksLike(e.reference, e.region, rgb));
	}
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, ChatSession, ::testing::Values(822, 840, 842, 850, 854, 860, 870, 910));
