#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <sys/stat.h>

#include "core/allocator.h"
#include "core/filemanager.h"
#include "game/game.h"
#include "media/input.h"
#include "core/logger.h"
#include "world/creature.h"
#include "world/light.h"
#include "world/map.h"
#include "world/tile.h"
#include "world/minimap.h"
#include "world/player.h"
#include "gui/window.h"
#include "media/sound.h"
#include "core/tools.h"
#include "support/sound_files.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

TEST(Game, FreshControllerHasTheDefaults) {
	{
		Game game;
		EXPECT_EQ(Game::game, &game);
		EXPECT_TRUE(Game::running);
		EXPECT_EQ(game.GetGameState(), GAME_IDLE);
		EXPECT_EQ(game.GetProtocol(), nullptr);

		const Options& options = Game::options;
		EXPECT_EQ(options.graphicsAPI, API_DIRECT3D);
		EXPECT_EQ(options.limitFPS, 25);
		EXPECT_EQ(options.ambientLight, 30);
		EXPECT_EQ(options.fightModes, 41);
		EXPECT_EQ(options.language, 0);
		EXPECT_EQ(options.textSize, 14);
		EXPECT_EQ(options.protocol, 870);
		EXPECT_EQ(options.templatesGroup, "classic");
		EXPECT_TRUE(options.renderToTexture);
		EXPECT_TRUE(options.autoUpdate);
		EXPECT_EQ(options.musicGain, 100);
		EXPECT_FALSE(Game::adminOptions.fullLight);

		for (int i = 0; i < HOTKEYS_NUMBER; i++) {
			EXPECT_EQ(game.GetHotKey(i)->keyChar, 0);
			EXPECT_EQ(game.GetHotKey(i)->itemContainer, nullptr);
		}
		EXPECT_EQ(game.GetHotKey(HOTKEYS_NUMBER), nullptr);
		EXPECT_TRUE(Logger::gameExists());
	}
	// A destroyed controller is no longer reachable.
	EXPECT_EQ(Game::game, nullptr);
	EXPECT_FALSE(Logger::gameExists && Logger::gameExists());
}

// The hooks read the controller's options and objects: once it is gone they are
// as they were before it came, and no later test draws with its options.
TEST(Game, HooksArePutBackWhenTheControllerGoes) {
	const float textSize = Creature::textSize();
	const uint16_t protocol = Tile::protocolVersion();
	const bool oneLevel = Map::printOneLevel();
	const bool fullLightSet = (bool)Lights::fullLight;
	const bool gameExistsSet = (bool)Logger::gameExists;
	{
		Game game;
		Game::options.textSize = 30;
		Game::options.protocol = 854;
		Game::options.printOneLevel = !oneLevel;
		EXPECT_EQ(Creature::textSize(), 30.0f);
		EXPECT_EQ(Tile::protocolVersion(), 854);
		EXPECT_EQ(Map::printOneLevel(), !oneLevel);
		EXPECT_TRUE(Lights::fullLight);
	}
	EXPECT_EQ(Creature::textSize(), textSize);
	EXPECT_EQ(Tile::protocolVersion(), protocol);
	EXPECT_EQ(Map::printOneLevel(), oneLevel);
	EXPECT_EQ((bool)Lights::fullLight, fullLightSet);
	EXPECT_EQ((bool)Logger::gameExists, gameExistsSet);
	Game::options = Options();
}

TEST(Game, TasksQueuedDuringARunWaitForTheNextRun) {
	Game game;
	std::vector<int> order;
	Game::AddTask([&order]() {
		order.push_back(1);
		Game::AddTask([&order]() { order.push_back(2); });
	});
	Game::ExecuteTasks();
	EXPECT_EQ(order, std::vector<int>({ 1 }));
	Game::ExecuteTasks();
	EXPECT_EQ(order, std::vector<int>({ 1, 2 }));
	Game::ExecuteTasks();
	EXPECT_EQ(order, std::vector<int>({ 1, 2 }));
}

// A task queued for a controller names it: it never runs on the next one's frames.
TEST(Game, TasksGoWithTheControllerTheyWereQueuedFor) {
	bool ran = false;
	{
		Game game;
		Game* queuedFor = &game;
		Game::AddTask([&ran, queuedFor]() { ran = (queuedFor != NULL); });
	}
	Game next;
	Game::ExecuteTasks();
	EXPECT_FALSE(ran);
	EXPECT_FALSE(Game::taskManager.IsExecutable());
}

// An error line names the player only once the server gave the player's own creature.
TEST(Game, ErrorLinesNameThePlayerOnlyWithItsCreature) {
	LogCapture log;
	Logger::fatalHandler = [](std::string, std::string) { };
	{
		Game game;
		Player player;
		game.SetPlayer(&player);
		Player::SetCreatureID(0x10000001);
		Logger::AddLog("Test::NoCreature()", "first", LOG_ERROR);
		EXPECT_EQ(log.Count("Player:"), 0);

		Creature* own = new(M_PLACE) Creature;
		own->SetID(0x10000001);
		own->SetName("Knight");
		own->pos = Position(50, 60, 7);
		Creature::AddToKnown(own);
		Logger::AddLog("Test::WithCreature()", "second", LOG_ERROR);
		EXPECT_EQ(log.Count("\n\tPlayer:\n\t\tName: Knight\n\t\tPosition: 50\\60\\7"), 1);

		Creature::DeleteKnown();
		Player::SetCreatureID(0);
		game.SetPlayer(NULL);
	}
	Logger::fatalHandler = nullptr;
}

// The receive loop, the updater and the fatal path set these while the main loop reads
// them: a plain bool would be a data race, which no sanitizer of this build can show.
static_assert(std::is_same<decltype(Game::running), std::atomic<bool> >::value &&
	std::is_same<decltype(Game::releaseSprites), std::atomic<bool> >::value &&
	std::is_same<decltype(Game::screenshot), std::atomic<bool> >::value, "the main loop's flags are atomic");

