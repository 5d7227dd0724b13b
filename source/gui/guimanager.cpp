#include "gui/guimanager.h"

#include "core/allocator.h"
#include "core/luascript.h"
#include "gui/window.h"


GUIConnection::GUIConnection() : wnd1(NULL), wnd2(NULL) { }

GUIConnection::GUIConnection(Window* wnd1, Window* wnd2) : wnd1(wnd1), wnd2(wnd2) { }

GUIConnection::~GUIConnection() {
	LuaScript::UnregisterHandle(this);
}

Window* GUIConnection::GetFirstWindow() {
	return wnd1;
}

Window* GUIConnection::GetSecondWindow() {
	return wnd2;
}

Window* GUIConnection::GetOtherWindow(Window* wnd) {
	if (wnd == wnd1)
		return wnd2;
	if (wnd == wnd2)
		return wnd1;
	return NULL;
}

bool GUIConnection::ContainWindow(Window* wnd) {
	return wnd == wnd1 || wnd == wnd2;
}

void GUIConnection::SetAction(Window* wnd, GUI_ACTIONS actionMain, GUI_ACTIONS actionOther) {
	actions[wnd][actionMain] = actionOther;
}

GUIActionsMap GUIConnection::GetActions(Window* wnd) {
	GUIWindowActionsMap::iterator it = actions.find(wnd);
	if (it == actions.end())
		return GUIActionsMap();
	return it->second;
}


GUIManager::GUIManager() : guiMaker(NULL), guiKeyChecker(NULL) { }

GUIManager::~GUIManager() {
	LuaScript::UnregisterHandle(this);
	CleanUp();
	// Links still listed belong to windows that were never taken out of the manager.
	std::set<GUIConnection*> links;
	for (GUIConnectionsMap::iterator it = connectionsMap.begin(); it != connectionsMap.end(); it++)
		links.insert(it->second.begin(), it->second.end());
	connectionsMap.clear();
	for (std::set<GUIConnection*>::iterator it = links.begin(); it != links.end(); it++)
		delete_debug(*it, M_PLACE);
}

void GUIManager::CleanUp() {
	LuaScript* maker;
	LuaScript* keyChecker;
	{
		LOCKCLASS lockClass(lockGUIManager);
		maker = guiMaker;
		keyChecker = guiKeyChecker;
		guiMaker = NULL;
		guiKeyChecker = NULL;
	}
	// Released without the manager's lock: a script waits for the runs of its actions,
	// and a link action runs under that lock.
	if (maker)
		delete_debug(maker, M_PLACE);
	if (keyChecker)
		delete_debug(keyChecker, M_PLACE);
}

void GUIManager::AddWindow(Window* wnd) {
	LOCKCLASS lockClass(lockGUIManager);
	windows.insert(wnd);
}

void GUIManager::RemoveWindow(Window* wnd) {
	LOCKCLASS lockClass(lockGUIManager);
	windows.erase(wnd);
	RemoveConnections(wnd);
	onSetPosition.erase(wnd);
	onSetSize.erase(wnd);
}

WindowsSet GUIManager::GetWindows() {
	LOCKCLASS lockClass(lockGUIManager);
	return windows;
}

void GUIManager::ClearWindows() {
	LOCKCLASS lockClass(lockGUIManager);
	WindowsSet managed = windows;
	for (WindowsSet::iterator it = managed.begin(); it != managed.end(); it++)
		RemoveConnections(*it);
	onSetPosition.clear();
	onSetSize.clear();
	windows.clear();
}

bool GUIManager::ContainWindow(Window* wnd) {
	LOCKCLASS lockClass(lockGUIManager);
	return windows.find(wnd) != windows.end();
}

