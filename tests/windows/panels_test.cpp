// The side panels: the minimap's buttons, the statistics rows and bars, and the
// battle and VIP windows that their models fill.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/allocator.h"
#include "core/luascript.h"
#include "core/realtime.h"
#include "game/battle.h"
#include "game/bot.h"
#include "game/viplist.h"
#include "media/input.h"
#include "support/catalogue_picture.h"
#include "support/catalogue_tree.h"
#include "windows/catalogue.h"
#include "world/creature.h"
#include "world/map.h"
#include "world/minimap.h"
#include "world/player.h"

namespace {

class PanelsTest : public CatalogueTest {
protected:
	void SetUp() override {
		CatalogueTest::SetUp();
		WriteTestFile("text.ini", texts + "STATISTICS_T = \"Skills\", \"S\"\nSTATISTICS_0 = \"Experience\", \"E\"\n"
			"STATISTICS_7 = \"Stamina\", \"S\"\nSTATISTICS_SKILL1 = \"Fist\", \"F\"\nSTATISTICS_SKILL7 = \"Fishing\", \"F\"\n"
			"BATTLE_T = \"Battle\", \"B\"\nVIPLIST_T = \"VIP\", \"V\"\nMINIMAP_T = \"Map\", \"M\"\n");
		Text::Clear();
		map = new(M_PLACE) Map();
		map->SetMiniMap(&minimap);
		map->SetBattle(&battle);
		game->SetMap(map);
		game->SetPlayer(&player);
		game->SetVIPList(&viplist);
	}

	void TearDown() override {
		wnds->CloseWindows(WND_ALL, true);
		game->SetVIPList(NULL);
		game->SetPlayer(NULL);
		game->SetMap(NULL);
		map->SetMiniMap(NULL);
		map->SetBattle(NULL);
		delete_debug(map, M_PLACE);
		battle.ClearBattle();
		for (Creature* creature : creatures)
			delete_debug(creature, M_PLACE);
		CatalogueTest::TearDown();
	}

	Creature* NewCreature(uint32_t id, std::string name) {
		Creature* creature = new(M_PLACE) Creature();
		creature->SetID(id);
		creature->SetName(name);
		creature->SetHealth(100);
		creatures.push_back(creature);
		return creature;
	}

	// The texts of the elements of a container that are texts, in order.
	static std::vector<std::string> Names(WindowElementContainer* container) {
		std::vector<std::string> names;
		for (WindowElement* element : container->elements)
			if (WindowElementText* text = dynamic_cast<WindowElementText*>(element))
				names.push_back(text->GetText().text);
		return names;
	}

	Map* map = nullptr;
	MiniMap minimap;
	Battle battle;
	VIPList viplist;
	Player player;
	std::vector<Creature*> creatures;
};

}

