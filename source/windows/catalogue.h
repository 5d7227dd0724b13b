#ifndef __CATALOGUE_H_
#define __CATALOGUE_H_

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include <boost/bind/bind.hpp>

#include "core/allocator.h"
#include "core/iniloader.h"
#include "gui/guiobjects.h"
#include "gui/window.h"
#include "game/game.h"

// The window catalogue: every kind of window the game shows, built from the layout
// file of its kind in the chosen template group. Windows::OpenWindow (windows.cpp)
// checks the arguments and hands each kind to the builder of its family.

// The about window's maker, web site and rights line; build settings.
#ifndef APP_COMPANY
#define APP_COMPANY "Torvane Company"
#endif
#ifndef APP_WEBSITE
#define APP_WEBSITE "http://www.velmora.invalid"
#endif
#ifndef APP_RIGHTS
#define APP_RIGHTS "Copyright (c) Torvane Company. All rights reserved."
#endif

// How a window is placed when it opens.
enum WINDOW_PLACEMENT {
	// x = screen width / 2 - window width / 2, the same for y.
	PLACE_HALVES = 0,
	// x = (screen width - window width) / 2, the same for y.
	PLACE_DIFFERENCE = 1,
	// The kind's builder places it.
	PLACE_OWN = 2,
};

// The largest size of a window that SizeAndPlace sized, from the size it got.
enum SIZE_LIMIT {
	// The size it got: the window does not resize.
	LIMIT_OWN = 0,
	// As wide as it got, as tall as anything.
	LIMIT_TALLER = 1,
	// Any size from the one it got.
	LIMIT_ANY = 2,
	// As wide as it got; a largest height of 0, which leaves the height free.
	LIMIT_NO_HEIGHT = 3,
	// No bounds are set: the window keeps those it has.
	LIMIT_NONE = 4,
};

// The frame of a kind.
enum WINDOW_KIND_FLAGS {
	KIND_NOHEADER = 1,
	KIND_NOCLOSE = 2,
	KIND_ALWAYSACTIVE = 4,
};

// What a kind needs when it is opened.
enum WINDOW_KIND_ARGUMENTS {
	// The controller alone: these may be opened by number.
	ARGS_GAME = 0,
	// The controller and something of the caller's.
	ARGS_MORE = 1,
	// Only the text (the message window).
	ARGS_TEXT = 2,
};

struct WindowKind {
	WINDOW_TYPE type;
	const char* layoutFile;
	// A text key when titleIsKey, else the title as it stands.
	const char* title;
	bool titleIsKey;
	uint8_t flags;
	WINDOW_PLACEMENT placement;
	WINDOW_KIND_ARGUMENTS arguments;
};

class WindowCatalogue {
public:
	// The kind of a number, or null for a number that names no kind.
	static const WindowKind* GetKind(int type);
	static const std::vector<WindowKind>& GetKinds();

	// The template group layout files are read from: the one of the options when it is
	// a plain folder name, else the default group.
	static std::string GetTemplatesGroup();
	static std::string GetText(std::string key);

	// Places a window by the rules of the kinds (Windows::GetWindowSize is the screen).
	static void PlaceWindow(Windows* wnds, Window* wnd, WINDOW_PLACEMENT placement);
	// Sizes a window to an inner size with its frame around it, bounds it from the size
	// it got (the smallest) up to the limit (LIMIT_NONE: not at all), clears the inner size unless keepInner,
	// and places it (PLACE_OWN: it stays where it is). builder.cpp.
	static void SizeAndPlace(Windows* wnds, Window* wnd, int width, int height, WINDOW_PLACEMENT placement,
		SIZE_LIMIT limit = LIMIT_OWN, bool keepInner = false);

	// The builders, one family of kinds per source.
	static Window* OpenMessageWindow(Windows* wnds, std::string text);
	static Window* OpenStartWindow(Windows* wnds, Game* game);
	static Window* OpenCloseWindow(Windows* wnds, Game* game);

	static Window* OpenLoginWindow(Windows* wnds, Game* game);
	static Window* OpenServersWindow(Windows* wnds, Game* game, ElementNumbers loginFields);

	static Window* OpenCharactersListWindow(Windows* wnds, Game* game);
	static Window* OpenQueueWindow(Windows* wnds, Game* game, std::string text, uint8_t seconds);

