// Where the test program runs with LeakSanitizer asked to look (detect_leaks=1), it
// looks once every test has run, while the program is still whole, and a leak fails
// the run. The check at exit (turned off by the unit tests' entries) runs while the
// static objects are torn down, and there it now and then reported what a drawing
// thread still alive holds, or failed itself.

#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define VELMORA_LEAK_CHECK 1
#endif
#endif

namespace {

#ifdef VELMORA_LEAK_CHECK
class LeakCheck : public ::testing::Environment {
public:
	void TearDown() override {
		// Nothing happens here unless leaks are looked for.
		EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer found memory that no test let go (its report is above)";
	}
};

::testing::Environment* const leakCheck = ::testing::AddGlobalTestEnvironment(new LeakCheck);
#endif

}
