#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/allocator.h"
#include "game/channel.h"
#include "game/cooldowns.h"
#include "game/game.h"
#include "game/questlog.h"
#include "game/shop.h"
#include "game/status.h"
#include "world/distance.h"
#include "world/item.h"
#include "world/creature.h"
#include "world/tile.h"
#include "world/map.h"
#include "world/magiceffect.h"
#include "world/messages.h"
#include "world/particle.h"
#include "media/sound.h"
#include "core/logger.h"
#include "core/luascript.h"
#include "net/network.h"
#include "world/outfit.h"
#include "world/player.h"
#include "net/protocol.h"
#include "net/protocol850.h"
#include "net/protocol910.h"
#include "net/rsa.h"
#include "world/sprites.h"
#include "gui/window.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

typedef std::vector<uint8_t> Bytes;

// A login key made for the tests only; the fake servers decrypt the log-in blocks with it.
static const char* TEST_P = "13023438784529599593000882204229228120495365072039097275738886953793122289174828474328664755731177489113136452921227714098575137915029478946834008905704031";
static const char* TEST_Q = "11681722985768648028973946462582870963750057837587537782199148392918492716131294164611677119414962558040387617124358104457710037722239167788573254898393781";
static const char* TEST_D = "81796104357791280431391442558644263120051449071468931920328230397595924081767730528311550081993480888477132380718790974037769832562457411758136791755381729416842315597941161787530715851712330549804991176758635714437013031237113319984523726382973076382126132779649376994007539292838702030262978623633232248673";

// Builds packet bytes as the wire has them.
struct ByteWriter {
	Bytes bytes;
	ByteWriter& U8(uint8_t v) { bytes.push_back(v); return *this; }
	ByteWriter& U16(uint16_t v) { U8(v & 0xFF); return U8(v >> 8); }
	ByteWriter& U32(uint32_t v) { U16(v & 0xFFFF); return U16(v >> 16); }
	ByteWriter& Str(const std::string& s) {
		U16((uint16_t)s.size());
		bytes.insert(bytes.end(), s.begin(), s.end());
		return *this;
	}
	ByteWriter& Pos(uint16_t x, uint16_t y, uint8_t z) { U16(x); U16(y); return U8(z); }
	ByteWriter& Raw(const Bytes& b) { bytes.insert(bytes.end(), b.begin(), b.end()); return *this; }
};

static uint32_t ReadU32(const Bytes& b, size_t pos) {
	return b[pos] | (b[pos + 1] << 8) | (b[pos + 2] << 16) | ((uint32_t)b[pos + 3] << 24);
}

static uint16_t ReadU16(const Bytes& b, size_t pos) {
	return (uint16_t)(b[pos] | (b[pos + 1] << 8));
}

static void XteaDecrypt(uint8_t* data, size_t length, const uint32_t key[4]) {
	for (size_t i = 0; i + 8 <= length; i += 8) {
		uint32_t v0, v1;
		memcpy(&v0, data + i, 4);
		memcpy(&v1, data + i + 4, 4);
		uint32_t delta = 0x9E3779B9, sum = delta * 32;
		for (int round = 0; round < 32; round++) {
			v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
			sum -= delta;
			v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
		}
		memcpy(data + i, &v0, 4);
		memcpy(data + i + 4, &v1, 4);
	}
}

// A login or game server on a loopback port, speaking through plain sockets.
class FakeServer {
public:
	FakeServer() {
		listenFd = socket(AF_INET, SOCK_STREAM, 0);
		int one = 1;
		setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
		sockaddr_in addr;
		memset(&addr, 0, sizeof(addr));
		addr.sin_family = AF_INET;
		addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		addr.sin_port = 0;
		bind(listenFd, (sockaddr*)&addr, sizeof(addr));
		listen(listenFd, 4);
		socklen_t len = sizeof(addr);
		getsockname(listenFd, (sockaddr*)&addr, &len);
		port = ntohs(addr.sin_port);
	}
	~FakeServer() {
		CloseClient();
		close(listenFd);
	}

	bool Accept() {
		pollfd p = { listenFd, POLLIN, 0 };
		if (poll(&p, 1, 5000) != 1)
			return false;
		fd = accept(listenFd, NULL, NULL);
		return fd >= 0;
	}

	void CloseClient() {
		if (fd >= 0)
			close(fd);
		fd = -1;
	}

	bool ReadExact(uint8_t* data, size_t size) {
		size_t done = 0;
		while (done < size) {
			pollfd p = { fd, POLLIN, 0 };
			if (poll(&p, 1, 5000) != 1)
				return false;
			ssize_t n = read(fd, data + done, size - done);
			if (n <= 0)
				return false;
			done += n;
		}
		return true;
	}

	// Waits until the client, in this same process, has read everything sent to it so far:
	// its end of the connection is the socket whose own address is this one's peer.
	bool ClientHasRead() {
		sockaddr_in peer, own;
		socklen_t len = sizeof(peer);
		if (getpeername(fd, (sockaddr*)&peer, &len) != 0)
			return false;
		int clientFd = -1;
		for (int i = 0; i < 4096 && clientFd < 0; i++) {
			len = sizeof(own);
			if (i != fd && getsockname(i, (sockaddr*)&own, &len) == 0 && own.sin_family == AF_INET &&
				own.sin_port == peer.sin_port && own.sin_addr.s_addr == peer.sin_addr.s_addr)
				clientFd = i;
		}
		// Acknowledged is in the client's queue; gone from that queue is read.
		for (int i = 0; clientFd >= 0 && i < 1000; i++) {
			int unacknowledged = 0, waiting = 0;
			if (ioctl(fd, SIOCOUTQ, &unacknowledged) != 0 || ioctl(clientFd, FIONREAD, &waiting) != 0)
				return false;
			if (unacknowledged == 0 && waiting == 0)
				return true;
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		return false;
	}

	// True when no byte arrives within a short while.
	bool Silent() {
		pollfd p = { fd, POLLIN, 0 };
		return poll(&p, 1, 200) == 0;
	}

	// One frame as the client wrote it: what follows the outer length, the checksum checked and
	// dropped above 822.
	Bytes ReadFrame(int version) {
		uint8_t head[2];
		if (!ReadExact(head, 2))
			return Bytes();
		Bytes frame(head[0] | (head[1] << 8));
		if (!ReadExact(frame.data(), frame.size()))
			return Bytes();
		if (version > 822) {
			EXPECT_GE(frame.size(), 4u);
			uint32_t checksum = ReadU32(frame, 0);
			frame.erase(frame.begin(), frame.begin() + 4);
			EXPECT_EQ(checksum, NetworkMessage::adlerChecksum(frame.data(), (int)frame.size()));
		}
		return frame;
	}

	// The body of a client game message.
	Bytes ReadGameBody(int version, const uint32_t key[4]) {
		Bytes frame = ReadFrame(version);
		if (frame.size() < 8 || frame.size() % 8 != 0) {
			ADD_FAILURE() << "encrypted part of " << frame.size() << " bytes";
			return Bytes();
		}
		XteaDecrypt(frame.data(), frame.size(), key);
		uint16_t length = ReadU16(frame, 0);
		if (length + 2u > frame.size())
			return Bytes();
		return Bytes(frame.begin() + 2, frame.begin() + 2 + length);
	}

	// Sends a server frame; with a key the body is encrypted as the client expects it.
	void SendFrame(int version, const uint32_t* key, const Bytes& body) {
		std::unique_ptr<NetworkMessage> msg(key ? new NetworkMessage(version, key) : new NetworkMessage(version));
		for (size_t i = 0; i < body.size(); i++)
			msg->AddU8(body[i]);
		if (key) {
			msg->AddHeaderU16((uint16_t)msg->GetSize());
			msg->XTEA_encrypt();
		}
		if (version > 822)
			msg->AddHeaderU32(NetworkMessage::adlerChecksum(msg->GetBuffer(), (int)msg->GetSize()));
		msg->AddHeaderU16((uint16_t)msg->GetSize());
		ASSERT_EQ(write(fd, msg->GetBuffer(), msg->GetSize()), (ssize_t)msg->GetSize());
	}

	int listenFd = -1;
	int fd = -1;
	uint16_t port = 0;
};

// What the RSA block of a log-in packet held before encryption.
static Bytes DecryptBlock(const Bytes& body, size_t pos) {
	EXPECT_EQ(body.size(), pos + 128);
	if (body.size() != pos + 128)
		return Bytes(128);
	RSA rsa;
	rsa.setKey(TEST_P, TEST_Q, TEST_D);
	Bytes block(body.begin() + pos, body.end());
	rsa.decrypt((char*)block.data(), 128);
	return block;
}

// The game server's greeting: inner length 6, opcode 0x1F, timestamp and random byte, no XTEA.
static Bytes Greeting(uint32_t timestamp, uint8_t random) {
	return ByteWriter().U16(6).U8(0x1F).U32(timestamp).U8(random).bytes;
}

class ProtocolTest : public ::testing::Test {
protected:
	void SetUp() override {
		game = new Game();
		Game::adminOptions.rsa_p = TEST_P;
		Game::adminOptions.rsa_q = TEST_Q;
		Game::adminOptions.rsa_d = TEST_D;
		Game::dataLocation = "data/test";
		Item::version = Game::dataLocation;
		Sprites::version = Game::dataLocation;
		Game::screenshot = false;
		Player::SetCreatureID(0);
		Logger::fatalHandler = [this](std::string function, std::string comment) {
			fatal.push_back(function + " " + comment);
		};
	}

