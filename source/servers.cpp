#include "servers.h"

Servers::Servers() { }

Servers::~Servers() { }

// Not built yet.
void Servers::LoadFavorites() { }

// Not built yet.
void Servers::LoadWebsites() { }
