// The options panel and its toggle, the about window, and the option pages: what each
// page changes at once, the ranges its sliders keep and what is written when it closes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

#include <AL/al.h>

#include "core/realtime.h"
#include "game/channel.h"
#include "media/input.h"
#include "media/sound.h"
#include "support/catalogue_tree.h"
#include "support/sound_files.h"
#include "windows/catalogue.h"

namespace {

// The tests drive the pages without a mouse: they set an element's state, then run its function by
// hand. That way a change made by the control itself can be told apart from one made by the page's
// handler. Game::options is shared by the whole process, so a test sets the fields it depends on
// before it opens a page.
class OptionsTest : public CatalogueTest {
protected:
	void SetUp() override {
		// These lines are added before the base SetUp runs, so they are in place when it uses the
		// texts. A line with two values holds English first and German second, and
		// Game::options.language picks between them: INFO_MESSAGE_0 gives "Restart to apply" for 0
		// and "Neustart" for 1.
		texts +=
			"LANGUAGES = \"2\"\nLANGUAGE_0 = \"English\"\nLANGUAGE_1 = \"Deutsch\"\n"
			"INFO_MESSAGE_0 = \"Restart to apply\", \"Neustart\"\n"
			"OPTION_GAME = \"Game\", \"Spiel\"\nOPTION_GRAPHICS = \"Graphics\", \"Grafik\"\nOPTION_SOUND = \"Sound\", \"Ton\"\n"
			"OPTION_WINDOWS = \"Windows\", \"Fenster\"\nOPTION_ABOUT = \"About\", \"Info\"\n"
			"ABOUT_T = \"About\", \"Info\"\nABOUT_0 = \"Close\", \"Schliessen\"\n"
			"OPTGAME_T = \"Game options\", \"Spieloptionen\"\nOPTGAME_3 = \"Set\", \"Setzen\"\n"
			"GRAPHICSAPI_0 = \"OpenGL\", \"OpenGL\"\nGRAPHICSAPI_1 = \"Direct3D\", \"Direct3D\"\n";
		CatalogueTest::SetUp();
		// The language list outlives a single test, so it is cleared here and again in TearDown. A
		// list left from other texts would give the game page the wrong number of entries.
		Languages::Clear();
		// A file left in the working directory by an earlier test would spoil the checks that
		// nothing has been written yet. It is no error when there is none.
		unlink("velmora.ini");
	}

	void TearDown() override {
		// The channel list is static and its channels point at text areas the test made. Clearing
		// it here also covers a test that a failed ASSERT ended early.
		Channel::ClearChannels();
		CatalogueTest::TearDown();
		Languages::Clear();
	}

	Window* Open(WINDOW_TYPE type) {
		// EXPECT records a failure but does not stop the test, so callers still check the pointer
		// with ASSERT_NE before using it.
		Window* wnd = wnds->OpenWindow(type, game);
		EXPECT_NE(wnd, nullptr) << (int)type;
		return wnd;
	}

	// The text of the message window that opened last; empty when none is open.
	std::string LastMessage() {
		std::vector<Window*> messages = Find(WND_MESSAGE);
		if (messages.empty())
			return "";
		// The texts of all the window's elements are joined, so an exact comparison holds only
		// while the message's other elements add no text.
		std::string text;
		for (WindowElement* element : Elements(messages.back()))
			text += TextOf(element);
		return text;
	}

	// Closes a page as its close icon does: the close functions run.
	void CloseByIcon(Window* wnd) { wnds->KillWindow(wnd); }

	std::string Saved(const std::string& key) {
		// The file is read afresh on each call, so the result is what stands on disk, which may
		// differ from Game::options in memory.
		INILoader ini;
		if (!ini.OpenFile("velmora.ini"))
			return "(no file)";
		return ini.GetValue(key);
	}

	// Runs the element's function directly, with no mouse event. A check box is not flipped by
	// this, so tests call SetState first and the handler then reads that state.
	static void Click(WindowElement* element) { element->func.Execute(false); }
};

}

