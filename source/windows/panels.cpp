// The side panels beside the inventory: the minimap with its floor and zoom buttons,
// the statistics, the battle list and the VIP list.

#include "windows/catalogue.h"

#include <algorithm>
#include <string>
#include <vector>

#include <boost/bind/bind.hpp>

#include "core/allocator.h"
#include "core/logger.h"
#include "core/typepointer.h"
#include "game/battle.h"
#include "game/viplist.h"
#include "world/map.h"
#include "world/minimap.h"
#include "world/player.h"

namespace {

// The column inside the hot-key bar at the right edge of the screen.
int RightColumn(Windows* wnds, Window* wnd) {
	// The result depends on the window's present width, so the window must have its size before
	// this is called. A screen 1280 wide with a margin of 40 and a panel of 200 gives x = 1040.
	return wnds->GetWindowSize().x - wnds->GetWindowMargin().y - wnd->GetSize().x;
}

void PlaceInColumn(Windows* wnds, Window* wnd) {
	POINT place = wnds->GetFixedOpenPosition(RightColumn(wnds, wnd), wnd);
	wnd->SetPosition(place.x, place.y);
}

// What every docked panel ends with: out of the links when it closes, listed, linked
// and remembered by the controller.
void Dock(Windows* wnds, Window* wnd, void (Game::*remember)(Window*), Game* game) {
	GUIManager* links = wnds->GetGUIManager();
	// The callback holds plain pointers to the links and the window, so both must still exist when
	// the window closes.
	wnd->AddCloseFunction(boost::bind(&GUIManager::RemoveWindow, links, wnd));
	wnds->AddWindow(wnd);
	links->AddWindow(wnd);
	(game->*remember)(wnd);
}

// The content of a list panel is as high as its model makes it.
void ListPanelSize(WindowLayout& layout, Window* wnd) {
	wnd->SetScrollAlwaysVisible(false, true);
	wnd->SetIntSize((unsigned short)layout.width, (unsigned short)layout.height);
	wnd->AdjustSize();
	// The outer width is known only after AdjustSize. It serves as both minimum and maximum, so
	// the player can change the height, from 64 upwards, but not the width.
	POINT size = wnd->GetSize();
	wnd->SetMinSize(size.x, 64);
	wnd->SetMaxSize(size.x, 65535);
	// The layout's height was needed only to size the window; the inner size is cleared again so
	// that it does not count as content before the model has any.
	wnd->SetIntSize(0, 0);
}

}

Window* WindowCatalogue::OpenMiniMapWindow(Windows* wnds, Game* game) {
	WindowLayout layout;
	if (!layout.Open(wnds, WND_MINIMAP))
		return NULL;
	int W = layout.width;
	int H = layout.height;

	Window* wnd = layout.NewWindow();
	SizeAndPlace(wnds, wnd, W, H, PLACE_OWN, LIMIT_OWN, true);
	// The column is worked out from the window's width, so this has to follow the sizing.
	PlaceInColumn(wnds, wnd);

	Map* map = game->GetMap();
	// Without a map the window still opens, with a view that has no minimap and buttons that have
	// no action.
	MiniMap* minimap = (map ? map->GetMiniMap() : NULL);
	// A "SIZE" under the buttons' 20 pixels leaves the view no room, not a wrapped width.
	int viewWidth = std::max(0, W - 20);
	int viewHeight = std::max(0, H - 20);
	int A = viewWidth / 2;
	// The three floor buttons share the height of the view. A height of 180 gives 60 each, at 0,
	// 60 and 120; a height of 100 gives 33 each, and the division leaves a pixel free at the
	// bottom.
	int B = viewHeight / 3;

	WindowElementMiniMap* view = new(M_PLACE) WindowElementMiniMap;
	view->Create(0, 0, 0, (unsigned short)viewWidth, (unsigned short)viewHeight, minimap, layout.wndTemplate);
	view->SetLocks(true, true);
	wnd->AddElement(view);

	struct ButtonLine {
		const char* key;
		int x, y, width, height;
		const char* text;
		boost::function<void()> action;
	};
	// The order counts, because the actions are assigned by index below: a line put in between
	// shifts those after it. The first three stand to the right of the view, the next two under
	// it, and the last fills the corner.
	std::vector<ButtonLine> lines = {
		{ "BUTTON_LEVELUP", viewWidth, 0, 20, B, "/\\", NULL },
		{ "BUTTON_RESETLEVEL", viewWidth, B, 20, B, "-", NULL },
		{ "BUTTON_LEVELDOWN", viewWidth, (2 * viewHeight) / 3, 20, B, "\\/", NULL },
		{ "BUTTON_ZOOMIN", 0, viewHeight, A, 20, "Zoom in", NULL },
		{ "BUTTON_ZOOMOUT", A, viewHeight, A, 20, "Zoom out", NULL },
		{ "BUTTON_RESET", viewWidth, viewHeight, 20, 20, "X", NULL },
	};
	if (map) {
		lines[0].action = boost::bind(&Map::MoveMiniMapLevel, map, (int8_t)-1);
		lines[1].action = boost::bind(&Map::ResetMiniMapLevel, map);
		lines[2].action = boost::bind(&Map::MoveMiniMapLevel, map, (int8_t)1);
		// The two zoom factors are reciprocals, 1.25 * 0.8 = 1, so they describe opposite steps of
		// the same size.
		lines[3].action = boost::bind(&Map::ChangeMiniMapZoom, map, 1.25f);
		lines[4].action = boost::bind(&Map::ChangeMiniMapZoom, map, 0.8f);
		lines[5].action = boost::bind(&Map::ResetMiniMapZoom, map);
	}
	for (const ButtonLine& line : lines) {
		WindowElementButton* button = new(M_PLACE) WindowElementButton;
		button->Create(0, BUTTON_NORMAL, line.x, line.y, (unsigned short)line.width, (unsigned short)line.height,
			layout.wndTemplate);
		button->ApplyElementINI(layout.ini, line.key);
		button->SetText(line.text);
		// Without a map the action is an empty boost::function, and calling one throws, so it is
		// not given to the button.
		if (line.action)
			button->SetAction(line.action);
		wnd->AddElement(button);
	}

	Dock(wnds, wnd, &Game::SetWindowMiniMap, game);
	return wnd;
}

