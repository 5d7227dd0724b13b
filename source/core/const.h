#ifndef __CONST_H_
#define __CONST_H_

#include <cstdint>

#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/locks.hpp>

// The one lock type of the program: a recursive mutex held with a unique lock.
typedef boost::recursive_mutex MUTEX;
typedef boost::unique_lock<boost::recursive_mutex> LOCKCLASS;

// Milliseconds since the epoch.
typedef uint64_t time_lt;

#define PRODUCT_NAME "Velmora"
#define PRODUCT_VERSION "0.1"

// The name and version the client shows: the window's title, the error reports.
#define APP_NAME "Velmora"
#define APP_VERSION "v0.6.2a"

// Pack files: the mask of the key field and the modulus of the exchange pass of the
// scrambling. Every pack writer and reader shares them; a build may set others, but
// packs made with one pair cannot be read with another.
#ifndef PAK_KEY_MASK
#define PAK_KEY_MASK 0x5A3C96E1F00D7B42ULL
#endif
#ifndef PAK_SWAP_MODULUS
#define PAK_SWAP_MODULUS 5
#endif

enum Direction {
	NORTH = 0,
	EAST = 1,
	SOUTH = 2,
	WEST = 3,
	NORTHWEST = 4,
	NORTHEAST = 5,
	SOUTHEAST = 6,
	SOUTHWEST = 7,
	NONE = 255,
};

// The condition icons of the player, as bits.
enum PlayerIcons {
	ICON_POISON = 1,
	ICON_BURN = 2,
	ICON_ENERGY = 4,
	ICON_DRUNK = 8,
	ICON_MANASHIELD = 16,
	ICON_PARALYZE = 32,
	ICON_HASTE = 64,
	ICON_SWORDS = 128,
	ICON_DROWNING = 256,
	ICON_FREEZING = 512,
	ICON_DAZZLED = 1024,
	ICON_CURSED = 2048,
	ICON_PARTY_BUFF = 4096,
	ICON_PZBLOCK = 8192,
	ICON_PZ = 16384,
};

enum LoggingLevel {
	LOG_INFO = 0,
	LOG_WARNING = 1,
	LOG_ERROR = 2,
};

enum GAMESTATE {
	GAME_IDLE = 0,
	GAME_INQUEUE = 1,
	GAME_LOGGEDTOSERVER = 2,
	GAME_LOGGEDTOGAME = 3,
	GAME_RELOGIN = 4,
};

enum GraphicsAPI {
	API_OPENGL = 0,
	API_DIRECT3D = 1,
};

enum SpeakClasses {
	SPEAK_SAY = 1,
	SPEAK_WHISPER = 2,
	SPEAK_YELL = 3,
	SPEAK_PRIVATE_PN = 4,
	SPEAK_PRIVATE_NP = 5,
	SPEAK_PRIVATE = 6,
	SPEAK_CHANNEL_Y = 7,
	SPEAK_CHANNEL_W = 8,
	SPEAK_BROADCAST = 9,
	SPEAK_CHANNEL_R1 = 10,
	SPEAK_PRIVATE_RED = 11,
	SPEAK_CHANNEL_O = 12,
	SPEAK_CHANNEL_R2 = 13,
	SPEAK_MONSTER_SAY = 14,
	SPEAK_MONSTER_YELL = 15,
};

// The speak classes on the wire, one enumeration per group of protocol versions.
enum SpeakClasses822 {
	SPEAK822_SAY = 1,
	SPEAK822_WHISPER = 2,
	SPEAK822_YELL = 3,
	SPEAK822_PRIVATE_PN = 4,
	SPEAK822_PRIVATE_NP = 5,
	SPEAK822_PRIVATE = 6,
	SPEAK822_CHANNEL_Y = 7,
	SPEAK822_CHANNEL_W = 8,
	SPEAK822_BROADCAST = 11,
	SPEAK822_CHANNEL_R1 = 12,
	SPEAK822_PRIVATE_RED = 13,
	SPEAK822_CHANNEL_O = 14,
	SPEAK822_CHANNEL_R2 = 16,
	SPEAK822_MONSTER_SAY = 18,
	SPEAK822_MONSTER_YELL = 19,
};

// Versions 840, 842, 850, 854 and 860.
enum SpeakClasses840 {
	SPEAK840_SAY = 1,
	SPEAK840_WHISPER = 2,
	SPEAK840_YELL = 3,
	SPEAK840_PRIVATE_PN = 4,
	SPEAK840_PRIVATE_NP = 5,
	SPEAK840_PRIVATE = 6,
	SPEAK840_CHANNEL_Y = 7,
	SPEAK840_CHANNEL_W = 8,
	SPEAK840_RVR_CHANNEL = 9,
	SPEAK840_RVR_ANSWER = 10,
	SPEAK840_RVR_CONTINUE = 11,
	SPEAK840_BROADCAST = 12,
	SPEAK840_CHANNEL_R1 = 13,
	SPEAK840_PRIVATE_RED = 14,
	SPEAK840_CHANNEL_O = 15,
	SPEAK840_CHANNEL_R2 = 17,
	SPEAK840_MONSTER_SAY = 19,
	SPEAK840_MONSTER_YELL = 20,
};

// Version 870 receives no second red channel; it sends that class as 10.
enum SpeakClasses870 {
	SPEAK870_SAY = 1,
	SPEAK870_WHISPER = 2,
	SPEAK870_YELL = 3,
	SPEAK870_PRIVATE_PN = 4,
	SPEAK870_PRIVATE_NP = 5,
	SPEAK870_PRIVATE = 6,
	SPEAK870_CHANNEL_Y = 7,
	SPEAK870_CHANNEL_W = 8,
	SPEAK870_BROADCAST = 9,
	SPEAK870_CHANNEL_R1 = 10,
	SPEAK870_PRIVATE_RED = 11,
	SPEAK870_CHANNEL_O = 12,
	SPEAK870_MONSTER_SAY = 13,
	SPEAK870_MONSTER_YELL = 14,
	SPEAK870_CHANNEL_R2 = 255,
};

// Version 910 tells private lines from and to the player apart; the white
// channel and the second red channel are never received under codes of their own.
enum SpeakClasses910 {
	SPEAK910_SAY = 1,
	SPEAK910_WHISPER = 2,
	SPEAK910_YELL = 3,
	SPEAK910_PRIVATE_FROM = 4,
	SPEAK910_PRIVATE_TO = 5,
	SPEAK910_CHANNEL_Y = 7,
	SPEAK910_CHANNEL_O = 8,
	SPEAK910_PRIVATE_NP = 10,
	SPEAK910_PRIVATE_PN = 11,
	SPEAK910_BROADCAST = 12,
	SPEAK910_CHANNEL_R1 = 13,
	SPEAK910_PRIVATE_RED_FROM = 14,
	SPEAK910_PRIVATE_RED_TO = 15,
	SPEAK910_MONSTER_SAY = 34,
	SPEAK910_MONSTER_YELL = 35,
	SPEAK910_CHANNEL_R2 = 254,
	SPEAK910_CHANNEL_W = 255,
};

#endif
