// The Direct3D path: the device's set-up, quads as fans, and text written straight
// into the vertex buffer, leaving out glyphs that change no pixel.

#include "media/ad2d.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/logger.h"
#include "media/ad2d_private.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/d3d9/raster.h"

#define D3DFVF_CUSTOMVERTEX (D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1)

bool AD2D_Window::CreateD3D() {
	// The picture is presented into the window, so there must be one.
	if (!_HWND || !*_HWND)
		return false;

	D3DPRESENT_PARAMETERS params;
	memset(&params, 0, sizeof(params));
	params.BackBufferWidth = _ResX;
	params.BackBufferHeight = _ResY;
	params.BackBufferFormat = D3DFMT_UNKNOWN;
	params.BackBufferCount = 1;
	params.MultiSampleType = D3DMULTISAMPLE_NONE;
	params.SwapEffect = D3DSWAPEFFECT_DISCARD;
	params.hDeviceWindow = *_HWND;
	params.Windowed = TRUE;
	params.EnableAutoDepthStencil = FALSE;
	params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;

	_D3D = Direct3DCreate9(D3D_SDK_VERSION);
	if (!_D3D)
		return false;
	if (FAILED(_D3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, *_HWND, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &_D3DDEV)))
		return false;

	// The device's own swap chain is never presented: an additional one is.
	if (FAILED(_D3DDEV->CreateAdditionalSwapChain(&params, &_D3DSwapChain)))
		return false;
	if (FAILED(_D3DSwapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &_D3DBackBuffer)))
		return false;
	_D3DDEV->SetRenderTarget(0, _D3DBackBuffer);

	if (FAILED(_D3DDEV->CreateVertexBuffer(vertexBufferSize * sizeof(D3DCUSTOMVERTEX), 0, D3DFVF_CUSTOMVERTEX, D3DPOOL_MANAGED, &_D3DVB, NULL)))
		return false;
	_D3DDEV->SetFVF(D3DFVF_CUSTOMVERTEX);
	_D3DDEV->SetStreamSource(0, _D3DVB, 0, sizeof(D3DCUSTOMVERTEX));

	_D3DDEV->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
	_D3DDEV->SetRenderState(D3DRS_LIGHTING, FALSE);
	_D3DDEV->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
	_D3DDEV->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
	_D3DDEV->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

	_D3DDEV->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
	_D3DDEV->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
	_D3DDEV->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
	_D3DDEV->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);

	_D3DDEV->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
	_D3DDEV->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
	_D3DDEV->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
	_D3DDEV->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
	_D3DDEV->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
	_D3DDEV->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);

	// From here on a scene is always open between frames.
	_D3DDEV->BeginScene();
	return true;
}

void AD2D_Window::ReleaseD3D() {
	if (_D3DDEV)
		_D3DDEV->EndScene();
	if (_D3DBackBuffer)
		_D3DBackBuffer->Release();
	if (_D3DSwapChain)
		_D3DSwapChain->Release();
	if (_D3DVB)
		_D3DVB->Release();
	if (_D3DDEV)
		_D3DDEV->Release();
	if (_D3D)
		_D3D->Release();
	_D3DBackBuffer = NULL;
	_D3DSwapChain = NULL;
	_D3DVB = NULL;
	_D3DDEV = NULL;
	_D3D = NULL;
}