	static Window* OpenGameWindow(Windows* wnds, Game* game);
	static Window* OpenConsoleWindow(Windows* wnds, Game* game);
	static Window* OpenStatusWindow(Windows* wnds, Game* game);
	static Window* OpenHotkeysWindow(Windows* wnds, Game* game);

	static Window* OpenInventoryWindow(Windows* wnds, Game* game);
	// The window takes the container once it is listed; without a window the caller keeps it.
	static Window* OpenContainerWindow(Windows* wnds, Game* game, Container* container);

	static Window* OpenMiniMapWindow(Windows* wnds, Game* game);
	static Window* OpenStatisticsWindow(Windows* wnds, Game* game);
	static Window* OpenBattleWindow(Windows* wnds, Game* game);
	static Window* OpenVIPListWindow(Windows* wnds, Game* game);

	static Window* OpenChannelsListWindow(Windows* wnds, Game* game);
	static Window* OpenAddVIPWindow(Windows* wnds, Game* game);
	// The rows' data go to the rows' highlights, which free them with the menu; the list is
	// left with the data of rows that made no highlight (separators).
	static Window* OpenMenuWindow(Windows* wnds, Game* game, Mouse* mouse, std::list<MenuData>& rows);

	static Window* OpenErrorWindow(Windows* wnds, Game* game, Host host, Character character, std::string text);
	// The player's own report to the update server: a title and a description.
	static Window* OpenReportErrorWindow(Windows* wnds, Game* game);
	static Window* OpenUpdateWindow(Windows* wnds, Game* game);
	static Window* OpenAddFavoriteWindow(Windows* wnds, Game* game, ElementNumbers loginFields);

	static Window* OpenCounterWindow(Windows* wnds, Game* game, ThingData* moveData);
	static Window* OpenTextWindow(Windows* wnds, Game* game, uint32_t textID, std::string text, uint32_t maxLength);
	static Window* OpenHouseTextWindow(Windows* wnds, Game* game, uint8_t listID, uint32_t textID, std::string text,
		uint32_t maxLength);

	// The window owns both lists once it is listed; without a window the caller keeps them.
	static Window* OpenChangeOutfitWindow(Windows* wnds, Game* game, const Outfit& current,
		std::vector<OutfitType>* outfits, std::vector<OutfitType>* mounts);
	static Window* OpenCraftBoxWindow(Windows* wnds, Game* game);

	static Window* OpenQuestsWindow(Windows* wnds, Game* game);
	static Window* OpenMissionsWindow(Windows* wnds, Game* game);
	// The list is read while the window is built; the window keeps copies.
	static Window* OpenSpellsWindow(Windows* wnds, Game* game, const SpellsList& spells);

	static Window* OpenTradeWindow(Windows* wnds, Game* game);
	static Window* OpenShopWindow(Windows* wnds, Game* game);

	static Window* OpenOptionsWindow(Windows* wnds, Game* game);
	static Window* OpenAboutWindow(Windows* wnds, Game* game);
	static Window* OpenOptGameWindow(Windows* wnds, Game* game);
	static Window* OpenOptTextWindow(Windows* wnds, Game* game);
	static Window* OpenOptWindowsWindow(Windows* wnds, Game* game);
	static Window* OpenOptGraphicWindow(Windows* wnds, Game* game);
	static Window* OpenOptTemplatesWindow(Windows* wnds, Game* game);
	static Window* OpenOptSoundWindow(Windows* wnds, Game* game);

	// The overview's line of a hot key: "[CTRL + SHIFT + F1]: text", "[]: text" without a key.
	static std::string GetHotKeyLabel(const HotKey& hotkey);
	static Window* OpenSetHotKeyTextWindow(Windows* wnds, Game* game, uint8_t key);
	static Window* OpenSetHotKeyWindow(Windows* wnds, Game* game, Keyboard* keyboard, uint8_t key);
	static Window* OpenOldHotKeysWindow(Windows* wnds, Game* game);

	// Null without a bot, or when the operator forbids it.
	static Window* OpenBotWindow(Windows* wnds, Game* game);

	// The marker (WND_EDITMARKER) or waypoint (WND_EDITWAYPOINT) editor for a map position;
	// mark: the one to edit, null for a new one.
	static Window* OpenMarkEditor(Windows* wnds, Game* game, WINDOW_TYPE type, Position pos,
		const std::pair<uint8_t, std::string>* mark);
	// The named waypoint lists of the current server, in byte order.
	static std::list<std::string> GetWaypointLists();
	// WND_SAVEWAYPOINTS or WND_LOADWAYPOINTS.
	static Window* OpenWaypointsWindow(Windows* wnds, Game* game, WINDOW_TYPE type);
};

