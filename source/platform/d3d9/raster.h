#ifndef __PLATFORM_D3D9_RASTER_H_
#define __PLATFORM_D3D9_RASTER_H_

#include <cstdint>
#include <vector>

#include "platform/d3d9/d3d9.h"
// The window layer's rectangle, for this module's own files.
#include "platform/window.h"

// The software rasterizer behind the device. Pixels are handled as ARGB words
// (alpha in the top byte) whatever the memory order of the surface.

namespace d3d9 {

// A pre-transformed vertex as the rasterizer reads it.
struct Vertex {
	float x;
	float y;
	D3DCOLOR color;
	float u;
	float v;
};

// A glyph's quad as text draws it: the rectangle from (x0, y0) to (x1, y1) in
// one colour, u running from u0 to u1 across it and v from v0 to v1 down.
struct GlyphRect {
	float x0;
	float y0;
	float x1;
	float y1;
	float u0;
	float v0;
	float u1;
	float v1;
	D3DCOLOR color;
};

// 32-bit pixels in one of the three formats.
struct Picture {
	uint8_t* bits;
	int width;
	int height;
	int pitch;
	// A8B8G8R8 keeps red in the low byte.
	bool swapRB;
	// X8R8G8B8 has no alpha: it reads as 255 and is written as 255.
	bool noAlpha;
	// The surface's content version while the picture is read (see
	// IDirect3DSurface9::version); 0 when unknown: nothing is kept for it.
	uint64_t version;
};

// The blend, cull, sampler and texture-stage states: the device keeps them and
// hands them to the rasterizer as they are.
struct PipelineState {
	DWORD srcBlend;
	DWORD destBlend;
	DWORD cullMode;

	DWORD addressU;
	DWORD addressV;
	DWORD magFilter;
	DWORD minFilter;

	DWORD colorOp;
	DWORD colorArg1;
	DWORD colorArg2;
	DWORD alphaOp;
	DWORD alphaArg1;
	DWORD alphaArg2;
};

struct RasterState {
	Picture target;
	// The pixels that may be written: the viewport cut to the target.
	int clipX0;
	int clipY0;
	int clipX1;
	int clipY1;

	bool blendEnable;
	// Null without a texture: the texture then reads as opaque white.
	const Picture* texture;
	PipelineState pipeline;
	// A number for the pipeline states, the blend and the target's format as
	// they stand, new whenever one of them may have changed; 0 for none. A
	// drawing goes on under a state whose number is the one it was made for.
	uint64_t pipelineSerial;
};

// A new number for RasterState::pipelineSerial, never given before.
uint64_t NewPipelineSerial();

Picture MakePicture(uint8_t* bits, int width, int height, int pitch, D3DFORMAT format);

// Fills a rectangle [x0, x1) by [y0, y1), cut to the clip rectangle.
void FillRect(const RasterState& state, int x0, int y0, int x1, int y1, D3DCOLOR color);

// The primitives of one draw call under one state, which stays as it is while
// the drawing lasts: what the pixel pipeline does for the state is chosen once
// for them all instead of for every primitive. Between draws the state may
// change its texture, its clip and its target's pixels, and the drawing goes
// on for the next draw (see Under).
class Drawing {
public:
	explicit Drawing(const RasterState& state);
	~Drawing();
	Drawing(const Drawing&) = delete;
	Drawing& operator=(const Drawing&) = delete;

	// Whether the drawing draws as one made for state now would: state is the
	// object it was made for, with the pipelineSerial it had then (not 0), and
	// the wide blends are allowed as they were.
	bool Under(const RasterState& other) const;

	// One triangle under the top-left fill rule, pixel centres on whole coordinates.
	void Triangle(const Vertex& a, const Vertex& b, const Vertex& c) const;

	// Two triangles a-b-c and a-c-d. An axis-aligned rectangle with one colour and
	// a texture mapping that follows the axes is drawn in one pass over its rows.
	void Quad(const Vertex& a, const Vertex& b, const Vertex& c, const Vertex& d) const;

	// Quad of each rectangle's corners from the top left round to the bottom
	// left, in order, for the glyphs of text, drawn the same: a glyph drawn
	// again at the same place between pixels (an outline pass, its face, the
	// same letter again) finds its filtered texels from the last time at once.
	void Glyphs(const GlyphRect* glyphs, size_t count) const;

