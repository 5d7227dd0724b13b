#include "gui/windows_list.h"

#include <algorithm>
#include <set>
#include <string>

#include "core/iniloader.h"
#include "core/logger.h"
#include "game/game.h"
#include "gui/window.h"
#include "gui/window_draw.h"

// The side columns of fixed positions and the game view between them: their widths,
// the column shifts when a window grows or shrinks, and the fit to a new client size.

namespace {

// The game view and the console each keep at least this much of the client height.
const int GAME_VIEW_RESERVE = 100;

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
		if (o->posY + o->height > size.y && std::find(marked.begin(), marked.end(), o) == marked.end())
			marked.push_back(o);
	}
	path.erase(wnd);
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
