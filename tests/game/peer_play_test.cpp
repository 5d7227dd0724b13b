// Playing against our own server (tests/peer) in every version: the controller's requests
// go out, the server's answers change the client's world, and the per-frame steps run as
// the main loop runs them. The arrow keys go through the main loop's key step, and the moves
// and looks are asked for directly, so that the tests can look into the client's world
// itself (walk_session_test plays the same through the real client, with keys and mouse).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/main.h"
#include "core/allocator.h"
#include "core/logger.h"
#include "core/tools.h"
#include "game/game.h"
#include "gui/window.h"
#include "media/input.h"
#include "net/protocol.h"
#include "world/container.h"
#include "world/creature.h"
#include "world/distance.h"
#include "world/item.h"
#include "world/magiceffect.h"
#include "world/map.h"
#include "world/messages.h"
#include "world/player.h"
#include "world/sprites.h"
#include "world/tile.h"
#include "support/gamedata_writer.h"
#include "support/log_capture.h"
#include "support/login_key.h"
#include "support/peer_server.h"
#include "support/selfrun.h"
#include "support/temp_tree.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// The demo world: the spawn square on the plaza, the gold coins north-west of it, the
// stairs up in the house and the stairs down above them.
const Position SPAWN(1044, 1065, 7);
const Position COINS(1041, 1060, 7);
const uint16_t GOLD_COIN = 105;
const Position STAIRS_UP(1063, 1040, 7);
const Position STAIRS_DOWN(1061, 1039, 6);

