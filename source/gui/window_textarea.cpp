/*
 * Keeps an editable or read-only text together with the wrapped copy that is drawn and measured.
 * Edits go to text; UpdateText rebuilds _text and lines from it, while AddTextLine extends all
 * three without wrapping the old content again. The cursor cur is an index into text, but the
 * selection ends are columns and rows of the display copy, so GetCursor and SetCursor translate
 * between the two. CheckInput edits, rewraps, finds the cursor again and scrolls it into view, in
 * that order. Print and OpenMenu work from the same wrapped state, scroll values and selection.
 */
#include "gui/window_textarea.h"

#include <algorithm>

#include "game/channel.h"
#include "game/game.h"
#include "media/input.h"
#include "core/realtime.h"
#include "core/tools.h"
#include "gui/window_draw.h"
#include "world/creature.h"

using namespace windraw;

namespace {

// The three breaks differ in how they count against text. A line feed is a character of the text
// itself; a soft break stands in the place of one source character, so it advances cur too; a hard
// wrap is extra and does not. "ab cd" broken at its blank keeps five positions, while "abcd" shown
// as "ab", hard wrap, "cd" still has four.
const unsigned char TEXT_LINEFEED = 10;
const unsigned char TEXT_SOFTBREAK = 12;
const unsigned char TEXT_HARDWRAP = 13;

bool IsTextBreak(unsigned char ch) {
	return ch == TEXT_LINEFEED || ch == TEXT_SOFTBREAK || ch == TEXT_HARDWRAP;
}

}

// The text field: one or more lines of text to edit, with a cursor, a selection,
// a history line, scrolling and a menu of its own.

WindowElementTextarea::WindowElementTextarea() :
	textListIt(0), maxLength(0), cur(0), curBegin(doPOINT(0, 0)), curEnd(doPOINT(0, 0)),
	scrollH(0.0f), scrollV(0.0f), hidden(false), editable(false), multiline(false),
	color(TEXT_WHITE), offset(0), wrappedWidth(-1), wrappedFontSize(-1), wrappedOffset(0), wrappedFont(NULL)
{
	// One empty line is there from the start, so line counts and the scroll reach have a row to
	// work with before any text is set.
	lines.push_back(std::make_pair((uint32_t)0, TextString()));
}

WindowElementTextarea::~WindowElementTextarea() { }

void WindowElementTextarea::Create(uint8_t align, int32_t posX, int32_t posY, uint16_t width, uint16_t height,
	bool editable, bool multiline, WindowTemplate* wndTemplate)
{
	// The place, size and skin come first, because UpdateText at the end wraps to the width and
	// font they give. Text already held is kept and wrapped anew.
	Place(align, posX, posY, width, height, wndTemplate);
	this->editable = editable;
	this->multiline = multiline;

	maxLength = 0;
	textListIt = 0;
	cur = 0;
	curBegin = curEnd = doPOINT(0, 0);
	scrollH = scrollV = 0.0f;
	offset = 0;
	fontSize = 14;
	border = 0;
	color = TEXT_WHITE;
	hidden = false;

	UpdateText();
}

AD2D_Font* WindowElementTextarea::GetFont() {
	return (wndTemplate ? wndTemplate->GetFont() : NULL);
}

// A hidden field is measured in asterisks, as it is drawn, so that cursor and selection fit the
// mask and not the real letters. Without a font every glyph is 0 wide.
float WindowElementTextarea::GetGlyphWidth(unsigned char ch) {
	AD2D_Font* font = GetFont();
	if (!font)
		return 0.0f;
	return font->GetCharWidthA(hidden ? (unsigned char)'*' : ch, (float)fontSize);
}

// The width that text may fill: the element less its side frames, and less the scroll bar in a
// multiline area. With 200 pixels, frames of 2 and a bar of 12 this gives 184, or 196 for a single
// line.
int WindowElementTextarea::GetAvailableWidth() {
	if (!wndTemplate)
		return width;
	int avail = (int)width - wndTemplate->tempTextarea.l_width - wndTemplate->tempTextarea.r_width;
	if (multiline)
		avail -= wndTemplate->tempScroll.w;
	return avail;
}

// Keeps one colour per character. Missing entries get the present colour, surplus ones are cut
// off; erasing and inserting at the same index in both strings depends on this.
void WindowElementTextarea::FitColors(TextString& ts) {
	if (ts.color.length() != ts.text.length())
		ts.color.resize(ts.text.length(), (char)color);
}