// The server folders are set at login while other threads read them.
TEST(Game, ServerFoldersAreReadWhileTheyChange) {
	const std::string first = "./data/" + std::string(40, 'a') + ".7171";
	const std::string second = "./data/" + std::string(90, 'b') + ".7172";
	std::atomic<bool> done(false);
	std::thread writer([&]() {
		for (int i = 0; !done; i++) {
			// Each new text comes in a buffer of its own, and the old one is freed.
			Game::dataLocation = std::string(i % 2 ? first : second);
			Game::filesLocation = std::string(i % 2 ? second : first);
		}
	});
	size_t odd = 0;
	for (int i = 0; i < 200000; i++) {
		std::string data = Game::dataLocation;
		std::string files = Game::filesLocation + "/bot/";
		if (!data.empty() && data != first && data != second)
			odd++;
		if (files != "/bot/" && files != first + "/bot/" && files != second + "/bot/")
			odd++;
	}
	done = true;
	writer.join();
	EXPECT_EQ(odd, 0u);
	Game::dataLocation = "";
	Game::filesLocation = "";
}

// The window catalogue reads the characters while it holds the window list's lock: the
// list must not wait for the controller's lock, which comes first, or a thread that
// holds the controller's and waits for the window list's deadlocks with it.
TEST(Game, TheCharactersAreReadWithoutTheControllersLock) {
	Game game;
	Character one;
	one.name = "One";
	game.AddCharacter(one);
	std::atomic<bool> held(false);
	std::atomic<bool> release(false);
	std::thread holder([&]() {
		LOCKCLASS lockClass(Game::lockGame);
		held = true;
		for (int waited = 0; !release && waited < 5000; waited++)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
	});
	while (!held)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	std::atomic<bool> read(false);
	std::thread reader([&]() {
		EXPECT_EQ(game.GetCharacters().size(), 1u);
		read = true;
	});
	for (int waited = 0; !read && waited < 2000; waited++)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	EXPECT_TRUE(read);
	release = true;
	holder.join();
	reader.join();
}

// Addresses from settings files, server lists and the user: only web addresses open.
TEST(Game, OnlyWebAddressesGoToTheBrowser) {
	TempTree dir;
	// A stand-in opener that records what it was given; a program beside it that
	// would leave a mark if the shell started it.
	std::string opener = dir.path + "/xdg-open";
	WriteTestFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + dir.path + "/opened\"\n");
	chmod(opener.c_str(), 0755);
	std::string program = dir.path + "/program.sh";
	WriteTestFile(program, "#!/bin/sh\ntouch \"" + dir.path + "/started\"\n");
	chmod(program.c_str(), 0755);
	std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
	setenv("PATH", (dir.path + ":" + oldPath).c_str(), 1);

	LogCapture log;
	struct Case {
		std::string link;
		std::string opened;	// empty: refused
	};
	const Case cases[] = {
		{ program, "" },
		{ "program.sh", "" },
		{ "file://" + program, "" },
		{ "mailto:someone@example.invalid", "" },
		{ "javascript:alert(1)", "" },
		{ "http:/x", "" },
		{ "http://", "" },
		{ "www.", "" },
		{ "http://example.invalid/a?b=1", "http://example.invalid/a?b=1" },
		{ "HTTPS://example.invalid", "HTTPS://example.invalid" },
		{ "www.example.invalid", "http://www.example.invalid" },
	};
	// The opener runs in the background: its lines come in any order.
	std::vector<std::string> wanted;
	int refused = 0;
	for (const Case& c : cases) {
		Game::PostOpenBrowser(c.link);
		if (c.opened.empty())
			refused++;
		else
			wanted.push_back(c.opened);
	}
	Game::PostOpenBrowser("");
	setenv("PATH", oldPath.c_str(), 1);

	std::vector<std::string> opened;
	for (int i = 0; i < 500 && opened.size() < wanted.size(); i++) {
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
		std::istringstream text(ReadTestFile(dir.path + "/opened"));
		opened.clear();
		for (std::string line; std::getline(text, line); )
			opened.push_back(line);
	}
	std::sort(wanted.begin(), wanted.end());
	std::sort(opened.begin(), opened.end());
	EXPECT_EQ(opened, wanted);
	EXPECT_FALSE(TestFileExists(dir.path + "/started"));
	EXPECT_EQ(log.Count("[Game::PostOpenBrowser()] Refused to open"), refused);
}

// The open channels are the game's own list, read and written with the options: each test
// starts from none and leaves none behind.
class GameOptionsTest : public WorkingTreeTest {
protected:
	void SetUp() override {
		WorkingTreeTest::SetUp();
		Game::openChannels.clear();
	}
	void TearDown() override {
		Game::openChannels.clear();
		WorkingTreeTest::TearDown();
	}
};

TEST_F(GameOptionsTest, PreLoadReadsOnlyGraphicsAndLanguage) {
	WriteTestFile("velmora.ini",
		"GRAPHICSAPI = \"0\"\nLANGUAGE = \"1\"\nFPSLIMIT = \"60\"\nAMBIENT = \"10\"\n");
	FileManager fileManager;
	Game game;
	game.PreLoadOptions();
	EXPECT_EQ(Game::options.graphicsAPI, API_OPENGL);
	EXPECT_EQ(Game::options.language, 1);
	EXPECT_EQ(Game::options.limitFPS, 25);
	EXPECT_EQ(Game::options.ambientLight, 30);
}

