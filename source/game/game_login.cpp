// The controller's side of the way into the game: logging in from the login
// window, loading the game data of the chosen server, choosing a character, and
// the new attempt when the game server's queue lets the player in.

#include "game/game.h"

#include <atomic>
#include <cstdio>

#include <sys/stat.h>

#include <boost/thread.hpp>

#include "core/allocator.h"
#include "core/logger.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/thread.h"
#include "core/tools.h"
#include "game/bot.h"
#include "game/status.h"
#include "gui/window.h"
#include "media/sound.h"
#include "net/protocol.h"
#include "services/updater.h"
#include "world/item.h"
#include "world/particle.h"
#include "world/player.h"
#include "world/sprites.h"

namespace {

// Set while one login prepares and runs (the data, the login server and its answer
// loop started); a second login at that time would race the first for the folders,
// the loaded data and the protocol object.
std::atomic<bool> loginRunning(false);


void EndLogin() {
	loginRunning = false;
}

// Closes the window of that number if it is still on the list.
void CloseListedWindow(uint32_t number) {
	LOCKCLASS lockClass(Windows::lockWindows);
	if (Window* wnd = GUIObjects::FindListedWindow(number))
		wnd->SetAction(ACT_CLOSE);
}

}

bool Game::GetServerFolders(const Host& host, ServerFolders& folders) {
	std::string name = Paths::ServerFolderName(host.host, host.port);
	if (name.empty())
		return false;

	std::string protocolNumber = value2str((uint16_t)strtoul(host.protocol.c_str(), NULL, 10));
	std::string server = "./data/" + name;
	folders.files = server;
	if (!host.update.empty()) {
		folders.data = server;
		folders.updateSource = host.update;
		folders.updateLocation = "data";
	}
	else {
		folders.data = "./data/" + protocolNumber;
		folders.updateSource = options.updateURL;
		folders.updateLocation = "data/" + protocolNumber;
	}
	return true;
}

bool Game::IsLoginRunning() {
	return loginRunning;
}