TEST_F(PanelsTest, MiniMapButtonsStandAroundTheViewAndStepTheZoom) {
	// Without element lines the buttons take their places from the size alone.
	WriteLayout("minimap.ini", "TEMPLATE = \"default\"\nSIZE = \"176\", \"176\"\n");
	Window* wnd = wnds->OpenWindow(WND_MINIMAP, game);
	ASSERT_NE(wnd, nullptr);
	EXPECT_EQ(game->GetWindowMiniMap(), wnd);
	EXPECT_EQ(wnd->minHeight, wnd->maxHeight);
	std::vector<WindowElementMiniMap*> views = ElementsOf<WindowElementMiniMap>(wnd);
	ASSERT_EQ(views.size(), 1u);
	EXPECT_EQ(views[0]->GetSize(), doPOINT(156, 156));
	EXPECT_EQ(views[0]->minimap, &minimap);

	std::vector<WindowElementButton*> buttons = ElementsOf<WindowElementButton>(wnd);
	ASSERT_EQ(buttons.size(), 6u);
	struct Place { std::string text; int x, y, w, h; };
	const Place places[] = {
		{ "/\\", 156, 0, 20, 52 }, { "-", 156, 52, 20, 52 }, { "\\/", 156, 104, 20, 52 },
		{ "Zoom in", 0, 156, 78, 20 }, { "Zoom out", 78, 156, 78, 20 }, { "X", 156, 156, 20, 20 },
	};
	for (size_t i = 0; i < 6; i++) {
		EXPECT_EQ(buttons[i]->text, places[i].text);
		EXPECT_EQ(buttons[i]->GetPosition(), doPOINT(places[i].x, places[i].y)) << places[i].text;
		EXPECT_EQ(buttons[i]->GetSize(), doPOINT(places[i].w, places[i].h)) << places[i].text;
	}

	// From 2 the zoom grows seven times by a quarter and then stops; it shrinks to about 1.
	minimap.ResetZoom();
	for (int i = 0; i < 8; i++)
		buttons[3]->func.Execute(false);
	EXPECT_NEAR(minimap.GetZoom(), 9.54f, 0.01f);
	buttons[5]->func.Execute(false);
	EXPECT_FLOAT_EQ(minimap.GetZoom(), 2.0f);
	for (int i = 0; i < 4; i++)
		buttons[4]->func.Execute(false);
	EXPECT_NEAR(minimap.GetZoom(), 1.024f, 0.001f);

	// The layout's own lines place the buttons.
	wnds->KillWindow(wnd);
	EXPECT_EQ(game->GetWindowMiniMap(), nullptr);
	WriteLayout("minimap.ini", "TEMPLATE = \"default\"\nSIZE = \"176\", \"176\"\nBUTTON_LEVELDOWN = \"1\", \"2\"\n"
		"BUTTON_RESETLEVEL = \"3\", \"4\"\n");
	wnd = wnds->OpenWindow(WND_MINIMAP, game);
	ASSERT_NE(wnd, nullptr);
	buttons = ElementsOf<WindowElementButton>(wnd);
	EXPECT_EQ(buttons[1]->GetPosition(), doPOINT(3, 4));
	EXPECT_EQ(buttons[2]->GetPosition(), doPOINT(1, 2));
}

TEST_F(PanelsTest, StatisticsRowsAndBarsReadThePlayer) {
	WriteLayout("statistics.ini", "TEMPLATE = \"default\"\nSIZE = \"160\", \"200\"\n");
	Statistics* stats = player.GetStatistics();
	stats->experience = 4200;
	stats->stamina = 2520;
	stats->skill[6] = 33;
	stats->skill_p[6] = 60;
	Window* wnd = wnds->OpenWindow(WND_STATISTICS, game);
	ASSERT_NE(wnd, nullptr);
	EXPECT_EQ(wnd->title, "Skills");
	EXPECT_EQ(game->GetWindowStatistics(), wnd);

	std::vector<WindowElement*> elements = Elements(wnd);
	ASSERT_EQ(elements.size(), 25u);
	// The default rows: texts at x 5, bars at x 10, down the running y.
	const int rowY[25] = { 5, 17, 31, 46, 60, 75, 87, 104, 116, 128, 142,
		162, 176, 191, 205, 220, 234, 249, 263, 278, 292, 307, 321, 336, 350 };
	for (int i = 0; i < 25; i++) {
		bool isBar = dynamic_cast<WindowElementSkillBar*>(elements[i]) != nullptr;
		EXPECT_EQ(elements[i]->GetPosition(), doPOINT(isBar ? 10 : 5, rowY[i])) << "row " << i;
		EXPECT_EQ(elements[i]->GetSize().x, isBar ? 140 : 150) << "row " << i;
	}

	WindowElementText* experience = dynamic_cast<WindowElementText*>(elements[0]);
	EXPECT_EQ(experience->GetText().text, "Experience");
	EXPECT_EQ(experience->GetValueText(), "4200");
	// The stamina shows hours and minutes, and fills three quarters of its bar.
	WindowElementText* stamina = dynamic_cast<WindowElementText*>(elements[9]);
	EXPECT_EQ(stamina->GetText().text, "Stamina");
	EXPECT_EQ(stamina->GetValueText(), "42:00");
	stats->stamina = 65;
	EXPECT_EQ(stamina->GetValueText(), "01:05");
	WindowElementSkillBar* staminaBar = dynamic_cast<WindowElementSkillBar*>(elements[10]);
	EXPECT_FLOAT_EQ(staminaBar->maxValue, 3360.0f);
	EXPECT_FLOAT_EQ(staminaBar->color.g, 0.7f);

	WindowElementText* fishing = dynamic_cast<WindowElementText*>(elements[23]);
	EXPECT_EQ(fishing->GetText().text, "Fishing");
	EXPECT_EQ(fishing->GetValueText(), "33");
	WindowElementSkillBar* fishingBar = dynamic_cast<WindowElementSkillBar*>(elements[24]);
	EXPECT_EQ(fishingBar->GetValuePtr().GetValue(), "60");
	EXPECT_FLOAT_EQ(fishingBar->maxValue, 100.0f);
	EXPECT_FLOAT_EQ(fishingBar->color.g, 1.0f);

	// It opens 200 high and stretches to the whole content, no further.
	EXPECT_EQ(wnd->GetSize(true).y, 200);
	EXPECT_EQ(wnd->wndContainer.intHeight, 365);
	EXPECT_EQ(wnd->minHeight, 200 + 2 * FRAME + HEADER);
	EXPECT_EQ(wnd->maxHeight, 365 + 2 * FRAME + HEADER);
	wnds->KillWindow(wnd);

	// Higher than the content, the window keeps its height.
	WriteLayout("statistics.ini", "TEMPLATE = \"default\"\nSIZE = \"160\", \"400\"\n");
	wnd = wnds->OpenWindow(WND_STATISTICS, game);
	ASSERT_NE(wnd, nullptr);
	EXPECT_EQ(wnd->GetSize(true).y, 400);
	EXPECT_EQ(wnd->minHeight, wnd->maxHeight);
}

