// The crashes the crash report's tests look at, each in a process of its own. A small
// program: symbolising the large test program takes the system's binary-file library
// a long time (it reads the line tables of every unit before the one it looks for).

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include "core/allocator.h"
#include "core/backtrace.h"
#include "core/logger.h"
#include "core/realtime.h"
#include "core/thread.h"

namespace {

volatile int* volatile nullTarget = nullptr;

// The line of the store below, which the parent reads from the first line of the output.
const int faultLine = __LINE__ + 4;
__attribute__((noinline, no_sanitize("null")))
void WriteThroughNull(int value) {
	volatile int* target = nullTarget;
	*target = value;
}

// Writes through null from a frame of its own, which the trace names next.
__attribute__((noinline))
void FaultFromACaller() {
	WriteThroughNull(1);
	// Not a tail call: this frame stays on the stack.
	asm volatile("");
}

__attribute__((noinline))
int Recurse(int depth) {
	if (depth == 0) {
		WriteThroughNull(depth);
		return 0;
	}
	// A value read back after the call keeps every frame on the stack.
	volatile int keep = depth;
	return Recurse(depth - 1) + keep;
}

volatile bool keepGoing = true;

// Eats the stack until it runs out.
__attribute__((noinline))
int Overflow(int depth) {
	volatile char frame[1024];
	frame[0] = (char)depth;
	int result = (keepGoing ? Overflow(depth + 1) : 0);
	return result + frame[0];
}

// The folder a child writes its session log in.
bool EnterFolder() {
	const char* dir = getenv("VELMORA_BACKTRACE_FOLDER");
	if (!dir || chdir(dir) != 0) {
		fprintf(stderr, "no folder to write the log in\n");
		return false;
	}
	// As the client does: the clock first, which names the log.
	RealTime clock;
	clock.Calculate();
	Logger::OpenSession();
	return true;
}

}

int main(int argc, char** argv) {
	if (argc != 2) {
		fprintf(stderr, "usage: %s case\n", argv[0]);
		return 2;
	}
	printf("fault line %d\n", faultLine);
	fflush(stdout);
	std::string name = argv[1];
	// A report that finishes may take longer than a client's on a machine busy with
	// other tests; the one that hangs shows the client's own limit.
	if (name != "ReportHangs")
		backtrace_watchdog(60);

	if (name == "NullWrite") {
		if (!EnterFolder())
			return 2;
		new(M_PLACE) int(5);
		// On a thread of its own, as most of the client's work is.
		boost::thread thread = StartThread([]() { FaultFromACaller(); });
		thread.join();
	}
	else if (name == "DeepRecursion") {
		backtrace_register(boost::function<void()>());
		Recurse(200);
	}
	else if (name == "AfterUnregister") {
		struct sigaction action;
		memset(&action, 0, sizeof(action));
		action.sa_handler = [](int) { _exit(42); };
		sigaction(SIGSEGV, &action, NULL);
		backtrace_register(boost::function<void()>());
		backtrace_unregister();
		WriteThroughNull(1);
	}
	else if (name == "StackOverflow") {
		if (!EnterFolder())
			return 2;
		Overflow(0);
	}
	else if (name == "StackOverflowOnASecondThread") {
		if (!EnterFolder())
			return 2;
		boost::thread thread = StartThread([]() { Overflow(0); });
		thread.join();
	}
	else if (name == "TwoThreadsFault") {
		// The first report lingers, so that the second fault surely comes during it.
		backtrace_register([]() { usleep(500 * 1000); });
		std::atomic<int> ready(0);
		auto run = [&ready]() {
			ready++;
			while (ready < 2) { }
			WriteThroughNull(2);
		};
		std::thread first(run);
		std::thread second(run);
		first.join();
		second.join();
	}
	else if (name == "ReportHangs") {
		// As a report stuck on the allocator's lock that the faulting code held.
		backtrace_register([]() { for (;;) pause(); });
		WriteThroughNull(3);
	}
	else {
		fprintf(stderr, "no case %s\n", name.c_str());
		return 2;
	}
	fprintf(stderr, "the fault was survived\n");
	return 3;
}
