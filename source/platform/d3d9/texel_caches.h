#ifndef __PLATFORM_D3D9_TEXEL_CACHES_H_
#define __PLATFORM_D3D9_TEXEL_CACHES_H_

// Filtered texels and the opacity of textures, kept from draw to draw.
// A part of the rasterizer, included by raster.cpp alone: its names are that file's own.

#include <memory>

#include "platform/d3d9/raster_support.h"

namespace d3d9 {

namespace {

// The rows of a rectangle whose texels are kept, from its first row on: the
// rows before and after them are clear (every texel 0).
struct KeptRows {
	int first;
	int rows;
};

// Filtered texels of small rectangles, kept for the next draws that read the
// same content at the same places. A bordered line of text draws each glyph five
// times a pixel apart, so at the same place on its pixels, and window texts stand
// still from frame to frame: the bilinear filter, the costliest step of a small
// draw, then runs once. The key holds everything the texels are a function of:
// the texture's content version (a new one after every write to it), the filter,
// the address modes and each axis's taps (where the first pixel falls, the
// extent and the texture coordinates of the rectangle, the number of pixels).
class SampleCache {
public:
	struct Key {
		uint64_t version;
		// The snapped coordinates are within 2^30 of 0 (see COORD_LIMIT).
		int32_t offsetX;
		int32_t offsetY;
		int32_t extentX;
		int32_t extentY;
		// The vertices' texture coordinates, which are floats.
		float u0;
		float u1;
		float v0;
		float v1;
		int32_t count;
		int32_t rows;
		// Whether each axis wraps (bit 0 across, bit 1 down): any other
		// address mode clamps. Only filtered texels are kept.
		uint32_t wrap;
		uint32_t unused;
	};
	static_assert(sizeof(Key) % 8 == 0, "keys are hashed and compared as whole words");

	// Larger rectangles are rare and would push the glyphs out.
	static const int MAX_TEXELS = 1024;

	SampleCache() : ways(SETS * WAYS, 0), order(SETS, FIRST_ORDER) { }

	// The texels kept for key, null if there are none: the rows from its first
	// row on, count texels each, the rows before and after them clear.
	const uint32_t* Find(const Key& key, KeptRows& kept) {
		// The entry found or made last, compared before anything is hashed: the
		// four outline passes of a bordered glyph come one after the other.
		if (const uint32_t* found = FindLast(key, kept))
			return found;
		uint64_t hash = Hash(key);
		size_t set = Set(hash);
		uint64_t tag = Tag(hash);
		// Most look-ups miss (a sprite's is never kept): the small table of tags
		// answers them without a read of the ring, far off in memory.
		for (size_t way = 0; way < WAYS; way++) {
			size_t index = set * WAYS + way;
			if ((ways[index] & TAG_BITS) != tag)
				continue;
			uint32_t start = Start(ways[index]);
			// Written over: the entry is empty from now on.
			if (!Intact(start)) {
				ways[index] = 0;
				continue;
			}
			if (!SameKey(KeyAt(start), key))
				continue;
			Use(set, way);
			last = index;
			// Texels that the ring will soon reach again move to its head,
			// beside the others drawn in this frame.
			if (head - start > RING / 2 && head <= LAST_HEAD) {
				uint32_t n = Length(start, key);
				uint32_t moved = Place(n);
				if ((uint32_t)(moved + n - start) <= RING) {
					memcpy(ring + moved % RING, ring + start % RING, (size_t)n * 4);
					ways[index] = tag | moved;
					start = moved;
					head = moved + n;
					reach = std::max(reach, head);
				}
			}
			return Texels(start, kept);
		}
		return NULL;
	}

	// Find of the entry found or made last alone, with no hash: null unless
	// key is that entry's.
	const uint32_t* FindLast(const Key& key, KeptRows& kept) const {
		if (ways[last] != 0 && Intact(Start(ways[last])) && SameKey(KeyAt(Start(ways[last])), key))
			return Texels(Start(ways[last]), kept);
		return NULL;
	}

	// Where the entry found or made last begins, and the count of the ring's
	// restarts then, if the entry is key's.
	bool LastIs(const Key& key, uint32_t& start, uint32_t& lap) const {
		if (ways[last] == 0 || !Intact(Start(ways[last])) || !SameKey(KeyAt(Start(ways[last])), key))
			return false;
		start = Start(ways[last]);
		lap = restarts;
		return true;
	}

	// The texels of the entry that began at start, as Find gives them, if it
	// is still whole and key's: null if the ring has restarted since (lap is
	// the count of restarts then) or has written over it. Texels follow from
	// their key alone, so an entry that its set no longer names still holds
	// the right ones.
	const uint32_t* At(uint32_t start, uint32_t lap, const Key& key, KeptRows& kept) const {
		if (lap != restarts || !ring || !Intact(start) || !SameKey(KeyAt(start), key))
			return NULL;
		return Texels(start, kept);
	}

