// The update window that shows the updater's progress, and the editor of a favourite.

#include "windows/catalogue.h"

#include <cstdlib>

#include <boost/bind/bind.hpp>

#include "core/allocator.h"
#include "services/servers.h"
#include "services/updater.h"

namespace {

// The protocol versions a favourite may name; the first entry is their count.
const char* const protsStr[] = { "8", "822", "840", "842", "850", "854", "860", "870", "910" };

// The directory is asked for when the window closes, not when it opens, so the one in use at that
// moment is saved. Without one nothing is written.
void SaveFavorites(Game* game) {
	Servers* servers = game->GetServers();
	if (servers)
		servers->SaveFavorites();
}

}

Window* WindowCatalogue::OpenUpdateWindow(Windows* wnds, Game* game) {
	WindowLayout layout;
	Window* wnd = layout.OpenSized(wnds, WND_UPDATE, PLACE_HALVES, LIMIT_OWN, true);
	if (!wnd)
		return NULL;

	// The updater draws the pack it downloads into the window's content.
	Updater* updater = game->GetUpdater();
	// The container belongs to the window, so the updater's pointer to it is good only as long as
	// the window is.
	if (updater)
		updater->SetContainer(wnd->GetWindowContainer());

	std::string caption = GetText("UPDATE_0");
	int textWidth = layout.GetTextWidth(caption, 14);
	WindowElementText* text = new(M_PLACE) WindowElementText;
	// Centred both ways: a caption 100 wide in a 300 by 200 layout starts at x = (300 - 100) / 2 =
	// 100 and y = (200 - 14) / 2 = 93. The 14 is the font height the width was measured with. The
	// layout's TEXT section is applied afterwards and may move it.
	text->Create(0, (layout.width - textWidth) / 2, (layout.height - 14) / 2, 65535, layout.wndTemplate);
	text->ApplyElementINI(layout.ini, "TEXT");
	text->SetText(caption);

	// The handler is given the window that closes; it is set whether or not there was an updater
	// above.
	wnd->AddCloseFunction(boost::bind(&Game::onUpdate, game, wnds, wnd));

	wnd->AddElement(text);
	wnds->AddWindow(wnd);
	return wnd;
}

Window* WindowCatalogue::OpenAddFavoriteWindow(Windows* wnds, Game* game, ElementNumbers loginFields) {
	// A copy, so the fields show the host as it was when the window opened.
	Host host = game->GetHost();

	WindowLayout layout;
	Window* wnd = layout.OpenSized(wnds, WND_ADDFAVORITE, PLACE_HALVES, LIMIT_OWN, true);
	if (!wnd)
		return NULL;

	WindowElementTextarea* name = layout.NewFieldShowing("TEXTAREA_NAME", host.name);
	WindowElementTextarea* address = layout.NewFieldShowing("TEXTAREA_HOST", host.host);
	WindowElementTextarea* port = layout.NewFieldShowing("TEXTAREA_PORT", host.port);

	WindowElementList* protocols = new(M_PLACE) WindowElementList;
	protocols->Create(0, 0, 0, 0, 0, layout.wndTemplate);
	protocols->ApplyElementINI(layout.ini, "LIST_PROTOCOL");
	// The first entry is text, so it is turned into a number: 8. The loop then reads entries 1 to
	// 8, "822" to "910". A new version needs the count raised as well, or the last one is left
	// out; a count too high reads past the table.
	int count = atoi(protsStr[0]);
	for (int i = 0; i < count; i++)
		protocols->AddElement(TextString(protsStr[i + 1], 215), true);
	// A version that is none of these leaves the first one chosen.
	protocols->SetOption(host.protocol);

	WindowElementTextarea* updateURL = layout.NewFieldShowing("TEXTAREA_UPDATEURL", host.update);
	WindowElementTextarea* websiteURL = layout.NewFieldShowing("TEXTAREA_WEBSITEURL", host.website);
	WindowElementTextarea* createAccountURL = layout.NewFieldShowing("TEXTAREA_CREATEACCOUNTURL", host.createacc);

	const char* captionKeys[7] = { "TEXT_NAME", "TEXT_HOST", "TEXT_PORT", "TEXT_PROTOCOL", "TEXT_UPDATEURL",
		"TEXT_WEBSITEURL", "TEXT_CREATEACCOUNTURL" };
	const char* captionTexts[7] = { "ADDFAVORITE_0", "ADDFAVORITE_1", "ADDFAVORITE_2", "ADDFAVORITE_3",
		"ADDFAVORITE_4", "ADDFAVORITE_5", "ADDFAVORITE_6" };
	WindowElementText* captions[7];
	// The two arrays run in step: caption i takes its layout section from one and its text key
	// from the other.
	for (int i = 0; i < 7; i++)
		captions[i] = layout.NewCaption(captionKeys[i], captionTexts[i]);
	WindowElementButton* addButton = layout.NewButton("BUTTON_ADD", GetText("ADDFAVORITE_7"));

	// The handler gets element numbers and not pointers, in this fixed order: name, host, port,
	// protocol, update, website, account page. The position alone says which field is meant.
	ElementNumbers fields = { name->objectID, address->objectID, port->objectID, protocols->objectID,
		updateURL->objectID, websiteURL->objectID, createAccountURL->objectID };
	// bind keeps its own copies of both number lists, so the callback outlives this function's
	// locals.
	Callback add = boost::bind(&Game::onAddFavoriteServer, game, false, loginFields, fields);
	addButton->SetAction(add);
	// The fields, the button and the window's execute signal share one callback, so the favourite
	// is added in the same way from each. The protocol list has no action; its number is only
	// passed along.
	for (WindowElementTextarea* field : { name, address, port, updateURL, websiteURL, createAccountURL })
		field->SetAction(add);
	wnd->AddExecuteFunction(add);
	// However it closes, the favourites file keeps what the directory holds.
	wnd->AddCloseFunction(boost::bind(&SaveFavorites, game));

	wnd->AddElement(name);
	wnd->AddElement(address);
	wnd->AddElement(port);
	wnd->AddElement(protocols);
	wnd->AddElement(updateURL);
	wnd->AddElement(websiteURL);
	wnd->AddElement(createAccountURL);
	for (int i = 0; i < 7; i++)
		wnd->AddElement(captions[i]);
	wnd->AddElement(addButton);
	wnds->AddWindow(wnd);
	return wnd;
}
