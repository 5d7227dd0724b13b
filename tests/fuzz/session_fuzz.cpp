// Several server frames in a row on one world, with the windows of the game open: the game
// view, the console with its channels, the status bar, the inventory, the statistics, the
// battle list, the VIP list, the craft box and the quest log. Containers, the trade, the
// shop and the dialogs are opened by the frames themselves, so that the packet branches
// that fill a window are reached, and later frames find what earlier ones left.
//
// The first byte picks the version (low three bits); the rest is a row of frames, each a
// 16-bit length (low byte first) and its body. A length past the end takes what is left.
// Between inputs the windows close, the world is reset whole and the windows open again.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/allocator.h"
#include "fuzz_support.h"
#include "fuzz_world.h"
#include "game/battle.h"
#include "game/game.h"
#include "gui/window.h"
#include "gui/window_templates.h"
#include "gui/windows_list.h"
#include "media/ad2d.h"
#include "net/network.h"
#include "net/protocol.h"
#include "world/map.h"

namespace {

// Frames read from one input at most: each costs about what one protocol input costs.
const int maxFrames = 8;

const WINDOW_TYPE openKinds[] = { WND_STATUS, WND_GAME, WND_CONSOLE, WND_INVENTORY, WND_STATISTICS, WND_BATTLE,
	WND_VIPLIST, WND_CRAFTBOX, WND_QUESTS };

struct Session {
	fuzz::GameWorld* world;
	Battle battle;
	Windows* wnds;

	Session() {
		world = fuzz::GameWorld::MakeDemo();
		world->map->SetBattle(&battle);
		wnds = fuzz::MakeWindows(world->game);
		world->KeepOptions();
		Open();
		// Without its layouts no window opens, and the target would only repeat the protocol one.
		if (!world->game->GetWindowGame() || !world->game->GetWindowConsole()) {
			fprintf(stderr, "The game windows did not open: their layouts are missing\n");
			abort();
		}
	}

	void Open() {
		for (WINDOW_TYPE kind : openKinds)
			wnds->OpenWindow(kind, world->game);
	}

	// What the frames left goes, windows first: they hold the models they show.
	void Reset() {
		world->CloseSession(wnds, battle);
		world->Reset();
		Open();
	}
};

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	static Session* session = new Session();
	if (size < 1)
		return 0;

	uint8_t selector = data[0];
	Protocol* protocol = session->world->ProtocolFor(selector);
	size_t pos = 1;
	for (int frame = 0; frame < maxFrames && pos < size; frame++) {
		size_t length = data[pos];
		if (pos + 1 < size)
			length |= (size_t)data[pos + 1] << 8;
		pos += 2;
		if (pos > size)
			break;
		length = std::min(length, size - pos);
		length = std::min(length, (size_t)NetworkMessage::maxFrameSize);
		NetworkMessage* msg = session->world->Frame(selector, data + pos, length);
		protocol->ParsePacketGame(msg);
		// What the frame queued runs before the next one, as in the client's main loop.
		Game::ExecuteTasks();
		pos += length;
	}
	session->Reset();
	return 0;
}
