#include "gui/windows_list.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/iniloader.h"
#include "core/logger.h"
#include "game/game.h"
#include "gui/window.h"

// The layout file: where the main window and the docked windows were, saved on the
// way out and read back on the next start.

std::string Windows::layoutFile = "templates/gui.ini";

namespace {

// More saved windows than this is a broken file, not a layout.
const int LAYOUT_MAX_ENTRIES = 256;

bool IsDockedKind(int kind) {
	switch (kind) {
		case WND_GAME: case WND_CONSOLE: case WND_INVENTORY: case WND_MINIMAP: case WND_STATISTICS:
		case WND_BATTLE: case WND_VIPLIST: case WND_STATUS: case WND_HOTKEYS:
			return true;
		default:
			return false;
	}
}

}

void Windows::SaveGUIWindows(bool playing) {
	LOCKCLASS lockClass(lockWindows);
	INILoader iniLoader;
	// Outside a game the docked windows of the last session stay in the file.
	if (!playing)
		iniLoader.OpenFile(layoutFile);

	POINT pos = gfx ? gfx->GetWindowPos() : doPOINT(0, 0);
	POINT size = GetWindowSize();
	iniLoader.SetValue("POS_X", std::to_string(pos.x), 0);
	iniLoader.SetValue("POS_Y", std::to_string(pos.y), 0);

	const char* resKeys[2] = { "RES_X", "RES_Y" };
	int res[2] = { size.x, size.y };
	for (int i = 0; i < 2; i++) {
		if (playing) {
			iniLoader.SetValue(resKeys[i], std::to_string(res[i]), 0);
			continue;
		}
		// Value 0 stays the size the saved windows belong to; value 1 the later size,
		// which the start-up prefers: a value 1 of an earlier save is brought up to date.
		std::string old = iniLoader.GetValue(resKeys[i], 0);
		// Without an earlier save no windows are kept: the present size is theirs, and an
		// empty value 0 before value 1 has no written form.
		if (old.empty())
			old = std::to_string(res[i]);
		iniLoader.SetValue(resKeys[i], old, 0);
		if (old != std::to_string(res[i]) || iniLoader.GetValue(resKeys[i], 1) != "")
			iniLoader.SetValue(resKeys[i], std::to_string(res[i]), 1);
	}
	if (gfx && gfx->GetMaximized())
		iniLoader.SetValue("MAXIMIZED", "1", 0);
	else if (iniLoader.GetValue("MAXIMIZED", 0) != "")
		// The start-up maximises on any value but 0; an earlier save's "1" must not stay.
		iniLoader.SetValue("MAXIMIZED", "0", 0);

	if (playing) {
		// From the bottom of the list up, so that they reopen one over the other as they
		// were; the link manager's set is in the order of their addresses.
		WindowsSet windows = guiManager.GetWindows();
		int n = 0;
		for (WindowsList::iterator it = wndList.begin(); it != wndList.end(); it++) {
			Window* wnd = *it;
			if (!wnd || !windows.count(wnd) || wnd->GetWindowType() == WND_CUSTOM)
				continue;
			std::string key = "WINDOW_" + std::to_string(n++);
			iniLoader.SetValue(key, std::to_string(wnd->posX), 0);
			iniLoader.SetValue(key, std::to_string(wnd->posY), 1);
			iniLoader.SetValue(key, std::to_string(wnd->width), 2);
			iniLoader.SetValue(key, std::to_string(wnd->height), 3);
			iniLoader.SetValue(key, std::to_string((int)wnd->wndType), 4);
		}
	}
	iniLoader.SaveFile(layoutFile);
}

void Windows::LoadGUIWindows() {
	LoadGUIWindows([this](WINDOW_TYPE kind) { return OpenWindow(kind, game); });
}

void Windows::LoadGUIWindows(boost::function<Window*(WINDOW_TYPE)> openWindow) {
	INILoader iniLoader;
	iniLoader.OpenFile(layoutFile);

	POINT size = GetWindowSize();
	POINT old = doPOINT(atoi(iniLoader.GetValue("RES_X", 0).c_str()), atoi(iniLoader.GetValue("RES_Y", 0).c_str()));
	bool hasEntries = iniLoader.GetValue("WINDOW_0", 0) != "";
	// A client size that no screen has would throw the restored windows anywhere.
	if (hasEntries && (old.x <= 0 || old.y <= 0 || old.x > LAYOUT_MAX_SIZE || old.y > LAYOUT_MAX_SIZE)) {
		Logger::AddLog("Windows::LoadGUIWindows()", "Saved client size out of range, the present one is taken.", LOG_WARNING);
		old = size;
	}
	POINT area = doPOINT(std::max(old.x, size.x), std::max(old.y, size.y));

	std::vector<Window*> opened;
	for (int n = 0; ; n++) {
		std::string key = "WINDOW_" + std::to_string(n);
		if (iniLoader.GetValue(key, 0) == "")
			break;
		if (n >= LAYOUT_MAX_ENTRIES) {
			Logger::AddLog("Windows::LoadGUIWindows()", "Too many saved windows, the rest is skipped.", LOG_WARNING);
			break;
		}
		int kind = atoi(iniLoader.GetValue(key, 4).c_str());
		Window* wnd = NULL;
		// Only the docked windows are saved; anything else in the file is not reopened.
		if (kind != WND_CUSTOM) {
			if (IsDockedKind(kind))
				wnd = openWindow((WINDOW_TYPE)kind);
			else
				Logger::AddLog("Windows::LoadGUIWindows()", "Unknown window kind in " + key + " skipped.", LOG_WARNING);
		}
		opened.push_back(wnd);
	}

	for (size_t n = 0; n < opened.size(); n++) {
		Window* wnd = opened[n];
		if (!wnd || !IsOnList(wnd))
			continue;
		std::string key = "WINDOW_" + std::to_string(n);
		int x = atoi(iniLoader.GetValue(key, 0).c_str());
		int y = atoi(iniLoader.GetValue(key, 1).c_str());
		int w = atoi(iniLoader.GetValue(key, 2).c_str());
		int h = atoi(iniLoader.GetValue(key, 3).c_str());
		if (w <= 0 || h <= 0 || w > area.x || h > area.y) {
			Logger::AddLog("Windows::LoadGUIWindows()", "Bad size in " + key + ", the window keeps its own.", LOG_WARNING);
			continue;
		}
		int cx = std::max(0, std::min(x, area.x - w));
		int cy = std::max(0, std::min(y, area.y - h));
		if (cx != x || cy != y)
			Logger::AddLog("Windows::LoadGUIWindows()", "Position of " + key + " brought into the client area.", LOG_WARNING);
		wnd->posX = cx;
		wnd->posY = cy;
		wnd->width = w;
		wnd->height = h;
	}

	guiManager.MakeGUI();
	UpdateWindows(old);
}
