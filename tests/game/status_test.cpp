// The status model's condition timers and icon column, and the craft box's recipes and
// ingredients row.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/allocator.h"
#include "core/realtime.h"
#include "game/craftbox.h"
#include "game/status.h"
#include "gui/window.h"
#include "world/item.h"

namespace {

const time_lt T0 = 7000000;

// A status bar window of a given content height with the condition area in it.
class StatusTest : public ::testing::Test {
protected:
	void SetUp() override {
		clock.Calculate(T0, T0);
		wnd = new(M_PLACE) Window(WND_STATUS, 0, 0, &skin);
		wnd->SetIntSize(32, 250);
		wnd->AdjustSize();
		area = new(M_PLACE) WindowElementContainer;
		area->Create(0, 0, 139, 32, 111, false, false, &skin);
		wnd->AddElement(area);
		status.SetContainer(area);
	}
	void TearDown() override {
		status.SetContainer(NULL);
		delete_debug(wnd, M_PLACE);
		clock.Calculate();
	}

	struct Shown { int y; time_lt castTime; uint32_t period; };

	std::vector<Shown> Column() {
		std::vector<Shown> shown;
		for (WindowElement* element : area->elements) {
			WindowElementCooldown* icon = dynamic_cast<WindowElementCooldown*>(element);
			EXPECT_NE(icon, nullptr);
			if (icon)
				shown.push_back({ icon->GetPosition().y, icon->castTime, icon->period });
		}
		return shown;
	}

	RealTime clock;
	WindowTemplate skin;
	Window* wnd = nullptr;
	WindowElementContainer* area = nullptr;
	Status status;
};

}

TEST_F(StatusTest, PeriodIsKeptUnlessTheNewEndIsMoreThanASecondAway) {
	struct Case { uint32_t later; uint32_t period; bool replaced; };
	// The first timer runs from T0 for 10 s; each case comes at T0 + later.
	const Case cases[] = {
		{ 400, 9500, false },	// ends 100 ms earlier
		{ 400, 10600, false },	// ends exactly 1000 ms later
		{ 400, 10601, true },	// 1001 ms later
		{ 2000, 6999, true },	// 1001 ms earlier
		{ 0, 10000, false },	// the same timer again
		{ 400, 20000, true },
	};
	for (const Case& c : cases) {
		Status model;
		clock.Calculate(T0, T0);
		model.SetPeriod(1, 10000);
		clock.Calculate(T0 + c.later, T0 + c.later);
		model.SetPeriod(1, c.period);
		std::pair<time_lt, uint32_t> expected = c.replaced ? std::make_pair(T0 + c.later, c.period) : std::make_pair(T0, 10000u);
		EXPECT_EQ(model.GetPeriod(1), expected) << c.later << " " << c.period;
		// Other conditions keep their own timers.
		EXPECT_EQ(model.GetPeriod(2), std::make_pair((time_lt)0, 0u));
	}
}

TEST_F(StatusTest, IconsFormAColumnAtTheBottomLowestBitFirst) {
	int bottom = wnd->GetWindowContainer()->GetIntSize().y;
	ASSERT_GT(bottom, 64);
	status.SetPeriod(7, 3000);
	status.SetIcons(ICON_HASTE | ICON_POISON);
	status.UpdateContainer();

	// Poison (1) has no timer: its icon runs from 0 for 0.
	std::vector<Shown> column = Column();
	ASSERT_EQ(column.size(), 2u);
	EXPECT_EQ(column[0].y, 0);
	EXPECT_EQ(column[0].castTime, 0u);
	EXPECT_EQ(column[0].period, 0u);
	EXPECT_EQ(column[1].y, 32);
	EXPECT_EQ(column[1].castTime, T0);
	EXPECT_EQ(column[1].period, 3000u);
	EXPECT_EQ(area->GetPosition().y, bottom - 64);
	EXPECT_EQ(area->GetSize().y, 64);

	// Every one of the fifteen bits shows; no bits leaves an empty area at the bottom.
	status.SetIcons(0x7FFF);
	status.UpdateContainer();
	EXPECT_EQ(Column().size(), 15u);
	EXPECT_EQ(Column().back().y, 32 * 14);
	status.SetIcons(ICON_NONE);
	status.UpdateContainer();
	EXPECT_TRUE(area->elements.empty());
	EXPECT_EQ(area->GetPosition().y, bottom);

	// Without a view nothing is built.
	status.SetContainer(NULL);
	status.SetIcons(ICON_PZ);
	status.UpdateContainer();
	EXPECT_TRUE(area->elements.empty());
}

namespace {

class CraftBoxTest : public ::testing::Test {
protected:
	void SetUp() override {
		Item::ReleaseItems();
		for (uint16_t id : { 100, 101, 102, 103 })
			Item::items[id].reset(new ItemType());
		row.Create(0, 0, 0, 200, 32, false, false, &skin);
		craftbox.SetContainer(&row);
		craftbox.AddCraftElement(CraftElement(100, 1), { CraftElement(101, 2), CraftElement(102, 0) });
		craftbox.AddCraftElement(CraftElement(100, 5), { CraftElement(103, 1) });
	}
	void TearDown() override {
		craftbox.SetContainer(NULL);
		row.DeleteAllElements();
		Item::ReleaseItems();
	}

	// The ingredients the row shows, as "id x count @ x".
	std::string Row() {
		std::string text;
		for (WindowElement* element : row.elements) {
			WindowElementItemContainer* slot = dynamic_cast<WindowElementItemContainer*>(element);
			if (!slot || !slot->GetItem())
				return "not an item slot";
			text += (text.empty() ? "" : " ") + std::to_string(slot->GetItem()->GetID()) + "x" +
				std::to_string(slot->GetItem()->GetCount()) + "@" + std::to_string(slot->GetPosition().x);
		}
		return text;
	}

	void Point(uint16_t id, uint8_t count) {
		Item* item = new(M_PLACE) Item();
		item->SetID(id);
		item->SetCount(count);
		WindowElementItemContainer slot;
		slot.Create(0, 0, 0, 32, 32, NULL, &skin);
		slot.SetItem(item);
		craftbox.UpdateContainer(&slot);
	}

	WindowTemplate skin;
	WindowElementContainer row;
	CraftBox craftbox;
};

}

TEST_F(CraftBoxTest, ProductShowsItsIngredientsInOrder) {
	Point(100, 1);
	EXPECT_EQ(Row(), "101x2@0 102x0@32");
	// The same id with another count is another product; a count no recipe has shows nothing.
	Point(100, 5);
	EXPECT_EQ(Row(), "103x1@0");
	Point(100, 2);
	EXPECT_EQ(Row(), "");
	Point(100, 1);
	craftbox.UpdateContainer(NULL);
	EXPECT_EQ(Row(), "");

	// A recipe given again replaces the first; clearing forgets them all.
	craftbox.AddCraftElement(CraftElement(100, 1), { CraftElement(103, 4) });
	Point(100, 1);
	EXPECT_EQ(Row(), "103x4@0");
	EXPECT_EQ(craftbox.GetCraftElements().size(), 2u);
	craftbox.ClearCraftBox();
	Point(100, 1);
	EXPECT_EQ(Row(), "");
	EXPECT_TRUE(craftbox.GetCraftElements().empty());
}
