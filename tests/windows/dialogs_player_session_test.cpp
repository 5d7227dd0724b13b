// The dialogs a player asks the server for, through the real client in every version,
// with the mouse and the keys: the menu of the own character gives the outfit window,
// where the body switch, a colour and OK send the new look; the inventory's quest
// button gives the quest log, whose show button asks for the chosen quest's missions,
// and a click on a mission shows its description; Ctrl+K gives the spell list, whose
// first spell takes F6 under the mouse and goes by drag to the hot-key bar, where F6
// puts its words into the command line to be said; "#script" typed in the console runs
// the player's own script, which opens the craft box (empty: nothing fills its recipes)
// and says so; the inventory's options button brings down the options panel, whose
// Windows link gives the menu that asks for the quest log again. Each step waits until
// the server saw the client's request and the client read the answer, or until a
// picture shows the state, never for a fixed time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/client_session.h"
#include "support/demo_game.h"
#include "support/gamedata_writer.h"
#include "support/peer_server.h"
#include "support/picture_judge.h"
#include "support/temp_tree.h"

using namespace session;

namespace {

// Aria in the middle of the map, with Ctrl for the menu of the classic controls, and the
// menu's "Set outfit" row.
const char* const MENU_OF_ARIA = "rclick:304:180:ctrl";
const char* const CLICK_SET_OUTFIT = "click:300:211";
// The outfit window (320 by 250 inside, centred): its body switch, a cell of the colour
// map's second row (19 cells to a row: cell 21), and OK.
const Region OUTFIT = { 236, 162, 328, 276 };
const char* const CLICK_BODY = "click:519:225";
const char* const CLICK_COLOR_21 = "click:345:248";
const char* const CLICK_OUTFIT_OK = "click:519:416";
// The inventory's quest button.
const char* const CLICK_QUESTS = "click:716:182";
// The quest log (250 by 200 inside, centred): its second row, show and close.
const Region QUESTS = { 271, 187, 258, 226 };
const char* const CLICK_SECOND_QUEST = "click:350:237";
const char* const CLICK_SHOW = "click:412:394";
const char* const CLICK_QUESTS_CLOSE = "click:487:394";
// The quest line (250 by 250 inside, centred over the quest log): its second mission
// and OK.
const Region MISSIONS = { 271, 162, 258, 276 };
const char* const CLICK_SECOND_MISSION = "click:350:212";
const char* const CLICK_MISSIONS_OK = "click:487:419";
// The spell list (250 by 200 inside, centred): the first spell's slot, and the first
// slot of the hot-key bar at the right edge.
const Region SPELLS = { 271, 187, 258, 226 };
const char* const MOVE_TO_FIRST_SPELL = "move:301:235";
const char* const DRAG_FIRST_SPELL_TO_HOT_KEY = "drag:301:235:768:20";
const char* const MOVE_OVER_THE_MAP = "move:300:100";
// The inventory's options button, which brings the options panel down from the top
// edge, and the panel's Windows link.
const char* const CLICK_OPTIONS = "click:716:162";
const Region OPTIONS_PANEL_LINK = { 240, 0, 80, 18 };
const char* const CLICK_WINDOWS_LINK = "click:270:9";
// The second row of the Windows link's menu (channels, quest log, spells) below it.
const char* const CLICK_QUEST_LOG_ROW = "click:277:47";
// The craft box (250 by 250 inside, centred), and the script that opens it.
const Region CRAFT_BOX = { 271, 162, 258, 276 };
const char* const CRAFT_BOX_SCRIPT =
	"function main()\n"
	"\topenWindow(37)\n"
	"\tdoPlayerSay(\"craft box\")\n"
	"end\n";

class DialogsByThePlayer : public ::testing::TestWithParam<int> { };

}

