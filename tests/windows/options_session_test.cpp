// The real client, played as a person plays it: the start window's options button
// brings down the options panel, its Graphics link opens the graphics page and that
// page's Text button the text page; the wheel over the text-size slider changes the
// size, closing the page writes it to velmora.ini, and the client started again
// reads it back and shows it on the same page.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/client_session.h"
#include "support/temp_tree.h"

namespace {

using session::Region;

// Where the windows of the default group stand in the 800 by 600 client area.
const char* const CLICK_OPTIONS = "click:164:431";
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

}

TEST(OptionsSession, TextSizeSetOnItsPageIsReadBackAfterARestart) {
	TempTree tree;
	ASSERT_TRUE(session::MakeClientTree(tree.path));

	std::string output;
	int code = session::RunSession(tree.path, { CLICK_OPTIONS, CLICK_GRAPHICS, CLICK_TEXT_PAGE, "shot",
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
	code = session::RunSession(tree.path, { CLICK_OPTIONS, CLICK_GRAPHICS, CLICK_TEXT_PAGE, "shot",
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
