// The message, start and close windows: a text for the player, the four buttons
// the client starts with, and the question when the player leaves the game.

#include "windows/catalogue.h"

#include <cstdint>

#include <boost/bind/bind.hpp>

#include "core/allocator.h"
#include "net/protocol.h"

namespace {

// The protocol of a relogin replaces the one there was when the window opened: the
// logout goes to the one of the moment it is pressed.
void Logout(Game* game) {
	Protocol* protocol = game->GetProtocol();
	if (protocol)
		protocol->SendLogout();
}

}

Window* WindowCatalogue::OpenMessageWindow(Windows* wnds, std::string text) {
	WindowLayout layout;
	if (!layout.Open(wnds, WND_MESSAGE))
		return NULL;

	Window* wnd = layout.NewWindow();
	int height = layout.AddWrappedText(wnd, text, layout.width);

	// The content never scrolls: the window is as high as its lines.
	SizeAndPlace(wnds, wnd, layout.width, height > 65535 ? 65535 : height, PLACE_HALVES);

	wnds->AddWindow(wnd);
	return wnd;
}

Window* WindowCatalogue::OpenStartWindow(Windows* wnds, Game* game) {
	WindowLayout layout;
	Window* wnd = layout.OpenSized(wnds, WND_STARTUP, PLACE_OWN, LIMIT_OWN, true);
	if (!wnd)
		return NULL;

	// The lower left corner of the screen, 100 pixels in from both edges.
	POINT screen = wnds->GetWindowSize();
	wnd->SetPosition(100, screen.y - wnd->GetSize().y - 100, NULL, false);

	const char* keys[4] = { "BUTTON_START", "BUTTON_OPTIONS", "BUTTON_HOMEPAGE", "BUTTON_EXIT" };
	const char* captions[4] = { "STARTUP_0", "STARTUP_1", "STARTUP_2", "STARTUP_3" };
	WindowElementButton* buttons[4];
	for (int i = 0; i < 4; i++) {
		buttons[i] = layout.NewButton(keys[i], GetText(captions[i]));
		// The start buttons are drawn flush, whatever the line gives.
		buttons[i]->SetBorder(0);
	}

	buttons[0]->SetAction(boost::bind(&Game::onMakeAction, game, wnds, wnd, (uint8_t)ACTION_OPENWINDOW,
		(void*)(uintptr_t)WND_LOGIN));
	buttons[1]->SetAction(boost::bind(&Game::onOptions, game, wnds, wnd, (uint8_t)255));
	buttons[2]->SetAction(boost::bind(&Game::onHomePage, game));
	buttons[3]->SetAction(&Game::PostQuit);

	for (int i = 0; i < 4; i++)
		wnd->AddElement(buttons[i]);
	wnds->AddWindow(wnd);
	return wnd;
}

Window* WindowCatalogue::OpenCloseWindow(Windows* wnds, Game* game) {
	WindowLayout layout;
	Window* wnd = layout.OpenSized(wnds, WND_CLOSE, PLACE_DIFFERENCE);
	if (!wnd)
		return NULL;

	// The question and the three buttons lie in a row 200 pixels wide unless the
	// layout file places them.
	std::string question = GetText("CLOSE_0");
	int textWidth = layout.GetTextWidth(question, 14);
	WindowElementText* text = new(M_PLACE) WindowElementText;
	text->Create(0, (200 - textWidth) / 2, 5, 65535, layout.wndTemplate);
	text->ApplyElementINI(layout.ini, "TEXT");
	text->SetText(question);

	WindowElementButton* exitButton = layout.NewButton("BUTTON_EXIT", GetText("CLOSE_1"), 0, BUTTON_NORMAL, 10, 24, 60, 20);
	WindowElementButton* logoutButton = layout.NewButton("BUTTON_LOGOUT", GetText("CLOSE_2"), 0, BUTTON_NORMAL, 70, 24, 60, 20);
	WindowElementButton* cancelButton = layout.NewButton("BUTTON_CANCEL", GetText("CLOSE_3"), 0, BUTTON_NORMAL, 130, 24, 60, 20);

	exitButton->SetAction(&Game::PostQuit);
	logoutButton->SetAction(boost::bind(&Logout, game));
	cancelButton->SetAction(boost::bind(&Window::SetAction, wnd, (unsigned char)ACT_CLOSE));
	wnd->AddExecuteFunction(&Game::PostQuit);

	wnd->AddElement(text);
	wnd->AddElement(exitButton);
	wnd->AddElement(logoutButton);
	wnd->AddElement(cancelButton);
	wnds->AddWindow(wnd);
	return wnd;
}
