#ifndef __GAMEDATA_WRITER_H_
#define __GAMEDATA_WRITER_H_

// Writes a small but complete thing-type file and sprite file in the layout of
// a protocol version: the demo data of the tests, and the demo world's data
// that the generator tool writes.
// Header-only, so that the tool, the tests and later fixtures share one copy.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gd.h>

namespace gamedata {

// Thing numbers of the demo data. Items are numbered by their item id; the
// others count from 1 in their own group.
enum DemoItem : uint16_t {
	ITEM_GRASS = 100,		// ground, speed 150
	ITEM_STONE_FLOOR = 101,	// ground, speed 100
	ITEM_MUD = 102,			// ground, speed 250
	ITEM_WALL_H = 103,		// wall, horizontal
	ITEM_WALL_V = 104,		// wall, vertical
	ITEM_COINS = 105,		// stackable, 4 by 2 count patterns
	ITEM_FLASK = 106,		// fluid container, 4 by 2 fluid patterns
	ITEM_SPLASH = 107,		// splash, 4 by 2 fluid patterns
	ITEM_TREE = 108,		// 2 by 2 tiles
	ITEM_TORCH = 109,		// light of radius 6, colour 206
	ITEM_BACKPACK = 110,	// container
	ITEM_FIRE = 111,		// animated, 3 frames, light
	ITEM_TABLE = 112,		// raises what lies on it by 8 pixels
	ITEM_PICTURE = 113,		// hung on a wall: 3 direction patterns
	ITEM_LADDER = 114,		// ladder
	ITEM_BOOK = 115,		// writeable
	ITEM_ARCH = 116,		// drawn over creatures (top order 3)
	DEMO_LAST_ITEM = 116,
};

enum DemoOutfit : uint16_t {
	OUTFIT_CITIZEN = 1,		// colour template, 2 addons, mounted pattern, 3 frames
	OUTFIT_SLIME = 2,		// no template, animated while standing
	OUTFIT_HORSE = 3,		// a mount, displaced by 8 by 8 pixels
	OUTFIT_MAGE = 4,		// colour template, 2 addons
	DEMO_OUTFITS = 4,
};

enum DemoEffect : uint16_t {
	EFFECT_SPARKLE = 1,		// 4 frames
	EFFECT_EXPLOSION = 2,	// 3 frames, light
	DEMO_EFFECTS = 2,
};

enum DemoMissile : uint16_t {
	MISSILE_ARROW = 1,		// 3 by 3 direction patterns
	MISSILE_FIREBALL = 2,	// one picture in every direction, light
	DEMO_MISSILES = 2,
};

// The demo world adds things of its own after the demo data: the things a
// person recognises on a map, and one more outfit. The ids of the demo data
// stay as they are.
enum WorldItem : uint16_t {
	ITEM_WATER = 117,		// ground that blocks, 3 frames of waves
	ITEM_WOOD_FLOOR = 118,	// ground, speed 120
	ITEM_STAIRS_UP = 119,	// floor change
	ITEM_STAIRS_DOWN = 120,	// floor change
	ITEM_CHEST = 121,		// container that stays where it is
	ITEM_SWORD = 122,
	ITEM_AXE = 123,
	ITEM_SHOVEL = 124,
	ITEM_ROPE = 125,
	ITEM_SHIELD = 126,
	ITEM_BUSH = 127,		// blocks
	ITEM_FLOWERS = 128,
	ITEM_DUMMY = 129,		// a straw target, also shown as an item outfit
	WORLD_LAST_ITEM = 129,
};

enum WorldOutfit : uint16_t {
	OUTFIT_KNIGHT = 5,		// colour template, helmet and armour
	WORLD_OUTFITS = 5,
};

// One 32 by 32 RGBA picture; alpha 0 is transparent, anything else opaque.
struct Picture {
	std::vector<uint8_t> rgba;

	Picture() : rgba(32 * 32 * 4, 0) { }

	void Set(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
		if (x < 0 || y < 0 || x >= 32 || y >= 32)
			return;
		uint8_t* p = &rgba[(y * 32 + x) * 4];
		p[0] = r; p[1] = g; p[2] = b; p[3] = 255;
	}

	void Rect(int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
		for (int y = y0; y <= y1; y++)
			for (int x = x0; x <= x1; x++)
				Set(x, y, r, g, b);
	}

	void Circle(int cx, int cy, int radius, uint8_t r, uint8_t g, uint8_t b) {
		for (int y = cy - radius; y <= cy + radius; y++)
			for (int x = cx - radius; x <= cx + radius; x++)
				if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius)
					Set(x, y, r, g, b);
	}

	void Line(int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
		int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
		for (int i = 0; i <= steps; i++) {
			int x = steps ? x0 + (x1 - x0) * i / steps : x0;
			int y = steps ? y0 + (y1 - y0) * i / steps : y0;
			Set(x, y, r, g, b);
		}
	}
};

// One thing type, with its properties in the form the reader stores them.
struct ThingRecord {
	bool ground = false; uint16_t speed = 0;
	bool topItem1 = false, topItem2 = false, topItem3 = false;
	bool container = false, stackable = false, ladder = false, useable = false;
	bool writeable1 = false, writeable2 = false; uint16_t textLength = 0;
	bool fluid = false, multiType = false, blocking = false, notMoveable = false;
	bool blockMissiles = false, blockPathFind = false, pickupable = false;
	bool wall = false, horizontal = false, vertical = false, rotateable = false;
	bool light = false; uint16_t lightRadius = 0, lightColor = 0;
	bool hole = false;
	bool hasOffset = false; uint16_t xOffset = 0, yOffset = 0;
	bool hasHeight = false; uint16_t height = 0;
	bool drawWithHeightOffset = false, idleAnimated = false;
	bool minimap = false; uint16_t minimapColor = 0;
	bool action = false; uint16_t actionType = 0;
	bool floorChange = false;

