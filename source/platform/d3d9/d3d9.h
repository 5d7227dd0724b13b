#ifndef __PLATFORM_D3D9_H_
#define __PLATFORM_D3D9_H_

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/const.h"
#include "platform/types.h"

// The Direct3D 9 interface the renderer draws through, implemented in software.
// Only what the renderer, the light map, the minimap and the map scene call is
// here, with the numbers and the behaviour they rely on. Every object is
// reference counted: Release gives it back when the count reaches zero.

typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int BOOL;
typedef int32_t HRESULT;
typedef uint32_t D3DCOLOR;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define D3D_OK ((HRESULT)0)
#define E_FAIL ((HRESULT)0x80004005)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define D3DERR_INVALIDCALL ((HRESULT)0x8876086C)
#define D3DERR_NOTAVAILABLE ((HRESULT)0x8876086A)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)

#define D3D_SDK_VERSION 32
#define D3DADAPTER_DEFAULT 0

#define D3DCOLOR_ARGB(a, r, g, b) \
	((D3DCOLOR)((((a) & 0xFF) << 24) | (((r) & 0xFF) << 16) | (((g) & 0xFF) << 8) | ((b) & 0xFF)))

#define D3DCREATE_SOFTWARE_VERTEXPROCESSING 0x00000020L
#define D3DPRESENT_INTERVAL_DEFAULT 0x00000000L
#define D3DPRESENT_INTERVAL_ONE 0x00000001L
#define D3DPRESENT_INTERVAL_IMMEDIATE 0x80000000L

#define D3DUSAGE_RENDERTARGET 0x00000001L

#define D3DCLEAR_TARGET 0x00000001L
#define D3DCLEAR_ZBUFFER 0x00000002L
#define D3DCLEAR_STENCIL 0x00000004L

#define D3DFVF_XYZRHW 0x004
#define D3DFVF_DIFFUSE 0x040
#define D3DFVF_TEX1 0x100

#define D3DLOCK_READONLY 0x00000010L
#define D3DLOCK_DISCARD 0x00002000L

// The window layer defines the rectangle of the other platform; here it is only
// named, so that both headers can meet in one file. Its members are left,
// top, right and bottom (LONG each), the right and bottom edges exclusive.
struct RECT;

struct D3DRECT {
	LONG x1;
	LONG y1;
	LONG x2;
	LONG y2;
};

enum D3DDEVTYPE {
	D3DDEVTYPE_HAL = 1,
	D3DDEVTYPE_REF = 2,
	D3DDEVTYPE_SW = 3,
};

enum D3DFORMAT {
	D3DFMT_UNKNOWN = 0,
	D3DFMT_A8R8G8B8 = 21,
	D3DFMT_X8R8G8B8 = 22,
	D3DFMT_A8B8G8R8 = 32,
};

enum D3DPOOL {
	D3DPOOL_DEFAULT = 0,
	D3DPOOL_MANAGED = 1,
	D3DPOOL_SYSTEMMEM = 2,
};

enum D3DRESOURCETYPE {
	D3DRTYPE_SURFACE = 1,
	D3DRTYPE_TEXTURE = 3,
	D3DRTYPE_VERTEXBUFFER = 6,
};

enum D3DMULTISAMPLE_TYPE {
	D3DMULTISAMPLE_NONE = 0,
};

enum D3DSWAPEFFECT {
	D3DSWAPEFFECT_DISCARD = 1,
	D3DSWAPEFFECT_FLIP = 2,
	D3DSWAPEFFECT_COPY = 3,
};

enum D3DBACKBUFFER_TYPE {
	D3DBACKBUFFER_TYPE_MONO = 0,
};

enum D3DPRIMITIVETYPE {
	D3DPT_POINTLIST = 1,
	D3DPT_LINELIST = 2,
	D3DPT_LINESTRIP = 3,
	D3DPT_TRIANGLELIST = 4,
	D3DPT_TRIANGLESTRIP = 5,
	D3DPT_TRIANGLEFAN = 6,
};

enum D3DRENDERSTATETYPE {
	D3DRS_SRCBLEND = 19,
	D3DRS_DESTBLEND = 20,
	D3DRS_CULLMODE = 22,
	D3DRS_ALPHABLENDENABLE = 27,
	D3DRS_LIGHTING = 137,
	D3DRS_POINTSIZE = 154,
};

