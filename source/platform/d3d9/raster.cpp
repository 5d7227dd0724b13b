#include "platform/d3d9/raster.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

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

// Snap of the eight coordinates of a quad's corners, two at a time: false if
// one is not finite. A snapped coordinate is within 2^29, so it fits 32 bits.
inline bool SnapCorners(const Vertex& a, const Vertex& b, const Vertex& c, const Vertex& d, int64_t X[4], int64_t Y[4]) {
#if defined(__SSE2__)
	static_assert(offsetof(Vertex, y) == offsetof(Vertex, x) + 4, "x and y are read as a pair");
	const __m128i exponent = _mm_set1_epi32(0x7F800000);
	__m128i ab = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)(const void*)&a.x), _mm_loadl_epi64((const __m128i*)(const void*)&b.x));
	__m128i cd = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)(const void*)&c.x), _mm_loadl_epi64((const __m128i*)(const void*)&d.x));
	// Infinities and NaNs have every exponent bit set.
	__m128i infinite = _mm_or_si128(_mm_cmpeq_epi32(_mm_and_si128(ab, exponent), exponent), _mm_cmpeq_epi32(_mm_and_si128(cd, exponent), exponent));
	if (_mm_movemask_epi8(infinite) != 0)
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
	__m128 fab = _mm_castsi128_ps(ab), fcd = _mm_castsi128_ps(cd);
	int32_t fixed[8];
	_mm_storeu_si128((__m128i*)(void*)fixed, _mm_unpacklo_epi64(snap(fab), snap(_mm_movehl_ps(fab, fab))));
	_mm_storeu_si128((__m128i*)(void*)(fixed + 4), _mm_unpacklo_epi64(snap(fcd), snap(_mm_movehl_ps(fcd, fcd))));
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

namespace d3d9 {

namespace {

// What the pixel pipeline does for one draw: stage 0, then the blend.
class Shader {
public:
	explicit Shader(const RasterState& state) : state(state), plan(PlanFor(state)) { }

	// Stage 0 over a texel (opaque white without a texture) and the diffuse colour.
	inline uint32_t Combine(uint32_t texel, uint32_t diffuse) const {
		if (plan.modulateBoth) {
			if (diffuse == 0xFFFFFFFFu)
				return texel;
			if (texel == 0xFFFFFFFFu)
				return diffuse;
			return Modulate(texel, diffuse);
		}
		uint32_t color = StageOp(state.pipeline.colorOp, state.pipeline.colorArg1, state.pipeline.colorArg2, texel, diffuse) & 0x00FFFFFFu;
		uint32_t alpha = StageOp(state.pipeline.alphaOp, state.pipeline.alphaArg1, state.pipeline.alphaArg2, texel, diffuse) & 0xFF000000u;
		return color | alpha;
	}

	// Stage 0 passes the texel through unchanged for this diffuse colour.
	bool PassesTexel(D3DCOLOR diffuse) const {
		return plan.modulateBoth && diffuse == 0xFFFFFFFFu;
	}

	// Stage 0 gives the diffuse colour unchanged where there is no texture.
	bool PassesDiffuse() const {
		return plan.modulateBoth;
	}

	// Blend of the n colours StepColors(start, step) gives, made as they are
	// blended; false, with nothing done, where the processor does not allow it.
	bool BlendSteps(uint8_t* at, const int64_t start[4], const int64_t step[4], int n) const {
#if defined(RASTER_WIDE)
		if (plan.stepKernel) {
			(this->*plan.stepKernel)(at, start, step, n);
			return true;
		}
#endif
		(void)at; (void)start; (void)step; (void)n;
		return false;
	}

	inline void Write(uint8_t* at, uint32_t src) const {
		const Picture& target = state.target;
		if (plan.blendKind == BLEND_REPLACE) {
			StorePixel(target, at, src);
			return;
		}
		if (plan.blendKind == BLEND_ALPHA) {
			uint32_t a = src >> 24;
			if (a == 0)
				return;
			if (a == 255) {
				StorePixel(target, at, src);
				return;
			}
			uint32_t dst = LoadPixel(target, at);
			uint32_t ia = 255 - a;
			uint32_t out = 0;
			for (int shift = 0; shift < 32; shift += 8)
				out |= ((Channel(src, shift) * a + Channel(dst, shift) * ia + 127) / 255) << shift;
			StorePixel(target, at, out);
			return;
		}
		if (plan.blendKind == BLEND_MULTIPLY) {
			StorePixel(target, at, Modulate(src, LoadPixel(target, at)));
			return;
		}
		uint32_t dst = LoadPixel(target, at);
		uint32_t out = 0;
		for (int shift = 0; shift < 32; shift += 8) {
			uint32_t s = Channel(src, shift);
			uint32_t d = Channel(dst, shift);
			uint32_t value = (s * Factor(state.pipeline.srcBlend, src, dst, shift) + d * Factor(state.pipeline.destBlend, src, dst, shift) + 127) / 255;
			out |= std::min(value, 255u) << shift;
		}
		StorePixel(target, at, out);
	}

	// Blends a span of n source pixels (ARGB words after stage 0) over the target
	// pixels from `at` on: the same arithmetic as Write, four pixels at a time.
	void Blend(uint8_t* at, const uint32_t* src, int n) const {
#if defined(__SSE2__)
		(this->*plan.rowKernel)(at, src, n);
#else
		for (int i = 0; i < n; i++)
			Write(at + (size_t)i * 4, src[i]);
#endif
	}

	// Blend for source words with red in the low byte, as A8B8G8R8 textures
	// keep their texels: a row of such a texture is blended as it stands.
	void BlendSwapped(uint8_t* at, const uint32_t* src, int n) const {
#if defined(__SSE2__)
		(this->*plan.swappedRowKernel)(at, src, n);
#else
		for (int i = 0; i < n; i++)
			Write(at + (size_t)i * 4, SwapRB(src[i]));
#endif
	}

	// Blend over rows: row r of n source words starts srcPitch bytes after row
	// r - 1 and lands pitch bytes after it. One call for a whole rectangle: a
	// glyph is a dozen rows of a few pixels.
	void BlendRect(uint8_t* at, size_t pitch, const uint32_t* src, size_t srcPitch, int n, int rows) const {
#if defined(__SSE2__)
		(this->*plan.rectKernel)(at, pitch, src, srcPitch, n, rows, 0xFFFFFFFFu);
#else
		for (int r = 0; r < rows; r++)
			Blend(at + (size_t)r * pitch, SourceRow(src, srcPitch, r), n);
#endif
	}

	// A texel of 0 leaves the target as it is: stage 0 modulates it to 0, and
	// the blend adds nothing of a source whose alpha is 0.
	bool LeavesClearTexels() const {
		return plan.modulateBoth && (plan.blendKind == BLEND_ALPHA || plan.blendKind == BLEND_ADD || plan.blendKind == BLEND_TINT);
	}

	// Stage 0 passes the texel and the blend is by its alpha: opaque texels
	// are then written as they are.
	bool AlphaBlends() const {
		return plan.blendKind == BLEND_ALPHA;
	}

	// BlendRect of source words whose alphas are all 255 under the alpha blend:
	// s * 255 + d * 0 over 255 is s, so they are stored as the blend would store them.
	void CopyOpaqueRect(uint8_t* at, size_t pitch, const uint32_t* src, size_t srcPitch, int n, int rows, bool swapped) const {
#if defined(__SSE2__)
		(this->*(swapped ? plan.opaqueSwappedRectKernel : plan.opaqueRectKernel))(at, pitch, src, srcPitch, n, rows, 0xFFFFFFFFu);
#else
		if (swapped)
			BlendSwappedRect(at, pitch, src, srcPitch, n, rows);
		else
			BlendRect(at, pitch, src, srcPitch, n, rows);
#endif
	}

