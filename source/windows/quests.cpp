// The quest log, the quest line and the spell list: what the server sent on request,
// rebuilt from the quest model (or the list handed over) each time it arrives.

#include "windows/catalogue.h"

#include <boost/bind/bind.hpp>

#include "core/allocator.h"
#include "game/questlog.h"

namespace {

// The quest log and the quest line both use this, each reading the section "MEMO" of its own
// layout.
WindowElementMemo* NewMemo(WindowLayout& layout) {
	WindowElementMemo* memo = layout.NewMemo("MEMO");
	memo->SetLocks(true, true);
	return memo;
}

}

Window* WindowCatalogue::OpenQuestsWindow(Windows* wnds, Game* game) {
	WindowLayout layout;
	Window* wnd = layout.OpenSized(wnds, WND_QUESTS, PLACE_DIFFERENCE, LIMIT_NO_HEIGHT, true);
	if (!wnd)
		return NULL;

	WindowElementMemo* memo = NewMemo(layout);
	QuestLog* questlog = game->GetQuestLog();
	if (questlog) {
		// The rows are made from a local copy, so a later change in the model does not reach a
		// window that is already open.
		QuestsMap quests = questlog->GetQuests();
		for (QuestsMap::iterator it = quests.begin(); it != quests.end(); ++it) {
			std::string state = GetText(it->second.completed ? "QUESTS_0" : "QUESTS_1");
			// The row holds only text and no quest ID, so its position, which follows the order of
			// the map, is what links it to a quest.
			memo->AddElement(TextString(it->second.name + " " + state, (unsigned char)215), true, false);
		}
	}

	WindowElementButton* show = layout.NewButton("BUTTON_SHOW", GetText("QUESTS_2"), ALIGN_H_RIGHT | ALIGN_V_BOTTOM);
	WindowElementButton* ok = layout.NewButton("BUTTON_OK", GetText("QUESTS_3"), ALIGN_H_RIGHT | ALIGN_V_BOTTOM);
	// The NULLs are cast because bind takes the type of each argument as it is given, and a bare
	// NULL would be stored as a number that does not convert to a pointer.
	Callback showLine = boost::bind(&Game::onQuestLog, game, wnds, (Window*)NULL, memo, (WindowElementMemo*)NULL,
		(WindowElementTextarea*)NULL);
	show->SetAction(showLine);
	ok->SetAction(boost::bind(&Game::onQuestLog, game, wnds, wnd, memo, (WindowElementMemo*)NULL, (WindowElementTextarea*)NULL));

	wnd->AddElement(memo);
	wnd->AddElement(show);
	wnd->AddElement(ok);
	// Executing the window runs the same callback as the show button; only the OK button passes
	// the window itself.
	wnd->AddExecuteFunction(showLine);
	wnds->AddWindow(wnd);
	return wnd;
}

Window* WindowCatalogue::OpenMissionsWindow(Windows* wnds, Game* game) {
	WindowLayout layout;
	Window* wnd = layout.OpenSized(wnds, WND_MISSIONS, PLACE_DIFFERENCE, LIMIT_NO_HEIGHT, true);
	if (!wnd)
		return NULL;

	WindowElementMemo* memo = NewMemo(layout);
	WindowElementTextarea* description = layout.NewField("TEXTAREA", 0, false, true);

	QuestLog* questlog = game->GetQuestLog();
	if (questlog) {
		// The list may be empty, and front() on an empty list is undefined, so the description
		// below falls back to an empty text.
		MissionsList missions = questlog->GetMissions();
		for (MissionsList::iterator it = missions.begin(); it != missions.end(); ++it)
			memo->AddElement(TextString(it->name, (unsigned char)215), true, false);
		// The first row starts chosen, and its description shown.
		description->SetText(missions.empty() ? std::string() : missions.front().description);
	}
	// The row is chosen before the memo gets its action, so this first choice cannot call
	// onQuestLog.
	memo->SetOption(0, false);

	WindowElementButton* ok = layout.NewButton("BUTTON_OK", GetText("MISSIONS_0"), ALIGN_H_RIGHT | ALIGN_V_BOTTOM);
	// Here the quest memo is NULL and the mission memo is given, the reverse of the quest log,
	// which lets one handler tell the two windows apart.
	memo->SetAction(boost::bind(&Game::onQuestLog, game, wnds, (Window*)NULL, (WindowElementMemo*)NULL, memo, description));
	ok->SetAction(boost::bind(&Game::onQuestLog, game, wnds, wnd, (WindowElementMemo*)NULL, memo, description));

	wnd->AddElement(memo);
	wnd->AddElement(description);
	wnd->AddElement(ok);
	wnds->AddWindow(wnd);
	return wnd;
}

Window* WindowCatalogue::OpenSpellsWindow(Windows* wnds, Game*, const SpellsList& spells) {
	WindowLayout layout;
	Window* wnd = layout.OpenSized(wnds, WND_SPELLS, PLACE_DIFFERENCE, LIMIT_NO_HEIGHT, true);
	if (!wnd)
		return NULL;

	// Only the font size, the border and the colour of the line are used, for every name.
	ElementINI line = WindowElement::GetElementINI(layout.ini, "TEXT");
	int i = 0;
	for (SpellsList::const_iterator it = spells.begin(); it != spells.end(); ++it, i++) {
		HotKey* record = new(M_PLACE) HotKey;
		record->keyChar = 0;
		record->text = it->second.first;
		record->itemID = 0;
		record->fluid = 0;
		record->spellID = it->first;
		record->mode = 1;
		record->itemContainer = NULL;

		WindowElementItemContainer* slot = new(M_PLACE) WindowElementItemContainer;
		slot->Create(0, 10, 32 * i + 10, 32, 32, NULL, layout.wndTemplate);
		slot->SetOwnHotKey(record);

		WindowElementText* name = new(M_PLACE) WindowElementText;
		// Row 2 has its slot at y = 74 and its name at 83. The name's x of 52 is the slot's 10 and
		// its width of 32, with a gap of 10.
		name->Create(0, 52, 32 * i + 19, 65535, layout.wndTemplate);
		if (line.fontSize >= 0)
			name->SetFontSize(line.fontSize);
		if (line.textBorder >= 0)
			name->SetBorder(line.textBorder);
		// A negative value means that the layout sets none; colorB alone decides for the whole
		// colour.
		if (line.colorB >= 0)
			name->SetColor(line.color.r, line.color.g, line.color.b, line.color.a);
		name->SetText(it->second.second);

		wnd->AddElement(slot);
		wnd->AddElement(name);
	}
	// The loop leaves i at the number of spells. Three give 116, which is 10 pixels above the
	// first slot and 10 below the last.
	wnd->SetIntSize(0, (unsigned short)(32 * i + 20));

	wnds->AddWindow(wnd);
	return wnd;
}
