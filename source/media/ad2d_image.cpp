// Pictures as textures: their sizes, the pages small OpenGL textures share, uploads
// and read-backs on either interface, colour-key masks, and the hand-over of OpenGL
// work from other threads to the main thread.

#include "media/ad2d.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include "core/logger.h"
#include "core/luascript.h"
#include "media/ad2d_private.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9.h"

uint64_t AD2D_Image::nextToken = 0;

MUTEX& AD2D_Image::ImagesLock() {
	static MUTEX* lock = new MUTEX;
	return *lock;
}

std::map<AD2D_Image*, AD2D_Image::PendingWork>& AD2D_Image::PendingWorkMap() {
	static std::map<AD2D_Image*, PendingWork>* work = new std::map<AD2D_Image*, PendingWork>;
	return *work;
}

// The pages that small OpenGL textures share, so that the sprites of a frame sample
// few textures and are drawn in few draws. Used on the main thread only.
namespace {

const int ATLAS_CELL = AD2D_Image::atlasCellSide + 2;
const int ATLAS_CELLS_A_SIDE = AD2D_Image::atlasSide / ATLAS_CELL;
const int ATLAS_CELLS_A_PAGE = ATLAS_CELLS_A_SIDE * ATLAS_CELLS_A_SIDE;

struct AtlasPage {
	unsigned int name;
	std::vector<int> free;
};

struct Atlas {
	// Counts the contexts: a cell of an earlier one is not given back to this one's pages.
	uint64_t generation = 1;
	std::vector<AtlasPage> pages;
};

Atlas& SharedAtlas() {
	static Atlas atlas;
	return atlas;
}

// A free cell (its page's number times the cells of a page, and its place in it) and
// its page's texture; false when no page can be made.
bool TakeAtlasCell(int& cell, unsigned int& name) {
	Atlas& atlas = SharedAtlas();
	for (size_t p = 0; p < atlas.pages.size(); p++) {
		AtlasPage& page = atlas.pages[p];
		if (page.free.empty())
			continue;
		cell = (int)p * ATLAS_CELLS_A_PAGE + page.free.back();
		page.free.pop_back();
		name = page.name;
		return true;
	}
	AtlasPage page;
	page.name = 0;
	glGenTextures(1, &page.name);
	if (page.name == 0)
		return false;
	glBindTexture(GL_TEXTURE_2D, page.name);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
	// Blue first, as the pictures are put into it (see UploadGL).
	std::vector<unsigned char> clear((size_t)AD2D_Image::atlasSide * AD2D_Image::atlasSide * 4, 0);
	glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, AD2D_Image::atlasSide, AD2D_Image::atlasSide, 0, GL_BGRA, GL_UNSIGNED_BYTE, clear.data());
	// Taken from the front first.
	for (int k = ATLAS_CELLS_A_PAGE - 1; k >= 1; k--)
		page.free.push_back(k);
	atlas.pages.push_back(page);
	cell = (int)(atlas.pages.size() - 1) * ATLAS_CELLS_A_PAGE;
	name = page.name;
	return true;
}

void GiveAtlasCell(int cell, uint64_t generation) {
	Atlas& atlas = SharedAtlas();
	if (generation != atlas.generation || cell < 0 || (size_t)(cell / ATLAS_CELLS_A_PAGE) >= atlas.pages.size())
		return;
	atlas.pages[(size_t)(cell / ATLAS_CELLS_A_PAGE)].free.push_back(cell % ATLAS_CELLS_A_PAGE);
}

}

void ForgetAtlas() {
	Atlas& atlas = SharedAtlas();
	atlas.pages.clear();
	atlas.generation++;
}

AD2D_Image::AD2D_Image() :
	realWidth(0), realHeight(0), virtualWidth(0), virtualHeight(0),
	TexOffsetX(0.0f), TexOffsetY(0.0f),
	texture(0), textureD3D(NULL), surfaceD3D(NULL) { }

