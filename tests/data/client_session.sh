#!/usr/bin/env bash
# Plays a short session as a person would: starts the client in a working tree,
# waits for its window, presses Insert until a screenshot is saved, then closes
# the client with Alt+F4. Runs inside a display of its own (own_display.sh).
#   client_session.sh <client binary> <working tree>
# CLIENT_ASAN_OPTIONS and CLIENT_LSAN_OPTIONS: see start_client in client_window.sh.
set -u
binary=$1
folder=$2
. "$(dirname "$0")/client_window.sh"
cd "$folder" || exit 20

start_client "$binary"
pid=$!

win=$(client_window "$pid" 30)
if [ -z "$win" ]; then
  echo "no window"
  kill "$pid" 2>/dev/null
  exit 21
fi

saved=0
for _ in $(seq 1 8); do
  xdotool windowfocus --sync "$win" 2>/dev/null
  xdotool key Insert
  echo "Insert pressed"
  # A slow frame on a busy machine may take a while to save the picture: wait
  # before pressing again.
  for _ in $(seq 1 50); do
    if compgen -G "screens/*.jpg" > /dev/null; then
      saved=1
      break
    fi
    sleep 0.2
  done
  [ "$saved" = 1 ] && break
done

for _ in $(seq 1 40); do
  kill -0 "$pid" 2>/dev/null || break
  xdotool windowfocus "$win" 2>/dev/null
  xdotool key alt+F4
  sleep 0.5
done

[ "$saved" = 1 ] || echo "no screenshot was saved"
if kill -0 "$pid" 2>/dev/null; then
  echo "client still running"
  kill "$pid"
  wait "$pid"
  exit 22
fi
wait "$pid"
exit $?
