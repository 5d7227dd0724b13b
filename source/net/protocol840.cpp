/*
 * Adapts log-in, speech and shop purchases to version 840, mostly by choosing arguments for shared
 * helpers.
 */
#include "net/protocol840.h"

#include "core/logger.h"
#include "world/outfit.h"

Protocol840::Protocol840(Game* game) : Protocol822(game) { }

Protocol840::~Protocol840() {
	// The Protocol822 destructor calls this again, so stopping must tolerate repeats.
	StopReceiveLoop();
}

int Protocol840::GetVersion() {
	return 840;
}

bool Protocol840::LoginServer() {
	return LoginServerPacket(true);
}

bool Protocol840::LoginGame() {
	return LoginGamePacket(true, false);
}

void Protocol840::SendSay(unsigned char speakClass, Channel* channel, std::string message) {
	// Speak classes not listed below keep SAY_NOTHING, so neither receiver nor channel is
	// selected.
	SayPart part = SAY_NOTHING;
	switch (speakClass) {
		case SPEAK840_PRIVATE: case SPEAK840_PRIVATE_RED: part = SAY_RECEIVER; break;
		case SPEAK840_CHANNEL_Y: case SPEAK840_CHANNEL_W: case SPEAK840_CHANNEL_R1: case SPEAK840_CHANNEL_O: part = SAY_CHANNEL; break;
	}
	SendSayParts(speakClass, channel, message, part, "Protocol::SendSay()");
}

void Protocol840::SendPurchaseShop(unsigned short itemID, unsigned char type, unsigned char count, bool ignoreCap, bool inBackpack) {
	LOCKCLASS lockClass(lockProtocol);
	// GetVersion() is virtual: a Protocol870 object inheriting this method passes 870 here, not
	// 840.
	NetworkMessage msg(GetVersion(), XTEAkey);
	msg.AddU8(0x7A);
	msg.AddU16(itemID);
	msg.AddU8(type);
	msg.AddU8(count);
	msg.AddU8(ignoreCap ? 1 : 0);
	msg.AddU8(inBackpack ? 1 : 0);
	msg.SendMessageA(&client, false);
}
