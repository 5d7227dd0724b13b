/*
 * Loads the interface pictures from PNG files and hands out pointers to them, both to C++ callers
 * and to Lua scripts. LoadIcons fills the static images and tables in one pass; a custom icon can
 * also be loaded later, when GetCustomIcon first asks for its number. One static lock guards the
 * tables, the custom map and the set of pending numbers. Off the main thread, with a window
 * present, a custom icon is only posted as a task, so GetCustomIcon gives NULL until that task has
 * run. The Lua functions wrap the getters and turn NULL into the number 0.
 */
#include "media/icons.h"

extern "C" {
#include <lua.h>
}

#include "core/filemanager.h"
#include "core/luascript.h"
#include "core/tools.h"

AD2D_Image Icons::logoIcon;
AD2D_Image Icons::shinerIcon;
AD2D_Image Icons::attackIcon;
AD2D_Image Icons::followIcon;
AD2D_Image Icons::selectIcon;
AD2D_Image Icons::dirArrowIcon;
AD2D_Image Icons::posArrowIcon;
AD2D_Image Icons::slotIcons[10];
AD2D_Image Icons::skullIcons[5];
AD2D_Image Icons::shieldIcons[10];
AD2D_Image Icons::fightIcons[6];
AD2D_Image Icons::statusIcons[15];
AD2D_Image Icons::buttonIcons[1];
// Static storage starts these tables as NULL, so a getter called before LoadIcons finds no
// picture.
AD2D_Image* Icons::minimapIcons[256];
AD2D_Image* Icons::waypointIcons[256];
AD2D_Image Icons::spellGroupIcons[4];
AD2D_Image* Icons::spellIcons[256];
IconsMap Icons::customIcons;
std::set<uint32_t> Icons::pendingCustomIcons;

MUTEX Icons::lockIcons;

// Used as it stands, without the folder passed to LoadIcons, so another logo has to be set before
// that call.
std::string Icons::logoFilename = "icons/logo.png";

const char* Icons::luaImageKind = "AD2D_Image";

Icons::Icons() { }

Icons::~Icons() { }

// An image held by value: filled when the file exists and decodes, left empty otherwise.
static void LoadIconImage(AD2D_Image& image, const std::string& path) {
	// Not checked for NULL here: LoadIcons returns early when there is no file manager.
	FileManager* files = FileManager::fileManager;
	int32_t size = 0;
	unsigned char* data = files->GetFileData(path, &size);
	if (data)
		image.CreatePNG_(data, (unsigned int)size);
}

// A table entry: an image only where the file exists.
static AD2D_Image* LoadIconPointer(const std::string& path) {
	FileManager* files = FileManager::fileManager;
	int32_t size = 0;
	unsigned char* data = files->GetFileData(path, &size);
	if (!data)
		return NULL;

	// The result of decoding is not looked at, so a non-NULL entry tells only that the file
	// existed.
	AD2D_Image* image = new AD2D_Image;
	image->CreatePNG_(data, (unsigned int)size);
	return image;
}

void Icons::LoadIcons(std::string path) {
	// Held for the whole load, so getters on other threads wait until it ends. LoadCustomIcon
	// takes the same lock again on this thread, so it has to be one that its owner may re-enter.
	LOCKCLASS lockClass(lockIcons);

	if (!FileManager::fileManager)
		return;

	LoadIconImage(logoIcon, logoFilename);
	LoadIconImage(shinerIcon, path + "/shiner.png");
	LoadIconImage(attackIcon, path + "/attack.png");
	LoadIconImage(followIcon, path + "/follow.png");
	LoadIconImage(selectIcon, path + "/select.png");
	LoadIconImage(dirArrowIcon, path + "/dirarrow.png");
	LoadIconImage(posArrowIcon, path + "/posarrow.png");

	// File numbers equal the array index and start at 0, so slot0.png is what GetSlotIcon(1)
	// returns.
	for (int n = 0; n < 10; n++)
		LoadIconImage(slotIcons[n], path + "/slot" + value2str(n) + ".png");
	for (int n = 0; n < 5; n++)
		LoadIconImage(skullIcons[n], path + "/skull" + value2str(n) + ".png");
	for (int n = 0; n < 10; n++)
		LoadIconImage(shieldIcons[n], path + "/shield" + value2str(n) + ".png");
	for (int n = 0; n < 6; n++)
		LoadIconImage(fightIcons[n], path + "/fight" + value2str(n) + ".png");
	for (int n = 0; n < 15; n++)
		LoadIconImage(statusIcons[n], path + "/status" + value2str(n) + ".png");
	LoadIconImage(buttonIcons[0], path + "/button0.png");

	// Gaps are allowed here: a number without a file leaves NULL in its entry.
	for (int n = 0; n < 256; n++)
		minimapIcons[n] = LoadIconPointer(path + "/minimap" + value2str(n) + ".png");
	for (int n = 0; n < 256; n++)
		waypointIcons[n] = LoadIconPointer(path + "/waypoint" + value2str(n) + ".png");
	for (int n = 0; n < 4; n++)
		LoadIconImage(spellGroupIcons[n], path + "/spellG" + value2str(n) + ".png");
	for (int n = 0; n < 256; n++)
		spellIcons[n] = LoadIconPointer(path + "/spell" + value2str(n) + ".png");

	// Custom numbers start at 1 and are used unshifted, unlike those of the tables above.
	for (uint32_t id = 1; id <= preloadedCustomIcons; id++)
		LoadCustomIcon(id);
}

