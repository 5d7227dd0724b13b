#ifndef __STATUS_H_
#define __STATUS_H_

#include <cstdint>
#include <map>
#include <utility>

#include "core/const.h"
#include "core/realtime.h"
#include "gui/model_view.h"

class WindowElementContainer;

// The condition bits of the player. The condition of bit k has the number k + 1,
// which is also the number of its icon and of its entry in the periods packet.
enum PlayerIcons {
	ICON_NONE = 0,
	ICON_POISON = 1,
	ICON_BURN = 2,
	ICON_ENERGY = 4,
	ICON_DRUNK = 8,
	ICON_MANASHIELD = 16,
	ICON_PARALYZE = 32,
	ICON_HASTE = 64,
	ICON_SWORDS = 128,
	ICON_DROWNING = 256,
	ICON_FREEZING = 512,
	ICON_DAZZLED = 1024,
	ICON_CURSED = 2048,
	ICON_PARTY_BUFF = 4096,
	ICON_PZBLOCK = 8192,
	ICON_PZ = 16384,
};

// Condition number to (cast time on the frame clock, period), both in milliseconds.
typedef std::map<uint8_t, std::pair<time_lt, uint32_t> > StatusTimes;

// The player's conditions and how long each runs, shown as a column of icons with
// their remaining time at the bottom of the status bar.
class Status {
private:
	// The status bar's condition area while the bar is open; not owned.
	ModelView view;
	uint16_t icons;
	StatusTimes times;

public:
	static MUTEX lockStatus;

public:
	Status();
	~Status();

	void SetIcons(uint16_t icons);
	uint16_t GetIcons();

	// Starts the timer of a condition now, unless the running one ends within a second
	// of the new end: the server repeats the periods, and a repeat must not restart it.
	void SetPeriod(uint8_t number, uint32_t period);
	// The stored timer of a condition; (0, 0) when it has none.
	std::pair<time_lt, uint32_t> GetPeriod(uint8_t number);

	// The window's container takes the icons over, the one before is emptied.
	void SetContainer(WindowElementContainer* container);
	// A closing window lets go of the icons only while it still shows them.
	void ReleaseContainer(uint32_t containerID);
	// One icon per condition bit, lowest bit at the top, in a column that ends at the
	// bottom of the window's content.
	void UpdateContainer();
};

#endif
