// The controller's actions of the server lists: choosing the login target, moving
// favourites, and opening a server's web pages.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "game/game.h"
#include "gui/window.h"
#include "services/servers.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace {

Server MakeServer(std::string name, std::string host, std::string website = "", std::string account = "") {
	Server server;
	server.name = name;
	server.host = host;
	server.port = "7171";
	server.protocol = "860";
	server.websiteURL = website;
	server.createAccountURL = account;
	return server;
}

class ServerActionsTest : public ::testing::Test {
protected:
	void SetUp() override {
		game.SetServers(&servers);
		nameField.SetText("");
		loginFields = { account.objectID, password.objectID, list.objectID, nameField.objectID };
	}

	// Puts an opener of its own first on the path: it writes what it was given to a file.
	void FakeOpener() {
		opener = tree.path + "/xdg-open";
		std::ofstream out(opener);
		out << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" << tree.path << "/opened\"\n";
		out.close();
		chmod(opener.c_str(), 0755);
		oldPath = getenv("PATH") ? getenv("PATH") : "";
		setenv("PATH", (tree.path + ":" + oldPath).c_str(), 1);
	}

	void TearDown() override {
		if (!opener.empty())
			setenv("PATH", oldPath.c_str(), 1);
	}

	// What the opener was given, once it has had the time to write it.
	std::string Opened(size_t lines) {
		std::string text;
		for (int i = 0; i < 400; i++) {
			text = ReadTestFile(tree.path + "/opened");
			if ((size_t)std::count(text.begin(), text.end(), '\n') >= lines)
				break;
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		}
		return text;
	}

	Game game;
	Servers servers;
	WindowElementTextarea account, password, nameField;
	WindowElementList list;
	ElementNumbers loginFields;
	TempTree tree;
	std::string opener;
	std::string oldPath;
};

}

TEST_F(ServerActionsTest, ChoosingAFavouriteMakesItTheTargetWithoutItsAccount) {
	servers.AddFavoriteServer(MakeServer("A", "a.example", "http://a.example", "http://a.example/new"));
	servers.AddFavoriteServer(MakeServer("Empty", ""));
	Host before;
	before.account = "acc";
	before.password = "pw";
	before.name = "old";
	before.PACC = 5;
	game.SetHost(before);
	account.SetText("acc");
	password.SetText("pw");
	list.AddElement(TextString("A", 215), true);
	list.AddElement(TextString("Empty", 215), true);

	// A favourite without a host changes nothing.
	list.SetOption((uint16_t)1);
	game.onSetServer(NULL, loginFields);
	EXPECT_EQ(game.GetHost().name, "old");
	EXPECT_EQ(game.GetHost().account, "acc");

	// From the login window's own list: the fields stay, the held account goes.
	list.SetOption((uint16_t)0);
	game.onSetServer(NULL, loginFields);
	Host chosen = game.GetHost();
	EXPECT_EQ(chosen.name, "A");
	EXPECT_EQ(chosen.host, "a.example");
	EXPECT_EQ(chosen.website, "http://a.example");
	EXPECT_EQ(chosen.createacc, "http://a.example/new");
	EXPECT_EQ(chosen.account, "");
	EXPECT_EQ(chosen.password, "");
	EXPECT_EQ(chosen.PACC, 5);
	EXPECT_EQ(account.GetText(), "acc");

	// From the server list's table, coming from another server: the fields are emptied
	// and the name shown.
	game.SetHost(before);
	WindowElementTableMemo table;
	servers.UpdateFavoritesMemo(&table);
	table.SetOption(0, false);
	game.onSetServer(&table, loginFields);
	EXPECT_EQ(account.GetText(), "");
	EXPECT_EQ(password.GetText(), "");
	EXPECT_EQ(nameField.GetText(), "A");

	// Without the name field (the simple mode's list) the table chooses nothing.
	ElementNumbers simple = { account.objectID, password.objectID, list.objectID, 0 };
	game.SetHost(before);
	game.onSetServer(&table, simple);
	EXPECT_EQ(game.GetHost().name, "old");
}

TEST_F(ServerActionsTest, ChoosingTheTargetsOwnFavouriteKeepsItsAccount) {
	Server moved = MakeServer("A", "new.example", "http://a.example");
	moved.port = "7300";
	servers.AddFavoriteServer(moved);
	list.AddElement(TextString("A", 215), true);
	list.SetOption((uint16_t)0);
	WindowElementTableMemo table;
	servers.UpdateFavoritesMemo(&table);
	table.SetOption(0, false);

	// From the login window's list and from the server list's table: the favourite of
	// the target's name takes its new address, and the account stays held and shown.
	for (WindowElementTableMemo* memo : { (WindowElementTableMemo*)NULL, &table }) {
		SCOPED_TRACE(memo ? "table" : "list");
		Host before;
		before.account = "acc";
		before.password = "pw";
		before.name = "A";
		before.host = "old.example";
		before.port = "7171";
		game.SetHost(before);
		account.SetText("acc");
		password.SetText("typed");
		nameField.SetText("");

		game.onSetServer(memo, loginFields);
		Host chosen = game.GetHost();
		EXPECT_EQ(chosen.host, "new.example");
		EXPECT_EQ(chosen.port, "7300");
		EXPECT_EQ(chosen.website, "http://a.example");
		EXPECT_EQ(chosen.account, "acc");
		EXPECT_EQ(chosen.password, "pw");
		EXPECT_EQ(account.GetText(), "acc");
		EXPECT_EQ(password.GetText(), "typed");
		EXPECT_EQ(nameField.GetText(), memo ? "A" : "");
	}
}