AD2D_Image::~AD2D_Image() {
	LuaScript::UnregisterHandle(this);
	// The companion goes first, in its own destructor, like any picture.
	TakeGridCompanion(false).reset();
	unsigned int name;
	{
		// Work still queued for this image finds it gone and does nothing.
		LOCKCLASS lock(ImagesLock());
		PendingWorkMap().erase(this);
		name = texture;
		texture = 0;
	}
	if (atlasCell >= 0) {
		// The page stays for the other pictures in it.
		name = 0;
		int cell = atlasCell;
		uint64_t generation = atlasGeneration;
		atlasCell = -1;
		if (AD2D_Window::OnMainThread())
			GiveAtlasCell(cell, generation);
		else if (AD2D_Window::GetPointer())
			AD2D_Window::PostTask([cell, generation]() { GiveAtlasCell(cell, generation); });
	}

	// The Direct3D objects may be given back on any thread.
	if (surfaceD3D)
		surfaceD3D->Release();
	if (textureD3D)
		textureD3D->Release();
	surfaceD3D = NULL;
	textureD3D = NULL;

	if (name == 0 || !AD2D_Window::GetPointer())
		return;
	if (AD2D_Window::OnMainThread()) {
		AD2D_Window::FlushGL();
		glDeleteTextures(1, &name);
		return;
	}
	AD2D_Window::PostTask([name]() {
		if (GLReady()) {
			AD2D_Window::FlushGL();
			glDeleteTextures(1, &name);
		}
	});
}

uint16_t AD2D_Image::GetWidth() {
	return virtualWidth;
}

uint16_t AD2D_Image::GetHeight() {
	return virtualHeight;
}

bool AD2D_Image::SizeAllowed(uint32_t width, uint32_t height) {
	if (width == 0 || height == 0 || width > maxSide || height > maxSide)
		return false;
	uint64_t sideX = 1, sideY = 1;
	while (sideX < width)
		sideX *= 2;
	while (sideY < height)
		sideY *= 2;
	return sideX * sideY <= maxTexels;
}

bool AD2D_Image::SizeAllowed(uint32_t width, uint32_t height, const char* where) {
	if (SizeAllowed(width, height))
		return true;
	Logger::AddLog(where, "A picture of " + std::to_string(width) + " by " + std::to_string(height) +
		" is refused: too large for a texture.", LOG_WARNING);
	return false;
}

void AD2D_Image::AdjustSize(uint16_t width, uint16_t height) {
	if (width == 0 || height == 0)
		return;
	if (!SizeAllowed(width, height, "AD2D_Image::AdjustSize"))
		return;

	// The texels found were those of the picture's old size.
	ForgetTexels();
	virtualWidth = width;
	virtualHeight = height;
	unsigned int side = 1;
	while (side < width)
		side *= 2;
	realWidth = (uint16_t)side;
	side = 1;
	while (side < height)
		side *= 2;
	realHeight = (uint16_t)side;

	if (AD2D_Window::_mode == API_DIRECT3D) {
		TexOffsetX = 0.5f / (float)realWidth;
		TexOffsetY = 0.5f / (float)realHeight;
		// A place on an OpenGL page of an earlier window means nothing to the device.
		atlasCell = -1;
	}
	else {
		TexOffsetX = 0.0f;
		TexOffsetY = 0.0f;
	}
}

std::vector<unsigned char> AD2D_Image::MakeTextureBuffer(const unsigned char* data, bool swapRedBlue) const {
	std::vector<unsigned char> buffer((size_t)realWidth * realHeight * 4, 0);
	for (size_t y = 0; y < virtualHeight; y++) {
		const unsigned char* src = data + y * virtualWidth * 4;
		unsigned char* dst = &buffer[y * realWidth * 4];
		if (!swapRedBlue) {
			memcpy(dst, src, (size_t)virtualWidth * 4);
			continue;
		}
		for (size_t x = 0; x < virtualWidth; x++) {
			dst[x * 4 + 0] = src[x * 4 + 2];
			dst[x * 4 + 1] = src[x * 4 + 1];
			dst[x * 4 + 2] = src[x * 4 + 0];
			dst[x * 4 + 3] = src[x * 4 + 3];
		}
	}
	return buffer;
}

