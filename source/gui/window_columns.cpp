#include "gui/windows_list.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/iniloader.h"
#include "core/logger.h"

#include "game/game.h"
#include "gui/window.h"
#include "gui/window_draw.h"

using namespace windraw;

std::string Windows::layoutFile = "templates/gui.ini";

namespace {

// Edges closer than this pull together while a window or an edge is dragged.
const int SNAP_DISTANCE = 10;
// The game view and the console each keep at least this much of the client height.
const int GAME_VIEW_RESERVE = 100;
// Nothing larger is taken from a layout file: no screen is this big.
const int LAYOUT_MAX_SIZE = 16384;
// More saved windows than this is a broken file, not a layout.
const int LAYOUT_MAX_ENTRIES = 256;

struct Extent {
	int l, r, t, b;
};

// A folded window counts only with its title bar.
Extent GetExtent(Window* wnd) {
	int h = wnd->minimized ? HeaderHeight(wnd->wndTemplate) : wnd->height;
	Extent e = { wnd->posX, wnd->posX + wnd->width, wnd->posY, wnd->posY + h };
	return e;
}

bool WithinReach(const Extent& a, const Extent& o) {
	return !(a.r + SNAP_DISTANCE < o.l || a.l - SNAP_DISTANCE > o.r || a.b + SNAP_DISTANCE < o.t || a.t - SNAP_DISTANCE > o.b);
}

bool Near(int a, int b) {
	return std::abs(a - b) < SNAP_DISTANCE;
}

bool InList(WindowsList& list, Window* wnd) {
	return std::find(list.begin(), list.end(), wnd) != list.end();
}

bool IsDockedKind(int kind) {
	switch (kind) {
		case WND_GAME: case WND_CONSOLE: case WND_INVENTORY: case WND_MINIMAP: case WND_STATISTICS:
		case WND_BATTLE: case WND_VIPLIST: case WND_STATUS: case WND_HOTKEYS:
			return true;
		default:
			return false;
	}
}

// The shift of one column panel below the growing or shrinking wnd; a chain of panels
// that a broken layout put on the same place must not shift itself forever.
void ShiftColumn(Windows* wnds, Window* wnd, int offset, std::set<Window*>& path, WindowsList& marked) {
	if (offset == 0 || path.count(wnd))
		return;
	path.insert(wnd);
	POINT size = wnds->GetWindowSize();
	int bottom = wnd->posY + wnd->height;
	WindowsList list = wnds->GetWindowsList();
	for (WindowsList::iterator it = list.begin(); it != list.end(); it++) {
		Window* o = *it;
		if (!o || o == wnd || path.count(o) || !Windows::IsFixedPosWindow(o->GetWindowType()))
			continue;
		if (o->posX != wnd->posX || o->width != wnd->width)
			continue;
		int s = 0;
		if (offset > 0 && o->posY >= bottom && o->posY < bottom + offset)
			s = offset + bottom - o->posY;
		else if (offset < 0 && o->posY == bottom)
			s = offset;
		else
			continue;
		ShiftColumn(wnds, o, s, path, marked);
		o->posY += s;
		if (o->posY + o->height > size.y && !InList(marked, o))
			marked.push_back(o);
	}
	path.erase(wnd);
}

}

POINT Windows::AlignWindowPosition(Window* wnd) {
	LOCKCLASS lockClass(lockWindows);
	if (!wnd) {
		Logger::AddLog("Windows::AlignWindowPosition()", "NULL window pointer!", LOG_WARNING);
		return doPOINT(0, 0);
	}
	Extent e = GetExtent(wnd);
	int w = wnd->width;
	POINT result = doPOINT(wnd->posX, wnd->posY);
	// Every judged rectangle replaces what an earlier one set; the client area comes last.
	auto judge = [&](const Extent& o) {
		if (!WithinReach(e, o))
			return;
		if (Near(e.l, o.r)) result.x = o.r;
		else if (Near(e.l, o.l)) result.x = o.l;
		if (Near(e.r, o.r)) result.x = o.r - w;
		else if (Near(e.r, o.l)) result.x = o.l - w;
		if (Near(e.t, o.b)) result.y = o.b;
		else if (Near(e.t, o.t)) result.y = o.t;
		if (Near(e.b, o.b)) result.y = e.t + (o.b - e.b);
		else if (Near(e.b, o.t)) result.y = e.t + (o.t - e.b);
	};
	for (WindowsList::iterator it = wndList.begin(); it != wndList.end(); it++)
		if (*it && *it != wnd)
			judge(GetExtent(*it));
	if (gfx) {
		POINT size = GetWindowSize();
		Extent client = { 0, size.x, 0, size.y };
		judge(client);
	}
	return result;
}

