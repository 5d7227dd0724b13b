#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <functional>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/allocator.h"
#include "world/creature.h"
#include "world/map.h"
#include "world/minimap.h"
#include "world/player.h"
#include "support/gl_window.h"
#include "support/picture.h"
#include "support/selfrun.h"
#include "support/temp_tree.h"

namespace {

// A block file as the tests build it: a colour and a speed for every tile.
std::string Block(uint8_t color, uint16_t speed) {
	std::string bytes(4096, (char)color);
	for (int i = 0; i < 4096; i++) {
		bytes += (char)(speed & 0xFF);
		bytes += (char)(speed >> 8);
	}
	return bytes;
}

uint8_t ColorAt(const std::string& block, int x, int y) {
	return (uint8_t)block[y * 64 + x];
}

uint16_t SpeedAt(const std::string& block, int x, int y) {
	size_t i = 4096 + (y * 64 + x) * 2;
	return (uint16_t)((uint8_t)block[i] | ((uint8_t)block[i + 1] << 8));
}

// How many of this process's descriptors are open on the file.
int OpenHandles(const std::string& path) {
	char real[4096];
	if (!realpath(path.c_str(), real))
		return 0;
	int count = 0;
	DIR* dir = opendir("/proc/self/fd");
	if (!dir)
		return -1;
	while (dirent* entry = readdir(dir)) {
		std::string link = std::string("/proc/self/fd/") + entry->d_name;
		char target[4096];
		ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
		if (n <= 0)
			continue;
		target[n] = 0;
		if (strcmp(target, real) == 0)
			count++;
	}
	closedir(dir);
	return count;
}

std::vector<std::string> FolderFiles(const std::string& path) {
	std::vector<std::string> names;
	DIR* dir = opendir(path.c_str());
	if (!dir)
		return names;
	while (dirent* entry = readdir(dir))
		if (entry->d_name[0] != '.')
			names.push_back(entry->d_name);
	closedir(dir);
	return names;
}

// A per-server folder of its own for each test, handed to the minimap.
class MiniMapFiles : public ::testing::Test {
protected:
	TempTree tree;
	std::string folder;

	void SetUp() override {
		ASSERT_FALSE(tree.path.empty());
		folder = tree.path;
		ASSERT_EQ(mkdir((folder + "/minimap").c_str(), 0777), 0);
		std::string location = folder;
		MiniMap::filesLocation = [location]() { return location; };
	}

	void TearDown() override {
		MiniMap::filesLocation = []() { return std::string(); };
	}

	std::string File(const char* name) {
		return folder + "/minimap/" + name;
	}
};

// The window's corner that puts world tile (x, y) into cell (x, y).
const Position origin(119, 121, 7);

}

TEST_F(MiniMapFiles, BlockFileNamesAreNumbersOfAtLeastTwoDigits) {
	EXPECT_EQ(MiniMap::GetBlockFileName("srv", 496, 498, 7), "srv/minimap/49649807.map");
	EXPECT_EQ(MiniMap::GetBlockFileName("srv", 0, 1, 12), "srv/minimap/000112.map");

	MiniMap minimap;
	minimap.FileSetPix(Position(496 * 64 + 5, 498 * 64 + 63, 7), 33, 140);
	minimap.CloseFile();
	std::string block = ReadTestFile(File("49649807.map"));
	ASSERT_EQ(block.size(), 12288u);
	EXPECT_EQ(ColorAt(block, 5, 63), 33);
	EXPECT_EQ(SpeedAt(block, 5, 63), 140);
}

TEST_F(MiniMapFiles, WritingTheNextBlockFlushesAndClosesTheFirst) {
	MiniMap minimap;
	minimap.FileSetPix(Position(63, 0, 7), 9, 0x1234);
	// Nothing reaches the disk until a flush.
	EXPECT_EQ(ReadTestFile(File("000007.map")), "");
	EXPECT_EQ(OpenHandles(File("000007.map")), 1);

	minimap.FileSetPix(Position(64, 0, 7), 10, 120);
	std::string first = ReadTestFile(File("000007.map"));
	ASSERT_EQ(first.size(), 12288u);
	EXPECT_EQ(ColorAt(first, 63, 0), 9);
	EXPECT_EQ(SpeedAt(first, 63, 0), 0x1234);
	// The rest of a new block is unknown.
	EXPECT_EQ(ColorAt(first, 0, 0), 0);
	EXPECT_EQ(SpeedAt(first, 0, 0), 0xFFFF);
	EXPECT_EQ(SpeedAt(first, 63, 63), 0xFFFF);
	EXPECT_EQ(OpenHandles(File("000007.map")), 0);
	EXPECT_EQ(OpenHandles(File("010007.map")), 1);
	EXPECT_EQ(ReadTestFile(File("010007.map")), "");

	minimap.FileFlush();
	std::string second = ReadTestFile(File("010007.map"));
	ASSERT_EQ(second.size(), 12288u);
	EXPECT_EQ(ColorAt(second, 0, 0), 10);
	EXPECT_EQ(SpeedAt(second, 0, 0), 120);
	EXPECT_FALSE(TestFileExists(File("010007.map.tmp")));
}