TEST_F(OptionsTest, PanelIsABarAboveTheScreenWithFiveLinksAndSlidesInWhenShown) {
	Window* panel = Open(WND_OPTIONS);
	ASSERT_NE(panel, nullptr);
	// One text line and the frame, no header; as wide as the screen, the height fixed.
	EXPECT_EQ(panel->GetSize(), doPOINT(800, 14 + 2 * FRAME));
	// The panel starts just out of sight: with a frame of 4 its height is 14 + 8 = 22, so its top
	// is at -22.
	EXPECT_EQ(panel->GetPosition(), doPOINT(0, -(14 + 2 * FRAME)));
	EXPECT_EQ(panel->minWidth, 0);
	EXPECT_EQ(panel->maxWidth, 0);
	EXPECT_EQ(panel->minHeight, 14 + 2 * FRAME);
	EXPECT_EQ(panel->maxHeight, 14 + 2 * FRAME);
	EXPECT_FALSE(panel->GetCloseAbility());
	EXPECT_TRUE(panel->alwaysActive);
	EXPECT_EQ(panel->GetElements() & ELEMENT_HEADER, 0);

	std::vector<WindowElementLink*> links = ElementsOf<WindowElementLink>(panel);
	ASSERT_EQ(links.size(), 5u);
	const char* names[5] = { "Game", "Graphics", "Sound", "Windows", "About" };
	for (int i = 0; i < 5; i++) {
		EXPECT_EQ(links[i]->GetPosition(), doPOINT(80 * i, 0)) << i;
		EXPECT_EQ(links[i]->GetSize(), doPOINT(80, 16)) << i;
		EXPECT_EQ(links[i]->GetText().text, names[i]);
	}

	// Nobody cleared its "shown" flag: it comes down by itself, 2 pixels a 16 ms frame.
	Mouse mouse;
	Keyboard keyboard;
	RealTime clock;
	// The first call gives the clock its starting point and the second makes the frame 1016 - 1000
	// = 16 ms long.
	clock.Calculate(1000, 1000);
	clock.Calculate(1016, 1016);
	wnds->CheckAnimations(mouse, keyboard, clock);
	// One frame moves the panel from -22 to -20.
	EXPECT_EQ(panel->posY, -20);

	// The layout file may place a link elsewhere.
	WriteLayout("options.ini", "TEMPLATE = \"default\"\nLINK_ABOUT = \"400\", \"0\", \"100\"\n");
	Window* moved = Open(WND_OPTIONS);
	ASSERT_NE(moved, nullptr);
	WindowElementLink* about = ElementsOf<WindowElementLink>(moved)[4];
	// The three layout values are x, y and width. The height is not among them and stays 16.
	EXPECT_EQ(about->GetPosition(), doPOINT(400, 0));
	EXPECT_EQ(about->GetSize(), doPOINT(100, 16));
}

TEST_F(OptionsTest, StartWindowsOptionsButtonTogglesThePanelUnlessTheCloseWindowIsOpen) {
	Window* panel = Open(WND_OPTIONS);
	ASSERT_NE(panel, nullptr);
	// The minimize ability serves as the panel's "shown" flag, so clearing it here starts the test
	// with a hidden panel.
	panel->SetMinimizeAbility(false);
	Window* start = Open(WND_STARTUP);
	ASSERT_NE(start, nullptr);
	WindowElementButton* options = ElementsOf<WindowElementButton>(start)[1];

	Click(options);
	EXPECT_TRUE(panel->GetMinimizeAbility());
	// Showing the panel also moves it to the end of the window list, behind the start window that
	// was opened after it.
	EXPECT_EQ(wnds->GetWindowsList().back(), panel);

	// A menu opened from the panel goes when the panel hides.
	Window* menu = new(M_PLACE) Window(WND_MENU, 0, 0, NULL);
	wnds->AddWindow(menu);
	Click(options);
	EXPECT_FALSE(panel->GetMinimizeAbility());
	EXPECT_TRUE(CloseQueued(menu));
	EXPECT_NE(wnds->GetWindowsList().back(), panel);

	Window* closeWindow = Open(WND_CLOSE);
	ASSERT_NE(closeWindow, nullptr);
	Click(options);
	// While the close window is open the button does nothing, so the panel stays hidden.
	// KillWindow removes that window at once instead of queueing it, which is why the very next
	// click works again.
	EXPECT_FALSE(panel->GetMinimizeAbility());
	wnds->KillWindow(closeWindow);
	Click(options);
	EXPECT_TRUE(panel->GetMinimizeAbility());
}

