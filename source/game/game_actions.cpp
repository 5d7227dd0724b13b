// The actions of buttons, menu rows and keys, and the options panel's buttons.

#include "game/game.h"

#include <cstdint>

#include "core/logger.h"
#include "gui/window.h"

void Game::onMakeAction(Windows* wnds, Window*, uint8_t action, void* data) {
	LOCKCLASS lockClass(lockGame);

	if (!wnds) {
		Logger::AddLog("Game::onMakeAction()", "Pointer to windows is NULL!", LOG_WARNING);
		return;
	}

	switch (action) {
		case ACTION_OPENWINDOW: {
			// A second press closes what the first one opened.
			WINDOW_TYPE type = (WINDOW_TYPE)(uintptr_t)data;
			if (wnds->FindWindowA(type))
				wnds->CloseWindows(type, false);
			else
				wnds->OpenWindow(type, this);
			break;
		}

		case ACTION_QUIT:
			PostQuit();
			break;

		default:
			// Not built yet: the other codes of the menu rows.
			break;
	}
}

// Not built yet.
void Game::onOptions(Windows*, Window*, uint8_t) { }
