// The map scene in both drawing modes and its overlays: the geometry of each
// and pictures of a small world compared with references.

#include <gtest/gtest.h>

#include <gd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/ad2d.h"
#include "core/allocator.h"
#include "platform/d3d9/d3d9.h"
#include "world/creature.h"
#include "world/item.h"
#include "world/light.h"
#include "world/magiceffect.h"
#include "world/map.h"
#include "world/player.h"
#include "core/realtime.h"
#include "world/sprites.h"
#include "support/block_font.h"
#include "support/draw_data.h"
#include "support/draw_hooks.h"
#include "support/gl_window.h"
#include "world/tile.h"

TEST(SceneGeometry, TextureModeRoundsToWholePixels) {
	SceneGrid grid = { true, 32.0f, 0.0f, 0.0f, 0.5f, -0.3f };
	// The player's cell, half a step to the east: 256 - 16 - 32.
	EXPECT_FLOAT_EQ(grid.X(8, 0.0f, 0.0f), 208.0f);
	// -0.3 of a square is -9.6 pixels, rounded toward zero.
	EXPECT_FLOAT_EQ(grid.Y(6, 0.0f, 0.0f), 192.0f + 9.0f - 32.0f);
	EXPECT_FLOAT_EQ(grid.X(8, 0.3f, 16.0f), 208.0f + 9.0f - 16.0f);
	EXPECT_FLOAT_EQ(grid.X(0, 0.0f, 0.0f), -48.0f);
}

TEST(SceneGeometry, DirectModeScalesWithTheView) {
	// A 600 pixel wide view: squares of 40, the player's cell from 280 to 320.
	ViewGeometry view = Map::GetViewGeometry(0, 0, 600, 440, false, 0.0f, 0.0f);
	EXPECT_FLOAT_EQ(view.ratio, 40.0f);
	EXPECT_FLOAT_EQ(view.zoom, 1.25f);
	EXPECT_EQ(view.wndOffsetX, 0);
	SceneGrid grid = { false, view.ratio, 0.0f, 0.0f, 0.0f, 0.0f };
	EXPECT_FLOAT_EQ(grid.X(8, 0.0f, 0.0f), 280.0f);
	EXPECT_FLOAT_EQ(grid.X(8, 0.0f, 16.0f), 260.0f);
	// Not rounded: a walk offset of 0.3 square moves by 12 pixels exactly.
	SceneGrid walking = { false, 40.0f, 0.0f, 0.0f, 0.3f, 0.0f };
	EXPECT_FLOAT_EQ(walking.X(8, 0.0f, 0.0f), 268.0f);

	// Not stretched: 32 pixels a square, centred in the view.
	view = Map::GetViewGeometry(5, 7, 500, 400, true, 0.5f, 0.0f);
	EXPECT_FLOAT_EQ(view.ratio, 32.0f);
	EXPECT_FLOAT_EQ(view.zoom, 1.0f);
	EXPECT_EQ(view.wndOffsetX, 10);
	EXPECT_EQ(view.wndOffsetY, 24);
	EXPECT_FLOAT_EQ(view.X0, 5 + 10 - 16 - 32);
	EXPECT_FLOAT_EQ(view.Y0, 7 + 24 - 32);
}

TEST(SceneGeometry, CoveredCellsOfLargeItems) {
	std::list<POINT> cells = Map::GetCoveredCells(5, 5, 2, 2);
	std::vector<POINT> expected = { doPOINT(4, 4), doPOINT(5, 4), doPOINT(4, 5) };
	EXPECT_EQ(std::vector<POINT>(cells.begin(), cells.end()), expected);
	EXPECT_TRUE(Map::GetCoveredCells(5, 5, 1, 1).empty());
	EXPECT_EQ(Map::GetCoveredCells(5, 5, 3, 1).size(), 2u);
}

