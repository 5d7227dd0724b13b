// The channels dialog, the add-VIP dialog and the right-click menu.

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "game/channel.h"
#include "media/input.h"
#include "support/catalogue_tree.h"
#include "support/recording_protocol.h"
#include "windows/catalogue.h"

namespace {

// Comparisons wrap Lines{ ... } in parentheses, because the preprocessor would otherwise split the
// macro's arguments at the commas inside the braces.
typedef std::vector<std::string> Lines;

class ChatWindowsTest : public CatalogueTest {
protected:
	void SetUp() override {
		CatalogueTest::SetUp();
		// The base set-up has already run, so the file is written again with the base texts plus
		// these entries. The clear comes after the write, so that texts looked up later come from
		// the new file.
		WriteTestFile("text.ini", texts + "CHANNELSLIST_T = \"Channels\", \"K\"\nCHANNELSLIST_0 = \"Private:\", \"P\"\n"
			"CHANNELSLIST_1 = \"Open\", \"O\"\nADDVIP_T = \"Add VIP\", \"A\"\nADDVIP_0 = \"Add\", \"A\"\n"
			"ERROR_MESSAGE_1 = \"No such channel\", \"N\"\n");
		Text::Clear();
		protocol = new(M_PLACE) RecordingProtocol(game);
		game->SetProtocol(protocol);
	}

	void TearDown() override {
		// The order matters: the windows close while the game still has its protocol, then the
		// game lets go of the pointer, and only then is the object deleted.
		wnds->CloseWindows(WND_ALL, true);
		game->SetProtocol(NULL);
		delete_debug(protocol, M_PLACE);
		CatalogueTest::TearDown();
	}

	// A failed ASSERT in here ends only this helper; the calling test goes on.
	static void Run(WindowElement* element) {
		ASSERT_TRUE(element->func.IsExecutable());
		element->func.Execute(false);
	}

	RecordingProtocol* protocol = nullptr;
};

}

// The rows are the game's channel list in order, the first selected; a typed name wins
// over the selection, and a selection past the list gives the error message.
TEST_F(ChatWindowsTest, ChannelsDialog) {
	// The second channel has no name but still gets a row, and is later opened by its id 9.
	game->AddChannel(Channel(3, "Help"));
	game->AddChannel(Channel(9, ""));
	game->AddChannel(Channel(CHANNEL_NPC, "NPC"));
	Window* wnd = wnds->OpenWindow(WND_CHANNELSLIST, game);
	ASSERT_TRUE(wnd);
	EXPECT_EQ(wnd->title, "Channels");
	std::vector<WindowElementMemo*> memos = ElementsOf<WindowElementMemo>(wnd);
	ASSERT_EQ(memos.size(), 1u);
	WindowElementMemo* memo = memos[0];
	std::vector<std::string> rows;
	for (auto& row : memo->elements)
		rows.push_back(row.first.text);
	EXPECT_EQ(rows, (Lines{ "Help", "", "NPC" }));
	EXPECT_EQ(memo->GetOption(), 0);
	EXPECT_EQ(wnd->GetActiveElement(), memo);
	POINT size = wnd->GetSize();
	EXPECT_EQ(size.x, 220 + 2 * FRAME);
	EXPECT_EQ(size.y, 240 + 2 * FRAME + HEADER);
	// The dialog is centred on x 400, the middle of the 800-pixel main window.
	EXPECT_EQ(wnd->GetPosition().x, 400 - size.x / 2);

	WindowElementTextarea* name = ElementsOf<WindowElementTextarea>(wnd)[0];
	WindowElementButton* button = ElementsOf<WindowElementButton>(wnd)[0];
	EXPECT_EQ(button->text, "Open");

	// Row 1 stays selected for both runs. With "Zed" typed the private channel is opened; once the
	// line is emptied, the same selection opens channel 9.
	memo->SetOption(1, false);
	name->SetText("Zed");
	wnd->ExecuteFunction();
	// The close is only queued, so the window and its elements can still be used for the second
	// run.
	EXPECT_TRUE(CloseQueued(wnd));
	name->SetText("");
	Run(button);
	EXPECT_EQ(protocol->Take(), (Lines{ "private Zed", "channel 9" }));
}

TEST_F(ChatWindowsTest, EmptyChannelsDialogGivesTheErrorMessage) {
	Window* wnd = wnds->OpenWindow(WND_CHANNELSLIST, game);
	ASSERT_TRUE(wnd);
	EXPECT_TRUE(ElementsOf<WindowElementMemo>(wnd)[0]->elements.empty());
	// With no rows even the initial selection 0 lies past the end, so the button opens the message
	// and sends nothing.
	Run(ElementsOf<WindowElementButton>(wnd)[0]);
	EXPECT_TRUE(CloseQueued(wnd));
	std::vector<Window*> messages = Find(WND_MESSAGE);
	ASSERT_EQ(messages.size(), 1u);
	EXPECT_TRUE(protocol->Take().empty());
}

