#include "game/shop.h"

Shop::Shop() { }

Shop::~Shop() { }