	void TearDown() override {
		Protocol::greetingTimeout = 5000;
		Protocol::gameAnswerTimeout = 15000;
		for (size_t i = 0; i < protocols.size(); i++)
			delete_debug(protocols[i], M_PLACE);
		Logger::fatalHandler = nullptr;
		delete game;
		// Packets of the tests add texts, shots and effects to the world's lists; the next
		// test starts with them empty.
		Messages::ClearMessages();
		Distance::ClearDistances();
		MagicEffect::ClearMagicEffects();
		Item::version = "";
		Sprites::version = "";
		Game::dataLocation = "";
		EXPECT_TRUE(fatal.empty()) << fatal.front();
	}

	Protocol* Make(int version) {
		Protocol* protocol = CreateProtocol(game, version);
		protocols.push_back(protocol);
		return protocol;
	}

	void SetHost(uint16_t port, std::string account) {
		Host host;
		host.host = "127.0.0.1";
		host.port = std::to_string(port);
		host.account = account;
		host.password = "secret";
		game->SetHost(host);
	}

	// Parses bytes as one server frame of the given table.
	void Parse(Protocol* protocol, const Bytes& bytes, bool login = false) {
		std::unique_ptr<NetworkMessage> msg(new NetworkMessage(protocol->GetVersion()));
		for (size_t i = 0; i < bytes.size(); i++)
			msg->AddU8(bytes[i]);
		if (login)
			protocol->ParsePacketLogin(msg.get());
		else
			protocol->ParsePacketGame(msg.get());
	}

	// Logs in to the game server on server, for a version that does not greet: the session key.
	void EnterGameServer(FakeServer& server, Protocol* protocol, uint32_t key[4]) {
		SetHost(0, "1");
		Character character;
		character.name = "Aria";
		character.servIP = 0x0100007F;
		character.servPort = server.port;
		game->SetCharacter(character);
		game->SetGameState(GAME_LOGGEDTOSERVER);
		ASSERT_TRUE(protocol->LoginGame());
		ASSERT_TRUE(server.Accept());
		ASSERT_EQ(server.ReadFrame(protocol->GetVersion()).size(), 133u);
		protocol->GetXTEAKey(key);
	}

	// The login server's log-in of the protocol at server, read there whole; key is the
	// connection's XTEA key.
	void EnterLoginServer(FakeServer& server, Protocol* protocol, uint32_t key[4]) {
		ASSERT_TRUE(protocol->LoginServer());
		ASSERT_TRUE(server.Accept());
		server.ReadFrame(protocol->GetVersion());
		protocol->GetXTEAKey(key);
	}

	// A protocol of version 860, logged in at server, whose player the server's frame has
	// taken into the game: the session's worker loops run.
	void EnterGame(FakeServer& server, Protocol*& protocol) {
		SetHost(server.port, "1");
		protocol = CreateProtocol(game, 860);
		game->ReplaceProtocol(protocol, false);
		uint32_t key[4];
		ASSERT_NO_FATAL_FAILURE(EnterLoginServer(server, protocol, key));
		game->SetGameState(GAME_LOGGEDTOSERVER);
		protocol->StartReceiveLoop();
		server.SendFrame(860, key, ByteWriter().U8(0x0A).U32(0x10000001).U16(50).U8(1).bytes);
		ASSERT_TRUE(WaitForState(GAME_LOGGEDTOGAME));
		WaitForLoops(1);
	}

	// The window manager and the cooldowns that a session in the game uses, its files in a
	// folder of its own; the protocol and all of these go at the end.
	struct SessionModels {
		explicit SessionModels(Game* game) : game(game), layout(Windows::layoutFile) {
			Windows::layoutFile = tree.path + "/gui.ini";
			Game::filesLocation = tree.path;
			wnds = new Windows(NULL, NULL, game);
			game->SetWindows(wnds);
			cooldowns = new Cooldowns();
			game->SetCooldowns(cooldowns);
		}
		~SessionModels() {
			game->ReplaceProtocol(NULL, false);
			game->SetCooldowns(NULL);
			delete cooldowns;
			game->SetWindows(NULL);
			delete wnds;
			Windows::layoutFile = layout;
			Game::filesLocation = "";
			game->SetGameState(GAME_IDLE);
		}
		Game* game;
		TempTree tree;
		std::string layout;
		Windows* wnds;
		Cooldowns* cooldowns;
	};

