#ifndef __TESTS_SUPPORT_PROTOCOL_WORLD_H_
#define __TESTS_SUPPORT_PROTOCOL_WORLD_H_

// A small world for the tests of the packets that change it: a few item types, a map
// window with ground around a centre square, the player, and frames parsed as the
// receive loop parses them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/allocator.h"
#include "core/logger.h"
#include "game/game.h"
#include "net/network.h"
#include "net/protocol.h"
#include "world/creature.h"
#include "world/distance.h"
#include "world/item.h"
#include "world/magiceffect.h"
#include "world/map.h"
#include "world/messages.h"
#include "world/player.h"
#include "world/tile.h"
#include "support/frame_writer.h"
#include "support/log_capture.h"

namespace protocolworld {

using framewriter::Bytes;
using framewriter::Writer;

enum TestItem : uint16_t {
	GROUND = 100,	// ground, speed 150, not moveable
	STACK = 101,	// stackable: a count follows
	WALL = 102,		// blocks walking
	LAMP = 103,		// gives light
	PLAIN = 104,
	STAIRS = 105,	// top order 1
	NO_TYPE = 900,
};


// Squares of an area in reading order, each the bytes of its things (empty for an empty
// square); runs of empty squares become skip markers.
inline Bytes Area(const std::vector<Bytes>& squares) {
	Writer w;
	size_t i = 0;
	while (i < squares.size()) {
		w.Raw(squares[i]);
		size_t empty = 0;
		while (i + 1 + empty < squares.size() && squares[i + 1 + empty].empty() && empty < 255)
			empty++;
		w.U16((uint16_t)(0xFF00 + empty));
		i += 1 + empty;
	}
	return w.bytes;
}

// The known form of a creature record in the layout of a version.
inline Bytes KnownCreature(int version, uint32_t id, uint8_t direction = 2) {
	Writer w;
	w.U16(0x0062).U32(id).U8(100).U8(direction).U16(128).U8(0).U8(0).U8(0).U8(0).U8(0);
	if (version >= 870)
		w.U16(0);
	w.U8(0).U8(0).U16(220).U8(0).U8(0);
	if (version >= 854)
		w.U8(1);
	return w.bytes;
}

// A new creature record of a version, forgetting no other.
inline Bytes NewCreature(int version, uint32_t id, const std::string& name) {
	Writer w;
	w.U16(0x0061).U32(0).U32(id);
	if (version >= 910)
		w.U8(1);
	w.Str(name).U8(100).U8(2).U16(128).U8(0).U8(0).U8(0).U8(0).U8(0);
	if (version >= 870)
		w.U16(0);
	w.U8(0).U8(0).U16(220).U8(0).U8(0);
	if (version >= 854)
		w.U8(0).U8(1);
	return w.bytes;
}

const int VERSIONS[] = { 822, 840, 842, 850, 854, 860, 870, 910 };

// The window's centre square.
const Position CENTER(100, 100, 7);

class ProtocolWorldTest : public ::testing::Test {
protected:
	void SetUp() override {
		Item::ReleaseItems();
		AddType(GROUND)->ground = true;
		Item::items[GROUND]->speed = 150;
		Item::items[GROUND]->notMoveable = true;
		AddType(STACK)->stackable = true;
		AddType(WALL)->blocking = true;
		ItemType* lamp = AddType(LAMP);
		lamp->light = true;
		lamp->lightColor = 215;
		lamp->lightRadius = 3;
		AddType(PLAIN);
		AddType(STAIRS)->topItem1 = true;
		// Magic effects of types 1 to 8: an effect of a type that the file lacks is refused.
		// No items or outfits are counted, so effect type t is thing number t.
		Item::effectsCount = 8;
		for (uint16_t type = 1; type <= 8; type++)
			AddType(type)->m_anim = 3;
		Item::version = "data/test";
		game = new Game();
		map = new(M_PLACE) Map();
		game->SetMap(map);
		game->SetPlayer(&player);
		Creature::SetMap(map);
		Player::SetCreatureID(0);
		Player::SetAttackID(0);
		Player::SetFollowID(0);
		Player::walking = false;
		Player::requestStop = false;
		Logger::fatalHandler = [this](std::string function, std::string comment) {
			fatal.push_back(function + " " + comment);
		};
		SetWindow(CENTER);
	}

