#ifndef __STATUS_H_
#define __STATUS_H_

#include <cstdint>

// The player's condition icons, a set of PlayerIcons bits, and their view.
class Status {
private:
	uint16_t icons;

public:
	Status();
	~Status();

	void SetIcons(uint16_t icons);
	uint16_t GetIcons();

	void UpdateContainer();
};

#endif
