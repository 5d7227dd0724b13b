#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "game/bot.h"
#include "core/filemanager.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace {

class BotFilesTest : public WorkingTreeTest {
protected:
	void SetUp() override {
		WorkingTreeTest::SetUp();
		ResetBot();
	}
	void TearDown() override {
		ResetBot();
		WorkingTreeTest::TearDown();
	}

	static void ResetBot() {
		Bot::ClearFriends();
		Bot::ClearEnemies();
		Bot::SetHealingData(HealingStruct());
		Bot::SetManaRefillData(ManaRefillStruct());
		Bot::SetAimBotData(AimBotStruct());
		Bot::SetCaveBotData(CaveBotStruct());
		Bot::SetScriptsBotData(ScriptsBotStruct());
	}

	FileManager fileManager;
};

std::list<std::string> Texts(const ItemNamesList& list) {
	std::list<std::string> texts;
	for (const TextString& text : list)
		texts.push_back(text.text);
	return texts;
}

}

TEST_F(BotFilesTest, SaveAndLoadRoundTrip) {
	Bot::AddFriend("Ann");
	Bot::AddFriend("Bob, the \"Great\"");
	Bot::AddEnemie("Eve");

	HealingStruct healing;
	healing.selfHealing = true;
	healing.minSelfHealth = 40;
	healing.minFriendHealth = 25;
	healing.itemID = 3160;
	healing.itemSubType = 1;
	healing.selfHealWords = "exura vita";
	healing.friendHealWords = "exura sio \"";
	Bot::SetHealingData(healing);

	ManaRefillStruct mana;
	mana.manaStart = 30;
	mana.manaFinish = 90;
	mana.itemID = 2874;
	mana.itemSubType = 7;
	Bot::SetManaRefillData(mana);

	AimBotStruct aim;
	aim.autoTargeting = true;
	aim.itemID = 3155;
	aim.itemSubType = 2;
	aim.offensiveWords = "exori vis";
	Bot::SetAimBotData(aim);

	CaveBotStruct cave;
	cave.checkBody = true;
	cave.eatFood = true;
	cave.lootBag = 3;
	cave.foodList = { TextString("ham", 1), TextString("meat", 1) };
	cave.lootList = { TextString("gold coin", 1) };
	Bot::SetCaveBotData(cave);

	ScriptsBotStruct scripts;
	scripts.scriptsState[0] = true;
	scripts.filenames[0] = "walk.lua;north;\"a;b\"";
	scripts.filenames[7] = "fish";
	Bot::SetScriptsBotData(scripts);

	Bot::SaveBot("data/host.7171/bot/");
	EXPECT_TRUE(TestFileExists("data/host.7171/bot/players.ini") == false);

	// The folder of the server exists at login; the bot folder is made by the save.
	WriteTestFile("data/host.7171/keep", "");
	Bot::SaveBot("data/host.7171/bot/");
	EXPECT_NE(ReadTestFile("data/host.7171/bot/scriptsbot.ini").find("SCRIPT1 = \"\"walk.lua;north;\"a;b\"\nSCRIPT2 = \"\"\n"), std::string::npos);
	ResetBot();
	Bot::LoadBot("data/host.7171/bot/");

	// The last value of a line keeps its double quotes.
	EXPECT_EQ(Bot::GetFriends(), PlayersList({ "Ann", "Bob, the \"Great\"" }));
	EXPECT_EQ(Bot::GetEnemies(), PlayersList({ "Eve" }));

	HealingStruct h = Bot::GetHealingData();
	EXPECT_FALSE(h.selfHealing);  // the switches are not stored
	EXPECT_EQ(h.minSelfHealth, 40);
	EXPECT_EQ(h.minFriendHealth, 25);
	EXPECT_EQ(h.itemID, 3160);
	EXPECT_EQ(h.itemSubType, 1);
	EXPECT_EQ(h.selfHealWords, "exura vita");
	EXPECT_EQ(h.friendHealWords, "exura sio \"");

	ManaRefillStruct m = Bot::GetManaRefillData();
	EXPECT_EQ(m.manaStart, 30);
	EXPECT_EQ(m.manaFinish, 90);
	EXPECT_EQ(m.itemID, 2874);
	EXPECT_EQ(m.itemSubType, 7);

	AimBotStruct a = Bot::GetAimBotData();
	EXPECT_TRUE(a.autoTargeting);
	EXPECT_EQ(a.itemID, 3155);
	EXPECT_EQ(a.itemSubType, 2);
	EXPECT_EQ(a.offensiveWords, "exori vis");

	CaveBotStruct c = Bot::GetCaveBotData();
	EXPECT_TRUE(c.checkBody);
	EXPECT_FALSE(c.moveToBody);
	EXPECT_TRUE(c.eatFood);
	EXPECT_FALSE(c.takeLoot);
	EXPECT_EQ(c.lootBag, 0);
	EXPECT_EQ(Texts(c.foodList), std::list<std::string>({ "ham", "meat" }));
	EXPECT_EQ(Texts(c.lootList), std::list<std::string>({ "gold coin" }));
	EXPECT_EQ(c.foodList.front().color, std::string(3, (char)215));

	ScriptsBotStruct s = Bot::GetScriptsBotData();
	EXPECT_FALSE(s.scriptsState[0]);
	EXPECT_EQ(s.filenames[0], "walk.lua;north;\"a;b\"");
	EXPECT_EQ(s.filenames[7], "fish");
	EXPECT_EQ(s.filenames[3], "");
}

