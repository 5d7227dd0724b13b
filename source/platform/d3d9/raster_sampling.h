#ifndef __PLATFORM_D3D9_RASTER_SAMPLING_H_
#define __PLATFORM_D3D9_RASTER_SAMPLING_H_

// Where the pixels of a draw fall on its texture, and the filtered texels read there.
// A part of the rasterizer, included by raster.cpp alone: its names are that file's own.

#include "platform/d3d9/raster_support.h"

namespace d3d9 {

namespace {

// The one or two texels along an axis that a sampling point reads, and the
// weight of the second in 256ths.
struct Tap {
	int offset0;
	int offset1;
	int weight;
};

inline int Address(int64_t i, int size, DWORD mode) {
	if (mode == D3DTADDRESS_WRAP) {
		int64_t m = i % size;
		return (int)(m < 0 ? m + size : m);
	}
	return (int)std::max<int64_t>(0, std::min<int64_t>(i, size - 1));
}

// t is the coordinate in texels (u times the texture width); texel k has its
// centre at k + 0.5. Inlined into the loops over columns: returned through memory
// the small struct cost a stalled load per column.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline Tap MakeTap(double t, int size, DWORD mode, bool linear, int stride) {
	if (!std::isfinite(t))
		t = 0.0;
	t = std::max(-1.0e9, std::min(1.0e9, t));
	Tap tap;
	if (!linear) {
		int64_t whole = (int64_t)t;
		if ((double)whole > t)
			whole--;
		int i = Address(whole, size, mode);
		tap.offset0 = tap.offset1 = i * stride;
		tap.weight = 0;
		return tap;
	}
	double x = t - 0.5;
	// std::floor without the library's slow path; x is within 64 bits here.
	int64_t whole = (int64_t)x;
	if ((double)whole > x)
		whole--;
	double base = (double)whole;
	int weight = (int)RoundHalfAway((x - base) * 256.0);
	int64_t i = (int64_t)base;
	if (weight >= 256) {
		i++;
		weight = 0;
	}
	tap.offset0 = Address(i, size, mode) * stride;
	tap.offset1 = Address(i + 1, size, mode) * stride;
	tap.weight = weight;
	return tap;
}

inline uint32_t Bilinear(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, uint32_t fx, uint32_t fy) {
	uint32_t out = 0;
	for (int shift = 0; shift < 32; shift += 8) {
		uint32_t top = Channel(c00, shift) * (256 - fx) + Channel(c10, shift) * fx;
		uint32_t bottom = Channel(c01, shift) * (256 - fx) + Channel(c11, shift) * fx;
		out |= ((top * (256 - fy) + bottom * fy + 32768) >> 16) << shift;
	}
	return out;
}

inline uint32_t Sample(const Picture& tex, const Tap& tx, const Tap& ty) {
	const uint8_t* row0 = tex.bits + ty.offset0;
	uint32_t c00 = LoadPixel(tex, row0 + tx.offset0);
	if (tx.weight == 0 && ty.weight == 0)
		return c00;
	const uint8_t* row1 = tex.bits + ty.offset1;
	uint32_t c10 = LoadPixel(tex, row0 + tx.offset1);
	uint32_t c01 = LoadPixel(tex, row1 + tx.offset0);
	uint32_t c11 = LoadPixel(tex, row1 + tx.offset1);
	return Bilinear(c00, c10, c01, c11, tx.weight, ty.weight);
}

// The filtered texels of the rows of a rectangle, whose columns sample at the same
// places in every row: Bilinear's sums, to the bit, in 16- and 32-bit lanes.
// Down the two texel rows first: c0 * (256 - wy) + c1 * wy is c0 * 256 +
// (c1 - c0) * wy, at most 255 * 256, so the low halves of 16-bit products and
// sums give it whatever the sign of the difference. Then across, the sums of a
// pixel's two columns paired with their weights in one multiply-add of 16-bit
// lanes: held 32768 below (a signed 16-bit value), the total is 32768 * 256
// short, as the weights add up to 256. The sums down are taken once for each
// texel column the rectangle reads where its columns lie close together, as a
// magnified picture's do, and for each pixel otherwise.
class RowSampler {
public:
	RowSampler(const Picture& tex, const Tap* columns, int count) : tex(tex), columns(columns), count(count), first(0), last(-1) {
		for (int i = 0; i < count; i++) {
			int a = columns[i].offset0 / 4, b = columns[i].offset1 / 4;
			if (i == 0 || std::min(a, b) < first)
				first = std::min(a, b);
			last = std::max(last, std::max(a, b));
		}
		down = (last - first + 1 <= 2 * count + 8);
#if defined(__SSE2__)
		// A pixel whose two texels are one (at a clamped edge) weighs it by 256
		// either way: its right weight is taken as 0.
		pairs = Room(weights, (size_t)count * 8);
		for (int i = 0; i < count; i++) {
			int weight = columns[i].offset1 == columns[i].offset0 ? 0 : columns[i].weight;
			_mm_storeu_si128((__m128i*)(void*)(pairs + (size_t)i * 8), _mm_set1_epi32((weight << 16) | (256 - weight)));
		}
		if (down) {
			// One column more: the right column of a pixel weighed 0 on the
			// right is read, whatever it holds, with the left one.
			sum = Room(sums, (size_t)(last - first + 2) * 4);
			at = Room(places, (size_t)count * 2);
			adjacent = true;
			for (int i = 0; i < count; i++) {
				at[2 * i] = (columns[i].offset0 / 4 - first) * 4;
				at[2 * i + 1] = (columns[i].offset1 / 4 - first) * 4;
				adjacent = adjacent && (at[2 * i + 1] == at[2 * i] + 4 || pairs[(size_t)i * 8 + 1] == 0);
			}
		}
#endif
	}

