// Bitmap fonts: width files, measuring, glyph geometry and text drawing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "media/ad2d.h"
#include "platform/d3d9/batch.h"
#include "platform/d3d9/d3d9.h"
#include "support/gl_window.h"

namespace {

unsigned char* WidthFile(const std::vector<uint16_t>& widths, bool oddByte = false) {
	size_t size = widths.size() * 2 + (oddByte ? 1 : 0);
	unsigned char* data = new unsigned char[size];
	for (size_t i = 0; i < widths.size(); i++) {
		data[i * 2] = (unsigned char)(widths[i] & 0xFF);
		data[i * 2 + 1] = (unsigned char)(widths[i] >> 8);
	}
	if (oddByte)
		data[size - 1] = 0x7F;
	return data;
}

unsigned int WidthFileSize(const std::vector<uint16_t>& widths, bool oddByte = false) {
	return (unsigned int)(widths.size() * 2 + (oddByte ? 1 : 0));
}

// A font of a 256 by 256 picture (cells of 16 pixels) measured without a renderer.
void SizeFont(AD2D_Font& font, uint16_t width = 256, uint16_t height = 256) {
	font.AdjustSize(width, height);
}

void ReadWidths(AD2D_Font& font, const std::vector<uint16_t>& widths, bool oddByte = false) {
	font.ReadWidthMap_(WidthFile(widths, oddByte), WidthFileSize(widths, oddByte));
}

}

TEST(AD2DFontTest, WidthFileDefinesOnlyTheGlyphsItHolds) {
	AD2D_Font font;
	SizeFont(font);
	ReadWidths(font, { 5, 300, 7 }, true);
	EXPECT_EQ(font.realSize, 16);
	EXPECT_EQ(font.GetCharWidthA(0), 5);
	EXPECT_EQ(font.GetCharWidthA(1), 300);
	EXPECT_EQ(font.GetCharWidthA(2), 7);
	EXPECT_EQ(font.GetCharWidthA(3), 0);
	EXPECT_EQ(font.widthMap.size(), 3u);
}

TEST(AD2DFontTest, The257thValueReplacesGlyphZero) {
	std::vector<uint16_t> widths(257, 4);
	widths[0] = 9;
	widths[256] = 11;
	AD2D_Font font;
	SizeFont(font);
	ReadWidths(font, widths);
	EXPECT_EQ(font.GetCharWidthA(0), 11);
	EXPECT_EQ(font.GetCharWidthA(255), 4);
	EXPECT_EQ(font.widthMap.size(), 256u);
}

TEST(AD2DFontTest, NoCellSizeMeansNoWidths) {
	// Widths read before the picture, and a picture narrower than 16 pixels.
	AD2D_Font early;
	ReadWidths(early, { 8, 8 });
	SizeFont(early);
	AD2D_Font narrow;
	SizeFont(narrow, 15, 256);
	ReadWidths(narrow, { 8, 8 });
	AD2D_Font missing;
	SizeFont(missing);
	missing.ReadWidthMap_(nullptr, 4);

	for (AD2D_Font* font : { &early, &narrow, &missing }) {
		EXPECT_EQ(font->realSize, 0);
		EXPECT_EQ(font->GetCharWidthA(1, 12.0f), 0.0f);
		EXPECT_EQ(font->GetTextWidth(std::string("\x01\x01", 2), 12.0f), 0.0f);
		std::vector<AD2D_Quad> quads;
		AD2D_Window::MakeTextQuads(quads, 0, 0, 12, *font, "\x01", nullptr, true);
		EXPECT_TRUE(quads.empty());
	}
}

