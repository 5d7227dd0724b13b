// The outfit window, where the player picks an outfit, a mount, the colours of the four
// parts and the addons while watching two figures, and the craft box, a grid of the
// products the craft-box model knows with the ingredients of the one under the mouse.

#include "windows/catalogue.h"

#include <boost/bind/bind.hpp>

#include "core/allocator.h"
#include "core/logger.h"
#include "game/craftbox.h"
#include "world/creature.h"
#include "world/item.h"
#include "world/outfit.h"

namespace {

// The index of the first entry of the list with that look type; 0 without one.
uint8_t IndexOf(const std::vector<OutfitType>& list, uint16_t lookType) {
	// The search stops after 256 entries because the result has to fit in a uint8_t: index 255 is
	// the last that survives the cast, and a match at position 300 gives 0, as if it were absent.
	for (size_t i = 0; i < list.size() && i < 256; i++)
		if (list[i].lookType == lookType)
			return (uint8_t)i;
	// 0 is also the index of the first entry, so a caller cannot tell a missing look type from one
	// at the front. For an empty list it is no valid index at all, which is why the list is tested
	// for empty before the result is used on it.
	return 0;
}

Creature* NewFigure(const Outfit& outfit) {
	Creature* figure = new(M_PLACE) Creature();
	figure->SetDirection(SOUTH);
	figure->SetOutfit(outfit);
	return figure;
}

WindowElementItemContainer* NewPreview(WindowLayout& layout, const char* key, Creature* figure) {
	WindowElementItemContainer* slot = new(M_PLACE) WindowElementItemContainer;
	slot->Create(0, 0, 0, 0, 0, NULL, layout.wndTemplate);
	slot->ApplyElementINI(layout.ini, key);
	slot->SetCreature(figure);
	return slot;
}

// A list's bar gets the index cell and the list's range; an empty list leaves it without value.
WindowElementScrollBar* NewBar(WindowLayout& layout, const char* key, uint8_t* index, size_t count) {
	WindowElementScrollBar* bar = new(M_PLACE) WindowElementScrollBar;
	bar->Create(0, 0, 0, 0, layout.wndTemplate);
	bar->ApplyElementINI(layout.ini, key);
	// A null index stands for an empty list, and the test also guards the subtraction below: count
	// is unsigned, so 0 - 1 would wrap to a huge maximum. Five entries give the range 0 to 4.
	if (index) {
		// The bar works on the cell through this pointer, so the cell has to live as long as the
		// bar; that is why the caller puts it on the heap and not in a local variable.
		bar->SetValuePtr(TypePointer("uint8", index));
		bar->SetMinValue(0);
		bar->SetMaxValue((float)(count - 1));
	}
	return bar;
}

WindowElementText* NewName(WindowLayout& layout, const char* key, const std::string& text) {
	WindowElementText* name = new(M_PLACE) WindowElementText;
	name->Create(0, 0, 0, 65535, layout.wndTemplate);
	name->ApplyElementINI(layout.ini, key);
	name->SetText(text);
	return name;
}

WindowElementButton* NewPartSwitch(WindowLayout& layout, const char* key, const char* textKey, bool pressed) {
	WindowElementButton* button = layout.NewButton(key, WindowCatalogue::GetText(textKey), 0, BUTTON_SWITCH);
	button->SetInverse(true);
	button->SetPressed(pressed);
	return button;
}

// The two flags are independent: an addon that is worn but not offered by the selected outfit
// shows as ticked and disabled.
WindowElementCheckBox* NewAddon(WindowLayout& layout, const char* key, const char* textKey, bool offered, bool worn) {
	WindowElementCheckBox* box = layout.NewLabelled<WindowElementCheckBox>(key, textKey, 0, 65535);
	box->SetEnabled(offered);
	box->SetState(worn);
	return box;
}

}

