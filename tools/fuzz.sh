#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer and the sanitizers (in build-fuzz/)
# and runs one or all of them for a given time.
#
#   tools/fuzz.sh [-t seconds] [-o folder] [-j parallel] [-l] [target...]
#
#   -t  seconds each target runs (default 600)
#   -o  folder that keeps what the runs find (default fuzz-findings/): per target
#       the grown corpus in <target>/corpus, each input that failed as
#       <target>/crash-*, leak-*, timeout-*, oom-* or slow-unit-*, and the log
#   -j  how many targets run at once (default 1)
#   -l  only lists the targets
#
# A failing input is fixed, then copied to tests/fuzz/regressions/<target>/, where
# ./test.sh replays it on every run.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=600
findings=fuzz-findings
parallel=1
list=0
while getopts "t:o:j:l" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    o) findings=$OPTARG ;;
    j) parallel=$OPTARG ;;
    l) list=1 ;;
    *) sed -n '2,17p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

all=$(ls tests/fuzz/*_fuzz.cpp | sed 's#.*/##; s#_fuzz\.cpp$##')
if [ "$list" = 1 ]; then
  echo "$all"
  exit 0
fi
targets=${*:-$all}
for t in $targets; do
  if ! grep -qx "$t" <<<"$all"; then
    echo "No fuzz target \"$t\"; there are: $(echo $all)" >&2
    exit 2
  fi
done

./tools/install-deps.sh
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELMORA_FUZZ=ON >/dev/null
cmake --build build-fuzz --target fuzz_all
bash tests/fuzz/make_seeds.sh build-fuzz/fuzz-seeds build-fuzz

mkdir -p "$findings"
findings=$(cd "$findings" && pwd)
# Leaks are checked after every input; at exit the program's statics are gone and what they
# held would only look lost.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:leak_check_at_exit=0:abort_on_error=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$(pwd)/tests/fuzz/lsan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

# The targets change their working folder: every path they get is absolute.
root=$(pwd)
run_one() {
  local t=$1 dir="$findings/$1"
  mkdir -p "$dir/corpus"
  local dict=()
  if [ -f "tests/fuzz/dict/$t.dict" ]; then
    dict=(-dict="$root/tests/fuzz/dict/$t.dict")
  fi
  local regressions=()
  if [ -d "tests/fuzz/regressions/$t" ]; then
    regressions=("$root/tests/fuzz/regressions/$t")
  fi
  echo "fuzz_$t: running for ${seconds}s, findings in $dir"
  "$root/build-fuzz/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/" "${dict[@]}" \
    "$dir/corpus" "$root/build-fuzz/fuzz-seeds/$t" "${regressions[@]}" >"$dir/log" 2>&1 || true
}

running=0
for t in $targets; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

status=0
printf '%-12s %14s %10s %8s %8s %8s  %s\n' target executions seconds exec/s cov ft findings
for t in $targets; do
  dir="$findings/$t"
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/log" | tail -1 | grep -o '[0-9]*$' || true)
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$dir/log" | tail -1 | grep -o '[0-9]*$' || true)
  # The edges (cov) and features (ft) the run reached, from its last status line.
  cov=$(grep -o 'cov: [0-9]*' "$dir/log" | tail -1 | grep -o '[0-9]*$' || true)
  ft=$(grep -o 'ft: [0-9]*' "$dir/log" | tail -1 | grep -o '[0-9]*$' || true)
  found=$(ls "$dir" | grep -E '^(crash|leak|timeout|oom|slow-unit)-' || true)
  if [ -n "$found" ]; then
    status=1
  fi
  printf '%-12s %14s %10s %8s %8s %8s  %s\n' "$t" "${execs:-?}" "$seconds" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$(echo $found)"
done
exit $status
