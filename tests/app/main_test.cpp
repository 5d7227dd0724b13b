#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/const.h"
#include "core/filemanager.h"
#include "game/game.h"
#include "support/client_session.h"
#include "support/temp_tree.h"

namespace {

struct RunResult {
	int exitCode;
	std::string out;
	std::string err;
};

// Runs the built program in a folder with the given words as its command line.
RunResult RunVelmora(const std::string& folder, const std::vector<std::string>& words, const std::vector<std::string>& env = {}) {
	RunResult result = { -1, "", "" };
	std::string outPath = folder + "/.stdout";
	std::string errPath = folder + "/.stderr";

	pid_t child = fork();
	if (child == 0) {
		if (chdir(folder.c_str()) != 0)
			_exit(120);
		int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (out < 0 || err < 0)
			_exit(121);
		dup2(out, 1);
		dup2(err, 2);
		setenv("VELMORA_NO_DIALOGS", "1", 1);
		for (const std::string& entry : env) {
			size_t eq = entry.find('=');
			setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
		}
		std::string binary = VELMORA_BINARY_DIR "/velmora";
		std::vector<char*> argv;
		argv.push_back((char*)"velmora");
		for (const std::string& word : words)
			argv.push_back((char*)word.c_str());
		argv.push_back(NULL);
		execv(binary.c_str(), argv.data());
		_exit(122);
	}
	int status = 0;
	if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
		result.exitCode = WEXITSTATUS(status);
	result.out = ReadTestFile(outPath);
	result.err = ReadTestFile(errPath);
	unlink(outPath.c_str());
	unlink(errPath.c_str());
	return result;
}

const char* usageText = "Wrong compiler usage. Try:\nVelmora.exe compile <output_file> <key>";
const char* successText = "Compiling successful finished!";

}

class CommandLineTest : public WorkingTreeTest {
protected:
	void SetUp() override {
		WorkingTreeTest::SetUp();
		WriteTestFile("VELMORA_PAK/a.txt", "alpha");
		WriteTestFile("VELMORA_PAK/sub/b.txt", std::string(1000, 'b'));
	}
};

TEST_F(CommandLineTest, CompileBuildsPacksThatTheFileTreeServes) {
	const std::vector<std::pair<std::vector<std::string>, uint64_t> > runs = {
		{ { "compile", "zero.pak" }, 0 },
		{ { "compile", "keyed.pak", "12" }, 12 },
	};
	for (const auto& run : runs) {
		RunResult result = RunVelmora(tree.path, run.first);
		EXPECT_EQ(result.exitCode, 1);
		EXPECT_NE(result.err.find("Make sure files you would like to compile\nare copied into VELMORA_PAK folder."), std::string::npos);
		EXPECT_NE(result.err.find(successText), std::string::npos) << result.err;
	}

	// Each pack mounted alone in a folder of its own serves the packed files.
	for (const auto& run : runs) {
		const std::string& pak = run.first[1];
		std::string folder = "mount_" + pak;
		mkdir(folder.c_str(), 0777);
		ASSERT_EQ(rename(pak.c_str(), (folder + "/" + pak).c_str()), 0);
		ASSERT_EQ(chdir(folder.c_str()), 0);
		{
			FileManager files;
			int32_t size = 0;
			unsigned char* data = files.GetFileData("a.txt", &size);
			ASSERT_NE(data, nullptr) << pak;
			EXPECT_EQ(std::string((char*)data, size), "alpha");
			delete[] data;
			data = files.GetFileData("sub/b.txt", &size);
			ASSERT_NE(data, nullptr) << pak;
			EXPECT_EQ(std::string((char*)data, size), std::string(1000, 'b'));
			delete[] data;
			EXPECT_EQ(files.GetFileInfo("a.txt").pakFile, "./" + pak);
			EXPECT_EQ(files.GetFileInfo("a.txt").pakKey, run.second);
		}
		ASSERT_EQ(chdir(".."), 0);
	}
}

