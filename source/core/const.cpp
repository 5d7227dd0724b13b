#include "core/const.h"
