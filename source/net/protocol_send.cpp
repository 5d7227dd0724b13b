// The packets the client sends while the player is in the game.

#include "net/protocol.h"

#include "game/channel.h"
#include "core/logger.h"
#include "world/outfit.h"

// ---- Client packets ----

void Protocol::AddPosition(NetworkMessage& msg, Position pos) {
	// The casts keep the low 16 bits of x and y, so a position takes five bytes: two for x, two
	// for y and one for z.
	msg.AddU16((uint16_t)pos.x);
	msg.AddU16((uint16_t)pos.y);
	msg.AddU8(pos.z);
}

// Sends a message whose whole body is the opcode, for the requests that carry no fields. It takes
// lockProtocol itself and holds it from building the message until it is sent, so callers such as
// SendWalk don't lock first.
void Protocol::SendOpcode(unsigned char opcode) {
	LOCKCLASS lockClass(lockProtocol);
	NetworkMessage msg(GetVersion(), XTEAkey);
	msg.AddU8(opcode);
	msg.SendMessageA(&client, false);
}

// The codes run counter-clockwise from east: 1 east, 2 northeast, 3 north, round to 8 southeast.
// They are unrelated to the opcodes SendWalk uses for the same directions.
static uint8_t AutoWalkCode(Direction direction) {
	switch (direction) {
		case NORTH: return 3;
		case EAST: return 1;
		case SOUTH: return 7;
		case WEST: return 5;
		case NORTHWEST: return 4;
		case NORTHEAST: return 2;
		case SOUTHEAST: return 8;
		case SOUTHWEST: return 6;
		// A direction outside the eight still gives a byte, so the number of steps written stays
		// equal to the list's size.
		default: return 0;
	}
}

// Sends a whole path in one message, where SendWalk sends one step. North, north, east goes out as
// 0x64, 3, 3, 3, 1: the opcode, the count and a code for each step.
void Protocol::SendAutoWalk(std::list<Direction>& list) {
	LOCKCLASS lockClass(lockProtocol);
	NetworkMessage msg(GetVersion(), XTEAkey);
	msg.AddU8(0x64);
	// The count has one byte, so it matches the steps that follow for paths of up to 255.
	msg.AddU8((uint8_t)list.size());
	for (std::list<Direction>::iterator it = list.begin(); it != list.end(); ++it)
		msg.AddU8(AutoWalkCode(*it));
	msg.SendMessageA(&client, false);
}

// Here the opcode itself is the direction and no body follows. The diagonals run clockwise from
// northeast at 0x6A to northwest at 0x6D, so they don't follow the order of the cases.
void Protocol::SendWalk(Direction direction) {
	switch (direction) {
		case NORTH: SendOpcode(0x65); break;
		case EAST: SendOpcode(0x66); break;
		case SOUTH: SendOpcode(0x67); break;
		case WEST: SendOpcode(0x68); break;
		case NORTHWEST: SendOpcode(0x6D); break;
		case NORTHEAST: SendOpcode(0x6A); break;
		case SOUTHEAST: SendOpcode(0x6B); break;
		case SOUTHWEST: SendOpcode(0x6C); break;
		// Any other direction sends the opcode of SendStopWalk.
		default: SendOpcode(0x69); break;
	}
}

void Protocol::SendTurn(Direction direction) {
	// The protocol turns only to the four straight sides; a diagonal turn sends nothing rather
	// than a message without an opcode.
	switch (direction) {
		case NORTH: SendOpcode(0x6F); break;
		case EAST: SendOpcode(0x70); break;
		case SOUTH: SendOpcode(0x71); break;
		case WEST: SendOpcode(0x72); break;
		default: break;
	}
}

void Protocol::SendStopWalk() {
	SendOpcode(0x69);
}

