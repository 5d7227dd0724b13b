// The inventory window with its fight-mode switches and panel buttons, and the
// container windows: their grid, their height and their replacement in place.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/realtime.h"
#include "game/status.h"
#include "media/input.h"
#include "support/catalogue_tree.h"
#include "support/recording_protocol.h"
#include "windows/catalogue.h"
#include "world/container.h"
#include "world/item.h"
#include "world/player.h"

namespace {

class InventoryTest : public CatalogueTest {
protected:
	void SetUp() override {
		CatalogueTest::SetUp();
		WriteTestFile("text.ini", texts + "INVENTORY_T = \"Inventory\", \"I\"\nINVENTORY_0 = \"Stop\", \"S\"\n"
			"INVENTORY_4 = \"Skills\", \"S\"\nINVENTORY_8 = \"Cap:\", \"C\"\nINVENTORY_9 = \"Soul:\", \"S\"\n"
			"STATISTICS_T = \"Skills\", \"S\"\n");
		Text::Clear();
		recorder = new(M_PLACE) RecordingProtocol(game);
		game->SetProtocol(recorder);
		game->SetPlayer(&player);
	}

	void TearDown() override {
		wnds->CloseWindows(WND_ALL, true);
		game->SetPlayer(NULL);
		game->SetProtocol(NULL);
		delete_debug(recorder, M_PLACE);
		CatalogueTest::TearDown();
	}

	// A server container of some places holding some plain items; the window takes it.
	Window* OpenContainer(uint8_t index, uint16_t places, int items, std::string name = "Bag") {
		Container* container = new(M_PLACE) Container(index, 1987, name, places, false);
		for (int i = 0; i < items; i++) {
			Item* item = new(M_PLACE) Item();
			item->SetID(104);
			container->AddItem(item, true);
		}
		Window* wnd = wnds->OpenWindow(WND_CONTAINER, game, container);
		if (!wnd)
			delete_debug(container, M_PLACE);
		return wnd;
	}

	static std::vector<WindowElementButton*> Switches(Window* wnd) {
		WindowElementContainer* group = ElementsOf<WindowElementContainer>(wnd)[0];
		std::vector<WindowElementButton*> found;
		for (WindowElement* element : group->elements)
			found.push_back(dynamic_cast<WindowElementButton*>(element));
		return found;
	}

	static std::string Pressed(const std::vector<WindowElementButton*>& switches) {
		std::string text;
		for (WindowElementButton* button : switches)
			text += button->GetPressed() ? "1" : "0";
		return text;
	}

	Player player;
	RecordingProtocol* recorder = nullptr;
};

}

TEST_F(InventoryTest, ContainerHeightsAndSlotsFollowTheGrid) {
	// Left 3, top 2, slots 32 by 32, spaced 4 by 4.
	WriteLayout("container.ini", "TEMPLATE = \"default\"\nSIZE = \"150\", \"110\"\n"
		"ITEMS_SLOTS = \"3\", \"2\", \"32\", \"32\", \"4\", \"4\"\n");
	struct Case { uint16_t places; int items; int full; int visible; };
	const Case cases[] = {
		// Five rows of 36 and 12 more; it opens one row high.
		{ 20, 3, 192, 48 },
		{ 8, 5, 84, 84 },
		// Four items still fill one row only.
		{ 8, 4, 84, 48 },
		// No places: the visible row is cut back to the whole content.
		{ 0, 0, 12, 12 },
	};
	uint8_t index = 0;
	for (const Case& c : cases) {
		Window* wnd = OpenContainer(index++, c.places, c.items);
		ASSERT_NE(wnd, nullptr);
		EXPECT_EQ(wnd->wndContainer.intHeight, c.full) << c.places << " places";
		EXPECT_EQ(wnd->GetSize(true).y, c.visible) << c.places << " places";
		EXPECT_EQ(wnd->maxHeight, c.full + 2 * FRAME + HEADER) << c.places << " places";
		EXPECT_EQ(wnd->minWidth, wnd->maxWidth);
		std::vector<WindowElementItemContainer*> slots = ElementsOf<WindowElementItemContainer>(wnd);
		ASSERT_EQ(slots.size(), (size_t)c.places);
		if (c.places > 5) {
			// Slot 5 is the second of the second row.
			EXPECT_EQ(slots[5]->GetPosition(), doPOINT(3 + 36, 2 + 36));
			EXPECT_EQ(slots[5]->GetSlot(), 5);
			EXPECT_EQ(slots[5]->GetSize(), doPOINT(32, 32));
		}
	}

	// Without a grid line every slot is 0 by 0 at the corner, and the content is 10 high.
	WriteLayout("container.ini", "TEMPLATE = \"default\"\nSIZE = \"150\", \"110\"\n");
	Window* wnd = OpenContainer(index, 8, 1);
	ASSERT_NE(wnd, nullptr);
	EXPECT_EQ(wnd->wndContainer.intHeight, 10);
	EXPECT_EQ(ElementsOf<WindowElementItemContainer>(wnd)[7]->GetPosition(), doPOINT(0, 0));
}

