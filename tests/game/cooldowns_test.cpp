/*
 * Drives the cooldown model through its C++ calls, its worker loop and its Lua functions, and
 * checks both the stored cooldowns and the rows drawn for them. Time comes from a clock that the
 * tests set, so expiry is exact and real sleeps only give the worker thread a chance to run. The
 * model is reached through the Game object, while its spell and group tables are static. A cast
 * updates a table and rebuilds the matching view, which the tests read back as plain records.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/allocator.h"
#include "game/cooldowns.h"
#include "game/game.h"
#include "media/icons.h"
#include "core/luascript.h"
#include "core/realtime.h"
#include "core/text.h"
#include "gui/window.h"

namespace {

const time_lt T0 = 5000000;

// A model with both views, on a clock the test moves by hand.
class CooldownsTest : public ::testing::Test {
protected:
	RealTime clock;
	Game game;
	Cooldowns* cooldowns = NULL;
	WindowElementContainer groupView;
	WindowElementContainer spellView;

	// The clock is set before the model exists, so nothing in a test sees a time earlier than T0.
	void SetUp() override {
		SetClock(T0);
		cooldowns = new(M_PLACE) Cooldowns;
		game.SetCooldowns(cooldowns);
		cooldowns->SetContainerGroup(&groupView);
		cooldowns->SetContainerSpell(&spellView);
	}

	// The game lets go of the model before it is deleted. The views belong to the fixture, so
	// their rows are freed here.
	void TearDown() override {
		game.SetGameState(GAME_IDLE);
		game.SetCooldowns(NULL);
		delete_debug(cooldowns, M_PLACE);
		groupView.DeleteAllElements();
		spellView.DeleteAllElements();
	}

	void SetClock(time_lt ms) {
		clock.Calculate(ms, ms);
	}

	struct Shown { uint8_t id; int y; time_lt castTime; uint32_t period; AD2D_Image* icon; };

	// Elements of other types are skipped. The records are copies, so they stay readable after a
	// later cast rebuilds the view, but the icon is still a borrowed pointer.
	static std::vector<Shown> View(WindowElementContainer& view, bool groups) {
		std::vector<Shown> shown;
		for (WindowElement* element : view.elements) {
			WindowElementCooldown* cooldown = dynamic_cast<WindowElementCooldown*>(element);
			if (!cooldown)
				continue;
			shown.push_back({ groups ? cooldown->groupID : cooldown->spellID, cooldown->GetPosition().y,
				cooldown->castTime, cooldown->period, cooldown->icon });
		}
		return shown;
	}
};

TEST_F(CooldownsTest, NewModelHoldsTheFourIdleGroups) {
	for (uint8_t id = 1; id <= 4; id++) {
		Cooldown* group = cooldowns->GetGroupCooldown(id);
		ASSERT_NE(group, nullptr) << (int)id;
		EXPECT_EQ(group->GetCastTime(), 0u);
		EXPECT_EQ(group->GetPeriod(), 1u);
		EXPECT_TRUE(group->CanCast());
		// The text number is one above the group id: group 1 shows COMMENT_2 and group 4 shows
		// COMMENT_5.
		EXPECT_EQ(group->GetComment(), Text::GetText("COMMENT_" + std::to_string(id + 1), Game::options.language));
	}
	EXPECT_EQ(cooldowns->GetGroupCooldown(0), nullptr);
	EXPECT_EQ(cooldowns->GetGroupCooldown(5), nullptr);
	EXPECT_EQ(Cooldowns::groupCooldowns.size(), 4u);
}

TEST_F(CooldownsTest, CooldownRunsOutAtCastPlusPeriod) {
	Cooldown cooldown;
	cooldown.Cast(1000);
	EXPECT_EQ(cooldown.GetCastTime(), T0);
	SetClock(T0 + 999);
	EXPECT_FALSE(cooldown.CanCast());
	// The end is inclusive: a cast at T0 for 1000 ms is still blocked at T0 + 999 and ready at
	// exactly T0 + 1000.
	SetClock(T0 + 1000);
	EXPECT_TRUE(cooldown.CanCast());

	// The sum is taken in 64 bits: a long period never wraps to "ready".
	cooldown.Cast(0xFFFFFFFFu);
	// The cast was at 5001000. In 32 bits, adding 4294967295 would wrap to 5000999, which is
	// before the 5002000 set here, and the cooldown would look ready.
	SetClock(T0 + 2000);
	EXPECT_FALSE(cooldown.CanCast());
}

TEST_F(CooldownsTest, SpellCastReplacesAndViewListsByID) {
	cooldowns->CastSpell(7, 1000);
	SetClock(T0 + 300);
	cooldowns->CastSpell(7, 1000);
	EXPECT_EQ(Cooldowns::spellCooldowns.size(), 1u);
	ASSERT_NE(cooldowns->GetCooldown(7), nullptr);
	EXPECT_EQ(cooldowns->GetCooldown(7)->GetCastTime(), T0 + 300);

	cooldowns->RemoveCooldown(7);
	// Removing an id that is already gone must be harmless.
	cooldowns->RemoveCooldown(7);
	EXPECT_EQ(cooldowns->GetCooldown(7), nullptr);

	cooldowns->CastSpell(12, 500);
	cooldowns->CastSpell(3, 700);
	cooldowns->CastSpell(9, 900);
	// The casts came in the order 12, 3, 9, so rows at y 0, 32 and 64 for 3, 9, 12 show sorting by
	// id, not by cast time.
	std::vector<Shown> shown = View(spellView, false);
	ASSERT_EQ(shown.size(), 3u);
	const uint8_t ids[] = { 3, 9, 12 };
	const uint32_t periods[] = { 700, 900, 500 };
	for (size_t i = 0; i < 3; i++) {
		EXPECT_EQ(shown[i].id, ids[i]);
		EXPECT_EQ(shown[i].y, (int)(32 * i));
		EXPECT_EQ(shown[i].castTime, T0 + 300);
		EXPECT_EQ(shown[i].period, periods[i]);
		EXPECT_EQ(shown[i].icon, Icons::GetSpellIcon(ids[i]));
	}
	EXPECT_TRUE(View(groupView, true).empty());
}

TEST_F(CooldownsTest, GroupCastRebuildsGroupView) {
	cooldowns->CastGroup(2, 2000);
	EXPECT_EQ(cooldowns->GetGroupCooldown(2)->GetPeriod(), 2000u);
	std::vector<Shown> shown = View(groupView, true);
	ASSERT_EQ(shown.size(), 4u);
	for (size_t i = 0; i < 4; i++) {
		EXPECT_EQ(shown[i].id, i + 1);
		EXPECT_EQ(shown[i].y, (int)(32 * i));
		EXPECT_EQ(shown[i].icon, Icons::GetSpellGroupIcon((uint8_t)(i + 1)));
	}
	EXPECT_EQ(groupView.elements.front()->GetComment(), cooldowns->GetGroupCooldown(1)->GetComment());

	// An unknown group changes nothing but the view is still rebuilt.
	groupView.DeleteAllElements();
	cooldowns->CastGroup(5, 100);
	EXPECT_EQ(Cooldowns::groupCooldowns.size(), 4u);
	EXPECT_EQ(View(groupView, true).size(), 4u);

	// Without a view nothing is drawn and nothing fails.
	cooldowns->SetContainerGroup(NULL);
	cooldowns->CastGroup(1, 100);
	// These are the four rows left from the previous cast; the detached view is neither cleared
	// nor redrawn.
	EXPECT_EQ(View(groupView, true).size(), 4u);
}

TEST_F(CooldownsTest, WorkerDropsExpiredSpellsWhileInGame) {
	cooldowns->CastSpell(4, 200);
	cooldowns->CastSpell(5, 60000);
	cooldowns->CastGroup(1, 200);
	game.SetGameState(GAME_LOGGEDTOGAME);
	std::thread worker(Cooldowns::CheckCooldowns, &game, nullptr);

	// A second loop returns at once while the first runs.
	for (int i = 0; i < 500 && Cooldowns::threads.load() == 0; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	// The join below would hang if this second loop kept running.
	std::thread second(Cooldowns::CheckCooldowns, &game, nullptr);
	second.join();
	EXPECT_EQ(Cooldowns::threads.load(), 1);

	// Nothing has run out yet: both spells stay through a few scans.
	std::this_thread::sleep_for(std::chrono::milliseconds(120));
	// The sleep passes real time only. The test clock still reads T0, so the 200 ms spell has not
	// expired.
	EXPECT_NE(cooldowns->GetCooldown(4), nullptr);

	SetClock(T0 + 200);
	std::vector<Shown> shown;
	for (int i = 0; i < 300; i++) {
		{
			// The worker changes the view from its own thread, so the rows are read under the
			// windows lock.
			LOCKCLASS lockClass(Windows::lockWindows);
			shown = View(spellView, false);
		}
		if (shown.size() == 1)
			break;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	// No ASSERT while the worker runs: it must be joined below.
	EXPECT_EQ(shown.size(), 1u);
	EXPECT_TRUE(!shown.empty() && shown[0].id == 5);
	EXPECT_EQ(cooldowns->GetCooldown(4), nullptr);
	EXPECT_NE(cooldowns->GetCooldown(5), nullptr);
	// Group 1 has also run out by now, but expired groups stay in the table; only spells are
	// dropped.
	EXPECT_NE(cooldowns->GetGroupCooldown(1), nullptr);

	// The state must leave the game before the join, since that is what ends the worker's loop.
	game.SetGameState(GAME_IDLE);
	worker.join();
	EXPECT_EQ(Cooldowns::threads.load(), 0);
}

class CooldownsLuaTest : public CooldownsTest {
protected:
	lua_State* L = NULL;

	void SetUp() override {
		CooldownsTest::SetUp();
		L = luaL_newstate();
		luaL_openlibs(L);
		Cooldowns::LuaRegisterFunctions(L);
	}

	void TearDown() override {
		lua_close(L);
		CooldownsTest::TearDown();
	}

	// A failed ASSERT here returns from this helper only, and the calling test goes on. Globals
	// set by one script remain for the next, because all share one Lua state.
	void Run(const std::string& script) {
		ASSERT_EQ(luaL_dostring(L, script.c_str()), 0) << lua_tostring(L, -1);
	}
};

TEST_F(CooldownsLuaTest, ScriptsMakeAddAndCastCooldowns) {
	Run("c = newCooldown() addCooldown(8, c)");
	Cooldown* added = cooldowns->GetCooldown(8);
	ASSERT_NE(added, nullptr);
	EXPECT_EQ(added->GetPeriod(), 1u);
	// The model owns it now: deleting it through the script's number frees nothing.
	Run("deleteCooldown(c) deleteCooldown(0) deleteCooldown(12345)");
	EXPECT_EQ(cooldowns->GetCooldown(8), added);

	// A number whose cooldown was deleted is refused by addCooldown, so id 9 stays empty.
	Run("d = newCooldown() deleteCooldown(d) addCooldown(9, d)");
	EXPECT_EQ(cooldowns->GetCooldown(9), nullptr);

	Run("castCooldown(8, 1500) castCooldownGroup(3, 2500) castCooldownGroup(5, 100)");
	// Looked up again because the cast may have replaced the object that the earlier pointer
	// names.
	ASSERT_NE(cooldowns->GetCooldown(8), nullptr);
	EXPECT_EQ(cooldowns->GetCooldown(8)->GetPeriod(), 1500u);
	EXPECT_EQ(cooldowns->GetGroupCooldown(3)->GetPeriod(), 2500u);
	EXPECT_EQ(View(groupView, true).size(), 4u);

	Run("removeCooldown(8) removeCooldown(8)");
	EXPECT_TRUE(Cooldowns::spellCooldowns.empty());

	// Without the model the functions do nothing.
	game.SetCooldowns(NULL);
	Run("e = newCooldown() castCooldown(10, 100) addCooldown(10, e)");
	EXPECT_TRUE(Cooldowns::spellCooldowns.empty());
	lua_getglobal(L, "e");
	// lua_tonumber also gives 0 for nil, so this accepts either result from newCooldown.
	EXPECT_EQ(lua_tonumber(L, -1), 0);
	lua_pop(L, 1);
	game.SetCooldowns(cooldowns);
}

}
