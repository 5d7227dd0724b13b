#include "protocol822.h"

#include "logger.h"
#include "outfit.h"

Protocol822::Protocol822(Game* game) : Protocol(game) { }

Protocol822::~Protocol822() {
	StopReceiveLoop();
}

int Protocol822::GetVersion() {
	return 822;
}