TEST_F(InventoryTest, ContainersOpenInTheRightColumnOneUnderTheOther) {
	Window* first = OpenContainer(0, 4, 0);
	Window* second = OpenContainer(1, 4, 0);
	ASSERT_NE(first, nullptr);
	ASSERT_NE(second, nullptr);
	POINT margin = wnds->GetWindowMargin();
	EXPECT_EQ(first->posX, 800 - margin.y - first->width);
	EXPECT_EQ(first->posY, 0);
	EXPECT_EQ(second->posY, first->height);
}

TEST_F(InventoryTest, ReopenedIndexReplacesItsWindowInPlaceWithoutAClose) {
	Window* first = OpenContainer(4, 20, 3, "Backpack");
	ASSERT_NE(first, nullptr);
	first->SetPosition(first->posX, 150);
	first->SetSize(first->width, first->height + 40);
	POINT position = first->GetPosition();
	POINT size = first->GetSize();

	Window* second = OpenContainer(4, 20, 1, "Backpack");
	ASSERT_NE(second, nullptr);
	EXPECT_EQ(second->GetPosition(), position);
	EXPECT_EQ(second->GetSize(), size);
	EXPECT_EQ(Find(WND_CONTAINER), std::vector<Window*>({ second }));
	EXPECT_EQ(ContainerWindow::GetContainerWindow(4), second);
	EXPECT_TRUE(recorder->Take().empty());

	// A minimized window gives a minimized one that restores to its own height.
	second->minimized = second->height;
	second->height = HEADER;
	Window* third = OpenContainer(4, 8, 5, "Bag");
	ASSERT_NE(third, nullptr);
	EXPECT_EQ(third->height, (int)HEADER);
	// Two rows of 36 under the layout's top edge of 5, and 10 more.
	EXPECT_EQ(third->minimized, 87 + 2 * FRAME + HEADER);
	EXPECT_EQ(third->GetPosition(), position);
	EXPECT_TRUE(recorder->Take().empty());

	// The player's close tells the server once, and the index is forgotten.
	wnds->KillWindow(third);
	EXPECT_EQ(recorder->Take(), std::vector<std::string>({ "close 4" }));
	EXPECT_EQ(Container::GetContainer(4), nullptr);
	EXPECT_EQ(ContainerWindow::GetContainerWindow(4), nullptr);
}