POINT Windows::AlignWindowSize(Window* wnd, bool left, bool right, bool top, bool bottom, WindowsList& connected) {
	LOCKCLASS lockClass(lockWindows);
	if (!wnd) {
		Logger::AddLog("Windows::AlignWindowSize()", "NULL window pointer!", LOG_WARNING);
		return doPOINT(0, 0);
	}
	Extent e = GetExtent(wnd);
	POINT result = doPOINT(wnd->width, wnd->height);
	auto judge = [&](const Extent& o) {
		if (right && Near(e.r, o.r)) result.x = o.r - e.l;
		else if (right && Near(e.r, o.l)) result.x = o.l - e.l;
		else if (left && Near(e.l, o.r)) result.x = e.r - o.r;
		else if (left && Near(e.l, o.l)) result.x = e.r - o.l;
		if (bottom && Near(e.b, o.b)) result.y = o.b - e.t;
		else if (bottom && Near(e.b, o.t)) result.y = o.t - e.t;
		else if (top && Near(e.t, o.b)) result.y = e.b - o.b;
		else if (top && Near(e.t, o.t)) result.y = e.b - o.t;
	};
	for (WindowsList::iterator it = wndList.begin(); it != wndList.end(); it++) {
		Window* o = *it;
		if (!o || o == wnd || InList(connected, o) || wnd->IsConnectedToWindow(o))
			continue;
		Extent oe = GetExtent(o);
		if (WithinReach(e, oe))
			judge(oe);
	}
	if (gfx) {
		POINT size = GetWindowSize();
		Extent client = { 0, size.x, 0, size.y };
		judge(client);
	}
	return result;
}

WindowsList Windows::GetConnectedWindows(Window* wnd, WindowsList* currentList) {
	LOCKCLASS lockClass(lockWindows);
	WindowsList result;
	if (!wnd) {
		Logger::AddLog("Windows::GetConnectedWindows()", "NULL window pointer!", LOG_WARNING);
		return result;
	}
	if (currentList)
		result = *currentList;
	else
		result.push_back(wnd);
	Extent e = GetExtent(wnd);
	for (WindowsList::iterator it = wndList.begin(); it != wndList.end(); it++) {
		Window* o = *it;
		if (!o || o == wnd || (currentList && InList(*currentList, o)))
			continue;
		Extent oe = GetExtent(o);
		bool vertical = (e.r == oe.l || e.l == oe.r) && e.t <= oe.b && e.b >= oe.t;
		bool horizontal = (e.b == oe.t || e.t == oe.b) && e.l <= oe.r && e.r >= oe.l;
		if (vertical || horizontal)
			result.push_back(o);
	}
	return result;
}

void Windows::MoveConnectedWindows(Window* wnd, bool left, bool right, bool top, bool bottom, int dx, int dy, WindowsList* connected) {
	LOCKCLASS lockClass(lockWindows);
	if (!wnd) {
		Logger::AddLog("Windows::MoveConnectedWindows()", "NULL window pointer!", LOG_WARNING);
		return;
	}
	if (!left && !right && !top && !bottom)
		return;

	Extent e = GetExtent(wnd);
	int oL = e.l - dx, oR = e.r - dx, oT = e.t - dy, oB = e.b - dy;

	WindowsList candidates;
	WindowsList remaining;
	if (connected) {
		// A neighbour closed since the list was made is no candidate any more.
		for (WindowsList::iterator it = connected->begin(); it != connected->end(); it++)
			if (InList(wndList, *it))
				candidates.push_back(*it);
		remaining = *connected;
		remaining.remove(wnd);
	}
	else
		candidates = wndList;

	for (WindowsList::iterator it = candidates.begin(); it != candidates.end(); it++) {
		Window* o = *it;
		if (!o || o == wnd || !InList(wndList, o) || o->alwaysActive || wnd->IsConnectedToWindow(o))
			continue;
		remaining.remove(o);
		Extent oe = GetExtent(o);
		if ((oR == oe.l || oL == oe.r) && (oB == oe.t || oT == oe.b))
			continue;
		int shiftX = 0, shiftY = 0;
		if ((right && oR == oe.l) || (left && oL == oe.r))
			shiftX = dx;
		if ((bottom && oB == oe.t) || (top && oT == oe.b))
			shiftY = dy;
		if (shiftX == 0 && shiftY == 0)
			continue;
		o->SetPosition(o->posX + shiftX, o->posY + shiftY);
		MoveConnectedWindows(o, shiftX < 0, shiftX > 0, shiftY < 0, shiftY > 0, shiftX, shiftY, connected ? &remaining : NULL);
	}
}

POINT Windows::GetWindowMargin() {
	POINT margin = doPOINT(0, 0);
	if (!game)
		return margin;
	Window* status = game->GetWindowStatus();
	Window* hotkeys = game->GetWindowHotkeys();
	if (status)
		margin.x = status->width;
	if (hotkeys)
		margin.y = hotkeys->width;
	return margin;
}

