// A randomized run of the window manager: on the real catalogue with the committed layout
// files and skin, drawn by the tests' renderer, it opens and closes windows of every kind
// (also by scripts), drags and resizes them, docks panels, presses buttons and types through
// the dispatch the client uses, runs scripts' timers, and ends and starts sessions with a
// controller of fakes. After every action it checks that the window list, the objects'
// numbers, the mouse holder and the controller's windows agree. On the software device it
// also shows the frames, and checks every second one, drawn only where it differs from the
// frame before, against the same frame drawn whole, on one drawing thread or on its threads
// by the seed.
//
// Every run is drawn from its seed. The normal run plays a few seeds for a fixed number of
// actions. VELMORA_RANDOM_SEED and VELMORA_RANDOM_SECONDS play one seed for as long as
// asked (tools/random-windows.sh plays seed after seed), VELMORA_RANDOM_ACTIONS for that
// many actions at most; VELMORA_RANDOM_LOG names a file
// that gets every action as it starts, so that a run that hangs leaves what it did.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include "core/allocator.h"
#include "core/logger.h"
#include "core/luascript.h"
#include "core/realtime.h"
#include "game/battle.h"
#include "game/bot.h"
#include "game/cooldowns.h"
#include "game/craftbox.h"
#include "game/questlog.h"
#include "game/shop.h"
#include "game/status.h"
#include "game/trade.h"
#include "game/viplist.h"
#include "media/input.h"
#include "platform/d3d9/batch.h"
#include "platform/d3d9/d3d9.h"
#include "platform/keys.h"
#include "net/network.h"
#include "net/protocol.h"
#include "support/mouse_messages.h"
#include "support/catalogue_picture.h"
#include "support/recording_protocol.h"
#include "windows/catalogue.h"
#include "world/container.h"
#include "world/creature.h"
#include "world/map.h"
#include "world/minimap.h"
#include "world/outfit.h"
#include "world/player.h"
#include "world/thing.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define RANDOM_WINDOWS_DEATH_CALLBACK 1
#include <sanitizer/common_interface_defs.h>
#endif
#endif

namespace {

// The kinds of action the run draws from, with their weights.
enum ActionKind {
	OPEN_KIND,
	KILL_WINDOW,
	CLOSE_BY_ICON_OR_ESCAPE,
	SCRIPT_OPEN,
	SCRIPT_CLOSE,
	SCRIPT_WINDOW,
	SCRIPT_TIMER_RUN,
	SCRIPT_TIMER_STOP,
	MOVE_CURSOR,
	CLICK_ELEMENT,
	PRESS_OR_RELEASE,
	RIGHT_CLICK,
	DOUBLE_CLICK,
	CLICK_IN_COLUMN,
	DRAG_IN_COLUMN,
	WHEEL,
	DRAG_HEADER,
	DRAG_EDGE,
	DRAG_EDGE_SNAPPING,
	DRAG_TO_COLUMN,
	TYPE_TEXT,
	SPECIAL_KEY,
	SHORTCUT,
	MODEL_EVENT,
	SESSION_CHANGE,
	FRAMES,
	ACTION_KINDS
};

struct ActionKindInfo {
	const char* name;
	int weight;
};

const ActionKindInfo ACTION_INFO[ACTION_KINDS] = {
	{ "open a kind", 8 },
	{ "kill a window", 3 },
	{ "close by icon or Esc", 3 },
	{ "script openWindow", 4 },
	{ "script closeWindow/killWindow", 4 },
	{ "script window", 2 },
	{ "script timer run", 2 },
	{ "script timer stop", 2 },
	{ "move the cursor", 4 },
	{ "click an element", 14 },
	{ "press or release", 3 },
	{ "right click", 3 },
	{ "double click", 2 },
	// A click that folds or moves a panel of a side column shifts the column, which may close
	// the window that the dispatch goes on using as the one under the cursor. The other
	// clicks leave the panels of the columns alone.
	{ "click on a panel in a side column", 4 },
	{ "drag a panel of a side column", 4 },
	{ "wheel", 2 },
	{ "drag a header", 6 },
	{ "drag an edge with Shift", 3 },
	// The snap of a dragged edge reads the list of the window's docked neighbours after the
	// resize, which may have closed a window and with it freed that list.
	{ "drag an edge that snaps", 3 },
	{ "drag into a side column", 4 },
	{ "type text", 5 },
	{ "special key", 5 },
	{ "shortcut", 2 },
	{ "model event", 3 },
	{ "end or start a session", 1 },
	{ "frames", 2 },
};

// The software device draws every second pair of seeds on one thread, each draw as
// it is made, and the others on its threads, as kept draws.
bool OneDrawingThread(uint32_t seed) {
	return ((seed >> 1) & 1) != 0;
}

std::string Env(const char* name) {
	const char* value = getenv(name);
	return value ? value : "";
}

// What a run did last, for the report of a failure or a crash.
struct ActionLog {
	uint32_t seed = 0;
	uint64_t count = 0;
	std::deque<std::string> last;
	FILE* file = nullptr;

	void Add(const std::string& line) {
		count++;
		last.push_back(std::to_string(count) + ": " + line);
		if (last.size() > 40)
			last.pop_front();
		if (file) {
			fprintf(file, "seed %u action %llu: %s\n", seed, (unsigned long long)count, line.c_str());
			fflush(file);
		}
	}

