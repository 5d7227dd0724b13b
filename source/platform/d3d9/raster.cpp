#include "platform/d3d9/raster.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/d3d9/raster_sampling.h"
#include "platform/d3d9/raster_shader.h"
#include "platform/d3d9/raster_support.h"
#include "platform/d3d9/texel_caches.h"

namespace d3d9 {

namespace {

// The pixels [x0, x1) by [y0, y1) whose centres lie inside the rectangle with
// fixed-point corners X0 < X1, Y0 < Y1 under the top-left rule, cut to the clip.
inline bool PixelSpan(const RasterState& state, int64_t X0, int64_t Y0, int64_t X1, int64_t Y1, int& x0, int& y0, int& x1, int& y1) {
	x0 = (int)std::max<int64_t>(state.clipX0, CeilSubpixels(X0));
	x1 = (int)std::min<int64_t>(state.clipX1, CeilSubpixels(X1));
	y0 = (int)std::max<int64_t>(state.clipY0, CeilSubpixels(Y0));
	y1 = (int)std::min<int64_t>(state.clipY1, CeilSubpixels(Y1));
	return x0 < x1 && y0 < y1;
}

// Whether pixel i of each axis of a rectangle reads texel first + i alone, with
// no weight on another, whichever the filter: one texel per pixel on texel
// centres, inside the texture. Where a tap of AxisTaps::Make falls is t0 * size +
// (offset / SUBPIXELS + i) * D - 0.5 in texels for linear filtering (plus one half
// for the nearest texel), D the texels per pixel; within 1/1024 of first + i the
// tap is texel first + i at weight 0 either way. The bounds below hold the phase
// and the drift of D over the axis within 1/4096 each, and the coordinates small
// enough that the rounding of doubles adds far less than the rest of the margin.
// The offsets are never negative (a rectangle's first pixel centre is inside it).
// Both axes side by side, with one branch for the answer.
inline bool TexelPerPixel(const int64_t offset[2], const int64_t extent[2], const double t0[2], const double t1[2],
	const int size[2], const int count[2], int first[2]) {
#if defined(__SSE2__)
	// First what the drift's bound asks of the first axis alone, in a few
	// instructions: a glyph is scaled and fails it.
	double extentX = (double)extent[0];
	if (!(std::fabs((t1[0] - t0[0]) * size[0] * SUBPIXELS - extentX) < extentX * (1.0 / 4096)))
		return false;
	const __m128d absolute = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
	__m128d from = _mm_loadu_pd(t0), to = _mm_loadu_pd(t1);
	__m128d sizes = _mm_cvtepi32_pd(_mm_loadl_epi64((const __m128i*)(const void*)size));
	__m128d counts = _mm_cvtepi32_pd(_mm_loadl_epi64((const __m128i*)(const void*)count));
	__m128d extents = _mm_set_pd((double)extent[1], (double)extent[0]);
	__m128d offsets = _mm_mul_pd(_mm_set_pd((double)offset[1], (double)offset[0]), _mm_set1_pd(1.0 / SUBPIXELS));
	// Also false for a NaN.
	__m128d ok = _mm_and_pd(_mm_cmple_pd(_mm_and_pd(from, absolute), _mm_set1_pd(64.0)),
		_mm_cmple_pd(_mm_and_pd(to, absolute), _mm_set1_pd(64.0)));
	ok = _mm_and_pd(ok, _mm_cmple_pd(sizes, _mm_set1_pd(65536.0)));
	__m128d drift = _mm_and_pd(_mm_sub_pd(_mm_mul_pd(_mm_mul_pd(_mm_sub_pd(to, from), sizes), _mm_set1_pd((double)SUBPIXELS)), extents), absolute);
	ok = _mm_and_pd(ok, _mm_cmplt_pd(_mm_mul_pd(drift, _mm_add_pd(offsets, counts)), _mm_mul_pd(extents, _mm_set1_pd(1.0 / 4096))));
	__m128d phase = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(from, sizes), offsets), _mm_set1_pd(0.5));
	// The nearest whole number: the sum cut toward zero, less one where that
	// went up. Past the bounds above the numbers are of no matter.
	__m128d up = _mm_add_pd(phase, _mm_set1_pd(0.5));
	__m128d cut = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(up, _mm_set1_pd(-1.0e9)), _mm_set1_pd(1.0e9))));
	__m128d k = _mm_sub_pd(cut, _mm_and_pd(_mm_cmpgt_pd(cut, up), _mm_set1_pd(1.0)));
	ok = _mm_and_pd(ok, _mm_cmplt_pd(_mm_and_pd(_mm_sub_pd(phase, k), absolute), _mm_set1_pd(1.0 / 4096)));
	ok = _mm_and_pd(ok, _mm_and_pd(_mm_cmpge_pd(k, _mm_setzero_pd()), _mm_cmple_pd(_mm_add_pd(k, counts), sizes)));
	if (_mm_movemask_pd(ok) != 3)
		return false;
	_mm_storel_epi64((__m128i*)(void*)first, _mm_cvttpd_epi32(k));
	return true;
#else
	for (int axis = 0; axis < 2; axis++) {
		if (!(std::fabs(t0[axis]) <= 64.0 && std::fabs(t1[axis]) <= 64.0) || size[axis] > 65536)
			return false;
		double offsets = (double)offset[axis] / SUBPIXELS;
		double extents = (double)extent[axis];
		if (!(std::fabs((t1[axis] - t0[axis]) * size[axis] * SUBPIXELS - extents) * (offsets + count[axis]) < extents / 4096.0))
			return false;
		double phase = t0[axis] * size[axis] + offsets - 0.5;
		double up = phase + 0.5;
		int64_t k = (int64_t)up;
		if ((double)k > up)
			k--;
		if (!(std::fabs(phase - (double)k) < 1.0 / 4096.0) || k < 0 || k + count[axis] > size[axis])
			return false;
		first[axis] = (int)k;
	}
	return true;
#endif
}

// Rows of count source words (texels, or pixels after stage 0) blended onto
// the target's rows from (x0, y0) on; stage 0 applied when it changes them.
void BlendRows(const Shader& shader, const RasterState& state, int x0, int y0, int rows, int count,
	const uint32_t* texels, D3DCOLOR color, size_t srcPitch) {
	const Picture& target = state.target;
	bool passes = shader.PassesTexel(color);
	static thread_local std::vector<uint32_t> span;
	uint8_t* at = target.bits + (size_t)y0 * target.pitch + (size_t)x0 * 4;
	if (passes)
		shader.BlendRect(at, target.pitch, texels, srcPitch, count, rows);
	else
		shader.CombineAndBlendRect(at, target.pitch, texels, srcPitch, count, rows, color,
			shader.CombinesIntoSpan(color) ? Room(span, count) : NULL);
}

void BlendRows(const Shader& shader, const RasterState& state, int x0, int y0, int rows, int count,
	const uint32_t* texels, D3DCOLOR color) {
	BlendRows(shader, state, x0, y0, rows, count, texels, color, (size_t)count * 4);
}

// The pixels [cx0, cx1) by [cy0, cy1) of a rectangle of rows by count texels
// from (x0, y0) on blended from its kept rows, and from its clear rows too where
// they would change the target.
void BlendKept(const Shader& shader, const RasterState& state, int x0, int y0, int rows, int count,
	const uint32_t* texels, const KeptRows& kept, D3DCOLOR color, int cx0, int cy0, int cx1, int cy1) {
	int width = cx1 - cx0;
	int first = y0 + kept.first, after = first + kept.rows;
	int from = std::max(first, cy0), to = std::min(after, cy1);
	if (from < to)
		BlendRows(shader, state, cx0, from, to - from, width, texels + (size_t)(from - first) * count + (cx0 - x0), color,
			(size_t)count * 4);
	if (shader.LeavesClearTexels() || kept.rows == rows)
		return;
	static thread_local std::vector<uint32_t> clear;
	uint32_t* zeros = Room(clear, width);
	std::fill(zeros, zeros + width, 0u);
	if (cy0 < std::min(first, cy1))
		BlendRows(shader, state, cx0, cy0, std::min(first, cy1) - cy0, width, zeros, color, 0);
	if (std::max(after, cy0) < cy1)
		BlendRows(shader, state, cx0, std::max(after, cy0), cy1 - std::max(after, cy0), width, zeros, color, 0);
}

// Room for the source pixels of one row of a rectangle, the thread's own.
uint32_t* RowRoom(int count) {
	static thread_local std::vector<uint32_t> buffer;
	return Room(buffer, (size_t)count);
}

// Rows of count texels read as they stand in the texture from texels on, one
// texture row after the other, blended onto the target's from (x0, y0) on;
// passes is shader.PassesTexel(color), area the pixels of the whole draw. Not
// for textures without alpha, nor for texels with red in the low byte that stage
// 0 changes.
inline void BlendTexelsAsTheyStand(const Shader& shader, const RasterState& state, int x0, int y0, int count, int rows,
	const uint8_t* texels, bool passes, D3DCOLOR color, int64_t area) {
	static thread_local OpacityCache opacity;
	const Picture& target = state.target;
	const Picture& tex = *state.texture;
	bool copy = passes && shader.AlphaBlends() && opacity.Opaque(tex, area);
	uint8_t* at = target.bits + (size_t)y0 * target.pitch + (size_t)x0 * 4;
	const uint32_t* source = (const uint32_t*)(const void*)texels;
	if (copy)
		shader.CopyOpaqueRect(at, target.pitch, source, tex.pitch, count, rows, tex.swapRB);
	else if (tex.swapRB)
		shader.BlendSwappedRect(at, target.pitch, source, tex.pitch, count, rows);
	else if (passes)
		shader.BlendRect(at, target.pitch, source, tex.pitch, count, rows);
	else
		shader.CombineAndBlendRect(at, target.pitch, source, tex.pitch, count, rows, color, RowRoom(count));
}

// Where the filtered texels of glyphs were kept in the sample cache, by a quick
// hash of their keys. Text draws each glyph five times at the same place between
// pixels (four outline passes and its face) and the same letters again and
// again: the entry is then found by its key alone, with no taps, no hash of the
// whole key and no search of its set. An entry is checked against the ring
// before use, so a place written over or taken by another key is never read.
class GlyphPlaces {
public:
	struct Place {
		SampleCache::Key key;
		uint32_t start;
		uint32_t lap;
	};

