// The console: channel tabs, the channels dialog, saved channels and channel texts, the
// command words and the command line.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/filemanager.h"
#include "core/luascript.h"
#include "core/realtime.h"
#include "game/bot.h"
#include "game/channel.h"
#include "gui/window.h"
#include "support/console_tabs.h"
#include "support/log_capture.h"
#include "support/recording_protocol.h"
#include "support/protocol_world.h"
#include "support/selfrun.h"

using namespace protocolworld;

namespace {

typedef std::vector<std::string> Lines;

class GameConsoleTest : public ProtocolWorldTest {
protected:
	std::unique_ptr<ConsoleTabs> console;
	WindowElementTab* tabs = nullptr;
	RecordingProtocol* protocol = nullptr;
	time_lt savedClock = 0;

	void SetUp() override {
		ProtocolWorldTest::SetUp();
		protocol = new(M_PLACE) RecordingProtocol(game);
		game->SetProtocol(protocol);
		console.reset(new ConsoleTabs(game));
		tabs = console->tabs;
		savedClock = RealTime::getTime();
		Game::openChannels.clear();
	}

	void TearDown() override {
		console.reset();
		game->SetProtocol(NULL);
		delete_debug(protocol, M_PLACE);
		RealTime clock;
		clock.Calculate(savedClock, 0);
		Game::openChannels.clear();
		ProtocolWorldTest::TearDown();
	}

	Lines Sent() {
		return protocol->Take();
	}

	static WindowElementMemo* Panel(uint16_t id) {
		Channel* channel = Channel::GetChannel(id);
		return channel ? (WindowElementMemo*)channel->GetMemo() : NULL;
	}

	static std::string PanelLines(WindowElementMemo* memo) {
		std::string text;
		for (auto& line : memo->elements)
			text += line.first.text + (line.second ? " " : "(inactive) ");
		return text;
	}

	// Types a line into the command line of the active tab and presses Enter.
	void Enter(const std::string& text) {
		WindowElementTextarea cmdLine;
		cmdLine.Create(0, 0, 0, 200, 14, true, false, NULL);
		cmdLine.SetText(text);
		game->onConsoleEnter(NULL, &cmdLine, tabs->GetActiveTabPtr());
		EXPECT_EQ(cmdLine.GetText(), "");
	}
};

void SetClock(int hour, int minute) {
	time_t now = time(NULL);
	struct tm t;
	localtime_r(&now, &t);
	t.tm_hour = hour;
	t.tm_min = minute;
	t.tm_sec = 0;
	RealTime clock;
	clock.Calculate((time_lt)mktime(&t) * 1000, 0);
}

}

// A channel opened twice keeps one tab: the second call renames it and refills its users
// panel, which lists users before the invited, and starts shut.
TEST_F(GameConsoleTest, OpeningAChannelTwiceRefreshesItsTab) {
	game->OpenChannel(5, "Trade", ChatUsers{ "Ann", "Bob" }, ChatUsers{ "Cid" }, true);
	ASSERT_TRUE(Panel(5));
	EXPECT_EQ(PanelLines(Panel(5)), "Ann Bob Cid(inactive) ");
	EXPECT_EQ(Panel(5)->width, 0);
	WindowElementButton* button = Channel::GetChannel((uint16_t)5)->GetButton();

	game->OpenChannel(CHANNEL_PRIVATE, "Zed", ChatUsers(), ChatUsers(), true);
	WindowElementButton* active = tabs->GetActiveTab().first;
	game->OpenChannel(5, "Market", ChatUsers{ "Dan" }, ChatUsers(), true);
	EXPECT_EQ(tabs->GetTabsSize(), 4);
	EXPECT_EQ(Channel::GetChannel((uint16_t)5)->GetButton(), button);
	EXPECT_EQ(Channel::GetChannel((uint16_t)5)->GetName(), "Market");
	EXPECT_EQ(Channel::GetChannel((uint16_t)5)->GetUsers(), ChatUsers{ "Dan" });
	EXPECT_EQ(PanelLines(Panel(5)), "Dan ");
	EXPECT_EQ(tabs->GetActiveTab().first, active) << "a refreshed tab does not come forward";

	// A private tab has no users panel; opening it again renames it only.
	Channel* zed = Channel::GetChannel(std::string("Zed"));
	ASSERT_TRUE(zed);
	EXPECT_EQ(zed->GetMemo(), nullptr);
	game->OpenChannel(CHANNEL_PRIVATE, "Zed", ChatUsers{ "x" }, ChatUsers(), true);
	EXPECT_EQ(tabs->GetTabsSize(), 4);

	// The NPC tab comes forward when it is opened again.
	game->OpenChannel(CHANNEL_NPC, "NPC", ChatUsers(), ChatUsers(), true);
	WindowElementButton* npc = Channel::GetChannel((uint16_t)CHANNEL_NPC)->GetButton();
	tabs->SetActiveTab(button);
	game->OpenChannel(CHANNEL_NPC, "NPC", ChatUsers(), ChatUsers(), true);
	EXPECT_EQ(tabs->GetActiveTab().first, npc);
}