TEST_F(GameOptionsTest, PreLoadRules) {
	struct Case {
		const char* file;
		int graphicsAPI;
		int language;
	};
	const Case cases[] = {
		{ nullptr, API_DIRECT3D, 0 },                                     // no file: defaults
		{ "GRAPHICSAPI = \"\"\nLANGUAGE = \"\"\n", API_DIRECT3D, 0 },     // empty values change nothing
		{ "GRAPHICSAPI = \"x\"\n", API_OPENGL, 0 },                      // no digits read as 0
		{ "LANGUAGE = \"300\"\n", API_DIRECT3D, 44 },                    // low 8 bits
		{ "LANGUAGE = \" 2abc\"\n", API_DIRECT3D, 2 },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.file ? c.file : "(no file)");
		unlink("velmora.ini");
		if (c.file)
			WriteTestFile("velmora.ini", c.file);
		FileManager fileManager;
		Game game;
		game.PreLoadOptions();
		EXPECT_EQ(Game::options.graphicsAPI, c.graphicsAPI);
		EXPECT_EQ(Game::options.language, c.language);
	}
}

TEST_F(GameOptionsTest, LoadWithoutFileKeepsTheDefaults) {
	FileManager fileManager;
	Game game;
	game.LoadOptions();
	game.LoadAdminOptions();
	EXPECT_EQ(Game::options.protocol, 870);
	EXPECT_EQ(Game::options.ambientLight, 30);
	EXPECT_EQ(Game::options.updateURL, VELMORA_UPDATE_URL);
	EXPECT_TRUE(Game::openChannels.empty());
	EXPECT_FALSE(Game::adminOptions.disableBot);
	EXPECT_EQ(Game::adminOptions.rsa_p, "");
}

TEST_F(GameOptionsTest, LoadRules) {
	struct Case {
		const char* file;
		std::function<void(Game&)> check;
	};
	const Case cases[] = {
		// The protocol option follows the saved login target, 0 without one.
		{ "FPSLIMIT = \"60\"\n", [](Game&) { EXPECT_EQ(Game::options.protocol, 0); EXPECT_EQ(Game::options.limitFPS, 60); } },
		{ "PROTOCOL = \"854\"\n", [](Game& g) { EXPECT_EQ(Game::options.protocol, 854); EXPECT_EQ(g.GetHost().protocol, "854"); } },
		{ "AMBIENT = \"90\"\n", [](Game&) { EXPECT_EQ(Game::options.ambientLight, 50); } },
		{ "AMBIENT = \"300\"\n", [](Game&) { EXPECT_EQ(Game::options.ambientLight, 44); } },
		{ "SHOWNAMES = \"yes\"\n", [](Game&) { EXPECT_FALSE(Game::options.showNames); } },
		{ "SHOWNAMES = \"\"\nSHOWBARS = \"0\"\n", [](Game&) { EXPECT_TRUE(Game::options.showNames); EXPECT_FALSE(Game::options.showBars); } },
		{ "TEXTSIZE = \"-2\"\nMUSIC = \" 40%\"\n", [](Game&) { EXPECT_EQ(Game::options.textSize, 254); EXPECT_EQ(Game::options.musicGain, 40); } },
		{ "UPDATEURL = \"old.example/update\"\n", [](Game&) { EXPECT_EQ(Game::options.updateURL, "old.example/update"); } },
		{ "UPDATEURL_ENGINE = \"new.example/update\"\nUPDATEURL = \"old.example/update\"\n",
			[](Game&) { EXPECT_EQ(Game::options.updateURL, "new.example/update"); } },
		{ "CHANNELS = \"65534\", , \"100\", \"Trade\"\n", [](Game&) {
			std::list<std::pair<std::string, std::string> > expected = { { "65534", "" }, { "100", "Trade" } };
			EXPECT_EQ(Game::openChannels, expected);
		} },
		{ "CHANNELS = \"7\", \"Help\", , \"Lost\", \"8\", \"Trade\"\n", [](Game&) {
			std::list<std::pair<std::string, std::string> > expected = { { "7", "Help" } };
			EXPECT_EQ(Game::openChannels, expected);
		} },
		// A file cut in the middle of a line still loads what it holds.
		{ "TEXTSIZE = \"16\"\nACCOUNT = \"acc", [](Game& g) { EXPECT_EQ(Game::options.textSize, 16); EXPECT_EQ(g.GetHost().account, "acc"); } },
		{ "\x01\x02garbage\xff\nFPSLIMIT\n= = \"\n", [](Game&) { EXPECT_EQ(Game::options.limitFPS, 25); } },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.file);
		WriteTestFile("velmora.ini", c.file);
		FileManager fileManager;
		Game game;
		Game::openChannels.clear();
		game.LoadOptions();
		c.check(game);
	}
}

TEST_F(GameOptionsTest, SaveAndLoadRoundTripWithoutThePassword) {
	WriteTestFile("velmora.ini", "UPDATEURL = \"old.example/update\"\nHANDMADE = \"1\"\n");
	FileManager fileManager;
	{
		Game game;
		game.LoadOptions();
		Host host;
		host.account = "account7";
		host.password = "s3cret-pass";
		host.host = "login.example";
		host.port = "7171";
		host.name = "Nerx";
		host.protocol = "860";
		host.website = "www.example";
		host.createacc = "www.example/create";
		game.SetHost(host);
		Game::options.disappearingSpeed = 70;
		Game::options.showNames = false;
		Game::options.templatesGroup = "dark";
		Game::openChannels = { { "65534", "Default" }, { "5", "" }, { "9", "Trade" } };
		game.SaveOptions();
	}

	std::string text = ReadTestFile("velmora.ini");
	EXPECT_EQ(text.find("s3cret-pass"), std::string::npos);
	EXPECT_EQ(text.find("PASSWORD"), std::string::npos);
	// Only the keys of the list are written: the older update key and hand-made keys are gone.
	EXPECT_EQ(text.find("UPDATEURL ="), std::string::npos);
	EXPECT_EQ(text.find("HANDMADE"), std::string::npos);
	EXPECT_EQ(text.find("UPDATEURL_ENGINE = \"old.example/update\""), text.find("UPDATEURL_ENGINE"));
	EXPECT_EQ(text.substr(0, 20), "GRAPHICSAPI = \"1\"\nFP");

	Game::openChannels.clear();
	Game game;
	game.LoadOptions();
	Host host = game.GetHost();
	EXPECT_EQ(host.account, "account7");
	EXPECT_EQ(host.password, "");
	EXPECT_EQ(host.host, "login.example");
	EXPECT_EQ(host.port, "7171");
	EXPECT_EQ(host.name, "Nerx");
	EXPECT_EQ(host.website, "www.example");
	EXPECT_EQ(host.createacc, "www.example/create");
	EXPECT_EQ(Game::options.protocol, 860);
	EXPECT_EQ(Game::options.disappearingSpeed, 70);
	EXPECT_FALSE(Game::options.showNames);
	EXPECT_EQ(Game::options.templatesGroup, "dark");
	EXPECT_EQ(Game::options.updateURL, "old.example/update");
	std::list<std::pair<std::string, std::string> > channels = { { "65534", "Default" }, { "5", "" }, { "9", "Trade" } };
	EXPECT_EQ(Game::openChannels, channels);
}

