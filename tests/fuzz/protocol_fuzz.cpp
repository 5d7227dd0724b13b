// Server packets of every protocol version, fed to the receive dispatch as one frame
// with the world model behind it: demo game data, the map, the player and the models.
//
// The first byte picks the version (low three bits) and whether the frame goes to the
// login dispatch (bit 3) or the game dispatch; the rest is the frame's body.

#include <vector>

#include "core/allocator.h"
#include "fuzz_support.h"
#include "game/bot.h"
#include "game/channel.h"
#include "game/cooldowns.h"
#include "game/craftbox.h"
#include "game/game.h"
#include "game/questlog.h"
#include "game/shop.h"
#include "game/status.h"
#include "game/trade.h"
#include "game/viplist.h"
#include "net/network.h"
#include "net/protocol.h"
#include "support/gamedata_writer.h"
#include "world/creature.h"
#include "world/distance.h"
#include "world/item.h"
#include "world/magiceffect.h"
#include "world/map.h"
#include "world/messages.h"
#include "world/player.h"

namespace {

const int versions[8] = { 822, 840, 842, 850, 854, 860, 870, 910 };

struct World {
	Game* game;
	Map* map;
	Protocol* protocols[8];
	NetworkMessage* messages[8];

	World() {
		fuzz::WorkDir();
		game = new Game();
		map = new(M_PLACE) Map();
		// No minimap: each map window would refill all its 65,536 cells, which is the minimap
		// target's work and would slow every input here down to a crawl.
		game->SetMap(map);
		Creature::SetMap(map);
		game->SetPlayer(new Player());
		game->SetVIPList(new VIPList());
		game->SetShop(new Shop());
		game->SetTrade(new Trade());
		game->SetCraftBox(new CraftBox());
		game->SetCooldowns(new Cooldowns());
		game->SetQuestLog(new QuestLog());
		game->SetStatus(new Status());
		Player::SetCreatureID(0x10000001);

		// The demo things: grounds, stackables, fluids and animated items in the newest layout,
		// whose flags every version reads the same way.
		std::vector<uint8_t> dat = gamedata::EncodeDat(gamedata::MakeDemoGameData(), 910);
		Item::LoadItemsFromData(dat.data(), (uint32_t)dat.size(), DAT_LAYOUT_THIRD, "data/fuzz");
		Game::dataLocation = "data/fuzz";

		for (int i = 0; i < 8; i++) {
			protocols[i] = CreateProtocol(game, versions[i]);
			messages[i] = new NetworkMessage((uint16_t)versions[i]);
		}
		game->SetGameState(GAME_LOGGEDTOGAME);
	}

	// What one frame left in the world goes, so that every input starts alike.
	void Reset() {
		map->DeleteMap(0, 0, MAP_WIDTH, MAP_HEIGHT, 0, 15);
		Creature::DeleteKnown();
		Messages::ClearMessages();
		Channel::ClearChannels();
		MagicEffect::ClearMagicEffects();
		Distance::ClearDistances();
		Item::ClearMovingItems();
		Map::ClearPositionArrows();
		Game::screenshot = false;
		// The server's switch for the bot is kept for the run; each input starts with it on.
		Bot::enabled = true;
	}
};

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	static World* world = new World();
	if (size < 1 || size > NetworkMessage::maxFrameSize)
		return 0;

	int index = data[0] & 7;
	bool login = (data[0] & 8) != 0;
	NetworkMessage* msg = world->messages[index];
	msg->Reset();
	for (size_t i = 1; i < size; i++)
		msg->AddU8(data[i]);

	Protocol* protocol = world->protocols[index];
	if (login)
		protocol->ParsePacketLogin(msg);
	else
		protocol->ParsePacketGame(msg);
	world->Reset();
	return 0;
}
