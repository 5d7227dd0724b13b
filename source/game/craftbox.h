#ifndef __CRAFTBOX_H_
#define __CRAFTBOX_H_

#include <cstdint>
#include <list>
#include <map>
#include <utility>

#include "core/const.h"
#include "gui/model_view.h"

class WindowElementContainer;
class WindowElementItemContainer;

// An item type id with a count: a product or one of its ingredients.
typedef std::pair<uint16_t, uint8_t> CraftElement;
typedef std::list<CraftElement> CraftElementsList;
typedef std::map<CraftElement, CraftElementsList> CraftMap;

// The recipes of the craft window: per product, the ingredients in order. The client
// knows none of its own; whatever adds them (a script) fills the map.
class CraftBox {
private:
	// The craft window's ingredients row while the window is open; not owned.
	ModelView view;
	CraftMap crafts;

public:
	static MUTEX lockCraftBox;

public:
	CraftBox();
	~CraftBox();

	void AddCraftElement(CraftElement product, CraftElementsList ingredients);
	void ClearCraftBox();
	CraftMap GetCraftElements();

	// The window's container takes the ingredients over, the one before is emptied.
	void SetContainer(WindowElementContainer* container);
	// A closing window lets go of the ingredients only while it still shows them.
	void ReleaseContainer(uint32_t containerID);
	WindowElementContainer* GetContainer();
	// Shows the ingredients of the product in the slot, or nothing without one.
	void UpdateContainer(WindowElementItemContainer* itemContainer);
};

#endif
