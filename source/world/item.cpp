/*
 * Loads the table of item types from a data file and uses it to draw items, slide them between
 * squares and give them their shine. A load reads a header, then for each record its flags and its
 * geometry with the sprite ids; the layout decides only what a flag byte means. An Item holds a
 * type number rather than a pointer and looks the type up when needed, so a type's number must be
 * set before its light is made or its picture drawn. Sliding items sit in a set under lockItem,
 * and the destructor withdraws an item from there and from the script handles.
 */
#include "world/item.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "media/ad2d.h"
#include "core/allocator.h"
#include "core/filemanager.h"
#include "core/le_read.h"
#include "core/logger.h"
#include "core/luascript.h"
#include "core/realtime.h"
#include "world/light.h"
#include "world/sprites.h"
#include "core/tools.h"

ItemTypesMap Item::items;
// Goes up at each load, even a failed one, and at each release. An ItemType pointer kept from
// before a change may point to a freed type and has to be looked up again.
uint32_t Item::typesGeneration = 0;
int Item::itemsCount = 0;
int Item::creaturesCount = 0;
int Item::effectsCount = 0;
int Item::distancesCount = 0;
std::string Item::version;
int Item::loadWarnings = 0;

MovingItemsSet Item::movingItems;
MUTEX Item::lockItem;


ItemType::ItemType() :
	ground(false), topItem1(false), topItem2(false), topItem3(false),
	container(false), stackable(false), ladder(false), useable(false),
	writeable1(false), writeable2(false), fluid(false), multiType(false),
	blocking(false), notMoveable(false), blockMissiles(false), blockPathFind(false),
	pickupable(false), wall(false), horizontal(false), vertical(false),
	rotateable(false), light(false), hole(false), hasOffset(false),
	hasHeight(false), drawWithHeightOffset(false), idleAnimated(false),
	minimap(false), action(false), floorChange(false), animated(false),
	speed(0), height(0), xOffset(0), yOffset(0), lightColor(0), lightRadius(0),
	minimapColor(0), textLength(0), actionType(0),
	m_width(0), m_height(0), m_skip(0), m_blend(0), m_xdiv(0), m_ydiv(0), m_pos(0), m_anim(0),
	m_sprNum(0), m_sprPtr(NULL) { }

// The type owns its sprite ids; the pointer is still NULL when a record failed early or has no
// sprites, and deleting that does nothing.
ItemType::~ItemType() {
	delete[] m_sprPtr;
}


