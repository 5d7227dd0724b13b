// Runs fuzz targets over files without libFuzzer: the sanitizer build of the tests
// feeds every seed and every input that once failed to the target's entry point.
//
//   fuzz_replay <target> <file or folder>...

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "fuzz_targets.h"

namespace {

void Collect(const std::string& path, std::vector<std::string>& out) {
	struct stat st;
	if (stat(path.c_str(), &st) != 0)
		return;
	if (!S_ISDIR(st.st_mode)) {
		out.push_back(path);
		return;
	}
	DIR* dir = opendir(path.c_str());
	if (!dir)
		return;
	std::vector<std::string> names;
	while (dirent* entry = readdir(dir)) {
		if (entry->d_name[0] != '.')
			names.push_back(entry->d_name);
	}
	closedir(dir);
	std::sort(names.begin(), names.end());
	for (size_t i = 0; i < names.size(); i++)
		Collect(path + "/" + names[i], out);
}

}

int main(int argc, char** argv) {
	if (argc < 2) {
		fprintf(stderr, "usage: %s <target> <file or folder>...\n", argv[0]);
		return 2;
	}
	const FuzzTarget* target = NULL;
	for (size_t i = 0; i < fuzzTargetCount; i++) {
		if (strcmp(fuzzTargets[i].name, argv[1]) == 0)
			target = &fuzzTargets[i];
	}
	if (!target) {
		fprintf(stderr, "no fuzz target \"%s\"\n", argv[1]);
		return 2;
	}

	// Targets work in a folder of their own: every path is made absolute first.
	std::vector<std::string> inputs;
	for (int i = 2; i < argc; i++) {
		char* real = realpath(argv[i], NULL);
		if (real) {
			Collect(real, inputs);
			free(real);
		}
	}

	for (size_t i = 0; i < inputs.size(); i++) {
		std::ifstream in(inputs[i].c_str(), std::ios::binary);
		if (!in) {
			fprintf(stderr, "cannot read %s\n", inputs[i].c_str());
			return 1;
		}
		std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		// An empty input still gets a valid address, as libFuzzer gives it.
		if (bytes.empty())
			bytes.reserve(1);
		fprintf(stderr, "%s: %s (%zu bytes)\n", target->name, inputs[i].c_str(), bytes.size());
		target->run(bytes.data(), bytes.size());
	}
	printf("%s: %zu inputs ran\n", target->name, inputs.size());
	return 0;
}
