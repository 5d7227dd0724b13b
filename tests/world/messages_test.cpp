// Texts over the map: the list, ageing and fading, the layout of the three kinds,
// the worker loop and drawing.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "media/ad2d.h"
#include "core/allocator.h"
#include "core/logger.h"
#include "core/tools.h"
#include "world/messages.h"
#include "support/gl_window.h"
#include "support/log_capture.h"

namespace {

// The map corner and the screen point of its tile; the speaker's tile below is drawn at (320, 224).
const Position corner(100, 100, 7);
const Position speaker(110, 107, 7);

class MessagesTest : public ::testing::Test {
protected:
	void SetUp() override {
		Messages::ClearMessages();
		// Every glyph 8 of 16 pixels wide: 6 pixels at height 12.
		font.realSize = 16;
		for (int c = 0; c < 256; c++)
			font.widthMap[(unsigned char)c] = 8;
	}
	void TearDown() override { Messages::ClearMessages(); }

	template<class T, class... Args>
	T* Add(Args... args) {
		T* message = new(M_PLACE) T(args...);
		Messages::AddMessage(message);
		return message;
	}

	std::vector<MessageLine> Lines(uint8_t flyingSpeed = 0, uint8_t level = 7) {
		return Messages::GetMessageLines(&font, corner, level, 0.0f, 0.0f, 32.0f, 12.0f, flyingSpeed);
	}

	void Tick(int n) {
		for (int i = 0; i < n; i++)
			Messages::CheckMessagesTick();
	}

	AD2D_Font font;
};

TextString White(const std::string& text) {
	return TextString(text, (unsigned char)215);
}

}

TEST_F(MessagesTest, LifetimeOf1000FadesFromTheStartAndLasts101Ticks) {
	SystemMessage* message = Add<SystemMessage>(White("hello"), 1000, 0.0f, 0.0f);
	ASSERT_EQ(Lines().size(), 1u);
	EXPECT_FLOAT_EQ(Lines()[0].alpha, 0.5f);

	Tick(50);
	EXPECT_EQ(message->liveTime, 500);
	EXPECT_FLOAT_EQ(Lines()[0].alpha, 0.25f);
	Tick(50);
	ASSERT_EQ(Messages::messages.size(), 1u);
	EXPECT_EQ(message->liveTime, 1000);
	EXPECT_FLOAT_EQ(Lines()[0].alpha, 0.0f);
	Tick(1);
	EXPECT_TRUE(Messages::messages.empty());
	EXPECT_FALSE(Allocator::IsRegistered(message));
}

TEST_F(MessagesTest, LifetimeOf5000IsOpaqueUntilItsLastTwoSeconds) {
	TextMessage* message = Add<TextMessage>(White("hi"), 5000, speaker, false);
	Tick(300);
	EXPECT_EQ(message->liveTime, 3000);
	EXPECT_FLOAT_EQ(Lines()[0].alpha, 1.0f);
	Tick(50);
	EXPECT_FLOAT_EQ(Lines()[0].alpha, 0.75f);
	Tick(50);
	EXPECT_FLOAT_EQ(Lines()[0].alpha, 0.5f);
}

TEST_F(MessagesTest, ShortAndEmptyLifetimesGoOnTheFirstTickAndAreInvisible) {
	// An odd lifetime ends at its last whole tick.
	Message* odd = Add<SystemMessage>(White("a"), 25, 0.0f, 1.0f);
	Add<SystemMessage>(White("b"), 5, -1.0f, 1.0f);
	Add<SystemMessage>(White("c"), 0, 1.0f, 1.0f);
	Add<AnimatedMessage>(White("d"), 0, speaker, 0.0f, 0.0f);
	Add<TextMessage>(White("e"), -40, speaker, false);

	for (const MessageLine& line : Lines()) {
		// "b" keeps its last 5 ms of fade.
		if (line.text.text == "a" || line.text.text == "b")
			continue;
		SCOPED_TRACE(line.text.text);
		EXPECT_EQ(line.alpha, 0.0f);
		EXPECT_EQ(line.size, line.text.text == "d" ? 24.0f : 12.0f);
	}

	Tick(1);
	ASSERT_EQ(Messages::messages.size(), 1u);
	EXPECT_EQ(Messages::messages.front(), odd);
	Tick(1);
	EXPECT_EQ(odd->liveTime, 20);
	Tick(1);
	EXPECT_TRUE(Messages::messages.empty());
}

