// The layout files of the windows, "templates/<group>/windows/<kind>.ini": the size,
// the title and the elements each window reads from its file when it opens.
//
// The first byte picks the window; the rest is its layout file. The other windows keep
// the layouts the client ships.

#include <string>

#include "fuzz_support.h"
#include "fuzz_world.h"
#include "game/game.h"
#include "gui/windows_list.h"
#include "windows/catalogue.h"

namespace {

// The windows that open with the controller alone.
const WINDOW_TYPE kinds[] = { WND_STARTUP, WND_LOGIN, WND_CHARACTERSLIST, WND_GAME, WND_CONSOLE, WND_STATUS,
	WND_INVENTORY, WND_STATISTICS, WND_BATTLE, WND_VIPLIST, WND_HOTKEYS, WND_OPTIONS, WND_ABOUT, WND_OPTGAME,
	WND_OPTTEXT, WND_OPTWINDOWS, WND_OPTGRAPHIC, WND_OPTTEMPLATES, WND_OPTSOUND, WND_CRAFTBOX, WND_QUESTS,
	WND_MISSIONS, WND_CHANNELSLIST, WND_ADDVIP, WND_CLOSE, WND_UPDATE, WND_REPORTERROR, WND_OLDHOTKEYS };
const size_t kindCount = sizeof(kinds) / sizeof(kinds[0]);

struct Layouts {
	fuzz::GameWorld* world;
	Windows* wnds;

	Layouts() {
		world = new fuzz::GameWorld();
		wnds = fuzz::MakeWindows(world->game);
		world->KeepOptions();
	}
};

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	static Layouts* layouts = new Layouts();
	if (size < 1)
		return 0;
	WINDOW_TYPE kind = kinds[data[0] % kindCount];
	const WindowKind* entry = WindowCatalogue::GetKind(kind);
	if (!entry || !entry->layoutFile)
		return 0;

	std::string path = "templates/classic/windows/" + std::string(entry->layoutFile);
	std::string shipped = fuzz::ReadFile(path);
	fuzz::WriteFile(path, data + 1, size - 1);
	layouts->wnds->OpenWindow(kind, layouts->world->game);
	layouts->wnds->CloseWindows(WND_ALL, true);
	Game::ExecuteTasks();
	fuzz::WriteFile(path, shipped);
	layouts->world->Reset();
	return 0;
}
