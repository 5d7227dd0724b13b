/*
 * Drives a Battle list with four creatures and checks both the list itself and the rows it builds
 * in a window. Creatures go in through AddCreature; SetContainer names the element container to
 * fill, and UpdateContainer then rebuilds that container's elements from the list. The tests read
 * the result back by element type through Elements. The player's creature ID is global state that
 * the fixture sets and resets, and the battle must let go of the container before the window is
 * deleted.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/allocator.h"
#include "game/battle.h"
#include "world/creature.h"
#include "world/player.h"
#include "gui/window.h"

namespace {

const uint32_t OWN_ID = 0x10000001;

class BattleTest : public ::testing::Test {
protected:
	Battle battle;
	Creature own, orc, rat, troll;
	WindowTemplate tpl;
	Window* wnd;
	WindowElementContainer* list;

	void SetUp() override {
		Player::SetCreatureID(OWN_ID);
		// The same ID as the player's own, which is how the battle can tell this creature from the
		// others and leave it out.
		own.SetID(OWN_ID);
		orc.SetID(0x40000001);
		orc.SetName("Orc");
		rat.SetID(0x40000002);
		rat.SetName("Rat");
		troll.SetID(0x40000003);
		troll.SetName("Troll");

		wnd = new(M_PLACE) Window(WND_CUSTOM, 0, 0, &tpl);
		wnd->SetSize(200, 300);
		list = new(M_PLACE) WindowElementContainer;
		list->Create(0, 0, 0, 200, 300, false, false, &tpl);
		wnd->AddElement(list);
	}

	void TearDown() override {
		// The battle is a fixture member and outlives the window, so it drops its pointer first.
		// The list gets no delete of its own because it was added to the window.
		battle.SetContainer(NULL);
		delete_debug(wnd, M_PLACE);
		Player::SetCreatureID(0);
	}

	// Collects the elements of one type in the order the container holds them, so with one such
	// element per row, index i belongs to row i. The dynamic_cast also accepts classes derived
	// from T.
	template<class T>
	std::vector<T*> Elements() {
		std::vector<T*> found;
		for (WindowElement* element : list->elements)
			if (T* typed = dynamic_cast<T*>(element))
				found.push_back(typed);
		return found;
	}
};

}

TEST_F(BattleTest, ListKeepsOtherCreaturesOnceInOrder) {
	// NULL and the player's own creature are not listed, and the second orc neither adds an entry
	// nor moves the first one behind the rat.
	battle.AddCreature(&orc);
	battle.AddCreature(NULL);
	battle.AddCreature(&own);
	battle.AddCreature(&rat);
	battle.AddCreature(&orc);
	EXPECT_EQ(battle.GetCreatures(), (CreaturesList{ &orc, &rat }));
	EXPECT_EQ(battle.GetSize(), 2);

	EXPECT_EQ(battle.GetCreature(0), &orc);
	EXPECT_EQ(battle.GetCreature(1), &rat);
	// One step past either end of a list of two; both indexes answer nullptr.
	EXPECT_EQ(battle.GetCreature(-1), nullptr);
	EXPECT_EQ(battle.GetCreature(2), nullptr);

	battle.RemoveCreature(NULL);
	battle.RemoveCreature(&own);
	battle.RemoveCreature(&troll);
	EXPECT_EQ(battle.GetSize(), 2);
	battle.RemoveCreature(&orc);
	EXPECT_EQ(battle.GetCreatures(), CreaturesList{ &rat });

	battle.ClearBattle();
	EXPECT_EQ(battle.GetSize(), 0);
	EXPECT_EQ(battle.GetCreature(0), nullptr);
}

// The list as the map keeps it after frames of creatures: tens of thousands added one by
// one, each again, and every other one removed. Each is listed once, in the order it came.
TEST_F(BattleTest, ListOfTensOfThousandsKeepsEachCreatureOnce) {
	const uint32_t count = 30000;
	std::vector<Creature> creatures(count);
	for (uint32_t i = 0; i < count; i++)
		creatures[i].SetID(0x40000000 + i);
	for (int pass = 0; pass < 2; pass++)
		for (Creature& creature : creatures)
			battle.AddCreature(&creature);
	EXPECT_EQ(battle.GetSize(), (int)count);
	// Takes out the 15,000 creatures at even indexes. The extra removal of index 0 below hits one
	// that is already gone and must change nothing.
	for (uint32_t i = 0; i < count; i += 2)
		battle.RemoveCreature(&creatures[i]);
	battle.RemoveCreature(&creatures[0]);

	CreaturesList expected;
	for (uint32_t i = 1; i < count; i += 2)
		expected.push_back(&creatures[i]);
	EXPECT_EQ(battle.GetCreatures(), expected);

	// One removed comes back at the end.
	battle.AddCreature(&creatures[0]);
	expected.push_back(&creatures[0]);
	EXPECT_EQ(battle.GetCreatures(), expected);
	battle.ClearBattle();
	// This creature was added twice and removed before the clear; it must be accepted again as the
	// only entry.
	battle.AddCreature(&creatures[4]);
	EXPECT_EQ(battle.GetCreatures(), CreaturesList{ &creatures[4] });
	// The vector of creatures dies with this test body, before the fixture's battle does, so no
	// pointers to them may stay listed.
	battle.ClearBattle();
}

// The list's inner height is a 16-bit size: it takes the rows that end within it, and the
// height is that of those rows, not one wrapped round past 65,535.
TEST_F(BattleTest, RowsStopWhereTheListsHeightEnds) {
	// 3,000 rows of 30 pixels would need 90,000, well past the 16-bit limit.
	const uint32_t count = 3000;
	std::vector<Creature> creatures(count);
	for (uint32_t i = 0; i < count; i++) {
		creatures[i].SetID(0x40000000 + i);
		battle.AddCreature(&creatures[i]);
	}
	battle.SetContainer(list);
	battle.UpdateContainer();

	// Integer division drops the row that would only partly fit. For a margin from 0 to 15 this
	// gives 2,184 rows, since 2,184 * 30 = 65,520.
	const int rows = (0xFFFF - Battle::ROW_MARGIN) / 30;
	std::vector<WindowElementBattle*> shown = Elements<WindowElementBattle>();
	ASSERT_EQ(shown.size(), (size_t)rows);
	EXPECT_EQ(list->intHeight, Battle::ROW_MARGIN + rows * 30);
	EXPECT_EQ(shown.back()->posY, Battle::ROW_MARGIN + (rows - 1) * 30);
	EXPECT_EQ(shown.back()->GetCreatureID(), creatures[rows - 1].GetID());
	// The bars read the creatures' health: they go before the creatures do.
	battle.SetContainer(NULL);
	list->DeleteAllElements();
	battle.ClearBattle();
}

TEST_F(BattleTest, UpdateWithoutContainerDoesNothing) {
	battle.AddCreature(&orc);
	// No SetContainer call came before, so the update has nowhere to put rows and the fixture's
	// list stays untouched.
	battle.UpdateContainer();
	EXPECT_TRUE(list->elements.empty());
}

TEST_F(BattleTest, RowsShowMarksNameBarAndRowPerCreature) {
	// The orc gets two marks, the rat one and the troll none, so the three rows cover each number
	// of marks.
	orc.SetSkull(1);
	orc.SetShield(1);
	orc.SetHealth(40);
	orc.SetDirection(NORTH);
	rat.SetShield(2);
	battle.AddCreature(&orc);
	battle.AddCreature(&rat);
	battle.AddCreature(&troll);
	battle.SetContainer(list);

	// Leftovers of an earlier rebuild go.
	WindowElementContainer* stale = new(M_PLACE) WindowElementContainer;
	list->AddElement(stale);

	battle.UpdateContainer();
	// The rows begin a little below the list's top edge.
	const int top = Battle::ROW_MARGIN;
	EXPECT_EQ(list->intHeight, top + 90);

	std::vector<WindowElementText*> names = Elements<WindowElementText>();
	ASSERT_EQ(names.size(), 3u);
	// A name starts at 25 and moves 14 pixels right for each mark before it: 25 + 2 * 14 = 53 for
	// the orc, 39 for the rat, 25 for the troll. The image count below is likewise 2 + 1 + 0 = 3.
	EXPECT_EQ(names[0]->posX, 53);
	EXPECT_EQ(names[0]->posY, top);
	EXPECT_EQ(names[1]->posX, 39);
	EXPECT_EQ(names[1]->posY, top + 30);
	EXPECT_EQ(names[2]->posX, 25);
	EXPECT_EQ(names[2]->posY, top + 60);
	EXPECT_EQ(Elements<WindowElementImage>().size(), 3u);

	std::vector<WindowElementItemContainer*> pictures = Elements<WindowElementItemContainer>();
	ASSERT_EQ(pictures.size(), 3u);
	// The picture shows a separate creature with the orc's ID, turned south, so drawing it leaves
	// the real orc facing north.
	ASSERT_NE(pictures[0]->GetCreature(), nullptr);
	EXPECT_NE(pictures[0]->GetCreature(), &orc);
	EXPECT_EQ(pictures[0]->GetCreature()->GetID(), orc.GetID());
	EXPECT_EQ(pictures[0]->GetCreature()->GetDirection(), SOUTH);
	EXPECT_EQ(orc.GetDirection(), NORTH);

	int inner = wnd->GetSize(true).x;
	std::vector<WindowElementSkillBar*> bars = Elements<WindowElementSkillBar>();
	ASSERT_EQ(bars.size(), 3u);
	EXPECT_EQ(bars[0]->posX, 25);
	EXPECT_EQ(bars[0]->posY, top + 15);
	// The bar starts at 25 and ends 26 pixels before the inner right edge, together the 51 taken
	// off.
	EXPECT_EQ(bars[0]->width, inner - 51);
	EXPECT_TRUE(bars[0]->lockWidth);
	// The bar follows the creature's health as it changes.
	ASSERT_TRUE(bars[0]->colorFunc);
	// Health 40 gives a green of 40 / 100. The function reads the health at each call, so the next
	// check sees 100 without another UpdateContainer.
	EXPECT_FLOAT_EQ(bars[0]->colorFunc().g, 0.4f);
	orc.SetHealth(100);
	EXPECT_FLOAT_EQ(bars[0]->colorFunc().g, 1.0f);

	std::vector<WindowElementBattle*> rows = Elements<WindowElementBattle>();
	ASSERT_EQ(rows.size(), 3u);
	EXPECT_EQ(rows[1]->GetCreatureID(), rat.GetID());
	EXPECT_EQ(rows[1]->posY, top + 30);
	EXPECT_EQ(rows[1]->height, 30);
	EXPECT_EQ(rows[1]->width, inner);
	// Per row one name, one picture, one bar and one row element, 12 in all, plus the 3 mark
	// images. The stale container would make it 16.
	EXPECT_EQ(list->elements.size(), 3u + 3u * 4u);
}

TEST(BattleColor, HealthColourRunsFromDarkRedToGreen) {
	struct Case { uint8_t health; float r, g; };
	// Green is health / 100 throughout. Red climbs from 0.3 to 1.0 at 50 and then falls to 0 at
	// 100, so 25 gives 0.3 + 0.7 / 2 = 0.65 and 75 gives 0.5.
	const Case cases[] = {
		{ 0, 0.3f, 0.0f }, { 25, 0.65f, 0.25f }, { 50, 1.0f, 0.5f }, { 75, 0.5f, 0.75f }, { 100, 0.0f, 1.0f },
	};
	for (const Case& c : cases) {
		uint8_t health = c.health;
		COLOR color = Battle::GetBarColor(&health);
		EXPECT_NEAR(color.r, c.r, 1e-5) << (int)c.health;
		EXPECT_NEAR(color.g, c.g, 1e-5) << (int)c.health;
		EXPECT_EQ(color.b, 0.0f);
		EXPECT_EQ(color.a, 1.0f);
	}
}

TEST_F(BattleTest, NarrowWindowGivesAnEmptyBarNotAWrappedOne) {
	wnd->SetSize(40, 300);
	// Guards the premise: only below 51 does the inner width minus 51 turn negative, where the
	// width must be 0 instead.
	ASSERT_LT(wnd->GetSize(true).x, 51);
	battle.AddCreature(&orc);
	battle.SetContainer(list);
	battle.UpdateContainer();
	std::vector<WindowElementSkillBar*> bars = Elements<WindowElementSkillBar>();
	ASSERT_EQ(bars.size(), 1u);
	EXPECT_EQ(bars[0]->width, 0);
}
