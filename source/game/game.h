#ifndef __GAME_H_
#define __GAME_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/const.h"
#include "core/position.h"
#include "core/sharedtext.h"
#include "core/signal.h"

#include <boost/thread/thread.hpp>
#include "gui/guiobjects.h"

class Icons;
class Particles;
class SFX_System;
class Windows;
class Window;
class WindowElement;
class WindowElementTab;
class WindowElementButton;
class WindowElementContainer;
class WindowElementTextarea;
class WindowElementItemContainer;
class WindowElementMemo;
class ThingData;
class WindowElementTableMemo;
class WindowElementCheckBox;
class Channel;
struct BotWindowFields;
class LuaScript;
class Protocol;
class Map;
class Player;
class VIPList;
class Shop;
class Trade;
class CraftBox;
class Cooldowns;
class QuestLog;
class Status;
class Updater;
class Servers;
class Bot;
class Mouse;
class Keyboard;
class Outfit;
struct lua_State;

// A tab of a tab element: its button and its content.
typedef std::pair<WindowElementButton*, WindowElementContainer*> TabElement;

// A login target: the account and the server it logs in to.
struct Host {
	std::string account;
	// Kept in memory only; never written to a file.
	std::string password;
	std::string host;
	std::string port;
	std::string update;
	std::string name;
	std::string protocol;
	std::string website;
	std::string createacc;
	uint16_t PACC;

	Host();
};

// An entry of the character list.
struct Character {
	std::string name;
	std::string serv;
	uint32_t servIP;
	uint16_t servPort;

	Character();
};

// One of the 48 hot key slots.
struct HotKey {
	uint16_t keyChar;
	std::string text;
	uint16_t itemID;
	uint8_t fluid;
	uint8_t spellID;
	uint8_t mode;
	WindowElementItemContainer* itemContainer;

	HotKey();
	HotKey(const HotKey& hotkey) = default;
	HotKey& operator=(const HotKey& hotkey);
};

// The user's settings, kept in "velmora.ini".
struct Options {
	uint8_t graphicsAPI;
	uint8_t limitFPS;
	uint8_t ambientLight;
	uint8_t fightModes;
	uint8_t language;
	bool showNames;
	bool showBars;
	bool dontStrech;
	bool printParticles;
	bool printOneLevel;
	bool renderToTexture;
	bool classicControls;
	bool autoUpdate;
	uint8_t textSize;
	uint8_t flyingSpeed;
	uint8_t disappearingSpeed;
	bool fixedPositions;
	bool fadeOutInactive;
	uint8_t musicGain;
	uint8_t soundGain;
	std::string updateURL;
	uint16_t protocol;
	std::string templatesGroup;

	Options();
};

// The operator's switches, kept in "velmora_admin.ini".
struct AdminOptions {
	bool disableBot;
	bool hideLevels;
	bool fullLight;
	bool simpleLogin;
	std::string rsa_p;
	std::string rsa_q;
	std::string rsa_d;

	AdminOptions();
};

// The folders of one server in the working tree, and where its data are updated from.
struct ServerFolders {
	// The game's data files, particles, sounds and update state.
	std::string data;
	// Hot keys, minimap files, markers, waypoints and bot settings.
	std::string files;
	std::string updateSource;
	std::string updateLocation;
};

#define HOTKEYS_NUMBER 48

// The skin group the options name at first, and the one used when they name none.
#define DEFAULT_TEMPLATES_GROUP "classic"

// The modifier bits of a hot key's key code.
#define HOTKEY_SHIFT 0x8000
#define HOTKEY_CTRL 0x4000

// The update server the client asks by default; a host followed by "/update".
#ifndef VELMORA_UPDATE_URL
#define VELMORA_UPDATE_URL "update.velmora.invalid/update"
#endif

// The most bytes of a log an error report carries.
const size_t ERROR_REPORT_LIMIT = 64 * 1024;

// Where the login counter and the error reports go; a host followed by "/update". None
// unless a build names one: without it no counter is sent.
#ifndef APP_INTERACT_ADDRESS
#define APP_INTERACT_ADDRESS ""
#endif

