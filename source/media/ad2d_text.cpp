// Text: the quads of a text's glyphs, printing on either interface, and fonts'
// widths and measuring.

#include "media/ad2d.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>

#include "core/le_read.h"
#include "core/luascript.h"
#include "core/tools.h"
#include "media/ad2d_private.h"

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
	// Bordered text under OpenGL draws its black passes a quad a glyph where it can.
	if (border && PrintBorderedGL(x, y, size, font, str, NULL))
		return;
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
	// Bordered text under OpenGL draws its black passes a quad a glyph where it can.
	if (border && PrintBorderedGL(x, y, size, font, str, &color))
		return;
	MakeTextQuads(_textQuads, x, y, size, font, str, &color, border);
	if (_textQuads.empty())
		return;
	if (GLReady())
		SubmitQuadsGL(_textQuads.data(), _textQuads.size(), &font);
}

AD2D_Font::AD2D_Font() : realSize(0) { }

AD2D_Font::~AD2D_Font() {
	LuaScript::UnregisterHandle(this);
	AD2D_Window::ForgetFontGL(this);
}

void AD2D_Font::ReadWidthMap_(unsigned char* data, unsigned int size) {
	if (!data)
		return;

	unsigned char glyph = 0;
	for (unsigned int pos = 0; pos + 2 <= size; pos += 2) {
		widthMap[glyph] = (int)ReadLE16(data + pos);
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
