#ifndef __PLATFORM_D3D9_RASTER_SUPPORT_H_
#define __PLATFORM_D3D9_RASTER_SUPPORT_H_

// The pixel words, fixed-point coordinates and rounding the rasterizer works in.
// A part of the rasterizer, included by raster.cpp alone: its names are that file's own.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/d3d9/raster.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Eight pixels a step where the processor has AVX2, chosen when the program runs.
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define RASTER_WIDE 1
#include <immintrin.h>
#define WIDE_TARGET __attribute__((target("avx2")))
#endif

namespace d3d9 {

namespace {

std::atomic<bool> wideAllowed{ true };

#if defined(RASTER_WIDE)
// The processor has AVX2 and the eight-pixel steps are allowed.
inline bool WideAllowed() {
	static const bool wide = [] {
		__builtin_cpu_init();
		return __builtin_cpu_supports("avx2") != 0;
	}();
	return wide && wideAllowed.load(std::memory_order_relaxed);
}
#endif

// Vertices are snapped to 1/256 of a pixel, which keeps the fill rule exact.
const int64_t SUBPIXELS = 256;
// Farther out than this a coordinate is held at the limit; the edge functions
// then stay inside 64 bits.
const double COORD_LIMIT = 2097152.0;

inline uint32_t SwapRB(uint32_t c) {
	return (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16);
}

inline uint32_t LoadPixel(const Picture& p, const uint8_t* at) {
	uint32_t c;
	memcpy(&c, at, 4);
	if (p.swapRB)
		c = SwapRB(c);
	if (p.noAlpha)
		c |= 0xFF000000u;
	return c;
}

inline void StorePixel(const Picture& p, uint8_t* at, uint32_t c) {
	if (p.noAlpha)
		c |= 0xFF000000u;
	if (p.swapRB)
		c = SwapRB(c);
	memcpy(at, &c, 4);
}

// a * b / 255, rounded to the nearest byte.
inline uint32_t Mul8(uint32_t a, uint32_t b) {
	return (a * b + 127) / 255;
}

inline uint32_t Channel(uint32_t c, int shift) {
	return (c >> shift) & 0xFFu;
}

inline uint32_t Modulate(uint32_t a, uint32_t b) {
	return (Mul8(Channel(a, 24), Channel(b, 24)) << 24) | (Mul8(Channel(a, 16), Channel(b, 16)) << 16) |
		(Mul8(Channel(a, 8), Channel(b, 8)) << 8) | Mul8(Channel(a, 0), Channel(b, 0));
}

inline int64_t FloorDiv(int64_t a, int64_t b) {
	int64_t q = a / b;
	if ((a % b != 0) && ((a < 0) != (b < 0)))
		q--;
	return q;
}

// The ceiling of v / SUBPIXELS for a snapped coordinate, which is far inside 64 bits:
// the arithmetic shift right floors, as the division's fix-up does.
inline int64_t CeilSubpixels(int64_t v) {
	static_assert(SUBPIXELS == 256, "a subpixel is 1/256 of a pixel");
	return -((-v) >> 8);
}

// At least n elements of a buffer used over and over: it only grows, so that a
// draw after a smaller one does not fill the difference with zeros again.
template<class T>
inline T* Room(std::vector<T>& buffer, size_t n) {
	if (buffer.size() < n)
		buffer.resize(n);
	return buffer.data();
}

// std::llround for values that fit 64 bits, without the library call that
// every vertex and every sampled column would pay: halves go away from zero.
// A double less its whole part is exact, so the comparison with one half is too.
inline int64_t RoundHalfAway(double v) {
	// The two tests as numbers, not branches: the fraction of a colour or a
	// weight is as likely on one side of a half as on the other.
	int64_t whole = (int64_t)v;
	double rest = v - (double)whole;
	return whole + (int64_t)(rest >= 0.5) - (int64_t)(rest <= -0.5);
}

// std::llround: inline where the value is well inside 64 bits, as the colour
// steps of a triangle always are; the library call takes the rest.
inline int64_t RoundToInt64(double v) {
	if (std::fabs(v) < 4.0e18)
		return RoundHalfAway(v);
	return std::llround(v);
}

// RoundHalfAway(value * SUBPIXELS) without a branch on the fraction, which
// vertices at arbitrary places would mispredict: a float held within the limit
// and scaled has at most 24 significant bits below 2^29, so adding one half
// is exact in a double, and cutting the sum toward zero rounds halves away.
inline bool Snap(float value, int64_t& fixed) {
	if (!std::isfinite(value))
		return false;
	double v = std::max(-COORD_LIMIT, std::min(COORD_LIMIT, (double)value)) * (double)SUBPIXELS;
	fixed = (int64_t)(v + std::copysign(0.5, v));
	return true;
}

#if defined(__SSE2__)
// Snap of four coordinates at once, each as Snap gives it, into fixed's four
// lanes: false if one is not finite.
inline bool SnapFour(__m128 four, __m128i& fixed) {
	// Infinities and NaNs have every exponent bit set.
	const __m128i exponent = _mm_set1_epi32(0x7F800000);
	if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(four), exponent), exponent)) != 0)
		return false;
	const __m128d high = _mm_set1_pd(COORD_LIMIT);
	const __m128d low = _mm_set1_pd(-COORD_LIMIT);
	const __m128d scale = _mm_set1_pd((double)SUBPIXELS);
	const __m128d sign = _mm_set1_pd(-0.0);
	const __m128d half = _mm_set1_pd(0.5);
	// As Snap: held within the limit, scaled, a half away from zero added, cut toward zero.
	auto snap = [&](__m128 pair) {
		__m128d v = _mm_mul_pd(_mm_max_pd(_mm_min_pd(_mm_cvtps_pd(pair), high), low), scale);
		return _mm_cvttpd_epi32(_mm_add_pd(v, _mm_or_pd(_mm_and_pd(v, sign), half)));
	};
	fixed = _mm_unpacklo_epi64(snap(four), snap(_mm_movehl_ps(four, four)));
	return true;
}

