/*
 * Draws the simple widgets (button, check box, slider, value bars, skill bar) and takes the
 * slider's typed input. Create places a widget, takes its template and resets most of its state;
 * the slider and bars then read a variable bound from outside each time they are drawn, and the
 * slider also writes to its own. Each Print needs a template, opens a WidgetFrame, shifts what it
 * draws by the frame's diff and tints from the frame's saved colour, so an element's own colour
 * multiplies with the one already in force.
 */
#include "gui/window_buttons.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <thread>

#include <boost/bind/bind.hpp>

#include "game/game.h"
#include "media/input.h"
#include "core/logger.h"
#include "core/realtime.h"
#include "core/text.h"
#include "core/tools.h"
#include "gui/window_draw.h"
#include "gui/window_tabs.h"

using namespace windraw;

namespace {

// A number at the start of a text, as the slider and the bars read their values.
float LeadingNumber(const std::string& text) {
	// strtod stops at the first character that does not fit a number and gives 0 when there is
	// none at the start.
	return (float)strtod(text.c_str(), NULL);
}

std::string OptionsLanguageText(const char* key) {
	return Text::GetText(key, Game::options.language);
}

}

// Button

WindowElementButton::WindowElementButton() :
	type(BUTTON_NORMAL), pressed(false), inverse(false), closeIcon(false), image(NULL),
	color(1.0f, 1.0f, 1.0f, 1.0f) { }

WindowElementButton::~WindowElementButton() { }

void WindowElementButton::Create(unsigned char align, unsigned char type, int x, int y, unsigned short width, unsigned short height, WindowTemplate* wndTemplate) {
	this->align = align;
	SetPosition(x, y);
	SetSize(width, height);
	SetWindowTemplate(wndTemplate);
	image = NULL;
	text = "";
	pressed = false;
	inverse = false;
	closeIcon = false;
	this->type = type;
	fontSize = 14;
	color = COLOR(1.0f, 1.0f, 1.0f, 1.0f);
}

// Nothing here frees the image, so the caller must keep it alive for as long as the button holds
// it.
void WindowElementButton::SetImage(AD2D_Image* image) {
	this->image = image;
}

void WindowElementButton::SetText(std::string text) {
	this->text = text;
}

void WindowElementButton::SetColor(float r, float g, float b, float a) {
	color = COLOR(r, g, b, a);
}

// A function set here wins over a fixed colour: Print stores its result in color before drawing
// the caption, and neither the other SetColor nor Create removes it.
void WindowElementButton::SetColor(ColorFunction function) {
	colorFunc = function;
}

void WindowElementButton::SetPressed(bool state) {
	pressed = state;
}

bool WindowElementButton::GetPressed() {
	return pressed;
}

void WindowElementButton::SetInverse(bool state) {
	inverse = state;
}

bool WindowElementButton::GetInverse() {
	return inverse;
}

void WindowElementButton::SetCloseIcon(bool state) {
	closeIcon = state;
}

bool WindowElementButton::GetCloseIcon() {
	return closeIcon;
}

// Shortens the caption to what fits between the side pieces of the frame. The stored text stays
// whole, so a wider button shows more of it again.
std::string WindowElementButton::GetCaption() {
	AD2D_Font* font = (wndTemplate ? wndTemplate->GetFont() : NULL);
	if (!font || text.empty())
		return text;
	float size = (float)fontSize;
	// An outlined caption reaches a pixel past its glyphs on either side.
	float room = (float)(width - FrameWidth() - (border != 0 ? 2 : 0));
	if (font->GetTextWidth(text, size) <= room)
		return text;

	const std::string ellipsis = "...";
	// The dots are paid for first and letters get the rest. With 68 pixels of room and dots 12
	// wide, 56 are left: seven letters of 8 pixels fit exactly, and the eighth would reach 64 and
	// ends the loop.
	float left = room - font->GetTextWidth(ellipsis, size);
	// When not even the dots fit, the caption is empty and Print draws no text.
	if (left < 0.0f)
		return std::string();
	size_t count = 0;
	float used = 0.0f;
	while (count < text.length()) {
		// The cast keeps characters above 127 from turning into negative codes where char is
		// signed.
		used += font->GetCharWidthA((unsigned char)text[count], size);
		if (used > left)
			break;
		count++;
	}
	// "Add ..." reads as a gap: the dots follow the last letter.
	while (count > 0 && text[count - 1] == ' ')
		count--;
	return text.substr(0, count) + ellipsis;
}

