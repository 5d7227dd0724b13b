// The dialog and miscellaneous packets: the quest log and quest line, the condition timers,
// the outfit dialog's layouts, the bot switch, sounds, and the script packet, which runs a
// script of the server's data folder on a copy of its payload and nothing else.

#include <gtest/gtest.h>

#include <string>

#include "core/filemanager.h"
#include "core/luascript.h"
#include "core/realtime.h"
#include "game/bot.h"
#include "game/questlog.h"
#include "game/status.h"
#include "gui/window.h"
#include "support/protocol_world.h"

using namespace protocolworld;

namespace {

class ProtocolDialogsTest : public ProtocolWorldTest {
protected:
	void SetUp() override {
		ProtocolWorldTest::SetUp();
		game->SetQuestLog(&questlog);
		game->SetStatus(&status);
		wnds = new Windows(NULL, NULL, game);
		game->SetWindows(wnds);
	}
	void TearDown() override {
		wnds->CloseWindows(WND_ALL, true);
		game->SetWindows(NULL);
		delete wnds;
		game->SetQuestLog(NULL);
		game->SetStatus(NULL);
		// The server's switch stops the bot on the bot's stop thread: it ends before the test does.
		Bot::JoinThreads();
		Bot::enabled = true;
		clock.Calculate();
		ProtocolWorldTest::TearDown();
	}

	Window* OpenKind(WINDOW_TYPE type) {
		Window* wnd = new(M_PLACE) Window(type, 0, 0, &skin);
		wnds->AddWindow(wnd);
		return wnd;
	}

	static bool CloseQueued(Window* wnd) {
		return std::find(wnd->actions.begin(), wnd->actions.end(), (uint8_t)ACT_CLOSE) != wnd->actions.end();
	}

	std::string Quests() {
		std::string text;
		for (const auto& entry : questlog.GetQuests())
			text += (text.empty() ? "" : " ") + std::to_string(entry.first) + ":" + entry.second.name +
				(entry.second.completed ? "+" : "-");
		return text;
	}

	QuestLog questlog;
	Status status;
	Windows* wnds = nullptr;
	WindowTemplate skin;
	RealTime clock;
};

}

TEST_F(ProtocolDialogsTest, QuestLogIsReplacedInIdOrderAndItsWindowClosed) {
	Protocol* protocol = Make(870);
	Quest old;
	old.name = "Old";
	questlog.AddQuest(1, old);
	Window* open = OpenKind(WND_QUESTS);
	Window* other = OpenKind(WND_MISSIONS);

	// Quest 7 twice: the later entry stays. Any byte but 0 is completed.
	ASSERT_TRUE(Parse(protocol, Writer().U8(0xF0).U16(3)
		.U16(7).Str("First seven").U8(0)
		.U16(3).Str("Three").U8(0)
		.U16(7).Str("Seven").U8(2).bytes));
	EXPECT_EQ(Quests(), "3:Three- 7:Seven+");
	EXPECT_EQ(questlog.GetQuestByNumber(1).first, 7);
	EXPECT_TRUE(CloseQueued(open));
	EXPECT_FALSE(CloseQueued(other));

	// An empty log empties the model.
	ASSERT_TRUE(Parse(protocol, Writer().U8(0xF0).U16(0).bytes));
	EXPECT_EQ(Quests(), "");
}

TEST_F(ProtocolDialogsTest, QuestLineReplacesTheMissionsInWireOrder) {
	Protocol* protocol = Make(822);
	Mission old;
	old.name = "Old";
	questlog.AddMission(old);
	Window* open = OpenKind(WND_MISSIONS);

	ASSERT_TRUE(Parse(protocol, Writer().U8(0xF1).U16(7).U8(2).Str("Zeta").Str("Last letter.").Str("Alpha").Str("First.").bytes));
	MissionsList missions = questlog.GetMissions();
	ASSERT_EQ(missions.size(), 2u);
	EXPECT_EQ(missions.front().name, "Zeta");
	EXPECT_EQ(missions.front().description, "Last letter.");
	EXPECT_EQ(missions.back().name, "Alpha");
	EXPECT_TRUE(CloseQueued(open));
}

