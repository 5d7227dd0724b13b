// What the renderer computes without a display: viewports, blend factors,
// texture sizes, colours, and the loaders' checks of their input.

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <gd.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "media/ad2d.h"
#include "media/ad2d_private.h"
#include "support/log_capture.h"
#include "support/picture.h"
#include "support/temp_tree.h"

namespace {

// Switches the static interface mode for one test and back.
class ModeScope {
public:
	explicit ModeScope(APIMode mode) : saved(AD2D_Window::_mode) { AD2D_Window::_mode = mode; }
	~ModeScope() { AD2D_Window::_mode = saved; }
private:
	APIMode saved;
};

unsigned char* CopyToArray(const std::vector<unsigned char>& bytes) {
	unsigned char* data = new unsigned char[bytes.size()];
	memcpy(data, bytes.data(), bytes.size());
	return data;
}

// A 24-bit bitmap as the in-memory reader takes it: 54 header bytes, then rows
// of blue, green, red back to back.
std::vector<unsigned char> MakeBMP(uint32_t width, uint32_t height, uint16_t bits, size_t pixelBytes) {
	std::vector<unsigned char> data(54 + pixelBytes, 0);
	data[0] = 'B';
	data[1] = 'M';
	for (int i = 0; i < 4; i++) {
		data[18 + i] = (unsigned char)(width >> (8 * i));
		data[22 + i] = (unsigned char)(height >> (8 * i));
	}
	data[28] = (unsigned char)bits;
	data[29] = (unsigned char)(bits >> 8);
	return data;
}

}

TEST(AD2DViewportTest, CreateFromInclusiveCorners) {
	struct Case {
		int32_t tX, tY, bX, bY;
		int32_t width, height;
	} cases[] = {
		{ 0, 0, 799, 599, 800, 600 },
		{ 10, 10, 9, 9, 0, 0 },
		{ -20, 5, 79, 104, 100, 100 },
		{ 5, 5, 5, 5, 1, 1 },
	};
	for (const Case& c : cases) {
		AD2D_Viewport viewport;
		viewport.Create(c.tX, c.tY, c.bX, c.bY);
		EXPECT_EQ(viewport.startX, c.tX);
		EXPECT_EQ(viewport.startY, c.tY);
		EXPECT_EQ(viewport.width, c.width) << c.tX << "," << c.bX;
		EXPECT_EQ(viewport.height, c.height) << c.tY << "," << c.bY;
	}
}

TEST(AD2DViewportTest, NewIsZeroAndComparesAllFields) {
	AD2D_Viewport zero, other;
	EXPECT_EQ(zero.startX | zero.startY | zero.width | zero.height, 0);
	EXPECT_TRUE(zero == other);

	other.Create(0, 0, 0, -1);
	EXPECT_TRUE(zero != other);
	other = zero;
	other.height = 1;
	EXPECT_FALSE(zero == other);
}

TEST(AD2DWindowTest, ConvertBlendTableOfBothInterfaces) {
	struct Case {
		int blend;
		int gl;
		int d3d;
	} cases[] = {
		{ BLEND_NONE, GL_ZERO, 0 },
		{ BLEND_ZERO, GL_ZERO, 1 },
		{ BLEND_ONE, GL_ONE, 2 },
		{ BLEND_SRCCOLOR, GL_SRC_COLOR, 3 },
		{ BLEND_INVSRCCOLOR, GL_ONE_MINUS_SRC_COLOR, 4 },
		{ BLEND_SRCALPHA, GL_SRC_ALPHA, 5 },
		{ BLEND_INVSRCALPHA, GL_ONE_MINUS_SRC_ALPHA, 6 },
		{ BLEND_DSTCOLOR, GL_DST_COLOR, 9 },
		{ BLEND_INVDSTCOLOR, GL_ONE_MINUS_DST_COLOR, 10 },
		{ BLEND_DSTALPHA, GL_DST_ALPHA, 7 },
		{ BLEND_INVDSTALPHA, GL_ONE_MINUS_DST_ALPHA, 8 },
		{ -1, 0, 0 },
		{ 11, 0, 0 },
		{ 1000, 0, 0 },
	};
	for (const Case& c : cases) {
		{
			ModeScope mode(API_OPENGL);
			EXPECT_EQ(ConvertBlend(c.blend), c.gl) << "blend " << c.blend;
		}
		{
			ModeScope mode(API_DIRECT3D);
			EXPECT_EQ(ConvertBlend(c.blend), c.d3d) << "blend " << c.blend;
		}
	}
}

