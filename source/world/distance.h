#ifndef __DISTANCE_H_
#define __DISTANCE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <vector>

#include "core/const.h"
#include "world/magiceffect.h"
#include "core/position.h"
#include "world/thing.h"

class AD2D_Window;
class ItemType;

class Distance;
typedef std::list<Distance*> DistancesList;

// A projectile flying in a straight line from pos to newPos; it joins the list
// when made and leaves it on arrival.
class Distance : public Thing {
public:
	ItemType* iType;
	uint16_t maxLiveTime;
	// Counted on by the ticks' worker under lockDistance, and read by the light map
	// under the lights' lock only: the two locks are taken in that order when a shot
	// ends (its light leaves the lights' list), so a reader may not take lockDistance.
	std::atomic<uint16_t> liveTime;

	// At most this many fly at once: a new one takes the place of the oldest.
	static constexpr size_t maxInFlight = 128;

	static DistancesList distances;
	static std::atomic<int> threads;
	static MUTEX lockDistance;

public:
	Distance(uint16_t lookType, Position fromPos, Position toPos);
	virtual ~Distance();

	Distance(const Distance&) = delete;
	Distance& operator=(const Distance&) = delete;

	uint16_t GetMaxLiveTime();
	uint16_t GetLiveTime();
	ItemType* GetItemType();
	Position GetFromPosition();
	Position GetToPosition();

	// The pattern of the flight's direction: for the usual 3 by 3 patterns the
	// signs of the x and y steps, each plus one.
	void GetPattern(int& xPattern, int& yPattern);
	// The parts drawn into the cell at (x, y) at the time now (ms), whose
	// animation frame every projectile of the type shares.
	std::vector<SpritePart> GetSpriteParts(time_lt now, float x, float y, float width, float height);
	void PrintDistance(AD2D_Window* gfx, float x, float y, float width, float height);

	static void RemoveDistance(Distance* dist);
	static void ClearDistances();

	// One 25 ms tick: every projectile older, the arrived ones removed.
	static void CheckDistancesTick();
	// The worker loop: a tick every 25 ms while gameState gives
	// GAME_LOGGEDTOGAME, then every projectile deleted.
	// A loop given `stop` also ends once it is set (its session ended).
	static void CheckDistances(std::function<uint8_t()> gameState, const std::atomic<bool>* stop = NULL);

	// Where PrintDistances draws each projectile starting on floor z: the
	// top-left corner of its cell. pos is the map's corner, (x, y) where the
	// corner tile's top-left corner is drawn.
	struct Placement {
		Distance* distance;
		float x, y;
	};
	static std::vector<Placement> GetPlacements(Position pos, uint8_t z, float x, float y, float width, float height);
	static void PrintDistances(AD2D_Window* gfx, Position pos, uint8_t z, float x, float y, float width, float height);
};

#endif