void AD2D_Image::RunOnMainThread(const char* function, std::function<void()> work) {
	if (AD2D_Window::OnMainThread()) {
		work();
		return;
	}

	// Another thread: the work waits in the main thread's queue and runs only if
	// this image still exists then (a token tells a new image at the same address apart).
	uint64_t token;
	{
		LOCKCLASS lock(ImagesLock());
		PendingWork& pending = PendingWorkMap()[this];
		if (pending.count == 0)
			pending.token = ++nextToken;
		pending.count++;
		token = pending.token;
	}

	AD2D_Image* image = this;
	bool posted = AD2D_Window::PostTask([image, token, work]() {
		LOCKCLASS lock(ImagesLock());
		std::map<AD2D_Image*, PendingWork>::iterator it = PendingWorkMap().find(image);
		if (it == PendingWorkMap().end() || it->second.token != token)
			return;
		if (GLReady())
			work();
		if (--it->second.count == 0)
			PendingWorkMap().erase(it);
	});

	if (!posted) {
		Logger::AddLog(function, "Called off the main thread with no task queue; the texture is not changed.", LOG_WARNING);
		LOCKCLASS lock(ImagesLock());
		std::map<AD2D_Image*, PendingWork>::iterator it = PendingWorkMap().find(this);
		if (it != PendingWorkMap().end() && it->second.token == token && --it->second.count == 0)
			PendingWorkMap().erase(it);
	}
}

bool AD2D_Image::ReadGL(unsigned char* data) {
	if (texture == 0)
		return false;
	AD2D_Window::FlushGL();
	glBindTexture(GL_TEXTURE_2D, texture);
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	if (atlasCell < 0) {
		glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
		return true;
	}
	// The cell alone, read through a frame buffer of the page: the whole page is
	// a thousand times the texels of a cell.
	GLint bound = 0;
	glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
	GLuint reader = 0;
	glGenFramebuffers(1, &reader);
	bool read = false;
	if (reader != 0) {
		glBindFramebuffer(GL_FRAMEBUFFER, reader);
		glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
		if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
			glReadPixels(atlasX, atlasY, realWidth, realHeight, GL_RGBA, GL_UNSIGNED_BYTE, data);
			read = true;
		}
		glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)bound);
		glDeleteFramebuffers(1, &reader);
	}
	if (read)
		return true;
	std::vector<unsigned char> page((size_t)atlasSide * atlasSide * 4);
	glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, page.data());
	for (size_t y = 0; y < realHeight; y++)
		memcpy(data + y * realWidth * 4, &page[((atlasY + y) * atlasSide + atlasX) * 4], (size_t)realWidth * 4);
	return true;
}

// Textures are handed to OpenGL blue first: Mesa then keeps them in the order of its
// window frame buffers, and its software rasterizer draws a game frame about a tenth
// faster from them than from textures kept red first.
static void SwapRedBlue(std::vector<unsigned char>& texels) {
	for (size_t i = 0; i + 3 < texels.size(); i += 4)
		std::swap(texels[i], texels[i + 2]);
}

