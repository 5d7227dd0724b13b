/*
 * Reports version 854 and selects how creatures are read.
 */
#include "net/protocol854.h"

#include "core/logger.h"
#include "world/outfit.h"

Protocol854::Protocol854(Game* game) : Protocol850(game) { }

Protocol854::~Protocol854() {
	StopReceiveLoop();
}

int Protocol854::GetVersion() {
	return 854;
}

// Only the first of the two flags is on; Protocol910 turns on both.
void Protocol854::GetCreature(NetworkMessage* msg, Creature*& creature, bool known) {
	ReadCreature(msg, creature, known, true, false, "Protocol854::GetCreature()");
}
