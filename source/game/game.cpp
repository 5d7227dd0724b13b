/*
 * Holds the client's central controller: pointers to its subsystems and windows behind generated
 * accessors, and the static options and flags. The constructor publishes the object in a static
 * pointer and hooks modules such as the log, the map and the sound, which then ask the controller
 * through those hooks; the destructor undoes both. AddTask queues callbacks, and ExecuteTasks runs
 * them as a batch under the controller's lock. ReplaceProtocol swaps the connection object and
 * destroys the old one, at once or on a thread that the destructor joins at the latest.
 */
#include "game/game.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include <unistd.h>

#include "core/allocator.h"
#include "game/channel.h"
#include "game/status.h"
#include "world/creature.h"
#include "media/icons.h"
#include "media/input.h"
#include "platform/keys.h"
#include "core/iniloader.h"
#include "world/light.h"
#include "world/item.h"
#include "core/logger.h"
#include "core/luascript.h"
#include "core/paths.h"
#include "core/thread.h"
#include "world/map.h"
#include "world/minimap.h"
#include "world/player.h"
#include "net/protocol.h"
#include "core/realtime.h"
#include "core/text.h"
#include "media/sound.h"
#include "world/tile.h"
#include "core/text.h"
#include "core/tools.h"
#include "gui/window.h"
#include "platform/clipboard.h"
#include "platform/shell.h"
#include "platform/window.h"

// The outer one of the controller's locks: SetHost takes lockHost while it holds this one, so code
// that holds lockHost must not ask for it.
MUTEX Game::lockGame;

std::list<std::pair<std::string, std::string> > Game::openChannels;
Signal Game::taskManager;

std::atomic<bool> Game::running(false);
std::atomic<bool> Game::releaseSprites(false);
std::atomic<bool> Game::screenshot(false);
bool Game::systemMusic = true;

SharedText Game::dataLocation;
SharedText Game::filesLocation;

Options Game::options;
AdminOptions Game::adminOptions;

Game* Game::game = NULL;


Host::Host() : PACC(0) { }

Character::Character() : servIP(0), servPort(0) { }

HotKey::HotKey() : keyChar(0), itemID(0), fluid(0), spellID(0), mode(0), itemContainer(NULL) { }

// Only the container's pointer is copied, so both hot keys name the same container afterwards.
HotKey& HotKey::operator=(const HotKey& hotkey) {
	keyChar = hotkey.keyChar;
	text = hotkey.text;
	itemID = hotkey.itemID;
	fluid = hotkey.fluid;
	spellID = hotkey.spellID;
	mode = hotkey.mode;
	itemContainer = hotkey.itemContainer;
	return *this;
}

// The Game constructor assigns a fresh object to the static options, so each controller starts
// from these values.
Options::Options() :
	graphicsAPI(API_DIRECT3D), limitFPS(25), ambientLight(30), fightModes(41), language(0),
	showNames(true), showBars(true), dontStrech(false), printParticles(false), printOneLevel(false),
	renderToTexture(true), classicControls(true), autoUpdate(true),
	textSize(14), flyingSpeed(50), disappearingSpeed(50),
	fixedPositions(true), fadeOutInactive(false),
	musicGain(100), soundGain(100),
	updateURL(VELMORA_UPDATE_URL), protocol(870), templatesGroup(DEFAULT_TEMPLATES_GROUP) { }

AdminOptions::AdminOptions() : disableBot(false), hideLevels(false), fullLight(false), simpleLogin(false) { }


Game::Game() :
	icons(NULL), particles(NULL), sfx(NULL), wnds(NULL),
	wndStatus(NULL), wndHotkeys(NULL), wndGame(NULL), wndConsole(NULL), wndMiniMap(NULL),
	wndInventory(NULL), wndStatistics(NULL), wndBattle(NULL), wndVIPList(NULL),
	protocol(NULL), map(NULL), player(NULL), viplist(NULL), shop(NULL), trade(NULL),
	craftbox(NULL), cooldowns(NULL), questlog(NULL), status(NULL), updater(NULL),
	servers(NULL), bot(NULL), mouse(NULL), keyboard(NULL),
	gameState(GAME_IDLE), loginStopped(false)
{
	// The options are static and outlive a controller, so what an earlier one left in them is
	// reset here.
	options = Options();
	adminOptions = AdminOptions();

	for (int i = 0; i < HOTKEYS_NUMBER; i++)
		hotkey[i] = HotKey();

	running = true;
	game = this;

	// The hooks look the controller up through the static pointer, which is therefore set before
	// they are installed.
	InstallHooks();
}