	void Sample(const Tap& ty, uint32_t* out) {
#if defined(__SSE2__)
		const uint8_t* row0 = tex.bits + ty.offset0;
		const uint8_t* row1 = tex.bits + ty.offset1;
		const __m128i zero = _mm_setzero_si128();
		const __m128i wy = _mm_set1_epi16((short)ty.weight);
		const __m128i lift = _mm_set1_epi16((short)0x8000);
		// Per channel c0 * (256 - wy) + c1 * wy - 32768, in 16 bits.
		auto downSums = [&](__m128i c0, __m128i c1) {
			return _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(c0, 8), lift), _mm_mullo_epi16(_mm_sub_epi16(c1, c0), wy));
		};
		auto word = [](const uint8_t* at) {
			int c;
			memcpy(&c, at, 4);
			return _mm_cvtsi32_si128(c);
		};
		if (down) {
			const uint8_t* top = row0 + (size_t)first * 4;
			const uint8_t* bottom = row1 + (size_t)first * 4;
			int n = last - first + 1;
			int k = 0;
#if defined(RASTER_WIDE)
			if (wide)
				k = DownSumsWide(top, bottom, n, ty.weight, sum);
#endif
			for (; k + 4 <= n; k += 4) {
				__m128i c0 = _mm_loadu_si128((const __m128i*)(const void*)(top + (size_t)k * 4));
				__m128i c1 = _mm_loadu_si128((const __m128i*)(const void*)(bottom + (size_t)k * 4));
				_mm_storeu_si128((__m128i*)(void*)(sum + (size_t)k * 4),
					downSums(_mm_unpacklo_epi8(c0, zero), _mm_unpacklo_epi8(c1, zero)));
				_mm_storeu_si128((__m128i*)(void*)(sum + (size_t)k * 4 + 8),
					downSums(_mm_unpackhi_epi8(c0, zero), _mm_unpackhi_epi8(c1, zero)));
			}
			for (; k < n; k++)
				_mm_storel_epi64((__m128i*)(void*)(sum + (size_t)k * 4),
					downSums(_mm_unpacklo_epi8(word(top + (size_t)k * 4), zero), _mm_unpacklo_epi8(word(bottom + (size_t)k * 4), zero)));
			if (adjacent) {
				// A pixel's two columns lie side by side: one read.
				int i = 0;
#if defined(RASTER_WIDE)
				if (wide)
					i = AcrossAdjacentWide(out);
#endif
				Across(out, i, [&](int i) {
					__m128i both = _mm_loadu_si128((const __m128i*)(const void*)(sum + at[2 * i]));
					return _mm_unpacklo_epi16(both, _mm_srli_si128(both, 8));
				});
				return;
			}
			Across(out, 0, [&](int i) {
				return _mm_unpacklo_epi16(_mm_loadl_epi64((const __m128i*)(const void*)(sum + at[2 * i])),
					_mm_loadl_epi64((const __m128i*)(const void*)(sum + at[2 * i + 1])));
			});
			return;
		}
		Across(out, 0, [&](int i) {
			const Tap& tx = columns[i];
			__m128i c0 = _mm_unpacklo_epi8(_mm_unpacklo_epi32(word(row0 + tx.offset0), word(row0 + tx.offset1)), zero);
			__m128i c1 = _mm_unpacklo_epi8(_mm_unpacklo_epi32(word(row1 + tx.offset0), word(row1 + tx.offset1)), zero);
			__m128i s = downSums(c0, c1);
			return _mm_unpacklo_epi16(s, _mm_srli_si128(s, 8));
		});
#else
		for (int i = 0; i < count; i++)
			out[i] = d3d9::Sample(tex, columns[i], ty);
#endif
	}

