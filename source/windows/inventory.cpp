// The inventory window (equipment, bars, fight modes and the panel buttons) and the
// windows of the containers the server opens.

#include "windows/catalogue.h"

#include <algorithm>
#include <cstdlib>

#include <boost/bind/bind.hpp>

#include "core/allocator.h"
#include "core/logger.h"
#include "core/typepointer.h"
#include "media/icons.h"
#include "world/container.h"
#include "world/player.h"

namespace {

// The column inside the hot-key bar at the right edge of the screen.
int RightColumn(Windows* wnds, Window* wnd) {
	// The margin's y is the strip kept free at the right, so the window's right edge lands on its
	// left border: a screen 1000 wide, a margin of 50 and a window 200 wide give 750. The window
	// must have its final size before this is called.
	return wnds->GetWindowSize().x - wnds->GetWindowMargin().y - wnd->GetSize().x;
}

// The arguments are stored now and used at the click. The data travels as a bare pointer, so
// whatever it points at must stay alive for as long as the element can be clicked.
void BindAction(WindowElement* element, Game* game, Windows* wnds, Window* wnd, uint8_t action, void* data) {
	element->SetAction(boost::bind(&Game::onMakeAction, game, wnds, wnd, action, data));
}

}

ContainerGeometry ContainerGeometry::Compute(INILoader& ini, uint16_t places, uint16_t size) {
	ContainerGeometry geometry;
	// The order of these addresses is the order of the numbers on the ITEMS_SLOTS line. Text that
	// is no number reads as 0.
	int* fields[6] = { &geometry.left, &geometry.top, &geometry.slotWidth, &geometry.slotHeight,
		&geometry.spaceX, &geometry.spaceY };
	// A value the grid could not take is cut to what a slot can be.
	for (int i = 0; i < 6; i++)
		*fields[i] = std::max(0, std::min(65535, atoi(ini.GetValue("ITEMS_SLOTS", i).c_str())));

	// An empty container still shows one row: a size of 0 becomes 4, and (4 + 3) / 4 is 1. Nine
	// items give (9 + 3) / 4 = 3 rows.
	int shown = std::max(4, (int)size);
	int rowHeight = geometry.slotHeight + geometry.spaceY;
	// Adding 3 before dividing rounds a partly filled row up. With 20 places, rows 36 high and a
	// top of 5 the height is 5 * 36 + 5 + 10 = 195. The cap matters because the caller casts both
	// heights to 16 bits.
	geometry.fullHeight = std::min(65535, ((places + 3) / 4) * rowHeight + geometry.top + 10);
	geometry.visibleHeight = std::min(65535, ((shown + 3) / 4) * rowHeight + geometry.top + 10);
	return geometry;
}

POINT ContainerGeometry::SlotPosition(int slot) const {
	// Slots run left to right, four to a row. Slot 5 is column 1 of row 1, so with a left of 4, a
	// width of 32 and a gap of 4 its x is 4 + 36 = 40.
	return doPOINT(left + (slot % 4) * (slotWidth + spaceX), top + (slot / 4) * (slotHeight + spaceY));
}