TEST_F(PanelsTest, BattleRowsFollowTheModel) {
	Window* wnd = wnds->OpenWindow(WND_BATTLE, game);
	ASSERT_NE(wnd, nullptr);
	EXPECT_EQ(game->GetWindowBattle(), wnd);
	EXPECT_EQ(wnd->title, "Battle");
	// Empty until a creature comes into view.
	EXPECT_TRUE(wnd->wndContainer.elements.empty());
	EXPECT_EQ(wnd->wndContainer.intHeight, 0);

	battle.AddCreature(NewCreature(7, "Rat"));
	battle.AddCreature(NewCreature(8, "Wolf"));
	{
		LOCKCLASS lockClass(Windows::lockWindows);
		battle.UpdateContainer();
	}
	EXPECT_EQ(Names(&wnd->wndContainer), std::vector<std::string>({ "Rat", "Wolf" }));
	EXPECT_EQ(wnd->wndContainer.intHeight, 60 + Battle::ROW_MARGIN);

	battle.RemoveCreature(creatures[0]);
	{
		LOCKCLASS lockClass(Windows::lockWindows);
		battle.UpdateContainer();
	}
	EXPECT_EQ(Names(&wnd->wndContainer), std::vector<std::string>({ "Wolf" }));

	// Closed, the window is no longer the model's to draw into.
	wnds->KillWindow(wnd);
	EXPECT_EQ(game->GetWindowBattle(), nullptr);
	battle.AddCreature(NewCreature(9, "Bear"));
	{
		LOCKCLASS lockClass(Windows::lockWindows);
		battle.UpdateContainer();
	}
	// A window opened later shows the list as it stands.
	wnd = wnds->OpenWindow(WND_BATTLE, game);
	ASSERT_NE(wnd, nullptr);
	EXPECT_EQ(Names(&wnd->wndContainer), std::vector<std::string>({ "Wolf", "Bear" }));
}

