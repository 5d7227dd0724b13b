#ifndef __WINDOW_H_
#define __WINDOW_H_

#include <string>

#include "core/const.h"
#include "platform/types.h"
#include "core/position.h"

#include <list>
#include <map>
#include <utility>

#include <boost/function.hpp>

#include "media/ad2d.h"
#include "gui/guimanager.h"
#include "platform/window.h"
#include "core/signal.h"
#include "core/typepointer.h"

class Container;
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

// ---- Skin templates ----
#include <cstdint>
#include <list>
#include <map>

#include "media/ad2d.h"

// One bit per skin part; a window's own part set uses the same bits.
enum WINDOW_ELEMENTS {
	ELEMENT_HEADER = 1,
	ELEMENT_WNDICONS = 2,
	ELEMENT_BORDER = 4,
	ELEMENT_CONTAINER = 8,
	ELEMENT_SCROLL = 16,
	ELEMENT_BUTTON = 32,
	ELEMENT_TAB = 64,
	ELEMENT_TEXTAREA = 128,
	ELEMENT_MEMO = 256,
	ELEMENT_LIST = 512,
	ELEMENT_TIMER = 1024,
	ELEMENT_ITEMCONTAINER = 2048,
	ELEMENT_CHECKBOX = 4096,
	ELEMENT_SCROLLBAR = 8192,
	ELEMENT_HEALTHBAR = 16384,
	ELEMENT_MANABAR = 32768,
	ELEMENT_SKILLBAR = 65536,
};

// The part records hold their pictures by value, so they are never copied: a copy
// would release the same textures twice.
class TEMPLATE_Record {
public:
	TEMPLATE_Record() { }
	TEMPLATE_Record(const TEMPLATE_Record&) = delete;
	TEMPLATE_Record& operator=(const TEMPLATE_Record&) = delete;
};

// Window title bar. Offsets from the right edge are added to it (negative inward).
class TEMPLATE_Header : public TEMPLATE_Record {
public:
	AD2D_Image l;
	AD2D_Image c;
	AD2D_Image r;
	int32_t l_x = 0;
	int32_t l_y = 0;
	int32_t l_width = 0;
	int32_t c_y = 0;
	int32_t c_height = 0;
	int32_t r_x = 0;
	int32_t r_y = 0;
	int32_t r_width = 0;
	int32_t t_offsetx = 0;
	int32_t t_offsety = 0;
};

// Close, minimise and move-up icons, laid out from the right.
class TEMPLATE_WndIcons : public TEMPLATE_Record {
public:
	AD2D_Image close;
	AD2D_Image minimize;
	AD2D_Image moveup;
	int32_t x = 0;
	int32_t y = 0;
	int32_t w = 0;
	int32_t h = 0;
};

// Window frame and window background.
class TEMPLATE_Border : public TEMPLATE_Record {
public:
	AD2D_Image t;
	AD2D_Image b;
	AD2D_Image l;
	AD2D_Image r;
	AD2D_Image tl;
	AD2D_Image tr;
	AD2D_Image bl;
	AD2D_Image br;
	AD2D_Image bg;
	bool repeatBG = false;
	int32_t t_y = 0;
	int32_t t_height = 0;
	int32_t b_y = 0;
	int32_t b_height = 0;
	int32_t l_x = 0;
	int32_t l_width = 0;
	int32_t r_x = 0;
	int32_t r_width = 0;
	int32_t tl_x = 0;
	int32_t tl_y = 0;
	int32_t tl_width = 0;
	int32_t tl_height = 0;
	int32_t tr_x = 0;
	int32_t tr_y = 0;
	int32_t tr_width = 0;
	int32_t tr_height = 0;
	int32_t bl_x = 0;
	int32_t bl_y = 0;
	int32_t bl_width = 0;
	int32_t bl_height = 0;
	int32_t br_x = 0;
	int32_t br_y = 0;
	int32_t br_width = 0;
	int32_t br_height = 0;
};

// Frame and background of element containers.
class TEMPLATE_Container : public TEMPLATE_Record {
public:
	AD2D_Image bg;
	AD2D_Image t;
	AD2D_Image b;
	AD2D_Image l;
	AD2D_Image r;
	AD2D_Image tl;
	AD2D_Image tr;
	AD2D_Image bl;
	AD2D_Image br;
	int32_t l_width = 0;
	int32_t r_width = 0;
	int32_t t_height = 0;
	int32_t b_height = 0;
};

