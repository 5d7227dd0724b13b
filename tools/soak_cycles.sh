# Sourced by tools/soak.sh --drive for its repetitions (tools/soak.sh --cycles): what a
# player does again and again, each kind of cycle played N times and N times more on one
# client that is in the game as Aria, with the client's figures taken before, after N and
# after 2N. A figure that grows as much in the second N as in the first grows with the
# repetitions; one that rose only in the first settled. Uses what the drive set up: the
# client's window ($win), process ($pid, $client), the server's control port ($control)
# and its record of packets ($SOAK_RECORD), ask, probe_figures, and $FRAME_SYNC
# (tests/support/frame_sync.c) to wait for the client after each input.

# The client took every input before in and drew a frame since.
settle() {
  "$FRAME_SYNC" "$win" 30 > /dev/null 2>&1 || true
}

press() {
  xdotool windowfocus --sync "$win" 2> /dev/null || true
  xdotool key "$@"
  settle
}

# A click at (x, y) of the client area with button 1 or the one named; the mouse then
# rests where no window is.
press_at() {
  xdotool windowfocus --sync "$win" 2> /dev/null || true
  xdotool mousemove --window "$win" "$1" "$2" click "${3:-1}"
  xdotool mousemove --window "$win" 780 40
  settle
}

# The packets of that name the server's game connections received (in) or sent (out).
packets() {
  awk -F '\t' -v d="$1" -v n="$2" '$2 == "game" && $4 == d && $5 == n' "$SOAK_RECORD" | wc -l
}

