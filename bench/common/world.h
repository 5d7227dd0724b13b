#ifndef __BENCH_WORLD_H_
#define __BENCH_WORLD_H_

// What the benchmarks that describe a world through the protocol share: the bytes of a
// server's frames, and a game whose map those frames describe.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/position.h"
#include "support/frame_writer.h"

class Game;
class Map;
class NetworkMessage;
class Protocol;

namespace bench {

using framewriter::Bytes;

using framewriter::Writer;

// A game and its map, told to each other and to the creatures as the client does
// at login, with the protocol object of one version. The owner keeps the game and
// the map; the world gives back every tile and known creature when it ends.
class World {
public:
	World(Game* game, Map* map, int version);
	~World();

	World(const World&) = delete;
	World& operator=(const World&) = delete;

	Protocol* protocol;

	// The frame as it arrives, ready to be applied.
	std::unique_ptr<NetworkMessage> Message(const Bytes& bytes) const;
	// Applies a frame as the receive loop does.
	void Apply(NetworkMessage* msg);
	void Apply(const Bytes& bytes);

private:
	Game* game;
	Map* map;
};

}

#endif