// Scroll bars of containers, text areas and memos.
class TEMPLATE_Scroll : public TEMPLATE_Record {
public:
	AD2D_Image t;
	AD2D_Image b;
	AD2D_Image l;
	AD2D_Image r;
	AD2D_Image bgv;
	AD2D_Image bgh;
	AD2D_Image brv;
	AD2D_Image brh;
	int32_t w = 0;
	int32_t h = 0;
};

// The corners, edges and background of a nine-piece frame, in loading order.
class TEMPLATE_Frame : public TEMPLATE_Record {
public:
	AD2D_Image tl;
	AD2D_Image tr;
	AD2D_Image bl;
	AD2D_Image br;
	AD2D_Image t;
	AD2D_Image b;
	AD2D_Image l;
	AD2D_Image r;
};

class TEMPLATE_Button : public TEMPLATE_Frame {
public:
	AD2D_Image bg;
	int32_t l_width = 0;
	int32_t r_width = 0;
	int32_t t_height = 0;
	int32_t b_height = 0;
};

class TEMPLATE_TabButton : public TEMPLATE_Frame {
public:
	AD2D_Image bg;
	AD2D_Image x;	// the close cross of a tab that can be closed
	int32_t l_width = 0;
	int32_t r_width = 0;
	int32_t t_height = 0;
	int32_t b_height = 0;
};

class TEMPLATE_Textarea : public TEMPLATE_Frame {
public:
	AD2D_Image bg;
	int32_t l_width = 0;
	int32_t r_width = 0;
	int32_t t_height = 0;
	int32_t b_height = 0;
};

class TEMPLATE_Memo : public TEMPLATE_Frame {
public:
	AD2D_Image m;	// the column separator of a table memo
	AD2D_Image bg;
	int32_t l_width = 0;
	int32_t r_width = 0;
	int32_t t_height = 0;
	int32_t b_height = 0;
};

class TEMPLATE_List : public TEMPLATE_Frame {
public:
	AD2D_Image bg;
	AD2D_Image se;	// the drop-down arrow
	int32_t l_width = 0;
	int32_t r_width = 0;
	int32_t t_height = 0;
	int32_t b_height = 0;
};

class TEMPLATE_Timer : public TEMPLATE_Frame {
public:
	AD2D_Image bg;
	int32_t l_width = 0;
	int32_t r_width = 0;
	int32_t t_height = 0;
	int32_t b_height = 0;
};

class TEMPLATE_Item : public TEMPLATE_Frame {
public:
	AD2D_Image bg;
	int32_t l_width = 0;
	int32_t r_width = 0;
	int32_t t_height = 0;
	int32_t b_height = 0;
};

class TEMPLATE_CheckBox : public TEMPLATE_Record {
public:
	AD2D_Image uch;
	AD2D_Image ch;
	int32_t text_offset = 0;
	int32_t width = 0;
	int32_t height = 0;
};

// The slider element.
class TEMPLATE_ScrollBar : public TEMPLATE_Record {
public:
	AD2D_Image l;
	AD2D_Image r;
	AD2D_Image m;
	AD2D_Image br;
	int32_t l_width = 0;
	int32_t r_width = 0;
	int32_t height = 0;
};

// Health, mana and skill bars.
class TEMPLATE_Bar : public TEMPLATE_Record {
public:
	AD2D_Image empty;
	AD2D_Image bar;
	int32_t width = 0;
	int32_t height = 0;
};

// One complete look of the GUI. Windows and elements hold plain pointers to it and
// read the records directly; it is only read once registered.
class WindowTemplate {
public:
	std::string templateName;
	uint32_t elements;

	TEMPLATE_Header tempHeader;
	TEMPLATE_Border tempBorder;
	TEMPLATE_WndIcons tempWndIcons;
	TEMPLATE_Container tempContainer;
	TEMPLATE_Scroll tempScroll;
	TEMPLATE_Button tempButton;
	TEMPLATE_TabButton tempTab;
	TEMPLATE_Textarea tempTextarea;
	TEMPLATE_Memo tempMemo;
	TEMPLATE_List tempList;
	TEMPLATE_Timer tempTimer;
	TEMPLATE_Item tempItem;
	TEMPLATE_CheckBox tempCheckBox;
	TEMPLATE_ScrollBar tempScrollBar;
	TEMPLATE_Bar tempHealthBar;
	TEMPLATE_Bar tempManaBar;
	TEMPLATE_Bar tempSkillBar;