Window* WindowCatalogue::OpenStatisticsWindow(Windows* wnds, Game* game) {
	WindowLayout layout;
	if (!layout.Open(wnds, WND_STATISTICS))
		return NULL;
	Player* player = game->GetPlayer();
	if (!player) {
		Logger::AddLog("Windows::OpenWindow()", "The statistics need a player", LOG_WARNING);
		return NULL;
	}
	// The elements below keep the addresses of these fields and not their values, so the
	// statistics must outlive the window.
	Statistics* stats = player->GetStatistics();
	int W = layout.width;
	int H = layout.height;
	WindowTemplate* tpl = layout.wndTemplate;

	Window* wnd = layout.NewWindow();
	wnd->SetScrollAlwaysVisible(false, true);

	// Both helpers place their element at y and then move it on by step, so the order of the calls
	// is the order on the screen. Experience stands at 5, level at 17, its bar at 31 and the magic
	// level at 46.
	int y = 5;
	auto text = [&](const char* key, const char* textKey, TypePointer value, int step) {
		WindowElementText* element = new(M_PLACE) WindowElementText;
		element->Create(0, 5, y, W - 10, tpl);
		element->ApplyElementINI(layout.ini, key);
		element->SetValuePtr(value);
		element->SetText(GetText(textKey));
		y += step;
		return element;
	};
	auto bar = [&](const std::string& key, TypePointer value, COLOR color, int step) {
		WindowElementSkillBar* element = new(M_PLACE) WindowElementSkillBar;
		element->Create(0, 10, y, W - 20, 10, value, tpl);
		element->SetColor(color.r, color.g, color.b, color.a);
		element->ApplyElementINI(layout.ini, key);
		y += step;
		return element;
	};

	std::vector<WindowElement*> rows;
	// The type name has to match the field it points to: it is a string, so the compiler will not
	// notice when a field changes its type.
	rows.push_back(text("TEXT_EXPERIENCE", "STATISTICS_0", TypePointer("uint64", &stats->experience), 12));
	rows.push_back(text("TEXT_LEVEL", "STATISTICS_1", TypePointer("uint16", &stats->level), 14));
	rows.push_back(bar("BAR_LEVEL", TypePointer("uint8", &stats->level_p), COLOR(1.0f, 0.0f, 0.0f, 1.0f), 15));
	rows.push_back(text("TEXT_MAGICLEVEL", "STATISTICS_2", TypePointer("uint16", &stats->magicLevel), 14));
	rows.push_back(bar("BAR_MAGICLEVEL", TypePointer("uint8", &stats->magicLevel_p), COLOR(0.0f, 0.5f, 1.0f, 1.0f), 15));
	rows.push_back(text("TEXT_HEALTH", "STATISTICS_3", TypePointer("uint16", &stats->health), 12));
	rows.push_back(text("TEXT_MANA", "STATISTICS_4", TypePointer("uint16", &stats->mana), 17));
	rows.push_back(text("TEXT_CAPACITY", "STATISTICS_5", TypePointer("float", &stats->capacity), 12));
	rows.push_back(text("TEXT_SOUL", "STATISTICS_6", TypePointer("uint8", &stats->soul), 12));

	// The stamina is kept in minutes and shown as hours and minutes.
	WindowElementText* stamina = new(M_PLACE) WindowElementText;
	stamina->Create(0, 5, y, W - 10, tpl);
	stamina->ApplyElementINI(layout.ini, "TEXT_STAMINA");
	// This row is built by hand and not with the text helper because the flag has to be set before
	// the value and the text. A value of 150 stands for 2 hours and 30 minutes.
	stamina->SetFlags(FLAG_TEXTTIME);
	stamina->SetValuePtr(TypePointer("uint16", &stats->stamina));
	stamina->SetText(GetText("STATISTICS_7"));
	y += 14;
	rows.push_back(stamina);
	WindowElementSkillBar* staminaBar = bar("BAR_STAMINA", TypePointer("uint16", &stats->stamina),
		COLOR(1.0f, 0.7f, 0.0f, 1.0f), 20);
	// This bar counts minutes, so it gets a maximum of its own: 3360 minutes are 56 hours, and
	// 1680 fill half of it.
	staminaBar->SetMaxValue(3360.0f);
	rows.push_back(staminaBar);

	for (WindowElement* row : rows)
		wnd->AddElement(row);

	for (int n = 1; n <= 7; n++) {
		std::string number = std::to_string(n);
		// The keys count from 1 and the arrays from 0, so TEXT_SKILL_1 shows skill[0]. The joined
		// strings are temporaries that live to the end of this statement, long enough for the
		// call.
		WindowElementText* skill = text(("TEXT_SKILL_" + number).c_str(), ("STATISTICS_SKILL" + number).c_str(),
			TypePointer("uint8", &stats->skill[n - 1]), 14);
		WindowElementSkillBar* skillBar = bar("BAR_SKILL_" + number, TypePointer("uint8", &stats->skill_p[n - 1]),
			COLOR(0.0f, 1.0f, 0.0f, 1.0f), 15);
		wnd->AddElement(skill);
		wnd->AddElement(skillBar);
	}

	// y is now the height of the whole content. The width is fixed; the height runs from
	// the layout's to the whole content.
	int content = y;
	// The window is sized three times, because the outer size for a given content is known only
	// after AdjustSize. This first pass, with the layout's height, gives the minimum.
	wnd->SetIntSize((unsigned short)W, (unsigned short)H);
	wnd->AdjustSize();
	POINT size = wnd->GetSize();
	wnd->SetMinSize(size.x, size.y);
	// The second pass, with the height of all rows, gives the maximum, so the window cannot be
	// pulled out beyond its last row.
	wnd->SetIntSize((unsigned short)W, (unsigned short)content);
	wnd->AdjustSize();
	size = wnd->GetSize();
	wnd->SetMaxSize(size.x, size.y);
	// The third pass brings the window back to the layout's height, at which it opens.
	wnd->SetIntSize((unsigned short)W, (unsigned short)H);
	wnd->AdjustSize();
	// The inner height is set to the whole content once more, this time without AdjustSize, so the
	// window keeps its height and the rows that do not fit are reached by scrolling.
	wnd->SetIntSize((unsigned short)W, (unsigned short)content);

	PlaceInColumn(wnds, wnd);
	Dock(wnds, wnd, &Game::SetWindowStatistics, game);
	return wnd;
}

