#ifndef __UPDATER_H_
#define __UPDATER_H_

#include <atomic>
#include <string>

// The HTTP updater of the client and of a server's data.
class Updater {
public:
	static std::atomic<bool> running;
	static std::atomic<bool> completed;

public:
	Updater();
	~Updater();

	void StartUpdating(std::string server, std::string location, std::string directory, bool checkVersion);
};

#endif
