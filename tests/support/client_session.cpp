/*
 * Runs the client through scripted sessions and compares what it drew with reference pictures.
 * MakeClientTree lays out a working folder, the step functions build the clicks, keys and waits,
 * and RunSession passes both to a script along with the client. Afterwards Pictures lists the
 * tree's screenshots in the order they were taken, Crop cuts a region out of one, and LooksLike or
 * ExpectLooksLike holds it against a PNG under the same limits.
 */
#include "support/client_session.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <dirent.h>

#include <gd.h>

#include <gtest/gtest.h>

#include "support/gamedata_writer.h"
#include "support/picture.h"
#include "support/picture_judge.h"
#include "support/process.h"
#include "support/temp_tree.h"

namespace session {

const Region START = { 100, 387, 128, 113 };
// The regions from here to CLOSE are centred in an 800 by 600 picture: for LOGIN, 266 + 268 + 266
// = 800. A region's size must equal that of its reference PNG, or the comparison fails.
const Region LOGIN = { 266, 232, 268, 136 };
const Region SERVERS = { 176, 157, 448, 286 };
const Region CHARACTERS = { 246, 172, 308, 256 };
const Region CLOSE = { 296, 262, 208, 76 };
// Above the line where the map shows the server's status messages for a while.
const Region MAP = { 60, 4, 490, 320 };
// The first line of the console's active tab, after its time.
const Region CONSOLE_LINE = { 90, 381, 200, 16 };

const char* const CLICK_START = "click:164:406";
const char* const CLICK_EXIT = "click:164:481";
const char* const CLICK_ACCOUNT = "click:440:269";
const char* const CLICK_PASSWORD = "click:440:294";
const char* const CLICK_CLOSE_EXIT = "click:340:318";
const char* const CLICK_CLOSE_LOGOUT = "click:400:318";

// With loginPort 0 the client gets no server and no game data, and version is not used.
bool MakeClientTree(const std::string& tree, uint16_t version, uint16_t loginPort) {
	if (RunProgram({ "cp", "-r", VELMORA_SOURCE_DIR "/resources/.", tree }) != 0)
		return false;
	std::string options = "GRAPHICSAPI = \"1\"\nAUTOUPDATE = \"0\"\n";
	if (loginPort != 0) {
		options += "HOST = \"127.0.0.1\"\nPORT = \"" + std::to_string(loginPort) + "\"\nPROTOCOL = \"" +
			std::to_string(version) + "\"\nNAME = \"Velmora demo\"\n";
		std::string data = tree + "/data/" + std::to_string(version);
		// Written for the sake of its folder, which has to exist before the game data goes in.
		WriteTestFile(data + "/.keep", "");
		if (!gamedata::WriteWorldGameData(data, version))
			return false;
	}
	WriteTestFile(tree + "/velmora.ini", options);
	return true;
}

std::vector<std::string> EnterGameSteps(uint16_t controlPort, PictureJudge& judge) {
	judge.Expect("character list", [](const std::string& picture, const std::string&) {
		std::vector<uint8_t> rgb;
		return Crop(picture, CHARACTERS, rgb) && LooksLike("login_characters.png", CHARACTERS, rgb);
	});
	// The name must be the one given to Expect above, as it ties the step to that check.
	return { judge.SettleStep("character list"), "key:Return",
		"until:" + std::to_string(controlPort) + ":sync Aria 10000", "settle" };
}

std::vector<std::string> LoginSteps(uint16_t controlPort, PictureJudge& judge) {
	std::vector<std::string> steps = { CLICK_START, CLICK_ACCOUNT, "type:1", CLICK_PASSWORD, "type:demo", "key:Return" };
	std::vector<std::string> entering = EnterGameSteps(controlPort, judge);
	steps.insert(steps.end(), entering.begin(), entering.end());
	return steps;
}

std::vector<std::string> LeakCheckedClient() {
	// The sanitizers read ASAN_OPTIONS and LSAN_OPTIONS, so under these prefixed names the
	// settings leave the shells and tools around the client alone.
	return { "CLIENT_ASAN_OPTIONS=detect_leaks=1", "CLIENT_LSAN_OPTIONS=suppressions=" VELMORA_TEST_DIR "/fuzz/lsan.supp" };
}

int RunSession(const std::string& tree, const std::vector<std::string>& steps, std::string* output,
	const std::vector<std::string>& env) {
	// Several sessions run side by side: each client draws on one thread.
	std::vector<std::string> args = { VELMORA_TEST_DIR "/data/own_display.sh", "1024x768x24",
		"env", "VELMORA_DRAW_THREADS=1", "FRAME_SYNC=" VELMORA_BINARY_DIR "/tests/frame_sync" };
	// Whatever the session's clicks and the server's packets made must have been let
	// go by the time the client ends.
	std::vector<std::string> leaks = LeakCheckedClient();
	args.insert(args.end(), leaks.begin(), leaks.end());
	// For a name set twice env keeps the last value, so the caller's settings override those
	// above. All of them must stand before the script, the first argument env takes as a command.
	args.insert(args.end(), env.begin(), env.end());
	args.insert(args.end(), { VELMORA_TEST_DIR "/data/catalogue_session.sh", VELMORA_BINARY_DIR "/velmora", tree });
	args.insert(args.end(), steps.begin(), steps.end());
	return RunProgram(args, output);
}

std::vector<std::string> Pictures(const std::string& tree) {
	std::string folder = tree + "/screens";
	std::vector<std::string> names;
	DIR* dir = opendir(folder.c_str());
	if (!dir)
		return names;
	while (dirent* entry = readdir(dir)) {
		std::string name = entry->d_name;
		if (name.size() > 4 && name.compare(name.size() - 4, 4, ".jpg") == 0)
			names.push_back(folder + "/" + name);
	}
	closedir(dir);
	// The names are the times they were taken, the milliseconds without leading zeros:
	// compared number by number, so that "_48" comes before "_423".
	auto numbers = [](const std::string& name) {
		// "12_48" gives {12, 48} and "12_423" gives {12, 423}; vectors compare element by element,
		// so 48 comes first, where text order would put "423" first. Digits in the folder's path
		// are the same for every name and do not affect the order.
		std::vector<long> values;
		for (size_t i = 0; i < name.size();) {
			if (!isdigit((unsigned char)name[i])) {
				i++;
				continue;
			}
			long value = 0;
			for (; i < name.size() && isdigit((unsigned char)name[i]); i++)
				value = value * 10 + (name[i] - '0');
			values.push_back(value);
		}
		return values;
	};
	std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
		return numbers(a) < numbers(b);
	});
	return names;
}

