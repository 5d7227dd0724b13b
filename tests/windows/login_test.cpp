// The login window in its two modes and the server-list window with the pages the
// server directory fills.

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "media/input.h"
#include "services/servers.h"
#include "support/catalogue_tree.h"

namespace {

Server MakeServer(std::string name, std::string host, bool promoted, std::string port = "7171") {
	Server server;
	server.name = name;
	server.host = host;
	server.port = port;
	server.protocol = "860";
	server.promoted = promoted;
	return server;
}

class LoginTest : public CatalogueTest {
protected:
	void SetUp() override {
		CatalogueTest::SetUp();
		game->SetServers(&servers);
		Host host;
		host.account = "acc";
		host.name = "B";
		game->SetHost(host);
	}

	void TearDown() override {
		CatalogueTest::TearDown();
	}

	Servers servers;
};

}

TEST_F(LoginTest, FullModeShowsTheServerNameAndHandsItsFieldsToTheServerList) {
	servers.AddFavoriteServer(MakeServer("A", "a.example", true));
	servers.AddFavoriteServer(MakeServer("B", "b.example", false));

	Window* login = wnds->OpenWindow(WND_LOGIN, game);
	ASSERT_NE(login, nullptr);
	EXPECT_EQ(login->title, "Login");
	// 260 by 110 inside, fixed, centred by halves.
	EXPECT_EQ(login->GetSize(), doPOINT(268, 136));
	EXPECT_EQ(login->minWidth, login->maxWidth);
	EXPECT_EQ(login->GetPosition(), doPOINT(400 - 134, 300 - 68));

	// Fields, then the name field and its button, the login button and the labels.
	std::vector<WindowElement*> elements = Elements(login);
	ASSERT_EQ(elements.size(), 7u);
	WindowElementTextarea* account = dynamic_cast<WindowElementTextarea*>(elements[0]);
	WindowElementTextarea* password = dynamic_cast<WindowElementTextarea*>(elements[1]);
	WindowElementTextarea* name = dynamic_cast<WindowElementTextarea*>(elements[2]);
	WindowElementButton* serversButton = dynamic_cast<WindowElementButton*>(elements[3]);
	ASSERT_TRUE(account && password && name && serversButton);
	EXPECT_EQ(account->GetText(), "acc");
	EXPECT_EQ(password->GetText(), "");
	EXPECT_TRUE(password->hidden);
	EXPECT_EQ(name->GetText(), "B");
	EXPECT_FALSE(name->enabled);
	EXPECT_EQ(TextOf(elements[3]), "Server");
	EXPECT_EQ(TextOf(elements[4]), "Enter");
	EXPECT_EQ(TextOf(elements[5]), "Account");
	EXPECT_EQ(TextOf(elements[6]), "Password");
	EXPECT_FALSE(elements[5]->enabled);
	EXPECT_EQ(account->GetPosition(), doPOINT(90, 5));

	// The server button opens the list on the current target's favourite: the login
	// window shows it and keeps what it holds, since no other server was chosen.
	password->SetText("secret");
	serversButton->func.Execute(false);
	ASSERT_EQ(Find(WND_SERVERS).size(), 1u);
	EXPECT_EQ(name->GetText(), "B");
	EXPECT_EQ(account->GetText(), "acc");
	EXPECT_EQ(password->GetText(), "secret");
	EXPECT_EQ(game->GetHost().host, "b.example");

	// Closing the login window closes the server list too.
	wnds->KillWindow(login);
	EXPECT_TRUE(CloseQueued(Find(WND_SERVERS)[0]));
}