	uint8_t width = 1, height_ = 1, skip = 0;
	uint8_t layers = 1, xdiv = 1, ydiv = 1, zdiv = 1, frames = 1;
	// Exactly width * height * layers * xdiv * ydiv * zdiv * frames ids.
	std::vector<uint16_t> sprites;

	size_t SpriteCount() const {
		return (size_t)width * height_ * layers * xdiv * ydiv * zdiv * frames;
	}

	// The index of a part, as the drawing addresses it.
	size_t Index(int px, int py, int layer, int x, int y, int z, int frame) const {
		return px + width * (py + height_ * (layer + layers * (x + xdiv * (y + ydiv * (z + zdiv * frame)))));
	}
};

struct GameData {
	std::vector<ThingRecord> items;		// from item id 100
	std::vector<ThingRecord> outfits;		// from look type 1
	std::vector<ThingRecord> effects;
	std::vector<ThingRecord> missiles;
	std::vector<Picture> pictures;		// sprite id = index + 1

	uint16_t AddPicture(const Picture& picture) {
		pictures.push_back(picture);
		return (uint16_t)pictures.size();
	}
};

// The flag numbers of a property, numbered as the layout of 860 to 909 does.
enum Flag : uint8_t {
	F_GROUND = 0, F_TOP1, F_TOP2, F_TOP3, F_CONTAINER, F_STACKABLE, F_LADDER, F_USEABLE,
	F_WRITEABLE1, F_WRITEABLE2, F_FLUID, F_MULTITYPE, F_BLOCKING, F_NOTMOVEABLE,
	F_BLOCKMISSILES, F_BLOCKPATHFIND, F_PICKUPABLE, F_WALL, F_HORIZONTAL, F_VERTICAL,
	F_ROTATEABLE, F_LIGHT, F_NOTHING22, F_HOLE, F_HASOFFSET, F_HASHEIGHT,
	F_DRAWWITHHEIGHTOFFSET, F_IDLEANIMATED, F_MINIMAP, F_ACTION, F_FLOORCHANGE,
};

// The byte a flag is written as in the layout of a protocol version: versions
// below 860 have an extra flag at 8, so everything from 8 up is one higher.
inline uint8_t FlagByte(Flag flag, uint16_t protocol) {
	if (protocol < 860 && flag >= 8)
		return (uint8_t)(flag + 1);
	return (uint8_t)flag;
}

inline void PutU8(std::vector<uint8_t>& out, uint8_t value) {
	out.push_back(value);
}

inline void PutU16(std::vector<uint8_t>& out, uint16_t value) {
	out.push_back((uint8_t)(value & 0xFF));
	out.push_back((uint8_t)(value >> 8));
}

inline void PutU32(std::vector<uint8_t>& out, uint32_t value) {
	PutU16(out, (uint16_t)(value & 0xFFFF));
	PutU16(out, (uint16_t)(value >> 16));
}

inline void EncodeThing(std::vector<uint8_t>& out, const ThingRecord& t, uint16_t protocol) {
	auto flag = [&](bool set, Flag f) {
		if (set)
			PutU8(out, FlagByte(f, protocol));
		return set;
	};
	if (flag(t.ground, F_GROUND)) PutU16(out, t.speed);
	flag(t.topItem1, F_TOP1);
	flag(t.topItem2, F_TOP2);
	flag(t.topItem3, F_TOP3);
	flag(t.container, F_CONTAINER);
	flag(t.stackable, F_STACKABLE);
	flag(t.ladder, F_LADDER);
	flag(t.useable, F_USEABLE);
	if (flag(t.writeable1, F_WRITEABLE1)) PutU16(out, t.textLength);
	if (flag(t.writeable2, F_WRITEABLE2)) PutU16(out, t.textLength);
	flag(t.fluid, F_FLUID);
	flag(t.multiType, F_MULTITYPE);
	flag(t.blocking, F_BLOCKING);
	flag(t.notMoveable, F_NOTMOVEABLE);
	flag(t.blockMissiles, F_BLOCKMISSILES);
	flag(t.blockPathFind, F_BLOCKPATHFIND);
	flag(t.pickupable, F_PICKUPABLE);
	flag(t.wall, F_WALL);
	flag(t.horizontal, F_HORIZONTAL);
	flag(t.vertical, F_VERTICAL);
	flag(t.rotateable, F_ROTATEABLE);
	if (flag(t.light, F_LIGHT)) { PutU16(out, t.lightRadius); PutU16(out, t.lightColor); }
	flag(t.hole, F_HOLE);
	if (flag(t.hasOffset, F_HASOFFSET)) { PutU16(out, t.xOffset); PutU16(out, t.yOffset); }
	if (flag(t.hasHeight, F_HASHEIGHT)) PutU16(out, t.height);
	flag(t.drawWithHeightOffset, F_DRAWWITHHEIGHTOFFSET);
	flag(t.idleAnimated, F_IDLEANIMATED);
	if (flag(t.minimap, F_MINIMAP)) PutU16(out, t.minimapColor);
	if (flag(t.action, F_ACTION)) PutU16(out, t.actionType);
	flag(t.floorChange, F_FLOORCHANGE);
	PutU8(out, 255);

	PutU8(out, t.width);
	PutU8(out, t.height_);
	if (t.width * t.height_ > 1)
		PutU8(out, t.skip);
	PutU8(out, t.layers);
	PutU8(out, t.xdiv);
	PutU8(out, t.ydiv);
	PutU8(out, t.zdiv);
	PutU8(out, t.frames);
	for (size_t i = 0; i < t.SpriteCount(); i++)
		PutU16(out, i < t.sprites.size() ? t.sprites[i] : 0);
}

