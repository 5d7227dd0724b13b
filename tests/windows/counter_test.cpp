// The counter, which moves part of a stack and never more than the stack, and the text and
// house-text windows with their length limits.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "media/input.h"
#include "net/network.h"
#include "world/item.h"
#include "world/thing.h"
#include "support/catalogue_tree.h"
#include "support/recording_protocol.h"

namespace {

typedef std::vector<std::string> Lines;

class CounterTextTest : public CatalogueTest {
protected:
	void SetUp() override {
		texts += "COUNTER_T = \"How many?\", \"W\"\nCOUNTER_0 = \"Move\", \"B\"\nCOUNTER_1 = \"Cancel\", \"A\"\n"
			"TEXT_T = \"Text\", \"T\"\nTEXT_0 = \"OK\", \"OK\"\nHOUSETEXT_T = \"House\", \"H\"\nHOUSETEXT_0 = \"Save\", \"S\"\n";
		CatalogueTest::SetUp();
		protocol = new(M_PLACE) RecordingProtocol(game);
		game->SetProtocol(protocol);
	}

	void TearDown() override {
		for (Window* wnd : wnds->GetWindowsList())
			wnds->KillWindow(wnd);
		CatalogueTest::TearDown();
		delete_debug(protocol, M_PLACE);
	}

	// The record the window manager hands over when a stack is dropped.
	static ThingData* Move(uint8_t count) {
		ThingData* record = new(M_PLACE) ThingData();
		record->fromPos = Position(101, 100, 7);
		record->toPos = Position(65535, 10, 0);
		record->fromStackPos = 1;
		record->itemId = 101;
		record->count = count;
		return record;
	}

	static void Type(WindowElement* element, const std::string& keys) {
		Keyboard keyboard;
		for (char c : keys) {
			keyboard.keyChar = (unsigned char)c;
			if (WindowElementScrollBar* bar = dynamic_cast<WindowElementScrollBar*>(element))
				bar->CheckInput(keyboard);
			else if (WindowElementTextarea* area = dynamic_cast<WindowElementTextarea*>(element))
				area->CheckInput(keyboard);
		}
	}

	// Parses one server frame of a version.
	void Parse(const std::vector<uint8_t>& bytes) {
		std::unique_ptr<NetworkMessage> msg(new NetworkMessage(protocol->GetVersion()));
		for (uint8_t b : bytes)
			msg->AddU8(b);
		protocol->ParsePacketGame(msg.get());
	}

	static std::vector<uint8_t> Str(const std::string& s) {
		std::vector<uint8_t> bytes = { (uint8_t)(s.size() & 0xFF), (uint8_t)(s.size() >> 8) };
		bytes.insert(bytes.end(), s.begin(), s.end());
		return bytes;
	}

	RecordingProtocol* protocol = nullptr;
};

const char* const MOVE_ONE = "move 101/100/7:1 101 to 65535/10/0 x1";

}

TEST_F(CounterTextTest, CounterStartsAtTheWholeStackAndMovesTheChosenPartOnce) {
	ThingData* record = Move(2);
	Window* wnd = wnds->OpenWindow(WND_COUNTER, game, record);
	ASSERT_NE(wnd, nullptr);
	EXPECT_EQ(wnd->title, "How many?");
	WindowElementScrollBar* bar = ElementsOf<WindowElementScrollBar>(wnd)[0];
	WindowElementItemContainer* preview = ElementsOf<WindowElementItemContainer>(wnd)[0];
	EXPECT_EQ(bar->GetMinValue(), 1.0f);
	EXPECT_EQ(bar->GetMaxValue(), 2.0f);
	ASSERT_NE(preview->GetItem(), nullptr);
	EXPECT_EQ(preview->GetItem()->GetCount(), 2);
	EXPECT_EQ(wnd->GetActiveElement(), bar);
	EXPECT_EQ(wnd->GetSize(), doPOINT(200 + 2 * FRAME, 70 + 2 * FRAME + HEADER));

	bar->SetValue(1);
	EXPECT_EQ(preview->GetItem()->GetCount(), 1);
	wnd->ExecuteFunction();
	// Enter again before the window has gone moves nothing more.
	wnd->ExecuteFunction();
	EXPECT_EQ(protocol->Take(), Lines({ MOVE_ONE }));
	EXPECT_TRUE(CloseQueued(wnd));
	// The closing releases the record, once (the sanitizer sees a second release).
	wnds->KillWindow(wnd);
	EXPECT_TRUE(protocol->Take().empty());
}

