// The renderer on a real window: viewports, primitives, blending, images,
// screenshots and the hand-over of texture work to the main thread.

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>
#include <gd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include <SDL2/SDL.h>

#include "media/ad2d.h"
#include "platform/d3d9/d3d9.h"
#include "support/gl_window.h"

namespace {

unsigned char* CopyToArray(const std::vector<unsigned char>& bytes) {
	unsigned char* data = new unsigned char[bytes.size()];
	memcpy(data, bytes.data(), bytes.size());
	return data;
}

std::vector<unsigned char> EncodePNG(gdImagePtr picture) {
	int size = 0;
	void* png = gdImagePngPtr(picture, &size);
	std::vector<unsigned char> bytes;
	if (png)
		bytes.assign((unsigned char*)png, (unsigned char*)png + size);
	gdFree(png);
	return bytes;
}

// A picture of one colour per pixel, RGBA, rows from the top.
std::vector<unsigned char> Solid(int width, int height, unsigned char r, unsigned char g, unsigned char b, unsigned char a = 255) {
	std::vector<unsigned char> pixels((size_t)width * height * 4);
	for (size_t i = 0; i < pixels.size(); i += 4) {
		pixels[i] = r;
		pixels[i + 1] = g;
		pixels[i + 2] = b;
		pixels[i + 3] = a;
	}
	return pixels;
}

std::vector<unsigned char> TextureOf(AD2D_Image& image) {
	std::vector<unsigned char> data((size_t)image.realWidth * image.realHeight * 4, 0xCD);
	image.GetData(data.data());
	return data;
}

std::string TempFolder() {
	std::string pattern = (std::filesystem::temp_directory_path() / "velmora-ad2d-XXXXXX").string();
	std::vector<char> name(pattern.begin(), pattern.end());
	name.push_back('\0');
	return mkdtemp(name.data()) ? std::string(name.data()) : std::string();
}

}

class DrawTest : public RendererTest {
protected:
	// Draws the frame of draw(made) twice, as the interface keeps its draws together
	// and with each draw made at once (made() after each draw then flushes it), and
	// expects the two alike in the w by h pixels at the window's top left. The software
	// rasterizer takes a faster path, which rounds some colours apart, for the shaders it
	// has seen before: both frames are drawn after a first one.
	void ExpectKeptAsMadeOneByOne(const std::function<void(const std::function<void()>&)>& drawWith, int w, int h) {
		auto draw = [&](bool oneByOne) {
			drawWith([oneByOne]() {
				if (oneByOne)
					AD2D_Window::FlushGL();
			});
		};
		draw(true);
		ReadFrame();
		renderer->ClearBuffers();
		draw(false);
		ReadFrame();
		std::vector<uint8_t> together = FrameRGB(0, 0, w, h);
		renderer->ClearBuffers();
		draw(true);
		ReadFrame();
		std::vector<uint8_t> oneByOne = FrameRGB(0, 0, w, h);
		ASSERT_EQ(together.size(), oneByOne.size());
		size_t differ = 0, first = together.size();
		for (size_t i = 0; i < together.size(); i++)
			if (together[i] != oneByOne[i]) {
				differ++;
				first = std::min(first, i);
			}
		size_t at = first / 3 * 3;
		EXPECT_EQ(differ, 0u) << "first at (" << (first / 3) % w << ", " << (first / 3) / w << "): "
			<< (int)together[at] << ", " << (int)together[at + 1] << ", " << (int)together[at + 2] << " drawn together, "
			<< (int)oneByOne[at] << ", " << (int)oneByOne[at + 1] << ", " << (int)oneByOne[at + 2] << " one by one";
	}
};

TEST_P(DrawTest, ViewportMovesAndCutsDrawing) {
	renderer->SetViewport(-20, 5, 100, 100);
	AD2D_Viewport current = renderer->GetCurrentViewport();
	EXPECT_EQ(current.startX, -20);
	EXPECT_EQ(current.width, 100);
	// Viewport pixel (30, 10) is window pixel (10, 15).
	renderer->PutRect(30, 10, 31, 11);
	// Left of the window edge nothing is drawn, and nothing wraps round.
	renderer->PutRect(0, 50, 20, 51);

	renderer->SetViewport(100, 50, 200, 200);
	renderer->PutRect(0, 0, 10, 10);
	ReadFrame();

	EXPECT_TRUE(PixelNear(10, 15, 255, 255, 255));
	EXPECT_TRUE(PixelNear(9, 15, 0, 0, 0));
	EXPECT_TRUE(PixelNear(11, 15, 0, 0, 0));
	EXPECT_TRUE(PixelNear(10, 14, 0, 0, 0));
	EXPECT_TRUE(PixelNear(0, 55, 0, 0, 0));
	EXPECT_TRUE(PixelNear(799, 55, 0, 0, 0));

	EXPECT_TRUE(PixelNear(100, 50, 255, 255, 255));
	EXPECT_TRUE(PixelNear(109, 59, 255, 255, 255));
	EXPECT_TRUE(PixelNear(110, 55, 0, 0, 0));
	EXPECT_TRUE(PixelNear(99, 55, 0, 0, 0));
}

