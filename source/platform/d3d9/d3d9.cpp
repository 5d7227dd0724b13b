#include "platform/d3d9/d3d9.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

#include "core/allocator.h"
#include "platform/d3d9/batch.h"
#include "platform/d3d9/raster.h"
#include "platform/surface.h"

// The largest side of a texture or a back buffer.
static const UINT MAX_SIDE = 16384;
// Bytes added to every row of a picture: callers must copy at the reported
// pitch, as they would on a real device.
static const int PITCH_PADDING = 32;

// Content versions are handed out from one count for every surface, so that a
// version names one content of one surface for the life of the process.
static uint64_t NewVersion() {
	static std::atomic<uint64_t> next(1);
	return next++;
}

static bool KnownFormat(D3DFORMAT format) {
	return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8B8G8R8;
}


void d3d9::ObjectLock::Wait() {
	// The holders keep a lock for one call: most waits end after a few turns, and
	// a long draw on another thread is waited for asleep.
	for (int tries = 0;; tries++) {
		if (!taken.load(std::memory_order_relaxed) && !taken.exchange(true, std::memory_order_acquire))
			return;
		if (tries < 100)
			std::this_thread::yield();
		else
			std::this_thread::sleep_for(std::chrono::microseconds(50));
	}
}


D3D9Object::D3D9Object() : refCount(1) { }

D3D9Object::~D3D9Object() { }

ULONG D3D9Object::AddRef() {
	return ++refCount;
}

ULONG D3D9Object::Release() {
	ULONG count = --refCount;
	if (count == 0)
		delete_debug(this, M_PLACE);
	return count;
}


IDirect3DSurface9::IDirect3DSurface9(D3D9Object* container, d3d9::ObjectLock* lock, UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool) :
	container(container), lockSurface(lock), width(width), height(height), format(format), usage(usage), pool(pool),
	pitch((int)width * 4 + PITCH_PADDING), bits(NULL), locked(false), version(NewVersion()) {
	bits = new_debug_array<uint8_t>((size_t)pitch * height, M_PLACE);
}

IDirect3DSurface9::~IDirect3DSurface9() {
	d3d9::Batch::Settle(this);
	delete_debug_array(bits, M_PLACE);
}

ULONG IDirect3DSurface9::AddRef() {
	return container->AddRef();
}

ULONG IDirect3DSurface9::Release() {
	return container->Release();
}

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC* pDesc) {
	if (!pDesc)
		return D3DERR_INVALIDCALL;
	pDesc->Format = format;
	pDesc->Type = D3DRTYPE_SURFACE;
	pDesc->Usage = usage;
	pDesc->Pool = pool;
	pDesc->MultiSampleType = D3DMULTISAMPLE_NONE;
	pDesc->MultiSampleQuality = 0;
	pDesc->Width = width;
	pDesc->Height = height;
	return D3D_OK;
}

HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD) {
	{
		d3d9::ObjectLockHold lockClass(*lockSurface);
		if (!pLockedRect || locked)
			return D3DERR_INVALIDCALL;
		size_t offset = 0;
		if (pRect) {
			if (pRect->left < 0 || pRect->top < 0 || pRect->left >= pRect->right || pRect->top >= pRect->bottom ||
				(UINT)pRect->right > width || (UINT)pRect->bottom > height)
				return D3DERR_INVALIDCALL;
			offset = (size_t)pRect->top * pitch + (size_t)pRect->left * 4;
		}
		locked = true;
		pLockedRect->Pitch = pitch;
		pLockedRect->pBits = bits + offset;
	}
	// The draws kept that read or write it are drawn before the caller has its
	// pixels; locked, it takes no new ones in the meantime.
	d3d9::Batch::Settle(this);
	return D3D_OK;
}

HRESULT IDirect3DSurface9::UnlockRect() {
	d3d9::ObjectLockHold lockClass(*lockSurface);
	if (!locked)
		return D3DERR_INVALIDCALL;
	locked = false;
	// Whatever was written while it was locked is a new content.
	version = NewVersion();
	return D3D_OK;
}


IDirect3DTexture9::IDirect3DTexture9(UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool) : level0(NULL) {
	level0 = new(M_PLACE) IDirect3DSurface9(this, &lockTexture, width, height, format, usage, pool);
	level0->keptTexture = (usage & D3DUSAGE_RENDERTARGET) != 0;
}

IDirect3DTexture9::~IDirect3DTexture9() {
	delete_debug(level0, M_PLACE);
}

DWORD IDirect3DTexture9::GetLevelCount() {
	return 1;
}

HRESULT IDirect3DTexture9::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) {
	if (Level != 0)
		return D3DERR_INVALIDCALL;
	return level0->GetDesc(pDesc);
}

HRESULT IDirect3DTexture9::GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) {
	if (Level != 0 || !ppSurfaceLevel)
		return D3DERR_INVALIDCALL;
	AddRef();
	*ppSurfaceLevel = level0;
	return D3D_OK;
}

HRESULT IDirect3DTexture9::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
	if (Level != 0)
		return D3DERR_INVALIDCALL;
	return level0->LockRect(pLockedRect, pRect, Flags);
}

HRESULT IDirect3DTexture9::UnlockRect(UINT Level) {
	if (Level != 0)
		return D3DERR_INVALIDCALL;
	return level0->UnlockRect();
}


// The vertices' layout is the stream's, given to SetFVF; the buffer keeps only bytes.
IDirect3DVertexBuffer9::IDirect3DVertexBuffer9(UINT length, DWORD) : length(length), data(NULL), locked(false) {
	data = new_debug_array<uint8_t>(length, M_PLACE);
}

IDirect3DVertexBuffer9::~IDirect3DVertexBuffer9() {
	delete_debug_array(data, M_PLACE);
}

