/*
 * Draws two scrolled lists and keeps their selection. The base class holds the selected index and
 * the scroll position; its Print sets up viewport and frame, lets the derived class draw through
 * PrintLines, then adds the scroll bar. Each list reports its GetContentHeight, from which
 * GetScrollOffset gets the scroll limit. The memo stores texts with an active flag, the table memo
 * rows of element pointers that it owns and deletes. Keys change the selection through SetOption,
 * which also scrolls the chosen line into view.
 */
#include "gui/window_textarea.h"

#include <iterator>
#include <utility>

#include "media/input.h"
#include "gui/window_draw.h"
#include "world/creature.h"

using namespace windraw;

// The line lists: the memo, whose lines a press or the keys select, and the table
// memo, whose rows hold cells.

WindowElementLineList::WindowElementLineList() : option(0), scrollV(0.0f) { }

WindowElementLineList::~WindowElementLineList() { }

// An empty callback unbinds: it clears the signal instead of being pushed onto it.
void WindowElementLineList::SetDblAction(Callback function) {
	if (function.empty())
		dblFunc.Clear();
	else
		dblFunc.PushFunction(function);
}

// Points into this element, so it must not be kept beyond the element's life.
Signal* WindowElementLineList::GetDblAction() {
	return &dblFunc;
}

float WindowElementLineList::GetScrollV() {
	return scrollV;
}

// Stored as given, with no check against GetScrollOffset.
void WindowElementLineList::SetScrollV(float scroll) {
	scrollV = scroll;
}

void WindowElementLineList::SetSize(unsigned short wdh, unsigned short hgt) {
	WindowElement::SetSize(wdh, hgt);
	// A taller element has less to scroll. With 284 pixels of content and borders, growing from
	// 100 to 200 lowers the limit from 184 to 84, and a scroll of 150 would leave a gap below the
	// last line.
	int scroll = GetScrollOffset();
	if (scrollV > (float)scroll)
		scrollV = (float)scroll;
}

int WindowElementLineList::GetScrollOffset() {
	int t = 0, b = 0;
	if (wndTemplate) {
		t = wndTemplate->tempMemo.t_height;
		b = wndTemplate->tempMemo.b_height;
	}
	// The furthest useful scroll: 20 lines of 14 with borders of 2 and 2 in a height of 100 give
	// 280 + 4 - 100 = 184. Content that fits gives 0.
	int result = t + b + GetContentHeight() - (int)height;
	return (result > 0 ? result : 0);
}

// Gives back two points: corner is where the scroll bar is laid out from, inner the offset the
// lines subtract from their places.
AD2D_Font* WindowElementLineList::BeginListPrint(POINT& d, AD2D_Window& gfx, AD2D_Viewport& currentVP, AD2D_Viewport& elementVP,
	POINT& corner, POINT& inner)
{
	int X0, Y0;
	POINT diff = SetElementViewport(this, gfx, d, currentVP, elementVP, X0, Y0);
	corner = doPOINT(X0, Y0);

	AD2D_Font* font = (wndTemplate ? wndTemplate->GetFont() : NULL);
	// The font comes from the template, so a result other than NULL also promises PrintLines a
	// template. On NULL the caller's viewport is put back here, because Print then skips
	// EndListPrint.
	if (!font) {
		gfx.SetViewport(currentVP);
		return NULL;
	}

	if (HasTemplatePart(wndTemplate, ELEMENT_MEMO))
		inner = PrintFramedBox(this, gfx, elementVP, X0, Y0, width, height, wndTemplate->tempMemo);
	else {
		gfx.SetViewport(elementVP);
		inner = diff;
	}
	return font;
}

void WindowElementLineList::Print(POINT& d, AD2D_Window& gfx) {
	AD2D_Viewport currentVP = gfx.GetCurrentViewport();
	AD2D_Viewport elementVP;
	POINT corner, inner;
	// Taken before anything is drawn: the lines derive their shades from this colour and return to
	// it at the end.
	COLOR currentColor = AD2D_Window::GetColor();
	AD2D_Font* font = BeginListPrint(d, gfx, currentVP, elementVP, corner, inner);
	if (!font)
		return;
	PrintLines(gfx, font, inner.x, inner.y, currentColor);
	EndListPrint(gfx, currentVP, elementVP, corner);
}

