/*
 * Keeps the list of projectiles in flight, ages them by ticks and draws each one at its place
 * along its line. The constructor enters the object in the list, which owns it from then on: it
 * must come from new(M_PLACE), and it is freed on arrival, by RemoveDistance, by ClearDistances or
 * when newer ones push it out. lockDistance guards the list and the life of its objects, so a
 * pointer taken from the list is good only while that lock is held.
 */
#include "world/distance.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "media/ad2d.h"
#include "core/allocator.h"
#include "core/worker_loop.h"
#include "world/item.h"
#include "world/light.h"
#include "core/logger.h"
#include "core/realtime.h"

DistancesList Distance::distances;
std::atomic<int> Distance::threads(0);
MUTEX Distance::lockDistance;


static int Sign(int value) {
	return (value > 0) - (value < 0);
}

Distance::Distance(uint16_t lookType, Position fromPos, Position toPos) : iType(NULL), maxLiveTime(0), liveTime(0) {
	pos = fromPos;
	newPos = toPos;

	// Floors are left out: a shot up or down a floor flies as long as a level one.
	double dx = (double)toPos.x - fromPos.x;
	double dy = (double)toPos.y - fromPos.y;
	// 50 ms for each square of straight-line distance: 3 squares east and 4 south make 5 squares
	// and 250 ms, which is ten ticks. The cap comes before the cast so that a very long flight
	// cannot wrap to a short one.
	double flight = 50.0 * std::sqrt(dx * dx + dy * dy);
	maxLiveTime = (uint16_t)std::min(flight, 65535.0);

	// Projectile types follow items, creatures and effects in the one table of types. A sum past
	// 16 bits would wrap round to an unrelated type, so it gives none.
	int number = Item::GetItemsCount() + Item::GetCreaturesCount() + Item::GetEffectsCount() + lookType;
	iType = (number <= 0xFFFF ? Item::GetItemType((uint16_t)number) : NULL);

	if (iType && iType->light && iType->lightColor != 0 && iType->lightRadius != 0)
		light = new(M_PLACE) DynamicDistanceLight(this, (uint8_t)iType->lightColor, (uint8_t)iType->lightRadius);

	LOCKCLASS lockClass(lockDistance);
	while (distances.size() >= maxInFlight) {
		delete_debug(distances.front(), M_PLACE);
		distances.pop_front();
	}
	distances.push_back(this);
}

// Does not take the object off the list: whoever deletes it erases the entry under the same lock.
Distance::~Distance() {
	if (light) {
		delete_debug(light, M_PLACE);
		light = NULL;
	}
}

uint16_t Distance::GetMaxLiveTime() {
	return maxLiveTime;
}

uint16_t Distance::GetLiveTime() {
	return liveTime;
}

ItemType* Distance::GetItemType() {
	return iType;
}

Position Distance::GetFromPosition() {
	return pos;
}

Position Distance::GetToPosition() {
	return newPos;
}

void Distance::GetPattern(int& xPattern, int& yPattern) {
	xPattern = 0;
	yPattern = 0;
	if (!iType)
		return;

	// 0 north-west, 1 west, 2 south-west, 3 north, 4 still, 5 south, 6 north-east, 7 east, 8 south-east.
	int d = 3 * (Sign(newPos.x - pos.x) + 1) + (Sign(newPos.y - pos.y) + 1);
	// A file giving no pattern in one direction is read as one pattern.
	int xdiv = std::max<int>(iType->m_xdiv, 1);
	int ydiv = std::max<int>(iType->m_ydiv, 1);
	// With 3 by 3 patterns a north-east flight has signs 1 and -1, so d is 6, xPattern 2 and
	// yPattern 0.
	xPattern = (d / ydiv) % xdiv;
	yPattern = d % xdiv;
}

