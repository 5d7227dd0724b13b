/*
 * Implements four simple elements: a text with an optional bound value, a link, a picture and a
 * highlight rectangle. Create stores the geometry and resets fonts, colours and alignment, so
 * calls that change these belong after it. For text and link the height follows from font size and
 * border. Each Print opens a WidgetFrame, draws shifted back by its diff and, except for the
 * picture, multiplies its own colour with the frame's savedColor. Link and highlight pick their
 * colour from the mouse position at each drawing.
 */
#include "gui/window_text.h"

#include "core/allocator.h"
#include "core/tools.h"
#include "media/input.h"
#include "gui/window_draw.h"

using namespace windraw;

// Text

WindowElementText::WindowElementText() : precision(2), txtAlign(0), color(1.0f, 1.0f, 1.0f, 1.0f) { }

WindowElementText::~WindowElementText() { }

void WindowElementText::Create(unsigned char align, int x, int y, int width, WindowTemplate* wndTemplate) {
	this->align = align;
	SetPosition(x, y);
	this->width = (unsigned short)width;
	// Matches the formula used by the setters for the values set below: font size 14 plus twice a
	// border of 0. Text, bound value and colour function are not reset here.
	this->height = 14;
	SetWindowTemplate(wndTemplate);
	fontSize = 14;
	border = 0;
	txtAlign = 0;
	precision = 2;
	color = COLOR(1.0f, 1.0f, 1.0f, 1.0f);
}

void WindowElementText::SetText(TextString text) {
	this->text = text;
	// A font size of 14 with a border of 1 gives a height of 16. The width stays as created,
	// however long the text is.
	height = (unsigned short)(fontSize + 2 * border);
}

void WindowElementText::SetText(std::string text) {
	SetText(TextString(text, (unsigned char)215));
}

TextString WindowElementText::GetText() {
	return text;
}

void WindowElementText::SetAlign(int align) {
	txtAlign = align;
}

void WindowElementText::SetPrecision(int precision) {
	this->precision = precision;
}

void WindowElementText::SetColor(float r, float g, float b, float a) {
	color = COLOR(r, g, b, a);
}

// While a function is set, Print overwrites color with its result, so a colour given through the
// other overload does not last.
void WindowElementText::SetColor(ColorFunction function) {
	colorFunc = function;
}

// The value is fetched anew at each Print, so what it points to has to stay valid for as long as
// it is bound.
void WindowElementText::SetValuePtr(TypePointer value) {
	this->value = value;
}

TypePointer WindowElementText::GetValuePtr() {
	return value;
}

void WindowElementText::SetBorder(int border) {
	this->border = border;
	height = (unsigned short)(fontSize + 2 * border);
}

void WindowElementText::SetFontSize(int fontSize) {
	this->fontSize = fontSize;
	height = (unsigned short)(fontSize + 2 * border);
}

std::string WindowElementText::GetValueText() {
	if (!value.ptr)
		return "";
	if (!CheckFlags(FLAG_TEXTTIME))
		return value.GetValue(precision);

	// The value counts minutes and is fetched without decimals: 125 becomes "02:05" and 6000
	// becomes "100:00", as hours are not wrapped into days.
	uint32_t minutes = (uint32_t)strtol(value.GetValue(0).c_str(), NULL, 10);
	uint32_t h = minutes / 60;
	uint32_t m = minutes % 60;
	return (h <= 9 ? "0" : "") + value2str(h) + ":" + (m <= 9 ? "0" : "") + value2str(m);
}

void WindowElementText::Print(POINT& d, AD2D_Window& gfx) {
	if (!wndTemplate || !wndTemplate->GetFont())
		return;

	AD2D_Font& font = *wndTemplate->GetFont();
	WidgetFrame frame(this, d, gfx, border);
	std::string valueText = GetValueText();
	bool bound = (value.ptr != NULL);

	// The width is measured only where a position depends on it: for a bound value, or for text
	// that is not left-aligned. A measured 50 with a border of 1 gives 52.
	int w = 0;
	if (bound)
		w = (int)(font.GetTextWidth(valueText, (float)fontSize) + (float)border + 1.0f);
	else if (txtAlign != 0)
		w = (int)(font.GetTextWidth(text.text, (float)fontSize) + (float)border + 1.0f);

	// In an element 100 wide a w of 52 starts at 24 when centred (1) and at 48 when right-aligned
	// (2). With a bound value the alignment is ignored: the text stays left as a label and the
	// value goes right.
	int x0 = 0;
	if (!bound && txtAlign == 1)
		x0 = ((int)width - w) / 2;
	else if (!bound && txtAlign == 2)
		x0 = (int)width - w;

	if (colorFunc)
		color = colorFunc();
	SetWidgetColor(MultiplyColor(color, frame.savedColor));

	int dx = frame.diff.x;
	int dy = frame.diff.y;
	gfx.CPrint((float)(x0 - dx), (float)-dy, (float)fontSize, font, text.text.c_str(), text.color, border != 0);
	// Starts w before the right edge, so the value keeps its right end in place as its length
	// changes.
	if (bound)
		gfx.Print((float)((int)width - dx - w), (float)-dy, (float)fontSize, font, valueText.c_str(), border != 0);
}