	// Whether the entry that began at start, when the ring had restarted lap
	// times, is still whole: the words written since cannot have reached it.
	// Its texels are then where they were when it was found or made.
	bool Holds(uint32_t start, uint32_t lap) const {
		return lap == restarts && Intact(start);
	}

	// memcmp without the call: the keys are whole words.
	static bool SameKey(const void* kept, const Key& key) {
		uint64_t x[sizeof(Key) / 8], y[sizeof(Key) / 8];
		memcpy(x, kept, sizeof(Key));
		memcpy(y, &key, sizeof(Key));
		uint64_t differ = 0;
		for (size_t i = 0; i < sizeof(Key) / 8; i++)
			differ |= x[i] ^ y[i];
		return differ == 0;
	}

	// Room for the texels of key, taking the place of what was kept longest
	// unused in its set; the caller fills all of it and then calls Trim before
	// the next call.
	uint32_t* Make(const Key& key) {
		if (!ring) {
			storage.reset(new uint32_t[RING + ALIGN]);
			ring = storage.get() + (ALIGN - (uintptr_t)storage.get() / 4 % ALIGN) % ALIGN;
		}
		uint32_t n = HEADER + (uint32_t)key.count * (uint32_t)key.rows;
		// Positions are counted in 32 bits: before they would come round to
		// those of entries still kept, everything kept is let go.
		if (head > LAST_HEAD) {
			std::fill(ways.begin(), ways.end(), 0);
			head = 0;
			reach = 0;
			restarts++;
		}
		uint64_t hash = Hash(key);
		size_t set = Set(hash);
		// An empty way, or else the one used longest ago.
		size_t way = order[set] >> 6;
		for (size_t other = 0; other < WAYS; other++)
			if (ways[set * WAYS + other] == 0) {
				way = other;
				break;
			}
		Use(set, way);
		size_t index = set * WAYS + way;
		uint32_t start = Place(n);
		ways[index] = Tag(hash) | start;
		uint32_t* entry = ring + start % RING;
		memcpy(entry, &key, sizeof(Key));
		entry[FIRST_ROW] = 0;
		entry[ROWS] = (uint32_t)key.rows;
		head = start + n;
		reach = std::max(reach, head);
		last = index;
		return entry + HEADER;
	}

	// The clear rows at the top and the bottom of the texels Make gave room for
	// let go, as a glyph's cell is clear above and below the letter; the texels
	// kept, as Find gives them.
	const uint32_t* Trim(KeptRows& kept) {
		uint32_t start = Start(ways[last]);
		uint32_t* entry = ring + start % RING;
		const uint32_t* texels = entry + HEADER;
		size_t count = (size_t)((const Key*)(const void*)entry)->count;
		uint32_t rows = entry[ROWS];
		auto clear = [&](uint32_t row) {
			uint32_t any = 0;
			for (size_t i = 0; i < count; i++)
				any |= texels[row * count + i];
			return any == 0;
		};
		uint32_t first = 0;
		while (first < rows && clear(first))
			first++;
		uint32_t end = rows;
		while (end > first && clear(end - 1))
			end--;
		if (first != 0)
			memmove(entry + HEADER, texels + first * count, (end - first) * count * 4);
		entry[FIRST_ROW] = first;
		entry[ROWS] = end - first;
		head = start + HEADER + (end - first) * (uint32_t)count;
		return Texels(start, kept);
	}

private:
	// Four ways a set: the glyphs of a frame are a thousand and more keys, and
	// where three of them meet in a set of two ways, as some always do, they
	// push each other out every frame and are filtered again each time.
	static const size_t SETS = 2048;
	static const size_t WAYS = 4;
	// The ways of a set from the one used last (the low two bits) to the one
	// used longest ago (the top two).
	static constexpr uint8_t FIRST_ORDER = 0xE4;
	static_assert(WAYS == 4, "four ways of two bits fill the order's byte");
	// Each entry is its key and then its texels, written one after the other
	// into a ring of this many words in the order they are drawn, which is the
	// order of the next frame's look-ups too: the texels of a text lie
	// together, and a key found is followed by the texels read next.
	static constexpr uint32_t RING = (uint32_t)1 << 20;
	// An entry's first line: the key, the first row kept and the number of
	// rows kept. Its texels begin on the next line.
	static constexpr uint32_t FIRST_ROW = sizeof(Key) / 4;
	static constexpr uint32_t ROWS = FIRST_ROW + 1;
	static constexpr uint32_t HEADER = 16;
	static constexpr uint32_t ALIGN = 16;
	static_assert(HEADER == ROWS + 1, "the header is a line");
	static_assert(RING >= 2 * ((uint32_t)MAX_TEXELS + HEADER + ALIGN), "an entry fits the ring");
	static constexpr uint32_t LAST_HEAD = 0xFFFFFFFFu - 2 * RING;
	static constexpr uint64_t TAG_BITS = 0xFFFFFFFF00000000ull;