class Game {
private:
	Icons* icons;
	Particles* particles;
	SFX_System* sfx;
	Windows* wnds;

	Window* wndStatus;
	Window* wndHotkeys;
	Window* wndGame;
	Window* wndConsole;
	Window* wndMiniMap;
	Window* wndInventory;
	Window* wndStatistics;
	Window* wndBattle;
	Window* wndVIPList;

	// Elements that a script may hand over and then delete with a container of its own.
	CheckedElement<WindowElementTab> consoleTab;
	CheckedElement<WindowElementTextarea> cmdLine;

	Host host;
	// Guards the login target alone: the login thread, the updater and the main thread copy
	// it. Taken last, after any other lock.
	std::mutex lockHost;
	Character character;
	// The window catalogue reads the list while it holds the window list's lock, which
	// comes after the controller's: the list has a lock of its own, taken last.
	std::list<Character> charactersList;
	std::mutex lockCharacters;
	// The channels dialog's list: what the server offers, and the NPC tab last.
	std::list<Channel> channelsList;
	HotKey hotkey[HOTKEYS_NUMBER];

	Protocol* protocol;
	Map* map;
	Player* player;
	VIPList* viplist;
	Shop* shop;
	Trade* trade;
	CraftBox* craftbox;
	Cooldowns* cooldowns;
	QuestLog* questlog;
	Status* status;
	Updater* updater;
	Servers* servers;
	Bot* bot;
	Mouse* mouse;
	Keyboard* keyboard;

	// Set under the controller's lock; the receive loop, the workers and the sound read it without.
	std::atomic<uint8_t> gameState;

	// The thread of a log-in without automatic update; joined by the next log-in (which only
	// starts once it ended) and by StopLoginWork.
	boost::thread loginThread;
	// Set by StopLoginWork: the login thread takes no further step, and no log-in starts.
	std::atomic<bool> loginStopped;
	// The threads that destroy replaced protocol objects; joined by StopLoginWork.
	std::list<boost::thread> retiringProtocols;
	std::mutex lockRetiring;

public:
	static MUTEX lockGame;

	static std::list<std::pair<std::string, std::string> > openChannels;
	static Signal taskManager;

	// Set by the receive loop, the updater and the fatal path, read by the main loop.
	static std::atomic<bool> running;
	static std::atomic<bool> releaseSprites;
	static std::atomic<bool> screenshot;
	static bool systemMusic;

	static SharedText dataLocation;
	static SharedText filesLocation;

	static Options options;
	static AdminOptions adminOptions;

	static Game* game;

public:
	Game();
	~Game();

private:
	// What the log, the tiles and the map read of the controller. The hooks are
	// put back as they were when the controller goes, so that nothing reads a
	// controller's options or objects once it is gone.
	void InstallHooks();
	void RestoreHooks();
	template<class T, class V> void Hook(T& hook, V value) {
		T old = hook;
		hookRestores.push_back([&hook, old]() { hook = old; });
		hook = value;
	}
	template<class T, class V> void Hook(std::atomic<T>& hook, V value) {
		T old = hook.load();
		hookRestores.push_back([&hook, old]() { hook.store(old); });
		hook.store(value);
	}

	std::vector<std::function<void()>> hookRestores;

public:

	void SetIcons(Icons* icons);
	Icons* GetIcons();
	void SetParticles(Particles* particles);
	Particles* GetParticles();
	void SetSFX(SFX_System* sfx);
	SFX_System* GetSFX();
	void SetWindows(Windows* wnds);
	Windows* GetWindows();

	void SetWindowStatus(Window* wnd);
	Window* GetWindowStatus();
	void SetWindowHotkeys(Window* wnd);
	Window* GetWindowHotkeys();
	void SetWindowGame(Window* wnd);
	Window* GetWindowGame();
	void SetWindowConsole(Window* wnd);
	Window* GetWindowConsole();
	void SetWindowMiniMap(Window* wnd);
	Window* GetWindowMiniMap();
	void SetWindowInventory(Window* wnd);
	Window* GetWindowInventory();
	void SetWindowStatistics(Window* wnd);
	Window* GetWindowStatistics();
	void SetWindowBattle(Window* wnd);
	Window* GetWindowBattle();
	void SetWindowVIPList(Window* wnd);
	Window* GetWindowVIPList();