TEST(AD2DWindowTest, NoRendererBeforeCreation) {
	AD2D_Window renderer;
	EXPECT_EQ(AD2D_Window::GetPointer(), nullptr);
	EXPECT_EQ(renderer.GetHRC(), nullptr);
	EXPECT_EQ(renderer.GetCurrentViewport(), AD2D_Viewport());
	COLOR color = AD2D_Window::GetColor();
	EXPECT_EQ(color.r + color.g + color.b + color.a, 4.0f);
}

TEST(AD2DWindowTest, CreateFailsWithoutAnyInterface) {
	// The caller reports the failure: the renderer's own line is a warning, which
	// leaves no crash report behind even once the game exists.
	LogCapture log;
	int fatal = 0;
	Logger::gameExists = []() { return true; };
	Logger::fatalHandler = [&fatal](std::string, std::string) { fatal++; };

	// A null window can have neither an OpenGL context nor a device.
	for (APIMode mode : { API_OPENGL, API_DIRECT3D }) {
		HWND none = nullptr;
		AD2D_Window renderer;
		EXPECT_FALSE(renderer.Create(none, 0, 0, 800, 600, 32, mode));
		EXPECT_EQ(AD2D_Window::GetPointer(), nullptr);
		EXPECT_FALSE(renderer.ScreenShot("unused.jpg"));
	}
	Logger::gameExists = nullptr;
	Logger::fatalHandler = nullptr;
	EXPECT_EQ(fatal, 0);
	EXPECT_EQ(log.Count("<WARNING> [AD2D_Window::Create] No graphics interface could be set up."), 2);
}

// The OpenGL batch's cells of 8 pixels: those that hold the pixel centres of a span,
// cut to the grid, and every cell for a span that is not a number.
TEST(AD2DCoverGridTest, SpanCellsAtEdgesFarPlacesAndNotNumbers) {
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float inf = std::numeric_limits<float>::infinity();
	struct Case {
		float a, b;
		int first, last;
	} cases[] = {
		{ 0.0f, 8.0f, 0, 0 },
		{ 8.0f, 0.0f, 0, 0 },
		{ 0.0f, 8.5f, 0, 1 },
		{ 7.5f, 8.0f, 0, 0 },
		{ 7.5f, 8.25f, 0, 1 },
		{ 8.0f, 16.0f, 1, 1 },
		{ 8.0f, 8.0f, 1, 1 },
		{ 0.25f, 0.5f, 0, 0 },
		{ -0.0f, 0.0f, 0, 0 },
		{ -9.0f, 17.0f, 0, 2 },
		{ -20.0f, -4.0f, 0, 0 },
		{ 95.0f, 96.0f, 11, 11 },
		{ 95.0f, 96.5f, 11, 11 },
		{ 100.0f, 200.0f, 11, 11 },
		{ -1e30f, 1e30f, 0, 11 },
		{ 3e9f, 4e9f, 11, 11 },
		{ -inf, inf, 0, 11 },
		{ 40.0f, inf, 5, 11 },
		{ nan, 5.0f, 0, 11 },
		{ 5.0f, nan, 0, 11 },
		{ nan, nan, 0, 11 },
	};
	for (const Case& c : cases) {
		int first = -1, last = -1;
		GLCoverSpan(c.a, c.b, 12, first, last);
		EXPECT_EQ(first, c.first) << c.a << " to " << c.b;
		EXPECT_EQ(last, c.last) << c.a << " to " << c.b;
	}
	// Every span of quarter places around and across a grid of 12 cells, as the
	// floor and ceiling of the ends in eighths give them.
	for (int i = -40; i <= 420; i++)
		for (int j = i; j <= 420; j += 3) {
			float a = (float)i / 4.0f, b = (float)j / 4.0f;
			int first = -1, last = -1;
			GLCoverSpan(a, b, 12, first, last);
			int low = (int)std::min(std::max(std::floor(a / 8.0), 0.0), 11.0);
			int high = std::max(low, (int)std::min(std::max(std::ceil(b / 8.0) - 1.0, 0.0), 11.0));
			ASSERT_EQ(first, low) << a << " to " << b;
			ASSERT_EQ(last, high) << a << " to " << b;
		}
}

