/*
 * Keeps the names of VIP friends in two maps by id, one for those online and one for those
 * offline, and shows them as rows in a window. A login or logout moves an entry from one map to
 * the other. Such changes touch only the maps; the rows follow when UpdateContainer rebuilds them
 * from both. One mutex guards the maps, and it must be re-entrant, because the moves call
 * AddCreature while holding it.
 */
#include "game/viplist.h"

#include "core/allocator.h"
#include "gui/window.h"


VIPList::VIPList() { }

VIPList::~VIPList() {
	LOCKCLASS lockClass(lockVIPList);
	viplist_offline.clear();
	viplist_online.clear();
}

void VIPList::AddCreature(uint32_t id, std::string name, bool online) {
	LOCKCLASS lockClass(lockVIPList);
	VIPMap& vips = online ? viplist_online : viplist_offline;
	// An existing entry keeps its name.
	vips.insert(VIPMap::value_type(id, name));
}

void VIPList::LoginCreature(uint32_t id) {
	LOCKCLASS lockClass(lockVIPList);
	VIPMap::iterator it = viplist_offline.find(id);
	if (it == viplist_offline.end())
		return;
	// The entry is erased last, since its name is read through the iterator. If the id is already
	// online, the name there stays and the offline entry still goes.
	AddCreature(id, it->second, true);
	viplist_offline.erase(it);
}

void VIPList::LogoutCreature(uint32_t id) {
	LOCKCLASS lockClass(lockVIPList);
	VIPMap::iterator it = viplist_online.find(id);
	if (it == viplist_online.end())
		return;
	AddCreature(id, it->second, false);
	viplist_online.erase(it);
}

// Erases from both maps, so the caller need not know the friend's state; an unknown id changes
// nothing.
void VIPList::RemoveCreature(uint32_t id) {
	LOCKCLASS lockClass(lockVIPList);
	viplist_offline.erase(id);
	viplist_online.erase(id);
}

void VIPList::ClearVIPList() {
	LOCKCLASS lockClass(lockVIPList);
	viplist_offline.clear();
	viplist_online.clear();
}

// Names must match exactly, case included. Offline entries are searched first, the lowest id wins
// within a map, and 0 means no match.
uint32_t VIPList::GetCreatureID(std::string name) {
	LOCKCLASS lockClass(lockVIPList);
	for (VIPMap::iterator it = viplist_offline.begin(); it != viplist_offline.end(); it++)
		if (it->second == name)
			return it->first;
	for (VIPMap::iterator it = viplist_online.begin(); it != viplist_online.end(); it++)
		if (it->second == name)
			return it->first;
	return 0;
}

std::string VIPList::GetCreatureName(uint32_t id) {
	LOCKCLASS lockClass(lockVIPList);
	VIPMap::iterator it = viplist_offline.find(id);
	if (it != viplist_offline.end())
		return it->second;
	it = viplist_online.find(id);
	if (it != viplist_online.end())
		return it->second;
	return std::string();
}

void VIPList::SetContainer(WindowElementContainer* container) {
	view.AttachLocked(lockVIPList, container);
}

void VIPList::ReleaseContainer(uint32_t containerID) {
	view.ReleaseLocked(lockVIPList, containerID);
}

void VIPList::UpdateContainer() {
	// The window lock is taken before the list's own; taking the two in the opposite order
	// elsewhere could deadlock.
	LOCKCLASS lockClass1(Windows::lockWindows);
	LOCKCLASS lockClass2(lockVIPList);
	Window* window = NULL;
	WindowTemplate* wndTemplate = NULL;
	WindowElementContainer* container = view.Clean(window, wndTemplate);
	if (!container)
		return;

	if (window) {
		// One catch-all row behind the names, made by the first rebuild and kept by
		// the later ones.
		WindowElementContainer* root = window->GetWindowContainer();
		bool found = false;
		for (std::list<WindowElement*>::iterator it = root->elements.begin(); it != root->elements.end() && !found; it++) {
			WindowElementVIP* vip = dynamic_cast<WindowElementVIP*>(*it);
			found = vip && vip->GetCreatureID() == 0;
		}
		if (!found) {
			WindowElementVIP* all = new(M_PLACE) WindowElementVIP;
			all->Create(0, 0, 0, 65535, 65535, false, false, wndTemplate);
			all->SetVIPList(this);
			all->SetCreatureID(0);
			window->AddElement(all);
		}
	}

	// By name; of several ids with one name the highest stays.
	std::map<std::string, uint32_t> online;
	std::map<std::string, uint32_t> offline;
	// Ids are walked in ascending order and a later one overwrites: of ids 3 and 9 with the same
	// name, 9 is left.
	for (VIPMap::iterator it = viplist_online.begin(); it != viplist_online.end(); it++)
		online[it->second] = it->first;
	for (VIPMap::iterator it = viplist_offline.begin(); it != viplist_offline.end(); it++)
		offline[it->second] = it->first;

	// The list's inner height is a 16-bit size: a row of 15 pixels that would end past it is
	// not made, as it could not be scrolled to.
	int y = 0;
	// Online names come first and y runs on into the offline pass, so both share the height limit:
	// 65535 / 15 leaves room for 4369 rows in total.
	for (int pass = 0; pass < 2; pass++) {
		std::map<std::string, uint32_t>& names = (pass == 0 ? online : offline);
		for (std::map<std::string, uint32_t>::iterator it = names.begin(); it != names.end() && y + 15 <= 0xFFFF; it++) {
			WindowElementText* text = new(M_PLACE) WindowElementText;
			text->Create(0, 5, y, 65535, wndTemplate);
			text->SetText(it->first);
			if (pass == 0)
				text->SetColor(0.0f, 1.0f, 0.0f, 1.0f);
			else
				text->SetColor(0.8f, 0.0f, 0.0f, 1.0f);
			text->SetBorder(1);

			y += 15;
			WindowElementVIP* row = new(M_PLACE) WindowElementVIP;
			row->Create(0, 0, y - 15, 65535, 15, false, false, wndTemplate);
			row->SetVIPList(this);
			row->SetCreatureID(it->second);

			container->AddElement(text);
			container->AddElement(row);
		}
	}

	container->SetIntSize(0, y);
}
