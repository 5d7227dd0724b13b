/*
 * Checks how the bot keeps its settings in ini files and how it starts and stops its Lua scripts.
 * The settings live in static state of Bot, so the fixtures reset them around each test. The file
 * tests set records, save them, reset and load again, or load hand-written files. The script tests
 * write small Lua files, call Restart, and learn what a script received from globals it sets,
 * which they poll because scripts run beside the test. Stop and JoinThreads must come before the
 * working tree is torn down.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "game/bot.h"
#include "core/filemanager.h"
#include "core/luascript.h"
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

	// Puts default-built records and empty lists in place. The round trip also calls it between
	// save and load, so that a value found afterwards can only have come from the files.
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

// Reduces a list to its texts, so that lists can be compared without regard to the colours.
std::list<std::string> Texts(const ItemNamesList& list) {
	std::list<std::string> texts;
	for (const TextString& text : list)
		texts.push_back(text.text);
	return texts;
}

}

TEST_F(BotFilesTest, SaveAndLoadRoundTrip) {
	Bot::AddFriend("Ann");
	// Holds a comma and double quotes, the characters that also separate and enclose values in the
	// file, and stands last on its line.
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
	// Keys count from 1 while slots count from 0: slot 0 is stored as SCRIPT1. Slots left unset,
	// such as slot 1, are written with an empty value.
	scripts.filenames[7] = "fish";
	Bot::SetScriptsBotData(scripts);

	// The server's folder does not exist yet, so this save must leave no file behind.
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
	// Saved as 3 but read back as 0: the loot bag does not survive the round trip.
	EXPECT_EQ(c.lootBag, 0);
	EXPECT_EQ(Texts(c.foodList), std::list<std::string>({ "ham", "meat" }));
	EXPECT_EQ(Texts(c.lootList), std::list<std::string>({ "gold coin" }));
	// The colour is not restored either. The entries were built with 1 and come back with three
	// bytes of 215.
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
	// An absolute path, which is refused for saving here and for loading below.
	std::string outside = tree.path + "/outside/";
	LogCapture log;
	Bot::AddFriend("Ann");
	Bot::SaveBot(outside);
	EXPECT_FALSE(TestFileExists(outside + "players.ini"));

	WriteTestFile(outside + "players.ini", "FRIENDS = \"Eve\"");
	WriteTestFile("elsewhere/players.ini", "FRIENDS = \"Eve\"");
	WriteTestFile("inside/players.ini", "FRIENDS = \"Eve\"");
	Bot::ClearFriends();
	// The third path goes down one folder and up two, so it ends beside the working folder,
	// although it starts inside it.
	for (const std::string& folder : { outside, std::string("/bot/"), std::string("inside/../../elsewhere/") })
		Bot::LoadBot(folder);
	EXPECT_TRUE(Bot::GetFriends().empty());
	// One refused save and three refused loads, each logged once.
	EXPECT_EQ(log.Count("no server folder is set"), 4);
}

TEST_F(BotFilesTest, EmptyListsWriteNoKeys) {
	// The working folder itself is accepted, unlike the folders in the test before.
	Bot::SaveBot("./");
	std::string players = ReadTestFile("players.ini");
	// An empty list leaves its key out of the file altogether, and a file without the keys loads
	// as empty lists.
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
	// The file exists but lacks MINSELFHEALTH, so the 77 set above becomes 0 instead of being
	// kept. 300 keeps only its low 8 bits, 300 - 256 = 44; text that is no number gives 0; -1
	// becomes 255 even without a closing quote.
	WriteTestFile("bot/healing.ini", "MINFRIENDHEALTH = \"300\"\nITEMID = \"abc\"\nITEMSUBTYPE = \" -1");
	// The gap between the commas ends the food list, so the bread after it is not read.
	WriteTestFile("bot/cavebot.ini", "FOODLIST = \"ham\", \"fish\", , \"bread\"\nLOOTBAG = \"9\"\nTAKELOOT = \"x\"");
	// The empty second name adds no friend.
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

// Another server's files at a login: its lists replace the last ones; a record without a
// file, and every switch, keep what the player set.
TEST_F(BotFilesTest, ALoginEmptiesOnlyTheListsBeforeTheNextServersFiles) {
	Bot::AddFriend("Old friend");
	Bot::AddEnemie("Old enemy");
	HealingStruct healing;
	healing.selfHealing = true;
	healing.minSelfHealth = 40;
	healing.selfHealWords = "exura";
	Bot::SetHealingData(healing);
	ScriptsBotStruct scripts;
	scripts.scriptsState[2] = true;
	scripts.filenames[2] = "walker";
	Bot::SetScriptsBotData(scripts);
	// Only players.ini is written for this server, and it has no ENEMIES key. The healing and
	// scripts records therefore have no file that could replace them.
	WriteTestFile("data/b.2/bot/players.ini", "FRIENDS = \"New friend\"\n");

	// ReleaseBot comes before LoadBot, in the order of a login. It empties the lists, so the old
	// enemy is gone although the new file names none.
	Bot::ReleaseBot();
	Bot::LoadBot("data/b.2/bot/");
	EXPECT_EQ(Bot::GetFriends(), PlayersList({ "New friend" }));
	EXPECT_TRUE(Bot::GetEnemies().empty());
	HealingStruct kept = Bot::GetHealingData();
	EXPECT_TRUE(kept.selfHealing);
	EXPECT_EQ(kept.minSelfHealth, 40);
	EXPECT_EQ(kept.selfHealWords, "exura");
	ScriptsBotStruct keptScripts = Bot::GetScriptsBotData();
	EXPECT_TRUE(keptScripts.scriptsState[2]);
	EXPECT_EQ(keptScripts.filenames[2], "walker");
}

TEST_F(BotFilesTest, ListsAddAndRemove) {
	Bot::AddFriend("A");
	Bot::AddFriend("B");
	Bot::AddFriend("A");
	// One removal is enough to be rid of a name that was added twice.
	Bot::RemoveFriend("A");
	EXPECT_EQ(Bot::GetFriends(), PlayersList({ "B" }));
	Bot::AddEnemie("X");
	// Removing a name that is not listed changes nothing.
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
	// Returns the friends joined by commas and the number of enemies, so a single string shows
	// both the order and that an empty list arrives as a table.
	ASSERT_EQ(luaL_dostring(L,
		"local f = getBotFriends() "
		"local e = getBotEnemies() "
		"return table.concat(f, ',') .. '|' .. #e"), 0) << lua_tostring(L, -1);
	EXPECT_EQ(std::string(lua_tostring(L, -1)), "C,B,A|0");
	lua_close(L);
}


// ---- Running and stopping the scripts ----

namespace {

// Each test writes its own scripts into its working tree; the scripts tell what they
// were started with through the Lua layer's globals, under names of the test's own.
class BotScriptsTest : public BotFilesTest {
protected:
	void SetUp() override {
		BotFilesTest::SetUp();
		// The globals of the Lua layer outlast a single test, so a running number in the prefix
		// keeps a test from reading a value an earlier one left.
		static int tests = 0;
		prefix = "bot" + std::to_string(++tests) + "_";
		LuaScript::ClearFiles();
		Bot::enabled = true;
	}
	void TearDown() override {
		// Scripts and bot threads must have ended before the base class resets the records and
		// takes the tree down. The switch and the two stop times are static too, so they return to
		// the values other tests expect.
		Bot::Stop();
		Bot::JoinThreads();
		Bot::enabled = true;
		Bot::stopAnswerMs = 2000;
		Bot::stopAbortMs = 1000;
		LuaScript::ClearFiles();
		BotFilesTest::TearDown();
	}

	// A script that records its arguments joined by "|" under the name and waits to be stopped.
	void WriteRecorder(const std::string& path, const std::string& name) {
		// The count after "#" shows empty arguments at the end, which the joined text alone would
		// blur. The loop keeps the script running until it is asked to quit, so IsRunning stays
		// true until a stop.
		WriteTestFile(path,
			"function main(args)\n"
			"  setGlobal('" + prefix + name + "', table.concat(args, '|') .. '#' .. #args)\n"
			"  while hasFlag(LUAFLAG_QUIT) == 0 do sleep(10) end\n"
			"end\n");
	}

	std::string Global(const std::string& name) {
		return LuaScript::GetGlobal(prefix + name);
	}

	// The global once a script has set it, "" when none did within the time.
	std::string WaitForGlobal(const std::string& name, int ms = 5000) {
		// Polls every 10 ms. An empty value cannot be told from one not yet set, which does no
		// harm for recorders, as their text has at least the "#" and the count.
		for (int waited = 0; waited < ms && Global(name).empty(); waited += 10)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		return Global(name);
	}

	std::string prefix;
};

}

TEST(BotScriptEntry, SplitsNameAndArgumentsInsideTheScriptsFolder) {
	struct Case { std::string entry; bool ok; std::string name; std::vector<std::string> args; };
	// The name ends at ".lua", so "heal.lua.old" gives "heal". A semicolon inside quotes does not
	// split, an empty argument between two semicolons is kept, and a single semicolon at the end
	// adds none. Absolute paths, any ".." step in these entries and an empty name are refused.
	const Case cases[] = {
		{ "walk.lua;north;\"a;b\"", true, "walk", { "north", "a;b" } },
		{ "walk", true, "walk", { } },
		{ "walk;", true, "walk", { } },
		{ "tools/walk.lua;1;;2", true, "tools/walk", { "1", "", "2" } },
		{ "heal.lua.old;x", true, "heal", { "x" } },
		{ "../../outside;x", false, "", { } },
		{ "/etc/passwd", false, "", { } },
		{ "sub/../../x", false, "", { } },
		{ ";only arguments", false, "", { } },
	};
	for (const Case& c : cases) {
		std::string name;
		std::vector<std::string> args;
		EXPECT_EQ(Bot::SplitScriptEntry(c.entry, name, args), c.ok) << c.entry;
		// A refused entry promises nothing about the name and arguments, so they are not compared.
		if (!c.ok)
			continue;
		EXPECT_EQ(name, c.name) << c.entry;
		EXPECT_EQ(args, c.args) << c.entry;
	}
}

TEST_F(BotScriptsTest, RunStartsTheSwitchedOnScriptsWithTheirSettings) {
	WriteRecorder("scripts/healing.lua", "healing");
	WriteRecorder("scripts/manarefill.lua", "mana");
	WriteRecorder("scripts/aimbot.lua", "aim");
	WriteRecorder("scripts/cavebot.lua", "cave");
	WriteRecorder("scripts/walk.lua", "walk");
	WriteRecorder("scripts/other.lua", "other");
	// Lies in the working folder, exactly where "../outside" leads from the scripts folder, so a
	// missing refusal would show as a set global.
	WriteRecorder("outside.lua", "outside");

	HealingStruct healing;
	healing.friendHealing = true;
	healing.minSelfHealth = 40;
	healing.minFriendHealth = 30;
	healing.itemID = 266;
	healing.itemSubType = 2;
	healing.selfHealWords = "exura";
	healing.friendHealWords = "exura sio";
	Bot::SetHealingData(healing);
	// The mana refill stays off.
	ManaRefillStruct mana;
	mana.manaStart = 10;
	Bot::SetManaRefillData(mana);
	AimBotStruct aim;
	aim.aimBot = true;
	aim.autoTargeting = true;
	aim.offensiveWords = "exori vis";
	Bot::SetAimBotData(aim);
	CaveBotStruct cave;
	cave.caveBot = true;
	cave.eatFood = true;
	cave.lootBag = 3;
	cave.foodList = { TextString("ham", 215), TextString("meat", 215) };
	cave.lootList = { TextString("gold coin", 215) };
	Bot::SetCaveBotData(cave);
	ScriptsBotStruct scripts;
	scripts.scriptsState[0] = true;
	scripts.filenames[0] = "walk.lua;north;\"a;b\"";
	// Switched on but empty; switched off; outside the scripts folder.
	scripts.scriptsState[1] = true;
	scripts.filenames[2] = "other";
	scripts.scriptsState[3] = true;
	scripts.filenames[3] = "../outside";
	Bot::SetScriptsBotData(scripts);

	Bot::Restart();
	// The first value is 0, not the 40 set above, because healing herself is off; the friends'
	// threshold of 30 passes since that switch is on. The words are handed over in both cases.
	EXPECT_EQ(WaitForGlobal("healing"), "0|30|266|2|exura|exura sio#6");
	EXPECT_EQ(WaitForGlobal("aim"), "1|0|0|exori vis#4");
	// Four switches as 0 or 1, the loot bag, and each list as one argument with its entries joined
	// by spaces.
	EXPECT_EQ(WaitForGlobal("cave"), "0|0|1|0|3|ham meat|gold coin#7");
	EXPECT_EQ(WaitForGlobal("walk"), "north|a;b#2");
	// Slots 0 to 3 are healing, mana refill, aim bot and cave bot; the player's own scripts follow
	// from 4. So 4 is the walk script, and of those checked as idle below, 1 is the mana refill, 5
	// the empty entry, 6 the one switched off and 7 the one outside the folder.
	EXPECT_TRUE(Bot::IsRunning(0));
	EXPECT_TRUE(Bot::IsRunning(4));
	EXPECT_EQ(Global("mana"), "");
	EXPECT_EQ(Global("other"), "");
	EXPECT_EQ(Global("outside"), "");
	for (int slot : { 1, 5, 6, 7 })
		EXPECT_FALSE(Bot::IsRunning(slot)) << slot;

	Bot::Stop();
	for (int slot = 0; slot < 4 + BOT_SCRIPTS; slot++)
		EXPECT_FALSE(Bot::IsRunning(slot)) << slot;
}

TEST_F(BotScriptsTest, ForbiddenBotStartsNothing) {
	WriteRecorder("scripts/healing.lua", "healing");
	HealingStruct healing;
	healing.selfHealing = true;
	Bot::SetHealingData(healing);

	Bot::enabled = false;
	Bot::Restart();
	// There is no event to wait for when nothing should start, so a wrongly started script gets
	// 200 ms to show itself. The second half then starts the same script, proving that only the
	// switch held it back.
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	EXPECT_FALSE(Bot::IsRunning(0));
	EXPECT_EQ(Global("healing"), "");

	Bot::enabled = true;
	Bot::Restart();
	EXPECT_EQ(WaitForGlobal("healing"), "0|0|0|0||#6");
}

TEST_F(BotScriptsTest, RestartsNeverRunTwoCopiesOfAScript) {
	// Counts the copies that run at once, and the highest count seen.
	const std::string p = prefix;
	// The lock makes each read, change and write of the counters one step, even between two
	// copies. The quit request is looked at only after counting, so a copy that is stopped at once
	// still counts its start and, on leaving, its end.
	WriteTestFile("scripts/healing.lua",
		"local function add(key, n)\n"
		"  setGlobal(key, tostring((tonumber(getGlobal(key)) or 0) + n))\n"
		"end\n"
		"function main(args)\n"
		"  lock('" + p + "count')\n"
		"  add('" + p + "copies', 1)\n"
		"  add('" + p + "starts', 1)\n"
		"  if tonumber(getGlobal('" + p + "copies')) > (tonumber(getGlobal('" + p + "most')) or 0) then\n"
		"    setGlobal('" + p + "most', getGlobal('" + p + "copies'))\n"
		"  end\n"
		"  unlock('" + p + "count')\n"
		"  while hasFlag(LUAFLAG_QUIT) == 0 do sleep(5) end\n"
		"  lock('" + p + "count')\n"
		"  add('" + p + "copies', -1)\n"
		"  unlock('" + p + "count')\n"
		"end\n");
	HealingStruct healing;
	healing.selfHealing = true;
	Bot::SetHealingData(healing);

	// Four threads with five restarts each make 20 starts. Overlapping copies would push "most"
	// above 1, and a copy cut off before its last lines would leave "copies" above 0.
	std::vector<std::thread> appliers;
	for (int i = 0; i < 4; i++)
		appliers.emplace_back([]() {
			for (int n = 0; n < 5; n++)
				Bot::Restart();
		});
	for (std::thread& applier : appliers)
		applier.join();
	EXPECT_TRUE(Bot::IsRunning(0));
	Bot::Stop();

	EXPECT_EQ(Global("starts"), "20");
	EXPECT_EQ(Global("most"), "1");
	EXPECT_EQ(Global("copies"), "0");
}

TEST_F(BotScriptsTest, StopEndsScriptsThatDoNotAnswer) {
	// Scripts that never look at the request to quit, with and without yielding.
	const char* bodies[] = {
		"while true do end",
		"while true do sleep(5) end",
		"local n = 0 while true do pcall(function() for i = 1, 100000 do n = n + i end end) end",
	};
	// The scripts below never answer, so each round would otherwise sit through the full 2,000 ms.
	// The third body also catches errors raised inside its pcall and loops on, so a single error
	// thrown there does not end it.
	Bot::stopAnswerMs = 100;
	HealingStruct healing;
	healing.selfHealing = true;
	Bot::SetHealingData(healing);
	for (const char* body : bodies) {
		LuaScript::ClearFiles();
		WriteTestFile("scripts/healing.lua", std::string("function main(args) ") + body + " end\n");
		Bot::Restart();
		// Stopping a script that has not started would prove nothing, so each round first waits up
		// to about two seconds for it to run.
		for (int waited = 0; waited < 2000 && !Bot::IsRunning(0); waited += 5)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		ASSERT_TRUE(Bot::IsRunning(0)) << body;

		// Stop returns once the script ended or was given up; given up, it would still run.
		Bot::Stop();
		EXPECT_FALSE(Bot::IsRunning(0)) << body;
	}
}

TEST_F(BotScriptsTest, AStopRightAfterARestartOnItsThreadJoinsItFirst) {
	// A stop that comes before the restart's thread took its lock would otherwise find
	// nothing to stop, and the restart would start the scripts after it.
	WriteRecorder("scripts/healing.lua", "healing");
	HealingStruct healing;
	healing.selfHealing = true;
	Bot::SetHealingData(healing);

	// Which thread gets ahead varies from run to run, so the pair is tried three times. Stop must
	// have joined the restart's thread by the time it returns, hence no live threads.
	for (int round = 0; round < 3; round++) {
		Bot::RestartOnThread();
		Bot::Stop();
		EXPECT_EQ(Bot::liveThreads, 0) << round;
		EXPECT_FALSE(Bot::IsRunning(0)) << round;
	}
	// The scripts it stopped have ended: their objects are freed, not kept to the next run.
	LOCKCLASS lockClass(Bot::lockBotScripts);
	// Read under the bot's own lock. The lock object is local to the test body and so is released
	// before TearDown calls Stop again.
	EXPECT_EQ(Bot::luaScriptHealing, nullptr);
}

TEST_F(BotScriptsTest, AStopOnItsThreadEndsTheScriptsAndIsJoined) {
	WriteRecorder("scripts/healing.lua", "healing");
	HealingStruct healing;
	healing.selfHealing = true;
	Bot::SetHealingData(healing);

	// As the end of a session does: a restart the bot window started, then the stop.
	Bot::RestartOnThread();
	Bot::StopOnThread();
	// A second stop with nothing left to end must be harmless; JoinThreads then waits for the
	// restart and both stops.
	Bot::StopOnThread();
	Bot::JoinThreads();
	EXPECT_EQ(Bot::liveThreads, 0);
	EXPECT_EQ(Bot::pendingRestarts, 0);
	EXPECT_FALSE(Bot::IsRunning(0));
	LOCKCLASS lockClass(Bot::lockBotScripts);
	EXPECT_EQ(Bot::luaScriptHealing, nullptr);
}

TEST_F(BotScriptsTest, AStopAfterTheRestartsOnTheirThreadsIsNotUndone) {
	WriteRecorder("scripts/healing.lua", "healing");
	HealingStruct healing;
	healing.selfHealing = true;
	Bot::SetHealingData(healing);

	for (int i = 0; i < 3; i++)
		Bot::RestartOnThread();
	// Returns once no restart is pending, with the last one's script left running. A stop from
	// here on has no late restart behind it that could start the scripts again.
	Bot::WaitForRestarts();
	EXPECT_EQ(Bot::pendingRestarts, 0);
	EXPECT_TRUE(Bot::IsRunning(0));
	EXPECT_EQ(WaitForGlobal("healing"), "0|0|0|0||#6");
	Bot::Stop();
	// Leaves time for a straggling restart to bring the script back before the final check.
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	EXPECT_FALSE(Bot::IsRunning(0));
}
