#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gd.h>
#include <SDL2/SDL.h>
#include <unistd.h>

#include "core/allocator.h"
#include "platform/d3d9/batch.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/d3d9/raster.h"

namespace {

// The renderer's vertex: position, reciprocal w, colour, texture coordinate.
struct Vtx {
	float x, y, z, rhw;
	D3DCOLOR color;
	float u, v;
};
static_assert(sizeof(Vtx) == 28, "pre-transformed vertices are 28 bytes");

const DWORD FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
const UINT VERTICES = 65536;

Vtx V(float x, float y, D3DCOLOR color, float u = 0.0f, float v = 0.0f) {
	Vtx out = { x, y, 0.0f, 1.0f, color, u, v };
	return out;
}

DWORD FloatBits(float f) {
	DWORD d;
	memcpy(&d, &f, 4);
	return d;
}

// A device set up the way the renderer sets it up, on a 64 by 48 back buffer
// of an additional swap chain, without any window.
// A blend of the frame buffer: on or off, and its two factors.
struct Blend {
	BOOL enable;
	DWORD src;
	DWORD dst;
};

class D3D9Test : public ::testing::Test {
protected:
	static constexpr int W = 64;
	static constexpr int H = 48;

	void SetUp() override {
		allocationsBefore = Allocator::memoryMap.size();
		d3d = Direct3DCreate9(D3D_SDK_VERSION);
		ASSERT_NE(d3d, nullptr);
		D3DPRESENT_PARAMETERS pp;
		memset(&pp, 0, sizeof(pp));
		pp.BackBufferWidth = W;
		pp.BackBufferHeight = H;
		pp.BackBufferFormat = D3DFMT_UNKNOWN;
		pp.BackBufferCount = 1;
		pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
		pp.Windowed = TRUE;
		pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
		ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, NULL, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev), D3D_OK);
		ASSERT_EQ(dev->CreateAdditionalSwapChain(&pp, &chain), D3D_OK);
		ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
		ASSERT_EQ(dev->SetRenderTarget(0, back), D3D_OK);
		ASSERT_EQ(dev->CreateVertexBuffer(VERTICES * sizeof(Vtx), 0, FVF, D3DPOOL_MANAGED, &vb, NULL), D3D_OK);
		dev->SetFVF(FVF);
		dev->SetStreamSource(0, vb, 0, sizeof(Vtx));
		dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
		dev->SetRenderState(D3DRS_LIGHTING, FALSE);
		dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
		dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
		dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
		dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
		dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
		dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
		dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
		dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
		dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
		dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
		dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
		dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
		dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
		ASSERT_EQ(dev->BeginScene(), D3D_OK);
		ASSERT_EQ(dev->Clear(0, NULL, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 0, 0, 0), 1.0f, 0), D3D_OK);
	}

	// Draws each case's triangles over under (the area of w by h pixels that is
	// compared) into a target of every format, under every blend, once with the
	// processor's eight-pixel steps allowed and once without, and expects the same
	// pixels both times, the second changing more than least of those under.
	void ExpectWideAndNarrowAlike(int w, int h, const std::vector<uint32_t>& under, const std::vector<Blend>& blends,
		const std::vector<std::vector<Vtx>>& cases, int least) {
		dev->SetTexture(0, NULL);
		for (D3DFORMAT format : { D3DFMT_A8R8G8B8, D3DFMT_A8B8G8R8, D3DFMT_X8R8G8B8 }) {
			IDirect3DTexture9* targetTexture = NULL;
			IDirect3DSurface9* target = back;
			if (format != D3DFMT_X8R8G8B8) {
				targetTexture = Texture(W, H, std::vector<uint32_t>((size_t)W * H, 0), format, D3DUSAGE_RENDERTARGET);
				targetTexture->GetSurfaceLevel(0, &target);
			}
			dev->SetRenderTarget(0, target);
			for (const Blend& blend : blends)
				for (size_t n = 0; n < cases.size(); n++) {
					SCOPED_TRACE(testing::Message() << "format " << format << " src " << blend.src << " dst " << blend.dst << " case " << n);
					std::vector<uint32_t> result[2];
					for (int pass = 0; pass < 2; pass++) {
						d3d9::AllowWideBlends(pass == 0);
						D3DLOCKED_RECT lr;
						ASSERT_EQ(target->LockRect(&lr, NULL, 0), D3D_OK);
						for (int y = 0; y < h; y++)
							memcpy((uint8_t*)lr.pBits + (size_t)y * lr.Pitch, &under[(size_t)y * w], (size_t)w * 4);
						target->UnlockRect();
						dev->SetRenderState(D3DRS_ALPHABLENDENABLE, blend.enable);
						dev->SetRenderState(D3DRS_SRCBLEND, blend.src);
						dev->SetRenderState(D3DRS_DESTBLEND, blend.dst);
						ASSERT_EQ(Draw(D3DPT_TRIANGLELIST, cases[n], (UINT)(cases[n].size() / 3)), D3D_OK);
						for (int y = 0; y < h; y++)
							for (int x = 0; x < w; x++)
								result[pass].push_back(Pixel(target, x, y));
					}
					int wrong = 0, changed = 0;
					for (size_t i = 0; i < result[0].size(); i++) {
						if (result[0][i] != result[1][i] && wrong++ < 3)
							ADD_FAILURE() << "pixel " << i % w << ", " << i / w << ": " << std::hex << result[0][i] << " not " << result[1][i];
						uint32_t old = under[i] | (format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u);
						changed += (result[1][i] != old);
					}
					EXPECT_GT(changed, least);
				}
			dev->SetRenderTarget(0, back);
			if (targetTexture) {
				target->Release();
				targetTexture->Release();
			}
		}
		dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
		dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
		dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
	}

	void TearDown() override {
		// A test may have turned the eight-pixel blends off, chosen the drawing
		// threads, or set a frame budget and its clock.
		d3d9::AllowWideBlends(true);
		d3d9::SetDrawThreads(0);
		d3d9::SetFrameBudget(0.0);
		d3d9::SetFrameClock(nullptr);
		d3d9::RedrawWholeFrames(false);
		d3d9::DrawNoPixels(false);
		if (dev)
			dev->EndScene();
		if (back)
			back->Release();
		if (chain)
			chain->Release();
		if (vb)
			vb->Release();
		if (dev)
			dev->Release();
		if (d3d)
			d3d->Release();
		// Every object and picture is given back once the last reference goes.
		EXPECT_EQ(Allocator::memoryMap.size(), allocationsBefore);
	}

	HRESULT Draw(D3DPRIMITIVETYPE type, const std::vector<Vtx>& vertices, UINT primitives) {
		void* data = NULL;
		EXPECT_EQ(vb->Lock(0, (UINT)(vertices.size() * sizeof(Vtx)), &data, 0), D3D_OK);
		memcpy(data, vertices.data(), vertices.size() * sizeof(Vtx));
		vb->Unlock();
		return dev->DrawPrimitive(type, 0, primitives);
	}

	// An image the way the renderer draws one: a fan of two triangles.
	HRESULT Quad(float x0, float y0, float x1, float y1, D3DCOLOR color, float u0 = 0, float v0 = 0, float u1 = 0, float v1 = 0) {
		return Draw(D3DPT_TRIANGLEFAN, { V(x0, y0, color, u0, v0), V(x1, y0, color, u1, v0), V(x1, y1, color, u1, v1), V(x0, y1, color, u0, v1) }, 2);
	}

	static uint32_t Pixel(IDirect3DSurface9* surface, int x, int y) {
		D3DSURFACE_DESC desc;
		surface->GetDesc(&desc);
		D3DLOCKED_RECT lr;
		EXPECT_EQ(surface->LockRect(&lr, NULL, 0), D3D_OK);
		uint32_t c;
		memcpy(&c, (uint8_t*)lr.pBits + (size_t)y * lr.Pitch + (size_t)x * 4, 4);
		surface->UnlockRect();
		if (desc.Format == D3DFMT_A8B8G8R8)
			c = (c & 0xFF00FF00u) | ((c >> 16) & 0xFF) | ((c & 0xFF) << 16);
		if (desc.Format == D3DFMT_X8R8G8B8)
			c |= 0xFF000000u;
		return c;
	}

	uint32_t Pixel(int x, int y) {
		return Pixel(back, x, y);
	}

	// Every pixel of the surface, row after row, as Pixel reads each.
	static std::vector<uint32_t> Pixels(IDirect3DSurface9* surface) {
		D3DSURFACE_DESC desc;
		surface->GetDesc(&desc);
		std::vector<uint32_t> pixels((size_t)desc.Width * desc.Height);
		D3DLOCKED_RECT lr;
		EXPECT_EQ(surface->LockRect(&lr, NULL, D3DLOCK_READONLY), D3D_OK);
		for (UINT y = 0; y < desc.Height; y++)
			memcpy(&pixels[(size_t)y * desc.Width], (const uint8_t*)lr.pBits + (size_t)y * lr.Pitch, (size_t)desc.Width * 4);
		surface->UnlockRect();
		for (uint32_t& c : pixels) {
			if (desc.Format == D3DFMT_A8B8G8R8)
				c = (c & 0xFF00FF00u) | ((c >> 16) & 0xFF) | ((c & 0xFF) << 16);
			if (desc.Format == D3DFMT_X8R8G8B8)
				c |= 0xFF000000u;
		}
		return pixels;
	}

	// A texture filled with ARGB words through a lock at the reported pitch.
	IDirect3DTexture9* Texture(int w, int h, const std::vector<uint32_t>& argb, D3DFORMAT format = D3DFMT_A8R8G8B8, DWORD usage = 0) {
		IDirect3DTexture9* texture = NULL;
		EXPECT_EQ(D3DXCreateTexture(dev, w, h, 1, usage, format, D3DPOOL_MANAGED, &texture), D3D_OK);
		Fill(texture, w, h, argb);
		return texture;
	}

	// The texture's w by h texels written anew through a lock.
	static void Fill(IDirect3DTexture9* texture, int w, int h, const std::vector<uint32_t>& argb) {
		D3DLOCKED_RECT lr;
		ASSERT_EQ(texture->LockRect(0, &lr, NULL, 0), D3D_OK);
		for (int y = 0; y < h; y++)
			memcpy((uint8_t*)lr.pBits + (size_t)y * lr.Pitch, &argb[(size_t)y * w], (size_t)w * 4);
		texture->UnlockRect(0);
	}

	// Two texels stretched over the 8 pixels of row y, as the filtered-texel
	// tests draw them: pixel x weighs the right one by 32 x / 256.
	void ExpectRamp(int y, uint32_t left, uint32_t right) {
		for (int x = 0; x < 8; x++) {
			uint32_t expected = ((left * (256 - 32 * x) + right * 32 * x) * 256 + 32768) >> 16;
			EXPECT_EQ(Pixel(x, y) & 0xFF, expected) << "row " << y << ", pixel " << x;
		}
	}

	// The pixels of a w by h block at (x, y) that differ from the colour.
	std::vector<std::pair<int, int> > Differing(int x, int y, int w, int h, uint32_t color) {
		std::vector<std::pair<int, int> > out;
		for (int j = y; j < y + h; j++)
			for (int i = x; i < x + w; i++)
				if (Pixel(i, j) != color)
					out.push_back(std::make_pair(i, j));
		return out;
	}

	size_t allocationsBefore = 0;
	IDirect3D9* d3d = nullptr;
	IDirect3DDevice9* dev = nullptr;
	IDirect3DSwapChain9* chain = nullptr;
	IDirect3DSurface9* back = nullptr;
	IDirect3DVertexBuffer9* vb = nullptr;
};

const uint32_t BLACK = 0xFF000000u;
const uint32_t WHITE = 0xFFFFFFFFu;

struct BlendCase {
	DWORD src;
	DWORD dst;
	D3DCOLOR expected;
};

// Every factor on both sides, and the pairs the program uses, with source
// (102, 200, 100, 50) over destination (64, 60, 120, 240), worked out by hand
// as round((s * fs + d * fd) / 255) with the sum held at 255.
TEST_F(D3D9Test, BlendFactorsOverRenderTargetWithAlpha) {
	const BlendCase cases[] = {
		{ D3DBLEND_ZERO, D3DBLEND_ZERO, D3DCOLOR_ARGB(0, 0, 0, 0) },
		{ D3DBLEND_ONE, D3DBLEND_ZERO, D3DCOLOR_ARGB(102, 200, 100, 50) },
		{ D3DBLEND_SRCCOLOR, D3DBLEND_ZERO, D3DCOLOR_ARGB(41, 157, 39, 10) },
		{ D3DBLEND_INVSRCCOLOR, D3DBLEND_ZERO, D3DCOLOR_ARGB(61, 43, 61, 40) },
		{ D3DBLEND_SRCALPHA, D3DBLEND_ZERO, D3DCOLOR_ARGB(41, 80, 40, 20) },
		{ D3DBLEND_INVSRCALPHA, D3DBLEND_ZERO, D3DCOLOR_ARGB(61, 120, 60, 30) },
		{ D3DBLEND_DESTALPHA, D3DBLEND_ZERO, D3DCOLOR_ARGB(26, 50, 25, 13) },
		{ D3DBLEND_INVDESTALPHA, D3DBLEND_ZERO, D3DCOLOR_ARGB(76, 150, 75, 37) },
		{ D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DCOLOR_ARGB(26, 47, 47, 47) },
		{ D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO, D3DCOLOR_ARGB(76, 153, 53, 3) },
		{ D3DBLEND_ZERO, D3DBLEND_ONE, D3DCOLOR_ARGB(64, 60, 120, 240) },
		{ D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DCOLOR_ARGB(26, 47, 47, 47) },
		{ D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, D3DCOLOR_ARGB(38, 13, 73, 193) },
		{ D3DBLEND_ZERO, D3DBLEND_SRCALPHA, D3DCOLOR_ARGB(26, 24, 48, 96) },
		{ D3DBLEND_ZERO, D3DBLEND_INVSRCALPHA, D3DCOLOR_ARGB(38, 36, 72, 144) },
		{ D3DBLEND_ZERO, D3DBLEND_DESTALPHA, D3DCOLOR_ARGB(16, 15, 30, 60) },
		{ D3DBLEND_ZERO, D3DBLEND_INVDESTALPHA, D3DCOLOR_ARGB(48, 45, 90, 180) },
		{ D3DBLEND_ZERO, D3DBLEND_DESTCOLOR, D3DCOLOR_ARGB(16, 14, 56, 226) },
		{ D3DBLEND_ZERO, D3DBLEND_INVDESTCOLOR, D3DCOLOR_ARGB(48, 46, 64, 14) },
		{ D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DCOLOR_ARGB(79, 116, 112, 164) },
		{ D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DCOLOR_ARGB(105, 140, 160, 255) },
		{ D3DBLEND_DESTCOLOR, D3DBLEND_INVSRCALPHA, D3DCOLOR_ARGB(64, 83, 119, 191) },
		{ D3DBLEND_ONE, D3DBLEND_ONE, D3DCOLOR_ARGB(166, 255, 220, 255) },
	};

	// A render-target texture keeps destination alpha, unlike the back buffer.
	IDirect3DTexture9* target = Texture(8, 8, std::vector<uint32_t>(64, 0), D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET);
	IDirect3DSurface9* surface = NULL;
	ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
	dev->SetRenderTarget(0, surface);
	for (const BlendCase& c : cases) {
		SCOPED_TRACE(testing::Message() << "src " << c.src << " dst " << c.dst);
		dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
		dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
		dev->Clear(0, NULL, D3DCLEAR_TARGET, D3DCOLOR_ARGB(64, 60, 120, 240), 1.0f, 0);
		ASSERT_EQ(dev->SetRenderState(D3DRS_SRCBLEND, c.src), D3D_OK);
		ASSERT_EQ(dev->SetRenderState(D3DRS_DESTBLEND, c.dst), D3D_OK);
		DWORD src = 0, dst = 0;
		dev->GetRenderState(D3DRS_SRCBLEND, &src);
		dev->GetRenderState(D3DRS_DESTBLEND, &dst);
		EXPECT_EQ(src, c.src);
		EXPECT_EQ(dst, c.dst);
		ASSERT_EQ(Quad(2, 2, 6, 6, D3DCOLOR_ARGB(102, 200, 100, 50)), D3D_OK);
		EXPECT_EQ(Pixel(surface, 3, 3), c.expected);
		EXPECT_EQ(Pixel(surface, 6, 6), D3DCOLOR_ARGB(64, 60, 120, 240));
	}

	// Blending off writes the source as it is, whatever the factors.
	dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
	Quad(0, 0, 8, 8, D3DCOLOR_ARGB(102, 200, 100, 50));
	EXPECT_EQ(Pixel(surface, 0, 0), D3DCOLOR_ARGB(102, 200, 100, 50));

	// A factor outside the table is refused and the state stays.
	EXPECT_EQ(dev->SetRenderState(D3DRS_SRCBLEND, 0), D3DERR_INVALIDCALL);
	EXPECT_EQ(dev->SetRenderState(D3DRS_DESTBLEND, 11), D3DERR_INVALIDCALL);
	DWORD src = 0;
	dev->GetRenderState(D3DRS_SRCBLEND, &src);
	EXPECT_EQ(src, (DWORD)D3DBLEND_ONE);

	surface->Release();
	target->Release();
}

TEST_F(D3D9Test, BackBufferReadsDestinationAlphaAsOpaque) {
	dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
	dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_DESTALPHA);
	dev->Clear(0, NULL, D3DCLEAR_TARGET, D3DCOLOR_ARGB(0, 10, 20, 30), 1.0f, 0);
	Quad(0, 0, 4, 4, WHITE);
	EXPECT_EQ(Pixel(0, 0), D3DCOLOR_ARGB(255, 10, 20, 30));
	D3DSURFACE_DESC desc;
	back->GetDesc(&desc);
	EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
	EXPECT_EQ(desc.Width, (UINT)W);
	EXPECT_EQ(desc.Height, (UINT)H);
}

TEST_F(D3D9Test, TextureStageModulatesTextureAndDiffuse) {
	dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
	dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
	IDirect3DTexture9* texture = Texture(1, 1, { D3DCOLOR_ARGB(200, 100, 51, 255) });

	// Texture times diffuse, channel by channel, alpha included.
	dev->SetTexture(0, texture);
	Quad(0, 0, 4, 4, D3DCOLOR_ARGB(128, 255, 128, 100), 0.5f, 0.5f, 0.5f, 0.5f);
	// 51 * 128 / 255 = 25.6 rounds up.
	EXPECT_EQ(Pixel(1, 1) & 0x00FFFFFFu, D3DCOLOR_ARGB(0, 100, 26, 100));
	// White diffuse leaves the texel as it is.
	Quad(4, 0, 8, 4, WHITE, 0.5f, 0.5f, 0.5f, 0.5f);
	EXPECT_EQ(Pixel(5, 1) & 0x00FFFFFFu, D3DCOLOR_ARGB(0, 100, 51, 255));

	// No texture: the diffuse colour alone.
	dev->SetTexture(0, NULL);
	Quad(8, 0, 12, 4, D3DCOLOR_ARGB(255, 127, 127, 127));
	EXPECT_EQ(Pixel(9, 1), D3DCOLOR_ARGB(255, 127, 127, 127));

	// The alpha that reaches the blend is the modulated one: 200 * 128 / 255 = 100.
	IDirect3DTexture9* targetTexture = Texture(4, 4, std::vector<uint32_t>(16, 0), D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET);
	IDirect3DSurface9* surface = NULL;
	targetTexture->GetSurfaceLevel(0, &surface);
	dev->SetRenderTarget(0, surface);
	dev->SetTexture(0, texture);
	Quad(0, 0, 4, 4, D3DCOLOR_ARGB(128, 255, 255, 255), 0.5f, 0.5f, 0.5f, 0.5f);
	EXPECT_EQ(Pixel(surface, 0, 0), D3DCOLOR_ARGB(100, 100, 51, 255));

	dev->SetTexture(0, NULL);
	surface->Release();
	targetTexture->Release();
	texture->Release();
}

// Texels along a row: red 0, 100, 200, 40.
std::vector<uint32_t> RowTexture() {
	std::vector<uint32_t> texels(16);
	const uint32_t reds[4] = { 0, 100, 200, 40 };
	for (int y = 0; y < 4; y++)
		for (int x = 0; x < 4; x++)
			texels[y * 4 + x] = D3DCOLOR_ARGB(255, reds[x], y * 10, 0);
	return texels;
}

TEST_F(D3D9Test, HalfTexelOffsetSamplesTexelCentres) {
	IDirect3DTexture9* texture = Texture(4, 4, RowTexture());
	dev->SetTexture(0, texture);
	const float half = 0.5f / 4;

	// One texel per pixel, coordinates moved by half a texel: each pixel is its texel.
	Quad(0, 0, 4, 4, WHITE, half, half, 1 + half, 1 + half);
	// The same through a triangle list, the way text is drawn.
	Draw(D3DPT_TRIANGLELIST, { V(8, 0, WHITE, half, half), V(12, 0, WHITE, 1 + half, half), V(12, 4, WHITE, 1 + half, 1 + half),
		V(8, 0, WHITE, half, half), V(12, 4, WHITE, 1 + half, 1 + half), V(8, 4, WHITE, half, 1 + half) }, 2);
	const uint32_t reds[4] = { 0, 100, 200, 40 };
	for (int y = 0; y < 4; y++) {
		for (int x = 0; x < 4; x++) {
			EXPECT_EQ(Pixel(x, y), D3DCOLOR_ARGB(255, reds[x], y * 10, 0)) << x << "," << y;
			EXPECT_EQ(Pixel(8 + x, y), D3DCOLOR_ARGB(255, reds[x], y * 10, 0)) << x << "," << y;
		}
	}

	// Without the offset the linear filter falls between texels: half of each
	// neighbour, the first column held at the edge.
	Quad(0, 8, 4, 9, WHITE, 0, half, 1, half);
	const uint32_t between[4] = { 0, 50, 150, 120 };
	for (int x = 0; x < 4; x++)
		EXPECT_EQ((Pixel(x, 8) >> 16) & 0xFF, between[x]) << x;

	// Point sampling picks the texel under the centre either way.
	dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
	dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
	Quad(0, 10, 4, 11, WHITE, 0, half, 1, half);
	for (int x = 0; x < 4; x++)
		EXPECT_EQ((Pixel(x, 10) >> 16) & 0xFF, reds[x]) << x;

	dev->SetTexture(0, NULL);
	texture->Release();
}