TEST(AD2DFontTest, Measuring) {
	// 'a', 'b' and 'c' are 8 picture pixels wide: 6 screen pixels at size 12.
	std::vector<uint16_t> widths(256, 0);
	widths['a'] = widths['b'] = widths['c'] = 8;
	widths['W'] = 10;
	AD2D_Font font;
	SizeFont(font);
	ReadWidths(font, widths);

	EXPECT_FLOAT_EQ(font.GetCharWidthA('W', 12.0f), 7.5f);
	EXPECT_FLOAT_EQ(font.GetTextWidth("abcW", 12.0f), 25.5f);
	EXPECT_EQ(font.GetTextWidth("", 12.0f), 0.0f);

	struct Case {
		const char* text;
		float width;
		int count;
	} cases[] = {
		{ "abc", 12.0f, 1 },
		{ "abc", 12.5f, 2 },
		{ "abc", 100.0f, 3 },
		{ "abc", 6.0f, 0 },
		{ "", 100.0f, 0 },
	};
	for (const Case& c : cases)
		EXPECT_EQ(font.GetTextWidthCharNumber(c.text, 12.0f, c.width), c.count) << c.text << " in " << c.width;
}

TEST(AD2DFontTest, GlyphQuadGeometry) {
	std::vector<uint16_t> widths(256, 0);
	widths[65] = 10;
	widths[66] = 16;
	AD2D_Font font;
	SizeFont(font);
	ReadWidths(font, widths);

	std::vector<AD2D_Quad> quads;
	AD2D_Window::MakeTextQuads(quads, 100, 50, 12, font, "AB", nullptr, false);
	ASSERT_EQ(quads.size(), 2u);
	// Glyph 65, 10 of 16 pixels wide, at size 12: 7.5 by 12 pixels.
	const AD2D_Vertex* a = quads[0].v;
	EXPECT_FLOAT_EQ(a[0].x, 100);
	EXPECT_FLOAT_EQ(a[0].y, 50);
	EXPECT_FLOAT_EQ(a[2].x, 107.5f);
	EXPECT_FLOAT_EQ(a[2].y, 62);
	EXPECT_FLOAT_EQ(a[0].u, 1.0f / 16);
	EXPECT_FLOAT_EQ(a[0].v, 4.0f / 16);
	EXPECT_FLOAT_EQ(a[2].u, (1 + 10.0f / 16) / 16);
	EXPECT_FLOAT_EQ(a[2].v, 5.0f / 16);
	// The pen moves on by the first glyph's advance.
	EXPECT_FLOAT_EQ(quads[1].v[0].x, 107.5f);
	EXPECT_FLOAT_EQ(quads[1].v[2].x, 119.5f);
	EXPECT_FLOAT_EQ(quads[1].v[0].u, 2.0f / 16);
}

TEST(AD2DFontTest, BorderQuadsComeFirstInBlack) {
	std::vector<uint16_t> widths(256, 16);
	AD2D_Font font;
	SizeFont(font);
	ReadWidths(font, widths);
	AD2D_Window::SetColor(0.2f, 0.4f, 0.6f, 0.5f);

	std::vector<AD2D_Quad> quads;
	AD2D_Window::MakeTextQuads(quads, 10, 10, 16, font, "abc", nullptr, true);
	// Four border quads per character, then the text: 90 vertices as triangles.
	ASSERT_EQ(quads.size(), 15u);
	float offsets[4][2] = { { -1, 0 }, { 1, 0 }, { 0, -1 }, { 0, 1 } };
	for (size_t i = 0; i < 12; i++) {
		size_t character = i / 4;
		EXPECT_FLOAT_EQ(quads[i].v[0].x, 10 + 16.0f * character + offsets[i % 4][0]) << i;
		EXPECT_FLOAT_EQ(quads[i].v[0].y, 10 + offsets[i % 4][1]) << i;
		EXPECT_EQ(quads[i].v[0].color.r + quads[i].v[0].color.g + quads[i].v[0].color.b, 0.0f);
		EXPECT_EQ(quads[i].v[0].color.a, 0.5f);
	}
	for (size_t i = 12; i < 15; i++) {
		EXPECT_FLOAT_EQ(quads[i].v[0].x, 10 + 16.0f * (i - 12));
		EXPECT_FLOAT_EQ(quads[i].v[0].color.g, 0.4f);
	}
	AD2D_Window::SetColor(1, 1, 1, 1);
}

