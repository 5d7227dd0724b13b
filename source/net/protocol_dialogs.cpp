// The packets that open dialogs or act on the client as a whole: the outfit dialog, the
// quest log and a quest line, the spell list, the condition timers, a sound, the
// server's switch for the bot, the tutorial byte and the script packet.

#include "net/protocol.h"

#include <string>
#include <utility>
#include <vector>

#include <boost/thread/thread.hpp>

#include "core/allocator.h"
#include "core/logger.h"
#include "core/luascript.h"
#include "game/bot.h"
#include "game/game.h"
#include "game/questlog.h"
#include "game/status.h"
#include "gui/window.h"
#include "media/sound.h"
#include "net/protocol870.h"
#include "world/outfit.h"

namespace {

// The kind under which the script packet's payload travels to the script as a number;
// the same as that of the messages scripts make, so that the network functions read it.
const char* const luaMessageKind = "NetworkMessage";

bool ReadOutfitTypes(PacketReader& r, std::vector<OutfitType>& list, bool withAddons) {
	uint8_t count = r.U8();
	for (int i = 0; i < count && !r.Short(); i++) {
		OutfitType type;
		type.lookType = r.U16();
		type.name = r.String();
		type.lookAddons = (withAddons ? r.U8() : 0);
		list.push_back(type);
	}
	return !r.Short();
}

}

// A script name the server may give: a plain file name in the data folder's scripts,
// never a path, and never something the argument separator would cut.
bool Protocol::IsScriptName(const std::string& name) {
	if (name.empty() || name.find("..") != std::string::npos)
		return false;
	for (char c : name)
		if (c == '/' || c == '\\' || c == ':' || c == ';' || (unsigned char)c < 0x20)
			return false;
	return true;
}

void Protocol::ReadOutfitWindow(NetworkMessage* msg, bool withMounts, std::string function) {
	Outfit outfit;
	GetOutfit(msg, &outfit);
	if (frameBroken)
		return;

	PacketReader r(msg);
	std::vector<OutfitType> outfits;
	std::vector<OutfitType> mounts;
	ReadOutfitTypes(r, outfits, true);
	if (withMounts)
		ReadOutfitTypes(r, mounts, false);
	if (TooShort(r, function))
		return;

	Windows* wnds = WindowsOrLog(function);
	if (!wnds)
		return;
	// The dialog owns both lists once it is open; without a dialog nobody took them.
	std::vector<OutfitType>* outfitsList = new(M_PLACE) std::vector<OutfitType>(outfits);
	std::vector<OutfitType>* mountsList = new(M_PLACE) std::vector<OutfitType>(mounts);
	if (!wnds->OpenWindow(WND_CHANGEOUTFIT, game, &outfit, outfitsList, mountsList)) {
		delete_debug(outfitsList, M_PLACE);
		delete_debug(mountsList, M_PLACE);
	}
}

void Protocol::ParseOutfitWindow(NetworkMessage* msg) {
	ReadOutfitWindow(msg, false, "Protocol::ParseOutfitWindow()");
}

void Protocol870::ParseOutfitWindow(NetworkMessage* msg) {
	ReadOutfitWindow(msg, true, "Protocol870::ParseOutfitWindow()");
}

void Protocol::ParseTutorial(NetworkMessage* msg) {
	IgnoreFields(msg, "b", "Protocol::ParseTutorial()");
}

void Protocol::ParseQuestLog(NetworkMessage* msg) {
	// Read whole before the model changes: a short packet leaves the last quest log.
	PacketReader r(msg);
	uint16_t count = r.U16();
	std::vector<std::pair<uint16_t, Quest> > quests;
	for (int i = 0; i < count && !r.Short(); i++) {
		uint16_t id = r.U16();
		Quest quest;
		quest.name = r.String();
		quest.completed = (r.U8() != 0);
		quests.push_back(std::make_pair(id, quest));
	}
	if (TooShort(r, "Protocol::ParseQuestLog()"))
		return;

	QuestLog* questlog = game->GetQuestLog();
	if (!questlog) {
		Logger::AddLog("Protocol::ParseQuestLog()", "Pointer to questlog is NULL!", LOG_ERROR, msg);
		return;
	}
	questlog->ClearQuests();
	for (const std::pair<uint16_t, Quest>& quest : quests)
		questlog->AddQuest(quest.first, quest.second);

	Windows* wnds = WindowsOrLog("Protocol::ParseQuestLog()");
	if (!wnds)
		return;
	wnds->CloseWindows(WND_QUESTS, false);
	wnds->OpenWindow(WND_QUESTS, game);
}

