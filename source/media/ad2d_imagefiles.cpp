// Pictures from files and memory: PNG, bitmap and GNP, decoded to the red-first
// texels that AD2D_Image::Create takes.

#include "media/ad2d.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include <gd.h>

#include "core/le_read.h"
#include "core/logger.h"

void AD2D_Image::CreateFromGD(void* gdImage) {
	gdImagePtr image = (gdImagePtr)gdImage;
	int width = gdImageSX(image);
	int height = gdImageSY(image);
	if (width <= 0 || height <= 0 || !SizeAllowed((uint32_t)width, (uint32_t)height)) {
		Logger::AddLog("AD2D_Image::CreatePNG", "The picture's size is refused.", LOG_WARNING);
		return;
	}

	std::vector<unsigned char> pixels((size_t)width * height * 4);
	bool trueColor = gdImageTrueColor(image);
	for (int y = 0; y < height; y++) {
		for (int x = 0; x < width; x++) {
			int c = gdImageGetPixel(image, x, y);
			int r, g, b, a;
			if (trueColor) {
				r = (c >> 16) & 0xFF;
				g = (c >> 8) & 0xFF;
				b = c & 0xFF;
				a = (c >> 24) & 0x7F;
			}
			else {
				r = gdImageRed(image, c);
				g = gdImageGreen(image, c);
				b = gdImageBlue(image, c);
				a = gdImageAlpha(image, c) & 0x7F;
			}
			// libgd keeps alpha in 7 bits, 0 opaque and 127 transparent.
			unsigned char* p = &pixels[((size_t)y * width + x) * 4];
			p[0] = (unsigned char)r;
			p[1] = (unsigned char)g;
			p[2] = (unsigned char)b;
			p[3] = (unsigned char)((127 - a) * 255 / 127);
		}
	}
	Create((uint16_t)width, (uint16_t)height, pixels.data());
}

bool AD2D_Image::PNGStatedSize(const unsigned char* data, size_t size, uint32_t& width, uint32_t& height) {
	// The signature, then the header chunk first: its length, its name, width and height.
	static const unsigned char signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
	if (!data || size < 24 || memcmp(data, signature, 8) != 0 || memcmp(data + 12, "IHDR", 4) != 0)
		return false;
	auto bigEndian = [](const unsigned char* p) {
		return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
	};
	width = bigEndian(data + 16);
	height = bigEndian(data + 20);
	return true;
}

// Whether a PNG file's stated size may be decoded: the decoder would make room for all
// its pixels before reading them, so that a few bytes could ask for gigabytes.
static bool PNGSizeRefused(const char* where, const unsigned char* head, size_t size) {
	uint32_t width = 0, height = 0;
	return AD2D_Image::PNGStatedSize(head, size, width, height) && !AD2D_Image::SizeAllowed(width, height, where);
}

void AD2D_Image::CreatePNG_(unsigned char* data, unsigned int size) {
	if (!data)
		return;
	if (PNGSizeRefused("AD2D_Image::CreatePNG_", data, size)) {
		delete[] data;
		return;
	}
	gdImagePtr image = NULL;
	if (size > 0 && size <= (unsigned int)std::numeric_limits<int>::max())
		image = gdImageCreateFromPngPtr((int)size, data);
	delete[] data;
	if (!image) {
		Logger::AddLog("AD2D_Image::CreatePNG_", "The picture does not decode.", LOG_WARNING);
		return;
	}
	CreateFromGD(image);
	gdImageDestroy(image);
}

void AD2D_Image::CreatePNG(std::string path) {
	FILE* file = fopen(path.c_str(), "rb");
	if (!file) {
		Logger::AddLog("AD2D_Image::CreatePNG", "Cannot open \"" + path + "\".", LOG_WARNING);
		return;
	}
	unsigned char head[24];
	size_t headSize = fread(head, 1, sizeof(head), file);
	if (PNGSizeRefused("AD2D_Image::CreatePNG", head, headSize) || fseek(file, 0, SEEK_SET) != 0) {
		fclose(file);
		return;
	}
	gdImagePtr image = gdImageCreateFromPng(file);
	fclose(file);
	if (!image) {
		Logger::AddLog("AD2D_Image::CreatePNG", "\"" + path + "\" does not decode.", LOG_WARNING);
		return;
	}
	CreateFromGD(image);
	gdImageDestroy(image);
}

// Reads a whole file into an array allocation; null when it cannot.
static unsigned char* ReadWholeFile(const std::string& path, unsigned int& size) {
	size = 0;
	FILE* file = fopen(path.c_str(), "rb");
	if (!file)
		return NULL;
	unsigned char* data = NULL;
	if (fseek(file, 0, SEEK_END) == 0) {
		long length = ftell(file);
		// Pictures beyond 1 GiB are not ours to load.
		if (length > 0 && length < (1L << 30) && fseek(file, 0, SEEK_SET) == 0) {
			data = new unsigned char[length];
			if (fread(data, 1, (size_t)length, file) == (size_t)length)
				size = (unsigned int)length;
			else {
				delete[] data;
				data = NULL;
			}
		}
	}
	fclose(file);
	return data;
}