TEST(SceneGeometry, PositionArrowBouncesOverItsSquare) {
	ViewGeometry view = Map::GetViewGeometry(0, 0, 480, 352, false, 0.0f, 0.0f);
	float x1, y1, x2, y2;
	// Over the player's square (224 to 256, 160 to 192) with factor 0.
	Map::GetPosArrowRect(view, 8, 6, 0.0f, 0.0f, 1000, x1, y1, x2, y2);
	EXPECT_FLOAT_EQ(x1, 224.0f);
	EXPECT_FLOAT_EQ(x2, 256.0f);
	EXPECT_FLOAT_EQ(y1, 112.0f);
	EXPECT_FLOAT_EQ(y2, 176.0f);
	// A quarter second later it is widest and highest.
	Map::GetPosArrowRect(view, 8, 6, 0.0f, 0.0f, 1250, x1, y1, x2, y2);
	EXPECT_NEAR(x1, 220.0f, 1e-3);
	EXPECT_NEAR(x2, 260.0f, 1e-3);
	EXPECT_NEAR(y1, 96.0f, 1e-3);
	EXPECT_FLOAT_EQ(y2, 176.0f);
}

TEST(SceneGeometry, DirectionArrow) {
	const Position player(100, 100, 7);
	struct Case {
		Position target;
		time_lt time;
		bool shown;
		float x, y, angle;
		int hint;
	};
	const Case cases[] = {
		// Ten squares north: at the border, 160 above the centre, pointing up.
		{ Position(100, 90, 7), 1000, true, 240, 16, 0, 0 },
		// Three squares north: stops short of the target, at 96 - 16.
		{ Position(100, 97, 7), 1000, true, 240, 96, 0, 0 },
		// Ten squares east: at the side border.
		{ Position(110, 100, 7), 1000, true, 240 + 224, 176, 90, 0 },
		{ Position(90, 100, 7), 1000, true, 240 - 224, 176, 270, 0 },
		// South: pointing down.
		{ Position(100, 110, 7), 1000, true, 240, 336, 180, 0 },
		// A floor up blinks a hint during the first 700 ms of a second.
		{ Position(100, 90, 6), 1500, true, 240, 16, 0, 1 },
		{ Position(100, 90, 6), 1800, true, 240, 16, 0, 0 },
		{ Position(100, 90, 8), 1000, true, 240, 16, 0, 2 },
		// The player's own place, or no target: nothing.
		{ player, 1000, false, 240, 176, 0, 0 },
		{ Position(0, 0, 0), 1000, false, 240, 176, 0, 0 },
	};
	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		const Case& c = cases[i];
		DirectionArrow arrow = Map::GetDirectionArrow(c.target, player, player, 0.0f, 0.0f, 0, 0, 480, 352, 32, 32, 1.0f, c.time);
		EXPECT_EQ(arrow.shown, c.shown) << "case " << i;
		EXPECT_NEAR(arrow.x, c.x, 1e-3) << "case " << i;
		EXPECT_NEAR(arrow.y, c.y, 1e-3) << "case " << i;
		if (c.shown) {
			EXPECT_NEAR(std::fmod(arrow.angle + 360.0f, 360.0f), c.angle, 1e-3) << "case " << i;
		}
		EXPECT_EQ(arrow.hint, c.hint) << "case " << i;
	}

	// A diagonal target stops at the nearer border.
	DirectionArrow diagonal = Map::GetDirectionArrow(Position(110, 90, 7), player, player, 0, 0, 0, 0, 480, 352, 32, 32, 1.0f, 1000);
	EXPECT_TRUE(diagonal.shown);
	EXPECT_NEAR(diagonal.angle, 45.0f, 1e-3);
	EXPECT_NEAR(diagonal.dist, 226.0f, 1.0f);

	// The creature already stands on the target while the window still shows the
	// old place: there is no direction, and nothing divides by the distance.
	DirectionArrow under = Map::GetDirectionArrow(Position(101, 100, 7), player, Position(101, 100, 7),
		0.0f, 0.0f, 0, 0, 480, 352, 32, 32, 1.0f, 1000);
	EXPECT_FALSE(under.shown);
	EXPECT_FALSE(std::isnan(under.x));
}