int Windows::GetWindowWidth(WINDOW_TYPE wndType) {
	LOCKCLASS lockClass(lockWindows);
	std::string file;
	switch (wndType) {
		case WND_STATUS: file = "/windows/status.ini"; break;
		case WND_HOTKEYS: file = "/windows/hotkeys.ini"; break;
		case WND_INVENTORY: file = "/windows/inventory.ini"; break;
		case WND_STATISTICS: file = "/windows/statistics.ini"; break;
		case WND_BATTLE: file = "/windows/battle.ini"; break;
		case WND_VIPLIST: file = "/windows/viplist.ini"; break;
		case WND_MINIMAP: file = "/windows/minimap.ini"; break;
		case WND_CONTAINER: file = "/windows/container.ini"; break;
		default: return 0;
	}
	INILoader iniLoader;
	if (!iniLoader.OpenFile("templates/" + Game::options.templatesGroup + file))
		return 0;
	std::string name = iniLoader.GetValue("TEMPLATE", 0);
	int size = atoi(iniLoader.GetValue("SIZE", 0).c_str());
	if (size < 0 || size > LAYOUT_MAX_SIZE) {
		Logger::AddLog("Windows::GetWindowWidth()", "Content width out of range in " + file + "!", LOG_WARNING);
		size = 0;
	}
	// Without its template the frame is unknown; the content alone is the best guess.
	WindowTemplate* wndTemplate = GetWindowTemplate(Game::options.templatesGroup, name);
	if (!wndTemplate)
		return size;
	return size + wndTemplate->tempBorder.l_width + wndTemplate->tempBorder.r_width;
}

void Windows::FitFixedWindows() {
	LOCKCLASS lockClass(lockWindows);
	if (!Game::options.fixedPositions)
		return;
	POINT margin = GetWindowMargin();
	POINT size = GetWindowSize();
	for (WindowsList::iterator it = wndList.begin(); it != wndList.end(); it++) {
		Window* wnd = *it;
		if (!wnd || !IsFixedPosWindow(wnd->GetWindowType()))
			continue;
		if (wnd->posX < (size.x - wnd->width) / 2)
			wnd->posX = margin.x;
		else
			wnd->posX = size.x - margin.y - wnd->width;
	}
}

void Windows::FitFixedWindows(Window* wnd, int offset) {
	LOCKCLASS lockClass(lockWindows);
	if (!Game::options.fixedPositions || !wnd || offset == 0)
		return;
	std::set<Window*> path;
	WindowsList marked;
	ShiftColumn(this, wnd, offset, path, marked);
	for (WindowsList::iterator it = marked.begin(); it != marked.end(); it++)
		if (IsOnList(*it))
			KillWindow(*it);
}

void Windows::FitGameWindow() {
	LOCKCLASS lockClass(lockWindows);
	if (!Game::options.fixedPositions || !game)
		return;
	Window* gameWnd = game->GetWindowGame();
	if (!gameWnd || gameWnd->GetWindowType() != WND_GAME)
		return;
	POINT margin = GetWindowMargin();
	POINT size = GetWindowSize();
	int gl = margin.x;
	int gr = margin.y;
	for (WindowsList::iterator it = wndList.begin(); it != wndList.end(); it++) {
		Window* wnd = *it;
		if (!wnd || !IsFixedPosWindow(wnd->GetWindowType()))
			continue;
		if (wnd->posX == margin.x)
			gl = std::max(gl, wnd->posX + wnd->width);
		else
			gr = std::max(gr, size.x - wnd->posX);
	}
	int height = std::min(gameWnd->height, size.y - GAME_VIEW_RESERVE);
	gameWnd->SetSize(size.x - gl - gr, height, NULL, true);
	gameWnd->SetPosition(gl, 0, NULL, true);
	Window* console = game->GetWindowConsole();
	if (console) {
		console->SetSize(size.x - gl - gr, size.y - gameWnd->height, NULL, true);
		console->SetPosition(gl, gameWnd->height, NULL, true);
	}
}

void Windows::MatchGameWindows() {
	LOCKCLASS lockClass(lockWindows);
	if (!game)
		return;
	Window* gameWnd = game->GetWindowGame();
	Window* console = game->GetWindowConsole();
	if (!gameWnd || !console)
		return;
	POINT size = GetWindowSize();
	gameWnd->SetMinSize(0, GAME_VIEW_RESERVE);
	gameWnd->SetMaxSize(0, size.y - GAME_VIEW_RESERVE);
	console->SetMinSize(0, GAME_VIEW_RESERVE);
	console->SetMaxSize(0, size.y - GAME_VIEW_RESERVE);
	console->posY = gameWnd->height;
	console->SetSize(console->width, size.y - gameWnd->height, NULL, true);
	FitGameWindow();
}