namespace {

// The properties a flag byte can stand for, whatever its number in a layout.
enum ItemProperty {
	// PropertyOf casts flag bytes straight to these values, so the first 32 must keep their
	// places. A property with another number goes after PROP_NOTHING31 and needs a case of its own
	// there.
	PROP_GROUND, PROP_TOPITEM1, PROP_TOPITEM2, PROP_TOPITEM3, PROP_CONTAINER,
	PROP_STACKABLE, PROP_LADDER, PROP_USEABLE, PROP_WRITEABLE1, PROP_WRITEABLE2,
	PROP_FLUID, PROP_MULTITYPE, PROP_BLOCKING, PROP_NOTMOVEABLE, PROP_BLOCKMISSILES,
	PROP_BLOCKPATHFIND, PROP_PICKUPABLE, PROP_WALL, PROP_HORIZONTAL, PROP_VERTICAL,
	PROP_ROTATEABLE, PROP_LIGHT, PROP_NOTHING22, PROP_HOLE, PROP_HASOFFSET,
	PROP_HASHEIGHT, PROP_DRAWWITHHEIGHTOFFSET, PROP_IDLEANIMATED, PROP_MINIMAP,
	PROP_ACTION, PROP_FLOORCHANGE, PROP_NOTHING31,
	PROP_SKIP2,
	PROP_UNKNOWN,
};

// The second layout numbers the properties in enumeration order; the first has
// an extra stackable flag at 8 and the rest one higher, the third one more flag.
ItemProperty PropertyOf(DatLayout layout, uint8_t flag) {
	switch (layout) {
		case DAT_LAYOUT_FIRST:
			if (flag < 8)
				return (ItemProperty)flag;
			if (flag == 8)
				return PROP_STACKABLE;
			// Flag 22 becomes 21, PROP_LIGHT, the number the second layout writes for it directly.
			if (flag <= 32)
				return (ItemProperty)(flag - 1);
			return PROP_UNKNOWN;
		case DAT_LAYOUT_SECOND:
			if (flag <= 31)
				return (ItemProperty)flag;
			return PROP_UNKNOWN;
		case DAT_LAYOUT_THIRD:
			if (flag <= 31)
				return (ItemProperty)flag;
			if (flag == 32)
				return PROP_SKIP2;
			return PROP_UNKNOWN;
	}
	return PROP_UNKNOWN;
}


enum RecordResult {
	RECORD_OK,
	RECORD_SHORT,		// the file ends inside the record
	RECORD_TOOMANY,		// more sprite ids than the file holds
};

void LoadWarning(std::string comment) {
	Item::loadWarnings++;
	Logger::AddLog("Item::LoadItemsFromDat()", comment, LOG_WARNING);
}

// Reads flags until the closing 255. On RECORD_SHORT the type may be half filled, and the caller
// throws it away.
RecordResult ReadFlags(LEReader& reader, DatLayout layout, ItemType* type) {
	uint8_t flag;
	while (true) {
		if (!reader.U8(flag))
			return RECORD_SHORT;
		if (flag == 255)
			return RECORD_OK;

		bool ok = true;
		// Each case must read exactly the bytes its property carries: one value too few or too
		// many and the rest of the record would be taken for the wrong flags.
		switch (PropertyOf(layout, flag)) {
			case PROP_GROUND: type->ground = true; ok = reader.U16(type->speed); break;
			case PROP_TOPITEM1: type->topItem1 = true; break;
			case PROP_TOPITEM2: type->topItem2 = true; break;
			case PROP_TOPITEM3: type->topItem3 = true; break;
			case PROP_CONTAINER: type->container = true; break;
			case PROP_STACKABLE: type->stackable = true; break;
			case PROP_LADDER: type->ladder = true; break;
			case PROP_USEABLE: type->useable = true; break;
			case PROP_WRITEABLE1: type->writeable1 = true; ok = reader.U16(type->textLength); break;
			case PROP_WRITEABLE2: type->writeable2 = true; ok = reader.U16(type->textLength); break;
			case PROP_FLUID: type->fluid = true; break;
			case PROP_MULTITYPE: type->multiType = true; break;
			case PROP_BLOCKING: type->blocking = true; break;
			case PROP_NOTMOVEABLE: type->notMoveable = true; break;
			case PROP_BLOCKMISSILES: type->blockMissiles = true; break;
			case PROP_BLOCKPATHFIND: type->blockPathFind = true; break;
			case PROP_PICKUPABLE: type->pickupable = true; break;
			case PROP_WALL: type->wall = true; break;
			case PROP_HORIZONTAL: type->horizontal = true; break;
			case PROP_VERTICAL: type->vertical = true; break;
			case PROP_ROTATEABLE: type->rotateable = true; break;
			case PROP_LIGHT:
				type->light = true;
				ok = reader.U16(type->lightRadius) && reader.U16(type->lightColor);
				break;
			case PROP_HOLE: type->hole = true; break;
			case PROP_HASOFFSET:
				type->hasOffset = true;
				ok = reader.U16(type->xOffset) && reader.U16(type->yOffset);
				break;
			case PROP_HASHEIGHT: type->hasHeight = true; ok = reader.U16(type->height); break;
			case PROP_DRAWWITHHEIGHTOFFSET: type->drawWithHeightOffset = true; break;
			case PROP_IDLEANIMATED: type->idleAnimated = true; break;
			case PROP_MINIMAP: type->minimap = true; ok = reader.U16(type->minimapColor); break;
			case PROP_ACTION: type->action = true; ok = reader.U16(type->actionType); break;
			case PROP_FLOORCHANGE: type->floorChange = true; break;
			case PROP_NOTHING22:
			case PROP_NOTHING31:
				break;
			// The value is not kept, but it has to be read to reach the next flag.
			case PROP_SKIP2: {
				uint16_t skipped;
				ok = reader.U16(skipped);
				break;
			}
			// Taken as a flag without a value: reading goes on with the next byte, and the record
			// is not given up for it.
			case PROP_UNKNOWN:
				LoadWarning("Unknown item property! [" + value2str(flag) + "]");
				break;
		}
		if (!ok)
			return RECORD_SHORT;
	}
}

// A count of 0 would make the drawing divide by zero: it is raised to 1. The
// number of sprite ids stored follows the bytes as written.
void RaiseCount(uint8_t& value, uint16_t number, const char* what) {
	if (value == 0) {
		LoadWarning(std::string("Zero ") + what + " count raised to 1! [" + value2str(number) + "]");
		value = 1;
	}
}

RecordResult ReadGeometry(LEReader& reader, ItemType* type, uint16_t number) {
	if (!reader.U8(type->m_width) || !reader.U8(type->m_height))
		return RECORD_SHORT;
	// This byte is in the file only for types larger than one cell; for the others m_skip keeps
	// its 0.
	if (type->m_width * type->m_height > 1 && !reader.U8(type->m_skip))
		return RECORD_SHORT;
	if (!reader.U8(type->m_blend) || !reader.U8(type->m_xdiv) || !reader.U8(type->m_ydiv) ||
		!reader.U8(type->m_pos) || !reader.U8(type->m_anim))
		return RECORD_SHORT;

	// At most 255 to the seventh: 64 bits never overflow.
	uint64_t sprNum = (uint64_t)type->m_width * type->m_height * type->m_blend *
		type->m_xdiv * type->m_ydiv * type->m_pos * type->m_anim;
	// The first test keeps the count within m_sprNum, the second makes sure that two bytes for
	// each id are left, so the reads below need no check. A type 2 by 2 cells with 1 layer, 4 by 1
	// patterns, m_pos 1 and 3 frames has 48 ids, 96 bytes.
	if (sprNum > 0xFFFF || sprNum * 2 > reader.Left()) {
		LoadWarning("Too many sprites! [" + value2str(number) + ", " + value2str((int64_t)sprNum) + "]");
		return RECORD_TOOMANY;
	}

	type->m_sprNum = (uint16_t)sprNum;
	if (type->m_sprNum > 0)
		type->m_sprPtr = new uint16_t[type->m_sprNum];
	for (uint16_t i = 0; i < type->m_sprNum; i++)
		reader.U16(type->m_sprPtr[i]);

	// Done only now, because the ids were counted with the bytes as written. A type that had a
	// zero has no ids, its m_sprPtr stays NULL and PrintItemOfType draws nothing for it.
	RaiseCount(type->m_blend, number, "layer");
	RaiseCount(type->m_xdiv, number, "pattern");
	RaiseCount(type->m_ydiv, number, "pattern");
	RaiseCount(type->m_pos, number, "pattern");
	RaiseCount(type->m_anim, number, "frame");
	return RECORD_OK;
}

}

