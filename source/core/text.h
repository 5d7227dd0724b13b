#ifndef __TEXT_H_
#define __TEXT_H_

#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "core/const.h"
#include "core/iniloader.h"

// The names of the languages of "text.ini", read once on first use.
class Languages {
public:
	static std::list<std::string> languages;
	// The language number of each name in languages, in the same order: a name left out
	// because it was empty must not shift the numbers of the names after it.
	static std::vector<unsigned char> languageNumbers;
	static bool loaded;
	static MUTEX languagesLock;

	static std::list<std::string> GetLanguages();
	// The language number of the name at a position of the list; -1 past its end.
	static int GetLanguageNumber(size_t position);
	// The position in the list of a language number; -1 when the list does not hold it.
	static int GetLanguagePosition(unsigned char language);

	// Forgets the list, so that the next call reads "text.ini" again.
	static void Clear();
};

struct lua_State;

// The user-visible texts of "text.ini" by key and language, read once on first use.
class Text {
public:
	static INILoader iniLoader;
	static bool loaded;
	static MUTEX textLock;
	// The language of the user's options, which the controller installs; the
	// scripts' getText asks it. Until then the first language.
	static std::function<unsigned char()> language;

	static std::string GetText(std::string key, unsigned char language);

	// Forgets the document, so that the next call reads "text.ini" again.
	static void Clear();

	static int LuaGetText(lua_State* L);
	static void LuaRegisterFunctions(lua_State* L);
};

#endif
