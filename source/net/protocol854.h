/*
 * Declares the 854 layer; its GetCreature() serves 860 and 870 until 910 overrides it.
 */
#ifndef __PROTOCOL854_H_
#define __PROTOCOL854_H_

#include "net/protocol850.h"

class Protocol854 : public Protocol850 {
public:
	Protocol854(Game* game);
	virtual ~Protocol854();

	virtual int GetVersion();
	virtual void GetCreature(NetworkMessage* msg, Creature*& creature, bool known);
};

#endif
