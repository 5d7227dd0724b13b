// The in-game frame: the game view, the console under it, the status bar at the
// left edge and the hot-key bar at the right edge. They are docked: no title bar,
// no close icon, always drawn as active, and each is known to the window-link
// manager and to the controller while it is open.

#include "windows/catalogue.h"

#include <boost/bind/bind.hpp>

#include "core/allocator.h"
#include "game/channel.h"
#include "game/cooldowns.h"
#include "game/status.h"
#include "gui/guimanager.h"
#include "media/icons.h"

namespace {

// What the four frame windows share once they are built: the link manager lets go
// of the window when it closes, and the window joins the list and the manager.
void AddFrameWindow(Windows* wnds, Window* wnd) {
	GUIManager* manager = wnds->GetGUIManager();
	wnd->AddCloseFunction(boost::bind(&GUIManager::RemoveWindow, manager, wnd));
	wnds->AddWindow(wnd);
	manager->AddWindow(wnd);
}

int WidthOf(Window* wnd) {
	return (wnd ? wnd->width : 0);
}

int HeightOf(Window* wnd) {
	return (wnd ? wnd->height : 0);
}

}

Window* WindowCatalogue::OpenGameWindow(Windows* wnds, Game* game) {
	POINT screen = wnds->GetWindowSize();

	WindowLayout layout;
	// The content follows the window: it has no scrollable size of its own.
	Window* wnd = layout.OpenSized(wnds, WND_GAME, PLACE_OWN, LIMIT_NONE, false);
	if (!wnd)
		return NULL;

	// Without stretching the view may grow wider but never taller than its layout.
	wnd->SetMinSize(80, 60);
	wnd->SetMaxSize(65535, Game::options.dontStrech ? wnd->height : 65535);

	Window* status = game->GetWindowStatus();
	Window* hotkeys = game->GetWindowHotkeys();
	Window* console = game->GetWindowConsole();
	wnd->SetPosition(WidthOf(status), HeightOf(console), NULL, false);

	WindowElementPlayground* view = new(M_PLACE) WindowElementPlayground;
	view->Create(0, 0, 0, 480, 352, game, layout.wndTemplate);
	view->SetLocks(true, true);
	wnd->AddElement(view);
	// In the window the view fits the content area at the map's proportion.
	view->SetSize((unsigned short)layout.width, (unsigned short)layout.height);

	AddFrameWindow(wnds, wnd);

	if (Game::options.fixedPositions) {
		// The game view takes what the two bars and one column of panels leave.
		int width = screen.x - WidthOf(status) - WidthOf(hotkeys) - wnds->GetWindowWidth(WND_INVENTORY);
		wnd->SetSize(width, wnd->height);
	}

	game->SetWindowGame(wnd);
	return wnd;
}

Window* WindowCatalogue::OpenConsoleWindow(Windows* wnds, Game* game) {
	POINT screen = wnds->GetWindowSize();

	WindowLayout layout;
	Window* wnd = layout.OpenSized(wnds, WND_CONSOLE, PLACE_OWN, LIMIT_NONE, false);
	if (!wnd)
		return NULL;

	wnd->SetMinSize(80, 100);
	wnd->SetMaxSize(65535, 0);

	WindowElementTab* tabs = new(M_PLACE) WindowElementTab;
	tabs->Create(0, 0, 0, 0, 0, false, false, layout.wndTemplate);
	tabs->ApplyElementINI(layout.ini, "CONSOLE_TAB");
	tabs->SetLocks(true, true);
	game->SetConsoleTab(tabs);

	WindowElementTextarea* cmdLine = layout.NewField("CONSOLE_COMMAND", ALIGN_V_BOTTOM);
	cmdLine->SetLocks(true, false);
	// The text goes to the tab that is active when Enter is pressed.
	game->BindCommandLine(wnds, cmdLine, tabs);

	WindowElementButton* channels = new(M_PLACE) WindowElementButton;
	channels->Create(ALIGN_H_RIGHT | ALIGN_V_BOTTOM, BUTTON_NORMAL, 0, 0, 0, 0, layout.wndTemplate);
	channels->ApplyElementINI(layout.ini, "BUTTON_CHANNELS");
	channels->SetImage(Icons::GetButtonIcon(1));
	channels->SetAction(boost::bind(&Game::onMakeAction, game, wnds, wnd, (uint8_t)ACTION_CHANNELS, (void*)NULL));

	wnd->AddElement(tabs);
	wnd->AddElement(cmdLine);
	wnd->AddElement(channels);

	AddFrameWindow(wnds, wnd);

	// Under the game view, as wide as it, down to the bottom of the main window.
	Window* view = game->GetWindowGame();
	Window* status = game->GetWindowStatus();
	int width = (view ? view->width : wnd->width);
	int height = screen.y - HeightOf(view);
	wnd->SetSize(width, height);
	wnd->SetPosition(WidthOf(status), HeightOf(view), NULL, false);

	game->SetCmdLine(cmdLine);
	game->SetWindowConsole(wnd);

	std::list<std::string> none;
	game->OpenChannel(CHANNEL_DEFAULT, GetText("CHANNEL_DEFAULT"), none, none, false);
	game->OpenChannel(CHANNEL_SERVER_LOG, GetText("CHANNEL_SERVER_LOG"), none, none, false);
	return wnd;
}

