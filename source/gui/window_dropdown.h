#ifndef __WINDOW_DROPDOWN_H_
#define __WINDOW_DROPDOWN_H_

#include <string>
#include <utility>
#include <vector>

#include "gui/window_elements.h"

// A drop-down choice: one line showing the selected entry; a click opens a menu of the entries.
class WindowElementList : public WindowElement {
public:
	// Read by number: a script walks a list of thousands of entries one by one.
	std::vector<std::pair<TextString, bool> > elements;
	uint16_t option;
	COLOR color;

public:
	WindowElementList();
	virtual ~WindowElementList();

	virtual void OpenMenu(Mouse& mouse, Keyboard& keyboard, std::list<MenuData>& actionList);
	virtual void Print(POINT& d, AD2D_Window& gfx);

	void Create(uint8_t align, int32_t posX, int32_t posY, uint16_t width, uint16_t height, WindowTemplate* wndTemplate);
	void SetColor(float red, float green, float blue, float alpha);

	void SetOption(uint16_t index);
	void SetOption(std::string txt);
	uint16_t GetOption();
	uint16_t GetOptionsSize();

	void AddElement(TextString txt, bool active);
	TextString GetElement();
	void RemoveElement();
	void Clear();

	void CheckInput(Keyboard& keyboard);
};

#endif
