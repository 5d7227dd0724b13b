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
#include "services/updater.h"
#include "gui/window.h"
#include "platform/clipboard.h"
#include "platform/shell.h"
#include "platform/window.h"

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
	options = Options();
	adminOptions = AdminOptions();

	for (int i = 0; i < HOTKEYS_NUMBER; i++)
		hotkey[i] = HotKey();

	running = true;
	game = this;

	InstallHooks();
}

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
		game = NULL;
		RestoreHooks();
		taskManager.Clear();
	}
}

void Game::RestoreHooks() {
	// Last installed first, so that a hook set twice ends as it was at the start.
	for (std::vector<std::function<void()>>::reverse_iterator it = hookRestores.rbegin(); it != hookRestores.rend(); ++it)
		(*it)();
	hookRestores.clear();
}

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
		return (AD2D_Image*)NULL;
	});

	Hook(Lights::ambientLight, []() { return Game::options.ambientLight; });
	Hook(Lights::fullLight, []() { return Game::adminOptions.fullLight; });

	Hook(SFX_System::gameDataLocation, +[]() { return Game::dataLocation.Get(); });
	Hook(SFX_System::gameRunning, +[](Game* game) { return game && game->GetGameState() == GAME_LOGGEDTOGAME; });
	Hook(SFX_System::gameSFX, +[]() { return (Game::game ? Game::game->GetSFX() : (SFX_System*)NULL); });
}


#define GAME_ACCESSOR(Name, Type, field) \
	void Game::Set##Name(Type value) { LOCKCLASS lockClass(lockGame); field = value; } \
	Type Game::Get##Name() { return field; }

#define GAME_ACCESSOR_UNLOCKED(Name, Type, field) \
	void Game::Set##Name(Type value) { field = value; } \
	Type Game::Get##Name() { return field; }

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

std::list<Character> Game::GetCharacters() {
	std::lock_guard<std::mutex> lockList(lockCharacters);
	return charactersList;
}

void Game::ClearCharactersList() {
	std::lock_guard<std::mutex> lockList(lockCharacters);
	charactersList.clear();
}


// The decimal number at the start of a text, as the C library reads it (0 without
// digits). Given the reader's name, a value that is not a plain number is logged.
static long OptionNumber(const std::string& text, const char* function = NULL, const std::string& key = "") {
	const char* start = text.c_str();
	char* end = NULL;
	errno = 0;
	long number = strtol(start, &end, 10);
	if (function && !text.empty()) {
		bool plain = (end != start && errno == 0 && text.find_first_not_of(' ', (size_t)(end - start)) == std::string::npos);
		if (!plain)
			Logger::AddLog(function, "Value \"" + text + "\" of " + key + " is not a number", LOG_WARNING);
	}
	return number;
}

void Game::PreLoadOptions() {
	LOCKCLASS lockClass(lockGame);

	INILoader iniOptions;
	if (!iniOptions.OpenFile("velmora.ini"))
		return;

	std::string value = iniOptions.GetValue("GRAPHICSAPI");
	if (value != "")
		options.graphicsAPI = (uint8_t)OptionNumber(value, "Game::PreLoadOptions()", "GRAPHICSAPI");

	value = iniOptions.GetValue("LANGUAGE");
	if (value != "")
		options.language = (uint8_t)OptionNumber(value, "Game::PreLoadOptions()", "LANGUAGE");
}

namespace {

// Value 0 of a key; an empty or absent value leaves the field as it was.
void ReadOption(INILoader& ini, const char* key, uint8_t& field, const char* function = "Game::LoadOptions()") {
	std::string value = ini.GetValue(key);
	if (value != "")
		field = (uint8_t)OptionNumber(value, function, key);
}

void ReadOption(INILoader& ini, const char* key, bool& field, const char* function = "Game::LoadOptions()") {
	std::string value = ini.GetValue(key);
	if (value != "")
		field = (OptionNumber(value, function, key) != 0);
}

void ReadOption(INILoader& ini, const char* key, std::string& field, const char* = NULL) {
	std::string value = ini.GetValue(key);
	if (value != "")
		field = value;
}

}

