// The window factory: the table of every window kind, the checks of what a caller
// hands over, and what all kinds share (layout file, template, frame, placement and
// the wrapped-text pattern).

#include "windows/catalogue.h"

#include <cstdlib>
#include <initializer_list>

#include "core/allocator.h"
#include "core/logger.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/tools.h"

namespace {

const uint8_t NOHEADER = KIND_NOHEADER;
const uint8_t NOCLOSE = KIND_NOCLOSE;
// The flags are single bits that NewWindow tests one by one. This set is for the parts of the
// screen that have no header, cannot be closed and stay active.
const uint8_t FIXED = KIND_NOHEADER | KIND_NOCLOSE | KIND_ALWAYSACTIVE;

// Each row gives the type, the layout file, the title, whether that title is a text key, the
// flags, the placement and the arguments. The last column guards the call that takes only a
// controller: an ARGS_GAME row also needs a case in that call's switch, or it opens nothing. The
// other calls name their kinds themselves. A type should stand here once, since the search stops
// at the first match.
const std::vector<WindowKind> windowKinds = {
	{ WND_MESSAGE, "message.ini", "Message", false, 0, PLACE_HALVES, ARGS_TEXT },
	{ WND_STARTUP, "startup.ini", "STARTUP", false, NOHEADER | NOCLOSE, PLACE_OWN, ARGS_GAME },
	{ WND_LOGIN, "login.ini", "LOGIN_T", true, 0, PLACE_HALVES, ARGS_GAME },
	{ WND_SERVERS, "servers.ini", "SERVERS_T", true, 0, PLACE_HALVES, ARGS_MORE },
	{ WND_CHARACTERSLIST, "characterslist.ini", "CHARACTERSLIST_T", true, 0, PLACE_HALVES, ARGS_GAME },
	{ WND_QUEUE, "queue.ini", "QUEUE_T", true, 0, PLACE_HALVES, ARGS_MORE },
	{ WND_GAME, "game.ini", "Game", false, FIXED, PLACE_OWN, ARGS_GAME },
	{ WND_CONSOLE, "console.ini", "Console", false, FIXED, PLACE_OWN, ARGS_GAME },
	{ WND_INVENTORY, "inventory.ini", "INVENTORY_T", true, NOCLOSE, PLACE_OWN, ARGS_GAME },
	{ WND_CONTAINER, "container.ini", "", false, 0, PLACE_OWN, ARGS_MORE },
	{ WND_COUNTER, "counter.ini", "COUNTER_T", true, 0, PLACE_HALVES, ARGS_MORE },
	{ WND_CHANNELSLIST, "channelslist.ini", "CHANNELSLIST_T", true, 0, PLACE_HALVES, ARGS_GAME },
	{ WND_MINIMAP, "minimap.ini", "MINIMAP_T", true, 0, PLACE_OWN, ARGS_GAME },
	{ WND_STATISTICS, "statistics.ini", "STATISTICS_T", true, 0, PLACE_OWN, ARGS_GAME },
	{ WND_BATTLE, "battle.ini", "BATTLE_T", true, 0, PLACE_OWN, ARGS_GAME },
	{ WND_VIPLIST, "viplist.ini", "VIPLIST_T", true, 0, PLACE_OWN, ARGS_GAME },
	{ WND_ADDVIP, "addvip.ini", "ADDVIP_T", true, 0, PLACE_HALVES, ARGS_GAME },
	{ WND_TEXT, "text.ini", "TEXT_T", true, 0, PLACE_HALVES, ARGS_MORE },
	{ WND_HOUSETEXT, "housetext.ini", "HOUSETEXT_T", true, 0, PLACE_HALVES, ARGS_MORE },
	{ WND_TRADE, "trade.ini", "TRADE_T", true, 0, PLACE_HALVES, ARGS_GAME },
	{ WND_SHOP, "shop.ini", "SHOP_T", true, 0, PLACE_HALVES, ARGS_GAME },
	{ WND_CHANGEOUTFIT, "changeoutfit.ini", "CHANGEOUTFIT_T", true, 0, PLACE_HALVES, ARGS_MORE },
	{ WND_QUESTS, "quests.ini", "QUESTS_T", true, 0, PLACE_DIFFERENCE, ARGS_GAME },
	{ WND_MISSIONS, "missions.ini", "MISSIONS_T", true, 0, PLACE_DIFFERENCE, ARGS_GAME },
	{ WND_SPELLS, "spells.ini", "SPELLS_T", true, 0, PLACE_DIFFERENCE, ARGS_MORE },
	{ WND_SETHOTKEYTEXT, "sethotkeytext.ini", "SETHOTKEYTEXT_T", true, 0, PLACE_HALVES, ARGS_MORE },
	{ WND_SETHOTKEY, "sethotkey.ini", "SETHOTKEY_T", true, 0, PLACE_HALVES, ARGS_MORE },
	{ WND_OPTGAME, "optgame.ini", "OPTGAME_T", true, 0, PLACE_DIFFERENCE, ARGS_GAME },
	{ WND_OPTGRAPHIC, "optgraphic.ini", "OPTGRAPHIC_T", true, 0, PLACE_DIFFERENCE, ARGS_GAME },
	{ WND_OPTTEXT, "opttext.ini", "OPTTEXT_T", true, 0, PLACE_DIFFERENCE, ARGS_GAME },
	{ WND_OPTWINDOWS, "optwindows.ini", "OPTWINDOWS_T", true, 0, PLACE_DIFFERENCE, ARGS_GAME },
	{ WND_OPTTEMPLATES, "opttemplates.ini", "OPTTEMPLATES_T", true, 0, PLACE_DIFFERENCE, ARGS_GAME },
	{ WND_OPTSOUND, "optsound.ini", "OPTSOUND_T", true, 0, PLACE_DIFFERENCE, ARGS_GAME },
	{ WND_ABOUT, "about.ini", "ABOUT_T", true, 0, PLACE_DIFFERENCE, ARGS_GAME },
	{ WND_ERROR, "error.ini", "ERROR_T", true, 0, PLACE_HALVES, ARGS_MORE },
	{ WND_UPDATE, "update.ini", "UPDATE_T", true, 0, PLACE_HALVES, ARGS_GAME },
	{ WND_ADDFAVORITE, "addfavorite.ini", "ADDFAVORITE_T", true, 0, PLACE_HALVES, ARGS_MORE },
	{ WND_CRAFTBOX, "craftbox.ini", "CRAFTBOX_T", true, 0, PLACE_DIFFERENCE, ARGS_GAME },
	{ WND_EDITMARKER, "editmarker.ini", "EDITMARKER_T", true, 0, PLACE_DIFFERENCE, ARGS_MORE },
	{ WND_EDITWAYPOINT, "editwaypoint.ini", "EDITWAYPOINT_T", true, 0, PLACE_DIFFERENCE, ARGS_MORE },
	{ WND_SAVEWAYPOINTS, "savewaypoints.ini", "SAVEWAYPOINTS_T", true, 0, PLACE_HALVES, ARGS_GAME },
	{ WND_LOADWAYPOINTS, "loadwaypoints.ini", "LOADWAYPOINTS_T", true, 0, PLACE_HALVES, ARGS_GAME },
	{ WND_BOT, "bot.ini", "BOT_T", true, 0, PLACE_DIFFERENCE, ARGS_GAME },
	{ WND_OLDHOTKEYS, "oldhotkeys.ini", "OLDHOTKEYS_T", true, 0, PLACE_DIFFERENCE, ARGS_GAME },
	{ WND_REPORTERROR, "reporterror.ini", "REPORTERROR_T", true, 0, PLACE_DIFFERENCE, ARGS_GAME },
	{ WND_STATUS, "status.ini", "Status", false, FIXED, PLACE_OWN, ARGS_GAME },
	{ WND_HOTKEYS, "hotkeys.ini", "Hot Keys", false, FIXED, PLACE_OWN, ARGS_GAME },
	{ WND_MENU, "menu.ini", "Menu", false, KIND_NOHEADER | KIND_ALWAYSACTIVE, PLACE_OWN, ARGS_MORE },
	{ WND_OPTIONS, "options.ini", "Options", false, FIXED, PLACE_OWN, ARGS_GAME },
	{ WND_CLOSE, "close.ini", "CLOSE_T", true, 0, PLACE_DIFFERENCE, ARGS_GAME },
};

// A kind asked for with arguments that are not its own gives no window.
Window* Refuse(const char* function, WINDOW_TYPE type, const char* reason) {
	// Returns NULL so that a caller can refuse in one statement. The kind is logged as its number.
	Logger::AddLog(function, "Window kind " + value2str((int)type) + " refused: " + reason, LOG_WARNING);
	return NULL;
}

// The kind is one of those the call's arguments are made for.
bool IsOneOf(WINDOW_TYPE type, std::initializer_list<WINDOW_TYPE> kinds) {
	// Serves the calls whose arguments fit two kinds, such as the marker and the waypoint editor.
	for (WINDOW_TYPE kind : kinds)
		if (kind == type)
			return true;
	return false;
}

const char* const WRONG_ARGUMENTS = "it takes other arguments";
const char* const NO_CONTROLLER = "there is no game controller";
const char* const NO_HOTKEY = "there is no such hot key";

}