	// BlendSwapped over rows, as BlendRect.
	void BlendSwappedRect(uint8_t* at, size_t pitch, const uint32_t* src, size_t srcPitch, int n, int rows) const {
#if defined(__SSE2__)
		(this->*plan.swappedRectKernel)(at, pitch, src, srcPitch, n, rows, 0xFFFFFFFFu);
#else
		for (int r = 0; r < rows; r++)
			BlendSwapped(at + (size_t)r * pitch, SourceRow(src, srcPitch, r), n);
#endif
	}

	// BlendRect of s where s[i] = Combine(texel[i], diffuse): stage 0 and the
	// blend in one pass when stage 0 modulates, with span (n words) as room for
	// the stage's output otherwise.
	void CombineAndBlendRect(uint8_t* at, size_t pitch, const uint32_t* texel, size_t srcPitch, int n, int rows,
		uint32_t diffuse, uint32_t* span) const {
#if defined(__SSE2__)
#if defined(RASTER_WIDE)
		if (plan.blackKernel && (diffuse & 0x00FFFFFFu) == 0) {
			BlendBlackRectKernelWide(at, pitch, texel, srcPitch, n, rows, diffuse);
			return;
		}
#endif
		if (plan.modulatedRectKernel) {
			(this->*plan.modulatedRectKernel)(at, pitch, texel, srcPitch, n, rows, diffuse);
			return;
		}
#endif
		for (int r = 0; r < rows; r++) {
			CombineSpan(span, SourceRow(texel, srcPitch, r), n, diffuse);
			Blend(at + (size_t)r * pitch, span, n);
		}
	}

	// n copies of word from at on: eight a store where the processor has AVX2.
	static void Fill(uint32_t* at, int n, uint32_t word) {
#if defined(RASTER_WIDE)
		if (Wide()) {
			FillWide(at, n, word);
			return;
		}
#endif
		std::fill(at, at + n, word);
	}

	static const uint32_t* SourceRow(const uint32_t* src, size_t srcPitch, int r) {
		return (const uint32_t*)(const void*)((const uint8_t*)src + (size_t)r * srcPitch);
	}

	// Stage 0 over a span: src[i] = Combine(texel[i], diffuse) for one diffuse colour.
	void CombineSpan(uint32_t* out, const uint32_t* texel, int n, uint32_t diffuse) const {
		if (plan.modulateBoth && diffuse == 0xFFFFFFFFu) {
			if (out != texel)
				memcpy(out, texel, (size_t)n * 4);
			return;
		}
		int i = 0;
#if defined(__SSE2__)
		if (plan.modulateBoth) {
			const __m128i zero = _mm_setzero_si128();
			__m128i d = _mm_unpacklo_epi8(_mm_cvtsi32_si128((int)diffuse), zero);
			d = _mm_unpacklo_epi64(d, d);
			auto modulate = [&](__m128i t) {
				__m128i lo = MulDiv255(_mm_unpacklo_epi8(t, zero), d);
				__m128i hi = MulDiv255(_mm_unpackhi_epi8(t, zero), d);
				return _mm_packus_epi16(lo, hi);
			};
			for (; i + 4 <= n; i += 4)
				_mm_storeu_si128((__m128i*)(out + i), modulate(_mm_loadu_si128((const __m128i*)(texel + i))));
			// The last one to three as a group of their own: glyphs are often 5 or 7 wide.
			switch (n - i) {
				case 1: StorePixels<1>(out + i, modulate(LoadPixels<1>(texel + i))); break;
				case 2: StorePixels<2>(out + i, modulate(LoadPixels<2>(texel + i))); break;
				case 3: StorePixels<3>(out + i, modulate(LoadPixels<3>(texel + i))); break;
				default: break;
			}
			return;
		}
#endif
		for (; i < n; i++)
			out[i] = Combine(texel[i], diffuse);
	}

private:
	enum BlendKind {
		BLEND_REPLACE,
		BLEND_ALPHA,
		// The light map darkens what is there by its colour.
		BLEND_MULTIPLY,
		// Glows add their light.
		BLEND_ADD,
		// Outfit colours tint what the outfit's picture drew.
		BLEND_TINT,
		BLEND_GENERAL,
	};

#if defined(__SSE2__)
	// floor(t / 255) in every 16-bit lane, for any t below 65536.
	static inline __m128i Div255(__m128i t) {
		return _mm_srli_epi16(_mm_mulhi_epu16(t, _mm_set1_epi16((short)0x8081)), 7);
	}

	// (a * b + 127) / 255 in every lane of bytes widened to 16 bits: Mul8.
	static inline __m128i MulDiv255(__m128i a, __m128i b) {
		return Div255(_mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(127)));
	}

	// Red and blue exchanged in four ARGB words.
	static inline __m128i SwapRBVector(__m128i c) {
		const __m128i low = _mm_set1_epi32(0xFF);
		__m128i kept = _mm_and_si128(c, _mm_set1_epi32((int)0xFF00FF00u));
		return _mm_or_si128(kept, _mm_or_si128(_mm_and_si128(_mm_srli_epi32(c, 16), low), _mm_slli_epi32(_mm_and_si128(c, low), 16)));
	}

	// The alpha of each of two pixels widened to 16 bits, in all four of its lanes.
	static inline __m128i Alphas(__m128i c) {
		return _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
	}

	static inline __m128i VectorFactor(DWORD blend, __m128i s, __m128i d) {
		const __m128i full = _mm_set1_epi16(255);
		switch (blend) {
			case D3DBLEND_ZERO: return _mm_setzero_si128();
			case D3DBLEND_ONE: return full;
			case D3DBLEND_SRCCOLOR: return s;
			case D3DBLEND_INVSRCCOLOR: return _mm_sub_epi16(full, s);
			case D3DBLEND_SRCALPHA: return Alphas(s);
			case D3DBLEND_INVSRCALPHA: return _mm_sub_epi16(full, Alphas(s));
			case D3DBLEND_DESTALPHA: return Alphas(d);
			case D3DBLEND_INVDESTALPHA: return _mm_sub_epi16(full, Alphas(d));
			case D3DBLEND_DESTCOLOR: return d;
			case D3DBLEND_INVDESTCOLOR: return _mm_sub_epi16(full, d);
			default: return _mm_setzero_si128();
		}
	}

	// Two pixels widened to 16 bits, blended. Every product stays below 65536;
	// a sum of two is held at 65535 by the saturating add, which still gives
	// 255 or more, as the clamp wants.
	template<int KIND>
	inline __m128i BlendPair(__m128i s, __m128i d) const {
		const __m128i full = _mm_set1_epi16(255);
		if (KIND == BLEND_ALPHA) {
			__m128i a = Alphas(s);
			__m128i t = _mm_add_epi16(_mm_mullo_epi16(s, a), _mm_mullo_epi16(d, _mm_sub_epi16(full, a)));
			return Div255(_mm_add_epi16(t, _mm_set1_epi16(127)));
		}
		if (KIND == BLEND_MULTIPLY)
			return MulDiv255(s, d);
		__m128i t;
		if (KIND == BLEND_ADD)
			t = _mm_adds_epu16(_mm_mullo_epi16(s, Alphas(s)), _mm_mullo_epi16(d, full));
		else if (KIND == BLEND_TINT)
			t = _mm_adds_epu16(_mm_mullo_epi16(s, d), _mm_mullo_epi16(d, _mm_sub_epi16(full, Alphas(s))));
		else
			t = _mm_adds_epu16(_mm_mullo_epi16(s, VectorFactor(state.pipeline.srcBlend, s, d)),
				_mm_mullo_epi16(d, VectorFactor(state.pipeline.destBlend, s, d)));
		return Div255(_mm_adds_epu16(t, _mm_set1_epi16(127)));
	}

