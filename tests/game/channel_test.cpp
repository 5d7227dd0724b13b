// Channels: numbered messages and their text-area lines, the tab caption's fade,
// the two registries, lookups by element and the Lua functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/allocator.h"
#include "game/channel.h"
#include "game/game.h"
#include "core/luascript.h"
#include "core/realtime.h"
#include "support/log_capture.h"
#include "gui/window.h"
#include "support/lock_wait.h"

namespace {

// The template is handed the address of the font beside it, so both live in one object. A test
// declares its Skin before its text areas, and it is therefore destroyed after them.
struct Skin {
	AD2D_Font font;
	WindowTemplate tpl;
	Skin() {
		font.realSize = 14;
		// Equal widths make text easy to measure: by this map the five characters of "hello" add
		// up to 35.
		for (int c = 0; c < 256; c++)
			font.widthMap[(unsigned char)c] = 7;
		tpl.SetFont(&font);
	}
};

class ChannelTest : public ::testing::Test {
protected:
	// The registries are static and outlive each test. Without this, the channel with id 5 left by
	// one test would make the next test's channel 5 be refused as already existing.
	void TearDown() override {
		Channel::ClearChannels();
	}

	// The channel goes on the heap because the registry takes it over; the pointer returned is
	// only borrowed and must not be used after RemoveChannel or ClearChannels. The id, or the name
	// of a private channel, must still be free, as a refused channel stays with the caller.
	Channel* Open(uint16_t id, std::string name) {
		Channel* channel = new(M_PLACE) Channel(id, name);
		Channel::AddChannel(channel, id == CHANNEL_PRIVATE);
		return channel;
	}

	// The RealTime object is gone on return, but the time it sets stays in force until the next
	// call, and the caption's fade reads it.
	void SetClock(time_lt ms) {
		RealTime realTime;
		realTime.Calculate(ms, ms);
	}
};

// Blended components get a small tolerance; alpha has to be 1 throughout, so a caption never turns
// transparent while it fades.
void ExpectColor(const COLOR& c, float r, float g, float b) {
	EXPECT_NEAR(c.r, r, 0.01f);
	EXPECT_NEAR(c.g, g, 0.01f);
	EXPECT_NEAR(c.b, b, 0.01f);
	EXPECT_FLOAT_EQ(c.a, 1.0f);
}

}

TEST_F(ChannelTest, MessagesAreNumberedFromOneAndRestartAfterClearing) {
	Channel channel(5, "Trade");
	channel.AddMessage(100, "Anna", TextString("first", 215));
	channel.AddMessage(200, "", TextString("second", 180));
	ASSERT_EQ(channel.GetSize(), 2u);

	// The record nests two pairs: the number given first to AddMessage, then the name, then the
	// text with its colours.
	ChatMessageType first = channel.GetMessageA(1);
	EXPECT_EQ(first.first, 100);
	EXPECT_EQ(first.second.first, "Anna");
	EXPECT_EQ(first.second.second.text, "first");
	// The single colour value is spread to one byte per character: six letters in "second" give
	// six bytes of 180.
	EXPECT_EQ(channel.GetMessageA(2).second.second.color, std::string(6, (char)180));

	// Numbers outside 1..size give the empty record.
	for (uint32_t number : { 0u, 3u, 0xFFFFFFFFu }) {
		// On unsigned numbers 0 - 1 wraps to 0xFFFFFFFF and 0xFFFFFFFF + 1 wraps to 0, so a range
		// check that is off by one shows at these ends; 3 is the first number past the two
		// messages.
		ChatMessageType none = channel.GetMessageA(number);
		EXPECT_EQ(none.first, 0) << number;
		EXPECT_EQ(none.second.first, "") << number;
		EXPECT_EQ(none.second.second.text, "") << number;
	}

	channel.ClearMessages();
	EXPECT_EQ(channel.GetSize(), 0u);
	channel.AddMessage(300, "Bob", TextString("again", 215));
	EXPECT_EQ(channel.GetMessageA(1).second.second.text, "again");
	// Number 2 held "second" before the clearing. Its being empty shows that the old records went,
	// not just the count.
	EXPECT_EQ(channel.GetMessageA(2).first, 0);
}