	// Way moves to the front of its set's order: the ways before it move one
	// place back and those after it stay. The order holds each way once, so way
	// is found in it; its place is the first slot of two bits equal to it.
	void Use(size_t set, size_t way) {
		uint32_t from = order[set];
		uint32_t differ = from ^ ((uint32_t)way * 0x55u);
		uint32_t equal = ~(differ | (differ >> 1)) & 0x55u;
		unsigned shift = (unsigned)__builtin_ctz(equal | 0x100u);
		uint32_t before = from & ((1u << shift) - 1u);
		uint32_t after = shift < 8 ? from & (0xFFu << (shift + 2)) & 0xFFu : 0u;
		order[set] = (uint8_t)((uint32_t)way | (before << 2) | after);
	}

	uint32_t Length(uint32_t start, const Key& key) const {
		return HEADER + (uint32_t)key.count * ring[start % RING + ROWS];
	}

	// The start of n words at the head, on the next line, the rest of the ring
	// skipped if they would run past its end: an entry is one run.
	uint32_t Place(uint32_t n) const {
		uint32_t from = (head + ALIGN - 1) & ~(ALIGN - 1);
		uint32_t at = from % RING;
		return at + n > RING ? from + (RING - at) : from;
	}

	// Where in the ring an entry begins, counted from the first word written.
	static uint32_t Start(uint64_t way) {
		return (uint32_t)way;
	}

	// The words written since an entry was cannot have reached it. They are
	// counted to the furthest word written, not to the head: a Trim gives the
	// clear rows it lets go back to the head, but they were written over first.
	bool Intact(uint32_t start) const {
		return reach - start <= RING;
	}

	const void* KeyAt(uint32_t start) const {
		return ring + start % RING;
	}

	const uint32_t* Texels(uint32_t start, KeptRows& kept) const {
		const uint32_t* entry = ring + start % RING;
		kept.first = (int)entry[FIRST_ROW];
		kept.rows = (int)entry[ROWS];
		return entry + HEADER;
	}

	// The halves of each word multiplied, each with its own offsets, and the
	// products summed: the multiplications do not wait for each other as a
	// chain of them would. The sum is mixed after.
	static uint64_t Hash(const Key& key) {
		static const uint64_t OFFSETS[sizeof(Key) / 8] = { 0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull, 0x94D049BB133111EBull,
			0xD6E8FEB86659FD93ull, 0xA0761D6478BD642Full, 0xE7037ED1A0B428DBull, 0x8EBC6AF09C88C6E3ull };
		static_assert(sizeof(Key) == 56, "the key is seven words");
		uint64_t words[sizeof(Key) / 8];
		memcpy(words, &key, sizeof(Key));
		uint64_t hash = 0;
		for (size_t i = 0; i < sizeof(Key) / 8; i++) {
			uint64_t w = words[i] + OFFSETS[i];
			hash += (w & 0xFFFFFFFFull) * (w >> 32);
		}
		hash ^= hash >> 33;
		hash *= 0xFF51AFD7ED558CCDull;
		hash ^= hash >> 33;
		hash *= 0xC4CEB9FE1A85EC53ull;
		return hash ^ (hash >> 33);
	}

	static size_t Set(uint64_t hash) {
		return (size_t)((hash ^ (hash >> 32)) % SETS);
	}

	// In the high half of a way's word; never 0, so a word of 0 is an empty way.
	static uint64_t Tag(uint64_t hash) {
		return (hash & TAG_BITS) | ((uint64_t)1 << 32);
	}

	// Per way the tag of the key kept there and where its entry begins.
	std::vector<uint64_t> ways;
	// Per set its ways from the one used last to the one used longest ago.
	std::vector<uint8_t> order;
	size_t last = 0;
	std::unique_ptr<uint32_t[]> storage;
	// The ring within storage, from the start of a cache line.
	uint32_t* ring = NULL;
	// The words written so far, and where the next entry goes.
	uint32_t head = 0;
	// The furthest word written so far, which a Trim leaves where it is.
	uint32_t reach = 0;
	// How often the positions have started again from 0.
	uint32_t restarts = 0;
};

// Filtered texels of a few large rectangles under the same keys: a picture
// stretched over the window every frame, as the start screen's is, is filtered
// once while it stays, and is then blended as it is kept.
class LargeSampleCache {
public:
	// A window's picture: 800 by 600 is 480000. Two of them at most, 4 MB.
	static const int64_t MAX_TEXELS = (int64_t)1 << 19;