std::vector<SpritePart> Distance::GetSpriteParts(time_lt now, float x, float y, float width, float height) {
	if (!iType)
		return std::vector<SpritePart>();

	int xPattern, yPattern;
	GetPattern(xPattern, yPattern);
	time_lt frames = std::max<time_lt>(iType->m_anim, 1);
	// Each frame lasts 50 ms: with 3 frames, time 170 is step 3 and shows frame 0 again.
	int frame = (int)((now / 50) % frames);
	return GetTypeSpriteParts(iType, xPattern, yPattern, frame, x, y, width, height);
}

void Distance::PrintDistance(AD2D_Window* gfx, float x, float y, float width, float height) {
	PrintSpriteParts(gfx, GetSpriteParts(RealTime::getTime(), x, y, width, height));
}

void Distance::RemoveDistance(Distance* dist) {
	LOCKCLASS lockClass(lockDistance);
	if (!dist) {
		Logger::AddLog("Distance::RemoveDistance()", "Pointer to distance is NULL!", LOG_WARNING);
		return;
	}
	// dist is only compared until it is found, so a projectile that a tick has already freed is
	// not touched here.
	DistancesList::iterator it = std::find(distances.begin(), distances.end(), dist);
	if (it == distances.end()) {
		Logger::AddLog("Distance::RemoveDistance()", "Distance not in list!", LOG_WARNING);
		return;
	}
	distances.erase(it);
	delete_debug(dist, M_PLACE);
}

void Distance::ClearDistances() {
	LOCKCLASS lockClass(lockDistance);
	for (Distance* dist : distances)
		delete_debug(dist, M_PLACE);
	distances.clear();
}

void Distance::CheckDistancesTick() {
	LOCKCLASS lockClass(lockDistance);
	for (DistancesList::iterator it = distances.begin(); it != distances.end();) {
		Distance* dist = *it;
		// The sum is made in int and capped: wrapping past 65535 would let a flight of the longest
		// duration start again instead of ending.
		dist->liveTime = (uint16_t)std::min(dist->liveTime.load() + 25, 65535);
		if (dist->liveTime >= dist->maxLiveTime) {
			delete_debug(dist, M_PLACE);
			it = distances.erase(it);
		}
		else
			++it;
	}
}

void Distance::CheckDistances(std::function<uint8_t()> gameState, const std::atomic<bool>* stop) {
	RunWhileLoggedIn(threads, std::chrono::milliseconds(25), gameState, CheckDistancesTick, ClearDistances, stop);
}

std::vector<Distance::Placement> Distance::GetPlacements(Position pos, uint8_t z, float x, float y, float width, float height) {
	LOCKCLASS lockClass(lockDistance);
	std::vector<Placement> placements;
	for (Distance* dist : distances) {
		// One that does not move has no part of its flight done: it is not shown.
		if (dist->pos.z != z || dist->maxLiveTime == 0)
			continue;

		int shift = (int)dist->pos.z - (int)pos.z;
		// At 100 of 250 ms the fraction is 0.4, so a flight of 3 squares east is drawn 1.2 squares
		// along. The check above also keeps this division from having a zero divisor.
		float fraction = 1.0f - (float)(dist->maxLiveTime - dist->liveTime) / (float)dist->maxLiveTime;
		float dx = (float)(dist->newPos.x - dist->pos.x);
		float dy = (float)(dist->newPos.y - dist->pos.y);
		float px = ((float)(dist->pos.x - pos.x + shift) + dx * fraction) * width + x;
		float py = ((float)(dist->pos.y - pos.y + shift) + dy * fraction) * height + y;
		placements.push_back(Placement{ dist, px, py });
	}
	return placements;
}

void Distance::PrintDistances(AD2D_Window* gfx, Position pos, uint8_t z, float x, float y, float width, float height) {
	// Held until the last one is drawn, since the placements point to objects a tick could free.
	// GetPlacements locks again inside, so the mutex has to be re-entrant.
	LOCKCLASS lockClass(lockDistance);
	for (const Placement& placement : GetPlacements(pos, z, x, y, width, height))
		placement.distance->PrintDistance(gfx, placement.x, placement.y, width, height);
}