TEST_F(D3D9Test, OneTexelPerPixelBlendsAndReplacesExactly) {
	// Opaque, half and fully transparent texels copied one for one over grey.
	IDirect3DTexture9* texture = Texture(4, 1, { D3DCOLOR_ARGB(255, 10, 20, 30), D3DCOLOR_ARGB(128, 200, 0, 0),
		D3DCOLOR_ARGB(0, 255, 255, 255), D3DCOLOR_ARGB(255, 40, 50, 60) });
	dev->SetTexture(0, texture);
	dev->Clear(0, NULL, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 100, 100, 100), 1.0f, 0);
	Quad(2, 2, 6, 3, WHITE, 0.125f, 0.5f, 1.125f, 0.5f);
	EXPECT_EQ(Pixel(2, 2), D3DCOLOR_ARGB(255, 10, 20, 30));
	// (200 * 128 + 100 * 127) / 255 = 150.7, (100 * 127) / 255 = 49.8.
	EXPECT_EQ(Pixel(3, 2), D3DCOLOR_ARGB(255, 150, 50, 50));
	EXPECT_EQ(Pixel(4, 2), D3DCOLOR_ARGB(255, 100, 100, 100));
	EXPECT_EQ(Pixel(5, 2), D3DCOLOR_ARGB(255, 40, 50, 60));

	// Tinted, the same texels are multiplied first: 128 * 51 / 255 = 25.6 of alpha.
	Quad(2, 4, 6, 5, D3DCOLOR_ARGB(51, 255, 255, 255), 0.125f, 0.5f, 1.125f, 0.5f);
	// (10 * 51 + 100 * 204) / 255 = 82, (40 * 51 + 100 * 204) / 255 = 88.
	EXPECT_EQ(Pixel(2, 4), D3DCOLOR_ARGB(255, 82, 84, 86));
	EXPECT_EQ(Pixel(5, 4), D3DCOLOR_ARGB(255, 88, 90, 92));

	// Blending off into a target with alpha replaces every texel, transparent ones included.
	IDirect3DTexture9* targetTexture = Texture(8, 2, std::vector<uint32_t>(16, D3DCOLOR_ARGB(255, 1, 2, 3)), D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET);
	IDirect3DSurface9* surface = NULL;
	targetTexture->GetSurfaceLevel(0, &surface);
	dev->SetRenderTarget(0, surface);
	dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
	Quad(1, 0, 5, 1, WHITE, 0.125f, 0.5f, 1.125f, 0.5f);
	EXPECT_EQ(Pixel(surface, 0, 0), D3DCOLOR_ARGB(255, 1, 2, 3));
	EXPECT_EQ(Pixel(surface, 2, 0), D3DCOLOR_ARGB(128, 200, 0, 0));
	EXPECT_EQ(Pixel(surface, 3, 0), D3DCOLOR_ARGB(0, 255, 255, 255));
	EXPECT_EQ(Pixel(surface, 5, 0), D3DCOLOR_ARGB(255, 1, 2, 3));

	dev->SetTexture(0, NULL);
	surface->Release();
	targetTexture->Release();
	texture->Release();
}

// n words of a fixed pseudo-random sequence, the same for the same seed.
static std::vector<uint32_t> RandomWords(uint32_t seed, size_t n) {
	auto next = [&seed]() { seed = seed * 1103515245u + 12345u; return (seed >> 16) & 0xFFFFu; };
	std::vector<uint32_t> words(n);
	for (uint32_t& c : words)
		c = next() << 16 | next();
	return words;
}

// A word with its red and blue bytes traded, as an A8B8G8R8 texture holds it.
static uint32_t SwappedRB(uint32_t c) {
	return (c & 0xFF00FF00u) | ((c >> 16) & 0xFF) | ((c & 0xFF) << 16);
}

// Every pixel of a width x height target against the filter: those in
// [left, right) x [top, bottom) must be, per channel, ((c00 (256 - wx) +
// c10 wx) (256 - wy) + (c01 (256 - wx) + c11 wx) wy + 32768) >> 16 of the four
// texels and weights tap gives for the pixel's column and row, the others
// under. Stops at the first pixel that differs.
typedef std::function<void(bool across, int pixel, int& i0, int& i1, int& weight)> PixelTaps;
static void ExpectFilteredPixels(IDirect3DSurface9* target, int width, int height, int left, int right, int top, int bottom,
	uint32_t under, const std::vector<uint32_t>& texels, int texWidth, const PixelTaps& tap) {
	D3DLOCKED_RECT lr;
	ASSERT_EQ(target->LockRect(&lr, NULL, D3DLOCK_READONLY), D3D_OK);
	for (int py = 0; py < height; py++)
		for (int px = 0; px < width; px++) {
			uint32_t got;
			memcpy(&got, (const uint8_t*)lr.pBits + (size_t)py * lr.Pitch + (size_t)px * 4, 4);
			uint32_t expected = under;
			if (px >= left && px < right && py >= top && py < bottom) {
				int x0i, x1i, wx, y0i, y1i, wy;
				tap(true, px, x0i, x1i, wx);
				tap(false, py, y0i, y1i, wy);
				uint32_t c00 = texels[y0i * texWidth + x0i], c10 = texels[y0i * texWidth + x1i];
				uint32_t c01 = texels[y1i * texWidth + x0i], c11 = texels[y1i * texWidth + x1i];
				expected = 0;
				for (int shift = 0; shift < 32; shift += 8) {
					auto ch = [shift](uint32_t v) { return (v >> shift) & 0xFFu; };
					uint32_t upper = ch(c00) * (256 - wx) + ch(c10) * wx;
					uint32_t lower = ch(c01) * (256 - wx) + ch(c11) * wx;
					expected |= ((upper * (256 - wy) + lower * wy + 32768) >> 16) << shift;
				}
			}
			if (got != expected) {
				target->UnlockRect();
				FAIL() << "pixel " << px << ", " << py << ": " << std::hex << got << " for " << expected;
			}
		}
	target->UnlockRect();
}

// Rectangles at one texel per pixel or within a hair of it, under both filters,
// against the taps worked out for each pixel from its centre: those on texel
// centres read their texels as they stand, while a phase or a scale a few
// thousandths of a texel off must still weigh in the neighbours, and texels
// past the texture's edges are held or wrapped. Each rectangle is also cut by
// the viewport, in both orders of red and blue.
TEST_F(D3D9Test, RectanglesNearOneTexelPerPixelReadTheTexelsTheirCentresFall) {
	const int TW = 32, TH = 8, AW = 48, AH = 12;
	std::vector<uint32_t> words = RandomWords(4242, TW * TH);
	// An axis: the first corner at a whole pixel plus subpixels / 256, the
	// rectangle pixels long, its corners at texel coordinates first and last.
	struct Axis {
		int subpixels;
		int pixels;
		double first;
		double last;
	};
	struct Case {
		const char* name;
		Axis x;
		Axis y;
		bool wrap;
	};
	const double hair = 3.0 / 1024;
	const Case cases[] = {
		{ "on texel centres", { 0, 8, 3.5, 11.5 }, { 0, 4, 2.5, 6.5 }, false },
		{ "half a pixel in", { 128, 8, 3.0, 11.0 }, { 128, 4, 1.0, 5.0 }, false },
		{ "a hair right", { 0, 8, 3.5 + hair, 11.5 + hair }, { 0, 4, 2.5, 6.5 }, false },
		{ "a hair left", { 0, 8, 3.5 - hair, 11.5 - hair }, { 0, 4, 2.5, 6.5 }, false },
		{ "a hair down", { 0, 8, 3.5, 11.5 }, { 0, 4, 2.5 + hair, 6.5 + hair }, false },
		{ "far less than a hair", { 0, 8, 3.5 + 1.0 / 65536, 11.5 + 1.0 / 65536 }, { 0, 4, 2.5, 6.5 }, false },
		{ "a twentieth of a texel more", { 0, 23, 0.5, 23.55 }, { 0, 4, 2.5, 6.5 }, false },
		{ "a twentieth of a texel less", { 0, 23, 0.5, 23.45 }, { 0, 4, 2.5, 6.5 }, false },
		{ "past the right edge", { 0, 8, 27.5, 35.5 }, { 0, 4, 5.5, 9.5 }, false },
		{ "past the left edge", { 0, 8, -2.5, 5.5 }, { 0, 4, -1.5, 2.5 }, false },
		{ "wrapped past the right edge", { 0, 8, 27.5, 35.5 }, { 0, 4, 5.5, 9.5 }, true },
		{ "wrapped past the left edge", { 0, 8, -2.5, 5.5 }, { 0, 4, -1.5, 2.5 }, true },
		{ "the whole texture", { 0, 32, 0.5, 32.5 }, { 0, 8, 0.5, 8.5 }, false },
	};
	// The texels and the right (lower) one's weight of the pixel whose centre is at c.
	auto tap = [](const Axis& a, bool wrap, bool linear, int origin, int c, int size, int& i0, int& i1, int& weight) {
		float t0 = (float)(a.first / size), t1 = (float)(a.last / size);
		double start = origin * 256.0 + a.subpixels;
		double t = ((double)t0 + ((c * 256.0 - start) / (a.pixels * 256.0)) * ((double)t1 - (double)t0)) * size;
		double base = std::floor(linear ? t - 0.5 : t);
		weight = linear ? (int)std::floor((t - 0.5 - base) * 256.0 + 0.5) : 0;
		if (weight == 256) {
			base += 1;
			weight = 0;
		}
		auto address = [&](int i) { return wrap ? (i % size + size) % size : std::max(0, std::min(size - 1, i)); };
		i0 = address((int)base);
		i1 = address((int)base + 1);
	};

	IDirect3DTexture9* targetTexture = Texture(AW, AH, std::vector<uint32_t>(AW * AH, 0), D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET);
	IDirect3DSurface9* target = NULL;
	targetTexture->GetSurfaceLevel(0, &target);
	dev->SetRenderTarget(0, target);
	dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
	const uint32_t UNDER = 0x5A3C1E07u;
	const int X = 2, Y = 1;
	for (D3DFORMAT format : { D3DFMT_A8R8G8B8, D3DFMT_A8B8G8R8 }) {
		IDirect3DTexture9* texture = Texture(TW, TH, words, format);
		dev->SetTexture(0, texture);
		std::vector<uint32_t> texels(words);
		for (uint32_t& c : texels)
			c = format == D3DFMT_A8B8G8R8 ? SwappedRB(c) : c;
		for (bool linear : { true, false }) {
			DWORD filter = linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
			dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
			dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
			for (const Case& c : cases)
				for (int width : { 1, 5, c.x.pixels }) {
					SCOPED_TRACE(testing::Message() << c.name << ", format " << format << ", linear " << linear << ", width " << width);
					dev->Clear(0, NULL, D3DCLEAR_TARGET, UNDER, 1.0f, 0);
					DWORD mode = c.wrap ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP;
					dev->SetSamplerState(0, D3DSAMP_ADDRESSU, mode);
					dev->SetSamplerState(0, D3DSAMP_ADDRESSV, mode);
					D3DVIEWPORT9 vp = { X, Y, (DWORD)width, AH - Y, 0.0f, 0.0f };
					ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
					float x0 = X + c.x.subpixels / 256.0f, y0 = Y + c.y.subpixels / 256.0f;
					Quad(x0, y0, x0 + c.x.pixels, y0 + c.y.pixels, WHITE, (float)(c.x.first / TW), (float)(c.y.first / TH),
						(float)(c.x.last / TW), (float)(c.y.last / TH));
					int left = X + (c.x.subpixels ? 1 : 0), right = std::min(left + c.x.pixels, X + width);
					int top = Y + (c.y.subpixels ? 1 : 0), bottom = top + c.y.pixels;
					ASSERT_NO_FATAL_FAILURE(ExpectFilteredPixels(target, AW, AH, left, right, top, bottom, UNDER, texels, TW,
						[&](bool across, int pixel, int& i0, int& i1, int& weight) {
							if (across)
								tap(c.x, c.wrap, linear, X, pixel, TW, i0, i1, weight);
							else
								tap(c.y, c.wrap, linear, Y, pixel, TH, i0, i1, weight);
						}));
				}
		}
		dev->SetTexture(0, NULL);
		texture->Release();
	}
	dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
	dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
	dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
	dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
	dev->SetRenderTarget(0, back);
	target->Release();
	targetTexture->Release();
}

// The factor of one channel (shift 0, 8, 16 or 24) as the blend states name it.
uint32_t FactorOf(DWORD blend, uint32_t src, uint32_t dst, int shift) {
	uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
	switch (blend) {
		case D3DBLEND_ONE: return 255;
		case D3DBLEND_SRCCOLOR: return s;
		case D3DBLEND_INVSRCCOLOR: return 255 - s;
		case D3DBLEND_SRCALPHA: return src >> 24;
		case D3DBLEND_INVSRCALPHA: return 255 - (src >> 24);
		case D3DBLEND_DESTALPHA: return dst >> 24;
		case D3DBLEND_INVDESTALPHA: return 255 - (dst >> 24);
		case D3DBLEND_DESTCOLOR: return d;
		case D3DBLEND_INVDESTCOLOR: return 255 - d;
		default: return 0;
	}
}

// Rows of texels unlike their neighbours (runs of opaque and clear ones among
// them) tinted or not, over a destination unlike itself from pixel to pixel, with
// every pair of factors, into each kind of target: each pixel is
// round((s * fs + d * fd) / 255) held at 255, whatever its place in the row.
TEST_F(D3D9Test, EveryPixelOfASpanBlendsByItsOwnValues) {
	const int w = 13, h = 3;
	std::vector<uint32_t> texels(w * h), under(16 * 4);
	uint32_t seed = 12345;
	auto next = [&seed]() { seed = seed * 1103515245u + 12345u; return seed >> 8; };
	// A row of four opaque, four clear and five other texels; in the middle row
	// the clear ones are zero in every channel, as outfit masks and glyphs are.
	for (int i = 0; i < w * h; i++) {
		int x = i % w;
		uint32_t alpha = (x < 4) ? 255 : ((x < 8) ? 0 : next() & 0xFF);
		uint32_t rgb = next() & 0xFFFFFF;
		texels[i] = alpha << 24 | ((i / w == 1 && alpha == 0) ? 0 : rgb);
	}
	for (uint32_t& c : under)
		c = next() | (next() << 24);
	IDirect3DTexture9* texture = Texture(16, 4, [&]() {
		std::vector<uint32_t> t(16 * 4, 0);
		for (int y = 0; y < h; y++)
			for (int x = 0; x < w; x++)
				t[y * 16 + x] = texels[y * w + x];
		return t;
	}());

	const DWORD factors[] = { D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, D3DBLEND_SRCALPHA,
		D3DBLEND_INVSRCALPHA, D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA, D3DBLEND_DESTCOLOR, D3DBLEND_INVDESTCOLOR };
	const D3DFORMAT formats[] = { D3DFMT_A8R8G8B8, D3DFMT_A8B8G8R8, D3DFMT_X8R8G8B8 };
	const D3DCOLOR tints[] = { WHITE, D3DCOLOR_ARGB(200, 90, 255, 170) };
	// The eight-pixel kernels where the processor has them, and the four-pixel
	// ones every other processor runs.
	for (bool wide : { true, false }) {
		for (D3DFORMAT format : formats) {
			d3d9::AllowWideBlends(wide);
			IDirect3DTexture9* targetTexture = NULL;
			IDirect3DSurface9* target = back;
			if (format != D3DFMT_X8R8G8B8) {
				targetTexture = Texture(16, 4, std::vector<uint32_t>(16 * 4, 0), format, D3DUSAGE_RENDERTARGET);
				targetTexture->GetSurfaceLevel(0, &target);
			}
			dev->SetRenderTarget(0, target);
			for (DWORD src : factors)
				for (DWORD dst : factors)
					for (D3DCOLOR tint : tints) {
						SCOPED_TRACE(testing::Message() << "wide " << wide << " format " << format << " src " << src << " dst " << dst << " tint " << tint);
						// The destination, written unblended in ARGB through the device.
						dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
						dev->SetTexture(0, NULL);
						for (int y = 0; y < 4; y++)
							for (int x = 0; x < 16; x++)
								Quad((float)x, (float)y, (float)x + 1, (float)y + 1, under[y * 16 + x]);
						dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
						dev->SetRenderState(D3DRS_SRCBLEND, src);
						dev->SetRenderState(D3DRS_DESTBLEND, dst);
						dev->SetTexture(0, texture);
						// One texel per pixel, on texel centres.
						Quad(1, 0, 1 + w, h, tint, 0.5f / 16, 0.5f / 4, (w + 0.5f) / 16, (h + 0.5f) / 4);
						int wrong = 0;
						for (int y = 0; y < h; y++)
							for (int x = 0; x < w; x++) {
								uint32_t d = under[y * 16 + x + 1];
								if (format == D3DFMT_X8R8G8B8)
									d |= 0xFF000000u;
								uint32_t t = texels[y * w + x], s = 0, expected = 0;
								for (int shift = 0; shift < 32; shift += 8)
									s |= ((((t >> shift) & 0xFF) * ((tint >> shift) & 0xFF) + 127) / 255) << shift;
								for (int shift = 0; shift < 32; shift += 8) {
									uint32_t value = (((s >> shift) & 0xFF) * FactorOf(src, s, d, shift) +
										((d >> shift) & 0xFF) * FactorOf(dst, s, d, shift) + 127) / 255;
									expected |= std::min(value, 255u) << shift;
								}
								if (format == D3DFMT_X8R8G8B8)
									expected |= 0xFF000000u;
								uint32_t actual = Pixel(target, x + 1, y);
								if (actual != expected && wrong++ < 3)
									ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << actual << " not " << expected;
							}
						// Beside the span nothing changes.
						EXPECT_EQ(Pixel(target, 0, 1) & 0xFFFFFFu, under[16] & 0xFFFFFFu);
						EXPECT_EQ(Pixel(target, w + 1, 1) & 0xFFFFFFu, under[16 + w + 1] & 0xFFFFFFu);
					}
			dev->SetRenderTarget(0, back);
			if (targetTexture) {
				target->Release();
				targetTexture->Release();
			}
		}
	}
	dev->SetTexture(0, NULL);
	texture->Release();
}

// Rows of every width from 1 to 17, so that every count of pixels after the
// last whole group of eight (or four) is blended, under the blends the program
// uses, tinted or not, into a target in either order of red and blue: each pixel
// by its own values, and no pixel beside the rectangle changes. The rows are of
// any alphas, wholly clear, wholly opaque, and clear with colour left in them
// (which outfit tints blend as they blend any texel).
TEST_F(D3D9Test, RowsOfEveryWidthBlendTheirOwnPixelsOnly) {
	const int TW = 32, TH = 4, ROWS = 4;
	// The part of the target looked at: the rectangle starts at (1, 1).
	const int AW = 20, AH = ROWS + 2;
	uint32_t seed = 4242;
	auto next = [&seed]() { seed = seed * 1103515245u + 12345u; return seed >> 8; };
	std::vector<uint32_t> texels(TW * TH, 0);
	for (int x = 0; x < TW; x++) {
		texels[x] = (next() & 0xFFFFFF) | (next() << 24);
		texels[2 * TW + x] = 0xFF000000u | (next() & 0xFFFFFF);
		texels[3 * TW + x] = next() & 0xFFFFFF;
	}
	std::vector<uint32_t> under(AW * AH);
	for (uint32_t& c : under)
		c = (next() & 0xFFFFFF) | (next() << 24);
	IDirect3DTexture9* texture = Texture(TW, TH, texels);

	struct Pair {
		DWORD src;
		DWORD dst;
	};
	const Pair pairs[] = { { D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA }, { D3DBLEND_ZERO, D3DBLEND_SRCCOLOR },
		{ D3DBLEND_SRCALPHA, D3DBLEND_ONE }, { D3DBLEND_DESTCOLOR, D3DBLEND_INVSRCALPHA }, { D3DBLEND_ONE, D3DBLEND_ZERO } };
	const D3DFORMAT formats[] = { D3DFMT_X8R8G8B8, D3DFMT_A8B8G8R8 };
	const D3DCOLOR tints[] = { WHITE, D3DCOLOR_ARGB(200, 90, 255, 170) };
	for (bool wide : { true, false })
		for (D3DFORMAT format : formats) {
			d3d9::AllowWideBlends(wide);
			IDirect3DTexture9* targetTexture = NULL;
			IDirect3DSurface9* target = back;
			if (format != D3DFMT_X8R8G8B8) {
				targetTexture = Texture(AW, AH, std::vector<uint32_t>(AW * AH, 0), format, D3DUSAGE_RENDERTARGET);
				targetTexture->GetSurfaceLevel(0, &target);
			}
			bool swap = (format == D3DFMT_A8B8G8R8);
			bool opaque = (format == D3DFMT_X8R8G8B8);
			for (const Pair& pair : pairs)
				for (D3DCOLOR tint : tints)
					for (int n = 1; n <= 17; n++) {
						SCOPED_TRACE(testing::Message() << "wide " << wide << " format " << format << " src " << pair.src
							<< " dst " << pair.dst << " tint " << std::hex << tint << std::dec << " width " << n);
						D3DLOCKED_RECT lr;
						ASSERT_EQ(target->LockRect(&lr, NULL, 0), D3D_OK);
						for (int y = 0; y < AH; y++)
							for (int x = 0; x < AW; x++) {
								uint32_t c = swap ? SwappedRB(under[y * AW + x]) : under[y * AW + x];
								memcpy((uint8_t*)lr.pBits + (size_t)y * lr.Pitch + (size_t)x * 4, &c, 4);
							}
						target->UnlockRect();
						dev->SetRenderTarget(0, target);
						dev->SetRenderState(D3DRS_SRCBLEND, pair.src);
						dev->SetRenderState(D3DRS_DESTBLEND, pair.dst);
						dev->SetTexture(0, texture);
						// One texel per pixel, on texel centres.
						ASSERT_EQ(Quad(1, 1, 1.0f + n, 1.0f + ROWS, tint, 0.5f / TW, 0.5f / TH, (n + 0.5f) / TW, (ROWS + 0.5f) / TH), D3D_OK);
						dev->SetTexture(0, NULL);
						dev->SetRenderTarget(0, back);
						ASSERT_EQ(target->LockRect(&lr, NULL, 0), D3D_OK);
						int wrong = 0;
						for (int y = 0; y < AH; y++)
							for (int x = 0; x < AW; x++) {
								uint32_t d = under[y * AW + x];
								if (opaque)
									d |= 0xFF000000u;
								uint32_t expected = d;
								if (x >= 1 && x <= n && y >= 1 && y <= ROWS) {
									uint32_t t = texels[(y - 1) * TW + (x - 1)], s = 0;
									expected = 0;
									for (int shift = 0; shift < 32; shift += 8)
										s |= ((((t >> shift) & 0xFF) * ((tint >> shift) & 0xFF) + 127) / 255) << shift;
									for (int shift = 0; shift < 32; shift += 8) {
										uint32_t value = (((s >> shift) & 0xFF) * FactorOf(pair.src, s, d, shift) +
											((d >> shift) & 0xFF) * FactorOf(pair.dst, s, d, shift) + 127) / 255;
										expected |= std::min(value, 255u) << shift;
									}
									if (opaque)
										expected |= 0xFF000000u;
								}
								uint32_t actual;
								memcpy(&actual, (const uint8_t*)lr.pBits + (size_t)y * lr.Pitch + (size_t)x * 4, 4);
								if (swap)
									actual = SwappedRB(actual);
								if (opaque)
									actual |= 0xFF000000u;
								if (actual != expected && wrong++ < 3)
									ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << actual << " not " << expected;
							}
						target->UnlockRect();
					}
			if (targetTexture) {
				target->Release();
				targetTexture->Release();
			}
		}
	texture->Release();
}

