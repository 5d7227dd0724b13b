#ifndef __TESTS_FUZZ_FUZZ_TARGETS_H_
#define __TESTS_FUZZ_FUZZ_TARGETS_H_

#include <cstddef>
#include <cstdint>

// The entry point of each fuzz target in the replay program, by target name.
struct FuzzTarget {
	const char* name;
	int (*run)(const uint8_t* data, size_t size);
};

extern const FuzzTarget fuzzTargets[];
extern const size_t fuzzTargetCount;

#endif