enum D3DCULL {
	D3DCULL_NONE = 1,
	D3DCULL_CW = 2,
	D3DCULL_CCW = 3,
};

enum D3DBLEND {
	D3DBLEND_ZERO = 1,
	D3DBLEND_ONE = 2,
	D3DBLEND_SRCCOLOR = 3,
	D3DBLEND_INVSRCCOLOR = 4,
	D3DBLEND_SRCALPHA = 5,
	D3DBLEND_INVSRCALPHA = 6,
	D3DBLEND_DESTALPHA = 7,
	D3DBLEND_INVDESTALPHA = 8,
	D3DBLEND_DESTCOLOR = 9,
	D3DBLEND_INVDESTCOLOR = 10,
};

enum D3DSAMPLERSTATETYPE {
	D3DSAMP_ADDRESSU = 1,
	D3DSAMP_ADDRESSV = 2,
	D3DSAMP_MAGFILTER = 5,
	D3DSAMP_MINFILTER = 6,
};

enum D3DTEXTUREADDRESS {
	D3DTADDRESS_WRAP = 1,
	D3DTADDRESS_CLAMP = 3,
};

enum D3DTEXTUREFILTERTYPE {
	D3DTEXF_NONE = 0,
	D3DTEXF_POINT = 1,
	D3DTEXF_LINEAR = 2,
};

enum D3DTEXTURESTAGESTATETYPE {
	D3DTSS_COLOROP = 1,
	D3DTSS_COLORARG1 = 2,
	D3DTSS_COLORARG2 = 3,
	D3DTSS_ALPHAOP = 4,
	D3DTSS_ALPHAARG1 = 5,
	D3DTSS_ALPHAARG2 = 6,
};

enum D3DTEXTUREOP {
	D3DTOP_DISABLE = 1,
	D3DTOP_SELECTARG1 = 2,
	D3DTOP_SELECTARG2 = 3,
	D3DTOP_MODULATE = 4,
};

// Texture stage arguments.
#define D3DTA_DIFFUSE 0x00000000
#define D3DTA_CURRENT 0x00000001
#define D3DTA_TEXTURE 0x00000002

struct D3DPRESENT_PARAMETERS {
	UINT BackBufferWidth;
	UINT BackBufferHeight;
	D3DFORMAT BackBufferFormat;
	UINT BackBufferCount;
	D3DMULTISAMPLE_TYPE MultiSampleType;
	DWORD MultiSampleQuality;
	D3DSWAPEFFECT SwapEffect;
	HWND hDeviceWindow;
	BOOL Windowed;
	BOOL EnableAutoDepthStencil;
	D3DFORMAT AutoDepthStencilFormat;
	DWORD Flags;
	UINT FullScreen_RefreshRateInHz;
	UINT PresentationInterval;
};

struct D3DVIEWPORT9 {
	DWORD X;
	DWORD Y;
	DWORD Width;
	DWORD Height;
	float MinZ;
	float MaxZ;
};

struct D3DLOCKED_RECT {
	int Pitch;
	void* pBits;
};

struct D3DSURFACE_DESC {
	D3DFORMAT Format;
	D3DRESOURCETYPE Type;
	DWORD Usage;
	D3DPOOL Pool;
	D3DMULTISAMPLE_TYPE MultiSampleType;
	DWORD MultiSampleQuality;
	UINT Width;
	UINT Height;
};

namespace d3d9 {
struct DeviceState;
// The rasterizer's way into the objects' insides.
struct Access;
class Batch;

// The time a frame may take, in seconds, as the program's frame limit allows
// (0 or below: no limit). The device draws its frames on the calling thread alone
// while they take well under it there, since more threads cost more processor
// time for the same frame, and on its drawing threads when they do not, and
// always without a limit.
void SetFrameBudget(double seconds);
double FrameBudget();

// The lock of an object of the interface, taken again without waiting by the
// thread that holds it. A sprite's draw takes four (the device's and the vertex
// buffer's, held by the renderer from the fill to the draw so that the calls
// inside take them again, the texture's and the target's): taking a free one is
// one atomic exchange, giving it back one store, and taking one held already
// neither. Each is held for one call; a thread that finds it taken yields until
// it is free.
class ObjectLock {
public:
	ObjectLock() = default;
	ObjectLock(const ObjectLock&) = delete;
	ObjectLock& operator=(const ObjectLock&) = delete;