// Sprites whose texels other than 0 lie in a box, as outfit masks and sprites
// with clear margins do, drawn a texel to a pixel from any texel on and cut by
// the target's sides: every pixel is blended by its own texel (clear ones with
// colour left in them too), and the box follows the texture's content.
TEST_F(D3D9Test, SpritesWithClearMarginsBlendEveryTexelTheyHold) {
	const int TW = 16, TH = 16;
	uint32_t seed = 31337;
	auto next = [&seed]() { seed = seed * 1103515245u + 12345u; return seed >> 8; };
	// Texels other than 0 in [bx0, bx1) by [by0, by1) only; its edges hold
	// texels clear but for their colour, which tints still blend.
	auto boxed = [&](int bx0, int by0, int bx1, int by1) {
		std::vector<uint32_t> texels(TW * TH, 0);
		for (int y = by0; y < by1; y++)
			for (int x = bx0; x < bx1; x++) {
				bool edge = x == bx0 || y == by0 || x == bx1 - 1 || y == by1 - 1;
				texels[y * TW + x] = edge ? (next() & 0xFFFFFF) | 1 : (next() & 0xFFFFFF) | (next() << 24);
			}
		return texels;
	};
	std::vector<uint32_t> under((size_t)W * H);
	for (uint32_t& c : under)
		c = next() & 0xFFFFFF;
	struct Pair {
		DWORD src;
		DWORD dst;
	};
	const Pair pairs[] = { { D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA }, { D3DBLEND_SRCALPHA, D3DBLEND_ONE },
		{ D3DBLEND_DESTCOLOR, D3DBLEND_INVSRCALPHA }, { D3DBLEND_ZERO, D3DBLEND_SRCCOLOR } };
	const D3DCOLOR tints[] = { WHITE, D3DCOLOR_ARGB(200, 90, 255, 170) };
	struct Place {
		// The pixel of the texture's texel (sx, sy), and the texels drawn from it.
		int x, y, sx, sy, w, h;
	};
	const Place places[] = { { 5, 6, 0, 0, TW, TH }, { 20, 3, 2, 3, 11, 9 }, { -4, -7, 0, 0, TW, TH }, { W - 9, H - 5, 1, 0, 15, 16 },
		{ 30, 20, 6, 8, 3, 2 } };
	struct Ink { int x0, y0, x1, y1; };
	const Ink inks[] = { { 4, 5, 11, 9 }, { 0, 0, TW, TH }, { 15, 2, 16, 3 }, { 0, 0, 0, 0 } };
	IDirect3DTexture9* texture = Texture(TW, TH, std::vector<uint32_t>(TW * TH, 0));
	for (const Ink& ink : inks) {
		std::vector<uint32_t> texels = boxed(ink.x0, ink.y0, ink.x1, ink.y1);
		Fill(texture, TW, TH, texels);
		for (const Pair& pair : pairs)
			for (D3DCOLOR tint : tints)
				for (const Place& p : places) {
					SCOPED_TRACE(testing::Message() << "texels in " << ink.x0 << ", " << ink.y0 << " to " << ink.x1 << ", " << ink.y1
						<< ", src " << pair.src << " dst " << pair.dst << " tint " << std::hex << tint << std::dec << " at " << p.x
						<< ", " << p.y << " from " << p.sx << ", " << p.sy);
					D3DLOCKED_RECT lr;
					ASSERT_EQ(back->LockRect(&lr, NULL, 0), D3D_OK);
					for (int y = 0; y < H; y++)
						memcpy((uint8_t*)lr.pBits + (size_t)y * lr.Pitch, &under[(size_t)y * W], (size_t)W * 4);
					back->UnlockRect();
					dev->SetRenderState(D3DRS_SRCBLEND, pair.src);
					dev->SetRenderState(D3DRS_DESTBLEND, pair.dst);
					dev->SetTexture(0, texture);
					// One texel per pixel, on texel centres.
					ASSERT_EQ(Quad((float)p.x, (float)p.y, (float)(p.x + p.w), (float)(p.y + p.h), tint, (p.sx + 0.5f) / TW,
						(p.sy + 0.5f) / TH, (p.sx + p.w + 0.5f) / TW, (p.sy + p.h + 0.5f) / TH), D3D_OK);
					dev->SetTexture(0, NULL);
					std::vector<uint32_t> pixels = Pixels(back);
					int wrong = 0;
					for (int y = 0; y < H; y++)
						for (int x = 0; x < W; x++) {
							uint32_t d = under[(size_t)y * W + x] | 0xFF000000u, expected = d;
							if (x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h) {
								uint32_t t = texels[(size_t)(p.sy + y - p.y) * TW + (p.sx + x - p.x)], s = 0;
								expected = 0xFF000000u;
								for (int shift = 0; shift < 32; shift += 8)
									s |= ((((t >> shift) & 0xFF) * ((tint >> shift) & 0xFF) + 127) / 255) << shift;
								for (int shift = 0; shift < 24; shift += 8) {
									uint32_t value = (((s >> shift) & 0xFF) * FactorOf(pair.src, s, d, shift) +
										((d >> shift) & 0xFF) * FactorOf(pair.dst, s, d, shift) + 127) / 255;
									expected |= std::min(value, 255u) << shift;
								}
							}
							if (pixels[(size_t)y * W + x] != expected && wrong++ < 3)
								ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << pixels[(size_t)y * W + x] << " not " << expected;
						}
				}
	}
	dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
	dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
	texture->Release();
}

// Texels tinted black, as the outline of bordered text is drawn, darken the
// target by the tinted alpha alone: the eight-pixel blend gives the bits the
// four-pixel one gives, at every row width, on texel centres and filtered a
// quarter texel off, for black of every alpha and for colours beside black.
TEST_F(D3D9Test, BlackTintedTexelsBlendAsEveryProcessorBlendsThem) {
	const int TW = 32, TH = 4, ROWS = 3;
	const int AW = 20, AH = ROWS + 2;
	uint32_t seed = 777;
	auto next = [&seed]() { seed = seed * 1103515245u + 12345u; return seed >> 8; };
	// Rows of any alphas, clear with colour left in them, and opaque.
	std::vector<uint32_t> texels(TW * TH, 0);
	for (int x = 0; x < TW; x++) {
		texels[x] = (next() & 0xFFFFFF) | (next() << 24);
		texels[TW + x] = next() & 0xFFFFFF;
		texels[2 * TW + x] = 0xFF000000u | (next() & 0xFFFFFF);
	}
	// 128 * 1 + 127 is the one product of a black of alpha 1 that a rounding
	// off by one gets wrong.
	texels[2] = (texels[2] & 0xFFFFFF) | 128u << 24;
	std::vector<uint32_t> under(AW * AH);
	for (uint32_t& c : under)
		c = next() & 0xFFFFFF;
	IDirect3DTexture9* texture = Texture(TW, TH, texels);
	// The target's area after a draw.
	auto drawn = [&](bool wide, D3DCOLOR tint, int n, float shift) {
		d3d9::AllowWideBlends(wide);
		D3DLOCKED_RECT lr;
		EXPECT_EQ(back->LockRect(&lr, NULL, 0), D3D_OK);
		for (int y = 0; y < AH; y++)
			memcpy((uint8_t*)lr.pBits + (size_t)y * lr.Pitch, &under[(size_t)y * AW], AW * 4);
		back->UnlockRect();
		dev->SetTexture(0, texture);
		EXPECT_EQ(Quad(1, 1, 1.0f + n, 1.0f + ROWS, tint, (0.5f + shift) / TW, (0.5f + shift) / TH, (n + 0.5f + shift) / TW,
			(ROWS + 0.5f + shift) / TH), D3D_OK);
		dev->SetTexture(0, NULL);
		std::vector<uint32_t> area(AW * AH);
		EXPECT_EQ(back->LockRect(&lr, NULL, 0), D3D_OK);
		for (int y = 0; y < AH; y++)
			memcpy(&area[(size_t)y * AW], (const uint8_t*)lr.pBits + (size_t)y * lr.Pitch, AW * 4);
		back->UnlockRect();
		for (uint32_t& c : area)
			c |= 0xFF000000u;
		return area;
	};
	const D3DCOLOR tints[] = { D3DCOLOR_ARGB(255, 0, 0, 0), D3DCOLOR_ARGB(170, 0, 0, 0), D3DCOLOR_ARGB(1, 0, 0, 0),
		D3DCOLOR_ARGB(0, 0, 0, 0), D3DCOLOR_ARGB(170, 1, 0, 0), D3DCOLOR_ARGB(170, 0, 0, 1) };
	for (D3DCOLOR tint : tints)
		for (float shift : { 0.0f, 0.25f })
			for (int n = 1; n <= 17; n++) {
				SCOPED_TRACE(testing::Message() << "tint " << std::hex << tint << std::dec << " shift " << shift << " width " << n);
				std::vector<uint32_t> four = drawn(false, tint, n, shift);
				std::vector<uint32_t> eight = drawn(true, tint, n, shift);
				int wrong = 0;
				for (int i = 0; i < AW * AH; i++) {
					if (eight[i] != four[i] && wrong++ < 3) {
						ADD_FAILURE() << "pixel " << i % AW << ", " << i / AW << ": " << std::hex << eight[i] << " not " << four[i];
					}
				}
				// On texel centres the opaque row under opaque black is black.
				if (shift == 0.0f && tint == D3DCOLOR_ARGB(255, 0, 0, 0)) {
					EXPECT_EQ(eight[3 * AW + 1], 0xFF000000u);
				}
			}
	texture->Release();
}

// Shaded triangles without a texture, as the light map draws them, have their
// colours made eight pixels a step as they are blended where the processor
// allows it: under every blend of a fixed formula, into every kind of target,
// over rows of every length up to two dozen, each pixel comes out as the
// four-pixel blend of the span of stepped colours gives it.
TEST_F(D3D9Test, ShadedTrianglesBlendAsTheirSpanOfColoursDoes) {
	const int AW = 30, AH = 28;
	uint32_t seed = 9090;
	auto next = [&seed]() { seed = seed * 1103515245u + 12345u; return seed >> 8; };
	std::vector<uint32_t> under((size_t)AW * AH);
	for (uint32_t& c : under)
		c = (next() & 0xFFFFFF) | (next() << 24);
	const std::vector<std::vector<Vtx>> cases = {
		// Rows from one pixel to two dozen; corners of every alpha, one of them clear.
		{
			V(1.5f, 0.5f, D3DCOLOR_ARGB(0, 250, 10, 128)), V(26.5f, 25.3f, D3DCOLOR_ARGB(255, 3, 240, 77)),
			V(1.2f, 26.0f, D3DCOLOR_ARGB(140, 90, 180, 255)),
			V(4.0f, 1.0f, D3DCOLOR_ARGB(255, 255, 255, 255)), V(29.0f, 2.5f, D3DCOLOR_ARGB(30, 0, 0, 0)),
			V(21.3f, 22.0f, D3DCOLOR_ARGB(200, 128, 64, 32)),
		},
		// A cell of the light map over the whole area, its channels between 254
		// and 255 or 0 and 1: about half its pixels have channels of 255 and 0,
		// the ends that each colour is cut to.
		{
			V(0.0f, 0.0f, D3DCOLOR_ARGB(255, 255, 0, 255)), V(30.0f, 0.0f, D3DCOLOR_ARGB(254, 254, 1, 0)),
			V(30.0f, 28.0f, D3DCOLOR_ARGB(255, 255, 1, 128)),
			V(0.0f, 0.0f, D3DCOLOR_ARGB(255, 255, 0, 255)), V(30.0f, 28.0f, D3DCOLOR_ARGB(255, 255, 1, 128)),
			V(0.0f, 28.0f, D3DCOLOR_ARGB(254, 254, 0, 255)),
		},
	};
	const std::vector<Blend> blends = {
		{ FALSE, D3DBLEND_ONE, D3DBLEND_ZERO },
		{ TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA },
		{ TRUE, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR },
		{ TRUE, D3DBLEND_SRCALPHA, D3DBLEND_ONE },
		{ TRUE, D3DBLEND_DESTCOLOR, D3DBLEND_INVSRCALPHA },
	};
	ExpectWideAndNarrowAlike(AW, AH, under, blends, cases, AW * AH / 3);
}

// Shaded cells drawn as the light map draws them, two triangles a-b-c and
// a-c-d a cell, come out where the processor's eight-pixel steps are allowed
// (when the two triangles of an axis-aligned cell are drawn in one pass over its
// rows) to the bit as they come out triangle by triangle without them: cells on
// and off the pixel grid and cut by the buffer's sides, halves of one colour,
// their corners in every order, and a cell whose channels' 16.16 values lie
// exactly halfway between two along both axes, where a start off by one step
// changes pixels, or exactly one step below a whole colour.
TEST_F(D3D9Test, ShadedCellsDrawAsTheirTrianglesDo) {
	uint32_t seed = 5151;
	auto next = [&seed]() { seed = seed * 1103515245u + 12345u; return seed >> 8; };
	std::vector<uint32_t> under((size_t)W * H);
	for (uint32_t& c : under)
		c = (next() & 0xFFFFFF) | (next() << 24);
	struct Grid {
		float x, y, width, height;
		int columns, rows;
		// Each cell's corners in one of the eight orders instead of the light map's.
		bool anyOrder;
	};
	const Grid grids[] = {
		{ -5.5f, -3.25f, 9.75f, 8.5f, 8, 7, false },
		{ -3.0f, -2.0f, 7.25f, 6.0f, 10, 9, true },
		{ 0.5f, 0.5f, 32.0f, 32.0f, 2, 2, false },
	};
	std::vector<std::vector<Vtx>> cases;
	for (const Grid& grid : grids) {
		std::vector<D3DCOLOR> corners((size_t)(grid.columns + 1) * (grid.rows + 1));
		for (size_t i = 0; i < corners.size(); i++)
			corners[i] = (i > 0 && next() % 3 == 0) ? corners[i - 1] : (D3DCOLOR)((next() & 0xFFFFFF) | (next() << 24));
		std::vector<Vtx> cells;
		for (int i = 0; i < grid.columns; i++)
			for (int j = 0; j < grid.rows; j++) {
				static const int offsets[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
				int turn = grid.anyOrder ? (int)(next() % 4) : 0;
				bool back = grid.anyOrder && next() % 2 == 0;
				Vtx q[4];
				for (int k = 0; k < 4; k++) {
					const int* o = offsets[back ? (turn + 4 - k) % 4 : (turn + k) % 4];
					q[k] = V(grid.x + grid.width * (float)(i + o[0]), grid.y + grid.height * (float)(j + o[1]),
						corners[(size_t)(i + o[0]) * (grid.rows + 1) + (j + o[1])]);
				}
				cells.insert(cells.end(), { q[0], q[1], q[2], q[0], q[2], q[3] });
			}
		cases.push_back(cells);
	}
	// Red rising by one across 65536 pixels and green down 65536 rows, from a
	// corner half a pixel off the grid 32767.5 pixels beyond the buffer's sides
	// (halfway at the first column and row), or on the grid 32757 pixels beyond
	// them (one step below the next colour at column and row 10).
	for (float corner : { -32767.5f, -32757.0f }) {
		const D3DCOLOR base = D3DCOLOR_ARGB(255, 90, 40, 200);
		const float far = corner + 65536.0f;
		const Vtx a = V(corner, corner, base), b = V(far, corner, base + 0x00010000u);
		const Vtx c = V(far, far, base + 0x00010100u), d = V(corner, far, base + 0x00000100u);
		cases.push_back({ a, b, c, a, c, d });
	}

	const std::vector<Blend> blends = {
		{ FALSE, D3DBLEND_ONE, D3DBLEND_ZERO },
		{ TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA },
		{ TRUE, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR },
	};
	ExpectWideAndNarrowAlike(W, H, under, blends, cases, W * H / 2);
}

// A picture opaque in every texel, blended by its alpha, lands as it is, in
// either order of red and blue; once a texel of it is made half clear (new
// content of the same texture) that texel blends again, and once it is opaque
// again it lands as it is again.
TEST_F(D3D9Test, OpaquePicturesLandAsTheyAreUntilATexelIsClear) {
	const int TW = 8, TH = 4;
	const uint32_t UNDER = D3DCOLOR_ARGB(255, 40, 90, 200);
	for (D3DFORMAT format : { D3DFMT_A8R8G8B8, D3DFMT_A8B8G8R8 }) {
		SCOPED_TRACE(testing::Message() << "texture format " << format);
		std::vector<uint32_t> texels(TW * TH);
		for (int i = 0; i < TW * TH; i++)
			texels[i] = 0xFF000000u | ((uint32_t)(i + 1) * 0x0B1D27u & 0xFFFFFFu);
		// The texture's own words: red first in A8B8G8R8.
		auto words = [&]() {
			std::vector<uint32_t> w = texels;
			if (format == D3DFMT_A8B8G8R8)
				for (uint32_t& c : w)
					c = SwappedRB(c);
			return w;
		};
		IDirect3DTexture9* texture = Texture(TW, TH, words(), format);
		uint32_t& changing = texels[2 * TW + 3];
		for (uint32_t alpha : { 255u, 128u, 255u }) {
			SCOPED_TRACE(testing::Message() << "alpha of texel (3, 2) " << alpha);
			changing = (changing & 0xFFFFFFu) | alpha << 24;
			Fill(texture, TW, TH, words());
			ASSERT_EQ(dev->Clear(0, NULL, D3DCLEAR_TARGET, UNDER, 1.0f, 0), D3D_OK);
			dev->SetTexture(0, texture);
			// One texel per pixel, on texel centres.
			ASSERT_EQ(Quad(0, 0, TW, TH, WHITE, 0.5f / TW, 0.5f / TH, (TW + 0.5f) / TW, (TH + 0.5f) / TH), D3D_OK);
			dev->SetTexture(0, NULL);
			for (int y = 0; y < TH; y++)
				for (int x = 0; x < TW; x++) {
					uint32_t s = texels[y * TW + x], a = s >> 24, expected = 0xFF000000u;
					for (int shift = 0; shift < 24; shift += 8)
						expected |= ((((s >> shift) & 0xFF) * a + ((UNDER >> shift) & 0xFF) * (255 - a) + 127) / 255) << shift;
					EXPECT_EQ(Pixel(x, y), expected) << "pixel " << x << ", " << y;
				}
			EXPECT_EQ(Pixel(TW, 0), UNDER);
			EXPECT_EQ(Pixel(0, TH), UNDER);
		}
		texture->Release();
	}
}

// The blocks of 32 by 32 texels found opaque are those without a texel of
// alpha below 255, whatever the size (blocks cut at the right and bottom edges),
// the format and the processor's steps; a texture whose pixels may still change
// has none, and new content is looked over again.
TEST_F(D3D9Test, OpaqueBlocksAreThoseWithoutAClearTexel) {
	struct Size { int w, h; };
	const Size sizes[] = { { 8, 8 }, { 32, 32 }, { 70, 45 }, { 256, 96 } };
	for (D3DFORMAT format : { D3DFMT_A8R8G8B8, D3DFMT_A8B8G8R8, D3DFMT_X8R8G8B8 })
		for (bool wide : { true, false })
			for (const Size& size : sizes) {
				d3d9::AllowWideBlends(wide);
				const int w = size.w, h = size.h, B = d3d9::OpaqueBlocks::BLOCK;
				std::vector<uint32_t> opaque = RandomWords(7, (size_t)w * h);
				for (uint32_t& c : opaque)
					c |= 0xFF000000u;
				IDirect3DTexture9* texture = Texture(w, h, opaque, format);
				d3d9::OpaqueBlocks blocks;
				// Texels at the corners of blocks, in the columns past the last
				// whole block, in the last row.
				const int spots[][2] = { { -1, -1 }, { 0, 0 }, { w - 1, h - 1 }, { std::min(31, w - 1), 0 }, { std::min(32, w - 1), h / 2 },
					{ w - 1, 0 }, { w / 2, h - 1 }, { std::min(33, w - 1), std::min(32, h - 1) } };
				for (const auto& spot : spots)
					for (uint32_t alpha : { 254u, 0u }) {
						SCOPED_TRACE(testing::Message() << "format " << format << ", wide " << wide << ", " << w << "x" << h << ", texel "
							<< spot[0] << ", " << spot[1] << " of alpha " << alpha);
						std::vector<uint32_t> texels = opaque;
						if (spot[0] >= 0)
							texels[(size_t)spot[1] * w + spot[0]] = (texels[(size_t)spot[1] * w + spot[0]] & 0xFFFFFFu) | alpha << 24;
						Fill(texture, w, h, texels);
						d3d9::ObjectLockHold holdDevice(*d3d9::Access::DeviceLock(dev));
						ASSERT_TRUE(d3d9::Access::TextureOpaqueBlocks(texture, blocks));
						ASSERT_EQ(blocks.columns, (w + B - 1) / B);
						ASSERT_EQ(blocks.rows, (h + B - 1) / B);
						ASSERT_EQ(blocks.width, w);
						ASSERT_EQ(blocks.height, h);
						for (int r = 0; r < blocks.rows; r++)
							for (int c = 0; c < blocks.columns; c++) {
								bool clear = format != D3DFMT_X8R8G8B8 && spot[0] / B == c && spot[1] / B == r && spot[0] >= 0;
								EXPECT_EQ(blocks.Opaque(c, r), !clear) << "block " << c << ", " << r;
							}
					}
				texture->Release();
			}

	// Locked, or with draws into it kept for the drawing threads, a texture's
	// pixels are not final: none are told, and the blocks stay as they were.
	d3d9::AllowWideBlends(true);
	IDirect3DTexture9* target = Texture(64, 64, std::vector<uint32_t>(64 * 64, BLACK), D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET);
	d3d9::OpaqueBlocks blocks;
	{
		d3d9::ObjectLockHold holdDevice(*d3d9::Access::DeviceLock(dev));
		ASSERT_TRUE(d3d9::Access::TextureOpaqueBlocks(target, blocks));
		EXPECT_TRUE(blocks.Opaque(1, 1));
	}
	uint64_t version = blocks.version;
	D3DLOCKED_RECT lr;
	ASSERT_EQ(target->LockRect(0, &lr, NULL, 0), D3D_OK);
	EXPECT_FALSE(d3d9::Access::TextureOpaqueBlocks(target, blocks));
	target->UnlockRect(0);
	EXPECT_EQ(blocks.version, version);

	// Many filtered layers, which the drawing threads are still drawing when
	// the device turns to the back buffer, and a half-transparent square last.
	d3d9::SetDrawThreads(4);
	d3d9::RedrawWholeFrames(true);
	IDirect3DTexture9* noise = Texture(16, 16, RandomWords(3, 16 * 16));
	IDirect3DSurface9* surface = NULL;
	target->GetSurfaceLevel(0, &surface);
	dev->SetRenderTarget(0, surface);
	dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
	dev->SetTexture(0, noise);
	for (int layer = 0; layer < 400; layer++)
		Quad(-0.5f, -0.5f, 63.5f, 63.5f, WHITE, 0, 0, 1, 1);
	dev->SetTexture(0, NULL);
	Quad(-0.5f, -0.5f, 63.5f, 63.5f, BLACK);
	dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
	Quad(39.5f, 39.5f, 49.5f, 49.5f, D3DCOLOR_ARGB(128, 255, 255, 255));
	dev->SetRenderTarget(0, back);
	{
		// Told only once the square is there.
		d3d9::ObjectLockHold holdDevice(*d3d9::Access::DeviceLock(dev));
		if (d3d9::Access::TextureOpaqueBlocks(target, blocks))
			EXPECT_FALSE(blocks.Opaque(1, 1));
		else
			EXPECT_EQ(blocks.version, version);
	}
	// Read, its draws are drawn.
	EXPECT_NE(Pixel(surface, 45, 45) >> 24, 255u);
	{
		d3d9::ObjectLockHold holdDevice(*d3d9::Access::DeviceLock(dev));
		ASSERT_TRUE(d3d9::Access::TextureOpaqueBlocks(target, blocks));
		EXPECT_FALSE(blocks.Opaque(1, 1));
		EXPECT_TRUE(blocks.Opaque(0, 0));
	}
	surface->Release();
	target->Release();
	noise->Release();
}

TEST_F(D3D9Test, ClampAddressingHoldsTheEdgeTexels) {
	IDirect3DTexture9* texture = Texture(4, 4, RowTexture());
	dev->SetTexture(0, texture);
	const float half = 0.5f / 4;

	// Twice the texture's width across eight pixels: the right half repeats the last texel.
	Quad(0, 0, 8, 1, WHITE, half, half, 2 + half, half);
	const uint32_t clamped[8] = { 0, 100, 200, 40, 40, 40, 40, 40 };
	for (int x = 0; x < 8; x++)
		EXPECT_EQ((Pixel(x, 0) >> 16) & 0xFF, clamped[x]) << x;

	// Wrap addressing repeats the texture instead.
	dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
	Quad(0, 2, 8, 3, WHITE, half, half, 2 + half, half);
	const uint32_t wrapped[8] = { 0, 100, 200, 40, 0, 100, 200, 40 };
	for (int x = 0; x < 8; x++)
		EXPECT_EQ((Pixel(x, 2) >> 16) & 0xFF, wrapped[x]) << x;

	// Far outside in v, clamping reads the bottom row (green 30).
	dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
	Quad(0, 4, 4, 5, WHITE, half, 50.0f, 1 + half, 50.0f);
	EXPECT_EQ((Pixel(2, 4) >> 8) & 0xFF, 30u);

	dev->SetTexture(0, NULL);
	texture->Release();
}

TEST_F(D3D9Test, ScaledImagesFilterBetweenTexels) {
	// A 2 by 1 texture, black then white, the span between the two texel
	// centres stretched over 8 pixels: sampling points at 0.5 + x/8 texels.
	IDirect3DTexture9* texture = Texture(2, 1, { BLACK, WHITE });
	dev->SetTexture(0, texture);
	Quad(0, 0, 8, 1, WHITE, 0.25f, 0.5f, 0.75f, 0.5f);
	const uint32_t ramp[8] = { 0, 32, 64, 96, 128, 159, 191, 223 };
	for (int x = 0; x < 8; x++)
		EXPECT_EQ(Pixel(x, 0) & 0xFF, ramp[x]) << x;

	dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
	Quad(0, 1, 8, 2, WHITE, 0.25f, 0.5f, 0.75f, 0.5f);
	for (int x = 0; x < 8; x++)
		EXPECT_EQ(Pixel(x, 1) & 0xFF, x < 4 ? 0u : 255u) << x;

	dev->SetTexture(0, NULL);
	texture->Release();
}

// Filtered texels against the filter's own sums, over a texture of random words
// in each format: per channel ((c00 (256 - wx) + c10 wx) (256 - wy) +
// (c01 (256 - wx) + c11 wx) wy + 32768) / 65536. The rectangles fall on the texture
// at places that powers of two give, so the taps follow exactly from the
// coordinates; each is cut by the viewport to every width up to 23 pixels and
// drawn on processors with and without AVX2.
TEST_F(D3D9Test, FilteredTexelsAreTheSumsOfTheirFourTexelsToTheBit) {
	const int TW = 32, TH = 8, AW = 48, AH = 12;
	std::vector<uint32_t> words = RandomWords(9001, TW * TH);
	// One axis of a rectangle: it starts at a whole pixel plus subpixels / 256
	// and spans pixels (a power of two) from texel first to texel last (in 32nds of the
	// texture's width or eighths of its height).
	struct Axis {
		int subpixels;
		int pixels;
		int first;
		int last;
	};
	struct Case {
		const char* name;
		Axis x;
		Axis y;
		// Both axes wrap; else they are clamped.
		bool wrap;
	};
	const Case cases[] = {
		// A glyph moved by a fraction of a pixel: every right weight 1, 255 or 0.
		{ "shifted 1:1", { 127, 32, 3, 35 }, { 129, 8, 0, 8 }, false },
		{ "shifted the other way", { 129, 32, 0, 32 }, { 127, 8, 0, 8 }, false },
		{ "on texel centres", { 128, 16, 5, 21 }, { 128, 4, 2, 6 }, false },
		{ "magnified twice", { 77, 32, 2, 18 }, { 3, 8, 1, 5 }, false },
		{ "magnified eight times", { 255, 32, 27, 31 }, { 200, 8, 7, 8 }, false },
		{ "minified twice", { 10, 16, 0, 32 }, { 64, 4, 0, 8 }, false },
		{ "minified four times", { 190, 8, 0, 32 }, { 31, 2, 0, 8 }, false },
		{ "minified eight times", { 250, 4, 0, 32 }, { 0, 1, 0, 8 }, false },
		{ "turned round", { 40, 16, 30, 14 }, { 99, 4, 8, 0 }, false },
		// The last texel's right neighbour is the first.
		{ "wrapped round", { 77, 16, 24, 40 }, { 10, 8, 6, 10 }, true },
	};
	// The two texels and the right one's weight of the pixel whose centre is at c.
	auto tap = [](const Axis& a, bool wrap, int origin, int c, int size, int parts, int& i0, int& i1, int& weight) {
		double start = origin * 256.0 + a.subpixels;
		double t = (double)a.first / parts + ((c * 256.0 - start) / (a.pixels * 256.0)) * ((double)(a.last - a.first) / parts);
		double x = t * size - 0.5;
		double base = std::floor(x);
		weight = (int)std::floor((x - base) * 256.0 + 0.5);
		if (weight == 256) {
			base += 1;
			weight = 0;
		}
		auto address = [&](int i) { return wrap ? (i % size + size) % size : std::max(0, std::min(size - 1, i)); };
		i0 = address((int)base);
		i1 = address((int)base + 1);
	};

	IDirect3DTexture9* targetTexture = Texture(AW, AH, std::vector<uint32_t>(AW * AH, 0), D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET);
	IDirect3DSurface9* target = NULL;
	targetTexture->GetSurfaceLevel(0, &target);
	dev->SetRenderTarget(0, target);
	dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
	const uint32_t UNDER = 0x5A3C1E07u;
	const int X = 2, Y = 1;
	for (D3DFORMAT format : { D3DFMT_A8R8G8B8, D3DFMT_A8B8G8R8, D3DFMT_X8R8G8B8 }) {
		IDirect3DTexture9* texture = Texture(TW, TH, words, format);
		dev->SetTexture(0, texture);
		// The texels as the device reads the words.
		std::vector<uint32_t> texels(words);
		for (uint32_t& c : texels)
			c = format == D3DFMT_A8B8G8R8 ? SwappedRB(c) : format == D3DFMT_X8R8G8B8 ? c | 0xFF000000u : c;
		for (bool wide : { true, false }) {
			d3d9::AllowWideBlends(wide);
			// Written anew: the texels kept from the last pass are not taken.
			Fill(texture, TW, TH, words);
			for (const Case& c : cases)
				for (int width = 1; width <= 23; width++) {
					SCOPED_TRACE(testing::Message() << c.name << ", format " << format << ", wide " << wide << ", width " << width);
					dev->Clear(0, NULL, D3DCLEAR_TARGET, UNDER, 1.0f, 0);
					DWORD mode = c.wrap ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP;
					dev->SetSamplerState(0, D3DSAMP_ADDRESSU, mode);
					dev->SetSamplerState(0, D3DSAMP_ADDRESSV, mode);
					D3DVIEWPORT9 vp = { X, Y, (DWORD)width, AH - Y, 0.0f, 0.0f };
					ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
					float x0 = X + c.x.subpixels / 256.0f, y0 = Y + c.y.subpixels / 256.0f;
					Quad(x0, y0, x0 + c.x.pixels, y0 + c.y.pixels, WHITE, c.x.first / 32.0f, c.y.first / 8.0f, c.x.last / 32.0f, c.y.last / 8.0f);
					// The pixels whose centres lie inside the rectangle and the viewport.
					int left = X + (c.x.subpixels ? 1 : 0), right = std::min(left + c.x.pixels, X + width);
					int top = Y + (c.y.subpixels ? 1 : 0), bottom = top + c.y.pixels;
					ASSERT_NO_FATAL_FAILURE(ExpectFilteredPixels(target, AW, AH, left, right, top, bottom, UNDER, texels, TW,
						[&](bool across, int pixel, int& i0, int& i1, int& weight) {
							if (across)
								tap(c.x, c.wrap, X, pixel, TW, 32, i0, i1, weight);
							else
								tap(c.y, c.wrap, Y, pixel, TH, 8, i0, i1, weight);
						}));
				}
		}
		dev->SetTexture(0, NULL);
		texture->Release();
	}
	dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
	dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
	dev->SetRenderTarget(0, back);
	target->Release();
	targetTexture->Release();
}

// Filtered texels of small rectangles are kept for the next draw that reads the
// same texture at the same place: a texture rewritten in any way must be read anew.
TEST_F(D3D9Test, FilteredTexelsFollowEveryChangeOfTheTexture) {
	auto draw = [&](IDirect3DTexture9* texture, int y) {
		dev->SetTexture(0, texture);
		Quad(0, (float)y, 8, (float)y + 1, WHITE, 0.25f, 0.5f, 0.75f, 0.5f);
		dev->SetTexture(0, NULL);
	};
	IDirect3DTexture9* texture = Texture(2, 1, { BLACK, WHITE }, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET);
	draw(texture, 0);
	ExpectRamp(0, 0, 255);
	// A row lower the rectangle falls on the texels as before.
	draw(texture, 1);
	ExpectRamp(1, 0, 255);

	// Written through a lock.
	Fill(texture, 2, 1, { WHITE, BLACK });
	draw(texture, 2);
	ExpectRamp(2, 255, 0);

	// Cleared and drawn into as a render target.
	IDirect3DSurface9* surface = NULL;
	texture->GetSurfaceLevel(0, &surface);
	dev->SetRenderTarget(0, surface);
	dev->Clear(0, NULL, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 40, 40, 40), 1.0f, 0);
	dev->SetRenderTarget(0, back);
	draw(texture, 3);
	ExpectRamp(3, 40, 40);
	dev->SetRenderTarget(0, surface);
	dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
	Quad(1, 0, 2, 1, D3DCOLOR_ARGB(255, 200, 200, 200));
	dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
	dev->SetRenderTarget(0, back);
	draw(texture, 4);
	ExpectRamp(4, 40, 200);
	surface->Release();

	// Given back, and a new texture made, perhaps in the same memory.
	texture->Release();
	texture = Texture(2, 1, { WHITE, BLACK });
	draw(texture, 5);
	ExpectRamp(5, 255, 0);
	texture->Release();
}

