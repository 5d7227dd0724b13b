#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "core/allocator.h"
#include "world/item.h"
#include "world/light.h"
#include "world/magiceffect.h"
#include "world/map.h"
#include "support/gamedata_writer.h"
#include "support/log_capture.h"

namespace {

enum TestEffect : uint16_t {
	ONE_FRAME = 1,		// sprite 10
	PATTERNS = 2,		// 3 pattern columns, 4 frames: sprite 20 + column + 3 * frame
	LIT = 3,			// 3 frames, white light of radius 6
	DARK_COLOUR = 4,	// a light flag with colour 0
	WIDE = 5,			// 2 by 2 tiles, sprites 50 to 53
	LONG = 6,			// 200 frames, 20 s in the loop
	PROJECTILE = 7,		// past the effects: the thing number of the first projectile
	NO_TYPE = 9,
};

gamedata::ThingRecord Effect(uint8_t frames, uint16_t firstSprite) {
	gamedata::ThingRecord effect;
	effect.frames = frames;
	for (uint16_t i = 0; i < frames; i++)
		effect.sprites.push_back((uint16_t)(firstSprite + i));
	return effect;
}

bool LoadEffectTypes() {
	gamedata::GameData data;
	data.items.resize(2);
	data.items[0].ground = true;
	data.items[0].sprites = { 1 };
	data.items[1].sprites = { 1 };
	data.outfits.resize(1);
	data.outfits[0].sprites = { 1 };

	data.effects.push_back(Effect(1, 10));
	gamedata::ThingRecord patterns;
	patterns.xdiv = 3;
	patterns.frames = 4;
	for (uint16_t i = 0; i < 12; i++)
		patterns.sprites.push_back((uint16_t)(20 + i));
	data.effects.push_back(patterns);
	gamedata::ThingRecord lit = Effect(3, 30);
	lit.light = true; lit.lightColor = 215; lit.lightRadius = 6;
	data.effects.push_back(lit);
	gamedata::ThingRecord dark = Effect(3, 40);
	dark.light = true; dark.lightColor = 0; dark.lightRadius = 6;
	data.effects.push_back(dark);
	gamedata::ThingRecord wide;
	wide.width = 2; wide.height_ = 2;
	wide.sprites = { 50, 51, 52, 53 };
	data.effects.push_back(wide);
	data.effects.push_back(Effect(200, 100));
	data.missiles.push_back(Effect(1, 60));

	Item::ReleaseItems();
	std::vector<uint8_t> bytes = gamedata::EncodeDat(data, 860);
	return Item::LoadItemsFromData(&bytes[0], (uint32_t)bytes.size(), DAT_LAYOUT_SECOND, "test/effects");
}

std::vector<uint16_t> Sprites(const std::vector<SpritePart>& parts) {
	std::vector<uint16_t> ids;
	for (const SpritePart& part : parts)
		ids.push_back(part.spriteId);
	return ids;
}

class MagicEffectTest : public ::testing::Test {
protected:
	Map map;

	void SetUp() override {
		ASSERT_TRUE(LoadEffectTypes());
		map.SetCorner(Position(1000, 2000, 7));
		map.CalculateZ(Position(1008, 2006, 7));
	}

	void TearDown() override {
		MagicEffect::ClearMagicEffects();
		Item::ReleaseItems();
	}

	// An effect as the protocol makes it: deleted when refused. Null when refused.
	static MagicEffect* Add(uint16_t type, Position pos) {
		MagicEffect* me = new(M_PLACE) MagicEffect;
		if (me->Create(type, pos))
			return me;
		delete_debug(me, M_PLACE);
		return NULL;
	}

	static std::vector<uint16_t> Drawn(Position pos) {
		return Sprites(MagicEffect::GetMagicEffectsSpriteParts(pos, 0, 0, 32, 32));
	}

	size_t Tick(size_t last = 0) {
		return MagicEffect::CheckMagicEffectsTick(&map, last);
	}
};

const Position HERE(1008, 2006, 7);
const Position THERE(1009, 2006, 7);

}

TEST_F(MagicEffectTest, OneFrameEffectIsDrawnUntilTheNextTick) {
	ASSERT_NE(Add(ONE_FRAME, HERE), nullptr);
	EXPECT_EQ(Drawn(HERE), std::vector<uint16_t>{ 10 });
	EXPECT_EQ(Drawn(THERE), std::vector<uint16_t>{});
	EXPECT_EQ(Tick(), 0u);
	EXPECT_TRUE(MagicEffect::magicEffects.empty());
}

