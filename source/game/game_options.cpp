// The options panel's buttons and the option dialogs.

#include "game/game.h"

// Not built yet.
void Game::onOptions(Windows*, Window*, uint8_t) { }
