// The window factory: what it refuses, the wrapped-text windows, the start, message
// and close windows, and the button labels of the windows as the default skin draws
// them in every language.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/bot.h"
#include "net/protocol822.h"
#include "support/catalogue_picture.h"
#include "support/catalogue_tree.h"
#include "windows/catalogue.h"
#include "world/player.h"

namespace {

class FactoryTest : public CatalogueTest { };

// Counts the logouts instead of sending them.
class LogoutProtocol : public Protocol822 {
public:
	explicit LogoutProtocol(Game* game) : Protocol822(game) { }
	virtual void SendLogout() { logouts++; }
	int logouts = 0;
};

}

TEST_F(FactoryTest, EveryKindHasItsLayoutFileAndTitle) {
	const std::vector<WindowKind>& kinds = WindowCatalogue::GetKinds();
	EXPECT_EQ(kinds.size(), 50u);
	ASSERT_NE(WindowCatalogue::GetKind(WND_LOGIN), nullptr);
	EXPECT_STREQ(WindowCatalogue::GetKind(WND_LOGIN)->layoutFile, "login.ini");
	EXPECT_STREQ(WindowCatalogue::GetKind(WND_CLOSE)->layoutFile, "close.ini");
	EXPECT_EQ(WindowCatalogue::GetKind(WND_CUSTOM), nullptr);
	EXPECT_EQ(WindowCatalogue::GetKind(WND_ALL), nullptr);
	EXPECT_EQ(WindowCatalogue::GetKind(45), nullptr);
}

TEST_F(FactoryTest, RefusesWhatNamesNoKindOrGivesAKindTheWrongArguments) {
	ElementNumbers loginList(4, 0);
	ElementNumbers shortList(2, 0);
	Host host;
	Character character;
	struct Case {
		const char* what;
		std::function<Window*()> open;
	};
	const Case cases[] = {
		{ "custom", [&]() { return wnds->OpenWindow(WND_CUSTOM, game); } },
		{ "all", [&]() { return wnds->OpenWindow(WND_ALL, game); } },
		{ "a number that names no kind", [&]() { return wnds->OpenWindow((WINDOW_TYPE)77, game); } },
		// By number alone only the kinds that need nothing but the controller open.
		{ "message by number", [&]() { return wnds->OpenWindow(WND_MESSAGE, game); } },
		{ "server list by number", [&]() { return wnds->OpenWindow(WND_SERVERS, game); } },
		{ "queue by number", [&]() { return wnds->OpenWindow(WND_QUEUE, game); } },
		{ "error by number", [&]() { return wnds->OpenWindow(WND_ERROR, game); } },
		{ "add-favourite by number", [&]() { return wnds->OpenWindow(WND_ADDFAVORITE, game); } },
		{ "counter by number", [&]() { return wnds->OpenWindow(WND_COUNTER, game); } },
		// A kind given another kind's arguments.
		{ "login with a text", [&]() { return wnds->OpenWindow(WND_LOGIN, std::string("x")); } },
		{ "login with a queue's", [&]() { return wnds->OpenWindow(WND_LOGIN, game, std::string("x"), (uint8_t)1); } },
		{ "login with a list", [&]() { return wnds->OpenWindow(WND_LOGIN, game, &loginList); } },
		{ "error without its host", [&]() { return wnds->OpenWindow(WND_ERROR, game, (Host*)NULL, &character, std::string("e")); } },
		{ "server list with a short list", [&]() { return wnds->OpenWindow(WND_SERVERS, game, &shortList); } },
		{ "server list without a list", [&]() { return wnds->OpenWindow(WND_SERVERS, game, (ElementNumbers*)NULL); } },
		{ "start window without a controller", [&]() { return wnds->OpenWindow(WND_STARTUP, (Game*)NULL); } },
	};
	int warnings = log.Count("<WARNING>");
	for (const Case& c : cases) {
		EXPECT_EQ(c.open(), nullptr) << c.what;
		EXPECT_GT(log.Count("<WARNING>"), warnings) << c.what;
		warnings = log.Count("<WARNING>");
	}
	EXPECT_TRUE(wnds->GetWindowsList().empty());
}

TEST_F(FactoryTest, MissingLayoutOrTemplateGivesNoWindowAndALogLine) {
	ASSERT_EQ(remove("templates/classic/windows/login.ini"), 0);
	EXPECT_EQ(wnds->OpenWindow(WND_LOGIN, game), nullptr);
	EXPECT_EQ(log.Count("login.ini\" not found"), 1);

	WriteLayout("startup.ini", "TEMPLATE = \"other\"\nSIZE = \"100\", \"100\"\n");
	EXPECT_EQ(wnds->OpenWindow(WND_STARTUP, game), nullptr);
	EXPECT_EQ(log.Count("the template \"other\""), 1);

	// A template name is a name, never a path.
	WriteLayout("startup.ini", "TEMPLATE = \"../default\"\nSIZE = \"100\", \"100\"\n");
	EXPECT_EQ(wnds->OpenWindow(WND_STARTUP, game), nullptr);
	EXPECT_EQ(log.Count("names no template"), 1);
	EXPECT_TRUE(wnds->GetWindowsList().empty());
}