# The lines of the client's session logs (in the working tree, the current folder) that
# hold the text.
logged() {
  cat logs/*.log 2> /dev/null | grep -c -- "$1"
}

# The control line again and again until its answer begins with ok, for up to 30 s.
until_ok() {
  local end=$((SECONDS + 30)) answer=""
  while [ "$SECONDS" -lt "$end" ]; do
    answer=$(ask "$control" "$1")
    case "$answer" in ok*) return 0 ;; esac
    sleep 0.1
  done
  echo "soak: no ok for \"$1\": $answer"
  return 1
}

# The server has the packet once more than it had before (a count taken before the input).
seen_one_more() {
  until_ok "seen $1 $2 $(($3 + 1)) 10000"
}

# Into the game as the character: the input given (a key or a click of the character
# list), and again only while the server has no session of the character (a second input
# that comes once the character is in the game would act on the game's windows).
current=Aria
enter_as() {
  local name=$1 answer
  shift
  for _ in $(seq 1 15); do
    "$@"
    for _ in $(seq 1 10); do
      case "$(ask "$control" "sync $name 2000")" in ok*) current=$name; return 0 ;; esac
      kill -0 "$pid" 2> /dev/null || return 1
      answer=$(ask "$control" sessions)
      case " ${answer#ok} " in *":$name "*) ;; *) break ;; esac
    done
  done
  echo "soak: $name did not enter the game"
  return 1
}

# The server has no session of the character any more, and the client drew since.
gone() {
  local answer
  for _ in $(seq 1 100); do
    answer=$(ask "$control" sessions)
    case " ${answer#ok} " in *":$current "*) sleep 0.1 ;; *) settle; return 0 ;; esac
  done
  echo "soak: the session of $current did not end"
  return 1
}

# The player on that square (a teleport to the square she stands on is refused).
put_at() {
  [ "$(ask "$control" "where $current")" = "ok $1 $2 $3" ] && return 0
  until_ok "teleport $current $1 $2 $3" && until_ok "sync $current 5000"
}

# Ctrl+L logs the player out: the server hears it and the player leaves the world.
log_out() {
  local before
  before=$(packets in logout)
  press ctrl+l
  seen_one_more in logout "$before" || return 1
  gone
}

# ---- The cycles ----

# Logged out with Ctrl+L, back in from the character list with Enter.
cycle_relog() {
  log_out || return 1
  enter_as "$current" press Return
}

# Ctrl+G brings the character list over the game; the other character of the account is
# chosen by a click on its row and plays.
cycle_switch() {
  local next=Brann row=222
  [ "$current" = Brann ] && next=Aria row=208
  press ctrl+g
  press_at 320 "$row"
  enter_as "$next" press Return
}

# The server drops the connection; the character list's "Enter game" button beside the
# message takes the player in again.
cycle_lost() {
  local before
  before=$(logged ERROR_MESSAGE_12)
  until_ok "close $current" || return 1
  # The click only once the client has told the end (else it lands on the game's console).
  for _ in $(seq 1 100); do
    [ "$(logged ERROR_MESSAGE_12)" -gt "$before" ] && break
    sleep 0.1
  done
  enter_as "$current" press_at 505 409
}

# Out with Ctrl+L, and from the character list back to the login window (Escape), its
# server list with each of its pages (Online, Favourites, Web sites) closed again, the
# password typed and the character list's Enter.
cycle_login() {
  log_out || return 1
  press Escape
  press_at 487 319
  press_at 246 187
  press_at 346 187
  press_at 446 187
  press Escape
  press_at 440 294
  xdotool type --delay 30 demo
  press Return
  enter_as "$current" press Return
}

# Out with Ctrl+L, then the game server does not listen: the character list's Enter is
# refused and told; with the server back the list's "Enter game" button takes the player in.
cycle_refused() {
  local told
  log_out || return 1
  until_ok "game off" || return 1
  told=$(logged ERROR_MESSAGE_3)
  press Return
  for _ in $(seq 1 100); do
    [ "$(logged ERROR_MESSAGE_3)" -gt "$told" ] && break
    sleep 0.1
  done
  until_ok "game on" || return 1
  enter_as "$current" press_at 505 409
}

# The player far away on the ground floor, on the house's upper floor, and back where she
# began: the client forgets the squares and creatures it saw and learns them anew.
cycle_travel() {
  put_at 1062 1045 6 || return 1
  put_at 1030 1030 7 || return 1
  put_at 1044 1065 7
}

# The client's window made larger and then its size again: the frame buffers, the map's
# texture and the window's surface are made anew for each size.
cycle_resize() {
  xdotool windowsize --sync "$win" 1000 720 2> /dev/null || xdotool windowsize "$win" 1000 720
  settle
  settle
  xdotool windowsize --sync "$win" 800 600 2> /dev/null || xdotool windowsize "$win" 800 600
  settle
  settle
}

# The windows that a key opens and closes again.
cycle_windows() {
  local w
  for w in ctrl+m ctrl+s ctrl+b ctrl+n ctrl+z ctrl+h ctrl+i; do
    press "$w"
    press "$w"
  done
}

# The windows that open with the server's answer to a key (channels, quest log, spells),
# each closed again with Escape.
cycle_lists() {
  local before
  for pair in ctrl+o:channels ctrl+q:quest-log ctrl+k:spells; do
    before=$(packets out "${pair#*:}")
    press "${pair%%:*}"
    seen_one_more out "${pair#*:}" "$before" || return 1
    until_ok "sync $current 5000" || return 1
    settle
    press Escape
  done
}

# A channel of the channel list (its first, chosen with Enter) and a private chat with
# Corin (a character of another account that the server keeps in the world), each closed
# again by its tab's close button.
cycle_channels() {
  local before
  case "$(ask "$control" "enter Corin")" in ok*|"error already in the world") ;; *) return 1 ;; esac
  for private in "" Corin; do
    before=$(packets out channels)
    press ctrl+o
    seen_one_more out channels "$before" || return 1
    until_ok "sync $current 5000" || return 1
    settle
    if [ -z "$private" ]; then
      before=$(packets in open-channel)
      press Return
      seen_one_more in open-channel "$before" || return 1
    else
      before=$(packets in open-private)
      press_at 400 389
      xdotool type --delay 30 "$private"
      press Return
      seen_one_more in open-private "$before" || return 1
    fi
    until_ok "sync $current 5000" || return 1
    settle
    # The third tab's close button, right of Default and Server log.
    press_at 355 366
  done
}

# The script named $1 started from the console's command line; it ends by turning the
# player east, which the server must hear once more.
run_turning_script() {
  local before
  before=$(packets in turn-east)
  xdotool type --delay 30 "#script $1"
  press Return
  seen_one_more in turn-east "$before" || return 1
  until_ok "sync $current 5000"
}

# A script of the bot started from the console's command line (tools/soak.sh writes
# scripts/turn.lua): it turns the player east and ends.
cycle_script() {
  run_turning_script turn
}

# Corin added to the VIP list (Ctrl+N) by its menu and removed again by his entry's menu.
cycle_vip() {
  local before
  case "$(ask "$control" "enter Corin")" in ok*|"error already in the world") ;; *) return 1 ;; esac
  press ctrl+n
  before=$(packets in add-vip)
  press_at 650 360 3
  press_at 650 352
  xdotool type --delay 30 Corin
  press Return
  seen_one_more in add-vip "$before" || return 1
  until_ok "sync $current 5000" || return 1
  settle
  before=$(packets in remove-vip)
  press_at 600 309 3
  press_at 570 320
  seen_one_more in remove-vip "$before" || return 1
  press ctrl+n
}

# The bot's window (Ctrl+Z): healing of the player ticked and applied, unticked and
# applied again (each Apply starts the bot anew), and the window closed.
cycle_bot() {
  press ctrl+z
  press_at 295 167
  press_at 242 186
  press_at 455 444
  press ctrl+z
  press ctrl+z
  press_at 295 167
  press_at 242 186
  press_at 455 444
  press ctrl+z
}

# A script that shows a minute's countdown in a window of its own (made at its first run)
# and starts it again at each run, as a script re-arms a countdown at each event
# (tools/soak.sh writes scripts/countdown.lua); it turns the player east when done.
cycle_countdown() {
  run_turning_script countdown
}

# The dialogs that the server opens (shop, trade, outfit), each closed again with Escape.
cycle_dialogs() {
  local before
  for pair in shop:shop trade:trade-own outfit:outfit-window; do
    before=$(packets out "${pair#*:}")
    until_ok "${pair%%:*} $current" || return 1
    seen_one_more out "${pair#*:}" "$before" || return 1
    until_ok "sync $current 5000" || return 1
    settle
    press Escape
  done
}

# The chest east of the square the player is put on, then the backpack in the inventory,
# opened with a right click and closed with Escape.
cycle_containers() {
  local before
  put_at 1053 1065 7 || return 1
  for at in "334 181" "668 88"; do
    before=$(packets out container-open)
    # shellcheck disable=SC2086
    press_at $at 3
    seen_one_more out container-open "$before" || return 1
    until_ok "sync $current 5000" || return 1
  done
  before=$(packets in close-container)
  press Escape
  press Escape
  seen_one_more in close-container "$before" || return 1
}

# A step each way round a square, each once the server has the one before.
cycle_walk() {
  local step key x y
  put_at 1044 1065 7 || return 1
  for step in Right:1045:1065 Down:1045:1066 Left:1044:1066 Up:1044:1065; do
    IFS=: read -r key x y <<< "$step"
    for _ in $(seq 1 10); do
      press "$key"
      case "$(ask "$control" "where $current")" in "ok $x $y 7") break ;; esac
      sleep 0.3
      case "$(ask "$control" "where $current")" in "ok $x $y 7") break ;; esac
    done
  done
  until_ok "sync $current 5000"
}

# The options pages from the options bar at the top of the screen (brought down once by the
# inventory's Options button): the graphics page with two of its boxes ticked and unticked
# (the map drawn into a texture, the particles), its text and windows pages, the other
# interface chosen and the one in use chosen again (each with its message), the sound page
# and the game page.
options_down=""
cycle_options() {
  if [ -z "$options_down" ]; then
    press_at 712 163
    # The bar slides down by the clock.
    for _ in $(seq 1 20); do settle; done
    options_down=1
  fi
  press_at 110 10
  press_at 281 360
  press_at 281 360
  press_at 281 320
  press_at 281 320
  press_at 335 399
  press Escape
  press_at 465 399
  press Escape
  press_at 460 163
  press_at 435 185
  press Escape
  press_at 460 163
  press_at 435 199
  press Escape
  press_at 492 454
  press_at 183 10
  press Escape
  press_at 20 10
  press_at 25 33
  press Escape
}

# ---- The figures ----

# One line of the client's figures: its resident and private memory, threads, open files,
# X resources (windows, pixmaps, graphics contexts, pictures, fonts, cursors, others and
# all their bytes, from xrestop; "?" without it), processor time and the probe's figures
# (the live heap and what the allocator holds).
figures() {
  local rss threads fds private cpu xres
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$client/status" 2> /dev/null)
  threads=$(awk '/^Threads:/ { print $2 }' "/proc/$client/status" 2> /dev/null)
  fds=$(ls "/proc/$client/fd" 2> /dev/null | wc -l)
  private=$(awk '/^Private_(Clean|Dirty):/ { sum += $2 } END { print sum + 0 }' "/proc/$client/smaps_rollup" 2> /dev/null)
  cpu=$(awk -v t="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.1f", ($12 + $13) / t }' "/proc/$client/stat" 2> /dev/null)
  xres=$(xrestop -b -m 1 2> /dev/null | python3 -B -c '
import sys
# The block of the client whose resources hold the window: the resource base is the window
# id with the bits of the mask taken away.
win, fields, found = int(sys.argv[1]), {}, None
for line in sys.stdin.read().splitlines() + [" - "]:
    if " - " in line and not line.startswith("\t"):
        base, mask = fields.get("res_base"), fields.get("res_mask")
        if base is not None and mask is not None and win & ~int(mask, 16) == int(base, 0):
            found = fields
        fields = {}
    elif ":" in line:
        key, value = line.split(":", 1)
        fields[key.strip()] = value.strip().lstrip("~")
if found:
    counts = [found.get(k, "?") for k in ("windows", "pixmaps", "GCs", "pictures", "fonts", "cursors", "unknowns")]
    print("/".join(counts) + "/%dkB" % (int(found.get("total bytes", "0")) // 1024))
' "$win" 2> /dev/null)
  printf 'rss %7s kB  private %7s kB  threads %3s  fds %3s  X %s  cpu %6s s' "$rss" "$private" "$threads" "$fds" \
    "${xres:-?}" "$cpu"
  probe_figures
}

# Each cycle named, N times and N times more, with the figures before, after N and after 2N
# and the seconds each N took.
run_cycles() {
  local name n
  for name in "${names[@]}"; do
    if ! declare -F "cycle_$name" > /dev/null; then
      echo "soak: no such cycle: $name"
      return 1
    fi
    # Two rounds first, so that what the first use of each action brings in (the program's
    # pages, a cache's first entry) is in before the count.
    for n in 1 2; do
      "cycle_$name" || { echo "soak: cycle $name failed in its first rounds"; return 1; }
    done
    settle
    printf 'soak: %-10s at %4d  %s\n' "$name" 0 "$(figures)"
    for half in 1 2; do
      local began=$SECONDS
      for n in $(seq 1 "$cycles"); do
        if ! "cycle_$name"; then
          echo "soak: cycle $name failed in round $n"
          return 1
        fi
        kill -0 "$pid" 2> /dev/null || { echo "soak: the client ended"; return 1; }
      done
      settle
      printf 'soak: %-10s at %4d  %s  (%d s)\n' "$name" $((half * cycles)) "$(figures)" $((SECONDS - began))
    done
  done
}
