#ifndef __AD2D_H_
#define __AD2D_H_

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/color.h"
#include "core/const.h"
#include "core/position.h"
#include "core/typepointer.h"
#include "platform/surface.h"
#include "platform/types.h"

class IDirect3D9;
class IDirect3DDevice9;
class IDirect3DVertexBuffer9;
class IDirect3DSwapChain9;
class IDirect3DSurface9;
class IDirect3DTexture9;
namespace d3d9 {
struct OpaqueBlocks;
struct Vertex;
}

class AD2D_Image;
class AD2D_Font;

typedef GraphicsAPI APIMode;

enum BLEND {
	BLEND_NONE = 0,
	BLEND_ZERO = 1,
	BLEND_ONE = 2,
	BLEND_SRCCOLOR = 3,
	BLEND_INVSRCCOLOR = 4,
	BLEND_SRCALPHA = 5,
	BLEND_INVSRCALPHA = 6,
	BLEND_DSTCOLOR = 7,
	BLEND_INVDSTCOLOR = 8,
	BLEND_DSTALPHA = 9,
	BLEND_INVDSTALPHA = 10,
};

// The blend factor of the active interface for a BLEND value; 0 for anything else.
int ConvertBlend(int blend);

// A rectangle of the window's client area; drawing is relative to its top-left corner.
class AD2D_Viewport {
public:
	int32_t startX;
	int32_t startY;
	int32_t width;
	int32_t height;

public:
	AD2D_Viewport();

	// From inclusive corners.
	void Create(int32_t tX, int32_t tY, int32_t bX, int32_t bY);

	bool operator==(const AD2D_Viewport& other) const;
	bool operator!=(const AD2D_Viewport& other) const;
};

// The Direct3D vertex: pre-transformed window pixels, ARGB colour, one texture coordinate.
struct D3DCUSTOMVERTEX {
	float x, y, z, rhw;
	uint32_t color;
	float u, v;
};

// What both interfaces draw from. Geometry, texture coordinates and colours are
// worked out once here; each interface only hands the result over in its own way.

// The picture area of an image inside its texture, half-texel offsets included.
struct AD2D_TexCoords {
	float uL, uR, vT, vB;
};

// One corner of a primitive in viewport pixels.
struct AD2D_Vertex {
	float x, y;
	float u, v;
	COLOR color;
};

// Corners in the order top-left, top-right, bottom-right, bottom-left.
struct AD2D_Quad {
	AD2D_Vertex v[4];
};

// The quad with corners (x1, y1) and (x2, y2), in that corner order.
AD2D_Quad AD2D_MakeQuad(float x1, float y1, float x2, float y2, const AD2D_TexCoords& tex, const COLOR& color);

// The Direct3D form of a colour: each component times 255, truncated, low 8 bits kept.
uint32_t AD2D_ColorToARGB(const COLOR& color);

// Hands a piece of work to the main thread; the game's task queue is plugged in here.
typedef std::function<void(std::function<void()>)> AD2D_TaskPoster;

// The only renderer: draws the two-dimensional screen through the interface chosen at creation.
class AD2D_Window {
public:
	HWND* _HWND;
	// The drawable the OpenGL context is made current with.
	HWND _HDC;
	GLCONTEXT _HRC;

	IDirect3D9* _D3D;
	IDirect3DDevice9* _D3DDEV;
	IDirect3DVertexBuffer9* _D3DVB;
	IDirect3DSwapChain9* _D3DSwapChain;
	IDirect3DSurface9* _D3DBackBuffer;

	int32_t _PosX;
	int32_t _PosY;
	uint16_t _ResX;
	uint16_t _ResY;
	uint8_t _BPP;
	bool _minimized;
	bool _maximized;

	AD2D_Viewport _currentViewport;

	static COLOR _currentColor;
	static APIMode _mode;
	static AD2D_Window* _window;

	// Texts are cut to this many characters.
	static constexpr int maxTextLength = 2047;
	// The vertices of the Direct3D vertex buffer.
	static constexpr unsigned int vertexBufferSize = 65536;

public:
	AD2D_Window();
	AD2D_Window(HWND& hWnd, int PosX, int PosY, uint16_t ResX, uint16_t ResY, uint8_t BPP, APIMode mode);
	~AD2D_Window();

	// False when neither interface could be set up; the instance is then not registered.
	bool Create(HWND& hWnd, int PosX, int PosY, uint16_t ResX, uint16_t ResY, uint8_t BPP, APIMode mode);
	void Release();

