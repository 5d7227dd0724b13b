#include "net/protocol842.h"

#include "core/logger.h"
#include "world/outfit.h"

Protocol842::Protocol842(Game* game) : Protocol840(game) { }

Protocol842::~Protocol842() {
	StopReceiveLoop();
}

int Protocol842::GetVersion() {
	return 842;
}

bool Protocol842::LoginGame() {
	// From this version on the game server speaks first; its greeting is answered in the log-in.
	return LoginGamePacket(true, true);
}