// True means that the header was read, not that every record was good: after a bad record the
// types before it stay, and loadWarnings tells of the trouble. Types already in the table are
// replaced number by number; ReleaseItems is what empties it.
bool Item::LoadItemsFromData(const unsigned char* data, uint32_t size, DatLayout layout, std::string ver) {
	loadWarnings = 0;
	typesGeneration++;
	// Two signatures and four counts of two bytes each make the 12 bytes, so the header reads
	// below cannot run short.
	if (!data || size < 12) {
		LoadWarning("File too short!");
		return false;
	}

	LEReader reader(data, size);
	uint16_t signature1, signature2, count;
	reader.U16(signature1);
	reader.U16(signature2);
	reader.U16(count); itemsCount = count;
	reader.U16(count); creaturesCount = count;
	reader.U16(count); effectsCount = count;
	reader.U16(count); distancesCount = count;

	// Records carry neither number nor length: a record's place gives its number, from 100 up, and
	// its end is where the next one starts. After a bad record the start of the next is unknown,
	// which is why the loop ends there.
	uint16_t number = 100;
	while (reader.Left() > 0) {
		ItemType* type = new ItemType;
		RecordResult result = ReadFlags(reader, layout, type);
		if (result == RECORD_OK)
			result = ReadGeometry(reader, type, number);
		if (result != RECORD_OK) {
			// What came before is kept; a cut or lying record ends the file.
			if (result == RECORD_SHORT)
				LoadWarning("Record cut short! [" + value2str(number) + "]");
			// The table does not own the type yet, so it is freed here.
			delete type;
			break;
		}
		if (layout == DAT_LAYOUT_THIRD && type->m_anim > 1)
			type->animated = true;

		// Frees the type that stood under this number before, if there was one.
		items[number].reset(type);

		number++;
		// The number is 16 bits wide and wraps after 65535, which has itself been stored; going on
		// would enter types under the low numbers.
		if (number == 0) {
			LoadWarning("Too many records!");
			break;
		}
	}

	version = ver;
	return true;
}

