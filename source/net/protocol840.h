/*
 * Declares the 840 layer over 822; later versions inherit these methods unless they replace them,
 * as 870 does with SendSay().
 */
#ifndef __PROTOCOL840_H_
#define __PROTOCOL840_H_

#include "net/protocol822.h"

class Protocol840 : public Protocol822 {
public:
	Protocol840(Game* game);
	virtual ~Protocol840();

	virtual int GetVersion();
	virtual bool LoginServer();
	virtual bool LoginGame();
	/* Overrides must repeat this signature exactly, or calls through a base pointer miss them. */
	virtual void SendSay(unsigned char speakClass, Channel* channel, std::string message);
	virtual void SendPurchaseShop(unsigned short itemID, unsigned char type, unsigned char count, bool ignoreCap, bool inBackpack);

	virtual void ParseShop(NetworkMessage* msg);
	virtual void ParseShopSaleItemList(NetworkMessage* msg);
	virtual void ParseCreatureSpeak(NetworkMessage* msg);
	virtual void ParseTextMessage(NetworkMessage* msg);
	virtual void ParsePlayerStats(NetworkMessage* msg);
};

#endif
