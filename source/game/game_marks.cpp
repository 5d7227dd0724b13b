// The map marks: the minimap's markers and waypoints, their files in the server folder
// and the dialogs that add, edit, save and load them.

#include "game/game.h"

#include <list>

#include "core/allocator.h"
#include "core/iniloader.h"
#include "core/logger.h"
#include "core/paths.h"
#include "core/tools.h"
#include "game/game_files.h"
#include "gui/window.h"
#include "world/map.h"
#include "world/minimap.h"

namespace {

MiniMap* GetGameMiniMap(Map* map) {
	return (map ? map->GetMiniMap() : NULL);
}

// A named waypoint list is a file of the waypoint folder: its name may not lead out of it.
std::string WaypointsPath(const std::string& filename) {
	if (filename.empty())
		return Game::filesLocation + "/minimap/waypoints.ini";
	return Game::filesLocation + "/minimap/waypoints/" + filename;
}

void SetPlace(INILoader& ini, const std::string& name, Position pos, uint8_t icon, const std::string& text) {
	ini.SetValue(name, value2str(pos.x), 0);
	ini.SetValue(name, value2str(pos.y), 1);
	ini.SetValue(name, value2str(pos.z), 2);
	ini.SetValue(name, value2str(icon), 3);
	ini.SetValue(name, text, 4);
}

// The entries by their place in the file, up to the first without a value 0.
template <class Add>
void ReadPlaces(INILoader& ini, const char* function, Add add) {
	for (unsigned int i = 0; i < ini.GetSize(); i++) {
		std::string x = ini.GetValue(i, 0);
		if (x == "")
			break;
		std::string name = ini.GetVarName(i);
		Position pos((int32_t)OptionNumber(x, function, name), (int32_t)OptionNumber(ini.GetValue(i, 1), function, name),
			(uint8_t)OptionNumber(ini.GetValue(i, 2), function, name));
		add(pos, (uint8_t)OptionNumber(ini.GetValue(i, 3), function, name), ini.GetValue(i, 4));
	}
}

}

void Game::SaveMarkers() {
	LOCKCLASS lockClass(lockGame);

	MiniMap* minimap = GetGameMiniMap(map);
	if (!minimap || !HasFilesLocation("Game::SaveMarkers()"))
		return;

	MarkersMap markers = minimap->GetMarkers();
	INILoader ini;
	int n = 0;
	for (MarkersMap::iterator it = markers.begin(); it != markers.end(); ++it, n++)
		SetPlace(ini, "MARKER" + value2str(n), it->first, it->second.first, it->second.second);

	CreateDirectoryExA(filesLocation + "/minimap");
	ini.SaveFile(filesLocation + "/minimap/markers.ini");
}

void Game::LoadMarkers() {
	LOCKCLASS lockClass(lockGame);

	MiniMap* minimap = GetGameMiniMap(map);
	if (!minimap)
		return;
	minimap->ClearMarkers();
	if (!HasFilesLocation("Game::LoadMarkers()"))
		return;

	INILoader ini;
	if (!ini.OpenFile(filesLocation + "/minimap/markers.ini"))
		return;
	ReadPlaces(ini, "Game::LoadMarkers()", [minimap](Position pos, uint8_t icon, const std::string& text) {
		minimap->AddMarker(pos, Marker(icon, text));
	});
}

bool Game::SaveWaypoints(std::string filename) {
	LOCKCLASS lockClass(lockGame);

	MiniMap* minimap = GetGameMiniMap(map);
	if (!minimap || !HasFilesLocation("Game::SaveWaypoints()"))
		return false;
	if (!filename.empty() && !Paths::IsFileName(filename)) {
		Logger::AddLog("Game::SaveWaypoints()", "Refused waypoint list name \"" + filename + "\"", LOG_WARNING);
		return false;
	}

	WaypointsList waypoints = minimap->GetWaypoints();
	INILoader ini;
	int n = 0;
	for (WaypointsList::iterator it = waypoints.begin(); it != waypoints.end(); ++it, n++)
		SetPlace(ini, "WAYPOINT" + value2str(n), it->first, it->second.first, it->second.second);

	CreateDirectoryExA(filesLocation + (filename.empty() ? "/minimap" : "/minimap/waypoints"));
	if (!ini.SaveFile(WaypointsPath(filename))) {
		Logger::AddLog("Game::SaveWaypoints()", "Cannot write \"" + WaypointsPath(filename) + "\"", LOG_WARNING);
		return false;
	}
	return true;
}