// The whole thing-type file in the layout of the protocol version.
inline std::vector<uint8_t> EncodeDat(const GameData& data, uint16_t protocol) {
	std::vector<uint8_t> out;
	PutU32(out, 0x4D455600u | (protocol & 0xFF));
	PutU16(out, (uint16_t)(99 + data.items.size()));
	PutU16(out, (uint16_t)data.outfits.size());
	PutU16(out, (uint16_t)data.effects.size());
	PutU16(out, (uint16_t)data.missiles.size());
	const std::vector<ThingRecord>* groups[] = { &data.items, &data.outfits, &data.effects, &data.missiles };
	for (const std::vector<ThingRecord>* group : groups)
		for (const ThingRecord& thing : *group)
			EncodeThing(out, thing, protocol);
	return out;
}

// One sprite record: colour key, size, then runs of transparent and coloured pixels.
inline std::vector<uint8_t> EncodeSprite(const Picture& picture) {
	std::vector<uint8_t> runs;
	int i = 0;
	const int total = 32 * 32;
	while (i < total) {
		int transparent = 0;
		while (i + transparent < total && picture.rgba[(i + transparent) * 4 + 3] == 0)
			transparent++;
		if (i + transparent == total)
			break;
		int coloured = 0;
		while (i + transparent + coloured < total && picture.rgba[(i + transparent + coloured) * 4 + 3] != 0)
			coloured++;
		PutU16(runs, (uint16_t)transparent);
		PutU16(runs, (uint16_t)coloured);
		for (int k = 0; k < coloured; k++) {
			const uint8_t* p = &picture.rgba[(i + transparent + k) * 4];
			runs.insert(runs.end(), p, p + 3);
		}
		i += transparent + coloured;
	}
	std::vector<uint8_t> out = { 255, 0, 255 };
	PutU16(out, (uint16_t)runs.size());
	out.insert(out.end(), runs.begin(), runs.end());
	return out;
}

// The whole sprite file: signature, count, the offset of every id, the records.
inline std::vector<uint8_t> EncodeSpr(const GameData& data) {
	std::vector<uint8_t> out;
	uint32_t count = (uint32_t)data.pictures.size();
	PutU32(out, 0x4D455653u);
	PutU16(out, (uint16_t)count);
	std::vector<std::vector<uint8_t> > records;
	uint32_t offset = 6 + 4 * count;
	for (const Picture& picture : data.pictures) {
		records.push_back(EncodeSprite(picture));
		PutU32(out, offset);
		offset += (uint32_t)records.back().size();
	}
	for (const std::vector<uint8_t>& record : records)
		out.insert(out.end(), record.begin(), record.end());
	return out;
}


namespace demo {

struct RGB { uint8_t r, g, b; };

// The colours a fluid kind's pattern shows (patterns 0 to 7).
const RGB fluidColors[8] = {
	{ 200, 200, 220 }, { 40, 90, 230 }, { 180, 30, 30 }, { 120, 70, 30 },
	{ 60, 160, 40 }, { 230, 210, 60 }, { 240, 240, 240 }, { 140, 40, 160 },
};

inline Picture Ground(RGB base, RGB dots, int seed) {
	Picture p;
	p.Rect(0, 0, 31, 31, base.r, base.g, base.b);
	for (int i = 0; i < 24; i++)
		p.Set((seed * 7 + i * 13) % 32, (seed * 3 + i * 11) % 32, dots.r, dots.g, dots.b);
	return p;
}

inline Picture Wall(bool horizontal) {
	Picture p;
	if (horizontal) {
		p.Rect(0, 20, 31, 31, 110, 100, 90);
		for (int x = 0; x < 32; x += 8)
			p.Rect(x, 20, x, 31, 70, 60, 50);
	}
	else {
		p.Rect(20, 0, 31, 31, 110, 100, 90);
		for (int y = 0; y < 32; y += 8)
			p.Rect(20, y, 31, y, 70, 60, 50);
	}
	return p;
}

// The figure of a template outfit: head, body, legs and feet, with the face
// turned to a direction and the legs set by the walking frame.
inline Picture Figure(int direction, int frame, RGB cloth) {
	Picture p;
	int face[4][2] = { { 0, -2 }, { 2, 0 }, { 0, 2 }, { -2, 0 } };
	int stride = frame == 0 ? 0 : (frame == 1 ? 2 : -2);
	p.Rect(12, 19, 14, 25 + stride / 2, cloth.r / 2, cloth.g / 2, cloth.b / 2);		// legs
	p.Rect(17, 19, 19, 25 - stride / 2, cloth.r / 2, cloth.g / 2, cloth.b / 2);
	p.Rect(11, 26 + stride / 2, 14, 28 + stride / 2, 60, 40, 30);					// feet
	p.Rect(17, 26 - stride / 2, 20, 28 - stride / 2, 60, 40, 30);
	p.Rect(10, 10, 21, 18, cloth.r, cloth.g, cloth.b);								// body
	p.Circle(16, 6, 4, 220, 180, 150);												// head
	p.Set(16 + face[direction][0], 6 + face[direction][1], 40, 30, 30);
	return p;
}

// The colour template of the figure: yellow head, red body, green legs, blue feet.
inline Picture FigureTemplate(int frame) {
	Picture p;
	int stride = frame == 0 ? 0 : (frame == 1 ? 2 : -2);
	p.Rect(12, 19, 14, 25 + stride / 2, 0, 255, 0);
	p.Rect(17, 19, 19, 25 - stride / 2, 0, 255, 0);
	p.Rect(11, 26 + stride / 2, 14, 28 + stride / 2, 0, 0, 255);
	p.Rect(17, 26 - stride / 2, 20, 28 - stride / 2, 0, 0, 255);
	p.Rect(10, 10, 21, 18, 255, 0, 0);
	p.Circle(16, 6, 4, 255, 255, 0);
	return p;
}

// Fills the sprite ids of an outfit from a function of (layer, x, y, z, frame).
template<class F>
void FillOutfit(ThingRecord& t, F idOf) {
	t.sprites.assign(t.SpriteCount(), 0);
	for (int f = 0; f < t.frames; f++)
		for (int z = 0; z < t.zdiv; z++)
			for (int y = 0; y < t.ydiv; y++)
				for (int x = 0; x < t.xdiv; x++)
					for (int l = 0; l < t.layers; l++)
						t.sprites[t.Index(0, 0, l, x, y, z, f)] = idOf(l, x, y, z, f);
}

}

