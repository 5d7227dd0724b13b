#ifndef __WINDOWS_LIST_H_
#define __WINDOWS_LIST_H_

#include <list>
#include <string>
#include <utility>
#include <vector>

#include <boost/function.hpp>

extern "C" {
#include <lua.h>
}

#include "gui/guimanager.h"
#include "gui/window_elements.h"

typedef std::list<Window*> WindowsList;

struct Host;
struct Character;
class ThingData;
class Outfit;
class OutfitType;

// The spells the server lists: the id, then the words and the name.
typedef std::list<std::pair<uint8_t, std::pair<std::string, std::string> > > SpellsList;
class WindowElementPlayground;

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
	// The mouse whose holder the dispatch keeps; the controller's when not set.
	Mouse* mouse;

public:
	Windows(HWND hWnd, AD2D_Window* gfx, Game* game);
	~Windows();

	Windows(const Windows&) = delete;
	Windows& operator=(const Windows&) = delete;

	AD2D_Window* GetGFX();
	Game* GetGame();
	GUIManager* GetGUIManager();
	void SetMouse(Mouse* mouse);
	Mouse* GetMouse();

	// ---- Mouse holders ----
	// Frees what a holder owns (lists, positions, copies); windows and elements are borrowed.
	static void ReleaseHolderObjects(const HOLDER& holder);
	// Every window and element the holder names is the one it named when it was set.
	bool HolderNamesLiveObjects(const HOLDER& holder);
	// Ends a holder that names a window or element that has gone.
	void DropDeadHolder(Mouse& mouse);
	void DropDeadHolder();
	// Sets a holder that names windows or elements: it keeps the last window and element
	// number, so that it ends when what it names goes and never follows a later object
	// made at the same address. For the holders that callbacks set (a picker).
	static void SetHolder(Mouse* mouse, int posX, int posY, uint8_t type, Window* window, void* holder, void* variable);
	// ---- end of mouse holders ----

	// The skins are kept by the template registry; these hand the calls to it.
	void LoadTemplates(AD2D_Font* font);
	void ReleaseTemplates();
	void AddWindowTemplate(std::string group, WindowTemplate* wndTemplate);
	WindowTemplate* GetWindowTemplate(std::string group, std::string name);
	void AddWindowTemplateGroupBackground(std::string group, AD2D_Image* background);
	AD2D_Image* GetWindowTemplateGroupBackground(std::string group);
	std::list<std::string> GetTemplateGroups();

	// The window catalogue (source/windows/): builds a window of a kind from its layout
	// file and adds it to the list. Each kind takes its own arguments; a kind asked for
	// with arguments other than its own is refused with a log line, and so is a kind,
	// a layout file or a template that does not exist. The result may be null.
	// Kinds that need nothing but the controller (also by number: scripts, the open-window
	// action, the saved layout).
	Window* OpenWindow(WINDOW_TYPE wndType, Game* game);
	// WND_MESSAGE: the text shown.
	Window* OpenWindow(WINDOW_TYPE wndType, std::string text);
	// WND_QUEUE: the server's text and the seconds to wait.
	Window* OpenWindow(WINDOW_TYPE wndType, Game* game, std::string text, uint8_t seconds);
	// WND_SERVERS and WND_ADDFAVORITE: the numbers of the login window's elements, copied.
	Window* OpenWindow(WINDOW_TYPE wndType, Game* game, ElementNumbers* loginFields);
	// WND_ERROR: the login target and character the error concerns, and its text; copied.
	Window* OpenWindow(WINDOW_TYPE wndType, Game* game, Host* host, Character* character, std::string text);
	// WND_CONTAINER
	Window* OpenWindow(WINDOW_TYPE wndType, Game* game, Container* container);
	// WND_COUNTER: asks how many of a stack to move and sends the move; the window owns the
	// record from then on, and without a window the caller keeps it.
	Window* OpenWindow(WINDOW_TYPE wndType, Game* game, ThingData* thing);
	// WND_TEXT
	Window* OpenWindow(WINDOW_TYPE wndType, Game* game, uint32_t textID, uint16_t itemID, std::string* text,
		std::string* writer, std::string* date, uint32_t maxLength);
	// WND_HOUSETEXT
	Window* OpenWindow(WINDOW_TYPE wndType, Game* game, uint8_t listID, uint32_t textID, uint16_t itemID,
		std::string* text, uint32_t maxLength);
	// WND_CHANGEOUTFIT: the current outfit, the outfits and the mounts offered. The window
	// takes both lists when it opens; when none opens (null) they stay the caller's.
	Window* OpenWindow(WINDOW_TYPE wndType, Game* game, Outfit* outfit, std::vector<OutfitType>* outfits,
		std::vector<OutfitType>* mounts);
	// WND_SPELLS
	Window* OpenWindow(WINDOW_TYPE wndType, Game* game, SpellsList* spells);
	// WND_SETHOTKEYTEXT: the hot key's index.
	Window* OpenWindow(WINDOW_TYPE wndType, Game* game, uint8_t key);
	// WND_SETHOTKEY: the keyboard and the hot key's index.
	Window* OpenWindow(WINDOW_TYPE wndType, Game* game, Keyboard* keyboard, uint8_t key);
	// WND_EDITMARKER and WND_EDITWAYPOINT: the map position and the marker or waypoint
	// (null for a new one).
	Window* OpenWindow(WINDOW_TYPE wndType, Game* game, Position* pos, std::pair<uint8_t, std::string>* marker);
	// WND_MENU: the rows, under the mouse.
	Window* OpenWindow(WINDOW_TYPE wndType, Game* game, Mouse* mouse, Keyboard* keyboard, std::list<MenuData>* actionList);
	// ---- Calls of the game connection (kept together) ----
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
	// Once per frame: the window actions that the last pass left.
	void CheckWindowActions(Mouse& mouse);

	// The rounds of one pass over the queued window actions.
	static const int MAX_ACTION_ROUNDS = 4;
	// A pass over the queued window actions is running (main thread only).
	static bool executingActions;

