// The receive loop of a connection: frames are read and their packets dispatched to the
// parsers, the answers of the server that the loop waits for are kept, and the end of the
// loop cleans the session up.

#include "net/protocol.h"

#include <chrono>

#include "core/allocator.h"
#include "game/bot.h"
#include "game/channel.h"
#include "game/viplist.h"
#include "world/creature.h"
#include "game/game.h"
#include "world/item.h"
#include "core/logger.h"
#include "core/thread.h"
#include "world/map.h"
#include "world/messages.h"
#include "world/player.h"
#include "media/sound.h"
#include "world/sprites.h"
#include "world/tile.h"
#include "core/tools.h"
#include "gui/window.h"

// The connection a receive loop was started on, in that loop's thread; 0 elsewhere.
static thread_local unsigned int loopConnection = 0;
// What the server of that loop has told the player: a message, a queue place, the character
// list, a new log-in or the player's appearance. A game connection that ends before any of
// them tells the player itself.
static thread_local bool loopAnswered = false;
// The last message of the server on that loop while the player is in the game (a kick's
// reason); shown again over the login windows when the session ends.
static thread_local std::string loopMessage;
// The game server did not answer that loop's log-in in time, and the loop gave the connection up.
static thread_local bool loopTimedOut = false;
// That loop's connection is the login server's, for a log-in the player asked for.
static thread_local bool loopLoginLink = false;