// The demo data: every kind of thing the client draws, with simple pictures.
inline GameData MakeDemoGameData() {
	using namespace demo;
	GameData data;

	auto item = [&](ThingRecord t) { data.items.push_back(t); return &data.items.back(); };
	auto single = [&](const Picture& p) { return std::vector<uint16_t>{ data.AddPicture(p) }; };

	ThingRecord t;
	t.ground = true; t.speed = 150; t.minimap = true; t.minimapColor = 24;
	t.sprites = single(Ground({ 60, 150, 50 }, { 40, 110, 30 }, 1));
	item(t);

	t = ThingRecord(); t.ground = true; t.speed = 100; t.minimap = true; t.minimapColor = 86;
	t.sprites = single(Ground({ 150, 150, 150 }, { 110, 110, 110 }, 2));
	item(t);

	t = ThingRecord(); t.ground = true; t.speed = 250; t.minimap = true; t.minimapColor = 121;
	t.sprites = single(Ground({ 110, 80, 40 }, { 80, 60, 30 }, 3));
	item(t);

	for (int h = 1; h >= 0; h--) {
		t = ThingRecord(); t.topItem2 = true; t.blocking = true; t.notMoveable = true;
		t.blockMissiles = true; t.blockPathFind = true; t.minimap = true; t.minimapColor = 129;
		t.horizontal = h == 1; t.vertical = h == 0;
		t.sprites = single(Wall(h == 1));
		item(t);
	}

	// Coins: a pile that grows with the count pattern.
	t = ThingRecord(); t.stackable = true; t.pickupable = true; t.xdiv = 4; t.ydiv = 2;
	for (int n = 0; n < 8; n++) {
		Picture p;
		for (int c = 0; c <= n; c++)
			p.Circle(10 + (c % 4) * 4, 24 - (c / 4) * 5 - (c % 2) * 2, 3, 230, 190, 40);
		t.sprites.push_back(data.AddPicture(p));
	}
	item(t);

	// A flask and a splash in the colour of each fluid pattern.
	t = ThingRecord(); t.fluid = true; t.pickupable = true; t.useable = true; t.xdiv = 4; t.ydiv = 2;
	for (int n = 0; n < 8; n++) {
		Picture p;
		p.Rect(13, 8, 18, 12, 200, 220, 230);
		p.Circle(16, 20, 7, 200, 220, 230);
		if (n > 0)
			p.Circle(16, 21, 5, fluidColors[n].r, fluidColors[n].g, fluidColors[n].b);
		t.sprites.push_back(data.AddPicture(p));
	}
	item(t);

	t = ThingRecord(); t.multiType = true; t.notMoveable = true; t.xdiv = 4; t.ydiv = 2;
	for (int n = 0; n < 8; n++) {
		Picture p;
		p.Circle(14, 18, 8, fluidColors[n].r, fluidColors[n].g, fluidColors[n].b);
		p.Circle(22, 22, 4, fluidColors[n].r, fluidColors[n].g, fluidColors[n].b);
		t.sprites.push_back(data.AddPicture(p));
	}
	item(t);

	// A tree of 2 by 2 tiles: the trunk in the item's own square, the crown
	// over the squares to the left and above.
	t = ThingRecord(); t.width = 2; t.height_ = 2; t.skip = 64; t.blocking = true; t.notMoveable = true;
	t.blockMissiles = true; t.blockPathFind = true; t.minimap = true; t.minimapColor = 18;
	t.sprites.assign(4, 0);
	for (int py = 0; py < 2; py++)
		for (int px = 0; px < 2; px++) {
			Picture p;
			// Part (px, py) covers the square px to the left and py above.
			int ox = (1 - px) * 32, oy = (1 - py) * 32;
			for (int y = 0; y < 32; y++)
				for (int x = 0; x < 32; x++) {
					int gx = ox + x, gy = oy + y;
					int dx = gx - 32, dy = gy - 26;
					if (dx * dx + dy * dy <= 24 * 24)
						p.Set(x, y, 30, 110 + (gx * 3 + gy) % 40, 40);
					if (gx >= 42 && gx <= 50 && gy >= 40)
						p.Set(x, y, 100, 70, 40);
				}
			t.sprites[t.Index(px, py, 0, 0, 0, 0, 0)] = data.AddPicture(p);
		}
	item(t);

	t = ThingRecord(); t.light = true; t.lightRadius = 6; t.lightColor = 206; t.pickupable = true; t.useable = true;
	{
		Picture p;
		p.Rect(15, 12, 17, 28, 120, 80, 40);
		p.Circle(16, 9, 3, 250, 180, 40);
		p.Set(16, 6, 255, 240, 120);
		t.sprites = single(p);
	}
	item(t);

	t = ThingRecord(); t.container = true; t.pickupable = true;
	{
		Picture p;
		p.Rect(9, 10, 23, 27, 140, 100, 50);
		p.Rect(11, 14, 21, 18, 110, 75, 35);
		p.Rect(14, 6, 18, 9, 140, 100, 50);
		t.sprites = single(p);
	}
	item(t);

	t = ThingRecord(); t.frames = 3; t.notMoveable = true; t.blockPathFind = true;
	t.light = true; t.lightRadius = 3; t.lightColor = 199;
	for (int f = 0; f < 3; f++) {
		Picture p;
		p.Circle(16, 22, 7, 230, 80, 20);
		p.Circle(16 + (f - 1) * 2, 16 - f, 5, 250, 160, 30);
		p.Circle(16 - (f - 1), 12 - f, 2, 255, 240, 120);
		t.sprites.push_back(data.AddPicture(p));
	}
	item(t);

	t = ThingRecord(); t.hasHeight = true; t.height = 8; t.blocking = true; t.notMoveable = true;
	{
		Picture p;
		p.Rect(4, 10, 27, 16, 150, 110, 60);
		p.Rect(5, 17, 7, 28, 120, 85, 45);
		p.Rect(24, 17, 26, 28, 120, 85, 45);
		t.sprites = single(p);
	}
	item(t);

	// A picture on a wall, one pattern per wall direction the tile gives.
	t = ThingRecord(); t.wall = true; t.notMoveable = true; t.xdiv = 3;
	for (int d = 0; d < 3; d++) {
		Picture p;
		int x0 = d == 2 ? 22 : 8, y0 = d == 1 ? 22 : 8;
		p.Rect(x0, y0, x0 + 9, y0 + 7, 90, 60, 30);
		p.Rect(x0 + 1, y0 + 1, x0 + 8, y0 + 6, 70 + d * 60, 140, 200 - d * 50);
		t.sprites.push_back(data.AddPicture(p));
	}
	item(t);

	t = ThingRecord(); t.ladder = true; t.topItem1 = true; t.notMoveable = true;
	t.action = true; t.actionType = 1; t.floorChange = true;
	{
		Picture p;
		p.Rect(9, 2, 10, 30, 130, 90, 40);
		p.Rect(21, 2, 22, 30, 130, 90, 40);
		for (int y = 5; y < 30; y += 6)
			p.Rect(11, y, 20, y, 150, 110, 60);
		t.sprites = single(p);
	}
	item(t);

	t = ThingRecord(); t.writeable1 = true; t.textLength = 512; t.pickupable = true; t.rotateable = true;
	{
		Picture p;
		p.Rect(9, 11, 23, 25, 120, 30, 40);
		p.Rect(10, 12, 22, 13, 240, 230, 200);
		t.sprites = single(p);
	}
	item(t);

	t = ThingRecord(); t.topItem3 = true; t.notMoveable = true;
	{
		Picture p;
		p.Rect(0, 0, 31, 5, 120, 110, 100);
		p.Rect(0, 6, 4, 31, 120, 110, 100);
		t.sprites = single(p);
	}
	item(t);

	// The citizen: figure and template per frame and direction, two addons laid
	// over it (a hat and a cape), and the same pictures when mounted.
	uint16_t figure[4][3], figureTemplate[3];
	for (int f = 0; f < 3; f++)
		figureTemplate[f] = 0;
	for (int d = 0; d < 4; d++)
		for (int f = 0; f < 3; f++)
			figure[d][f] = data.AddPicture(Figure(d, f, { 200, 200, 200 }));
	for (int f = 0; f < 3; f++)
		figureTemplate[f] = data.AddPicture(FigureTemplate(f));
	Picture hat, hatTemplate, cape, capeTemplate;
	hat.Rect(10, 0, 21, 2, 180, 180, 180);
	hatTemplate.Rect(10, 0, 21, 2, 255, 255, 0);
	cape.Rect(7, 10, 9, 22, 170, 170, 170);
	cape.Rect(22, 10, 24, 22, 170, 170, 170);
	capeTemplate.Rect(7, 10, 9, 22, 255, 0, 0);
	capeTemplate.Rect(22, 10, 24, 22, 255, 0, 0);
	uint16_t addon[2] = { data.AddPicture(hat), data.AddPicture(cape) };
	uint16_t addonTemplate[2] = { data.AddPicture(hatTemplate), data.AddPicture(capeTemplate) };

	t = ThingRecord(); t.layers = 2; t.xdiv = 4; t.ydiv = 3; t.zdiv = 2; t.frames = 3;
	demo::FillOutfit(t, [&](int l, int x, int y, int, int f) -> uint16_t {
		if (y == 0)
			return l == 0 ? figure[x][f] : figureTemplate[f];
		return l == 0 ? addon[y - 1] : addonTemplate[y - 1];
	});
	data.outfits.push_back(t);

	// The slime: three frames that play while it stands.
	t = ThingRecord(); t.idleAnimated = true; t.xdiv = 4; t.frames = 3;
	uint16_t slime[3];
	for (int f = 0; f < 3; f++) {
		Picture p;
		p.Circle(16, 22 - f, 8 + f, 80, 200, 90);
		p.Set(13, 19 - f, 20, 40, 20);
		p.Set(19, 19 - f, 20, 40, 20);
		slime[f] = data.AddPicture(p);
	}
	demo::FillOutfit(t, [&](int, int, int, int, int f) -> uint16_t { return slime[f]; });
	data.outfits.push_back(t);

	// The horse: one picture per direction for every frame.
	t = ThingRecord(); t.xdiv = 4; t.frames = 3; t.hasOffset = true; t.xOffset = 8; t.yOffset = 8;
	uint16_t horse[4];
	for (int d = 0; d < 4; d++) {
		Picture p;
		bool side = d == 1 || d == 3;
		if (side)
			p.Rect(4, 14, 27, 22, 140, 90, 50);
		else
			p.Rect(10, 8, 21, 26, 140, 90, 50);
		int hx = d == 1 ? 28 : (d == 3 ? 3 : 16), hy = d == 0 ? 5 : (d == 2 ? 28 : 12);
		p.Circle(hx, hy, 3, 120, 75, 40);
		p.Rect(9, 23, 10, 30, 90, 60, 30);
		p.Rect(21, 23, 22, 30, 90, 60, 30);
		horse[d] = data.AddPicture(p);
	}
	demo::FillOutfit(t, [&](int, int x, int, int, int) -> uint16_t { return horse[x]; });
	data.outfits.push_back(t);

	// The mage: a robe of its own under one template, with the citizen's addons.
	t = ThingRecord(); t.layers = 2; t.xdiv = 4; t.ydiv = 3; t.frames = 3;
	uint16_t robe[4];
	for (int d = 0; d < 4; d++) {
		Picture p = Figure(d, 0, { 150, 150, 190 });
		p.Rect(9, 10, 22, 27, 150, 150, 190);
		robe[d] = data.AddPicture(p);
	}
	Picture robeTemplate = FigureTemplate(0);
	robeTemplate.Rect(9, 10, 22, 25, 255, 0, 0);
	robeTemplate.Rect(9, 26, 22, 27, 0, 0, 255);
	uint16_t robeTemplateId = data.AddPicture(robeTemplate);
	demo::FillOutfit(t, [&](int l, int x, int y, int, int) -> uint16_t {
		if (y == 0)
			return l == 0 ? robe[x] : robeTemplateId;
		return l == 0 ? addon[y - 1] : addonTemplate[y - 1];
	});
	data.outfits.push_back(t);

	// Magic effects.
	t = ThingRecord(); t.frames = 4;
	for (int f = 0; f < 4; f++) {
		Picture p;
		int r = 3 + f * 3;
		for (int k = 0; k < 8; k++) {
			static const int dir[8][2] = { { 1, 0 }, { 1, 1 }, { 0, 1 }, { -1, 1 }, { -1, 0 }, { -1, -1 }, { 0, -1 }, { 1, -1 } };
			p.Set(16 + dir[k][0] * r, 16 + dir[k][1] * r, 150, 220, 255);
		}
		p.Circle(16, 16, 2 - f / 2, 255, 255, 255);
		t.sprites.push_back(data.AddPicture(p));
	}
	data.effects.push_back(t);

	t = ThingRecord(); t.frames = 3; t.light = true; t.lightRadius = 4; t.lightColor = 199;
	for (int f = 0; f < 3; f++) {
		Picture p;
		p.Circle(16, 16, 5 + f * 5, 240, 90 + f * 40, 20);
		p.Circle(16, 16, 2 + f * 3, 255, 230, 100);
		t.sprites.push_back(data.AddPicture(p));
	}
	data.effects.push_back(t);

	// Projectiles: 3 by 3 direction patterns, (1, 1) the one without a direction.
	t = ThingRecord(); t.xdiv = 3; t.ydiv = 3;
	for (int y = 0; y < 3; y++)
		for (int x = 0; x < 3; x++) {
			Picture p;
			int dx = x - 1, dy = y - 1;
			if (dx == 0 && dy == 0)
				p.Circle(16, 16, 2, 200, 200, 200);
			else {
				p.Line(16 - dx * 10, 16 - dy * 10, 16 + dx * 10, 16 + dy * 10, 150, 110, 60);
				p.Circle(16 + dx * 10, 16 + dy * 10, 1, 220, 220, 230);
			}
			t.sprites.push_back(data.AddPicture(p));
		}
	data.missiles.push_back(t);

	t = ThingRecord(); t.xdiv = 3; t.ydiv = 3; t.light = true; t.lightRadius = 2; t.lightColor = 199;
	{
		Picture p;
		p.Circle(16, 16, 6, 240, 100, 20);
		p.Circle(16, 16, 3, 255, 230, 120);
		uint16_t id = data.AddPicture(p);
		t.sprites.assign(9, id);
	}
	data.missiles.push_back(t);

	return data;
}

