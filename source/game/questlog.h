#ifndef __QUESTLOG_H_
#define __QUESTLOG_H_

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>

#include "core/const.h"

struct Quest {
	std::string name;
	bool completed;

	Quest() : completed(false) { }
};

struct Mission {
	std::string name;
	std::string description;
};

typedef std::map<uint16_t, Quest> QuestsMap;
typedef std::list<Mission> MissionsList;

// The quest log model: the quests, and the missions of the quest line last asked for,
// as the server sent them. The windows list them in order and the quest-log dialog
// picks an entry by its line number.
class QuestLog {
private:
	QuestsMap quests;
	MissionsList missions;

	MUTEX lockQuestLog;

public:
	QuestLog();
	~QuestLog();

	void AddQuest(uint16_t id, Quest quest);
	// The quest at a 0-based position in the order of the ids; (0, an empty quest) past the end.
	std::pair<uint16_t, Quest> GetQuestByNumber(int number);
	QuestsMap GetQuests();
	void ClearQuests();

	void AddMission(Mission mission);
	// The mission at a 0-based position; an empty mission past the end.
	Mission GetMissionByNumber(int number);
	MissionsList GetMissions();
	void ClearMissions();
};

#endif
