// The hot-key windows: the text dialog, the key prompt with what it captures, and the
// overview of the 48 hot keys with their labels.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/realtime.h"
#include "media/input.h"
#include "support/catalogue_tree.h"
#include "windows/catalogue.h"

namespace {

class HotKeysTest : public CatalogueTest {
protected:
	void SetUp() override {
		texts +=
			"SETHOTKEYTEXT_T = \"Hot key text\"\nSETHOTKEYTEXT_0 = \"Set\"\nSETHOTKEY_T = \"Hot key\"\n"
			// Ten characters a word, 70 pixels: three words to a line of the 250-pixel prompt.
			"SETHOTKEY_0 = \"Capslockon\"\n"
			"SETHOTKEY_1 = \"Pressakeyx abcdefghij abcdefghij abcdefghij abcdefghij abcdefghij abcdefghij abcdefghij abcdefghij\"\n"
			"OLDHOTKEYS_T = \"Hot keys\"\nOLDHOTKEYS_0 = \"Keys:\"\nOLDHOTKEYS_10 = \"OK\"\n";
		CatalogueTest::SetUp();
		game->SetKeyboard(&keyboard);
	}

	HotKey Slot(uint16_t keyChar, std::string text, uint16_t itemID = 0, uint8_t mode = 0) {
		HotKey hotkey;
		hotkey.keyChar = keyChar;
		hotkey.text = text;
		hotkey.itemID = itemID;
		hotkey.mode = mode;
		return hotkey;
	}

	// The working copies of the hot keys that the overview made and still holds.
	static int HeldBlocks() {
		LOCKCLASS lockClass(Allocator::lockAllocator);
		int held = 0;
		for (auto& block : Allocator::memoryMap)
			if (std::string(block.second.first).find("windows/hotkeys.cpp") != std::string::npos &&
				block.second.bytes == sizeof(HotKey) * HOTKEYS_NUMBER)
				held++;
		return held;
	}

	Keyboard keyboard;
};

}

TEST_F(HotKeysTest, LabelsNameTheModifiersAndTheFunctionKey) {
	struct Case { uint16_t keyChar; const char* text; const char* label; };
	const Case cases[] = {
		{ 367 + HOTKEY_SHIFT + HOTKEY_CTRL, "go", "[CTRL + SHIFT + F1]: go" },
		{ 378, "heal", "[F12]: heal" },
		{ 371 + HOTKEY_CTRL, "", "[CTRL + F5]: " },
		{ 0, "hello", "[]: hello" },
		{ 0, "", "[]: " },
		// A letter bound with Caps Lock on has no F key: its number says so.
		{ 66, "b", "[F-300]: b" },
	};
	for (const Case& c : cases)
		EXPECT_EQ(WindowCatalogue::GetHotKeyLabel(Slot(c.keyChar, c.text)), c.label) << c.keyChar;
}

TEST_F(HotKeysTest, OverviewListsTheGamesHotKeysAndFreesItsCopyWhenItCloses) {
	game->SetHotKey(0, Slot(367 + HOTKEY_SHIFT + HOTKEY_CTRL, "go"));
	game->SetHotKey(47, Slot(0, "last"));
	int before = HeldBlocks();

	Window* wnd = wnds->OpenWindow(WND_OLDHOTKEYS, game);
	ASSERT_NE(wnd, nullptr);
	EXPECT_EQ(wnd->title, "Hot keys");
	EXPECT_EQ(wnd->GetSize(), doPOINT(360 + 2 * FRAME, 300 + 2 * FRAME + HEADER));
	EXPECT_EQ(wnd->GetPosition(), doPOINT((800 - 368) / 2, (600 - 326) / 2));
	EXPECT_EQ(Elements(wnd).size(), 15u);
	EXPECT_EQ(HeldBlocks(), before + 1);

	WindowElementMemo* list = ElementsOf<WindowElementMemo>(wnd)[0];
	ASSERT_EQ(list->GetOptionsSize(), 48);
	list->SetOption(0, false);
	EXPECT_EQ(list->GetElement().text, "[CTRL + SHIFT + F1]: go");
	list->SetOption(1, false);
	EXPECT_EQ(list->GetElement().text, "[]: ");
	list->SetOption(47, false);
	EXPECT_EQ(list->GetElement().text, "[]: last");

	// Its buttons do nothing; closing it frees the working copy.
	for (WindowElementButton* button : ElementsOf<WindowElementButton>(wnd))
		EXPECT_FALSE(button->func.IsExecutable());
	wnds->KillWindow(wnd);
	EXPECT_EQ(HeldBlocks(), before);

	// No layout file: no window and no copy left behind.
	unlink("templates/classic/windows/oldhotkeys.ini");
	EXPECT_EQ(wnds->OpenWindow(WND_OLDHOTKEYS, game), nullptr);
	EXPECT_EQ(HeldBlocks(), before);
}