TEST_F(FactoryTest, TemplateGroupThatIsNoFolderNameFallsBackToTheDefaultGroup) {
	// The layout files of the group "../elsewhere" would lie outside "templates".
	WriteTestFile("elsewhere/windows/message.ini", "TEMPLATE = \"default\"\nSIZE = \"50\", \"0\"\n");
	Game::options.templatesGroup = "../elsewhere";
	Window* wnd = wnds->OpenWindow(WND_MESSAGE, std::string("Hi"));
	ASSERT_NE(wnd, nullptr);
	EXPECT_EQ(wnd->GetSize(true).x, 300);
	EXPECT_EQ(log.Count("is not a folder name"), 1);
}

TEST_F(FactoryTest, MessageLinesAreCentredAndTheWindowFollowsTheirNumber) {
	WriteLayout("message.ini", "TEMPLATE = \"default\"\nSIZE = \"200\", \"999\"\n");
	struct Line { int x, y; std::string text; };
	struct Case {
		std::string text;
		std::vector<Line> lines;
		int innerHeight;
	};
	const Case cases[] = {
		// One word of 4 characters (28 pixels): x = (200 - 28) / 2.
		{ "Word", { { 86, 5, "Word" } }, 24 },
		{ "a\nbb\nccc", { { 96, 5, "a" }, { 93, 19, "bb" }, { 89, 33, "ccc" } }, 52 },
		{ "", { { 100, 5, "" } }, 24 },
		// A line break at the end gives an empty last line.
		{ "ab\n", { { 93, 5, "ab" }, { 100, 19, "" } }, 38 },
		// 30 characters of 7 pixels do not fit in 200: the text wraps at its blank.
		{ "aaaaaaaaaaaaaa bbbbbbbbbbbbbbb", { { 51, 5, "aaaaaaaaaaaaaa" }, { 47, 19, "bbbbbbbbbbbbbbb" } }, 38 },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.text);
		Window* wnd = wnds->OpenWindow(WND_MESSAGE, c.text);
		ASSERT_NE(wnd, nullptr);
		std::vector<WindowElementText*> labels = ElementsOf<WindowElementText>(wnd);
		ASSERT_EQ(labels.size(), c.lines.size());
		for (size_t i = 0; i < labels.size(); i++) {
			EXPECT_EQ(labels[i]->GetPosition(), doPOINT(c.lines[i].x, c.lines[i].y)) << i;
			EXPECT_EQ(labels[i]->GetText().text, c.lines[i].text) << i;
		}
		// The title bar stays; the size is fixed and the content does not scroll.
		EXPECT_EQ(wnd->title, "Message");
		EXPECT_EQ(wnd->GetSize(), doPOINT(200 + 2 * FRAME, c.innerHeight + 2 * FRAME + HEADER));
		EXPECT_EQ(wnd->minWidth, wnd->maxWidth);
		EXPECT_EQ(wnd->minHeight, wnd->maxHeight);
		EXPECT_EQ(wnd->wndContainer.intWidth, 0);
		EXPECT_EQ(wnd->wndContainer.intHeight, 0);
		// Centred by halves.
		EXPECT_EQ(wnd->GetPosition(), doPOINT(400 - wnd->width / 2, 300 - wnd->height / 2));
		wnds->KillWindow(wnd);
	}
}

TEST_F(FactoryTest, TextLineWithAFontSizeSpacesTheLinesByIt) {
	WriteLayout("message.ini", "TEMPLATE = \"default\"\nSIZE = \"200\", \"0\"\nTEXT = , , , , \"20\"\n");
	Window* wnd = wnds->OpenWindow(WND_MESSAGE, std::string("ab\ncd"));
	ASSERT_NE(wnd, nullptr);
	std::vector<WindowElementText*> labels = ElementsOf<WindowElementText>(wnd);
	ASSERT_EQ(labels.size(), 2u);
	// 20 pixels apart, each line measured at 20 (10 pixels a character).
	EXPECT_EQ(labels[0]->GetPosition(), doPOINT(90, 5));
	EXPECT_EQ(labels[1]->GetPosition(), doPOINT(90, 25));
	EXPECT_EQ(labels[1]->fontSize, 20);
	EXPECT_EQ(wnd->GetSize().y, 50 + 2 * FRAME + HEADER);

	// A line that places the text puts every line there.
	WriteLayout("message.ini", "TEMPLATE = \"default\"\nSIZE = \"200\", \"0\"\nTEXT = \"3\", \"4\"\n");
	wnd = wnds->OpenWindow(WND_MESSAGE, std::string("ab\ncd"));
	ASSERT_NE(wnd, nullptr);
	for (WindowElementText* label : ElementsOf<WindowElementText>(wnd))
		EXPECT_EQ(label->GetPosition(), doPOINT(3, 4));
}

