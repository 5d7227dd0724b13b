#ifndef __WINDOW_TEXTAREA_H_
#define __WINDOW_TEXTAREA_H_

#include <list>
#include <string>
#include <utility>
#include <vector>

#include "core/signal.h"
#include "core/typepointer.h"
#include "gui/window_elements.h"

// One display line of a text area: the paragraph it belongs to and its piece of text.
typedef std::vector<std::pair<uint32_t, TextString> > TextareaLines;

// Text field and text box: single-line inputs with a history, editable boxes,
// read-only panes that grow line by line, and password fields.
class WindowElementTextarea : public WindowElement {
public:
	TextString text;
	TextString _text;
	TextareaLines lines;
	std::vector<std::string> textList;
	uint8_t textListIt;
	uint32_t maxLength;
	uint32_t cur;
	POINT curBegin;
	POINT curEnd;
	float scrollH;
	float scrollV;
	bool hidden;
	bool editable;
	bool multiline;
	uint8_t color;
	int32_t offset;
	// What the lines were last wrapped to.
	int wrappedWidth;
	int wrappedFontSize;
	int32_t wrappedOffset;
	AD2D_Font* wrappedFont;

public:
	WindowElementTextarea();
	virtual ~WindowElementTextarea();

	virtual void SetSize(unsigned short wdh, unsigned short hgt);
	virtual void SetFontSize(int size);
	virtual void OpenMenu(Mouse& mouse, Keyboard& keyboard, std::list<MenuData>& actionList);
	virtual void Print(POINT& d, AD2D_Window& gfx);

	void Create(uint8_t align, int32_t posX, int32_t posY, uint16_t width, uint16_t height, bool editable, bool multiline, WindowTemplate* wndTemplate);
	void SetIntSize(uint16_t wdh, uint16_t hgt);

	void SetOffset(int32_t pixels);
	void SetMaxLength(uint32_t length);
	void SetHidden(bool state);
	// The history line at the present place in it; the empty line at place 0.
	std::string HistoryLine();
	void SetColor(uint8_t index);
	void SetActive(bool state);

	void SetText(std::string txt);
	std::string GetText();
	std::string* GetTextPtr();
	void AddTextLine(TextString line);
	// Drops the first lines (as AddTextLine added them, separated by line feeds); the
	// selection goes, and a view kept at the end stays at the end.
	void RemoveFirstLines(uint32_t count);

	uint32_t GetAllLinesNumber();
	uint32_t GetLinesNumber();
	uint32_t GetLineNumber();

	bool IsEditable();
	bool IsSelection();

	void GetCursor(POINT& pos, float& pix, std::string* txt = NULL);
	void SetCursor(POINT pos, float toPix, std::string* txt = NULL);
	int GetScrollOffset();
	std::string SelectWordAtCursor(float pix);

	void UpdateText();
	void CheckInput(Keyboard& keyboard);

protected:
	AD2D_Font* GetFont();
	float GetGlyphWidth(unsigned char ch);
	int GetAvailableWidth();
	void FitColors(TextString& ts);
	void GetSelection(uint32_t& begin, uint32_t& end);
	std::string GetSelectionText();
	void DeleteSelection();
	void InsertText(const std::string& txt);
};

// What the memo and the table memo share: the selected line, the vertical scroll
// over their lines and the action of a double press.
class WindowElementLineList : public WindowElement {
public:
	uint16_t option;
	float scrollV;
	Signal dblFunc;

public:
	WindowElementLineList();
	virtual ~WindowElementLineList();

	// A smaller element keeps its scroll within the new reach.
	virtual void SetSize(unsigned short wdh, unsigned short hgt);

	// The frame, the lines and the scroll bar.
	virtual void Print(POINT& d, AD2D_Window& gfx);

	void SetDblAction(Callback function);
	Signal* GetDblAction();
	float GetScrollV();
	void SetScrollV(float scroll);

	// How far the content reaches past the element inside its frame; 0 when it fits.
	int GetScrollOffset();

protected:
	// The height of what scrolls: the lines, with a table's header row.
	virtual int GetContentHeight() = 0;

	// The lines inside the frame, drawn with the skin's font; ix and iy are what the content
	// subtracts, currentColor the colour the drawing found.
	virtual void PrintLines(AD2D_Window& gfx, AD2D_Font* font, int ix, int iy, COLOR currentColor) = 0;

	// Opens the drawing: the element's viewport, then the memo frame when the skin has
	// one, leaving the inner viewport set. Gives the skin's font, with inner what the
	// content subtracts; NULL, with the viewport it found set back, when there is no font.
	AD2D_Font* BeginListPrint(POINT& d, AD2D_Window& gfx, AD2D_Viewport& currentVP, AD2D_Viewport& elementVP,
		POINT& corner, POINT& inner);
	// Closes it: the scroll bar in the element's viewport, then the viewport it found.
	void EndListPrint(AD2D_Window& gfx, AD2D_Viewport& currentVP, AD2D_Viewport& elementVP, POINT corner);
};

// A scrolling list of selectable one-line entries.
class WindowElementMemo : public WindowElementLineList {
public:
	// Read by number: a script walks a list of thousands of entries one by one.
	std::vector<std::pair<TextString, bool> > elements;
	COLOR color;

public:
	WindowElementMemo();
	virtual ~WindowElementMemo();

	void Create(uint8_t align, int32_t posX, int32_t posY, uint16_t width, uint16_t height, WindowTemplate* wndTemplate);
	void SetColor(float red, float green, float blue, float alpha);

	void SetOption(uint16_t index, bool execute);
	void SetOption(std::string txt, bool execute);
	uint16_t GetOption();
	uint16_t GetOptionsSize();

	void AddElement(TextString txt, bool active, bool notNull);
	void AddElementPtr(std::string* txt, std::string* colors, bool active, bool notNull);
	TextString GetElement();
	std::list<TextString> GetElements();
	void RemoveElement();
	void MoveUpElement();
	void MoveDownElement();
	void Clear();

	void CheckInput(Keyboard& keyboard);

protected:
	virtual int GetContentHeight();
	virtual void PrintLines(AD2D_Window& gfx, AD2D_Font* font, int ix, int iy, COLOR currentColor);
	void ScrollToOption();
};

// A scrolling table whose cells are elements that the table owns.
class WindowElementTableMemo : public WindowElementLineList {
public:
	std::vector<std::vector<WindowElement*> > rows;
	std::vector<int32_t> cols;
	std::vector<std::string> colsNames;
	int32_t rowHeight;

public:
	WindowElementTableMemo();
	virtual ~WindowElementTableMemo();

	void Create(uint8_t align, int32_t posX, int32_t posY, uint16_t width, uint16_t height, WindowTemplate* wndTemplate);

	void SetOption(uint16_t index, bool execute);
	uint16_t GetOption();
	uint16_t GetOptionsSize();

	void AddRow();
	void AddColumn(WindowElement* cell);
	void SetRowHeight(int32_t pixels);
	int32_t GetRowHeight();
	void SetColumnWidthPX(int n, int pixels);
	void SetColumnWidthPercent(int n, int percent);
	void SetColumnName(int n, std::string name);
	void RemoveRow();
	void MoveUpRow();
	void MoveDownRow();
	void Clear();

	// Column widths and starts in pixels as drawing and hit-testing use them.
	std::vector<std::pair<float, float> > GetColumns();
	int GetColumnAt(float x);

	void CheckInput(Keyboard& keyboard);

protected:
	virtual int GetContentHeight();
	virtual void PrintLines(AD2D_Window& gfx, AD2D_Font* font, int ix, int iy, COLOR currentColor);
};

#endif
