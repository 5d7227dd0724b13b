#ifndef __TESTS_SUPPORT_CONSOLE_TABS_H_
#define __TESTS_SUPPORT_CONSOLE_TABS_H_

// A console for the controller of a test: a window with the tab element the channels'
// tabs go to, and the default and server log tabs open, as the console window has them.
// Every channel goes with it.

#include "core/allocator.h"
#include "game/channel.h"
#include "game/game.h"
#include "gui/window.h"

class ConsoleTabs {
public:
	Game* game;
	Window* window;
	WindowElementTab* tabs;

	explicit ConsoleTabs(Game* game, WindowTemplate* wndTemplate = NULL) : game(game) {
		window = new(M_PLACE) Window(WND_CONSOLE, 0, 0, wndTemplate);
		tabs = new(M_PLACE) WindowElementTab;
		tabs->Create(0, 0, 0, 400, 200, false, false, wndTemplate);
		window->AddElement(tabs);
		game->SetWindowConsole(window);
		game->SetConsoleTab(tabs);
		Reopen();
	}

	~ConsoleTabs() {
		Channel::ClearChannels();
		game->SetConsoleTab(NULL);
		game->SetWindowConsole(NULL);
		delete_debug(window, M_PLACE);
	}

	// Back to the two tabs the console starts with.
	void Reopen() {
		Channel::ClearChannels();
		tabs->ClearTabs();
		game->OpenChannel(CHANNEL_DEFAULT, "Default", ChatUsers(), ChatUsers(), false);
		game->OpenChannel(CHANNEL_SERVER_LOG, "Server Log", ChatUsers(), ChatUsers(), false);
	}
};

#endif