	// A glyph drawn lately from kept texels, by its texture coordinates: the
	// outline passes of a glyph follow one another, and its face follows the
	// outline passes of the whole text. The texels are where they were while
	// the entry that began at start is whole (see SampleCache::Holds); texels
	// null for none.
	struct Recent {
		const uint32_t* texels = NULL;
		KeptRows kept = {};
		int64_t X0 = 0, Y0 = 0, extentX = 0, extentY = 0;
		int x0 = 0, y0 = 0, count = 0, rows = 0;
		// The bits of u0, v0, u1 and v1.
		uint32_t coords[4] = {};
		uint64_t version = 0;
		// The pipeline states' number (see RasterState::pipelineSerial).
		uint64_t serial = 0;
		uint32_t start = 0;
		uint32_t lap = 0;
	};

	Recent& RecentFor(const uint32_t coords[4]) {
		uint32_t h = coords[0] * 0x9E3779B1u ^ coords[1] * 0x85EBCA77u ^ coords[2] * 0xC2B2AE3Du;
		return recents[(h ^ (h >> 16)) % RECENTS];
	}

	Place& For(const SampleCache::Key& key) {
		uint32_t u, v;
		memcpy(&u, &key.u0, 4);
		memcpy(&v, &key.v0, 4);
		uint32_t h = u * 0x9E3779B1u ^ v * 0x85EBCA77u ^ (uint32_t)key.offsetX * 0xC2B2AE3Du ^
			(uint32_t)key.offsetY * 0x27D4EB2Fu ^ (uint32_t)key.extentX * 0x165667B1u ^ (uint32_t)key.version;
		h ^= h >> 16;
		h *= 0x7FEB352Du;
		h ^= h >> 15;
		return places[h % PLACES];
	}

private:
	// A frame's text has several hundred glyphs at different places between
	// pixels.
	static const size_t PLACES = 4096;
	// More than the letters of a line of text.
	static const size_t RECENTS = 256;
	Recent recents[RECENTS];
	// A key of version 0 is never looked for: every place starts empty.
	Place places[PLACES] = {};
};

// The thread's kept texels, taps and glyph places in one object: one check that
// it is made for them all, as every sampled draw reaches the first of them.
struct SampleCaches {
	SampleCache cache;
	LargeSampleCache large;
	TapCache columnTaps;
	TapCache rowTaps;
	std::vector<uint32_t> block;
	GlyphPlaces glyphs;
};

SampleCaches& ThreadSampleCaches() {
	static thread_local SampleCaches caches;
	return caches;
}

// The key of the filtered texels of the rectangle from (X0, Y0) to (X1, Y1),
// read from (x0, y0) on, count by rows pixels: false where the key would not
// hold exactly what they follow from.
inline bool SampleKey(const RasterState& state, uint64_t version, int64_t X0, int64_t Y0, int64_t X1, int64_t Y1,
	double u0, double u1, double v0, double v1, int x0, int y0, int count, int rows, SampleCache::Key& key) {
	int64_t offsetX = (int64_t)x0 * SUBPIXELS - X0;
	int64_t offsetY = (int64_t)y0 * SUBPIXELS - Y0;
	key.version = version;
	key.offsetX = (int32_t)offsetX;
	key.offsetY = (int32_t)offsetY;
	key.extentX = (int32_t)(X1 - X0);
	key.extentY = (int32_t)(Y1 - Y0);
	key.u0 = (float)u0;
	key.u1 = (float)u1;
	key.v0 = (float)v0;
	key.v1 = (float)v1;
	key.count = count;
	key.rows = rows;
	key.wrap = (state.pipeline.addressU == D3DTADDRESS_WRAP ? 1u : 0u) | (state.pipeline.addressV == D3DTADDRESS_WRAP ? 2u : 0u);
	key.unused = 0;
	// A NaN is never equal.
	return key.offsetX == offsetX && key.offsetY == offsetY && key.extentX == X1 - X0 && key.extentY == Y1 - Y0 &&
		(double)key.u0 == u0 && (double)key.u1 == u1 && (double)key.v0 == v0 && (double)key.v1 == v1;
}

// DrawRectFixed for the pixels [x0, x1) by [y0, y1) of the rectangle, none
// empty, where its texels are not read as they stand: a rectangle without a
// texture, or one whose texels are sampled. Apart from the common case, so that
// sprites and window tiles pay for none of its set-up.
__attribute__((noinline)) void DrawRectSampled(const Shader& shader, const RasterState& state, int64_t X0, int64_t Y0,
	int64_t X1, int64_t Y1, double u0, double u1, double v0, double v1, D3DCOLOR color, int x0, int y0, int x1, int y1) {
	const Picture& target = state.target;
	int count = x1 - x0;
	int rowCount = y1 - y0;

	if (!state.texture) {
		// The source pixels of one row, after stage 0.
		uint32_t* span = RowRoom(count);
		std::fill(span, span + count, shader.Combine(0xFFFFFFFFu, color));
		shader.BlendRect(target.bits + (size_t)y0 * target.pitch + (size_t)x0 * 4, target.pitch, span, 0, count, rowCount);
		return;
	}

	const Picture& tex = *state.texture;
	int64_t offsetX = (int64_t)x0 * SUBPIXELS - X0;
	int64_t offsetY = (int64_t)y0 * SUBPIXELS - Y0;
	// With one filter both ways the texels per pixel do not matter.
	bool linear = state.pipeline.minFilter == D3DTEXF_LINEAR;
	if (state.pipeline.minFilter != state.pipeline.magFilter) {
		double width = (double)(X1 - X0);
		double height = (double)(Y1 - Y0);
		double texelsX = std::fabs((u1 - u0) * tex.width * SUBPIXELS / width);
		double texelsY = std::fabs((v1 - v0) * tex.height * SUBPIXELS / height);
		linear = UseLinear(state, std::max(texelsX, texelsY));
	}

	// A small rectangle cut by the clip (a viewport's edge, a band of rows that
	// another thread draws) is filtered and kept whole: a pixel's texel follows
	// from where the pixel lies alone, so the pieces of a glyph, and its outline
	// passes a pixel apart, meet the same kept texels. Its pixels [cx0, cx1) by
	// [cy0, cy1) are drawn.
	const int cx0 = x0, cy0 = y0, cx1 = x1, cy1 = y1;
	bool whole = false;
	if (linear && tex.version != 0) {
		int64_t wx0 = CeilSubpixels(X0), wy0 = CeilSubpixels(Y0), wx1 = CeilSubpixels(X1), wy1 = CeilSubpixels(Y1);
		if ((wx0 != x0 || wy0 != y0 || wx1 != x1 || wy1 != y1) && (wx1 - wx0) * (wy1 - wy0) <= SampleCache::MAX_TEXELS) {
			whole = true;
			x0 = (int)wx0;
			y0 = (int)wy0;
			count = (int)(wx1 - wx0);
			rowCount = (int)(wy1 - wy0);
			offsetX = (int64_t)x0 * SUBPIXELS - X0;
			offsetY = (int64_t)y0 * SUBPIXELS - Y0;
		}
	}

	SampleCaches& caches = ThreadSampleCaches();
	SampleCache& cache = caches.cache;
	LargeSampleCache& large = caches.large;
	// Only filtered texels are kept, and the taps follow from the key: a
	// rectangle read without the filter is never looked for.
	SampleCache::Key key;
	int64_t area = (int64_t)count * rowCount;
	bool keyed = linear && tex.version != 0 && area <= LargeSampleCache::MAX_TEXELS;
	bool small = area <= SampleCache::MAX_TEXELS;
	if (keyed)
		keyed = SampleKey(state, tex.version, X0, Y0, X1, Y1, u0, u1, v0, v1, x0, y0, count, rowCount, key);
	// Texels are kept only for keys whose taps filter, so a key found needs no
	// taps. The outline passes of a bordered glyph and its face follow one
	// another under one key: the entry found last is compared first, without a
	// hash and before the taps are.
	KeptRows kept;
	if (keyed && small) {
		if (const uint32_t* found = cache.FindLast(key, kept)) {
			BlendKept(shader, state, x0, y0, rowCount, count, found, kept, color, cx0, cy0, cx1, cy1);
			return;
		}
	}
	// Otherwise the key is looked for before the taps unless they are the last
	// draw's, as a run of sprites has, which rarely filter.
	// Each column and each row samples at the same place all along: the taps
	// are worked out once. At one texel per pixel on texel centres every
	// weight is 0 and a pixel costs one read.
	TapCache& columnTaps = caches.columnTaps;
	TapCache& rowTaps = caches.rowTaps;
	const AxisTaps* across = columnTaps.Last(offsetX, X1 - X0, u0, u1, tex.width, state.pipeline.addressU, linear, 4, count);
	const AxisTaps* down = across ? rowTaps.Last(offsetY, Y1 - Y0, v0, v1, tex.height, state.pipeline.addressV, linear, tex.pitch, rowCount) : NULL;
	bool searched = false;
	if (keyed && !(across && down)) {
		if (const uint32_t* found = small ? cache.Find(key, kept) : large.Find(key, kept)) {
			BlendKept(shader, state, x0, y0, rowCount, count, found, kept, color, cx0, cy0, cx1, cy1);
			return;
		}
		searched = true;
	}
	if (!across)
		across = &columnTaps.For(offsetX, X1 - X0, u0, u1, tex.width, state.pipeline.addressU, linear, 4, count);
	if (!down)
		down = &rowTaps.For(offsetY, Y1 - Y0, v0, v1, tex.height, state.pipeline.addressV, linear, tex.pitch, rowCount);
	if (whole && !(keyed && small && (across->weighted || down->weighted))) {
		// Not kept after all (then neither would the cut rectangle be): drawn as cut.
		x0 = cx0;
		y0 = cy0;
		count = cx1 - cx0;
		rowCount = cy1 - cy0;
		offsetX = (int64_t)x0 * SUBPIXELS - X0;
		offsetY = (int64_t)y0 * SUBPIXELS - Y0;
		area = (int64_t)count * rowCount;
		keyed = false;
		across = &columnTaps.For(offsetX, X1 - X0, u0, u1, tex.width, state.pipeline.addressU, linear, 4, count);
		down = &rowTaps.For(offsetY, Y1 - Y0, v0, v1, tex.height, state.pipeline.addressV, linear, tex.pitch, rowCount);
	}
	const std::vector<Tap>& columns = across->taps;
	const std::vector<Tap>& rows = down->taps;
	bool weightedX = across->weighted, weightedY = down->weighted;

	bool keepable = (weightedX || weightedY) && keyed;
	bool cacheable = keepable && small;
	bool keptLarge = keepable && !small;
	if (keepable && !searched) {
		if (const uint32_t* found = cacheable ? cache.Find(key, kept) : large.Find(key, kept)) {
			BlendKept(shader, state, x0, y0, rowCount, count, found, kept, color, cx0, cy0, cx1, cy1);
			return;
		}
	}
	bool passes = shader.PassesTexel(color);

	// Texels one after the other along the row, as sprites and pictures are
	// drawn: a row of the texture is the span itself, in either order of red and
	// blue as long as stage 0 leaves it as it is.
	bool contiguous = across->consecutive && !weightedY && !tex.noAlpha && (passes || !tex.swapRB);
	if (contiguous) {
		// Rows one after the other in the texture too, as a sprite's are: one call for them all.
		int run = down->consecutive ? rowCount : 1;
		for (int y = y0; y < y1; y += run)
			BlendTexelsAsTheyStand(shader, state, x0, y, count, run, tex.bits + rows[y - y0].offset0 + columns[0].offset0,
				passes, color, area);
		return;
	}

	if (!weightedX && !weightedY) {
		// The source pixels of one row, after stage 0: taken only here, after
		// the kept texels were looked for, which most glyphs find.
		uint32_t* span = RowRoom(count);
		for (int y = y0; y < y1; y++) {
			const uint8_t* texRow = tex.bits + rows[y - y0].offset0;
			for (int i = 0; i < count; i++)
				span[i] = LoadPixel(tex, texRow + columns[i].offset0);
			BlendRows(shader, state, x0, y, 1, count, span, color);
		}
		return;
	}

	// Filtered: the texels of all rows, kept for the next draw at the same place.
	std::vector<uint32_t>& block = caches.block;
	uint32_t* texels = NULL;
	if (cacheable) {
		texels = cache.Make(key);
	} else if (keptLarge) {
		texels = large.Make(key);
	} else {
		texels = Room(block, (size_t)count * rowCount);
	}
	RowSampler sampler(tex, columns.data(), count);
	for (int r = 0; r < rowCount; r++) {
		const Tap& ty = rows[r];
		uint32_t* out = texels + (size_t)r * count;
		if (ty.weight == 0 && !weightedX) {
			const uint8_t* texRow = tex.bits + ty.offset0;
			for (int i = 0; i < count; i++)
				out[i] = LoadPixel(tex, texRow + columns[i].offset0);
		} else {
			sampler.Sample(ty, out);
		}
	}
	if (cacheable) {
		// Blended from where they stay, after the clear rows are let go.
		const uint32_t* found = cache.Trim(kept);
		BlendKept(shader, state, x0, y0, rowCount, count, found, kept, color, cx0, cy0, cx1, cy1);
		return;
	}
	BlendRows(shader, state, x0, y0, rowCount, count, texels, color);
}