void WindowElementLineList::EndListPrint(AD2D_Window& gfx, AD2D_Viewport& currentVP, AD2D_Viewport& elementVP, POINT corner) {
	// The lines may have been drawn in another viewport; the bar is placed from the element's
	// corner and needs the element's own.
	gfx.SetViewport(elementVP);
	if (HasTemplatePart(wndTemplate, ELEMENT_SCROLL))
		PrintVerticalScroll(gfx, elementVP, corner.x, corner.y, width, height, wndTemplate->tempMemo, wndTemplate->tempScroll,
			(float)GetScrollOffset(), scrollV);

	gfx.SetViewport(currentVP);
}

WindowElementMemo::WindowElementMemo() {
	color.r = color.g = color.b = color.a = 1.0f;
}

WindowElementMemo::~WindowElementMemo() { }

// Puts scroll, selection, font size and colour back to their defaults; the lines already in the
// list are not touched here, only Clear empties it.
void WindowElementMemo::Create(uint8_t align, int32_t posX, int32_t posY, uint16_t width, uint16_t height, WindowTemplate* wndTemplate) {
	Place(align, posX, posY, width, height, wndTemplate);
	scrollV = 0.0f;
	option = 0;
	fontSize = 14;
	color.r = color.g = color.b = color.a = 1.0f;
	dblFunc.Clear();
}

// These are factors on the window's current colour, applied in PrintLines; 1 leaves a component as
// it is.
void WindowElementMemo::SetColor(float red, float green, float blue, float alpha) {
	color.r = red;
	color.g = green;
	color.b = blue;
	color.a = alpha;
}

void WindowElementMemo::ScrollToOption() {
	int t = 0, b = 0;
	if (wndTemplate) {
		t = wndTemplate->tempMemo.t_height;
		b = wndTemplate->tempMemo.b_height;
	}
	// Top is the scroll that puts the line at the upper edge, bottom the one that just shows it
	// whole at the lower edge. For option 9, lines of 14, borders of 2 and 2 and a height of 100
	// they are 126 and 44: a scroll of 0 becomes 44, 200 becomes 126, and 60 stays.
	float top = (float)((int)option * fontSize);
	float bottom = (float)(((int)option + 1) * fontSize + t + b - (int)height);
	if (scrollV > top)
		scrollV = top;
	else if (bottom > scrollV)
		scrollV = bottom;
}

void WindowElementMemo::SetOption(uint16_t index, bool execute) {
	// An index past the end changes nothing and runs no action; the Down key relies on this at the
	// last line.
	if (index >= elements.size())
		return;

	option = index;
	ScrollToOption();
	if (execute && func.IsExecutable())
		func.Execute(false);
}

void WindowElementMemo::SetOption(std::string txt, bool execute) {
	// A 16-bit count is enough, as AddElement stops at 65535 lines. Of several equal texts the
	// first is taken.
	uint16_t n = 0;
	for (std::vector<std::pair<TextString, bool> >::iterator it = elements.begin(); it != elements.end(); ++it, n++) {
		if (it->first.text == txt) {
			option = n;
			break;
		}
	}

	ScrollToOption();
	if (execute && func.IsExecutable())
		func.Execute(false);
}

uint16_t WindowElementMemo::GetOption() {
	return option;
}

uint16_t WindowElementMemo::GetOptionsSize() {
	return (uint16_t)elements.size();
}

void WindowElementMemo::AddElement(TextString txt, bool active, bool notNull) {
	// With notNull an empty text is dropped without notice; otherwise it makes a blank line.
	if (notNull && txt.text.empty())
		return;
	// The selection is a 16-bit index: a longer list could not be addressed.
	if (elements.size() >= 0xFFFF)
		return;
	elements.push_back(std::make_pair(FitTextColors(txt), active));
}

void WindowElementMemo::AddElementPtr(std::string* txt, std::string* colors, bool active, bool notNull) {
	// Without txt the entry stays as constructed, even if colours were given; a text without
	// colours is white.
	TextString entry;
	if (txt && colors)
		entry = TextString(*txt, *colors);
	else if (txt)
		entry = TextString(*txt, TEXT_WHITE);
	AddElement(entry, active, notNull);
}

TextString WindowElementMemo::GetElement() {
	// The index can lie past the end, in an empty list or after the last line was removed; the
	// answer is then an empty text.
	if (option >= elements.size())
		return TextString("", TEXT_WHITE);

	std::vector<std::pair<TextString, bool> >::iterator it = elements.begin();
	std::advance(it, option);
	return it->first;
}

// Skips inactive lines, so places in the result are not option indices: with the second of three
// lines inactive, the third is number 1 here and 2 in the list.
std::list<TextString> WindowElementMemo::GetElements() {
	std::list<TextString> result;
	for (std::vector<std::pair<TextString, bool> >::iterator it = elements.begin(); it != elements.end(); ++it)
		if (it->second)
			result.push_back(it->first);
	return result;
}