// ---- The table of kinds and what they share ----

const WindowKind* WindowCatalogue::GetKind(int type) {
	// Takes a plain int, so a number that is no kind at all can be asked about and gives NULL. The
	// pointer leads into the constant table: it stays good while the program runs and must not be
	// freed.
	for (const WindowKind& kind : windowKinds)
		if ((int)kind.type == type)
			return &kind;
	return NULL;
}

const std::vector<WindowKind>& WindowCatalogue::GetKinds() {
	return windowKinds;
}

std::string WindowCatalogue::GetTemplatesGroup() {
	// The setting is read anew at each call, so a changed group takes effect with the next window
	// opened.
	std::string group = Game::options.templatesGroup;
	// The name becomes part of a path in WindowLayout::Open, so it has to be a single folder name
	// and not a path. A bad setting is not corrected, only passed over, so the warning comes again
	// at each call.
	if (Paths::IsFileName(group))
		return group;
	Logger::AddLog("WindowCatalogue::GetTemplatesGroup()", "Template group \"" + group +
		"\" is not a folder name, the default one is used", LOG_WARNING);
	return DEFAULT_TEMPLATES_GROUP;
}

std::string WindowCatalogue::GetText(std::string key) {
	// The language is read at each call: windows opened after a change use the new one, while
	// texts already handed out stay as they are.
	return Text::GetText(key, Game::options.language);
}