	// Not owned: the default font is shared by every template that loaded none.
	AD2D_Font* font;

public:
	WindowTemplate();
	~WindowTemplate();

	WindowTemplate(const WindowTemplate&) = delete;
	WindowTemplate& operator=(const WindowTemplate&) = delete;

	// Fills a new template from the folder path + "/" + name; the name stays empty
	// when the folder has no readable "template.ini".
	void LoadTemplate(std::string path, std::string name);

	void SetFont(AD2D_Font* font);
	AD2D_Font* GetFont();
	uint32_t GetElements();
};

// Template name -> template, and group name -> its templates; ordered by name bytes.
typedef std::map<std::string, WindowTemplate*> TemplateMap;
typedef std::map<std::string, TemplateMap> TemplateGroups;
typedef std::map<std::string, AD2D_Image*> TemplateBackgrounds;

// The skin templates and group backgrounds the window manager owns. Every operation
// takes Windows::lockWindows, so the Windows members may simply forward to it.
class TemplateRegistry {
public:
	TemplateGroups templatesMap;
	TemplateBackgrounds templateBackgrounds;

public:
	TemplateRegistry();
	// Releases nothing: the templates' textures must go while the renderer lives,
	// which is what ReleaseTemplates at shutdown is for.
	~TemplateRegistry();

	TemplateRegistry(const TemplateRegistry&) = delete;
	TemplateRegistry& operator=(const TemplateRegistry&) = delete;

	// Loads every group under "templates"; font goes to templates without their own.
	void LoadTemplates(AD2D_Font* font);
	void ReleaseTemplates();

	void AddWindowTemplate(std::string group, WindowTemplate* wndTemplate);
	WindowTemplate* GetWindowTemplate(std::string group, std::string name);
	void AddWindowTemplateGroupBackground(std::string group, AD2D_Image* background);
	AD2D_Image* GetWindowTemplateGroupBackground(std::string group);
	// The groups with at least one template, in name order.
	std::list<std::string> GetTemplateGroups();
};
// ---- end of skin templates ----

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

	void SetAction(ElementCallback function);
	void SetOnActivate(ElementCallback function);
	void SetOnDeactivate(ElementCallback function);

	POINT GetParentScrollOffset();
	static POINT AdjustViewport(AD2D_Viewport& current, AD2D_Viewport& next);
	POINT GetAbsolutePosition(bool withWindow);
	void PrintShine(POINT& d, AD2D_Window& gfx);

protected:
	// The element's own clipped viewport inside the parent's; gives what clipping
	// cut at its left and top, and keeps the viewport to set back afterwards.
	POINT BeginPrint(POINT& d, AD2D_Window& gfx, AD2D_Viewport& saved);
};

// The element that owns other elements, scrolls them and draws the container skin.
class WindowElementContainer : public WindowElement {
public:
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

public:
	WindowElementContainer();
	virtual ~WindowElementContainer();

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
	int GetElementsSize();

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

typedef std::list<Window*> WindowsList;

// The window manager: the list of windows in z-order (front = bottom), their
// skins, the window links and the input dispatch.
class Windows {
public:
	static Windows* wnds;
	static HWND hWnd;
	static MUTEX lockWindows;

private:
	AD2D_Window* gfx;
	Game* game;
	TemplateRegistry templates;
	WindowsList wndList;
	GUIManager guiManager;

public:
	Windows(HWND hWnd, AD2D_Window* gfx, Game* game);
	~Windows();

	Windows(const Windows&) = delete;
	Windows& operator=(const Windows&) = delete;

	AD2D_Window* GetGFX();
	Game* GetGame();
	GUIManager* GetGUIManager();

	// The skins are kept by the template registry; these hand the calls to it.
	void LoadTemplates(AD2D_Font* font);
	void ReleaseTemplates();
	void AddWindowTemplate(std::string group, WindowTemplate* wndTemplate);
	WindowTemplate* GetWindowTemplate(std::string group, std::string name);
	void AddWindowTemplateGroupBackground(std::string group, AD2D_Image* background);
	AD2D_Image* GetWindowTemplateGroupBackground(std::string group);
	std::list<std::string> GetTemplateGroups();

	Window* OpenWindow(WINDOW_TYPE wndType, Game* game);
	// ---- Calls of the game connection (kept together) ----
	// WND_MESSAGE: a message window showing the text.
	Window* OpenWindow(WINDOW_TYPE wndType, std::string text);
	// WND_QUEUE: the queue window with its text and the seconds to wait.
	Window* OpenWindow(WINDOW_TYPE wndType, Game* game, std::string text, uint8_t seconds);
	void LoadGUIWindows();
	// ---- end of the calls of the game connection ----

