// The chat packets: where a spoken line goes in each version, the channel packets, the
// server's text messages and the VIP list.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/realtime.h"
#include "game/channel.h"
#include "game/viplist.h"
#include "gui/window.h"
#include "support/console_tabs.h"
#include "support/protocol_world.h"

using namespace protocolworld;

namespace {

// The wall clock as the chat reads it: a local time of today.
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

// The VIP list of the game, shown in a list of a window of its own.
struct VipView {
	explicit VipView(Game* game) : game(game), wnd(new(M_PLACE) Window(WND_CUSTOM, 0, 0, &tpl)),
		list(new(M_PLACE) WindowElementContainer) {
		list->Create(0, 0, 0, 200, 300, false, false, &tpl);
		wnd->AddElement(list);
		vips.SetContainer(list);
		game->SetVIPList(&vips);
	}
	~VipView() {
		game->SetVIPList(NULL);
		vips.SetContainer(NULL);
		delete_debug(wnd, M_PLACE);
	}
	Game* game;
	VIPList vips;
	WindowTemplate tpl;
	Window* wnd;
	WindowElementContainer* list;
};

class ProtocolChatTest : public ProtocolWorldTest {
protected:
	std::unique_ptr<ConsoleTabs> console;
	WindowElementTab* tabs = nullptr;

	time_lt savedClock = 0;

	void SetUp() override {
		ProtocolWorldTest::SetUp();
		savedClock = RealTime::getTime();
		console.reset(new ConsoleTabs(game));
		tabs = console->tabs;
		SetClock(9, 5);
	}

	void TearDown() override {
		console.reset();
		RealTime clock;
		clock.Calculate(savedClock, 0);
		Game::adminOptions.hideLevels = false;
		Game::options.disappearingSpeed = Options().disappearingSpeed;
		ProtocolWorldTest::TearDown();
	}

	static Bytes Speak(uint8_t code, const Bytes& field, const std::string& text, const std::string& name = "Alice",
		uint16_t level = 100)
	{
		return Writer().U8(0xAA).U32(7).Str(name).U16(level).U8(code).Raw(field).Str(text).bytes;
	}

	static uint32_t Size(uint16_t id) {
		Channel* channel = Channel::GetChannel(id);
		return channel ? channel->GetSize() : 0;
	}

	static ChatMessageType Last(Channel* channel) {
		return channel ? channel->GetMessageA(channel->GetSize()) : ChatMessageType();
	}

	template<class T> static std::vector<T*> Shown() {
		std::vector<T*> found;
		for (Message* message : Messages::messages)
			if (T* m = dynamic_cast<T*>(message))
				found.push_back(m);
		return found;
	}
};

// The client classes with their wire code in each version (0: the version has none).
struct SpeakCase {
	const char* name;
	uint8_t codes[4];	// 822, 840 to 860, 870, 910
	char field;			// p position, c channel id, n none
	char tab;			// D default, C channel 5, P private tab of the speaker, N the NPC tab, - none
	uint8_t color;
	bool onMap;
	float fixed;		// the height of the fixed message, 9 for none; 910's red private differs
};

const SpeakCase speakCases[] = {
	{ "say", { 1, 1, 1, 1 }, 'p', 'D', 210, true, 9 },
	{ "whisper", { 2, 2, 2, 2 }, 'p', 'D', 200, true, 9 },
	{ "yell", { 3, 3, 3, 3 }, 'p', 'D', 210, true, 9 },
	{ "to npc", { 4, 4, 4, 11 }, 'n', 'N', 215, false, 9 },
	{ "from npc", { 5, 5, 5, 10 }, 'p', 'N', 143, true, 9 },
	{ "private", { 6, 6, 6, 4 }, 'n', 'P', 143, false, -0.5f },
	{ "private to", { 0, 0, 0, 5 }, 'n', 'P', 143, false, -0.5f },
	{ "channel yellow", { 7, 7, 7, 7 }, 'c', 'C', 210, false, 9 },
	{ "channel white", { 8, 8, 8, 255 }, 'c', 'C', 215, false, 9 },
	{ "broadcast", { 11, 12, 9, 12 }, 'n', 'D', 180, false, 0.5f },
	{ "channel red", { 12, 13, 10, 13 }, 'c', 'C', 180, false, 9 },
	{ "private red", { 13, 14, 11, 0 }, 'n', 'P', 201, false, 9 },
	{ "private red 910", { 0, 0, 0, 14 }, 'n', 'P', 201, false, -0.5f },
	{ "private red to 910", { 0, 0, 0, 15 }, 'n', 'P', 201, false, -0.5f },
	{ "channel orange", { 14, 15, 12, 8 }, 'c', 'C', 198, false, 9 },
	{ "channel red 2", { 16, 17, 0, 0 }, 'c', 'C', 180, false, 9 },
	{ "monster say", { 18, 19, 13, 34 }, 'p', '-', 186, true, 9 },
	{ "monster yell", { 19, 20, 14, 35 }, 'p', '-', 186, true, 9 },
	{ "report channel", { 0, 9, 0, 0 }, 'd', 'D', 180, false, 9 },
	{ "report answer", { 0, 10, 0, 0 }, 'n', 'D', 215, false, 9 },
	{ "report continue", { 0, 11, 0, 0 }, 'n', 'D', 215, false, 9 },
	{ "unknown", { 30, 30, 255, 254 }, 'n', 'D', 215, false, 9 },
};

}

