/*
 * Turns an outfit colour index into red, green and blue multipliers and applies them to the
 * drawing colour. Indexes 0 to 255 are read from a table filled on the first request; others are
 * worked out on each call by the same function. The remaining code sets up and copies plain outfit
 * records.
 */
#include "world/outfit.h"

#include "media/ad2d.h"

Outfit::Outfit() :
	lookType(0), lookTypeEx(0), lookHead(0), lookBody(0), lookLegs(0), lookFeet(0),
	lookAddons(0), lookMount(0) { }

void Outfit::SetTemplateColor(COLOR currentColor, int index) {
	float red, green, blue;
	GetTemplateColor(index, red, green, blue);
	AD2D_Window::SetColor(currentColor.r * red, currentColor.g * green, currentColor.b * blue, currentColor.a);
}

namespace {

void ComputeTemplateColor(int index, float& red, float& green, float& blue) {
	if (index < 0)
		index = 0;
	// Row and column: index 40 gives row 2, column 2, which mixes to about 0.31 red, 0.58 green
	// and 0.72 blue.
	int y = index / 19;
	int x = index % 19;

	if (x == 0) {
		// Row 0 is white; from row 8 on the value would be negative, so it is held at 0.
		float grey = (255.0f - 36.0f * y) / 255.0f;
		if (grey < 0.0f)
			grey = 0.0f;
		red = green = blue = grey;
		return;
	}

	int b = y + 2;
	// Rows 0 to 6 give 0, 1, 2, 1, 0, 1 and 4; a larger value darkens all four levels.
	int c;
	if (y <= 2)
		c = y;
	else if (y <= 4)
		c = 4 - y;
	else
		c = (y - 4) * (y - 4);
	float d = 255.0f + 50.0f * c;

	// The four levels a hue is mixed from, highest first.
	float levels[4] = {
		255.0f / d,
		(255.0f - 12.0f * b) / d,
		(255.0f - 24.0f * b) / d,
		(255.0f - 36.0f * b) / d,
	};
	// Row 6 already needs this: its lowest level is 255 - 36 * 8 = -33 before the division.
	for (int i = 0; i < 4; i++)
		if (levels[i] < 0.0f)
			levels[i] = 0.0f;

	enum { HI = 0, M2 = 1, M1 = 2, LO = 3 };
	static const unsigned char columns[18][3] = {
		{ LO, M1, HI }, { LO, M2, HI }, { LO, HI, HI }, { LO, HI, M2 }, { LO, HI, M1 }, { LO, HI, LO },
		{ M1, HI, LO }, { M2, HI, LO }, { HI, HI, LO }, { HI, M2, LO }, { HI, M1, LO }, { HI, LO, LO },
		{ HI, LO, M1 }, { HI, LO, M2 }, { HI, LO, HI }, { M2, LO, HI }, { M1, LO, HI }, { LO, LO, HI },
	};
	// Column 0 holds the greys, hence the minus 1.
	red = levels[columns[x - 1][0]];
	green = levels[columns[x - 1][1]];
	blue = levels[columns[x - 1][2]];
}

// The colours of all the indexes an outfit part can name, worked out once: every
// creature drawn asks for four of them each frame.
struct TemplateColors {
	float rgb[256][3];
	TemplateColors() {
		for (int i = 0; i < 256; i++)
			ComputeTemplateColor(i, rgb[i][0], rgb[i][1], rgb[i][2]);
	}
};

}

void Outfit::GetTemplateColor(int index, float& red, float& green, float& blue) {
	static const TemplateColors table;
	if (index < 0 || index > 255) {
		ComputeTemplateColor(index, red, green, blue);
		return;
	}
	red = table.rgb[index][0];
	green = table.rgb[index][1];
	blue = table.rgb[index][2];
}


OutfitType::OutfitType() : lookType(0), lookAddons(0) { }

OutfitType::OutfitType(const OutfitType& outfitType) :
	lookType(outfitType.lookType), lookAddons(outfitType.lookAddons), name(outfitType.name) { }

OutfitType& OutfitType::operator=(const OutfitType& outfitType) {
	lookType = outfitType.lookType;
	lookAddons = outfitType.lookAddons;
	name = outfitType.name;
	return *this;
}