void AD2D_Window::DrawFanD3D(const AD2D_Quad& quad, IDirect3DTexture9* texture, int sampler, bool inWindow) {
	if (!_D3DDEV || !_D3DVB)
		return;
	float originX = inWindow ? 0.0f : (float)_currentViewport.startX;
	float originY = inWindow ? 0.0f : (float)_currentViewport.startY;
	// The device is held from here on, so that its viewport is read as it
	// stands without a call (the draw below holds it again, nested).
	d3d9::ObjectLockHold holdDevice(*d3d9::Access::DeviceLock(_D3DDEV));
	// Sprites of the map's edges and of scrolled windows often fall wholly
	// outside the viewport: they are left out before the vertex buffer is filled.
	{
		const D3DVIEWPORT9& viewport = d3d9::Access::Viewport(_D3DDEV);
		float x0 = quad.v[0].x + originX, x1 = x0, y0 = quad.v[0].y + originY, y1 = y0;
		for (int k = 1; k < 4; k++) {
			float x = quad.v[k].x + originX, y = quad.v[k].y + originY;
			x0 = std::min(x0, x);
			x1 = std::max(x1, x);
			y0 = std::min(y0, y);
			y1 = std::max(y1, y);
		}
		if (d3d9::OutsideViewport(viewport, x0, y0, x1, y1))
			return;
	}
	// A quad's corners share one colour when it comes from AD2D_MakeQuad: the
	// same bits convert to the same word.
	FanARGB(quad.v[0].color);
	d3d9::Vertex corners[4];
	for (int k = 0; k < 4; k++) {
		const AD2D_Vertex& v = quad.v[k];
		uint32_t color = (k == 0 || memcmp(&v.color, &_fanColor, sizeof(COLOR)) == 0) ? _fanARGB : AD2D_ColorToARGB(v.color);
		corners[k] = { v.x + originX, v.y + originY, color, v.u, v.v };
	}
	DrawCornersD3D(corners, texture, sampler);
}

void AD2D_Window::DrawRectD3D(float x1, float y1, float x2, float y2, const AD2D_TexCoords& tex, IDirect3DTexture9* texture, int sampler) {
	if (!_D3DDEV || !_D3DVB)
		return;
	float originX = (float)_currentViewport.startX;
	float originY = (float)_currentViewport.startY;
	// The corners' box as DrawFanD3D takes it, corner after corner: the
	// first corner's x against the second's, which the other two repeat.
	float left = x1 + originX, right = x2 + originX, top = y1 + originY, bottom = y2 + originY;
	uint32_t color = FanARGB(_currentColor);
	const d3d9::Vertex corners[4] = { { left, top, color, tex.uL, tex.vT }, { right, top, color, tex.uR, tex.vT },
		{ right, bottom, color, tex.uR, tex.vB }, { left, bottom, color, tex.uL, tex.vB } };
	// A sprite is left out by the device, which holds the viewport, when it
	// falls wholly outside it.
	if (sampler == 0) {
		d3d9::Access::DrawSprite(_D3DDEV, _D3DVB, texture, corners, true);
		return;
	}
	d3d9::ObjectLockHold holdDevice(*d3d9::Access::DeviceLock(_D3DDEV));
	if (d3d9::OutsideViewport(d3d9::Access::Viewport(_D3DDEV), std::min(left, right), std::min(top, bottom), std::max(left, right),
			std::max(top, bottom)))
		return;
	DrawCornersD3D(corners, texture, sampler);
}

void AD2D_Window::DrawCornersD3D(const d3d9::Vertex (&corners)[4], IDirect3DTexture9* texture, int sampler) {
	// The buffer holds the fan as drawn, and the corners go to the device as
	// they are, without the buffer's bytes read back.
	if (sampler == 0) {
		d3d9::Access::DrawSprite(_D3DDEV, _D3DVB, texture, corners);
		return;
	}
	HeldVertices fill(_D3DDEV, _D3DVB, 4);
	D3DCUSTOMVERTEX* vertices = fill.vertices;
	if (!vertices)
		return;
	for (int k = 0; k < 4; k++)
		vertices[k] = MakeVertexD3D(corners[k].x, corners[k].y, corners[k].color, corners[k].u, corners[k].v);
	// Another sampler than the first is refused, and the draw keeps the texture set.
	_D3DDEV->SetTexture(sampler, texture);
	_D3DDEV->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2);
}

