/*
 * Gives the class an empty constructor and destructor, as it holds no data.
 */
#include "cooldowns.h"

Cooldowns::Cooldowns() { }

Cooldowns::~Cooldowns() { }