// A picture stretched over more than a thousand pixels, as a window's
// background is, through each kind of change of its texture: two texels over 40
// pixels, pixel x weighing the right one by round(6.4 x) / 256.
TEST_F(D3D9Test, LargeFilteredPicturesFollowEveryChangeOfTheTexture) {
	IDirect3DTexture9* texture = Texture(2, 1, { BLACK, WHITE }, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET);
	struct Step {
		const char* name;
		std::function<void()> change;
		uint32_t left;
		uint32_t right;
	};
	const Step steps[] = {
		{ "first draw", [] {}, 0, 255 },
		{ "the same draw again", [] {}, 0, 255 },
		{ "written through a lock", [&] {
			Fill(texture, 2, 1, { WHITE, BLACK });
		}, 255, 0 },
		{ "cleared as a render target", [&] {
			IDirect3DSurface9* surface = NULL;
			texture->GetSurfaceLevel(0, &surface);
			dev->SetRenderTarget(0, surface);
			dev->Clear(0, NULL, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 40, 40, 40), 1.0f, 0);
			dev->SetRenderTarget(0, back);
			surface->Release();
		}, 40, 40 },
		{ "given back and made anew", [&] {
			texture->Release();
			texture = Texture(2, 1, { WHITE, BLACK });
		}, 255, 0 },
	};
	for (const Step& step : steps) {
		SCOPED_TRACE(step.name);
		step.change();
		dev->Clear(0, NULL, D3DCLEAR_TARGET, BLACK, 1.0f, 0);
		dev->SetTexture(0, texture);
		Quad(0, 0, 40, 30, WHITE, 0.25f, 0.5f, 0.75f, 0.5f);
		dev->SetTexture(0, NULL);
		for (int y : { 0, 29 })
			for (int x = 0; x < 40; x++) {
				uint32_t weight = (64 * x + 5) / 10;
				uint32_t expected = ((step.left * (256 - weight) + step.right * weight) * 256 + 32768) >> 16;
				EXPECT_EQ(Pixel(x, y) & 0xFF, expected) << "pixel " << x << ", " << y;
			}
	}
	texture->Release();
}

// A filtered rectangle drawn again after other draws is taken from the texels
// kept for it before its taps are worked out: what it shows still follows the
// texture and the filter as they are at the draw.
TEST_F(D3D9Test, KeptTexelsAfterOtherDrawsFollowTheTextureAndTheFilter) {
	IDirect3DTexture9* texture = Texture(2, 1, { BLACK, WHITE });
	dev->SetTexture(0, texture);
	// Two texels stretched over 8 pixels, as ExpectRamp reads them.
	auto drawRamp = [&](int y) {
		// A draw at other places of the texture first, so that the taps are not the last draw's.
		Quad(0, 40, 5, 41, WHITE, 0.1f, 0.5f, 0.9f, 0.5f);
		Quad(0, (float)y, 8, (float)y + 1, WHITE, 0.25f, 0.5f, 0.75f, 0.5f);
	};
	drawRamp(0);
	ExpectRamp(0, 0, 255);
	drawRamp(1);
	ExpectRamp(1, 0, 255);

	Fill(texture, 2, 1, { WHITE, BLACK });
	drawRamp(2);
	ExpectRamp(2, 255, 0);

	// Without the filter each pixel reads the texel it falls on.
	dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
	dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
	drawRamp(3);
	for (int x = 0; x < 8; x++)
		EXPECT_EQ(Pixel(x, 3) & 0xFF, x < 4 ? 255u : 0u) << x;
	dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
	dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
	drawRamp(4);
	ExpectRamp(4, 255, 0);

	dev->SetTexture(0, NULL);
	texture->Release();
}

// The same filtered rectangle under each address mode in turn: texels kept for
// one mode are not taken for another. Two texels, white then black, sampled
// past the black one: clamped it is repeated, wrapped the white one follows.
TEST_F(D3D9Test, KeptTexelsFollowTheAddressModes) {
	IDirect3DTexture9* texture = Texture(2, 2, { WHITE, BLACK, BLACK, BLACK });
	dev->SetTexture(0, texture);
	struct Case {
		DWORD mode;
		bool wraps;
	};
	const Case cases[] = { { D3DTADDRESS_CLAMP, false }, { D3DTADDRESS_WRAP, true }, { D3DTADDRESS_CLAMP, false },
		{ D3DTADDRESS_WRAP, true } };
	for (const Case& c : cases) {
		SCOPED_TRACE(c.mode);
		dev->SetSamplerState(0, D3DSAMP_ADDRESSU, c.mode);
		// From the right texel's centre (u 0.75) to one texel past it: pixel x
		// weighs the texel after it by 32 x in 256ths.
		Quad(0, 0, 8, 1, WHITE, 0.75f, 0.25f, 1.25f, 0.25f);
		for (int x = 0; x < 8; x++) {
			uint32_t weight = 32 * x;
			uint32_t expected = c.wraps ? ((255 * weight) * 256 + 32768) >> 16 : 0;
			EXPECT_EQ(Pixel(x, 0) & 0xFF, expected) << x;
		}
	}
	dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
	dev->SetTexture(0, NULL);
	texture->Release();
}

// A filtered rectangle whose top and bottom rows are clear (every texel 0),
// as a glyph's cell is above and below the letter, kept under the alpha blend
// and drawn again under blends for which a clear texel still writes: those
// rows are written as the first draw would have written them.
TEST_F(D3D9Test, KeptTexelsWithClearRowsUnderEveryBlend) {
	const uint32_t GRAY = 0xFF505050u;
	const uint32_t CLEAR = 0x00000000u;
	// Over 8 rows of pixels, pixel row y samples texel row y / 2 - 0.5: rows 0,
	// 1 and 7 read only the clear texel rows, the others some white.
	IDirect3DTexture9* texture = Texture(2, 4, { CLEAR, CLEAR, WHITE, WHITE, WHITE, WHITE, CLEAR, CLEAR });
	dev->SetTexture(0, texture);
	struct Case {
		const char* name;
		BOOL blend;
		DWORD src;
		DWORD dst;
		uint32_t clearRows;
	};
	const Case cases[] = {
		{ "alpha blend", TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, GRAY },
		{ "no blend", FALSE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, BLACK },
		{ "alpha blend again", TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, GRAY },
		{ "multiplied", TRUE, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, BLACK },
		{ "scaled by its alpha", TRUE, D3DBLEND_SRCALPHA, D3DBLEND_ZERO, BLACK },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		dev->Clear(0, NULL, D3DCLEAR_TARGET, GRAY, 1.0f, 0);
		// Drawn first under the alpha blend, so that the texels are kept under it.
		Quad(0, 0, 8, 8, WHITE, 0, 0, 1, 1);
		dev->SetRenderState(D3DRS_ALPHABLENDENABLE, c.blend);
		dev->SetRenderState(D3DRS_SRCBLEND, c.src);
		dev->SetRenderState(D3DRS_DESTBLEND, c.dst);
		Quad(0, 0, 8, 8, WHITE, 0, 0, 1, 1);
		dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
		dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
		dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
		EXPECT_TRUE(Differing(0, 0, 8, 2, c.clearRows).empty());
		EXPECT_TRUE(Differing(0, 7, 8, 1, c.clearRows).empty());
		for (int y = 2; y < 7; y++)
			EXPECT_NE(Pixel(3, y), c.clearRows) << "row " << y;
	}
	dev->SetTexture(0, NULL);
	texture->Release();
}

// Rectangles of filtered texels drawn by the thousand, more than are kept at
// once: a rectangle drawn now and then among them, and one drawn only before
// and after them, still show their own texels, never the others'.
TEST_F(D3D9Test, KeptTexelsOutlastThousandsOfOtherRectangles) {
	const uint32_t GRAY = 0xFF808080u;
	IDirect3DTexture9* texture = Texture(4, 1, { BLACK, WHITE, GRAY, GRAY });
	dev->SetTexture(0, texture);
	// 32 by 32 pixels from texel 0's centre to texel 1's: pixel x weighs the
	// white one by 8 x in 256ths; the other way round when turned.
	auto drawRamp = [&](bool turned) {
		Quad(0, 0, 32, 32, WHITE, turned ? 0.375f : 0.125f, 0.5f, turned ? 0.125f : 0.375f, 0.5f);
	};
	auto expectRamp = [&](bool turned, const char* when) {
		for (int y : { 0, 31 })
			for (int x = 0; x < 32; x++) {
				uint32_t weight = turned ? 256 - 8 * x : 8 * x;
				uint32_t expected = ((255 * weight) * 256 + 32768) >> 16;
				ASSERT_EQ(Pixel(x, y), 0xFF000000u | expected * 0x010101u) << when << ", pixel " << x << ", " << y;
			}
	};
	drawRamp(true);
	expectRamp(true, "first");
	drawRamp(false);
	expectRamp(false, "first");
	for (int i = 0; i < 1200; i++) {
		// A rectangle of 1024 texels between the two gray ones, each at its own
		// place on the texture, as far as texture coordinates go.
		float u0 = 0.625f + (float)i / 1048576.0f;
		Quad(0, 32, 64, 48, WHITE, u0, 0.5f, u0 + 0.125f, 0.5f);
		if (i % 100 == 99) {
			ASSERT_EQ(Pixel(63, 47), GRAY);
			drawRamp(false);
			expectRamp(false, "among the others");
		}
	}
	drawRamp(true);
	expectRamp(true, "last");
	dev->SetTexture(0, NULL);
	texture->Release();
}

// A glyph drawn again at the same place between pixels is blended from the texels
// kept for it the last time. Filtered rectangles whose lower rows are clear are
// kept by the thousand meanwhile (each written whole, then cut to its inked
// rows), round the store of kept texels three times: after every one of them
// the glyph still shows its own texels, never what was written over them.
TEST_F(D3D9Test, KeptGlyphTexelsAreNeverReadOnceWrittenOver) {
	const uint32_t CLEAR = 0x00000000u;
	// Texels 0 to 7 across: the glyph, inked on rows 4 to 11 of 16. Texels 8 to
	// 15: inked on rows 0 to 7, clear below.
	std::vector<uint32_t> texels(16 * 16, CLEAR);
	for (int y = 0; y < 16; y++)
		for (int x = 0; x < 16; x++) {
			bool glyph = x < 8 && y >= 4 && y < 12, other = x >= 8 && y < 8;
			if (glyph || other)
				texels[(size_t)y * 16 + x] = 0xFF000000u | (uint32_t)(x * 16 + y * 7) << 16 | (uint32_t)(255 - y * 13) << 8 | (uint32_t)(y * 16);
		}
	IDirect3DTexture9* texture = Texture(16, 16, texels);
	dev->SetTexture(0, texture);
	// Scaled, so that its texels are filtered and kept: 8 by 16 texels on 10 by 20 pixels.
	const float gx = 4.3f, gy = 4.3f;
	const int bx = 4, by = 4, bw = 12, bh = 22;
	auto drawGlyph = [&]() {
		D3DRECT block = { bx, by, bx + bw, by + bh };
		dev->Clear(1, &block, D3DCLEAR_TARGET, BLACK, 1.0f, 0);
		const Vtx a = V(gx, gy, WHITE, 0.0f, 0.0f), b = V(gx + 10.0f, gy, WHITE, 0.5f, 0.0f);
		const Vtx c = V(gx + 10.0f, gy + 20.0f, WHITE, 0.5f, 1.0f), d = V(gx, gy + 20.0f, WHITE, 0.0f, 1.0f);
		const Vtx list[6] = { a, b, c, a, c, d };
		void* data = NULL;
		ASSERT_EQ(vb->Lock(0, sizeof(list), &data, 0), D3D_OK);
		memcpy(data, list, sizeof(list));
		vb->Unlock();
		ASSERT_EQ(d3d9::Access::DrawGlyphs(dev, 0, 2), D3D_OK);
	};
	auto block = [&]() {
		std::vector<uint32_t> pixels = Pixels(back), out;
		for (int y = by; y < by + bh; y++)
			out.insert(out.end(), &pixels[(size_t)y * W + bx], &pixels[(size_t)y * W + bx + bw]);
		return out;
	};
	drawGlyph();
	const std::vector<uint32_t> expected = block();
	ASSERT_NE(std::count(expected.begin(), expected.end(), BLACK), (long)expected.size());
	// Each rectangle at its own place between pixels (so kept apart), 30 by 30
	// pixels of 8 by 16 texels: its lower half is clear.
	for (int i = 0; i < 6500; i++) {
		float x = 30.0f + (float)(i % 256) / 256.0f, y = 4.0f + (float)(i / 256) / 256.0f;
		ASSERT_EQ(Quad(x, y, x + 30.0f, y + 30.0f, WHITE, 0.5f, 0.0f, 1.0f, 1.0f), D3D_OK);
		drawGlyph();
		ASSERT_EQ(block(), expected) << "after " << i + 1 << " other rectangles";
	}
	dev->SetTexture(0, NULL);
	texture->Release();
}