// The window needs its final size before this is called, since the position is worked out from it.
// PLACE_OWN matches neither branch and leaves the position to the window's opener.
void WindowCatalogue::PlaceWindow(Windows* wnds, Window* wnd, WINDOW_PLACEMENT placement) {
	POINT screen = wnds->GetWindowSize();
	POINT size = wnd->GetSize();
	// The two ways of centring round differently. On a screen 1024 wide, a window of 301 gets 512
	// - 150 = 362 by halves but 723 / 2 = 361 by difference. A window larger than the screen gets
	// a negative position.
	if (placement == PLACE_HALVES)
		wnd->SetPosition(screen.x / 2 - size.x / 2, screen.y / 2 - size.y / 2, NULL, false);
	else if (placement == PLACE_DIFFERENCE)
		wnd->SetPosition((screen.x - size.x) / 2, (screen.y - size.y) / 2, NULL, false);
}

// Nothing is usable until Open has returned true: NewWindow reads the kind without a check.
WindowLayout::WindowLayout() : kind(NULL), wndTemplate(NULL), width(0), height(0) { }

// The steps depend on each other: the kind names the file, the file names the template, and the
// size is read last. A failure can leave some members already set, so the result has to be tested
// and not the members.
bool WindowLayout::Open(Windows* wnds, WINDOW_TYPE type) {
	kind = WindowCatalogue::GetKind(type);
	if (!kind)
		return false;

	// Asked for once and used twice, so the layout file and the template come from the same group.
	std::string group = WindowCatalogue::GetTemplatesGroup();
	std::string path = "templates/" + group + "/windows/" + kind->layoutFile;
	if (!ini.OpenFile(path)) {
		Logger::AddLog("Windows::OpenWindow()", "Layout file \"" + path + "\" not found", LOG_WARNING);
		return false;
	}

	// The template is looked up by name only; a name that could not be a template's
	// folder is a broken layout file.
	std::string name = ini.GetValue("TEMPLATE", 0);
	if (!Paths::IsFileName(name)) {
		Logger::AddLog("Windows::OpenWindow()", "Layout file \"" + path + "\" names no template", LOG_WARNING);
		return false;
	}
	// The layout only borrows the template; this class does not release it.
	wndTemplate = wnds->GetWindowTemplate(group, name);
	if (!wndTemplate) {
		Logger::AddLog("Windows::OpenWindow()", "Layout file \"" + path + "\" names the template \"" + name +
			"\", which the group does not have", LOG_WARNING);
		return false;
	}

	// A size the window could not take is cut to what it can.
	auto size = [this](int index) {
		// atoi gives 0 for a missing value or one that is no number. The limits are those of 16
		// bits: "-5" becomes 0, "70000" becomes 65535 and "300" stays 300.
		int value = atoi(ini.GetValue("SIZE", index).c_str());
		return (value < 0 ? 0 : (value > 65535 ? 65535 : value));
	};
	// The first value of SIZE is the width, the second the height.
	width = size(0);
	height = size(1);
	return true;
}

