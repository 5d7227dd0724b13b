// The options panel's links and the option pages: each page changes the options in
// memory at once and applies them to the running client.

#include "game/game.h"

#include <algorithm>
#include <cstdint>
#include <list>
#include <string>

#include "core/logger.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/tools.h"
#include "game/channel.h"
#include "gui/window.h"
#include "world/map.h"
#include "world/player.h"

namespace {

// The menus of the panel's Game and Windows links open under the link.
void PlaceUnderLink(Window* menu, Window* panel, uint8_t option) {
	if (!menu)
		return;
	int y = (panel ? panel->posY + panel->height : 0);
	menu->SetPosition(80 * option, y, NULL, false);
}

void OpenMenu(Game* game, Windows* wnds, Window* panel, uint8_t option, std::list<MenuData> rows) {
	Window* menu = wnds->OpenWindow(WND_MENU, game, game->GetMouse(), game->GetKeyboard(), &rows);
	PlaceUnderLink(menu, panel, option);
}

std::string MenuText(const char* key) {
	return Text::GetText(key, Game::options.language);
}

template<class T>
bool Keep(T& field, int low, int high, const char* name) {
	if ((int)field >= low && (int)field <= high)
		return false;
	T kept = (T)((int)field < low ? low : high);
	Logger::AddLog("Game::CheckOptions()", std::string("Option ") + name + " " + value2str((int)field) +
		" is out of its range " + value2str(low) + " to " + value2str(high) + ", " + value2str((int)kept) + " is used", LOG_WARNING);
	field = kept;
	return true;
}

}

bool Game::CheckOptions() {
	LOCKCLASS lockClass(lockGame);

	bool changed = false;
	changed |= Keep(options.graphicsAPI, API_OPENGL, API_DIRECT3D, "GRAPHICSAPI");
	changed |= Keep(options.limitFPS, 10, 200, "FPSLIMIT");
	changed |= Keep(options.ambientLight, 0, 50, "AMBIENT");
	changed |= Keep(options.textSize, 10, 28, "TEXTSIZE");
	changed |= Keep(options.flyingSpeed, 0, 100, "FLYINGSPEED");
	changed |= Keep(options.disappearingSpeed, 0, 100, "DISAPPEARINGSPEED");
	changed |= Keep(options.musicGain, 0, 100, "MUSIC");
	changed |= Keep(options.soundGain, 0, 100, "SOUND");

	// A language the text file does not list would show every text as its key.
	std::list<std::string> languages = Languages::GetLanguages();
	if (!languages.empty() && Languages::GetLanguagePosition(options.language) < 0) {
		int first = Languages::GetLanguageNumber(0);
		Logger::AddLog("Game::CheckOptions()", "Option LANGUAGE " + value2str((int)options.language) +
			" names no language, " + value2str(first) + " is used", LOG_WARNING);
		options.language = (uint8_t)first;
		changed = true;
	}

	// The group becomes a path of every layout file.
	if (!Paths::IsFileName(options.templatesGroup)) {
		Logger::AddLog("Game::CheckOptions()", "Option TEMPLATESGROUP \"" + options.templatesGroup +
			"\" is not a folder name, \"" DEFAULT_TEMPLATES_GROUP "\" is used", LOG_WARNING);
		options.templatesGroup = DEFAULT_TEMPLATES_GROUP;
		changed = true;
	}
	return changed;
}

void Game::onOptions(Windows* wnds, Window* wnd, uint8_t option) {
	LOCKCLASS lockClass(lockGame);
	if (!wnds)
		return;

	switch (option) {
		case 0: {
			std::list<MenuData> rows;
			rows.push_back(MenuData(ACTION_GAME, MenuText("ACTION_GAME"), NULL));
			rows.push_back(MenuData(ACTION_NONE, std::string("-"), NULL));
			rows.push_back(MenuData(ACTION_LOGOUT, MenuText("ACTION_LOGOUT"), NULL));
			rows.push_back(MenuData(ACTION_QUIT, MenuText("ACTION_QUIT"), NULL));
			OpenMenu(this, wnds, wnd, option, rows);
			break;
		}
		case 1:
			wnds->CloseWindows(WND_OPTGRAPHIC, false);
			wnds->OpenWindow(WND_OPTGRAPHIC, this);
			break;
		case 2:
			wnds->CloseWindows(WND_OPTSOUND, false);
			wnds->OpenWindow(WND_OPTSOUND, this);
			break;
		case 3: {
			// The three lists come from the server.
			if (GetGameState() != GAME_LOGGEDTOGAME)
				break;
			std::list<MenuData> rows;
			rows.push_back(MenuData(ACTION_CHANNELS, MenuText("ACTION_CHANNELS"), NULL));
			rows.push_back(MenuData(ACTION_QUESTLOG, MenuText("ACTION_QUESTLOG"), NULL));
			rows.push_back(MenuData(ACTION_SPELLS, MenuText("ACTION_SPELLS"), NULL));
			OpenMenu(this, wnds, wnd, option, rows);
			break;
		}
		case 4:
			wnds->CloseWindows(WND_ABOUT, false);
			wnds->OpenWindow(WND_ABOUT, this);
			break;
		case 255: {
			// The panel's minimize ability is its "shown" flag; the window manager slides it.
			if (wnds->FindWindowA(WND_CLOSE))
				break;
			Window* panel = wnds->FindWindowA(WND_OPTIONS);
			if (!panel)
				break;
			if (!panel->GetMinimizeAbility()) {
				panel->SetMinimizeAbility(true);
				wnds->MoveOnTop(panel, true);
			}
			else {
				panel->SetMinimizeAbility(false);
				wnds->MoveDown(panel, true);
				wnds->CloseWindows(WND_MENU, false);
			}
			break;
		}
		default:
			break;
	}
}

