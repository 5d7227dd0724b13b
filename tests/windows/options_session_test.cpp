// The real client, played as a person plays it: the start window's options button
// brings down the options panel, its Graphics link opens the graphics page and that
// page's Text button the text page; the wheel over the text-size slider changes the
// size, closing the page writes it to velmora.ini, and the client started again
// reads it back and shows it on the same page. The graphics page's interface list
// switches to OpenGL, which the client started again draws with. The panel's Game menu
// leads to the game page, whose language and controls the next start takes up.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/client_session.h"
#include "support/picture_judge.h"
#include "support/temp_tree.h"

namespace {

using session::Region;

// Where the windows of the default group stand in the 800 by 600 client area.
const char* const CLICK_OPTIONS = "click:164:431";
// The options panel slides down by the clock, a little in every frame until it is all
// in: its links are clicked once the strip it slides into stands still (right of the
// frame rate, which the client prints at the top left).
const Region PANEL_STRIP = { 100, 0, 300, 24 };
// The panel's Graphics link, once the panel is down.
const char* const CLICK_GRAPHICS = "click:124:12";
// The graphics page (268 by 346, centred) and its Text and Close buttons.
const char* const CLICK_TEXT_PAGE = "click:335:399";
const char* const CLICK_GRAPHICS_CLOSE = "click:492:454";
// The text page (228 by 191, centred over it): the size slider and the Close button.
const char* const WHEEL_SIZE_UP_5 = "wheel:400:252:5";
const char* const CLICK_TEXT_CLOSE = "click:472:376";
// The live size at the right end of the text page's "Text size:" line.
const Region SIZE_VALUE = { 460, 228, 50, 20 };
// The graphics page's interface list, and the OpenGL row of its drop-down menu.
const char* const CLICK_INTERFACE_LIST = "click:460:163";
const char* const CLICK_OPENGL_ROW = "click:430:185";
const Region INTERFACE = { 400, 155, 124, 17 };
// The panel's Game link, the "Game" row of its menu, and on the game page (228 by 215,
// centred) the classic-controls box, the second language and the Set button.
const char* const CLICK_GAME = "click:40:12";
const char* const CLICK_GAME_ROW = "click:25:33";
const char* const CLICK_CLASSIC_CONTROLS = "click:301:244";
const char* const CLICK_SECOND_LANGUAGE = "click:320:304";
const char* const CLICK_SET = "click:471:388";

// A judge of the tree's pictures that knows when the panel is down; false when it cannot
// listen. The strip of the picture before is kept here: the settling wait deletes its pictures.
bool StartJudge(session::PictureJudge& judge) {
	auto last = std::make_shared<std::vector<uint8_t> >();
	judge.Expect("panel", [last](const std::string& picture, const std::string&) {
		std::vector<uint8_t> rgb;
		if (!session::Crop(picture, PANEL_STRIP, rgb))
			return false;
		bool still = rgb == *last;
		*last = rgb;
		return still;
	});
	return judge.Start();
}

int FarPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
	int far = 0;
	for (size_t i = 0; i < a.size() && i < b.size(); i++)
		if (std::abs((int)a[i] - (int)b[i]) > 60)
			far++;
	return far;
}

std::string SavedTextSize(const std::string& tree) {
	std::string text = ReadTestFile(tree + "/velmora.ini");
	size_t at = text.find("TEXTSIZE = \"");
	if (at == std::string::npos)
		return "(none)";
	at += 12;
	return text.substr(at, text.find('"', at) - at);
}

// The value of a line of velmora.ini (they all start at the beginning of a line).
std::string Saved(const std::string& tree, const std::string& key) {
	std::string text = "\n" + ReadTestFile(tree + "/velmora.ini");
	std::string start = "\n" + key + " = \"";
	size_t at = text.find(start);
	if (at == std::string::npos)
		return "(none)";
	at += start.size();
	return text.substr(at, text.find('"', at) - at);
}

// The session logs of the tree, oldest first (their names begin with the time).
std::vector<std::string> SessionLogs(const std::string& tree) {
	std::vector<std::string> names;
	for (const auto& entry : std::filesystem::directory_iterator(tree + "/logs"))
		if (entry.path().filename().string().rfind("session", 0) == 0)
			names.push_back(entry.path().string());
	std::sort(names.begin(), names.end());
	std::vector<std::string> logs;
	for (const std::string& name : names)
		logs.push_back(ReadTestFile(name));
	return logs;
}

}