bool AD2D_Window::KeepsOpaqueTexelsD3D() {
	// Under the source alpha blend a source of alpha 255 is written as it is (s
	// * 255 + d * 0 over 255 is s), as it is with no blend at all; stage 0 keeps
	// the texel where it takes colour and alpha from the texel, alone or times
	// the diffuse colour (white: each channel times 255 over 255 is itself).
	DWORD enabled = 0, srcBlend = 0, destBlend = 0;
	if (FAILED(_D3DDEV->GetRenderState(D3DRS_ALPHABLENDENABLE, &enabled)) ||
		FAILED(_D3DDEV->GetRenderState(D3DRS_SRCBLEND, &srcBlend)) ||
		FAILED(_D3DDEV->GetRenderState(D3DRS_DESTBLEND, &destBlend)))
		return false;
	if (enabled && (srcBlend != D3DBLEND_SRCALPHA || destBlend != D3DBLEND_INVSRCALPHA))
		return false;
	auto keeps = [&](D3DTEXTURESTAGESTATETYPE opState, D3DTEXTURESTAGESTATETYPE arg1State, D3DTEXTURESTAGESTATETYPE arg2State) {
		DWORD op = 0, arg1 = 0, arg2 = 0;
		if (FAILED(_D3DDEV->GetTextureStageState(0, opState, &op)) || FAILED(_D3DDEV->GetTextureStageState(0, arg1State, &arg1)) ||
			FAILED(_D3DDEV->GetTextureStageState(0, arg2State, &arg2)))
			return false;
		bool diffuse1 = arg1 == D3DTA_DIFFUSE || arg1 == D3DTA_CURRENT, diffuse2 = arg2 == D3DTA_DIFFUSE || arg2 == D3DTA_CURRENT;
		return (op == D3DTOP_MODULATE && ((arg1 == D3DTA_TEXTURE && diffuse2) || (diffuse1 && arg2 == D3DTA_TEXTURE))) ||
			(op == D3DTOP_SELECTARG1 && arg1 == D3DTA_TEXTURE) || (op == D3DTOP_SELECTARG2 && arg2 == D3DTA_TEXTURE);
	};
	return keeps(D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2) && keeps(D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2);
}

