#include "game/bot.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <boost/thread/thread.hpp>

#include <sys/stat.h>

extern "C" {
#include <lua.h>
}

#include "core/iniloader.h"
#include "core/logger.h"
#include "core/luascript.h"
#include "core/paths.h"
#include "core/thread.h"
#include "core/tools.h"
#include "game/game.h"

PlayersList Bot::friends;
PlayersList Bot::enemies;

HealingStruct Bot::dataHealing;
ManaRefillStruct Bot::dataManaRefill;
AimBotStruct Bot::dataAimBot;
CaveBotStruct Bot::dataCaveBot;
ScriptsBotStruct Bot::dataScriptsBot;
std::atomic<bool> Bot::enabled(true);

MUTEX Bot::lockBot;

LuaScript* Bot::luaScriptHealing = NULL;
LuaScript* Bot::luaScriptManaRefill = NULL;
LuaScript* Bot::luaScriptAimBot = NULL;
LuaScript* Bot::luaScriptCaveBot = NULL;
LuaScript* Bot::luaScriptsBot[BOT_SCRIPTS] = { };
MUTEX Bot::lockBotScripts;
std::recursive_mutex Bot::lockRestart;
std::atomic<int> Bot::stopAnswerMs(2000);
std::atomic<int> Bot::stopAbortMs(1000);
std::atomic<int> Bot::pendingRestarts(0);
std::atomic<int> Bot::liveThreads(0);
boost::thread Bot::restartThread;
boost::thread Bot::stopThread;
std::mutex Bot::lockThreads;


HealingStruct::HealingStruct() :
	selfHealing(false), friendHealing(false), minSelfHealth(0), minFriendHealth(0), itemID(0), itemSubType(0) { }

ManaRefillStruct::ManaRefillStruct() :
	manaRefill(false), manaStart(0), manaFinish(100), itemID(0), itemSubType(0) { }

AimBotStruct::AimBotStruct() : aimBot(false), autoTargeting(false), itemID(0), itemSubType(0) { }

CaveBotStruct::CaveBotStruct() :
	caveBot(false), checkBody(false), moveToBody(false), eatFood(false), takeLoot(false), lootBag(0) { }

ScriptsBotStruct::ScriptsBotStruct() {
	for (int i = 0; i < BOT_SCRIPTS; i++)
		scriptsState[i] = false;
}


Bot::Bot() { }

Bot::~Bot() { }

#define BOT_RECORD(Name, Type, field) \
	void Bot::Set##Name##Data(Type data) { LOCKCLASS lockClass(lockBot); field = data; } \
	Type Bot::Get##Name##Data() { LOCKCLASS lockClass(lockBot); return field; }

BOT_RECORD(Healing, HealingStruct, dataHealing)
BOT_RECORD(ManaRefill, ManaRefillStruct, dataManaRefill)
BOT_RECORD(AimBot, AimBotStruct, dataAimBot)
BOT_RECORD(CaveBot, CaveBotStruct, dataCaveBot)
BOT_RECORD(ScriptsBot, ScriptsBotStruct, dataScriptsBot)

#undef BOT_RECORD

void Bot::AddFriend(std::string name) {
	LOCKCLASS lockClass(lockBot);
	friends.push_back(name);
}

void Bot::RemoveFriend(std::string name) {
	LOCKCLASS lockClass(lockBot);
	friends.remove(name);
}

void Bot::ClearFriends() {
	LOCKCLASS lockClass(lockBot);
	friends.clear();
}

PlayersList Bot::GetFriends() {
	LOCKCLASS lockClass(lockBot);
	return friends;
}

void Bot::AddEnemie(std::string name) {
	LOCKCLASS lockClass(lockBot);
	enemies.push_back(name);
}

void Bot::RemoveEnemie(std::string name) {
	LOCKCLASS lockClass(lockBot);
	enemies.remove(name);
}

void Bot::ClearEnemies() {
	LOCKCLASS lockClass(lockBot);
	enemies.clear();
}

PlayersList Bot::GetEnemies() {
	LOCKCLASS lockClass(lockBot);
	return enemies;
}