TEST_F(CommandLineTest, WordsAreCountedByBlanks) {
	RunResult alone = RunVelmora(tree.path, { "compile" });
	EXPECT_EQ(alone.exitCode, 1);
	EXPECT_NE(alone.err.find(usageText), std::string::npos) << alone.err;
	EXPECT_EQ(alone.err.find(successText), std::string::npos);

	// Two blanks in a row leave the output name empty.
	RunResult doubleBlank = RunVelmora(tree.path, { "compile", "", "x.pak" });
	EXPECT_EQ(doubleBlank.exitCode, 1);
	EXPECT_NE(doubleBlank.err.find(usageText), std::string::npos);
	EXPECT_FALSE(TestFileExists("x.pak"));

	// The word may stand inside another; a key's characters count whether digits or not;
	// a third blank ends the key.
	RunResult inside = RunVelmora(tree.path, { "recompile", "r.pak", "12a", "ignored" });
	EXPECT_EQ(inside.exitCode, 1);
	EXPECT_NE(inside.err.find(successText), std::string::npos);
	std::string pak = ReadTestFile("r.pak");
	ASSERT_GE(pak.size(), 8u);
	uint64_t keyField = 0;
	for (int i = 0; i < 8; i++)
		keyField |= (uint64_t)(unsigned char)pak[i] << (8 * i);
	EXPECT_EQ(keyField ^ (uint64_t)PAK_KEY_MASK, 12u * 10 + ('a' - '0'));
}

TEST_F(CommandLineTest, FailedCompileSaysSoAndExitsWithTwo) {
	RunResult result = RunVelmora(tree.path, { "compile", "missing_folder/out.pak" });
	EXPECT_EQ(result.exitCode, 2);
	EXPECT_NE(result.err.find("Compiling failed!"), std::string::npos) << result.err;
	EXPECT_EQ(result.err.find(successText), std::string::npos);

	ASSERT_EQ(system(("rm -rf '" + tree.path + "/VELMORA_PAK'").c_str()), 0);
	result = RunVelmora(tree.path, { "compile", "out.pak" });
	EXPECT_EQ(result.exitCode, 2);
	EXPECT_FALSE(TestFileExists("out.pak"));
}

TEST_F(CommandLineTest, OnlyTheExactWordExtractEndsAtOnce) {
	RunResult extract = RunVelmora(tree.path, { "extract" });
	EXPECT_EQ(extract.exitCode, 1);
	EXPECT_EQ(extract.out, "");

	// Anything else starts the client; without a video device its window cannot be
	// made, which it says before it ends.
	RunResult more = RunVelmora(tree.path, { "extract", "now" }, { "SDL_VIDEODRIVER=none", "DISPLAY=" });
	EXPECT_EQ(more.exitCode, 0);
	EXPECT_NE(more.err.find("The main window could not be created."), std::string::npos) << more.err;
}

#include "app/main.h"
#include "platform/d3d9/d3d9.h"
#include "core/allocator.h"
#include "core/text.h"
#include "game/channel.h"

TEST(MainLoop, GameKeyTable) {
	struct Case {
		int32_t keyChar;
		bool shift, ctrl, caps;
		GAMEKEY_ACTION action;
		Direction direction;
	};
	const Case cases[] = {
		{ 293, false, false, false, GAMEKEY_MOVE, NORTH },      // Up
		{ 295, false, false, false, GAMEKEY_MOVE, SOUTH },      // Down
		{ 292, false, false, false, GAMEKEY_MOVE, WEST },       // Left
		{ 294, false, false, false, GAMEKEY_MOVE, EAST },       // Right
		{ 359, false, false, false, GAMEKEY_MOVE, NORTH },      // keypad 8
		{ 353, false, false, false, GAMEKEY_MOVE, SOUTH },      // keypad 2
		{ 355, false, false, false, GAMEKEY_MOVE, WEST },       // keypad 4
		{ 357, false, false, false, GAMEKEY_MOVE, EAST },       // keypad 6
		{ 360, false, false, false, GAMEKEY_MOVE, NORTHEAST },  // keypad 9
		{ 354, false, false, false, GAMEKEY_MOVE, SOUTHEAST },  // keypad 3
		{ 358, false, false, false, GAMEKEY_MOVE, NORTHWEST },  // keypad 7
		{ 352, false, false, false, GAMEKEY_MOVE, SOUTHWEST },  // keypad 1
		{ 'W', false, false, true, GAMEKEY_MOVE, NORTH },
		{ 'A', false, false, true, GAMEKEY_MOVE, WEST },
		{ 'S', false, false, true, GAMEKEY_MOVE, SOUTH },
		{ 'D', false, false, true, GAMEKEY_MOVE, EAST },
		{ 'W', false, false, false, GAMEKEY_GUI, NONE },        // typed without Caps Lock
		{ 'w', true, false, true, GAMEKEY_GUI, NONE },          // Shift gives lower case
		{ 293, false, true, false, GAMEKEY_TURN, NORTH },       // Ctrl+Up
		{ 360, false, true, false, GAMEKEY_TURN, NORTHEAST },   // Ctrl+keypad 9
		{ 23, false, true, true, GAMEKEY_TURN, NORTH },         // Ctrl+W with Caps Lock
		{ 1, false, true, true, GAMEKEY_TURN, WEST },           // Ctrl+A with Caps Lock
		{ 19, false, true, true, GAMEKEY_TURN, SOUTH },         // Ctrl+S with Caps Lock
		{ 4, false, true, true, GAMEKEY_TURN, EAST },           // Ctrl+D with Caps Lock
		{ 23, false, true, false, GAMEKEY_GUI, NONE },          // Ctrl+W without Caps Lock
		{ 293, true, false, false, GAMEKEY_GUI, NONE },         // Shift+Up does nothing of its own
		{ 293, true, true, false, GAMEKEY_GUI, NONE },
		{ 12, false, true, false, GAMEKEY_LOGOUT, NONE },       // Ctrl+L
		{ 7, false, true, false, GAMEKEY_CHARACTERS, NONE },    // Ctrl+G
		{ 32, false, true, false, GAMEKEY_ONELEVEL, NONE },     // Ctrl+Space
		{ 32, false, false, false, GAMEKEY_GUI, NONE },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << "keyChar " << c.keyChar << " shift " << c.shift << " ctrl " << c.ctrl << " caps " << c.caps);
		GameKey key = GetGameKeyAction(c.keyChar, c.shift, c.ctrl, c.caps);
		EXPECT_EQ(key.action, c.action);
		if (c.action == GAMEKEY_MOVE || c.action == GAMEKEY_TURN) {
			EXPECT_EQ(key.direction, c.direction);
		}
	}
}