TEST_F(MiniMapFiles, ShortFileReadsTheRestAsUnknown) {
	// Every colour, and the speeds of the first five tiles only.
	WriteTestFile(File("000007.map"), Block(5, 0x0102).substr(0, 4096 + 10));

	MiniMap minimap;
	minimap.FileGetMap(origin, 0, 0, 256, 256);
	EXPECT_EQ(minimap.GetPix(0, 0), 5);
	EXPECT_EQ(minimap.GetSpeed(0, 0), 0x0102);
	EXPECT_EQ(minimap.GetSpeed(4, 0), 0x0102);
	EXPECT_EQ(minimap.GetSpeed(5, 0), 0xFFFF);
	EXPECT_EQ(minimap.GetPix(63, 63), 5);
	EXPECT_EQ(minimap.GetSpeed(63, 63), 0xFFFF);
	// No file for the next block.
	EXPECT_EQ(minimap.GetPix(64, 0), 0);
	EXPECT_EQ(minimap.GetSpeed(64, 0), 0xFFFF);

	// Writing into it keeps what the short file held.
	minimap.FileSetPix(Position(10, 10, 7), 7, 150);
	minimap.CloseFile();
	std::string block = ReadTestFile(File("000007.map"));
	ASSERT_EQ(block.size(), 12288u);
	EXPECT_EQ(ColorAt(block, 1, 1), 5);
	EXPECT_EQ(SpeedAt(block, 4, 0), 0x0102);
	EXPECT_EQ(ColorAt(block, 10, 10), 7);
	EXPECT_EQ(SpeedAt(block, 10, 10), 150);
}

TEST_F(MiniMapFiles, ReadingSkipsNegativeTilesAndAStripKeepsTheRest) {
	WriteTestFile(File("000007.map"), Block(5, 110));
	MiniMap minimap;

	// corner.x 100: cells 0..18 show world x below 0.
	minimap.FileGetMap(Position(100, 121, 7), 0, 0, 256, 256);
	EXPECT_EQ(minimap.GetPix(18, 0), 0);
	EXPECT_EQ(minimap.GetSpeed(18, 0), 0xFFFF);
	EXPECT_EQ(minimap.GetPix(19, 0), 5);
	EXPECT_EQ(minimap.GetSpeed(19, 0), 110);

	// A strip read leaves the cells outside it alone.
	minimap.SetPix(200, 3, 44);
	minimap.FileGetMap(Position(100, 121, 7), 19, 0, 1, 256);
	EXPECT_EQ(minimap.GetPix(200, 3), 44);
	EXPECT_EQ(minimap.GetPix(19, 5), 5);

	// The shown floor picks the files: floor 8 has none.
	minimap.MoveLevel(1);
	minimap.FileGetMap(Position(100, 121, 7), 0, 0, 256, 256);
	EXPECT_EQ(minimap.GetPix(19, 0), 0);
	EXPECT_EQ(minimap.GetSpeed(19, 0), 0xFFFF);
}

TEST_F(MiniMapFiles, NegativeTilesAreNotStored) {
	MiniMap minimap;
	minimap.FileSetPix(Position(-1, 5, 7), 3, 100);
	minimap.FileSetPix(Position(5, -1, 7), 3, 100);
	minimap.SetPix(Position(0, 0, 7), Position(-2, -2, 7), 3, 100);
	minimap.CloseFile();
	EXPECT_TRUE(FolderFiles(folder + "/minimap").empty());
}

TEST_F(MiniMapFiles, ClosingTwiceIsHarmlessAndTheBlockOpensAgain) {
	MiniMap minimap;
	minimap.FileGetMap(origin, 0, 0, 256, 256);
	minimap.FileSetPix(Position(1, 2, 7), 20, 100);
	minimap.CloseFile();
	EXPECT_EQ(OpenHandles(File("000007.map")), 0);
	minimap.CloseFile();
	std::string block = ReadTestFile(File("000007.map"));
	ASSERT_EQ(block.size(), 12288u);
	EXPECT_EQ(ColorAt(block, 1, 2), 20);

	// The same block again: read back from disk, so the first tile survives.
	minimap.FileSetPix(Position(3, 4, 7), 21, 101);
	minimap.CloseFile();
	block = ReadTestFile(File("000007.map"));
	EXPECT_EQ(ColorAt(block, 1, 2), 20);
	EXPECT_EQ(ColorAt(block, 3, 4), 21);
	EXPECT_EQ(SpeedAt(block, 3, 4), 101);

	minimap.FileGetMap(origin, 0, 0, 256, 256);
	EXPECT_EQ(minimap.GetPix(3, 4), 21);
	EXPECT_EQ(minimap.GetSpeed(3, 4), 101);
}