// A frame as large as the wire allows of private channels opened, each by a name of its
// own, opens tabs as long as the console's row takes them (655 of them, the two it starts
// with among them) and logs each one past; what a refused name says goes to the default
// tab. Laid out again for each new tab, without end, such frames took longer each time.
TEST_F(GameConsoleTest, LargestFrameOfPrivateChannels) {
	auto name = [](int i) { return "P" + std::to_string(i); };
	Writer frame;
	int count = 0;
	for (; frame.bytes.size() + 16 < NetworkMessage::maxFrameSize - 16; count++)
		frame.U8(0xAD).Str(name(count));
	Protocol* server = Make(822);
	ASSERT_TRUE(Parse(server, frame.bytes));

	const int opened = 655 - 2;
	EXPECT_EQ(tabs->GetTabsSize(), 655);
	EXPECT_EQ(log.Count("The console holds no more tabs"), count - opened);
	ASSERT_TRUE(Channel::GetChannel(name(opened - 1)));
	EXPECT_FALSE(Channel::GetChannel(name(opened)));
	EXPECT_EQ(tabs->GetActiveTab().first, Channel::GetChannel(name(opened - 1))->GetButton());

	Channel* fallback = Channel::GetChannel((uint16_t)CHANNEL_DEFAULT);
	ASSERT_TRUE(fallback);
	uint32_t before = fallback->GetSize();
	Writer said;
	said.U8(0xAA).U32(1).Str(name(count - 1)).U16(1).U8(SPEAK822_PRIVATE).Str("hello");
	said.U8(0xAA).U32(2).Str(name(0)).U16(1).U8(SPEAK822_PRIVATE).Str("hi");
	ASSERT_TRUE(Parse(server, said.bytes));
	EXPECT_EQ(fallback->GetSize(), before + 1);
	EXPECT_EQ(Channel::GetChannel(name(0))->GetSize(), 1u);
}

// The slider opens the users panel 100 pixels wide, 5 pixels off the text, and shuts it.
TEST_F(GameConsoleTest, TheSliderOpensAndShutsTheUsersPanel) {
	game->OpenChannel(5, "Trade", ChatUsers{ "Ann" }, ChatUsers(), true);
	Channel* channel = Channel::GetChannel((uint16_t)5);
	WindowElementTextarea* text = (WindowElementTextarea*)channel->GetTextarea();
	WindowElementMemo* memo = Panel(5);
	WindowElementButton* slider = tabs->GetActiveTab().second->Find<WindowElementButton>();
	ASSERT_TRUE(slider);
	POINT textSize = text->GetSize(), memoPos = memo->GetPosition(), memoSize = memo->GetSize();

	game->onSlideChannelUsers(slider, text, memo);
	EXPECT_EQ(slider->text, ">");
	EXPECT_EQ(text->GetSize().x, textSize.x - 105);
	EXPECT_EQ(memo->GetPosition().x, memoPos.x - 100);
	EXPECT_EQ(memo->GetSize().x, 100);

	game->onSlideChannelUsers(slider, text, memo);
	EXPECT_EQ(slider->text, "<");
	EXPECT_EQ(text->GetSize(), textSize);
	EXPECT_EQ(memo->GetPosition(), memoPos);
	EXPECT_EQ(memo->GetSize(), memoSize);
}