// Every class of every version: the field it reads, the tab that takes the line and its
// colour, the map text and the fixed message. A packet after it is read from its place.
TEST_F(ProtocolChatTest, SpeechGoesWhereItsClassSays) {
	const Position at(101, 100, 7);
	for (int version : VERSIONS) {
		int column = (version == 822 ? 0 : version < 870 ? 1 : version == 870 ? 2 : 3);
		for (const SpeakCase& c : speakCases) {
			uint8_t code = c.codes[column];
			if (code == 0)
				continue;
			std::string what = std::string(c.name) + " " + std::to_string(version);
			game->OpenChannel(5, "Trade", ChatUsers(), ChatUsers(), true);
			game->OpenChannel(CHANNEL_PRIVATE, "Alice", ChatUsers(), ChatUsers(), true);
			std::map<char, Channel*> tab = { { 'D', Channel::GetChannel((uint16_t)CHANNEL_DEFAULT) },
				{ 'C', Channel::GetChannel((uint16_t)5) }, { 'P', Channel::GetChannel(std::string("Alice")) } };

			Writer field;
			if (c.field == 'p')
				field.Pos(at);
			else if (c.field == 'c')
				field.U16(5);
			else if (c.field == 'd')
				field.U32(77);
			Writer frame;
			frame.Raw(Speak(code, field.bytes, "hi"));
			// Blue text: logged, not fixed.
			const uint8_t blue[4] = { 26, 27, 21, 4 };
			frame.U8(0xB4).U8(blue[column]).Str("after");
			ASSERT_TRUE(Parse(Make(version), frame.bytes)) << what;
			tab['N'] = Channel::GetChannel((uint16_t)CHANNEL_NPC);

			for (auto& it : tab) {
				uint32_t expected = (it.first == c.tab ? 1u : 0u);
				EXPECT_EQ(it.second ? it.second->GetSize() : 0u, expected) << what << " tab " << it.first;
			}
			if (c.tab != '-') {
				ChatMessageType line = Last(tab[c.tab]);
				EXPECT_EQ(line.second.first, "Alice") << what;
				EXPECT_EQ(line.second.second.text, "09:05 Alice (100): hi") << what;
				EXPECT_EQ((uint8_t)line.second.second.color[0], c.color) << what;
			}

			std::vector<TextMessage*> onMap = Shown<TextMessage>();
			ASSERT_EQ(onMap.size(), c.onMap ? 1u : 0u) << what;
			if (c.onMap) {
				EXPECT_EQ(onMap[0]->pos, at) << what;
				EXPECT_EQ(onMap[0]->text.text, "hi") << what;
				EXPECT_EQ((uint8_t)onMap[0]->text.color[0], c.color) << what;
			}
			std::vector<SystemMessage*> fixed = Shown<SystemMessage>();
			ASSERT_EQ(fixed.size(), c.fixed != 9 ? 1u : 0u) << what;
			if (c.fixed != 9) {
				EXPECT_FLOAT_EQ(fixed[0]->posY, c.fixed) << what;
				EXPECT_EQ(fixed[0]->text.text, c.fixed < 0 ? "Alice (100): hi" : "hi") << what;
			}
			EXPECT_EQ(Size(CHANNEL_SERVER_LOG), 1u) << what;

			Messages::ClearMessages();
			console->Reopen();
		}
	}
	EXPECT_EQ(log.Count("dropped"), 0);
}