// An axis-aligned rectangle in one colour; u runs from u0 at X0 to u1 at X1 and
// v from v0 at Y0 to v1 at Y1.
__attribute__((always_inline)) inline void DrawRectFixed(const Shader& shader, const RasterState& state, int64_t X0, int64_t Y0, int64_t X1, int64_t Y1,
	double u0, double u1, double v0, double v1, D3DCOLOR color) {
	int x0, y0, x1, y1;
	if (!PixelSpan(state, X0, Y0, X1, Y1, x0, y0, x1, y1))
		return;
	// One texel per pixel on texel centres, as sprites and window tiles are
	// drawn: the texels are read as they stand, whatever the filter, with no
	// taps worked out and no kept texels looked for (only filtered ones are kept).
	if (const Picture* texture = state.texture) {
		const Picture& tex = *texture;
		int count = x1 - x0;
		int rowCount = y1 - y0;
		const int64_t offsets[2] = { (int64_t)x0 * SUBPIXELS - X0, (int64_t)y0 * SUBPIXELS - Y0 }, extents[2] = { X1 - X0, Y1 - Y0 };
		const double from[2] = { u0, v0 }, to[2] = { u1, v1 };
		const int sizes[2] = { tex.width, tex.height }, counts[2] = { count, rowCount };
		int first[2];
		bool passes = shader.PassesTexel(color);
		if (!tex.noAlpha && (passes || !tex.swapRB) && TexelPerPixel(offsets, extents, from, to, sizes, counts, first)) {
			int64_t area = (int64_t)count * rowCount;
			if (shader.LeavesClearTexels()) {
				// Pixel (x0 + i, y0 + j) reads texel (first[0] + i, first[1] + j):
				// those outside the box of the texels other than 0 change nothing.
				static thread_local InkBoxes ink;
				InkBoxes::Box box = ink.Of(tex, area);
				int left = std::max(0, box.x0 - first[0]), right = std::min(count, box.x1 - first[0]);
				int top = std::max(0, box.y0 - first[1]), bottom = std::min(rowCount, box.y1 - first[1]);
				if (left >= right || top >= bottom)
					return;
				x0 += left;
				y0 += top;
				first[0] += left;
				first[1] += top;
				count = right - left;
				rowCount = bottom - top;
			}
			BlendTexelsAsTheyStand(shader, state, x0, y0, count, rowCount,
				tex.bits + (size_t)first[1] * tex.pitch + (size_t)first[0] * 4, passes, color, area);
			return;
		}
	}
	DrawRectSampled(shader, state, X0, Y0, X1, Y1, u0, u1, v0, v1, color, x0, y0, x1, y1);
}

struct Edge {
	int64_t A;
	int64_t B;
	int64_t X;
	int64_t Y;
	int64_t bias;

	void Set(int64_t px, int64_t py, int64_t qx, int64_t qy) {
		A = py - qy;
		B = qx - px;
		X = px;
		Y = py;
		// Top edges and left edges own the pixel centres lying on them.
		bool topLeft = (A > 0) || (A == 0 && B > 0);
		bias = topLeft ? 0 : -1;
	}

	inline int64_t At(int64_t x, int64_t y) const {
		return A * (x - X) + B * (y - Y);
	}
};

// The pixels of a triangle's rows inside its three edges, row after row. Along
// a row an edge's function (with its bias) w grows by s = A * SUBPIXELS a pixel,
// so the row's first pixel on the inner side is ceil(-w / s) for s > 0 and its
// last floor(w / -s) for s < 0; from one row to the next w grows by
// B * SUBPIXELS. The floor of w over |s| is carried from row to row with its
// remainder, which gives the quotients the divisions give without dividing.
class RowSpans {
public:
	RowSpans(const Edge e[3], int x0, int y0, int x1) : count(x1 - x0) {
		int64_t px = (int64_t)x0 * SUBPIXELS, py = (int64_t)y0 * SUBPIXELS;
		for (int i = 0; i < 3; i++) {
			Walk& walk = walks[i];
			int64_t w = e[i].At(px, py) + e[i].bias;
			int64_t rowStep = e[i].B * SUBPIXELS;
			int64_t step = e[i].A * SUBPIXELS;
			walk.sign = step > 0 ? 1 : (step < 0 ? -1 : 0);
			if (step == 0) {
				// The edge runs along the rows: w itself says whether a row is inside.
				walk.quotient = w;
				walk.quotientStep = rowStep;
				walk.rest = walk.restStep = 0;
				walk.divisor = 1;
				continue;
			}
			walk.divisor = step > 0 ? step : -step;
			walk.quotient = FloorDiv(w, walk.divisor);
			walk.rest = w - walk.quotient * walk.divisor;
			walk.quotientStep = FloorDiv(rowStep, walk.divisor);
			walk.restStep = rowStep - walk.quotientStep * walk.divisor;
		}
	}

	// The pixels [first, last] of the row from the box's left on: false if none.
	inline bool Span(int64_t& first, int64_t& last) const {
		first = 0;
		last = count - 1;
		for (int i = 0; i < 3; i++) {
			const Walk& walk = walks[i];
			// For s > 0, ceil(-w / s) is -floor(w / s); at w >= 0 that is at most 0.
			// For s < 0 a negative w gives a negative floor, which empties the row
			// as -1 does.
			if (walk.sign > 0)
				first = std::max(first, -walk.quotient);
			else if (walk.sign < 0)
				last = std::min(last, walk.quotient);
			else if (walk.quotient < 0)
				last = -1;
		}
		return first <= last;
	}

	inline void Next() {
		for (int i = 0; i < 3; i++) {
			Walk& walk = walks[i];
			walk.quotient += walk.quotientStep;
			walk.rest += walk.restStep;
			if (walk.rest >= walk.divisor) {
				walk.rest -= walk.divisor;
				walk.quotient++;
			}
		}
	}

private:
	struct Walk {
		// floor(w / |s|) and w less |s| times that (0 <= rest < |s|); w itself
		// where s is 0 (the rest then stays 0 below a divisor of 1).
		int64_t quotient;
		int64_t rest;
		int64_t quotientStep;
		int64_t restStep;
		int64_t divisor;
		int sign;
	};
	Walk walks[3];
	int64_t count;
};

}

Picture MakePicture(uint8_t* bits, int width, int height, int pitch, D3DFORMAT format) {
	Picture p;
	p.bits = bits;
	p.width = width;
	p.height = height;
	p.pitch = pitch;
	p.swapRB = (format == D3DFMT_A8B8G8R8);
	p.noAlpha = (format == D3DFMT_X8R8G8B8);
	p.version = 0;
	return p;
}

void FillRect(const RasterState& state, int x0, int y0, int x1, int y1, D3DCOLOR color) {
	x0 = std::max(x0, state.clipX0);
	y0 = std::max(y0, state.clipY0);
	x1 = std::min(x1, state.clipX1);
	y1 = std::min(y1, state.clipY1);
	if (x0 >= x1 || y0 >= y1)
		return;
	const Picture& target = state.target;
	// Every pixel gets the same word, in the surface's own order.
	uint32_t word = 0;
	StorePixel(target, (uint8_t*)&word, color);
	for (int y = y0; y < y1; y++) {
		uint32_t* at = (uint32_t*)(void*)(target.bits + (size_t)y * target.pitch + (size_t)x0 * 4);
		Shader::Fill(at, x1 - x0, word);
	}
}

// Channels of 16.16 colours within this of zero, stepping by less than this over
// (count + 1) per pixel, stay inside 32 bits along a span of count pixels.
const int64_t STEP_LIMIT = (int64_t)1 << 30;

// The steps fit spans of up to count pixels: one test for all of a triangle's rows.
inline bool StepsFit(const int64_t step[4], int count) {
	int64_t most = STEP_LIMIT / (count + 1);
	for (int k = 0; k < 4; k++)
		if (step[k] <= -most || step[k] >= most)
			return false;
	return true;
}

// The start of a row's channels fits, with steps that fit its length.
inline bool StartsFit(const int64_t start[4]) {
	bool fit = true;
	for (int k = 0; k < 4; k++)
		fit &= (start[k] > -STEP_LIMIT) & (start[k] < STEP_LIMIT);
	return fit;
}