Window* WindowLayout::NewWindow() {
	// Made without a size; the opener sets size and place afterwards. Open must have succeeded,
	// since both the kind and the template are used here.
	Window* wnd = new(M_PLACE) Window(kind->type, 0, 0, wndTemplate);
	if (kind->flags & KIND_NOHEADER)
		wnd->SetElements(wnd->GetElements() & ~ELEMENT_HEADER);
	if (kind->flags & KIND_NOCLOSE)
		wnd->SetCloseAbility(false);
	if (kind->flags & KIND_ALWAYSACTIVE)
		wnd->SetAlwaysActive(true);
	// A title that is a key is looked up in the player's language, the others are shown as they
	// stand. The container's row has an empty title.
	wnd->SetTitle(kind->titleIsKey ? WindowCatalogue::GetText(kind->title) : std::string(kind->title));
	return wnd;
}

AD2D_Font* WindowLayout::GetFont() {
	// Before a successful Open there is no template and so no font; GetTextWidth allows for that.
	return (wndTemplate ? wndTemplate->GetFont() : NULL);
}

int WindowLayout::GetTextWidth(const std::string& text, int fontSize) {
	AD2D_Font* font = GetFont();
	// Without a font the width is 0, so a text centred with it starts at the middle: (200 - 0) / 2
	// = 100. A fraction of a pixel is cut off.
	return (font ? (int)font->GetTextWidth(text, (float)fontSize) : 0);
}

