#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include <cstring>
#include <vector>

#include "media/ad2d.h"
#include "core/allocator.h"
#include "world/creature.h"
#include "world/item.h"
#include "world/light.h"
#include "world/map.h"
#include "world/tile.h"
#include "support/gl_window.h"
#include "support/world_items.h"

// Every kind joins its list when made and leaves it when destroyed, in order.
TEST(Lights, KindsJoinAndLeaveTheirLists) {
	size_t statics = Lights::GetStaticLightsCount();
	size_t dynamics = Lights::GetDynamicLightsCount();

	Light* item = new(M_PLACE) StaticItemLight(NULL, 206, 6);
	Light* effect = new(M_PLACE) StaticMagicEffectLight(NULL, 180, 3);
	Light* creature = new(M_PLACE) DynamicCreatureLight(NULL, 215, 2);
	Light* distance = new(M_PLACE) DynamicDistanceLight(NULL, 30, 255);

	EXPECT_EQ(Lights::GetStaticLightsCount(), statics + 2);
	EXPECT_EQ(Lights::GetDynamicLightsCount(), dynamics + 2);
	EXPECT_EQ(Lights::staticLights.back(), effect);
	EXPECT_EQ(Lights::dynamicLights.back(), distance);
	EXPECT_EQ(distance->color, 30);
	EXPECT_EQ(distance->level, 255);

	// Adding a listed light again is refused.
	Lights::AddStaticLight(item);
	EXPECT_EQ(Lights::GetStaticLightsCount(), statics + 2);

	delete_debug(item, M_PLACE);
	delete_debug(creature, M_PLACE);
	EXPECT_EQ(Lights::staticLights.back(), effect);
	EXPECT_EQ(Lights::GetStaticLightsCount(), statics + 1);
	EXPECT_EQ(Lights::GetDynamicLightsCount(), dynamics + 1);

	delete_debug(effect, M_PLACE);
	delete_debug(distance, M_PLACE);
	EXPECT_EQ(Lights::GetStaticLightsCount(), statics);
	EXPECT_EQ(Lights::GetDynamicLightsCount(), dynamics);
}

// The lights of the things of frames in view, tens of thousands of them made and destroyed
// one by one: each is listed once, in the order made; a light listed already is not listed
// again, and one taken off twice leaves the others.
TEST(Lights, ListsOfTensOfThousandsKeepEachLightOnce) {
	const size_t count = 30000;
	size_t statics = Lights::GetStaticLightsCount();
	size_t dynamics = Lights::GetDynamicLightsCount();
	std::vector<Light*> items, creatures;
	for (size_t i = 0; i < count; i++) {
		items.push_back(new(M_PLACE) StaticItemLight(NULL, 206, 6));
		creatures.push_back(new(M_PLACE) DynamicCreatureLight(NULL, 215, 2));
	}
	EXPECT_EQ(Lights::GetStaticLightsCount(), statics + count);
	EXPECT_EQ(Lights::GetDynamicLightsCount(), dynamics + count);
	Lights::AddStaticLight(items[count / 2]);
	Lights::AddDynamicLight(creatures[0]);
	EXPECT_EQ(Lights::GetStaticLightsCount(), statics + count);
	EXPECT_EQ(Lights::GetDynamicLightsCount(), dynamics + count);

	for (size_t i = 0; i < count; i += 2) {
		delete_debug(items[i], M_PLACE);
		delete_debug(creatures[i], M_PLACE);
	}
	Lights::RemoveStaticLight(items[1]);
	Lights::RemoveStaticLight(items[1]);
	Lights::AddStaticLight(items[1]);
	std::vector<Light*> expected;
	for (size_t i = 3; i < count; i += 2)
		expected.push_back(items[i]);
	expected.push_back(items[1]);
	EXPECT_EQ(std::vector<Light*>(std::prev(Lights::staticLights.end(), (long)expected.size()), Lights::staticLights.end()),
		expected);
	EXPECT_EQ(Lights::GetStaticLightsCount(), statics + count / 2);
	EXPECT_EQ(Lights::GetDynamicLightsCount(), dynamics + count / 2);
	EXPECT_EQ(Lights::dynamicLights.back(), creatures[count - 1]);

	for (size_t i = 1; i < count; i += 2) {
		delete_debug(items[i], M_PLACE);
		delete_debug(creatures[i], M_PLACE);
	}
	EXPECT_EQ(Lights::GetStaticLightsCount(), statics);
	EXPECT_EQ(Lights::GetDynamicLightsCount(), dynamics);
}

