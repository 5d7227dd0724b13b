#ifndef __ITEM_H_
#define __ITEM_H_

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>

#include "core/color.h"
#include "core/const.h"
#include "world/thing.h"

// One thing type of the thing-type file: an item, an outfit, a magic effect or
// a projectile.
class ItemType {
public:
	bool ground;
	bool topItem1;
	bool topItem2;
	bool topItem3;
	bool container;
	bool stackable;
	bool ladder;
	bool useable;
	bool writeable1;
	bool writeable2;
	bool fluid;
	bool multiType;
	bool blocking;
	bool notMoveable;
	bool blockMissiles;
	bool blockPathFind;
	bool pickupable;
	bool wall;
	bool horizontal;
	bool vertical;
	bool rotateable;
	bool light;
	bool hole;
	bool hasOffset;
	bool hasHeight;
	bool drawWithHeightOffset;
	bool idleAnimated;
	bool minimap;
	bool action;
	bool floorChange;
	bool animated;

	uint16_t speed;
	uint16_t height;
	uint16_t xOffset;
	uint16_t yOffset;
	uint16_t lightColor;
	uint16_t lightRadius;
	uint16_t minimapColor;
	uint16_t textLength;
	uint16_t actionType;

	uint8_t m_width;
	uint8_t m_height;
	uint8_t m_skip;
	uint8_t m_blend;
	uint8_t m_xdiv;
	uint8_t m_ydiv;
	uint8_t m_pos;
	uint8_t m_anim;

	uint16_t m_sprNum;
	uint16_t* m_sprPtr;

public:
	ItemType();
	~ItemType();

	ItemType(const ItemType&) = delete;
	ItemType& operator=(const ItemType&) = delete;
};

// The table owns its types: whatever is in it when it goes (at exit, too) is released with it.
typedef std::map<uint16_t, std::unique_ptr<ItemType>> ItemTypesMap;

class Item;
class AD2D_Window;
struct lua_State;
typedef std::set<Item*> MovingItemsSet;

// The flag numbering of the thing-type file, one per family of protocol versions.
enum DatLayout {
	DAT_LAYOUT_FIRST = 0,	// up to 859
	DAT_LAYOUT_SECOND = 1,	// 860 to 909
	DAT_LAYOUT_THIRD = 2,	// 910 and above
};

class Item : public Thing {
public:
	// The item a thing is, or null. Nothing derives from Item, so the exact type tells
	// it without a cast through the hierarchy (asked of every thing stacked and sorted).
	static Item* Of(Thing* thing) {
		return (thing && thing->kind == KIND_ITEM) ? static_cast<Item*>(thing) : NULL;
	}

	uint16_t id;
	uint8_t count;
	uint32_t shine;

	static ItemTypesMap items;
	static int itemsCount;
	static int creaturesCount;
	static int effectsCount;
	static int distancesCount;
	static std::string version;
	// Warnings logged by the last load: a clean file gives none.
	static int loadWarnings;
	// Counts every change of the item types as a whole (released or loaded): a tile's
	// draw lists sorted under other types are stale.
	static uint32_t typesGeneration;

	static MovingItemsSet movingItems;
	static MUTEX lockItem;

	// The kind under which items travel to scripts as handles.
	static const char* luaKind;

public:
	Item();
	Item(Item* other);
	virtual ~Item();

	// An item owns its light and is a key of the moving set: a copy would share both.
	Item(const Item&) = delete;
	Item& operator=(const Item&) = delete;

	void SetID(uint16_t id);
	uint16_t GetID();
	void SetCount(uint8_t count);
	uint8_t GetCount();
	void SetShine(uint32_t shine);
	uint32_t GetShine();

	// Gives the item the light of its type, or none; called whenever the item
	// is put on a tile or changed there.
	void SetLight();

	bool IsGround();
	uint8_t GetTopOrder();
	// The order of a top item of the type, 1 to 3; 0 for any other (or no) type.
	static uint8_t TopOrderOf(ItemType* type);
	ItemType* operator()();

	void GetStepOffset(float& x, float& y);

	static bool LoadItemsFromDatFIRST(std::string path, std::string ver);
	static bool LoadItemsFromDatSECOND(std::string path, std::string ver);
	static bool LoadItemsFromDatTHIRD(std::string path, std::string ver);
	// Parses a whole thing-type file held in memory; the loaders above read the
	// file and come here.
	static bool LoadItemsFromData(const unsigned char* data, uint32_t size, DatLayout layout, std::string ver);
	static DatLayout GetDatLayout(uint16_t protocol);
	static void ReleaseItems();

	static ItemType* GetItemType(uint16_t number);
	static int GetItemsCount();
	static int GetCreaturesCount();
	static int GetEffectsCount();
	static int GetDistancesCount();

	// Drawing: the item's cell has its top left corner at (x, y); parts of large
	// items reach into the cells to the left and above.
	void PrintItem(AD2D_Window* gfx, Position pos, float x, float y, float width, float height, int direction);
	// The same with the item's type already looked up by the caller (GetItemType(id)), so
	// that the scene, which reads the type for offsets and heights, looks it up once.
	void PrintItemOfType(AD2D_Window* gfx, ItemType* type, Position pos, float x, float y, float width, float height, int direction);
	void PrintItemShine(AD2D_Window* gfx, Position pos, float x, float y, float width, float height, int direction, uint32_t shine);

	// The pattern number of each fluid kind.
	static const uint8_t FluidMap[17];

	static uint8_t GetStackPattern(uint8_t count);
	// The x and y pattern an item of the type shows.
	static void GetPatterns(ItemType* type, uint8_t count, Position pos, int direction, int& xp, int& yp);
	// The animation frame at a time in milliseconds: all items change every 500 ms.
	static int GetFrame(ItemType* type, time_lt time);
	// The index of a part's sprite in the type's list; the list may be shorter.
	static uint32_t GetSpriteIndex(ItemType* type, int layer, int px, int py, int xp, int yp, int frame);
	// The offset of glow copy i, in cells, ring i / 8 + 1 included.
	static void GetShineOffset(int i, float& sx, float& sy);
	// The glow's colour (bytes 0 to 2), ring count (low 2 bits of byte 3) and
	// blending (additive when the upper 6 bits of byte 3 are 0).
	static COLOR GetShineColor(uint32_t shine);
	static int GetShineRings(uint32_t shine);
	static bool IsShineAdditive(uint32_t shine);
	// Sets the blending and flickering colour of a glow's copies and gives the
	// colour to restore; EndShine restores it with the normal blending.
	static COLOR BeginShine(uint32_t shine);
	static void EndShine(COLOR remembered);

	static void LuaRegisterFunctions(lua_State* L);
	static int LuaSetItemShine(lua_State* L);
	static int LuaGetItemShine(lua_State* L);

	static void AddMovingItem(Item* item);
	static void RemoveMovingItem(Item* item);
	static void ClearMovingItems();
	static void CheckMovingItems(float factor);

private:
	static bool LoadItemsFromDat(std::string path, std::string ver, DatLayout layout);
};

#endif