HRESULT IDirect3DVertexBuffer9::Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD) {
	d3d9::ObjectLockHold lockClass(lockBuffer);
	if (!ppbData || locked)
		return D3DERR_INVALIDCALL;
	// A size of 0 locks everything from the offset on.
	if (OffsetToLock > length || (SizeToLock != 0 && SizeToLock > length - OffsetToLock)) {
		*ppbData = NULL;
		return D3DERR_INVALIDCALL;
	}
	locked = true;
	*ppbData = data + OffsetToLock;
	return D3D_OK;
}

HRESULT IDirect3DVertexBuffer9::Unlock() {
	d3d9::ObjectLockHold lockClass(lockBuffer);
	if (!locked)
		return D3DERR_INVALIDCALL;
	locked = false;
	return D3D_OK;
}


IDirect3DSwapChain9::IDirect3DSwapChain9(const D3DPRESENT_PARAMETERS& parameters, HWND focusWindow) : params(parameters), backBuffer(NULL) {
	if (!params.hDeviceWindow)
		params.hDeviceWindow = focusWindow;
	// A windowed swap chain without a size takes the window's client area.
	if (params.BackBufferWidth == 0 || params.BackBufferHeight == 0) {
		int w = 0, h = 0;
		PlatformGetClientSize(params.hDeviceWindow, &w, &h);
		if (params.BackBufferWidth == 0)
			params.BackBufferWidth = (UINT)std::max(w, 1);
		if (params.BackBufferHeight == 0)
			params.BackBufferHeight = (UINT)std::max(h, 1);
	}
	if (params.BackBufferFormat == D3DFMT_UNKNOWN)
		params.BackBufferFormat = D3DFMT_X8R8G8B8;
	if (params.BackBufferCount == 0)
		params.BackBufferCount = 1;
	backBuffer = new(M_PLACE) IDirect3DSurface9(this, &lockSwapChain, params.BackBufferWidth, params.BackBufferHeight,
		params.BackBufferFormat, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
	backBuffer->presented = true;
}

IDirect3DSwapChain9::~IDirect3DSwapChain9() {
	delete_debug(backBuffer, M_PLACE);
}

HRESULT IDirect3DSwapChain9::GetBackBuffer(UINT iBackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface9** ppBackBuffer) {
	if (iBackBuffer != 0 || Type != D3DBACKBUFFER_TYPE_MONO || !ppBackBuffer)
		return D3DERR_INVALIDCALL;
	AddRef();
	*ppBackBuffer = backBuffer;
	return D3D_OK;
}

HRESULT IDirect3DSwapChain9::GetPresentParameters(D3DPRESENT_PARAMETERS* pPresentationParameters) {
	if (!pPresentationParameters)
		return D3DERR_INVALIDCALL;
	*pPresentationParameters = params;
	return D3D_OK;
}

HRESULT IDirect3DSwapChain9::Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride, const void*, DWORD) {
	if (pSourceRect || pDestRect)
		return D3DERR_INVALIDCALL;
	HWND window = hDestWindowOverride ? hDestWindowOverride : params.hDeviceWindow;
	// The device draws the frame kept where it differs from the last one, and
	// only those rectangles are shown anew.
	std::vector<RECT> rects;
	d3d9::Batch::Present(backBuffer, rects);
	d3d9::ObjectLockHold lockClass(lockSwapChain);
	changed = rects;
	d3d9::Picture picture = d3d9::Access::SurfacePicture(backBuffer);
	// The window takes A8R8G8B8 and ignores alpha (X8R8G8B8 is stored with an
	// opaque alpha byte anyway); only the swapped order is turned round first.
	if (picture.swapRB) {
		std::vector<uint32_t> converted((size_t)picture.width * picture.height);
		for (int y = 0; y < picture.height; y++) {
			for (int x = 0; x < picture.width; x++) {
				uint32_t c;
				memcpy(&c, picture.bits + (size_t)y * picture.pitch + (size_t)x * 4, 4);
				c = (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16);
				converted[(size_t)y * picture.width + x] = c;
			}
		}
		return PlatformPresentPicture(window, converted.data(), picture.width, picture.height, picture.width * 4, changed.data(), (int)changed.size()) ? D3D_OK : E_FAIL;
	}
	return PlatformPresentPicture(window, (const uint32_t*)picture.bits, picture.width, picture.height, picture.pitch, changed.data(), (int)changed.size()) ? D3D_OK : E_FAIL;
}

namespace d3d9 {


IDirect3DDevice9* Access::NewDevice(HWND focusWindow, const D3DPRESENT_PARAMETERS& params) {
	return new(M_PLACE) IDirect3DDevice9(focusWindow, params);
}

void Access::SetSurfacePicture(IDirect3DSurface9* surface, Picture& picture) {
	picture.bits = surface->bits;
	picture.width = (int)surface->width;
	picture.height = (int)surface->height;
	picture.pitch = surface->pitch;
	picture.swapRB = (surface->format == D3DFMT_A8B8G8R8);
	picture.noAlpha = (surface->format == D3DFMT_X8R8G8B8);
	picture.version = 0;
}

Picture Access::SurfacePicture(IDirect3DSurface9* surface) {
	Picture picture;
	SetSurfacePicture(surface, picture);
	return picture;
}

ObjectLock* Access::SurfaceLock(IDirect3DSurface9* surface) {
	return surface->lockSurface;
}

uint64_t Access::SurfaceVersion(IDirect3DSurface9* surface) {
	uint64_t version = surface->version.load(std::memory_order_relaxed);
	if (version == 0) {
		version = NewVersion();
		surface->version.store(version, std::memory_order_relaxed);
	}
	return version;
}

void Access::SurfaceRestored(IDirect3DSurface9* surface, uint64_t version) {
	surface->version.store(version, std::memory_order_relaxed);
}

void Access::SurfaceChanged(IDirect3DSurface9* surface) {
	// The number is taken when the version is next read: every draw changes its
	// target, and a locked count after each would wait for all its pixels' stores.
	surface->version.store(0, std::memory_order_relaxed);
}

IDirect3DSurface9* Access::TextureLevel(IDirect3DTexture9* texture) {
	return texture->level0;
}

UINT Access::SurfaceWidth(IDirect3DSurface9* surface) {
	return surface->width;
}

UINT Access::SurfaceHeight(IDirect3DSurface9* surface) {
	return surface->height;
}

std::vector<RECT> Access::PresentedRects(IDirect3DSwapChain9* chain) {
	ObjectLockHold lockClass(chain->lockSwapChain);
	return chain->changed;
}

}