TEST_F(HotKeysTest, TextDialogSetsTheTextAndModeAndCloses) {
	game->SetHotKey(3, Slot(0, "old"));
	game->SetHotKey(4, Slot(0, "", 3031, 3));

	game->onMakeAction(wnds, NULL, ACTION_SETHOTKEYTEXT, (void*)(uintptr_t)3);
	ASSERT_EQ(Find(WND_SETHOTKEYTEXT).size(), 1u);
	Window* wnd = Find(WND_SETHOTKEYTEXT)[0];
	EXPECT_EQ(wnd->title, "Hot key text");
	// 250 by 55 inside, fixed, centred by halves.
	EXPECT_EQ(wnd->GetSize(), doPOINT(258, 81));
	EXPECT_EQ(wnd->minHeight, wnd->maxHeight);
	EXPECT_EQ(wnd->GetPosition(), doPOINT(400 - 129, 300 - 40));
	WindowElementTextarea* field = ElementsOf<WindowElementTextarea>(wnd)[0];
	EXPECT_EQ(field->GetText(), "old");
	EXPECT_EQ(wnd->GetActiveElement(), field);
	EXPECT_EQ(TextOf(ElementsOf<WindowElementButton>(wnd)[0]), "Set");

	// Enter in the field: a slot without item or mode now says its text.
	field->SetText("hello, \"you\"");
	field->func.Execute(false);
	EXPECT_TRUE(CloseQueued(wnd));
	EXPECT_EQ(game->GetHotKey(3)->text, "hello, \"you\"");
	EXPECT_EQ(game->GetHotKey(3)->mode, 2);

	// The button on a slot with an item keeps its mode.
	wnd = wnds->OpenWindow(WND_SETHOTKEYTEXT, game, (uint8_t)4);
	ASSERT_NE(wnd, nullptr);
	ElementsOf<WindowElementTextarea>(wnd)[0]->SetText("potion");
	ElementsOf<WindowElementButton>(wnd)[0]->func.Execute(false);
	EXPECT_EQ(game->GetHotKey(4)->text, "potion");
	EXPECT_EQ(game->GetHotKey(4)->mode, 3);

	// A number that names no hot key opens nothing.
	EXPECT_EQ(wnds->OpenWindow(WND_SETHOTKEYTEXT, game, (uint8_t)48), nullptr);
	EXPECT_EQ(wnds->OpenWindow(WND_SETHOTKEY, game, &keyboard, (uint8_t)200), nullptr);
}

// A menu row's number past the hot key table is refused whole: one that names a slot
// only in its low eight bits opens no dialog for that slot.
TEST_F(HotKeysTest, MenuRowsPastTheTableOpenNoDialog) {
	game->SetHotKey(4, Slot(0, "kept"));
	for (uintptr_t number : { (uintptr_t)HOTKEYS_NUMBER, (uintptr_t)256 + 4, (uintptr_t)0x10000 + 7, ((uintptr_t)1 << 32) + 5 }) {
		game->onMakeAction(wnds, NULL, ACTION_SETHOTKEYTEXT, (void*)number);
		game->onMakeAction(wnds, NULL, ACTION_SETHOTKEY, (void*)number);
		EXPECT_TRUE(Find(WND_SETHOTKEYTEXT).empty()) << number;
		EXPECT_TRUE(Find(WND_SETHOTKEY).empty()) << number;
	}
	EXPECT_EQ(game->GetHotKey(4)->text, "kept");
}

TEST_F(HotKeysTest, PromptIsAsHighAsItsLinesAndBindsTheKeyThatArrives) {
	game->onMakeAction(wnds, NULL, ACTION_SETHOTKEY, (void*)(uintptr_t)7);
	ASSERT_EQ(Find(WND_SETHOTKEY).size(), 1u);
	Window* prompt = Find(WND_SETHOTKEY)[0];
	EXPECT_EQ(prompt->title, "Hot key");
	// Three lines at size 14: 3 * 14 + 10 inside.
	EXPECT_EQ(prompt->GetSize(true), doPOINT(250, 52));
	std::vector<WindowElementText*> lines = ElementsOf<WindowElementText>(prompt);
	ASSERT_EQ(lines.size(), 3u);
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(lines[i]->GetPosition().y, 5 + 14 * i);
	// Centred: the first line of 32 characters is 224 pixels wide.
	EXPECT_EQ(lines[0]->GetPosition().x, (250 - 224) / 2);

	// Shift+F2 with Caps Lock off.
	keyboard.key[16] = true;
	keyboard.keyChar = 368;
	prompt->ExecuteFunction();
	EXPECT_EQ(game->GetHotKey(7)->keyChar, 33136);
	EXPECT_TRUE(CloseQueued(prompt));

	// With Caps Lock on the prompt says so, and Shift is not kept with a letter.
	keyboard.capsLock = true;
	prompt = wnds->OpenWindow(WND_SETHOTKEY, game, &keyboard, (uint8_t)8);
	ASSERT_NE(prompt, nullptr);
	EXPECT_EQ(TextOf(ElementsOf<WindowElementText>(prompt)[0]), "Capslockon");
	keyboard.keyChar = 'B';
	prompt->ExecuteFunction();
	EXPECT_EQ(game->GetHotKey(8)->keyChar, 66);
}

TEST_F(HotKeysTest, EscapeAtThePromptUnbindsAndEnterLeavesItOpen) {
	game->SetHotKey(9, Slot(370, "x"));
	Window* prompt = wnds->OpenWindow(WND_SETHOTKEY, game, &keyboard, (uint8_t)9);
	ASSERT_NE(prompt, nullptr);
	Mouse mouse;
	RealTime clock;

	// A pass of the window manager carries out the close it queues.
	keyboard.keyChar = 13;
	wnds->Check(mouse, keyboard, clock);
	EXPECT_EQ(Find(WND_SETHOTKEY), std::vector<Window*>({ prompt }));
	EXPECT_EQ(game->GetHotKey(9)->keyChar, 370);

	keyboard.keyChar = 27;
	wnds->Check(mouse, keyboard, clock);
	EXPECT_TRUE(Find(WND_SETHOTKEY).empty());
	EXPECT_EQ(game->GetHotKey(9)->keyChar, 0);
	EXPECT_EQ(game->GetHotKey(9)->text, "x");
}