TEST(MainLoop, HotKeyKeys) {
	EXPECT_TRUE(IsHotKeyKey(367, false));   // F1
	EXPECT_TRUE(IsHotKeyKey(378, false));   // F12
	EXPECT_FALSE(IsHotKeyKey(379, false));
	EXPECT_FALSE(IsHotKeyKey('5', false));  // typed into the console
	EXPECT_TRUE(IsHotKeyKey('5', true));
	EXPECT_TRUE(IsHotKeyKey('Q', true));
	for (char walk : { 'W', 'A', 'S', 'D' })
		EXPECT_FALSE(IsHotKeyKey(walk, true)) << walk;
	EXPECT_FALSE(IsHotKeyKey('q', true));   // lower case with Shift and Caps Lock
}

TEST(MainLoop, ConsoleTabKeys) {
	struct Case {
		int32_t keyChar;
		bool alt, shift, ctrl;
		int active, count, result;
	};
	const Case cases[] = {
		{ '1', true, false, false, 3, 4, 1 },
		{ '9', true, false, false, 3, 4, 9 },   // a missing tab number changes nothing later
		{ '0', true, false, false, 3, 4, 0 },   // Alt+0 is no tab
		{ '1', false, false, false, 3, 4, 0 },
		{ 9, false, false, false, 2, 4, 3 },    // Tab: next
		{ 9, false, false, false, 4, 4, 1 },    // after the last comes the first
		{ 9, false, true, false, 2, 4, 1 },     // Shift+Tab: previous
		{ 9, false, true, false, 1, 4, 4 },     // before the first comes the last
		{ 9, false, false, true, 2, 4, 0 },     // Ctrl+Tab is not a tab key
		{ 9, false, false, false, 0, 0, 0 },    // no tabs
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << c.keyChar << " alt " << c.alt << " shift " << c.shift << " active " << c.active);
		EXPECT_EQ(GetConsoleTabForKey(c.keyChar, c.alt, c.shift, c.ctrl, c.active, c.count), c.result);
	}
}

TEST(MainLoop, FramePacing) {
	EXPECT_EQ(AdjustFramePeriod(10, 25.0f, 40.0f), 11);   // too fast: sleep longer
	EXPECT_EQ(AdjustFramePeriod(10, 25.0f, 20.0f), 9);    // too slow: sleep less
	EXPECT_EQ(AdjustFramePeriod(10, 25.0f, 25.0f), 10);   // equal leaves it
	EXPECT_EQ(AdjustFramePeriod(0, 25.0f, 20.0f), 0);
	EXPECT_EQ(AdjustFramePeriod(200, 25.0f, 40.0f), 200);
	EXPECT_EQ(AdjustFramePeriod(5, 25.0f, std::numeric_limits<float>::infinity()), 6);  // a 0 ms frame

	// A limit of 0 drives the sleep to its top.
	int period = 0;
	for (int frame = 0; frame < 300; frame++)
		period = AdjustFramePeriod(period, 0.0f, 1000.0f / (period + 1));
	EXPECT_EQ(period, 200);
}

