/*
 * Holds the central controller of the client: one Game object, found through a static pointer,
 * that stores the pointers to the window, map, player, connection and other parts. Its constructor
 * resets the options, publishes the object and installs hooks, through which modules such as
 * Logger, Map and Lights ask for game state. Setters mostly store under lockGame, while the
 * generated getters read without it. Work queued with AddTask waits until ExecuteTasks runs it
 * under that same lock.
 */
#include "game.h"

#include <cstdlib>

#include "creature.h"
#include "icons.h"
#include "input.h"
#include "platform/keys.h"
#include "iniloader.h"
#include "light.h"
#include "logger.h"
#include "map.h"
#include "minimap.h"
#include "player.h"
#include "protocol.h"
#include "sound.h"
#include "tile.h"
#include "platform/clipboard.h"
#include "platform/shell.h"
#include "platform/window.h"

// ExecuteTasks holds this lock while tasks run. A task that calls a locking setter takes it again
// on the same thread, so the lock has to allow re-entry.
MUTEX Game::lockGame;

std::list<std::pair<std::string, std::string> > Game::openChannels;
Signal Game::taskManager;

bool Game::running = false;
bool Game::releaseSprites = false;
bool Game::screenshot = false;
bool Game::systemMusic = true;

std::string Game::dataLocation;
std::string Game::filesLocation;

Options Game::options;
AdminOptions Game::adminOptions;

// NULL before the constructor has run and after the current Game is destroyed, which is why the
// hooks test it before use.
Game* Game::game = NULL;


Host::Host() : PACC(0) { }

Character::Character() : servIP(0), servPort(0) { }

HotKey::HotKey() : keyChar(0), itemID(0), fluid(0), spellID(0), mode(0), itemContainer(NULL) { }

// Fields are copied one by one, so a new field must be added here too or it is lost on assignment.
// The itemContainer pointer is copied as it is: both hotkeys then refer to the same container.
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

// These defaults stand until something overwrites them; PreLoadOptions replaces only graphicsAPI
// and language.
Options::Options() :
	graphicsAPI(API_DIRECT3D), limitFPS(25), ambientLight(30), fightModes(41), language(0),
	showNames(true), showBars(true), dontStrech(false), printParticles(false), printOneLevel(false),
	renderToTexture(true), classicControls(true), autoUpdate(true),
	textSize(14), flyingSpeed(50), disappearingSpeed(50),
	fixedPositions(true), fadeOutInactive(false),
	musicGain(100), soundGain(100),
	updateURL(VELMORA_UPDATE_URL), protocol(870), templatesGroup("classic") { }

AdminOptions::AdminOptions() : disableBot(false), hideLevels(false), fullLight(false), simpleLogin(false) { }


// The pointers listed here start as NULL and the constructor creates none of the objects. They
// arrive later through the setters, so a getter can return NULL until then.
Game::Game() :
	icons(NULL), particles(NULL), sfx(NULL), wnds(NULL),
	wndStatus(NULL), wndHotkeys(NULL), wndGame(NULL), wndConsole(NULL), wndMiniMap(NULL),
	wndInventory(NULL), wndStatistics(NULL), wndBattle(NULL), wndVIPList(NULL),
	consoleTab(NULL), cmdLine(NULL),
	protocol(NULL), map(NULL), player(NULL), viplist(NULL), shop(NULL), trade(NULL),
	craftbox(NULL), cooldowns(NULL), questlog(NULL), status(NULL), updater(NULL),
	servers(NULL), bot(NULL), mouse(NULL), keyboard(NULL),
	gameState(GAME_IDLE)
{
	// The options are static, so this discards whatever was loaded into them earlier.
	// PreLoadOptions has to run after the constructor for its values to last.
	options = Options();
	adminOptions = AdminOptions();

	for (int i = 0; i < HOTKEYS_NUMBER; i++)
		hotkey[i] = HotKey();

	running = true;
	// A second Game would take this pointer over; the destructor of the first then leaves it
	// alone.
	game = this;

	InstallHooks();
}

// Deletes none of the objects handed over through the setters; their lifetime is managed
// elsewhere.
Game::~Game() {
	// Nothing may reach the controller through the static pointer once it is gone.
	if (game == this)
		game = NULL;
}