TEST_F(OptionsTest, LinksReplaceTheirPageAndTheWindowsLinkWaitsForTheGame) {
	Window* panel = Open(WND_OPTIONS);
	ASSERT_NE(panel, nullptr);
	std::vector<WindowElementLink*> links = ElementsOf<WindowElementLink>(panel);

	// Links 0 and 3 are left out: Game opens a menu instead of a page, and Windows is checked
	// separately below.
	struct Case { int link; WINDOW_TYPE type; };
	for (Case c : { Case{ 1, WND_OPTGRAPHIC }, Case{ 2, WND_OPTSOUND }, Case{ 4, WND_ABOUT } }) {
		Click(links[c.link]);
		Click(links[c.link]);
		std::vector<Window*> pages = Find(c.type);
		// The second click queues the first page for closing and opens another. Nothing runs the
		// queue here, so both are still found, the older one first.
		ASSERT_EQ(pages.size(), 2u) << c.link;
		EXPECT_TRUE(CloseQueued(pages[0])) << c.link;
		EXPECT_FALSE(CloseQueued(pages[1])) << c.link;
	}

	size_t before = wnds->GetWindowsList().size();
	Click(links[3]);
	// The total count is compared, so a window of any type opened by the link would be noticed.
	EXPECT_EQ(wnds->GetWindowsList().size(), before);
}

TEST_F(OptionsTest, AboutWindowNamesTheClientAndItsMaker) {
	Window* about = Open(WND_ABOUT);
	ASSERT_NE(about, nullptr);
	EXPECT_EQ(about->title, "About");
	EXPECT_EQ(about->GetSize(), doPOINT(300 + 2 * FRAME, 120 + 2 * FRAME + HEADER));
	// With a frame of 4 and a header of 18 the window is 308 by 146, which centres it at 246, 227
	// on the 800 by 600 screen.
	EXPECT_EQ(about->GetPosition(), doPOINT((800 - 308) / 2, (600 - 146) / 2));
	EXPECT_EQ(about->minWidth, about->maxWidth);

	std::vector<WindowElement*> elements = Elements(about);
	ASSERT_EQ(elements.size(), 6u);
	EXPECT_NE(dynamic_cast<WindowElementImage*>(elements[0]), nullptr);
	EXPECT_EQ(TextOf(elements[1]), "Velmora v0.6.2a");
	EXPECT_EQ(TextOf(elements[2]), "Torvane Company");
	WindowElementLink* link = dynamic_cast<WindowElementLink*>(elements[3]);
	ASSERT_NE(link, nullptr);
	EXPECT_EQ(link->GetText().text, APP_WEBSITE);
	// Measured in the template's font: 7 pixels a character at size 14.
	EXPECT_EQ(link->GetSize().x, 7 * (int)std::string(APP_WEBSITE).size());
	EXPECT_EQ(link->GetPosition(), doPOINT(90, 40));
	EXPECT_EQ(TextOf(elements[4]), APP_RIGHTS);
	EXPECT_EQ(TextOf(elements[5]), "Close");

	Click(elements[5]);
	EXPECT_TRUE(CloseQueued(about));
}

