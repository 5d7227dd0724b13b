// Creature drawing: frames, direction and addon patterns, colour templates,
// details over the creature, icons, and the timings of marks and equipment.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/ad2d.h"
#include "world/creature.h"
#include "world/item.h"
#include "world/outfit.h"
#include "core/realtime.h"
#include "world/sprites.h"
#include "support/draw_data.h"
#include "support/draw_hooks.h"
#include "support/gl_window.h"

TEST(CreatureDraw, WalkingFrames) {
	ItemType walker;
	walker.m_anim = 3;
	struct Case { float step; int frame; };
	// Frames 1 and 2 alternate every quarter step; standing shows frame 0.
	const Case cases[] = {
		{ 0.0f, 0 }, { -1.0f, 1 }, { -0.8f, 2 }, { -0.75f, 2 }, { -0.5f, 1 }, { -0.3f, 2 }, { -0.1f, 1 },
		{ 1.0f, 1 }, { 0.75f, 2 }, { 0.3f, 2 },
	};
	for (const Case& c : cases)
		EXPECT_EQ(Creature::GetWalkFrame(&walker, c.step, 12345), c.frame) << "step " << c.step;

	ItemType still;
	still.m_anim = 1;
	EXPECT_EQ(Creature::GetWalkFrame(&still, -0.5f, 0), 0);

	// Idle animation runs on the clock whatever the step.
	ItemType idle;
	idle.m_anim = 3;
	idle.idleAnimated = true;
	const int times[][2] = { { 0, 0 }, { 249, 0 }, { 250, 1 }, { 500, 2 }, { 750, 0 } };
	for (const auto& t : times)
		EXPECT_EQ(Creature::GetWalkFrame(&idle, 0.0f, (time_lt)t[0]), t[1]) << t[0] << " ms";
	EXPECT_EQ(Creature::GetWalkFrame(NULL, -0.5f, 0), 0);
}

TEST(CreatureDraw, DiagonalsFoldOntoFourDirections) {
	EXPECT_EQ(Creature::GetDirectionPattern(NORTHWEST, 4), NORTH);
	EXPECT_EQ(Creature::GetDirectionPattern(NORTHEAST, 4), EAST);
	EXPECT_EQ(Creature::GetDirectionPattern(SOUTHEAST, 4), SOUTH);
	EXPECT_EQ(Creature::GetDirectionPattern(SOUTHWEST, 4), WEST);
	EXPECT_EQ(Creature::GetDirectionPattern(WEST, 1), 0);
	EXPECT_EQ(Creature::GetDirectionPattern(WEST, 0), 0);
}

TEST(CreatureDraw, AddonLayers) {
	// Addons 2: the base outfit and the second addon, not the first.
	EXPECT_TRUE(Creature::IsAddonDrawn(0, 2));
	EXPECT_FALSE(Creature::IsAddonDrawn(1, 2));
	EXPECT_TRUE(Creature::IsAddonDrawn(2, 2));
	EXPECT_TRUE(Creature::IsAddonDrawn(0, 0));
	EXPECT_FALSE(Creature::IsAddonDrawn(1, 0));
	EXPECT_TRUE(Creature::IsAddonDrawn(1, 3));
	EXPECT_TRUE(Creature::IsAddonDrawn(2, 3));
	EXPECT_FALSE(Creature::IsAddonDrawn(9, 0xFF));
}

TEST(CreatureDraw, HealthColours) {
	struct Case { int percent; float r, g, b; };
	const Case cases[] = {
		{ 0, 0.3f, 0.0f, 0.0f }, { 50, 1.0f, 0.5f, 0.15f }, { 100, 0.0f, 1.0f, 0.3f }, { 250, 0.0f, 1.0f, 0.3f },
		{ 25, 0.65f, 0.25f, 0.075f },
	};
	for (const Case& c : cases) {
		COLOR color = Creature::GetHealthColor(c.percent);
		EXPECT_NEAR(color.r, c.r, 1e-5) << c.percent;
		EXPECT_NEAR(color.g, c.g, 1e-5) << c.percent;
		EXPECT_NEAR(color.b, c.b, 1e-5) << c.percent;
	}
}