	std::string Report() const {
		std::string text = "seed " + std::to_string(seed) + " (VELMORA_RANDOM_SEED=" + std::to_string(seed) +
			"), " + std::to_string(count) + " actions; the last ones:\n";
		for (const std::string& line : last)
			text += "  " + line + "\n";
		return text;
	}
};

ActionLog* currentLog = nullptr;

#ifdef RANDOM_WINDOWS_DEATH_CALLBACK
// A sanitizer's report ends the process: the seed and the last actions go out before it.
void PrintLastActions() {
	if (currentLog)
		fprintf(stderr, "\nRandom window run stopped by a sanitizer, %s", currentLog->Report().c_str());
}
#endif

class RandomWindows : public CataloguePicture {
protected:
	void SetUp() override {
		CataloguePicture::SetUp();
		if (HasFatalFailure())
			return;
		savedAdmin = Game::adminOptions;
		savedLayoutFile = Windows::layoutFile;
		savedLookup = Client::lookup;
		savedPath = Env("PATH");
		savedData = Game::dataLocation.Get();
		savedFiles = Game::filesLocation.Get();
		// No name is looked up and no desktop program started, whatever a button asks for.
		Client::lookup = [](const std::string&, const std::string&, boost::system::error_code& error) {
			error = boost::asio::error::host_not_found;
			return boost::asio::ip::tcp::resolver::results_type();
		};
		setenv("PATH", "/nonexistent", 1);
		Windows::layoutFile = "templates/random-gui.ini";

		wnds->SetMouse(&mouse);
		game->SetMouse(&mouse);
		game->SetKeyboard(&keyboard);
		map = new(M_PLACE) Map();
		map->SetMiniMap(&minimap);
		map->SetBattle(&battle);
		game->SetMap(map);
		game->SetPlayer(&player);
		game->SetVIPList(&viplist);
		game->SetBot(&bot);
		game->SetStatus(&status);
		game->SetCooldowns(&cooldowns);
		game->SetQuestLog(&questlog);
		game->SetCraftBox(&craftbox);
		game->SetShop(&shop);
		game->SetTrade(&trade);
		protocol = new(M_PLACE) RecordingProtocol(game);
		game->SetProtocol(protocol);

		WriteTestFile("scripts/randomwnd.lua",
			// The timers fire on threads of their own, at times the run does not choose:
			// what they change leaves the list as it is, so that a seed plays the same again.
			"function fired(t) local w = getWindowByTitle('Script')\n"
			"  if w then setWindowParam(w, 'title', 'Script') end end\n"
			"function closed(t) openWindow(WND_MESSAGE) end\n");
		L = luaL_newstate();
		luaL_openlibs(L);
		LuaScript::RegisterFunctions(L);
		ASSERT_EQ(Lua("timers = {}"), "");

#ifdef RANDOM_WINDOWS_DEATH_CALLBACK
		__sanitizer_set_death_callback(&PrintLastActions);
#endif
		std::string logPath = Env("VELMORA_RANDOM_LOG");
		if (!logPath.empty())
			log.file = fopen(logPath.c_str(), "a");
		currentLog = &log;
		startOptions = Game::options;
	}

	void TearDown() override {
		d3d9::SetDrawThreads(0);
		currentLog = nullptr;
#ifdef RANDOM_WINDOWS_DEATH_CALLBACK
		__sanitizer_set_death_callback(nullptr);
#endif
		if (log.file)
			fclose(log.file);
		log.file = nullptr;
		if (L)
			lua_close(L);
		L = nullptr;
		if (wnds) {
			// Scripts first: their actions may still be bound to windows.
			LuaScript::ClearLuaScriptStates();
			LuaScript::ClearFiles();
			{
				LOCKCLASS lockGame(Game::lockGame);
				wnds->CloseWindows(WND_ALL, true);
			}
			// A login that a button started ends on its own: its lookup fails at once.
			for (int i = 0; i < 500 && Game::IsLoginRunning(); i++)
				std::this_thread::sleep_for(std::chrono::milliseconds(10));
			EXPECT_FALSE(Game::IsLoginRunning());
			game->ReplaceProtocol(NULL, false);
			game->SetTrade(NULL);
			game->SetShop(NULL);
			game->SetCraftBox(NULL);
			game->SetQuestLog(NULL);
			game->SetCooldowns(NULL);
			game->SetStatus(NULL);
			game->SetBot(NULL);
			game->SetVIPList(NULL);
			game->SetPlayer(NULL);
			game->SetMap(NULL);
			game->SetMouse(NULL);
			game->SetKeyboard(NULL);
			wnds->SetMouse(NULL);
			mouse.SetHolder(0, 0, HOLDER_NONE, NULL, NULL, NULL);
		}
		if (map) {
			map->SetMiniMap(NULL);
			map->SetBattle(NULL);
			delete_debug(map, M_PLACE);
			map = nullptr;
		}
		battle.ClearBattle();
		for (Creature* creature : creatures)
			delete_debug(creature, M_PLACE);
		creatures.clear();
		CataloguePicture::TearDown();
		// The shared clock reads the real time again.
		RealTime().Calculate();
		Game::dataLocation = savedData;
		Game::filesLocation = savedFiles;
		Game::adminOptions = savedAdmin;
		Windows::layoutFile = savedLayoutFile;
		Client::lookup = savedLookup;
		setenv("PATH", savedPath.c_str(), 1);
	}

	// ---- The run ----

	// Plays one seed, for a number of actions or until the time is up; false once an
	// invariant broke (the failure says which, with the last actions).
	bool Play(uint32_t seed, uint64_t actions, double seconds) {
		rng.seed(seed);
		log.seed = seed;
		log.count = 0;
		log.last.clear();
		std::vector<int> weights;
		for (int i = 0; i < ACTION_KINDS; i++)
			weights.push_back(ACTION_INFO[i].weight);
		std::discrete_distribution<int> pick(weights.begin(), weights.end());

		// Each seed starts from the same options and an empty table of the script's timers,
		// so that it plays the same alone as after other seeds.
		Game::options = startOptions;
		Lua("timers = {}");
		wallClock = (time_lt)std::chrono::duration_cast<std::chrono::milliseconds>(
			std::chrono::system_clock::now().time_since_epoch()).count();
		Game::options.fixedPositions = Chance(2);
		Game::options.classicControls = Chance(2);
		if (AD2D_Window::_mode == API_DIRECT3D)
			d3d9::SetDrawThreads(OneDrawingThread(seed) ? 1 : 0);
		LoginScreen();
		if (!Holds("the start"))
			return false;
		auto start = std::chrono::steady_clock::now();
		while (true) {
			if (actions && log.count >= actions)
				break;
			if (seconds > 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= seconds)
				break;
			Do((ActionKind)pick(rng));
			// A login a button started ends at once (no name is found); its message comes
			// with the next frame, whatever the machine's speed.
			for (int i = 0; i < 500 && Game::IsLoginRunning(); i++)
				std::this_thread::sleep_for(std::chrono::milliseconds(10));
			Frame();
			if (!Holds("the frame"))
				return false;
		}
		log.Add("the run ends: back to the login screen");
		LoginScreen();
		Frame();
		return Holds("the end");
	}

