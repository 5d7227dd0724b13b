// The OpenGL batch: the context's set-up, and the quads kept to be drawn as one,
// placed in the window and cut to their viewport as they are kept.

#include "media/ad2d.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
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
	_glQuadOpaque.clear();
	_glQuadCovers.clear();
	_glRunBoxes.clear();
	_glRunCells.clear();
	_glBlendedQuads = 0;
	_glOpaqueArea = 0.0;
	_glForeign = false;
	ForgetSegmentGL();
	_glDrawState = GLDrawState();
	_glNearestSampler = 0;
	const char* extensions = (const char*)glGetString(GL_EXTENSIONS);
	if (extensions && strstr(extensions, "GL_ARB_sampler_objects")) {
		glGenSamplers(1, &_glNearestSampler);
		glSamplerParameteri(_glNearestSampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
		glSamplerParameteri(_glNearestSampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
		glSamplerParameteri(_glNearestSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
		glSamplerParameteri(_glNearestSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
	}
	CreateProgramsGL();
	_glBlendSrc = GL_SRC_ALPHA;
	_glBlendDst = GL_ONE_MINUS_SRC_ALPHA;
	_glAppliedBlendSrc = GL_SRC_ALPHA;
	_glAppliedBlendDst = GL_ONE_MINUS_SRC_ALPHA;
	return true;
}

unsigned int AD2D_Window::MakeProgramGL(const char* fragmentSource) {
	// The position as the fixed functions place it, the texture coordinates in their
	// own slot, and the colour as a plain value, interpolated along the quad like any
	// other. (A software rasterizer's fast path samples the wrong coordinates when
	// both are values of their own: the coordinates keep the slot made for them.)
	static const char* vertexSource =
		"varying vec4 colour;\n"
		"void main() {\n"
		"	gl_Position = ftransform();\n"
		"	gl_TexCoord[0] = gl_MultiTexCoord0;\n"
		"	colour = gl_Color;\n"
		"}\n";
	GLuint shaders[2] = { glCreateShader(GL_VERTEX_SHADER), glCreateShader(GL_FRAGMENT_SHADER) };
	const char* sources[2] = { vertexSource, fragmentSource };
	GLuint program = glCreateProgram();
	for (int k = 0; k < 2; k++) {
		glShaderSource(shaders[k], 1, &sources[k], NULL);
		glCompileShader(shaders[k]);
		glAttachShader(program, shaders[k]);
		// Freed with the program.
		glDeleteShader(shaders[k]);
	}
	glLinkProgram(program);
	GLint linked = GL_FALSE;
	glGetProgramiv(program, GL_LINK_STATUS, &linked);
	if (linked != GL_TRUE) {
		glDeleteProgram(program);
		return 0;
	}
	// Texture unit 0, where the quads' textures are bound.
	glUseProgram(program);
	glUniform1i(glGetUniformLocation(program, "picture"), 0);
	glUseProgram(0);
	return program;
}

bool AD2D_Window::_glUsePrograms = true;

void AD2D_Window::UseProgramsGL(bool use) {
	_glUsePrograms = use;
}

bool AD2D_Window::_glHandQuads = true;

void AD2D_Window::HandQuadsGL(bool hand) {
	_glHandQuads = hand;
}

void AD2D_Window::CreateProgramsGL() {
	_glColorProgram = _glTexelProgram = _glTintProgram = 0;
	// The shading language came with OpenGL 2.0.
	const char* version = (const char*)glGetString(GL_VERSION);
	if (!version || atoi(version) < 2)
		return;
	// The same as the fixed functions' colour alone, texels replacing it, and texels
	// times the colour (modulate). A software
	// rasterizer draws quads of such plain programs, whose inputs are interpolated
	// values used as they are, along a much faster path than those of the fixed
	// functions, which divide the texture coordinates by their fourth one first.
	_glColorProgram = MakeProgramGL(
		"varying vec4 colour;\n"
		"void main() {\n"
		"	gl_FragColor = colour;\n"
		"}\n");
	_glTexelProgram = MakeProgramGL(
		"uniform sampler2D picture;\n"
		"void main() {\n"
		"	gl_FragColor = texture2D(picture, gl_TexCoord[0].xy);\n"
		"}\n");
	_glTintProgram = MakeProgramGL(
		"uniform sampler2D picture;\n"
		"varying vec4 colour;\n"
		"void main() {\n"
		"	gl_FragColor = texture2D(picture, gl_TexCoord[0].xy) * colour;\n"
		"}\n");
	if (!_glColorProgram || !_glTexelProgram || !_glTintProgram) {
		GLuint programs[3] = { _glColorProgram, _glTexelProgram, _glTintProgram };
		for (GLuint program : programs)
			if (program)
				glDeleteProgram(program);
		_glColorProgram = _glTexelProgram = _glTintProgram = 0;
	}
	CreateBorderProgramGL();
}

void AD2D_Window::ReleaseGL() {
	_glVertices.clear();
	_glQuadOpaque.clear();
	_glQuadCovers.clear();
	_glRunBoxes.clear();
	_glRunCells.clear();
	_glBlendedQuads = 0;
	_glOpaqueArea = 0.0;
	ForgetSegmentGL();
	ForgetAtlas();
	_glDrawState = GLDrawState();
	ForgetBorderFontsGL();
	// The sampler and the programs go with their context.
	_glNearestSampler = 0;
	_glColorProgram = 0;
	_glTexelProgram = 0;
	_glTintProgram = 0;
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
	return GLWholePlace(v);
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

bool AD2D_Window::OpaqueQuadGL(const COLOR& c, const AD2D_Image* image, bool texelOnPixel,
	float u0, float u1, float t0, float t1) const {
	// Quads of the other code count only where its units are pixels.
	if (_glForeign && !_glForeignPixelUnits)
		return false;
	// One and zero writes the source whatever it is.
	if (_glBlendSrc == GL_ONE && _glBlendDst == GL_ZERO)
		return true;
	// Alpha and one less alpha write the source where alpha is 1: the quad's colour is,
	// and every texel it samples is. Sampled a texel to a pixel, a quad reads only the
	// texels of its own coordinates, which must lie in the picture.
	if (_glBlendSrc != GL_SRC_ALPHA || _glBlendDst != GL_ONE_MINUS_SRC_ALPHA || c.a != 1.0f)
		return false;
	if (!image)
		return true;
	if (!image->texelsKnown || !image->opaque || !texelOnPixel)
		return false;
	AD2D_TexCoords tex = image->GetTexCoords();
	return std::min(u0, u1) >= tex.uL && std::max(u0, u1) <= tex.uR &&
		std::min(t0, t1) >= tex.vT && std::max(t0, t1) <= tex.vB;
}

bool AD2D_Window::CutToInkGL(const AD2D_Image& image, int width, int height, float& x0, float& x1, float& y0, float& y1,
	float& u0, float& u1, float& t0, float& t1) const {
	if (!image.texelsKnown || x1 <= x0 || y1 <= y0)
		return true;
	const AD2D_Image::TexelBox* box;
	if (_glBlendSrc == GL_SRC_ALPHA && (_glBlendDst == GL_ONE_MINUS_SRC_ALPHA || _glBlendDst == GL_ONE))
		box = &image.alphaBox;
	else if (_glBlendSrc == GL_DST_COLOR && _glBlendDst == GL_ONE_MINUS_SRC_ALPHA)
		box = &image.inkBox;
	else
		return true;
	// The quad's texels, and the picture's place, on the texture.
	float ua = u0 * (float)width, ub = u1 * (float)width;
	float ta = t0 * (float)height, tb = t1 * (float)height;
	float px = image.atlasCell >= 0 ? (float)image.atlasX : 0.0f;
	float py = image.atlasCell >= 0 ? (float)image.atlasY : 0.0f;
	// Only quads within the picture: the texels around it are not its own.
	if (ua < px || ub > px + (float)image.virtualWidth || ta < py || tb > py + (float)image.virtualHeight)
		return true;
	float ka = std::max(ua, px + (float)box->x0), kb = std::min(ub, px + (float)box->x1);
	float la = std::max(ta, py + (float)box->y0), lb = std::min(tb, py + (float)box->y1);
	if (kb <= ka || lb <= la)
		return false;
	// A texel to a pixel: the texels cut off are as many pixels.
	x1 = x0 + (kb - ua);
	x0 = x0 + (ka - ua);
	y1 = y0 + (lb - ta);
	y0 = y0 + (la - ta);
	u0 = ka / (float)width;
	u1 = kb / (float)width;
	t0 = la / (float)height;
	t1 = lb / (float)height;
	return true;
}

void AD2D_Window::CoverCellsGL(float x0, float y0, float x1, float y1, int& c0, int& r0, int& c1, int& r1) {
	if (_glCoverColumns == 0) {
		// Room for the window and for a scene texture of the other code; anything past
		// it falls in the edge cells, which only splits runs more often.
		_glCoverColumns = (std::max((int)_ResX, 1024) + 7) / 8;
		_glCoverRows = (std::max((int)_ResY, 1024) + 7) / 8;
		_glCoverStamps.assign((size_t)_glCoverColumns * _glCoverRows, 0);
	}
	GLCoverSpan(x0, x1, _glCoverColumns, c0, c1);
	GLCoverSpan(y0, y1, _glCoverRows, r0, r1);
}

void AD2D_Window::KeepQuadGL(const GLVertex (&corners)[4], bool opaque) {
	int c0, r0, c1, r1;
	GLBox box = QuadBoxGL(corners);
	double area = BoxCellsGL(box, c0, r0, c1, r1);
	// Whether the quad is drawn ahead of the blended quads, with blending off.
	bool first = opaque;
	if (opaque) {
		// Drawn ahead of the blended quads kept so far: only where none of them lies.
		bool under = false;
		for (int r = r0; r <= r1 && !under; r++)
			for (int c = c0; c <= c1; c++)
				if (_glCoverStamps[(size_t)r * _glCoverColumns + c] == _glCoverGeneration) {
					under = true;
					break;
				}
		// A small one is drawn in its place among them instead, blended: its colours
		// and texels have alpha one, so blending writes them as they are, and a draw
		// of its own would cost more than blending its pixels (see DrawRunGL).
		const double inPlaceArea = 4096.0;
		if (under && area < inPlaceArea)
			first = false;
		else if (under) {
			// The run so far is drawn, and a new one of the same texture begins.
			unsigned int texture = _glVerticesTexture;
			CloseRunGL();
			_glVerticesTexture = texture;
			_glVerticesTexelOnPixel = true;
		}
	}
	if (first)
		_glOpaqueArea += area;
	else {
		for (int r = r0; r <= r1; r++)
			for (int c = c0; c <= c1; c++)
				_glCoverStamps[(size_t)r * _glCoverColumns + c] = _glCoverGeneration;
		_glBlendedQuads++;
	}
	_glVertices.insert(_glVertices.end(), corners, corners + 4);
	_glQuadOpaque.push_back(first);
	_glQuadCovers.push_back(opaque);
	_glRunBoxes.push_back(box);
	_glRunCells.push_back({ c0, r0, c1, r1 });
}

void AD2D_Window::SampleQuadGL(bool onPixels) {
	// A few quads off the pixels (things in flight between squares) would take the
	// filter to every quad of their run, which the software rasterizer then draws
	// along a slower path: quads of a texture sampled nearest and those filtered are
	// kept in runs of their own, which join others of their kind (see CloseRunGL).
	if (!_glVertices.empty() && _glVerticesTexture != 0 && _glNearestSampler && onPixels != _glVerticesTexelOnPixel) {
		unsigned int texture = _glVerticesTexture;
		CloseRunGL();
		_glVerticesTexture = texture;
		_glVerticesTexelOnPixel = onPixels;
	}
	else if (!onPixels)
		_glVerticesTexelOnPixel = false;
}

void AD2D_Window::SubmitQuadsGL(const AD2D_Quad* quads, size_t count, const AD2D_Image* image) {
	unsigned int texture = image ? image->texture : 0;
	// A small picture's coordinates are on its page.
	int texWidth = image ? (image->atlasCell >= 0 ? AD2D_Image::atlasSide : image->realWidth) : 0;
	int texHeight = image ? (image->atlasCell >= 0 ? AD2D_Image::atlasSide : image->realHeight) : 0;
	if (!_glVertices.empty() && texture != _glVerticesTexture)
		CloseRunGL();
	if (!!_glVertices.empty())
		_glVerticesTexelOnPixel = true;
	_glVerticesTexture = texture;
	if (_glForeign) {
		// Drawn as given, in the state the other code set.
		for (size_t i = 0; i < count; i++) {
			const AD2D_Vertex* v = quads[i].v;
			const COLOR& c = v[0].color;
			GLVertex corners[4];
			for (int k = 0; k < 4; k++)
				corners[k] = { v[k].x, v[k].y, v[k].u, v[k].v, c.r, c.g, c.b, c.a };
			bool along = AlongTheAxes(quads[i]);
			bool onPixels = _glForeignPixelUnits && along &&
				TexelOnPixel(v[0].x, v[1].x, v[0].y, v[3].y, v[0].u, v[1].u, v[0].v, v[3].v, texWidth, texHeight);
			bool opaque = along && OpaqueQuadGL(c, image, onPixels, v[0].u, v[1].u, v[0].v, v[3].v);
			if (onPixels && image && !opaque) {
				float x0 = v[0].x, x1 = v[1].x, y0 = v[0].y, y1 = v[3].y;
				float u0 = v[0].u, u1 = v[1].u, t0 = v[0].v, t1 = v[3].v;
				if (!CutToInkGL(*image, texWidth, texHeight, x0, x1, y0, y1, u0, u1, t0, t1))
					continue;
				corners[0] = { x0, y0, u0, t0, c.r, c.g, c.b, c.a };
				corners[1] = { x1, y0, u1, t0, c.r, c.g, c.b, c.a };
				corners[2] = { x1, y1, u1, t1, c.r, c.g, c.b, c.a };
				corners[3] = { x0, y1, u0, t1, c.r, c.g, c.b, c.a };
			}
			SampleQuadGL(onPixels);
			KeepQuadGL(corners, opaque);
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
		bool onPixels = TexelOnPixel(x0, x1, y0, y1, u0, u1, t0, t1, texWidth, texHeight);
		bool opaque = OpaqueQuadGL(c, image, onPixels, u0, u1, t0, t1);
		if (onPixels && image && !opaque && !CutToInkGL(*image, texWidth, texHeight, x0, x1, y0, y1, u0, u1, t0, t1))
			continue;
		SampleQuadGL(onPixels);
		GLVertex corners[4] = {
			{ x0, y0, u0, t0, c.r, c.g, c.b, c.a },
			{ x1, y0, u1, t0, c.r, c.g, c.b, c.a },
			{ x1, y1, u1, t1, c.r, c.g, c.b, c.a },
			{ x0, y1, u0, t1, c.r, c.g, c.b, c.a },
		};
		KeepQuadGL(corners, opaque);
	}
}

void AD2D_Window::DrawQuadsNowGL(const GLVertex* vertices, size_t count, unsigned int texture, bool texelOnPixel) {
	DrawQuadsGL(vertices, count, texture, texelOnPixel);
	EndDrawingGL();
}

void AD2D_Window::DrawQuadsGL(const GLVertex* vertices, size_t count, unsigned int texture, bool texelOnPixel) {
	if (!_glHandQuads)
		return;
	GLDrawState& state = _glDrawState;
	if (!state.active) {
		glEnableClientState(GL_VERTEX_ARRAY);
		glEnableClientState(GL_TEXTURE_COORD_ARRAY);
		glEnableClientState(GL_COLOR_ARRAY);
		state.active = true;
	}
	// Quads that put a texel on each pixel are sampled nearest, the same colours for
	// less work than the textures' linear filter (a third of a software rasterizer's
	// frame is spent filtering).
	bool nearest = texture && texelOnPixel && _glNearestSampler;
	if (nearest != state.nearest) {
		glBindSampler(0, nearest ? _glNearestSampler : 0);
		state.nearest = nearest;
	}
	if (texture)
		glBindTexture(GL_TEXTURE_2D, texture);
	if (!texture != state.textureOff) {
		if (texture)
			glEnable(GL_TEXTURE_2D);
		else
			glDisable(GL_TEXTURE_2D);
		state.textureOff = !texture;
	}

	// Quads all in opaque white show their texels as they are: replacing the colour
	// with them instead of multiplying gives the same pixels, through the software
	// rasterizer's plain copy where the texels land one to a pixel.
	bool replace = texture != 0;
	for (size_t i = 0; i < count && replace; i++)
		replace = vertices[i].r == 1.0f && vertices[i].g == 1.0f && vertices[i].b == 1.0f && vertices[i].a == 1.0f;
	// The window's own quads are drawn by the programs, and so are the other code's
	// where its units are pixels (the scene drawn into its texture, which sets the
	// viewport, projection, scissor and frame buffer, all of which the programs follow);
	// those of other units in the state it set, which may hold more than these do.
	// Tinted runs that sample a texel to a
	// pixel (tiles, sprites) are left to the fixed functions: the software rasterizer's
	// fast path rounds their products apart from its other paths, and which path a
	// pixel takes depends on what else is drawn around it, while a grid of tiles must
	// draw the very pixels of its tiles drawn one by one.
	GLuint program = 0;
	if ((!_glForeign || _glForeignPixelUnits) && _glColorProgram && _glUsePrograms)
		program = BorderProgramGL(texture, !texture ? _glColorProgram : replace ? _glTexelProgram : !texelOnPixel ? _glTintProgram : 0);
	if (program != state.program) {
		glUseProgram(program);
		state.program = program;
	}
	// The texture's mode matters to the fixed functions alone.
	if (!program && replace != state.replace) {
		glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, replace ? GL_REPLACE : GL_MODULATE);
		state.replace = replace;
	}
	const GLsizei stride = (GLsizei)sizeof(GLVertex);
	glVertexPointer(2, GL_FLOAT, stride, &vertices[0].x);
	glTexCoordPointer(2, GL_FLOAT, stride, &vertices[0].u);
	glColorPointer(4, GL_FLOAT, stride, &vertices[0].r);
	glDrawArrays(GL_QUADS, 0, (GLsizei)count);
}

void AD2D_Window::EndDrawingGL() {
	GLDrawState& state = _glDrawState;
	if (!state.active)
		return;
	glDisableClientState(GL_COLOR_ARRAY);
	glDisableClientState(GL_TEXTURE_COORD_ARRAY);
	glDisableClientState(GL_VERTEX_ARRAY);
	if (state.program)
		glUseProgram(0);
	if (state.replace)
		glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
	if (state.textureOff)
		glEnable(GL_TEXTURE_2D);
	if (state.nearest)
		glBindSampler(0, 0);
	state = GLDrawState();
	// Whatever the quads carried, the current colour is in force for what comes next.
	ApplyColor();
}

AD2D_Window::GLBox AD2D_Window::QuadBoxGL(const GLVertex* v) {
	GLBox box = { v[0].x, v[0].y, v[0].x, v[0].y };
	for (int k = 1; k < 4; k++) {
		box.x0 = std::min(box.x0, v[k].x);
		box.x1 = std::max(box.x1, v[k].x);
		box.y0 = std::min(box.y0, v[k].y);
		box.y1 = std::max(box.y1, v[k].y);
	}
	return box;
}

double AD2D_Window::BoxCellsGL(const GLBox& box, int& c0, int& r0, int& c1, int& r1) {
	CoverCellsGL(box.x0, box.y0, box.x1, box.y1, c0, r0, c1, r1);
	return (double)(box.x1 - box.x0) * (double)(box.y1 - box.y0);
}

void AD2D_Window::CloseRunGL() {
	if (_glVertices.empty())
		return;
	// The next run starts with no cell touched.
	if (++_glCoverGeneration == 0) {
		std::fill(_glCoverStamps.begin(), _glCoverStamps.end(), 0);
		_glCoverGeneration = 1;
	}
	GLRun run;
	run.texture = _glVerticesTexture;
	run.blendSrc = _glBlendSrc;
	run.blendDst = _glBlendDst;
	run.texelOnPixel = _glVerticesTexelOnPixel;
	run.white = true;
	for (size_t i = 0; i < _glVertices.size() && run.white; i++) {
		const GLVertex& v = _glVertices[i];
		run.white = v.r == 1.0f && v.g == 1.0f && v.b == 1.0f && v.a == 1.0f;
	}
	run.first = _glSegmentOpaque.size();
	run.count = _glQuadOpaque.size();
	if (_glRunStamps.empty())
		_glRunStamps.assign((size_t)_glCoverColumns * _glCoverRows, 0);
	const uint64_t generation = (uint64_t)_glRunGeneration << 32;

	// The last run of the same kind, looked for among the last few.
	const size_t lookBack = 64;
	size_t runs = _glSegmentRuns.size();
	size_t join = runs;
	for (size_t j = runs; j-- > 0 && runs - j <= lookBack;) {
		const GLRun& other = _glSegmentRuns[j];
		if (other.texture == run.texture && other.blendSrc == run.blendSrc && other.blendDst == run.blendDst &&
			other.texelOnPixel == run.texelOnPixel && other.white == run.white) {
			join = j;
			break;
		}
	}
	// Each quad joins that run on its own where none of the runs kept since lies under
	// it, nor any quad of this run that stays behind before it: it is then drawn ahead
	// of the runs between, and ahead of the quads of its run that stay. The others
	// stay, as a run of their own. A creature's outfit among the floor's tiles and its
	// coloured parts, drawn under another blend pair, so join the outfits and parts of
	// the creatures before it wherever they do not overlap.
	// The opaque quads drawn first of this run would be drawn ahead of that run's
	// blended ones, so they join drawn blended in their place instead (see KeepQuadGL),
	// unless they are large enough to pay for a draw of their own: then they stay.
	const double splitArea = 4096.0;
	if (join < runs && (_glForeign && !_glForeignPixelUnits))
		join = runs;
	bool opaqueStay = _glOpaqueArea >= splitArea;
	size_t quads = _glQuadOpaque.size();
	std::vector<bool>& joins = _glQuadJoins;
	joins.assign(quads, false);
	size_t joined = 0;
	// The quads drawn between that run and this one: those of the later runs, and
	// those of this run that stay. Where the cells say a quad may lie under one of
	// them, the quad's rectangle is held against theirs, when they are few: cells of 8
	// pixels take tiles and sprites side by side, off the cells' lines, for
	// overlapping ones.
	size_t between = join + 1 < runs ? _glSegmentRuns[join + 1].first : _glSegmentOpaque.size();
	const size_t exactLimit = 256;
	bool exact = join < runs && _glSegmentOpaque.size() - between + quads <= exactLimit;
	std::vector<uint32_t>& staying = _glStayingQuads;
	staying.clear();
	// The quads' boxes and cells, worked out as they were kept.
	const std::vector<GLBox>& boxes = _glRunBoxes;
	auto overlaps = [](const GLBox& a, const GLBox& b) {
		// Boxes that only touch share no pixel centre; anything not a number overlaps.
		return !(a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0);
	};
	// The boxes of the later runs' quads, gathered when first asked for.
	std::vector<GLBox>& later = _glLaterBoxes;
	bool laterGathered = false;
	auto underNone = [&](const GLBox& box) {
		if (!laterGathered) {
			later.clear();
			for (size_t k = between; k < _glSegmentOpaque.size(); k++)
				if (_glSegmentQuadRun[k] > join)
					later.push_back(_glSegmentBoxes[k]);
			laterGathered = true;
		}
		for (const GLBox& other : later)
			if (overlaps(box, other))
				return false;
		for (uint32_t k : staying)
			if (overlaps(box, boxes[k]))
				return false;
		return true;
	};
	// Every stamp is of this segment or of one before, whose generations are lower
	// (they are all cleared when the count goes round): a stamp above this one is of
	// a run after that run in this segment, and the larger of two stamps is the later
	// run's.
	const uint64_t joinStamp = generation | (uint64_t)join;
	const size_t columns = (size_t)_glCoverColumns;
	for (size_t q = 0; q < quads; q++) {
		const GLCells& cells = _glRunCells[q];
		const int c0 = cells.c0, r0 = cells.r0, c1 = cells.c1, r1 = cells.r1;
		bool joinsRun = join < runs && !(opaqueStay && _glQuadOpaque[q]);
		bool cellsClear = joinsRun;
		for (int r = r0; r <= r1 && cellsClear; r++) {
			const uint64_t* row = &_glRunStamps[(size_t)r * columns];
			uint64_t latest = 0;
			for (int c = c0; c <= c1; c++)
				latest = std::max(latest, row[c]);
			cellsClear = latest <= joinStamp;
		}
		if (joinsRun && !cellsClear)
			joinsRun = exact && underNone(boxes[q]);
		if (!joinsRun)
			staying.push_back((uint32_t)q);
		// The quad's cells hold the run it is drawn with now, the later one where two
		// runs have quads in a cell.
		uint64_t mark = generation | (uint64_t)(joinsRun ? join : runs);
		for (int r = r0; r <= r1; r++) {
			uint64_t* row = &_glRunStamps[(size_t)r * columns];
			for (int c = c0; c <= c1; c++)
				row[c] = std::max(row[c], mark);
		}
		joins[q] = joinsRun;
		joined += joinsRun ? 1 : 0;
	}
	// The joining quads are laid out first, in their order, then those that stay.
	auto append = [&](bool joining) {
		for (size_t q = 0; q < quads; q++)
			if (joins[q] == joining) {
				_glSegmentVertices.insert(_glSegmentVertices.end(), &_glVertices[q * 4], &_glVertices[q * 4] + 4);
				_glSegmentBoxes.push_back(boxes[q]);
				_glSegmentOpaque.push_back(joining ? 0 : _glQuadOpaque[q]);
				_glSegmentCovers.push_back(_glQuadCovers[q]);
			}
	};
	_glSegmentQuadRun.insert(_glSegmentQuadRun.end(), joined, (uint32_t)join);
	_glSegmentQuadRun.insert(_glSegmentQuadRun.end(), quads - joined, (uint32_t)runs);
	if (joined > 0) {
		_glSegmentChunks.push_back({ join, run.first, joined });
		if (joined == quads) {
			_glSegmentVertices.insert(_glSegmentVertices.end(), _glVertices.begin(), _glVertices.end());
			_glSegmentBoxes.insert(_glSegmentBoxes.end(), boxes.begin(), boxes.end());
			_glSegmentOpaque.insert(_glSegmentOpaque.end(), quads, 0);
			_glSegmentCovers.insert(_glSegmentCovers.end(), _glQuadCovers.begin(), _glQuadCovers.end());
		}
		else
			append(true);
	}
	if (joined < quads) {
		run.first += joined;
		run.count = quads - joined;
		_glSegmentRuns.push_back(run);
		if (joined == 0) {
			_glSegmentVertices.insert(_glSegmentVertices.end(), _glVertices.begin(), _glVertices.end());
			_glSegmentBoxes.insert(_glSegmentBoxes.end(), boxes.begin(), boxes.end());
			_glSegmentOpaque.insert(_glSegmentOpaque.end(), _glQuadOpaque.begin(), _glQuadOpaque.end());
			_glSegmentCovers.insert(_glSegmentCovers.end(), _glQuadCovers.begin(), _glQuadCovers.end());
		}
		else
			append(false);
	}
	_glVertices.clear();
	_glQuadOpaque.clear();
	_glQuadCovers.clear();
	_glRunBoxes.clear();
	_glRunCells.clear();
	_glBlendedQuads = 0;
	_glOpaqueArea = 0.0;
}

void AD2D_Window::OrderSegmentGL() {
	size_t runs = _glSegmentRuns.size();
	_glDrawOrder.clear();
	_glRunOrderStart.assign(runs + 1, 0);
	// The chunks of each run, in the order they joined it: counted, then laid out.
	std::vector<size_t>& firstChunk = _glChunkStart;
	firstChunk.assign(runs + 1, 0);
	for (const GLRunChunk& chunk : _glSegmentChunks)
		firstChunk[chunk.run + 1]++;
	for (size_t r = 0; r < runs; r++)
		firstChunk[r + 1] += firstChunk[r];
	_glChunkOrder.resize(_glSegmentChunks.size());
	std::vector<size_t> next(firstChunk.begin(), firstChunk.end() - 1);
	for (size_t k = 0; k < _glSegmentChunks.size(); k++)
		_glChunkOrder[next[_glSegmentChunks[k].run]++] = k;
	for (size_t r = 0; r < runs; r++) {
		_glRunOrderStart[r] = _glDrawOrder.size();
		const GLRun& run = _glSegmentRuns[r];
		for (size_t q = run.first; q < run.first + run.count; q++)
			_glDrawOrder.push_back((uint32_t)q);
		for (size_t k = firstChunk[r]; k < firstChunk[r + 1]; k++) {
			const GLRunChunk& chunk = _glSegmentChunks[_glChunkOrder[k]];
			for (size_t q = chunk.first; q < chunk.first + chunk.count; q++)
				_glDrawOrder.push_back((uint32_t)q);
		}
	}
	_glRunOrderStart[runs] = _glDrawOrder.size();
}

namespace {

// The pixels whose centres a rectangle holds, in columns [c0, c1) and rows [r0, r1):
// exact at whole places; otherwise a pixel more on each side, where a centre on an
// edge may go either way.
void CoveredPixels(float x0, float y0, float x1, float y1, bool exact, int64_t& c0, int64_t& r0, int64_t& c1, int64_t& r1) {
	if (exact) {
		c0 = (int64_t)x0;
		c1 = (int64_t)x1;
		r0 = (int64_t)y0;
		r1 = (int64_t)y1;
		return;
	}
	c0 = (int64_t)std::floor(x0 - 0.5f);
	c1 = (int64_t)std::ceil(x1 - 0.5f) + 1;
	r0 = (int64_t)std::floor(y0 - 0.5f);
	r1 = (int64_t)std::ceil(y1 - 0.5f) + 1;
}

}

namespace {

// The bits [from, to) of a row of words, from and to within it: the masks of the
// first and last words they touch, worked out once for every row of a rectangle.
class BitSpan {
public:
	BitSpan(int64_t from, int64_t to) : empty(from >= to) {
		if (empty)
			return;
		first = (size_t)(from >> 6);
		last = (size_t)((to - 1) >> 6);
		firstMask = ~(uint64_t)0 << (from & 63);
		lastMask = (to & 63) != 0 ? ~(uint64_t)0 >> (64 - (to & 63)) : ~(uint64_t)0;
		if (first == last)
			firstMask &= lastMask;
	}
	// Whether every bit of the span is set in the row (none for an empty span).
	bool All(const uint64_t* row) const {
		if (empty)
			return true;
		if ((row[first] & firstMask) != firstMask)
			return false;
		if (first == last)
			return true;
		for (size_t w = first + 1; w < last; w++)
			if (row[w] != ~(uint64_t)0)
				return false;
		return (row[last] & lastMask) == lastMask;
	}
	void Set(uint64_t* row) const {
		if (empty)
			return;
		row[first] |= firstMask;
		if (first == last)
			return;
		for (size_t w = first + 1; w < last; w++)
			row[w] = ~(uint64_t)0;
		row[last] |= lastMask;
	}
private:
	bool empty;
	size_t first = 0, last = 0;
	uint64_t firstMask = 0, lastMask = 0;
};

}

namespace {

// Whether column c of the rows [r0, r1) is set in every row.
bool WholeColumn(const uint64_t* bits, size_t words, int64_t c, int64_t r0, int64_t r1) {
	for (int64_t r = r0; r < r1; r++)
		if (!((bits[(size_t)r * words + (size_t)(c >> 6)] >> (c & 63)) & 1))
			return false;
	return true;
}

}

void AD2D_Window::CullSegmentGL(std::vector<bool>& dead) {
	size_t quads = _glSegmentOpaque.size();
	dead.assign(quads, false);
	if (quads < 2 || (_glForeign && !_glForeignPixelUnits))
		return;
	// Which quads may be cut to what later opaque quads leave of them: those of one
	// colour sampled nearest a texel to a pixel, or of no texture, whose every pixel
	// shows the same colour cut or not.
	std::vector<bool>& cuttable = _glSegmentCuttable;
	cuttable.assign(quads, false);
	for (size_t r = 0; r < _glSegmentRuns.size(); r++) {
		const GLRun& run = _glSegmentRuns[r];
		if (run.texture == 0 || (run.texelOnPixel && _glNearestSampler))
			for (size_t k = _glRunOrderStart[r]; k < _glRunOrderStart[r + 1]; k++)
				cuttable[_glDrawOrder[k]] = true;
	}
	int columns = std::max((int)_ResX, 1024), rows = std::max((int)_ResY, 1024);
	size_t words = ((size_t)columns + 63) / 64;
	// Only the rows the last segment marked are cleared: a few of the whole grid
	// (a megabit), which would otherwise be cleared for every segment.
	if (_glCovered.size() != words * rows) {
		_glCovered.assign(words * rows, 0);
		_glCoveredFrom = _glCoveredTo = 0;
	}
	else if (_glCoveredFrom < _glCoveredTo)
		std::fill(_glCovered.begin() + (ptrdiff_t)(_glCoveredFrom * words), _glCovered.begin() + (ptrdiff_t)(_glCoveredTo * words), 0);
	_glCoveredFrom = (size_t)rows;
	_glCoveredTo = 0;
	bool anyCovered = false;
	// From the last quad drawn back: a quad whose every pixel a later opaque quad
	// writes leaves nothing to be seen, whatever the blend.
	for (size_t k = quads; k-- > 0;) {
		size_t q = _glDrawOrder[k];
		const GLVertex* v = &_glSegmentVertices[q * 4];
		float x0 = std::min(v[0].x, v[2].x), x1 = std::max(v[0].x, v[2].x);
		float y0 = std::min(v[0].y, v[2].y), y1 = std::max(v[0].y, v[2].y);
		// Far places (or not numbers) are left as they are.
		if (!(std::fabs(x0) < 1e9f && std::fabs(x1) < 1e9f && std::fabs(y0) < 1e9f && std::fabs(y1) < 1e9f))
			continue;
		// Whole places, told without a call to floor: the places are far from 2^63.
		auto isWhole = [](float f) { return (float)(int64_t)f == f; };
		bool whole = isWhole(x0) && isWhole(x1) && isWhole(y0) && isWhole(y1);
		int64_t c0, r0, c1, r1;
		CoveredPixels(x0, y0, x1, y1, whole, c0, r0, c1, r1);
		if (anyCovered && c0 >= 0 && r0 >= 0 && c1 <= columns && r1 <= rows) {
			const BitSpan span(c0, c1);
			bool all = true;
			for (int64_t r = r0; r < r1 && all; r++)
				all = span.All(&_glCovered[(size_t)r * words]);
			if (all) {
				dead[q] = true;
				continue;
			}
			// Small quads leave too few pixels to pay for the search.
			const int64_t cutArea = 256;
			if (whole && cuttable[q] && (c1 - c0) * (r1 - r0) >= cutArea)
				CutToUncoveredGL(&_glSegmentVertices[q * 4], words, c0, r0, c1, r1);
		}
		if (!_glSegmentCovers[q] || !whole)
			continue;
		// Marked within the grid only: what lies past it is never taken as covered.
		c0 = std::max<int64_t>(c0, 0);
		r0 = std::max<int64_t>(r0, 0);
		c1 = std::min<int64_t>(c1, columns);
		r1 = std::min<int64_t>(r1, rows);
		if (c1 <= c0 || r1 <= r0)
			continue;
		const BitSpan span(c0, c1);
		for (int64_t r = r0; r < r1; r++)
			span.Set(&_glCovered[(size_t)r * words]);
		_glCoveredFrom = std::min(_glCoveredFrom, (size_t)r0);
		_glCoveredTo = std::max(_glCoveredTo, (size_t)r1);
		anyCovered = true;
	}
}

void AD2D_Window::CutToUncoveredGL(GLVertex* v, size_t words, int64_t c0, int64_t r0, int64_t c1, int64_t r1) const {
	// The covered rows at the top and bottom, then the covered columns at the sides of
	// the rows left.
	const uint64_t* bits = _glCovered.data();
	int64_t top = r0, bottom = r1;
	const BitSpan span(c0, c1);
	while (top < bottom && span.All(&bits[(size_t)top * words]))
		top++;
	while (bottom > top && span.All(&bits[(size_t)(bottom - 1) * words]))
		bottom--;
	if (top == bottom)
		return;
	int64_t left = c0, right = c1;
	while (left < right && WholeColumn(bits, words, left, top, bottom))
		left++;
	while (right > left && WholeColumn(bits, words, right - 1, top, bottom))
		right--;
	if (top == r0 && bottom == r1 && left == c0 && right == c1)
		return;
	// Along the axes, the first and third corners are opposite: the texture coordinates
	// run with x from the one to the other, and with y.
	float x0 = v[0].x, x1 = v[2].x, u0 = v[0].u, u1 = v[2].u;
	float y0 = v[0].y, y1 = v[2].y, t0 = v[0].v, t1 = v[2].v;
	if (!CutSpan(x0, x1, u0, u1, (float)left, (float)right) || !CutSpan(y0, y1, t0, t1, (float)top, (float)bottom))
		return;
	v[0].x = x0, v[0].y = y0, v[0].u = u0, v[0].v = t0;
	v[1].x = x1, v[1].y = y0, v[1].u = u1, v[1].v = t0;
	v[2].x = x1, v[2].y = y1, v[2].u = u1, v[2].v = t1;
	v[3].x = x0, v[3].y = y1, v[3].u = u0, v[3].v = t1;
}

void AD2D_Window::ForgetSegmentGL() {
	_glSegmentRuns.clear();
	_glSegmentChunks.clear();
	_glSegmentVertices.clear();
	_glSegmentBoxes.clear();
	_glSegmentOpaque.clear();
	_glSegmentCovers.clear();
	_glSegmentQuadRun.clear();
	// The next segment starts with no cell of a run.
	if (++_glRunGeneration == 0) {
		std::fill(_glRunStamps.begin(), _glRunStamps.end(), 0);
		_glRunGeneration = 1;
	}
}

void AD2D_Window::DrawKeptQuadsGL() {
	CloseRunGL();
	if (!GLReady()) {
		ForgetSegmentGL();
		return;
	}
	if (!_glSegmentRuns.empty()) {
		if (!_glForeign)
			ApplyWindowSpaceGL();
		OrderSegmentGL();
		std::vector<bool>& dead = _glSegmentDead;
		CullSegmentGL(dead);
		for (size_t r = 0; r < _glSegmentRuns.size(); r++) {
			const GLRun& run = _glSegmentRuns[r];
			size_t from = _glRunOrderStart[r], to = _glRunOrderStart[r + 1];
			size_t blended = 0, live = 0;
			double opaqueArea = 0.0;
			// A run whose quads are drawn in the order they lie in the segment, none left
			// out, is drawn from where they lie; the others' are gathered first.
			bool inPlace = true;
			for (size_t k = from; k < to; k++) {
				size_t q = _glDrawOrder[k];
				if (dead[q]) {
					inPlace = false;
					continue;
				}
				inPlace = inPlace && q == _glDrawOrder[from] + (k - from);
				live++;
				if (_glSegmentOpaque[q]) {
					const GLVertex* v = &_glSegmentVertices[q * 4];
					opaqueArea += std::fabs((double)(v[2].x - v[0].x) * (double)(v[2].y - v[0].y));
				}
				else
					blended++;
			}
			if (live == 0)
				continue;
			const GLVertex* vertices;
			const uint8_t* opaque;
			if (inPlace) {
				size_t first = _glDrawOrder[from];
				vertices = &_glSegmentVertices[first * 4];
				opaque = &_glSegmentOpaque[first];
			}
			else {
				for (size_t k = from; k < to; k++) {
					size_t q = _glDrawOrder[k];
					if (dead[q])
						continue;
					_glVertices.insert(_glVertices.end(), &_glSegmentVertices[q * 4], &_glSegmentVertices[q * 4] + 4);
					_glQuadOpaque.push_back(_glSegmentOpaque[q]);
				}
				vertices = _glVertices.data();
				opaque = _glQuadOpaque.data();
			}
			if (run.blendSrc != _glAppliedBlendSrc || run.blendDst != _glAppliedBlendDst) {
				glBlendFunc(run.blendSrc, run.blendDst);
				_glAppliedBlendSrc = run.blendSrc;
				_glAppliedBlendDst = run.blendDst;
			}
			DrawRunGL(vertices, opaque, live, run.texture, run.texelOnPixel, blended, opaqueArea);
			_glVertices.clear();
			_glQuadOpaque.clear();
		}
		EndDrawingGL();
		ForgetSegmentGL();
	}
	// What is drawn next, by this code or by other code, is drawn with the pair in force.
	if (_glBlendSrc != _glAppliedBlendSrc || _glBlendDst != _glAppliedBlendDst) {
		glBlendFunc(_glBlendSrc, _glBlendDst);
		_glAppliedBlendSrc = _glBlendSrc;
		_glAppliedBlendDst = _glBlendDst;
	}
}

void AD2D_Window::DrawRunGL(const GLVertex* vertices, const uint8_t* opaque, size_t quads, unsigned int texture,
	bool texelOnPixel, size_t blended, double opaqueArea) {
	// A draw of its own costs the software rasterizer about what blending a few
	// thousand pixels does: opaque quads of less than that are blended with the rest.
	const double splitArea = 4096.0;
	if (blended == 0 || (blended < quads && opaqueArea >= splitArea)) {
		// The opaque quads first, without blending; each samples a texel to a pixel,
		// or no texture.
		const GLVertex* opaqueVertices = vertices;
		size_t opaqueCount = quads * 4;
		if (blended > 0) {
			_glSplitVertices.clear();
			for (size_t i = 0; i < quads; i++)
				if (opaque[i])
					_glSplitVertices.insert(_glSplitVertices.end(), &vertices[i * 4], &vertices[i * 4] + 4);
			opaqueVertices = _glSplitVertices.data();
			opaqueCount = _glSplitVertices.size();
		}
		glDisable(GL_BLEND);
		DrawQuadsGL(opaqueVertices, opaqueCount, texture, true);
		glEnable(GL_BLEND);
		if (blended > 0) {
			_glSplitVertices.clear();
			for (size_t i = 0; i < quads; i++)
				if (!opaque[i])
					_glSplitVertices.insert(_glSplitVertices.end(), &vertices[i * 4], &vertices[i * 4] + 4);
			DrawQuadsGL(_glSplitVertices.data(), _glSplitVertices.size(), texture, texelOnPixel);
		}
	}
	else
		DrawQuadsGL(vertices, quads * 4, texture, texelOnPixel);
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