// The demo world's data: the demo data and the things of the world after it.
inline GameData MakeWorldGameData() {
	using namespace demo;
	GameData data = MakeDemoGameData();

	auto item = [&](ThingRecord t) { data.items.push_back(t); };
	auto single = [&](const Picture& p) { return std::vector<uint16_t>{ data.AddPicture(p) }; };

	// Water: waves that move over three frames.
	ThingRecord t;
	t.ground = true; t.speed = 500; t.blocking = true; t.blockPathFind = true; t.notMoveable = true;
	t.minimap = true; t.minimapColor = 40; t.frames = 3;
	for (int f = 0; f < 3; f++) {
		Picture p;
		p.Rect(0, 0, 31, 31, 30, 80, 170);
		for (int row = 0; row < 4; row++)
			for (int x = 0; x < 32; x++) {
				int y = row * 8 + 3 + ((x + f * 3 + row * 5) % 8 < 4 ? 0 : 1);
				if ((x + row * 7 + f * 2) % 12 < 6)
					p.Set(x, y, 120, 170, 230);
			}
		t.sprites.push_back(data.AddPicture(p));
	}
	item(t);

	// Wooden planks.
	t = ThingRecord(); t.ground = true; t.speed = 120; t.minimap = true; t.minimapColor = 121;
	{
		Picture p;
		p.Rect(0, 0, 31, 31, 150, 105, 60);
		for (int y = 0; y < 32; y += 8) {
			p.Rect(0, y, 31, y, 100, 65, 35);
			p.Rect((y * 3) % 32, y, (y * 3) % 32, y + 7, 100, 65, 35);
		}
		t.sprites = single(p);
	}
	item(t);

	// Stairs up: steps that grow lighter towards the top.
	t = ThingRecord(); t.topItem1 = true; t.notMoveable = true; t.floorChange = true;
	t.minimap = true; t.minimapColor = 210;
	{
		Picture p;
		for (int s = 0; s < 4; s++) {
			uint8_t c = (uint8_t)(170 - s * 25);
			p.Rect(4, 4 + s * 7, 27, 9 + s * 7, c, c, (uint8_t)(c - 10));
			p.Rect(4, 10 + s * 7, 27, 10 + s * 7, 60, 55, 50);
		}
		t.sprites = single(p);
	}
	item(t);

	// Stairs down: a dark opening with steps going into it.
	t = ThingRecord(); t.topItem1 = true; t.notMoveable = true; t.floorChange = true;
	t.minimap = true; t.minimapColor = 210;
	{
		Picture p;
		p.Rect(3, 3, 28, 28, 25, 20, 20);
		for (int s = 0; s < 3; s++) {
			uint8_t c = (uint8_t)(140 - s * 40);
			p.Rect(5, 5 + s * 8, 26, 9 + s * 8, c, c, c);
		}
		t.sprites = single(p);
	}
	item(t);

	// A chest: lid, box and a golden lock.
	t = ThingRecord(); t.container = true; t.notMoveable = true; t.blocking = true;
	{
		Picture p;
		p.Rect(5, 12, 26, 27, 130, 80, 35);
		p.Rect(5, 8, 26, 13, 160, 100, 45);
		p.Rect(5, 14, 26, 15, 90, 55, 25);
		p.Rect(5, 8, 6, 27, 100, 100, 110);
		p.Rect(25, 8, 26, 27, 100, 100, 110);
		p.Rect(14, 13, 17, 18, 230, 190, 40);
		t.sprites = single(p);
	}
	item(t);

	// A sword, an axe, a shovel, a rope and a shield.
	t = ThingRecord(); t.pickupable = true;
	{
		Picture p;
		p.Line(9, 23, 25, 7, 200, 200, 215);
		p.Line(10, 23, 26, 7, 160, 160, 175);
		p.Line(6, 20, 12, 26, 190, 150, 40);
		p.Line(5, 27, 8, 24, 110, 70, 30);
		t.sprites = single(p);
	}
	item(t);

	t = ThingRecord(); t.pickupable = true;
	{
		Picture p;
		p.Line(8, 27, 22, 8, 130, 90, 45);
		p.Line(9, 27, 23, 8, 110, 75, 35);
		p.Rect(19, 5, 27, 12, 180, 180, 190);
		p.Rect(25, 4, 28, 14, 210, 210, 220);
		t.sprites = single(p);
	}
	item(t);

	t = ThingRecord(); t.pickupable = true; t.useable = true;
	{
		Picture p;
		p.Line(10, 6, 19, 20, 130, 90, 45);
		p.Line(11, 6, 20, 20, 110, 75, 35);
		p.Rect(8, 4, 13, 5, 130, 90, 45);
		p.Rect(17, 19, 24, 27, 150, 150, 160);
		p.Rect(18, 27, 23, 28, 120, 120, 130);
		t.sprites = single(p);
	}
	item(t);

	t = ThingRecord(); t.pickupable = true; t.useable = true;
	{
		Picture p;
		for (int r = 9; r >= 3; r -= 3) {
			for (int a = 0; a < 64; a++) {
				double angle = a * 3.14159265 / 32;
				int x = 16 + (int)(r * cos(angle)), y = 18 + (int)(r * 0.7 * sin(angle));
				p.Set(x, y, 170, 130, 70);
				p.Set(x, y + 1, 130, 95, 50);
			}
		}
		t.sprites = single(p);
	}
	item(t);

	t = ThingRecord(); t.pickupable = true;
	{
		Picture p;
		p.Circle(16, 16, 11, 150, 150, 160);
		p.Circle(16, 16, 9, 140, 90, 40);
		p.Rect(15, 7, 17, 25, 170, 170, 180);
		p.Rect(7, 15, 25, 17, 170, 170, 180);
		p.Circle(16, 16, 2, 230, 190, 40);
		t.sprites = single(p);
	}
	item(t);

	// A bush and a patch of flowers.
	t = ThingRecord(); t.blocking = true; t.notMoveable = true; t.blockPathFind = true;
	t.minimap = true; t.minimapColor = 18;
	{
		Picture p;
		p.Circle(12, 20, 8, 40, 120, 40);
		p.Circle(21, 19, 8, 35, 110, 35);
		p.Circle(16, 13, 8, 50, 135, 45);
		for (int i = 0; i < 12; i++)
			p.Set(8 + (i * 7) % 17, 9 + (i * 5) % 16, 80, 170, 70);
		t.sprites = single(p);
	}
	item(t);

	t = ThingRecord(); t.notMoveable = true;
	{
		Picture p;
		const RGB petals[4] = { { 230, 60, 60 }, { 240, 220, 60 }, { 240, 240, 250 }, { 180, 90, 220 } };
		for (int i = 0; i < 7; i++) {
			int x = 5 + (i * 11) % 22, y = 6 + (i * 9) % 20;
			p.Line(x, y + 2, x, y + 5, 40, 120, 40);
			p.Circle(x, y, 1, petals[i % 4].r, petals[i % 4].g, petals[i % 4].b);
		}
		t.sprites = single(p);
	}
	item(t);

	// A straw target on a post.
	t = ThingRecord(); t.blocking = true; t.notMoveable = true;
	{
		Picture p;
		p.Rect(15, 14, 16, 30, 110, 75, 35);
		p.Rect(8, 14, 23, 16, 110, 75, 35);
		p.Circle(16, 9, 5, 210, 180, 90);
		p.Rect(11, 16, 20, 24, 210, 180, 90);
		p.Circle(16, 20, 2, 200, 40, 40);
		t.sprites = single(p);
	}
	item(t);

	// The knight: the figure with a helmet and armour, under its own template.
	uint16_t knight[4][3], knightTemplate[3];
	for (int d = 0; d < 4; d++)
		for (int f = 0; f < 3; f++) {
			Picture p = Figure(d, f, { 170, 170, 185 });
			p.Rect(11, 1, 20, 5, 150, 150, 165);		// helmet
			p.Rect(10, 10, 21, 12, 120, 120, 135);		// shoulders
			p.Rect(15, 13, 16, 18, 200, 170, 50);		// a golden seam
			knight[d][f] = data.AddPicture(p);
		}
	for (int f = 0; f < 3; f++) {
		Picture p = FigureTemplate(f);
		p.Rect(11, 1, 20, 5, 255, 255, 0);
		knightTemplate[f] = data.AddPicture(p);
	}
	t = ThingRecord(); t.layers = 2; t.xdiv = 4; t.frames = 3;
	FillOutfit(t, [&](int l, int x, int, int, int f) -> uint16_t {
		return l == 0 ? knight[x][f] : knightTemplate[f];
	});
	data.outfits.push_back(t);
	return data;
}

inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
	FILE* f = fopen(path.c_str(), "wb");
	if (!f)
		return false;
	bool ok = bytes.empty() || fwrite(&bytes[0], 1, bytes.size(), f) == bytes.size();
	return fclose(f) == 0 && ok;
}

// Writes folder/items.dat and folder/items.spr of the demo data for a protocol version.
inline bool WriteDemoGameData(const std::string& folder, uint16_t protocol) {
	GameData data = MakeDemoGameData();
	return WriteFile(folder + "/items.dat", EncodeDat(data, protocol)) &&
		WriteFile(folder + "/items.spr", EncodeSpr(data));
}

// Writes folder/items.dat and folder/items.spr of the demo world for a protocol version.
inline bool WriteWorldGameData(const std::string& folder, uint16_t protocol) {
	GameData data = MakeWorldGameData();
	return WriteFile(folder + "/items.dat", EncodeDat(data, protocol)) &&
		WriteFile(folder + "/items.spr", EncodeSpr(data));
}

// The particle kinds of the demo data, one per magic effect: definition n
// belongs to effect n + 1.
struct ParticleRecord {
	uint16_t count;
	uint16_t lookType;
	uint8_t color[4];
	uint16_t liveTime;
	uint16_t speed;
};

inline std::vector<ParticleRecord> DemoParticles() {
	return {
		{ 8, 0, { 255, 255, 160, 255 }, 800, 200 },		// EFFECT_SPARKLE: pale yellow stars
		{ 12, 1, { 255, 120, 40, 255 }, 1000, 300 },	// EFFECT_EXPLOSION: orange sparks
	};
}