// Wraps the text, makes one label for each line and returns the height they need together. The
// caller has to size the window by that height, as this method does not.
int WindowLayout::AddWrappedText(Window* wnd, const std::string& text, int width) {
	ElementINI line = WindowElement::GetElementINI(ini, "TEXT");
	// A negative size means the layout file gives none, and 14 is used. The same size has to serve
	// the wrapping, the measuring and the line step, or lines would overlap or run past the width.
	int size = (line.fontSize >= 0 ? line.fontSize : 14);

	// Without a width to wrap to, every character would be a line of its own.
	TextString wrapped(text, 0);
	if (width > 0)
		wrapped = ScrollText(wrapped, GetFont(), (uint16_t)size, width, 0);

	DividedText lines = DivideText(wrapped);
	int number = 0;
	// The line number is counted here and not taken from the container's key, so the rows follow
	// each other without gaps whatever the keys are.
	for (DividedText::iterator it = lines.begin(); it != lines.end(); it++, number++) {
		std::string lineText = it->second.text;
		int lineWidth = GetTextWidth(lineText, size);
		WindowElementText* label = new(M_PLACE) WindowElementText;
		// Each line is centred by its own width: a line of 120 in a width of 300 starts at 90.
		// With size 14 the third line, number 2, lies at 2 * 14 + 5 = 33.
		label->Create(0, (width - lineWidth) / 2, number * size + 5, lineWidth, wndTemplate);
		label->ApplyElementINI(ini, "TEXT");
		label->SetText(lineText);
		wnd->AddElement(label);
	}
	// After the loop the number is the count of lines. Three lines of 14 need 52 pixels, 5 of them
	// above and 5 below; no lines at all give 10.
	return number * size + 10;
}

// ---- Windows::OpenWindow: one call per set of arguments ----

Window* Windows::OpenWindow(WINDOW_TYPE wndType, Game* game) {
	// Held until the return on every path, so the checks, the building and the adding of the
	// window happen under one lock. The other calls do the same.
	LOCKCLASS lockClass(lockWindows);

	// The kind is looked up first because its row says whether a controller alone is enough. The
	// controller is tested last, so a wrong kind is reported as such even when the controller is
	// missing too.
	const WindowKind* kind = WindowCatalogue::GetKind(wndType);
	if (!kind)
		return Refuse("Windows::OpenWindow()", wndType, "no such kind");
	if (kind->arguments != ARGS_GAME)
		return Refuse("Windows::OpenWindow()", wndType, WRONG_ARGUMENTS);
	if (!game)
		return Refuse("Windows::OpenWindow()", wndType, NO_CONTROLLER);

	// By now the kind takes the controller alone and the controller exists, so the openers need
	// not test it again. They can still return NULL, for example when the layout file cannot be
	// opened.
	switch (wndType) {
		case WND_STARTUP: return WindowCatalogue::OpenStartWindow(this, game);
		case WND_LOGIN: return WindowCatalogue::OpenLoginWindow(this, game);
		case WND_CHARACTERSLIST: return WindowCatalogue::OpenCharactersListWindow(this, game);
		case WND_UPDATE: return WindowCatalogue::OpenUpdateWindow(this, game);
		case WND_CLOSE: return WindowCatalogue::OpenCloseWindow(this, game);
		case WND_CHANNELSLIST: return WindowCatalogue::OpenChannelsListWindow(this, game);
		case WND_ADDVIP: return WindowCatalogue::OpenAddVIPWindow(this, game);
		case WND_GAME: return WindowCatalogue::OpenGameWindow(this, game);
		case WND_CONSOLE: return WindowCatalogue::OpenConsoleWindow(this, game);
		case WND_STATUS: return WindowCatalogue::OpenStatusWindow(this, game);
		case WND_HOTKEYS: return WindowCatalogue::OpenHotkeysWindow(this, game);
		case WND_TRADE: return WindowCatalogue::OpenTradeWindow(this, game);
		case WND_SHOP: return WindowCatalogue::OpenShopWindow(this, game);
		case WND_OPTIONS: return WindowCatalogue::OpenOptionsWindow(this, game);
		case WND_ABOUT: return WindowCatalogue::OpenAboutWindow(this, game);
		case WND_OPTGAME: return WindowCatalogue::OpenOptGameWindow(this, game);
		case WND_OPTTEXT: return WindowCatalogue::OpenOptTextWindow(this, game);
		case WND_OPTWINDOWS: return WindowCatalogue::OpenOptWindowsWindow(this, game);
		case WND_OPTGRAPHIC: return WindowCatalogue::OpenOptGraphicWindow(this, game);
		case WND_OPTTEMPLATES: return WindowCatalogue::OpenOptTemplatesWindow(this, game);
		case WND_OPTSOUND: return WindowCatalogue::OpenOptSoundWindow(this, game);
		case WND_OLDHOTKEYS: return WindowCatalogue::OpenOldHotKeysWindow(this, game);
		case WND_INVENTORY: return WindowCatalogue::OpenInventoryWindow(this, game);
		case WND_MINIMAP: return WindowCatalogue::OpenMiniMapWindow(this, game);
		case WND_STATISTICS: return WindowCatalogue::OpenStatisticsWindow(this, game);
		case WND_BATTLE: return WindowCatalogue::OpenBattleWindow(this, game);
		case WND_VIPLIST: return WindowCatalogue::OpenVIPListWindow(this, game);
		case WND_CRAFTBOX: return WindowCatalogue::OpenCraftBoxWindow(this, game);
		case WND_QUESTS: return WindowCatalogue::OpenQuestsWindow(this, game);
		case WND_MISSIONS: return WindowCatalogue::OpenMissionsWindow(this, game);
		case WND_SAVEWAYPOINTS:
		// Saving and loading share one opener, which is told by the type which of the two it is.
		case WND_LOADWAYPOINTS: return WindowCatalogue::OpenWaypointsWindow(this, game, wndType);
		case WND_REPORTERROR: return WindowCatalogue::OpenReportErrorWindow(this, game);
		case WND_BOT: return WindowCatalogue::OpenBotWindow(this, game);
		// A kind marked ARGS_GAME in the table but without a case above ends here too, and unlike
		// a refusal this leaves nothing in the log.
		default:
			// Kinds that take more than the controller were refused above by their arguments.
			return NULL;
	}
}