	void lock() {
		const void* self = Self();
		// Only this thread ever stores its own mark here, so a relaxed read sees
		// it exactly when this thread holds the lock.
		if (owner.load(std::memory_order_relaxed) == self) {
			depth++;
			return;
		}
		if (taken.exchange(true, std::memory_order_acquire))
			Wait();
		owner.store(self, std::memory_order_relaxed);
		depth = 1;
	}

	// Called only by the thread that holds the lock, once per lock().
	void unlock() {
		if (--depth != 0)
			return;
		owner.store(NULL, std::memory_order_relaxed);
		taken.store(false, std::memory_order_release);
	}

private:
	// A mark of the calling thread: the address of its own copy of a variable.
	static const void* Self() {
		static thread_local char mark;
		return &mark;
	}

	// Takes the lock that another thread holds, once that one gives it back.
	void Wait();

	std::atomic<bool> taken{ false };
	std::atomic<const void*> owner{ nullptr };
	unsigned int depth = 0;
};

// Holds an object's lock for the rest of a scope; one made empty takes none
// until one that holds a lock is moved into it.
class ObjectLockHold {
public:
	ObjectLockHold() : held(nullptr) { }
	explicit ObjectLockHold(ObjectLock& lock) : held(&lock) { lock.lock(); }
	ObjectLockHold(const ObjectLockHold&) = delete;
	ObjectLockHold& operator=(const ObjectLockHold&) = delete;
	~ObjectLockHold() {
		if (held)
			held->unlock();
	}

	// Inline where it is called: a draw takes its buffer's and its texture's
	// locks by it, and the call would cost as much as the take.
	__attribute__((always_inline)) void Take(ObjectLock& lock) {
		if (held)
			held->unlock();
		held = &lock;
		lock.lock();
	}

private:
	ObjectLock* held;
};
}

// The reference count every object of the interface shares.
class D3D9Object {
public:
	D3D9Object();
	virtual ~D3D9Object();

	ULONG AddRef();
	ULONG Release();

private:
	std::atomic<ULONG> refCount;
};

class IDirect3DDevice9;
class IDirect3DSwapChain9;
class IDirect3DTexture9;

// A picture of 32-bit pixels: a swap chain's back buffer or a texture level.
// Its reference count is its container's.
class IDirect3DSurface9 {
public:
	ULONG AddRef();
	ULONG Release();

	HRESULT GetDesc(D3DSURFACE_DESC* pDesc);
	HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags);
	HRESULT UnlockRect();

private:
	friend class IDirect3DDevice9;
	friend class IDirect3DSwapChain9;
	friend class IDirect3DTexture9;
	friend struct d3d9::Access;
	friend class d3d9::Batch;

	IDirect3DSurface9(D3D9Object* container, d3d9::ObjectLock* lock, UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool);

public:
	// Only its container destroys a surface.
	~IDirect3DSurface9();

private:

	D3D9Object* container;
	d3d9::ObjectLock* lockSurface;
	UINT width;
	UINT height;
	D3DFORMAT format;
	DWORD usage;
	D3DPOOL pool;
	int pitch;
	uint8_t* bits;
	bool locked;
	// Names what the pixels hold: a number taken anew whenever they may have
	// changed (unlocked after a lock, drawn into, cleared), and never given to any
	// other surface, so that what was worked out from them can be kept under it.
	// 0 after a draw into it until the next read takes the new number. Read and
	// written with the surface's lock held.
	std::atomic<uint64_t> version;
	// The device's draws kept to draw into this surface or from it, if any.
	std::atomic<d3d9::Batch*> pending{ nullptr };
	// A swap chain's back buffer: a device keeps its frames until they are presented.
	bool presented = false;
	// A render-target texture's level: a device keeps its frames until it draws
	// into another target.
	bool keptTexture = false;
	// The device's kept frames that read this surface as a texture, by their batch
	// and the number of the stretch of draws of each kind of frame (the back
	// buffer's, a texture's). Written with the device's lock held.
	const d3d9::Batch* heldBy = nullptr;
	uint64_t heldSerial[2] = { 0, 0 };
};