// The third header icon of a container opened inside another asks the server for the one
// around it; a container opened from the world has no such icon and asks nothing.
TEST_F(InventoryTest, MoveUpIconOfAnInnerContainer) {
	Window* outer = OpenContainer(2, 8, 1);
	Container* bag = new(M_PLACE) Container(3, 1987, "Bag", 8, true);
	Window* inner = wnds->OpenWindow(WND_CONTAINER, game, bag);
	ASSERT_NE(outer, nullptr);
	ASSERT_NE(inner, nullptr);
	Mouse mouse;
	Keyboard keyboard;
	RealTime realTime;
	wnds->SetMouse(&mouse);
	for (Window* wnd : { outer, inner }) {
		wnd->wndTemplate->elements |= ELEMENT_WNDICONS;
		wnd->elements |= ELEMENT_WNDICONS;
		TEMPLATE_WndIcons& icons = wnd->wndTemplate->tempWndIcons;
		icons.x = 4;
		icons.y = 3;
		icons.w = 12;
		icons.h = 12;
		int x = wnd->posX + wnd->width - icons.x - 5 * icons.w / 2;
		int y = wnd->posY + icons.y + icons.h / 2;
		for (uint16_t buttons : { (uint16_t)MOUSE_LEFT, (uint16_t)0 }) {
			mouse.oldCurX = mouse.curX = x;
			mouse.oldCurY = mouse.curY = y;
			mouse.buttons = (uint16_t)((buttons & 63) | ((mouse.buttons & 63) << 6));
			wnds->Check(mouse, keyboard, realTime);
		}
	}
	EXPECT_EQ(recorder->Take(), std::vector<std::string>({ "up 3" }));
	wnds->SetMouse(NULL);
}

TEST_F(InventoryTest, InventoryShowsThePlayerAndItsEquipment) {
	Statistics* stats = player.GetStatistics();
	stats->capacity = 12.5;
	stats->soul = 77;
	player.SetFightModes(1 + 8 + 32);
	Window* wnd = wnds->OpenWindow(WND_INVENTORY, game);
	ASSERT_NE(wnd, nullptr);
	EXPECT_EQ(wnd->title, "Inventory");
	EXPECT_FALSE(wnd->GetCloseAbility());
	EXPECT_EQ(wnd->minHeight, wnd->maxHeight);
	EXPECT_EQ(game->GetWindowInventory(), wnd);

	std::vector<WindowElement*> elements = Elements(wnd);
	// Mana, health, capacity, soul, the switches, nine buttons and the equipment.
	ASSERT_EQ(elements.size(), 15u);
	EXPECT_NE(dynamic_cast<WindowElementManaBar*>(elements[0]), nullptr);
	EXPECT_NE(dynamic_cast<WindowElementHealthBar*>(elements[1]), nullptr);
	WindowElementText* capacity = dynamic_cast<WindowElementText*>(elements[2]);
	ASSERT_NE(capacity, nullptr);
	EXPECT_EQ(capacity->GetText().text, "Cap:");
	EXPECT_EQ(capacity->GetValueText(), "12.50");
	EXPECT_EQ(dynamic_cast<WindowElementText*>(elements[3])->GetValueText(), "77");
	EXPECT_EQ(TextOf(elements[5]), "Stop");
	EXPECT_EQ(TextOf(elements[9]), "Skills");

	std::vector<WindowElementButton*> switches = Switches(wnd);
	ASSERT_EQ(switches.size(), 6u);
	EXPECT_EQ(Pressed(switches), "100101");
	EXPECT_TRUE(switches[4]->GetInverse());
	EXPECT_FALSE(switches[5]->GetInverse());
	// The group's line gives its inner size: the frame comes around it.
	WindowElementContainer* group = ElementsOf<WindowElementContainer>(wnd)[0];
	EXPECT_EQ(group->GetIntSize(), doPOINT(44, 70));

	WindowElementContainer* equipment = dynamic_cast<WindowElementContainer*>(elements.back());
	ASSERT_NE(equipment, nullptr);
	ASSERT_EQ(equipment->elements.size(), 10u);
	Item* helmet = new(M_PLACE) Item();
	helmet->SetID(104);
	player.GetInventory()->TransformItem(0, helmet);
	WindowElementItemContainer* head = dynamic_cast<WindowElementItemContainer*>(equipment->elements.front());
	EXPECT_EQ(head->GetShownItem(), helmet);
	EXPECT_EQ(dynamic_cast<WindowElementItemContainer*>(equipment->elements.back())->GetSlot(), 9);

	// Without the bot the button row ends with the report button.
	wnds->KillWindow(wnd);
	EXPECT_EQ(game->GetWindowInventory(), nullptr);
	Game::adminOptions.disableBot = true;
	wnd = wnds->OpenWindow(WND_INVENTORY, game);
	ASSERT_NE(wnd, nullptr);
	EXPECT_EQ(Elements(wnd).size(), 14u);

	// No player, no inventory.
	game->SetPlayer(NULL);
	EXPECT_EQ(wnds->OpenWindow(WND_INVENTORY, game), nullptr);
	game->SetPlayer(&player);
}