// Link

WindowElementLink::WindowElementLink() :
	colorOut(1.0f, 1.0f, 1.0f, 1.0f), colorIn(0.6f, 0.6f, 0.6f, 1.0f), mouse(NULL), txtAlign(0) { }

WindowElementLink::~WindowElementLink() {
	mdata.ReleaseData();
}

void WindowElementLink::Create(unsigned char align, int x, int y, int width, Mouse* mouse, MenuData* md, WindowTemplate* wndTemplate) {
	this->align = align;
	SetPosition(x, y);
	this->width = (unsigned short)width;
	// The height stays 0 until text, border or font size is set, and until then the link cannot be
	// under the cursor.
	this->height = 0;
	this->mouse = mouse;
	SetWindowTemplate(wndTemplate);
	// Without menu data mdata keeps what it held; the destructor releases it in either case.
	if (md)
		mdata = *md;
	border = 0;
	txtAlign = 0;
	fontSize = 14;
	colorOut = COLOR(1.0f, 1.0f, 1.0f, 1.0f);
	colorIn = COLOR(0.6f, 0.6f, 0.6f, 1.0f);
}

void WindowElementLink::SetText(TextString text) {
	this->text = text;
	height = (unsigned short)(fontSize + 2 * border);
}

void WindowElementLink::SetText(std::string text) {
	SetText(TextString(text, (unsigned char)215));
}

TextString WindowElementLink::GetText() {
	return text;
}

void WindowElementLink::SetAlign(int align) {
	txtAlign = align;
}

void WindowElementLink::SetColorOut(float r, float g, float b, float a) {
	colorOut = COLOR(r, g, b, a);
}

void WindowElementLink::SetColorIn(float r, float g, float b, float a) {
	colorIn = COLOR(r, g, b, a);
}

void WindowElementLink::SetBorder(int border) {
	this->border = border;
	height = (unsigned short)(fontSize + 2 * border);
}

void WindowElementLink::SetFontSize(int fontSize) {
	this->fontSize = fontSize;
	height = (unsigned short)(fontSize + 2 * border);
}

namespace {

// The right and bottom edges are excluded, so neighbours do not both match: left 10 with w 20
// covers 10 to 29.
bool CursorInside(int x, int y, int left, int top, int w, int h) {
	return (x >= left && x < left + w && y >= top && y < top + h);
}

}

bool WindowElementLink::IsUnderCursor() {
	if (!window || !mouse)
		return false;

	POINT wpos = window->GetPosition();
	POINT wsize = window->GetSize(false);
	// The cursor must be within the window as well, so the part of a link that lies beyond the
	// window's edge does not light up.
	if (!CursorInside(mouse->curX, mouse->curY, wpos.x, wpos.y, wsize.x, wsize.y))
		return false;

	POINT pos = GetAbsolutePosition(true);
	return CursorInside(mouse->curX, mouse->curY, pos.x, pos.y, width, height);
}

void WindowElementLink::Print(POINT& d, AD2D_Window& gfx) {
	if (!wndTemplate || !wndTemplate->GetFont())
		return;

	AD2D_Font& font = *wndTemplate->GetFont();
	WidgetFrame frame(this, d, gfx, border);

	int w = 0;
	if (txtAlign != 0)
		w = (int)(font.GetTextWidth(text.text, (float)fontSize) + (float)border + 1.0f);
	// Same placement as for the text element: a text wider than the link gets a negative start,
	// for example -12 for w 52 in a width of 40, right-aligned.
	int x0 = 0;
	if (txtAlign == 1)
		x0 = ((int)width - w) / 2;
	else if (txtAlign == 2)
		x0 = (int)width - w;

	SetWidgetColor(MultiplyColor(IsUnderCursor() ? colorIn : colorOut, frame.savedColor));
	gfx.CPrint((float)(x0 - frame.diff.x), (float)-frame.diff.y, (float)fontSize, font, text.text.c_str(), text.color, border != 0);
}