TEST_F(ServerActionsTest, MovingAFavouritePastEitherEndChangesNothing) {
	servers.AddFavoriteServer(MakeServer("A", "a"));
	servers.AddFavoriteServer(MakeServer("B", "b"));
	servers.AddFavoriteServer(MakeServer("C", "c"));
	WindowElementTableMemo table;
	servers.UpdateFavoritesMemo(&table);

	table.SetOption(0, false);
	game.onMoveFavoriteServer(&table, -1, loginFields);
	table.SetOption(2, false);
	game.onMoveFavoriteServer(&table, 1, loginFields);
	EXPECT_EQ(servers.GetFavoriteServer(0).name, "A");
	EXPECT_EQ(servers.GetFavoriteServer(2).name, "C");

	// A move refills the table and keeps the moved entry chosen.
	table.SetOption(1, false);
	game.onMoveFavoriteServer(&table, -1, loginFields);
	EXPECT_EQ(servers.GetFavoriteServer(0).name, "B");
	EXPECT_EQ(table.GetOption(), 0);
	EXPECT_EQ(table.GetOptionsSize(), 3);
}

TEST_F(ServerActionsTest, WebPagesOpenOnlyAsWebAddresses) {
	FakeOpener();
	LogCapture log;
	servers.AddWebsiteServer(MakeServer("Local", "1", "file:///etc/passwd"));
	servers.AddWebsiteServer(MakeServer("Script", "2", "javascript:alert(1)"));
	servers.AddWebsiteServer(MakeServer("NoSite", "3", "", "https://n.example/account"));
	servers.AddWebsiteServer(MakeServer("Site", "4", "http://s.example/"));
	WindowElementMemo memo;
	for (int i = 0; i < 4; i++)
		memo.AddElement(TextString("row", 215), true, false);

	// The first two are refused; the third has no site and opens its account page.
	for (uint16_t row = 0; row < 4; row++) {
		memo.SetOption(row, false);
		game.onGoToURLServer(&memo, 2, true);
	}
	// The opener runs on its own: the two may come in either order.
	std::string opened = Opened(2);
	EXPECT_NE(opened.find("https://n.example/account\n"), std::string::npos) << opened;
	EXPECT_NE(opened.find("http://s.example/\n"), std::string::npos) << opened;
	EXPECT_EQ(std::count(opened.begin(), opened.end(), '\n'), 2);
	EXPECT_EQ(log.Count("Refused to open"), 2);
	EXPECT_EQ(log.Count("[Game::ShowMessage()] ERROR_MESSAGE_19"), 2);

	// An empty list opens nothing.
	WindowElementMemo empty;
	game.onGoToURLServer(&empty, 2, true);
}

TEST_F(ServerActionsTest, NewAddressMovesOnlyFolderNamesThatStayInTheDataFolder) {
	LogCapture log;
	Host host;
	host.name = "Mine";
	host.host = "../etc";
	host.port = "7171";
	game.SetHost(host);

	WindowElementTextarea fields[6];
	WindowElementList protocols;
	protocols.AddElement(TextString("860", 215), true);
	fields[0].SetText("Mine");
	fields[1].SetText("elsewhere");
	fields[2].SetText("7171");
	ElementNumbers editor = { fields[0].objectID, fields[1].objectID, fields[2].objectID, protocols.objectID,
		fields[3].objectID, fields[4].objectID, fields[5].objectID };
	game.onAddFavoriteServer(false, loginFields, editor);

	// "../etc.7171" could not be the folder of a server: nothing is moved.
	EXPECT_EQ(log.Count("Refused to move the folder"), 1);
	EXPECT_EQ(servers.GetFavoriteServer(0).host, "elsewhere");
	EXPECT_EQ(servers.GetFavoriteServer(0).protocol, "860");
}

