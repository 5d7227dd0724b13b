#include "protocol.h"

Protocol::Protocol() { }

Protocol::~Protocol() { }

// Not built yet.
void Protocol::CloseConnection() { }

// Not built yet.
void Protocol::SendLogout() { }
