/*
 * Checks that lights put themselves into the static or dynamic list on construction and take
 * themselves out on destruction, and that the world light's colour and level read back as set. The
 * lists and the world light are shared by the whole process, so the tests compare against starting
 * counts and put values back.
 */
#include <gtest/gtest.h>

#include "allocator.h"
#include "light.h"

// Every kind joins its list when made and leaves it when destroyed, in order.
TEST(Lights, KindsJoinAndLeaveTheirLists) {
	// Lights made elsewhere may already be listed, so only differences from these counts are
	// checked.
	size_t statics = Lights::GetStaticLightsCount();
	size_t dynamics = Lights::GetDynamicLightsCount();

	Light* item = new(M_PLACE) StaticItemLight(NULL, 206, 6);
	Light* effect = new(M_PLACE) StaticMagicEffectLight(NULL, 180, 3);
	Light* creature = new(M_PLACE) DynamicCreatureLight(NULL, 215, 2);
	Light* distance = new(M_PLACE) DynamicDistanceLight(NULL, 30, 255);

	EXPECT_EQ(Lights::GetStaticLightsCount(), statics + 2);
	EXPECT_EQ(Lights::GetDynamicLightsCount(), dynamics + 2);
	EXPECT_EQ(Lights::staticLights.back(), effect);
	EXPECT_EQ(Lights::dynamicLights.back(), distance);
	EXPECT_EQ(distance->color, 30);
	EXPECT_EQ(distance->level, 255);

	// Adding a listed light again is refused.
	Lights::AddStaticLight(item);
	EXPECT_EQ(Lights::GetStaticLightsCount(), statics + 2);

	// Destroys the older light of each pair, so removal must find it ahead of the last entry and
	// leave the newer one in place.
	delete_debug(item, M_PLACE);
	delete_debug(creature, M_PLACE);
	EXPECT_EQ(Lights::staticLights.back(), effect);
	EXPECT_EQ(Lights::GetStaticLightsCount(), statics + 1);
	EXPECT_EQ(Lights::GetDynamicLightsCount(), dynamics + 1);

	delete_debug(effect, M_PLACE);
	delete_debug(distance, M_PLACE);
	EXPECT_EQ(Lights::GetStaticLightsCount(), statics);
	EXPECT_EQ(Lights::GetDynamicLightsCount(), dynamics);
}

TEST(Lights, WorldLight) {
	Lights::SetGlobalColor(215);
	Lights::SetGlobalLevel(250);
	EXPECT_EQ(Lights::GetGlobalColor(), 215);
	EXPECT_EQ(Lights::GetGlobalLevel(), 250);
	Lights::SetGlobalColor(0);
	Lights::SetGlobalLevel(0);
}