// The client tells the software device the time a frame may take at its frame
// limit, the option of frames a second: the default's 25 give 40 ms; no limit
// (0 or a limit that is not a number) gives none.
TEST(MainLoop, TheFrameLimitOptionSetsTheDevicesFrameBudget) {
	struct Case {
		float limit;
		double budget;
	};
	const Case cases[] = {
		{ (float)Options().limitFPS, 0.040 },
		{ 60.0f, 1.0 / 60.0 },
		{ 200.0f, 0.005 },
		{ 10.0f, 0.100 },
		{ 0.0f, 0.0 },
		{ -25.0f, 0.0 },
		{ std::numeric_limits<float>::infinity(), 0.0 },
		{ std::numeric_limits<float>::quiet_NaN(), 0.0 },
	};
	for (const Case& c : cases) {
		SetDeviceFrameLimit(25.0f);
		SetDeviceFrameLimit(c.limit);
		EXPECT_NEAR(d3d9::FrameBudget(), c.budget, 1e-9) << "a limit of " << c.limit;
	}
	d3d9::SetFrameBudget(0.0);
}

// The local time of the tests below is UTC; the zone of the run comes back after them.
class ScreenshotTest : public ::testing::Test {
protected:
	void SetUp() override {
		const char* zone = getenv("TZ");
		hadZone = zone != nullptr;
		oldZone = zone ? zone : "";
		setenv("TZ", "UTC", 1);
		tzset();
	}
	void TearDown() override {
		if (hadZone)
			setenv("TZ", oldZone.c_str(), 1);
		else
			unsetenv("TZ");
		tzset();
		Channel::ClearChannels();
		Text::Clear();
	}

	bool hadZone = false;
	std::string oldZone;
};

TEST_F(ScreenshotTest, FileName) {
	// 21 January 2013, 14:05:33.007 UTC.
	EXPECT_EQ(GetScreenshotFileName(1358777133007ull), "screens/2013-01-21 14_05_33_7.jpg");
	EXPECT_EQ(GetScreenshotFileName(1358777133999ull), "screens/2013-01-21 14_05_33_999.jpg");
}

TEST_F(ScreenshotTest, TheServerLogSaysWhetherThePictureWasSaved) {
	Text::Clear();
	Text::loaded = true;
	Text::iniLoader.SetValue("SCREENSAVED", "Screenshot saved", 0);
	Text::iniLoader.SetValue("SCREENNOTSAVED", "Screenshot could not be saved", 0);
	std::string name = GetScreenshotFileName(1358777133007ull);

	// Before the game no server log is open: nothing to write to.
	NoteScreenshot(name, true, 1358777133007ull);
	Channel::AddChannel(new(M_PLACE) Channel(CHANNEL_SERVER_LOG, "Server Log"), false);
	Channel* log = Channel::GetChannel((uint16_t)CHANNEL_SERVER_LOG);
	ASSERT_NE(log, nullptr);
	EXPECT_EQ(log->GetSize(), 0u);

	NoteScreenshot(name, true, 1358777133007ull);
	NoteScreenshot(name, false, 1358777193007ull);
	ASSERT_EQ(log->GetSize(), 2u);
	ChatMessageType saved = log->GetMessageA(1), failed = log->GetMessageA(2);
	EXPECT_EQ(saved.first, 1358777133);
	EXPECT_EQ(saved.second.first, "");
	EXPECT_EQ(saved.second.second.text, "14:05 Screenshot saved (screens/2013-01-21 14_05_33_7.jpg).");
	EXPECT_EQ(saved.second.second.color, std::string(saved.second.second.text.size(), (char)215));
	EXPECT_EQ(failed.second.second.text, "14:06 Screenshot could not be saved (screens/2013-01-21 14_05_33_7.jpg).");
}