void Game::LoadOptions() {
	LOCKCLASS lockClass(lockGame);

	INILoader ini;
	if (!ini.OpenFile("velmora.ini"))
		return;

	ReadOption(ini, "GRAPHICSAPI", options.graphicsAPI);
	ReadOption(ini, "FPSLIMIT", options.limitFPS);
	ReadOption(ini, "AMBIENT", options.ambientLight);
	ReadOption(ini, "FIGHTMODES", options.fightModes);
	ReadOption(ini, "LANGUAGE", options.language);
	ReadOption(ini, "SHOWNAMES", options.showNames);
	ReadOption(ini, "SHOWBARS", options.showBars);
	ReadOption(ini, "DONTSTRECH", options.dontStrech);
	ReadOption(ini, "PRINTPARTICLES", options.printParticles);
	ReadOption(ini, "PRINTONELEVEL", options.printOneLevel);
	ReadOption(ini, "RENDERTOTEXTURE", options.renderToTexture);
	ReadOption(ini, "CLASSICCONTROLS", options.classicControls);
	ReadOption(ini, "AUTOUPDATE", options.autoUpdate);
	ReadOption(ini, "TEXTSIZE", options.textSize);
	ReadOption(ini, "FLYINGSPEED", options.flyingSpeed);
	ReadOption(ini, "DISAPPEARINGSPEED", options.disappearingSpeed);
	ReadOption(ini, "FIXEDPOSITIONS", options.fixedPositions);
	ReadOption(ini, "FADEOUTINACTIVE", options.fadeOutInactive);
	ReadOption(ini, "MUSIC", options.musicGain);
	ReadOption(ini, "SOUND", options.soundGain);
	ReadOption(ini, "ACCOUNT", host.account);
	ReadOption(ini, "HOST", host.host);
	ReadOption(ini, "PORT", host.port);
	ReadOption(ini, "UPDATEURL_DATA", host.update);
	// The older name first, so that the newer one wins when a file has both.
	ReadOption(ini, "UPDATEURL", options.updateURL);
	ReadOption(ini, "UPDATEURL_ENGINE", options.updateURL);
	ReadOption(ini, "NAME", host.name);
	ReadOption(ini, "PROTOCOL", host.protocol);
	ReadOption(ini, "WEBSITE", host.website);
	ReadOption(ini, "CREATEACC", host.createacc);
	ReadOption(ini, "TEMPLATESGROUP", options.templatesGroup);

	if (options.ambientLight > 50)
		options.ambientLight = 50;

	options.protocol = (uint16_t)OptionNumber(host.protocol);

	openChannels.clear();
	for (int32_t i = 0; i < INT32_MAX / 2; i++) {
		std::string id = ini.GetValue("CHANNELS", 2 * i);
		if (id == "")
			break;
		openChannels.push_back(std::make_pair(id, ini.GetValue("CHANNELS", 2 * i + 1)));
	}

	onSounds(NULL, NULL);
}

void Game::LoadAdminOptions() {
	LOCKCLASS lockClass(lockGame);

	INILoader ini;
	if (!ini.OpenFile("velmora_admin.ini"))
		return;

	ReadOption(ini, "DISABLEBOT", adminOptions.disableBot, "Game::LoadAdminOptions()");
	ReadOption(ini, "HIDELEVELS", adminOptions.hideLevels, "Game::LoadAdminOptions()");
	ReadOption(ini, "FULLLIGHT", adminOptions.fullLight, "Game::LoadAdminOptions()");
	ReadOption(ini, "SIMPLELOGIN", adminOptions.simpleLogin, "Game::LoadAdminOptions()");
	ReadOption(ini, "RSA_P", adminOptions.rsa_p);
	ReadOption(ini, "RSA_Q", adminOptions.rsa_q);
	ReadOption(ini, "RSA_D", adminOptions.rsa_d);
}

void Game::SaveOptions() {
	LOCKCLASS lockClass(lockGame);

	// A new document: keys this list does not hold are not carried over, and the
	// password has no key at all.
	INILoader ini;
	ini.SetValue("GRAPHICSAPI", value2str(options.graphicsAPI));
	ini.SetValue("FPSLIMIT", value2str(options.limitFPS));
	ini.SetValue("AMBIENT", value2str(options.ambientLight));
	ini.SetValue("FIGHTMODES", value2str(options.fightModes));
	ini.SetValue("LANGUAGE", value2str(options.language));
	ini.SetValue("SHOWNAMES", value2str(options.showNames));
	ini.SetValue("SHOWBARS", value2str(options.showBars));
	ini.SetValue("DONTSTRECH", value2str(options.dontStrech));
	ini.SetValue("PRINTPARTICLES", value2str(options.printParticles));
	ini.SetValue("PRINTONELEVEL", value2str(options.printOneLevel));
	ini.SetValue("RENDERTOTEXTURE", value2str(options.renderToTexture));
	ini.SetValue("CLASSICCONTROLS", value2str(options.classicControls));
	ini.SetValue("AUTOUPDATE", value2str(options.autoUpdate));
	ini.SetValue("TEXTSIZE", value2str(options.textSize));
	ini.SetValue("FLYINGSPEED", value2str(options.flyingSpeed));
	ini.SetValue("DISAPPEARINGSPEED", value2str(options.disappearingSpeed));
	ini.SetValue("FIXEDPOSITIONS", value2str(options.fixedPositions));
	ini.SetValue("FADEOUTINACTIVE", value2str(options.fadeOutInactive));
	ini.SetValue("MUSIC", value2str(options.musicGain));
	ini.SetValue("SOUND", value2str(options.soundGain));
	ini.SetValue("ACCOUNT", host.account);
	ini.SetValue("HOST", host.host);
	ini.SetValue("PORT", host.port);
	ini.SetValue("UPDATEURL_DATA", host.update);
	ini.SetValue("UPDATEURL_ENGINE", options.updateURL);
	ini.SetValue("NAME", host.name);
	ini.SetValue("PROTOCOL", host.protocol);
	ini.SetValue("WEBSITE", host.website);
	ini.SetValue("CREATEACC", host.createacc);
	ini.SetValue("TEMPLATESGROUP", options.templatesGroup);

	int32_t i = 0;
	for (std::list<std::pair<std::string, std::string> >::iterator it = openChannels.begin(); it != openChannels.end() && i < INT32_MAX / 2; ++it, i++) {
		ini.SetValue("CHANNELS", it->first, 2 * i);
		ini.SetValue("CHANNELS", it->second, 2 * i + 1);
	}

	ini.SaveFile("velmora.ini");
}

