/*
 * Declares the 910 layer, overriding reading, speech and several parsers while still inheriting
 * log-in from 842 and SendPurchaseShop() from 840.
 */
#ifndef __PROTOCOL910_H_
#define __PROTOCOL910_H_

#include "net/protocol870.h"

class Protocol910 : public Protocol870 {
public:
	Protocol910(Game* game);
	virtual ~Protocol910();

	virtual int GetVersion();
	virtual void GetThing(NetworkMessage* msg, Thing*& thing, int& skip);
	virtual bool FillerEntries();
	/* Replaces the 854 override that 860 and 870 use unchanged. */
	virtual void GetCreature(NetworkMessage* msg, Creature*& creature, bool known);
	/* Replaces the 870 mapping, which matches a different set of speak constants. */
	virtual void SendSay(unsigned char speakClass, Channel* channel, std::string message);

	virtual void ParseShop(NetworkMessage* msg);
	virtual void ParsePlayerStats(NetworkMessage* msg);
	virtual void ParsePlayerSkills(NetworkMessage* msg);
	virtual void ParseOpenChannel(NetworkMessage* msg);
	virtual void ParseCreatePrivateChannel(NetworkMessage* msg);
	virtual void ParseTextMessage(NetworkMessage* msg);
	virtual void ParseCreatureSpeak(NetworkMessage* msg);
};

#endif
