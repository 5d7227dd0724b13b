#!/usr/bin/env bash
# Installs what is missing, builds the client (optimised) and the demo world's
# game data, lays out the working tree in run/, starts our own demo server on
# the loopback address and then the client there. The server stops when the
# client ends. VELMORA_DEMO_VERSION chooses the server's protocol (860 by default).
set -euo pipefail
cd "$(dirname "$0")"

./tools/install-deps.sh

# Configured once: the build itself runs CMake again when a CMakeLists.txt changed.
if ! grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' build/CMakeCache.txt 2>/dev/null || [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF >/dev/null
fi
cmake --build build --target velmora gen_gamedata

version="${VELMORA_DEMO_VERSION:-860}"
world=build/world
# The game data of a version are written once for each build of the generator.
generator=$(stat -c '%s %Y' build/gen_gamedata)
for v in 822 840 842 850 854 860 870 910; do
  made="$world/data/$v.made"
  [ -d "$world/data/$v" ] && [ "$(cat "$made" 2>/dev/null)" = "$generator" ] && continue
  rm -f "$made"
  mkdir -p "$world/data/$v"
  ./build/gen_gamedata "$world/data/$v" "$v"
  echo "$generator" > "$made"
done

./tools/layout-run.sh resources run
mkdir -p run/logs

# The demo server takes 7171 and 7172 when they are free, other free ports otherwise.
ports=build/demo-server.ports
rm -f "$ports"
python3 -B tests/peer/peer.py --version "$version" --data "$world/data/$version" \
  --login-port 7171 --game-port 7172 --ports-file "$ports" --log run/logs/demo-server.log --quiet &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  [ -s "$ports" ] && break
  kill -0 "$server" 2>/dev/null || { echo "The demo server did not start; see run/logs/demo-server.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$ports" ] || { echo "The demo server did not start in time" >&2; exit 1; }
login_port=$(sed -n 's/.*login=\([0-9]*\).*/\1/p' "$ports")
echo "Demo server (protocol $version) on 127.0.0.1, login port $login_port: account 1, password demo"

promoted="SERVER0_NAME = \"Velmora demo\"
SERVER0_HOST = \"127.0.0.1\"
SERVER0_PORT = \"$login_port\"
SERVER0_PROTOCOL = \"$version\""
# Written only when it changes, so that the layout below finds nothing new to read.
[ "$(cat "$world/promoted.ini" 2>/dev/null)" = "$promoted" ] || printf '%s\n' "$promoted" > "$world/promoted.ini"
./tools/layout-run.sh "$world" run
./tools/layout-run.sh --demo-server run "Velmora demo" 127.0.0.1 "$login_port" "$version"

cd run
status=0
../build/velmora "$@" || status=$?
exit "$status"