	HWND GetHDC();
	GLCONTEXT GetHRC();
	IDirect3D9* GetD3D();
	IDirect3DDevice9* GetD3DDEV();
	IDirect3DVertexBuffer9* GetD3DVB();
	IDirect3DSurface9* GetD3DBackBuffer();

	static AD2D_Window* GetPointer();

	POINT GetWindowPos();
	POINT GetWindowSize();
	void MoveWindow(int PosX, int PosY);
	void ResizeWindow(uint16_t ResX, uint16_t ResY);

	void SetMaximized(bool state);
	bool GetMaximized();
	void SetMinimized(bool state);
	bool GetMinimized();

	void SetViewport(const AD2D_Viewport& viewport);
	void SetViewport(int startX, int startY, int width, int height);
	AD2D_Viewport GetCurrentViewport();

	void ClearBuffers();
	void SwapBuffers();
	// Saves the frame being drawn (the back buffer, before it is presented) as a JPEG.
	bool ScreenShot(std::string path);

	static void SetBlendFunc(int BlendSrc, int BlendDst);
	static void SetColor(float R, float G, float B, float alpha);
	static COLOR GetColor();

	static void SetColorSTD(uint8_t color, float alpha);
	static COLOR ConvertColorSTD(uint8_t color);
	static COLOR STD2RGB(uint8_t color);

	void PutPoint(float x, float y, float size);
	void PutLine(float x1, float y1, float x2, float y2, float size);
	void PutRect(float x1, float y1, float x2, float y2);
	void PutImage(int x, int y, AD2D_Image& image, int sampler = 0);
	void PutImage(float xs, float ys, float xf, float yf, AD2D_Image& image, int sampler = 0);
	// The image at (x + i * stepX, y + j * stepY) for i below columns and j below
	// rows, column by column: the same pixels as PutImage at each place in turn,
	// with no draw made in between.
	void PutImageGrid(int x, int y, int stepX, int stepY, int columns, int rows, AD2D_Image& image, int sampler = 0);
	void RotImage(float x, float y, float rad, float zoom, AD2D_Image& image, int sampler = 0);
	// PutRect, less pixels that PutImage of the image over the same rectangle,
	// put next in opaque white with the first sampler, writes with texels of its
	// own whatever lies under them: the pixels are then the same to the bit.
	// Only the software device tells which; elsewhere the same as PutRect.
	void PutRectUnder(float x1, float y1, float x2, float y2, AD2D_Image& image);

	void Print(float x, float y, float size, AD2D_Font& font, const char* str, bool border = false);
	// Prints str formatted as printf does with the arguments after border.
	template <typename... Args>
	void PPrint(float x, float y, float size, AD2D_Font& font, const char* str, bool border, Args... args) {
		PrintFormatted(x, y, size, font, border, str, args...);
	}
	void PrintFormatted(float x, float y, float size, AD2D_Font& font, bool border, const char* str, ...)
		__attribute__((format(printf, 7, 8)));
	// color holds one STD colour per character; it may hold zero bytes (black).
	void CPrint(float x, float y, float size, AD2D_Font& font, const char* str, const std::string& color, bool border = false);

	// The glyph quads of a text, border passes first; the colour of each is already final.
	static void MakeTextQuads(std::vector<AD2D_Quad>& quads, float x, float y, float size, AD2D_Font& font,
		const char* str, const std::string* color, bool border);

	// OpenGL is called on the main thread only: the thread that created the renderer.
	static bool OnMainThread();
	// Draws the quads kept for OpenGL and sets OpenGL's viewport and projection to the
	// current viewport. Quads are placed in the window and cut to their viewport as they
	// are kept, while they sample the same texture, and drawn as one before anything else
	// that draws, reads the pixels or changes the state they are drawn with: code that
	// calls OpenGL itself calls this first. Nothing without an OpenGL window.
	static void FlushGL();
	// Between these, other code has set OpenGL's frame buffer, viewport and projection
	// (a scene drawn into a texture): quads are drawn as given in that state, and a new
	// viewport is set at once as before.
	static void BeginForeignGL();
	static void EndForeignGL();
	// Whether quads are drawn by the window's own shader programs where they would
	// draw the same pixels (on by default), or all by the fixed functions.
	static void UseProgramsGL(bool use);
	// Whether bordered text draws each glyph's four black passes as one quad, by a
	// program that samples the glyph at the four places (on by default), or as four.
	static void UseBorderProgramGL(bool use);
	// Whether the window's quads are handed to OpenGL to draw (on by default). A
	// benchmark turns it off to time what a frame costs besides OpenGL's drawing of
	// them: they are still made, kept and ordered, and then left out.
	static void HandQuadsGL(bool hand);
	// How many glyphs' black passes have been drawn as one quad since the start.
	static uint64_t BorderGlyphsGL();
	static void SetTaskPoster(AD2D_TaskPoster poster);
	// Hands the work to the main thread; false (with a log line) when no poster is set.
	static bool PostTask(std::function<void()> task);

private:
	bool CreateGL();
	void ReleaseGL();
	void ApplyColor();
	// Keeps the quads to be drawn with the image's texture, or with none for no image.
	void SubmitQuadsGL(const AD2D_Quad* quads, size_t count, const AD2D_Image* image);