namespace {

// The decimal number at the start of a text; 0 when it has no digit. A value that
// is not a plain number is logged.
long BotNumber(const std::string& text, const char* key) {
	NumberRead read = ReadNumber(text);
	if (!text.empty() && !read.Plain())
		Logger::AddLog("Bot::LoadBot()", "Value \"" + text + "\" of " + key + " is not a number", LOG_WARNING);
	return (long)read.value;
}

void SetList(INILoader& ini, const std::string& key, const PlayersList& list) {
	int32_t i = 0;
	for (PlayersList::const_iterator it = list.begin(); it != list.end(); ++it, i++)
		ini.SetValue(key, *it, i);
}

void SetList(INILoader& ini, const std::string& key, const ItemNamesList& list) {
	int32_t i = 0;
	for (ItemNamesList::const_iterator it = list.begin(); it != list.end(); ++it, i++)
		ini.SetValue(key, it->text, i);
}

// The bot's folder lies in the per-server folder. Before a login has set that, the
// callers' path is "/bot/" at the root of the file system: nothing is read or written.
bool IsBotFolder(const std::string& path, const char* function) {
	std::string folder = path;
	while (folder.length() > 1 && folder[folder.length() - 1] == '/')
		folder.erase(folder.length() - 1);
	if (Paths::IsRelative(folder))
		return true;
	Logger::AddLog(function, "Refused bot folder \"" + path + "\": no server folder is set", LOG_WARNING);
	return false;
}

// Values 0, 1, 2 ... up to the first empty one.
template <class Add>
void ReadList(INILoader& ini, const std::string& key, Add add) {
	for (int32_t i = 0; i < INT32_MAX; i++) {
		std::string value = ini.GetValue(key, i);
		if (value.empty())
			break;
		add(value);
	}
}

}

void Bot::SaveBot(std::string path) {
	LOCKCLASS lockClass(lockBot);

	if (!IsBotFolder(path, "Bot::SaveBot()"))
		return;
	mkdir(path.c_str(), 0777);

	// Each file is written beside the old one and renamed over it, so a crash
	// while saving keeps the previous settings.
	INILoader players;
	SetList(players, "FRIENDS", friends);
	SetList(players, "ENEMIES", enemies);
	players.SaveFile(path + "players.ini");

	INILoader healing;
	healing.SetValue("MINSELFHEALTH", value2str(dataHealing.minSelfHealth));
	healing.SetValue("MINFRIENDHEALTH", value2str(dataHealing.minFriendHealth));
	healing.SetValue("ITEMID", value2str(dataHealing.itemID));
	healing.SetValue("ITEMSUBTYPE", value2str(dataHealing.itemSubType));
	healing.SetValue("SELFHEALWORDS", dataHealing.selfHealWords);
	healing.SetValue("FRIENDHEALWORDS", dataHealing.friendHealWords);
	healing.SaveFile(path + "healing.ini");

	INILoader manaRefill;
	manaRefill.SetValue("MANASTART", value2str(dataManaRefill.manaStart));
	manaRefill.SetValue("MANAFINISH", value2str(dataManaRefill.manaFinish));
	manaRefill.SetValue("ITEMID", value2str(dataManaRefill.itemID));
	manaRefill.SetValue("ITEMSUBTYPE", value2str(dataManaRefill.itemSubType));
	manaRefill.SaveFile(path + "manarefill.ini");

	INILoader aimBot;
	aimBot.SetValue("AUTOTARGETING", value2str(dataAimBot.autoTargeting));
	aimBot.SetValue("ITEMID", value2str(dataAimBot.itemID));
	aimBot.SetValue("ITEMSUBTYPE", value2str(dataAimBot.itemSubType));
	aimBot.SetValue("OFFENSIVEWORDS", dataAimBot.offensiveWords);
	aimBot.SaveFile(path + "aimbot.ini");

	INILoader caveBot;
	caveBot.SetValue("CHECKBODY", value2str(dataCaveBot.checkBody));
	caveBot.SetValue("MOVETOBODY", value2str(dataCaveBot.moveToBody));
	caveBot.SetValue("EATFOOD", value2str(dataCaveBot.eatFood));
	caveBot.SetValue("TAKELOOT", value2str(dataCaveBot.takeLoot));
	caveBot.SetValue("LOOTBAG", value2str(dataCaveBot.lootBag));
	SetList(caveBot, "FOODLIST", dataCaveBot.foodList);
	SetList(caveBot, "LOOTLIST", dataCaveBot.lootList);
	caveBot.SaveFile(path + "cavebot.ini");

	INILoader scriptsBot;
	// The file keeps the double quotes that group a script's arguments.
	for (int i = 0; i < BOT_SCRIPTS; i++)
		scriptsBot.SetValue("SCRIPT" + value2str(i + 1), dataScriptsBot.filenames[i]);
	scriptsBot.SaveFile(path + "scriptsbot.ini");
}

