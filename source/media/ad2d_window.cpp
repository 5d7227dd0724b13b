#include "media/ad2d.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>
#include <gd.h>

#include "core/luascript.h"

#include "core/logger.h"
#include "core/tools.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/d3d9/raster.h"

#define D3DFVF_CUSTOMVERTEX (D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1)

COLOR AD2D_Window::_currentColor(1.0f, 1.0f, 1.0f, 1.0f);
APIMode AD2D_Window::_mode = API_OPENGL;
AD2D_Window* AD2D_Window::_window = NULL;
std::thread::id AD2D_Window::_mainThread;
MUTEX AD2D_Window::lockTasks;
AD2D_TaskPoster AD2D_Window::taskPoster;

uint64_t AD2D_Image::nextToken = 0;

MUTEX& AD2D_Image::ImagesLock() {
	static MUTEX* lock = new MUTEX;
	return *lock;
}

std::map<AD2D_Image*, AD2D_Image::PendingWork>& AD2D_Image::PendingWorkMap() {
	static std::map<AD2D_Image*, PendingWork>* work = new std::map<AD2D_Image*, PendingWork>;
	return *work;
}

// OpenGL may be called: an OpenGL renderer exists and this is its thread.
static bool GLReady() {
	AD2D_Window* window = AD2D_Window::GetPointer();
	return AD2D_Window::_mode == API_OPENGL && window && window->GetHRC() && AD2D_Window::OnMainThread();
}

// The pages that small OpenGL textures share, so that the sprites of a frame sample
// few textures and are drawn in few draws. Used on the main thread only.
namespace {

const int ATLAS_CELL = AD2D_Image::atlasCellSide + 2;
const int ATLAS_CELLS_A_SIDE = AD2D_Image::atlasSide / ATLAS_CELL;
const int ATLAS_CELLS_A_PAGE = ATLAS_CELLS_A_SIDE * ATLAS_CELLS_A_SIDE;

struct AtlasPage {
	unsigned int name;
	std::vector<int> free;
};

struct Atlas {
	// Counts the contexts: a cell of an earlier one is not given back to this one's pages.
	uint64_t generation = 1;
	std::vector<AtlasPage> pages;
};

Atlas& SharedAtlas() {
	static Atlas atlas;
	return atlas;
}

// The pages went, or go, with their context.
void ForgetAtlas() {
	Atlas& atlas = SharedAtlas();
	atlas.pages.clear();
	atlas.generation++;
}

// A free cell (its page's number times the cells of a page, and its place in it) and
// its page's texture; false when no page can be made.
bool TakeAtlasCell(int& cell, unsigned int& name) {
	Atlas& atlas = SharedAtlas();
	for (size_t p = 0; p < atlas.pages.size(); p++) {
		AtlasPage& page = atlas.pages[p];
		if (page.free.empty())
			continue;
		cell = (int)p * ATLAS_CELLS_A_PAGE + page.free.back();
		page.free.pop_back();
		name = page.name;
		return true;
	}
	AtlasPage page;
	page.name = 0;
	glGenTextures(1, &page.name);
	if (page.name == 0)
		return false;
	glBindTexture(GL_TEXTURE_2D, page.name);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
	// Blue first, as the pictures are put into it (see UploadGL).
	std::vector<unsigned char> clear((size_t)AD2D_Image::atlasSide * AD2D_Image::atlasSide * 4, 0);
	glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, AD2D_Image::atlasSide, AD2D_Image::atlasSide, 0, GL_BGRA, GL_UNSIGNED_BYTE, clear.data());
	// Taken from the front first.
	for (int k = ATLAS_CELLS_A_PAGE - 1; k >= 1; k--)
		page.free.push_back(k);
	atlas.pages.push_back(page);
	cell = (int)(atlas.pages.size() - 1) * ATLAS_CELLS_A_PAGE;
	name = page.name;
	return true;
}

void GiveAtlasCell(int cell, uint64_t generation) {
	Atlas& atlas = SharedAtlas();
	if (generation != atlas.generation || cell < 0 || (size_t)(cell / ATLAS_CELLS_A_PAGE) >= atlas.pages.size())
		return;
	atlas.pages[(size_t)(cell / ATLAS_CELLS_A_PAGE)].free.push_back(cell % ATLAS_CELLS_A_PAGE);
}

}


int ConvertBlend(int blend) {
	static const int glFactors[] = {
		GL_ZERO, GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
		GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA
	};
	// D3DBLEND values; BLEND_NONE has no Direct3D factor.
	static const int d3dFactors[] = { 0, 1, 2, 3, 4, 5, 6, 9, 10, 7, 8 };

	if (blend < BLEND_NONE || blend > BLEND_INVDSTALPHA)
		return 0;
	if (AD2D_Window::_mode == API_DIRECT3D)
		return d3dFactors[blend];
	return glFactors[blend];
}


AD2D_Viewport::AD2D_Viewport() : startX(0), startY(0), width(0), height(0) { }

void AD2D_Viewport::Create(int32_t tX, int32_t tY, int32_t bX, int32_t bY) {
	startX = tX;
	startY = tY;
	width = bX - tX + 1;
	height = bY - tY + 1;
}

bool AD2D_Viewport::operator==(const AD2D_Viewport& other) const {
	return startX == other.startX && startY == other.startY && width == other.width && height == other.height;
}

bool AD2D_Viewport::operator!=(const AD2D_Viewport& other) const {
	return !(*this == other);
}


AD2D_Quad AD2D_MakeQuad(float x1, float y1, float x2, float y2, const AD2D_TexCoords& tex, const COLOR& color) {
	AD2D_Quad quad;
	quad.v[0] = { x1, y1, tex.uL, tex.vT, color };
	quad.v[1] = { x2, y1, tex.uR, tex.vT, color };
	quad.v[2] = { x2, y2, tex.uR, tex.vB, color };
	quad.v[3] = { x1, y2, tex.uL, tex.vB, color };
	return quad;
}

// Components outside 0 to 1 wrap rather than clamp, as the device colour always has.
static uint32_t ColorByte(float component) {
	float scaled = component * 255.0f;
	if (!(scaled > -2147483648.0f && scaled < 2147483648.0f))
		return 0;
	return (uint32_t)(int32_t)scaled & 0xFF;
}

uint32_t AD2D_ColorToARGB(const COLOR& color) {
	return ColorByte(color.a) << 24 | ColorByte(color.r) << 16 | ColorByte(color.g) << 8 | ColorByte(color.b);
}


AD2D_Window::AD2D_Window() :
	_HWND(NULL), _HDC(NULL), _HRC(NULL),
	_D3D(NULL), _D3DDEV(NULL), _D3DVB(NULL), _D3DSwapChain(NULL), _D3DBackBuffer(NULL),
	_PosX(0), _PosY(0), _ResX(0), _ResY(0), _BPP(0), _minimized(false), _maximized(false) {
	SetColor(1.0f, 1.0f, 1.0f, 1.0f);
}

AD2D_Window::AD2D_Window(HWND& hWnd, int PosX, int PosY, uint16_t ResX, uint16_t ResY, uint8_t BPP, APIMode mode) :
	_HWND(NULL), _HDC(NULL), _HRC(NULL),
	_D3D(NULL), _D3DDEV(NULL), _D3DVB(NULL), _D3DSwapChain(NULL), _D3DBackBuffer(NULL),
	_PosX(0), _PosY(0), _ResX(0), _ResY(0), _BPP(0), _minimized(false), _maximized(false) {
	Create(hWnd, PosX, PosY, ResX, ResY, BPP, mode);
}

AD2D_Window::~AD2D_Window() {
	Release();
}

bool AD2D_Window::Create(HWND& hWnd, int PosX, int PosY, uint16_t ResX, uint16_t ResY, uint8_t BPP, APIMode mode) {
	_PosX = PosX;
	_PosY = PosY;
	_ResX = ResX;
	_ResY = ResY;
	_BPP = BPP;
	_minimized = false;
	_maximized = false;
	_mode = mode;

	_HWND = &hWnd;
	PlatformSetClientRect(hWnd, PosX, PosY, ResX, ResY);

	// Creation is checked: an interface that cannot be set up gives way to the other one.
	bool ready = false;
	if (_mode == API_DIRECT3D) {
		ready = CreateD3D();
		if (!ready) {
			ReleaseD3D();
			Logger::AddLog("AD2D_Window::Create", "Direct3D cannot be set up; trying OpenGL.", LOG_WARNING);
			_mode = API_OPENGL;
			ready = CreateGL();
		}
	}
	else {
		ready = CreateGL();
		if (!ready) {
			Logger::AddLog("AD2D_Window::Create", "OpenGL cannot be set up; trying Direct3D.", LOG_WARNING);
			_mode = API_DIRECT3D;
			ready = CreateD3D();
			if (!ready) {
				ReleaseD3D();
				_mode = API_OPENGL;
			}
		}
	}

	if (!ready) {
		// The caller reports the failure in its own words; an error here would run the
		// fatal path and leave a crash report for the next start.
		Logger::AddLog("AD2D_Window::Create", "No graphics interface could be set up.", LOG_WARNING);
		return false;
	}

	// The interface asked for may have given way to the other: the log says which one draws.
	Logger::AddLog("AD2D_Window::Create", std::string("Drawing with ") + (_mode == API_OPENGL ? "OpenGL" : "Direct3D") + ".",
		LOG_INFO);
	_mainThread = std::this_thread::get_id();
	_window = this;
	ApplyColor();
	return true;
}