// One blend drawn into targets of every format in turn, twice: what the device
// makes of the states for one target's order of red and blue and its alpha is
// not taken for another's. Source (102, 200, 100, 50) over (64, 60, 120, 240).
TEST_F(D3D9Test, OneBlendOverTargetsOfEveryFormatInTurn) {
	IDirect3DTexture9* argb = Texture(8, 8, std::vector<uint32_t>(64, 0), D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET);
	IDirect3DTexture9* abgr = Texture(8, 8, std::vector<uint32_t>(64, 0), D3DFMT_A8B8G8R8, D3DUSAGE_RENDERTARGET);
	IDirect3DSurface9* argbSurface = NULL;
	IDirect3DSurface9* abgrSurface = NULL;
	ASSERT_EQ(argb->GetSurfaceLevel(0, &argbSurface), D3D_OK);
	ASSERT_EQ(abgr->GetSurfaceLevel(0, &abgrSurface), D3D_OK);
	struct Target {
		const char* name;
		IDirect3DSurface9* surface;
		D3DCOLOR expected;
	};
	const Target targets[] = {
		{ "A8R8G8B8", argbSurface, D3DCOLOR_ARGB(79, 116, 112, 164) },
		{ "A8B8G8R8", abgrSurface, D3DCOLOR_ARGB(79, 116, 112, 164) },
		{ "X8R8G8B8", back, D3DCOLOR_ARGB(255, 116, 112, 164) },
	};
	for (int round = 0; round < 2; round++)
		for (const Target& t : targets) {
			SCOPED_TRACE(testing::Message() << t.name << ", round " << round);
			dev->SetRenderTarget(0, t.surface);
			dev->Clear(0, NULL, D3DCLEAR_TARGET, D3DCOLOR_ARGB(64, 60, 120, 240), 1.0f, 0);
			ASSERT_EQ(Quad(2, 2, 6, 6, D3DCOLOR_ARGB(102, 200, 100, 50)), D3D_OK);
			EXPECT_EQ(Pixel(t.surface, 3, 3), t.expected);
		}
	dev->SetRenderTarget(0, back);
	abgrSurface->Release();
	argbSurface->Release();
	abgr->Release();
	argb->Release();
}

// The device keeps what it made of its states from one draw for the next: each
// kind of change made after a draw reaches the draw after it. Texel 0 is red at
// half alpha, texel 1 opaque blue; the quad reads one of them over grey.
TEST_F(D3D9Test, EveryStateChangeReachesTheNextDraw) {
	const D3DCOLOR GREY = D3DCOLOR_ARGB(255, 100, 100, 100);
	IDirect3DTexture9* texture = Texture(2, 1, { D3DCOLOR_ARGB(128, 200, 0, 0), D3DCOLOR_ARGB(255, 0, 0, 255) });
	IDirect3DTexture9* other = Texture(1, 1, { D3DCOLOR_ARGB(255, 0, 255, 0) });
	IDirect3DTexture9* targetTexture = Texture(8, 8, std::vector<uint32_t>(64, 0), D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET);
	IDirect3DSurface9* targetSurface = NULL;
	targetTexture->GetSurfaceLevel(0, &targetSurface);
	IDirect3DTexture9* renewed = NULL;
	struct Case {
		const char* name;
		std::function<void()> change;
		// The texture coordinate the quad reads at: 0.25 is texel 0, and 1.25
		// texel 1 when clamped, texel 0 when wrapped.
		float u;
		D3DCOLOR expected;
	};
	const D3DVIEWPORT9 right = { 4, 0, 60, 48, 0.0f, 1.0f };
	const Case cases[] = {
		// (200 * 128 + 100 * 127) / 255 = 150.7, (100 * 127) / 255 = 49.8.
		{ "nothing", [] {}, 0.25f, D3DCOLOR_ARGB(255, 150, 50, 50) },
		{ "blend off", [&] { dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE); }, 0.25f, D3DCOLOR_ARGB(255, 200, 0, 0) },
		// (200 * 255 + 100 * 127) / 255 = 250.3.
		{ "source factor", [&] { dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE); }, 0.25f, D3DCOLOR_ARGB(255, 250, 50, 50) },
		// White at the texel's alpha: (255 * 128 + 100 * 127) / 255 = 178.3.
		{ "stage 0", [&] { dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2); }, 0.25f, D3DCOLOR_ARGB(255, 178, 178, 178) },
		{ "address mode", [&] { dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP); }, 1.25f, D3DCOLOR_ARGB(255, 150, 50, 50) },
		{ "no texture", [&] { dev->SetTexture(0, NULL); }, 0.25f, WHITE },
		{ "other texture", [&] { dev->SetTexture(0, other); }, 0.25f, D3DCOLOR_ARGB(255, 0, 255, 0) },
		// One given back after a draw with it, and a new one made, perhaps in its memory.
		{ "texture made anew", [&] {
			IDirect3DTexture9* gone = Texture(1, 1, { D3DCOLOR_ARGB(255, 0, 255, 0) });
			dev->SetTexture(0, gone);
			Quad(0, 0, 8, 8, WHITE, 0.25f, 0.5f, 0.25f, 0.5f);
			dev->SetTexture(0, NULL);
			gone->Release();
			renewed = Texture(1, 1, { D3DCOLOR_ARGB(255, 0, 0, 255) });
			dev->SetTexture(0, renewed);
			dev->Clear(0, NULL, D3DCLEAR_TARGET, GREY, 1.0f, 0);
		}, 0.25f, D3DCOLOR_ARGB(255, 0, 0, 255) },
		{ "viewport", [&] { dev->SetViewport(&right); }, 0.25f, GREY },
		{ "render target", [&] { dev->SetRenderTarget(0, targetSurface); }, 0.25f, GREY },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		dev->SetRenderTarget(0, back);
		dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
		dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
		dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
		dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
		dev->SetTexture(0, texture);
		dev->Clear(0, NULL, D3DCLEAR_TARGET, GREY, 1.0f, 0);
		// A draw with the states as they are, then the change and the same draw.
		Quad(0, 0, 8, 8, WHITE, c.u, 0.5f, c.u, 0.5f);
		dev->Clear(0, NULL, D3DCLEAR_TARGET, GREY, 1.0f, 0);
		c.change();
		Quad(0, 0, 8, 8, WHITE, c.u, 0.5f, c.u, 0.5f);
		EXPECT_EQ(Pixel(2, 2), c.expected);
	}
	// The quad drawn into the other target landed there.
	EXPECT_EQ(Pixel(targetSurface, 2, 2), D3DCOLOR_ARGB(64, 100, 0, 0));
	dev->SetRenderTarget(0, back);
	dev->SetTexture(0, NULL);
	renewed->Release();
	targetSurface->Release();
	targetTexture->Release();
	other->Release();
	texture->Release();
}

TEST_F(D3D9Test, ViewportClipsDrawingAndClearing) {
	D3DVIEWPORT9 vp = { 10, 5, 20, 10, 0.0f, 0.0f };
	ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
	// Positions stay window pixels; the viewport only cuts.
	Quad(0, 0, W, H, WHITE);
	for (int y = 0; y < H; y++)
		for (int x = 0; x < W; x++)
			ASSERT_EQ(Pixel(x, y), (x >= 10 && x < 30 && y >= 5 && y < 15) ? WHITE : BLACK) << x << "," << y;

	dev->Clear(0, NULL, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 0, 0, 255), 1.0f, 0);
	EXPECT_EQ(Pixel(10, 5), D3DCOLOR_ARGB(255, 0, 0, 255));
	EXPECT_EQ(Pixel(9, 5), BLACK);
	EXPECT_EQ(Pixel(30, 14), BLACK);

	// A viewport past the target's edge is cut there.
	D3DVIEWPORT9 wide = { 50, 40, 100, 100, 0.0f, 0.0f };
	ASSERT_EQ(dev->SetViewport(&wide), D3D_OK);
	Quad(-100, -100, 1000, 1000, D3DCOLOR_ARGB(255, 0, 255, 0));
	EXPECT_EQ(Pixel(63, 47), D3DCOLOR_ARGB(255, 0, 255, 0));
	EXPECT_EQ(Pixel(49, 47), BLACK);
	D3DVIEWPORT9 got;
	dev->GetViewport(&got);
	EXPECT_EQ(got.X, 50u);
	EXPECT_EQ(got.Width, 100u);

	// A viewport of width 0 draws nothing.
	D3DVIEWPORT9 empty = { 0, 0, 0, 48, 0.0f, 0.0f };
	dev->SetViewport(&empty);
	Quad(0, 0, W, H, WHITE);
	EXPECT_EQ(Pixel(0, 20), BLACK);

	// A new render target brings a viewport over all of it.
	dev->SetRenderTarget(0, back);
	dev->GetViewport(&got);
	EXPECT_EQ(got.X, 0u);
	EXPECT_EQ(got.Y, 0u);
	EXPECT_EQ(got.Width, (DWORD)W);
	EXPECT_EQ(got.Height, (DWORD)H);
}

// A 4 by 4 picture of distinct opaque texels drawn one texel per pixel over
// pixels (8, 8) to (11, 11), its corners handed over in every order a fan can
// take them, u running with x or against it and v with y or against it (or
// the two the other way round, u down and v across), under every cull mode;
// through the vertex buffer, and as corners given to the device (which also
// sets the texture). Pixel (8 + i, 8 + j) shows texel (i, j) of the picture
// as mapped, or the quad is culled when it turns the way the mode culls.
TEST_F(D3D9Test, QuadsShowTheirTexelsWhicheverCornerComesFirst) {
	std::vector<uint32_t> texels(16);
	for (int k = 0; k < 16; k++)
		texels[k] = 0xFF000000u | (uint32_t)(k * 0x0F0B07 + 0x102030);
	IDirect3DTexture9* texture = Texture(4, 4, texels);
	IDirect3DTexture9* other = Texture(4, 4, std::vector<uint32_t>(16, WHITE));
	// The rectangle's corners clockwise on the screen from the top left.
	const float X[4] = { 7.5f, 11.5f, 11.5f, 7.5f }, Y[4] = { 7.5f, 7.5f, 11.5f, 11.5f };
	struct Mapping {
		bool mirrorU, mirrorV, across;
	};
	const Mapping mappings[] = { { false, false, false }, { true, false, false }, { false, true, false }, { true, true, false },
		{ false, false, true }, { true, false, true } };
	const DWORD culls[] = { D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW };
	for (const Mapping& mapping : mappings)
		for (int first = 0; first < 4; first++)
			for (int step : { 1, 3 })
				for (DWORD cull : culls)
					for (bool corners : { false, true }) {
						std::vector<Vtx> fan;
						for (int k = 0; k < 4; k++) {
							int corner = (first + k * step) % 4;
							float u = (corner == 1 || corner == 2) ? 1.0f : 0.0f, v = corner >= 2 ? 1.0f : 0.0f;
							if (mapping.across)
								std::swap(u, v);
							fan.push_back(V(X[corner], Y[corner], WHITE, mapping.mirrorU ? 1.0f - u : u, mapping.mirrorV ? 1.0f - v : v));
						}
						SCOPED_TRACE(testing::Message() << "first corner " << first << (step == 1 ? " clockwise" : " anticlockwise")
							<< ", u " << (mapping.mirrorU ? "mirrored" : "as is") << ", v " << (mapping.mirrorV ? "mirrored" : "as is")
							<< (mapping.across ? ", u down and v across" : "")
							<< ", cull " << cull << (corners ? ", as corners" : ", from the buffer"));
						ASSERT_EQ(dev->Clear(0, NULL, D3DCLEAR_TARGET, BLACK, 1.0f, 0), D3D_OK);
						dev->SetRenderState(D3DRS_CULLMODE, cull);
						if (corners) {
							ASSERT_EQ(dev->SetTexture(0, other), D3D_OK);
							d3d9::Vertex given[4];
							for (int k = 0; k < 4; k++)
								given[k] = { fan[k].x, fan[k].y, fan[k].color, fan[k].u, fan[k].v };
							ASSERT_EQ(d3d9::Access::DrawSprite(dev, vb, texture, given), D3D_OK);
							IDirect3DBaseTexture9* set = NULL;
							ASSERT_EQ(dev->GetTexture(0, &set), D3D_OK);
							EXPECT_EQ(set, texture);
							set->Release();
						} else {
							ASSERT_EQ(dev->SetTexture(0, texture), D3D_OK);
							ASSERT_EQ(Draw(D3DPT_TRIANGLEFAN, fan, 2), D3D_OK);
						}
						// Clockwise on the screen, whose y axis points down, is culled by D3DCULL_CW.
						bool culled = (cull == D3DCULL_CW && step == 1) || (cull == D3DCULL_CCW && step == 3);
						std::vector<uint32_t> pixels = Pixels(back);
						for (int y = 6; y < 14; y++)
							for (int x = 6; x < 14; x++) {
								int i = x - 8, j = y - 8;
								if (mapping.across)
									std::swap(i, j);
								uint32_t expected = BLACK;
								if (!culled && i >= 0 && i < 4 && j >= 0 && j < 4)
									expected = texels[(mapping.mirrorV ? 3 - j : j) * 4 + (mapping.mirrorU ? 3 - i : i)];
								ASSERT_EQ(pixels[(size_t)y * W + x], expected) << "pixel " << x << ", " << y;
							}
					}
	dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
	dev->SetTexture(0, NULL);
	texture->Release();
	other->Release();
}

TEST_F(D3D9Test, FillRuleCoversEachPixelOnce) {
	// Additive blending shows a pixel drawn twice.
	dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
	dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
	const uint32_t grey = D3DCOLOR_ARGB(255, 100, 100, 100);

	// A rectangle with whole-pixel corners covers [x0, x1) by [y0, y1).
	Quad(2, 3, 6, 7, grey);
	EXPECT_TRUE(Differing(2, 3, 4, 4, grey).empty());
	EXPECT_EQ(Differing(0, 0, 10, 10, BLACK).size(), 16u);

	// Reversed corners fill the same pixels.
	Quad(16, 7, 12, 3, grey);
	EXPECT_TRUE(Differing(12, 3, 4, 4, grey).empty());
	EXPECT_EQ(Differing(10, 0, 10, 10, BLACK).size(), 16u);

	// A diamond of two triangles sharing a slanted edge: nothing twice, nothing missed.
	Draw(D3DPT_TRIANGLEFAN, { V(30, 10, grey), V(40, 20, grey), V(30, 30, grey), V(20, 20, grey) }, 2);
	int covered = 0;
	for (int y = 8; y < 32; y++) {
		for (int x = 18; x < 42; x++) {
			uint32_t p = Pixel(x, y);
			ASSERT_TRUE(p == BLACK || p == grey) << x << "," << y;
			if (p == grey)
				covered++;
		}
	}
	// The diamond's area is 200 square pixels.
	EXPECT_EQ(covered, 200);
}

TEST_F(D3D9Test, TriangleFansListsAndTheFillRuleOnSlopes) {
	dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
	dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
	// Right triangle (0,0)-(8,0)-(0,8): centres with x + y < 8; the slanted
	// edge is a right edge and keeps the centres lying on it out.
	Draw(D3DPT_TRIANGLELIST, { V(0, 0, WHITE), V(8, 0, WHITE), V(0, 8, WHITE) }, 1);
	for (int y = 0; y < 10; y++)
		for (int x = 0; x < 10; x++)
			EXPECT_EQ(Pixel(x, y), x + y < 8 ? WHITE : BLACK) << x << "," << y;

	// A fan of three triangles about a centre fills the hexagon-like shape once.
	dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
	dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
	const uint32_t grey = D3DCOLOR_ARGB(255, 60, 60, 60);
	ASSERT_EQ(Draw(D3DPT_TRIANGLEFAN, { V(50, 20, grey), V(40, 10, grey), V(60, 10, grey), V(60, 30, grey), V(40, 30, grey) }, 3), D3D_OK);
	EXPECT_EQ(Pixel(50, 12), grey);
	EXPECT_EQ(Pixel(58, 20), grey);
	EXPECT_EQ(Pixel(50, 28), grey);
	EXPECT_EQ(Pixel(42, 20), BLACK);

	// Vertex colours are interpolated: red runs from 0 on the left to 255 on the right.
	dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
	const uint32_t left = D3DCOLOR_ARGB(255, 0, 0, 0), right = D3DCOLOR_ARGB(255, 255, 0, 0);
	Draw(D3DPT_TRIANGLELIST, { V(0, 40, left), V(8, 40, right), V(8, 48, right), V(0, 40, left), V(8, 48, right), V(0, 48, left) }, 2);
	const uint32_t reds[8] = { 0, 32, 64, 96, 128, 159, 191, 223 };
	for (int x = 0; x < 8; x++)
		EXPECT_EQ((Pixel(x, 44) >> 16) & 0xFF, reds[x]) << x;

	// Culling: clockwise triangles are dropped with D3DCULL_CW, kept with D3DCULL_CCW.
	dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
	Quad(20, 40, 24, 44, WHITE);
	EXPECT_EQ(Pixel(21, 41), BLACK);
	dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
	Quad(20, 40, 24, 44, WHITE);
	EXPECT_EQ(Pixel(21, 41), WHITE);
}

// Triangles of every shape, cut by the buffer's sides or not: each covers the
// pixels whose centres the top-left rule gives it, worked out here from the
// corners snapped to 1/256 of a pixel, and its shading is the same to the bit
// whether the processor's eight-pixel steps are used or not.
TEST_F(D3D9Test, TrianglesCoverTheirCentresAndShadeAlikeOnEveryProcessor) {
	uint32_t seed = 4242;
	auto next = [&seed]() { seed = seed * 1103515245u + 12345u; return seed >> 8; };
	// A coordinate from lo to hi on quarters, eighths or any 1/256 of a pixel.
	auto coordinate = [&](float lo, float hi) {
		static const int grids[3] = { 4, 8, 256 };
		int grid = grids[next() % 3];
		return lo + (float)(next() % (uint32_t)((hi - lo) * (float)grid)) / (float)grid;
	};
	auto snap = [](float f) { return (int64_t)std::llround((double)f * 256.0); };
	dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
	for (int t = 0; t < 300; t++) {
		Vtx c[3];
		for (Vtx& v : c) {
			// Red of at least 16 marks every covered pixel on the black buffer.
			D3DCOLOR color = D3DCOLOR_ARGB(next() & 0xFF, 16 + next() % 240, next() & 0xFF, next() & 0xFF);
			// Most inside the buffer, some well beyond its sides.
			bool far = next() % 5 == 0;
			v = far ? V(coordinate(-40, 104), coordinate(-40, 88), color) : V(coordinate(-2, W + 2), coordinate(-2, H + 2), color);
		}
		// A colour rising by one across 65536 pixels from a corner half a pixel
		// off the grid, 32767.5 pixels left of the buffer: at its first column the
		// channels' 16.16 values lie exactly halfway between two, where rounding
		// them up or down gives different pixels.
		if (t % 7 == 1) {
			float y = (float)(next() % H) - 0.5f;
			D3DCOLOR base = D3DCOLOR_ARGB(next() % 255, 16 + next() % 239, next() % 255, next() % 255);
			c[0] = V(-32767.5f, y, base);
			c[1] = V(32768.5f, y, base + 0x01010101u);
			c[2] = V(-32767.5f, y + 65536.0f, base);
		}
		// Long thin slopes: a corner moved next to another along one axis.
		if (t % 7 == 3)
			c[2].y = c[1].y + (float)(next() % 5) / 8.0f;
		if (t % 7 == 5)
			c[2].x = c[0].x + (float)(next() % 5) / 16.0f;
		SCOPED_TRACE(testing::Message() << "triangle " << t << ": " << c[0].x << "," << c[0].y << " " << c[1].x << "," << c[1].y << " "
			<< c[2].x << "," << c[2].y);

		std::vector<uint32_t> result[2];
		for (int pass = 0; pass < 2; pass++) {
			d3d9::AllowWideBlends(pass == 0);
			ASSERT_EQ(dev->Clear(0, NULL, D3DCLEAR_TARGET, BLACK, 1.0f, 0), D3D_OK);
			ASSERT_EQ(Draw(D3DPT_TRIANGLELIST, { c[0], c[1], c[2] }, 1), D3D_OK);
			result[pass] = Pixels(back);
		}
		int unlike = 0;
		for (size_t i = 0; i < result[0].size(); i++)
			if (result[0][i] != result[1][i] && unlike++ < 3)
				ADD_FAILURE() << "pixel " << i % W << "," << i / W << ": " << std::hex << result[0][i] << " with eight-pixel steps, "
					<< result[1][i] << " without";

		int64_t X[3], Y[3];
		for (int i = 0; i < 3; i++) {
			X[i] = snap(c[i].x);
			Y[i] = snap(c[i].y);
		}
		if ((X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]) < 0) {
			std::swap(X[1], X[2]);
			std::swap(Y[1], Y[2]);
		}
		int wrong = 0;
		for (int y = 0; y < H; y++)
			for (int x = 0; x < W; x++) {
				bool inside = (X[1] - X[0]) * (Y[2] - Y[0]) != (X[2] - X[0]) * (Y[1] - Y[0]);
				for (int i = 0; i < 3; i++) {
					int64_t px = X[(i + 1) % 3], py = Y[(i + 1) % 3], qx = X[(i + 2) % 3], qy = Y[(i + 2) % 3];
					int64_t a = py - qy, b = qx - px;
					int64_t w = a * ((int64_t)x * 256 - px) + b * ((int64_t)y * 256 - py);
					// Centres on a top or a left edge belong to the triangle.
					bool topLeft = a > 0 || (a == 0 && b > 0);
					inside = inside && (topLeft ? w >= 0 : w > 0);
				}
				bool drawn = ((result[0][(size_t)y * W + x] >> 16) & 0xFF) != 0;
				if (drawn != inside && wrong++ < 3)
					ADD_FAILURE() << "pixel " << x << "," << y << (inside ? " left out" : " drawn");
			}
	}
	dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
}

TEST_F(D3D9Test, PointsAreSquaresOfThePointSize) {
	dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
	dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
	DWORD size = 0;
	dev->GetRenderState(D3DRS_POINTSIZE, &size);
	EXPECT_EQ(size, FloatBits(1.0f));

	Draw(D3DPT_POINTLIST, { V(10, 10, WHITE) }, 1);
	EXPECT_EQ(Differing(0, 0, 20, 20, BLACK), (std::vector<std::pair<int, int> >{ { 10, 10 } }));

	// Size 4 about (30, 10): pixels 28 to 31 both ways; size 3 about (40, 10): 39 to 41.
	dev->SetRenderState(D3DRS_POINTSIZE, FloatBits(4.0f));
	Draw(D3DPT_POINTLIST, { V(30, 10, WHITE) }, 1);
	EXPECT_TRUE(Differing(28, 8, 4, 4, WHITE).empty());
	EXPECT_EQ(Differing(20, 0, 16, 20, BLACK).size(), 16u);
	dev->SetRenderState(D3DRS_POINTSIZE, FloatBits(3.0f));
	Draw(D3DPT_POINTLIST, { V(40, 10, WHITE), V(50, 20, WHITE) }, 2);
	EXPECT_TRUE(Differing(39, 9, 3, 3, WHITE).empty());
	EXPECT_TRUE(Differing(49, 19, 3, 3, WHITE).empty());
	EXPECT_EQ(Differing(36, 0, 28, 30, BLACK).size(), 18u);
}