bool WaitFor(std::function<bool()> done, int ms = 8000) {
	for (int i = 0; i < ms / 10 && !done(); i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	return done();
}

class PeerPlay : public ::testing::TestWithParam<int> {
protected:
	void SetUp() override {
		version = (uint16_t)GetParam();
		dataLocation = data.path + "/" + std::to_string(version);
		ASSERT_EQ(mkdir(dataLocation.c_str(), 0777), 0);
		ASSERT_TRUE(gamedata::WriteWorldGameData(dataLocation, version));
		std::string dat = ReadWholeFile(dataLocation + "/items.dat");
		DatLayout layout = version < 860 ? DAT_LAYOUT_FIRST : (version < 910 ? DAT_LAYOUT_SECOND : DAT_LAYOUT_THIRD);
		Item::ReleaseItems();
		ASSERT_TRUE(Item::LoadItemsFromData((const unsigned char*)dat.data(), (uint32_t)dat.size(), layout, dataLocation));
		std::string spr = ReadWholeFile(dataLocation + "/items.spr");
		unsigned char* sprites = new unsigned char[spr.size()];
		memcpy(sprites, spr.data(), spr.size());
		ASSERT_TRUE(Sprites::LoadSpritesFromData(sprites, (uint32_t)spr.size(), dataLocation));
		Game::dataLocation = dataLocation;
		Game::options.protocol = version;

		game = new Game();
		map = new(M_PLACE) Map();
		game->SetMap(map);
		game->SetPlayer(&player);
		Creature::SetMap(map);
		Player::SetCreatureID(0);
		Logger::fatalHandler = [this](std::string function, std::string comment) {
			fatal.push_back(function + " " + comment);
		};
	}

	void TearDown() override {
		StopFrames();
		game->SetProtocol(NULL);
		if (protocol)
			delete_debug(protocol, M_PLACE);
		delete wnds;
		server.Stop();
		// What the session left in the world's lists: with no windows it never entered the
		// game, so neither the end of the session nor the worker loops emptied them. A text
		// left there is drawn over a later test's scene, an effect points into the thing
		// types released below.
		Messages::ClearMessages();
		MagicEffect::ClearMagicEffects();
		Distance::ClearDistances();
		Creature::DeleteKnown();
		map->DeleteMap(0, 0, MAP_WIDTH, MAP_HEIGHT, 0, 15);
		game->SetMap(NULL);
		game->SetPlayer(NULL);
		delete_debug(map, M_PLACE);
		delete game;
		Item::ClearMovingItems();
		Item::ReleaseItems();
		Sprites::ReleaseSprites();
		Sprites::ReleaseSpritesData();
		Game::dataLocation = "";
		Game::options.protocol = 870;
		Player::SetCreatureID(0);
		Player::SetAttackID(0);
		Player::SetFollowID(0);
		Player::walking = false;
		Player::requestStop = false;
		Logger::fatalHandler = nullptr;
		EXPECT_TRUE(fatal.empty()) << fatal.front();
	}

	// Logs Aria in and starts the frames of a main loop: creatures and items move on and the
	// player's queued steps and walk target are taken, as after each drawn frame.
	void Enter(bool still) {
		PeerServer::Options options;
		options.version = version;
		options.data = dataLocation;
		options.still = still;
		ASSERT_TRUE(server.Start(options)) << server.error;
		Host host;
		host.host = "127.0.0.1";
		host.port = std::to_string(server.loginPort);
		host.account = "1";
		host.password = "demo";
		game->SetHost(host);
		Character aria;
		aria.name = "Aria";
		aria.servIP = 0x0100007F;
		aria.servPort = server.gamePort;
		game->SetCharacter(aria);
		game->SetGameState(GAME_LOGGEDTOSERVER);
		protocol = CreateProtocol(game, version);
		game->SetProtocol(protocol);
		// The key step's windows; the controller keeps none, so that the player's appearance
		// starts none of the game's worker loops.
		wnds = new Windows(NULL, NULL, game);
		wnds->SetMouse(&mouse);
		ASSERT_TRUE(protocol->LoginGame());
		protocol->StartReceiveLoop();
		ASSERT_TRUE(WaitFor([&]() { return Where() == SPAWN; })) << server.Log();
		running = true;
		frames = std::thread([this]() {
			while (running) {
				game->CheckCreatures(0.025f);
				game->CheckMovingItems(0.025f);
				game->CheckPlayer();
				std::this_thread::sleep_for(std::chrono::milliseconds(25));
			}
		});
	}

	void StopFrames() {
		running = false;
		if (frames.joinable())
			frames.join();
	}

	// Where the client has the player's creature: its square, when it stands on the tile
	// at that square; (0, 0, 0) otherwise.
	Position Where() {
		LOCKCLASS lockGame(Game::lockGame);
		LOCKCLASS lockClassMap(Map::lockMap);
		LOCKCLASS lockClassTile(Tile::lockTile);
		Creature* self = player.GetCreature();
		if (!self)
			return Position(0, 0, 0);
		Tile* tile = map->GetTile(self->pos);
		if (!tile || tile->GetThingStackPos(self) >= tile->GetSize())
			return Position(0, 0, 0);
		return self->pos;
	}

	// The player at rest: the step ran out and no prediction is open.
	bool AtRest() {
		LOCKCLASS lockGame(Game::lockGame);
		LOCKCLASS lockClassMap(Map::lockMap);
		Creature* self = player.GetCreature();
		return self && self->step == 0.0f && self->newPos == Position(0, 0, 0);
	}

	// The main loop's key step for a key no window took.
	void PressKey(int32_t keyChar) {
		LOCKCLASS lockGame(Game::lockGame);
		keyboard.keyChar = keyChar;
		HandleGameKeys(*game, *wnds, mouse, keyboard);
		keyboard.keyChar = 0;
	}

	// One step of the player: an arrow key for the four sides, the request itself for the
	// diagonals, which have no key; true when the client has the player on the square the
	// server moved it to.
	bool Step(Direction direction, Position expected) {
		if (!WaitFor([&]() { return AtRest(); }))
			return false;
		const int32_t arrows[] = { 293, 294, 295, 292 };
		if (direction <= WEST)
			PressKey(arrows[direction]);
		else
			game->PlayerMove(direction);
		return WaitFor([&]() { return Where() == expected && AtRest(); });
	}

	Position Corner() {
		LOCKCLASS lockClassMap(Map::lockMap);
		return map->GetCorner();
	}

	// Ids of a square's items, bottom first; creatures by name.
	std::string Square(Position pos) {
		LOCKCLASS lockGame(Game::lockGame);
		LOCKCLASS lockClassMap(Map::lockMap);
		LOCKCLASS lockClassTile(Tile::lockTile);
		Tile* tile = map->GetTile(pos);
		if (!tile)
			return "none";
		std::string text;
		for (uint8_t i = 0; i < tile->GetSize(); i++) {
			Thing* thing = tile->GetThingByStackPos(i);
			text += (text.empty() ? "" : " ");
			if (Item* item = dynamic_cast<Item*>(thing))
				text += std::to_string(item->GetID());
			else if (Creature* creature = dynamic_cast<Creature*>(thing))
				text += creature->GetName();
		}
		return text;
	}

	int Dropped() {
		return log.Count("dropped");
	}

	LogCapture log;
	// The client's default login key is the setting of the working tree it ships with.
	ShippedLoginKey shippedKey;
	TempTree data;
	PeerServer server;
	uint16_t version = 0;
	std::string dataLocation;
	Game* game = nullptr;
	Map* map = nullptr;
	Player player;
	Protocol* protocol = nullptr;
	Windows* wnds = nullptr;
	Mouse mouse;
	Keyboard keyboard;
	std::thread frames;
	std::atomic<bool> running{false};
	std::vector<std::string> fatal;
};

// Steps, the window following them, a diagonal, the stairs up and down, and a teleport that
// takes the player out of the window.
TEST_P(PeerPlay, WalkAndTakeTheStairs) {
	Enter(true);
	Position corner = Corner();
	ASSERT_TRUE(Step(NORTH, Position(1044, 1064, 7))) << server.Log();
	EXPECT_EQ(Corner(), Position(corner.x, corner.y - 1, 7));
	ASSERT_TRUE(Step(EAST, Position(1045, 1064, 7)));
	ASSERT_TRUE(Step(SOUTHEAST, Position(1046, 1065, 7)));
	EXPECT_EQ(Corner(), Position(corner.x + 2, corner.y, 7));
	EXPECT_EQ(Square(Position(1046, 1065, 7)), "101 Aria");
	EXPECT_EQ(Square(SPAWN), "101");

	// Two keys pressed at once: the second step waits for the first and follows it.
	ASSERT_TRUE(WaitFor([&]() { return AtRest(); }));
	PressKey(292);
	PressKey(293);
	ASSERT_TRUE(WaitFor([&]() { return Where() == Position(1045, 1064, 7) && AtRest(); })) << server.Log();

	// Near the house: up the stairs and down again.
	ASSERT_EQ(server.Control("teleport Aria 1063 1042 7"), "ok");
	ASSERT_TRUE(WaitFor([&]() { return Where() == Position(1063, 1042, 7) && AtRest(); })) << server.Log();
	EXPECT_EQ(Corner(), Position(1063 - 8, 1042 - 6, 7));
	// East of the next square stands the house's wall: that step is not even asked for.
	ASSERT_TRUE(Step(EAST, Position(1064, 1042, 7)));
	std::vector<std::string> in = server.Names(true, "game");
	long east = std::count(in.begin(), in.end(), "walk-east");
	PressKey(294);
	ASSERT_TRUE(Step(WEST, Position(1063, 1042, 7)));
	in = server.Names(true, "game");
	EXPECT_EQ(std::count(in.begin(), in.end(), "walk-east"), east);
	ASSERT_TRUE(Step(NORTH, Position(1063, 1041, 7)));
	ASSERT_TRUE(Step(NORTH, Position(1063, 1039, 6))) << server.Log();
	EXPECT_EQ(Corner(), Position(1063 - 8, 1039 - 6, 6));
	EXPECT_EQ(Square(Position(1063, 1039, 6)).find("Aria") != std::string::npos, true);
	ASSERT_TRUE(Step(WEST, Position(1062, 1039, 6)));
	ASSERT_TRUE(Step(WEST, Position(1061, 1040, 7))) << server.Log();
	EXPECT_EQ(Corner(), Position(1061 - 8, 1040 - 6, 7));

	std::vector<std::string> out = server.Names(false, "game");
	for (const char* name : { "creature-move", "map-north", "map-east", "floor-up", "floor-down", "remove-thing", "map" })
		EXPECT_NE(std::find(out.begin(), out.end(), name), out.end()) << name;
	EXPECT_EQ(Dropped(), 0) << log.Text();
	EXPECT_EQ(server.Log().find("cannot read"), std::string::npos) << server.Log();
}

// The coins on the ground go into the inventory, the server's answer shows them there; a
// look is asked for and answered.
TEST_P(PeerPlay, TakeCoinsAndLook) {
	Enter(true);
	ASSERT_EQ(server.Control("teleport Aria 1041 1061 7"), "ok");
	ASSERT_TRUE(WaitFor([&]() { return Where() == Position(1041, 1061, 7); })) << server.Log();
	EXPECT_EQ(Square(COINS), "101 105");

	game->PlayerLookAt(COINS, GOLD_COIN, 1);
	ASSERT_TRUE(server.WaitForClientPacket("look"));
	// Aria carries a backpack, a sword and a shield; the coins go to the free ammunition slot.
	game->PlayerMoveThing(COINS, GOLD_COIN, 1, Position(0xFFFF, 10, 0), 7);
	Bytes move;
	ASSERT_TRUE(server.WaitForClientPacket("move-thing", &move));
	ASSERT_TRUE(WaitFor([&]() {
		LOCKCLASS lockGame(Game::lockGame);
		Item* item = player.GetInventory()->GetItem(9);
		return item && item->GetID() == GOLD_COIN;
	})) << server.Log();
	EXPECT_EQ(player.GetInventory()->GetItem(9)->GetCount(), 7);
	EXPECT_EQ(Square(COINS), "101");

	std::vector<std::string> out = server.Names(false, "game");
	std::vector<std::string> in = server.Names(true, "game");
	EXPECT_NE(std::find(in.begin(), in.end(), "look"), in.end());
	EXPECT_NE(std::find(out.begin(), out.end(), "inventory-set"), out.end());
	// The server's answer to the look came; the text messages are read, not shown yet.
	bool described = false;
	for (const PeerPacket& packet : server.Record())
		if (!packet.in && packet.name == "text-message" &&
			std::string(packet.bytes.begin(), packet.bytes.end()).find("You see 7 gold coins") != std::string::npos)
			described = true;
	EXPECT_TRUE(described) << server.Log();
	EXPECT_EQ(Dropped(), 0) << log.Text();
}

// The people of the demo world walk: the client moves them square by square, each step
// animated.
TEST_P(PeerPlay, CreaturesWalk) {
	Enter(false);
	Creature* mira = NULL;
	Position start;
	ASSERT_TRUE(WaitFor([&]() {
		LOCKCLASS lockGame(Game::lockGame);
		for (Creature* creature : Creature::GetCreaturesList())
			if (creature->GetName() == "Mira") {
				mira = creature;
				start = creature->pos;
				return true;
			}
		return false;
	}));
	bool animated = false;
	Position now = start;
	ASSERT_TRUE(WaitFor([&]() {
		LOCKCLASS lockGame(Game::lockGame);
		LOCKCLASS lockClassMap(Map::lockMap);
		if (!Creature::IsKnown(mira))
			return false;
		if (mira->step < 0.0f)
			animated = true;
		now = mira->pos;
		return now != start && animated;
	}, 15000)) << server.Log();
	EXPECT_NE(Square(now).find("Mira"), std::string::npos);
	EXPECT_EQ(Square(start).find("Mira"), std::string::npos);
	EXPECT_EQ(server.Log().find("cannot read"), std::string::npos) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Versions, PeerPlay, ::testing::Values(822, 840, 842, 850, 854, 860, 870, 910),
	[](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

}