namespace {

using namespace gamedata;

const Position playerPlace(100, 100, 7);
const Position corner(92, 94, 7);

// Pixels of a picture, RGBA with rows from the top.
struct PictureData {
	int width = 0, height = 0;
	std::vector<unsigned char> rgba;
};

bool ReadPNG(const std::string& path, PictureData& picture) {
	FILE* file = fopen(path.c_str(), "rb");
	if (!file)
		return false;
	gdImagePtr image = gdImageCreateFromPng(file);
	fclose(file);
	if (!image)
		return false;
	picture.width = gdImageSX(image);
	picture.height = gdImageSY(image);
	picture.rgba.assign((size_t)picture.width * picture.height * 4, 255);
	for (int y = 0; y < picture.height; y++)
		for (int x = 0; x < picture.width; x++) {
			int c = gdImageGetTrueColorPixel(image, x, y);
			unsigned char* p = &picture.rgba[((size_t)y * picture.width + x) * 4];
			p[0] = (unsigned char)gdTrueColorGetRed(c);
			p[1] = (unsigned char)gdTrueColorGetGreen(c);
			p[2] = (unsigned char)gdTrueColorGetBlue(c);
		}
	gdImageDestroy(image);
	return true;
}

bool WritePNG(const std::string& path, const PictureData& picture) {
	gdImagePtr image = gdImageCreateTrueColor(picture.width, picture.height);
	for (int y = 0; y < picture.height; y++)
		for (int x = 0; x < picture.width; x++) {
			const unsigned char* p = &picture.rgba[((size_t)y * picture.width + x) * 4];
			gdImageSetPixel(image, x, y, gdTrueColorAlpha(p[0], p[1], p[2], 0));
		}
	FILE* file = fopen(path.c_str(), "wb");
	if (file) {
		gdImagePng(image, file);
		fclose(file);
	}
	gdImageDestroy(image);
	return file != NULL;
}

AD2D_Image* MakeImage(int width, int height, std::function<bool(int, int)> inside, unsigned char r, unsigned char g, unsigned char b) {
	std::vector<unsigned char> pixels((size_t)width * height * 4, 0);
	for (int y = 0; y < height; y++)
		for (int x = 0; x < width; x++)
			if (inside(x, y)) {
				unsigned char* p = &pixels[((size_t)y * width + x) * 4];
				p[0] = r; p[1] = g; p[2] = b; p[3] = 255;
			}
	AD2D_Image* image = new AD2D_Image;
	image->Create((uint16_t)width, (uint16_t)height, pixels.data());
	return image;
}

}

class SceneTest : public RendererTest {
protected:
	DrawHooks hooks;

	void SetUp() override {
		RendererTest::SetUp();
		if (HasFatalFailure())
			return;
		ASSERT_TRUE(drawdata::Load(MakeDemoGameData()));
		// A whole second: pulses at rest, frames at 0, hints shown.
		RealTime clock;
		clock.Calculate(1000000, 1000);

		arrow = MakeImage(32, 32, [](int x, int y) { return y >= 4 && std::abs(x - 16) <= (y - 4) / 2; }, 250, 220, 40);
		posArrow = MakeImage(32, 64, [](int x, int y) { return std::abs(x - 16) <= 3 || y > 48; }, 240, 40, 200);
		Creature::iconImage = [this](DrawIcon kind, uint8_t) -> AD2D_Image* {
			return kind == DRAWICON_DIRARROW ? arrow : (kind == DRAWICON_POSARROW ? posArrow : NULL);
		};

		BlockFont(font, 11);

		Map::sceneOptions = [this]() { return options; };
		// The pictures are of the scene itself, not darkened by the night.
		Lights::fullLight = []() { return true; };
		map = new Map;
		map->SetCorner(corner);
		map->CalculateZ(playerPlace);
	}

	void TearDown() override {
		if (map) {
			map->DeleteMap(0, 0, MAP_WIDTH, MAP_HEIGHT, 0, MAP_FLOORS - 1);
			delete map;
		}
		Creature::DeleteKnown();
		Player::SetCreatureID(0);
		Map::ClearPositionArrows();
		Map::ReleaseMapImage();
		Map::sceneOptions = []() { return SceneOptions(); };
		Lights::fullLight = nullptr;
		Creature::iconImage = [](DrawIcon, uint8_t) -> AD2D_Image* { return NULL; };
		delete arrow;
		delete posArrow;
		drawdata::Release();
		RendererTest::TearDown();
	}

	Tile* TileAt(int x, int y) {
		Tile* tile = map->GetTile(x, y, 7);
		if (tile)
			return tile;
		tile = new(M_PLACE) Tile;
		tile->pos = Position(corner.x + x, corner.y + y, 7);
		map->SetTile(x, y, 7, tile);
		return tile;
	}

