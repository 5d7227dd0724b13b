/*
 * Declares the 870 layer, which replaces speech and several parsers; 910 builds on it and replaces
 * some of them again.
 */
#ifndef __PROTOCOL870_H_
#define __PROTOCOL870_H_

#include "net/protocol860.h"

class Protocol870 : public Protocol860 {
public:
	Protocol870(Game* game);
	virtual ~Protocol870();

	virtual int GetVersion();
	virtual void SendSay(unsigned char speakClass, Channel* channel, std::string message);
	/* The outfit is passed by value, so changes made inside never reach the caller's object. */
	virtual void SendSetOutfit(Outfit outfit);

	virtual void ParsePlayerStats(NetworkMessage* msg);
	virtual void ParseSpellCooldown(NetworkMessage* msg);
	virtual void ParseSpellGroupCooldown(NetworkMessage* msg);
	virtual void ParseOutfitWindow(NetworkMessage* msg);
	virtual void ParseCreatureSpeak(NetworkMessage* msg);
	virtual void ParseTextMessage(NetworkMessage* msg);
	virtual void GetOutfit(NetworkMessage* msg, Outfit* outfit);
};

#endif
