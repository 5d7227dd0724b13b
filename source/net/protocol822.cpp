/*
 * Reports protocol version 822 and stops the receive loop on destruction.
 */
#include "net/protocol822.h"

#include "core/logger.h"
#include "world/outfit.h"

Protocol822::Protocol822(Game* game) : Protocol(game) { }

Protocol822::~Protocol822() {
	StopReceiveLoop();
}

int Protocol822::GetVersion() {
	return 822;
}