// Takes the size of the inside and adds the frames, so the caller need not know the skin's
// measures.
void WindowElementTextarea::SetIntSize(uint16_t wdh, uint16_t hgt) {
	int l = 0, r = 0, t = 0, b = 0;
	if (wndTemplate) {
		l = wndTemplate->tempTextarea.l_width;
		r = wndTemplate->tempTextarea.r_width;
		t = wndTemplate->tempTextarea.t_height;
		b = wndTemplate->tempTextarea.b_height;
	}
	SetSize((unsigned short)(wdh + l + r), (unsigned short)(hgt + t + b));
}

void WindowElementTextarea::SetSize(unsigned short wdh, unsigned short hgt) {
	// Must be read before the size changes, since the reach depends on the height. A text that
	// fits has reach 0 and scroll 0, so it counts as being at the bottom too and will follow if
	// the new size makes it overflow.
	bool atBottom = (scrollV == (float)GetScrollOffset());
	WindowElement::SetSize(wdh, hgt);
	// The game window's layout sets every pane's size again whenever a window closes,
	// mostly to the size it has: a chat pane's whole text is wrapped anew only when what
	// it is wrapped to (the width, the font, the indent) changed.
	if (GetAvailableWidth() != wrappedWidth || GetFont() != wrappedFont || fontSize != wrappedFontSize ||
		offset != wrappedOffset)
		UpdateText();
	int scroll = GetScrollOffset();
	if (scrollV > (float)scroll || atBottom)
		scrollV = (float)scroll;
}

// The line height changes every scroll position, so the scroll is brought back between 0 and the
// new reach; unlike SetSize, a view at the bottom is not made to follow.
void WindowElementTextarea::SetFontSize(int size) {
	WindowElement::SetFontSize(size);
	UpdateText();
	int scroll = GetScrollOffset();
	if (scrollV > (float)scroll)
		scrollV = (float)scroll;
	if (scrollV < 0.0f)
		scrollV = 0.0f;
}

// Does not wrap by itself: the new indent reaches the line division at the next UpdateText, which
// SetSize also calls when it sees that the offset differs.
void WindowElementTextarea::SetOffset(int32_t pixels) {
	offset = pixels;
}

// 0 means no limit. CheckInput compares it with the length before a typed character goes in; text
// already present is not shortened.
void WindowElementTextarea::SetMaxLength(uint32_t length) {
	maxLength = length;
}

void WindowElementTextarea::SetHidden(bool state) {
	hidden = state;
	// The history goes, and with it the place in it: Shift+Up must not read a line that is gone.
	if (hidden) {
		textList.clear();
		textListIt = 0;
	}
}

// Places count from 1 with the newest line first, so place 1 reads textList[0] and place 0 is the
// empty line below the history.
std::string WindowElementTextarea::HistoryLine() {
	// The place is public and outlives a history that was emptied; past its end is no line.
	if (textListIt > textList.size())
		textListIt = (uint8_t)textList.size();
	return (textListIt == 0 ? std::string() : textList[textListIt - 1]);
}

// Applies to text set or inserted later; characters that already have a colour keep it.
void WindowElementTextarea::SetColor(uint8_t index) {
	color = index;
}

void WindowElementTextarea::SetActive(bool state) {
	active = state;
}

void WindowElementTextarea::SetText(std::string txt) {
	text = TextString(txt, color);
	cur = (uint32_t)text.text.length();
	UpdateText();
	int scroll = GetScrollOffset();
	if (scrollV > (float)scroll)
		scrollV = (float)scroll;
}

std::string WindowElementTextarea::GetText() {
	return text.text;
}

std::string* WindowElementTextarea::GetTextPtr() {
	return &text.text;
}

// Cuts just after the count-th line feed, or drops everything when there are fewer. With "a", "b"
// and "c" on three lines and count 2, the cut is 4: "c" remains and a cursor at 5 moves to 1.
void WindowElementTextarea::RemoveFirstLines(uint32_t count) {
	if (count == 0)
		return;
	bool atEnd = (scrollV >= (float)GetScrollOffset());

	size_t cut = 0;
	for (uint32_t n = 0; n < count; n++) {
		size_t lf = text.text.find((char)TEXT_LINEFEED, cut);
		if (lf == std::string::npos) {
			cut = text.text.length();
			break;
		}
		cut = lf + 1;
	}
	text.text.erase(0, cut);
	text.color.erase(0, std::min(cut, text.color.length()));
	cur = (cur > cut ? cur - (uint32_t)cut : 0);
	// The selection is held in display rows and columns, which no longer mean the same characters
	// once rows above are gone.
	curBegin = curEnd = doPOINT(0, 0);
	UpdateText();

	float end = (float)GetScrollOffset();
	if (atEnd || scrollV > end)
		scrollV = end;
}

