/*
 * Gives the class its constructor and destructor, both with empty bodies.
 */
#include "viplist.h"

VIPList::VIPList() { }

VIPList::~VIPList() { }