	void AddWindow(Window* wnd);
	void KillWindow(Window* wnd);
	void ReplaceWindow(Window* wOld, Window* wNew);
	void CloseWindows(WINDOW_TYPE wndType, bool immediately);
	void MoveOnTop(Window* wnd, bool force);
	void MoveDown(Window* wnd, bool force);
	bool IsOnList(Window* wnd);
	Window* FindWindowA(WINDOW_TYPE wndType);
	Window* GetTopWindow();
	Window* GetWindowUnderCursor(Mouse& mouse);
	// A copy of the list, bottom first.
	WindowsList GetWindowsList();


	void CheckAnimations(Mouse& mouse, Keyboard& keyboard, RealTime& realTime);

	// The input dispatch: one call per window message, CheckHolder also per frame.
	void Check(Mouse& mouse, Keyboard& keyboard, RealTime& realTime);
	void CheckHolder(Mouse& mouse, Keyboard& keyboard, RealTime& realTime, bool inMessageLoop);
	void CheckInput(Mouse& mouse, Keyboard& keyboard, InputActions& actions);

private:
	void CheckKeys(Window* wnd, Keyboard& keyboard);
	void CheckLeftPress(Mouse& mouse, HOLDER& holder, Window*& wndTop, Window* wndUnder);
	void CheckRightPress(Mouse& mouse, HOLDER& holder, Window*& wndTop, Window* wndUnder);
	void CheckDragStart(Mouse& mouse, HOLDER& holder);
	void CheckLeftRelease(Mouse& mouse, Keyboard& keyboard, HOLDER& holder, Window* wndUnder, bool& actioned);
	WindowElement* CheckRightRelease(Mouse& mouse, Keyboard& keyboard, HOLDER& holder, Window* wndUnder);
	void CheckDoubleClick(Mouse& mouse, HOLDER& holder, Window* wndUnder, bool left);
	void CheckWheel(Mouse& mouse, HOLDER& holder, Window* wndUnder);
	void CheckClickActions(Mouse& mouse, Keyboard& keyboard, HOLDER& holder, Window* wndUnder, bool actioned, WindowElement* menuElement);
	void CheckTooltip(Mouse& mouse, HOLDER& holder, Window* wndUnder);
	void CheckOptionsToggle(Keyboard& keyboard);
	void ExecuteWindowActions(Mouse& mouse);
	// Asks the element for its menu rows and opens them at the cursor.
	void OpenElementMenu(WindowElement* element, Mouse& mouse, Keyboard& keyboard);

public:
	void Print();

	// ---- Window placement ----
	// Snapping while a window or an edge is dragged, and the docked neighbours.
	POINT AlignWindowPosition(Window* wnd);
	POINT AlignWindowSize(Window* wnd, bool left, bool right, bool top, bool bottom, WindowsList& connected);
	WindowsList GetConnectedWindows(Window* wnd, WindowsList* currentList = NULL);
	void MoveConnectedWindows(Window* wnd, bool left, bool right, bool top, bool bottom, int dx, int dy, WindowsList* connected = NULL);

	// The side columns of fixed positions and the game view between them.
	POINT GetWindowSize();
	POINT GetWindowMargin();
	static bool IsFixedPosWindow(WINDOW_TYPE wndType);
	int GetWindowWidth(WINDOW_TYPE wndType);
	void FitFixedWindows();
	void FitFixedWindows(Window* wnd, int offset);
	void FitGameWindow();
	void MatchGameWindows();
	Window* GetCollidingWindow(int offsetX, int offsetY, Window* wnd);
	POINT GetFixedOpenPosition(int offset, Window* wnd);
	void UpdateWindows(POINT oldWndSize);