bool AD2D_Window::CreateGL() {
	if (!_HWND || !*_HWND)
		return false;

	// Nothing is drawn with a depth test: a depth buffer would only be cleared and
	// carried along by a software rasterizer every frame, so none is asked for.
	GLCONTEXT context = PlatformCreateGLContext(*_HWND, 0);
	if (!context)
		return false;
	_HDC = *_HWND;
	_HRC = context;

	glShadeModel(GL_SMOOTH);
	glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
	glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
	glEnable(GL_TEXTURE_2D);
	glEnable(GL_BLEND);
	ForgetAtlas();
	_glVertices.clear();
	_glForeign = false;
	_glNearestSampler = 0;
	const char* extensions = (const char*)glGetString(GL_EXTENSIONS);
	if (extensions && strstr(extensions, "GL_ARB_sampler_objects")) {
		glGenSamplers(1, &_glNearestSampler);
		glSamplerParameteri(_glNearestSampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
		glSamplerParameteri(_glNearestSampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
		glSamplerParameteri(_glNearestSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
		glSamplerParameteri(_glNearestSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
	}
	_glBlendSrc = GL_SRC_ALPHA;
	_glBlendDst = GL_ONE_MINUS_SRC_ALPHA;
	return true;
}

void AD2D_Window::ReleaseGL() {
	_glVertices.clear();
	ForgetAtlas();
	// The sampler goes with its context.
	_glNearestSampler = 0;
	if (_HRC)
		PlatformDeleteGLContext(_HRC);
	_HRC = NULL;
	_HDC = NULL;
}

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

void AD2D_Window::Release() {
	ReleaseD3D();
	ReleaseGL();
	if (_window == this)
		_window = NULL;
}

HWND AD2D_Window::GetHDC() {
	return _HDC;
}

GLCONTEXT AD2D_Window::GetHRC() {
	return _HRC;
}

IDirect3D9* AD2D_Window::GetD3D() {
	return _D3D;
}

IDirect3DDevice9* AD2D_Window::GetD3DDEV() {
	return _D3DDEV;
}

IDirect3DVertexBuffer9* AD2D_Window::GetD3DVB() {
	return _D3DVB;
}

IDirect3DSurface9* AD2D_Window::GetD3DBackBuffer() {
	return _D3DBackBuffer;
}

AD2D_Window* AD2D_Window::GetPointer() {
	return _window;
}

POINT AD2D_Window::GetWindowPos() {
	return doPOINT(_PosX, _PosY);
}

POINT AD2D_Window::GetWindowSize() {
	return doPOINT(_ResX, _ResY);
}

void AD2D_Window::MoveWindow(int PosX, int PosY) {
	_PosX = PosX;
	_PosY = PosY;
}

void AD2D_Window::ResizeWindow(uint16_t ResX, uint16_t ResY) {
	_ResX = ResX;
	_ResY = ResY;

	AD2D_Viewport viewport;
	viewport.Create(0, 0, (int32_t)ResX - 1, (int32_t)ResY - 1);
	SetViewport(viewport);

	if (_mode == API_DIRECT3D && _D3DDEV && _D3DSwapChain) {
		_D3DDEV->EndScene();
		D3DPRESENT_PARAMETERS params;
		_D3DSwapChain->GetPresentParameters(&params);
		params.BackBufferWidth = ResX;
		params.BackBufferHeight = ResY;
		if (_D3DBackBuffer)
			_D3DBackBuffer->Release();
		_D3DSwapChain->Release();
		_D3DBackBuffer = NULL;
		_D3DSwapChain = NULL;
		if (SUCCEEDED(_D3DDEV->CreateAdditionalSwapChain(&params, &_D3DSwapChain)) &&
			SUCCEEDED(_D3DSwapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &_D3DBackBuffer)))
			_D3DDEV->SetRenderTarget(0, _D3DBackBuffer);
		else
			Logger::AddLog("AD2D_Window::ResizeWindow", "No swap chain of the new size.", LOG_ERROR);
		_D3DDEV->BeginScene();
	}
}

void AD2D_Window::SetMaximized(bool state) {
	_maximized = state;
}

bool AD2D_Window::GetMaximized() {
	return _maximized;
}

void AD2D_Window::SetMinimized(bool state) {
	_minimized = state;
}

bool AD2D_Window::GetMinimized() {
	return _minimized;
}

void AD2D_Window::SetViewport(const AD2D_Viewport& viewport) {
	_currentViewport = viewport;

	if (_mode == API_DIRECT3D) {
		if (!_D3DDEV)
			return;
		// The device takes no negative origin: the part left of or above the
		// window is cut off here, while drawing still adds the unclipped origin.
		int64_t x = viewport.startX, y = viewport.startY;
		int64_t width = viewport.width, height = viewport.height;
		if (x < 0) {
			width += x;
			x = 0;
		}
		if (y < 0) {
			height += y;
			y = 0;
		}
		D3DVIEWPORT9 vp;
		vp.X = (DWORD)x;
		vp.Y = (DWORD)y;
		vp.Width = (DWORD)std::max<int64_t>(width, 0);
		vp.Height = (DWORD)std::max<int64_t>(height, 0);
		vp.MinZ = 0.0f;
		vp.MaxZ = 0.0f;
		_D3DDEV->SetViewport(&vp);
		return;
	}
	if (!GLReady())
		return;
	// Quads are placed in the window and cut to the viewport as they are kept; OpenGL's
	// own viewport is set for what draws with it directly (FlushGL).
	if (_glForeign) {
		DrawKeptQuadsGL();
		ApplyViewportGL();
	}
}

void AD2D_Window::ApplyViewportGL() {
	// OpenGL counts y from the bottom; the projection turns it round so that y grows downwards.
	const AD2D_Viewport& viewport = _currentViewport;
	int width = std::max(viewport.width, 0);
	int height = std::max(viewport.height, 0);
	glViewport(viewport.startX, (int)_ResY - viewport.height - viewport.startY, width, height);
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	if (width > 0 && height > 0)
		gluOrtho2D(0.0, (double)width, (double)height, 0.0);
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
}

void AD2D_Window::ApplyWindowSpaceGL() {
	glViewport(0, 0, _ResX, _ResY);
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	if (_ResX > 0 && _ResY > 0)
		gluOrtho2D(0.0, (double)_ResX, (double)_ResY, 0.0);
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
}

void AD2D_Window::SetViewport(int startX, int startY, int width, int height) {
	AD2D_Viewport viewport;
	viewport.Create(startX, startY, startX + width - 1, startY + height - 1);
	SetViewport(viewport);
}

AD2D_Viewport AD2D_Window::GetCurrentViewport() {
	return _currentViewport;
}

void AD2D_Window::ClearBuffers() {
	if (_mode == API_DIRECT3D) {
		if (_D3DDEV)
			_D3DDEV->Clear(0, NULL, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 0, 0, 0), 1.0f, 0);
		return;
	}
	if (!GLReady())
		return;
	DrawKeptQuadsGL();
	glClear(GL_COLOR_BUFFER_BIT);
	glLoadIdentity();
}

void AD2D_Window::SwapBuffers() {
	if (_mode == API_DIRECT3D) {
		if (!_D3DDEV || !_D3DSwapChain)
			return;
		_D3DDEV->EndScene();
		_D3DSwapChain->Present(NULL, NULL, NULL, NULL, 0);
		_D3DDEV->BeginScene();
		return;
	}
	if (!GLReady())
		return;
	DrawKeptQuadsGL();
	PlatformSwapGLBuffers(_HDC);
}

bool AD2D_Window::ScreenShot(std::string path) {
	if (_ResX == 0 || _ResY == 0)
		return false;

	if (_mode == API_DIRECT3D) {
		if (!_D3DBackBuffer)
			return false;
		if (FAILED(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_JPG, _D3DBackBuffer, NULL, NULL))) {
			Logger::AddLog("AD2D_Window::ScreenShot", "Cannot write \"" + path + "\".", LOG_WARNING);
			remove(path.c_str());
			return false;
		}
		return true;
	}
	if (!GLReady())
		return false;
	DrawKeptQuadsGL();

	// The back buffer is read before it is presented: after a swap its contents are undefined.
	std::vector<unsigned char> pixels((size_t)_ResX * _ResY * 4);
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	glReadBuffer(GL_BACK);
	glReadPixels(0, 0, _ResX, _ResY, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());

	FILE* file = fopen(path.c_str(), "wb");
	if (!file) {
		Logger::AddLog("AD2D_Window::ScreenShot", "Cannot open \"" + path + "\".", LOG_WARNING);
		return false;
	}

	gdImagePtr image = gdImageCreateTrueColor(_ResX, _ResY);
	if (!image) {
		fclose(file);
		remove(path.c_str());
		return false;
	}
	// OpenGL rows go bottom-up.
	for (int y = 0; y < _ResY; y++) {
		const unsigned char* row = &pixels[(size_t)y * _ResX * 4];
		for (int x = 0; x < _ResX; x++) {
			const unsigned char* p = row + x * 4;
			gdImageSetPixel(image, x, _ResY - 1 - y, (p[0] << 16) | (p[1] << 8) | p[2]);
		}
	}

	int size = 0;
	void* jpeg = gdImageJpegPtr(image, &size, 90);
	gdImageDestroy(image);

	bool written = jpeg && size > 0 && fwrite(jpeg, 1, (size_t)size, file) == (size_t)size;
	if (jpeg)
		gdFree(jpeg);
	if (fclose(file) != 0)
		written = false;
	if (!written) {
		Logger::AddLog("AD2D_Window::ScreenShot", "Cannot write \"" + path + "\".", LOG_WARNING);
		remove(path.c_str());
	}
	return written;
}

void AD2D_Window::SetBlendFunc(int BlendSrc, int BlendDst) {
	if (_mode == API_DIRECT3D) {
		if (_window && _window->_D3DDEV) {
			_window->_D3DDEV->SetRenderState(D3DRS_SRCBLEND, (DWORD)ConvertBlend(BlendSrc));
			_window->_D3DDEV->SetRenderState(D3DRS_DESTBLEND, (DWORD)ConvertBlend(BlendDst));
		}
		return;
	}
	if (GLReady()) {
		int src = ConvertBlend(BlendSrc), dst = ConvertBlend(BlendDst);
		if (src == _window->_glBlendSrc && dst == _window->_glBlendDst)
			return;
		_window->DrawKeptQuadsGL();
		glBlendFunc(src, dst);
		_window->_glBlendSrc = src;
		_window->_glBlendDst = dst;
	}
}

void AD2D_Window::SetColor(float R, float G, float B, float alpha) {
	_currentColor = COLOR(R, G, B, alpha);
	if (_window)
		_window->ApplyColor();
}

COLOR AD2D_Window::GetColor() {
	return _currentColor;
}

void AD2D_Window::ApplyColor() {
	if (_mode == API_OPENGL && GLReady())
		glColor4f(_currentColor.r, _currentColor.g, _currentColor.b, _currentColor.a);
}

void AD2D_Window::SetColorSTD(uint8_t color, float alpha) {
	COLOR c = ConvertColorSTD(color);
	SetColor(c.r, c.g, c.b, alpha);
}

COLOR AD2D_Window::ConvertColorSTD(uint8_t color) {
	// Coloured text converts a colour per character: the 256 are worked out once.
	struct Table {
		COLOR colors[256];
		Table() {
			for (unsigned int c = 0; c < 256; c++)
				colors[c] = COLOR((float)((c / 36) % 6) / 5.0f, (float)((c / 6) % 6) / 5.0f, (float)(c % 6) / 5.0f, 1.0f);
		}
	};
	static const Table table;
	return table.colors[color];
}

COLOR AD2D_Window::STD2RGB(uint8_t color) {
	return ConvertColorSTD(color);
}

namespace {

// A quad as AD2D_MakeQuad makes it: its sides along the axes, its texture coordinates
// running along them.
bool AlongTheAxes(const AD2D_Quad& quad) {
	const AD2D_Vertex* v = quad.v;
	return v[1].y == v[0].y && v[2].x == v[1].x && v[3].y == v[2].y && v[3].x == v[0].x &&
		v[1].v == v[0].v && v[2].u == v[1].u && v[3].v == v[2].v && v[3].u == v[0].u;
}

// The span [a, b] (either way round) with its coordinates ta and tb, cut to [lo, hi]:
// the new ends and coordinates along the same line. False when nothing is left.
bool CutSpan(float& a, float& b, float& ta, float& tb, float lo, float hi) {
	if (std::max(a, b) <= lo || std::min(a, b) >= hi)
		return false;
	if (a >= lo && a <= hi && b >= lo && b <= hi)
		return true;
	float na = std::min(std::max(a, lo), hi);
	float nb = std::min(std::max(b, lo), hi);
	float slope = (tb - ta) / (b - a);
	float nta = (na == a ? ta : ta + (na - a) * slope);
	float ntb = (nb == b ? tb : ta + (nb - a) * slope);
	a = na;
	b = nb;
	ta = nta;
	tb = ntb;
	return true;
}

}

namespace {

bool Whole(float v) {
	return v == std::floor(v);
}

// Whether the rectangle from (x0, y0) to (x1, y1) in pixels, with texture coordinates
// (u0, t0) to (u1, t1) on a texture of width by height texels, puts the centre of
// every pixel on the centre of a texel: a pixel to a texel, at whole places. Linear
// filtering then weighs only that texel, and nearest filtering gives the same colour.
bool TexelOnPixel(float x0, float x1, float y0, float y1, float u0, float u1, float t0, float t1, int width, int height) {
	return width > 0 && height > 0 && Whole(x0) && Whole(x1) && Whole(y0) && Whole(y1) &&
		(u1 - u0) * (float)width == x1 - x0 && (t1 - t0) * (float)height == y1 - y0 &&
		Whole(u0 * (float)width) && Whole(t0 * (float)height);
}

}

void AD2D_Window::SubmitQuadsGL(const AD2D_Quad* quads, size_t count, const AD2D_Image* image) {
	unsigned int texture = image ? image->texture : 0;
	// A small picture's coordinates are on its page.
	int texWidth = image ? (image->atlasCell >= 0 ? AD2D_Image::atlasSide : image->realWidth) : 0;
	int texHeight = image ? (image->atlasCell >= 0 ? AD2D_Image::atlasSide : image->realHeight) : 0;
	if (!_glVertices.empty() && texture != _glVerticesTexture)
		DrawKeptQuadsGL();
	if (_glVertices.empty())
		_glVerticesTexelOnPixel = true;
	_glVerticesTexture = texture;
	if (_glForeign) {
		// Drawn as given, in the state the other code set.
		for (size_t i = 0; i < count; i++) {
			const AD2D_Vertex* v = quads[i].v;
			const COLOR& c = v[0].color;
			for (int k = 0; k < 4; k++)
				_glVertices.push_back({ v[k].x, v[k].y, v[k].u, v[k].v, c.r, c.g, c.b, c.a });
			if (!_glForeignPixelUnits || !AlongTheAxes(quads[i]) ||
				!TexelOnPixel(v[0].x, v[1].x, v[0].y, v[3].y, v[0].u, v[1].u, v[0].v, v[3].v, texWidth, texHeight))
				_glVerticesTexelOnPixel = false;
		}
		return;
	}

	// Placed in the window and cut to the viewport, which is what OpenGL's viewport
	// did: many viewports' quads are then drawn together.
	const AD2D_Viewport& viewport = _currentViewport;
	if (viewport.width <= 0 || viewport.height <= 0)
		return;
	float originX = (float)viewport.startX;
	float originY = (float)viewport.startY;
	float left = originX, right = (float)((int64_t)viewport.startX + viewport.width);
	float top = originY, bottom = (float)((int64_t)viewport.startY + viewport.height);
	for (size_t i = 0; i < count; i++) {
		const AD2D_Quad& quad = quads[i];
		const AD2D_Vertex* v = quad.v;
		// A quad is drawn in its first corner's colour.
		const COLOR& c = v[0].color;
		if (!AlongTheAxes(quad)) {
			// Drawn alone, in the viewport as OpenGL sets it.
			DrawKeptQuadsGL();
			ApplyViewportGL();
			GLVertex corners[4];
			for (int k = 0; k < 4; k++)
				corners[k] = { v[k].x, v[k].y, v[k].u, v[k].v, c.r, c.g, c.b, c.a };
			DrawQuadsNowGL(corners, 4, texture, false);
			continue;
		}
		float x0 = v[0].x + originX, x1 = v[1].x + originX;
		float y0 = v[0].y + originY, y1 = v[3].y + originY;
		float u0 = v[0].u, u1 = v[1].u;
		float t0 = v[0].v, t1 = v[3].v;
		if (!CutSpan(x0, x1, u0, u1, left, right) || !CutSpan(y0, y1, t0, t1, top, bottom))
			continue;
		if (!TexelOnPixel(x0, x1, y0, y1, u0, u1, t0, t1, texWidth, texHeight))
			_glVerticesTexelOnPixel = false;
		_glVertices.push_back({ x0, y0, u0, t0, c.r, c.g, c.b, c.a });
		_glVertices.push_back({ x1, y0, u1, t0, c.r, c.g, c.b, c.a });
		_glVertices.push_back({ x1, y1, u1, t1, c.r, c.g, c.b, c.a });
		_glVertices.push_back({ x0, y1, u0, t1, c.r, c.g, c.b, c.a });
	}
}

void AD2D_Window::DrawQuadsNowGL(const GLVertex* vertices, size_t count, unsigned int texture, bool texelOnPixel) {
	// Quads that put a texel on each pixel are sampled nearest, the same colours for
	// less work than the textures' linear filter (a third of a software rasterizer's
	// frame is spent filtering).
	bool nearest = texture && texelOnPixel && _glNearestSampler;
	if (nearest)
		glBindSampler(0, _glNearestSampler);
	if (texture)
		glBindTexture(GL_TEXTURE_2D, texture);
	else
		glDisable(GL_TEXTURE_2D);

	const GLsizei stride = (GLsizei)sizeof(GLVertex);
	glEnableClientState(GL_VERTEX_ARRAY);
	glEnableClientState(GL_TEXTURE_COORD_ARRAY);
	glEnableClientState(GL_COLOR_ARRAY);
	glVertexPointer(2, GL_FLOAT, stride, &vertices[0].x);
	glTexCoordPointer(2, GL_FLOAT, stride, &vertices[0].u);
	glColorPointer(4, GL_FLOAT, stride, &vertices[0].r);
	glDrawArrays(GL_QUADS, 0, (GLsizei)count);
	glDisableClientState(GL_COLOR_ARRAY);
	glDisableClientState(GL_TEXTURE_COORD_ARRAY);
	glDisableClientState(GL_VERTEX_ARRAY);

	if (!texture)
		glEnable(GL_TEXTURE_2D);
	if (nearest)
		glBindSampler(0, 0);
	// Whatever the quads carried, the current colour is in force for what comes next.
	ApplyColor();
}

void AD2D_Window::DrawKeptQuadsGL() {
	if (_glVertices.empty())
		return;
	if (!GLReady()) {
		_glVertices.clear();
		return;
	}
	if (!_glForeign)
		ApplyWindowSpaceGL();
	DrawQuadsNowGL(_glVertices.data(), _glVertices.size(), _glVerticesTexture, _glVerticesTexelOnPixel);
	_glVertices.clear();
}

void AD2D_Window::FlushGL() {
	if (_mode != API_OPENGL || !_window || !GLReady())
		return;
	_window->DrawKeptQuadsGL();
	if (!_window->_glForeign)
		_window->ApplyViewportGL();
}

void AD2D_Window::BeginForeignGL() {
	if (_mode != API_OPENGL || !_window || !GLReady())
		return;
	_window->DrawKeptQuadsGL();
	_window->_glForeign = true;
	// Whether the other code's viewport and projection put a unit on a pixel, at whole
	// places, either way up: only then may its quads be sampled nearest.
	GLint viewport[4] = { 0, 0, 0, 0 };
	GLfloat projection[16] = { 0.0f };
	glGetIntegerv(GL_VIEWPORT, viewport);
	glGetFloatv(GL_PROJECTION_MATRIX, projection);
	double scaleX = projection[0] * viewport[2] / 2.0, scaleY = projection[5] * viewport[3] / 2.0;
	double offsetX = (projection[12] + 1.0) * viewport[2] / 2.0, offsetY = (projection[13] + 1.0) * viewport[3] / 2.0;
	bool flat = projection[1] == 0.0f && projection[4] == 0.0f && projection[3] == 0.0f && projection[7] == 0.0f &&
		projection[15] == 1.0f;
	_window->_glForeignPixelUnits = flat && std::fabs(scaleX) == 1.0 && std::fabs(scaleY) == 1.0 &&
		offsetX == std::floor(offsetX) && offsetY == std::floor(offsetY);
}

void AD2D_Window::EndForeignGL() {
	if (_mode != API_OPENGL || !_window || !GLReady())
		return;
	_window->DrawKeptQuadsGL();
	_window->_glForeign = false;
}

// The device and then its vertex buffer held from the fill to the draw, in the
// order the draw takes them: the takes inside the buffer's lock, unlock and the
// draw are then nested ones, without an atomic exchange each, and no other
// thread draws in between. The buffer is locked for n vertices; vertices is
// null when it cannot be.
struct HeldVertices {
	HeldVertices(IDirect3DDevice9* device, IDirect3DVertexBuffer9* buffer, size_t n)
		: holdDevice(*d3d9::Access::DeviceLock(device)), holdBuffer(*d3d9::Access::BufferLock(buffer)) {
		if (FAILED(buffer->Lock(0, (UINT)(n * sizeof(D3DCUSTOMVERTEX)), (void**)&vertices, 0)))
			vertices = NULL;
	}
	d3d9::ObjectLockHold holdDevice;
	d3d9::ObjectLockHold holdBuffer;
	D3DCUSTOMVERTEX* vertices = NULL;
};

static D3DCUSTOMVERTEX MakeVertexD3D(float x, float y, uint32_t color, float u, float v) {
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

// Whether a primitive whose window coordinates lie within [x0, x1] by [y0, y1]
// stays wholly outside the device's viewport, so that the device would write
// none of its pixels: it writes a pixel only when the pixel's centre (on whole
// coordinates) is inside the primitive. The left and top keep a pixel's margin,
// in which the device's snapping of vertices to subpixels cannot reach back.
// A coordinate that is not a number leaves the primitive to the device.
static bool OutsideViewport(const D3DVIEWPORT9& vp, float x0, float y0, float x1, float y1) {
	return (double)x1 <= (double)vp.X - 1.0 || (double)y1 <= (double)vp.Y - 1.0 ||
		(double)x0 >= (double)vp.X + (double)vp.Width || (double)y0 >= (double)vp.Y + (double)vp.Height;
}

void AD2D_Window::DrawFanD3D(const AD2D_Quad& quad, IDirect3DTexture9* texture, int sampler, bool inWindow) {
	if (!_D3DDEV || !_D3DVB)
		return;
	float originX = inWindow ? 0.0f : (float)_currentViewport.startX;
	float originY = inWindow ? 0.0f : (float)_currentViewport.startY;
	// The device is held from here on, so that reading its viewport takes it
	// without an atomic exchange (the fill below holds it again, nested).
	d3d9::ObjectLockHold holdDevice(*d3d9::Access::DeviceLock(_D3DDEV));
	// Sprites of the map's edges and of scrolled windows often fall wholly
	// outside the viewport: they are left out before the vertex buffer is filled.
	D3DVIEWPORT9 viewport;
	if (SUCCEEDED(_D3DDEV->GetViewport(&viewport))) {
		float x0 = quad.v[0].x + originX, x1 = x0, y0 = quad.v[0].y + originY, y1 = y0;
		for (int k = 1; k < 4; k++) {
			float x = quad.v[k].x + originX, y = quad.v[k].y + originY;
			x0 = std::min(x0, x);
			x1 = std::max(x1, x);
			y0 = std::min(y0, y);
			y1 = std::max(y1, y);
		}
		if (OutsideViewport(viewport, x0, y0, x1, y1))
			return;
	}
	HeldVertices fill(_D3DDEV, _D3DVB, 4);
	D3DCUSTOMVERTEX* vertices = fill.vertices;
	if (!vertices)
		return;
	// A quad's corners share one colour when it comes from AD2D_MakeQuad: the
	// same bits convert to the same word.
	if (memcmp(&quad.v[0].color, &_fanColor, sizeof(COLOR)) != 0) {
		_fanColor = quad.v[0].color;
		_fanARGB = AD2D_ColorToARGB(_fanColor);
	}
	for (int k = 0; k < 4; k++) {
		const AD2D_Vertex& v = quad.v[k];
		uint32_t color = (k == 0 || memcmp(&v.color, &_fanColor, sizeof(COLOR)) == 0) ? _fanARGB : AD2D_ColorToARGB(v.color);
		vertices[k] = MakeVertexD3D(v.x + originX, v.y + originY, color, v.u, v.v);
	}
	_D3DVB->Unlock();
	_D3DDEV->SetTexture(sampler, texture);
	_D3DDEV->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2);
}

const AD2D_Window::ClearGlyphsEntry* AD2D_Window::ClearGlyphsD3D(AD2D_Font& font) {
	if (!_D3DDEV || !font.textureD3D || font.realWidth == 0 || font.realHeight == 0 || font.realSize == 0)
		return NULL;
	// Source alpha blending leaves the target as it is where stage 0 gives alpha
	// 0, which it does for a texel of alpha 0 when its alpha is the texel's
	// (alone or times the diffuse alpha).
	DWORD enabled = 0, srcBlend = 0, destBlend = 0, op = 0, arg1 = 0, arg2 = 0;
	if (FAILED(_D3DDEV->GetRenderState(D3DRS_ALPHABLENDENABLE, &enabled)) || !enabled ||
		FAILED(_D3DDEV->GetRenderState(D3DRS_SRCBLEND, &srcBlend)) || srcBlend != D3DBLEND_SRCALPHA ||
		FAILED(_D3DDEV->GetRenderState(D3DRS_DESTBLEND, &destBlend)) || destBlend != D3DBLEND_INVSRCALPHA ||
		FAILED(_D3DDEV->GetTextureStageState(0, D3DTSS_ALPHAOP, &op)) ||
		FAILED(_D3DDEV->GetTextureStageState(0, D3DTSS_ALPHAARG1, &arg1)) ||
		FAILED(_D3DDEV->GetTextureStageState(0, D3DTSS_ALPHAARG2, &arg2)))
		return NULL;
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

// Glyph c's cell in the font's 16 by 16 grid, cut to its width (a fraction
// of the cell); fx and fy are a cell's size in texture coordinates. Both ways
// of drawing text lay their quads out by it, so they read the same texels.
static inline AD2D_TexCoords GlyphTexCoords(const AD2D_Font& font, unsigned char c, float width, float fx, float fy) {
	AD2D_TexCoords tex;
	tex.uL = fx * (float)(c % 16) + font.TexOffsetX;
	tex.uR = fx * ((float)(c % 16) + width) + font.TexOffsetX;
	tex.vT = fy * (float)(c / 16) + font.TexOffsetY;
	tex.vB = fy * ((float)(c / 16) + 1.0f) + font.TexOffsetY;
	return tex;
}

// The quad (x1, y1)-(x2, y2) of AD2D_MakeQuad as two triangles of a list, its
// corners in the order 0, 1, 2, 0, 2, 3, moved by the viewport origin.
static inline void PutQuadD3D(D3DCUSTOMVERTEX* out, float x1, float y1, float x2, float y2,
	const AD2D_TexCoords& tex, uint32_t color, float originX, float originY) {
	D3DCUSTOMVERTEX tl = MakeVertexD3D(x1 + originX, y1 + originY, color, tex.uL, tex.vT);
	D3DCUSTOMVERTEX br = MakeVertexD3D(x2 + originX, y2 + originY, color, tex.uR, tex.vB);
	out[0] = tl;
	out[1] = MakeVertexD3D(x2 + originX, y1 + originY, color, tex.uR, tex.vT);
	out[2] = br;
	out[3] = tl;
	out[4] = br;
	out[5] = MakeVertexD3D(x1 + originX, y2 + originY, color, tex.uL, tex.vB);
}

void AD2D_Window::DrawTextD3D(float x, float y, float size, AD2D_Font& font, const char* str, const std::string* color, bool border) {
	if (!str || font.realSize == 0 || font.realWidth == 0 || font.realHeight == 0)
		return;
	size_t length = strnlen(str, maxTextLength);
	if (length == 0 || !_D3DDEV || !_D3DVB)
		return;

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
	float originX = (float)_currentViewport.startX;
	float originY = (float)_currentViewport.startY;

	float S = (float)font.realSize;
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
	_D3DVB->Unlock();
	_D3DDEV->SetTexture(0, font.textureD3D);
	_D3DDEV->DrawPrimitive(D3DPT_TRIANGLELIST, 0, (UINT)(count * 2));
}

void AD2D_Window::PutPoint(float x, float y, float size) {
	if (_mode == API_DIRECT3D) {
		if (!_D3DDEV || !_D3DVB)
			return;
		D3DCUSTOMVERTEX* vertex = NULL;
		if (FAILED(_D3DVB->Lock(0, sizeof(D3DCUSTOMVERTEX), (void**)&vertex, 0)))
			return;
		*vertex = MakeVertexD3D(x + _currentViewport.startX, y + _currentViewport.startY, AD2D_ColorToARGB(_currentColor), 0.0f, 0.0f);
		_D3DVB->Unlock();
		_D3DDEV->SetTexture(0, NULL);
		DWORD bits;
		memcpy(&bits, &size, sizeof(bits));
		_D3DDEV->SetRenderState(D3DRS_POINTSIZE, bits);
		_D3DDEV->DrawPrimitive(D3DPT_POINTLIST, 0, 1);
		return;
	}
	if (!GLReady())
		return;
	FlushGL();
	glPointSize(size);
	glDisable(GL_TEXTURE_2D);
	glEnable(GL_POINT_SMOOTH);
	glBegin(GL_POINTS);
	glVertex2f(x, y);
	glEnd();
	glDisable(GL_POINT_SMOOTH);
	glEnable(GL_TEXTURE_2D);
}

void AD2D_Window::PutLine(float x1, float y1, float x2, float y2, float size) {
	if (_mode == API_DIRECT3D) {
		if (!_D3DDEV)
			return;
		ID3DXLine* line = NULL;
		if (FAILED(D3DXCreateLine(_D3DDEV, &line)))
			return;
		// Moved by the viewport origin like every other primitive, so that a
		// line lands where OpenGL draws it.
		D3DXVECTOR2 points[2] = {
			D3DXVECTOR2(x1 + _currentViewport.startX, y1 + _currentViewport.startY),
			D3DXVECTOR2(x2 + _currentViewport.startX, y2 + _currentViewport.startY)
		};
		line->SetWidth(size);
		line->Begin();
		line->Draw(points, 2, AD2D_ColorToARGB(_currentColor));
		line->End();
		line->Release();
		return;
	}
	if (!GLReady())
		return;
	FlushGL();
	glLineWidth(size);
	glDisable(GL_TEXTURE_2D);
	glBegin(GL_LINES);
	glVertex2f(x1, y1);
	glVertex2f(x2, y2);
	glEnd();
	glEnable(GL_TEXTURE_2D);
}

void AD2D_Window::PutRect(float x1, float y1, float x2, float y2) {
	AD2D_TexCoords none = { 0.0f, 0.0f, 0.0f, 0.0f };
	AD2D_Quad quad = AD2D_MakeQuad(x1, y1, x2, y2, none, _currentColor);

	if (_mode == API_DIRECT3D) {
		DrawFanD3D(quad, NULL, 0, false);
		return;
	}
	if (GLReady())
		SubmitQuadsGL(&quad, 1, NULL);
}

void AD2D_Window::PutImage(int x, int y, AD2D_Image& image, int sampler) {
	PutImage((float)x, (float)y, (float)(x + image.GetWidth()), (float)(y + image.GetHeight()), image, sampler);
}

void AD2D_Window::PutImage(float xs, float ys, float xf, float yf, AD2D_Image& image, int sampler) {
	AD2D_Quad quad = AD2D_MakeQuad(xs, ys, xf, yf, image.GetTexCoords(), _currentColor);

	if (_mode == API_DIRECT3D) {
		DrawFanD3D(quad, image.textureD3D, sampler, false);
		return;
	}
	if (GLReady())
		SubmitQuadsGL(&quad, 1, &image);
}

void AD2D_Window::PutImageGrid(int x, int y, int stepX, int stepY, int columns, int rows, AD2D_Image& image, int sampler) {
	if (columns <= 0 || rows <= 0)
		return;
	if (_mode != API_DIRECT3D || sampler != 0) {
		for (int i = 0; i < columns; i++)
			for (int j = 0; j < rows; j++)
				PutImage(x + i * stepX, y + j * stepY, image, sampler);
		return;
	}
	// One list of quads, each drawn as the fan of PutImage draws it, written
	// straight into the vertex buffer.
	AD2D_TexCoords tex = image.GetTexCoords();
	int width = image.GetWidth();
	int height = image.GetHeight();
	// Drawn in lots of what the vertex buffer holds.
	const size_t lot = vertexBufferSize / 6;
	// Tiles wholly outside the viewport (a scrolled window's, a frame's cut
	// ends) are left out, as DrawFanD3D leaves them; the corners are those
	// PutQuadD3D gives the device.
	D3DVIEWPORT9 viewport;
	bool cut = _D3DDEV && SUCCEEDED(_D3DDEV->GetViewport(&viewport));
	float originX = (float)_currentViewport.startX;
	float originY = (float)_currentViewport.startY;
	uint32_t color = AD2D_ColorToARGB(_currentColor);
	auto draw = [&]() {
		size_t count = _gridPlaces.size();
		if (count == 0 || !_D3DDEV || !_D3DVB)
			return;
		HeldVertices fill(_D3DDEV, _D3DVB, count * 6);
		D3DCUSTOMVERTEX* vertices = fill.vertices;
		if (!vertices)
			return;
		for (size_t i = 0; i < count; i++) {
			int px = _gridPlaces[i].first;
			int py = _gridPlaces[i].second;
			PutQuadD3D(vertices + i * 6, (float)px, (float)py, (float)(px + width), (float)(py + height),
				tex, color, originX, originY);
		}
		_D3DVB->Unlock();
		_D3DDEV->SetTexture(0, image.textureD3D);
		_D3DDEV->DrawPrimitive(D3DPT_TRIANGLELIST, 0, (UINT)(count * 2));
	};
	_gridPlaces.clear();
	for (int i = 0; i < columns; i++)
		for (int j = 0; j < rows; j++) {
			int px = x + i * stepX;
			int py = y + j * stepY;
			if (cut) {
				float ax = (float)px + originX, bx = (float)(px + width) + originX;
				float ay = (float)py + originY, by = (float)(py + height) + originY;
				if (OutsideViewport(viewport, std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)))
					continue;
			}
			_gridPlaces.emplace_back(px, py);
			if (_gridPlaces.size() == lot) {
				draw();
				_gridPlaces.clear();
			}
		}
	draw();
}

void AD2D_Window::RotImage(float x, float y, float rad, float zoom, AD2D_Image& image, int sampler) {
	// The quad about the origin; it is turned by rad degrees and moved to (x, y).
	float w = image.GetWidth() * zoom;
	float h = image.GetHeight() * zoom;
	AD2D_Quad quad = AD2D_MakeQuad(-w / 2, -h / 2, w / 2, h / 2, image.GetTexCoords(), _currentColor);

	if (_mode == API_DIRECT3D) {
		// Rotation first, then the move to (x, y) in the window.
		D3DXMATRIX rotation, translation, matrix;
		D3DXMatrixRotationZ(&rotation, rad * 3.141592654f / 180.0f);
		D3DXMatrixTranslation(&translation, x + _currentViewport.startX, y + _currentViewport.startY, 0.0f);
		D3DXMatrixMultiply(&matrix, &rotation, &translation);
		for (int k = 0; k < 4; k++) {
			D3DXVECTOR3 corner(quad.v[k].x, quad.v[k].y, 0.0f), turned;
			D3DXVec3TransformCoord(&turned, &corner, &matrix);
			quad.v[k].x = turned.x;
			quad.v[k].y = turned.y;
		}
		DrawFanD3D(quad, image.textureD3D, sampler, true);
		return;
	}
	if (!GLReady())
		return;
	// With y growing downwards a positive turn about +z is clockwise on the screen.
	FlushGL();
	glPushMatrix();
	glTranslatef(x, y, 0.0f);
	glRotatef(rad, 0.0f, 0.0f, 1.0f);
	GLVertex corners[4];
	const COLOR& c = quad.v[0].color;
	for (int k = 0; k < 4; k++)
		corners[k] = { quad.v[k].x, quad.v[k].y, quad.v[k].u, quad.v[k].v, c.r, c.g, c.b, c.a };
	DrawQuadsNowGL(corners, 4, image.texture, false);
	glPopMatrix();
}

void AD2D_Window::MakeTextQuads(std::vector<AD2D_Quad>& quads, float x, float y, float size, AD2D_Font& font,
	const char* str, const std::string* color, bool border) {
	quads.clear();
	// A font without cells (no picture, or one narrower than 16 pixels) draws nothing.
	if (!str || font.realSize == 0 || font.realWidth == 0 || font.realHeight == 0)
		return;

	size_t length = strnlen(str, maxTextLength);
	float S = (float)font.realSize;
	float fx = (float)font.virtualWidth / (float)font.realWidth / 16.0f;
	float fy = (float)font.virtualHeight / (float)font.realHeight / 16.0f;

	COLOR current = _currentColor;
	COLOR black(0.0f, 0.0f, 0.0f, current.a);

	quads.reserve(length * (border ? 5 : 1));
	for (int pass = (border ? 0 : 1); pass < 2; pass++) {
		float p = 0.0f;
		for (size_t i = 0; i < length; i++) {
			unsigned char c = (unsigned char)str[i];
			float w = (float)font.GetCharWidthA(c);
			float a = size * w / S;

			AD2D_TexCoords tex = GlyphTexCoords(font, c, w / S, fx, fy);

			float x1 = x + p;
			if (pass == 0) {
				static const float offsets[4][2] = { { -1, 0 }, { 1, 0 }, { 0, -1 }, { 0, 1 } };
				for (int k = 0; k < 4; k++)
					quads.push_back(AD2D_MakeQuad(x1 + offsets[k][0], y + offsets[k][1],
						x1 + a + offsets[k][0], y + size + offsets[k][1], tex, black));
			}
			else {
				COLOR glyphColor = current;
				if (color) {
					// A colour string shorter than its text leaves the rest white.
					uint8_t index = (i < color->size() ? (uint8_t)(*color)[i] : 215);
					COLOR cube = ConvertColorSTD(index);
					glyphColor = COLOR(cube.r * current.r, cube.g * current.g, cube.b * current.b, current.a);
				}
				quads.push_back(AD2D_MakeQuad(x1, y, x1 + a, y + size, tex, glyphColor));
			}
			p += a;
		}
	}
}

void AD2D_Window::Print(float x, float y, float size, AD2D_Font& font, const char* str, bool border) {
	if (_mode == API_DIRECT3D) {
		DrawTextD3D(x, y, size, font, str, NULL, border);
		return;
	}
	MakeTextQuads(_textQuads, x, y, size, font, str, NULL, border);
	if (_textQuads.empty())
		return;
	if (GLReady())
		SubmitQuadsGL(_textQuads.data(), _textQuads.size(), &font);
}

void AD2D_Window::PrintFormatted(float x, float y, float size, AD2D_Font& font, bool border, const char* str, ...) {
	if (!str)
		return;
	char buffer[maxTextLength + 1];
	va_list args;
	va_start(args, str);
	int written = vsnprintf(buffer, sizeof(buffer), str, args);
	va_end(args);
	if (written < 0)
		return;
	Print(x, y, size, font, buffer, border);
}

void AD2D_Window::CPrint(float x, float y, float size, AD2D_Font& font, const char* str, const std::string& color, bool border) {
	if (_mode == API_DIRECT3D) {
		DrawTextD3D(x, y, size, font, str, &color, border);
		return;
	}
	MakeTextQuads(_textQuads, x, y, size, font, str, &color, border);
	if (_textQuads.empty())
		return;
	if (GLReady())
		SubmitQuadsGL(_textQuads.data(), _textQuads.size(), &font);
}

bool AD2D_Window::OnMainThread() {
	return _window && std::this_thread::get_id() == _mainThread;
}

void AD2D_Window::SetTaskPoster(AD2D_TaskPoster poster) {
	LOCKCLASS lock(lockTasks);
	taskPoster = poster;
}

bool AD2D_Window::PostTask(std::function<void()> task) {
	AD2D_TaskPoster poster;
	{
		LOCKCLASS lock(lockTasks);
		poster = taskPoster;
	}
	if (!poster) {
		Logger::AddLog("AD2D_Window::PostTask", "No way to reach the main thread; the work is dropped.", LOG_WARNING);
		return false;
	}
	poster(task);
	return true;
}


AD2D_Image::AD2D_Image() :
	realWidth(0), realHeight(0), virtualWidth(0), virtualHeight(0),
	TexOffsetX(0.0f), TexOffsetY(0.0f),
	texture(0), textureD3D(NULL), surfaceD3D(NULL) { }

AD2D_Image::~AD2D_Image() {
	LuaScript::UnregisterHandle(this);
	unsigned int name;
	{
		// Work still queued for this image finds it gone and does nothing.
		LOCKCLASS lock(ImagesLock());
		PendingWorkMap().erase(this);
		name = texture;
		texture = 0;
	}
	if (atlasCell >= 0) {
		// The page stays for the other pictures in it.
		name = 0;
		int cell = atlasCell;
		uint64_t generation = atlasGeneration;
		atlasCell = -1;
		if (AD2D_Window::OnMainThread())
			GiveAtlasCell(cell, generation);
		else if (AD2D_Window::GetPointer())
			AD2D_Window::PostTask([cell, generation]() { GiveAtlasCell(cell, generation); });
	}

	// The Direct3D objects may be given back on any thread.
	if (surfaceD3D)
		surfaceD3D->Release();
	if (textureD3D)
		textureD3D->Release();
	surfaceD3D = NULL;
	textureD3D = NULL;

	if (name == 0 || !AD2D_Window::GetPointer())
		return;
	if (AD2D_Window::OnMainThread()) {
		AD2D_Window::FlushGL();
		glDeleteTextures(1, &name);
		return;
	}
	AD2D_Window::PostTask([name]() {
		if (GLReady()) {
			AD2D_Window::FlushGL();
			glDeleteTextures(1, &name);
		}
	});
}

uint16_t AD2D_Image::GetWidth() {
	return virtualWidth;
}

uint16_t AD2D_Image::GetHeight() {
	return virtualHeight;
}

void AD2D_Image::AdjustSize(uint16_t width, uint16_t height) {
	if (width == 0 || height == 0)
		return;
	if (width > maxSide || height > maxSide) {
		Logger::AddLog("AD2D_Image::AdjustSize", "A picture side above 32768 is refused.", LOG_WARNING);
		return;
	}

	virtualWidth = width;
	virtualHeight = height;
	unsigned int side = 1;
	while (side < width)
		side *= 2;
	realWidth = (uint16_t)side;
	side = 1;
	while (side < height)
		side *= 2;
	realHeight = (uint16_t)side;

	if (AD2D_Window::_mode == API_DIRECT3D) {
		TexOffsetX = 0.5f / (float)realWidth;
		TexOffsetY = 0.5f / (float)realHeight;
		// A place on an OpenGL page of an earlier window means nothing to the device.
		atlasCell = -1;
	}
	else {
		TexOffsetX = 0.0f;
		TexOffsetY = 0.0f;
	}
}

std::vector<unsigned char> AD2D_Image::MakeTextureBuffer(const unsigned char* data, bool swapRedBlue) const {
	std::vector<unsigned char> buffer((size_t)realWidth * realHeight * 4, 0);
	for (size_t y = 0; y < virtualHeight; y++) {
		const unsigned char* src = data + y * virtualWidth * 4;
		unsigned char* dst = &buffer[y * realWidth * 4];
		if (!swapRedBlue) {
			memcpy(dst, src, (size_t)virtualWidth * 4);
			continue;
		}
		for (size_t x = 0; x < virtualWidth; x++) {
			dst[x * 4 + 0] = src[x * 4 + 2];
			dst[x * 4 + 1] = src[x * 4 + 1];
			dst[x * 4 + 2] = src[x * 4 + 0];
			dst[x * 4 + 3] = src[x * 4 + 3];
		}
	}
	return buffer;
}

void AD2D_Image::RunOnMainThread(const char* function, std::function<void()> work) {
	if (AD2D_Window::OnMainThread()) {
		work();
		return;
	}

	// Another thread: the work waits in the main thread's queue and runs only if
	// this image still exists then (a token tells a new image at the same address apart).
	uint64_t token;
	{
		LOCKCLASS lock(ImagesLock());
		PendingWork& pending = PendingWorkMap()[this];
		if (pending.count == 0)
			pending.token = ++nextToken;
		pending.count++;
		token = pending.token;
	}

	AD2D_Image* image = this;
	bool posted = AD2D_Window::PostTask([image, token, work]() {
		LOCKCLASS lock(ImagesLock());
		std::map<AD2D_Image*, PendingWork>::iterator it = PendingWorkMap().find(image);
		if (it == PendingWorkMap().end() || it->second.token != token)
			return;
		if (GLReady())
			work();
		if (--it->second.count == 0)
			PendingWorkMap().erase(it);
	});

	if (!posted) {
		Logger::AddLog(function, "Called off the main thread with no task queue; the texture is not changed.", LOG_WARNING);
		LOCKCLASS lock(ImagesLock());
		std::map<AD2D_Image*, PendingWork>::iterator it = PendingWorkMap().find(this);
		if (it != PendingWorkMap().end() && it->second.token == token && --it->second.count == 0)
			PendingWorkMap().erase(it);
	}
}

bool AD2D_Image::ReadGL(unsigned char* data) {
	if (texture == 0)
		return false;
	AD2D_Window::FlushGL();
	glBindTexture(GL_TEXTURE_2D, texture);
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	if (atlasCell < 0) {
		glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
		return true;
	}
	std::vector<unsigned char> page((size_t)atlasSide * atlasSide * 4);
	glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, page.data());
	for (size_t y = 0; y < realHeight; y++)
		memcpy(data + y * realWidth * 4, &page[((atlasY + y) * atlasSide + atlasX) * 4], (size_t)realWidth * 4);
	return true;
}