// The one call without a controller: a message needs only its text, so it can be shown before
// there is a game.
Window* Windows::OpenWindow(WINDOW_TYPE wndType, std::string text) {
	LOCKCLASS lockClass(lockWindows);

	// The calls with further arguments test the type directly instead of the table, since each is
	// made for one or two fixed kinds.
	if (wndType != WND_MESSAGE)
		return Refuse("Windows::OpenWindow()", wndType, WRONG_ARGUMENTS);
	return WindowCatalogue::OpenMessageWindow(this, text);
}

// The seconds are a single byte, so a wait of more than 255 cannot be passed.
Window* Windows::OpenWindow(WINDOW_TYPE wndType, Game* game, std::string text, uint8_t seconds) {
	LOCKCLASS lockClass(lockWindows);

	if (wndType != WND_QUEUE)
		return Refuse("Windows::OpenWindow()", wndType, WRONG_ARGUMENTS);
	if (!game)
		return Refuse("Windows::OpenWindow()", wndType, NO_CONTROLLER);
	return WindowCatalogue::OpenQueueWindow(this, game, text, seconds);
}

Window* Windows::OpenWindow(WINDOW_TYPE wndType, Game* game, ElementNumbers* loginFields) {
	LOCKCLASS lockClass(lockWindows);

	if (!IsOneOf(wndType, { WND_SERVERS, WND_ADDFAVORITE }))
		return Refuse("Windows::OpenWindow()", wndType, WRONG_ARGUMENTS);
	if (!game)
		return Refuse("Windows::OpenWindow()", wndType, NO_CONTROLLER);
	// The handlers read the login window's four elements by index.
	if (!loginFields || loginFields->size() != 4)
		return Refuse("Windows::OpenWindow()", wndType, "the login window's element list is missing");

	// The test above let only two kinds through, so whatever is not the server list is the
	// favourite editor. A third kind added there would need its own branch here.
	if (wndType == WND_SERVERS)
		return WindowCatalogue::OpenServersWindow(this, game, *loginFields);
	return WindowCatalogue::OpenAddFavoriteWindow(this, game, *loginFields);
}

Window* Windows::OpenWindow(WINDOW_TYPE wndType, Game* game, Host* host, Character* character, std::string text) {
	LOCKCLASS lockClass(lockWindows);

	if (wndType != WND_ERROR)
		return Refuse("Windows::OpenWindow()", wndType, WRONG_ARGUMENTS);
	if (!game)
		return Refuse("Windows::OpenWindow()", wndType, NO_CONTROLLER);
	// Both are dereferenced below, so they are tested before the opener is called.
	if (!host || !character)
		return Refuse("Windows::OpenWindow()", wndType, "the login target or the character is missing");
	return WindowCatalogue::OpenErrorWindow(this, game, *host, *character, text);
}