// Before a login the callers' folder is "/bot/", at the root of the file system:
// a folder that does not lie below the working folder is neither read nor written.
TEST_F(BotFilesTest, NoServerFolderReadsAndWritesNothing) {
	std::string outside = tree.path + "/outside/";
	LogCapture log;
	Bot::AddFriend("Ann");
	Bot::SaveBot(outside);
	EXPECT_FALSE(TestFileExists(outside + "players.ini"));

	WriteTestFile(outside + "players.ini", "FRIENDS = \"Eve\"");
	WriteTestFile("elsewhere/players.ini", "FRIENDS = \"Eve\"");
	WriteTestFile("inside/players.ini", "FRIENDS = \"Eve\"");
	Bot::ClearFriends();
	for (const std::string& folder : { outside, std::string("/bot/"), std::string("inside/../../elsewhere/") })
		Bot::LoadBot(folder);
	EXPECT_TRUE(Bot::GetFriends().empty());
	EXPECT_EQ(log.Count("no server folder is set"), 4);
}

TEST_F(BotFilesTest, EmptyListsWriteNoKeys) {
	Bot::SaveBot("./");
	std::string players = ReadTestFile("players.ini");
	EXPECT_EQ(players.find("FRIENDS"), std::string::npos);
	EXPECT_EQ(players.find("ENEMIES"), std::string::npos);
	Bot::AddFriend("stale");
	Bot::ClearFriends();
	Bot::LoadBot("./");
	EXPECT_TRUE(Bot::GetFriends().empty());
}

TEST_F(BotFilesTest, MissingAndBadValues) {
	ManaRefillStruct mana = Bot::GetManaRefillData();
	EXPECT_EQ(mana.manaFinish, 100);

	HealingStruct healing;
	healing.minSelfHealth = 77;
	Bot::SetHealingData(healing);
	WriteTestFile("bot/healing.ini", "MINFRIENDHEALTH = \"300\"\nITEMID = \"abc\"\nITEMSUBTYPE = \" -1");
	WriteTestFile("bot/cavebot.ini", "FOODLIST = \"ham\", \"fish\", , \"bread\"\nLOOTBAG = \"9\"\nTAKELOOT = \"x\"");
	WriteTestFile("bot/players.ini", "FRIENDS = \"A\", \"\"");
	Bot::LoadBot("bot/");

	HealingStruct h = Bot::GetHealingData();
	EXPECT_EQ(h.minSelfHealth, 0);
	EXPECT_EQ(h.minFriendHealth, 44);
	EXPECT_EQ(h.itemID, 0);
	EXPECT_EQ(h.itemSubType, 255);
	// A missing file keeps the record as it was.
	EXPECT_EQ(Bot::GetManaRefillData().manaFinish, 100);

	CaveBotStruct c = Bot::GetCaveBotData();
	EXPECT_EQ(Texts(c.foodList), std::list<std::string>({ "ham", "fish" }));
	EXPECT_EQ(c.lootBag, 0);
	EXPECT_FALSE(c.takeLoot);
	EXPECT_EQ(Bot::GetFriends(), PlayersList({ "A" }));
}

TEST_F(BotFilesTest, ListsAddAndRemove) {
	Bot::AddFriend("A");
	Bot::AddFriend("B");
	Bot::AddFriend("A");
	Bot::RemoveFriend("A");
	EXPECT_EQ(Bot::GetFriends(), PlayersList({ "B" }));
	Bot::AddEnemie("X");
	Bot::RemoveEnemie("Y");
	EXPECT_EQ(Bot::GetEnemies(), PlayersList({ "X" }));
}

TEST_F(BotFilesTest, LuaListsComeLastAddedFirst) {
	Bot::AddFriend("A");
	Bot::AddFriend("B");
	Bot::AddFriend("C");
	lua_State* L = luaL_newstate();
	luaL_openlibs(L);
	Bot::LuaRegisterFunctions(L);
	ASSERT_EQ(luaL_dostring(L,
		"local f = getBotFriends() "
		"local e = getBotEnemies() "
		"return table.concat(f, ',') .. '|' .. #e"), 0) << lua_tostring(L, -1);
	EXPECT_EQ(std::string(lua_tostring(L, -1)), "C,B,A|0");
	lua_close(L);
}