void Game::onSounds(Windows*, Window*) {
	// A volume above full would amplify: the file may say anything.
	if (sfx)
		sfx->SetGains((float)std::min<int>(options.musicGain, 100) / 100.0f, (float)std::min<int>(options.soundGain, 100) / 100.0f);
}


namespace {

bool WriteField(FILE* file, const void* data, size_t size) {
	return size == 0 || fwrite(data, 1, size, file) == size;
}

bool WriteMarkerText(FILE* file, std::string text) {
	// The marker keeps lengths in 16 bits.
	if (text.length() > 0xFFFF)
		text.resize(0xFFFF);
	unsigned char length[2] = { (unsigned char)(text.length() & 0xFF), (unsigned char)(text.length() >> 8) };
	return WriteField(file, length, 2) && WriteField(file, text.data(), text.length());
}

// The longest name the reader keeps; longer ones are cut.
const size_t maxMarkerText = 4095;

// False when the marker ends before the text does.
bool ReadMarkerText(FILE* file, std::string& text) {
	text.clear();
	unsigned char length[2];
	if (fread(length, 1, 2, file) != 2)
		return false;
	size_t size = (size_t)length[0] | ((size_t)length[1] << 8);
	std::string bytes(size, '\0');
	if (size && fread(&bytes[0], 1, size, file) != size)
		return false;
	text = bytes.substr(0, maxMarkerText);
	return true;
}

// The last bytes of a log, at most limit of them.
std::string ReadLogTail(FILE* file, size_t limit) {
	std::string text;
	if (fseek(file, 0, SEEK_END) == 0) {
		long size = ftell(file);
		if (size > 0 && (size_t)size > limit)
			fseek(file, size - (long)limit, SEEK_SET);
		else
			fseek(file, 0, SEEK_SET);
	}
	char buffer[4096];
	size_t n;
	while (text.size() < limit && (n = fread(buffer, 1, std::min(sizeof(buffer), limit - text.size()), file)) > 0)
		text.append(buffer, n);
	return text;
}

}

void Game::SaveErrorLog(std::string filename) {
	FILE* log = fopen(filename.c_str(), "rb");
	if (!log)
		return;

	FILE* marker = fopen("velmora.err", "wb");
	if (!marker) {
		fclose(log);
		return;
	}

	Host host = GetHost();
	Character character = GetCharacter();
	unsigned char address[6] = {
		(unsigned char)(character.servIP & 0xFF), (unsigned char)((character.servIP >> 8) & 0xFF),
		(unsigned char)((character.servIP >> 16) & 0xFF), (unsigned char)(character.servIP >> 24),
		(unsigned char)(character.servPort & 0xFF), (unsigned char)(character.servPort >> 8) };
	if (WriteMarkerText(marker, character.name) && WriteMarkerText(marker, host.name))
		WriteField(marker, address, sizeof(address));
	fclose(marker);

	// The copy is what the next start sends away: the secrets this run knows (the
	// password above all, which no later run knows) are taken out here.
	std::string text = ReadLogTail(log, ERROR_REPORT_LIMIT * 4);
	fclose(log);

	CreateDirectoryExA("logs");
	FILE* copy = fopen("logs/error.log", "wb");
	if (!copy)
		return;
	text = CleanReport(text);
	fwrite(text.data(), 1, text.size(), copy);
	fclose(copy);
}