TEST(AD2DFontTest, TextColoursMultiplyTheCurrentColour) {
	std::vector<uint16_t> widths(256, 16);
	AD2D_Font font;
	SizeFont(font);
	ReadWidths(font, widths);
	AD2D_Window::SetColor(1, 1, 1, 0.5f);

	std::vector<AD2D_Quad> quads;
	// Black (0) is a colour like any other; the third character has none and is white.
	std::string colors("\xB4\x00", 2);
	AD2D_Window::MakeTextQuads(quads, 0, 0, 16, font, "abc", &colors, false);
	ASSERT_EQ(quads.size(), 3u);
	COLOR expected[3] = { COLOR(1, 0, 0, 0.5f), COLOR(0, 0, 0, 0.5f), COLOR(1, 1, 1, 0.5f) };
	for (int i = 0; i < 3; i++) {
		const COLOR& c = quads[i].v[3].color;
		EXPECT_FLOAT_EQ(c.r, expected[i].r) << i;
		EXPECT_FLOAT_EQ(c.g, expected[i].g) << i;
		EXPECT_FLOAT_EQ(c.b, expected[i].b) << i;
		EXPECT_FLOAT_EQ(c.a, expected[i].a) << i;
	}
	EXPECT_EQ(AD2D_Window::GetColor().a, 0.5f);
	AD2D_Window::SetColor(1, 1, 1, 1);
}

TEST(AD2DFontTest, LongTextsAreCut) {
	std::vector<uint16_t> widths(256, 16);
	AD2D_Font font;
	SizeFont(font);
	ReadWidths(font, widths);

	std::string text(3000, 'x');
	std::vector<AD2D_Quad> quads;
	AD2D_Window::MakeTextQuads(quads, 0, 0, 16, font, text.c_str(), nullptr, true);
	EXPECT_EQ(quads.size(), 2047u * 5);
	// The longest bordered text still fits the Direct3D vertex buffer.
	EXPECT_LE(quads.size() * 6, AD2D_Window::vertexBufferSize);
}


// Drawing through the renderer.

class FontDrawTest : public RendererTest {
protected:
	void SetUp() override {
		RendererTest::SetUp();
		if (HasFatalFailure())
			return;
		// Every cell opaque white; 'A' 8 of 16 pixels wide, 'B' a whole cell; the blank has no width.
		std::vector<unsigned char> pixels(256 * 256 * 4, 255);
		font.Create(256, 256, pixels.data());
		std::vector<uint16_t> widths(256, 0);
		widths['A'] = 8;
		widths['B'] = 16;
		ReadWidths(font, widths);
	}

	AD2D_Font font;
};

TEST_P(FontDrawTest, GlyphCoversItsQuad) {
	// At size 32, 'A' is 16 by 32 pixels.
	renderer->Print(100, 100, 32, font, "A");
	ReadFrame();
	EXPECT_TRUE(PixelNear(100, 100, 255, 255, 255));
	EXPECT_TRUE(PixelNear(115, 131, 255, 255, 255));
	EXPECT_TRUE(PixelNear(116, 110, 0, 0, 0));
	EXPECT_TRUE(PixelNear(99, 110, 0, 0, 0));
	EXPECT_TRUE(PixelNear(108, 132, 0, 0, 0));
	EXPECT_TRUE(PixelNear(108, 99, 0, 0, 0));
}