// Textures are handed to OpenGL blue first: Mesa then keeps them in the order of its
// window frame buffers, and its software rasterizer draws a game frame about a tenth
// faster from them than from textures kept red first.
static void SwapRedBlue(std::vector<unsigned char>& texels) {
	for (size_t i = 0; i + 3 < texels.size(); i += 4)
		std::swap(texels[i], texels[i + 2]);
}

void AD2D_Image::UploadGL(const unsigned char* buffer) {
	// Quads kept to be drawn sample what the texture holds now.
	AD2D_Window::FlushGL();
	if (atlasCell >= 0 && (atlasGeneration != SharedAtlas().generation || realWidth > atlasCellSide || realHeight > atlasCellSide)) {
		// A cell of an earlier context, or too small now.
		if (atlasGeneration == SharedAtlas().generation)
			GiveAtlasCell(atlasCell, atlasGeneration);
		atlasCell = -1;
		texture = 0;
	}
	if (atlasCell < 0 && texture == 0 && realWidth <= atlasCellSide && realHeight <= atlasCellSide) {
		int cell = -1;
		unsigned int page = 0;
		if (TakeAtlasCell(cell, page)) {
			int place = cell % ATLAS_CELLS_A_PAGE;
			atlasCell = cell;
			atlasGeneration = SharedAtlas().generation;
			atlasX = (uint16_t)((place % ATLAS_CELLS_A_SIDE) * ATLAS_CELL + 1);
			atlasY = (uint16_t)((place / ATLAS_CELLS_A_SIDE) * ATLAS_CELL + 1);
			texture = page;
		}
	}
	if (atlasCell >= 0) {
		// The texels with a copy of the edge texels around them: what a texture of its
		// own, clamped to its edges, gives where filtering reaches past them.
		int w = realWidth, h = realHeight;
		std::vector<unsigned char> cell((size_t)(w + 2) * (h + 2) * 4);
		for (int y = 0; y < h + 2; y++) {
			int sy = std::min(std::max(y - 1, 0), h - 1);
			for (int x = 0; x < w + 2; x++) {
				int sx = std::min(std::max(x - 1, 0), w - 1);
				memcpy(&cell[((size_t)y * (w + 2) + x) * 4], buffer + ((size_t)sy * w + sx) * 4, 4);
			}
		}
		SwapRedBlue(cell);
		glBindTexture(GL_TEXTURE_2D, texture);
		glTexSubImage2D(GL_TEXTURE_2D, 0, atlasX - 1, atlasY - 1, w + 2, h + 2, GL_BGRA, GL_UNSIGNED_BYTE, cell.data());
		return;
	}
	if (texture == 0)
		glGenTextures(1, &texture);
	glBindTexture(GL_TEXTURE_2D, texture);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
	std::vector<unsigned char> bgra(buffer, buffer + (size_t)realWidth * realHeight * 4);
	SwapRedBlue(bgra);
	glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, realWidth, realHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
}