TEST_F(MiniMapFiles, MissingFolderReadsUnknownAndWritesNothing) {
	std::string missing = folder + "/gone";
	MiniMap::filesLocation = [missing]() { return missing; };
	MiniMap minimap;
	minimap.SetPix(origin, Position(4, 4, 7), 9, 100);
	minimap.CloseFile();
	minimap.FileGetMap(origin, 0, 0, 256, 256);
	EXPECT_EQ(minimap.GetPix(4, 4), 0);
	EXPECT_EQ(minimap.GetSpeed(4, 4), 0xFFFF);
	EXPECT_FALSE(TestFileExists(missing));
}

// Runs only in the child: touches a block, then dies before any flush.
TEST(MiniMapChild, KilledBeforeFlush) {
	const char* dir = getenv("VELMORA_MINIMAP_CHILD");
	if (!dir)
		GTEST_SKIP() << "runs in a child process only";
	std::string location = dir;
	MiniMap::filesLocation = [location]() { return location; };
	MiniMap* minimap = new MiniMap;
	minimap->FileSetPix(Position(1, 1, 7), 200, 7);
	minimap->FileSetPix(Position(2, 1, 7), 201, 8);
	raise(SIGKILL);
}

TEST_F(MiniMapFiles, KilledBetweenTouchAndFlushLeavesTheOldBlock) {
	std::string old = Block(5, 110);
	WriteTestFile(File("000007.map"), old);
	ChildRun run = RunTestInChild("MiniMapChild.KilledBeforeFlush", { "VELMORA_MINIMAP_CHILD=" + folder });
	EXPECT_EQ(run.signal, SIGKILL) << run.out << run.err;
	EXPECT_TRUE(ReadTestFile(File("000007.map")) == old);
}

TEST(MiniMapWindow, MovingClearsTheNewColumnAndRow) {
	MiniMap minimap;
	for (int x = 0; x < 256; x++)
		for (int y = 0; y < 256; y++)
			minimap.SetPix(origin, Position(x, y, 7), (uint8_t)(x + y), 100);

	MiniMap::updateImage = false;
	minimap.MoveMiniMap(1, 0);
	EXPECT_TRUE(MiniMap::updateImage);
	for (int y = 0; y < 256; y += 51) {
		EXPECT_EQ(minimap.GetPix(0, y), 0);
		// Blocked, not unknown, until the strip is read.
		EXPECT_EQ(minimap.GetSpeed(0, y), 0);
		EXPECT_EQ(minimap.GetPix(1, y), (uint8_t)y);
		EXPECT_EQ(minimap.GetPix(255, y), (uint8_t)(254 + y));
	}

	minimap.MoveMiniMap(-2, 1);
	EXPECT_EQ(minimap.GetPix(0, 1), (uint8_t)1);
	EXPECT_EQ(minimap.GetSpeed(5, 0), 0);
	EXPECT_EQ(minimap.GetSpeed(254, 5), 0);
	EXPECT_EQ(minimap.GetSpeed(253, 5), 100);

	// Far beyond the window, everything goes.
	minimap.MoveMiniMap(1 << 30, -(1 << 30));
	EXPECT_EQ(minimap.GetSpeed(128, 128), 0);
}

TEST(MiniMapWindow, CellsLevelsAndOutsideReads) {
	MiniMap minimap;
	EXPECT_EQ(minimap.GetSpeed(127, 127), 0xFFFF);
	EXPECT_EQ(minimap.GetSpeed(-1, 0), 0);
	EXPECT_EQ(minimap.GetSpeed(0, 256), 0);

	// The player, at corner + (8, 6), is in cell (127, 127).
	Position corner(500, 600, 7);
	minimap.SetPix(corner, Position(508, 606, 7), 12, 130);
	EXPECT_EQ(minimap.GetPix(127, 127), 12);
	EXPECT_EQ(minimap.GetSpeed(corner, Position(508, 606, 7)), 130);
	EXPECT_EQ(minimap.GetSpeed(corner, Position(508 + 200, 606, 7)), 0);

	// Outside the window both forms are ignored.
	minimap.SetPix(corner, Position(508 + 129, 606, 7), 13, 131);
	minimap.SetPix(-1, 3, 13);
	minimap.SetPix(3, 256, 13);

	// Another floor shown: the window keeps the player's floor out.
	minimap.MoveLevel(-2);
	EXPECT_EQ(minimap.GetOffsetLevel(), -2);
	minimap.SetPix(corner, Position(508, 606, 7), 99, 10);
	minimap.SetPix(127, 127, 99);
	EXPECT_EQ(minimap.GetPix(127, 127), 12);
	EXPECT_EQ(minimap.GetSpeed(127, 127), 130);
	minimap.ResetLevel();
	EXPECT_EQ(minimap.GetOffsetLevel(), 0);

	minimap.ClearMiniMap();
	EXPECT_EQ(minimap.GetPix(127, 127), 0);
	EXPECT_EQ(minimap.GetSpeed(127, 127), 0xFFFF);
}