class IDirect3DBaseTexture9 : public D3D9Object { };

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
public:
	DWORD GetLevelCount();
	HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc);
	HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel);
	HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags);
	HRESULT UnlockRect(UINT Level);

private:
	friend class IDirect3DDevice9;
	friend struct d3d9::Access;

	IDirect3DTexture9(UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool);
	~IDirect3DTexture9();

	d3d9::ObjectLock lockTexture;
	IDirect3DSurface9* level0;
};

class IDirect3DVertexBuffer9 : public D3D9Object {
public:
	HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags);
	HRESULT Unlock();

private:
	friend class IDirect3DDevice9;
	friend struct d3d9::Access;

	IDirect3DVertexBuffer9(UINT length, DWORD fvf);
	~IDirect3DVertexBuffer9();

	d3d9::ObjectLock lockBuffer;
	UINT length;
	uint8_t* data;
	bool locked;
};

class IDirect3DSwapChain9 : public D3D9Object {
public:
	HRESULT GetBackBuffer(UINT iBackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface9** ppBackBuffer);
	HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* pPresentationParameters);
	// Shows the back buffer in the window; only whole-surface presents are supported.
	HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride, const void* pDirtyRegion, DWORD dwFlags);

private:
	friend class IDirect3DDevice9;
	friend struct d3d9::Access;

	IDirect3DSwapChain9(const D3DPRESENT_PARAMETERS& params, HWND focusWindow);
	~IDirect3DSwapChain9();

	d3d9::ObjectLock lockSwapChain;
	D3DPRESENT_PARAMETERS params;
	IDirect3DSurface9* backBuffer;
	// The rectangles of the window the last present changed.
	std::vector<RECT> changed;
};

class IDirect3DDevice9 : public D3D9Object {
public:
	HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pPresentationParameters, IDirect3DSwapChain9** ppSwapChain);
	HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture9** ppTexture, void* pSharedHandle);
	HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool, IDirect3DVertexBuffer9** ppVertexBuffer, void* pSharedHandle);

	HRESULT SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget);
	HRESULT GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget);
	HRESULT SetViewport(const D3DVIEWPORT9* pViewport);
	HRESULT GetViewport(D3DVIEWPORT9* pViewport);

	HRESULT SetFVF(DWORD FVF);
	HRESULT SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes, UINT Stride);
	HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value);
	HRESULT GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue);
	HRESULT SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value);
	HRESULT GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue);
	HRESULT SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value);
	HRESULT GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue);
	HRESULT SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture);
	HRESULT GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture);

	HRESULT BeginScene();
	HRESULT EndScene();
	// Clears the rectangles given (all of it without any) inside the viewport.
	HRESULT Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil);
	HRESULT DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount);

private:
	friend struct d3d9::Access;

	IDirect3DDevice9(HWND focusWindow, const D3DPRESENT_PARAMETERS& params);
	~IDirect3DDevice9();

	d3d9::ObjectLock lockDevice;
	d3d9::DeviceState* state;
};

class IDirect3D9 : public D3D9Object {
public:
	HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags, D3DPRESENT_PARAMETERS* pPresentationParameters, IDirect3DDevice9** ppReturnedDeviceInterface);

private:
	friend IDirect3D9* Direct3DCreate9(UINT SDKVersion);
	IDirect3D9() { }
};

typedef IDirect3D9* LPDIRECT3D9;
typedef IDirect3DDevice9* LPDIRECT3DDEVICE9;
typedef IDirect3DSwapChain9* LPDIRECT3DSWAPCHAIN9;
typedef IDirect3DSurface9* LPDIRECT3DSURFACE9;
typedef IDirect3DTexture9* LPDIRECT3DTEXTURE9;
typedef IDirect3DVertexBuffer9* LPDIRECT3DVERTEXBUFFER9;

// Null for any other interface version than 32.
IDirect3D9* Direct3DCreate9(UINT SDKVersion);

#endif
