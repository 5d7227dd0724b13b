#ifndef __BATTLE_H_
#define __BATTLE_H_

#include <list>
#include <unordered_map>

#include "media/ad2d.h"
#include "core/const.h"
#include "gui/model_view.h"
#include "world/map.h"

class Creature;
class WindowElementContainer;

typedef std::list<Creature*> CreaturesList;

// The creatures in view other than the player's own; it owns none of them. The
// map keeps it up to date through BattleList.
class Battle : public BattleList {
private:
	ModelView view;
	CreaturesList battle;
	// Where each creature stands in the list: the map fills the list one creature at a time,
	// thousands of them after a frame of creatures, and each is looked for first.
	std::unordered_map<Creature*, CreaturesList::iterator> places;

public:
	// Pixels above the first row of the list.
	static const int ROW_MARGIN = 2;

	static MUTEX lockBattle;

public:
	Battle();
	~Battle();

	void AddCreature(Creature* creature) override;
	void RemoveCreature(Creature* creature) override;
	Creature* GetCreature(int number);
	CreaturesList GetCreatures() override;
	void ClearBattle() override;
	int GetSize();

	// The window's container takes the list over; the caller holds Windows::lockWindows.
	void SetContainer(WindowElementContainer* container);
	// A closing window lets go of the list only while it still shows it.
	void ReleaseContainer(uint32_t containerID);
	// The caller holds Windows::lockWindows already.
	void UpdateContainer() override;

	// The health bar's colour: green at full health, orange at half, dark red at none.
	static COLOR GetBarColor(uint8_t* health);
};

#endif