Window* WindowCatalogue::OpenChangeOutfitWindow(Windows* wnds, Game* game, const Outfit& current,
	std::vector<OutfitType>* outfits, std::vector<OutfitType>* mounts)
{
	WindowLayout layout;
	Window* wnd = layout.OpenSized(wnds, WND_CHANGEOUTFIT, PLACE_OWN);
	if (!wnd)
		return NULL;

	// The figures start as the current look; the mount is drawn in the outfit's colours.
	uint8_t o = IndexOf(*outfits, current.lookType);
	// A current mount that is not in the list gives index 0, so the bar, the name and the mount
	// figure start at the first mount.
	uint8_t m = IndexOf(*mounts, current.lookMount);
	Outfit look = current;
	// The mount has a figure of its own, so it is taken off the one that shows the outfit.
	look.lookMount = 0;
	Creature* outfitFigure = NewFigure(look);
	Outfit mountLook = current;
	// The mount is shown as a creature whose look type is the mount's own. Without mounts the look
	// type is 0, and the list is not indexed.
	mountLook.lookType = (mounts->empty() ? 0 : (*mounts)[m].lookType);
	mountLook.lookMount = 0;
	mountLook.lookAddons = 0;
	Creature* mountFigure = NewFigure(mountLook);
	// The cells the bars move; released with the lists by the close signal.
	uint8_t* outfitIndex = (outfits->empty() ? NULL : new(M_PLACE) uint8_t(o));
	// Like the outfit cell, this stays NULL for an empty list, which tells NewBar to set neither a
	// value pointer nor a range.
	uint8_t* mountIndex = (mounts->empty() ? NULL : new(M_PLACE) uint8_t(m));

	WindowElementItemContainer* outfitPreview = NewPreview(layout, "OUTFIT_PREVIEW", outfitFigure);
	WindowElementItemContainer* mountPreview = NewPreview(layout, "MOUNT_PREVIEW", mountFigure);
	WindowElementScrollBar* outfitBar = NewBar(layout, "SCROLL_OUTFITS", outfitIndex, outfits->size());
	WindowElementScrollBar* mountBar = NewBar(layout, "SCROLL_MOUNTS", mountIndex, mounts->size());
	WindowElementText* outfitText = NewName(layout, "TEXT_OUTFIT", outfits->empty() ? GetText("CHANGEOUTFIT_0") : (*outfits)[o].name);
	WindowElementText* mountText = NewName(layout, "TEXT_MOUNT", mounts->empty() ? GetText("CHANGEOUTFIT_1") : (*mounts)[m].name);
	// One part is chosen at the start, the head. This has to agree with the colour map below,
	// which opens at the head's colour.
	WindowElementButton* head = NewPartSwitch(layout, "BUTTON_HEAD", "CHANGEOUTFIT_2", true);
	WindowElementButton* body = NewPartSwitch(layout, "BUTTON_BODY", "CHANGEOUTFIT_3", false);
	WindowElementButton* legs = NewPartSwitch(layout, "BUTTON_LEGS", "CHANGEOUTFIT_4", false);
	WindowElementButton* feet = NewPartSwitch(layout, "BUTTON_FEET", "CHANGEOUTFIT_5", false);

	// The colour map fills the inner area that the container's line leaves.
	WindowElementContainer* colorBox = new(M_PLACE) WindowElementContainer;
	colorBox->Create(0, 0, 0, 0, 0, false, true, layout.wndTemplate);
	colorBox->ApplyElementINI(layout.ini, "COLOR_MAP");
	colorBox->SetIntSize(0, 0);
	POINT inner = colorBox->GetIntSize();
	WindowElementColorMap* colorMap = new(M_PLACE) WindowElementColorMap;
	// A negative inner size is raised to 0 before the cast, since -4 as an unsigned short would
	// become 65532.
	colorMap->Create(0, 0, 0, (unsigned short)(inner.x > 0 ? inner.x : 0), (unsigned short)(inner.y > 0 ? inner.y : 0),
		layout.wndTemplate);
	colorMap->SetIndex(current.lookHead);
	colorBox->AddElement(colorMap);

	// Each addon is one bit, 1, 2 and 4, both in what the outfit offers and in what is worn. An
	// offer of 3 enables the first two boxes and leaves the third disabled.
	uint8_t offered = (outfits->empty() ? 0 : (*outfits)[o].lookAddons);
	WindowElementCheckBox* addon1 = NewAddon(layout, "ADDON_1", "CHANGEOUTFIT_6", (offered & 1) != 0, (current.lookAddons & 1) != 0);
	WindowElementCheckBox* addon2 = NewAddon(layout, "ADDON_2", "CHANGEOUTFIT_7", (offered & 2) != 0, (current.lookAddons & 2) != 0);
	WindowElementCheckBox* addon3 = NewAddon(layout, "ADDON_3", "CHANGEOUTFIT_8", (offered & 4) != 0, (current.lookAddons & 4) != 0);

	WindowElementButton* ok = layout.NewButton("BUTTON_OK", GetText("CHANGEOUTFIT_9"));

	// The handler reads each list of elements by index.
	auto handler = [&](Window* window, uint8_t action, std::vector<void*> pointers) -> Callback {
		// The bind keeps its own copies of the arguments, the pointer list included, so the
		// callback does not depend on the lambda's references to locals, which end with this
		// function.
		return boost::bind(&Game::onChangeOutfit, game, wnds, window, action, pointers);
	};
	// The map and the four switches share this list, so only the action number tells them apart:
	// 16 is the map, 17 to 20 are head, body, legs and feet. The order of the entries is part of
	// the agreement with onChangeOutfit.
	std::vector<void*> colors = { colorMap, head, body, legs, feet, outfitFigure };
	ok->SetAction(handler(wnd, 254, { outfitFigure, mountFigure }));
	// The addon boxes go along with the outfit bar because what they can offer depends on the
	// selected entry of the list.
	outfitBar->SetAction(handler(NULL, 0, { outfitBar, outfitText, outfitFigure, outfits, addon1, addon2, addon3 }));
	mountBar->SetAction(handler(NULL, 1, { mountBar, mountText, mountFigure, mounts }));
	for (WindowElementCheckBox* box : { addon1, addon2, addon3 })
		box->SetAction(handler(NULL, 2, { addon1, addon2, addon3, outfitFigure }));
	colorMap->SetAction(handler(NULL, 16, colors));
	head->SetAction(handler(NULL, 17, colors));
	body->SetAction(handler(NULL, 18, colors));
	legs->SetAction(handler(NULL, 19, colors));
	feet->SetAction(handler(NULL, 20, colors));
	// The index cells are not in this list; the handler can get at them only through the bars, so
	// the bars must still exist when the close signal runs.
	wnd->AddCloseFunction(handler(NULL, 255, { outfitBar, mountBar, outfits, mounts }));

	PlaceWindow(wnds, wnd, PLACE_HALVES);

	wnd->AddElement(outfitPreview);
	wnd->AddElement(outfitBar);
	wnd->AddElement(outfitText);
	wnd->AddElement(head);
	wnd->AddElement(body);
	wnd->AddElement(legs);
	wnd->AddElement(feet);
	wnd->AddElement(colorBox);
	wnd->AddElement(mountPreview);
	wnd->AddElement(mountBar);
	wnd->AddElement(mountText);
	wnd->AddElement(addon1);
	wnd->AddElement(addon2);
	wnd->AddElement(addon3);
	wnd->AddElement(ok);
	wnds->AddWindow(wnd);
	return wnd;
}