TEST_P(DialogsByThePlayer, OutfitQuestLogMissionsSpellsCraftBoxAndOptionsMenu) {
	uint16_t version = (uint16_t)GetParam();
	DemoGame demo;
	ASSERT_TRUE(demo.Start(version));
	TempTree& tree = demo.tree;
	PeerServer& server = demo.server;
	WriteTestFile(tree.path + "/scripts/craftbox.lua", CRAFT_BOX_SCRIPT);

	// The server saw the client's request, then the client read all the server sent
	// (the answer included) before the next step.
	std::string control = "send:" + std::to_string(server.controlPort) + ":";
	auto answered = [&](const std::string& request) {
		return std::vector<std::string>({ control + "seen in " + request + " 1 50000", control + "sync Aria 50000" });
	};
	std::vector<std::string> steps = demo.LoginSteps();
	// Asked again until Aria is in the game.
	steps.push_back("until:" + std::to_string(server.controlPort) + ":sync Aria 5000");
	auto add = [&](const std::vector<std::string>& more) { steps.insert(steps.end(), more.begin(), more.end()); };
	add({ MENU_OF_ARIA, CLICK_SET_OUTFIT });
	add(answered("request-outfit"));
	add({ "shot", CLICK_BODY, CLICK_COLOR_21, CLICK_OUTFIT_OK, control + "seen in set-outfit 1 50000" });
	add({ CLICK_QUESTS });
	add(answered("request-quest-log"));
	add({ "shot", CLICK_SECOND_QUEST, CLICK_SHOW });
	add(answered("request-quest-line"));
	add({ "shot", CLICK_SECOND_MISSION, "shot", CLICK_MISSIONS_OK, CLICK_QUESTS_CLOSE, "key:ctrl+k" });
	add(answered("request-spells"));
	add({ "shot", MOVE_TO_FIRST_SPELL, "key:F6", DRAG_FIRST_SPELL_TO_HOT_KEY, MOVE_OVER_THE_MAP, "key:F6", "key:Return",
		control + "seen in say 1 50000" });
	add({ "type:#script craftbox", "key:Return", control + "seen in say 2 50000", "shot" });
	// The panel slides in: its link is clicked once a picture shows it all in.
	PictureJudge& judge = demo.judge;
	judge.Expect("panel", [](const std::string& picture, const std::string&) {
		std::vector<uint8_t> rgb;
		return Crop(picture, OPTIONS_PANEL_LINK, rgb) && LooksLike("dialogs_options_panel.png", OPTIONS_PANEL_LINK, rgb);
	});
	add({ CLICK_OPTIONS, judge.Step("panel"), CLICK_WINDOWS_LINK, CLICK_QUEST_LOG_ROW,
		control + "seen in request-quest-log 2 50000", "key:alt+F4", CLICK_CLOSE_EXIT });
	std::string output;
	int code = RunSession(tree.path, steps, &output);
	EXPECT_EQ(code, 0) << output << ReadTestFile(tree.path + "/client.err") << server.Log();

	// Aria's look (citizen 1, colours 78/69/58/76, the first addon, the horse 3) with the
	// body in colour 21; the mount travels from 870 on.
	std::vector<uint8_t> look;
	ASSERT_TRUE(server.WaitForClientPacket("set-outfit", &look, 1000)) << server.Log();
	std::vector<uint8_t> expected = { 0xD3, 1, 0, 78, 21, 58, 76, 1 };
	if (version >= 870)
		expected.insert(expected.end(), { 3, 0 });
	EXPECT_EQ(look, expected);

	// The second quest in id order is the Lost Rope, 12.
	std::vector<uint8_t> questLine;
	ASSERT_TRUE(server.WaitForClientPacket("request-quest-line", &questLine, 1000)) << server.Log();
	EXPECT_EQ(questLine, std::vector<uint8_t>({ 0xF1, 12, 0 }));

	// The first spell's words, said in the default channel.
	std::vector<uint8_t> say;
	ASSERT_TRUE(server.WaitForClientPacket("say", &say, 1000)) << server.Log();
	const std::string words = "utevo lux";
	expected = { 0x96, 0x01, (uint8_t)words.size(), 0x00 };
	expected.insert(expected.end(), words.begin(), words.end());
	EXPECT_EQ(say, expected);
	ASSERT_TRUE(server.WaitForClientPacket("say", &say, 1000)) << server.Log();
	ASSERT_GE(say.size(), 4u);
	EXPECT_EQ(std::string(say.begin() + 4, say.end()), "craft box");
	// The hot key the spell brought: F6 (367 + 5), its words, the spell's number, and
	// mode 1 (into the command line).
	EXPECT_EQ(ReadTestFile(tree.path + "/data/127.0.0.1." + std::to_string(server.loginPort) + "/hotkeys/hotkey0.ini"),
		"HOTKEY = \"372\"\nTEXT = \"utevo lux\"\nITEM = \"0\"\nSPELL = \"1\"\nMODE = \"1\"");

	std::vector<std::string> shots = Pictures(tree.path);
	ASSERT_GE(shots.size(), 7u) << output;
	// The mount list and its bar: empty before 870, the horse from 870 on.
	std::string outfit = (version >= 870 ? "dialogs_outfit_870.png" : "dialogs_outfit_860.png");
	const std::pair<size_t, std::pair<std::string, Region> > pictures[] = {
		{ 0, { outfit, OUTFIT } },
		{ 1, { "dialogs_quests.png", QUESTS } },
		// The missions of the Lost Rope with the first one's description, then the second's.
		{ 2, { "dialogs_missions_first.png", MISSIONS } },
		{ 3, { "dialogs_missions_second.png", MISSIONS } },
		{ 4, { "dialogs_spells.png", SPELLS } },
		// An empty grid of products over an empty row of ingredients.
		{ 5, { "dialogs_craft_box.png", CRAFT_BOX } },
	};
	for (const auto& p : pictures) {
		SCOPED_TRACE(p.second.first);
		std::vector<uint8_t> rgb;
		ASSERT_TRUE(Crop(shots[p.first], p.second.second, rgb));
		ASSERT_NO_FATAL_FAILURE(ExpectLooksLike(p.second.first, p.second.second, rgb));
	}
	// The options panel all in, as the step before its link waited for.
	std::vector<uint8_t> rgb;
	ASSERT_TRUE(Crop(judge.Seen("panel"), OPTIONS_PANEL_LINK, rgb));
	ASSERT_NO_FATAL_FAILURE(ExpectLooksLike("dialogs_options_panel.png", OPTIONS_PANEL_LINK, rgb));
}

INSTANTIATE_TEST_SUITE_P(Versions, DialogsByThePlayer, ::testing::Values(822, 840, 842, 850, 854, 860, 870, 910));