// The lambdas capture nothing and look up Game::game or the options at the moment they are called.
// A changed option or a new Game is therefore seen without installing the hooks again, and
// installing them twice does no more than store the same hooks.
void Game::InstallHooks() {
	Logger::gameExists = []() { return Game::game != NULL; };
	// Without a player it returns false and leaves the four outputs untouched. A player without a
	// creature still counts: the name is then empty and the position is filled in.
	Logger::playerInfo = [](std::string& name, int32_t& x, int32_t& y, uint8_t& z) {
		Player* player = (Game::game ? Game::game->GetPlayer() : NULL);
		if (!player)
			return false;
		Position pos = player->GetPosition();
		Creature* creature = player->GetCreature();
		name = (creature ? creature->GetName() : std::string());
		x = pos.x;
		y = pos.y;
		z = pos.z;
		return true;
	};
	Logger::closeConnection = []() {
		Protocol* protocol = (Game::game ? Game::game->GetProtocol() : NULL);
		if (protocol)
			protocol->CloseConnection();
	};
	// Goes through the locking setter, so a call from another thread waits while ExecuteTasks is
	// running tasks.
	Logger::setGameIdle = []() {
		if (Game::game)
			Game::game->SetGameState(GAME_IDLE);
	};
	Logger::postQuit = []() { Game::PostQuit(); };

	Tile::protocolVersion = []() { return Game::options.protocol; };
	Map::printOneLevel = []() { return Game::options.printOneLevel; };
	Map::gamePlayer = []() { return (Game::game ? Game::game->GetPlayer() : (Player*)NULL); };

	MiniMap::filesLocation = []() { return Game::filesLocation; };
	MiniMap::gameMap = []() { return (Game::game ? Game::game->GetMap() : (Map*)NULL); };
	MiniMap::gamePlayer = []() { return (Game::game ? Game::game->GetPlayer() : (Player*)NULL); };
	MiniMap::minimapIcon = Icons::GetMinimapIcon;
	MiniMap::waypointIcon = Icons::GetWaypointIcon;

	// Each call copies the current options into a fresh struct, so a changed setting shows at the
	// next call and not in a struct already handed out.
	Map::sceneOptions = []() {
		SceneOptions scene;
		scene.renderToTexture = Game::options.renderToTexture;
		scene.dontStrech = Game::options.dontStrech;
		scene.showNames = Game::options.showNames;
		scene.showBars = Game::options.showBars;
		scene.flyingSpeed = Game::options.flyingSpeed;
		return scene;
	};
	Creature::textSize = []() { return (float)Game::options.textSize; };
	// Without a game or a keyboard the key counts as not held.
	Creature::shiftHeld = []() {
		Keyboard* keyboard = (Game::game ? Game::game->GetKeyboard() : NULL);
		return keyboard && keyboard->key[VK_SHIFT];
	};
	// The number picks among skull and shield icons; the other kinds ignore it.
	Creature::iconImage = [](DrawIcon kind, uint8_t number) {
		switch (kind) {
			case DRAWICON_SKULL: return Icons::GetSkullIcon(number);
			case DRAWICON_SHIELD: return Icons::GetShieldIcon(number);
			case DRAWICON_ATTACK: return Icons::GetAttackIcon();
			case DRAWICON_FOLLOW: return Icons::GetFollowIcon();
			case DRAWICON_SELECT: return Icons::GetSelectIcon();
			case DRAWICON_POSARROW: return Icons::GetPosArrowIcon();
			case DRAWICON_DIRARROW: return Icons::GetDirArrowIcon();
		}
		// Reached for a kind outside the cases above. The cast is needed because the lambda's
		// return type is deduced and must be the same pointer type in each return; a bare NULL
		// would not match.
		return (AD2D_Image*)NULL;
	};

	Lights::ambientLight = []() { return Game::options.ambientLight; };
	Lights::fullLight = []() { return Game::adminOptions.fullLight; };

	// This one asks the game passed to it, not the static pointer, and a NULL game counts as not
	// running. The leading + turns the lambda into a plain function pointer.
	SFX_System::gameRunning = +[](Game* game) { return game && game->GetGameState() == GAME_LOGGEDTOGAME; };
	SFX_System::gameSFX = +[]() { return (Game::game ? Game::game->GetSFX() : (SFX_System*)NULL); };
}


// The lock covers only the store of the value. The getter reads without it, the setter does not
// free the previous object, and neither keeps the object alive for a caller that holds the
// pointer.
#define GAME_ACCESSOR(Name, Type, field) \
	void Game::Set##Name(Type value) { LOCKCLASS lockClass(lockGame); field = value; } \
	Type Game::Get##Name() { return field; }

// Same pair without the lock: these setters do not wait for running tasks, and callers cannot rely
// on lockGame to order them.
#define GAME_ACCESSOR_UNLOCKED(Name, Type, field) \
	void Game::Set##Name(Type value) { field = value; } \
	Type Game::Get##Name() { return field; }

// Each line defines two methods that must match the class declaration; for example, the line for
// Map defines SetMap and GetMap on the field map.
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
GAME_ACCESSOR_UNLOCKED(ConsoleTab, WindowElementTab*, consoleTab)
GAME_ACCESSOR_UNLOCKED(CmdLine, WindowElementTextarea*, cmdLine)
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