void AD2D_Image::Create(uint16_t width, uint16_t height, const unsigned char* data) {
	if (!data || width == 0 || height == 0)
		return;
	if (width > maxSide || height > maxSide) {
		Logger::AddLog("AD2D_Image::Create", "A picture side above 32768 is refused.", LOG_WARNING);
		return;
	}
	AdjustSize(width, height);
	if (realWidth == 0 || realHeight == 0)
		return;
	if (!AD2D_Window::GetPointer()) {
		Logger::AddLog("AD2D_Image::Create", "No renderer to make the texture with.", LOG_WARNING);
		return;
	}

	if (AD2D_Window::_mode == API_DIRECT3D) {
		// The device takes blue, green, red, alpha; it may be called from any thread.
		UploadD3D(MakeTextureBuffer(data, true).data(), realWidth, realHeight, false);
		return;
	}

	std::vector<unsigned char> buffer = MakeTextureBuffer(data, false);
	RunOnMainThread("AD2D_Image::Create", [this, buffer = std::move(buffer)]() {
		UploadGL(buffer.data());
	});
}

void AD2D_Image::Create(uint16_t width, uint16_t height, unsigned int texdata) {
	AdjustSize(width, height);
	if (atlasCell >= 0) {
		// The page is not this picture's to delete.
		int cell = atlasCell;
		uint64_t generation = atlasGeneration;
		atlasCell = -1;
		texture = 0;
		RunOnMainThread("AD2D_Image::Create", [cell, generation]() {
			GiveAtlasCell(cell, generation);
		});
	}
	if (texture != 0 && texture != texdata) {
		unsigned int old = texture;
		RunOnMainThread("AD2D_Image::Create", [old]() {
			AD2D_Window::FlushGL();
			glDeleteTextures(1, &old);
		});
	}
	texture = texdata;
}

