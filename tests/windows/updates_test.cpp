// The error window, the update window with the updater's progress, and the editor
// of a favourite server.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "net/protocol822.h"
#include "services/servers.h"
#include "services/updater.h"
#include "support/catalogue_tree.h"

namespace {

// Keeps the reports instead of connecting.
class ReportProtocol : public Protocol822 {
public:
	explicit ReportProtocol(Game* game) : Protocol822(game) { }
	virtual bool LoginGame() { return false; }
	virtual void SendError(std::string, std::string, std::string description, std::string comment) {
		reports.push_back(description + "|" + comment);
	}
	std::vector<std::string> reports;
};

class UpdatesTest : public CatalogueTest {
protected:
	void SetUp() override {
		CatalogueTest::SetUp();
		game->SetServers(&servers);
		game->SetUpdater(&updater);
	}

	Servers servers;
	Updater updater;
};

}

TEST_F(UpdatesTest, ErrorWindowReportsOnceAndClosingSendsNothing) {
	Host host;
	host.name = "Elsewhere";
	Character character;
	character.name = "Knight";
	Window* wnd = wnds->OpenWindow(WND_ERROR, game, &host, &character, std::string("It broke"));
	ASSERT_NE(wnd, nullptr);
	EXPECT_EQ(wnd->title, "Error");
	// Freely resizable down to 200 by 100.
	EXPECT_EQ(wnd->minWidth, 200);
	EXPECT_EQ(wnd->minHeight, 100);
	EXPECT_EQ(wnd->maxWidth, 0);

	std::vector<WindowElement*> elements = Elements(wnd);
	ASSERT_EQ(elements.size(), 5u);
	WindowElementTextarea* message = dynamic_cast<WindowElementTextarea*>(elements[0]);
	WindowElementTextarea* comment = dynamic_cast<WindowElementTextarea*>(elements[2]);
	ASSERT_TRUE(message && comment);
	EXPECT_EQ(message->GetText(), "It broke");
	EXPECT_FALSE(message->IsEditable());
	EXPECT_EQ(message->offset, 16);
	EXPECT_TRUE(message->lockWidth && message->lockHeight);
	EXPECT_TRUE(comment->IsEditable());
	EXPECT_EQ(TextOf(elements[3]), "Send");
	EXPECT_EQ(elements[3]->align, ALIGN_H_RIGHT | ALIGN_V_BOTTOM);

	// Without a protocol, Send only closes.
	elements[3]->func.Execute(false);
	EXPECT_TRUE(CloseQueued(wnd));

	ReportProtocol* protocol = new(M_PLACE) ReportProtocol(game);
	game->SetProtocol(protocol);
	game->SetHost(Host());
	comment->SetText("twice");
	elements[3]->func.Execute(false);
	ASSERT_EQ(protocol->reports.size(), 1u);
	EXPECT_EQ(protocol->reports[0], "It broke|Comment: twice");
	// The login target of the moment is put back.
	EXPECT_EQ(game->GetHost().name, "");

	wnds->KillWindow(wnd);
	EXPECT_EQ(protocol->reports.size(), 1u);
	game->SetProtocol(NULL);
	delete_debug(protocol, M_PLACE);
}

TEST_F(UpdatesTest, UpdateWindowShowsTheUpdaterProgressAndLetsGoOfItWhenClosed) {
	Window* wnd = wnds->OpenWindow(WND_UPDATE, game);
	ASSERT_NE(wnd, nullptr);
	EXPECT_EQ(wnd->title, "Update");
	std::vector<WindowElement*> elements = Elements(wnd);
	ASSERT_EQ(elements.size(), 1u);
	// "Updating" (56 pixels) in the middle of 260 by 40.
	EXPECT_EQ(TextOf(elements[0]), "Updating");
	EXPECT_EQ(elements[0]->GetPosition(), doPOINT(102, 13));

	// The pack being fetched replaces the caption: its name with the bytes, and a bar.
	std::atomic<uint32_t> downloaded(1234);
	std::atomic<uint8_t> progress(40);
	updater.UpdateContainer("update7.pak", &downloaded, &progress);
	elements = Elements(wnd);
	ASSERT_EQ(elements.size(), 2u);
	WindowElementText* name = dynamic_cast<WindowElementText*>(elements[0]);
	WindowElementSkillBar* bar = dynamic_cast<WindowElementSkillBar*>(elements[1]);
	ASSERT_TRUE(name && bar);
	EXPECT_EQ(name->GetText().text, "update7.pak:");
	EXPECT_EQ(name->GetValueText(), "1234");
	EXPECT_EQ(name->GetPosition(), doPOINT(10, 0));
	EXPECT_EQ(name->GetSize().x, 240);
	EXPECT_EQ(bar->GetPosition(), doPOINT(10, 16));
	EXPECT_EQ(bar->GetSize(), doPOINT(240, 10));
	EXPECT_EQ(bar->value.GetValue(0), "40");
	EXPECT_FLOAT_EQ(bar->color.g, 1.0f);
	EXPECT_FLOAT_EQ(bar->color.r, 0.5f);

	// Steps queued for a loop are the loop's: closing a window that belongs to no loop runs none.
	int runs = 0;
	updater.SignalAddFunction([&runs]() { runs++; });
	wnds->KillWindow(wnd);
	EXPECT_EQ(runs, 0);
	// The updater has let go of the window: a later pack draws nowhere.
	updater.UpdateContainer("update8.pak", &downloaded, &progress);
	updater.SignalExecute();
	EXPECT_EQ(runs, 1);
}