// Picks the tab or button record by the same test as Print, so the caption is measured against the
// frame that is really drawn. Change the two together.
int WindowElementButton::FrameWidth() {
	if (!wndTemplate)
		return 0;
	if (type > BUTTON_CONTINUE && (wndTemplate->GetElements() & ELEMENT_TAB))
		return wndTemplate->tempTab.l_width + wndTemplate->tempTab.r_width;
	return wndTemplate->tempButton.l_width + wndTemplate->tempButton.r_width;
}

void WindowElementButton::OpenMenu(Mouse&, Keyboard&, std::list<MenuData>& actionList) {
	// A tab button lies in the row of its tab control.
	WindowElementContainer* owner = parent;
	// Climbs from the button to its row and from the row to the control that holds it. A parent
	// with no parent of its own is tested itself.
	if (owner && owner->GetParent())
		owner = owner->GetParent();

	WindowElementTab* tab = dynamic_cast<WindowElementTab*>(owner);
	// The cast gives null for any other kind of owner and for no owner at all, so buttons outside
	// a tab control add no rows.
	if (!tab || !tab->GetTab(this).first)
		return;

	// The tab may close while the menu is open: the rows name the button by its number.
	actionList.push_back(MenuData(ACTION_CLOSECHANNEL, OptionsLanguageText("ACTION_CLOSECHANNEL"), GUIObjects::AsRowData(objectID)));
	actionList.push_back(MenuData(ACTION_SAVECHANNEL, OptionsLanguageText("ACTION_SAVECHANNEL"), GUIObjects::AsRowData(objectID)));
}

void WindowElementButton::Print(POINT& d, AD2D_Window& gfx) {
	if (!wndTemplate)
		return;

	uint32_t parts = wndTemplate->GetElements();
	bool tabFrame = (type > BUTTON_CONTINUE && (parts & ELEMENT_TAB));
	if (!tabFrame && !(parts & ELEMENT_BUTTON))
		return;

	WidgetFrame frame(this, d, gfx);
	int W = width;
	int H = height;

	// inverse swaps which state looks pressed: an inverse button is dark while released and bright
	// while pressed. A disabled button is dark in either state.
	bool dark = (!enabled || pressed != inverse);
	COLOR current = frame.savedColor;
	COLOR frameColor = current;
	if (dark)
		frameColor = COLOR(current.r * 0.5f, current.g * 0.5f, current.b * 0.5f, current.a);
	SetWidgetColor(frameColor);

	if (tabFrame) {
		TEMPLATE_TabButton& rec = wndTemplate->tempTab;
		PrintNinePiece(frame, rec, W, H);
		POINT cut;
		// The icon's right edge lines up with the button's: on a button 100 wide, an icon of 12
		// starts at 88.
		if (closeIcon && frame.Piece(0, 0, W - 1, H - 1, cut))
			gfx.PutImage(W - rec.x.GetWidth() - cut.x, -cut.y, rec.x, 0);
	}
	else
		PrintNinePiece(frame, wndTemplate->tempButton, W, H);

	frame.Own();
	// The function's result replaces the stored colour, so it has to be fetched before both
	// caption colours are worked out below.
	if (colorFunc)
		color = colorFunc();
	COLOR caption = MultiplyColor(color, current);
	// Only red, green and blue are halved; alpha stays, so a dark caption is no more transparent
	// than a bright one.
	if (dark)
		caption = COLOR(color.r * 0.5f * current.r, color.g * 0.5f * current.g, color.b * 0.5f * current.b, color.a * current.a);
	SetWidgetColor(caption);

	int dx = frame.diff.x;
	int dy = frame.diff.y;
	// The picture is centred, and its rectangle is held to the button's size. A picture 40 wide on
	// a button of 100 spans 30 to 70, while one of 150 gets 0 to 100.
	if (image) {
		int iw = std::min((int)image->GetWidth(), W);
		int ih = std::min((int)image->GetHeight(), H);
		int ix = (W - iw) / 2;
		int iy = (H - ih) / 2;
		gfx.PutImage((float)(ix - dx), (float)(iy - dy), (float)(ix + iw - dx), (float)(iy + ih - dy), *image, 0);
	}

	AD2D_Font* font = wndTemplate->GetFont();
	std::string shown = GetCaption();
	if (!shown.empty() && font) {
		// Centres the shortened caption, not the stored text: 60 pixels of text on a button of 100
		// start at 20.
		int x = (int)(((float)W - font->GetTextWidth(shown, (float)fontSize)) / 2.0f);
		int y = (H - fontSize) / 2;
		gfx.Print((float)(x - dx), (float)(y - dy), (float)fontSize, *font, shown.c_str(), border != 0);
	}
}