	typedef void (Shader::*RowKernel)(uint8_t* at, const uint32_t* src, int n) const;

	// SWAP: the source words come in the other order than the target's (red in
	// the low byte on one side only). OPAQUE: the target has no alpha, which
	// reads as 255 and is written so.
	template<bool SWAP, bool OPAQUE>
	static RowKernel KernelFor(BlendKind kind) {
#if defined(RASTER_WIDE)
		if (Wide()) {
			switch (kind) {
				case BLEND_REPLACE: return &Shader::BlendKernelWide<BLEND_REPLACE, SWAP, OPAQUE>;
				case BLEND_ALPHA: return &Shader::BlendKernelWide<BLEND_ALPHA, SWAP, OPAQUE>;
				case BLEND_MULTIPLY: return &Shader::BlendKernelWide<BLEND_MULTIPLY, SWAP, OPAQUE>;
				case BLEND_ADD: return &Shader::BlendKernelWide<BLEND_ADD, SWAP, OPAQUE>;
				case BLEND_TINT: return &Shader::BlendKernelWide<BLEND_TINT, SWAP, OPAQUE>;
				default: break;
			}
		}
#endif
		switch (kind) {
			case BLEND_REPLACE: return &Shader::BlendKernel<BLEND_REPLACE, SWAP, OPAQUE>;
			case BLEND_ALPHA: return &Shader::BlendKernel<BLEND_ALPHA, SWAP, OPAQUE>;
			case BLEND_MULTIPLY: return &Shader::BlendKernel<BLEND_MULTIPLY, SWAP, OPAQUE>;
			case BLEND_ADD: return &Shader::BlendKernel<BLEND_ADD, SWAP, OPAQUE>;
			case BLEND_TINT: return &Shader::BlendKernel<BLEND_TINT, SWAP, OPAQUE>;
			default: return &Shader::BlendKernel<BLEND_GENERAL, SWAP, OPAQUE>;
		}
	}

	static RowKernel ChooseKernel(BlendKind kind, const Picture& target, bool sourceSwapped) {
		bool swap = (sourceSwapped != target.swapRB);
		if (target.noAlpha)
			return swap ? KernelFor<true, true>(kind) : KernelFor<false, true>(kind);
		return swap ? KernelFor<true, false>(kind) : KernelFor<false, false>(kind);
	}

	// The first K (1 to 4) pixels from `at`; the lanes after them are zero.
	template<int K>
	static inline __m128i LoadPixels(const void* at) {
		if (K == 4)
			return _mm_loadu_si128((const __m128i*)at);
		int last;
		memcpy(&last, (const uint8_t*)at + (K - 1) * 4, 4);
		if (K == 1)
			return _mm_cvtsi32_si128(last);
		__m128i two = _mm_loadl_epi64((const __m128i*)at);
		if (K == 2)
			return two;
		return _mm_unpacklo_epi64(two, _mm_cvtsi32_si128(last));
	}

	template<int K>
	static inline void StorePixels(void* at, __m128i c) {
		if (K == 4) {
			_mm_storeu_si128((__m128i*)at, c);
			return;
		}
		if (K >= 2)
			_mm_storel_epi64((__m128i*)at, c);
		if (K != 2) {
			int last = _mm_cvtsi128_si32(K == 1 ? c : _mm_srli_si128(c, 8));
			memcpy((uint8_t*)at + (K - 1) * 4, &last, 4);
		}
	}

