#!/bin/bash
# Builds the program and its tests with ThreadSanitizer in build-tsan and runs the unit
# tests of core, world, net, game and services under it. Findings that are no races are
# suppressed, each with its reason, in tools/tsan.supp. With --sessions it runs the
# end-to-end sessions instead (CTest's entries of the real client against our own server,
# in every protocol version), the client and the driving tests both built with it; each
# process writes what it finds to a file of its own, and any file fails the run.
#   tools/tsan.sh [extra gtest filter]
#   tools/tsan.sh --sessions
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-tsan"
jobs="${JOBS:-3}"

if [ ! -f "$build/build.ninja" ]; then
	cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		-DCMAKE_BUILD_TYPE=Debug -DVELMORA_TSAN=ON -DVELMORA_BENCH=OFF
fi

if [ "${1:-}" = "--sessions" ]; then
	cmake --build "$build" -j"$jobs"
	reports="$build/tsan-sessions"
	rm -rf "$reports"
	mkdir -p "$reports"
	# The lock-order check is left out: see tools/soak.sh.
	export TSAN_OPTIONS="log_path=$reports/report suppressions=$root/tools/tsan.supp halt_on_error=0 report_signal_unsafe=0 detect_deadlocks=0"
	export VELMORA_NO_DIALOGS=1 ALSOFT_DRIVERS=null
	set +e
	xvfb-run -a -s "-screen 0 1280x1024x24 -noreset -r" \
		ctest --test-dir "$build" -E '^(Unit\.|fuzz\.|PeerServer|Layers)' -j"$jobs" --timeout 900 >"$build/tsan-sessions.log" 2>&1
	status=$?
	set -e
	grep -E 'tests passed|\(Failed\)|\(Timeout\)' "$build/tsan-sessions.log" || true
	findings=$(cat "$reports"/report.* 2>/dev/null | grep -c '^WARNING: ThreadSanitizer' || true)
	echo "ThreadSanitizer findings: $findings (reports: $reports, log: $build/tsan-sessions.log)"
	if [ "$findings" -ne 0 ] || [ "$status" -ne 0 ]; then
		exit 1
	fi
	exit 0
fi
cmake --build "$build" -j"$jobs" --target velmora_tests

# The suites of the five modules, from the test sources of their folders; the end-to-end
# sessions are left to the session tests.
suites=$(cd "$root/tests" && grep -hoE '^TEST(_F|_P)?\(\s*[A-Za-z0-9_]+' core/*.cpp world/*.cpp net/*.cpp game/*.cpp services/*.cpp \
	| sed -E 's/^TEST(_F|_P)?\(\s*//' | sort -u | sed 's/$/.*/' | tr '\n' ':')
filter="${suites%:}"
exclude="-*Session*:EveryVersion/*:Versions/*"
# The time limit of a crash report is an alarm that must reach a thread stuck in the fault
# handler. ThreadSanitizer defers asynchronous signals that arrive during a signal handler,
# so under it the hung child is never ended and the test cannot run meaningfully.
exclude="$exclude:Backtrace.AReportThatHangsEndsTheProcessAfterTenSeconds"
if [ -n "${1:-}" ]; then
	filter="$1"
fi

export TSAN_OPTIONS="suppressions=$root/tools/tsan.supp halt_on_error=0 second_deadlock_stack=1 report_signal_unsafe=0 ${TSAN_OPTIONS:-}"
export VELMORA_NO_DIALOGS=1 ALSOFT_DRIVERS=null
log="$build/tsan.log"
cd "$build"
set +e
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset -r" ./tests/velmora_tests --gtest_filter="$filter$exclude" >"$log" 2>&1
status=$?
set -e
findings=$(grep -c '^WARNING: ThreadSanitizer' "$log" || true)
grep -E '^\[  (PASSED|FAILED) |^\[  FAILED  \]' "$log" || true
echo "ThreadSanitizer findings: $findings (log: $log)"
if [ "$findings" -ne 0 ] || [ "$status" -ne 0 ]; then
	exit 1
fi
