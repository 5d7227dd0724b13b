/*
 * Checks the game controller on its own: the state a new one starts in, when queued tasks run, and
 * which settings the early options pass takes from velmora.ini. The options, the task queue and
 * the pointer to the current controller are reached through the class, not an object, so the tests
 * share them and build a Game of their own before using them. The option tests write the file
 * first, then call PreLoadOptions and read the shared options.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filemanager.h"
#include "game.h"
#include "logger.h"
#include "support/temp_tree.h"

TEST(Game, FreshControllerHasTheDefaults) {
	{
		// The inner block ends this object's life before the last two checks, which need it gone.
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
		// One past the last slot gives null, not a slot.
		EXPECT_EQ(game.GetHotKey(HOTKEYS_NUMBER), nullptr);
		EXPECT_TRUE(Logger::gameExists());
	}
	// A destroyed controller is no longer reachable.
	EXPECT_EQ(Game::game, nullptr);
	EXPECT_FALSE(Logger::gameExists());
}

TEST(Game, TasksQueuedDuringARunWaitForTheNextRun) {
	Game game;
	std::vector<int> order;
	Game::AddTask([&order]() {
		order.push_back(1);
		// Queued while the first run is under way, so 2 may appear only after the second.
		Game::AddTask([&order]() { order.push_back(2); });
	});
	Game::ExecuteTasks();
	EXPECT_EQ(order, std::vector<int>({ 1 }));
	Game::ExecuteTasks();
	EXPECT_EQ(order, std::vector<int>({ 1, 2 }));
	Game::ExecuteTasks();
	EXPECT_EQ(order, std::vector<int>({ 1, 2 }));
}

class GameOptionsTest : public WorkingTreeTest { };

TEST_F(GameOptionsTest, PreLoadReadsOnlyGraphicsAndLanguage) {
	// FPSLIMIT and AMBIENT differ from the defaults 25 and 30, so reading them too early would
	// show.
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
	// 300 is 256 + 44, which leaves 44.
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
		// A new controller brings the defaults back: the "x" row leaves OpenGL, yet the row after
		// it expects Direct3D.
		Game game;
		game.PreLoadOptions();
		EXPECT_EQ(Game::options.graphicsAPI, c.graphicsAPI);
		EXPECT_EQ(Game::options.language, c.language);
	}
}