void Bot::LoadBot(std::string path) {
	LOCKCLASS lockClass(lockBot);

	if (!IsBotFolder(path, "Bot::LoadBot()"))
		return;

	INILoader players;
	if (players.OpenFile(path + "players.ini")) {
		ReadList(players, "FRIENDS", [](const std::string& name) { friends.push_back(name); });
		ReadList(players, "ENEMIES", [](const std::string& name) { enemies.push_back(name); });
	}

	INILoader healing;
	if (healing.OpenFile(path + "healing.ini")) {
		dataHealing.minSelfHealth = (uint8_t)BotNumber(healing.GetValue("MINSELFHEALTH"), "MINSELFHEALTH");
		dataHealing.minFriendHealth = (uint8_t)BotNumber(healing.GetValue("MINFRIENDHEALTH"), "MINFRIENDHEALTH");
		dataHealing.itemID = (uint16_t)BotNumber(healing.GetValue("ITEMID"), "ITEMID");
		dataHealing.itemSubType = (uint8_t)BotNumber(healing.GetValue("ITEMSUBTYPE"), "ITEMSUBTYPE");
		dataHealing.selfHealWords = healing.GetValue("SELFHEALWORDS");
		dataHealing.friendHealWords = healing.GetValue("FRIENDHEALWORDS");
	}

	INILoader manaRefill;
	if (manaRefill.OpenFile(path + "manarefill.ini")) {
		dataManaRefill.manaStart = (uint8_t)BotNumber(manaRefill.GetValue("MANASTART"), "MANASTART");
		dataManaRefill.manaFinish = (uint8_t)BotNumber(manaRefill.GetValue("MANAFINISH"), "MANAFINISH");
		dataManaRefill.itemID = (uint16_t)BotNumber(manaRefill.GetValue("ITEMID"), "ITEMID");
		dataManaRefill.itemSubType = (uint8_t)BotNumber(manaRefill.GetValue("ITEMSUBTYPE"), "ITEMSUBTYPE");
	}

	INILoader aimBot;
	if (aimBot.OpenFile(path + "aimbot.ini")) {
		dataAimBot.autoTargeting = (BotNumber(aimBot.GetValue("AUTOTARGETING"), "AUTOTARGETING") != 0);
		dataAimBot.itemID = (uint16_t)BotNumber(aimBot.GetValue("ITEMID"), "ITEMID");
		dataAimBot.itemSubType = (uint8_t)BotNumber(aimBot.GetValue("ITEMSUBTYPE"), "ITEMSUBTYPE");
		dataAimBot.offensiveWords = aimBot.GetValue("OFFENSIVEWORDS");
	}

	INILoader caveBot;
	if (caveBot.OpenFile(path + "cavebot.ini")) {
		dataCaveBot.checkBody = (BotNumber(caveBot.GetValue("CHECKBODY"), "CHECKBODY") != 0);
		dataCaveBot.moveToBody = (BotNumber(caveBot.GetValue("MOVETOBODY"), "MOVETOBODY") != 0);
		dataCaveBot.eatFood = (BotNumber(caveBot.GetValue("EATFOOD"), "EATFOOD") != 0);
		dataCaveBot.takeLoot = (BotNumber(caveBot.GetValue("TAKELOOT"), "TAKELOOT") != 0);
		// The loot bag is a container index of the last session: it starts again at 0.
		dataCaveBot.lootBag = 0;
		dataCaveBot.foodList.clear();
		dataCaveBot.lootList.clear();
		ReadList(caveBot, "FOODLIST", [](const std::string& name) { dataCaveBot.foodList.push_back(TextString(name, 215)); });
		ReadList(caveBot, "LOOTLIST", [](const std::string& name) { dataCaveBot.lootList.push_back(TextString(name, 215)); });
	}

	INILoader scriptsBot;
	if (scriptsBot.OpenFile(path + "scriptsbot.ini")) {
		for (int i = 0; i < BOT_SCRIPTS; i++)
			dataScriptsBot.filenames[i] = scriptsBot.GetValue("SCRIPT" + value2str(i + 1));
	}
}