TEST_F(GameOptionsTest, AdminOptions) {
	WriteTestFile("velmora_admin.ini",
		"DISABLEBOT = \"1\"\nHIDELEVELS = \"0\"\nFULLLIGHT = \"2\"\nSIMPLELOGIN = \"x\"\n"
		"RSA_P = \"1234567\"\nRSA_Q = \"7654321\"\n");
	FileManager fileManager;
	Game game;
	game.LoadAdminOptions();
	EXPECT_TRUE(Game::adminOptions.disableBot);
	EXPECT_FALSE(Game::adminOptions.hideLevels);
	EXPECT_TRUE(Game::adminOptions.fullLight);
	EXPECT_FALSE(Game::adminOptions.simpleLogin);
	EXPECT_EQ(Game::adminOptions.rsa_p, "1234567");
	EXPECT_EQ(Game::adminOptions.rsa_q, "7654321");
	EXPECT_EQ(Game::adminOptions.rsa_d, "");
}


class GameErrorLogTest : public WorkingTreeTest {
protected:
	void WriteSessionLog(const std::string& text) {
		WriteTestFile("logs/session.log", text);
	}
};

TEST_F(GameErrorLogTest, CrashBeforeLoginIsReportedAsUndefined) {
	WriteSessionLog("10:00:00 <ERROR> [X()] boom");
	Game game;
	game.SaveErrorLog("logs/session.log");
	EXPECT_EQ(ReadTestFile("velmora.err"), std::string(10, '\0'));
	EXPECT_EQ(ReadTestFile("logs/error.log"), "10:00:00 <ERROR> [X()] boom");

	std::string player, description;
	ASSERT_TRUE(game.ReadErrorLog(player, description));
	EXPECT_EQ(player, "undefined/undefined");
	EXPECT_EQ(description, "10:00:00 <ERROR> [X()] boom");
	EXPECT_EQ(Game::GetErrorReportTitle(), "Debug Assertion: Velmora v0.6.2a");
}

TEST_F(GameErrorLogTest, MarkerNamesCharacterAndServerButNoSecret) {
	WriteSessionLog("line one\n\tindented\tword");
	Game game;
	Host host;
	host.name = "Nerx";
	host.account = "acc";
	host.password = "s3cret";
	game.SetHost(host);
	Character character;
	character.name = "Knight";
	character.servIP = 0x0100007F;
	character.servPort = 7172;
	game.SetCharacter(character);
	game.SaveErrorLog("logs/session.log");

	std::string marker = ReadTestFile("velmora.err");
	EXPECT_EQ(marker, std::string("\x06\x00Knight\x04\x00Nerx\x7F\x00\x00\x01\x04\x1C", 20));
	EXPECT_EQ(marker.find("s3cret"), std::string::npos);

	std::string player, description;
	ASSERT_TRUE(game.ReadErrorLog(player, description));
	EXPECT_EQ(player, "Knight/Nerx");
	EXPECT_EQ(description, "line one\n  indented  word");
}

// What leaves in a report holds none of the login secrets (the password this run knew,
// the parts of the admin key) and no more than the limit: the end of the log, where the
// fatal error stands.
TEST_F(GameErrorLogTest, ReportsCarryNoSecretAndAreCapped) {
	AdminOptions saved = Game::adminOptions;
	Game game;
	Game::adminOptions.rsa_p = "1234567";
	Game::adminOptions.rsa_d = "98765";
	Host host;
	host.password = "s3cret";
	game.SetHost(host);

	std::string filler(ERROR_REPORT_LIMIT, 'x');
	WriteSessionLog("login s3cret\tkey 1234567/98765\n" + filler + "\nfatal: s3cret");
	game.SaveErrorLog("logs/session.log");
	std::string copy = ReadTestFile("logs/error.log");
	EXPECT_EQ(copy.find("s3cret"), std::string::npos);
	EXPECT_EQ(copy.substr(copy.size() - 11), "\nfatal: ***");
	EXPECT_EQ(copy.size(), 6 + ERROR_REPORT_LIMIT);
	EXPECT_EQ(copy.substr(0, 6), "[...]\n");

	// The next run does not know the password, but reads no more than the limit either.
	WriteTestFile("logs/error.log", "key 1234567\t" + filler + filler + "\nend 98765");
	std::string player, description;
	ASSERT_TRUE(game.ReadErrorLog(player, description));
	EXPECT_EQ(description.size(), ERROR_REPORT_LIMIT);
	std::string cleaned = Game::CleanReport(description);
	EXPECT_EQ(cleaned.substr(cleaned.size() - 7), "end ***");

	struct Case { std::string text, cleaned; } cases[] = {
		{ "p=1234567 q=1234567", "p=*** q=***" },
		{ "no secret here", "no secret here" },
		{ "s3cret98765", "******" },
		{ "", "" },
	};
	for (const Case& c : cases)
		EXPECT_EQ(Game::CleanReport(c.text), c.cleaned) << c.text;
	Game::adminOptions = saved;
}

