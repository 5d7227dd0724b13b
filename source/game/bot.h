#ifndef __BOT_H_
#define __BOT_H_

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include <boost/thread/thread.hpp>

#include "core/const.h"
#include "core/typepointer.h"

struct lua_State;
class LuaScript;

typedef std::list<std::string> PlayersList;
typedef std::list<TextString> ItemNamesList;

#define BOT_SCRIPTS 8

// The fields of the bot window that its apply button reads, by element number (0 for
// one the window does not have), page by page: the switches, fields, item slots and
// lists of the healing, mana-refill, aim-bot and cave-bot pages, then the switch and
// the file name entry of each script.
struct BotWindowFields {
	uint32_t heal1 = 0, heal2 = 0, minHealth1 = 0, minHealth2 = 0, healItem = 0, spell1 = 0, spell2 = 0;
	uint32_t manaBox = 0, manaStart = 0, manaFinish = 0, manaItem = 0;
	uint32_t aimBox = 0, targeting = 0, aimItem = 0, words = 0;
	uint32_t caveBox = 0, checkBody = 0, moveToBody = 0, eatFood = 0, takeLoot = 0, foodList = 0, lootList = 0,
		lootBag = 0;
	uint32_t scriptBoxes[BOT_SCRIPTS] = {};
	uint32_t scriptEntries[BOT_SCRIPTS] = {};
};

struct HealingStruct {
	bool selfHealing;
	bool friendHealing;
	uint8_t minSelfHealth;
	uint8_t minFriendHealth;
	uint16_t itemID;
	uint8_t itemSubType;
	std::string selfHealWords;
	std::string friendHealWords;

	HealingStruct();
};

struct ManaRefillStruct {
	bool manaRefill;
	uint8_t manaStart;
	uint8_t manaFinish;
	uint16_t itemID;
	uint8_t itemSubType;

	ManaRefillStruct();
};

struct AimBotStruct {
	bool aimBot;
	bool autoTargeting;
	uint16_t itemID;
	uint8_t itemSubType;
	std::string offensiveWords;

	AimBotStruct();
};

struct CaveBotStruct {
	bool caveBot;
	bool checkBody;
	bool moveToBody;
	bool eatFood;
	bool takeLoot;
	ItemNamesList foodList;
	ItemNamesList lootList;
	uint8_t lootBag;

	CaveBotStruct();
};

struct ScriptsBotStruct {
	bool scriptsState[BOT_SCRIPTS];
	// A script name, with or without ".lua", optionally followed by ";" and its arguments.
	std::string filenames[BOT_SCRIPTS];

	ScriptsBotStruct();
};

// The bot: its settings and scripts. Everything is static; the instance that Game
// holds only says that the bot exists.
class Bot {
private:
	static PlayersList friends;
	static PlayersList enemies;

	static HealingStruct dataHealing;
	static ManaRefillStruct dataManaRefill;
	static AimBotStruct dataAimBot;
	static CaveBotStruct dataCaveBot;
	static ScriptsBotStruct dataScriptsBot;

public:
	static MUTEX lockBot;
	// The server may forbid the bot for a session; every session starts with it allowed.
	static std::atomic<bool> enabled;

	// The running scripts: a new object for every start, so that a run never meets the
	// state or the stop request of the last one. Guarded by lockBotScripts; an object whose
	// script did not end when asked is left running and never started again meanwhile.
	static LuaScript* luaScriptHealing;
	static LuaScript* luaScriptManaRefill;
	static LuaScript* luaScriptAimBot;
	static LuaScript* luaScriptCaveBot;
	static LuaScript* luaScriptsBot[BOT_SCRIPTS];
	static MUTEX lockBotScripts;
	// Serialises Restart, Run and Stop, so that two restarts never overlap.
	static std::recursive_mutex lockRestart;

