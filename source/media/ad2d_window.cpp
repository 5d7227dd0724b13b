// The renderer's window: setting up the interface it draws with, the viewport, the
// frame's clearing, showing and saving, colours and blending, and each drawing call,
// which hands its quads to the interface in use.

#include "media/ad2d.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <GL/gl.h>
#include <gd.h>

#include "core/logger.h"
#include "media/ad2d_private.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/whole_file.h"

COLOR AD2D_Window::_currentColor(1.0f, 1.0f, 1.0f, 1.0f);
APIMode AD2D_Window::_mode = API_OPENGL;
AD2D_Window* AD2D_Window::_window = NULL;
std::thread::id AD2D_Window::_mainThread;
MUTEX AD2D_Window::lockTasks;
AD2D_TaskPoster AD2D_Window::taskPoster;

// OpenGL may be called: an OpenGL renderer exists and this is its thread.
bool GLReady() {
	AD2D_Window* window = AD2D_Window::GetPointer();
	return AD2D_Window::_mode == API_OPENGL && window && window->GetHRC() && AD2D_Window::OnMainThread();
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

void AD2D_Window::Release() {
	// The companions of tiled pictures go while the device or context they were made
	// with is still there to free their textures.
	if (_window == this)
		AD2D_Image::ForgetGridCompanions();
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
		// A failed save leaves the path as it was: what stands there is not ours to remove.
		if (FAILED(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_JPG, _D3DBackBuffer, NULL, NULL))) {
			Logger::AddLog("AD2D_Window::ScreenShot", "Cannot write \"" + path + "\".", LOG_WARNING);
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

	gdImagePtr image = gdImageCreateTrueColor(_ResX, _ResY);
	if (!image) {
		Logger::AddLog("AD2D_Window::ScreenShot", "Cannot write \"" + path + "\".", LOG_WARNING);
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

	// The picture takes its name whole: whoever looks at the folder never finds it half written.
	bool written = jpeg && size > 0 && WriteWholeFile(path, jpeg, (size_t)size);
	if (jpeg)
		gdFree(jpeg);
	if (!written)
		Logger::AddLog("AD2D_Window::ScreenShot", "Cannot write \"" + path + "\".", LOG_WARNING);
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
		// The quads kept so far keep the pair they were kept with; OpenGL is given the
		// new one as the kept quads are drawn (see DrawKeptQuadsGL).
		_window->CloseRunGL();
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
	if (_mode == API_DIRECT3D) {
		DrawRectD3D(x1, y1, x2, y2, none, NULL, 0);
		return;
	}
	AD2D_Quad quad = AD2D_MakeQuad(x1, y1, x2, y2, none, _currentColor);
	if (GLReady())
		SubmitQuadsGL(&quad, 1, NULL);
}

void AD2D_Window::PutRectUnder(float x1, float y1, float x2, float y2, AD2D_Image& image) {
	if (_mode == API_DIRECT3D) {
		PutRectUnderD3D(x1, y1, x2, y2, image);
		return;
	}
	PutRect(x1, y1, x2, y2);
}

void AD2D_Window::PutImage(int x, int y, AD2D_Image& image, int sampler) {
	PutImage((float)x, (float)y, (float)(x + image.GetWidth()), (float)(y + image.GetHeight()), image, sampler);
}

void AD2D_Window::PutImage(float xs, float ys, float xf, float yf, AD2D_Image& image, int sampler) {
	if (_mode == API_DIRECT3D) {
		DrawRectD3D(xs, ys, xf, yf, image.GetTexCoords(), image.textureD3D, sampler);
		return;
	}
	AD2D_Quad quad = AD2D_MakeQuad(xs, ys, xf, yf, image.GetTexCoords(), _currentColor);
	if (GLReady())
		SubmitQuadsGL(&quad, 1, &image);
}

void AD2D_Window::PutImageGrid(int x, int y, int stepX, int stepY, int columns, int rows, AD2D_Image& image, int sampler) {
	if (columns <= 0 || rows <= 0)
		return;
	int width = image.GetWidth();
	int height = image.GetHeight();
	// Tiles laid edge to edge are drawn in groups, a quad each, from the picture's
	// companion; a single column or row has no step across it.
	AD2D_Image* source = &image;
	int groupColumns = 1, groupRows = 1;
	if (sampler == 0 && (columns > 1 || rows > 1) && (columns == 1 || stepX == width) && (rows == 1 || stepY == height)) {
		AD2D_Image* companion = image.GridCompanion(columns, rows);
		if (companion) {
			source = companion;
			groupColumns = image.gridColumns;
			groupRows = image.gridRows;
		}
	}
	// Tile by tile: a sampler of its own, or OpenGL without a companion.
	if (sampler != 0 || (_mode != API_DIRECT3D && source == &image)) {
		for (int i = 0; i < columns; i++)
			for (int j = 0; j < rows; j++)
				PutImage(x + i * stepX, y + j * stepY, image, sampler);
		return;
	}
	// The quads in order, each reading the tiles it covers from the top-left
	// corner of its source, a texel to a pixel as a tile of the picture does: a
	// group of tiles of the companion, or a tile of the picture.
	int tileStepX = source == &image ? stepX : width;
	int tileStepY = source == &image ? stepY : height;
	auto forEachQuad = [&](auto&& put) {
		for (int i = 0; i < columns; i += groupColumns)
			for (int j = 0; j < rows; j += groupRows) {
				GridQuad q = { x + i * tileStepX, y + j * tileStepY,
					std::min(groupColumns, columns - i) * width, std::min(groupRows, rows - j) * height };
				put(q);
			}
	};
	if (_mode != API_DIRECT3D) {
		if (!GLReady())
			return;
		_gridQuadsGL.clear();
		forEachQuad([&](const GridQuad& q) {
			_gridQuadsGL.push_back(AD2D_MakeQuad((float)q.x, (float)q.y, (float)(q.x + q.width), (float)(q.y + q.height),
				source->GetTexCoords(q.width, q.height), _currentColor));
		});
		SubmitQuadsGL(_gridQuadsGL.data(), _gridQuadsGL.size(), source);
		return;
	}
	// One list of quads, each drawn as the fan of PutImage draws it, written
	// straight into the vertex buffer, in lots of what the buffer holds.
	const size_t lot = vertexBufferSize / 6;
	// Quads wholly outside the viewport (a scrolled window's, a frame's cut
	// ends) are left out, as DrawFanD3D leaves them; the corners are those
	// PutQuadD3D gives the device.
	D3DVIEWPORT9 viewport;
	bool cut = _D3DDEV && SUCCEEDED(_D3DDEV->GetViewport(&viewport));
	float originX = (float)_currentViewport.startX;
	float originY = (float)_currentViewport.startY;
	uint32_t color = FanARGB(_currentColor);
	// The corners of PutQuadD3D's quads, which the device writes into the
	// vertex buffer as its triangle list and draws as they are.
	static thread_local std::vector<d3d9::Vertex> corners;
	auto draw = [&]() {
		size_t count = _gridQuads.size();
		if (count == 0 || !_D3DDEV || !_D3DVB)
			return;
		if (corners.size() < count * 4)
			corners.resize(count * 4);
		for (size_t i = 0; i < count; i++) {
			const GridQuad& q = _gridQuads[i];
			AD2D_TexCoords tex = source->GetTexCoords(q.width, q.height);
			float left = (float)q.x + originX, top = (float)q.y + originY;
			float right = (float)(q.x + q.width) + originX, bottom = (float)(q.y + q.height) + originY;
			d3d9::Vertex* c = &corners[i * 4];
			c[0] = { left, top, color, tex.uL, tex.vT };
			c[1] = { right, top, color, tex.uR, tex.vT };
			c[2] = { right, bottom, color, tex.uR, tex.vB };
			c[3] = { left, bottom, color, tex.uL, tex.vB };
		}
		d3d9::Access::DrawQuadList(_D3DDEV, _D3DVB, source->textureD3D, corners.data(), count);
	};
	_gridQuads.clear();
	forEachQuad([&](const GridQuad& q) {
		if (cut) {
			float ax = (float)q.x + originX, bx = (float)(q.x + q.width) + originX;
			float ay = (float)q.y + originY, by = (float)(q.y + q.height) + originY;
			if (d3d9::OutsideViewport(viewport, std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)))
				return;
		}
		_gridQuads.push_back(q);
		if (_gridQuads.size() == lot) {
			draw();
			_gridQuads.clear();
		}
	});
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