	// The invariants after a step; a failure names the step.
	bool Holds(const std::string& after) {
		std::string broken = Invariants();
		if (broken.empty())
			broken = pictureFault;
		pictureFault.clear();
		if (broken.empty())
			return true;
		ADD_FAILURE() << "After " << after << ": " << broken << "\n" << log.Report();
		return false;
	}

	std::string Invariants() {
		LOCKCLASS lockGame(Game::lockGame);
		LOCKCLASS lockClass(Windows::lockWindows);
		WindowsList list = wnds->GetWindowsList();
		std::set<Window*> listed;
		std::set<uint32_t> numbers;
		for (Window* wnd : list) {
			if (!listed.insert(wnd).second)
				return "a window is listed twice";
			if (!numbers.insert(wnd->objectID).second)
				return "two listed windows share the number " + std::to_string(wnd->objectID);
			if (GUIObjects::FindWindow(wnd->objectID) != wnd)
				return "the window " + std::to_string(wnd->objectID) + " is not found by its number";
			if (!wnds->IsOnList(wnd))
				return "a window of the list's copy is not on the list";
			std::string elements = ElementInvariants(wnd, &wnd->wndContainer);
			if (!elements.empty())
				return "window " + std::to_string(wnd->objectID) + " (kind " + std::to_string(wnd->wndType) + "): " + elements;
			if (wnd->activeElement && !wnd->wndContainer.Holds(wnd->activeElement))
				return "window " + std::to_string(wnd->objectID) + " has a focus outside it";
			if (wnd->activeElement && GUIObjects::FindElement(wnd->activeElement->objectID) != wnd->activeElement)
				return "window " + std::to_string(wnd->objectID) + " has a focus that is gone";
			for (ConnectedWindowsMap::iterator it = wnd->connectedWindows.begin(); it != wnd->connectedWindows.end(); ++it)
				if (!GUIObjects::GetID(it->first))
					return "window " + std::to_string(wnd->objectID) + " is docked to a window that is gone";
		}
		struct Docked { const char* name; Window* wnd; WINDOW_TYPE kind; };
		const Docked docked[] = {
			{ "game view", game->GetWindowGame(), WND_GAME }, { "console", game->GetWindowConsole(), WND_CONSOLE },
			{ "status", game->GetWindowStatus(), WND_STATUS }, { "hot keys", game->GetWindowHotkeys(), WND_HOTKEYS },
			{ "minimap", game->GetWindowMiniMap(), WND_MINIMAP }, { "inventory", game->GetWindowInventory(), WND_INVENTORY },
			{ "statistics", game->GetWindowStatistics(), WND_STATISTICS }, { "battle", game->GetWindowBattle(), WND_BATTLE },
			{ "VIP list", game->GetWindowVIPList(), WND_VIPLIST },
		};
		for (const Docked& d : docked)
			if (d.wnd && !listed.count(d.wnd))
				return std::string("the controller's ") + d.name + " window is not listed";
		for (Window* wnd : wnds->GetGUIManager()->GetWindows())
			if (!listed.count(wnd))
				return "the link manager names a window that is not listed";
		{
			LOCKCLASS lockContainers(ContainerWindow::lockContainerWindow);
			for (ContainerWindowsMap::iterator it = ContainerWindow::containers.begin(); it != ContainerWindow::containers.end(); ++it)
				if (!listed.count((Window*)it->second))
					return "the container window " + std::to_string(it->first) + " is registered but not listed";
		}
		HOLDER holder = mouse.GetHolder();
		if (holder.type != HOLDER_NONE && !wnds->HolderNamesLiveObjects(holder))
			return "the mouse holder (kind " + std::to_string(holder.type) + ") names what is gone";
		if (holder.window && !listed.count((Window*)holder.window))
			return "the mouse holder names a window that is not listed";
		return "";
	}

	std::string ElementInvariants(Window* wnd, WindowElementContainer* container) {
		for (WindowElement* element : container->elements) {
			if (!element)
				return "a null element";
			if (GUIObjects::FindElement(element->objectID) != element)
				return "an element is not found by its number";
			if (element->window != wnd)
				return "an element names another window";
			if (element->parent != container)
				return "an element names another parent";
			if (WindowElementContainer* inner = dynamic_cast<WindowElementContainer*>(element)) {
				std::string broken = ElementInvariants(wnd, inner);
				if (!broken.empty())
					return broken;
			}
		}
		return "";
	}

	// One frame of the main loop after the window messages: tasks, animations, the held
	// press, the queued window actions, and the picture.
	void Frame() {
		Game::ExecuteTasks();
		// Frames of 16 ms on a clock of the run's own: animations, countdowns and the
		// timers' stop times move with the actions, not with the machine's speed.
		wallClock += 16;
		frameClock += 16;
		realTime.Calculate(wallClock, frameClock);
		wnds->CheckAnimations(mouse, keyboard, realTime);
		wnds->CheckHolder(mouse, keyboard, realTime, false);
		wnds->CheckWindowActions(mouse);
		DrawPicture();
		if (AD2D_Window::_mode == API_DIRECT3D)
			ShowAndCompare();
		// The quit and close messages that buttons post have no loop here to end.
		DrainMessages();
	}

