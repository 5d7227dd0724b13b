#include "bot.h"

Bot::Bot() { }

Bot::~Bot() { }

// Not built yet.
void Bot::SaveBot(std::string) { }

// Not built yet.
void Bot::Stop() { }
