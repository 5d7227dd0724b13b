#include "game/battle.h"

#include <algorithm>

#include <boost/bind/bind.hpp>

#include "core/allocator.h"
#include "world/creature.h"
#include "media/icons.h"
#include "world/player.h"
#include "core/typepointer.h"
#include "gui/window.h"

MUTEX Battle::lockBattle;


Battle::Battle() { }

Battle::~Battle() {
	LOCKCLASS lockClass(lockBattle);
	battle.clear();
	places.clear();
}

void Battle::AddCreature(Creature* creature) {
	LOCKCLASS lockClass(lockBattle);
	if (!creature || creature->GetID() == Player::GetCreatureID())
		return;
	if (places.count(creature))
		return;
	places[creature] = battle.insert(battle.end(), creature);
}

void Battle::RemoveCreature(Creature* creature) {
	LOCKCLASS lockClass(lockBattle);
	if (!creature || creature->GetID() == Player::GetCreatureID())
		return;
	std::unordered_map<Creature*, CreaturesList::iterator>::iterator place = places.find(creature);
	if (place == places.end())
		return;
	battle.erase(place->second);
	places.erase(place);
}

Creature* Battle::GetCreature(int number) {
	LOCKCLASS lockClass(lockBattle);
	if (number < 0 || number >= (int)battle.size())
		return NULL;
	CreaturesList::iterator it = battle.begin();
	std::advance(it, number);
	return *it;
}

CreaturesList Battle::GetCreatures() {
	LOCKCLASS lockClass(lockBattle);
	return battle;
}

void Battle::ClearBattle() {
	LOCKCLASS lockClass(lockBattle);
	battle.clear();
	places.clear();
}

int Battle::GetSize() {
	LOCKCLASS lockClass(lockBattle);
	return (int)battle.size();
}

void Battle::SetContainer(WindowElementContainer* container) {
	view.AttachLocked(lockBattle, container);
}

void Battle::ReleaseContainer(uint32_t containerID) {
	view.ReleaseLocked(lockBattle, containerID);
}

COLOR Battle::GetBarColor(uint8_t* health) {
	float a = (health ? *health : 0) / 100.0f;
	float red = a < 0.5f ? 0.3f + 1.4f * a : 2.0f - 2.0f * a;
	return COLOR(red, a, 0.0f, 1.0f);
}

void Battle::UpdateContainer() {
	LOCKCLASS lockClass(lockBattle);
	Window* window = NULL;
	WindowTemplate* wndTemplate = NULL;
	WindowElementContainer* container = view.Clean(window, wndTemplate);
	if (!container)
		return;

	int W = 0;
	if (window)
		W = window->GetSize(true).x;
	else
		W = container->GetSize().x;

	// A window narrower than the bar's margins would wrap its width round.
	int barWidth = W > 51 ? W - 51 : 0;

	// The first row keeps off the list's top edge: the picture's frame and the name's outline
	// reach above the row.
	int y = ROW_MARGIN;
	// The list's inner height is a 16-bit size: a row of 30 pixels that would end past it
	// is not made, as it could not be scrolled to.
	for (CreaturesList::iterator it = battle.begin(); it != battle.end() && y + 30 <= 0xFFFF; it++) {
		Creature* creature = *it;

		// The picture draws a copy of its own, standing still and facing the viewer.
		Creature* copy = new(M_PLACE) Creature(creature);
		copy->SetDirection(SOUTH);
		copy->SetStep(0.0f);
		WindowElementItemContainer* picture = new(M_PLACE) WindowElementItemContainer;
		picture->Create(0, 5, y, 20, 20, NULL, wndTemplate);
		picture->SetCreature(copy);

		int x = 25;
		AD2D_Image* image = NULL;
		if (creature->GetSkull() != 0 && (image = Icons::GetSkullIcon(creature->GetSkull()))) {
			WindowElementImage* skull = new(M_PLACE) WindowElementImage;
			skull->Create(0, x, y, 12, 12, image, wndTemplate);
			container->AddElement(skull);
			x += 14;
		}
		if (creature->GetShield() != 0 && (image = Icons::GetShieldIcon(creature->GetShield()))) {
			WindowElementImage* shield = new(M_PLACE) WindowElementImage;
			shield->Create(0, x, y, 12, 12, image, wndTemplate);
			container->AddElement(shield);
			x += 14;
		}

		WindowElementText* name = new(M_PLACE) WindowElementText;
		name->Create(0, x, y, 65535, wndTemplate);
		name->SetText(creature->GetName());
		name->SetColor(0.8f, 0.8f, 0.8f, 1.0f);
		name->SetBorder(1);

		y += 15;
		// The bar reads the live health byte on every draw.
		WindowElementSkillBar* bar = new(M_PLACE) WindowElementSkillBar;
		bar->Create(0, 25, y, barWidth, 5, TypePointer("uint8", creature->GetHealthPtr()), wndTemplate);
		bar->SetColor(ColorFunction(boost::bind(&Battle::GetBarColor, creature->GetHealthPtr())));
		bar->SetLocks(true, false);

		y += 15;
		WindowElementBattle* row = new(M_PLACE) WindowElementBattle;
		row->Create(0, 0, y - 30, W, 30, false, false, wndTemplate);
		row->SetCreatureID(creature->GetID());
		row->SetLocks(true, false);

		container->AddElement(picture);
		container->AddElement(name);
		container->AddElement(bar);
		container->AddElement(row);
	}

	container->SetIntSize(0, battle.empty() ? 0 : y);
}