// The index stays, so the line that followed becomes the selected one. After the last line is
// removed it equals the size, which the other methods test for before they use it.
void WindowElementMemo::RemoveElement() {
	if (option >= elements.size())
		return;

	std::vector<std::pair<TextString, bool> >::iterator it = elements.begin();
	std::advance(it, option);
	elements.erase(it);
}

void WindowElementMemo::MoveUpElement() {
	if (option < 1 || option >= elements.size())
		return;

	std::vector<std::pair<TextString, bool> >::iterator it = elements.begin();
	std::advance(it, option);
	std::vector<std::pair<TextString, bool> >::iterator prev = it;
	--prev;
	// The active flag moves along with its text. SetOption then lets the selection follow the
	// line, without running the action.
	std::swap(*it, *prev);
	SetOption((uint16_t)(option - 1), false);
}

void WindowElementMemo::MoveDownElement() {
	// One is added on the left because size() - 1 would wrap round for an empty list.
	if ((size_t)option + 1 >= elements.size())
		return;

	std::vector<std::pair<TextString, bool> >::iterator it = elements.begin();
	std::advance(it, option);
	std::vector<std::pair<TextString, bool> >::iterator next = it;
	++next;
	std::swap(*it, *next);
	SetOption((uint16_t)(option + 1), false);
}

void WindowElementMemo::Clear() {
	option = 0;
	elements.clear();
}

int WindowElementMemo::GetContentHeight() {
	return (int)elements.size() * fontSize;
}

// Up and Down move the selection of a line list, Enter runs its action.
template <class ListElement>
static void CheckListKeys(ListElement& list, Keyboard& keyboard) {
	// A key handled below is set to 0 so that a later reader of the same keyboard does not act on
	// it again; other keys are left alone.
	int code = keyboard.keyChar;
	if (code == 293) {
		// At the first line the index stays 0, but the action still runs.
		list.SetOption((uint16_t)(list.option == 0 ? 0 : list.option - 1), true);
		keyboard.keyChar = 0;
	}
	else if (code == 295) {
		list.SetOption((uint16_t)(list.option + 1), true);
		keyboard.keyChar = 0;
	}
	else if (code == 13) {
		if (list.func.IsExecutable())
			list.func.Execute(false);
		keyboard.keyChar = 0;
	}
}

void WindowElementMemo::CheckInput(Keyboard& keyboard) {
	CheckListKeys(*this, keyboard);
}

void WindowElementMemo::PrintLines(AD2D_Window& gfx, AD2D_Font* font, int ix, int iy, COLOR currentColor) {
	int k = 0;
	for (std::vector<std::pair<TextString, bool> >::iterator it = elements.begin(); it != elements.end(); ++it, k++) {
		float y = (float)(k * fontSize - iy - (int)scrollV);
		if (k % 2 == 1) {
			SetColorTimes(currentColor, 1.0f, 0.1f);
			gfx.PutRect((float)-ix, y, (float)((int)width - ix), y + (float)fontSize);
		}
		// Drawn over the band of the odd lines and before the text, so the selection shows on both
		// kinds of line and never covers the words.
		if (k == option) {
			SetColorTimes(currentColor, 1.0f, 0.3f);
			gfx.PutRect((float)-ix, y, (float)((int)width - ix), y + (float)fontSize);
		}

		// An inactive line is dimmed in all four components, its opacity included.
		float factor = (it->second ? 1.0f : 0.7f);
		AD2D_Window::SetColor(currentColor.r * color.r * factor, currentColor.g * color.g * factor,
			currentColor.b * color.b * factor, currentColor.a * color.a * factor);
		gfx.CPrint((float)-ix, y, (float)fontSize, *font, it->first.text.c_str(), it->first.color, border != 0);
	}

	// The drawing colour is shared by everything drawn afterwards, so the one found on entry is
	// put back.
	RestoreColor(currentColor);
}

// Table memo

WindowElementTableMemo::WindowElementTableMemo() : rowHeight(14) { }

// The rows hold bare pointers, so the cells have to be deleted explicitly.
WindowElementTableMemo::~WindowElementTableMemo() {
	Clear();
}

void WindowElementTableMemo::Create(uint8_t align, int32_t posX, int32_t posY, uint16_t width, uint16_t height, WindowTemplate* wndTemplate) {
	Place(align, posX, posY, width, height, wndTemplate);
	scrollV = 0.0f;
	option = 0;
	rowHeight = 14;
	dblFunc.Clear();
}

