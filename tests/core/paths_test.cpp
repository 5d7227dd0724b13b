/*
 * Pins down the path rules with tables of literal cases. The first runs each string through both
 * the relative-path and file-name checks, so a row shows where they differ: "./a.txt" is relative
 * but no file name. The second pairs paths with roots, and direct checks of the smaller helpers
 * follow.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/paths.h"

TEST(Paths, RelativeNamesStayInsideTheirFolder) {
	struct Case {
		std::string path;
		bool relative;
		bool fileName;
	};
	// ".." is refused even where it would cancel out, as in "a/..", while "..." is an ordinary
	// name. The NUL row passes its length, 3, or the string would end after "a".
	const Case cases[] = {
		{ "a.txt", true, true },
		{ "./a.txt", true, false },
		{ "data/host.7171/a.ini", true, false },
		{ "a/./b", true, false },
		{ "..x/y..", true, false },
		{ "...", true, true },
		{ "", false, false },
		{ ".", true, false },
		{ "..", false, false },
		{ "../a", false, false },
		{ "a/../../b", false, false },
		{ "a/..", false, false },
		{ "/etc/passwd", false, false },
		{ "//a", false, false },
		{ "a//b", false, false },
		{ "a/", false, false },
		{ "a\\b", false, false },
		{ "..\\a", false, false },
		{ std::string("a\0b", 3), false, false },
		{ "a\nb", false, false },
		{ "a\x7f", false, false },
		{ "caf\xe9.ini", true, true },
		{ std::string(255, 'n'), true, true },
		{ std::string(256, 'n'), false, false },
	};
	for (const Case& c : cases) {
		EXPECT_EQ(Paths::IsRelative(c.path), c.relative) << c.path;
		EXPECT_EQ(Paths::IsFileName(c.path), c.fileName) << c.path;
	}
}

TEST(Paths, InsideAFolder) {
	struct Case {
		const char* path;
		const char* root;
		bool inside;
	};
	// Whole components must match, so "data/xy" is not under "data/x", and the root is not inside
	// itself.
	const Case cases[] = {
		{ "data/x/f.txt", "./data/x", true },
		{ "./data/x/./sub/f", "data/x", true },
		{ "data/x", "data/x", false },
		{ "data/xy/f", "data/x", false },
		{ "data/x/../y/f", "data/x", false },
		{ "/data/x/f", "data/x", false },
		{ "data/x/f", "/data/x", false },
		{ "f.txt", ".", false },
		{ "f.txt", "", false },
		{ "data/x/f", "../data/x", false },
	};
	for (const Case& c : cases)
		EXPECT_EQ(Paths::IsInside(c.path, c.root), c.inside) << c.path << " in " << c.root;

	EXPECT_EQ(Paths::Normal("./a/./b"), "a/b");
	EXPECT_EQ(Paths::Normal("."), "");
	// A ".." gives an empty result instead of being folded to "b".
	EXPECT_EQ(Paths::Normal("a/../b"), "");
	EXPECT_EQ(Paths::BaseName("a/b.ini"), "b.ini");
	for (const char* name : { "velmora.ini", "./VELMORA_ADMIN.INI", "data/x/velmora_old.ini", "keys.ini", "a/Keys.Ini" })
		EXPECT_TRUE(Paths::IsSettingsFile(name)) << name;
	for (const char* name : { "velmora.err", "velmora.in", "mykeys.ini", "keys.ini.bak", "favorites.ini" })
		EXPECT_FALSE(Paths::IsSettingsFile(name)) << name;
	EXPECT_EQ(Paths::BaseName("b.ini"), "b.ini");
}
