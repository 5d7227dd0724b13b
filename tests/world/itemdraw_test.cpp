// Item drawing: patterns, frames, part places and glows.

#include <gtest/gtest.h>

#include <cmath>

#include "media/ad2d.h"
#include "world/item.h"
#include "core/luascript.h"
#include "core/realtime.h"
#include "world/sprites.h"
#include "support/draw_data.h"
#include "support/gl_window.h"

namespace {

// Checks how a type's pattern, frame and sprite index are worked out, then draws items and probes
// the pixels. The plain tests call Item's static functions on bare types from MakeType, so they
// need no window or loaded game data. The Lua test reaches a live item through a script handle.
// The picture tests load one 2 by 2 item of four solid colours, draw it, and probe only after
// ReadFrame.
struct TypeShape {
	bool stackable, fluid, multiType, wall;
	uint8_t xdiv, ydiv;
};

// The caller owns the result and deletes it. Sizes, layers and frames start at 1, the neutral
// value for counts multiplied into a sprite index, and a test raises just those it needs.
ItemType* MakeType(const TypeShape& shape) {
	ItemType* type = new ItemType;
	type->stackable = shape.stackable;
	type->fluid = shape.fluid;
	type->multiType = shape.multiType;
	type->wall = shape.wall;
	type->m_xdiv = shape.xdiv;
	type->m_ydiv = shape.ydiv;
	type->m_width = type->m_height = type->m_blend = type->m_pos = type->m_anim = 1;
	return type;
}

}

TEST(ItemDraw, StackSizePatterns) {
	// The counts sit on both sides of the steps: 9 still gives 4 and 10 gives 5. From 50 to 255,
	// the largest count a byte holds, the pattern stays 7.
	const int cases[][2] = {
		{ 0, 0 }, { 1, 0 }, { 2, 1 }, { 3, 2 }, { 4, 3 }, { 5, 4 }, { 9, 4 }, { 10, 5 }, { 24, 5 },
		{ 25, 6 }, { 49, 6 }, { 50, 7 }, { 100, 7 }, { 255, 7 },
	};
	for (const auto& c : cases)
		EXPECT_EQ(Item::GetStackPattern((uint8_t)c[0]), c[1]) << "count " << c[0];
}

TEST(ItemDraw, PatternsByKind) {
	struct Case {
		TypeShape shape;
		uint8_t count;
		Position pos;
		int direction;
		// A pattern n splits into column n % xdiv and row n / xdiv: 6 on a 4 by 2 type is column
		// 2, row 1. Map positions use x and y apart, and -4 over 3 columns must wrap to 2, where
		// C++'s % alone gives -1.
		int xp, yp;
	};
	const Case cases[] = {
		// A 4 by 2 stackable type with 30 pieces shows pattern 6.
		{ { true, false, false, false, 4, 2 }, 30, Position(5, 5, 7), 0, 2, 1 },
		{ { true, false, false, false, 4, 2 }, 100, Position(5, 5, 7), 0, 3, 1 },
		// Fluid kind 2 is pattern 7; kinds past the table are pattern 0.
		{ { false, true, false, false, 4, 2 }, 2, Position(5, 5, 7), 0, 3, 1 },
		{ { false, false, true, false, 4, 2 }, 9, Position(5, 5, 7), 0, 2, 1 },
		{ { false, true, false, false, 4, 2 }, 17, Position(5, 5, 7), 0, 0, 0 },
		{ { false, true, false, false, 4, 2 }, 200, Position(5, 5, 7), 0, 0, 0 },
		// One pattern: count, fluid, direction and position do not matter.
		{ { true, false, false, false, 1, 1 }, 30, Position(5, 5, 7), 0, 0, 0 },
		{ { false, false, false, true, 1, 1 }, 1, Position(5, 5, 7), 2, 0, 0 },
		{ { false, false, false, false, 1, 1 }, 1, Position(7, 3, 7), 0, 0, 0 },
		// Walls take the direction of their tile.
		{ { false, false, false, true, 3, 1 }, 1, Position(7, 3, 7), 2, 2, 0 },
		{ { false, false, false, true, 3, 1 }, 1, Position(7, 3, 7), 1, 1, 0 },
		// Others follow the map position, never going negative.
		{ { false, false, false, false, 3, 2 }, 1, Position(7, 3, 7), 0, 1, 1 },
		{ { false, false, false, false, 3, 2 }, 1, Position(-4, -3, 7), 0, 2, 1 },
	};
	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		const Case& c = cases[i];
		ItemType* type = MakeType(c.shape);
		// No case expects -1, so a call that left these unwritten could not pass for pattern 0.
		int xp = -1, yp = -1;
		Item::GetPatterns(type, c.count, c.pos, c.direction, xp, yp);
		EXPECT_EQ(xp, c.xp) << "case " << i;
		EXPECT_EQ(yp, c.yp) << "case " << i;
		delete type;
	}
}