	// K pixels of a span. Groups wholly opaque or wholly clear under the alpha
	// blend are stored or skipped without arithmetic: for them the arithmetic
	// gives the source or the destination to the bit, so the shortcut changes nothing.
	// MODULATE: the source words are texels, modulated by the diffuse colour
	// (widened to 16 bits in both halves of diffuse) first, as CombineSpan does.
	template<int KIND, bool SWAP, bool OPAQUE, int K, bool MODULATE = false>
	inline void BlendGroup(uint8_t* at, const uint32_t* src, __m128i diffuse = _mm_setzero_si128()) const {
		const __m128i zero = _mm_setzero_si128();
		const __m128i force = _mm_set1_epi32(OPAQUE ? (int)0xFF000000u : 0);
		const __m128i alphaMask = _mm_set1_epi32((int)0xFF000000u);
		__m128i s = LoadPixels<K>(src);
		if (MODULATE)
			s = _mm_packus_epi16(MulDiv255(_mm_unpacklo_epi8(s, zero), diffuse), MulDiv255(_mm_unpackhi_epi8(s, zero), diffuse));
		// Every blend treats red, green and blue alike: a target that keeps red
		// in the low byte is blended in its own order.
		if (SWAP)
			s = SwapRBVector(s);
		if (KIND == BLEND_REPLACE) {
			StorePixels<K>(at, _mm_or_si128(s, force));
			return;
		}
		if (KIND == BLEND_ALPHA) {
			__m128i alpha = _mm_and_si128(s, alphaMask);
			if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, zero)) == 0xFFFF)
				return;
			if (K == 4 && _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, alphaMask)) == 0xFFFF) {
				StorePixels<K>(at, _mm_or_si128(s, force));
				return;
			}
		}
		// Glows without alpha add nothing, and outfit tints clear in all four
		// channels leave the destination as it is: (d * 255 + 127) / 255 = d.
		if (KIND == BLEND_ADD && _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, alphaMask), zero)) == 0xFFFF)
			return;
		if (KIND == BLEND_TINT && _mm_movemask_epi8(_mm_cmpeq_epi32(s, zero)) == 0xFFFF)
			return;
		__m128i d = _mm_or_si128(LoadPixels<K>(at), force);
		__m128i lo = BlendPair<KIND>(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
		__m128i hi = BlendPair<KIND>(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
		StorePixels<K>(at, _mm_or_si128(_mm_packus_epi16(lo, hi), force));
	}

	// A span four pixels at a time, the last one to three in a group of their own.
	template<int KIND, bool SWAP, bool OPAQUE>
	void BlendKernel(uint8_t* at, const uint32_t* src, int n) const {
		int i = 0;
		for (; i + 4 <= n; i += 4)
			BlendGroup<KIND, SWAP, OPAQUE, 4>(at + (size_t)i * 4, src + i);
		switch (n - i) {
			case 1: BlendGroup<KIND, SWAP, OPAQUE, 1>(at + (size_t)i * 4, src + i); break;
			case 2: BlendGroup<KIND, SWAP, OPAQUE, 2>(at + (size_t)i * 4, src + i); break;
			case 3: BlendGroup<KIND, SWAP, OPAQUE, 3>(at + (size_t)i * 4, src + i); break;
			default: break;
		}
	}

	typedef void (Shader::*RectKernel)(uint8_t* at, size_t pitch, const uint32_t* src, size_t srcPitch, int n, int rows,
		uint32_t diffuse) const;

	// BlendKernel over rows; with MODULATE over texels modulated by one diffuse colour.
	template<int KIND, bool SWAP, bool OPAQUE, bool MODULATE>
	void BlendRectKernel(uint8_t* at, size_t pitch, const uint32_t* src, size_t srcPitch, int n, int rows, uint32_t diffuse) const {
		const __m128i zero = _mm_setzero_si128();
		__m128i d = _mm_unpacklo_epi8(_mm_cvtsi32_si128((int)diffuse), zero);
		d = _mm_unpacklo_epi64(d, d);
		for (int r = 0; r < rows; r++, at += pitch, src = SourceRow(src, srcPitch, 1)) {
			int i = 0;
			for (; i + 4 <= n; i += 4)
				BlendGroup<KIND, SWAP, OPAQUE, 4, MODULATE>(at + (size_t)i * 4, src + i, d);
			switch (n - i) {
				case 1: BlendGroup<KIND, SWAP, OPAQUE, 1, MODULATE>(at + (size_t)i * 4, src + i, d); break;
				case 2: BlendGroup<KIND, SWAP, OPAQUE, 2, MODULATE>(at + (size_t)i * 4, src + i, d); break;
				case 3: BlendGroup<KIND, SWAP, OPAQUE, 3, MODULATE>(at + (size_t)i * 4, src + i, d); break;
				default: break;
			}
		}
	}

#if defined(RASTER_WIDE)
	static bool Wide() {
		return WideAllowed();
	}

	// The helpers above over eight pixels: each 128-bit half of the register
	// does what one register does there, so every pixel gets the same bits.
	WIDE_TARGET static inline __m256i Div255Wide(__m256i t) {
		return _mm256_srli_epi16(_mm256_mulhi_epu16(t, _mm256_set1_epi16((short)0x8081)), 7);
	}

	WIDE_TARGET static inline __m256i MulDiv255Wide(__m256i a, __m256i b) {
		return Div255Wide(_mm256_add_epi16(_mm256_mullo_epi16(a, b), _mm256_set1_epi16(127)));
	}

	WIDE_TARGET static inline __m256i SwapRBWide(__m256i c) {
		const __m256i low = _mm256_set1_epi32(0xFF);
		__m256i kept = _mm256_and_si256(c, _mm256_set1_epi32((int)0xFF00FF00u));
		return _mm256_or_si256(kept, _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(c, 16), low), _mm256_slli_epi32(_mm256_and_si256(c, low), 16)));
	}

	WIDE_TARGET static inline __m256i AlphasWide(__m256i c) {
		return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(c, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
	}

	// BlendPair for the kinds with a fixed formula.
	template<int KIND>
	WIDE_TARGET static inline __m256i BlendPairWide(__m256i s, __m256i d) {
		const __m256i full = _mm256_set1_epi16(255);
		if (KIND == BLEND_ALPHA) {
			__m256i a = AlphasWide(s);
			__m256i t = _mm256_add_epi16(_mm256_mullo_epi16(s, a), _mm256_mullo_epi16(d, _mm256_sub_epi16(full, a)));
			return Div255Wide(_mm256_add_epi16(t, _mm256_set1_epi16(127)));
		}
		if (KIND == BLEND_MULTIPLY)
			return MulDiv255Wide(s, d);
		__m256i t;
		if (KIND == BLEND_ADD)
			t = _mm256_adds_epu16(_mm256_mullo_epi16(s, AlphasWide(s)), _mm256_mullo_epi16(d, full));
		else
			t = _mm256_adds_epu16(_mm256_mullo_epi16(s, d), _mm256_mullo_epi16(d, _mm256_sub_epi16(full, AlphasWide(s))));
		return Div255Wide(_mm256_adds_epu16(t, _mm256_set1_epi16(127)));
	}

	// BlendGroup over eight pixels. The shortcuts for groups wholly opaque or
	// wholly clear give what the arithmetic gives, so the size of the group
	// changes no pixel.
	// Eight pixels, or with MASKED those whose lanes are set in mask (the
	// others read as zero and are not written).
	template<bool MASKED>
	WIDE_TARGET static inline __m256i LoadWide(const void* from, __m256i mask) {
		if (MASKED)
			return _mm256_maskload_epi32((const int*)from, mask);
		return _mm256_loadu_si256((const __m256i*)from);
	}

	template<bool MASKED>
	WIDE_TARGET static inline void StoreWide(void* to, __m256i mask, __m256i c) {
		if (MASKED)
			_mm256_maskstore_epi32((int*)to, mask, c);
		else
			_mm256_storeu_si256((__m256i*)to, c);
	}

	// MASKED: only the pixels whose lanes are set in mask are read and written,
	// the others read as zero: a clear source pixel, which the shortcuts and
	// the arithmetic of every other lane do not see.
	template<int KIND, bool SWAP, bool OPAQUE, bool MODULATE, bool MASKED = false>
	WIDE_TARGET static inline void BlendGroupWide(uint8_t* at, const uint32_t* src, __m256i diffuse, __m256i mask = _mm256_setzero_si256()) {
		const __m256i zero = _mm256_setzero_si256();
		__m256i s = LoadWide<MASKED>(src, mask);
		if (MODULATE)
			s = _mm256_packus_epi16(MulDiv255Wide(_mm256_unpacklo_epi8(s, zero), diffuse), MulDiv255Wide(_mm256_unpackhi_epi8(s, zero), diffuse));
		BlendWordsWide<KIND, SWAP, OPAQUE, MASKED>(at, s, mask);
	}

	// The blend of BlendGroupWide over eight source words (ARGB, after stage 0)
	// already at hand; with MASKED the words outside mask must be zero.
	template<int KIND, bool SWAP, bool OPAQUE, bool MASKED>
	WIDE_TARGET static inline void BlendWordsWide(uint8_t* at, __m256i s, __m256i mask) {
		const __m256i zero = _mm256_setzero_si256();
		const __m256i force = _mm256_set1_epi32(OPAQUE ? (int)0xFF000000u : 0);
		const __m256i alphaMask = _mm256_set1_epi32((int)0xFF000000u);
		if (SWAP)
			s = SwapRBWide(s);
		if (KIND == BLEND_REPLACE) {
			StoreWide<MASKED>(at, mask, _mm256_or_si256(s, force));
			return;
		}
		// One test each: every alpha 0 (no bit of the mask set in s), every
		// alpha 255 (every bit of it set).
		if (KIND == BLEND_ALPHA || KIND == BLEND_ADD) {
			if (_mm256_testz_si256(s, alphaMask))
				return;
			if (KIND == BLEND_ALPHA && _mm256_testc_si256(s, alphaMask)) {
				StoreWide<MASKED>(at, mask, _mm256_or_si256(s, force));
				return;
			}
		}
		if (KIND == BLEND_TINT && _mm256_testz_si256(s, s))
			return;
		__m256i d = _mm256_or_si256(LoadWide<MASKED>(at, mask), force);
		__m256i lo = BlendPairWide<KIND>(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(d, zero));
		__m256i hi = BlendPairWide<KIND>(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(d, zero));
		StoreWide<MASKED>(at, mask, _mm256_or_si256(_mm256_packus_epi16(lo, hi), force));
	}

	// BlendRectKernel eight pixels a step, the last one to seven of a row in a
	// masked group of eight: a glyph's row of five to seven pixels is one group.
	template<int KIND, bool SWAP, bool OPAQUE, bool MODULATE>
	WIDE_TARGET void BlendRectKernelWide(uint8_t* at, size_t pitch, const uint32_t* src, size_t srcPitch, int n, int rows, uint32_t diffuse) const {
		const __m128i zero = _mm_setzero_si128();
		__m128i d = _mm_unpacklo_epi8(_mm_cvtsi32_si128((int)diffuse), zero);
		d = _mm_unpacklo_epi64(d, d);
		const __m256i wide = _mm256_broadcastsi128_si256(d);
		// The first n % 8 lanes set.
		static const int32_t lanes[16] = { -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0 };
		const int whole = n & ~7;
		const int rest = n & 7;
		const __m256i mask = _mm256_loadu_si256((const __m256i*)(const void*)(lanes + 8 - rest));
		for (int r = 0; r < rows; r++, at += pitch, src = SourceRow(src, srcPitch, 1)) {
			for (int i = 0; i < whole; i += 8)
				BlendGroupWide<KIND, SWAP, OPAQUE, MODULATE>(at + (size_t)i * 4, src + i, wide);
			if (rest != 0)
				BlendGroupWide<KIND, SWAP, OPAQUE, MODULATE, true>(at + (size_t)whole * 4, src + whole, wide, mask);
		}
	}

	// The alpha blend onto a target without alpha of texels modulated by a black
	// diffuse colour, as the outline passes of bordered text are: red, green and
	// blue modulate to (0 + 127) / 255 = 0, so each channel of a pixel becomes
	// (d * (255 - A) + 127) / 255 for the modulated alpha A, which is the
	// arithmetic of BlendGroupWide with its zero products left out.
	template<bool MASKED>
	WIDE_TARGET static inline void BlendBlackGroupWide(uint8_t* at, const uint32_t* src, __m256i alpha, __m256i mask = _mm256_setzero_si256()) {
		const __m256i zero = _mm256_setzero_si256();
		const __m256i force = _mm256_set1_epi32((int)0xFF000000u);
		const __m256i full = _mm256_set1_epi32(255);
		// Each pixel's A in the low word of its lane, 0 in the high word.
		__m256i a = Div255Wide(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi32(LoadWide<MASKED>(src, mask), 24), alpha), _mm256_set1_epi32(127)));
		if (_mm256_testz_si256(a, a))
			return;
		if (_mm256_testc_si256(a, full)) {
			StoreWide<MASKED>(at, mask, force);
			return;
		}
		// 255 - A in the four words of each pixel.
		__m256i inverse = _mm256_sub_epi32(full, a);
		const __m256i low = _mm256_setr_epi8(0, -128, 0, -128, 0, -128, 0, -128, 4, -128, 4, -128, 4, -128, 4, -128,
			0, -128, 0, -128, 0, -128, 0, -128, 4, -128, 4, -128, 4, -128, 4, -128);
		const __m256i high = _mm256_setr_epi8(8, -128, 8, -128, 8, -128, 8, -128, 12, -128, 12, -128, 12, -128, 12, -128,
			8, -128, 8, -128, 8, -128, 8, -128, 12, -128, 12, -128, 12, -128, 12, -128);
		const __m256i half = _mm256_set1_epi16(127);
		__m256i d = LoadWide<MASKED>(at, mask);
		__m256i lo = Div255Wide(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), _mm256_shuffle_epi8(inverse, low)), half));
		__m256i hi = Div255Wide(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), _mm256_shuffle_epi8(inverse, high)), half));
		StoreWide<MASKED>(at, mask, _mm256_or_si256(_mm256_packus_epi16(lo, hi), force));
	}

	// BlendRectKernelWide<BLEND_ALPHA, SWAP, true, true> for a diffuse colour
	// whose red, green and blue are 0 (either order of red and blue is black).
	WIDE_TARGET void BlendBlackRectKernelWide(uint8_t* at, size_t pitch, const uint32_t* src, size_t srcPitch, int n, int rows, uint32_t diffuse) const {
		const __m256i alpha = _mm256_set1_epi32((int)(diffuse >> 24));
		static const int32_t lanes[16] = { -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0 };
		const int whole = n & ~7;
		const int rest = n & 7;
		const __m256i mask = _mm256_loadu_si256((const __m256i*)(const void*)(lanes + 8 - rest));
		for (int r = 0; r < rows; r++, at += pitch, src = SourceRow(src, srcPitch, 1)) {
			for (int i = 0; i < whole; i += 8)
				BlendBlackGroupWide<false>(at + (size_t)i * 4, src + i, alpha);
			if (rest != 0)
				BlendBlackGroupWide<true>(at + (size_t)whole * 4, src + whole, alpha, mask);
		}
	}

	WIDE_TARGET static void FillWide(uint32_t* at, int n, uint32_t word) {
		const __m256i words = _mm256_set1_epi32((int)word);
		int i = 0;
		for (; i + 32 <= n; i += 32) {
			_mm256_storeu_si256((__m256i*)(void*)(at + i), words);
			_mm256_storeu_si256((__m256i*)(void*)(at + i + 8), words);
			_mm256_storeu_si256((__m256i*)(void*)(at + i + 16), words);
			_mm256_storeu_si256((__m256i*)(void*)(at + i + 24), words);
		}
		for (; i + 8 <= n; i += 8)
			_mm256_storeu_si256((__m256i*)(void*)(at + i), words);
		for (; i < n; i++)
			at[i] = word;
	}

	template<int KIND, bool SWAP, bool OPAQUE>
	WIDE_TARGET void BlendKernelWide(uint8_t* at, const uint32_t* src, int n) const {
		BlendRectKernelWide<KIND, SWAP, OPAQUE, false>(at, 0, src, 0, n, 1, 0xFFFFFFFFu);
	}

	// BlendKernelWide over the n colours StepColors(start, step) gives, made
	// eight at a time in registers instead of a span: the light map's shaded
	// rows. The last one to seven are a masked group, their other lanes zero.
	template<int KIND, bool SWAP, bool OPAQUE>
	WIDE_TARGET void StepKernelWide(uint8_t* at, const int64_t* start, const int64_t* step, int n) const {
		__m128i value = _mm_set_epi32((int)start[3], (int)start[2], (int)start[1], (int)start[0]);
		const __m128i delta = _mm_set_epi32((int)step[3], (int)step[2], (int)step[1], (int)step[0]);
		const __m128i delta2 = _mm_add_epi32(delta, delta);
		const __m128i delta3 = _mm_add_epi32(delta2, delta);
		const __m128i delta4 = _mm_add_epi32(delta2, delta2);
		// Four colours, as StepColors packs them.
		auto four = [&]() {
			__m128i first = _mm_packs_epi32(_mm_srai_epi32(value, 16), _mm_srai_epi32(_mm_add_epi32(value, delta), 16));
			__m128i second = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(value, delta2), 16), _mm_srai_epi32(_mm_add_epi32(value, delta3), 16));
			value = _mm_add_epi32(value, delta4);
			return _mm_packus_epi16(first, second);
		};
		int i = 0;
		for (; i + 8 <= n; i += 8) {
			__m128i low = four();
			__m128i high = four();
			BlendWordsWide<KIND, SWAP, OPAQUE, false>(at + (size_t)i * 4, _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1),
				_mm256_setzero_si256());
		}
		if (i < n) {
			static const int32_t lanes[16] = { -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0 };
			const __m256i mask = _mm256_loadu_si256((const __m256i*)(const void*)(lanes + 8 - (n - i)));
			__m128i low = four();
			__m128i high = four();
			__m256i s = _mm256_and_si256(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), mask);
			BlendWordsWide<KIND, SWAP, OPAQUE, true>(at + (size_t)i * 4, s, mask);
		}
	}

	typedef void (Shader::*StepKernel)(uint8_t* at, const int64_t* start, const int64_t* step, int n) const;

	// For the blends of a fixed formula where eight pixels a step are allowed;
	// null otherwise. The colours are ARGB.
	static StepKernel StepKernelFor(BlendKind kind, const Picture& target) {
		if (!Wide())
			return NULL;
		if (target.noAlpha)
			return target.swapRB ? StepKernelOf<true, true>(kind) : StepKernelOf<false, true>(kind);
		return target.swapRB ? StepKernelOf<true, false>(kind) : StepKernelOf<false, false>(kind);
	}

	template<bool SWAP, bool OPAQUE>
	static StepKernel StepKernelOf(BlendKind kind) {
		switch (kind) {
			case BLEND_REPLACE: return &Shader::StepKernelWide<BLEND_REPLACE, SWAP, OPAQUE>;
			case BLEND_ALPHA: return &Shader::StepKernelWide<BLEND_ALPHA, SWAP, OPAQUE>;
			case BLEND_MULTIPLY: return &Shader::StepKernelWide<BLEND_MULTIPLY, SWAP, OPAQUE>;
			case BLEND_ADD: return &Shader::StepKernelWide<BLEND_ADD, SWAP, OPAQUE>;
			case BLEND_TINT: return &Shader::StepKernelWide<BLEND_TINT, SWAP, OPAQUE>;
			default: return NULL;
		}
	}
