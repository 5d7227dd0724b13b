#include "game/status.h"

Status::Status() { }

Status::~Status() { }

// Not built yet.
uint16_t Status::GetIcons() {
	return 0;
}
