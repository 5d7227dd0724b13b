#ifndef __TESTS_SUPPORT_GUI_LUA_H_
#define __TESTS_SUPPORT_GUI_LUA_H_

// Scripts against the GUI: a controller, a window manager with one skin template
// ("default" in the controller's template group), a working tree of its own for the
// script files, and a Lua state with every module's functions.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "core/allocator.h"
#include "core/filemanager.h"
#include "core/luascript.h"
#include "game/game.h"
#include "gui/window.h"

class GUILua {
public:
	void SetUpGUI(AD2D_Window* renderer) {
		static int tests = 0;
		prefix = "g" + std::to_string(++tests) + "_";
		char base[] = "/tmp/velmora_guilua_XXXXXX";
		ASSERT_NE(mkdtemp(base), nullptr);
		root = base;
		char cwd[4096];
		ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
		oldDir = cwd;
		ASSERT_EQ(chdir(root.c_str()), 0);
		files.reset(new FileManager);

		game.reset(new Game);
		gfx = renderer;
		wnds = new Windows(NULL, gfx, game.get());
		tpl = new(M_PLACE) WindowTemplate;
		tpl->templateName = "default";
		wnds->AddWindowTemplate(Game::options.templatesGroup, tpl);

		L = luaL_newstate();
		luaL_openlibs(L);
		LuaScript::RegisterFunctions(L);
		// A value as text, tables with their keys sorted, so that one string compares a whole result.
		ASSERT_EQ(luaL_dostring(L,
			"function dump(v)\n"
			"  if type(v) ~= 'table' then return tostring(v) end\n"
			"  local keys = {}\n"
			"  for k in pairs(v) do keys[#keys + 1] = k end\n"
			"  table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)\n"
			"  local out = {}\n"
			"  for _, k in ipairs(keys) do out[#out + 1] = tostring(k) .. '=' .. dump(v[k]) end\n"
			"  return '{' .. table.concat(out, ',') .. '}'\n"
			"end\n"
			"function count(...) return select('#', ...) end\n"), 0);
	}

	void TearDownGUI() {
		if (L)
			lua_close(L);
		L = nullptr;
		// Scripts first: their actions may still be bound to windows.
		LuaScript::ClearLuaScriptStates();
		LuaScript::ClearFiles();
		if (wnds) {
			LOCKCLASS lockGame(Game::lockGame);
			wnds->CloseWindows(WND_ALL, true);
			wnds->ReleaseTemplates();
			delete wnds;
			wnds = nullptr;
		}
		game.reset();
		Game::dataLocation = "";
		files.reset();
		if (!oldDir.empty()) {
			EXPECT_EQ(chdir(oldDir.c_str()), 0);
		}
		std::string command = "rm -rf '" + root + "'";
		EXPECT_EQ(system(command.c_str()), 0);
	}

	// Runs a chunk; its error text, or "" when it ran.
	std::string Do(const std::string& code) {
		if (luaL_dostring(L, code.c_str()) != 0) {
			std::string error = lua_tostring(L, -1);
			lua_pop(L, 1);
			return error;
		}
		return std::string();
	}

	// The result of a Lua expression through dump; the error text when it fails.
	std::string Eval(const std::string& expr) {
		std::string error = Do("__result = dump(" + expr + ")");
		if (!error.empty())
			return "error: " + error;
		lua_getglobal(L, "__result");
		std::string result = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
		lua_pop(L, 1);
		return result;
	}

	double Number(const std::string& expr) {
		Do("__number = " + expr);
		lua_getglobal(L, "__number");
		double value = lua_tonumber(L, -1);
		lua_pop(L, 1);
		return value;
	}

	// The object a handle held in a Lua expression names.
	void* Object(const std::string& expr, const char* kind) {
		return LuaScript::GetHandle(Number(expr), kind);
	}
	Window* WindowOf(const std::string& expr) {
		return (Window*)Object(expr, "Window");
	}
	WindowElement* ElementOf(const std::string& expr) {
		return (WindowElement*)Object(expr, "WindowElement");
	}

	// Writes a file below the working tree, making its folders; "@" stands for the
	// test's own prefix of the process-wide script globals.
	void Write(const std::string& path, const std::string& source) {
		std::string text = Prefixed(source);
		for (size_t pos = path.find('/'); pos != std::string::npos; pos = path.find('/', pos + 1))
			mkdir(path.substr(0, pos).c_str(), 0700);
		std::ofstream file(path, std::ios::binary);
		file << text;
	}

	std::string Prefixed(const std::string& source) {
		std::string text = source;
		for (size_t pos = text.find('@'); pos != std::string::npos; pos = text.find('@', pos + prefix.size()))
			text.replace(pos, 1, prefix);
		return text;
	}

	std::string Global(const std::string& key) {
		return LuaScript::GetGlobal(prefix + key);
	}

	static bool WaitFor(const std::function<bool()>& condition) {
		for (int i = 0; i < 3000; i++) {
			if (condition())
				return true;
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		return false;
	}

	std::string prefix;
	std::string root;
	std::string oldDir;
	std::unique_ptr<FileManager> files;
	std::unique_ptr<Game> game;
	AD2D_Window* gfx = nullptr;
	Windows* wnds = nullptr;
	WindowTemplate* tpl = nullptr;
	lua_State* L = nullptr;
};

// The client area is 1000 by 800 and nothing is drawn.
class GUILuaTest : public ::testing::Test, public GUILua {
protected:
	void SetUp() override {
		screen._ResX = 1000;
		screen._ResY = 800;
		SetUpGUI(&screen);
	}
	void TearDown() override { TearDownGUI(); }

	AD2D_Window screen;
};

#endif