bool AD2D_Window::TexelRunsD3D(float x1, float y1, float x2, float y2, AD2D_Image& image, std::vector<TexelRun>& columns,
	std::vector<TexelRun>& rows) {
	// A pixel at whole coordinate p samples at t = (t1 + (p - p1) / (p2 - p1) *
	// (t2 - t1)) texels; a linear filter reads the texels round t - 0.5 and the
	// one after, the nearest texel filter the one round t. The margin takes in
	// the snapping of the corners to 1/256 of a pixel and the rounding of the
	// device's sums.
	auto runs = [](int first, int end, double p1, double p2, double t1, double t2, int size, bool clamp, std::vector<TexelRun>& out) {
		out.clear();
		double perPixel = (t2 - t1) / (p2 - p1);
		double margin = 1.0 / 64 + std::fabs(perPixel) / 64;
		const int B = d3d9::OpaqueBlocks::BLOCK;
		// Far past the texture the texels do not matter: a pixel there is known
		// under the clamp and not known otherwise.
		auto floorOf = [size](double v) {
			v = std::max(-2.0 * size - 2.0, std::min(2.0 * size + 2.0, v));
			int64_t whole = (int64_t)v;
			return (double)whole > v ? whole - 1 : whole;
		};
		for (int p = first; p < end; p++) {
			double t = t1 + ((double)p - p1) * perPixel;
			int64_t lo = floorOf(t - 0.5 - margin), hi = floorOf(t + 0.5 + margin);
			bool known = std::isfinite(t);
			if (!known) {
				lo = hi = 0;
			} else if (clamp) {
				lo = std::max<int64_t>(0, std::min<int64_t>(lo, size - 1));
				hi = std::max<int64_t>(0, std::min<int64_t>(hi, size - 1));
			} else if (lo < 0 || hi >= size) {
				known = false;
				lo = hi = 0;
			}
			TexelRun run = { p, p + 1, (int)(lo / B), (int)(hi / B), known };
			if (!out.empty() && out.back().known == run.known && out.back().lo == run.lo && out.back().hi == run.hi)
				out.back().end = p + 1;
			else
				out.push_back(run);
		}
	};
	IDirect3DTexture9* texture = image.textureD3D;
	float left = std::min(x1, x2), right = std::max(x1, x2), top = std::min(y1, y2), bottom = std::max(y1, y2);
	// Pixels are told apart at whole coordinates, where their centres lie: a
	// rectangle between whole coordinates covers whole columns and rows.
	bool whole = left == std::floor(left) && right == std::floor(right) && top == std::floor(top) && bottom == std::floor(bottom) &&
		std::fabs(left) < 1.0e6f && std::fabs(top) < 1.0e6f && right - left <= 16384.0f && bottom - top <= 16384.0f;
	DWORD addressU = 0, addressV = 0;
	if (!_opaqueBlocks)
		_opaqueBlocks = std::make_shared<d3d9::OpaqueBlocks>();
	if (!whole || left == right || top == bottom || !texture || !KeepsOpaqueTexelsD3D() ||
		FAILED(_D3DDEV->GetSamplerState(0, D3DSAMP_ADDRESSU, &addressU)) ||
		FAILED(_D3DDEV->GetSamplerState(0, D3DSAMP_ADDRESSV, &addressV)) ||
		!d3d9::Access::TextureOpaqueBlocks(texture, *_opaqueBlocks))
		return false;
	// The texture coordinates run as DrawRectD3D gives them to the corners:
	// from uL at x1 to uR at x2, from vT at y1 to vB at y2.
	AD2D_TexCoords tex = image.GetTexCoords();
	const d3d9::OpaqueBlocks& blocks = *_opaqueBlocks;
	TexelRunsKey key = { x1, y1, x2, y2, tex, blocks.width, blocks.height, addressU == D3DTADDRESS_CLAMP,
		addressV == D3DTADDRESS_CLAMP };
	for (const KeptTexelRuns& kept : _keptRuns)
		if (kept.valid && kept.key == key) {
			columns = kept.columns;
			rows = kept.rows;
			return true;
		}
	runs((int)left, (int)right, x1, x2, (double)tex.uL * blocks.width, (double)tex.uR * blocks.width, blocks.width,
		key.clampU, columns);
	runs((int)top, (int)bottom, y1, y2, (double)tex.vT * blocks.height, (double)tex.vB * blocks.height, blocks.height,
		key.clampV, rows);
	KeptTexelRuns& kept = _keptRuns[_keptRunsNext];
	_keptRunsNext = (_keptRunsNext + 1) % 2;
	kept.valid = true;
	kept.key = key;
	kept.columns = columns;
	kept.rows = rows;
	return true;
}

bool AD2D_Window::HiddenD3D(const TexelRun& column, const TexelRun& row) const {
	if (!column.known || !row.known)
		return false;
	const d3d9::OpaqueBlocks& blocks = *_opaqueBlocks;
	for (int r = row.lo; r <= row.hi; r++)
		for (int c = column.lo; c <= column.hi; c++)
			if (!blocks.Opaque(c, r))
				return false;
	return true;
}

