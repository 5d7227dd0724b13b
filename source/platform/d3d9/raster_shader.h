#ifndef __PLATFORM_D3D9_RASTER_SHADER_H_
#define __PLATFORM_D3D9_RASTER_SHADER_H_

// The pixel pipeline of one draw: texture stage 0 and the blend, for rows of pixels.
// A part of the rasterizer, included by raster.cpp alone: its names are that file's own.

#include <type_traits>

#include "platform/d3d9/raster_support.h"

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

	// Whether CombineAndBlendRect under diffuse writes the combined words of a
	// row to its span first; a kernel that combines as it blends needs none.
	bool CombinesIntoSpan(uint32_t diffuse) const {
#if defined(__SSE2__)
#if defined(RASTER_WIDE)
		if (plan.blackKernel && (diffuse & 0x00FFFFFFu) == 0)
			return false;
#endif
		if (plan.modulatedRectKernel)
			return false;
#endif
		(void)diffuse;
		return true;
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
		if (MODULATE) {
			// Under outfit tints texels of 0 in all four channels modulate to 0,
			// which leaves the target as it is: an outfit part's mask is mostly
			// such texels, passed over before the modulation.
			if (KIND == BLEND_TINT && _mm256_testz_si256(s, s))
				return;
			s = _mm256_packus_epi16(MulDiv255Wide(_mm256_unpacklo_epi8(s, zero), diffuse), MulDiv255Wide(_mm256_unpackhi_epi8(s, zero), diffuse));
		}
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
	// eight at a time in registers instead of a span: the light map's shaded rows.
	template<int KIND, bool SWAP, bool OPAQUE>
	WIDE_TARGET void StepKernelWide(uint8_t* at, const int64_t* start, const int64_t* step, int n) const {
		StepRowWide<KIND, SWAP, OPAQUE>(at, _mm_set_epi32((int)start[3], (int)start[2], (int)start[1], (int)start[0]),
			_mm_set_epi32((int)step[3], (int)step[2], (int)step[1], (int)step[0]), n);
	}

public:
	// Calls rows(kind, swap, opaque) with the template arguments of
	// StepRowWide for this draw's blend and target, as std::integral_constant
	// values, and returns true; false, with nothing done, where there is no step
	// kernel (a blend without a fixed formula, or no AVX2).
	template<class Rows>
	bool WithStepRow(Rows&& rows) const {
		if (!plan.stepKernel)
			return false;
		if (state.target.noAlpha)
			return state.target.swapRB ? WithStepRowOf<true, true>(rows) : WithStepRowOf<false, true>(rows);
		return state.target.swapRB ? WithStepRowOf<true, false>(rows) : WithStepRowOf<false, false>(rows);
	}

	// StepKernelWide with the channels' 16.16 starts and steps (blue, green,
	// red, alpha) in the 32-bit lanes of start and step. Pixel i's channels are
	// start + i * step, which the lanes wrap alike however the steps are added
	// up; each is cut to 0..255 after the shift, as StepColors cuts it. The
	// colours stay 16 bits a channel, as the blend takes them, instead of being
	// packed to bytes and widened again. The last one to seven pixels are a
	// masked group.
	template<int KIND, bool SWAP, bool OPAQUE>
	WIDE_TARGET static inline void StepRowWide(uint8_t* at, __m128i start, __m128i step, int n) {
		// A target with red in the low byte takes the red and blue planes in
		// each other's places: each channel is cut alone, so the pixels come out
		// as SwapRBWide would make them.
		if (SWAP) {
			start = _mm_shuffle_epi32(start, _MM_SHUFFLE(3, 0, 1, 2));
			step = _mm_shuffle_epi32(step, _MM_SHUFFLE(3, 0, 1, 2));
		}
		const __m256i zero = _mm256_setzero_si256();
		const __m256i force = _mm256_set1_epi32(OPAQUE ? (int)0xFF000000u : 0);
		const __m256i top = _mm256_set1_epi16(255);
		const __m256i delta = _mm256_broadcastsi128_si256(step);
		const __m256i delta4 = _mm256_slli_epi32(delta, 2);
		// Pixels k and k + 4 in the halves of pk: the 16-bit packs of p0 with
		// p1 and of p2 with p3 are the halves that unpacking eight pixels of the
		// target against zero gives, pixels 0, 1, 4, 5 and 2, 3, 6, 7.
		__m256i p0 = _mm256_add_epi32(_mm256_broadcastsi128_si256(start), _mm256_inserti128_si256(zero, _mm256_castsi256_si128(delta4), 1));
		__m256i p1 = _mm256_add_epi32(p0, delta);
		__m256i p2 = _mm256_add_epi32(p1, delta);
		__m256i p3 = _mm256_add_epi32(p2, delta);
		const __m256i delta8 = _mm256_add_epi32(delta4, delta4);
		int i = 0;
		for (; i + 8 <= n; i += 8) {
			__m256i lo = _mm256_min_epu16(_mm256_packus_epi32(_mm256_srai_epi32(p0, 16), _mm256_srai_epi32(p1, 16)), top);
			__m256i hi = _mm256_min_epu16(_mm256_packus_epi32(_mm256_srai_epi32(p2, 16), _mm256_srai_epi32(p3, 16)), top);
			p0 = _mm256_add_epi32(p0, delta8);
			p1 = _mm256_add_epi32(p1, delta8);
			p2 = _mm256_add_epi32(p2, delta8);
			p3 = _mm256_add_epi32(p3, delta8);
			StepGroupWide<KIND, OPAQUE, false>(at + (size_t)i * 4, lo, hi, zero, force);
		}
		if (i < n) {
			static const int32_t lanes[16] = { -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0 };
			const __m256i mask = _mm256_loadu_si256((const __m256i*)(const void*)(lanes + 8 - (n - i)));
			__m256i lo = _mm256_min_epu16(_mm256_packus_epi32(_mm256_srai_epi32(p0, 16), _mm256_srai_epi32(p1, 16)), top);
			__m256i hi = _mm256_min_epu16(_mm256_packus_epi32(_mm256_srai_epi32(p2, 16), _mm256_srai_epi32(p3, 16)), top);
			StepGroupWide<KIND, OPAQUE, true>(at + (size_t)i * 4, lo, hi, mask, force);
		}
	}

	// The channels' steps of a row as StepRowWide lays them out in a group of
	// eight pixels: pixels k and k + 4 in the halves of lane[k], which holds
	// their offsets from the row's start; and the step of eight pixels. Made
	// once for all the rows with those steps, with the red and blue planes in
	// each other's places for a target with red in the low byte (SWAP).
	struct StepLanes {
		__m256i lane[4];
		__m256i delta8;
		__m128i step;
	};

	template<bool SWAP>
	WIDE_TARGET static inline void LanesOf(__m128i step, StepLanes& lanes) {
		if (SWAP)
			step = _mm_shuffle_epi32(step, _MM_SHUFFLE(3, 0, 1, 2));
		const __m256i delta = _mm256_broadcastsi128_si256(step);
		const __m256i delta4 = _mm256_slli_epi32(delta, 2);
		lanes.lane[0] = _mm256_inserti128_si256(_mm256_setzero_si256(), _mm256_castsi256_si128(delta4), 1);
		for (int k = 1; k < 4; k++)
			lanes.lane[k] = _mm256_add_epi32(lanes.lane[k - 1], delta);
		lanes.delta8 = _mm256_add_epi32(delta4, delta4);
		lanes.step = step;
	}

	// StepRowWide over n pixels whose first split take their channels from
	// startA by a's steps and the others from startB by b's, pixel split's
	// being startB: the two halves of a shaded rectangle's row, side by side, in
	// one run of groups. Each pixel's channels are those StepRowWide gives it
	// from its own half's start, which the lanes wrap alike however the steps
	// are added up; the one group with pixels of both halves takes each pixel's
	// lanes from its own half. 0 <= split <= n.
	template<int KIND, bool SWAP, bool OPAQUE>
	WIDE_TARGET static inline void StepRowSplitWide(uint8_t* at, __m128i startA, const StepLanes& a, __m128i startB,
		const StepLanes& b, int split, int n) {
		if (SWAP) {
			startA = _mm_shuffle_epi32(startA, _MM_SHUFFLE(3, 0, 1, 2));
			startB = _mm_shuffle_epi32(startB, _MM_SHUFFLE(3, 0, 1, 2));
		}
		const __m256i force = _mm256_set1_epi32(OPAQUE ? (int)0xFF000000u : 0);
		__m256i p[4];
		const __m256i fromA = _mm256_broadcastsi128_si256(startA);
		for (int k = 0; k < 4; k++)
			p[k] = _mm256_add_epi32(fromA, a.lane[k]);
		int i = 0;
		for (; i + 8 <= split; i += 8)
			StepGroupsWide<KIND, OPAQUE, false>(at + (size_t)i * 4, p, a.delta8, force, n - i);
		if (i == n)
			return;
		// The second half's channels at pixel i, split - i pixels before its first.
		__m256i q[4];
		const __m256i fromB = _mm256_broadcastsi128_si256(_mm_sub_epi32(startB, _mm_mullo_epi32(b.step, _mm_set1_epi32(split - i))));
		for (int k = 0; k < 4; k++)
			q[k] = _mm256_add_epi32(fromB, b.lane[k]);
		if (i < split) {
			// Pixels k and k + 4 of the group in the halves of q[k].
			const __m256i index = _mm256_setr_epi32(0, 0, 0, 0, 4, 4, 4, 4);
			const __m256i before = _mm256_set1_epi32(split - i);
			__m256i mixed[4];
			for (int k = 0; k < 4; k++)
				mixed[k] = _mm256_blendv_epi8(q[k], p[k], _mm256_cmpgt_epi32(before, _mm256_add_epi32(index, _mm256_set1_epi32(k))));
			if (i + 8 > n) {
				StepGroupsWide<KIND, OPAQUE, true>(at + (size_t)i * 4, mixed, b.delta8, force, n - i);
				return;
			}
			StepGroupsWide<KIND, OPAQUE, false>(at + (size_t)i * 4, mixed, b.delta8, force, 8);
			for (int k = 0; k < 4; k++)
				q[k] = _mm256_add_epi32(q[k], b.delta8);
			i += 8;
		}
		for (; i + 8 <= n; i += 8)
			StepGroupsWide<KIND, OPAQUE, false>(at + (size_t)i * 4, q, b.delta8, force, n - i);
		if (i < n)
			StepGroupsWide<KIND, OPAQUE, true>(at + (size_t)i * 4, q, b.delta8, force, n - i);
	}

private:
	// The group of eight stepped colours p gives blended onto at, the first
	// left of them alone where MASKED, and p stepped on to the next group.
	template<int KIND, bool OPAQUE, bool MASKED>
	WIDE_TARGET static inline void StepGroupsWide(uint8_t* at, __m256i p[4], __m256i delta8, __m256i force, int left) {
		const __m256i top = _mm256_set1_epi16(255);
		__m256i lo = _mm256_min_epu16(_mm256_packus_epi32(_mm256_srai_epi32(p[0], 16), _mm256_srai_epi32(p[1], 16)), top);
		__m256i hi = _mm256_min_epu16(_mm256_packus_epi32(_mm256_srai_epi32(p[2], 16), _mm256_srai_epi32(p[3], 16)), top);
		for (int k = 0; k < 4; k++)
			p[k] = _mm256_add_epi32(p[k], delta8);
		if (MASKED) {
			static const int32_t lanes[16] = { -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0 };
			StepGroupWide<KIND, OPAQUE, true>(at, lo, hi, _mm256_loadu_si256((const __m256i*)(const void*)(lanes + 8 - left)), force);
		} else {
			StepGroupWide<KIND, OPAQUE, false>(at, lo, hi, _mm256_setzero_si256(), force);
		}
	}

	// Eight stepped colours, in the 16-bit halves lo (pixels 0, 1, 4, 5) and hi
	// (2, 3, 6, 7), blended onto the target. The multiply takes them as they
	// are; the other blends take the words they pack to, the lanes outside mask
	// cleared. The target's alpha forced to 255 before the multiply changes only
	// the alpha, which is forced again after it.
	template<int KIND, bool OPAQUE, bool MASKED>
	WIDE_TARGET static inline void StepGroupWide(uint8_t* at, __m256i lo, __m256i hi, __m256i mask, __m256i force) {
		if (KIND == BLEND_MULTIPLY) {
			const __m256i zero = _mm256_setzero_si256();
			__m256i d = LoadWide<MASKED>(at, mask);
			__m256i outLo = MulDiv255Wide(lo, _mm256_unpacklo_epi8(d, zero));
			__m256i outHi = MulDiv255Wide(hi, _mm256_unpackhi_epi8(d, zero));
			StoreWide<MASKED>(at, mask, _mm256_or_si256(_mm256_packus_epi16(outLo, outHi), force));
			return;
		}
		__m256i s = _mm256_packus_epi16(lo, hi);
		if (MASKED)
			s = _mm256_and_si256(s, mask);
		BlendWordsWide<KIND, false, OPAQUE, MASKED>(at, s, mask);
	}

	template<bool SWAP, bool OPAQUE, class Rows>
	bool WithStepRowOf(Rows& rows) const {
		std::integral_constant<bool, SWAP> swap;
		std::integral_constant<bool, OPAQUE> opaque;
		switch (plan.blendKind) {
			case BLEND_REPLACE: rows(std::integral_constant<int, BLEND_REPLACE>(), swap, opaque); return true;
			case BLEND_ALPHA: rows(std::integral_constant<int, BLEND_ALPHA>(), swap, opaque); return true;
			case BLEND_MULTIPLY: rows(std::integral_constant<int, BLEND_MULTIPLY>(), swap, opaque); return true;
			case BLEND_ADD: rows(std::integral_constant<int, BLEND_ADD>(), swap, opaque); return true;
			case BLEND_TINT: rows(std::integral_constant<int, BLEND_TINT>(), swap, opaque); return true;
			default: return false;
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

#endif
