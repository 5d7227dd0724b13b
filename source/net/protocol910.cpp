/*
 * Adapts speech, thing and creature reading to version 910 by passing its own flags and message
 * parts to shared helpers.
 */
#include "net/protocol910.h"

#include "core/logger.h"
#include "world/outfit.h"

Protocol910::Protocol910(Game* game) : Protocol870(game) { }

Protocol910::~Protocol910() {
	StopReceiveLoop();
}

int Protocol910::GetVersion() {
	return 910;
}

void Protocol910::SendSay(unsigned char speakClass, Channel* channel, std::string message) {
	SayPart part = SAY_NOTHING;
	// FROM and TO forms are treated alike: SPEAK910_PRIVATE_FROM and SPEAK910_PRIVATE_TO both give
	// SAY_RECEIVER, while an unlisted class stays SAY_NOTHING.
	switch (speakClass) {
		case SPEAK910_PRIVATE_FROM: case SPEAK910_PRIVATE_TO: case SPEAK910_PRIVATE_RED_FROM: case SPEAK910_PRIVATE_RED_TO:
			part = SAY_RECEIVER;
			break;
		case SPEAK910_CHANNEL_Y: case SPEAK910_CHANNEL_O: case SPEAK910_CHANNEL_R1: case SPEAK910_CHANNEL_W:
			part = SAY_CHANNEL;
			break;
	}
	SendSayParts(speakClass, channel, message, part, "Protocol910::SendSay()");
}

// Both thing and skip are references, so the helper can change the caller's variables directly.
void Protocol910::GetThing(NetworkMessage* msg, Thing*& thing, int& skip) {
	ReadThing(msg, thing, skip, true, "Protocol910::GetThing()");
}

// A filler entry inside a tile is passed over; only a real end marker closes the square.
bool Protocol910::FillerEntries() {
	return true;
}

void Protocol910::GetCreature(NetworkMessage* msg, Creature*& creature, bool known) {
	ReadCreature(msg, creature, known, true, true, "Protocol910::GetCreature()");
}