TEST_F(D3D9Test, LinesHaveTheirWidthAndLeaveTheStatesAlone) {
	dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
	dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
	IDirect3DTexture9* texture = Texture(1, 1, { D3DCOLOR_ARGB(255, 1, 2, 3) });
	dev->SetTexture(0, texture);

	ID3DXLine* line = NULL;
	ASSERT_EQ(D3DXCreateLine(dev, &line), D3D_OK);
	line->SetWidth(1.0f);
	line->Begin();
	D3DXVECTOR2 horizontal[2] = { D3DXVECTOR2(2, 5), D3DXVECTOR2(12, 5) };
	EXPECT_EQ(line->Draw(horizontal, 2, WHITE), D3D_OK);
	line->End();
	EXPECT_TRUE(Differing(2, 5, 10, 1, WHITE).empty());
	EXPECT_EQ(Differing(0, 0, 16, 10, BLACK).size(), 10u);

	// Width 3, drawn without Begin: x 19 to 21 from y 2 to 9.
	line->SetWidth(3.0f);
	D3DXVECTOR2 vertical[2] = { D3DXVECTOR2(20, 2), D3DXVECTOR2(20, 10) };
	line->Draw(vertical, 2, WHITE);
	EXPECT_TRUE(Differing(19, 2, 3, 8, WHITE).empty());
	EXPECT_EQ(Differing(16, 0, 10, 14, BLACK).size(), 24u);

	// Lines blend with their colour's alpha over what is there.
	D3DXVECTOR2 faint[2] = { D3DXVECTOR2(30, 5), D3DXVECTOR2(40, 5) };
	line->SetWidth(1.0f);
	line->Draw(faint, 2, D3DCOLOR_ARGB(51, 255, 255, 255));
	EXPECT_EQ(Pixel(35, 5), D3DCOLOR_ARGB(255, 51, 51, 51));
	line->Release();

	// The device's blend and texture are back as they were.
	DWORD src = 0, dst = 0;
	dev->GetRenderState(D3DRS_SRCBLEND, &src);
	dev->GetRenderState(D3DRS_DESTBLEND, &dst);
	EXPECT_EQ(src, (DWORD)D3DBLEND_ONE);
	EXPECT_EQ(dst, (DWORD)D3DBLEND_ONE);
	IDirect3DBaseTexture9* bound = NULL;
	dev->GetTexture(0, &bound);
	EXPECT_EQ(bound, texture);
	bound->Release();
	dev->SetTexture(0, NULL);
	texture->Release();
}

TEST_F(D3D9Test, LocksReportAPitchAndGuardTheirBounds) {
	IDirect3DTexture9* texture = NULL;
	ASSERT_EQ(D3DXCreateTexture(dev, 4, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
	D3DLOCKED_RECT lr;
	ASSERT_EQ(texture->LockRect(0, &lr, NULL, 0), D3D_OK);
	EXPECT_GE(lr.Pitch, 16);
	// Locked twice is refused; so is drawing from a locked texture.
	D3DLOCKED_RECT again;
	EXPECT_EQ(texture->LockRect(0, &again, NULL, 0), D3DERR_INVALIDCALL);
	dev->SetTexture(0, texture);
	EXPECT_EQ(Quad(0, 0, 4, 2, WHITE, 0.125f, 0.25f, 1.125f, 1.25f), D3DERR_INVALIDCALL);
	// Row 1 starts a pitch after row 0.
	uint8_t* bits = (uint8_t*)lr.pBits;
	for (int y = 0; y < 2; y++)
		for (int x = 0; x < 4; x++) {
			uint32_t c = D3DCOLOR_ARGB(255, x * 60, y * 200, 7);
			memcpy(bits + y * lr.Pitch + x * 4, &c, 4);
		}
	EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
	EXPECT_EQ(texture->UnlockRect(0), D3DERR_INVALIDCALL);
	// Memory order of A8R8G8B8 is blue, green, red, alpha.
	EXPECT_EQ(bits[4 + 0], 7);
	EXPECT_EQ(bits[4 + 2], 60);

	dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
	dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
	ASSERT_EQ(Quad(0, 0, 4, 2, WHITE, 0.125f, 0.25f, 1.125f, 1.25f), D3D_OK);
	EXPECT_EQ(Pixel(3, 1), D3DCOLOR_ARGB(255, 180, 200, 7));

	// A sub-rectangle lock starts at its corner.
	RECT rect = { 1, 1, 3, 2 };
	ASSERT_EQ(texture->LockRect(0, &lr, &rect, 0), D3D_OK);
	EXPECT_EQ((uint8_t*)lr.pBits, bits + lr.Pitch + 4);
	texture->UnlockRect(0);
	RECT outside = { 2, 0, 5, 1 };
	EXPECT_EQ(texture->LockRect(0, &lr, &outside, 0), D3DERR_INVALIDCALL);
	dev->SetTexture(0, NULL);
	texture->Release();

	// The vertex buffer: a lock past its end is refused, a draw reading past it too.
	void* data = NULL;
	EXPECT_EQ(vb->Lock(0, VERTICES * 28 + 1, &data, 0), D3DERR_INVALIDCALL);
	EXPECT_EQ(vb->Lock(VERTICES * 28 - 28, 28, &data, 0), D3D_OK);
	EXPECT_EQ(dev->DrawPrimitive(D3DPT_POINTLIST, 0, 1), D3DERR_INVALIDCALL);
	vb->Unlock();
	EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, VERTICES - 2, 1), D3DERR_INVALIDCALL);
	EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, VERTICES / 3 + 1), D3DERR_INVALIDCALL);
	EXPECT_EQ(dev->DrawPrimitive(D3DPT_LINELIST, 0, 1), D3DERR_INVALIDCALL);

	// Drawing needs an open scene.
	dev->EndScene();
	EXPECT_EQ(Quad(0, 0, 4, 4, WHITE), D3DERR_INVALIDCALL);
	EXPECT_EQ(dev->EndScene(), D3DERR_INVALIDCALL);
	EXPECT_EQ(dev->BeginScene(), D3D_OK);
	EXPECT_EQ(dev->BeginScene(), D3DERR_INVALIDCALL);
}

// A caller that holds the vertex buffer writes its bytes in place, as a lock
// and an unlock around the writes would let it, and is refused where Lock
// would be; the viewport and the texture are read as the device has them now.
TEST_F(D3D9Test, HeldBufferBytesAreTheLockedBytesAndStatesReadAsTheyStand) {
	const size_t LENGTH = (size_t)VERTICES * sizeof(Vtx);
	struct Case {
		const char* name;
		size_t offset;
		size_t size;
		bool given;
	};
	const Case cases[] = {
		{ "the first vertex", 0, sizeof(Vtx), true },
		{ "the whole buffer", 0, LENGTH, true },
		{ "the last vertex", LENGTH - sizeof(Vtx), sizeof(Vtx), true },
		{ "a byte past the end", LENGTH - sizeof(Vtx), sizeof(Vtx) + 1, false },
		{ "an offset past the end", LENGTH + 1, 0, false },
		{ "a size that wraps round", sizeof(Vtx), (size_t)0 - 1, false },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		d3d9::ObjectLockHold hold(*d3d9::Access::BufferLock(vb));
		uint8_t* bytes = d3d9::Access::HeldBufferBytes(vb, c.offset, c.size);
		EXPECT_EQ(bytes != NULL, c.given);
		void* locked = NULL;
		if (bytes && vb->Lock((UINT)c.offset, 0, &locked, D3DLOCK_READONLY) == D3D_OK) {
			EXPECT_EQ(bytes, (uint8_t*)locked);
			vb->Unlock();
		}
	}
	// Locked by someone else: refused until it is unlocked.
	void* data = NULL;
	ASSERT_EQ(vb->Lock(0, sizeof(Vtx), &data, 0), D3D_OK);
	EXPECT_EQ(d3d9::Access::HeldBufferBytes(vb, 0, sizeof(Vtx)), nullptr);
	vb->Unlock();

	// Vertices written in place are those the next draw reads.
	dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
	{
		d3d9::ObjectLockHold holdDevice(*d3d9::Access::DeviceLock(dev));
		d3d9::ObjectLockHold holdBuffer(*d3d9::Access::BufferLock(vb));
		Vtx* fan = (Vtx*)(void*)d3d9::Access::HeldBufferBytes(vb, 0, 4 * sizeof(Vtx));
		ASSERT_NE(fan, nullptr);
		const uint32_t RED = 0xFFFF0000u;
		fan[0] = V(2, 3, RED);
		fan[1] = V(6, 3, RED);
		fan[2] = V(6, 5, RED);
		fan[3] = V(2, 5, RED);
		ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
	}
	EXPECT_TRUE(Differing(2, 3, 4, 2, 0xFFFF0000u).empty());
	EXPECT_EQ(Pixel(6, 3), Pixel(0, 0));

	// The viewport and the texture as the last calls set them.
	IDirect3DTexture9* first = Texture(1, 1, { WHITE });
	IDirect3DTexture9* second = Texture(1, 1, { BLACK });
	D3DVIEWPORT9 viewport = { 3, 4, 20, 10, 0.0f, 1.0f };
	dev->SetViewport(&viewport);
	dev->SetTexture(0, first);
	EXPECT_EQ(d3d9::Access::Texture(dev), first);
	dev->SetTexture(0, second);
	EXPECT_EQ(d3d9::Access::Texture(dev), second);
	dev->SetTexture(0, NULL);
	EXPECT_EQ(d3d9::Access::Texture(dev), nullptr);
	const D3DVIEWPORT9& read = d3d9::Access::Viewport(dev);
	EXPECT_EQ(read.X, 3u);
	EXPECT_EQ(read.Y, 4u);
	EXPECT_EQ(read.Width, 20u);
	EXPECT_EQ(read.Height, 10u);
	viewport.Width = 7;
	dev->SetViewport(&viewport);
	EXPECT_EQ(d3d9::Access::Viewport(dev).Width, 7u);
	D3DVIEWPORT9 whole = { 0, 0, W, H, 0.0f, 1.0f };
	dev->SetViewport(&whole);
	first->Release();
	second->Release();
}

TEST_F(D3D9Test, FullVertexBufferOfQuadsInOneDraw) {
	// 10,922 quads of six vertices: the most the buffer holds in one list.
	const UINT quads = VERTICES / 6;
	std::vector<Vtx> vertices;
	vertices.reserve(quads * 6);
	for (UINT i = 0; i < quads; i++) {
		float x = (float)(i % W), y = (float)((i / W) % H);
		D3DCOLOR c = D3DCOLOR_ARGB(255, i & 0xFF, 0, 0);
		vertices.push_back(V(x, y, c));
		vertices.push_back(V(x + 1, y, c));
		vertices.push_back(V(x + 1, y + 1, c));
		vertices.push_back(V(x, y, c));
		vertices.push_back(V(x + 1, y + 1, c));
		vertices.push_back(V(x, y + 1, c));
	}
	ASSERT_EQ(Draw(D3DPT_TRIANGLELIST, vertices, quads * 2), D3D_OK);
	// The last quad to land on a pixel wins: 64 * 48 = 3072 quads cover the target once.
	EXPECT_EQ(Pixel(0, 0), D3DCOLOR_ARGB(255, 9216 & 0xFF, 0, 0));
	// (5, 1) last gets quad 69 + 3 * 3072 = 9285, (63, 47) quad 3071 + 2 * 3072 = 9215.
	EXPECT_EQ(Pixel(5, 1), D3DCOLOR_ARGB(255, 9285 & 0xFF, 0, 0));
	EXPECT_EQ(Pixel(63, 47), D3DCOLOR_ARGB(255, 9215 & 0xFF, 0, 0));
}

TEST_F(D3D9Test, SwappedRenderTargetTextureKeepsRedFirst) {
	// The map scene's render target: A8B8G8R8, red in the first byte.
	IDirect3DTexture9* target = NULL;
	ASSERT_EQ(D3DXCreateTexture(dev, 512, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8B8G8R8, D3DPOOL_DEFAULT, &target), D3D_OK);
	IDirect3DSurface9* surface = NULL;
	target->GetSurfaceLevel(0, &surface);
	dev->EndScene();
	dev->SetRenderTarget(0, surface);
	dev->BeginScene();
	dev->Clear(0, NULL, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 0, 0, 0), 1.0f, 0);
	Quad(0, 0, 32, 32, D3DCOLOR_ARGB(255, 250, 20, 10));
	D3DLOCKED_RECT lr;
	ASSERT_EQ(surface->LockRect(&lr, NULL, 0), D3D_OK);
	const uint8_t* bits = (const uint8_t*)lr.pBits;
	EXPECT_EQ(bits[0], 250);
	EXPECT_EQ(bits[1], 20);
	EXPECT_EQ(bits[2], 10);
	EXPECT_EQ(bits[3], 255);
	surface->UnlockRect();
	dev->EndScene();
	dev->SetRenderTarget(0, back);
	dev->BeginScene();

	// Drawn back on the screen the colours come out right.
	dev->SetTexture(0, target);
	const float half = 0.5f / 512;
	Quad(0, 0, 32, 32, WHITE, half, half, 32.0f / 512 + half, 32.0f / 512 + half);
	EXPECT_EQ(Pixel(5, 5), D3DCOLOR_ARGB(255, 250, 20, 10));
	dev->SetTexture(0, NULL);
	surface->Release();
	target->Release();
}

TEST_F(D3D9Test, RotationAndTranslationTurnClockwiseOnTheScreen) {
	D3DXMATRIX rotation, translation, both;
	D3DXMatrixRotationZ(&rotation, 90.0f * 3.141592654f / 180.0f);
	D3DXMatrixTranslation(&translation, 100.0f, 50.0f, 0.0f);
	D3DXMatrixMultiply(&both, &rotation, &translation);

	// The x axis turns onto the downward y axis, then the point moves.
	D3DXVECTOR2 p(10.0f, 0.0f);
	D3DXVECTOR4 out;
	D3DXVec2Transform(&out, &p, &both);
	EXPECT_NEAR(out.x, 100.0f, 1e-4);
	EXPECT_NEAR(out.y, 60.0f, 1e-4);
	EXPECT_FLOAT_EQ(out.w, 1.0f);
	D3DXVECTOR3 q(0.0f, -4.0f, 0.0f), q2;
	D3DXVec3TransformCoord(&q2, &q, &both);
	EXPECT_NEAR(q2.x, 104.0f, 1e-4);
	EXPECT_NEAR(q2.y, 50.0f, 1e-4);

	// Multiplying into one of the inputs gives the same product.
	D3DXMatrixMultiply(&rotation, &rotation, &translation);
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			EXPECT_FLOAT_EQ(rotation.m[r][c], both.m[r][c]);
}

TEST_F(D3D9Test, RotatedImagesSampleTexelCentresToo) {
	// A 4 by 2 picture turned by 90 degrees about (20, 20) the way rotated
	// images are drawn: its top edge ends up on the right, running down. Along
	// the picture's rows the half-texel offset still lands on texel centres;
	// across them v now falls as x grows, so the offset points the other way
	// and both columns read the second row (the one at x 19 held at the edge).
	std::vector<uint32_t> texels(8);
	const uint32_t reds[4] = { 0, 100, 200, 40 };
	for (int y = 0; y < 2; y++)
		for (int x = 0; x < 4; x++)
			texels[y * 4 + x] = D3DCOLOR_ARGB(255, reds[x], 50 + y * 100, 0);
	IDirect3DTexture9* texture = Texture(4, 2, texels);
	dev->SetTexture(0, texture);

	D3DXMATRIX rotation, translation, matrix;
	D3DXMatrixRotationZ(&rotation, 90.0f * 3.141592654f / 180.0f);
	D3DXMatrixTranslation(&translation, 20.0f, 20.0f, 0.0f);
	D3DXMatrixMultiply(&matrix, &rotation, &translation);
	const float corners[4][4] = { { -2, -1, 0.125f, 0.25f }, { 2, -1, 1.125f, 0.25f }, { 2, 1, 1.125f, 1.25f }, { -2, 1, 0.125f, 1.25f } };
	std::vector<Vtx> fan;
	for (const float* c : corners) {
		D3DXVECTOR3 p(c[0], c[1], 0.0f), out;
		D3DXVec3TransformCoord(&out, &p, &matrix);
		fan.push_back(V(out.x, out.y, WHITE, c[2], c[3]));
	}
	ASSERT_EQ(Draw(D3DPT_TRIANGLEFAN, fan, 2), D3D_OK);
	for (int k = 0; k < 4; k++) {
		EXPECT_EQ(Pixel(20, 18 + k), texels[4 + k]) << k;
		EXPECT_EQ(Pixel(19, 18 + k), texels[4 + k]) << k;
	}
	EXPECT_EQ(Differing(14, 14, 12, 12, BLACK).size(), 8u);

	dev->SetTexture(0, NULL);
	texture->Release();
}

std::string TempPath(const char* name) {
	return std::string(testing::TempDir()) + "/d3d9_" + std::to_string(getpid()) + "_" + name;
}

TEST_F(D3D9Test, SavesTheBackBufferAsJpeg) {
	dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
	dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
	Quad(0, 0, 32, 48, D3DCOLOR_ARGB(255, 255, 0, 0));
	Quad(32, 0, 64, 48, D3DCOLOR_ARGB(255, 0, 0, 255));
	std::string path = TempPath("shot.jpg");
	ASSERT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_JPG, back, NULL, NULL), D3D_OK);

	FILE* file = fopen(path.c_str(), "rb");
	ASSERT_NE(file, nullptr);
	gdImagePtr image = gdImageCreateFromJpeg(file);
	fclose(file);
	remove(path.c_str());
	ASSERT_NE(image, nullptr);
	EXPECT_EQ(gdImageSX(image), W);
	EXPECT_EQ(gdImageSY(image), H);
	int left = gdImageGetTrueColorPixel(image, 8, 24);
	int right = gdImageGetTrueColorPixel(image, 56, 24);
	EXPECT_GT(gdTrueColorGetRed(left), 230);
	EXPECT_LT(gdTrueColorGetBlue(left), 25);
	EXPECT_GT(gdTrueColorGetBlue(right), 230);
	EXPECT_LT(gdTrueColorGetRed(right), 25);
	gdImageDestroy(image);

	// A folder that does not exist, or another file format, is refused.
	std::string bad = TempPath("missing/shot.jpg");
	EXPECT_NE(D3DXSaveSurfaceToFileA(bad.c_str(), D3DXIFF_JPG, back, NULL, NULL), D3D_OK);
	EXPECT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, back, NULL, NULL), D3DERR_INVALIDCALL);
}

TEST_F(D3D9Test, NewSwapChainTakesTheNewSize) {
	D3DPRESENT_PARAMETERS pp;
	chain->GetPresentParameters(&pp);
	pp.BackBufferWidth = 1024;
	pp.BackBufferHeight = 768;
	dev->EndScene();
	back->Release();
	chain->Release();
	back = NULL;
	chain = NULL;
	ASSERT_EQ(dev->CreateAdditionalSwapChain(&pp, &chain), D3D_OK);
	ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
	dev->SetRenderTarget(0, back);
	dev->BeginScene();
	D3DSURFACE_DESC desc;
	back->GetDesc(&desc);
	EXPECT_EQ(desc.Width, 1024u);
	EXPECT_EQ(desc.Height, 768u);
	Quad(1000, 700, 1024, 768, WHITE);
	EXPECT_EQ(Pixel(1023, 767), WHITE);
}

TEST_F(D3D9Test, PresentsIntoAWindowWithoutADisplay) {
	// Without a display the test brings up video on the offscreen driver itself, and
	// takes both down again afterwards: the tests and child clients that come after it
	// in this process need the real display.
	struct OffscreenVideo {
		bool started = false;
		bool hadDriver = false;
		std::string driver;
		~OffscreenVideo() {
			if (!started)
				return;
			SDL_QuitSubSystem(SDL_INIT_VIDEO);
			if (hadDriver)
				setenv("SDL_VIDEODRIVER", driver.c_str(), 1);
			else
				unsetenv("SDL_VIDEODRIVER");
		}
	} video;
	if (!SDL_WasInit(SDL_INIT_VIDEO)) {
		if (const char* old = getenv("SDL_VIDEODRIVER")) {
			video.hadDriver = true;
			video.driver = old;
		}
		SDL_setenv("SDL_VIDEODRIVER", "offscreen", 1);
		video.started = true;
		ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
	}
	SDL_Window* window = SDL_CreateWindow("d3d9", 0, 0, W, H, SDL_WINDOW_HIDDEN);
	ASSERT_NE(window, nullptr) << SDL_GetError();

	D3DPRESENT_PARAMETERS pp;
	chain->GetPresentParameters(&pp);
	pp.hDeviceWindow = window;
	IDirect3DSwapChain9* windowChain = NULL;
	ASSERT_EQ(dev->CreateAdditionalSwapChain(&pp, &windowChain), D3D_OK);
	IDirect3DSurface9* windowBack = NULL;
	windowChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &windowBack);
	dev->SetRenderTarget(0, windowBack);
	dev->Clear(0, NULL, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 0, 0, 0), 1.0f, 0);
	Quad(4, 4, 8, 8, D3DCOLOR_ARGB(255, 10, 200, 30));
	dev->EndScene();
	EXPECT_EQ(windowChain->Present(NULL, NULL, NULL, NULL, 0), D3D_OK);
	dev->BeginScene();

	SDL_Surface* surface = SDL_GetWindowSurface(window);
	ASSERT_NE(surface, nullptr);
	SDL_LockSurface(surface);
	uint32_t raw;
	memcpy(&raw, (uint8_t*)surface->pixels + 5 * surface->pitch + 5 * surface->format->BytesPerPixel, 4);
	uint8_t r, g, b;
	SDL_GetRGB(raw, surface->format, &r, &g, &b);
	SDL_UnlockSurface(surface);
	EXPECT_EQ(r, 10);
	EXPECT_EQ(g, 200);
	EXPECT_EQ(b, 30);

	// The same frame again shows nothing new: a pixel changed in the window stays
	// as it is, until the window is exposed and shows the whole picture again.
	// The window's pixel as 0xRRGGBB.
	auto windowPixel = [&](int x, int y) {
		SDL_LockSurface(surface);
		uint32_t word;
		memcpy(&word, (uint8_t*)surface->pixels + y * surface->pitch + x * surface->format->BytesPerPixel, 4);
		SDL_UnlockSurface(surface);
		uint8_t cr, cg, cb;
		SDL_GetRGB(word, surface->format, &cr, &cg, &cb);
		return (uint32_t)cr << 16 | (uint32_t)cg << 8 | cb;
	};
	const uint32_t black = 0, white = 0xFFFFFFu;
	SDL_LockSurface(surface);
	uint32_t whiteWord = SDL_MapRGB(surface->format, 255, 255, 255);
	memcpy((uint8_t*)surface->pixels + 30 * surface->pitch + 30 * surface->format->BytesPerPixel, &whiteWord, 4);
	SDL_UnlockSurface(surface);
	for (bool exposed : { false, true }) {
		if (exposed) {
			SDL_Event event;
			memset(&event, 0, sizeof(event));
			event.type = SDL_WINDOWEVENT;
			event.window.event = SDL_WINDOWEVENT_EXPOSED;
			event.window.windowID = SDL_GetWindowID(window);
			SDL_PushEvent(&event);
			SDL_FlushEvent(SDL_WINDOWEVENT);
		}
		dev->Clear(0, NULL, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 0, 0, 0), 1.0f, 0);
		Quad(4, 4, 8, 8, D3DCOLOR_ARGB(255, 10, 200, 30));
		EXPECT_EQ(windowChain->Present(NULL, NULL, NULL, NULL, 0), D3D_OK);
		EXPECT_EQ(d3d9::Access::PresentedRects(windowChain).size(), 0u);
		EXPECT_EQ(windowPixel(30, 30), exposed ? black : white) << (exposed ? "exposed" : "the same frame");
	}

	dev->SetRenderTarget(0, back);
	windowBack->Release();
	windowChain->Release();
	SDL_DestroyWindow(window);
}

