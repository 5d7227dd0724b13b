// What the builders of every window family make the same way: a button from its line
// of the layout file, and a window sized around its inner size, bounded and placed.

#include "windows/catalogue.h"

#include "core/allocator.h"

Window* WindowLayout::OpenSized(Windows* wnds, WINDOW_TYPE type, WINDOW_PLACEMENT placement, SIZE_LIMIT limit,
	bool keepInner)
{
	// Open comes first because the window and its size are made from what it loads. On failure no
	// window exists yet, so nothing has to be freed.
	if (!Open(wnds, type))
		return NULL;
	Window* wnd = NewWindow();
	WindowCatalogue::SizeAndPlace(wnds, wnd, width, height, placement, limit, keepInner);
	return wnd;
}

WindowElementButton* WindowLayout::NewButton(const char* key, const std::string& text, uint8_t align, uint8_t type,
	int x, int y, int width, int height)
{
	// Create sets the fallback place and size, so it has to run before the layout line replaces
	// them.
	WindowElementButton* button = new(M_PLACE) WindowElementButton;
	button->Create(align, type, x, y, (unsigned short)width, (unsigned short)height, wndTemplate);
	button->ApplyElementINI(ini, key);
	button->SetText(text);
	return button;
}

// The field comes back empty and belongs to no window until the caller adds it.
WindowElementTextarea* WindowLayout::NewField(const char* key, uint8_t align, bool editable, bool multiline) {
	WindowElementTextarea* field = new(M_PLACE) WindowElementTextarea;
	field->Create(align, 0, 0, 0, 0, editable, multiline, wndTemplate);
	field->ApplyElementINI(ini, key);
	return field;
}

WindowElementTextarea* WindowLayout::NewFieldShowing(const char* key, const std::string& text) {
	WindowElementTextarea* field = NewField(key);
	field->SetText(text);
	return field;
}

WindowElementMemo* WindowLayout::NewMemo(const char* key) {
	WindowElementMemo* memo = new(M_PLACE) WindowElementMemo;
	memo->Create(0, 0, 0, 0, 0, wndTemplate);
	memo->ApplyElementINI(ini, key);
	return memo;
}

WindowElementText* WindowLayout::NewCaption(const char* key, const char* textKey, uint8_t align) {
	return NewLabelled<WindowElementText>(key, textKey, align, 65535);
}

void WindowCatalogue::SizeAndPlace(Windows* wnds, Window* wnd, int width, int height, WINDOW_PLACEMENT placement,
	SIZE_LIMIT limit, bool keepInner)
{
	wnd->SetIntSize((unsigned short)width, (unsigned short)height);
	// Fits the outer size around the inner one, so the size read next includes the frame.
	wnd->AdjustSize();
	POINT size = wnd->GetSize();
	if (limit != LIMIT_NONE)
		wnd->SetMinSize(size.x, size.y);
	// For an outer size of 300 by 200, LIMIT_TALLER gives a smallest size of 300 by 200 and a
	// largest of 300 by 65535.
	switch (limit) {
		case LIMIT_OWN: wnd->SetMaxSize(size.x, size.y); break;
		case LIMIT_TALLER: wnd->SetMaxSize(size.x, 65535); break;
		case LIMIT_ANY: wnd->SetMaxSize(65535, 65535); break;
		case LIMIT_NO_HEIGHT: wnd->SetMaxSize(size.x, 0); break;
		case LIMIT_NONE: break;
	}
	// Cleared only now, because the outer size was worked out from it.
	if (!keepInner)
		wnd->SetIntSize(0, 0);
	// Placed last, since centring needs the final size.
	if (placement != PLACE_OWN)
		PlaceWindow(wnds, wnd, placement);
}