// The colours of a span in 16.16 steps from start, each channel cut to 0..255:
// what the per-channel loop of DrawTriangle computes, in 32-bit lanes.
void StepColors(const int64_t start[4], const int64_t step[4], uint32_t* out, int count) {
#if defined(__SSE2__)
	__m128i value = _mm_set_epi32((int)start[3], (int)start[2], (int)start[1], (int)start[0]);
	__m128i delta = _mm_set_epi32((int)step[3], (int)step[2], (int)step[1], (int)step[0]);
	// Four pixels a step: pixel i + k is the value after k more steps, which the
	// lanes wrap alike however they are added up.
	__m128i delta2 = _mm_add_epi32(delta, delta);
	__m128i delta3 = _mm_add_epi32(delta2, delta);
	__m128i delta4 = _mm_add_epi32(delta2, delta2);
	int i = 0;
	for (; i + 4 <= count; i += 4) {
		__m128i first = _mm_packs_epi32(_mm_srai_epi32(value, 16), _mm_srai_epi32(_mm_add_epi32(value, delta), 16));
		__m128i second = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(value, delta2), 16), _mm_srai_epi32(_mm_add_epi32(value, delta3), 16));
		_mm_storeu_si128((__m128i*)(void*)(out + i), _mm_packus_epi16(first, second));
		value = _mm_add_epi32(value, delta4);
	}
	for (; i < count; i++) {
		__m128i c = _mm_srai_epi32(value, 16);
		c = _mm_packs_epi32(c, c);
		out[i] = (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(c, c));
		value = _mm_add_epi32(value, delta);
	}
#else
	int64_t channel[4] = { start[0], start[1], start[2], start[3] };
	for (int i = 0; i < count; i++) {
		uint32_t color = 0;
		for (int k = 0; k < 4; k++) {
			color |= (uint32_t)std::max<int64_t>(0, std::min<int64_t>(255, channel[k] >> 16)) << (k * 8);
			channel[k] += step[k];
		}
		out[i] = color;
	}
#endif
}

namespace {

// The colour channels of a triangle's row at its first pixel: value[k] +
// stepY[k] * dy + stepX[k] * dx, each held within a million, times 65536,
// rounded with halves away from zero, plus one half (32768). Two channels at a
// time, each lane through the same operations in the same order as one
// channel alone: the light map's rows are many and short.
inline void ColorStarts(const double value[4], const double stepY[4], const double stepX[4], double dy, double dx,
	int64_t start[4]) {
#if defined(__SSE2__)
	const __m128d high = _mm_set1_pd(1.0e6), low = _mm_set1_pd(-1.0e6), scale = _mm_set1_pd(65536.0);
	// 1.5 * 2^52: added to a number below 2^51 in size it leaves a whole number
	// in the last bits, and the sum's bits less its own are that number.
	const __m128d magic = _mm_set1_pd(6755399441055744.0);
	const __m128d one = _mm_set1_pd(1.0), half = _mm_set1_pd(0.5), minusHalf = _mm_set1_pd(-0.5), zero = _mm_setzero_pd();
	const __m128d vdy = _mm_set1_pd(dy), vdx = _mm_set1_pd(dx);
	for (int k = 0; k < 4; k += 2) {
		__m128d r = _mm_add_pd(_mm_add_pd(_mm_loadu_pd(value + k), _mm_mul_pd(_mm_loadu_pd(stepY + k), vdy)),
			_mm_mul_pd(_mm_loadu_pd(stepX + k), vdx));
		// min and max give their second operand for a NaN, as std::min(1.0e6, r)
		// and std::max(-1.0e6, m) give their first: the limit.
		__m128d v = _mm_mul_pd(_mm_max_pd(_mm_min_pd(r, high), low), scale);
		// The nearest whole number, then a step toward zero where it went past v:
		// v cut toward zero, as a conversion to an integer cuts it.
		__m128d nearest = _mm_sub_pd(_mm_add_pd(v, magic), magic);
		__m128d up = _mm_and_pd(_mm_and_pd(_mm_cmpgt_pd(nearest, v), _mm_cmpge_pd(v, zero)), one);
		__m128d down = _mm_and_pd(_mm_and_pd(_mm_cmplt_pd(nearest, v), _mm_cmplt_pd(v, zero)), one);
		__m128d whole = _mm_add_pd(_mm_sub_pd(nearest, up), down);
		__m128d rest = _mm_sub_pd(v, whole);
		__m128d rounded = _mm_sub_pd(_mm_add_pd(whole, _mm_and_pd(_mm_cmpge_pd(rest, half), one)),
			_mm_and_pd(_mm_cmple_pd(rest, minusHalf), one));
		__m128i bits = _mm_sub_epi64(_mm_castpd_si128(_mm_add_pd(rounded, magic)), _mm_castpd_si128(magic));
		_mm_storeu_si128((__m128i*)(void*)(start + k), _mm_add_epi64(bits, _mm_set1_epi64x(32768)));
	}
#else
	for (int k = 0; k < 4; k++) {
		double row = value[k] + stepY[k] * dy + stepX[k] * dx;
		// Held within a million, a colour times 65536 is far inside 64 bits.
		start[k] = RoundHalfAway(std::max(-1.0e6, std::min(1.0e6, row)) * 65536.0) + 32768;
	}
#endif
}

#if defined(RASTER_WIDE)
// ColorStarts for the four channels in one register where the processor has
// AVX2, from the planes' value, stepY and stepX as registers: each lane through
// the same operations in the same order, the cut toward zero an instruction of
// its own. True if every start lies within STEP_LIMIT of zero, as StartsFit tells.
WIDE_TARGET inline bool ColorStartsOf(__m256d value, __m256d stepY, __m256d stepX, double dy, double dx, __m256i& starts) {
	const __m256d high = _mm256_set1_pd(1.0e6), low = _mm256_set1_pd(-1.0e6), scale = _mm256_set1_pd(65536.0);
	const __m256d magic = _mm256_set1_pd(6755399441055744.0);
	const __m256d one = _mm256_set1_pd(1.0), half = _mm256_set1_pd(0.5), minusHalf = _mm256_set1_pd(-0.5);
	__m256d r = _mm256_add_pd(_mm256_add_pd(value, _mm256_mul_pd(stepY, _mm256_set1_pd(dy))), _mm256_mul_pd(stepX, _mm256_set1_pd(dx)));
	__m256d v = _mm256_mul_pd(_mm256_max_pd(_mm256_min_pd(r, high), low), scale);
	__m256d whole = _mm256_round_pd(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
	__m256d rest = _mm256_sub_pd(v, whole);
	__m256d rounded = _mm256_sub_pd(_mm256_add_pd(whole, _mm256_and_pd(_mm256_cmp_pd(rest, half, _CMP_GE_OQ), one)),
		_mm256_and_pd(_mm256_cmp_pd(rest, minusHalf, _CMP_LE_OQ), one));
	__m256i bits = _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(rounded, magic)), _mm256_castpd_si256(magic));
	starts = _mm256_add_epi64(bits, _mm256_set1_epi64x(32768));
	__m256i outside = _mm256_or_si256(_mm256_cmpgt_epi64(starts, _mm256_set1_epi64x(STEP_LIMIT - 1)),
		_mm256_cmpgt_epi64(_mm256_set1_epi64x(1 - STEP_LIMIT), starts));
	return _mm256_testz_si256(outside, outside) != 0;
}

// The starts ColorStartsOf gives, as the 32-bit lanes the step kernels take,
// where every channel's plane is at least 0 at the row's first pixel and the
// starts fit: false otherwise, when ColorStartsOf is to work them out. The sum
// is made in the same operations in the same order; for v = sum * 65536 >= 0,
// rounding with halves away from zero is floor(v) + (1 where v's fraction is at
// least one half), which is (floor(2v) + 1) >> 1, and 2v and its floor are
// exact in doubles. A sum that is negative, too large or not a number cuts to
// a negative whole number; a start of STEP_LIMIT or more comes of a floor(2v)
// above 2 * STEP_LIMIT - 65538, which is also where the sum below would wrap.
// Given here as value and the products stepY * dy and stepX * dx.
WIDE_TARGET inline bool ColorStartsAbove0(__m256d value, __m256d down, __m256d across, __m128i& starts) {
	__m256d r = _mm256_add_pd(_mm256_add_pd(value, down), across);
	__m128i twice = _mm256_cvttpd_epi32(_mm256_round_pd(_mm256_mul_pd(r, _mm256_set1_pd(131072.0)), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
	__m128i outside = _mm_or_si128(twice, _mm_cmpgt_epi32(twice, _mm_set1_epi32((int)(2 * STEP_LIMIT - 65538))));
	// One half for the rounding and one half of a step (32768) on top.
	starts = _mm_srai_epi32(_mm_add_epi32(twice, _mm_set1_epi32(65537)), 1);
	return _mm_movemask_ps(_mm_castsi128_ps(outside)) == 0;
}

WIDE_TARGET inline bool ColorStartsOf(__m256d value, __m256d stepY, __m256d stepX, double dy, double dx, int64_t start[4]) {
	__m256i starts;
	bool fit = ColorStartsOf(value, stepY, stepX, dy, dx, starts);
	_mm256_storeu_si256((__m256i*)(void*)start, starts);
	return fit;
}

WIDE_TARGET __attribute__((noinline)) bool ColorStartsWide(const double value[4], const double stepY[4], const double stepX[4],
	double dy, double dx, int64_t start[4]) {
	return ColorStartsOf(_mm256_loadu_pd(value), _mm256_loadu_pd(stepY), _mm256_loadu_pd(stepX), dy, dx, start);
}
#endif

// ColorStarts, and whether the starts fit (StartsFit).
inline bool ColorStartsFit(bool wide, const double value[4], const double stepY[4], const double stepX[4], double dy, double dx,
	int64_t start[4]) {
#if defined(RASTER_WIDE)
	if (wide)
		return ColorStartsWide(value, stepY, stepX, dy, dx, start);
#endif
	(void)wide;
	ColorStarts(value, stepY, stepX, dy, dx, start);
	return StartsFit(start);
}

#if defined(RASTER_WIDE)
// A row of count pixels without a texture from at on, its colour channels
// stepping in 16.16 from start by step, each cut to 0..255: one pixel at a
// time, for channels that may leave 32 bits. src is room for count words.
void ShadeRow(const Shader& shader, uint8_t* at, const int64_t start[4], const int64_t step[4], int count, uint32_t* src) {
	int64_t channel[4] = { start[0], start[1], start[2], start[3] };
	for (int i = 0; i < count; i++) {
		uint32_t diffuse = 0;
		for (int k = 0; k < 4; k++) {
			int64_t c = channel[k] >> 16;
			channel[k] += step[k];
			diffuse |= (uint32_t)std::max<int64_t>(0, std::min<int64_t>(255, c)) << (k * 8);
		}
		src[i] = shader.Combine(0xFFFFFFFFu, diffuse);
	}
	shader.Blend(at, src, count);
}

// The rows of a shaded triangle without a texture whose colour steps fit its
// width (StepsFit), where the processor has AVX2: DrawTriangle's loop for them,
// with the planes held in registers from row to row and each row's starts
// worked out as ColorStartsWide works them out. The light map is hundreds of
// such triangles of a few dozen short rows: each row's starts go to the step
// kernel in a register, and the kernel is made for this blend and target.
template<int KIND, bool SWAP, bool OPAQUE>
WIDE_TARGET __attribute__((noinline)) void ShadedRowsWide(const Shader& shader, const Picture& target, RowSpans& spans,
	const double value[4], const double stepY[4], const double stepX[4], const int64_t colorStep[4], int x0, int y0, int y1,
	std::vector<uint32_t>& span) {
	const __m256d planes = _mm256_loadu_pd(value), down = _mm256_loadu_pd(stepY), across = _mm256_loadu_pd(stepX);
	// The low halves of the four 64-bit lanes: the channels' 16.16 values,
	// which fit 32 bits where StepsFit and StartsFit say so.
	const __m256i lows = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
	const __m128i step = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_loadu_si256((const __m256i*)(const void*)colorStep), lows));
	for (int y = y0; y < y1; y++, spans.Next()) {
		int64_t first, last;
		if (!spans.Span(first, last))
			continue;
		int xs = x0 + (int)first;
		int count = (int)last + 1 - (int)first;
		__m256i starts;
		bool fit = ColorStartsOf(planes, down, across, (double)(y - y0), (double)(xs - x0), starts);
		uint8_t* at = target.bits + (size_t)y * target.pitch + (size_t)xs * 4;
		if (!fit) {
			int64_t colorStart[4];
			_mm256_storeu_si256((__m256i*)(void*)colorStart, starts);
			ShadeRow(shader, at, colorStart, colorStep, count, Room(span, count));
			continue;
		}
		Shader::StepRowWide<KIND, SWAP, OPAQUE>(at, _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(starts, lows)), step, count);
	}
}
#endif

