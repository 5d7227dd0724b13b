// Skins and the window layout: the template lists, a template with the position files
// of its parts and its own font, loaded into the template registry; then the layout
// file "templates/gui.ini" restored into windows and saved again.
//
// The input holds, apart at lines of "----": templates.ini, subtemplates.ini,
// template.ini, the position.ini of every part, font.dat, font.png and gui.ini. The
// parts' pictures are left out: decoding them is the image target's work, and here
// it would only slow every input down.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/allocator.h"
#include "fuzz_support.h"
#include "game/game.h"
#include "gui/guimanager.h"
#include "gui/window.h"
#include "gui/window_templates.h"
#include "gui/windows_list.h"
#include "media/ad2d.h"

namespace {

const char* partFolders[] = { "header", "wndicons", "border", "container", "scroll", "button", "tab", "textarea",
	"memo", "list", "timer", "item", "checkbox", "scrollbar", "healthbar", "manabar", "skillbar" };

size_t LiveAllocations() {
	LOCKCLASS lockClass(Allocator::lockAllocator);
	return Allocator::memoryMap.size();
}

struct Skins {
	Game* game;
	Windows* wnds;
	WindowTemplate blank;

	Skins() {
		fuzz::Renderer();
		fuzz::WorkDir();
		game = new Game();
		Game::game = game;
		wnds = new Windows(NULL, fuzz::Renderer(), game);
	}

	Window* Open(WINDOW_TYPE kind) {
		Window* wnd = new(M_PLACE) Window(kind, 0, 0, &blank);
		wnds->AddWindow(wnd);
		wnds->GetGUIManager()->AddWindow(wnd);
		return wnd;
	}
};

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	static Skins* skins = new Skins();
	std::string parts[7];
	fuzz::SplitParts(data, size, parts, 7);

	// Only the files that differ from the last input's are written again: the mutations
	// mostly change one part, and 22 files written again made up most of the time of an
	// input. The file tree is never made again: it maps the entries of packs, while every
	// file on the disk is read from the disk, there in the tree or not.
	static std::string last[7];
	static bool first = true;
	for (size_t i = 0; i < 6; i++) {
		if (!first && parts[i] == last[i])
			continue;
		if (i == 0)
			fuzz::WriteFile("templates/templates.ini", parts[0]);
		else if (i == 1)
			fuzz::WriteFile("templates/classic/subtemplates.ini", parts[1]);
		else if (i == 2)
			fuzz::WriteFile("templates/classic/default/template.ini", parts[2]);
		else if (i == 3) {
			for (const char* part : partFolders)
				fuzz::WriteFile(std::string("templates/classic/default/") + part + "/position.ini", parts[3]);
		}
		else if (i == 4)
			fuzz::WriteFile("templates/classic/default/font.dat", parts[4]);
		else if (parts[5].empty()) {
			// The picture of the font is there or not as the part is empty or not.
			remove("templates/classic/default/font.png");
		}
		else
			fuzz::WriteFile("templates/classic/default/font.png", parts[5]);
		last[i] = parts[i];
	}
	first = false;
	// The layout file is saved by every input, so it is always compared with the disk.
	if (fuzz::ReadFile("templates/gui.ini") != parts[6])
		fuzz::WriteFile("templates/gui.ini", parts[6]);

	// Whatever the registry made is released with it, fonts included: the count of live
	// debug allocations tells, even where no leak checker runs.
	size_t before = LiveAllocations();
	TemplateRegistry registry;
	registry.LoadTemplates(NULL);
	std::list<std::string> groups = registry.GetTemplateGroups();
	for (std::list<std::string>::iterator it = groups.begin(); it != groups.end(); ++it)
		registry.GetWindowTemplate(*it, "default");
	registry.ReleaseTemplates();
	size_t after = LiveAllocations();
	if (after != before) {
		fprintf(stderr, "The template registry left %zu objects behind\n", after - before);
		abort();
	}

	skins->wnds->LoadGUIWindows([](WINDOW_TYPE kind) { return skins->Open(kind); });
	skins->wnds->SaveGUIWindows(true);
	skins->wnds->CloseWindows(WND_ALL, true);
	return 0;
}