bool Game::ReadErrorLog(std::string& player, std::string& description) {
	player.clear();
	description.clear();

	FILE* marker = fopen("velmora.err", "rb");
	if (!marker)
		return false;

	std::string name;
	std::string server;
	bool whole = ReadMarkerText(marker, name) && ReadMarkerText(marker, server);
	unsigned char address[6];
	if (whole && fread(address, 1, sizeof(address), marker) != sizeof(address))
		whole = false;
	fclose(marker);
	// A damaged marker still tells of a crash: the log is what the report is for.
	if (!whole)
		Logger::AddLog("Game::LoadErrorLog()", "The crash marker \"velmora.err\" is truncated", LOG_WARNING);

	if (name.empty())
		name = "undefined";
	if (server.empty())
		server = "undefined";

	FILE* log = fopen("logs/error.log", "rb");
	if (!log)
		return false;

	// Whatever the file holds, only its end is read: that is where the fatal error stands.
	std::string text = ReadLogTail(log, ERROR_REPORT_LIMIT);
	fclose(log);
	for (size_t i = 0; i < text.size(); i++) {
		if (text[i] == '\t')
			description += "  ";
		else
			description.push_back(text[i]);
	}

	player = name + "/" + server;
	return true;
}

std::string Game::CleanReport(std::string text) {
	std::vector<std::string> secrets = { adminOptions.rsa_p, adminOptions.rsa_q, adminOptions.rsa_d };
	if (game)
		secrets.push_back(game->GetHost().password);
	for (const std::string& secret : secrets) {
		if (secret.empty())
			continue;
		for (size_t pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos + 3))
			text.replace(pos, secret.size(), "***");
	}
	// The end is kept: the fatal error is the last thing a log holds.
	if (text.size() > ERROR_REPORT_LIMIT)
		text = "[...]\n" + text.substr(text.size() - ERROR_REPORT_LIMIT);
	return text;
}

std::string Game::GetErrorReportTitle() {
	return std::string("Debug Assertion: ") + APP_NAME + " " + APP_VERSION;
}

void Game::LoadErrorLog() {
	std::string player;
	std::string description;
	if (!ReadErrorLog(player, description))
		return;

	// Deleted before sending: a report that fails is not repeated at every start.
	unlink("velmora.err");

	if (updater) {
		std::string title = GetErrorReportTitle();
		updater->SendErrorReport(Updater::interactAddress, player, &title, &description);
	}
}

void Game::onError(Windows*, Window* wnd, Host host, Character character, std::string error_log, std::string* comment) {
	LOCKCLASS lockClass(lockGame);

	if (wnd)
		wnd->SetAction(ACT_CLOSE);

	if (!protocol || error_log.empty())
		return;

	Host oldHost = GetHost();
	Character oldCharacter = GetCharacter();
	SetHost(host);
	SetCharacter(character);

	std::string debug = GetErrorReportTitle();
	std::string date = time2str((time_t)(RealTime::getTime() / 1000), true, true, true, false, false, false, "-");
	std::string commentText = "Comment: " + (comment ? *comment : std::string());
	// Whether the game server took the log-in or not, the report is handed over.
	protocol->LoginGame();
	protocol->SendError(debug, date, CleanReport(error_log), commentText);
	protocol->CloseConnection();

	SetHost(oldHost);
	SetCharacter(oldCharacter);
}

void Game::SetHotKey(uint8_t key, HotKey hotkey) {
	if (key >= HOTKEYS_NUMBER)
		return;
	this->hotkey[key] = hotkey;
}

HotKey* Game::GetHotKey(int number) {
	if (number < 0 || number >= HOTKEYS_NUMBER)
		return NULL;
	return &hotkey[number];
}

void Game::ClearHotKey(uint8_t key) {
	if (key >= HOTKEYS_NUMBER)
		return;

	HotKey& slot = hotkey[key];
	if (slot.itemContainer)
		slot.itemContainer->SetItem(NULL);
	slot.keyChar = 0;
	slot.text.clear();
	slot.itemID = 0;
	slot.fluid = 0;
	slot.spellID = 0;
	slot.mode = 0;
}

void Game::ExecuteHotKey(int number) {
	LOCKCLASS lockClass(lockGame);
	LOCKCLASS lockClassWindows(Windows::lockWindows);

	if (number < 0 || number >= HOTKEYS_NUMBER)
		return;
	if (!mouse || !keyboard)
		return;

	HotKey& slot = hotkey[number];
	Item* item = slot.itemContainer ? slot.itemContainer->GetItem() : NULL;
	uint8_t mode = slot.mode & 3;

	if (item) {
		// The server finds a carried item by its type.
		Position carried(0xFFFF, 0, 0);
		uint16_t itemID = item->GetID();
		if (mode == 1)
			PlayerUseBattleThing(carried, itemID, 0, Player::GetCreatureID());
		else if (mode == 2)
			PlayerUseBattleThing(carried, itemID, 0, Player::GetAttackID());
		else if (mode == 3 && mouse->GetHolder().type == 0) {
			// The window manager takes the next click as the target and frees both.
			mouse->SetHolder(itemID, 0, 81, NULL, new(M_PLACE) Position(carried), new(M_PLACE) Item(item));
		}
	}

	if (slot.text.empty())
		return;

	// Hot keys never run the console commands: the text is said as it stands.
	if (item)
		PlayerSendSay(SPEAK_SAY, Channel::GetChannel(CHANNEL_DEFAULT), slot.text);
	else if (mode == 1) {
		WindowElementTextarea* line = GetCmdLine();
		if (line)
			line->SetText(slot.text);
	}
	else if (mode == 2)
		PlayerSendSay(SPEAK_SAY, Channel::GetChannel(CHANNEL_DEFAULT), slot.text);
}