	// The frame's picture: the windows over a cleared frame buffer.
	void DrawPicture() {
		renderer->ClearBuffers();
		wnds->Print();
		renderer->SetViewport(0, 0, width, height);
	}

	// The software device shows a frame by drawing only where its draws differ from
	// the frame shown before. Every second frame is shown so, then drawn and shown
	// again whole: the two pictures must be the same to the bit, whatever the windows
	// did since the frame before. A frame drawn whole leaves the device nothing to
	// compare the next with, which is then drawn whole too: it is not checked.
	void ShowAndCompare() {
		renderer->SwapBuffers();
		if (++framesShown % 2 != 0)
			return;
		std::vector<uint8_t> kept = BackPicture();
		d3d9::RedrawWholeFrames(true);
		DrawPicture();
		renderer->SwapBuffers();
		d3d9::RedrawWholeFrames(false);
		std::vector<uint8_t> whole = BackPicture();
		if (kept.empty() || kept.size() != whole.size()) {
			pictureFault = "the back buffer cannot be read, or changed its size between the two drawings";
			return;
		}
		size_t differ = 0;
		int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
		for (size_t i = 0; i < kept.size(); i += 4) {
			if (memcmp(&kept[i], &whole[i], 3) == 0)
				continue;
			int x = (int)(i / 4 % width), y = (int)(i / 4 / width);
			differ++;
			left = std::min(left, x);
			top = std::min(top, y);
			right = std::max(right, x);
			bottom = std::max(bottom, y);
		}
		if (differ > 0 && pictureFault.empty())
			pictureFault = "the frame drawn where it differs from the last shows " + std::to_string(differ) +
				" pixels other than the frame drawn whole, within (" + std::to_string(left) + ", " + std::to_string(top) +
				") to (" + std::to_string(right) + ", " + std::to_string(bottom) + ")";
	}

	// The back buffer as it was shown, read without a lock (a lock counts as a
	// write, and the next frame would be drawn whole).
	std::vector<uint8_t> BackPicture() {
		std::vector<uint8_t> picture;
		IDirect3DSurface9* surface = renderer->GetD3DBackBuffer();
		if (!surface)
			return picture;
		d3d9::Batch::Settle(surface);
		d3d9::ObjectLockHold hold(*d3d9::Access::SurfaceLock(surface));
		d3d9::Picture shown = d3d9::Access::SurfacePicture(surface);
		if (shown.width != width || shown.height != height || !shown.bits)
			return picture;
		picture.resize((size_t)width * height * 4);
		for (int y = 0; y < height; y++)
			memcpy(&picture[(size_t)y * width * 4], shown.bits + (size_t)y * shown.pitch, (size_t)width * 4);
		return picture;
	}

	static void DrainMessages() {
		MSG msg;
		while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) { }
	}

	// ---- Drawing ----

