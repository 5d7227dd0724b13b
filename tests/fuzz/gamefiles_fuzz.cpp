// The controller's files: the options ("velmora.ini" and "velmora_admin.ini"), a hot-key
// file, the markers and a waypoint list, the bot's six files and the crash marker.
// What is read is saved and read again, and must come back the same.
//
// The first byte picks the file kind; the rest is the file (the bot's files apart at
// lines of "----").

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/allocator.h"
#include "fuzz_support.h"
#include "game/bot.h"
#include "game/game.h"
#include "world/map.h"
#include "world/minimap.h"

namespace {

void Check(bool ok, const char* what) {
	if (ok)
		return;
	fprintf(stderr, "Saved and read back, %s changed\n", what);
	abort();
}

struct Controller {
	Game* game;
	Map* map;

	Controller() {
		fuzz::WorkDir();
		game = new Game();
		map = new(M_PLACE) Map();
		map->SetMiniMap(new MiniMap());
		game->SetMap(map);
		Game::filesLocation = "./data/fuzz";
	}
};

void HotKeys(Game* game, const std::string& text) {
	fuzz::WriteFile("data/fuzz/hotkeys/hotkey3.ini", text);
	fuzz::Remount();
	game->LoadHotKeys();
	HotKey first = *game->GetHotKey(3);
	game->SaveHotKeys();
	fuzz::Remount();
	game->LoadHotKeys();
	HotKey* again = game->GetHotKey(3);
	// A slot without text and item is not saved at all: it reads back empty.
	if (first.text.empty() && first.itemID == 0)
		return;
	Check(again->keyChar == first.keyChar && again->text == first.text && again->itemID == first.itemID &&
		again->fluid == first.fluid && again->spellID == first.spellID && again->mode == first.mode, "a hot key");
}

void Markers(Game* game, Map* map, const std::string& text) {
	fuzz::WriteFile("data/fuzz/minimap/markers.ini", text);
	fuzz::Remount();
	game->LoadMarkers();
	MarkersMap first = map->GetMiniMap()->GetMarkers();
	game->SaveMarkers();
	fuzz::Remount();
	game->LoadMarkers();
	MarkersMap again = map->GetMiniMap()->GetMarkers();
	Check(again == first, "the markers");
	map->GetMiniMap()->ClearMarkers();
}

void Waypoints(Game* game, Map* map, const std::string& text) {
	fuzz::WriteFile("data/fuzz/minimap/waypoints/route", text);
	fuzz::Remount();
	game->LoadWaypoints("route");
	WaypointsList first = map->GetMiniMap()->GetWaypoints();
	game->SaveWaypoints("route");
	fuzz::Remount();
	game->LoadWaypoints("route");
	WaypointsList again = map->GetMiniMap()->GetWaypoints();
	Check(again == first, "the waypoints");
	map->GetMiniMap()->ClearWaypoints();
}

void BotFiles(const std::string& text) {
	const char* names[6] = { "players.ini", "healing.ini", "manarefill.ini", "aimbot.ini", "cavebot.ini", "scriptsbot.ini" };
	std::string parts[6];
	fuzz::SplitParts((const uint8_t*)text.data(), text.size(), parts, 6);
	for (int i = 0; i < 6; i++)
		fuzz::WriteFile(std::string("data/fuzz/bot/") + names[i], parts[i]);
	// A list keeps one value per name, and only the last value of a line can hold a double
	// quote: a name read with one elsewhere loses it on the first save (with a warning). From
	// then on, what is saved reads back the same.
	for (int round = 0; round < 2; round++) {
		fuzz::Remount();
		Bot::ClearFriends();
		Bot::ClearEnemies();
		Bot::LoadBot("data/fuzz/bot/");
		Bot::SaveBot("data/fuzz/bot/");
	}
	PlayersList friends = Bot::GetFriends();
	PlayersList enemies = Bot::GetEnemies();
	fuzz::Remount();
	Bot::ClearFriends();
	Bot::ClearEnemies();
	Bot::LoadBot("data/fuzz/bot/");
	Check(Bot::GetFriends() == friends && Bot::GetEnemies() == enemies, "the bot's player lists");
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	static Controller* controller = new Controller();
	if (size < 1)
		return 0;
	std::string text((const char*)data + 1, size - 1);
	Game* game = controller->game;

	switch (data[0] % 6) {
		case 0:
			fuzz::WriteFile("velmora.ini", text);
			fuzz::Remount();
			game->PreLoadOptions();
			game->LoadOptions();
			game->SaveOptions();
			break;
		case 1:
			fuzz::WriteFile("velmora_admin.ini", text);
			fuzz::Remount();
			game->LoadAdminOptions();
			break;
		case 2: HotKeys(game, text); break;
		case 3: Markers(game, controller->map, text); break;
		case 4: Waypoints(game, controller->map, text); break;
		case 5: {
			// The crash marker and its log: the bot files' separator splits them too.
			std::string parts[2];
			fuzz::SplitParts((const uint8_t*)text.data(), text.size(), parts, 2);
			if (data[0] % 12 < 6) {
				fuzz::WriteFile("velmora.err", parts[0]);
				fuzz::WriteFile("logs/error.log", parts[1]);
				std::string player, description;
				game->ReadErrorLog(player, description);
			}
			else
				BotFiles(text);
			break;
		}
	}
	return 0;
}