TEST_F(OptionsTest, GamePageChangesBoxesAtOnceAndTheLanguageOnSet) {
	// The page takes its boxes and its language from these fields when it is built, so they are
	// set before it opens.
	Game::options.autoUpdate = true;
	Game::options.classicControls = false;
	Game::options.language = 0;

	Window* page = Open(WND_OPTGAME);
	ASSERT_NE(page, nullptr);
	EXPECT_EQ(page->minWidth, page->maxWidth);
	std::vector<WindowElementCheckBox*> boxes = ElementsOf<WindowElementCheckBox>(page);
	ASSERT_EQ(boxes.size(), 2u);
	EXPECT_TRUE(boxes[0]->GetState());
	EXPECT_FALSE(boxes[1]->GetState());
	WindowElementMemo* memo = ElementsOf<WindowElementMemo>(page)[0];
	ASSERT_EQ(memo->GetOptionsSize(), 2);
	EXPECT_EQ(memo->GetOption(), 0);

	// A box takes effect in memory at once; the close icon writes nothing.
	boxes[0]->SetState(false);
	Click(boxes[0]);
	boxes[1]->SetState(true);
	Click(boxes[1]);
	EXPECT_FALSE(Game::options.autoUpdate);
	EXPECT_TRUE(Game::options.classicControls);
	CloseByIcon(page);
	// KillWindow does run the close functions, but unlike the other option pages this one saves
	// only from its Set button.
	EXPECT_EQ(Saved("AUTOUPDATE"), "(no file)");

	// Set: the message in the language still in force, the new language, the file written.
	page = Open(WND_OPTGAME);
	ASSERT_NE(page, nullptr);
	memo = ElementsOf<WindowElementMemo>(page)[0];
	memo->SetOption(1, false);
	Click(ElementsOf<WindowElementButton>(page)[0]);
	EXPECT_EQ(LastMessage(), "Restart to apply");
	EXPECT_EQ(Game::options.language, 1);
	EXPECT_TRUE(CloseQueued(page));
	EXPECT_EQ(Saved("LANGUAGE"), "1");
	// Set saves the options as a whole, so the box cleared on the earlier page reaches the file
	// together with the language.
	EXPECT_EQ(Saved("AUTOUPDATE"), "0");

	// Enter applies the language without writing it; the menu's Game row gives a fresh page.
	game->onMakeAction(wnds, NULL, ACTION_GAME, NULL);
	std::vector<Window*> pages = Find(WND_OPTGAME);
	// The two pages are the one Set merely queued for closing and the fresh one. The very first
	// page was killed outright and is gone.
	ASSERT_EQ(pages.size(), 2u);
	EXPECT_TRUE(CloseQueued(pages[0]));
	page = pages[1];
	memo = ElementsOf<WindowElementMemo>(page)[0];
	EXPECT_EQ(memo->GetOption(), 1);
	memo->SetOption(0, false);
	page->ExecuteFunction();
	// Language 1 was still in force when the message was made, so it is German although the choice
	// is English.
	EXPECT_EQ(LastMessage(), "Neustart");
	EXPECT_EQ(Game::options.language, 0);
	// Memory now holds 0 while the file keeps the 1 that Set wrote.
	EXPECT_EQ(Saved("LANGUAGE"), "1");
}

TEST_F(OptionsTest, GamePageWithoutLanguagesSetsTheFirst) {
	// The texts are replaced, written out again, and both caches cleared, so the page is built
	// from a file that has no LANGUAGES line.
	texts = "OPTGAME_T = \"Game options\"\n";
	WriteTestFile("text.ini", texts);
	Text::Clear();
	Languages::Clear();
	// An index with no language behind it: the list is empty, so Set has no entry to store and
	// falls back to 0.
	Game::options.language = 3;

	Window* page = Open(WND_OPTGAME);
	ASSERT_NE(page, nullptr);
	WindowElementMemo* memo = ElementsOf<WindowElementMemo>(page)[0];
	EXPECT_EQ(memo->GetOptionsSize(), 0);
	Click(ElementsOf<WindowElementButton>(page)[0]);
	EXPECT_EQ(Game::options.language, 0);
}