// Wraps the new line alone and appends the result, so the cost does not grow with the text already
// in the pane. The text, the display copy and the lines must be extended together, or cursor
// positions and drawn rows would part.
void WindowElementTextarea::AddTextLine(TextString line) {
	FitColors(line);
	int old = GetScrollOffset();

	// The separator goes between lines, not before the first one. It gets a colour entry of its
	// own to keep both strings equally long.
	if (!text.text.empty()) {
		text.text.push_back((char)TEXT_LINEFEED);
		text.color.push_back((char)0);
	}
	text.text += line.text;
	text.color += line.color;

	TextString wrapped = ScrollText(line, GetFont(), (uint16_t)fontSize, GetAvailableWidth(), offset);
	DividedText pieces = DivideText(wrapped);

	// An empty display copy still has its one blank row in lines; that row is cleared so the first
	// added line takes its place.
	if (!_text.text.empty()) {
		_text.text.push_back((char)TEXT_LINEFEED);
		_text.color.push_back((char)0);
	}
	else
		lines.clear();

	_text.text += wrapped.text;
	_text.color += wrapped.color;

	// Paragraph numbers go on from the last one: if the last row belongs to paragraph 4, pieces
	// numbered 0 become 5. Print compares these numbers to tell a wrapped continuation from a new
	// paragraph.
	uint32_t base = (lines.empty() ? 0 : lines.back().first + 1);
	for (DividedText::iterator it = pieces.begin(); it != pieces.end(); ++it)
		lines.push_back(std::make_pair(it->first + base, it->second));

	// The view follows when it stood at the old bottom; a reader who has scrolled up stays where
	// he is.
	if (scrollV == (float)old)
		scrollV = (float)GetScrollOffset();
}

// Counts display rows, wraps included, whereas GetLinesNumber counts the line feeds of the source
// text plus one.
uint32_t WindowElementTextarea::GetAllLinesNumber() {
	return (uint32_t)lines.size();
}

uint32_t WindowElementTextarea::GetLinesNumber() {
	if (hidden)
		return 1;
	uint32_t n = 1;
	for (size_t i = 0; i < text.text.length(); i++)
		if ((unsigned char)text.text[i] == TEXT_LINEFEED)
			n++;
	return n;
}

// Numbers from 1 the source line holding the cursor. Wraps do not count, so a chat message spread
// over several rows is still one line, which is what OpenMenu looks up.
uint32_t WindowElementTextarea::GetLineNumber() {
	if (hidden)
		return 1;
	uint32_t n = 1;
	for (size_t i = 0; i < text.text.length() && i < cur; i++)
		if ((unsigned char)text.text[i] == TEXT_LINEFEED)
			n++;
	return n;
}

bool WindowElementTextarea::IsEditable() {
	return editable;
}

bool WindowElementTextarea::IsSelection() {
	return curBegin < curEnd;
}

// Walks the display copy until cur source characters are passed, giving the row, the column and
// the pixel distance from the row's start. At a hard wrap the walk has already stopped: for "ab",
// hard wrap, "cd", cur 2 is the end of row 0 and cur 3 is column 1 of row 1.
void WindowElementTextarea::GetCursor(POINT& pos, float& pix, std::string* txt) {
	const std::string& str = (txt ? *txt : _text.text);
	pos = doPOINT(0, 0);
	pix = 0.0f;

	uint32_t count = 0;
	for (size_t i = 0; i < str.length() && count < cur; i++) {
		// Masking comes before the break tests, so a hidden text is one row whatever it contains.
		unsigned char ch = (hidden ? (unsigned char)'*' : (unsigned char)str[i]);
		if (ch == TEXT_LINEFEED) {
			pos.y++;
			pos.x = 0;
			pix = 0.0f;
			count++;
		}
		else if (ch == TEXT_SOFTBREAK || ch == TEXT_HARDWRAP) {
			pos.y++;
			pos.x = 0;
			pix = (float)offset;
			if (ch == TEXT_SOFTBREAK)
				count++;
		}
		else {
			pos.x++;
			pix += GetGlyphWidth(ch);
			count++;
		}
	}
}