// The icon grid of the marker and waypoint editors: 16-pixel cells in rows across the
// container's width inside its frame and vertical scroll bar, the rows centred by the margin.
struct MarkGrid {
	int columns;
	int margin;

	static MarkGrid Compute(int containerWidth, WindowTemplate* wndTemplate);
	// The top-left corner of the i-th icon (from 0) in the container.
	POINT CellPosition(int i) const;
};

// The grid of a container window: "ITEMS_SLOTS" gives the left and top edge, the size of
// a slot and the spacing, four slots to a row.
struct ContainerGeometry {
	int left;
	int top;
	int slotWidth;
	int slotHeight;
	int spaceX;
	int spaceY;
	// The inner height that shows every place, and the one the window opens with: the
	// rows that hold items, one row at least.
	int fullHeight;
	int visibleHeight;

	static ContainerGeometry Compute(INILoader& ini, uint16_t places, uint16_t size);
	POINT SlotPosition(int slot) const;
};

// Makes container the view of a model (none: nothing) and fills it; the window's close lets
// go of the view by the container's number, since the container goes with the window.
template<class Model> void ShowModelIn(Window* wnd, WindowElementContainer* container, Model* model) {
	if (!model)
		return;
	model->SetContainer(container);
	wnd->AddCloseFunction(boost::bind(&Model::ReleaseContainer, model, GUIObjects::GetID(container)));
	model->UpdateContainer();
}

// The layout file of one kind as a builder reads it, with the window made from it.
class WindowLayout {
public:
	const WindowKind* kind;
	INILoader ini;
	WindowTemplate* wndTemplate;
	// The two values of "SIZE": the inner width and height.
	int width;
	int height;

public:
	WindowLayout();

	// Reads the kind's layout file and looks up the template it names; false with a
	// log line when either is missing.
	bool Open(Windows* wnds, WINDOW_TYPE type);
	// A new window of the kind at (0, 0) with its frame and title; the builder owns it
	// until it is added to the list.
	Window* NewWindow();
	// Open, then a new window sized around the layout's inner size and placed as
	// WindowCatalogue::SizeAndPlace does it; null when the layout does not open.
	// builder.cpp.
	Window* OpenSized(Windows* wnds, WINDOW_TYPE type, WINDOW_PLACEMENT placement, SIZE_LIMIT limit = LIMIT_OWN,
		bool keepInner = false);
	// The font the template draws with; null when it has none.
	AD2D_Font* GetFont();
	// The width in pixels of a text at a font size, truncated.
	int GetTextWidth(const std::string& text, int fontSize);

	// The wrapped-text pattern: the text in centred labels of at most width pixels, one
	// per line, each with the element line "TEXT"; gives the height of the block.
	int AddWrappedText(Window* wnd, const std::string& text, int width);
	// A button of the template, placed and sized by the layout file's line key (x, y,
	// width and height stand where the line has none), showing text as it is given.
	// builder.cpp.
	WindowElementButton* NewButton(const char* key, const std::string& text, uint8_t align = 0,
		uint8_t type = BUTTON_NORMAL, int x = 0, int y = 0, int width = 0, int height = 0);
	// A text field of the template placed by the layout file's line key; editable and
	// on one line unless asked otherwise. builder.cpp.
	WindowElementTextarea* NewField(const char* key, uint8_t align = 0, bool editable = true,
		bool multiline = false);
	// An editable one-line text field placed by the layout file's line key, showing text.
	// builder.cpp.
	WindowElementTextarea* NewFieldShowing(const char* key, const std::string& text);
	// A memo of the template placed by the layout file's line key. builder.cpp.
	WindowElementMemo* NewMemo(const char* key);
	// A caption placed by the layout file's line key, showing the text of textKey.
	// builder.cpp.
	WindowElementText* NewCaption(const char* key, const char* textKey, uint8_t align = 0);
	// An element of the template that shows a text (a caption, a check box), of a width
	// and placed by the layout file's line key, showing the text of textKey.
	template<class Element> Element* NewLabelled(const char* key, const char* textKey, uint8_t align, int width) {
		Element* element = new(M_PLACE) Element;
		element->Create(align, 0, 0, width, wndTemplate);
		element->ApplyElementINI(ini, key);
		element->SetText(WindowCatalogue::GetText(textKey));
		return element;
	}
};

#endif