// Whole places, as floor tells them, at the edges of what a float holds exactly.
TEST(AD2DCoverGridTest, WholePlacesAsFloorTellsThem) {
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float inf = std::numeric_limits<float>::infinity();
	struct Case {
		float v;
		bool whole;
	} cases[] = {
		{ 0.0f, true }, { -0.0f, true }, { 3.0f, true }, { -3.0f, true }, { 0.5f, false }, { -0.5f, false },
		{ -2.75f, false }, { 8388607.5f, false }, { -8388607.5f, false }, { 8388608.0f, true }, { -8388608.0f, true },
		{ 16777217.0f, true }, { 3e9f, true }, { -3e9f, true }, { 1e30f, true }, { inf, true }, { -inf, true },
		{ nan, false }, { 1e-30f, false }, { -1e-30f, false },
	};
	for (const Case& c : cases)
		EXPECT_EQ(GLWholePlace(c.v), c.whole) << c.v;
}

TEST(AD2DColorTest, ColourCube) {
	struct Case {
		uint8_t index;
		float r, g, b;
	} cases[] = {
		{ 0, 0, 0, 0 },
		{ 215, 1, 1, 1 },
		{ 86, 0.4f, 0.4f, 0.4f },
		{ 180, 1, 0, 0 },
		{ 30, 0, 1, 0 },
		{ 5, 0, 0, 1 },
		{ 216, 0, 0, 0 },
		{ 255, 0.2f, 0, 0.6f },
	};
	for (const Case& c : cases) {
		COLOR color = AD2D_Window::ConvertColorSTD(c.index);
		EXPECT_FLOAT_EQ(color.r, c.r) << (int)c.index;
		EXPECT_FLOAT_EQ(color.g, c.g) << (int)c.index;
		EXPECT_FLOAT_EQ(color.b, c.b) << (int)c.index;
		EXPECT_FLOAT_EQ(color.a, 1.0f);
		COLOR same = AD2D_Window::STD2RGB(c.index);
		EXPECT_EQ(memcmp(&color, &same, sizeof(COLOR)), 0);
	}
	// 255 folds back onto 39.
	COLOR folded = AD2D_Window::ConvertColorSTD(255), base = AD2D_Window::ConvertColorSTD(39);
	EXPECT_EQ(memcmp(&folded, &base, sizeof(COLOR)), 0);
}

TEST(AD2DColorTest, SetColorSTDKeepsItsAlpha) {
	AD2D_Window::SetColorSTD(180, 0.5f);
	COLOR color = AD2D_Window::GetColor();
	EXPECT_FLOAT_EQ(color.r, 1.0f);
	EXPECT_FLOAT_EQ(color.g, 0.0f);
	EXPECT_FLOAT_EQ(color.b, 0.0f);
	EXPECT_FLOAT_EQ(color.a, 0.5f);
	AD2D_Window::SetColor(1, 1, 1, 1);
}

TEST(AD2DColorTest, DeviceFormWrapsInsteadOfClamping) {
	EXPECT_EQ(AD2D_ColorToARGB(COLOR(0.5f, 0.5f, 0.5f, 1.0f)), 0xFF7F7F7Fu);
	// 1.5 × 255 = 382, whose low 8 bits are 126.
	EXPECT_EQ(AD2D_ColorToARGB(COLOR(1.5f, 0.0f, 0.0f, 1.0f)), 0xFF7E0000u);
	EXPECT_EQ(AD2D_ColorToARGB(COLOR(0.0f, 1.0f, 0.0f, 0.0f)), 0x0000FF00u);
	EXPECT_EQ(AD2D_ColorToARGB(COLOR(0.0f, 0.0f, 1.0f, 0.5f)), 0x7F0000FFu);
}

TEST(AD2DImageTest, AdjustSizeTakesPowersOfTwo) {
	struct Case {
		uint16_t width, height;
		uint16_t realWidth, realHeight;
	} cases[] = {
		{ 480, 352, 512, 512 },
		{ 1, 1, 1, 1 },
		{ 33, 17, 64, 32 },
		{ 32, 16, 32, 16 },
		{ 32768, 3, 32768, 4 },
	};
	for (const Case& c : cases) {
		AD2D_Image image;
		image.AdjustSize(c.width, c.height);
		EXPECT_EQ(image.GetWidth(), c.width);
		EXPECT_EQ(image.GetHeight(), c.height);
		EXPECT_EQ(image.realWidth, c.realWidth) << c.width;
		EXPECT_EQ(image.realHeight, c.realHeight) << c.height;
		EXPECT_EQ(image.TexOffsetX, 0.0f);
	}
}