DatLayout Item::GetDatLayout(uint16_t protocol) {
	if (protocol < 860)
		return DAT_LAYOUT_FIRST;
	if (protocol < 910)
		return DAT_LAYOUT_SECOND;
	return DAT_LAYOUT_THIRD;
}

bool Item::LoadItemsFromDatFIRST(std::string path, std::string ver) {
	return LoadItemsFromDat(path, ver, DAT_LAYOUT_FIRST);
}

bool Item::LoadItemsFromDatSECOND(std::string path, std::string ver) {
	return LoadItemsFromDat(path, ver, DAT_LAYOUT_SECOND);
}

bool Item::LoadItemsFromDatTHIRD(std::string path, std::string ver) {
	return LoadItemsFromDat(path, ver, DAT_LAYOUT_THIRD);
}

bool Item::LoadItemsFromDat(std::string path, std::string ver, DatLayout layout) {
	if (!FileManager::fileManager)
		return false;

	int32_t size = 0;
	unsigned char* data = FileManager::fileManager->GetFileData(path, &size);
	if (!data) {
		// LoadItemsFromData, which otherwise starts the count afresh, is not reached on this way
		// out.
		loadWarnings = 0;
		LoadWarning("Cannot open file!");
		return false;
	}
	// A negative size becomes 0 and is refused as too short, instead of turning into a huge
	// unsigned length.
	bool result = LoadItemsFromData(data, size > 0 ? (uint32_t)size : 0, layout, ver);
	delete[] data;
	return result;
}

void Item::ReleaseItems() {
	items.clear();
	typesGeneration++;
	itemsCount = 0;
	creaturesCount = 0;
	effectsCount = 0;
	distancesCount = 0;
	version.clear();
}

// The table keeps ownership: the pointer lasts until the type is replaced or released. An unknown
// number gives NULL, which callers have to expect.
ItemType* Item::GetItemType(uint16_t number) {
	ItemTypesMap::iterator it = items.find(number);
	if (it == items.end())
		return NULL;
	return it->second.get();
}

int Item::GetItemsCount() {
	return itemsCount;
}

int Item::GetCreaturesCount() {
	return creaturesCount;
}

int Item::GetEffectsCount() {
	return effectsCount;
}

int Item::GetDistancesCount() {
	return distancesCount;
}


Item::Item() : id(0), count(0), shine(0) {
	kind = KIND_ITEM;
}

// Copies the number, count, shine and position only. The light and the sliding state are left
// behind; a copy that is to give light needs its own SetLight call.
Item::Item(Item* other) : id(0), count(0), shine(0) {
	kind = KIND_ITEM;
	if (other) {
		id = other->id;
		count = other->count;
		shine = other->shine;
		pos = other->pos;
	}
}

Item::~Item() {
	// First of all: a script's call that reached the item through its number ends before
	// the item is taken apart, and none reaches it afterwards.
	LuaScript::UnregisterHandle(this);
	// CheckMovingItems writes through the pointers in the set, so the item must be out of it
	// before its memory goes. The call takes lockItem and thus waits for a running pass.
	RemoveMovingItem(this);
	// The light grid reads its owner's position: it must not outlive the item.
	if (light) {
		delete_debug(light, M_PLACE);
		light = NULL;
	}
}