Window* WindowCatalogue::OpenBattleWindow(Windows* wnds, Game* game) {
	WindowLayout layout;
	if (!layout.Open(wnds, WND_BATTLE))
		return NULL;

	Window* wnd = layout.NewWindow();
	ListPanelSize(layout, wnd);

	Map* map = game->GetMap();
	// The cast gives NULL when the map's battle object is not a Battle, so the pointer can be null
	// here even with a map.
	Battle* battle = (map ? dynamic_cast<Battle*>(map->GetBattle()) : NULL);
	ShowModelIn(wnd, wnd->GetWindowContainer(), battle);

	PlaceInColumn(wnds, wnd);
	Dock(wnds, wnd, &Game::SetWindowBattle, game);
	return wnd;
}

Window* WindowCatalogue::OpenVIPListWindow(Windows* wnds, Game* game) {
	WindowLayout layout;
	if (!layout.Open(wnds, WND_VIPLIST))
		return NULL;

	Window* wnd = layout.NewWindow();
	ListPanelSize(layout, wnd);

	VIPList* viplist = game->GetVIPList();
	// The whole list answers a right click on its empty part with adding a VIP.
	WindowElementVIP* all = new(M_PLACE) WindowElementVIP;
	all->Create(0, 5, 0, 65535, 65535, false, false, layout.wndTemplate);
	all->SetVIPList(viplist);
	// The ID 0 marks the element as standing for no single entry of the list.
	all->SetCreatureID(0);
	// It is added before the model is shown in the same window, so it comes ahead of the entries.
	wnd->AddElement(all);

	ShowModelIn(wnd, wnd->GetWindowContainer(), viplist);

	PlaceInColumn(wnds, wnd);
	Dock(wnds, wnd, &Game::SetWindowVIPList, game);
	return wnd;
}