TEST_F(GameErrorLogTest, LoadDeletesTheMarkerAndKeepsTheLog) {
	Game game;
	// No marker: a log of an earlier crash is not reported again.
	WriteTestFile("logs/error.log", "old");
	std::string player, description;
	EXPECT_FALSE(game.ReadErrorLog(player, description));
	game.LoadErrorLog();
	EXPECT_TRUE(TestFileExists("logs/error.log"));

	// A marker without its log stays for the next start.
	unlink("logs/error.log");
	WriteTestFile("velmora.err", std::string(10, '\0'));
	game.LoadErrorLog();
	EXPECT_TRUE(TestFileExists("velmora.err"));

	WriteTestFile("logs/error.log", "new");
	game.LoadErrorLog();
	EXPECT_FALSE(TestFileExists("velmora.err"));
	EXPECT_EQ(ReadTestFile("logs/error.log"), "new");
}

TEST_F(GameErrorLogTest, DamagedMarkersAreStillReported) {
	struct Case {
		std::string marker;
		std::string player;
	};
	const Case cases[] = {
		{ "", "undefined/undefined" },
		{ std::string("\x06\x00Kni", 5), "undefined/undefined" },                  // cut inside the name
		{ std::string("\x06\x00Knight\x04\x00Ne", 12), "Knight/undefined" },       // cut inside the server
		{ std::string("\x06\x00Knight\x04\x00Nerx\x7F", 15), "Knight/Nerx" },      // cut inside the address
		{ std::string("\xFF\xFF", 2) + std::string(0xFFFF, 'a') + std::string("\x01\x00S", 3) + std::string(6, '\0'),
			std::string(4095, 'a') + "/S" },                                          // a name longer than the reader keeps
	};
	WriteTestFile("logs/error.log", "log");
	Game game;
	for (const Case& c : cases) {
		SCOPED_TRACE(c.player);
		WriteTestFile("velmora.err", c.marker);
		std::string player, description;
		ASSERT_TRUE(game.ReadErrorLog(player, description));
		EXPECT_EQ(player, c.player);
		EXPECT_EQ(description, "log");
	}
}


class GameFilesTest : public WorkingTreeTest {
protected:
	void SetUp() override {
		WorkingTreeTest::SetUp();
		Game::filesLocation = "./data/host.7171";
		map.SetMiniMap(&minimap);
		game.SetMap(&map);
	}
	void TearDown() override {
		Game::filesLocation = "";
		WorkingTreeTest::TearDown();
	}

	std::string HotKeyFile(int n) {
		return Game::filesLocation + "/hotkeys/hotkey" + std::to_string(n) + ".ini";
	}

	FileManager fileManager;
	Game game;
	Map map;
	MiniMap minimap;
};

TEST_F(GameFilesTest, HotKeyFileLayout) {
	HotKey text;
	text.text = "hello";
	game.SetHotKey(0, text);
	HotKey item;
	item.keyChar = 371 + HOTKEY_CTRL;
	item.itemID = 3031;
	item.mode = 1;
	game.SetHotKey(1, item);
	item.fluid = 5;
	game.SetHotKey(2, item);
	game.SaveHotKeys();

	EXPECT_EQ(ReadTestFile(HotKeyFile(0)), "HOTKEY = \"0\"\nTEXT = \"hello\"\nITEM = \"0\"\nSPELL = \"0\"\nMODE = \"0\"");
	EXPECT_EQ(ReadTestFile(HotKeyFile(1)), "HOTKEY = \"16755\"\nTEXT = \"\"\nITEM = \"3031\"\nSPELL = \"0\"\nMODE = \"1\"");
	EXPECT_NE(ReadTestFile(HotKeyFile(2)).find("ITEM = \"3031\", \"5\"\n"), std::string::npos);
	EXPECT_FALSE(TestFileExists(HotKeyFile(3)));
}

TEST_F(GameFilesTest, HotKeysRoundTrip) {
	HotKey quoted;
	quoted.keyChar = 378 + HOTKEY_SHIFT + HOTKEY_CTRL;
	quoted.text = "say \"hi\", then, \"bye";
	quoted.itemID = 65535;
	quoted.fluid = 255;
	quoted.spellID = 12;
	quoted.mode = 3;
	game.SetHotKey(47, quoted);
	HotKey plain;
	plain.text = "\"";
	game.SetHotKey(5, plain);
	game.SaveHotKeys();

	// Loading replaces every slot, also those without a file.
	HotKey stale;
	stale.text = "stale";
	game.SetHotKey(9, stale);
	game.LoadHotKeys();

	HotKey* loaded = game.GetHotKey(47);
	EXPECT_EQ(loaded->keyChar, 378 + HOTKEY_SHIFT + HOTKEY_CTRL);
	EXPECT_EQ(loaded->text, quoted.text);
	EXPECT_EQ(loaded->itemID, 65535);
	EXPECT_EQ(loaded->fluid, 255);
	EXPECT_EQ(loaded->spellID, 12);
	EXPECT_EQ(loaded->mode, 3);
	EXPECT_EQ(game.GetHotKey(5)->text, "\"");
	EXPECT_EQ(game.GetHotKey(9)->text, "");

	// A slot emptied since the last save loses its file.
	game.ClearHotKey(47);
	game.SaveHotKeys();
	EXPECT_FALSE(TestFileExists(HotKeyFile(47)));
	EXPECT_TRUE(TestFileExists(HotKeyFile(5)));
}

