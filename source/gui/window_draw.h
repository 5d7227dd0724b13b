#ifndef __WINDOW_DRAW_H_
#define __WINDOW_DRAW_H_

// Drawing helpers that several element families share: the skin metrics, clipped
// viewports, tiled frame pieces, colours and the frame an element draws in.
#include <cstdint>

#include "core/text.h"
#include "media/ad2d.h"
#include "core/color.h"
#include "gui/window_elements.h"

namespace windraw {

const unsigned char TEXT_WHITE = 215;

bool HasPart(WindowTemplate* wndTemplate, uint32_t part);

// Sets the viewport of inclusive corners clipped to parent; gives the cut.
POINT SetClipped(AD2D_Window& gfx, AD2D_Viewport& parent, int x1, int y1, int x2, int y2);

// The image at (x + offsetX, y + offsetY) for "for (x = x0; x < xLimit; x += stepX)
// for (y = y0; y < yLimit; y += stepY)", drawn as one grid.
void TileGrid(AD2D_Window& gfx, AD2D_Image& image, int x0, int xLimit, int stepX, int y0, int yLimit, int stepY,
	int offsetX, int offsetY, int sampler = 0);

void TileH(AD2D_Window& gfx, AD2D_Image& image, int limit, int y, POINT cut);

void TileV(AD2D_Window& gfx, AD2D_Image& image, int limit, int x, POINT cut);

int BorderWidth(WindowTemplate* t);

int BorderHeight(WindowTemplate* t);

int HeaderHeight(WindowTemplate* t);

// A share of a range in whole pixels or percent. A script may give a range and a value
// anything a float holds: a share past what any bar shows, or none at all, is held to
// what a whole number takes.
int WholeShare(double share);

COLOR MultiplyColor(const COLOR& a, const COLOR& b);

void SetWidgetColor(const COLOR& c);

bool HasTemplatePart(WindowTemplate* wndTemplate, uint32_t part);

// Sets the viewport of a piece from inclusive corners clipped to clip and gives what
// was cut at its left and top; false, with nothing set, when none of it can be seen.
bool SetPiece(AD2D_Window& gfx, AD2D_Viewport& clip, int x1, int y1, int x2, int y2, POINT& cut);

// The element's own viewport as the drawing frame places it, clipped to the
// current one; gives the frame origin and what clipping cut at its left and top.
POINT SetElementViewport(WindowElement* element, AD2D_Window& gfx, POINT& d, AD2D_Viewport& currentVP,
	AD2D_Viewport& elementVP, int& X0, int& Y0);

void SetColorTimes(const COLOR& c, float rgb, float alpha);

void RestoreColor(const COLOR& c);

// Entries and cells may come from scripts and servers; every character keeps one colour.
TextString FitTextColors(TextString ts);

// The frame every element draws in: its own clipped viewport inside the kept one,
// with pieces in viewports of their own. The kept viewport and colour come back
// when the frame ends.
class WidgetFrame {
public:
	AD2D_Window& gfx;
	AD2D_Viewport saved;
	COLOR savedColor;
	AD2D_Viewport own;
	// The element's unclipped top-left corner in window pixels.
	int ox;
	int oy;
	// What clipping cut at the element's left and top.
	POINT diff;

	WidgetFrame(WindowElement* element, POINT& d, AD2D_Window& gfx, int inset = 0) : gfx(gfx) {
		saved = gfx.GetCurrentViewport();
		savedColor = AD2D_Window::GetColor();
		POINT corner;
		diff = element->OpenViewport(d, gfx, saved, own, corner, inset);
		ox = corner.x;
		oy = corner.y;
	}

	~WidgetFrame() {
		AD2D_Window::SetColor(savedColor.r, savedColor.g, savedColor.b, savedColor.a);
		gfx.SetViewport(saved);
	}

	// Sets the viewport of a piece from inclusive corners in element coordinates;
	// false when nothing of it can be seen.
	bool Piece(int x1, int y1, int x2, int y2, POINT& cut) {
		return SetPiece(gfx, own, ox + x1, oy + y1, ox + x2, oy + y2, cut);
	}

	// A viewport of its own at the element's corner, w by h, clipped to the kept one.
	bool Fill(int w, int h, POINT& cut) {
		if (w <= 0 || h <= 0)
			return false;
		AD2D_Viewport piece;
		piece.startX = ox;
		piece.startY = oy;
		piece.width = w;
		piece.height = h;
		cut = WindowElement::AdjustViewport(saved, piece);
		if (piece.width <= 0 || piece.height <= 0)
			return false;
		gfx.SetViewport(piece);
		return true;
	}