TEST(ItemDraw, FramesChangeEvery500Milliseconds) {
	ItemType* type = MakeType({ false, false, false, false, 1, 1 });
	type->m_anim = 3;
	// The frame is time / 500, modulo the frame count: 2000 / 500 is 4, which over 3 frames gives
	// 1.
	const int cases[][2] = { { 0, 0 }, { 499, 0 }, { 500, 1 }, { 1499, 2 }, { 1500, 0 }, { 2000, 1 } };
	for (const auto& c : cases)
		EXPECT_EQ(Item::GetFrame(type, (time_lt)c[0]), c[1]) << c[0] << " ms";
	type->m_anim = 1;
	EXPECT_EQ(Item::GetFrame(type, 1700), 0);
	delete type;
}

TEST(ItemDraw, SpriteIndexNestsPartsLayersPatternsAndFrames) {
	ItemType* type = MakeType({ false, false, false, false, 4, 2 });
	type->m_width = 2;
	type->m_height = 2;
	type->m_blend = 2;
	EXPECT_EQ(Item::GetSpriteIndex(type, 0, 0, 0, 0, 0, 0), 0u);
	EXPECT_EQ(Item::GetSpriteIndex(type, 0, 1, 0, 0, 0, 0), 1u);
	EXPECT_EQ(Item::GetSpriteIndex(type, 0, 0, 1, 0, 0, 0), 2u);
	EXPECT_EQ(Item::GetSpriteIndex(type, 1, 0, 0, 0, 0, 0), 4u);
	EXPECT_EQ(Item::GetSpriteIndex(type, 0, 0, 0, 1, 0, 0), 8u);
	EXPECT_EQ(Item::GetSpriteIndex(type, 0, 0, 0, 0, 1, 0), 32u);
	// Adds up the strides seen above, with 64 for a frame: 4 + 1 + 2 + 3 * 8 + 32 + 64 = 127. The
	// index does not wrap the frame, since m_anim is 1 here.
	EXPECT_EQ(Item::GetSpriteIndex(type, 1, 1, 1, 3, 1, 1), 127u);
	delete type;
}

TEST(ItemDraw, GlowRings) {
	// One ring: 8 copies at 0.05 of a cell at most; three rings reach 0.15.
	EXPECT_EQ(Item::GetShineRings(0x01000000u), 1);
	EXPECT_EQ(Item::GetShineRings(0x03000000u), 3);
	EXPECT_EQ(Item::GetShineRings(0x04FFFFFFu), 0);
	float sx, sy, far = 0.0f;
	for (int i = 0; i < 8; i++) {
		Item::GetShineOffset(i, sx, sy);
		far = std::max(far, std::sqrt(sx * sx + sy * sy));
	}
	EXPECT_NEAR(far, 0.05f, 1e-5f);
	Item::GetShineOffset(0, sx, sy);
	EXPECT_FLOAT_EQ(sx, 0.0f);
	EXPECT_FLOAT_EQ(sy, -0.05f);
	// Copy 22 is 2 * 8 + 6: the third ring, place 6, straight left. Copy 17 is place 1 of that
	// ring, a diagonal at 3 * 0.03 on both axes.
	Item::GetShineOffset(22, sx, sy);
	EXPECT_FLOAT_EQ(sx, -0.15f);
	EXPECT_FLOAT_EQ(sy, 0.0f);
	Item::GetShineOffset(17, sx, sy);
	EXPECT_FLOAT_EQ(sx, 0.09f);
	EXPECT_FLOAT_EQ(sy, -0.09f);

	// Red sits in the lowest byte: 0x80 gives 128 / 255, the 0xFF above it is green and the 0x00
	// blue.
	COLOR color = Item::GetShineColor(0x0100FF80u);
	EXPECT_FLOAT_EQ(color.r, 128 / 255.0f);
	EXPECT_FLOAT_EQ(color.g, 1.0f);
	EXPECT_FLOAT_EQ(color.b, 0.0f);
	EXPECT_TRUE(Item::IsShineAdditive(0x03000000u));
	EXPECT_FALSE(Item::IsShineAdditive(0x05000000u));
}

TEST(ItemDraw, LuaGlowOfLiveItemsOnly) {
	lua_State* L = luaL_newstate();
	Item::LuaRegisterFunctions(L);
	Item* item = new Item;
	item->SetShine(0x01000000u);
	double handle = LuaScript::RegisterHandle(item, Item::luaKind);
	lua_pushnumber(L, handle);
	lua_setglobal(L, "item");

	auto run = [L](const char* code) -> double {
		if (luaL_dostring(L, code) != 0) {
			ADD_FAILURE() << lua_tostring(L, -1);
			lua_settop(L, 0);
			// A script error gives -1, which cannot be mistaken for the 0 expected of a number
			// that finds no item.
			return -1;
		}
		double result = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : -1;
		lua_settop(L, 0);
		return result;
	};

	EXPECT_EQ(run("return getItemShine(item)"), (double)0x01000000u);
	run("setItemShine(item, 50462976)");
	EXPECT_EQ(item->GetShine(), 50462976u);
	EXPECT_EQ(run("return getItemShine(0)"), 0.0);
	run("setItemShine(0, 7)");
	// A number kept after the item is gone finds nothing.
	delete item;
	EXPECT_EQ(run("return getItemShine(item)"), 0.0);
	run("setItemShine(item, 9)");
	lua_close(L);
}

