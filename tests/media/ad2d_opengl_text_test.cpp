// Bordered text under OpenGL: the black passes of each glyph drawn as one quad by
// the border program give the pixels of the four passes drawn one by one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include <GL/gl.h>

#include "media/ad2d.h"
#include "support/gl_window.h"

namespace {

// Glyph cells of scattered ink: every alpha from clear to opaque, in a box of its
// own in each cell, from a texel to the whole cell, on the cells' edges and in
// their corners, so that a pass sampling a neighbour's texels, one placed a pixel
// off, or a quad cut short of its ink shows.
std::vector<unsigned char> GlyphTexels(unsigned seed) {
	std::vector<unsigned char> texels(256 * 256 * 4);
	for (int y = 0; y < 256; y++)
		for (int x = 0; x < 256; x++) {
			unsigned h = ((unsigned)x * 73856093u) ^ ((unsigned)y * 19349663u) ^ (seed * 83492791u);
			h ^= h >> 13;
			h *= 0x5bd1e995u;
			h ^= h >> 15;
			unsigned char* t = &texels[((size_t)y * 256 + x) * 4];
			t[0] = (unsigned char)(200 + h % 56);
			t[1] = (unsigned char)(180 + (h >> 8) % 76);
			t[2] = 255;
			// About half the texels clear, the rest of any alpha.
			t[3] = ((h >> 16) % 2) ? (unsigned char)(h >> 24) : 0;
			// The glyph's box: a quarter of the cells are inked all over.
			unsigned c = (unsigned)((y / 16) * 16 + x / 16) * 2654435761u ^ seed;
			int left = (int)(c >> 4) % 16, right = left + 1 + (int)(c >> 8) % (16 - left);
			int top = (int)(c >> 12) % 16, bottom = top + 1 + (int)(c >> 16) % (16 - top);
			bool whole = (c >> 20) % 4 == 0;
			if (!whole && (x % 16 < left || x % 16 >= right || y % 16 < top || y % 16 >= bottom))
				t[3] = 0;
		}
	// The blank glyph's cell and the texels around it clear: it draws nothing.
	for (int y = 31; y < 49; y++)
		for (int x = 0; x < 17; x++)
			texels[((size_t)y * 256 + x) * 4 + 3] = 0;
	return texels;
}

void ReadWidths(AD2D_Font& font) {
	// Widths of every size from 0 to the whole cell.
	unsigned char* data = new unsigned char[512];
	for (int c = 0; c < 256; c++) {
		int width = (c * 7) % 17;
		if (c == 'A' || c == 'W')
			width = 16;
		data[c * 2] = (unsigned char)width;
		data[c * 2 + 1] = 0;
	}
	font.ReadWidthMap_(data, 512);
}

struct BorderCase {
	const char* name;
	float x, y, size;
	// A viewport cutting the text, when width is not 0.
	int vx, vy, vw, vh;
	const char* colors;
};

class BorderTextTest : public RendererTest {
protected:
	void SetUp() override {
		RendererTest::SetUp();
		if (HasFatalFailure())
			return;
		MakeFont(GlyphTexels(1));
	}

	void TearDown() override {
		AD2D_Window::UseBorderProgramGL(true);
		RendererTest::TearDown();
	}

	// Text over stripes of colour (so that the black passes show), the pixels read
	// from the window, drawn with the border program or pass by pass.
	std::vector<uint8_t> Draw(const BorderCase& c, const std::string& text, bool program) {
		AD2D_Window::UseBorderProgramGL(program);
		// A stipple of every pixel keeps the software rasterizer on its general path,
		// where the border program always is: along its fast path, taken where all that
		// a block of pixels holds may go that way, the old passes themselves come out a
		// few units apart from the same passes on the general path.
		GLubyte stipple[128];
		memset(stipple, 0xFF, sizeof(stipple));
		glPolygonStipple(stipple);
		glEnable(GL_POLYGON_STIPPLE);
		renderer->ClearBuffers();
		renderer->SetViewport(0, 0, width, height);
		for (int i = 0; i < 8; i++) {
			AD2D_Window::SetColor(0.2f + 0.1f * i, 1.0f - 0.1f * i, 0.5f + 0.06f * i, 1.0f);
			renderer->PutRect(0.0f, 40.0f * i, 400.0f, 40.0f * i + 40.0f);
		}
		if (c.vw)
			renderer->SetViewport(c.vx, c.vy, c.vw, c.vh);
		AD2D_Window::SetColor(1.0f, 0.9f, 0.6f, 1.0f);
		if (c.colors)
			renderer->CPrint(c.x, c.y, c.size, *font, text.c_str(), std::string(c.colors), true);
		else
			renderer->Print(c.x, c.y, c.size, *font, text.c_str(), true);
		// What comes after the text is drawn over it, in its order.
		AD2D_Window::SetColor(0.0f, 0.0f, 1.0f, 0.5f);
		renderer->PutRect(0.0f, 0.0f, 5.0f, 5.0f);
		AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
		renderer->SetViewport(0, 0, width, height);
		ReadFrame();
		glDisable(GL_POLYGON_STIPPLE);
		AD2D_Window::UseBorderProgramGL(true);
		return FrameRGB(0, 0, 400, 320);
	}

