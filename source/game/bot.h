#ifndef __BOT_H_
#define __BOT_H_

#include <atomic>
#include <cstdint>
#include <list>
#include <string>

#include "core/const.h"
#include "core/typepointer.h"

struct lua_State;

typedef std::list<std::string> PlayersList;
typedef std::list<TextString> ItemNamesList;

#define BOT_SCRIPTS 8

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
	// Forgets the settings and lists of the last server: every record back to its defaults.
	static void ReleaseBot();

	static void Stop();

	static int LuaGetBotFriends(lua_State* L);
	static int LuaGetBotEnemies(lua_State* L);
	static void LuaRegisterFunctions(lua_State* L);
};

#endif