// Lines of an ignored speaker are read whole and show nothing; a say at no position writes
// only the console line; hidden levels leave ": " alone between name and text.
TEST_F(ProtocolChatTest, IgnoredSpeakersPositionlessSaysAndHiddenLevels) {
	Protocol* protocol = Make(860);
	Creature::Ignore("Troll");
	Writer frame;
	frame.Raw(Speak(1, Writer().Pos(CENTER).bytes, "spam", "Troll"));
	frame.Raw(Speak(1, Writer().Pos(Position(0, 0, 0)).bytes, "hi", "Guard"));
	ASSERT_TRUE(Parse(protocol, frame.bytes));
	Creature::Unignore("Troll");

	Channel* channel = Channel::GetChannel((uint16_t)CHANNEL_DEFAULT);
	ASSERT_EQ(channel->GetSize(), 1u);
	EXPECT_EQ(channel->GetMessageA(1).second.second.text, "09:05 Guard (100): hi");
	EXPECT_TRUE(Messages::messages.empty());

	Game::adminOptions.hideLevels = true;
	ASSERT_TRUE(Parse(protocol, Speak(1, Writer().Pos(CENTER).bytes, "hi", "Guard")));
	EXPECT_EQ(channel->GetMessageA(2).second.second.text, "09:05 Guard: hi");
}

// An NPC's words between braces are coloured and lose the braces, on the map and in the
// NPC tab, which opens or comes to the front.
TEST_F(ProtocolChatTest, NpcLinesColourTheirKeywordsAndBringTheTabForward) {
	Protocol* protocol = Make(870);
	ASSERT_TRUE(Parse(protocol, Speak(5, Writer().Pos(CENTER).bytes, "Buy {apples}", "Grocer", 20)));
	Channel* npc = Channel::GetChannel((uint16_t)CHANNEL_NPC);
	ASSERT_TRUE(npc);
	EXPECT_EQ(tabs->GetActiveTab().first, npc->GetButton());
	TextString line = npc->GetMessageA(1).second.second;
	EXPECT_EQ(line.text, "09:05 Grocer (20): Buy apples");
	EXPECT_EQ((uint8_t)line.color[0], 143);
	EXPECT_EQ((uint8_t)line.color[line.text.find("apples")], 131);
	std::vector<TextMessage*> onMap = Shown<TextMessage>();
	ASSERT_EQ(onMap.size(), 1u);
	EXPECT_EQ(onMap[0]->text.text, "Buy apples");
	EXPECT_EQ((uint8_t)onMap[0]->text.color[4], 131);

	tabs->SetActiveTab(Channel::GetChannel((uint16_t)CHANNEL_DEFAULT)->GetButton());
	ASSERT_TRUE(Parse(protocol, Speak(5, Writer().Pos(CENTER).bytes, "Bye", "Grocer", 20)));
	EXPECT_EQ(tabs->GetActiveTab().first, npc->GetButton());
	EXPECT_EQ(npc->GetSize(), 2u);
	EXPECT_EQ(tabs->GetTabsSize(), 3);
}

// A line for a channel that is not open goes to the default tab; without a default tab it
// is dropped. The time a text stays is 75 ms a byte and 100 ms per step of the option.
TEST_F(ProtocolChatTest, ClosedChannelsAndLifetime) {
	Game::options.disappearingSpeed = 50;
	Protocol* protocol = Make(822);
	ASSERT_TRUE(Parse(protocol, Speak(7, Writer().U16(9).bytes, "to nowhere")));
	EXPECT_EQ(Size(CHANNEL_DEFAULT), 1u);
	ASSERT_TRUE(Parse(protocol, Speak(1, Writer().Pos(CENTER).bytes, "twenty bytes of text")));
	std::vector<TextMessage*> onMap = Shown<TextMessage>();
	ASSERT_EQ(onMap.size(), 1u);
	EXPECT_EQ(onMap[0]->maxLiveTime, 6500);

	game->CloseChannel((uint16_t)CHANNEL_DEFAULT);
	ASSERT_TRUE(Parse(protocol, Speak(7, Writer().U16(9).bytes, "lost")));
	EXPECT_EQ(Size(CHANNEL_DEFAULT), 0u);
}