	Item* Put(int x, int y, uint16_t id) {
		Item* item = new(M_PLACE) Item;
		item->SetID(id);
		item->pos = Position(corner.x + x, corner.y + y, 7);
		Tile* tile = TileAt(x, y);
		EXPECT_TRUE(tile->AddThing(item));
		tile->SortThings();
		return item;
	}

	Creature* PutCreature(int x, int y, uint32_t id, Outfit outfit, std::string name, uint8_t health) {
		Creature* creature = new(M_PLACE) Creature;
		creature->SetID(id);
		creature->SetName(name);
		creature->SetHealth(health);
		creature->SetOutfit(outfit);
		creature->SetDirection(SOUTH);
		creature->pos = Position(corner.x + x, corner.y + y, 7);
		Creature::AddToKnown(creature);
		Tile* tile = TileAt(x, y);
		EXPECT_TRUE(tile->AddThing(creature));
		tile->SortThings();
		return creature;
	}

	void Ground() {
		for (int x = 0; x < MAP_WIDTH; x++)
			for (int y = 0; y < MAP_HEIGHT; y++)
				Put(x, y, (x + y) % 5 == 0 ? ITEM_STONE_FLOOR : ITEM_GRASS);
	}

	// Ground, and the player a slime in the middle, drawn without names or bars.
	void GroundAndSlimePlayer() {
		Ground();
		Outfit slime;
		slime.lookType = OUTFIT_SLIME;
		PutCreature(8, 6, 0x10000001, slime, "Ana", 100);
		Player::SetCreatureID(0x10000001);
		options.showNames = false;
		options.showBars = false;
	}

	// The fixture world: ground, a tree of 2 by 2 squares, two tables with a
	// slime on them, and the player: a tinted citizen on a horse, with name and
	// bars, looking towards a target to the north-east.
	void World() {
		Ground();
		Put(4, 3, ITEM_TREE);
		Put(11, 6, ITEM_TABLE);
		Put(11, 6, ITEM_TABLE);
		Outfit slime;
		slime.lookType = OUTFIT_SLIME;
		PutCreature(11, 6, 0x40000001, slime, "Slime", 40);

		Outfit citizen;
		citizen.lookType = OUTFIT_CITIZEN;
		citizen.lookHead = 78;
		citizen.lookBody = 94;
		citizen.lookLegs = 114;
		citizen.lookFeet = 0;
		citizen.lookAddons = 1;
		citizen.lookMount = OUTFIT_HORSE;
		PutCreature(8, 6, 0x10000001, citizen, "Ana", 80);
		Player::SetCreatureID(0x10000001);
		player.GetStatistics()->mana = 50;
		player.GetStatistics()->maxMana = 100;
		player.SetDirectionPos(Position(104, 97, 7));
		Map::AddPositionArrow(Position(98, 98, 7));
	}

	// Draws one frame of the game view at the top left of the window.
	void DrawView(int width, int height) {
		renderer->ClearBuffers();
		if (options.renderToTexture)
			map->RenderMap(renderer, &player);
		renderer->SetViewport(0, 0, width, height);
		map->PrintMap(renderer, &font, &player, 0, 0, width, height);
		ReadFrame();
	}

	PictureData View(int width, int height) const {
		PictureData picture;
		picture.width = width;
		picture.height = height;
		picture.rgba.resize((size_t)width * height * 4);
		for (int y = 0; y < height; y++)
			for (int x = 0; x < width; x++) {
				TestPixel p = At(x, y);
				unsigned char* q = &picture.rgba[((size_t)y * width + x) * 4];
				q[0] = (unsigned char)p.r; q[1] = (unsigned char)p.g; q[2] = (unsigned char)p.b; q[3] = 255;
			}
		return picture;
	}

	bool Blank(int width, int height) const {
		for (int y = 0; y < height; y++)
			for (int x = 0; x < width; x++) {
				TestPixel p = At(x, y);
				if (p.r || p.g || p.b)
					return false;
			}
		return true;
	}

