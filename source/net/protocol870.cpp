/*
 * Adapts speech to the 870 speak classes and sends outfits with a mount, leaving the common work
 * to shared helpers.
 */
#include "net/protocol870.h"

#include "core/logger.h"
#include "world/outfit.h"

Protocol870::Protocol870(Game* game) : Protocol860(game) { }

Protocol870::~Protocol870() {
	StopReceiveLoop();
}

int Protocol870::GetVersion() {
	return 870;
}

void Protocol870::SendSay(unsigned char speakClass, Channel* channel, std::string message) {
	// The 840 switch tests different constants, so the mapping is repeated here; unmatched classes
	// again stay SAY_NOTHING.
	SayPart part = SAY_NOTHING;
	switch (speakClass) {
		case SPEAK870_PRIVATE: case SPEAK870_PRIVATE_RED: part = SAY_RECEIVER; break;
		case SPEAK870_CHANNEL_Y: case SPEAK870_CHANNEL_W: case SPEAK870_CHANNEL_R1: case SPEAK870_CHANNEL_O: part = SAY_CHANNEL; break;
	}
	SendSayParts(speakClass, channel, message, part, "Protocol::SendSay()");
}

void Protocol870::SendSetOutfit(Outfit outfit) {
	LOCKCLASS lockClass(lockProtocol);
	NetworkMessage msg(GetVersion(), XTEAkey);
	msg.AddU8(0xD3);
	AddOutfit(msg, outfit);
	// The mount must follow the fields written by AddOutfit(), since call order sets the packet
	// layout.
	msg.AddU16(outfit.lookMount);
	msg.SendMessageA(&client, false);
}

void Protocol870::GetOutfit(NetworkMessage* msg, Outfit* outfit) {
	ReadOutfit(msg, outfit, true, "Protocol870::GetOutfit()");
}