TEST_F(MessagesTest, ASystemTextDisplacesAllButTheNewestAtItsAnchor) {
	Message* other = Add<SystemMessage>(White("other"), 1000, 0.0f, 0.5f);
	Message* first = Add<SystemMessage>(White("1"), 1000, 0.0f, -0.5f);
	Message* speech = Add<TextMessage>(White("speech"), 1000, speaker, false);
	Message* second = Add<SystemMessage>(White("2"), 1000, 0.0f, -0.5f);
	Message* third = Add<SystemMessage>(White("3"), 1000, 0.0f, -0.5f);

	EXPECT_EQ(Messages::messages, (MessagesList{ other, speech, second, third }));
	EXPECT_FALSE(Allocator::IsRegistered(first));
}

TEST_F(MessagesTest, TheListRefusesNullAndRepeatedEntries) {
	LogCapture log;

	Message* message = Add<TextMessage>(White("x"), 1000, speaker, false);
	Messages::AddMessage(message);
	Messages::AddMessage(NULL);
	Messages::RemoveMessage(NULL);
	Message* stray = new(M_PLACE) AnimatedMessage(White("y"), 1000, speaker, 0.0f, 0.0f);
	Messages::RemoveMessage(stray);
	EXPECT_EQ(Messages::messages.size(), 1u);
	EXPECT_TRUE(Allocator::IsRegistered(stray));
	delete_debug(stray, M_PLACE);

	EXPECT_EQ(log.Count("[Messages::AddMessage()] Message already in list!"), 1);
	EXPECT_EQ(log.Count("[Messages::AddMessage()] Pointer to message is NULL!"), 1);
	EXPECT_EQ(log.Count("[Messages::RemoveMessage()] Pointer to message is NULL!"), 1);
	EXPECT_EQ(log.Count("[Messages::RemoveMessage()] Message not in list!"), 1);
}

TEST_F(MessagesTest, SystemTextsStackAtTheirAnchorNewestFirst) {
	Add<SystemMessage>(White("older"), 10000, 0.0f, 0.0f);
	Add<SystemMessage>(White("newer"), 10000, 0.0f, 0.0f);
	Add<SystemMessage>(White("top left"), 10000, -1.0f, -1.0f);
	Add<SystemMessage>(White("one\ntwo"), 10000, 1.0f, 1.0f);

	struct Expect {
		std::string text;
		float x, y;
	};
	// The view is 480 by 352; "newer" and "older" are 30 pixels wide.
	std::vector<Expect> expected = {
		{ "one", 480 - 18, 352 - 24 }, { "two", 480 - 18, 352 - 12 },
		{ "top left", 0, 0 },
		{ "newer", 240 - 15, 164 }, { "older", 240 - 15, 176 },
	};
	std::vector<MessageLine> lines = Lines();
	ASSERT_EQ(lines.size(), expected.size());
	for (size_t i = 0; i < lines.size(); i++) {
		SCOPED_TRACE(expected[i].text);
		EXPECT_EQ(lines[i].text.text, expected[i].text);
		EXPECT_FLOAT_EQ(lines[i].x, expected[i].x);
		EXPECT_FLOAT_EQ(lines[i].y, expected[i].y);
		EXPECT_FLOAT_EQ(lines[i].size, 12.0f);
		EXPECT_FLOAT_EQ(lines[i].alpha, 1.0f);
	}
	// System texts stay where they are whatever the map's place on the screen.
	std::vector<MessageLine> moved = Messages::GetMessageLines(&font, Position(0, 0, 3), 3, 50.0f, 60.0f, 32.0f, 12.0f, 0);
	ASSERT_EQ(moved.size(), lines.size());
	EXPECT_FLOAT_EQ(moved[4].y, 176.0f);
}

TEST_F(MessagesTest, SpeechStandsOneTileAboveTheSpeakerAndOlderSpeechAboveNewer) {
	Add<TextMessage>(TextString("older", std::string(5, (char)180)), 10000, speaker, false);
	Add<TextMessage>(White("a\nbb\nccc"), 10000, speaker, false);
	// Another floor is shown only when the speech is for every floor.
	Add<TextMessage>(White("below"), 10000, Position(110, 107, 8), false);
	Add<TextMessage>(White("all"), 10000, Position(101, 103, 8), true);

	std::vector<MessageLine> lines = Lines();
	ASSERT_EQ(lines.size(), 5u);
	EXPECT_EQ(lines[0].text.text, "all");
	EXPECT_FLOAT_EQ(lines[0].y, 3 * 32 - 32);
	const char* texts[] = { "a", "bb", "ccc" };
	for (int i = 0; i < 3; i++) {
		const MessageLine& line = lines[1 + i];
		EXPECT_EQ(line.text.text, texts[i]);
		EXPECT_FLOAT_EQ(line.y, 168.0f + 12 * i);
		EXPECT_FLOAT_EQ(line.x + line.text.text.length() * 6 / 2.0f, 336.0f);
	}
	EXPECT_EQ(lines[4].text.text, "older");
	EXPECT_EQ(lines[4].text.color, std::string(5, (char)180));
	EXPECT_FLOAT_EQ(lines[4].y, 192.0f - 3 * 12);
}

