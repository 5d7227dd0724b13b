#ifndef __RANDOM_H_
#define __RANDOM_H_

#include <cstdint>
#include <functional>

// The program's own pseudo-random generator. Its values lie in 0 to 32,767 on
// every platform, the range that the particle formulas are written for.
static const int RANDOM_MAX = 32767;

void SeedRandom(uint32_t seed);

// The next value, 0 to RANDOM_MAX.
int Random();

// Draws from source in place of the generator (values are cut to the range);
// an empty function sets the generator back. Tests use it to fix the values.
void SetRandomSource(std::function<int()> source);

#endif