// Fills rgb row by row with three bytes a pixel. A picture that cannot be decoded leaves rgb as it
// was; a region reaching past the right or bottom edge leaves it empty. Both return false.
bool Crop(const std::string& jpegPath, Region r, std::vector<uint8_t>& rgb) {
	std::string jpeg = ReadTestFile(jpegPath);
	gdImagePtr image = gdImageCreateFromJpegPtr((int)jpeg.size(), (void*)jpeg.data());
	if (!image)
		return false;
	bool inside = gdImageSX(image) >= r.x + r.w && gdImageSY(image) >= r.y + r.h;
	rgb.clear();
	for (int y = r.y; inside && y < r.y + r.h; y++) {
		for (int x = r.x; x < r.x + r.w; x++) {
			int c = gdImageGetTrueColorPixel(image, x, y);
			rgb.push_back((uint8_t)gdTrueColorGetRed(c));
			rgb.push_back((uint8_t)gdTrueColorGetGreen(c));
			rgb.push_back((uint8_t)gdTrueColorGetBlue(c));
		}
	}
	gdImageDestroy(image);
	return inside;
}

namespace {

// The measure of both comparisons.
bool Near(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& rgb, double* mean, int* far) {
	long total = 0;
	*far = 0;
	// Indexes expected by rgb's length, so callers compare the sizes first.
	for (size_t i = 0; i < rgb.size(); i++) {
		int d = std::abs((int)rgb[i] - (int)expected[i]);
		total += d;
		if (d > 40)
			(*far)++;
	}
	*mean = rgb.empty() ? 0.0 : (double)total / (double)rgb.size();
	// The mean catches a slight change all over, the count a small spot that is badly off. A LOGIN
	// crop has 268 * 136 * 3 = 109344 values, so at most 545 may differ by more than 40.
	return *mean < 2.0 && *far < (int)rgb.size() / 200;
}

}

bool LooksLike(const std::string& reference, Region r, const std::vector<uint8_t>& rgb) {
	int w = 0, h = 0;
	std::vector<uint8_t> expected;
	if (!picture::ReadPNG(std::string(VELMORA_TEST_DIR) + "/data/" + reference, w, h, expected))
		return false;
	double mean = 0.0;
	int far = 0;
	return w == r.w && h == r.h && expected.size() == rgb.size() && Near(expected, rgb, &mean, &far);
}

void ExpectLooksLike(const std::string& reference, Region r, const std::vector<uint8_t>& rgb) {
	std::string path = std::string(VELMORA_TEST_DIR) + "/data/" + reference;
	// When references are being updated the crop becomes the new reference and nothing is
	// compared.
	if (picture::UpdatingReferences()) {
		ASSERT_TRUE(picture::WritePNG(path, r.w, r.h, rgb));
		return;
	}
	int w = 0, h = 0;
	std::vector<uint8_t> expected;
	ASSERT_TRUE(picture::ReadPNG(path, w, h, expected)) << path;
	ASSERT_EQ(w, r.w);
	ASSERT_EQ(h, r.h);
	ASSERT_EQ(expected.size(), rgb.size());
	double mean = 0.0;
	int far = 0;
	// The result is dropped and both numbers are checked separately, so that a failure shows which
	// limit was broken. The limits must stay equal to those in Near.
	Near(expected, rgb, &mean, &far);
	EXPECT_LT(mean, 2.0) << reference;
	EXPECT_LT(far, (int)rgb.size() / 200) << reference;
}

}