Window* WindowCatalogue::OpenCraftBoxWindow(Windows* wnds, Game* game) {
	CraftBox* craftbox = game->GetCraftBox();
	// The model is checked before the layout is opened, so no window is made that would have to be
	// given up again.
	if (!craftbox) {
		Logger::AddLog("Windows::OpenWindow()", "Pointer to craftbox is NULL!", LOG_WARNING);
		return NULL;
	}

	WindowLayout layout;
	Window* wnd = layout.OpenSized(wnds, WND_CRAFTBOX, PLACE_DIFFERENCE, LIMIT_OWN, true);
	if (!wnd)
		return NULL;

	WindowElementContainer* grid = new(M_PLACE) WindowElementContainer;
	grid->Create(0, 0, 0, 0, 0, true, true, layout.wndTemplate);
	grid->ApplyElementINI(layout.ini, "TAB_ELEMENTS");
	grid->SetLocks(true, true);

	WindowElementContainer* ingredients = new(M_PLACE) WindowElementContainer;
	ingredients->Create(ALIGN_V_BOTTOM, 0, 0, 0, 0, true, true, layout.wndTemplate);
	ingredients->ApplyElementINI(layout.ini, "CONTAINER_REQUIREMENTS");
	ingredients->SetLocks(true, false);

	wnd->AddElement(grid);
	wnd->AddElement(ingredients);

	// Built once from a copy: recipes added later show in the next window.
	CraftMap crafts = craftbox->GetCraftElements();
	int n = 0;
	for (CraftMap::iterator it = crafts.begin(); it != crafts.end(); ++it, n++) {
		Item* item = new(M_PLACE) Item();
		// The key of a recipe is a pair, the product's item ID and its count.
		item->SetID(it->first.first);
		item->SetCount(it->first.second);
		WindowElementItemContainer* slot = new(M_PLACE) WindowElementItemContainer;
		// Four slots of 32 pixels make a row. The product with n = 6 stands in column 2 of row 1,
		// at x = 64 and y = 32.
		slot->Create(0, 32 * (n % 4), 32 * (n / 4), 32, 32, NULL, layout.wndTemplate);
		slot->SetItem(item);
		grid->AddElement(slot);
	}

	craftbox->SetContainer(ingredients);
	// No product is under the mouse yet, so the first update names none. It follows SetContainer
	// because it works on the container set there.
	craftbox->UpdateContainer(NULL);
	// The ID is taken now, while the container exists, so the close signal carries a plain value
	// and no pointer to the element.
	wnd->AddCloseFunction(boost::bind(&CraftBox::ReleaseContainer, craftbox, GUIObjects::GetID(ingredients)));
	wnds->AddWindow(wnd);
	return wnd;
}
