// Bordered text under OpenGL. A bordered glyph is four black copies of it moved a
// pixel left, right, up and down, and the glyph in its colour over them. Drawn as
// five quads a glyph, a software rasterizer spends most of a text's time setting up
// quads of a few dozen pixels each; here the four black ones are one quad over all
// four, whose program works out per pixel what the four would leave: the pixel kept
// times one less each pass's alpha, for the passes that cover it. It comes within
// a unit or two of the four passes, which round the pixel after each blend. The
// faces are drawn as before, after all the black of the text; glyphs without ink
// (the blank) are left out.

#include "media/ad2d.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include "media/ad2d_private.h"

bool AD2D_Window::_glUseBorderProgram = true;
uint64_t AD2D_Window::_glBorderGlyphs = 0;

void AD2D_Window::UseBorderProgramGL(bool use) {
	_glUseBorderProgram = use;
}

uint64_t AD2D_Window::BorderGlyphsGL() {
	return _glBorderGlyphs;
}

void AD2D_Window::CreateBorderProgramGL() {
	_glBorderProgram = 0;
	_glBorderHeight = -1;
	// Only beside the other programs: the same vertex shader, the same state.
	if (!_glColorProgram)
		return;
	// The colour carries the face quad's edges in window pixels (left, right, top,
	// bottom, y downwards), as the rasterizer snapped them; the texture coordinates
	// are the face's, running on over the pixel around it. A pass moved by (dx, dy)
	// covers the pixel p when p - (dx, dy) lies in the face's quad, and samples the
	// face's coordinates there. A pixel whose centre is on an edge is the quad's as
	// the rasterizer takes it in the window, whose rows run upwards: on the left and
	// bottom edges, not on the right and top ones.
	static const char* fragmentSource =
		"uniform sampler2D picture;\n"
		"uniform float height;\n"
		"varying vec4 colour;\n"
		"float A(vec2 t) {\n"
		"	return texture2D(picture, t).a;\n"
		"}\n"
		"float Covers(vec2 q) {\n"
		"	return step(colour.x, q.x) * (1.0 - step(colour.y, q.x)) * (1.0 - step(q.y, colour.z)) * step(q.y, colour.w);\n"
		"}\n"
		"void main() {\n"
		"	vec2 t = gl_TexCoord[0].xy;\n"
		"	vec2 right = dFdx(t);\n"
		"	vec2 down = -dFdy(t);\n"
		"	vec2 p = vec2(gl_FragCoord.x, height - gl_FragCoord.y);\n"
		"	float keep = 1.0 - Covers(p + vec2(1.0, 0.0)) * A(t + right);\n"
		"	keep *= 1.0 - Covers(p - vec2(1.0, 0.0)) * A(t - right);\n"
		"	keep *= 1.0 - Covers(p + vec2(0.0, 1.0)) * A(t + down);\n"
		"	keep *= 1.0 - Covers(p - vec2(0.0, 1.0)) * A(t - down);\n"
		"	gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0 - keep);\n"
		"}\n";
	GLuint program = MakeProgramGL(fragmentSource);
	if (!program)
		return;
	_glBorderProgram = program;
	_glBorderHeight = glGetUniformLocation(program, "height");
}

void AD2D_Window::ForgetBorderFontsGL() {
	// The copies' destructors free their textures in the context still current; the
	// program goes with the context.
	_glBorderFonts.clear();
	_glBorderProgram = 0;
	_glBorderHeight = -1;
}

void AD2D_Window::ForgetFontGL(const AD2D_Font* font) {
	// The copies are made and used on the main thread; a font of another thread
	// never had one.
	if (_window && OnMainThread())
		_window->ForgetBorderFontGL(font);
}

void AD2D_Window::ForgetBorderFontGL(const AD2D_Font* font) {
	std::vector<std::unique_ptr<GLBorderFont> >& fonts = _glBorderFonts;
	fonts.erase(std::remove_if(fonts.begin(), fonts.end(),
		[font](const std::unique_ptr<GLBorderFont>& entry) { return entry->font == font; }), fonts.end());
}

