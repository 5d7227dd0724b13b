// The updater's "version.ini": the list of file versions read over a small tree, in the
// old form converted to the new one first, then looked up for every file of the tree.

#include <string>

#include "fuzz_support.h"
#include "services/versioner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	static bool made = false;
	fuzz::WorkDir();
	if (!made) {
		fuzz::WriteFile("upd/a.txt", "a");
		fuzz::WriteFile("upd/data/b.dat", "b");
		fuzz::WriteFile("upd/data/deep/c.spr", "c");
		made = true;
	}
	fuzz::WriteFile("upd/version.ini", data, size);

	Versioner::ConvertOldToNewVersion("upd/version.ini");
	Versioner::UpdateFilesList("upd", "");
	for (const char* name : { "upd/a.txt", "upd/data", "upd/data/b.dat", "upd/data/deep/c.spr", "upd/version.ini" }) {
		Versioner::IsFileOnList(name);
		Versioner::GetFileVersion(name);
	}
	return 0;
}
