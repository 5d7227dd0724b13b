#!/usr/bin/env bash
# A long run of the client (sanitizer build) against our own demo server on the
# loopback address, on a virtual display of its own: the player logs in, a script of
# the bot walks her in a small square and speaks, and windows open and close. Each
# minute it prints the client's private memory (Private_Clean + Private_Dirty of
# /proc/PID/smaps_rollup), the anonymous part of it (its heap, stacks and the sanitizer's
# own memory) and the processor time it used so far, and beside them the sanitizer's own
# figures (below). It fails when the client ends early or a sanitizer reports anything.
#   tools/soak.sh [minutes]          (10 by default)
# SOAK_SECONDS sets the length in seconds instead (for a short try); VELMORA_SOAK_BUILD
# names the build folder (build by default; configured with the sanitizers when new; a
# build without them runs too, for a memory profiler or the plain figures);
# VELMORA_DEMO_VERSION the protocol (860 by default); VELMORA_SOAK_WRAPPER a command the
# client runs under (a heap profiler, as "heaptrack -o /tmp/soak"), whose own memory is
# not counted. ASAN_OPTIONS and UBSAN_OPTIONS reach the client as they are set; unset, the
# client gets detect_leaks=0:abort_on_error=0:quarantine_size_mb=16:fast_unwind_on_malloc=0:
# allocator_release_to_os_interval_ms=1000 and print_stacktrace=1. The working tree, the
# logs and the client's standard error stay in the folder printed at the start.
# The ThreadSanitizer build (VELMORA_SOAK_BUILD=build-tsan, as tools/tsan.sh makes it) runs
# too, for the races of the client's threads; unset, TSAN_OPTIONS gives it the suppressions
# of tools/tsan.supp and leaves out the lock-order check. That check knows no lock that
# guards others: the receiving thread, the frame and the scripts take the map's, the
# windows', the protocol's, the battle list's and the creatures' locks in more than one
# order, but each of them holds the game's lock first, so these cannot deadlock, yet every
# such order reads as a cycle (all the cycles of a 12-minute run were of that kind).
#
# The repetitions instead of the walk:
#   tools/soak.sh --cycles [N] [cycle]...      (20, and every cycle, by default)
# play each cycle a player repeats (relog, switch, lost, login, refused, options, windows,
# lists, channels, vip, bot, dialogs, containers, walk, travel, script, countdown, resize:
# tools/soak_cycles.sh says what each does) twice, then N times and N times more, the people
# of the world standing silent, and print before, after N and after 2N the client's resident
# and private memory, threads, open files, X resources and processor time, and the probe's
# live heap: the C library's in a build without sanitizers (VELMORA_SOAK_BUILD=build-release),
# the sanitizer's in its build; VELMORA_SOAK_PROFILE=1 has the sanitizer print the live heap
# by allocating stack at each of them, to tell what grew. VELMORA_SOAK_API=opengl draws with
# OpenGL. A figure that grows in the second N as in the first grows with the repetitions.
#
# What the figures measure. The sanitizer's memory grows in the same process as the
# client's, and three parts of it would read as a leak of the client:
# - The quarantine: the client frees about 30 MB a minute; the default quarantine of
#   256 MB keeps that much freed memory back before reusing any, which alone reads as
#   growth for the first quarter of an hour. 16 MB still keeps half a minute's frees
#   poisoned.
# - The stack depot, which keeps every distinct stack of an allocation or a free for the
#   whole run. The fast unwinder follows frame pointers, and the system's libraries (the
#   OpenGL driver, X, the C library) are built without them: from an allocation there it
#   reads stale words of the stack as return addresses, so the stacks it records are new
#   again and again and the depot grew by about 1,500 stacks (0.4 MB) a minute without
#   end. The exact unwinder records true stacks: the depot stays at its size after the
#   first minute, for a few per cent more processor time.
# - The allocator's own pages: each size class keeps the most it ever held, so that what
#   the quarantine holds, drifting between classes as the work changes, leaves pages
#   behind; free pages go back to the system every second instead of every five. (Much
#   of that drift was the client's: each closed window wrapped every chat pane's whole
#   text anew, more as the channels filled. A pane wraps again only for a new width now.)
# The pages of files are a part too: a page of a file (the program, a library) counts as
# private only while no other process maps it. The client runs from a copy of its own, so
# that the pages of the program always count. A process of the soak's own maps the shared
# libraries that the client maps, so that their pages never count, whatever else runs on
# the machine: the OpenGL driver's compiler alone has some 40 MB resident in the client,
# which would turn private the moment the last other program using it ended. The first
# use of an action brings the program's pages for it in, so one round of every action
# runs before minute 0.
# Beside the memory, each minute prints what the sanitizer says (tools/soak_probe.c,
# loaded into the sanitizer build, and for the repetitions into a build without them too,
# one thread more): the client's live heap (what it allocated and has
# not freed: the figure that a leak of the client moves), what the sanitizer's allocator
# has mapped, the shadow memory resident, the stack depot's count of stacks and the
# client's threads. The live heap rises for the first 40 minutes or so while the chat
# channel fills to its 1,000 messages, and then stays within them.
set -euo pipefail

