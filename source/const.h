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

#endif