TEST_F(D3D9Test, TexturesMadeOnOtherThreadsWhileTheMainThreadDraws) {
	// Loader threads make, fill, read back and give back textures while the
	// main thread keeps drawing.
	std::vector<int> mismatches(4, 0);
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; t++) {
		threads.emplace_back([this, t, &mismatches]() {
			for (int i = 0; i < 40; i++) {
				IDirect3DTexture9* texture = NULL;
				if (D3DXCreateTexture(dev, 32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture) != D3D_OK) {
					mismatches[t]++;
					continue;
				}
				D3DLOCKED_RECT lr;
				texture->LockRect(0, &lr, NULL, 0);
				for (int y = 0; y < 32; y++)
					memset((uint8_t*)lr.pBits + y * lr.Pitch, t * 40 + i, 32 * 4);
				texture->UnlockRect(0);
				texture->LockRect(0, &lr, NULL, D3DLOCK_READONLY);
				if (((uint8_t*)lr.pBits)[31 * lr.Pitch + 31 * 4] != (uint8_t)(t * 40 + i))
					mismatches[t]++;
				texture->UnlockRect(0);
				texture->Release();
			}
		});
	}
	for (int i = 0; i < 200; i++)
		Quad((float)(i % 60), 0, (float)(i % 60 + 4), 4, D3DCOLOR_ARGB(255, i & 0xFF, 0, 0));
	for (std::thread& thread : threads)
		thread.join();
	for (int t = 0; t < 4; t++)
		EXPECT_EQ(mismatches[t], 0);
	EXPECT_EQ(Pixel(19, 0), D3DCOLOR_ARGB(255, 199, 0, 0));
}

// A small filtered rectangle cut by the viewport at any side is filtered whole
// and drawn where the viewport lets it: each pixel it draws is the one the uncut
// rectangle draws there, under a blend that leaves clear texels and under one
// that writes them, and no pixel outside the viewport changes.
TEST_F(D3D9Test, FilteredRectanglesCutByTheViewportDrawThePixelsOfTheirWhole) {
	const int TW = 40, TH = 24;
	std::vector<uint32_t> glyph = RandomWords(11, 16 * 16);
	for (int x = 0; x < 16 * 3; x++)
		glyph[x] = glyph[16 * 16 - 1 - x] = 0;
	IDirect3DTexture9* texture = Texture(16, 16, glyph);
	IDirect3DTexture9* targetTexture = Texture(TW, TH, std::vector<uint32_t>(TW * TH, 0), D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET);
	IDirect3DSurface9* target = NULL;
	targetTexture->GetSurfaceLevel(0, &target);
	dev->SetRenderTarget(0, target);
	dev->SetTexture(0, texture);
	const uint32_t UNDER = 0xC0406080u;
	auto draw = [&](const D3DVIEWPORT9& viewport, float x, float y, float w, float h) {
		D3DVIEWPORT9 all = { 0, 0, TW, TH, 0.0f, 1.0f };
		dev->SetViewport(&all);
		dev->Clear(0, NULL, D3DCLEAR_TARGET, UNDER, 1.0f, 0);
		dev->SetViewport(&viewport);
		Quad(x, y, x + w, y + h, D3DCOLOR_ARGB(230, 255, 200, 100), 0.0f, 0.0f, 1.0f, 1.0f);
		return Pixels(target);
	};
	const DWORD blends[2][2] = { { D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA }, { D3DBLEND_ONE, D3DBLEND_ZERO } };
	const float places[3][4] = { { 5.3f, 3.7f, 14.0f, 14.0f }, { 9.9f, 2.1f, 11.5f, 17.25f }, { 3.5f, 4.5f, 16.0f, 16.0f } };
	for (const auto& blend : blends) {
		dev->SetRenderState(D3DRS_SRCBLEND, blend[0]);
		dev->SetRenderState(D3DRS_DESTBLEND, blend[1]);
		for (const auto& place : places) {
			D3DVIEWPORT9 all = { 0, 0, TW, TH, 0.0f, 1.0f };
			std::vector<uint32_t> whole = draw(all, place[0], place[1], place[2], place[3]);
			int changed = 0;
			for (uint32_t c : whole)
				changed += c != UNDER;
			ASSERT_GT(changed, 100);
			// Cut at the top by 1 to 8 rows, at the left, at the right and at the bottom.
			for (int k = 1; k <= 8; k++) {
				const D3DVIEWPORT9 cuts[4] = { { 0, (DWORD)(3 + k), TW, (DWORD)(TH - 3 - k), 0.0f, 1.0f },
					{ (DWORD)(5 + k), 0, (DWORD)(TW - 5 - k), TH, 0.0f, 1.0f }, { 0, 0, (DWORD)(12 + k), TH, 0.0f, 1.0f },
					{ 2, 1, (DWORD)(TW - 4), (DWORD)(10 + k), 0.0f, 1.0f } };
				for (const D3DVIEWPORT9& cut : cuts) {
					SCOPED_TRACE(testing::Message() << "blend " << blend[0] << ", place " << place[0] << ", cut " << cut.X << ","
						<< cut.Y << " " << cut.Width << "x" << cut.Height);
					std::vector<uint32_t> got = draw(cut, place[0], place[1], place[2], place[3]);
					for (int py = 0; py < TH; py++)
						for (int px = 0; px < TW; px++) {
							bool inside = px >= (int)cut.X && px < (int)(cut.X + cut.Width) && py >= (int)cut.Y && py < (int)(cut.Y + cut.Height);
							ASSERT_EQ(got[py * TW + px], inside ? whole[py * TW + px] : UNDER) << "pixel " << px << ", " << py;
						}
				}
			}
		}
	}
	dev->SetRenderTarget(0, back);
	dev->SetTexture(0, NULL);
	target->Release();
	targetTexture->Release();
	texture->Release();
}

// A frame of every kind of draw, drawn into a 240x180 target by one thread and
// by several, each over its own bands of rows: the pictures must be the same
// to the bit. Bordered glyphs are filtered at fractional places, so that the
// bands cut them and their outline passes a pixel apart; a second target is
// drawn into first and then drawn from, and the viewport moves in between.
TEST_F(D3D9Test, FramesDrawnByOneThreadOrBySeveralAreTheSame) {
	const int TW = 240, TH = 180;
	std::vector<uint32_t> glyph = RandomWords(7, 16 * 16);
	for (int x = 0; x < 16; x++)
		glyph[x] = glyph[15 * 16 + x] = 0;
	std::vector<uint32_t> sprite = RandomWords(8, 32 * 32);

	auto frame = [&](int threads) {
		d3d9::SetDrawThreads(threads);
		IDirect3DTexture9* target = Texture(TW, TH, std::vector<uint32_t>(TW * TH, 0), D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET);
		IDirect3DTexture9* small = Texture(64, 64, std::vector<uint32_t>(64 * 64, 0), D3DFMT_A8B8G8R8, D3DUSAGE_RENDERTARGET);
		IDirect3DTexture9* glyphs = Texture(16, 16, glyph);
		IDirect3DTexture9* sprites = Texture(32, 32, sprite);
		IDirect3DSurface9* targetSurface = NULL;
		IDirect3DSurface9* smallSurface = NULL;
		target->GetSurfaceLevel(0, &targetSurface);
		small->GetSurfaceLevel(0, &smallSurface);
		std::mt19937 random(99);
		auto at = [&](float from, float to) { return std::uniform_real_distribution<float>(from, to)(random); };
		auto colour = [&]() { return (D3DCOLOR)random(); };

		// The second target: shaded triangles over a clear.
		dev->SetRenderTarget(0, smallSurface);
		dev->Clear(0, NULL, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 10, 20, 30), 1.0f, 0);
		dev->SetTexture(0, NULL);
		for (int i = 0; i < 40; i++)
			Draw(D3DPT_TRIANGLELIST, { V(at(-8, 72), at(-8, 72), colour()), V(at(-8, 72), at(-8, 72), colour()),
				V(at(-8, 72), at(-8, 72), colour()) }, 1);

		dev->SetRenderTarget(0, targetSurface);
		dev->Clear(0, NULL, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 40, 50, 60), 1.0f, 0);
		D3DRECT rects[2] = { { 10, 20, 200, 90 }, { 150, 100, 260, 170 } };
		dev->Clear(2, rects, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 200, 100, 0), 1.0f, 0);
		// The second target stretched over the first, filtered.
		dev->SetTexture(0, small);
		Quad(5.3f, 7.7f, 200.6f, 170.2f, WHITE, 0, 0, 1, 1);
		// Sprites at one texel per pixel and scaled, under the blends the renderer uses.
		const DWORD blends[3][2] = { { D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA }, { D3DBLEND_ONE, D3DBLEND_ONE },
			{ D3DBLEND_DESTCOLOR, D3DBLEND_ZERO } };
		dev->SetTexture(0, sprites);
		for (int i = 0; i < 60; i++) {
			dev->SetRenderState(D3DRS_SRCBLEND, blends[i % 3][0]);
			dev->SetRenderState(D3DRS_DESTBLEND, blends[i % 3][1]);
			float x = (float)(int)at(-20, TW), y = (float)(int)at(-20, TH), size = i % 2 ? 32.0f : at(8, 60);
			Quad(x - 0.5f, y - 0.5f, x + size - 0.5f, y + size - 0.5f, colour() | 0xFF000000u, 0, 0, 1, 1);
		}
		// Bordered glyphs, many to a draw, the viewport moving now and then.
		dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
		dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
		dev->SetTexture(0, glyphs);
		for (int line = 0; line < 30; line++) {
			D3DVIEWPORT9 viewport = { 0, 0, (DWORD)TW, (DWORD)TH, 0.0f, 1.0f };
			if (line % 4 == 3)
				viewport = { (DWORD)at(0, 60), (DWORD)at(0, 60), (DWORD)at(60, 180), (DWORD)at(40, 120), 0.0f, 1.0f };
			dev->SetViewport(&viewport);
			std::vector<Vtx> quads;
			float x = at(-10, TW - 40), y = at(-10, TH - 10), size = at(9, 20);
			D3DCOLOR fill = colour();
			for (int g = 0; g < 8; g++, x += size * 0.6f) {
				const float dx[5] = { -1, 1, 0, 0, 0 }, dy[5] = { 0, 0, -1, 1, 0 };
				for (int pass = 0; pass < 5; pass++) {
					D3DCOLOR c = pass < 4 ? BLACK : fill;
					float x0 = x + dx[pass], y0 = y + dy[pass], x1 = x0 + size, y1 = y0 + size;
					Vtx a = V(x0, y0, c, 0, 0), b = V(x1, y0, c, 1, 0), d = V(x1, y1, c, 1, 1), e = V(x0, y1, c, 0, 1);
					quads.insert(quads.end(), { a, b, d, a, d, e });
				}
			}
			Draw(D3DPT_TRIANGLELIST, quads, (UINT)quads.size() / 3);
		}
		D3DVIEWPORT9 whole = { 0, 0, (DWORD)TW, (DWORD)TH, 0.0f, 1.0f };
		dev->SetViewport(&whole);
		// Shaded triangles multiplied in, as the light is, and points.
		dev->SetTexture(0, NULL);
		dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
		dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
		std::vector<Vtx> light;
		for (int i = 0; i < 150; i++)
			for (int k = 0; k < 3; k++)
				light.push_back(V(at(-20, TW + 20), at(-20, TH + 20), colour() | 0xC0C0C0C0u));
		Draw(D3DPT_TRIANGLELIST, light, 150);
		dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
		dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
		dev->SetRenderState(D3DRS_POINTSIZE, FloatBits(5.0f));
		std::vector<Vtx> points;
		for (int i = 0; i < 80; i++)
			points.push_back(V(at(0, TW), at(0, TH), colour()));
		Draw(D3DPT_POINTLIST, points, 80);
		dev->SetRenderState(D3DRS_POINTSIZE, FloatBits(1.0f));

		std::vector<uint32_t> pixels = Pixels(targetSurface);
		dev->SetRenderTarget(0, back);
		dev->SetTexture(0, NULL);
		smallSurface->Release();
		targetSurface->Release();
		small->Release();
		target->Release();
		glyphs->Release();
		sprites->Release();
		return pixels;
	};

	std::vector<uint32_t> alone = frame(1);
	std::vector<uint32_t> colours = alone;
	std::sort(colours.begin(), colours.end());
	// A frame worth comparing: thousands of colours.
	EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 2000);
	for (int threads : { 2, 3, 4, 7 }) {
		std::vector<uint32_t> shared = frame(threads);
		size_t differing = 0, first = 0;
		for (size_t i = 0; i < alone.size(); i++)
			if (alone[i] != shared[i] && differing++ == 0)
				first = i;
		EXPECT_EQ(differing, 0u) << threads << " threads, first at " << first % TW << ", " << first / TW << ": "
			<< std::hex << shared[first] << " for " << alone[first];
	}
}

// The processor time of the frames as a test chooses it: FramesGoToTheDrawingThreads...
// moves it on by each frame's time before the frame is presented.
namespace {
double fakeFrameSeconds = 0.0;
double FakeFrameClock() {
	return fakeFrameSeconds;
}
}

// Under a frame budget the device draws its frames on the calling thread alone
// while they take well under it there, on its drawing threads when they do not,
// and always without a budget; a frame near either line does not switch it to and
// fro. The pictures are the same to the bit either way, as frames drawn whole
// (as the benchmark draws them) and as frames kept and drawn where they differ
// from the last (as the client does).
TEST_F(D3D9Test, FramesGoToTheDrawingThreadsOnlyWhenOneThreadMissesTheFrameBudget) {
	// Frame times in ms: runs of a pattern, each repeated count times.
	struct Run {
		int count;
		std::vector<double> ms;
	};
	struct Case {
		const char* name;
		double budgetMs;
		std::vector<Run> runs;
		// The threads of the last frame, how often they may change at most, and the
		// frame (counted from 0) by which the last change is made.
		int last;
		int changes;
		int by;
	};
	const Case cases[] = {
		{ "no budget: the drawing threads", 0, { { 20, { 30 } } }, 4, 0, 0 },
		{ "met with room on one thread: one", 40, { { 30, { 10 } } }, 1, 0, 0 },
		{ "missed on one thread: the drawing threads soon", 40, { { 20, { 30 } } }, 4, 1, 6 },
		{ "over half now and then: one", 40, { { 20, { 30, 10 } } }, 1, 0, 0 },
		{ "near half on one thread: no flipping", 40, { { 20, { 21, 19 } } }, 1, 0, 0 },
		{ "near the line on the drawing threads: no flipping", 40, { { 6, { 30 } }, { 40, { 13, 15 } } }, 4, 1, 6 },
		{ "well under for long: back to one", 40, { { 6, { 30 } }, { 80, { 10 } } }, 1, 2, 60 },
	};

	// Over a thousand triangles, for the drawing threads to take the frame.
	std::mt19937 random(5);
	auto at = [&](float from, float to) { return std::uniform_real_distribution<float>(from, to)(random); };
	std::vector<Vtx> triangles;
	for (int i = 0; i < 1500; i++) {
		float x = at(-4, W), y = at(-4, H);
		for (int k = 0; k < 3; k++)
			triangles.push_back(V(x + at(0, 9), y + at(0, 9), (D3DCOLOR)random() | 0x40000000u));
	}
	// Consecutive frames differ in their clear colour: each is drawn whole.
	auto frame = [&](int parity) {
		dev->Clear(0, NULL, D3DCLEAR_TARGET, parity ? D3DCOLOR_ARGB(255, 30, 40, 50) : D3DCOLOR_ARGB(255, 50, 40, 30), 1.0f, 0);
		dev->SetTexture(0, NULL);
		Draw(D3DPT_TRIANGLELIST, triangles, (UINT)triangles.size() / 3);
	};
	d3d9::SetDrawThreads(1);
	d3d9::RedrawWholeFrames(true);
	std::vector<uint32_t> expected[2];
	for (int parity = 0; parity < 2; parity++) {
		frame(parity);
		chain->Present(NULL, NULL, NULL, NULL, 0);
		expected[parity] = Pixels(back);
	}

	d3d9::SetDrawThreads(4);
	d3d9::SetFrameClock(FakeFrameClock);
	for (bool whole : { true, false }) {
		d3d9::RedrawWholeFrames(whole);
		for (const Case& c : cases) {
			SCOPED_TRACE(testing::Message() << c.name << (whole ? ", frames drawn whole" : ", kept frames"));
			d3d9::SetFrameBudget(0.0);
			d3d9::SetFrameBudget(c.budgetMs / 1000.0);
			int n = 0, changes = 0, lastChange = -1, threads = 0;
			for (const Run& run : c.runs)
				for (int r = 0; r < run.count; r++)
					for (double ms : run.ms) {
						uint64_t roundsBefore = d3d9::HelperRounds();
						int told = d3d9::FrameThreads();
						frame(n % 2);
						fakeFrameSeconds += ms / 1000.0;
						chain->Present(NULL, NULL, NULL, NULL, 0);
						// The frame was drawn on the threads the device said it would be.
						bool helped = d3d9::HelperRounds() != roundsBefore;
						EXPECT_EQ(helped, told > 1) << "frame " << n;
						if (n > 0 && told != threads) {
							changes++;
							lastChange = n;
						}
						threads = told;
						std::vector<uint32_t> shown = Pixels(back);
						EXPECT_TRUE(shown == expected[n % 2]) << "frame " << n << " on " << told << " threads";
						n++;
					}
			EXPECT_EQ(threads, c.last);
			EXPECT_LE(changes, c.changes);
			if (c.last != (c.budgetMs > 0 ? 1 : 4))
				EXPECT_GE(changes, 1);
			EXPECT_LE(lastChange, c.by);
		}
	}
	d3d9::SetFrameBudget(0.0);
	d3d9::SetFrameClock(nullptr);
}

// Draws kept for later come before whatever reads or writes their pixels: a
// texture written over after a draw from it, a texture let go right after, a
// target drawn into and then drawn from, the back buffer read.
TEST_F(D3D9Test, PrimitivesDrawOnlyInTheRowsTheyAreKeptFor) {
	// A band of rows passes over the kept primitives whose rows lie outside it:
	// those rows must take in every pixel a primitive draws, for corners anywhere
	// on the grid of 1/256 of a pixel, on rows' centres and halfway between them.
	d3d9::SetDrawThreads(1);
	dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
	dev->SetTexture(0, NULL);
	std::mt19937 random(5150);
	auto coordinate = [&](float lo, float hi) {
		static const float grids[4] = { 1.0f, 2.0f, 4.0f, 256.0f };
		float grid = grids[random() % 4];
		return lo + (float)(random() % (uint32_t)((hi - lo) * grid)) / grid;
	};
	int drawn = 0;
	for (int t = 0; t < 600; t++) {
		// Rectangles, quads of any shape and triangles in turn.
		std::vector<Vtx> corners;
		if (t % 3 == 0) {
			float x0 = coordinate(-4, W), y0 = coordinate(-4, H), x1 = x0 + coordinate(0, 24), y1 = y0 + coordinate(0, 24);
			corners = { V(x0, y0, WHITE), V(x1, y0, WHITE), V(x1, y1, WHITE), V(x0, y1, WHITE) };
		} else {
			for (int k = 0; k < (t % 3 == 1 ? 4 : 3); k++)
				corners.push_back(V(coordinate(-4, W + 4), coordinate(-4, H + 4), WHITE));
		}
		SCOPED_TRACE(testing::Message() << "primitive " << t << " from " << corners[0].x << "," << corners[0].y);
		ASSERT_EQ(dev->Clear(0, NULL, D3DCLEAR_TARGET, BLACK, 1.0f, 0), D3D_OK);
		ASSERT_EQ(corners.size() == 4 ? Draw(D3DPT_TRIANGLEFAN, corners, 2) : Draw(D3DPT_TRIANGLELIST, corners, 1), D3D_OK);
		float heights[4];
		for (size_t k = 0; k < corners.size(); k++)
			heights[k] = corners[k].y;
		int first = 0, last = 0;
		ASSERT_TRUE(d3d9::PrimitiveRows(heights, (int)corners.size(), first, last));
		std::vector<uint32_t> pixels = Pixels(back);
		int top = H, bottom = -1;
		for (int y = 0; y < H; y++)
			for (int x = 0; x < W; x++)
				if (pixels[(size_t)y * W + x] != BLACK) {
					top = std::min(top, y);
					bottom = std::max(bottom, y);
				}
		if (bottom < 0)
			continue;
		drawn++;
		EXPECT_LE(first, top);
		EXPECT_GE(last, bottom);
		// A rectangle's rows are those it draws, with no margin: a band's edge
		// between two rows of map tiles then crosses neither.
		if (t % 3 == 0 && first >= 0 && last < H) {
			EXPECT_EQ(first, top);
			EXPECT_EQ(last, bottom);
		}
	}
	EXPECT_GT(drawn, 400);
	const float nan[3] = { 1.0f, NAN, 2.0f };
	int first = 0, last = 0;
	EXPECT_FALSE(d3d9::PrimitiveRows(nan, 3, first, last));
	dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
}

TEST_F(D3D9Test, KeptDrawsComeBeforeTheirTexturesAreWrittenOrLetGo) {
	d3d9::SetDrawThreads(4);
	const uint32_t RED = D3DCOLOR_ARGB(255, 255, 0, 0), GREEN = D3DCOLOR_ARGB(255, 0, 255, 0), BLUE = D3DCOLOR_ARGB(255, 0, 0, 255);
	IDirect3DTexture9* texture = Texture(8, 8, std::vector<uint32_t>(64, RED));
	dev->SetTexture(0, texture);
	Quad(-0.5f, -0.5f, 7.5f, 7.5f, WHITE, 0, 0, 1, 1);
	Fill(texture, 8, 8, std::vector<uint32_t>(64, GREEN));
	Quad(15.5f, -0.5f, 23.5f, 7.5f, WHITE, 0, 0, 1, 1);

	IDirect3DTexture9* gone = Texture(8, 8, std::vector<uint32_t>(64, BLUE));
	dev->SetTexture(0, gone);
	Quad(31.5f, -0.5f, 39.5f, 7.5f, WHITE, 0, 0, 1, 1);
	dev->SetTexture(0, NULL);
	gone->Release();

	IDirect3DTexture9* target = Texture(8, 8, std::vector<uint32_t>(64, 0), D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET);
	IDirect3DSurface9* surface = NULL;
	target->GetSurfaceLevel(0, &surface);
	dev->SetRenderTarget(0, surface);
	dev->Clear(0, NULL, D3DCLEAR_TARGET, BLUE, 1.0f, 0);
	Quad(-0.5f, -0.5f, 7.5f, 3.5f, RED);
	dev->SetRenderTarget(0, back);
	dev->SetTexture(0, target);
	Quad(47.5f, -0.5f, 55.5f, 7.5f, WHITE, 0, 0, 1, 1);
	dev->SetTexture(0, NULL);

	EXPECT_EQ(Pixel(4, 4), RED);
	EXPECT_EQ(Pixel(20, 4), GREEN);
	EXPECT_EQ(Pixel(36, 4), BLUE);
	EXPECT_EQ(Pixel(52, 1), RED);
	EXPECT_EQ(Pixel(52, 6), BLUE);
	surface->Release();
	target->Release();
	texture->Release();
}