Options* Game::GetOptions() {
	// Points at the live static options, so writes through it take effect directly and without
	// lockGame.
	return &options;
}

void Game::SetHost(Host host) {
	LOCKCLASS lockClass(lockGame);
	this->host = host;
}

Host Game::GetHost() {
	return host;
}

Host* Game::GetHostPtr() {
	// Points into this object: it is valid only as long as the Game, and writes through it bypass
	// the lock of SetHost.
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
	LOCKCLASS lockClass(lockGame);
	// Characters keep the order in which they were added, and a repeated one is stored again. Call
	// ClearCharactersList before filling the list anew.
	charactersList.push_back(character);
}

std::list<Character> Game::GetCharacters() {
	LOCKCLASS lockClass(lockGame);
	// The copy is made under the lock, so the caller can walk it while another thread adds to or
	// clears the original.
	return charactersList;
}

void Game::ClearCharactersList() {
	LOCKCLASS lockClass(lockGame);
	charactersList.clear();
}

// Valid numbers run from 0 to HOTKEYS_NUMBER - 1; others give NULL, which the caller must check.
// The result points at the live slot, so changes through it alter the hotkey itself.
HotKey* Game::GetHotKey(int number) {
	if (number < 0 || number >= HOTKEYS_NUMBER)
		return NULL;
	return &hotkey[number];
}


// The decimal number at the start of a text, as the C library reads it.
static long OptionNumber(const std::string& text) {
	// Reading stops at the first character that does not fit: "12abc" gives 12, and a text without
	// leading digits gives 0.
	return strtol(text.c_str(), NULL, 10);
}

void Game::PreLoadOptions() {
	LOCKCLASS lockClass(lockGame);

	INILoader iniOptions;
	// When the file cannot be opened, the defaults set by the constructor stay.
	if (!iniOptions.OpenFile("velmora.ini"))
		return;

	std::string value = iniOptions.GetValue("GRAPHICSAPI");
	// Only an empty value keeps the default. Text without a number still replaces it, with 0, and
	// the cast keeps the low eight bits: "3" gives 3, "x" gives 0 and "258" gives 2.
	if (value != "")
		options.graphicsAPI = (uint8_t)OptionNumber(value);

	value = iniOptions.GetValue("LANGUAGE");
	if (value != "")
		options.language = (uint8_t)OptionNumber(value);
}

// Not built yet.
void Game::LoadOptions() { }

// Not built yet.
void Game::LoadAdminOptions() { }

// Not built yet.
void Game::SaveOptions() { }

// Not built yet.
void Game::LoadErrorLog() { }

// Not built yet.
void Game::SaveChannels() { }

// Not built yet.
void Game::SaveHotKeys() { }

// Not built yet.
void Game::SaveMarkers() { }

// Not built yet.
void Game::SaveWaypoints(std::string) { }

// Not built yet.
Window* Game::GetActiveWindow() {
	return NULL;
}

// Not built yet.
void Game::CheckCreatures(float) { }

// Not built yet.
void Game::CheckMovingItems(float) { }

// Not built yet.
void Game::CheckPlayer() { }

// Not built yet.
void Game::PlayerMove(Direction) { }

// Not built yet.
void Game::PlayerTurn(Direction) { }

// Not built yet.
void Game::ExecuteHotKey(int) { }


void Game::AddTask(Callback function) {
	taskManager.PushFunction(function);
}

// The lock is held for the whole run, so a long task makes the locking setters wait on other
// threads.
void Game::ExecuteTasks() {
	LOCKCLASS lockClass(lockGame);

	// Tasks queued while these run wait for the next frame: the run works on
	// the queue as it was when it began.
	Signal current;
	// The swap leaves the shared queue empty. With A and B queued and A adding C, this run
	// executes A and B, and C stays in taskManager for the next call.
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
	// An empty directory is passed as NULL, meaning none was chosen, rather than as an empty path.
	// The result is dropped, so a failed start is not reported to the caller.
	ShellExecuteA(NULL, "open", file.c_str(), NULL, directory.empty() ? NULL : directory.c_str(), SW_SHOWNORMAL);
}

void Game::PostOpenBrowser(std::string link) {
	ShellExecuteA(NULL, "open", link.c_str(), NULL, NULL, SW_SHOWNORMAL);
}

void Game::PostQuit() {
	// Only posts the request with exit code 0 and returns; the program goes on until its message
	// loop meets the quit message.
	PostQuitMessage(0);
}

// ---- Calls of the game connection (kept together) ----

// Not built yet.
void Game::LoadChannels() { }

// Not built yet.
void Game::onEnterGame(Windows*, Window*, uint16_t*) { }

// ---- end of the calls of the game connection ----
