// Runs fuzz targets over files without libFuzzer: the sanitizer build of the tests
// feeds every seed and every input that once failed to the target's entry point.
//
//   fuzz_replay [--repeat] <target> <file or folder>...
//
// With --repeat each input runs again and again, and the heap must not grow on every one
// of its runs: a target whose reset leaves something of an input behind would grow it. The
// first runs may fill what the process keeps for good, and a thread that an input joined
// may free its last bytes a moment late, so one run that leaves more is no fault.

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

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#define REPLAY_HEAP_BYTES 1
#endif
#endif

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

#ifdef REPLAY_HEAP_BYTES
// Runs the input twice to fill what is kept for good, then three times more: true when the
// heap held more after each of those three than before it.
bool GrowsOnEveryRun(const FuzzTarget* target, const std::vector<uint8_t>& bytes) {
	target->run(bytes.data(), bytes.size());
	size_t last = __sanitizer_get_current_allocated_bytes();
	for (int run = 0; run < 3; run++) {
		target->run(bytes.data(), bytes.size());
		size_t now = __sanitizer_get_current_allocated_bytes();
		if (now <= last)
			return false;
		last = now;
	}
	return true;
}
#endif

}

int main(int argc, char** argv) {
	int first = 1;
	bool repeat = false;
	if (argc > 1 && strcmp(argv[1], "--repeat") == 0) {
		repeat = true;
		first++;
	}
	if (argc <= first) {
		fprintf(stderr, "usage: %s [--repeat] <target> <file or folder>...\n", argv[0]);
		return 2;
	}
#ifndef REPLAY_HEAP_BYTES
	if (repeat) {
		// Told to the test runner as a test that does not run in this build.
		fprintf(stderr, "--repeat needs the AddressSanitizer build, which counts the heap\n");
		return 77;
	}
#endif
	const FuzzTarget* target = NULL;
	for (size_t i = 0; i < fuzzTargetCount; i++) {
		if (strcmp(fuzzTargets[i].name, argv[first]) == 0)
			target = &fuzzTargets[i];
	}
	if (!target) {
		fprintf(stderr, "no fuzz target \"%s\"\n", argv[first]);
		return 2;
	}

	// Targets work in a folder of their own: every path is made absolute first.
	std::vector<std::string> inputs;
	for (int i = first + 1; i < argc; i++) {
		char* real = realpath(argv[i], NULL);
		if (real) {
			Collect(real, inputs);
			free(real);
		}
	}

	int failed = 0;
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
#ifdef REPLAY_HEAP_BYTES
		if (repeat && GrowsOnEveryRun(target, bytes)) {
			fprintf(stderr, "%s: %s leaves more on the heap on every run\n", target->name, inputs[i].c_str());
			failed++;
		}
#endif
	}
	printf("%s: %zu inputs ran\n", target->name, inputs.size());
	if (failed) {
		fprintf(stderr, "%s: %d inputs left something behind\n", target->name, failed);
		return 1;
	}
	return 0;
}
