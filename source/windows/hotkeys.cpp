// The hot-key windows: the dialog that sets a hot key's text, the prompt that waits
// for the key to bind, and the overview of all 48 hot keys.

#include "windows/catalogue.h"

#include <cstdint>
#include <string>
#include <vector>

#include <boost/bind/bind.hpp>

#include "core/allocator.h"
#include "core/tools.h"
#include "media/input.h"

namespace {

// Applies the layout section named by key and hands the element back with its concrete type, so
// that SetText can be chained to the call. Create comes first, with zeros for position and size,
// which the section then replaces.
template<class T>
T* Place(T* element, WindowLayout& layout, const char* key) {
	element->ApplyElementINI(layout.ini, key);
	return element;
}

// Here key names the layout section and textKey the caption's text. The caller still has to add
// the element to a window.
WindowElementText* NewText(WindowLayout& layout, const char* key, const char* textKey) {
	WindowElementText* text = new(M_PLACE) WindowElementText;
	text->Create(0, 0, 0, 0, layout.wndTemplate);
	Place(text, layout, key)->SetText(WindowCatalogue::GetText(textKey));
	return text;
}

WindowElementCheckBox* NewCheckBox(WindowLayout& layout, const char* key, const char* textKey) {
	WindowElementCheckBox* box = new(M_PLACE) WindowElementCheckBox;
	box->Create(0, 0, 0, 0, layout.wndTemplate);
	Place(box, layout, key)->SetText(WindowCatalogue::GetText(textKey));
	return box;
}

}

// Builds "[modifiers + F key]: text". With Ctrl and code 367 the mask keeps 367, less 366 gives 1,
// and the label starts "[CTRL + F1]: "; code 378 gives F12.
std::string WindowCatalogue::GetHotKeyLabel(const HotKey& hotkey) {
	// A zero keyChar means no key is bound. Without this early return the subtraction below would
	// label it F-366.
	if (hotkey.keyChar == 0)
		return "[]: " + hotkey.text;
	std::string label = "[";
	if (hotkey.keyChar & HOTKEY_CTRL)
		label += "CTRL + ";
	if (hotkey.keyChar & HOTKEY_SHIFT)
		label += "SHIFT + ";
	// F1 to F12 are the codes 367 to 378; a letter bound with Caps Lock gets a number too.
	label += "F" + value2str((int)(hotkey.keyChar & 0x0FFF) - 366);
	return label + "]: " + hotkey.text;
}

// Shares Game::onSetHotKey with the key prompt: this dialog passes a text pointer and no keyboard,
// the prompt its keyboard and no text pointer.
Window* WindowCatalogue::OpenSetHotKeyTextWindow(Windows* wnds, Game* game, uint8_t key) {
	WindowLayout layout;
	Window* wnd = layout.OpenSized(wnds, WND_SETHOTKEYTEXT, PLACE_HALVES);
	if (!wnd)
		return NULL;

	WindowElementTextarea* textarea = new(M_PLACE) WindowElementTextarea;
	textarea->Create(0, 0, 0, 0, 0, true, false, layout.wndTemplate);
	textarea->SetLocks(true, false);
	Place(textarea, layout, "TEXTAREA");
	// The hot key may be missing; the field then gets no initial text, but the window still opens.
	HotKey* hotkey = game->GetHotKey(key);
	if (hotkey)
		textarea->SetText(hotkey->text);

	WindowElementButton* set = layout.NewButton("BUTTON_SET", GetText("SETHOTKEYTEXT_0"), ALIGN_H_RIGHT);

	// Enter in the field and the button do the same.
	auto setText = boost::bind(&Game::onSetHotKey, game, wnds, wnd, (Keyboard*)NULL, key, textarea->GetTextPtr());
	textarea->SetAction(setText);
	set->SetAction(setText);

	wnd->AddElement(textarea);
	wnd->AddElement(set);
	wnd->SetActiveElement(textarea);
	wnds->AddWindow(wnd);
	return wnd;
}

// Has no button or field, just the wrapped message, so the answer comes through the window's
// execute function alone.
Window* WindowCatalogue::OpenSetHotKeyWindow(Windows* wnds, Game* game, Keyboard* keyboard, uint8_t key) {
	WindowLayout layout;
	if (!layout.Open(wnds, WND_SETHOTKEY))
		return NULL;

	Window* wnd = layout.NewWindow();
	bool capsLock = false;
	if (keyboard) {
		// The flag is copied out under the keyboard's own lock, so the rest of the method works on
		// a local value. With no keyboard it stays false and the message is SETHOTKEY_1.
		LOCKCLASS lockClass(keyboard->lockKeyboard);
		capsLock = keyboard->capsLock;
	}
	// With Caps Lock on, letters and digits can be bound as well as the F keys.
	std::string text = GetText(capsLock ? "SETHOTKEY_0" : "SETHOTKEY_1");
	int height = layout.AddWrappedText(wnd, text, layout.width);

	// The text is wrapped before the window is sized, because its height decides the window's. The
	// height is capped, so 70000 would become 65535.
	SizeAndPlace(wnds, wnd, layout.width, height > 65535 ? 65535 : height, PLACE_HALVES, LIMIT_OWN, true);

	// The window manager and the main loop run this with the key that arrives; Escape
	// arrives as no key.
	wnd->AddExecuteFunction(boost::bind(&Game::onSetHotKey, game, wnds, wnd, keyboard, key, (std::string*)NULL));

	wnds->AddWindow(wnd);
	return wnd;
}