static int64_t SteadyMilliseconds() {
	return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool Protocol::EndedByClient() {
	if (loopConnection != 0 && loopConnection == closedByClient.load())
		return true;
	return loopConnection != 0 && loopConnection == logoutConnection.load() &&
		SteadyMilliseconds() - logoutTime.load() < logoutAnswerTime;
}

// ---- Receive loop and dispatch ----

void Protocol::StartReceiveLoop() {
	if (Item::version != Game::dataLocation) {
		Game::ShowMessage("ERROR_MESSAGE_4");
		return;
	}
	if (Sprites::version != Game::dataLocation) {
		Game::ShowMessage("ERROR_MESSAGE_5");
		return;
	}

	// One loop per connection: a second one would take frames from the first.
	if (receiveLoop.joinable()) {
		if (!receiveLoop.timed_join(boost::posix_time::milliseconds(0))) {
			Logger::AddLog("Protocol::StartReceiveLoop()", "The receive loop of this connection runs already!", LOG_WARNING);
			return;
		}
	}

	NetworkMessage* msg = new(M_PLACE) NetworkMessage(GetVersion(), XTEAkey);
	receiveLoop = StartThread([this, msg]() { ReceiveLoop(msg); });
}

void Protocol::ReceiveLoop(NetworkMessage* msg) {
	loopConnection = connection.load();
	loopAnswered = false;
	loopTimedOut = false;
	loopMessage.clear();
	Logger::AddLog("Protocol::ReceiveLoop()", "Receive loop has been started!", LOG_INFO);

	// Every frame of a game server's connection is a game frame, whatever the state says: the
	// state changes under it (the program ending sets it idle while the server still sends).
	const bool gameLink = (loopConnection != 0 && loopConnection == gameLoginConnection.load());
	// The login server's connection of a log-in the player has just asked for: the character
	// list or a message is its answer.
	loopLoginLink = (loopConnection != 0 && !gameLink && game && game->GetGameState() == GAME_IDLE);
	// A server that takes the log-in and never answers it (or answers in a form this
	// client cannot read) is not waited for without end.
	const int64_t answerBy = SteadyMilliseconds() + gameAnswerTimeout.load();

	int broken = 0;
	while (true) {
		msg->Reset();
		bool waiting = (gameLink || loopLoginLink) && !loopAnswered;
		int64_t left = (waiting ? answerBy - SteadyMilliseconds() : 0);
		if (waiting && left <= 0) {
			Logger::AddLog("Protocol::ReceiveLoop()", std::string(gameLink ? "The game server" : "The login server") +
				" has not answered the log-in in time! The connection is closed.", LOG_WARNING);
			boost::shared_lock<boost::shared_mutex> lockClass(lockConnection);
			if (connection.load() == loopConnection) {
				loopTimedOut = true;
				client.doClose();
			}
			break;
		}
		bool whole = false;
		{
			boost::shared_lock<boost::shared_mutex> lockClass(lockConnection);
			if (connection.load() != loopConnection || !client.Connected())
				break;
			// A millisecond more: a timed read ends within the last millisecond of its time.
			whole = msg->ReceiveMessage(&client, waiting ? (int)left + 1 : -1);
		}
		if (!client.Connected() || connection.load() != loopConnection)
			break;
		// The time for the answer ran out while the frame was awaited: the next round ends it.
		if (!whole && waiting && SteadyMilliseconds() >= answerBy)
			continue;
		// A frame that did not arrive whole has been logged by the message and holds nothing;
		// a server that sends nothing else is not listened to for long.
		if (!whole) {
			if (++broken >= maxBrokenFrames) {
				Logger::AddLog("Protocol::ReceiveLoop()", "Too many broken frames in a row! The connection is closed.", LOG_WARNING);
				boost::shared_lock<boost::shared_mutex> lockClass(lockConnection);
				if (connection.load() == loopConnection)
					client.doClose();
				break;
			}
			continue;
		}
		broken = 0;

		uint8_t state = (game ? game->GetGameState() : (uint8_t)GAME_IDLE);
		if (gameLink || state > GAME_INQUEUE)
			ParsePacketGame(msg);
		else
			ParsePacketLogin(msg);
	}

	Logger::AddLog("Protocol::ReceiveLoop()", "Receive loop has been stoped!", LOG_INFO);
	onReceiveLoopEnd();
	delete_debug(msg, M_PLACE);

	// The new log-in the server asked for comes after the old connection's clean-up.
	unsigned int asked = loopConnection;
	if (loopConnection != 0 && reloginConnection.compare_exchange_strong(asked, 0) && game &&
		connection.load() == loopConnection) {
		Game* game = this->game;
		Game::AddTask([game]() { game->onEnterGame(game->GetWindows(), NULL, NULL); });
	}
}

void Protocol::onReceiveLoopEnd() {
	// The session's worker loops end with its connection. They are waited for before any lock
	// is taken here: they take the game's and the windows' locks themselves.
	StopWorkerLoopsOf(loopConnection);

	// A game connection that ends before the server said anything (refused, dropped, or given up
	// for want of an answer) would leave the "connecting" message on screen: the player is told
	// instead, under the login windows that are still open. The main thread does it: whoever
	// holds the game's lock may be waiting for this loop to end.
	if (game && Game::running && !loopAnswered && loopConnection != 0 && loopConnection == gameLoginConnection.load() &&
		loopConnection == connection.load() && loopConnection != closedByClient.load() &&
		game->GetGameState() != GAME_LOGGEDTOGAME)
	{
		Game* game = this->game;
		std::string key = (loopTimedOut ? "ERROR_MESSAGE_13" : "ERROR_MESSAGE_12");
		Game::AddTask([game, key]() {
			Windows* wnds = game->GetWindows();
			if (wnds)
				wnds->CloseWindows(WND_MESSAGE, false);
			Game::ShowMessage(key);
		});
	}

	// The same for the login server: one that closes without an answer (a wrong login key is
	// one cause) or gives none in time leaves the player with the login window and nothing said.
	if (game && Game::running && loopLoginLink && !loopAnswered && loopConnection == connection.load() &&
		loopConnection != closedByClient.load() && game->GetGameState() == GAME_IDLE)
	{
		Game::AddTask([]() { Game::ShowMessage("ERROR_MESSAGE_17"); });
	}

	// Nothing else is done outside the game, so the game's lock is not waited for then.
	if (!game || game->GetGameState() != GAME_LOGGEDTOGAME)
		return;
	LOCKCLASS lockClass(Game::lockGame);
	if (game->GetGameState() != GAME_LOGGEDTOGAME)
		return;
	// The game that is going on belongs to a newer connection.
	if (loopConnection != 0 && gameConnection.load() > loopConnection)
		return;

	// The server may have forbidden the bot for this session only.
	Bot::enabled = true;

	SFX_System* sfx = game->GetSFX();
	if (sfx)
		sfx->StopBackgroundSound();

	// The open channels and the fight modes are options: the options file keeps them.
	game->SaveChannels();
	game->SaveOptions();
	game->SaveHotKeys();
	game->SaveMarkers();
	game->SaveWaypoints("");

	Bot* bot = game->GetBot();
	if (bot) {
		bot->SaveBot(Game::filesLocation + "/bot/");
		// The bot's scripts take the game's lock; the clean-up never waits for them. The stop
		// runs on the bot's own stop thread, after a restart the bot window started just
		// before, and the shutdown joins it.
		Bot::StopOnThread();
	}

	Windows* wnds = game->GetWindows();
	if (wnds) {
		wnds->SaveGUIWindows(true);
		OpenLoginWindows(game, wnds);
		// Why the session ended, over the windows it returns to: the server's reason, or else the
		// loss of the connection, unless the player ended it.
		if (!loopMessage.empty())
			wnds->OpenWindow(WND_MESSAGE, loopMessage);
		else if (!EndedByClient())
			Game::ShowMessage("ERROR_MESSAGE_12");
	}
	else
		Logger::AddLog("Protocol::ReceiveLoop()", "Pointer to windows is NULL!", LOG_WARNING);

	game->SetWindowGame(NULL);
	game->SetWindowConsole(NULL);

	Channel::ClearChannels();
	Messages::ClearMessages();

	Map* map = game->GetMap();
	if (map) {
		map->DeleteMap(0, 0, 18, 14, 0, 15);
		map->CloseMiniMapFile();
		map->UpdateBattle();
	}
	else
		Logger::AddLog("Protocol::ReceiveLoop()", "Pointer to map is NULL!", LOG_WARNING);

	Creature::DeleteKnown();

	game->SetGameState(GAME_LOGGEDTOSERVER);
	Game::releaseSprites = true;
}

void Protocol::DropFrame(std::string function, std::string comment) {
	Logger::AddLog(function, comment + " The rest of the frame is dropped.", LOG_WARNING);
	frameBroken = true;
}

Map* Protocol::MapOrDropFrame(const std::string& function) {
	Map* map = (game ? game->GetMap() : NULL);
	if (!map)
		DropFrame(function, "Pointer to map is NULL!");
	return map;
}

Windows* Protocol::WindowsOrLog(const std::string& function) {
	Windows* wnds = (game ? game->GetWindows() : NULL);
	if (!wnds)
		Logger::AddLog(function, "Pointer to windows is NULL!", LOG_WARNING);
	return wnds;
}

void Protocol::UnknownPacket(const char* function, uint16_t opcode, NetworkMessage* msg) {
	Logger::AddLog(function, "Unknown packet type! [" + value2str(opcode, true) + "]", LOG_WARNING, msg);
	frameBroken = true;
}

// A frame read from a connection that has been replaced since is not parsed: its answers would go
// to the new one.
static bool StaleFrame(unsigned int current) {
	return loopConnection != 0 && loopConnection != current;
}

void Protocol::ParsePacketLogin(NetworkMessage* msg) {
	LOCKCLASS lockClass1(Game::lockGame);
	LOCKCLASS lockClass2(lockProtocol);
	if (StaleFrame(connection.load()))
		return;

	frameBroken = false;
	while (!msg->EndOfPacket() && !frameBroken && !msg->IsCorrupt()) {
		uint8_t opcode = msg->GetU8();
		Logger::AddPacketType(opcode);
		switch (opcode) {
			case 0x0A: ParseMessageBox(msg); break;
			case 0x14: ParseMessageBox(msg); break;
			case 0x16: ParsePlacedInQueue(msg); break;
			case 0x1E: ParsePing(msg); break;
			case 0x64: ParseCharactersList(msg); break;
			default:
				// A packet the client cannot read leaves no way to find the next one in the frame.
				UnknownPacket("Protocol::ParsePacketLogin()", opcode, msg);
				break;
		}
	}
	frameBroken = false;
}

void Protocol::ParsePacketGame(NetworkMessage* msg) {
	LOCKCLASS lockClass1(Game::lockGame);
	LOCKCLASS lockClass2(lockProtocol);
	if (StaleFrame(connection.load()))
		return;

	frameBroken = false;
	// A run of things put on the map (creatures coming into view, dozens a frame) holds
	// the map's and the tiles' locks from its first packet to its last, which take
	// them first of all their locks: each packet then takes them again as their holder.
	LOCKCLASS runMap(Map::lockMap, boost::defer_lock);
	LOCKCLASS runTile(Tile::lockTile, boost::defer_lock);
	while (!msg->EndOfPacket() && !frameBroken && !msg->IsCorrupt()) {
		uint16_t opcode = msg->GetU8();
		if (opcode == 0) {
			if (msg->EndOfPacket()) {
				DropFrame("Protocol::ParsePacketGame()", "Extended packet type missing!");
				break;
			}
			opcode = 0x100 + msg->GetU8();
		}
		if (opcode == 0x6A && !runMap.owns_lock()) {
			runMap.lock();
			runTile.lock();
		}
		else if (opcode != 0x6A && runMap.owns_lock()) {
			runTile.unlock();
			runMap.unlock();
		}
		Logger::AddPacketType(opcode);
		switch (opcode) {
			case 0x0A: ParsePlayerAppear(msg); break;
			case 0x0B: ParseViolation(msg); break;
			case 0x14: ParseMessageBox(msg); break;
			case 0x15: ParseFYIBox(msg); break;
			case 0x16: ParsePlacedInQueue(msg); break;
			case 0x1E: ParsePing(msg); break;
			case 0x28: ParseReLogin(msg); break;
			case 0x64: ParseMapDescriptor(msg); break;
			case 0x65: ParseMoveMapUp(msg); break;
			case 0x66: ParseMoveMapRight(msg); break;
			case 0x67: ParseMoveMapDown(msg); break;
			case 0x68: ParseMoveMapLeft(msg); break;
			case 0x69: ParseTileDescription(msg); break;
			case 0x6A: ParseAddThing(msg); break;
			case 0x6B: ParseTransformThing(msg); break;
			case 0x6C: ParseRemoveThing(msg); break;
			case 0x6D: ParseMoveThing(msg); break;
			case 0x6E: ParseOpenContainer(msg); break;
			case 0x6F: ParseCloseContainer(msg); break;
			case 0x70: ParseAddItemContainer(msg); break;
			case 0x71: ParseTransformItemContainer(msg); break;
			case 0x72: ParseRemoveItemContainer(msg); break;
			case 0x78: ParseUpdateInventoryItem(msg); break;
			case 0x79: ParseRemoveInventoryItem(msg); break;
			case 0x7A: ParseShop(msg); break;
			case 0x7B: ParseShopSaleItemList(msg); break;
			case 0x7C: ParseCloseShop(msg); break;
			case 0x7D: ParseAcceptTrade(msg); break;
			case 0x7E: ParseRequestTrade(msg); break;
			case 0x7F: ParseCloseTrade(msg); break;
			case 0x82: ParseWorldLight(msg); break;
			case 0x83: ParseMagicEffect(msg); break;
			case 0x84: ParseAnimatedText(msg); break;
			case 0x85: ParseDistanceShot(msg); break;
			case 0x86: ParseCreatureSquare(msg); break;
			case 0x8C: ParseCreatureHealth(msg); break;
			case 0x8D: ParseCreatureLight(msg); break;
			case 0x8E: ParseCreatureOutfit(msg); break;
			case 0x8F: ParseCreatureSpeed(msg); break;
			case 0x90: ParseCreatureSkull(msg); break;
			case 0x91: ParseCreatureShield(msg); break;
			case 0x92: ParseCreaturePZSwitch(msg); break;
			case 0x96: ParseTextWindow(msg); break;
			case 0x97: ParseHouseWindow(msg); break;
			case 0xA0: ParsePlayerStats(msg); break;
			case 0xA1: ParsePlayerSkills(msg); break;
			case 0xA2: ParsePlayerIcons(msg); break;
			case 0xA3: ParseCancelAttack(msg); break;
			case 0xA4: ParseSpellCooldown(msg); break;
			case 0xA5: ParseSpellGroupCooldown(msg); break;
			case 0xAA: ParseCreatureSpeak(msg); break;
			case 0xAB: ParseChannels(msg); break;
			case 0xAC: ParseOpenChannel(msg); break;
			case 0xAD: ParseOpenPrivate(msg); break;
			case 0xB2: ParseCreatePrivateChannel(msg); break;
			case 0xB3: ParseCloseChannel(msg); break;
			case 0xB4: ParseTextMessage(msg); break;
			case 0xB5: ParseCancelWalk(msg); break;
			case 0xBE: ParseMovePlayerUp(msg); break;
			case 0xBF: ParseMovePlayerDown(msg); break;
			case 0xC8: ParseOutfitWindow(msg); break;
			case 0xD2: ParseVIPList(msg); break;
			case 0xD3: ParseVIPLogin(msg); break;
			case 0xD4: ParseVIPLogout(msg); break;
			case 0xDC: ParseTutorial(msg); break;
			case 0xDD: ParseMarker(msg); break;
			case 0xF0: ParseQuestLog(msg); break;
			case 0xF1: ParseQuestLine(msg); break;
			case 0x101: ParseStatusPeriods(msg); break;
			case 0x102: ParseSpellsWindow(msg); break;
			case 0x103: ParseScreenShot(msg); break;
			case 0x105: ParseCreatureEquipment(msg); break;
			case 0x106: ParseSound(msg); break;
			case 0x107: ParseManageBot(msg); break;
			case 0x108: ParseDirectionArrow(msg); break;
			case 0x109: ParsePositionArrow(msg); break;
			case 0x1FF: ParseScriptPacket(msg); break;
			default:
				UnknownPacket("Protocol::ParsePacketGame()", opcode, msg);
				break;
		}
	}
	if (runMap.owns_lock()) {
		runTile.unlock();
		runMap.unlock();
	}
	frameBroken = false;

	// The work the parsers queued sees the state of the whole frame.
	battleQueued = NULL;
	battleViewQueued = NULL;
	lightsQueued = NULL;
	sig.Execute(false);
	sig.Clear();
	if (vipListChanged) {
		vipListChanged = false;
		VIPList* viplist = (game ? game->GetVIPList() : NULL);
		if (viplist)
			viplist->UpdateContainer();
	}
}


// ---- Login and session packets ----

void Protocol::ParseMessageBox(NetworkMessage* msg) {
	PacketReader r(msg);
	std::string text = r.String();
	if (TooShort(r, "Protocol::ParseMessageBox()"))
		return;

	loopAnswered = true;
	if (game && game->GetGameState() == GAME_LOGGEDTOGAME)
		loopMessage = text;

	Windows* wnds = WindowsOrLog("Protocol::ParseMessageBox()");
	if (!wnds)
		return;
	wnds->CloseWindows(WND_MESSAGE, false);
	wnds->OpenWindow(WND_MESSAGE, text);
}

void Protocol::ParseMotd(NetworkMessage* msg) {
	PacketReader r(msg);
	r.String();
	TooShort(r, "Protocol::ParseMotd()");
}

void Protocol::ParseFYIBox(NetworkMessage* msg) {
	PacketReader r(msg);
	r.String();
	TooShort(r, "Protocol::ParseFYIBox()");
}

void Protocol::ParsePlacedInQueue(NetworkMessage* msg) {
	PacketReader r(msg);
	std::string text = r.String();
	uint8_t seconds = r.U8();
	if (TooShort(r, "Protocol::ParsePlacedInQueue()"))
		return;
	loopAnswered = true;

	if (game)
		game->SetGameState(GAME_INQUEUE);

	Windows* wnds = WindowsOrLog("Protocol::ParsePlacedInQueue()");
	if (!wnds)
		return;
	wnds->CloseWindows(WND_MESSAGE, false);
	wnds->OpenWindow(WND_QUEUE, game, text, seconds);
}

void Protocol::ParsePing(NetworkMessage*) {
	SendOpcode(0x1E);
}

void Protocol::ParseReLogin(NetworkMessage* msg) {
	PacketReader r(msg);
	r.U8();
	if (TooShort(r, "Protocol::ParseReLogin()"))
		return;

	loopAnswered = true;
	CloseConnection();
	if (!game)
		return;
	// On the receive loop the new log-in waits for the clean-up of this connection.
	if (loopConnection != 0)
		reloginConnection = loopConnection;
	else {
		Game* game = this->game;
		Game::AddTask([game]() { game->onEnterGame(game->GetWindows(), NULL, NULL); });
	}
}

void Protocol::ParseCharactersList(NetworkMessage* msg) {
	// The whole list is read before any of it is taken, so that a short or broken list
	// leaves the one held before.
	PacketReader r(msg);
	std::list<Character> characters;
	uint8_t count = r.U8();
	for (int i = 0; i < count && !r.Short(); i++) {
		Character character;
		character.name = r.String();
		character.serv = r.String();
		character.servIP = r.U32();
		character.servPort = r.U16();
		characters.push_back(character);
	}
	uint16_t pacc = r.U16();
	if (TooShort(r, "Protocol::ParseCharactersList()"))
		return;
	loopAnswered = true;
	if (!game)
		return;

	game->ClearCharactersList();
	for (std::list<Character>::iterator it = characters.begin(); it != characters.end(); ++it)
		game->AddCharacter(*it);

	Host host = game->GetHost();
	host.PACC = pacc;
	game->SetHost(host);

	game->SetGameState(GAME_LOGGEDTOSERVER);

	Windows* wnds = WindowsOrLog("Protocol::ParseCharactersList()");
	if (!wnds)
		return;
	wnds->CloseWindows(WND_MESSAGE, false);
	wnds->OpenWindow(WND_CHARACTERSLIST, game);
}

void Protocol::ParsePlayerAppear(NetworkMessage* msg) {
	PacketReader r(msg);
	uint32_t creatureID = r.U32();
	r.U16();
	r.U8();
	if (TooShort(r, "Protocol::ParsePlayerAppear()"))
		return;

	Player::SetCreatureID(creatureID);
	loopAnswered = true;
	gameConnection = (loopConnection != 0 ? loopConnection : connection.load());

	Windows* wnds = WindowsOrLog("Protocol::ParsePlayerAppear()");
	if (!wnds)
		return;

	wnds->CloseWindows(WND_ALL, true);

	VIPList* viplist = game->GetVIPList();
	if (viplist) {
		viplist->ClearVIPList();
		viplist->UpdateContainer();
	}

	Window* wnd = wnds->OpenWindow(WND_OPTIONS, game);
	if (wnd)
		wnd->SetMinimizeAbility(false);

	wnds->LoadGUIWindows();
	game->LoadChannels();

	game->SetGameState(GAME_LOGGEDTOGAME);

	StartWorkerLoops();
}

void Protocol::ParseViolation(NetworkMessage* msg) {
	PacketReader r(msg);
	r.Skip(23);
	TooShort(r, "Protocol::ParseViolation()");
}

void Protocol::SendLogout() {
	logoutTime = SteadyMilliseconds();
	logoutConnection = connection.load();
	SendOpcode(0x14);
}

void Protocol::OpenLoginWindows(Game* game, Windows* wnds) {
	wnds->CloseWindows(WND_ALL, true);
	// Each session starts with an empty link manager, its scripts looked up anew.
	GUIManager* manager = wnds->GetGUIManager();
	manager->ClearWindows();
	manager->ClearActionsOnResizeMainWindow();
	manager->CleanUp();
	Window* wnd = wnds->OpenWindow(WND_OPTIONS, game);
	if (wnd)
		wnd->SetMinimizeAbility(false);
	wnds->OpenWindow(WND_STARTUP, game);
	wnds->OpenWindow(WND_LOGIN, game);
	wnds->OpenWindow(WND_CHARACTERSLIST, game);
}