	bool CreateD3D();
	void ReleaseD3D();
	// A quad as a fan of two triangles, moved by the viewport origin unless
	// its corners are window pixels already.
	void DrawFanD3D(const AD2D_Quad& quad, IDirect3DTexture9* texture, int sampler, bool inWindow);
	// The fan DrawFanD3D draws for AD2D_MakeQuad(x1, y1, x2, y2, tex,
	// current colour), without the quad made: pictures and rectangles.
	void DrawRectD3D(float x1, float y1, float x2, float y2, const AD2D_TexCoords& tex, IDirect3DTexture9* texture, int sampler);
	// The corners of a fan, already moved by the viewport origin, written
	// into the vertex buffer and drawn with the texture in the sampler.
	void DrawCornersD3D(const d3d9::Vertex (&corners)[4], IDirect3DTexture9* texture, int sampler);
	// PutRectUnder for the software device.
	void PutRectUnderD3D(float x1, float y1, float x2, float y2, AD2D_Image& image);
	// Whether the device's blend and stage 0 write a texel of alpha 255 as it is,
	// under an opaque white diffuse colour. With the device's lock held.
	bool KeepsOpaqueTexelsD3D();
	// The texels along one axis that the pixels [first, end) of a picture put
	// from p1 to p2 read, by runs of pixels that read the same blocks of
	// texels: blocks [lo, hi], or none known where a pixel may read outside
	// the texture.
	struct TexelRun {
		int first, end, lo, hi;
		bool known;
	};
	// The runs of columns and rows of PutImage(x1, y1, x2, y2, image) with the
	// device's states as they stand, with the opaque blocks of its texture in
	// _opaqueBlocks; false where they are not known (the rectangle not on whole
	// coordinates, the states not writing opaque texels as they are, the
	// texture's pixels not final). With the device's lock held.
	bool TexelRunsD3D(float x1, float y1, float x2, float y2, AD2D_Image& image, std::vector<TexelRun>& columns,
		std::vector<TexelRun>& rows);
	// The runs TexelRunsD3D found last, by what it found them from: the game
	// view's backdrop asks for the same ones frame after frame, while the
	// texture's content, and so its opaque blocks, changes.
	struct TexelRunsKey {
		float x1, y1, x2, y2;
		AD2D_TexCoords tex;
		int width, height;
		bool clampU, clampV;
		bool operator==(const TexelRunsKey& o) const {
			return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2 && tex.uL == o.tex.uL && tex.uR == o.tex.uR &&
				tex.vT == o.tex.vT && tex.vB == o.tex.vB && width == o.width && height == o.height && clampU == o.clampU &&
				clampV == o.clampV;
		}
	};
	struct KeptTexelRuns {
		bool valid = false;
		TexelRunsKey key;
		std::vector<TexelRun> columns, rows;
	};
	KeptTexelRuns _keptRuns[2];
	unsigned _keptRunsNext = 0;
	// Whether every block of texels a pixel of the runs reads is opaque.
	bool HiddenD3D(const TexelRun& column, const TexelRun& row) const;
	// The opaque blocks of the last texture PutRectUnderD3D looked at, made
	// there (shared: the type is the device's own, complete there alone).
	std::shared_ptr<d3d9::OpaqueBlocks> _opaqueBlocks;
	// Draws the quads MakeTextQuads gives for the text, in its order, leaving out
	// those of glyphs that change no pixel (see ClearGlyphsD3D).
	void DrawTextD3D(float x, float y, float size, AD2D_Font& font, const char* str, const std::string* color, bool border);

	// The clear glyphs worked out for the last few font textures, by content.
	struct ClearGlyphsEntry {
		const void* surface;
		uint64_t version;
		int width, height;
		float cellX, cellY, offsetX, offsetY;
		uint16_t size;
		// The widths the glyphs had: a glyph counts as clear at this width only.
		int widths[256];
		uint64_t clear[4];
	};
	ClearGlyphsEntry _clearGlyphs[4] = {};
	// Whether the device blends the font's texture so that a texel of alpha 0
	// leaves the target as it is; if so, the entry of the glyphs whose quads,
	// with the texels a filter reaches around them, sample only such texels.
	const ClearGlyphsEntry* ClearGlyphsD3D(AD2D_Font& font);