TEST_F(MessagesTest, RisingSpeechNeitherStacksNorTurnsItsOrder) {
	TextMessage* older = Add<TextMessage>(White("older"), 10000, speaker, false);
	Add<TextMessage>(White("newer"), 10000, speaker, false);
	older->liveTime = 600;

	// flyingSpeed 50 at zoom 32: half a pixel per 150 ms of age.
	std::vector<MessageLine> lines = Lines(50);
	ASSERT_EQ(lines.size(), 2u);
	EXPECT_EQ(lines[0].text.text, "older");
	EXPECT_FLOAT_EQ(lines[0].y, 192.0f - 2.0f);
	EXPECT_EQ(lines[1].text.text, "newer");
	EXPECT_FLOAT_EQ(lines[1].y, 192.0f);
}

TEST_F(MessagesTest, SpeechIsKeptInsideTheView) {
	struct Case {
		const char* name;
		Position pos;
		std::string text;
		std::vector<float> x, y;
	};
	const Case cases[] = {
		// 42 pixels wide: x would be 16 - 21 = -5.
		{ "left", Position(100, 105, 7), "aaaaaaa", { 0 }, { 128 } },
		{ "right", Position(114, 105, 7), "aaaaaaa", { 480 - 42 }, { 128 } },
		// Lines 0 and 1 of a 2-line text would be at -12 and 0.
		{ "top", Position(105, 101, 7), "aa\naa", { 170, 170 }, { 0, 12 } },
		{ "bottom", Position(105, 112, 7), "aa\naa", { 170, 170 }, { 352 - 24, 352 - 12 } },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		Messages::ClearMessages();
		Add<TextMessage>(White(c.text), 10000, c.pos, false);
		std::vector<MessageLine> lines = Lines();
		ASSERT_EQ(lines.size(), c.x.size());
		for (size_t i = 0; i < lines.size(); i++) {
			EXPECT_FLOAT_EQ(lines[i].x, c.x[i]);
			EXPECT_FLOAT_EQ(lines[i].y, c.y[i]);
		}
	}
}

TEST_F(MessagesTest, AnimatedTextsGrowRiseAndFadeOnTheirFloorOnly) {
	AnimatedMessage* message = Add<AnimatedMessage>(White("12"), 2000, speaker, 1.0f, -0.5f);
	Add<AnimatedMessage>(White("other floor"), 2000, Position(110, 107, 6), 0.0f, 0.0f);

	std::vector<MessageLine> lines = Lines();
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_FLOAT_EQ(lines[0].size, 12.0f);
	EXPECT_FLOAT_EQ(lines[0].alpha, 1.0f);
	EXPECT_FLOAT_EQ(lines[0].x, 336.0f - 6.0f + 12.0f);
	EXPECT_FLOAT_EQ(lines[0].y, 224.0f - 6.0f);

	// Half way: 1.5 times the height (each glyph 9 wide), half the alpha, 20 pixels up.
	message->liveTime = 1000;
	lines = Lines();
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_FLOAT_EQ(lines[0].size, 18.0f);
	EXPECT_FLOAT_EQ(lines[0].alpha, 0.5f);
	EXPECT_FLOAT_EQ(lines[0].x, 336.0f - 9.0f + 18.0f);
	EXPECT_FLOAT_EQ(lines[0].y, 224.0f - 20.0f - 9.0f);

	// Nothing is clamped: the text may leave the view.
	message->pos = Position(99, 99, 7);
	lines = Lines();
	EXPECT_LT(lines[0].x, 0.0f);
	EXPECT_LT(lines[0].y, 0.0f);
}