// The name is sent as typed, empty or not, from Enter in the line or the button.
TEST_F(ChatWindowsTest, AddVipDialog) {
	Window* wnd = wnds->OpenWindow(WND_ADDVIP, game);
	ASSERT_TRUE(wnd);
	EXPECT_EQ(wnd->title, "Add VIP");
	WindowElementTextarea* name = ElementsOf<WindowElementTextarea>(wnd)[0];
	EXPECT_EQ(wnd->GetActiveElement(), name);
	name->SetText("Anna");
	// Runs the action of the text line itself; the button further down must send the same kind of
	// request.
	Run(name);
	EXPECT_TRUE(CloseQueued(wnd));
	name->SetText("");
	Run(ElementsOf<WindowElementButton>(wnd)[0]);
	EXPECT_EQ(protocol->Take(), (Lines{ "add vip Anna", "add vip " }));
}

// Rows are 14 pixels high, a separator 8; every highlight is as wide as the widest text
// plus 8 and runs its row's action.
TEST_F(ChatWindowsTest, MenuLaysOutItsRows) {
	Mouse mouse;
	mouse.curX = 300;
	mouse.curY = 200;
	std::list<MenuData> rows;
	rows.push_back(MenuData(ACTION_CHANNELS, std::string("Channels"), NULL));
	rows.push_back(MenuData(ACTION_NONE, std::string("-"), NULL));
	// The string is allocated because its ownership passes to the row's highlight. The row's
	// pointer is null afterwards, so the string is not released twice.
	rows.push_back(MenuData(ACTION_COPYNAME, std::string("Copy"), (void*)new(M_PLACE) std::string("Zed")));
	Window* wnd = wnds->OpenWindow(WND_MENU, game, &mouse, NULL, &rows);
	ASSERT_TRUE(wnd);
	EXPECT_EQ(rows.back().data, nullptr) << "the highlight took the row's data";

	std::vector<WindowElementText*> texts = ElementsOf<WindowElementText>(wnd);
	std::vector<WindowElementSelect*> selects = ElementsOf<WindowElementSelect>(wnd);
	// Three rows give only two texts and two highlights, since the separator has neither.
	ASSERT_EQ(texts.size(), 2u);
	ASSERT_EQ(selects.size(), 2u);
	EXPECT_EQ(Elements(wnd)[0], texts[0]);
	EXPECT_EQ(Elements(wnd)[2], selects[0]);
	// The third row starts below one text row and the separator: 14 + 8 = 22. The text is indented
	// by 3 while its highlight starts at 0.
	EXPECT_EQ(texts[1]->GetPosition(), doPOINT(3, 22));
	EXPECT_EQ(selects[0]->GetPosition(), doPOINT(0, 0));
	EXPECT_EQ(selects[1]->GetPosition(), doPOINT(0, 22));
	// "Channels" is the widest text with 8 characters of 7 pixels, so both highlights are 8 * 7 +
	// 8 = 64 wide, also the one for "Copy".
	EXPECT_EQ(selects[0]->width, 8 * 7 + 8);
	EXPECT_EQ(selects[1]->width, 8 * 7 + 8);
	EXPECT_EQ(selects[1]->height, 14);
	POINT size = wnd->GetSize();
	EXPECT_EQ(size.x, 64 + 2 * FRAME);
	// Two text rows and the separator: 14 + 8 + 14 = 36.
	EXPECT_EQ(size.y, 36 + 2 * FRAME) << "no title bar";
	// The menu is centred on the mouse's x, and its top lies 15 above the mouse: 200 - 15 = 185.
	EXPECT_EQ(wnd->GetPosition(), doPOINT(300 - size.x / 2, 185));

	Run(selects[0]);
	EXPECT_EQ(protocol->Take(), (Lines{ "channels" }));
}

// A menu at the edges of the main window is pushed back inside; a "TEXT" line without a
// font size gives 14-pixel rows.
TEST_F(ChatWindowsTest, MenuStaysInsideTheMainWindow) {
	WriteLayout("menu.ini", "TEMPLATE = \"default\"\nTEXT = \"1\"\nSELECT = \"0\"\n");
	struct Case { int x, y; POINT expected; } cases[] = {
		{ 799, 599, { 800 - (28 + 8 + 2 * FRAME), 600 - (14 + 2 * FRAME) } },
		{ 2, 3, { 0, 0 } },
	};
	for (const Case& c : cases) {
		Mouse mouse;
		mouse.curX = c.x;
		mouse.curY = c.y;
		std::list<MenuData> rows;
		rows.push_back(MenuData(ACTION_CHANNELS, std::string("Look"), NULL));
		Window* wnd = wnds->OpenWindow(WND_MENU, game, &mouse, NULL, &rows);
		ASSERT_TRUE(wnd);
		EXPECT_EQ(wnd->GetPosition(), c.expected) << c.x;
		EXPECT_EQ(wnd->GetSize().y, 14 + 2 * FRAME);
		// Closes the menu at once, so that the next case opens its own.
		wnds->CloseWindows(WND_MENU, true);
	}

	// A menu without rows is not opened at all, and the caller gets a null pointer.
	std::list<MenuData> none;
	EXPECT_EQ(wnds->OpenWindow(WND_MENU, game, NULL, NULL, &none), nullptr);
}
