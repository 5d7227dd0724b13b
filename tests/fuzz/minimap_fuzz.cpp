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
	// A square of 16 by 16 cells is read, placed by the input over the block and up to 8 cells
	// past its right and lower edges into the next blocks, as the client reads the strips it
	// walks into. The whole file is read for any square; the cells are plain copies of its
	// bytes, and copying all 4,096 of them, the same work for every input, cost three
	// quarters of each run.
	const int SQUARE = 16;
	Position corner(bx * MINIMAP_BLOCK + 119, by * MINIMAP_BLOCK + 121, z);
	int left = (size > 1 ? data[1] : 0) % (MINIMAP_BLOCK - SQUARE + 8 + 1);
	int top = (size > 2 ? data[2] : 0) % (MINIMAP_BLOCK - SQUARE + 8 + 1);
	minimap->FileGetMap(corner, left, top, SQUARE, SQUARE);
	// Every cell read as the picture and the path finder read them.
	unsigned int sum = 0;
	for (int x = left; x < left + SQUARE; x++)
		for (int y = top; y < top + SQUARE; y++)
			sum += minimap->GetPix(x, y) + minimap->GetSpeed(x, y);
	(void)sum;

	Position square(bx * MINIMAP_BLOCK + (data[0] & 63), by * MINIMAP_BLOCK + 5, z);
	minimap->FileSetPix(square, data[0], (uint16_t)(size * 7));
	minimap->CloseFile();
	return 0;
}
