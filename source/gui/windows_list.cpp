#include "gui/windows_list.h"

#include <algorithm>

#include <boost/bind/bind.hpp>

#include "core/allocator.h"
#include "core/logger.h"
#include "game/game.h"
#include "media/input.h"
#include "gui/window.h"

Windows* Windows::wnds = NULL;
HWND Windows::hWnd = NULL;
MUTEX Windows::lockWindows;
bool Windows::executingActions = false;
const int Windows::MAX_ACTION_ROUNDS;

namespace {

// A script replaced the holder from its own thread while the dispatch may be reading
// the old one: its objects are freed on the main thread, between two frames.
void ReleaseHolderLater(const HOLDER& holder) {
	Game::AddTask(boost::bind(&Windows::ReleaseHolderObjects, holder));
}

}

Window* GUIObjects::FindListedWindow(uint32_t id) {
	Windows* wnds = Windows::wnds;
	if (!wnds || id == 0)
		return NULL;
	LOCKCLASS lockClass(Windows::lockWindows);
	Window* wnd = FindWindow(id);
	return (wnd && wnds->IsOnList(wnd) ? wnd : NULL);
}

std::list<Window*> GUIObjects::FindListedWindows(const std::vector<uint32_t>& ids) {
	std::list<Window*> result;
	for (uint32_t id : ids)
		if (Window* wnd = FindListedWindow(id))
			result.push_back(wnd);
	return result;
}

std::vector<uint32_t> GUIObjects::GetIDs(const std::list<Window*>& windows) {
	std::vector<uint32_t> result;
	for (Window* wnd : windows)
		if (uint32_t id = GetID(wnd))
			result.push_back(id);
	return result;
}

Windows::Windows(HWND hWnd, AD2D_Window* gfx, Game* game) : gfx(gfx), game(game), mouse(NULL) {
	wnds = this;
	Windows::hWnd = hWnd;
	Mouse::releaseHolder = ReleaseHolderLater;
}

Windows::~Windows() {
	LOCKCLASS lockClass(lockWindows);
	WindowsList list;
	list.swap(wndList);
	for (WindowsList::iterator it = list.begin(); it != list.end(); it++)
		if (*it)
			delete_debug(*it, M_PLACE);
	wnds = NULL;
	Mouse::releaseHolder = NULL;
}

AD2D_Window* Windows::GetGFX() {
	return gfx;
}

Game* Windows::GetGame() {
	return game;
}

GUIManager* Windows::GetGUIManager() {
	return &guiManager;
}

void Windows::SetMouse(Mouse* mouse) {
	LOCKCLASS lockClass(lockWindows);
	this->mouse = mouse;
}

Mouse* Windows::GetMouse() {
	LOCKCLASS lockClass(lockWindows);
	if (mouse)
		return mouse;
	return game ? game->GetMouse() : NULL;
}

void Windows::AddWindow(Window* wnd) {
	LOCKCLASS lockClass(lockWindows);
	if (!wnd) {
		Logger::AddLog("Windows::AddWindow()", "Trying to add NULL pointer to list!", LOG_WARNING);
		return;
	}
	// Listed twice, the window would be deleted twice when all windows close.
	if (std::find(wndList.begin(), wndList.end(), wnd) != wndList.end()) {
		Logger::AddLog("Windows::AddWindow()", "Window already in list!", LOG_WARNING);
		return;
	}
	wndList.push_back(wnd);
	ContainerWindow* containerWindow = dynamic_cast<ContainerWindow*>(wnd);
	if (containerWindow)
		ContainerWindow::AddContainerWindow(containerWindow);
	if (Game::options.fixedPositions)
		FitGameWindow();
}