TEST(OptionsSession, TextSizeSetOnItsPageIsReadBackAfterARestart) {
	TempTree tree;
	ASSERT_TRUE(session::MakeClientTree(tree.path));
	session::PictureJudge judge(tree.path);
	ASSERT_TRUE(StartJudge(judge));
	std::string panelDown = judge.SettleStep("panel");

	std::string output;
	int code = session::RunSession(tree.path, { CLICK_OPTIONS, panelDown, CLICK_GRAPHICS, CLICK_TEXT_PAGE, "shot",
		WHEEL_SIZE_UP_5, "shot", CLICK_TEXT_CLOSE, CLICK_GRAPHICS_CLOSE, session::CLICK_EXIT }, &output);
	ASSERT_EQ(code, 0) << output << ReadTestFile(tree.path + "/client.err");
	// Five steps up from the default 14, written when the page closed.
	EXPECT_EQ(SavedTextSize(tree.path), "19");

	std::vector<std::string> first = session::Pictures(tree.path);
	ASSERT_EQ(first.size(), 2u) << output;
	std::vector<uint8_t> before, after;
	ASSERT_TRUE(session::Crop(first[0], SIZE_VALUE, before));
	ASSERT_TRUE(session::Crop(first[1], SIZE_VALUE, after));
	EXPECT_GT(FarPixels(before, after), 20);

	// The second run opens the page without touching the slider.
	code = session::RunSession(tree.path, { CLICK_OPTIONS, panelDown, CLICK_GRAPHICS, CLICK_TEXT_PAGE, "shot",
		CLICK_TEXT_CLOSE, CLICK_GRAPHICS_CLOSE, session::CLICK_EXIT }, &output);
	ASSERT_EQ(code, 0) << output << ReadTestFile(tree.path + "/client.err");
	EXPECT_EQ(SavedTextSize(tree.path), "19");

	std::vector<std::string> all = session::Pictures(tree.path);
	ASSERT_EQ(all.size(), 3u) << output;
	std::vector<uint8_t> restarted;
	ASSERT_TRUE(session::Crop(all[2], SIZE_VALUE, restarted));
	EXPECT_LT(FarPixels(after, restarted), 10);
	EXPECT_GT(FarPixels(before, restarted), 20);
}

TEST(OptionsSession, InterfaceChosenOnTheGraphicsPageDrawsFromTheNextStart) {
	TempTree tree;
	ASSERT_TRUE(session::MakeClientTree(tree.path));
	session::PictureJudge judge(tree.path);
	ASSERT_TRUE(StartJudge(judge));
	std::string panelDown = judge.SettleStep("panel");

	// Direct3D, as the tree asks; the list shows it, then OpenGL once chosen, with a
	// message (closed by Escape) that the change waits for the next start.
	std::string output;
	int code = session::RunSession(tree.path, { CLICK_OPTIONS, panelDown, CLICK_GRAPHICS, "shot", CLICK_INTERFACE_LIST,
		CLICK_OPENGL_ROW, "shot", "key:Escape", CLICK_GRAPHICS_CLOSE, session::CLICK_EXIT }, &output);
	ASSERT_EQ(code, 0) << output << ReadTestFile(tree.path + "/client.err");
	EXPECT_NE(ReadTestFile(tree.path + "/velmora.ini").find("GRAPHICSAPI = \"0\""), std::string::npos);
	std::vector<std::string> logs = SessionLogs(tree.path);
	ASSERT_EQ(logs.size(), 1u);
	EXPECT_NE(logs[0].find("Drawing with Direct3D."), std::string::npos) << logs[0];

	code = session::RunSession(tree.path, { CLICK_OPTIONS, panelDown, CLICK_GRAPHICS, "shot", CLICK_GRAPHICS_CLOSE,
		session::CLICK_EXIT }, &output);
	ASSERT_EQ(code, 0) << output << ReadTestFile(tree.path + "/client.err");
	logs = SessionLogs(tree.path);
	ASSERT_EQ(logs.size(), 2u);
	EXPECT_NE(logs[1].find("Drawing with OpenGL."), std::string::npos) << logs[1];
	EXPECT_EQ(logs[1].find("Drawing with Direct3D."), std::string::npos) << logs[1];

	std::vector<std::string> shots = session::Pictures(tree.path);
	ASSERT_EQ(shots.size(), 3u) << output;
	std::vector<uint8_t> before, chosen, restarted;
	ASSERT_TRUE(session::Crop(shots[0], INTERFACE, before));
	ASSERT_TRUE(session::Crop(shots[1], INTERFACE, chosen));
	ASSERT_TRUE(session::Crop(shots[2], INTERFACE, restarted));
	EXPECT_GT(FarPixels(before, chosen), 20);
	// The restarted client's list shows OpenGL as the chosen entry did.
	EXPECT_LT(FarPixels(chosen, restarted), 10);
}

TEST(OptionsSession, GameMenuLeadsToTheGamePageWhoseChoicesTheNextStartTakesUp) {
	TempTree tree;
	ASSERT_TRUE(session::MakeClientTree(tree.path));
	session::PictureJudge judge(tree.path);
	ASSERT_TRUE(StartJudge(judge));
	std::string panelDown = judge.SettleStep("panel");

	std::string output;
	int code = session::RunSession(tree.path, { "shot", CLICK_OPTIONS, panelDown, CLICK_GAME, CLICK_GAME_ROW,
		CLICK_CLASSIC_CONTROLS, CLICK_SECOND_LANGUAGE, CLICK_SET, "key:Escape", session::CLICK_EXIT }, &output);
	ASSERT_EQ(code, 0) << output << ReadTestFile(tree.path + "/client.err");
	// Set wrote both at once.
	EXPECT_EQ(Saved(tree.path, "CLASSICCONTROLS"), "0");
	EXPECT_EQ(Saved(tree.path, "LANGUAGE"), "1");

	code = session::RunSession(tree.path, { "shot", session::CLICK_EXIT }, &output);
	ASSERT_EQ(code, 0) << output << ReadTestFile(tree.path + "/client.err");
	EXPECT_EQ(Saved(tree.path, "CLASSICCONTROLS"), "0");

	// The start window's buttons speak the second language now.
	std::vector<std::string> shots = session::Pictures(tree.path);
	ASSERT_EQ(shots.size(), 2u) << output;
	std::vector<uint8_t> first, restarted;
	ASSERT_TRUE(session::Crop(shots[0], session::START, first));
	ASSERT_TRUE(session::Crop(shots[1], session::START, restarted));
	EXPECT_GT(FarPixels(first, restarted), 100);
}