TEST_F(GameConsoleTest, ClosingTabs) {
	game->CloseChannel((uint16_t)7);
	EXPECT_EQ(log.Count("Console channel not found!"), 1);
	EXPECT_EQ(log.Count("Channel not exist!"), 1);

	game->OpenChannel(7, "Seven", ChatUsers(), ChatUsers(), true);
	game->OpenChannel(CHANNEL_PRIVATE, "Zed", ChatUsers(), ChatUsers(), true);
	EXPECT_EQ(tabs->GetTabsSize(), 4);
	game->CloseChannel((uint16_t)7);
	game->CloseChannel(std::string("Zed"));
	EXPECT_EQ(tabs->GetTabsSize(), 2);
	EXPECT_FALSE(Channel::GetChannel((uint16_t)7));
	EXPECT_FALSE(Channel::GetChannel(std::string("Zed")));

	// Without the console the channel is still forgotten.
	game->OpenChannel(8, "Eight", ChatUsers(), ChatUsers(), true);
	game->SetConsoleTab(NULL);
	game->CloseChannel((uint16_t)8);
	EXPECT_EQ(log.Count("Console tab not found!"), 1);
	EXPECT_FALSE(Channel::GetChannel((uint16_t)8));
	game->OpenChannel(9, "Nine", ChatUsers(), ChatUsers(), true);
	EXPECT_FALSE(Channel::GetChannel((uint16_t)9));
	game->SetConsoleTab(tabs);
}

// Only server channels are kept, in id order; loading them asks the server and opens the
// tabs at once, then brings the server log forward.
TEST_F(GameConsoleTest, SavedChannelsCarryOverToTheNextLogin) {
	game->OpenChannel(9, "Trade", ChatUsers(), ChatUsers(), true);
	game->OpenChannel(CHANNEL_NPC, "NPC", ChatUsers(), ChatUsers(), true);
	game->OpenChannel(3, "Help", ChatUsers(), ChatUsers(), true);
	game->OpenChannel(CHANNEL_PRIVATE, "Zed", ChatUsers(), ChatUsers(), true);
	game->SaveChannels();
	typedef std::list<std::pair<std::string, std::string> > Saved;
	EXPECT_EQ(Game::openChannels, (Saved{ { "3", "Help" }, { "9", "Trade" } }));

	console->Reopen();
	Game::openChannels.push_back(std::make_pair("65538x", "Wrapped"));
	game->LoadChannels();
	EXPECT_EQ(Sent(), (Lines{ "channel 3", "channel 9", "channel 2" }));
	ASSERT_TRUE(Channel::GetChannel((uint16_t)9));
	ASSERT_TRUE(Channel::GetChannel((uint16_t)2));
	EXPECT_EQ(Channel::GetChannel((uint16_t)2)->GetName(), "Wrapped");
	EXPECT_EQ(tabs->GetActiveTab().first, Channel::GetChannel((uint16_t)CHANNEL_SERVER_LOG)->GetButton());

	console->Reopen();
	Game::openChannels.clear();
	tabs->SetActiveTab(Channel::GetChannel((uint16_t)CHANNEL_DEFAULT)->GetButton());
	game->LoadChannels();
	EXPECT_TRUE(Sent().empty());
	EXPECT_EQ(tabs->GetTabsSize(), 2);
	EXPECT_EQ(tabs->GetActiveTab().first, Channel::GetChannel((uint16_t)CHANNEL_SERVER_LOG)->GetButton());
}