TEST(Lights, WorldLight) {
	Lights::SetGlobalColor(215);
	Lights::SetGlobalLevel(250);
	EXPECT_EQ(Lights::GetGlobalColor(), 215);
	EXPECT_EQ(Lights::GetGlobalLevel(), 250);
	Lights::SetGlobalColor(0);
	Lights::SetGlobalLevel(0);
}

namespace {

using namespace worlditems;

// A map window with its corner at (1000, 2000, 7) and the player in window tile
// (8, 6), so that every floor from 7 up to 0 is drawn.
class LightGridTest : public ::testing::Test {
protected:
	Map map;

	void SetUp() override {
		ASSERT_TRUE(LoadWorldItems());
		map.SetCorner(Position(1000, 2000, 7));
		map.CalculateZ(Position(1008, 2006, 7));
		Lights::fullLight = nullptr;
		Lights::ambientLight = nullptr;
	}

	void TearDown() override {
		map.DeleteMap(0, 0, MAP_WIDTH, MAP_HEIGHT, 0, MAP_FLOORS - 1);
		Item::ReleaseItems();
		Lights::fullLight = nullptr;
		Lights::ambientLight = nullptr;
		Lights::SetGlobalColor(0);
		Lights::SetGlobalLevel(0);
	}

	// An item standing in window tile (x, y) of floor 7: grid cell (x + 1, y + 1).
	static Position Tile7(int x, int y) {
		return Position(1000 + x, 2000 + y, 7);
	}

	static std::vector<int> Cell(const LightMap& grid, int i, int j) {
		return { grid[i][j][0], grid[i][j][1], grid[i][j][2] };
	}

	static std::vector<int> Grey(int v) {
		return { v, v, v };
	}
};

const uint8_t WHITE = 215;
const uint8_t RED = 180;

}

TEST_F(LightGridTest, StaticLightFadesOverItsLastSixTiles) {
	struct Case {
		uint8_t radius;
		int dx, dy;
		int expected;
	};
	const Case cases[] = {
		{ 6, 0, 0, 255 }, { 6, 1, 0, 212 }, { 6, 5, 0, 42 }, { 6, 6, 0, 0 }, { 6, 0, -6, 0 }, { 6, 4, 4, 14 },
		{ 10, 4, 0, 255 }, { 10, 0, 4, 255 }, { 10, 3, 2, 255 }, { 10, -4, 0, 255 }, { 10, 5, 0, 212 },
		{ 10, 0, 7, 127 },
	};
	Item item;
	item.pos = Tile7(8, 6);
	for (const Case& c : cases) {
		Light* light = new(M_PLACE) StaticItemLight(&item, WHITE, c.radius);
		Lights::UpdateStaticLightMap(&map);
		EXPECT_EQ(Cell(Lights::staticMap, 9 + c.dx, 7 + c.dy), Grey(c.expected))
			<< "radius " << (int)c.radius << " at (" << c.dx << ", " << c.dy << ")";
		delete_debug(light, M_PLACE);
	}
}

// Where the grid's edge cuts a light's square, the cells inside get what the same
// light gives the same cells away from the edge.
TEST_F(LightGridTest, LightCutByTheGridEdgeIsTheSameLightInside) {
	for (uint8_t radius : { 4, 8, 20 }) {
		Item item;
		item.pos = Tile7(8, 6);
		Light* light = new(M_PLACE) StaticItemLight(&item, RED, radius);
		Lights::UpdateStaticLightMap(&map);
		LightMap centred;
		memcpy(centred, Lights::staticMap, sizeof(LightMap));
		item.pos = Tile7(0, 0);
		Lights::UpdateStaticLightMap(&map);
		for (int dx = -1; dx <= 9; dx++)
			for (int dy = -1; dy <= 7; dy++)
				ASSERT_EQ(Cell(Lights::staticMap, 1 + dx, 1 + dy), Cell(centred, 9 + dx, 7 + dy))
					<< "radius " << (int)radius << " at (" << dx << ", " << dy << ")";
		EXPECT_NE(Cell(centred, 9 + 3, 7 + 2), Grey(0)) << "radius " << (int)radius;
		delete_debug(light, M_PLACE);
	}
}