TEST_F(LoginTest, ServerListRoundTripKeepsTheAccountUnlessAnotherServerIsChosen) {
	servers.AddFavoriteServer(MakeServer("A", "a.example", false));
	servers.AddFavoriteServer(MakeServer("B", "b.example", false));
	const Host remembered = game->GetHost();

	// The favourite double-clicked in the list: -1 leaves the row the list opened on.
	struct Case { int row; const char* account; const char* password; const char* host; const char* name; };
	const Case cases[] = {
		{ -1, "acc", "secret", "b.example", "B" },
		{ 1, "acc", "secret", "b.example", "B" },
		{ 0, "", "", "a.example", "A" },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.row);
		game->SetHost(remembered);
		std::remove("velmora.ini");
		Window* login = wnds->OpenWindow(WND_LOGIN, game);
		ASSERT_NE(login, nullptr);
		std::vector<WindowElementTextarea*> fields = ElementsOf<WindowElementTextarea>(login);
		ASSERT_EQ(fields.size(), 3u);
		fields[1]->SetText("secret");
		ElementsOf<WindowElementButton>(login)[0]->func.Execute(false);
		ASSERT_EQ(Find(WND_SERVERS).size(), 1u);
		Window* list = Find(WND_SERVERS)[0];
		WindowElementTableMemo* table = dynamic_cast<WindowElementTableMemo*>(
			std::next(ElementsOf<WindowElementTab>(list)[0]->tabList.begin())->second->elements.front());
		ASSERT_NE(table, nullptr);
		EXPECT_EQ(table->GetOption(), 1);
		if (c.row >= 0)
			table->SetOption((uint16_t)c.row, true);

		// The double click closes the list and saves the options.
		table->GetDblAction()->Execute(false);
		EXPECT_TRUE(CloseQueued(list));
		wnds->KillWindow(list);
		EXPECT_EQ(fields[0]->GetText(), c.account);
		EXPECT_EQ(fields[1]->GetText(), c.password);
		EXPECT_EQ(fields[2]->GetText(), c.name);
		EXPECT_EQ(game->GetHost().account, c.account);
		EXPECT_EQ(game->GetHost().host, c.host);
		std::string saved = ReadTestFile("velmora.ini");
		EXPECT_NE(saved.find("ACCOUNT = \"" + std::string(c.account) + "\"\n"), std::string::npos) << saved;
		EXPECT_NE(saved.find("HOST = \"" + std::string(c.host) + "\"\n"), std::string::npos) << saved;
		EXPECT_EQ(saved.find("secret"), std::string::npos);
		wnds->KillWindow(login);
	}
}

TEST_F(LoginTest, SimpleModeListsThePromotedFavouritesAndChoosesWithoutEmptyingTheFields) {
	Game::adminOptions.simpleLogin = true;
	servers.AddFavoriteServer(MakeServer("A", "a.example", true));
	servers.AddFavoriteServer(MakeServer("B", "b.example", true));
	servers.AddFavoriteServer(MakeServer("C", "c.example", false));
	servers.AddFavoriteServer(MakeServer("D", "d.example", true));

	Window* login = wnds->OpenWindow(WND_LOGIN, game);
	ASSERT_NE(login, nullptr);
	std::vector<WindowElement*> elements = Elements(login);
	ASSERT_EQ(elements.size(), 7u);
	WindowElementList* list = dynamic_cast<WindowElementList*>(elements[2]);
	ASSERT_NE(list, nullptr);
	EXPECT_EQ(TextOf(elements[3]), "Server");
	EXPECT_EQ(ElementsOf<WindowElementTextarea>(login).size(), 2u);

	// The promoted ones before the first that is not: A and B; B is the target's.
	ASSERT_EQ(list->GetOptionsSize(), 2);
	EXPECT_EQ(list->GetOption(), 1);
	// Opening the window changed no login target.
	EXPECT_EQ(game->GetHost().account, "acc");
	EXPECT_EQ(game->GetHost().host, "");

	list->SetOption(0);
	EXPECT_EQ(game->GetHost().host, "a.example");
	EXPECT_EQ(game->GetHost().account, "");
	EXPECT_EQ(dynamic_cast<WindowElementTextarea*>(elements[0])->GetText(), "acc");
	wnds->KillWindow(login);

	// A target that is no favourite gives the first row; one behind the promoted ones the last.
	struct Case { const char* name; int row; };
	for (Case c : { Case{ "X", 0 }, Case{ "D", 1 } }) {
		Host host = game->GetHost();
		host.name = c.name;
		game->SetHost(host);
		login = wnds->OpenWindow(WND_LOGIN, game);
		ASSERT_NE(login, nullptr);
		EXPECT_EQ(ElementsOf<WindowElementList>(login)[0]->GetOption(), c.row) << c.name;
		wnds->KillWindow(login);
	}
}

TEST_F(LoginTest, PasswordFieldKeepsNothingOfWhatWasTyped) {
	Window* login = wnds->OpenWindow(WND_LOGIN, game);
	ASSERT_NE(login, nullptr);
	WindowElementTextarea* password = ElementsOf<WindowElementTextarea>(login)[1];
	password->SetText("secret");
	Keyboard keyboard;
	keyboard.keyChar = 13;
	password->CheckInput(keyboard);
	EXPECT_TRUE(password->textList.empty());

	// Shift and Up would bring back an earlier line: there is none.
	keyboard.key[16] = true;
	keyboard.keyChar = 293;
	password->CheckInput(keyboard);
	EXPECT_NE(password->GetText(), "secret");
	EXPECT_EQ(log.Text().find("secret"), std::string::npos);
}

