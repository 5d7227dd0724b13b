// The options panel that slides in at the top of the screen, the about window, and
// the option pages: game, text, windows, graphics, templates and sound. The pages
// change the options in memory at once; closing a page writes the options file.

#include "windows/catalogue.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include <boost/bind/bind.hpp>

#include "core/allocator.h"
#include "core/text.h"
#include "media/icons.h"

namespace {

// An option page's window: the inner size from "SIZE", the outer size fitted to it,
// centred, and kept at that size unless the page may be resized. Null when the layout
// file does not open.
Window* NewPage(WindowLayout& layout, Windows* wnds, WINDOW_TYPE type, bool resizable) {
	return layout.OpenSized(wnds, type, PLACE_DIFFERENCE, resizable ? LIMIT_NONE : LIMIT_OWN, true);
}

WindowElementText* NewText(WindowLayout& layout, const char* key, const char* textKey) {
	// The two zeros are only starting values handed to NewLabelled, which gets the layout key and
	// the text key together.
	return layout.NewLabelled<WindowElementText>(key, textKey, 0, 0);
}

// A caption with the live value of an option at its right end.
WindowElementText* NewValueText(WindowLayout& layout, const char* key, const char* textKey, uint8_t* field) {
	WindowElementText* text = NewText(layout, key, textKey);
	// The text keeps the address of the option, so the field has to outlive the window. The field
	// must be a single byte to match the type name.
	text->SetValuePtr(TypePointer("uint8", field));
	return text;
}

// A slider that writes the option itself as it moves.
WindowElementScrollBar* NewSlider(WindowLayout& layout, const char* key, uint8_t* field, int low, int high) {
	WindowElementScrollBar* slider = new(M_PLACE) WindowElementScrollBar;
	slider->Create(0, 0, 0, 0, layout.wndTemplate);
	slider->ApplyElementINI(layout.ini, key);
	// The option is one byte wide, so low and high must lie within 0 to 255.
	slider->SetValuePtr(TypePointer("uint8", field));
	slider->SetMinValue((float)low);
	slider->SetMaxValue((float)high);
	return slider;
}

WindowElementCheckBox* NewCheckBox(WindowLayout& layout, const char* key, const char* textKey, bool state) {
	WindowElementCheckBox* box = layout.NewLabelled<WindowElementCheckBox>(key, textKey, 0, 0);
	// The box gets a copy of the state, unlike a slider, so a change reaches the options only
	// through the handler the caller binds. That happens after this line, so setting the first
	// state cannot call it.
	box->SetState(state);
	return box;
}

WindowElementButton* NewCloseButton(WindowLayout& layout, Window* wnd, const char* key, const char* textKey) {
	WindowElementButton* button = layout.NewButton(key, WindowCatalogue::GetText(textKey));
	// The button only asks the window to close. On pages that use SaveOnClose the window's close
	// functions do the saving, so the button needs no save of its own.
	button->SetAction(boost::bind(&Window::SetAction, wnd, (unsigned char)ACT_CLOSE));
	return button;
}

// What a page leaves in the options is kept in range, then written, however it closes.
void SaveOnClose(Window* wnd, Game* game) {
	// Keep the check ahead of the save: the other way round, the file could receive values that
	// were not yet brought into range.
	wnd->AddCloseFunction(boost::bind(&Game::CheckOptions));
	wnd->AddCloseFunction(boost::bind(&Game::SaveOptions, game));
}

// The window's elements in their order, then the window in the window list.
Window* AddWithElements(Windows* wnds, Window* wnd, std::initializer_list<WindowElement*> elements) {
	// No entry is skipped, so the caller must pass only elements it has really made.
	for (WindowElement* element : elements)
		wnd->AddElement(element);
	wnds->AddWindow(wnd);
	return wnd;
}

}

// ---- The options panel and the about window ----