// The threads are joined first, while the members they may use still exist; only then are the
// script handles and the hooks taken back.
Game::~Game() {
	// Nothing of a log-in outlives the controller it names.
	if (loginThread.joinable())
		loginThread.join();
	{
		std::lock_guard<std::mutex> lockClass(lockRetiring);
		for (boost::thread& retiring : retiringProtocols)
			retiring.join();
		retiringProtocols.clear();
	}
	// Handles that scripts hold of the hot key slots name nothing from now on.
	LuaScript::UnregisterHandles(hotkey, sizeof(hotkey));
	// Nothing may reach the controller through the static pointer once it is gone,
	// nor through the tasks queued for its frames, which name it.
	if (game == this) {
		// The pointer is cleared before the hooks go back, so a hook that looks through it in
		// between finds null and gives its empty answer. A controller created later owns the
		// pointer by then, and its tasks are left alone.
		game = NULL;
		RestoreHooks();
		taskManager.Clear();
	}
}

void Game::RestoreHooks() {
	// Last installed first, so that a hook set twice ends as it was at the start.
	for (std::vector<std::function<void()>>::reverse_iterator it = hookRestores.rbegin(); it != hookRestores.rend(); ++it)
		(*it)();
	// With the list empty, a second call changes nothing.
	hookRestores.clear();
}

// None of the lambdas captures this object. Each reads the static pointer or the static options
// when it is called, so a changed option or a newly set map counts from the next call on. Hook
// also records the value it replaces, for RestoreHooks.
void Game::InstallHooks() {
	Hook(Logger::gameExists, []() { return Game::game != NULL; });
	Hook(Logger::playerInfo, [](std::string& name, int32_t& x, int32_t& y, uint8_t& z) {
		Player* player = (Game::game ? Game::game->GetPlayer() : NULL);
		if (!player)
			return false;
		// Both under one hold of the cache lock, so name and place are of one creature;
		// before the server named the player's own creature there is nobody to report.
		LOCKCLASS lockClass(Creature::lockCreature);
		if (!player->GetCreatureName(name))
			return false;
		Position pos = player->GetPosition();
		x = pos.x;
		y = pos.y;
		z = pos.z;
		return true;
	});
	Hook(Logger::closeConnection, []() {
		Protocol* protocol = (Game::game ? Game::game->GetProtocol() : NULL);
		if (protocol)
			protocol->CloseConnection();
	});
	Hook(Logger::setGameIdle, []() {
		if (Game::game)
			Game::game->SetGameState(GAME_IDLE);
	});
	Hook(Logger::postQuit, []() { Game::PostQuit(); });
	Hook(Logger::saveErrorLog, [](std::string filename) {
		if (Game::game)
			Game::game->SaveErrorLog(filename);
	});

	Hook(Text::language, []() { return (unsigned char)Game::options.language; });
	Hook(LuaScript::dataLocation, []() { return Game::dataLocation.Get(); });
	// The unary plus turns the lambda into a plain function pointer before it is handed to Hook.
	Hook(LuaScript::gameRunning, +[](Game* game) { return game->GetGameState() == GAME_LOGGEDTOGAME; });

	Hook(Tile::protocolVersion, []() { return Game::options.protocol; });
	Hook(Map::printOneLevel, []() { return Game::options.printOneLevel; });
	Hook(Map::gameMap, []() { return (Game::game ? Game::game->GetMap() : (Map*)NULL); });
	Hook(Map::gamePlayer, []() { return (Game::game ? Game::game->GetPlayer() : (Player*)NULL); });

	Hook(MiniMap::filesLocation, []() { return Game::filesLocation.Get(); });
	Hook(MiniMap::gameMap, []() { return (Game::game ? Game::game->GetMap() : (Map*)NULL); });
	Hook(MiniMap::gamePlayer, []() { return (Game::game ? Game::game->GetPlayer() : (Player*)NULL); });
	Hook(MiniMap::minimapIcon, Icons::GetMinimapIcon);
	Hook(MiniMap::waypointIcon, Icons::GetWaypointIcon);

	// The scene options are gathered into a new structure on each call, so the map gets a copy and
	// not a reference to the live options.
	Hook(Map::sceneOptions, []() {
		SceneOptions scene;
		scene.renderToTexture = Game::options.renderToTexture;
		scene.dontStrech = Game::options.dontStrech;
		scene.showNames = Game::options.showNames;
		scene.showBars = Game::options.showBars;
		scene.flyingSpeed = Game::options.flyingSpeed;
		return scene;
	});
	Hook(Creature::textSize, []() { return (float)Game::options.textSize; });
	// Without a controller or a keyboard object the key counts as not held.
	Hook(Creature::shiftHeld, []() {
		Keyboard* keyboard = (Game::game ? Game::game->GetKeyboard() : NULL);
		return keyboard && keyboard->key[VK_SHIFT];
	});
	Hook(Creature::iconImage, [](DrawIcon kind, uint8_t number) {
		switch (kind) {
			case DRAWICON_SKULL: return Icons::GetSkullIcon(number);
			case DRAWICON_SHIELD: return Icons::GetShieldIcon(number);
			case DRAWICON_ATTACK: return Icons::GetAttackIcon();
			case DRAWICON_FOLLOW: return Icons::GetFollowIcon();
			case DRAWICON_SELECT: return Icons::GetSelectIcon();
			case DRAWICON_POSARROW: return Icons::GetPosArrowIcon();
			case DRAWICON_DIRARROW: return Icons::GetDirArrowIcon();
		}
		// A kind outside the switch gives no image.
		return (AD2D_Image*)NULL;
	});

	Hook(Lights::ambientLight, []() { return Game::options.ambientLight; });
	Hook(Lights::fullLight, []() { return Game::adminOptions.fullLight; });

	Hook(SFX_System::gameDataLocation, +[]() { return Game::dataLocation.Get(); });
	Hook(SFX_System::gameRunning, +[](Game* game) { return game && game->GetGameState() == GAME_LOGGEDTOGAME; });
	Hook(SFX_System::gameSFX, +[]() { return (Game::game ? Game::game->GetSFX() : (SFX_System*)NULL); });
}


