#ifndef __AD2D_H_
#define __AD2D_H_

#include <cstdint>
#include <map>
#include <string>

class IDirect3DTexture9;
class IDirect3DSurface9;

// A picture in the top-left corner of a power-of-two texture.
class AD2D_Image {
public:
	uint16_t realWidth;
	uint16_t realHeight;
	uint16_t virtualWidth;
	uint16_t virtualHeight;

	float TexOffsetX;
	float TexOffsetY;

	unsigned int texture;
	IDirect3DTexture9* textureD3D;
	IDirect3DSurface9* surfaceD3D;

public:
	AD2D_Image();
	~AD2D_Image();

	uint16_t GetWidth();
	uint16_t GetHeight();
};

// A bitmap font: 256 glyphs in a 16 by 16 grid with a width per glyph.
class AD2D_Font : public AD2D_Image {
public:
	uint16_t realSize;
	std::map<unsigned char, int> widthMap;

public:
	AD2D_Font();
	~AD2D_Font();

	// Reads the width file and takes over the buffer (an array allocation).
	void ReadWidthMap_(unsigned char* data, unsigned int size);

	int GetCharWidthA(unsigned char key);
	float GetCharWidthA(unsigned char key, float fontSize);
	float GetTextWidth(std::string text, float fontSize);
	int GetTextWidthCharNumber(std::string text, float fontSize, float width);
};

#endif