if [ "${1:-}" = "--drive" ]; then
  # Inside the virtual display: tools/soak.sh --drive <tree> <control port> <seconds> <client>
  # [<cycles> <cycle>...]
  tree=$2 control=$3 seconds=$4 binary=$5
  shift 5
  cycles=${1:-0}
  names=("${@:2}")
  # The display's tools fail now and then (no window yet): each step checks what it needs.
  set +e +o pipefail
  . "$(dirname "$0")/../tests/data/client_window.sh"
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
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0:quarantine_size_mb=16:fast_unwind_on_malloc=0:allocator_release_to_os_interval_ms=1000}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
    TSAN_OPTIONS="${TSAN_OPTIONS:-suppressions=$(cd "$(dirname "$0")" && pwd)/tsan.supp halt_on_error=0 report_signal_unsafe=0 detect_deadlocks=0}" \
    LD_PRELOAD="${VELMORA_SOAK_PROBE_LIBRARY:-}" \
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

  win=$(client_window "$pid" 60)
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

  # The shared libraries' pages stay shared: a process of the soak's own maps every file
  # that the client maps (its own copy of the program aside) and reads each page of it,
  # so that another program on the machine that maps the same libraries (the OpenGL
  # driver's compiler is 100 MB) and ends makes none of their pages private to the client.
  python3 -B - "$client" "$binary" <<'PYTHON' > holder.out 2>&1 &
import mmap, os, sys, time
client, program = sys.argv[1], os.path.realpath(sys.argv[2])
held = {}
while os.path.exists("/proc/%s" % client):
    try:
        with open("/proc/%s/maps" % client) as maps:
            paths = {line.split(None, 5)[5].strip() for line in maps if len(line.split(None, 5)) == 6}
    except OSError:
        break
    for path in sorted(paths - set(held)):
        held[path] = None
        if not path.startswith("/") or path.endswith("(deleted)") or os.path.realpath(path) == program:
            continue
        try:
            with open(path, "rb") as f:
                held[path] = mmap.mmap(f.fileno(), 0, prot=mmap.PROT_READ)
        except (OSError, ValueError):
            continue
        for offset in range(0, len(held[path]), mmap.PAGESIZE):
            held[path][offset]
    time.sleep(20)
