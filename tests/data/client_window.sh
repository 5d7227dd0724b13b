# Sourced by the scripts that drive the client on a display of their own.
#   start_client <client binary>
# starts the client in the background, its output in client.out and client.err of the
# current folder ($! is its pid). CLIENT_ASAN_OPTIONS and CLIENT_LSAN_OPTIONS, where
# set, are added to the sanitizers' options for the client alone (the script's own
# helpers keep those of the caller).
#   client_window <client pid> <seconds>
# prints the id of the client's visible window once it shows; nothing when the client
# ends first or the seconds pass.
client_window() {
  local pid=$1 win="" _
  for _ in $(seq 1 $(($2 * 10))); do
    win=$(xdotool search --onlyvisible --name '^Velmora' 2>/dev/null | head -n 1)
    [ -n "$win" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "$win"
}

start_client() {
  ASAN_OPTIONS=${ASAN_OPTIONS:-}${ASAN_OPTIONS:+${CLIENT_ASAN_OPTIONS:+:}}${CLIENT_ASAN_OPTIONS:-} \
  LSAN_OPTIONS=${LSAN_OPTIONS:-}${LSAN_OPTIONS:+${CLIENT_LSAN_OPTIONS:+:}}${CLIENT_LSAN_OPTIONS:-} \
    "$1" > client.out 2> client.err &
}