// The reverse of GetCursor: moves cur to a row and column, or, when toPix is not 0, to the glyph
// covering that pixel, ignoring the column. For "ab", line feed, "cd", column 1 of row 1 gives cur
// 4. A place past the row's end gives the row's end, and a row that does not exist gives the end
// of the text.
void WindowElementTextarea::SetCursor(POINT pos, float toPix, std::string* txt) {
	const std::string& str = (txt ? *txt : _text.text);
	uint32_t length = (uint32_t)text.text.length();

	int32_t column = 0;
	int32_t line = 0;
	float pixel = 0.0f;
	uint32_t count = 0;
	float blank = GetGlyphWidth(' ');

	for (size_t i = 0; i < str.length(); i++) {
		unsigned char ch = (hidden ? (unsigned char)'*' : (unsigned char)str[i]);
		if (IsTextBreak(ch)) {
			if (pos.y == line) {
				cur = std::min(count, length);
				return;
			}
			line++;
			column = 0;
			pixel = (ch == TEXT_LINEFEED ? 0.0f : (float)offset);
			if (ch != TEXT_HARDWRAP)
				count++;
			// On rows after the first, a negative column or a pixel up to one blank's width past
			// the row's start means the start of the row.
			if (pos.y == line && ((toPix == 0.0f && pos.x < 0) || (toPix != 0.0f && toPix <= pixel + blank))) {
				cur = std::min(count, length);
				return;
			}
		}
		else {
			float w = GetGlyphWidth(ch);
			if (pos.y == line) {
				if (toPix == 0.0f) {
					if (column == pos.x) {
						cur = std::min(count, length);
						return;
					}
				}
				else if (pixel < toPix && toPix <= pixel + w) {
					cur = std::min(count, length);
					return;
				}
			}
			column++;
			pixel += w;
			count++;
		}
	}

	cur = length;
}

namespace {

// The height in pixels of a run of lines, for scrolling: never more than an int and a
// float both hold exactly enough, as a script may fill a text area with any number of
// lines in a font up to 4096 pixels high. Lines past that are not reached.
int LinesSpan(int64_t lines, int lineHeight) {
	// The product is formed in 64 bits and then clamped, so it cannot overflow on its way into an
	// int.
	const int64_t most = (int64_t)1 << 30;
	return (int)std::max<int64_t>(-most, std::min<int64_t>(most, lines * (int64_t)lineHeight));
}

}

int WindowElementTextarea::GetScrollOffset() {
	// The wrapped text is divided into lines at each of its breaks, whenever it changes: a
	// chat pane asks at every line it gets, and counting the breaks of its whole text each
	// time made filling it cost the square of its length.
	int64_t n = (hidden ? 1 : (int64_t)lines.size());

	int t = 0, b = 0;
	if (wndTemplate) {
		t = wndTemplate->tempTextarea.t_height;
		b = wndTemplate->tempTextarea.b_height;
	}
	// How far the content and frames exceed the height: 20 rows of 14 with frames of 2 and 2 in a
	// height of 100 give 4 + 280 - 100 = 184. It is 0 when everything fits.
	int result = t + b + LinesSpan(n, fontSize) - (int)height;
	return (result > 0 ? result : 0);
}

// Grows from the cursor both ways until IsSpecialChar stops it, then sets the selection to that
// range and leaves cur at its end. On a blank it returns empty and leaves the selection alone. The
// pix parameter merely receives GetCursor's output here.
std::string WindowElementTextarea::SelectWordAtCursor(float pix) {
	const std::string& str = text.text;
	if (cur < str.length() && str[cur] == ' ')
		return std::string();

	uint32_t begin = std::min(cur, (uint32_t)str.length());
	while (begin > 0 && !IsSpecialChar((unsigned char)str[begin - 1]))
		begin--;

	uint32_t end = std::min(cur, (uint32_t)str.length());
	while (end < str.length() && !IsSpecialChar((unsigned char)str[end]))
		end++;

	cur = begin;
	GetCursor(curBegin, pix);
	cur = end;
	GetCursor(curEnd, pix);

	return str.substr(begin, end - begin);
}

// Must run after each direct change to text, since cursor, drawing and scroll reach read its
// results. It notes the width, font, size and indent it used, by which SetSize decides whether
// wrapping again is needed. Cursor and scroll are left to the caller.
void WindowElementTextarea::UpdateText() {
	FitColors(text);
	wrappedWidth = GetAvailableWidth();
	wrappedFontSize = fontSize;
	wrappedOffset = offset;
	wrappedFont = GetFont();
	if (multiline)
		_text = ScrollText(text, GetFont(), (uint16_t)fontSize, GetAvailableWidth(), offset);
	else
		_text = text;

	DividedText divided = DivideText(_text);
	lines.assign(divided.begin(), divided.end());
}