	int Below(int n) {
		return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(rng);
	}
	bool Chance(int n) { return Below(n) == 0; }
	int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }

	Window* AnyWindow(const std::function<bool(Window*)>& which = nullptr) {
		std::vector<Window*> found;
		for (Window* wnd : wnds->GetWindowsList())
			if (!which || which(wnd))
				found.push_back(wnd);
		return found.empty() ? nullptr : found[Below((int)found.size())];
	}

	// A window that stands in a side column when the positions are fixed.
	static bool IsPanel(Window* wnd) {
		return Windows::IsFixedPosWindow(wnd->GetWindowType()) || wnd->GetWindowType() == WND_CONTAINER;
	}
	static bool InColumn(Window* wnd) {
		return Game::options.fixedPositions && IsPanel(wnd);
	}

	static std::string Name(Window* wnd) {
		if (!wnd)
			return "none";
		return "window " + std::to_string(wnd->objectID) + " kind " + std::to_string(wnd->wndType) + " \"" + wnd->title + "\"";
	}

	// The visible elements of a window that can be hit, depth first.
	static void Visible(WindowElementContainer* container, std::vector<WindowElement*>& found) {
		for (WindowElement* element : container->elements) {
			if (!element->visible)
				continue;
			found.push_back(element);
			if (WindowElementContainer* inner = dynamic_cast<WindowElementContainer*>(element))
				Visible(inner, found);
		}
	}

	// A point inside an element of a window (or the window itself); false without one.
	bool PointIn(Window* wnd, int& x, int& y, std::string& what) {
		if (!wnd)
			return false;
		std::vector<WindowElement*> elements;
		Visible(&wnd->wndContainer, elements);
		if (elements.empty() || Chance(8)) {
			x = wnd->posX + Below(std::max(1, wnd->width));
			y = wnd->posY + Below(std::max(1, wnd->height));
			what = Name(wnd);
			return true;
		}
		WindowElement* element = elements[Below((int)elements.size())];
		POINT at = element->GetAbsolutePosition(true);
		x = at.x + Below(std::max<int>(1, element->width));
		y = at.y + Below(std::max<int>(1, element->height));
		what = Name(wnd) + " element " + std::to_string(element->objectID) + " " + typeid(*element).name();
		return true;
	}

	// ---- Input as the window messages bring it ----

	void Send(int x, int y, uint16_t buttons) {
		keyboard.keyChar = 0;
		SendMouse(wnds, mouse, keyboard, realTime, x, y, buttons);
		DrainMessages();
	}

	void Key(int keyChar) {
		keyboard.oldKeyChar = keyboard.keyChar;
		keyboard.keyChar = keyChar;
		mouse.buttons = (uint16_t)((mouse.buttons & 63) | ((mouse.buttons & 63) << 6));
		wnds->Check(mouse, keyboard, realTime);
		// What no window took goes to the GUI keys, as the main loop does in the game.
		if (keyboard.keyChar != 0 && game->GetGameState() == GAME_LOGGEDTOGAME)
			GUIManager::CheckGUIKey(&keyboard);
		keyboard.keyChar = 0;
		DrainMessages();
	}

	// Between the steps of a drag the frame's own holder step runs too.
	void Drag(int fromX, int fromY, int toX, int toY, bool shift) {
		keyboard.key[VK_SHIFT] = shift;
		Send(fromX, fromY, MOUSE_LEFT);
		int steps = Between(1, 5);
		for (int i = 1; i <= steps; i++) {
			Send(fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps, MOUSE_LEFT);
			wnds->CheckHolder(mouse, keyboard, realTime, false);
		}
		Send(toX, toY, 0);
		keyboard.key[VK_SHIFT] = false;
	}

	std::string Lua(const std::string& code) {
		if (luaL_dostring(L, code.c_str()) != 0) {
			std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
			lua_pop(L, 1);
			return error;
		}
		return "";
	}

	// The kinds of the catalogue and the windows only scripts make.
	int AnyKind() {
		const std::vector<WindowKind>& kinds = WindowCatalogue::GetKinds();
		return kinds[Below((int)kinds.size())].type;
	}

	// ---- Sessions ----

	// The windows a session returns to when it ends, as the connection's end opens them.
	void LoginScreen() {
		LOCKCLASS lockGame(Game::lockGame);
		if (game->GetGameState() == GAME_LOGGEDTOGAME)
			wnds->SaveGUIWindows(true);
		Protocol::OpenLoginWindows(game, wnds);
		game->SetGameState(GAME_IDLE);
	}

	// The windows of the game, as the player's appearance opens them.
	void EnterGame() {
		LOCKCLASS lockGame(Game::lockGame);
		wnds->CloseWindows(WND_ALL, true);
		viplist.ClearVIPList();
		Window* wnd = wnds->OpenWindow(WND_OPTIONS, game);
		if (wnd)
			wnd->SetMinimizeAbility(false);
		wnds->LoadGUIWindows();
		game->SetGameState(GAME_LOGGEDTOGAME);
	}

	// ---- Actions ----

	void Do(ActionKind kind) {
		switch (kind) {
		case OPEN_KIND: OpenKind(); break;
		case KILL_WINDOW: {
			Window* wnd = AnyWindow();
			log.Add("kill " + Name(wnd));
			if (wnd) {
				LOCKCLASS lockGame(Game::lockGame);
				wnds->KillWindow(wnd);
			}
			break;
		}
		case CLOSE_BY_ICON_OR_ESCAPE: {
			Window* wnd = AnyWindow();
			if (!wnd) {
				log.Add("close: no window");
				break;
			}
			if (Chance(2)) {
				// The close icon sits at the header's right end.
				int x = wnd->posX + wnd->width - Between(4, 14), y = wnd->posY + Between(2, 12);
				log.Add("click the close icon of " + Name(wnd) + " at " + std::to_string(x) + "," + std::to_string(y));
				Send(x, y, MOUSE_LEFT);
				Send(x, y, 0);
			}
			else {
				log.Add("Esc on " + Name(wnds->GetTopWindow()));
				Key(27);
			}
			break;
		}
		case SCRIPT_OPEN: {
			int type = AnyKind();
			log.Add("script openWindow(" + std::to_string(type) + ")");
			Lua("openWindow(" + std::to_string(type) + ")");
			break;
		}
		case SCRIPT_CLOSE: {
			int type = AnyKind();
			const char* how = Chance(2) ? "closeWindow" : "killWindow";
			log.Add(std::string("script ") + how + "(findWindow(" + std::to_string(type) + "))");
			Lua(std::string("local w = findWindow(") + std::to_string(type) + ") if w then " + how + "(w) end");
			break;
		}
		case SCRIPT_WINDOW: {
			int x = Between(-50, 780), y = Between(-50, 580);
			log.Add("script window with a timer at " + std::to_string(x) + "," + std::to_string(y));
			Lua("local w = createWindow(" + std::to_string(x) + ", " + std::to_string(y) + ", 'default')\n"
				"if w then\n"
				"  setWindowParam(w, 'size', " + std::to_string(Between(40, 300)) + ", " + std::to_string(Between(40, 300)) + ")\n"
				"  setWindowParam(w, 'title', 'Script')\n"
				"  setWindowParam(w, 'closeaction', 'randomwnd', 'closed', 'x', 0, 0)\n"
				"  local t = createWindowElement('timer', 0, 0, 0, 100, 10, getWindowTemplate('default'))\n"
				"  addWindowElement(getWindowParam(w, 'container'), t)\n"
				"  setWindowElementParam(t, 'action', 'randomwnd', 'fired', 'x', 0, 0)\n"
				"  setWindowElementParam(t, 'timeinterval', " + std::to_string(Between(0, 300)) + ")\n"
				"  timers[#timers + 1] = t\n"
				"  addWindow(w)\n"
				"end");
			break;
		}
		case SCRIPT_TIMER_RUN:
		case SCRIPT_TIMER_STOP: {
			int n = Between(1, 8);
			const char* call = (kind == SCRIPT_TIMER_RUN ? "timerRun" : "timerStop");
			log.Add(std::string("script ") + call + "(timers[" + std::to_string(n) + "])");
			Lua(std::string("if timers[") + std::to_string(n) + "] then " + call + "(timers[" + std::to_string(n) + "]) end");
			break;
		}
		case MOVE_CURSOR: {
			int x = Between(0, 799), y = Between(0, 599);
			log.Add("cursor to " + std::to_string(x) + "," + std::to_string(y));
			Send(x, y, mouse.buttons & 63);
			break;
		}
		case CLICK_ELEMENT:
		case RIGHT_CLICK:
		case DOUBLE_CLICK:
		case CLICK_IN_COLUMN: {
			int x = 0, y = 0;
			std::string what;
			Window* wnd = AnyWindow([kind](Window* w) { return InColumn(w) == (kind == CLICK_IN_COLUMN); });
			if (!PointIn(wnd, x, y, what)) {
				log.Add("click: no window");
				break;
			}
			uint16_t button = (kind == RIGHT_CLICK ? MOUSE_RIGHT : MOUSE_LEFT);
			log.Add(std::string(ACTION_INFO[kind].name) + " at " + std::to_string(x) + "," + std::to_string(y) + " on " + what);
			Send(x, y, button);
			Send(x, y, 0);
			if (kind == DOUBLE_CLICK || (kind == CLICK_IN_COLUMN && Chance(2))) {
				Send(x, y, MOUSE_LEFT | MOUSE_LEFT_DBL);
				Send(x, y, 0);
			}
			break;
		}
		case PRESS_OR_RELEASE: {
			int x = 0, y = 0;
			std::string what;
			if (!PointIn(AnyWindow([](Window* w) { return !InColumn(w); }), x, y, what)) {
				x = Between(0, 799);
				y = Between(0, 599);
			}
			uint16_t buttons = (uint16_t)Below(8) & (MOUSE_LEFT | MOUSE_MIDDLE | MOUSE_RIGHT);
			log.Add("buttons " + std::to_string(buttons) + " at " + std::to_string(x) + "," + std::to_string(y) + " on " + what);
			Send(x, y, buttons);
			break;
		}
		case WHEEL: {
			int x = 0, y = 0;
			std::string what;
			if (!PointIn(AnyWindow([](Window* w) { return !InColumn(w); }), x, y, what))
				break;
			int wheel = Chance(2) ? 120 : -120;
			log.Add("wheel " + std::to_string(wheel) + " on " + what);
			mouse.wheel = wheel;
			Send(x, y, mouse.buttons & 63);
			mouse.wheel = 0;
			break;
		}
		case DRAG_HEADER: {
			Window* wnd = AnyWindow([](Window* w) { return !InColumn(w); });
			if (!wnd) {
				log.Add("drag: no window");
				break;
			}
			int x = wnd->posX + Between(6, std::max(6, wnd->width - 30)), y = wnd->posY + Between(5, 15);
			int toX = x + Between(-400, 400), toY = y + Between(-300, 300);
			bool shift = Chance(4);
			log.Add("drag the header of " + Name(wnd) + " from " + std::to_string(x) + "," + std::to_string(y) + " to " +
				std::to_string(toX) + "," + std::to_string(toY) + (shift ? " with Shift" : ""));
			Drag(x, y, toX, toY, shift);
			break;
		}
		case DRAG_EDGE:
		case DRAG_EDGE_SNAPPING: {
			Window* wnd = AnyWindow([](Window* w) { return !InColumn(w); });
			if (!wnd) {
				log.Add("resize: no window");
				break;
			}
			// A point on one of the four edges or corners.
			int x = wnd->posX + (Chance(3) ? Between(0, 2) : (Chance(2) ? wnd->width - 1 - Between(0, 2) : Below(std::max(1, wnd->width))));
			int y = wnd->posY + (Chance(3) ? Between(0, 2) : wnd->height - 1 - Between(0, 2));
			int toX = x + Between(-250, 250), toY = y + Between(-250, 250);
			log.Add("drag an edge of " + Name(wnd) + " from " + std::to_string(x) + "," + std::to_string(y) + " to " +
				std::to_string(toX) + "," + std::to_string(toY));
			Drag(x, y, toX, toY, kind == DRAG_EDGE);
			break;
		}
		case DRAG_TO_COLUMN:
		case DRAG_IN_COLUMN: {
			// A panel dragged by its header to one of the screen's sides, where the docked
			// windows of fixed positions stand in columns.
			Window* wnd = AnyWindow([kind](Window* w) { return IsPanel(w) && InColumn(w) == (kind == DRAG_IN_COLUMN); });
			if (!wnd) {
				log.Add("drag into a column: no panel");
				break;
			}
			if (kind == DRAG_IN_COLUMN && Chance(3)) {
				// The lower edge: the panel grows or shrinks in its column.
				int x = wnd->posX + Below(std::max(1, wnd->width)), y = wnd->posY + wnd->height - 1 - Between(0, 2);
				int toY = y + Between(-250, 250);
				log.Add("drag the lower edge of " + Name(wnd) + " in its column from " + std::to_string(x) + "," +
					std::to_string(y) + " to " + std::to_string(x) + "," + std::to_string(toY));
				Drag(x, y, x, toY, Chance(2));
				break;
			}
			int x = wnd->posX + Between(6, std::max(6, wnd->width / 2)), y = wnd->posY + Between(4, 12);
			int toX = Chance(2) ? Between(0, 120) : Between(680, 799), toY = Between(0, 599);
			log.Add("drag " + Name(wnd) + " into a column from " + std::to_string(x) + "," + std::to_string(y) + " to " +
				std::to_string(toX) + "," + std::to_string(toY));
			Drag(x, y, toX, toY, false);
			break;
		}
		case TYPE_TEXT: {
			static const char letters[] = "abcXYZ019 .,-_/\\\"'@";
			int n = Between(1, 8);
			std::string text;
			for (int i = 0; i < n; i++)
				text += letters[Below((int)sizeof(letters) - 1)];
			log.Add("type \"" + text + "\" into " + Name(wnds->GetTopWindow()));
			for (char c : text)
				Key((unsigned char)c);
			break;
		}
		case SPECIAL_KEY: {
			static const int keys[] = { 8, 9, 13, 27, VK_LEFT + 255, VK_RIGHT + 255, VK_UP + 255, VK_DOWN + 255,
				VK_HOME + 255, VK_END + 255, VK_DELETE + 255, VK_PRIOR + 255, VK_NEXT + 255, VK_F1 + 255 };
			int key = keys[Below((int)(sizeof(keys) / sizeof(keys[0])))];
			log.Add("key " + std::to_string(key) + " on " + Name(wnds->GetTopWindow()));
			Key(key);
			break;
		}
		case SHORTCUT: {
			// Ctrl with a letter (the GUI keys) or the three modifiers that toggle the options.
			if (Chance(4)) {
				log.Add("Shift+Ctrl+Alt");
				keyboard.key[VK_SHIFT] = keyboard.key[VK_CONTROL] = keyboard.key[VK_MENU] = true;
				Key(0);
				keyboard.key[VK_SHIFT] = keyboard.key[VK_CONTROL] = keyboard.key[VK_MENU] = false;
				Key(0);
			}
			else {
				static const int controls[] = { 13, 9, 19, 2, 14, 26, 8, 1, 3, 22, 24 };
				int key = controls[Below((int)(sizeof(controls) / sizeof(controls[0])))];
				log.Add("Ctrl+" + std::string(1, (char)('A' + key - 1)));
				keyboard.key[VK_CONTROL] = true;
				Key(key);
				keyboard.key[VK_CONTROL] = false;
			}
			break;
		}
		case MODEL_EVENT: ModelEvent(); break;
		case SESSION_CHANGE:
			if (game->GetGameState() == GAME_LOGGEDTOGAME) {
				log.Add("the session ends");
				LoginScreen();
			}
			else {
				log.Add("a session starts");
				EnterGame();
			}
			break;
		case FRAMES: {
			int n = Between(1, 4);
			log.Add(std::to_string(n) + " frames");
			for (int i = 1; i < n; i++)
				Frame();
			break;
		}
		case ACTION_KINDS: break;
		}
	}

	// A window of a kind, with the arguments its opener hands over.
	void OpenKind() {
		WINDOW_TYPE type = (WINDOW_TYPE)AnyKind();
		log.Add("open kind " + std::to_string((int)type));
		LOCKCLASS lockGame(Game::lockGame);
		switch (type) {
		case WND_MESSAGE:
			wnds->OpenWindow(type, std::string("A message\nof two lines"));
			break;
		case WND_QUEUE:
			// A wait that ends in the run would retry on a clock the run does not choose.
			wnds->OpenWindow(type, game, std::string("You are in the queue."), (uint8_t)Between(200, 255));
			break;
		case WND_SERVERS:
		case WND_ADDFAVORITE: {
			// The login window's fields when it is open, as its buttons hand them over.
			ElementNumbers fields(4, 0);
			Window* login = wnds->FindWindowA(WND_LOGIN);
			if (login) {
				std::vector<WindowElementTextarea*> areas;
				for (WindowElement* element : login->wndContainer.elements)
					if (WindowElementTextarea* area = dynamic_cast<WindowElementTextarea*>(element))
						areas.push_back(area);
				for (size_t i = 0; i < areas.size() && i < 4; i++)
					fields[i] = areas[i]->objectID;
			}
			wnds->OpenWindow(type, game, &fields);
			break;
		}
		case WND_ERROR: {
			Host host;
			host.name = "Local";
			Character character;
			character.name = "Knight";
			wnds->OpenWindow(type, game, &host, &character, std::string("An error"));
			break;
		}
		case WND_CONTAINER: {
			uint8_t index = (uint8_t)Below(4);
			Container* container = new(M_PLACE) Container(index, 1988, "bag", (uint16_t)Between(1, 20), Chance(2));
			if (!wnds->OpenWindow(type, game, container))
				delete_debug(container, M_PLACE);
			break;
		}
		case WND_COUNTER: {
			ThingData* record = new(M_PLACE) ThingData();
			record->fromPos = Position(101, 100, 7);
			record->toPos = Position(65535, 10, 0);
			record->fromStackPos = 1;
			record->itemId = 101;
			record->count = (uint8_t)Between(2, 100);
			if (!wnds->OpenWindow(type, game, record))
				delete_debug(record, M_PLACE);
			break;
		}
		case WND_TEXT: {
			std::string text = "Some text", writer = "Aria", date = "today";
			wnds->OpenWindow(type, game, (uint32_t)Between(1, 9), (uint16_t)100, &text, &writer, &date, (uint32_t)Between(0, 200));
			break;
		}
		case WND_HOUSETEXT: {
			std::string text = "Aria\nZed";
			wnds->OpenWindow(type, game, (uint8_t)Between(0, 3), (uint32_t)Between(1, 9), (uint16_t)100, &text, (uint32_t)200);
			break;
		}
		case WND_CHANGEOUTFIT: {
			Outfit current;
			std::vector<OutfitType>* outfits = new(M_PLACE) std::vector<OutfitType>();
			std::vector<OutfitType>* mounts = new(M_PLACE) std::vector<OutfitType>();
			for (int i = 0; i < Between(0, 3); i++) {
				OutfitType offered;
				offered.lookType = (uint16_t)(128 + i);
				offered.name = "Outfit " + std::to_string(i);
				offered.lookAddons = (uint8_t)Below(4);
				outfits->push_back(offered);
			}
			if (!wnds->OpenWindow(type, game, &current, outfits, mounts)) {
				delete_debug(outfits, M_PLACE);
				delete_debug(mounts, M_PLACE);
			}
			break;
		}
		case WND_SPELLS: {
			SpellsList spells = { { 1, { "utevo lux", "Light" } }, { 9, { "exura", "Heal" } } };
			wnds->OpenWindow(type, game, &spells);
			break;
		}
		case WND_SETHOTKEYTEXT:
			wnds->OpenWindow(type, game, (uint8_t)Below(HOTKEYS_NUMBER));
			break;
		case WND_SETHOTKEY:
			wnds->OpenWindow(type, game, &keyboard, (uint8_t)Below(HOTKEYS_NUMBER));
			break;
		case WND_EDITMARKER:
		case WND_EDITWAYPOINT: {
			Position pos(100 + Below(10), 100 + Below(10), 7);
			std::pair<uint8_t, std::string> marker(1, "mark");
			wnds->OpenWindow(type, game, &pos, Chance(2) ? &marker : NULL);
			break;
		}
		case WND_MENU: {
			std::list<MenuData> rows;
			rows.push_back(MenuData(ACTION_CHANNELS, std::string("Channels"), NULL));
			rows.push_back(MenuData(ACTION_NONE, std::string("-"), NULL));
			rows.push_back(MenuData(ACTION_QUESTLOG, std::string("Quests"), NULL));
			rows.push_back(MenuData(ACTION_COPYNAME, std::string("Copy"), (void*)new(M_PLACE) std::string("Zed")));
			wnds->OpenWindow(type, game, &mouse, &keyboard, &rows);
			break;
		}
		default:
			wnds->OpenWindow(type, game);
			break;
		}
	}

	// What the server would change in the models that windows show.
	void ModelEvent() {
		LOCKCLASS lockGame(Game::lockGame);
		switch (Below(7)) {
		case 4: {
			uint32_t id = (uint32_t)Between(1, 6);
			log.Add("the VIP " + std::to_string(id) + " changes");
			if (Chance(3))
				viplist.RemoveCreature(id);
			else
				viplist.AddCreature(id, "Friend " + std::to_string(id), Chance(2));
			LOCKCLASS lockClass(Windows::lockWindows);
			viplist.UpdateContainer();
			break;
		}
		case 5: {
			log.Add("the status icons change");
			status.SetIcons((uint16_t)Below(0x4000));
			LOCKCLASS lockClass(Windows::lockWindows);
			status.UpdateContainer();
			break;
		}
		case 6: {
			log.Add("the trade offer changes");
			trade.SetButtonVisibility(Chance(2));
			LOCKCLASS lockClass(Windows::lockWindows);
			trade.UpdateContainer();
			break;
		}
		case 0: {
			Creature* creature = new(M_PLACE) Creature();
			creature->SetID(0x40000000u + (uint32_t)creatures.size());
			creature->SetName("Rat " + std::to_string(creatures.size()));
			creature->SetHealth((uint8_t)Between(1, 100));
			creatures.push_back(creature);
			log.Add("a creature comes into view");
			battle.AddCreature(creature);
			LOCKCLASS lockClass(Windows::lockWindows);
			battle.UpdateContainer();
			break;
		}
		case 1: {
			log.Add("the creatures leave the view");
			battle.ClearBattle();
			LOCKCLASS lockClass(Windows::lockWindows);
			battle.UpdateContainer();
			break;
		}
		case 2: {
			uint8_t index = (uint8_t)Below(4);
			log.Add("the server closes container " + std::to_string(index));
			ContainerWindow* wnd = ContainerWindow::GetContainerWindow(index);
			if (wnd)
				wnds->KillWindow(wnd);
			break;
		}
		default:
			log.Add("a message from the server");
			wnds->OpenWindow(WND_MESSAGE, std::string("The server says hello."));
			break;
		}
	}

	lua_State* L = nullptr;
	std::mt19937 rng;
	ActionLog log;
	Mouse mouse;
	Keyboard keyboard;
	RealTime realTime;
	time_lt wallClock = 0;
	time_lt frameClock = 0;
	// What the last frame's two drawings showed apart, if anything.
	std::string pictureFault;
	uint64_t framesShown = 0;
	Map* map = nullptr;
	MiniMap minimap;
	Battle battle;
	VIPList viplist;
	Player player;
	Bot bot;
	Status status;
	Cooldowns cooldowns;
	QuestLog questlog;
	CraftBox craftbox;
	Shop shop;
	Trade trade;
	RecordingProtocol* protocol = nullptr;
	std::vector<Creature*> creatures;
	AdminOptions savedAdmin;
	Options startOptions;
	std::string savedLayoutFile;
	Client::LookupFunction savedLookup;
	std::string savedPath;
	std::string savedData;
	std::string savedFiles;
};

}