TEST_P(FontDrawTest, BorderIsDrawnAroundTheText) {
	AD2D_Window::SetColor(0, 0, 1, 1);
	renderer->PutRect(50, 50, 200, 200);
	AD2D_Window::SetColor(1, 1, 1, 1);
	renderer->Print(100, 100, 32, font, "A", true);
	ReadFrame();
	EXPECT_TRUE(PixelNear(108, 110, 255, 255, 255));
	EXPECT_TRUE(PixelNear(99, 110, 0, 0, 0));
	EXPECT_TRUE(PixelNear(116, 110, 0, 0, 0));
	EXPECT_TRUE(PixelNear(108, 99, 0, 0, 0));
	EXPECT_TRUE(PixelNear(108, 132, 0, 0, 0));
	// The corners are outside every border quad.
	EXPECT_TRUE(PixelNear(99, 99, 0, 0, 255));
	EXPECT_TRUE(PixelNear(117, 110, 0, 0, 255));
}

TEST_P(FontDrawTest, CPrintTintsPerCharacterAndKeepsTheCurrentColour) {
	AD2D_Window::SetColor(1, 1, 1, 0.5f);
	// 'A' in colour 180 (red), 'B' without a colour (white).
	renderer->CPrint(100, 100, 32, font, "AB", std::string("\xB4"), false);
	// 'A' red, 'B' in colour 30 (green).
	renderer->CPrint(100, 200, 32, font, "AB", std::string("\xB4\x1E"), false);
	// A line takes the interface's own current colour, which must be back to the current one.
	renderer->PutLine(300, 105.5f, 310, 105.5f, 1);
	ReadFrame();
	EXPECT_TRUE(PixelNear(108, 110, 128, 0, 0, 2));
	EXPECT_TRUE(PixelNear(130, 110, 128, 128, 128, 2));
	EXPECT_TRUE(PixelNear(130, 210, 0, 128, 0, 2));
	EXPECT_TRUE(PixelNear(305, 105, 128, 128, 128, 2));
	COLOR color = AD2D_Window::GetColor();
	EXPECT_EQ(color.r + color.g + color.b, 3.0f);
	EXPECT_EQ(color.a, 0.5f);
}

