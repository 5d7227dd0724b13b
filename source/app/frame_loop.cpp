// The frame loop of the client: the messages with the keys they carry, the windows'
// steps, the drawing of a frame (two for a screenshot), the models' steps, and the sleep
// that keeps the frame rate at the limit, which the software device is told of too.

#include "app/main.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/realtime.h"
#include "game/game.h"
#include "gui/window.h"
#include "media/ad2d.h"
#include "media/input.h"
#include "platform/cursor.h"
#include "platform/keys.h"
#include "world/map.h"
#include "world/player.h"
#include "world/sprites.h"

int RunFrameLoop(FrameParts& parts) {
	Game& game = parts.game;
	Windows& wnds = parts.wnds;
	Mouse& mouse = parts.mouse;
	Keyboard& keyboard = parts.keyboard;
	RealTime& RT = parts.clock;
	AD2D_Window& gfx = parts.gfx;
	AD2D_Viewport& mainVP = parts.mainVP;
	AD2D_Font& font = parts.font;
	AD2D_Image& backgroundImage = parts.background;
	const Cursors& cursors = parts.cursors;
	FPS& fps = parts.fps;
	Map& map = parts.map;
	Player& player = parts.player;
	const std::string& appReview = parts.version;

	MSG messages;
	// The exit code is the quit message's: messages read after it in the same pass (a
	// key still held, say) must not replace it.
	int exitCode = 0;
	messages.wParam = 0;
	int PERIOD = 0;
	float retFPS = 0.0f;
	float rtFPS = 0.0f;

	// The software device draws on one thread while one meets the frame limit, unless
	// the environment chose its number of threads.
	const bool budgetThreads = (AD2D_Window::_mode == API_DIRECT3D && !getenv("VELMORA_DRAW_THREADS"));

	while (Game::running) {
		// The limit is an option, changed while the game runs.
		SetDeviceFrameLimit(budgetThreads ? (float)Game::options.limitFPS : 0.0f);
		Game::ExecuteTasks();
		gfx.SetViewport(mainVP);

		while (PeekMessageA(&messages, NULL, 0, 0, PM_REMOVE)) {
			keyboard.UpdateKeyboard(messages);
			TranslateMessage(&messages);
			keyboard.UpdateKeyChar(messages);
			mouse.UpdateMouse(messages);

			// F10 would open the system's window menu.
			if (messages.message == WM_KEYDOWN && messages.wParam == VK_F10)
				messages.message = WM_NULL;

			if (messages.message == WM_QUIT) {
				Game::running = false;
				exitCode = (int)messages.wParam;
			}

			wnds.Check(mouse, keyboard, RT);

			bool alt = keyboard.key[VK_MENU];

			if (alt && keyboard.keyChar == 370) {
				if (game.GetGameState() == GAME_LOGGEDTOGAME) {
					wnds.CloseWindows(WND_CLOSE, false);
					wnds.OpenWindow(WND_CLOSE, &game);
					break;
				}
				PostQuitMessage(0);
				keyboard.keyChar = 0;
			}

			if (keyboard.keyChar == 300) {
				Game::screenshot = true;
				keyboard.keyChar = 0;
			}

			// Whether the game goes on is read under the locks the key step takes: a session
			// that ended before they were taken gets no key.
			if (keyboard.keyChar != 0) {
				LOCKCLASS lockGame(Game::lockGame);
				LOCKCLASS lockWindows(Windows::lockWindows);
				if (game.GetGameState() == GAME_LOGGEDTOGAME)
					HandleGameKeys(game, wnds, mouse, keyboard);
			}

			DispatchMessageA(&messages);
		}

		wnds.CheckAnimations(mouse, keyboard, RT);
		wnds.CheckHolder(mouse, keyboard, RT, false);
		// Window actions that callbacks queued while the last pass ran.
		wnds.CheckWindowActions(mouse);

		if (gfx.GetCurrentViewport() != mainVP)
			mainVP = gfx.GetCurrentViewport();

		POINT size = gfx.GetWindowSize();

		// A screenshot is drawn as a frame of its own with the logo in it, so the
		// saved picture carries the logo while the screen never shows it.
		int frames = (Game::screenshot && !gfx.GetMinimized() ? 2 : (gfx.GetMinimized() ? 0 : 1));
		for (int frame = 0; frame < frames; frame++) {
			gfx.ClearBuffers();
			if (Game::options.renderToTexture)
				map.RenderMap(&gfx, &player);

			AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
			if (game.GetGameState() <= GAME_LOGGEDTOSERVER)
				PrintBackground(gfx, backgroundImage, size.x, size.y);
			else {
				AD2D_Image* background = wnds.GetWindowTemplateGroupBackground(Game::options.templatesGroup);
				if (background)
					PrintBackground(gfx, *background, size.x, size.y);
			}

			wnds.Print();
			gfx.SetViewport(mainVP);

			HOLDER holder = mouse.GetHolder();
			HCURSOR cursor = CursorForHolder(cursors, holder, mouse.cursor);
			if (cursor && GetCursor() != cursor)
				SetCursor(cursor);

			PrintAtCursor(gfx, font, mouse, size);

			PrintStatusTexts(gfx, font, wnds, size, retFPS, appReview);

			if (frames == 2 && frame == 0) {
				TakeScreenshot(gfx, size);
				Game::screenshot = false;
				continue;
			}
			gfx.SwapBuffers();
		}

		if (Game::releaseSprites) {
			Sprites::ReleaseSprites();
			Game::releaseSprites = false;
		}

		// While minimised nothing is drawn, but a requested screenshot is still saved.
		if (Game::screenshot) {
			TakeScreenshot(gfx, size);
			Game::screenshot = false;
		}

		game.CheckCreatures(RT.getFactor());
		game.CheckMovingItems(RT.getFactor());
		game.CheckPlayer();

		RT.Calculate();
		fps.Insert(RT.getFPS());
		rtFPS = RT.getFPS();
		retFPS = fps.Return();

		PERIOD = AdjustFramePeriod(PERIOD, (float)Game::options.limitFPS, rtFPS);
		if (PERIOD > 0)
			std::this_thread::sleep_for(std::chrono::milliseconds(PERIOD));
	}
	return exitCode;
}