	// Compares the view with a committed reference; with VELMORA_WRITE_REFERENCES
	// set to a folder, writes the reference there instead.
	void CompareWithReference(const std::string& name) {
		PictureData actual = View(480, 352);
		std::string file = name + "_" + RendererTestName(::testing::TestParamInfo<APIMode>(GetParam(), 0)) + ".png";
		const char* folder = getenv("VELMORA_WRITE_REFERENCES");
		if (folder && *folder) {
			ASSERT_TRUE(WritePNG(std::string(folder) + "/" + file, actual));
			return;
		}
		PictureData expected;
		ASSERT_TRUE(ReadPNG(std::string(VELMORA_TEST_DIR) + "/data/" + file, expected)) << file;
		ASSERT_EQ(expected.width, actual.width);
		ASSERT_EQ(expected.height, actual.height);
		size_t far = 0;
		double total = 0;
		for (size_t i = 0; i < actual.rgba.size(); i += 4)
			for (int c = 0; c < 3; c++) {
				int d = std::abs((int)actual.rgba[i + c] - (int)expected.rgba[i + c]);
				total += d;
				if (d > 24)
					far++;
			}
		size_t pixels = actual.rgba.size() / 4;
		EXPECT_LT(total / (pixels * 3), 0.5) << file;
		// A few dozen pixels: the tint of one outfit part is more than that.
		EXPECT_LT(far, pixels / 2000) << file;
	}

	Map* map = nullptr;
	Player player;
	AD2D_Font font;
	SceneOptions options;
	AD2D_Image* arrow = nullptr;
	AD2D_Image* posArrow = nullptr;
};

TEST_P(SceneTest, WorldInTextureMode) {
	World();
	DrawView(480, 352);
	EXPECT_FALSE(Map::mapUpdated);
	EXPECT_EQ(Map::creatures.size(), 2u);
	CompareWithReference("scene_texture");
}

TEST_P(SceneTest, WorldInDirectMode) {
	options.renderToTexture = false;
	World();
	DrawView(480, 352);
	EXPECT_EQ(Map::creatures.size(), 2u);
	CompareWithReference("scene_direct");
}

TEST_P(SceneTest, NothingWithoutThePlayersCreature) {
	Ground();
	map->RenderMap(renderer, &player);
	EXPECT_FALSE(Map::mapUpdated);
	renderer->SetViewport(0, 0, 480, 352);
	map->PrintMap(renderer, &font, &player, 0, 0, 480, 352);
	options.renderToTexture = false;
	map->PrintMap(renderer, &font, &player, 0, 0, 480, 352);
	ReadFrame();
	EXPECT_TRUE(Blank(480, 352));
}

TEST_P(SceneTest, TheTextureIsPutOncePerScene) {
	World();
	DrawView(480, 352);
	EXPECT_FALSE(Blank(480, 352));
	renderer->ClearBuffers();
	map->PrintMap(renderer, &font, &player, 0, 0, 480, 352);
	ReadFrame();
	// The overlays come again, the scene does not: the ground is not drawn.
	EXPECT_TRUE(PixelNear(20, 330, 0, 0, 0));
}

TEST_P(SceneTest, StackedHeightsLiftCreatures) {
	GroundAndSlimePlayer();
	// The same slime once on the ground, once on two tables.
	Outfit slime;
	slime.lookType = OUTFIT_SLIME;
	PutCreature(3, 3, 0x40000002, slime, "", 100);
	Put(5, 3, ITEM_TABLE);
	Put(5, 3, ITEM_TABLE);
	PutCreature(5, 3, 0x40000003, slime, "", 100);
	for (bool texture : { true, false }) {
		options.renderToTexture = texture;
		DrawView(480, 352);
		PictureData view = View(480, 352);
		// Every row of the slime on the tables matches the one on the ground 16
		// pixels lower and to the right: lifted by the two heights of 8.
		int matches = 0, slimeRows = 0;
		for (int y = 16; y < 96; y++) {
			TestPixel low = At(3 * 32 - 32 + 16, y);
			TestPixel high = At(5 * 32 - 32 + 16 - 16, y - 16);
			if (low.g > 150 && low.r < 120) {
				slimeRows++;
				if (std::abs(low.g - high.g) < 8 && std::abs(low.r - high.r) < 8)
					matches++;

			}
		}
		EXPECT_GT(slimeRows, 8) << (texture ? "texture" : "direct");
		EXPECT_EQ(matches, slimeRows) << (texture ? "texture" : "direct");
	}
}