Window* WindowCatalogue::OpenInventoryWindow(Windows* wnds, Game* game) {
	WindowLayout layout;
	if (!layout.Open(wnds, WND_INVENTORY))
		return NULL;
	// Checked before any window or element is allocated, so the early return leaves nothing to
	// release.
	Player* player = game->GetPlayer();
	if (!player) {
		Logger::AddLog("Windows::OpenWindow()", "The inventory needs a player", LOG_WARNING);
		return NULL;
	}
	Statistics* stats = player->GetStatistics();
	Container* inventory = player->GetInventory();

	Window* wnd = layout.NewWindow();
	SizeAndPlace(wnds, wnd, layout.width, layout.height, PLACE_OWN, LIMIT_OWN, true);
	// Asked for only after the window has its size, since the column is worked out from the
	// window's width.
	POINT place = wnds->GetFixedOpenPosition(RightColumn(wnds, wnd), wnd);
	wnd->SetPosition(place.x, place.y);

	WindowTemplate* tpl = layout.wndTemplate;

	WindowElementHealthBar* health = new(M_PLACE) WindowElementHealthBar;
	// The bars get the addresses of the player's numbers, not their values, so the statistics must
	// outlive the window.
	health->Create(0, 0, 0, 0, &stats->health, &stats->maxHealth, tpl);
	health->ApplyElementINI(layout.ini, "HEALTH_BAR");

	WindowElementManaBar* mana = new(M_PLACE) WindowElementManaBar;
	mana->Create(0, 0, 0, 0, &stats->mana, &stats->maxMana, tpl);
	mana->ApplyElementINI(layout.ini, "MANA_BAR");

	WindowElementText* capacity = new(M_PLACE) WindowElementText;
	capacity->Create(0, 0, 0, 0, tpl);
	capacity->ApplyElementINI(layout.ini, "TEXT_CAPACITY");
	capacity->SetText(GetText("INVENTORY_8"));
	// The type is named as text beside the address, so the name must be changed together with the
	// field's type.
	capacity->SetValuePtr(TypePointer("float", &stats->capacity));

	WindowElementText* soul = new(M_PLACE) WindowElementText;
	soul->Create(0, 0, 0, 0, tpl);
	soul->ApplyElementINI(layout.ini, "TEXT_SOUL");
	soul->SetText(GetText("INVENTORY_9"));
	soul->SetValuePtr(TypePointer("uint8", &stats->soul));

	WindowElementContainer* fightModes = new(M_PLACE) WindowElementContainer;
	fightModes->Create(0, 0, 0, 0, 0, false, true, tpl);
	fightModes->ApplyElementINI(layout.ini, "FIGHT_MODES");
	// The line gives the inner size of the group; the frame comes around it.
	POINT groupSize = fightModes->GetSize();
	fightModes->SetIntSize((unsigned short)groupSize.x, (unsigned short)groupSize.y);
	fightModes->AdjustSize();

	// Every switch and the window's close function share the array; the close releases it.
	WindowElementButton** switches = new(M_PLACE) WindowElementButton*[6];
	// The number n counts from 1 for the layout keys and the icons, while the player's modes and
	// the array count from 0: FIGHT_MODE_6 goes with mode 5 and switches[5].
	for (int n = 1; n <= 6; n++) {
		WindowElementButton* button = new(M_PLACE) WindowElementButton;
		button->Create(0, BUTTON_SWITCH, 0, 0, 0, 0, tpl);
		button->ApplyElementINI(layout.ini, "FIGHT_MODE_" + std::to_string(n));
		button->SetImage(Icons::GetFightIcon((uint8_t)n));
		button->SetPressed(player->GetFightMode((uint8_t)(n - 1)));
		// The modes of the two groups show bright while chosen; the lone attack switch
		// the other way round.
		button->SetInverse(n <= 5);
		// The array is still partly empty here. Only its address is bound, and the loop has filled
		// all six entries before a click can arrive.
		BindAction(button, game, wnds, wnd, ACTION_CHANGEFIGHTMODE, switches);
		switches[n - 1] = button;
	}

	WindowElementButton* stop = layout.NewButton("BUTTON_STOP", GetText("INVENTORY_0"));
	stop->SetAction(boost::bind(&Game::PlayerStopAutoWalk, game));
	WindowElementButton* options = layout.NewButton("BUTTON_OPTIONS", GetText("INVENTORY_1"));
	// The links of the options panel pass 0 to 4 to this same handler; 255 is none of them.
	options->SetAction(boost::bind(&Game::onOptions, game, wnds, wnd, (uint8_t)255));
	WindowElementButton* quests = layout.NewButton("BUTTON_QUESTS", GetText("INVENTORY_2"));
	BindAction(quests, game, wnds, wnd, ACTION_QUESTLOG, NULL);
	WindowElementButton* logout = layout.NewButton("BUTTON_LOGOUT", GetText("INVENTORY_3"));
	BindAction(logout, game, wnds, wnd, ACTION_LOGOUT, NULL);
	WindowElementButton* statistics = layout.NewButton("BUTTON_STATS", GetText("INVENTORY_4"));
	// The window type is carried in the pointer value itself. Nothing is allocated, and the value
	// must not be dereferenced.
	BindAction(statistics, game, wnds, wnd, ACTION_OPENWINDOW, (void*)(uintptr_t)WND_STATISTICS);
	WindowElementButton* battle = layout.NewButton("BUTTON_BATTLE", GetText("INVENTORY_5"));
	BindAction(battle, game, wnds, wnd, ACTION_OPENWINDOW, (void*)(uintptr_t)WND_BATTLE);
	WindowElementButton* vip = layout.NewButton("BUTTON_VIP", GetText("INVENTORY_6"));
	BindAction(vip, game, wnds, wnd, ACTION_OPENWINDOW, (void*)(uintptr_t)WND_VIPLIST);
	WindowElementButton* report = layout.NewButton("BUTTON_REPORTERROR", GetText("INVENTORY_10"));
	BindAction(report, game, wnds, wnd, ACTION_OPENWINDOW, (void*)(uintptr_t)WND_REPORTERROR);
	WindowElementButton* bot = NULL;
	// With the bot disabled the pointer stays null, and the loop that adds the buttons passes over
	// it.
	if (!Game::adminOptions.disableBot) {
		bot = layout.NewButton("BUTTON_BOT", GetText("INVENTORY_7"));
		BindAction(bot, game, wnds, wnd, ACTION_OPENWINDOW, (void*)(uintptr_t)WND_BOT);
	}

	WindowElementContainer* equipment = new(M_PLACE) WindowElementContainer;
	equipment->Create(0, 0, 0, 0, 0, false, false, tpl);
	equipment->ApplyElementINI(layout.ini, "EQUIPMENT");
	WindowElementItemContainer* slots[10];
	for (int n = 1; n <= 10; n++) {
		WindowElementItemContainer* slot = new(M_PLACE) WindowElementItemContainer;
		slot->Create(0, 0, 0, 0, 0, inventory, tpl);
		slot->ApplyElementINI(layout.ini, "EQUIPMENT_" + std::to_string(n));
		// The server's place n is the inventory's entry n - 1.
		slot->SetSlot((unsigned short)(n - 1));
		slot->SetImage(Icons::GetSlotIcon((uint8_t)n));
		slots[n - 1] = slot;
	}

	wnd->AddElement(mana);
	wnd->AddElement(health);
	wnd->AddElement(capacity);
	wnd->AddElement(soul);
	wnd->AddElement(fightModes);
	for (int i = 0; i < 6; i++)
		fightModes->AddElement(switches[i]);
	WindowElementButton* buttons[] = { stop, options, quests, logout, statistics, battle, vip, report, bot };
	for (WindowElementButton* button : buttons)
		if (button)
			wnd->AddElement(button);
	wnd->AddElement(equipment);
	for (int i = 0; i < 10; i++)
		equipment->AddElement(slots[i]);

	// This is the action of the fight switches, but with a null window, which sets the call apart
	// from a click on a switch.
	wnd->AddCloseFunction(boost::bind(&Game::onMakeAction, game, wnds, (Window*)NULL, (uint8_t)ACTION_CHANGEFIGHTMODE,
		(void*)switches));
	wnd->AddCloseFunction(boost::bind(&GUIManager::RemoveWindow, wnds->GetGUIManager(), wnd));

	// The window is entered both in the window list and with the GUI manager; the close function
	// above undoes the second entry.
	wnds->AddWindow(wnd);
	wnds->GetGUIManager()->AddWindow(wnd);
	game->SetWindowInventory(wnd);
	return wnd;
}