TEST_F(PanelsTest, VIPRowsFollowTheModel) {
	viplist.AddCreature(1, "Bob", true);
	viplist.AddCreature(2, "Adam", false);
	Window* wnd = wnds->OpenWindow(WND_VIPLIST, game);
	ASSERT_NE(wnd, nullptr);
	EXPECT_EQ(game->GetWindowVIPList(), wnd);
	EXPECT_EQ(Names(&wnd->wndContainer), std::vector<std::string>({ "Bob", "Adam" }));
	EXPECT_EQ(wnd->wndContainer.intHeight, 30);

	viplist.AddCreature(3, "Anna", true);
	viplist.UpdateContainer();
	viplist.UpdateContainer();
	EXPECT_EQ(Names(&wnd->wndContainer), std::vector<std::string>({ "Anna", "Bob", "Adam" }));
	// One row answers for the empty part of the list, however often it is rebuilt.
	int catchAll = 0;
	for (WindowElementVIP* row : ElementsOf<WindowElementVIP>(wnd))
		catchAll += (row->GetCreatureID() == 0);
	EXPECT_EQ(catchAll, 1);

	wnds->KillWindow(wnd);
	EXPECT_EQ(game->GetWindowVIPList(), nullptr);
	// The model no longer has the window's container.
	viplist.AddCreature(4, "Cid", true);
	viplist.UpdateContainer();

	// Without a model the window holds its covering row alone.
	game->SetVIPList(NULL);
	wnd = wnds->OpenWindow(WND_VIPLIST, game);
	ASSERT_NE(wnd, nullptr);
	ASSERT_EQ(Elements(wnd).size(), 1u);
	EXPECT_EQ(dynamic_cast<WindowElementVIP*>(Elements(wnd)[0])->GetCreatureID(), 0u);
}

// A second battle or VIP window (a script's openWindow) takes the model over whole:
// the first's rows go, since they read creatures only the model keeps track of; closing
// the first leaves the model with the second, and closing the second detaches it.
TEST_F(PanelsTest, ASecondListWindowTakesTheModelOverWhole) {
	struct Case {
		WINDOW_TYPE kind;
		std::function<void(uint32_t, const std::string&)> add;
		std::function<void(uint32_t)> remove;
		std::function<void()> update;
	};
	const Case cases[] = {
		{ WND_BATTLE,
			[&](uint32_t id, const std::string& name) { battle.AddCreature(NewCreature(id, name)); },
			[&](uint32_t id) {
				for (Creature* creature : battle.GetCreatures())
					if (creature->GetID() == id)
						battle.RemoveCreature(creature);
			},
			[&]() { LOCKCLASS lockClass(Windows::lockWindows); battle.UpdateContainer(); } },
		{ WND_VIPLIST,
			[&](uint32_t id, const std::string& name) { viplist.AddCreature(id, name, true); },
			[&](uint32_t id) { viplist.RemoveCreature(id); },
			[&]() { viplist.UpdateContainer(); } },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.kind);
		c.add(7, "Rat");
		Window* first = wnds->OpenWindow(c.kind, game);
		ASSERT_NE(first, nullptr);
		c.update();
		EXPECT_EQ(Names(&first->wndContainer), std::vector<std::string>({ "Rat" }));

		Window* second = wnds->OpenWindow(c.kind, game);
		ASSERT_NE(second, nullptr);
		EXPECT_TRUE(Names(&first->wndContainer).empty());
		EXPECT_EQ(Names(&second->wndContainer), std::vector<std::string>({ "Rat" }));

		wnds->KillWindow(first);
		c.remove(7);
		c.add(8, "Wolf");
		c.update();
		EXPECT_EQ(Names(&second->wndContainer), std::vector<std::string>({ "Wolf" }));

		wnds->KillWindow(second);
		c.update();
		c.remove(8);
	}
}