TEST(MiniMapView, ZoomStaysWithinOneToTen) {
	MiniMap minimap;
	EXPECT_FLOAT_EQ(minimap.GetZoom(), 2.0f);
	minimap.SetOffsetPos(10.0f, -6.0f);

	struct Case { float multiplier, zoom, x, y; };
	const Case cases[] = {
		{ 0.5f, 1.0f, 5.0f, -3.0f },
		{ 0.5f, 1.0f, 5.0f, -3.0f },	// 0.5 is below 1: nothing changes
		{ 8.0f, 8.0f, 40.0f, -24.0f },
		{ 2.0f, 8.0f, 40.0f, -24.0f },	// 16 is above 10
		{ 1.25f, 10.0f, 50.0f, -30.0f },
	};
	for (const Case& c : cases) {
		minimap.ChangeZoom(c.multiplier);
		float x, y;
		minimap.GetOffsetPos(x, y);
		EXPECT_FLOAT_EQ(minimap.GetZoom(), c.zoom) << c.multiplier;
		EXPECT_FLOAT_EQ(x, c.x);
		EXPECT_FLOAT_EQ(y, c.y);
	}

	minimap.ResetZoom();
	float x, y;
	minimap.GetOffsetPos(x, y);
	EXPECT_FLOAT_EQ(minimap.GetZoom(), 2.0f);
	EXPECT_EQ(x, 0.0f);
	EXPECT_EQ(y, 0.0f);
}

TEST(MiniMapMarks, OneMarkerPerPosition) {
	MiniMap minimap;
	Position pos(100, 200, 7);
	EXPECT_EQ(minimap.GetMarker(pos), Marker(0, ""));
	minimap.AddMarker(pos, Marker(3, "cave"));
	minimap.AddMarker(pos, Marker(4, "deep cave"));
	minimap.AddMarker(Position(100, 200, 6), Marker(1, "up"));
	EXPECT_EQ(minimap.GetMarker(pos), Marker(4, "deep cave"));
	EXPECT_EQ(minimap.GetMarkers().size(), 2u);
	minimap.RemoveMarker(pos);
	minimap.RemoveMarker(pos);
	EXPECT_EQ(minimap.GetMarker(pos), Marker(0, ""));
	minimap.ClearMarkers();
	EXPECT_TRUE(minimap.GetMarkers().empty());
}

TEST(MiniMapMarks, WaypointsInsertReplaceAndAppend) {
	MiniMap minimap;
	Position a(1, 1, 7), b(2, 2, 7), c(3, 3, 7), d(4, 4, 7);
	auto order = [&minimap]() {
		std::vector<std::string> texts;
		for (auto& w : minimap.GetWaypoints())
			texts.push_back(w.second.second);
		return texts;
	};

	minimap.AddWaypoint(a, Waypoint(1, "a"), 0xFFFF);
	minimap.AddWaypoint(b, Waypoint(1, "b"), 0xFFFF);
	minimap.AddWaypoint(c, Waypoint(1, "c"), 0xFFFF);
	// Index 0 looks at nothing before it: a second waypoint at c goes to the front.
	minimap.AddWaypoint(c, Waypoint(2, "c0"), 0);
	EXPECT_EQ(order(), (std::vector<std::string>{ "c0", "a", "b", "c" }));
	EXPECT_EQ(minimap.GetWaypointNumber(c), 0);
	EXPECT_EQ(minimap.GetWaypoint(c), Waypoint(2, "c0"));

	// One before the index at the position: its data is replaced in place.
	minimap.AddWaypoint(b, Waypoint(5, "B"), 3);
	EXPECT_EQ(order(), (std::vector<std::string>{ "c0", "a", "B", "c" }));
	// None before it: inserted at the index; past the end: appended.
	minimap.AddWaypoint(d, Waypoint(1, "d"), 2);
	minimap.AddWaypoint(a, Waypoint(1, "a2"), 0);
	minimap.AddWaypoint(Position(9, 9, 7), Waypoint(1, "z"), 400);
	EXPECT_EQ(order(), (std::vector<std::string>{ "a2", "c0", "a", "d", "B", "c", "z" }));

	EXPECT_EQ(minimap.GetWaypointNumber(a), 0);
	EXPECT_EQ(minimap.GetWaypointNumber(Position(5, 5, 7)), 0xFFFF);
	EXPECT_EQ(minimap.GetWaypoint(Position(5, 5, 7)), Waypoint(0, ""));
	minimap.RemoveWaypoint(a);
	EXPECT_EQ(minimap.GetWaypointNumber(a), 1);
	minimap.ClearWaypoints();
	EXPECT_TRUE(minimap.GetWaypoints().empty());
}

