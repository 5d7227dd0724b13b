#ifndef __WINDOW_ELEMENTS_H_
#define __WINDOW_ELEMENTS_H_

#include <string>

#include "core/const.h"
#include "platform/types.h"
#include "core/position.h"

#include <list>
#include <map>
#include <unordered_map>
#include <utility>

#include <boost/function.hpp>

#include "media/ad2d.h"
#include "gui/guimanager.h"
#include "gui/guiobjects.h"
#include "platform/window.h"
#include "core/signal.h"
#include "core/typepointer.h"
#include "core/color.h"
#include "gui/window_templates.h"

class Container;
class WindowElement;
class Window;
class WindowElementContainer;
class WindowTemplate;
class MenuData;

class AD2D_Window;
class AD2D_Font;
class AD2D_Image;
class Game;
class Mouse;
class Keyboard;
class RealTime;
struct HOLDER;
struct InputActions;

enum WINDOW_TYPE {
	WND_MESSAGE = 0,
	WND_STARTUP = 1,
	WND_LOGIN = 2,
	WND_SERVERS = 3,
	WND_CHARACTERSLIST = 4,
	WND_QUEUE = 5,
	WND_GAME = 6,
	WND_CONSOLE = 7,
	WND_INVENTORY = 8,
	WND_CONTAINER = 9,
	WND_COUNTER = 10,
	WND_CHANNELSLIST = 11,
	WND_MINIMAP = 12,
	WND_STATISTICS = 13,
	WND_BATTLE = 14,
	WND_VIPLIST = 15,
	WND_ADDVIP = 16,
	WND_TEXT = 17,
	WND_HOUSETEXT = 18,
	WND_TRADE = 19,
	WND_SHOP = 20,
	WND_CHANGEOUTFIT = 21,
	WND_QUESTS = 22,
	WND_MISSIONS = 23,
	WND_SPELLS = 24,
	WND_SETHOTKEYTEXT = 25,
	WND_SETHOTKEY = 26,
	WND_OPTGAME = 27,
	WND_OPTGRAPHIC = 28,
	WND_OPTTEXT = 29,
	WND_OPTWINDOWS = 30,
	WND_OPTTEMPLATES = 31,
	WND_OPTSOUND = 32,
	WND_ABOUT = 33,
	WND_ERROR = 34,
	WND_UPDATE = 35,
	WND_ADDFAVORITE = 36,
	WND_CRAFTBOX = 37,
	WND_EDITMARKER = 38,
	WND_EDITWAYPOINT = 39,
	WND_SAVEWAYPOINTS = 40,
	WND_LOADWAYPOINTS = 41,
	WND_BOT = 42,
	WND_OLDHOTKEYS = 43,
	WND_REPORTERROR = 44,
	WND_STATUS = 124,
	WND_HOTKEYS = 125,
	WND_MENU = 126,
	WND_OPTIONS = 127,
	WND_CLOSE = 253,
	WND_CUSTOM = 254,
	WND_ALL = 255,
};

// Actions queued on a window and carried out after the input dispatch's pass.
enum WINDOW_ACTIONS {
	ACT_CLOSE = 0,
	ACT_MINIMIZE = 1,
	ACT_EXECUTE = 2,
};

// Only the bits 2 and 8 are tested: the element follows its parent's right or
// bottom edge. The centre values contain them and so move by the full change.
enum WINDOW_ELEMENT_ALIGN {
	ALIGN_H_LEFT = 1,
	ALIGN_H_RIGHT = 2,
	ALIGN_H_CENTER = 3,
	ALIGN_V_TOP = 4,
	ALIGN_V_BOTTOM = 8,
	ALIGN_V_CENTER = 12,
};

enum WINDOWELEMENT_FLAGS {
	FLAG_NONE = 0,
	FLAG_TEXTTIME = 1,
	FLAG_ALL = -1,
};

