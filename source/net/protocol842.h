/*
 * Declares the 842 layer, whose LoginGame() override is also inherited by versions 850 to 910.
 */
#ifndef __PROTOCOL842_H_
#define __PROTOCOL842_H_

#include "net/protocol840.h"

class Protocol842 : public Protocol840 {
public:
	Protocol842(Game* game);
	virtual ~Protocol842();

	virtual int GetVersion();
	virtual bool LoginGame();

	virtual void ParseAddThing(NetworkMessage* msg);
};

#endif