TEST(AD2DImageTest, AdjustSizeIgnoresZeroAndOversizedSides) {
	AD2D_Image image;
	image.AdjustSize(20, 12);
	image.AdjustSize(0, 10);
	image.AdjustSize(10, 0);
	// A side of 32,769 would need a texture side of 65,536, which does not fit.
	image.AdjustSize(32769, 10);
	image.AdjustSize(10, 65535);
	EXPECT_EQ(image.GetWidth(), 20);
	EXPECT_EQ(image.GetHeight(), 12);
	EXPECT_EQ(image.realWidth, 32);
	EXPECT_EQ(image.realHeight, 16);
}

TEST(AD2DImageTest, HalfTexelOffsetsOnlyForDirect3D) {
	ModeScope mode(API_DIRECT3D);
	AD2D_Image image;
	image.AdjustSize(20, 12);
	EXPECT_FLOAT_EQ(image.TexOffsetX, 1.0f / 64);
	EXPECT_FLOAT_EQ(image.TexOffsetY, 1.0f / 32);
	AD2D_TexCoords tex = image.GetTexCoords();
	EXPECT_FLOAT_EQ(tex.uL, 1.0f / 64);
	EXPECT_FLOAT_EQ(tex.uR, 0.625f + 1.0f / 64);
	EXPECT_FLOAT_EQ(tex.vT, 1.0f / 32);
	EXPECT_FLOAT_EQ(tex.vB, 0.75f + 1.0f / 32);
}

// A picture that OpenGL placed on a shared page, made again for the Direct3D device (a
// process that draws with one interface and then the other), samples its own texture.
TEST(AD2DImageTest, APlaceOnAnOpenGLPageIsDroppedForDirect3D) {
	AD2D_Image image;
	image.atlasCell = 7;
	image.atlasX = 35;
	image.atlasY = 1;
	ModeScope mode(API_DIRECT3D);
	image.AdjustSize(20, 12);
	EXPECT_LT(image.atlasCell, 0);
	AD2D_TexCoords tex = image.GetTexCoords();
	EXPECT_FLOAT_EQ(tex.uL, 1.0f / 64);
	EXPECT_FLOAT_EQ(tex.uR, 0.625f + 1.0f / 64);
	EXPECT_FLOAT_EQ(tex.vT, 1.0f / 32);
	EXPECT_FLOAT_EQ(tex.vB, 0.75f + 1.0f / 32);
}

TEST(AD2DImageTest, QuadOfAPictureInsideItsTexture) {
	AD2D_Image image;
	image.AdjustSize(20, 12);
	AD2D_Quad quad = AD2D_MakeQuad(10, 20, 30, 32, image.GetTexCoords(), COLOR(1, 0, 0, 1));
	float expected[4][4] = { { 10, 20, 0, 0 }, { 30, 20, 0.625f, 0 }, { 30, 32, 0.625f, 0.75f }, { 10, 32, 0, 0.75f } };
	for (int k = 0; k < 4; k++) {
		EXPECT_FLOAT_EQ(quad.v[k].x, expected[k][0]) << k;
		EXPECT_FLOAT_EQ(quad.v[k].y, expected[k][1]) << k;
		EXPECT_FLOAT_EQ(quad.v[k].u, expected[k][2]) << k;
		EXPECT_FLOAT_EQ(quad.v[k].v, expected[k][3]) << k;
		EXPECT_EQ(quad.v[k].color.r, 1.0f);
	}
}

TEST(AD2DImageTest, LoadersRefuseBadInputAndLeaveTheImage) {
	AD2D_Image image;
	image.CreatePNG_(nullptr, 10);
	image.CreateBMP_(nullptr, 10);
	image.CreateGNP_(nullptr, 10);

	std::vector<unsigned char> garbage(100, 0x5A);
	image.CreatePNG_(CopyToArray(garbage), (unsigned int)garbage.size());
	image.CreateGNP_(CopyToArray(garbage), (unsigned int)garbage.size());
	image.CreateBMP_(CopyToArray(garbage), 40);
	image.CreatePNG("no such folder/none.png");
	image.CreateBMP("no such folder/none.bmp");
	image.CreateGNP("no such folder/none.gnp");
	EXPECT_EQ(image.GetWidth(), 0);
	EXPECT_EQ(image.realWidth, 0);
	EXPECT_EQ(image.texture, 0u);
}