TEST_F(UpdatesTest, AddFavouriteEditsTheTargetsEntryAndItsFilesFollowANewAddress) {
	Server mine;
	mine.name = "Mine";
	mine.host = "m.example";
	mine.port = "7171";
	mine.protocol = "860";
	servers.AddFavoriteServer(mine);
	Host host;
	host.name = "Mine";
	host.host = "m.example";
	host.port = "7171";
	host.protocol = "855";
	host.website = "http://m.example";
	game->SetHost(host);
	WriteTestFile("data/m.example.7171/hotkeys.ini", "x");

	ElementNumbers loginList(4, 0);
	Window* wnd = wnds->OpenWindow(WND_ADDFAVORITE, game, &loginList);
	ASSERT_NE(wnd, nullptr);
	EXPECT_EQ(wnd->title, "Favourite");
	std::vector<WindowElementTextarea*> fields = ElementsOf<WindowElementTextarea>(wnd);
	ASSERT_EQ(fields.size(), 6u);
	EXPECT_EQ(fields[0]->GetText(), "Mine");
	EXPECT_EQ(fields[2]->GetText(), "7171");
	EXPECT_EQ(fields[4]->GetText(), "http://m.example");
	WindowElementList* protocols = ElementsOf<WindowElementList>(wnd)[0];
	ASSERT_EQ(protocols->GetOptionsSize(), 8);
	// 855 is none of the versions: the first stays chosen.
	EXPECT_EQ(protocols->GetElement().text, "822");

	// Enter anywhere in the window adds, once.
	fields[2]->SetText("7172");
	wnd->ExecuteFunction();
	Server stored = servers.GetFavoriteServer(0);
	EXPECT_EQ(stored.port, "7172");
	EXPECT_EQ(stored.protocol, "822");
	EXPECT_EQ(servers.GetFavoriteServer(1).name, "");
	EXPECT_TRUE(TestFileExists("data/m.example.7172/hotkeys.ini"));
	EXPECT_FALSE(TestFileExists("data/m.example.7171"));
	EXPECT_TRUE(CloseQueued(wnd));

	// However it closes, the favourites are written.
	EXPECT_FALSE(TestFileExists("favorites.ini"));
	wnds->KillWindow(wnd);
	EXPECT_NE(ReadTestFile("favorites.ini").find("7172"), std::string::npos);
}

TEST_F(UpdatesTest, AddFavouriteUnderANewNameAddsAnEntryAndOpeningAgainLeavesOne) {
	Host host;
	host.name = "Mine";
	host.host = "m.example";
	host.port = "7171";
	game->SetHost(host);
	WindowElementTextarea account, password;
	account.SetText("typed");
	ElementNumbers loginList = { account.objectID, password.objectID, 0, 0 };

	game->onAddFavoriteServer(true, loginList, ElementNumbers());
	game->onAddFavoriteServer(true, loginList, ElementNumbers());
	std::vector<Window*> open = Find(WND_ADDFAVORITE);
	ASSERT_EQ(open.size(), 2u);
	EXPECT_TRUE(CloseQueued(open[0]));
	EXPECT_FALSE(CloseQueued(open[1]));
	// The typed account goes into the login target before the editor opens.
	EXPECT_EQ(game->GetHost().account, "typed");

	ElementsOf<WindowElementTextarea>(open[1])[0]->SetText("Other");
	ElementsOf<WindowElementButton>(open[1])[0]->func.Execute(false);
	EXPECT_EQ(servers.GetFavoriteServer(0).name, "Other");
	EXPECT_EQ(servers.GetFavoriteServer(0).host, "m.example");
	EXPECT_EQ(game->GetHost().name, "Other");
}