TEST_F(CounterTextTest, CounterNeverMovesMoreThanTheStack) {
	struct Case { std::string typed; int written; const char* sent; } cases[] = {
		{ "9", -1, "move 101/100/7:1 101 to 65535/10/0 x5" },
		{ "3", -1, "move 101/100/7:1 101 to 65535/10/0 x3" },
		// A count put past the bar is cut to the stack; none at all moves nothing.
		{ "", 200, "move 101/100/7:1 101 to 65535/10/0 x5" },
		{ "", 0, nullptr },
	};
	for (const Case& c : cases) {
		Window* wnd = wnds->OpenWindow(WND_COUNTER, game, Move(5));
		ASSERT_NE(wnd, nullptr);
		WindowElementScrollBar* bar = ElementsOf<WindowElementScrollBar>(wnd)[0];
		Type(bar, std::string("\b") + c.typed);
		if (c.written >= 0)
			*(uint8_t*)bar->GetValuePtr().ptr = (uint8_t)c.written;
		wnd->ExecuteFunction();
		Lines sent = protocol->Take();
		if (c.sent)
			EXPECT_EQ(sent, Lines({ c.sent })) << c.typed << " " << c.written;
		else
			EXPECT_TRUE(sent.empty()) << c.written;
		wnds->KillWindow(wnd);
	}
}

TEST_F(CounterTextTest, ClosingTheCounterAnyOtherWayMovesNothing) {
	Window* wnd = wnds->OpenWindow(WND_COUNTER, game, Move(4));
	ASSERT_NE(wnd, nullptr);
	WindowElementButton* reject = ElementsOf<WindowElementButton>(wnd)[1];
	EXPECT_EQ(reject->text, "Cancel");
	reject->func.Execute(false);
	EXPECT_TRUE(CloseQueued(wnd));
	wnds->KillWindow(wnd);

	// Esc or the close icon: the window goes with its close functions alone.
	wnd = wnds->OpenWindow(WND_COUNTER, game, Move(4));
	ASSERT_NE(wnd, nullptr);
	wnds->KillWindow(wnd);
	EXPECT_TRUE(protocol->Take().empty());

	// Without its move the counter does not open.
	EXPECT_EQ(wnds->OpenWindow(WND_COUNTER, game, (ThingData*)NULL), nullptr);
}

TEST_F(CounterTextTest, TextWindowKeepsToTheServersLengthAndSendsWhatTheBoxHolds) {
	struct Case { uint32_t maxLength; std::string text; std::string typed; std::string sent; } cases[] = {
		{ 5, "", "abcdefg", "abcde" },
		{ 0, "", "abcdefg", "abcdefg" },
		{ 4, "ab", "xyz", "abxy" },
		// A text longer than the limit from the start goes back cut to it.
		{ 3, "abcdef", "", "abc" },
		// An emptied box sends an empty text.
		{ 10, "xy", "\b\b", "" },
	};
	for (const Case& c : cases) {
		std::string writer = "Aria", date = "today";
		std::string text = c.text;
		Window* wnd = wnds->OpenWindow(WND_TEXT, game, 7u, (uint16_t)100, &text, &writer, &date, c.maxLength);
		ASSERT_NE(wnd, nullptr);
		WindowElementTextarea* area = ElementsOf<WindowElementTextarea>(wnd)[0];
		EXPECT_EQ(wnd->GetActiveElement(), area);
		EXPECT_EQ(area->GetText(), c.text);
		area->cur = (uint32_t)c.text.size();
		Type(area, c.typed);
		ElementsOf<WindowElementButton>(wnd)[0]->func.Execute(false);
		EXPECT_EQ(protocol->Take(), Lines({ "text 7 \"" + c.sent + "\"" })) << c.maxLength << " " << c.typed;
		EXPECT_TRUE(CloseQueued(wnd));
		wnds->KillWindow(wnd);
	}
}

TEST_F(CounterTextTest, TextAndHouseWindowsReplaceEachOther) {
	WriteLayout("housetext.ini", "TEMPLATE = \"default\"\nSIZE = \"50\", \"60\"\nTEXTAREA = \"5\", \"5\", \"40\", \"40\"\n");
	std::vector<uint8_t> text = { 0x96, 7, 0, 0, 0, 100, 0, 20, 0 };
	for (const std::string& s : { std::string("book"), std::string("Aria"), std::string("") }) {
		std::vector<uint8_t> field = Str(s);
		text.insert(text.end(), field.begin(), field.end());
	}
	Parse(text);
	std::vector<Window*> open = Find(WND_TEXT);
	ASSERT_EQ(open.size(), 1u);
	EXPECT_EQ(ElementsOf<WindowElementTextarea>(open[0])[0]->GetText(), "book");

	std::vector<uint8_t> house = { 0x97, 3, 100, 0, 0, 0 };
	std::vector<uint8_t> list = Str("guests");
	house.insert(house.end(), list.begin(), list.end());
	Parse(house);
	EXPECT_TRUE(CloseQueued(open[0]));
	std::vector<Window*> houses = Find(WND_HOUSETEXT);
	ASSERT_EQ(houses.size(), 1u);
	// The house list's box has its own size whatever the layout says.
	EXPECT_EQ(houses[0]->GetSize(), doPOINT(192 + 2 * FRAME, 240 + 2 * FRAME + HEADER));
	EXPECT_EQ(houses[0]->title, "House");
	ElementsOf<WindowElementButton>(houses[0])[0]->func.Execute(false);
	EXPECT_EQ(protocol->Take(), Lines({ "house 3 1 \"guests\"" }));

	// A packet cut short opens nothing.
	Parse({ 0x97, 3, 100 });
	EXPECT_EQ(Find(WND_HOUSETEXT).size(), 1u);
}