Window* WindowCatalogue::OpenOldHotKeysWindow(Windows* wnds, Game* game) {
	WindowLayout layout;
	Window* wnd = layout.OpenSized(wnds, WND_OLDHOTKEYS, PLACE_DIFFERENCE, LIMIT_OWN, true);
	if (!wnd)
		return NULL;

	WindowElementText* listText = NewText(layout, "TEXT_KEYLIST", "OLDHOTKEYS_0");
	WindowElementMemo* list = new(M_PLACE) WindowElementMemo;
	list->Create(0, 0, 0, 0, 0, layout.wndTemplate);
	Place(list, layout, "MEMO_KEYLIST");
	// A row is added even for a missing hot key, so row i always stands for hot key i; skipping
	// one would shift the rows after it.
	for (int i = 0; i < HOTKEYS_NUMBER; i++) {
		HotKey* hotkey = game->GetHotKey(i);
		list->AddElement(TextString(hotkey ? GetHotKeyLabel(*hotkey) : std::string("[]: "), (unsigned char)215), true, false);
	}

	WindowElementText* keyText = NewText(layout, "TEXT_KEYTEXT", "OLDHOTKEYS_1");
	WindowElementTextarea* textarea = new(M_PLACE) WindowElementTextarea;
	textarea->Create(0, 0, 0, 0, 0, true, false, layout.wndTemplate);
	Place(textarea, layout, "TEXTAREA_KEYTEXT");
	WindowElementButton* bind = layout.NewButton("BUTTON_BIND", GetText("OLDHOTKEYS_2"));
	WindowElementCheckBox* immediately = NewCheckBox(layout, "CHECKBOX_IMMEDIATELY", "OLDHOTKEYS_3");
	WindowElementText* itemText = NewText(layout, "TEXT_KEYITEM", "OLDHOTKEYS_4");
	WindowElementItemContainer* item = new(M_PLACE) WindowElementItemContainer;
	item->Create(0, 0, 0, 0, 0, NULL, layout.wndTemplate);
	Place(item, layout, "ITEMCONTAINER_KEYITEM");
	WindowElementButton* selectItem = layout.NewButton("BUTTON_SELECTITEM", GetText("OLDHOTKEYS_5"));
	WindowElementButton* clearItem = layout.NewButton("BUTTON_CLEARITEM", GetText("OLDHOTKEYS_6"));
	WindowElementCheckBox* onYourself = NewCheckBox(layout, "CHECKBOX_USEONYOURSELF", "OLDHOTKEYS_7");
	WindowElementCheckBox* onTarget = NewCheckBox(layout, "CHECKBOX_USEONTARGET", "OLDHOTKEYS_8");
	WindowElementCheckBox* withCrosshair = NewCheckBox(layout, "CHECKBOX_USEWITHCROSSHAIR", "OLDHOTKEYS_9");
	WindowElementButton* ok = layout.NewButton("BUTTON_OK", GetText("OLDHOTKEYS_10"));
	WindowElementButton* cancel = layout.NewButton("BUTTON_CANCEL", GetText("OLDHOTKEYS_11"));

	// The editor's working copy of the hot keys: the window owns it and its close hook
	// frees it.
	HotKey* copy = new_debug_array<HotKey>(HOTKEYS_NUMBER, M_PLACE);
	// The handler gets untyped pointers and can tell them apart only by position: copy is 0, list
	// 1, textarea 2, immediately 3, item 4, onYourself 5, onTarget 6 and withCrosshair 7. Any
	// change to this order or to an element's type has to be made in Game::onOldHotkey as well.
	std::vector<void*> pointers = { copy, list, textarea, immediately, item, onYourself, onTarget, withCrosshair };
	// The bind keeps its own copy of the vector, so the local one may go out of scope. The
	// elements it points to must still exist when the close functions run.
	wnd->AddCloseFunction(boost::bind(&Game::onOldHotkey, game, wnds, wnd, pointers, 255));

	// The list type is spelled out because the elements have different classes and none could be
	// deduced. A new element must be named here too, or it never joins the window.
	for (WindowElement* element : std::initializer_list<WindowElement*>{ listText, list, keyText, textarea, bind,
		immediately, itemText, item, selectItem, clearItem, onYourself, onTarget, withCrosshair, ok, cancel })
		wnd->AddElement(element);
	wnds->AddWindow(wnd);
	return wnd;
}
