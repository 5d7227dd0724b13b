// The bot through the real client against our own server, under a display of its
// own: the player opens the bot window from the inventory, switches the healing of
// herself on and applies; with her health below the threshold the bot says the
// healing words, which the server hears; switched off again, it says nothing more,
// even when her health falls again.
// Each wait is for a state: a packet the server saw, or the client's answer to a ping
// sent after what the server said.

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

// The inventory's bot button; in the bot window, the healing tab, the switch for the
// player's own healing and the apply button.
const char* const CLICK_BOT = "click:699:267";
const char* const CLICK_HEALING_TAB = "click:295:167";
const char* const CLICK_HEAL_SELF = "click:242:186";
const char* const CLICK_APPLY = "click:455:444";
// The tab row's right arrow, each click of which shows the tabs 50 pixels further,
// the scripts tab after three, and the switch of the first script on its page.
const char* const CLICK_TABS_RIGHT = "click:562:167";
const char* const CLICK_SCRIPTS_TAB = "click:525:167";
const char* const CLICK_FIRST_SCRIPT = "click:242:186";

// The says the server recorded from the client, before and after her first turn, and
// whether she turned north.
struct Heard {
	std::vector<std::string> before;
	std::vector<std::string> after;
	bool turned = false;
};

Heard Listen(PeerServer& server) {
	Heard heard;
	bool anyTurn = false;
	for (const PeerPacket& packet : server.Record()) {
		if (!packet.in || packet.server != "game")
			continue;
		anyTurn = anyTurn || packet.name.rfind("turn-", 0) == 0;
		if (packet.name == "turn-north")
			heard.turned = true;
		if (packet.name != "say" || packet.bytes.size() < 4)
			continue;
		// Opcode, class, then the text after its 16-bit length.
		size_t length = packet.bytes[2] | (packet.bytes[3] << 8);
		if (4 + length <= packet.bytes.size())
			(anyTurn ? heard.after : heard.before).push_back(
				std::string(packet.bytes.begin() + 4, packet.bytes.begin() + 4 + length));
	}
	return heard;
}

}

TEST(BotSession, HealingSaysTheWordsBelowTheThresholdUntilSwitchedOff) {
	const uint16_t version = 860;
	DemoGame demo;
	ASSERT_TRUE(demo.Start(version));
	TempTree& tree = demo.tree;
	PeerServer& server = demo.server;

	// The healing settings of this server, as an earlier session left them; the switch
	// is never stored, so the player turns it on in the window. The first script's name
	// is stored too: a script that turns the player east once.
	std::string files = tree.path + "/data/127.0.0.1." + std::to_string(server.loginPort);
	WriteTestFile(files + "/bot/healing.ini", "MINSELFHEALTH = \"50\"\nSELFHEALWORDS = \"exura vita\"\n");
	WriteTestFile(files + "/bot/scriptsbot.ini", "SCRIPT1 = \"turneast\"\n");
	WriteTestFile(tree.path + "/scripts/turneast.lua", "function main()\n\tdoPlayerTurn(1)\nend\n");

	std::string until = "until:" + std::to_string(server.controlPort) + ":";
	// The client has read all the server sent it before, and the server handled all it sent.
	std::string synced = until + "sync Aria 5000";
	std::string health = "send:" + std::to_string(server.controlPort) + ":health Aria ";
	std::vector<std::string> steps = demo.LoginSteps();
	steps.insert(steps.end(), {
		// Her health falls to 40 of 185; the healing is switched on and heard.
		health + "40", synced,
		CLICK_BOT, CLICK_HEALING_TAB, CLICK_HEAL_SELF, CLICK_APPLY, until + "seen in say 1 10000", "shot",
		// Whole again; the healing off, and the first script on: the bot starts it only once
		// the healing has ended, so her turn east marks the moment.
		health + "185", synced,
		CLICK_HEAL_SELF, CLICK_TABS_RIGHT, CLICK_TABS_RIGHT, CLICK_TABS_RIGHT, CLICK_SCRIPTS_TAB, CLICK_FIRST_SCRIPT,
		CLICK_APPLY, until + "seen in turn-east 1 10000",
		// Her health falls again, which a healing still running would see at its next look
		// (every 200 ms) and answer; nothing is said, nor after her own turn north.
		health + "40", synced, "key:ctrl+Up", synced,
		"key:alt+F4", CLICK_CLOSE_EXIT });
	std::string output;
	int code = RunSession(tree.path, steps, &output);
	EXPECT_EQ(code, 0) << output << ReadTestFile(tree.path + "/client.err");
	// The server told the client of the fall.
	bool hurt = false;
	for (const PeerPacket& packet : server.Record())
		hurt = hurt || (!packet.in && packet.name == "stats" && packet.bytes.size() >= 3 &&
			(packet.bytes[1] | (packet.bytes[2] << 8)) == 40);
	EXPECT_TRUE(hurt) << server.Log();

	Heard heard = Listen(server);
	ASSERT_TRUE(heard.turned) << server.Log();
	EXPECT_FALSE(heard.before.empty()) << server.Log();
	for (const std::string& text : heard.before)
		EXPECT_EQ(text, "exura vita");
	EXPECT_TRUE(heard.after.empty()) << heard.after.size() << " says after the bot was switched off";

	// The shot shows the healing page with the player's switch on.
	std::vector<std::string> shots = Pictures(tree.path);
	ASSERT_EQ(shots.size(), 1u) << output;
	const Region SWITCHES = { 232, 178, 150, 36 };
	std::vector<uint8_t> rgb;
	ASSERT_TRUE(Crop(shots[0], SWITCHES, rgb));
	ASSERT_NO_FATAL_FAILURE(ExpectLooksLike("bot_healing_on.png", SWITCHES, rgb));
}
