#include "app/main.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <thread>
#include <chrono>

#include "app/luaregistry.h"
#include "platform/d3d9/batch.h"
#include "media/ad2d.h"
#include "core/allocator.h"
#include "game/battle.h"
#include "game/bot.h"
#include "game/channel.h"
#include "game/cooldowns.h"
#include "game/craftbox.h"
#include "core/filemanager.h"
#include "game/game.h"
#include "gui/guimanager.h"
#include "media/icons.h"
#include "core/iniloader.h"
#include "media/input.h"
#include "core/logger.h"
#include "core/luascript.h"
#include "core/paths.h"
#include "world/creature.h"
#include "world/item.h"
#include "world/map.h"
#include "world/minimap.h"
#include "world/particle.h"
#include "world/player.h"
#include "net/protocol.h"
#include "net/rsa.h"
#include "game/questlog.h"
#include "core/random.h"
#include "core/realtime.h"
#include "services/servers.h"
#include "game/shop.h"
#include "media/sound.h"
#include "world/sprites.h"
#include "game/status.h"
#include "core/text.h"
#include "core/tools.h"
#include "game/trade.h"
#include "services/updater.h"
#include "game/viplist.h"
#include "gui/window.h"
#include "platform/cursor.h"
#include "platform/keys.h"
#include "platform/messagebox.h"

namespace {

// Exit codes of the tool modes: 1 when the mode did its work, 2 when building a pack failed.
const int EXIT_TOOL_DONE = 1;
const int EXIT_TOOL_FAILED = 2;

const char* szClassName = "VelmoraClass";

// A number of the window layout as atoi reads it, but clamped to int as the window
// layout reader does: a value out of range is the nearest limit, never undefined.
int ReadLayoutNumber(const std::string& value) {
	return (int)ReadNumber(value, INT32_MIN, INT32_MAX).value;
}

int CompileMode(FileManager& fileManager, const std::string& params) {
	// The words are counted by blanks from the start of the whole line: after the first
	// blank comes the output file, after the second the key; two blanks in a row end a word.
	std::string outputFile;
	std::string keyText;
	int blanks = 0;
	for (size_t i = 0; i < params.length() && blanks < 3; i++) {
		char c = params[i];
		if (c == ' ')
			blanks++;
		else if (blanks == 1)
			outputFile.push_back(c);
		else if (blanks == 2)
			keyText.push_back(c);
	}

	if (outputFile.empty()) {
		MessageBoxA(NULL, "Wrong compiler usage. Try:\nVelmora.exe compile <output_file> <key>", "Compile", MB_OK | MB_ICONERROR);
		return EXIT_TOOL_DONE;
	}

	MessageBoxA(NULL, "Make sure files you would like to compile\nare copied into VELMORA_PAK folder.", "Compile", MB_OK | MB_ICONWARNING);

	uint64_t key = 0;
	for (size_t i = 0; i < keyText.length(); i++)
		key = key * 10 + (uint64_t)(int64_t)(keyText[i] - '0');

	if (!fileManager.CompilePAK("./VELMORA_PAK", outputFile, key)) {
		MessageBoxA(NULL, "Compiling failed!\nSee the session log for the reason.", "Compile", MB_OK | MB_ICONERROR);
		return EXIT_TOOL_FAILED;
	}

	MessageBoxA(NULL, "Compiling successful finished!", "Compile", MB_OK | MB_ICONINFORMATION);
	return EXIT_TOOL_DONE;
}

}

void FixWindowPosition(int& posX, int& posY, int resX, int resY) {
	// Summed wide: a position near the limits of int must not overflow. The far edge
	// of the window stays within int, as the window layer reckons with it.
	if ((int64_t)posX + resX <= 0)
		posX = 0;
	else if ((int64_t)posX + resX > INT32_MAX)
		posX = INT32_MAX - resX;
	if ((int64_t)posY + resY <= 0)
		posY = 0;
	else if ((int64_t)posY + resY > INT32_MAX)
		posY = INT32_MAX - resY;
}