// The dialog: a typed name asks for a private chat whatever line is selected; a server
// channel is asked for, the NPC entry opens at once, a stale line gives the error message.
TEST_F(GameConsoleTest, TheChannelsDialogsChoice) {
	game->AddChannel(Channel(3, "Help"));
	game->AddChannel(Channel(CHANNEL_NPC, "NPC"));
	uint16_t number = 0;
	std::string name = "Zed";
	game->onOpenChannel(NULL, NULL, &number, &name);
	name.clear();
	game->onOpenChannel(NULL, NULL, &number, &name);
	EXPECT_EQ(Sent(), (Lines{ "private Zed", "channel 3" }));

	number = 1;
	game->onOpenChannel(NULL, NULL, &number, &name);
	EXPECT_TRUE(Sent().empty());
	EXPECT_TRUE(Channel::GetChannel((uint16_t)CHANNEL_NPC));

	number = 2;
	game->onOpenChannel(NULL, NULL, &number, &name);
	EXPECT_TRUE(Sent().empty());
	EXPECT_EQ(log.Count("ERROR_MESSAGE_1"), 1);
}

// A channel's text goes to a file named after it in the working directory, whatever the
// name holds.
TEST_F(GameConsoleTest, ChannelTextIsSavedUnderASafeName) {
	EXPECT_EQ(Game::GetChannelTextFileName("Trade"), "Trade.txt");
	EXPECT_EQ(Game::GetChannelTextFileName("../up"), ".._up.txt");
	EXPECT_EQ(Game::GetChannelTextFileName("a/b\\c:d"), "a_b_c_d.txt");
	EXPECT_EQ(Game::GetChannelTextFileName(".."), "_...txt");
	EXPECT_EQ(Game::GetChannelTextFileName(""), "_.txt");

	game->OpenChannel(CHANNEL_PRIVATE, "../Zed", ChatUsers(), ChatUsers(), true);
	Channel* channel = Channel::GetChannel(std::string("../Zed"));
	channel->AddMessage(0, "Zed", TextString("one", 215));
	channel->AddMessage(0, "Zed", TextString("two\nlines", 215));
	game->SaveChannelText(channel);
	EXPECT_EQ(ReadWholeFile(".._Zed.txt"), std::string("one\ntwo\x0Clines"));
	EXPECT_EQ(log.Count("ERROR_MESSAGE_20"), 0);

	// A text the disk does not take is told to the player who asked for it.
	ASSERT_EQ(mkdir("Blocked.txt", 0755), 0);
	game->OpenChannel(CHANNEL_PRIVATE, "Blocked", ChatUsers(), ChatUsers(), true);
	Channel* blocked = Channel::GetChannel(std::string("Blocked"));
	blocked->AddMessage(0, "Zed", TextString("lost", 215));
	game->SaveChannelText(blocked);
	EXPECT_EQ(log.Count("[Game::ShowMessage()] ERROR_MESSAGE_20"), 1);
}

// The command words: exact, at the start, ended by a blank or the end of the line.
TEST_F(GameConsoleTest, CommandWords) {
	struct Case { const char* line; const char* text; uint8_t speakClass; } cases[] = {
		{ "#y hello", "hello", SPEAK_YELL },
		{ "#w hello", "hello", SPEAK_WHISPER },
		{ "#b news", "news", SPEAK_BROADCAST },
		{ "#w", "", SPEAK_WHISPER },
		{ "#w ", "", SPEAK_WHISPER },
		{ "#w  two", " two", SPEAK_WHISPER },
		{ "#W hello", "#W hello", SPEAK_SAY },
		{ "#whello", "#whello", SPEAK_SAY },
		{ "#script", "", SPEAK_SAY },
		{ "#script nosuchscript;1", "", SPEAK_SAY },
		{ "#error", "#error", SPEAK_SAY },
		{ "hello #y", "hello #y", SPEAK_SAY },
	};
	for (const Case& c : cases) {
		std::string text = c.line;
		uint8_t speakClass = SPEAK_SAY;
		game->CheckCommand(text, speakClass);
		EXPECT_EQ(text, c.text) << c.line;
		EXPECT_EQ(speakClass, c.speakClass) << c.line;
	}
}

