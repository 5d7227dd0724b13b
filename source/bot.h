#ifndef __BOT_H_
#define __BOT_H_

#include <string>

// The bot: its settings and scripts.
class Bot {
public:
	Bot();
	~Bot();

	void SaveBot(std::string path);
	void Stop();
};

#endif
