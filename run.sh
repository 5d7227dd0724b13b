#!/usr/bin/env bash
# Installs what is missing, builds the client (optimised), lays out the working
# tree in run/ and starts the client there.
set -euo pipefail
cd "$(dirname "$0")"

./tools/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF >/dev/null
cmake --build build --target velmora

./tools/layout-run.sh resources run

cd run
exec ../build/velmora "$@"