TEST_P(SceneTest, LargeItemPutsCoveredCreaturesBackOnTop) {
	GroundAndSlimePlayer();
	Outfit slime;
	slime.lookType = OUTFIT_SLIME;
	PutCreature(4, 4, 0x40000002, slime, "", 100);
	Put(5, 5, ITEM_TREE);
	ItemType* tree = Item::GetItemType(ITEM_TREE);

	// The slime's middle in cell (4, 4): window pixel (3 * 32 + 16, 3 * 32 + 20).
	auto slimeShows = [&]() {
		DrawView(480, 352);
		TestPixel p = At(3 * 32 + 16, 3 * 32 + 22);
		return p.g > 150 && p.r < 120;
	};
	struct Case { bool texture, drawWithHeightOffset, notMoveable, onTop; };
	const Case cases[] = {
		{ true, true, true, true }, { true, false, false, false },
		{ false, false, false, true }, { false, true, true, false },
	};
	for (const Case& c : cases) {
		options.renderToTexture = c.texture;
		tree->drawWithHeightOffset = c.drawWithHeightOffset;
		tree->notMoveable = c.notMoveable;
		EXPECT_EQ(slimeShows(), c.onTop) << c.texture << c.drawWithHeightOffset << c.notMoveable;
	}
}

// An effect is drawn on the cell of the tile whose place it has, on the player's
// floor as on a floor above, where a tile's place is one square further south-east.
TEST_P(SceneTest, EffectsAreDrawnOnTheirTilesOnEveryFloor) {
	GroundAndSlimePlayer();
	Tile* above = new(M_PLACE) Tile;
	above->pos = Position(corner.x + 4, corner.y + 4, 6);
	map->SetTile(3, 3, 6, above);

	struct Case { Position place; int cellX, cellY; };
	const Case cases[] = {
		{ Position(corner.x + 11, corner.y + 2, 7), 11, 2 },
		{ above->pos, 3, 3 },
	};
	for (bool texture : { true, false }) {
		options.renderToTexture = texture;
		for (const Case& c : cases) {
			MagicEffect* effect = new(M_PLACE) MagicEffect;
			ASSERT_TRUE(effect->Create(EFFECT_EXPLOSION, c.place));
			DrawView(480, 352);
			// The middle of the explosion's first frame is yellow.
			EXPECT_TRUE(PixelNear(32 * (c.cellX - 1) + 16, 32 * (c.cellY - 1) + 16, 255, 230, 100))
				<< texture << " " << c.cellX << "," << c.cellY;
			MagicEffect::ClearMagicEffects();
			DrawView(480, 352);
			EXPECT_FALSE(PixelNear(32 * (c.cellX - 1) + 16, 32 * (c.cellY - 1) + 16, 255, 230, 100));
		}
	}
}

TEST_P(SceneTest, OverlaysSkipCreaturesFreedAfterTheScene) {
	World();
	map->RenderMap(renderer, &player);
	ASSERT_EQ(Map::creatures.size(), 2u);
	// The receive loop forgets the slime between the two calls.
	Creature::RemoveFromKnown(0x40000001);
	renderer->SetViewport(0, 0, 480, 352);
	map->PrintMap(renderer, &font, &player, 0, 0, 480, 352);
	ReadFrame();
	EXPECT_FALSE(Blank(480, 352));
}

TEST_P(SceneTest, LightDarkensTheSceneAndTheNames) {
	World();
	DrawView(480, 352);
	TestPixel ground = At(20, 330);
	// A pixel of the player's name, in the green of 80 per cent health.
	TestPixel name = At(240, 140);
	ASSERT_GT(name.g, 100);
	uint8_t level = Lights::GetGlobalLevel();
	Lights::fullLight = nullptr;
	Lights::SetGlobalLevel(0);
	for (bool texture : { true, false }) {
		options.renderToTexture = texture;
		DrawView(480, 352);
		EXPECT_LT(At(20, 330).g, ground.g / 2) << texture;
		EXPECT_LT(At(240, 140).g, name.g / 2) << texture;
	}
	Lights::SetGlobalLevel(level);
}