	// The largest difference of a channel between the two ways, with where it is.
	::testing::AssertionResult SameText(const BorderCase& c, const std::string& text) {
		std::vector<uint8_t> passes = Draw(c, text, false);
		uint64_t before = AD2D_Window::BorderGlyphsGL();
		std::vector<uint8_t> merged = Draw(c, text, true);
		if (AD2D_Window::BorderGlyphsGL() == before)
			return ::testing::AssertionFailure() << c.name << ": no glyph was drawn by the border program";
		int worst = 0;
		size_t at = 0;
		for (size_t i = 0; i < passes.size(); i++)
			if (std::abs(passes[i] - merged[i]) > worst) {
				worst = std::abs(passes[i] - merged[i]);
				at = i;
			}
		if (worst > 3)
			return ::testing::AssertionFailure() << c.name << ": " << worst << " apart at (" << (at / 3) % 400 << ", "
												 << (at / 3) / 400 << ")";
		return ::testing::AssertionSuccess();
	}

	void MakeFont(const std::vector<unsigned char>& texels) {
		font.reset(new AD2D_Font);
		font->Create(256, 256, texels.data());
		ReadWidths(*font);
	}

	std::unique_ptr<AD2D_Font> font;
};

// Every glyph of the font, a row of cells to a line.
std::vector<std::string> AllGlyphs() {
	std::vector<std::string> lines;
	for (int row = 0; row < 16; row++) {
		std::string line;
		for (int c = row * 16; c < row * 16 + 16; c++)
			if (c != 0)
				line += (char)c;
		lines.push_back(line);
	}
	return lines;
}

}

TEST_P(BorderTextTest, OneQuadAGlyphDrawsThePixelsOfTheFourPasses) {
	if (GetParam() != API_OPENGL)
		GTEST_SKIP() << "the border program is OpenGL's";
	const BorderCase cases[] = {
		{ "scaled, whole places", 20.0f, 20.0f, 12.0f, 0, 0, 0, 0, nullptr },
		{ "scaled, between pixels", 20.37f, 19.81f, 12.0f, 0, 0, 0, 0, nullptr },
		{ "scaled, half pixels", 20.5f, 20.5f, 12.0f, 0, 0, 0, 0, nullptr },
		{ "cell size, half pixels across", 20.5f, 20.37f, 16.0f, 0, 0, 0, 0, nullptr },
		{ "cell size, half pixels down", 20.37f, 20.5f, 16.0f, 0, 0, 0, 0, nullptr },
		{ "scaled, quarters", 21.25f, 20.75f, 12.0f, 0, 0, 0, 0, nullptr },
		{ "cell size, between pixels", 10.6f, 20.3f, 16.0f, 0, 0, 0, 0, nullptr },
		{ "cell size, half pixels", 10.5f, 20.5f, 16.0f, 0, 0, 0, 0, nullptr },
		{ "smaller", 15.1f, 22.9f, 9.5f, 0, 0, 0, 0, nullptr },
		{ "larger", 5.73f, 18.2f, 24.3f, 0, 0, 0, 0, nullptr },
		{ "coloured", 20.37f, 19.81f, 12.0f, 0, 0, 0, 0, "\xB4\x1E\x05\xD7\x01\x3C" },
		{ "cut by the viewport", -3.4f, -4.6f, 14.0f, 30, 25, 150, 30, nullptr },
	};
	std::vector<std::string> lines = AllGlyphs();
	for (const BorderCase& c : cases)
		for (size_t row = 0; row < lines.size(); row += 3)
			EXPECT_TRUE(SameText(c, lines[row] + lines[(row + 1) % 16] + lines[(row + 2) % 16]));
}

TEST_P(BorderTextTest, NewTexelsOrANewContextMakeTheCopyAgain) {
	if (GetParam() != API_OPENGL)
		GTEST_SKIP() << "the border program is OpenGL's";
	const BorderCase c = { "between pixels", 20.37f, 19.81f, 12.0f, 0, 0, 0, 0, nullptr };
	std::string text = AllGlyphs()[4] + AllGlyphs()[6];
	EXPECT_TRUE(SameText(c, text));
	// The font's texels change: the copy of the old ones would draw the old glyphs.
	std::vector<unsigned char> texels = GlyphTexels(2);
	font->Update(texels.data());
	EXPECT_TRUE(SameText(c, text));
	// The context goes, and with it the copy and the program; a new one makes them
	// again. The font keeps its place and is given its texels in the new context,
	// and pictures take the next texture names there: a copy left from the old
	// context would free its name, now a picture's, when it is found stale.
	renderer->Release();
	font->texture = 0;
	ASSERT_TRUE(renderer->Create(hWnd, 0, 0, width, height, 32, GetParam()));
	renderer->SetViewport(0, 0, width, height);
	font->Create(256, 256, texels.data());
	std::vector<unsigned char> green(64 * 64 * 4, 0);
	for (size_t i = 1; i < green.size(); i += 4)
		green[i] = green[i + 2] = 255;
	AD2D_Image pictures[3];
	for (AD2D_Image& picture : pictures)
		picture.Create(64, 64, green.data());
	EXPECT_TRUE(SameText(c, text));
	for (int k = 0; k < 3; k++)
		renderer->PutImage(450 + 100 * k, 100, pictures[k]);
	ReadFrame();
	for (int k = 0; k < 3; k++)
		EXPECT_TRUE(PixelNear(470 + 100 * k, 120, 0, 255, 0)) << "picture " << k;
}

INSTANTIATE_TEST_SUITE_P(Interfaces, BorderTextTest, ::testing::Values(API_OPENGL), RendererTestName);

