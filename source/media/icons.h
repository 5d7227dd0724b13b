/*
 * Declares a wholly static store of interface pictures with getters for C++ and matching functions
 * for Lua. LoadIcons comes first and fills the images and tables; custom icons may be added
 * afterwards, one at a time. Pictures held by value are reached by address, while the sparse sets
 * hold pointers that may be NULL.
 */
#ifndef __ICONS_H_
#define __ICONS_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "media/ad2d.h"
#include "core/const.h"

struct lua_State;

// A NULL value means the file was looked for and not found; no entry means not yet asked for, or
// still pending.
typedef std::map<uint32_t, AD2D_Image*> IconsMap;

// The client's built-in pictures, loaded once and kept for the whole run.
class Icons {
public:
	// The kind under which images travel to scripts.
	static const char* luaImageKind;

	static AD2D_Image logoIcon;
	static AD2D_Image shinerIcon;
	static AD2D_Image attackIcon;
	static AD2D_Image followIcon;
	static AD2D_Image selectIcon;
	static AD2D_Image dirArrowIcon;
	static AD2D_Image posArrowIcon;
	// The sizes are repeated as plain numbers in the loading loops and getters of icons.cpp, so
	// change them together.
	static AD2D_Image slotIcons[10];
	static AD2D_Image skullIcons[5];
	static AD2D_Image shieldIcons[10];
	static AD2D_Image fightIcons[6];
	static AD2D_Image statusIcons[15];
	static AD2D_Image buttonIcons[1];
	static AD2D_Image* minimapIcons[256];
	static AD2D_Image* waypointIcons[256];
	static AD2D_Image spellGroupIcons[4];
	static AD2D_Image* spellIcons[256];
	static IconsMap customIcons;
	// Custom icons whose pictures the main thread has yet to make.
	static std::set<uint32_t> pendingCustomIcons;

	// Taken by the getters and again inside nested calls on the same thread, so it must allow
	// re-entry.
	static MUTEX lockIcons;

	static std::string logoFilename;

	// Custom icons up to this number are looked for at start-up; later ones on first request.
	static const uint32_t preloadedCustomIcons = 15000;

public:
	Icons();
	~Icons();

	static void LoadIcons(std::string path);
	// May return before the picture exists when called off the main thread.
	static void LoadCustomIcon(uint32_t id);

	static AD2D_Image* GetLogoIcon();
	static AD2D_Image* GetShinerIcon();
	static AD2D_Image* GetAttackIcon();
	static AD2D_Image* GetFollowIcon();
	static AD2D_Image* GetSelectIcon();
	static AD2D_Image* GetDirArrowIcon();
	static AD2D_Image* GetPosArrowIcon();
	// Numbers start at 1 here; 0 or a number past the table gives NULL.
	static AD2D_Image* GetSlotIcon(uint8_t n);
	static AD2D_Image* GetSkullIcon(uint8_t n);
	static AD2D_Image* GetShieldIcon(uint8_t n);
	static AD2D_Image* GetFightIcon(uint8_t n);
	static AD2D_Image* GetStatusIcon(uint8_t n);
	static AD2D_Image* GetButtonIcon(uint8_t n);
	static AD2D_Image* GetSpellGroupIcon(uint8_t n);
	static AD2D_Image* GetMinimapIcon(uint8_t n);
	static AD2D_Image* GetWaypointIcon(uint8_t n);
	static AD2D_Image* GetSpellIcon(uint8_t n);
	// NULL can mean missing or merely not ready, so a caller may ask again later.
	static AD2D_Image* GetCustomIcon(uint32_t id);

	static int LuaGetLogoIcon(lua_State* L);
	static int LuaGetAttackIcon(lua_State* L);
	static int LuaGetFollowIcon(lua_State* L);
	static int LuaGetSelectIcon(lua_State* L);
	static int LuaGetDirArrowIcon(lua_State* L);
	static int LuaGetPosArrowIcon(lua_State* L);
	static int LuaGetSlotIcon(lua_State* L);
	static int LuaGetSkullIcon(lua_State* L);
	static int LuaGetShieldIcon(lua_State* L);
	static int LuaGetFightIcon(lua_State* L);
	static int LuaGetStatusIcon(lua_State* L);
	static int LuaGetButtonIcon(lua_State* L);
	static int LuaGetMinimapIcon(lua_State* L);
	static int LuaGetWaypointIcon(lua_State* L);
	static int LuaGetSpellGroupIcon(lua_State* L);
	static int LuaGetSpellIcon(lua_State* L);
	static int LuaGetCustomIcon(lua_State* L);

	static void LuaRegisterFunctions(lua_State* L);
};

#endif