// A light whose square lies wholly off the grid, on any side, lights nothing and forms
// no cell index outside the grid (the sanitizers stop on one), kept light or walking alike.
TEST_F(LightGridTest, LightWhollyOffTheGridLightsNothing) {
	const Position places[] = { Tile7(8, 100), Tile7(8, -100), Tile7(100, 6), Tile7(-100, 6), Tile7(60, 60) };
	for (const Position& place : places) {
		Item item;
		item.pos = place;
		Light* still = new(M_PLACE) StaticItemLight(&item, WHITE, 4);
		Creature creature;
		creature.pos = place;
		creature.SetLight(RED, 4);
		Lights::UpdateStaticLightMap(&map);
		Lights::UpdateDynamicLightMap(&map);
		for (int i = 0; i < LIGHTMAP_WIDTH; i++)
			for (int j = 0; j < LIGHTMAP_HEIGHT; j++) {
				ASSERT_EQ(Cell(Lights::staticMap, i, j), Grey(0)) << place.x << ", " << place.y;
				ASSERT_EQ(Cell(Lights::dynamicMap, i, j), Grey(0)) << place.x << ", " << place.y;
			}
		creature.SetLight(0, 0);
		delete_debug(still, M_PLACE);
	}
}

TEST_F(LightGridTest, OverlappingLightsGiveTheLargerValuePerChannel) {
	Item white, red;
	white.pos = Tile7(4, 6);
	red.pos = Tile7(6, 6);
	Light* first = new(M_PLACE) StaticItemLight(&white, WHITE, 7);
	Light* second = new(M_PLACE) StaticItemLight(&red, RED, 7);
	Lights::UpdateStaticLightMap(&map);

	// Five tiles from the white light (85) and three from the red one (170).
	EXPECT_EQ(Cell(Lights::staticMap, 10, 7), (std::vector<int>{ 170, 85, 85 }));
	EXPECT_EQ(Cell(Lights::staticMap, 5, 7), Grey(255));
	EXPECT_EQ(Cell(Lights::staticMap, 7, 7), (std::vector<int>{ 255, 212, 212 }));

	delete_debug(first, M_PLACE);
	delete_debug(second, M_PLACE);
}

TEST_F(LightGridTest, OnlyLightsOfDrawnFloorsCountAndTheGridIsRebuiltFromNothing) {
	Item below, gone;
	below.pos = Position(1008, 2006, 8);
	gone.pos = Tile7(8, 6);
	Light* hidden = new(M_PLACE) StaticItemLight(&below, WHITE, 6);
	Light* light = new(M_PLACE) StaticItemLight(&gone, WHITE, 6);
	Lights::UpdateStaticLightMap(&map);
	EXPECT_EQ(Cell(Lights::staticMap, 9, 7), Grey(255));

	delete_debug(light, M_PLACE);
	Lights::UpdateStaticLightMap(&map);
	for (int i = 0; i < LIGHTMAP_WIDTH; i++)
		for (int j = 0; j < LIGHTMAP_HEIGHT; j++)
			ASSERT_EQ(Cell(Lights::staticMap, i, j), Grey(0)) << i << ", " << j;
	delete_debug(hidden, M_PLACE);
}

// A roof on floor 6 darkens the cell of the tile it covers, not its neighbour's,
// while the roof's own light, visited later, lights it again.
TEST_F(LightGridTest, RoofDarkensTheCellOfTheTileUnderIt) {
	Tile* roof = new(M_PLACE) ::Tile;
	Item* ground = new(M_PLACE) Item;
	ground->SetID(GRASS);
	roof->AddThing(ground);
	map.SetTile(3, 3, 6, roof);

	Item torch;
	torch.pos = Tile7(3, 3);
	Light* light = new(M_PLACE) StaticItemLight(&torch, WHITE, 8);
	Lights::UpdateStaticLightMap(&map);
	EXPECT_EQ(Cell(Lights::staticMap, 4, 4), Grey(0));
	EXPECT_EQ(Cell(Lights::staticMap, 5, 5), Grey(255));
	EXPECT_EQ(Cell(Lights::staticMap, 3, 3), Grey(255));

	// Floor 6 is stored one tile shifted: this lamp stands on the roof's tile.
	Item lamp;
	lamp.pos = Position(1004, 2004, 6);
	Light* roofLight = new(M_PLACE) StaticItemLight(&lamp, RED, 6);
	Lights::UpdateStaticLightMap(&map);
	EXPECT_EQ(Cell(Lights::staticMap, 4, 4), (std::vector<int>{ 255, 0, 0 }));

	delete_debug(light, M_PLACE);
	delete_debug(roofLight, M_PLACE);
}

