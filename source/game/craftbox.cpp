/*
 * Keeps recipes in a map from product to ingredients and shows those of one product as item slots
 * in an attached container. Recipes and view share one static lock. UpdateContainer builds the
 * slots anew on each call.
 */
#include "game/craftbox.h"

#include <cstddef>

#include "core/allocator.h"
#include "gui/window.h"
#include "world/item.h"

MUTEX CraftBox::lockCraftBox;

CraftBox::CraftBox() { }

CraftBox::~CraftBox() { }

void CraftBox::AddCraftElement(CraftElement product, CraftElementsList ingredients) {
	LOCKCLASS lockClass(lockCraftBox);
	// A product added again has its old ingredients replaced, not extended.
	crafts[product] = ingredients;
}

void CraftBox::ClearCraftBox() {
	LOCKCLASS lockClass(lockCraftBox);
	crafts.clear();
}

CraftMap CraftBox::GetCraftElements() {
	LOCKCLASS lockClass(lockCraftBox);
	return crafts;
}

void CraftBox::SetContainer(WindowElementContainer* container) {
	view.AttachLocked(lockCraftBox, container);
}

void CraftBox::ReleaseContainer(uint32_t containerID) {
	view.ReleaseLocked(lockCraftBox, containerID);
}

WindowElementContainer* CraftBox::GetContainer() {
	LOCKCLASS lockClass(lockCraftBox);
	return view.Get();
}

void CraftBox::UpdateContainer(WindowElementItemContainer* itemContainer) {
	// The window list's lock is taken before the recipes' lock; taking them the other way round
	// elsewhere could deadlock.
	LOCKCLASS lockClassWindows(Windows::lockWindows);
	LOCKCLASS lockClass(lockCraftBox);

	WindowElementContainer* container = view.Get();
	if (!container)
		return;
	container->ClearView();
	Item* product = (itemContainer ? itemContainer->GetItem() : NULL);
	if (!product)
		return;

	// The count is part of the key: a recipe for 5 pieces is not found with 1 in the slot.
	CraftMap::iterator it = crafts.find(CraftElement(product->GetID(), product->GetCount()));
	if (it == crafts.end())
		return;
	Window* wnd = container->GetWindow();
	WindowTemplate* wndTemplate = (wnd ? wnd->GetWindowTemplate() : container->GetWindowTemplate());
	int n = 0;
	for (CraftElementsList::iterator ing = it->second.begin(); ing != it->second.end(); ++ing, n++) {
		Item* item = new(M_PLACE) Item();
		item->SetID(ing->first);
		item->SetCount(ing->second);
		WindowElementItemContainer* slot = new(M_PLACE) WindowElementItemContainer;
		// Slots stand 32 apart, so three ingredients get the offsets 0, 32 and 64.
		slot->Create(0, 32 * n, 0, 32, 32, NULL, wndTemplate);
		slot->SetItem(item);
		container->AddElement(slot);
	}
}