void Game::onSetHotKey(Windows*, Window* wnd, Keyboard* keyboard, uint8_t key, std::string* text) {
	LOCKCLASS lockClass(lockGame);

	if (wnd)
		wnd->SetAction(ACT_CLOSE);
	if (key >= HOTKEYS_NUMBER)
		return;

	HotKey& slot = hotkey[key];
	if (keyboard) {
		LOCKCLASS lockClassKeyboard(keyboard->lockKeyboard);
		uint32_t bits = 0;
		// With Caps Lock on, letters are hot keys of their own and the modifiers are not kept.
		if (!keyboard->capsLock) {
			if (keyboard->key[16])
				bits |= HOTKEY_SHIFT;
			if (keyboard->key[17])
				bits |= HOTKEY_CTRL;
		}
		slot.keyChar = (uint16_t)((uint32_t)keyboard->keyChar + bits);
	}

	if (text) {
		slot.text = *text;
		if (slot.itemID == 0 && slot.mode == 0)
			slot.mode = 2;
	}
}

void Game::onOldHotkey(Windows*, Window*, std::vector<void*> pointers, int action) {
	// Only the release of the window matters: it frees the copy of the slots it edited.
	if (action != 255 || pointers.empty() || !pointers[0])
		return;
	delete_debug_array((HotKey*)pointers[0], M_PLACE);
}

namespace {

// The per-server folder; empty before the first login, when no file of it may be
// read or written (the paths would start at the root of the file system).
bool HasFilesLocation(const char* function) {
	if (!Game::filesLocation.empty())
		return true;
	Logger::AddLog(function, "No server folder is set", LOG_WARNING);
	return false;
}

std::string HotKeyPath(int number) {
	return Game::filesLocation + "/hotkeys/hotkey" + value2str(number) + ".ini";
}

}

void Game::SaveHotKeys() {
	if (!HasFilesLocation("Game::SaveHotKeys()"))
		return;

	CreateDirectoryExA(filesLocation + "/hotkeys");
	for (int i = 0; i < HOTKEYS_NUMBER; i++) {
		HotKey& slot = hotkey[i];
		std::string path = HotKeyPath(i);
		if (slot.text.empty() && slot.itemID == 0) {
			unlink(path.c_str());
			continue;
		}

		INILoader ini;
		ini.SetValue("HOTKEY", value2str(slot.keyChar));
		// The file keeps the text as it is, quotes and commas included.
		ini.SetValue("TEXT", slot.text);
		ini.SetValue("ITEM", value2str(slot.itemID), 0);
		if (slot.fluid != 0)
			ini.SetValue("ITEM", value2str(slot.fluid), 1);
		ini.SetValue("SPELL", value2str(slot.spellID));
		ini.SetValue("MODE", value2str(slot.mode));
		// Written beside the old file and renamed over it: a crash keeps the old one.
		ini.SaveFile(path);
	}
}

void Game::LoadHotKeys() {
	for (int i = 0; i < HOTKEYS_NUMBER; i++)
		ClearHotKey((uint8_t)i);

	if (!HasFilesLocation("Game::LoadHotKeys()"))
		return;

	for (int i = 0; i < HOTKEYS_NUMBER; i++) {
		INILoader ini;
		if (!ini.OpenFile(HotKeyPath(i)))
			continue;

		HotKey& slot = hotkey[i];
		const char* function = "Game::LoadHotKeys()";
		slot.keyChar = (uint16_t)OptionNumber(ini.GetValue("HOTKEY"), function, "HOTKEY");
		slot.text = ini.GetValue("TEXT");
		slot.itemID = (uint16_t)OptionNumber(ini.GetValue("ITEM", 0), function, "ITEM");
		slot.fluid = (uint8_t)OptionNumber(ini.GetValue("ITEM", 1), function, "ITEM");
		slot.spellID = (uint8_t)OptionNumber(ini.GetValue("SPELL"), function, "SPELL");
		slot.mode = (uint8_t)OptionNumber(ini.GetValue("MODE"), function, "MODE");
	}
}