void Protocol::ParseQuestLine(NetworkMessage* msg) {
	PacketReader r(msg);
	// The quest's id is not kept: the missions are those of the quest last asked for.
	r.U16();
	uint8_t count = r.U8();
	std::vector<Mission> missions;
	for (int i = 0; i < count && !r.Short(); i++) {
		Mission mission;
		mission.name = r.String();
		mission.description = r.String();
		missions.push_back(mission);
	}
	if (TooShort(r, "Protocol::ParseQuestLine()"))
		return;

	QuestLog* questlog = game->GetQuestLog();
	if (!questlog) {
		Logger::AddLog("Protocol::ParseQuestLine()", "Pointer to questlog is NULL!", LOG_ERROR, msg);
		return;
	}
	questlog->ClearMissions();
	for (const Mission& mission : missions)
		questlog->AddMission(mission);

	Windows* wnds = WindowsOrLog("Protocol::ParseQuestLine()");
	if (!wnds)
		return;
	wnds->CloseWindows(WND_MISSIONS, false);
	wnds->OpenWindow(WND_MISSIONS, game);
}

void Protocol::ParseStatusPeriods(NetworkMessage* msg) {
	// Every entry is read whole, with or without a model, so that the packets after it
	// stay readable.
	PacketReader r(msg);
	uint8_t count = r.U8();
	std::vector<std::pair<uint8_t, uint32_t> > periods;
	for (int i = 0; i < count && !r.Short(); i++) {
		uint8_t number = r.U8();
		uint32_t period = r.U32();
		periods.push_back(std::make_pair(number, period));
	}
	if (TooShort(r, "Protocol::ParseStatusPeriods()"))
		return;

	Status* status = game->GetStatus();
	if (!status) {
		Logger::AddLog("Protocol::ParseStatusPeriods()", "Pointer to status is NULL!", LOG_ERROR, msg);
		return;
	}
	for (const std::pair<uint8_t, uint32_t>& entry : periods)
		status->SetPeriod(entry.first, entry.second);
}

void Protocol::ParseSpellsWindow(NetworkMessage* msg) {
	PacketReader r(msg);
	uint8_t count = r.U8();
	SpellsList spells;
	for (int i = 0; i < count && !r.Short(); i++) {
		uint8_t id = r.U8();
		std::string words = r.String();
		std::string name = r.String();
		spells.push_back(std::make_pair(id, std::make_pair(words, name)));
	}
	if (TooShort(r, "Protocol::ParseSpellsWindow()"))
		return;

	Windows* wnds = WindowsOrLog("Protocol::ParseSpellsWindow()");
	if (!wnds)
		return;
	wnds->OpenWindow(WND_SPELLS, game, &spells);
}

void Protocol::ParseScreenShot(NetworkMessage*) {
	Game::screenshot = true;
}

void Protocol::ParseSound(NetworkMessage* msg) {
	PacketReader r(msg);
	uint32_t sound = r.U32();
	uint8_t volume = r.U8();
	uint8_t offset = r.U8();
	if (TooShort(r, "Protocol::ParseSound()"))
		return;

	SFX_System* sfx = game->GetSFX();
	if (!sfx) {
		Logger::AddLog("Protocol::ParseSound()", "Pointer to sfx is NULL!", LOG_WARNING);
		return;
	}
	// Volume 255 is full volume; offset 100 is straight ahead.
	sfx->PlayCustomSound(SAMPLE_CUSTOM, sound, volume / 255.0f, (offset - 100) / 200.0f);
}

void Protocol::ParseManageBot(NetworkMessage* msg) {
	PacketReader r(msg);
	uint8_t enabled = r.U8();
	if (TooShort(r, "Protocol::ParseManageBot()"))
		return;

	Bot::enabled = (enabled != 0);
	// The bot's scripts take the game's lock, which this thread holds: they are stopped
	// on the bot's stop thread, so that the receive loop never waits for them.
	if (!enabled)
		Bot::StopOnThread();
}

void Protocol::ParseScriptPacket(NetworkMessage* msg) {
	LOCKCLASS lockClass(lockProtocol);

	PacketReader r(msg);
	std::string scriptName = r.String();
	uint16_t size = r.U16();
	if (r.Short() || size > r.Left()) {
		// A payload longer than the message: nothing is copied or run.
		DropFrame("Protocol::ParseScriptPacket()", "Packet too short!");
		return;
	}

	if (!IsScriptName(scriptName))
		Logger::AddLog("Protocol::ParseScriptPacket()", "Script name refused: \"" + scriptName + "\"", LOG_WARNING);
	else {
		NetworkMessage* copy = msg->Clone(size);
		if (copy) {
			// The script sees the copy as a number that its network functions look up;
			// it is not its own, so it cannot delete it.
			double handle = LuaScript::RegisterHandle(copy, luaMessageKind);
			// Only a script of the server's data folder, and only with the library that
			// such scripts are restricted to.
			LuaScript::RunScript(scriptName + ";receive;" + std::to_string((long long)handle), false, true, NULL);
			LuaScript::UnregisterHandle(copy, luaMessageKind);
			delete_debug(copy, M_PLACE);
		}
	}
	r.Skip(size);
}
