// The default working tree's resources for the window catalogue: a layout file for
// every window kind with every key its window reads, and every text the windows,
// menus and messages show, in both languages.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/iniloader.h"
#include "support/temp_tree.h"
#include "windows/catalogue.h"

namespace {

// Checks the shipped resource files against the window catalogue, reading them from disk without
// opening a window. Two hand-kept tables, one of layout keys by file name and one of text keys,
// are put together from literal lists and numbered series. The first test reads the template names
// of the default group, then walks the catalogue's kinds and holds each kind's layout file to its
// entry in the layout table. The second adds the catalogue's own title keys to the text table and
// looks each one up in both languages. The tests share no changing state, so they can run in
// either order.
const std::string RESOURCES = VELMORA_TEST_DIR "/../resources/";
// Built from RESOURCES, so it has to stay below it: globals in one source file are initialised in
// the order they are written.
const std::string GROUP = RESOURCES + "templates/classic/";

// A series of keys: prefix + first .. prefix + last.
std::vector<std::string> Series(const std::string& prefix, int first, int last, const std::string& suffix = "") {
	// Both ends are included: "FIGHT_MODE_", 1, 6 gives the six keys FIGHT_MODE_1 to FIGHT_MODE_6.
	// If first is greater than last, the result is empty.
	std::vector<std::string> keys;
	for (int i = first; i <= last; i++)
		keys.push_back(prefix + std::to_string(i) + suffix);
	return keys;
}

// Lets a braced list of single names and the result of Series stand side by side in one table
// entry. The parts are appended in the order given and duplicates are kept. For "statistics.ini"
// that makes 12 single names, 7 text rows and 7 bars, 26 keys in all.
std::vector<std::string> Join(std::vector<std::vector<std::string> > parts) {
	std::vector<std::string> all;
	for (const std::vector<std::string>& part : parts)
		all.insert(all.end(), part.begin(), part.end());
	return all;
}

// The keys each layout file must hold besides "TEMPLATE": what its window reads.
const std::map<std::string, std::vector<std::string> >& LayoutKeys() {
	// Built at the first call and kept until the program ends, so the returned reference and
	// iterators into the map stay valid for the whole test. An entry with an empty list, as for
	// "status.ini", still matters: the file must exist in the table, have text and name a known
	// template. Entries without "SIZE", such as "about.ini", don't demand one, but a size found in
	// the file is still checked.
	static const std::map<std::string, std::vector<std::string> > keys = {
		{ "message.ini", { "SIZE", "TEXT" } },
		{ "startup.ini", { "SIZE", "BUTTON_START", "BUTTON_OPTIONS", "BUTTON_HOMEPAGE", "BUTTON_EXIT" } },
		{ "login.ini", { "SIZE", "TEXTAREA_ACCOUNT", "TEXTAREA_PASSWORD", "BUTTON_LOGIN", "TEXT_ACCOUNT", "TEXT_PASSWORD",
			"LIST_SERVERS", "TEXT_SERVERS", "TEXTAREA_SERVER", "BUTTON_SERVERS" } },
		{ "servers.ini", { "SIZE", "TAB_SERVERS" } },
		{ "characterslist.ini", { "SIZE", "MEMO_LIST", "TEXT_ACCOUNT", "BUTTON_LOGIN" } },
		{ "queue.ini", { "SIZE", "TEXT", "TIMER" } },
		{ "game.ini", { "SIZE" } },
		{ "console.ini", { "SIZE", "CONSOLE_TAB", "CONSOLE_COMMAND", "BUTTON_CHANNELS" } },
		{ "inventory.ini", Join({ { "SIZE", "HEALTH_BAR", "MANA_BAR", "TEXT_CAPACITY", "TEXT_SOUL", "FIGHT_MODES" },
			Series("FIGHT_MODE_", 1, 6), { "BUTTON_STOP", "BUTTON_OPTIONS", "BUTTON_QUESTS", "BUTTON_LOGOUT", "BUTTON_STATS",
			"BUTTON_BATTLE", "BUTTON_VIP", "BUTTON_REPORTERROR", "BUTTON_BOT", "EQUIPMENT" }, Series("EQUIPMENT_", 1, 10) }) },
		{ "container.ini", { "SIZE", "ITEMS_SLOTS" } },
		{ "counter.ini", { "SIZE", "ITEM_PREVIEW", "SCROLL", "BUTTON_ACCEPT", "BUTTON_REJECT" } },
		{ "channelslist.ini", { "SIZE", "MEMO_LIST", "TEXT_PRIVATE", "TEXTAREA_PRIVATE", "BUTTON_LOGIN" } },
		{ "minimap.ini", { "SIZE", "BUTTON_LEVELUP", "BUTTON_RESETLEVEL", "BUTTON_LEVELDOWN", "BUTTON_ZOOMIN", "BUTTON_ZOOMOUT",
			"BUTTON_RESET" } },
		{ "statistics.ini", Join({ { "SIZE", "TEXT_EXPERIENCE", "TEXT_LEVEL", "BAR_LEVEL", "TEXT_MAGICLEVEL", "BAR_MAGICLEVEL",
			"TEXT_HEALTH", "TEXT_MANA", "TEXT_CAPACITY", "TEXT_SOUL", "TEXT_STAMINA", "BAR_STAMINA" },
			Series("TEXT_SKILL_", 1, 7), Series("BAR_SKILL_", 1, 7) }) },
		{ "battle.ini", { "SIZE" } },
		{ "viplist.ini", { "SIZE" } },
		{ "addvip.ini", { "SIZE", "TEXTAREA", "BUTTON_ADD" } },
		{ "text.ini", { "SIZE", "TEXTAREA", "BUTTON_OK" } },
		{ "housetext.ini", { "TEXTAREA", "BUTTON_OK" } },
		{ "trade.ini", { "SIZE", "TRADE_CONTAINER", "BUTTON_ACCEPT", "BUTTON_REJECT" } },
		{ "shop.ini", { "SIZE", "BUTTON_BUY", "BUTTON_SELL", "MEMO", "SCROLL", "TEXT_AMMOUNT", "TEXT_PRICE", "TEXT_MONEY",
			"ITEM_PREVIEW", "CHECKBOX_IGNORECAP", "CHECKBOX_INBACKPACK", "BUTTON_OK" } },
		{ "changeoutfit.ini", { "SIZE", "OUTFIT_PREVIEW", "MOUNT_PREVIEW", "SCROLL_OUTFITS", "SCROLL_MOUNTS", "TEXT_OUTFIT",
			"TEXT_MOUNT", "BUTTON_HEAD", "BUTTON_BODY", "BUTTON_LEGS", "BUTTON_FEET", "COLOR_MAP", "ADDON_1", "ADDON_2", "ADDON_3",
			"BUTTON_OK" } },
		{ "quests.ini", { "SIZE", "MEMO", "BUTTON_SHOW", "BUTTON_OK" } },
		{ "missions.ini", { "SIZE", "MEMO", "TEXTAREA", "BUTTON_OK" } },
		{ "spells.ini", { "SIZE", "TEXT" } },
		{ "sethotkeytext.ini", { "SIZE", "TEXTAREA", "BUTTON_SET" } },
		{ "sethotkey.ini", { "SIZE", "TEXT" } },
		{ "optgame.ini", { "SIZE", "CHECKBOX_AUTOUPDATE", "CHECKBOX_CONTROLS", "TEXT_LANGUAGE", "MEMO_LANGUAGE", "BUTTON_SET" } },
		{ "optgraphic.ini", { "SIZE", "TEXT_GRAPHICSAPI", "LIST_GRAPHICSAPI", "TEXT_FPS", "SCROLL_FPS", "TEXT_AMBIENT",
			"SCROLL_AMBIENT", "CHECKBOX_NAMES", "CHECKBOX_BARS", "CHECKBOX_STRECH", "CHECKBOX_PARTICLES", "CHECKBOX_LEVEL",
			"CHECKBOX_RENDER", "BUTTON_TEXT", "BUTTON_WINDOWS", "BUTTON_CLOSE" } },
		{ "opttext.ini", { "SIZE", "TEXT_SIZE", "SCROLL_SIZE", "TEXT_FLYING", "SCROLL_FLYING", "TEXT_DISAPPEAR",
			"SCROLL_DISAPPEAR", "BUTTON_CLOSE" } },
		{ "optwindows.ini", { "SIZE", "CHECKBOX_FIXEDPOS", "CHECKBOX_FADEOUT", "BUTTON_TEMPLATES", "BUTTON_CLOSE" } },
		{ "opttemplates.ini", { "SIZE", "MEMO", "BUTTON_SET" } },
		{ "optsound.ini", { "SIZE", "TEXT_MUSIC", "SCROLL_MUSIC", "TEXT_SOUND", "SCROLL_SOUND", "BUTTON_CLOSE" } },
		{ "about.ini", { "TEXT_NAME", "TEXT_COMPANY", "LINK_LINK", "TEXT_RIGHTS", "BUTTON_CLOSE" } },
		{ "error.ini", { "SIZE", "TEXTAREA_MESSAGE", "TEXT_COMMENT", "TEXTAREA_COMMENT", "BUTTON_SEND", "BUTTON_CLOSE" } },
		{ "update.ini", { "SIZE", "TEXT" } },
		{ "addfavorite.ini", { "SIZE", "TEXTAREA_NAME", "TEXTAREA_HOST", "TEXTAREA_PORT", "LIST_PROTOCOL", "TEXTAREA_UPDATEURL",
			"TEXTAREA_WEBSITEURL", "TEXTAREA_CREATEACCOUNTURL", "TEXT_NAME", "TEXT_HOST", "TEXT_PORT", "TEXT_PROTOCOL",
			"TEXT_UPDATEURL", "TEXT_WEBSITEURL", "TEXT_CREATEACCOUNTURL", "BUTTON_ADD" } },
		{ "craftbox.ini", { "SIZE", "TAB_ELEMENTS", "CONTAINER_REQUIREMENTS" } },
		{ "editmarker.ini", { "SIZE", "CONTAINER_MARKERS", "TEXT_COMMENT", "TEXTAREA_COMMENT", "BUTTON_OK" } },
		{ "editwaypoint.ini", { "SIZE", "CONTAINER_WAYPOINTS", "TEXT_COMMENT", "TEXTAREA_COMMENT", "BUTTON_OK" } },
		{ "savewaypoints.ini", { "SIZE", "TEXTAREA", "BUTTON_SAVE" } },
		{ "loadwaypoints.ini", { "SIZE", "MEMO", "BUTTON_LOAD" } },
		{ "bot.ini", Join({ { "SIZE", "TAB_OPTIONS", "CHECKBOX_HEAL1", "CHECKBOX_HEAL2", "TEXT_MINHEALTH1", "TEXT_MINHEALTH2",
			"TEXTAREA_MINHEALTH1", "TEXTAREA_MINHEALTH2", "TEXT_HEALITEM", "ITEMCONTAINER_HEALITEM", "TEXT_SPELL1", "TEXT_SPELL2",
			"TEXTAREA_SPELL1", "TEXTAREA_SPELL2", "CHECKBOX_MANAREFILL", "TEXT_MANASTART", "TEXT_MANAFINISH",
			"TEXTAREA_MANASTART", "TEXTAREA_MANAFINISH", "TEXT_MANAREFILLITEM", "ITEMCONTAINER_MANAREFILLITEM",
			"CHECKBOX_AIMBOT", "CHECKBOX_AUTOTARGETING", "TEXT_AIMBOTITEM", "ITEMCONTAINER_AIMBOTITEM", "TEXT_OFFENSIVEWORDS",
			"TEXTAREA_OFFENSIVEWORDS", "BUTTON_APPLY", "BUTTON_CLOSE", "CHECKBOX_CAVEBOT", "CHECKBOX_CHECKBODY",
			"CHECKBOX_MOVETOBODY", "CHECKBOX_EATFOOD", "CHECKBOX_TAKELOOT", "TEXT_FOODLIST", "TEXT_LOOTLIST", "MEMO_FOODLIST",
			"MEMO_LOOTLIST", "TEXTAREA_ADDITEM", "BUTTON_ADDFOOD", "BUTTON_REMOVEFOOD", "BUTTON_ADDLOOT", "BUTTON_REMOVELOOT",
			"TEXT_LOOTBAGINDEX", "TEXTAREA_LOOTBAGINDEX", "BUTTON_LOOTBAGINDEX" }, Series("CHECKBOX_SCRIPT", 1, 8),
			Series("TEXTAREA_SCRIPT", 1, 8), { "TEXT_FRIENDS", "TEXT_ENEMIES", "MEMO_FRIENDS", "MEMO_ENEMIES", "BUTTON_MOVEUP1",
			"BUTTON_MOVEDOWN1", "BUTTON_REMOVE1", "BUTTON_ADD1", "BUTTON_MOVEUP2", "BUTTON_MOVEDOWN2", "BUTTON_REMOVE2",
			"BUTTON_ADD2", "TEXT_ADDPLAYER", "TEXTAREA_ADDPLAYER" } }) },
		{ "oldhotkeys.ini", { "SIZE", "TEXT_KEYLIST", "MEMO_KEYLIST", "TEXT_KEYTEXT", "TEXTAREA_KEYTEXT", "BUTTON_BIND",
			"CHECKBOX_IMMEDIATELY", "TEXT_KEYITEM", "ITEMCONTAINER_KEYITEM", "BUTTON_SELECTITEM", "BUTTON_CLEARITEM",
			"CHECKBOX_USEONYOURSELF", "CHECKBOX_USEONTARGET", "CHECKBOX_USEWITHCROSSHAIR", "BUTTON_OK", "BUTTON_CANCEL" } },
		{ "reporterror.ini", { "SIZE", "TEXT_TITLE", "TEXTAREA_TITLE", "TEXT_DESCRIPTION", "TEXTAREA_DESCRIPTION", "BUTTON_SEND" } },
		{ "status.ini", {} },
		{ "hotkeys.ini", {} },
		{ "menu.ini", { "TEXT", "SELECT" } },
		{ "options.ini", { "LINK_GAME", "LINK_GRAPHICS", "LINK_SOUNDS", "LINK_WINDOWS", "LINK_ABOUT" } },
		{ "close.ini", { "SIZE", "TEXT", "BUTTON_EXIT", "BUTTON_LOGOUT", "BUTTON_CANCEL" } },
	};
	return keys;
}

// Every text a window, a menu row or a message shows from the language file.
std::vector<std::string> TextKeys() {
	// The ranges include their last number, so a new text at the end of a series needs that number
	// raised: "OPTGRAPHIC_", 0, 11 stands for twelve texts. "BOT_TAB", 0, 5 gives BOT_TAB0 to
	// BOT_TAB5, while "BOT_TAB0_", 0, 6 is a separate series with a second number. Titles that the
	// catalogue marks as keys needn't be repeated here, since the test appends them.
	return Join({
		{ "LOADING", "SCREENSAVED", "CONNECTINGGAME" },
		Series("STARTUP_", 0, 3), Series("CLOSE_", 0, 3), Series("LOGIN_", 0, 3), Series("SERVERS_", 0, 10),
		Series("CHARACTERSLIST_", 0, 3), Series("ERROR_", 0, 2), { "UPDATE_0" }, Series("ADDFAVORITE_", 0, 7),
		Series("INVENTORY_", 0, 10), Series("COUNTER_", 0, 1), Series("CHANNELSLIST_", 0, 1), { "ADDVIP_0", "TEXT_0",
		"HOUSETEXT_0" }, Series("TRADE_", 0, 1), Series("SHOP_", 0, 7), Series("CHANGEOUTFIT_", 0, 9), Series("QUESTS_", 0, 3),
		{ "MISSIONS_0", "SETHOTKEYTEXT_0", "SETHOTKEY_0", "SETHOTKEY_1" }, Series("OLDHOTKEYS_", 0, 11),
		Series("REPORTERROR_", 0, 2), { "REPORTERROR_SENT", "REPORTERROR_FAILED" },
		{ "OPTION_GAME", "OPTION_GRAPHICS", "OPTION_SOUND", "OPTION_WINDOWS", "OPTION_ABOUT", "ABOUT_0" },
		Series("OPTGAME_", 0, 3), Series("OPTGRAPHIC_", 0, 11), Series("GRAPHICSAPI_", 0, 1), Series("OPTTEXT_", 0, 3),
		Series("OPTWINDOWS_", 0, 3), { "OPTTEMPLATES_0" }, Series("OPTSOUND_", 0, 2), Series("STATISTICS_", 0, 7),
		Series("STATISTICS_SKILL", 1, 7), Series("EDITMARKER_", 0, 1), Series("EDITWAYPOINT_", 0, 1),
		{ "SAVEWAYPOINTS_0", "LOADWAYPOINTS_0", "BOT_0", "BOT_1" }, Series("BOT_TAB", 0, 5), Series("BOT_TAB0_", 0, 6),
		Series("BOT_TAB1_", 0, 3), Series("BOT_TAB2_", 0, 3), Series("BOT_TAB3_", 0, 10), Series("BOT_TAB5_", 0, 5),
		Series("COMMENT_", 0, 9), { "CHANNEL_DEFAULT", "CHANNEL_SERVER_LOG", "INFO_MESSAGE_0" }, Series("ERROR_MESSAGE_", 0, 20),
		Series("SYSTEM_MESSAGE_", 0, 1),
		{ "ACTION_LOOK", "ACTION_USE", "ACTION_USEWITH", "ACTION_OPEN", "ACTION_OPENNEW", "ACTION_ROTATE", "ACTION_TRADEWITH",
		"ACTION_ATTACK", "ACTION_FOLLOW", "ACTION_COPYNAME", "ACTION_SENDMESSAGE", "ACTION_IGNORE", "ACTION_UNIGNORE",
		"ACTION_ADDTOVIP", "ACTION_REMOVEFROMVIP", "ACTION_PARTYINVITE", "ACTION_PARTYJOIN", "ACTION_PARTYREVOKE",
		"ACTION_PARTYPASSLEADER", "ACTION_PARTYENABLESHARED", "ACTION_PARTYDISABLESHARED", "ACTION_PARTYLEAVE",
		"ACTION_SETOUTFIT", "ACTION_MOUNT", "ACTION_DISMOUNT", "ACTION_CLOSECHANNEL", "ACTION_SAVECHANNEL", "ACTION_PASTE",
		"ACTION_COPY", "ACTION_CUT", "ACTION_COPYMESSAGE", "ACTION_CLEARCHANNEL", "ACTION_SETHOTKEY", "ACTION_SETHOTKEYTEXT" },
		Series("ACTION_SETHOTKEYMODE", 1, 5),
		{ "ACTION_CLEARHOTKEY", "ACTION_CLEARFREE", "ACTION_ADDMARKER", "ACTION_EDITMARKER", "ACTION_REMOVEMARKER",
		"ACTION_ADDWAYPOINT", "ACTION_EDITWAYPOINT", "ACTION_REMOVEWAYPOINT", "ACTION_CLEARWAYPOINTS", "ACTION_SAVEWAYPOINTS",
		"ACTION_LOADWAYPOINTS", "ACTION_CHANNELS", "ACTION_QUESTLOG", "ACTION_SPELLS", "ACTION_GAME", "ACTION_LOGOUT",
		"ACTION_QUIT" },
	});
}

// Searches by name rather than by value, so a key that is present with an empty value still counts
// as there. The comparison is exact, including upper and lower case.
bool Has(INILoader& ini, const std::string& key) {
	for (unsigned int pos = 0; ; pos++) {
		std::string name = ini.GetVarName(pos);
		// An empty name is taken as the end of the file's variables. It is the only way out of the
		// loop for a key that isn't there.
		if (name.empty())
			return false;
		if (name == key)
			return true;
	}
}

}