// Check box

WindowElementCheckBox::WindowElementCheckBox() : checked(false), color(1.0f, 1.0f, 1.0f, 1.0f) { }

WindowElementCheckBox::~WindowElementCheckBox() { }

void WindowElementCheckBox::Create(unsigned char align, int x, int y, unsigned short width, WindowTemplate* wndTemplate) {
	this->align = align;
	SetPosition(x, y);
	SetWindowTemplate(wndTemplate);
	fontSize = 14;
	int boxWidth = (wndTemplate ? wndTemplate->tempCheckBox.width : 0);
	int boxHeight = (wndTemplate ? wndTemplate->tempCheckBox.height : 0);
	// The template sets the height, and the box picture is the least width: asking for 10 with a
	// box of 16 gives 16. The text is not measured, so a caller who wants it inside the element
	// must pass a width that covers it.
	SetSize((unsigned short)std::max((int)width, boxWidth), (unsigned short)boxHeight);
	color = COLOR(1.0f, 1.0f, 1.0f, 1.0f);
	checked = false;
}

void WindowElementCheckBox::SetColor(float r, float g, float b, float a) {
	color = COLOR(r, g, b, a);
}

void WindowElementCheckBox::SetState(bool state) {
	checked = state;
}

bool WindowElementCheckBox::GetState() {
	return checked;
}

void WindowElementCheckBox::SetText(std::string text) {
	this->text = text;
}

std::string WindowElementCheckBox::GetText() {
	return text;
}

void WindowElementCheckBox::Print(POINT& d, AD2D_Window& gfx) {
	if (!wndTemplate)
		return;

	WidgetFrame frame(this, d, gfx);
	TEMPLATE_CheckBox& rec = wndTemplate->tempCheckBox;
	COLOR current = frame.savedColor;
	float f = (enabled ? 1.0f : 0.5f);

	// A disabled box always shows the unchecked picture.
	AD2D_Image& picture = (enabled && checked ? rec.ch : rec.uch);
	gfx.PutImage(-frame.diff.x, -frame.diff.y, picture, 0);

	AD2D_Font* font = wndTemplate->GetFont();
	if (font) {
		// The text is centred on the box and may start above it: a box 12 high with a font size of
		// 14 gives -1.
		int y = (rec.height - fontSize) / 2;
		SetWidgetColor(COLOR(current.r * color.r * f, current.g * color.g * f, current.b * color.b * f, current.a * color.a));
		gfx.Print((float)(rec.text_offset - frame.diff.x), (float)(y - frame.diff.y), (float)fontSize, *font, text.c_str(), border != 0);
	}
}

// Slider

WindowElementScrollBar::WindowElementScrollBar() : minValue(0.0f), maxValue(1.0f) { }

WindowElementScrollBar::~WindowElementScrollBar() { }

// Sets the range back to 0 to 1 and forgets typed digits, but leaves the bound value as it was. A
// caller who needs another range sets it after this call.
void WindowElementScrollBar::Create(unsigned char align, int x, int y, unsigned short width, WindowTemplate* wndTemplate) {
	this->align = align;
	SetPosition(x, y);
	SetWindowTemplate(wndTemplate);
	minValue = 0.0f;
	maxValue = 1.0f;
	valueStr = "";
	SetSize(width, (unsigned short)(wndTemplate ? wndTemplate->tempScrollBar.height : 0));
}

