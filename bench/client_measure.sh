#!/usr/bin/env bash
# Measures the real client against the demo server: for each graphics interface it
# starts the client on a virtual display of its own, logs in as a person would and
# prints the client's processor time as a share of one core and its private memory
# (Private_Clean + Private_Dirty of /proc/<pid>/smaps_rollup) at the background
# screen, in the game standing still, and in the game walking (the server moves the
# character a square every 0.4 s).
#   bench/client_measure.sh [--build DIR] [--seconds S] [--cpus LIST] [opengl|direct3d]...
# --build   the build folder with velmora and gen_gamedata (build-release by default)
# --seconds how long each state is measured (20 by default)
# --cpus    the processors the client may run on (taskset -c LIST); all by default
# The interfaces are both by default. The client runs at the frame limit of its
# options (the default, 25) and with as many drawing threads as it chooses itself.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = "--inside" ]; then
  # On the virtual display: the client in the working tree, and the measures. A
  # search that finds no window yet, or a step the server refuses, is no failure here.
  set +e +o pipefail
  shift
  tree=$1 control=$2 seconds=$3 cpus=$4 label=$5
  . "$here/tests/data/client_window.sh"
  cd "$tree"
  if [ -n "$cpus" ]; then
    taskset -c "$cpus" "$VELMORA_BINARY" > client.out 2> client.err &
  else
    "$VELMORA_BINARY" > client.out 2> client.err &
  fi
  pid=$!
  trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true' EXIT

  win=$(client_window "$pid" 60)
  [ -n "$win" ] || { echo "$label: the client showed no window" >&2; exit 1; }

  ticks=$(getconf CLK_TCK)
  cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
  private_mb() { awk '/^Private_(Clean|Dirty):/ { kb += $2 } END { printf "%.1f", kb / 1024 }' "/proc/$pid/smaps_rollup"; }
  ask() {
    local answer=""
    exec 3<>"/dev/tcp/127.0.0.1/$control" && { echo "$1" >&3; read -r -t 60 answer <&3; exec 3<&-; }
    echo "$answer"
  }
  # The processor time over the given seconds, while the command given (if any) runs
  # every 0.4 s; then the private memory.
  measure() {
    local name=$1 action=${2:-} start end begun now
    start=$(cpu_ticks)
    begun=$(date +%s.%N)
    end=$(awk -v b="$begun" -v s="$seconds" 'BEGIN { printf "%.3f", b + s }')
    while now=$(date +%s.%N); awk -v n="$now" -v e="$end" 'BEGIN { exit !(n < e) }'; do
      [ -n "$action" ] && $action
      sleep 0.4
    done
    local stop elapsed
    stop=$(cpu_ticks)
    elapsed=$(awk -v b="$begun" 'BEGIN { "date +%s.%N" | getline n; print n - b }')
    printf '%-9s %-11s %5.1f %% of a core   %6.1f MB private\n' "$label" "$name" \
      "$(awk -v t=$((stop - start)) -v k="$ticks" -v e="$elapsed" 'BEGIN { print 100 * t / k / e }')" "$(private_mb)"
  }
  key() { xdotool windowfocus --sync "$win" 2>/dev/null; xdotool key "$1"; sleep 0.5; }
  click() { xdotool windowfocus --sync "$win" 2>/dev/null; xdotool mousemove --window "$win" "$1" "$2" click 1; sleep 0.5; }

  sleep 3
  measure "background"

  # The log-in of the README: the start window's first button, the account and the
  # password, then the character list's first character.
  click 164 406
  click 440 269
  xdotool type --delay 30 1
  click 440 294
  xdotool type --delay 30 demo
  key Return
  sleep 2
  playing=""
  for _ in $(seq 1 20); do
    key Return
    if [ "$(ask "sync Aria 3000")" = "ok" ]; then playing=1; break; fi
  done
  [ -n "$playing" ] || { echo "$label: the client did not enter the game" >&2; exit 1; }
  xdotool mousemove --window "$win" 780 40
  sleep 3
  measure "standing"

  way=east back=west
  walk() {
    if [ "$(ask "step Aria $way")" != "ok" ]; then
      local w=$way; way=$back; back=$w
      ask "step Aria $way" > /dev/null
    fi
  }
  measure "walking" walk
  exit 0
fi

build=build-release seconds=20 cpus=""
interfaces=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    opengl|direct3d) interfaces+=("$1"); shift ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
[ ${#interfaces[@]} -gt 0 ] || interfaces=(direct3d opengl)
build=$(cd "$build" && pwd)
for program in velmora gen_gamedata; do
  [ -x "$build/$program" ] || { echo "no $build/$program: build it first" >&2; exit 2; }
done

version=860
work=$(mktemp -d "${TMPDIR:-/tmp}/client-measure.XXXXXX")
server=""
cleanup() {
  [ -n "$server" ] && { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/data/$version"
"$build/gen_gamedata" "$work/data/$version" "$version" > /dev/null
python3 -B "$here/tests/peer/peer.py" --version "$version" --data "$work/data/$version" \
  --ports-file "$work/ports" --log "$work/server.log" --quiet > /dev/null &
server=$!
for _ in $(seq 1 100); do
  [ -s "$work/ports" ] && break
  sleep 0.1
done
[ -s "$work/ports" ] || { echo "the demo server did not start" >&2; exit 1; }
login=$(sed -n 's/.*login=\([0-9]*\).*/\1/p' "$work/ports")
control=$(sed -n 's/.*control=\([0-9]*\).*/\1/p' "$work/ports")

echo "client_measure: $build/velmora, protocol $version, $seconds s a state${cpus:+, processors $cpus}"
status=0
for api in "${interfaces[@]}"; do
  tree="$work/run-$api"
  "$here/tools/layout-run.sh" "$here/resources" "$tree"
  mkdir -p "$tree/data" "$tree/logs" "$tree/screens"
  cp -r "$work/data/$version" "$tree/data/"
  number=1
  [ "$api" = opengl ] && number=0
  printf 'GRAPHICSAPI = "%s"\n' "$number" > "$tree/velmora.ini"
  "$here/tools/layout-run.sh" --demo-server "$tree" "Velmora demo" 127.0.0.1 "$login" "$version"
  VELMORA_BINARY="$build/velmora" "$here/tests/data/own_display.sh" 800x600x24 \
    "$0" --inside "$tree" "$control" "$seconds" "$cpus" "$api" || status=1
  # The next log-in of the same account finds the last one gone.
  sleep 1
done
exit "$status"
