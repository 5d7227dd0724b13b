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
	// Cells of the block as the picture and the path finder read them: the diagonal and
	// a row and column the input picks. Reading all 4,096 through the lock would cost more
	// than the file, and the cells are plain copies of its bytes.
	unsigned int sum = 0;
	int row = (size > 1 ? data[1] : 0) % MINIMAP_BLOCK, column = (size > 2 ? data[2] : 0) % MINIMAP_BLOCK;
	for (int i = 0; i < MINIMAP_BLOCK; i++) {
		sum += minimap->GetPix(i, i) + minimap->GetSpeed(i, i);
		sum += minimap->GetPix(i, row) + minimap->GetSpeed(i, row);
		sum += minimap->GetPix(column, i) + minimap->GetSpeed(column, i);
	}
	(void)sum;

	Position square(bx * MINIMAP_BLOCK + (data[0] & 63), by * MINIMAP_BLOCK + 5, z);
	minimap->FileSetPix(square, data[0], (uint16_t)(size * 7));
	minimap->CloseFile();
	return 0;
}