	void SetConsoleTab(WindowElementTab* consoleTab);
	WindowElementTab* GetConsoleTab();
	void SetCmdLine(WindowElementTextarea* cmdLine);
	WindowElementTextarea* GetCmdLine();

	void SetProtocol(Protocol* protocol);
	Protocol* GetProtocol();
	void SetMap(Map* map);
	Map* GetMap();
	void SetPlayer(Player* player);
	Player* GetPlayer();
	void SetVIPList(VIPList* viplist);
	VIPList* GetVIPList();
	void SetShop(Shop* shop);
	Shop* GetShop();
	void SetTrade(Trade* trade);
	Trade* GetTrade();
	void SetCraftBox(CraftBox* craftbox);
	CraftBox* GetCraftBox();
	void SetCooldowns(Cooldowns* cooldowns);
	Cooldowns* GetCooldowns();
	void SetQuestLog(QuestLog* questlog);
	QuestLog* GetQuestLog();
	void SetStatus(Status* status);
	Status* GetStatus();
	void SetUpdater(Updater* updater);
	Updater* GetUpdater();
	void SetServers(Servers* servers);
	Servers* GetServers();
	void SetBot(Bot* bot);
	Bot* GetBot();
	void SetMouse(Mouse* mouse);
	Mouse* GetMouse();
	void SetKeyboard(Keyboard* keyboard);
	Keyboard* GetKeyboard();

	void SetGameState(uint8_t state);
	uint8_t GetGameState();

	static Options* GetOptions();

	void SetHost(Host host);
	Host GetHost();
	Host* GetHostPtr();
	void SetCharacter(Character character);
	Character GetCharacter();
	void AddCharacter(Character character);
	std::list<Character> GetCharacters();
	void ClearCharactersList();

	// Reads only the graphics interface and the language from "velmora.ini".
	void PreLoadOptions();
	// The graphics interface velmora.ini chooses, read as PreLoadOptions reads it but
	// without a log line, for what must be known before the controller exists.
	static uint8_t ChosenGraphicsAPI();
	void LoadOptions();
	void LoadAdminOptions();
	// Writes "velmora.ini"; the password stays in memory.
	void SaveOptions();
	void onSounds(Windows* wnds, Window* wnd);

	// The crash marker "velmora.err" and the copy of the log, for the next start.
	void SaveErrorLog(std::string filename);
	// The player ("name/server") and the log of the crashed run that left its marker;
	// false when there is no marker or no copied log.
	bool ReadErrorLog(std::string& player, std::string& description);
	static std::string GetErrorReportTitle();
	// What an error report may carry away: the login secrets (the held password, the
	// parts of the admin login key) made "***", and at most ERROR_REPORT_LIMIT bytes,
	// the end kept.
	static std::string CleanReport(std::string text);
	// Reports the crash of the previous run, when it left its marker.
	void LoadErrorLog();
	void onError(Windows* wnds, Window* wnd, Host host, Character character, std::string error_log, std::string* comment);