TEST_F(LightGridTest, CreatureLightOfRadius255LightsTheWholeGrid) {
	Creature creature;
	creature.pos = Tile7(0, 0);
	creature.SetLight(RED, 255);
	Lights::UpdateDynamicLightMap(&map);
	for (int i = 0; i < LIGHTMAP_WIDTH; i++)
		for (int j = 0; j < LIGHTMAP_HEIGHT; j++)
			ASSERT_EQ(Cell(Lights::dynamicMap, i, j), (std::vector<int>{ 255, 0, 0 })) << i << ", " << j;
	creature.SetLight(0, 0);
}

TEST_F(LightGridTest, WalkingCreatureLightLiesBetweenTheTwoTiles) {
	Creature creature;
	creature.oldPos = Tile7(7, 6);
	creature.pos = Tile7(8, 6);
	creature.step = -0.5f;
	creature.SetLight(WHITE, 6);
	Lights::UpdateDynamicLightMap(&map);

	// Half a cell from cells 8 and 9 alike, one and a half from 7 and 10.
	EXPECT_EQ(Cell(Lights::dynamicMap, 8, 7), Grey(233));
	EXPECT_EQ(Cell(Lights::dynamicMap, 9, 7), Grey(233));
	EXPECT_EQ(Cell(Lights::dynamicMap, 7, 7), Grey(191));
	EXPECT_EQ(Cell(Lights::dynamicMap, 10, 7), Grey(191));

	creature.step = 0.0f;
	Lights::UpdateDynamicLightMap(&map);
	EXPECT_EQ(Cell(Lights::dynamicMap, 9, 7), Grey(255));
	EXPECT_EQ(Cell(Lights::dynamicMap, 8, 7), Grey(212));
	creature.SetLight(0, 0);
}

TEST_F(LightGridTest, FullLightLeavesTheGridsAlone) {
	Item item;
	item.pos = Tile7(8, 6);
	Light* light = new(M_PLACE) StaticItemLight(&item, WHITE, 6);
	Lights::staticMap[9][7][0] = 17;
	Lights::dynamicMap[2][2][1] = 33;

	Lights::fullLight = [] { return true; };
	Lights::UpdateStaticLightMap(&map);
	Lights::UpdateDynamicLightMap(&map);
	EXPECT_EQ(Lights::staticMap[9][7][0], 17);
	EXPECT_EQ(Lights::dynamicMap[2][2][1], 33);

	Lights::fullLight = [] { return false; };
	Lights::UpdateStaticLightMap(&map);
	Lights::UpdateDynamicLightMap(&map);
	EXPECT_EQ(Lights::staticMap[9][7][0], 255);
	EXPECT_EQ(Lights::dynamicMap[2][2][1], 0);
	delete_debug(light, M_PLACE);
}

TEST_F(LightGridTest, WithoutAMapTheGridStaysCleared) {
	Lights::staticMap[1][1][1] = 99;
	Lights::UpdateStaticLightMap(NULL);
	EXPECT_EQ(Lights::staticMap[1][1][1], 0);
}

TEST_F(LightGridTest, WorldAndAmbientLight) {
	struct Case {
		uint8_t z;
		uint8_t ambient;
		uint8_t color;
		uint8_t level;
		std::vector<int> expected;
	};
	const Case cases[] = {
		{ 7, 50, WHITE, 0, Grey(127) },
		{ 7, 0, WHITE, 0, Grey(0) },
		{ 7, 0, WHITE, 255, Grey(255) },
		{ 7, 0, RED, 200, { 200, 0, 0 } },
		// Half the world light plus half of full light.
		{ 0, 50, RED, 100, { 177, 127, 127 } },
		{ 8, 50, WHITE, 255, Grey(127) },
		{ 12, 0, WHITE, 255, Grey(0) },
	};
	LightMap printMap;
	memset(Lights::staticMap, 0, sizeof(LightMap));
	memset(Lights::dynamicMap, 0, sizeof(LightMap));
	for (const Case& c : cases) {
		uint8_t ambient = c.ambient;
		Lights::ambientLight = [ambient] { return ambient; };
		Lights::SetGlobalColor(c.color);
		Lights::SetGlobalLevel(c.level);
		Lights::GetPrintMap(c.z, printMap);
		for (int i = 0; i < LIGHTMAP_WIDTH; i++)
			for (int j = 0; j < LIGHTMAP_HEIGHT; j++)
				ASSERT_EQ(Cell(printMap, i, j), c.expected) << "floor " << (int)c.z << " cell " << i << ", " << j;
	}

	// The grids win where they are brighter, per channel.
	Lights::ambientLight = [] { return (uint8_t)50; };
	Lights::SetGlobalLevel(0);
	Lights::staticMap[3][4][0] = 200;
	Lights::dynamicMap[3][4][2] = 255;
	Lights::dynamicMap[3][4][1] = 100;
	Lights::GetPrintMap(7, printMap);
	EXPECT_EQ(Cell(printMap, 3, 4), (std::vector<int>{ 200, 127, 255 }));
	memset(Lights::staticMap, 0, sizeof(LightMap));
	memset(Lights::dynamicMap, 0, sizeof(LightMap));
}

