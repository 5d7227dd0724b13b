#include "gui/window_draw.h"

#include <algorithm>

#include "gui/window_templates.h"

namespace windraw {

bool HasPart(WindowTemplate* wndTemplate, uint32_t part) {
	return wndTemplate && (wndTemplate->elements & part);
}

// Sets the viewport of inclusive corners clipped to parent; gives the cut.
POINT SetClipped(AD2D_Window& gfx, AD2D_Viewport& parent, int x1, int y1, int x2, int y2) {
	AD2D_Viewport vp;
	vp.Create(x1, y1, x2, y2);
	POINT cut = WindowElement::AdjustViewport(parent, vp);
	gfx.SetViewport(vp);
	return cut;
}

// How many times "for (v = from; v < limit; v += step)" runs, step above 0.
static int Steps(int from, int limit, int step) {
	if (from >= limit)
		return 0;
	return (int)(((int64_t)limit - from - 1) / step + 1);
}

void TileGrid(AD2D_Window& gfx, AD2D_Image& image, int x0, int xLimit, int stepX, int y0, int yLimit, int stepY,
	int offsetX, int offsetY, int sampler)
{
	if (stepX <= 0 || stepY <= 0)
		return;
	gfx.PutImageGrid(x0 + offsetX, y0 + offsetY, stepX, stepY, Steps(x0, xLimit, stepX), Steps(y0, yLimit, stepY), image, sampler);
}

void TileH(AD2D_Window& gfx, AD2D_Image& image, int limit, int y, POINT cut) {
	int step = image.GetWidth();
	if (step == 0)
		return;
	TileGrid(gfx, image, 0, limit, step, y, y + 1, 1, -cut.x, -cut.y);
}

void TileV(AD2D_Window& gfx, AD2D_Image& image, int limit, int x, POINT cut) {
	int step = image.GetHeight();
	if (step == 0 || image.GetWidth() == 0)
		return;
	TileGrid(gfx, image, x, x + 1, 1, 0, limit, step, -cut.x, -cut.y);
}

int BorderWidth(WindowTemplate* t) {
	return t ? t->tempBorder.l_width + t->tempBorder.r_width : 0;
}

int BorderHeight(WindowTemplate* t) {
	return t ? t->tempBorder.t_height + t->tempBorder.b_height : 0;
}

int WholeShare(double share) {
	if (share != share)
		return 0;
	return (int)std::max(-1e9, std::min(1e9, share));
}

int HeaderHeight(WindowTemplate* t) {
	return t ? t->tempHeader.c_height : 0;
}
COLOR MultiplyColor(const COLOR& a, const COLOR& b) {
	return COLOR(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a);
}

void SetWidgetColor(const COLOR& c) {
	AD2D_Window::SetColor(c.r, c.g, c.b, c.a);
}

bool HasTemplatePart(WindowTemplate* wndTemplate, uint32_t part) {
	return wndTemplate && (wndTemplate->GetElements() & part);
}

bool SetPiece(AD2D_Window& gfx, AD2D_Viewport& clip, int x1, int y1, int x2, int y2, POINT& cut) {
	if (x2 < x1 || y2 < y1)
		return false;

	AD2D_Viewport vp;
	vp.Create(x1, y1, x2, y2);
	cut = WindowElement::AdjustViewport(clip, vp);
	if (vp.width <= 0 || vp.height <= 0)
		return false;

	gfx.SetViewport(vp);
	return true;
}

// The element's own viewport as the drawing frame places it, clipped to the
// current one; gives the frame origin and what clipping cut at its left and top.
POINT SetElementViewport(WindowElement* element, AD2D_Window& gfx, POINT& d, AD2D_Viewport& currentVP,
	AD2D_Viewport& elementVP, int& X0, int& Y0)
{
	POINT corner;
	POINT diff = element->OpenViewport(d, gfx, currentVP, elementVP, corner);
	X0 = corner.x;
	Y0 = corner.y;
	return diff;
}

void SetColorTimes(const COLOR& c, float rgb, float alpha) {
	AD2D_Window::SetColor(c.r * rgb, c.g * rgb, c.b * rgb, c.a * alpha);
}

void RestoreColor(const COLOR& c) {
	AD2D_Window::SetColor(c.r, c.g, c.b, c.a);
}

// Entries and cells may come from scripts and servers; every character keeps one colour.
TextString FitTextColors(TextString ts) {
	if (ts.color.length() != ts.text.length())
		ts.color.resize(ts.text.length(), (char)TEXT_WHITE);
	return ts;
}

}