	// The console's channels (game_console.cpp).
	void ClearChannelsList();
	void AddChannel(Channel channel);
	std::list<Channel> GetChannels();
	void CloseChannel(uint16_t channelID);
	// A private conversation's tab, by the partner's name; the server is not told.
	void CloseChannel(std::string channelName);
	// The channels dialog: a typed name opens a private chat, else the selected line.
	void onOpenChannel(Windows* wnds, Window* wnd, uint16_t* number, std::string* name);
	void onSlideChannelUsers(WindowElementButton* slider, WindowElementTextarea* textarea, WindowElementMemo* memo);
	// The file a channel's text is saved to: its name made a plain file name, in the working directory.
	static std::string GetChannelTextFileName(std::string channelName);
	void SaveChannelText(Channel* channel);
	// Keeps the open server channels, in id order, for the next login.
	void SaveChannels();
	// The command words of a typed line: may change the class, rewrite or empty the text.
	// caller: the script that said the line, NULL for the player's own command line.
	void CheckCommand(std::string& text, uint8_t& speakClass, LuaScript* caller = NULL);
	// Enter in the command line: the text is said in the channel of the active tab.
	void onConsoleEnter(Windows* wnds, WindowElementTextarea* from_textarea, std::pair<WindowElementButton*, WindowElementContainer*>* element);
	// Enter in the line goes to onConsoleEnter with the active tab of these tabs, found
	// again at each Enter: a line that outlives its tabs then says nothing.
	void BindCommandLine(Windows* wnds, WindowElementTextarea* line, WindowElementTab* tabs);
	void onAddVIP(Windows* wnds, Window* wnd, std::string* name);

	void SetHotKey(uint8_t key, HotKey hotkey);
	HotKey* GetHotKey(int number);
	void ClearHotKey(uint8_t key);
	void ExecuteHotKey(int number);
	void SaveHotKeys();
	void LoadHotKeys();
	void onSetHotKey(Windows* wnds, Window* wnd, Keyboard* keyboard, uint8_t key, std::string* text);
	void onOldHotkey(Windows* wnds, Window* wnd, std::vector<void*> pointers, int action);

	void SaveMarkers();
	void LoadMarkers();
	// An empty name is the default list "waypoints.ini"; any other a named list.
	// False when the list was not written (a refused name, no files folder, a failed write).
	bool SaveWaypoints(std::string filename);
	void LoadWaypoints(std::string filename);
	void onMarker(Window* wnd, std::list<void*>* pointers, WindowElementTextarea* comment, Position pos, int button, bool release);
	void onWaypoint(Window* wnd, std::list<void*>* pointers, WindowElementTextarea* comment, Position pos, int button, bool release);
	void onSaveWaypoints(Windows* wnds, Window* wnd, std::string* name);
	void onLoadWaypoints(Windows* wnds, Window* wnd, WindowElementMemo* memo);

	// The world light of the server (level and colour).
	void SetWorldLight(uint8_t level, uint8_t color);
	uint8_t GetWorldLightLevel();
	uint8_t GetWorldLightColor();

	// The top window, or null.
	Window* GetActiveWindow();
	// The focused element of the top window, or null.
	WindowElement* GetActiveWindowElement();

	// Carries out a menu row, a bound button or a shortcut; the window may be null.
	void onMakeAction(Windows* wnds, Window* wnd, uint8_t action, void* data);
private:
	// The channel whose tab button a row names by its number, with the console's checks.
	Channel* GetActionChannel(void* data, const char* function);
public:
	// The inventory's six fight-mode switches after a click, against the player's bits;
	// without a window the switches' window has closed and the array is released.
	void ChangeFightModes(Window* wnd, WindowElementButton** switches);
	// Opens the console tab of a channel, or refreshes it.
	void OpenChannel(uint16_t channelID, std::string channelName, const std::list<std::string>& users,
		const std::list<std::string>& invited, bool closeable);

	// Starts the background music of the floor and the light, unless it plays already.
	void UpdateBackgroundSound(uint8_t level, bool firstCheck);

