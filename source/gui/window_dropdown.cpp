/*
 * Keeps text entries, each with an active flag, and one selected index, and draws the selected
 * entry on a single line. The arrow-style key codes and the menu rows both change the selection
 * through SetOption, which then runs func if it can be executed. The index may point past the
 * entries, so reading and removing check it first.
 */
#include "gui/window_dropdown.h"

#include "core/allocator.h"
#include "media/input.h"
#include "gui/window_draw.h"

using namespace windraw;

// Drop-down list

WindowElementList::WindowElementList() : option(0) {
	color.r = color.g = color.b = color.a = 1.0f;
}

WindowElementList::~WindowElementList() { }

void WindowElementList::Create(uint8_t align, int32_t posX, int32_t posY, uint16_t width, uint16_t height, WindowTemplate* wndTemplate) {
	Place(align, posX, posY, width, height, wndTemplate);
	option = 0;
	fontSize = 14;
	color.r = color.g = color.b = color.a = 1.0f;
}

void WindowElementList::SetColor(float red, float green, float blue, float alpha) {
	color.r = red;
	color.g = green;
	color.b = blue;
	color.a = alpha;
}

void WindowElementList::SetOption(uint16_t index) {
	// An index past the end is held to the last entry: with 3 entries, 7 becomes 2. On an empty
	// list 0 - 1 wraps to 65535, which GetElement answers with an empty text.
	if (index >= elements.size())
		index = (uint16_t)(elements.size() - 1);
	option = index;
	if (func.IsExecutable())
		func.Execute(false);
}

// Selects the first entry whose text matches. Without a match the selection stays, and func runs
// in either case.
void WindowElementList::SetOption(std::string txt) {
	uint16_t n = 0;
	for (std::vector<std::pair<TextString, bool> >::iterator it = elements.begin(); it != elements.end(); ++it, n++) {
		if (it->first.text == txt) {
			option = n;
			break;
		}
	}
	if (func.IsExecutable())
		func.Execute(false);
}

uint16_t WindowElementList::GetOption() {
	return option;
}

uint16_t WindowElementList::GetOptionsSize() {
	return (uint16_t)elements.size();
}

void WindowElementList::AddElement(TextString txt, bool active) {
	// The selection is a 16-bit index and 65535 names no entry.
	if (elements.size() >= 0xFFFF)
		return;
	elements.push_back(std::make_pair(FitTextColors(txt), active));
}

TextString WindowElementList::GetElement() {
	if (option >= elements.size())
		return TextString("", TEXT_WHITE);

	std::vector<std::pair<TextString, bool> >::iterator it = elements.begin();
	std::advance(it, option);
	return it->first;
}

// The index is left alone, so the entry after the removed one becomes the selected one.
void WindowElementList::RemoveElement() {
	if (option >= elements.size())
		return;

	std::vector<std::pair<TextString, bool> >::iterator it = elements.begin();
	std::advance(it, option);
	elements.erase(it);
}

// Resets the selection without running func.
void WindowElementList::Clear() {
	option = 0;
	elements.clear();
}

void WindowElementList::CheckInput(Keyboard& keyboard) {
	int code = keyboard.keyChar;
	if (code == 293) {
		SetOption((uint16_t)(option == 0 ? 0 : option - 1));
		// Zeroing keyChar marks the key as used, so later readers of this keyboard do not see it
		// again.
		keyboard.keyChar = 0;
	}
	else if (code == 295) {
		// Held at the last entry: 65535 + 1 must not wrap round to the first.
		uint16_t next = (option >= 0xFFFE ? option : (uint16_t)(option + 1));
		// SetOption holds a step past the end: with 3 entries and option 2, next is 3 and comes
		// back to 2. func still runs.
		SetOption(next);
		keyboard.keyChar = 0;
	}
	else if (code == 13) {
		if (func.IsExecutable())
			func.Execute(false);
		keyboard.keyChar = 0;
	}
}

void WindowElementList::OpenMenu(Mouse&, Keyboard&, std::list<MenuData>& actionList) {
	for (std::vector<std::pair<TextString, bool> >::iterator it = elements.begin(); it != elements.end(); ++it) {
		// Inactive entries get no menu row, though SetOption can still select them.
		if (!it->second)
			continue;

		Signal* signal = new(M_PLACE) Signal;
		std::string entry = it->first.text;
		// The list may go while its menu is open: the row finds it by its number.
		uint32_t id = objectID;
		signal->PushFunction([id, entry]() {
			WindowElementList* list = dynamic_cast<WindowElementList*>(GUIObjects::FindElement(id));
			if (list)
				list->SetOption(entry);
		});
		actionList.push_back(MenuData(ACTION_EXECUTE, it->first, (void*)signal));
	}
}

void WindowElementList::Print(POINT& d, AD2D_Window& gfx) {
	AD2D_Viewport currentVP = gfx.GetCurrentViewport();
	AD2D_Viewport elementVP;
	int X0, Y0;
	SetElementViewport(this, gfx, d, currentVP, elementVP, X0, Y0);

	COLOR currentColor = AD2D_Window::GetColor();
	AD2D_Font* font = (wndTemplate ? wndTemplate->GetFont() : NULL);
	if (!font) {
		gfx.SetViewport(currentVP);
		return;
	}

	bool framed = HasTemplatePart(wndTemplate, ELEMENT_LIST);
	// Leaves the viewport inside the borders, so the text and picture below use coordinates
	// relative to the inner box.
	if (framed)
		PrintFramedBox(this, gfx, elementVP, X0, Y0, width, height, wndTemplate->tempList);
	else
		gfx.SetViewport(elementVP);

	TextString shown = GetElement();
	AD2D_Window::SetColor(currentColor.r * color.r, currentColor.g * color.g,
		currentColor.b * color.b, currentColor.a * color.a);
	gfx.CPrint(0.0f, 0.0f, (float)fontSize, *font, shown.text.c_str(), shown.color, border != 0);
	// Restored before the picture, so the list's own colour tints only the text.
	RestoreColor(currentColor);

	if (framed) {
		TEMPLATE_List& rec = wndTemplate->tempList;
		int IW = (int)width - rec.l_width - rec.r_width;
		int IH = (int)height - rec.t_height - rec.b_height;
		// Right-aligned and centred vertically: an inner height of 20 and a picture height of 10
		// give y = 5.
		gfx.PutImage(IW - rec.se.GetWidth(), (IH - rec.se.GetHeight()) / 2, rec.se);
	}

	gfx.SetViewport(currentVP);
}