// A white picture of side by side pixels, so that the particle's colour tints it:
// a star (image 0) or a round spark (any other).
inline std::vector<uint8_t> ParticlePNG(uint16_t lookType, int side) {
	gdImagePtr image = gdImageCreateTrueColor(side, side);
	if (!image)
		return std::vector<uint8_t>();
	gdImageSaveAlpha(image, 1);
	gdImageAlphaBlending(image, 0);
	int clear = gdTrueColorAlpha(0, 0, 0, gdAlphaTransparent);
	int white = gdTrueColorAlpha(255, 255, 255, gdAlphaOpaque);
	gdImageFilledRectangle(image, 0, 0, side - 1, side - 1, clear);
	int c = side / 2;
	if (lookType == 0) {
		gdImageLine(image, c, 0, c, side - 1, white);
		gdImageLine(image, 0, c, side - 1, c, white);
		gdImageFilledRectangle(image, c - 1, c - 1, c + 1, c + 1, white);
	}
	else
		gdImageFilledEllipse(image, c, c, side - 2, side - 2, white);

	int size = 0;
	void* png = gdImagePngPtr(image, &size);
	gdImageDestroy(image);
	std::vector<uint8_t> bytes;
	if (png)
		bytes.assign((uint8_t*)png, (uint8_t*)png + size);
	gdFree(png);
	return bytes;
}