// Turns the selection ends into text indices by moving the cursor to each, so cur is left at
// curEnd's place. Callers that need the cursor must save it or set it afterwards.
void WindowElementTextarea::GetSelection(uint32_t& begin, uint32_t& end) {
	SetCursor(curBegin, 0.0f);
	begin = cur;
	SetCursor(curEnd, 0.0f);
	end = cur;
	if (end < begin)
		std::swap(begin, end);
}

std::string WindowElementTextarea::GetSelectionText() {
	uint32_t b, e;
	GetSelection(b, e);
	return text.text.substr(b, e - b);
}

void WindowElementTextarea::DeleteSelection() {
	uint32_t b, e;
	GetSelection(b, e);
	text.text.erase(b, e - b);
	// Erasing from a position beyond a string's end throws, so a colour string shorter than the
	// text is left alone.
	if (b < text.color.length())
		text.color.erase(b, e - b);
	cur = b;
}

void WindowElementTextarea::InsertText(const std::string& txt) {
	// Colours are evened out and the cursor clamped first, because insert throws when the position
	// lies past the end of either string.
	FitColors(text);
	if (cur > text.text.length())
		cur = (uint32_t)text.text.length();
	text.text.insert(cur, txt);
	text.color.insert(cur, txt.length(), (char)color);
	cur += (uint32_t)txt.length();
}