// The setter takes the controller's lock, the getter does not: a getter can be called without
// waiting for a thread that holds the lock, but it promises nothing about how long the object it
// returns lives.
#define GAME_ACCESSOR(Name, Type, field) \
	void Game::Set##Name(Type value) { LOCKCLASS lockClass(lockGame); field = value; } \
	Type Game::Get##Name() { return field; }

// For pointers that are written and read without the controller's lock; the caller sees to the
// order of setting and use.
#define GAME_ACCESSOR_UNLOCKED(Name, Type, field) \
	void Game::Set##Name(Type value) { field = value; } \
	Type Game::Get##Name() { return field; }

// The field wraps the element in a CheckedElement, and the getter asks that wrapper instead of
// returning a stored raw pointer. remove_pointer turns a type such as WindowElementTab* into the
// class name the template expects.
#define GAME_ELEMENT_ACCESSOR(Name, Type, field) \
	void Game::Set##Name(Type value) { field = CheckedElement<std::remove_pointer<Type>::type>(value); } \
	Type Game::Get##Name() { return field.Get(); }

GAME_ACCESSOR(Icons, Icons*, icons)
GAME_ACCESSOR(Particles, Particles*, particles)
GAME_ACCESSOR(SFX, SFX_System*, sfx)
GAME_ACCESSOR(Windows, Windows*, wnds)
GAME_ACCESSOR(WindowStatus, Window*, wndStatus)
GAME_ACCESSOR(WindowHotkeys, Window*, wndHotkeys)
GAME_ACCESSOR(WindowGame, Window*, wndGame)
GAME_ACCESSOR(WindowConsole, Window*, wndConsole)
GAME_ACCESSOR(WindowMiniMap, Window*, wndMiniMap)
GAME_ACCESSOR(WindowInventory, Window*, wndInventory)
GAME_ACCESSOR(WindowStatistics, Window*, wndStatistics)
GAME_ACCESSOR(WindowBattle, Window*, wndBattle)
GAME_ACCESSOR(WindowVIPList, Window*, wndVIPList)
GAME_ELEMENT_ACCESSOR(ConsoleTab, WindowElementTab*, consoleTab)
GAME_ELEMENT_ACCESSOR(CmdLine, WindowElementTextarea*, cmdLine)
GAME_ACCESSOR(Protocol, Protocol*, protocol)
GAME_ACCESSOR(Map, Map*, map)
GAME_ACCESSOR(Player, Player*, player)
GAME_ACCESSOR(VIPList, VIPList*, viplist)
GAME_ACCESSOR(Shop, Shop*, shop)
GAME_ACCESSOR(Trade, Trade*, trade)
GAME_ACCESSOR(CraftBox, CraftBox*, craftbox)
GAME_ACCESSOR(Cooldowns, Cooldowns*, cooldowns)
GAME_ACCESSOR(QuestLog, QuestLog*, questlog)
GAME_ACCESSOR(Status, Status*, status)
GAME_ACCESSOR_UNLOCKED(Updater, Updater*, updater)
GAME_ACCESSOR_UNLOCKED(Servers, Servers*, servers)
GAME_ACCESSOR_UNLOCKED(Bot, Bot*, bot)
GAME_ACCESSOR(Mouse, Mouse*, mouse)
GAME_ACCESSOR(Keyboard, Keyboard*, keyboard)
GAME_ACCESSOR(GameState, uint8_t, gameState)