inline std::string ParticleINI(const ParticleRecord& p) {
	auto q = [](int value) { return "\"" + std::to_string(value) + "\""; };
	return "COUNT = " + q(p.count) + "\n" +
		"LOOKTYPE = " + q(p.lookType) + "\n" +
		"COLOR = " + q(p.color[0]) + ", " + q(p.color[1]) + ", " + q(p.color[2]) + ", " + q(p.color[3]) + "\n" +
		"LIVETIME = " + q(p.liveTime) + "\n" +
		"SPEED = " + q(p.speed) + "\n";
}

// Writes folder/particles/particle<n>.png and .ini of the demo particle kinds.
inline bool WriteDemoParticles(const std::string& folder) {
	std::string dir = folder + "/particles";
	mkdir(dir.c_str(), 0777);
	std::vector<ParticleRecord> records = DemoParticles();
	for (size_t n = 0; n < records.size(); n++) {
		std::string base = dir + "/particle" + std::to_string(n);
		std::vector<uint8_t> png = ParticlePNG((uint16_t)n, 8);
		std::string ini = ParticleINI(records[n]);
		if (png.empty() || !WriteFile(base + ".png", png) ||
			!WriteFile(base + ".ini", std::vector<uint8_t>(ini.begin(), ini.end())))
			return false;
	}
	return true;
}

}

#endif