TEST_F(LoginTest, ServerListPagesShowTheDirectoryWithTheirButtons) {
	WriteLayout("servers.ini", "TEMPLATE = \"default\"\nSIZE = \"440\", \"276\"\nTAB_SERVERS = \"0\", \"0\", \"440\", \"276\"\n");
	servers.AddOnlineServer(MakeServer("", "h.example", false));
	servers.AddOnlineServer(MakeServer("Named", "n.example", false, "7172"));
	servers.AddFavoriteServer(MakeServer("Listed", "l.example", true));
	servers.AddFavoriteServer(MakeServer("Mine", "m.example", false, "7300"));
	Server site;
	site.name = "Wiki";
	site.websiteURL = "http://wiki.example";
	servers.AddWebsiteServer(site);

	// The login window's fields, in the full mode's order.
	WindowElementTextarea account, password, name;
	account.SetText("typed");
	ElementNumbers loginList = { account.objectID, password.objectID, 0, name.objectID };
	Window* wnd = wnds->OpenWindow(WND_SERVERS, game, &loginList);
	ASSERT_NE(wnd, nullptr);
	EXPECT_EQ(wnd->title, "Servers");
	// It may grow but not shrink.
	EXPECT_EQ(wnd->minWidth, wnd->GetSize().x);
	EXPECT_EQ(wnd->maxWidth, 65535);

	std::vector<WindowElementTab*> tabs = ElementsOf<WindowElementTab>(wnd);
	ASSERT_EQ(tabs.size(), 1u);
	WindowElementTab* tab = tabs[0];
	ASSERT_EQ(tab->GetTabsSize(), 3);
	EXPECT_EQ(tab->GetActiveTabNumber(), 2);
	std::vector<WindowElementContainer*> pages;
	for (TabElement& element : tab->tabList)
		pages.push_back(element.second);
	EXPECT_EQ(tab->tabList.front().first->text, "Online");

	// Each page: its list over the page less 20, then the buttons on its last 20 pixels.
	struct ButtonCase { size_t page; std::string text; int x; int width; };
	const ButtonCase buttons[] = {
		{ 0, "Add", 0, 100 }, { 0, "Site", 200, 100 }, { 0, "Account", 300, 100 },
		{ 1, "Add", 0, 100 }, { 1, "Remove", 100, 100 }, { 1, "Site", 200, 100 }, { 1, "Account", 300, 100 },
		{ 1, "/\\", 400, 20 }, { 1, "\\/", 420, 20 },
		{ 2, "Site", 0, 100 },
	};
	std::vector<std::vector<WindowElementButton*> > pageButtons(3);
	for (size_t p = 0; p < 3; p++) {
		ASSERT_EQ(pages[p]->GetSize(), doPOINT(440, 260));
		for (WindowElement* element : pages[p]->elements)
			if (WindowElementButton* button = dynamic_cast<WindowElementButton*>(element))
				pageButtons[p].push_back(button);
	}
	ASSERT_EQ(pageButtons[0].size(), 3u);
	ASSERT_EQ(pageButtons[1].size(), 6u);
	ASSERT_EQ(pageButtons[2].size(), 1u);
	size_t next[3] = { 0, 0, 0 };
	for (const ButtonCase& c : buttons) {
		WindowElementButton* button = pageButtons[c.page][next[c.page]++];
		EXPECT_EQ(button->text, c.text);
		EXPECT_EQ(button->GetPosition(), doPOINT(c.x, 240)) << c.text;
		EXPECT_EQ(button->GetSize(), doPOINT(c.width, 20)) << c.text;
		EXPECT_EQ(button->fontSize, 12);
	}

	WindowElementMemo* online = dynamic_cast<WindowElementMemo*>(pages[0]->elements.front());
	WindowElementTableMemo* table = dynamic_cast<WindowElementTableMemo*>(pages[1]->elements.front());
	WindowElementMemo* sites = dynamic_cast<WindowElementMemo*>(pages[2]->elements.front());
	ASSERT_TRUE(online && table && sites);
	EXPECT_EQ(online->GetSize(), doPOINT(440, 240));
	std::list<TextString> rows = online->GetElements();
	ASSERT_EQ(rows.size(), 2u);
	EXPECT_EQ(rows.front().text, "h.example (Port: 7171, Protocol: 860)");
	EXPECT_EQ(rows.back().text, "Named (Port: 7172, Protocol: 860)");
	EXPECT_EQ(sites->GetElements().front().text, "Wiki (http://wiki.example)");

	// The favourites: four cells a row, listed servers in red, and the column heads.
	ASSERT_EQ(table->GetOptionsSize(), 2);
	ASSERT_EQ(table->rows[1].size(), 4u);
	EXPECT_EQ(TextOf(table->rows[1][2]), "7300");
	EXPECT_FLOAT_EQ(dynamic_cast<WindowElementText*>(table->rows[0][0])->color.g, 0.2f);
	EXPECT_FLOAT_EQ(dynamic_cast<WindowElementText*>(table->rows[1][0])->color.g, 1.0f);
	EXPECT_EQ(table->colsNames, (std::vector<std::string>{ "Name", "Host", "Port", "Protocol" }));
	EXPECT_EQ(table->cols, (std::vector<int32_t>{ -30, -40, 55, 45 }));

	// The target "B" is no favourite: the first row was chosen and made the target.
	EXPECT_EQ(table->GetOption(), 0);
	EXPECT_EQ(game->GetHost().host, "l.example");
	EXPECT_EQ(name.GetText(), "Listed");
	EXPECT_EQ(account.GetText(), "");

	// A double click on a favourite closes the window and saves the options.
	table->GetDblAction()->Execute(false);
	EXPECT_TRUE(CloseQueued(wnd));
	EXPECT_TRUE(TestFileExists("velmora.ini"));
}

