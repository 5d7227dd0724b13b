#!/usr/bin/env bash
# A long run of the client (sanitizer build) against our own demo server on the
# loopback address, on a virtual display of its own: the player logs in, a script of
# the bot walks her in a small square and speaks, and windows open and close. Each
# minute it prints the client's private memory (Private_Clean + Private_Dirty of
# /proc/PID/smaps_rollup), the anonymous part of it (its heap, stacks and the sanitizer's
# own memory) and the processor time it used so far. A page of a file (the program, a
# library) counts as private only while no other process maps it: the client runs from a
# copy of its own, and the anonymous figure moves with the client alone. It fails when
# the client ends early or a sanitizer reports anything.
#   tools/soak.sh [minutes]          (10 by default)
# SOAK_SECONDS sets the length in seconds instead (for a short try); VELMORA_SOAK_BUILD
# names the build folder (build by default; configured with the sanitizers when new; a
# build without them runs too, for a memory profiler or the plain figures);
# VELMORA_DEMO_VERSION the protocol (860 by default); VELMORA_SOAK_WRAPPER a command the
# client runs under (a heap profiler, as "heaptrack -o /tmp/soak"), whose own memory is
# not counted. ASAN_OPTIONS and UBSAN_OPTIONS reach the client as they are set; unset, the
# client gets detect_leaks=0:abort_on_error=0:quarantine_size_mb=16 and print_stacktrace=1.
# The client frees about 30 MB a minute (sanitizer build); the sanitizer's default
# quarantine of 256 MB keeps that much freed memory back before reusing any, so it would
# show as growth for the first quarter of an hour and hide a real one. 16 MB still keeps
# half a minute's frees poisoned. The working tree, the logs and the client's standard
# error stay in the folder printed at the start.
set -euo pipefail