void AD2D_Image::Create(uint16_t width, uint16_t height, IDirect3DTexture9* texdata) {
	AdjustSize(width, height);
	if (textureD3D && textureD3D != texdata) {
		// A surface of the texture given up would outlive its use.
		if (surfaceD3D)
			surfaceD3D->Release();
		surfaceD3D = NULL;
		textureD3D->Release();
	}
	textureD3D = texdata;
}

void AD2D_Image::UploadD3D(const unsigned char* rows, size_t rowsWidth, size_t rowsHeight, bool fresh) {
	AD2D_Window* window = AD2D_Window::GetPointer();
	if (!window || !window->GetD3DDEV())
		return;
	rowsWidth = std::min(rowsWidth, (size_t)realWidth);
	rowsHeight = std::min(rowsHeight, (size_t)realHeight);

	if (textureD3D && !fresh) {
		D3DSURFACE_DESC desc;
		if (FAILED(textureD3D->GetLevelDesc(0, &desc)) || desc.Width != realWidth || desc.Height != realHeight ||
			desc.Format != D3DFMT_A8R8G8B8)
			fresh = true;
	}
	if (textureD3D && fresh) {
		if (surfaceD3D)
			surfaceD3D->Release();
		surfaceD3D = NULL;
		textureD3D->Release();
		textureD3D = NULL;
	}
	if (!textureD3D &&
		FAILED(D3DXCreateTexture(window->GetD3DDEV(), realWidth, realHeight, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textureD3D))) {
		Logger::AddLog("AD2D_Image::UploadD3D", "No texture could be made.", LOG_WARNING);
		textureD3D = NULL;
		return;
	}

	D3DLOCKED_RECT locked;
	if (FAILED(textureD3D->LockRect(0, &locked, NULL, 0)))
		return;
	// The rows given in the top-left corner, the rest transparent black.
	size_t used = rowsWidth * 4;
	size_t row = (size_t)realWidth * 4;
	for (size_t y = 0; y < realHeight; y++) {
		unsigned char* dst = (unsigned char*)locked.pBits + y * locked.Pitch;
		if (y < rowsHeight) {
			memcpy(dst, rows + y * used, used);
			memset(dst + used, 0, row - used);
		}
		else
			memset(dst, 0, row);
	}
	textureD3D->UnlockRect(0);
}

