#ifndef __TESTS_FUZZ_FUZZ_WORLD_H_
#define __TESTS_FUZZ_FUZZ_WORLD_H_

// The world behind the receive dispatch, shared by the targets that feed server packets:
// the controller with the models the client always has, the map, the player, and a
// protocol object with its message for every version. Made once per process; the thing
// types are loaded by the target first, as each needs its own.

#include <cstddef>
#include <cstdint>

#include "game/game.h"

class AD2D_Font;
class Battle;
class Game;
class Windows;
class Map;
class NetworkMessage;
class Player;
class Protocol;

namespace fuzz {

struct GameWorld {
	static const int versionCount = 8;
	static const int versions[versionCount];
	static const uint32_t playerID = 0x10000001;

	Game* game;
	Map* map;
	Player* player;
	Protocol* protocols[versionCount];
	NetworkMessage* messages[versionCount];

	GameWorld();
	// A world on the demo things (grounds, stackables, fluids and animated items in the newest
	// layout, whose flags every version reads the same way), loaded once per process.
	static GameWorld* MakeDemo();

	// The message of the version that the low three bits of selector pick, holding the bytes.
	NetworkMessage* Frame(uint8_t selector, const uint8_t* data, size_t size);
	Protocol* ProtocolFor(uint8_t selector);

	// The whole world as it was made, whatever the frames of an input did: the map window
	// and its corner, what was on it, the player, the models, the lights, the controller's
	// session and its options. Every input starts alike.
	void Reset();
	// The options as they are now are those every input starts with.
	void KeepOptions();
	// The end of an input's session on the windows of MakeWindows: the worker loops of every
	// version stopped, every window closed (they hold the models they show), the link manager
	// as a logout leaves it, the tasks the frames queued run and the battle list emptied.
	// Reset follows, once the target's own state has gone.
	void CloseSession(Windows* wnds, Battle& battle);

private:
	Options startOptions;
	AdminOptions startAdminOptions;

	void ReplaceModels();
};

// The window manager of a controller with a plain skin of the "classic" group, whose font has
// fixed widths, and the layouts of the windows as the client ships them in the working
// folder. Nothing is drawn.
Windows* MakeWindows(Game* game);

}

#endif
