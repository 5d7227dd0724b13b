// The protocol object and the life of its connection: construction, the session key, the
// worker loops of a session, reconnecting and closing, and the object of each version.

#include "net/protocol.h"

#include <random>

#include "core/allocator.h"
#include "game/cooldowns.h"
#include "world/distance.h"
#include "game/game.h"
#include "core/logger.h"
#include "core/luascript.h"
#include "core/thread.h"
#include "world/magiceffect.h"
#include "world/map.h"
#include "world/messages.h"
#include "world/particle.h"
#include "net/protocol822.h"
#include "net/protocol840.h"
#include "net/protocol842.h"
#include "net/protocol850.h"
#include "net/protocol854.h"
#include "net/protocol860.h"
#include "net/protocol870.h"
#include "net/protocol910.h"
#include "media/sound.h"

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

Protocol::Protocol(Game* game) : game(game), connection(0), gameConnection(0), gameLoginConnection(0), reloginConnection(0),
	closedByClient(0), logoutConnection(0), logoutTime(0), workerLoopsEnded(false),
	keyUsable(false), frameBroken(false), tileBeingRead(NULL), areaMap(NULL), reusableTile(NULL),
	areaProtocol(870), pendingThings(NULL), battleQueued(NULL), battleViewQueued(NULL),
	lightsQueued(NULL), vipListChanged(false) {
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
		if (workerLoopsEnded || (workerLoops && workerLoops->connection == session && workerLoops->Live()))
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
		// A set that another thread took out is still being joined there: its Stop returns
		// here only once that is done, so the caller may free what the loops use.
		if (loops)
			stoppingLoops = loops;
		else
			loops = stoppingLoops.lock();
	}
	if (loops)
		loops->Stop();
}

void Protocol::EndWorkerLoops() {
	{
		boost::lock_guard<boost::mutex> lockClass(lockWorkerLoops);
		workerLoopsEnded = true;
	}
	StopWorkerLoops();
}

void Protocol::StopWorkerLoopsOf(unsigned int connection) {
	std::shared_ptr<WorkerLoops> loops;
	{
		boost::lock_guard<boost::mutex> lockClass(lockWorkerLoops);
		if (workerLoops && workerLoops->connection == connection) {
			loops.swap(workerLoops);
			stoppingLoops = loops;
		}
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