namespace {

float DwordToFloat(DWORD value) {
	float f;
	memcpy(&f, &value, 4);
	return f;
}

DWORD FloatToDword(float value) {
	DWORD d;
	memcpy(&d, &value, 4);
	return d;
}

// The pipeline's state for one draw; false when nothing can be drawn.
__attribute__((noinline)) bool MakeRasterState(d3d9::DeviceState* s, d3d9::RasterState& rs, d3d9::Picture& texture) {
	if (!s->renderTarget)
		return false;
	d3d9::Access::SetSurfacePicture(s->renderTarget, rs.target);
	int64_t x1 = (int64_t)s->viewport.X + s->viewport.Width;
	int64_t y1 = (int64_t)s->viewport.Y + s->viewport.Height;
	rs.clipX0 = (int)std::min<int64_t>(s->viewport.X, rs.target.width);
	rs.clipY0 = (int)std::min<int64_t>(s->viewport.Y, rs.target.height);
	rs.clipX1 = (int)std::min<int64_t>(x1, rs.target.width);
	rs.clipY1 = (int)std::min<int64_t>(y1, rs.target.height);

	rs.blendEnable = (s->alphaBlendEnable != FALSE);
	rs.pipeline = s->pipeline;
	rs.pipelineSerial = d3d9::NewPipelineSerial();

	rs.texture = NULL;
	if (s->texture) {
		// The device holds a reference to the texture and so to its level.
		d3d9::Access::SetSurfacePicture(d3d9::Access::TextureLevel(s->texture), texture);
		rs.texture = &texture;
	}
	return true;
}

// The raster state of the device's states as they stand: made again only after
// one of them changed. Inline in every draw, the whole state made again out of line.
__attribute__((always_inline)) inline d3d9::RasterState* CurrentRasterState(d3d9::DeviceState* s) {
	if (!s->rasterValid) {
		if (!MakeRasterState(s, s->raster, s->rasterTexture))
			return NULL;
		s->rasterValid = true;
		s->rasterTextureValid = true;
	} else if (!s->rasterTextureValid) {
		// Sprites change the texture from draw to draw and nothing else.
		s->raster.texture = NULL;
		if (s->texture) {
			d3d9::Access::SetSurfacePicture(d3d9::Access::TextureLevel(s->texture), s->rasterTexture);
			s->raster.texture = &s->rasterTexture;
		}
		s->rasterTextureValid = true;
	}
	return &s->raster;
}

// The sampled texture's content version, read with its lock held. A texture
// that is also the draw's target changes under the draw: it gets none.
void StampTexture(d3d9::DeviceState* s, d3d9::Picture& texture) {
	if (!s->texture)
		return;
	IDirect3DSurface9* level0 = d3d9::Access::TextureLevel(s->texture);
	texture.version = (level0 == s->renderTarget) ? 0 : d3d9::Access::SurfaceVersion(level0);
}

bool ValidBlend(DWORD value) {
	return value >= D3DBLEND_ZERO && value <= D3DBLEND_INVDESTCOLOR;
}

bool ValidArgument(DWORD value) {
	return value == D3DTA_DIFFUSE || value == D3DTA_CURRENT || value == D3DTA_TEXTURE;
}

bool ValidOp(DWORD value) {
	return value >= D3DTOP_DISABLE && value <= D3DTOP_MODULATE;
}

}


IDirect3DDevice9::IDirect3DDevice9(HWND focusWindow, const D3DPRESENT_PARAMETERS& params) : state(NULL) {
	state = new(M_PLACE) d3d9::DeviceState();
	d3d9::DeviceState* s = state;
	s->focusWindow = focusWindow;
	// The device's own swap chain: its back buffer is the first render target.
	s->implicitSwapChain = new(M_PLACE) IDirect3DSwapChain9(params, focusWindow);
	s->implicitSwapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &s->renderTarget);
	s->viewport.X = 0;
	s->viewport.Y = 0;
	s->viewport.Width = d3d9::Access::SurfaceWidth(s->renderTarget);
	s->viewport.Height = d3d9::Access::SurfaceHeight(s->renderTarget);
	s->viewport.MinZ = 0.0f;
	s->viewport.MaxZ = 1.0f;
	s->inScene = false;

	s->fvf = 0;
	s->stream = NULL;
	s->streamOffset = 0;
	s->streamStride = 0;

	// The interface's defaults.
	s->pipeline.srcBlend = D3DBLEND_ONE;
	s->pipeline.destBlend = D3DBLEND_ZERO;
	s->pipeline.cullMode = D3DCULL_CCW;
	s->alphaBlendEnable = FALSE;
	s->lighting = TRUE;
	s->pointSize = FloatToDword(1.0f);

	s->pipeline.addressU = D3DTADDRESS_WRAP;
	s->pipeline.addressV = D3DTADDRESS_WRAP;
	s->pipeline.magFilter = D3DTEXF_POINT;
	s->pipeline.minFilter = D3DTEXF_POINT;

	s->pipeline.colorOp = D3DTOP_MODULATE;
	s->pipeline.colorArg1 = D3DTA_TEXTURE;
	s->pipeline.colorArg2 = D3DTA_CURRENT;
	s->pipeline.alphaOp = D3DTOP_SELECTARG1;
	s->pipeline.alphaArg1 = D3DTA_TEXTURE;
	s->pipeline.alphaArg2 = D3DTA_CURRENT;

	s->texture = NULL;
	s->rasterValid = false;
	s->rasterTextureValid = false;
	s->batch = new(M_PLACE) d3d9::Batch(lockDevice);
}

