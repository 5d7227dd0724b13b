#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test under a virtual display.
set -euo pipefail
cd "$(dirname "$0")"

./tools/install-deps.sh

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON >/dev/null
cmake --build build-test

export VELMORA_NO_DIALOGS=1
export ALSOFT_DRIVERS=null
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

jobs=$(nproc)
# No key repeat on the display: on a busy machine a typed key may stay down long enough to repeat.
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset -r" \
  ctest --test-dir build-test --output-on-failure -j "$jobs" "$@"