void Game::onGame(Windows* wnds, Window* wnd, WindowElementMemo* memo, WindowElementCheckBox* cb_autoupdate,
	WindowElementCheckBox* cb_controls)
{
	LOCKCLASS lockClass(lockGame);

	if (cb_autoupdate) {
		options.autoUpdate = cb_autoupdate->GetState();
		return;
	}
	if (cb_controls) {
		options.classicControls = cb_controls->GetState();
		return;
	}
	if (!wnd)
		return;

	// In the language still in force: the player may not read the new one.
	if (wnds)
		wnds->OpenWindow(WND_MESSAGE, Text::GetText("INFO_MESSAGE_0", options.language));
	if (memo) {
		// The lines are the listed languages; a name left out of the list shifts no number.
		int number = Languages::GetLanguageNumber(memo->GetOption());
		options.language = (uint8_t)(number < 0 ? 0 : number);
	}
	wnd->SetAction(ACT_CLOSE);
}

void Game::onTemplate(Windows* wnds, Window* wnd, WindowElementMemo* memo) {
	LOCKCLASS lockClass(lockGame);
	if (!wnd)
		return;

	if (wnds)
		wnds->OpenWindow(WND_MESSAGE, Text::GetText("INFO_MESSAGE_0", options.language));
	if (memo) {
		std::string group = (memo->GetOptionsSize() > 0 ? memo->GetElement().text : std::string());
		// Every layout file is read from the group's folder.
		if (Paths::IsFileName(group))
			options.templatesGroup = group;
		else
			Logger::AddLog("Game::onTemplate()", "Template group \"" + group + "\" is not a folder name; the group stays \"" +
				options.templatesGroup + "\"", LOG_WARNING);
	}
	wnd->SetAction(ACT_CLOSE);
}

void Game::onGraphics(Windows* wnds, Window*, std::vector<void*> pointers) {
	LOCKCLASS lockClass(lockGame);

	pointers.resize(7, NULL);
	WindowElementCheckBox* boxes[6];
	for (int i = 0; i < 6; i++)
		boxes[i] = (WindowElementCheckBox*)pointers[i];
	WindowElementList* api = (WindowElementList*)pointers[6];

	// The frame-rate slider runs this too; the main loop divides by the limit.
	Keep(options.limitFPS, 10, 200, "FPSLIMIT");

	if (boxes[0])
		options.showNames = boxes[0]->GetState();
	if (boxes[1])
		options.showBars = boxes[1]->GetState();
	if (boxes[2]) {
		options.dontStrech = boxes[2]->GetState();
		if (options.dontStrech && wndGame) {
			// The unscaled game view is 352 pixels high: the window may no longer grow past
			// it, and a taller one shrinks to it. Clearing the box keeps the limit.
			POINT inner = wndGame->GetWindowContainer()->GetSize();
			wndGame->SetIntSize((unsigned short)inner.x, 352);
			wndGame->AdjustSize();
			wndGame->SetMaxSize(0xFFFF, wndGame->GetSize().y);
			if (inner.y <= 352) {
				wndGame->SetIntSize((unsigned short)inner.x, (unsigned short)inner.y);
				wndGame->AdjustSize();
			}
			wndGame->SetIntSize(0, 0);
		}
	}
	if (boxes[3])
		options.printParticles = boxes[3]->GetState();
	if (boxes[4]) {
		options.printOneLevel = boxes[4]->GetState();
		if (player && map)
			map->CalculateZ(player->GetPosition());
	}
	if (boxes[5])
		options.renderToTexture = boxes[5]->GetState();
	if (api) {
		// The renderer is made at start-up: the new interface is drawn with from the next one.
		uint8_t selected = (uint8_t)std::min<int>(api->GetOption(), (int)API_DIRECT3D);
		if (wnds && selected != options.graphicsAPI)
			wnds->OpenWindow(WND_MESSAGE, Text::GetText("INFO_MESSAGE_0", options.language));
		options.graphicsAPI = selected;
	}
}

void Game::onText(Windows*, Window*, std::vector<void*>) {
	LOCKCLASS lockClass(lockGame);

	// The slider keeps its range, but the field may have been loaded outside it.
	Keep(options.textSize, 10, 28, "TEXTSIZE");
	// Private conversations are not in the registry: they keep the size they opened with.
	ChannelsMap channels = Channel::GetChannels();
	for (ChannelsMap::iterator it = channels.begin(); it != channels.end(); ++it) {
		WindowElementTextarea* textarea = (it->second ? (WindowElementTextarea*)it->second->GetTextarea() : NULL);
		if (textarea)
			textarea->SetFontSize(options.textSize);
	}
}

void Game::onWindows(Windows* wnds, Window*, std::vector<void*> pointers) {
	LOCKCLASS lockClass(lockGame);

	pointers.resize(2, NULL);
	WindowElementCheckBox* fixed = (WindowElementCheckBox*)pointers[0];
	WindowElementCheckBox* fade = (WindowElementCheckBox*)pointers[1];
	if (fixed) {
		options.fixedPositions = fixed->GetState();
		if (wnds) {
			wnds->FitFixedWindows();
			wnds->FitGameWindow();
		}
	}
	if (fade)
		options.fadeOutInactive = fade->GetState();
}