#endif

	template<bool SWAP, bool OPAQUE, bool MODULATE>
	static RectKernel RectKernelFor(BlendKind kind) {
#if defined(RASTER_WIDE)
		if (Wide()) {
			switch (kind) {
				case BLEND_REPLACE: return &Shader::BlendRectKernelWide<BLEND_REPLACE, SWAP, OPAQUE, MODULATE>;
				case BLEND_ALPHA: return &Shader::BlendRectKernelWide<BLEND_ALPHA, SWAP, OPAQUE, MODULATE>;
				case BLEND_MULTIPLY: return &Shader::BlendRectKernelWide<BLEND_MULTIPLY, SWAP, OPAQUE, MODULATE>;
				case BLEND_ADD: return &Shader::BlendRectKernelWide<BLEND_ADD, SWAP, OPAQUE, MODULATE>;
				case BLEND_TINT: return &Shader::BlendRectKernelWide<BLEND_TINT, SWAP, OPAQUE, MODULATE>;
				default: break;
			}
		}
#endif
		switch (kind) {
			case BLEND_REPLACE: return &Shader::BlendRectKernel<BLEND_REPLACE, SWAP, OPAQUE, MODULATE>;
			case BLEND_ALPHA: return &Shader::BlendRectKernel<BLEND_ALPHA, SWAP, OPAQUE, MODULATE>;
			case BLEND_MULTIPLY: return &Shader::BlendRectKernel<BLEND_MULTIPLY, SWAP, OPAQUE, MODULATE>;
			case BLEND_ADD: return &Shader::BlendRectKernel<BLEND_ADD, SWAP, OPAQUE, MODULATE>;
			case BLEND_TINT: return &Shader::BlendRectKernel<BLEND_TINT, SWAP, OPAQUE, MODULATE>;
			default: return &Shader::BlendRectKernel<BLEND_GENERAL, SWAP, OPAQUE, MODULATE>;
		}
	}

	// Modulated texels are ARGB, as CombineSpan takes them.
	template<bool MODULATE>
	static RectKernel ChooseRectKernel(BlendKind kind, const Picture& target, bool sourceSwapped) {
		bool swap = (sourceSwapped != target.swapRB);
		if (target.noAlpha)
			return swap ? RectKernelFor<true, true, MODULATE>(kind) : RectKernelFor<false, true, MODULATE>(kind);
		return swap ? RectKernelFor<true, false, MODULATE>(kind) : RectKernelFor<false, false, MODULATE>(kind);
	}