	// ---- The player's requests and walking ----
	// Each takes the game's lock and hands its request to the current protocol; without
	// one it does nothing.
	void PlayerLogout();
	void PlayerAutoWalk(std::list<Direction>& list);
	// Predicts the step: the player's creature starts walking before the server answers.
	void PlayerMove(Direction direction);
	void PlayerTurn(Direction direction);
	void PlayerStopAutoWalk();
	void PlayerStopWalk();
	void PlayerSendSay(uint8_t speakClass, Channel* channel, std::string message);
	void PlayerLookAt(Position pos, uint16_t itemId, uint8_t stackPos);
	void PlayerMoveThing(Position fromPos, uint16_t itemId, uint8_t stackPos, Position toPos, uint8_t count);
	void PlayerUseThing(Position fromPos, uint16_t itemId, uint8_t stackPos, uint8_t index);
	void PlayerUseWithThing(Position fromPos, uint16_t fromItemId, uint8_t fromStackPos, Position toPos, uint16_t toItemId, uint8_t toStackPos);
	void PlayerUseBattleThing(Position fromPos, uint16_t itemId, uint8_t stackPos, uint32_t creatureID);
	void PlayerRotateItem(Position pos, uint16_t itemId, uint8_t stackPos);
	void PlayerRequestTrade(Position pos, uint16_t itemId, uint8_t stackPos, uint32_t creatureID);
	void PlayerLookInTrade(uint8_t counterOffer, uint8_t index);
	void PlayerAcceptTrade();
	void PlayerCancelTrade();
	void PlayerLookInShop(uint16_t itemID, uint8_t type);
	void PlayerPurchaseShop(uint16_t itemID, uint8_t type, uint8_t count, bool ignoreCap, bool inBackpack);
	void PlayerSaleShop(uint16_t itemID, uint8_t type, uint8_t count);
	void PlayerCloseShop();
	void PlayerContainerClose(uint8_t index);
	void PlayerContainerMoveUp(uint8_t index);
	void PlayerToggleMount(bool mount);
	void PlayerSetFightModes(uint8_t fightModes);
	// Asking for the current target again ends the attack (or the follow).
	void PlayerAttack(uint32_t creatureID);
	void PlayerFollow(uint32_t creatureID);
	void PlayerRequestChannels();
	void PlayerOpenChannel(uint16_t channelID, std::string channelName);
	void PlayerCloseChannel(uint16_t channelID);
	void PlayerProcessRuleViolation(std::string reporter);
	void PlayerCloseRuleViolation(std::string reporter);
	void PlayerCancelRuleViolation();
	void PlayerAddVIP(std::string creatureName);
	void PlayerRemoveVIP(uint32_t creatureID);
	void PlayerTextWindow(uint32_t textID, std::string text);
	void PlayerHouseWindow(uint8_t listID, uint32_t textID, std::string text);
	void PlayerRequestOutfit();
	void PlayerSetOutfit(Outfit outfit);
	void PlayerPartyInvite(uint32_t creatureID);
	void PlayerPartyJoin(uint32_t creatureID);
	void PlayerPartyRevoke(uint32_t creatureID);
	void PlayerPartyPassLeadership(uint32_t creatureID);
	void PlayerPartyLeave();
	void PlayerPartyEnableShared(uint8_t active);
	void PlayerRequestQuestLog();
	void PlayerRequestQuestLine(uint16_t questID);
	void PlayerCloseNPC();
	void PlayerRequestSpells();

	// The client's own status line: in the server log and on screen.
	void SendSystemMessage(std::string message);

	// The per-frame steps, after drawing: walking creatures, sliding items, and the
	// player's queued step and walk target.
	void CheckCreatures(float factor);
	void CheckMovingItems(float factor);
	void CheckPlayer();

	static void AddTask(Callback function);
	// Opens a message window with the language text of key in the player's language; the text
	// also goes to the session log. Nothing is opened without the window manager.
	static void ShowMessage(std::string key);
	// Replaces the protocol object: the pointer is changed under the game's lock before the old
	// object goes, so that nobody reaches it while it is destroyed. Its destruction waits for its
	// receive loop, whose clean-up takes the game's lock, so the caller holds no lock; with
	// onOwnThread the old object goes on a short thread of its own.
	void ReplaceProtocol(Protocol* protocol, bool onOwnThread);
	// The first part of the shutdown, for the threads of the log-in: no new work (the updater's
	// queued steps and loops, the login thread's next step), then the connections closed for
	// good (a log-in that looks up or connects gives up), then every such thread joined. After
	// it the protocol object and the updater may go. The caller holds no lock.
	void StopLoginWork();
	// Whether StopLoginWork was called: a login thread leaves before its next step.
	bool IsLoginStopped();
	static void ExecuteTasks();

	static void SetClipboard(std::string text);
	static std::string GetClipboard();
	static void PostExecuteFile(std::string file, std::string directory);
	static void PostOpenBrowser(std::string link);
	static void PostQuit();