TEST_F(InventoryTest, FightModeSwitchesKeepTheirGroups) {
	struct Case { uint8_t modes; int click; std::string pressed; uint8_t result; std::string sent; };
	const Case cases[] = {
		// Fight 1, follow 0, attack: fight 2 takes the group.
		{ 41, 2, "010101", 42, "modes 2 0 1" },
		// The pressed switch of a group stays pressed; the unchanged modes go out again.
		{ 41, 1, "100101", 41, "modes 1 0 1" },
		{ 41, 3, "001101", 44, "modes 3 0 1" },
		{ 41, 5, "100011", 49, "modes 1 1 1" },
		{ 41, 4, "100101", 41, "modes 1 0 1" },
		// The attack switch flips alone.
		{ 41, 6, "100100", 9, "modes 1 0 0" },
		{ 9, 6, "100101", 41, "modes 1 0 1" },
	};
	for (const Case& c : cases) {
		player.SetFightModes(c.modes);
		Window* wnd = wnds->OpenWindow(WND_INVENTORY, game);
		ASSERT_NE(wnd, nullptr);
		std::vector<WindowElementButton*> switches = Switches(wnd);
		recorder->Take();
		WindowElementButton* clicked = switches[c.click - 1];
		clicked->pressed = !clicked->pressed;
		clicked->func.Execute(false);
		EXPECT_EQ(Pressed(switches), c.pressed) << (int)c.modes << " click " << c.click;
		EXPECT_EQ(player.GetFightModes(), c.result) << (int)c.modes << " click " << c.click;
		EXPECT_EQ(Game::options.fightModes, c.result);
		EXPECT_EQ(recorder->Take(), std::vector<std::string>({ c.sent }));
		wnds->KillWindow(wnd);
	}
}

TEST_F(InventoryTest, PanelButtonsToggleTheirWindowsAndAct) {
	Window* wnd = wnds->OpenWindow(WND_INVENTORY, game);
	ASSERT_NE(wnd, nullptr);
	std::vector<WindowElementButton*> buttons = ElementsOf<WindowElementButton>(wnd);
	ASSERT_EQ(buttons.size(), 9u);

	// Statistics opens, then closes (queued) on the second press.
	buttons[4]->func.Execute(false);
	ASSERT_EQ(Find(WND_STATISTICS).size(), 1u);
	buttons[4]->func.Execute(false);
	EXPECT_TRUE(CloseQueued(Find(WND_STATISTICS)[0]));

	recorder->Take();
	buttons[0]->func.Execute(false);
	buttons[2]->func.Execute(false);
	EXPECT_EQ(recorder->Take(), std::vector<std::string>({ "stop", "quests" }));

	// The logout waits while a fight blocks it.
	Status status;
	game->SetStatus(&status);
	status.SetIcons(ICON_PZBLOCK);
	buttons[3]->func.Execute(false);
	EXPECT_TRUE(recorder->Take().empty());
	status.SetIcons(0);
	buttons[3]->func.Execute(false);
	EXPECT_EQ(recorder->Take(), std::vector<std::string>({ "logout" }));
	game->SetStatus(NULL);
}