void Icons::LoadCustomIcon(uint32_t id) {
	LOCKCLASS lockClass(lockIcons);

	if (!FileManager::fileManager)
		return;

	FileManager* files = FileManager::fileManager;
	int32_t size = 0;
	unsigned char* data = files->GetFileData("icons/custom" + value2str(id) + ".png", &size);
	if (!data) {
		// Remembers that the file is missing: GetCustomIcon finds this entry and does not go to
		// the disk again.
		customIcons[id] = NULL;
		return;
	}

	// Textures are made on the main thread only: a script or network thread that
	// asks first gets nothing until the next frame has made the picture.
	if (AD2D_Window::GetPointer() && !AD2D_Window::OnMainThread()) {
		// A task for this number is already on its way. A second one would make another image and
		// overwrite the first pointer, so the bytes just read are dropped.
		if (pendingCustomIcons.count(id)) {
			delete[] data;
			return;
		}
		pendingCustomIcons.insert(id);
		// The task copies the pointer to the file bytes, so once the post succeeds this function
		// must not free them.
		bool posted = AD2D_Window::PostTask([id, data, size]() {
			AD2D_Image* image = new AD2D_Image;
			image->CreatePNG_(data, (unsigned int)size);
			// Taken only after the image is made, so getters do not wait for that. Storing the
			// image and clearing the mark under one lock keeps a reader from finding the number
			// neither present nor pending.
			LOCKCLASS lockClass(lockIcons);
			customIcons[id] = image;
			pendingCustomIcons.erase(id);
		});
		if (!posted) {
			// Without a task nothing else would clear the mark, and later requests would get NULL
			// for good.
			pendingCustomIcons.erase(id);
			delete[] data;
		}
		return;
	}

	// Reached on the main thread, or when there is no window: the picture is in the map on return.
	AD2D_Image* image = new AD2D_Image;
	image->CreatePNG_(data, (unsigned int)size);
	customIcons[id] = image;
}

// The lock covers only taking the address. The images are static, so the pointer stays valid, and
// it is not NULL even when the file was missing.
#define ICON_GETTER(Name, image) \
	AD2D_Image* Icons::Get##Name() { LOCKCLASS lockClass(lockIcons); return &image; }

ICON_GETTER(LogoIcon, logoIcon)
ICON_GETTER(ShinerIcon, shinerIcon)
ICON_GETTER(AttackIcon, attackIcon)
ICON_GETTER(FollowIcon, followIcon)
ICON_GETTER(SelectIcon, selectIcon)
ICON_GETTER(DirArrowIcon, dirArrowIcon)
ICON_GETTER(PosArrowIcon, posArrowIcon)

#undef ICON_GETTER

// Getters are 1-based: number n gives the picture of file number n - 1.
#define ICON_TABLE_GETTER(Name, table, count) \
	AD2D_Image* Icons::Get##Name(uint8_t n) { \
		LOCKCLASS lockClass(lockIcons); \
		if (n < 1 || n > count) \
			return NULL; \
		return &table[n - 1]; \
	}

ICON_TABLE_GETTER(SlotIcon, slotIcons, 10)
ICON_TABLE_GETTER(SkullIcon, skullIcons, 5)
ICON_TABLE_GETTER(ShieldIcon, shieldIcons, 10)
ICON_TABLE_GETTER(FightIcon, fightIcons, 6)
ICON_TABLE_GETTER(StatusIcon, statusIcons, 15)
ICON_TABLE_GETTER(ButtonIcon, buttonIcons, 1)
ICON_TABLE_GETTER(SpellGroupIcon, spellGroupIcons, 4)

#undef ICON_TABLE_GETTER