	// ---- The start, login, server-list, add-favourite and update windows ----
	// The folders of a login target; false when its host and port may not name a folder
	// (Paths::ServerFolderName).
	static bool GetServerFolders(const Host& host, ServerFolders& folders);
	// True from a login's start until its login server's answer loop runs.
	static bool IsLoginRunning();
	// The game data of the current data folder, loaded only when another folder's are
	// loaded; then the bot's settings, hot keys, markers and waypoints of the server.
	void LoadData();
	void onLogin(Windows* wnds, Window* wnd, std::vector<void*> pointers);
	// The queue window's timer, handed to the main thread when the wait is over.
	void onQueue(Windows* wnds, Window* wnd);
	void onOptions(Windows* wnds, Window* wnd, uint8_t option);
	void onHomePage();
	// loginFields: the numbers of the login window's account field, password field, server
	// list and server name field (the last two 0 in one of the modes). The windows that keep
	// them outlive the login window: each is looked up, and one that has gone is passed over.
	void onServers(ElementNumbers loginFields);
	void onSetServer(WindowElementTableMemo* memo, ElementNumbers loginFields);
	// favoriteFields: the numbers of the add-favourite window's seven fields, empty when a
	// window is to open.
	void onAddFavoriteServer(bool openWindow, ElementNumbers loginFields, ElementNumbers favoriteFields);
	void onRemoveFavoriteServer(WindowElementTableMemo* memo, ElementNumbers loginFields);
	// A press on a column of the favourites' header row: sorted by it, shown and saved.
	void onSortFavoriteServers(WindowElementTableMemo* memo, int column);
	void onMoveFavoriteServer(WindowElementTableMemo* memo, int step, ElementNumbers loginFields);
	// memo: a plain list or the favourites table; number: 0 online, 1 favourites, 2 web sites.
	void onGoToURLServer(WindowElement* memo, int number, bool website);
	void onUpdate(Windows* wnds, Window* wnd);
	// ---- end of the start, login, server-list, add-favourite and update windows ----

	// ---- The shop, trade, counter and text windows ----
	// pointers: the shop window's list, amount bar, preview slot, buy and sell switches,
	// the two option boxes, and the amount, price and money cells; sw 1 shows the buy list,
	// 2 the sell list. With a window the shop window is closing.
	void onShop(Windows* wnds, Window* wnd, std::vector<void*> pointers, int sw, bool scroll, bool accept, bool checkboxes);
	// With a window it closes; reject cancels the trade, else the accept switch was clicked.
	void onTrade(Windows* wnds, Window* wnd, WindowElementButton* accept, bool reject);
	void onTextWindow(Windows* wnds, Window* wnd, uint32_t textID, std::string* text);
	void onHouseWindow(Windows* wnds, Window* wnd, uint8_t listID, uint32_t textID, std::string* text);
	// The counter's move: with its window, the chosen part of the stack is moved and the
	// window closes; without, the closing window releases the record.
	void MoveCountedThing(Window* wnd, ThingData* record);
	// ---- end of the shop, trade, counter and text windows ----

	// ---- The option pages ----
	// Each copies what its page shows into the options and applies it to the running
	// client; none of them writes the options file (the pages do when they close).
	// memo: the language list; only one of the three is given per call.
	void onGame(Windows* wnds, Window* wnd, WindowElementMemo* memo, WindowElementCheckBox* cb_autoupdate,
		WindowElementCheckBox* cb_controls);
	void onTemplate(Windows* wnds, Window* wnd, WindowElementMemo* memo);
	// pointers: the names, bars, stretch, particles, level and render boxes, then the
	// graphics interface list.
	void onGraphics(Windows* wnds, Window* wnd, std::vector<void*> pointers);
	void onText(Windows* wnds, Window* wnd, std::vector<void*> pointers);
	// pointers: the fixed-positions box and the fade-out box.
	void onWindows(Windows* wnds, Window* wnd, std::vector<void*> pointers);
	// Keeps every option a page edits inside the range its page offers (a slider can be
	// typed into, the file can be edited by hand); gives whether anything was changed.
	static bool CheckOptions();
	// ---- end of the option pages ----