namespace {

MiniMap* GetGameMiniMap(Map* map) {
	return (map ? map->GetMiniMap() : NULL);
}

// A named waypoint list is a file of the waypoint folder: its name may not lead out of it.
std::string WaypointsPath(const std::string& filename) {
	if (filename.empty())
		return Game::filesLocation + "/minimap/waypoints.ini";
	return Game::filesLocation + "/minimap/waypoints/" + filename;
}

void SetPlace(INILoader& ini, const std::string& name, Position pos, uint8_t icon, const std::string& text) {
	ini.SetValue(name, value2str(pos.x), 0);
	ini.SetValue(name, value2str(pos.y), 1);
	ini.SetValue(name, value2str(pos.z), 2);
	ini.SetValue(name, value2str(icon), 3);
	ini.SetValue(name, text, 4);
}

// The entries by their place in the file, up to the first without a value 0.
template <class Add>
void ReadPlaces(INILoader& ini, const char* function, Add add) {
	for (unsigned int i = 0; i < ini.GetSize(); i++) {
		std::string x = ini.GetValue(i, 0);
		if (x == "")
			break;
		std::string name = ini.GetVarName(i);
		Position pos((int32_t)OptionNumber(x, function, name), (int32_t)OptionNumber(ini.GetValue(i, 1), function, name),
			(uint8_t)OptionNumber(ini.GetValue(i, 2), function, name));
		add(pos, (uint8_t)OptionNumber(ini.GetValue(i, 3), function, name), ini.GetValue(i, 4));
	}
}

}

void Game::SaveMarkers() {
	LOCKCLASS lockClass(lockGame);

	MiniMap* minimap = GetGameMiniMap(map);
	if (!minimap || !HasFilesLocation("Game::SaveMarkers()"))
		return;

	MarkersMap markers = minimap->GetMarkers();
	INILoader ini;
	int n = 0;
	for (MarkersMap::iterator it = markers.begin(); it != markers.end(); ++it, n++)
		SetPlace(ini, "MARKER" + value2str(n), it->first, it->second.first, it->second.second);

	CreateDirectoryExA(filesLocation + "/minimap");
	ini.SaveFile(filesLocation + "/minimap/markers.ini");
}

void Game::LoadMarkers() {
	LOCKCLASS lockClass(lockGame);

	MiniMap* minimap = GetGameMiniMap(map);
	if (!minimap)
		return;
	minimap->ClearMarkers();
	if (!HasFilesLocation("Game::LoadMarkers()"))
		return;

	INILoader ini;
	if (!ini.OpenFile(filesLocation + "/minimap/markers.ini"))
		return;
	ReadPlaces(ini, "Game::LoadMarkers()", [minimap](Position pos, uint8_t icon, const std::string& text) {
		minimap->AddMarker(pos, Marker(icon, text));
	});
}

void Game::SaveWaypoints(std::string filename) {
	LOCKCLASS lockClass(lockGame);

	MiniMap* minimap = GetGameMiniMap(map);
	if (!minimap || !HasFilesLocation("Game::SaveWaypoints()"))
		return;
	if (!filename.empty() && !Paths::IsFileName(filename)) {
		Logger::AddLog("Game::SaveWaypoints()", "Refused waypoint list name \"" + filename + "\"", LOG_WARNING);
		return;
	}

	WaypointsList waypoints = minimap->GetWaypoints();
	INILoader ini;
	int n = 0;
	for (WaypointsList::iterator it = waypoints.begin(); it != waypoints.end(); ++it, n++)
		SetPlace(ini, "WAYPOINT" + value2str(n), it->first, it->second.first, it->second.second);

	CreateDirectoryExA(filesLocation + (filename.empty() ? "/minimap" : "/minimap/waypoints"));
	ini.SaveFile(WaypointsPath(filename));
}

void Game::LoadWaypoints(std::string filename) {
	LOCKCLASS lockClass(lockGame);

	MiniMap* minimap = GetGameMiniMap(map);
	if (!minimap)
		return;
	if (!filename.empty() && !Paths::IsFileName(filename)) {
		Logger::AddLog("Game::LoadWaypoints()", "Refused waypoint list name \"" + filename + "\"", LOG_WARNING);
		return;
	}
	minimap->ClearWaypoints();
	if (!HasFilesLocation("Game::LoadWaypoints()"))
		return;

	INILoader ini;
	if (!ini.OpenFile(WaypointsPath(filename)))
		return;
	ReadPlaces(ini, "Game::LoadWaypoints()", [minimap](Position pos, uint8_t icon, const std::string& text) {
		minimap->AddWaypoint(pos, Waypoint(icon ? icon : 1, text), 0xFFFF);
	});
}

