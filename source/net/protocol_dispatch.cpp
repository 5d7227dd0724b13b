#include "net/protocol.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <typeinfo>

#include "core/allocator.h"
#include "game/bot.h"
#include "game/channel.h"
#include "game/cooldowns.h"
#include "game/viplist.h"
#include "world/creature.h"
#include "world/distance.h"
#include "game/game.h"
#include "world/item.h"
#include "world/light.h"
#include "core/logger.h"
#include "core/luascript.h"
#include "core/thread.h"
#include "world/magiceffect.h"
#include "world/map.h"
#include "world/messages.h"
#include "world/outfit.h"
#include "world/particle.h"
#include "world/player.h"
#include "net/protocol822.h"
#include "net/protocol840.h"
#include "net/protocol842.h"
#include "net/protocol850.h"
#include "net/protocol854.h"
#include "net/protocol860.h"
#include "net/protocol870.h"
#include "net/protocol910.h"
#include "media/sound.h"
#include "world/sprites.h"
#include "core/text.h"
#include "world/tile.h"
#include "core/tools.h"
#include "gui/window.h"

// ---- Reading an untrusted packet ----

uint32_t PacketReader::U64() {
	return (Need(8) ? (uint32_t)msg->GetU64() : 0);
}

std::string PacketReader::String() {
	if (!Need(2))
		return "";
	// The length is looked at before the message reads the text, so that a length beyond the
	// frame marks the packet short rather than reading past it.
	uint16_t length = msg->GetU16();
	if (Left() < length) {
		shortPacket = true;
		return "";
	}
	std::string text((const char*)msg->GetBuffer() + msg->GetReadPos(), length);
	msg->Skip(length);
	return text;
}

void PacketReader::Text(const char*& text, uint16_t& length) {
	text = NULL;
	length = 0;
	if (!Need(2))
		return;
	uint16_t size = msg->GetU16();
	if (Left() < size) {
		shortPacket = true;
		return;
	}
	text = (const char*)msg->GetBuffer() + msg->GetReadPos();
	length = size;
	msg->Skip(size);
}

void PacketReader::Skip(uint32_t bytes) {
	if (Need(bytes))
		msg->Skip((uint16_t)bytes);
}



// ---- The worker loops of a session ----

namespace {

// A thread ending its own owner (through the clean-up it runs) cannot join itself: it is let
// go. This is a guard only: a protocol is freed on a retiring thread of the game or by the
// shutdown, and a set of worker loops by the receive loop, the next set's starter or its
// protocol, never by a thread of its own; such a thread would touch its freed owner after.
void JoinUnlessSelf(boost::thread& thread, boost::thread::id self) {
	if (!thread.joinable())
		return;
	if (thread.get_id() != self)
		thread.join();
	else
		thread.detach();
}

}

WorkerLoops::WorkerLoops(unsigned int connection) : connection(connection), stop(false), running(0) { }

WorkerLoops::~WorkerLoops() {
	Stop();
}

void WorkerLoops::Start(Game* game, std::vector<std::shared_ptr<WorkerLoops>> before) {
	boost::lock_guard<boost::mutex> lockClass(lockJoin);
	// The starter runs even for a set told to end meanwhile: the earlier sets it holds must
	// be waited for where no lock is held, not here under the parser's locks.
	if (starter.joinable())
		return;

	running = 7;
	starter = StartThread([this, game, before]() mutable {
		for (std::shared_ptr<WorkerLoops>& loops : before)
			loops->Stop();
		// The last hold on an earlier set goes here, where no lock is held.
		before.clear();
		if (stop) {
			running = 0;
			return;
		}

		std::function<uint8_t()> gameState = [game]() { return game->GetGameState(); };
		std::function<Map*()> gameMap = [game]() { return game->GetMap(); };
		const std::atomic<bool>* stop = &this->stop;
		std::atomic<int>* running = &this->running;
		loops.push_back(StartThread([gameState, stop, running]() { Messages::CheckMessages(gameState, stop); (*running)--; }));
		loops.push_back(StartThread([gameState, gameMap, stop, running]() { MagicEffect::CheckMagicEffects(gameState, gameMap, stop); (*running)--; }));
		loops.push_back(StartThread([gameState, stop, running]() { Particles::CheckParticles(gameState, stop); (*running)--; }));
		loops.push_back(StartThread([gameState, stop, running]() { Distance::CheckDistances(gameState, stop); (*running)--; }));
		loops.push_back(StartThread([game, stop, running]() { Cooldowns::CheckCooldowns(game, stop); (*running)--; }));
		loops.push_back(StartThread([game, stop, running]() { LuaScript::CheckLuaScripts(game, stop); (*running)--; }));
		loops.push_back(StartThread([game, stop, running]() { SFX_System::CheckSounds(game, stop); (*running)--; }));
	});
}

void WorkerLoops::RequestStop() {
	stop = true;
}

void WorkerLoops::Stop() {
	stop = true;

	// Two callers (the end of the connection, the destructor, the next session) take turns;
	// a thread of the set never waits for itself.
	boost::lock_guard<boost::mutex> lockClass(lockJoin);
	boost::thread::id self = boost::this_thread::get_id();
	JoinUnlessSelf(starter, self);
	for (boost::thread& loop : loops)
		JoinUnlessSelf(loop, self);
}

bool WorkerLoops::Live() {
	return !stop && running > 0;
}


// ---- The object ----

std::atomic<int> Protocol::greetingTimeout(5000);
std::atomic<int> Protocol::gameAnswerTimeout(15000);
std::weak_ptr<WorkerLoops> Protocol::lastWorkerLoops;
boost::mutex Protocol::lockLastWorkerLoops;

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

