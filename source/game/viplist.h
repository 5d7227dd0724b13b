#ifndef __VIPLIST_H_
#define __VIPLIST_H_

#include <cstdint>
#include <map>
#include <string>

#include "core/const.h"

class WindowElementContainer;

typedef std::map<uint32_t, std::string> VIPMap;

// The player's VIP friends as the server reports them, online and offline.
class VIPList {
private:
	WindowElementContainer* container;
	VIPMap viplist_offline;
	VIPMap viplist_online;

	MUTEX lockVIPList;

public:
	VIPList();
	~VIPList();

	void AddCreature(uint32_t id, std::string name, bool online);
	void LoginCreature(uint32_t id);
	void LogoutCreature(uint32_t id);
	void RemoveCreature(uint32_t id);
	void ClearVIPList();

	uint32_t GetCreatureID(std::string name);
	std::string GetCreatureName(uint32_t id);

	void SetContainer(WindowElementContainer* container);
	void UpdateContainer();
};

#endif