Window* Windows::OpenWindow(WINDOW_TYPE wndType, Game* game, Container* container) {
	LOCKCLASS lockClass(lockWindows);

	if (wndType != WND_CONTAINER)
		return Refuse("Windows::OpenWindow()", wndType, WRONG_ARGUMENTS);
	if (!game)
		return Refuse("Windows::OpenWindow()", wndType, NO_CONTROLLER);
	if (!container)
		return Refuse("Windows::OpenWindow()", wndType, "the container is missing");
	// The container itself is handed on, not a copy of its contents.
	return WindowCatalogue::OpenContainerWindow(this, game, container);
}

Window* Windows::OpenWindow(WINDOW_TYPE wndType, Game* game, ThingData* thing) {
	LOCKCLASS lockClass(lockWindows);

	if (wndType != WND_COUNTER)
		return Refuse("Windows::OpenWindow()", wndType, WRONG_ARGUMENTS);
	if (!game)
		return Refuse("Windows::OpenWindow()", wndType, NO_CONTROLLER);
	// The opener works on the caller's own move, so there has to be one.
	if (!thing)
		return Refuse("Windows::OpenWindow()", wndType, "the move is missing");
	return WindowCatalogue::OpenCounterWindow(this, game, thing);
}

// The item id, the writer and the date are not shown: the box holds the text alone.
Window* Windows::OpenWindow(WINDOW_TYPE wndType, Game* game, uint32_t textID, uint16_t, std::string* text, std::string*,
	std::string*, uint32_t maxLength)
{
	LOCKCLASS lockClass(lockWindows);

	if (wndType != WND_TEXT)
		return Refuse("Windows::OpenWindow()", wndType, WRONG_ARGUMENTS);
	if (!game)
		return Refuse("Windows::OpenWindow()", wndType, NO_CONTROLLER);
	// A missing text opens the window with an empty one instead of refusing it. The text's number
	// and the length limit go on unchanged.
	return WindowCatalogue::OpenTextWindow(this, game, textID, text ? *text : std::string(), maxLength);
}

Window* Windows::OpenWindow(WINDOW_TYPE wndType, Game* game, uint8_t listID, uint32_t textID, uint16_t, std::string* text,
	uint32_t maxLength)
{
	LOCKCLASS lockClass(lockWindows);

	if (wndType != WND_HOUSETEXT)
		return Refuse("Windows::OpenWindow()", wndType, WRONG_ARGUMENTS);
	if (!game)
		return Refuse("Windows::OpenWindow()", wndType, NO_CONTROLLER);
	// Like the text window, but with the list's number as well; a missing text again counts as
	// empty.
	return WindowCatalogue::OpenHouseTextWindow(this, game, listID, textID, text ? *text : std::string(), maxLength);
}

Window* Windows::OpenWindow(WINDOW_TYPE wndType, Game* game, Outfit* outfit, std::vector<OutfitType>* outfits,
	std::vector<OutfitType>* mounts)
{
	LOCKCLASS lockClass(lockWindows);

	if (wndType != WND_CHANGEOUTFIT)
		return Refuse("Windows::OpenWindow()", wndType, WRONG_ARGUMENTS);
	if (!game)
		return Refuse("Windows::OpenWindow()", wndType, NO_CONTROLLER);
	// All three are required even when there is nothing to choose from: a player without mounts is
	// described by an empty list, not by NULL. The outfit is dereferenced below, while the two
	// lists go on as pointers.
	if (!outfit || !outfits || !mounts)
		return Refuse("Windows::OpenWindow()", wndType, "the outfit or its lists are missing");
	return WindowCatalogue::OpenChangeOutfitWindow(this, game, *outfit, outfits, mounts);
}

