// The element lines of layout files: one key per element, giving its place, size,
// font size, inner border and colours.

#include "gui/window.h"

#include <cstdlib>

#include "core/iniloader.h"

namespace {

// A layout file comes from the template group, which a player may replace: places and
// sizes beyond what an element can hold are cut to it rather than wrapped around, and
// a place so cut leaves room for the sums of the hit test and the drawing.
const int32_t MAX_SIZE = 65535;
const int32_t MAX_FONT_SIZE = 255;
const int32_t MAX_BORDER = 255;

int32_t ReadNumber(INILoader& ini, const std::string& key, int index) {
	std::string value = ini.GetValue(key, index);
	if (value.empty())
		return -1;
	return (int32_t)atoi(value.c_str());
}

// Components separated by single blanks (red, green, blue, alpha), or one number
// without a blank: an index of the colour cube.
void ReadColor(INILoader& ini, const std::string& key, int index, int32_t& flag, COLOR& color, uint8_t& colorIndex) {
	flag = -1;
	color = COLOR(1.0f, 1.0f, 1.0f, 1.0f);
	colorIndex = 215;

	std::string value = ini.GetValue(key, index);
	if (value.empty())
		return;
	flag = 0;

	float* components[4] = { &color.r, &color.g, &color.b, &color.a };
	int i = 0;
	std::string buffer;
	for (char ch : value) {
		if (ch != ' ') {
			buffer += ch;
			continue;
		}
		if (i < 4)
			*components[i] = (float)atof(buffer.c_str());
		buffer.clear();
		i++;
	}
	if (buffer.empty())
		return;
	if (i == 0)
		colorIndex = (uint8_t)atoi(buffer.c_str());
	else if (i < 4)
		*components[i] = (float)atof(buffer.c_str());
}

int32_t AtMost(int32_t value, int32_t limit) {
	return (value > limit ? limit : value);
}

}

ElementINI::ElementINI() :
	posX(-1), posY(-1), width(-1), height(-1), fontSize(-1), textBorder(-1), colorB(-1), colorExB(-1),
	color(1.0f, 1.0f, 1.0f, 1.0f), colorEx(1.0f, 1.0f, 1.0f, 1.0f), colorC(215), colorExC(215) { }

ElementINI WindowElement::GetElementINI(INILoader& iniLoader, std::string iniTag) {
	ElementINI record;
	record.posX = ReadNumber(iniLoader, iniTag, 0);
	record.posY = ReadNumber(iniLoader, iniTag, 1);
	record.width = ReadNumber(iniLoader, iniTag, 2);
	record.height = ReadNumber(iniLoader, iniTag, 3);
	record.fontSize = ReadNumber(iniLoader, iniTag, 4);
	record.textBorder = ReadNumber(iniLoader, iniTag, 5);
	ReadColor(iniLoader, iniTag, 6, record.colorB, record.color, record.colorC);
	ReadColor(iniLoader, iniTag, 7, record.colorExB, record.colorEx, record.colorExC);
	return record;
}

void WindowElement::ApplyElementINI(INILoader& iniLoader, std::string iniTag) {
	ElementINI record = GetElementINI(iniLoader, iniTag);

	if (record.posX >= 0)
		posX = AtMost(record.posX, MAX_SIZE);
	if (record.posY >= 0)
		posY = AtMost(record.posY, MAX_SIZE);

	// A tab set lays its pages out again for a new size.
	if (WindowElementTab* tab = dynamic_cast<WindowElementTab*>(this)) {
		int w = (record.width >= 0 ? AtMost(record.width, MAX_SIZE) : tab->width);
		int h = (record.height >= 0 ? AtMost(record.height, MAX_SIZE) : tab->height);
		tab->SetSize((unsigned short)w, (unsigned short)h);
	}
	else {
		if (record.width >= 0)
			width = (uint16_t)AtMost(record.width, MAX_SIZE);
		if (record.height >= 0)
			height = (uint16_t)AtMost(record.height, MAX_SIZE);
	}

	if (record.fontSize >= 0)
		SetFontSize(AtMost(record.fontSize, MAX_FONT_SIZE));
	if (record.textBorder >= 0)
		SetBorder(AtMost(record.textBorder, MAX_BORDER));

	if (record.colorB >= 0) {
		const COLOR& c = record.color;
		if (WindowElementText* text = dynamic_cast<WindowElementText*>(this))
			text->SetColor(c.r, c.g, c.b, c.a);
		else if (WindowElementLink* link = dynamic_cast<WindowElementLink*>(this))
			link->SetColorOut(c.r, c.g, c.b, c.a);
		else if (WindowElementButton* button = dynamic_cast<WindowElementButton*>(this))
			button->SetColor(c.r, c.g, c.b, c.a);
		else if (WindowElementMemo* memo = dynamic_cast<WindowElementMemo*>(this))
			memo->SetColor(c.r, c.g, c.b, c.a);
		else if (WindowElementList* list = dynamic_cast<WindowElementList*>(this))
			list->SetColor(c.r, c.g, c.b, c.a);
		else if (WindowElementTab* tab = dynamic_cast<WindowElementTab*>(this))
			tab->SetColor(c.r, c.g, c.b, c.a);
		else if (WindowElementCheckBox* checkBox = dynamic_cast<WindowElementCheckBox*>(this))
			checkBox->SetColor(c.r, c.g, c.b, c.a);
		else if (WindowElementSelect* select = dynamic_cast<WindowElementSelect*>(this))
			select->SetColorOut(c.r, c.g, c.b, c.a);
		else if (WindowElementTextarea* textarea = dynamic_cast<WindowElementTextarea*>(this))
			textarea->SetColor(record.colorC);
	}

	if (record.colorExB >= 0) {
		const COLOR& c = record.colorEx;
		if (WindowElementLink* link = dynamic_cast<WindowElementLink*>(this))
			link->SetColorIn(c.r, c.g, c.b, c.a);
		else if (WindowElementSelect* select = dynamic_cast<WindowElementSelect*>(this))
			select->SetColorIn(c.r, c.g, c.b, c.a);
	}
}
