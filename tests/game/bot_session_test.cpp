// The bot through the real client against our own server, under a display of its
// own: the player opens the bot window from the inventory, switches the healing of
// herself on and applies; with her health below the threshold the bot says the
// healing words, which the server hears; switched off again, it says nothing more.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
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

// The says the server recorded from the client, and where the first turn came among them.
struct Heard {
	std::vector<std::string> before;
	std::vector<std::string> after;
	bool turned = false;
};

Heard Listen(PeerServer& server) {
	Heard heard;
	for (const PeerPacket& packet : server.Record()) {
		if (!packet.in || packet.server != "game")
			continue;
		if (packet.name == "turn-north")
			heard.turned = true;
		if (packet.name != "say" || packet.bytes.size() < 4)
			continue;
		// Opcode, class, then the text after its 16-bit length.
		size_t length = packet.bytes[2] | (packet.bytes[3] << 8);
		if (4 + length <= packet.bytes.size())
			(heard.turned ? heard.after : heard.before).push_back(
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
	// is never stored, so the player turns it on in the window.
	std::string files = tree.path + "/data/127.0.0.1." + std::to_string(server.loginPort);
	WriteTestFile(files + "/bot/healing.ini", "MINSELFHEALTH = \"50\"\nSELFHEALWORDS = \"exura vita\"\n");

	// Soon after Aria enters the game her health falls to 40 of 185.
	std::string hurt;
	std::thread hurter([&]() {
		if (!server.WaitForClientPacket("game-login", nullptr, 60000))
			return;
		std::this_thread::sleep_for(std::chrono::seconds(2));
		hurt = server.Control("health Aria 40");
	});

	std::vector<std::string> steps = demo.LoginSteps();
	steps.insert(steps.end(), {
		CLICK_BOT, "wait:1", CLICK_HEALING_TAB, CLICK_HEAL_SELF, CLICK_APPLY, "wait:4", "shot",
		// Off again; once the bot has had the time to stop, a turn marks the moment.
		CLICK_HEAL_SELF, CLICK_APPLY, "wait:3", "key:ctrl+Up", "wait:4",
		"key:alt+F4", CLICK_CLOSE_EXIT });
	std::string output;
	int code = RunSession(tree.path, steps, &output);
	hurter.join();
	EXPECT_EQ(code, 0) << output << ReadTestFile(tree.path + "/client.err");
	EXPECT_EQ(hurt, "ok") << server.Log();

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
