/*
 * Checks shots in flight, from construction through the ticks to removal. The constructor puts a
 * shot in the shared list Distance::distances, CheckDistancesTick() ages the listed shots by 25 ms
 * and removes those whose time is up, and GetPlacements() and the dynamic light map show how far a
 * shot has come. Where a test calls the tick by hand the ages are exact. Two tests run the
 * CheckDistances() loop on a thread of its own instead, and join it before their last look at the
 * list, which they take without the lock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "core/allocator.h"
#include "world/distance.h"
#include "world/item.h"
#include "world/light.h"
#include "world/map.h"
#include "support/gamedata_writer.h"
#include "support/log_capture.h"

namespace {

// Missile types are numbered from 1 in the order LoadMissileTypes() adds them, so 9 lies past the
// two that exist.
enum TestMissile : uint16_t {
	ARROW = 1,		// 3 by 3 patterns, 2 frames: sprite 100 + x + 3 * y + 9 * frame (east is 105)
	FIREBALL = 2,	// one picture, red light of radius 6
	NO_TYPE = 9,
};

// Missile types are numbered behind items, outfits and effects, so each of those kinds gets one
// entry: item 100, outfit 101, effect 102, then the arrow at 103 and the fireball at 104.
bool LoadMissileTypes() {
	gamedata::GameData data;
	data.items.resize(1);
	data.items[0].ground = true;
	data.items[0].sprites = { 1 };
	data.outfits.resize(1);
	data.outfits[0].sprites = { 1 };
	data.effects.resize(1);
	data.effects[0].sprites = { 1 };

	gamedata::ThingRecord arrow;
	arrow.xdiv = 3; arrow.ydiv = 3; arrow.frames = 2;
	for (uint16_t i = 0; i < 18; i++)
		arrow.sprites.push_back((uint16_t)(100 + i));
	data.missiles.push_back(arrow);
	gamedata::ThingRecord fireball;
	fireball.sprites = { 200 };
	fireball.light = true; fireball.lightColor = 180; fireball.lightRadius = 6;
	data.missiles.push_back(fireball);

	// A load adds to the table that is there, so the old types go first.
	Item::ReleaseItems();
	std::vector<uint8_t> bytes = gamedata::EncodeDat(data, 860);
	return Item::LoadItemsFromData(&bytes[0], (uint32_t)bytes.size(), DAT_LAYOUT_SECOND, "test/missiles");
}

// The map's corner; the player stands in window tile (8, 6).
const Position CORNER(1000, 2000, 7);

Position At(int x, int y, uint8_t z = 7) {
	return Position(CORNER.x + x, CORNER.y + y, z);
}

class DistanceTest : public ::testing::Test {
protected:
	Map map;

	void SetUp() override {
		ASSERT_TRUE(LoadMissileTypes());
		map.SetCorner(CORNER);
		map.CalculateZ(At(8, 6));
	}

	// Shots still listed are freed here, which is why the tests do not delete the ones they make.
	void TearDown() override {
		Distance::ClearDistances();
		Item::ReleaseItems();
	}

	// With the origin at 0 and tiles of 32 pixels, an expected pixel is the window tile times 32.
	static std::vector<Distance::Placement> Placed(uint8_t z = 7) {
		return Distance::GetPlacements(CORNER, z, 0, 0, 32, 32);
	}
};

}

// The time is 50 ms times the straight-line length, cut to whole milliseconds: one tile each way
// is 1.414 * 50 = 70.7, so 70, and 3 by 4 tiles is 5 * 50 = 250.
TEST_F(DistanceTest, FlightTimeIsFiftyMillisecondsATile) {
	struct Case {
		Position from, to;
		uint16_t expected;
	};
	const Case cases[] = {
		{ At(5, 5), At(6, 5), 50 },
		{ At(5, 5), At(6, 6), 70 },
		{ At(5, 5), At(8, 9), 250 },
		{ At(5, 5), At(2, 1), 250 },
		{ At(5, 5), At(5, 5), 0 },
		// Floors are left out.
		{ At(5, 5, 7), At(6, 5, 6), 50 },
	};
	for (const Case& c : cases) {
		Distance* dist = new(M_PLACE) Distance(ARROW, c.from, c.to);
		EXPECT_EQ(dist->GetMaxLiveTime(), c.expected) << "to " << c.to.x << ", " << c.to.y;
		EXPECT_EQ(dist->GetLiveTime(), 0);
		EXPECT_EQ(dist->GetFromPosition(), c.from);
		EXPECT_EQ(dist->GetToPosition(), c.to);
	}
	EXPECT_EQ(Distance::distances.size(), 6u);
}

TEST_F(DistanceTest, ADiagonalShotIsDrawnAlongItsWayAndRemovedAtTheThirdTick) {
	Distance* dist = new(M_PLACE) Distance(ARROW, At(5, 5), At(6, 6));
	ASSERT_EQ(dist->GetMaxLiveTime(), 70);
	// Ages 0, 25 and 50 of 70 ms. At 25 ms the shot is 0.357 of the way, at pixel 5.357 * 32 =
	// 171.4 on both axes. The third tick brings it to 75, past its time.
	const float fractions[] = { 0.0f, 25.0f / 70.0f, 50.0f / 70.0f };
	for (float f : fractions) {
		std::vector<Distance::Placement> placed = Placed();
		ASSERT_EQ(placed.size(), 1u);
		EXPECT_EQ(placed[0].distance, dist);
		EXPECT_FLOAT_EQ(placed[0].x, (5.0f + f) * 32.0f);
		EXPECT_FLOAT_EQ(placed[0].y, (5.0f + f) * 32.0f);
		Distance::CheckDistancesTick();
	}
	EXPECT_TRUE(Distance::distances.empty());
}

TEST_F(DistanceTest, AShotThatDoesNotMoveIsNeitherDrawnNorLitAndGoesAtTheFirstTick) {
	Distance* still = new(M_PLACE) Distance(FIREBALL, At(8, 6), At(8, 6));
	EXPECT_EQ(still->GetMaxLiveTime(), 0);
	EXPECT_TRUE(Placed().empty());

	// The light map is static, so light left by an earlier update is wiped first.
	memset(Lights::dynamicMap, 0, sizeof(LightMap));
	Lights::UpdateDynamicLightMap(&map);
	// Light map cells are one ahead of window tiles on both axes: tile (8, 6) is cell [9][7].
	EXPECT_EQ(Lights::dynamicMap[9][7][0], 0);

	Distance::CheckDistancesTick();
	EXPECT_TRUE(Distance::distances.empty());
}

TEST_F(DistanceTest, AShotIsDrawnOnlyWithItsStartFloorAndThatFloorsShift) {
	Distance* dist = new(M_PLACE) Distance(ARROW, Position(1005, 2005, 6), Position(1006, 2005, 7));
	EXPECT_TRUE(Placed(7).empty());
	std::vector<Distance::Placement> placed = Placed(6);
	ASSERT_EQ(placed.size(), 1u);
	EXPECT_EQ(placed[0].distance, dist);
	// One floor up is one tile up and left.
	EXPECT_FLOAT_EQ(placed[0].x, 4.0f * 32.0f);
	EXPECT_FLOAT_EQ(placed[0].y, 4.0f * 32.0f);

	// The tile size scales the place and the origin is added after: 4 * 16 + 10 = 74 and 4 * 16 +
	// 20 = 84.
	placed = Distance::GetPlacements(CORNER, 6, 10, 20, 16, 16);
	EXPECT_FLOAT_EQ(placed[0].x, 4.0f * 16.0f + 10.0f);
	EXPECT_FLOAT_EQ(placed[0].y, 4.0f * 16.0f + 20.0f);
}

// Each pattern is the sign of the way on its axis plus 1. The ways are 3 and 2 tiles, so a slanted
// shot takes the diagonal picture without being an exact diagonal, and one that goes nowhere takes
// the middle, sprite 104.
TEST_F(DistanceTest, DirectionPatternTable) {
	for (int dx = -1; dx <= 1; dx++)
		for (int dy = -1; dy <= 1; dy++) {
			Distance* dist = new(M_PLACE) Distance(ARROW, At(5, 5), At(5 + dx * 3, 5 + dy * 2));
			int xPattern, yPattern;
			dist->GetPattern(xPattern, yPattern);
			EXPECT_EQ(xPattern, dx + 1) << dx << ", " << dy;
			EXPECT_EQ(yPattern, dy + 1) << dx << ", " << dy;
			std::vector<SpritePart> parts = dist->GetSpriteParts(0, 0, 0, 32, 32);
			ASSERT_EQ(parts.size(), 1u);
			EXPECT_EQ(parts[0].spriteId, 100 + (dx + 1) + 3 * (dy + 1)) << dx << ", " << dy;
		}
}

// The frame follows the clock, 50 ms each, not the shot's age.
TEST_F(DistanceTest, EveryShotOfATypeShowsTheSameFrame) {
	Distance* first = new(M_PLACE) Distance(ARROW, At(5, 5), At(9, 5));
	Distance::CheckDistancesTick();
	Distance* second = new(M_PLACE) Distance(ARROW, At(3, 3), At(7, 3));
	// Both ends of a frame: 1000 and 1049 divide to 20, even, sprite 105; 1050 and 1099 to 21,
	// odd, sprite 114; 1100 is even again.
	const time_lt times[] = { 1000, 1049, 1050, 1099, 1100 };
	for (time_lt now : times) {
		uint16_t expected = (uint16_t)(105 + 9 * ((now / 50) % 2));
		EXPECT_EQ(first->GetSpriteParts(now, 0, 0, 32, 32).at(0).spriteId, expected) << now;
		EXPECT_EQ(second->GetSpriteParts(now, 0, 0, 32, 32).at(0).spriteId, expected) << now;
	}

	Distance* untyped = new(M_PLACE) Distance(NO_TYPE, At(5, 5), At(6, 5));
	EXPECT_TRUE(untyped->GetSpriteParts(1000, 0, 0, 32, 32).empty());
	EXPECT_EQ(untyped->light, nullptr);
	EXPECT_EQ(first->light, nullptr);
}

TEST_F(DistanceTest, ALitShotCarriesItsLightAlong) {
	size_t lights = Lights::GetDynamicLightsCount();
	Distance* dist = new(M_PLACE) Distance(FIREBALL, At(4, 6), At(8, 6));
	ASSERT_NE(dist->light, nullptr);
	EXPECT_EQ(Lights::GetDynamicLightsCount(), lights + 1);

	Lights::UpdateDynamicLightMap(&map);
	EXPECT_EQ(Lights::dynamicMap[5][7][0], 255);
	EXPECT_EQ(Lights::dynamicMap[5][7][1], 0);
	// 100 of 200 ms: half of four tiles on.
	for (int i = 0; i < 4; i++)
		Distance::CheckDistancesTick();
	Lights::UpdateDynamicLightMap(&map);
	EXPECT_EQ(Lights::dynamicMap[7][7][0], 255);
	// Two squares behind the shot, 4 of the 6 squares of radius are left: 4 / 6 * 255 = 170.
	EXPECT_EQ(Lights::dynamicMap[5][7][0], (uint8_t)(4.0f / 6.0f * 255.0f));

	// Eight ticks make exactly 200 ms: a shot ends on reaching its time, not only past it.
	for (int i = 0; i < 4; i++)
		Distance::CheckDistancesTick();
	EXPECT_TRUE(Distance::distances.empty());
	EXPECT_EQ(Lights::GetDynamicLightsCount(), lights);
}

// The light map reads a lit shot's flight from the drawing thread while the ticks' worker
// counts it on and ends it: a shot may end between two frames or inside one, and the map
// lights only squares along its way.
TEST_F(DistanceTest, TheLightMapFollowsShotsThatTheTicksCountOnAndEnd) {
	std::atomic<uint8_t> state(GAME_LOGGEDTOGAME);
	std::thread loop(Distance::CheckDistances, [&state] { return (uint8_t)state; }, nullptr);
	size_t lights = Lights::GetDynamicLightsCount();
	for (int shot = 0; shot < 6; shot++) {
		// 600 ms from square (2, 6) to (14, 6); its light has a radius of 6 squares.
		new(M_PLACE) Distance(FIREBALL, At(2, 6), At(14, 6));
		Lights::UpdateDynamicLightMap(&map);
		EXPECT_GT(Lights::dynamicMap[3][7][0], 0) << "where shot " << shot << " starts";
		for (int frame = 0; frame < 20; frame++) {
			Lights::UpdateDynamicLightMap(&map);
			EXPECT_EQ(Lights::dynamicMap[8][0][0], 0) << "seven squares off the way, frame " << frame;
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
	}
	state = GAME_IDLE;
	loop.join();
	EXPECT_TRUE(Distance::distances.empty());
	EXPECT_EQ(Lights::GetDynamicLightsCount(), lights);
}

TEST_F(DistanceTest, RemovingANullOrUnlistedShotIsAWarning) {
	LogCapture log;
	Distance* listed = new(M_PLACE) Distance(ARROW, At(1, 1), At(2, 2));
	Distance* unlisted = new(M_PLACE) Distance(ARROW, At(1, 1), At(3, 3));
	// Taken out by hand, the shot stays alive but unlisted. RemoveDistance() must not free it, as
	// the test does so at the end.
	Distance::distances.remove(unlisted);
	Distance::RemoveDistance(NULL);
	Distance::RemoveDistance(unlisted);
	ASSERT_EQ(Distance::distances.size(), 1u);
	EXPECT_EQ(Distance::distances.front(), listed);
	EXPECT_EQ(log.Count("Pointer to distance is NULL!"), 1);
	EXPECT_EQ(log.Count("Distance not in list!"), 1);
	delete_debug(unlisted, M_PLACE);
}

// However many shots a server sends, a bounded number flies: a new one takes the place
// of the oldest.
TEST_F(DistanceTest, ShotsInFlightAreBoundedAndTheOldestGoFirst) {
	// Pointers to shots already freed stay in here, so the older ones may only be compared, never
	// followed.
	std::vector<Distance*> shots;
	for (int i = 0; i < 1000; i++)
		shots.push_back(new(M_PLACE) Distance(ARROW, At(1, 1), At(1 + i % 7, 9)));
	ASSERT_LE(Distance::distances.size(), 128u);
	ASSERT_GE(Distance::distances.size(), 1u);
	EXPECT_EQ(Distance::distances.back(), shots.back());
	// The kept ones are the newest, in the order they were made.
	DistancesList newest(shots.end() - Distance::distances.size(), shots.end());
	// The first is gone: a block at its address now is one of the newest, made there later.
	EXPECT_TRUE(!Allocator::IsRegistered(shots.front()) || std::count(newest.begin(), newest.end(), shots.front()) == 1);
	EXPECT_EQ(Distance::distances, newest);
	EXPECT_LE(Placed().size(), 128u);
}

TEST_F(DistanceTest, TheLoopRunsOnceWhileInTheGameAndClearsOnLeaving) {
	std::atomic<uint8_t> state(GAME_LOGGEDTOGAME);
	auto gameState = [&state] { return (uint8_t)state; };
	std::thread loop(Distance::CheckDistances, gameState, nullptr);
	// Wait until the thread has counted itself in. Otherwise the call below could become the loop
	// itself and not return while the state says in the game.
	while (Distance::threads == 0)
		std::this_thread::yield();

	Distance::CheckDistances(gameState);
	EXPECT_EQ(Distance::threads.load(), 1);

	new(M_PLACE) Distance(ARROW, At(1, 1), At(2, 1));
	for (int i = 0; i < 500; i++) {
		{
			// The loop thread changes the list, so it is read under the lock, which is let go
			// before the sleep so that ticks can go on.
			LOCKCLASS lockClass(Distance::lockDistance);
			if (Distance::distances.empty())
				break;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	EXPECT_TRUE(Distance::distances.empty());

	// 199 tiles take 9950 ms, so the list is empty after the join because leaving clears it, not
	// because the shot arrived.
	new(M_PLACE) Distance(ARROW, At(1, 1), At(200, 1));
	state = GAME_IDLE;
	loop.join();
	EXPECT_EQ(Distance::threads.load(), 0);
	EXPECT_TRUE(Distance::distances.empty());
}