// The codes of right-click menu rows; each group of related codes lies in a block of sixteen.
enum Actions {
	ACTION_NONE = 0,
	ACTION_LOOK = 1,
	ACTION_USE = 2,
	ACTION_USEWITH = 3,
	ACTION_OPEN = 4,
	ACTION_OPENNEW = 5,
	ACTION_ROTATE = 6,
	ACTION_TRADEWITH = 7,
	ACTION_MOVETO = 8,
	ACTION_ATTACK = 17,
	ACTION_FOLLOW = 18,
	ACTION_COPYNAME = 19,
	ACTION_SENDMESSAGE = 33,
	ACTION_IGNORE = 34,
	ACTION_UNIGNORE = 35,
	ACTION_ADDTOVIP = 36,
	ACTION_REMOVEFROMVIP = 37,
	ACTION_PARTYINVITE = 38,
	ACTION_PARTYJOIN = 39,
	ACTION_PARTYREVOKE = 40,
	ACTION_PARTYPASSLEADER = 41,
	ACRION_RULEVIOLATION = 42,
	ACTION_SETOUTFIT = 49,
	ACTION_MOUNT = 50,
	ACTION_DISMOUNT = 51,
	ACTION_PARTYENABLESHARED = 52,
	ACTION_PARTYDISABLESHARED = 53,
	ACTION_PARTYLEAVE = 54,
	ACTION_CLOSECHANNEL = 65,
	ACTION_SAVECHANNEL = 66,
	ACTION_PASTE = 81,
	ACTION_COPY = 82,
	ACTION_CUT = 83,
	ACTION_COPYMESSAGE = 84,
	ACTION_CLEARCHANNEL = 85,
	ACTION_SETHOTKEY = 97,
	ACTION_SETHOTKEYTEXT = 98,
	ACTION_SETHOTKEYMODE1 = 99,
	ACTION_SETHOTKEYMODE2 = 100,
	ACTION_SETHOTKEYMODE3 = 101,
	ACTION_SETHOTKEYMODE4 = 102,
	ACTION_SETHOTKEYMODE5 = 103,
	ACTION_CLEARHOTKEY = 104,
	ACTION_CLEARFREE = 106,
	ACTION_ADDMARKER = 112,
	ACTION_EDITMARKER = 113,
	ACTION_REMOVEMARKER = 114,
	ACTION_ADDWAYPOINT = 115,
	ACTION_EDITWAYPOINT = 116,
	ACTION_REMOVEWAYPOINT = 117,
	ACTION_CLEARWAYPOINTS = 118,
	ACTION_SAVEWAYPOINTS = 119,
	ACTION_LOADWAYPOINTS = 120,
	ACTION_CHANGEFIGHTMODE = 128,
	ACTION_OPENWINDOW = 160,
	ACTION_CHANNELS = 161,
	ACTION_QUESTLOG = 162,
	ACTION_SPELLS = 163,
	ACTION_EXECUTE = 252,
	ACTION_GAME = 253,
	ACTION_LOGOUT = 254,
	ACTION_QUIT = 255,
};

// One row of a right-click menu. Copies share the data pointer; only the row
// element that keeps the row for the menu's lifetime releases it, once.
class MenuData {
public:
	uint8_t action;
	TextString text;
	void* data;

public:
	MenuData();
	MenuData(unsigned char action, TextString text, void* data);
	MenuData(unsigned char action, std::string text, void* data);
	MenuData(const MenuData& menuData);
	~MenuData();

	MenuData& operator=(const MenuData& menuData);

	void ReleaseData();
};

typedef std::list<MenuData> MenuList;

typedef boost::function<void()> ElementCallback;

class INILoader;

// One element line of a layout file: what it gives of the element's place, size,
// font size, inner border and colours. -1 (and a flag of -1) means not given.
class ElementINI {
public:
	int32_t posX;
	int32_t posY;
	int32_t width;
	int32_t height;
	int32_t fontSize;
	int32_t textBorder;
	// 0 when the colour is given, -1 when not.
	int32_t colorB;
	int32_t colorExB;
	// A colour given as components; an index of the colour cube goes to colorC instead.
	COLOR color;
	COLOR colorEx;
	uint8_t colorC;
	uint8_t colorExC;

public:
	ElementINI();
};
typedef boost::function<COLOR()> ColorFunction;

