#include "game/status.h"

#include <cstddef>

Status::Status() : icons(0), container(NULL) { }

Status::~Status() { }

void Status::SetIcons(uint16_t icons) {
	this->icons = icons;
}

uint16_t Status::GetIcons() {
	return icons;
}

void Status::SetContainer(WindowElementContainer* container) {
	this->container = container;
}

// Rebuilds the icons of the status window.
// Not built yet.
void Status::UpdateContainer() { }