namespace {

// The minimap's picture with a player walking automatically.
class MiniMapPicture : public ::testing::Test {
protected:
	Player player;

	void SetUp() override {
		Player::SetCreatureID(0x10000001);
		Creature* own = new(M_PLACE) Creature;
		own->SetID(0x10000001);
		own->pos = Position(1008, 2006, 7);
		Creature::AddToKnown(own);
		Player* p = &player;
		MiniMap::gamePlayer = [p]() { return p; };
	}

	void TearDown() override {
		MiniMap::gamePlayer = []() -> Player* { return NULL; };
		AD2D_Window::_mode = API_OPENGL;
		Creature::DeleteKnown();
		Player::SetCreatureID(0);
	}

	static bool White(const std::vector<unsigned char>& pixels, int x, int y) {
		const unsigned char* p = &pixels[(y * 256 + x) * 4];
		return p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255;
	}
};

}

TEST_F(MiniMapPicture, PathDotsOfANorthWestPath) {
	MiniMap minimap;
	DirectionsList path = { NORTHWEST, NORTHWEST, NORTH, WEST };
	player.SetAutoPath(path);
	std::vector<unsigned char> pixels(256 * 256 * 4);

	// No walk target: no dots.
	minimap.MakeImageData(pixels.data());
	EXPECT_FALSE(White(pixels, 126, 126));

	player.SetTargetPos(Position(1005, 2003, 7));
	minimap.MakeImageData(pixels.data());
	EXPECT_TRUE(White(pixels, 126, 126));
	EXPECT_TRUE(White(pixels, 125, 125));
	EXPECT_TRUE(White(pixels, 125, 124));
	EXPECT_TRUE(White(pixels, 124, 124));
	// The player's own square and the squares beside the path are not painted.
	EXPECT_FALSE(White(pixels, 127, 127));
	EXPECT_FALSE(White(pixels, 126, 125));
	EXPECT_FALSE(White(pixels, 128, 128));
	int white = 0;
	for (int i = 0; i < 256 * 256; i++)
		white += White(pixels, i % 256, i / 256);
	EXPECT_EQ(white, 4);
}

// The picture an update keeps is the one made whole from the same cells and
// walk, whatever changed since the last update.
TEST_F(MiniMapPicture, KeptPictureFollowsEveryChange) {
	MiniMap minimap;
	for (int i = 0; i < 256; i++)
		minimap.SetPix(i, (i * 7) % 256, (uint8_t)(i % 216));
	struct Step { const char* name; std::function<void()> change; };
	const Step steps[] = {
		{ "first update", [] {} },
		{ "nothing changed", [] {} },
		{ "a cell's colour", [&] { minimap.SetPix(10, 20, 180); } },
		{ "cells at both ends", [&] { minimap.SetPix(0, 0, 5); minimap.SetPix(255, 255, 9); } },
		{ "the player moved", [&] { minimap.MoveMiniMap(1, -2); } },
		{ "a walk begins", [&] {
			player.SetTargetPos(Position(1005, 2003, 7));
			player.SetAutoPath({ NORTHWEST, NORTHWEST, NORTH, WEST });
		} },
		{ "a cell under a dot", [&] { minimap.SetPix(125, 125, 180); } },
		{ "a step of the walk", [&] { player.SetAutoPath({ NORTHWEST, NORTH, WEST }); } },
		{ "the walk ends", [&] { player.SetTargetPos(Position(0, 0, 0)); } },
		{ "another floor read", [&] { minimap.ClearMiniMap(); minimap.SetPix(3, 4, 100); } },
		{ "another interface", [] { AD2D_Window::_mode = API_DIRECT3D; } },
		{ "a cell in it", [&] { minimap.SetPix(200, 100, 180); } },
	};
	std::vector<unsigned char> whole(256 * 256 * 4);
	for (const Step& step : steps) {
		SCOPED_TRACE(step.name);
		step.change();
		minimap.UpdateImage();
		minimap.MakeImageData(whole.data());
		ASSERT_EQ(minimap.KeptImage().size(), whole.size());
		EXPECT_TRUE(minimap.KeptImage() == whole);
	}
}

TEST_F(MiniMapPicture, ChannelOrderFollowsTheInterface) {
	MiniMap minimap;
	// Colour 180: full red; 0: opaque black.
	minimap.SetPix(10, 20, 180);
	std::vector<unsigned char> pixels(256 * 256 * 4);

	minimap.MakeImageData(pixels.data());
	const unsigned char* p = &pixels[(20 * 256 + 10) * 4];
	EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{ 255, 0, 0, 255 }));
	EXPECT_EQ(std::vector<int>(&pixels[0], &pixels[4]), (std::vector<int>{ 0, 0, 0, 255 }));

	AD2D_Window::_mode = API_DIRECT3D;
	minimap.MakeImageData(pixels.data());
	EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{ 0, 0, 255, 255 }));
	AD2D_Window::_mode = API_OPENGL;

	// Channels are truncated: colour 1 has blue 1/5, 51.
	minimap.SetPix(10, 20, 1);
	minimap.MakeImageData(pixels.data());
	EXPECT_EQ(p[2], 51);
}

