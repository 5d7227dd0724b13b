/*
 * Declares the base on which the 840 protocol class builds.
 */
#ifndef __PROTOCOL822_H_
#define __PROTOCOL822_H_

#include "net/protocol.h"

class Protocol822 : public Protocol {
public:
	Protocol822(Game* game);
	virtual ~Protocol822();

	virtual int GetVersion();
};

#endif
