/*
 * Reports version 860 and stops the receive loop on destruction.
 */
#include "net/protocol860.h"

#include "core/logger.h"
#include "world/outfit.h"

Protocol860::Protocol860(Game* game) : Protocol854(game) { }

Protocol860::~Protocol860() {
	StopReceiveLoop();
}

int Protocol860::GetVersion() {
	return 860;
}