GUIConnection* GUIManager::AddConnection(Window* wnd1, Window* wnd2) {
	LOCKCLASS lockClass(lockGUIManager);
	GUIConnectionsMap::iterator it1 = connectionsMap.find(wnd1);
	GUIConnectionsMap::iterator it2 = connectionsMap.find(wnd2);
	if (it1 != connectionsMap.end() && it2 != connectionsMap.end()) {
		for (GUIConnectionsSet::iterator it = it1->second.begin(); it != it1->second.end(); it++)
			if (it2->second.find(*it) != it2->second.end())
				return *it;
	}

	GUIConnection* connection = new(M_PLACE) GUIConnection(wnd1, wnd2);
	connectionsMap[wnd1].insert(connection);
	connectionsMap[wnd2].insert(connection);
	return connection;
}

void GUIManager::RemoveConnection(GUIConnection* connection) {
	LOCKCLASS lockClass(lockGUIManager);
	if (!connection)
		return;
	bool listed = false;
	Window* ends[2] = { connection->GetFirstWindow(), connection->GetSecondWindow() };
	for (int i = 0; i < 2; i++) {
		GUIConnectionsMap::iterator it = connectionsMap.find(ends[i]);
		if (it == connectionsMap.end())
			continue;
		if (it->second.erase(connection))
			listed = true;
		if (it->second.empty())
			connectionsMap.erase(it);
	}
	// Only a link this manager lists is its own to release.
	if (listed)
		delete_debug(connection, M_PLACE);
}

void GUIManager::RemoveConnections(Window* wnd) {
	LOCKCLASS lockClass(lockGUIManager);
	GUIConnectionsMap::iterator own = connectionsMap.find(wnd);
	if (own == connectionsMap.end())
		return;
	GUIConnectionsSet links = own->second;
	connectionsMap.erase(own);
	for (GUIConnectionsSet::iterator it = links.begin(); it != links.end(); it++) {
		Window* other = (*it)->GetOtherWindow(wnd);
		if (other != wnd) {
			GUIConnectionsMap::iterator entry = connectionsMap.find(other);
			if (entry != connectionsMap.end()) {
				entry->second.erase(*it);
				if (entry->second.empty())
					connectionsMap.erase(entry);
			}
		}
		delete_debug(*it, M_PLACE);
	}
}

GUIConnectionsSet GUIManager::GetConnections(Window* wnd) {
	LOCKCLASS lockClass(lockGUIManager);
	GUIConnectionsMap::iterator it = connectionsMap.find(wnd);
	if (it == connectionsMap.end())
		return GUIConnectionsSet();
	return it->second;
}

void GUIManager::AddActionOnResizeMainWindow(GUIAction func) {
	LOCKCLASS lockClass(lockGUIManager);
	onResizeMainWindow.PushFunction(func);
}

void GUIManager::AddActionOnSetPosition(Window* wnd, GUIAction func) {
	LOCKCLASS lockClass(lockGUIManager);
	if (windows.find(wnd) == windows.end())
		return;
	onSetPosition[wnd].PushFunction(func);
}

void GUIManager::AddActionOnSetSize(Window* wnd, GUIAction func) {
	LOCKCLASS lockClass(lockGUIManager);
	if (windows.find(wnd) == windows.end())
		return;
	onSetSize[wnd].PushFunction(func);
}

bool GUIManager::ExecuteOnResizeMainWindow() {
	LOCKCLASS lockClass(lockGUIManager);
	if (!onResizeMainWindow.IsExecutable())
		return false;
	onResizeMainWindow.Execute(false);
	return true;
}

bool GUIManager::ExecuteOnSetPosition(Window* wnd) {
	LOCKCLASS lockClass(lockGUIManager);
	if (windows.find(wnd) == windows.end())
		return false;
	GUISignals::iterator it = onSetPosition.find(wnd);
	if (it == onSetPosition.end() || !it->second.IsExecutable())
		return false;
	it->second.Execute(false);
	return true;
}

bool GUIManager::ExecuteOnSetSize(Window* wnd) {
	LOCKCLASS lockClass(lockGUIManager);
	if (windows.find(wnd) == windows.end())
		return false;
	GUISignals::iterator it = onSetSize.find(wnd);
	if (it == onSetSize.end() || !it->second.IsExecutable())
		return false;
	it->second.Execute(false);
	return true;
}