private:
#if defined(__SSE2__)
	// The texels of the row from pixel i on, from pairsAt(i), pixel i's sums
	// down its left and right texel column paired channel by channel, each
	// 32768 below.
	template<class Pairs>
	void Across(uint32_t* out, int i, const Pairs& pairsAt) const {
		// The filter treats the channels alike: it runs in the texture's order and
		// the result is turned round after; X8R8G8B8 filters to an opaque alpha.
		const __m128i alpha = _mm_set1_epi32(tex.noAlpha ? (int)0xFF000000u : 0);
		// Read once: the stores to out could otherwise be the vectors' own words
		// for all the compiler knows.
		const bool swap = tex.swapRB;
		const int16_t* weight = pairs;
		const __m128i bias = _mm_set1_epi32((32768 << 8) + 32768);
		auto filter = [&](int i) {
			__m128i w = _mm_loadu_si128((const __m128i*)(const void*)(weight + (size_t)i * 8));
			return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(pairsAt(i), w), bias), 16);
		};
		auto finish = [&](__m128i c) {
			c = _mm_or_si128(c, alpha);
			if (!swap)
				return c;
			const __m128i low = _mm_set1_epi32(0xFF);
			return _mm_or_si128(_mm_and_si128(c, _mm_set1_epi32((int)0xFF00FF00u)),
				_mm_or_si128(_mm_and_si128(_mm_srli_epi32(c, 16), low), _mm_slli_epi32(_mm_and_si128(c, low), 16)));
		};
		for (; i + 4 <= count; i += 4) {
			__m128i t01 = _mm_packs_epi32(filter(i), filter(i + 1));
			__m128i t23 = _mm_packs_epi32(filter(i + 2), filter(i + 3));
			_mm_storeu_si128((__m128i*)(void*)(out + i), finish(_mm_packus_epi16(t01, t23)));
		}
		for (; i < count; i++) {
			__m128i t = _mm_packs_epi32(filter(i), filter(i));
			out[i] = (uint32_t)_mm_cvtsi128_si32(finish(_mm_packus_epi16(t, t)));
		}
	}
#endif