TEST_F(ChannelTest, EachMessageIsOneTextareaLineWithItsNewlinesKept) {
	Skin skin;
	WindowElementTextarea area;
	area.Create(0, 0, 0, 400, 100, false, true, &skin.tpl);
	WindowElementButton button;
	// A pressed button is the active tab, for which AddMessage installs no fading colour.
	button.SetPressed(true);

	Channel channel(CHANNEL_DEFAULT, "Default");
	channel.SetTextarea(&area);
	channel.SetButton(&button);
	channel.AddMessage(0, "Anna", TextString("one\ntwo", 215));
	channel.AddMessage(0, "Bob", TextString("three", 215));

	// In the area a newline separates messages, so one inside a message is turned into a form feed
	// there. The stored record keeps the newline as it came.
	EXPECT_EQ(area.GetText(), std::string("one\ftwo\nthree"));
	EXPECT_EQ(channel.GetMessageA(1).second.second.text, "one\ntwo");
	EXPECT_EQ(channel.GetMessageA(2).second.first, "Bob");
	// The active tab keeps its caption colour.
	EXPECT_TRUE(button.colorFunc.empty());
}

TEST_F(ChannelTest, InactiveTabCaptionFadesFromRedToTheChannelColour) {
	Skin skin;
	struct Case { uint16_t id; float r, g, b; };
	// A private channel fades to its own colour, a numbered one such as 7 to another; each round
	// starts with a fresh area and an unpressed button.
	for (const Case& c : { Case{ CHANNEL_PRIVATE, 0.4f, 0.6f, 1.0f }, Case{ 7, 0.4f, 1.0f, 0.4f } }) {
		WindowElementTextarea area;
		area.Create(0, 0, 0, 400, 100, false, true, &skin.tpl);
		WindowElementButton button;

		Channel channel(c.id, "Tab");
		channel.SetTextarea(&area);
		channel.SetButton(&button);
		// The clock is set before the message arrives, because the fade counts from that moment.
		SetClock(1000000);
		channel.AddMessage(0, "", TextString("hello", 215));
		ASSERT_FALSE(button.colorFunc.empty()) << c.id;

		ExpectColor(button.colorFunc(), 1.0f, 0.0f, 0.0f);
		SetClock(1000500);
		// Halfway at 500 ms, each component is the mean of red and the final colour: for the
		// private tab 0.7, 0.3, 0.5, for channel 7 0.7, 0.5, 0.2.
		ExpectColor(button.colorFunc(), 0.5f + 0.5f * c.r, 0.5f * c.g, 0.5f * c.b);
		// Well past the end the colour must rest at its final value and not run on beyond it.
		SetClock(1003000);
		ExpectColor(button.colorFunc(), c.r, c.g, c.b);
	}
}

TEST_F(ChannelTest, MessageWithoutTextareaIsStoredOnly) {
	WindowElementButton button;
	Channel channel(CHANNEL_PRIVATE, "Anna");
	channel.SetButton(&button);
	channel.AddMessage(0, "Anna", TextString("hi", 215));
	EXPECT_EQ(channel.GetSize(), 1u);
	// The button is unpressed and would otherwise start to fade; with no text area, AddMessage
	// leaves the caption alone too.
	EXPECT_TRUE(button.colorFunc.empty());
}