TEST_F(OptionsTest, SlidersKeepTheirRangesAndWriteTheirOption) {
	// The slider number counts the scroll bars of its page, and the field is the option byte that
	// slider is bound to.
	struct Case { WINDOW_TYPE page; size_t slider; uint8_t* field; int low; int high; };
	Options& o = Game::options;
	const Case cases[] = {
		{ WND_OPTTEXT, 0, &o.textSize, 10, 28 },
		{ WND_OPTTEXT, 1, &o.flyingSpeed, 0, 100 },
		{ WND_OPTTEXT, 2, &o.disappearingSpeed, 0, 100 },
		{ WND_OPTGRAPHIC, 0, &o.limitFPS, 10, 200 },
		{ WND_OPTGRAPHIC, 1, &o.ambientLight, 0, 50 },
		{ WND_OPTSOUND, 0, &o.musicGain, 0, 100 },
		{ WND_OPTSOUND, 1, &o.soundGain, 0, 100 },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(std::to_string((int)c.page) + "/" + std::to_string(c.slider));
		Window* page = Open(c.page);
		ASSERT_NE(page, nullptr);
		WindowElementScrollBar* slider = ElementsOf<WindowElementScrollBar>(page)[c.slider];
		// No handler is run in this loop: SetValue alone has to reach the option. For the text
		// size, -5 becomes 10, 1000 becomes 28, and 11 stays 11.
		slider->SetValue(-5.0f);
		EXPECT_EQ(*c.field, c.low);
		slider->SetValue(1000.0f);
		EXPECT_EQ(*c.field, c.high);
		slider->SetValue((float)(c.low + 1));
		EXPECT_EQ(*c.field, c.low + 1);
		// The caption beside it shows the live value.
		WindowElementText* caption = ElementsOf<WindowElementText>(page)[c.page == WND_OPTGRAPHIC ? c.slider + 1 : c.slider];
		// The graphics page has one more text ahead of its sliders' captions, so slider 0 goes
		// with text 1 there. On the other pages the two numbers agree.
		EXPECT_EQ(caption->GetValueText(), std::to_string(c.low + 1));
		// Killing the page runs its close function, which saves. The last value set was low + 1,
		// hence 10 + 1 = 11 for TEXTSIZE and FPSLIMIT and 0 + 1 = 1 for SOUND below.
		wnds->KillWindow(page);
	}
	// Each page wrote the options when it closed.
	EXPECT_EQ(Saved("TEXTSIZE"), "11");
	EXPECT_EQ(Saved("FPSLIMIT"), "11");
	EXPECT_EQ(Saved("SOUND"), "1");
}

TEST_F(OptionsTest, MusicSliderSetsTheVolumeOfThePlayingTuneAtOnce) {
	// 0x80 is the midpoint of unsigned 8-bit sound, so the tune is silent; 800 samples at 8000 a
	// second last a tenth of a second.
	WriteTestFile("data/sounds/background0.wav", WAVHeader(1, 8, 8000, 800) + std::string(800, '\x80'));
	Game::dataLocation = "./data";
	SFX_System sfx;
	ASSERT_TRUE(sfx.IsEnabled());
	game->SetSFX(&sfx);
	sfx.PlayBackgroundSound(SAMPLE_BACKGROUND, 0);
	ASSERT_TRUE(sfx.GetBackgroundSound()->IsPlaying());

	Window* page = Open(WND_OPTSOUND);
	ASSERT_NE(page, nullptr);
	WindowElementScrollBar* music = ElementsOf<WindowElementScrollBar>(page)[0];
	for (int volume : { 40, 0, 100 }) {
		music->SetValue((float)volume);
		// SetValue changes the option; the handler run here passes it on to the playing source, 40
		// becoming a gain of 0.4.
		Click(music);
		// The -1 cannot match an expected gain, so a query that fails and leaves the variable
		// alone fails the check.
		float gain = -1.0f;
		alGetSourcef(sfx.GetBackgroundSound()->GetSource(), AL_GAIN, &gain);
		EXPECT_FLOAT_EQ(gain, volume / 100.0f) << volume;
	}

	CloseByIcon(page);
	EXPECT_EQ(Saved("MUSIC"), "100");
	// The game holds a plain pointer to the local sound system, so it is taken back before that
	// object goes out of scope.
	game->SetSFX(NULL);
	sfx.StopBackgroundSound();
	Game::dataLocation = "";
}