LRESULT WindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
	switch (message) {
		case WM_DESTROY:
			PostQuitMessage(0);
			return 0;

		case WM_MOVE: {
			RECT rect;
			GetWindowRect(hwnd, &rect);
			AD2D_Window* gfx = AD2D_Window::GetPointer();
			if (gfx)
				gfx->MoveWindow(rect.left, rect.top);
			return 0;
		}

		case WM_SIZE: {
			AD2D_Window* gfx = AD2D_Window::GetPointer();
			if (wParam != SIZE_MINIMIZED) {
				int width = LOWORD(lParam);
				int height = HIWORD(lParam);
				if (width < 1)
					width = 1;
				if (height < 1)
					height = 1;
				if (gfx) {
					POINT oldSize = gfx->GetWindowSize();
					gfx->ResizeWindow(width, height);
					if (Windows::wnds)
						Windows::wnds->UpdateWindows(oldSize);
				}
			}
			if (gfx) {
				bool minimized = (wParam == SIZE_MINIMIZED);
				bool maximized = (wParam == SIZE_MAXIMIZED);
				if (gfx->GetMinimized() != minimized)
					gfx->SetMinimized(minimized);
				if (gfx->GetMaximized() != maximized)
					gfx->SetMaximized(maximized);
			}
			return 0;
		}

		case WM_ACTIVATE: {
			Game* game = Game::game;
			if (game && game->GetKeyboard()) {
				Keyboard* keyboard = game->GetKeyboard();
				keyboard->capsLock = (GetKeyState(VK_CAPITAL) & 1) != 0;
				keyboard->ResetKeyboardStatus();
			}
			return 0;
		}

		case WM_CLOSE: {
			Game* game = Game::game;
			if (Windows::wnds && game && game->GetGameState() == GAME_LOGGEDTOGAME) {
				Windows::wnds->CloseWindows(WND_CLOSE, false);
				Windows::wnds->OpenWindow(WND_CLOSE, game);
			}
			else
				DestroyWindow(hwnd);
			return 0;
		}

		case WM_GETMINMAXINFO: {
			MINMAXINFO* info = (MINMAXINFO*)lParam;
			if (info) {
				info->ptMinTrackSize.x = 640;
				info->ptMinTrackSize.y = 480;
			}
			return 0;
		}
	}

	return DefWindowProcA(hwnd, message, wParam, lParam);
}