// The picture PrintMap puts over its whole rectangle is told before it is put,
// and a backdrop put under it shows as the whole backdrop does.
TEST_P(SceneTest, ThePictureOfTheViewIsToldBeforeItIsPut) {
	Ground();
	map->RenderMap(renderer, &player);
	// No picture without the player's creature.
	EXPECT_EQ(map->ViewPicture(renderer, &player), nullptr);
	World();
	map->RenderMap(renderer, &player);
	EXPECT_EQ(map->ViewPicture(renderer, NULL), nullptr);
	AD2D_Image* picture = map->ViewPicture(renderer, &player);
	ASSERT_NE(picture, nullptr);
	EXPECT_TRUE(picture->textureD3D || picture->texture);
	options.renderToTexture = false;
	EXPECT_EQ(map->ViewPicture(renderer, &player), nullptr);
	options.renderToTexture = true;
	renderer->SetViewport(0, 0, 480, 352);
	map->PrintMap(renderer, &font, &player, 0, 0, 480, 352);
	// Put once per scene.
	EXPECT_EQ(map->ViewPicture(renderer, &player), nullptr);

	std::vector<unsigned char> frames[2];
	for (int way = 0; way < 2; way++) {
		renderer->SetViewport(0, 0, width, height);
		renderer->ClearBuffers();
		map->RenderMap(renderer, &player);
		renderer->SetViewport(0, 0, 480, 352);
		AD2D_Window::SetColor(0.3f, 0.6f, 0.9f, 1.0f);
		renderer->PutRect(0, 0, 480, 352);
		AD2D_Window::SetColor(0.0f, 0.0f, 0.0f, 0.6f);
		if (way == 0)
			renderer->PutRect(0, 0, 480, 352);
		else
			renderer->PutRectUnder(0, 0, 480, 352, *map->ViewPicture(renderer, &player));
		AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
		map->PrintMap(renderer, &font, &player, 0, 0, 480, 352);
		ReadFrame();
		frames[way] = frame;
	}
	EXPECT_TRUE(frames[0] == frames[1]);
}

// The software device draws the scene only where its picture is read: the
// picture and the texel past its right and bottom edges that a filter reaches
// are what drawing the whole texture gives them, and the rest is left cleared.
TEST_P(SceneTest, TheSceneIsDrawnWhereItsPictureIsRead) {
	if (GetParam() != API_DIRECT3D)
		GTEST_SKIP() << "the scene's texture is the software device's";
	World();
	auto texels = [&]() {
		IDirect3DTexture9* texture = Map::mapImage.textureD3D;
		std::vector<uint32_t> out((size_t)512 * 512);
		D3DLOCKED_RECT lr;
		EXPECT_EQ(texture->LockRect(0, &lr, NULL, D3DLOCK_READONLY), D3D_OK);
		for (int y = 0; y < 512; y++)
			memcpy(&out[(size_t)y * 512], (const uint8_t*)lr.pBits + (size_t)y * lr.Pitch, 512 * 4);
		texture->UnlockRect(0);
		return out;
	};
	map->RenderMap(renderer, &player);
	ASSERT_NE(Map::mapImage.textureD3D, nullptr);
	std::vector<uint32_t> cut = texels();
	// A picture as large as the texture has the whole texture drawn.
	Map::mapImage.AdjustSize(511, 511);
	map->RenderMap(renderer, &player);
	std::vector<uint32_t> whole = texels();
	Map::mapImage.AdjustSize(480, 352);
	size_t differing = 0;
	for (int y = 0; y <= 352; y++)
		for (int x = 0; x <= 480; x++)
			differing += cut[(size_t)y * 512 + x] != whole[(size_t)y * 512 + x];
	EXPECT_EQ(differing, 0u);
	// The ground reaches past the picture, where only the clear is left.
	const uint32_t CLEAR = 0xFF000000u;
	EXPECT_NE(whole[(size_t)100 * 512 + 490], CLEAR);
	EXPECT_EQ(cut[(size_t)100 * 512 + 490], CLEAR);
	EXPECT_EQ(cut[(size_t)360 * 512 + 100], CLEAR);
	EXPECT_NE(cut[(size_t)352 * 512 + 100], CLEAR);
	EXPECT_NE(cut[(size_t)100 * 512 + 480], CLEAR);
}

INSTANTIATE_TEST_SUITE_P(Interfaces, SceneTest, ::testing::Values(API_OPENGL, API_DIRECT3D), RendererTestName);