// The base of every GUI element. Positions are relative to the parent
// container's inner area and are moved by the parent's scroll offsets.
class WindowElement {
public:
	uint8_t align;
	int32_t posX;
	int32_t posY;
	uint16_t width;
	uint16_t height;
	int32_t border;
	int32_t fontSize;

	Window* window;
	WindowTemplate* wndTemplate;
	WindowElementContainer* parent;

	Signal func;
	Signal funcOnActivate;
	Signal funcOnDeactivate;

	std::string comment;
	uint32_t flags;

	bool active;
	bool alwaysActive;
	bool lockWidth;
	bool lockHeight;
	bool visible;
	bool enabled;

	uint32_t shine;
	// Its number among the windows and elements (GUIObjects).
	uint32_t objectID;

public:
	WindowElement();
	virtual ~WindowElement();

	WindowElement(const WindowElement&) = delete;
	WindowElement& operator=(const WindowElement&) = delete;

	virtual void SetWindow(Window* wnd);
	virtual void SetParent(WindowElementContainer* parent);
	virtual void SetSize(unsigned short width, unsigned short height);
	virtual void SetBorder(int border);
	virtual void SetFontSize(int fontSize);
	virtual std::string GetComment();
	virtual void OpenMenu(Mouse& mouse, Keyboard& keyboard, std::list<MenuData>& actionList);
	// The base body is the drawing frame alone and draws nothing.
	virtual void Print(POINT& d, AD2D_Window& gfx) = 0;

	void SetWindowTemplate(WindowTemplate* wndTemplate);
	WindowTemplate* GetWindowTemplate();
	Window* GetWindow();
	WindowElementContainer* GetParent();

	void SetPosition(int x, int y);
	POINT GetPosition();
	POINT GetSize();

	void SetFlags(unsigned int flags);
	void ClearFlags(unsigned int flags);
	bool CheckFlags(unsigned int flags);

	void SetAlwaysActive(bool state);
	void SetVisible(bool state);
	void SetEnabled(bool state);
	void SetShine(unsigned int shine);
	unsigned int GetShine();
	bool IsActive();
	void SetComment(std::string comment);
	void SetLocks(bool width, bool height);

	// The record of a layout file's element line; it reads nothing of the element.
	static ElementINI GetElementINI(INILoader& iniLoader, std::string iniTag);
	// Applies an element line: every field it gives replaces the element's own.
	void ApplyElementINI(INILoader& iniLoader, std::string iniTag);

	void SetAction(ElementCallback function);
	void SetOnActivate(ElementCallback function);
	void SetOnDeactivate(ElementCallback function);

	POINT GetParentScrollOffset();
	static POINT AdjustViewport(AD2D_Viewport& current, AD2D_Viewport& next);
	// Sets the element's own viewport as the drawing frame places it inside current,
	// clipped to it, into own; gives what clipping cut at its left and top, and in corner
	// the unclipped top-left corner. d is what was cut off the parent; the viewport's
	// corner lies inset pixels up and left of the element's.
	POINT OpenViewport(POINT& d, AD2D_Window& gfx, AD2D_Viewport& current, AD2D_Viewport& own, POINT& corner, int inset = 0);
	POINT GetAbsolutePosition(bool withWindow);
	void PrintShine(POINT& d, AD2D_Window& gfx);

protected:
	// Sets where the element sits, its size and its skin, as a Create begins; plain
	// assignments, nothing of the element is recomputed.
	void Place(uint8_t align, int32_t posX, int32_t posY, uint16_t width, uint16_t height, WindowTemplate* wndTemplate);

	// The element's own clipped viewport inside the parent's; gives what clipping
	// cut at its left and top, and keeps the viewport to set back afterwards; corner,
	// when given, gets the unclipped top-left corner.
	POINT BeginPrint(POINT& d, AD2D_Window& gfx, AD2D_Viewport& saved, POINT* corner = NULL);
};