IDirect3DDevice9::~IDirect3DDevice9() {
	d3d9::DeviceState* s = state;
	// Draws what it kept.
	delete_debug(s->batch, M_PLACE);
	if (s->texture)
		s->texture->Release();
	if (s->stream)
		s->stream->Release();
	if (s->renderTarget)
		s->renderTarget->Release();
	s->implicitSwapChain->Release();
	delete_debug(s, M_PLACE);
}

HRESULT IDirect3DDevice9::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pPresentationParameters, IDirect3DSwapChain9** ppSwapChain) {
	if (!pPresentationParameters || !ppSwapChain)
		return D3DERR_INVALIDCALL;
	const D3DPRESENT_PARAMETERS& p = *pPresentationParameters;
	if (p.BackBufferWidth > MAX_SIDE || p.BackBufferHeight > MAX_SIDE ||
		(p.BackBufferFormat != D3DFMT_UNKNOWN && !KnownFormat(p.BackBufferFormat)))
		return D3DERR_INVALIDCALL;
	d3d9::ObjectLockHold lockClass(lockDevice);
	*ppSwapChain = new(M_PLACE) IDirect3DSwapChain9(p, state->focusWindow);
	return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture9** ppTexture, void*) {
	if (!ppTexture)
		return D3DERR_INVALIDCALL;
	*ppTexture = NULL;
	// One level is all the renderer asks for (0 would be a whole chain).
	if (Width == 0 || Height == 0 || Width > MAX_SIDE || Height > MAX_SIDE || Levels > 1 || !KnownFormat(Format))
		return D3DERR_INVALIDCALL;
	*ppTexture = new(M_PLACE) IDirect3DTexture9(Width, Height, Format, Usage, Pool);
	return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexBuffer(UINT Length, DWORD, DWORD FVF, D3DPOOL, IDirect3DVertexBuffer9** ppVertexBuffer, void*) {
	if (!ppVertexBuffer)
		return D3DERR_INVALIDCALL;
	*ppVertexBuffer = NULL;
	if (Length == 0 || Length > (64u << 20))
		return D3DERR_INVALIDCALL;
	*ppVertexBuffer = new(M_PLACE) IDirect3DVertexBuffer9(Length, FVF);
	return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) {
	if (RenderTargetIndex != 0 || !pRenderTarget || !(pRenderTarget->usage & D3DUSAGE_RENDERTARGET))
		return D3DERR_INVALIDCALL;
	d3d9::ObjectLockHold lockClass(lockDevice);
	state->batch->EndTextureFrame(pRenderTarget);
	state->batch->Submit();
	state->rasterValid = false;
	pRenderTarget->AddRef();
	if (state->renderTarget)
		state->renderTarget->Release();
	state->renderTarget = pRenderTarget;
	// A new render target brings a viewport over all of it.
	state->viewport.X = 0;
	state->viewport.Y = 0;
	state->viewport.Width = pRenderTarget->width;
	state->viewport.Height = pRenderTarget->height;
	state->viewport.MinZ = 0.0f;
	state->viewport.MaxZ = 1.0f;
	return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) {
	if (RenderTargetIndex != 0 || !ppRenderTarget)
		return D3DERR_INVALIDCALL;
	d3d9::ObjectLockHold lockClass(lockDevice);
	*ppRenderTarget = state->renderTarget;
	if (state->renderTarget)
		state->renderTarget->AddRef();
	return state->renderTarget ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* pViewport) {
	if (!pViewport)
		return D3DERR_INVALIDCALL;
	d3d9::ObjectLockHold lockClass(lockDevice);
	state->rasterValid = false;
	// A viewport reaching past the render target is kept as given and drawing
	// is cut at the target's edge.
	state->viewport = *pViewport;
	return D3D_OK;
}

HRESULT IDirect3DDevice9::GetViewport(D3DVIEWPORT9* pViewport) {
	if (!pViewport)
		return D3DERR_INVALIDCALL;
	d3d9::ObjectLockHold lockClass(lockDevice);
	*pViewport = state->viewport;
	return D3D_OK;
}

HRESULT IDirect3DDevice9::SetFVF(DWORD FVF) {
	d3d9::ObjectLockHold lockClass(lockDevice);
	state->fvf = FVF;
	return D3D_OK;
}

HRESULT IDirect3DDevice9::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes, UINT Stride) {
	if (StreamNumber != 0)
		return D3DERR_INVALIDCALL;
	d3d9::ObjectLockHold lockClass(lockDevice);
	if (pStreamData)
		pStreamData->AddRef();
	if (state->stream)
		state->stream->Release();
	state->stream = pStreamData;
	state->streamOffset = OffsetInBytes;
	state->streamStride = Stride;
	return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) {
	d3d9::ObjectLockHold lockClass(lockDevice);
	state->rasterValid = false;
	d3d9::DeviceState* s = state;
	switch (State) {
		case D3DRS_SRCBLEND:
		case D3DRS_DESTBLEND:
			if (!ValidBlend(Value))
				return D3DERR_INVALIDCALL;
			(State == D3DRS_SRCBLEND ? s->pipeline.srcBlend : s->pipeline.destBlend) = Value;
			return D3D_OK;
		case D3DRS_CULLMODE:
			if (Value < D3DCULL_NONE || Value > D3DCULL_CCW)
				return D3DERR_INVALIDCALL;
			s->pipeline.cullMode = Value;
			return D3D_OK;
		case D3DRS_ALPHABLENDENABLE:
			s->alphaBlendEnable = Value;
			return D3D_OK;
		// Pre-transformed vertices are never lit; the state is only kept.
		case D3DRS_LIGHTING:
			s->lighting = Value;
			return D3D_OK;
		case D3DRS_POINTSIZE:
			s->pointSize = Value;
			return D3D_OK;
	}
	return D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) {
	if (!pValue)
		return D3DERR_INVALIDCALL;
	d3d9::ObjectLockHold lockClass(lockDevice);
	d3d9::DeviceState* s = state;
	switch (State) {
		case D3DRS_SRCBLEND: *pValue = s->pipeline.srcBlend; return D3D_OK;
		case D3DRS_DESTBLEND: *pValue = s->pipeline.destBlend; return D3D_OK;
		case D3DRS_CULLMODE: *pValue = s->pipeline.cullMode; return D3D_OK;
		case D3DRS_ALPHABLENDENABLE: *pValue = s->alphaBlendEnable; return D3D_OK;
		case D3DRS_LIGHTING: *pValue = s->lighting; return D3D_OK;
		case D3DRS_POINTSIZE: *pValue = s->pointSize; return D3D_OK;
	}
	return D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) {
	if (Sampler != 0)
		return D3DERR_INVALIDCALL;
	d3d9::ObjectLockHold lockClass(lockDevice);
	state->rasterValid = false;
	d3d9::DeviceState* s = state;
	switch (Type) {
		case D3DSAMP_ADDRESSU:
		case D3DSAMP_ADDRESSV:
			if (Value != D3DTADDRESS_WRAP && Value != D3DTADDRESS_CLAMP)
				return D3DERR_INVALIDCALL;
			(Type == D3DSAMP_ADDRESSU ? s->pipeline.addressU : s->pipeline.addressV) = Value;
			return D3D_OK;
		case D3DSAMP_MAGFILTER:
		case D3DSAMP_MINFILTER:
			if (Value != D3DTEXF_POINT && Value != D3DTEXF_LINEAR)
				return D3DERR_INVALIDCALL;
			(Type == D3DSAMP_MAGFILTER ? s->pipeline.magFilter : s->pipeline.minFilter) = Value;
			return D3D_OK;
	}
	return D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) {
	if (Sampler != 0 || !pValue)
		return D3DERR_INVALIDCALL;
	d3d9::ObjectLockHold lockClass(lockDevice);
	d3d9::DeviceState* s = state;
	switch (Type) {
		case D3DSAMP_ADDRESSU: *pValue = s->pipeline.addressU; return D3D_OK;
		case D3DSAMP_ADDRESSV: *pValue = s->pipeline.addressV; return D3D_OK;
		case D3DSAMP_MAGFILTER: *pValue = s->pipeline.magFilter; return D3D_OK;
		case D3DSAMP_MINFILTER: *pValue = s->pipeline.minFilter; return D3D_OK;
	}
	return D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) {
	if (Stage != 0)
		return D3DERR_INVALIDCALL;
	d3d9::ObjectLockHold lockClass(lockDevice);
	state->rasterValid = false;
	d3d9::DeviceState* s = state;
	DWORD* field = NULL;
	bool op = false;
	switch (Type) {
		case D3DTSS_COLOROP: field = &s->pipeline.colorOp; op = true; break;
		case D3DTSS_COLORARG1: field = &s->pipeline.colorArg1; break;
		case D3DTSS_COLORARG2: field = &s->pipeline.colorArg2; break;
		case D3DTSS_ALPHAOP: field = &s->pipeline.alphaOp; op = true; break;
		case D3DTSS_ALPHAARG1: field = &s->pipeline.alphaArg1; break;
		case D3DTSS_ALPHAARG2: field = &s->pipeline.alphaArg2; break;
	}
	if (!field || (op ? !ValidOp(Value) : !ValidArgument(Value)))
		return D3DERR_INVALIDCALL;
	*field = Value;
	return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) {
	if (Stage != 0 || !pValue)
		return D3DERR_INVALIDCALL;
	d3d9::ObjectLockHold lockClass(lockDevice);
	d3d9::DeviceState* s = state;
	switch (Type) {
		case D3DTSS_COLOROP: *pValue = s->pipeline.colorOp; return D3D_OK;
		case D3DTSS_COLORARG1: *pValue = s->pipeline.colorArg1; return D3D_OK;
		case D3DTSS_COLORARG2: *pValue = s->pipeline.colorArg2; return D3D_OK;
		case D3DTSS_ALPHAOP: *pValue = s->pipeline.alphaOp; return D3D_OK;
		case D3DTSS_ALPHAARG1: *pValue = s->pipeline.alphaArg1; return D3D_OK;
		case D3DTSS_ALPHAARG2: *pValue = s->pipeline.alphaArg2; return D3D_OK;
	}
	return D3DERR_INVALIDCALL;
}