void GUIManager::ClearActionsOnResizeMainWindow() {
	LOCKCLASS lockClass(lockGUIManager);
	onResizeMainWindow.Clear();
}

void GUIManager::ClearActionsOnSetPosition(Window* wnd) {
	LOCKCLASS lockClass(lockGUIManager);
	if (windows.find(wnd) == windows.end())
		return;
	onSetPosition.erase(wnd);
}

void GUIManager::ClearActionsOnSetSize(Window* wnd) {
	LOCKCLASS lockClass(lockGUIManager);
	if (windows.find(wnd) == windows.end())
		return;
	onSetSize.erase(wnd);
}

void GUIManager::React(Window* other, GUI_ACTIONS reaction, int dx, int dy, GUIConnection* connection) {
	switch (reaction) {
		case GUIACTION_MOVE_TOP:
		case GUIACTION_MOVE_BOTTOM:
			other->SetPosition(other->posX, other->posY + dy, connection, false);
			break;
		case GUIACTION_MOVE_LEFT:
		case GUIACTION_MOVE_RIGHT:
			other->SetPosition(other->posX + dx, other->posY, connection, false);
			break;
		case GUIACTION_RESIZE_TOP:
			other->SetSize(other->width, dy - other->height, connection, false);
			other->SetPosition(other->posX, other->posY + dy, connection, false);
			break;
		case GUIACTION_RESIZE_BOTTOM:
			other->SetSize(other->width, other->height + dy, connection, false);
			break;
		case GUIACTION_RESIZE_LEFT:
			other->SetSize(dx - other->width, other->height, connection, false);
			other->SetPosition(other->posX + dx, other->posY, connection, false);
			break;
		case GUIACTION_RESIZE_RIGHT:
			other->SetSize(other->width + dx, other->height, connection, false);
			break;
		default:
			break;
	}
}

namespace {

// Which reactions have an effect: a move only of the same axis or a resize of that axis.
bool VerticalReaction(GUI_ACTIONS reaction) {
	return reaction == GUIACTION_MOVE_TOP || reaction == GUIACTION_MOVE_BOTTOM ||
		reaction == GUIACTION_RESIZE_TOP || reaction == GUIACTION_RESIZE_BOTTOM;
}

bool HorizontalReaction(GUI_ACTIONS reaction) {
	return reaction == GUIACTION_MOVE_LEFT || reaction == GUIACTION_MOVE_RIGHT ||
		reaction == GUIACTION_RESIZE_LEFT || reaction == GUIACTION_RESIZE_RIGHT;
}

}

void GUIManager::Propagate(Window* wnd, int dx, int dy, GUIConnection* excludeConnection,
	const std::function<bool(GUI_ACTIONS trigger, GUI_ACTIONS reaction)>& fires) {
	LOCKCLASS lockClass(lockGUIManager);
	if (windows.find(wnd) == windows.end())
		return;

	propagating.insert(wnd);
	GUIConnectionsSet links = GetConnections(wnd);
	for (GUIConnectionsSet::iterator it = links.begin(); it != links.end(); it++) {
		GUIConnection* connection = *it;
		if (connection == excludeConnection)
			continue;
		// A reaction may have released the link.
		if (GetConnections(wnd).count(connection) == 0)
			continue;
		Window* other = connection->GetOtherWindow(wnd);
		if (!other || propagating.count(other))
			continue;
		GUIActionsMap pairs = connection->GetActions(wnd);
		for (GUIActionsMap::iterator pair = pairs.begin(); pair != pairs.end(); pair++) {
			if (fires(pair->first, pair->second))
				React(other, pair->second, dx, dy, connection);
		}
	}
	propagating.erase(wnd);
}