Window* WindowCatalogue::OpenOptionsWindow(Windows* wnds, Game* game) {
	WindowLayout layout;
	if (!layout.Open(wnds, WND_OPTIONS))
		return NULL;

	Window* wnd = layout.NewWindow();

	// The two arrays run in step, and the index is also the number each link hands to onOptions.
	// Moving an entry changes what its link asks for.
	const char* keys[5] = { "LINK_GAME", "LINK_GRAPHICS", "LINK_SOUNDS", "LINK_WINDOWS", "LINK_ABOUT" };
	const char* texts[5] = { "OPTION_GAME", "OPTION_GRAPHICS", "OPTION_SOUND", "OPTION_WINDOWS", "OPTION_ABOUT" };
	WindowElementLink* links[5];
	for (int i = 0; i < 5; i++) {
		links[i] = new(M_PLACE) WindowElementLink;
		// The links start 80 apart, so link 3 begins at 240. These are starting values: the layout
		// line is applied after them.
		links[i]->Create(0, 80 * i, 0, 80, game->GetMouse(), NULL, layout.wndTemplate);
		links[i]->SetText(GetText(texts[i]));
		links[i]->SetBorder(1);
		links[i]->ApplyElementINI(layout.ini, keys[i]);
		links[i]->SetAction(boost::bind(&Game::onOptions, game, wnds, wnd, (uint8_t)i));
	}

	// One text line high across the whole screen; the width follows the screen.
	wnd->SetIntSize(0, 14);
	// The inner height of 14 serves to find the outer height including the frame, which is then
	// read back and reused for the size, the limits and the position.
	wnd->AdjustSize();
	int height = wnd->GetSize().y;
	wnd->SetSize(wnds->GetWindowSize().x, height);
	// The same height as lower and upper limit keeps the panel one line high.
	wnd->SetMinSize(0, height);
	wnd->SetMaxSize(0, height);
	// The inner size has done its work once the outer height is known, and is set back to zero.
	wnd->SetIntSize(0, 0);
	// Just above the screen: the window manager slides it down when it is shown.
	// SetPosition would keep it on the screen.
	wnd->posY = -height;

	for (int i = 0; i < 5; i++)
		wnd->AddElement(links[i]);
	wnds->AddWindow(wnd);
	return wnd;
}

Window* WindowCatalogue::OpenAboutWindow(Windows* wnds, Game* game) {
	WindowLayout layout;
	if (!layout.Open(wnds, WND_ABOUT))
		return NULL;

	Window* wnd = layout.NewWindow();
	// The positions below are fixed numbers meant for this inner size of 300 by 120. The texts and
	// the link start at x 90, which leaves the left part to the logo.
	SizeAndPlace(wnds, wnd, 300, 120, PLACE_DIFFERENCE, LIMIT_OWN, true);

	WindowElementImage* logo = new(M_PLACE) WindowElementImage;
	logo->Create(0, 0, 0, Icons::GetLogoIcon(), layout.wndTemplate);

	// Makes one text row from a layout key, a y and a text. The width is not measured but set to
	// the 16-bit maximum. The rows start at 0, 26 and 66, leaving 40 to the link and 90 to the
	// button.
	auto line = [&layout](const char* key, int y, const std::string& text) {
		WindowElementText* element = new(M_PLACE) WindowElementText;
		element->Create(0, 90, y, 65535, layout.wndTemplate);
		element->ApplyElementINI(layout.ini, key);
		element->SetText(text);
		return element;
	};
	WindowElementText* name = line("TEXT_NAME", 0, std::string(APP_NAME) + " " + APP_VERSION);
	WindowElementText* company = line("TEXT_COMPANY", 26, APP_COMPANY);

	// Without a font there is nothing to measure with: the link is as wide as the window.
	int width = (layout.GetFont() ? layout.GetTextWidth(APP_WEBSITE, 14) : 300 - 90);
	WindowElementLink* link = new(M_PLACE) WindowElementLink;
	// The link is measured, unlike the texts, since its width is also the area that takes the
	// mouse.
	link->Create(0, 90, 40, width, game->GetMouse(), NULL, layout.wndTemplate);
	link->SetText(std::string(APP_WEBSITE));
	// Both colours are set ahead of the layout line, so whatever that line sets comes last.
	link->SetColorOut(0.5f, 0.5f, 1.0f, 1.0f);
	link->SetColorIn(0.2f, 0.2f, 0.7f, 1.0f);
	link->ApplyElementINI(layout.ini, "LINK_LINK");
	// The action holds a string of its own and needs neither the game nor the window when it runs.
	link->SetAction(boost::bind(&Game::PostOpenBrowser, std::string(APP_WEBSITE)));

	WindowElementText* rights = line("TEXT_RIGHTS", 66, APP_RIGHTS);

	WindowElementButton* close = new(M_PLACE) WindowElementButton;
	// Centred in the inner width: 120 + 60 + 120 = 300. It ends at 90 + 20 = 110, which leaves 10
	// below it.
	close->Create(0, BUTTON_NORMAL, 120, 90, 60, 20, layout.wndTemplate);
	close->ApplyElementINI(layout.ini, "BUTTON_CLOSE");
	close->SetText(GetText("ABOUT_0"));
	close->SetAction(boost::bind(&Window::SetAction, wnd, (unsigned char)ACT_CLOSE));

	return AddWithElements(wnds, wnd, { logo, name, company, link, rights, close });
}