TEST_F(OptionsTest, TextSizeReachesTheChannelsTabsButNotPrivateOnes) {
	struct Tab { uint16_t id; const char* name; bool isPrivate; WindowElementTextarea* area; };
	std::vector<Tab> tabs = { { 0xFFFE, "Default", false, nullptr }, { 0xFFFD, "Server Log", false, nullptr },
		{ 0xFFFC, "NPCs", false, nullptr }, { 5, "Trade", false, nullptr }, { 0xFFFF, "Bob", true, nullptr } };
	// This window is never added to the window list, so the test has to delete it itself at the
	// end.
	Window* console = new(M_PLACE) Window(WND_CUSTOM, 0, 0, NULL);
	for (Tab& tab : tabs) {
		tab.area = new(M_PLACE) WindowElementTextarea;
		tab.area->Create(0, 0, 0, 100, 100, false, true, NULL);
		tab.area->SetFontSize(14);
		console->AddElement(tab.area);
		Channel* channel = new(M_PLACE) Channel(tab.id, tab.name);
		channel->SetTextarea(tab.area);
		Channel::AddChannel(channel, tab.isPrivate);
	}

	Game::options.textSize = 14;
	Window* page = Open(WND_OPTTEXT);
	ASSERT_NE(page, nullptr);
	WindowElementScrollBar* size = ElementsOf<WindowElementScrollBar>(page)[0];
	size->SetValue(28.0f);
	Click(size);
	for (const Tab& tab : tabs)
		EXPECT_EQ(tab.area->fontSize, tab.isPrivate ? 14 : 28) << tab.name;

	// A size loaded from a file edited by hand is kept in range before it is used.
	Game::options.textSize = 254;
	// The option was changed behind the slider's back, so this shows that the handler checks the
	// range itself: 254 is cut to 28, logged, and only then given to the tabs.
	Click(size);
	EXPECT_EQ(Game::options.textSize, 28);
	EXPECT_EQ(log.Count("Option TEXTSIZE 254 is out of its range 10 to 28"), 1);
	EXPECT_EQ(tabs[0].area->fontSize, 28);

	CloseByIcon(page);
	EXPECT_EQ(Saved("TEXTSIZE"), "28");
	// The channels point at text areas inside the console window, so they go before the window is
	// deleted.
	Channel::ClearChannels();
	delete_debug(console, M_PLACE);
}

TEST_F(OptionsTest, GraphicsPageAppliesEveryControlAndAsksForARestartOnlyForANewInterface) {
	Game::options.graphicsAPI = API_DIRECT3D;
	Game::options.showNames = true;
	Game::options.showBars = true;

	Window* page = Open(WND_OPTGRAPHIC);
	ASSERT_NE(page, nullptr);
	WindowElementList* api = ElementsOf<WindowElementList>(page)[0];
	ASSERT_EQ(api->GetOptionsSize(), 2);
	// The list's entry numbers are the interface constants themselves: 0 is OpenGL and 1 is
	// Direct3D.
	EXPECT_EQ(api->GetOption(), API_DIRECT3D);
	std::vector<WindowElementCheckBox*> boxes = ElementsOf<WindowElementCheckBox>(page);
	ASSERT_EQ(boxes.size(), 6u);

	// Choosing the list entry runs the page's handler.
	api->SetOption((uint16_t)API_OPENGL);
	EXPECT_EQ(Game::options.graphicsAPI, API_OPENGL);
	EXPECT_EQ(Find(WND_MESSAGE).size(), 1u);

	// Any box applies the whole page: the names box was unchecked without a click.
	boxes[0]->SetState(false);
	boxes[1]->SetState(false);
	Click(boxes[1]);
	EXPECT_FALSE(Game::options.showNames);
	EXPECT_FALSE(Game::options.showBars);
	// The handler stores the interface again as well, but it has not changed, so no second message
	// opens.
	EXPECT_EQ(Find(WND_MESSAGE).size(), 1u);

	// The frame-rate slider's handler keeps a loaded limit in range.
	Game::options.limitFPS = 3;
	Click(ElementsOf<WindowElementScrollBar>(page)[0]);
	EXPECT_EQ(Game::options.limitFPS, 10);

	CloseByIcon(page);
	EXPECT_EQ(Saved("GRAPHICSAPI"), "0");
	EXPECT_EQ(Saved("SHOWNAMES"), "0");

	// A stored interface past the list shows its last entry; the first handler stores it.
	Game::options.graphicsAPI = 2;
	page = Open(WND_OPTGRAPHIC);
	ASSERT_NE(page, nullptr);
	EXPECT_EQ(ElementsOf<WindowElementList>(page)[0]->GetOption(), 1);
	Click(ElementsOf<WindowElementCheckBox>(page)[0]);
	// The page shows entry 1 for the stored 2. Any handler stores what the list shows, and as 1
	// differs from 2 this counts as a new interface and brings the second message.
	EXPECT_EQ(Game::options.graphicsAPI, API_DIRECT3D);
	EXPECT_EQ(Find(WND_MESSAGE).size(), 2u);
}

