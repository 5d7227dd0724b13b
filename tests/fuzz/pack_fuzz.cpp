// Packs: the header and entry table, every entry read through the file tree (LZMA or
// scrambled), and the extraction of the whole pack into a folder.

#include <ftw.h>

#include <string>
#include <vector>

#include "core/filemanager.h"
#include "fuzz_support.h"

namespace {

std::vector<std::string> extracted;

int Found(const char* path, const struct stat*, int type, struct FTW*) {
	if (type == FTW_F)
		extracted.push_back(path);
	return 0;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	fuzz::WorkDir();
	fuzz::RemoveTree("out");
	fuzz::WriteFile("in.pak", data, size);

	// The tree mounts the pack as the client does at start; extracting reads it again.
	FileManager files;
	files.ExtractPAK("in.pak", "out");

	extracted.clear();
	nftw("out", Found, 16, FTW_PHYS);
	for (size_t i = 0; i < extracted.size(); i++) {
		// "out/<name>" was entry "./<name>", which the tree also holds as "./<name>".
		std::string name = "./" + extracted[i].substr(4);
		int32_t got = 0;
		unsigned char* bytes = files.GetFileData(name, &got);
		delete[] bytes;
	}
	return 0;
}