#endif

	static bool IsModulate(DWORD op, DWORD arg1, DWORD arg2) {
		if (op != D3DTOP_MODULATE)
			return false;
		bool tex1 = (arg1 == D3DTA_TEXTURE);
		bool tex2 = (arg2 == D3DTA_TEXTURE);
		bool diff1 = (arg1 == D3DTA_DIFFUSE || arg1 == D3DTA_CURRENT);
		bool diff2 = (arg2 == D3DTA_DIFFUSE || arg2 == D3DTA_CURRENT);
		return (tex1 && diff2) || (diff1 && tex2);
	}

	// At stage 0 the current colour is the diffuse colour.
	static inline uint32_t Argument(DWORD arg, uint32_t texel, uint32_t diffuse) {
		return arg == D3DTA_TEXTURE ? texel : diffuse;
	}

	static inline uint32_t StageOp(DWORD op, DWORD arg1, DWORD arg2, uint32_t texel, uint32_t diffuse) {
		switch (op) {
			case D3DTOP_SELECTARG1: return Argument(arg1, texel, diffuse);
			case D3DTOP_SELECTARG2: return Argument(arg2, texel, diffuse);
			case D3DTOP_MODULATE: return Modulate(Argument(arg1, texel, diffuse), Argument(arg2, texel, diffuse));
			default: return diffuse;
		}
	}

	static inline uint32_t Factor(DWORD blend, uint32_t src, uint32_t dst, int shift) {
		switch (blend) {
			case D3DBLEND_ZERO: return 0;
			case D3DBLEND_ONE: return 255;
			case D3DBLEND_SRCCOLOR: return Channel(src, shift);
			case D3DBLEND_INVSRCCOLOR: return 255 - Channel(src, shift);
			case D3DBLEND_SRCALPHA: return src >> 24;
			case D3DBLEND_INVSRCALPHA: return 255 - (src >> 24);
			case D3DBLEND_DESTALPHA: return dst >> 24;
			case D3DBLEND_INVDESTALPHA: return 255 - (dst >> 24);
			case D3DBLEND_DESTCOLOR: return Channel(dst, shift);
			case D3DBLEND_INVDESTCOLOR: return 255 - Channel(dst, shift);
			default: return 0;
		}
	}

	// What a draw's shader is made of, a function of the blend and stage states,
	// the target's format and whether wide blends are allowed alone.
	struct Plan {
		bool modulateBoth;
		// Texels modulated by black diffuse colours are blended by
		// BlendBlackRectKernelWide.
		bool blackKernel;
		BlendKind blendKind;
#if defined(__SSE2__)
		// The span kernels for this blend and target: for ARGB words and for
		// words with red in the low byte.
		RowKernel rowKernel;
		RowKernel swappedRowKernel;
		// The same over rows, and stage 0's modulation and the blend together
		// (null when stage 0 does more).
		RectKernel rectKernel;
		RectKernel swappedRectKernel;
		RectKernel modulatedRectKernel;
		// Storing without a blend, for opaque sources under the alpha blend.
		RectKernel opaqueRectKernel;
		RectKernel opaqueSwappedRectKernel;
#endif
#if defined(RASTER_WIDE)
		// Stepped colours blended as they are made (null where there is none).
		StepKernel stepKernel;
#endif
	};

	static void PlanKey(const RasterState& state, DWORD key[9]) {
		const PipelineState& p = state.pipeline;
		key[0] = p.srcBlend;
		key[1] = p.destBlend;
		key[2] = p.colorOp;
		key[3] = p.colorArg1;
		key[4] = p.colorArg2;
		key[5] = p.alphaOp;
		key[6] = p.alphaArg1;
		key[7] = p.alphaArg2;
		key[8] = (state.blendEnable ? 1u : 0u) | (state.target.swapRB ? 2u : 0u) | (state.target.noAlpha ? 4u : 0u) |
			(wideAllowed.load(std::memory_order_relaxed) ? 8u : 0u);
	}

	static void MakePlan(const RasterState& state, Plan& plan) {
		plan.modulateBoth = IsModulate(state.pipeline.colorOp, state.pipeline.colorArg1, state.pipeline.colorArg2) &&
			IsModulate(state.pipeline.alphaOp, state.pipeline.alphaArg1, state.pipeline.alphaArg2);
		plan.blackKernel = false;
		BlendKind kind;
		if (!state.blendEnable || (state.pipeline.srcBlend == D3DBLEND_ONE && state.pipeline.destBlend == D3DBLEND_ZERO))
			kind = BLEND_REPLACE;
		else if (state.pipeline.srcBlend == D3DBLEND_SRCALPHA && state.pipeline.destBlend == D3DBLEND_INVSRCALPHA)
			kind = BLEND_ALPHA;
		else if (state.pipeline.srcBlend == D3DBLEND_ZERO && state.pipeline.destBlend == D3DBLEND_SRCCOLOR)
			kind = BLEND_MULTIPLY;
		else if (state.pipeline.srcBlend == D3DBLEND_SRCALPHA && state.pipeline.destBlend == D3DBLEND_ONE)
			kind = BLEND_ADD;
		else if (state.pipeline.srcBlend == D3DBLEND_DESTCOLOR && state.pipeline.destBlend == D3DBLEND_INVSRCALPHA)
			kind = BLEND_TINT;
		else
			kind = BLEND_GENERAL;
		plan.blendKind = kind;
#if defined(__SSE2__)
		plan.rowKernel = ChooseKernel(kind, state.target, false);
		plan.swappedRowKernel = ChooseKernel(kind, state.target, true);
		plan.rectKernel = ChooseRectKernel<false>(kind, state.target, false);
		plan.swappedRectKernel = ChooseRectKernel<false>(kind, state.target, true);
		plan.modulatedRectKernel = plan.modulateBoth ? ChooseRectKernel<true>(kind, state.target, false) : NULL;
#if defined(RASTER_WIDE)
		plan.blackKernel = plan.modulateBoth && kind == BLEND_ALPHA && state.target.noAlpha && Wide();
#endif
		plan.opaqueRectKernel = ChooseRectKernel<false>(BLEND_REPLACE, state.target, false);
		plan.opaqueSwappedRectKernel = ChooseRectKernel<false>(BLEND_REPLACE, state.target, true);
#endif
#if defined(RASTER_WIDE)
		plan.stepKernel = StepKernelFor(kind, state.target);
#endif
	}

	// The plans of the last few states a thread drew with: sprites, glows and
	// the light map take turns through a frame, each for many draws.
	static const Plan& PlanFor(const RasterState& state) {
		struct Kept {
			// The states it was made for.
			DWORD key[9];
			Plan plan;
		};
		static const int PLANS = 4;
		static thread_local Kept plans[PLANS];
		static thread_local int used = 0;
		static thread_local int next = 0;
		// The plan of the last draw, which most draws share.
		static thread_local int last = -1;
		DWORD key[9];
		PlanKey(state, key);
		if (last >= 0 && memcmp(plans[last].key, key, sizeof(key)) == 0)
			return plans[last].plan;
		for (int i = 0; i < used; i++)
			if (memcmp(plans[i].key, key, sizeof(key)) == 0) {
				last = i;
				return plans[i].plan;
			}
		last = next;
		Kept& kept = plans[next];
		next = (next + 1) % PLANS;
		used = std::max(used, next == 0 ? PLANS : next);
		memcpy(kept.key, key, sizeof(key));
		MakePlan(state, kept.plan);
		return kept.plan;
	}

	const RasterState& state;
	// Taken whole for the draw: a later draw's may take the place it was kept in.
	const Plan plan;
};

}

}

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
		if (ways[last] != 0 && Intact(Start(ways[last])) && SameKey(KeyAt(Start(ways[last])), key))
			return Texels(Start(ways[last]), kept);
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
				}
			}
			return Texels(start, kept);
		}
		return NULL;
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

	// Way moves to the front of its set's order.
	void Use(size_t set, size_t way) {
		uint8_t from = order[set];
		uint8_t to = (uint8_t)way;
		int place = 1;
		for (int k = 0; k < 4; k++) {
			size_t other = (from >> (2 * k)) & 3u;
			if (other != way)
				to |= (uint8_t)(other << (2 * place++));
		}
		order[set] = to;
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

	// The words written since an entry was cannot have reached it.
	bool Intact(uint32_t start) const {
		return head - start <= RING;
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

	// memcmp without the call: the keys are whole words, and the tag matched.
	static bool SameKey(const void* kept, const Key& key) {
		uint64_t x[sizeof(Key) / 8], y[sizeof(Key) / 8];
		memcpy(x, kept, sizeof(Key));
		memcpy(y, &key, sizeof(Key));
		uint64_t differ = 0;
		for (size_t i = 0; i < sizeof(Key) / 8; i++)
			differ |= x[i] ^ y[i];
		return differ == 0;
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
	// The words written so far.
	uint32_t head = 0;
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
		shader.CombineAndBlendRect(at, target.pitch, texels, srcPitch, count, rows, color, Room(span, count));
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

// Rows of count texels read as they stand in the texture from texels on, one
// texture row after the other, blended onto the target's from (x0, y0) on;
// passes is shader.PassesTexel(color), area the pixels of the whole draw. Not
// for textures without alpha, nor for texels with red in the low byte that stage
// 0 changes.
void BlendTexelsAsTheyStand(const Shader& shader, const RasterState& state, int x0, int y0, int count, int rows,
	const uint8_t* texels, bool passes, D3DCOLOR color, uint32_t* span, int64_t area) {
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
		shader.CombineAndBlendRect(at, target.pitch, source, tex.pitch, count, rows, color, span);
}

// An axis-aligned rectangle in one colour; u runs from u0 at X0 to u1 at X1 and
// v from v0 at Y0 to v1 at Y1.
void DrawRectFixed(const Shader& shader, const RasterState& state, int64_t X0, int64_t Y0, int64_t X1, int64_t Y1,
	double u0, double u1, double v0, double v1, D3DCOLOR color) {
	int x0, y0, x1, y1;
	if (!PixelSpan(state, X0, Y0, X1, Y1, x0, y0, x1, y1))
		return;

	const Picture& target = state.target;
	int count = x1 - x0;
	int rowCount = y1 - y0;
	// The source pixels of one row, after stage 0.
	static thread_local std::vector<uint32_t> buffer;
	uint32_t* span = Room(buffer, count);

	if (!state.texture) {
		std::fill(span, span + count, shader.Combine(0xFFFFFFFFu, color));
		shader.BlendRect(target.bits + (size_t)y0 * target.pitch + (size_t)x0 * 4, target.pitch, span, 0, count, rowCount);
		return;
	}

	const Picture& tex = *state.texture;
	int64_t offsetX = (int64_t)x0 * SUBPIXELS - X0;
	int64_t offsetY = (int64_t)y0 * SUBPIXELS - Y0;
	// One texel per pixel on texel centres, as sprites and window tiles are
	// drawn: the texels are read as they stand, whatever the filter, with no
	// taps worked out and no kept texels looked for (only filtered ones are kept).
	{
		const int64_t offsets[2] = { offsetX, offsetY }, extents[2] = { X1 - X0, Y1 - Y0 };
		const double from[2] = { u0, v0 }, to[2] = { u1, v1 };
		const int sizes[2] = { tex.width, tex.height }, counts[2] = { count, rowCount };
		int first[2];
		bool passes = shader.PassesTexel(color);
		if (!tex.noAlpha && (passes || !tex.swapRB) && TexelPerPixel(offsets, extents, from, to, sizes, counts, first)) {
			BlendTexelsAsTheyStand(shader, state, x0, y0, count, rowCount,
				tex.bits + (size_t)first[1] * tex.pitch + (size_t)first[0] * 4, passes, color, span, (int64_t)count * rowCount);
			return;
		}
	}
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

	// Each column and each row samples at the same place all along: the taps
	// are worked out once. At one texel per pixel on texel centres every
	// weight is 0 and a pixel costs one read.
	static thread_local TapCache columnTaps;
	static thread_local TapCache rowTaps;
	const AxisTaps* across = columnTaps.Last(offsetX, X1 - X0, u0, u1, tex.width, state.pipeline.addressU, linear, 4, count);
	const AxisTaps* down = across ? rowTaps.Last(offsetY, Y1 - Y0, v0, v1, tex.height, state.pipeline.addressV, linear, tex.pitch, rowCount) : NULL;

	// Only filtered texels are kept, and the taps follow from the key: a
	// rectangle read without the filter is never looked for.
	static thread_local SampleCache cache;
	static thread_local LargeSampleCache large;
	SampleCache::Key key;
	int64_t area = (int64_t)count * rowCount;
	bool keyed = linear && tex.version != 0 && area <= LargeSampleCache::MAX_TEXELS;
	bool small = area <= SampleCache::MAX_TEXELS;
	if (keyed) {
		key.version = tex.version;
		key.offsetX = (int32_t)offsetX;
		key.offsetY = (int32_t)offsetY;
		key.extentX = (int32_t)(X1 - X0);
		key.extentY = (int32_t)(Y1 - Y0);
		key.u0 = (float)u0;
		key.u1 = (float)u1;
		key.v0 = (float)v0;
		key.v1 = (float)v1;
		key.count = count;
		key.rows = rowCount;
		key.wrap = (state.pipeline.addressU == D3DTADDRESS_WRAP ? 1u : 0u) | (state.pipeline.addressV == D3DTADDRESS_WRAP ? 2u : 0u);
		key.unused = 0;
		// What the key holds must be what the texels follow from (a NaN is never equal).
		keyed = key.offsetX == offsetX && key.offsetY == offsetY && key.extentX == X1 - X0 && key.extentY == Y1 - Y0 &&
			(double)key.u0 == u0 && (double)key.u1 == u1 && (double)key.v0 == v0 && (double)key.v1 == v1;
	}
	// Texels are kept only for keys whose taps filter, so a key found needs no
	// taps: it is looked for before them unless the taps are the last draw's, as
	// a run of sprites has, which rarely filter.
	bool searched = false;
	KeptRows kept;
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
				passes, color, span, area);
		return;
	}

	if (!weightedX && !weightedY) {
		for (int y = y0; y < y1; y++) {
			const uint8_t* texRow = tex.bits + rows[y - y0].offset0;
			for (int i = 0; i < count; i++)
				span[i] = LoadPixel(tex, texRow + columns[i].offset0);
			BlendRows(shader, state, x0, y, 1, count, span, color);
		}
		return;
	}

	// Filtered: the texels of all rows, kept for the next draw at the same place.
	static thread_local std::vector<uint32_t> block;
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
// AVX2: each lane through the same operations in the same order, the cut toward
// zero an instruction of its own. True if every start lies within STEP_LIMIT of
// zero, as StartsFit tells.
WIDE_TARGET __attribute__((noinline)) bool ColorStartsWide(const double value[4], const double stepY[4], const double stepX[4],
	double dy, double dx, int64_t start[4]) {
	const __m256d high = _mm256_set1_pd(1.0e6), low = _mm256_set1_pd(-1.0e6), scale = _mm256_set1_pd(65536.0);
	const __m256d magic = _mm256_set1_pd(6755399441055744.0);
	const __m256d one = _mm256_set1_pd(1.0), half = _mm256_set1_pd(0.5), minusHalf = _mm256_set1_pd(-0.5);
	__m256d r = _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(value), _mm256_mul_pd(_mm256_loadu_pd(stepY), _mm256_set1_pd(dy))),
		_mm256_mul_pd(_mm256_loadu_pd(stepX), _mm256_set1_pd(dx)));
	__m256d v = _mm256_mul_pd(_mm256_max_pd(_mm256_min_pd(r, high), low), scale);
	__m256d whole = _mm256_round_pd(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
	__m256d rest = _mm256_sub_pd(v, whole);
	__m256d rounded = _mm256_sub_pd(_mm256_add_pd(whole, _mm256_and_pd(_mm256_cmp_pd(rest, half, _CMP_GE_OQ), one)),
		_mm256_and_pd(_mm256_cmp_pd(rest, minusHalf, _CMP_LE_OQ), one));
	__m256i bits = _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(rounded, magic)), _mm256_castpd_si256(magic));
	__m256i starts = _mm256_add_epi64(bits, _mm256_set1_epi64x(32768));
	_mm256_storeu_si256((__m256i*)(void*)start, starts);
	__m256i outside = _mm256_or_si256(_mm256_cmpgt_epi64(starts, _mm256_set1_epi64x(STEP_LIMIT - 1)),
		_mm256_cmpgt_epi64(_mm256_set1_epi64x(1 - STEP_LIMIT), starts));
	return _mm256_testz_si256(outside, outside) != 0;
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

