/*
 * Ties a game and a map to one protocol object for the object's lifetime, and feeds it frames:
 * bytes become a message, the protocol parses it, and its sig is executed and cleared before Apply
 * returns.
 */
#include "world.h"

#include "core/allocator.h"
#include "game/game.h"
#include "net/network.h"
#include "net/protocol.h"
#include "world/creature.h"
#include "world/map.h"

namespace bench {

World::World(Game* game, Map* map, int version) : protocol(NULL), game(game), map(map) {
	game->SetMap(map);
	Creature::SetMap(map);
	protocol = CreateProtocol(game, version);
}

World::~World() {
	delete_debug(protocol, M_PLACE);
	map->DeleteMap(0, 0, MAP_WIDTH, MAP_HEIGHT, 0, MAP_FLOORS - 1);
	Creature::DeleteKnown();
	game->SetMap(NULL);
}

std::unique_ptr<NetworkMessage> World::Message(const Bytes& bytes) const {
	std::unique_ptr<NetworkMessage> msg(new NetworkMessage(protocol->GetVersion()));
	for (size_t i = 0; i < bytes.size(); i++)
		msg->AddU8(bytes[i]);
	return msg;
}

void World::Apply(NetworkMessage* msg) {
	protocol->ParsePacketGame(msg);
	protocol->sig.Execute(false);
	protocol->sig.Clear();
}

void World::Apply(const Bytes& bytes) {
	// The temporary message lives until the end of this statement, so the pointer stays valid
	// throughout the call.
	Apply(Message(bytes).get());
}

}
