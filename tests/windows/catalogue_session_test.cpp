// The real client in a copy of the default working tree, under a display of its
// own: the start window shows, its first button opens the login window, the login
// window's server button opens the server list, each of its three pages shows, and
// the start window's exit button ends the client. Each step's picture is compared
// with a reference picture of the window it shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>

#include <gd.h>

#include "support/picture.h"
#include "support/process.h"
#include "support/temp_tree.h"

namespace {

// Where the windows stand in the 800 by 600 client area, from their layout files in
// the default group (a frame of 4 pixels, a title bar of 18).
struct Region { int x, y, w, h; };
const Region START = { 100, 387, 128, 113 };
const Region LOGIN = { 266, 232, 268, 136 };
const Region SERVERS = { 176, 157, 448, 286 };

std::vector<std::string> Pictures(const std::string& folder) {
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
	// The names are the times they were taken.
	std::sort(names.begin(), names.end());
	return names;
}

// The region of a saved picture, three bytes a pixel.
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

// A screenshot is a JPEG: its pixels may differ a little from one encoder to the
// next, but a window drawn otherwise (a missing caption, a shifted field) differs
// in many pixels by far more.
void ExpectLooksLike(const std::string& reference, Region r, const std::vector<uint8_t>& rgb) {
	if (picture::UpdatingReferences()) {
		ASSERT_TRUE(picture::WritePNG(reference, r.w, r.h, rgb));
		return;
	}
	int w = 0, h = 0;
	std::vector<uint8_t> expected;
	ASSERT_TRUE(picture::ReadPNG(reference, w, h, expected)) << reference;
	ASSERT_EQ(w, r.w);
	ASSERT_EQ(h, r.h);
	ASSERT_EQ(expected.size(), rgb.size());
	long total = 0;
	int far = 0;
	for (size_t i = 0; i < rgb.size(); i++) {
		int d = std::abs((int)rgb[i] - (int)expected[i]);
		total += d;
		if (d > 40)
			far++;
	}
	double mean = (double)total / (double)rgb.size();
	EXPECT_LT(mean, 2.0) << reference;
	EXPECT_LT(far, (int)rgb.size() / 200) << reference;
}

void WriteServerLists(const std::string& tree) {
	WriteTestFile(tree + "/promoted.ini",
		"SERVER0_NAME = \"Nerith\"\nSERVER0_HOST = \"play.nerith.invalid\"\nSERVER0_PORT = \"7171\"\n"
		"SERVER0_PROTOCOL = \"860\"\nSERVER0_WEBSITEURL = \"http://nerith.invalid\"\n");
	WriteTestFile(tree + "/favorites.ini",
		"SERVER0_NAME = \"Home\"\nSERVER0_HOST = \"127.0.0.1\"\nSERVER0_PORT = \"7172\"\nSERVER0_PROTOCOL = \"910\"\n");
	WriteTestFile(tree + "/websites.ini",
		"SERVER0_NAME = \"Wiki\"\nSERVER0_WEBSITEURL = \"http://wiki.nerith.invalid\"\n");
}

}

TEST(CatalogueSession, StartLoginServerListAndExit) {
	TempTree tree;
	ASSERT_EQ(RunProgram({ "cp", "-r", VELMORA_SOURCE_DIR "/resources/.", tree.path }), 0);
	// The software Direct3D device draws the same picture on every machine.
	WriteTestFile(tree.path + "/velmora.ini", "GRAPHICSAPI = \"1\"\nAUTOUPDATE = \"0\"\n");
	WriteServerLists(tree.path);

	std::string output;
	int code = RunProgram({ "xvfb-run", "-a", "-n", "350", "-s", "-screen 0 1024x768x24 -noreset",
		VELMORA_TEST_DIR "/data/catalogue_session.sh", VELMORA_BINARY_DIR "/velmora", tree.path,
		"shot",
		// The start window's first button.
		"click:164:406", "shot",
		// The login window's server button.
		"click:487:319", "shot",
		// The server list's first and last tabs.
		"click:246:187", "shot",
		"click:446:187", "shot",
		// The start window's exit button, below the server list.
		"click:164:481" }, &output);
	EXPECT_EQ(code, 0) << output << ReadTestFile(tree.path + "/client.err");

	std::vector<std::string> shots = Pictures(tree.path + "/screens");
	ASSERT_EQ(shots.size(), 5u) << output;
	struct Expected { const char* reference; Region region; };
	const Expected expected[] = {
		{ "catalogue_start.png", START },
		{ "catalogue_login.png", LOGIN },
		{ "catalogue_servers_favourites.png", SERVERS },
		{ "catalogue_servers_online.png", SERVERS },
		{ "catalogue_servers_websites.png", SERVERS },
	};
	for (size_t i = 0; i < 5; i++) {
		SCOPED_TRACE(expected[i].reference);
		std::vector<uint8_t> rgb;
		ASSERT_TRUE(Crop(shots[i], expected[i].region, rgb));
		ASSERT_NO_FATAL_FAILURE(ExpectLooksLike(std::string(VELMORA_TEST_DIR) + "/data/" + expected[i].reference,
			expected[i].region, rgb));
	}
	// The first picture has no login window yet: where it opens, the background shows.
	std::vector<uint8_t> before, after;
	ASSERT_TRUE(Crop(shots[0], LOGIN, before));
	ASSERT_TRUE(Crop(shots[1], LOGIN, after));
	EXPECT_NE(before, after);
}
