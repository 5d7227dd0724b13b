#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <lua.h>
#include <lauxlib.h>
#include <lualib.h>
}

#include "core/filemanager.h"
#include "media/icons.h"
#include "core/luascript.h"
#include "support/gl_window.h"
#include "support/picture.h"
#include "support/temp_tree.h"


namespace {

std::string SmallPNG(int w, int h) {
	std::vector<uint8_t> png = picture::BlackPNG(w, h);
	return std::string(png.begin(), png.end());
}

}

// The icons are decoded into textures: the tests run with a renderer.
class IconsTest : public WorkingTreeTest {
protected:
	void SetUp() override {
		WorkingTreeTest::SetUp();
		WriteTestFile("icons/logo.png", SmallPNG(40, 10));
		WriteTestFile("icons/slot0.png", SmallPNG(3, 3));
		WriteTestFile("icons/slot9.png", SmallPNG(9, 9));
		WriteTestFile("icons/minimap254.png", SmallPNG(5, 4));
		WriteTestFile("icons/minimap255.png", SmallPNG(6, 4));
		WriteTestFile("icons/custom7.png", SmallPNG(7, 7));
		WriteTestFile("icons/custom20000.png", SmallPNG(20, 20));
		window.reset(new TestGLWindow(64, 64));
		ASSERT_NE(window->hWnd, nullptr) << "no display: run under xvfb-run";
		renderer.reset(new AD2D_Window());
		ASSERT_TRUE(renderer->Create(window->hWnd, 0, 0, 64, 64, 32, API_OPENGL));
		fileManager.reset(new FileManager());
		Icons::LoadIcons("icons");
	}

	void TearDown() override {
		ReleaseLoadedIcons();
		fileManager.reset();
		renderer.reset();
		window.reset();
		WorkingTreeTest::TearDown();
	}

	// What LoadIcons made on the heap goes with the test: the client loads the icons
	// once, and a second load would replace them without freeing the first.
	static void ReleaseLoadedIcons() {
		for (AD2D_Image** table : { Icons::minimapIcons, Icons::waypointIcons, Icons::spellIcons })
			for (int n = 0; n < 256; n++) {
				delete table[n];
				table[n] = nullptr;
			}
		for (auto& entry : Icons::customIcons)
			delete entry.second;
		Icons::customIcons.clear();
		Icons::pendingCustomIcons.clear();
	}

	std::unique_ptr<TestGLWindow> window;
	std::unique_ptr<AD2D_Window> renderer;
	std::unique_ptr<FileManager> fileManager;
};

TEST_F(IconsTest, GettersAreOneBased) {
	EXPECT_EQ(Icons::GetSlotIcon(0), nullptr);
	EXPECT_EQ(Icons::GetSlotIcon(11), nullptr);
	ASSERT_NE(Icons::GetSlotIcon(1), nullptr);
	EXPECT_EQ(Icons::GetSlotIcon(1)->GetWidth(), 3);
	EXPECT_EQ(Icons::GetSlotIcon(10)->GetWidth(), 9);
	// A file that is missing leaves an empty picture, not a null one.
	ASSERT_NE(Icons::GetSlotIcon(2), nullptr);
	EXPECT_EQ(Icons::GetSlotIcon(2)->GetWidth(), 0);

	EXPECT_EQ(Icons::GetMinimapIcon(0), nullptr);
	ASSERT_NE(Icons::GetMinimapIcon(255), nullptr);
	EXPECT_EQ(Icons::GetMinimapIcon(255)->GetWidth(), 5);  // file 254; file 255 is never returned
	EXPECT_EQ(Icons::GetMinimapIcon(1), nullptr);

	struct Range { AD2D_Image* (*get)(uint8_t); int count; };
	const Range ranges[] = {
		{ Icons::GetSkullIcon, 5 }, { Icons::GetShieldIcon, 10 }, { Icons::GetFightIcon, 6 },
		{ Icons::GetStatusIcon, 15 }, { Icons::GetButtonIcon, 1 }, { Icons::GetSpellGroupIcon, 4 },
	};
	for (const Range& r : ranges) {
		EXPECT_EQ(r.get(0), nullptr);
		EXPECT_NE(r.get(1), nullptr);
		EXPECT_NE(r.get(r.count), nullptr);
		EXPECT_EQ(r.get(r.count + 1), nullptr);
	}

	ASSERT_NE(Icons::GetLogoIcon(), nullptr);
	EXPECT_EQ(Icons::GetLogoIcon()->GetWidth(), 40);
}

TEST_F(IconsTest, CustomIcons) {
	ASSERT_NE(Icons::GetCustomIcon(7), nullptr);
	EXPECT_EQ(Icons::GetCustomIcon(7)->GetWidth(), 7);
	EXPECT_EQ(Icons::GetCustomIcon(8), nullptr);

	// Above the preloaded range: loaded on the first request, the same picture after.
	AD2D_Image* icon = Icons::GetCustomIcon(20000);
	ASSERT_NE(icon, nullptr);
	EXPECT_EQ(icon->GetWidth(), 20);
	EXPECT_EQ(Icons::GetCustomIcon(20000), icon);

	// A missing one stays missing without a new look, even once the file appears.
	EXPECT_EQ(Icons::GetCustomIcon(20001), nullptr);
	WriteTestFile("icons/custom20001.png", SmallPNG(2, 2));
	EXPECT_EQ(Icons::GetCustomIcon(20001), nullptr);
}

TEST_F(IconsTest, LuaArgumentsKeepTheirLowByte) {
	lua_State* L = luaL_newstate();
	Icons::LuaRegisterFunctions(L);
	ASSERT_EQ(luaL_dostring(L, "a = getSlotIcon(257) b = getSlotIcon(1) c = getSlotIcon(0) d = getLogoIcon()"), 0);
	lua_getglobal(L, "a");
	lua_getglobal(L, "b");
	lua_getglobal(L, "c");
	lua_getglobal(L, "d");
	EXPECT_NE(lua_tonumber(L, 1), 0);
	EXPECT_EQ(LuaScript::GetHandle(lua_tonumber(L, 1), "AD2D_Image"), Icons::GetSlotIcon(1));
	EXPECT_EQ(LuaScript::GetHandle(lua_tonumber(L, 2), "AD2D_Image"), Icons::GetSlotIcon(1));
	EXPECT_EQ(lua_tonumber(L, 3), 0);
	EXPECT_EQ(LuaScript::GetHandle(lua_tonumber(L, 4), "AD2D_Image"), Icons::GetLogoIcon());
	lua_close(L);
}