	// A square point of the given size centred on the vertex.
	void Point(const Vertex& vertex, float size) const;

private:
	const RasterState& state;
	uint64_t serial;
	bool wide;
	// The draw's shader, made in place: its type is the rasterizer's own.
	alignas(16) unsigned char shader[160];
};

// The rows first to last whose pixel centres a triangle or a quad with corners
// at heights y[0] to y[count - 1] may cover, its corners snapped as they are
// drawn; false if a height is not a number, when any row may be covered.
bool PrimitiveRows(const float* y, int count, int& first, int& last);

// Whether blends may take eight pixels a step where the processor can (the
// default); off, every draw blends as on a processor without AVX2.
void AllowWideBlends(bool allowed);

// Which blocks of a picture's pixels are wholly opaque: the picture cut into
// squares of BLOCK by BLOCK pixels from its top left (those at its right and
// bottom edges cut short), row after row.
struct OpaqueBlocks {
	static const int BLOCK = 32;
	// Larger pictures are not looked over.
	static const int MAX_SIDE = 4096;

	// The content version of the texture they were found for (see
	// Access::TextureOpaqueBlocks); 0 for none.
	uint64_t version = 0;
	int width = 0;
	int height = 0;
	int columns = 0;
	int rows = 0;
	// 1 where every pixel of the block has alpha 255 (all of them, for a
	// format without alpha), 0 otherwise.
	std::vector<uint8_t> opaque;

	// Finds the blocks of the picture; false, with none, for a picture without
	// pixels or larger than MAX_SIDE either way.
	bool Of(const Picture& picture);
	bool Opaque(int column, int row) const { return opaque[(size_t)row * columns + column] != 0; }
};

// Whether a primitive whose window coordinates lie within [x0, x1] by [y0, y1]
// stays wholly outside the viewport, so that the device would write none of its
// pixels: it writes a pixel only when the pixel's centre (on whole coordinates)
// is inside the primitive. The left and top keep a pixel's margin, in which the
// device's snapping of vertices to subpixels cannot reach back. A coordinate
// that is not a number leaves the primitive to the device.
inline bool OutsideViewport(const D3DVIEWPORT9& vp, float x0, float y0, float x1, float y1) {
	return (double)x1 <= (double)vp.X - 1.0 || (double)y1 <= (double)vp.Y - 1.0 ||
		(double)x0 >= (double)vp.X + (double)vp.Width || (double)y0 >= (double)vp.Y + (double)vp.Height;
}

// The device's states as the interface set them.
struct DeviceState {
	HWND focusWindow;
	IDirect3DSwapChain9* implicitSwapChain;
	IDirect3DSurface9* renderTarget;
	D3DVIEWPORT9 viewport;
	bool inScene;

	DWORD fvf;
	IDirect3DVertexBuffer9* stream;
	UINT streamOffset;
	UINT streamStride;

	PipelineState pipeline;
	DWORD alphaBlendEnable;
	DWORD lighting;
	DWORD pointSize;

	IDirect3DTexture9* texture;

	// The rasterizer's state made from the states above for the last draw, kept
	// for the next ones until a state, the texture or the target changes.
	RasterState raster;
	Picture rasterTexture;
	bool rasterValid;
	// raster.texture shows the texture set: cleared whenever another is set.
	bool rasterTextureValid;

