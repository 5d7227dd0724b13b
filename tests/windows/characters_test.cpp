// The character list with its premium line, and the queue window whose timer tries
// to enter the game again.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/realtime.h"
#include "support/catalogue_tree.h"

namespace {

Character MakeCharacter(std::string name, std::string world) {
	Character character;
	character.name = name;
	character.serv = world;
	return character;
}

// Every test starts with the clock at 1000000 ms, so an expected stop time can be worked out as
// that value plus the wait.
class CharactersTest : public CatalogueTest {
protected:
	void SetUp() override {
		CatalogueTest::SetUp();
		SetClock(1000000);
	}

	void SetClock(time_lt ms) {
		// Both arguments get the same value. The object is not handed to any window, yet the queue
		// timer's stop time follows what is set here, so moving the clock is enough to end a wait
		// without really waiting.
		clock.Calculate(ms, ms);
	}

	// Waits until the timer has handed its action to the main thread, or a second passes.
	static bool WaitForTask() {
		// 200 rounds of 5 ms give the one second; the loop ends early as soon as a task is queued.
		for (int i = 0; i < 200 && Game::taskManager.GetSize() == 0; i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		return Game::taskManager.GetSize() > 0;
	}

	Window* OpenQueue(std::string text, uint8_t seconds) {
		return wnds->OpenWindow(WND_QUEUE, game, text, seconds);
	}

	RealTime clock;
};

}

TEST_F(CharactersTest, RowsNameTheWorldAndTheLastCharacterIsChosen) {
	game->AddCharacter(MakeCharacter("Knight", "Alpha"));
	game->AddCharacter(MakeCharacter("Druid", "Beta"));

	// Each case pairs the character chosen last with the row that must be selected; when name and
	// world match no row together, row 0 is taken.
	struct Case { Character last; int row; };
	const Case cases[] = {
		{ MakeCharacter("Druid", "Beta"), 1 },
		// The same name on another world is another character.
		{ MakeCharacter("Druid", "Gamma"), 0 },
		{ Character(), 0 },
	};
	for (const Case& c : cases) {
		// The last character has to be set before the window opens, because the selection is
		// checked right after opening.
		game->SetCharacter(c.last);
		Window* wnd = wnds->OpenWindow(WND_CHARACTERSLIST, game);
		ASSERT_NE(wnd, nullptr);
		EXPECT_EQ(wnd->title, "Characters");
		WindowElementMemo* memo = ElementsOf<WindowElementMemo>(wnd)[0];
		std::list<TextString> rows = memo->GetElements();
		ASSERT_EQ(rows.size(), 2u);
		EXPECT_EQ(rows.front().text, "Knight (Alpha)");
		EXPECT_EQ(rows.back().text, "Druid (Beta)");
		EXPECT_EQ(memo->GetOption(), c.row) << c.last.name << " " << c.last.serv;
		// The list has the keyboard, also when the window becomes active again.
		EXPECT_EQ(wnd->GetActiveElement(), memo);
		// Takes the keyboard away first, so that the next check can only pass if ActivateFunction
		// gives it back to the list.
		wnd->SetActiveElement(NULL);
		wnd->ActivateFunction();
		EXPECT_EQ(wnd->GetActiveElement(), memo);
		wnds->KillWindow(wnd);
	}
}

TEST_F(CharactersTest, PremiumLineFollowsThePremiumDays) {
	// The layout colours the account line "0 0 1 1", which is green 0 and blue 1. The premium
	// colour differs in both channels, so the two checks below tell a recoloured line from an
	// untouched one.
	WriteLayout("characterslist.ini", "TEMPLATE = \"default\"\nSIZE = \"300\", \"230\"\nMEMO_LIST = \"5\", \"5\", \"290\", \"190\"\n"
		"TEXT_ACCOUNT = \"5\", \"206\", , , , , \"0 0 1 1\"\nBUTTON_LOGIN = \"215\", \"205\", \"80\", \"20\"\n");
	struct Case { uint16_t days; std::string text; float green, blue; };
	// 65535 is the largest value of the 16-bit day count and reads as endless premium, not as a
	// number of days.
	const Case cases[] = {
		{ 30, "Premium days: 30", 1.0f, 0.3f },
		{ 65535, "Premium forever", 1.0f, 0.3f },
		// Without premium the line keeps the layout's colour.
		{ 0, "Free account", 0.0f, 1.0f },
	};
	for (const Case& c : cases) {
		Host host;
		host.PACC = c.days;
		game->SetHost(host);
		Window* wnd = wnds->OpenWindow(WND_CHARACTERSLIST, game);
		ASSERT_NE(wnd, nullptr);
		WindowElementText* line = ElementsOf<WindowElementText>(wnd)[0];
		EXPECT_EQ(line->GetText().text, c.text);
		EXPECT_FLOAT_EQ(line->color.g, c.green) << c.days;
		EXPECT_FLOAT_EQ(line->color.b, c.blue) << c.days;
		wnds->KillWindow(wnd);
	}
}

TEST_F(CharactersTest, LargerWindowGrowsTheListAndKeepsTheBottomRowInPlace) {
	Window* wnd = wnds->OpenWindow(WND_CHARACTERSLIST, game);
	ASSERT_NE(wnd, nullptr);
	EXPECT_EQ(wnd->maxWidth, 65535);
	// The indices below rely on the order of the elements: the list, the premium line, then the
	// button.
	std::vector<WindowElement*> elements = Elements(wnd);
	ASSERT_EQ(elements.size(), 3u);
	POINT listSize = elements[0]->GetSize();
	POINT premium = elements[1]->GetPosition();
	POINT button = elements[2]->GetPosition();
	EXPECT_EQ(TextOf(elements[2]), "Play");

	POINT size = wnd->GetSize();
	// Growing by 40 and 30 stretches the list both ways, moves the premium line down only, and
	// moves the button right and down, so it stays in its corner.
	wnd->SetSize(size.x + 40, size.y + 30);
	EXPECT_EQ(elements[0]->GetSize(), doPOINT(listSize.x + 40, listSize.y + 30));
	EXPECT_EQ(elements[1]->GetPosition(), doPOINT(premium.x, premium.y + 30));
	EXPECT_EQ(elements[2]->GetPosition(), doPOINT(button.x + 40, button.y + 30));

	// It does not get smaller than it opened.
	wnd->SetSize(10, 10);
	EXPECT_EQ(wnd->GetSize(), size);
}

TEST_F(CharactersTest, QueueTextStandsOverItsTimerAndTheWindowEndsBelowIt) {
	// The layout gives height 0 and puts the timer at y 0; both are replaced by values that follow
	// from the number of text lines.
	WriteLayout("queue.ini", "TEMPLATE = \"default\"\nSIZE = \"300\", \"0\"\nTIMER = \"0\", \"0\", \"280\", \"14\"\n");
	Window* wnd = OpenQueue("You are number 3.\nPlease wait.", 60);
	ASSERT_NE(wnd, nullptr);
	EXPECT_EQ(wnd->title, "Queue");
	std::vector<WindowElementText*> labels = ElementsOf<WindowElementText>(wnd);
	ASSERT_EQ(labels.size(), 2u);
	// Lines are 14 apart, so the first stands at 5 and the second at 5 + 14 = 19. It ends at 33,
	// and 5 more give the block's 38.
	EXPECT_EQ(labels[1]->GetPosition().y, 19);
	std::vector<WindowElementTimer*> timers = ElementsOf<WindowElementTimer>(wnd);
	ASSERT_EQ(timers.size(), 1u);
	// Two lines at 14: the text block is 38 high, the timer under it, the window 10 further.
	EXPECT_EQ(timers[0]->GetPosition(), doPOINT(0, 38));
	EXPECT_EQ(wnd->GetSize(), doPOINT(300 + 2 * FRAME, 62 + 2 * FRAME + HEADER));
	EXPECT_EQ(Elements(wnd).back(), timers[0]);
	// The clock stands at 1000000 and the wait is 60 seconds: 1000000 + 60 * 1000 = 1060000.
	EXPECT_EQ(timers[0]->GetStopTime(), 1060000u);
	EXPECT_TRUE(timers[0]->lockWidth);
}

TEST_F(CharactersTest, QueueTimerTriesOnceOnTheMainThreadWhenTheWaitIsOver) {
	Window* wnd = OpenQueue("Wait", 10);
	ASSERT_NE(wnd, nullptr);
	// Halfway through the wait, which ends at 1010000. The real sleep after it gives the timer's
	// thread time to look at the clock; without it an early firing could go unnoticed.
	SetClock(1005000);
	std::this_thread::sleep_for(std::chrono::milliseconds(120));
	EXPECT_EQ(Game::taskManager.GetSize(), 0);

	SetClock(1010000);
	ASSERT_TRUE(WaitForTask());
	// The clock stays past the stop time during this sleep, so a timer that fired repeatedly would
	// have queued a second task.
	std::this_thread::sleep_for(std::chrono::milliseconds(120));
	EXPECT_EQ(Game::taskManager.GetSize(), 1);
	// Nothing happened on the timer's thread.
	EXPECT_TRUE(Find(WND_MESSAGE).empty());

	// The attempt itself runs here, on the test's own thread: the state changes, the queue window
	// is marked for closing and the "Connecting" message opens.
	Game::ExecuteTasks();
	EXPECT_EQ(game->GetGameState(), GAME_LOGGEDTOSERVER);
	EXPECT_TRUE(CloseQueued(wnd));
	ASSERT_EQ(Find(WND_MESSAGE).size(), 1u);
	EXPECT_EQ(TextOf(Elements(Find(WND_MESSAGE)[0])[0]), "Connecting");
	EXPECT_EQ(Game::taskManager.GetSize(), 0);
}

TEST_F(CharactersTest, QueueWindowClosedBeforeTheAttemptCancelsIt) {
	// Closed while waiting: the timer never fires.
	Window* wnd = OpenQueue("Wait", 10);
	ASSERT_NE(wnd, nullptr);
	SetClock(1005000);
	// The window has to go before the clock reaches 1010000, otherwise the timer could queue its
	// task first.
	wnds->KillWindow(wnd);
	SetClock(1010000);
	std::this_thread::sleep_for(std::chrono::milliseconds(150));
	EXPECT_EQ(Game::taskManager.GetSize(), 0);

	// Closed after the timer fired but before the main thread took its task.
	wnd = OpenQueue("Wait", 0);
	ASSERT_NE(wnd, nullptr);
	// The task must be in the queue before the window is killed, or this would only repeat the
	// case above.
	ASSERT_TRUE(WaitForTask());
	wnds->KillWindow(wnd);
	// Running the tasks after the window is gone must neither start the log-in nor open a message.
	Game::ExecuteTasks();
	EXPECT_EQ(game->GetGameState(), GAME_IDLE);
	EXPECT_TRUE(Find(WND_MESSAGE).empty());
}