TEST(AD2DImageTest, BitmapHeaderIsChecked) {
	// Without a renderer only the sizes show what the reader accepted.
	struct Case {
		uint32_t width, height;
		uint16_t bits;
		size_t pixelBytes;
		bool accepted;
	} cases[] = {
		{ 3, 2, 24, 18, true },
		{ 3, 2, 24, 17, false },      // stated size beyond the data
		{ 3, 2, 32, 24, false },      // only 24 bits
		{ 40000, 1, 24, 120000, false },  // side above 32,768
		{ 0x40000001, 4, 24, 12, false }, // a width whose pixel count overflows 32 bits
		{ 0, 2, 24, 0, false },
	};
	for (const Case& c : cases) {
		AD2D_Image image;
		std::vector<unsigned char> bmp = MakeBMP(c.width, c.height, c.bits, c.pixelBytes);
		image.CreateBMP_(CopyToArray(bmp), (unsigned int)bmp.size());
		EXPECT_EQ(image.GetWidth(), c.accepted ? c.width : 0) << c.width << "x" << c.height << " " << c.pixelBytes;
		EXPECT_EQ(image.GetHeight(), c.accepted ? c.height : 0);
	}
}

TEST(AD2DImageTest, GNPTransformRoundTrip) {
	std::vector<unsigned char> original(1000);
	for (size_t i = 0; i < original.size(); i++)
		original[i] = (unsigned char)(i * 7);
	std::vector<unsigned char> data = original;
	AD2D_Image::EncodeGNP(data.data(), (unsigned int)data.size());
	size_t changed = 0;
	for (size_t i = 0; i < data.size(); i++)
		changed += (data[i] != original[i]);
	EXPECT_GT(changed, original.size() * 9 / 10);
	// The transform depends on the position: equal bytes do not stay equal.
	std::vector<unsigned char> zeros(16, 0);
	AD2D_Image::EncodeGNP(zeros.data(), (unsigned int)zeros.size());
	EXPECT_NE(zeros[0], zeros[1]);

	AD2D_Image::DecodeGNP(data.data(), (unsigned int)data.size());
	EXPECT_EQ(data, original);
}

TEST(AD2DImageTest, PicturesTooLargeForATextureAreRefusedBeforeTheyAreDecoded) {
	// A texture's sides are the powers of two at or above the picture's.
	struct Case {
		uint32_t width, height;
		bool allowed;
	} cases[] = {
		{ 1, 1, true },
		{ 8192, 8192, true },
		{ 32768, 2048, true },
		{ 8193, 8192, false },
		{ 32768, 2049, false },
		{ 40000, 1, false },
		{ 0, 5, false },
	};
	for (const Case& c : cases)
		EXPECT_EQ(AD2D_Image::SizeAllowed(c.width, c.height), c.allowed) << c.width << "x" << c.height;

	// A hundred bytes that state 20000 by 20000 pixels, whose header is sound: the
	// decoder would make room for 1.6 GB before finding that no pixels follow.
	std::vector<unsigned char> bytes = picture::BlackPNG(33, 17);
	ASSERT_FALSE(bytes.empty());
	std::vector<unsigned char> large = bytes;
	const unsigned char stated[8] = { 0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20 };
	memcpy(&large[16], stated, sizeof(stated));
	uint32_t crc = (uint32_t)crc32(0, &large[12], 17);
	for (int i = 0; i < 4; i++)
		large[29 + i] = (unsigned char)(crc >> (24 - 8 * i));
	uint32_t width = 0, height = 0;
	ASSERT_TRUE(AD2D_Image::PNGStatedSize(large.data(), large.size(), width, height));
	EXPECT_EQ(width, 20000u);

	LogCapture log;
	TempTree tree;
	std::string path = tree.path + "/large.png";
	WriteTestFile(path, std::string(large.begin(), large.end()));
	AD2D_Image image;
	image.CreatePNG_(CopyToArray(large), (unsigned int)large.size());
	image.CreatePNG(path);
	EXPECT_EQ(image.GetWidth(), 0);
	EXPECT_EQ(log.Count("A picture of 20000 by 20000 is refused: too large for a texture."), 2);
	// The same file at its own size is read as ever.
	image.CreatePNG_(CopyToArray(bytes), (unsigned int)bytes.size());
	EXPECT_EQ(image.GetWidth(), 33);
}

TEST(AD2DImageTest, PNGSizesWithoutRenderer) {
	std::vector<unsigned char> bytes = picture::BlackPNG(33, 17);
	ASSERT_FALSE(bytes.empty());

	AD2D_Image image;
	image.CreatePNG_(CopyToArray(bytes), (unsigned int)bytes.size());
	EXPECT_EQ(image.GetWidth(), 33);
	EXPECT_EQ(image.GetHeight(), 17);
	EXPECT_EQ(image.realWidth, 64);
	EXPECT_EQ(image.realHeight, 32);
	// No renderer, no texture.
	EXPECT_EQ(image.texture, 0u);
}
