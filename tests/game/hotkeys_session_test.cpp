// A hot key set up and used through the real client, as a person does it, against our
// own server: Ctrl and a right click on the first slot of the hot-key bar give its menu,
// "Set text" the text window, Enter keeps the text; the same menu's "Set hot key" the
// prompt, where Shift+F5 is the key. In the game Shift+F5 then says the text to the
// server, while F5 alone is no hot key; leaving the game writes the slot's file.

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

// The first slot of the hot-key bar at the right edge of the default layout; its menu
// opens at the mouse and is kept inside the client area, so its rows stand at the top.
const char* const MENU_OF_FIRST_SLOT = "rclick:768:20:ctrl";
// With an empty slot the menu has the one row "Set text"; with a text, "Set hot key" first.
const char* const CLICK_SET_TEXT_ONLY_ROW = "click:765:16";
const char* const CLICK_SET_HOT_KEY_ROW = "click:680:16";
// Over the game view: a key pressed over a slot binds that slot instead of running hot keys.
const char* const MOUSE_OVER_THE_MAP = "move:300:200";

}

TEST(HotKeysSession, TextBoundInTheWindowsIsSaidByItsKey) {
	const uint16_t version = 860;
	DemoGame demo;
	ASSERT_TRUE(demo.Start(version));
	TempTree& tree = demo.tree;
	PeerServer& server = demo.server;

	// A comma and double quotes, which the slot's file keeps raw.
	const std::string text = "Hello, \"demo\"";
	std::string until = "until:" + std::to_string(server.controlPort) + ":";
	std::vector<std::string> steps = demo.LoginSteps();
	steps.insert(steps.end(), {
		MENU_OF_FIRST_SLOT, CLICK_SET_TEXT_ONLY_ROW, "type:" + text, "key:Return",
		MENU_OF_FIRST_SLOT, CLICK_SET_HOT_KEY_ROW, "key:shift+F5",
		// Shift+F5 heard by the server, and with it all the client sent before (F5 included).
		MOUSE_OVER_THE_MAP, "key:F5", "key:shift+F5", until + "seen in say 1 5000", until + "sync Aria 5000",
		"key:alt+F4", CLICK_CLOSE_EXIT });
	std::string output;
	int code = RunSession(tree.path, steps, &output);
	EXPECT_EQ(code, 0) << output << ReadTestFile(tree.path + "/client.err");

	// Said once, in the default channel, byte for byte.
	std::vector<std::string> in = server.Names(true, "game");
	EXPECT_EQ(std::count(in.begin(), in.end(), "say"), 1) << server.Log();
	std::vector<uint8_t> say;
	ASSERT_TRUE(server.WaitForClientPacket("say", &say, 1000)) << server.Log();
	std::vector<uint8_t> expected = { 0x96, 0x01, (uint8_t)text.size(), 0x00 };
	expected.insert(expected.end(), text.begin(), text.end());
	EXPECT_EQ(say, expected);

	// F5 (367 + 4) with Shift (0x8000), the text raw, and mode 2: said at once.
	std::string file = ReadTestFile(tree.path + "/data/127.0.0.1." + std::to_string(server.loginPort) +
		"/hotkeys/hotkey0.ini");
	EXPECT_EQ(file, "HOTKEY = \"33139\"\nTEXT = \"\"" + text + "\nITEM = \"0\"\nSPELL = \"0\"\nMODE = \"2\"");
}