	unsigned _clearGlyphsNext = 0;

	static std::thread::id _mainThread;
	static MUTEX lockTasks;
	static AD2D_TaskPoster taskPoster;

	std::vector<AD2D_Quad> _textQuads;
	// The OpenGL quads kept to be drawn as one, each vertex its position, texture
	// coordinates and colour, and the texture they sample (0 for none).
	struct GLVertex {
		float x, y, u, v, r, g, b, a;
	};
	std::vector<GLVertex> _glVertices;
	unsigned int _glVerticesTexture = 0;
	// Whether every kept quad puts a texel on each pixel (see DrawQuadsNowGL).
	bool _glVerticesTexelOnPixel = true;
	// Which kept quads cover what lies under them with their own colours (see
	// OpaqueQuadGL), the area they cover, and how many others there are. A run whose
	// opaque quads cover enough draws them first with blending off, which the software
	// rasterizer does in far less time, and then the others: none of the opaque ones
	// lies under one of the others kept before it, so that the order shows the same.
	// A small opaque quad that would is kept as one of the others (see KeepQuadGL).
	std::vector<uint8_t> _glQuadOpaque;
	// Which kept quads cover what lies under them, drawn first or not: what hides the
	// quads before them (see CullSegmentGL).
	std::vector<uint8_t> _glQuadCovers;
	double _glOpaqueArea = 0.0;
	size_t _glBlendedQuads = 0;
	std::vector<GLVertex> _glSplitVertices;
	// The cells of 8 by 8 units that the kept blended quads touch: a cell is touched
	// when its stamp is _glCoverGeneration, which a new run counts on.
	std::vector<uint32_t> _glCoverStamps;
	int _glCoverColumns = 0;
	int _glCoverRows = 0;
	uint32_t _glCoverGeneration = 1;
	// The cells of the rectangle from (x0, y0) to (x1, y1), cut to the grid: the grid's
	// edge cells stand for all beyond them.
	void CoverCellsGL(float x0, float y0, float x1, float y1, int& c0, int& r0, int& c1, int& r1);
	// Before a quad of the texture kept is kept: whether it puts a texel on each pixel.
	void SampleQuadGL(bool onPixels);
	// Keeps a quad, placed and cut, as opaque or blended.
	void KeepQuadGL(const GLVertex (&corners)[4], bool opaque);
	// Whether a quad drawn in colour c, with texture coordinates (u0, t0) to (u1, t1)
	// of the image (none for no image) that put a texel on each pixel or not, gives
	// the same pixels drawn without blending as with the blend pair in force.
	bool OpaqueQuadGL(const COLOR& c, const AD2D_Image* image, bool texelOnPixel, float u0, float u1, float t0, float t1) const;
	// A quad that puts a texel of the image on each pixel at whole places, from (x0, y0)
	// to (x1, y1) with texture coordinates (u0, t0) to (u1, t1) on a texture of width by
	// height texels, cut to the texels that change a pixel under the blend pair in force:
	// with alpha 0 the normal and additive pairs, and transparent black the pair that
	// colours creatures, leave the pixel as it is. The software rasterizer works on every
	// pixel of a quad, and sprites are mostly clear. False when no texel changes a pixel.
	bool CutToInkGL(const AD2D_Image& image, int width, int height, float& x0, float& x1, float& y0, float& y1,
		float& u0, float& u1, float& t0, float& t1) const;
	// Whether the foreign viewport and projection put a unit on a pixel.
	bool _glForeignPixelUnits = false;
	// A sampler of nearest filtering, 0 where OpenGL has no sampler objects.
	unsigned int _glNearestSampler = 0;
	// The programs quads are drawn with: the colour alone, the texels alone, and the
	// texels times the colour; 0 where OpenGL has no shading language, and the fixed
	// functions draw them.
	unsigned int _glColorProgram = 0;
	unsigned int _glTexelProgram = 0;
	unsigned int _glTintProgram = 0;
	static bool _glUsePrograms;
	static bool _glHandQuads;
	void CreateProgramsGL();
	// A program of the quads' vertex shader and the fragment shader given, its sampler
	// "picture" on texture unit 0, or 0 when OpenGL cannot make it.
	static unsigned int MakeProgramGL(const char* fragmentSource);

