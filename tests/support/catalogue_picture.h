#ifndef __TESTS_SUPPORT_CATALOGUE_PICTURE_H_
#define __TESTS_SUPPORT_CATALOGUE_PICTURE_H_

// The window catalogue as a player sees it: a working tree with the committed texts,
// layout files and default skin of resources/, and a window manager that draws on the
// renderer of the tests' 800 by 600 window (once per graphics interface). A test sets
// Game::options.language before it opens a window.

#include <cstdlib>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/filemanager.h"
#include "core/text.h"
#include "game/channel.h"
#include "game/game.h"
#include "gui/window.h"
#include "support/gl_window.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

class CataloguePicture : public RendererTest {
protected:
	void SetUp() override {
		RendererTest::SetUp();
		if (HasFatalFailure())
			return;
		char buffer[4096];
		ASSERT_NE(getcwd(buffer, sizeof(buffer)), nullptr);
		oldDirectory = buffer;
		ASSERT_FALSE(tree.path.empty());
		ASSERT_EQ(chdir(tree.path.c_str()), 0);
		std::string resources = VELMORA_TEST_DIR "/../resources/";
		std::string copy = "cp -r '" + resources + "templates' '" + resources + "text.ini' .";
		ASSERT_EQ(system(copy.c_str()), 0);

		savedOptions = Game::options;
		Text::Clear();
		fileManager = new FileManager();
		game = new Game();
		Game::options.language = 0;
		Game::options.templatesGroup = "classic";
		Game::options.fixedPositions = false;
		wnds = new Windows(NULL, renderer, game);
		game->SetWindows(wnds);
		wnds->LoadTemplates(NULL);
		ASSERT_NE(wnds->GetWindowTemplate("classic", "default"), nullptr);
	}

	void TearDown() override {
		if (wnds) {
			wnds->CloseWindows(WND_ALL, true);
			Channel::ClearChannels();
			Game::taskManager.Clear();
			game->SetProtocol(NULL);
			// The skin's pictures live on the renderer: they go before it.
			wnds->ReleaseTemplates();
			delete wnds;
			wnds = nullptr;
		}
		delete game;
		game = nullptr;
		delete fileManager;
		fileManager = nullptr;
		Text::Clear();
		Game::options = savedOptions;
		if (!oldDirectory.empty() && chdir(oldDirectory.c_str()) != 0) { }
		RendererTest::TearDown();
	}

	// Draws every window as the main loop does and reads the frame.
	void DrawWindows() {
		renderer->ClearBuffers();
		wnds->Print();
		renderer->SetViewport(0, 0, width, height);
		ReadFrame();
	}

	// The element's rectangle on the screen.
	static RECT ScreenRect(WindowElement* element) {
		POINT at = element->GetAbsolutePosition(true);
		RECT rect = { at.x, at.y, at.x + element->width, at.y + element->height };
		return rect;
	}

	TempTree tree;
	std::string oldDirectory;
	LogCapture log;
	Options savedOptions;
	FileManager* fileManager = nullptr;
	Game* game = nullptr;
	Windows* wnds = nullptr;
};

#endif