namespace {

// The minimap view drawn through the renderer: a small window of cells with
// marks, waypoint lines and the dots of an automatic walk.
class MiniMapDraw : public RendererTest {
protected:
	Map* map = nullptr;
	Player* player = nullptr;
	AD2D_Image* markerIcon = nullptr;
	AD2D_Image* waypointIcon = nullptr;

	void SetUp() override {
		RendererTest::SetUp();
		if (HasFatalFailure())
			return;
		map = new Map;
		map->SetCorner(Position(1000, 2000, 7));
		player = new Player;
		Player::SetCreatureID(0x10000001);
		Creature* own = new(M_PLACE) Creature;
		own->SetID(0x10000001);
		own->pos = Position(1008, 2006, 7);
		Creature::AddToKnown(own);

		markerIcon = Solid(6, 5, 255, 255, 0);
		waypointIcon = Solid(4, 4, 0, 128, 255);
		Map* m = map;
		Player* p = player;
		AD2D_Image* mi = markerIcon;
		AD2D_Image* wi = waypointIcon;
		MiniMap::gameMap = [m]() { return m; };
		MiniMap::gamePlayer = [p]() { return p; };
		MiniMap::minimapIcon = [mi](uint8_t n) { return n == 1 ? mi : nullptr; };
		MiniMap::waypointIcon = [wi](uint8_t n) { return n == 1 ? wi : nullptr; };
	}

	void TearDown() override {
		MiniMap::gameMap = []() -> Map* { return NULL; };
		MiniMap::gamePlayer = []() -> Player* { return NULL; };
		MiniMap::minimapIcon = [](uint8_t) -> AD2D_Image* { return NULL; };
		MiniMap::waypointIcon = [](uint8_t) -> AD2D_Image* { return NULL; };
		delete markerIcon;
		delete waypointIcon;
		delete player;
		delete map;
		Creature::DeleteKnown();
		Player::SetCreatureID(0);
		RendererTest::TearDown();
	}

	static AD2D_Image* Solid(int w, int h, int r, int g, int b) {
		std::vector<unsigned char> pixels((size_t)w * h * 4);
		for (size_t i = 0; i < pixels.size(); i += 4) {
			pixels[i] = (unsigned char)r;
			pixels[i + 1] = (unsigned char)g;
			pixels[i + 2] = (unsigned char)b;
			pixels[i + 3] = 255;
		}
		AD2D_Image* image = new AD2D_Image;
		image->Create((uint16_t)w, (uint16_t)h, pixels.data());
		return image;
	}

	// The player's square moved by (dx, dy) on a floor.
	static Position Near(int dx, int dy, uint8_t z = 7) {
		return Position(1008 + dx, 2006 + dy, z);
	}

	bool WhiteNear(int x, int y) const {
		const int d[5][2] = { { 0, 0 }, { 1, 0 }, { -1, 0 }, { 0, 1 }, { 0, -1 } };
		for (const auto& k : d) {
			TestPixel p = At(x + k[0], y + k[1]);
			if (p.r > 240 && p.g > 240 && p.b > 240)
				return true;
		}
		return false;
	}
};

}

TEST_P(MiniMapDraw, TwoWaypointsDrawOneLineThreeDrawThree) {
	// At zoom 1 on 256 pixels a cell is one pixel; the half-pixel pan puts the
	// lines through pixel centres. The player's square is at (128.5, 128.5).
	MiniMap minimap;
	minimap.SetZoom(1.0f);
	minimap.SetOffsetPos(0.5f, 0.5f);
	minimap.AddWaypoint(Near(-40, 0), Waypoint(0, "a"), 0xFFFF);
	minimap.AddWaypoint(Near(40, 0), Waypoint(0, "b"), 0xFFFF);
	renderer->SetViewport(0, 0, 256, 256);

	minimap.PrintMiniMap(renderer, 256, 256);
	ReadFrame();
	EXPECT_TRUE(WhiteNear(128, 128));
	EXPECT_FALSE(WhiteNear(148, 148));
	EXPECT_FALSE(WhiteNear(108, 148));

	renderer->ClearBuffers();
	minimap.AddWaypoint(Near(0, 40), Waypoint(0, "c"), 0xFFFF);
	minimap.PrintMiniMap(renderer, 256, 256);
	ReadFrame();
	EXPECT_TRUE(WhiteNear(128, 128));
	EXPECT_TRUE(WhiteNear(148, 148));
	EXPECT_TRUE(WhiteNear(108, 148));

	// Waypoints of another floor are not drawn, and the route is not closed over them.
	renderer->ClearBuffers();
	minimap.MoveLevel(1);
	minimap.PrintMiniMap(renderer, 256, 256);
	ReadFrame();
	EXPECT_FALSE(WhiteNear(128, 128));
	EXPECT_FALSE(WhiteNear(108, 148));
}

