#include "fuzz_world.h"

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
#include "world/creature.h"
#include "world/distance.h"
#include "world/item.h"
#include "world/magiceffect.h"
#include "world/map.h"
#include "world/messages.h"
#include "world/particle.h"
#include "world/player.h"

namespace fuzz {

const int GameWorld::versions[GameWorld::versionCount] = { 822, 840, 842, 850, 854, 860, 870, 910 };

GameWorld::GameWorld() {
	WorkDir();
	game = new Game();
	map = new(M_PLACE) Map();
	player = new Player();
	// No minimap: each map window would refill all its 65,536 cells, which is the minimap
	// target's work and would slow every input down to a crawl.
	game->SetMap(map);
	Creature::SetMap(map);
	game->SetPlayer(player);
	// The models the client always has: a packet that finds one missing is the harness's fault.
	game->SetVIPList(new VIPList());
	game->SetShop(new Shop());
	game->SetTrade(new Trade());
	game->SetCraftBox(new CraftBox());
	game->SetCooldowns(new Cooldowns());
	game->SetQuestLog(new QuestLog());
	game->SetStatus(new Status());
	Player::SetCreatureID(playerID);

	for (int i = 0; i < versionCount; i++) {
		protocols[i] = CreateProtocol(game, versions[i]);
		messages[i] = new NetworkMessage((uint16_t)versions[i]);
	}
	game->SetGameState(GAME_LOGGEDTOGAME);
}

NetworkMessage* GameWorld::Frame(uint8_t selector, const uint8_t* data, size_t size) {
	NetworkMessage* msg = messages[selector % versionCount];
	msg->Reset();
	for (size_t i = 0; i < size; i++)
		msg->AddU8(data[i]);
	return msg;
}

Protocol* GameWorld::ProtocolFor(uint8_t selector) {
	return protocols[selector % versionCount];
}

void GameWorld::Reset() {
	map->DeleteMap(0, 0, MAP_WIDTH, MAP_HEIGHT, 0, 15);
	Creature::DeleteKnown();
	Messages::ClearMessages();
	Channel::ClearChannels();
	MagicEffect::ClearMagicEffects();
	Distance::ClearDistances();
	Particles::ClearParticles();
	Item::ClearMovingItems();
	Map::ClearPositionArrows();
	Map::mapUpdated = true;
	Player::SetCreatureID(playerID);
	Game::screenshot = false;
	// The server's switch for the bot is kept for the run; each input starts with it on.
	Bot::enabled = true;
}

}
