/*
 * Moves pictures between gd images, PNG data and plain RGB bytes, and compares a frame with a
 * reference file. The comparison reads its reference through ReadPNG, so both sides have the same
 * layout of three bytes a pixel.
 */
#include "support/picture.h"

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace picture {

std::vector<uint8_t> EncodePNG(gdImagePtr image) {
	int size = 0;
	void* png = gdImagePngPtr(image, &size);
	std::vector<uint8_t> bytes;
	if (png)
		bytes.assign((uint8_t*)png, (uint8_t*)png + size);
	// The buffer belongs to gd and is released with gdFree once its bytes are copied.
	gdFree(png);
	return bytes;
}

std::vector<uint8_t> BlackPNG(int w, int h) {
	gdImagePtr image = gdImageCreateTrueColor(w, h);
	std::vector<uint8_t> bytes = EncodePNG(image);
	gdImageDestroy(image);
	return bytes;
}

bool ReadPNG(const std::string& path, int& w, int& h, std::vector<uint8_t>& rgb) {
	FILE* f = fopen(path.c_str(), "rb");
	if (!f)
		return false;
	gdImagePtr image = gdImageCreateFromPng(f);
	fclose(f);
	if (!image)
		return false;
	w = gdImageSX(image);
	h = gdImageSY(image);
	rgb.resize((size_t)w * h * 3);
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			int c = gdImageGetTrueColorPixel(image, x, y);
			// With w = 4, pixel (1, 2) starts at byte (2 * 4 + 1) * 3 = 27.
			uint8_t* p = &rgb[((size_t)y * w + x) * 3];
			p[0] = (uint8_t)gdTrueColorGetRed(c);
			p[1] = (uint8_t)gdTrueColorGetGreen(c);
			p[2] = (uint8_t)gdTrueColorGetBlue(c);
		}
	gdImageDestroy(image);
	return true;
}

bool WritePNG(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb) {
	gdImagePtr image = gdImageCreateTrueColor(w, h);
	if (!image)
		return false;
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			const uint8_t* p = &rgb[((size_t)y * w + x) * 3];
			// In gd an alpha of 0 is opaque.
			gdImageSetPixel(image, x, y, gdTrueColorAlpha(p[0], p[1], p[2], 0));
		}
	FILE* f = fopen(path.c_str(), "wb");
	bool ok = f != NULL;
	if (f) {
		gdImagePng(image, f);
		// Closing flushes the buffered bytes, so a failed last write shows up here.
		ok = fclose(f) == 0;
	}
	gdImageDestroy(image);
	return ok;
}

bool UpdatingReferences() {
	return getenv("VELMORA_UPDATE_REFERENCES") != NULL;
}

void ExpectMatchesReference(const std::string& reference, int w, int h, const std::vector<uint8_t>& rgb) {
	int rw = 0, rh = 0;
	std::vector<uint8_t> expected;
	ASSERT_TRUE(ReadPNG(reference, rw, rh, expected)) << reference;
	ASSERT_EQ(rw, w);
	ASSERT_EQ(rh, h);
	int differing = 0;
	// Counts channels, not pixels: 10 against 13 passes, 10 against 14 counts as one.
	for (size_t i = 0; i < rgb.size(); i++)
		if (abs((int)rgb[i] - (int)expected[i]) > 3)
			differing++;
	EXPECT_EQ(differing, 0);
}

}
