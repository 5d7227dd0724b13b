/*
 * Declares the 850 layer, whose ParseViolation() is inherited by versions 854 to 910.
 */
#ifndef __PROTOCOL850_H_
#define __PROTOCOL850_H_

#include "net/protocol842.h"

class Protocol850 : public Protocol842 {
public:
	Protocol850(Game* game);
	virtual ~Protocol850();

	virtual int GetVersion();
	virtual void ParseViolation(NetworkMessage* msg);
};

#endif