Window* WindowCatalogue::OpenStatusWindow(Windows* wnds, Game* game) {
	POINT screen = wnds->GetWindowSize();

	WindowLayout layout;
	if (!layout.Open(wnds, WND_STATUS))
		return NULL;

	Window* wnd = layout.NewWindow();
	wnd->SetIntSize(32, 250);
	wnd->AdjustSize();
	wnd->SetPosition(0, 0, NULL, false);

	WindowElementContainer* groups = new(M_PLACE) WindowElementContainer;
	groups->Create(0, 0, 0, 32, 128, false, false, layout.wndTemplate);

	WindowElementContainer* spells = new(M_PLACE) WindowElementContainer;
	spells->Create(0, 0, 139, 32, 111, false, false, layout.wndTemplate);
	spells->SetLocks(false, true);

	WindowElementImage* separator = new(M_PLACE) WindowElementImage;
	separator->Create(0, 0, 128, &layout.wndTemplate->tempScrollBar.m, layout.wndTemplate);

	// Kept at the bottom edge: the model places its icons there.
	WindowElementContainer* conditions = new(M_PLACE) WindowElementContainer;
	conditions->Create(ALIGN_V_BOTTOM, 0, 139, 32, 111, false, false, layout.wndTemplate);

	wnd->AddElement(groups);
	wnd->AddElement(spells);
	wnd->AddElement(separator);
	wnd->AddElement(conditions);

	Cooldowns* cooldowns = game->GetCooldowns();
	if (cooldowns) {
		cooldowns->SetContainerGroup(groups);
		cooldowns->SetContainerSpell(spells);
		wnd->AddCloseFunction(boost::bind(&Cooldowns::ReleaseContainer, cooldowns, GUIObjects::GetID(groups)));
		wnd->AddCloseFunction(boost::bind(&Cooldowns::ReleaseContainer, cooldowns, GUIObjects::GetID(spells)));
		cooldowns->UpdateContainerGroup();
		cooldowns->UpdateContainerSpell();
	}

	ShowModelIn(wnd, conditions, game->GetStatus());

	// The width is fixed, the height free; it starts as high as the main window.
	wnd->SetSize(wnd->width, screen.y);
	wnd->SetMinSize(wnd->width, 32);
	wnd->SetMaxSize(wnd->width, 0);

	AddFrameWindow(wnds, wnd);
	game->SetWindowStatus(wnd);
	return wnd;
}

Window* WindowCatalogue::OpenHotkeysWindow(Windows* wnds, Game* game) {
	POINT screen = wnds->GetWindowSize();

	WindowLayout layout;
	if (!layout.Open(wnds, WND_HOTKEYS))
		return NULL;

	Window* wnd = layout.NewWindow();
	wnd->SetScrollAlwaysVisible(false, true);
	// 48 slots of 32 pixels; a main window lower than that scrolls the bar.
	wnd->SetIntSize(32, 32 * HOTKEYS_NUMBER);
	wnd->AdjustSize();
	wnd->SetSize(wnd->width, screen.y);
	wnd->SetMinSize(wnd->width, 32);
	wnd->SetMaxSize(wnd->width, 0);

	for (int i = 0; i < HOTKEYS_NUMBER; i++) {
		WindowElementItemContainer* slot = new(M_PLACE) WindowElementItemContainer;
		slot->Create(0, 0, 32 * i, 32, 32, NULL, layout.wndTemplate);
		slot->SetHotKey(game->GetHotKey(i));
		slot->SetSlot((unsigned short)i);
		wnd->AddElement(slot);
	}

	wnd->SetPosition(screen.x - wnd->width, 0, NULL, false);

	AddFrameWindow(wnds, wnd);
	game->SetWindowHotkeys(wnd);
	return wnd;
}