// Builds the light afresh from the present type number. SetID leaves the light alone, so this has
// to be called after it; an item whose new type gives no light just loses the old one.
void Item::SetLight() {
	if (light) {
		delete_debug(light, M_PLACE);
		light = NULL;
	}
	ItemType* type = GetItemType(id);
	if (type && type->light && type->lightColor != 0 && type->lightRadius != 0)
		light = new(M_PLACE) StaticItemLight(this, (uint8_t)(type->lightColor & 0xFF), (uint8_t)(type->lightRadius & 0xFF));
}

void Item::SetID(uint16_t id) {
	this->id = id;
}

uint16_t Item::GetID() {
	return id;
}

void Item::SetCount(uint8_t count) {
	this->count = count;
}

uint8_t Item::GetCount() {
	return count;
}

void Item::SetShine(uint32_t shine) {
	this->shine = shine;
}

uint32_t Item::GetShine() {
	return shine;
}

bool Item::IsGround() {
	ItemType* type = GetItemType(id);
	return type && type->ground;
}

uint8_t Item::GetTopOrder() {
	return TopOrderOf(GetItemType(id));
}

// When a type has several of these flags the lowest number wins; 0 stands both for an ordinary
// type and for none.
uint8_t Item::TopOrderOf(ItemType* type) {
	if (!type)
		return 0;
	if (type->topItem1)
		return 1;
	if (type->topItem2)
		return 2;
	if (type->topItem3)
		return 3;
	return 0;
}

ItemType* Item::operator()() {
	return GetItemType(id);
}

void Item::GetStepOffset(float& x, float& y) {
	// In squares, and zero once step has reached 0. An item moved from x 100 to 101 with step -0.5
	// gets -0.5: it is drawn half a square back towards where it came from.
	x = (float)(pos.x - oldPos.x) * step;
	y = (float)(pos.y - oldPos.y) * step;
}


void Item::AddMovingItem(Item* item) {
	LOCKCLASS lockClass(lockItem);
	movingItems.insert(item);
}

void Item::RemoveMovingItem(Item* item) {
	LOCKCLASS lockClass(lockItem);
	movingItems.erase(item);
}

void Item::ClearMovingItems() {
	LOCKCLASS lockClass(lockItem);
	movingItems.clear();
}

void Item::CheckMovingItems(float factor) {
	LOCKCLASS lockClass(lockItem);

	std::vector<Item*> finished;
	for (MovingItemsSet::iterator it = movingItems.begin(); it != movingItems.end(); it++) {
		Item* item = *it;
		if (item && item->step < 0.0f) {
			// With factor 0.05 a step of -1 goes to -0.75, -0.5, -0.25 and 0. The clamp stops it
			// from sliding past its square; the item leaves the set one pass later, when its step
			// is found to be no longer negative.
			item->step += factor * 5;
			if (item->step >= 0.0f)
				item->step = 0.0f;
		}
		else
			finished.push_back(item);
	}
	// Erased after the walk, because erasing the entry the loop stands on would invalidate its
	// iterator.
	for (size_t i = 0; i < finished.size(); i++)
		movingItems.erase(finished[i]);
}


const uint8_t Item::FluidMap[17] = { 0, 1, 7, 3, 3, 2, 4, 3, 5, 6, 7, 2, 5, 3, 5, 6, 1 };

// A remainder that is never negative, so that patterns stay in range whatever the sign.
static int Modulo(int value, int divisor) {
	if (divisor <= 0)
		return 0;
	// The remainder takes the sign of the value: -1 by 4 gives -1, which is raised to 3.
	int result = value % divisor;
	return result < 0 ? result + divisor : result;
}

// Larger piles share a picture by ranges: 3 gives 2, 7 gives 4, 30 gives 6, and 50 or more gives
// 7.
uint8_t Item::GetStackPattern(uint8_t count) {
	if (count <= 1)
		return 0;
	if (count <= 4)
		return (uint8_t)(count - 1);
	if (count < 10)
		return 4;
	if (count < 25)
		return 5;
	if (count < 50)
		return 6;
	return 7;
}