TEST_F(FactoryTest, StartWindowSitsInTheLowerLeftCornerWithFlushButtons) {
	WriteLayout("startup.ini", "TEMPLATE = \"default\"\nSIZE = \"120\", \"124\"\n"
		"BUTTON_START = \"10\", \"5\", \"100\", \"20\", \"\", \"3\"\nBUTTON_OPTIONS = \"10\", \"30\", \"100\", \"20\"\n"
		"BUTTON_HOMEPAGE = \"10\", \"55\", \"100\", \"20\"\nBUTTON_EXIT = \"10\", \"80\", \"100\", \"20\"\n");
	Window* wnd = wnds->OpenWindow(WND_STARTUP, game);
	ASSERT_NE(wnd, nullptr);
	// No title bar: the outer height is 124 + 8 = 132, so y = 600 - 132 - 100.
	EXPECT_EQ(wnd->GetSize(), doPOINT(128, 132));
	EXPECT_EQ(wnd->GetPosition(), doPOINT(100, 368));
	EXPECT_FALSE(wnd->GetCloseAbility());
	EXPECT_EQ(wnd->GetElements() & ELEMENT_HEADER, 0);
	EXPECT_EQ(wnd->title, "STARTUP");

	std::vector<WindowElementButton*> buttons = ElementsOf<WindowElementButton>(wnd);
	ASSERT_EQ(buttons.size(), 4u);
	const char* captions[] = { "Start", "Options", "Home", "Exit" };
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ(buttons[i]->text, captions[i]);
		EXPECT_EQ(buttons[i]->border, 0);
	}
	EXPECT_EQ(buttons[1]->GetPosition(), doPOINT(10, 30));

	// The first button opens the login window and a second press closes it.
	buttons[0]->func.Execute(false);
	ASSERT_EQ(Find(WND_LOGIN).size(), 1u);
	EXPECT_FALSE(CloseQueued(Find(WND_LOGIN)[0]));
	buttons[0]->func.Execute(false);
	ASSERT_EQ(Find(WND_LOGIN).size(), 1u);
	EXPECT_TRUE(CloseQueued(Find(WND_LOGIN)[0]));

	buttons[3]->func.Execute(false);
	EXPECT_TRUE(QuitPosted());
}

TEST_F(FactoryTest, CloseWindowQuitsLogsOutWithTheProtocolOfTheMomentOrGoesOn) {
	WriteLayout("close.ini", "TEMPLATE = \"default\"\nSIZE = \"400\", \"50\"\n");
	Window* wnd = wnds->OpenWindow(WND_CLOSE, game);
	ASSERT_NE(wnd, nullptr);
	EXPECT_EQ(wnd->title, "Leave");
	// Centred by difference, whatever the parity.
	EXPECT_EQ(wnd->GetPosition(), doPOINT((800 - 408) / 2, (600 - 76) / 2));

	std::vector<WindowElement*> elements = Elements(wnd);
	ASSERT_EQ(elements.size(), 4u);
	// "Leave now?" is 70 pixels: centred in the first 200 even in a window of 400.
	EXPECT_EQ(elements[0]->GetPosition(), doPOINT(65, 5));
	EXPECT_EQ(TextOf(elements[0]), "Leave now?");
	EXPECT_EQ(elements[1]->GetPosition(), doPOINT(10, 24));
	EXPECT_EQ(elements[2]->GetPosition(), doPOINT(70, 24));
	EXPECT_EQ(elements[3]->GetPosition(), doPOINT(130, 24));
	EXPECT_EQ(elements[3]->GetSize(), doPOINT(60, 20));

	// The logout goes to the protocol that exists when it is pressed.
	LogoutProtocol* relogin = new(M_PLACE) LogoutProtocol(game);
	game->SetProtocol(relogin);
	elements[2]->func.Execute(false);
	EXPECT_EQ(relogin->logouts, 1);
	EXPECT_FALSE(CloseQueued(wnd));
	game->SetProtocol(NULL);
	delete_debug(relogin, M_PLACE);
	// Without one nothing happens.
	elements[2]->func.Execute(false);

	elements[3]->func.Execute(false);
	EXPECT_TRUE(CloseQueued(wnd));
	EXPECT_FALSE(QuitPosted());

	// Enter quits like the quit button.
	wnd->ExecuteFunction();
	EXPECT_TRUE(QuitPosted());
	elements[1]->func.Execute(false);
	EXPECT_TRUE(QuitPosted());
}

