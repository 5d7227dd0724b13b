// The character list with the account's premium days, and the notice of the game
// server's queue, which tries to enter the game again when the wait is over.

#include "windows/catalogue.h"

#include <memory>

#include <boost/bind/bind.hpp>

#include "core/allocator.h"
#include "core/tools.h"

namespace {

std::string CharacterRow(const Character& character) {
	return character.name + " (" + character.serv + ")";
}

// The queue window's timer fires on a thread of its own; the new attempt runs on the
// main thread, and only while the window is still open: a window closed meanwhile
// leaves its flag cleared and the attempt is dropped.
void QueueTimeUp(Game* game, Windows* wnds, Window* wnd, std::shared_ptr<bool> open) {
	Game::AddTask([game, wnds, wnd, open]() {
		if (*open)
			game->onQueue(wnds, wnd);
	});
}

}

Window* WindowCatalogue::OpenCharactersListWindow(Windows* wnds, Game* game) {
	Host host = game->GetHost();
	Character last = game->GetCharacter();
	std::list<Character> characters = game->GetCharacters();

	WindowLayout layout;
	// The list grows with the window; the premium line and the button keep their
	// distance to the bottom edges.
	Window* wnd = layout.OpenSized(wnds, WND_CHARACTERSLIST, PLACE_HALVES, LIMIT_ANY);
	if (!wnd)
		return NULL;

	WindowElementMemo* memo = layout.NewMemo("MEMO_LIST");
	memo->SetLocks(true, true);
	wnd->SetActiveElement(memo);

	for (const Character& character : characters)
		memo->AddElement(TextString(CharacterRow(character), 215), true, false);
	if (!last.name.empty())
		memo->SetOption(CharacterRow(last), true);

	WindowElementText* premium = new(M_PLACE) WindowElementText;
	premium->Create(ALIGN_V_BOTTOM, 0, 0, 65535, layout.wndTemplate);
	premium->ApplyElementINI(layout.ini, "TEXT_ACCOUNT");
	if (host.PACC == 65535) {
		premium->SetText(GetText("CHARACTERSLIST_1"));
		premium->SetColor(0.3f, 1.0f, 0.3f, 1.0f);
	}
	else if (host.PACC > 0) {
		premium->SetText(GetText("CHARACTERSLIST_0") + " " + value2str(host.PACC));
		premium->SetColor(0.3f, 1.0f, 0.3f, 1.0f);
	}
	else
		premium->SetText(GetText("CHARACTERSLIST_2"));

	WindowElementButton* button = layout.NewButton("BUTTON_LOGIN", GetText("CHARACTERSLIST_3"), ALIGN_H_RIGHT | ALIGN_V_BOTTOM);

	// The handler reads the row selected when it runs.
	wnd->AddActivateFunction(boost::bind(&Window::SetActiveElement, wnd, (WindowElement*)memo));
	Callback enter = boost::bind(&Game::onEnterGame, game, wnds, wnd, &memo->option);
	wnd->AddExecuteFunction(enter);
	button->SetAction(enter);

	wnd->AddElement(memo);
	wnd->AddElement(premium);
	wnd->AddElement(button);
	wnds->AddWindow(wnd);
	return wnd;
}

Window* WindowCatalogue::OpenQueueWindow(Windows* wnds, Game* game, std::string text, uint8_t seconds) {
	WindowLayout layout;
	if (!layout.Open(wnds, WND_QUEUE))
		return NULL;

	Window* wnd = layout.NewWindow();
	int textHeight = layout.AddWrappedText(wnd, text, layout.width);

	WindowElementTimer* timer = new(M_PLACE) WindowElementTimer;
	timer->Create(ALIGN_V_BOTTOM, 0, 0, 0, 0, layout.wndTemplate);
	timer->ApplyElementINI(layout.ini, "TIMER");
	timer->SetPosition(timer->posX, timer->posY + textHeight);
	timer->SetLocks(true, false);
	timer->SetTimeInterval((time_lt)seconds * 1000);

	// The window ends 10 pixels below the timer.
	int height = timer->posY + timer->height + 10;
	SizeAndPlace(wnds, wnd, layout.width, height > 65535 ? 65535 : height, PLACE_HALVES);

	std::shared_ptr<bool> open = std::make_shared<bool>(true);
	wnd->AddCloseFunction([open]() { *open = false; });
	timer->SetAction(boost::bind(&QueueTimeUp, game, wnds, wnd, open));
	timer->Run();

	wnd->AddElement(timer);
	wnds->AddWindow(wnd);
	return wnd;
}