TEST_F(ProtocolChatTest, ShortSpeechDropsTheFrame) {
	Bytes whole = Speak(7, Writer().U16(5).bytes, "hello");
	for (size_t cut : { (size_t)3, (size_t)12, whole.size() - 3 }) {
		Bytes part(whole.begin(), whole.begin() + cut);
		EXPECT_FALSE(Parse(Make(870), part)) << cut;
	}
	EXPECT_EQ(Size(CHANNEL_DEFAULT), 0u);
	EXPECT_EQ(log.Count("Packet too short!"), 3);
}

// The channel list is kept for the dialog with the NPC entry last; a new one replaces it.
TEST_F(ProtocolChatTest, ChannelListEndsWithTheNpcEntry) {
	Protocol* protocol = Make(850);
	ASSERT_TRUE(Parse(protocol, Writer().U8(0xAB).U8(0).bytes));
	std::list<Channel> list = game->GetChannels();
	ASSERT_EQ(list.size(), 1u);
	EXPECT_EQ(list.front().GetID(), CHANNEL_NPC);
	EXPECT_EQ(list.front().GetName(), "NPC");
	EXPECT_EQ(log.Count("Pointer to windows is NULL!"), 1);

	ASSERT_TRUE(Parse(protocol, Writer().U8(0xAB).U8(2).U16(3).Str("Help").U16(9).Str("Trade").bytes));
	list = game->GetChannels();
	std::vector<std::string> names;
	for (Channel& channel : list)
		names.push_back(std::to_string(channel.GetID()) + " " + channel.GetName());
	EXPECT_EQ(names, (std::vector<std::string>{ "3 Help", "9 Trade", "65532 NPC" }));

	EXPECT_FALSE(Parse(protocol, Writer().U8(0xAB).U8(3).U16(3).Str("Help").bytes));
	EXPECT_EQ(game->GetChannels().size(), 3u);
}

// Open-channel packets open a tab (910 with its user lists); a private tab is found by the
// partner's name, and the close packet is two bytes long.
TEST_F(ProtocolChatTest, ChannelTabsFromThePackets) {
	Protocol* old = Make(822);
	ASSERT_TRUE(Parse(old, Writer().U8(0xAC).U16(5).Str("Trade").U8(0xB2).U16(0x20).Str("Own").bytes));
	ASSERT_TRUE(Channel::GetChannel((uint16_t)5));
	ASSERT_TRUE(Channel::GetChannel((uint16_t)0x20));
	EXPECT_EQ(Channel::GetChannel((uint16_t)0x20)->GetName(), "Own");

	Protocol* recent = Make(910);
	Writer frame;
	frame.U8(0xAC).U16(6).Str("Party").U16(2).Str("Ann").Str("Bob").U16(1).Str("Cid");
	frame.U8(0xB2).U16(7).Str("Mine").U16(0).U16(0);
	frame.U8(0xAD).Str("Zed").U8(0xAD).Str("Zed");
	frame.U8(0xB3).U16(6);
	ASSERT_TRUE(Parse(recent, frame.bytes));

	Channel* party = Channel::GetChannel((uint16_t)6);
	ASSERT_TRUE(party);
	EXPECT_EQ(party->GetUsers(), (ChatUsers{ "Ann", "Bob" }));
	EXPECT_EQ(party->GetInvited(), (ChatUsers{ "Cid" }));
	ASSERT_TRUE(Channel::GetChannel((uint16_t)7));
	EXPECT_TRUE(Channel::GetChannel((uint16_t)7)->GetUsers().empty());
	ASSERT_TRUE(Channel::GetChannel(std::string("Zed")));
	// Default, server log, 5, 0x20, 6, 7 and one private tab.
	EXPECT_EQ(tabs->GetTabsSize(), 7);
	EXPECT_EQ(log.Count("dropped"), 0);
}

