#ifndef __WINDOW_WORLD_H_
#define __WINDOW_WORLD_H_

#include <cstdint>

#include "core/realtime.h"
#include "gui/window_elements.h"

class Item;
class Creature;
class MiniMap;
class VIPList;
struct HotKey;

// The square slot that shows one item, creature portrait or hot key. What it
// offers on a right click follows from what it holds and the window it sits in.
class WindowElementItemContainer : public WindowElement {
public:
	AD2D_Image* image;
	Item* item;
	Creature* creature;
	HotKey* hotkey;
	HotKey* ownHotKey;
	Container* container;
	uint16_t slot;
	Signal funcLook;
	Signal funcUse;

public:
	WindowElementItemContainer();
	virtual ~WindowElementItemContainer();

	void Create(unsigned char align, int x, int y, unsigned short width, unsigned short height,
		Container* container, WindowTemplate* wndTemplate);

	void SetImage(AD2D_Image* image);
	void SetItem(Item* item);
	void SetCreature(Creature* creature);
	void SetHotKey(HotKey* hotkey);
	// Shows a hot key that is the slot's own: it is freed with the slot, whatever the
	// slot shows by then.
	void SetOwnHotKey(HotKey* hotkey);
	void SetSlot(unsigned short slot);

	Item* GetItem();
	Creature* GetCreature();
	HotKey* GetHotKey();
	uint16_t GetSlot();
	Container* GetContainer();

	void SetLookAction(ElementCallback function);
	void SetUseAction(ElementCallback function);

	// The slot's own item, else the container's item at the slot; may be null.
	Item* GetShownItem();

	// Every live slot that shows the container lets go of it: it is about to be
	// deleted. A script may have put such a slot in any window, or in none yet.
	static void ForgetContainer(Container* container);

	virtual void OpenMenu(Mouse& mouse, Keyboard& keyboard, std::list<MenuData>& actionList);
	virtual void Print(POINT& d, AD2D_Window& gfx);
};

// The view of the map: 15 by 11 tiles kept at their aspect inside the game window.
class WindowElementPlayground : public WindowElement {
public:
	Game* game;

public:
	WindowElementPlayground();
	virtual ~WindowElementPlayground();

	void Create(unsigned char align, int x, int y, unsigned short width, unsigned short height,
		Game* game, WindowTemplate* wndTemplate);

	// The arguments are not used: size and place always follow the window.
	virtual void SetSize(unsigned short width, unsigned short height);

	// The visible tile cell under a point relative to the view, with the walk step.
	POINT GetTilePos(int curX, int curY);

	virtual void OpenMenu(Mouse& mouse, Keyboard& keyboard, std::list<MenuData>& actionList);
	virtual void Print(POINT& d, AD2D_Window& gfx);
};

// An invisible row over a battle-list entry; it answers the right click.
class WindowElementBattle : public WindowElementContainer {
public:
	uint32_t creatureID;

public:
	WindowElementBattle();
	virtual ~WindowElementBattle();

	void SetCreatureID(unsigned int id);
	uint32_t GetCreatureID();

	virtual void OpenMenu(Mouse& mouse, Keyboard& keyboard, std::list<MenuData>& actionList);
	virtual void Print(POINT& d, AD2D_Window& gfx);
};

// An invisible row over a VIP-list entry; id 0 is the background row that only adds.
class WindowElementVIP : public WindowElementContainer {
public:
	VIPList* viplist;
	uint32_t creatureID;

public:
	WindowElementVIP();
	virtual ~WindowElementVIP();

	void SetVIPList(VIPList* viplist);
	VIPList* GetVIPList();
	void SetCreatureID(unsigned int id);
	uint32_t GetCreatureID();

	virtual void OpenMenu(Mouse& mouse, Keyboard& keyboard, std::list<MenuData>& actionList);
	virtual void Print(POINT& d, AD2D_Window& gfx);
};

// The minimap in its window; the minimap draws itself, the element marks the player.
class WindowElementMiniMap : public WindowElement {
public:
	MiniMap* minimap;

public:
	WindowElementMiniMap();
	virtual ~WindowElementMiniMap();

	void Create(unsigned char align, int x, int y, unsigned short width, unsigned short height,
		MiniMap* minimap, WindowTemplate* wndTemplate);

	void SetZoom(float zoom);
	float GetZoom();
	void SetOffsetPos(float x, float y);
	void GetOffsetPos(float& x, float& y);

	virtual void OpenMenu(Mouse& mouse, Keyboard& keyboard, std::list<MenuData>& actionList);
	virtual void Print(POINT& d, AD2D_Window& gfx);
};

// The outfit colour picker: 19 by 7 cells, the chosen one crossed.
class WindowElementColorMap : public WindowElement {
public:
	uint8_t index;

public:
	WindowElementColorMap();
	virtual ~WindowElementColorMap();

	void Create(unsigned char align, int x, int y, unsigned short width, unsigned short height,
		WindowTemplate* wndTemplate);

	void SetIndex(unsigned char index);
	uint8_t GetIndex();

	virtual void Print(POINT& d, AD2D_Window& gfx);
};

// A picture uncovered from the bottom as a timer runs; idle until a cast is set.
class WindowElementCooldown : public WindowElement {
public:
	AD2D_Image* icon;
	AD2D_Image* background;
	uint8_t groupID;
	uint8_t spellID;
	time_lt castTime;
	uint32_t period;

public:
	WindowElementCooldown();
	virtual ~WindowElementCooldown();

	void Create(unsigned char align, int x, int y, unsigned short width, unsigned short height,
		WindowTemplate* wndTemplate);

	void SetIcon(AD2D_Image* icon);
	void SetBackground(AD2D_Image* background);
	void SetGroupID(unsigned char id);
	void SetSpellID(unsigned char id);
	void SetCast(time_lt castTime, unsigned int period);
	uint32_t GetTimeRemain();

	virtual void Print(POINT& d, AD2D_Window& gfx);
};

#endif