TEST_P(MiniMapDraw, PictureIsMadeAgainWhenACellOrTheWalkChanges) {
	// At zoom 1 on 256 pixels a cell is one pixel: each dot of a walk is one
	// white pixel.
	MiniMap minimap;
	minimap.SetZoom(1.0f);
	minimap.SetOffsetPos(0.5f, 0.5f);
	renderer->SetViewport(0, 0, 256, 256);
	auto frameDots = [&]() {
		renderer->ClearBuffers();
		minimap.PrintMiniMap(renderer, 256, 256);
		ReadFrame();
		int white = 0;
		for (int y = 0; y < 256; y++)
			for (int x = 0; x < 256; x++) {
				TestPixel p = At(x, y);
				white += (p.r > 240 && p.g > 240 && p.b > 240) ? 1 : 0;
			}
		return white;
	};
	minimap.SetPix(10, 20, 180);
	EXPECT_TRUE(MiniMap::updateImage);
	EXPECT_EQ(frameDots(), 0);
	EXPECT_FALSE(MiniMap::updateImage);

	// A cell given the colour it has (a square described again) changes
	// nothing, through the map's corner too.
	minimap.SetPix(10, 20, 180);
	minimap.SetPix(Position(1000, 2000, 7), Near(0, 0), 0, 100);
	EXPECT_FALSE(MiniMap::updateImage);

	// A walk target set while no cell changes shows its dots at the next
	// frame, a step of the walk takes one away, and so does the end of it.
	player->SetTargetPos(Near(-2, -2));
	player->SetAutoPath({ NORTHWEST, NORTHWEST });
	EXPECT_EQ(frameDots(), 2);
	player->SetAutoPath({ NORTHWEST });
	EXPECT_EQ(frameDots(), 1);
	player->SetTargetPos(Position(0, 0, 0));
	EXPECT_EQ(frameDots(), 0);

	// A new colour is drawn.
	minimap.SetPix(127, 127, 180);
	EXPECT_TRUE(MiniMap::updateImage);
	frameDots();
	bool red = false;
	for (int y = 126; y <= 129; y++)
		for (int x = 126; x <= 129; x++) {
			TestPixel p = At(x, y);
			red = red || (p.r > 200 && p.g < 50 && p.b < 50);
		}
	EXPECT_TRUE(red);
}

// Updates hand the image only the pixels that changed: its texels are those of
// the picture made whole after every kind of change.
TEST_P(MiniMapDraw, TextureHoldsThePictureAfterEveryChange) {
	MiniMap minimap;
	for (int i = 0; i < 256; i++)
		minimap.SetPix(i, (i * 7) % 256, (uint8_t)(i % 216));
	struct Step { const char* name; std::function<void()> change; };
	const Step steps[] = {
		{ "first update", [] {} },
		{ "a cell's colour", [&] { minimap.SetPix(10, 20, 180); } },
		{ "a cell at the last row's end", [&] { minimap.SetPix(255, 255, 9); } },
		{ "cells far apart", [&] { minimap.SetPix(0, 3, 5); minimap.SetPix(240, 250, 77); } },
		{ "a walk begins", [&] {
			player->SetTargetPos(Near(-3, -3));
			player->SetAutoPath({ NORTHWEST, NORTHWEST, NORTH, WEST });
		} },
		{ "a cell under a dot", [&] { minimap.SetPix(126, 126, 180); } },
		{ "a step of the walk", [&] { player->SetAutoPath({ NORTHWEST, NORTH, WEST }); } },
		{ "the walk ends", [&] { player->SetTargetPos(Position(0, 0, 0)); } },
		{ "the player moved", [&] { minimap.MoveMiniMap(1, -2); } },
	};
	std::vector<unsigned char> whole(256 * 256 * 4), texels(256 * 256 * 4);
	for (const Step& step : steps) {
		SCOPED_TRACE(step.name);
		step.change();
		minimap.UpdateImage();
		minimap.MakeImageData(whole.data());
		// The image gives its texels red first.
		if (GetParam() == API_DIRECT3D)
			for (size_t i = 0; i < whole.size(); i += 4)
				std::swap(whole[i], whole[i + 2]);
		minimap.Picture().GetData(texels.data());
		EXPECT_TRUE(texels == whole);
	}
}

