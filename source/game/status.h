#ifndef __STATUS_H_
#define __STATUS_H_

#include <cstdint>

class WindowElementContainer;

// The player's condition icons, a set of PlayerIcons bits, and their view.
class Status {
private:
	uint16_t icons;
	// The status bar's condition area while the bar is open; not owned.
	WindowElementContainer* container;

public:
	Status();
	~Status();

	void SetIcons(uint16_t icons);
	uint16_t GetIcons();

	void SetContainer(WindowElementContainer* container);
	void UpdateContainer();
};

#endif