void GUIManager::OnWindowChangePosition(Window* wnd, int dx, int dy, GUIConnection* excludeConnection) {
	Propagate(wnd, dx, dy, excludeConnection, [dx, dy](GUI_ACTIONS trigger, GUI_ACTIONS reaction) {
		// The move reactions of the table are those whose direction matches the axis.
		if (trigger == GUIACTION_MOVE_TOP && dy < 0)
			return reaction != GUIACTION_MOVE_BOTTOM && VerticalReaction(reaction);
		if (trigger == GUIACTION_MOVE_BOTTOM && dy > 0)
			return reaction != GUIACTION_MOVE_TOP && VerticalReaction(reaction);
		if (trigger == GUIACTION_MOVE_LEFT && dx < 0)
			return reaction != GUIACTION_MOVE_RIGHT && HorizontalReaction(reaction);
		if (trigger == GUIACTION_MOVE_RIGHT && dx > 0)
			return reaction != GUIACTION_MOVE_LEFT && HorizontalReaction(reaction);
		return false;
	});
}

void GUIManager::OnWindowChangeSize(Window* wnd, int dx, int dy, bool negative, GUIConnection* excludeConnection) {
	Propagate(wnd, dx, dy, excludeConnection, [dx, dy, negative](GUI_ACTIONS trigger, GUI_ACTIONS reaction) {
		if (trigger == GUIACTION_RESIZE_TOP && dy != 0 && negative)
			return reaction != GUIACTION_MOVE_BOTTOM && VerticalReaction(reaction);
		if (trigger == GUIACTION_RESIZE_BOTTOM && dy != 0 && !negative)
			return reaction != GUIACTION_MOVE_TOP && VerticalReaction(reaction);
		if (trigger == GUIACTION_RESIZE_LEFT && dx != 0 && negative)
			return reaction != GUIACTION_MOVE_RIGHT && HorizontalReaction(reaction);
		if (trigger == GUIACTION_RESIZE_RIGHT && dx != 0 && !negative)
			return reaction != GUIACTION_MOVE_LEFT && HorizontalReaction(reaction);
		return false;
	});
}

// ---- Default layout and GUI keys ----
#include "game/game.h"
#include "media/input.h"
#include "core/tools.h"

void GUIManager::MakeGUI() {
	Game* game = Game::game;
	Windows* wnds = Windows::wnds;
	if (!game || !wnds)
		return;

	// A second layout in one session (the server may announce the player again) replaces the
	// maker of the first and its actions on a resize of the client: kept, one more would pile
	// up on every announcement.
	ClearActionsOnResizeMainWindow();
	if (guiMaker)
		delete_debug(guiMaker, M_PLACE);
	guiMaker = new(M_PLACE) LuaScript;
	if (guiMaker->OpenScript(LuaScript::GetFilePath("makegui", false))) {
		guiMaker->Execute("main", LuaScript::ConvertArgs(""), false);
		return;
	}

	// The status window and the hot-key bar first: their widths are the margins of the rest.
	if (!game->GetWindowStatus())
		wnds->OpenWindow(WND_STATUS, game);
	if (!game->GetWindowHotkeys())
		wnds->OpenWindow(WND_HOTKEYS, game);
	if (!game->GetWindowGame())
		wnds->OpenWindow(WND_GAME, game);
	if (!game->GetWindowConsole())
		wnds->OpenWindow(WND_CONSOLE, game);
	if (!game->GetWindowInventory())
		wnds->OpenWindow(WND_INVENTORY, game);

	Window* gameWnd = game->GetWindowGame();
	Window* console = game->GetWindowConsole();
	if (!gameWnd || !console)
		return;

	// The border between the game view and the console moves as one. A resize of the
	// game view's bottom edge is followed by the size action below, which already puts
	// the console under it; a link reaction on top of that would move the console twice.
	GUIConnection* link = AddConnection(gameWnd, console);
	if (link) {
		link->SetAction(gameWnd, GUIACTION_RESIZE_LEFT, GUIACTION_RESIZE_LEFT);
		link->SetAction(gameWnd, GUIACTION_RESIZE_RIGHT, GUIACTION_RESIZE_RIGHT);
		link->SetAction(console, GUIACTION_RESIZE_TOP, GUIACTION_RESIZE_BOTTOM);
		link->SetAction(console, GUIACTION_RESIZE_LEFT, GUIACTION_RESIZE_LEFT);
		link->SetAction(console, GUIACTION_RESIZE_RIGHT, GUIACTION_RESIZE_RIGHT);
		link->SetAction(console, GUIACTION_MOVE_TOP, GUIACTION_RESIZE_BOTTOM);
		link->SetAction(console, GUIACTION_MOVE_BOTTOM, GUIACTION_RESIZE_BOTTOM);
	}

	POINT size = wnds->GetWindowSize();
	gameWnd->SetMinSize(0, 100);
	gameWnd->SetMaxSize(0, size.y - 100);
	console->SetMinSize(0, 100);
	console->SetMaxSize(0, size.y - 100);

	AddActionOnResizeMainWindow([wnds] { wnds->FitGameWindow(); });
	AddActionOnSetSize(gameWnd, [wnds] { wnds->MatchGameWindows(); });
}

