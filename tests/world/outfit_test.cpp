/*
 * Checks how a palette index becomes a colour, how that colour tints the window's current one, and
 * what the outfit structures hold when new and when copied. GetTemplateColor only fills its three
 * outputs, while SetTemplateColor works on the colour kept in AD2D_Window, which later drawing
 * shares.
 */
#include <gtest/gtest.h>

#include "media/ad2d.h"
#include "world/outfit.h"

TEST(OutfitPalette, KnownColours) {
	struct Case { int index; float r, g, b; };
	const Case cases[] = {
		{ 0, 1.0f, 1.0f, 1.0f },
		{ 19, 219 / 255.0f, 219 / 255.0f, 219 / 255.0f },
		{ 1, 183 / 255.0f, 207 / 255.0f, 1.0f },
		{ 12, 1.0f, 0.718f, 0.718f },
		// The two low components come out below 0 and are taken as 0.
		{ 126, 0.560f, 0.0f, 0.0f },
		{ 114, 0.153f, 0.153f, 0.153f },
		{ 20, 0.482f, 0.600f, 0.836f },
		{ 132, 0.0f, 0.0f, 0.560f },
		{ 66, 0.836f, 0.836f, 0.246f },
		{ 97, 0.010f, 0.561f, 0.836f },
	};
	for (const Case& c : cases) {
		// The start value -1 lies outside the colour range, so a component that is never written
		// fails the comparison.
		float r = -1, g = -1, b = -1;
		Outfit::GetTemplateColor(c.index, r, g, b);
		// The decimals in the table have three places; 0.0015 covers their rounding and stays
		// below half a colour step of 1/255, about 0.0039.
		EXPECT_NEAR(r, c.r, 0.0015f) << c.index;
		EXPECT_NEAR(g, c.g, 0.0015f) << c.index;
		EXPECT_NEAR(b, c.b, 0.0015f) << c.index;
	}
}

TEST(OutfitPalette, NoComponentOutsideZeroToOne) {
	for (int i = 0; i < 133; i++) {
		float c[3];
		Outfit::GetTemplateColor(i, c[0], c[1], c[2]);
		for (float v : c) {
			EXPECT_GE(v, 0.0f) << i;
			EXPECT_LE(v, 1.0f) << i;
		}
	}
}

// The palette colour is laid over the colour passed in; its alpha is kept.
TEST(OutfitPalette, SetTemplateColorMultipliesTheCurrentColour) {
	COLOR saved = AD2D_Window::GetColor();
	Outfit::SetTemplateColor(COLOR(0.5f, 1.0f, 0.25f, 0.3f), 1);
	COLOR c = AD2D_Window::GetColor();
	// Each component is multiplied by palette entry 1: red becomes 0.5 * 183 / 255, about 0.359,
	// and blue stays 0.25 because that entry's blue is 1.
	EXPECT_NEAR(c.r, 0.5f * 183 / 255.0f, 1e-5f);
	EXPECT_NEAR(c.g, 207 / 255.0f, 1e-5f);
	EXPECT_NEAR(c.b, 0.25f, 1e-5f);
	EXPECT_FLOAT_EQ(c.a, 0.3f);
	AD2D_Window::SetColor(saved.r, saved.g, saved.b, saved.a);
}

TEST(Outfit, DefaultsAndCopies) {
	Outfit outfit;
	EXPECT_EQ(outfit.lookType, 0);
	EXPECT_EQ(outfit.lookTypeEx, 0);
	EXPECT_EQ(outfit.lookHead + outfit.lookBody + outfit.lookLegs + outfit.lookFeet + outfit.lookAddons, 0);
	EXPECT_EQ(outfit.lookMount, 0);

	OutfitType type;
	EXPECT_EQ(type.lookType, 0);
	EXPECT_EQ(type.lookAddons, 0);
	EXPECT_EQ(type.name, "");
	type.lookType = 128;
	type.lookAddons = 3;
	type.name = "Citizen";
	OutfitType copy(type);
	OutfitType assigned;
	assigned = type;
	for (const OutfitType* t : { &copy, &assigned }) {
		EXPECT_EQ(t->lookType, 128);
		EXPECT_EQ(t->lookAddons, 3);
		EXPECT_EQ(t->name, "Citizen");
	}
}