// What the picture in the top-left corner of a texture-sized buffer (red first) holds:
// whether every texel has alpha 255, and the boxes of the texels whose alpha is not 0
// and of those other than transparent black.
static void FindTexels(const unsigned char* buffer, size_t realWidth, size_t virtualWidth, size_t virtualHeight,
	bool& opaque, AD2D_Image::TexelBox& alphaBox, AD2D_Image::TexelBox& inkBox) {
	opaque = virtualWidth > 0 && virtualHeight > 0;
	size_t ax0 = virtualWidth, ay0 = virtualHeight, ax1 = 0, ay1 = 0;
	size_t ix0 = virtualWidth, iy0 = virtualHeight, ix1 = 0, iy1 = 0;
	for (size_t y = 0; y < virtualHeight; y++) {
		const unsigned char* row = buffer + y * realWidth * 4;
		for (size_t x = 0; x < virtualWidth; x++) {
			const unsigned char* p = row + x * 4;
			if (p[3] != 255)
				opaque = false;
			if (p[3] != 0) {
				ax0 = std::min(ax0, x);
				ax1 = std::max(ax1, x + 1);
				ay0 = std::min(ay0, y);
				ay1 = std::max(ay1, y + 1);
			}
			if (p[0] != 0 || p[1] != 0 || p[2] != 0 || p[3] != 0) {
				ix0 = std::min(ix0, x);
				ix1 = std::max(ix1, x + 1);
				iy0 = std::min(iy0, y);
				iy1 = std::max(iy1, y + 1);
			}
		}
	}
	if (ax1 == 0)
		alphaBox = { 0, 0, 0, 0 };
	else
		alphaBox = { (uint16_t)ax0, (uint16_t)ay0, (uint16_t)ax1, (uint16_t)ay1 };
	if (ix1 == 0)
		inkBox = { 0, 0, 0, 0 };
	else
		inkBox = { (uint16_t)ix0, (uint16_t)iy0, (uint16_t)ix1, (uint16_t)iy1 };
}

void AD2D_Image::UploadGL(const unsigned char* buffer) {
	// Quads kept to be drawn sample what the texture holds now.
	AD2D_Window::FlushGL();
	texelsChange++;
	FindTexels(buffer, realWidth, virtualWidth, virtualHeight, opaque, alphaBox, inkBox);
	texelsKnown = true;
	if (atlasCell >= 0 && (atlasGeneration != SharedAtlas().generation || realWidth > atlasCellSide || realHeight > atlasCellSide)) {
		// A cell of an earlier context, or too small now.
		if (atlasGeneration == SharedAtlas().generation)
			GiveAtlasCell(atlasCell, atlasGeneration);
		atlasCell = -1;
		texture = 0;
	}
	if (atlasCell < 0 && texture == 0 && realWidth <= atlasCellSide && realHeight <= atlasCellSide) {
		int cell = -1;
		unsigned int page = 0;
		if (TakeAtlasCell(cell, page)) {
			int place = cell % ATLAS_CELLS_A_PAGE;
			atlasCell = cell;
			atlasGeneration = SharedAtlas().generation;
			atlasX = (uint16_t)((place % ATLAS_CELLS_A_SIDE) * ATLAS_CELL + 1);
			atlasY = (uint16_t)((place / ATLAS_CELLS_A_SIDE) * ATLAS_CELL + 1);
			texture = page;
		}
	}
	if (atlasCell >= 0) {
		// The texels with a copy of the edge texels around them: what a texture of its
		// own, clamped to its edges, gives where filtering reaches past them.
		int w = realWidth, h = realHeight;
		std::vector<unsigned char> cell((size_t)(w + 2) * (h + 2) * 4);
		for (int y = 0; y < h + 2; y++) {
			int sy = std::min(std::max(y - 1, 0), h - 1);
			for (int x = 0; x < w + 2; x++) {
				int sx = std::min(std::max(x - 1, 0), w - 1);
				memcpy(&cell[((size_t)y * (w + 2) + x) * 4], buffer + ((size_t)sy * w + sx) * 4, 4);
			}
		}
		SwapRedBlue(cell);
		glBindTexture(GL_TEXTURE_2D, texture);
		glTexSubImage2D(GL_TEXTURE_2D, 0, atlasX - 1, atlasY - 1, w + 2, h + 2, GL_BGRA, GL_UNSIGNED_BYTE, cell.data());
		return;
	}
	if (texture == 0)
		glGenTextures(1, &texture);
	glBindTexture(GL_TEXTURE_2D, texture);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
	std::vector<unsigned char> bgra(buffer, buffer + (size_t)realWidth * realHeight * 4);
	SwapRedBlue(bgra);
	glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, realWidth, realHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
}