#undef GAME_ACCESSOR
#undef GAME_ACCESSOR_UNLOCKED
#undef GAME_ELEMENT_ACCESSOR


Options* Game::GetOptions() {
	return &options;
}

// Writers hold both locks, while GetHost takes only the inner one. A thread that copies the login
// target thus need not wait for a whole batch of tasks running under the controller's lock.
void Game::SetHost(Host host) {
	LOCKCLASS lockClass(lockGame);
	std::lock_guard<std::mutex> lockTarget(lockHost);
	this->host = host;
}

Host Game::GetHost() {
	std::lock_guard<std::mutex> lockTarget(lockHost);
	return host;
}

Host* Game::GetHostPtr() {
	return &host;
}

void Game::SetCharacter(Character character) {
	LOCKCLASS lockClass(lockGame);
	this->character = character;
}

Character Game::GetCharacter() {
	return character;
}

void Game::AddCharacter(Character character) {
	std::lock_guard<std::mutex> lockList(lockCharacters);
	charactersList.push_back(character);
}

// Gives a copy, so the caller can walk the list without the lock while entries are added or
// cleared.
std::list<Character> Game::GetCharacters() {
	std::lock_guard<std::mutex> lockList(lockCharacters);
	return charactersList;
}

void Game::ClearCharactersList() {
	std::lock_guard<std::mutex> lockList(lockCharacters);
	charactersList.clear();
}


// The values live in Lights; the controller keeps no copy, and both getters read them from there.
void Game::SetWorldLight(uint8_t level, uint8_t color) {
	LOCKCLASS lockClass(lockGame);
	Lights::SetGlobalColor(color);
	Lights::SetGlobalLevel(level);
}

uint8_t Game::GetWorldLightLevel() {
	return Lights::GetGlobalLevel();
}

uint8_t Game::GetWorldLightColor() {
	return Lights::GetGlobalColor();
}

Window* Game::GetActiveWindow() {
	LOCKCLASS lockClass(lockGame);
	if (!wnds)
		return NULL;
	return wnds->GetTopWindow();
}

WindowElement* Game::GetActiveWindowElement() {
	LOCKCLASS lockClass(lockGame);
	// GetActiveWindow takes the same lock again, so the lock must allow a second hold by the same
	// thread.
	Window* wnd = GetActiveWindow();
	return wnd ? wnd->GetActiveElement() : NULL;
}


void Game::UpdateBackgroundSound(uint8_t level, bool firstCheck) {
	// With the system music off nothing is started, and music already playing is not stopped here.
	if (!sfx || !systemMusic)
		return;

	// Below ground one music; above it a night and a day music.
	uint8_t light = GetWorldLightLevel();
	// Level 8 gives sample 2 whatever the light. On level 7, light 80 gives sample 1 and light 81
	// gives sample 0.
	uint32_t sample = (level > 7 ? 2 : (light <= 80 ? 1 : 0));
	// The first check starts the music even if the same sample is already set; later calls start
	// it only on a change, so it does not begin again at each call.
	if (firstCheck || sfx->GetBackgroundSample() != sample)
		sfx->PlayBackgroundSound(SAMPLE_BACKGROUND, sample);
}

