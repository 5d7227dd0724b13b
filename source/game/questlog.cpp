#include "game/questlog.h"

QuestLog::QuestLog() { }

QuestLog::~QuestLog() { }
