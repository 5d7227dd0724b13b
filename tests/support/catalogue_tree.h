#ifndef __TESTS_SUPPORT_CATALOGUE_TREE_H_
#define __TESTS_SUPPORT_CATALOGUE_TREE_H_

// A working tree for the window catalogue: the committed layout files of the default
// group, a text file of the test's own, and a skin without pictures whose font makes
// every character 7 pixels wide at size 14 (so 10 at size 20). The window manager's
// client area is 800 by 600; a window's frame adds 4 pixels on each side and a title
// bar of 18.

#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include <dirent.h>

#include <gtest/gtest.h>

#include "core/allocator.h"
#include "core/filemanager.h"
#include "core/text.h"
#include "game/game.h"
#include "gui/window.h"
#include "platform/window.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

class CatalogueTest : public ::testing::Test {
protected:
	static const int FRAME = 4;
	static const int HEADER = 18;

	void SetUp() override {
		savedOptions = Game::options;
		savedAdmin = Game::adminOptions;

		CopyDefaultLayouts();
		WriteTestFile("text.ini", texts);
		Text::Clear();
		fileManager = new FileManager();

		font.realSize = 14;
		for (int c = 0; c < 256; c++)
			font.widthMap[(unsigned char)c] = 7;

		gfx._ResX = 800;
		gfx._ResY = 600;
		// The controller starts from the default options: the test's come after it.
		game = new Game();
		Game::options.language = 0;
		Game::options.templatesGroup = "classic";
		Game::options.fixedPositions = false;
		Game::adminOptions.simpleLogin = false;
		ASSERT_EQ(Game::options.language, 0);
		ASSERT_EQ(Game::options.templatesGroup, "classic");
		ASSERT_FALSE(Game::options.fixedPositions);
		ASSERT_FALSE(Game::adminOptions.simpleLogin);
		wnds = new Windows(NULL, &gfx, game);
		game->SetWindows(wnds);
		WindowTemplate* skin = new(M_PLACE) WindowTemplate;
		skin->templateName = "default";
		skin->elements = ELEMENT_HEADER | ELEMENT_BORDER;
		skin->tempHeader.c_height = HEADER;
		skin->tempBorder.l_width = skin->tempBorder.r_width = FRAME;
		skin->tempBorder.t_height = skin->tempBorder.b_height = FRAME;
		skin->SetFont(&font);
		wnds->AddWindowTemplate("classic", skin);
		DrainMessages();
	}

	void TearDown() override {
		Game::taskManager.Clear();
		game->SetProtocol(NULL);
		wnds->ReleaseTemplates();
		delete wnds;
		delete game;
		delete fileManager;
		Text::Clear();
		Game::options = savedOptions;
		Game::adminOptions = savedAdmin;
		DrainMessages();
	}