void Item::GetPatterns(ItemType* type, uint8_t count, Position pos, int direction, int& xp, int& yp) {
	xp = 0;
	yp = 0;
	if (!type)
		return;
	int X = type->m_xdiv;
	int Y = type->m_ydiv;
	if (X <= 1 && Y <= 1)
		return;

	// The order of the cases matters: a type whose picture depends on its count ignores direction
	// and position, and a wall ignores position.
	if (type->stackable || type->fluid || type->multiType) {
		int p;
		if (type->stackable)
			p = GetStackPattern(count);
		else
			// Kinds past the table have no pattern of their own.
			p = count < sizeof(FluidMap) ? FluidMap[count] : 0;
		// The pattern number is laid out in rows of X: a stack of 7 has pattern 4, which with 4 by
		// 2 patterns is column 0 of row 1.
		xp = Modulo(p, X);
		yp = Modulo(p / std::max(X, 1), Y);
	}
	else if (type->wall) {
		xp = Modulo(direction, X);
		yp = 0;
	}
	else {
		// The square picks the pattern, so neighbouring squares continue one another: with X 3, x
		// 100, 101 and 102 give 1, 2 and 0.
		xp = Modulo(pos.x, X);
		yp = Modulo(pos.y, Y);
	}
}

int Item::GetFrame(ItemType* type, time_lt time) {
	if (!type || type->m_anim <= 1)
		return 0;
	// Each frame lasts 500 ms, and items of one type change together because only the time counts.
	// With 3 frames, time 1700 is step 3 and gives frame 0.
	return (int)((time / 500) % type->m_anim);
}

uint32_t Item::GetSpriteIndex(ItemType* type, int layer, int px, int py, int xp, int yp, int frame) {
	uint32_t w = type->m_width;
	uint32_t h = type->m_height;
	uint32_t L = type->m_blend;
	uint32_t X = type->m_xdiv;
	uint32_t Y = type->m_ydiv;
	// The column in the type runs fastest, then the row, layer, x pattern, y pattern and frame.
	// For 2 by 2 cells, 1 layer and 4 by 1 patterns, px 1, py 0, xp 2 and frame 1 give 1 + 2 * (0
	// + 2 * 6) = 25. No range is checked here: the caller compares the result with m_sprNum.
	return px + w * (py + h * (layer + L * (xp + X * (yp + Y * (uint32_t)frame))));
}

void Item::GetShineOffset(int i, float& sx, float& sy) {
	static const float offX[8] = { 0.0f, 0.03f, 0.05f, 0.03f, 0.0f, -0.03f, -0.05f, -0.03f };
	static const float offY[8] = { -0.05f, -0.03f, 0.0f, 0.03f, 0.05f, 0.03f, 0.0f, -0.03f };
	// Eight places go round the item, as fractions of a cell, and each further ring lies that many
	// times as far out: i 10 is place 2 of ring 2, so sx is 0.10 and sy 0.
	int ring = i / 8 + 1;
	sx = offX[i % 8] * ring;
	sy = offY[i % 8] * ring;
}

// A shine packs red, green and blue into its three low bytes, the number of rings into the next
// two bits and the blending into the top six. 0x020000FF is red, two rings, additive.
COLOR Item::GetShineColor(uint32_t shine) {
	return COLOR((shine & 0xFF) / 255.0f, ((shine >> 8) & 0xFF) / 255.0f, ((shine >> 16) & 0xFF) / 255.0f, 1.0f);
}

// From 0 to 3; a shine without rings draws nothing, whatever its colour.
int Item::GetShineRings(uint32_t shine) {
	return (int)((shine >> 24) & 0x03);
}

bool Item::IsShineAdditive(uint32_t shine) {
	return ((shine >> 26) & 0x3F) == 0;
}