void AD2D_Image::Create(uint16_t width, uint16_t height, const unsigned char* data) {
	if (!data || width == 0 || height == 0)
		return;
	if (!SizeAllowed(width, height, "AD2D_Image::Create"))
		return;
	AdjustSize(width, height);
	if (realWidth == 0 || realHeight == 0)
		return;
	if (!AD2D_Window::GetPointer()) {
		Logger::AddLog("AD2D_Image::Create", "No renderer to make the texture with.", LOG_WARNING);
		return;
	}

	if (AD2D_Window::_mode == API_DIRECT3D) {
		// The device takes blue, green, red, alpha; it may be called from any thread.
		UploadD3D(MakeTextureBuffer(data, true).data(), realWidth, realHeight, false);
		return;
	}

	std::vector<unsigned char> buffer = MakeTextureBuffer(data, false);
	RunOnMainThread("AD2D_Image::Create", [this, buffer = std::move(buffer)]() {
		UploadGL(buffer.data());
	});
}

void AD2D_Image::Create(uint16_t width, uint16_t height, unsigned int texdata) {
	AdjustSize(width, height);
	ForgetTexels();
	if (atlasCell >= 0) {
		// The page is not this picture's to delete.
		int cell = atlasCell;
		uint64_t generation = atlasGeneration;
		atlasCell = -1;
		texture = 0;
		RunOnMainThread("AD2D_Image::Create", [cell, generation]() {
			GiveAtlasCell(cell, generation);
		});
	}
	if (texture != 0 && texture != texdata) {
		unsigned int old = texture;
		RunOnMainThread("AD2D_Image::Create", [old]() {
			AD2D_Window::FlushGL();
			glDeleteTextures(1, &old);
		});
	}
	texture = texdata;
}

void AD2D_Image::Create(uint16_t width, uint16_t height, IDirect3DTexture9* texdata) {
	AdjustSize(width, height);
	ForgetTexels();
	if (textureD3D && textureD3D != texdata) {
		// A surface of the texture given up would outlive its use.
		if (surfaceD3D)
			surfaceD3D->Release();
		surfaceD3D = NULL;
		textureD3D->Release();
	}
	textureD3D = texdata;
}

void AD2D_Image::UploadD3D(const unsigned char* rows, size_t rowsWidth, size_t rowsHeight, bool fresh) {
	AD2D_Window* window = AD2D_Window::GetPointer();
	if (!window || !window->GetD3DDEV())
		return;
	rowsWidth = std::min(rowsWidth, (size_t)realWidth);
	rowsHeight = std::min(rowsHeight, (size_t)realHeight);
	texelsChange++;

	if (textureD3D && !fresh) {
		D3DSURFACE_DESC desc;
		if (FAILED(textureD3D->GetLevelDesc(0, &desc)) || desc.Width != realWidth || desc.Height != realHeight ||
			desc.Format != D3DFMT_A8R8G8B8)
			fresh = true;
	}
	if (textureD3D && fresh) {
		if (surfaceD3D)
			surfaceD3D->Release();
		surfaceD3D = NULL;
		textureD3D->Release();
		textureD3D = NULL;
	}
	if (!textureD3D &&
		FAILED(D3DXCreateTexture(window->GetD3DDEV(), realWidth, realHeight, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textureD3D))) {
		Logger::AddLog("AD2D_Image::UploadD3D", "No texture could be made.", LOG_WARNING);
		textureD3D = NULL;
		return;
	}

	D3DLOCKED_RECT locked;
	if (FAILED(textureD3D->LockRect(0, &locked, NULL, 0)))
		return;
	// The rows given in the top-left corner, the rest transparent black.
	size_t used = rowsWidth * 4;
	size_t row = (size_t)realWidth * 4;
	for (size_t y = 0; y < realHeight; y++) {
		unsigned char* dst = (unsigned char*)locked.pBits + y * locked.Pitch;
		if (y < rowsHeight) {
			memcpy(dst, rows + y * used, used);
			memset(dst + used, 0, row - used);
		}
		else
			memset(dst, 0, row);
	}
	textureD3D->UnlockRect(0);
}