#if defined(RASTER_WIDE)
	// The sums down of the first columns of n from top and bottom on, four
	// columns a step as the loop above takes them; the number done.
	WIDE_TARGET static int DownSumsWide(const uint8_t* top, const uint8_t* bottom, int n, int weight, int16_t* sum) {
		const __m256i wy = _mm256_set1_epi16((short)weight);
		const __m256i lift = _mm256_set1_epi16((short)0x8000);
		int k = 0;
		for (; k + 4 <= n; k += 4) {
			__m256i c0 = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(const void*)(top + (size_t)k * 4)));
			__m256i c1 = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(const void*)(bottom + (size_t)k * 4)));
			_mm256_storeu_si256((__m256i*)(void*)(sum + (size_t)k * 4),
				_mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(c0, 8), lift), _mm256_mullo_epi16(_mm256_sub_epi16(c1, c0), wy)));
		}
		return k;
	}

	// Pixels i and i + 1 of AcrossAdjacentWide, each in its half.
	WIDE_TARGET static inline __m256i TwoAdjacentWide(const int16_t* sum, const int32_t* at, const int16_t* weight, int i) {
		// The left column's four channels and the right one's, paired.
		const __m256i pairing = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,
			0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
		__m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i*)(const void*)(sum + at[2 * i]))),
			_mm_loadu_si128((const __m128i*)(const void*)(sum + at[2 * i + 2])), 1);
		__m256i w = _mm256_loadu_si256((const __m256i*)(const void*)(weight + (size_t)i * 8));
		return _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(both, pairing), w),
			_mm256_set1_epi32((32768 << 8) + 32768)), 16);
	}

	// Eight texels in order out of the packs' (0, 2, 4, 6 | 1, 3, 5, 7), as Across finishes them.
	WIDE_TARGET static inline __m256i FinishWide(__m256i c, __m256i alpha, bool swap) {
		const __m256i swapping = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15,
			2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
		c = _mm256_or_si256(_mm256_permutevar8x32_epi32(c, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)), alpha);
		return swap ? _mm256_shuffle_epi8(c, swapping) : c;
	}

	// Across's texels for pixels whose columns lie side by side, two pixels a
	// register, up to the last four; the number done.
	WIDE_TARGET int AcrossAdjacentWide(uint32_t* out) const {
		const int16_t* weight = pairs;
		const __m256i alpha = _mm256_set1_epi32(tex.noAlpha ? (int)0xFF000000u : 0);
		const bool swap = tex.swapRB;
		int i = 0;
		for (; i + 8 <= count; i += 8) {
			__m256i low = _mm256_packs_epi32(TwoAdjacentWide(sum, at, weight, i), TwoAdjacentWide(sum, at, weight, i + 2));
			__m256i high = _mm256_packs_epi32(TwoAdjacentWide(sum, at, weight, i + 4), TwoAdjacentWide(sum, at, weight, i + 6));
			_mm256_storeu_si256((__m256i*)(void*)(out + i), FinishWide(_mm256_packus_epi16(low, high), alpha, swap));
		}
		if (i + 4 <= count) {
			__m256i low = _mm256_packs_epi32(TwoAdjacentWide(sum, at, weight, i), TwoAdjacentWide(sum, at, weight, i + 2));
			_mm_storeu_si128((__m128i*)(void*)(out + i), _mm256_castsi256_si128(FinishWide(_mm256_packus_epi16(low, low), alpha, swap)));
			i += 4;
		}
		return i;
	}
#endif

	const Picture& tex;
	const Tap* columns;
	int count;
	int first;
	int last;
	bool down;
	// In every pixel's sums the right column follows the left (or is weighed 0).
	bool adjacent = false;
#if defined(__SSE2__)
	// The buffers below, as this draw uses them.
	int16_t* pairs = NULL;
	int16_t* sum = NULL;
	int32_t* at = NULL;
#endif
#if defined(RASTER_WIDE)
	bool wide = WideAllowed();
#endif
#if defined(__SSE2__)
	// Per pixel the weights of its left and right texel, paired, four times.
	static thread_local std::vector<int16_t> weights;
	// Per texel column the sums down the two rows, four channels.
	static thread_local std::vector<int16_t> sums;
	// Per pixel where the sums of its left and right texel column begin.
	static thread_local std::vector<int32_t> places;
#endif
};

#if defined(__SSE2__)
thread_local std::vector<int16_t> RowSampler::weights;
thread_local std::vector<int16_t> RowSampler::sums;
thread_local std::vector<int32_t> RowSampler::places;
#endif

// The taps along one axis of a rectangle, a function of where its pixels fall
// on the texture alone: pixel i of the axis samples at t0 + (offset + i * SUBPIXELS)
// / extent * (t1 - t0).
struct AxisTaps {
	std::vector<Tap> taps;
	// Some tap reads two texels.
	bool weighted = false;
	// Every tap reads one texel, each the one after the last's: the texels are
	// read as they stand in the texture.
	bool consecutive = false;