	// ---- The dialogs of the game ----
	// The add-VIP dialog's callback is with the console's.
	// The trade, text and house-text dialogs' callbacks are with the shop and trade windows.
	// action: 0 outfit chosen, 1 mount chosen, 2 an addon box, 16 the colour grid, 17 to 20
	// the head, body, legs and feet buttons, 254 OK, 255 the window is released.
	void onChangeOutfit(Windows* wnds, Window* wnd, uint8_t action, std::vector<void*> pointers);
	// memo1: the quest list; memo2 and textarea: the mission list and its description.
	void onQuestLog(Windows* wnds, Window* wnd, WindowElementMemo* memo1, WindowElementMemo* memo2,
		WindowElementTextarea* textarea);
	// ---- end of the dialogs of the game ----

	// ---- The controller's Lua functions (game_lua.cpp) ----
	static void LuaRegisterFunctions(lua_State* L);
	static int LuaMessageBox(lua_State* L);
	static int LuaGetMouse(lua_State* L);
	static int LuaGetKeyboard(lua_State* L);
	static int LuaGetResolution(lua_State* L);
	static int LuaTakeScreenshot(lua_State* L);
	static int LuaSetPointer(lua_State* L);
	static int LuaGetPointer(lua_State* L);
	static int LuaGetHotkeyPtr(lua_State* L);
	static int LuaSetHotkey(lua_State* L);
	static int LuaGetHotkey(lua_State* L);
	static int LuaClearHotkey(lua_State* L);
	static int LuaGetHotkeyItemContainer(lua_State* L);
	static int LuaSetHotkeyItemContainer(lua_State* L);
	static int LuaDivideText(lua_State* L);
	static int LuaDoPlayerLogout(lua_State* L);
	static int LuaDoPlayerSay(lua_State* L);
	static int LuaDoPlayerMove(lua_State* L);
	static int LuaDoPlayerTurn(lua_State* L);
	static int LuaDoPlayerAttack(lua_State* L);
	static int LuaDoPlayerFollow(lua_State* L);
	static int LuaDoMoveThing(lua_State* L);
	static int LuaDoUseThing(lua_State* L);
	static int LuaDoUseWithThing(lua_State* L);
	static int LuaDoUseThingBattle(lua_State* L);
	static int LuaDoUseHotkey(lua_State* L);
	static int LuaDoContainerClose(lua_State* L);
	static int LuaDoContainerMoveUp(lua_State* L);
	static int LuaDoAddMagicEffect(lua_State* L);
	static int LuaDoAddDistanceShot(lua_State* L);
	static int LuaDoAddAnimatedText(lua_State* L);
	static int LuaDoRequestChannels(lua_State* L);
	static int LuaDoRequestOutfit(lua_State* L);
	static int LuaDoRequestSpells(lua_State* L);
	static int LuaDoRequestQuestLog(lua_State* L);
	static int LuaDoQuit(lua_State* L);

	// ---- The bot window ----
	// Reads the bot window's fields, stores the settings and restarts the bot on a thread
	// of its own; nothing is stored when a field has gone or is not of its kind.
	void onBotApply(const BotWindowFields& fields);
	// After a list button changed its memo: that memo's list goes to the bot at once; the
	// other three arguments are null.
	void onBotLists(WindowElementMemo* friends, WindowElementMemo* enemies, WindowElementMemo* foodList,
		WindowElementMemo* lootList);
	// ---- end of the bot window ----

	// ---- Calls of the game connection (kept together) ----
	void LoadChannels();
	// The character-list window's choice; a null number keeps the character chosen before.
	void onEnterGame(Windows* wnds, Window* wnd, uint16_t* number);

	// ---- end of the calls of the game connection ----
};

// The body of the login thread: the data, the login server, its answer loop and the
// login counter (with an updater).
void LoginThread(Game* game, Protocol* protocol, Updater* updater);

#endif