// The alpha of a colour-key mask over a texture-sized buffer; red sits at
// redIndex and blue at 2 - redIndex of every texel.
static void MaskAlpha(std::vector<unsigned char>& buffer, size_t realWidth, size_t realHeight, size_t virtualWidth, size_t virtualHeight,
	int redIndex, uint8_t r, uint8_t g, uint8_t b, uint8_t tolerance) {
	for (size_t y = 0; y < realHeight; y++) {
		for (size_t x = 0; x < realWidth; x++) {
			unsigned char* p = &buffer[(y * realWidth + x) * 4];
			if (x >= virtualWidth || y >= virtualHeight) {
				p[3] = 0;
				continue;
			}
			int dr = abs((int)p[redIndex] - r);
			int dg = abs((int)p[1] - g);
			int db = abs((int)p[2 - redIndex] - b);
			if (dr <= tolerance && dg <= tolerance && db <= tolerance)
				p[3] = (unsigned char)(std::max(dr, std::max(dg, db)) * 255 / (tolerance + 1));
			else
				p[3] = 255;
		}
	}
}

void AD2D_Image::AlphaMaskGL(uint8_t r, uint8_t g, uint8_t b, uint8_t tolerance) {
	if (texture == 0)
		return;

	std::vector<unsigned char> buffer((size_t)realWidth * realHeight * 4);
	ReadGL(buffer.data());
	MaskAlpha(buffer, realWidth, realHeight, virtualWidth, virtualHeight, 0, r, g, b, tolerance);
	UploadGL(buffer.data());
}

void AD2D_Image::AlphaMaskD3D(uint8_t r, uint8_t g, uint8_t b, uint8_t tolerance) {
	if (!textureD3D)
		return;

	std::vector<unsigned char> buffer((size_t)realWidth * realHeight * 4);
	D3DLOCKED_RECT locked;
	if (FAILED(textureD3D->LockRect(0, &locked, NULL, 0)))
		return;
	size_t row = (size_t)realWidth * 4;
	for (size_t y = 0; y < realHeight; y++)
		memcpy(&buffer[y * row], (const unsigned char*)locked.pBits + y * locked.Pitch, row);
	textureD3D->UnlockRect(0);

	MaskAlpha(buffer, realWidth, realHeight, virtualWidth, virtualHeight, 2, r, g, b, tolerance);
	UploadD3D(buffer.data(), realWidth, realHeight, true);
}

void AD2D_Image::CreateAlphaMask(uint8_t r, uint8_t g, uint8_t b, uint8_t tolerance) {
	if (!AD2D_Window::GetPointer())
		return;
	if (AD2D_Window::_mode == API_DIRECT3D) {
		AlphaMaskD3D(r, g, b, tolerance);
		return;
	}
	RunOnMainThread("AD2D_Image::CreateAlphaMask", [this, r, g, b, tolerance]() {
		AlphaMaskGL(r, g, b, tolerance);
	});
}

void AD2D_Image::Update(const unsigned char* data) {
	if (!data || realWidth == 0 || realHeight == 0 || !AD2D_Window::GetPointer())
		return;
	if (AD2D_Window::_mode == API_DIRECT3D) {
		// Already in the device's order. A plain texture of the size is written
		// over; any other, or one drawn into, is made anew.
		UploadD3D(data, virtualWidth, virtualHeight, surfaceD3D != NULL);
		return;
	}
	// The data is already in the device's channel order.
	std::vector<unsigned char> buffer = MakeTextureBuffer(data, false);
	RunOnMainThread("AD2D_Image::Update", [this, buffer = std::move(buffer)]() {
		UploadGL(buffer.data());
	});
}