void WindowElementTextarea::CheckInput(Keyboard& keyboard) {
	int code = keyboard.keyChar;
	bool shift = keyboard.key[16];

	// A read-only or disabled area still allows selecting everything and copying; both clear
	// keyChar, while other keys are left in it untouched.
	if (!editable || !enabled) {
		if (code == 1) {
			curBegin = doPOINT(0, 0);
			cur = (uint32_t)text.text.length();
			float pix;
			GetCursor(curEnd, pix);
			keyboard.keyChar = 0;
		}
		else if (code == 3) {
			// A password is never handed to the clipboard.
			if (IsSelection() && !hidden)
				Game::SetClipboard(GetSelectionText());
			keyboard.keyChar = 0;
		}
		return;
	}

	// The text can be shortened from outside through GetTextPtr, so the cursor is brought back
	// inside before it is used as an index.
	if (cur > text.text.length())
		cur = (uint32_t)text.text.length();

	// Set by select-all and copy, so that the selection survives the reset after the edit.
	bool clipboard = false;
	uint32_t length = (uint32_t)text.text.length();

	if (code == 8) {
		if (IsSelection())
			DeleteSelection();
		else if (cur > 0) {
			text.text.erase(cur - 1, 1);
			if (cur - 1 < text.color.length())
				text.color.erase(cur - 1, 1);
			cur--;
		}
	}
	else if (code == 13 && !multiline) {
		// A password field keeps nothing of what was typed once it is emptied.
		if (!hidden) {
			// The newest entry goes in front and the list stops at 50, which keeps every place
			// within the 8-bit textListIt.
			textList.insert(textList.begin(), text.text);
			if (textList.size() > 50)
				textList.pop_back();
		}
		textListIt = 0;
		// The action runs before the wrap and cursor update below, so a text it changes is shown
		// correctly after this same key.
		if (func.IsExecutable())
			func.Execute(false);
		keyboard.keyChar = 0;
	}
	else if (code == 27) {
		text.text.clear();
		text.color.clear();
		cur = 0;
	}
	else if (code == 301) {
		if (IsSelection())
			DeleteSelection();
		else if (cur < length) {
			text.text.erase(cur, 1);
			if (cur < text.color.length())
				text.color.erase(cur, 1);
		}
	}
	else if (code == 293 && shift) {
		if (multiline) {
			POINT pos;
			float pix;
			GetCursor(pos, pix);
			if (pos.y > 0)
				pos.y--;
			else
				pos.x = 0;
			// The pixel distance is passed on, so the cursor keeps its horizontal place between
			// rows whose glyphs differ in width.
			SetCursor(pos, pix);
		}
		else {
			// With "b" newer than "a", the first press shows "b", the second "a", and a third
			// stays there. Going the other way leads back through "b" to an empty line.
			if (textListIt < textList.size())
				textListIt++;
			std::string line = HistoryLine();
			text = TextString(line, TEXT_WHITE);
			cur = (uint32_t)line.length();
		}
	}
	else if (code == 295 && shift) {
		if (multiline) {
			POINT pos;
			float pix;
			GetCursor(pos, pix);
			pos.y++;
			// Below the last row SetCursor finds no match and puts the cursor at the end of the
			// text.
			SetCursor(pos, pix);
		}
		else {
			if (textListIt > 0)
				textListIt--;
			std::string line = HistoryLine();
			text = TextString(line, TEXT_WHITE);
			cur = (uint32_t)line.length();
		}
	}
	else if (code == 292) {
		if (cur > 0)
			cur--;
	}
	else if (code == 294) {
		if (cur < length)
			cur++;
	}
	else if (code == 291)
		cur = 0;
	else if (code == 290)
		cur = length;
	else if (code == 1) {
		curBegin = doPOINT(0, 0);
		cur = length;
		float pix;
		GetCursor(curEnd, pix);
		clipboard = true;
	}
	else if (code == 24) {
		// Cutting from a password field would hand it to the clipboard: it does nothing.
		if (IsSelection() && !hidden) {
			Game::SetClipboard(GetSelectionText());
			DeleteSelection();
		}
	}
	else if (code == 3) {
		if (IsSelection() && !hidden) {
			// Reading the selection moves the cursor to its end; copying should not, so the old
			// place is put back.
			uint32_t oldCur = cur;
			Game::SetClipboard(GetSelectionText());
			cur = oldCur;
		}
		clipboard = true;
	}
	else if (code == 22) {
		if (IsSelection())
			DeleteSelection();
		std::string paste = Game::GetClipboard();
		// A carriage return would stand for a wrap of the display copy and put the
		// cursor out of step with the text: line ends are kept as line feeds only.
		std::string clean;
		clean.reserve(paste.length());
		for (size_t i = 0; i < paste.length(); i++) {
			// A carriage return before a line feed is dropped and a lone one becomes a line feed.
			if (paste[i] == '\r') {
				if (i + 1 < paste.length() && paste[i + 1] == '\n')
					continue;
				clean.push_back('\n');
			}
			else
				clean.push_back(paste[i]);
		}
		InsertText(clean);
	}
	else if (code > 0 && code <= 255) {
		if (maxLength == 0 || length < maxLength) {
			if (IsSelection()) {
				DeleteSelection();
				// With Shift held the reset below is skipped. Emptying the selection here keeps
				// the next letter from deleting again after a capital was typed over selected
				// text.
				curEnd = curBegin;
			}
			char ch = (char)(code == 13 ? TEXT_LINEFEED : code);
			InsertText(std::string(1, ch));
		}
	}

	// GetCursor reads the display copy, so the wrap has to be renewed before the cursor is
	// located.
	UpdateText();

	POINT pos;
	float pix;
	GetCursor(pos, pix);
	if (!shift && !clipboard)
		curBegin = curEnd = pos;

	if (multiline) {
		int t = 0, b = 0;
		if (wndTemplate) {
			t = wndTemplate->tempTextarea.t_height;
			b = wndTemplate->tempTextarea.b_height;
		}
		int h = (int)height - t - b;
		// Scrolls just far enough to show the cursor's row. With rows of 14 and 100 visible
		// pixels, row 9 ends at 140 and moves the scroll to 40; going back to row 1, whose top is
		// 14, sets it to 14.
		int top = LinesSpan(pos.y, fontSize);
		int bottom = LinesSpan(pos.y + 1, fontSize);
		if (bottom - (int)scrollV > h)
			scrollV = (float)(bottom - h);
		else if (top - (int)scrollV < 0)
			scrollV = (float)top;
	}
	else {
		int l = 0, r = 0;
		if (wndTemplate) {
			l = wndTemplate->tempTextarea.l_width;
			r = wndTemplate->tempTextarea.r_width;
		}
		int w = (int)width - l - r;
		// The same sideways, with 4 pixels kept free for the cursor bar: at pixel 120 in a width
		// of 100 the scroll becomes 24.
		if (pix + 4.0f - (float)(int)scrollH > (float)w)
			scrollH = pix + 4.0f - (float)w;
		else if (pix - (float)(int)scrollH < 0.0f)
			scrollH = pix;
	}
}