	// The draws kept until their pixels are needed.
	Batch* batch;
};

// The rasterizer's way into the objects.
struct Access {
	static IDirect3DDevice9* NewDevice(HWND focusWindow, const D3DPRESENT_PARAMETERS& params);
	static Picture SurfacePicture(IDirect3DSurface9* surface);
	// The same written in place, field by field: a picture copied whole right
	// after it was made waits for the stores that made it.
	static void SetSurfacePicture(IDirect3DSurface9* surface, Picture& picture);
	static ObjectLock* SurfaceLock(IDirect3DSurface9* surface);
	// The surface's content version, and a new one after its pixels changed.
	static uint64_t SurfaceVersion(IDirect3DSurface9* surface);
	static void SurfaceChanged(IDirect3DSurface9* surface);
	// Gives the surface back a version it had: its pixels are that content again.
	static void SurfaceRestored(IDirect3DSurface9* surface, uint64_t version);
	// The texture's one level, without a reference taken.
	static IDirect3DSurface9* TextureLevel(IDirect3DTexture9* texture);
	static UINT SurfaceWidth(IDirect3DSurface9* surface);
	static UINT SurfaceHeight(IDirect3DSurface9* surface);
	// The rectangles of the window the swap chain's last present changed; none
	// when it showed nothing new.
	static std::vector<RECT> PresentedRects(IDirect3DSwapChain9* chain);
	static ObjectLock* DeviceLock(IDirect3DDevice9* device);
	// Taken after the device's, as a draw takes it: a caller that fills the
	// buffer and draws from it under one hold makes the buffer's own takes
	// inside nested ones.
	static ObjectLock* BufferLock(IDirect3DVertexBuffer9* buffer);
	// The device's viewport and the texture of stage 0 as they stand, read
	// with the device's lock held: a caller that holds it already reads them
	// without the calls that would take it again.
	static const D3DVIEWPORT9& Viewport(IDirect3DDevice9* device);
	static IDirect3DTexture9* Texture(IDirect3DDevice9* device);
	// All of the device's states, read as the Get calls give them, with its lock held.
	static const DeviceState& State(IDirect3DDevice9* device);
	// The buffer's bytes [offset, offset + size) for a caller that holds its
	// lock and writes them before its next draw, as Lock and Unlock around the
	// writes would give them; null where Lock would fail (the buffer locked,
	// the range past its end).
	static uint8_t* HeldBufferBytes(IDirect3DVertexBuffer9* buffer, size_t offset, size_t size);
	// DrawPrimitive of a triangle list from the vertex buffer whose pairs of
	// triangles are the quads of text's glyphs, as DrawPrimitive draws it.
	static HRESULT DrawGlyphs(IDirect3DDevice9* device, UINT startVertex, UINT triangleCount);
	// Draws triangles given as a list, with the device's states, outside the vertex buffer.
	static HRESULT DrawTriangles(IDirect3DDevice9* device, const Vertex* vertices, UINT triangleCount);
	// A sprite: the corners written into the buffer's first four vertices, as
	// the renderer writes the fan of DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2),
	// stage 0's texture set as SetTexture(0, texture) sets it, and the quad
	// a-b-c-d drawn as that fan draws it, its corners going to the rasterizer as
	// they are given, the device's lock taken once for all; nothing written or
	// drawn where Lock of the four vertices would fail, nor with cut where the
	// box of corners 0 and 2 lies outside the viewport.
	static HRESULT DrawSprite(IDirect3DDevice9* device, IDirect3DVertexBuffer9* buffer, IDirect3DTexture9* texture,
		const Vertex corners[4], bool cut = false);
	// Quads, four corners each in fan order: written into the buffer from its
	// start as the triangle list of pairs a-b-c, a-c-d, stage 0's texture set,
	// and drawn as DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2 * quads) draws that
	// list, with the corners given to the rasterizer without the buffer read
	// back; nothing written or drawn where Lock of the list would fail.
	static HRESULT DrawQuadList(IDirect3DDevice9* device, IDirect3DVertexBuffer9* buffer, IDirect3DTexture9* texture,
		const Vertex* corners, size_t quads);
	// The opaque blocks of the texture's texels as its pixels stand, found anew
	// only when its content changed since blocks found them; false, with blocks
	// left as they are, where its pixels are not final: a draw into it or from
	// it still kept (not waited for here), or the texture locked. Called with the
	// device's lock held.
	static bool TextureOpaqueBlocks(IDirect3DTexture9* texture, OpaqueBlocks& blocks);
	// A draw with the device's states, its lock held, whose primitives emit(out)
	// hands to out (drawn at once or kept), as EmitPrimitives does.
	template <class Emit>
	static HRESULT DrawEmitted(DeviceState* s, const Emit& emit);
	// The bytes of vertexCount vertices of the device's stream from startVertex
	// on, with the buffer's lock taken into hold (after the device's): null where
	// the buffer is locked or the vertices reach past its end.
	static const uint8_t* StreamVertices(DeviceState* s, UINT startVertex, uint64_t vertexCount, ObjectLockHold& hold);
	// Makes texture stage 0's texture, with the device's lock held, taking a
	// reference to it and giving back the one to the texture before.
	static void HoldTexture(DeviceState* s, IDirect3DTexture9* texture);
};

// The accessors a sprite's or a glyph's draw calls, inline in the renderer's
// code: each is one load or a few.
inline ObjectLock* Access::DeviceLock(IDirect3DDevice9* device) {
	return &device->lockDevice;
}

inline ObjectLock* Access::BufferLock(IDirect3DVertexBuffer9* buffer) {
	return &buffer->lockBuffer;
}

inline const D3DVIEWPORT9& Access::Viewport(IDirect3DDevice9* device) {
	return device->state->viewport;
}

inline IDirect3DTexture9* Access::Texture(IDirect3DDevice9* device) {
	return device->state->texture;
}

inline const DeviceState& Access::State(IDirect3DDevice9* device) {
	return *device->state;
}

inline uint8_t* Access::HeldBufferBytes(IDirect3DVertexBuffer9* buffer, size_t offset, size_t size) {
	if (buffer->locked || offset > buffer->length || size > buffer->length - offset)
		return NULL;
	return buffer->data + offset;
}

}

#endif