PYTHON
  holder=$!

  ticks=$(getconf CLK_TCK)
  sample() {
    local private cpu
    private=$(awk '/^Private_(Clean|Dirty):/ { sum += $2 } END { print sum + 0 }' "/proc/$client/smaps_rollup" 2>/dev/null || echo "?")
    anonymous=$(awk '/^Anonymous:/ { print $2 }' "/proc/$client/smaps_rollup" 2>/dev/null || echo "?")
    cpu=$(awk -v t="$ticks" '{ sub(/^.*\) /, ""); printf "%.1f", ($12 + $13) / t }' "/proc/$client/stat" 2>/dev/null || echo "?")
    printf 'soak: minute %3d  private %8s kB  anonymous %8s kB  processor %8s s' "$1" "$private" "$anonymous" "$cpu"
    probe_figures
    printf '\n'
  }

  # The sanitizer build's own figures, beside the client's private memory: the live heap
  # that the client holds, what the sanitizer's allocator has mapped (the live heap, the
  # quarantine, free chunks), the shadow memory resident, the count of stacks in the
  # stack depot and the client's threads.
  probe_figures() {
    [ -n "${VELMORA_SOAK_PROBE:-}" ] || return 0
    local line="" depot threads
    rm -f "$VELMORA_SOAK_PROBE"
    touch "$VELMORA_SOAK_PROBE.ask"
    for _ in $(seq 1 50); do
      [ -s "$VELMORA_SOAK_PROBE" ] && break
      sleep 0.1
    done
    line=$(cat "$VELMORA_SOAK_PROBE" 2>/dev/null)
    [ -n "$line" ] || { printf '  probe: no answer'; return 0; }
    depot=$(grep -o 'StackDepot: [0-9]* ids' client.err 2>/dev/null | tail -n 1 | awk '{ print $2 }')
    threads=$(ls "/proc/$client/task" 2>/dev/null | wc -l)
    echo "$line" | awk -v depot="$depot" -v threads="$threads" -v shadow="$(probe_shadow)" \
      '{ printf "  live %7d kB  allocator %7d kB", $2 / 1024, $4 / 1024
         if (depot != "") printf "  shadow %7s kB  depot %6s", shadow, depot
         printf "  threads %s", threads }'
  }
  probe_shadow() {
    python3 -B - "$client" <<'PYTHON' 2>/dev/null || echo "?"
import sys
# The address ranges of the sanitizer's shadow on x86-64: low and high shadow.
shadow = ((0x7fff8000, 0x8fff7000), (0x2008fff7000, 0x10007fff8000))
total, inside = 0, False
with open("/proc/%s/smaps" % sys.argv[1]) as smaps:
    for line in smaps:
        first = line.split(None, 1)[0]
        if "-" in first and not first.endswith(":"):
            start = int(first.split("-")[0], 16)
            inside = any(low <= start < high for low, high in shadow)
        elif inside and first == "Rss:":
            total += int(line.split()[1])
print(total)
PYTHON
  }

  # Out of the game, then the program ends as a person ends it.
  finish() {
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
    kill "$holder" 2>/dev/null
    exit 0
  }

  # The repetitions (tools/soak.sh --cycles) instead of the bot's walk.
  if [ "$cycles" -gt 0 ]; then
    . "$(dirname "$0")/soak_cycles.sh"
    run_cycles || { kill "$pid" 2>/dev/null; kill "$holder" 2>/dev/null; exit 25; }
    finish
  fi

  # The bot's script, started from the console's command line.
  xdotool type --delay 60 "#script soak"
  key Return

  windows=(ctrl+m ctrl+i ctrl+s ctrl+b ctrl+n ctrl+z ctrl+h)
  # A round before minute 0: each window opens and closes once, while the bot walks and
  # speaks, so that the program's pages that these actions run are in before the count
  # starts and what follows measures the run, not the first use of each action.
  for w in "${windows[@]}" "${windows[@]}"; do
    key "$w"
    sleep 2
  done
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
  finish
fi