	bool WaitForState(uint8_t state) {
		for (int i = 0; i < 500 && game->GetGameState() != state; i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		return game->GetGameState() == state;
	}

	// The running count of each worker loop that the player's appearance starts.
	struct Loop { const char* name; std::atomic<int>& threads; };
	const std::vector<Loop> loops = {
		{ "messages", Messages::threads }, { "magic effects", MagicEffect::threads },
		{ "particles", Particles::threads }, { "projectiles", Distance::threads },
		{ "cooldowns", Cooldowns::threads }, { "scripts", LuaScript::reapers }, { "sounds", SFX_System::threads },
	};

	void WaitForLoops(int running) {
		for (int i = 0; i < 500; i++) {
			bool all = true;
			for (const Loop& loop : loops)
				all = all && loop.threads.load() == running;
			if (all)
				return;
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
	}

	void ExpectLoops(int running) {
		for (const Loop& loop : loops)
			EXPECT_EQ(loop.threads.load(), running) << loop.name;
	}

	LogCapture log;
	Game* game = nullptr;
	std::vector<Protocol*> protocols;
	std::vector<std::string> fatal;
};

// Every login adds the game view's links and a main-window resize action: the end of
// a session must take them away, or they pile up and name windows that are gone.
TEST_F(ProtocolTest, TheEndOfASessionEmptiesTheLinkManager) {
	TempTree tree;
	std::string layout = Windows::layoutFile;
	Windows::layoutFile = tree.path + "/gui.ini";
	Windows* wnds = new Windows(NULL, NULL, game);
	game->SetWindows(wnds);
	GUIManager* manager = wnds->GetGUIManager();
	Window* view = new(M_PLACE) Window(WND_GAME, 0, 0, NULL);
	Window* console = new(M_PLACE) Window(WND_CONSOLE, 0, 0, NULL);
	wnds->AddWindow(view);
	wnds->AddWindow(console);
	manager->AddWindow(view);
	manager->AddWindow(console);
	manager->AddConnection(view, console);
	int resized = 0;
	manager->AddActionOnResizeMainWindow([&] { resized++; });

	game->SetGameState(GAME_LOGGEDTOGAME);
	Make(860)->onReceiveLoopEnd();
	EXPECT_EQ(game->GetGameState(), GAME_LOGGEDTOSERVER);
	EXPECT_TRUE(manager->GetWindows().empty());
	EXPECT_TRUE(manager->GetConnections(view).empty());
	EXPECT_FALSE(manager->ExecuteOnResizeMainWindow());
	EXPECT_EQ(resized, 0);

	game->SetWindows(NULL);
	delete wnds;
	Windows::layoutFile = layout;
	game->SetGameState(GAME_IDLE);
}

// Entering the game starts one loop of each kind, the cooldowns' among them, and
// each ends by itself when the game state leaves the game.
TEST_F(ProtocolTest, PlayerAppearStartsTheWorkerLoops) {
	TempTree tree;
	std::string layout = Windows::layoutFile;
	Windows::layoutFile = tree.path + "/gui.ini";
	Windows* wnds = new Windows(NULL, NULL, game);
	game->SetWindows(wnds);
	Cooldowns* cooldowns = new Cooldowns();
	game->SetCooldowns(cooldowns);

	Parse(Make(870), { 0x0A, 0x01, 0x00, 0x00, 0x10, 0x32, 0x00, 0x01 });
	EXPECT_EQ(game->GetGameState(), GAME_LOGGEDTOGAME);
	WaitForLoops(1);
	ExpectLoops(1);

	game->SetGameState(GAME_IDLE);
	WaitForLoops(0);
	ExpectLoops(0);

	game->SetCooldowns(NULL);
	delete cooldowns;
	game->SetWindows(NULL);
	delete wnds;
	Windows::layoutFile = layout;
}

// Log in, end the session, log in again: the loops of a session are gone when its connection or its
// protocol object is, and the next session gets fresh ones of its own. Loops left running would
// serve the next session in place of its own and outlive the objects they read.
TEST_F(ProtocolTest, ReloginEndsTheOldSessionsLoopsAndStartsFreshOnes) {
	SessionModels models(game);

	// The first session ends with its connection (the server closes it), the second with its
	// object (a new log-in replaces it while the player is in the game).
	for (bool closedByServer : { true, false }) {
		SCOPED_TRACE(closedByServer ? "connection closed" : "object replaced");
		FakeServer server;
		Protocol* protocol = NULL;
		ASSERT_NO_FATAL_FAILURE(EnterGame(server, protocol));
		ExpectLoops(1);

		if (closedByServer) {
			server.CloseClient();
			ASSERT_TRUE(WaitForState(GAME_LOGGEDTOSERVER));
		}
		else
			game->ReplaceProtocol(NULL, false);
		// Not a moment later: the loops were waited for before the session's end was done.
		ExpectLoops(0);
	}
}

// The server closes the connection as the program ends: the receive loop, at its end, is
// still waiting for the session's loops when the shutdown stops them too. The shutdown's stop
// returns only once they are gone, for it goes on to free what they use.
TEST_F(ProtocolTest, AStopWaitsForLoopsThatTheReceiveLoopIsStillStopping) {
	SessionModels models(game);
	FakeServer server;
	Protocol* protocol = NULL;
	ASSERT_NO_FATAL_FAILURE(EnterGame(server, protocol));

	std::atomic<bool> stopped(false);
	bool waited = false;
	std::thread shutdown;
	{
		// The cooldowns' loop stays in its step while this is held (its next step comes within
		// 50 ms), and with it the receive loop's stop at the connection's end, which leaves the
		// game only after it.
		LOCKCLASS lockCooldowns(Cooldowns::lockCooldowns);
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
		server.CloseClient();
		std::this_thread::sleep_for(std::chrono::milliseconds(150));
		ASSERT_EQ(game->GetGameState(), GAME_LOGGEDTOGAME) << "the connection's end did not wait for the loops";
		shutdown = std::thread([&] {
			protocol->StopWorkerLoops();
			stopped = true;
		});
		std::this_thread::sleep_for(std::chrono::milliseconds(150));
		waited = !stopped;
	}
	shutdown.join();
	EXPECT_TRUE(waited) << "the stop returned while the loops still ran";
	ExpectLoops(0);
}

// At the program's end the loops stop for good: the server's frames still come in until the
// connection goes, and a player's appearance among them must not start the loops again, as
// what they use is freed next.
TEST_F(ProtocolTest, AppearingAfterTheLoopsEndedForGoodStartsNone) {
	SessionModels models(game);
	FakeServer server;
	Protocol* protocol = NULL;
	ASSERT_NO_FATAL_FAILURE(EnterGame(server, protocol));
	ExpectLoops(1);

	protocol->EndWorkerLoops();
	ExpectLoops(0);
	uint32_t key[4];
	protocol->GetXTEAKey(key);
	server.SendFrame(860, key, ByteWriter().U8(0x0A).U32(0x10000001).U16(50).U8(1).U8(0x1E).bytes);
	// The answer to the ping comes once the appearance before it is done.
	EXPECT_EQ(server.ReadGameBody(860, key), Bytes({ 0x1E }));
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	ExpectLoops(0);
	EXPECT_EQ(game->GetGameState(), GAME_LOGGEDTOGAME);
}

TEST_F(ProtocolTest, VersionNumbersPickTheirClass) {
	struct Case { int number; int version; } cases[] = {
		{ 822, 822 }, { 840, 840 }, { 842, 842 }, { 850, 850 }, { 854, 854 }, { 860, 860 },
		{ 870, 870 }, { 910, 910 }, { 900, 910 }, { 1000, 910 }, { 0, 910 },
	};
	for (const Case& c : cases)
		EXPECT_EQ(Make(c.number)->GetVersion(), c.version) << c.number;
	EXPECT_NE(dynamic_cast<Protocol850*>(Make(850)), nullptr);
}

// The login server's answer fills the character list through the receive loop.
TEST_F(ProtocolTest, LoginServerPacketAndCharacterList) {
	struct Case { int version; std::string account; Bytes accountField; } cases[] = {
		{ 822, "123456", { 0x40, 0xE2, 0x01, 0x00 } },
		{ 822, "abc", { 0, 0, 0, 0 } },
		// Only leading digits count: no blank or sign is skipped, and the number wraps at 2^32.
		{ 822, " 42", { 0, 0, 0, 0 } },
		{ 822, "-1", { 0, 0, 0, 0 } },
		{ 822, "12ab", { 12, 0, 0, 0 } },
		{ 822, "4294967297", { 1, 0, 0, 0 } },
		{ 840, "abc", { 3, 0, 'a', 'b', 'c' } },
		{ 910, "123456", { 6, 0, '1', '2', '3', '4', '5', '6' } },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.version);
		FakeServer server;
		SetHost(server.port, c.account);
		game->SetGameState(GAME_IDLE);
		Protocol* protocol = Make(c.version);
		ASSERT_TRUE(protocol->LoginServer());
		ASSERT_TRUE(server.Accept());

		Bytes body = server.ReadFrame(c.version);
		ASSERT_EQ(body.size(), 145u);
		Bytes head = ByteWriter().U8(0x01).U16(100).U16(c.version).U32(0).U32(0).U32(0).bytes;
		EXPECT_EQ(Bytes(body.begin(), body.begin() + 17), head);

		Bytes block = DecryptBlock(body, 17);
		uint32_t key[4];
		protocol->GetXTEAKey(key);
		Bytes expected = ByteWriter().U8(0).U32(key[0]).U32(key[1]).U32(key[2]).U32(key[3])
			.Raw(c.accountField).Str("secret").bytes;
		expected.resize(128, 0);
		EXPECT_EQ(block, expected);

		Bytes list = ByteWriter().U8(0x64).U8(2)
			.Str("Aria").Str("Northmoor").U32(0x0100007F).U16(7172)
			.Str("Brann").Str("Northmoor").U32(0x0100007F).U16(7172)
			.U16(30).bytes;
		server.SendFrame(c.version, key, list);
		protocol->StartReceiveLoop();
		ASSERT_TRUE(WaitForState(GAME_LOGGEDTOSERVER));

		std::list<Character> characters = game->GetCharacters();
		ASSERT_EQ(characters.size(), 2u);
		EXPECT_EQ(characters.front().name, "Aria");
		EXPECT_EQ(characters.back().name, "Brann");
		EXPECT_EQ(characters.back().serv, "Northmoor");
		EXPECT_EQ(characters.back().servIP, 0x0100007Fu);
		EXPECT_EQ(characters.back().servPort, 7172);
		EXPECT_EQ(game->GetHost().PACC, 30);

		// The login server closes after its answer; the loop ends and the clean-up does nothing.
		server.CloseClient();
		protocols.pop_back();
		delete_debug(protocol, M_PLACE);
		EXPECT_EQ(game->GetGameState(), GAME_LOGGEDTOSERVER);
	}
	EXPECT_EQ(log.Count("Receive loop has been stoped!"), 8);
	// Every one of them answered: nothing is told.
	EXPECT_EQ(log.Count("ERROR_MESSAGE_17"), 0);
}

// A login server that takes the log-in and closes without an answer, or gives none in time, ends
// the log-in, and the player is told; one that answers with a message is no failure.
TEST_F(ProtocolTest, AnUnansweredLoginIsToldToThePlayer) {
	Protocol::gameAnswerTimeout = 300;
	struct Case { const char* name; std::function<void(FakeServer&, const uint32_t*)> answer; bool told; } cases[] = {
		{ "closed at once", [](FakeServer& s, const uint32_t*) { s.CloseClient(); }, true },
		{ "silent", [](FakeServer&, const uint32_t*) { }, true },
		{ "a message, then closed", [](FakeServer& s, const uint32_t* key) {
			s.SendFrame(860, key, ByteWriter().U8(0x0A).Str("Wrong password.").bytes);
			s.CloseClient();
		}, false },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		Game::taskManager.Clear();
		FakeServer server;
		SetHost(server.port, "1");
		game->SetGameState(GAME_IDLE);
		Protocol* protocol = Make(860);
		uint32_t key[4];
		ASSERT_NO_FATAL_FAILURE(EnterLoginServer(server, protocol, key));
		int told = log.Count("[Game::ShowMessage()] ERROR_MESSAGE_17");
		int ended = log.Count("Receive loop has been stoped!");
		protocol->StartReceiveLoop();
		c.answer(server, key);
		// Within a bound well past the time for the answer, even on a busy machine.
		for (int i = 0; i < 1000 && log.Count("Receive loop has been stoped!") == ended; i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		ASSERT_EQ(log.Count("Receive loop has been stoped!"), ended + 1);
		Game::ExecuteTasks();
		EXPECT_EQ(log.Count("[Game::ShowMessage()] ERROR_MESSAGE_17"), told + (c.told ? 1 : 0));
	}
	Game::taskManager.Clear();
	game->SetGameState(GAME_IDLE);
}

TEST_F(ProtocolTest, UnreachableLoginServerGivesFalse) {
	uint16_t port;
	{
		FakeServer closed;
		port = closed.port;
	}
	SetHost(port, "1");
	EXPECT_FALSE(Make(870)->LoginServer());
}

// The game server's log-in, then a frame of the game: the player appears and a ping is answered.
TEST_F(ProtocolTest, LoginGamePacketThenPlayerAppearsAndPingIsAnswered) {
	struct Case { int version; Bytes accountField; bool greeting; } cases[] = {
		{ 822, { 0x40, 0xE2, 0x01, 0x00 }, false },
		{ 840, { 6, 0, '1', '2', '3', '4', '5', '6' }, false },
		{ 842, { 6, 0, '1', '2', '3', '4', '5', '6' }, true },
		{ 910, { 6, 0, '1', '2', '3', '4', '5', '6' }, true },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.version);
		FakeServer server;
		SetHost(0, "123456");
		Character character;
		character.name = "Aria";
		character.servIP = 0x0100007F;
		character.servPort = server.port;
		game->SetCharacter(character);
		game->SetGameState(GAME_LOGGEDTOSERVER);
		Player::SetCreatureID(0);

		Protocol* protocol = Make(c.version);
		uint32_t oldKey[4];
		protocol->RandomizeXTEA();
		protocol->GetXTEAKey(oldKey);

		std::future<bool> login = std::async(std::launch::async, [protocol]() { return protocol->LoginGame(); });
		ASSERT_TRUE(server.Accept());
		if (c.greeting) {
			// The client waits for this frame before it writes its log-in.
			ASSERT_TRUE(server.Silent());
			server.SendFrame(c.version, NULL, Greeting(0x04030201, 0x55));
		}
		ASSERT_TRUE(login.get());

		Bytes body = server.ReadFrame(c.version);
		ASSERT_EQ(body.size(), 133u);
		EXPECT_EQ(Bytes(body.begin(), body.begin() + 5), ByteWriter().U8(0x0A).U16(100).U16(c.version).bytes);
		Bytes block = DecryptBlock(body, 5);
		uint32_t key[4];
		protocol->GetXTEAKey(key);
		EXPECT_NE(memcmp(key, oldKey, sizeof(key)), 0);
		ByteWriter expected;
		expected.U8(0).U32(key[0]).U32(key[1]).U32(key[2]).U32(key[3]).U8(0).Raw(c.accountField).Str("Aria").Str("secret");
		// The greeting's timestamp and random byte come back right after the password.
		if (c.greeting)
			expected.U32(0x04030201).U8(0x55);
		expected.bytes.resize(128, 0);
		EXPECT_EQ(block, expected.bytes);

		server.SendFrame(c.version, key, ByteWriter().U8(0x0A).U32(0x10000001).U16(50).U8(1).U8(0x1E).bytes);
		protocol->StartReceiveLoop();
		EXPECT_EQ(server.ReadGameBody(c.version, key), Bytes({ 0x1E }));
		EXPECT_EQ(Player::GetCreatureID(), 0x10000001u);
		server.CloseClient();
	}
}

// The game login of the greeting versions never waits without end: a silent server, a frame that is
// no greeting or a close from another thread ends it with no log-in sent.
TEST_F(ProtocolTest, GreetingWaitIsBoundedAndEndsOnClose) {
	auto start = [this](FakeServer& server) {
		SetHost(0, "123456");
		Character character;
		character.name = "Aria";
		character.servIP = 0x0100007F;
		character.servPort = server.port;
		game->SetCharacter(character);
		return Make(860);
	};

	struct Case { const char* name; int timeout; std::function<void(FakeServer&, Protocol*)> server; const char* logged; } cases[] = {
		{ "silent server", 300, [](FakeServer&, Protocol*) {}, "No greeting from the game server!" },
		{ "half a greeting", 300, [](FakeServer& s, Protocol*) {
			uint8_t part[3] = { 12, 0, 0 };
			ASSERT_EQ(write(s.fd, part, 3), 3);
		}, "No greeting from the game server!" },
		{ "not a greeting", 5000, [](FakeServer& s, Protocol*) {
			s.SendFrame(860, NULL, ByteWriter().U16(6).U8(0x14).U32(1).U8(2).bytes);
		}, "no greeting!" },
		{ "inner length beyond the frame", 5000, [](FakeServer& s, Protocol*) {
			s.SendFrame(860, NULL, ByteWriter().U16(60).U8(0x1F).U32(1).U8(2).bytes);
		}, "no greeting!" },
		{ "closed by the client", 60000, [](FakeServer& s, Protocol* p) {
			// The close must come while the client waits for the greeting, not while it still
			// connects: the first byte of a frame is read only in that wait.
			uint8_t first = 12;
			ASSERT_EQ(write(s.fd, &first, 1), 1);
			ASSERT_TRUE(s.ClientHasRead());
			p->CloseConnection();
		}, "No greeting from the game server!" },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		FakeServer server;
		Protocol* protocol = start(server);
		Protocol::greetingTimeout = c.timeout;
		int before = log.Count(c.logged);
		std::future<bool> login = std::async(std::launch::async, [protocol]() { return protocol->LoginGame(); });
		ASSERT_TRUE(server.Accept());
		c.server(server, protocol);
		// Well within the time limit of the closed case: the close ended the wait.
		ASSERT_EQ(login.wait_for(std::chrono::seconds(10)), std::future_status::ready);
		EXPECT_FALSE(login.get());
		EXPECT_EQ(log.Count(c.logged), before + 1);
		EXPECT_FALSE(protocol->GetClient()->Connected());
		// No log-in packet went out.
		uint8_t byte;
		EXPECT_FALSE(server.ReadExact(&byte, 1));
	}
}

// A login key part that is not a decimal number is found when the key is set: a warning, the message
// window's text, and no log-in; never the fatal path. One prime alone gives no key of its own.
TEST_F(ProtocolTest, BadAdminKeyPartRefusesTheLogin) {
	std::string modulus = RSA::GetDefaultModulus();
	RSA::SetDefaultModulus("");
	struct Case { std::string p, q; const char* logged; } cases[] = {
		{ "12ab", TEST_Q, "login key part p from the admin option RSA_P is no decimal number!" },
		{ TEST_P, " 77", "login key part q from the admin option RSA_Q is no decimal number!" },
		{ "3", "5", "The login key is not usable" },
		{ TEST_P, "", "RSA_P and RSA_Q give a login key only together" },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.logged);
		Game::adminOptions.rsa_p = c.p;
		Game::adminOptions.rsa_q = c.q;
		Game::adminOptions.rsa_d = "";
		FakeServer server;
		SetHost(server.port, "1");
		int logged = log.Count(c.logged);
		int shown = log.Count("ERROR_MESSAGE_8");
		Protocol* protocol = Make(870);
		EXPECT_EQ(log.Count(c.logged), logged + 1);
		EXPECT_FALSE(protocol->LoginServer());
		EXPECT_FALSE(protocol->LoginGame());
		EXPECT_EQ(log.Count("ERROR_MESSAGE_8"), shown + 2);
		// Nothing was sent: the server was not even reached.
		pollfd p = { server.listenFd, POLLIN, 0 };
		EXPECT_EQ(poll(&p, 1, 50), 0);
	}
	RSA::SetDefaultModulus(modulus);
}

// The client only encrypts: the admin options' primes give the key (a private exponent given
// beside them is not needed and is said to be ignored), else the setting's modulus does, and
// the test server reads the block with the private key of that modulus.
TEST_F(ProtocolTest, AdminPrimesOrTheSettingGiveThePublicKey) {
	std::string modulus = RSA::GetDefaultModulus();
	struct Case { std::string p, q, d, setting; int ignored; } cases[] = {
		{ TEST_P, TEST_Q, TEST_D, "", 1 },
		{ TEST_P, TEST_Q, "", "", 0 },
		{ "", "", "", RSA::Modulus(TEST_P, TEST_Q), 0 },
	};
	for (const Case& c : cases) {
		Game::adminOptions.rsa_p = c.p;
		Game::adminOptions.rsa_q = c.q;
		Game::adminOptions.rsa_d = c.d;
		RSA::SetDefaultModulus(c.setting);
		FakeServer server;
		SetHost(server.port, "abc");
		int ignored = log.Count("RSA_D is not needed to log in and is ignored");
		Protocol* protocol = Make(860);
		RSA::SetDefaultModulus(modulus);
		EXPECT_EQ(log.Count("RSA_D is not needed to log in and is ignored"), ignored + c.ignored);
		ASSERT_TRUE(protocol->LoginServer());
		ASSERT_TRUE(server.Accept());
		Bytes body = server.ReadFrame(860);
		Bytes block = DecryptBlock(body, 17);
		uint32_t key[4];
		protocol->GetXTEAKey(key);
		Bytes expected = ByteWriter().U8(0).U32(key[0]).U32(key[1]).U32(key[2]).U32(key[3]).Str("abc").Str("secret").bytes;
		expected.resize(128, 0);
		EXPECT_EQ(block, expected);
	}
}

// A loop of an earlier connection that is still busy never reads, answers or closes on the next one;
// the object waits for it before it goes.
TEST_F(ProtocolTest, LoopOfTheOldConnectionStaysOffTheNewOne) {
	FakeServer loginServer;
	FakeServer gameServer;
	SetHost(loginServer.port, "1");
	Character character;
	character.name = "Aria";
	character.servIP = 0x0100007F;
	character.servPort = gameServer.port;
	game->SetCharacter(character);
	game->SetGameState(GAME_IDLE);

	Protocol* protocol = Make(840);
	uint32_t oldKey[4];
	ASSERT_NO_FATAL_FAILURE(EnterLoginServer(loginServer, protocol, oldKey));
	protocol->StartReceiveLoop();

	{
		// As the main thread does: it holds the game's lock while it logs in to the game server,
		// and the login server's loop has a ping in hand that waits for that lock.
		LOCKCLASS lockClass(Game::lockGame);
		loginServer.SendFrame(840, oldKey, { 0x1E });
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
		ASSERT_TRUE(protocol->LoginGame());
	}
	ASSERT_TRUE(gameServer.Accept());
	EXPECT_EQ(gameServer.ReadFrame(840).size(), 133u);
	// The old ping is not answered on the game server's connection.
	EXPECT_TRUE(gameServer.Silent());
	// The first loop has ended by itself.
	for (int i = 0; i < 200 && log.Count("Receive loop has been stoped!") == 0; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	EXPECT_EQ(log.Count("Receive loop has been stoped!"), 1);
	EXPECT_TRUE(protocol->GetClient()->Connected());

	// The game connection gets a loop of its own, which reads what the first would have taken.
	uint32_t key[4];
	protocol->GetXTEAKey(key);
	protocol->StartReceiveLoop();
	game->SetGameState(GAME_LOGGEDTOSERVER);
	gameServer.SendFrame(840, key, { 0x1E });
	EXPECT_EQ(gameServer.ReadGameBody(840, key), Bytes({ 0x1E }));
	// A second loop on the same connection is refused.
	protocol->StartReceiveLoop();
	EXPECT_EQ(log.Count("The receive loop of this connection runs already!"), 1);
}

// A server that sends nothing but empty frames is not listened to for long.
TEST_F(ProtocolTest, FloodOfEmptyFramesClosesTheConnection) {
	FakeServer server;
	SetHost(server.port, "1");
	Protocol* protocol = Make(870);
	ASSERT_TRUE(protocol->LoginServer());
	ASSERT_TRUE(server.Accept());
	server.ReadFrame(870);
	protocol->StartReceiveLoop();

	Bytes empties(2 * 50, 0);
	ASSERT_EQ(write(server.fd, empties.data(), empties.size()), (ssize_t)empties.size());
	for (int i = 0; i < 300 && log.Count("Receive loop has been stoped!") == 0; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	EXPECT_EQ(log.Count("Receive loop has been stoped!"), 1);
	EXPECT_EQ(log.Count("Wrong buffer size (2)!"), Protocol::maxBrokenFrames);
	EXPECT_EQ(log.Count("Too many broken frames in a row!"), 1);
	EXPECT_FALSE(protocol->GetClient()->Connected());
}

// The frames of one connection go to the login table up to the queue and to the game table after it.
// 0x0A is a message box in the one and the player's appearance in the other.
TEST_F(ProtocolTest, ReceiveLoopChoosesTheTableByState) {
	FakeServer server;
	SetHost(server.port, "1");
	Protocol* protocol = Make(860);
	uint32_t key[4];
	ASSERT_NO_FATAL_FAILURE(EnterLoginServer(server, protocol, key));
	protocol->StartReceiveLoop();

	// As a message box: a text of 5 bytes; as the player's appearance: id 0x10000005, 50, 1.
	Bytes frame = ByteWriter().U8(0x0A).U32(0x10000005).U16(50).U8(1).bytes;
	struct Case { uint8_t state; bool game; } cases[] = {
		{ GAME_IDLE, false }, { GAME_INQUEUE, false }, { GAME_LOGGEDTOSERVER, true }, { GAME_RELOGIN, true },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE((int)c.state);
		game->SetGameState(c.state);
		Player::SetCreatureID(0);
		int boxes = log.Count("[Protocol::ParseMessageBox()] Pointer to windows is NULL!");
		server.SendFrame(860, key, frame);
		for (int i = 0; i < 300 && Player::GetCreatureID() == 0 && log.Count("[Protocol::ParseMessageBox()] Pointer to windows is NULL!") == boxes; i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		EXPECT_EQ(Player::GetCreatureID(), c.game ? 0x10000005u : 0u);
		EXPECT_EQ(log.Count("[Protocol::ParseMessageBox()] Pointer to windows is NULL!"), boxes + (c.game ? 0 : 1));
	}
	EXPECT_EQ(log.Count("Packet too short!"), 0);
}

// The frames of a game server's connection are game frames whatever the state: the program
// ending sets the state idle while the server still sends its map.
TEST_F(ProtocolTest, FramesOfTheGameServerAreGameFramesInEveryState) {
	// As a message box: a text of 5 bytes; as the player's appearance: id 0x10000005, 50, 1.
	Bytes frame = ByteWriter().U8(0x0A).U32(0x10000005).U16(50).U8(1).bytes;
	for (uint8_t state : { GAME_IDLE, GAME_INQUEUE, GAME_LOGGEDTOSERVER }) {
		SCOPED_TRACE((int)state);
		FakeServer server;
		Protocol* protocol = Make(840);
		uint32_t key[4];
		ASSERT_NO_FATAL_FAILURE(EnterGameServer(server, protocol, key));
		protocol->StartReceiveLoop();
		game->SetGameState(state);
		Player::SetCreatureID(0);
		int boxes = log.Count("[Protocol::ParseMessageBox()] Pointer to windows is NULL!");
		server.SendFrame(840, key, frame);
		for (int i = 0; i < 300 && Player::GetCreatureID() == 0 && log.Count("[Protocol::ParseMessageBox()] Pointer to windows is NULL!") == boxes; i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		EXPECT_EQ(Player::GetCreatureID(), 0x10000005u);
		EXPECT_EQ(log.Count("[Protocol::ParseMessageBox()] Pointer to windows is NULL!"), boxes);
	}
	EXPECT_EQ(log.Count("Unknown packet type!"), 0);
	game->SetGameState(GAME_IDLE);
}

// A game server that takes the log-in and never answers it is given up once the time for the answer
// has passed, and the player is told; a ping is no answer, a message is one.
TEST_F(ProtocolTest, AnUnansweredGameLoginIsGivenUpInTime) {
	Protocol::gameAnswerTimeout = 300;
	struct Case { const char* name; Bytes frame; bool givenUp; } cases[] = {
		{ "pings only", { 0x1E }, true },
		{ "a message", ByteWriter().U8(0x14).Str("Please wait.").bytes, false },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		Game::taskManager.Clear();
		FakeServer server;
		Protocol* protocol = Make(840);
		uint32_t key[4];
		ASSERT_NO_FATAL_FAILURE(EnterGameServer(server, protocol, key));
		int givenUp = log.Count("The game server has not answered the log-in in time!");
		int told = log.Count("ERROR_MESSAGE_13");
		protocol->StartReceiveLoop();
		server.SendFrame(840, key, c.frame);
		if (c.frame[0] == 0x1E)
			EXPECT_EQ(server.ReadGameBody(840, key), Bytes({ 0x1E }));

		// Given up: within a bound well past the time for the answer, even on a busy machine.
		// Answered: still connected after three times that time.
		for (int i = 0; i < (c.givenUp ? 1000 : 90) && protocol->GetClient()->Connected(); i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		EXPECT_EQ(protocol->GetClient()->Connected(), !c.givenUp);
		EXPECT_EQ(log.Count("The game server has not answered the log-in in time!"), givenUp + (c.givenUp ? 1 : 0)) << log.Text();
		for (int i = 0; i < 300 && c.givenUp && log.Count("ERROR_MESSAGE_13") == told; i++) {
			Game::ExecuteTasks();
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		EXPECT_EQ(log.Count("ERROR_MESSAGE_13"), told + (c.givenUp ? 1 : 0));
		// The character list stays, to try again from.
		EXPECT_EQ(game->GetGameState(), GAME_LOGGEDTOSERVER);
	}
	Game::taskManager.Clear();
	game->SetGameState(GAME_IDLE);
}

// A session that ends without a word from the server and without the player asking is a lost
// connection, and the player is told over the windows it returns to; a logout, a close of the
// client's own or a kick with its reason is not.
TEST_F(ProtocolTest, TheEndOfASessionIsToldUnlessThePlayerEndedIt) {
	TempTree tree;
	std::string layout = Windows::layoutFile;
	Windows::layoutFile = tree.path + "/gui.ini";
	Game::filesLocation = tree.path;
	Windows* wnds = new Windows(NULL, NULL, game);
	game->SetWindows(wnds);

	struct Case { const char* name; std::function<void(FakeServer&, Protocol*, const uint32_t*)> end; bool told; } cases[] = {
		{ "dropped by the server", [](FakeServer& s, Protocol*, const uint32_t*) { s.CloseClient(); }, true },
		{ "a logout the server answers", [](FakeServer& s, Protocol* p, const uint32_t* key) {
			p->SendLogout();
			EXPECT_EQ(s.ReadGameBody(860, key), Bytes({ 0x14 }));
			s.CloseClient();
		}, false },
		{ "closed by the client", [](FakeServer&, Protocol* p, const uint32_t*) { p->CloseConnection(); }, false },
		{ "kicked with a reason", [](FakeServer& s, Protocol*, const uint32_t* key) {
			s.SendFrame(860, key, ByteWriter().U8(0x14).Str("You have been kicked.").bytes);
			s.CloseClient();
		}, false },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		FakeServer server;
		SetHost(server.port, "1");
		Protocol* protocol = Make(860);
		uint32_t key[4];
		ASSERT_NO_FATAL_FAILURE(EnterLoginServer(server, protocol, key));
		game->SetGameState(GAME_LOGGEDTOGAME);
		int told = log.Count("ERROR_MESSAGE_12");
		protocol->StartReceiveLoop();
		c.end(server, protocol, key);
		ASSERT_TRUE(WaitForState(GAME_LOGGEDTOSERVER));
		EXPECT_EQ(log.Count("ERROR_MESSAGE_12"), told + (c.told ? 1 : 0));
	}

	game->SetWindows(NULL);
	delete wnds;
	Windows::layoutFile = layout;
	Game::filesLocation = "";
	game->SetGameState(GAME_IDLE);
}

// When the game connection ends in the game, the session is cleaned up: the player's files of the
// server are written, the map window and the creature cache are emptied and the character list comes
// back. In the login or queue state nothing of this runs.
TEST_F(ProtocolTest, EndOfTheConnection) {
	mkdir("server", 0777);
	Game::filesLocation = "server";
	Map* map = new(M_PLACE) Map();
	game->SetMap(map);
	Creature::SetMap(map);
	HotKey hotkey;
	hotkey.text = "hi";
	game->SetHotKey(0, hotkey);

	struct Case { uint8_t state; bool cleaned; } cases[] = {
		{ GAME_INQUEUE, false }, { GAME_LOGGEDTOSERVER, false }, { GAME_LOGGEDTOGAME, true },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE((int)c.state);
		unlink("server/hotkeys/hotkey0.ini");
		Tile* tile = new(M_PLACE) Tile();
		tile->pos = Position(100, 100, 7);
		Creature* rat = new(M_PLACE) Creature();
		rat->SetID(0x40000001);
		Creature::AddToKnown(rat);
		tile->InsertThing(rat, 255);
		map->SetCorner(Position(92, 94, 7));
		map->SetTile(Position(100, 100, 7), tile);

		FakeServer server;
		SetHost(server.port, "1");
		Protocol* protocol = Make(870);
		ASSERT_TRUE(protocol->LoginServer());
		ASSERT_TRUE(server.Accept());
		server.ReadFrame(870);
		game->SetGameState(c.state);
		int ended = log.Count("Receive loop has been stoped!");
		protocol->StartReceiveLoop();
		server.CloseClient();
		for (int i = 0; i < 300 && log.Count("Receive loop has been stoped!") == ended; i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		protocols.pop_back();
		delete_debug(protocol, M_PLACE);

		EXPECT_EQ(game->GetGameState(), c.cleaned ? GAME_LOGGEDTOSERVER : c.state);
		EXPECT_EQ(TestFileExists("server/hotkeys/hotkey0.ini"), c.cleaned);
		EXPECT_EQ(map->GetTile(Position(100, 100, 7)) == NULL, c.cleaned);
		EXPECT_EQ(Creature::GetFromKnown(0x40000001) == NULL, c.cleaned);
		bool anyTile = false;
		for (int z = 0; z < MAP_FLOORS; z++)
			for (int x = 0; x < MAP_WIDTH; x++)
				for (int y = 0; y < MAP_HEIGHT; y++)
					anyTile = anyTile || map->GetTile(x, y, z);
		EXPECT_EQ(anyTile, !c.cleaned);
		map->DeleteMap(0, 0, MAP_WIDTH, MAP_HEIGHT, 0, 15);
		Creature::DeleteKnown();
	}
	game->SetHotKey(0, HotKey());
	game->SetMap(NULL);
	Creature::SetMap(NULL);
	delete_debug(map, M_PLACE);
	Game::filesLocation = "";
}

// A relogin request closes the game connection; the new log-in is queued for the main thread once
// the old connection has been cleaned up.
TEST_F(ProtocolTest, ReloginPacketLogsInAgainAfterTheCleanUp) {
	Game::taskManager.Clear();
	FakeServer server;
	SetHost(server.port, "1");
	Protocol* protocol = Make(860);
	uint32_t key[4];
	ASSERT_NO_FATAL_FAILURE(EnterLoginServer(server, protocol, key));
	game->SetGameState(GAME_LOGGEDTOSERVER);
	protocol->StartReceiveLoop();
	// In the game, then asked to log in again.
	server.SendFrame(860, key, ByteWriter().U8(0x0A).U32(0x10000001).U16(50).U8(1).bytes);
	ASSERT_TRUE(WaitForState(GAME_LOGGEDTOSERVER));
	game->SetGameState(GAME_LOGGEDTOGAME);
	server.SendFrame(860, key, { 0x28, 0x00 });

	for (int i = 0; i < 300 && !Game::taskManager.IsExecutable(); i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	ASSERT_TRUE(Game::taskManager.IsExecutable());
	// By the time the new log-in is queued, the old session is gone.
	EXPECT_EQ(game->GetGameState(), GAME_LOGGEDTOSERVER);
	EXPECT_EQ(log.Count("Receive loop has been stoped!"), 1);
	EXPECT_FALSE(protocol->GetClient()->Connected());
	uint8_t byte;
	EXPECT_FALSE(server.ReadExact(&byte, 1));
	Game::taskManager.Clear();
}

TEST_F(ProtocolTest, OverlongLoginFieldsAreRefused) {
	FakeServer server;
	SetHost(server.port, std::string(120, 'a'));
	Protocol* protocol = Make(870);
	EXPECT_FALSE(protocol->LoginServer());
	EXPECT_EQ(log.Count("too long"), 1);
	EXPECT_EQ(log.Count("[Game::ShowMessage()] ERROR_MESSAGE_18"), 1);
}

TEST_F(ProtocolTest, StartReceiveLoopNeedsTheDataOfThisServer) {
	Protocol* protocol = Make(870);
	Item::version = "data/other";
	protocol->StartReceiveLoop();
	Item::version = Game::dataLocation;
	Sprites::version = "data/other";
	protocol->StartReceiveLoop();
	// No loop was started, so no loop ended.
	delete_debug(protocol, M_PLACE);
	protocols.clear();
	EXPECT_EQ(log.Count("Receive loop has been started!"), 0);
}

// Login-table frames: the character list is taken whole or not at all.
TEST_F(ProtocolTest, CharacterListFrames) {
	Protocol* protocol = Make(860);
	Character old;
	old.name = "Old";
	game->AddCharacter(old);

	// A list that claims more entries than it holds leaves the list, the state and the host.
	Parse(protocol, ByteWriter().U8(0x64).U8(3).Str("Aria").Str("W").U32(1).U16(2).U16(5).bytes, true);
	Parse(protocol, ByteWriter().U8(0x64).U8(255).bytes, true);
	ASSERT_EQ(game->GetCharacters().size(), 1u);
	EXPECT_EQ(game->GetCharacters().front().name, "Old");
	EXPECT_EQ(game->GetGameState(), GAME_IDLE);
	EXPECT_EQ(log.Count("Protocol::ParseCharactersList()] Packet too short!"), 2);

	// A message and then an empty list, in one frame.
	Parse(protocol, ByteWriter().U8(0x14).Str("Welcome").U8(0x64).U8(0).U16(7).bytes, true);
	EXPECT_TRUE(game->GetCharacters().empty());
	EXPECT_EQ(game->GetHost().PACC, 7);
	EXPECT_EQ(game->GetGameState(), GAME_LOGGEDTOSERVER);

	// Queue place: the state moves to the queue.
	Parse(protocol, ByteWriter().U8(0x16).Str("Wait").U8(10).bytes, true);
	EXPECT_EQ(game->GetGameState(), GAME_INQUEUE);
	EXPECT_TRUE(fatal.empty());
}

// Every frame below ends with the screenshot packet (00 03): it is reached only when the
// packets before it were read to their exact ends. The packets that change the world are
// read to their ends in their own tests, against a world they name.
TEST_F(ProtocolTest, GamePacketsAreReadToTheirEnds) {
	Bytes outfit = ByteWriter().U16(128).U8(1).U8(2).U8(3).U8(4).U8(3).bytes;
	struct Case { const char* name; int version; Bytes packet; } cases[] = {
		{ "violation 842", 842, Bytes(24, 0) },
		{ "violation 850", 850, Bytes(21, 0) },
		{ "player appear", 870, ByteWriter().U8(0x0A).U32(5).U16(1).U8(0).bytes },
		{ "ping", 870, { 0x1E } },
		{ "fyi", 870, ByteWriter().U8(0x15).Str("note").bytes },
		{ "shop 822", 822, ByteWriter().U8(0x7A).U8(1).U16(100).U8(1).Str("axe").U32(10).U32(5).bytes },
		{ "shop 840", 840, ByteWriter().U8(0x7A).U8(1).U16(100).U8(1).Str("axe").U32(90).U32(10).U32(5).bytes },
		{ "shop 910", 910, ByteWriter().U8(0x7A).Str("Tom").U8(1).U16(100).U8(1).Str("axe").U32(90).U32(10).U32(5).bytes },
		{ "sale list 822", 822, ByteWriter().U8(0x7B).U32(1000).bytes },
		{ "sale list 854", 854, ByteWriter().U8(0x7B).U32(1000).U8(2).U16(1).U8(3).U16(2).U8(4).bytes },
		{ "animated text", 870, ByteWriter().U8(0x84).Pos(1, 2, 7).U8(180).Str("12").bytes },
		{ "distance shot", 870, ByteWriter().U8(0x85).Pos(1, 2, 7).Pos(3, 4, 7).U8(2).bytes },
		{ "text window", 870, ByteWriter().U8(0x96).U32(1).U16(2).U16(100).Str("t").Str("w").Str("d").bytes },
		{ "stats 822", 822, ByteWriter().U8(0xA0).Raw(Bytes(22, 0)).bytes },
		{ "stats 840", 840, ByteWriter().U8(0xA0).Raw(Bytes(24, 0)).bytes },
		{ "stats 870", 870, ByteWriter().U8(0xA0).Raw(Bytes(28, 0)).bytes },
		{ "stats 910", 910, ByteWriter().U8(0xA0).Raw(Bytes(37, 0)).bytes },
		{ "skills 870", 870, ByteWriter().U8(0xA1).Raw(Bytes(14, 0)).bytes },
		{ "skills 910", 910, ByteWriter().U8(0xA1).Raw(Bytes(21, 0)).bytes },
		{ "cancel attack 854", 854, { 0xA3 } },
		{ "cancel attack 860", 860, ByteWriter().U8(0xA3).U32(7).bytes },
		{ "cooldown 860", 860, { 0xA4, 0xA5 } },
		{ "cooldown 870", 870, ByteWriter().U8(0xA4).U8(5).U32(2000).U8(0xA5).U8(1).U32(1000).bytes },
		{ "channels", 870, ByteWriter().U8(0xAB).U8(2).U16(1).Str("Trade").U16(2).Str("Help").bytes },
		{ "open channel 870", 870, ByteWriter().U8(0xAC).U16(1).Str("Trade").bytes },
		{ "open channel 910", 910, ByteWriter().U8(0xAC).U16(1).Str("Trade").U16(1).Str("a").U16(0).bytes },
		{ "text message 870", 870, ByteWriter().U8(0xB4).U8(19).Str("hello").bytes },
		{ "text message 910 damage", 910, ByteWriter().U8(0xB4).U8(21).Pos(1, 2, 7).U32(10).U8(180).U32(0).U8(0).Str("hit").bytes },
		{ "text message 910 healed", 910, ByteWriter().U8(0xB4).U8(23).Pos(1, 2, 7).U32(10).U8(30).Str("heal").bytes },
		{ "text message 910 plain", 910, ByteWriter().U8(0xB4).U8(16).Str("status").bytes },
		{ "outfit window 860", 860, ByteWriter().U8(0xC8).Raw(outfit).U8(1).U16(128).Str("Citizen").U8(3).bytes },
		{ "outfit window 870", 870, ByteWriter().U8(0xC8).Raw(outfit).U16(0).U8(1).U16(128).Str("Citizen").U8(3).U8(1).U16(368).Str("Horse").bytes },
		{ "vip", 870, ByteWriter().U8(0xD2).U32(1).Str("Friend").U8(1).U8(0xD3).U32(1).U8(0xD4).U32(1).bytes },
		{ "quest log", 870, ByteWriter().U8(0xF0).U16(1).U16(3).Str("Quest").U8(1).bytes },
		{ "quest line", 870, ByteWriter().U8(0xF1).U16(3).U8(1).Str("M").Str("D").bytes },
		{ "status periods", 870, ByteWriter().U8(0x00).U8(0x01).U8(1).U8(2).U32(3000).bytes },
		{ "spells", 870, ByteWriter().U8(0x00).U8(0x02).U8(1).U8(4).Str("exura").Str("Light Healing").bytes },
		{ "sound and arrows", 870, ByteWriter().U8(0x00).U8(0x06).U32(1).U8(2).U8(3).U8(0x00).U8(0x08).Pos(1, 2, 7).U8(0x00).U8(0x09).Pos(1, 2, 7).U16(4).bytes },
		{ "script packet", 870, ByteWriter().U8(0x00).U8(0xFF).Str("s.lua").U16(3).U8(1).U8(2).U8(3).bytes },
	};
	cases[0].packet[0] = 0x0B;
	cases[1].packet[0] = 0x0B;
	// The shop, quest and condition packets fill the models that start-up always gives
	// the controller.
	Shop shop;
	game->SetShop(&shop);
	QuestLog questlog;
	game->SetQuestLog(&questlog);
	Status status;
	game->SetStatus(&status);
	for (const Case& c : cases) {
		Game::screenshot = false;
		Parse(Make(c.version), ByteWriter().Raw(c.packet).U8(0x00).U8(0x03).bytes);
		EXPECT_TRUE(Game::screenshot) << c.name;
	}
	EXPECT_EQ(log.Count("Packet too short!"), 0);
	EXPECT_EQ(Player::GetCreatureID(), 5u);
	EXPECT_EQ(shop.GetMoney(), 1000u);
	EXPECT_EQ(questlog.GetQuests().size(), 1u);
	EXPECT_EQ(status.GetPeriod(2).second, 3000u);
	game->SetShop(NULL);
	game->SetQuestLog(NULL);
	game->SetStatus(NULL);
}

// A frame the client cannot follow is dropped from that point, with a log line, and the
// packets after it are not read from the wrong place.
TEST_F(ProtocolTest, BrokenFramesAreDropped) {
	struct Case { const char* name; Bytes frame; const char* logged; } cases[] = {
		{ "unknown opcode", { 0x04, 0x00, 0x03 }, "Unknown packet type! [4]" },
		{ "unknown extended opcode", { 0x00, 0x04, 0x00, 0x03 }, "Unknown packet type! [104]" },
		{ "extended opcode missing", { 0x00 }, "Extended packet type missing!" },
		{ "short player appear", { 0x0A, 0x01, 0x02 }, "Protocol::ParsePlayerAppear()] Packet too short!" },
		{ "string longer than the frame", { 0x15, 0xFF, 0x00, 'a', 0x00, 0x03 }, "Protocol::ParseFYIBox()] Packet too short!" },
		{ "absurd count", { 0xAB, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x03 }, "Protocol::ParseChannels()] Packet too short!" },
		{ "map description", { 0x64, 0x01, 0x00, 0x02, 0x00, 0x07, 0x00, 0x03 }, "Protocol::ParseMapDescriptor()] Pointer to map is NULL!" },
	};
	Protocol* protocol = Make(870);
	for (const Case& c : cases) {
		Game::screenshot = false;
		int before = log.Count(c.logged);
		Parse(protocol, c.frame);
		EXPECT_FALSE(Game::screenshot) << c.name;
		EXPECT_EQ(log.Count(c.logged), before + 1) << c.name;
	}
	EXPECT_EQ(Player::GetCreatureID(), 0u);

	// The next frame is read as usual.
	Parse(protocol, { 0x00, 0x03 });
	EXPECT_TRUE(Game::screenshot);
}

TEST_F(ProtocolTest, QueuedWorkRunsOnceAfterTheWholeFrame) {
	Protocol* protocol = Make(870);
	std::vector<std::string> order;
	protocol->sig.PushFunction([&order]() { order.push_back(Game::screenshot ? "after" : "before"); });
	Parse(protocol, { 0x1E, 0x00, 0x03 });
	Parse(protocol, { 0x1E });
	EXPECT_EQ(order, std::vector<std::string>({ "after" }));
}

// Client packets as the game server reads them, per version where layouts differ.
TEST_F(ProtocolTest, ClientPacketBytes) {
	Channel channel(0x1234, "Brann");
	Outfit outfit;
	outfit.lookType = 128;
	outfit.lookHead = 1;
	outfit.lookBody = 2;
	outfit.lookLegs = 3;
	outfit.lookFeet = 4;
	outfit.lookAddons = 3;
	outfit.lookMount = 368;
	Bytes outfitBytes = { 0xD3, 0x80, 0x00, 1, 2, 3, 4, 3 };
	Bytes withMount = outfitBytes;
	withMount.push_back(0x70);
	withMount.push_back(0x01);

	typedef std::function<void(Protocol*)> Call;
	struct Case { const char* name; std::vector<int> versions; Call call; Bytes body; } cases[] = {
		{ "walk none", { 822, 910 }, [](Protocol* p) { p->SendWalk(NONE); }, { 0x69 } },
		{ "walk southwest", { 870 }, [](Protocol* p) { p->SendWalk(SOUTHWEST); }, { 0x6C } },
		{ "auto walk empty", { 870 }, [](Protocol* p) { std::list<Direction> l; p->SendAutoWalk(l); }, { 0x64, 0x00 } },
		{ "auto walk", { 870 }, [](Protocol* p) { std::list<Direction> l = { NORTH, EAST, SOUTHWEST, NORTHWEST }; p->SendAutoWalk(l); }, { 0x64, 4, 3, 1, 6, 4 } },
		{ "turn west", { 822 }, [](Protocol* p) { p->SendTurn(WEST); }, { 0x72 } },
		{ "say broadcast 870", { 870 }, [&](Protocol* p) { p->SendSay(9, &channel, "hi"); }, { 0x96, 9, 2, 0, 'h', 'i' } },
		{ "say code 255 870", { 870 }, [&](Protocol* p) { p->SendSay(255, &channel, "hi"); }, { 0x96, 255, 2, 0, 'h', 'i' } },
		{ "say code 255 910", { 910 }, [&](Protocol* p) { p->SendSay(255, &channel, "hi"); }, { 0x96, 255, 0x34, 0x12, 2, 0, 'h', 'i' } },
		{ "say private 822", { 822 }, [&](Protocol* p) { p->SendSay(6, &channel, "hi"); }, { 0x96, 6, 5, 0, 'B', 'r', 'a', 'n', 'n', 2, 0, 'h', 'i' } },
		{ "say red private 840", { 840, 860 }, [&](Protocol* p) { p->SendSay(14, &channel, "hi"); }, { 0x96, 14, 5, 0, 'B', 'r', 'a', 'n', 'n', 2, 0, 'h', 'i' } },
		{ "say code 14 822", { 822 }, [&](Protocol* p) { p->SendSay(14, &channel, "hi"); }, { 0x96, 14, 0x34, 0x12, 2, 0, 'h', 'i' } },
		{ "say private to 910", { 910 }, [&](Protocol* p) { p->SendSay(5, &channel, "hi"); }, { 0x96, 5, 5, 0, 'B', 'r', 'a', 'n', 'n', 2, 0, 'h', 'i' } },
		{ "purchase 822", { 822 }, [](Protocol* p) { p->SendPurchaseShop(100, 1, 5, true, false); }, { 0x7A, 0x64, 0x00, 1, 5 } },
		{ "purchase 840 on", { 840, 870, 910 }, [](Protocol* p) { p->SendPurchaseShop(100, 1, 5, true, false); }, { 0x7A, 0x64, 0x00, 1, 5, 1, 0 } },
		{ "outfit to 860", { 822, 860 }, [&](Protocol* p) { p->SendSetOutfit(outfit); }, outfitBytes },
		{ "outfit from 870", { 870, 910 }, [&](Protocol* p) { p->SendSetOutfit(outfit); }, withMount },
		{ "party shared", { 870 }, [](Protocol* p) { p->SendPartyEnableShared(1); }, { 0xA8, 1, 0 } },
		{ "spells", { 822, 910 }, [](Protocol* p) { p->SendRequestSpells(); }, { 0x00, 0x01 } },
		{ "look at cut position", { 870 }, [](Protocol* p) { p->SendLookAt(Position(70000, 0xFFFF, 7), 3031, 2); }, { 0x8C, 0x70, 0x11, 0xFF, 0xFF, 7, 0xD7, 0x0B, 2 } },
		{ "move thing", { 870 }, [](Protocol* p) { p->SendMoveThing(Position(0xFFFF, 64, 3), 100, 3, Position(0xFFFF, 5, 0), 9); },
			{ 0x78, 0xFF, 0xFF, 64, 0, 3, 100, 0, 3, 0xFF, 0xFF, 5, 0, 0, 9 } },
		{ "use with", { 870 }, [](Protocol* p) { p->SendUseWithThing(Position(1, 2, 7), 10, 0, Position(3, 4, 8), 20, 1); },
			{ 0x83, 1, 0, 2, 0, 7, 10, 0, 0, 3, 0, 4, 0, 8, 20, 0, 1 } },
		{ "attack", { 870 }, [](Protocol* p) { p->SendAttack(0x10000001); }, { 0xA1, 0x01, 0x00, 0x00, 0x10 } },
		{ "open channel", { 870 }, [](Protocol* p) { p->SendOpenChannel(0xFFFE); }, { 0x98, 0xFE, 0xFF } },
		{ "house window", { 870 }, [](Protocol* p) { p->SendHouseWindow(2, 1, "ab"); }, { 0x8A, 2, 1, 0, 0, 0, 2, 0, 'a', 'b' } },
		{ "error report", { 870 }, [](Protocol* p) { p->SendError("a", "b", "", "d"); }, { 0xE8, 1, 0, 'a', 1, 0, 'b', 0, 0, 1, 0, 'd' } },
		{ "toggle mount", { 822 }, [](Protocol* p) { p->SendToggleMount(true); }, { 0xD4, 1 } },
	};

	for (int version : { 822, 840, 860, 870, 910 }) {
		SCOPED_TRACE(version);
		FakeServer server;
		SetHost(server.port, "1");
		Protocol* protocol = Make(version);
		ASSERT_TRUE(protocol->LoginServer());
		ASSERT_TRUE(server.Accept());
		server.ReadFrame(version);
		uint32_t key[4];
		protocol->GetXTEAKey(key);

		for (const Case& c : cases) {
			if (std::find(c.versions.begin(), c.versions.end(), version) == c.versions.end())
				continue;
			c.call(protocol);
			EXPECT_EQ(server.ReadGameBody(version, key), c.body) << c.name;
		}

		// Nothing goes out for a diagonal turn or a say without its channel.
		protocol->SendTurn(NORTHEAST);
		protocol->SendSay(1, NULL, "lost");
		protocol->SendLogout();
		EXPECT_EQ(server.ReadGameBody(version, key), Bytes({ 0x14 }));
	}
	EXPECT_EQ(log.Count("Pointer to channel is NULL!"), 5);
}

class ProtocolLuaTest : public ProtocolTest {
protected:
	void SetUp() override {
		ProtocolTest::SetUp();
		L = luaL_newstate();
		luaL_openlibs(L);
		Protocol::LuaRegisterFunctions(L);
	}
	void TearDown() override {
		lua_close(L);
		game->SetProtocol(NULL);
		ProtocolTest::TearDown();
	}

	// Runs a chunk and gives its single result as text.
	std::string Run(const std::string& chunk) {
		if (luaL_dostring(L, ("return tostring(" + chunk + ")").c_str()) != 0) {
			std::string error = lua_tostring(L, -1);
			lua_pop(L, 1);
			return "error: " + error;
		}
		std::string result = lua_tostring(L, -1);
		lua_pop(L, 1);
		return result;
	}

	lua_State* L = NULL;
};

TEST_F(ProtocolLuaTest, MessagesBuiltAndReadByScripts) {
	EXPECT_EQ(Run("getVersion()"), "0");
	EXPECT_EQ(Run("newNetworkMessage()"), "0");

	game->SetProtocol(Make(860));
	EXPECT_EQ(Run("getVersion()"), "860");

	ASSERT_EQ(luaL_dostring(L, "m = newNetworkMessage()"), 0);
	EXPECT_EQ(Run("getNetworkMessageSize(m)"), "0");
	ASSERT_EQ(luaL_dostring(L,
		"addNetworkMessageData(m, 'uint16', 70000)\n"
		"addNetworkMessageData(m, 'uint8', '5')\n"
		"addNetworkMessageData(m, 'uint64', 7)\n"
		"addNetworkMessageData(m, 'string', 12)\n"
		"addNetworkMessageData(m, 'string', 'ok')\n"
		"addNetworkMessageData(m, 'uint32', 4.9)\n"
		"addNetworkMessageData(m, 'float', 1)\n"), 0);
	EXPECT_EQ(Run("getNetworkMessageSize(m)"), "21");
	EXPECT_EQ(Run("getNetworkMessageData(m, 'uint8') .. ',' .. getNetworkMessageData(m, 'uint8')"), "112,17");
	EXPECT_EQ(Run("getNetworkMessageData(m, 'uint8')"), "0");
	EXPECT_EQ(Run("getNetworkMessageData(m, 'uint64')"), "7");
	EXPECT_EQ(Run("getNetworkMessageData(m, 'string')"), "");
	EXPECT_EQ(Run("getNetworkMessageData(m, 'string')"), "ok");
	EXPECT_EQ(Run("getNetworkMessageData(m, 'float')"), "nil");
	EXPECT_EQ(Run("endNetworkMessage(m)"), "0");
	EXPECT_EQ(Run("getNetworkMessageData(m, 'uint32')"), "4");
	EXPECT_EQ(Run("endNetworkMessage(m)"), "1");

	ASSERT_EQ(luaL_dostring(L, "clearNetworkMessage(m)"), 0);
	EXPECT_EQ(Run("getNetworkMessageSize(m)"), "0");

	// A deleted or made-up handle is refused without touching memory.
	ASSERT_EQ(luaL_dostring(L, "deleteNetworkMessage(m) deleteNetworkMessage(m) deleteNetworkMessage(12345)"), 0);
	EXPECT_EQ(Run("getNetworkMessageSize(m)"), "0");
	EXPECT_EQ(Run("getNetworkMessageData(m, 'uint8')"), "nil");
	EXPECT_EQ(Run("endNetworkMessage(m)"), "0");
	ASSERT_EQ(luaL_dostring(L, "sendNetworkMessage(m) addNetworkMessageData(m, 'uint8', 1) clearNetworkMessage(m)"), 0);
}

// Scripts reach the protocol under the game's lock, which is where it is replaced: a script never
// finds an object that is being destroyed.
// Sending changes the message in place: a second send of the same message is refused, and one
// cleared and built anew goes out like the first.
TEST_F(ProtocolLuaTest, SendingOneScriptMessageTwice) {
	for (int version : { 822, 860 }) {
		SCOPED_TRACE(version);
		FakeServer server;
		SetHost(server.port, "1");
		Protocol* protocol = Make(version);
		game->SetProtocol(protocol);
		ASSERT_TRUE(protocol->LoginServer());
		ASSERT_TRUE(server.Accept());
		server.ReadFrame(version);
		uint32_t key[4];
		protocol->GetXTEAKey(key);

		int refused = log.Count("Message not sent!");
		ASSERT_EQ(luaL_dostring(L,
			"m = newNetworkMessage()\n"
			"addNetworkMessageData(m, 'uint8', 0xDC)\n"
			"addNetworkMessageData(m, 'string', 'Brann')\n"
			"sendNetworkMessage(m)\n"
			"sendNetworkMessage(m)\n"), 0);
		EXPECT_EQ(server.ReadGameBody(version, key), ByteWriter().U8(0xDC).Str("Brann").bytes);
		EXPECT_TRUE(server.Silent());
		EXPECT_EQ(log.Count("Message not sent!"), refused + 1);

		ASSERT_EQ(luaL_dostring(L,
			"clearNetworkMessage(m)\n"
			"addNetworkMessageData(m, 'uint8', 0xDC)\n"
			"addNetworkMessageData(m, 'string', 'Cara')\n"
			"sendNetworkMessage(m)\n"
			"deleteNetworkMessage(m)\n"), 0);
		EXPECT_EQ(server.ReadGameBody(version, key), ByteWriter().U8(0xDC).Str("Cara").bytes);
		game->SetProtocol(NULL);
	}
}

TEST_F(ProtocolLuaTest, ScriptsReachTheProtocolUnderTheGameLock) {
	game->SetProtocol(Make(860));
	std::future<std::string> version;
	{
		LOCKCLASS lockClass(Game::lockGame);
		version = std::async(std::launch::async, [this]() { return Run("getVersion()"); });
		EXPECT_EQ(version.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
	}
	EXPECT_EQ(version.get(), "860");
}

TEST_F(ProtocolTest, ReplacedProtocolIsUnreachableWhileItGoes) {
	struct Watched : public Protocol910 {
		Watched(Game* game, Protocol** seen) : Protocol910(game), seen(seen) { }
		~Watched() { *seen = Game::game->GetProtocol(); }
		Protocol** seen;
	};
	Protocol* seen = (Protocol*)1;
	game->SetProtocol(new(M_PLACE) Watched(game, &seen));
	game->ReplaceProtocol(NULL, false);
	EXPECT_EQ(seen, nullptr);
	EXPECT_EQ(game->GetProtocol(), nullptr);
}

TEST_F(ProtocolLuaTest, ScriptMessageIsFramedAsAClientPacket) {
	FakeServer server;
	SetHost(server.port, "1");
	Protocol* protocol = Make(910);
	game->SetProtocol(protocol);
	uint32_t key[4];
	ASSERT_NO_FATAL_FAILURE(EnterLoginServer(server, protocol, key));

	ASSERT_EQ(luaL_dostring(L,
		"m = newNetworkMessage()\n"
		"addNetworkMessageData(m, 'uint8', 0xDC)\n"
		"addNetworkMessageData(m, 'string', 'Brann')\n"
		"sendNetworkMessage(m)\n"
		"deleteNetworkMessage(m)\n"), 0);
	Bytes fromScript = server.ReadGameBody(910, key);
	protocol->SendAddVIP("Brann");
	EXPECT_EQ(fromScript, server.ReadGameBody(910, key));
	EXPECT_EQ(fromScript, ByteWriter().U8(0xDC).Str("Brann").bytes);
}