TEST_F(GameFilesTest, BadHotKeyFilesLoadAsEmptyValues) {
	WriteTestFile(HotKeyFile(0), "HOTKEY = \"abc\"\nITEM = \"70000\", \"-1\"\nMODE = \" 2x\"");
	WriteTestFile(HotKeyFile(1), "HOTKEY = \"36");
	WriteTestFile(HotKeyFile(2), std::string("\0\0\xff\n=\n", 6));
	game.LoadHotKeys();
	EXPECT_EQ(game.GetHotKey(0)->keyChar, 0);
	EXPECT_EQ(game.GetHotKey(0)->itemID, 70000 & 0xFFFF);
	EXPECT_EQ(game.GetHotKey(0)->fluid, 255);
	EXPECT_EQ(game.GetHotKey(0)->mode, 2);
	EXPECT_EQ(game.GetHotKey(0)->text, "");
	EXPECT_EQ(game.GetHotKey(1)->keyChar, 36);
	EXPECT_EQ(game.GetHotKey(2)->keyChar, 0);
}

TEST_F(GameFilesTest, SetHotKeyBindsKeysWithModifiers) {
	struct Case {
		bool shift;
		bool ctrl;
		bool capsLock;
		int keyChar;
		int expected;
	};
	const Case cases[] = {
		{ false, true, false, 371, 16755 },           // Ctrl+F5
		{ false, true, true, 371, 371 },              // Caps Lock on: no modifier bits
		{ true, false, false, 371, 371 + 0x8000 },
		{ true, true, false, 'Q', 'Q' + 0xC000 },
		{ true, true, false, 0xFFFF, (0xFFFF + 0xC000) & 0xFFFF },  // cut to 16 bits
	};
	Keyboard keyboard;
	for (const Case& c : cases) {
		SCOPED_TRACE(c.expected);
		keyboard.key[16] = c.shift;
		keyboard.key[17] = c.ctrl;
		keyboard.capsLock = c.capsLock;
		keyboard.keyChar = c.keyChar;
		game.onSetHotKey(NULL, NULL, &keyboard, 4, NULL);
		EXPECT_EQ(game.GetHotKey(4)->keyChar, c.expected);
	}
	// Out of range slots are no slots.
	game.onSetHotKey(NULL, NULL, &keyboard, HOTKEYS_NUMBER, NULL);
	EXPECT_EQ(game.GetHotKey(HOTKEYS_NUMBER), nullptr);
}

TEST_F(GameFilesTest, SetHotKeyTextSaysByDefault) {
	std::string text = "hello";
	game.onSetHotKey(NULL, NULL, NULL, 0, &text);
	EXPECT_EQ(game.GetHotKey(0)->text, "hello");
	EXPECT_EQ(game.GetHotKey(0)->mode, 2);

	// A slot with an item, or a mode of its own, keeps its mode.
	HotKey item;
	item.itemID = 3031;
	game.SetHotKey(1, item);
	game.onSetHotKey(NULL, NULL, NULL, 1, &text);
	EXPECT_EQ(game.GetHotKey(1)->mode, 0);
	HotKey put;
	put.mode = 1;
	game.SetHotKey(2, put);
	game.onSetHotKey(NULL, NULL, NULL, 2, &text);
	EXPECT_EQ(game.GetHotKey(2)->mode, 1);
}

TEST_F(GameFilesTest, MarkersFileInPositionOrder) {
	minimap.AddMarker(Position(100, 200, 7), Marker(3, "depot"));
	minimap.AddMarker(Position(50, 300, 6), Marker(1, ""));
	game.SaveMarkers();
	EXPECT_EQ(ReadTestFile(Game::filesLocation + "/minimap/markers.ini"),
		"MARKER0 = \"50\", \"300\", \"6\", \"1\", \"\"\nMARKER1 = \"100\", \"200\", \"7\", \"3\", \"depot\"");

	minimap.AddMarker(Position(1, 1, 1), Marker(2, "gone"));
	game.LoadMarkers();
	MarkersMap expected = { { Position(50, 300, 6), Marker(1, "") }, { Position(100, 200, 7), Marker(3, "depot") } };
	EXPECT_EQ(minimap.GetMarkers(), expected);

	// An empty set writes an empty file.
	minimap.ClearMarkers();
	game.SaveMarkers();
	EXPECT_EQ(ReadTestFile(Game::filesLocation + "/minimap/markers.ini"), "");
}

TEST_F(GameFilesTest, PlacesLoadUpToTheFirstEntryWithoutValue) {
	std::string lines =
		"FIRST = \"10\", \"20\", \"7\", \"0\", \"a, b\"\n"
		"SECOND = \"x\", \"-5\", \"300\", \"2\"\n"
		"THIRD = , \"1\", \"1\", \"1\", \"c\"\n"
		"FOURTH = \"1\", \"1\", \"1\", \"1\", \"d\"";
	WriteTestFile(Game::filesLocation + "/minimap/markers.ini", lines);
	WriteTestFile(Game::filesLocation + "/minimap/waypoints.ini", lines);
	game.LoadMarkers();
	game.LoadWaypoints("");

	MarkersMap markers = { { Position(10, 20, 7), Marker(0, "a, b") }, { Position(0, -5, 44), Marker(2, "") } };
	EXPECT_EQ(minimap.GetMarkers(), markers);
	// A waypoint has at least the first icon; the file's order stays.
	WaypointsList waypoints = { { Position(10, 20, 7), Waypoint(1, "a, b") }, { Position(0, -5, 44), Waypoint(2, "") } };
	EXPECT_EQ(minimap.GetWaypoints(), waypoints);

	// A missing file leaves the set empty.
	RemoveEx(Game::filesLocation + "/minimap");
	game.LoadWaypoints("");
	EXPECT_TRUE(minimap.GetWaypoints().empty());
}

