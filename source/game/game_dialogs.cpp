// The callbacks of the outfit and quest-log dialogs (the add-VIP, trade and text
// dialogs' are with the console's and the trade windows'). A callback handed its
// dialog closes it; one bound without the window leaves the dialog open.

#include "game/game.h"

#include <vector>

#include "core/allocator.h"
#include "game/questlog.h"
#include "gui/window.h"
#include "world/creature.h"
#include "world/outfit.h"

namespace {

// The entry a scroll bar's bound index chooses; null without one.
OutfitType* ChosenEntry(WindowElementScrollBar* slider, std::vector<OutfitType>* list) {
	if (!slider || !list)
		return NULL;
	uint8_t* index = (uint8_t*)slider->GetValuePtr().ptr;
	if (!index || *index >= list->size())
		return NULL;
	return &(*list)[*index];
}

uint8_t* ColorOf(Outfit& outfit, int part) {
	switch (part) {
		case 0: return &outfit.lookHead;
		case 1: return &outfit.lookBody;
		case 2: return &outfit.lookLegs;
		default: return &outfit.lookFeet;
	}
}

}

void Game::onChangeOutfit(Windows*, Window* wnd, uint8_t action, std::vector<void*> pointers) {
	LOCKCLASS lockClass(lockGame);

	auto at = [&pointers](size_t i) { return (i < pointers.size() ? pointers[i] : NULL); };

	if (action == 0) {
		WindowElementScrollBar* slider = (WindowElementScrollBar*)at(0);
		WindowElementText* text = (WindowElementText*)at(1);
		Creature* creature = (Creature*)at(2);
		OutfitType* entry = ChosenEntry(slider, (std::vector<OutfitType>*)at(3));
		if (!creature || !entry)
			return;
		Outfit outfit = creature->GetOutfit();
		outfit.lookType = entry->lookType;
		if (text)
			text->SetText(entry->name);
		// Only the addons the outfit has can be worn, whatever boxes stay checked.
		uint8_t addons = 0;
		for (int k = 0; k < 3; k++) {
			WindowElementCheckBox* box = (WindowElementCheckBox*)at(4 + k);
			uint8_t bit = (uint8_t)(1 << k);
			bool allowed = (entry->lookAddons & bit) != 0;
			if (box) {
				box->SetEnabled(allowed);
				if (allowed && box->GetState())
					addons |= bit;
			}
		}
		outfit.lookAddons = addons;
		creature->SetOutfit(outfit);
	}
	else if (action == 1) {
		WindowElementScrollBar* slider = (WindowElementScrollBar*)at(0);
		WindowElementText* text = (WindowElementText*)at(1);
		Creature* mount = (Creature*)at(2);
		OutfitType* entry = ChosenEntry(slider, (std::vector<OutfitType>*)at(3));
		if (!mount || !entry)
			return;
		Outfit outfit = mount->GetOutfit();
		outfit.lookType = entry->lookType;
		outfit.lookAddons = entry->lookAddons;
		mount->SetOutfit(outfit);
		if (text)
			text->SetText(entry->name);
	}
	else if (action == 2) {
		Creature* creature = (Creature*)at(3);
		if (!creature)
			return;
		Outfit outfit = creature->GetOutfit();
		outfit.lookAddons = 0;
		for (int k = 0; k < 3; k++) {
			WindowElementCheckBox* box = (WindowElementCheckBox*)at(k);
			if (box && box->GetState())
				outfit.lookAddons |= (uint8_t)(1 << k);
		}
		creature->SetOutfit(outfit);
	}
	else if (action >= 16 && action <= 20) {
		WindowElementColorMap* grid = (WindowElementColorMap*)at(0);
		Creature* creature = (Creature*)at(5);
		if (action == 16) {
			if (!grid || !creature)
				return;
			Outfit outfit = creature->GetOutfit();
			for (int part = 0; part < 4; part++) {
				WindowElementButton* button = (WindowElementButton*)at(1 + part);
				if (button && button->GetPressed()) {
					*ColorOf(outfit, part) = grid->GetIndex();
					break;
				}
			}
			creature->SetOutfit(outfit);
			return;
		}
		// The four part buttons act as one choice, whatever the click did to the switch.
		int chosen = action - 17;
		for (int part = 0; part < 4; part++) {
			WindowElementButton* button = (WindowElementButton*)at(1 + part);
			if (button)
				button->SetPressed(part == chosen);
		}
		if (grid && creature) {
			Outfit outfit = creature->GetOutfit();
			grid->SetIndex(*ColorOf(outfit, chosen));
		}
	}
	else if (action == 254) {
		if (wnd)
			wnd->SetAction(ACT_CLOSE);
		Creature* creature = (Creature*)at(0);
		Creature* mount = (Creature*)at(1);
		if (!creature)
			return;
		Outfit outfit = creature->GetOutfit();
		if (mount)
			outfit.lookMount = mount->GetOutfit().lookType;
		PlayerSetOutfit(outfit);
	}
	else if (action == 255) {
		// The index cells and the lists belong to the dialog; the sliders lose their
		// cells first, so that nothing reads them once they are gone.
		for (size_t i = 0; i < 2; i++) {
			WindowElementScrollBar* slider = (WindowElementScrollBar*)at(i);
			if (!slider)
				continue;
			uint8_t* index = (uint8_t*)slider->GetValuePtr().ptr;
			slider->SetValuePtr(TypePointer());
			if (index)
				delete_debug(index, M_PLACE);
		}
		for (size_t i = 2; i < 4; i++) {
			std::vector<OutfitType>* list = (std::vector<OutfitType>*)at(i);
			if (list)
				delete_debug(list, M_PLACE);
		}
	}
}

void Game::onQuestLog(Windows*, Window* wnd, WindowElementMemo* memo1, WindowElementMemo* memo2,
	WindowElementTextarea* textarea)
{
	LOCKCLASS lockClass(lockGame);

	if (wnd) {
		wnd->SetAction(ACT_CLOSE);
		return;
	}
	if (memo1 && memo1->GetOptionsSize() > 0 && questlog) {
		// The server answers with the quest line's missions.
		std::pair<uint16_t, Quest> quest = questlog->GetQuestByNumber(memo1->GetOption());
		PlayerRequestQuestLine(quest.first);
	}
	if (textarea && memo2 && memo2->GetOptionsSize() > 0 && questlog) {
		Mission mission = questlog->GetMissionByNumber(memo2->GetOption());
		textarea->SetText(mission.description);
	}
}