void AD2D_Image::CreateFromGD(void* gdImage) {
	gdImagePtr image = (gdImagePtr)gdImage;
	int width = gdImageSX(image);
	int height = gdImageSY(image);
	if (width <= 0 || height <= 0 || width > (int)maxSide || height > (int)maxSide) {
		Logger::AddLog("AD2D_Image::CreatePNG", "The picture's size is refused.", LOG_WARNING);
		return;
	}

	std::vector<unsigned char> pixels((size_t)width * height * 4);
	bool trueColor = gdImageTrueColor(image);
	for (int y = 0; y < height; y++) {
		for (int x = 0; x < width; x++) {
			int c = gdImageGetPixel(image, x, y);
			int r, g, b, a;
			if (trueColor) {
				r = (c >> 16) & 0xFF;
				g = (c >> 8) & 0xFF;
				b = c & 0xFF;
				a = (c >> 24) & 0x7F;
			}
			else {
				r = gdImageRed(image, c);
				g = gdImageGreen(image, c);
				b = gdImageBlue(image, c);
				a = gdImageAlpha(image, c) & 0x7F;
			}
			// libgd keeps alpha in 7 bits, 0 opaque and 127 transparent.
			unsigned char* p = &pixels[((size_t)y * width + x) * 4];
			p[0] = (unsigned char)r;
			p[1] = (unsigned char)g;
			p[2] = (unsigned char)b;
			p[3] = (unsigned char)((127 - a) * 255 / 127);
		}
	}
	Create((uint16_t)width, (uint16_t)height, pixels.data());
}