TEST_F(GameFilesTest, NamedWaypointLists) {
	LogCapture log{ LogCapture::InPlace() };
	minimap.AddWaypoint(Position(1, 2, 7), Waypoint(4, "start"), 0xFFFF);
	minimap.AddWaypoint(Position(3, 4, 7), Waypoint(1, "end"), 0xFFFF);
	std::string name = "route1";
	game.onSaveWaypoints(NULL, NULL, &name);
	EXPECT_EQ(log.Count("ERROR_MESSAGE_15"), 0);
	EXPECT_EQ(ReadTestFile(Game::filesLocation + "/minimap/waypoints/route1"),
		"WAYPOINT0 = \"1\", \"2\", \"7\", \"4\", \"start\"\nWAYPOINT1 = \"3\", \"4\", \"7\", \"1\", \"end\"");

	minimap.ClearWaypoints();
	minimap.AddWaypoint(Position(9, 9, 9), Waypoint(2, "default"), 0xFFFF);
	game.SaveWaypoints("");
	minimap.ClearWaypoints();
	game.LoadWaypoints("route1");
	EXPECT_EQ(minimap.GetWaypoints().size(), 2u);

	// Nothing selected in the load dialog loads the default list.
	game.onLoadWaypoints(NULL, NULL, NULL);
	WaypointsList expected = { { Position(9, 9, 9), Waypoint(2, "default") } };
	EXPECT_EQ(minimap.GetWaypoints(), expected);

	// Names that would leave the waypoint folder are refused and change nothing; the save
	// window has closed by then, so the player is told.
	for (const char* bad : { "../markers.ini", "a/b", "..", "x\\y", "line\nbreak" }) {
		SCOPED_TRACE(bad);
		std::string badName = bad;
		int told = log.Count("[Game::ShowMessage()] ERROR_MESSAGE_15");
		game.onSaveWaypoints(NULL, NULL, &badName);
		EXPECT_EQ(log.Count("[Game::ShowMessage()] ERROR_MESSAGE_15"), told + 1);
		game.LoadWaypoints(bad);
		EXPECT_EQ(minimap.GetWaypoints(), expected);
	}
	EXPECT_FALSE(TestFileExists(Game::filesLocation + "/minimap/markers.ini"));
	EXPECT_FALSE(TestFileExists(Game::filesLocation + "/minimap/a"));

	// A name the disk will not take (a folder holds it) is told the same.
	ASSERT_EQ(mkdir((Game::filesLocation + "/minimap/waypoints/taken").c_str(), 0777), 0);
	std::string taken = "taken";
	int told = log.Count("[Game::ShowMessage()] ERROR_MESSAGE_15");
	game.onSaveWaypoints(NULL, NULL, &taken);
	EXPECT_EQ(log.Count("[Game::ShowMessage()] ERROR_MESSAGE_15"), told + 1);
}

// The dialogs as the catalogue builds them: icon buttons, a comment field, the window.
TEST_F(GameFilesTest, PlaceDialogsWorkOnTheirWindowsElements) {
	WindowTemplate tpl;
	Window* wnd = new(M_PLACE) Window(WND_EDITMARKER, 0, 0, &tpl);
	std::list<void*>* buttons = new(M_PLACE) std::list<void*>;
	for (int i = 0; i < 4; i++) {
		WindowElementButton* button = new(M_PLACE) WindowElementButton;
		button->Create(0, BUTTON_SWITCH, 20 * i, 0, 20, 20, &tpl);
		wnd->AddElement(button);
		buttons->push_back(button);
	}
	WindowElementTextarea* comment = new(M_PLACE) WindowElementTextarea;
	comment->Create(0, 0, 30, 100, 20, true, false, &tpl);
	wnd->AddElement(comment);
	comment->SetText("depot");
	auto pressed = [&] {
		std::vector<bool> states;
		for (void* button : *buttons)
			states.push_back(((WindowElementButton*)button)->GetPressed());
		return states;
	};

	// The icon buttons are a radio group.
	((WindowElementButton*)buttons->front())->SetPressed(true);
	game.onMarker(NULL, buttons, comment, Position(5, 5, 7), 3, false);
	EXPECT_EQ(pressed(), std::vector<bool>({ false, false, true, false }));
	EXPECT_TRUE(wnd->actions.empty());

	// OK stores the pressed icon with the comment and closes the dialog.
	game.onMarker(wnd, buttons, comment, Position(5, 5, 7), 0, false);
	EXPECT_EQ(minimap.GetMarker(Position(5, 5, 7)), Marker(3, "depot"));
	EXPECT_EQ(wnd->actions, std::list<uint8_t>({ ACT_CLOSE }));
	wnd->actions.clear();

	game.onMarker(NULL, buttons, comment, Position(6, 6, 7), 2, false);
	game.onWaypoint(wnd, buttons, comment, Position(6, 6, 7), 0, false);
	WaypointsList waypoints = { { Position(6, 6, 7), Waypoint(2, "depot") } };
	EXPECT_EQ(minimap.GetWaypoints(), waypoints);

	// A negative button stores nothing; the release frees the list, not the buttons.
	game.onMarker(NULL, buttons, comment, Position(1, 1, 7), -1, false);
	EXPECT_EQ(minimap.GetMarkers().size(), 1u);
	void* first = buttons->front();
	game.onMarker(NULL, buttons, comment, Position(1, 1, 7), 0, true);
	EXPECT_EQ(minimap.GetMarkers().size(), 1u);
	EXPECT_TRUE(Allocator::IsRegistered(first));
	delete_debug(wnd, M_PLACE);
}

// The load dialog loads the list selected in its memo.
TEST_F(GameFilesTest, LoadDialogLoadsTheSelectedList) {
	minimap.AddWaypoint(Position(1, 2, 7), Waypoint(4, "route"), 0xFFFF);
	game.SaveWaypoints("route1");
	minimap.ClearWaypoints();
	WindowTemplate tpl;
	Window* wnd = new(M_PLACE) Window(WND_LOADWAYPOINTS, 0, 0, &tpl);
	WindowElementMemo* memo = new(M_PLACE) WindowElementMemo;
	memo->Create(0, 0, 0, 100, 100, &tpl);
	wnd->AddElement(memo);
	memo->AddElement(TextString("other", 215), true, true);
	memo->AddElement(TextString("route1", 215), true, true);
	memo->SetOption(1, false);

	game.onLoadWaypoints(NULL, wnd, memo);
	EXPECT_EQ(minimap.GetWaypoints().size(), 1u);
	EXPECT_EQ(wnd->actions, std::list<uint8_t>({ ACT_CLOSE }));
	delete_debug(wnd, M_PLACE);
}