	static void DrainMessages() {
		MSG msg;
		while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) { }
	}

	// True when the quit message was posted; the queue is emptied.
	static bool QuitPosted() {
		bool quit = false;
		MSG msg;
		while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
			quit = quit || msg.message == WM_QUIT;
		return quit;
	}

	void CopyDefaultLayouts() {
		std::string from = VELMORA_TEST_DIR "/../resources/templates/classic/windows/";
		DIR* dir = opendir(from.c_str());
		ASSERT_NE(dir, nullptr);
		while (dirent* entry = readdir(dir)) {
			std::string name = entry->d_name;
			if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ini") == 0)
				WriteLayout(name, ReadTestFile(from + name));
		}
		closedir(dir);
	}

	static void WriteLayout(const std::string& file, const std::string& text) {
		WriteTestFile("templates/classic/windows/" + file, text);
	}

	// The windows of a kind, oldest first.
	std::vector<Window*> Find(WINDOW_TYPE type) {
		std::vector<Window*> found;
		for (Window* wnd : wnds->GetWindowsList())
			if (wnd->GetWindowType() == type)
				found.push_back(wnd);
		return found;
	}

	static bool CloseQueued(Window* wnd) {
		return std::find(wnd->actions.begin(), wnd->actions.end(), (uint8_t)ACT_CLOSE) != wnd->actions.end();
	}

	// The elements of a window in the order they were added.
	static std::vector<WindowElement*> Elements(Window* wnd) {
		return std::vector<WindowElement*>(wnd->wndContainer.elements.begin(), wnd->wndContainer.elements.end());
	}

	template<class T>
	static std::vector<T*> ElementsOf(Window* wnd) {
		std::vector<T*> found;
		for (WindowElement* element : wnd->wndContainer.elements)
			if (T* typed = dynamic_cast<T*>(element))
				found.push_back(typed);
		return found;
	}

	// The elements of a kind anywhere in a window, nested containers included.
	template<class T>
	static size_t Deep(WindowElementContainer* container) {
		size_t count = 0;
		for (WindowElement* element : container->elements) {
			if (dynamic_cast<T*>(element))
				count++;
			if (WindowElementContainer* inner = dynamic_cast<WindowElementContainer*>(element))
				count += Deep<T>(inner);
		}
		return count;
	}

	static std::string TextOf(WindowElement* element) {
		if (WindowElementText* text = dynamic_cast<WindowElementText*>(element))
			return text->GetText().text;
		if (WindowElementButton* button = dynamic_cast<WindowElementButton*>(element))
			return button->text;
		if (WindowElementTextarea* textarea = dynamic_cast<WindowElementTextarea*>(element))
			return textarea->GetText();
		return "";
	}

	// English in the first column and another language in the second, so that a test
	// can tell which one a window took.
	std::string texts =
		"STARTUP_0 = \"Start\", \"Beginn\"\nSTARTUP_1 = \"Options\", \"O\"\nSTARTUP_2 = \"Home\", \"H\"\n"
		"STARTUP_3 = \"Exit\", \"E\"\nCLOSE_T = \"Leave\", \"L\"\nCLOSE_0 = \"Leave now?\", \"L\"\n"
		"CLOSE_1 = \"Quit\", \"Q\"\nCLOSE_2 = \"Logout\", \"L\"\nCLOSE_3 = \"Cancel\", \"C\"\n"
		"LOGIN_T = \"Login\", \"Anmelden\"\nLOGIN_0 = \"Account\", \"Konto\"\nLOGIN_1 = \"Password\", \"P\"\n"
		"LOGIN_2 = \"Server\", \"S\"\nLOGIN_3 = \"Enter\", \"E\"\n"
		"SERVERS_T = \"Servers\", \"S\"\nSERVERS_0 = \"Online\", \"O\"\nSERVERS_1 = \"Favourites\", \"F\"\n"
		"SERVERS_2 = \"Sites\", \"S\"\nSERVERS_3 = \"Add\", \"A\"\nSERVERS_4 = \"Remove\", \"R\"\n"
		"SERVERS_5 = \"Site\", \"S\"\nSERVERS_6 = \"Account\", \"A\"\nSERVERS_7 = \"Name\", \"N\"\n"
		"SERVERS_8 = \"Host\", \"H\"\nSERVERS_9 = \"Port\", \"P\"\nSERVERS_10 = \"Protocol\", \"P\"\n"
		"CHARACTERSLIST_T = \"Characters\", \"C\"\nCHARACTERSLIST_0 = \"Premium days:\", \"P\"\n"
		"CHARACTERSLIST_1 = \"Premium forever\", \"P\"\nCHARACTERSLIST_2 = \"Free account\", \"F\"\n"
		"CHARACTERSLIST_3 = \"Play\", \"P\"\nQUEUE_T = \"Queue\", \"Q\"\nCONNECTINGGAME = \"Connecting\", \"C\"\n"
		"ERROR_T = \"Error\", \"E\"\nERROR_0 = \"Comment\", \"C\"\nERROR_1 = \"Send\", \"S\"\nERROR_2 = \"Close\", \"C\"\n"
		"UPDATE_T = \"Update\", \"U\"\nUPDATE_0 = \"Updating\", \"U\"\n"
		"ADDFAVORITE_T = \"Favourite\", \"F\"\nADDFAVORITE_7 = \"Save\", \"S\"\n"
		"ERROR_MESSAGE_7 = \"Listed server\", \"L\"\n";

	LogCapture log;
	Options savedOptions;
	AdminOptions savedAdmin;
	FileManager* fileManager = nullptr;
	AD2D_Font font;
	AD2D_Window gfx;
	Game* game = nullptr;
	Windows* wnds = nullptr;
};

#endif
