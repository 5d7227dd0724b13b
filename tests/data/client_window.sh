# Sourced by the scripts that drive the client on a display of their own.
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