Window* Windows::OpenWindow(WINDOW_TYPE wndType, Game* game, SpellsList* spells) {
	LOCKCLASS lockClass(lockWindows);

	if (wndType != WND_SPELLS)
		return Refuse("Windows::OpenWindow()", wndType, WRONG_ARGUMENTS);
	if (!game)
		return Refuse("Windows::OpenWindow()", wndType, NO_CONTROLLER);
	// Only a missing list is refused; an empty one goes on to the opener.
	if (!spells)
		return Refuse("Windows::OpenWindow()", wndType, "the spell list is missing");
	return WindowCatalogue::OpenSpellsWindow(this, game, *spells);
}

// The third argument is a byte here and a pointer in several other calls, so a bare 0 would be
// ambiguous. Key 0 has to be passed as a uint8_t.
Window* Windows::OpenWindow(WINDOW_TYPE wndType, Game* game, uint8_t key) {
	LOCKCLASS lockClass(lockWindows);

	if (wndType != WND_SETHOTKEYTEXT)
		return Refuse("Windows::OpenWindow()", wndType, WRONG_ARGUMENTS);
	if (!game)
		return Refuse("Windows::OpenWindow()", wndType, NO_CONTROLLER);
	// A script may name any number.
	if (key >= HOTKEYS_NUMBER)
		return Refuse("Windows::OpenWindow()", wndType, NO_HOTKEY);
	return WindowCatalogue::OpenSetHotKeyTextWindow(this, game, key);
}

Window* Windows::OpenWindow(WINDOW_TYPE wndType, Game* game, Keyboard* keyboard, uint8_t key) {
	LOCKCLASS lockClass(lockWindows);

	if (wndType != WND_SETHOTKEY)
		return Refuse("Windows::OpenWindow()", wndType, WRONG_ARGUMENTS);
	if (!game)
		return Refuse("Windows::OpenWindow()", wndType, NO_CONTROLLER);
	// The keys run from 0 to HOTKEYS_NUMBER - 1. The byte has no sign, so the upper end is the
	// only one to test.
	if (key >= HOTKEYS_NUMBER)
		return Refuse("Windows::OpenWindow()", wndType, NO_HOTKEY);
	return WindowCatalogue::OpenSetHotKeyWindow(this, game, keyboard, key);
}

Window* Windows::OpenWindow(WINDOW_TYPE wndType, Game* game, Position* pos, std::pair<uint8_t, std::string>* mark) {
	LOCKCLASS lockClass(lockWindows);

	if (!IsOneOf(wndType, { WND_EDITMARKER, WND_EDITWAYPOINT }))
		return Refuse("Windows::OpenWindow()", wndType, WRONG_ARGUMENTS);
	if (!game)
		return Refuse("Windows::OpenWindow()", wndType, NO_CONTROLLER);
	// The editor stores its mark there: without a place there is nothing to edit.
	if (!pos)
		return Refuse("Windows::OpenWindow()", wndType, "the map position is missing");
	// One editor serves both kinds and is told which by the type. The position is dereferenced,
	// hence the test above, while the mark goes on as the pointer that was given.
	return WindowCatalogue::OpenMarkEditor(this, game, wndType, *pos, mark);
}

Window* Windows::OpenWindow(WINDOW_TYPE wndType, Game* game, Mouse* mouse, Keyboard*, std::list<MenuData>* actionList) {
	LOCKCLASS lockClass(lockWindows);

	if (wndType != WND_MENU)
		return Refuse("Windows::OpenWindow()", wndType, WRONG_ARGUMENTS);
	if (!game)
		return Refuse("Windows::OpenWindow()", wndType, NO_CONTROLLER);
	// The pointer has to be tested before the list is asked whether it is empty. A list without
	// rows is refused because the menu would have nothing to choose.
	if (!actionList || actionList->empty())
		return Refuse("Windows::OpenWindow()", wndType, "the menu has no rows");
	return WindowCatalogue::OpenMenuWindow(this, game, mouse, *actionList);
}
