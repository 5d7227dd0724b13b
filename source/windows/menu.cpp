// The right-click menu: a row a choice, as wide as its widest text.

#include "windows/catalogue.h"

#include <boost/bind/bind.hpp>

#include "core/allocator.h"
#include "media/input.h"

// Built in two passes, because a highlight spans the full menu width and that is known only after
// every text is measured. Both passes must step down by the same amounts, or the highlights drift
// away from their texts.
Window* WindowCatalogue::OpenMenuWindow(Windows* wnds, Game* game, Mouse* mouse, std::list<MenuData>& rows) {
	WindowLayout layout;
	if (!layout.Open(wnds, WND_MENU))
		return NULL;

	ElementINI textLine = WindowElement::GetElementINI(layout.ini, "TEXT");
	int size = (textLine.fontSize > 0 ? textLine.fontSize : 14);

	Window* wnd = layout.NewWindow();

	int width = 0;
	int height = 0;
	for (std::list<MenuData>::iterator it = rows.begin(); it != rows.end(); ++it) {
		// The 8 extra pixels are the 3 left of the text and 5 to its right.
		int rowWidth = layout.GetTextWidth(it->text.text, size) + 8;
		if (rowWidth > width)
			width = rowWidth;
		if (it->text.text == "-") {
			height += 8;
			continue;
		}
		WindowElementText* text = new(M_PLACE) WindowElementText;
		text->Create(0, 3, height, (unsigned short)std::min(rowWidth, 65535), layout.wndTemplate);
		text->ApplyElementINI(layout.ini, "TEXT");
		text->SetText(it->text);
		wnd->AddElement(text);
		height += size;
	}
	width = std::min(width, 65535);
	height = std::min(height, 65535);

	int y = 0;
	for (std::list<MenuData>::iterator it = rows.begin(); it != rows.end(); ++it) {
		if (it->text.text == "-") {
			y += 8;
			continue;
		}
		// The highlight keeps a copy of the row and with it takes over the row's data.
		WindowElementSelect* select = new(M_PLACE) WindowElementSelect;
		select->Create(0, 0, y, width, size, mouse, &*it, layout.wndTemplate);
		select->ApplyElementINI(layout.ini, "SELECT");
		// Bound before the row's data is cleared below; the bind keeps its own copy of the
		// pointer.
		select->SetAction(boost::bind(&Game::onMakeAction, game, wnds, wnd, it->action, it->data));
		it->data = NULL;
		wnd->AddElement(select);
		y += size;
	}

	SizeAndPlace(wnds, wnd, width, height, PLACE_OWN);
	POINT outer = wnd->GetSize();

	// Next to the mouse, kept inside the main window.
	POINT screen = wnds->GetWindowSize();
	// Centred on the mouse, with the top 15 above it. On a screen 800 wide, a menu 100 wide opened
	// at 790 starts at 740 and is pulled back to 700. The limit to 0 comes last, so a menu larger
	// than the screen keeps its top left corner visible.
	int x = (mouse ? mouse->curX : 0) - outer.x / 2;
	int top = (mouse ? mouse->curY : 0) - 15;
	if (x + outer.x > screen.x)
		x = screen.x - outer.x;
	if (top + outer.y > screen.y)
		top = screen.y - outer.y;
	wnd->SetPosition(std::max(x, 0), std::max(top, 0), NULL, false);
	wnd->SetAlwaysActive(true);
	wnd->SetElements(wnd->GetElements() & ~ELEMENT_HEADER);

	wnds->AddWindow(wnd);
	return wnd;
}