// ---- The game, text and window pages ----

Window* WindowCatalogue::OpenOptGameWindow(Windows* wnds, Game* game) {
	WindowLayout layout;
	Window* wnd = NewPage(layout, wnds, WND_OPTGAME, false);
	if (!wnd)
		return NULL;

	std::list<std::string> languages = Languages::GetLanguages();

	Options* options = Game::GetOptions();
	WindowElementCheckBox* autoUpdate = NewCheckBox(layout, "CHECKBOX_AUTOUPDATE", "OPTGAME_0", options->autoUpdate);
	// The handler takes the language list and both check boxes, and each caller fills in only the
	// one it speaks for. The null arguments tell the handler which settings to leave alone, so the
	// position of each argument matters.
	autoUpdate->SetAction(boost::bind(&Game::onGame, game, wnds, wnd, (WindowElementMemo*)NULL, autoUpdate,
		(WindowElementCheckBox*)NULL));
	WindowElementCheckBox* controls = NewCheckBox(layout, "CHECKBOX_CONTROLS", "OPTGAME_1", options->classicControls);
	// The same handler, now with the second box filled in and the first one null.
	controls->SetAction(boost::bind(&Game::onGame, game, wnds, wnd, (WindowElementMemo*)NULL,
		(WindowElementCheckBox*)NULL, controls));

	WindowElementText* label = NewText(layout, "TEXT_LANGUAGE", "OPTGAME_2");

	WindowElementMemo* memo = layout.NewMemo("MEMO_LANGUAGE");
	for (const std::string& language : languages)
		memo->AddElement(TextString(language, (unsigned char)215), true, false);
	// The lines are the listed languages, which need not be all numbers in a row.
	int position = Languages::GetLanguagePosition(options->language);
	// A language that is not in the list, or a position past its end, leaves the list without a
	// chosen line.
	if (position >= 0 && position < memo->GetOptionsSize())
		memo->SetOption((uint16_t)position, true);

	WindowElementButton* set = layout.NewButton("BUTTON_SET", GetText("OPTGAME_3"));
	// SetAction adds to the button's actions rather than replacing them, so one click does
	// everything bound here. The close is asked for first although the next action still reads the
	// list; this relies on the window not being destroyed at once.
	set->SetAction(boost::bind(&Window::SetAction, wnd, (unsigned char)ACT_CLOSE));
	set->SetAction(boost::bind(&Game::onGame, game, wnds, wnd, memo, (WindowElementCheckBox*)NULL,
		(WindowElementCheckBox*)NULL));
	// This page adds no close functions, so its button checks and writes the options itself, after
	// the language has been set.
	set->SetAction(boost::bind(&Game::CheckOptions));
	set->SetAction(boost::bind(&Game::SaveOptions, game));

	// Enter sets the language as the button does, but leaves the file to the next save.
	wnd->AddExecuteFunction(boost::bind(&Game::onGame, game, wnds, wnd, memo, (WindowElementCheckBox*)NULL,
		(WindowElementCheckBox*)NULL));

	return AddWithElements(wnds, wnd, { autoUpdate, controls, label, memo, set });
}