TEST_F(ProtocolDialogsTest, ShortPacketsLeaveTheModelsAsTheyWere) {
	Protocol* protocol = Make(910);
	Quest quest;
	quest.name = "Kept";
	questlog.AddQuest(5, quest);
	Mission mission;
	mission.name = "Kept";
	questlog.AddMission(mission);
	const Bytes frames[] = {
		Writer().U8(0xF0).U16(2).U16(1).Str("One").U8(0).bytes,
		Writer().U8(0xF1).U16(1).U8(1).Str("Name only").bytes,
		Writer().U8(0x00).U8(0x01).U8(2).U8(1).U32(1000).U8(2).bytes,
		Writer().U8(0x00).U8(0x02).U8(1).U8(4).Str("utevo lux").bytes,
		Writer().U8(0xC8).U16(128).U8(1).U8(2).U8(3).U8(4).U8(0).U16(0).U8(1).U16(130).bytes,
	};
	for (const Bytes& frame : frames)
		EXPECT_FALSE(Parse(protocol, frame));
	EXPECT_EQ(Quests(), "5:Kept-");
	ASSERT_EQ(questlog.GetMissions().size(), 1u);
	EXPECT_EQ(questlog.GetMissions().front().name, "Kept");
	EXPECT_EQ(status.GetPeriod(1).second, 0u);
	EXPECT_EQ(log.Count("Packet too short!"), 5);
}

TEST_F(ProtocolDialogsTest, StatusPeriodsStartTimersThatARepeatDoesNotRestart) {
	Protocol* protocol = Make(860);
	clock.Calculate(1000000, 1000000);
	ASSERT_TRUE(Parse(protocol, Writer().U8(0x00).U8(0x01).U8(2).U8(1).U32(10000).U8(7).U32(3000).bytes));
	EXPECT_EQ(status.GetPeriod(1), std::make_pair((time_lt)1000000, 10000u));
	EXPECT_EQ(status.GetPeriod(7), std::make_pair((time_lt)1000000, 3000u));

	// 400 ms later the server repeats poison with an end 100 ms apart: kept. Haste is
	// renewed for longer: restarted.
	clock.Calculate(1000400, 1000400);
	ASSERT_TRUE(Parse(protocol, Writer().U8(0x00).U8(0x01).U8(2).U8(1).U32(9500).U8(7).U32(20000).bytes));
	EXPECT_EQ(status.GetPeriod(1), std::make_pair((time_lt)1000000, 10000u));
	EXPECT_EQ(status.GetPeriod(7), std::make_pair((time_lt)1000400, 20000u));
}

TEST_F(ProtocolDialogsTest, OutfitPacketReadsMountsFrom870On) {
	// The outfit, one outfit offered, then (from 870) one mount: a frame that reads to its end
	// in its own version and not in the other.
	auto packet = [](bool mounts) {
		Writer w;
		w.U8(0xC8).U16(128).U8(1).U8(2).U8(3).U8(4).U8(1);
		if (mounts)
			w.U16(368);
		w.U8(1).U16(130).Str("Mage").U8(3);
		if (mounts)
			w.U8(1).U16(368).Str("Horse");
		return w.bytes;
	};
	for (int version : VERSIONS) {
		bool mounts = version >= 870;
		EXPECT_TRUE(Parse(Make(version), packet(mounts))) << version;
		EXPECT_FALSE(Parse(Make(version), packet(!mounts))) << version;
	}
	// A version 870 packet without mounts is whole.
	EXPECT_TRUE(Parse(Make(910), Writer().U8(0xC8).U16(128).U8(1).U8(2).U8(3).U8(4).U8(0).U16(0).U8(0).U8(0).bytes));
}

TEST_F(ProtocolDialogsTest, BotSwitchSoundAndTutorialAreReadWhole) {
	Protocol* protocol = Make(870);
	ASSERT_TRUE(Parse(protocol, Writer().U8(0x00).U8(0x07).U8(0).bytes));
	EXPECT_FALSE(Bot::enabled);
	ASSERT_TRUE(Parse(protocol, Writer().U8(0x00).U8(0x07).U8(5).bytes));
	EXPECT_TRUE(Bot::enabled);

	// Without a sound system the sound is a warning, and the packets after it are read.
	ASSERT_TRUE(Parse(protocol, Writer().U8(0x00).U8(0x06).U32(12).U8(255).U8(100).U8(0xDC).U8(3).bytes));
	EXPECT_EQ(log.Count("Pointer to sfx is NULL!"), 1);
	EXPECT_FALSE(Parse(protocol, Writer().U8(0x00).U8(0x06).U32(12).U8(255).bytes));
}