namespace {

// Ctrl with a letter gives the letter's control code.
struct GUIKeyToggle {
	int32_t keyChar;
	WINDOW_TYPE kind;
};

const GUIKeyToggle GUI_KEY_TOGGLES[] = {
	{ 13, WND_MINIMAP },
	{ 9, WND_INVENTORY },
	{ 19, WND_STATISTICS },
	{ 2, WND_BATTLE },
	{ 14, WND_VIPLIST },
	{ 26, WND_BOT },
	{ 8, WND_OLDHOTKEYS },
};

}

bool GUIManager::CheckGUIKey(Keyboard* keyboard) {
	// The key script belongs to the session, whose end deletes it under the controller's
	// lock: it is looked up, made and run under that lock and the window list's, and only
	// while the game goes on, so that none is made for a session that has ended.
	LOCKCLASS lockGame(Game::lockGame);
	LOCKCLASS lockWindows(Windows::lockWindows);
	Game* game = Game::game;
	Windows* wnds = Windows::wnds;
	if (!game || !wnds || !keyboard || game->GetGameState() != GAME_LOGGEDTOGAME)
		return false;
	GUIManager* manager = wnds->GetGUIManager();

	// The script is looked for once per session; without it the built-in keys apply.
	bool fresh = false;
	if (!manager->guiKeyChecker) {
		manager->guiKeyChecker = new(M_PLACE) LuaScript;
		fresh = manager->guiKeyChecker->OpenScript(LuaScript::GetFilePath("checkguikey", false));
	}
	if (fresh || manager->guiKeyChecker->IsLoaded()) {
		// Scripts get objects as handles of the registry, which their key queries check.
		LuaArgs args;
		args.push_back(value2str((int64_t)LuaScript::RegisterHandle(keyboard, Keyboard::luaKind)));
		return manager->guiKeyChecker->Execute("main", args, false);
	}

	if (!keyboard->key[17])
		return false;
	for (size_t i = 0; i < sizeof(GUI_KEY_TOGGLES) / sizeof(GUI_KEY_TOGGLES[0]); i++) {
		const GUIKeyToggle& toggle = GUI_KEY_TOGGLES[i];
		if (keyboard->keyChar != toggle.keyChar)
			continue;
		// Ctrl+S with Caps Lock on is left to the main loop.
		if (toggle.kind == WND_STATISTICS && keyboard->capsLock)
			return false;
		// An open window of the kind closes through its queued close, otherwise one opens.
		game->onMakeAction(wnds, NULL, ACTION_OPENWINDOW, (void*)(uintptr_t)toggle.kind);
		return true;
	}
	switch (keyboard->keyChar) {
		case 15:
			game->PlayerRequestChannels();
			return true;
		case 17:
			game->PlayerRequestQuestLog();
			return true;
		case 11:
			game->PlayerRequestSpells();
			return true;
		default:
			return false;
	}
}
// ---- end of default layout and GUI keys ----