Window* WindowCatalogue::OpenOptTextWindow(Windows* wnds, Game* game) {
	WindowLayout layout;
	Window* wnd = NewPage(layout, wnds, WND_OPTTEXT, true);
	if (!wnd)
		return NULL;

	Options* options = Game::GetOptions();
	// The caption and the slider are given the same option, so the number shown is the one being
	// moved. The size stays between 10 and 28.
	WindowElementText* sizeText = NewValueText(layout, "TEXT_SIZE", "OPTTEXT_0", &options->textSize);
	WindowElementScrollBar* size = NewSlider(layout, "SCROLL_SIZE", &options->textSize, 10, 28);
	std::vector<void*> pointers = { size };
	// The bind copies the vector, so the local one may go when this function returns. Only the
	// text size has a handler; the two speed sliders below just write their options.
	size->SetAction(boost::bind(&Game::onText, game, wnds, wnd, pointers));
	WindowElementText* flyingText = NewValueText(layout, "TEXT_FLYING", "OPTTEXT_1", &options->flyingSpeed);
	WindowElementScrollBar* flying = NewSlider(layout, "SCROLL_FLYING", &options->flyingSpeed, 0, 100);
	WindowElementText* disappearText = NewValueText(layout, "TEXT_DISAPPEAR", "OPTTEXT_2", &options->disappearingSpeed);
	WindowElementScrollBar* disappear = NewSlider(layout, "SCROLL_DISAPPEAR", &options->disappearingSpeed, 0, 100);
	WindowElementButton* close = NewCloseButton(layout, wnd, "BUTTON_CLOSE", "OPTTEXT_3");

	// Covers every way the page can close, so the sliders without a handler are saved as well.
	SaveOnClose(wnd, game);
	return AddWithElements(wnds, wnd, { sizeText, size, flyingText, flying, disappearText, disappear, close });
}

Window* WindowCatalogue::OpenOptWindowsWindow(Windows* wnds, Game* game) {
	WindowLayout layout;
	Window* wnd = NewPage(layout, wnds, WND_OPTWINDOWS, true);
	if (!wnd)
		return NULL;

	Options* options = Game::GetOptions();
	WindowElementCheckBox* fixed = NewCheckBox(layout, "CHECKBOX_FIXEDPOS", "OPTWINDOWS_0", options->fixedPositions);
	WindowElementCheckBox* fade = NewCheckBox(layout, "CHECKBOX_FADEOUT", "OPTWINDOWS_1", options->fadeOutInactive);
	// The handler receives bare pointers and can tell the boxes apart only by their place: the
	// fixed positions first, the fading second. A new control belongs at the end, together with a
	// change in the handler.
	std::vector<void*> pointers = { fixed, fade };
	// Both boxes hand over the same pair, so a click on one lets the handler read the state of
	// both.
	fixed->SetAction(boost::bind(&Game::onWindows, game, wnds, wnd, pointers));
	fade->SetAction(boost::bind(&Game::onWindows, game, wnds, wnd, pointers));

	WindowElementButton* templates = layout.NewButton("BUTTON_TEMPLATES", GetText("OPTWINDOWS_2"));
	// Goes through the general open-window action, with the window type carried in the pointer
	// value.
	templates->SetAction(boost::bind(&Game::onMakeAction, game, wnds, wnd, (uint8_t)ACTION_OPENWINDOW,
		(void*)(uintptr_t)WND_OPTTEMPLATES));
	WindowElementButton* close = NewCloseButton(layout, wnd, "BUTTON_CLOSE", "OPTWINDOWS_3");

	SaveOnClose(wnd, game);
	return AddWithElements(wnds, wnd, { fixed, fade, templates, close });
}

