#ifndef __QUESTLOG_H_
#define __QUESTLOG_H_

// The quest log model.
class QuestLog {
public:
	QuestLog();
	~QuestLog();
};

#endif