void d3d9::Access::HoldTexture(d3d9::DeviceState* s, IDirect3DTexture9* texture) {
	if (texture == s->texture)
		return;
	if (texture)
		texture->AddRef();
	if (s->texture)
		s->texture->Release();
	s->texture = texture;
	s->rasterTextureValid = false;
}

HRESULT IDirect3DDevice9::SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) {
	if (Stage != 0)
		return D3DERR_INVALIDCALL;
	d3d9::ObjectLockHold lockClass(lockDevice);
	// Textures are the only kind of base texture there is.
	d3d9::Access::HoldTexture(state, static_cast<IDirect3DTexture9*>(pTexture));
	return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) {
	if (Stage != 0 || !ppTexture)
		return D3DERR_INVALIDCALL;
	d3d9::ObjectLockHold lockClass(lockDevice);
	*ppTexture = state->texture;
	if (state->texture)
		state->texture->AddRef();
	return D3D_OK;
}

HRESULT IDirect3DDevice9::BeginScene() {
	d3d9::ObjectLockHold lockClass(lockDevice);
	if (state->inScene)
		return D3DERR_INVALIDCALL;
	state->inScene = true;
	return D3D_OK;
}

HRESULT IDirect3DDevice9::EndScene() {
	d3d9::ObjectLockHold lockClass(lockDevice);
	if (!state->inScene)
		return D3DERR_INVALIDCALL;
	state->inScene = false;
	return D3D_OK;
}

