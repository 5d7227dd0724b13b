/*
 * Gives each renderer test a real window to draw in and a way to check the pixels drawn. SetUp
 * builds the window first and the renderer on it, and TearDown undoes them in reverse, then resets
 * static renderer state that would carry over into the next test. A test draws, calls ReadFrame to
 * copy the back buffer into frame, and then inspects that copy through At, PixelNear or FrameRGB.
 * Both graphics interfaces end up as RGBA rows from the top, so the same expectations serve
 * either.
 */
#include "support/gl_window.h"

#include <cstdlib>

#include <GL/gl.h>
#include <SDL2/SDL.h>

#include "media/ad2d.h"
#include "platform/d3d9/d3d9.h"

static bool VideoReady() {
	// The static runs SDL_Init once per process and keeps its result, so a failure is also
	// remembered for later windows.
	static bool ready = (SDL_Init(SDL_INIT_VIDEO) == 0);
	return ready;
}

TestGLWindow::TestGLWindow(int width, int height, bool openGL) : hWnd(nullptr) {
	if (!VideoReady())
		return;
	Uint32 flags = SDL_WINDOW_SHOWN | (openGL ? SDL_WINDOW_OPENGL : 0);
	hWnd = SDL_CreateWindow("renderer test", 0, 0, width, height, flags);
}

TestGLWindow::~TestGLWindow() {
	if (hWnd)
		SDL_DestroyWindow(hWnd);
}

void RendererTest::SetUp() {
	window = new TestGLWindow(width, height);
	// A fatal assertion leaves SetUp here, before a renderer is created on a null window.
	ASSERT_NE(window->hWnd, nullptr) << "no display: run under xvfb-run (" << SDL_GetError() << ")";
	hWnd = window->hWnd;
	renderer = new AD2D_Window();
	ASSERT_TRUE(renderer->Create(hWnd, 0, 0, width, height, 32, GetParam()));
	renderer->SetViewport(0, 0, width, height);
	AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
	AD2D_Window::SetBlendFunc(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
	renderer->ClearBuffers();
}

void RendererTest::TearDown() {
	delete renderer;
	renderer = nullptr;
	delete window;
	window = nullptr;
	AD2D_Window::SetTaskPoster(nullptr);
	AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
	// The mode outlives its renderer; tests that size images without one expect OpenGL's.
	AD2D_Window::_mode = API_OPENGL;
}

void RendererTest::ReadFrame() {
	// Zeroed first, so a failed Direct3D lock leaves a black, fully transparent frame instead of
	// the previous one.
	frame.assign((size_t)width * height * 4, 0);
	if (AD2D_Window::_mode == API_DIRECT3D) {
		// The back buffer holds blue, green, red and an unused byte, rows from the top.
		IDirect3DSurface9* back = renderer->GetD3DBackBuffer();
		D3DLOCKED_RECT locked;
		if (!back || FAILED(back->LockRect(&locked, NULL, D3DLOCK_READONLY)))
			return;
		for (int y = 0; y < height; y++) {
			// Rows are stepped by Pitch, which may exceed width * 4 when the surface pads its
			// rows.
			const unsigned char* src = (const unsigned char*)locked.pBits + (size_t)y * locked.Pitch;
			unsigned char* dst = &frame[(size_t)y * width * 4];
			for (int x = 0; x < width; x++) {
				dst[x * 4 + 0] = src[x * 4 + 2];
				dst[x * 4 + 1] = src[x * 4 + 1];
				dst[x * 4 + 2] = src[x * 4 + 0];
				dst[x * 4 + 3] = 255;
			}
		}
		back->UnlockRect();
		return;
	}
	AD2D_Window::FlushGL();
	glFinish();
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	glReadBuffer(GL_BACK);
	glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
	// OpenGL rows go bottom-up; turn them so that row 0 is the top.
	std::vector<unsigned char> row((size_t)width * 4);
	// With height 600, row 0 swaps with 599 and the last swap is 299 with 300; going further would
	// turn the rows back.
	for (int y = 0; y < height / 2; y++) {
		unsigned char* top = &frame[(size_t)y * width * 4];
		unsigned char* bottom = &frame[(size_t)(height - 1 - y) * width * 4];
		std::copy(top, top + row.size(), row.begin());
		std::copy(bottom, bottom + row.size(), top);
		std::copy(row.begin(), row.end(), bottom);
	}
}

TestPixel RendererTest::At(int x, int y) const {
	// Needs an earlier ReadFrame and coordinates inside the window. At width 800, pixel (2, 1)
	// starts at byte (800 + 2) * 4 = 3208.
	const unsigned char* p = &frame[((size_t)y * width + x) * 4];
	return TestPixel{ p[0], p[1], p[2], p[3] };
}

std::vector<uint8_t> RendererTest::FrameRGB(int left, int top, int w, int h) const {
	std::vector<uint8_t> rgb((size_t)w * h * 3);
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			TestPixel p = At(left + x, top + y);
			uint8_t* q = &rgb[((size_t)y * w + x) * 3];
			q[0] = (uint8_t)p.r; q[1] = (uint8_t)p.g; q[2] = (uint8_t)p.b;
		}
	return rgb;
}

::testing::AssertionResult RendererTest::PixelNear(int x, int y, int r, int g, int b, int tolerance) const {
	TestPixel p = At(x, y);
	// The tolerance is inclusive: with 3, an expected 255 accepts 252 but not 251.
	if (abs(p.r - r) <= tolerance && abs(p.g - g) <= tolerance && abs(p.b - b) <= tolerance)
		return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << p.r << ", " << p.g << ", " << p.b
		<< "), expected (" << r << ", " << g << ", " << b << ")";
}

std::string RendererTestName(const ::testing::TestParamInfo<APIMode>& info) {
	return info.param == API_DIRECT3D ? "Direct3D" : "OpenGL";
}
