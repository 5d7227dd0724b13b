// The OpenGL batch: the context's set-up, and the quads kept to be drawn as one,
// placed in the window and cut to their viewport as they are kept.

#include "media/ad2d.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include "media/ad2d_private.h"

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