	void Own() {
		gfx.SetViewport(own);
	}
};

// The nine-piece frame of a framed skin record around the W by H box whose unclipped
// top-left corner is (X, Y), every piece clipped to clip: the tiled background (left
// out without withBackground), the tiled top, left, right and bottom edges, and the
// four corners over them.
template<class T>
void PrintNinePiece(AD2D_Window& gfx, AD2D_Viewport& clip, int X, int Y, int W, int H, T& rec, bool withBackground = true) {
	POINT cut;
	int innerW = W - rec.l_width - rec.r_width;
	int innerH = H - rec.t_height - rec.b_height;

	int bw = rec.bg.GetWidth();
	int bh = rec.bg.GetHeight();
	if (withBackground && bw > 0 && bh > 0 &&
		SetPiece(gfx, clip, X + rec.l_width, Y + rec.t_height, X + W - rec.r_width - 1, Y + H - rec.b_height - 1, cut))
		TileGrid(gfx, rec.bg, 0, innerW, bw, 0, innerH, bh, -cut.x, -cut.y);

	if (rec.t.GetWidth() > 0 && SetPiece(gfx, clip, X + rec.l_width, Y, X + W - rec.r_width - 1, Y + rec.t.GetHeight() - 1, cut))
		TileH(gfx, rec.t, innerW, 0, cut);

	if (rec.l.GetWidth() > 0 && SetPiece(gfx, clip, X, Y + rec.t_height, X + rec.l.GetWidth() - 1, Y + H - rec.b_height - 1, cut))
		TileV(gfx, rec.l, innerH, 0, cut);

	if (rec.r.GetWidth() > 0 && SetPiece(gfx, clip, X + W - rec.r.GetWidth(), Y + rec.t_height, X + W - 1, Y + H - rec.b_height - 1, cut))
		TileV(gfx, rec.r, innerH, 0, cut);

	if (rec.b.GetWidth() > 0 && SetPiece(gfx, clip, X + rec.l_width, Y + H - rec.b.GetHeight(), X + W - rec.r_width - 1, Y + H - 1, cut))
		TileH(gfx, rec.b, innerW, 0, cut);

	if (SetPiece(gfx, clip, X, Y, X + W - 1, Y + H - 1, cut)) {
		gfx.PutImage(-cut.x, -cut.y, rec.tl);
		gfx.PutImage(W - rec.tr.GetWidth() - cut.x, -cut.y, rec.tr);
		gfx.PutImage(-cut.x, H - rec.bl.GetHeight() - cut.y, rec.bl);
		gfx.PutImage(W - rec.br.GetWidth() - cut.x, H - rec.br.GetHeight() - cut.y, rec.br);
	}
}

// The nine-piece frame in an element's drawing frame.
template<class T>
void PrintNinePiece(WidgetFrame& frame, T& rec, int W, int H) {
	PrintNinePiece(frame.gfx, frame.own, frame.ox, frame.oy, W, H, rec);
}

// The box dressed with the nine pictures of a skin record. It leaves the inner
// viewport set and gives its clip offset, which the content drawing subtracts.
template<class Record>
POINT PrintFramedBox(WindowElement* element, AD2D_Window& gfx, AD2D_Viewport& elementVP,
	int X0, int Y0, int W, int H, Record& rec)
{
	int IW = W - rec.l_width - rec.r_width;
	int IH = H - rec.t_height - rec.b_height;
	PrintNinePiece(gfx, elementVP, X0, Y0, W, H, rec);

	AD2D_Viewport inner;
	inner.startX = X0 + rec.l_width;
	inner.startY = Y0 + rec.t_height;
	inner.width = (IW > 0 ? IW : 0);
	inner.height = (IH > 0 ? IH : 0);
	POINT in = element->AdjustViewport(elementVP, inner);
	gfx.SetViewport(inner);
	return in;
}

// The vertical scroll bar inside the right edge of a framed box; range and
// position are in pixels. The caller sets its own viewport afterwards.
template<class Record>
void PrintVerticalScroll(AD2D_Window& gfx, AD2D_Viewport& elementVP,
	int X0, int Y0, int W, int H, Record& rec, TEMPLATE_Scroll& scroll, float range, float value)
{
	POINT c = doPOINT(0, 0);
	if (!SetPiece(gfx, elementVP, X0 + W - rec.r_width - scroll.w, Y0 + rec.t_height,
		X0 + W - rec.r_width - 1, Y0 + H - rec.b_height - 1, c))
		return;

	int IH = H - rec.t_height - rec.b_height;
	int th = scroll.bgv.GetHeight();
	if (th > 0)
		for (int y = 0; y < IH; y += th)
			gfx.PutImage(-c.x, y - c.y, scroll.bgv);

	gfx.PutImage(-c.x, -c.y, scroll.t);
	gfx.PutImage(-c.x, IH - scroll.b.GetHeight() - c.y, scroll.b);

	if (range != 0.0f) {
		int track = IH - scroll.t.GetHeight() - scroll.b.GetHeight() - scroll.brv.GetHeight();
		int pos = scroll.t.GetHeight() + (int)((float)track * value / range);
		gfx.PutImage(-c.x, pos - c.y, scroll.brv);
	}
}

}

#endif