// What a triangle's rows are drawn from: its corners in clockwise order, its
// edges, its box of pixels cut to the clip, and the planes of its colour
// channels (blue, green, red, alpha), then of u and v, each worked out at the
// first pixel centre of the box and stepped from there.
struct TriangleSetup {
	const Vertex* v[3];
	Edge e[3];
	int x0, y0, x1, y1;
	// The corners' weights at the box's first pixel centre and their steps a
	// pixel across and down.
	double l[3], lx[3], ly[3];
	double value[6], stepX[6], stepY[6];
};

// The set-up of the triangle a-b-c with its corners snapped to (ax, ay) and so
// on, its first ATTRIBUTES planes worked out: false when it draws nothing (no
// area, culled, outside the clip).
template<int ATTRIBUTES>
inline bool SetUpTriangle(const RasterState& state, const Vertex& a, const Vertex& b, const Vertex& c, int64_t ax, int64_t ay,
	int64_t bx, int64_t by, int64_t cx, int64_t cy, TriangleSetup& t) {
	// Positive area: clockwise on the screen, whose y axis points down.
	int64_t area = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
	if (area == 0)
		return false;
	if ((state.pipeline.cullMode == D3DCULL_CW && area > 0) || (state.pipeline.cullMode == D3DCULL_CCW && area < 0))
		return false;

	const Vertex** v = t.v;
	v[0] = &a;
	v[1] = &b;
	v[2] = &c;
	if (area < 0) {
		std::swap(v[1], v[2]);
		std::swap(bx, cx);
		std::swap(by, cy);
		area = -area;
	}

	// Edge i lies opposite vertex i; its function over the area is that vertex's weight.
	Edge* e = t.e;
	e[0].Set(bx, by, cx, cy);
	e[1].Set(cx, cy, ax, ay);
	e[2].Set(ax, ay, bx, by);

	int64_t minX = std::min(ax, std::min(bx, cx));
	int64_t maxX = std::max(ax, std::max(bx, cx));
	int64_t minY = std::min(ay, std::min(by, cy));
	int64_t maxY = std::max(ay, std::max(by, cy));
	if (!PixelSpan(state, minX, minY, maxX + 1, maxY + 1, t.x0, t.y0, t.x1, t.y1))
		return false;

	double invArea = 1.0 / (double)area;
	int64_t px = (int64_t)t.x0 * SUBPIXELS, py = (int64_t)t.y0 * SUBPIXELS;
	double* l = t.l;
	double* lx = t.lx;
	double* ly = t.ly;
	for (int i = 0; i < 3; i++) {
		l[i] = (double)e[i].At(px, py) * invArea;
		lx[i] = (double)e[i].A * SUBPIXELS * invArea;
		ly[i] = (double)e[i].B * SUBPIXELS * invArea;
	}
	for (int k = 0; k < ATTRIBUTES; k++) {
		t.value[k] = t.stepX[k] = t.stepY[k] = 0.0;
		for (int i = 0; i < 3; i++) {
			double a = k < 4 ? (double)Channel(v[i]->color, k * 8) : (k == 4 ? v[i]->u : v[i]->v);
			t.value[k] += l[i] * a;
			t.stepX[k] += lx[i] * a;
			t.stepY[k] += ly[i] * a;
		}
	}
	return true;
}

void DrawTriangle(const Shader& shader, const RasterState& state, const Vertex& a, const Vertex& b, const Vertex& c) {
	int64_t ax, ay, bx, by, cx, cy;
	if (!Snap(a.x, ax) || !Snap(a.y, ay) || !Snap(b.x, bx) || !Snap(b.y, by) || !Snap(c.x, cx) || !Snap(c.y, cy))
		return;
	TriangleSetup t;
	if (!SetUpTriangle<6>(state, a, b, c, ax, ay, bx, by, cx, cy, t))
		return;
	const Vertex* const* v = t.v;
	const Edge* e = t.e;
	const int x0 = t.x0, y0 = t.y0, x1 = t.x1, y1 = t.y1;
	const double* value = t.value;
	const double* stepX = t.stepX;
	const double* stepY = t.stepY;
	const Picture& target = state.target;
	bool flat = (v[0]->color == v[1]->color && v[1]->color == v[2]->color);

	const Picture* tex = state.texture;
	bool linear = false;
	if (tex) {
		// Texels per pixel step from the gradients of u and v.
		double scale = std::max(std::max(std::fabs(stepX[4]), std::fabs(stepY[4])) * tex->width,
			std::max(std::fabs(stepX[5]), std::fabs(stepY[5])) * tex->height);
		linear = UseLinear(state, scale);
	}

	// Colours step in 16.16 fixed point along a span.
	static thread_local std::vector<uint32_t> span;
	int64_t colorStep[4];
	for (int k = 0; k < 4; k++)
		colorStep[k] = RoundToInt64(stepX[k] * 65536.0);

	// Shaded rows whose channels step inside 32 bits take the four side by side.
	bool stepped = !tex && !flat && shader.PassesDiffuse() && StepsFit(colorStep, x1 - x0);
	RowSpans spans(e, x0, y0, x1);
#if defined(RASTER_WIDE)
	const bool wideStarts = WideAllowed();
	if (stepped && wideStarts && shader.WithStepRow([&](auto kind, auto swap, auto opaque) {
			ShadedRowsWide<decltype(kind)::value, decltype(swap)::value, decltype(opaque)::value>(shader, target, spans, value,
				stepY, stepX, colorStep, x0, y0, y1, span);
		}))
		return;
#else
	const bool wideStarts = false;
#endif
	for (int y = y0; y < y1; y++, spans.Next()) {
		int64_t first, last;
		if (!spans.Span(first, last))
			continue;
		int xs = x0 + (int)first;
		int xe = x0 + (int)last + 1;

		// u and v only where there is a texture to read.
		double rowU = 0.0, rowV = 0.0;
		if (tex) {
			rowU = value[4] + stepY[4] * (double)(y - y0) + stepX[4] * (double)(xs - x0);
			rowV = value[5] + stepY[5] * (double)(y - y0) + stepX[5] * (double)(xs - x0);
		}
		int64_t colorStart[4];
		bool fit = ColorStartsFit(wideStarts, value, stepY, stepX, (double)(y - y0), (double)(xs - x0), colorStart);

		uint8_t* at = target.bits + (size_t)y * target.pitch + (size_t)xs * 4;
		int count = xe - xs;
		uint32_t* src = Room(span, count);
		if (flat && !tex) {
			std::fill(src, src + count, shader.Combine(0xFFFFFFFFu, v[0]->color));
		} else if (stepped && fit) {
			// The light map's shaded cells: the four channels step side by side.
			if (shader.BlendSteps(at, colorStart, colorStep, count))
				continue;
			StepColors(colorStart, colorStep, src, count);
		} else {
			int64_t channel[4] = { colorStart[0], colorStart[1], colorStart[2], colorStart[3] };
			for (int i = 0; i < count; i++) {
				uint32_t diffuse = v[0]->color;
				if (!flat) {
					diffuse = 0;
					for (int k = 0; k < 4; k++) {
						int64_t c = channel[k] >> 16;
						channel[k] += colorStep[k];
						diffuse |= (uint32_t)std::max<int64_t>(0, std::min<int64_t>(255, c)) << (k * 8);
					}
				}
				uint32_t texel = 0xFFFFFFFFu;
				if (tex) {
					double dx = (double)i;
					Tap tx = MakeTap((rowU + stepX[4] * dx) * tex->width, tex->width, state.pipeline.addressU, linear, 4);
					Tap ty = MakeTap((rowV + stepX[5] * dx) * tex->height, tex->height, state.pipeline.addressV, linear, tex->pitch);
					texel = Sample(*tex, tx, ty);
				}
				src[i] = shader.Combine(texel, diffuse);
			}
		}
		shader.Blend(at, src, count);
	}
}

// Snap of the coordinates of two corners, both pairs at once: false if one is
// not finite.
inline bool SnapTwoCorners(const Vertex& a, const Vertex& c, int64_t& ax, int64_t& ay, int64_t& cx, int64_t& cy) {
#if defined(__SSE2__)
	__m128i fixed;
	if (!SnapFour(CornerPairs(a, c), fixed))
		return false;
	SnappedLanes(fixed, ax, ay, cx, cy);
	return true;
#else
	return Snap(a.x, ax) && Snap(a.y, ay) && Snap(c.x, cx) && Snap(c.y, cy);
#endif
}

