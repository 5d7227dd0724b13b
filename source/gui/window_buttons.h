#ifndef __WINDOW_BUTTONS_H_
#define __WINDOW_BUTTONS_H_

#include <string>

#include "core/typepointer.h"
#include "core/color.h"
#include "gui/window_elements.h"

enum BUTTON_TYPS {
	BUTTON_NONE = 0,
	BUTTON_NORMAL = 1,
	BUTTON_SWITCH = 2,
	BUTTON_CONTINUE = 3,
	BUTTON_TAB = 4,
	BUTTON_TAB_SIDE = 5,
};

// A push button: plain, switch, tab button or one of the tab row's arrows.
class WindowElementButton : public WindowElement {
public:
	uint8_t type;
	bool pressed;
	bool inverse;
	bool closeIcon;
	AD2D_Image* image;
	std::string text;
	COLOR color;
	ColorFunction colorFunc;

public:
	WindowElementButton();
	virtual ~WindowElementButton();

	void Create(unsigned char align, unsigned char type, int x, int y, unsigned short width, unsigned short height, WindowTemplate* wndTemplate);

	void SetImage(AD2D_Image* image);
	void SetText(std::string text);
	void SetColor(float r, float g, float b, float a);
	void SetColor(ColorFunction function);

	void SetPressed(bool state);
	bool GetPressed();
	void SetInverse(bool state);
	bool GetInverse();
	void SetCloseIcon(bool state);
	bool GetCloseIcon();

	// The caption as it is drawn: the text when it fits inside the button's frame, else
	// as much of its beginning as fits with "..." after it, or nothing when not even
	// that fits. Centred, it is never cut at either side.
	std::string GetCaption();

	virtual void OpenMenu(Mouse& mouse, Keyboard& keyboard, std::list<MenuData>& actionList);
	virtual void Print(POINT& d, AD2D_Window& gfx);

private:
	// The left and right parts of the skin's frame that the button is drawn with.
	int FrameWidth();
};

// A check box with its caption to the right.
class WindowElementCheckBox : public WindowElement {
public:
	std::string text;
	bool checked;
	COLOR color;

public:
	WindowElementCheckBox();
	virtual ~WindowElementCheckBox();

	void Create(unsigned char align, int x, int y, unsigned short width, WindowTemplate* wndTemplate);

	void SetColor(float r, float g, float b, float a);
	void SetState(bool state);
	bool GetState();
	void SetText(std::string text);
	std::string GetText();

	virtual void Print(POINT& d, AD2D_Window& gfx);
};

// A horizontal slider bound to a live value between a minimum and a maximum.
class WindowElementScrollBar : public WindowElement {
public:
	TypePointer value;
	float minValue;
	float maxValue;
	std::string valueStr;

public:
	WindowElementScrollBar();
	virtual ~WindowElementScrollBar();

	void Create(unsigned char align, int x, int y, unsigned short width, WindowTemplate* wndTemplate);

	void SetValuePtr(TypePointer value);
	TypePointer GetValuePtr();
	void SetMinValue(float value);
	void SetMaxValue(float value);
	float GetMinValue();
	float GetMaxValue();

	void SetValue(float value);
	float GetValue();

	void CheckInput(Keyboard& keyboard);

	virtual void Print(POINT& d, AD2D_Window& gfx);
};

class TEMPLATE_Bar;

// The skin's bar filled to value / maximum with both numbers on it. The health and
// mana bars differ only in their skin record and the tint of their numbers.
class WindowElementValueBar : public WindowElement {
public:
	unsigned short* value;
	unsigned short* maxValue;

public:
	virtual ~WindowElementValueBar();

	void Create(unsigned char align, int x, int y, int fSize, unsigned short* valuePtr, unsigned short* maxValuePtr, WindowTemplate* wndTemplate);

	virtual void Print(POINT& d, AD2D_Window& gfx);

protected:
	// health: the numbers are tinted red, otherwise blue.
	WindowElementValueBar(TEMPLATE_Bar WindowTemplate::* skin, bool health);

private:
	TEMPLATE_Bar WindowTemplate::* skin;
	bool health;
};

// The player's health.
class WindowElementHealthBar : public WindowElementValueBar {
public:
	WindowElementHealthBar();
};

// The player's mana, drawn like the health bar in its own skin and colour.
class WindowElementManaBar : public WindowElementValueBar {
public:
	WindowElementManaBar();
};

// A progress bar bound to a live value; its tooltip adds what is missing to the maximum.
class WindowElementSkillBar : public WindowElement {
public:
	TypePointer value;
	float minValue;
	float maxValue;
	COLOR color;
	ColorFunction colorFunc;

public:
	WindowElementSkillBar();
	virtual ~WindowElementSkillBar();

	void Create(unsigned char align, int x, int y, int width, int height, TypePointer valuePtr, WindowTemplate* wndTemplate);

	void SetColor(float r, float g, float b, float a);
	void SetColor(ColorFunction function);
	void SetValuePtr(TypePointer value);
	TypePointer GetValuePtr();
	void SetMinValue(float value);
	void SetMaxValue(float value);

	virtual std::string GetComment();
	virtual void Print(POINT& d, AD2D_Window& gfx);
};

#endif