void Windows::KillWindow(Window* wnd) {
	LOCKCLASS lockClass(lockWindows);
	WindowsList::iterator it = std::find(wndList.begin(), wndList.end(), wnd);
	if (!wnd || it == wndList.end()) {
		Logger::AddLog("Windows::KillWindow()", "Window not in list!", LOG_WARNING);
		return;
	}

	// The controller lets go of the docked window that this is. Told by the pointer, not
	// by the kind: a script may change the kind of any window, and a controller left
	// holding a window that is gone would use it after its end.
	if (game) {
		if (game->GetWindowGame() == wnd)
			game->SetWindowGame(NULL);
		if (game->GetWindowConsole() == wnd)
			game->SetWindowConsole(NULL);
		if (game->GetWindowStatus() == wnd)
			game->SetWindowStatus(NULL);
		if (game->GetWindowHotkeys() == wnd)
			game->SetWindowHotkeys(NULL);
		if (game->GetWindowMiniMap() == wnd)
			game->SetWindowMiniMap(NULL);
		if (game->GetWindowInventory() == wnd)
			game->SetWindowInventory(NULL);
		if (game->GetWindowStatistics() == wnd)
			game->SetWindowStatistics(NULL);
		if (game->GetWindowBattle() == wnd)
			game->SetWindowBattle(NULL);
		if (game->GetWindowVIPList() == wnd)
			game->SetWindowVIPList(NULL);
	}

	wnd->CloseFunction();
	// A window that the close functions left managed would leave its pointer in the links.
	guiManager.RemoveWindow(wnd);

	if (IsFixedPosWindow(wnd->GetWindowType()))
		FitFixedWindows(wnd, -wnd->height);

	// The close functions may have changed the list: look the window up again.
	it = std::find(wndList.begin(), wndList.end(), wnd);
	if (it != wndList.end())
		wndList.erase(it);
	delete_debug(wnd, M_PLACE);
	// A press or drag on the window or one of its elements ends with it.
	DropDeadHolder();

	if (Game::options.fixedPositions)
		FitGameWindow();
}

void Windows::ReplaceWindow(Window* wOld, Window* wNew) {
	LOCKCLASS lockClass(lockWindows);
	if (!wOld || !wNew) {
		Logger::AddLog("Windows::ReplaceWindow()", "Pointer to window is NULL!", LOG_WARNING);
		return;
	}
	WindowsList::iterator it = std::find(wndList.begin(), wndList.end(), wOld);
	if (it == wndList.end()) {
		Logger::AddLog("Windows::ReplaceWindow()", "Window not in list!", LOG_WARNING);
		return;
	}
	// The new window listed already would be listed twice, or deleted as the old one.
	if (std::find(wndList.begin(), wndList.end(), wNew) != wndList.end()) {
		Logger::AddLog("Windows::ReplaceWindow()", "Window already in list!", LOG_WARNING);
		return;
	}
	*it = wNew;
	guiManager.RemoveWindow(wOld);
	delete_debug(wOld, M_PLACE);
	DropDeadHolder();
	ContainerWindow* containerWindow = dynamic_cast<ContainerWindow*>(wNew);
	if (containerWindow)
		ContainerWindow::AddContainerWindow(containerWindow);
}

void Windows::CloseWindows(WINDOW_TYPE wndType, bool immediately) {
	LOCKCLASS lockClass(lockWindows);
	WindowsList selected;
	for (WindowsList::iterator it = wndList.begin(); it != wndList.end(); it++)
		if (*it && (wndType == WND_ALL || (*it)->GetWindowType() == wndType))
			selected.push_back(*it);

	for (WindowsList::iterator it = selected.begin(); it != selected.end(); it++) {
		if (immediately) {
			// A close function may have closed a later window of the selection already.
			if (IsOnList(*it))
				KillWindow(*it);
		}
		else
			(*it)->SetAction(ACT_CLOSE);
	}
}

void Windows::MoveOnTop(Window* wnd, bool force) {
	LOCKCLASS lockClass(lockWindows);
	if (!wnd)
		return;
	if (wnd->alwaysActive && !force)
		return;
	WindowsList::iterator it = std::find(wndList.begin(), wndList.end(), wnd);
	if (it == wndList.end()) {
		Logger::AddLog("Windows::MoveOnTop()", "Window not in list!", LOG_WARNING);
		return;
	}
	wndList.erase(it);
	wndList.push_back(wnd);
}

void Windows::MoveDown(Window* wnd, bool force) {
	LOCKCLASS lockClass(lockWindows);
	if (!wnd || (wnd->alwaysActive && !force))
		return;
	WindowsList::iterator it = std::find(wndList.begin(), wndList.end(), wnd);
	if (it == wndList.end() || it == wndList.begin())
		return;
	WindowsList::iterator below = it;
	below--;
	std::iter_swap(it, below);
}