void Bot::ReleaseBot() {
	LOCKCLASS lockClass(lockBot);
	friends.clear();
	enemies.clear();
}


// ---- The scripts ----

namespace {

const int BOT_SLOTS = 4 + BOT_SCRIPTS;

// The slots in the order they are started and stopped. The caller holds lockBotScripts.
LuaScript** Slot(int n) {
	switch (n) {
		case 0: return &Bot::luaScriptHealing;
		case 1: return &Bot::luaScriptManaRefill;
		case 2: return &Bot::luaScriptAimBot;
		case 3: return &Bot::luaScriptCaveBot;
		default: return &Bot::luaScriptsBot[n - 4];
	}
}

std::string Flag(bool value) {
	return (value ? "1" : "0");
}

std::string JoinNames(const ItemNamesList& list) {
	std::string text;
	for (ItemNamesList::const_iterator it = list.begin(); it != list.end(); ++it)
		text += (it == list.begin() ? "" : " ") + it->text;
	return text;
}

// Starts the script of path in slot n with its arguments. The object of the last run
// goes first; one whose script still runs (it did not answer the last stop) keeps its
// slot, and nothing is started beside it.
void StartScript(int n, const std::string& path, const LuaArgs& args) {
	LuaScript* old;
	{
		LOCKCLASS lockClass(Bot::lockBotScripts);
		old = *Slot(n);
		if (old && old->IsExecuting()) {
			Logger::AddLog("Bot::Run()", "Script \"" + old->GetFileName() + "\" of the last run still runs: \"" + path +
				"\" is not started beside it", LOG_WARNING);
			return;
		}
		*Slot(n) = NULL;
	}
	// Plain new and delete: the reaper of finished scripts frees only the objects of the
	// debug allocator, and these belong to the bot.
	delete old;

	LuaScript* script = new LuaScript;
	if (!script->OpenScript(path)) {
		delete script;
		return;
	}
	{
		LOCKCLASS lockClass(Bot::lockBotScripts);
		*Slot(n) = script;
	}
	script->Execute("main", args, true);
}

// Waits until none of the scripts runs or the time is up. The request to quit is
// repeated meanwhile: a script whose state was still being made when it was first
// asked starts with its flags cleared.
void WaitForScripts(const std::vector<LuaScript*>& scripts, int ms) {
	std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
	for (size_t i = 0; i < scripts.size(); i++) {
		while (scripts[i]->IsExecuting() && std::chrono::steady_clock::now() < deadline) {
			scripts[i]->SetFlag(LUAFLAG_QUIT);
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		}
	}
}

}

bool Bot::SplitScriptEntry(const std::string& entry, std::string& name, std::vector<std::string>& args) {
	size_t pos = entry.find(';');
	name = entry.substr(0, pos);
	args = LuaScript::ConvertArgs(pos == std::string::npos ? std::string() : entry.substr(pos + 1));
	pos = name.find(".lua");
	if (pos != std::string::npos)
		name = name.substr(0, pos);
	// Whatever the entry says, the script comes from the scripts folder.
	return Paths::IsRelative(name);
}