void WindowElementTableMemo::SetOption(uint16_t index, bool execute) {
	if (index >= rows.size())
		return;

	option = index;

	int t = 0, b = 0;
	if (wndTemplate) {
		t = wndTemplate->tempMemo.t_height;
		b = wndTemplate->tempMemo.b_height;
	}
	float top = (float)((int)index * rowHeight);
	// The heading takes the first row's place, hence 2: row 9 ends at 11 * 14 = 154, and with
	// borders of 4 in a height of 100 the scroll must be at least 58. Top leaves one row free
	// above the selection, so choosing row 0 brings the heading back.
	float bottom = (float)(((int)index + 2) * rowHeight + t + b - (int)height);
	if (scrollV > top)
		scrollV = top;
	else if (bottom > scrollV)
		scrollV = bottom;

	if (execute && func.IsExecutable())
		func.Execute(false);
}

uint16_t WindowElementTableMemo::GetOption() {
	return option;
}

uint16_t WindowElementTableMemo::GetOptionsSize() {
	return (uint16_t)rows.size();
}

void WindowElementTableMemo::AddRow() {
	// The selection is a 16-bit index: a longer table could not be addressed.
	if (rows.size() >= 0xFFFF)
		return;
	rows.push_back(std::vector<WindowElement*>());
	// The new row is selected so that the AddColumn calls that follow fill it. The index is set
	// directly, so neither scroll nor action is involved.
	option = (uint16_t)(rows.size() - 1);
}

// Appends to the selected row and takes over the cell, which RemoveRow or Clear deletes later;
// NULL makes an empty cell. Without a selected row nothing is stored and the cell stays the
// caller's.
void WindowElementTableMemo::AddColumn(WindowElement* cell) {
	if (option >= rows.size())
		return;

	std::vector<WindowElement*>& row = rows[option];
	row.push_back(cell);
	// A row longer than any before adds one column, of width 0, meaning an equal share. Both lists
	// grow together, so one index serves widths and names.
	if (row.size() > cols.size()) {
		cols.push_back(0);
		colsNames.push_back(std::string());
	}
}

void WindowElementTableMemo::SetRowHeight(int32_t pixels) {
	rowHeight = pixels;
}

int32_t WindowElementTableMemo::GetRowHeight() {
	return rowHeight;
}

// Columns come into being in AddColumn, so widths and names set before the first cells are
// ignored.
void WindowElementTableMemo::SetColumnWidthPX(int n, int pixels) {
	if (n >= 0 && n < (int)cols.size())
		cols[n] = pixels;
}

void WindowElementTableMemo::SetColumnWidthPercent(int n, int percent) {
	// The sign tells the units apart: 25 percent is kept as -25, while a positive number means
	// pixels.
	if (n >= 0 && n < (int)cols.size())
		cols[n] = -percent;
}

void WindowElementTableMemo::SetColumnName(int n, std::string name) {
	if (n >= 0 && n < (int)colsNames.size())
		colsNames[n] = name;
}

void WindowElementTableMemo::RemoveRow() {
	if (option >= rows.size())
		return;

	std::vector<WindowElement*>& row = rows[option];
	// The cells go before the row does: erasing the row would only drop their pointers. The index
	// stays and then names the following row.
	for (size_t i = 0; i < row.size(); i++)
		if (row[i])
			delete_debug(row[i], M_PLACE);
	rows.erase(rows.begin() + option);
}

void WindowElementTableMemo::MoveUpRow() {
	if (option < 1 || option >= rows.size())
		return;
	// Only the vectors change places, so the cells themselves stay where they are and pointers to
	// them remain good.
	std::swap(rows[option], rows[option - 1]);
	option--;
}

void WindowElementTableMemo::MoveDownRow() {
	if ((size_t)option + 1 >= rows.size())
		return;
	std::swap(rows[option], rows[option + 1]);
	option++;
}

// Column widths and names survive, so a table that is filled again keeps its headings.
void WindowElementTableMemo::Clear() {
	for (size_t r = 0; r < rows.size(); r++)
		for (size_t i = 0; i < rows[r].size(); i++)
			if (rows[r][i])
				delete_debug(rows[r][i], M_PLACE);
	rows.clear();
	option = 0;
}

int WindowElementTableMemo::GetContentHeight() {
	// One row more for the heading, so that the last row can be scrolled fully into view.
	return ((int)rows.size() + 1) * rowHeight;
}