HRESULT IDirect3DDevice9::Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float, DWORD) {
	if ((Count != 0 && !pRects) || Count > 65536)
		return D3DERR_INVALIDCALL;
	d3d9::ObjectLockHold lockClass(lockDevice);
	d3d9::RasterState rs;
	d3d9::Picture texture;
	if (!MakeRasterState(state, rs, texture))
		return D3DERR_INVALIDCALL;
	// There is no depth or stencil buffer: only the target can be cleared.
	if (!(Flags & D3DCLEAR_TARGET))
		return D3D_OK;
	d3d9::Batch& batch = *state->batch;
	if (Count == 0) {
		batch.Fill(state->renderTarget, rs, rs.clipX0, rs.clipY0, rs.clipX1, rs.clipY1, Color);
	} else {
		for (DWORD i = 0; i < Count; i++)
			batch.Fill(state->renderTarget, rs, pRects[i].x1, pRects[i].y1, pRects[i].x2, pRects[i].y2, Color);
	}
	d3d9::Access::SurfaceChanged(state->renderTarget);
	return D3D_OK;
}

namespace {

const DWORD FVF_PRETRANSFORMED = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
const UINT PRETRANSFORMED_STRIDE = 28;

d3d9::Vertex ReadVertex(const uint8_t* at) {
	static_assert(offsetof(d3d9::Vertex, y) == offsetof(d3d9::Vertex, x) + 4, "x and y are copied as a pair");
	static_assert(offsetof(d3d9::Vertex, u) == offsetof(d3d9::Vertex, color) + 4 && offsetof(d3d9::Vertex, v) == offsetof(d3d9::Vertex, u) + 4,
		"the colour and the texture coordinates are copied together");
	d3d9::Vertex v;
	// x and y in one store: the quad's corners are read back as pairs, and a
	// pair loaded over two separate stores waits for both to reach the cache.
	// The colour, u and v lie one after the other in both layouts.
	memcpy(&v.x, at, 8);
	memcpy(&v.color, at + 16, 12);
	return v;
}

// A vertex written as ReadVertex reads it, at depth 0 with a reciprocal w of 1,
// as the renderer writes its pretransformed vertices.
void WriteVertex(uint8_t* at, const d3d9::Vertex& v) {
	const float z = 0.0f, rhw = 1.0f;
	memcpy(at, &v.x, 8);
	memcpy(at + 8, &z, 4);
	memcpy(at + 12, &rhw, 4);
	memcpy(at + 16, &v.color, 12);
}

// The rectangle of the quad of two triangles a-b-c, a-c-d from the vertex
// buffer's bytes at (a, b, c, a, c, d), when its corners go from the top left
// round to the bottom left with one colour and texture coordinates that follow
// the axes, bit for bit: false otherwise.
bool ReadGlyphRect(const uint8_t* at, d3d9::GlyphRect& rect) {
	// x, y, z, rhw, colour, u, v.
	uint32_t a[7], b[7], c[7], d[7];
	memcpy(a, at, sizeof(a));
	memcpy(b, at + PRETRANSFORMED_STRIDE, sizeof(b));
	memcpy(c, at + 2 * PRETRANSFORMED_STRIDE, sizeof(c));
	memcpy(d, at + 5 * PRETRANSFORMED_STRIDE, sizeof(d));
	uint32_t differ = (b[0] ^ c[0]) | (b[1] ^ a[1]) | (d[0] ^ a[0]) | (d[1] ^ c[1]) | (b[4] ^ a[4]) | (c[4] ^ a[4]) | (d[4] ^ a[4]) |
		(b[5] ^ c[5]) | (b[6] ^ a[6]) | (d[5] ^ a[5]) | (d[6] ^ c[6]);
	if (differ != 0)
		return false;
	memcpy(&rect.x0, &a[0], 4);
	memcpy(&rect.y0, &a[1], 4);
	memcpy(&rect.x1, &c[0], 4);
	memcpy(&rect.y1, &c[1], 4);
	memcpy(&rect.u0, &a[5], 4);
	memcpy(&rect.v0, &a[6], 4);
	memcpy(&rect.u1, &c[5], 4);
	memcpy(&rect.v1, &c[6], 4);
	rect.color = a[4];
	return true;
}

// A triangle list from the vertex buffer's bytes at base, to out: two triangles
// a-b-c, a-c-d make a quad, as text and images send them; with glyphs, quads
// that are rectangles of one colour go as glyphs, a few at a time, in order.
template <class Out>
void EmitTriangleList(const Out& out, const uint8_t* base, UINT count, bool glyphs) {
	d3d9::GlyphRect run[8];
	size_t held = 0;
	UINT i = 0;
	for (; i + 1 < count; i += 2) {
		const uint8_t* at = base + (size_t)i * 3 * PRETRANSFORMED_STRIDE;
		bool quad = memcmp(at, at + 3 * PRETRANSFORMED_STRIDE, PRETRANSFORMED_STRIDE) == 0 &&
			memcmp(at + 2 * PRETRANSFORMED_STRIDE, at + 4 * PRETRANSFORMED_STRIDE, PRETRANSFORMED_STRIDE) == 0;
		if (glyphs && quad && ReadGlyphRect(at, run[held])) {
			if (++held == sizeof(run) / sizeof(run[0])) {
				out.Glyphs(run, held);
				held = 0;
			}
			continue;
		}
		if (held != 0) {
			out.Glyphs(run, held);
			held = 0;
		}
		if (quad) {
			out.Quad(ReadVertex(at), ReadVertex(at + PRETRANSFORMED_STRIDE), ReadVertex(at + 2 * PRETRANSFORMED_STRIDE),
				ReadVertex(at + 5 * PRETRANSFORMED_STRIDE));
		} else {
			out.Triangle(ReadVertex(at), ReadVertex(at + PRETRANSFORMED_STRIDE), ReadVertex(at + 2 * PRETRANSFORMED_STRIDE));
			out.Triangle(ReadVertex(at + 3 * PRETRANSFORMED_STRIDE), ReadVertex(at + 4 * PRETRANSFORMED_STRIDE),
				ReadVertex(at + 5 * PRETRANSFORMED_STRIDE));
		}
	}
	if (held != 0)
		out.Glyphs(run, held);
	if (i < count) {
		const uint8_t* at = base + (size_t)i * 3 * PRETRANSFORMED_STRIDE;
		out.Triangle(ReadVertex(at), ReadVertex(at + PRETRANSFORMED_STRIDE), ReadVertex(at + 2 * PRETRANSFORMED_STRIDE));
	}
}

// The primitives of a draw from the vertex buffer's bytes at base, handed to out
// (drawn at once or kept for later) one by one in order.
template <class Out>
void EmitPrimitives(const Out& out, D3DPRIMITIVETYPE type, const uint8_t* base, UINT count, float pointSize) {
	switch (type) {
		case D3DPT_POINTLIST:
			for (UINT i = 0; i < count; i++)
				out.Point(ReadVertex(base + (size_t)i * PRETRANSFORMED_STRIDE), pointSize);
			break;
		case D3DPT_TRIANGLELIST:
			EmitTriangleList(out, base, count, false);
			break;
		case D3DPT_TRIANGLEFAN: {
			d3d9::Vertex center = ReadVertex(base);
			if (count == 2) {
				out.Quad(center, ReadVertex(base + PRETRANSFORMED_STRIDE),
					ReadVertex(base + 2 * PRETRANSFORMED_STRIDE), ReadVertex(base + 3 * PRETRANSFORMED_STRIDE));
				break;
			}
			for (UINT i = 0; i < count; i++)
				out.Triangle(center, ReadVertex(base + (size_t)(i + 1) * PRETRANSFORMED_STRIDE),
					ReadVertex(base + (size_t)(i + 2) * PRETRANSFORMED_STRIDE));
			break;
		}
		default:
			break;
	}
}

// Triangles given as a list of vertices, to out.
template <class Out>
void EmitTriangles(const Out& out, const d3d9::Vertex* vertices, UINT triangleCount) {
	UINT i = 0;
	for (; i + 1 < triangleCount; i += 2) {
		const d3d9::Vertex* v = vertices + i * 3;
		if (memcmp(&v[0], &v[3], sizeof(d3d9::Vertex)) == 0 && memcmp(&v[2], &v[4], sizeof(d3d9::Vertex)) == 0) {
			out.Quad(v[0], v[1], v[2], v[5]);
		} else {
			out.Triangle(v[0], v[1], v[2]);
			out.Triangle(v[3], v[4], v[5]);
		}
	}
	if (i < triangleCount)
		out.Triangle(vertices[i * 3], vertices[i * 3 + 1], vertices[i * 3 + 2]);
}

// Whether the device's stream holds vertices a draw can read.
bool StreamDrawable(const d3d9::DeviceState* s) {
	return s->stream && s->fvf == FVF_PRETRANSFORMED && s->streamStride == PRETRANSFORMED_STRIDE;
}

}