#if defined(RASTER_WIDE)
// The rows of an axis-aligned rectangle split by its diagonal a-c into the
// triangles a-b-c (the first) and a-c-d (the second), with the spans each of
// them would give through its own RowSpans. The sides of the rectangle bound
// each triangle's pixels by the same columns in every row, or leave a row out
// whole, which is worked out once; only the diagonal is walked from row to row.
// The second triangle's diagonal is the first one's turned about, with the
// other bias: the two take every pixel centre of a row on one side or the
// other, so one walk gives both splits.
class RectangleRows {
public:
	// False where the triangles are not two such halves of one box.
	bool Set(const TriangleSetup t[2]) {
		if (t[0].x0 != t[1].x0 || t[0].y0 != t[1].y0 || t[0].x1 != t[1].x1 || t[0].y1 != t[1].y1)
			return false;
		int64_t px = (int64_t)t[0].x0 * SUBPIXELS, py = (int64_t)t[0].y0 * SUBPIXELS;
		int64_t rows = t[0].y1 - t[0].y0;
		const Edge* diagonal[2] = { NULL, NULL };
		for (int h = 0; h < 2; h++) {
			Half& half = halves[h];
			half.first = 0;
			half.last = t[0].x1 - t[0].x0 - 1;
			half.from = 0;
			half.to = rows;
			for (int i = 0; i < 3; i++) {
				const Edge& edge = t[h].e[i];
				int64_t w = edge.At(px, py) + edge.bias;
				if (edge.A == 0) {
					// Along the rows: a row is inside where w, growing by B * SUBPIXELS a row, is not negative.
					int64_t rowStep = edge.B * SUBPIXELS;
					if (rowStep > 0)
						half.from = std::max(half.from, -FloorDiv(w, rowStep));
					else
						half.to = std::min(half.to, FloorDiv(w, -rowStep) + 1);
				} else if (edge.B == 0) {
					// Along the columns: the same columns in every row.
					int64_t step = edge.A * SUBPIXELS;
					if (step > 0)
						half.first = std::max(half.first, -FloorDiv(w, step));
					else
						half.last = std::min(half.last, FloorDiv(w, -step));
				} else if (!diagonal[h]) {
					diagonal[h] = &edge;
				} else {
					return false;
				}
			}
		}
		const Edge* d0 = diagonal[0];
		const Edge* d1 = diagonal[1];
		if (!d0 || !d1 || d1->A != -d0->A || d1->B != -d0->B || d1->At(px, py) != -d0->At(px, py))
			return false;
		// The first triangle's diagonal, walked as RowSpans walks an edge.
		int64_t w = d0->At(px, py) + d0->bias;
		int64_t rowStep = d0->B * SUBPIXELS;
		int64_t step = d0->A * SUBPIXELS;
		rightOfDiagonal = step > 0;
		divisor = step > 0 ? step : -step;
		quotient = FloorDiv(w, divisor);
		rest = w - quotient * divisor;
		quotientStep = FloorDiv(rowStep, divisor);
		restStep = rowStep - quotientStep * divisor;
		return true;
	}

	// The half on the left of the diagonal, 0 or 1.
	int Left() const {
		return rightOfDiagonal ? 1 : 0;
	}

	// The first pixel of the current row, from the box's left on, that the
	// diagonal gives the half on its right: the one on its left takes those before.
	inline int64_t Split() const {
		return rightOfDiagonal ? -quotient : quotient + 1;
	}

	// The columns the sides allow half h, and the rows [from, to) they allow it.
	int64_t First(int h) const { return halves[h].first; }
	int64_t Last(int h) const { return halves[h].last; }
	int64_t From(int h) const { return halves[h].from; }
	int64_t To(int h) const { return halves[h].to; }

	// Row k of the box (from 0): the pixels [first[h], last[h]] of each half
	// from the box's left on, empty where first > last.
	inline void Spans(int64_t k, int64_t first[2], int64_t last[2]) const {
		int64_t split = Split();
		int left = Left(), right = 1 - left;
		first[left] = halves[left].first;
		last[left] = std::min(halves[left].last, split - 1);
		first[right] = std::max(halves[right].first, split);
		last[right] = halves[right].last;
		for (int h = 0; h < 2; h++)
			if (k < halves[h].from || k >= halves[h].to)
				last[h] = -1;
	}

	inline void Next() {
		quotient += quotientStep;
		rest += restStep;
		if (rest >= divisor) {
			rest -= divisor;
			quotient++;
		}
	}

private:
	struct Half {
		// The columns the sides allow, and the rows [from, to).
		int64_t first;
		int64_t last;
		int64_t from;
		int64_t to;
	};
	Half halves[2];
	bool rightOfDiagonal;
	int64_t quotient;
	int64_t rest;
	int64_t quotientStep;
	int64_t restStep;
	int64_t divisor;
};

// The rows of both halves of a shaded rectangle (RectangleRows), each half's
// segment of a row drawn as ShadedRowsWide draws a row of a lone triangle, from
// its own planes: one walk down the rows for the two triangles instead of two.
template<int KIND, bool SWAP, bool OPAQUE>
WIDE_TARGET __attribute__((noinline)) void ShadedRectangleWide(const Shader& shader, const Picture& target, RectangleRows rows,
	const TriangleSetup t[2], const int64_t colorStep[2][4], std::vector<uint32_t>& span) {
	const int x0 = t[0].x0, y0 = t[0].y0, y1 = t[0].y1;
	const __m256d planes[2] = { _mm256_loadu_pd(t[0].value), _mm256_loadu_pd(t[1].value) };
	const __m256d down[2] = { _mm256_loadu_pd(t[0].stepY), _mm256_loadu_pd(t[1].stepY) };
	const __m256d across[2] = { _mm256_loadu_pd(t[0].stepX), _mm256_loadu_pd(t[1].stepX) };
	const __m256i lows = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
	const __m128i step[2] = {
		_mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_loadu_si256((const __m256i*)(const void*)colorStep[0]), lows)),
		_mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_loadu_si256((const __m256i*)(const void*)colorStep[1]), lows)),
	};
	Shader::StepLanes lanes[2];
	Shader::LanesOf<SWAP>(step[0], lanes[0]);
	Shader::LanesOf<SWAP>(step[1], lanes[1]);
	const int L = rows.Left(), R = 1 - L;
	const int64_t firstL = rows.First(L), lastL = rows.Last(L), firstR = rows.First(R), lastR = rows.Last(R);
	const int64_t bothFrom = std::max(rows.From(0), rows.From(1)), bothTo = std::min(rows.To(0), rows.To(1));
	// The left half's first pixel is the same in every row.
	const __m256d acrossL = _mm256_mul_pd(across[L], _mm256_set1_pd((double)firstL));
	// The right half's first pixel, split, in the range that leaves both halves
	// pixels: the left one's span is [firstL, split - 1] and the right one's
	// [split, lastR].
	const int64_t splitFrom = std::max(firstL + 1, firstR), splitTo = std::min(lastL + 1, lastR);
	uint8_t* row = target.bits + (size_t)y0 * target.pitch;
	__m256d dy = _mm256_setzero_pd();
	for (int y = y0; y < y1; y++, rows.Next(), row += target.pitch, dy = _mm256_add_pd(dy, _mm256_set1_pd(1.0))) {
		const int64_t k = y - y0;
		__m128i starts[2];
		// Both halves in the row, side by side, drawn in one run.
		int64_t split = rows.Split();
		if (k >= bothFrom && k < bothTo && split >= splitFrom && split <= splitTo &&
			ColorStartsAbove0(planes[L], _mm256_mul_pd(down[L], dy), acrossL, starts[L]) &&
			ColorStartsAbove0(planes[R], _mm256_mul_pd(down[R], dy), _mm256_mul_pd(across[R], _mm256_set1_pd((double)split)), starts[R])) {
			Shader::StepRowSplitWide<KIND, SWAP, OPAQUE>(row + (size_t)(x0 + (int)firstL) * 4, starts[L], lanes[L], starts[R], lanes[R],
				(int)(split - firstL), (int)(lastR + 1 - firstL));
			continue;
		}
		int64_t first[2], last[2];
		rows.Spans(k, first, last);
		for (int h = 0; h < 2; h++) {
			if (first[h] > last[h])
				continue;
			int xs = x0 + (int)first[h];
			int count = (int)last[h] + 1 - (int)first[h];
			uint8_t* at = row + (size_t)xs * 4;
			if (!ColorStartsAbove0(planes[h], _mm256_mul_pd(down[h], dy), _mm256_mul_pd(across[h], _mm256_set1_pd((double)first[h])),
					starts[h])) {
				__m256i wide;
				if (!ColorStartsOf(planes[h], down[h], across[h], (double)k, (double)first[h], wide)) {
					int64_t colorStart[4];
					_mm256_storeu_si256((__m256i*)(void*)colorStart, wide);
					ShadeRow(shader, at, colorStart, colorStep[h], count, Room(span, count));
					continue;
				}
				starts[h] = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(wide, lows));
			}
			Shader::StepRowWide<KIND, SWAP, OPAQUE>(at, starts[h], step[h], count);
		}
	}
}

// SetUpTriangle's colour planes from the corners' weights, the four channels
// side by side: each lane through the same operations in the same order.
WIDE_TARGET inline void ColorPlanesWide(TriangleSetup& t) {
	__m256d value = _mm256_setzero_pd(), stepX = _mm256_setzero_pd(), stepY = _mm256_setzero_pd();
	for (int i = 0; i < 3; i++) {
		__m256d a = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128((int)t.v[i]->color)));
		value = _mm256_add_pd(value, _mm256_mul_pd(_mm256_set1_pd(t.l[i]), a));
		stepX = _mm256_add_pd(stepX, _mm256_mul_pd(_mm256_set1_pd(t.lx[i]), a));
		stepY = _mm256_add_pd(stepY, _mm256_mul_pd(_mm256_set1_pd(t.ly[i]), a));
	}
	_mm256_storeu_pd(t.value, value);
	_mm256_storeu_pd(t.stepX, stepX);
	_mm256_storeu_pd(t.stepY, stepY);
}

