/*
 * Keeps a channel's id and name; a default-made channel has id 0 and an empty name.
 */
#include "channel.h"

Channel::Channel() : id(0) { }

Channel::Channel(uint16_t id, std::string name) : id(id), name(name) { }

uint16_t Channel::GetID() {
	return id;
}

void Channel::SetName(std::string name) {
	this->name = name;
}

std::string Channel::GetName() {
	return name;
}

// Not built yet.
void Channel::ClearChannels() { }