// Builds the rows for a press at the mouse position. The selected text is read first, then the
// cursor moves to the press, and a press outside the selection empties it, so that copy and cut
// are not offered.
void WindowElementTextarea::OpenMenu(Mouse& mouse, Keyboard&, std::list<MenuData>& actionList) {
	POINT abs = GetAbsolutePosition(true);

	std::string selection;
	{
		uint32_t b, e;
		SetCursor(curBegin, 0.0f);
		b = cur;
		SetCursor(curEnd, 0.0f);
		e = cur;
		if (b < e)
			selection = text.text.substr(b, e - b);
	}

	int l = 0, t = 0;
	if (wndTemplate) {
		l = wndTemplate->tempTextarea.l_width;
		t = wndTemplate->tempTextarea.t_height;
	}
	if (fontSize > 0) {
		int pixel = mouse.curX + (int)scrollH - abs.x - l;
		int column = pixel / fontSize;
		int line = (mouse.curY + (int)scrollV - abs.y - t) / fontSize;
		if (column >= 0 && line >= 0) {
			// The pixel decides the place; the rough column matters when the pixel is exactly 0,
			// and it is then 0 as well.
			SetCursor(doPOINT(column, line), (float)pixel);
			POINT pos;
			float pix;
			GetCursor(pos, pix);
			if (pos < curBegin || pos > curEnd)
				curBegin = curEnd = pos;
		}
	}

	unsigned char language = Game::options.language;
	// The area may go while the menu is open: its rows name it by its number.
	void* self = GUIObjects::AsRowData(objectID);
	if (editable)
		actionList.push_back(MenuData(ACTION_PASTE, Text::GetText("ACTION_PASTE", language), self));
	// A password field offers no copy or cut: its text never reaches the clipboard.
	if (IsSelection() && !hidden) {
		// The row gets its own heap copy, since the local string ends with this call while the
		// menu stays open. The rows for the message and its speaker do the same.
		actionList.push_back(MenuData(ACTION_COPY, Text::GetText("ACTION_COPY", language), (void*)new(M_PLACE) std::string(selection)));
		if (editable)
			actionList.push_back(MenuData(ACTION_CUT, Text::GetText("ACTION_CUT", language), self));
	}

	// The pane of a chat channel: rows about the message under the cursor and its speaker.
	Channel* channel = Channel::GetChannel((void*)this, NULL, NULL);
	if (!channel)
		return;
	// Relies on the cursor having been moved to the press above: its source line number picks the
	// message.
	ChatMessageType message = channel->GetMessageA(GetLineNumber());
	std::string speaker = message.second.first;
	if (!actionList.empty())
		actionList.push_back(MenuData(ACTION_NONE, std::string("-"), NULL));
	actionList.push_back(MenuData(ACTION_COPYMESSAGE, Text::GetText("ACTION_COPYMESSAGE", language),
		(void*)new(M_PLACE) std::string(message.second.second.text)));
	if (!speaker.empty()) {
		actionList.push_back(MenuData(ACTION_NONE, std::string("-"), NULL));
		actionList.push_back(MenuData(ACTION_SENDMESSAGE, Text::GetText("ACTION_SENDMESSAGE", language),
			(void*)new(M_PLACE) std::string(speaker)));
		if (Creature::IsIgnored(speaker))
			actionList.push_back(MenuData(ACTION_UNIGNORE, Text::GetText("ACTION_UNIGNORE", language),
				(void*)new(M_PLACE) std::string(speaker)));
		else
			actionList.push_back(MenuData(ACTION_IGNORE, Text::GetText("ACTION_IGNORE", language),
				(void*)new(M_PLACE) std::string(speaker)));
		actionList.push_back(MenuData(ACTION_ADDTOVIP, Text::GetText("ACTION_ADDTOVIP", language),
			(void*)new(M_PLACE) std::string(speaker)));
		actionList.push_back(MenuData(ACTION_NONE, std::string("-"), NULL));
		actionList.push_back(MenuData(ACTION_COPYNAME, Text::GetText("ACTION_COPYNAME", language),
			(void*)new(M_PLACE) std::string(speaker)));
	}
	actionList.push_back(MenuData(ACTION_NONE, std::string("-"), NULL));
	// The channel ends with the connection, perhaps while the menu is open: the row
	// names the pane, through which the channel is found again when it is chosen.
	actionList.push_back(MenuData(ACTION_CLEARCHANNEL, Text::GetText("ACTION_CLEARCHANNEL", language), self));
}