namespace {

// The light map multiplied onto a white scene: grid cell (i, j) lies on the
// centre of tile (i - 1, j - 1), here at (32 i - 16, 32 j - 16).
class LightMapPicture : public RendererTest {
protected:
	void TearDown() override {
		Lights::fullLight = nullptr;
		Lights::ambientLight = nullptr;
		memset(Lights::staticMap, 0, sizeof(LightMap));
		memset(Lights::dynamicMap, 0, sizeof(LightMap));
		RendererTest::TearDown();
	}

	void DrawWhiteSceneAndLight() {
		AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
		renderer->PutRect(0, 0, (float)width, (float)height);
		memset(Lights::staticMap, 0, sizeof(LightMap));
		memset(Lights::dynamicMap, 0, sizeof(LightMap));
		Lights::staticMap[5][5][0] = Lights::staticMap[5][5][1] = Lights::staticMap[5][5][2] = 255;
		Lights::dynamicMap[9][7][0] = 255;
		Lights::ambientLight = [] { return (uint8_t)50; };
		// Under ground only the ambient light and the grids count.
		Lights::PrintLightMap(renderer, 8, 0.0f, 0.0f, 32.0f, 32.0f);

		// The normal blend pair is back: half-transparent black greys the white.
		AD2D_Window::SetColor(0.0f, 0.0f, 0.0f, 0.5f);
		renderer->PutRect(700, 500, 760, 560);
		ReadFrame();
	}
};

}

TEST_P(LightMapPicture, TheSceneIsMultipliedByTheGrid) {
	DrawWhiteSceneAndLight();
	EXPECT_TRUE(PixelNear(144, 144, 255, 255, 255, 4));
	EXPECT_TRUE(PixelNear(48, 48, 127, 127, 127, 4));
	EXPECT_TRUE(PixelNear(272, 208, 255, 127, 127, 4));
	// Half-way between a lit and an ambient corner.
	EXPECT_TRUE(PixelNear(160, 144, 191, 191, 191, 4));
	EXPECT_TRUE(PixelNear(144, 160, 191, 191, 191, 4));
	// The last grid corner lies on the centre of window tile (17, 13).
	EXPECT_TRUE(PixelNear(550, 420, 127, 127, 127, 4));
	// Past the grid the scene is untouched.
	EXPECT_TRUE(PixelNear(650, 300, 255, 255, 255));
	EXPECT_TRUE(PixelNear(300, 500, 255, 255, 255));
	EXPECT_TRUE(PixelNear(730, 530, 127, 127, 127, 4));
}

TEST_P(LightMapPicture, FullLightDrawsNothing) {
	Lights::fullLight = [] { return true; };
	DrawWhiteSceneAndLight();
	EXPECT_TRUE(PixelNear(48, 48, 255, 255, 255));
	EXPECT_TRUE(PixelNear(272, 208, 255, 255, 255));
	EXPECT_TRUE(PixelNear(730, 530, 127, 127, 127, 4));
}