std::vector<std::pair<float, float> > WindowElementTableMemo::GetColumns() {
	int l = 0, r = 0;
	if (wndTemplate) {
		l = wndTemplate->tempMemo.l_width;
		r = wndTemplate->tempMemo.r_width;
	}
	// Widths are shared out inside the side borders. For a width of 210 with borders of 5, IW is
	// 200, and settings of 50, -25 and 0 give widths of 50, 50 and about 66.7, starting at 0, 50
	// and 100. The equal share divides the whole width by all columns, not what the others leave
	// over.
	float IW = (float)((int)width - l - r);

	std::vector<std::pair<float, float> > columns;
	float start = 0.0f;
	for (size_t j = 0; j < cols.size(); j++) {
		float w;
		if (cols[j] > 0)
			w = (float)cols[j];
		else if (cols[j] < 0)
			w = -(float)cols[j] * IW / 100.0f;
		else
			w = IW / (float)cols.size();
		columns.push_back(std::make_pair(start, w));
		start += w;
	}
	return columns;
}

// Takes x from the inner left edge, as GetColumns counts. A point on a boundary belongs to the
// column on its right; -1 means outside the columns.
int WindowElementTableMemo::GetColumnAt(float x) {
	std::vector<std::pair<float, float> > columns = GetColumns();
	for (size_t j = 0; j < columns.size(); j++)
		if (columns[j].first <= x && x < columns[j].first + columns[j].second)
			return (int)j;
	return -1;
}

void WindowElementTableMemo::CheckInput(Keyboard& keyboard) {
	CheckListKeys(*this, keyboard);
}

void WindowElementTableMemo::PrintLines(AD2D_Window& gfx, AD2D_Font* font, int ix, int iy, COLOR currentColor) {
	AD2D_Viewport innerVP = gfx.GetCurrentViewport();

	std::vector<std::pair<float, float> > columns = GetColumns();
	// Here i counts drawn rows: 0 is the heading and i - 1 the index into rows, hence the <=. The
	// heading scrolls away with the rest.
	for (size_t i = 0; i <= rows.size(); i++) {
		float y = (float)((int)i * rowHeight - iy - (int)scrollV);
		float x1 = (float)-ix;
		float x2 = (float)((int)width - ix);

		if (i == 0) {
			AD2D_Window::SetColor(0.0f, 0.0f, 0.0f, currentColor.a * 0.3f);
			gfx.PutRect(x1, y, x2, y + (float)rowHeight);
			RestoreColor(currentColor);
			for (size_t j = 0; j < columns.size(); j++) {
				std::string name = (j < colsNames.size() ? colsNames[j] : std::string());
				// Centres the name in its column: 20 pixels of text in a column of 50 start 15 in.
				// The cast drops the fraction of that indent.
				float x = columns[j].first + (float)(int)((columns[j].second - font->GetTextWidth(name, (float)rowHeight)) / 2.0f) - (float)ix;
				gfx.Print(x, y, (float)rowHeight, *font, name.c_str(), border != 0);
			}
			continue;
		}

		size_t r = i - 1;
		if (i % 2 == 0) {
			SetColorTimes(currentColor, 1.0f, 0.05f);
			gfx.PutRect(x1, y, x2, y + (float)rowHeight);
		}
		if (r == option) {
			SetColorTimes(currentColor, 1.0f, 0.3f);
			gfx.PutRect(x1, y, x2, y + (float)rowHeight);
		}
		RestoreColor(currentColor);

		std::vector<WindowElement*>& row = rows[r];
		// A row shorter than the table leaves its remaining columns blank.
		for (size_t j = 0; j < row.size() && j < columns.size(); j++) {
			if (!row[j])
				continue;
			// Print takes an offset that is subtracted, so this is the cell's place with its sign
			// turned: drawn row 2 at height 14 and scroll 10 lies at 18, and the offset is -18.
			POINT cellOffset = doPOINT(ix - (int)columns[j].first, iy + (int)scrollV - (int)i * rowHeight);
			row[j]->Print(cellOffset, gfx);
			// A cell keeps the viewport it found, but a misbehaving one must not move the rows after it.
			gfx.SetViewport(innerVP);
		}
	}

	AD2D_Image& m = wndTemplate->tempMemo.m;
	// The test also protects the loop below, which steps by this height and would not end with 0.
	if (m.GetHeight() > 0) {
		RestoreColor(currentColor);
		for (size_t j = 0; j < columns.size(); j++) {
			float x = columns[j].first + columns[j].second;
			int px = (int)(x - (float)ix - (float)(m.GetWidth() / 2));
			// Starts at the top of the scrolled content, so the separator's pattern moves with the
			// rows, and goes on below the last row to the element's height.
			for (int y = -iy - (int)scrollV; y < (int)height; y += m.GetHeight())
				gfx.PutImage(px, y, m);
		}
	}
}
