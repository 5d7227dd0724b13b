#ifndef __CHANNEL_H_
#define __CHANNEL_H_

#include <cstdint>
#include <string>

enum Channels {
	CHANNEL_NPC = 0xFFFC,
	CHANNEL_SERVER_LOG = 0xFFFD,
	CHANNEL_DEFAULT = 0xFFFE,
	CHANNEL_PRIVATE = 0xFFFF,
};

// One chat channel of the console: its id and its name (the partner's name for a private one).
class Channel {
private:
	uint16_t id;
	std::string name;

public:
	Channel();
	Channel(uint16_t id, std::string name);

	uint16_t GetID();
	void SetName(std::string name);
	std::string GetName();

	// Deletes every open channel.
	static void ClearChannels();
};

#endif
