/*
 * Checks a list of named creatures, each online or offline, and the rows it draws. The plain test
 * drives the model without a view; the fixture gives it a list area inside a window. There,
 * changes to the entries show once UpdateContainer rebuilds the rows, online names first. Each row
 * is a pair of elements, a text and a clickable strip carrying the creature's id, and one more
 * strip with id 0 sits beside the list in the window's own container.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/allocator.h"
#include "game/viplist.h"
#include "gui/window.h"

TEST(VIPList, EntriesMoveBetweenOnlineAndOffline) {
	VIPList vips;
	vips.AddCreature(1, "Anna", false);
	vips.LoginCreature(1);
	EXPECT_EQ(vips.GetCreatureName(1), "Anna");
	// Online only now: logging in again finds nothing offline to move.
	vips.LoginCreature(1);
	vips.LogoutCreature(1);
	EXPECT_EQ(vips.GetCreatureName(1), "Anna");
	vips.LogoutCreature(1);
	// The second logout found nothing online to move, and this login puts the entry back online.
	// The next addition is therefore made to the map that already holds id 1.
	vips.LoginCreature(1);

	// An entry keeps its name when the same map is given another one.
	vips.AddCreature(1, "Other", true);
	EXPECT_EQ(vips.GetCreatureName(1), "Anna");
	EXPECT_EQ(vips.GetCreatureID("Other"), 0u);

	vips.AddCreature(2, "Bob", false);
	vips.AddCreature(3, "Bob", true);
	// Two entries share this name, one offline and one online. The offline one, id 2, is found
	// first, and id 3 only after it is removed.
	EXPECT_EQ(vips.GetCreatureID("Bob"), 2u);
	EXPECT_EQ(vips.GetCreatureID("bob"), 0u);
	EXPECT_EQ(vips.GetCreatureName(99), "");

	vips.RemoveCreature(2);
	EXPECT_EQ(vips.GetCreatureID("Bob"), 3u);
	vips.ClearVIPList();
	EXPECT_EQ(vips.GetCreatureName(1), "");
	EXPECT_EQ(vips.GetCreatureID("Bob"), 0u);
}

namespace {

class VIPListView : public ::testing::Test {
protected:
	VIPList vips;
	WindowTemplate tpl;
	Window* wnd;
	WindowElementContainer* list;

	void SetUp() override {
		wnd = new(M_PLACE) Window(WND_CUSTOM, 0, 0, &tpl);
		list = new(M_PLACE) WindowElementContainer;
		list->Create(0, 0, 0, 200, 300, false, false, &tpl);
		wnd->AddElement(list);
		vips.SetContainer(list);
	}

	void TearDown() override {
		// The model outlives the window, so it drops its pointer to the list before the window is
		// deleted.
		vips.SetContainer(NULL);
		delete_debug(wnd, M_PLACE);
	}

	int CatchAllRows() {
		int rows = 0;
		// Searches the window's container, not the list, since this strip lies outside the list
		// and emptying the list would not remove it.
		for (WindowElement* element : wnd->GetWindowContainer()->elements) {
			WindowElementVIP* vip = dynamic_cast<WindowElementVIP*>(element);
			if (vip && vip->GetCreatureID() == 0 && vip->GetVIPList() == &vips)
				rows++;
		}
		return rows;
	}
};

}

TEST_F(VIPListView, OnlineNamesInGreenFirstThenOfflineInRed) {
	vips.AddCreature(10, "Bob", true);
	vips.AddCreature(11, "Anna", true);
	vips.AddCreature(12, "Adam", false);
	vips.AddCreature(13, "Cleo", true);
	vips.AddCreature(14, "Cleo", true);
	vips.UpdateContainer();

	struct Row { std::string name; uint32_t id; float r, g; };
	// Rows are sorted by name within each group, so Adam comes last for being offline. Two online
	// entries are called Cleo, and just one row appears, with the id of the later addition, 14.
	const Row expected[] = {
		{ "Anna", 11, 0.0f, 1.0f }, { "Bob", 10, 0.0f, 1.0f }, { "Cleo", 14, 0.0f, 1.0f }, { "Adam", 12, 0.8f, 0.0f },
	};
	ASSERT_EQ(list->elements.size(), 8u);
	std::vector<WindowElement*> elements(list->elements.begin(), list->elements.end());
	for (size_t i = 0; i < 4; i++) {
		// Even positions hold the texts and odd ones the strips, so four rows make eight elements.
		WindowElementText* text = dynamic_cast<WindowElementText*>(elements[2 * i]);
		WindowElementVIP* row = dynamic_cast<WindowElementVIP*>(elements[2 * i + 1]);
		ASSERT_NE(text, nullptr);
		ASSERT_NE(row, nullptr);
		EXPECT_EQ(text->GetText().text, expected[i].name);
		EXPECT_FLOAT_EQ(text->color.r, expected[i].r);
		EXPECT_FLOAT_EQ(text->color.g, expected[i].g);
		EXPECT_EQ(text->posY, (int)(15 * i));
		EXPECT_EQ(row->GetCreatureID(), expected[i].id);
		EXPECT_EQ(row->GetVIPList(), &vips);
		EXPECT_EQ(row->posY, (int)(15 * i));
		EXPECT_EQ(row->height, 15);
	}
	EXPECT_EQ(list->intHeight, 60);
}

// The list's inner height is a 16-bit size: it takes the rows of 15 pixels that end within
// it, online names first, and the height is that of those rows, not one wrapped round.
TEST_F(VIPListView, RowsStopWhereTheListsHeightEnds) {
	const uint32_t count = 6000;
	for (uint32_t i = 0; i < count; i++) {
		char name[16];
		// Zero padding makes the alphabetical order equal to the numeric one, which the expected
		// names below depend on.
		snprintf(name, sizeof(name), "V%05u", i);
		vips.AddCreature(100 + i, name, i >= 4000);
	}
	vips.UpdateContainer();

	// 65535 / 15 gives 4369 rows. All 6000 would need 90000 pixels, which would wrap to 24464 in
	// 16 bits.
	const int rows = 0xFFFF / 15;
	std::vector<WindowElementText*> names;
	for (WindowElement* element : list->elements)
		if (WindowElementText* text = dynamic_cast<WindowElementText*>(element))
			names.push_back(text);
	ASSERT_EQ(names.size(), (size_t)rows);
	EXPECT_EQ(list->elements.size(), 2u * rows);
	EXPECT_EQ(list->intHeight, 15 * rows);
	EXPECT_EQ(names.front()->GetText().text, "V04000");
	EXPECT_EQ(names[1999]->GetText().text, "V05999");
	// The 2000 online names fill indexes 0 to 1999. That leaves 2369 rows for offline ones, V00000
	// to V02368.
	EXPECT_EQ(names[2000]->GetText().text, "V00000");
	EXPECT_EQ(names.back()->GetText().text, "V02368");
	EXPECT_EQ(names.back()->posY, 15 * (rows - 1));
}

TEST_F(VIPListView, RebuildsLeaveOneCatchAllRow) {
	vips.AddCreature(1, "Anna", true);
	// Repeated rebuilds would pile up strips if the previous one were not replaced.
	for (int i = 0; i < 3; i++)
		vips.UpdateContainer();
	EXPECT_EQ(CatchAllRows(), 1);
	EXPECT_EQ(list->elements.size(), 2u);

	vips.ClearVIPList();
	vips.UpdateContainer();
	// The strip stays even when the list has no entries.
	EXPECT_EQ(CatchAllRows(), 1);
	EXPECT_TRUE(list->elements.empty());
	EXPECT_EQ(list->intHeight, 0);

	// With the window gone the model draws nowhere.
	vips.SetContainer(NULL);
	vips.AddCreature(2, "Bob", false);
	vips.UpdateContainer();
	EXPECT_TRUE(list->elements.empty());
}
