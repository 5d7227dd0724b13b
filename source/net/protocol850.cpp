/*
 * Extends 842 with a violation handler that stores nothing.
 */
#include "net/protocol850.h"

#include "core/logger.h"
#include "world/outfit.h"

Protocol850::Protocol850(Game* game) : Protocol842(game) { }

Protocol850::~Protocol850() {
	StopReceiveLoop();
}

int Protocol850::GetVersion() {
	return 850;
}

void Protocol850::ParseViolation(NetworkMessage* msg) {
	PacketReader r(msg);
	// Moves past a fixed length, then has the reader checked.
	r.Skip(20);
	TooShort(r, "Protocol850::ParseViolation()");
}