void WindowElementScrollBar::SetValuePtr(TypePointer value) {
	this->value = value;
}

TypePointer WindowElementScrollBar::GetValuePtr() {
	return value;
}

void WindowElementScrollBar::SetMinValue(float value) {
	minValue = value;
}

void WindowElementScrollBar::SetMaxValue(float value) {
	maxValue = value;
}

float WindowElementScrollBar::GetMinValue() {
	return minValue;
}

float WindowElementScrollBar::GetMaxValue() {
	return maxValue;
}

// Does nothing without a bound variable or when the range is reversed; otherwise the value is held
// to the range, so 130 in a range of 0 to 100 is stored as 100. Clearing valueStr makes the next
// typed digit start a new number.
void WindowElementScrollBar::SetValue(float v) {
	if (value.type.empty() || !value.ptr || minValue > maxValue)
		return;

	if (v < minValue)
		v = minValue;
	else if (v > maxValue)
		v = maxValue;

	value.SetValue(float2str(v, 6));
	valueStr = "";
}

// Holds the value to the range only for the reader; a bound variable outside the range is not
// changed by this.
float WindowElementScrollBar::GetValue() {
	float v = LeadingNumber(value.GetValue(2));
	if (v < minValue)
		v = minValue;
	else if (v > maxValue)
		v = maxValue;
	return v;
}

// valueStr collects the digits typed so far. A key handled here has keyChar set to 0, which marks
// it as used; other keys are left for whoever reads the keyboard next.
void WindowElementScrollBar::CheckInput(Keyboard& keyboard) {
	int key = keyboard.keyChar;
	if (key == 8) {
		if (!valueStr.empty())
			valueStr.erase(valueStr.length() - 1);
		// Written straight to the variable, as the digits below are, because SetValue would clear
		// valueStr and break off the number being typed.
		value.SetValue(valueStr);
		keyboard.keyChar = 0;
	}
	else if (key >= '0' && key <= '9') {
		valueStr.push_back((char)key);
		// Only the maximum is applied while typing: with a maximum of 100, typing 2, 5, 0 passes
		// 25 and then becomes the maximum. With a minimum of 10, the 1 of 15 is stored as 1, and
		// GetValue reads it as 10 until the 5 arrives.
		if (LeadingNumber(valueStr) > maxValue)
			valueStr = float2str(maxValue, 0);
		value.SetValue(valueStr);
		keyboard.keyChar = 0;
	}
	else if (key == 293) {
		SetValue(maxValue);
		keyboard.keyChar = 0;
	}
	else if (key == 295) {
		SetValue(minValue);
		keyboard.keyChar = 0;
	}
	else if (key == 292) {
		// Steps start from the held value and are held again on writing, so a step from 99.5
		// towards a maximum of 100 ends at 100.
		SetValue(GetValue() - 1.0f);
		keyboard.keyChar = 0;
	}
	else if (key == 294) {
		SetValue(GetValue() + 1.0f);
		keyboard.keyChar = 0;
	}
}

void WindowElementScrollBar::Print(POINT& d, AD2D_Window& gfx) {
	if (!wndTemplate)
		return;

	WidgetFrame frame(this, d, gfx);
	TEMPLATE_ScrollBar& rec = wndTemplate->tempScrollBar;
	int W = width;
	int H = height;
	POINT cut;

	if (wndTemplate->GetElements() & ELEMENT_SCROLLBAR) {
		int lw = rec.l.GetWidth();
		int rw = rec.r.GetWidth();
		int mw = rec.m.GetWidth();
		if (frame.Piece(0, 0, lw - 1, H - 1, cut))
			gfx.PutImage(-cut.x, -cut.y, rec.l, 0);
		// The width test keeps an empty middle picture from being used as the tiling step.
		if (mw > 0 && frame.Piece(lw, 0, W - rw - 1, H - 1, cut)) {
			int y = (rec.height - rec.m.GetHeight()) / 2;
			TileGrid(gfx, rec.m, 0, W - lw - rw, mw, y, y + 1, 1, -cut.x, -cut.y);
		}
		if (frame.Piece(W - rw, 0, W - 1, H - 1, cut))
			gfx.PutImage(-cut.x, -cut.y, rec.r, 0);
	}

	frame.Own();
	// An empty range has no place for the knob, and the test also keeps the division below from
	// dividing by zero.
	if (value.ptr && maxValue > minValue) {
		float f = (GetValue() - minValue) / (maxValue - minValue);
		// The knob travels between the end pieces, less its own width. With W 200, ends of 10 and
		// a knob of 20, the travel is 160: a quarter of the range puts it at 50, and the full
		// range at 170, where its right edge meets the right end piece.
		int x = rec.l_width + WholeShare((float)(W - rec.l_width - rec.r_width - rec.br.GetWidth()) * f);
		int y = (rec.height - rec.br.GetHeight()) / 2;
		gfx.PutImage(x - frame.diff.x, y - frame.diff.y, rec.br, 0);
	}
}

