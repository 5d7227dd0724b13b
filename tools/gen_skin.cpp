// Draws the default skin of the working tree: the group "classic" with its
// background and the flat-coloured template "default".
//
//   gen_skin <resources folder>
//
// The template's font is a copy of the start-up font (font.png and font.dat of
// the resources folder, made by gen_resources), so run that one first.

#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gd.h>

namespace {

// Channels are meant to lie in 0 to 255. Nothing here checks them; Shade keeps its results in that
// range, and the literal colours below already do.
struct RGB {
	int r, g, b;
};

// Adds the same amount to each channel, so positive d lightens and negative d darkens. Each
// channel is clamped on its own: { 250, 100, 5 } with d = 20 gives { 255, 120, 25 }, where an
// unclamped 270 would spill into the neighbouring channel once gdTrueColor packs it.
RGB Shade(RGB c, int d) {
	auto clamp = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
	return RGB{ clamp(c.r + d), clamp(c.g + d), clamp(c.b + d) };
}

// Takes ownership of the image and destroys it on the failure path too, so callers can pass a
// freshly made picture straight in and must not touch it afterwards.
bool SavePNG(gdImagePtr im, const std::string& path) {
	FILE* f = fopen(path.c_str(), "wb");
	if (!f) {
		fprintf(stderr, "cannot write %s\n", path.c_str());
		gdImageDestroy(im);
		return false;
	}
	// 9 is zlib's strongest compression level; it costs time, not picture quality.
	gdImagePngEx(im, f, 9);
	fclose(f);
	gdImageDestroy(im);
	return true;
}

// Makes an opaque picture, as gdTrueColor leaves the alpha at 0, which gd reads as solid. The
// caller owns the result until SavePNG takes it. The rectangle's corners are inclusive, hence w -
// 1 and h - 1.
gdImagePtr Flat(int w, int h, RGB c) {
	gdImagePtr im = gdImageCreateTrueColor(w, h);
	gdImageFilledRectangle(im, 0, 0, w - 1, h - 1, gdTrueColor(c.r, c.g, c.b));
	return im;
}

bool SaveFlat(const std::string& path, int w, int h, RGB c) {
	return SavePNG(Flat(w, h, c), path);
}

// A transparent square with a glyph-like mark drawn by the caller.
gdImagePtr Clear(int w, int h) {
	gdImagePtr im = gdImageCreateTrueColor(w, h);
	// Blending has to be off for the fill: blended, a fully transparent colour would leave the new
	// image's opaque black as it was. Save-alpha makes the PNG keep the transparency, and blending
	// is turned on again for whatever the caller draws.
	gdImageAlphaBlending(im, 0);
	gdImageSaveAlpha(im, 1);
	gdImageFilledRectangle(im, 0, 0, w - 1, h - 1, gdTrueColorAlpha(0, 0, 0, gdAlphaTransparent));
	gdImageAlphaBlending(im, 1);
	return im;
}

// Binary mode writes the bytes unchanged, which CopyFile relies on for pictures. An existing file
// is replaced, and an empty text counts as success because 0 bytes were asked for and written.
bool WriteText(const std::string& path, const std::string& text) {
	FILE* f = fopen(path.c_str(), "wb");
	if (!f) {
		fprintf(stderr, "cannot write %s\n", path.c_str());
		return false;
	}
	bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
	fclose(f);
	return ok;
}

// Reads the whole source into memory before the target is opened, so a missing source leaves an
// existing target untouched.
bool CopyFile(const std::string& from, const std::string& to) {
	FILE* in = fopen(from.c_str(), "rb");
	if (!in) {
		fprintf(stderr, "cannot read %s (run gen_resources first)\n", from.c_str());
		return false;
	}
	std::vector<char> bytes;
	char buffer[4096];
	size_t n;
	while ((n = fread(buffer, 1, sizeof(buffer), in)) > 0)
		bytes.insert(bytes.end(), buffer, buffer + n);
	fclose(in);
	return WriteText(to, std::string(bytes.begin(), bytes.end()));
}

// Makes one settings line with the number in quotes: LEFT_WIDTH and 2 become LEFT_WIDTH = "2" and
// a line break. The line break lets callers join the results directly.
std::string Line(const std::string& key, int value) {
	return key + " = \"" + std::to_string(value) + "\"\n";
}

// The nine pieces of a frame of the given thickness: a light edge around a flat middle.
bool MakeFrame(const std::string& part, int edge, RGB face, RGB rim) {
	// The result of mkdir is ignored so that a second run over existing folders works. If the
	// folder really cannot be made, the writes into it fail and report that.
	mkdir(part.c_str(), 0755);
	bool ok = true;
	// The call stands before "&& ok" so that it runs even after an earlier failure; the other way
	// round, the first failure would skip the remaining pieces. Light falls from the top left: top
	// and left are 20 lighter than the rim, bottom and right 20 darker, and the two mixed corners
	// keep the plain rim.
	ok = SaveFlat(part + "/top_left.png", edge, edge, Shade(rim, 20)) && ok;
	ok = SaveFlat(part + "/top_right.png", edge, edge, rim) && ok;
	ok = SaveFlat(part + "/bottom_left.png", edge, edge, rim) && ok;
	ok = SaveFlat(part + "/bottom_right.png", edge, edge, Shade(rim, -20)) && ok;
	ok = SaveFlat(part + "/top.png", 8, edge, Shade(rim, 20)) && ok;
	ok = SaveFlat(part + "/bottom.png", 8, edge, Shade(rim, -20)) && ok;
	ok = SaveFlat(part + "/left.png", edge, 8, Shade(rim, 20)) && ok;
	ok = SaveFlat(part + "/right.png", edge, 8, Shade(rim, -20)) && ok;
	ok = SaveFlat(part + "/background.png", 16, 16, face) && ok;
	// The widths and heights come from the same edge value as the pictures, so the two cannot
	// drift apart.
	std::string position = Line("LEFT_WIDTH", edge) + Line("RIGHT_WIDTH", edge) +
		Line("TOP_HEIGHT", edge) + Line("BOTTOM_HEIGHT", edge);
	return WriteText(part + "/position.ini", position) && ok;
}

// Draws on a transparent ground, with both diagonals 2 pixels inside the edge: for size 12 they
// run between 2 and 9.
gdImagePtr Cross(int size, RGB c) {
	gdImagePtr im = Clear(size, size);
	int color = gdTrueColor(c.r, c.g, c.b);
	gdImageSetThickness(im, 2);
	gdImageLine(im, 2, 2, size - 3, size - 3, color);
	gdImageLine(im, size - 3, 2, 2, size - 3, color);
	return im;
}

// A filled triangle pointing up (0), down (1), left (2) or right (3).
gdImagePtr Arrow(int size, int direction, RGB back, RGB c) {
	gdImagePtr im = Flat(size, size, back);
	// For size 12 this gives lo 3, hi 8 and mid 6, so the upward triangle has its tip at (6, 3)
	// and its base from (3, 8) to (8, 8). Rows count downwards, so lo is the upper one.
	int lo = 3, hi = size - 4, mid = size / 2;
	gdPoint p[3];
	switch (direction) {
		case 0: p[0] = { mid, lo }; p[1] = { lo, hi }; p[2] = { hi, hi }; break;
		case 1: p[0] = { mid, hi }; p[1] = { lo, lo }; p[2] = { hi, lo }; break;
		case 2: p[0] = { lo, mid }; p[1] = { hi, lo }; p[2] = { hi, hi }; break;
		// Takes direction 3 and any other value, so p is filled in every case.
		default: p[0] = { hi, mid }; p[1] = { lo, lo }; p[2] = { lo, hi }; break;
	}
	gdImageFilledPolygon(im, p, 3, gdTrueColor(c.r, c.g, c.b));
	return im;
}

// Fills one template folder, a subfolder per element. It carries on after a failure and returns
// false if any step failed. The parent of the folder must exist, as mkdir makes a single level.
bool MakeTemplate(const std::string& resources, const std::string& folder) {
	const RGB face = { 74, 66, 56 };
	const RGB rim = { 120, 104, 80 };
	const RGB dark = { 30, 28, 26 };
	const RGB light = { 220, 210, 190 };
	bool ok = true;

	mkdir(folder.c_str(), 0755);
	ok = CopyFile(resources + "/font.png", folder + "/font.png") && ok;
	ok = CopyFile(resources + "/font.dat", folder + "/font.dat") && ok;

	std::string part = folder + "/header";
	mkdir(part.c_str(), 0755);
	ok = SaveFlat(part + "/left.png", 6, 18, Shade(rim, 10)) && ok;
	ok = SaveFlat(part + "/center.png", 8, 18, rim) && ok;
	ok = SaveFlat(part + "/right.png", 6, 18, Shade(rim, -10)) && ok;
	// The sizes repeat those of the three pictures above (6, 8 and 6 wide, 18 high) and have to
	// change with them. TEXT_OFFSET is spelled out because it holds a pair, while Line writes a
	// single number.
	ok = WriteText(part + "/position.ini",
		Line("LEFT_X", 0) + Line("LEFT_Y", 0) + Line("LEFT_WIDTH", 6) + Line("CENTER_Y", 0) +
		Line("CENTER_HEIGHT", 18) + Line("RIGHT_X", 0) + Line("RIGHT_Y", 0) + Line("RIGHT_WIDTH", 6) +
		"TEXT_OFFSET = \"8\", \"3\"\n") && ok;

	part = folder + "/wndicons";
	mkdir(part.c_str(), 0755);
	ok = SavePNG(Cross(12, light), part + "/close.png") && ok;
	gdImagePtr minimize = Clear(12, 12);
	gdImageFilledRectangle(minimize, 2, 8, 9, 9, gdTrueColor(light.r, light.g, light.b));
	ok = SavePNG(minimize, part + "/minimize.png") && ok;
	ok = SavePNG(Arrow(12, 0, rim, light), part + "/moveup.png") && ok;
	ok = WriteText(part + "/position.ini",
		Line("POSITION_X", -4) + Line("POSITION_Y", 3) + Line("WIDTH", 14) + Line("HEIGHT", 12)) && ok;

	// Built by hand rather than with MakeFrame, as its settings have more keys and its corners are
	// shaded differently: both top corners take the plain rim, both bottom ones the darker shade.
	part = folder + "/border";
	mkdir(part.c_str(), 0755);
	ok = SaveFlat(part + "/top.png", 8, 4, rim) && ok;
	ok = SaveFlat(part + "/bottom.png", 8, 4, Shade(rim, -20)) && ok;
	ok = SaveFlat(part + "/left.png", 4, 8, rim) && ok;
	ok = SaveFlat(part + "/right.png", 4, 8, Shade(rim, -20)) && ok;
	ok = SaveFlat(part + "/top_left.png", 4, 4, rim) && ok;
	ok = SaveFlat(part + "/top_right.png", 4, 4, rim) && ok;
	ok = SaveFlat(part + "/bottom_left.png", 4, 4, Shade(rim, -20)) && ok;
	ok = SaveFlat(part + "/bottom_right.png", 4, 4, Shade(rim, -20)) && ok;
	ok = SaveFlat(part + "/background.png", 32, 32, face) && ok;
	std::string border = "BACKGROUND = \"repeat\"\n";
	border += Line("LEFT_X", 0) + Line("LEFT_WIDTH", 4) + Line("RIGHT_X", 0) + Line("RIGHT_WIDTH", 4);
	border += Line("TOP_Y", 0) + Line("TOP_HEIGHT", 4) + Line("BOTTOM_Y", 0) + Line("BOTTOM_HEIGHT", 4);
	const char* corners[] = { "TOP_LEFT", "TOP_RIGHT", "BOTTOM_LEFT", "BOTTOM_RIGHT" };
	// Each corner adds four lines, such as TOP_LEFT_X = "0" and TOP_LEFT_WIDTH = "4"; the 4 must
	// match the corner pictures.
	for (const char* corner : corners)
		border += Line(std::string(corner) + "_X", 0) + Line(std::string(corner) + "_Y", 0) +
			Line(std::string(corner) + "_WIDTH", 4) + Line(std::string(corner) + "_HEIGHT", 4);
	ok = WriteText(part + "/position.ini", border) && ok;

	// MakeFrame shades the rim it is given once more: rim - 30 is { 90, 74, 50 }, so the lit edges
	// come out as { 110, 94, 70 } and the dark ones as { 70, 54, 30 }.
	ok = MakeFrame(folder + "/container", 2, Shade(face, -20), Shade(rim, -30)) && ok;

	part = folder + "/scroll";
	mkdir(part.c_str(), 0755);
	ok = SavePNG(Arrow(12, 0, rim, light), part + "/top.png") && ok;
	ok = SavePNG(Arrow(12, 1, rim, light), part + "/bottom.png") && ok;
	ok = SavePNG(Arrow(12, 2, rim, light), part + "/left.png") && ok;
	ok = SavePNG(Arrow(12, 3, rim, light), part + "/right.png") && ok;
	ok = SaveFlat(part + "/horizontal.png", 8, 12, dark) && ok;
	ok = SaveFlat(part + "/vertical.png", 12, 8, dark) && ok;
	ok = SaveFlat(part + "/bar_horizontal.png", 12, 12, Shade(rim, 30)) && ok;
	ok = SaveFlat(part + "/bar_vertical.png", 12, 12, Shade(rim, 30)) && ok;

	ok = MakeFrame(folder + "/button", 2, rim, Shade(rim, 40)) && ok;
	ok = MakeFrame(folder + "/tab", 2, Shade(rim, -10), Shade(rim, 30)) && ok;
	// Has to follow the MakeFrame call for the tab, which creates the folder; the same holds for
	// the extra pictures of memo and list below.
	ok = SavePNG(Cross(8, light), folder + "/tab/cross.png") && ok;
	ok = MakeFrame(folder + "/textarea", 2, dark, Shade(rim, -40)) && ok;
	ok = MakeFrame(folder + "/memo", 2, dark, Shade(rim, -40)) && ok;
	ok = SaveFlat(folder + "/memo/middle.png", 2, 8, Shade(rim, -40)) && ok;
	ok = MakeFrame(folder + "/list", 2, dark, Shade(rim, -40)) && ok;
	ok = SavePNG(Arrow(12, 1, dark, light), folder + "/list/selector.png") && ok;
	ok = MakeFrame(folder + "/timer", 1, Shade(face, 10), dark) && ok;
	ok = MakeFrame(folder + "/item", 1, Shade(dark, 10), Shade(rim, -30)) && ok;

	part = folder + "/checkbox";
	mkdir(part.c_str(), 0755);
	ok = SaveFlat(part + "/unchecked.png", 12, 12, dark) && ok;
	gdImagePtr checked = Flat(12, 12, dark);
	// The mark covers pixels 3 to 8 both ways, a 6 by 6 square with 3 pixels of dark left on every
	// side.
	gdImageFilledRectangle(checked, 3, 3, 8, 8, gdTrueColor(light.r, light.g, light.b));
	ok = SavePNG(checked, part + "/checked.png") && ok;
	ok = WriteText(part + "/position.ini", Line("TEXT_OFFSET", 16)) && ok;

	part = folder + "/scrollbar";
	mkdir(part.c_str(), 0755);
	ok = SaveFlat(part + "/left.png", 4, 12, Shade(rim, -30)) && ok;
	ok = SaveFlat(part + "/middle.png", 8, 12, dark) && ok;
	ok = SaveFlat(part + "/right.png", 4, 12, Shade(rim, -30)) && ok;
	ok = SaveFlat(part + "/bar.png", 8, 12, Shade(rim, 40)) && ok;
	ok = WriteText(part + "/position.ini", Line("LEFT_WIDTH", 4) + Line("RIGHT_WIDTH", 4) + Line("HEIGHT", 12)) && ok;

	struct Bar { const char* name; RGB color; };
	const Bar bars[] = { { "healthbar", { 200, 40, 40 } }, { "manabar", { 50, 70, 210 } }, { "skillbar", { 40, 170, 60 } } };
	for (const Bar& bar : bars) {
		part = folder + "/" + bar.name;
		mkdir(part.c_str(), 0755);
		// The empty and the filled picture share one size, 100 by 8, and differ only in colour.
		ok = SaveFlat(part + "/empty.png", 100, 8, dark) && ok;
		ok = SaveFlat(part + "/bar.png", 100, 8, bar.color) && ok;
	}

	// Each value names a subfolder made above, so renaming a folder means changing its line here
	// too. The names do not always follow the key: ELEMENT_ITEMCONTAINER points to "item".
	std::string list =
		"ELEMENT_HEADER = \"header\"\n"
		"ELEMENT_WNDICONS = \"wndicons\"\n"
		"ELEMENT_BORDER = \"border\"\n"
		"ELEMENT_CONTAINER = \"container\"\n"
		"ELEMENT_SCROLL = \"scroll\"\n"
		"ELEMENT_BUTTON = \"button\"\n"
		"ELEMENT_TAB = \"tab\"\n"
		"ELEMENT_TEXTAREA = \"textarea\"\n"
		"ELEMENT_MEMO = \"memo\"\n"
		"ELEMENT_LIST = \"list\"\n"
		"ELEMENT_TIMER = \"timer\"\n"
		"ELEMENT_ITEMCONTAINER = \"item\"\n"
		"ELEMENT_CHECKBOX = \"checkbox\"\n"
		"ELEMENT_SCROLLBAR = \"scrollbar\"\n"
		"ELEMENT_HEALTHBAR = \"healthbar\"\n"
		"ELEMENT_MANABAR = \"manabar\"\n"
		"ELEMENT_SKILLBAR = \"skillbar\"\n";
	return WriteText(folder + "/template.ini", list) && ok;
}

// The group background: a dark cloth of fine diagonal stripes, tiled by the client.
gdImagePtr GroupBackground() {
	const int size = 64;
	gdImagePtr im = gdImageCreateTrueColor(size, size);
	for (int y = 0; y < size; y++)
		for (int x = 0; x < size; x++) {
			// x + y is constant along a diagonal, giving stripes 4 pixels wide that repeat every
			// 8. As 64 is a multiple of 8, the pattern meets itself at the edges of neighbouring
			// tiles.
			int v = ((x + y) % 8 < 4) ? 28 : 34;
			gdImageSetPixel(im, x, y, gdTrueColor(v, v - 2, v - 6));
		}
	return im;
}

}

// Exits with 2 on a missing argument, 1 if anything could not be written and 0 otherwise.
int main(int argc, char** argv) {
	if (argc < 2) {
		fprintf(stderr, "usage: %s <resources folder>\n", argv[0]);
		return 2;
	}
	std::string resources = argv[1];
	std::string templates = resources + "/templates";
	std::string group = templates + "/classic";
	// Parents come first: templates, then classic, and MakeTemplate adds default inside it. The
	// resources folder itself is not created here and must exist.
	mkdir(templates.c_str(), 0755);
	mkdir(group.c_str(), 0755);

	bool ok = WriteText(templates + "/templates.ini", "TEMPLATES = \"classic\"\n");
	ok = WriteText(group + "/subtemplates.ini", "SUBTEMPLATES = \"default\"\n") && ok;
	ok = SavePNG(GroupBackground(), group + "/background.png") && ok;
	ok = MakeTemplate(resources, group + "/default") && ok;
	return ok ? 0 : 1;
}