class ItemDrawPicture : public RendererTest {
protected:
	void SetUp() override {
		RendererTest::SetUp();
		// A failed ASSERT in the base SetUp leaves only that function, so without this check
		// loading would carry on after the failure.
		if (HasFatalFailure())
			return;
		gamedata::GameData data;
		gamedata::ThingRecord t;
		t.width = 2;
		t.height_ = 2;
		t.sprites = {
			data.AddPicture(drawdata::Solid(255, 0, 0)), data.AddPicture(drawdata::Solid(0, 255, 0)),
			data.AddPicture(drawdata::Solid(0, 0, 255)), data.AddPicture(drawdata::Solid(255, 255, 0)),
		};
		data.items.push_back(t);
		data.outfits.resize(1);
		ASSERT_TRUE(drawdata::Load(data));
	}

	void TearDown() override {
		drawdata::Release();
		RendererTest::TearDown();
	}
};

TEST_P(ItemDrawPicture, LargeItemPartsReachLeftAndUp) {
	Item item;
	item.SetID(100);
	item.PrintItem(renderer, Position(100, 100, 7), 200, 200, 40, 40, 0);
	ReadFrame();
	EXPECT_TRUE(PixelNear(220, 220, 255, 0, 0));	// (x, y)
	EXPECT_TRUE(PixelNear(180, 220, 0, 255, 0));	// (x - width, y)
	EXPECT_TRUE(PixelNear(220, 180, 0, 0, 255));	// (x, y - height)
	EXPECT_TRUE(PixelNear(180, 180, 255, 255, 0));	// (x - width, y - height)
	// The parts span 160 to 240 both ways, so a part laid to the right or below would show here.
	EXPECT_TRUE(PixelNear(250, 250, 0, 0, 0));
}

TEST_P(ItemDrawPicture, ShortSpriteListDrawsOnlyWhatItHas) {
	// Index 3, the part left and up, now has no sprite and must be skipped while the others are
	// still drawn.
	Item::GetItemType(100)->m_sprNum = 3;
	Item item;
	item.SetID(100);
	item.PrintItem(renderer, Position(100, 100, 7), 200, 200, 32, 32, 0);
	item.SetID(101);	// no such type
	item.PrintItem(renderer, Position(100, 100, 7), 400, 400, 32, 32, 0);
	ReadFrame();
	EXPECT_TRUE(PixelNear(210, 210, 255, 0, 0));
	EXPECT_TRUE(PixelNear(210, 180, 0, 0, 255));
	EXPECT_TRUE(PixelNear(180, 180, 0, 0, 0));
	EXPECT_TRUE(PixelNear(410, 410, 0, 0, 0));
}

TEST_P(ItemDrawPicture, GlowTintsCopiesAndRestoresTheState) {
	// Starting from white makes a blue tint left behind show up in the GetColor checks.
	AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
	Item item;
	item.SetID(100);
	// Three rings of blue in normal blending: copies reach 0.15 cell out.
	item.PrintItemShine(renderer, Position(100, 100, 7), 300, 300, 100, 100, 0, 0x07FF0000u);
	COLOR after = AD2D_Window::GetColor();
	EXPECT_FLOAT_EQ(after.r, 1.0f);
	EXPECT_FLOAT_EQ(after.a, 1.0f);
	// No rings: nothing.
	item.PrintItemShine(renderer, Position(100, 100, 7), 600, 300, 100, 100, 0, 0x00FFFFFFu);
	ReadFrame();
	// The blue part above the cell stays blue; the red part is tinted to black.
	TestPixel inside = At(350, 250);
	EXPECT_EQ(inside.r, 0);
	EXPECT_GT(inside.b, 100);
	EXPECT_LT(At(350, 350).r, 3);
	// Right of the parts: only the copies moved up to 0.15 cell to the right reach there.
	EXPECT_GT(At(405, 250).b, 0);
	EXPECT_TRUE(PixelNear(420, 250, 0, 0, 0));
	// This point lies in the red part of the second call, where a white tint would have left red.
	EXPECT_TRUE(PixelNear(650, 350, 0, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(Interfaces, ItemDrawPicture, ::testing::Values(API_OPENGL, API_DIRECT3D), RendererTestName);