// ---- The graphics, template and sound pages ----

Window* WindowCatalogue::OpenOptGraphicWindow(Windows* wnds, Game* game) {
	WindowLayout layout;
	Window* wnd = NewPage(layout, wnds, WND_OPTGRAPHIC, false);
	if (!wnd)
		return NULL;

	Options* options = Game::GetOptions();
	WindowElementText* apiText = NewText(layout, "TEXT_GRAPHICSAPI", "OPTGRAPHIC_0");
	WindowElementList* api = new(M_PLACE) WindowElementList;
	api->Create(0, 0, 0, 0, 0, layout.wndTemplate);
	api->ApplyElementINI(layout.ini, "LIST_GRAPHICSAPI");
	// The order of the two entries gives the option its meaning: entry 0 stands for the option's
	// value 0 and entry 1 for its value 1. Adding an entry also means raising the limit in
	// SetOption below.
	api->AddElement(TextString(GetText("GRAPHICSAPI_0"), (unsigned char)215), true);
	api->AddElement(TextString(GetText("GRAPHICSAPI_1"), (unsigned char)215), true);
	// A larger number than the list holds selects its last entry.
	api->SetOption((uint16_t)(options->graphicsAPI > 1 ? 1 : options->graphicsAPI));

	WindowElementText* fpsText = NewValueText(layout, "TEXT_FPS", "OPTGRAPHIC_1", &options->limitFPS);
	// The range is 10 to 200, so a limit of 0 cannot be chosen here.
	WindowElementScrollBar* fps = NewSlider(layout, "SCROLL_FPS", &options->limitFPS, 10, 200);
	WindowElementText* ambientText = NewValueText(layout, "TEXT_AMBIENT", "OPTGRAPHIC_2", &options->ambientLight);
	// This slider is left out of the loop that binds the handler: moving it changes the option and
	// calls nothing else.
	WindowElementScrollBar* ambient = NewSlider(layout, "SCROLL_AMBIENT", &options->ambientLight, 0, 50);

	WindowElementCheckBox* names = NewCheckBox(layout, "CHECKBOX_NAMES", "OPTGRAPHIC_3", options->showNames);
	WindowElementCheckBox* bars = NewCheckBox(layout, "CHECKBOX_BARS", "OPTGRAPHIC_4", options->showBars);
	// The option is worded as a negative, so a ticked box means no stretching.
	WindowElementCheckBox* strech = NewCheckBox(layout, "CHECKBOX_STRECH", "OPTGRAPHIC_5", options->dontStrech);
	WindowElementCheckBox* particles = NewCheckBox(layout, "CHECKBOX_PARTICLES", "OPTGRAPHIC_10", options->printParticles);
	WindowElementCheckBox* level = NewCheckBox(layout, "CHECKBOX_LEVEL", "OPTGRAPHIC_6", options->printOneLevel);
	WindowElementCheckBox* render = NewCheckBox(layout, "CHECKBOX_RENDER", "OPTGRAPHIC_11", options->renderToTexture);

	WindowElementButton* textButton = layout.NewButton("BUTTON_TEXT", GetText("OPTGRAPHIC_8"));
	textButton->SetAction(boost::bind(&Game::onMakeAction, game, wnds, wnd, (uint8_t)ACTION_OPENWINDOW,
		(void*)(uintptr_t)WND_OPTTEXT));
	WindowElementButton* windowsButton = layout.NewButton("BUTTON_WINDOWS", GetText("OPTGRAPHIC_9"));
	windowsButton->SetAction(boost::bind(&Game::onMakeAction, game, wnds, wnd, (uint8_t)ACTION_OPENWINDOW,
		(void*)(uintptr_t)WND_OPTWINDOWS));
	WindowElementButton* close = NewCloseButton(layout, wnd, "BUTTON_CLOSE", "OPTGRAPHIC_7");

	// Every control hands the whole page: any click applies all of it.
	std::vector<void*> pointers = { names, bars, strech, particles, level, render, api };
	// The frame-rate slider gets the handler but is missing from the vector, because it writes its
	// option itself. The other seven are found by their place in the vector, whose order must
	// match what onGraphics expects.
	for (WindowElement* element : std::initializer_list<WindowElement*>{ fps, names, bars, strech, particles, level, render, api })
		element->SetAction(boost::bind(&Game::onGraphics, game, wnds, wnd, pointers));

	// Runs at the close, after the clicks have already been applied to the options in memory.
	SaveOnClose(wnd, game);
	return AddWithElements(wnds, wnd, { apiText, api, fpsText, fps, ambientText, ambient, names, bars, strech, particles, level, render,
		textButton, windowsButton, close });
}