// "#script" runs the script of the folder "scripts" with its arguments, on a thread of its own.
TEST_F(GameConsoleTest, ScriptCommandRunsTheScript) {
	FileManager files;
	ASSERT_EQ(mkdir("scripts", 0700), 0);
	std::ofstream("scripts/heal.lua") << "function main(t) setGlobal('consoleTestHeal', t[1]) end\n";
	std::string text = "#script heal;100";
	uint8_t speakClass = SPEAK_SAY;
	game->CheckCommand(text, speakClass);
	EXPECT_EQ(text, "");
	std::string ran;
	for (int i = 0; i < 500 && ran.empty(); i++) {
		usleep(10000);
		ran = LuaScript::GetGlobal("consoleTestHeal");
	}
	EXPECT_EQ(ran, "100");
	LuaScript::ClearLuaScriptStates();
	LuaScript::ClearFiles();
}

// A data-folder script that says "#script" gets the named script restricted to its own
// data folder: the client's script it names writes nothing outside that folder.
TEST_F(GameConsoleTest, ScriptCommandOfARestrictedScriptIsRestricted) {
	FileManager files;
	for (const char* folder : { "scripts", "data", "data/srv", "data/srv/scripts" })
		ASSERT_EQ(mkdir(folder, 0700), 0);
	std::ofstream("scripts/writer.lua") <<
		"function main(t)\n"
		"  local f = io.open('outside_' .. t[1] .. '.txt', 'w')\n"
		"  if f then f:close() end\n"
		"  setGlobal('consoleTestWriter_' .. t[1], type(os.execute))\n"
		"end\n";
	std::ofstream("data/srv/scripts/caller.lua") <<
		"function main() doPlayerSay('#script writer;fromData') return 1 end\n";

	LuaScript::RunScript("./data/srv/scripts/caller.lua", "main", LuaArgs(), false);
	std::string ran;
	for (int i = 0; i < 500 && ran.empty(); i++) {
		usleep(10000);
		ran = LuaScript::GetGlobal("consoleTestWriter_fromData");
	}
	EXPECT_EQ(ran, "nil");
	EXPECT_EQ(access("outside_fromData.txt", F_OK), -1);

	// Typed by the player, the same command runs the script with the full library.
	std::string text = "#script writer;typed";
	uint8_t speakClass = SPEAK_SAY;
	game->CheckCommand(text, speakClass);
	for (int i = 0; i < 500 && LuaScript::GetGlobal("consoleTestWriter_typed").empty(); i++)
		usleep(10000);
	EXPECT_EQ(LuaScript::GetGlobal("consoleTestWriter_typed"), "function");
	EXPECT_EQ(access("outside_typed.txt", F_OK), 0);
	LuaScript::ClearLuaScriptStates();
	LuaScript::ClearFiles();
}

// The hot keys are the player's settings: a data-folder script reads them but neither binds
// nor clears one; the player's own script does both.
TEST_F(GameConsoleTest, ADataFolderScriptLeavesTheHotKeysAlone) {
	// The log's own folder is the working folder of the test.
	LogCapture log;
	FileManager files;
	for (const char* folder : { "scripts", "data", "data/srv", "data/srv/scripts" })
		ASSERT_EQ(mkdir(folder, 0700), 0);
	const char* code =
		"function main(t)\n"
		"  setHotkey(4, 9); clearHotkey(5)\n"
		"  setGlobal('consoleTestKeys_' .. t[1], getHotkey(4) .. ' ' .. getHotkey(5))\n"
		"  return 1\n"
		"end\n";
	std::ofstream("data/srv/scripts/keys.lua") << code;
	std::ofstream("scripts/keys.lua") << code;
	HotKey exura;
	exura.text = "exura";
	exura.keyChar = 7;
	game->SetHotKey(4, exura);
	game->SetHotKey(5, exura);

	struct Case { const char* path; const char* name; const char* seen; } cases[] = {
		{ "./data/srv/scripts/keys.lua", "fromData", "7 7" },
		{ "./scripts/keys.lua", "own", "9 0" },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		LuaScript::RunScript(c.path, "main", LuaArgs{ c.name }, false);
		std::string seen;
		for (int i = 0; i < 500 && seen.empty(); i++) {
			usleep(10000);
			seen = LuaScript::GetGlobal(std::string("consoleTestKeys_") + c.name);
		}
		EXPECT_EQ(seen, c.seen);
	}
	EXPECT_EQ(log.Count("may not change the hot keys"), 2);
	EXPECT_EQ(game->GetHotKey(4)->text, "exura");
	EXPECT_EQ(game->GetHotKey(5)->text, "");
	LuaScript::ClearLuaScriptStates();
	LuaScript::ClearFiles();
}