void AD2D_Window::PutRectUnderD3D(float x1, float y1, float x2, float y2, AD2D_Image& image) {
	const AD2D_TexCoords none = { 0.0f, 0.0f, 0.0f, 0.0f };
	if (!_D3DDEV || !_D3DVB)
		return;
	static thread_local std::vector<TexelRun> columns, rows;
	{
		d3d9::ObjectLockHold holdDevice(*d3d9::Access::DeviceLock(_D3DDEV));
		if (!TexelRunsD3D(x1, y1, x2, y2, image, columns, rows)) {
			DrawRectD3D(x1, y1, x2, y2, none, NULL, 0);
			return;
		}
	}
	// The pieces not hidden: the columns of a run of rows, joined across
	// neighbours, and down the runs of rows that have the same.
	struct Piece {
		int x0, x1, y0, y1;
	};
	static thread_local std::vector<Piece> open, next;
	open.clear();
	auto draw = [&](const Piece& p) {
		DrawRectD3D((float)p.x0, (float)p.y0, (float)p.x1, (float)p.y1, none, NULL, 0);
	};
	for (const TexelRun& row : rows) {
		next.clear();
		for (const TexelRun& column : columns) {
			if (HiddenD3D(column, row))
				continue;
			if (!next.empty() && next.back().x1 == column.first)
				next.back().x1 = column.end;
			else
				next.push_back(Piece{ column.first, column.end, row.first, row.end });
		}
		bool same = next.size() == open.size();
		for (size_t i = 0; same && i < next.size(); i++)
			same = next[i].x0 == open[i].x0 && next[i].x1 == open[i].x1;
		if (same) {
			for (Piece& p : open)
				p.y1 = row.end;
			continue;
		}
		for (const Piece& p : open)
			draw(p);
		open.swap(next);
	}
	for (const Piece& p : open)
		draw(p);
}

const AD2D_Window::ClearGlyphsEntry* AD2D_Window::ClearGlyphsD3D(AD2D_Font& font) {
	if (!_D3DDEV || !font.textureD3D || font.realWidth == 0 || font.realHeight == 0 || font.realSize == 0)
		return NULL;
	// Source alpha blending leaves the target as it is where stage 0 gives alpha
	// 0, which it does for a texel of alpha 0 when its alpha is the texel's
	// (alone or times the diffuse alpha). The states are read as GetRenderState
	// and GetTextureStageState give them, under one hold of the device's lock.
	d3d9::ObjectLockHold holdDevice(*d3d9::Access::DeviceLock(_D3DDEV));
	const d3d9::DeviceState& state = d3d9::Access::State(_D3DDEV);
	if (!state.alphaBlendEnable || state.pipeline.srcBlend != D3DBLEND_SRCALPHA || state.pipeline.destBlend != D3DBLEND_INVSRCALPHA)
		return NULL;
	DWORD op = state.pipeline.alphaOp, arg1 = state.pipeline.alphaArg1, arg2 = state.pipeline.alphaArg2;
	bool texelAlpha = (op == D3DTOP_MODULATE && (arg1 == D3DTA_TEXTURE || arg2 == D3DTA_TEXTURE)) ||
		(op == D3DTOP_SELECTARG1 && arg1 == D3DTA_TEXTURE) || (op == D3DTOP_SELECTARG2 && arg2 == D3DTA_TEXTURE);
	if (!texelAlpha)
		return NULL;

	IDirect3DSurface9* level = d3d9::Access::TextureLevel(font.textureD3D);
	if (!level)
		return NULL;
	d3d9::ObjectLockHold holdLevel(*d3d9::Access::SurfaceLock(level));
	d3d9::Picture picture = d3d9::Access::SurfacePicture(level);
	uint64_t version = d3d9::Access::SurfaceVersion(level);
	// The glyph cells in texture coordinates, as MakeTextQuads lays them out.
	float cellX = (float)font.virtualWidth / (float)font.realWidth / 16.0f;
	float cellY = (float)font.virtualHeight / (float)font.realHeight / 16.0f;
	for (const ClearGlyphsEntry& entry : _clearGlyphs)
		if (entry.surface == level && entry.version == version && entry.width == picture.width && entry.height == picture.height &&
			entry.cellX == cellX && entry.cellY == cellY && entry.offsetX == font.TexOffsetX && entry.offsetY == font.TexOffsetY &&
			entry.size == font.realSize)
			return &entry;

	ClearGlyphsEntry& entry = _clearGlyphs[_clearGlyphsNext];
	_clearGlyphsNext = (_clearGlyphsNext + 1) % (sizeof(_clearGlyphs) / sizeof(_clearGlyphs[0]));
	entry.surface = level;
	entry.version = version;
	entry.width = picture.width;
	entry.height = picture.height;
	entry.cellX = cellX;
	entry.cellY = cellY;
	entry.offsetX = font.TexOffsetX;
	entry.offsetY = font.TexOffsetY;
	entry.size = font.realSize;
	memset(entry.clear, 0, sizeof(entry.clear));
	int W = picture.width, H = picture.height;
	for (int c = 0; c < 256; c++)
		entry.widths[c] = font.GetCharWidthA((unsigned char)c);
	if (!picture.bits || picture.noAlpha || W <= 0 || H <= 0)
		return &entry;

	// The texels a sample between lo and hi along an axis of size texels may
	// read, clamped or wrapped: a bilinear tap reaches half a texel beyond the
	// span, one more is taken on each side.
	auto reach = [](double lo, double hi, int size, std::vector<int>& out) {
		out.clear();
		if (!std::isfinite(lo) || !std::isfinite(hi) || hi - lo > 2.0 * size)
			return false;
		int64_t first = (int64_t)std::floor(lo) - 1, last = (int64_t)std::ceil(hi) + 1;
		for (int64_t i = first; i <= last; i++) {
			if (i >= 0 && i < size) {
				out.push_back((int)i);
				continue;
			}
			int64_t wrapped = i % size;
			out.push_back((int)(wrapped < 0 ? wrapped + size : wrapped));
			out.push_back(i < 0 ? 0 : size - 1);
		}
		return true;
	};
	std::vector<int> columns, rows;
	float S = (float)font.realSize;
	for (int c = 0; c < 256; c++) {
		// The texture coordinates of the glyph's quads, as MakeTextQuads gives them.
		float w = (float)entry.widths[c];
		float uL = cellX * (float)(c % 16) + font.TexOffsetX;
		float uR = cellX * ((float)(c % 16) + w / S) + font.TexOffsetX;
		float vT = cellY * (float)(c / 16) + font.TexOffsetY;
		float vB = cellY * ((float)(c / 16) + 1.0f) + font.TexOffsetY;
		double u0 = (double)uL * W, u1 = (double)uR * W, v0 = (double)vT * H, v1 = (double)vB * H;
		if (!reach(std::min(u0, u1), std::max(u0, u1), W, columns) || !reach(std::min(v0, v1), std::max(v0, v1), H, rows))
			continue;
		bool transparent = true;
		for (size_t r = 0; r < rows.size() && transparent; r++) {
			const uint32_t* row = (const uint32_t*)(const void*)(picture.bits + (size_t)rows[r] * picture.pitch);
			for (size_t k = 0; k < columns.size() && transparent; k++)
				transparent = (row[columns[k]] >> 24) == 0;
		}
		if (transparent)
			entry.clear[c >> 6] |= (uint64_t)1 << (c & 63);
	}
	return &entry;
}