	// The layout file of the main window and the docked windows.
	static std::string layoutFile;
	void SaveGUIWindows(bool playing);
	// LoadGUIWindows() is declared with the calls of the game connection; this one reopens
	// the windows with the given function in place of the catalogue.
	void LoadGUIWindows(boost::function<Window*(WINDOW_TYPE)> openWindow);
	// ---- end of window placement ----
};

// ---- Buttons, bars, timers, tabs and menus ----
#include <atomic>
#include <memory>

#include <boost/thread/thread.hpp>

#include "core/color.h"

enum BUTTON_TYPS {
	BUTTON_NONE = 0,
	BUTTON_NORMAL = 1,
	BUTTON_SWITCH = 2,
	BUTTON_CONTINUE = 3,
	BUTTON_TAB = 4,
	BUTTON_TAB_SIDE = 5,
};

typedef boost::function<COLOR()> ColorFunction;

// A push button: plain, switch, tab button or one of the tab row's arrows.
class WindowElementButton : public WindowElement {
public:
	uint8_t type;
	bool pressed;
	bool inverse;
	bool closeIcon;
	AD2D_Image* image;
	std::string text;
	COLOR color;
	ColorFunction colorFunc;

public:
	WindowElementButton();
	virtual ~WindowElementButton();

	void Create(unsigned char align, unsigned char type, int x, int y, unsigned short width, unsigned short height, WindowTemplate* wndTemplate);

	void SetImage(AD2D_Image* image);
	void SetText(std::string text);
	void SetColor(float r, float g, float b, float a);
	void SetColor(ColorFunction function);

	void SetPressed(bool state);
	bool GetPressed();
	void SetInverse(bool state);
	bool GetInverse();
	void SetCloseIcon(bool state);
	bool GetCloseIcon();

	virtual void OpenMenu(Mouse& mouse, Keyboard& keyboard, std::list<MenuData>& actionList);
	virtual void Print(POINT& d, AD2D_Window& gfx);
};

// A check box with its caption to the right.
class WindowElementCheckBox : public WindowElement {
public:
	std::string text;
	bool checked;
	COLOR color;

public:
	WindowElementCheckBox();
	virtual ~WindowElementCheckBox();

	void Create(unsigned char align, int x, int y, unsigned short width, WindowTemplate* wndTemplate);

	void SetColor(float r, float g, float b, float a);
	void SetState(bool state);
	bool GetState();
	void SetText(std::string text);
	std::string GetText();

	virtual void Print(POINT& d, AD2D_Window& gfx);
};

// A horizontal slider bound to a live value between a minimum and a maximum.
class WindowElementScrollBar : public WindowElement {
public:
	TypePointer value;
	float minValue;
	float maxValue;
	std::string valueStr;

public:
	WindowElementScrollBar();
	virtual ~WindowElementScrollBar();

	void Create(unsigned char align, int x, int y, unsigned short width, WindowTemplate* wndTemplate);

	void SetValuePtr(TypePointer value);
	TypePointer GetValuePtr();
	void SetMinValue(float value);
	void SetMaxValue(float value);
	float GetMinValue();
	float GetMaxValue();

	void SetValue(float value);
	float GetValue();

	void CheckInput(Keyboard& keyboard);

	virtual void Print(POINT& d, AD2D_Window& gfx);
};

// The player's health: the skin's bar filled to value / maximum with both numbers on it.
class WindowElementHealthBar : public WindowElement {
public:
	unsigned short* value;
	unsigned short* maxValue;

public:
	WindowElementHealthBar();
	virtual ~WindowElementHealthBar();

	void Create(unsigned char align, int x, int y, int fSize, unsigned short* valuePtr, unsigned short* maxValuePtr, WindowTemplate* wndTemplate);

	virtual void Print(POINT& d, AD2D_Window& gfx);
};

// The player's mana, drawn like the health bar in its own skin and colour.
class WindowElementManaBar : public WindowElement {
public:
	unsigned short* value;
	unsigned short* maxValue;

public:
	WindowElementManaBar();
	virtual ~WindowElementManaBar();

	void Create(unsigned char align, int x, int y, int fSize, unsigned short* valuePtr, unsigned short* maxValuePtr, WindowTemplate* wndTemplate);

	virtual void Print(POINT& d, AD2D_Window& gfx);
};

// A progress bar bound to a live value; its tooltip adds what is missing to the maximum.
class WindowElementSkillBar : public WindowElement {
public:
	TypePointer value;
	float minValue;
	float maxValue;
	COLOR color;
	ColorFunction colorFunc;

public:
	WindowElementSkillBar();
	virtual ~WindowElementSkillBar();

	void Create(unsigned char align, int x, int y, int width, int height, TypePointer valuePtr, WindowTemplate* wndTemplate);

	void SetColor(float r, float g, float b, float a);
	void SetColor(ColorFunction function);
	void SetValuePtr(TypePointer value);
	TypePointer GetValuePtr();
	void SetMinValue(float value);
	void SetMaxValue(float value);

