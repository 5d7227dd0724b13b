#include "const.h"
