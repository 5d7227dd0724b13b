// INI documents and the language texts: any text reads without harm, and what a
// document saves reads back as the same names and values.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/iniloader.h"
#include "core/text.h"
#include "fuzz_support.h"

namespace {

void Check(bool ok, const char* what, const std::string& saved) {
	if (ok)
		return;
	fprintf(stderr, "INI round trip broke: %s\nSaved text:\n%s\n", what, saved.c_str());
	abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	fuzz::WorkDir();
	std::string text((const char*)data, size);

	INILoader first;
	first.OpenString(text);
	std::string saved = first.SaveString();

	INILoader second;
	second.OpenString(saved);
	Check(first.GetEntries() == second.GetEntries(), "read, save, read gives other names or values", saved);
	Check(second.SaveString() == saved, "saving again gives other text", saved);

	// The same text as the language file, through the file tree.
	fuzz::WriteFile("text.ini", text);
	fuzz::Remount();
	Languages::Clear();
	Text::Clear();
	std::list<std::string> languages = Languages::GetLanguages();
	for (size_t i = 0; i <= languages.size(); i++) {
		int number = Languages::GetLanguageNumber(i);
		if (number >= 0 && Languages::GetLanguagePosition((unsigned char)number) != (int)i)
			Check(false, "a language's position and number disagree", text);
	}
	for (unsigned int i = 0; i < first.GetSize() && i < 8; i++)
		Text::GetText(first.GetVarName(i), (unsigned char)i);
	Languages::Clear();
	Text::Clear();
	return 0;
}