	// How long Stop waits for the scripts to answer the request to quit, and then for
	// those it aborted; a script that still runs after that is left behind.
	static std::atomic<int> stopAnswerMs;
	static std::atomic<int> stopAbortMs;
	// Restarts started on their own threads that have not ended yet.
	static std::atomic<int> pendingRestarts;
	// The bot's own threads (restarts and stops) that have started and not yet ended.
	static std::atomic<int> liveThreads;

private:
	// The last restart and the last stop started on a thread of their own. Each new one
	// joins the one before it, so that only the last is held here; Stop joins the
	// restart, JoinThreads both. Guarded by lockThreads, which is never held while joining.
	static boost::thread restartThread;
	static boost::thread stopThread;
	static std::mutex lockThreads;

	// Asks the scripts to quit and waits for them, as Stop does, without joining the
	// restart thread: Restart calls it on that thread.
	static void StopScripts();
	// Joins the thread taken out of slot, unless it is the calling thread.
	static void JoinSlot(boost::thread& slot);
	// Starts body on a thread that first joins the one in slot, and keeps it there.
	static bool StartInSlot(boost::thread& slot, void (*body)());

public:
	Bot();
	~Bot();

	static void SetHealingData(HealingStruct data);
	static HealingStruct GetHealingData();
	static void SetManaRefillData(ManaRefillStruct data);
	static ManaRefillStruct GetManaRefillData();
	static void SetAimBotData(AimBotStruct data);
	static AimBotStruct GetAimBotData();
	static void SetCaveBotData(CaveBotStruct data);
	static CaveBotStruct GetCaveBotData();
	static void SetScriptsBotData(ScriptsBotStruct data);
	static ScriptsBotStruct GetScriptsBotData();

	static void AddFriend(std::string name);
	static void RemoveFriend(std::string name);
	static void ClearFriends();
	static PlayersList GetFriends();
	static void AddEnemie(std::string name);
	static void RemoveEnemie(std::string name);
	static void ClearEnemies();
	static PlayersList GetEnemies();

	// The six files of the folder path, which ends in "/".
	static void SaveBot(std::string path);
	static void LoadBot(std::string path);
	// Forgets the friends and enemies of the last server before another's files are read;
	// the records and their switches keep their values where a file is missing. The
	// scripts were stopped when the last session ended: the login that calls it holds the
	// controller's lock, which a stop would wait on.
	static void ReleaseBot();

	// Starts the switched-on scripts, each on a thread of its own.
	static void Run();
	// Joins the restart thread, then asks every script to quit and waits for them as long
	// as they answer; returns once each has ended (its object freed) or been left behind. Never called while holding lockBot,
	// Game::lockGame or a protocol's lock: the scripts' functions take them.
	static void Stop();
	// Stop, then Run; a second restart waits for the first.
	static void Restart();
	// Restart on a thread of its own, for callers that hold a lock the scripts take.
	static void RestartOnThread();
	// Stop on a thread of its own, after the pending restarts, for callers that hold a
	// lock the scripts take (the receive loop, the clean-up of a session).
	static void StopOnThread();
	// Joins the restart and stop threads; the program's shutdown calls it before the
	// bot's state goes. Each of those threads ends in bounded time: their waits are bounded.
	static void JoinThreads();
	// Waits (10 s at most) until the restarts started on their own threads have ended,
	// so that a stop after it is not followed by a start.
	static void WaitForRestarts();
	// Whether a script runs in slot n (0 healing, 1 mana refill, 2 aim bot, 3 cave bot,
	// 4 + i user slot i).
	static bool IsRunning(int slot);

	// A user slot's entry: the script name (before the first ";", cut before ".lua") and
	// its arguments (split at ";" outside double quotes); false when the entry names no
	// script of the scripts folder.
	static bool SplitScriptEntry(const std::string& entry, std::string& name, std::vector<std::string>& args);

	static int LuaGetBotFriends(lua_State* L);
	static int LuaGetBotEnemies(lua_State* L);
	static void LuaRegisterFunctions(lua_State* L);
};

#endif