// The element that owns other elements, scrolls them and draws the container skin.
class WindowElementContainer : public WindowElement {
public:
	// The children in the order they were added. Changed only through
	// AddElement, RemoveElement, RemoveAllElements and DeleteAllElements, which
	// keep the positions below in step with it.
	std::list<WindowElement*> elements;
	float scrollH;
	float scrollV;
	int32_t intWidth;
	int32_t intHeight;
	bool cntbackground;
	bool cntborder;
	bool scroll;
	bool hAlwaysVisible;
	bool vAlwaysVisible;

private:
	// Where each child stands in elements, and when it was added: the list only
	// grows at its end, so the child added earlier stands before the other.
	struct Position {
		std::list<WindowElement*>::iterator at;
		uint64_t added;
	};
	std::unordered_map<WindowElement*, Position> positions;
	uint64_t additions = 0;
	// The child ElementAt found last, its number (-1 for none) and its Position's added.
	std::list<WindowElement*>::iterator cursor;
	int cursorNumber = -1;
	uint64_t cursorAdded = 0;

public:
	WindowElementContainer();
	virtual ~WindowElementContainer();
	// The positions point into this container's own list.
	WindowElementContainer(const WindowElementContainer&) = delete;
	WindowElementContainer& operator=(const WindowElementContainer&) = delete;

	void Create(unsigned char align, int x, int y, unsigned short width, unsigned short height,
		bool background, bool border, WindowTemplate* wndTemplate);

	void SetScroll(bool state);
	void SetScrollAlwaysVisible(bool horizontal, bool vertical);
	void SetContainerBackground(bool state);
	void SetContainerBorder(bool state);

	void SetIntSize(unsigned short width, unsigned short height);
	POINT GetIntSize();
	POINT GetScrollOffset();
	void AdjustSize();

	void AddElement(WindowElement* element);
	void RemoveElement(WindowElement* element);
	void RemoveAllElements();
	void DeleteAllElements();
	// Empties a view that is about to be filled anew (a list, a trade offer): the
	// window's focus and the mouse holder leave its elements first, then they go.
	// Every view that rebuilds its elements does it this way.
	void ClearView();
	// The element is this container or lies inside it.
	bool Holds(WindowElement* element);
	int GetElementsSize();
	// The child at number (0 the first), the last one for a number past the
	// end, null for a negative number or no children. Reading the children one
	// after the other, either way, takes a step each.
	WindowElement* ElementAt(int number);

	template<class T>
	T* Find() {
		for (std::list<WindowElement*>::iterator it = elements.begin(); it != elements.end(); it++) {
			T* element = dynamic_cast<T*>(*it);
			if (element)
				return element;
		}
		return NULL;
	}

	virtual void SetWindow(Window* wnd);
	virtual void SetSize(unsigned short width, unsigned short height);
	virtual void Print(POINT& d, AD2D_Window& gfx);

	// The frame widths that count while border is set; with checkPart only when
	// the skin has the container part.
	RECT GetFrameInsets(bool checkPart);
	// The widths of the always-visible vertical (x) and horizontal (y) bars.
	POINT GetAlwaysVisibleBars();
};

typedef boost::function<void()> WindowCallback;
typedef std::map<Window*, std::pair<bool, bool> > ConnectedWindowsMap;

// One movable, resizable panel with a skin frame around its root container.
class Window {
public:
	uint16_t elements;
	uint8_t wndType;
	WindowTemplate* wndTemplate;
	WindowElementContainer wndContainer;
	std::string title;
	bool alwaysActive;
	int32_t minimized;
	int32_t posX;
	int32_t posY;
	int32_t width;
	int32_t height;
	int32_t defWidth;
	int32_t minWidth;
	int32_t maxWidth;
	int32_t defHeight;
	int32_t minHeight;
	int32_t maxHeight;
	ConnectedWindowsMap connectedWindows;
	bool lockToBorderWidth;
	bool lockToBorderHeight;
	bool lockResizeWidth;
	bool lockResizeHeight;
	bool closeAbility;
	bool minimizeAbility;
	bool hideAbility;
	WindowElement* activeElement;
	Signal func;
	Signal activateFunc;
	Signal closeFunc;
	Signal minimizeFunc;
	std::list<uint8_t> actions;
	// Its number among the windows and elements (GUIObjects).
	uint32_t objectID;

public:
	Window(unsigned char type, int x, int y, WindowTemplate* wndTemplate);
	virtual ~Window();