TEST(CreatureDraw, DetailsStackUpwardFromTheCell) {
	// Name only: its top text-size pixels above the cell.
	CreatureDetails d = Creature::GetDetailsGeometry(100, 200, 32, 0, 0, 12, 100, -1, -1, 0);
	EXPECT_FLOAT_EQ(d.nameTop, 188);
	// Name and bar: the name s + 5 above, the bar 5 above.
	d = Creature::GetDetailsGeometry(100, 200, 32, 0, 0, 12, 100, 100, -1, 0);
	EXPECT_FLOAT_EQ(d.nameTop, 183);
	EXPECT_FLOAT_EQ(d.hpTop, 195);
	// All three, moved by a walk offset of half a square up.
	d = Creature::GetDetailsGeometry(100, 200, 32, 0, -16, 12, 100, 100, 40, 0);
	EXPECT_FLOAT_EQ(d.nameTop, 162);
	EXPECT_FLOAT_EQ(d.hpTop, 174);
	EXPECT_FLOAT_EQ(d.manaTop, 179);
	EXPECT_FLOAT_EQ(d.barWidth, 32 / 1.5f);
	EXPECT_FLOAT_EQ(d.barLeft, 116 - 32 / 3.0f);
	// Bars only.
	d = Creature::GetDetailsGeometry(0, 50, 48, 0, 0, 12, -1, 100, 40, 0);
	EXPECT_FLOAT_EQ(d.hpTop, 40);
	EXPECT_FLOAT_EQ(d.manaTop, 45);
	// The marks pulse by an eighth of the cell once a second.
	EXPECT_NEAR(Creature::GetDetailsGeometry(0, 0, 32, 0, 0, 12, -1, -1, -1, 1250).pulse, 4.0f, 1e-4);
	EXPECT_NEAR(Creature::GetDetailsGeometry(0, 0, 32, 0, 0, 12, -1, -1, -1, 1500).pulse, 0.0f, 1e-4);
}

TEST(CreatureDraw, SquareMarkFadesWithinASecond) {
	EXPECT_FLOAT_EQ(Creature::GetSquareAlpha(10000, 10000), 0.6f);
	EXPECT_FLOAT_EQ(Creature::GetSquareAlpha(10000, 10500), 0.3f);
	EXPECT_GT(Creature::GetSquareAlpha(10000, 10999), 0.0f);
	EXPECT_LT(Creature::GetSquareAlpha(10000, 11000), 0.0f);
	EXPECT_LT(Creature::GetSquareAlpha(0, 500), 0.0f);
	// A mark from the future (a clock stepped back) is not drawn.
	EXPECT_LT(Creature::GetSquareAlpha(10000, 9000), 0.0f);
}

TEST(CreatureDraw, EquipmentTimings) {
	float ex, ey;
	Creature::GetEquipmentPlace(0, ex, ey);
	EXPECT_EQ(ex, 1.0f); EXPECT_EQ(ey, 0.0f);
	Creature::GetEquipmentPlace(4, ex, ey);
	EXPECT_EQ(ex, 2.0f); EXPECT_EQ(ey, 1.5f);
	Creature::GetEquipmentPlace(7, ex, ey);
	EXPECT_EQ(ex, 1.0f); EXPECT_EQ(ey, 3.0f);
	Creature::GetEquipmentPlace(10, ex, ey);
	EXPECT_EQ(ex, 0.0f); EXPECT_EQ(ey, 0.0f);

	EXPECT_FLOAT_EQ(Creature::GetEquipmentSpread(0), 0.0f);
	EXPECT_NEAR(Creature::GetEquipmentSpread(200), 0.632f, 1e-3);
	EXPECT_NEAR(Creature::GetEquipmentSpread(1000), 1.0f, 1e-2);

	EXPECT_FLOAT_EQ(Creature::GetEquipmentAlpha(0), 0.0f);
	EXPECT_FLOAT_EQ(Creature::GetEquipmentAlpha(250), 0.5f);
	EXPECT_FLOAT_EQ(Creature::GetEquipmentAlpha(3000), 1.0f);
	EXPECT_FLOAT_EQ(Creature::GetEquipmentAlpha(7500), 0.5f);
	EXPECT_FLOAT_EQ(Creature::GetEquipmentAlpha(8000), 0.0f);

	// Without Shift a preview older than 500 ms starts fading at once, and is
	// gone about 1.5 s after it arrived; with Shift it stays.
	EXPECT_EQ(Creature::GetEquipmentFadeTime(10000, 10400, false), 10000u);
	time_lt faded = Creature::GetEquipmentFadeTime(10000, 10500, false);
	EXPECT_EQ(faded, 3500u);
	EXPECT_FLOAT_EQ(Creature::GetEquipmentAlpha(11500 - faded), 0.0f);
	EXPECT_EQ(Creature::GetEquipmentFadeTime(10000, 10500, true), 10000u);
	EXPECT_EQ(Creature::GetEquipmentFadeTime(10000, 17500, false), 10000u);
}

namespace {

AD2D_Image* MakeSolidImage(unsigned char r, unsigned char g, unsigned char b) {
	std::vector<unsigned char> pixels(16 * 16 * 4);
	for (size_t i = 0; i < pixels.size(); i += 4) {
		pixels[i] = r; pixels[i + 1] = g; pixels[i + 2] = b; pixels[i + 3] = 255;
	}
	AD2D_Image* image = new AD2D_Image;
	image->Create(16, 16, pixels.data());
	return image;
}

}