const uint8_t* d3d9::Access::StreamVertices(d3d9::DeviceState* s, UINT startVertex, uint64_t vertexCount, d3d9::ObjectLockHold& hold) {
	IDirect3DVertexBuffer9* vb = s->stream;
	hold.Take(vb->lockBuffer);
	uint64_t first = (uint64_t)s->streamOffset + (uint64_t)startVertex * PRETRANSFORMED_STRIDE;
	if (vb->locked || first + vertexCount * PRETRANSFORMED_STRIDE > vb->length)
		return nullptr;
	return vb->data + first;
}

template <class Emit>
HRESULT d3d9::Access::DrawEmitted(d3d9::DeviceState* s, const Emit& emit) {
	if (!s->inScene)
		return D3DERR_INVALIDCALL;
	d3d9::RasterState* current = CurrentRasterState(s);
	if (!current)
		return D3DERR_INVALIDCALL;
	const d3d9::RasterState& rs = *current;
	d3d9::Picture& texture = s->rasterTexture;
	// Device, then texture, then render target: the order every draw takes.
	d3d9::ObjectLockHold lockTexture;
	if (s->texture) {
		lockTexture.Take(s->texture->lockTexture);
		if (s->texture->level0->locked)
			return D3DERR_INVALIDCALL;
	}
	StampTexture(s, texture);
	s->batch->Draw(s->renderTarget, rs, s->texture, emit);
	d3d9::Access::SurfaceChanged(s->renderTarget);
	return D3D_OK;
}

HRESULT IDirect3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) {
	d3d9::ObjectLockHold lockClass(lockDevice);
	d3d9::DeviceState* s = state;
	if (!s->inScene || !StreamDrawable(s))
		return D3DERR_INVALIDCALL;

	uint64_t vertexCount = 0;
	switch (PrimitiveType) {
		case D3DPT_POINTLIST: vertexCount = PrimitiveCount; break;
		case D3DPT_TRIANGLELIST: vertexCount = (uint64_t)PrimitiveCount * 3; break;
		case D3DPT_TRIANGLEFAN: vertexCount = PrimitiveCount == 0 ? 0 : (uint64_t)PrimitiveCount + 2; break;
		default: return D3DERR_INVALIDCALL;
	}
	if (vertexCount == 0)
		return D3D_OK;

	d3d9::ObjectLockHold lockBuffer;
	const uint8_t* base = d3d9::Access::StreamVertices(s, StartVertex, vertexCount, lockBuffer);
	if (!base)
		return D3DERR_INVALIDCALL;
	float size = DwordToFloat(s->pointSize);
	if (PrimitiveType == D3DPT_POINTLIST) {
		if (!(size >= 1.0f))
			size = 1.0f;
		size = std::min(size, 256.0f);
	}
	return d3d9::Access::DrawEmitted(s, [&](const auto& out) {
		EmitPrimitives(out, PrimitiveType, base, PrimitiveCount, size);
	});
}