namespace {

// The script packet against a working folder with a server data folder.
class ScriptPacketTest : public ProtocolDialogsTest {
protected:
	void SetUp() override {
		// The working folder is the log's temporary one.
		ProtocolDialogsTest::SetUp();
		fileManager = new FileManager();
		Game::dataLocation = "data/server";
		// Reads the payload through the network functions and notes what it saw and
		// what of the full library it has.
		WriteTestFile("data/server/scripts/probe.lua",
			"function main(t)\n"
			"  local m = tonumber(t[2])\n"
			"  local seen = t[1] .. ':' .. getNetworkMessageSize(m)\n"
			"  if getNetworkMessageSize(m) > 0 then seen = seen .. ':' .. getNetworkMessageData(m, 'uint16') end\n"
			"  deleteNetworkMessage(m)\n"
			"  seen = seen .. ':' .. getNetworkMessageSize(m) .. ':' .. type(os.execute)\n"
			"  setGlobal('@probe', getGlobal('@probe') .. seen .. ';')\n"
			"end\n");
		WriteTestFile("data/probe.lua", "function main(t) setGlobal('@probe', 'outside') end\n");
		WriteTestFile("scripts/probe2.lua", "function main(t) setGlobal('@probe', 'client') end\n");
	}
	void TearDown() override {
		LuaScript::SetGlobal("@probe", "");
		LuaScript::ClearFiles();
		Game::dataLocation = "";
		delete fileManager;
		ProtocolDialogsTest::TearDown();
	}

	static Bytes ScriptPacket(const std::string& name, const Bytes& payload, int size = -1) {
		Writer w;
		w.U8(0x00).U8(0xFF).Str(name).U16((uint16_t)(size < 0 ? payload.size() : size)).Raw(payload);
		return w.bytes;
	}

	FileManager* fileManager = nullptr;
};

}

TEST_F(ScriptPacketTest, RunsTheDataFolderScriptRestrictedOnACopyOfThePayload) {
	Protocol* protocol = Make(870);
	size_t handles = LuaScript::GetHandlesCount();
	// The payload is skipped after the run: the packet after it is read.
	ASSERT_TRUE(Parse(protocol, ScriptPacket("probe", Writer().U16(4660).U8(9).bytes)));
	// The copy is the protocol's: the script cannot delete it. It runs without os.execute.
	EXPECT_EQ(LuaScript::GetGlobal("@probe"), "receive:3:4660:3:nil;");

	// A ".lua" on the name is cut; an empty payload gives an empty message.
	ASSERT_TRUE(Parse(protocol, ScriptPacket("probe.lua", Bytes())));
	EXPECT_EQ(LuaScript::GetGlobal("@probe"), "receive:3:4660:3:nil;receive:0:0:nil;");
	// The handle is gone with the copy.
	EXPECT_EQ(LuaScript::GetHandlesCount(), handles);
}

TEST_F(ScriptPacketTest, BadNamesAndOversizedPayloadsRunNothing) {
	Protocol* protocol = Make(910);
	// A name that is not a plain file name runs nothing, and the payload is still skipped.
	for (const char* name : { "../probe", "..", "scripts/probe", "a\\probe", "c:probe", "probe;receive;1", "", "missing",
		"../../scripts/probe2" })
	{
		EXPECT_TRUE(Parse(protocol, ScriptPacket(name, Writer().U16(1).bytes))) << name;
	}
	EXPECT_EQ(LuaScript::GetGlobal("@probe"), "");
	EXPECT_EQ(log.Count("Script name refused"), 8);

	// A payload longer than the message: nothing runs and the frame ends there.
	EXPECT_FALSE(Parse(protocol, ScriptPacket("probe", Writer().U16(1).bytes, 40)));
	EXPECT_EQ(LuaScript::GetGlobal("@probe"), "");

	// Without a data folder there is nothing to run.
	Game::dataLocation = "";
	EXPECT_TRUE(Parse(protocol, ScriptPacket("probe", Bytes())));
	EXPECT_EQ(LuaScript::GetGlobal("@probe"), "");
}
