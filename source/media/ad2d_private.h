#ifndef __AD2D_PRIVATE_H_
#define __AD2D_PRIVATE_H_

// What the renderer's sources share among themselves and nothing else includes.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

#include "media/ad2d.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/raster.h"

// OpenGL may be called: an OpenGL renderer exists and this is its thread.
bool GLReady();

// The pages of small OpenGL textures went, or go, with their context.
void ForgetAtlas();

// The cells of 8 units, of a row or column of count of them (count > 0), that hold
// the pixel centres of the span between a and b (either way round): from the cell
// of the lower end to the one before the upper end's, at least the first, cut to
// the row, whose end cells stand for all beyond it. A span with an end that is not
// a number may lie anywhere: it takes every cell. Worked out on whole numbers, as
// floor(lower / 8) and ceil(upper / 8) - 1 would give them.
inline void GLCoverSpan(float a, float b, int count, int& first, int& last) {
	if (a != a || b != b) {
		first = 0;
		last = count - 1;
		return;
	}
	float lower = a < b ? a : b, upper = a < b ? b : a;
	// Past the end's cell; exact as a float for any row of the window's size.
	const float end = 8.0f * (float)count;
	first = !(lower > 0.0f) ? 0 : lower >= end ? count - 1 : (int)lower >> 3;
	int before = 0;
	if (upper >= end)
		before = count - 1;
	else if (upper > 0.0f) {
		// The last whole place below the upper end: it holds the last pixel's centre.
		int whole = (int)upper;
		before = ((float)whole == upper ? whole - 1 : whole) >> 3;
	}
	last = first > before ? first : before;
}

// Whether v is a whole number (as floor(v) == v tells, infinities included), told
// without a call to floor: every float of 2^23 or more is whole.
inline bool GLWholePlace(float v) {
	if (v < 8388608.0f && v > -8388608.0f)
		return (float)(int32_t)v == v;
	return v == v;
}

// The device and then its vertex buffer held from the fill to the draw, in the
// order the draw takes them: the takes inside the draw are then nested ones,
// without an atomic exchange each, and no other thread draws in between. The
// first n vertices of the buffer are written in place while it is held, as a
// lock and an unlock around the writes would let them be, without the two
// calls; vertices is null when the buffer could not be locked for them.
struct HeldVertices {
	HeldVertices(IDirect3DDevice9* device, IDirect3DVertexBuffer9* buffer, size_t n)
		: holdDevice(*d3d9::Access::DeviceLock(device)), holdBuffer(*d3d9::Access::BufferLock(buffer)) {
		vertices = (D3DCUSTOMVERTEX*)(void*)d3d9::Access::HeldBufferBytes(buffer, 0, n * sizeof(D3DCUSTOMVERTEX));
	}
	d3d9::ObjectLockHold holdDevice;
	d3d9::ObjectLockHold holdBuffer;
	D3DCUSTOMVERTEX* vertices = NULL;
};

inline D3DCUSTOMVERTEX MakeVertexD3D(float x, float y, uint32_t color, float u, float v) {
	D3DCUSTOMVERTEX vertex;
	vertex.x = x;
	vertex.y = y;
	vertex.z = 0.0f;
	vertex.rhw = 1.0f;
	vertex.color = color;
	vertex.u = u;
	vertex.v = v;
	return vertex;
}

// Glyph c's cell in the font's 16 by 16 grid, cut to its width (a fraction
// of the cell); fx and fy are a cell's size in texture coordinates. Both ways
// of drawing text lay their quads out by it, so they read the same texels.
inline AD2D_TexCoords GlyphTexCoords(const AD2D_Font& font, unsigned char c, float width, float fx, float fy) {
	AD2D_TexCoords tex;
	tex.uL = fx * (float)(c % 16) + font.TexOffsetX;
	tex.uR = fx * ((float)(c % 16) + width) + font.TexOffsetX;
	tex.vT = fy * (float)(c / 16) + font.TexOffsetY;
	tex.vB = fy * ((float)(c / 16) + 1.0f) + font.TexOffsetY;
	return tex;
}

// The quad (x1, y1)-(x2, y2) of AD2D_MakeQuad as two triangles of a list, its
// corners in the order 0, 1, 2, 0, 2, 3, moved by the viewport origin. Text
// writes five of these a glyph: each vertex goes as two overlapping 16-byte
// stores, x, y, z, rhw and then rhw again, colour, u, v, the same bytes as
// MakeVertexD3D's fields.
inline void PutQuadD3D(D3DCUSTOMVERTEX* out, float x1, float y1, float x2, float y2,
	const AD2D_TexCoords& tex, uint32_t color, float originX, float originY) {
	static_assert(sizeof(D3DCUSTOMVERTEX) == 28 && offsetof(D3DCUSTOMVERTEX, rhw) == 12 && offsetof(D3DCUSTOMVERTEX, v) == 24,
		"a vertex is x, y, z, rhw, colour, u, v, packed");
	float left = x1 + originX, top = y1 + originY, right = x2 + originX, bottom = y2 + originY;
	auto bits = [](float f) {
		int32_t i;
		memcpy(&i, &f, 4);
		return i;
	};
	const int32_t one = bits(1.0f), argb = (int32_t)color;
	const __m128i tl = _mm_setr_epi32(bits(left), bits(top), 0, one), tr = _mm_setr_epi32(bits(right), bits(top), 0, one);
	const __m128i br = _mm_setr_epi32(bits(right), bits(bottom), 0, one), bl = _mm_setr_epi32(bits(left), bits(bottom), 0, one);
	const __m128i tlTail = _mm_setr_epi32(one, argb, bits(tex.uL), bits(tex.vT));
	const __m128i trTail = _mm_setr_epi32(one, argb, bits(tex.uR), bits(tex.vT));
	const __m128i brTail = _mm_setr_epi32(one, argb, bits(tex.uR), bits(tex.vB));
	const __m128i blTail = _mm_setr_epi32(one, argb, bits(tex.uL), bits(tex.vB));
	uint8_t* at = (uint8_t*)(void*)out;
	auto put = [&at](__m128i head, __m128i tail) {
		_mm_storeu_si128((__m128i*)(void*)at, head);
		_mm_storeu_si128((__m128i*)(void*)(at + 12), tail);
		at += sizeof(D3DCUSTOMVERTEX);
	};
	put(tl, tlTail);
	put(tr, trTail);
	put(br, brTail);
	put(tl, tlTail);
	put(br, brTail);
	put(bl, blTail);
}

#endif