	// Bordered text under OpenGL (ad2d_opengl_text.cpp). A glyph's four black passes
	// are drawn as one quad over the four, whose program samples the glyph at each
	// pass's place where that pass covers the pixel; the faces follow as before. The
	// quads sample a copy of the font's texture, so that they are drawn apart from
	// the faces, by their own program. The copies are made per font texture and
	// count of changes, and go with the context.
	struct GLBorderFont {
		const AD2D_Font* font;
		unsigned int fontTexture;
		uint64_t change;
		uint16_t width, height;
		std::unique_ptr<AD2D_Image> copy;
		// The box, in texels of the texture, of those whose alpha is not 0 in each glyph's
		// cell and the texels around it; x0 == x1 for none: such a glyph changes no pixel.
		struct InkBox {
			int x0, y0, x1, y1;
		};
		InkBox ink[256];
	};
	std::vector<std::unique_ptr<GLBorderFont> > _glBorderFonts;
	unsigned int _glBorderProgram = 0;
	int _glBorderHeight = -1;
	std::vector<AD2D_Quad> _glBorderQuads;
	static bool _glUseBorderProgram;
	static uint64_t _glBorderGlyphs;
	void CreateBorderProgramGL();
	// Frees the copies while the context is there (their textures go with it), or the font's.
	void ForgetBorderFontsGL();
	void ForgetBorderFontGL(const AD2D_Font* font);
	// The copy for the font's texels as they are now, made if need be; null when there is none.
	const GLBorderFont* BorderFontGL(AD2D_Font& font);
	// The program a run of the texture is drawn with: the border program for a copy, else program.
	unsigned int BorderProgramGL(unsigned int texture, unsigned int program);
	// Draws a bordered text as above; false when it must be drawn pass by pass.
	bool PrintBorderedGL(float x, float y, float size, AD2D_Font& font, const char* str, const std::string* color);
public:
	// A font going: its copy goes too, on the main thread.
	static void ForgetFontGL(const AD2D_Font* font);
private:
	bool _glForeign = false;
	// The blend pair in force, -1 while not known: setting it again closes no run.
	int _glBlendSrc = -1;
	int _glBlendDst = -1;
	// The pair OpenGL has been given.
	int _glAppliedBlendSrc = -1;
	int _glAppliedBlendDst = -1;
	// The runs closed since anything else drew, read the pixels or changed OpenGL's
	// state (a segment), each with its texture, blend pair and quads. They are drawn
	// together, in order, leaving out every quad whose pixels a later opaque quad of
	// the segment writes all of: the tiled background under the windows, a floor's
	// squares under the floor above.
	struct GLRun {
		unsigned int texture;
		int blendSrc, blendDst;
		bool texelOnPixel;
		// Every quad in opaque white: its texels are drawn as they are.
		bool white;
		size_t first, count;
	};
	std::vector<GLRun> _glSegmentRuns;
	// The quads of a run closed where an earlier run of the same texture, blend pair
	// and sampling is (names and bars over creatures, the outfits among the creatures
	// of a scene) join that run instead wherever nothing kept since lies under them:
	// they are drawn after that run's, in one draw. The joined quads, in the order
	// they joined.
	struct GLRunChunk {
		size_t run, first, count;
	};
	std::vector<GLRunChunk> _glSegmentChunks;
	// For each cell of the cover grid (see CoverCellsGL), the last run of the segment
	// with quads in it, in the low 32 bits, when the high ones are _glRunGeneration.
	std::vector<uint64_t> _glRunStamps;
	uint32_t _glRunGeneration = 1;
	// The segment's quads in the order they are drawn, and where each run's begin in it.
	std::vector<uint32_t> _glDrawOrder;
	std::vector<size_t> _glRunOrderStart;
	// Lays out _glDrawOrder and _glRunOrderStart for the segment.
	void OrderSegmentGL();
	// Empties the segment.
	void ForgetSegmentGL();
	// The box around a quad's four corners (not numbers where its first corner's are).
	struct GLBox {
		float x0, y0, x1, y1;
	};
	static GLBox QuadBoxGL(const GLVertex* v);
	// The cover grid's cells of the box, and the box's area.
	double BoxCellsGL(const GLBox& box, int& c0, int& r0, int& c1, int& r1);
	// The boxes of the segment's quads, in the order of their vertices, while runs are
	// closed; and the boxes and cover grid cells of the quads kept, worked out as they
	// are kept.
	std::vector<GLBox> _glSegmentBoxes;
	std::vector<GLBox> _glRunBoxes;
	// The boxes of the quads of the runs after the one a closing run joins.
	std::vector<GLBox> _glLaterBoxes;
	struct GLCells {
		int c0, r0, c1, r1;
	};
	std::vector<GLCells> _glRunCells;
	std::vector<size_t> _glChunkStart;
	std::vector<size_t> _glChunkOrder;
	std::vector<GLVertex> _glSegmentVertices;
	std::vector<uint8_t> _glSegmentOpaque;
	std::vector<uint8_t> _glSegmentCovers;
	std::vector<bool> _glSegmentDead;
	// A bit a pixel, rows of whole 64-bit words: the pixels that later opaque quads write.
	std::vector<uint64_t> _glCovered;
	// The rows [_glCoveredFrom, _glCoveredTo) of _glCovered that may hold bits set.
	size_t _glCoveredFrom = 0, _glCoveredTo = 0;
	// Ends the run being kept: it joins the segment.
	void CloseRunGL();
	// Which quads of the segment leave nothing to be seen; the others of one colour
	// sampled a texel to a pixel (or of no texture) lose the rows and columns at their
	// edges that later opaque quads write.
	void CullSegmentGL(std::vector<bool>& dead);
	std::vector<bool> _glSegmentCuttable;
	// Which quads of the run being closed join an earlier run, and which stay (see
	// CloseRunGL); the run each quad of the segment is drawn with.
	std::vector<bool> _glQuadJoins;
	std::vector<uint32_t> _glStayingQuads;
	std::vector<uint32_t> _glSegmentQuadRun;
	// Cuts the quad of the pixels in columns [c0, c1) and rows [r0, r1) to the rows
	// and columns at its edges that are not all covered in _glCovered (words a row).
	void CutToUncoveredGL(GLVertex* v, size_t words, int64_t c0, int64_t r0, int64_t c1, int64_t r1) const;
	// Draws a run's quads, of which those flagged opaque cover what lies under them,
	// with the texture.
	void DrawRunGL(const GLVertex* vertices, const uint8_t* opaque, size_t quads, unsigned int texture, bool texelOnPixel,
		size_t blended, double opaqueArea);
	// Draws the segment and the run being kept, and gives OpenGL the blend pair in force.
	void DrawKeptQuadsGL();
	// Draws the quads at once and leaves OpenGL's state as it was (see EndDrawingGL).
	void DrawQuadsNowGL(const GLVertex* vertices, size_t count, unsigned int texture, bool texelOnPixel);
	// Draws the quads, changing only what differs from the last draw: the program,
	// the sampler, the texture's enable and mode, the arrays. A segment's runs are
	// drawn one after the other in the state each needs; EndDrawingGL then puts back
	// what the window and other code expect between draws.
	void DrawQuadsGL(const GLVertex* vertices, size_t count, unsigned int texture, bool texelOnPixel);
	void EndDrawingGL();
	// What the draws since the last EndDrawingGL left set: the program, nearest
	// sampling, no texture, texels replacing the colour, the vertex arrays on.
	struct GLDrawState {
		bool active = false;
		unsigned int program = 0;
		bool nearest = false;
		bool textureOff = false;
		bool replace = false;
	};
	GLDrawState _glDrawState;
	// OpenGL's viewport and projection for the current viewport, or for the whole window.
	void ApplyViewportGL();
	void ApplyWindowSpaceGL();
	// The quads of a grid being drawn: a group of tiles each, by its place and size in pixels.
	struct GridQuad {
		int x, y, width, height;
	};
	std::vector<GridQuad> _gridQuads;
	std::vector<AD2D_Quad> _gridQuadsGL;

