// The controller's side of the way into the game: logging in from the login
// window, and the new attempt when the game server's queue lets the player in.

#include "game/game.h"

#include "core/text.h"
#include "gui/window.h"
#include "net/protocol.h"

// Not built yet.
void Game::onLogin(Windows*, Window*, std::vector<void*>) { }

void Game::onQueue(Windows* wnds, Window* wnd) {
	LOCKCLASS lockClass(lockGame);

	SetGameState(GAME_LOGGEDTOSERVER);
	if (wnd)
		wnd->SetAction(ACT_CLOSE);
	if (wnds)
		wnds->OpenWindow(WND_MESSAGE, Text::GetText("CONNECTINGGAME", options.language));
	if (protocol && protocol->LoginGame())
		protocol->StartReceiveLoop();
}