void DrawTriangle(const Shader& shader, const RasterState& state, const Vertex& a, const Vertex& b, const Vertex& c) {
	int64_t ax, ay, bx, by, cx, cy;
	if (!Snap(a.x, ax) || !Snap(a.y, ay) || !Snap(b.x, bx) || !Snap(b.y, by) || !Snap(c.x, cx) || !Snap(c.y, cy))
		return;

	// Positive area: clockwise on the screen, whose y axis points down.
	int64_t area = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
	if (area == 0)
		return;
	if ((state.pipeline.cullMode == D3DCULL_CW && area > 0) || (state.pipeline.cullMode == D3DCULL_CCW && area < 0))
		return;

	const Vertex* v[3] = { &a, &b, &c };
	if (area < 0) {
		std::swap(v[1], v[2]);
		std::swap(bx, cx);
		std::swap(by, cy);
		area = -area;
	}

	// Edge i lies opposite vertex i; its function over the area is that vertex's weight.
	Edge e[3];
	e[0].Set(bx, by, cx, cy);
	e[1].Set(cx, cy, ax, ay);
	e[2].Set(ax, ay, bx, by);

	int x0, y0, x1, y1;
	int64_t minX = std::min(ax, std::min(bx, cx));
	int64_t maxX = std::max(ax, std::max(bx, cx));
	int64_t minY = std::min(ay, std::min(by, cy));
	int64_t maxY = std::max(ay, std::max(by, cy));
	if (!PixelSpan(state, minX, minY, maxX + 1, maxY + 1, x0, y0, x1, y1))
		return;

	const Picture& target = state.target;
	double invArea = 1.0 / (double)area;

	// Colour channels (blue, green, red, alpha), then u and v: each a plane over
	// the pixel grid, worked out at the first pixel centre of the box and stepped
	// from there.
	const int ATTRIBUTES = 6;
	double value[ATTRIBUTES], stepX[ATTRIBUTES], stepY[ATTRIBUTES];
	{
		int64_t px = (int64_t)x0 * SUBPIXELS, py = (int64_t)y0 * SUBPIXELS;
		double l[3], lx[3], ly[3];
		for (int i = 0; i < 3; i++) {
			l[i] = (double)e[i].At(px, py) * invArea;
			lx[i] = (double)e[i].A * SUBPIXELS * invArea;
			ly[i] = (double)e[i].B * SUBPIXELS * invArea;
		}
		for (int k = 0; k < ATTRIBUTES; k++) {
			value[k] = stepX[k] = stepY[k] = 0.0;
			for (int i = 0; i < 3; i++) {
				double a = k < 4 ? (double)Channel(v[i]->color, k * 8) : (k == 4 ? v[i]->u : v[i]->v);
				value[k] += l[i] * a;
				stepX[k] += lx[i] * a;
				stepY[k] += ly[i] * a;
			}
		}
	}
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

void DrawQuad(const Shader& shader, const RasterState& state, const Vertex& a, const Vertex& b, const Vertex& c, const Vertex& d) {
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

Drawing::Drawing(const RasterState& state) : state(state) {
	static_assert(sizeof(Shader) <= sizeof(shader) && alignof(Shader) <= 16, "the shader fits its room");
	new (shader) Shader(state);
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

void Drawing::Point(const Vertex& vertex, float size) const {
	DrawPoint(*reinterpret_cast<const Shader*>(shader), state, vertex, size);
}

void AllowWideBlends(bool allowed) {
	wideAllowed.store(allowed, std::memory_order_relaxed);
}

}
