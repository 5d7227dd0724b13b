#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test under a virtual display. The sanitizer build uses clang, which
# builds it in about half the time and finds more uses of what went out of scope.
set -euo pipefail
cd "$(dirname "$0")"

./tools/install-deps.sh

start=$SECONDS
cmake -S . -B build-test -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON >/dev/null
cmake --build build-test
built=$((SECONDS - start))

export VELMORA_NO_DIALOGS=1
export ALSOFT_DRIVERS=null
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

# The end-to-end sessions mostly wait for the client or the server: several share a core.
jobs=$(( $(nproc) * 4 ))
rm -rf build-test/test-results
start=$SECONDS
status=0
# No key repeat on the display: on a busy machine a typed key may stay down long enough to repeat.
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset -r" \
  ctest --test-dir build-test --output-on-failure -j "$jobs" "$@" || status=$?
python3 -B tools/test-summary.py build-test/test-results || status=1
echo "Built in $built s; the tests ran in $((SECONDS - start)) s."
exit "$status"