TEST_F(MagicEffectTest, FramesAdvanceOncePerTickUntilTheLast) {
	Position pos(1009, 2006, 7);
	ASSERT_NE(Add(PATTERNS, pos), nullptr);
	std::vector<uint16_t> frames;
	for (int tick = 0; tick < 5 && !MagicEffect::magicEffects.empty(); tick++) {
		frames.push_back(Drawn(pos).at(0));
		Tick();
	}
	// 1009 mod 3 is 1: pattern column 1, then three columns on per frame.
	EXPECT_EQ(frames, (std::vector<uint16_t>{ 21, 24, 27, 30 }));
	EXPECT_TRUE(MagicEffect::magicEffects.empty());

	ASSERT_NE(Add(PATTERNS, Position(100, 50, 7)), nullptr);
	EXPECT_EQ(Drawn(Position(100, 50, 7)), std::vector<uint16_t>{ 21 });
}

TEST_F(MagicEffectTest, TheSameEffectIsRefusedOnlyInItsFirstThreeFrames) {
	MagicEffect* first = Add(PATTERNS, HERE);
	ASSERT_NE(first, nullptr);
	for (int anim = 0; anim <= 2; anim++) {
		EXPECT_EQ(Add(PATTERNS, HERE), nullptr) << "anim " << anim;
		Tick(1);
	}
	EXPECT_EQ(first->anim, 3);
	MagicEffect* second = Add(PATTERNS, HERE);
	ASSERT_NE(second, nullptr);
	// 1008 mod 3 is 0: the older one in its fourth frame, then the newcomer.
	EXPECT_EQ(Drawn(HERE), (std::vector<uint16_t>{ 29, 20 }));

	// Another tile, or another type on the same tile, is no duplicate.
	EXPECT_NE(Add(PATTERNS, THERE), nullptr);
	EXPECT_NE(Add(ONE_FRAME, HERE), nullptr);
}

TEST_F(MagicEffectTest, TwoTypesOnOneTileDrawInArrivalOrder) {
	ASSERT_NE(Add(ONE_FRAME, HERE), nullptr);
	ASSERT_NE(Add(LIT, HERE), nullptr);
	ASSERT_NE(Add(LIT, THERE), nullptr);
	ASSERT_NE(Add(ONE_FRAME, THERE), nullptr);
	EXPECT_EQ(Drawn(HERE), (std::vector<uint16_t>{ 10, 30 }));
	EXPECT_EQ(Drawn(THERE), (std::vector<uint16_t>{ 30, 10 }));
}

TEST_F(MagicEffectTest, LargeEffectsExtendLeftAndUpAndPartsPastTheSpriteCountAreLeftOut) {
	ASSERT_NE(Add(WIDE, HERE), nullptr);
	std::vector<SpritePart> parts = MagicEffect::GetMagicEffectsSpriteParts(HERE, 100, 200, 32, 32);
	ASSERT_EQ(parts.size(), 4u);
	// Column outer, row inner: index c + 2 * r.
	EXPECT_EQ(Sprites(parts), (std::vector<uint16_t>{ 50, 52, 51, 53 }));
	EXPECT_EQ(parts[3].x1, 68);
	EXPECT_EQ(parts[3].y1, 168);
	EXPECT_EQ(parts[3].x2, 100);
	EXPECT_EQ(parts[3].y2, 200);

	Item::GetItemType((uint16_t)(Item::GetItemsCount() + Item::GetCreaturesCount() + WIDE))->m_sprNum = 2;
	EXPECT_EQ(Sprites(MagicEffect::GetMagicEffectsSpriteParts(HERE, 100, 200, 32, 32)), (std::vector<uint16_t>{ 50, 51 }));
}

TEST_F(MagicEffectTest, OnlyATypeWithColourAndRadiusCarriesALight) {
	size_t lights = Lights::GetStaticLightsCount();
	MagicEffect* lit = Add(LIT, HERE);
	ASSERT_NE(lit, nullptr);
	ASSERT_NE(lit->light, nullptr);
	EXPECT_EQ(lit->light->color, 215);
	EXPECT_EQ(lit->light->level, 6);
	EXPECT_EQ(Add(DARK_COLOUR, THERE)->light, nullptr);
	EXPECT_EQ(Add(ONE_FRAME, THERE)->light, nullptr);
	EXPECT_EQ(Lights::GetStaticLightsCount(), lights + 1);

	// A refused duplicate takes its light with it.
	EXPECT_EQ(Add(LIT, HERE), nullptr);
	EXPECT_EQ(Lights::GetStaticLightsCount(), lights + 1);
	MagicEffect::ClearMagicEffects();
	EXPECT_EQ(Lights::GetStaticLightsCount(), lights);
}