namespace {

class ButtonLabelsPicture : public CataloguePicture {
protected:
	void SetUp() override {
		CataloguePicture::SetUp();
		if (HasFatalFailure())
			return;
		game->SetPlayer(&player);
		game->SetBot(&bot);
	}

	void TearDown() override {
		if (wnds)
			wnds->CloseWindows(WND_ALL, true);
		if (game) {
			game->SetBot(NULL);
			game->SetPlayer(NULL);
		}
		CataloguePicture::TearDown();
	}

	// Not cut by the containers it lies in (as the tabs past a row's end are).
	static bool WhollyShown(WindowElement* element) {
		RECT rect = ScreenRect(element);
		for (WindowElementContainer* container = element->GetParent(); container; container = container->GetParent()) {
			RECT outer = ScreenRect(container);
			if (rect.left < outer.left || rect.top < outer.top || rect.right > outer.right || rect.bottom > outer.bottom)
				return false;
		}
		return true;
	}

	// The buttons with a label that are drawn whole: a tab set shows only its active page.
	static void LabelledButtons(WindowElementContainer* container, std::vector<WindowElementButton*>& found) {
		for (WindowElement* element : container->elements) {
			if (WindowElementButton* button = dynamic_cast<WindowElementButton*>(element)) {
				if (!button->text.empty() && WhollyShown(button))
					found.push_back(button);
			}
			else if (WindowElementContainer* inner = dynamic_cast<WindowElementContainer*>(element))
				LabelledButtons(inner, found);
		}
	}

	// A label cut at a side of its button covers the frame there: every column of the
	// frame keeps, from the top to the bottom, the colour it has above the label. The
	// label itself has ink.
	void ExpectWholeLabels(Window* wnd, const std::string& what) {
		std::vector<WindowElementButton*> buttons;
		LabelledButtons(&wnd->wndContainer, buttons);
		ASSERT_FALSE(buttons.empty()) << what;
		DrawWindows();
		const TEMPLATE_Button& frame = wnd->GetWindowTemplate()->tempButton;
		for (WindowElementButton* button : buttons) {
			SCOPED_TRACE(what + ": \"" + button->text + "\" shown as \"" + button->GetCaption() + "\"");
			RECT rect = ScreenRect(button);
			int top = rect.top + frame.t_height;
			int bottom = rect.bottom - frame.b_height;
			std::vector<int> columns;
			for (int i = 0; i < frame.l_width; i++)
				columns.push_back(rect.left + i);
			for (int i = 0; i < frame.r_width; i++)
				columns.push_back(rect.right - 1 - i);
			for (int x : columns) {
				TestPixel edge = At(x, top);
				for (int y = top; y < bottom; y++)
					ASSERT_TRUE(PixelNear(x, y, edge.r, edge.g, edge.b, 20));
			}
			TestPixel face = At(rect.left + frame.l_width, top);
			int ink = 0;
			for (int y = top; y < bottom; y++)
				for (int x = rect.left + frame.l_width; x < rect.right - frame.r_width; x++)
					ink += !PixelNear(x, y, face.r, face.g, face.b, 20);
			EXPECT_GT(ink, 10);
		}
	}

	Player player;
	Bot bot;
};

}

// In English and in German no label is cut at its button's sides: it fits, or it is
// shortened and ends in "...".
TEST_P(ButtonLabelsPicture, InventoryAndBotLabelsShowWholeInEveryLanguage) {
	for (unsigned char language : { 0, 1 }) {
		Game::options.language = language;
		std::string name = (language == 0 ? "English" : "German");

		Window* inventory = wnds->OpenWindow(WND_INVENTORY, game);
		ASSERT_NE(inventory, nullptr);
		ExpectWholeLabels(inventory, name + " inventory");
		wnds->CloseWindows(WND_INVENTORY, true);

		Window* botWindow = wnds->OpenWindow(WND_BOT, game);
		ASSERT_NE(botWindow, nullptr);
		std::vector<WindowElementTab*> tabs;
		for (WindowElement* element : botWindow->wndContainer.elements)
			if (WindowElementTab* tab = dynamic_cast<WindowElementTab*>(element))
				tabs.push_back(tab);
		ASSERT_EQ(tabs.size(), 1u);
		for (int page = 1; page <= tabs[0]->GetTabsSize(); page++) {
			ASSERT_TRUE(tabs[0]->SetActiveTabByNumber(page));
			ExpectWholeLabels(botWindow, name + " bot page " + std::to_string(page));
		}
		wnds->CloseWindows(WND_BOT, true);
	}
}

INSTANTIATE_TEST_SUITE_P(Interfaces, ButtonLabelsPicture, ::testing::Values(API_OPENGL, API_DIRECT3D), RendererTestName);