cd "$(dirname "$0")/.."
root=$(pwd)
cycles=0
names=()
if [ "${1:-}" = "--cycles" ]; then
  cycles=${2:-20}
  names=("${@:3}")
  [ ${#names[@]} -gt 0 ] || names=(relog switch lost login refused options windows lists channels vip bot dialogs containers walk travel script countdown resize)
  set -- 0
fi
minutes=${1:-10}
seconds=${SOAK_SECONDS:-$((minutes * 60))}
build=${VELMORA_SOAK_BUILD:-build}
version=${VELMORA_DEMO_VERSION:-860}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON > /dev/null
fi
if ! grep -qE '^VELMORA_(SANITIZE|TSAN):BOOL=ON' "$build/CMakeCache.txt"; then
  echo "soak: $build is a build without the sanitizers: no sanitizer report can show"
fi
cmake --build "$build" --target velmora gen_gamedata -j3 > /dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-soak.XXXXXX")
if [ "$cycles" -gt 0 ]; then
  echo "soak: $cycles and $cycles more of each of ${names[*]} in $work"
  # The step barrier of the session tests: the client took an input in and drew since.
  cc -O1 -o "$work/frame_sync" tests/support/frame_sync.c -lX11 -lXdamage
  export FRAME_SYNC="$work/frame_sync" SOAK_RECORD="$work/packets.tsv"
else
  echo "soak: $seconds s in $work"
fi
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

cat > "$tree/scripts/turn.lua" <<'EOF'
-- Turns the player east, once.
function main(t)
	doPlayerTurn(1)
	return 1
end
EOF

cat > "$tree/scripts/countdown.lua" <<'EOF'
-- A minute's countdown in a window of its own, made at the first run; each run starts it
-- again. Turns the player east when done.
function main(t)
	local timer = tonumber(getGlobal("@countdown"))
	if getWindowByTitle("Countdown") == nil or timer == nil then
		local tpl = getWindowTemplate("default")
		local w = createWindow(20, 20, tpl)
		setWindowParam(w, "title", "Countdown")
		setWindowParam(w, "size", 140, 40, 1)
		timer = createWindowElement("timer", 0, 0, 0, 120, 12, tpl)
		addWindowElement(getWindowParam(w, "container"), timer)
		addWindow(w)
		setGlobal("@countdown", tostring(timer))
	end
	setWindowElementParam(timer, "timeinterval", 60000)
	timerRun(timer)
	doPlayerTurn(1)
	return 1
end
EOF

ports="$work/ports"
# The repetitions measure what the cycles leave: the people of the world stand and keep
# silent, so that no chat line of theirs fills the console meanwhile.
still=()
[ "$cycles" -gt 0 ] && still=(--still)
python3 -B tests/peer/peer.py --version "$version" --data "$work/server" --ports-file "$ports" \
  --log "$work/demo-server.log" --record "$work/packets.tsv" --quiet "${still[@]}" > /dev/null &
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

api=1
[ "${VELMORA_SOAK_API:-}" = opengl ] && api=0
cat > "$tree/velmora.ini" <<EOF
GRAPHICSAPI = "$api"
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
# The probe of the allocator's figures (tools/soak_probe.c): the sanitizer's in its build, and
# for the repetitions the C library's in a build without sanitizers.
probe=""
if grep -q '^VELMORA_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  probe=1
elif [ "$cycles" -gt 0 ] && ! grep -q '^VELMORA_TSAN:BOOL=ON' "$build/CMakeCache.txt"; then
  probe=1
fi
if [ -n "$probe" ] && [ -z "${VELMORA_SOAK_WRAPPER:-}" ]; then
  clang -shared -fPIC -O1 -o "$work/soak_probe.so" tools/soak_probe.c -ldl -lpthread
  export VELMORA_SOAK_PROBE_LIBRARY="$work/soak_probe.so" VELMORA_SOAK_PROBE="$work/probe"
  # With VELMORA_SOAK_PROFILE set, each sample also prints the live heap by allocating stack.
  [ -z "${VELMORA_SOAK_PROFILE:-}" ] || touch "$work/probe.profile"
fi
status=0
tests/data/own_display.sh 1024x768x24 "$root/tools/soak.sh" --drive "$tree" "$control_port" "$seconds" \
  "$binary" "$cycles" "${names[@]}" || status=$?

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
if [ "$cycles" -gt 0 ]; then
  # Nothing of the cycles speaks: a line said is keys typed into the console's command line
  # that were meant for the game (the cycles' figures then measure something else).
  if awk -F '\t' '$2 == "game" && $4 == "in" && $5 == "say"' "$work/packets.tsv" | grep -q .; then
    echo "soak: FAILED: the client said something; keys of the cycles went to the console"
    exit 1
  fi
  echo "soak: passed, no sanitizer report"
  exit 0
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