// The server's text messages of 822 to 870: colour, server log line and fixed place by the
// version's codes.
TEST_F(ProtocolChatTest, TextMessagesOfTheOlderVersions) {
	struct Case { int version; uint8_t code; uint8_t color; bool logged; float fixed; } cases[] = {
		{ 822, 25, 215, false, 1.0f },	// small info
		{ 822, 24, 30, true, 0.5f },		// info, green
		{ 822, 255, 198, true, 9 },		// orange 2
		{ 822, 17, 180, true, 0.5f },	// red info
		{ 822, 22, 215, true, 1.0f },	// event
		{ 822, 26, 89, true, 9 },		// blue
		{ 822, 18, 215, true, 9 },		// not a class of 822
		{ 840, 20, 198, true, 9 },
		{ 860, 18, 180, true, 0.5f },
		{ 860, 26, 215, false, 1.0f },
		{ 870, 22, 180, true, 0.5f },
		{ 870, 13, 198, true, 9 },
		{ 870, 20, 215, false, 1.0f },
		{ 870, 21, 89, true, 9 },
	};
	SetClock(14, 7);
	for (const Case& c : cases) {
		std::string what = std::to_string(c.version) + " " + std::to_string(c.code);
		ASSERT_TRUE(Parse(Make(c.version), Writer().U8(0xB4).U8(c.code).Str("You see a rat.").bytes)) << what;
		Channel* serverLog = Channel::GetChannel((uint16_t)CHANNEL_SERVER_LOG);
		ASSERT_EQ(serverLog->GetSize(), c.logged ? 1u : 0u) << what;
		if (c.logged) {
			ChatMessageType line = serverLog->GetMessageA(1);
			EXPECT_EQ(line.second.first, "") << what;
			EXPECT_EQ(line.second.second.text, "14:07 You see a rat.") << what;
			EXPECT_EQ((uint8_t)line.second.second.color[0], c.color) << what;
		}
		std::vector<SystemMessage*> fixed = Shown<SystemMessage>();
		ASSERT_EQ(fixed.size(), c.fixed != 9 ? 1u : 0u) << what;
		if (c.fixed != 9) {
			EXPECT_FLOAT_EQ(fixed[0]->posY, c.fixed) << what;
			EXPECT_EQ((uint8_t)fixed[0]->text.color[0], c.color) << what;
		}
		serverLog->ClearMessages();
		Messages::ClearMessages();
	}
}

// 910 carries rising numbers for damage, healing and experience; its other classes are
// logged and fixed by its own table, and a code it does not list shows nothing.
TEST_F(ProtocolChatTest, TextMessagesOf910) {
	Protocol* protocol = Make(910);
	Writer frame;
	frame.U8(0xB4).U8(21).Pos(CENTER).U32(30).U8(180).U32(0).U8(0).Str("You deal 30.");
	frame.U8(0xB4).U8(25).Pos(CENTER).U32(12).U8(180).U32(5).U8(30).Str("Two hits.");
	frame.U8(0xB4).U8(24).Pos(CENTER).U32(900).U8(215).Str("You gain 900.");
	ASSERT_TRUE(Parse(protocol, frame.bytes));
	std::vector<AnimatedMessage*> numbers = Shown<AnimatedMessage>();
	ASSERT_EQ(numbers.size(), 4u);
	std::vector<std::string> texts;
	for (AnimatedMessage* m : numbers)
		texts.push_back(m->text.text + "/" + std::to_string((int)(uint8_t)m->text.color[0]) + "/" + std::to_string((int)m->offsetY));
	EXPECT_EQ(texts, (std::vector<std::string>{ "30/180/0", "12/180/0", "5/30/1", "900/215/0" }));
	EXPECT_EQ(Size(CHANNEL_SERVER_LOG), 0u);
	Messages::ClearMessages();

	ASSERT_TRUE(Parse(protocol, Writer().U8(0xB4).U8(19).Str("small").U8(0xB4).U8(30).Str("nothing").bytes));
	EXPECT_EQ(Size(CHANNEL_SERVER_LOG), 0u);
	std::vector<SystemMessage*> fixed = Shown<SystemMessage>();
	ASSERT_EQ(fixed.size(), 1u);
	EXPECT_EQ(fixed[0]->text.text, "small");
	EXPECT_FLOAT_EQ(fixed[0]->posY, 1.0f);

	ASSERT_TRUE(Parse(protocol, Writer().U8(0xB4).U8(29).Str("loot").U8(0xB4).U8(17).Str("warning").bytes));
	Channel* serverLog = Channel::GetChannel((uint16_t)CHANNEL_SERVER_LOG);
	ASSERT_EQ(serverLog->GetSize(), 2u);
	EXPECT_EQ((uint8_t)serverLog->GetMessageA(1).second.second.color[0], 198);
	EXPECT_EQ((uint8_t)serverLog->GetMessageA(2).second.second.color[0], 180);
	EXPECT_EQ(Shown<SystemMessage>().size(), 2u);

	EXPECT_FALSE(Parse(protocol, Writer().U8(0xB4).U8(21).Pos(CENTER).U32(30).bytes));
}