	virtual std::string GetComment();
	virtual void Print(POINT& d, AD2D_Window& gfx);
};

// What a timer's workers share with it. The workers hold it, never the element,
// so an element may go while a worker still finishes.
struct TimerState {
	std::atomic<time_lt> startTime;
	std::atomic<time_lt> stopTime;
	Signal loopFunc;
	// Set by the element's destructor: nothing may fire any more.
	std::atomic<bool> released;
	// A worker is running the action.
	std::atomic<bool> firing;
	// Workers started and not yet ended.
	std::atomic<int> workers;

	TimerState() : startTime(0), stopTime(0), released(false), firing(false), workers(0) { }
};

// A countdown drawn as a progress bar; a worker thread runs the action at the stop time.
class WindowElementTimer : public WindowElement {
public:
	std::shared_ptr<TimerState> state;
	// The worker of the latest run; earlier ones are let go and counted in the state.
	boost::thread loopThread;

	static MUTEX lockLoop;

public:
	WindowElementTimer();
	virtual ~WindowElementTimer();

	void Create(unsigned char align, int x, int y, unsigned short width, unsigned short height, WindowTemplate* wndTemplate);

	void SetStopTime(time_lt time);
	void SetTimeInterval(time_lt interval);
	time_lt GetStartTime();
	time_lt GetStopTime();

	void Run();
	void Stop();
	static void Loop(std::shared_ptr<TimerState> state);

	virtual void Print(POINT& d, AD2D_Window& gfx);
};

typedef std::pair<WindowElementButton*, WindowElementContainer*> TabElement;
typedef std::list<TabElement> TabList;

// A row of tab buttons over a content area that shows the active tab's container.
class WindowElementTab : public WindowElementContainer {
public:
	uint16_t tabsHeight;
	TabList tabList;
	WindowElementContainer* buttonsContainer;
	WindowElementContainer* mainContainer;
	WindowElementButton* buttonLeft;
	WindowElementButton* buttonRight;
	TabElement activeTab;
	COLOR color;
	MUTEX lockTab;

public:
	WindowElementTab();
	virtual ~WindowElementTab();

	void Create(unsigned char align, int x, int y, unsigned short width, unsigned short height, bool bg, bool br, WindowTemplate* wndTemplate);

	TabElement AddTab(std::string name, bool closeable);
	void RemoveTab(WindowElementButton* button);
	void ClearTabs();

	bool SetActiveTab(WindowElementButton* button);
	bool SetActiveTabByNumber(int number);
	bool MoveActiveTab(WindowElementButton* button);
	TabElement GetActiveTab();
	TabElement* GetActiveTabPtr();
	int GetActiveTabNumber();

	int GetTabsSize();
	TabElement GetTab(WindowElementButton* button);
	TabElement GetTab(int number);

	void MoveTab(WindowElementButton* button, signed char dir);
	void RenameTab(WindowElementButton* button, std::string name);
	void ScrollTab(signed char dir);
	void UpdateButtonsPosition();

	void SetColor(float r, float g, float b, float a);
	void SetTabsHeight(unsigned short height);

	virtual void SetWindow(Window* wnd);
	virtual void SetSize(unsigned short width, unsigned short height);
	virtual void SetBorder(int border);

private:
	// The caption of a tab: names too wide for a tab button are cut and end in "...".
	std::string TabCaption(std::string name);
	// Gives the tabs not shown the change in size of the content area.
	void ResizeHiddenTabs(int dw, int dh);
};

// One line of coloured text; with a bound value, the value follows right-aligned.
class WindowElementText : public WindowElement {
public:
	TextString text;
	int precision;
	TypePointer value;
	int txtAlign;
	COLOR color;
	ColorFunction colorFunc;

public:
	WindowElementText();
	virtual ~WindowElementText();

	void Create(unsigned char align, int x, int y, int width, WindowTemplate* wndTemplate);

	void SetText(TextString text);
	void SetText(std::string text);
	TextString GetText();
	void SetAlign(int align);
	void SetPrecision(int precision);
	void SetColor(float r, float g, float b, float a);
	void SetColor(ColorFunction function);
	void SetValuePtr(TypePointer value);
	TypePointer GetValuePtr();

	// The bound value as it is printed; empty when none is bound.
	std::string GetValueText();

