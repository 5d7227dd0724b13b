/*
 * Serves two things from "text.ini", each read on first use: the list of languages with their
 * numbers, and texts looked up by key and language. The two halves have separate locks and loaded
 * flags, so clearing one leaves the other cached. Scripts reach the texts through getText, which
 * asks the installed callback for the language.
 */
#include "core/text.h"

#include <cstdlib>

#include "core/luascript.h"
#include "core/tools.h"

std::list<std::string> Languages::languages;
std::vector<unsigned char> Languages::languageNumbers;
bool Languages::loaded = false;
MUTEX Languages::languagesLock;

INILoader Text::iniLoader;
bool Text::loaded = false;
MUTEX Text::textLock;
std::function<unsigned char()> Text::language;

namespace {

// The leading decimal digits of a text; 0 without any. Language numbers end at 255,
// so a larger count stops there rather than running away.
unsigned int ReadLanguageCount(const std::string& text) {
	unsigned int count = 0;
	for (size_t i = 0; i < text.length() && text[i] >= '0' && text[i] <= '9'; i++) {
		count = count * 10 + (unsigned int)(text[i] - '0');
		// Tested after each digit, so count cannot overflow: "300" returns 256, which gives the
		// indices 0 to 255 that fit an unsigned char.
		if (count > 256)
			return 256;
	}
	return count;
}

}

std::list<std::string> Languages::GetLanguages() {
	LOCKCLASS lockClass(languagesLock);

	if (!loaded) {
		languages.clear();
		languageNumbers.clear();

		INILoader iniFile;
		if (iniFile.OpenFile("text.ini")) {
			unsigned int count = ReadLanguageCount(iniFile.GetValue("LANGUAGES", 0));
			for (unsigned int i = 0; i < count; i++) {
				std::string name = iniFile.GetValue("LANGUAGE_" + value2str(i), 0);
				// With names at 0 and 2 only, the numbers become 0 and 2, so position 1 means
				// language 2.
				if (!name.empty()) {
					languages.push_back(name);
					languageNumbers.push_back((unsigned char)i);
				}
			}
		}
		// Set even when the file did not open: the list then stays empty until Clear.
		loaded = true;
	}

	return languages;
}

int Languages::GetLanguageNumber(size_t position) {
	LOCKCLASS lockClass(languagesLock);
	// Takes languagesLock a second time, so the mutex must be one that its own thread can lock
	// again.
	GetLanguages();
	if (position >= languageNumbers.size())
		return -1;
	return languageNumbers[position];
}

int Languages::GetLanguagePosition(unsigned char language) {
	LOCKCLASS lockClass(languagesLock);
	GetLanguages();
	for (size_t i = 0; i < languageNumbers.size(); i++) {
		if (languageNumbers[i] == language)
			return (int)i;
	}
	return -1;
}

void Languages::Clear() {
	LOCKCLASS lockClass(languagesLock);
	languages.clear();
	languageNumbers.clear();
	loaded = false;
}

std::string Text::GetText(std::string key, unsigned char language) {
	LOCKCLASS lockClass(textLock);

	if (!loaded) {
		iniLoader.OpenFile("text.ini");
		loaded = true;
	}

	return iniLoader.GetValue(key, (int32_t)language);
}

void Text::Clear() {
	LOCKCLASS lockClass(textLock);
	iniLoader.Clear();
	loaded = false;
}

static unsigned char CurrentLanguage() {
	return Text::language ? Text::language() : 0;
}

int Text::LuaGetText(lua_State* L) {
	// Leaves exactly one value on the stack, so the key is the first argument however many the
	// script passed.
	lua_settop(L, 1);
	std::string key = LuaScript::PopString(L);
	LuaScript::PushString(L, GetText(key, CurrentLanguage()));
	return 1;
}

void Text::LuaRegisterFunctions(lua_State* L) {
	lua_register(L, "getText", Text::LuaGetText);
}
