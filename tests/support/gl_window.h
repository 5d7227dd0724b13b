#ifndef __TESTS_SUPPORT_GL_WINDOW_H_
#define __TESTS_SUPPORT_GL_WINDOW_H_

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/ad2d.h"
#include "platform/types.h"

// A plain window for renderer tests under the virtual display. With openGL
// false it can never carry an OpenGL context.
class TestGLWindow {
public:
	explicit TestGLWindow(int width, int height, bool openGL = true);
	~TestGLWindow();

	HWND hWnd;
};

struct TestPixel {
	int r, g, b, a;
};

// Renderer tests run once per graphics interface in this list's instantiation:
// each test gets an 800 by 600 window, a renderer on it, the whole window as
// viewport, opaque white as colour and the normal blend pair.
class RendererTest : public ::testing::TestWithParam<APIMode> {
protected:
	void SetUp() override;
	void TearDown() override;

	// Reads the frame being drawn (not yet presented); y counts from the top.
	void ReadFrame();
	TestPixel At(int x, int y) const;
	// The channels within tolerance of the expected ones (alpha not compared).
	::testing::AssertionResult PixelNear(int x, int y, int r, int g, int b, int tolerance = 3) const;
	// The w by h pixels from (left, top) of the frame read, three bytes each, as
	// the reference pictures hold them.
	std::vector<uint8_t> FrameRGB(int left, int top, int w, int h) const;

	static const int width = 800;
	static const int height = 600;

	TestGLWindow* window = nullptr;
	HWND hWnd = nullptr;
	AD2D_Window* renderer = nullptr;
	std::vector<unsigned char> frame;
};

std::string RendererTestName(const ::testing::TestParamInfo<APIMode>& info);

#endif
