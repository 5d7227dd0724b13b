// The two report windows: the error report for a given login target, and the player's
// own report of a fault, sent to the update host.

#include "windows/catalogue.h"

#include <boost/bind/bind.hpp>

#include "core/allocator.h"
#include "services/updater.h"

Window* WindowCatalogue::OpenErrorWindow(Windows* wnds, Game* game, Host host, Character character, std::string text) {
	WindowLayout layout;
	// The player may resize the window freely down to 200 by 100.
	Window* wnd = layout.OpenSized(wnds, WND_ERROR, PLACE_HALVES, LIMIT_NONE, false);
	if (!wnd)
		return NULL;

	wnd->SetMinSize(200, 100);
	wnd->SetMaxSize(0, 0);

	WindowElementTextarea* message = layout.NewField("TEXTAREA_MESSAGE", 0, false, true);
	message->SetOffset(16);
	message->SetText(text);
	message->SetLocks(true, true);
	WindowElementText* commentCaption = layout.NewCaption("TEXT_COMMENT", "ERROR_0", ALIGN_V_BOTTOM);
	WindowElementTextarea* comment = layout.NewField("TEXTAREA_COMMENT", ALIGN_V_BOTTOM);
	comment->SetLocks(true, false);
	WindowElementButton* sendButton = layout.NewButton("BUTTON_SEND", GetText("ERROR_1"), ALIGN_H_RIGHT | ALIGN_V_BOTTOM);
	WindowElementButton* closeButton = layout.NewButton("BUTTON_CLOSE", GetText("ERROR_2"), ALIGN_H_RIGHT | ALIGN_V_BOTTOM);

	// Sending closes the window; the close hook then sends nothing, its message being empty.
	sendButton->SetAction(boost::bind(&Game::onError, game, wnds, wnd, host, character, text, comment->GetTextPtr()));
	closeButton->SetAction(boost::bind(&Window::SetAction, wnd, (unsigned char)ACT_CLOSE));
	wnd->AddCloseFunction(boost::bind(&Game::onError, game, wnds, wnd, host, character, std::string(),
		comment->GetTextPtr()));

	wnd->AddElement(message);
	wnd->AddElement(commentCaption);
	wnd->AddElement(comment);
	wnd->AddElement(sendButton);
	wnd->AddElement(closeButton);
	wnds->AddWindow(wnd);
	return wnd;
}

Window* WindowCatalogue::OpenReportErrorWindow(Windows* wnds, Game* game) {
	// Who reports is fixed when the window opens: a later character change does not alter it.
	Updater* updater = game->GetUpdater();
	Character character = game->GetCharacter();
	std::string player = character.name + "/" + character.serv;

	WindowLayout layout;
	Window* wnd = layout.OpenSized(wnds, WND_REPORTERROR, PLACE_DIFFERENCE, LIMIT_NONE, true);
	if (!wnd)
		return NULL;

	// The labels take no focus: Tab goes from the title to the description and the button.
	WindowElementText* titleCaption = layout.NewCaption("TEXT_TITLE", "REPORTERROR_0");
	titleCaption->SetEnabled(false);
	WindowElementTextarea* title = layout.NewField("TEXTAREA_TITLE");
	title->SetLocks(true, false);
	WindowElementText* descriptionCaption = layout.NewCaption("TEXT_DESCRIPTION", "REPORTERROR_1");
	descriptionCaption->SetEnabled(false);
	WindowElementTextarea* description = layout.NewField("TEXTAREA_DESCRIPTION", 0, true, true);
	description->SetLocks(true, true);
	WindowElementButton* send = layout.NewButton("BUTTON_SEND", GetText("REPORTERROR_2"), ALIGN_H_RIGHT | ALIGN_V_BOTTOM);

	// The texts are read at the click; the close is queued, so both fields still exist then.
	if (updater)
		send->SetAction(boost::bind(&Updater::SendErrorReport, updater, Updater::interactAddress, player,
			title->GetTextPtr(), description->GetTextPtr()));
	else
		send->SetAction(boost::bind(&Game::ShowMessage, std::string("REPORTERROR_FAILED")));
	send->SetAction(boost::bind(&Window::SetAction, wnd, (unsigned char)ACT_CLOSE));

	wnd->AddElement(titleCaption);
	wnd->AddElement(title);
	wnd->AddElement(descriptionCaption);
	wnd->AddElement(description);
	wnd->AddElement(send);
	wnd->SetActiveElement(title);
	wnds->AddWindow(wnd);
	return wnd;
}