void Game::LoadWaypoints(std::string filename) {
	LOCKCLASS lockClass(lockGame);

	MiniMap* minimap = GetGameMiniMap(map);
	if (!minimap)
		return;
	if (!filename.empty() && !Paths::IsFileName(filename)) {
		Logger::AddLog("Game::LoadWaypoints()", "Refused waypoint list name \"" + filename + "\"", LOG_WARNING);
		return;
	}
	minimap->ClearWaypoints();
	if (!HasFilesLocation("Game::LoadWaypoints()"))
		return;

	INILoader ini;
	if (!ini.OpenFile(WaypointsPath(filename)))
		return;
	ReadPlaces(ini, "Game::LoadWaypoints()", [minimap](Position pos, uint8_t icon, const std::string& text) {
		minimap->AddWaypoint(pos, Waypoint(icon ? icon : 1, text), 0xFFFF);
	});
}

namespace {

// What the marker and waypoint dialogs share, under the game's lock: the window closes,
// the icon buttons act as a radio group, and OK gives the minimap to add the place to,
// with the icon of the first pressed button and the comment. Null for a click on an
// icon button, for the release of the window and for a map without a minimap.
MiniMap* PlaceDialog(Map* map, Window* wnd, std::list<void*>* pointers, WindowElementTextarea* comment, int button,
	bool release, uint8_t& icon, std::string& text) {
	if (wnd)
		wnd->SetAction(ACT_CLOSE);
	if (!pointers)
		return NULL;
	if (release) {
		// The buttons belong to the window; only the list is the dialog's.
		delete_debug(pointers, M_PLACE);
		return NULL;
	}

	if (button > 0) {
		int n = 1;
		for (std::list<void*>::iterator it = pointers->begin(); it != pointers->end(); ++it, n++)
			if (*it)
				((WindowElementButton*)*it)->SetPressed(n == button);
		return NULL;
	}
	if (button < 0)
		return NULL;

	size_t number = pointers->size() + 1;
	size_t n = 1;
	for (std::list<void*>::iterator it = pointers->begin(); it != pointers->end(); ++it, n++) {
		if (*it && ((WindowElementButton*)*it)->GetPressed()) {
			number = n;
			break;
		}
	}
	icon = (uint8_t)number;
	text = (comment ? comment->GetText() : std::string());
	return GetGameMiniMap(map);
}

}

void Game::onMarker(Window* wnd, std::list<void*>* pointers, WindowElementTextarea* comment, Position pos, int button, bool release) {
	LOCKCLASS lockClass(lockGame);
	uint8_t icon = 0;
	std::string text;
	if (MiniMap* minimap = PlaceDialog(map, wnd, pointers, comment, button, release, icon, text))
		minimap->AddMarker(pos, Marker(icon, text));
}

void Game::onWaypoint(Window* wnd, std::list<void*>* pointers, WindowElementTextarea* comment, Position pos, int button, bool release) {
	LOCKCLASS lockClass(lockGame);
	uint8_t icon = 0;
	std::string text;
	// A waypoint already at the place changes in place; a new one goes to the end.
	if (MiniMap* minimap = PlaceDialog(map, wnd, pointers, comment, button, release, icon, text))
		minimap->AddWaypoint(pos, Waypoint(icon, text), 0xFFFE);
}

void Game::onSaveWaypoints(Windows*, Window* wnd, std::string* name) {
	LOCKCLASS lockClass(lockGame);

	if (wnd)
		wnd->SetAction(ACT_CLOSE);
	// The window is gone: a list that is not written is told, or the player would look for it later.
	if (name && !SaveWaypoints(*name))
		ShowMessage("ERROR_MESSAGE_15");
}

void Game::onLoadWaypoints(Windows*, Window* wnd, WindowElementMemo* memo) {
	LOCKCLASS lockClass(lockGame);

	if (wnd)
		wnd->SetAction(ACT_CLOSE);
	// Nothing selected loads the default list.
	LoadWaypoints(memo ? memo->GetElement().text : std::string());
}
