// The frames of a log-in as they come off the connection: the game server's greeting
// (its timestamp and random byte, read before the log-in packet is sent), then the
// login server's answer, frame by frame through the login dispatch (messages, the
// queue, the character list).
//
// The first byte picks the version (low three bits, of those that greet); the rest is
// what the server sends, the greeting first, then the frames of the answer.

#include <unistd.h>

#include <vector>

#include "core/allocator.h"
#include "fuzz_support.h"
#include "fuzz_world.h"
#include "game/game.h"
#include "net/network.h"
#include "net/protocol.h"
#include "net/protocol842.h"
#include "net/protocol850.h"
#include "net/protocol854.h"
#include "net/protocol860.h"
#include "net/protocol870.h"
#include "net/protocol910.h"

namespace {

// Frames of an answer read at most; a connection that sends more is the loop's concern.
const int maxFrames = 8;

class Greeted {
public:
	virtual ~Greeted() { }
	virtual bool Greeting(uint32_t& timestamp, uint8_t& random) = 0;
	virtual Protocol* Self() = 0;
};

template <class P>
class GreetedProtocol : public P, public Greeted {
public:
	explicit GreetedProtocol(Game* game) : P(game) { }
	bool Greeting(uint32_t& timestamp, uint8_t& random) override { return this->ReadGreeting(timestamp, random); }
	Protocol* Self() override { return this; }
};

struct Login {
	fuzz::GameWorld* world;
	std::vector<Greeted*> protocols;

	Login() {
		world = new fuzz::GameWorld();
		Game* game = world->game;
		protocols = { new GreetedProtocol<Protocol842>(game), new GreetedProtocol<Protocol850>(game),
			new GreetedProtocol<Protocol854>(game), new GreetedProtocol<Protocol860>(game),
			new GreetedProtocol<Protocol870>(game), new GreetedProtocol<Protocol910>(game) };
		// A greeting that never comes is not waited for long.
		Protocol::greetingTimeout = 20;
	}
};

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	static Login* login = new Login();
	if (size < 1 || size > 16 * NetworkMessage::maxFrameSize)
		return 0;

	Greeted* greeted = login->protocols[data[0] % login->protocols.size()];
	Protocol* protocol = greeted->Self();
	Client* client = protocol->GetClient();
	int peer = fuzz::ConnectPeer(client);
	if (peer < 0)
		return 0;
	fuzz::SendAndClose(peer, data + 1, size - 1);

	// Before the log-in the game state is the login server's.
	login->world->game->SetGameState(GAME_LOGGEDTOSERVER);
	uint32_t timestamp = 0;
	uint8_t random = 0;
	if (greeted->Greeting(timestamp, random)) {
		NetworkMessage msg((uint16_t)protocol->GetVersion());
		for (int frame = 0; frame < maxFrames && client->Connected(); frame++) {
			if (!msg.ReceiveMessage(client, 20))
				break;
			protocol->ParsePacketLogin(&msg);
		}
	}
	client->doClose();
	login->world->Reset();
	return 0;
}
