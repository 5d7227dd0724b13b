/*
 * Defines an empty constructor and destructor; the class holds no data.
 */
#include "trade.h"

Trade::Trade() { }

Trade::~Trade() { }