// The add-favourite window outlives the login window that opened it and keeps its
// fields by number: its Add, pressed after a new login window and server list opened,
// saves the favourite and writes into no field of the closed window.
TEST_F(LoginTest, AddFavouriteAfterItsLoginWindowClosedTouchesNoFieldOfIt) {
	servers.AddFavoriteServer(MakeServer("B", "b.example", false));
	Window* login = wnds->OpenWindow(WND_LOGIN, game);
	ASSERT_NE(login, nullptr);
	ElementsOf<WindowElementButton>(login)[0]->func.Execute(false);
	ASSERT_EQ(Find(WND_SERVERS).size(), 1u);
	Window* list = Find(WND_SERVERS)[0];
	WindowElementContainer* favourites = std::next(ElementsOf<WindowElementTab>(list)[0]->tabList.begin())->second;
	WindowElementButton* add = NULL;
	for (WindowElement* element : favourites->elements) {
		WindowElementButton* button = dynamic_cast<WindowElementButton*>(element);
		if (button && button->text == "Add" && !add)
			add = button;
	}
	ASSERT_NE(add, nullptr);
	add->func.Execute(false);
	ASSERT_EQ(Find(WND_ADDFAVORITE).size(), 1u);
	Window* editor = Find(WND_ADDFAVORITE)[0];

	wnds->KillWindow(login);
	wnds->KillWindow(list);
	Window* again = wnds->OpenWindow(WND_LOGIN, game);
	ASSERT_NE(again, nullptr);
	ElementsOf<WindowElementButton>(again)[0]->func.Execute(false);
	ASSERT_EQ(Find(WND_SERVERS).size(), 1u);

	ElementsOf<WindowElementTextarea>(editor)[0]->SetText("C");
	editor->ExecuteFunction();
	EXPECT_EQ(servers.GetFavoriteServer(1).name, "C");
	EXPECT_TRUE(CloseQueued(editor));
}

TEST_F(LoginTest, ClosedServerListLeavesTheDirectoryWithoutItsPages) {
	ElementNumbers loginList(4, 0);
	Window* first = wnds->OpenWindow(WND_SERVERS, game, &loginList);
	Window* second = wnds->OpenWindow(WND_SERVERS, game, &loginList);
	ASSERT_TRUE(first && second);
	WindowElementContainer* online = ElementsOf<WindowElementTab>(second)[0]->tabList.front().second;

	// The first window closing after the second opened lets go of nothing of the second's.
	wnds->KillWindow(first);
	servers.AddOnlineServer(MakeServer("New", "new.example", false));
	servers.UpdateContainers(loginList);
	WindowElementMemo* list = dynamic_cast<WindowElementMemo*>(online->elements.front());
	ASSERT_NE(list, nullptr);
	EXPECT_EQ(list->GetOptionsSize(), 1);

	// Once the second closes, a rebuild touches no page.
	wnds->KillWindow(second);
	servers.UpdateContainers(loginList);
	EXPECT_TRUE(wnds->GetWindowsList().empty());
}