// Cells are drawn sharp, each pixel a cell's colour, whatever last filled the
// picture's texture: the first update, a changed cell, the whole picture again.
TEST_P(MiniMapDraw, CellsStaySharpAfterEveryKindOfUpload) {
	MiniMap minimap;
	// A chequer of red (180) and black (0) cells around the player.
	for (int x = 96; x < 160; x++)
		for (int y = 96; y < 160; y++)
			minimap.SetPix(x, y, (uint8_t)(((x + y) % 2) ? 180 : 0));
	minimap.SetZoom(2.0f);
	renderer->SetViewport(0, 0, 256, 256);
	struct Step { const char* name; std::function<void()> change; };
	const Step steps[] = {
		{ "first update", [] {} },
		{ "a cell changed", [&] { minimap.SetPix(120, 121, 0); } },
		{ "the whole picture handed over", [&] {
			std::vector<unsigned char> whole = minimap.KeptImage();
			minimap.Picture().Update(whole.data());
		} },
	};
	for (const Step& step : steps) {
		SCOPED_TRACE(step.name);
		step.change();
		renderer->ClearBuffers();
		minimap.PrintMiniMap(renderer, 256, 256);
		ReadFrame();
		// Around the middle, away from the player's mark: red or black, nothing between.
		int between = 0;
		for (int y = 80; y < 120; y++)
			for (int x = 80; x < 120; x++) {
				TestPixel p = At(x, y);
				bool red = p.r > 250 && p.g < 5 && p.b < 5;
				bool black = p.r < 5 && p.g < 5 && p.b < 5;
				between += (red || black) ? 0 : 1;
			}
		EXPECT_EQ(between, 0);
		// Under OpenGL the texture itself is sampled nearest, whatever quad draws it.
		if (GetParam() == API_OPENGL) {
			GLint magnify = 0, minify = 0;
			glBindTexture(GL_TEXTURE_2D, minimap.Picture().texture);
			glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magnify);
			glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minify);
			EXPECT_EQ(magnify, GL_NEAREST);
			EXPECT_EQ(minify, GL_NEAREST);
		}
	}
}

TEST_P(MiniMapDraw, SmallMiniMapWithMarksMatchesTheReference) {
	MiniMap minimap;
	// A patch of colours around the player, the rest unknown (black).
	for (int x = 96; x < 160; x++)
		for (int y = 100; y < 150; y++)
			minimap.SetPix(x, y, (uint8_t)((x * 7 + y * 3) % 216));
	minimap.ChangeZoom(2.0f);
	minimap.SetOffsetPos(6.0f, -4.0f);
	minimap.AddMarker(Near(5, 5), Marker(1, "here"));
	minimap.AddMarker(Near(-8, 3), Marker(1, "there"));
	minimap.AddMarker(Near(0, 0, 6), Marker(1, "upstairs"));
	minimap.AddMarker(Near(3, -9), Marker(2, "no icon"));
	minimap.AddWaypoint(Near(-10, -10), Waypoint(1, "a"), 0xFFFF);
	minimap.AddWaypoint(Near(12, -6), Waypoint(1, "b"), 0xFFFF);
	minimap.AddWaypoint(Near(4, 14), Waypoint(1, "c"), 0xFFFF);
	player->SetTargetPos(Near(-4, -6));
	player->SetAutoPath({ NORTHWEST, NORTHWEST, NORTH, NORTH, NORTHWEST, NORTH, NORTHWEST, NORTH });

	const int left = 16, top = 16, w = 128, h = 128;
	renderer->SetViewport(left, top, w, h);
	minimap.PrintMiniMap(renderer, (float)w, (float)h);
	ReadFrame();

	std::vector<uint8_t> rgb = FrameRGB(left, top, w, h);

	// Whatever the reference says: nothing is drawn outside the view, the
	// player's cell 127 (2 pixels a cell, the window's middle at the view's
	// middle plus the pan, (70, 60)) lies just above and left of the middle and
	// shows its colour, and the first dot, one cell north-west, is white. The
	// half-texel offset of Direct3D moves the cells one pixel up and left: the
	// pixels checked are those both interfaces give the cell.
	EXPECT_TRUE(PixelNear(left - 1, top + 10, 0, 0, 0, 0));
	EXPECT_TRUE(PixelNear(left + 10, top + h, 0, 0, 0, 0));
	COLOR own = AD2D_Window::STD2RGB((uint8_t)((127 * 7 + 127 * 3) % 216));
	EXPECT_TRUE(PixelNear(left + 68, top + 58, (int)(own.r * 255), (int)(own.g * 255), (int)(own.b * 255), 1));
	EXPECT_TRUE(PixelNear(left + 66, top + 56, 255, 255, 255, 0));

	// The interfaces rasterise lines each in their own way: a reference each.
	const std::string reference = std::string(VELMORA_TEST_DIR) + "/data/minimap_reference_" +
		(GetParam() == API_DIRECT3D ? "direct3d" : "opengl") + ".png";
	if (picture::UpdatingReferences()) {
		ASSERT_TRUE(picture::WritePNG(reference, w, h, rgb));
		return;
	}
	ASSERT_NO_FATAL_FAILURE(picture::ExpectMatchesReference(reference, w, h, rgb));
}

INSTANTIATE_TEST_SUITE_P(Interfaces, MiniMapDraw, ::testing::Values(API_OPENGL, API_DIRECT3D), RendererTestName);