	virtual void SetBorder(int border);
	virtual void SetFontSize(int fontSize);
	virtual void Print(POINT& d, AD2D_Window& gfx);
};

// One line of text that changes colour under the cursor; it may carry a menu row.
class WindowElementLink : public WindowElement {
public:
	TextString text;
	COLOR colorOut;
	COLOR colorIn;
	MenuData mdata;
	Mouse* mouse;
	int txtAlign;

public:
	WindowElementLink();
	virtual ~WindowElementLink();

	void Create(unsigned char align, int x, int y, int width, Mouse* mouse, MenuData* md, WindowTemplate* wndTemplate);

	void SetText(TextString text);
	void SetText(std::string text);
	TextString GetText();
	void SetAlign(int align);
	void SetColorOut(float r, float g, float b, float a);
	void SetColorIn(float r, float g, float b, float a);

	bool IsUnderCursor();

	virtual void SetBorder(int border);
	virtual void SetFontSize(int fontSize);
	virtual void Print(POINT& d, AD2D_Window& gfx);
};

// A picture stretched over the element; the picture is borrowed.
class WindowElementImage : public WindowElement {
public:
	AD2D_Image* image;

public:
	WindowElementImage();
	virtual ~WindowElementImage();

	void Create(unsigned char align, int x, int y, int width, int height, AD2D_Image* image, WindowTemplate* wndTemplate);
	void Create(unsigned char align, int x, int y, AD2D_Image* image, WindowTemplate* wndTemplate);
	void SetImage(AD2D_Image* image);

	virtual void Print(POINT& d, AD2D_Window& gfx);
};

// A rectangle veiled under the cursor: one row of a menu window, owning the row's data.
class WindowElementSelect : public WindowElement {
public:
	COLOR colorOut;
	COLOR colorIn;
	MenuData mdata;
	Mouse* mouse;

public:
	WindowElementSelect();
	virtual ~WindowElementSelect();

	void Create(unsigned char align, int x, int y, int width, int height, Mouse* mouse, MenuData* md, WindowTemplate* wndTemplate);

	void SetColorOut(float r, float g, float b, float a);
	void SetColorIn(float r, float g, float b, float a);

	bool IsUnderCursor();

	virtual void Print(POINT& d, AD2D_Window& gfx);
};

// ---- end of buttons, bars, timers, tabs and menus ----

// ---- Text areas and lists ----
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "core/signal.h"
#include "core/typepointer.h"

// One display line of a text area: the paragraph it belongs to and its piece of text.
typedef std::vector<std::pair<uint32_t, TextString> > TextareaLines;

// Text field and text box: single-line inputs with a history, editable boxes,
// read-only panes that grow line by line, and password fields.
class WindowElementTextarea : public WindowElement {
public:
	TextString text;
	TextString _text;
	TextareaLines lines;
	std::vector<std::string> textList;
	uint8_t textListIt;
	uint32_t maxLength;
	uint32_t cur;
	POINT curBegin;
	POINT curEnd;
	float scrollH;
	float scrollV;
	bool hidden;
	bool editable;
	bool multiline;
	uint8_t color;
	int32_t offset;

public:
	WindowElementTextarea();
	virtual ~WindowElementTextarea();

	virtual void SetSize(unsigned short wdh, unsigned short hgt);
	virtual void SetFontSize(int size);
	virtual void OpenMenu(Mouse& mouse, Keyboard& keyboard, std::list<MenuData>& actionList);
	virtual void Print(POINT& d, AD2D_Window& gfx);

	void Create(uint8_t align, int32_t posX, int32_t posY, uint16_t width, uint16_t height, bool editable, bool multiline, WindowTemplate* wndTemplate);
	void SetIntSize(uint16_t wdh, uint16_t hgt);

	void SetOffset(int32_t pixels);
	void SetMaxLength(uint32_t length);
	void SetHidden(bool state);
	void SetColor(uint8_t index);
	void SetActive(bool state);

	void SetText(std::string txt);
	std::string GetText();
	std::string* GetTextPtr();
	void AddTextLine(TextString line);

	uint32_t GetAllLinesNumber();
	uint32_t GetLinesNumber();
	uint32_t GetLineNumber();

	bool IsEditable();
	bool IsSelection();

	void GetCursor(POINT& pos, float& pix, std::string* txt = NULL);
	void SetCursor(POINT pos, float toPix, std::string* txt = NULL);
	int GetScrollOffset();
	std::string SelectWordAtCursor(float pix);