const AD2D_Window::GLBorderFont* AD2D_Window::BorderFontGL(AD2D_Font& font) {
	for (const std::unique_ptr<GLBorderFont>& entry : _glBorderFonts)
		if (entry->font == &font) {
			if (entry->fontTexture == font.texture && entry->change == font.texelsChange &&
				entry->width == font.realWidth && entry->height == font.realHeight)
				return entry->copy ? entry.get() : nullptr;
			// Made again below for the texels the font holds now.
			ForgetBorderFontGL(&font);
			break;
		}
	// Only the texels the font was given: not a texture drawn into, nor one on a page.
	if (!font.texelsKnown || font.texture == 0 || font.atlasCell >= 0 || font.realWidth == 0 || font.realHeight == 0)
		return nullptr;
	std::unique_ptr<GLBorderFont> entry(new GLBorderFont);
	entry->font = &font;
	entry->fontTexture = font.texture;
	entry->change = font.texelsChange;
	entry->width = font.realWidth;
	entry->height = font.realHeight;
	int width = font.realWidth, height = font.realHeight;
	std::vector<unsigned char> texels((size_t)width * height * 4, 0);
	font.GetData(texels.data());
	std::unique_ptr<AD2D_Image> copy(new AD2D_Image);
	copy->Create((uint16_t)width, (uint16_t)height, texels.data());
	if (copy->texture != 0 && copy->atlasCell < 0 && copy->realWidth == width && copy->realHeight == height)
		entry->copy = std::move(copy);
	// A glyph samples its cell and the texels next to it.
	int cellWidth = std::max(font.virtualWidth / 16, 1), cellHeight = std::max(font.virtualHeight / 16, 1);
	for (int c = 0; c < 256; c++) {
		int x0 = std::max((c % 16) * cellWidth - 1, 0), x1 = std::min((c % 16 + 1) * cellWidth + 1, width);
		int y0 = std::max((c / 16) * cellHeight - 1, 0), y1 = std::min((c / 16 + 1) * cellHeight + 1, height);
		GLBorderFont::InkBox box = { x1, y1, x0, y0 };
		for (int y = y0; y < y1; y++)
			for (int x = x0; x < x1; x++)
				if (texels[((size_t)y * width + x) * 4 + 3] != 0) {
					box.x0 = std::min(box.x0, x);
					box.y0 = std::min(box.y0, y);
					box.x1 = std::max(box.x1, x + 1);
					box.y1 = std::max(box.y1, y + 1);
				}
		if (box.x1 <= box.x0)
			box = { 0, 0, 0, 0 };
		entry->ink[c] = box;
	}
	_glBorderFonts.push_back(std::move(entry));
	return _glBorderFonts.back()->copy ? _glBorderFonts.back().get() : nullptr;
}

unsigned int AD2D_Window::BorderProgramGL(unsigned int texture, unsigned int program) {
	if (!program || !texture || !_glBorderProgram)
		return program;
	for (const std::unique_ptr<GLBorderFont>& entry : _glBorderFonts)
		if (entry->copy && entry->copy->texture == texture) {
			glUseProgram(_glBorderProgram);
			glUniform1f(_glBorderHeight, (float)_ResY);
			return _glBorderProgram;
		}
	return program;
}

namespace {

// A place in window pixels as the rasterizer takes it: to the 256th of a pixel.
float Snap(float v) {
	return std::nearbyint(v * 256.0f) / 256.0f;
}

// Cuts the span [lo, hi) of a quad, whose coordinate is c0 at origin and grows by
// dc a pixel on a texture side of size texels, to the pixels whose samples, at the
// coordinate and reach texels either side of it, give an inked texel of [ink0,
// ink1) a weight. Its edges move to whole pixels only (the viewport's origin is
// whole): the pixels kept keep their centres. False when no pixel is left.
bool CutToInkBorder(float origin, float c0, float dc, float size, int ink0, int ink1, float reach,
	float& lo, float& hi) {
	// A sample at texel v weighs the texels at v - 0.5 rounded down and the next.
	float first = origin + (((float)ink0 - 0.5f - reach) / size - c0) / dc;
	float last = origin + (((float)ink1 + 0.5f + reach) / size - c0) / dc;
	// Pixel centres from first to last, a little wider for the rounding of the above.
	const float slack = 1.0f / 64.0f;
	lo = std::max(lo, std::ceil(first - slack - 0.5f));
	hi = std::min(hi, std::ceil(last + slack - 0.5f));
	return hi > lo;
}

}