HRESULT d3d9::Access::DrawGlyphs(IDirect3DDevice9* device, UINT startVertex, UINT triangleCount) {
	d3d9::ObjectLockHold lockClass(device->lockDevice);
	d3d9::DeviceState* s = device->state;
	if (!s->inScene || !StreamDrawable(s))
		return D3DERR_INVALIDCALL;
	if (triangleCount == 0)
		return D3D_OK;
	d3d9::ObjectLockHold lockBuffer;
	const uint8_t* base = StreamVertices(s, startVertex, (uint64_t)triangleCount * 3, lockBuffer);
	if (!base)
		return D3DERR_INVALIDCALL;
	// Glyphs go as glyphs, drawn at once or kept as glyphs for later (see Batch).
	return DrawEmitted(s, [&](const auto& out) {
		EmitTriangleList(out, base, triangleCount, true);
	});
}

HRESULT d3d9::Access::DrawTriangles(IDirect3DDevice9* device, const Vertex* vertices, UINT triangleCount) {
	d3d9::ObjectLockHold lockClass(device->lockDevice);
	return DrawEmitted(device->state, [&](const auto& out) {
		EmitTriangles(out, vertices, triangleCount);
	});
}

HRESULT d3d9::Access::DrawSprite(IDirect3DDevice9* device, IDirect3DVertexBuffer9* buffer, IDirect3DTexture9* texture,
	const Vertex corners[4], bool cut) {
	d3d9::ObjectLockHold lockClass(device->lockDevice);
	d3d9::DeviceState* s = device->state;
	if (cut) {
		const Vertex& a = corners[0];
		const Vertex& c = corners[2];
		if (OutsideViewport(s->viewport, std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y)))
			return D3D_OK;
	}
	{
		// Device, then buffer, as DrawPrimitive takes them; the draw below does
		// not read the buffer, so it is given back before it.
		d3d9::ObjectLockHold lockBuffer(buffer->lockBuffer);
		uint8_t* at = HeldBufferBytes(buffer, 0, 4 * PRETRANSFORMED_STRIDE);
		if (!at)
			return D3DERR_INVALIDCALL;
		for (int k = 0; k < 4; k++, at += PRETRANSFORMED_STRIDE)
			WriteVertex(at, corners[k]);
	}
	HoldTexture(s, texture);
	return DrawEmitted(s, [&](const auto& out) {
		out.Quad(corners[0], corners[1], corners[2], corners[3]);
	});
}

HRESULT d3d9::Access::DrawQuadList(IDirect3DDevice9* device, IDirect3DVertexBuffer9* buffer, IDirect3DTexture9* texture,
	const Vertex* corners, size_t quads) {
	d3d9::ObjectLockHold lockClass(device->lockDevice);
	// Device, then buffer, held to the draw as DrawPrimitive takes them.
	d3d9::ObjectLockHold lockBuffer(buffer->lockBuffer);
	if (quads == 0 || quads > buffer->length / (6 * PRETRANSFORMED_STRIDE))
		return D3DERR_INVALIDCALL;
	uint8_t* at = HeldBufferBytes(buffer, 0, quads * 6 * PRETRANSFORMED_STRIDE);
	if (!at)
		return D3DERR_INVALIDCALL;
	static const int order[6] = { 0, 1, 2, 0, 2, 3 };
	for (size_t q = 0; q < quads; q++)
		for (int k = 0; k < 6; k++, at += PRETRANSFORMED_STRIDE)
			WriteVertex(at, corners[q * 4 + order[k]]);
	d3d9::DeviceState* s = device->state;
	HoldTexture(s, texture);
	// DrawPrimitive would read the list back from the stream and find each pair
	// of triangles the quad of its corners: where the stream is this buffer from
	// its start, the corners go to the rasterizer as they are.
	if (!s->inScene || !StreamDrawable(s) || s->stream != buffer || s->streamOffset != 0)
		return device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, (UINT)(quads * 2));
	return DrawEmitted(s, [&](const auto& out) {
		for (size_t q = 0; q < quads; q++) {
			const Vertex* c = corners + q * 4;
			out.Quad(c[0], c[1], c[2], c[3]);
		}
	});
}

bool d3d9::Access::TextureOpaqueBlocks(IDirect3DTexture9* texture, OpaqueBlocks& blocks) {
	if (!texture)
		return false;
	IDirect3DSurface9* level = texture->level0;
	// Draws kept for it may still change its pixels, or read them before they
	// are drawn.
	if (level->pending.load(std::memory_order_acquire))
		return false;
	d3d9::ObjectLockHold holdLevel(*level->lockSurface);
	if (level->locked)
		return false;
	// Versions are never given twice: one number names the content of one surface.
	uint64_t version = SurfaceVersion(level);
	if (blocks.version == version && version != 0)
		return true;
	blocks.version = 0;
	if (!blocks.Of(SurfacePicture(level)))
		return false;
	blocks.version = version;
	return true;
}


HRESULT IDirect3D9::CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD, D3DPRESENT_PARAMETERS* pPresentationParameters, IDirect3DDevice9** ppReturnedDeviceInterface) {
	if (!ppReturnedDeviceInterface)
		return D3DERR_INVALIDCALL;
	*ppReturnedDeviceInterface = NULL;
	if (Adapter != D3DADAPTER_DEFAULT || DeviceType != D3DDEVTYPE_HAL || !pPresentationParameters)
		return D3DERR_INVALIDCALL;
	const D3DPRESENT_PARAMETERS& p = *pPresentationParameters;
	if (p.BackBufferWidth > MAX_SIDE || p.BackBufferHeight > MAX_SIDE ||
		(p.BackBufferFormat != D3DFMT_UNKNOWN && !KnownFormat(p.BackBufferFormat)))
		return D3DERR_INVALIDCALL;
	*ppReturnedDeviceInterface = d3d9::Access::NewDevice(hFocusWindow, p);
	return D3D_OK;
}

IDirect3D9* Direct3DCreate9(UINT SDKVersion) {
	if (SDKVersion != D3D_SDK_VERSION)
		return NULL;
	return new(M_PLACE) IDirect3D9();
}