TEST(CatalogueResources, EveryKindHasItsLayoutFileWithEveryKeyItsWindowReads) {
	// The templates of the default group.
	INILoader subtemplates;
	ASSERT_TRUE(subtemplates.OpenString(ReadTestFile(GROUP + "subtemplates.ini")));
	std::set<std::string> templates;
	// SUBTEMPLATES holds its names as one list of values, read by index until the first empty one.
	// A gap in the list would therefore hide every name after it.
	for (int i = 0; !subtemplates.GetValue("SUBTEMPLATES", i).empty(); i++) {
		std::string name = subtemplates.GetValue("SUBTEMPLATES", i);
		EXPECT_TRUE(TestFileExists(GROUP + name + "/template.ini")) << name;
		templates.insert(name);
	}
	// With no names at all, every layout below would fail its template check, so the test stops
	// here with a single failure instead.
	ASSERT_FALSE(templates.empty());

	const std::map<std::string, std::vector<std::string> >& layoutKeys = LayoutKeys();
	// A set, so kinds that share a layout file count as one file in the totals at the end, though
	// the file is checked again for each of them.
	std::set<std::string> files;
	for (const WindowKind& kind : WindowCatalogue::GetKinds()) {
		std::string file = kind.layoutFile;
		// Adds the file name to every failure in this pass of the loop, including those whose own
		// message doesn't say which layout was read.
		SCOPED_TRACE(file);
		files.insert(file);
		std::string text = ReadTestFile(GROUP + "windows/" + file);
		// The ASSERT checks in this loop leave the whole test, so the kinds that follow and the
		// totals go unchecked after such a failure. The EXPECT checks go on, and one run can list
		// all the missing keys of a file.
		ASSERT_FALSE(text.empty());
		INILoader ini;
		ASSERT_TRUE(ini.OpenString(text));
		// The count in a set is 0 or 1, and 1 means the layout names a template of this group. An
		// empty TEMPLATE fails too, because the loop above never inserts an empty name.
		EXPECT_EQ(templates.count(ini.GetValue("TEMPLATE", 0)), 1u) << ini.GetValue("TEMPLATE", 0);

		std::map<std::string, std::vector<std::string> >::const_iterator keys = layoutKeys.find(file);
		// Must come before keys->second is read, since the end iterator can't be dereferenced. It
		// also makes a kind with a new layout file fail until LayoutKeys has an entry for it.
		ASSERT_NE(keys, layoutKeys.end());
		for (const std::string& key : keys->second)
			EXPECT_TRUE(Has(ini, key)) << key;
		// A size the window is built with, where it reads one.
		if (Has(ini, "SIZE"))
			EXPECT_GT(atoi(ini.GetValue("SIZE", 0).c_str()), 0);
	}
	// The number of different layout files, not of window kinds. Adding or removing a layout file
	// means changing this number together with LayoutKeys.
	EXPECT_EQ(files.size(), 50u);
	// Each file was found in the table above, so equal sizes mean that the two sets of names are
	// the same. An entry left behind for a file that no kind uses any more would make the table
	// larger and fail here.
	EXPECT_EQ(layoutKeys.size(), files.size());
}

TEST(CatalogueResources, EveryTextIsThereInBothLanguages) {
	INILoader texts;
	ASSERT_TRUE(texts.OpenString(ReadTestFile(RESOURCES + "text.ini")));
	// Ties the file to the two indexes read below, 0 for English and 1 for German. A third
	// language would fail here until the loop below checks its index as well.
	ASSERT_EQ(texts.GetValue("LANGUAGES", 0), "2");

	// TextKeys returns a fresh list, so the titles can be appended to it. A title that is already
	// listed, or shared by several kinds, is only looked up again.
	std::vector<std::string> keys = TextKeys();
	for (const WindowKind& kind : WindowCatalogue::GetKinds())
		if (kind.titleIsKey)
			keys.push_back(kind.title);
	for (const std::string& key : keys) {
		// Judged by value, unlike the layout keys: a text left empty fails even if its key is
		// there. Each language has its own check, so the message tells which translation is
		// wanting.
		EXPECT_FALSE(texts.GetValue(key, 0).empty()) << key << " in English";
		EXPECT_FALSE(texts.GetValue(key, 1).empty()) << key << " in German";
	}
}