	const uint32_t* Find(const SampleCache::Key& key, KeptRows& kept) {
		for (Slot& slot : slots)
			if (slot.valid && memcmp(&slot.key, &key, sizeof(key)) == 0) {
				slot.used = ++clock;
				kept.first = 0;
				kept.rows = key.rows;
				return slot.texels.data();
			}
		return NULL;
	}

	// Room for the texels of key in the slot used longest ago; the caller fills
	// all of it before the next call.
	uint32_t* Make(const SampleCache::Key& key) {
		Slot* slot = &slots[0];
		for (Slot& other : slots)
			if (other.used < slot->used)
				slot = &other;
		slot->valid = true;
		slot->key = key;
		slot->used = ++clock;
		return Room(slot->texels, (size_t)key.count * key.rows);
	}

private:
	struct Slot {
		bool valid = false;
		SampleCache::Key key;
		uint64_t used = 0;
		std::vector<uint32_t> texels;
	};

	Slot slots[2];
	uint64_t clock = 0;
};

// The box of a texture's texels other than 0, kept by its content version.
// Sprites have clear margins, and an outfit part's mask is clear but for a band
// of its rows: a blend that leaves the target as it is under a texel of 0 need
// not go over the rest. A texture much larger than the draw that asks is not
// looked over (it would cost more than the draw saves): its box is then the whole.
class InkBoxes {
public:
	// Texels [x0, x1) by [y0, y1); empty (x0 == x1, y0 == y1) when all are 0.
	struct Box {
		int x0, y0, x1, y1;
	};

	Box Of(const Picture& tex, int64_t area) {
		const Entry& entry = entries[tex.version % ENTRIES];
		if (entry.version == tex.version && tex.version != 0)
			return entry.box;
		return Find(tex, area);
	}

private:
	// Of where the box is not kept: looked over and kept, or the whole.
	__attribute__((noinline)) Box Find(const Picture& tex, int64_t area) {
		const Box whole = { 0, 0, tex.width, tex.height };
		if (tex.version == 0 || tex.noAlpha || (int64_t)tex.width * tex.height > std::max<int64_t>(SMALL, 4 * area))
			return whole;
		Entry& entry = entries[tex.version % ENTRIES];
		Box box = { tex.width, tex.height, 0, 0 };
		for (int y = 0; y < tex.height; y++) {
			const uint32_t* row = (const uint32_t*)(const void*)(tex.bits + (size_t)y * tex.pitch);
			int first = 0;
			while (first < tex.width && row[first] == 0)
				first++;
			if (first == tex.width)
				continue;
			int last = tex.width - 1;
			while (row[last] == 0)
				last--;
			box.x0 = std::min(box.x0, first);
			box.x1 = std::max(box.x1, last + 1);
			box.y0 = std::min(box.y0, y);
			box.y1 = y + 1;
		}
		if (box.x0 >= box.x1)
			box = Box{ 0, 0, 0, 0 };
		entry.version = tex.version;
		entry.box = box;
		return box;
	}

	// As many as OpacityCache keeps, for the same textures.
	static const size_t ENTRIES = 4096;
	static constexpr int64_t SMALL = 256 * 256;
	struct Entry {
		uint64_t version = 0;
		Box box = { 0, 0, 0, 0 };
	};
	Entry entries[ENTRIES];
};

// Whether every texel of a texture is opaque, kept by its content version:
// window backgrounds are opaque pictures blended by their alpha, tile after
// tile, and are then copied. A texture much larger than the draw that asks is
// not looked over (it would cost more than the draw saves).
class OpacityCache {
public:
	bool Opaque(const Picture& tex, int64_t area) {
		if (tex.version == 0)
			return false;
		Entry& entry = entries[tex.version % ENTRIES];
		if (entry.version == tex.version)
			return entry.opaque;
		if ((int64_t)tex.width * tex.height > std::max<int64_t>(SMALL, 4 * area))
			return false;
		entry.version = tex.version;
		entry.opaque = true;
		for (int y = 0; y < tex.height && entry.opaque; y++) {
			const uint32_t* row = (const uint32_t*)(const void*)(tex.bits + (size_t)y * tex.pitch);
			uint32_t all = 0xFFFFFFFFu;
			for (int x = 0; x < tex.width; x++)
				all &= row[x];
			entry.opaque = (all >> 24) == 0xFFu;
		}
		return entry.opaque;
	}

private:
	// A frame draws from several hundred sprite textures, whose versions follow
	// one another: with fewer places they would push each other out, and each
	// would be looked over again every frame.
	static const size_t ENTRIES = 4096;
	static constexpr int64_t SMALL = 256 * 256;
	struct Entry {
		uint64_t version = 0;
		bool opaque = false;
	};
	Entry entries[ENTRIES];
};

}

}

#endif