TEST_P(FontDrawTest, FormattedAndLongTextsAreCut) {
	// The blank has no width, so a 'B' after any number of blanks lands at x 0
	// unless the text was cut before it.
	renderer->PPrint(0, 100, 32, font, "%2000s", false, "B");
	renderer->PPrint(0, 200, 32, font, "%3000s", false, "B");
	std::string longText = std::string(2047, ' ') + "B";
	renderer->Print(0, 300, 32, font, longText.c_str());
	renderer->PPrint(100, 400, 32, font, "%c%c", false, 'A', 'B');
	ReadFrame();
	EXPECT_TRUE(PixelNear(8, 110, 255, 255, 255));
	EXPECT_TRUE(PixelNear(8, 210, 0, 0, 0));
	EXPECT_TRUE(PixelNear(8, 310, 0, 0, 0));
	EXPECT_TRUE(PixelNear(104, 410, 255, 255, 255));
	EXPECT_TRUE(PixelNear(146, 410, 255, 255, 255));
	EXPECT_TRUE(PixelNear(149, 410, 0, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(Interfaces, FontDrawTest, ::testing::Values(API_OPENGL, API_DIRECT3D), RendererTestName);


// Direct3D alone: text fills the shared vertex buffer in one lock and one draw.

class Direct3DFontTest : public FontDrawTest {
protected:
	// Marks the vertex at index with an x no text can give.
	void Mark(size_t index) {
		void* data = NULL;
		ASSERT_EQ(renderer->GetD3DVB()->Lock(0, 0, &data, 0), D3D_OK);
		((D3DCUSTOMVERTEX*)data)[index].x = -12345.0f;
		renderer->GetD3DVB()->Unlock();
	}

	D3DCUSTOMVERTEX At(size_t index) {
		void* data = NULL;
		D3DCUSTOMVERTEX v = {};
		EXPECT_EQ(renderer->GetD3DVB()->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
		if (data)
			v = ((D3DCUSTOMVERTEX*)data)[index];
		renderer->GetD3DVB()->Unlock();
		return v;
	}
};

TEST_P(Direct3DFontTest, BorderedTextWritesThirtyVerticesACharacter) {
	// Three characters: 12 border quads then 3 text quads, six vertices each.
	Mark(90);
	AD2D_Window::SetColor(1, 0, 0, 0.5f);
	renderer->Print(100, 100, 32, font, "ABA", true);
	EXPECT_EQ(At(90).x, -12345.0f);
	// The first border quad is the first glyph moved one pixel left, in black with the current alpha.
	EXPECT_FLOAT_EQ(At(0).x, 99);
	EXPECT_EQ(At(0).color, 0x7F000000u);
	// The last text quad's last vertex: bottom-left of the third glyph.
	D3DCUSTOMVERTEX last = At(89);
	EXPECT_FLOAT_EQ(last.x, 100 + 16 + 32);
	EXPECT_FLOAT_EQ(last.y, 132);
	EXPECT_EQ(last.color, 0x7FFF0000u);
}

// Every vertex text writes is, byte for byte, the vertex of MakeTextQuads'
// quads the device would be handed for it: moved by the viewport's corner,
// at depth 0 with a reciprocal w of 1, two triangles a quad.
TEST_P(Direct3DFontTest, TextWritesTheVerticesOfItsQuads) {
	struct Case {
		int vx, vy;
		float x, y, size;
		const char* text;
		std::string colors;
		bool border;
	} cases[] = {
		{ 0, 0, 100, 100, 32, "ABA", std::string(), true },
		{ 13, -7, 20.25f, 41.5f, 11, "BAAB", std::string("\x05\x1e\xb4", 3), true },
		{ -9, 30, 7.5f, 3, 17, "AB", std::string("\x23", 1), false },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.text);
		renderer->SetViewport(c.vx, c.vy, 300, 200);
		AD2D_Window::SetColor(1, 0.8f, 0.6f, 0.7f);
		if (c.colors.empty())
			renderer->Print(c.x, c.y, c.size, font, c.text, c.border);
		else
			renderer->CPrint(c.x, c.y, c.size, font, c.text, c.colors, c.border);
		std::vector<AD2D_Quad> quads;
		AD2D_Window::MakeTextQuads(quads, c.x, c.y, c.size, font, c.text, c.colors.empty() ? NULL : &c.colors, c.border);
		ASSERT_EQ(quads.size(), strlen(c.text) * (c.border ? 5 : 1));
		static const int order[6] = { 0, 1, 2, 0, 2, 3 };
		for (size_t i = 0; i < quads.size() * 6; i++) {
			const AD2D_Vertex& v = quads[i / 6].v[order[i % 6]];
			D3DCUSTOMVERTEX expected = { v.x + (float)c.vx, v.y + (float)c.vy, 0.0f, 1.0f, AD2D_ColorToARGB(v.color), v.u, v.v };
			D3DCUSTOMVERTEX written = At(i);
			EXPECT_EQ(memcmp(&written, &expected, sizeof(D3DCUSTOMVERTEX)), 0) << "vertex " << i;
		}
	}
	renderer->SetViewport(0, 0, width, height);
}

TEST_P(Direct3DFontTest, LongestBorderedTextFitsTheBuffer) {
	// 2,047 characters with a border: 61,410 of the 65,536 vertices.
	Mark(61410);
	std::string text(3000, 'A');
	renderer->Print(0, 300, 1, font, text.c_str(), true);
	EXPECT_EQ(At(61410).x, -12345.0f);
	D3DCUSTOMVERTEX last = At(61409);
	EXPECT_FLOAT_EQ(last.x, 2046 * 0.5f);
	EXPECT_FLOAT_EQ(last.y, 301);
	// The last glyph was drawn along with the rest.
	AD2D_Window::SetColor(1, 1, 1, 1);
	renderer->ClearBuffers();
	text.assign(2046, ' ');
	text += 'B';
	renderer->Print(0, 300, 32, font, text.c_str(), true);
	ReadFrame();
	EXPECT_TRUE(PixelNear(8, 310, 255, 255, 255, 0));
}

// Text drawn at once on one thread, where its glyphs are blended from the
// texels filtered for them before, against the same quads drawn one draw each.
class Direct3DGlyphTest : public Direct3DFontTest {
protected:
	void SetUp() override {
		Direct3DFontTest::SetUp();
		if (HasFatalFailure())
			return;
		d3d9::SetDrawThreads(1);
		d3d9::RedrawWholeFrames(true);
		// Texels of every colour and alpha, the top and bottom rows of each
		// cell clear, as letters' are (or not: a glyph's edge rows then show);
		// widths of 4 to 16 pixels.
		for (AD2D_Font* font : { &patterned, &edged }) {
			std::vector<unsigned char> pixels(256 * 256 * 4);
			uint32_t seed = 12345;
			for (size_t i = 0; i < pixels.size(); i++) {
				seed = seed * 1103515245u + 12345u;
				size_t row = i / (256 * 4) % 16;
				bool clear = font == &patterned && i % 4 == 3 && (row < 3 || row >= 13);
				pixels[i] = clear ? 0 : (unsigned char)(seed >> 16);
			}
			font->Create(256, 256, pixels.data());
			std::vector<uint16_t> widths(256);
			for (int c = 0; c < 256; c++)
				widths[c] = (uint16_t)(4 + c % 13);
			ReadWidths(*font, widths);
		}
	}

	void TearDown() override {
		d3d9::SetDrawThreads(0);
		d3d9::RedrawWholeFrames(false);
		Direct3DFontTest::TearDown();
	}

	// Stripes of colours under the text, so that every blend reads its own target.
	void Background() {
		for (int i = 0; i < 8; i++) {
			AD2D_Window::SetColor(0.1f * i, 1.0f - 0.12f * i, 0.3f + 0.08f * i, 1.0f);
			renderer->PutRect(0, i * 75.0f, 800, i * 75.0f + 75.0f);
		}
	}

	// The quads of the text drawn one by one, each as one fan; in the
	// patterned font unless another is given.
	void QuadByQuad(float x, float y, float size, const char* text, const std::string* colors, bool border,
		AD2D_Font* font = nullptr) {
		AD2D_Font& with = font ? *font : patterned;
		std::vector<AD2D_Quad> quads;
		AD2D_Window::MakeTextQuads(quads, x, y, size, with, text, colors, border);
		IDirect3DDevice9* device = renderer->GetD3DDEV();
		AD2D_Viewport viewport = renderer->GetCurrentViewport();
		ASSERT_EQ(device->SetTexture(0, with.textureD3D), D3D_OK);
		for (const AD2D_Quad& quad : quads) {
			void* data = NULL;
			ASSERT_EQ(renderer->GetD3DVB()->Lock(0, 0, &data, 0), D3D_OK);
			D3DCUSTOMVERTEX* vertices = (D3DCUSTOMVERTEX*)data;
			for (int k = 0; k < 4; k++) {
				const AD2D_Vertex& v = quad.v[k];
				vertices[k] = { v.x + (float)viewport.startX, v.y + (float)viewport.startY, 0.0f, 1.0f, AD2D_ColorToARGB(v.color), v.u, v.v };
			}
			renderer->GetD3DVB()->Unlock();
			ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
		}
	}

	AD2D_Font patterned;
	AD2D_Font edged;
};

TEST_P(Direct3DGlyphTest, TextIsItsQuadsDrawnOneByOne) {
	struct Case {
		float x, y, size;
		const char* text;
		bool border;
		const char* colors;
		float alpha;
	};
	// Scaled, unscaled and enlarged; on whole pixels and between them; the
	// same letters again, at the same places between pixels and at others;
	// tinted and half transparent; across the edges of the viewport and just
	// outside them.
	const Case cases[] = {
		{ 20, 20, 12, "Bordered name", true, nullptr, 1.0f },
		{ 20.37f, 45.61f, 12, "Bordered name", true, nullptr, 1.0f },
		{ 120, 40, 12, "Bordered name", true, nullptr, 1.0f },
		{ 30.5f, 70.25f, 12, "plain text, scaled", false, nullptr, 1.0f },
		{ 40, 95, 16, "cell-sized glyphs", true, nullptr, 1.0f },
		{ 40.5f, 120.5f, 16, "cell-sized glyphs", false, nullptr, 0.6f },
		{ 10.2f, 150.7f, 23.3f, "Large 123", true, nullptr, 1.0f },
		{ 15.9f, 190.1f, 9.5f, "tinted letters", true, "\xB4\x1E\x05\xD7\x10", 0.8f },
		{ -4.6f, 60.3f, 12, "left edge", true, nullptr, 1.0f },
		{ 250.3f, -5.2f, 12, "top edge", true, nullptr, 1.0f },
		{ 260.7f, 193.4f, 12, "bottom edge", true, nullptr, 1.0f },
		{ 285.1f, 100.8f, 12, "right edge", true, "\x1E", 1.0f },
		// Outside the viewport but for the outline passes ('l' is 6 pixels
		// wide; the cut viewport is 300 by 200).
		{ 20.5f, -12.7f, 12, "above", true, nullptr, 1.0f },
		{ -12.6f, 30.2f, 12, "ll", true, nullptr, 1.0f },
		{ 300, 50.25f, 12, "at the right", true, nullptr, 1.0f },
		{ 30.75f, 200, 12, "at the bottom", true, nullptr, 1.0f },
	};
	// The whole window, then a viewport whose edges cut the texts.
	const int viewports[2][4] = { { 0, 0, 800, 600 }, { 100, 80, 300, 200 } };
	std::vector<uint8_t> frames[2];
	for (int way = 0; way < 2; way++) {
		renderer->SetViewport(0, 0, 800, 600);
		renderer->ClearBuffers();
		Background();
		for (const auto& viewport : viewports) {
			renderer->SetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
			for (const Case& c : cases) {
				SCOPED_TRACE(c.text);
				AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, c.alpha);
				std::string colors = c.colors ? c.colors : "";
				if (way == 1)
					QuadByQuad(c.x, c.y, c.size, c.text, c.colors ? &colors : nullptr, c.border);
				else if (c.colors)
					renderer->CPrint(c.x, c.y, c.size, patterned, c.text, colors, c.border);
				else
					renderer->Print(c.x, c.y, c.size, patterned, c.text, c.border);
			}
		}
		ReadFrame();
		frames[way] = FrameRGB(0, 0, width, height);
	}
	ASSERT_EQ(frames[0].size(), frames[1].size());
	size_t differ = 0, first = frames[0].size();
	for (size_t i = 0; i < frames[0].size(); i++)
		if (frames[0][i] != frames[1][i]) {
			differ++;
			first = std::min(first, i);
		}
	EXPECT_EQ(differ, 0u) << "first at x " << first / 3 % width << ", y " << first / 3 / width;
}

TEST_P(Direct3DGlyphTest, GlyphWhoseKeptTexelsWereWrittenOverIsFilteredAgain) {
	// A bordered glyph, then more filtered quads than the kept texels have
	// room for, each at its own place between pixels, then the glyph again a
	// whole number of pixels away: its texels from the first time are gone.
	std::vector<uint8_t> frames[2];
	for (int way = 0; way < 2; way++) {
		renderer->ClearBuffers();
		Background();
		auto glyph = [&](float x, float y) {
			if (way == 1)
				QuadByQuad(x, y, 30, "W", nullptr, true);
			else
				renderer->Print(x, y, 30, patterned, "W", true);
		};
		glyph(40.25f, 40.5f);
		for (int i = 0; i < 2200; i++) {
			QuadByQuad(500 + (float)(i % 256) / 256.0f, 300 + (float)(i / 256) / 256.0f, 30, "M", nullptr, false);
			if (HasFatalFailure())
				return;
		}
		glyph(140.25f, 80.5f);
		ReadFrame();
		frames[way] = FrameRGB(0, 0, width, height);
	}
	EXPECT_TRUE(frames[0] == frames[1]);
}

// Text kept with its frame, as the client draws it, on one thread and by bands
// of rows on several: the frame drawn whole, then the next drawn only where it
// differs from it, are to the bit the same text's quads drawn one by one, and
// the next frame shows the same rectangles anew.
TEST_P(Direct3DGlyphTest, KeptTextIsItsQuadsDrawnOneByOne) {
	d3d9::RedrawWholeFrames(false);
	// What was drawn before is a frame of its own.
	renderer->SwapBuffers();
	// Lines of text that overlap one another down the whole frame, so that
	// glyphs cross every edge between bands of rows, and the edges of a
	// viewport, in fonts with clear edge rows and without; the second frame
	// moves a third of them by fractions of a pixel, so that what is drawn
	// anew is large enough to be drawn by bands, and tints one more.
	auto scene = [&](int way, int frame) {
		renderer->SetViewport(0, 0, 800, 600);
		renderer->ClearBuffers();
		Background();
		for (int line = 0; line < 64; line++) {
			renderer->SetViewport(line % 4 == 3 ? 60 : 0, 0, line % 4 == 3 ? 500 : 800, 600);
			bool moved = frame == 1 && line >= 16 && line < 40;
			float x = 5.3f + (float)(line % 16) * 3.7f + (moved ? 20.37f : 0.0f);
			float y = -4.4f + (float)line * 9.35f + (moved ? 0.5f : 0.0f);
			float size = 12.0f + (float)(line % 3) * 4.25f;
			bool border = line % 5 != 2;
			std::string colors = (frame == 1 && line == 55) ? "\xB4\x1E\x05" : "";
			const char* text = "Kept lines of bordered text 0123456789";
			AD2D_Font& font = line % 2 == 0 ? edged : patterned;
			AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, line % 4 == 1 ? 0.7f : 1.0f);
			if (way == 1)
				QuadByQuad(x, y, size, text, colors.empty() ? nullptr : &colors, border, &font);
			else if (!colors.empty())
				renderer->CPrint(x, y, size, font, text, colors, border);
			else
				renderer->Print(x, y, size, font, text, border);
		}
		renderer->SwapBuffers();
	};
	for (int threads : { 1, 2, 4 }) {
		SCOPED_TRACE(testing::Message() << threads << " drawing threads");
		d3d9::SetDrawThreads(threads);
		std::vector<uint8_t> frames[2];
		std::vector<std::vector<LONG> > shown[2];
		for (int way = 0; way < 2; way++) {
			scene(way, 0);
			scene(way, 1);
			if (HasFatalFailure())
				return;
			for (const RECT& r : d3d9::Access::PresentedRects(renderer->_D3DSwapChain))
				shown[way].push_back({ r.left, r.top, r.right, r.bottom });
			// Read after it is shown: the frame after is drawn whole.
			ReadFrame();
			frames[way] = FrameRGB(0, 0, width, height);
		}
		EXPECT_EQ(shown[0], shown[1]);
		ASSERT_FALSE(shown[0].empty());
		EXPECT_NE(shown[0], std::vector<std::vector<LONG> >(1, { 0, 0, width, height }));
		size_t differ = 0, first = frames[0].size();
		for (size_t i = 0; i < frames[0].size(); i++)
			if (frames[0][i] != frames[1][i] && differ++ == 0)
				first = i;
		EXPECT_EQ(differ, 0u) << "first at x " << first / 3 % width << ", y " << first / 3 / width;
	}
}

INSTANTIATE_TEST_SUITE_P(Interfaces, Direct3DFontTest, ::testing::Values(API_DIRECT3D), RendererTestName);
INSTANTIATE_TEST_SUITE_P(Interfaces, Direct3DGlyphTest, ::testing::Values(API_DIRECT3D), RendererTestName);