	void TearDown() override {
		for (size_t i = 0; i < protocols.size(); i++)
			delete_debug(protocols[i], M_PLACE);
		Creature::DeleteKnown();
		map->DeleteMap(0, 0, MAP_WIDTH, MAP_HEIGHT, 0, 15);
		game->SetMap(NULL);
		game->SetPlayer(NULL);
		delete_debug(map, M_PLACE);
		delete game;
		Item::ClearMovingItems();
		MagicEffect::ClearMagicEffects();
		Distance::ClearDistances();
		Messages::ClearMessages();
		Item::ReleaseItems();
		Player::SetCreatureID(0);
		Player::SetAttackID(0);
		Player::SetFollowID(0);
		Player::walking = false;
		Player::requestStop = false;
		Logger::fatalHandler = nullptr;
		EXPECT_TRUE(fatal.empty()) << fatal.front();
	}

	static ItemType* AddType(uint16_t id) {
		ItemType* type = new ItemType();
		Item::items[id].reset(type);
		return type;
	}

	// An empty window centred on a square, with ground on every square of the centre's
	// floor.
	void SetWindow(Position center) {
		map->DeleteMap(0, 0, MAP_WIDTH, MAP_HEIGHT, 0, 15);
		map->SetCorner(Position(center.x - 8, center.y - 6, center.z));
		for (int x = 0; x < MAP_WIDTH; x++)
			for (int y = 0; y < MAP_HEIGHT; y++)
				PutItem(Position(center.x - 8 + x, center.y - 6 + y, center.z), GROUND);
	}

	Tile* TileAt(Position pos) {
		Tile* tile = map->GetTile(pos);
		if (!tile) {
			tile = new(M_PLACE) Tile();
			tile->pos = pos;
			map->SetTile(pos, tile);
		}
		return tile;
	}

	Item* PutItem(Position pos, uint16_t id, uint8_t count = 0) {
		Item* item = new(M_PLACE) Item();
		item->SetID(id);
		item->SetCount(count);
		Tile* tile = TileAt(pos);
		tile->AddThing(item);
		tile->SortThings();
		return item;
	}

	// A creature the cache holds, standing on a square (none for (0, 0, 0)).
	Creature* PutCreature(uint32_t id, Position pos, const std::string& name = "Rat") {
		Creature* creature = new(M_PLACE) Creature();
		creature->SetID(id);
		creature->SetName(name);
		Creature::AddToKnown(creature);
		if (pos != Position(0, 0, 0)) {
			Tile* tile = TileAt(pos);
			tile->AddThing(creature);
			tile->SortThings();
		}
		return creature;
	}

	// The player's own creature.
	Creature* PutPlayer(Position pos) {
		Creature* creature = PutCreature(0x10000001, pos, "Aria");
		Player::SetCreatureID(0x10000001);
		return creature;
	}

	Protocol* Make(int version) {
		Protocol* protocol = CreateProtocol(game, version);
		protocols.push_back(protocol);
		return protocol;
	}

	// Parses one frame that ends with the screenshot packet, and runs the work the
	// parsers queued; true when the frame was read to its end.
	bool Parse(Protocol* protocol, const Bytes& bytes) {
		std::unique_ptr<NetworkMessage> msg(new NetworkMessage(protocol->GetVersion()));
		for (size_t i = 0; i < bytes.size(); i++)
			msg->AddU8(bytes[i]);
		msg->AddU8(0x00);
		msg->AddU8(0x03);
		Game::screenshot = false;
		protocol->ParsePacketGame(msg.get());
		bool whole = Game::screenshot;
		Game::screenshot = false;
		return whole;
	}

	// Ids and counts of a tile's stack, bottom first; creatures as their names.
	std::string Stack(Position pos) {
		Tile* tile = map->GetTile(pos);
		if (!tile)
			return "none";
		std::string text;
		for (uint8_t i = 0; i < tile->GetSize(); i++) {
			Thing* thing = tile->GetThingByStackPos(i);
			if (!text.empty())
				text += " ";
			if (Item* item = dynamic_cast<Item*>(thing))
				text += std::to_string(item->GetID()) + (item->GetCount() ? "x" + std::to_string(item->GetCount()) : "");
			else if (Creature* creature = dynamic_cast<Creature*>(thing))
				text += creature->GetName();
		}
		return text;
	}

	// The names of the creatures drawn with a square while they walk.
	std::string Walkers(Position pos) {
		Tile* tile = map->GetTile(pos);
		if (!tile)
			return "none";
		std::string text;
		for (uint8_t i = 0; i < tile->GetTempCreaturesSize(); i++)
			text += (text.empty() ? "" : " ") + tile->GetTempCreatureByStackPos(i)->GetName();
		return text;
	}

	LogCapture log;
	Game* game = nullptr;
	Map* map = nullptr;
	Player player;
	std::vector<Protocol*> protocols;
	std::vector<std::string> fatal;
};

}

#endif