// A frame that reads a render-target texture drawn just before it, each with
// primitives enough to be shared out among the drawing threads, shows the
// texture's final pixels: the frame's bands wait for all of the texture's,
// whichever threads drew them and whether the texture is drawn while the frame
// is still kept or after.
TEST_F(D3D9Test, AFrameReadsTheFinalPixelsOfATextureDrawnJustBefore) {
	// Heavy layers of big tiles, then one of small plain tiles over them.
	const int SIZE = 256, BIG = 64, LAYERS = 100, SMALL = 16, TILES = SIZE / SMALL;
	auto colour = [](int tile) { return D3DCOLOR_ARGB(255, tile, 255 - tile, 90); };
	IDirect3DTexture9* noise = Texture(16, 16, RandomWords(3, 16 * 16));
	for (bool whole : { true, false })
		for (int threads : { 2, 4 }) {
			SCOPED_TRACE(testing::Message() << threads << " threads, whole frames " << whole);
			d3d9::SetDrawThreads(threads);
			d3d9::RedrawWholeFrames(whole);
			IDirect3DTexture9* target = Texture(SIZE, SIZE, std::vector<uint32_t>(SIZE * SIZE, 0), D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET);
			IDirect3DSurface9* surface = NULL;
			target->GetSurfaceLevel(0, &surface);
			// Filtered and blended tiles, a tile a draw, which take their time to
			// draw; then the plain ones, which are what stays.
			dev->SetRenderTarget(0, surface);
			dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
			dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
			dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
			dev->SetTexture(0, noise);
			for (int layer = 0; layer < LAYERS; layer++)
				for (int y = 0; y < SIZE; y += BIG)
					for (int x = 0; x < SIZE; x += BIG)
						Quad(x - 0.5f, y - 0.5f, x + BIG - 0.5f, y + BIG - 0.5f, WHITE, 0, 0, 1, 1);
			dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
			dev->SetTexture(0, NULL);
			for (int tile = 0; tile < TILES * TILES; tile++) {
				float x = (float)(tile % TILES * SMALL), y = (float)(tile / TILES * SMALL);
				Quad(x - 0.5f, y - 0.5f, x + SMALL - 0.5f, y + SMALL - 0.5f, colour(tile));
			}
			// The texels of the texture's last rows, drawn last, one to a pixel of
			// the back buffer, in squares of 8.
			const int left = SIZE - W, top = SIZE - H;
			dev->SetRenderTarget(0, back);
			dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
			dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
			dev->SetTexture(0, target);
			for (int y = 0; y < H; y += 8)
				for (int x = 0; x < W; x += 8)
					Quad(x - 0.5f, y - 0.5f, x + 7.5f, y + 7.5f, WHITE, (float)(left + x) / SIZE, (float)(top + y) / SIZE,
						(float)(left + x + 8) / SIZE, (float)(top + y + 8) / SIZE);
			dev->SetTexture(0, NULL);
			std::vector<uint32_t> pixels = Pixels(back);
			size_t differing = 0, first = 0;
			for (int y = 0; y < H; y++)
				for (int x = 0; x < W; x++)
					if (pixels[(size_t)y * W + x] != colour((top + y) / SMALL * TILES + (left + x) / SMALL) && differing++ == 0)
						first = (size_t)y * W + x;
			EXPECT_EQ(differing, 0u) << "first at " << first % W << ", " << first / W << ": " << std::hex << pixels[first];
			surface->Release();
			target->Release();
		}
	dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
	noise->Release();
}

// What one frame of PresentedFramesRedrawWhatDiffers changes from the frame before.
enum class FrameChange { None, SpriteMoved, TriangleShaded, TextureRewritten, DrawLeftOut, DrawAdded, ViewportCut, BlendChanged, ClearColour, TwoCorners, OneOfManyMoved, DrawInsertedFirst };

// A frame is drawn only where its draws differ from the last frame's, and what it
// shows is to the bit what drawing it whole shows: overlapping draws, a texture
// written anew under the same draws, draws added or left out, on one thread and four.
TEST_F(D3D9Test, PresentedFramesRedrawWhatDiffers) {
	struct Case {
		FrameChange change;
		// The rectangle the second frame must show anew, and how many rectangles
		// at most show it (0: nothing is shown anew).
		int left, top, right, bottom;
		size_t most;
	};
	const Case cases[] = {
		{ FrameChange::None, 0, 0, 0, 0, 0 },
		{ FrameChange::SpriteMoved, 2, 3, 21, 22, 1 },
		{ FrameChange::TriangleShaded, 30, 5, 60, 40, 1 },
		{ FrameChange::TextureRewritten, 2, 3, 20, 21, 1 },
		{ FrameChange::DrawLeftOut, 48, 38, 53, 43, 1 },
		{ FrameChange::DrawAdded, 5, 35, 12, 45, 1 },
		{ FrameChange::ViewportCut, 50, 5, 60, 40, 1 },
		{ FrameChange::BlendChanged, 30, 5, 60, 40, 1 },
		{ FrameChange::ClearColour, 0, 0, W, H, 1 },
		// Two changes far apart are two rectangles, not the one around both.
		{ FrameChange::TwoCorners, 48, 38, 53, 43, 2 },
		// One quad of a draw of many moved, a draw put before all the others: only that is drawn anew.
		{ FrameChange::OneOfManyMoved, 42, 26, 49, 32, 1 },
		{ FrameChange::DrawInsertedFirst, 56, 2, 62, 8, 1 },
	};
	std::vector<uint32_t> spriteWords = RandomWords(3, 8 * 8), glyphWords = RandomWords(4, 16 * 16);
	auto scene = [&](FrameChange change, IDirect3DTexture9* sprite, IDirect3DTexture9* glyph) {
		dev->Clear(0, NULL, D3DCLEAR_TARGET, change == FrameChange::ClearColour ? D3DCOLOR_ARGB(255, 30, 40, 51) :
			D3DCOLOR_ARGB(255, 30, 40, 50), 1.0f, 0);
		dev->SetTexture(0, NULL);
		if (change == FrameChange::DrawInsertedFirst)
			Quad(56, 2, 62, 8, D3DCOLOR_ARGB(255, 250, 0, 0));
		std::vector<Vtx> row;
		for (float x : { 2.0f, 22.0f, change == FrameChange::OneOfManyMoved ? 43.0f : 42.0f, 56.0f }) {
			Vtx a = V(x, 26, D3DCOLOR_ARGB(180, 0, 200, 100)), b = V(x + 6, 26, D3DCOLOR_ARGB(180, 0, 200, 100));
			Vtx c = V(x + 6, 32, D3DCOLOR_ARGB(180, 0, 200, 100)), d = V(x, 32, D3DCOLOR_ARGB(180, 0, 200, 100));
			row.insert(row.end(), { a, b, c, a, c, d });
		}
		Draw(D3DPT_TRIANGLELIST, row, 8);
		dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
		dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
		float shift = (change == FrameChange::SpriteMoved || change == FrameChange::TwoCorners) ? 1.0f : 0.0f;
		dev->SetTexture(0, sprite);
		Quad(2.5f + shift, 3.5f, 19.5f + shift, 20.5f, WHITE, 0, 0, 1, 1);
		// Over the sprite and under the triangle.
		dev->SetTexture(0, glyph);
		Quad(10.0f, 10.0f, 41.3f, 30.7f, D3DCOLOR_ARGB(200, 255, 255, 255), 0, 0, 1, 1);
		dev->SetTexture(0, NULL);
		if (change == FrameChange::BlendChanged) {
			dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
			dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
		}
		D3DVIEWPORT9 cut = { 0, 0, 50, (DWORD)H, 0.0f, 1.0f }, whole = { 0, 0, (DWORD)W, (DWORD)H, 0.0f, 1.0f };
		if (change == FrameChange::ViewportCut)
			dev->SetViewport(&cut);
		D3DCOLOR third = change == FrameChange::TriangleShaded ? D3DCOLOR_ARGB(128, 0, 0, 255) : D3DCOLOR_ARGB(128, 0, 255, 0);
		Draw(D3DPT_TRIANGLELIST, { V(30, 5, D3DCOLOR_ARGB(255, 255, 0, 0)), V(60, 10, D3DCOLOR_ARGB(60, 0, 90, 200)), V(45, 40, third) }, 1);
		dev->SetViewport(&whole);
		dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
		dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
		if (change != FrameChange::DrawLeftOut && change != FrameChange::TwoCorners) {
			dev->SetRenderState(D3DRS_POINTSIZE, FloatBits(3.0f));
			Draw(D3DPT_POINTLIST, { V(50.5f, 40.5f, D3DCOLOR_ARGB(255, 250, 250, 0)) }, 1);
			dev->SetRenderState(D3DRS_POINTSIZE, FloatBits(1.0f));
		}
		if (change == FrameChange::DrawAdded)
			Quad(5, 35, 12, 45, D3DCOLOR_ARGB(150, 200, 10, 10));
	};
	// The rectangles shown anew, as left, top, right, bottom.
	auto presented = [&]() {
		chain->Present(NULL, NULL, NULL, NULL, 0);
		std::vector<std::vector<int> > rects;
		for (const RECT& r : d3d9::Access::PresentedRects(chain))
			rects.push_back({ (int)r.left, (int)r.top, (int)r.right, (int)r.bottom });
		return rects;
	};
	const std::vector<std::vector<int> > wholeFrame = { { 0, 0, W, H } };
	for (int threads : { 1, 4 }) {
		d3d9::SetDrawThreads(threads);
		for (const Case& c : cases) {
			SCOPED_TRACE(testing::Message() << threads << " threads, change " << (int)c.change);
			IDirect3DTexture9* sprite = Texture(8, 8, spriteWords);
			IDirect3DTexture9* glyph = Texture(16, 16, glyphWords);
			// The frame as drawn whole.
			d3d9::RedrawWholeFrames(true);
			if (c.change == FrameChange::TextureRewritten)
				Fill(sprite, 8, 8, glyphWords);
			scene(c.change, sprite, glyph);
			EXPECT_EQ(presented(), wholeFrame);
			std::vector<uint32_t> expected = Pixels(back);
			if (c.change == FrameChange::TextureRewritten)
				Fill(sprite, 8, 8, spriteWords);

			// The frame after the one without the change.
			d3d9::RedrawWholeFrames(false);
			scene(FrameChange::None, sprite, glyph);
			EXPECT_EQ(presented(), wholeFrame);
			if (c.change == FrameChange::TextureRewritten)
				Fill(sprite, 8, 8, glyphWords);
			scene(c.change, sprite, glyph);
			std::vector<std::vector<int> > rects = presented();
			// The change is shown, and little more than the change.
			EXPECT_LE(rects.size(), c.most);
			int area = 0;
			for (const std::vector<int>& r : rects)
				area += (r[2] - r[0]) * (r[3] - r[1]);
			for (int y = c.top; y < c.bottom; y++)
				for (int x = c.left; x < c.right; x++)
					EXPECT_TRUE(std::any_of(rects.begin(), rects.end(), [&](const std::vector<int>& r) {
						return r[0] <= x && x < r[2] && r[1] <= y && y < r[3];
					})) << x << ", " << y << " is not shown";
			if (c.change != FrameChange::ClearColour)
				EXPECT_LT(area, W * H / 2);
			if (c.change == FrameChange::TwoCorners)
				EXPECT_EQ(rects.size(), 2u);
			if (c.change == FrameChange::OneOfManyMoved || c.change == FrameChange::DrawInsertedFirst)
				EXPECT_LT(area, W * H / 8);
			std::vector<uint32_t> shown = Pixels(back);
			size_t differing = 0, first = 0;
			for (size_t i = 0; i < shown.size(); i++)
				if (shown[i] != expected[i] && differing++ == 0)
					first = i;
			EXPECT_EQ(differing, 0u) << "first at " << first % W << ", " << first / W;

			dev->SetTexture(0, NULL);
			sprite->Release();
			glyph->Release();
			// The back buffer read: the next frame is drawn whole.
			scene(FrameChange::None, nullptr, nullptr);
			EXPECT_EQ(presented(), wholeFrame);
		}
	}
}

// What the second frame of TextureTargetFramesRedrawWhatDiffers changes in the
// render-target texture from the first.
enum class TargetChange { None, SpriteMoved, SpriteRewritten, ClearColour, TargetWrittenBetween, SpotRecoloured };

// A render-target texture's frame is drawn only where its draws differ from its
// last; one the same as the last leaves the texture as it was, so that the back
// buffer that shows it shows nothing anew, and one that changes a few texels
// inside it has the back buffer show anew only the pixels that sample them. What
// both show is to the bit what drawing them whole shows, on one thread and four,
// with the texture shown larger, smaller and much smaller, its texels filtered or not.
TEST_F(D3D9Test, TextureTargetFramesRedrawWhatDiffers) {
	struct Case {
		TargetChange change;
		// Whether the back buffer shows the texture's whole quad anew, or only
		// around the texels that changed.
		bool shown;
	};
	const Case cases[] = {
		{ TargetChange::None, false },
		{ TargetChange::SpriteMoved, true },
		// The same draws of a sprite whose texels were written anew.
		{ TargetChange::SpriteRewritten, true },
		{ TargetChange::ClearColour, true },
		// The texture's pixels written through a lock between the two frames.
		{ TargetChange::TargetWrittenBetween, true },
		// A square of texels inside the texture in another colour.
		{ TargetChange::SpotRecoloured, false },
	};
	const int T = 32, SPOT0 = 14, SPOT1 = 18;
	std::vector<uint32_t> spriteWords = RandomWords(5, 8 * 8), otherWords = RandomWords(6, 8 * 8);
	// The texture's quad on the back buffer runs from 2 to 2 + side.
	auto scene = [&](TargetChange change, IDirect3DTexture9* sprite, IDirect3DTexture9* target, IDirect3DSurface9* surface, float side) {
		dev->Clear(0, NULL, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 30, 40, 50), 1.0f, 0);
		dev->SetRenderTarget(0, surface);
		dev->Clear(0, NULL, D3DCLEAR_TARGET, change == TargetChange::ClearColour ? D3DCOLOR_ARGB(255, 9, 8, 8) :
			D3DCOLOR_ARGB(255, 9, 8, 7), 1.0f, 0);
		float shift = change == TargetChange::SpriteMoved ? 1.0f : 0.0f;
		dev->SetTexture(0, sprite);
		Quad(2.5f + shift, 3.5f, 19.5f + shift, 20.5f, WHITE, 0, 0, 1, 1);
		dev->SetTexture(0, NULL);
		Draw(D3DPT_TRIANGLELIST, { V(10, 5, D3DCOLOR_ARGB(200, 255, 0, 0)), V(30, 12, D3DCOLOR_ARGB(60, 0, 90, 200)),
			V(16, 30, D3DCOLOR_ARGB(128, 0, 255, 0)) }, 1);
		Quad(SPOT0 - 0.5f, SPOT0 - 0.5f, SPOT1 - 0.5f, SPOT1 - 0.5f,
			change == TargetChange::SpotRecoloured ? D3DCOLOR_ARGB(255, 250, 250, 10) : D3DCOLOR_ARGB(255, 10, 250, 250));
		dev->SetRenderTarget(0, back);
		// The texture shown at another size, as the game view shows the map's.
		dev->SetTexture(0, target);
		Quad(2.0f, 2.0f, 2.0f + side, 2.0f + side, WHITE, 0, 0, 1, 1);
		dev->SetTexture(0, NULL);
		Quad(50, 5, 60, 15, D3DCOLOR_ARGB(150, 200, 10, 10));
	};
	auto presented = [&]() {
		chain->Present(NULL, NULL, NULL, NULL, 0);
		return d3d9::Access::PresentedRects(chain);
	};
	auto shows = [](const std::vector<RECT>& rects, int x, int y) {
		return std::any_of(rects.begin(), rects.end(), [&](const RECT& r) {
			return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
		});
	};
	for (int threads : { 1, 4 })
		for (float side : { 40.0f, 24.0f, 8.0f })
			for (D3DTEXTUREFILTERTYPE filter : { D3DTEXF_POINT, D3DTEXF_LINEAR }) {
				d3d9::SetDrawThreads(threads);
				dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
				dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
				const int end = 2 + (int)side;
				for (const Case& c : cases) {
					SCOPED_TRACE(testing::Message() << threads << " threads, side " << side << ", filter " << filter << ", change " << (int)c.change);
					IDirect3DTexture9* sprite = Texture(8, 8, spriteWords);
					IDirect3DTexture9* target = Texture(T, T, std::vector<uint32_t>(T * T, 0), D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET);
					IDirect3DSurface9* surface = NULL;
					ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
					// Both frames as drawn whole.
					d3d9::RedrawWholeFrames(true);
					if (c.change == TargetChange::SpriteRewritten)
						Fill(sprite, 8, 8, otherWords);
					scene(c.change, sprite, target, surface, side);
					presented();
					std::vector<uint32_t> expected = Pixels(back), expectedTarget = Pixels(surface);
					if (c.change == TargetChange::SpriteRewritten)
						Fill(sprite, 8, 8, spriteWords);

					d3d9::RedrawWholeFrames(false);
					scene(TargetChange::None, sprite, target, surface, side);
					presented();
					if (c.change == TargetChange::SpriteRewritten)
						Fill(sprite, 8, 8, otherWords);
					if (c.change == TargetChange::TargetWrittenBetween)
						Fill(target, T, T, RandomWords(7, T * T));
					scene(c.change, sprite, target, surface, side);
					std::vector<RECT> rects = presented();
					if (c.shown) {
						for (int y = 2; y < end; y++)
							for (int x = 2; x < end; x++)
								EXPECT_TRUE(shows(rects, x, y)) << x << ", " << y << " is not shown";
					} else if (c.change == TargetChange::SpotRecoloured) {
						// The spot's pixels, and few more than a filter's reach around them.
						int area = 0;
						for (const RECT& r : rects)
							area += (r.right - r.left) * (r.bottom - r.top);
						int from = 2 + (int)(SPOT0 * side / T), to = 2 + (int)std::ceil(SPOT1 * side / T);
						for (int y = from; y < to; y++)
							for (int x = from; x < to; x++)
								EXPECT_TRUE(shows(rects, x, y)) << x << ", " << y << " is not shown";
						// Eight pixels for 32 texels: each pixel takes in four by four
						// texels, and the reach of its filter most of the quad.
						if (side > 8.0f)
							EXPECT_LT(area, (int)(side * side / 2));
					} else {
						EXPECT_TRUE(rects.empty());
					}
					EXPECT_EQ(Pixels(back), expected);
					EXPECT_EQ(Pixels(surface), expectedTarget);

					surface->Release();
					target->Release();
					sprite->Release();
				}
			}
}

// A kept frame is drawn before what it reads changes: a texture written over or
// let go after a draw from it, a render target drawn into again, the back buffer
// read; on one thread and four, with the frame presented after.
TEST_F(D3D9Test, KeptFramesComeBeforeTheirTexturesChange) {
	const uint32_t RED = D3DCOLOR_ARGB(255, 255, 0, 0), GREEN = D3DCOLOR_ARGB(255, 0, 255, 0), BLUE = D3DCOLOR_ARGB(255, 0, 0, 255);
	for (int threads : { 1, 4 }) {
		SCOPED_TRACE(threads);
		d3d9::SetDrawThreads(threads);
		chain->Present(NULL, NULL, NULL, NULL, 0);
		dev->Clear(0, NULL, D3DCLEAR_TARGET, BLACK, 1.0f, 0);
		IDirect3DTexture9* target = Texture(8, 8, std::vector<uint32_t>(64, 0), D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET);
		IDirect3DSurface9* surface = NULL;
		target->GetSurfaceLevel(0, &surface);
		IDirect3DTexture9* texture = Texture(8, 8, std::vector<uint32_t>(64, RED));
		dev->SetTexture(0, texture);
		Quad(-0.5f, -0.5f, 7.5f, 7.5f, WHITE, 0, 0, 1, 1);
		// Drawn at once into another target in between: the frame still reads the texture.
		dev->SetRenderTarget(0, surface);
		dev->Clear(0, NULL, D3DCLEAR_TARGET, BLUE, 1.0f, 0);
		dev->SetRenderTarget(0, back);
		Fill(texture, 8, 8, std::vector<uint32_t>(64, GREEN));
		Quad(15.5f, -0.5f, 23.5f, 7.5f, WHITE, 0, 0, 1, 1);

		IDirect3DTexture9* gone = Texture(8, 8, std::vector<uint32_t>(64, BLUE));
		dev->SetTexture(0, gone);
		Quad(31.5f, -0.5f, 39.5f, 7.5f, WHITE, 0, 0, 1, 1);
		dev->SetTexture(0, NULL);
		gone->Release();
		for (uint32_t colour : { RED, GREEN }) {
			dev->SetRenderTarget(0, surface);
			dev->Clear(0, NULL, D3DCLEAR_TARGET, colour, 1.0f, 0);
			dev->SetRenderTarget(0, back);
			dev->SetTexture(0, target);
			Quad(colour == RED ? 47.5f : 55.5f, 7.5f, colour == RED ? 55.5f : 63.5f, 15.5f, WHITE, 0, 0, 1, 1);
			dev->SetTexture(0, NULL);
		}
		chain->Present(NULL, NULL, NULL, NULL, 0);

		EXPECT_EQ(Pixel(4, 4), RED);
		EXPECT_EQ(Pixel(20, 4), GREEN);
		EXPECT_EQ(Pixel(36, 4), BLUE);
		EXPECT_EQ(Pixel(52, 10), RED);
		EXPECT_EQ(Pixel(60, 10), GREEN);
		surface->Release();
		target->Release();
		texture->Release();
	}
}

TEST(D3D9Create, RefusesOtherVersionsAndBadArguments) {
	EXPECT_EQ(Direct3DCreate9(31), nullptr);
	IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
	ASSERT_NE(d3d, nullptr);
	D3DPRESENT_PARAMETERS pp;
	memset(&pp, 0, sizeof(pp));
	pp.BackBufferWidth = 100000;
	pp.BackBufferHeight = 10;
	IDirect3DDevice9* dev = NULL;
	EXPECT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, NULL, 0, &pp, &dev), D3DERR_INVALIDCALL);
	EXPECT_EQ(dev, nullptr);
	pp.BackBufferWidth = 16;
	ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, NULL, 0, &pp, &dev), D3D_OK);
	IDirect3DTexture9* texture = NULL;
	EXPECT_EQ(dev->CreateTexture(0, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, NULL), D3DERR_INVALIDCALL);
	EXPECT_EQ(dev->CreateTexture(16, 16, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &texture, NULL), D3DERR_INVALIDCALL);
	EXPECT_EQ(texture, nullptr);
	// A texture that is not a render target cannot become one.
	ASSERT_EQ(dev->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, NULL), D3D_OK);
	IDirect3DSurface9* surface = NULL;
	texture->GetSurfaceLevel(0, &surface);
	EXPECT_EQ(dev->SetRenderTarget(0, surface), D3DERR_INVALIDCALL);
	surface->Release();
	texture->Release();
	dev->Release();
	d3d->Release();
}

}

// With the pixels left out (as a benchmark times the rest of a frame) neither a
// clear nor a draw changes a pixel, whether draws are drawn when made or kept for
// the drawing threads; once they are drawn again, so is the next frame.
TEST_F(D3D9Test, NoPixelIsDrawnWhilePixelsAreLeftOut) {
	std::vector<Vtx> quad = { V(2, 2, 0xff20c040u), V(40, 2, 0xff20c040u), V(2, 30, 0xff20c040u),
		V(40, 2, 0xff20c040u), V(40, 30, 0xff20c040u), V(2, 30, 0xff20c040u) };
	dev->SetTexture(0, NULL);
	for (int threads : { 1, 4 }) {
		SCOPED_TRACE(testing::Message() << threads << " drawing threads");
		d3d9::SetDrawThreads(threads);
		dev->Clear(0, NULL, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 10, 20, 30), 1.0f, 0);
		chain->Present(NULL, NULL, NULL, NULL, 0);
		std::vector<uint32_t> before = Pixels(back);

		d3d9::DrawNoPixels(true);
		dev->Clear(0, NULL, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 200, 100, 0), 1.0f, 0);
		Draw(D3DPT_TRIANGLELIST, quad, 2);
		chain->Present(NULL, NULL, NULL, NULL, 0);
		EXPECT_EQ(Pixels(back), before);

		d3d9::DrawNoPixels(false);
		Draw(D3DPT_TRIANGLELIST, quad, 2);
		chain->Present(NULL, NULL, NULL, NULL, 0);
		std::vector<uint32_t> after = Pixels(back);
		EXPECT_EQ(after[(size_t)10 * W + 10] & 0xffffffu, 0x20c040u);
		EXPECT_EQ(after[(size_t)40 * W + 50], before[(size_t)40 * W + 50]);
	}
}
