// Draws the pictures of the default working tree: the start-up font with its
// width table, the background and the icon sets.
//
//   gen_resources <output folder> [font file]
//
// The font is rendered from a TrueType font of the system (DejaVu Sans by
// default) into 256 glyph cells of the Windows-1252 code page.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gd.h>

#include "platform/codepage.h"

namespace {

const char* defaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

gdImagePtr NewImage(int w, int h) {
	gdImagePtr im = gdImageCreateTrueColor(w, h);
	gdImageAlphaBlending(im, 0);
	gdImageSaveAlpha(im, 1);
	gdImageFilledRectangle(im, 0, 0, w - 1, h - 1, gdTrueColorAlpha(0, 0, 0, gdAlphaTransparent));
	gdImageAlphaBlending(im, 1);
	return im;
}

bool SavePNG(gdImagePtr im, const std::string& path) {
	FILE* f = fopen(path.c_str(), "wb");
	if (!f) {
		fprintf(stderr, "cannot write %s\n", path.c_str());
		return false;
	}
	gdImagePngEx(im, f, 9);
	fclose(f);
	return true;
}

int Color(gdImagePtr im, int r, int g, int b, int a = 255) {
	return gdImageColorAllocateAlpha(im, r, g, b, 127 - a / 2);
}

// The font: 16 by 16 cells of 16 pixels, white glyphs whose coverage is their alpha.
bool MakeFont(const std::string& folder, const char* fontFile) {
	const int cell = 16;
	const double points = 8.0;
	gdImagePtr im = NewImage(cell * 16, cell * 16);
	unsigned char widths[512];
	memset(widths, 0, sizeof(widths));

	for (int c = 0; c < 256; c++) {
		uint32_t cp = CP1252ToCodePoint((unsigned char)c);
		int width = 0;
		// The five bytes the code page leaves unassigned come back as C1 controls: no glyph.
		if (cp >= 32 && cp != 127 && !(cp >= 0x80 && cp < 0xA0)) {
			std::string text = CP1252ToUTF8(std::string(1, (char)c));
			int brect[8];
			char* err = gdImageStringFT(NULL, brect, 0, (char*)fontFile, points, 0.0, 0, 0, (char*)text.c_str());
			if (err) {
				fprintf(stderr, "font %s: %s\n", fontFile, err);
				gdImageDestroy(im);
				return false;
			}
			int left = brect[0] < 0 ? -brect[0] : 0;
			int advance = brect[2] - brect[0] + 2;
			if (cp == 32)
				advance = 4;
			width = advance > cell ? cell : advance;

			// Each glyph is drawn into a cell of its own so that wide glyphs are cut
			// at the cell edge; white, so that the text colour multiplies it.
			gdImagePtr glyph = NewImage(cell, cell);
			gdImageStringFT(glyph, brect, gdTrueColorAlpha(255, 255, 255, 0), (char*)fontFile, points, 0.0, left, 12, (char*)text.c_str());
			gdImageAlphaBlending(im, 0);
			gdImageCopy(im, glyph, (c % 16) * cell, (c / 16) * cell, 0, 0, cell, cell);
			gdImageAlphaBlending(im, 1);
			gdImageDestroy(glyph);
		}
		widths[c * 2] = (unsigned char)(width & 0xFF);
		widths[c * 2 + 1] = (unsigned char)(width >> 8);
	}

	bool ok = SavePNG(im, folder + "/font.png");
	gdImageDestroy(im);

	FILE* f = fopen((folder + "/font.dat").c_str(), "wb");
	if (!f)
		return false;
	ok = fwrite(widths, 1, sizeof(widths), f) == sizeof(widths) && ok;
	fclose(f);
	return ok;
}

// A dark stone floor of square slabs, wider than 256 pixels so that it is stretched.
bool MakeBackground(const std::string& folder) {
	const int w = 512, h = 384;
	gdImagePtr im = gdImageCreateTrueColor(w, h);
	unsigned int seed = 12345;
	for (int y = 0; y < h; y++) {
		for (int x = 0; x < w; x++) {
			seed = seed * 1103515245u + 12345u;
			int noise = (int)((seed >> 16) % 12);
			int slab = ((x / 64) + (y / 64)) % 2 ? 8 : 0;
			int edge = (x % 64 == 0 || y % 64 == 0) ? -14 : 0;
			int v = 34 + noise + slab + edge;
			gdImageSetPixel(im, x, y, gdTrueColor(v, v + 4, v + 10));
		}
	}
	bool ok = SavePNG(im, folder + "/background.png");
	gdImageDestroy(im);
	return ok;
}

void Frame(gdImagePtr im, int color, int inset = 0) {
	int w = gdImageSX(im), h = gdImageSY(im);
	gdImageRectangle(im, inset, inset, w - 1 - inset, h - 1 - inset, color);
	gdImageRectangle(im, inset + 1, inset + 1, w - 2 - inset, h - 2 - inset, color);
}

bool SaveIcon(gdImagePtr im, const std::string& path) {
	bool ok = SavePNG(im, path);
	gdImageDestroy(im);
	return ok;
}

gdImagePtr Disc(int size, int r, int g, int b) {
	gdImagePtr im = NewImage(size, size);
	gdImageFilledEllipse(im, size / 2, size / 2, size - 2, size - 2, Color(im, r, g, b));
	gdImageEllipse(im, size / 2, size / 2, size - 2, size - 2, Color(im, 0, 0, 0));
	return im;
}

gdImagePtr Arrow(int size, int r, int g, int b) {
	gdImagePtr im = NewImage(size, size);
	gdPoint pts[7] = {
		{ size / 2, 1 }, { size - 2, size / 2 }, { size * 5 / 8, size / 2 },
		{ size * 5 / 8, size - 2 }, { size * 3 / 8, size - 2 }, { size * 3 / 8, size / 2 }, { 1, size / 2 },
	};
	gdImageFilledPolygon(im, pts, 7, Color(im, r, g, b));
	gdImagePolygon(im, pts, 7, Color(im, 0, 0, 0));
	return im;
}

// A square shaded from one colour at the top to another at the bottom.
void Gradient(gdImagePtr im, int r0, int g0, int b0, int r1, int g1, int b1) {
	int h = gdImageSY(im);
	for (int y = 0; y < h; y++) {
		int c = Color(im, r0 + (r1 - r0) * y / (h - 1), g0 + (g1 - g0) * y / (h - 1), b0 + (b1 - b0) * y / (h - 1));
		gdImageLine(im, 0, y, gdImageSX(im) - 1, y, c);
	}
}

// A soft halo: discs growing from the centre, each fainter than the last.
void Glow(gdImagePtr im, int cx, int cy, int radius, int r, int g, int b, int strength) {
	for (int d = radius; d > 0; d--)
		gdImageFilledEllipse(im, cx, cy, d * 2, d * 2, Color(im, r, g, b, strength / radius));
}

// The pictures of the demo world's spells (tests/peer/demo/world.json); false for
// a number it has none for.
bool DrawSpell(gdImagePtr im, int id) {
	switch (id) {
		case 1: {
			// Light: a small sun in a night sky.
			Gradient(im, 16, 22, 60, 46, 58, 120);
			Glow(im, 16, 16, 14, 255, 220, 120, 200);
			gdImageSetThickness(im, 2);
			for (int ray = 0; ray < 8; ray++) {
				double a = ray * 3.14159265358979 / 4.0;
				int x0 = 16 + (int)std::lround(std::cos(a) * 8.0), y0 = 16 + (int)std::lround(std::sin(a) * 8.0);
				int x1 = 16 + (int)std::lround(std::cos(a) * 13.0), y1 = 16 + (int)std::lround(std::sin(a) * 13.0);
				gdImageLine(im, x0, y0, x1, y1, Color(im, 255, 214, 80));
			}
			gdImageSetThickness(im, 1);
			gdImageFilledEllipse(im, 16, 16, 12, 12, Color(im, 255, 236, 130));
			gdImageFilledEllipse(im, 15, 15, 6, 6, Color(im, 255, 252, 230));
			return true;
		}
		case 2: {
			// Light Healing: a pale cross in a green halo.
			Gradient(im, 12, 58, 34, 34, 110, 58);
			Glow(im, 16, 16, 13, 200, 255, 200, 160);
			int outline = Color(im, 30, 120, 60);
			gdImageFilledRectangle(im, 12, 5, 19, 26, outline);
			gdImageFilledRectangle(im, 5, 12, 26, 19, outline);
			int face = Color(im, 236, 255, 236);
			gdImageFilledRectangle(im, 13, 6, 18, 25, face);
			gdImageFilledRectangle(im, 6, 13, 25, 18, face);
			gdImageFilledRectangle(im, 14, 7, 15, 24, Color(im, 255, 255, 255));
			return true;
		}
		case 3: {
			// Haste: two arrows forward with speed lines behind them.
			Gradient(im, 110, 34, 14, 170, 80, 20);
			gdImageSetThickness(im, 2);
			const int lines[3][3] = { { 9, 3, 8 }, { 16, 2, 6 }, { 23, 3, 8 } };
			for (const auto& l : lines)
				gdImageLine(im, l[1], l[0], l[2], l[0], Color(im, 255, 236, 180, 200));
			gdImageSetThickness(im, 1);
			for (int arrow = 0; arrow < 2; arrow++) {
				int x = 9 + arrow * 7;
				gdPoint pts[6] = { { x, 6 }, { x + 6, 6 }, { x + 13, 16 }, { x + 6, 26 }, { x, 26 }, { x + 7, 16 } };
				gdImageFilledPolygon(im, pts, 6, Color(im, 255, 208, 60));
				gdImagePolygon(im, pts, 6, Color(im, 70, 24, 8));
			}
			return true;
		}
		default:
			return false;
	}
}

bool MakeIcons(const std::string& folder, const char* fontFile) {
	std::string dir = folder + "/icons";
	mkdir(dir.c_str(), 0755);
	bool ok = true;

	// The logo, stamped into screenshots.
	{
		gdImagePtr im = NewImage(128, 32);
		int brect[8];
		gdImageFilledRectangle(im, 0, 4, 127, 27, Color(im, 20, 30, 50, 160));
		gdImageStringFT(im, brect, gdTrueColorAlpha(240, 220, 150, 0), (char*)fontFile, 14.0, 0.0, 10, 23, (char*)"Velmora");
		ok = SaveIcon(im, dir + "/logo.png") && ok;
	}
	{
		gdImagePtr im = NewImage(32, 32);
		for (int r = 15; r > 0; r--) {
			int a = 255 - r * 16;
			gdImageFilledEllipse(im, 16, 16, r * 2, r * 2, Color(im, 255, 255, 200, a < 0 ? 0 : a));
		}
		ok = SaveIcon(im, dir + "/shiner.png") && ok;
	}
	struct Mark { const char* name; int r, g, b; };
	const Mark marks[] = { { "attack", 230, 30, 30 }, { "follow", 40, 220, 40 }, { "select", 240, 240, 240 } };
	for (const Mark& m : marks) {
		gdImagePtr im = NewImage(32, 32);
		Frame(im, Color(im, m.r, m.g, m.b));
		ok = SaveIcon(im, dir + "/" + m.name + ".png") && ok;
	}
	ok = SaveIcon(Arrow(32, 250, 200, 40), dir + "/dirarrow.png") && ok;
	ok = SaveIcon(Arrow(24, 80, 200, 250), dir + "/posarrow.png") && ok;

	for (int n = 0; n < 10; n++) {
		gdImagePtr im = NewImage(32, 32);
		int shade = Color(im, 90, 90, 100, 200);
		gdImageFilledRectangle(im, 1, 1, 30, 30, Color(im, 30, 30, 36, 220));
		// A simple silhouette per equipment slot.
		switch (n % 5) {
			case 0: gdImageFilledEllipse(im, 16, 16, 16, 18, shade); break;
			case 1: gdImageFilledRectangle(im, 8, 8, 23, 25, shade); break;
			case 2: gdImageFilledRectangle(im, 14, 4, 17, 27, shade); break;
			case 3: gdImageFilledEllipse(im, 16, 16, 20, 20, shade); break;
			default: gdImageFilledRectangle(im, 10, 14, 21, 27, shade); break;
		}
		Frame(im, Color(im, 120, 120, 130));
		ok = SaveIcon(im, dir + "/slot" + std::to_string(n) + ".png") && ok;
	}
	const int skullColors[5][3] = { { 250, 250, 60 }, { 60, 220, 60 }, { 240, 240, 240 }, { 230, 40, 40 }, { 30, 30, 30 } };
	for (int n = 0; n < 5; n++)
		ok = SaveIcon(Disc(11, skullColors[n][0], skullColors[n][1], skullColors[n][2]), dir + "/skull" + std::to_string(n) + ".png") && ok;
	for (int n = 0; n < 10; n++) {
		gdImagePtr im = NewImage(11, 11);
		int c = Color(im, n % 2 ? 60 : 240, 200, n < 5 ? 60 : 240);
		gdPoint pts[5] = { { 0, 0 }, { 10, 0 }, { 10, 5 }, { 5, 10 }, { 0, 5 } };
		gdImageFilledPolygon(im, pts, 5, c);
		gdImagePolygon(im, pts, 5, Color(im, 0, 0, 0));
		ok = SaveIcon(im, dir + "/shield" + std::to_string(n) + ".png") && ok;
	}
	for (int n = 0; n < 6; n++) {
		gdImagePtr im = NewImage(20, 20);
		gdImageFilledRectangle(im, 0, 0, 19, 19, Color(im, 40 + n * 30, 60, 200 - n * 30));
		Frame(im, Color(im, 220, 220, 220));
		ok = SaveIcon(im, dir + "/fight" + std::to_string(n) + ".png") && ok;
	}
	for (int n = 0; n < 15; n++) {
		gdImagePtr im = NewImage(11, 11);
		gdImageFilledRectangle(im, 0, 0, 10, 10, Color(im, (n * 67) % 256, (n * 131) % 256, (n * 29 + 100) % 256));
		gdImageRectangle(im, 0, 0, 10, 10, Color(im, 0, 0, 0));
		ok = SaveIcon(im, dir + "/status" + std::to_string(n) + ".png") && ok;
	}
	{
		gdImagePtr im = NewImage(32, 32);
		gdImageFilledRectangle(im, 0, 0, 31, 31, Color(im, 70, 70, 90));
		Frame(im, Color(im, 160, 160, 180));
		ok = SaveIcon(im, dir + "/button0.png") && ok;
	}
	for (int n = 0; n < 4; n++)
		ok = SaveIcon(Disc(20, 200 - n * 40, 80 + n * 40, 160), dir + "/spellG" + std::to_string(n) + ".png") && ok;
	// The spells the demo server teaches get a picture of their own; the other numbers
	// keep a plain disc, so that a server's spell without one still shows something.
	// The client counts spells from 1 and these files from 0: spell n is file n - 1.
	for (int n = 0; n < 8; n++) {
		gdImagePtr im = NewImage(32, 32);
		if (!DrawSpell(im, n + 1)) {
			gdImageFilledRectangle(im, 0, 0, 31, 31, Color(im, 30 + n * 25, 40, 220 - n * 25));
			gdImageFilledEllipse(im, 16, 16, 14, 14, Color(im, 250, 240, 200));
		}
		Frame(im, Color(im, 0, 0, 0));
		ok = SaveIcon(im, dir + "/spell" + std::to_string(n) + ".png") && ok;
	}
	for (int n = 0; n < 10; n++) {
		gdImagePtr im = NewImage(11, 11);
		gdPoint pts[4] = { { 5, 0 }, { 10, 5 }, { 5, 10 }, { 0, 5 } };
		gdImageFilledPolygon(im, pts, 4, Color(im, (n * 97 + 60) % 256, (n * 53 + 120) % 256, (n * 31 + 200) % 256));
		gdImagePolygon(im, pts, 4, Color(im, 0, 0, 0));
		ok = SaveIcon(im, dir + "/minimap" + std::to_string(n) + ".png") && ok;
	}
	for (int n = 0; n < 5; n++)
		ok = SaveIcon(Disc(9, 250, 120 + n * 30, 40), dir + "/waypoint" + std::to_string(n) + ".png") && ok;

	return ok;
}

}

int main(int argc, char** argv) {
	if (argc < 2) {
		fprintf(stderr, "usage: %s <output folder> [font file]\n", argv[0]);
		return 2;
	}
	std::string folder = argv[1];
	const char* fontFile = argc > 2 ? argv[2] : defaultFont;
	mkdir(folder.c_str(), 0755);

	bool ok = MakeFont(folder, fontFile);
	ok = MakeBackground(folder) && ok;
	ok = MakeIcons(folder, fontFile) && ok;
	return ok ? 0 : 1;
}
