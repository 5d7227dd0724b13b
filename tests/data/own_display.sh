#!/usr/bin/env bash
# Runs a command on a virtual display of its own and stops the display after it.
#   own_display.sh <screen, as 1024x768x24> <command> <argument>...
# The display server picks a free number itself (-displayfd), so that sessions started
# side by side never race for one. No key repeat: on a busy machine a typed key may
# stay down long enough to repeat.
set -u
screen=$1
shift
fifo=$(mktemp -u "${TMPDIR:-/tmp}/own-display.XXXXXX")
mkfifo "$fifo" || exit 26
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset -r 3> "$fifo" 2> /dev/null &
server=$!
display=""
read -r -t 30 display < "$fifo"
rm -f "$fifo"
if [ -z "$display" ]; then
  echo "the virtual display did not start"
  kill "$server" 2> /dev/null
  exit 26
fi
status=0
DISPLAY=":$display" "$@" || status=$?
kill "$server" 2> /dev/null
wait "$server" 2> /dev/null
exit "$status"
