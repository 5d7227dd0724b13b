// The drawn scene: server packets of every version change a small world, as the protocol
// target feeds them, and the game view is then drawn from what they left: the floors,
// stacks, creatures with their outfits, names and bars, effects, projectiles, texts,
// lights and arrows.
//
// The first byte picks the version (low three bits) and how the view is drawn (bit 3:
// through the map's texture, else straight into the view); the rest is the frame's body.
// Before each frame the world is a ground of grass around the player's creature, so
// that a frame that only adds or moves something has a scene to be drawn in.

#include <cstdlib>

#include "core/allocator.h"
#include "fuzz_support.h"
#include "fuzz_world.h"
#include "game/game.h"
#include "media/ad2d.h"
#include "net/network.h"
#include "net/protocol.h"
#include "support/block_font.h"
#include "support/draw_data.h"
#include "world/creature.h"
#include "world/item.h"
#include "world/map.h"
#include "world/player.h"
#include "world/tile.h"

namespace {

const Position corner(92, 94, 7);
const Position playerPlace(100, 100, 7);

// The view is small: the pixels of the software device cost the same for every input,
// while the walk over the floors, stacks and creatures is what the input changes.
const int viewWidth = 120;
const int viewHeight = 88;

struct Scene {
	AD2D_Window* renderer;
	AD2D_Font font;
	fuzz::GameWorld* world;
	bool renderToTexture = true;

	Scene() {
		renderer = fuzz::Renderer();
		fuzz::WorkDir();
		gamedata::GameData data = gamedata::MakeDemoGameData();
		if (!drawdata::Load(data))
			abort();
		Game::dataLocation = "test/draw";

		BlockFont(font, 11);

		world = new fuzz::GameWorld();

		Scene* scene = this;
		Map::sceneOptions = [scene]() {
			SceneOptions options;
			options.renderToTexture = scene->renderToTexture;
			return options;
		};
	}

// Grass on the player's floor and the player's creature in the middle.
	void Ground() {
		Map* map = world->map;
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
		own->SetID(fuzz::GameWorld::playerID);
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
			world->map->RenderMap(renderer, world->player);
		renderer->SetViewport(0, 0, viewWidth, viewHeight);
		world->map->PrintMap(renderer, &font, world->player, 0, 0, viewWidth, viewHeight);
		// Shown, as the client shows each frame it draws: the device keeps a frame's
		// draws until then, and a frame never shown would grow from input to input.
		renderer->SwapBuffers();
	}
};

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	static Scene* scene = new Scene();
	if (size < 1 || size > NetworkMessage::maxFrameSize)
		return 0;

	scene->renderToTexture = (data[0] & 8) != 0;
	NetworkMessage* msg = scene->world->Frame(data[0], data + 1, size - 1);
	scene->Ground();
	scene->world->ProtocolFor(data[0])->ParsePacketGame(msg);
	scene->Draw();
	scene->world->Reset();
	return 0;
}
