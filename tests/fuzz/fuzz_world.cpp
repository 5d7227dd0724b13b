#include "fuzz_world.h"

#include <dirent.h>

#include <string>

#include "core/allocator.h"
#include "fuzz_support.h"
#include "game/battle.h"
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
#include "gui/guimanager.h"
#include "gui/window_templates.h"
#include "gui/windows_list.h"
#include "media/ad2d.h"
#include "net/network.h"
#include "net/protocol.h"
#include "support/gamedata_writer.h"
#include "world/container.h"
#include "world/creature.h"
#include "world/distance.h"
#include "world/item.h"
#include "world/light.h"
#include "world/magiceffect.h"
#include "world/map.h"
#include "world/messages.h"
#include "world/particle.h"
#include "world/player.h"

namespace fuzz {

Windows* MakeWindows(Game* game) {
	WorkDir();
	std::string from = VELMORA_SOURCE_DIR "/resources/templates/classic/windows/";
	if (DIR* dir = opendir(from.c_str())) {
		while (dirent* entry = readdir(dir)) {
			std::string name = entry->d_name;
			if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ini") == 0)
				WriteFile("templates/classic/windows/" + name, ReadFile(from + name));
		}
		closedir(dir);
	}
	Remount();

	Windows* wnds = new Windows(NULL, Renderer(), game);
	game->SetWindows(wnds);
	static AD2D_Font font;
	font.realSize = 14;
	for (int c = 0; c < 256; c++)
		font.widthMap[(unsigned char)c] = 7;
	WindowTemplate* skin = new(M_PLACE) WindowTemplate;
	skin->templateName = "default";
	skin->SetFont(&font);
	wnds->AddWindowTemplate("classic", skin);
	Game::options.templatesGroup = "classic";
	Game::options.fixedPositions = false;
	return wnds;
}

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
	ReplaceModels();
	Player::SetCreatureID(playerID);
	KeepOptions();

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
	// What the frame queued for the main loop runs, as the client's next frame would run it;
	// left in the queue it would pile up input after input.
	Game::ExecuteTasks();
	// A frame that stops or restarts the bot does it on a thread of its own, which the
	// client joins on leaving; here it ends with its input.
	Bot::JoinThreads();

	// The trade's offers belong to it while a trade is open, and the containers the server
	// opened to their list.
	Trade* trade = game->GetTrade();
	for (Container* offer : { trade->GetContainerP1(), trade->GetContainerP2() })
		if (offer)
			delete_debug(offer, M_PLACE);
	trade->SetContainerP1(NULL);
	trade->SetContainerP2(NULL);
	for (Container* container : Container::GetContainers())
		Container::RemoveContainer(container->GetIndex());
	Container::ResetLastIndex();

	// The map window: no tile on any floor, the corner and the drawn floors of a new map.
	map->DeleteMap(0, 0, MAP_WIDTH, MAP_HEIGHT, 0, MAP_FLOORS - 1);
	map->SetCorner(Position(0, 0, 0));
	map->CalculateZ(Position(0, 0, 7));
	Creature::DeleteKnown();
	Messages::ClearMessages();
	Channel::ClearChannels();
	MagicEffect::ClearMagicEffects();
	Distance::ClearDistances();
	Particles::ClearParticles();
	Item::ClearMovingItems();
	Map::ClearPositionArrows();
	Map::mapUpdated = true;
	Lights::SetGlobalColor(0);
	Lights::SetGlobalLevel(0);

	// The player, with its inventory, statistics and skills, and the models, as new.
	game->SetPlayer(NULL);
	delete player;
	player = new Player();
	game->SetPlayer(player);
	Player::SetCreatureID(playerID);
	Player::walking = false;
	Player::requestStop = false;
	ReplaceModels();

	// What the controller keeps of the session.
	game->ClearCharactersList();
	game->ClearChannelsList();
	game->SetHost(Host());
	game->SetCharacter(Character());
	Game::openChannels.clear();
	Game::options = startOptions;
	Game::adminOptions = startAdminOptions;
	game->SetGameState(GAME_LOGGEDTOGAME);
	Game::screenshot = false;
	Game::releaseSprites = false;
	// The server's switch for the bot is kept for the run; each input starts with it on.
	Bot::enabled = true;
}

void GameWorld::CloseSession(Windows* wnds, Battle& battle) {
	for (int i = 0; i < versionCount; i++)
		protocols[i]->StopWorkerLoops();
	wnds->CloseWindows(WND_ALL, true);
	// A player-appear packet lays out the GUI again, which adds a resize action and a layout
	// script that would outlive the input.
	GUIManager* manager = wnds->GetGUIManager();
	manager->ClearWindows();
	manager->ClearActionsOnResizeMainWindow();
	manager->CleanUp();
	Game::ExecuteTasks();
	battle.ClearBattle();
}

void GameWorld::KeepOptions() {
	startOptions = Game::options;
	startAdminOptions = Game::adminOptions;
}

void GameWorld::ReplaceModels() {
	delete game->GetVIPList();
	game->SetVIPList(new VIPList());
	delete game->GetShop();
	game->SetShop(new Shop());
	delete game->GetTrade();
	game->SetTrade(new Trade());
	delete game->GetCraftBox();
	game->SetCraftBox(new CraftBox());
	delete game->GetCooldowns();
	game->SetCooldowns(new Cooldowns());
	delete game->GetQuestLog();
	game->SetQuestLog(new QuestLog());
	delete game->GetStatus();
	game->SetStatus(new Status());
}

GameWorld* GameWorld::MakeDemo() {
	std::vector<uint8_t> dat = gamedata::EncodeDat(gamedata::MakeDemoGameData(), 910);
	Item::LoadItemsFromData(dat.data(), (uint32_t)dat.size(), DAT_LAYOUT_THIRD, "data/fuzz");
	Game::dataLocation = "data/fuzz";
	return new GameWorld();
}

}