// Writes the opcode, the speak class, an optional addressee and the text. The caller chooses the
// addressee through part, because its form depends on the speak class; function only names the
// caller in the log.
void Protocol::SendSayParts(unsigned char speakClass, Channel* channel, std::string message, SayPart part, std::string function) {
	LOCKCLASS lockClass(lockProtocol);
	// The check comes before part is looked at, so even speech that writes nothing of the channel
	// needs a channel object.
	if (!channel) {
		Logger::AddLog(function, "Pointer to channel is NULL!", LOG_WARNING);
		return;
	}

	NetworkMessage msg(GetVersion(), XTEAkey);
	msg.AddU8(0x96);
	msg.AddU8(speakClass);
	// With any other part the text follows the speak class directly.
	if (part == SAY_RECEIVER)
		msg.AddString(channel->GetName());
	else if (part == SAY_CHANNEL)
		msg.AddU16(channel->GetID());
	msg.AddString(message);
	msg.SendMessageA(&client, false);
}

// Only maps the speak class to the addressee it needs; SendSayParts takes the lock and does the
// sending.
void Protocol::SendSay(unsigned char speakClass, Channel* channel, std::string message) {
	// Stays for the classes not listed below, which go out without a name or channel id.
	SayPart part = SAY_NOTHING;
	switch (speakClass) {
		case SPEAK822_PRIVATE: case SPEAK822_PRIVATE_RED: part = SAY_RECEIVER; break;
		case SPEAK822_CHANNEL_Y: case SPEAK822_CHANNEL_W: case SPEAK822_CHANNEL_R1: case SPEAK822_CHANNEL_O: part = SAY_CHANNEL; break;
	}
	SendSayParts(speakClass, channel, message, part, "Protocol::SendSay()");
}

// Declares lockClass and msg in the caller's own scope, so both live on while the caller adds its
// remaining fields and sends. For that reason it isn't wrapped in a block, can stand only once in
// a function and must not be the body of an unbraced if.
#define SEND_POS_ITEM(opcode, pos, itemId, stackPos) \
	LOCKCLASS lockClass(lockProtocol); \
	NetworkMessage msg(GetVersion(), XTEAkey); \
	msg.AddU8(opcode); \
	AddPosition(msg, pos); \
	msg.AddU16(itemId); \
	msg.AddU8(stackPos)

void Protocol::SendLookAt(Position pos, unsigned short itemId, unsigned char stackPos) {
	SEND_POS_ITEM(0x8C, pos, itemId, stackPos);
	msg.SendMessageA(&client, false);
}

// The body is 15 bytes: the opcode, five for the source, two for the item id, one for the stack
// position, five for the target and one for the count.
void Protocol::SendMoveThing(Position fromPos, unsigned short itemId, unsigned char stackPos, Position toPos, unsigned char count) {
	SEND_POS_ITEM(0x78, fromPos, itemId, stackPos);
	AddPosition(msg, toPos);
	msg.AddU8(count);
	msg.SendMessageA(&client, false);
}

void Protocol::SendUseThing(Position pos, unsigned short itemId, unsigned char stackPos, unsigned char index) {
	SEND_POS_ITEM(0x82, pos, itemId, stackPos);
	msg.AddU8(index);
	msg.SendMessageA(&client, false);
}

// The target repeats the layout of the source: position, item id, stack position.
void Protocol::SendUseWithThing(Position fromPos, unsigned short fromItemId, unsigned char fromStackPos, Position toPos, unsigned short toItemId, unsigned char toStackPos) {
	SEND_POS_ITEM(0x83, fromPos, fromItemId, fromStackPos);
	AddPosition(msg, toPos);
	msg.AddU16(toItemId);
	msg.AddU8(toStackPos);
	msg.SendMessageA(&client, false);
}

// The target is named by its creature id, four bytes in place of the position, item id and stack
// position that SendUseWithThing writes.
void Protocol::SendUseBattleThing(Position pos, unsigned short itemId, unsigned char stackPos, unsigned int creatureID) {
	SEND_POS_ITEM(0x84, pos, itemId, stackPos);
	msg.AddU32(creatureID);
	msg.SendMessageA(&client, false);
}