// A hot key shown in a bar slot: clearing it empties the slot, and a text to put on
// the command line gets there.
TEST_F(GameFilesTest, HotKeysReachTheirSlotAndTheCommandLine) {
	WindowTemplate tpl;
	Mouse mouse;
	Keyboard keyboard;
	game.SetMouse(&mouse);
	game.SetKeyboard(&keyboard);
	WindowElementItemContainer* slot = new(M_PLACE) WindowElementItemContainer;
	slot->Create(0, 0, 0, 32, 32, NULL, &tpl);
	HotKey item;
	item.itemID = 3031;
	game.SetHotKey(3, item);
	slot->SetHotKey(game.GetHotKey(3));
	ASSERT_NE(slot->GetItem(), nullptr);
	game.ClearHotKey(3);
	EXPECT_EQ(slot->GetItem(), nullptr);
	EXPECT_EQ(game.GetHotKey(3)->itemID, 0);

	WindowElementTextarea* line = new(M_PLACE) WindowElementTextarea;
	line->Create(0, 0, 0, 100, 20, true, false, &tpl);
	game.SetCmdLine(line);
	HotKey put;
	put.text = "exura";
	put.mode = 1;
	game.SetHotKey(4, put);
	game.ExecuteHotKey(4);
	EXPECT_EQ(line->GetText(), "exura");

	game.SetCmdLine(NULL);
	game.SetMouse(NULL);
	game.SetKeyboard(NULL);
	delete_debug(line, M_PLACE);
	delete_debug(slot, M_PLACE);
}

TEST_F(GameFilesTest, NoMiniMapOrNoServerFolderTouchesNoFile) {
	minimap.AddMarker(Position(1, 1, 7), Marker(1, "kept"));
	Game::filesLocation = "";
	game.SaveMarkers();
	game.LoadMarkers();
	EXPECT_TRUE(minimap.GetMarkers().empty());

	Game::filesLocation = "./data/host.7171";
	map.SetMiniMap(NULL);
	game.SaveMarkers();
	game.SaveWaypoints("");
	EXPECT_FALSE(TestFileExists(Game::filesLocation + "/minimap"));
}

class GameSoundTest : public WorkingTreeTest { };

TEST_F(GameSoundTest, BackgroundMusicFollowsFloorAndLight) {
	std::string wav = WAVHeader(1, 8, 8000, 800) + std::string(800, '\x80');
	for (int i = 0; i < 3; i++)
		WriteTestFile("data/sounds/background" + std::to_string(i) + ".wav", wav);
	// The samples are looked for in the data folder of the server the controller logged in to.
	Game::dataLocation = "./data";
	FileManager fileManager;
	SFX_System sfx;
	ASSERT_TRUE(sfx.IsEnabled());
	Game game;
	game.SetSFX(&sfx);

	// Day light above ground: sample 0, which counts as playing from the start.
	game.SetWorldLight(81, 215);
	EXPECT_EQ(game.GetWorldLightLevel(), 81);
	EXPECT_EQ(game.GetWorldLightColor(), 215);
	game.UpdateBackgroundSound(7, false);
	EXPECT_FALSE(sfx.GetBackgroundSound()->IsPlaying());
	game.UpdateBackgroundSound(7, true);
	EXPECT_TRUE(sfx.GetBackgroundSound()->IsPlaying());
	EXPECT_EQ(sfx.GetBackgroundSample(), 0u);

	game.SetWorldLight(80, 215);
	game.UpdateBackgroundSound(7, false);
	EXPECT_EQ(sfx.GetBackgroundSample(), 1u);
	game.UpdateBackgroundSound(8, false);
	EXPECT_EQ(sfx.GetBackgroundSample(), 2u);

	// The wanted sample plays already: nothing starts again.
	sfx.StopBackgroundSound();
	game.UpdateBackgroundSound(9, false);
	EXPECT_FALSE(sfx.GetBackgroundSound()->IsPlaying());

	Game::systemMusic = false;
	game.UpdateBackgroundSound(7, true);
	Game::systemMusic = true;
	EXPECT_EQ(sfx.GetBackgroundSample(), 2u);

	// The volumes of the options reach the sound system.
	Game::options.musicGain = 0;
	game.onSounds(NULL, NULL);
	game.UpdateBackgroundSound(7, true);
	EXPECT_FALSE(sfx.GetBackgroundSound()->IsPlaying());

	game.SetWorldLight(0, 0);
	game.SetSFX(NULL);
	sfx.StopBackgroundSound();
	Game::dataLocation = "";
}

TEST_F(GameOptionsTest, ValuesThatAreNoNumbersAreLogged) {
	LogCapture log;
	WriteTestFile("velmora.ini", "AMBIENT = \"abc\"\nFPSLIMIT = \"60\"\nTEXTSIZE = \"12px\"\nSHOWBARS = \" 1 \"\n");
	WriteTestFile("data/host.7171/hotkeys/hotkey3.ini", "HOTKEY = \"F5\"\nMODE = \"1\"");
	FileManager fileManager;
	Game game;
	game.LoadOptions();
	EXPECT_EQ(Game::options.ambientLight, 0);
	EXPECT_EQ(Game::options.textSize, 12);
	EXPECT_EQ(log.Count("is not a number"), 2);
	EXPECT_EQ(log.Count("[Game::LoadOptions()] Value \"abc\" of AMBIENT is not a number"), 1);

	Game::filesLocation = "./data/host.7171";
	game.LoadHotKeys();
	Game::filesLocation = "";
	EXPECT_EQ(game.GetHotKey(3)->mode, 1);
	EXPECT_EQ(log.Count("[Game::LoadHotKeys()] Value \"F5\" of HOTKEY is not a number"), 1);
}
