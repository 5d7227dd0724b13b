#include "craftbox.h"

CraftBox::CraftBox() { }

CraftBox::~CraftBox() { }