Window* WindowCatalogue::OpenContainerWindow(Windows* wnds, Game* game, Container* container) {
	WindowLayout layout;
	if (!layout.Open(wnds, WND_CONTAINER))
		return NULL;

	uint8_t index = container->GetIndex();
	// Looked up before the new window is built, so the result can only be an earlier window of the
	// same index.
	ContainerWindow* old = ContainerWindow::GetContainerWindow(index);
	uint16_t places = container->GetPlaces();
	ContainerGeometry grid = ContainerGeometry::Compute(layout.ini, places, container->GetSize());

	ContainerWindow* wnd = new(M_PLACE) ContainerWindow(WND_CONTAINER, 0, 0, container, layout.wndTemplate);
	wnd->SetScrollAlwaysVisible(false, true);
	wnd->SetTitle(container->GetName());

	// Stretched in height only, from the rows that hold items (one at least) to every place.
	wnd->SetIntSize((unsigned short)layout.width, (unsigned short)grid.fullHeight);
	wnd->AdjustSize();
	// Measured while the window is fitted to all its places, which makes this the largest outer
	// size it may be stretched to.
	POINT size = wnd->GetSize();
	wnd->SetMinSize(size.x, wnd->minHeight);
	wnd->SetMaxSize(size.x, size.y);
	// Fitted a second time, now to the rows in use, for the height the window opens with: 5 items
	// in 20 places open two rows of five.
	wnd->SetIntSize((unsigned short)layout.width, (unsigned short)grid.visibleHeight);
	wnd->AdjustSize();
	// The inner height goes back to all the rows without another AdjustSize, so the outer size
	// stays small and the rest is reached by scrolling.
	wnd->SetIntSize((unsigned short)layout.width, (unsigned short)grid.fullHeight);

	// Every place gets a slot, filled or not.
	for (int i = 0; i < places; i++) {
		POINT pos = grid.SlotPosition(i);
		WindowElementItemContainer* slot = new(M_PLACE) WindowElementItemContainer;
		slot->Create(0, pos.x, pos.y, (unsigned short)grid.slotWidth, (unsigned short)grid.slotHeight, container,
			layout.wndTemplate);
		slot->SetSlot((unsigned short)i);
		wnd->AddElement(slot);
	}

	// The server learns of the close once: a window closed twice is gone the second time.
	wnd->AddCloseFunction(boost::bind(&Game::PlayerContainerClose, game, index));

	// An old window that has left the window list is not replaced; the new one is then placed like
	// a first opening.
	if (old && wnds->IsOnList(old)) {
		// The new window takes the old one's place silently: the server reopened the index.
		int height = wnd->height;
		wnd->posX = old->posX;
		wnd->posY = old->posY;
		if (old->minimized) {
			// Minimized like the old one; it restores to its own height.
			wnd->width = old->width;
			// The field minimized is 0 for an open window and otherwise holds the height to
			// restore. If the old window is 20 high and the new one would open at 120, the new one
			// gets height 20 and minimized 120.
			wnd->height = old->height;
			wnd->minimized = height;
		}
		else {
			wnd->minimized = 0;
			// An open window keeps the size the player had given the old one.
			wnd->SetSize(old->width, old->height);
		}
		wnds->ReplaceWindow(old, wnd);
	}
	else {
		POINT place = wnds->GetFixedOpenPosition(RightColumn(wnds, wnd), wnd);
		wnd->SetPosition(place.x, place.y);
		wnds->AddWindow(wnd);
	}
	return wnd;
}