// Draws the frame, the selection, the visible rows, the cursor and the scroll bar in that order,
// so the text lies over the selection. The viewport found on entry is set back on both ways out.
void WindowElementTextarea::Print(POINT& d, AD2D_Window& gfx) {
	AD2D_Viewport currentVP = gfx.GetCurrentViewport();
	AD2D_Viewport elementVP;
	int X0, Y0;
	POINT diff = SetElementViewport(this, gfx, d, currentVP, elementVP, X0, Y0);

	COLOR currentColor = AD2D_Window::GetColor();
	AD2D_Font* font = GetFont();
	if (!wndTemplate || !font || fontSize <= 0) {
		gfx.SetViewport(currentVP);
		return;
	}

	int ix, iy;
	TEMPLATE_Textarea& rec = wndTemplate->tempTextarea;
	if (HasTemplatePart(wndTemplate, ELEMENT_TEXTAREA)) {
		if (!enabled)
			SetColorTimes(currentColor, 0.6f, 1.0f);
		POINT in = PrintFramedBox(this, gfx, elementVP, X0, Y0, width, height, rec);
		ix = in.x;
		iy = in.y;
		RestoreColor(currentColor);
	}
	else {
		gfx.SetViewport(elementVP);
		ix = diff.x;
		iy = diff.y;
	}

	// Read in place: a chat pane holds up to a channel's bound of lines, drawn every frame.
	const std::string& shown = _text.text;
	// Walks the display copy with the same row and column counting as GetCursor, because the
	// selection ends came from there; a different count would shade the wrong glyphs. Each
	// selected character gets its own rectangle.
	if (curBegin < curEnd) {
		POINT pos = doPOINT(0, 0);
		float pix = 0.0f;
		for (size_t i = 0; i < shown.length(); i++) {
			unsigned char ch = (hidden ? (unsigned char)'*' : (unsigned char)shown[i]);
			float w = GetGlyphWidth(ch);
			if (!(pos < curBegin) && pos < curEnd) {
				SetColorTimes(currentColor, 0.5f, 1.0f);
				float x = pix - (float)ix - scrollH;
				float y = (float)pos.y * (float)fontSize - (float)iy - scrollV;
				gfx.PutRect(x, y, x + w, y + (float)fontSize);
				RestoreColor(currentColor);
			}

			if (ch == TEXT_LINEFEED) {
				pos.y++;
				pos.x = 0;
				pix = 0.0f;
			}
			else if (ch == TEXT_SOFTBREAK || ch == TEXT_HARDWRAP) {
				pos.y++;
				pos.x = 0;
				pix = (float)offset;
			}
			else {
				pos.x++;
				pix += w;
			}
		}
	}

	// Limits the drawing to rows in view. With rows of 14, scroll 35, height 100 and frames of 2
	// and 2, first is 2 and last is 131 / 14 + 1 = 10, so rows 2 to 9 are drawn, the outer ones
	// partly.
	int first = (int)scrollV / fontSize;
	int last = ((int)scrollV + (int)height - rec.t_height - rec.b_height) / fontSize + 1;
	for (int i = (first > 0 ? first : 0); i < last && i < (int)lines.size(); i++) {
		// A row with the same paragraph number as the one before it is a continuation and gets the
		// indent, matching the pixel start GetCursor uses after a wrap.
		int indent = ((i > 0 && lines[i - 1].first == lines[i].first) ? offset : 0);
		std::string chars = lines[i].second.text;
		if (hidden)
			chars.assign(chars.length(), '*');

		if (enabled)
			RestoreColor(currentColor);
		else
			SetColorTimes(currentColor, 0.6f, 1.0f);
		gfx.CPrint((float)(indent - ix - (int)scrollH), (float)(i * fontSize - iy - (int)scrollV), (float)fontSize,
			*font, chars.c_str(), lines[i].second.color, border != 0);
		RestoreColor(currentColor);
	}

	if (active && editable && enabled) {
		POINT pos;
		float pix;
		GetCursor(pos, pix);
		// The bar blinks by the clock: it shows while the time divided by 200 is even.
		if ((RealTime::getTime() / 200) % 2 == 0)
			gfx.Print((float)((int)pix - ix - (int)scrollH), (float)pos.y * (float)fontSize - (float)(iy + (int)scrollV), (float)fontSize,
				*font, "|", border != 0);
	}

	// The scroll bar is placed by the element's outer corner and size, so the inner viewport of
	// the text is left first.
	gfx.SetViewport(elementVP);
	if (multiline && HasTemplatePart(wndTemplate, ELEMENT_SCROLL))
		PrintVerticalScroll(gfx, elementVP, X0, Y0, width, height, rec, wndTemplate->tempScroll,
			(float)GetScrollOffset(), scrollV);

	gfx.SetViewport(currentVP);
}