void AD2D_Window::DrawTextD3D(float x, float y, float size, AD2D_Font& font, const char* str, const std::string* color, bool border) {
	if (!str || font.realSize == 0 || font.realWidth == 0 || font.realHeight == 0)
		return;
	size_t length = strnlen(str, maxTextLength);
	if (length == 0 || !_D3DDEV || !_D3DVB)
		return;

	// The device is held from here on, so that its viewport is read as it stands.
	d3d9::ObjectLockHold holdDevice(*d3d9::Access::DeviceLock(_D3DDEV));
	float originX = (float)_currentViewport.startX;
	float originY = (float)_currentViewport.startY;
	float S = (float)font.realSize;
	{
		// A text wholly outside the viewport, as the names of creatures beyond a
		// window's edge are, is left out as DrawFanD3D leaves out a quad. Its
		// glyphs lie between the least and the most of x + p and x + p + a as
		// they are laid out below; their outline passes a pixel further, and the
		// sums with the origin round: two pixels more on each side hold them.
		float p = 0.0f, left = x, right = x;
		for (size_t i = 0; i < length; i++) {
			float a = size * (float)font.GetCharWidthA((unsigned char)str[i]) / S;
			float x1 = x + p;
			left = std::min(left, std::min(x1, x1 + a));
			right = std::max(right, std::max(x1, x1 + a));
			p += a;
		}
		float top = std::min(y, y + size), bottom = std::max(y, y + size);
		if (d3d9::OutsideViewport(d3d9::Access::Viewport(_D3DDEV), left + originX - 2.0f, top + originY - 2.0f,
				right + originX + 2.0f, bottom + originY + 2.0f))
			return;
	}

	// A clear glyph is left out of both passes while it keeps the width it was
	// found clear at.
	const ClearGlyphsEntry* entry = ClearGlyphsD3D(font);
	bool keep[maxTextLength];
	size_t kept = 0;
	for (size_t i = 0; i < length; i++) {
		unsigned char c = (unsigned char)str[i];
		keep[i] = !entry || ((entry->clear[c >> 6] >> (c & 63)) & 1) == 0 || font.GetCharWidthA(c) != entry->widths[c];
		kept += keep[i] ? 1 : 0;
	}
	if (kept == 0)
		return;

	// The quads of MakeTextQuads less those of the clear glyphs, border passes
	// first, written straight into the vertex buffer.
	size_t passes = border ? 5 : 1;
	size_t count = kept * passes;
	if (count > vertexBufferSize / 6)
		return;
	HeldVertices fill(_D3DDEV, _D3DVB, count * 6);
	D3DCUSTOMVERTEX* vertices = fill.vertices;
	if (!vertices)
		return;
	D3DCUSTOMVERTEX* outline = vertices;
	D3DCUSTOMVERTEX* face = vertices + kept * (passes - 1) * 6;

	float fx = (float)font.virtualWidth / (float)font.realWidth / 16.0f;
	float fy = (float)font.virtualHeight / (float)font.realHeight / 16.0f;
	COLOR current = _currentColor;
	uint32_t black = AD2D_ColorToARGB(COLOR(0.0f, 0.0f, 0.0f, current.a));
	uint32_t plain = AD2D_ColorToARGB(current);
	int lastIndex = -1;
	uint32_t indexed = plain;

	float p = 0.0f;
	for (size_t i = 0; i < length; i++) {
		unsigned char c = (unsigned char)str[i];
		float w = (float)font.GetCharWidthA(c);
		float a = size * w / S;
		if (keep[i]) {
			AD2D_TexCoords tex = GlyphTexCoords(font, c, w / S, fx, fy);

			float x1 = x + p;
			if (border) {
				static const float offsets[4][2] = { { -1, 0 }, { 1, 0 }, { 0, -1 }, { 0, 1 } };
				for (int k = 0; k < 4; k++) {
					PutQuadD3D(outline, x1 + offsets[k][0], y + offsets[k][1],
						x1 + a + offsets[k][0], y + size + offsets[k][1], tex, black, originX, originY);
					outline += 6;
				}
			}
			uint32_t glyphColor = plain;
			if (color) {
				// A colour string shorter than its text leaves the rest white.
				uint8_t index = (i < color->size() ? (uint8_t)(*color)[i] : 215);
				if (index != lastIndex) {
					COLOR cube = ConvertColorSTD(index);
					indexed = AD2D_ColorToARGB(COLOR(cube.r * current.r, cube.g * current.g, cube.b * current.b, current.a));
					lastIndex = index;
				}
				glyphColor = indexed;
			}
			PutQuadD3D(face, x1, y, x1 + a, y + size, tex, glyphColor, originX, originY);
			face += 6;
		}
		p += a;
	}
	if (d3d9::Access::Texture(_D3DDEV) != font.textureD3D)
		_D3DDEV->SetTexture(0, font.textureD3D);
	// Drawn as DrawPrimitive draws the list, each glyph's filtered texels found
	// once for its outline passes, its face and the same letter again.
	d3d9::Access::DrawGlyphs(_D3DDEV, 0, (UINT)(count * 2));
}