private:
	void CheckKeys(Window* wnd, Keyboard& keyboard);
	void CheckLeftPress(Mouse& mouse, HOLDER& holder, Window*& wndTop, Window* wndUnder);
	void CheckRightPress(Mouse& mouse, HOLDER& holder, Window*& wndTop, Window* wndUnder);
	void CheckDragStart(Mouse& mouse, HOLDER& holder);
	void CheckLeftRelease(Mouse& mouse, Keyboard& keyboard, HOLDER& holder, Window* wndUnder, bool& actioned);
	WindowElement* CheckRightRelease(Mouse& mouse, Keyboard& keyboard, HOLDER& holder, Window* wndUnder);
	void CheckDoubleClick(Mouse& mouse, HOLDER& holder, Window* wndUnder, bool left);
	void CheckWheel(Mouse& mouse, HOLDER& holder, Window* wndUnder);
	// menuElement: the number of the element whose menu a right release opened in this message.
	void CheckClickActions(Mouse& mouse, Keyboard& keyboard, HOLDER& holder, Window* wndUnder, bool actioned, uint32_t menuElement);
	// The craft box shows the ingredients of the product under the mouse, and none elsewhere.
	void CheckCraftBox(Mouse& mouse, Window* wndUnder);
	void CheckTooltip(Mouse& mouse, HOLDER& holder, Window* wndUnder);
	void CheckOptionsToggle(Keyboard& keyboard);
	void ExecuteWindowActions(Mouse& mouse);
	// A window dragged by its header to (nx, ny): side columns, swaps and snapping.
	void MoveHeldWindow(Window* wnd, int nx, int ny, bool shift);
	// Asks the element for its menu rows and opens them at the cursor.
	void OpenElementMenu(WindowElement* element, Mouse& mouse, Keyboard& keyboard);
	// The drops of a carried thing: a move, the target of a use-with, a trade offer.
	void MoveDrop(Mouse& mouse, Keyboard& keyboard, HOLDER& holder, WindowElement* element);
	void UseWithDrop(Mouse& mouse, HOLDER& holder, WindowElement* element);
	void TradeDrop(Mouse& mouse, HOLDER& holder, WindowElement* element);
	// The game-view clicks: walk, look, use, use and attack, attack.
	void GameViewClick(Mouse& mouse, Keyboard& keyboard, InputActions& actions, WindowElementPlayground* view);

public:
	void Print();

	// ---- Window placement ----
	// Snapping while a window or an edge is dragged, and the docked neighbours.
	POINT AlignWindowPosition(Window* wnd);
	POINT AlignWindowSize(Window* wnd, bool left, bool right, bool top, bool bottom, WindowsList& connected);
	WindowsList GetConnectedWindows(Window* wnd, WindowsList* currentList = NULL);
	void MoveConnectedWindows(Window* wnd, bool left, bool right, bool top, bool bottom, int dx, int dy, WindowsList* connected = NULL);

	// The side columns of fixed positions and the game view between them.
	// Nothing larger is taken from a layout or template file: no screen is this big.
	static const int LAYOUT_MAX_SIZE = 16384;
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

	// ---- The Lua GUI functions ----
	static void LuaRegisterFunctions(lua_State* L);
	// Templates, windows and the window list (windows_lua.cpp).
	static int LuaGetWindowTemplate(lua_State* L);
	static int LuaGetWindowTemplateFont(lua_State* L);
	static int LuaCreateWindow(lua_State* L);
	static int LuaFindWindow(lua_State* L);
	static int LuaOpenWindow(lua_State* L);
	static int LuaGetWindowByTitle(lua_State* L);
	static int LuaAddWindow(lua_State* L);
	static int LuaKillWindow(lua_State* L);
	static int LuaCloseWindow(lua_State* L);
	static int LuaMoveWindowOnTop(lua_State* L);
	static int LuaIsWindowOnList(lua_State* L);
	static int LuaSetWindowParam(lua_State* L);
	static int LuaGetWindowParam(lua_State* L);
	static int LuaGetGUIManager(lua_State* L);
	// Elements (window_element_lua.cpp).
	static int LuaCreateWindowElement(lua_State* L);
	static int LuaGetWindowElement(lua_State* L);
	static int LuaAddWindowElement(lua_State* L);
	static int LuaRemoveWindowElement(lua_State* L);
	static int LuaDeleteWindowElement(lua_State* L);
	static int LuaClearWindowElements(lua_State* L);
	static int LuaAddMemoElement(lua_State* L);
	static int LuaAddTableMemoRow(lua_State* L);
	static int LuaAddTableMemoColumn(lua_State* L);
	static int LuaAddListElement(lua_State* L);
	static int LuaTimerRun(lua_State* L);
	static int LuaTimerStop(lua_State* L);
	// Element parameters (window_element_params_lua.cpp).
	static int LuaSetWindowElementParam(lua_State* L);
	static int LuaGetWindowElementParam(lua_State* L);
	// ---- end of the Lua GUI functions ----
};

#endif