	// The colour of the last fan and its ARGB word: sprite after sprite is
	// drawn in one colour, which is converted again only when its bits change.
	COLOR _fanColor;
	uint32_t _fanARGB = 0;
	// The ARGB word of colour c, kept as that of the last fan.
	uint32_t FanARGB(const COLOR& c) {
		if (memcmp(&c, &_fanColor, sizeof(COLOR)) != 0) {
			_fanColor = c;
			_fanARGB = AD2D_ColorToARGB(c);
		}
		return _fanARGB;
	}
};

// A picture in the top-left corner of a power-of-two texture.
class AD2D_Image {
public:
	uint16_t realWidth;
	uint16_t realHeight;
	uint16_t virtualWidth;
	uint16_t virtualHeight;

	float TexOffsetX;
	float TexOffsetY;

	unsigned int texture;
	IDirect3DTexture9* textureD3D;
	IDirect3DSurface9* surfaceD3D;

	// Under OpenGL a texture of at most atlasCellSide texels a side shares a page of
	// atlasSide texels with others (texture is then the page's): its texels lie at
	// (atlasX, atlasY) with a texel of its edges around them, so that filtering at its
	// edges samples what a texture of its own would give. atlasCell is -1 otherwise.
	static constexpr int atlasSide = 1024;
	static constexpr int atlasCellSide = 32;
	int atlasCell = -1;
	uint16_t atlasX = 0;
	uint16_t atlasY = 0;
	uint64_t atlasGeneration = 0;
	// What OpenGL's texels of the picture hold, found as they are handed over, while
	// nothing else draws into the texture (see ForgetTexels): whether every one has
	// alpha 255, and the boxes, in the picture's texels from its top-left corner, of
	// those whose alpha is not 0 and of those other than transparent black. A box with
	// x0 == x1 is empty.
	struct TexelBox {
		uint16_t x0, y0, x1, y1;
	};
	bool texelsKnown = false;
	bool opaque = false;
	TexelBox alphaBox = { 0, 0, 0, 0 };
	TexelBox inkBox = { 0, 0, 0, 0 };
	// The texture is drawn into by other code: what was found of its texels no longer holds.
	void ForgetTexels() {
		texelsKnown = false;
		opaque = false;
		texelsChange++;
	}
	// Counts the changes of what the texture may hold: uploads, new textures and sizes,
	// drawing into it. What was made from the texels of one count is stale at another.
	uint64_t texelsChange = 0;

