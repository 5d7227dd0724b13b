#include "shop.h"

Shop::Shop() { }

Shop::~Shop() { }