// The side windows that the keys open and close again (the soak run does this for an
// hour): after the first round, in which what is made once (a script, a cache) is made,
// every later round leaves as many objects, script handles and windows as it found.
TEST_F(PanelsTest, OpeningAndClosingTheSideWindowsKeepsNothing) {
	Bot bot;
	Mouse mouse;
	Keyboard keyboard;
	RealTime realTime;
	game->SetBot(&bot);
	game->SetMouse(&mouse);
	wnds->SetMouse(&mouse);
	// The controller lets go of the test's objects however the test ends.
	struct Release {
		Game* game;
		Windows* wnds;
		~Release() {
			wnds->CloseWindows(WND_ALL, true);
			wnds->SetMouse(NULL);
			game->SetMouse(NULL);
			game->SetBot(NULL);
		}
	} release = { game, wnds };
	const WINDOW_TYPE kinds[] = { WND_MINIMAP, WND_INVENTORY, WND_STATISTICS, WND_BATTLE, WND_VIPLIST, WND_BOT,
		WND_OLDHOTKEYS };

	struct Counts {
		size_t blocks;
		size_t handles;
		size_t windows;
	};
	auto count = [&]() {
		size_t blocks;
		{
			LOCKCLASS lockClass(Allocator::lockAllocator);
			blocks = Allocator::memoryMap.size();
		}
		return Counts{ blocks, LuaScript::GetHandlesCount(), wnds->GetWindowsList().size() };
	};
	// The key's toggle opens the window, and at its next press queues its close, which
	// the next pass of the window manager carries out.
	auto round = [&]() {
		for (WINDOW_TYPE kind : kinds) {
			game->onMakeAction(wnds, NULL, ACTION_OPENWINDOW, (void*)(uintptr_t)kind);
			if (!wnds->FindWindowA(kind))
				return false;
			game->onMakeAction(wnds, NULL, ACTION_OPENWINDOW, (void*)(uintptr_t)kind);
			wnds->Check(mouse, keyboard, realTime);
			if (wnds->FindWindowA(kind))
				return false;
		}
		return true;
	};

	ASSERT_TRUE(round());
	Counts before = count();
	for (int n = 0; n < 20; n++)
		ASSERT_TRUE(round()) << "round " << n;
	Counts after = count();
	EXPECT_EQ(after.blocks, before.blocks);
	EXPECT_EQ(after.handles, before.handles);
	EXPECT_EQ(after.windows, before.windows);
}

namespace {

class BattlePicture : public CataloguePicture {
protected:
	void SetUp() override {
		CataloguePicture::SetUp();
		if (HasFatalFailure())
			return;
		map = new(M_PLACE) Map();
		map->SetBattle(&battle);
		game->SetMap(map);
	}

	void TearDown() override {
		if (wnds)
			wnds->CloseWindows(WND_ALL, true);
		if (game)
			game->SetMap(NULL);
		delete_debug(map, M_PLACE);
		CataloguePicture::TearDown();
	}

	Battle battle;
	Map* map = nullptr;
};

}

// Two rows of creatures of one name look alike: the first is not cut at the top of the list.
TEST_P(BattlePicture, FirstRowIsDrawnAsWholeAsTheNext) {
	Creature first, second;
	first.SetID(0x40000001);
	second.SetID(0x40000002);
	for (Creature* creature : { &first, &second }) {
		creature->SetName("Bdgjq");
		creature->SetHealth(100);
		battle.AddCreature(creature);
	}
	Window* wnd = wnds->OpenWindow(WND_BATTLE, game);
	ASSERT_NE(wnd, nullptr);
	wnd->SetPosition(100, 100);
	DrawWindows();

	// The picture, the name and the health bar, left of the list's scroll bar.
	RECT list = ScreenRect(wnd->GetWindowContainer());
	int right = list.left + wnd->GetSize(true).x - 26;
	int differing = 0;
	int ink = 0;
	for (int y = list.top; y < list.top + 30; y++)
		for (int x = list.left; x < right; x++) {
			TestPixel a = At(x, y);
			TestPixel b = At(x, y + 30);
			differing += (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 30);
			ink += (b.r > 150 && b.g > 150 && b.b > 150);
		}
	EXPECT_GT(ink, 20);
	EXPECT_EQ(differing, 0);
	battle.ClearBattle();
}

INSTANTIATE_TEST_SUITE_P(Interfaces, BattlePicture, ::testing::Values(API_OPENGL, API_DIRECT3D), RendererTestName);