void Bot::Run() {
	std::lock_guard<std::recursive_mutex> restart(lockRestart);

	if (!enabled || Game::adminOptions.disableBot) {
		Game::ShowMessage("ERROR_MESSAGE_6");
		return;
	}

	HealingStruct healing = GetHealingData();
	ManaRefillStruct manaRefill = GetManaRefillData();
	AimBotStruct aimBot = GetAimBotData();
	CaveBotStruct caveBot = GetCaveBotData();
	ScriptsBotStruct scriptsBot = GetScriptsBotData();

	if (healing.selfHealing || healing.friendHealing) {
		StartScript(0, "scripts/healing.lua", {
			value2str(healing.selfHealing ? healing.minSelfHealth : 0),
			value2str(healing.friendHealing ? healing.minFriendHealth : 0),
			value2str(healing.itemID), value2str(healing.itemSubType),
			healing.selfHealWords, healing.friendHealWords });
	}
	if (manaRefill.manaRefill) {
		StartScript(1, "scripts/manarefill.lua", {
			value2str(manaRefill.manaStart), value2str(manaRefill.manaFinish),
			value2str(manaRefill.itemID), value2str(manaRefill.itemSubType) });
	}
	if (aimBot.aimBot) {
		StartScript(2, "scripts/aimbot.lua", {
			Flag(aimBot.autoTargeting), value2str(aimBot.itemID), value2str(aimBot.itemSubType), aimBot.offensiveWords });
	}
	if (caveBot.caveBot) {
		StartScript(3, "scripts/cavebot.lua", {
			Flag(caveBot.checkBody), Flag(caveBot.moveToBody), Flag(caveBot.eatFood), Flag(caveBot.takeLoot),
			value2str(caveBot.lootBag), JoinNames(caveBot.foodList), JoinNames(caveBot.lootList) });
	}
	for (int i = 0; i < BOT_SCRIPTS; i++) {
		if (!scriptsBot.scriptsState[i] || scriptsBot.filenames[i].empty())
			continue;
		std::string name;
		LuaArgs args;
		if (!SplitScriptEntry(scriptsBot.filenames[i], name, args)) {
			Logger::AddLog("Bot::Run()", "Script slot " + value2str(i + 1) + " names \"" + name +
				"\", which is not a script of the scripts folder", LOG_WARNING);
			continue;
		}
		StartScript(4 + i, LuaScript::GetFilePath(name, false), args);
	}
}

void Bot::Stop() {
	JoinSlot(restartThread);
	StopScripts();
}

void Bot::StopScripts() {
	// The restart lock is taken by tries within a bounded time, rather than by a timed
	// take, so that the thread checker follows it.
	std::unique_lock<std::recursive_mutex> restart(lockRestart, std::defer_lock);
	std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	bool owner = restart.try_lock();
	while (!owner && std::chrono::steady_clock::now() < deadline) {
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
		owner = restart.try_lock();
	}

	std::vector<LuaScript*> scripts;
	{
		LOCKCLASS lockClass(lockBotScripts);
		for (int n = 0; n < BOT_SLOTS; n++) {
			LuaScript* script = *Slot(n);
			if (!script)
				continue;
			script->SetFlag(LUAFLAG_QUIT);
			scripts.push_back(script);
			// Without the restart lock a restart may free an object meanwhile: the scripts
			// are only told to end, and not waited for.
			if (!owner)
				script->Abort();
		}
	}
	if (!owner) {
		Logger::AddLog("Bot::Stop()", "A restart of the bot does not end: the scripts are aborted without waiting", LOG_WARNING);
		return;
	}

	WaitForScripts(scripts, stopAnswerMs);
	std::vector<LuaScript*> late;
	for (size_t i = 0; i < scripts.size(); i++) {
		if (scripts[i]->IsExecuting()) {
			scripts[i]->Abort();
			late.push_back(scripts[i]);
		}
	}
	if (!late.empty())
		WaitForScripts(late, stopAbortMs);

	// The objects whose scripts ended leave their slots and are freed, which joins their
	// threads; one that still runs keeps its slot until it ends.
	std::vector<LuaScript*> ended;
	{
		LOCKCLASS lockClass(lockBotScripts);
		for (int n = 0; n < BOT_SLOTS; n++) {
			LuaScript* script = *Slot(n);
			if (!script)
				continue;
			if (script->IsExecuting()) {
				Logger::AddLog("Bot::Stop()", "Script \"" + script->GetFileName() +
					"\" does not end: it is left running and not started again until it does", LOG_WARNING);
				continue;
			}
			*Slot(n) = NULL;
			ended.push_back(script);
		}
	}
	for (size_t i = 0; i < ended.size(); i++)
		delete ended[i];
}