if [ "${1:-}" = "--drive" ]; then
  # Inside the virtual display: tools/soak.sh --drive <tree> <control port> <seconds> <client>
  tree=$2 control=$3 seconds=$4 binary=$5
  # The display's tools fail now and then (no window yet): each step checks what it needs.
  set +e +o pipefail
  cd "$tree"

  ask() {
    local answer=""
    if exec 3<>"/dev/tcp/127.0.0.1/$1"; then
      echo "$2" >&3
      read -r -t 30 answer <&3 || true
      exec 3<&-
    fi
    echo "$answer"
  }

  wrapper=()
  if [ -n "${VELMORA_SOAK_WRAPPER:-}" ]; then
    read -r -a wrapper <<< "$VELMORA_SOAK_WRAPPER"
  fi
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0:quarantine_size_mb=16}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
    VELMORA_NO_DIALOGS=1 ALSOFT_DRIVERS=null "${wrapper[@]}" "$binary" > client.out 2> client.err &
  pid=$!
  # Under a wrapper the client is a process below it: its memory is the one sampled.
  client=$pid
  if [ ${#wrapper[@]} -gt 0 ]; then
    client=""
    program=$(readlink -f "$binary")
    for _ in $(seq 1 300); do
      below=$pid
      while [ -n "$below" ] && [ -z "$client" ]; do
        below=$(ps -o pid= --ppid "$(echo $below | tr ' ' ',')" 2>/dev/null | xargs)
        for p in $below; do
          [ "$(readlink -f "/proc/$p/exe" 2>/dev/null)" = "$program" ] && client=$p
        done
      done
      [ -n "$client" ] && break
      sleep 0.1
    done
    [ -n "$client" ] || client=$pid
  fi
  echo "$client" > client.pid

  win=""
  for _ in $(seq 1 600); do
    win=$(xdotool search --onlyvisible --name '^Velmora' 2>/dev/null | head -n 1)
    [ -n "$win" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$win" ]; then
    echo "soak: the client showed no window"
    kill "$pid" 2>/dev/null
    exit 21
  fi

  click() {
    xdotool windowfocus --sync "$win" 2>/dev/null || true
    xdotool mousemove --window "$win" "$1" "$2" click 1
    sleep 0.7
  }
  key() {
    xdotool windowfocus --sync "$win" 2>/dev/null || true
    xdotool key "$@"
    sleep 0.5
  }

  # The start window's button, account and password, then the character list's choice,
  # pressed again until the server has the player in the game.
  sleep 3
  click 164 406
  click 440 269
  xdotool type --delay 60 1
  click 440 294
  xdotool type --delay 60 demo
  key Return
  entered=""
  for _ in $(seq 1 40); do
    sleep 3
    case "$(ask "$control" "sync Aria 2000")" in ok*) entered=1; break ;; esac
    kill -0 "$pid" 2>/dev/null || break
    key Return
  done
  if [ -z "$entered" ]; then
    echo "soak: the player did not enter the game"
    kill "$pid" 2>/dev/null
    exit 22
  fi
  echo "soak: in the game"

  # The bot's script, started from the console's command line.
  xdotool type --delay 60 "#script soak"
  key Return

  ticks=$(getconf CLK_TCK)
  sample() {
    local private cpu
    private=$(awk '/^Private_(Clean|Dirty):/ { sum += $2 } END { print sum + 0 }' "/proc/$client/smaps_rollup" 2>/dev/null || echo "?")
    anonymous=$(awk '/^Anonymous:/ { print $2 }' "/proc/$client/smaps_rollup" 2>/dev/null || echo "?")
    cpu=$(awk -v t="$ticks" '{ sub(/^.*\) /, ""); printf "%.1f", ($12 + $13) / t }' "/proc/$client/stat" 2>/dev/null || echo "?")
    printf 'soak: minute %3d  private %8s kB  anonymous %8s kB  processor %8s s\n' "$1" "$private" "$anonymous" "$cpu"
  }

  windows=(ctrl+m ctrl+i ctrl+s ctrl+b ctrl+n ctrl+z ctrl+h)
  start=$SECONDS
  minute=0
  sample 0
  n=0
  while [ $((SECONDS - start)) -lt "$seconds" ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "soak: the client ended after $((SECONDS - start)) s"
      exit 23
    fi
    # Each window opens and, at its next turn, closes again.
    key "${windows[$((n % ${#windows[@]}))]}"
    n=$((n + 1))
    sleep 2
    if [ $(((SECONDS - start) / 60)) -gt "$minute" ]; then
      minute=$(((SECONDS - start) / 60))
      sample "$minute"
    fi
  done
  # The end, unless the loop has just sampled its minute (a run of whole minutes).
  if [ $(((SECONDS - start) / 60)) -gt "$minute" ]; then
    sample $(((SECONDS - start) / 60))
  fi

  # Out of the game, then the program ends as a person ends it.
  key ctrl+l
  sleep 3
  key alt+F4
  for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "soak: the client did not end within 30 s of Alt+F4; stopping it"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null || true
    exit 24
  fi
  wait "$pid" 2>/dev/null || true
  exit 0
fi

cd "$(dirname "$0")/.."
root=$(pwd)
minutes=${1:-10}
seconds=${SOAK_SECONDS:-$((minutes * 60))}
build=${VELMORA_SOAK_BUILD:-build}
version=${VELMORA_DEMO_VERSION:-860}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON > /dev/null
fi
if ! grep -q '^VELMORA_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  echo "soak: $build is a build without the sanitizers: no sanitizer report can show"
fi
cmake --build "$build" --target velmora gen_gamedata -j3 > /dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-soak.XXXXXX")
echo "soak: $seconds s in $work"
tree="$work/tree"
mkdir -p "$tree" "$work/server"
cp -r resources/. "$tree"
mkdir -p "$tree/data/$version"
"$build/gen_gamedata" "$tree/data/$version" "$version" > /dev/null
"$build/gen_gamedata" "$work/server" "$version" > /dev/null

cat > "$tree/scripts/soak.lua" <<'EOF'
-- Walks two steps each way round a small square, and says a line every few steps,
-- until asked to quit.
function main(t)
	local way = { 0, 0, 1, 1, 2, 2, 3, 3 }
	local n = 0
	while hasFlag(LUAFLAG_QUIT) == 0 do
		doPlayerMove(way[n % 8 + 1])
		if n % 4 == 0 then
			doPlayerSay("soak " .. n)
		end
		n = n + 1
		sleep(700)
	end
	return 1
end
EOF

ports="$work/ports"
python3 -B tests/peer/peer.py --version "$version" --data "$work/server" --ports-file "$ports" \
  --log "$work/demo-server.log" --record "$work/packets.tsv" --quiet > /dev/null &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  [ -s "$ports" ] && break
  kill -0 "$server" 2>/dev/null || { echo "soak: the demo server did not start; see $work/demo-server.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$ports" ] || { echo "soak: the demo server did not start in time" >&2; exit 1; }
login_port=$(sed -n 's/.*login=\([0-9]*\).*/\1/p' "$ports")
control_port=$(sed -n 's/.*control=\([0-9]*\).*/\1/p' "$ports")

cat > "$tree/velmora.ini" <<EOF
GRAPHICSAPI = "1"
AUTOUPDATE = "0"
HOST = "127.0.0.1"
PORT = "$login_port"
PROTOCOL = "$version"
NAME = "Velmora demo"
EOF

# A copy of the client's own: a client of the same build running meanwhile (a session
# test, another soak) would share the program's pages, which count as private to this
# one only from the moment the other ends.
binary="$work/velmora"
cp "$build/velmora" "$binary"
status=0
tests/data/own_display.sh 1024x768x24 "$root/tools/soak.sh" --drive "$tree" "$control_port" "$seconds" \
  "$binary" || status=$?

# Any sanitizer report fails the run, whatever the client's end looked like.
if grep -qE 'ERROR: (Address|Leak|Thread|Memory)Sanitizer|runtime error:|SUMMARY: [A-Za-z]*Sanitizer' "$tree/client.err"; then
  echo "soak: FAILED: a sanitizer reported (see $tree/client.err):"
  grep -m 5 -E 'ERROR: [A-Za-z]*Sanitizer|runtime error:|SUMMARY:' "$tree/client.err"
  exit 1
fi
if [ "$status" != 0 ]; then
  echo "soak: FAILED (status $status); see $tree/client.err and $work/demo-server.log"
  exit "$status"
fi
# What the server heard of the bot: its steps and its lines.
steps=$(awk -F '\t' '$2 == "game" && $4 == "in" && $5 ~ /^walk-/' "$work/packets.tsv" | wc -l)
says=$(awk -F '\t' '$2 == "game" && $4 == "in" && $5 == "say"' "$work/packets.tsv" | wc -l)
echo "soak: the server heard $steps steps and $says lines from the client"
if [ "$steps" = 0 ] || [ "$says" = 0 ]; then
  echo "soak: FAILED: the bot's script did not both walk and speak"
  exit 1
fi
echo "soak: passed, no sanitizer report"
