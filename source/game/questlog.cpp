/*
 * Keeps quests in a map sorted by id and missions in a list in order of arrival, both behind one
 * lock. Readers get copies, so they can walk a result after the lock is released while another
 * thread clears or refills the log.
 */
#include "game/questlog.h"

#include <iterator>

QuestLog::QuestLog() { }

QuestLog::~QuestLog() { }

// A quest whose id is already present is replaced, so a repeat adds no second line.
void QuestLog::AddQuest(uint16_t id, Quest quest) {
	LOCKCLASS lockClass(lockQuestLog);
	quests[id] = quest;
}

std::pair<uint16_t, Quest> QuestLog::GetQuestByNumber(int number) {
	LOCKCLASS lockClass(lockQuestLog);
	if (number < 0 || (size_t)number >= quests.size())
		return std::make_pair((uint16_t)0, Quest());
	QuestsMap::iterator it = quests.begin();
	// With ids 3 and 7 stored, number 1 gives quest 7, whichever was added first.
	std::advance(it, number);
	return *it;
}

QuestsMap QuestLog::GetQuests() {
	LOCKCLASS lockClass(lockQuestLog);
	return quests;
}

void QuestLog::ClearQuests() {
	LOCKCLASS lockClass(lockQuestLog);
	quests.clear();
}

void QuestLog::AddMission(Mission mission) {
	LOCKCLASS lockClass(lockQuestLog);
	missions.push_back(mission);
}

Mission QuestLog::GetMissionByNumber(int number) {
	LOCKCLASS lockClass(lockQuestLog);
	if (number < 0 || (size_t)number >= missions.size())
		return Mission();
	MissionsList::iterator it = missions.begin();
	std::advance(it, number);
	return *it;
}

MissionsList QuestLog::GetMissions() {
	LOCKCLASS lockClass(lockQuestLog);
	return missions;
}

void QuestLog::ClearMissions() {
	LOCKCLASS lockClass(lockQuestLog);
	missions.clear();
}
