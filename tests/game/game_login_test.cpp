// The controller's login: the folders a server gets in the working tree (and the
// names that may not become folders), the protocol class of each version, the game
// data loaded once per shared data folder, the password that does not stay in the
// login window, and the second login refused while the first one runs.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "core/allocator.h"
#include "core/filemanager.h"
#include "game/game.h"
#include "gui/window.h"
#include "net/network.h"
#include "net/protocol.h"
#include "services/updater.h"
#include "world/item.h"
#include "world/sprites.h"
#include "support/catalogue_tree.h"
#include "support/gamedata_writer.h"
#include "support/log_capture.h"
#include "support/login_key.h"
#include "support/selfrun.h"
#include "support/temp_tree.h"

namespace {

Host Server(const std::string& host, const std::string& port, const std::string& protocol, const std::string& update = "") {
	Host target;
	target.host = host;
	target.port = port;
	target.protocol = protocol;
	target.update = update;
	return target;
}

bool IsFolder(const std::string& path) {
	struct stat info;
	return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A name lookup of the host "slow.invalid" that hangs until released (or for five seconds),
// counting its calls; other names are looked up as usual. The real one is back when it goes.
class SlowLookup {
public:
	SlowLookup() : saved(Client::lookup), release(std::make_shared<std::atomic<bool>>(false)),
		calls(std::make_shared<std::atomic<int>>(0))
	{
		std::shared_ptr<std::atomic<bool>> released = release;
		std::shared_ptr<std::atomic<int>> counted = calls;
		Client::LookupFunction usual = saved;
		Client::lookup = [released, counted, usual](const std::string& host, const std::string& port,
			boost::system::error_code& error)
		{
			if (host != "slow.invalid")
				return usual(host, port, error);
			(*counted)++;
			for (int i = 0; i < 500 && !released->load(); i++)
				std::this_thread::sleep_for(std::chrono::milliseconds(10));
			error = boost::asio::error::host_not_found;
			return boost::asio::ip::tcp::resolver::results_type();
		};
	}
	~SlowLookup() {
		Release();
		Client::lookup = saved;
	}
	void Release() {
		release->store(true);
	}
	// Waits (boundedly) for the first call.
	bool Called() {
		for (int i = 0; i < 500 && calls->load() == 0; i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		return calls->load() > 0;
	}

private:
	Client::LookupFunction saved;
	std::shared_ptr<std::atomic<bool>> release;
	std::shared_ptr<std::atomic<int>> calls;
};

// A login server that listens and never accepts: whether anybody connected shows in its queue.
class SilentServer {
public:
	SilentServer() {
		listener = socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in address = {};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		bind(listener, (sockaddr*)&address, sizeof(address));
		listen(listener, 8);
		socklen_t length = sizeof(address);
		getsockname(listener, (sockaddr*)&address, &length);
		port = std::to_string(ntohs(address.sin_port));
	}
	~SilentServer() {
		close(listener);
	}
	bool Reached() {
		pollfd p = { listener, POLLIN, 0 };
		return poll(&p, 1, 0) == 1;
	}

	std::string port;

private:
	int listener;
};

// A controller in a fresh working tree with "./data"; nothing of the login is left
// running or loaded when the test ends.
class GameLogin : public WorkingTreeTest {
protected:
	void SetUp() override {
		WorkingTreeTest::SetUp();
		ASSERT_EQ(mkdir("data", 0777), 0);
		files.reset(new FileManager());
		saved = Game::options;
		Game::options.autoUpdate = false;
		// A closed port: nothing is listening there.
		Game::options.updateURL = "127.0.0.1:9/update";
		account.SetText("1");
		password.SetText("secret");
		fields = { &account, &password, NULL, NULL };
	}

	void TearDown() override {
		for (int i = 0; i < 500 && Game::IsLoginRunning(); i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		EXPECT_FALSE(Game::IsLoginRunning());
		game.SetUpdater(NULL);
		game.ReplaceProtocol(NULL, false);
		Item::ReleaseItems();
		Sprites::ReleaseSprites();
		Sprites::ReleaseSpritesData();
		Game::options = saved;
		Game::dataLocation = "";
		Game::filesLocation = "";
		files.reset();
		WorkingTreeTest::TearDown();
	}

	void Login(const Host& target) {
		Host host = target;
		game.SetHost(host);
		game.onLogin(NULL, NULL, fields);
	}

	Options saved;
	Game game;
	WindowElementTextarea account;
	WindowElementTextarea password;
	std::vector<void*> fields;
	std::unique_ptr<FileManager> files;
};

}

TEST(GameLoginFolders, FromHostPortProtocolAndUpdateAddress) {
	Options saved = Game::options;
	Game::options.updateURL = "updates.example/update";

	ServerFolders own;
	ASSERT_TRUE(Game::GetServerFolders(Server("play.example", "7171", "854", "data.example/nerith"), own));
	EXPECT_EQ(own.data, "./data/play.example.7171");
	EXPECT_EQ(own.files, "./data/play.example.7171");
	EXPECT_EQ(own.updateSource, "data.example/nerith");
	EXPECT_EQ(own.updateLocation, "data");

	ServerFolders shared;
	ASSERT_TRUE(Game::GetServerFolders(Server("play.example", "7171", "854"), shared));
	EXPECT_EQ(shared.data, "./data/854");
	EXPECT_EQ(shared.files, "./data/play.example.7171");
	EXPECT_EQ(shared.updateSource, "updates.example/update");
	EXPECT_EQ(shared.updateLocation, "data/854");

	// A version without a class of its own still has the folder of its number.
	ServerFolders other;
	ASSERT_TRUE(Game::GetServerFolders(Server("my_server-1", "7172", "855"), other));
	EXPECT_EQ(other.data, "./data/855");
	EXPECT_EQ(other.files, "./data/my_server-1.7172");

	Game::options = saved;
}

TEST(GameLoginFolders, NamesThatMayNotBeFoldersAreRefused) {
	const char* refused[][2] = {
		{ "", "7171" }, { "host", "" }, { ".", "7171" }, { "..", "7171" }, { "../etc", "7171" }, { "a/b", "7171" },
		{ "a\\b", "7171" }, { "a b", "7171" }, { "host", "71 71" }, { "host", "7171/.." }, { "h\xe4st", "7171" },
		{ "host\n", "7171" }, { "host:1", "7171" },
	};
	for (auto& names : refused) {
		ServerFolders folders;
		EXPECT_FALSE(Game::GetServerFolders(Server(names[0], names[1], "860"), folders)) << names[0] << " " << names[1];
	}
	ServerFolders folders;
	EXPECT_TRUE(Game::GetServerFolders(Server("127.0.0.1", "7171", "860"), folders));
	EXPECT_TRUE(Game::GetServerFolders(Server("Play-1.example_x", "0", "860"), folders));
}

TEST(GameLoginVersions, EachVersionHasItsClassAndAnyOtherTheNewest) {
	const int versions[][2] = { { 822, 822 }, { 840, 840 }, { 842, 842 }, { 850, 850 }, { 854, 854 }, { 860, 860 },
		{ 870, 870 }, { 910, 910 }, { 855, 910 }, { 0, 910 }, { 1000, 910 } };
	for (auto& version : versions) {
		Protocol* protocol = CreateProtocol(NULL, version[0]);
		EXPECT_EQ(protocol->GetVersion(), version[1]) << version[0];
		delete_debug(protocol, M_PLACE);
	}
}

TEST_F(GameLogin, PreparesTheServerFoldersAndForgetsThePassword) {
	// An older client named the folder after the host alone.
	ASSERT_EQ(mkdir("data/localhost", 0777), 0);
	WriteTestFile("data/localhost/hotkeys/hotkey0.ini", "HOTKEY = \"112\"\nTEXT = \"hi\"\n");

	Login(Server("localhost", "9", "855"));

	EXPECT_EQ(password.GetText(), "");
	EXPECT_EQ(account.GetText(), "1");
	Host held = game.GetHost();
	EXPECT_EQ(held.account, "1");
	EXPECT_EQ(held.password, "secret");
	// The options keep the account but never the password.
	std::string options = ReadTestFile("velmora.ini");
	EXPECT_NE(options.find("ACCOUNT = \"1\""), std::string::npos);
	EXPECT_EQ(options.find("secret"), std::string::npos);

	EXPECT_EQ(Game::options.protocol, 855);
	ASSERT_NE(game.GetProtocol(), nullptr);
	EXPECT_EQ(game.GetProtocol()->GetVersion(), 910);

	EXPECT_EQ(Game::dataLocation.Get(), "./data/855");
	EXPECT_EQ(Game::filesLocation.Get(), "./data/localhost.9");
	EXPECT_FALSE(IsFolder("data/localhost"));
	EXPECT_TRUE(TestFileExists("data/localhost.9/hotkeys/hotkey0.ini"));
	EXPECT_TRUE(IsFolder("data/localhost.9/minimap"));
	// The hot keys of the server were loaded with its data.
	for (int i = 0; i < 500 && Game::IsLoginRunning(); i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	EXPECT_EQ(game.GetHotKey(0)->text, "hi");
}

TEST_F(GameLogin, AnExistingHostAndPortFolderIsNotReplaced) {
	ASSERT_EQ(mkdir("data/localhost", 0777), 0);
	ASSERT_EQ(mkdir("data/localhost.9", 0777), 0);
	WriteTestFile("data/localhost/old", "old");
	WriteTestFile("data/localhost.9/new", "new");

	Login(Server("localhost", "9", "860"));

	EXPECT_EQ(ReadTestFile("data/localhost/old"), "old");
	EXPECT_EQ(ReadTestFile("data/localhost.9/new"), "new");
}

TEST_F(GameLogin, AServerThatMayNotNameAFolderIsRefused) {
	Login(Server("../../etc", "9", "860"));

	EXPECT_EQ(game.GetProtocol(), nullptr);
	EXPECT_EQ(Game::filesLocation.Get(), "");
	EXPECT_EQ(password.GetText(), "");
	EXPECT_FALSE(IsFolder("data/../../etc.9"));
	EXPECT_FALSE(Game::IsLoginRunning());
}

TEST_F(GameLogin, ASecondLoginWhileTheFirstRunsIsRefusedAndTheUpdateRunsTheSteps) {
	SlowLookup lookup;
	Updater updater;
	game.SetUpdater(&updater);
	Game::options.autoUpdate = true;
	Game::options.updateURL = "slow.invalid/update";
	std::string data = "data/860";
	ASSERT_EQ(mkdir(data.c_str(), 0777), 0);
	ASSERT_TRUE(gamedata::WriteWorldGameData(data, 860));

	Login(Server("127.0.0.1", "9", "860"));
	Protocol* first = game.GetProtocol();
	ASSERT_NE(first, nullptr);
	EXPECT_TRUE(Game::IsLoginRunning());

	account.SetText("2");
	password.SetText("other");
	game.onLogin(NULL, NULL, fields);
	EXPECT_EQ(game.GetProtocol(), first);
	EXPECT_EQ(password.GetText(), "");
	EXPECT_EQ(game.GetHost().account, "1");
	EXPECT_EQ(game.GetHost().password, "secret");

	// With automatic update the data wait for the end of the update, which stopping ends.
	ASSERT_TRUE(lookup.Called());
	EXPECT_NE(Item::version, "./data/860");
	updater.StopUpdating();
	for (int i = 0; i < 500 && Game::IsLoginRunning(); i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	EXPECT_EQ(Item::version, "./data/860");
	EXPECT_EQ(Sprites::version, "./data/860");
	EXPECT_FALSE(Game::IsLoginRunning());
}

// Quitting while the login thread waits for the login server's name: the shutdown stops it
// and waits for it before the protocol object goes.
TEST_F(GameLogin, QuitWhileTheLoginLooksUpTheServer) {
	ShippedLoginKey shippedKey;
	SlowLookup lookup;
	Login(Server("slow.invalid", "7171", "860"));
	ASSERT_TRUE(lookup.Called());

	std::future<void> stopped = std::async(std::launch::async, [this]() { game.StopLoginWork(); });
	EXPECT_EQ(stopped.wait_for(std::chrono::seconds(3)), std::future_status::ready);
	stopped.wait();
	EXPECT_FALSE(Game::IsLoginRunning());
	game.ReplaceProtocol(NULL, false);
	lookup.Release();
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Quitting while a log-in's data update runs: the queued log-in steps are dropped, and closing
// the update window afterwards starts none of them.
TEST_F(GameLogin, QuitDuringTheDataUpdateSendsNoLogin) {
	ShippedLoginKey shippedKey;
	SilentServer loginServer;
	SlowLookup lookup;
	Updater updater;
	game.SetUpdater(&updater);
	Game::options.autoUpdate = true;
	Game::options.updateURL = "slow.invalid/update";

	Login(Server("127.0.0.1", loginServer.port, "860"));
	ASSERT_TRUE(lookup.Called());
	game.StopLoginWork();
	// What the shutdown's closing of every window does to the update window.
	game.onUpdate(NULL, NULL);
	updater.SignalExecute();
	lookup.Release();
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	EXPECT_FALSE(loginServer.Reached());
	game.SetUpdater(NULL);
}

// With automatic update the log-in steps run when the update ends, also when its window could
// not open (here there are no windows at all): the log-in ends and the next one is taken.
TEST_F(GameLogin, TheStepsRunWhenTheUpdateEndsWithoutAWindow) {
	Updater updater;
	game.SetUpdater(&updater);
	Game::options.autoUpdate = true;
	ASSERT_EQ(mkdir("data/860", 0777), 0);
	ASSERT_TRUE(gamedata::WriteWorldGameData("data/860", 860));

	Login(Server("127.0.0.1", "9", "860"));
	for (int i = 0; i < 500 && Game::IsLoginRunning(); i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	EXPECT_FALSE(Game::IsLoginRunning());
	EXPECT_EQ(Item::version, "./data/860");

	LogCapture log;
	account.SetText("2");
	password.SetText("other");
	game.onLogin(NULL, NULL, fields);
	EXPECT_EQ(log.Count("ERROR_MESSAGE_11"), 0) << log.Text();
	EXPECT_EQ(game.GetHost().account, "2");
	for (int i = 0; i < 500 && Game::IsLoginRunning(); i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	game.StopLoginWork();
}

// The login target is copied whole while another thread changes it.
TEST(GameLoginTarget, CopiesAreNeverTorn) {
	Game game;
	Host first = Server(std::string(200, 'a'), "1111", "860");
	Host second = Server(std::string(300, 'b'), "2222", "910");
	game.SetHost(first);
	std::atomic<bool> done(false);
	std::thread writer([&]() {
		for (int i = 0; i < 20000; i++)
			game.SetHost(i % 2 ? first : second);
		done = true;
	});
	int torn = 0;
	while (!done) {
		Host copy = game.GetHost();
		bool isFirst = (copy.host == first.host && copy.port == first.port && copy.protocol == first.protocol);
		bool isSecond = (copy.host == second.host && copy.port == second.port && copy.protocol == second.protocol);
		if (!isFirst && !isSecond)
			torn++;
	}
	writer.join();
	EXPECT_EQ(torn, 0);
}

TEST_F(GameLogin, DataOfASharedFolderAreLoadedOnce) {
	ASSERT_EQ(mkdir("data/860", 0777), 0);
	ASSERT_TRUE(gamedata::WriteWorldGameData("data/860", 860));
	Game::options.protocol = 860;
	Game::dataLocation = "./data/860";
	Game::filesLocation = "./data/a.1";

	game.LoadData();
	ASSERT_EQ(Item::version, "./data/860");
	ASSERT_EQ(Sprites::version, "./data/860");
	int effects = Item::GetEffectsCount();

	// A second server of the same version: its files are gone, and nothing is read again.
	ASSERT_EQ(unlink("data/860/items.dat"), 0);
	ASSERT_EQ(unlink("data/860/items.spr"), 0);
	Game::filesLocation = "./data/b.2";
	game.LoadData();
	EXPECT_EQ(Item::version, "./data/860");
	EXPECT_EQ(Sprites::version, "./data/860");
	EXPECT_EQ(Item::GetEffectsCount(), effects);

	// Another folder, and the old data go.
	Game::dataLocation = "./data/870";
	game.LoadData();
	EXPECT_NE(Item::version, "./data/860");
	EXPECT_NE(Sprites::version, "./data/860");
}

TEST_F(GameLogin, TheOldFolderNamesAreTriedWhenTheUsualOnesAreMissing) {
	ASSERT_EQ(mkdir("data/910", 0777), 0);
	ASSERT_TRUE(gamedata::WriteWorldGameData("data/910", 910));
	ASSERT_EQ(rename("data/910/items.dat", "data/910/Nerith.dat"), 0);
	ASSERT_EQ(rename("data/910/items.spr", "data/910/Nerith.spr"), 0);
	Game::options.protocol = 910;
	Game::dataLocation = "./data/910";
	Game::filesLocation = "./data/a.1";

	game.LoadData();
	EXPECT_EQ(Item::version, "./data/910");
	EXPECT_EQ(Sprites::version, "./data/910");
}

// A game server that takes the connection and closes it without a word: the player is
// told, and no "connecting" message is left waiting.
TEST(GameLoginEnd, AGameConnectionClosedBeforeThePlayerAppearsTellsThePlayer) {
	LogCapture log;
	ShippedLoginKey shippedKey;

	int listener = socket(AF_INET, SOCK_STREAM, 0);
	ASSERT_GE(listener, 0);
	sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	ASSERT_EQ(bind(listener, (sockaddr*)&address, sizeof(address)), 0);
	ASSERT_EQ(listen(listener, 1), 0);
	socklen_t length = sizeof(address);
	ASSERT_EQ(getsockname(listener, (sockaddr*)&address, &length), 0);
	std::thread server([listener]() {
		int connection = accept(listener, NULL, NULL);
		if (connection >= 0) {
			char buffer[512];
			if (recv(connection, buffer, sizeof(buffer), 0) < 0) { }
			close(connection);
		}
	});

	Game game;
	Character character;
	character.name = "Aria";
	character.servIP = 0x0100007F;
	character.servPort = ntohs(address.sin_port);
	game.SetCharacter(character);
	game.SetGameState(GAME_LOGGEDTOSERVER);
	// A version whose game server does not greet first.
	Protocol* protocol = CreateProtocol(&game, 840);
	game.SetProtocol(protocol);
	// No data are needed for a loop that ends at once.
	Game::dataLocation = Item::version;

	ASSERT_TRUE(protocol->LoginGame());
	protocol->StartReceiveLoop();
	for (int i = 0; i < 500 && log.Count("ERROR_MESSAGE_12") == 0; i++) {
		Game::ExecuteTasks();
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	EXPECT_EQ(log.Count("ERROR_MESSAGE_12"), 1);
	EXPECT_EQ(game.GetGameState(), GAME_LOGGEDTOSERVER);

	server.join();
	close(listener);
	game.ReplaceProtocol(NULL, false);
	Game::dataLocation = "";
}

namespace {

// The way into the game with the window catalogue's windows.
class EnterGameWindows : public CatalogueTest {
protected:
	void SetUp() override {
		texts += "ERROR_MESSAGE_3 = \"Unreachable\", \"U\"\n";
		CatalogueTest::SetUp();
	}

	void TearDown() override {
		game->ReplaceProtocol(NULL, false);
		game->SetGameState(GAME_IDLE);
		CatalogueTest::TearDown();
	}

	ShippedLoginKey shippedKey;
};

// A port on the loopback address where nothing listens.
uint16_t ClosedPort() {
	int s = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t length = sizeof(address);
	if (bind(s, (sockaddr*)&address, sizeof(address)) != 0 || getsockname(s, (sockaddr*)&address, &length) != 0)
		address.sin_port = 0;
	close(s);
	return ntohs(address.sin_port);
}

}

// A game server that cannot be reached: its message is what stays over the character list,
// in place of the "connecting" one.
TEST_F(EnterGameWindows, AnUnreachableGameServerLeavesItsMessageOpen) {
	Character character;
	character.name = "Aria";
	character.servIP = 0x0100007F;
	character.servPort = ClosedPort();
	ASSERT_NE(character.servPort, 0);
	game->ClearCharactersList();
	game->AddCharacter(character);
	game->SetGameState(GAME_LOGGEDTOSERVER);
	game->SetProtocol(CreateProtocol(game, 840));
	ASSERT_NE(wnds->OpenWindow(WND_CHARACTERSLIST, game), nullptr);

	uint16_t first = 0;
	game->onEnterGame(wnds, NULL, &first);

	std::vector<Window*> messages = Find(WND_MESSAGE);
	ASSERT_EQ(messages.size(), 1u);
	EXPECT_FALSE(CloseQueued(messages[0]));
	ASSERT_FALSE(Elements(messages[0]).empty());
	EXPECT_EQ(TextOf(Elements(messages[0]).front()), "Unreachable");
	EXPECT_EQ(wnds->GetTopWindow(), messages[0]);
	EXPECT_EQ(Find(WND_CHARACTERSLIST).size(), 1u);
	EXPECT_EQ(game->GetGameState(), GAME_LOGGEDTOSERVER);
}

// The same where freed memory is handed out again at once, as it is without the sanitizers: the
// failure's message is then likely made where the "connecting" one it replaces stood.
TEST(EnterGameReuse, AnUnreachableGameServerLeavesItsMessageOpenWhereMemoryIsReused) {
	ChildRun run = RunTestInChild("EnterGameWindows.AnUnreachableGameServerLeavesItsMessageOpen",
		{ "ASAN_OPTIONS=quarantine_size_mb=0:thread_local_quarantine_size_kb=0" }, 120);
	EXPECT_TRUE(run.exited) << run.out << run.err;
	EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
	EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
}