// The light map follows an effect's arrival and departure within one tick.
TEST_F(MagicEffectTest, TicksRebuildTheStaticLightMapWhenTheListChanged) {
	memset(Lights::staticMap, 0, sizeof(LightMap));
	ASSERT_NE(Add(LIT, HERE), nullptr);
	EXPECT_EQ(Lights::staticMap[9][7][0], 0);

	size_t last = Tick(0);
	EXPECT_EQ(last, 1u);
	EXPECT_EQ(Lights::staticMap[9][7][0], 255);

	// Nothing changed: the map is left as it is.
	Lights::staticMap[0][0][0] = 77;
	last = Tick(last);
	EXPECT_EQ(Lights::staticMap[0][0][0], 77);

	// Third frame done: the effect and its light are gone.
	last = Tick(last);
	EXPECT_EQ(last, 0u);
	EXPECT_EQ(Lights::staticMap[9][7][0], 0);
	EXPECT_EQ(Lights::staticMap[0][0][0], 0);
}

// An effect without a type of the file's effects would never reach its last frame.
TEST_F(MagicEffectTest, UnknownTypesAreRefused) {
	LogCapture log;
	const uint16_t types[] = { 0, PROJECTILE, NO_TYPE, 0xFFFF };
	for (uint16_t type : types) {
		EXPECT_EQ(Add(type, HERE), nullptr) << type;
		EXPECT_EQ(log.Count("Unknown magic effect type " + std::to_string(type)), 1) << type;
	}
	EXPECT_TRUE(MagicEffect::magicEffects.empty());
	EXPECT_NE(Add(LONG, HERE), nullptr);
}

TEST_F(MagicEffectTest, RemovingANullOrUnlistedEffectIsAWarning) {
	LogCapture log;
	MagicEffect* listed = Add(LIT, HERE);
	MagicEffect unlisted;
	MagicEffect::RemoveMagicEffect(NULL);
	MagicEffect::RemoveMagicEffect(&unlisted);
	EXPECT_EQ(MagicEffect::magicEffects.size(), 1u);
	EXPECT_EQ(MagicEffect::magicEffects.front(), listed);
	EXPECT_EQ(log.Count("Pointer to magic effect is NULL!"), 1);
	EXPECT_EQ(log.Count("Magic effect not in list!"), 1);
}

TEST_F(MagicEffectTest, TheLoopRunsOnceWhileInTheGameAndClearsOnLeaving) {
	std::atomic<uint8_t> state(GAME_LOGGEDTOGAME);
	auto gameState = [&state] { return (uint8_t)state; };
	Map* gameMap = &map;
	std::thread loop(MagicEffect::CheckMagicEffects, gameState, [gameMap] { return gameMap; }, nullptr);
	while (MagicEffect::threads == 0)
		std::this_thread::yield();

	ASSERT_NE(Add(LONG, HERE), nullptr);
	// A second loop returns at once and leaves the list alone.
	MagicEffect::CheckMagicEffects(gameState, [gameMap] { return gameMap; });
	EXPECT_EQ(MagicEffect::threads.load(), 1);
	EXPECT_EQ(MagicEffect::magicEffects.size(), 1u);

	// The one-frame effect is taken by the loop's own tick.
	ASSERT_NE(Add(ONE_FRAME, THERE), nullptr);
	for (int i = 0; i < 500; i++) {
		{
			LOCKCLASS lockClass(MagicEffect::lockMagicEffect);
			if (MagicEffect::magicEffects.size() == 1)
				break;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	EXPECT_EQ(MagicEffect::magicEffects.size(), 1u);

	state = GAME_IDLE;
	loop.join();
	EXPECT_EQ(MagicEffect::threads.load(), 0);
	EXPECT_TRUE(MagicEffect::magicEffects.empty());
}

// The scene asks only the cells marked for a floor: every effect of that floor inside
// the area marks its own cell, and no other.
TEST_F(MagicEffectTest, MarkedCellsAreThoseOfTheFloorsEffects) {
	ASSERT_NE(Add(ONE_FRAME, Position(1000, 2000, 7)), nullptr);	// the area's first cell
	ASSERT_NE(Add(ONE_FRAME, Position(1003, 2001, 7)), nullptr);
	ASSERT_NE(Add(ONE_FRAME, Position(1004, 2002, 7)), nullptr);	// past the last column
	ASSERT_NE(Add(ONE_FRAME, Position(1001, 2003, 7)), nullptr);	// past the last row
	ASSERT_NE(Add(ONE_FRAME, Position(999, 2001, 7)), nullptr);	// left of the area
	ASSERT_NE(Add(ONE_FRAME, Position(1002, 2002, 6)), nullptr);	// another floor
	const int width = 4, height = 3;
	std::vector<uint8_t> marks(width * height, 0);
	MagicEffect::MarkPositions(1000, 2000, 7, width, height, marks.data());
	std::vector<uint8_t> expected(width * height, 0);
	expected[0 * height + 0] = 1;
	expected[3 * height + 1] = 1;
	EXPECT_EQ(marks, expected);
}