void AD2D_Image::CreateBMP(std::string path) {
	// A bitmap file as the platform's loader reads it: uncompressed 24 or 32 bits
	// per pixel, rows padded to 4 bytes, bottom-up (or top-down for a negative height).
	unsigned int size = 0;
	unsigned char* data = ReadWholeFile(path, size);
	if (!data) {
		Logger::AddLog("AD2D_Image::CreateBMP", "Cannot read \"" + path + "\".", LOG_WARNING);
		return;
	}

	bool valid = size >= 54 && data[0] == 'B' && data[1] == 'M';
	uint32_t offset = 0, compression = 0;
	int32_t width = 0, height = 0;
	uint16_t bits = 0;
	if (valid) {
		offset = ReadLE32(data + 10);
		width = (int32_t)ReadLE32(data + 18);
		height = (int32_t)ReadLE32(data + 22);
		bits = ReadLE16(data + 28);
		compression = ReadLE32(data + 30);
		valid = (bits == 24 || bits == 32) && compression == 0 && width > 0 && height != 0 && height != INT32_MIN;
	}
	bool bottomUp = height > 0;
	uint32_t rows = (uint32_t)(bottomUp ? height : -height);
	if (valid)
		valid = SizeAllowed((uint32_t)width, rows);
	uint64_t stride = valid ? (((uint64_t)width * bits / 8) + 3) / 4 * 4 : 0;
	if (valid)
		valid = (uint64_t)offset + stride * rows <= size;
	if (!valid) {
		Logger::AddLog("AD2D_Image::CreateBMP", "\"" + path + "\" is not a bitmap that can be read.", LOG_WARNING);
		delete[] data;
		return;
	}

	unsigned int step = bits / 8;
	std::vector<unsigned char> pixels((size_t)width * rows * 4);
	for (uint32_t y = 0; y < rows; y++) {
		uint32_t fileRow = bottomUp ? rows - 1 - y : y;
		const unsigned char* src = data + offset + stride * fileRow;
		unsigned char* dst = &pixels[(size_t)y * width * 4];
		for (int32_t x = 0; x < width; x++) {
			dst[x * 4 + 0] = src[x * step + 2];
			dst[x * 4 + 1] = src[x * step + 1];
			dst[x * 4 + 2] = src[x * step + 0];
			dst[x * 4 + 3] = 255;
		}
	}
	delete[] data;
	Create((uint16_t)width, (uint16_t)rows, pixels.data());
}

void AD2D_Image::CreateBMP_(unsigned char* data, unsigned int size) {
	if (!data)
		return;

	// The header is not trusted: the stated size must be there and fit a texture.
	if (size < 54) {
		Logger::AddLog("AD2D_Image::CreateBMP_", "The bitmap is shorter than its header.", LOG_WARNING);
		delete[] data;
		return;
	}
	uint32_t width = ReadLE32(data + 18);
	uint32_t height = ReadLE32(data + 22);
	uint16_t bits = ReadLE16(data + 28);
	if (bits != 24 || width == 0 || height == 0) {
		delete[] data;
		return;
	}
	if (!SizeAllowed(width, height) || 54 + (uint64_t)width * height * 3 > size) {
		Logger::AddLog("AD2D_Image::CreateBMP_", "The bitmap's stated size is refused.", LOG_WARNING);
		delete[] data;
		return;
	}

	// Rows back to back in the order the data holds them, blue, green, red.
	std::vector<unsigned char> pixels((size_t)width * height * 4);
	const unsigned char* src = data + 54;
	for (size_t i = 0; i < (size_t)width * height; i++) {
		pixels[i * 4 + 0] = src[i * 3 + 2];
		pixels[i * 4 + 1] = src[i * 3 + 1];
		pixels[i * 4 + 2] = src[i * 3 + 0];
		pixels[i * 4 + 3] = 255;
	}
	delete[] data;
	Create((uint16_t)width, (uint16_t)height, pixels.data());
}

// A GNP file is a PNG file whose byte at offset i was increased (modulo 256) by
// ((i * 131 + 71) xor (i >> 8)) & 255; loading subtracts the same amount.
static unsigned char GNPKey(uint32_t i) {
	return (unsigned char)(((i * 131u) + 71u) ^ (i >> 8));
}

void AD2D_Image::EncodeGNP(unsigned char* data, unsigned int size) {
	for (unsigned int i = 0; data && i < size; i++)
		data[i] = (unsigned char)(data[i] + GNPKey(i));
}

void AD2D_Image::DecodeGNP(unsigned char* data, unsigned int size) {
	for (unsigned int i = 0; data && i < size; i++)
		data[i] = (unsigned char)(data[i] - GNPKey(i));
}

void AD2D_Image::CreateGNP(std::string path) {
	unsigned int size = 0;
	unsigned char* data = ReadWholeFile(path, size);
	if (!data) {
		Logger::AddLog("AD2D_Image::CreateGNP", "Cannot read \"" + path + "\".", LOG_WARNING);
		return;
	}
	CreateGNP_(data, size);
}

void AD2D_Image::CreateGNP_(unsigned char* data, unsigned int size) {
	if (!data)
		return;
	DecodeGNP(data, size);
	CreatePNG_(data, size);
}
