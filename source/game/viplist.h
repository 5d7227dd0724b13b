#ifndef __VIPLIST_H_
#define __VIPLIST_H_

#include <cstdint>
#include <map>
#include <string>

#include "core/const.h"
#include "gui/model_view.h"

class WindowElementContainer;

typedef std::map<uint32_t, std::string> VIPMap;

// The player's VIP friends as the server reports them, online and offline.
class VIPList {
private:
	ModelView view;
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

	// The window's container takes the list over, the one before is emptied.
	void SetContainer(WindowElementContainer* container);
	// A closing window lets go of the list only while it still shows it.
	void ReleaseContainer(uint32_t containerID);
	void UpdateContainer();
};

#endif
