#ifndef __BATTLE_H_
#define __BATTLE_H_

#include <list>

#include "const.h"

class Creature;

typedef std::list<Creature*> CreaturesList;

// The creatures in view other than the player's own; it owns none of them.
class Battle {
private:
	CreaturesList creatures;

public:
	static MUTEX lockBattle;

public:
	void AddCreature(Creature* creature);
	void RemoveCreature(Creature* creature);
	void ClearBattle();
	CreaturesList GetCreatures();

	void UpdateContainer();
};

#endif