// The quad a-b-c-d as DrawTriangle draws a-b-c and a-c-d, where it is an
// axis-aligned rectangle with its corners snapped to X and Y, shaded without a
// texture, as the light map's cells are: false, with nothing drawn, where it is
// not or the processor's eight-pixel steps are not allowed.
bool DrawShadedRectangle(const Shader& shader, const RasterState& state, const Vertex& a, const Vertex& b, const Vertex& c,
	const Vertex& d, const int64_t X[4], const int64_t Y[4]) {
	bool across = Y[0] == Y[1] && X[1] == X[2] && Y[2] == Y[3] && X[3] == X[0];
	bool down = X[0] == X[1] && Y[1] == Y[2] && X[2] == X[3] && Y[3] == Y[0];
	if (!(across || down) || X[0] == X[2] || Y[0] == Y[2] || state.texture || !shader.PassesDiffuse() || !WideAllowed())
		return false;
	TriangleSetup t[2];
	if (!SetUpTriangle<0>(state, a, b, c, X[0], Y[0], X[1], Y[1], X[2], Y[2], t[0]) ||
		!SetUpTriangle<0>(state, a, c, d, X[0], Y[0], X[2], Y[2], X[3], Y[3], t[1]))
		return false;
	int64_t colorStep[2][4];
	for (int h = 0; h < 2; h++) {
		ColorPlanesWide(t[h]);
		const Vertex* const* v = t[h].v;
		if (v[0]->color == v[1]->color && v[1]->color == v[2]->color) {
			// One colour: its planes are the channels themselves, which every
			// row's start gives exactly, with the colour in the middle of its
			// 16.16 step, as a span of that one colour is blended.
			for (int k = 0; k < 4; k++) {
				t[h].value[k] = (double)Channel(v[0]->color, k * 8);
				t[h].stepX[k] = t[h].stepY[k] = 0.0;
				colorStep[h][k] = 0;
			}
			continue;
		}
		for (int k = 0; k < 4; k++)
			colorStep[h][k] = RoundToInt64(t[h].stepX[k] * 65536.0);
		if (!StepsFit(colorStep[h], t[h].x1 - t[h].x0))
			return false;
	}
	RectangleRows rows;
	if (!rows.Set(t))
		return false;
	static thread_local std::vector<uint32_t> span;
	return shader.WithStepRow([&](auto kind, auto swap, auto opaque) {
		ShadedRectangleWide<decltype(kind)::value, decltype(swap)::value, decltype(opaque)::value>(shader, state.target, rows, t,
			colorStep, span);
	});
}
#endif

void DrawQuad(const Shader& shader, const RasterState& state, const Vertex& a, const Vertex& b, const Vertex& c, const Vertex& d) {
	// A quad laid out as sprites, pictures and glyphs are: a-b and c-d along the
	// rows, b-c and d-a along the columns, u following x and v following y, one
	// colour. Corners equal as floats snap equal, so only a and c are snapped,
	// and what follows is what the tests below find for such a quad: a
	// rectangle from a to c (those without a cull mode; the rest go on below).
	if (a.y == b.y && b.x == c.x && c.y == d.y && d.x == a.x && a.u == d.u && b.u == c.u && a.v == b.v && c.v == d.v &&
		a.color == b.color && b.color == c.color && c.color == d.color && state.pipeline.cullMode == D3DCULL_NONE) {
		int64_t ax, ay, cx, cy;
		if (SnapTwoCorners(a, c, ax, ay, cx, cy) && ax != cx && ay != cy) {
			bool aLeft = ax < cx, aTop = ay < cy;
			DrawRectFixed(shader, state, aLeft ? ax : cx, aTop ? ay : cy, aLeft ? cx : ax, aTop ? cy : ay,
				aLeft ? a.u : c.u, aLeft ? c.u : a.u, aTop ? a.v : c.v, aTop ? c.v : a.v, a.color);
			return;
		}
	}

	int64_t X[4], Y[4];
	bool snapped = SnapCorners(a, b, c, d, X, Y);

	bool rect = false;
	bool texture = (state.texture != NULL);
	if (snapped && a.color == b.color && b.color == c.color && c.color == d.color && X[0] != X[2] && Y[0] != Y[2]) {
		if (Y[0] == Y[1] && X[1] == X[2] && Y[2] == Y[3] && X[3] == X[0])
			rect = !texture || (a.u == d.u && b.u == c.u && a.v == b.v && c.v == d.v);
		else if (X[0] == X[1] && Y[1] == Y[2] && X[2] == X[3] && Y[3] == Y[0])
			rect = !texture || (a.u == b.u && c.u == d.u && b.v == c.v && d.v == a.v);
	}
	if (rect && state.pipeline.cullMode != D3DCULL_NONE) {
		int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
		if ((state.pipeline.cullMode == D3DCULL_CW && area > 0) || (state.pipeline.cullMode == D3DCULL_CCW && area < 0))
			return;
	}
	if (!rect) {
#if defined(RASTER_WIDE)
		if (snapped && DrawShadedRectangle(shader, state, a, b, c, d, X, Y))
			return;
#endif
		DrawTriangle(shader, state, a, b, c);
		DrawTriangle(shader, state, a, c, d);
		return;
	}

	// a and c are opposite corners; the texture coordinates follow the axes.
	bool aLeft = X[0] < X[2];
	bool aTop = Y[0] < Y[2];
	const Vertex& left = aLeft ? a : c;
	const Vertex& right = aLeft ? c : a;
	const Vertex& top = aTop ? a : c;
	const Vertex& bottom = aTop ? c : a;
	DrawRectFixed(shader, state, std::min(X[0], X[2]), std::min(Y[0], Y[2]), std::max(X[0], X[2]), std::max(Y[0], Y[2]),
		left.u, right.u, top.v, bottom.v, a.color);
}

// BlendKept for a glyph whose clear rows change nothing, as text's blend leaves
// them: its kept rows alone, without the calls between.
inline void BlendGlyph(const Shader& shader, const RasterState& state, int x0, int y0, int rows, int count,
	const uint32_t* texels, const KeptRows& kept, D3DCOLOR color, int cx0, int cy0, int cx1, int cy1) {
	if (!shader.LeavesClearTexels() && kept.rows != rows) {
		BlendKept(shader, state, x0, y0, rows, count, texels, kept, color, cx0, cy0, cx1, cy1);
		return;
	}
	int first = y0 + kept.first;
	int from = std::max(first, cy0), to = std::min(first + kept.rows, cy1);
	if (from >= to)
		return;
	const Picture& target = state.target;
	uint8_t* at = target.bits + (size_t)from * target.pitch + (size_t)cx0 * 4;
	const uint32_t* source = texels + (size_t)(from - first) * count + (cx0 - x0);
	int width = cx1 - cx0;
	if (shader.PassesTexel(color))
		shader.BlendRect(at, target.pitch, source, (size_t)count * 4, width, to - from);
	else
		shader.CombineAndBlendRect(at, target.pitch, source, (size_t)count * 4, width, to - from, color,
			shader.CombinesIntoSpan(color) ? RowRoom(width) : NULL);
}

void DrawGlyphByKey(const Shader& shader, const RasterState& state, const GlyphRect& g,
	int64_t X0, int64_t Y0, int64_t X1, int64_t Y1, int x0, int y0, int x1, int y1);

// Snap of the rectangle's corners, as SnapCorners takes them two at a time:
// false if a coordinate is not finite, or a texture coordinate not a number.
inline bool SnapGlyph(const GlyphRect& g, int64_t& X0, int64_t& Y0, int64_t& X1, int64_t& Y1) {
	static_assert(offsetof(GlyphRect, y1) == offsetof(GlyphRect, x0) + 12 && offsetof(GlyphRect, v1) == offsetof(GlyphRect, u0) + 12,
		"the corners and the texture coordinates are read as four floats each");
#if defined(__SSE2__)
	__m128 coords = _mm_loadu_ps(&g.u0);
	__m128i fixed;
	if (_mm_movemask_ps(_mm_cmpord_ps(coords, coords)) != 0xF || !SnapFour(_mm_loadu_ps(&g.x0), fixed))
		return false;
	SnappedLanes(fixed, X0, Y0, X1, Y1);
	return true;
#else
	return Snap(g.x0, X0) && Snap(g.y0, Y0) && Snap(g.x1, X1) && Snap(g.y1, Y1) &&
		g.u0 == g.u0 && g.u1 == g.u1 && g.v0 == g.v0 && g.v1 == g.v1;
#endif
}

// DrawQuad of each glyph's corners from the top left round to the bottom left,
// in order, for text: a filtered glyph whose texels are kept is blended from where they
// were kept, found at once when it is the last glyph again a whole number of
// pixels away (as its outline passes are), or else by its key alone; any other
// rectangle, and a glyph seen for the first time, is drawn as DrawQuad draws
// it. The pixels are the same: the glyph is the rectangle DrawQuad would draw,
// and the texels kept for a key are those DrawRectSampled would filter or find.
void DrawGlyphs(const Shader& shader, const RasterState& state, const GlyphRect* glyphs, size_t count) {
	const Picture* texture = state.texture;
	bool sampled = texture && texture->version != 0 && state.pipeline.cullMode == D3DCULL_NONE;
	SampleCaches& caches = ThreadSampleCaches();
	GlyphPlaces::Recent* recent = NULL;
	uint32_t coords[4] = {};
	static_assert(offsetof(GlyphRect, v1) == offsetof(GlyphRect, u0) + 12, "the texture coordinates are read as four words");
	for (size_t i = 0; i < count; i++) {
		const GlyphRect& g = glyphs[i];
		// DrawQuad's rectangle of the first kind, not culled. A NaN is never less.
		int64_t X0, Y0, X1, Y1;
		if (!sampled || !(g.x0 < g.x1 && g.y0 < g.y1) || !SnapGlyph(g, X0, Y0, X1, Y1) || X0 == X1 || Y0 == Y1) {
			const Vertex a = { g.x0, g.y0, g.color, g.u0, g.v0 }, b = { g.x1, g.y0, g.color, g.u1, g.v0 };
			const Vertex c = { g.x1, g.y1, g.color, g.u1, g.v1 }, d = { g.x0, g.y1, g.color, g.u0, g.v1 };
			DrawQuad(shader, state, a, b, c, d);
			continue;
		}
		int x0, y0, x1, y1;
		if (!PixelSpan(state, X0, Y0, X1, Y1, x0, y0, x1, y1))
			continue;

		// The outline passes of a glyph come one after the other with the same
		// texture coordinates: their recent glyph is looked for once.
		if (!recent || memcmp(coords, &g.u0, sizeof(coords)) != 0) {
			memcpy(coords, &g.u0, sizeof(coords));
			recent = &caches.glyphs.RecentFor(coords);
		}
		// A recent glyph a whole number of pixels away, under the same states,
		// its kept texels still where they were: the same key. The same bits of
		// the texture coordinates are the same floats.
		uint64_t differ = (uint64_t)((X0 - recent->X0) & (SUBPIXELS - 1)) | (uint64_t)((Y0 - recent->Y0) & (SUBPIXELS - 1)) |
			(uint64_t)((X1 - X0) ^ recent->extentX) | (uint64_t)((Y1 - Y0) ^ recent->extentY) |
			(coords[0] ^ recent->coords[0]) | (coords[1] ^ recent->coords[1]) | (coords[2] ^ recent->coords[2]) |
			(coords[3] ^ recent->coords[3]) | (texture->version ^ recent->version) | (state.pipelineSerial ^ recent->serial);
		if (differ == 0 && recent->texels && caches.cache.Holds(recent->start, recent->lap)) {
			int dx = (int)((X0 - recent->X0) / SUBPIXELS), dy = (int)((Y0 - recent->Y0) / SUBPIXELS);
			BlendGlyph(shader, state, recent->x0 + dx, recent->y0 + dy, recent->rows, recent->count, recent->texels, recent->kept,
				g.color, x0, y0, x1, y1);
			continue;
		}
		DrawGlyphByKey(shader, state, g, X0, Y0, X1, Y1, x0, y0, x1, y1);
	}
}