static int64_t SteadyMilliseconds() {
	return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Protocol::Protocol(Game* game) : game(game), connection(0), gameConnection(0), gameLoginConnection(0), reloginConnection(0),
	closedByClient(0), logoutConnection(0), logoutTime(0),
	keyUsable(false), frameBroken(false), tileBeingRead(NULL), areaMap(NULL), reusableTile(NULL),
	areaProtocol(870), pendingThings(NULL), battleQueued(NULL) {
	for (int i = 0; i < 4; i++)
		XTEAkey[i] = 0;

	// The client only encrypts: the public key's modulus is the product of the admin
	// options' primes when they give both, else the login key setting.
	std::string n = RSA::GetDefaultModulus();
	const std::string& p = Game::adminOptions.rsa_p;
	const std::string& q = Game::adminOptions.rsa_q;
	if (!p.empty() && !q.empty()) {
		// A bad part is found here, not at the first log-in, where encrypting with it would fail.
		if (!RSA::IsDecimal(p))
			Logger::AddLog("Protocol::Protocol()", "The login key part p from the admin option RSA_P is no decimal number!",
				LOG_WARNING);
		if (!RSA::IsDecimal(q))
			Logger::AddLog("Protocol::Protocol()", "The login key part q from the admin option RSA_Q is no decimal number!",
				LOG_WARNING);
		n = RSA::Modulus(p, q);
	}
	else if (!p.empty() || !q.empty())
		Logger::AddLog("Protocol::Protocol()", "The admin options RSA_P and RSA_Q give a login key only together: "
			"the login key setting is used.", LOG_WARNING);
	if (!Game::adminOptions.rsa_d.empty())
		Logger::AddLog("Protocol::Protocol()", "The admin option RSA_D is not needed to log in and is ignored.", LOG_INFO);
	keyUsable = rsa.setPublicKey(n);
	if (!keyUsable)
		Logger::AddLog("Protocol::Protocol()", "The login key is not usable: no log-in is possible with it!", LOG_WARNING);
}

Protocol::~Protocol() {
	StopReceiveLoop();
	StopWorkerLoops();
}

void Protocol::StartWorkerLoops() {
	unsigned int session = gameConnection.load();
	std::vector<std::shared_ptr<WorkerLoops>> before;
	std::shared_ptr<WorkerLoops> loops;
	{
		boost::lock_guard<boost::mutex> lockClass(lockWorkerLoops);
		// One set per session: a second appearance on the same connection starts nothing.
		if (workerLoops && workerLoops->connection == session && workerLoops->Live())
			return;
		loops = std::make_shared<WorkerLoops>(session);
		if (workerLoops)
			before.push_back(workerLoops);
		workerLoops = loops;
	}
	{
		boost::lock_guard<boost::mutex> lockClass(lockLastWorkerLoops);
		std::shared_ptr<WorkerLoops> last = lastWorkerLoops.lock();
		if (last && (before.empty() || before.front() != last))
			before.push_back(last);
		lastWorkerLoops = loops;
	}
	// The parsers hold the game's lock, which the old loops may wait for: they are only told
	// to end here, and the new set's starter waits for them.
	for (std::shared_ptr<WorkerLoops>& old : before)
		old->RequestStop();
	loops->Start(game, before);
}

void Protocol::StopWorkerLoops() {
	std::shared_ptr<WorkerLoops> loops;
	{
		boost::lock_guard<boost::mutex> lockClass(lockWorkerLoops);
		loops.swap(workerLoops);
	}
	if (loops)
		loops->Stop();
}

void Protocol::StopWorkerLoopsOf(unsigned int connection) {
	std::shared_ptr<WorkerLoops> loops;
	{
		boost::lock_guard<boost::mutex> lockClass(lockWorkerLoops);
		if (workerLoops && workerLoops->connection == connection)
			loops.swap(workerLoops);
	}
	if (loops)
		loops->Stop();
}

void Protocol::StopReceiveLoop() {
	closedByClient = connection.load();
	client.doClose();

	// The loop may end the object itself only through its clean-up, never by joining itself.
	boost::thread::id self = boost::this_thread::get_id();
	JoinUnlessSelf(receiveLoop, self);
	for (boost::thread& loop : oldLoops)
		JoinUnlessSelf(loop, self);
	oldLoops.clear();
}

bool Protocol::Reconnect(const std::string& host, const std::string& port) {
	closedByClient = connection.load();
	client.doClose();

	// The loop of the closed connection leaves its read at once; it is waited for unless it is
	// the calling thread or still needs a lock that the caller holds (then it is kept away from
	// the new connection by its number, and the destructor joins it).
	for (std::list<boost::thread>::iterator it = oldLoops.begin(); it != oldLoops.end(); ) {
		if (it->timed_join(boost::posix_time::milliseconds(0)))
			it = oldLoops.erase(it);
		else
			++it;
	}
	if (receiveLoop.joinable()) {
		if (receiveLoop.get_id() == boost::this_thread::get_id() || !receiveLoop.timed_join(boost::posix_time::seconds(2)))
			oldLoops.push_back(std::move(receiveLoop));
	}

	{
		boost::unique_lock<boost::shared_mutex> lockClass(lockConnection);
		connection++;
	}
	return client.Connect(host.c_str(), port.c_str());
}

bool Protocol::EndedByClient() {
	if (loopConnection != 0 && loopConnection == closedByClient.load())
		return true;
	return loopConnection != 0 && loopConnection == logoutConnection.load() &&
		SteadyMilliseconds() - logoutTime.load() < logoutAnswerTime;
}

bool Protocol::CheckKey(std::string function) {
	if (keyUsable)
		return true;
	Logger::AddLog(function, "No log-in with a login key that is not usable!", LOG_WARNING);
	Game::ShowMessage("ERROR_MESSAGE_8");
	return false;
}

void Protocol::RandomizeXTEA() {
	static std::random_device device;
	for (int i = 0; i < 4; i++)
		XTEAkey[i] = (uint32_t)device();
}

void Protocol::GetXTEAKey(uint32_t key[4]) {
	LOCKCLASS lockClass(lockProtocol);
	for (int i = 0; i < 4; i++)
		key[i] = XTEAkey[i];
}

void Protocol::CloseForGood() {
	closedByClient = connection.load();
	client.Disable();
}

void Protocol::CloseConnection() {
	closedByClient = connection.load();
	// Also while a connection is still being made: a lookup or the greeting wait ends with it.
	client.doClose();
}

Client* Protocol::GetClient() {
	return &client;
}

Protocol* CreateProtocol(Game* game, int version) {
	switch (version) {
		case 822: return new(M_PLACE) Protocol822(game);
		case 840: return new(M_PLACE) Protocol840(game);
		case 842: return new(M_PLACE) Protocol842(game);
		case 850: return new(M_PLACE) Protocol850(game);
		case 854: return new(M_PLACE) Protocol854(game);
		case 860: return new(M_PLACE) Protocol860(game);
		case 870: return new(M_PLACE) Protocol870(game);
		default: return new(M_PLACE) Protocol910(game);
	}
}


// ---- Log-in packets ----

void Protocol::AddAccount(NetworkMessage& msg, std::string account, bool asString) {
	if (asString)
		msg.AddString(account);
	else
		msg.AddU32((uint32_t)strtoul(account.c_str(), NULL, 10));
}

// Everything after the RSA position must fit the block behind its leading zero byte.
static bool FitsRSABlock(NetworkMessage& msg, uint32_t pos, std::string function) {
	if (msg.GetSize() > pos + 127) {
		Logger::AddLog(function, "Account, character or password too long!", LOG_WARNING);
		return false;
	}
	return true;
}

bool Protocol::LoginServerPacket(bool accountAsString) {
	LOCKCLASS lockClass(lockProtocol);

	if (!CheckKey("Protocol::LoginServer()"))
		return false;
	Host host = (game ? game->GetHost() : Host());

	Reconnect(host.host, host.port);
	if (!client.Connected()) {
		Game::ShowMessage("ERROR_MESSAGE_2");
		return false;
	}

	NetworkMessage msg(GetVersion());
	msg.SetRSA(&rsa);
	msg.AddU8(0x01);
	msg.AddU16(100);
	msg.AddU16(GetVersion());
	msg.AddU32(0);
	msg.AddU32(0);
	msg.AddU32(0);
	RandomizeXTEA();
	for (int i = 0; i < 4; i++)
		msg.AddU32(XTEAkey[i]);
	AddAccount(msg, host.account, accountAsString);
	msg.AddString(host.password);

	if (!FitsRSABlock(msg, 17, "Protocol::LoginServer()") || !msg.RSA_encrypt(17)) {
		CloseConnection();
		return false;
	}
	msg.SendMessageA(&client, true);
	return true;
}

bool Protocol::ReadGreeting(uint32_t& timestamp, uint8_t& random) {
	NetworkMessage greeting(GetVersion());
	if (!greeting.ReceiveMessage(&client, greetingTimeout.load())) {
		Logger::AddLog("Protocol::LoginGame()", "No greeting from the game server!", LOG_WARNING);
		return false;
	}
	// Inner length, the greeting's opcode, the timestamp and the random byte.
	uint32_t left = greeting.GetSize() - greeting.GetReadPos();
	uint16_t inner = (left >= 2 ? greeting.GetU16() : 0);
	if (inner < 6 || inner > left - 2 || greeting.GetU8() != 0x1F) {
		Logger::AddLog("Protocol::LoginGame()", "The game server's first frame is no greeting!", LOG_WARNING, &greeting);
		return false;
	}
	timestamp = greeting.GetU32();
	random = greeting.GetU8();
	return true;
}

bool Protocol::LoginGamePacket(bool accountAsString, bool greeting) {
	LOCKCLASS lockClass(lockProtocol);

	Host host = (game ? game->GetHost() : Host());
	Character character = (game ? game->GetCharacter() : Character());

	if (!CheckKey("Protocol::LoginGame()"))
		return false;
	Reconnect(ConvertIP(character.servIP), value2str(character.servPort));
	gameLoginConnection = connection.load();
	if (!client.Connected()) {
		Windows* wnds = (game ? game->GetWindows() : NULL);
		if (wnds)
			wnds->CloseWindows(WND_MESSAGE, true);
		Game::ShowMessage("ERROR_MESSAGE_3");
		return false;
	}

	// The wait is bounded, and a close from any thread (a logout, the program ending) ends it:
	// CloseConnection takes no lock.
	uint32_t timestamp = 0;
	uint8_t random = 0;
	if (greeting && !ReadGreeting(timestamp, random)) {
		CloseConnection();
		Game::ShowMessage("ERROR_MESSAGE_3");
		return false;
	}

	NetworkMessage msg(GetVersion());
	msg.SetRSA(&rsa);
	msg.AddU8(0x0A);
	msg.AddU16(100);
	msg.AddU16(GetVersion());
	RandomizeXTEA();
	for (int i = 0; i < 4; i++)
		msg.AddU32(XTEAkey[i]);
	msg.AddU8(0);
	AddAccount(msg, host.account, accountAsString);
	msg.AddString(character.name);
	msg.AddString(host.password);
	// The servers that greet check that the client answers their greeting.
	if (greeting) {
		msg.AddU32(timestamp);
		msg.AddU8(random);
	}

	if (!FitsRSABlock(msg, 5, "Protocol::LoginGame()") || !msg.RSA_encrypt(5)) {
		CloseConnection();
		return false;
	}
	msg.SendMessageA(&client, true);
	return true;
}

bool Protocol::LoginServer() {
	return LoginServerPacket(false);
}

bool Protocol::LoginGame() {
	return LoginGamePacket(false, false);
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
	// A game server that takes the log-in and never answers it (or answers in a form this
	// client cannot read) is not waited for without end.
	const int64_t answerBy = SteadyMilliseconds() + gameAnswerTimeout.load();

	int broken = 0;
	while (true) {
		msg->Reset();
		bool waiting = gameLink && !loopAnswered;
		int64_t left = (waiting ? answerBy - SteadyMilliseconds() : 0);
		if (waiting && left <= 0) {
			Logger::AddLog("Protocol::ReceiveLoop()", "The game server has not answered the log-in in time! The connection is closed.",
				LOG_WARNING);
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

	game->SaveChannels();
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
		wnds->CloseWindows(WND_ALL, true);
		// Each session starts with an empty link manager: no links, no actions of the
		// last one (a resize action per login would pile up), and its scripts looked up anew.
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

static std::string OpcodeText(uint16_t opcode) {
	return value2str(opcode, true);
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
				Logger::AddLog("Protocol::ParsePacketLogin()", "Unknown packet type! [" + OpcodeText(opcode) + "]", LOG_WARNING, msg);
				frameBroken = true;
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
				Logger::AddLog("Protocol::ParsePacketGame()", "Unknown packet type! [" + OpcodeText(opcode) + "]", LOG_WARNING, msg);
				frameBroken = true;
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
	sig.Execute(false);
	sig.Clear();
}


// ---- Login and session packets ----

void Protocol::ParseMessageBox(NetworkMessage* msg) {
	PacketReader r(msg);
	std::string text = r.String();
	if (r.Short()) {
		DropFrame("Protocol::ParseMessageBox()", "Packet too short!");
		return;
	}

	loopAnswered = true;
	if (game && game->GetGameState() == GAME_LOGGEDTOGAME)
		loopMessage = text;

	Windows* wnds = (game ? game->GetWindows() : NULL);
	if (!wnds) {
		Logger::AddLog("Protocol::ParseMessageBox()", "Pointer to windows is NULL!", LOG_WARNING);
		return;
	}
	wnds->CloseWindows(WND_MESSAGE, false);
	wnds->OpenWindow(WND_MESSAGE, text);
}

void Protocol::ParseMotd(NetworkMessage* msg) {
	PacketReader r(msg);
	r.String();
	if (r.Short())
		DropFrame("Protocol::ParseMotd()", "Packet too short!");
}

void Protocol::ParseFYIBox(NetworkMessage* msg) {
	PacketReader r(msg);
	r.String();
	if (r.Short())
		DropFrame("Protocol::ParseFYIBox()", "Packet too short!");
}

void Protocol::ParsePlacedInQueue(NetworkMessage* msg) {
	PacketReader r(msg);
	std::string text = r.String();
	uint8_t seconds = r.U8();
	if (r.Short()) {
		DropFrame("Protocol::ParsePlacedInQueue()", "Packet too short!");
		return;
	}
	loopAnswered = true;

	if (game)
		game->SetGameState(GAME_INQUEUE);

	Windows* wnds = (game ? game->GetWindows() : NULL);
	if (!wnds) {
		Logger::AddLog("Protocol::ParsePlacedInQueue()", "Pointer to windows is NULL!", LOG_WARNING);
		return;
	}
	wnds->CloseWindows(WND_MESSAGE, false);
	wnds->OpenWindow(WND_QUEUE, game, text, seconds);
}

void Protocol::ParsePing(NetworkMessage*) {
	SendOpcode(0x1E);
}

void Protocol::ParseReLogin(NetworkMessage* msg) {
	PacketReader r(msg);
	r.U8();
	if (r.Short()) {
		DropFrame("Protocol::ParseReLogin()", "Packet too short!");
		return;
	}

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
	if (r.Short()) {
		DropFrame("Protocol::ParseCharactersList()", "Packet too short!");
		return;
	}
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

	Windows* wnds = game->GetWindows();
	if (!wnds) {
		Logger::AddLog("Protocol::ParseCharactersList()", "Pointer to windows is NULL!", LOG_WARNING);
		return;
	}
	wnds->CloseWindows(WND_MESSAGE, false);
	wnds->OpenWindow(WND_CHARACTERSLIST, game);
}

void Protocol::ParsePlayerAppear(NetworkMessage* msg) {
	PacketReader r(msg);
	uint32_t creatureID = r.U32();
	r.U16();
	r.U8();
	if (r.Short()) {
		DropFrame("Protocol::ParsePlayerAppear()", "Packet too short!");
		return;
	}

	Player::SetCreatureID(creatureID);
	loopAnswered = true;
	gameConnection = (loopConnection != 0 ? loopConnection : connection.load());

	Windows* wnds = (game ? game->GetWindows() : NULL);
	if (!wnds) {
		Logger::AddLog("Protocol::ParsePlayerAppear()", "Pointer to windows is NULL!", LOG_WARNING);
		return;
	}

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
	if (r.Short())
		DropFrame("Protocol::ParseViolation()", "Packet too short!");
}


// ---- Client packets ----

void Protocol::AddPosition(NetworkMessage& msg, Position pos) {
	msg.AddU16((uint16_t)pos.x);
	msg.AddU16((uint16_t)pos.y);
	msg.AddU8(pos.z);
}

void Protocol::SendOpcode(unsigned char opcode) {
	LOCKCLASS lockClass(lockProtocol);
	NetworkMessage msg(GetVersion(), XTEAkey);
	msg.AddU8(opcode);
	msg.SendMessageA(&client, false);
}

void Protocol::SendLogout() {
	logoutTime = SteadyMilliseconds();
	logoutConnection = connection.load();
	SendOpcode(0x14);
}

static uint8_t AutoWalkCode(Direction direction) {
	switch (direction) {
		case NORTH: return 3;
		case EAST: return 1;
		case SOUTH: return 7;
		case WEST: return 5;
		case NORTHWEST: return 4;
		case NORTHEAST: return 2;
		case SOUTHEAST: return 8;
		case SOUTHWEST: return 6;
		default: return 0;
	}
}

void Protocol::SendAutoWalk(std::list<Direction>& list) {
	LOCKCLASS lockClass(lockProtocol);
	NetworkMessage msg(GetVersion(), XTEAkey);
	msg.AddU8(0x64);
	msg.AddU8((uint8_t)list.size());
	for (std::list<Direction>::iterator it = list.begin(); it != list.end(); ++it)
		msg.AddU8(AutoWalkCode(*it));
	msg.SendMessageA(&client, false);
}

void Protocol::SendWalk(Direction direction) {
	switch (direction) {
		case NORTH: SendOpcode(0x65); break;
		case EAST: SendOpcode(0x66); break;
		case SOUTH: SendOpcode(0x67); break;
		case WEST: SendOpcode(0x68); break;
		case NORTHWEST: SendOpcode(0x6D); break;
		case NORTHEAST: SendOpcode(0x6A); break;
		case SOUTHEAST: SendOpcode(0x6B); break;
		case SOUTHWEST: SendOpcode(0x6C); break;
		default: SendOpcode(0x69); break;
	}
}

void Protocol::SendTurn(Direction direction) {
	// The protocol turns only to the four straight sides; a diagonal turn sends nothing rather
	// than a message without an opcode.
	switch (direction) {
		case NORTH: SendOpcode(0x6F); break;
		case EAST: SendOpcode(0x70); break;
		case SOUTH: SendOpcode(0x71); break;
		case WEST: SendOpcode(0x72); break;
		default: break;
	}
}

void Protocol::SendStopWalk() {
	SendOpcode(0x69);
}

void Protocol::SendSayParts(unsigned char speakClass, Channel* channel, std::string message, SayPart part, std::string function) {
	LOCKCLASS lockClass(lockProtocol);
	if (!channel) {
		Logger::AddLog(function, "Pointer to channel is NULL!", LOG_WARNING);
		return;
	}

	NetworkMessage msg(GetVersion(), XTEAkey);
	msg.AddU8(0x96);
	msg.AddU8(speakClass);
	if (part == SAY_RECEIVER)
		msg.AddString(channel->GetName());
	else if (part == SAY_CHANNEL)
		msg.AddU16(channel->GetID());
	msg.AddString(message);
	msg.SendMessageA(&client, false);
}

void Protocol::SendSay(unsigned char speakClass, Channel* channel, std::string message) {
	SayPart part = SAY_NOTHING;
	switch (speakClass) {
		case SPEAK822_PRIVATE: case SPEAK822_PRIVATE_RED: part = SAY_RECEIVER; break;
		case SPEAK822_CHANNEL_Y: case SPEAK822_CHANNEL_W: case SPEAK822_CHANNEL_R1: case SPEAK822_CHANNEL_O: part = SAY_CHANNEL; break;
	}
	SendSayParts(speakClass, channel, message, part, "Protocol::SendSay()");
}

#define SEND_POS_ITEM(opcode, pos, itemId, stackPos) \
	LOCKCLASS lockClass(lockProtocol); \
	NetworkMessage msg(GetVersion(), XTEAkey); \
	msg.AddU8(opcode); \
	AddPosition(msg, pos); \
	msg.AddU16(itemId); \
	msg.AddU8(stackPos)

void Protocol::SendLookAt(Position pos, unsigned short itemId, unsigned char stackPos) {
	SEND_POS_ITEM(0x8C, pos, itemId, stackPos);
	msg.SendMessageA(&client, false);
}

void Protocol::SendMoveThing(Position fromPos, unsigned short itemId, unsigned char stackPos, Position toPos, unsigned char count) {
	SEND_POS_ITEM(0x78, fromPos, itemId, stackPos);
	AddPosition(msg, toPos);
	msg.AddU8(count);
	msg.SendMessageA(&client, false);
}

void Protocol::SendUseThing(Position pos, unsigned short itemId, unsigned char stackPos, unsigned char index) {
	SEND_POS_ITEM(0x82, pos, itemId, stackPos);
	msg.AddU8(index);
	msg.SendMessageA(&client, false);
}

void Protocol::SendUseWithThing(Position fromPos, unsigned short fromItemId, unsigned char fromStackPos, Position toPos, unsigned short toItemId, unsigned char toStackPos) {
	SEND_POS_ITEM(0x83, fromPos, fromItemId, fromStackPos);
	AddPosition(msg, toPos);
	msg.AddU16(toItemId);
	msg.AddU8(toStackPos);
	msg.SendMessageA(&client, false);
}

void Protocol::SendUseBattleThing(Position pos, unsigned short itemId, unsigned char stackPos, unsigned int creatureID) {
	SEND_POS_ITEM(0x84, pos, itemId, stackPos);
	msg.AddU32(creatureID);
	msg.SendMessageA(&client, false);
}

void Protocol::SendRotateItem(Position pos, unsigned short itemId, unsigned char stackPos) {
	SEND_POS_ITEM(0x85, pos, itemId, stackPos);
	msg.SendMessageA(&client, false);
}

void Protocol::SendRequestTrade(Position pos, unsigned short itemId, unsigned char stackPos, unsigned int creatureID) {
	SEND_POS_ITEM(0x7D, pos, itemId, stackPos);
	msg.AddU32(creatureID);
	msg.SendMessageA(&client, false);
}

#undef SEND_POS_ITEM

#define SEND_BEGIN(opcode) \
	LOCKCLASS lockClass(lockProtocol); \
	NetworkMessage msg(GetVersion(), XTEAkey); \
	msg.AddU8(opcode)
#define SEND_END() msg.SendMessageA(&client, false)

void Protocol::SendLookInTrade(unsigned char counterOffer, unsigned char index) {
	SEND_BEGIN(0x7E);
	msg.AddU8(counterOffer);
	msg.AddU8(index);
	SEND_END();
}

void Protocol::SendAcceptTrade() {
	SendOpcode(0x7F);
}

void Protocol::SendCancelTrade() {
	SendOpcode(0x80);
}

void Protocol::SendLookInShop(unsigned short itemID, unsigned char type) {
	SEND_BEGIN(0x79);
	msg.AddU16(itemID);
	msg.AddU8(type);
	SEND_END();
}

void Protocol::SendPurchaseShop(unsigned short itemID, unsigned char type, unsigned char count, bool, bool) {
	SEND_BEGIN(0x7A);
	msg.AddU16(itemID);
	msg.AddU8(type);
	msg.AddU8(count);
	SEND_END();
}

void Protocol::SendSaleShop(unsigned short itemID, unsigned char type, unsigned char count) {
	SEND_BEGIN(0x7B);
	msg.AddU16(itemID);
	msg.AddU8(type);
	msg.AddU8(count);
	SEND_END();
}

void Protocol::SendCloseShop() {
	SendOpcode(0x7C);
}

void Protocol::SendContainerClose(unsigned char index) {
	SEND_BEGIN(0x87);
	msg.AddU8(index);
	SEND_END();
}

void Protocol::SendContainerMoveUp(unsigned char index) {
	SEND_BEGIN(0x88);
	msg.AddU8(index);
	SEND_END();
}

void Protocol::SendToggleMount(bool mount) {
	SEND_BEGIN(0xD4);
	msg.AddU8(mount ? 1 : 0);
	SEND_END();
}

void Protocol::SendFightModes(unsigned char fight, unsigned char follow, unsigned char attack) {
	SEND_BEGIN(0xA0);
	msg.AddU8(fight);
	msg.AddU8(follow);
	msg.AddU8(attack);
	SEND_END();
}

#define SEND_U32(name, opcode) \
	void Protocol::name(unsigned int creatureID) { \
		SEND_BEGIN(opcode); \
		msg.AddU32(creatureID); \
		SEND_END(); \
	}

#define SEND_STRING(name, opcode) \
	void Protocol::name(std::string text) { \
		SEND_BEGIN(opcode); \
		msg.AddString(text); \
		SEND_END(); \
	}

#define SEND_U16(name, opcode) \
	void Protocol::name(unsigned short value) { \
		SEND_BEGIN(opcode); \
		msg.AddU16(value); \
		SEND_END(); \
	}

SEND_U32(SendAttack, 0xA1)
SEND_U32(SendFollow, 0xA2)

void Protocol::SendCreatePrivateChannel() {
	SendOpcode(0xAA);
}

SEND_STRING(SendChannelInvite, 0xAB)
SEND_STRING(SendChannelExclude, 0xAC)

void Protocol::SendRequestChannels() {
	SendOpcode(0x97);
}

SEND_U16(SendOpenChannel, 0x98)
SEND_U16(SendCloseChannel, 0x99)
SEND_STRING(SendOpenPrivateChannel, 0x9A)
SEND_STRING(SendProcessRuleViolation, 0x9B)
SEND_STRING(SendCloseRuleViolation, 0x9C)

void Protocol::SendCancelRuleViolation() {
	SendOpcode(0x9D);
}

SEND_STRING(SendAddVIP, 0xDC)
SEND_U32(SendRemoveVIP, 0xDD)

void Protocol::SendTextWindow(unsigned int textID, std::string text) {
	SEND_BEGIN(0x89);
	msg.AddU32(textID);
	msg.AddString(text);
	SEND_END();
}

void Protocol::SendHouseWindow(unsigned char listID, unsigned int textID, std::string text) {
	SEND_BEGIN(0x8A);
	msg.AddU8(listID);
	msg.AddU32(textID);
	msg.AddString(text);
	SEND_END();
}

void Protocol::SendRequestOutfit() {
	SendOpcode(0xD2);
}

void Protocol::AddOutfit(NetworkMessage& msg, Outfit& outfit) {
	msg.AddU16(outfit.lookType);
	msg.AddU8(outfit.lookHead);
	msg.AddU8(outfit.lookBody);
	msg.AddU8(outfit.lookLegs);
	msg.AddU8(outfit.lookFeet);
	msg.AddU8(outfit.lookAddons);
}

void Protocol::SendSetOutfit(Outfit outfit) {
	SEND_BEGIN(0xD3);
	AddOutfit(msg, outfit);
	SEND_END();
}

SEND_U32(SendPartyInvite, 0xA3)
SEND_U32(SendPartyJoin, 0xA4)
SEND_U32(SendPartyRevoke, 0xA5)
SEND_U32(SendPartyPassLeadership, 0xA6)

void Protocol::SendPartyLeave() {
	SendOpcode(0xA7);
}

void Protocol::SendPartyEnableShared(unsigned char active) {
	SEND_BEGIN(0xA8);
	msg.AddU8(active);
	msg.AddU8(0);
	SEND_END();
}

void Protocol::SendRequestQuestLog() {
	SendOpcode(0xF0);
}

SEND_U16(SendRequestQuestLine, 0xF1)

void Protocol::SendCloseNPC() {
	SendOpcode(0x9E);
}

void Protocol::SendError(std::string debug, std::string date, std::string description, std::string comment) {
	SEND_BEGIN(0xE8);
	msg.AddString(debug);
	msg.AddString(date);
	msg.AddString(description);
	msg.AddString(comment);
	SEND_END();
}

void Protocol::SendRequestSpells() {
	SEND_BEGIN(0x00);
	msg.AddU8(0x01);
	SEND_END();
}

#undef SEND_U32
#undef SEND_STRING
#undef SEND_U16
#undef SEND_BEGIN
#undef SEND_END


// ---- Packets read but not acted on yet ----

// The group of a layout that starts at pos: the index just past its closing bracket.
static size_t GroupEnd(const std::string& layout, size_t pos) {
	int depth = 0;
	for (size_t i = pos; i < layout.size(); i++) {
		if (layout[i] == '(')
			depth++;
		else if (layout[i] == ')' && --depth == 0)
			return i + 1;
	}
	return layout.size();
}

static void ReadLayout(PacketReader& r, const std::string& layout) {
	for (size_t i = 0; i < layout.size() && !r.Short(); i++) {
		char field = layout[i];
		if ((field == 'b' || field == 'w') && i + 1 < layout.size() && layout[i + 1] == '(') {
			uint32_t count = (field == 'b' ? r.U8() : r.U16());
			size_t end = GroupEnd(layout, i + 1);
			std::string group = layout.substr(i + 2, end - i - 3);
			for (uint32_t n = 0; n < count && !r.Short(); n++)
				ReadLayout(r, group);
			i = end - 1;
			continue;
		}
		switch (field) {
			case 'b': r.U8(); break;
			case 'w': r.U16(); break;
			case 'd': r.U32(); break;
			case 'q': r.U64(); break;
			case 's': r.String(); break;
			case 'p': r.U16(); r.U16(); r.U8(); break;
		}
	}
}

bool Protocol::SkipFields(NetworkMessage* msg, std::string layout, std::string function) {
	PacketReader r(msg);
	ReadLayout(r, layout);
	if (r.Short()) {
		DropFrame(function, "Packet too short!");
		return false;
	}
	return true;
}

void Protocol::NotReadYet(std::string function) {
	DropFrame(function, "Packet not read by this client yet!");
}

void Protocol::GetPosition(NetworkMessage* msg, Position& pos) {
	PacketReader r(msg);
	uint16_t x = r.U16();
	uint16_t y = r.U16();
	uint8_t z = r.U8();
	if (r.Short()) {
		DropFrame("Protocol::GetPosition()", "Packet too short!");
		return;
	}
	pos = Position(x, y, z);
}

void Protocol::ReadOutfit(NetworkMessage* msg, Outfit* outfit, bool mount, const char* function) {
	if (!outfit) {
		Logger::AddLog(function, "Outfit pointer is NULL!", LOG_WARNING);
		return;
	}
	PacketReader r(msg);
	Outfit read = *outfit;
	read.lookType = r.U16();
	if (read.lookType != 0) {
		read.lookHead = r.U8();
		read.lookBody = r.U8();
		read.lookLegs = r.U8();
		read.lookFeet = r.U8();
		read.lookAddons = r.U8();
	}
	else
		read.lookTypeEx = r.U16();
	read.lookMount = (mount ? r.U16() : 0);
	if (r.Short()) {
		DropFrame(function, "Packet too short!");
		return;
	}
	*outfit = read;
}

void Protocol::GetOutfit(NetworkMessage* msg, Outfit* outfit) {
	ReadOutfit(msg, outfit, false, "Protocol::GetOutfit()");
}


// ---- Lua functions ----

// The kind under which messages travel to scripts as numbers.
static const char* luaMessageKind = "NetworkMessage";

// The caller holds the game's lock, under which the protocol object is replaced and deleted.
static Protocol* CurrentProtocol() {
	return (Game::game ? Game::game->GetProtocol() : NULL);
}

void Protocol::LuaRegisterFunctions(lua_State* L) {
	lua_register(L, "getVersion", Protocol::LuaGetVersion);
	lua_register(L, "newNetworkMessage", Protocol::LuaNewNetworkMessage);
	lua_register(L, "deleteNetworkMessage", Protocol::LuaDeleteNetworkMessage);
	lua_register(L, "clearNetworkMessage", Protocol::LuaClearNetworkMessage);
	lua_register(L, "getNetworkMessageSize", Protocol::LuaGetNetworkMessageSize);
	lua_register(L, "sendNetworkMessage", Protocol::LuaSendNetworkMessage);
	lua_register(L, "getNetworkMessageData", Protocol::LuaGetNetworkMessageData);
	lua_register(L, "addNetworkMessageData", Protocol::LuaAddNetworkMessageData);
	lua_register(L, "endNetworkMessage", Protocol::LuaEndNetworkMessage);
}

int Protocol::LuaGetVersion(lua_State* L) {
	lua_settop(L, 0);
	LOCKCLASS lockClass(Game::lockGame);
	Protocol* protocol = CurrentProtocol();
	LuaScript::PushNumber(L, protocol ? protocol->GetVersion() : 0);
	return 1;
}

int Protocol::LuaNewNetworkMessage(lua_State* L) {
	lua_settop(L, 0);
	LOCKCLASS lockClass(Game::lockGame);
	Protocol* protocol = CurrentProtocol();
	if (!protocol) {
		LuaScript::PushNumber(L, 0);
		return 1;
	}
	uint32_t key[4];
	protocol->GetXTEAKey(key);
	NetworkMessage* msg = new(M_PLACE) NetworkMessage(protocol->GetVersion(), key);
	LuaScript::PushNumber(L, LuaScript::RegisterHandle(msg, luaMessageKind, true));
	return 1;
}

int Protocol::LuaDeleteNetworkMessage(lua_State* L) {
	lua_settop(L, 1);
	// Only a message made for a script: the script packet's message belongs to the protocol.
	NetworkMessage* msg = (NetworkMessage*)LuaScript::TakeOwnedHandle(LuaScript::PopNumber(L), luaMessageKind);
	if (msg)
		delete_debug(msg, M_PLACE);
	return 0;
}

int Protocol::LuaClearNetworkMessage(lua_State* L) {
	lua_settop(L, 1);
	NetworkMessage* msg = (NetworkMessage*)LuaScript::PopHandle(L, luaMessageKind);
	if (msg)
		msg->Reset();
	return 0;
}

int Protocol::LuaGetNetworkMessageSize(lua_State* L) {
	lua_settop(L, 1);
	NetworkMessage* msg = (NetworkMessage*)LuaScript::PopHandle(L, luaMessageKind);
	LuaScript::PushNumber(L, msg ? (uint16_t)msg->GetSize() : 0);
	return 1;
}

int Protocol::LuaSendNetworkMessage(lua_State* L) {
	lua_settop(L, 1);
	NetworkMessage* msg = (NetworkMessage*)LuaScript::PopHandle(L, luaMessageKind);
	LOCKCLASS lockClassGame(Game::lockGame);
	Protocol* protocol = CurrentProtocol();
	if (!msg || !protocol)
		return 0;

	LOCKCLASS lockClass(protocol->lockProtocol);
	if (protocol->client.Connected())
		msg->SendMessageA(&protocol->client, false);
	return 0;
}

int Protocol::LuaGetNetworkMessageData(lua_State* L) {
	lua_settop(L, 2);
	std::string type = LuaScript::PopString(L);
	NetworkMessage* msg = (NetworkMessage*)LuaScript::PopHandle(L, luaMessageKind);
	if (!msg) {
		lua_pushnil(L);
		return 1;
	}

	if (type == "uint8")
		LuaScript::PushNumber(L, msg->GetU8());
	else if (type == "uint16")
		LuaScript::PushNumber(L, msg->GetU16());
	else if (type == "uint32")
		LuaScript::PushNumber(L, msg->GetU32());
	else if (type == "uint64")
		LuaScript::PushNumber(L, msg->GetU64());
	else if (type == "string")
		LuaScript::PushString(L, msg->GetString());
	else
		lua_pushnil(L);
	return 1;
}

int Protocol::LuaAddNetworkMessageData(lua_State* L) {
	lua_settop(L, 3);
	// A text and a number are told apart before the value is taken: each writes nothing of
	// the other kind.
	bool text = (lua_type(L, 3) == LUA_TSTRING);
	std::string textValue;
	int64_t number = 0;
	if (text)
		textValue = LuaScript::PopString(L);
	else
		number = LuaScript::NumberToInteger(LuaScript::PopNumber(L));
	std::string type = LuaScript::PopString(L);
	NetworkMessage* msg = (NetworkMessage*)LuaScript::PopHandle(L, luaMessageKind);
	if (!msg)
		return 0;

	if (type == "uint8")
		msg->AddU8((uint8_t)number);
	else if (type == "uint16")
		msg->AddU16((uint16_t)number);
	else if (type == "uint32")
		msg->AddU32((uint32_t)number);
	else if (type == "uint64")
		msg->AddU64((uint32_t)number);
	else if (type == "string")
		msg->AddString(textValue);
	return 0;
}

int Protocol::LuaEndNetworkMessage(lua_State* L) {
	lua_settop(L, 1);
	NetworkMessage* msg = (NetworkMessage*)LuaScript::PopHandle(L, luaMessageKind);
	LuaScript::PushNumber(L, msg && msg->EndOfPacket() ? 1 : 0);
	return 1;
}


// ---- Map and tile description ----

void Protocol::ReadEntry(NetworkMessage* msg, ThingEntry& entry, Thing*& thing, int& skip, bool layout910, const char* function) {
	entry.kind = ThingEntry::NONE;
	entry.creature = NULL;
	entry.type = NULL;
	PacketReader r(msg);
	uint16_t id = r.U16();
	uint32_t shine = 0;
	if (id == 0x0010 || (id == 0x0000 && !layout910)) {
		id = r.U16();
		shine = r.U32();
	}
	if (r.Short()) {
		DropFrame(function, "Packet too short!");
		return;
	}

	if (layout910 && id == 0x0000) {
		skip = -1;
		return;
	}
	if (id >= 0xFF00) {
		thing = NULL;
		skip = id - 0xFF00;
		return;
	}
	if (id == 0x0061) {
		// The record makes its creature.
		Creature* creature = NULL;
		GetCreature(msg, creature, false);
		if (frameBroken) {
			// A record cut short after it made the creature, before the cache took it, leaves it to us.
			if (creature && !Creature::IsKnown(creature))
				delete_debug(creature, M_PLACE);
			return;
		}
		creature->SetShine(shine);
		entry.kind = ThingEntry::CREATURE;
		entry.creature = creature;
		return;
	}
	if (id == 0x0062) {
		Creature* creature = NULL;
		GetCreature(msg, creature, true);
		if (frameBroken)
			return;
		if (creature && shine)
			creature->SetShine(shine);
		entry.kind = ThingEntry::CREATURE;
		entry.creature = creature;
		return;
	}
	if (id == 0x0063) {
		uint32_t creatureID = r.U32();
		uint8_t direction = r.U8();
		if (r.Short()) {
			DropFrame(function, "Packet too short!");
			return;
		}
		LOCKCLASS lockClassMap(Map::lockMap);
		LOCKCLASS lockClassTile(Tile::lockTile);
		Creature* creature = Creature::GetFromKnown(creatureID);
		if (creature)
			creature->SetDirection((Direction)direction);
		return;
	}
	if (id < 0x0064)
		return;

	ItemType* type = Item::GetItemType(id);
	if (!type) {
		DropFrame(function, "Unknown item id [" + std::to_string(id) + "]!");
		return;
	}
	uint8_t count = 0;
	if (type->stackable || type->fluid || type->multiType)
		count = r.U8();
	if (layout910 && type->animated)
		r.U8();
	if (r.Short()) {
		DropFrame(function, "Packet too short!");
		return;
	}
	entry.kind = ThingEntry::ITEM;
	entry.id = id;
	entry.count = count;
	entry.shine = shine;
	entry.type = type;
}

Item* Protocol::MakeItem(const ThingEntry& entry) {
	Item* item = new(M_PLACE) Item();
	item->SetID(entry.id);
	item->SetCount(entry.count);
	item->SetShine(entry.shine);
	item->SetLight();
	return item;
}

void Protocol::ReadThing(NetworkMessage* msg, Thing*& thing, int& skip, bool layout910, const char* function) {
	ThingEntry entry;
	ReadEntry(msg, entry, thing, skip, layout910, function);
	if (entry.kind == ThingEntry::CREATURE)
		thing = entry.creature;
	else if (entry.kind == ThingEntry::ITEM)
		thing = MakeItem(entry);
}

void Protocol::GetThing(NetworkMessage* msg, Thing*& thing, int& skip) {
	ReadThing(msg, thing, skip, false, "Protocol::GetThing()");
}

void Protocol::ReadCreature(NetworkMessage* msg, Creature*& creature, bool known, bool warAndBlocking, bool creatureType, const char* function) {
	PacketReader r(msg);
	// The scene draws cached creatures under these locks; the cache's own is taken
	// once here rather than by each look into the cache below.
	LOCKCLASS lockClassMap(Map::lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	LOCKCLASS lockClassCreature(Creature::lockCreature);

	if (known) {
		uint32_t id = r.U32();
		if (r.Short()) {
			DropFrame(function, "Packet too short!");
			return;
		}
		creature = Creature::GetFromKnownLocked(id);
		if (!creature) {
			DropFrame(function, "Known creature pointer is NULL!");
			return;
		}
		TakeOffOldTiles(creature);
	}
	else {
		uint32_t forgetID = r.U32();
		uint32_t id = r.U32();
		if (creatureType)
			r.U8();
		const char* name;
		uint16_t nameLength;
		r.Text(name, nameLength);
		if (r.Short()) {
			DropFrame(function, "Packet too short!");
			return;
		}
		// Without a creature of the caller's the record makes its own: the object of the
		// creature it makes the client forget, made as new, else a new one.
		Creature* forgotten = ForgetCreature(forgetID, !creature);
		if (!creature)
			creature = (forgotten ? forgotten : new(M_PLACE) Creature());
		creature->SetID(id);
		creature->SetName(name, nameLength);
		Creature::AddToKnown(creature);
	}

	// The rest is read whole before the creature changes, so that a record cut short leaves it as it was.
	uint8_t health = r.U8();
	uint8_t direction = r.U8();
	if (r.Short()) {
		DropFrame(function, "Packet too short!");
		return;
	}
	Outfit outfit;
	GetOutfit(msg, &outfit);
	if (frameBroken)
		return;
	uint8_t lightLevel = r.U8();
	uint8_t lightColor = r.U8();
	uint16_t speed = r.U16();
	uint8_t skull = r.U8();
	uint8_t shield = r.U8();
	uint8_t war = 0;
	uint8_t blocking = 1;
	if (warAndBlocking) {
		if (!known)
			war = r.U8();
		blocking = r.U8();
	}
	if (r.Short()) {
		DropFrame(function, "Packet too short!");
		return;
	}
	creature->SetHealth(health);
	creature->SetDirection((Direction)direction);
	creature->SetOutfit(outfit);
	creature->SetLight(lightColor, lightLevel);
	creature->SetSpeed(speed);
	creature->SetSkull(skull);
	creature->SetShield(shield);
	if (warAndBlocking) {
		if (!known)
			creature->SetWar(war);
		creature->SetBlocking(blocking != 0);
	}
}

Creature* Protocol::ForgetCreature(uint32_t id, bool keep) {
	if (id == 0)
		return NULL;
	// The caller (the creature record) holds the map's, the tiles' and the cache's locks.
	// The cache takes the creature off the window's tiles itself; the tile being read is no
	// tile of the window yet.
	KnownCreatures::iterator known = Creature::knownCreatures.find(id);
	if (known == Creature::knownCreatures.end()) {
		// Not known: the cache logs it.
		Creature::RemoveFromKnownLocked(id);
		return NULL;
	}
	Creature* creature = known->second;
	if (creature && tileBeingRead && tileBeingRead->GetThingStackPos(creature) < tileBeingRead->GetSize())
		tileBeingRead->RemoveThing(creature);
	if (creature) {
		// The address may come back for another creature of this area.
		touchedCreatures.erase(std::remove(touchedCreatures.begin(), touchedCreatures.end(), creature), touchedCreatures.end());
		if (pendingThings && tileBeingRead &&
			std::find(pendingThings->begin(), pendingThings->end(), (Thing*)creature) != pendingThings->end()) {
			pendingThings->remove(creature);
			Tile::ReleaseCreature(creature, tileBeingRead);
		}
	}
	if (keep && creature)
		return Creature::ReuseFromKnownLocked(known);
	Creature::RemoveFromKnownLocked(known);
	return NULL;
}

void Protocol::GetCreature(NetworkMessage* msg, Creature*& creature, bool known) {
	ReadCreature(msg, creature, known, false, false, "Protocol::GetCreature()");
}

bool Protocol::SameItem(Thing* thing, const ThingEntry& entry, Position pos) {
	if (!Item::Of(thing))
		return false;
	Item* item = static_cast<Item*>(thing);
	if (item->GetID() != entry.id || item->GetCount() != entry.count || item->GetShine() != entry.shine)
		return false;
	// Only an item that nothing has moved or changed since it was read is what the entry makes.
	if (item->pos != pos || item->newPos != Position(0, 0, 0) || item->oldPos != Position(0, 0, 0) || item->step != 0.0f)
		return false;
	ItemType* type = entry.type;
	if (!(type->light && type->lightColor != 0 && type->lightRadius != 0))
		return item->light == NULL;
	return item->light && item->light->color == (uint8_t)(type->lightColor & 0xFF) &&
		item->light->level == (uint8_t)(type->lightRadius & 0xFF);
}

bool Protocol::Touched(Creature* creature) {
	return std::find(touchedCreatures.begin(), touchedCreatures.end(), creature) != touchedCreatures.end();
}

void Protocol::TakeOffOldTiles(Creature* creature) {
	if (!areaMap || !creature || Touched(creature))
		return;
	LOCKCLASS lockClassMap(Map::lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	bool stood = false;
	std::vector<Tile*> holders = Tile::GetHolders(creature);
	for (size_t i = 0; i < holders.size(); i++) {
		Tile* tile = holders[i];
		if (areaMap->IsAside(tile)) {
			if (tile->DetachCreature(creature))
				stood = true;
		}
		else if (tile == tileBeingRead && pendingThings &&
			std::find(pendingThings->begin(), pendingThings->end(), (Thing*)creature) != pendingThings->end())
			stood = true;
	}
	touchedCreatures.push_back(creature);
	// What deleting its old tile before the reading would have done.
	if (stood) {
		creature->SetLight(0, 0);
		creature->pos = Position(0, 0, 0);
	}
}

void Protocol::DropPending(Tile* tile) {
	if (!pendingThings || pendingThings->empty())
		return;
	for (ThingsList::iterator it = pendingThings->begin(); it != pendingThings->end(); ++it) {
		Thing* thing = *it;
		Creature* creature = dynamic_cast<Creature*>(thing);
		if (creature)
			Tile::ReleaseCreature(creature, tile);
		if (creature && Touched(creature))
			continue;
		if (creature && Creature::GetFromKnown(creature->GetID()) == creature) {
			creature->SetLight(0, 0);
			creature->pos = Position(0, 0, 0);
		}
		else
			delete_debug(thing, M_PLACE);
	}
	pendingThings->clear();
	tile->drawListsCurrent = false;
}

void Protocol::RememberDescription(Tile* tile, const unsigned char* bytes, uint32_t length, bool layout910) {
	tile->describedLength = 0;
	// Only a description ended by a plain skip marker, which does nothing but end it.
	if (length < 2 || length > Tile::maxDescribed || bytes[length - 1] != 0xFF)
		return;
	memcpy(tile->described, bytes, length);
	tile->describedLength = (uint8_t)length;
	tile->described910 = layout910;
	tile->describedTypes = Item::typesGeneration;
}

// A few bytes compared in place: a call to memcmp costs more than the comparison.
static inline bool SameBytes(const unsigned char* a, const unsigned char* b, uint32_t length) {
	for (; length >= 8; a += 8, b += 8, length -= 8) {
		uint64_t x, y;
		memcpy(&x, a, 8);
		memcpy(&y, b, 8);
		if (x != y)
			return false;
	}
	for (; length > 0; a++, b++, length--)
		if (*a != *b)
			return false;
	return true;
}

inline bool Protocol::KeepSameBytes(NetworkMessage* msg, Tile* tile, bool layout910, int& skip) {
	// The same bytes as the ones the untouched stack was read from read the same.
	uint32_t length = tile->describedLength;
	if (!length || tile->described910 != layout910 || tile->describedTypes != Item::typesGeneration ||
		tile->things.empty())
		return false;
	const unsigned char* data = msg->GetBuffer();
	uint32_t size = msg->GetSize();
	uint32_t start = msg->GetReadPos();
	if (start > size || size - start < length || !SameBytes(data + start, tile->described, length))
		return false;
	skip = data[start + length - 2];
	msg->Skip((uint16_t)length);
	// What KeepTile does, asked first where it is nothing at all.
	if (LuaScript::AnyHandles() || !tile->tempCreatures.empty() || !tile->drawListsCurrent ||
		tile->sortedProtocol != areaProtocol || tile->sortedTypes != Item::typesGeneration)
		KeepTile(tile);
	return true;
}

bool Protocol::KeepSameTile(NetworkMessage* msg, Tile* tile, Position pos, bool layout910, int& skip) {
	if (tile->things.empty())
		return false;
	if (KeepSameBytes(msg, tile, layout910, skip))
		return true;
	const unsigned char* data = msg->GetBuffer();
	uint32_t size = msg->GetSize();
	uint32_t start = msg->GetReadPos();
	if (start > size)
		return false;

	uint32_t at = start;
	ThingsList::iterator it = tile->things.begin();
	ThingEntry entry;
	entry.kind = ThingEntry::ITEM;
	entry.shine = 0;
	entry.creature = NULL;
	for (;;) {
		if (size - at < 2)
			return false;
		uint16_t id = (uint16_t)(data[at] | (data[at + 1] << 8));
		at += 2;
		if (id >= 0xFF00) {
			if (it != tile->things.end())
				return false;
			skip = id - 0xFF00;
			break;
		}
		// Prefixes, fillers and creatures are for the full reader.
		if (id < 0x0064 || it == tile->things.end())
			return false;
		ItemType* type = Item::GetItemType(id);
		if (!type)
			return false;
		entry.id = id;
		entry.type = type;
		entry.count = 0;
		if (type->stackable || type->fluid || type->multiType) {
			if (at >= size)
				return false;
			entry.count = data[at++];
		}
		if (layout910 && type->animated) {
			if (at >= size)
				return false;
			at++;
		}
		if (!SameItem(*it, entry, pos))
			return false;
		++it;
	}

	msg->Skip((uint16_t)(at - start));
	KeepTile(tile);
	// The marker is the last two bytes: the next time a memcmp tells.
	RememberDescription(tile, data + start, at - start, layout910);
	return true;
}

void Protocol::KeepTile(Tile* tile) {
	// As with things made anew: script numbers of the old ones are void, nobody passes by.
	if (LuaScript::AnyHandles())
		for (ThingsList::iterator it = tile->things.begin(); it != tile->things.end(); ++it)
			LuaScript::UnregisterHandle(*it);
	if (!tile->tempCreatures.empty()) {
		LOCKCLASS lockClassTile(Tile::lockTile);
		while (!tile->tempCreatures.empty())
			tile->RemoveTempCreature(tile->tempCreatures.front());
	}
	if (!tile->drawListsCurrent || tile->sortedProtocol != areaProtocol || tile->sortedTypes != Item::typesGeneration)
		tile->SortThings();
}

void Protocol::ReadTileDescription(NetworkMessage* msg, Position pos, Tile*& tile, int& skip, bool passFiller) {
	// The common square, items only and as they were: its old tile stays, nothing is made.
	if (reusableTile && !tile && KeepSameTile(msg, reusableTile, pos, passFiller, skip)) {
		tile = reusableTile;
		reusableTile = NULL;
		return;
	}

	Tile* outer = tileBeingRead;
	ThingsList* outerPending = pendingThings;

	// The square's tile as it was: its stack waits in `pending` and each entry that names
	// the next of it in order takes that thing back, as reading would have made it anew.
	// From the first entry that differs on, the rest of the old stack goes and the
	// square is read as usual.
	ThingsList pending;
	Tile* old = reusableTile;
	reusableTile = NULL;
	bool patching = false;
	if (old && !tile) {
		tile = old;
		patching = true;
		pending.swap(tile->things);
		tile->describedLength = 0;
		pendingThings = &pending;
		// A tile made now has nobody passing by.
		while (!tile->tempCreatures.empty())
			tile->RemoveTempCreature(tile->tempCreatures.front());
	}
	else if (old)
		delete_debug(old, M_PLACE);
	bool yielded = false;
	tileBeingRead = tile;
	// Whether the stack will be just the items the description names, and where its
	// last entry began: a description of items is remembered on the tile.
	bool itemsOnly = true;
	uint32_t descriptionStart = msg->GetReadPos();
	uint32_t entryStart = descriptionStart;

	for (;;) {
		skip = 0;
		Thing* thing = NULL;
		entryStart = msg->GetReadPos();
		if (patching) {
			ThingEntry entry;
			ReadEntry(msg, entry, thing, skip, passFiller, passFiller ? "Protocol910::GetThing()" : "Protocol::GetThing()");
			if (frameBroken)
				break;
			if (entry.kind == ThingEntry::ITEM) {
				if (!pending.empty() && SameItem(pending.front(), entry, pos)) {
					// A number a script held for the item that was there is no longer valid.
					LuaScript::UnregisterHandle(pending.front());
					tile->things.splice(tile->things.end(), pending, pending.begin());
					yielded = true;
					continue;
				}
				DropPending(tile);
				patching = false;
				thing = MakeItem(entry);
			}
			else if (entry.kind == ThingEntry::CREATURE) {
				if (!pending.empty() && pending.front() == (Thing*)entry.creature) {
					tile->things.splice(tile->things.end(), pending, pending.begin());
					entry.creature->pos = pos;
					yielded = true;
					itemsOnly = false;
					continue;
				}
				DropPending(tile);
				patching = false;
				thing = entry.creature;
			}
		}
		else
			GetThing(msg, thing, skip);
		if (frameBroken)
			break;
		if (!thing) {
			if (passFiller && skip == -1)
				continue;
			break;
		}
		yielded = true;
		if (!Item::Of(thing))
			itemsOnly = false;
		if (!tile) {
			tile = new(M_PLACE) Tile();
			tile->pos = pos;
			tileBeingRead = tile;
		}
		thing->pos = pos;
		if (!tile->InsertThing(thing, 255)) {
			itemsOnly = false;
			// A full stack or a creature named twice: what the tile did not take is ours.
			Creature* creature = dynamic_cast<Creature*>(thing);
			if (!creature || !Creature::IsKnown(creature))
				delete_debug(thing, M_PLACE);
		}
	}

	bool unchanged = false;
	if (pendingThings == &pending) {
		unchanged = patching && pending.empty();
		DropPending(tile);
		pendingThings = outerPending;
		// A description without things leaves the square without a tile.
		if (!yielded) {
			delete_debug(tile, M_PLACE);
			tile = NULL;
		}
	}
	tileBeingRead = outer;
	if (tile) {
		if (unchanged)
			tile->RefreshDrawLists(areaProtocol);
		else
			tile->SortThings();
		uint32_t end = msg->GetReadPos();
		if (!frameBroken && itemsOnly && end - entryStart == 2 && end <= msg->GetSize())
			RememberDescription(tile, msg->GetBuffer() + descriptionStart, end - descriptionStart, passFiller);
	}
}

void Protocol::BeginArea(Map* map, int x, int y, int width, int height, int zFrom, int zTo, int readFrom, int readTo) {
	areaMap = map;
	touchedCreatures.clear();
	areaProtocol = Tile::protocolVersion ? Tile::protocolVersion() : 870;
	map->SetAsideMap(x, y, width, height, zFrom, zTo, readFrom, readTo);
}

void Protocol::EndArea() {
	if (!areaMap)
		return;
	LOCKCLASS lockClassMap(Map::lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	// The squares a broken frame did not reach are empty, as after deleting them first.
	std::vector<Tile*> left = areaMap->TakeAllAside();
	for (size_t i = 0; i < left.size(); i++)
		delete_debug(left[i], M_PLACE);
	areaMap = NULL;
	touchedCreatures.clear();
}

void Protocol::GetTileDescription(NetworkMessage* msg, Position pos, Tile*& tile, int& skip) {
	ReadTileDescription(msg, pos, tile, skip, FillerEntries());
}

bool Protocol::FillerEntries() {
	return false;
}

void Protocol::GetFloorDescription(NetworkMessage* msg, int x, int y, int z, int width, int height, Position corner, Map* map, int& skip) {
	// Taken once for the floor rather than for every square.
	LOCKCLASS lockClassMap(Map::lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	bool layout910 = FillerEntries();
	bool reuse = (map == areaMap);
	int offset = corner.z - z;
	for (int nx = x; nx < x + width; nx++)
		for (int ny = y; ny < y + height; ny++) {
			if (frameBroken)
				return;
			Tile* tile = NULL;
			Tile* old = (reuse ? map->TakeAsideLocked(nx, ny, z) : NULL);

			if (skip > 0) {
				skip--;
				if (old)
					delete_debug(old, M_PLACE);
			}
			else {
				Position pos(corner.x - 8 + nx + offset, corner.y - 6 + ny + offset, (uint8_t)z);
				// Most squares are as they were, bytes and all: the tile stays, nothing is read.
				if (old && old->pos == pos && KeepSameBytes(msg, old, layout910, skip)) {
					map->SetTileLocked(nx, ny, z, old);
					continue;
				}
				if (old && old->pos == pos)
					reusableTile = old;
				else if (old)
					delete_debug(old, M_PLACE);
				GetTileDescription(msg, pos, tile, skip);
				if (reusableTile) {
					delete_debug(reusableTile, M_PLACE);
					reusableTile = NULL;
				}
			}
			map->SetTileLocked(nx, ny, z, tile);
		}
}

void Protocol::GetMapDescription(NetworkMessage* msg, int x, int y, int width, int height, Position corner, Map* map) {
	int zFrom, zTo, zStep;
	if (corner.z <= 7) {
		zFrom = 7;
		zTo = 0;
		zStep = -1;
	}
	else {
		zFrom = corner.z - 2;
		zTo = std::min(corner.z + 2, 15);
		zStep = 1;
	}
	BeginArea(map, x, y, width, height, 0, 15, std::min(zFrom, zTo), std::max(zFrom, zTo));
	map->SetCorner(Position(corner.x - 8, corner.y - 6, corner.z));

	int skip = 0;
	for (int z = zFrom; z != zTo + zStep && !frameBroken; z += zStep)
		GetFloorDescription(msg, x, y, z, width, height, corner, map, skip);
	EndArea();

	sig.PushFunction([map]() { map->UpdateBattleContainer(); });
	map->WriteMiniMap();
}

// A floor the window does not have cannot be described; the frame is dropped before any slot is touched.
static bool FloorInWindow(uint8_t z) {
	return z < MAP_FLOORS;
}

// Whether a slot of the window shows the world square.
static bool InWindow(Map* map, Position pos) {
	Position corner = map->GetCorner();
	int x = pos.x - corner.x - (corner.z - pos.z);
	int y = pos.y - corner.y - (corner.z - pos.z);
	return x >= 0 && x < MAP_WIDTH && y >= 0 && y < MAP_HEIGHT;
}

void Protocol::ParseMapDescriptor(NetworkMessage* msg) {
	Position pos;
	GetPosition(msg, pos);
	if (frameBroken)
		return;
	Map* map = game->GetMap();
	if (!map) {
		DropFrame("Protocol::ParseMapDescriptor()", "Pointer to map is NULL!");
		return;
	}
	if (!FloorInWindow(pos.z)) {
		DropFrame("Protocol::ParseMapDescriptor()", "Position outside the map window!");
		return;
	}

	LOCKCLASS lockClassMap(Map::lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);

	GetMapDescription(msg, 0, 0, MAP_WIDTH, MAP_HEIGHT, pos, map);
	map->ReadMiniMap(0, 0, 256, 256);
	map->CalculateZ(pos);

	Player* player = game->GetPlayer();
	if (player) {
		player->SetTargetPos(Position(0, 0, 0));
		Player::SetFollowID(0);
		Player::walking = false;
		Player::requestStop = false;

		Creature* creature = player->GetCreature();
		if (creature) {
			creature->newPos = Position(0, 0, 0);
			creature->step = 0.0f;
			game->UpdateBackgroundSound(creature->pos.z, creature->oldPos == Position(0, 0, 0));
			Lights::UpdateStaticLightMap(map);
			Game::releaseSprites = true;
		}
	}
}

void Protocol::MoveMapStrip(NetworkMessage* msg, int offsetX, int offsetY, int x, int y, int width, int height,
	int mx, int my, int mw, int mh, std::string function) {
	Map* map = game->GetMap();
	if (!map) {
		DropFrame(function, "Pointer to map is NULL!");
		return;
	}

	LOCKCLASS lockClassMap(Map::lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);

	map->MoveMap(offsetX, offsetY);
	Position corner = map->GetCorner();
	Position pos(corner.x + 8, corner.y + 6, corner.z);
	GetMapDescription(msg, x, y, width, height, pos, map);
	map->ReadMiniMap(mx, my, mw, mh);
	map->CalculateZ(pos);
	Lights::UpdateStaticLightMap(map);
}

void Protocol::ParseMoveMapUp(NetworkMessage* msg) {
	MoveMapStrip(msg, 0, 1, 0, 0, MAP_WIDTH, 1, 0, 0, 256, 1, "Protocol::ParseMoveMapUp()");
}

void Protocol::ParseMoveMapRight(NetworkMessage* msg) {
	MoveMapStrip(msg, -1, 0, MAP_WIDTH - 1, 0, 1, MAP_HEIGHT, 255, 0, 1, 256, "Protocol::ParseMoveMapRight()");
}

void Protocol::ParseMoveMapDown(NetworkMessage* msg) {
	MoveMapStrip(msg, 0, -1, 0, MAP_HEIGHT - 1, MAP_WIDTH, 1, 0, 255, 256, 1, "Protocol::ParseMoveMapDown()");
}

void Protocol::ParseMoveMapLeft(NetworkMessage* msg) {
	MoveMapStrip(msg, 1, 0, 0, 0, 1, MAP_HEIGHT, 0, 0, 1, 256, "Protocol::ParseMoveMapLeft()");
}

void Protocol::ParseTileDescription(NetworkMessage* msg) {
	Position pos;
	GetPosition(msg, pos);
	if (frameBroken)
		return;
	Map* map = game->GetMap();
	if (!map) {
		DropFrame("Protocol::ParseTileDescription()", "Pointer to map is NULL!");
		return;
	}

	LOCKCLASS lockClassMap(Map::lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);

	// A square the window does not show is read all the same, so that the frame goes on, and its
	// tile is dropped; no slot is touched.
	if (!FloorInWindow(pos.z) || !InWindow(map, pos)) {
		Tile* tile = NULL;
		int skip = 0;
		GetTileDescription(msg, pos, tile, skip);
		if (tile)
			delete_debug(tile, M_PLACE);
		return;
	}

	Tile* old = map->GetTile(pos);
	if (old) {
		map->RemoveBattle(old);
		map->SetTile(pos, NULL);
		delete_debug(old, M_PLACE);
	}

	Tile* tile = NULL;
	int skip = 0;
	GetTileDescription(msg, pos, tile, skip);
	map->SetTile(pos, tile);

	sig.PushFunction([map]() { map->UpdateBattleContainer(); });
	Lights::UpdateStaticLightMap(map);
}