TEST_F(OptionsTest, StretchBoxLimitsTheGameViewTo352Pixels) {
	WindowTemplate* skin = wnds->GetWindowTemplate("classic", "default");
	// One view is taller than the limit and is cut to it; the other is already below 352 and must
	// not be stretched up to it.
	struct Case { int innerHeight; int expected; };
	for (Case c : { Case{ 500, 352 }, Case{ 300, 300 } }) {
		SCOPED_TRACE(c.innerHeight);
		Window* view = new(M_PLACE) Window(WND_GAME, 0, 0, skin);
		view->SetMaxSize(0, 0);
		view->SetSize(480 + 2 * FRAME, c.innerHeight + 2 * FRAME + HEADER);
		wnds->AddWindow(view);
		game->SetWindowGame(view);

		Game::options.dontStrech = false;
		Window* page = Open(WND_OPTGRAPHIC);
		ASSERT_NE(page, nullptr);
		WindowElementCheckBox* strech = ElementsOf<WindowElementCheckBox>(page)[2];
		strech->SetState(true);
		Click(strech);
		EXPECT_TRUE(Game::options.dontStrech);
		// GetSize(true) leaves out the frame and header, while maxHeight includes them: 352 + 8 +
		// 18 = 378.
		EXPECT_EQ(view->GetSize(true).y, c.expected);
		EXPECT_EQ(view->maxHeight, 352 + 2 * FRAME + HEADER);
		EXPECT_EQ(view->maxWidth, 0xFFFF);

		// Clearing the box keeps the limit.
		strech->SetState(false);
		Click(strech);
		EXPECT_EQ(view->maxHeight, 352 + 2 * FRAME + HEADER);
		view->SetSize(480 + 2 * FRAME, 900);
		// The 900 asked for is an outer height; it is held to 378, which leaves 352 inside.
		EXPECT_EQ(view->GetSize(true).y, 352);

		// The game must let go of the view before the view is killed, or it would keep a dangling
		// pointer.
		game->SetWindowGame(NULL);
		wnds->KillWindow(page);
		wnds->KillWindow(view);
	}
}

TEST_F(OptionsTest, WindowsPageStoresBothBoxesAndTogglesTheTemplatePage) {
	Game::options.fixedPositions = false;
	Game::options.fadeOutInactive = false;
	Window* page = Open(WND_OPTWINDOWS);
	ASSERT_NE(page, nullptr);
	std::vector<WindowElementCheckBox*> boxes = ElementsOf<WindowElementCheckBox>(page);
	ASSERT_EQ(boxes.size(), 2u);
	boxes[0]->SetState(true);
	boxes[1]->SetState(true);
	// Only the second box is clicked, yet both options change, because the handler stores the two
	// together.
	Click(boxes[1]);
	EXPECT_TRUE(Game::options.fixedPositions);
	EXPECT_TRUE(Game::options.fadeOutInactive);

	WindowElementButton* templates = ElementsOf<WindowElementButton>(page)[0];
	Click(templates);
	ASSERT_EQ(Find(WND_OPTTEMPLATES).size(), 1u);
	Click(templates);
	// The second click queues the template page for closing instead of opening another, and it can
	// still be found until the queue runs.
	EXPECT_TRUE(CloseQueued(Find(WND_OPTTEMPLATES)[0]));

	CloseByIcon(page);
	EXPECT_EQ(Saved("FIXEDPOSITIONS"), "1");
	EXPECT_EQ(Saved("FADEOUTINACTIVE"), "1");
}