	// Tiles laid edge to edge are drawn from a companion picture, the picture's texels
	// repeated gridColumns by gridRows times, so that one quad covers a group of tiles.
	// It is made on first use for the interface and context in force, with the shape of
	// that grid (a row, a column or a block), kept small, and made again when the
	// picture's texels change. Null when the picture cannot have one: no texels of its
	// own, drawn into, or too large to repeat.
	AD2D_Image* GridCompanion(int columns, int rows);
	int gridColumns = 1;
	int gridRows = 1;
	// Frees every picture's companion: the device or context they were made with goes.
	static void ForgetGridCompanions();

	// A texture side must fit in 16 bits, so a picture side may not exceed this.
	static constexpr unsigned int maxSide = 32768;
	// Nor may its texture, whose sides are the powers of two at or above the picture's,
	// hold more texels than this (256 MiB): a small file can state any size.
	static constexpr uint64_t maxTexels = (uint64_t)1 << 26;
	// Whether a picture of this size may be made: both sides from 1 to maxSide and its
	// texture within maxTexels.
	static bool SizeAllowed(uint32_t width, uint32_t height);
	// The same, with a warning from where when the size is refused.
	static bool SizeAllowed(uint32_t width, uint32_t height, const char* where);
	// The size a PNG file states in its header, read before anything is decoded; false
	// when the bytes do not start as a PNG file does.
	static bool PNGStatedSize(const unsigned char* data, size_t size, uint32_t& width, uint32_t& height);

public:
	AD2D_Image();
	~AD2D_Image();

	void AdjustSize(uint16_t width, uint16_t height);

	void Create(uint16_t width, uint16_t height, const unsigned char* data);
	void Create(uint16_t width, uint16_t height, unsigned int texdata);
	void Create(uint16_t width, uint16_t height, IDirect3DTexture9* texdata);

	// The loaders that take a buffer take it over (an array allocation) and free it.
	void CreatePNG_(unsigned char* data, unsigned int size);
	void CreatePNG(std::string path);
	void CreateBMP(std::string path);
	void CreateBMP_(unsigned char* data, unsigned int size);
	void CreateGNP(std::string path);
	void CreateGNP_(unsigned char* data, unsigned int size);

	void CreateAlphaMask(uint8_t r, uint8_t g, uint8_t b, uint8_t tolerance);
	void Update(const unsigned char* data);
	// The same as Update with the whole picture in data, where only the rectangle of
	// width by height pixels at (x, y) differs from what the picture holds: under
	// OpenGL on the main thread only its rows are handed to the texture.
	void UpdatePart(const unsigned char* data, int x, int y, int width, int height);
	void GetData(unsigned char* data);

	uint16_t GetWidth();
	uint16_t GetHeight();

