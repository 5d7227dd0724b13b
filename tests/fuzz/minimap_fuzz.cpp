// Minimap block files: a block of any length read into the window, its pixels turned
// into the picture, and a few squares written back through the same file.
//
// The first byte picks the block and floor, the rest is the file.

#include <vector>

#include "fuzz_support.h"
#include "media/ad2d.h"
#include "world/minimap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	fuzz::Renderer();
	fuzz::WorkDir();
	static MiniMap* minimap = NULL;
	static std::vector<unsigned char> pixels((size_t)MINIMAP_SIZE * MINIMAP_SIZE * 4);
	if (!minimap) {
		MiniMap::filesLocation = []() { return std::string("server"); };
		minimap = new MiniMap();
	}
	if (size < 1)
		return 0;

	int32_t bx = data[0] & 3, by = (data[0] >> 2) & 3;
	uint8_t z = (uint8_t)(data[0] >> 4);
	std::string name = MiniMap::GetBlockFileName("server", bx, by, z);
	fuzz::WriteFile(name, data + 1, size - 1);

	// The window's corner puts the block at its top left: cell (x, y) shows tile (corner.x - 119 + x, ...).
	Position corner(bx * MINIMAP_BLOCK + 119, by * MINIMAP_BLOCK + 121, z);
	minimap->FileGetMap(corner, 0, 0, MINIMAP_BLOCK, MINIMAP_BLOCK);
	for (int i = 0; i < 16; i++)
		minimap->GetSpeed(i * 4, i * 3);
	// The picture's pixels; the texture they go to is the renderer's work, not the file's.
	minimap->MakeImageData(pixels.data());

	Position square(bx * MINIMAP_BLOCK + (data[0] & 63), by * MINIMAP_BLOCK + 5, z);
	minimap->FileSetPix(square, data[0], (uint16_t)(size * 7));
	minimap->CloseFile();
	return 0;
}
