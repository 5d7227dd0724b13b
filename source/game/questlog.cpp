#include "questlog.h"

QuestLog::QuestLog() { }

QuestLog::~QuestLog() { }
