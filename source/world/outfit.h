#ifndef __OUTFIT_H_
#define __OUTFIT_H_

#include <cstdint>
#include <string>

#include "core/color.h"

// How a creature looks.
class Outfit {
public:
	uint16_t lookType;
	// The item shown when lookType is 0.
	uint16_t lookTypeEx;
	uint8_t lookHead;
	uint8_t lookBody;
	uint8_t lookLegs;
	uint8_t lookFeet;
	uint8_t lookAddons;
	uint16_t lookMount;

public:
	Outfit();

	// Sets the drawing colour to an outfit colour laid over the colour that was
	// current, so that a fade in effect stays.
	static void SetTemplateColor(COLOR currentColor, int index);
	// The multipliers of one of the outfit colours: 7 rows of 19, light to dark,
	// greys in the first column.
	static void GetTemplateColor(int index, float& red, float& green, float& blue);
};

// One outfit of the list the server offers.
class OutfitType {
public:
	uint16_t lookType;
	uint8_t lookAddons;
	std::string name;

public:
	OutfitType();
	OutfitType(const OutfitType& outfitType);

	OutfitType& operator=(const OutfitType& outfitType);
};

#endif