// Image

WindowElementImage::WindowElementImage() : image(NULL) { }

// The picture is not released, here or in SetImage: the element just borrows it, and its owner
// must keep it while it is drawn.
WindowElementImage::~WindowElementImage() { }

void WindowElementImage::Create(unsigned char align, int x, int y, int width, int height, AD2D_Image* image, WindowTemplate* wndTemplate) {
	// Without a picture nothing at all is changed, neither position nor template.
	if (!image)
		return;

	this->align = align;
	SetPosition(x, y);
	this->width = (unsigned short)width;
	this->height = (unsigned short)height;
	// One zero is enough to replace both sizes: 64 by 0 with a 32 by 32 picture becomes 32 by 32.
	// The members are tested after narrowing, so a width of 65536 counts as 0 too.
	if (this->width == 0 || this->height == 0) {
		this->width = image->GetWidth();
		this->height = image->GetHeight();
	}
	SetWindowTemplate(wndTemplate);
	this->image = image;
}

// The test comes first because the picture is asked for its size before the other overload can
// check it.
void WindowElementImage::Create(unsigned char align, int x, int y, AD2D_Image* image, WindowTemplate* wndTemplate) {
	if (image)
		Create(align, x, y, image->GetWidth(), image->GetHeight(), image, wndTemplate);
}

// The element keeps its size, so a picture of other dimensions is drawn with the old ones; NULL
// draws nothing.
void WindowElementImage::SetImage(AD2D_Image* image) {
	this->image = image;
}

void WindowElementImage::Print(POINT& d, AD2D_Window& gfx) {
	WidgetFrame frame(this, d, gfx);
	// The last two coordinates are the far corner, so diff is subtracted there too: width 64 and
	// diff 10 span -10 to 54, still 64.
	if (image)
		gfx.PutImage((float)-frame.diff.x, (float)-frame.diff.y, (float)(width - frame.diff.x), (float)(height - frame.diff.y), *image, 0);
}

// Select

WindowElementSelect::WindowElementSelect() :
	colorOut(1.0f, 1.0f, 1.0f, 0.0f), colorIn(1.0f, 1.0f, 1.0f, 0.4f), mouse(NULL) { }

WindowElementSelect::~WindowElementSelect() {
	mdata.ReleaseData();
}

void WindowElementSelect::Create(unsigned char align, int x, int y, int width, int height, Mouse* mouse, MenuData* md, WindowTemplate* wndTemplate) {
	this->align = align;
	SetPosition(x, y);
	this->width = (unsigned short)width;
	this->height = (unsigned short)height;
	this->mouse = mouse;
	if (md)
		mdata = *md;
	SetWindowTemplate(wndTemplate);
	// The resting colour has alpha 0 and the hover colour 0.4, so by default the rectangle shows
	// up under the cursor. Create restores both defaults.
	colorOut = COLOR(1.0f, 1.0f, 1.0f, 0.0f);
	colorIn = COLOR(1.0f, 1.0f, 1.0f, 0.4f);
}

void WindowElementSelect::SetColorOut(float r, float g, float b, float a) {
	colorOut = COLOR(r, g, b, a);
}

void WindowElementSelect::SetColorIn(float r, float g, float b, float a) {
	colorIn = COLOR(r, g, b, a);
}

bool WindowElementSelect::IsUnderCursor() {
	// Without a window or a mouse the answer is no, and Print falls back to colorOut.
	if (!window || !mouse)
		return false;
	POINT pos = GetAbsolutePosition(true);
	return CursorInside(mouse->curX, mouse->curY, pos.x, pos.y, width, height);
}

void WindowElementSelect::Print(POINT& d, AD2D_Window& gfx) {
	WidgetFrame frame(this, d, gfx);
	SetWidgetColor(MultiplyColor(IsUnderCursor() ? colorIn : colorOut, frame.savedColor));
	gfx.PutRect((float)-frame.diff.x, (float)-frame.diff.y, (float)(width - frame.diff.x), (float)(height - frame.diff.y));
}