// While the server or the operator forbids the bot, "#script" starts nothing, whoever says it.
TEST_F(GameConsoleTest, ScriptCommandKeepsToTheBotSwitch) {
	// The log's own folder is the working folder of the test.
	LogCapture log;
	FileManager files;
	ASSERT_EQ(mkdir("scripts", 0700), 0);
	std::ofstream("scripts/mark.lua") << "function main(t) setGlobal('consoleTestMark_' .. t[1], 'ran') end\n";
	ASSERT_EQ(mkdir("data", 0700), 0);
	ASSERT_EQ(mkdir("data/srv", 0700), 0);
	ASSERT_EQ(mkdir("data/srv/scripts", 0700), 0);
	std::ofstream("data/srv/scripts/caller.lua") << "function main(t) doPlayerSay('#script mark;' .. t[1]) return 1 end\n";

	struct Case { const char* name; bool serverAllows; bool operatorForbids; bool fromScript; } cases[] = {
		{ "serverTyped", false, false, false },
		{ "serverScript", false, false, true },
		{ "operatorTyped", true, true, false },
		{ "operatorScript", true, true, true },
	};
	bool oldEnabled = Bot::enabled;
	bool oldDisable = Game::adminOptions.disableBot;
	// The player who typed it is told, as the bot's own refusal tells it.
	for (const Case& c : cases) {
		Bot::enabled = c.serverAllows;
		Game::adminOptions.disableBot = c.operatorForbids;
		if (c.fromScript)
			LuaScript::RunScript("./data/srv/scripts/caller.lua", "main", LuaArgs{ c.name }, false);
		else {
			std::string text = std::string("#script mark;") + c.name;
			uint8_t speakClass = SPEAK_SAY;
			int told = log.Count("[Game::ShowMessage()] ERROR_MESSAGE_6");
			game->CheckCommand(text, speakClass);
			EXPECT_EQ(text, "");
			EXPECT_EQ(log.Count("[Game::ShowMessage()] ERROR_MESSAGE_6"), told + 1) << c.name;
		}
	}
	// Allowed again, the same command runs: a script started before would have ended by then.
	Bot::enabled = true;
	Game::adminOptions.disableBot = false;
	std::string text = "#script mark;allowed";
	uint8_t speakClass = SPEAK_SAY;
	game->CheckCommand(text, speakClass);
	for (int i = 0; i < 500 && LuaScript::GetGlobal("consoleTestMark_allowed").empty(); i++)
		usleep(10000);
	LuaScript::ClearLuaScriptStates();
	EXPECT_EQ(LuaScript::GetGlobal("consoleTestMark_allowed"), "ran");
	for (const Case& c : cases)
		EXPECT_EQ(LuaScript::GetGlobal(std::string("consoleTestMark_") + c.name), "") << c.name;
	EXPECT_EQ(log.Count("[Game::ShowMessage()] ERROR_MESSAGE_6"), 2);
	Bot::enabled = oldEnabled;
	Game::adminOptions.disableBot = oldDisable;
	LuaScript::ClearFiles();
}