// A favourite the list refuses (one of a promoted server's name, or one without a
// name) changes nothing: the player's files of the login target stay in its folder.
TEST_F(ServerActionsTest, ARefusedFavouriteLeavesThePlayersFolderWhereItIs) {
	LogCapture log;
	Server promoted = MakeServer("Promoted", "play.example");
	promoted.promoted = true;
	servers.AddFavoriteServer(promoted);
	mkdir("data", 0777);
	ASSERT_EQ(mkdir("data/play.example.7171", 0777), 0);

	WindowElementTextarea fields[6];
	WindowElementList protocols;
	protocols.AddElement(TextString("860", 215), true);
	fields[1].SetText("play.example");
	fields[2].SetText("7172");
	ElementNumbers editor = { fields[0].objectID, fields[1].objectID, fields[2].objectID, protocols.objectID,
		fields[3].objectID, fields[4].objectID, fields[5].objectID };
	struct stat info;
	for (const char* name : { "Promoted", "" }) {
		Host host;
		host.name = name;
		host.host = "play.example";
		host.port = "7171";
		game.SetHost(host);
		fields[0].SetText(name);
		game.onAddFavoriteServer(false, loginFields, editor);
		EXPECT_EQ(stat("data/play.example.7171", &info), 0) << name;
		EXPECT_NE(stat("data/play.example.7172", &info), 0) << name;
	}
	EXPECT_EQ(servers.GetFavoriteServer(0).port, "7171");
	EXPECT_EQ(servers.GetFavoriteServer(1).name, "");

	// Taken, the same change moves them.
	fields[0].SetText("Mine");
	Host mine;
	mine.name = "Mine";
	mine.host = "play.example";
	mine.port = "7171";
	game.SetHost(mine);
	game.onAddFavoriteServer(false, loginFields, editor);
	EXPECT_NE(stat("data/play.example.7171", &info), 0);
	EXPECT_EQ(stat("data/play.example.7172", &info), 0);
}

// The editor's fields are looked up by number when its action runs: once its window has
// gone nothing is saved, and the player is told.
TEST_F(ServerActionsTest, AFavouriteWhoseEditorHasGoneIsNotSaved) {
	LogCapture log;
	ElementNumbers editor;
	{
		WindowElementTextarea fields[6];
		WindowElementList protocols;
		protocols.AddElement(TextString("860", 215), true);
		fields[0].SetText("Gone");
		editor = { fields[0].objectID, fields[1].objectID, fields[2].objectID, protocols.objectID,
			fields[3].objectID, fields[4].objectID, fields[5].objectID };
	}
	game.onAddFavoriteServer(false, loginFields, editor);
	EXPECT_EQ(servers.GetFavoriteServer(0).name, "");
	EXPECT_EQ(log.Count("ERROR_MESSAGE_14"), 1);
}

// One rule says which host and port may name a server's folder: the login takes the
// folder by it, and a favourite's new address moves the folder only by it.
TEST_F(ServerActionsTest, LoginAndNewAddressAgreeOnWhichHostsNameAFolder) {
	LogCapture log;
	struct Case { std::string host; std::string port; bool folder; };
	const Case cases[] = {
		{ "play.example", "7171", true },
		{ "127.0.0.1", "7172", true },
		{ "My-server_2", "0", true },
		{ std::string(250, 'h'), "7171", true },
		{ "", "7171", false },
		{ "play.example", "", false },
		{ ".", "7171", false },
		{ "..", "7171", false },
		{ "..", "", false },
		{ "../etc", "7171", false },
		{ "a/b", "7171", false },
		{ "/abs", "7171", false },
		{ "a\\b", "7171", false },
		{ "a b", "7171", false },
		{ "host:1", "7171", false },
		{ "host", "71 71", false },
		// Each part fits a name on the disk, the two joined do not.
		{ std::string(252, 'h'), "7171", false },
		{ std::string(300, 'h'), "7171", false },
	};

	WindowElementTextarea fields[6];
	WindowElementList protocols;
	protocols.AddElement(TextString("860", 215), true);
	fields[0].SetText("Mine");
	fields[1].SetText("elsewhere");
	fields[2].SetText("7171");
	ElementNumbers editor = { fields[0].objectID, fields[1].objectID, fields[2].objectID, protocols.objectID,
		fields[3].objectID, fields[4].objectID, fields[5].objectID };
	mkdir("data", 0777);

	for (const Case& c : cases) {
		std::string shown = c.host.substr(0, 20) + " " + c.port;
		Host host;
		host.name = "Mine";
		host.host = c.host;
		host.port = c.port;
		host.protocol = "860";
		ServerFolders folders;
		EXPECT_EQ(Game::GetServerFolders(host, folders), c.folder) << shown;

		std::string folder = "data/" + c.host + "." + c.port;
		if (c.folder) {
			EXPECT_EQ(folders.files, "./" + folder) << shown;
			ASSERT_EQ(mkdir(folder.c_str(), 0777), 0) << shown;
		}
		game.SetHost(host);
		int refused = log.Count("Refused to move the folder");
		game.onAddFavoriteServer(false, loginFields, editor);
		EXPECT_EQ(log.Count("Refused to move the folder"), refused + (c.folder ? 0 : 1)) << shown;
		if (c.folder) {
			struct stat info;
			EXPECT_NE(stat(folder.c_str(), &info), 0) << shown;
			EXPECT_EQ(rmdir("data/elsewhere.7171"), 0) << shown;
		}
	}
}