bool AD2D_Image::UploadPartGL(const unsigned char* texels, int x, int y, int width, int height) {
	// Only a texture of the picture's own whose texels are all opaque, which they stay:
	// the boxes found of them then cover the whole picture before and after.
	if (texture == 0 || atlasCell >= 0 || !texelsKnown || !opaque)
		return false;
	size_t count = (size_t)width * height;
	for (size_t i = 0; i < count; i++)
		if (texels[i * 4 + 3] != 255)
			return false;
	// Quads kept to be drawn sample what the texture holds now.
	AD2D_Window::FlushGL();
	texelsChange++;
	std::vector<unsigned char> bgra(texels, texels + count * 4);
	SwapRedBlue(bgra);
	glBindTexture(GL_TEXTURE_2D, texture);
	glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
	return true;
}

void AD2D_Image::UpdatePart(const unsigned char* data, int x, int y, int width, int height) {
	if (!data || realWidth == 0 || realHeight == 0 || !AD2D_Window::GetPointer())
		return;
	if (width <= 0 || height <= 0)
		return;
	bool inside = x >= 0 && y >= 0 && x + width <= (int)virtualWidth && y + height <= (int)virtualHeight;
	if (AD2D_Window::_mode == API_OPENGL && inside && AD2D_Window::OnMainThread() && GLReady()) {
		std::vector<unsigned char> part((size_t)width * height * 4);
		for (int row = 0; row < height; row++)
			memcpy(&part[(size_t)row * width * 4], data + ((size_t)(y + row) * virtualWidth + x) * 4, (size_t)width * 4);
		if (UploadPartGL(part.data(), x, y, width, height))
			return;
	}
	Update(data);
}

void AD2D_Image::GetData(unsigned char* data) {
	if (!data || realWidth == 0 || realHeight == 0)
		return;
	if (AD2D_Window::_mode == API_DIRECT3D) {
		if (!textureD3D)
			return;
		D3DLOCKED_RECT locked;
		if (FAILED(textureD3D->LockRect(0, &locked, NULL, 0)))
			return;
		size_t row = (size_t)realWidth * 4;
		for (size_t y = 0; y < realHeight; y++)
			memcpy(data + y * row, (const unsigned char*)locked.pBits + y * locked.Pitch, row);
		textureD3D->UnlockRect(0);
		// Red first, as OpenGL gives it.
		for (size_t y = 0; y < virtualHeight; y++)
			for (size_t x = 0; x < virtualWidth; x++)
				std::swap(data[y * row + x * 4], data[y * row + x * 4 + 2]);
		return;
	}
	if (texture == 0 || !GLReady()) {
		if (texture != 0)
			Logger::AddLog("AD2D_Image::GetData", "Texture read off the main thread is refused.", LOG_WARNING);
		return;
	}
	ReadGL(data);
}

std::vector<AD2D_Image*>& AD2D_Image::GridOwners() {
	static std::vector<AD2D_Image*>* owners = new std::vector<AD2D_Image*>;
	return *owners;
}

std::unique_ptr<AD2D_Image> AD2D_Image::TakeGridCompanion(bool contextGone) {
	std::unique_ptr<AD2D_Image> companion;
	{
		LOCKCLASS lock(ImagesLock());
		if (!gridImage)
			return companion;
		std::vector<AD2D_Image*>& owners = GridOwners();
		owners.erase(std::remove(owners.begin(), owners.end(), this), owners.end());
		companion = std::move(gridImage);
	}
	gridColumns = 1;
	gridRows = 1;
	if (contextGone) {
		// Its names meant something in the context that went only.
		companion->texture = 0;
		companion->atlasCell = -1;
	}
	return companion;
}

void AD2D_Image::ForgetGridCompanions() {
	std::vector<std::unique_ptr<AD2D_Image> > companions;
	std::vector<AD2D_Image*> owners;
	{
		LOCKCLASS lock(ImagesLock());
		owners.swap(GridOwners());
		for (AD2D_Image* owner : owners) {
			companions.push_back(std::move(owner->gridImage));
			owner->gridColumns = 1;
			owner->gridRows = 1;
		}
	}
	// Freed outside the lock, which their destructors take.
	companions.clear();
}

namespace {

// A companion holds at most this many texels (64 KiB) and this many a side.
const int GRID_COMPANION_TEXELS = 16384;
const int GRID_COMPANION_SIDE = 256;

}