#define ICON_POINTER_GETTER(Name, table) \
	AD2D_Image* Icons::Get##Name(uint8_t n) { \
		LOCKCLASS lockClass(lockIcons); \
		if (n == 0) \
			return NULL; \
		return table[n - 1]; \
	}

ICON_POINTER_GETTER(MinimapIcon, minimapIcons)
ICON_POINTER_GETTER(WaypointIcon, waypointIcons)
ICON_POINTER_GETTER(SpellIcon, spellIcons)

#undef ICON_POINTER_GETTER

AD2D_Image* Icons::GetCustomIcon(uint32_t id) {
	// Held across the search and the load, so two threads can not both start loading the same
	// number.
	LOCKCLASS lockClass(lockIcons);

	IconsMap::iterator it = customIcons.find(id);
	if (it != customIcons.end())
		return it->second;
	if (pendingCustomIcons.count(id))
		return NULL;

	// This stores an image, stores NULL for a missing file, or only posts a task and leaves the
	// map without an entry, hence the second search.
	LoadCustomIcon(id);
	it = customIcons.find(id);
	if (it != customIcons.end())
		return it->second;
	return NULL;
}


static int PushIcon(lua_State* L, AD2D_Image* image) {
	if (image)
		LuaScript::PushHandle(L, image, Icons::luaImageKind);
	else
		LuaScript::PushNumber(L, 0);
	return 1;
}

// Only the low 8 bits of the number count for the 8-bit getters.
static uint8_t PopIconNumber(lua_State* L) {
	// So 257 becomes 1 and picks the first file, while 256 becomes 0, for which the getters give
	// NULL.
	return (uint8_t)(LuaScript::NumberToInteger(LuaScript::PopNumber(L)) & 0xFF);
}

#define LUA_ICON(Name) \
	int Icons::LuaGet##Name(lua_State* L) { return PushIcon(L, Get##Name()); }
#define LUA_ICON_N(Name) \
	int Icons::LuaGet##Name(lua_State* L) { uint8_t n = PopIconNumber(L); return PushIcon(L, Get##Name(n)); }

LUA_ICON(LogoIcon)
LUA_ICON(AttackIcon)
LUA_ICON(FollowIcon)
LUA_ICON(SelectIcon)
LUA_ICON(DirArrowIcon)
LUA_ICON(PosArrowIcon)
LUA_ICON_N(SlotIcon)
LUA_ICON_N(SkullIcon)
LUA_ICON_N(ShieldIcon)
LUA_ICON_N(FightIcon)
LUA_ICON_N(StatusIcon)
LUA_ICON_N(ButtonIcon)
LUA_ICON_N(MinimapIcon)
LUA_ICON_N(WaypointIcon)
LUA_ICON_N(SpellGroupIcon)
LUA_ICON_N(SpellIcon)

#undef LUA_ICON
#undef LUA_ICON_N

int Icons::LuaGetCustomIcon(lua_State* L) {
	// Kept to 32 bits instead of 8, so 300 asks for custom300.png.
	uint32_t id = (uint32_t)LuaScript::NumberToInteger(LuaScript::PopNumber(L));
	return PushIcon(L, GetCustomIcon(id));
}

void Icons::LuaRegisterFunctions(lua_State* L) {
	lua_register(L, "getLogoIcon", Icons::LuaGetLogoIcon);
	lua_register(L, "getAttackIcon", Icons::LuaGetAttackIcon);
	lua_register(L, "getFollowIcon", Icons::LuaGetFollowIcon);
	lua_register(L, "getSelectIcon", Icons::LuaGetSelectIcon);
	lua_register(L, "getDirArrowIcon", Icons::LuaGetDirArrowIcon);
	lua_register(L, "getPosArrowIcon", Icons::LuaGetPosArrowIcon);
	lua_register(L, "getSlotIcon", Icons::LuaGetSlotIcon);
	lua_register(L, "getSkullIcon", Icons::LuaGetSkullIcon);
	lua_register(L, "getShieldIcon", Icons::LuaGetShieldIcon);
	lua_register(L, "getFightIcon", Icons::LuaGetFightIcon);
	lua_register(L, "getStatusIcon", Icons::LuaGetStatusIcon);
	lua_register(L, "getButtonIcon", Icons::LuaGetButtonIcon);
	lua_register(L, "getMinimapIcon", Icons::LuaGetMinimapIcon);
	lua_register(L, "getWaypointIcon", Icons::LuaGetWaypointIcon);
	lua_register(L, "getSpellGroupIcon", Icons::LuaGetSpellGroupIcon);
	lua_register(L, "getSpellIcon", Icons::LuaGetSpellIcon);
	lua_register(L, "getCustomIcon", Icons::LuaGetCustomIcon);
}