void Game::onLogin(Windows* wnds, Window*, std::vector<void*> pointers) {
	LOCKCLASS lockClass(lockGame);

	WindowElementTextarea* accountField = (pointers.size() > 0 ? (WindowElementTextarea*)pointers[0] : NULL);
	WindowElementTextarea* passwordField = (pointers.size() > 1 ? (WindowElementTextarea*)pointers[1] : NULL);

	if (loginStopped) {
		Logger::AddLog("Game::onLogin()", "The program ends; no login starts.", LOG_WARNING);
		return;
	}

	if (loginRunning) {
		Logger::AddLog("Game::onLogin()", "A login is running already; this one is refused.", LOG_WARNING);
		if (passwordField)
			passwordField->SetText("");
		ShowMessage("ERROR_MESSAGE_11");
		return;
	}

	if (wnds) {
		wnds->CloseWindows(WND_MESSAGE, false);
		wnds->CloseWindows(WND_CHARACTERSLIST, false);
		wnds->CloseWindows(WND_QUEUE, false);
	}

	SetGameState(GAME_IDLE);

	Host target = GetHost();
	target.account = (accountField ? accountField->GetText() : std::string());
	target.password = (passwordField ? passwordField->GetText() : std::string());
	SetHost(target);

	SaveOptions();

	// The password is used from the held login target only; the field forgets it.
	if (passwordField)
		passwordField->SetText("");

	options.protocol = (uint16_t)strtoul(target.protocol.c_str(), NULL, 10);

	// Host and port name folders of the working tree: anything that could step out of
	// "./data" or name something else is refused before a folder is touched.
	ServerFolders folders;
	if (!GetServerFolders(target, folders)) {
		Logger::AddLog("Game::onLogin()", "Server address \"" + target.host + "\" or port \"" + target.port +
			"\" is no folder name; the login is refused.", LOG_WARNING);
		ShowMessage("ERROR_MESSAGE_10");
		return;
	}

	// The old protocol object goes on a thread of its own: its destruction waits for its
	// answer loop, whose clean-up takes the lock this callback holds.
	Protocol* protocol = CreateProtocol(this, options.protocol);
	ReplaceProtocol(protocol, true);

	// A folder of an older version was named after the host alone.
	std::string oldFolder = "./data/" + target.host;
	struct stat info;
	if (stat(oldFolder.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
		rename(oldFolder.c_str(), folders.files.c_str());

	dataLocation = folders.data;
	filesLocation = folders.files;

	mkdir(folders.files.c_str(), 0777);
	mkdir((folders.files + "/minimap").c_str(), 0777);
	mkdir((folders.files + "/hotkeys").c_str(), 0777);

	loginRunning = true;
	// The login thread before ended (its last step let the next login start): it is let go.
	if (loginThread.joinable())
		loginThread.join();
	if (options.autoUpdate && updater) {
		// The steps are the update loop's own: they run on its thread when it ends, however
		// it ends (its window closed, never opened, or the data complete), unless the program
		// ends first.
		Game* game = this;
		updater->SignalClear();
		updater->SignalAddFunction([game]() { game->LoadData(); });
		updater->SignalAddFunction([protocol]() { protocol->LoginServer(); });
		updater->SignalAddFunction([protocol]() { protocol->StartReceiveLoop(); });
		Updater* theUpdater = updater;
		updater->SignalAddFunction([theUpdater]() { theUpdater->IncCounter(Updater::interactAddress); });
		updater->SignalAddFunction(&EndLogin);
		updater->StartUpdating(folders.updateSource, folders.updateLocation, folders.data, false);
	}
	else {
		Game* game = this;
		Updater* theUpdater = updater;
		loginThread = StartThread([game, protocol, theUpdater]() { LoginThread(game, protocol, theUpdater); });
	}
}

void LoginThread(Game* game, Protocol* protocol, Updater* updater) {
	// The program may end between two steps: what is left is not begun.
	if (!game->IsLoginStopped())
		game->LoadData();
	if (!game->IsLoginStopped())
		protocol->LoginServer();
	if (!game->IsLoginStopped())
		protocol->StartReceiveLoop();
	if (updater && !game->IsLoginStopped())
		updater->IncCounter(Updater::interactAddress);
	EndLogin();
}

bool Game::IsLoginStopped() {
	return loginStopped.load();
}

void Game::StopLoginWork() {
	// No new work: the updater drops the steps it holds and its loops stop, and the login
	// thread takes no further step.
	loginStopped = true;
	Updater* theUpdater;
	Protocol* current;
	{
		LOCKCLASS lockClass(lockGame);
		theUpdater = updater;
		current = protocol;
	}
	if (theUpdater)
		theUpdater->Stop();
	// The connections: a log-in that looks up, connects or waits for its answer ends at once.
	if (current)
		current->CloseForGood();
	// The threads: each of them ends within its bounded waits.
	if (theUpdater)
		theUpdater->Join();
	if (loginThread.joinable())
		loginThread.join();
	std::list<boost::thread> retiring;
	{
		std::lock_guard<std::mutex> lockClass(lockRetiring);
		retiring.swap(retiringProtocols);
	}
	for (boost::thread& thread : retiring)
		thread.join();
	// Dropped steps included the log-in's end.
	EndLogin();
}

void Game::LoadData() {
	std::string data = dataLocation;
	std::string files = filesLocation;
	uint16_t protocol = options.protocol;

	// The item types and sprites are drawn in the item slots of the windows, which the main
	// thread draws under the game's lock: they are released and loaded under it too.
	LOCKCLASS lockData(lockGame);
	if (Item::version != data) {
		Item::ReleaseItems();
		bool (*load)(std::string, std::string) = (protocol < 860 ? &Item::LoadItemsFromDatFIRST :
			(protocol < 910 ? &Item::LoadItemsFromDatSECOND : &Item::LoadItemsFromDatTHIRD));
		if (!load(data + "/items.dat", data))
			load(data + "/Nerith.dat", data);
	}

	if (Sprites::version != data) {
		Sprites::ReleaseSprites();
		Sprites::ReleaseSpritesData();
		if (!Sprites::LoadSpritesFromSpr(data + "/items.spr", data))
			Sprites::LoadSpritesFromSpr(data + "/Nerith.spr", data);
	}

	if (particles) {
		int effects = Item::GetEffectsCount();
		AddTask([]() { Particles::ReleaseParticles(); });
		AddTask([data, effects]() { Particles::LoadParticles(data + "/particles/", effects); });
	}

	// The main loop reads the hot keys and the bot's settings: they change under the lock.
	LOCKCLASS lockClass(lockGame);
	if (bot) {
		Bot::ReleaseBot();
		Bot::LoadBot(files + "/bot/");
	}
	if (sfx)
		sfx->ReleaseSamples();

	LoadHotKeys();
	LoadMarkers();
	LoadWaypoints("");
}

void Game::onEnterGame(Windows* wnds, Window*, uint16_t* number) {
	LOCKCLASS lockClass(lockGame);

	if (number) {
		std::list<Character> characters = GetCharacters();
		std::list<Character>::iterator it = characters.begin();
		for (uint16_t i = 0; i < *number && it != characters.end(); i++)
			++it;
		if (it == characters.end()) {
			if (wnds)
				wnds->OpenWindow(WND_MESSAGE, Text::GetText("ERROR_MESSAGE_0", options.language));
			return;
		}
		SetCharacter(*it);
	}

	if (!protocol) {
		Logger::AddLog("Game::onEnterGame()", "No protocol object: there was no login.", LOG_WARNING);
		return;
	}

	if (GetGameState() == GAME_LOGGEDTOGAME) {
		// Fighting, the server decides whether the player may leave.
		if (status && (status->GetIcons() & ICON_SWORDS)) {
			PlayerLogout();
			return;
		}
		protocol->CloseConnection();
		// Again at the next frame, until the end of the old connection has left the game.
		Game* game = this;
		AddTask([game, wnds]() { game->onEnterGame(wnds, NULL, NULL); });
		return;
	}

	SetGameState(GAME_LOGGEDTOSERVER);
	// Kept by its number: a failed log-in closes it and opens its own message, which may
	// take the same address.
	uint32_t connecting = 0;
	if (wnds) {
		wnds->CloseWindows(WND_MESSAGE, true);
		Window* wnd = wnds->OpenWindow(WND_MESSAGE, Text::GetText("CONNECTINGGAME", options.language));
		connecting = (wnd ? wnd->objectID : 0);
	}
	if (protocol->LoginGame())
		protocol->StartReceiveLoop();
	// The failure has its own message; the "connecting" one does not stay beside it.
	else if (wnds && connecting != 0)
		CloseListedWindow(connecting);
	if (player) {
		player->SetFightModes(options.fightModes);
		PlayerSetFightModes(player->GetFightModes());
	}
}

void Game::onQueue(Windows* wnds, Window* wnd) {
	LOCKCLASS lockClass(lockGame);

	SetGameState(GAME_LOGGEDTOSERVER);
	if (wnd)
		wnd->SetAction(ACT_CLOSE);
	if (wnds)
		wnds->OpenWindow(WND_MESSAGE, Text::GetText("CONNECTINGGAME", options.language));
	if (protocol && protocol->LoginGame())
		protocol->StartReceiveLoop();
}
