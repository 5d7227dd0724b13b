#ifndef __BENCH_CPU_CLOCK_H_
#define __BENCH_CPU_CLOCK_H_

#include <time.h>

namespace bench {

// Seconds of processor time on a clock: CLOCK_PROCESS_CPUTIME_ID counts every
// thread of the process (OpenGL's rasterizer has threads of its own),
// CLOCK_THREAD_CPUTIME_ID the calling thread alone. Other work on a busy
// machine changes either little.
inline double CpuSeconds(clockid_t clock) {
	timespec now;
	clock_gettime(clock, &now);
	return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

}

#endif
