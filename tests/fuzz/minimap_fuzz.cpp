// Minimap block files: a block of any length read into the window, its cells read as
// the picture and the path finder read them, and a square written back through the file.
//
// The first byte picks the block and floor, the rest is the file.

#include "fuzz_support.h"
#include "world/minimap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	fuzz::WorkDir();
	static MiniMap* minimap = NULL;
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
	// Every cell the block filled, as the picture and the path finder read them; the
	// picture's own colour work runs over the whole window and would drown the file's.
	unsigned int sum = 0;
	for (int y = 0; y < MINIMAP_BLOCK; y++)
		for (int x = 0; x < MINIMAP_BLOCK; x++)
			sum += minimap->GetPix(x, y) + minimap->GetSpeed(x, y);
	(void)sum;

	Position square(bx * MINIMAP_BLOCK + (data[0] & 63), by * MINIMAP_BLOCK + 5, z);
	minimap->FileSetPix(square, data[0], (uint16_t)(size * 7));
	minimap->CloseFile();
	return 0;
}