// The four lanes of a snap, as 64-bit values.
inline void SnappedLanes(__m128i fixed, int64_t& a, int64_t& b, int64_t& c, int64_t& d) {
	a = _mm_cvtsi128_si32(fixed);
	b = _mm_cvtsi128_si32(_mm_shuffle_epi32(fixed, 1));
	c = _mm_cvtsi128_si32(_mm_shuffle_epi32(fixed, 2));
	d = _mm_cvtsi128_si32(_mm_shuffle_epi32(fixed, 3));
}

// The x and y of two vertices, as four floats.
inline __m128 CornerPairs(const Vertex& a, const Vertex& b) {
	static_assert(offsetof(Vertex, y) == offsetof(Vertex, x) + 4, "x and y are read as a pair");
	return _mm_castsi128_ps(
		_mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)(const void*)&a.x), _mm_loadl_epi64((const __m128i*)(const void*)&b.x)));
}
#endif

// Snap of the eight coordinates of a quad's corners, four at a time: false if
// one is not finite. A snapped coordinate is within 2^29, so it fits 32 bits.
inline bool SnapCorners(const Vertex& a, const Vertex& b, const Vertex& c, const Vertex& d, int64_t X[4], int64_t Y[4]) {
#if defined(__SSE2__)
	__m128i ab, cd;
	if (!SnapFour(CornerPairs(a, b), ab) || !SnapFour(CornerPairs(c, d), cd))
		return false;
	int32_t fixed[8];
	_mm_storeu_si128((__m128i*)(void*)fixed, ab);
	_mm_storeu_si128((__m128i*)(void*)(fixed + 4), cd);
	for (int i = 0; i < 4; i++) {
		X[i] = fixed[2 * i];
		Y[i] = fixed[2 * i + 1];
	}
	return true;
#else
	const Vertex* v[4] = { &a, &b, &c, &d };
	for (int i = 0; i < 4; i++)
		if (!Snap(v[i]->x, X[i]) || !Snap(v[i]->y, Y[i]))
			return false;
	return true;
#endif
}

}

}

#endif