// A session that ends frees the channels under the game's lock, on the receive thread, while
// the main loop may be noting a screenshot.
TEST_F(ScreenshotTest, NoteRacesTheEndOfASessionSafely) {
	Text::Clear();
	Text::loaded = true;
	Text::iniLoader.SetValue("SCREENSAVED", "Screenshot saved", 0);
	std::atomic<bool> stop(false);
	std::thread sessions([&stop]() {
		while (!stop) {
			LOCKCLASS lockClass(Game::lockGame);
			Channel::AddChannel(new(M_PLACE) Channel(CHANNEL_SERVER_LOG, "Server Log"), false);
			Channel::ClearChannels();
		}
	});
	for (int i = 0; i < 20000; i++)
		NoteScreenshot("screens/a.jpg", true, 1358777133007ull);
	stop = true;
	sessions.join();
	EXPECT_EQ(Channel::GetChannel((uint16_t)CHANNEL_SERVER_LOG), nullptr);
}

TEST(MainLoop, WindowPositionOffScreenComesBack) {
	int x = -2000, y = 10;
	FixWindowPosition(x, y, 1024, 768);
	EXPECT_EQ(x, 0);
	EXPECT_EQ(y, 10);

	x = -500;
	y = -768;
	FixWindowPosition(x, y, 1024, 768);
	EXPECT_EQ(x, -500);
	EXPECT_EQ(y, 0);

	// Positions near the limits of int, as a hand-edited layout may give them.
	struct Case {
		int x, y;
		int fixedX, fixedY;
	};
	const Case cases[] = {
		{ INT_MIN, INT_MIN, 0, 0 },
		{ INT_MIN + 1000, 20, 0, 20 },
		{ INT_MAX, INT_MAX, INT_MAX - 1024, INT_MAX - 768 },
		{ INT_MAX - 1024, 5, INT_MAX - 1024, 5 },
	};
	for (const Case& c : cases) {
		x = c.x;
		y = c.y;
		FixWindowPosition(x, y, 1024, 768);
		EXPECT_EQ(x, c.fixedX) << c.x;
		EXPECT_EQ(y, c.fixedY) << c.y;
	}
}

#include <dirent.h>

#include <gd.h>

#include "support/process.h"

namespace {

std::vector<std::string> ListFolder(const std::string& folder) {
	std::vector<std::string> names;
	DIR* dir = opendir(folder.c_str());
	if (!dir)
		return names;
	while (struct dirent* entry = readdir(dir)) {
		std::string name = entry->d_name;
		if (name != "." && name != "..")
			names.push_back(name);
	}
	closedir(dir);
	return names;
}

}

class ClientSessionTest : public ::testing::TestWithParam<int> { };

