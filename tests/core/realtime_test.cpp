/*
 * Checks the frame clock and the average of frame rates. Calculate takes a wall-clock reading,
 * published through the static getTime, and a monotonic one, whose difference from the previous
 * call gives period, factor and rate. So a test that measures a frame calls it twice, the first
 * call only setting the starting point.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/luascript.h"
#include "core/realtime.h"

TEST(RealTime, PublishesWallClockAndMeasuresMonotonically) {
	RealTime rt;
	rt.Calculate(1000000, 5000);
	rt.Calculate(1000040, 5040);
	EXPECT_EQ(RealTime::getTime(), 1000040u);
	EXPECT_EQ(rt.getPeriod(), 40u);
	EXPECT_FLOAT_EQ(rt.getFactor(), 0.04f);
	EXPECT_FLOAT_EQ(rt.getFPS(), 25.0f);
}

TEST(RealTime, ZeroLengthFrameGivesFactorZeroAndInfiniteRate) {
	RealTime rt;
	rt.Calculate(2000, 700);
	rt.Calculate(2000, 700);
	EXPECT_EQ(rt.getFactor(), 0.0f);
	EXPECT_TRUE(std::isinf(rt.getFPS()));
}

TEST(RealTime, WallClockSteppedBackDoesNotBreakTheFrame) {
	RealTime rt;
	rt.Calculate(1000000, 100);
	// The wall clock drops by 995000 here, but the period comes from the other pair: 116 - 100 =
	// 16.
	rt.Calculate(5000, 116);
	EXPECT_EQ(rt.getPeriod(), 16u);
	EXPECT_NEAR(rt.getFactor(), 0.016f, 1e-6);
	EXPECT_EQ(RealTime::getTime(), 5000u);
}

TEST(RealTime, RealClockIsMillisecondsSinceEpoch) {
	RealTime rt;
	rt.Calculate();
	// Later than 2020-01-01 and earlier than 2100-01-01.
	EXPECT_GT(RealTime::getTime(), 1577836800000ull);
	EXPECT_LT(RealTime::getTime(), 4102444800000ull);
}

TEST(FPS, AverageOfTruncatedThousandths) {
	FPS fps;
	fps.Create(25);
	// Each value is cut to thousandths first: 13 times 60.000 and 12 times 59.999 average
	// 59.99952, which is cut again to 59.999.
	for (int i = 0; i < 25; i++)
		fps.Insert(i % 2 == 0 ? 60.0009f : 59.9991f);
	EXPECT_FLOAT_EQ(fps.Return(), 59.999f);
}

TEST(FPS, EmptyAverage) {
	FPS fps;
	fps.Create(25);
	EXPECT_EQ(fps.Return(), 0.0f);
	EXPECT_TRUE(std::isinf(fps.GetPeriod()));
}

TEST(FPS, KeepsOnlyTheLastLengthValues) {
	FPS fps;
	fps.Create(3);
	fps.Insert(10.0f);
	fps.Insert(20.0f);
	fps.Insert(30.0f);
	fps.Insert(40.0f);
	// The 10 has been pushed out: (20 + 30 + 40) / 3 = 30.
	EXPECT_FLOAT_EQ(fps.Return(), 30.0f);
	EXPECT_FLOAT_EQ(fps.GetPeriod(), 1000.0f / 30.0f);
}

TEST(FPS, LengthZeroKeepsOnlyTheLatest) {
	FPS fps;
	fps.Insert(10.0f);
	fps.Insert(50.0f);
	EXPECT_FLOAT_EQ(fps.Return(), 50.0f);
}

TEST(RealTime, LuaGetTimeGivesTheTimeOfTheLastReading) {
	RealTime rt;
	rt.Calculate(1700000000123ull, 42);

	lua_State* L = luaL_newstate();
	RealTime::LuaRegisterFunctions(L);
	ASSERT_EQ(luaL_dostring(L, "return getTime(), getTime(1, 2)"), 0);
	ASSERT_EQ(lua_gettop(L), 2);
	EXPECT_EQ(lua_tonumber(L, 1), 1700000000123.0);
	EXPECT_EQ(lua_tonumber(L, 2), 1700000000123.0);
	lua_close(L);
}