bool AD2D_Window::PrintBorderedGL(float x, float y, float size, AD2D_Font& font, const char* str, const std::string* color) {
	if (!_glBorderProgram || !_glUsePrograms || !_glUseBorderProgram || _glForeign || !GLReady())
		return false;
	// The black passes leave one less alpha of the pixel each only in the normal
	// pair, and are one colour only in an opaque one.
	if (_currentColor.a != 1.0f || _glBlendSrc != GL_SRC_ALPHA || _glBlendDst != GL_ONE_MINUS_SRC_ALPHA)
		return false;
	// A texel to a pixel at whole places, the quads may be cut to the texels that
	// change a pixel, which are not those the black quad samples.
	if (size == (float)font.realSize && x == std::floor(x) && y == std::floor(y))
		return false;
	const AD2D_Viewport& viewport = _currentViewport;
	float originX = (float)viewport.startX, originY = (float)viewport.startY;
	// The snapped edges are whole 256ths: exact in a float only this near the window.
	const float far = 16384.0f;
	if (!(std::fabs(x + originX) < far && std::fabs(y + originY) < far && size > 0.0f && size < far))
		return false;
	const GLBorderFont* entry = BorderFontGL(font);
	if (!entry)
		return false;

	// The faces, one quad a glyph, with the same corners and colours as ever.
	MakeTextQuads(_textQuads, x, y, size, font, str, color, false);
	_glBorderQuads.clear();
	size_t faces = 0;
	size_t length = _textQuads.size();
	for (size_t i = 0; i < length; i++) {
		AD2D_Quad face = _textQuads[i];
		const GLBorderFont::InkBox& ink = entry->ink[(unsigned char)str[i]];
		float left = face.v[0].x, right = face.v[2].x, top = face.v[0].y, bottom = face.v[2].y;
		float u0 = face.v[0].u, u1 = face.v[2].u, t0 = face.v[0].v, t1 = face.v[2].v;
		// A glyph of no width or no ink changes no pixel.
		if (ink.x1 <= ink.x0 || !(right > left) || !(bottom > top) || !(u1 > u0) || !(t1 > t0))
			continue;
		// The face's coordinates a pixel on, and in texels.
		float du = (u1 - u0) / (right - left), dv = (t1 - t0) / (bottom - top);
		float width = (float)entry->width, height = (float)entry->height;
		float stepX = du * width, stepY = dv * height;
		// The face cut to the pixels that sample an inked texel, and the black quad to
		// those whose passes do (their samples are a pixel on either way).
		float faceLeft = left, faceRight = right, faceTop = top, faceBottom = bottom;
		if (!CutToInkBorder(left, u0, du, width, ink.x0, ink.x1, 0.0f, faceLeft, faceRight) ||
			!CutToInkBorder(top, t0, dv, height, ink.y0, ink.y1, 0.0f, faceTop, faceBottom))
			continue;
		AD2D_TexCoords faceTex = { u0 + (faceLeft - left) * du, u0 + (faceRight - left) * du,
			t0 + (faceTop - top) * dv, t0 + (faceBottom - top) * dv };
		_textQuads[faces++] = AD2D_MakeQuad(faceLeft, faceTop, faceRight, faceBottom, faceTex, face.v[0].color);

		float sl = Snap(left + originX), sr = Snap(right + originX);
		float st = Snap(top + originY), sb = Snap(bottom + originY);
		// The black quad over the four passes, its coordinates the face's carried on.
		float bl = sl - 1.0f - originX, br = sr + 1.0f - originX;
		float bt = st - 1.0f - originY, bb = sb + 1.0f - originY;
		if (!CutToInkBorder(left, u0, du, width, ink.x0, ink.x1, stepX, bl, br) ||
			!CutToInkBorder(top, t0, dv, height, ink.y0, ink.y1, stepY, bt, bb))
			continue;
		AD2D_TexCoords tex;
		tex.uL = u0 + (bl - left) * du;
		tex.uR = u0 + (br - left) * du;
		tex.vT = t0 + (bt - top) * dv;
		tex.vB = t0 + (bb - top) * dv;
		_glBorderQuads.push_back(AD2D_MakeQuad(bl, bt, br, bb, tex, COLOR(sl, sr, st, sb)));
	}
	_textQuads.resize(faces);
	_glBorderGlyphs += _glBorderQuads.size();
	if (!_glBorderQuads.empty())
		SubmitQuadsGL(_glBorderQuads.data(), _glBorderQuads.size(), entry->copy.get());
	if (!_textQuads.empty())
		SubmitQuadsGL(_textQuads.data(), _textQuads.size(), &font);
	return true;
}
