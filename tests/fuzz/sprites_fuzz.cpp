// The sprite file: its table, the runs of each picture, the colour-template masks and
// the textures made from them.

#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "media/ad2d.h"
#include "world/sprites.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	fuzz::Renderer();
	unsigned char* copy = new unsigned char[size ? size : 1];
	if (size)
		memcpy(copy, data, size);
	if (!Sprites::LoadSpritesFromData(copy, (uint32_t)size, "data/fuzz"))
		return 0;

	unsigned char rgba[Sprites::spriteBytes];
	unsigned char maskBytes[Sprites::MASK_COUNT][Sprites::spriteBytes];
	unsigned char* masks[Sprites::MASK_COUNT];
	for (int i = 0; i < Sprites::MASK_COUNT; i++)
		masks[i] = maskBytes[i];
	unsigned char grey[Sprites::spriteBytes];

	// The runs of the first pictures of the table are decoded. A table may name 65,535
	// pictures, and the pixel loops, the same for every input whatever its bytes, would
	// bury the parsing: an input does at most one of them, picked by its length, and five
	// lengths in eight none (an input that makes textures costs as much as five that do
	// not). The first picture made a texture, the second split as a colour template and
	// made grey, or the second made the five textures of a colour template.
	int pixelWork = (int)(size & 7);
	int decoded = 0;
	for (SpriteHandlers::iterator it = Sprites::handlers.begin(); it != Sprites::handlers.end() && decoded < 8; ++it, ++decoded) {
		bool colorTemplate = (decoded & 1) != 0;
		Sprites::DecodeSprite(it->first, colorTemplate, rgba);
		if (decoded == 0 && pixelWork == 0)
			Sprites::LoadSprite(it->first, false, false);
		else if (decoded == 1 && pixelWork == 1) {
			Sprites::SplitColorTemplate(rgba, masks);
			Sprites::MakeGreyscale(rgba, masks[Sprites::MASK_ALL], grey);
		}
		else if (decoded == 1 && pixelWork == 2)
			Sprites::LoadSprite(it->first, true, false);
	}
	Sprites::ReleaseSprites();
	Sprites::ReleaseSpritesData();
	return 0;
}