bool Windows::IsOnList(Window* wnd) {
	LOCKCLASS lockClass(lockWindows);
	return std::find(wndList.begin(), wndList.end(), wnd) != wndList.end();
}

Window* Windows::FindWindowA(WINDOW_TYPE wndType) {
	LOCKCLASS lockClass(lockWindows);
	for (WindowsList::reverse_iterator it = wndList.rbegin(); it != wndList.rend(); it++)
		if (*it && (*it)->GetWindowType() == wndType)
			return *it;
	return NULL;
}

Window* Windows::GetTopWindow() {
	LOCKCLASS lockClass(lockWindows);
	if (wndList.empty())
		return NULL;
	return wndList.back();
}

Window* Windows::GetWindowUnderCursor(Mouse& mouse) {
	LOCKCLASS lockClass(lockWindows);
	Window* result = NULL;
	for (WindowsList::iterator it = wndList.begin(); it != wndList.end(); it++)
		if (*it && (*it)->IsUnderCursor(mouse))
			result = *it;
	return result;
}

WindowsList Windows::GetWindowsList() {
	LOCKCLASS lockClass(lockWindows);
	return wndList;
}

POINT Windows::GetWindowSize() {
	if (!gfx)
		return doPOINT(0, 0);
	return gfx->GetWindowSize();
}

bool Windows::IsFixedPosWindow(WINDOW_TYPE wndType) {
	return wndType == WND_INVENTORY || wndType == WND_CONTAINER || wndType == WND_MINIMAP ||
		wndType == WND_STATISTICS || wndType == WND_BATTLE || wndType == WND_VIPLIST;
}

void Windows::CheckAnimations(Mouse&, Keyboard&, RealTime& realTime) {
	// A frame from the server opens the bar and sets whether it may hide under the game's
	// lock, after the window list let it go: that lock comes first here too.
	LOCKCLASS lockGame(Game::lockGame);
	LOCKCLASS lockClass(lockWindows);
	int step = (int)std::ceil(realTime.getPeriod() / 10.0);
	for (WindowsList::iterator it = wndList.begin(); it != wndList.end(); it++) {
		Window* wnd = *it;
		if (!wnd || wnd->GetWindowType() != WND_OPTIONS)
			continue;
		if (wnd->minimizeAbility && wnd->posY < 0)
			wnd->posY = std::min(0, wnd->posY + step);
		else if (!wnd->minimizeAbility && wnd->posY > -wnd->height)
			wnd->posY = std::max(-wnd->height, wnd->posY - step);
	}
}

void Windows::Print() {
	LOCKCLASS lockGame(Game::lockGame);
	LOCKCLASS lockClass(lockWindows);
	if (!gfx)
		return;
	for (WindowsList::iterator it = wndList.begin(); it != wndList.end(); it++) {
		if (!*it)
			continue;
		WindowsList::iterator next = it;
		next++;
		(*it)->Print(*gfx, next == wndList.end());
	}
}

void Windows::LoadTemplates(AD2D_Font* font) {
	LOCKCLASS lockClass(lockWindows);
	templates.LoadTemplates(font);
}

void Windows::ReleaseTemplates() {
	LOCKCLASS lockClass(lockWindows);
	templates.ReleaseTemplates();
}

void Windows::AddWindowTemplate(std::string group, WindowTemplate* wndTemplate) {
	LOCKCLASS lockClass(lockWindows);
	templates.AddWindowTemplate(group, wndTemplate);
}

WindowTemplate* Windows::GetWindowTemplate(std::string group, std::string name) {
	LOCKCLASS lockClass(lockWindows);
	return templates.GetWindowTemplate(group, name);
}

void Windows::AddWindowTemplateGroupBackground(std::string group, AD2D_Image* background) {
	LOCKCLASS lockClass(lockWindows);
	templates.AddWindowTemplateGroupBackground(group, background);
}

AD2D_Image* Windows::GetWindowTemplateGroupBackground(std::string group) {
	LOCKCLASS lockClass(lockWindows);
	return templates.GetWindowTemplateGroupBackground(group);
}

std::list<std::string> Windows::GetTemplateGroups() {
	LOCKCLASS lockClass(lockWindows);
	return templates.GetTemplateGroups();
}