	void UpdateText();
	void CheckInput(Keyboard& keyboard);

protected:
	AD2D_Font* GetFont();
	float GetGlyphWidth(unsigned char ch);
	int GetAvailableWidth();
	void FitColors(TextString& ts);
	void GetSelection(uint32_t& begin, uint32_t& end);
	std::string GetSelectionText();
	void DeleteSelection();
	void InsertText(const std::string& txt);
};

// A scrolling list of selectable one-line entries.
class WindowElementMemo : public WindowElement {
public:
	std::list<std::pair<TextString, bool> > elements;
	uint16_t option;
	float scrollV;
	COLOR color;
	Signal dblFunc;

public:
	WindowElementMemo();
	virtual ~WindowElementMemo();

	virtual void SetSize(unsigned short wdh, unsigned short hgt);
	virtual void Print(POINT& d, AD2D_Window& gfx);

	void Create(uint8_t align, int32_t posX, int32_t posY, uint16_t width, uint16_t height, WindowTemplate* wndTemplate);
	void SetColor(float red, float green, float blue, float alpha);

	void SetOption(uint16_t index, bool execute);
	void SetOption(std::string txt, bool execute);
	uint16_t GetOption();
	uint16_t GetOptionsSize();

	void AddElement(TextString txt, bool active, bool notNull);
	void AddElementPtr(std::string* txt, std::string* colors, bool active, bool notNull);
	TextString GetElement();
	std::list<TextString> GetElements();
	void RemoveElement();
	void MoveUpElement();
	void MoveDownElement();
	void Clear();

	void SetDblAction(Callback function);
	Signal* GetDblAction();
	float GetScrollV();
	void SetScrollV(float scroll);

	int GetScrollOffset();
	void CheckInput(Keyboard& keyboard);

protected:
	void ScrollToOption();
};

// A scrolling table whose cells are elements that the table owns.
class WindowElementTableMemo : public WindowElement {
public:
	std::vector<std::vector<WindowElement*> > rows;
	std::vector<int32_t> cols;
	std::vector<std::string> colsNames;
	uint16_t option;
	float scrollV;
	int32_t rowHeight;
	Signal dblFunc;

public:
	WindowElementTableMemo();
	virtual ~WindowElementTableMemo();

	virtual void SetSize(unsigned short wdh, unsigned short hgt);
	virtual void Print(POINT& d, AD2D_Window& gfx);

	void Create(uint8_t align, int32_t posX, int32_t posY, uint16_t width, uint16_t height, WindowTemplate* wndTemplate);

	void SetOption(uint16_t index, bool execute);
	uint16_t GetOption();
	uint16_t GetOptionsSize();

	void AddRow();
	void AddColumn(WindowElement* cell);
	void SetRowHeight(int32_t pixels);
	int32_t GetRowHeight();
	void SetColumnWidthPX(int n, int pixels);
	void SetColumnWidthPercent(int n, int percent);
	void SetColumnName(int n, std::string name);
	void RemoveRow();
	void MoveUpRow();
	void MoveDownRow();
	void Clear();

	void SetDblAction(Callback function);
	Signal* GetDblAction();
	float GetScrollV();
	void SetScrollV(float scroll);

	// Column widths and starts in pixels as drawing and hit-testing use them.
	std::vector<std::pair<float, float> > GetColumns();
	int GetColumnAt(float x);

	int GetScrollOffset();
	void CheckInput(Keyboard& keyboard);
};

// A drop-down choice: one line showing the selected entry; a click opens a menu of the entries.
class WindowElementList : public WindowElement {
public:
	std::list<std::pair<TextString, bool> > elements;
	uint16_t option;
	COLOR color;

public:
	WindowElementList();
	virtual ~WindowElementList();

	virtual void OpenMenu(Mouse& mouse, Keyboard& keyboard, std::list<MenuData>& actionList);
	virtual void Print(POINT& d, AD2D_Window& gfx);

	void Create(uint8_t align, int32_t posX, int32_t posY, uint16_t width, uint16_t height, WindowTemplate* wndTemplate);
	void SetColor(float red, float green, float blue, float alpha);

	void SetOption(uint16_t index);
	void SetOption(std::string txt);
	uint16_t GetOption();
	uint16_t GetOptionsSize();

	void AddElement(TextString txt, bool active);
	TextString GetElement();
	void RemoveElement();
	void Clear();

	void CheckInput(Keyboard& keyboard);
};
// ---- end of text areas and lists ----

// ---- World elements ----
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
// ---- end of world elements ----

#endif
