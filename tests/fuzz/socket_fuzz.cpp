// The read path of a connection: the receive loop of the protocol object reads frames off
// a socket (the length, the checksum, the body) and hands each to the dispatch, until the
// server closes; then the end of the session is cleaned up as after any connection.
//
// The first byte picks the version (low three bits) and whether the loop runs in the game
// (bit 3) or before it, on the login server's frames; the rest is what the server sends.

#include "core/allocator.h"
#include "fuzz_support.h"
#include "fuzz_world.h"
#include "game/game.h"
#include "net/network.h"
#include "net/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	static fuzz::GameWorld* world = fuzz::GameWorld::MakeDemo();
	if (size < 1 || size > 16 * NetworkMessage::maxFrameSize)
		return 0;

	Protocol* protocol = world->ProtocolFor(data[0]);
	int peer = fuzz::ConnectPeer(protocol->GetClient());
	if (peer < 0)
		return 0;
	fuzz::SendAndClose(peer, data + 1, size - 1);

	world->game->SetGameState((data[0] & 8) ? GAME_LOGGEDTOGAME : GAME_LOGGEDTOSERVER);
	// The loop owns the message it reads into and frees it when the connection ends.
	protocol->ReceiveLoop(new(M_PLACE) NetworkMessage((uint16_t)protocol->GetVersion()));
	protocol->StopWorkerLoops();
	world->Reset();
	return 0;
}