TEST_F(MessagesTest, WorkerLoopAgesWhileInTheGameAndKeepsWhatIsLeft) {
	std::atomic<uint8_t> state(GAME_LOGGEDTOGAME);
	auto gameState = [&state]() { return (uint8_t)state.load(); };
	Message* message = Add<SystemMessage>(White("x"), 100000, 0.0f, 0.0f);

	std::thread loop(Messages::CheckMessages, gameState, nullptr);
	while (Messages::threads.load() == 0)
		std::this_thread::yield();
	Messages::CheckMessages(gameState);
	EXPECT_EQ(Messages::threads.load(), 1);

	for (int i = 0; i < 2000; i++) {
		{
			LOCKCLASS lock(Messages::lockMessages);
			if (message->liveTime >= 30)
				break;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	state = GAME_LOGGEDTOSERVER;
	loop.join();
	EXPECT_EQ(Messages::threads.load(), 0);
	ASSERT_EQ(Messages::messages.size(), 1u);
	EXPECT_GE(message->liveTime, 30);

	// Outside the game a loop does not start at all.
	int age = message->liveTime;
	Messages::CheckMessages(gameState);
	EXPECT_EQ(message->liveTime, age);
}

namespace {

class MessagesPicture : public RendererTest {
protected:
	void TearDown() override {
		Messages::ClearMessages();
		RendererTest::TearDown();
	}
};

}

TEST_P(MessagesPicture, LinesAreDrawnInTheirColoursWithTheirAlpha) {
	// A font whose glyphs are solid white cells of 16 pixels.
	std::vector<unsigned char> white(256 * 256 * 4, 255);
	AD2D_Font font;
	font.Create(256, 256, white.data());
	font.realSize = 16;
	for (int c = 0; c < 256; c++)
		font.widthMap[(unsigned char)c] = 16;

	// Red at the top left, opaque; green at the bottom left, half faded.
	Messages::AddMessage(new(M_PLACE) SystemMessage(TextString("AB", std::string(2, (char)180)), 10000, -1.0f, -1.0f));
	Messages::AddMessage(new(M_PLACE) SystemMessage(TextString("C", (unsigned char)30), 1000, -1.0f, 1.0f));

	renderer->SetViewport(10, 20, 480, 352);
	Messages::PrintMessages(renderer, &font, corner, 7, 0.0f, 0.0f, 32.0f, 12.0f, 0);
	renderer->SetViewport(0, 0, width, height);

	ReadFrame();
	EXPECT_TRUE(PixelNear(10 + 6, 20 + 6, 255, 0, 0));
	EXPECT_TRUE(PixelNear(10 + 18, 20 + 6, 255, 0, 0));
	EXPECT_TRUE(PixelNear(10 + 30, 20 + 6, 0, 0, 0));
	EXPECT_TRUE(PixelNear(10 + 6, 20 + 352 - 6, 0, 128, 0, 4));
	EXPECT_TRUE(PixelNear(10 + 6, 20 + 352 - 20, 0, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(Renderer, MessagesPicture, ::testing::Values(API_OPENGL), RendererTestName);

// A server that sends 60 speech texts of 8,000 characters: the list keeps the newest
// few, each cut to a few lines, so that a frame lays out a few hundred lines at most.
TEST_F(MessagesTest, LongAndManyTextsAreBounded) {
	std::vector<Message*> added;
	for (int i = 0; i < 60; i++) {
		std::string text = "n" + std::to_string(i) + " " + std::string(8000, (char)('a' + i % 26));
		// As the protocol wraps speech: 30 characters a line.
		added.push_back(Add<TextMessage>(ScrollText(White(text), 30, 0), 10000, speaker, true));
	}
	ASSERT_LE(Messages::messages.size(), 32u);
	EXPECT_EQ(Messages::messages.back(), added.back());
	// The first is gone: a block at its address now is a kept message, made there later.
	EXPECT_TRUE(!Allocator::IsRegistered(added.front()) ||
		std::count(added.end() - Messages::messages.size(), added.end(), added.front()) == 1);

	std::vector<MessageLine> lines = Lines();
	EXPECT_LE(lines.size(), 256u);
	EXPECT_GE(lines.size(), Messages::messages.size());
	size_t characters = 0;
	for (const MessageLine& line : lines)
		characters += line.text.text.length();
	EXPECT_LE(characters, 32u * 1024u);
	// The newest text is among the lines, from its start.
	bool newest = false;
	for (const MessageLine& line : lines)
		newest = newest || line.text.text.compare(0, 3, "n59") == 0;
	EXPECT_TRUE(newest);

	// Animated and system texts count among the same texts.
	for (int i = 0; i < 100; i++)
		Add<AnimatedMessage>(White(std::string(5000, 'x')), 10000, speaker, 0.0f, 0.0f);
	EXPECT_LE(Messages::messages.size(), 32u);
	EXPECT_LE(Lines().size(), 256u);
}

// How a text is cut: at most 8 lines (of any of the breaks DivideText knows) and 1,024
// characters, its colours cut with it.
TEST_F(MessagesTest, TextsAreCutToTheirBounds) {
	struct Case { std::string text; size_t length; } cases[] = {
		{ "short", 5 },
		{ std::string("1\n2\n3\n4\n5\n6\n7\n8"), 15 },
		{ std::string("1\n2\n3\n4\n5\n6\n7\n8\n9\n10"), 15 },
		{ std::string("1\f2\r3\n4\n5\n6\n7\n8\n9"), 15 },
		{ std::string(3000, 'x'), 1024 },
	};
	for (const Case& c : cases) {
		TextString bounded = Messages::Bounded(TextString(c.text, std::string(c.text.length(), (char)180)));
		EXPECT_EQ(bounded.text, c.text.substr(0, c.length)) << c.text.substr(0, 20);
		EXPECT_EQ(bounded.color, std::string(c.length, (char)180));
		EXPECT_LE(DivideText(bounded).size(), 8u);
	}
}