	// Inline: every sprite asks, and a copy of the four made apart is read back
	// over the stores that made them.
	AD2D_TexCoords GetTexCoords() const {
		return GetTexCoords(virtualWidth, virtualHeight);
	}
	// The same for the width by height texels in the picture's top-left corner.
	AD2D_TexCoords GetTexCoords(int width, int height) const {
		if (atlasCell >= 0) {
			AD2D_TexCoords tex = { (float)atlasX / atlasSide, (float)(atlasX + width) / atlasSide,
				(float)atlasY / atlasSide, (float)(atlasY + height) / atlasSide };
			return tex;
		}
		AD2D_TexCoords tex = { TexOffsetX, TexOffsetX, TexOffsetY, TexOffsetY };
		if (realWidth)
			tex.uR += (float)width / (float)realWidth;
		if (realHeight)
			tex.vB += (float)height / (float)realHeight;
		return tex;
	}

	// The byte transform of GNP files and its inverse.
	static void EncodeGNP(unsigned char* data, unsigned int size);
	static void DecodeGNP(unsigned char* data, unsigned int size);

private:
	// A texture-sized copy of a picture-sized buffer, transparent black outside the picture.
	std::vector<unsigned char> MakeTextureBuffer(const unsigned char* data, bool swapRedBlue) const;
	void CreateFromGD(void* gdImage);
	void UploadGL(const unsigned char* buffer);
	// Hands the rectangle's texels (red first, width by height) to the picture's own
	// texture; false, with nothing done, when what is known of the texels would not
	// hold after it.
	bool UploadPartGL(const unsigned char* texels, int x, int y, int width, int height);
	// The texture-sized texels of the picture's own texture or cell, red first.
	bool ReadGL(unsigned char* data);
	void AlphaMaskGL(uint8_t r, uint8_t g, uint8_t b, uint8_t tolerance);
	// Fills the Direct3D texture with rows of rowsWidth pixels in its channel
	// order, in its top-left corner (the rest transparent black); a new texture
	// is made when there is none, when fresh is set or when the one there has
	// another size or format.
	void UploadD3D(const unsigned char* rows, size_t rowsWidth, size_t rowsHeight, bool fresh);
	void AlphaMaskD3D(uint8_t r, uint8_t g, uint8_t b, uint8_t tolerance);
	void RunOnMainThread(const char* function, std::function<void()> work);

	struct PendingWork {
		uint64_t token;
		unsigned int count;
	};
	// Static pictures of other files (the icon sets) may be destroyed after this file's
	// statics, in an order no file decides: what their destructors lock and look up is
	// made on first use and never destroyed.
	static MUTEX& ImagesLock();
	static std::map<AD2D_Image*, PendingWork>& PendingWorkMap();
	static uint64_t nextToken;

	// The companion of GridCompanion and what it was made from: the picture's count of
	// changes, its Direct3D level's version, and the renderer, interface and context.
	std::unique_ptr<AD2D_Image> gridImage;
	uint64_t gridChange = 0;
	uint64_t gridLevelVersion = 0;
	const void* gridRenderer = nullptr;
	int gridMode = -1;
	uint64_t gridContext = 0;
	// Takes the companion away; a context that went took its texture names along.
	std::unique_ptr<AD2D_Image> TakeGridCompanion(bool contextGone);
	// The pictures with a companion, under ImagesLock.
	static std::vector<AD2D_Image*>& GridOwners();
};

// A font's widths by glyph: a glyph never given one has width 0. Written like a
// map from glyph to width (size() counts the glyphs given a width), read straight
// from a table, since every glyph drawn or measured looks its width up.
class AD2D_GlyphWidths {
public:
	AD2D_GlyphWidths() : _widths(), _given(), _count(0) { }

	int& operator[](unsigned char key) {
		if (!_given[key]) {
			_given[key] = true;
			_count++;
		}
		return _widths[key];
	}
	int Get(unsigned char key) const { return _widths[key]; }
	size_t size() const { return _count; }

private:
	int _widths[256];
	bool _given[256];
	size_t _count;
};

// A bitmap font: 256 glyphs in a 16 by 16 grid with a width per glyph.
class AD2D_Font : public AD2D_Image {
public:
	uint16_t realSize;
	AD2D_GlyphWidths widthMap;

public:
	AD2D_Font();
	~AD2D_Font();

	// Reads the width file and takes over the buffer (an array allocation).
	void ReadWidthMap_(unsigned char* data, unsigned int size);

	int GetCharWidthA(unsigned char key) const { return widthMap.Get(key); }
	float GetCharWidthA(unsigned char key, float fontSize);
	float GetTextWidth(std::string text, float fontSize);
	int GetTextWidthCharNumber(std::string text, float fontSize, float width);
};

// Breaks a text's lines to a width in pixels as the font draws it at fontSize
// (the rules are ScrollText's of core/tools.h); no font measures nothing.
TextString ScrollText(TextString txt, AD2D_Font* font, uint16_t fontSize, int length, int offset);

#endif
