#include "battle.h"

#include <algorithm>

#include "creature.h"
#include "player.h"

MUTEX Battle::lockBattle;


// Not built yet.
void Battle::AddCreature(Creature* creature) {
	LOCKCLASS lockClass(lockBattle);
	if (!creature || creature->GetID() == Player::GetCreatureID())
		return;
	if (std::find(creatures.begin(), creatures.end(), creature) != creatures.end())
		return;
	creatures.push_back(creature);
}

// Not built yet.
void Battle::RemoveCreature(Creature* creature) {
	LOCKCLASS lockClass(lockBattle);
	if (!creature)
		return;
	creatures.remove(creature);
}

// Not built yet.
void Battle::ClearBattle() {
	LOCKCLASS lockClass(lockBattle);
	creatures.clear();
}

// Not built yet.
CreaturesList Battle::GetCreatures() {
	LOCKCLASS lockClass(lockBattle);
	return creatures;
}

// Not built yet.
void Battle::UpdateContainer() { }