void Protocol::SendRotateItem(Position pos, unsigned short itemId, unsigned char stackPos) {
	SEND_POS_ITEM(0x85, pos, itemId, stackPos);
	msg.SendMessageA(&client, false);
}

void Protocol::SendRequestTrade(Position pos, unsigned short itemId, unsigned char stackPos, unsigned int creatureID) {
	SEND_POS_ITEM(0x7D, pos, itemId, stackPos);
	msg.AddU32(creatureID);
	msg.SendMessageA(&client, false);
}

#undef SEND_POS_ITEM

// The same opening as SEND_POS_ITEM without the position and item, with the same limit of one use
// in a scope. SEND_END relies on the msg declared here and sends while the lock is still held.
#define SEND_BEGIN(opcode) \
	LOCKCLASS lockClass(lockProtocol); \
	NetworkMessage msg(GetVersion(), XTEAkey); \
	msg.AddU8(opcode)
#define SEND_END() msg.SendMessageA(&client, false)

void Protocol::SendLookInTrade(unsigned char counterOffer, unsigned char index) {
	SEND_BEGIN(0x7E);
	msg.AddU8(counterOffer);
	msg.AddU8(index);
	SEND_END();
}

void Protocol::SendAcceptTrade() {
	SendOpcode(0x7F);
}

void Protocol::SendCancelTrade() {
	SendOpcode(0x80);
}

void Protocol::SendLookInShop(unsigned short itemID, unsigned char type) {
	SEND_BEGIN(0x79);
	msg.AddU16(itemID);
	msg.AddU8(type);
	SEND_END();
}

// The two flags are accepted but not written; the message ends with the count.
void Protocol::SendPurchaseShop(unsigned short itemID, unsigned char type, unsigned char count, bool, bool) {
	SEND_BEGIN(0x7A);
	msg.AddU16(itemID);
	msg.AddU8(type);
	msg.AddU8(count);
	SEND_END();
}

void Protocol::SendSaleShop(unsigned short itemID, unsigned char type, unsigned char count) {
	SEND_BEGIN(0x7B);
	msg.AddU16(itemID);
	msg.AddU8(type);
	msg.AddU8(count);
	SEND_END();
}

void Protocol::SendCloseShop() {
	SendOpcode(0x7C);
}

void Protocol::SendContainerClose(unsigned char index) {
	SEND_BEGIN(0x87);
	msg.AddU8(index);
	SEND_END();
}

void Protocol::SendContainerMoveUp(unsigned char index) {
	SEND_BEGIN(0x88);
	msg.AddU8(index);
	SEND_END();
}

void Protocol::SendToggleMount(bool mount) {
	SEND_BEGIN(0xD4);
	msg.AddU8(mount ? 1 : 0);
	SEND_END();
}

// The three modes travel together, so a caller that changes one must pass the current values of
// the other two.
void Protocol::SendFightModes(unsigned char fight, unsigned char follow, unsigned char attack) {
	SEND_BEGIN(0xA0);
	msg.AddU8(fight);
	msg.AddU8(follow);
	msg.AddU8(attack);
	SEND_END();
}

// Defines a whole member function, so its uses take no semicolon. SEND_BEGIN and SEND_END are
// expanded where this macro is used, not here, so they must stay defined until the last use.
#define SEND_U32(name, opcode) \
	void Protocol::name(unsigned int creatureID) { \
		SEND_BEGIN(opcode); \
		msg.AddU32(creatureID); \
		SEND_END(); \
	}

#define SEND_STRING(name, opcode) \
	void Protocol::name(std::string text) { \
		SEND_BEGIN(opcode); \
		msg.AddString(text); \
		SEND_END(); \
	}

#define SEND_U16(name, opcode) \
	void Protocol::name(unsigned short value) { \
		SEND_BEGIN(opcode); \
		msg.AddU16(value); \
		SEND_END(); \
	}

