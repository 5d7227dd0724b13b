/*
 * Exercises the server lists that Servers keeps: favourites with promoted entries, online servers
 * and websites. A test either writes list files into a working tree and loads them, or adds Server
 * values straight into the lists. It then checks the result through the index and name lookups, by
 * reading the saved favourites back, or by looking at which folders exist. The lists are walked by
 * index until an entry without a host comes back, so that empty answer past the end is part of
 * what the tests rely on.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/filemanager.h"
#include "core/iniloader.h"
#include "services/servers.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace {

// One server line group of a list file, with the fields that are given.
std::string Entry(int n, const std::string& name, const std::string& host, const std::string& port,
	const std::string& protocol = "860") {
	// The number is written as given and nothing checks for gaps or repeated names, so callers can
	// build broken lists on purpose. The links are derived from the name: "Alpha" gives
	// "up.Alpha/update".
	std::string prefix = "SERVER" + std::to_string(n) + "_";
	return prefix + "NAME = \"" + name + "\"\n" + prefix + "HOST = \"" + host + "\"\n" +
		prefix + "PORT = \"" + port + "\"\n" + prefix + "PROTOCOL = \"" + protocol + "\"\n" +
		prefix + "UPDATEURL = \"up." + name + "/update\"\n" + prefix + "WEBSITEURL = \"www." + name + "\"\n" +
		prefix + "CREATEACCOUNTURL = \"acc." + name + "\"\n";
}

// The default host is not empty because FavoriteNames stops at the first empty one. Protocol and
// links keep whatever a new Server holds.
Server Make(const std::string& name, bool promoted = false, const std::string& host = "h",
	const std::string& port = "7171") {
	Server server;
	server.name = name;
	server.host = host;
	server.port = port;
	server.promoted = promoted;
	return server;
}

// Collects names in list order. An entry with an empty host would end the walk and hide everything
// after it.
std::vector<std::string> FavoriteNames(Servers& servers) {
	std::vector<std::string> names;
	for (int32_t n = 0; !servers.GetFavoriteServer(n).host.empty(); n++)
		names.push_back(servers.GetFavoriteServer(n).name);
	return names;
}

// Fixture whose file manager lives strictly inside the base class's set-up and tear-down: made
// after the first, destroyed before the second. GoogleTest builds a new fixture for each test, so
// the lists never carry over.
class ServersTest : public WorkingTreeTest {
protected:
	void SetUp() override {
		WorkingTreeTest::SetUp();
		files.reset(new FileManager());
	}
	void TearDown() override {
		files.reset();
		WorkingTreeTest::TearDown();
	}

	std::unique_ptr<FileManager> files;
	Servers servers;
};

}

TEST_F(ServersTest, LoadsPromotedBeforeOwnAndStopsAtTheFirstGap) {
	// Entry 2 repeats a name and is dropped; entry 4 lies past the gap at 3.
	WriteTestFile("promoted.ini", Entry(0, "Alpha", "alpha.example", "7171") + Entry(1, "Beta", "beta.example", "7172") +
		Entry(2, "Alpha", "dup.example", "1") + Entry(4, "Never", "never.example", "7171"));
	// A bad line and an entry without a host end nothing but that entry's reading.
	WriteTestFile("favorites.ini", "garbage line without equals\n" + Entry(0, "Own", "own.example", "7000") +
		"SERVER1_NAME = \"NoHost\"\n" + Entry(2, "After", "after.example", "1"));

	servers.LoadFavorites();

	// The dropped duplicate uses up no index, so "Own" lands at 2, right behind "Beta". "After" is
	// absent because entry 1 has no host and the reading ends there, while the garbage line does
	// not keep "Own" out.
	ASSERT_EQ(FavoriteNames(servers), (std::vector<std::string>{ "Alpha", "Beta", "Own" }));
	Server alpha = servers.GetFavoriteServer(0);
	EXPECT_TRUE(alpha.promoted);
	EXPECT_EQ(alpha.host, "alpha.example");
	EXPECT_EQ(alpha.port, "7171");
	EXPECT_EQ(alpha.protocol, "860");
	EXPECT_EQ(alpha.updateURL, "up.Alpha/update");
	EXPECT_EQ(alpha.websiteURL, "www.Alpha");
	EXPECT_EQ(alpha.createAccountURL, "acc.Alpha");
	EXPECT_FALSE(servers.GetFavoriteServer(2).promoted);
	// The position counts across promoted and own entries together. Names match by exact case, and
	// an unknown one gives -1.
	EXPECT_EQ(servers.GetFavoriteNum("Own"), 2);
	EXPECT_EQ(servers.GetFavoriteNum("own"), -1);

	// Reloading rebuilds the list instead of adding to it.
	servers.LoadFavorites();
	EXPECT_EQ(FavoriteNames(servers).size(), 3u);
}

TEST_F(ServersTest, SavedCopyOfAMovedPromotedServerTakesItsFolderAlong) {
	WriteTestFile("promoted.ini", Entry(0, "Alpha", "new.example", "7272") + Entry(1, "Beta", "beta.example", "7171"));
	// "Alpha" has the same name as a promoted entry but another address, which marks it as moved.
	// "Beta" has the same address in both files.
	WriteTestFile("favorites.ini", Entry(0, "Alpha", "old.example", "7171") + Entry(1, "Beta", "beta.example", "7171") +
		Entry(2, "Own", "own.example", "7000"));
	// A server's folder is named host, dot, port: "old.example" and "7171" give
	// "old.example.7171".
	WriteTestFile("data/old.example.7171/hotkeys.ini", "keys");

	servers.LoadFavorites();

	EXPECT_EQ(FavoriteNames(servers), (std::vector<std::string>{ "Alpha", "Beta", "Own" }));
	EXPECT_EQ(servers.GetFavoriteServer(0).host, "new.example");
	EXPECT_EQ(ReadTestFile("data/new.example.7272/hotkeys.ini"), "keys");
	// The folder is moved, not copied, so the old one must be gone.
	EXPECT_FALSE(TestFileExists("data/old.example.7171"));

	// The file was written again, without the old address.
	INILoader saved;
	ASSERT_TRUE(saved.OpenFile("favorites.ini"));
	EXPECT_EQ(saved.GetValue("SERVER0_HOST"), "new.example");
	EXPECT_EQ(saved.GetValue("SERVER0_PORT"), "7272");
	// Promoted entries are saved along with the player's own, which is why "Own" is number 2 in
	// the file.
	EXPECT_EQ(saved.GetValue("SERVER2_NAME"), "Own");
}

TEST_F(ServersTest, AFolderNameFromTheFileNeverLeavesTheDataFolder) {
	WriteTestFile("promoted.ini", Entry(0, "Alpha", "new.example", "7272"));
	// Joined as host, dot, port, this entry would give the folder name "../../outside.x", which
	// climbs out of "data".
	WriteTestFile("favorites.ini", Entry(0, "Alpha", "../../outside", "x"));
	WriteTestFile("outside.x/keep.txt", "keep");

	servers.LoadFavorites();

	EXPECT_EQ(ReadTestFile("outside.x/keep.txt"), "keep");
	// No folder is moved, yet the checks below still expect the saved address to be updated.
	EXPECT_FALSE(TestFileExists("data/new.example.7272"));
	INILoader saved;
	ASSERT_TRUE(saved.OpenFile("favorites.ini"));
	EXPECT_EQ(saved.GetValue("SERVER0_HOST"), "new.example");
}

TEST_F(ServersTest, MissingFilesLeaveEmptyLists) {
	servers.LoadFavorites();
	servers.LoadWebsites();
	EXPECT_TRUE(FavoriteNames(servers).empty());
	EXPECT_TRUE(servers.GetWebsiteServer(0).websiteURL.empty());
	// Loading with nothing to read must not create the file as a side effect.
	EXPECT_FALSE(TestFileExists("favorites.ini"));
}

TEST_F(ServersTest, SaveWritesEveryFavoriteInOrderAndLoadReadsItBack) {
	Server own = Make("Own", false, "own.example", "7000");
	own.protocol = "910";
	own.updateURL = "up.example/x";
	own.websiteURL = "www.example";
	own.createAccountURL = "acc.example";
	servers.AddFavoriteServer(Make("Promo", true, "promo.example", "7171"));
	servers.AddFavoriteServer(own);
	servers.SaveFavorites();

	INILoader saved;
	ASSERT_TRUE(saved.OpenFile("favorites.ini"));
	std::vector<std::string> keys;
	for (unsigned int pos = 0; pos < saved.GetSize(); pos++)
		keys.push_back(saved.GetVarName(pos));
	// Two servers with seven keys each. Position 6 is the last key of the first server, and
	// position 8 is the second key of the next one (7 + 1).
	ASSERT_EQ(keys.size(), 14u);
	EXPECT_EQ(keys[0], "SERVER0_NAME");
	EXPECT_EQ(keys[6], "SERVER0_CREATEACCOUNTURL");
	EXPECT_EQ(keys[8], "SERVER1_HOST");
	EXPECT_EQ(saved.GetValue("SERVER0_NAME"), "Promo");

	// A second object makes sure the values come from the file and not from the list still in
	// memory.
	Servers loaded;
	loaded.LoadFavorites();
	Server back = loaded.GetFavoriteServer(1);
	EXPECT_EQ(back.name, "Own");
	EXPECT_EQ(back.host, "own.example");
	EXPECT_EQ(back.port, "7000");
	EXPECT_EQ(back.protocol, "910");
	EXPECT_EQ(back.updateURL, "up.example/x");
	EXPECT_EQ(back.websiteURL, "www.example");
	EXPECT_EQ(back.createAccountURL, "acc.example");
	// The promoted mark is not stored: an entry from "favorites.ini" is the player's own.
	EXPECT_FALSE(loaded.GetFavoriteServer(0).promoted);
}

TEST_F(ServersTest, AddRemoveAndMoveKeepPromotedEntries) {
	// Must exist before the first refusal, or the messages counted below would be missed.
	LogCapture log;
	servers.AddFavoriteServer(Make("Promo", true));
	servers.AddFavoriteServer(Make("A"));
	servers.AddFavoriteServer(Make("B"));
	// A server without a name is not added, so it is missing from the expected list.
	servers.AddFavoriteServer(Make(""));

	// Same name replaces in place; a promoted entry is neither replaced nor removed.
	servers.AddFavoriteServer(Make("A", false, "changed"));
	servers.AddFavoriteServer(Make("Promo", false, "changed"));
	servers.RemoveFavoriteServer(0);
	EXPECT_EQ(FavoriteNames(servers), (std::vector<std::string>{ "Promo", "A", "B" }));
	EXPECT_EQ(servers.GetFavoriteServer(1).host, "changed");
	EXPECT_EQ(servers.GetFavoriteServer(0).host, "h");
	EXPECT_TRUE(servers.GetFavoriteServer(0).promoted);
	// Each refusal is told to the player in the message window.
	EXPECT_EQ(log.Count("[Game::ShowMessage()] ERROR_MESSAGE_7"), 2);

	// These four must change nothing: one step before the start, one past the last index, a
	// negative index, and an offset whose sum with the index would overflow 32 bits.
	servers.MoveFavoriteServer(0, -1);
	servers.MoveFavoriteServer(2, 1);
	servers.MoveFavoriteServer(-1, 1);
	servers.MoveFavoriteServer(1, INT32_MAX);
	EXPECT_EQ(FavoriteNames(servers), (std::vector<std::string>{ "Promo", "A", "B" }));
	// "Promo", "A", "B" becomes "Promo", "B", "A", then "B", "Promo", "A". A promoted entry can
	// thus be displaced by moving its neighbour.
	servers.MoveFavoriteServer(2, -1);
	servers.MoveFavoriteServer(1, -1);
	EXPECT_EQ(FavoriteNames(servers), (std::vector<std::string>{ "B", "Promo", "A" }));

	// With three entries, 3 is the first index past the end. It and -1 are ignored; only 2 removes
	// something, namely "A".
	servers.RemoveFavoriteServer(3);
	servers.RemoveFavoriteServer(-1);
	servers.RemoveFavoriteServer(2);
	EXPECT_EQ(FavoriteNames(servers), (std::vector<std::string>{ "B", "Promo" }));

	Server past = servers.GetFavoriteServer(2);
	EXPECT_TRUE(past.name.empty());
	EXPECT_TRUE(past.host.empty());
	EXPECT_FALSE(past.promoted);

	servers.ClearFavoriteServers();
	EXPECT_TRUE(FavoriteNames(servers).empty());
}

// A favourites file of tens of thousands of servers, its first ones saved twice: each
// server is read once, in order, and the list is still found by name afterwards.
TEST_F(ServersTest, ALongFavoritesFileReadsEveryServerOnce) {
	const int count = 30000;
	const int twice = 1000;
	std::string text;
	for (int i = 0; i < count + twice; i++) {
		std::string prefix = "SERVER" + std::to_string(i) + "_";
		// The numbers wrap at 30000, so entries 30000 to 30999 repeat "S0" to "S999" and must be
		// dropped.
		std::string name = "S" + std::to_string(i % count);
		text += prefix + "NAME = \"" + name + "\"\n" + prefix + "HOST = \"" + name + ".example\"\n" + prefix + "PORT = \"7171\"\n";
	}
	WriteTestFile("favorites.ini", text);

	servers.LoadFavorites();

	EXPECT_EQ(servers.GetFavoriteServer(0).name, "S0");
	EXPECT_EQ(servers.GetFavoriteServer(count / 2).host, "S" + std::to_string(count / 2) + ".example");
	EXPECT_EQ(servers.GetFavoriteServer(count - 1).name, "S" + std::to_string(count - 1));
	EXPECT_TRUE(servers.GetFavoriteServer(count).name.empty());
	EXPECT_EQ(servers.GetFavoriteNum("S" + std::to_string(count - 1)), count - 1);
	EXPECT_FALSE(TestFileExists("data/S0.example.7171"));

	// Found by name after a move, a removal and a clear alike.
	servers.MoveFavoriteServer(0, 1);
	// "S0" now sits at 1 and "S1" at 0. A name lookup still holding the old position would
	// overwrite "S1" instead.
	EXPECT_TRUE(servers.AddFavoriteServer(Make("S0", false, "moved")));
	EXPECT_EQ(servers.GetFavoriteServer(1).host, "moved");
	EXPECT_EQ(servers.GetFavoriteServer(0).name, "S1");
	// Removing "S1" shifts every later server down by one, so adding it again appends it at 29999,
	// the last index.
	servers.RemoveFavoriteServer(0);
	EXPECT_TRUE(servers.AddFavoriteServer(Make("S1", false, "again")));
	EXPECT_EQ(servers.GetFavoriteServer(count - 1).name, "S1");
	EXPECT_EQ(servers.GetFavoriteServer(count - 1).host, "again");
	EXPECT_TRUE(servers.GetFavoriteServer(count).name.empty());
	servers.ClearFavoriteServers();
	// "S2" was in the list before the clear, so a leftover name entry would make this look like a
	// replacement.
	EXPECT_TRUE(servers.AddFavoriteServer(Make("S2")));
	EXPECT_EQ(FavoriteNames(servers), (std::vector<std::string>{ "S2" }));
}

TEST_F(ServersTest, SortPutsPromotedFirstThenComparesSignedBytes) {
	servers.AddFavoriteServer(Make("b", false, "h1", "7171"));
	servers.AddFavoriteServer(Make("z", true, "h0", "7171"));
	servers.AddFavoriteServer(Make("B", false, "h2", "10000"));
	servers.AddFavoriteServer(Make("a", false, "h3", "8000"));
	servers.AddFavoriteServer(Make("ab", false, "h4", "7000"));
	// As a signed byte 0xE9 is -23, so this name sorts before "B" (66). The hex escape ends at
	// "t", which is not a hex digit.
	servers.AddFavoriteServer(Make("\xE9t\xE9", false, "h5", "9000"));

	// Column 0 is the name, 1 the host and 2 the port. "z" would come last by name but leads
	// because it is promoted.
	servers.SortFavorites(0);
	EXPECT_EQ(FavoriteNames(servers), (std::vector<std::string>{ "z", "\xE9t\xE9", "B", "a", "ab", "b" }));

	// Ports compare as text: "10000" before "7000".
	servers.SortFavorites(2);
	EXPECT_EQ(FavoriteNames(servers), (std::vector<std::string>{ "z", "B", "ab", "b", "a", "\xE9t\xE9" }));

	servers.SortFavorites(1);
	EXPECT_EQ(FavoriteNames(servers), (std::vector<std::string>{ "z", "b", "B", "a", "ab", "\xE9t\xE9" }));

	// An unknown column only brings the promoted entries forward.
	servers.AddFavoriteServer(Make("p", true));
	servers.SortFavorites(7);
	std::vector<std::string> names = FavoriteNames(servers);
	ASSERT_EQ(names.size(), 7u);
	// Only the marks are checked, as the order inside each group is not pinned down here.
	EXPECT_TRUE(servers.GetFavoriteServer(0).promoted);
	EXPECT_TRUE(servers.GetFavoriteServer(1).promoted);
	EXPECT_FALSE(servers.GetFavoriteServer(2).promoted);
}

TEST_F(ServersTest, OnlineAndWebsiteListsReplaceByAddress) {
	servers.AddOnlineServer(Make("one", false, "a", "1"));
	servers.AddOnlineServer(Make("two", false, "a", "2"));
	// Host and port together are the key: this takes the place of "one" at index 0, while port "2"
	// on the same host stays separate.
	servers.AddOnlineServer(Make("again", false, "a", "1"));
	EXPECT_EQ(servers.GetOnlineServer(0).name, "again");
	EXPECT_EQ(servers.GetOnlineServer(1).name, "two");
	EXPECT_TRUE(servers.GetOnlineServer(2).host.empty());
	servers.RemoveOnlineServer(5);
	servers.RemoveOnlineServer(0);
	EXPECT_EQ(servers.GetOnlineServer(0).name, "two");
	servers.ClearOnlineServers();
	EXPECT_TRUE(servers.GetOnlineServer(0).host.empty());

	servers.AddWebsiteServer(Make("w1", false, "x", "1"));
	servers.AddWebsiteServer(Make("w2", false, "x", "1"));
	EXPECT_EQ(servers.GetWebsiteServer(0).name, "w2");
	EXPECT_TRUE(servers.GetWebsiteServer(1).name.empty());
	servers.RemoveWebsiteServer(0);
	EXPECT_TRUE(servers.GetWebsiteServer(0).name.empty());
}

TEST_F(ServersTest, WebsitesReadUntilTheFirstMissingLinkAndKeepDuplicates) {
	WriteTestFile("websites.ini",
		"SERVER0_NAME = \"Home\"\nSERVER0_WEBSITEURL = \"www.home\"\nSERVER0_HOST = \"ignored\"\n"
		"SERVER1_NAME = \"Again\"\nSERVER1_WEBSITEURL = \"www.home\"\n"
		"SERVER2_NAME = \"NoLink\"\n"
		"SERVER3_NAME = \"Late\"\nSERVER3_WEBSITEURL = \"www.late\"\n");
	// Must be gone after loading, which replaces the list instead of extending it.
	servers.AddWebsiteServer(Make("old"));

	servers.LoadWebsites();

	Server home = servers.GetWebsiteServer(0);
	EXPECT_EQ(home.name, "Home");
	EXPECT_EQ(home.websiteURL, "www.home");
	EXPECT_TRUE(home.host.empty());
	EXPECT_EQ(servers.GetWebsiteServer(1).name, "Again");
	EXPECT_EQ(servers.GetWebsiteServer(1).websiteURL, "www.home");
	// Entry 2 has no link and ends the reading, so "Late" is never reached.
	EXPECT_TRUE(servers.GetWebsiteServer(2).websiteURL.empty());
}