Window* WindowCatalogue::OpenOptTemplatesWindow(Windows* wnds, Game* game) {
	WindowLayout layout;
	Window* wnd = NewPage(layout, wnds, WND_OPTTEMPLATES, true);
	if (!wnd)
		return NULL;

	// The order of this list matters: the option stores a group as its line number, so the memo
	// must be filled in the same order every time.
	std::list<std::string> groups = wnds->GetTemplateGroups();

	WindowElementMemo* memo = layout.NewMemo("MEMO");
	for (const std::string& group : groups)
		memo->AddElement(TextString(group, (unsigned char)215), true, false);
	// The current group is marked before any action is bound, so opening the page does not apply a
	// template.
	memo->SetOption(Game::GetOptions()->templatesGroup, true);

	WindowElementButton* set = layout.NewButton("BUTTON_SET", GetText("OPTTEMPLATES_0"));
	set->SetAction(boost::bind(&Window::SetAction, wnd, (unsigned char)ACT_CLOSE));
	// Runs in the same click as the close request above and still reads the memo, so the window
	// has to survive until the click is finished.
	set->SetAction(boost::bind(&Game::onTemplate, game, wnds, wnd, memo));
	// Enter applies the chosen group like the button, but this binding does not ask the window to
	// close.
	wnd->AddExecuteFunction(boost::bind(&Game::onTemplate, game, wnds, wnd, memo));

	// The chosen group is written to the file here, at the close, and not by the button.
	SaveOnClose(wnd, game);
	return AddWithElements(wnds, wnd, { memo, set });
}

Window* WindowCatalogue::OpenOptSoundWindow(Windows* wnds, Game* game) {
	WindowLayout layout;
	Window* wnd = NewPage(layout, wnds, WND_OPTSOUND, false);
	if (!wnd)
		return NULL;

	Options* options = Game::GetOptions();
	WindowElementText* musicText = NewValueText(layout, "TEXT_MUSIC", "OPTSOUND_0", &options->musicGain);
	// The slider covers 0 to 100 and writes the gain straight into the options.
	WindowElementScrollBar* music = NewSlider(layout, "SCROLL_MUSIC", &options->musicGain, 0, 100);
	// No control is handed over, unlike on the graphics page: the sliders put both gains in the
	// options, where the handler can find them.
	music->SetAction(boost::bind(&Game::onSounds, game, wnds, wnd));
	WindowElementText* soundText = NewValueText(layout, "TEXT_SOUND", "OPTSOUND_1", &options->soundGain);
	WindowElementScrollBar* sound = NewSlider(layout, "SCROLL_SOUND", &options->soundGain, 0, 100);
	sound->SetAction(boost::bind(&Game::onSounds, game, wnds, wnd));
	WindowElementButton* close = NewCloseButton(layout, wnd, "BUTTON_CLOSE", "OPTSOUND_2");

	// The gains are heard while the sliders move, but the file is written once, when the page
	// closes.
	SaveOnClose(wnd, game);
	return AddWithElements(wnds, wnd, { musicText, music, soundText, sound, close });
}