class CreatureDrawPicture : public RendererTest {
protected:
	DrawHooks hooks;

	void SetUp() override {
		RendererTest::SetUp();
		if (HasFatalFailure())
			return;
		gamedata::GameData data;
		data.items.resize(1);
		// An orange figure wholly under the body mask of its template.
		gamedata::ThingRecord outfit;
		outfit.layers = 2;
		outfit.sprites = { data.AddPicture(drawdata::Solid(240, 120, 0)), data.AddPicture(drawdata::Solid(255, 0, 0)) };
		data.outfits.push_back(outfit);
		ASSERT_TRUE(drawdata::Load(data));
		skull = MakeSolidImage(255, 0, 0);
		shield = MakeSolidImage(0, 0, 255);
		Creature::iconImage = [this](DrawIcon kind, uint8_t) -> AD2D_Image* {
			return kind == DRAWICON_SKULL ? skull : (kind == DRAWICON_SHIELD ? shield : NULL);
		};
	}

	void TearDown() override {
		Creature::iconImage = [](DrawIcon, uint8_t) -> AD2D_Image* { return NULL; };
		delete skull;
		delete shield;
		drawdata::Release();
		RendererTest::TearDown();
	}

	AD2D_Image* skull = nullptr;
	AD2D_Image* shield = nullptr;
};

TEST_P(CreatureDrawPicture, TemplateTintsTheGreyscaleCopy) {
	Creature creature;
	Outfit outfit;
	outfit.lookType = 1;
	outfit.lookBody = 94;
	creature.SetOutfit(outfit);
	float r, g, b;
	Outfit::GetTemplateColor(94, r, g, b);
	// The second time after the sprite cache was released, as the protocol asks
	// after every map description: the outfit keeps its colours.
	for (int round = 0; round < 2; round++) {
		SCOPED_TRACE(round);
		if (round == 1) {
			Sprites::ReleaseSprites();
			EXPECT_TRUE(Creature::loadedLooktypes.empty());
			renderer->ClearBuffers();
		}
		creature.PrintCreature(renderer, Position(100, 100, 7), 100, 100, 32, 32, false);
		// The glow's copies draw the plain first layer only.
		creature.PrintCreature(renderer, Position(100, 100, 7), 300, 100, 32, 32, true);
		ReadFrame();

		EXPECT_TRUE(PixelNear(116, 116, (int)(120 * r), (int)(120 * g), (int)(120 * b), 4));
		EXPECT_TRUE(PixelNear(316, 116, 240, 120, 0));
		EXPECT_EQ(Creature::loadedLooktypes.count((uint16_t)(Item::GetItemsCount() + 1)), 1u);
	}
}

TEST_P(CreatureDrawPicture, NoLookDrawsNothing) {
	Creature creature;
	creature.PrintCreature(renderer, Position(100, 100, 7), 100, 100, 32, 32, false);
	ReadFrame();
	EXPECT_TRUE(PixelNear(116, 116, 0, 0, 0));
}

TEST_P(CreatureDrawPicture, IconsAndHealthBar) {
	Creature both;
	both.SetSkull(1);
	both.SetShield(SHIELD_BLUE);
	both.SetHealth(100);
	both.PrintIcons(renderer, Position(100, 100, 7), 200, 200, 32, 32);
	both.PrintDetails(renderer, NULL, Position(100, 100, 7), 200, 200, 32, 32, -1, 100, -1, false, false, false);

	Creature skullOnly;
	skullOnly.SetSkull(1);
	skullOnly.PrintIcons(renderer, Position(100, 100, 7), 400, 200, 32, 32);
	ReadFrame();

	// Both: the shield in the lower left quarter, the skull in the lower right.
	EXPECT_TRUE(PixelNear(208, 224, 0, 0, 255));
	EXPECT_TRUE(PixelNear(224, 224, 255, 0, 0));
	EXPECT_TRUE(PixelNear(216, 208, 0, 0, 0));
	// One: centred in the lower half.
	EXPECT_TRUE(PixelNear(416, 224, 255, 0, 0));
	EXPECT_TRUE(PixelNear(404, 224, 0, 0, 0));
	// A full bar, 5 pixels over the cell, in green.
	EXPECT_TRUE(PixelNear(216, 196, 0, 255, 76, 4));
}

INSTANTIATE_TEST_SUITE_P(Interfaces, CreatureDrawPicture, ::testing::Values(API_OPENGL, API_DIRECT3D), RendererTestName);