TEST_F(OptionsTest, TemplatePageSetsTheChosenGroupForTheNextStart) {
	// A single template is enough to make "dark" a group of its own, which the page lists after
	// "classic".
	WindowTemplate* dark = new(M_PLACE) WindowTemplate;
	dark->templateName = "default";
	wnds->AddWindowTemplate("dark", dark);
	Game::options.templatesGroup = "classic";

	Window* page = Open(WND_OPTTEMPLATES);
	ASSERT_NE(page, nullptr);
	WindowElementMemo* memo = ElementsOf<WindowElementMemo>(page)[0];
	ASSERT_EQ(memo->GetOptionsSize(), 2);
	EXPECT_EQ(memo->GetOption(), 0);

	memo->SetOption(1, false);
	Click(ElementsOf<WindowElementButton>(page)[0]);
	EXPECT_EQ(Game::options.templatesGroup, "dark");
	EXPECT_EQ(LastMessage(), "Restart to apply");
	EXPECT_TRUE(CloseQueued(page));
	// The page is still open: nothing written until it closes.
	EXPECT_EQ(Saved("TEMPLATESGROUP"), "(no file)");
	// Set only queued the page, and saving belongs to its close function, which KillWindow runs
	// here.
	CloseByIcon(page);
	EXPECT_EQ(Saved("TEMPLATESGROUP"), "dark");

	// Windows built from now on come from the new group, which has no layout files here.
	EXPECT_EQ(wnds->OpenWindow(WND_OPTTEMPLATES, game), nullptr);

	// Enter does the same as the button.
	Game::options.templatesGroup = "classic";
	page = Open(WND_OPTTEMPLATES);
	ASSERT_NE(page, nullptr);
	memo = ElementsOf<WindowElementMemo>(page)[0];
	memo->SetOption("dark", false);
	page->ExecuteFunction();
	EXPECT_EQ(Game::options.templatesGroup, "dark");
	EXPECT_TRUE(CloseQueued(page));
}

TEST_F(OptionsTest, CheckOptionsKeepsEveryPageValueInItsRange) {
	struct Case { std::function<void()> set; std::function<bool()> kept; const char* logged; };
	Options& o = Game::options;
	// Numbers with a range are moved to the nearer end, as 250 to 200. Choices fall back to a
	// fixed value instead: language 9 becomes 0, not the last language 1, interface 7 becomes
	// Direct3D, and a group name that holds a path becomes "classic".
	const Case cases[] = {
		{ [&]() { o.limitFPS = 0; }, [&]() { return o.limitFPS == 10; }, "FPSLIMIT 0" },
		{ [&]() { o.limitFPS = 250; }, [&]() { return o.limitFPS == 200; }, "FPSLIMIT 250" },
		{ [&]() { o.ambientLight = 51; }, [&]() { return o.ambientLight == 50; }, "AMBIENT 51" },
		{ [&]() { o.textSize = 9; }, [&]() { return o.textSize == 10; }, "TEXTSIZE 9" },
		{ [&]() { o.flyingSpeed = 101; }, [&]() { return o.flyingSpeed == 100; }, "FLYINGSPEED 101" },
		{ [&]() { o.disappearingSpeed = 255; }, [&]() { return o.disappearingSpeed == 100; }, "DISAPPEARINGSPEED 255" },
		{ [&]() { o.musicGain = 200; }, [&]() { return o.musicGain == 100; }, "MUSIC 200" },
		{ [&]() { o.soundGain = 101; }, [&]() { return o.soundGain == 100; }, "SOUND 101" },
		{ [&]() { o.graphicsAPI = 7; }, [&]() { return o.graphicsAPI == API_DIRECT3D; }, "GRAPHICSAPI 7" },
		{ [&]() { o.language = 9; }, [&]() { return o.language == 0; }, "LANGUAGE 9" },
		{ [&]() { o.templatesGroup = "../up"; }, [&]() { return o.templatesGroup == "classic"; }, "TEMPLATESGROUP \"../up\"" },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.logged);
		// All options are copied and put back around each case, so just one value is wrong at a
		// time and the log count belongs to that value.
		Options saved = Game::options;
		c.set();
		EXPECT_TRUE(Game::CheckOptions());
		EXPECT_TRUE(c.kept());
		EXPECT_EQ(log.Count(std::string("Option ") + c.logged), 1);
		Game::options = saved;
	}
	// Values at the ends of their ranges stay as they are.
	o.limitFPS = 200;
	o.textSize = 10;
	o.language = 1;
	// False means nothing had to be changed. This relies on the cases above having restored the
	// other options.
	EXPECT_FALSE(Game::CheckOptions());
	EXPECT_EQ(o.limitFPS, 200);
	EXPECT_EQ(o.textSize, 10);
	EXPECT_EQ(o.language, 1);
}