	Window(const Window&) = delete;
	Window& operator=(const Window&) = delete;

	void SetWindowType(unsigned char type);
	WINDOW_TYPE GetWindowType();
	void SetWindowTemplate(WindowTemplate* wndTemplate);
	WindowTemplate* GetWindowTemplate();
	WindowElementContainer* GetWindowContainer();

	void SetBackground(bool state);
	uint16_t GetElements();
	void SetElements(unsigned short elements);

	void SetCloseAbility(bool state);
	bool GetCloseAbility();
	void SetMinimizeAbility(bool state);
	bool GetMinimizeAbility();
	void SetHideAbility(bool state);
	bool GetHideAbility();
	void SetAlwaysActive(bool state);
	void SetTitle(std::string title);

	void SetMinSize(int w, int h);
	void SetMaxSize(int w, int h);
	void SetIntSize(unsigned short w, unsigned short h);
	void SetLockToBorder(bool w, bool h);
	void SetScrollAlwaysVisible(bool h, bool v);

	void SetPosition(int x, int y, GUIConnection* excludeConnection = NULL, bool ignoreConnection = false);
	POINT GetPosition();
	void SetSize(int width, int height, GUIConnection* excludeConnection = NULL, bool ignoreConnection = false);
	POINT GetSize(bool internal = false);
	void AdjustSize();

	bool IsUnderCursor(Mouse& mouse);
	WindowElement* GetWindowElementUnderCursor(Mouse& mouse);
	WindowElement* GetWindowElementUnderCursor(RECT& region, WindowElementContainer* container, int x, int y);

	void AddElement(WindowElement* element);
	void SetActiveElement(WindowElement* element);
	WindowElement* GetActiveElement();
	void SkipActiveElement();
	// The one way a focus goes with what holds it: the window whose focus is the element
	// or lies inside it, in the pages of tabs not shown too, loses it without the focus
	// callbacks (they would run on what is leaving). keepElement keeps a focus on the
	// element itself. The window is the element's (or that given); an element that knows
	// none, in a page not shown, is looked for in every listed window.
	static void DropFocusWithin(WindowElement* element, bool keepElement = false, Window* wnd = NULL);

	void SetAction(unsigned char action);

	void ConnectToWindow(Window* wnd, bool connectWidth, bool connectHeight);
	void DisconnectWindow(Window* wnd);
	bool IsConnectedToWindow(Window* wnd);

	void ExecuteFunction();
	void ActivateFunction();
	void CloseFunction();
	void MinimizeFunction();
	void AddExecuteFunction(WindowCallback function);
	void AddActivateFunction(WindowCallback function);
	void AddCloseFunction(WindowCallback function);
	void AddMinimizeFunction(WindowCallback function);

	void Print(AD2D_Window& gfx, bool active);

private:
	// The hit test below a container, from its parent's unclipped inner origin.
	WindowElement* HitContainer(WindowElementContainer* container, int ox, int oy, RECT& visible, int x, int y);
};

typedef std::map<uint8_t, class ContainerWindow*> ContainerWindowsMap;

// The window of an open game container, registered under the container's index.
class ContainerWindow : public Window {
public:
	Container* container;

	static ContainerWindowsMap containers;
	static MUTEX lockContainerWindow;

public:
	ContainerWindow(unsigned char type, int x, int y, Container* container, WindowTemplate* wndTemplate);
	virtual ~ContainerWindow();

	Container* GetContainer();
	uint8_t GetIndex();

	static void AddContainerWindow(ContainerWindow* containerWindow);
	static ContainerWindow* GetContainerWindow(unsigned char index);
	static void RemoveContainerWindow(unsigned char index);
};

#endif