Window* Windows::GetCollidingWindow(int offsetX, int offsetY, Window* wnd) {
	LOCKCLASS lockClass(lockWindows);
	if (!wnd || !IsFixedPosWindow(wnd->GetWindowType()))
		return NULL;
	int best = 0;
	Window* result = NULL;
	for (WindowsList::iterator it = wndList.begin(); it != wndList.end(); it++) {
		Window* o = *it;
		if (!o || o == wnd || !IsFixedPosWindow(o->GetWindowType()))
			continue;
		if (o->posX != offsetX && offsetX + wnd->width != o->posX + o->width)
			continue;
		int measure = (o->posY > offsetY) ? (offsetY + wnd->height) - o->posY : (o->posY + o->height) - offsetY;
		if (measure > best) {
			best = measure;
			result = o;
		}
	}
	return result;
}

POINT Windows::GetFixedOpenPosition(int offset, Window* wnd) {
	LOCKCLASS lockClass(lockWindows);
	if (!wnd || !IsFixedPosWindow(wnd->GetWindowType()))
		return doPOINT(0, 0);
	POINT size = GetWindowSize();
	int y = 0;
	Window* o;
	while ((o = GetCollidingWindow(offset, y, wnd)) != NULL) {
		int before = y;
		y = o->posY + o->height;
		// No room below this panel: it gives its place to the new one.
		if (y + wnd->height > size.y) {
			y = before;
			KillWindow(o);
		}
		else if (y <= before) {
			// A panel of no height cannot move the search on; it is left where it is.
			break;
		}
	}
	return doPOINT(offset, y);
}

void Windows::UpdateWindows(POINT oldWndSize) {
	// The main window's resize reaches here bare; a panel pushed out of its column
	// closes, which clears the controller's references under its lock: that comes first.
	LOCKCLASS lockGame(Game::lockGame);
	LOCKCLASS lockClass(lockWindows);
	if (oldWndSize.x == 0 || oldWndSize.y == 0)
		return;
	POINT margin = GetWindowMargin();
	POINT size = GetWindowSize();
	int W = size.x;
	int H = size.y;

	WindowsList list = wndList;
	for (WindowsList::iterator it = list.begin(); it != list.end(); it++) {
		Window* wnd = *it;
		// An earlier window's resize may have closed a panel of its column.
		if (!wnd || !IsOnList(wnd))
			continue;
		if (wnd->GetWindowType() == WND_STARTUP) {
			wnd->SetPosition(100, H - wnd->height - 100);
			continue;
		}
		int x0 = wnd->posX, y0 = wnd->posY, w0 = wnd->width, h0 = wnd->height;
		WindowsList connected = GetConnectedWindows(wnd);
		bool keepPosition = wnd->GetHideAbility() || wnd->GetWindowType() == WND_OPTIONS;

		int x = x0, y = y0, w = w0, h = h0;
		// A window that starts beyond the new edge is moved back below, not shrunk to nothing.
		if (x + w > W && x < W) w = W - x;
		if (y + h > H && y < H) h = H - y;
		wnd->SetSize(w, h);
		w = wnd->width; h = wnd->height;
		if (!keepPosition) {
			if (x + w > W) x = W - w;
			if (y + h > H) y = H - h;
			wnd->SetPosition(x, y);
			x = wnd->posX; y = wnd->posY;
		}

		if (wnd->defWidth == 0 && x + w >= oldWndSize.x && x + w != W) w = W - x;
		if (wnd->defHeight == 0 && y + h >= oldWndSize.y && y + h != H) h = H - y;
		wnd->SetSize(w, h);
		w = wnd->width; h = wnd->height;
		if (!keepPosition) {
			if (x + w >= oldWndSize.x && x + w != W) x = W - w;
			if (y + h >= oldWndSize.y && y + h != H) y = H - h;
			wnd->SetPosition(x, y);
			x = wnd->posX; y = wnd->posY;
		}

		if (Game::options.fixedPositions && IsFixedPosWindow(wnd->GetWindowType()) && x != margin.x) {
			wnd->SetPosition(W - margin.y - wnd->width, y);
			x = wnd->posX; y = wnd->posY;
		}

		MoveConnectedWindows(wnd, true, true, true, true, (x - x0) + (w - w0), (y - y0) + (h - h0), &connected);
	}

	if (!guiManager.ExecuteOnResizeMainWindow() && game) {
		Window* gameWnd = game->GetWindowGame();
		Window* console = game->GetWindowConsole();
		if (gameWnd && console) {
			gameWnd->SetMaxSize(0, H - console->minHeight);
			console->SetMaxSize(0, H - gameWnd->minHeight);
			if (Game::options.fixedPositions)
				FitGameWindow();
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