// Health and mana bars

namespace {

// The two bars differ only in their skin record and the tint of their text.
void PrintValueBar(WindowElement* element, POINT& d, AD2D_Window& gfx, TEMPLATE_Bar& rec,
	unsigned short* valuePtr, unsigned short* maxValuePtr, bool health) {
	// The caller must have checked the template, since the font is taken from it below without a
	// test.
	WidgetFrame frame(element, d, gfx);
	COLOR current = frame.savedColor;
	int W = element->width;
	int H = element->height;

	gfx.PutImage(-frame.diff.x, -frame.diff.y, rec.empty, 0);

	unsigned short value = (valuePtr ? *valuePtr : 0);
	unsigned short maxValue = (maxValuePtr ? *maxValuePtr : 0);
	// A maximum of 0 gives an empty bar instead of a division by zero. The share is cut down to
	// whole pixels: 45 of 60 on a bar 150 wide is 112.5 and becomes 112.
	int fw = (maxValue ? (int)((double)W * value / maxValue) : 0);

	POINT fill = frame.diff;
	// The figures below are placed by fill, so when there is nothing to fill it must go back to
	// the frame's own offset, whatever Fill left in it.
	if (frame.Fill(fw, H, fill))
		gfx.PutImage(-fill.x, -fill.y, rec.bar, 0);
	else
		fill = frame.diff;

	AD2D_Font* font = element->GetWindowTemplate()->GetFont();
	if (!font)
		return;
	// Drawn every frame: the figures are written without a string stream.
	std::string text = std::to_string(value) + "/" + std::to_string(maxValue);
	float tw = font->GetTextWidth(text, (float)element->fontSize);
	float tx = (float)(W / 2) - tw / 2.0f;
	int ty = H / 2 - element->fontSize / 2;

	frame.Own();
	// Health keeps red whole and mana keeps blue, with the other two channels at 0.7: a white tint
	// becomes 1, 0.7, 0.7 for health.
	if (health)
		SetWidgetColor(COLOR(current.r, current.g * 0.7f, current.b * 0.7f, current.a));
	else
		SetWidgetColor(COLOR(current.r * 0.7f, current.g * 0.7f, current.b, current.a));
	gfx.Print(tx - fill.x, (float)(ty - fill.y), (float)element->fontSize, *font, text.c_str(), element->border != 0);
}

}

// skin is a pointer to a member of WindowTemplate, not to a record: it is resolved against the
// bar's current template in Create and again in Print, so a changed template brings its own
// pictures.
WindowElementValueBar::WindowElementValueBar(TEMPLATE_Bar WindowTemplate::* skin, bool health) :
	value(NULL), maxValue(NULL), skin(skin), health(health) { }

WindowElementValueBar::~WindowElementValueBar() { }

void WindowElementValueBar::Create(unsigned char align, int x, int y, int fSize, unsigned short* valuePtr, unsigned short* maxValuePtr, WindowTemplate* wndTemplate) {
	this->align = align;
	SetPosition(x, y);
	SetWindowTemplate(wndTemplate);
	fontSize = fSize;
	// Only the addresses are kept and they are read at every draw, so both variables must outlive
	// the bar or be null, which reads as 0.
	value = valuePtr;
	maxValue = maxValuePtr;
	// The skin alone decides the size; without a template the size stays as it was and Print draws
	// nothing.
	if (wndTemplate)
		SetSize((unsigned short)(wndTemplate->*skin).width, (unsigned short)(wndTemplate->*skin).height);
}

