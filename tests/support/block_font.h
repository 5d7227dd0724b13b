#ifndef __TESTS_SUPPORT_BLOCK_FONT_H_
#define __TESTS_SUPPORT_BLOCK_FONT_H_

// A font of blocks, so that names and texts are measured and drawn: every glyph a 10 by
// 12 box in a 16 pixel cell, each the given number of pixels wide.

#include <cstddef>
#include <vector>

#include "media/ad2d.h"

inline void BlockFont(AD2D_Font& font, unsigned char width) {
	std::vector<unsigned char> glyphs(256 * 256 * 4, 0);
	for (int y = 0; y < 256; y++)
		for (int x = 0; x < 256; x++)
			if (x % 16 < 10 && y % 16 < 12)
				for (int c = 0; c < 4; c++)
					glyphs[((size_t)y * 256 + x) * 4 + c] = 255;
	font.Create(256, 256, glyphs.data());
	// The font takes the width table over.
	unsigned char* widths = new unsigned char[512];
	for (int i = 0; i < 512; i += 2) {
		widths[i] = width;
		widths[i + 1] = 0;
	}
	font.ReadWidthMap_(widths, 512);
}

#endif