// The VIP packets change the model and rebuild its view; an id it does not hold changes
// nothing, and any online value but 0 is online.
TEST_F(ProtocolChatTest, VipEntriesAndTheirOnlineState) {
	VipView view(game);
	WindowElementContainer* list = view.list;

	auto rows = [&]() {
		std::string text;
		for (WindowElement* element : list->elements)
			if (WindowElementText* t = dynamic_cast<WindowElementText*>(element))
				text += t->GetText().text + (t->color.g > 0.5f ? "+ " : "- ");
		return text;
	};

	Protocol* protocol = Make(854);
	Writer frame;
	frame.U8(0xD2).U32(1).Str("Anna").U8(2);
	frame.U8(0xD2).U32(2).Str("Bob").U8(0);
	ASSERT_TRUE(Parse(protocol, frame.bytes));
	EXPECT_EQ(rows(), "Anna+ Bob- ");
	ASSERT_TRUE(Parse(protocol, Writer().U8(0xD3).U32(2).U8(0xD4).U32(1).U8(0xD4).U32(99).bytes));
	EXPECT_EQ(rows(), "Bob+ Anna- ");
	EXPECT_FALSE(Parse(protocol, Writer().U8(0xD2).U32(3).bytes));

	// Without the model the packets are still read whole.
	game->SetVIPList(NULL);
	ASSERT_TRUE(Parse(protocol, Writer().U8(0xD2).U32(3).Str("Cid").U8(1).U8(0xD3).U32(3).bytes));
	EXPECT_EQ(rows(), "Bob+ Anna- ");

}

// A frame as large as the wire allows of VIP entries, with a login and a logout at its end,
// lists every entry once, the online ones first, each part by name, as far as the list's
// 16-bit height goes: the window shows the list as the whole frame left it. Rebuilt once a
// packet, such a frame took minutes.
TEST_F(ProtocolChatTest, LargestFrameOfVipEntries) {
	VipView view(game);
	VIPList& vips = view.vips;
	WindowElementContainer* list = view.list;

	auto name = [](uint32_t i) {
		char text[16];
		snprintf(text, sizeof(text), "V%05u", i);
		return std::string(text);
	};
	Writer frame;
	uint32_t count = 0;
	for (; frame.bytes.size() + 64 < NetworkMessage::maxFrameSize - 16; count++)
		frame.U8(0xD2).U32(1000 + count).Str(name(count)).U8(count % 2);
	// The first entry, offline, comes online; the second, online, goes off.
	frame.U8(0xD3).U32(1000).U8(0xD4).U32(1001);
	ASSERT_TRUE(Parse(Make(910), frame.bytes));

	std::vector<std::string> online, offline;
	for (uint32_t i = 0; i < count; i++) {
		bool on = (i % 2 == 1);
		if (i == 0 || i == 1)
			on = !on;
		(on ? online : offline).push_back(name(i));
	}
	std::vector<std::string> expected = online;
	expected.insert(expected.end(), offline.begin(), offline.end());
	expected.resize(std::min(expected.size(), (size_t)(0xFFFF / 15)));
	std::vector<std::string> shown;
	size_t green = 0;
	for (WindowElement* element : list->elements)
		if (WindowElementText* t = dynamic_cast<WindowElementText*>(element)) {
			shown.push_back(t->GetText().text);
			if (t->color.g > 0.5f)
				green++;
		}
	EXPECT_GT(count, 4000u);
	EXPECT_EQ(shown, expected);
	EXPECT_EQ(green, online.size());
	EXPECT_EQ(vips.GetCreatureName(1000 + count - 1), name(count - 1));
	EXPECT_EQ(vips.GetCreatureID(name(count - 1)), 1000 + count - 1);

}