TEST_F(ChannelTest, RegistriesKeepServerChannelsAndPrivatesApart) {
	LogCapture log;
	// Sharing the name "Anna" with the private channel is deliberate: a lookup by name searches
	// the privates only, and a lookup by id the others only.
	Channel* trade = Open(5, "Anna");
	Channel* anna = Open(CHANNEL_PRIVATE, "Anna");
	Channel* log1 = Open(CHANNEL_SERVER_LOG, "Server Log");

	EXPECT_EQ(Channel::GetChannel((uint16_t)5), trade);
	EXPECT_EQ(Channel::GetChannel(std::string("Anna")), anna);
	EXPECT_EQ(Channel::GetChannel(std::string("Server Log")), (Channel*)NULL);
	EXPECT_EQ(Channel::GetChannel((uint16_t)CHANNEL_PRIVATE), (Channel*)NULL);

	ChannelsMap listed = Channel::GetChannels();
	// The size is checked first because the indexing below would itself insert an entry for an
	// absent id.
	ASSERT_EQ(listed.size(), 2u);
	EXPECT_EQ(listed[5], trade);
	EXPECT_EQ(listed[CHANNEL_SERVER_LOG], log1);

	// A second channel with a taken id or name stays with the caller.
	Channel second(5, "Other");
	// A channel on the stack can be passed here only because its id is taken and the registry
	// refuses it.
	Channel::AddChannel(&second, false);
	Channel secondPrivate(CHANNEL_PRIVATE, "Anna");
	Channel::AddChannel(&secondPrivate, true);
	Channel::AddChannel(NULL, false);
	EXPECT_EQ(Channel::GetChannel((uint16_t)5), trade);
	EXPECT_EQ(Channel::GetChannel(std::string("Anna")), anna);
	EXPECT_EQ(log.Count("Channel already exist!"), 2);
	EXPECT_EQ(log.Count("Channel pointes NULL!"), 1);

	Channel::RemoveChannel((uint16_t)5);
	Channel::RemoveChannel(std::string("Anna"));
	Channel::RemoveChannel((uint16_t)5);
	Channel::RemoveChannel(std::string("Nobody"));
	// One complaint comes from removing id 5 a second time, the other from the unknown name.
	EXPECT_EQ(log.Count("Channel not exist!"), 2);
	EXPECT_EQ(Channel::GetChannel((uint16_t)5), (Channel*)NULL);
	EXPECT_EQ(Channel::GetChannel(std::string("Anna")), (Channel*)NULL);

	Channel::ClearChannels();
	EXPECT_TRUE(Channel::GetChannels().empty());
}

TEST_F(ChannelTest, FindsTheChannelOwningAnElement) {
	// The integers only lend distinct addresses: the lookup compares pointers and does not read
	// what they point to. The last one belongs to no channel.
	int elements[6];
	Channel* trade = Open(5, "Trade");
	trade->SetTextarea(&elements[0]);
	trade->SetButton(&elements[1]);
	trade->SetMemo(&elements[2]);
	Channel* anna = Open(CHANNEL_PRIVATE, "Anna");
	anna->SetTextarea(&elements[3]);
	anna->SetButton(&elements[4]);

	struct Case { void* textarea; void* button; void* memo; Channel* expected; };
	// One matching element is enough, as in the fifth case, where the button is Anna's and the
	// memo nobody's.
	const std::vector<Case> cases = {
		{ &elements[0], NULL, NULL, trade },
		{ NULL, &elements[1], NULL, trade },
		{ NULL, NULL, &elements[2], trade },
		{ &elements[3], NULL, NULL, anna },
		{ NULL, &elements[4], &elements[5], anna },
		{ &elements[5], &elements[5], &elements[5], NULL },
		// Null arguments are not compared, not even against unset elements.
		{ NULL, NULL, NULL, NULL },
	};
	for (size_t i = 0; i < cases.size(); i++)
		EXPECT_EQ(Channel::GetChannel(cases[i].textarea, cases[i].button, cases[i].memo), cases[i].expected) << i;
}