	bool Matches(int64_t offset, int64_t extent, double t0, double t1, int size, DWORD mode, bool linear, int stride, int count) const {
		return valid && offset == keyOffset && extent == keyExtent && t0 == keyT0 && t1 == keyT1 && size == keySize &&
			mode == keyMode && linear == keyLinear && stride == keyStride && count == (int)taps.size();
	}

	void Make(int64_t offset, int64_t extent, double t0, double t1, int size, DWORD mode, bool linear, int stride, int count) {
		valid = true;
		keyOffset = offset;
		keyExtent = extent;
		keyT0 = t0;
		keyT1 = t1;
		keySize = size;
		keyMode = mode;
		keyLinear = linear;
		keyStride = stride;
		taps.resize(count);
		weighted = false;
		consecutive = true;
		double length = (double)extent;
		for (int i = 0; i < count; i++) {
			double t = t0 + ((double)(offset + (int64_t)i * SUBPIXELS) / length) * (t1 - t0);
			taps[i] = MakeTap(t * size, size, mode, linear, stride);
			weighted = weighted || taps[i].weight != 0;
			consecutive = consecutive && (i == 0 || taps[i].offset0 == taps[i - 1].offset0 + stride);
		}
		consecutive = consecutive && !weighted;
	}

private:
	bool valid = false;
	int64_t keyOffset = 0;
	int64_t keyExtent = 0;
	double keyT0 = 0;
	double keyT1 = 0;
	int keySize = 0;
	DWORD keyMode = 0;
	bool keyLinear = false;
	int keyStride = 0;
};

// Axes' taps kept by their key. Sprites and the pieces of window frames are
// drawn over and over at one texel per pixel from the start of their own
// textures, and a bordered glyph five times a pixel apart: their axes repeat from
// draw to draw, with other draws in between.
class TapCache {
public:
	TapCache() : entries(ENTRIES) { }

	// The last axis asked for if it is this one, without a look into the table.
	const AxisTaps* Last(int64_t offset, int64_t extent, double t0, double t1, int size, DWORD mode, bool linear, int stride, int count) const {
		return last && last->Matches(offset, extent, t0, t1, size, mode, linear, stride, count) ? last : NULL;
	}

	const AxisTaps& For(int64_t offset, int64_t extent, double t0, double t1, int size, DWORD mode, bool linear, int stride, int count) {
		// The same axis as the last draw's, as a run of sprites of one size has:
		// no hash.
		if (last && last->Matches(offset, extent, t0, t1, size, mode, linear, stride, count))
			return *last;
		uint64_t words[6] = { (uint64_t)offset, (uint64_t)extent, 0, 0,
			(uint64_t)size << 32 | (uint64_t)(uint32_t)stride, (uint64_t)mode << 33 | (uint64_t)linear << 32 | (uint32_t)count };
		memcpy(&words[2], &t0, 8);
		memcpy(&words[3], &t1, 8);
		uint64_t hash = 0;
		for (uint64_t word : words)
			hash = (hash ^ word) * 0x9E3779B97F4A7C15ull + (hash >> 29);
		AxisTaps& entry = entries[(size_t)((hash ^ (hash >> 32)) % ENTRIES)];
		if (!entry.Matches(offset, extent, t0, t1, size, mode, linear, stride, count))
			entry.Make(offset, extent, t0, t1, size, mode, linear, stride, count);
		last = &entry;
		return entry;
	}

private:
	static const size_t ENTRIES = 64;
	std::vector<AxisTaps> entries;
	AxisTaps* last = NULL;
};

// Minification filter when one pixel step covers more than a texel.
bool UseLinear(const RasterState& state, double texelsPerPixel) {
	DWORD filter = texelsPerPixel > 1.0 + 1e-6 ? state.pipeline.minFilter : state.pipeline.magFilter;
	return filter == D3DTEXF_LINEAR;
}

}

}

#endif
