#include "core/random.h"

#include "core/const.h"

namespace {

MUTEX lockRandom;
uint32_t state = 1;
std::function<int()> injected;

}

void SeedRandom(uint32_t seed) {
	LOCKCLASS lock(lockRandom);
	state = seed;
}

int Random() {
	LOCKCLASS lock(lockRandom);
	if (injected)
		return injected() & RANDOM_MAX;

	// A linear congruential step; the high bits are the better ones, so the
	// value is taken from bits 16 to 30.
	state = state * 214013u + 2531011u;
	return (int)((state >> 16) & RANDOM_MAX);
}

void SetRandomSource(std::function<int()> source) {
	LOCKCLASS lock(lockRandom);
	injected = source;
}