TEST_F(ChannelTest, LuaAddsMessagesToOpenChannelsOnly) {
	Channel* trade = Open(5, "Trade");
	Channel* anna = Open(CHANNEL_PRIVATE, "Anna");

	lua_State* L = luaL_newstate();
	luaL_openlibs(L);
	Channel::LuaRegisterFunctions(L);
	// The colour 180.7 is cut to 180, a missing name becomes empty and a fifth argument is
	// ignored. Messages to unknown targets vanish without a script error, and CHANNEL_PRIVATE as
	// an id finds nothing, since privates are found by name.
	ASSERT_EQ(luaL_dostring(L,
		"channelAddMessage(5, 180.7, 'to trade')\n"
		"channelAddMessage('Anna', 30, 'to anna', 'Bob', 'extra')\n"
		"channelAddMessage('Nobody', 30, 'lost')\n"
		"channelAddMessage(6, 30, 'lost')\n"
		"channelAddMessage(CHANNEL_PRIVATE, 30, 'lost')\n"
		"channelAddMessage('5', 30, 'by name')\n"
		"assert(select('#', channelAddMessage(5, 1, 'x')) == 0)\n"
		"assert(CHANNEL_NPC == 65532 and CHANNEL_SERVER_LOG == 65533)\n"
		"assert(CHANNEL_DEFAULT == 65534 and CHANNEL_PRIVATE == 65535)\n"), 0) << lua_tostring(L, -1);
	lua_close(L);

	// 'x' arrives; the string '5' names no private conversation and is not taken as an id.
	ASSERT_EQ(trade->GetSize(), 2u);
	EXPECT_EQ(trade->GetMessageA(1).second.second.text, "to trade");
	EXPECT_EQ(trade->GetMessageA(1).second.second.color, std::string(8, (char)180));
	EXPECT_EQ(trade->GetMessageA(1).second.first, "");
	ASSERT_EQ(anna->GetSize(), 1u);
	EXPECT_EQ(anna->GetMessageA(1).second.first, "Bob");
	EXPECT_EQ(anna->GetMessageA(1).second.second.text, "to anna");
}

// A script's openChannel goes to the controller's console; without a controller it
// does nothing.
TEST_F(ChannelTest, LuaOpenChannelReachesTheConsole) {
	LogCapture log;
	lua_State* L = luaL_newstate();
	luaL_openlibs(L);
	Channel::LuaRegisterFunctions(L);
	ASSERT_EQ(luaL_dostring(L, "openChannel(5, 'Trade')"), 0) << lua_tostring(L, -1);
	EXPECT_EQ(log.Count("Game::OpenChannel"), 0);

	{
		// The controller exists only within this block. It has no console window, so the logged
		// complaint is the proof that the call reached it.
		Game game;
		EXPECT_EQ(luaL_dostring(L, "openChannel(5, 'Trade', 0)"), 0) << lua_tostring(L, -1);
	}
	lua_close(L);
	EXPECT_EQ(log.Count("Console window not found!"), 1);
}

// Scripts run on threads of their own: a message waits for the controller and the
// windows, whose holders draw the text area and free the channels.
TEST_F(ChannelTest, LuaMessageWaitsForTheControllerAndTheWindows) {
	Skin skin;
	WindowElementTextarea textarea;
	textarea.Create(0, 0, 0, 400, 100, false, true, &skin.tpl);
	Channel* trade = Open(5, "Trade");
	trade->SetTextarea(&textarea);

	lua_State* L = luaL_newstate();
	Channel::LuaRegisterFunctions(L);
	// The lock is held by reference, so that the test contends for the very mutex the Lua function
	// takes.
	struct Case { const char* name; MUTEX& lock; };
	const Case cases[] = { { "Game::lockGame", Game::lockGame }, { "Windows::lockWindows", Windows::lockWindows } };
	uint32_t count = 0;
	for (const Case& c : cases) {
		// Each lock is tried alone, so a message that took only one of the two would fail the
		// other round.
		EXPECT_TRUE(WaitsForLock(c.lock, [L]() {
			lua_getglobal(L, "channelAddMessage");
			lua_pushnumber(L, 5);
			lua_pushnumber(L, 215);
			lua_pushstring(L, "hello");
			// Three arguments are consumed and no results kept, which leaves the Lua stack empty
			// for the next round.
			lua_call(L, 3, 0);
		})) << c.name;
		// The message is delayed, not dropped: the size is 1 after the first round and 2 after the
		// second.
		EXPECT_EQ(trade->GetSize(), ++count) << c.name;
	}
	lua_close(L);
	EXPECT_EQ(textarea.GetText(), std::string("hello\nhello"));
}