// DrawGlyph of a glyph that is not the last one again: found by its key, or
// drawn as DrawRectFixed draws it and its place kept. Apart, so that the glyphs
// found at once pay for none of its set-up.
__attribute__((noinline)) void DrawGlyphByKey(const Shader& shader, const RasterState& state, const GlyphRect& g,
	int64_t X0, int64_t Y0, int64_t X1, int64_t Y1, int x0, int y0, int x1, int y1) {
	const Picture& tex = *state.texture;
	SampleCaches& caches = ThreadSampleCaches();
	uint32_t coords[4];
	memcpy(coords, &g.u0, sizeof(coords));
	GlyphPlaces::Recent& recent = caches.glyphs.RecentFor(coords);
	// The whole rectangle, whose texels are kept even where the clip cuts it.
	int64_t wx0 = CeilSubpixels(X0), wy0 = CeilSubpixels(Y0), wx1 = CeilSubpixels(X1), wy1 = CeilSubpixels(Y1);
	int count = (int)(wx1 - wx0), rows = (int)(wy1 - wy0);
	double u0 = g.u0, u1 = g.u1, v0 = g.v0, v1 = g.v1;
	bool linear = state.pipeline.minFilter == D3DTEXF_LINEAR;
	if (state.pipeline.minFilter != state.pipeline.magFilter) {
		double texelsX = std::fabs((u1 - u0) * tex.width * SUBPIXELS / (double)(X1 - X0));
		double texelsY = std::fabs((v1 - v0) * tex.height * SUBPIXELS / (double)(Y1 - Y0));
		linear = UseLinear(state, std::max(texelsX, texelsY));
	}
	SampleCache::Key key;
	if (!linear || (int64_t)count * rows > SampleCache::MAX_TEXELS ||
		!SampleKey(state, tex.version, X0, Y0, X1, Y1, u0, u1, v0, v1, (int)wx0, (int)wy0, count, rows, key)) {
		DrawRectFixed(shader, state, X0, Y0, X1, Y1, u0, u1, v0, v1, g.color);
		return;
	}
	GlyphPlaces::Place& place = caches.glyphs.For(key);
	KeptRows kept;
	const uint32_t* found = NULL;
	if (SampleCache::SameKey(&place.key, key))
		found = caches.cache.At(place.start, place.lap, key, kept);
	if (found) {
		BlendGlyph(shader, state, (int)wx0, (int)wy0, rows, count, found, kept, g.color, x0, y0, x1, y1);
	} else {
		DrawRectFixed(shader, state, X0, Y0, X1, Y1, u0, u1, v0, v1, g.color);
		// Kept only where DrawRectFixed samples the glyph, whatever its clip:
		// the glyph is scaled, so that the texels are not read as they stand.
		// The key is then what DrawRectSampled looked for or kept last.
		double extentX = (double)(X1 - X0);
		if (std::fabs((u1 - u0) * tex.width * SUBPIXELS - extentX) < extentX * (1.0 / 4096) ||
			!caches.cache.LastIs(key, place.start, place.lap)) {
			recent.texels = NULL;
			return;
		}
		place.key = key;
		found = caches.cache.At(place.start, place.lap, key, kept);
	}
	// A state without a number is never the same as another.
	recent.texels = state.pipelineSerial != 0 ? found : NULL;
	recent.kept = kept;
	recent.X0 = X0;
	recent.Y0 = Y0;
	recent.extentX = X1 - X0;
	recent.extentY = Y1 - Y0;
	recent.x0 = (int)wx0;
	recent.y0 = (int)wy0;
	recent.count = count;
	recent.rows = rows;
	memcpy(recent.coords, coords, sizeof(coords));
	recent.version = tex.version;
	recent.serial = state.pipelineSerial;
	recent.start = place.start;
	recent.lap = place.lap;
}

void DrawPoint(const Shader& shader, const RasterState& state, const Vertex& vertex, float size) {
	int64_t X0, Y0, X1, Y1;
	float half = size / 2.0f;
	if (!Snap(vertex.x - half, X0) || !Snap(vertex.y - half, Y0) || !Snap(vertex.x + half, X1) || !Snap(vertex.y + half, Y1))
		return;
	if (X0 >= X1 || Y0 >= Y1)
		return;
	DrawRectFixed(shader, state, X0, Y0, X1, Y1, vertex.u, vertex.u, vertex.v, vertex.v, vertex.color);
}

}

Drawing::Drawing(const RasterState& state) : state(state), serial(state.pipelineSerial),
	wide(wideAllowed.load(std::memory_order_relaxed)) {
	static_assert(sizeof(Shader) <= sizeof(shader) && alignof(Shader) <= 16, "the shader fits its room");
	new (shader) Shader(state);
}

bool Drawing::Under(const RasterState& other) const {
	return &other == &state && serial != 0 && other.pipelineSerial == serial && wideAllowed.load(std::memory_order_relaxed) == wide;
}

bool PrimitiveRows(const float* y, int count, int& first, int& last) {
	int64_t low = 0, high = 0;
	for (int i = 0; i < count; i++) {
		int64_t fixed;
		if (!Snap(y[i], fixed))
			return false;
		low = (i == 0) ? fixed : std::min(low, fixed);
		high = (i == 0) ? fixed : std::max(high, fixed);
	}
	// From the first pixel centre at or below the top to the last one above the
	// bottom: a centre on a bottom edge is left to the primitive below (the fill
	// rule), and a centre at the lowest corner lies on a bottom edge or on the
	// right edge leading down to it.
	first = (int)CeilSubpixels(low);
	last = (int)((high - 1) >> 8);
	return true;
}

uint64_t NewPipelineSerial() {
	static std::atomic<uint64_t> last{ 0 };
	return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

Drawing::~Drawing() {
	reinterpret_cast<Shader*>(shader)->~Shader();
}

void Drawing::Triangle(const Vertex& a, const Vertex& b, const Vertex& c) const {
	DrawTriangle(*reinterpret_cast<const Shader*>(shader), state, a, b, c);
}

void Drawing::Quad(const Vertex& a, const Vertex& b, const Vertex& c, const Vertex& d) const {
	DrawQuad(*reinterpret_cast<const Shader*>(shader), state, a, b, c, d);
}

void Drawing::Glyphs(const GlyphRect* glyphs, size_t count) const {
	DrawGlyphs(*reinterpret_cast<const Shader*>(shader), state, glyphs, count);
}

void Drawing::Point(const Vertex& vertex, float size) const {
	DrawPoint(*reinterpret_cast<const Shader*>(shader), state, vertex, size);
}

void AllowWideBlends(bool allowed) {
	wideAllowed.store(allowed, std::memory_order_relaxed);
}

namespace {

// Whether every pixel of each block of OPAQUE_BLOCK by OPAQUE_BLOCK has alpha
// 255: the AND of its words has every bit of alpha set. The blocks of a row of
// them are ANDed row by row into words of their own, then looked at.
void AndBlockRows(const Picture& picture, int y0, int y1, uint32_t* words) {
	const int B = OpaqueBlocks::BLOCK;
	for (int y = y0; y < y1; y++) {
		const uint32_t* row = (const uint32_t*)(const void*)(picture.bits + (size_t)y * picture.pitch);
		for (int x = 0; x < picture.width; x++)
			words[x / B] &= row[x];
	}
}

#if defined(RASTER_WIDE)
// AndBlockRows eight words a step: each whole block is four registers of a
// row, ANDed into one register kept for the block over its rows.
WIDE_TARGET void AndBlockRowsWide(const Picture& picture, int y0, int y1, uint32_t* words) {
	const int B = OpaqueBlocks::BLOCK;
	static_assert(OpaqueBlocks::BLOCK == 32, "a block's row is four registers");
	const int whole = picture.width / B;
	const __m256i ones = _mm256_set1_epi32(-1);
	__m256i kept[OpaqueBlocks::MAX_SIDE / OpaqueBlocks::BLOCK];
	for (int b = 0; b < whole; b++)
		kept[b] = ones;
	for (int y = y0; y < y1; y++) {
		const uint32_t* row = (const uint32_t*)(const void*)(picture.bits + (size_t)y * picture.pitch);
		for (int b = 0; b < whole; b++) {
			const __m256i* at = (const __m256i*)(const void*)(row + b * B);
			__m256i both = _mm256_and_si256(_mm256_and_si256(_mm256_loadu_si256(at), _mm256_loadu_si256(at + 1)),
				_mm256_and_si256(_mm256_loadu_si256(at + 2), _mm256_loadu_si256(at + 3)));
			kept[b] = _mm256_and_si256(kept[b], both);
		}
		for (int x = whole * B; x < picture.width; x++)
			words[whole] &= row[x];
	}
	for (int b = 0; b < whole; b++) {
		__m128i half = _mm_and_si128(_mm256_castsi256_si128(kept[b]), _mm256_extracti128_si256(kept[b], 1));
		half = _mm_and_si128(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(1, 0, 3, 2)));
		half = _mm_and_si128(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(2, 3, 0, 1)));
		words[b] &= (uint32_t)_mm_cvtsi128_si32(half);
	}
}
#endif

}

bool OpaqueBlocks::Of(const Picture& picture) {
	columns = rows = 0;
	opaque.clear();
	if (!picture.bits || picture.width <= 0 || picture.height <= 0 || picture.width > MAX_SIDE || picture.height > MAX_SIDE)
		return false;
	width = picture.width;
	height = picture.height;
	columns = (width + BLOCK - 1) / BLOCK;
	rows = (height + BLOCK - 1) / BLOCK;
	opaque.assign((size_t)columns * rows, 1);
	if (picture.noAlpha)
		return true;
	uint32_t words[MAX_SIDE / BLOCK];
	for (int r = 0; r < rows; r++) {
		std::fill(words, words + columns, 0xFFFFFFFFu);
		int y0 = r * BLOCK, y1 = std::min(height, y0 + BLOCK);
#if defined(RASTER_WIDE)
		if (WideAllowed())
			AndBlockRowsWide(picture, y0, y1, words);
		else
#endif
			AndBlockRows(picture, y0, y1, words);
		for (int c = 0; c < columns; c++)
			opaque[(size_t)r * columns + c] = (words[c] >> 24) == 0xFFu ? 1 : 0;
	}
	return true;
}

}
