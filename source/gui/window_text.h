#ifndef __WINDOW_TEXT_H_
#define __WINDOW_TEXT_H_

#include <string>

#include "core/typepointer.h"
#include "core/color.h"
#include "gui/window_elements.h"

// One line of coloured text; with a bound value, the value follows right-aligned.
class WindowElementText : public WindowElement {
public:
	TextString text;
	int precision;
	TypePointer value;
	int txtAlign;
	COLOR color;
	ColorFunction colorFunc;

public:
	WindowElementText();
	virtual ~WindowElementText();

	void Create(unsigned char align, int x, int y, int width, WindowTemplate* wndTemplate);

	void SetText(TextString text);
	void SetText(std::string text);
	TextString GetText();
	void SetAlign(int align);
	void SetPrecision(int precision);
	void SetColor(float r, float g, float b, float a);
	void SetColor(ColorFunction function);
	void SetValuePtr(TypePointer value);
	TypePointer GetValuePtr();

	// The bound value as it is printed; empty when none is bound.
	std::string GetValueText();

	virtual void SetBorder(int border);
	virtual void SetFontSize(int fontSize);
	virtual void Print(POINT& d, AD2D_Window& gfx);
};

// One line of text that changes colour under the cursor; it may carry a menu row.
class WindowElementLink : public WindowElement {
public:
	TextString text;
	COLOR colorOut;
	COLOR colorIn;
	MenuData mdata;
	Mouse* mouse;
	int txtAlign;

public:
	WindowElementLink();
	virtual ~WindowElementLink();

	void Create(unsigned char align, int x, int y, int width, Mouse* mouse, MenuData* md, WindowTemplate* wndTemplate);

	void SetText(TextString text);
	void SetText(std::string text);
	TextString GetText();
	void SetAlign(int align);
	void SetColorOut(float r, float g, float b, float a);
	void SetColorIn(float r, float g, float b, float a);

	bool IsUnderCursor();

	virtual void SetBorder(int border);
	virtual void SetFontSize(int fontSize);
	virtual void Print(POINT& d, AD2D_Window& gfx);
};

// A picture stretched over the element; the picture is borrowed.
class WindowElementImage : public WindowElement {
public:
	AD2D_Image* image;

public:
	WindowElementImage();
	virtual ~WindowElementImage();

	void Create(unsigned char align, int x, int y, int width, int height, AD2D_Image* image, WindowTemplate* wndTemplate);
	void Create(unsigned char align, int x, int y, AD2D_Image* image, WindowTemplate* wndTemplate);
	void SetImage(AD2D_Image* image);

	virtual void Print(POINT& d, AD2D_Window& gfx);
};

// A rectangle veiled under the cursor: one row of a menu window, owning the row's data.
class WindowElementSelect : public WindowElement {
public:
	COLOR colorOut;
	COLOR colorIn;
	MenuData mdata;
	Mouse* mouse;

public:
	WindowElementSelect();
	virtual ~WindowElementSelect();

	void Create(unsigned char align, int x, int y, int width, int height, Mouse* mouse, MenuData* md, WindowTemplate* wndTemplate);

	void SetColorOut(float r, float g, float b, float a);
	void SetColorIn(float r, float g, float b, float a);

	bool IsUnderCursor();

	virtual void Print(POINT& d, AD2D_Window& gfx);
};

#endif
