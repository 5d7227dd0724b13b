#include "game/craftbox.h"

CraftBox::CraftBox() { }

CraftBox::~CraftBox() { }
