#!/usr/bin/env bash
# Plays the randomized window manager test seed after seed for as many minutes as asked
# (the first argument, 10 when none), on the sanitizer build, under a virtual display of
# its own. Each seed runs for a slice of the time, drawn by OpenGL (even seeds) or by the
# software device (odd seeds); the seeds and the actions each ran are printed. A seed that
# fails stops the run with its report. A seed that runs well past its slice is taken for a
# hang: every thread's stack is printed (gdb), then its last actions, and the run fails.
# VELMORA_RANDOM_GRACE sets that margin (120 s).
#
#   tools/random-windows.sh [minutes] [first seed] [seconds per seed]
set -euo pipefail
cd "$(dirname "$0")/.."

minutes="${1:-10}"
seed="${2:-$(( $(date +%s) % 100000 ))}"
slice="${3:-60}"
build="${VELMORA_RANDOM_BUILD:-build}"

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset -r" "$0" "$minutes" "$seed" "$slice"
fi

if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON >/dev/null
fi
cmake --build "$build" -j 3 --target velmora_tests >/dev/null

export VELMORA_NO_DIALOGS=1
export ALSOFT_DRIVERS=null
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
# On the ThreadSanitizer build (VELMORA_RANDOM_BUILD=build-tsan): its suppressions, and no
# lock-order check (see tools/soak.sh).
export TSAN_OPTIONS="${TSAN_OPTIONS:-suppressions=$PWD/tools/tsan.supp halt_on_error=0 report_signal_unsafe=0 detect_deadlocks=0}"

work=$(mktemp -d /tmp/velmora_random_XXXXXX)
trap 'rm -rf "$work"' EXIT
end=$(( SECONDS + minutes * 60 ))
# Set-up, tear-down and a slow machine get this much beyond the slice before a seed is a hang.
grace="${VELMORA_RANDOM_GRACE:-120}"
seeds=0
total=0

while [ "$SECONDS" -lt "$end" ]; do
  left=$(( end - SECONDS ))
  seconds=$(( left < slice ? left : slice ))
  [ "$seconds" -lt 5 ] && break
  out="$work/seed-$seed.out"
  actions="$work/seed-$seed.actions"
  # Even seeds are drawn by OpenGL, odd ones by the software device (which also
  # compares every second frame, drawn where it differs from the last, with the
  # same frame drawn whole).
  if [ $(( seed % 2 )) -eq 0 ]; then interface=OpenGL; else interface=Direct3D; fi
  (cd "$build" && VELMORA_RANDOM_SEED="$seed" VELMORA_RANDOM_SECONDS="$seconds" VELMORA_RANDOM_LOG="$actions" \
    exec ./tests/velmora_tests --gtest_filter="*RandomWindows*/$interface" >"$out" 2>&1) &
  pid=$!
  limit=$(( SECONDS + seconds + grace ))
  while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$limit" ]; do
    sleep 1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "seed $seed ($interface): no end after $(( seconds + grace )) s; every thread's stack:"
    gdb -batch -p "$pid" -ex "thread apply all bt" 2>&1 | grep -v "^\[New LWP" || true
    echo "The last actions:"
    tail -n 40 "$actions" 2>/dev/null || true
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    exit 1
  fi
  status=0
  wait "$pid" || status=$?
  ran=$(grep -o "seed $seed, [0-9]* actions" "$out" | grep -o "[0-9]* actions" | grep -o "[0-9]*" || true)
  # A run a sanitizer ended printed no count: its log of actions has one line for each.
  [ -z "$ran" ] && ran=$(cat "$actions" 2>/dev/null | wc -l)
  seeds=$(( seeds + 1 ))
  total=$(( total + ${ran:-0} ))
  echo "seed $seed ($interface): ${ran:-0} actions in $seconds s"
  if [ "$status" -ne 0 ] || ! grep -q "\[  PASSED  \] 1 test" "$out"; then
    echo "seed $seed ($interface) failed (exit $status):"
    grep -v "^\[ \|^Running main\|^Note: Google" "$out" | tail -n 80
    [ -s "$actions" ] && { echo "The last actions:"; tail -n 40 "$actions"; }
    echo "$seeds seeds, $total actions."
    exit 1
  fi
  seed=$(( seed + 1 ))
done
echo "$seeds seeds, $total actions, no failure."