void AD2D_Image::CreatePNG_(unsigned char* data, unsigned int size) {
	if (!data)
		return;
	gdImagePtr image = NULL;
	if (size > 0 && size <= (unsigned int)std::numeric_limits<int>::max())
		image = gdImageCreateFromPngPtr((int)size, data);
	delete[] data;
	if (!image) {
		Logger::AddLog("AD2D_Image::CreatePNG_", "The picture does not decode.", LOG_WARNING);
		return;
	}
	CreateFromGD(image);
	gdImageDestroy(image);
}

void AD2D_Image::CreatePNG(std::string path) {
	FILE* file = fopen(path.c_str(), "rb");
	if (!file) {
		Logger::AddLog("AD2D_Image::CreatePNG", "Cannot open \"" + path + "\".", LOG_WARNING);
		return;
	}
	gdImagePtr image = gdImageCreateFromPng(file);
	fclose(file);
	if (!image) {
		Logger::AddLog("AD2D_Image::CreatePNG", "\"" + path + "\" does not decode.", LOG_WARNING);
		return;
	}
	CreateFromGD(image);
	gdImageDestroy(image);
}

// Reads a whole file into an array allocation; null when it cannot.
static unsigned char* ReadWholeFile(const std::string& path, unsigned int& size) {
	size = 0;
	FILE* file = fopen(path.c_str(), "rb");
	if (!file)
		return NULL;
	unsigned char* data = NULL;
	if (fseek(file, 0, SEEK_END) == 0) {
		long length = ftell(file);
		// Pictures beyond 1 GiB are not ours to load.
		if (length > 0 && length < (1L << 30) && fseek(file, 0, SEEK_SET) == 0) {
			data = new unsigned char[length];
			if (fread(data, 1, (size_t)length, file) == (size_t)length)
				size = (unsigned int)length;
			else {
				delete[] data;
				data = NULL;
			}
		}
	}
	fclose(file);
	return data;
}

