/*
 * Declares the 860 layer, with its own version number and cancel-attack parser.
 */
#ifndef __PROTOCOL860_H_
#define __PROTOCOL860_H_

#include "net/protocol854.h"

class Protocol860 : public Protocol854 {
public:
	Protocol860(Game* game);
	virtual ~Protocol860();

	virtual int GetVersion();

	virtual void ParseCancelAttack(NetworkMessage* msg);
};

#endif
