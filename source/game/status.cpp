#include "game/status.h"

Status::Status() : icons(0) { }

Status::~Status() { }

void Status::SetIcons(uint16_t icons) {
	this->icons = icons;
}

uint16_t Status::GetIcons() {
	return icons;
}

// Rebuilds the icons of the status window.
// Not built yet.
void Status::UpdateContainer() { }