// Enter says the line in the channel of the active tab, with the class that fits it; the
// NPC and private tabs also show the player's own line.
TEST_F(GameConsoleTest, TheCommandLineSpeaksInTheActiveChannel) {
	PutPlayer(CENTER);
	player.GetStatistics()->level = 8;
	SetClock(9, 5);

	Enter("");
	Enter("#w");
	EXPECT_TRUE(Sent().empty());

	// 870's codes: whisper 2, say 1, channel 7, to an NPC 4, private 6.
	tabs->SetActiveTab(Channel::GetChannel((uint16_t)CHANNEL_DEFAULT)->GetButton());
	Enter("#w psst");
	tabs->SetActiveTab(Channel::GetChannel((uint16_t)CHANNEL_SERVER_LOG)->GetButton());
	Enter("hello");
	game->OpenChannel(5, "Trade", ChatUsers(), ChatUsers(), true);
	Enter("#w psst");
	EXPECT_EQ(Sent(), (Lines{ "say 2 65534 psst", "say 1 65533 hello", "say 7 5 psst" }));
	EXPECT_EQ(Channel::GetChannel((uint16_t)5)->GetSize(), 0u);

	game->OpenChannel(CHANNEL_NPC, "NPC", ChatUsers(), ChatUsers(), true);
	Enter("hi");
	game->OpenChannel(CHANNEL_PRIVATE, "Zed", ChatUsers(), ChatUsers(), true);
	Enter("#y hey");
	EXPECT_EQ(Sent(), (Lines{ "say 4 65532 hi", "say 6 65535 hey" }));
	Channel* npc = Channel::GetChannel((uint16_t)CHANNEL_NPC);
	ASSERT_EQ(npc->GetSize(), 1u);
	EXPECT_EQ(npc->GetMessageA(1).second.first, "Aria");
	EXPECT_EQ(npc->GetMessageA(1).second.second.text, "09:05 Aria (8): hi");
	EXPECT_EQ((uint8_t)npc->GetMessageA(1).second.second.color[0], 131);
	EXPECT_EQ(Channel::GetChannel(std::string("Zed"))->GetMessageA(1).second.second.text, "09:05 Aria (8): hey");

	// A tab whose text area is no channel's says nothing.
	TabElement loose = tabs->AddTab("loose", true);
	WindowElementTextarea* area = new(M_PLACE) WindowElementTextarea;
	area->Create(0, 0, 0, 10, 10, false, true, NULL);
	loose.second->AddElement(area);
	Enter("nothing");
	EXPECT_TRUE(Sent().empty());
}

// A chatty channel keeps its last messages only, and line n of its text is still message n.
TEST_F(GameConsoleTest, ChannelsKeepABoundedNumberOfMessages) {
	Channel* channel = Channel::GetChannel((uint16_t)CHANNEL_DEFAULT);
	WindowElementTextarea* text = (WindowElementTextarea*)channel->GetTextarea();
	for (uint32_t i = 1; i <= CHANNEL_MAX_MESSAGES + 1; i++)
		channel->AddMessage(i, "s" + std::to_string(i), TextString("line " + std::to_string(i), 215));

	uint32_t kept = CHANNEL_MAX_MESSAGES + 1 - CHANNEL_DROP_MESSAGES;
	ASSERT_EQ(channel->GetSize(), kept);
	EXPECT_EQ(channel->GetMessageA(1).second.first, "s" + std::to_string(CHANNEL_DROP_MESSAGES + 1));
	EXPECT_EQ(channel->GetMessageA(kept).second.first, "s" + std::to_string(CHANNEL_MAX_MESSAGES + 1));
	std::string all = text->GetText();
	EXPECT_EQ(all.substr(0, all.find('\n')), "line " + std::to_string(CHANNEL_DROP_MESSAGES + 1));
	EXPECT_EQ((uint32_t)std::count(all.begin(), all.end(), '\n') + 1, kept);

	channel->AddMessage(0, "next", TextString("next", 215));
	EXPECT_EQ(channel->GetMessageA(kept + 1).second.first, "next");
	EXPECT_EQ(all.size() + 5, text->GetText().size());
}