AD2D_Image* AD2D_Image::GridCompanion(int columns, int rows) {
	AD2D_Window* window = AD2D_Window::GetPointer();
	int width = virtualWidth, height = virtualHeight;
	if (!window || width == 0 || height == 0 || (columns <= 1 && rows <= 1))
		return nullptr;
	bool direct3D = AD2D_Window::_mode == API_DIRECT3D;
	uint64_t context = direct3D ? 0 : SharedAtlas().generation;
	bool sameContext = gridRenderer == window && gridMode == (int)AD2D_Window::_mode && gridContext == context;
	// Only texels the picture was given: not a texture drawn into, nor one handed over.
	IDirect3DSurface9* level = nullptr;
	bool given;
	if (direct3D) {
		if (textureD3D && !surfaceD3D && window->GetD3DDEV())
			level = d3d9::Access::TextureLevel(textureD3D);
		given = level != nullptr;
	}
	else
		given = texelsKnown && texture != 0 && GLReady();
	if (!given) {
		// A companion of texels the picture no longer holds is of no more use.
		if (gridImage && (!sameContext || gridChange != texelsChange))
			TakeGridCompanion(!sameContext).reset();
		return nullptr;
	}

	if (gridImage) {
		bool fresh = sameContext && gridChange == texelsChange &&
			(!direct3D || gridLevelVersion == d3d9::Access::SurfaceVersion(level));
		if (fresh)
			return gridImage.get();
		TakeGridCompanion(!sameContext).reset();
	}

	// The shape of the grid asked for: a row, a column, or a block about as wide as high.
	int area = width * height;
	int most = GRID_COMPANION_TEXELS / area;
	// Under OpenGL a picture on a page keeps its companion on a page too where it
	// repeats there: quads of one texture are drawn together, and one of its own
	// would split them.
	int side = GRID_COMPANION_SIDE;
	if (atlasCell >= 0 && (rows <= 1 ? atlasCellSide / width : columns <= 1 ? atlasCellSide / height :
		(atlasCellSide / width) * (atlasCellSide / height)) > 1)
		side = atlasCellSide;
	int kx = 1, ky = 1;
	if (rows <= 1)
		kx = std::min(side / width, most);
	else if (columns <= 1)
		ky = std::min(side / height, most);
	else {
		kx = std::max(1, side / width);
		ky = std::max(1, side / height);
		while (kx * ky > most && (kx > 1 || ky > 1)) {
			if (kx * width >= ky * height && kx > 1)
				kx--;
			else
				ky--;
		}
	}
	if (kx * ky <= 1)
		return nullptr;

	// The picture's texels, red first, repeated.
	std::vector<unsigned char> texels((size_t)realWidth * realHeight * 4, 0);
	GetData(texels.data());
	int sideX = kx * width, sideY = ky * height;
	std::vector<unsigned char> repeated((size_t)sideX * sideY * 4);
	for (int y = 0; y < sideY; y++) {
		const unsigned char* row = &texels[(size_t)(y % height) * realWidth * 4];
		unsigned char* out = &repeated[(size_t)y * sideX * 4];
		for (int k = 0; k < kx; k++)
			memcpy(out + (size_t)k * width * 4, row, (size_t)width * 4);
	}
	std::unique_ptr<AD2D_Image> companion(new AD2D_Image);
	companion->Create((uint16_t)sideX, (uint16_t)sideY, repeated.data());
	if (direct3D ? !companion->textureD3D : companion->texture == 0)
		return nullptr;

	// Read after the read-back above, which gives the level a new version.
	gridLevelVersion = direct3D ? d3d9::Access::SurfaceVersion(level) : 0;
	gridChange = texelsChange;
	gridRenderer = window;
	gridMode = (int)AD2D_Window::_mode;
	gridContext = context;
	gridColumns = kx;
	gridRows = ky;
	{
		LOCKCLASS lock(ImagesLock());
		gridImage = std::move(companion);
		GridOwners().push_back(this);
	}
	return gridImage.get();
}
