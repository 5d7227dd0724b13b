// The client's protocol object against our own server (tests/peer), which is
// written apart from the client: a fault in the client's framing, RSA or
// packets shows up as a frame the server refuses, not as one a fake agrees with.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "core/allocator.h"
#include "core/logger.h"
#include "core/tools.h"
#include "game/channel.h"
#include "game/game.h"
#include "net/protocol.h"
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

// The demo world's spawn square, on the plaza's stone floor, and its account.
const Position SPAWN(1044, 1065, 7);
const char* const ACCOUNT = "1";
const char* const PASSWORD = "demo";

bool WaitFor(std::function<bool()> done, int ms = 5000) {
	for (int i = 0; i < ms / 10 && !done(); i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	return done();
}

class PeerSession : public ::testing::TestWithParam<int> {
protected:
	void SetUp() override {
		version = (uint16_t)GetParam();
		dataLocation = data.path + "/" + std::to_string(version);
		ASSERT_EQ(mkdir(dataLocation.c_str(), 0777), 0);
		ASSERT_TRUE(gamedata::WriteWorldGameData(dataLocation, version));

		// The client reads the same files as the server, from memory.
		std::string dat = ReadWholeFile(dataLocation + "/items.dat");
		DatLayout layout = version < 860 ? DAT_LAYOUT_FIRST : (version < 910 ? DAT_LAYOUT_SECOND : DAT_LAYOUT_THIRD);
		Item::ReleaseItems();
		ASSERT_TRUE(Item::LoadItemsFromData((const unsigned char*)dat.data(), (uint32_t)dat.size(), layout, dataLocation));
		std::string spr = ReadWholeFile(dataLocation + "/items.spr");
		unsigned char* sprites = new unsigned char[spr.size()];
		memcpy(sprites, spr.data(), spr.size());
		ASSERT_TRUE(Sprites::LoadSpritesFromData(sprites, (uint32_t)spr.size(), dataLocation));
		Game::dataLocation = dataLocation;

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
		if (protocol)
			delete_debug(protocol, M_PLACE);
		server.Stop();
		// What the session left in the world's lists: with no windows it never entered the
		// game, so neither the end of the session nor the worker loops emptied them. An effect
		// left there points into the thing types released below.
		Messages::ClearMessages();
		MagicEffect::ClearMagicEffects();
		Distance::ClearDistances();
		Creature::DeleteKnown();
		map->DeleteMap(0, 0, MAP_WIDTH, MAP_HEIGHT, 0, 15);
		game->SetMap(NULL);
		game->SetPlayer(NULL);
		delete_debug(map, M_PLACE);
		delete game;
		Item::ReleaseItems();
		Sprites::ReleaseSprites();
		Sprites::ReleaseSpritesData();
		Game::dataLocation = "";
		Game::adminOptions.rsa_p = Game::adminOptions.rsa_q = Game::adminOptions.rsa_d = "";
		Player::SetCreatureID(0);
		Logger::fatalHandler = nullptr;
		EXPECT_TRUE(fatal.empty()) << fatal.front();
	}

	void StartServer(bool testKey) {
		PeerServer::Options options;
		options.version = version;
		options.data = dataLocation;
		if (testKey) {
			options.p = Game::adminOptions.rsa_p = loginkey::P;
			options.q = Game::adminOptions.rsa_q = loginkey::Q;
			options.d = Game::adminOptions.rsa_d = loginkey::D;
		}
		ASSERT_TRUE(server.Start(options)) << server.error;
	}

	void SetHost() {
		Host host;
		host.host = "127.0.0.1";
		host.port = std::to_string(server.loginPort);
		host.account = ACCOUNT;
		host.password = PASSWORD;
		game->SetHost(host);
	}

	// "ground id, creature name" of a square of the client's map window.
	std::string Square(Position pos) {
		LOCKCLASS lockClassMap(Map::lockMap);
		LOCKCLASS lockClassTile(Tile::lockTile);
		Tile* tile = map->GetTile(pos);
		if (!tile)
			return "none";
		std::string text;
		for (uint8_t i = 0; i < tile->GetSize(); i++) {
			Thing* thing = tile->GetThingByStackPos(i);
			if (!text.empty())
				text += " ";
			if (Item* item = dynamic_cast<Item*>(thing))
				text += std::to_string(item->GetID());
			else if (Creature* creature = dynamic_cast<Creature*>(thing))
				text += creature->GetName() + (creature->GetID() == Player::GetCreatureID() ? "*" : "");
		}
		return text;
	}

	Position Corner() {
		LOCKCLASS lockClassMap(Map::lockMap);
		return map->GetCorner();
	}

	int LoopsEnded() {
		return log.Count("Receive loop has been stoped!");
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
	std::vector<std::string> fatal;
};

// From the login server's character list into the game, one step, one line
// said and out again, in every version, with the login key each side has by default.
TEST_P(PeerSession, LogInWalkSayAndLogOut) {
	StartServer(false);
	SetHost();
	protocol = CreateProtocol(game, version);
	ASSERT_TRUE(protocol->LoginServer());
	protocol->StartReceiveLoop();
	ASSERT_TRUE(WaitFor([&]() { return game->GetGameState() == GAME_LOGGEDTOSERVER; }));

	std::list<Character> characters = game->GetCharacters();
	ASSERT_EQ(characters.size(), 2u);
	Character aria = characters.front();
	EXPECT_EQ(aria.name, "Aria");
	EXPECT_EQ(characters.back().name, "Brann");
	EXPECT_EQ(aria.serv, "Velmora Demo");
	EXPECT_EQ(ConvertIP(aria.servIP), "127.0.0.1");
	EXPECT_EQ(aria.servPort, server.gamePort);
	EXPECT_EQ(game->GetHost().PACC, 30);
	// The login server closes after its answer, and that loop ends.
	ASSERT_TRUE(WaitFor([&]() { return LoopsEnded() == 1; }));

	game->SetCharacter(aria);
	ASSERT_TRUE(protocol->LoginGame());
	protocol->StartReceiveLoop();
	// The player appears on the spawn square, on the ground the server described.
	ASSERT_TRUE(WaitFor([&]() { return Square(SPAWN) != "none"; })) << server.Log();
	EXPECT_NE(Player::GetCreatureID(), 0u);
	EXPECT_EQ(Square(SPAWN), "101 Aria*");
	EXPECT_EQ(Corner(), Position(SPAWN.x - 8, SPAWN.y - 6, 7));
	// The people of the world come with the map.
	EXPECT_EQ(Square(Position(1042, 1061, 7)), "101 Mira");

	// A step north: the server moves the player and sends the row that comes into view.
	protocol->SendWalk(NORTH);
	Bytes walk;
	ASSERT_TRUE(server.WaitForClientPacket("walk-north", &walk));
	EXPECT_EQ(walk, Bytes({ 0x65 }));
	ASSERT_TRUE(WaitFor([&]() { return Corner() == Position(SPAWN.x - 8, SPAWN.y - 7, 7); }));
	EXPECT_EQ(Square(Position(SPAWN.x, SPAWN.y - 7, 7)), "101");

	// A line said in the default channel reaches the server byte for byte.
	Channel channel(CHANNEL_DEFAULT, "Default");
	std::string text = "Hello, Velmora! \xC4\xD6\xDC \xE4\xF6\xFC";
	protocol->SendSay(ConvertSpeakClasses(SPEAK_SAY, version), &channel, text);
	Bytes say;
	ASSERT_TRUE(server.WaitForClientPacket("say", &say));
	Bytes expected = { 0x96, 0x01, (uint8_t)text.size(), 0x00 };
	expected.insert(expected.end(), text.begin(), text.end());
	EXPECT_EQ(say, expected);

	protocol->SendLogout();
	ASSERT_TRUE(server.WaitForClientPacket("logout"));
	// The server closes the connection, which ends the game's loop.
	ASSERT_TRUE(WaitFor([&]() { return LoopsEnded() == 2; }));

	EXPECT_EQ(server.Names(true), std::vector<std::string>({ "login", "game-login", "walk-north", "say", "logout" }));
	std::vector<std::string> out = server.Names(false, "game");
	std::vector<std::string> first = { "player-appear", "map", "magic-effect" };
	if (version >= 842)
		first.insert(first.begin(), "greeting");
	ASSERT_GE(out.size(), first.size());
	EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + first.size()), first);
	for (const char* name : { "stats", "skills", "world-light", "creature-move", "map-north", "creature-speak" })
		EXPECT_NE(std::find(out.begin(), out.end(), name), out.end()) << name;
	EXPECT_EQ(server.Log().find("cannot read"), std::string::npos) << server.Log();
}

// With another login key given to both sides the log-in still works, and a
// kick from the server's side ends the client's connection.
TEST_P(PeerSession, OtherKeyAndKick) {
	StartServer(true);
	SetHost();
	Character aria;
	aria.name = "Aria";
	aria.servIP = 0x0100007F;
	aria.servPort = server.gamePort;
	game->SetCharacter(aria);
	game->SetGameState(GAME_LOGGEDTOSERVER);
	protocol = CreateProtocol(game, version);
	ASSERT_TRUE(protocol->LoginGame());
	protocol->StartReceiveLoop();
	ASSERT_TRUE(WaitFor([&]() { return Square(SPAWN) != "none"; })) << server.Log();

	EXPECT_EQ(server.Control("kick Aria"), "ok");
	ASSERT_TRUE(WaitFor([&]() { return LoopsEnded() == 1; }));
	EXPECT_FALSE(protocol->GetClient()->Connected());
	std::vector<std::string> out = server.Names(false);
	EXPECT_EQ(out.back(), "message-box");
}

INSTANTIATE_TEST_SUITE_P(Versions, PeerSession, ::testing::Values(822, 840, 842, 850, 854, 860, 870, 910),
	[](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

}
