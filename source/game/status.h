#ifndef __STATUS_H_
#define __STATUS_H_

#include <cstdint>

// The player's status icons.
class Status {
public:
	Status();
	~Status();

	uint16_t GetIcons();
};

#endif