int WinMain(HINSTANCE hThisInstance, HINSTANCE, std::string lpszArgument, int nFunsterStil) {
	// Before any script runs: every Lua state gets the modules' functions from here.
	LuaRegistry::Install();

	// 1. The file tree over the working directory and its packs.
	FileManager fileManager;

	// 2. The tool modes of the command line.
	std::string params = lpszArgument;
	if (params.find("compile") != std::string::npos)
		return CompileMode(fileManager, params);
	if (params == "extract")
		return EXIT_TOOL_DONE;

	// 3. The window class.
	WNDCLASSEXA wincl;
	wincl.cbSize = 48;
	wincl.style = CS_DBLCLKS;
	wincl.lpfnWndProc = WindowProcedure;
	wincl.cbClsExtra = 0;
	wincl.cbWndExtra = 0;
	wincl.hInstance = hThisInstance;
	wincl.hIcon = NULL;
	wincl.hIconSm = NULL;
	wincl.hCursor = NULL;
	wincl.hbrBackground = (HBRUSH)1;
	wincl.lpszMenuName = NULL;
	wincl.lpszClassName = szClassName;
	if (!RegisterClassExA(&wincl))
		return 0;

	// 4. The main window; the renderer places and sizes it. The software device
	// draws into a plain window: OpenGL's driver is loaded only for OpenGL.
	PlatformSetWindowsServeOpenGL(Game::ChosenGraphicsAPI() != API_DIRECT3D);
	HWND hwnd = CreateWindowExA(WS_EX_APPWINDOW, szClassName, APP_NAME "           ", WS_OVERLAPPEDWINDOW,
		0, 0, 64, 64, NULL, NULL, hThisInstance, NULL);
	if (!hwnd) {
		MessageBoxA(NULL, "The main window could not be created.", "Error", MB_OK | MB_ICONERROR);
		return 0;
	}
	ShowWindow(hwnd, nFunsterStil);

	// 5. The keyboard state starts with Caps Lock off and flips on each Caps Lock press.
	if (GetKeyState(VK_CAPITAL) & 1)
		PostMessageA(hwnd, WM_KEYDOWN, VK_CAPITAL, 0);

	// 6. The cursors.
	Cursors cursors;
	cursors.arrow = LoadCursor(NULL, IDC_ARROW);
	cursors.move = LoadCursor(NULL, IDC_SIZEALL);
	cursors.resize1 = LoadCursor(NULL, IDC_SIZENWSE);
	cursors.resize2 = LoadCursor(NULL, IDC_SIZENESW);
	cursors.resizeVert = LoadCursor(NULL, IDC_SIZENS);
	cursors.resizeHori = LoadCursor(NULL, IDC_SIZEWE);
	cursors.cross = LoadCursor(NULL, IDC_CROSS);
	SetCursor(cursors.arrow);

	// 7, 8. The controller, with the renderer and language of the user's options.
	Game game;
	game.PreLoadOptions();

	// 9. The main window's place, size and state.
	int PosX = 0;
	int PosY = 0;
	int ResX = 800;
	int ResY = 600;
	bool maximized = false;
	bool layoutRefused = false;
	INILoader iniLoader;
	if (iniLoader.OpenFile("templates/gui.ini")) {
		PosX = ReadLayoutNumber(iniLoader.GetValue("POS_X", 0));
		PosY = ReadLayoutNumber(iniLoader.GetValue("POS_Y", 0));
		std::string resX = iniLoader.GetValue("RES_X", 1);
		std::string resY = iniLoader.GetValue("RES_Y", 1);
		ResX = ReadLayoutNumber(resX != "" ? resX : iniLoader.GetValue("RES_X", 0));
		ResY = ReadLayoutNumber(resY != "" ? resY : iniLoader.GetValue("RES_Y", 0));
		maximized = (ReadLayoutNumber(iniLoader.GetValue("MAXIMIZED", 0)) != 0);
		// A layout without a usable size gives the default one; so does a size that no
		// screen has, which would not even fit the renderer's 16-bit size.
		if (ResX <= 0 || ResY <= 0 || ResX > 16384 || ResY > 16384) {
			layoutRefused = true;
			ResX = 800;
			ResY = 600;
		}
	}
	FixWindowPosition(PosX, PosY, ResX, ResY);

	// 10, 11. The clock and the session log.
	RealTime RT;
	RT.Calculate();
	Logger::OpenSession();
	if (layoutRefused)
		Logger::AddLog("WinMain()", "Main window size in templates/gui.ini out of range, 800 by 600 taken.", LOG_WARNING);

	// 12. The renderer.
	AD2D_Window::SetTaskPoster([](std::function<void()> task) { Game::AddTask(task); });
	AD2D_Window gfx;
	if (!gfx.Create(hwnd, PosX, PosY, (uint16_t)ResX, (uint16_t)ResY, 32, (APIMode)Game::options.graphicsAPI)) {
		MessageBoxA(hwnd, "The graphics could not be set up.", "Error", MB_OK | MB_ICONERROR);
		Logger::CloseSession();
		DestroyWindow(hwnd);
		return 0;
	}

	// 13. The window state.
	if (maximized) {
		gfx.SetMaximized(true);
		ShowWindow(hwnd, SW_MAXIMIZE);
	}
	else
		gfx.SetMaximized(false);

	// 14. The main viewport.
	AD2D_Viewport mainVP;
	mainVP.Create(0, 0, ResX - 1, ResY - 1);
	gfx.SetViewport(mainVP);

	// 15, 16. The start-up font and background.
	AD2D_Font font;
	int32_t size = 0;
	unsigned char* data = fileManager.GetFileData("font.png", &size);
	font.CreatePNG_(data, (unsigned int)size);
	data = fileManager.GetFileData("font.dat", &size);
	font.ReadWidthMap_(data, (unsigned int)size);

	AD2D_Image backgroundImage;
	data = fileManager.GetFileData("background.png", &size);
	backgroundImage.CreatePNG_(data, (unsigned int)size);

	// 17. The loading screen.
	{
		AD2D_Window::SetColor(0.5f, 0.5f, 0.5f, 1.0f);
		PrintBackground(gfx, backgroundImage, ResX, ResY);
		AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
		std::string loading = Text::GetText("LOADING", Game::options.language);
		int textWidth = (int)font.GetTextWidth(loading, 16);
		gfx.Print((float)((ResX - textWidth) / 2), (float)((ResY - 16) / 2), 16, font, loading.c_str(), false);
		gfx.SwapBuffers();
	}

	// 18. The icons.
	Icons icons;
	Icons::LoadIcons("icons");

	// 19. Frame average, input and particles; the random generator.
	FPS fps;
	Mouse mouse;
	Keyboard keyboard;
	Particles particles;
	fps.Create(25);
	SeedRandom((uint32_t)(RealTime::getTime() & 0xFFFFFFFF));

	// 20, 21.
	game.SetIcons(&icons);
	game.SetParticles(&particles);
	SFX_System sfx;
	game.SetSFX(&sfx);

	// 22, 23. The models of the game.
	MiniMap minimap;
	Battle battle;
	VIPList viplist;
	Shop shop;
	Trade trade;
	CraftBox craftbox;
	Cooldowns cooldowns;
	QuestLog questlog;
	Status status;
	Updater updater;
	Servers servers;
	Map map;
	map.SetMiniMap(&minimap);
	map.SetBattle(&battle);
	Player player;
	Bot bot;

	// 24.
	game.SetMap(&map);
	game.SetPlayer(&player);
	game.SetVIPList(&viplist);
	game.SetShop(&shop);
	game.SetTrade(&trade);
	game.SetCraftBox(&craftbox);
	game.SetCooldowns(&cooldowns);
	game.SetQuestLog(&questlog);
	game.SetStatus(&status);
	game.SetUpdater(&updater);
	game.SetServers(&servers);
	game.SetBot(&bot);
	game.SetMouse(&mouse);
	game.SetKeyboard(&keyboard);

	// 25. Server lists and options.
	servers.LoadFavorites();
	servers.LoadWebsites();
	game.LoadOptions();
	game.LoadAdminOptions();
	// The login key and the key of the update packs are settings of the working tree.
	RSA::LoadDefaultKey(Paths::KEYS_FILE);
	Updater::LoadPackKey(Paths::KEYS_FILE);

	// 26 to 28. The window manager with its skins and first windows.
	Windows wnds(hwnd, &gfx, &game);
	wnds.SetMouse(&mouse);
	game.SetWindows(&wnds);
	game.SetProtocol(NULL);
	wnds.LoadTemplates(&font);
	Window* options = wnds.OpenWindow(WND_OPTIONS, &game);
	if (options)
		options->SetMinimizeAbility(false);
	wnds.OpenWindow(WND_STARTUP, &game);

	// 29, 30. The crash report of the previous run, and the client's own update.
	game.LoadErrorLog();
	if (Game::options.autoUpdate)
		updater.StartUpdating(Game::options.updateURL, "engine", ".", true);
	std::string appReview = std::string(APP_NAME) + " " + APP_VERSION;

	// 31. The start-up script.
	LuaScript::RunScript("startup", true, false);

	// The frame loop.
	FrameParts parts = { game, wnds, mouse, keyboard, RT, gfx, mainVP, font, backgroundImage, cursors, fps, map, player, appReview };
	int exitCode = RunFrameLoop(parts);

	// Shutdown.
	bool playing = (game.GetGameState() == GAME_LOGGEDTOGAME);
	if (playing) {
		// The open channels and the fight modes are options: the options file keeps them.
		game.SaveChannels();
		game.SaveOptions();
		game.SaveHotKeys();
		game.SaveMarkers();
		game.SaveWaypoints("");
		bot.SaveBot(Game::filesLocation + "/bot/");
		// A restart the bot window started just before must not start the scripts after the stop.
		Bot::WaitForRestarts();
		bot.Stop();
	}
	// A stop the end of a session or the server started, and the last restart, run on
	// threads the bot owns: they end before anything they use goes.
	Bot::JoinThreads();

	wnds.SaveGUIWindows(playing);
	game.SetGameState(GAME_IDLE);
	// The threads of a log-in and of the updater, in order: no new work (the updater's queued
	// steps, the log-in's next step), the connections closed, the threads joined. The windows
	// close after it, so that closing an update window starts nothing.
	game.StopLoginWork();
	// The session's worker loops use the windows and models released below: none starts again.
	Protocol* protocol = game.GetProtocol();
	if (protocol)
		protocol->EndWorkerLoops();
	{
		// Close functions take the game's lock (a container's close is sent to the server) while
		// the receive loop may still parse the server's last frames, which take the game's lock
		// and then the windows': the game's is taken first here too.
		LOCKCLASS lockClass(Game::lockGame);
		wnds.CloseWindows(WND_ALL, true);
	}
	wnds.ReleaseTemplates();

	game.SetSFX(NULL);
	game.SetParticles(NULL);
	game.SetIcons(NULL);
	game.SetWindows(NULL);
	game.SetMap(NULL);
	game.SetPlayer(NULL);
	game.SetVIPList(NULL);
	game.SetShop(NULL);
	game.SetTrade(NULL);
	game.SetCraftBox(NULL);
	game.SetCooldowns(NULL);
	game.SetQuestLog(NULL);
	game.SetStatus(NULL);
	game.SetUpdater(NULL);
	game.SetMouse(NULL);
	game.SetKeyboard(NULL);

	// The pointer goes first: scripts and the logger reach the protocol through it.
	game.ReplaceProtocol(NULL, false);

	map.SetMiniMap(NULL);
	map.SetBattle(NULL);

	Sprites::ReleaseSpritesData();
	Sprites::ReleaseSprites();
	// The scene texture goes while the renderer still exists.
	Map::ReleaseMapImage();

	// The window manager's own scripts go with their owner's clean-up, not with the other
	// states: released there, they would be released twice.
	wnds.GetGUIManager()->CleanUp();
	LuaScript::ClearLuaScriptStates();
	LuaScript::ClearFiles();

	Logger::CloseSession();

	// The update packs that replaced the client's files were checked against the pack
	// key; the patcher gets no arguments, so nothing from outside changes its start.
	if (Updater::completed)
		Game::PostExecuteFile("patcher\\patcher.exe", "");

	std::this_thread::sleep_for(std::chrono::milliseconds(250));

	DestroyWindow(hwnd);
	return exitCode;
}