// Every pixel of a cell whose colour runs evenly across it (the same along a row or
// a column of corners) is its corners' colour there, whether the cell is of one
// colour or shaded, in stretches of cells of one colour and of others.
TEST_P(LightMapPicture, EachPixelOfEvenCellsIsItsCornersColour) {
	AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
	renderer->PutRect(0, 0, (float)width, (float)height);
	memset(Lights::staticMap, 0, sizeof(LightMap));
	memset(Lights::dynamicMap, 0, sizeof(LightMap));
	// Columns 3 to 8 brighten step by step over the ambient grey; an orange block
	// stands in rows 10 to 14 of columns 12 to 16, with a red one in its middle row.
	for (int i = 3; i <= 8; i++)
		for (int j = 0; j < LIGHTMAP_HEIGHT; j++)
			Lights::staticMap[i][j][0] = Lights::staticMap[i][j][1] = Lights::staticMap[i][j][2] = (uint8_t)(127 + 16 * (i - 3));
	for (int i = 12; i <= 16; i++)
		for (int j = 10; j <= 14; j++) {
			Lights::staticMap[i][j][0] = 255;
			Lights::staticMap[i][j][1] = j == 12 ? 0 : 100;
			Lights::staticMap[i][j][2] = 50;
		}
	Lights::ambientLight = [] { return (uint8_t)50; };
	LightMap printMap;
	Lights::GetPrintMap(8, printMap);
	Lights::PrintLightMap(renderer, 8, 0.0f, 0.0f, 32.0f, 32.0f);
	ReadFrame();

	int checked = 0;
	for (int i = 0; i < LIGHTMAP_WIDTH - 1; i++)
		for (int j = 0; j < LIGHTMAP_HEIGHT - 1; j++) {
			const uint8_t* c0 = printMap[i][j];
			const uint8_t* c1 = printMap[i + 1][j];
			const uint8_t* c2 = printMap[i + 1][j + 1];
			const uint8_t* c3 = printMap[i][j + 1];
			bool even = true;
			for (int k = 0; k < 3; k++)
				even = even && c0[k] + c2[k] == c1[k] + c3[k];
			if (!even)
				continue;
			// The cell's pixels, inside the window, a few apart.
			for (int py = std::max(32 * j - 16, 0); py < 32 * j + 16; py += 5)
				for (int px = std::max(32 * i - 16, 0); px < 32 * i + 16; px += 5) {
					float fx = ((float)px + 0.5f - (32.0f * i - 16.0f)) / 32.0f;
					float fy = ((float)py + 0.5f - (32.0f * j - 16.0f)) / 32.0f;
					int want[3];
					for (int k = 0; k < 3; k++)
						want[k] = (int)std::lround(c0[k] + (c1[k] - c0[k]) * fx + (c3[k] - c0[k]) * fy);
					ASSERT_TRUE(PixelNear(px, py, want[0], want[1], want[2], 3)) << "cell " << i << ", " << j;
					checked++;
				}
		}
	EXPECT_GT(checked, 2000);
}

// A day's light, opaque white in every cell, leaves every pixel as it was; a
// single corner below it darkens the cells around that corner alone.
TEST_P(LightMapPicture, AWhiteGridLeavesTheSceneAsItWas) {
	Lights::ambientLight = [] { return (uint8_t)99; };
	for (int dim = 0; dim < 2; dim++) {
		SCOPED_TRACE(dim ? "one corner dimmed" : "all white");
		renderer->ClearBuffers();
		AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
		for (int k = 0; k < 12; k++) {
			AD2D_Window::SetColor(0.1f + 0.07f * k, 0.9f - 0.05f * k, (k % 3) * 0.4f, 1.0f);
			renderer->PutRect((float)(k * 50), (float)(k * 37 % 400), (float)(k * 50 + 90), (float)(k * 37 % 400 + 140));
		}
		ReadFrame();
		std::vector<unsigned char> scene = frame;
		memset(Lights::staticMap, 255, sizeof(LightMap));
		memset(Lights::dynamicMap, 0, sizeof(LightMap));
		if (dim)
			Lights::staticMap[6][4][1] = 0;
		AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
		Lights::PrintLightMap(renderer, 8, 0.0f, 0.0f, 32.0f, 32.0f);
		AD2D_Window::SetBlendFunc(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
		ReadFrame();
		auto same = [&](int x, int y) { return memcmp(&frame[((size_t)y * width + x) * 4], &scene[((size_t)y * width + x) * 4], 3) == 0; };
		// Grid corner (6, 4) lies on (176, 112).
		EXPECT_EQ(same(176, 112), dim == 0);
		EXPECT_TRUE(same(400, 300));
		if (dim == 0)
			EXPECT_TRUE(frame == scene);
	}
}

INSTANTIATE_TEST_SUITE_P(Interfaces, LightMapPicture, ::testing::Values(API_OPENGL, API_DIRECT3D), RendererTestName);