// The real client in a copy of the default working tree, under a display of its
// own: the loading screen and the main loop come up, Insert saves a screenshot
// with the background and the logo in it, and Alt+F4 ends the program cleanly.
TEST_P(ClientSessionTest, ScreenshotAndQuit) {
	TempTree tree;
	ASSERT_EQ(RunProgram({ "cp", "-r", VELMORA_SOURCE_DIR "/resources/.", tree.path }), 0);
	WriteTestFile(tree.path + "/velmora.ini",
		"GRAPHICSAPI = \"" + std::to_string(GetParam()) + "\"\nAUTOUPDATE = \"0\"\n");

	std::string output;
	// The client is looked over for leaks when it ends.
	std::vector<std::string> args = { VELMORA_TEST_DIR "/data/own_display.sh", "1024x768x24", "env" };
	std::vector<std::string> leaks = session::LeakCheckedClient();
	args.insert(args.end(), leaks.begin(), leaks.end());
	args.insert(args.end(), { VELMORA_TEST_DIR "/data/client_session.sh", VELMORA_BINARY_DIR "/velmora", tree.path });
	int code = RunProgram(args, &output);
	EXPECT_EQ(code, 0) << output << ReadTestFile(tree.path + "/client.err");

	std::vector<std::string> shots = ListFolder(tree.path + "/screens");
	shots.erase(std::remove(shots.begin(), shots.end(), ".keep"), shots.end());
	// Insert is pressed again only when no picture came after a long wait, so a very
	// slow machine may save a second one.
	ASSERT_GE(shots.size(), 1u);
	std::sort(shots.begin(), shots.end());
	std::string jpeg = ReadTestFile(tree.path + "/screens/" + shots[0]);
	gdImagePtr picture = gdImageCreateFromJpegPtr((int)jpeg.size(), (void*)jpeg.data());
	ASSERT_NE(picture, nullptr);
	EXPECT_EQ(gdImageSX(picture), 800);
	EXPECT_EQ(gdImageSY(picture), 600);

	// The middle shows the dark stone background.
	int middle = gdImageGetTrueColorPixel(picture, 400, 300);
	EXPECT_LT(gdTrueColorGetRed(middle), 90);
	EXPECT_LT(gdTrueColorGetGreen(middle), 90);
	EXPECT_GE(gdTrueColorGetBlue(middle), gdTrueColorGetRed(middle));
	EXPECT_GT(gdTrueColorGetBlue(middle), 20);

	// The logo stands at the bottom right, above the version line.
	int bright = 0;
	for (int y = 556; y < 588; y++) {
		for (int x = 672; x < 800; x++) {
			int c = gdImageGetTrueColorPixel(picture, x, y);
			if (gdTrueColorGetRed(c) > 180 && gdTrueColorGetGreen(c) > 160)
				bright++;
		}
	}
	EXPECT_GT(bright, 50);
	gdImageDestroy(picture);

	std::vector<std::string> logs = ListFolder(tree.path + "/logs");
	logs.erase(std::remove(logs.begin(), logs.end(), ".keep"), logs.end());
	ASSERT_EQ(logs.size(), 1u);
	EXPECT_EQ(logs[0].compare(0, 7, "session"), 0);
	std::string log = ReadTestFile(tree.path + "/logs/" + logs[0]);
	EXPECT_NE(log.find("Session has been started."), std::string::npos) << log;
	EXPECT_NE(log.find("Screenshot saved"), std::string::npos) << log;
	EXPECT_NE(log.find("Session has been closed."), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Interfaces, ClientSessionTest, ::testing::Values((int)API_OPENGL, (int)API_DIRECT3D),
	[](const ::testing::TestParamInfo<int>& info) { return std::string(info.param == API_OPENGL ? "OpenGL" : "Direct3D"); });

#include <atomic>
#include <chrono>
#include <list>
#include <thread>

#include "core/allocator.h"
#include "core/luascript.h"
#include "gui/window.h"
#include "media/input.h"

namespace {

// The controller in the game with a window manager and no main window; keys are
// handed to the game-key step as the main loop hands them after the windows.
class GameKeysTest : public ::testing::Test {
protected:
	void SetUp() override {
		wnds = new Windows(NULL, NULL, &game);
		game.SetWindows(wnds);
		game.SetMouse(&mouse);
		game.SetKeyboard(&keyboard);
		game.SetGameState(GAME_LOGGEDTOGAME);
		mouse.curX = mouse.curY = 900;
	}
	void TearDown() override {
		game.SetCmdLine(NULL);
		game.SetConsoleTab(NULL);
		game.SetWindowConsole(NULL);
		game.SetGameState(GAME_IDLE);
		game.SetWindows(NULL);
		game.SetMouse(NULL);
		game.SetKeyboard(NULL);
		delete wnds;
	}

	Window* Open(WINDOW_TYPE kind, int x = 0, int y = 0) {
		Window* wnd = new(M_PLACE) Window(kind, x, y, &tpl);
		wnd->SetMaxSize(1000, 1000);
		wnd->SetSize(200, 150);
		wnds->AddWindow(wnd);
		return wnd;
	}

	// A console with a command line and tabs, as the catalogue builds it.
	void OpenConsole(int tabs) {
		Window* console = Open(WND_CONSOLE, 0, 400);
		consoleTabs = new(M_PLACE) WindowElementTab;
		consoleTabs->Create(0, 0, 0, 200, 100, false, false, &tpl);
		console->AddElement(consoleTabs);
		for (int i = 0; i < tabs; i++)
			consoleTabs->AddTab("tab" + std::to_string(i), false);
		cmdLine = new(M_PLACE) WindowElementTextarea;
		cmdLine->Create(0, 0, 100, 200, 20, true, false, &tpl);
		console->AddElement(cmdLine);
		game.SetWindowConsole(console);
		game.SetConsoleTab(consoleTabs);
		game.SetCmdLine(cmdLine);
	}

	void Press(int keyChar, bool shift = false, bool ctrl = false, bool alt = false) {
		keyboard.keyChar = keyChar;
		keyboard.key[16] = shift;
		keyboard.key[17] = ctrl;
		keyboard.key[18] = alt;
		HandleGameKeys(game, *wnds, mouse, keyboard);
	}

	WindowTemplate tpl;
	Game game;
	Windows* wnds = nullptr;
	Mouse mouse;
	Keyboard keyboard;
	WindowElementTab* consoleTabs = nullptr;
	WindowElementTextarea* cmdLine = nullptr;
};

}

// Hot keys run while windows are open: every one bound to the key, lower index first,
// with its slot's use action; a set-hot-key window on top takes the key instead.
TEST_F(GameKeysTest, HotKeysRunWhateverWindowsAreOpen) {
	OpenConsole(1);
	Window* bar = Open(WND_HOTKEYS, 300, 0);
	WindowElementItemContainer* slot = new(M_PLACE) WindowElementItemContainer;
	slot->Create(0, 0, 0, 32, 32, NULL, &tpl);
	bar->AddElement(slot);
	int used = 0;
	slot->SetUseAction([&] { used++; });
	const uint16_t F5 = 371;
	for (int i = 0; i < 2; i++) {
		HotKey hotkey;
		hotkey.keyChar = F5;
		hotkey.text = i == 0 ? "first" : "second";
		hotkey.mode = 1;
		game.SetHotKey((uint8_t)i, hotkey);
	}
	slot->SetHotKey(game.GetHotKey(0));

	Press(F5);
	EXPECT_EQ(cmdLine->GetText(), "second");
	EXPECT_EQ(used, 1);

	int captured = 0;
	Window* setter = Open(WND_SETHOTKEY, 500, 500);
	setter->AddExecuteFunction([&] { captured++; });
	cmdLine->SetText("");
	Press(F5);
	EXPECT_EQ(captured, 1);
	EXPECT_EQ(cmdLine->GetText(), "");
	EXPECT_EQ(used, 1);
}

// The key pressed over a hot-key slot binds it, with Shift and Ctrl as bits; the same
// key again unbinds it.
TEST_F(GameKeysTest, AKeyOverAHotKeySlotBindsAndUnbindsIt) {
	Window* bar = Open(WND_HOTKEYS, 100, 100);
	WindowElementItemContainer* slot = new(M_PLACE) WindowElementItemContainer;
	slot->Create(0, 0, 0, 32, 32, NULL, &tpl);
	bar->AddElement(slot);
	HotKey hotkey;
	hotkey.text = "exura";
	game.SetHotKey(7, hotkey);
	slot->SetHotKey(game.GetHotKey(7));
	POINT p = slot->GetAbsolutePosition(true);
	mouse.curX = p.x + 5;
	mouse.curY = p.y + 5;

	Press(372, true);
	EXPECT_EQ(game.GetHotKey(7)->keyChar, 372 | HOTKEY_SHIFT);
	Press(372, true);
	EXPECT_EQ(game.GetHotKey(7)->keyChar, 0);
	keyboard.capsLock = true;
	Press('K', false, true);
	EXPECT_EQ(game.GetHotKey(7)->keyChar, 'K' | HOTKEY_CTRL);
	keyboard.capsLock = false;
}

// The other keys, in their order: the report-error window swallows them, the tab keys
// switch console tabs, an editable field keeps what is typed into it, Ctrl+G toggles
// the character list, and the rest is typed on the console line.
TEST_F(GameKeysTest, OtherKeysInTheirOrder) {
	OpenConsole(3);
	struct Case { const char* name; int keyChar; bool shift, ctrl, alt; int tab; };
	const Case tabs[] = {
		{"Alt+2", '2', false, false, true, 2},
		{"Tab", 9, false, false, false, 3},
		{"Tab wraps", 9, false, false, false, 1},
		{"Shift+Tab wraps back", 9, true, false, false, 3},
	};
	for (const Case& c : tabs) {
		SCOPED_TRACE(c.name);
		Press(c.keyChar, c.shift, c.ctrl, c.alt);
		EXPECT_EQ(consoleTabs->GetActiveTabNumber(), c.tab);
		EXPECT_EQ(keyboard.keyChar, 0);
	}

	Press('h');
	EXPECT_EQ(cmdLine->GetText(), "h");
	EXPECT_TRUE(cmdLine->IsActive());

	// A field of another window has the focus: its letters and arrows are its own.
	Window* dialog = Open(WND_CUSTOM, 500, 0);
	WindowElementTextarea* field = new(M_PLACE) WindowElementTextarea;
	field->Create(0, 0, 0, 100, 20, true, false, &tpl);
	dialog->AddElement(field);
	dialog->SetActiveElement(field);
	Press('i');
	Press(292);
	EXPECT_EQ(cmdLine->GetText(), "h");
	EXPECT_EQ(keyboard.keyChar, 292);

	Window* list = Open(WND_CHARACTERSLIST, 600, 0);
	Press(7, false, true);
	EXPECT_EQ(list->actions, std::list<uint8_t>({ ACT_CLOSE }));

	Window* report = Open(WND_REPORTERROR, 700, 0);
	Press('j');
	EXPECT_EQ(keyboard.keyChar, 0);
	EXPECT_EQ(cmdLine->GetText(), "h");
	(void)report;
}

// What the game keys leave is typed into the console: to the command line, which takes
// the focus, and first to the active tab's text while the command line is not active or
// that text has a selection (which Ctrl+A makes and which takes no typing of its own).
TEST_F(GameKeysTest, TypedKeysGoToTheConsole) {
	OpenConsole(1);
	Window* console = game.GetWindowConsole();
	WindowElementTextarea* tabText = new(M_PLACE) WindowElementTextarea;
	tabText->Create(0, 0, 0, 200, 80, false, true, &tpl);
	consoleTabs->GetActiveTab().second->AddElement(tabText);
	tabText->SetText("the server says");

	// With Caps Lock on, a letter that walks nothing is not typed.
	keyboard.capsLock = true;
	Press('x');
	keyboard.capsLock = false;
	EXPECT_EQ(cmdLine->GetText(), "");
	EXPECT_FALSE(cmdLine->IsActive());

	// The command line is not active: Ctrl+A selects the tab's text and goes no further.
	Press(1, false, true);
	EXPECT_TRUE(tabText->IsSelection());
	EXPECT_EQ(keyboard.keyChar, 0);
	EXPECT_FALSE(cmdLine->IsActive());

	// A letter passes the tab's text on to the command line, which becomes active.
	Press('h');
	Press('i');
	EXPECT_EQ(cmdLine->GetText(), "h");
	EXPECT_TRUE(cmdLine->IsActive());
	EXPECT_EQ(keyboard.keyChar, 'i');

	// Once the line has the focus the windows type into it, and the game keys leave the
	// key alone; back from another element, Backspace reaches the line again.
	Press(8);
	EXPECT_EQ(cmdLine->GetText(), "h");
	console->SetActiveElement(NULL);
	Press(8);
	EXPECT_EQ(cmdLine->GetText(), "");
	EXPECT_TRUE(cmdLine->IsActive());

	// Without the console window nothing is typed.
	game.SetWindowConsole(NULL);
	console->SetActiveElement(NULL);
	Press('q');
	EXPECT_EQ(cmdLine->GetText(), "");
	EXPECT_FALSE(cmdLine->IsActive());
}

// The session's end runs on the receive thread under the controller's lock: it deletes
// the key script and closes the console with its tabs. A key handled meanwhile on the
// main thread waits for that lock and then finds the session over, touching nothing
// the end deleted: neither the tabs (Tab) nor the key script (a letter, which the
// script sees first).
TEST_F(GameKeysTest, AKeyWaitsForTheSessionsEndAndTouchesNothingItDeleted) {
	TempTree tree;
	char cwd[4096];
	ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
	ASSERT_EQ(chdir(tree.path.c_str()), 0);
	WriteTestFile("scripts/checkguikey.lua",
		"function main(t) setGlobal('game_keys_seen', getGlobal('game_keys_seen') .. 'k') end\n");
	FileManager files;

	const int keys[] = { 9, 'h' };
	for (int keyChar : keys) {
		SCOPED_TRACE(keyChar);
		OpenConsole(3);
		game.SetGameState(GAME_LOGGEDTOGAME);
		LuaScript::SetGlobal("game_keys_seen", "");
		std::atomic<bool> done(false);
		bool waited = false;
		std::string seen;
		std::thread step;
		{
			LOCKCLASS lockGame(Game::lockGame);
			step = std::thread([&] {
				Press(keyChar);
				done = true;
			});
			std::this_thread::sleep_for(std::chrono::milliseconds(150));
			waited = !done;
			seen = LuaScript::GetGlobal("game_keys_seen");
			wnds->CloseWindows(WND_ALL, true);
			wnds->GetGUIManager()->CleanUp();
			game.SetWindowConsole(NULL);
			game.SetGameState(GAME_LOGGEDTOSERVER);
		}
		for (int i = 0; i < 500 && !done; i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		ASSERT_TRUE(done) << "the key step did not end";
		step.join();
		EXPECT_TRUE(waited) << "the key step ran without the controller's lock";
		EXPECT_EQ(seen, "") << "the key script ran without the controller's lock";
		// Out of the game the key goes nowhere.
		EXPECT_EQ(LuaScript::GetGlobal("game_keys_seen"), seen);
	}
	LuaScript::SetGlobal("game_keys_seen", "");
	EXPECT_EQ(chdir(cwd), 0);
}
