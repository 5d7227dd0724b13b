// The drawn scene: server packets of every version change a small world, as the protocol
// target feeds them, and the game view is then drawn from what they left: the floors,
// stacks, creatures with their outfits, names and bars, effects, projectiles, texts,
// lights and arrows.
//
// The first byte picks the version (low three bits) and how the view is drawn (bit 3:
// through the map's texture, else straight into the view); the rest is the frame's body.
// Before each frame the world is a ground of grass around the player's creature, so
// that a frame that only adds or moves something has a scene to be drawn in.

#include <vector>

#include "core/allocator.h"
#include "fuzz_support.h"
#include "game/channel.h"
#include "game/cooldowns.h"
#include "game/craftbox.h"
#include "game/game.h"
#include "game/questlog.h"
#include "game/shop.h"
#include "game/status.h"
#include "game/trade.h"
#include "game/viplist.h"
#include "media/ad2d.h"
#include "net/network.h"
#include "net/protocol.h"
#include "support/draw_data.h"
#include "world/creature.h"
#include "world/distance.h"
#include "world/item.h"
#include "world/light.h"
#include "world/magiceffect.h"
#include "world/map.h"
#include "world/messages.h"
#include "world/particle.h"
#include "world/player.h"
#include "world/tile.h"

namespace {

const int versions[8] = { 822, 840, 842, 850, 854, 860, 870, 910 };
const Position corner(92, 94, 7);
const Position playerPlace(100, 100, 7);
const uint32_t playerID = 0x10000001;

// The view is small: the pixels of the software device cost the same for every input,
// while the walk over the floors, stacks and creatures is what the input changes.
const int viewWidth = 120;
const int viewHeight = 88;

struct Scene {
	AD2D_Window* renderer;
	AD2D_Font font;
	Game* game;
	Map* map;
	Player* player;
	Protocol* protocols[8];
	NetworkMessage* messages[8];
	bool renderToTexture = true;

	Scene() {
		renderer = fuzz::Renderer();
		fuzz::WorkDir();
		gamedata::GameData data = gamedata::MakeDemoGameData();
		if (!drawdata::Load(data))
			abort();
		Game::dataLocation = "test/draw";

		// A font of blocks, as names and texts need one.
		std::vector<unsigned char> glyphs(256 * 256 * 4, 0);
		for (int y = 0; y < 256; y++)
			for (int x = 0; x < 256; x++)
				if (x % 16 < 10 && y % 16 < 12)
					for (int c = 0; c < 4; c++)
						glyphs[((size_t)y * 256 + x) * 4 + c] = 255;
		font.Create(256, 256, glyphs.data());
		unsigned char* widths = new unsigned char[512];
		for (int i = 0; i < 512; i += 2) {
			widths[i] = 11;
			widths[i + 1] = 0;
		}
		font.ReadWidthMap_(widths, 512);

		game = new Game();
		map = new(M_PLACE) Map();
		player = new Player();
		// No minimap: the minimap target reads its files.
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

		for (int i = 0; i < 8; i++) {
			protocols[i] = CreateProtocol(game, versions[i]);
			messages[i] = new NetworkMessage((uint16_t)versions[i]);
		}
		game->SetGameState(GAME_LOGGEDTOGAME);

		Scene* scene = this;
		Map::sceneOptions = [scene]() {
			SceneOptions options;
			options.renderToTexture = scene->renderToTexture;
			return options;
		};
	}

	// Grass on the player's floor and the player's creature in the middle.
	void Ground() {
		map->SetCorner(corner);
		for (int x = 0; x < MAP_WIDTH; x++)
			for (int y = 0; y < MAP_HEIGHT; y++) {
				Tile* tile = new(M_PLACE) Tile;
				tile->pos = Position(corner.x + x, corner.y + y, 7);
				Item* grass = new(M_PLACE) Item;
				grass->SetID(gamedata::ITEM_GRASS);
				grass->pos = tile->pos;
				tile->AddThing(grass);
				map->SetTile(x, y, 7, tile);
			}
		Creature* own = new(M_PLACE) Creature;
		own->SetID(playerID);
		own->SetName("Ana");
		own->SetHealth(80);
		Outfit outfit;
		outfit.lookType = gamedata::OUTFIT_CITIZEN;
		own->SetOutfit(outfit);
		own->pos = playerPlace;
		Creature::AddToKnown(own);
		Tile* tile = map->GetTile(playerPlace.x - corner.x, playerPlace.y - corner.y, 7);
		tile->AddThing(own);
		tile->SortThings();
		map->CalculateZ(playerPlace);
	}

	void Draw() {
		renderer->ClearBuffers();
		if (renderToTexture)
			map->RenderMap(renderer, player);
		renderer->SetViewport(0, 0, viewWidth, viewHeight);
		map->PrintMap(renderer, &font, player, 0, 0, viewWidth, viewHeight);
	}

	// What one frame left in the world goes, so that every input starts alike.
	void Reset() {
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
	}
};

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	static Scene* scene = new Scene();
	if (size < 1 || size > NetworkMessage::maxFrameSize)
		return 0;

	int index = data[0] & 7;
	scene->renderToTexture = (data[0] & 8) != 0;
	NetworkMessage* msg = scene->messages[index];
	msg->Reset();
	for (size_t i = 1; i < size; i++)
		msg->AddU8(data[i]);

	scene->Ground();
	scene->protocols[index]->ParsePacketGame(msg);
	scene->Draw();
	scene->Reset();
	return 0;
}
