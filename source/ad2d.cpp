/*
 * Measures text for a bitmap font whose glyph widths are stored in pixels of the font picture's
 * cells. ReadWidthMap_ fills the width table and the cell size, and the text measurements then sum
 * widths scaled from that cell size to the requested font size.
 */
#include "ad2d.h"

AD2D_Image::AD2D_Image() :
	realWidth(0), realHeight(0), virtualWidth(0), virtualHeight(0),
	TexOffsetX(0.0f), TexOffsetY(0.0f),
	texture(0), textureD3D(NULL), surfaceD3D(NULL) { }

// Not built yet.
AD2D_Image::~AD2D_Image() { }

uint16_t AD2D_Image::GetWidth() {
	return virtualWidth;
}

uint16_t AD2D_Image::GetHeight() {
	return virtualHeight;
}


AD2D_Font::AD2D_Font() : realSize(0) { }

AD2D_Font::~AD2D_Font() { }

void AD2D_Font::ReadWidthMap_(unsigned char* data, unsigned int size) {
	if (!data)
		return;

	unsigned char glyph = 0;
	for (unsigned int pos = 0; pos + 2 <= size; pos += 2) {
		// Each width is two bytes, low byte first, so 9, 0 gives 9; an odd last byte is ignored.
		widthMap[glyph] = (int)(data[pos] | (data[pos + 1] << 8));
		glyph++;
	}
	// The picture's width must be set before this call: 256 gives cells of 16.
	if (virtualWidth != 0)
		realSize = virtualWidth / 16;

	delete[] data;
}

int AD2D_Font::GetCharWidthA(unsigned char key) {
	// A find, unlike [], adds no entry for an unknown glyph.
	std::map<unsigned char, int>::iterator it = widthMap.find(key);
	if (it == widthMap.end())
		return 0;
	return it->second;
}

float AD2D_Font::GetCharWidthA(unsigned char key, float fontSize) {
	// A font read without its picture has no cell size and so no widths.
	if (realSize == 0)
		return 0.0f;
	// A width of 9 in a cell of 16 at size 12 gives 6.75.
	return (float)GetCharWidthA(key) * fontSize / (float)realSize;
}

float AD2D_Font::GetTextWidth(std::string text, float fontSize) {
	float width = 0.0f;
	for (size_t i = 0; i < text.length(); i++)
		width += GetCharWidthA((unsigned char)text[i], fontSize);
	return width;
}

int AD2D_Font::GetTextWidthCharNumber(std::string text, float fontSize, float width) {
	int n = 0;
	float t = 0.0f;
	for (size_t i = 0; i < text.length(); i++) {
		t += GetCharWidthA((unsigned char)text[i], fontSize);
		// The comparison is strict: two glyphs of 9 in a width of 18 count as one.
		if (width > t)
			n++;
		else
			break;
	}
	return n;
}