static uint32_t ReadU32(const unsigned char* p) {
	return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static uint16_t ReadU16(const unsigned char* p) {
	return (uint16_t)(p[0] | (p[1] << 8));
}

void AD2D_Image::CreateBMP(std::string path) {
	// A bitmap file as the platform's loader reads it: uncompressed 24 or 32 bits
	// per pixel, rows padded to 4 bytes, bottom-up (or top-down for a negative height).
	unsigned int size = 0;
	unsigned char* data = ReadWholeFile(path, size);
	if (!data) {
		Logger::AddLog("AD2D_Image::CreateBMP", "Cannot read \"" + path + "\".", LOG_WARNING);
		return;
	}

	bool valid = size >= 54 && data[0] == 'B' && data[1] == 'M';
	uint32_t offset = 0, compression = 0;
	int32_t width = 0, height = 0;
	uint16_t bits = 0;
	if (valid) {
		offset = ReadU32(data + 10);
		width = (int32_t)ReadU32(data + 18);
		height = (int32_t)ReadU32(data + 22);
		bits = ReadU16(data + 28);
		compression = ReadU32(data + 30);
		valid = (bits == 24 || bits == 32) && compression == 0 && width > 0 && height != 0 && height != INT32_MIN;
	}
	bool bottomUp = height > 0;
	uint32_t rows = (uint32_t)(bottomUp ? height : -height);
	if (valid)
		valid = (uint32_t)width <= maxSide && rows <= maxSide;
	uint64_t stride = valid ? (((uint64_t)width * bits / 8) + 3) / 4 * 4 : 0;
	if (valid)
		valid = (uint64_t)offset + stride * rows <= size;
	if (!valid) {
		Logger::AddLog("AD2D_Image::CreateBMP", "\"" + path + "\" is not a bitmap that can be read.", LOG_WARNING);
		delete[] data;
		return;
	}

	unsigned int step = bits / 8;
	std::vector<unsigned char> pixels((size_t)width * rows * 4);
	for (uint32_t y = 0; y < rows; y++) {
		uint32_t fileRow = bottomUp ? rows - 1 - y : y;
		const unsigned char* src = data + offset + stride * fileRow;
		unsigned char* dst = &pixels[(size_t)y * width * 4];
		for (int32_t x = 0; x < width; x++) {
			dst[x * 4 + 0] = src[x * step + 2];
			dst[x * 4 + 1] = src[x * step + 1];
			dst[x * 4 + 2] = src[x * step + 0];
			dst[x * 4 + 3] = 255;
		}
	}
	delete[] data;
	Create((uint16_t)width, (uint16_t)rows, pixels.data());
}

void AD2D_Image::CreateBMP_(unsigned char* data, unsigned int size) {
	if (!data)
		return;

	// The header is not trusted: the stated size must be there and fit a texture.
	if (size < 54) {
		Logger::AddLog("AD2D_Image::CreateBMP_", "The bitmap is shorter than its header.", LOG_WARNING);
		delete[] data;
		return;
	}
	uint32_t width = ReadU32(data + 18);
	uint32_t height = ReadU32(data + 22);
	uint16_t bits = ReadU16(data + 28);
	if (bits != 24 || width == 0 || height == 0) {
		delete[] data;
		return;
	}
	if (width > maxSide || height > maxSide || 54 + (uint64_t)width * height * 3 > size) {
		Logger::AddLog("AD2D_Image::CreateBMP_", "The bitmap's stated size is refused.", LOG_WARNING);
		delete[] data;
		return;
	}

	// Rows back to back in the order the data holds them, blue, green, red.
	std::vector<unsigned char> pixels((size_t)width * height * 4);
	const unsigned char* src = data + 54;
	for (size_t i = 0; i < (size_t)width * height; i++) {
		pixels[i * 4 + 0] = src[i * 3 + 2];
		pixels[i * 4 + 1] = src[i * 3 + 1];
		pixels[i * 4 + 2] = src[i * 3 + 0];
		pixels[i * 4 + 3] = 255;
	}
	delete[] data;
	Create((uint16_t)width, (uint16_t)height, pixels.data());
}

// A GNP file is a PNG file whose byte at offset i was increased (modulo 256) by
// ((i * 131 + 71) xor (i >> 8)) & 255; loading subtracts the same amount.
static unsigned char GNPKey(uint32_t i) {
	return (unsigned char)(((i * 131u) + 71u) ^ (i >> 8));
}

void AD2D_Image::EncodeGNP(unsigned char* data, unsigned int size) {
	for (unsigned int i = 0; data && i < size; i++)
		data[i] = (unsigned char)(data[i] + GNPKey(i));
}

void AD2D_Image::DecodeGNP(unsigned char* data, unsigned int size) {
	for (unsigned int i = 0; data && i < size; i++)
		data[i] = (unsigned char)(data[i] - GNPKey(i));
}

void AD2D_Image::CreateGNP(std::string path) {
	unsigned int size = 0;
	unsigned char* data = ReadWholeFile(path, size);
	if (!data) {
		Logger::AddLog("AD2D_Image::CreateGNP", "Cannot read \"" + path + "\".", LOG_WARNING);
		return;
	}
	CreateGNP_(data, size);
}

void AD2D_Image::CreateGNP_(unsigned char* data, unsigned int size) {
	if (!data)
		return;
	DecodeGNP(data, size);
	CreatePNG_(data, size);
}

// The alpha of a colour-key mask over a texture-sized buffer; red sits at
// redIndex and blue at 2 - redIndex of every texel.
static void MaskAlpha(std::vector<unsigned char>& buffer, size_t realWidth, size_t realHeight, size_t virtualWidth, size_t virtualHeight,
	int redIndex, uint8_t r, uint8_t g, uint8_t b, uint8_t tolerance) {
	for (size_t y = 0; y < realHeight; y++) {
		for (size_t x = 0; x < realWidth; x++) {
			unsigned char* p = &buffer[(y * realWidth + x) * 4];
			if (x >= virtualWidth || y >= virtualHeight) {
				p[3] = 0;
				continue;
			}
			int dr = abs((int)p[redIndex] - r);
			int dg = abs((int)p[1] - g);
			int db = abs((int)p[2 - redIndex] - b);
			if (dr <= tolerance && dg <= tolerance && db <= tolerance)
				p[3] = (unsigned char)(std::max(dr, std::max(dg, db)) * 255 / (tolerance + 1));
			else
				p[3] = 255;
		}
	}
}

void AD2D_Image::AlphaMaskGL(uint8_t r, uint8_t g, uint8_t b, uint8_t tolerance) {
	if (texture == 0)
		return;

	std::vector<unsigned char> buffer((size_t)realWidth * realHeight * 4);
	ReadGL(buffer.data());
	MaskAlpha(buffer, realWidth, realHeight, virtualWidth, virtualHeight, 0, r, g, b, tolerance);
	UploadGL(buffer.data());
}

void AD2D_Image::AlphaMaskD3D(uint8_t r, uint8_t g, uint8_t b, uint8_t tolerance) {
	if (!textureD3D)
		return;

	std::vector<unsigned char> buffer((size_t)realWidth * realHeight * 4);
	D3DLOCKED_RECT locked;
	if (FAILED(textureD3D->LockRect(0, &locked, NULL, 0)))
		return;
	size_t row = (size_t)realWidth * 4;
	for (size_t y = 0; y < realHeight; y++)
		memcpy(&buffer[y * row], (const unsigned char*)locked.pBits + y * locked.Pitch, row);
	textureD3D->UnlockRect(0);

	MaskAlpha(buffer, realWidth, realHeight, virtualWidth, virtualHeight, 2, r, g, b, tolerance);
	UploadD3D(buffer.data(), realWidth, realHeight, true);
}

void AD2D_Image::CreateAlphaMask(uint8_t r, uint8_t g, uint8_t b, uint8_t tolerance) {
	if (!AD2D_Window::GetPointer())
		return;
	if (AD2D_Window::_mode == API_DIRECT3D) {
		AlphaMaskD3D(r, g, b, tolerance);
		return;
	}
	RunOnMainThread("AD2D_Image::CreateAlphaMask", [this, r, g, b, tolerance]() {
		AlphaMaskGL(r, g, b, tolerance);
	});
}

void AD2D_Image::Update(const unsigned char* data) {
	if (!data || realWidth == 0 || realHeight == 0 || !AD2D_Window::GetPointer())
		return;
	if (AD2D_Window::_mode == API_DIRECT3D) {
		// Already in the device's order. A plain texture of the size is written
		// over; any other, or one drawn into, is made anew.
		UploadD3D(data, virtualWidth, virtualHeight, surfaceD3D != NULL);
		return;
	}
	// The data is already in the device's channel order.
	std::vector<unsigned char> buffer = MakeTextureBuffer(data, false);
	RunOnMainThread("AD2D_Image::Update", [this, buffer = std::move(buffer)]() {
		UploadGL(buffer.data());
	});
}

void AD2D_Image::GetData(unsigned char* data) {
	if (!data || realWidth == 0 || realHeight == 0)
		return;
	if (AD2D_Window::_mode == API_DIRECT3D) {
		if (!textureD3D)
			return;
		D3DLOCKED_RECT locked;
		if (FAILED(textureD3D->LockRect(0, &locked, NULL, 0)))
			return;
		size_t row = (size_t)realWidth * 4;
		for (size_t y = 0; y < realHeight; y++)
			memcpy(data + y * row, (const unsigned char*)locked.pBits + y * locked.Pitch, row);
		textureD3D->UnlockRect(0);
		// Red first, as OpenGL gives it.
		for (size_t y = 0; y < virtualHeight; y++)
			for (size_t x = 0; x < virtualWidth; x++)
				std::swap(data[y * row + x * 4], data[y * row + x * 4 + 2]);
		return;
	}
	if (texture == 0 || !GLReady()) {
		if (texture != 0)
			Logger::AddLog("AD2D_Image::GetData", "Texture read off the main thread is refused.", LOG_WARNING);
		return;
	}
	ReadGL(data);
}


AD2D_Font::AD2D_Font() : realSize(0) { }

AD2D_Font::~AD2D_Font() {
	LuaScript::UnregisterHandle(this);
}

void AD2D_Font::ReadWidthMap_(unsigned char* data, unsigned int size) {
	if (!data)
		return;

	unsigned char glyph = 0;
	for (unsigned int pos = 0; pos + 2 <= size; pos += 2) {
		widthMap[glyph] = (int)(data[pos] | (data[pos + 1] << 8));
		glyph++;
	}
	// A picture narrower than 16 pixels gives cells of width 0: such a font measures and draws nothing.
	if (virtualWidth != 0)
		realSize = virtualWidth / 16;

	delete[] data;
}

float AD2D_Font::GetCharWidthA(unsigned char key, float fontSize) {
	// A font read without its picture has no cell size and so no widths.
	if (realSize == 0)
		return 0.0f;
	return (float)GetCharWidthA(key) * fontSize / (float)realSize;
}

float AD2D_Font::GetTextWidth(std::string text, float fontSize) {
	float width = 0.0f;
	for (size_t i = 0; i < text.length(); i++)
		width += GetCharWidthA((unsigned char)text[i], fontSize);
	return width;
}

int AD2D_Font::GetTextWidthCharNumber(std::string text, float fontSize, float width) {
	int n = 0;
	float t = 0.0f;
	for (size_t i = 0; i < text.length(); i++) {
		t += GetCharWidthA((unsigned char)text[i], fontSize);
		if (width > t)
			n++;
		else
			break;
	}
	return n;
}

TextString ScrollText(TextString txt, AD2D_Font* font, uint16_t fontSize, int length, int offset) {
	std::function<float(unsigned char)> charWidth;
	if (font)
		charWidth = [font, fontSize](unsigned char ch) { return font->GetCharWidthA(ch, (float)fontSize); };
	return ScrollText(txt, charWidth, length, offset);
}