namespace {

// What the marker and waypoint dialogs share: the icon buttons act as a radio
// group; OK gives the icon of the first pressed one.
bool PlaceDialog(std::list<void*>* pointers, int button, bool release, uint8_t& icon) {
	if (!pointers)
		return false;
	if (release) {
		// The buttons belong to the window; only the list is the dialog's.
		delete_debug(pointers, M_PLACE);
		return false;
	}

	if (button > 0) {
		int n = 1;
		for (std::list<void*>::iterator it = pointers->begin(); it != pointers->end(); ++it, n++)
			if (*it)
				((WindowElementButton*)*it)->SetPressed(n == button);
		return false;
	}
	if (button < 0)
		return false;

	size_t number = pointers->size() + 1;
	size_t n = 1;
	for (std::list<void*>::iterator it = pointers->begin(); it != pointers->end(); ++it, n++) {
		if (*it && ((WindowElementButton*)*it)->GetPressed()) {
			number = n;
			break;
		}
	}
	icon = (uint8_t)number;
	return true;
}

}

void Game::onMarker(Window* wnd, std::list<void*>* pointers, WindowElementTextarea* comment, Position pos, int button, bool release) {
	LOCKCLASS lockClass(lockGame);

	if (wnd)
		wnd->SetAction(ACT_CLOSE);

	uint8_t icon = 0;
	if (!PlaceDialog(pointers, button, release, icon))
		return;

	MiniMap* minimap = GetGameMiniMap(map);
	if (minimap)
		minimap->AddMarker(pos, Marker(icon, comment ? comment->GetText() : std::string()));
}

void Game::onWaypoint(Window* wnd, std::list<void*>* pointers, WindowElementTextarea* comment, Position pos, int button, bool release) {
	LOCKCLASS lockClass(lockGame);

	if (wnd)
		wnd->SetAction(ACT_CLOSE);

	uint8_t icon = 0;
	if (!PlaceDialog(pointers, button, release, icon))
		return;

	// A waypoint already at the place changes in place; a new one goes to the end.
	MiniMap* minimap = GetGameMiniMap(map);
	if (minimap)
		minimap->AddWaypoint(pos, Waypoint(icon, comment ? comment->GetText() : std::string()), 0xFFFE);
}

void Game::onSaveWaypoints(Windows*, Window* wnd, std::string* name) {
	LOCKCLASS lockClass(lockGame);

	if (wnd)
		wnd->SetAction(ACT_CLOSE);
	if (name)
		SaveWaypoints(*name);
}

void Game::onLoadWaypoints(Windows*, Window* wnd, WindowElementMemo* memo) {
	LOCKCLASS lockClass(lockGame);

	if (wnd)
		wnd->SetAction(ACT_CLOSE);
	// Nothing selected loads the default list.
	LoadWaypoints(memo ? memo->GetElement().text : std::string());
}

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
	Window* wnd = GetActiveWindow();
	return wnd ? wnd->GetActiveElement() : NULL;
}

void Game::onMakeAction(Windows* wnds, Window* wnd, uint8_t action, void* data) {
	LOCKCLASS lockClass(lockGame);
	if (!wnds) {
		Logger::AddLog("Game::onMakeAction()", "Pointer to windows is NULL!", LOG_ERROR);
		return;
	}

	switch (action) {
		case ACTION_OPENWINDOW: {
			// A toggle: the open windows of the kind close, or one opens.
			WINDOW_TYPE kind = (WINDOW_TYPE)(uintptr_t)data;
			if (wnds->FindWindowA(kind))
				wnds->CloseWindows(kind, false);
			else
				wnds->OpenWindow(kind, this);
			break;
		}
		case ACTION_CHANGEFIGHTMODE:
			ChangeFightModes(wnd, (WindowElementButton**)data);
			break;
		case ACTION_QUESTLOG:
			PlayerRequestQuestLog();
			break;
		case ACTION_LOGOUT:
			// Not while a fight keeps the player in the game.
			if (status && !(status->GetIcons() & ICON_PZBLOCK) && protocol)
				protocol->SendLogout();
			break;
		case ACTION_PASTE:
		case ACTION_CUT: {
			// The row names the text area by its number: it may have gone meanwhile.
			WindowElementTextarea* textarea = dynamic_cast<WindowElementTextarea*>(GUIObjects::FindElement(GUIObjects::FromRowData(data)));
			if (textarea) {
				Keyboard key;
				key.keyChar = (action == ACTION_PASTE ? 22 : 24);
				textarea->CheckInput(key);
			}
			break;
		}
		case ACTION_MOVETO:
			MoveCountedThing(wnd, (ThingData*)data);
			break;
		case ACTION_EXECUTE: {
			Signal* signal = (Signal*)data;
			if (signal && signal->IsExecutable())
				signal->Execute(false);
			break;
		}
		case ACTION_SETHOTKEY:
			wnds->OpenWindow(WND_SETHOTKEY, this, keyboard, (uint8_t)(uintptr_t)data);
			break;
		case ACTION_SETHOTKEYTEXT:
			wnds->OpenWindow(WND_SETHOTKEYTEXT, this, (uint8_t)(uintptr_t)data);
			break;
		case ACTION_GAME:
			wnds->CloseWindows(WND_OPTGAME, false);
			wnds->OpenWindow(WND_OPTGAME, this);
			break;
		case ACTION_QUIT:
			PostQuit();
			break;
		default:
			MakeAction(wnds, wnd, action, data);
			break;
	}
}