// The function does not run here but in a later ExecuteTasks, with the controller's lock held.
void Game::AddTask(Callback function) {
	taskManager.PushFunction(function);
}

void Game::ShowMessage(std::string key) {
	std::string text = Text::GetText(key, options.language);
	// Logged before the window manager is looked for, so the text is kept even when no window can
	// open.
	Logger::AddLog("Game::ShowMessage()", key + ": " + text, LOG_INFO);
	// Before a controller exists, or after it has gone, the window manager's own static pointer is
	// used.
	Windows* wnds = (game ? game->GetWindows() : Windows::wnds);
	if (wnds)
		wnds->OpenWindow(WND_MESSAGE, text);
}

void Game::ReplaceProtocol(Protocol* protocol, bool onOwnThread) {
	Protocol* old;
	{
		// The lock covers the exchange alone and is released at the end of this block, because
		// destroying the old object may wait for a thread that needs it.
		LOCKCLASS lockClass(lockGame);
		old = this->protocol;
		this->protocol = protocol;
	}
	// Setting the object that is already in place must not destroy it.
	if (!old || old == protocol)
		return;
	if (!onOwnThread) {
		delete_debug(old, M_PLACE);
		return;
	}
	// The thread is kept to be joined by StopLoginWork; those that ended are let go here.
	std::lock_guard<std::mutex> lockClass(lockRetiring);
	for (std::list<boost::thread>::iterator it = retiringProtocols.begin(); it != retiringProtocols.end(); ) {
		// A wait of zero only asks whether the thread has ended. One that has is joined by this
		// call, and its entry can be erased; one still running stays in the list for a later call.
		if (it->timed_join(boost::posix_time::milliseconds(0)))
			it = retiringProtocols.erase(it);
		else
			++it;
	}
	// The pointer is captured by value, since the local variable is gone when the thread runs.
	retiringProtocols.push_back(StartThread([old]() { delete_debug(old, M_PLACE); }));
}

void Game::ExecuteTasks() {
	// Held for the whole batch, so the locked setters called from other threads wait until the
	// last task is done.
	LOCKCLASS lockClass(lockGame);

	// Tasks queued while these run wait for the next frame: the run works on
	// the queue as it was when it began.
	Signal current;
	// The local queue is empty, so the exchange leaves an empty shared queue behind. A task that
	// queues itself again therefore runs once per call and cannot keep this one from ending.
	current.Swap(taskManager);
	if (current.IsExecutable())
		current.Execute(false);
}

void Game::SetClipboard(std::string text) {
	PlatformSetClipboardText(text);
}

std::string Game::GetClipboard() {
	return PlatformGetClipboardText();
}

void Game::PostExecuteFile(std::string file, std::string directory) {
	// An empty directory is passed as null, which leaves the started program in the current
	// directory.
	ShellExecuteA(NULL, "open", file.c_str(), NULL, directory.empty() ? NULL : directory.c_str(), SW_SHOWNORMAL);
}

void Game::PostOpenBrowser(std::string link) {
	// The address comes from a settings file, a server list or what the user typed:
	// only a web address goes to the browser, for a path the shell would start a program.
	std::string lower = link;
	// The lowered copy serves the comparison only; the address is opened with its own spelling.
	// The cast is needed because tolower is undefined for negative character values.
	for (size_t i = 0; i < lower.length(); i++)
		lower[i] = (char)tolower((unsigned char)lower[i]);
	if (lower.compare(0, 4, "www.") == 0 && lower.length() > 4)
		link = "http://" + link;
	else if (!(lower.compare(0, 7, "http://") == 0 && lower.length() > 7) && !(lower.compare(0, 8, "https://") == 0 && lower.length() > 8)) {
		// An empty address is passed over without a log line or a message.
		if (!link.empty()) {
			Logger::AddLog("Game::PostOpenBrowser()", "Refused to open \"" + link + "\": not a web address", LOG_WARNING);
			ShowMessage("ERROR_MESSAGE_19");
		}
		return;
	}
	ShellExecuteA(NULL, "open", link.c_str(), NULL, NULL, SW_SHOWNORMAL);
}

void Game::PostQuit() {
	// This only requests the end, with exit code 0; the call returns and the message loop finishes
	// later.
	PostQuitMessage(0);
}

// ---- Calls of the game connection (kept together) ----

// ---- end of the calls of the game connection ----