// Changes the colour and blending of all drawing that follows, so each call needs its EndShine
// with the colour returned here.
COLOR Item::BeginShine(uint32_t shine) {
	COLOR remembered = AD2D_Window::GetColor();
	// From 0 to just under 0.5, drawn anew at each call, so the alpha swings between half and
	// nearly all of the remembered one.
	float flicker = (float)(std::rand() % 1000) / 2000.0f;
	if (IsShineAdditive(shine))
		AD2D_Window::SetBlendFunc(BLEND_SRCALPHA, BLEND_ONE);
	else
		AD2D_Window::SetBlendFunc(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
	COLOR color = GetShineColor(shine);
	AD2D_Window::SetColor(color.r, color.g, color.b, remembered.a * (0.5f + flicker));
	return remembered;
}

void Item::EndShine(COLOR remembered) {
	// Only the colour was remembered: the blending goes to ordinary alpha, whatever it was before.
	AD2D_Window::SetBlendFunc(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
	AD2D_Window::SetColor(remembered.r, remembered.g, remembered.b, remembered.a);
}

void Item::PrintItem(AD2D_Window* gfx, Position pos, float x, float y, float width, float height, int direction) {
	PrintItemOfType(gfx, GetItemType(id), pos, x, y, width, height, direction);
}

// For a caller that has the type at hand and can spare the look-up. The count still comes from
// this item, so the type should be the one its number stands for.
void Item::PrintItemOfType(AD2D_Window* gfx, ItemType* type, Position pos, float x, float y, float width, float height, int direction) {
	if (!gfx || !type || !type->m_sprPtr)
		return;

	// The clock is asked only for an animated type (its lock costs more than the rest).
	int frame = type->m_anim > 1 ? GetFrame(type, RealTime::getTime()) : 0;
	int xp, yp;
	GetPatterns(type, count, pos, direction, xp, yp);

	// Layers are the outer loop, so that a higher layer covers the whole of the one below it,
	// across all cells.
	for (int l = 0; l < type->m_blend; l++)
		for (int px = 0; px < type->m_width; px++)
			for (int py = 0; py < type->m_height; py++) {
				uint32_t index = GetSpriteIndex(type, l, px, py, xp, yp, frame);
				if (index >= type->m_sprNum)
					continue;
				AD2D_Image* image = Sprites::GetSprite(type->m_sprPtr[index]);
				if (!image)
					continue;
				// A type larger than one cell reaches left and up from its square: px 1 is drawn
				// one width to the left of x.
				float left = x - px * width;
				float top = y - py * height;
				gfx->PutImage(left, top, left + width, top + height, *image);
			}
}

void Item::PrintItemShine(AD2D_Window* gfx, Position pos, float x, float y, float width, float height, int direction, uint32_t shine) {
	int rings = GetShineRings(shine);
	if (!gfx || rings == 0)
		return;

	COLOR remembered = BeginShine(shine);
	// The item is drawn once for each place, 16 times for two rings, each time slightly shifted
	// and in the shine's colour.
	for (int i = 0; i < 8 * rings; i++) {
		float sx, sy;
		GetShineOffset(i, sx, sy);
		PrintItem(gfx, pos, x + sx * width, y + sy * height, width, height, direction);
	}
	EndShine(remembered);
}


const char* Item::luaKind = "Item";

// The receive loop frees items at any time: the item is used only while the handle
// registry holds it (see LuaScript::UseHandle and the destructor).
int Item::LuaSetItemShine(lua_State* L) {
	// Fixes the stack at two values, a missing argument becoming nil. They are popped from the
	// top, so the shine, passed last, comes off first.
	lua_settop(L, 2);
	int64_t shine = LuaScript::NumberToInteger(LuaScript::PopNumber(L));
	double number = LuaScript::PopNumber(L);
	LuaScript::UseHandle(number, luaKind, [shine](void* item) { ((Item*)item)->SetShine((uint32_t)shine); });
	return 0;
}

int Item::LuaGetItemShine(lua_State* L) {
	lua_settop(L, 1);
	double number = LuaScript::PopNumber(L);
	// Stays 0 when the handle no longer leads to an item, and the script then gets 0.
	uint32_t shine = 0;
	LuaScript::UseHandle(number, luaKind, [&shine](void* item) { shine = ((Item*)item)->GetShine(); });
	LuaScript::PushNumber(L, (double)shine);
	return 1;
}

void Item::LuaRegisterFunctions(lua_State* L) {
	lua_register(L, "setItemShine", Item::LuaSetItemShine);
	lua_register(L, "getItemShine", Item::LuaGetItemShine);
}
