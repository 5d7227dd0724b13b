// Pictures and fonts: PNG, BMP and the scrambled GNP form made into textures, and a
// font's picture with its width map measuring text.
//
// The first byte picks the format; for a font the rest is the picture and the width
// map, apart at a line of "----".

#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "media/ad2d.h"

namespace {

unsigned char* Copy(const std::string& bytes) {
	unsigned char* copy = new unsigned char[bytes.size() ? bytes.size() : 1];
	if (!bytes.empty())
		memcpy(copy, bytes.data(), bytes.size());
	return copy;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	fuzz::Renderer();
	if (size < 1)
		return 0;
	std::string bytes((const char*)data + 1, size - 1);

	switch (data[0] % 4) {
		case 0: {
			AD2D_Image image;
			image.CreatePNG_(Copy(bytes), (unsigned int)bytes.size());
			image.GetWidth();
			break;
		}
		case 1: {
			AD2D_Image image;
			image.CreateBMP_(Copy(bytes), (unsigned int)bytes.size());
			break;
		}
		case 2: {
			AD2D_Image image;
			image.CreateGNP_(Copy(bytes), (unsigned int)bytes.size());
			break;
		}
		case 3: {
			std::string parts[2];
			fuzz::SplitParts((const uint8_t*)bytes.data(), bytes.size(), parts, 2);
			AD2D_Font font;
			font.CreatePNG_(Copy(parts[0]), (unsigned int)parts[0].size());
			font.ReadWidthMap_(Copy(parts[1]), (unsigned int)parts[1].size());
			std::string text;
			for (int c = 0; c < 256; c++)
				text.push_back((char)c);
			font.GetTextWidth(text, 14.0f);
			font.GetTextWidthCharNumber(text, 10.0f, 200.0f);
			break;
		}
	}
	return 0;
}
