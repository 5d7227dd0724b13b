// Server packets of every protocol version, fed to the receive dispatch as one frame
// with the world model behind it: demo game data, the map, the player and the models.
//
// The first byte picks the version (low three bits) and whether the frame goes to the
// login dispatch (bit 3) or the game dispatch; the rest is the frame's body.

#include "fuzz_world.h"
#include "game/game.h"
#include "net/network.h"
#include "net/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	static fuzz::GameWorld* world = fuzz::GameWorld::MakeDemo();
	if (size < 1 || size > NetworkMessage::maxFrameSize)
		return 0;

	NetworkMessage* msg = world->Frame(data[0], data + 1, size - 1);
	Protocol* protocol = world->ProtocolFor(data[0]);
	if (data[0] & 8)
		protocol->ParsePacketLogin(msg);
	else
		protocol->ParsePacketGame(msg);
	world->Reset();
	return 0;
}