// SendAttack(5), for example, writes 0xA1 and then 5 as a four-byte value.
SEND_U32(SendAttack, 0xA1)
SEND_U32(SendFollow, 0xA2)

void Protocol::SendCreatePrivateChannel() {
	SendOpcode(0xAA);
}

SEND_STRING(SendChannelInvite, 0xAB)
SEND_STRING(SendChannelExclude, 0xAC)

void Protocol::SendRequestChannels() {
	SendOpcode(0x97);
}

// Numbered channels are opened and closed by a 16-bit id, while a private one is opened by a
// string.
SEND_U16(SendOpenChannel, 0x98)
SEND_U16(SendCloseChannel, 0x99)
SEND_STRING(SendOpenPrivateChannel, 0x9A)
SEND_STRING(SendProcessRuleViolation, 0x9B)
SEND_STRING(SendCloseRuleViolation, 0x9C)

void Protocol::SendCancelRuleViolation() {
	SendOpcode(0x9D);
}

SEND_STRING(SendAddVIP, 0xDC)
SEND_U32(SendRemoveVIP, 0xDD)

void Protocol::SendTextWindow(unsigned int textID, std::string text) {
	SEND_BEGIN(0x89);
	msg.AddU32(textID);
	msg.AddString(text);
	SEND_END();
}

// Differs from SendTextWindow in the list id ahead of the text id. ParseHouseWindow hands its
// window both, the text id being 1.
void Protocol::SendHouseWindow(unsigned char listID, unsigned int textID, std::string text) {
	SEND_BEGIN(0x8A);
	msg.AddU8(listID);
	msg.AddU32(textID);
	msg.AddString(text);
	SEND_END();
}

void Protocol::SendRequestOutfit() {
	SendOpcode(0xD2);
}

// Writes seven bytes, two for lookType and one for each other field; the order is the wire layout
// and must stay.
void Protocol::AddOutfit(NetworkMessage& msg, Outfit& outfit) {
	msg.AddU16(outfit.lookType);
	msg.AddU8(outfit.lookHead);
	msg.AddU8(outfit.lookBody);
	msg.AddU8(outfit.lookLegs);
	msg.AddU8(outfit.lookFeet);
	msg.AddU8(outfit.lookAddons);
}

void Protocol::SendSetOutfit(Outfit outfit) {
	SEND_BEGIN(0xD3);
	AddOutfit(msg, outfit);
	SEND_END();
}

SEND_U32(SendPartyInvite, 0xA3)
SEND_U32(SendPartyJoin, 0xA4)
SEND_U32(SendPartyRevoke, 0xA5)
SEND_U32(SendPartyPassLeadership, 0xA6)

void Protocol::SendPartyLeave() {
	SendOpcode(0xA7);
}

void Protocol::SendPartyEnableShared(unsigned char active) {
	SEND_BEGIN(0xA8);
	msg.AddU8(active);
	msg.AddU8(0);
	SEND_END();
}

void Protocol::SendRequestQuestLog() {
	SendOpcode(0xF0);
}

SEND_U16(SendRequestQuestLine, 0xF1)

void Protocol::SendCloseNPC() {
	SendOpcode(0x9E);
}

// All four strings are written even when empty, since only their order tells them apart.
void Protocol::SendError(std::string debug, std::string date, std::string description, std::string comment) {
	SEND_BEGIN(0xE8);
	msg.AddString(debug);
	msg.AddString(date);
	msg.AddString(description);
	msg.AddString(comment);
	SEND_END();
}

// This request has a second byte after its opcode, so SendOpcode can't send it.
void Protocol::SendRequestSpells() {
	SEND_BEGIN(0x00);
	msg.AddU8(0x01);
	SEND_END();
}

#undef SEND_U32
#undef SEND_STRING
#undef SEND_U16
#undef SEND_BEGIN
#undef SEND_END

