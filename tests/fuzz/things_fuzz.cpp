// The thing-type file in each of its three layouts: the first byte picks the layout,
// the rest is the file.

#include <string>

#include "fuzz_support.h"
#include "world/item.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	fuzz::Setup();
	if (size < 1)
		return 0;
	DatLayout layout = (DatLayout)(data[0] % 3);
	if (Item::LoadItemsFromData(data + 1, (uint32_t)(size - 1), layout, "data/fuzz")) {
		// Every type the file announced is looked up, as the map and the drawing do.
		int total = Item::GetItemsCount() + Item::GetCreaturesCount() + Item::GetEffectsCount() + Item::GetDistancesCount();
		for (int n = 0; n <= total + 100 && n <= 65535; n++) {
			ItemType* type = Item::GetItemType((uint16_t)n);
			if (!type)
				continue;
			int xp = 0, yp = 0;
			Item::GetPatterns(type, (uint8_t)n, Position(n, n, 7), n & 3, xp, yp);
			Item::GetSpriteIndex(type, 0, 0, 0, xp, yp, Item::GetFrame(type, (time_lt)n * 500));
		}
	}
	Item::ReleaseItems();
	return 0;
}