void Game::ChangeFightModes(Window* wnd, WindowElementButton** switches) {
	LOCKCLASS lockClass(lockGame);
	if (!switches)
		return;
	// The inventory window closed: the array was its own.
	if (!wnd) {
		delete_debug_array(switches, M_PLACE);
		return;
	}
	if (!player)
		return;

	// The clicked switch is the one that no longer matches its bit: of fight modes 1 to 3
	// it becomes the only one pressed, of the two follow modes the one pressed.
	for (int i = 0; i < 3; i++) {
		if (switches[i]->GetPressed() != player->GetFightMode((uint8_t)i)) {
			for (int j = 0; j < 3; j++)
				switches[j]->SetPressed(j == i);
			break;
		}
	}
	if (switches[3]->GetPressed() != player->GetFightMode(3)) {
		switches[3]->SetPressed(true);
		switches[4]->SetPressed(false);
	}
	else if (switches[4]->GetPressed() != player->GetFightMode(4)) {
		switches[4]->SetPressed(true);
		switches[3]->SetPressed(false);
	}

	for (int i = 0; i < 6; i++)
		player->SetFightMode(switches[i]->GetPressed(), (uint8_t)i);
	options.fightModes = player->GetFightModes();
	PlayerSetFightModes(options.fightModes);
}

void Game::UpdateBackgroundSound(uint8_t level, bool firstCheck) {
	if (!sfx || !systemMusic)
		return;

	// Below ground one music; above it a night and a day music.
	uint8_t light = GetWorldLightLevel();
	uint32_t sample = (level > 7 ? 2 : (light <= 80 ? 1 : 0));
	if (firstCheck || sfx->GetBackgroundSample() != sample)
		sfx->PlayBackgroundSound(SAMPLE_BACKGROUND, sample);
}

void Game::AddTask(Callback function) {
	taskManager.PushFunction(function);
}

void Game::ShowMessage(std::string key) {
	std::string text = Text::GetText(key, options.language);
	Logger::AddLog("Game::ShowMessage()", key + ": " + text, LOG_INFO);
	Windows* wnds = (game ? game->GetWindows() : Windows::wnds);
	if (wnds)
		wnds->OpenWindow(WND_MESSAGE, text);
}

void Game::ReplaceProtocol(Protocol* protocol, bool onOwnThread) {
	Protocol* old;
	{
		LOCKCLASS lockClass(lockGame);
		old = this->protocol;
		this->protocol = protocol;
	}
	if (!old || old == protocol)
		return;
	if (!onOwnThread) {
		delete_debug(old, M_PLACE);
		return;
	}
	// The thread is kept to be joined by StopLoginWork; those that ended are let go here.
	std::lock_guard<std::mutex> lockClass(lockRetiring);
	for (std::list<boost::thread>::iterator it = retiringProtocols.begin(); it != retiringProtocols.end(); ) {
		if (it->timed_join(boost::posix_time::milliseconds(0)))
			it = retiringProtocols.erase(it);
		else
			++it;
	}
	retiringProtocols.push_back(StartThread([old]() { delete_debug(old, M_PLACE); }));
}

void Game::ExecuteTasks() {
	LOCKCLASS lockClass(lockGame);

	// Tasks queued while these run wait for the next frame: the run works on
	// the queue as it was when it began.
	Signal current;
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
	ShellExecuteA(NULL, "open", file.c_str(), NULL, directory.empty() ? NULL : directory.c_str(), SW_SHOWNORMAL);
}

void Game::PostOpenBrowser(std::string link) {
	// The address comes from a settings file, a server list or what the user typed:
	// only a web address goes to the browser, for a path the shell would start a program.
	std::string lower = link;
	for (size_t i = 0; i < lower.length(); i++)
		lower[i] = (char)tolower((unsigned char)lower[i]);
	if (lower.compare(0, 4, "www.") == 0 && lower.length() > 4)
		link = "http://" + link;
	else if (!(lower.compare(0, 7, "http://") == 0 && lower.length() > 7) && !(lower.compare(0, 8, "https://") == 0 && lower.length() > 8)) {
		if (!link.empty())
			Logger::AddLog("Game::PostOpenBrowser()", "Refused to open \"" + link + "\": not a web address", LOG_WARNING);
		return;
	}
	ShellExecuteA(NULL, "open", link.c_str(), NULL, NULL, SW_SHOWNORMAL);
}

void Game::PostQuit() {
	PostQuitMessage(0);
}

// ---- Calls of the game connection (kept together) ----

// ---- end of the calls of the game connection ----