// The normal run: a few seeds of a fixed number of actions, the same actions every time.
// With VELMORA_RANDOM_SEED and VELMORA_RANDOM_SECONDS it plays that seed for that long.
TEST_P(RandomWindows, ActionsKeepTheWindowListConsistent) {
	std::string seedText = Env("VELMORA_RANDOM_SEED");
	std::string secondsText = Env("VELMORA_RANDOM_SECONDS");
	std::vector<uint32_t> seeds = { 1, 2, 3, 4, 5 };
	uint64_t actions = 100;
	double seconds = 0;
	if (!seedText.empty())
		seeds = { (uint32_t)strtoul(seedText.c_str(), NULL, 10) };
	if (!secondsText.empty()) {
		seconds = atof(secondsText.c_str());
		actions = 0;
	}
	if (!Env("VELMORA_RANDOM_ACTIONS").empty())
		actions = strtoull(Env("VELMORA_RANDOM_ACTIONS").c_str(), NULL, 10);
	for (uint32_t seed : seeds) {
		bool played = Play(seed, actions, seconds);
		printf("random windows: seed %u, %llu actions%s%s\n", seed, (unsigned long long)log.count,
			AD2D_Window::_mode == API_DIRECT3D ? (OneDrawingThread(seed) ? ", one drawing thread" : ", the device's drawing threads") : "",
			played ? "" : ", FAILED");
		fflush(stdout);
		if (!played)
			break;
	}
}

INSTANTIATE_TEST_SUITE_P(Interfaces, RandomWindows, ::testing::Values(API_OPENGL, API_DIRECT3D), RendererTestName);