void Bot::Restart() {
	std::lock_guard<std::recursive_mutex> restart(lockRestart);
	StopScripts();
	Run();
}

void Bot::JoinSlot(boost::thread& slot) {
	boost::thread thread;
	{
		std::lock_guard<std::mutex> lock(lockThreads);
		if (slot.joinable() && slot.get_id() == boost::this_thread::get_id())
			return;
		thread = std::move(slot);
	}
	if (thread.joinable())
		thread.join();
}

bool Bot::StartInSlot(boost::thread& slot, void (*body)()) {
	std::lock_guard<std::mutex> lock(lockThreads);
	// The new thread owns the one before it and joins it first: the two never overlap,
	// and the slot holds only the last.
	std::shared_ptr<boost::thread> previous = std::make_shared<boost::thread>(std::move(slot));
	try {
		liveThreads++;
		slot = StartThread([previous, body]() {
			if (previous->joinable())
				previous->join();
			body();
			liveThreads--;
		});
	}
	catch (...) {
		liveThreads--;
		slot = std::move(*previous);
		return false;
	}
	return true;
}

void Bot::RestartOnThread() {
	pendingRestarts++;
	if (!StartInSlot(restartThread, []() { Restart(); pendingRestarts--; })) {
		pendingRestarts--;
		Logger::AddLog("Bot::RestartOnThread()", "Cannot start a thread: the bot is not restarted", LOG_WARNING);
	}
}

void Bot::StopOnThread() {
	// A restart started just before ends first, so that it starts nothing after the stop.
	if (!StartInSlot(stopThread, []() { WaitForRestarts(); Stop(); }))
		Logger::AddLog("Bot::StopOnThread()", "Cannot start a thread: the bot is not stopped", LOG_WARNING);
}

void Bot::JoinThreads() {
	JoinSlot(stopThread);
	JoinSlot(restartThread);
}

void Bot::WaitForRestarts() {
	for (int waited = 0; pendingRestarts > 0 && waited < 10000; waited += 5)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

bool Bot::IsRunning(int slot) {
	if (slot < 0 || slot >= BOT_SLOTS)
		return false;
	LOCKCLASS lockClass(lockBotScripts);
	LuaScript* script = *Slot(slot);
	return (script && script->IsExecuting());
}


namespace {

// The list as a table {1 = the last added, 2 = the one before, ...}.
void PushPlayersList(lua_State* L, const PlayersList& list) {
	lua_createtable(L, (int)(list.size() < 0x7FFFFFFF ? list.size() : 0), 0);
	int i = 1;
	for (PlayersList::const_reverse_iterator it = list.rbegin(); it != list.rend(); ++it, i++) {
		lua_pushnumber(L, i);
		lua_pushlstring(L, it->data(), it->length());
		lua_settable(L, -3);
	}
}

}

// The lists are copied first: the lock is never held across a call that a Lua
// error could leave by a long jump.
int Bot::LuaGetBotFriends(lua_State* L) {
	PushPlayersList(L, GetFriends());
	return 1;
}

int Bot::LuaGetBotEnemies(lua_State* L) {
	PushPlayersList(L, GetEnemies());
	return 1;
}

void Bot::LuaRegisterFunctions(lua_State* L) {
	lua_register(L, "getBotFriends", Bot::LuaGetBotFriends);
	lua_register(L, "getBotEnemies", Bot::LuaGetBotEnemies);
}