void WindowElementValueBar::Print(POINT& d, AD2D_Window& gfx) {
	if (wndTemplate)
		PrintValueBar(this, d, gfx, wndTemplate->*skin, value, maxValue, health);
}

WindowElementHealthBar::WindowElementHealthBar() : WindowElementValueBar(&WindowTemplate::tempHealthBar, true) { }

WindowElementManaBar::WindowElementManaBar() : WindowElementValueBar(&WindowTemplate::tempManaBar, false) { }

// Skill bar

WindowElementSkillBar::WindowElementSkillBar() : minValue(0.0f), maxValue(100.0f), color(1.0f, 1.0f, 1.0f, 1.0f) { }

WindowElementSkillBar::~WindowElementSkillBar() { }

// A colour function set earlier survives this call and still overrides the white set here.
void WindowElementSkillBar::Create(unsigned char align, int x, int y, int width, int height, TypePointer valuePtr, WindowTemplate* wndTemplate) {
	this->align = align;
	SetPosition(x, y);
	SetWindowTemplate(wndTemplate);
	value = valuePtr;
	SetSize((unsigned short)width, (unsigned short)height);
	minValue = 0.0f;
	maxValue = 100.0f;
	color = COLOR(1.0f, 1.0f, 1.0f, 1.0f);
}

void WindowElementSkillBar::SetColor(float r, float g, float b, float a) {
	color = COLOR(r, g, b, a);
}

void WindowElementSkillBar::SetColor(ColorFunction function) {
	colorFunc = function;
}

void WindowElementSkillBar::SetValuePtr(TypePointer value) {
	this->value = value;
}

TypePointer WindowElementSkillBar::GetValuePtr() {
	return value;
}

void WindowElementSkillBar::SetMinValue(float value) {
	minValue = value;
}

void WindowElementSkillBar::SetMaxValue(float value) {
	maxValue = value;
}

std::string WindowElementSkillBar::GetComment() {
	float v = LeadingNumber(value.GetValue(2));
	float span = maxValue - minValue;
	int missing = 100;
	// Counts what is still lacking, not what is reached: 37 in a range of 0 to 100 gives 63, and
	// 75 in a range of 50 to 150 also gives 75 lacking. An empty or reversed range leaves the 100
	// set above.
	if (span > 0.0f)
		missing = WholeShare(100.0f - (v - minValue) / span * 100.0f);

	std::string result = comment;
	if (!result.empty())
		result += "\n";
	return result + value2str(missing) + "% " + OptionsLanguageText("COMMENT_9");
}

void WindowElementSkillBar::Print(POINT& d, AD2D_Window& gfx) {
	if (!wndTemplate)
		return;

	WidgetFrame frame(this, d, gfx);
	TEMPLATE_Bar& rec = wndTemplate->tempSkillBar;
	COLOR current = frame.savedColor;
	int W = width;
	int H = height;

	gfx.PutImage((float)-frame.diff.x, (float)-frame.diff.y, (float)(W - frame.diff.x), (float)(H - frame.diff.y), rec.empty, 0);

	// A range that is empty or reversed draws a full bar, while a good range with no variable
	// bound draws an empty one. Otherwise the value's share of the range is taken: 25 of 0 to 100
	// on a bar 200 wide fills 50.
	int fw = W;
	if (minValue < maxValue) {
		fw = 0;
		if (value.ptr) {
			float v = LeadingNumber(value.GetValue(2));
			fw = WholeShare((v - minValue) * (float)W / (maxValue - minValue));
		}
	}

	POINT fill;
	if (!frame.Fill(fw, H, fill))
		return;
	// Asked only once there is something to fill, so the function is not called for an empty bar.
	if (colorFunc)
		color = colorFunc();
	SetWidgetColor(MultiplyColor(color, current));
	// The rectangle spans the whole widget whatever fw is, so the picture keeps its scale as the
	// value changes.
	gfx.PutImage((float)-fill.x, (float)-fill.y, (float)(W - fill.x), (float)(H - fill.y), rec.bar, 0);
}