// Draws made in many viewports, from several textures, under changing blends and around
// a texture's new texels, show as if each were drawn when it was made.
TEST_P(DrawTest, DrawsShowInTheOrderMadeWhateverTheyShareOrChange) {
	// 16 by 8: the left half red, the right half green.
	std::vector<unsigned char> halves = Solid(16, 8, 255, 0, 0);
	for (int y = 0; y < 8; y++)
		for (int x = 8; x < 16; x++) {
			halves[(y * 16 + x) * 4 + 0] = 0;
			halves[(y * 16 + x) * 4 + 1] = 255;
		}
	AD2D_Image twoColours;
	twoColours.Create(16, 8, halves.data());
	std::vector<unsigned char> blue = Solid(8, 8, 0, 0, 255);
	AD2D_Image changing;
	changing.Create(8, 8, blue.data());

	// A viewport that cuts off the left half of the picture shows its right half where it lies.
	renderer->SetViewport(108, 10, 40, 40);
	renderer->PutImage(-8, 0, twoColours);
	// Another viewport, cutting at its right edge and bottom: the left half's top rows.
	renderer->SetViewport(200, 10, 4, 4);
	renderer->PutImage(0, 0, twoColours);
	// Overlapping draws of two textures: the later one covers the earlier.
	renderer->SetViewport(0, 0, width, height);
	renderer->PutImage(300, 10, twoColours);
	renderer->PutImage(304, 10, changing);
	// New texels of a texture after a draw of it: that draw keeps the old ones. (Update
	// takes the interface's own order of red and blue: white reads the same in both.)
	std::vector<unsigned char> white = Solid(8, 8, 255, 255, 255);
	changing.Update(white.data());
	renderer->PutImage(400, 10, changing);
	// A blend changed between draws: the earlier draw keeps the blend it was made with.
	AD2D_Window::SetColor(1, 1, 1, 0.5f);
	renderer->PutImage(500, 10, changing);
	AD2D_Window::SetBlendFunc(BLEND_ONE, BLEND_ZERO);
	renderer->PutImage(520, 10, changing);
	AD2D_Window::SetBlendFunc(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
	AD2D_Window::SetColor(1, 1, 1, 1);
	ReadFrame();

	EXPECT_TRUE(PixelNear(100, 12, 0, 0, 0));
	EXPECT_TRUE(PixelNear(108, 12, 0, 255, 0));
	EXPECT_TRUE(PixelNear(115, 17, 0, 255, 0));
	EXPECT_TRUE(PixelNear(116, 12, 0, 0, 0));
	EXPECT_TRUE(PixelNear(200, 10, 255, 0, 0));
	EXPECT_TRUE(PixelNear(203, 13, 255, 0, 0));
	EXPECT_TRUE(PixelNear(204, 10, 0, 0, 0));
	EXPECT_TRUE(PixelNear(200, 14, 0, 0, 0));
	EXPECT_TRUE(PixelNear(302, 12, 255, 0, 0));
	EXPECT_TRUE(PixelNear(305, 12, 0, 0, 255));
	EXPECT_TRUE(PixelNear(313, 12, 0, 255, 0));
	EXPECT_TRUE(PixelNear(402, 12, 255, 255, 255));
	EXPECT_TRUE(PixelNear(502, 12, 128, 128, 128, 4));
	EXPECT_TRUE(PixelNear(522, 12, 255, 255, 255));
	// The first draw of the changing texture was made before its new texels.
	EXPECT_TRUE(PixelNear(306, 15, 0, 0, 255));
}

TEST_P(DrawTest, ResizeMakesTheWholeWindowTheViewport) {
	renderer->SetViewport(10, 10, 20, 20);
	renderer->ResizeWindow(640, 480);
	AD2D_Viewport whole;
	whole.Create(0, 0, 639, 479);
	EXPECT_EQ(renderer->GetCurrentViewport(), whole);
	POINT size = renderer->GetWindowSize();
	EXPECT_EQ(size.x, 640);
	EXPECT_EQ(size.y, 480);
	renderer->ResizeWindow(width, height);
}

TEST_P(DrawTest, ReversedCornersFillTheSameRectangle) {
	renderer->PutRect(50, 50, 10, 10);
	ReadFrame();
	std::vector<unsigned char> reversed = frame;
	renderer->ClearBuffers();
	renderer->PutRect(10, 10, 50, 50);
	ReadFrame();
	EXPECT_EQ(reversed, frame);
	EXPECT_TRUE(PixelNear(10, 10, 255, 255, 255));
	EXPECT_TRUE(PixelNear(49, 49, 255, 255, 255));
	EXPECT_TRUE(PixelNear(50, 50, 0, 0, 0));
	EXPECT_TRUE(PixelNear(9, 30, 0, 0, 0));
}

// Corners given the other way round draw what lies inside the viewport where
// the rectangle reaches across its edges: none of it is left out as outside.
TEST_P(DrawTest, ReversedCornersAcrossTheViewportsEdgesDrawWhatLiesInside) {
	renderer->SetViewport(100, 100, 100, 100);
	struct Case {
		const char* name;
		float x1, y1, x2, y2;
		int insideX, insideY, outsideX, outsideY;
	};
	const Case cases[] = {
		{ "across the top-left corner", 10, 10, -10, -10, 105, 105, 95, 95 },
		{ "across the right edge", 110, 20, 90, 30, 195, 125, 200, 125 },
		{ "across the bottom edge", 20, 110, 30, 90, 125, 195, 125, 200 },
		{ "inside", 40, 40, 30, 30, 135, 135, 141, 135 },
	};
	for (const Case& c : cases) {
		renderer->ClearBuffers();
		renderer->PutRect(c.x1, c.y1, c.x2, c.y2);
		ReadFrame();
		EXPECT_TRUE(PixelNear(c.insideX, c.insideY, 255, 255, 255)) << c.name;
		EXPECT_TRUE(PixelNear(c.outsideX, c.outsideY, 0, 0, 0)) << c.name;
	}
}

TEST_P(DrawTest, PointsAndLinesUseTheCurrentColour) {
	AD2D_Window::SetColor(0, 1, 0, 1);
	renderer->PutLine(10, 100.5f, 60, 100.5f, 1);
	renderer->PutPoint(200.5f, 200.5f, 5);
	ReadFrame();
	EXPECT_TRUE(PixelNear(30, 100, 0, 255, 0));
	EXPECT_TRUE(PixelNear(30, 102, 0, 0, 0));
	EXPECT_GT(At(200, 200).g, 200);
	EXPECT_EQ(At(210, 200).g, 0);
}

TEST_P(DrawTest, RotatedImageCoversTheTurnedBox) {
	// A 32 by 16 picture: top row red, the rest green.
	std::vector<unsigned char> pixels = Solid(32, 16, 0, 255, 0);
	for (int x = 0; x < 32; x++)
		pixels[x * 4] = 255, pixels[x * 4 + 1] = 0;
	AD2D_Image image;
	image.Create(32, 16, pixels.data());

	// Turned by 90 degrees and doubled: 32 wide and 64 high about (100, 100),
	// with the picture's top edge on the right.
	renderer->RotImage(100, 100, 90, 2, image);
	ReadFrame();
	EXPECT_TRUE(PixelNear(84, 68, 0, 255, 0, 8));
	EXPECT_TRUE(PixelNear(84, 131, 0, 255, 0, 8));
	if (GetParam() == API_OPENGL)
		EXPECT_TRUE(PixelNear(115, 100, 255, 0, 0, 8));
	else {
		// Turned, the half-texel offset points against v, which now falls as
		// x grows: the last column reads halfway between the first two rows.
		EXPECT_TRUE(PixelNear(115, 100, 128, 128, 0, 8));
	}
	EXPECT_TRUE(PixelNear(100, 100, 0, 255, 0, 8));
	EXPECT_TRUE(PixelNear(83, 100, 0, 0, 0));
	EXPECT_TRUE(PixelNear(116, 100, 0, 0, 0));
	EXPECT_TRUE(PixelNear(100, 67, 0, 0, 0));
	EXPECT_TRUE(PixelNear(100, 132, 0, 0, 0));

	// No turn at zoom 1 is the picture put centred on the point.
	renderer->ClearBuffers();
	renderer->RotImage(300, 300, 0, 1, image);
	ReadFrame();
	std::vector<unsigned char> rotated = frame;
	renderer->ClearBuffers();
	renderer->PutImage(284, 292, image);
	ReadFrame();
	EXPECT_EQ(rotated, frame);
	EXPECT_TRUE(PixelNear(284, 292, 255, 0, 0, 8));
	EXPECT_TRUE(PixelNear(315, 307, 0, 255, 0, 8));
}

TEST_P(DrawTest, ImageGridDrawsWhatPutImageDrawsPlaceByPlace) {
	// A half-transparent picture of distinct pixels, laid so that the places
	// overlap: the blend shows the order they were drawn in.
	std::vector<unsigned char> pixels(3 * 2 * 4);
	for (size_t i = 0; i < pixels.size(); i++)
		pixels[i] = (unsigned char)(i * 37 + 20);
	for (size_t i = 3; i < pixels.size(); i += 4)
		pixels[i] = 160;
	AD2D_Image image;
	image.Create(3, 2, pixels.data());

	struct GridCase { int x, y, stepX, stepY, columns, rows; };
	const GridCase cases[] = {
		{ 5, 6, 2, 1, 40, 30 },
		// Backwards, and partly left of the viewport.
		{ 250, 150, -3, -2, 90, 20 },
		// More places than the shared vertex buffer holds at once.
		{ 0, 0, 1, 1, 120, 100 },
	};
	for (const GridCase& c : cases) {
		renderer->ClearBuffers();
		renderer->SetViewport(-7, 4, 300, 200);
		AD2D_Window::SetColor(1, 0.5f, 0.75f, 0.8f);
		for (int i = 0; i < c.columns; i++)
			for (int j = 0; j < c.rows; j++)
				renderer->PutImage(c.x + i * c.stepX, c.y + j * c.stepY, image);
		ReadFrame();
		std::vector<unsigned char> placeByPlace = frame;

		renderer->ClearBuffers();
		renderer->PutImageGrid(c.x, c.y, c.stepX, c.stepY, c.columns, c.rows, image);
		ReadFrame();
		EXPECT_EQ(frame, placeByPlace) << "grid at " << c.x << ", " << c.y;
		bool drawn = false;
		for (size_t i = 0; i < frame.size(); i += 4)
			drawn = drawn || frame[i] || frame[i + 1] || frame[i + 2];
		EXPECT_TRUE(drawn);
	}
}

namespace {

// A picture of distinct texels, opaque and half-transparent ones in turn, from a seed.
std::vector<unsigned char> DistinctTexels(int width, int height, int seed) {
	std::vector<unsigned char> pixels((size_t)width * height * 4);
	for (size_t i = 0; i < pixels.size(); i++)
		pixels[i] = (unsigned char)(i * 37 + seed * 11 + 20);
	for (size_t i = 3; i < pixels.size(); i += 4)
		pixels[i] = (i / 4) % 3 == 0 ? 160 : 255;
	return pixels;
}

// The same texels, every one of the alpha given.
std::vector<unsigned char> DistinctTexels(int width, int height, int seed, unsigned char alpha) {
	std::vector<unsigned char> pixels = DistinctTexels(width, height, seed);
	for (size_t i = 3; i < pixels.size(); i += 4)
		pixels[i] = alpha;
	return pixels;
}

void PutTiles(AD2D_Window* renderer, AD2D_Image& image, int x, int y, int columns, int rows) {
	for (int i = 0; i < columns; i++)
		for (int j = 0; j < rows; j++)
			renderer->PutImage(x + i * image.GetWidth(), y + j * image.GetHeight(), image);
}

}

// Tiles laid edge to edge are drawn from a companion of the picture repeated, a quad
// for many tiles: the pixels are those of the tiles drawn one by one, wherever the
// groups end and whatever cuts them.
TEST_P(DrawTest, TiledGridDrawsWhatItsTilesDrawOneByOne) {
	struct Picture { int width, height; };
	// A strip, a picture narrower than its texture, a window background.
	const Picture pictures[] = { { 8, 2 }, { 5, 3 }, { 32, 32 } };
	struct GridCase {
		const char* what;
		int x, y, columns, rows;
		AD2D_Viewport viewport;
	};
	AD2D_Viewport whole;
	whole.Create(0, 0, width - 1, height - 1);
	AD2D_Viewport small;
	small.Create(130, 90, 229, 169);
	AD2D_Viewport scrolled;
	scrolled.Create(-37, -21, 400, 300);
	const GridCase cases[] = {
		{ "one tile", 10, 20, 1, 1, whole },
		{ "a row", 3, 7, 45, 1, whole },
		{ "a column", 11, 2, 1, 70, whole },
		{ "groups cut short at the end", 4, 9, 23, 19, whole },
		{ "cut by the viewport", -13, -7, 30, 40, small },
		{ "scrolled", 5, -3, 17, 41, scrolled },
	};
	for (const Picture& picture : pictures) {
		std::vector<unsigned char> pixels = DistinctTexels(picture.width, picture.height, picture.width);
		AD2D_Image image;
		image.Create((uint16_t)picture.width, (uint16_t)picture.height, pixels.data());
		for (const GridCase& c : cases) {
			std::string what = std::string(c.what) + ", picture " + std::to_string(picture.width) + "x" +
				std::to_string(picture.height);
			AD2D_Window::SetColor(1, 0.5f, 0.75f, 0.8f);
			renderer->ClearBuffers();
			renderer->SetViewport(c.viewport);
			PutTiles(renderer, image, c.x, c.y, c.columns, c.rows);
			ReadFrame();
			std::vector<unsigned char> oneByOne = frame;

			renderer->ClearBuffers();
			renderer->SetViewport(c.viewport);
			renderer->PutImageGrid(c.x, c.y, image.GetWidth(), image.GetHeight(), c.columns, c.rows, image);
			ReadFrame();
			EXPECT_EQ(frame, oneByOne) << what;
			bool drawn = false;
			for (size_t i = 0; i < frame.size() && !drawn; i += 4)
				drawn = frame[i] || frame[i + 1] || frame[i + 2];
			EXPECT_TRUE(drawn) << what;
			// The grids of more than one tile had a companion to draw from.
			if (c.columns * c.rows > 1)
				EXPECT_GT(image.gridColumns * image.gridRows, 1) << what;
		}
	}
	renderer->SetViewport(whole);
}

// A picture whose texels change after its grid was drawn draws its new texels in
// the next grid, never the companion made from the old ones.
TEST_P(DrawTest, TiledGridOfAChangedPictureDrawsItsNewTexels) {
	const int w = 8, h = 4;
	std::vector<unsigned char> before = DistinctTexels(w, h, 1);
	std::vector<unsigned char> after = DistinctTexels(w, h, 2);
	struct Change {
		const char* what;
		std::function<void(AD2D_Image&)> change;
	};
	const Change changes[] = {
		{ "updated", [&](AD2D_Image& image) {
			// Update takes the device's channel order: blue first under Direct3D.
			std::vector<unsigned char> data = after;
			if (AD2D_Window::_mode == API_DIRECT3D)
				for (size_t i = 0; i < data.size(); i += 4)
					std::swap(data[i], data[i + 2]);
			image.Update(data.data());
		} },
		{ "made again", [&](AD2D_Image& image) { image.Create(w, h, after.data()); } },
		{ "masked", [&](AD2D_Image& image) { image.CreateAlphaMask(before[0], before[1], before[2], 40); } },
		{ "written by other code", [&](AD2D_Image& image) {
			if (AD2D_Window::_mode == API_DIRECT3D) {
				D3DLOCKED_RECT locked;
				ASSERT_EQ(image.textureD3D->LockRect(0, &locked, NULL, 0), D3D_OK);
				for (int y = 0; y < h; y++)
					for (int x = 0; x < w; x++) {
						const unsigned char* p = &after[(size_t)(y * w + x) * 4];
						unsigned char* q = (unsigned char*)locked.pBits + y * locked.Pitch + x * 4;
						q[0] = p[2];
						q[1] = p[1];
						q[2] = p[0];
						q[3] = p[3];
					}
				image.textureD3D->UnlockRect(0);
				return;
			}
			AD2D_Window::FlushGL();
			std::vector<unsigned char> bgra = after;
			for (size_t i = 0; i < bgra.size(); i += 4)
				std::swap(bgra[i], bgra[i + 2]);
			glBindTexture(GL_TEXTURE_2D, image.texture);
			int x0 = image.atlasCell >= 0 ? image.atlasX : 0, y0 = image.atlasCell >= 0 ? image.atlasY : 0;
			glTexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
			// As code that draws into a picture's texture says it did.
			image.ForgetTexels();
		} },
	};
	for (const Change& c : changes) {
		AD2D_Image image;
		image.Create(w, h, before.data());
		renderer->PutImageGrid(10, 10, w, h, 20, 12, image);
		c.change(image);

		renderer->ClearBuffers();
		PutTiles(renderer, image, 10, 10, 20, 12);
		ReadFrame();
		std::vector<unsigned char> oneByOne = frame;
		renderer->ClearBuffers();
		renderer->PutImageGrid(10, 10, w, h, 20, 12, image);
		ReadFrame();
		EXPECT_EQ(frame, oneByOne) << c.what;
	}
}

TEST_P(DrawTest, ImagesAreTintedByTheCurrentColour) {
	AD2D_Image image;
	std::vector<unsigned char> pixels = Solid(20, 12, 200, 100, 255);
	image.Create(20, 12, pixels.data());
	AD2D_Window::SetColor(0.5f, 1, 1, 1);
	renderer->PutImage(10, 20, image);
	renderer->PutImage(100.0f, 100.0f, 140.0f, 124.0f, image);
	ReadFrame();
	EXPECT_TRUE(PixelNear(10, 20, 100, 100, 255, 2));
	EXPECT_TRUE(PixelNear(29, 31, 100, 100, 255, 2));
	// Only the picture is drawn, not the transparent rest of its 32 by 16 texture.
	EXPECT_TRUE(PixelNear(30, 25, 0, 0, 0));
	EXPECT_TRUE(PixelNear(10, 32, 0, 0, 0));
	// Stretched, the inside keeps its colour; the edges filter against the transparent rest.
	EXPECT_TRUE(PixelNear(120, 112, 100, 100, 255, 2));
	EXPECT_TRUE(PixelNear(140, 112, 0, 0, 0));
}

TEST_P(DrawTest, ImagesOffTheirTexelsAreFilteredAmongImagesOnThem) {
	// A black column and a white one. A texel to a pixel at whole places keeps both
	// as they are; stretched, or half a pixel off, the filter mixes them. The four
	// draws share a texture, so that they may be drawn together.
	std::vector<unsigned char> pixels = { 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255 };
	AD2D_Image image;
	image.Create(2, 2, pixels.data());
	renderer->PutImage(10, 10, image);
	renderer->PutImage(20.0f, 10.0f, 28.0f, 12.0f, image);
	renderer->PutImage(30.5f, 10.0f, 32.5f, 12.0f, image);
	renderer->PutImage(40, 10, image);
	ReadFrame();
	for (int x : { 10, 40 }) {
		EXPECT_TRUE(PixelNear(x, 11, 0, 0, 0, 0)) << x;
		EXPECT_TRUE(PixelNear(x + 1, 11, 255, 255, 255, 0)) << x;
	}
	struct Mixed {
		int x;
		const char* what;
	};
	for (const Mixed& mixed : { Mixed{ 23, "stretched" }, Mixed{ 31, "half a pixel off" } }) {
		TestPixel p = At(mixed.x, 11);
		EXPECT_GT(p.r, 40) << mixed.what << " at " << mixed.x;
		EXPECT_LT(p.r, 215) << mixed.what << " at " << mixed.x;
	}
}

// Pictures whose every texel is opaque may be drawn without blending where that
// writes the same pixels, and ahead of blended draws of their texture where none of
// those lies under them: what shows is what blending each draw in turn shows.
TEST_P(DrawTest, OpaqueAndBlendedPicturesShowAsBlendedInTheirOrder) {
	std::vector<unsigned char> redPixels = Solid(32, 32, 255, 0, 0);
	AD2D_Image red;
	red.Create(32, 32, redPixels.data());
	std::vector<unsigned char> greenPixels = Solid(32, 32, 0, 255, 0, 128);
	AD2D_Image halfGreen;
	halfGreen.Create(32, 32, greenPixels.data());
	// Opaque but for one clear texel, at (2, 2).
	std::vector<unsigned char> holePixels = Solid(8, 8, 255, 255, 0);
	holePixels[(2 * 8 + 2) * 4 + 3] = 0;
	AD2D_Image hole;
	hole.Create(8, 8, holePixels.data());
	// A picture of its own texture, whose transparent rest a stretched draw filters in.
	std::vector<unsigned char> widePixels = Solid(40, 20, 255, 0, 0);
	AD2D_Image wide;
	wide.Create(40, 20, widePixels.data());

	AD2D_Window::SetColor(0, 0, 1, 1);
	renderer->PutRect(0, 0, 400, 100);
	AD2D_Window::SetColor(1, 1, 1, 1);
	// Half green over red, then red again over the right half of the green.
	renderer->PutImage(10, 10, red);
	renderer->PutImage(10, 10, halfGreen);
	renderer->PutImage(26, 10, red);
	// Green over red that nothing covers, after the overlap above.
	renderer->PutImage(100, 10, red);
	renderer->PutImage(100, 10, halfGreen);
	// Enough opaque squares beside them for the interface to draw opaque ones apart.
	for (int i = 0; i < 8; i++)
		renderer->PutImage(10 + 40 * i, 60, red);
	renderer->PutImage(150, 10, hole);
	renderer->PutImage(200.0f, 10.0f, 280.0f, 50.0f, wide);
	AD2D_Window::SetColor(1, 1, 1, 0.5f);
	renderer->PutImage(300, 10, red);
	AD2D_Window::SetColor(1, 1, 1, 1);
	ReadFrame();

	struct Case {
		int x, y;
		int r, g, b;
		int tolerance;
		const char* what;
	};
	const Case cases[] = {
		{ 12, 12, 127, 128, 0, 3, "half green over red" },
		{ 30, 12, 255, 0, 0, 3, "red drawn after the green over it" },
		{ 50, 12, 255, 0, 0, 3, "red beside the green" },
		{ 102, 12, 127, 128, 0, 3, "half green over red after the overlap" },
		{ 151, 11, 255, 255, 0, 3, "an opaque texel of a picture with a clear one" },
		{ 152, 12, 0, 0, 255, 3, "the clear texel" },
		{ 240, 30, 255, 0, 0, 3, "the inside of a stretched picture" },
		// Red filtered with the clear rest, over blue: the interfaces sample the edge a
		// little apart (a quarter and a half of the clear rest).
		{ 279, 30, 104, 0, 96, 45, "a stretched picture's edge filtered with its clear rest" },
		{ 302, 12, 128, 0, 127, 3, "an opaque picture in a half transparent colour" },
	};
	for (const Case& c : cases)
		EXPECT_TRUE(PixelNear(c.x, c.y, c.r, c.g, c.b, c.tolerance)) << c.what << ": " << (int)At(c.x, c.y).r << ", "
			<< (int)At(c.x, c.y).g << ", " << (int)At(c.x, c.y).b;
}

// A sprite is mostly clear: the interface may leave out what of its quad changes no
// pixel under the blend pair in force, and must keep the rest.
TEST_P(DrawTest, ClearMarginsOfPicturesLeaveThePixelsUnderThem) {
	// Clear but for a red block from (6, 6) to (10, 10) and, at (1, 1), a green texel
	// of alpha 0, which changes the pixel only where the source colour adds to it.
	std::vector<unsigned char> pixels = Solid(16, 16, 0, 0, 0, 0);
	for (int y = 6; y < 10; y++)
		for (int x = 6; x < 10; x++) {
			pixels[(y * 16 + x) * 4 + 0] = 255;
			pixels[(y * 16 + x) * 4 + 3] = 255;
		}
	pixels[(1 * 16 + 1) * 4 + 1] = 255;
	AD2D_Image sprite;
	sprite.Create(16, 16, pixels.data());

	AD2D_Window::SetColor(0.5f, 0.5f, 0.5f, 1);
	renderer->PutRect(0, 0, 200, 40);
	AD2D_Window::SetColor(1, 1, 1, 1);
	renderer->PutImage(10, 10, sprite);
	// The pair that colours creatures: the source times the target, plus the target.
	AD2D_Window::SetBlendFunc(BLEND_DSTCOLOR, BLEND_INVSRCALPHA);
	renderer->PutImage(40, 10, sprite);
	// Additive.
	AD2D_Window::SetBlendFunc(BLEND_SRCALPHA, BLEND_ONE);
	renderer->PutImage(70, 10, sprite);
	AD2D_Window::SetBlendFunc(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
	// New texels: the block moves to the top-left corner. (Update takes the
	// interface's own order of red and blue: white reads the same in both.)
	std::vector<unsigned char> moved = Solid(16, 16, 0, 0, 0, 0);
	for (int y = 0; y < 4; y++)
		for (int x = 0; x < 4; x++)
			memset(&moved[(y * 16 + x) * 4], 255, 4);
	sprite.Update(moved.data());
	renderer->PutImage(100, 10, sprite);
	ReadFrame();

	struct Case {
		int x, y;
		int r, g, b;
		const char* what;
	};
	const Case cases[] = {
		{ 17, 17, 255, 0, 0, "the block" },
		{ 11, 11, 128, 128, 128, "a clear texel of colour" },
		{ 12, 12, 128, 128, 128, "a clear black texel" },
		{ 47, 17, 128, 0, 0, "the block times the target" },
		{ 41, 11, 128, 255, 128, "a clear texel of colour added to the target" },
		{ 42, 12, 128, 128, 128, "a clear black texel times the target" },
		{ 77, 17, 255, 128, 128, "the block added" },
		{ 71, 11, 128, 128, 128, "a clear texel of colour added" },
		{ 100, 10, 255, 255, 255, "the new block" },
		{ 107, 17, 128, 128, 128, "where the block was" },
	};
	for (const Case& c : cases)
		EXPECT_TRUE(PixelNear(c.x, c.y, c.r, c.g, c.b)) << c.what;
}

// What a later opaque draw covers whole may be left out; what shows past it, or
// through a blended draw, may not.
TEST_P(DrawTest, LaterDrawsHideOnlyWhatOpaqueOnesCoverWhole) {
	std::vector<unsigned char> redPixels = Solid(32, 32, 255, 0, 0);
	AD2D_Image red;
	red.Create(32, 32, redPixels.data());

	AD2D_Window::SetColor(1, 1, 1, 1);
	// Covered but for its last row, and but for its last column.
	renderer->PutImage(10, 10, red);
	renderer->PutImage(160, 10, red);
	// Under a half transparent square.
	renderer->PutImage(60, 10, red);
	// Under two squares that cover it together, the second after a change of blend pair.
	renderer->PutImage(110, 10, red);
	AD2D_Window::SetColor(0, 0, 1, 1);
	renderer->PutRect(10, 10, 42, 41);
	renderer->PutRect(160, 10, 191, 42);
	AD2D_Window::SetColor(0, 0, 1, 0.5f);
	renderer->PutRect(60, 10, 92, 42);
	AD2D_Window::SetColor(0, 1, 0, 1);
	renderer->PutRect(110, 10, 126, 42);
	AD2D_Window::SetBlendFunc(BLEND_ONE, BLEND_ZERO);
	AD2D_Window::SetColor(0, 1, 1, 1);
	renderer->PutRect(126, 10, 142, 42);
	AD2D_Window::SetBlendFunc(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
	AD2D_Window::SetColor(1, 1, 1, 1);
	ReadFrame();

	EXPECT_TRUE(PixelNear(20, 20, 0, 0, 255));
	EXPECT_TRUE(PixelNear(20, 41, 255, 0, 0));
	EXPECT_TRUE(PixelNear(170, 20, 0, 0, 255));
	EXPECT_TRUE(PixelNear(191, 20, 255, 0, 0));
	EXPECT_TRUE(PixelNear(70, 20, 128, 0, 127));
	EXPECT_TRUE(PixelNear(115, 20, 0, 255, 0));
	EXPECT_TRUE(PixelNear(135, 20, 0, 255, 255));
	EXPECT_TRUE(PixelNear(142, 20, 0, 0, 0));
}

// What opaque draws covered is told for the draws kept with them alone: draws kept
// after the others were drawn, where those covered, still show.
TEST_P(DrawTest, WhatOpaqueDrawsCoveredHidesNothingDrawnAfterThem) {
	std::vector<unsigned char> redPixels = Solid(32, 32, 255, 0, 0);
	AD2D_Image red;
	red.Create(32, 32, redPixels.data());
	// Rows far apart, so that what is marked spans many rows.
	AD2D_Window::SetColor(1, 1, 1, 1);
	renderer->PutImage(10, 10, red);
	renderer->PutImage(60, 300, red);
	AD2D_Window::SetColor(0, 0, 1, 1);
	renderer->PutRect(10, 10, 42, 42);
	renderer->PutRect(60, 300, 92, 332);
	AD2D_Window::FlushGL();
	// The same places again, each drawn under nothing later but an opaque square
	// elsewhere.
	AD2D_Window::SetColor(0, 1, 0, 0.5f);
	renderer->PutRect(10, 10, 42, 42);
	renderer->PutRect(60, 300, 92, 332);
	AD2D_Window::SetColor(1, 1, 0, 1);
	renderer->PutRect(150, 150, 182, 182);
	AD2D_Window::SetColor(1, 1, 1, 1);
	ReadFrame();

	EXPECT_TRUE(PixelNear(20, 20, 0, 128, 127));
	EXPECT_TRUE(PixelNear(70, 310, 0, 128, 127));
	EXPECT_TRUE(PixelNear(160, 160, 255, 255, 0));
}

// The interface keeps draws to draw them together: it may draw opaque ones in
// another order or with blending off, and cut what later opaque ones cover from
// the edges of others. The frame must be the one of the same draws made one by one.
TEST_P(DrawTest, DrawsKeptTogetherShowAsDrawsMadeOneByOne) {
	// Every texel its own colour, so that a cut picture drawn from the wrong texels
	// shows; one opaque, one half transparent, both on the same page.
	auto gradient = [](unsigned char alpha) {
		std::vector<unsigned char> pixels = Solid(32, 32, 0, 0, 128, alpha);
		for (int y = 0; y < 32; y++)
			for (int x = 0; x < 32; x++) {
				pixels[(y * 32 + x) * 4 + 0] = (unsigned char)(x * 8);
				pixels[(y * 32 + x) * 4 + 1] = (unsigned char)(y * 8);
			}
		return pixels;
	};
	std::vector<unsigned char> opaquePixels = gradient(255), halfPixels = gradient(128);
	AD2D_Image opaque, half;
	opaque.Create(32, 32, opaquePixels.data());
	half.Create(32, 32, halfPixels.data());

	auto draw = [&](const std::function<void()>& made) {
		AD2D_Window::SetColor(0.5f, 0.5f, 0.5f, 1);
		renderer->PutRect(0, 0, 300, 100);
		made();
		AD2D_Window::SetColor(1, 1, 1, 1);
		// An opaque picture over a half transparent one kept just before it.
		renderer->PutImage(10, 10, half);
		made();
		renderer->PutImage(20, 18, opaque);
		made();
		renderer->PutImage(34, 30, half);
		made();
		// Enough opaque pictures beside them for the interface to draw opaque ones apart.
		for (int i = 0; i < 5; i++) {
			renderer->PutImage(10 + 40 * i, 64, opaque);
			made();
		}
		// Half transparent pictures partly covered by later opaque ones: at the top and
		// left, at the right and bottom, and in the middle only.
		renderer->PutImage(60, 10, half);
		made();
		renderer->PutImage(100, 10, half);
		made();
		renderer->PutImage(140, 10, half);
		made();
		AD2D_Window::SetColor(0, 0, 1, 0.5f);
		renderer->PutRect(180, 10, 220, 50);
		made();
		AD2D_Window::SetColor(1, 1, 1, 1);
		renderer->PutImage(60, 40, opaque);
		made();
		renderer->PutImage(70, 0, opaque);
		made();
		AD2D_Window::SetColor(1, 0, 0, 1);
		renderer->PutRect(50, 10, 65, 42);
		made();
		renderer->PutRect(120, 10, 140, 50);
		made();
		renderer->PutRect(90, 35, 140, 60);
		made();
		renderer->PutRect(150, 15, 160, 30);
		made();
		renderer->PutRect(210, 5, 230, 60);
		made();
		renderer->PutRect(170, 45, 230, 60);
		made();
		AD2D_Window::SetColor(1, 1, 1, 1);
	};
	ExpectKeptAsMadeOneByOne(draw, 300, 100);
	// And the draws show at all: the opaque picture's corner texels over the half one.
	EXPECT_TRUE(PixelNear(20, 18, 0, 0, 128, 0));
	EXPECT_TRUE(PixelNear(33, 19, 104, 8, 128, 0));
}

// Draws of one texture and blend pair kept apart by other draws are drawn together
// where nothing drawn between them lies under them; the frame is the one of the
// draws made one by one.
TEST_P(DrawTest, DrawsOfAKindJoinedAcrossOthersShowAsDrawnInOrder) {
	// A picture of its own texture, and two that share a page; half transparent ones
	// show the order they are drawn in.
	std::vector<unsigned char> bigPixels = DistinctTexels(40, 24, 4);
	std::vector<unsigned char> halfPixels = DistinctTexels(32, 32, 6, 128);
	std::vector<unsigned char> opaquePixels = Solid(32, 32, 40, 200, 90);
	AD2D_Image big, half, opaque;
	big.Create(40, 24, bigPixels.data());
	half.Create(32, 32, halfPixels.data());
	opaque.Create(32, 32, opaquePixels.data());

	auto draw = [&](const std::function<void()>& made) {
		// Bars and names: side by side, each over nothing of the others.
		for (int i = 0; i < 5; i++) {
			AD2D_Window::SetColor(1, 0, 0, 0.5f);
			renderer->PutRect(10.0f + 45 * i, 10.0f, 50.0f + 45 * i, 16.0f);
			made();
			AD2D_Window::SetColor(1, 1, 1, 1);
			renderer->PutImage(10 + 45 * i, 18, big);
			made();
		}
		// A rectangle, a picture over it, and a rectangle over that picture: the
		// second rectangle may not join the first.
		AD2D_Window::SetColor(0, 0, 1, 0.5f);
		renderer->PutRect(250, 10, 290, 50);
		made();
		AD2D_Window::SetColor(1, 1, 1, 1);
		renderer->PutImage(260, 20, big);
		made();
		AD2D_Window::SetColor(0, 1, 0, 0.5f);
		renderer->PutRect(270, 30, 310, 70);
		made();
		// An opaque picture over a half transparent one of its page, a draw of
		// another kind between them: joined to the first, it is still drawn over it,
		// though opaque ones beside that one cover enough to be drawn first.
		AD2D_Window::SetColor(1, 1, 1, 1);
		renderer->PutImage(10, 60, half);
		made();
		for (int i = 0; i < 5; i++) {
			renderer->PutImage(140 + 34 * i, 60, opaque);
			made();
		}
		AD2D_Window::SetColor(0, 0, 1, 0.5f);
		renderer->PutRect(100, 60, 130, 90);
		made();
		AD2D_Window::SetColor(1, 1, 1, 1);
		renderer->PutImage(16, 66, opaque);
		made();
	};
	ExpectKeptAsMadeOneByOne(draw, 320, 100);
	// The draws show: the opaque picture over the half transparent one, the green
	// rectangle over the picture.
	EXPECT_TRUE(PixelNear(20, 70, 40, 200, 90, 0));
	TestPixel underGreen = At(280, 40);
	EXPECT_GT(underGreen.g, underGreen.r);
}

// A creature's outfit and its coloured parts, drawn under another blend pair, among
// the floor's squares: each quad of a run joins the last run of its kind on its own,
// ahead of the runs between and of the quads of its run that stay, wherever none of
// these lies under it; quads off the pixels are kept apart from those on them, and
// filtered. The frame is the one of the draws made one by one.
TEST_P(DrawTest, QuadsJoinTheirKindOneByOneAndKeepTheirSampling) {
	std::vector<unsigned char> tilePixels = Solid(32, 32, 30, 120, 60);
	std::vector<unsigned char> halfPixels = DistinctTexels(32, 32, 8, 128);
	std::vector<unsigned char> maskPixels = DistinctTexels(32, 32, 3, 255);
	AD2D_Image tile, half, mask;
	tile.Create(32, 32, tilePixels.data());
	half.Create(32, 32, halfPixels.data());
	mask.Create(32, 32, maskPixels.data());

	auto draw = [&](const std::function<void()>& made) {
		AD2D_Window::SetColor(0.5f, 0.5f, 0.5f, 1);
		renderer->PutRect(0, 0, 240, 170);
		made();
		AD2D_Window::SetColor(1, 1, 1, 1);
		auto squares = [&](int y) {
			// Enough opaque squares for their run to draw them apart.
			for (int i = 0; i < 5; i++) {
				renderer->PutImage(32 * i, y, tile);
				made();
			}
		};
		auto colour = [&](int x, int y) {
			AD2D_Window::SetBlendFunc(BLEND_DSTCOLOR, BLEND_INVSRCALPHA);
			AD2D_Window::SetColor(1.0f, 0.5f, 0.25f, 1);
			renderer->PutImage(x, y, mask);
			made();
			AD2D_Window::SetBlendFunc(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
			AD2D_Window::SetColor(1, 1, 1, 1);
		};
		squares(0);
		// The first creature and its colours.
		renderer->PutImage(10, 40, half);
		made();
		colour(10, 40);
		// More squares, the second creature beside the first, then a picture over the
		// first one's colours, which stays behind them, and one over that picture alone,
		// which must stay behind it too.
		squares(130);
		renderer->PutImage(100, 40, half);
		made();
		renderer->PutImage(30, 60, half);
		made();
		renderer->PutImage(50, 75, half);
		made();
		colour(100, 40);
		// Pictures between the pixels among pictures on them, over one another.
		renderer->PutImage(180.5f, 10.25f, 212.5f, 42.25f, half);
		made();
		renderer->PutImage(190, 20, half);
		made();
		renderer->PutImage(200.75f, 30.5f, 232.75f, 62.5f, half);
		made();
		renderer->PutImage(170, 50, half);
		made();
	};
	ExpectKeptAsMadeOneByOne(draw, 240, 170);
	// The draws show: a square, and the last picture over the one it covers.
	EXPECT_TRUE(PixelNear(5, 5, 30, 120, 60, 0));
	EXPECT_FALSE(PixelNear(60, 85, 128, 128, 128, 3));
}

// Pictures drawn in opaque white show their texels as they are (the interface may
// draw them without multiplying by the colour); pictures in another colour, kept with
// them or drawn after them alone, are still multiplied.
TEST_P(DrawTest, WhitePicturesShowTheirTexelsAndOthersAreStillTinted) {
	std::vector<unsigned char> pixels = Solid(32, 32, 0, 0, 200);
	for (int y = 0; y < 32; y++)
		for (int x = 0; x < 32; x++) {
			pixels[(y * 32 + x) * 4 + 0] = (unsigned char)(x * 8);
			pixels[(y * 32 + x) * 4 + 1] = (unsigned char)(y * 8);
		}
	AD2D_Image picture;
	picture.Create(32, 32, pixels.data());

	AD2D_Window::SetColor(1, 1, 1, 1);
	renderer->PutImage(10, 10, picture);
	// White, then tinted, kept together.
	renderer->PutImage(50, 10, picture);
	AD2D_Window::SetColor(1, 0, 1, 1);
	renderer->PutImage(90, 10, picture);
	// Tinted alone, right after white drawn alone.
	AD2D_Window::FlushGL();
	AD2D_Window::SetColor(1, 1, 1, 1);
	renderer->PutImage(130, 10, picture);
	AD2D_Window::FlushGL();
	AD2D_Window::SetColor(1, 0, 1, 1);
	renderer->PutImage(170, 10, picture);
	AD2D_Window::FlushGL();
	AD2D_Window::SetColor(1, 1, 1, 1);
	ReadFrame();

	struct Case {
		int left;
		bool tinted;
	};
	const Case cases[] = { { 10, false }, { 50, false }, { 90, true }, { 130, false }, { 170, true } };
	for (const Case& c : cases)
		for (int texel : { 0, 5, 31 }) {
			int x = c.left + texel, y = 10 + 31 - texel;
			EXPECT_TRUE(PixelNear(x, y, texel * 8, c.tinted ? 0 : (31 - texel) * 8, 200, 0)) << "at " << x << ", " << y;
		}
}

// The window's own shader programs draw what the fixed functions draw: colours and
// pictures of every kind the programs take, blended in several ways, beside the
// tinted ones they leave to the fixed functions.
TEST_P(DrawTest, OpenGLProgramsDrawWhatTheFixedFunctionsDraw) {
	if (GetParam() != API_OPENGL)
		GTEST_SKIP() << "the programs are OpenGL's";
	std::vector<unsigned char> opaquePixels = DistinctTexels(32, 32, 7, 255);
	std::vector<unsigned char> clearPixels = DistinctTexels(32, 32, 11);
	AD2D_Image opaque, clear;
	opaque.Create(32, 32, opaquePixels.data());
	clear.Create(32, 32, clearPixels.data());

	auto draw = [&]() {
		renderer->ClearBuffers();
		AD2D_Window::SetColor(0.8f, 0.4f, 0.2f, 1);
		renderer->PutRect(0, 0, 400, 300);
		AD2D_Window::SetColor(0.1f, 0.9f, 0.5f, 0.4f);
		renderer->PutRect(20, 20, 120, 90);
		AD2D_Window::SetColor(1, 1, 1, 1);
		renderer->PutImage(10, 100, opaque);
		renderer->PutImage(30, 110, clear);
		// Scaled, so filtered, and at places between pixels.
		renderer->PutImage(80.5f, 100.25f, 150.5f, 140.75f, clear);
		renderer->PutImage(160.0f, 100.0f, 230.0f, 170.0f, opaque);
		// Turned, drawn alone.
		renderer->RotImage(300, 200, 0.5f, 1.5f, clear);
		// Tinted: scaled, and a texel to a pixel, which the fixed functions draw.
		AD2D_Window::SetColor(1, 0.5f, 0.25f, 0.75f);
		renderer->PutImage(240.5f, 20.25f, 300.5f, 70.75f, clear);
		renderer->PutImage(310.0f, 20.0f, 330.0f, 36.0f, opaque);
		renderer->PutImage(40, 120, clear);
		AD2D_Window::SetColor(1, 1, 1, 1);
		AD2D_Window::SetBlendFunc(BLEND_SRCALPHA, BLEND_ONE);
		renderer->PutImage(250, 100, clear);
		AD2D_Window::SetBlendFunc(BLEND_ONE, BLEND_ZERO);
		renderer->PutImage(290, 100, clear);
		AD2D_Window::SetBlendFunc(BLEND_ZERO, BLEND_SRCCOLOR);
		AD2D_Window::SetColor(0.5f, 0.75f, 1, 1);
		renderer->PutRect(200, 180, 300, 240);
		AD2D_Window::SetColor(1, 1, 1, 1);
		AD2D_Window::SetBlendFunc(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
		ReadFrame();
		return FrameRGB(0, 0, 400, 300);
	};
	std::vector<uint8_t> programs = draw();
	AD2D_Window::UseProgramsGL(false);
	std::vector<uint8_t> fixedFunctions = draw();
	AD2D_Window::UseProgramsGL(true);

	ASSERT_EQ(programs.size(), fixedFunctions.size());
	int worst = 0;
	size_t at = 0;
	for (size_t i = 0; i < programs.size(); i++)
		if (std::abs(programs[i] - fixedFunctions[i]) > worst) {
			worst = std::abs(programs[i] - fixedFunctions[i]);
			at = i;
		}
	EXPECT_EQ(worst, 0) << "worst at (" << (at / 3) % 400 << ", " << (at / 3) / 400 << ")";
	// And the scene shows: the opaque picture's first texel, the blended rectangle
	// over the background.
	EXPECT_EQ(programs[((size_t)100 * 400 + 10) * 3], opaquePixels[0]);
	EXPECT_TRUE(PixelNear(21, 21, 133, 153, 81));
}

// Quads not handed to OpenGL (as a benchmark times the rest of a frame) leave the
// window as it was, pictures and rectangles alike; handed again, they show.
TEST_P(DrawTest, QuadsNotHandedToOpenGLLeaveTheWindowAsItWas) {
	if (GetParam() != API_OPENGL)
		GTEST_SKIP() << "OpenGL's quads";
	std::vector<unsigned char> texels = Solid(16, 16, 40, 200, 90);
	AD2D_Image picture;
	picture.Create(16, 16, texels.data());
	struct HandAgain {
		~HandAgain() { AD2D_Window::HandQuadsGL(true); }
	} handAgain;
	for (bool hand : { false, true }) {
		SCOPED_TRACE(hand ? "handed" : "not handed");
		AD2D_Window::HandQuadsGL(hand);
		renderer->ClearBuffers();
		renderer->PutRect(10, 10, 30, 30);
		renderer->PutImage(50, 10, picture);
		ReadFrame();
		EXPECT_TRUE(hand ? PixelNear(20, 20, 255, 255, 255) : PixelNear(20, 20, 0, 0, 0));
		EXPECT_TRUE(hand ? PixelNear(55, 15, 40, 200, 90) : PixelNear(55, 15, 0, 0, 0));
		EXPECT_TRUE(PixelNear(40, 40, 0, 0, 0));
	}
}

struct BlendCase {
	int src, dst;
	COLOR background;
	COLOR color;
	int r, g, b;
};

// A rectangle put under a picture drawn next over it, as the game view's dark
// backdrop under the scene, shows as the whole rectangle does: the pieces left
// out are those the picture's opaque texels hide, wherever it is stretched,
// turned round or cut, and whatever blend is in force.
TEST_P(DrawTest, RectangleUnderAPictureShowsAsTheWholeRectangleDoes) {
	// Distinct pixels under it, so that the dark rectangle changes each it covers.
	AD2D_Image background;
	std::vector<unsigned char> under = DistinctTexels(64, 64, 3, 255);
	background.Create(64, 64, under.data());
	// Opaque but for texels at the corners of blocks of 32 and at the edges.
	const int PW = 128, PH = 64;
	std::vector<unsigned char> texels = DistinctTexels(PW, PH, 5, 255);
	AD2D_Image opaque;
	opaque.Create(PW, PH, texels.data());
	const int clear[][3] = { { 32, 10, 200 }, { 95, 63, 0 }, { 0, 31, 128 }, { 127, 0, 254 }, { 64, 32, 0 } };
	for (const auto& c : clear)
		texels[((size_t)c[1] * PW + c[0]) * 4 + 3] = (unsigned char)c[2];
	AD2D_Image holed;
	holed.Create(PW, PH, texels.data());
	// Under OpenGL a stretched picture's first draw can differ by a shade from
	// its later ones, which is not what is compared here: it is drawn once first.
	renderer->PutImage(0.0f, 0.0f, 780.0f, 560.0f, background);
	ReadFrame();

	struct Rect { float x1, y1, x2, y2; };
	const Rect rects[] = {
		// A texel to a pixel, stretched, shrunk, turned round both ways.
		{ 10, 20, 138, 84 }, { 5, 5, 700, 500 }, { 3, 7, 83, 47 }, { 700, 500, 5, 5 }, { 600, 20, 90, 410 },
		// Between pixels, and across the viewport's edges.
		{ 10.5f, 20.25f, 300.5f, 200 }, { -40, -30, 300, 250 }, { 500, 400, 900, 700 },
	};
	struct Blend { int src, dst; };
	const Blend blends[] = { { BLEND_SRCALPHA, BLEND_INVSRCALPHA }, { BLEND_SRCALPHA, BLEND_ONE }, { BLEND_ONE, BLEND_ZERO },
		{ BLEND_DSTCOLOR, BLEND_ZERO } };
	for (AD2D_Image* picture : { &opaque, &holed })
		for (const Blend& blend : blends)
			for (const Rect& r : rects) {
				SCOPED_TRACE(testing::Message() << (picture == &opaque ? "opaque" : "holed") << " picture, blend " << blend.src << ", "
					<< blend.dst << ", rectangle " << r.x1 << ", " << r.y1 << ", " << r.x2 << ", " << r.y2);
				std::vector<unsigned char> frames[2];
				for (int way = 0; way < 2; way++) {
					renderer->SetViewport(0, 0, width, height);
					renderer->ClearBuffers();
					renderer->SetViewport(-7, 4, 780, 560);
					AD2D_Window::SetBlendFunc(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
					AD2D_Window::SetColor(1, 1, 1, 1);
					renderer->PutImage(0.0f, 0.0f, 780.0f, 560.0f, background);
					AD2D_Window::SetBlendFunc(blend.src, blend.dst);
					AD2D_Window::SetColor(0.25f, 0.1f, 0, 0.6f);
					if (way == 0)
						renderer->PutRect(r.x1, r.y1, r.x2, r.y2);
					else
						renderer->PutRectUnder(r.x1, r.y1, r.x2, r.y2, *picture);
					AD2D_Window::SetColor(1, 1, 1, 1);
					renderer->PutImage(r.x1, r.y1, r.x2, r.y2, *picture);
					ReadFrame();
					frames[way] = frame;
				}
				size_t differing = 0;
				for (size_t i = 0; i < frames[0].size(); i++)
					differing += frames[0][i] != frames[1][i];
				EXPECT_EQ(differing, 0u);
			}
	AD2D_Window::SetBlendFunc(BLEND_SRCALPHA, BLEND_INVSRCALPHA);

	// Alone, the software device's rectangle leaves out what the opaque blocks
	// would hide, and not what the texel of alpha 200 lets through.
	if (GetParam() == API_DIRECT3D) {
		renderer->SetViewport(0, 0, width, height);
		renderer->ClearBuffers();
		AD2D_Window::SetColor(1, 1, 1, 1);
		renderer->PutImage(0.0f, 0.0f, (float)width, (float)height, background);
		ReadFrame();
		std::vector<unsigned char> before = frame;
		AD2D_Window::SetColor(0, 0, 0, 0.6f);
		renderer->PutRectUnder(10, 20, 138, 84, holed);
		AD2D_Window::SetColor(1, 1, 1, 1);
		ReadFrame();
		auto same = [&](int x, int y) { return memcmp(&frame[((size_t)y * width + x) * 4], &before[((size_t)y * width + x) * 4], 4) == 0; };
		EXPECT_TRUE(same(10 + 110, 20 + 50));
		EXPECT_FALSE(same(10 + 32, 20 + 10));
		EXPECT_FALSE(same(9 + 1, 20 + 1));
	}
}

// The software device keeps the runs of texels a rectangle under a picture
// reads, found from its place, the picture's texture coordinates and the
// sampler's addressing: a rectangle that differs from the last in any of them
// shows as the whole rectangle does, and not as the last one would.
TEST_P(DrawTest, RectangleUnderAPictureAfterAnotherShowsAsTheWholeRectangleDoes) {
	if (GetParam() != API_DIRECT3D)
		GTEST_SKIP() << "only the software device leaves pieces out";
	IDirect3DDevice9* device = renderer->GetD3DDEV();
	AD2D_Image background;
	std::vector<unsigned char> under = DistinctTexels(64, 64, 3, 255);
	background.Create(64, 64, under.data());
	// Opaque but for texels inside and at the left and top edges, which pixels
	// at the right and bottom edges of a picture put larger read only where the
	// texture wraps round; the device samples at texel centres.
	auto picture = [](int w, int h) {
		std::vector<unsigned char> texels = DistinctTexels(w, h, 5, 255);
		const int holes[][2] = { { 40, 10 }, { 90, 10 }, { 0, 40 }, { w - 20, 0 } };
		for (const auto& hole : holes)
			texels[((size_t)hole[1] * w + hole[0]) * 4 + 3] = 0;
		return texels;
	};
	std::vector<unsigned char> texels = picture(128, 64);
	AD2D_Image plain, cut, wide;
	plain.Create(128, 64, texels.data());
	// 100 by 64 texels of a texture as large, with a hole more where the
	// larger picture's blocks are opaque.
	std::vector<unsigned char> part = picture(100, 64);
	part[((size_t)50 * 100 + 50) * 4 + 3] = 0;
	cut.Create(100, 64, part.data());
	std::vector<unsigned char> wider = picture(256, 64);
	wide.Create(256, 64, wider.data());

	struct Case {
		const char* name;
		float x1, y1, x2, y2;
		AD2D_Image* image;
		DWORD addressU, addressV;
	};
	const DWORD C = D3DTADDRESS_CLAMP, W = D3DTADDRESS_WRAP;
	// Each after the first differs from the one before in one of them, so
	// that the last one's runs would hide pixels a hole shows or draw outside
	// the rectangle.
	const Case cases[] = {
		{ "first", 10, 20, 138, 84, &plain, C, C },
		{ "left", 74, 20, 138, 84, &plain, C, C },
		{ "top", 74, 52, 138, 84, &plain, C, C },
		{ "right", 74, 52, 400, 84, &plain, C, C },
		{ "bottom", 74, 52, 400, 200, &plain, C, C },
		{ "texture coordinates", 74, 52, 400, 200, &cut, C, C },
		{ "texture size", 74, 52, 400, 200, &wide, C, C },
		{ "across wrapped", 74, 52, 400, 200, &wide, W, C },
		{ "down wrapped", 74, 52, 400, 200, &wide, W, W },
		{ "again the first", 10, 20, 138, 84, &plain, C, C },
	};
	std::vector<unsigned char> frames[2];
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		for (int way = 0; way < 2; way++) {
			device->SetSamplerState(0, D3DSAMP_ADDRESSU, c.addressU);
			device->SetSamplerState(0, D3DSAMP_ADDRESSV, c.addressV);
			renderer->SetViewport(0, 0, width, height);
			renderer->ClearBuffers();
			AD2D_Window::SetColor(1, 1, 1, 1);
			renderer->PutImage(0.0f, 0.0f, (float)width, (float)height, background);
			AD2D_Window::SetColor(0.25f, 0.1f, 0, 0.6f);
			if (way == 0)
				renderer->PutRect(c.x1, c.y1, c.x2, c.y2);
			else
				renderer->PutRectUnder(c.x1, c.y1, c.x2, c.y2, *c.image);
			AD2D_Window::SetColor(1, 1, 1, 1);
			renderer->PutImage(c.x1, c.y1, c.x2, c.y2, *c.image);
			ReadFrame();
			frames[way] = frame;
		}
		size_t differing = 0;
		for (size_t i = 0; i < frames[0].size(); i++)
			differing += frames[0][i] != frames[1][i];
		EXPECT_EQ(differing, 0u);
	}
	device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
	device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
}

TEST_P(DrawTest, BlendPairs) {
	BlendCase cases[] = {
		// The normal pair.
		{ BLEND_SRCALPHA, BLEND_INVSRCALPHA, COLOR(0, 0, 1, 1), COLOR(1, 0, 0, 0.5f), 128, 0, 128 },
		// Additive glow.
		{ BLEND_SRCALPHA, BLEND_ONE, COLOR(0.4f, 0.4f, 0.4f, 1), COLOR(1, 0, 0, 0.5f), 230, 102, 102 },
		// The light map multiplies what is there.
		{ BLEND_ZERO, BLEND_SRCCOLOR, COLOR(0.8f, 0.4f, 0.2f, 1), COLOR(0.5f, 0.5f, 0.5f, 0.1f), 102, 51, 26 },
		// The minimap replaces.
		{ BLEND_ONE, BLEND_ZERO, COLOR(1, 1, 1, 1), COLOR(0.2f, 0.4f, 0.6f, 0.0f), 51, 102, 153 },
		// Creature drawing.
		{ BLEND_DSTCOLOR, BLEND_INVSRCALPHA, COLOR(0.8f, 0.8f, 0.8f, 1), COLOR(0.5f, 1, 0, 0.5f), 204, 255, 102 },
	};
	int x = 0;
	for (const BlendCase& c : cases) {
		AD2D_Window::SetBlendFunc(BLEND_ONE, BLEND_ZERO);
		AD2D_Window::SetColor(c.background.r, c.background.g, c.background.b, c.background.a);
		renderer->PutRect((float)x, 0, (float)x + 10, 10);
		AD2D_Window::SetBlendFunc(c.src, c.dst);
		AD2D_Window::SetColor(c.color.r, c.color.g, c.color.b, c.color.a);
		renderer->PutRect((float)x, 0, (float)x + 10, 10);
		x += 20;
	}
	AD2D_Window::SetBlendFunc(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
	ReadFrame();
	x = 0;
	for (const BlendCase& c : cases) {
		EXPECT_TRUE(PixelNear(x + 5, 5, c.r, c.g, c.b, 3)) << "pair " << c.src << ", " << c.dst;
		x += 20;
	}
}

TEST_P(DrawTest, CreateMakesAPowerOfTwoTextureWithTransparentRest) {
	std::vector<unsigned char> pixels(3 * 2 * 4);
	for (size_t i = 0; i < pixels.size(); i++)
		pixels[i] = (unsigned char)(i * 10 + 5);
	AD2D_Image image;
	image.Create(3, 2, pixels.data());
	EXPECT_EQ(image.realWidth, 4);
	EXPECT_EQ(image.realHeight, 2);
	if (GetParam() == API_OPENGL)
		ASSERT_NE(image.texture, 0u);
	else
		ASSERT_NE(image.textureD3D, nullptr);

	std::vector<unsigned char> texture = TextureOf(image);
	for (int y = 0; y < 2; y++) {
		EXPECT_EQ(memcmp(&texture[y * 16], &pixels[y * 12], 12), 0) << "row " << y;
		for (int k = 0; k < 4; k++)
			EXPECT_EQ(texture[y * 16 + 12 + k], 0) << "row " << y;
	}

	// Refilling keeps the OpenGL texture name; Update takes a picture-sized
	// buffer in the device's channel order.
	unsigned int name = image.texture;
	std::vector<unsigned char> red = Solid(3, 2, 255, 0, 0);
	if (GetParam() == API_DIRECT3D)
		red = Solid(3, 2, 0, 0, 255);
	image.Update(red.data());
	EXPECT_EQ(image.texture, name);
	red = Solid(3, 2, 255, 0, 0);
	texture = TextureOf(image);
	EXPECT_EQ(memcmp(&texture[16], &red[12], 12), 0);
	EXPECT_EQ(texture[16 + 15], 0);
}

// A picture updated a rectangle at a time holds the texels of the whole picture
// updated at once, and what is known of them (all opaque or not) still holds, for a
// picture of its own texture and for one on a shared page.
TEST_P(DrawTest, PartialUpdatesGiveTheTexelsOfWholeOnes) {
	struct Step {
		const char* what;
		int x, y, w, h;
		unsigned char alpha;
	};
	const Step steps[] = {
		{ "a few inside", 10, 7, 5, 3, 255 },
		{ "the top row", 0, 0, 64, 1, 255 },
		{ "the right column", 63, 0, 1, 40, 255 },
		{ "one texel at the bottom", 20, 39, 1, 1, 255 },
		{ "a clear texel among them", 30, 20, 4, 4, 0 },
		{ "opaque over it again", 30, 20, 4, 4, 255 },
		{ "the whole picture", 0, 0, 64, 40, 255 },
		{ "nothing", 5, 5, 0, 3, 255 },
	};
	const int sizes[2][2] = { { 64, 40 }, { 24, 20 } };
	for (const auto& size : sizes) {
		const int w = size[0], h = size[1];
		SCOPED_TRACE(w);
		// Red first; opaque.
		std::vector<unsigned char> want = DistinctTexels(w, h, 3, 255);
		AD2D_Image image;
		image.Create(w, h, want.data());
		int seed = 5;
		for (const Step& step : steps) {
			SCOPED_TRACE(step.what);
			int sx = std::min(step.x, w - 1), sy = std::min(step.y, h - 1);
			int sw = std::min(step.w, w - sx), sh = std::min(step.h, h - sy);
			std::vector<unsigned char> texels = DistinctTexels(std::max(sw, 1), std::max(sh, 1), seed++);
			for (int y = 0; y < sh; y++)
				for (int x = 0; x < sw; x++) {
					unsigned char* p = &want[((size_t)(sy + y) * w + sx + x) * 4];
					memcpy(p, &texels[((size_t)y * sw + x) * 4], 4);
					// The first texel takes the step's alpha, the rest are opaque.
					p[3] = (x == 0 && y == 0) ? step.alpha : 255;
				}
			// Handed over in the device's channel order: blue first under Direct3D.
			std::vector<unsigned char> data = want;
			if (GetParam() == API_DIRECT3D)
				for (size_t i = 0; i < data.size(); i += 4)
					std::swap(data[i], data[i + 2]);
			image.UpdatePart(data.data(), sx, sy, sw, sh);

			std::vector<unsigned char> texture = TextureOf(image);
			for (int y = 0; y < h; y++)
				ASSERT_EQ(memcmp(&texture[(size_t)y * image.realWidth * 4], &want[(size_t)y * w * 4], (size_t)w * 4), 0)
					<< "row " << y;
			if (GetParam() == API_OPENGL) {
				bool opaque = true;
				for (size_t i = 3; i < want.size(); i += 4)
					opaque = opaque && want[i] == 255;
				EXPECT_TRUE(image.texelsKnown);
				EXPECT_EQ(image.opaque, opaque);
			}
		}
	}
}

TEST_P(DrawTest, PNGAlphaAndPalette) {
	gdImagePtr picture = gdImageCreateTrueColor(3, 1);
	gdImageAlphaBlending(picture, 0);
	gdImageSaveAlpha(picture, 1);
	gdImageSetPixel(picture, 0, 0, gdTrueColorAlpha(10, 20, 30, 0));
	gdImageSetPixel(picture, 1, 0, gdTrueColorAlpha(40, 50, 60, 64));
	gdImageSetPixel(picture, 2, 0, gdTrueColorAlpha(70, 80, 90, 127));
	std::vector<unsigned char> png = EncodePNG(picture);
	gdImageDestroy(picture);

	AD2D_Image image;
	image.CreatePNG_(CopyToArray(png), (unsigned int)png.size());
	ASSERT_EQ(image.GetWidth(), 3);
	std::vector<unsigned char> texture = TextureOf(image);
	unsigned char expected[12] = { 10, 20, 30, 255, 40, 50, 60, 126, 70, 80, 90, 0 };
	EXPECT_EQ(memcmp(texture.data(), expected, 12), 0);

	// The GNP form of the same file gives the same picture.
	std::vector<unsigned char> gnp = png;
	AD2D_Image::EncodeGNP(gnp.data(), (unsigned int)gnp.size());
	AD2D_Image fromGNP;
	fromGNP.CreateGNP_(CopyToArray(gnp), (unsigned int)gnp.size());
	EXPECT_EQ(TextureOf(fromGNP), texture);

	// A palette picture gives the palette's colours.
	gdImagePtr palette = gdImageCreate(2, 2);
	int yellow = gdImageColorAllocate(palette, 255, 255, 0);
	int teal = gdImageColorAllocateAlpha(palette, 0, 128, 128, 127);
	gdImageSetPixel(palette, 0, 0, yellow);
	gdImageSetPixel(palette, 1, 0, teal);
	gdImageSetPixel(palette, 0, 1, teal);
	gdImageSetPixel(palette, 1, 1, yellow);
	std::vector<unsigned char> palettePNG = EncodePNG(palette);
	gdImageDestroy(palette);
	AD2D_Image paletted;
	paletted.CreatePNG_(CopyToArray(palettePNG), (unsigned int)palettePNG.size());
	texture = TextureOf(paletted);
	unsigned char row0[8] = { 255, 255, 0, 255, 0, 128, 128, 0 };
	EXPECT_EQ(memcmp(texture.data(), row0, 8), 0);

	// A buffer that does not decode leaves the image as it was.
	std::vector<unsigned char> garbage(64, 1);
	image.CreatePNG_(CopyToArray(garbage), (unsigned int)garbage.size());
	EXPECT_EQ(TextureOf(image), TextureOf(fromGNP));
}

TEST_P(DrawTest, ImagesFromFiles) {
	std::string folder = TempFolder();
	ASSERT_FALSE(folder.empty());

	gdImagePtr picture = gdImageCreateTrueColor(5, 3);
	gdImageSetPixel(picture, 4, 2, gdTrueColor(1, 2, 3));
	std::vector<unsigned char> png = EncodePNG(picture);
	gdImageDestroy(picture);
	std::vector<unsigned char> gnp = png;
	AD2D_Image::EncodeGNP(gnp.data(), (unsigned int)gnp.size());

	// A 2 by 2 bitmap of 24 bits, bottom-up, rows padded to 4 bytes.
	unsigned char bmp[70] = { 'B', 'M' };
	bmp[10] = 54;
	bmp[14] = 40;
	bmp[18] = 2;
	bmp[22] = 2;
	bmp[26] = 1;
	bmp[28] = 24;
	unsigned char rows[16] = { 255, 0, 0, 0, 255, 0, 0, 0, /* top: */ 0, 0, 255, 9, 8, 7, 0, 0 };
	memcpy(bmp + 54, rows, 16);

	struct File {
		const char* name;
		const unsigned char* data;
		size_t size;
	} files[] = {
		{ "a.png", png.data(), png.size() },
		{ "a.gnp", gnp.data(), gnp.size() },
		{ "a.bmp", bmp, sizeof(bmp) },
	};
	for (const File& f : files) {
		FILE* out = fopen((folder + "/" + f.name).c_str(), "wb");
		ASSERT_NE(out, nullptr);
		fwrite(f.data, 1, f.size, out);
		fclose(out);
	}

	AD2D_Image fromPNG, fromGNP, fromBMP;
	fromPNG.CreatePNG(folder + "/a.png");
	fromGNP.CreateGNP(folder + "/a.gnp");
	fromBMP.CreateBMP(folder + "/a.bmp");
	ASSERT_EQ(fromPNG.GetWidth(), 5);
	std::vector<unsigned char> texture = TextureOf(fromPNG);
	unsigned char corner[4] = { 1, 2, 3, 255 };
	EXPECT_EQ(memcmp(&texture[(2 * 8 + 4) * 4], corner, 4), 0);
	EXPECT_EQ(TextureOf(fromGNP), texture);

	ASSERT_EQ(fromBMP.GetWidth(), 2);
	texture = TextureOf(fromBMP);
	unsigned char top[8] = { 255, 0, 0, 255, 7, 8, 9, 255 };
	unsigned char bottom[8] = { 0, 0, 255, 255, 0, 255, 0, 255 };
	EXPECT_EQ(memcmp(&texture[0], top, 8), 0);
	EXPECT_EQ(memcmp(&texture[8], bottom, 8), 0);

	std::filesystem::remove_all(folder);
}

TEST_P(DrawTest, BitmapFromMemory) {
	// Rows back to back in the order given, blue, green, red.
	std::vector<unsigned char> bmp(54 + 6 * 3, 0);
	bmp[18] = 3;
	bmp[22] = 2;
	bmp[28] = 24;
	for (int i = 0; i < 6; i++) {
		bmp[54 + i * 3] = (unsigned char)i;
		bmp[54 + i * 3 + 1] = 100;
		bmp[54 + i * 3 + 2] = 200;
	}
	AD2D_Image image;
	image.CreateBMP_(CopyToArray(bmp), (unsigned int)bmp.size());
	ASSERT_EQ(image.GetWidth(), 3);
	std::vector<unsigned char> texture = TextureOf(image);
	unsigned char lastOfRow1[4] = { 200, 100, 5, 255 };
	EXPECT_EQ(memcmp(&texture[(4 + 2) * 4], lastOfRow1, 4), 0);
	EXPECT_EQ(texture[3 * 4 + 3], 0);
}

TEST_P(DrawTest, AlphaMaskWithTolerance) {
	// Magenta, near magenta and black in a 4 by 1 texture.
	unsigned char pixels[12] = { 255, 0, 255, 255, 250, 0, 255, 255, 0, 0, 0, 255 };
	struct Case {
		uint8_t tolerance;
		unsigned char alphas[4];
	} cases[] = {
		{ 0, { 0, 255, 255, 0 } },
		{ 10, { 0, 115, 255, 0 } },
	};
	for (const Case& c : cases) {
		AD2D_Image image;
		image.Create(3, 1, pixels);
		image.CreateAlphaMask(255, 0, 255, c.tolerance);
		std::vector<unsigned char> texture = TextureOf(image);
		for (int x = 0; x < 4; x++)
			EXPECT_EQ(texture[x * 4 + 3], c.alphas[x]) << "tolerance " << (int)c.tolerance << ", texel " << x;
		EXPECT_EQ(texture[4], 250);
	}
}

TEST_P(DrawTest, ScreenShotIsTheFrameTopRowFirst) {
	AD2D_Window::SetColor(1, 0, 0, 1);
	renderer->PutRect(0, 0, 800, 16);
	AD2D_Window::SetColor(0, 0, 1, 1);
	renderer->PutRect(0, 584, 800, 600);

	std::string folder = TempFolder();
	ASSERT_FALSE(folder.empty());
	std::string path = folder + "/shot.jpg";
	// A picture of the same name before: one who reads it reads it to its end, as the
	// new picture takes the name only once it is whole.
	FILE* old = fopen(path.c_str(), "wb");
	ASSERT_NE(old, nullptr);
	fputs("an older picture", old);
	fclose(old);
	FILE* reader = fopen(path.c_str(), "rb");
	ASSERT_NE(reader, nullptr);
	ASSERT_TRUE(renderer->ScreenShot(path));
	char before[32] = {};
	EXPECT_EQ(fread(before, 1, sizeof(before) - 1, reader), 16u);
	fclose(reader);
	EXPECT_STREQ(before, "an older picture");
	EXPECT_FALSE(renderer->ScreenShot(folder + "/missing/shot.jpg"));
	std::vector<std::string> names;
	for (const auto& entry : std::filesystem::directory_iterator(folder))
		names.push_back(entry.path().filename().string());
	EXPECT_EQ(names, std::vector<std::string>{ "shot.jpg" });

	FILE* file = fopen(path.c_str(), "rb");
	ASSERT_NE(file, nullptr);
	gdImagePtr shot = gdImageCreateFromJpeg(file);
	fclose(file);
	ASSERT_NE(shot, nullptr);
	EXPECT_EQ(gdImageSX(shot), 800);
	EXPECT_EQ(gdImageSY(shot), 600);
	int top = gdImageGetPixel(shot, 400, 0);
	int middle = gdImageGetPixel(shot, 400, 300);
	int bottom = gdImageGetPixel(shot, 400, 599);
	gdImageDestroy(shot);
	std::filesystem::remove_all(folder);

	EXPECT_GT(gdTrueColorGetRed(top), 220);
	EXPECT_LT(gdTrueColorGetBlue(top), 40);
	EXPECT_LT(gdTrueColorGetRed(middle) + gdTrueColorGetGreen(middle) + gdTrueColorGetBlue(middle), 30);
	EXPECT_GT(gdTrueColorGetBlue(bottom), 220);
	EXPECT_LT(gdTrueColorGetRed(bottom), 40);
}

TEST_P(DrawTest, FailedScreenShotLeavesTheFileOfItsNameAlone) {
	renderer->PutRect(0, 0, 800, 600);
	std::string folder = TempFolder();
	ASSERT_FALSE(folder.empty());
	// A name the folder takes whose longer sibling, where the picture is written
	// first, it does not: the save fails while a file of the name stands.
	std::string path = folder + "/" + std::string(246, 'a') + ".jpg";
	FILE* old = fopen(path.c_str(), "wb");
	ASSERT_NE(old, nullptr);
	fputs("an older picture", old);
	fclose(old);

	EXPECT_FALSE(renderer->ScreenShot(path));

	char kept[32] = {};
	FILE* file = fopen(path.c_str(), "rb");
	ASSERT_NE(file, nullptr) << "the failed save removed the file";
	EXPECT_EQ(fread(kept, 1, sizeof(kept) - 1, file), 16u);
	fclose(file);
	EXPECT_STREQ(kept, "an older picture");
	std::filesystem::remove_all(folder);
}

TEST_P(DrawTest, OpenGLFrameBufferHoldsColourOnly) {
	if (GetParam() == API_DIRECT3D)
		GTEST_SKIP() << "the device's back buffer is set up without a depth buffer already";
	// Nothing is drawn with a depth or stencil test: a buffer of either would only be
	// cleared and carried through every frame by a software rasterizer.
	GLint depth = -1, stencil = -1, red = 0, alpha = 0;
	glGetIntegerv(GL_DEPTH_BITS, &depth);
	glGetIntegerv(GL_STENCIL_BITS, &stencil);
	glGetIntegerv(GL_RED_BITS, &red);
	glGetIntegerv(GL_ALPHA_BITS, &alpha);
	EXPECT_EQ(depth, 0);
	EXPECT_EQ(stencil, 0);
	EXPECT_EQ(red, 8);
	EXPECT_EQ(alpha, 8);
}

// The window's draws leave OpenGL as other code finds it between them, whatever
// the last of a batch needed: no program, no sampler, textures on and modulating,
// no vertex arrays, and the window's colour current.
TEST_P(DrawTest, OpenGLStateAfterABatchIsTheUsualOne) {
	if (GetParam() == API_DIRECT3D)
		GTEST_SKIP() << "OpenGL state";
	std::vector<unsigned char> texels = Solid(40, 40, 200, 100, 50);
	AD2D_Image picture;
	picture.Create(40, 40, texels.data());
	struct Last {
		const char* what;
		std::function<void()> draw;
	};
	const Last lasts[] = {
		{ "a colour", [&] { renderer->PutRect(5, 5, 30, 30); } },
		{ "white texels on pixels", [&] { renderer->PutImage(50, 5, picture); } },
		{ "tinted texels on pixels", [&] {
			AD2D_Window::SetColor(0.5f, 1, 1, 1);
			renderer->PutImage(100, 5, picture);
		} },
		{ "tinted texels scaled", [&] {
			AD2D_Window::SetColor(0.5f, 1, 1, 1);
			renderer->PutImage(150.0f, 5.0f, 230.0f, 85.0f, picture);
		} },
		{ "white texels without programs", [&] {
			AD2D_Window::UseProgramsGL(false);
			renderer->PutImage(250, 5, picture);
		} },
	};
	for (const Last& last : lasts) {
		SCOPED_TRACE(last.what);
		// Runs of every kind before the last.
		for (const Last& other : lasts)
			other.draw();
		AD2D_Window::UseProgramsGL(true);
		AD2D_Window::SetColor(1, 1, 1, 1);
		last.draw();
		AD2D_Window::UseProgramsGL(true);
		AD2D_Window::SetColor(0.25f, 0.5f, 0.75f, 1);
		AD2D_Window::FlushGL();

		GLint program = -1, sampler = -1, mode = 0;
		glGetIntegerv(GL_CURRENT_PROGRAM, &program);
		glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
		glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
		EXPECT_EQ(program, 0);
		EXPECT_EQ(sampler, 0);
		EXPECT_EQ(mode, GL_MODULATE);
		EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
		EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
		EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
		EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
		GLfloat colour[4] = { 0, 0, 0, 0 };
		glGetFloatv(GL_CURRENT_COLOR, colour);
		EXPECT_FLOAT_EQ(colour[0], 0.25f);
		EXPECT_FLOAT_EQ(colour[2], 0.75f);
		AD2D_Window::SetColor(1, 1, 1, 1);
	}
}

// Other code that draws through the window in its own projection of a unit to a
// pixel (the scene drawn into its texture) gets the pixels the window's own draws give.
TEST_P(DrawTest, OpenGLDrawsOfOtherCodeInPixelsShowAsTheWindowsOwn) {
	if (GetParam() == API_DIRECT3D)
		GTEST_SKIP() << "OpenGL's projection";
	std::vector<unsigned char> pixels = DistinctTexels(24, 20, 7);
	AD2D_Image small, big;
	small.Create(24, 20, pixels.data());
	std::vector<unsigned char> bigPixels = DistinctTexels(40, 36, 8);
	big.Create(40, 36, bigPixels.data());
	auto draw = [&]() {
		AD2D_Window::SetColor(0.2f, 0.6f, 0.4f, 1);
		renderer->PutRect(0, 0, 200, 80);
		AD2D_Window::SetColor(1, 1, 1, 1);
		renderer->PutImage(10, 10, small);
		renderer->PutImage(40, 10, big);
		AD2D_Window::SetColor(1, 0.5f, 0.25f, 0.75f);
		renderer->PutImage(90, 10, small);
		renderer->PutImage(120.0f, 10.0f, 170.0f, 70.0f, big);
		AD2D_Window::SetColor(0, 0, 1, 0.5f);
		renderer->PutRect(30, 40, 100, 60);
		AD2D_Window::SetColor(1, 1, 1, 1);
	};
	// Drawn twice first: the software rasterizer's faster path serves shaders it has seen.
	for (int k = 0; k < 2; k++)
		draw();
	AD2D_Window::FlushGL();
	renderer->ClearBuffers();
	draw();
	ReadFrame();
	std::vector<uint8_t> own = FrameRGB(0, 0, 200, 80);

	renderer->ClearBuffers();
	AD2D_Window::FlushGL();
	glViewport(0, 0, width, height);
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	gluOrtho2D(0.0, (double)width, (double)height, 0.0);
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
	AD2D_Window::BeginForeignGL();
	draw();
	AD2D_Window::EndForeignGL();
	renderer->SetViewport(0, 0, width, height);
	ReadFrame();
	std::vector<uint8_t> other = FrameRGB(0, 0, 200, 80);
	// Within the reference pictures' tolerance: the software rasterizer rounds filtered
	// texels apart on its two paths, and which one a block takes depends on its draws.
	ASSERT_EQ(own.size(), other.size());
	int most = 0;
	size_t where = 0;
	for (size_t i = 0; i < own.size(); i++)
		if (abs((int)own[i] - (int)other[i]) > most) {
			most = abs((int)own[i] - (int)other[i]);
			where = i;
		}
	EXPECT_LE(most, 3) << "at (" << (where / 3) % 200 << ", " << (where / 3) / 200 << ")";
}

TEST_P(DrawTest, TextureWorkOffTheMainThreadIsHandedOver) {
	if (GetParam() == API_DIRECT3D)
		GTEST_SKIP() << "Direct3D textures are made on the calling thread";
	std::deque<std::function<void()>> queue;
	std::mutex queueLock;
	AD2D_Window::SetTaskPoster([&](std::function<void()> task) {
		std::lock_guard<std::mutex> lock(queueLock);
		queue.push_back(task);
	});
	auto runQueue = [&]() {
		std::deque<std::function<void()>> tasks;
		{
			std::lock_guard<std::mutex> lock(queueLock);
			tasks.swap(queue);
		}
		for (auto& task : tasks)
			task();
	};

	std::vector<unsigned char> pixels = Solid(3, 2, 255, 0, 255);
	AD2D_Image image;
	AD2D_Image* gone = new AD2D_Image();
	std::thread worker([&]() {
		image.Create(3, 2, pixels.data());
		image.CreateAlphaMask(255, 0, 255, 0);
		gone->Create(3, 2, pixels.data());
	});
	worker.join();
	EXPECT_EQ(image.GetWidth(), 3);
	EXPECT_EQ(image.texture, 0u);

	// Work for an image destroyed before the main thread got to it is dropped.
	delete gone;
	runQueue();
	ASSERT_NE(image.texture, 0u);
	std::vector<unsigned char> texture = TextureOf(image);
	unsigned char first[4] = { 255, 0, 255, 0 };
	EXPECT_EQ(memcmp(texture.data(), first, 4), 0);

	// Freeing on another thread hands the texture's deletion over as well (a picture
	// too big to share a page has a texture of its own).
	unsigned int name = image.texture;
	std::vector<unsigned char> wide = Solid(AD2D_Image::atlasCellSide + 8, 2, 255, 0, 255);
	AD2D_Image* other = new AD2D_Image();
	other->Create(AD2D_Image::atlasCellSide + 8, 2, wide.data());
	unsigned int otherName = other->texture;
	ASSERT_LT(other->atlasCell, 0);
	std::thread freer([&]() { delete other; });
	freer.join();
	EXPECT_EQ(glIsTexture(otherName), GL_TRUE);
	runQueue();
	EXPECT_EQ(glIsTexture(otherName), GL_FALSE);
	EXPECT_EQ(glIsTexture(name), GL_TRUE);

	// A small picture's place on a shared page is given back on the main thread only:
	// until then a new picture takes another place, afterwards that one.
	AD2D_Image* small = new AD2D_Image();
	small->Create(3, 2, pixels.data());
	ASSERT_GE(small->atlasCell, 0);
	int place = small->atlasCell;
	std::thread smallFreer([&]() { delete small; });
	smallFreer.join();
	AD2D_Image before;
	before.Create(3, 2, pixels.data());
	EXPECT_NE(before.atlasCell, place);
	runQueue();
	AD2D_Image after;
	after.Create(3, 2, pixels.data());
	EXPECT_EQ(after.atlasCell, place);
	EXPECT_EQ(glIsTexture(after.texture), GL_TRUE);

	// Without a way to the main thread nothing is touched.
	AD2D_Window::SetTaskPoster(nullptr);
	AD2D_Image orphan;
	std::thread lonely([&]() { orphan.Create(3, 2, pixels.data()); });
	lonely.join();
	EXPECT_EQ(orphan.texture, 0u);
}

INSTANTIATE_TEST_SUITE_P(Interfaces, DrawTest, ::testing::Values(API_OPENGL, API_DIRECT3D), RendererTestName);

TEST(AD2DCreateTest, FallsBackOrFails) {
	// A window made without OpenGL can carry no context: the renderer falls back to Direct3D.
	{
		TestGLWindow plain(320, 240, false);
		ASSERT_NE(plain.hWnd, nullptr);
		HWND hWnd = plain.hWnd;
		AD2D_Window renderer;
		EXPECT_TRUE(renderer.Create(hWnd, 0, 0, 320, 240, 32, API_OPENGL));
		EXPECT_EQ(AD2D_Window::_mode, API_DIRECT3D);
		EXPECT_EQ(renderer.GetHRC(), nullptr);
		EXPECT_NE(renderer.GetD3DDEV(), nullptr);
		EXPECT_EQ(AD2D_Window::GetPointer(), &renderer);
	}
	AD2D_Window::_mode = API_OPENGL;
	// Asked for Direct3D, a renderer gets it, on the window it was given.
	{
		TestGLWindow window(320, 240);
		ASSERT_NE(window.hWnd, nullptr);
		HWND hWnd = window.hWnd;
		AD2D_Window renderer(hWnd, 10, 20, 320, 240, 32, API_DIRECT3D);
		EXPECT_EQ(AD2D_Window::GetPointer(), &renderer);
		EXPECT_EQ(AD2D_Window::_mode, API_DIRECT3D);
		EXPECT_NE(renderer.GetD3DBackBuffer(), nullptr);
		POINT pos = renderer.GetWindowPos();
		EXPECT_EQ(pos.x, 10);
		EXPECT_EQ(pos.y, 20);
		int w = 0, h = 0;
		PlatformGetClientSize(hWnd, &w, &h);
		EXPECT_EQ(w, 320);
		EXPECT_EQ(h, 240);
	}
	AD2D_Window::_mode = API_OPENGL;
	EXPECT_EQ(AD2D_Window::GetPointer(), nullptr);
}


// Direct3D alone: what the device is handed and what it makes of it.

class Direct3DTest : public RendererTest {
protected:
	// The vertices the last primitive wrote into the shared buffer.
	std::vector<D3DCUSTOMVERTEX> Vertices(size_t count) {
		std::vector<D3DCUSTOMVERTEX> out(count);
		void* data = NULL;
		EXPECT_EQ(renderer->GetD3DVB()->Lock(0, (UINT)(count * sizeof(D3DCUSTOMVERTEX)), &data, D3DLOCK_READONLY), D3D_OK);
		memcpy(out.data(), data, count * sizeof(D3DCUSTOMVERTEX));
		renderer->GetD3DVB()->Unlock();
		return out;
	}

	DWORD RenderState(D3DRENDERSTATETYPE state) {
		DWORD value = 0;
		renderer->GetD3DDEV()->GetRenderState(state, &value);
		return value;
	}

	// A font of the glyph sheet: eight pixels a glyph but the space (4) and
	// 'H' (12, wider than its cell).
	void MakeGlyphFont(AD2D_Font& font, const std::vector<unsigned char>& sheet) {
		font.Create(128, 128, sheet.data());
		unsigned char* widths = new unsigned char[512];
		for (int c = 0; c < 256; c++) {
			widths[c * 2] = (unsigned char)(c == ' ' ? 4 : (c == 'H' ? 12 : 8));
			widths[c * 2 + 1] = 0;
		}
		font.ReadWidthMap_(widths, 512);
		ASSERT_EQ(font.realSize, 8);
	}

	// The quads of MakeTextQuads, every one of them drawn by hand, moved by
	// the viewport's corner: the pixels the renderer's text must give.
	void DrawTextQuads(AD2D_Font& font, float x, float y, float size, const char* text, const std::string* colors, bool border) {
		std::vector<AD2D_Quad> quads;
		AD2D_Window::MakeTextQuads(quads, x, y, size, font, text, colors, border);
		AD2D_Viewport vp = renderer->GetCurrentViewport();
		void* data = NULL;
		ASSERT_EQ(renderer->GetD3DVB()->Lock(0, (UINT)(quads.size() * 6 * sizeof(D3DCUSTOMVERTEX)), &data, 0), D3D_OK);
		D3DCUSTOMVERTEX* vertices = (D3DCUSTOMVERTEX*)data;
		static const int order[6] = { 0, 1, 2, 0, 2, 3 };
		for (size_t i = 0; i < quads.size(); i++)
			for (int k = 0; k < 6; k++) {
				const AD2D_Vertex& v = quads[i].v[order[k]];
				vertices[i * 6 + k] = { v.x + (float)vp.startX, v.y + (float)vp.startY, 0.0f, 1.0f,
					AD2D_ColorToARGB(v.color), v.u, v.v };
			}
		renderer->GetD3DVB()->Unlock();
		IDirect3DDevice9* device = renderer->GetD3DDEV();
		device->SetTexture(0, font.textureD3D);
		device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, (UINT)(quads.size() * 2));
	}
};

TEST_P(Direct3DTest, ColourBytesWrapInsteadOfClamping) {
	AD2D_Window::SetBlendFunc(BLEND_ONE, BLEND_ZERO);
	AD2D_Window::SetColor(0.5f, 0.5f, 0.5f, 1);
	renderer->PutRect(0, 0, 10, 10);
	EXPECT_EQ(Vertices(1)[0].color, 0xFF7F7F7Fu);
	// 1.5 * 255 = 382.5: 382 keeps its low byte, 126.
	AD2D_Window::SetColor(1.5f, 0, 0, 1);
	renderer->PutRect(20, 0, 30, 10);
	std::vector<D3DCUSTOMVERTEX> fan = Vertices(4);
	for (const D3DCUSTOMVERTEX& v : fan)
		EXPECT_EQ(v.color, 0xFF7E0000u);
	ReadFrame();
	EXPECT_TRUE(PixelNear(5, 5, 127, 127, 127, 0));
	EXPECT_TRUE(PixelNear(25, 5, 126, 0, 0, 0));
}

TEST_P(Direct3DTest, ImagesSampleTexelCentresThroughTheHalfTexelOffset) {
	// A 20 by 12 picture of distinct pixels in a 32 by 16 texture.
	std::vector<unsigned char> pixels(20 * 12 * 4);
	for (int y = 0; y < 12; y++)
		for (int x = 0; x < 20; x++) {
			unsigned char* p = &pixels[(y * 20 + x) * 4];
			p[0] = (unsigned char)(x * 12);
			p[1] = (unsigned char)(y * 20);
			p[2] = (unsigned char)((x * 7 + y * 13) & 0xFF);
			p[3] = 255;
		}
	AD2D_Image image;
	image.Create(20, 12, pixels.data());
	EXPECT_FLOAT_EQ(image.TexOffsetX, 1.0f / 64);
	EXPECT_FLOAT_EQ(image.TexOffsetY, 1.0f / 32);

	renderer->PutImage(10, 20, image);
	std::vector<D3DCUSTOMVERTEX> fan = Vertices(4);
	EXPECT_FLOAT_EQ(fan[0].x, 10);
	EXPECT_FLOAT_EQ(fan[0].y, 20);
	EXPECT_FLOAT_EQ(fan[2].x, 30);
	EXPECT_FLOAT_EQ(fan[2].y, 32);
	EXPECT_FLOAT_EQ(fan[0].u, 1.0f / 64);
	EXPECT_FLOAT_EQ(fan[0].v, 1.0f / 32);
	EXPECT_FLOAT_EQ(fan[2].u, 0.625f + 1.0f / 64);
	EXPECT_FLOAT_EQ(fan[2].v, 0.75f + 1.0f / 32);
	EXPECT_FLOAT_EQ(fan[0].rhw, 1);
	EXPECT_FLOAT_EQ(fan[0].z, 0);

	// With the filter linear, every pixel is exactly its own texel.
	ReadFrame();
	for (int y = 0; y < 12; y++)
		for (int x = 0; x < 20; x++) {
			const unsigned char* p = &pixels[(y * 20 + x) * 4];
			ASSERT_TRUE(PixelNear(10 + x, 20 + y, p[0], p[1], p[2], 0));
		}
	EXPECT_TRUE(PixelNear(30, 25, 0, 0, 0, 0));
}

TEST_P(Direct3DTest, NegativeViewportOriginIsCutForTheDevice) {
	renderer->SetViewport(-20, 5, 100, 100);
	D3DVIEWPORT9 vp;
	renderer->GetD3DDEV()->GetViewport(&vp);
	EXPECT_EQ(vp.X, 0u);
	EXPECT_EQ(vp.Y, 5u);
	EXPECT_EQ(vp.Width, 80u);
	EXPECT_EQ(vp.Height, 100u);
	EXPECT_EQ(renderer->GetCurrentViewport().startX, -20);

	// A vertex at viewport x 30 is written at window x 10.
	renderer->PutRect(30, 10, 31, 11);
	EXPECT_FLOAT_EQ(Vertices(1)[0].x, 10);
	EXPECT_FLOAT_EQ(Vertices(1)[0].y, 15);
	ReadFrame();
	EXPECT_TRUE(PixelNear(10, 15, 255, 255, 255, 0));

	// Wholly left of the window: nothing is left of it.
	renderer->SetViewport(-200, -10, 100, 5);
	renderer->GetD3DDEV()->GetViewport(&vp);
	EXPECT_EQ(vp.Width, 0u);
	EXPECT_EQ(vp.Height, 0u);
}

TEST_P(Direct3DTest, ImagesAtTheViewportsEdgesDrawWhatLiesInside) {
	// An opaque picture of one colour, so that every pixel drawn shows.
	std::vector<unsigned char> pixels = Solid(4, 4, 200, 100, 50);
	AD2D_Image image;
	image.Create(4, 4, pixels.data());

	// The viewport is window pixels 100 to 149 by 100 to 139. A place at (x, y)
	// draws the pixels whose centres (whole viewport coordinates) lie in
	// [x, x + 4) by [y, y + 4), and only those inside the viewport.
	struct Place { float x, y; };
	auto check = [&](const std::vector<Place>& places, const char* how) {
		ReadFrame();
		auto covers = [](float from, int at) { return from <= (float)at && (float)at < from + 4.0f; };
		for (int py = 90; py < 150; py++)
			for (int px = 90; px < 160; px++) {
				bool inside = false;
				for (const Place& p : places)
					inside = inside || (covers(p.x, px - 100) && covers(p.y, py - 100));
				inside = inside && px >= 100 && px < 150 && py >= 100 && py < 140;
				ASSERT_TRUE(inside ? PixelNear(px, py, 200, 100, 50, 0) : PixelNear(px, py, 0, 0, 0, 0))
					<< how << " at " << places[0].x << ", " << places[0].y << ": pixel " << px << ", " << py;
			}
	};
	const Place cases[] = {
		{ -3.6f, 10 }, { -4.0f, 10 }, { -4.4f, 10 }, { -5.0f, 10 }, { -3.0f, 10 },
		{ 48.6f, 10 }, { 49.0f, 10 }, { 49.5f, 10 }, { 50.0f, 10 },
		{ 10, -3.6f }, { 10, -4.0f }, { 10, -4.4f }, { 10, -3.0f },
		{ 10, 38.6f }, { 10, 39.0f }, { 10, 39.5f }, { 10, 40.0f },
		{ -3.0f, -3.0f }, { 49.0f, 39.0f },
	};
	for (const Place& c : cases) {
		renderer->ClearBuffers();
		renderer->SetViewport(100, 100, 50, 40);
		renderer->PutImage(c.x, c.y, c.x + 4, c.y + 4, image);
		check({ c }, "image");
		if (c.x != (float)(int)c.x || c.y != (float)(int)c.y)
			continue;
		// Places a step apart both ways on each side of the case's.
		renderer->ClearBuffers();
		renderer->PutImageGrid((int)c.x - 6, (int)c.y - 6, 6, 6, 3, 3, image);
		std::vector<Place> grid;
		for (int i = 0; i < 3; i++)
			for (int j = 0; j < 3; j++)
				grid.push_back({ c.x - 6 + 6 * i, c.y - 6 + 6 * j });
		check(grid, "grid");
	}

	// A render target set again brings the device a viewport over all of it,
	// while the renderer keeps its own: the device's viewport decides.
	renderer->ClearBuffers();
	renderer->SetViewport(100, 100, 50, 40);
	ASSERT_EQ(renderer->GetD3DDEV()->SetRenderTarget(0, renderer->GetD3DBackBuffer()), D3D_OK);
	renderer->PutImage(60.0f, 10.0f, 64.0f, 14.0f, image);
	renderer->PutImageGrid(60, 20, 4, 4, 2, 1, image);
	ReadFrame();
	EXPECT_TRUE(PixelNear(160, 110, 200, 100, 50, 0));
	EXPECT_TRUE(PixelNear(163, 113, 200, 100, 50, 0));
	EXPECT_TRUE(PixelNear(160, 120, 200, 100, 50, 0));
	EXPECT_TRUE(PixelNear(167, 123, 200, 100, 50, 0));
	EXPECT_TRUE(PixelNear(168, 120, 0, 0, 0, 0));
	renderer->SetViewport(0, 0, width, height);
}

TEST_P(Direct3DTest, ResizeMakesABackBufferOfTheNewSize) {
	renderer->ResizeWindow(1024, 768);
	D3DSURFACE_DESC desc;
	ASSERT_EQ(renderer->GetD3DBackBuffer()->GetDesc(&desc), D3D_OK);
	EXPECT_EQ(desc.Width, 1024u);
	EXPECT_EQ(desc.Height, 768u);
	AD2D_Viewport whole;
	whole.Create(0, 0, 1023, 767);
	EXPECT_EQ(renderer->GetCurrentViewport(), whole);

	// The new back buffer is the render target, and a scene is open on it.
	renderer->ClearBuffers();
	renderer->PutRect(1000, 700, 1024, 768);
	D3DLOCKED_RECT locked;
	ASSERT_EQ(renderer->GetD3DBackBuffer()->LockRect(&locked, NULL, D3DLOCK_READONLY), D3D_OK);
	const unsigned char* corner = (const unsigned char*)locked.pBits + 767 * locked.Pitch + 1023 * 4;
	EXPECT_EQ(corner[0], 255);
	EXPECT_EQ(corner[2], 255);
	renderer->GetD3DBackBuffer()->UnlockRect();
	renderer->SwapBuffers();
	renderer->ResizeWindow(width, height);
}

TEST_P(Direct3DTest, BlendFactorNumbers) {
	struct Case {
		int src, dst;
		DWORD d3dSrc, d3dDst;
	} cases[] = {
		{ BLEND_SRCALPHA, BLEND_INVSRCALPHA, 5, 6 },
		{ BLEND_DSTALPHA, BLEND_INVDSTALPHA, 7, 8 },
		{ BLEND_DSTCOLOR, BLEND_INVDSTCOLOR, 9, 10 },
		{ BLEND_ZERO, BLEND_SRCCOLOR, 1, 3 },
		{ BLEND_ONE, BLEND_INVSRCCOLOR, 2, 4 },
	};
	// The set-up leaves the normal pair.
	EXPECT_EQ(RenderState(D3DRS_SRCBLEND), 5u);
	EXPECT_EQ(RenderState(D3DRS_DESTBLEND), 6u);
	EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), (DWORD)TRUE);
	EXPECT_EQ(RenderState(D3DRS_CULLMODE), (DWORD)D3DCULL_NONE);
	for (const Case& c : cases) {
		AD2D_Window::SetBlendFunc(c.src, c.dst);
		EXPECT_EQ(RenderState(D3DRS_SRCBLEND), c.d3dSrc) << c.src;
		EXPECT_EQ(RenderState(D3DRS_DESTBLEND), c.d3dDst) << c.dst;
	}
}

TEST_P(Direct3DTest, PointSizeStaysAndLinesFollowTheViewport) {
	renderer->PutPoint(20, 20, 4);
	DWORD bits = RenderState(D3DRS_POINTSIZE);
	float size;
	memcpy(&size, &bits, 4);
	EXPECT_EQ(size, 4.0f);
	ReadFrame();
	// A square point: pixels 18 to 21 both ways.
	EXPECT_TRUE(PixelNear(18, 18, 255, 255, 255, 0));
	EXPECT_TRUE(PixelNear(21, 21, 255, 255, 255, 0));
	EXPECT_TRUE(PixelNear(22, 20, 0, 0, 0, 0));

	// A line in a viewport of its own lands where OpenGL puts it.
	renderer->SetViewport(100, 200, 50, 50);
	renderer->PutLine(5, 10.5f, 25, 10.5f, 1);
	renderer->SetViewport(0, 0, width, height);
	ReadFrame();
	EXPECT_TRUE(PixelNear(110, 210, 255, 255, 255, 0));
	EXPECT_TRUE(PixelNear(110, 209, 0, 0, 0, 0));
	EXPECT_TRUE(PixelNear(110, 211, 0, 0, 0, 0));
}

TEST_P(Direct3DTest, TexturesAreMadeOnAnyThread) {
	// The device is safe to call from other threads: no hand-over is needed.
	std::vector<unsigned char> pixels = Solid(3, 2, 255, 0, 255);
	AD2D_Image image;
	std::thread worker([&]() {
		image.Create(3, 2, pixels.data());
		image.CreateAlphaMask(255, 0, 255, 0);
	});
	worker.join();
	ASSERT_NE(image.textureD3D, nullptr);
	std::vector<unsigned char> texture = TextureOf(image);
	unsigned char first[4] = { 255, 0, 255, 0 };
	EXPECT_EQ(memcmp(texture.data(), first, 4), 0);
	// Outside the picture the mask is transparent too.
	EXPECT_EQ(texture[3 * 4 + 3], 0);
	std::thread freer([&]() { image.Create(3, 2, (IDirect3DTexture9*)NULL); });
	freer.join();
	EXPECT_EQ(image.textureD3D, nullptr);
}

TEST_P(Direct3DTest, PresentingShowsTheFrameInTheWindow) {
	AD2D_Window::SetColor(0.2f, 0.6f, 1, 1);
	renderer->PutRect(10, 10, 20, 20);
	renderer->SwapBuffers();
	SDL_Surface* surface = SDL_GetWindowSurface(hWnd);
	ASSERT_NE(surface, nullptr);
	SDL_LockSurface(surface);
	uint32_t raw = 0;
	memcpy(&raw, (const unsigned char*)surface->pixels + 15 * surface->pitch + 15 * surface->format->BytesPerPixel, surface->format->BytesPerPixel);
	uint8_t r, g, b;
	SDL_GetRGB(raw, surface->format, &r, &g, &b);
	SDL_UnlockSurface(surface);
	EXPECT_EQ(r, 51);
	EXPECT_EQ(g, 153);
	EXPECT_EQ(b, 255);
}

// A sheet of 8 by 8 cells, transparent black but for: a column at the left
// edge of '!', at the right edge of '/' (the space's left neighbour when
// addresses wrap) and a row at the top of '0' (below the space); 'H' with
// texels inside, and 'c' red of alpha 0 all over.
std::vector<unsigned char> GlyphSheet() {
	std::vector<unsigned char> sheet(128 * 128 * 4, 0);
	auto set = [&](int x, int y, unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
		unsigned char* p = &sheet[((size_t)y * 128 + x) * 4];
		p[0] = r;
		p[1] = g;
		p[2] = b;
		p[3] = a;
	};
	auto cell = [](unsigned char c, int& x, int& y) {
		x = (c % 16) * 8;
		y = (c / 16) * 8;
	};
	int x, y;
	cell('!', x, y);
	for (int k = 0; k < 8; k++)
		set(x, y + k, 255, 255, 255, 255);
	cell('/', x, y);
	for (int k = 0; k < 8; k++)
		set(x + 7, y + k, 200, 255, 100, 255);
	cell('0', x, y);
	for (int k = 0; k < 8; k++)
		set(x + k, y, 100, 200, 255, 180);
	cell('H', x, y);
	for (int k = 1; k < 7; k++) {
		set(x + 1, y + k, 255, 255, 255, 255);
		set(x + 6, y + k, 255, 255, 255, 255);
		set(x + k, y + 4, 255, 255, 255, 120);
	}
	cell('c', x, y);
	for (int i = 0; i < 8; i++)
		for (int k = 0; k < 8; k++)
			set(x + i, y + k, 255, 0, 0, 0);
	return sheet;
}

TEST_P(Direct3DTest, TextDrawsThePixelsOfEveryGlyphQuad) {
	std::vector<unsigned char> sheet = GlyphSheet();
	AD2D_Font font;
	MakeGlyphFont(font, sheet);
	if (HasFatalFailure())
		return;
	IDirect3DDevice9* device = renderer->GetD3DDEV();

	struct Case {
		float x, y, size;
		bool border;
		int src, dst;
		DWORD address;
		// Blending off, and stage 0's alpha op when not the usual modulation.
		bool noBlend = false;
		DWORD alphaOp = 0;
	} cases[] = {
		{ 10, 10, 8, true, BLEND_SRCALPHA, BLEND_INVSRCALPHA, D3DTADDRESS_CLAMP },
		// Magnified and minified through the filter, off the pixel grid.
		{ 10.3f, 40.6f, 11.5f, true, BLEND_SRCALPHA, BLEND_INVSRCALPHA, D3DTADDRESS_CLAMP },
		{ 7.7f, 70.2f, 5, false, BLEND_SRCALPHA, BLEND_INVSRCALPHA, D3DTADDRESS_CLAMP },
		{ 10.5f, 90.5f, 9, true, BLEND_SRCALPHA, BLEND_INVSRCALPHA, D3DTADDRESS_WRAP },
		// Blends under which a texel of alpha 0 still changes the target.
		{ 10, 120, 8, true, BLEND_ONE, BLEND_ONE, D3DTADDRESS_CLAMP },
		{ 10, 140, 8, false, BLEND_DSTCOLOR, BLEND_INVSRCALPHA, D3DTADDRESS_CLAMP },
		// The source alpha blend set but off, or given the diffuse alpha alone.
		{ 10, 160, 8, true, BLEND_SRCALPHA, BLEND_INVSRCALPHA, D3DTADDRESS_CLAMP, true },
		{ 10, 180, 8, true, BLEND_SRCALPHA, BLEND_INVSRCALPHA, D3DTADDRESS_CLAMP, false, D3DTOP_SELECTARG2 },
	};
	const char* text = " ! c /  0 H a  c";
	for (const Case& c : cases) {
		device->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
		device->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
		device->SetRenderState(D3DRS_ALPHABLENDENABLE, c.noBlend ? FALSE : TRUE);
		device->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alphaOp != 0 ? c.alphaOp : D3DTOP_MODULATE);
		AD2D_Window::SetColor(0.4f, 0.4f, 0.4f, 1);
		AD2D_Window::SetBlendFunc(BLEND_ONE, BLEND_ZERO);
		renderer->PutRect(0, 0, 300, 200);
		AD2D_Window::SetBlendFunc(c.src, c.dst);
		AD2D_Window::SetColor(1, 0.8f, 0.6f, 0.9f);
		DrawTextQuads(font, c.x, c.y, c.size, text, NULL, c.border);
		ReadFrame();
		std::vector<unsigned char> expected = frame;

		AD2D_Window::SetBlendFunc(BLEND_ONE, BLEND_ZERO);
		AD2D_Window::SetColor(0.4f, 0.4f, 0.4f, 1);
		renderer->PutRect(0, 0, 300, 200);
		AD2D_Window::SetBlendFunc(c.src, c.dst);
		AD2D_Window::SetColor(1, 0.8f, 0.6f, 0.9f);
		renderer->Print(c.x, c.y, c.size, font, text, c.border);
		ReadFrame();
		EXPECT_EQ(frame, expected) << "text at " << c.x << ", " << c.y << " size " << c.size;
	}
	device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
	device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
	AD2D_Window::SetBlendFunc(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
	device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
	device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);

	// A sheet written anew is looked at anew: the space drawn once clear is not any more.
	for (int y = 16; y < 24; y++)
		for (int x = 0; x < 4; x++)
			memset(&sheet[((size_t)y * 128 + x) * 4], 255, 4);
	renderer->ClearBuffers();
	AD2D_Window::SetColor(1, 1, 1, 1);
	renderer->Print(20, 20, 8, font, " ", false);
	font.Update(sheet.data());
	renderer->Print(40, 20, 8, font, " ", false);
	ReadFrame();
	EXPECT_TRUE(PixelNear(21, 21, 0, 0, 0, 0));
	EXPECT_TRUE(PixelNear(41, 21, 255, 255, 255, 0));
}

TEST_P(Direct3DTest, ColouredTextInAViewportDrawsThePixelsOfEveryGlyphQuad) {
	std::vector<unsigned char> sheet = GlyphSheet();
	AD2D_Font font;
	MakeGlyphFont(font, sheet);
	if (HasFatalFailure())
		return;

	const char* text = "H! c/0H  !!Hc0";
	struct Case {
		int vx, vy;
		float x, y, size;
		bool border;
		std::string colors;
	} cases[] = {
		// Colours changing from glyph to glyph, a run of one colour, black (zero bytes).
		{ 0, 0, 10, 10, 8, true, std::string("\x05\x05\x1e\x00\xb4\xb4\xb4\x00\x00\x23\x05\x1e\x1e\xd7", 14) },
		// Shorter than the text: the rest is white.
		{ 13, 21, 7.5f, 30.25f, 11, true, std::string("\x1e\x05\x1e", 3) },
		{ -9, 40, 20.5f, 9, 9, false, std::string("\x23\x00\x23\xb4\x05", 5) },
		{ 30, -6, 0, 12, 8, false, std::string() },
	};
	for (const Case& c : cases) {
		renderer->SetViewport(c.vx, c.vy, 260, 150);
		AD2D_Window::SetBlendFunc(BLEND_ONE, BLEND_ZERO);
		AD2D_Window::SetColor(0.4f, 0.4f, 0.4f, 1);
		renderer->PutRect(0, 0, 300, 200);
		AD2D_Window::SetBlendFunc(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
		AD2D_Window::SetColor(1, 0.8f, 0.6f, 0.9f);
		DrawTextQuads(font, c.x, c.y, c.size, text, &c.colors, c.border);
		ReadFrame();
		std::vector<unsigned char> expected = frame;

		AD2D_Window::SetBlendFunc(BLEND_ONE, BLEND_ZERO);
		AD2D_Window::SetColor(0.4f, 0.4f, 0.4f, 1);
		renderer->PutRect(0, 0, 300, 200);
		AD2D_Window::SetBlendFunc(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
		AD2D_Window::SetColor(1, 0.8f, 0.6f, 0.9f);
		renderer->CPrint(c.x, c.y, c.size, font, text, c.colors, c.border);
		ReadFrame();
		EXPECT_EQ(frame, expected) << "text at " << c.x << ", " << c.y << " in a viewport at " << c.vx << ", " << c.vy;
	}
}

// A picture sets its texture only when the device holds another:
// one set on the device behind the renderer's back, or taken off, between two
// draws of the same picture is replaced again.
TEST_P(Direct3DTest, PicturesDrawTheirOwnTextureWhateverTheDeviceHolds) {
	auto solid = [](unsigned char r, unsigned char g, unsigned char b) {
		std::vector<unsigned char> pixels(4 * 4 * 4);
		for (size_t i = 0; i < pixels.size(); i += 4) {
			pixels[i] = r;
			pixels[i + 1] = g;
			pixels[i + 2] = b;
			pixels[i + 3] = 255;
		}
		return pixels;
	};
	std::vector<unsigned char> red = solid(255, 0, 0), blue = solid(0, 0, 255);
	AD2D_Image picture, other;
	picture.Create(4, 4, red.data());
	other.Create(4, 4, blue.data());
	IDirect3DDevice9* device = renderer->GetD3DDEV();
	struct Case {
		const char* name;
		IDirect3DTexture9* between;
	};
	const Case cases[] = { { "another texture", other.textureD3D }, { "no texture", NULL }, { "the same", picture.textureD3D } };
	float x = 0;
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		renderer->PutImage(x, 0, picture);
		device->SetTexture(0, c.between);
		renderer->PutImage(x, 10, picture);
		x += 10;
	}
	ReadFrame();
	for (int k = 0; k < 3; k++) {
		EXPECT_TRUE(PixelNear(k * 10 + 1, 1, 255, 0, 0, 0)) << cases[k].name;
		EXPECT_TRUE(PixelNear(k * 10 + 1, 11, 255, 0, 0, 0)) << cases[k].name;
	}
	device->SetTexture(0, NULL);
}

// A sprite leaves in the buffer the fan it draws, and a grid of tiles the
// triangle list: drawn again by DrawPrimitive over the same background, they
// give the same pixels bit for bit. With the buffer locked neither draws
// anything or writes the buffer.
TEST_P(Direct3DTest, SpritesAndGridsLeaveWhatTheyDrawInTheBuffer) {
	std::vector<unsigned char> pixels(6 * 5 * 4);
	for (size_t i = 0; i < pixels.size(); i++)
		pixels[i] = (unsigned char)(i % 4 == 3 ? 150 + i % 100 : i * 37 % 251);
	AD2D_Image image;
	image.Create(6, 5, pixels.data());
	IDirect3DDevice9* device = renderer->GetD3DDEV();
	struct Case {
		const char* name;
		int vx, vy;
		float x1, y1, x2, y2;
		bool textured;
		// A grid of columns by rows tiles from (x1, y1), steps of (x2, y2); 0 for a sprite.
		int columns = 0, rows = 0;
	} cases[] = {
		{ "whole pixels", 0, 0, 10, 10, 40, 35, true },
		{ "magnified off the grid", 7, 13, 3.25f, 5.5f, 60.75f, 41.125f, true },
		{ "corners reversed", -5, 4, 50, 40, 12.5f, 9, true },
		{ "a rectangle", 11, 0, 4.5f, 2, 33, 27.75f, false },
		{ "tiles edge to edge", 3, -2, 5, 7, 6, 5, true, 7, 4 },
		{ "tiles apart", -4, 6, 2, 3, 9, 8, true, 5, 3 },
		{ "a row past the viewport", 20, 9, -10, 12, 6, 5, true, 40, 1 },
	};
	auto background = [&]() {
		renderer->SetViewport(0, 0, 200, 150);
		AD2D_Window::SetBlendFunc(BLEND_ONE, BLEND_ZERO);
		AD2D_Window::SetColor(0.3f, 0.5f, 0.7f, 1);
		renderer->PutRect(0, 0, 200, 150);
	};
	auto draw = [&](const Case& c) {
		AD2D_Window::SetBlendFunc(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
		AD2D_Window::SetColor(1, 0.6f, 0.8f, 0.7f);
		if (c.columns > 0)
			renderer->PutImageGrid((int)c.x1, (int)c.y1, (int)c.x2, (int)c.y2, c.columns, c.rows, image);
		else if (c.textured)
			renderer->PutImage(c.x1, c.y1, c.x2, c.y2, image);
		else
			renderer->PutRect(c.x1, c.y1, c.x2, c.y2);
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		background();
		renderer->SetViewport(c.vx, c.vy, 150, 120);
		// The buffer marked first, vertex by vertex, so that no pair of triangles
		// past what the draw writes closes into a quad.
		size_t count = c.columns > 0 ? 6 * (size_t)c.columns * c.rows : 4;
		void* marked = NULL;
		ASSERT_EQ(renderer->GetD3DVB()->Lock(0, 0, &marked, 0), D3D_OK);
		for (size_t i = 0; i < count; i++)
			((D3DCUSTOMVERTEX*)marked)[i] = { -1.0f - (float)i, 0, 0, 1, 0, 0, 0 };
		renderer->GetD3DVB()->Unlock();
		draw(c);
		std::vector<D3DCUSTOMVERTEX> written = Vertices(count);
		// The texture it drew from: the picture's, or its grid companion's.
		IDirect3DBaseTexture9* texture = NULL;
		ASSERT_EQ(device->GetTexture(0, &texture), D3D_OK);
		ReadFrame();
		std::vector<unsigned char> drawn = frame;

		background();
		renderer->SetViewport(c.vx, c.vy, 150, 120);
		AD2D_Window::SetBlendFunc(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
		void* data = NULL;
		ASSERT_EQ(renderer->GetD3DVB()->Lock(0, 0, &data, 0), D3D_OK);
		memcpy(data, written.data(), count * sizeof(D3DCUSTOMVERTEX));
		renderer->GetD3DVB()->Unlock();
		if (c.columns > 0) {
			// The grid may have drawn fewer quads than tiles (joined, or cut by the
			// viewport): its list is the leading run whose pairs close into quads.
			size_t quads = 0;
			while (quads * 6 + 5 < count && memcmp(&written[quads * 6], &written[quads * 6 + 3], sizeof(D3DCUSTOMVERTEX)) == 0 &&
				memcmp(&written[quads * 6 + 2], &written[quads * 6 + 4], sizeof(D3DCUSTOMVERTEX)) == 0)
				quads++;
			EXPECT_GT(quads, 0u);
			device->SetTexture(0, texture);
			EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, (UINT)(quads * 2)), D3D_OK);
		} else {
			device->SetTexture(0, texture);
			EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
		}
		if (texture)
			texture->Release();
		ReadFrame();
		EXPECT_EQ(frame, drawn);
	}

	for (const Case& c : { cases[0], cases[4] }) {
		SCOPED_TRACE(c.name);
		background();
		ReadFrame();
		std::vector<unsigned char> before = frame;
		std::vector<D3DCUSTOMVERTEX> kept = Vertices(6);
		void* data = NULL;
		ASSERT_EQ(renderer->GetD3DVB()->Lock(0, 0, &data, 0), D3D_OK);
		renderer->SetViewport(c.vx, c.vy, 150, 120);
		draw(c);
		renderer->GetD3DVB()->Unlock();
		ReadFrame();
		EXPECT_EQ(frame, before) << "drawn with the buffer locked";
		std::vector<D3DCUSTOMVERTEX> after = Vertices(6);
		EXPECT_EQ(memcmp(after.data(), kept.data(), 6 * sizeof(D3DCUSTOMVERTEX)), 0) << "written with the buffer locked";
	}
	device->SetTexture(0, NULL);
}

INSTANTIATE_TEST_SUITE_P(Interfaces, Direct3DTest, ::testing::Values(API_DIRECT3D), RendererTestName);
