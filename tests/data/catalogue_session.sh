#!/usr/bin/env bash
# Plays the way into the client as a person would: starts the client in a working
# tree, waits for its window, then follows the steps given and expects the client
# to end by itself after the last one. Runs inside a display of its own.
#   catalogue_session.sh <client binary> <working tree> <step>...
#
# After each step that gives the client input, the script waits until the client has
# taken it in and drawn a frame since ($FRAME_SYNC, the test's frame_sync: the
# client's window answers a ping once its event loop has read what came before, and
# the next drawing into the window ends a frame that took it in). So a later step
# finds on the screen what an earlier one opened, however slow the machine, no step
# waits a fixed time, and the waits show the client nothing.
#
# Steps:
#   shot      press Insert and wait until a new picture is in screens/
#   settle    wait as after an input step (what every input step does anyway)
#   click:X:Y click at (X, Y) of the client area, then rest the mouse where no
#             window is, so that no button is drawn under it
#   rclick:X:Y the same with the right button
#   click:X:Y:KEY, rclick:X:Y:KEY the same with a key held down over the click
#             (shift: a look; ctrl: a menu in the classic controls)
#   dclick:X:Y a double click
#   move:X:Y  rest the mouse at (X, Y), for keys that act on what is under it
#   drag:X1:Y1:X2:Y2 press the left button at (X1, Y1), move to (X2, Y2) and let go
#   wheel:X:Y:N  turn the wheel N steps up (N below 0: down) over (X, Y), then rest
#             the mouse as after a click
#   type:TEXT type the text into the window
#   key:NAME  press a key (an xdotool key name: Return, Tab, alt+F4)
#   wait:S    wait S seconds (for what the client does by the clock alone)
#   remove:PATH remove a file or folder of the working tree (for files the test wants the
#             client to write anew)
#   send:PORT:LINE send one line to that port of the loopback address (a test
#             server's control) and stop unless the one-line answer begins with ok;
#             the answer may take up to 60 s (a command that waits for a state)
#   until:PORT:LINE[=ANSWER] send the line again and again until the answer is the
#             one named (or begins with ok), for up to 60 s
#   shot-until:PORT:NAME take pictures until the judge on that port says the newest
#             shows what NAME waits for, for up to 60 s
#   settle-until:PORT:NAME the same, and each picture goes again once judged
#
# CLIENT_ASAN_OPTIONS and CLIENT_LSAN_OPTIONS: see start_client in client_window.sh.
set -u
shopt -s nullglob
binary=$1
folder=$2
shift 2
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

pictures() {
  local all=(screens/*.jpg)
  echo "${#all[@]}"
}

# One line to a loopback port and its one-line answer ("" when nobody answers).
ask() {
  local answer=""
  if exec 3<>"/dev/tcp/127.0.0.1/$1"; then
    echo "$2" >&3
    read -r -t 60 answer <&3
    exec 3<&-
  fi
  echo "$answer"
}

# Whether an answer is the one waited for: the one named, or else any that begins with ok.
answered() {
  if [ -n "$2" ]; then
    [ "$1" = "$2" ]
  else
    case "$1" in ok*) return 0 ;; *) return 1 ;; esac
  fi
}

# Insert, and the wait for the picture it saves; Insert again only after a long wait
# (a key pressed while the window was still taking the keyboard can be lost). 2 when
# the client ended instead.
take_picture() {
  local before
  before=$(pictures)
  for _ in 1 2 3 4; do
    xdotool key Insert
    for _ in $(seq 1 300); do
      [ "$(pictures)" -gt "$before" ] && return 0
      kill -0 "$pid" 2>/dev/null || return 2
      sleep 0.05
    done
  done
  return 1
}

# The client has taken in every input before and drawn a frame since, or it ended
# (an exit button, Alt+F4 outside the game).
settle() {
  local status=0
  "$FRAME_SYNC" "$win" 60 || status=$?
  if [ "$status" = 1 ] && kill -0 "$pid" 2>/dev/null; then
    echo "the client drew no frame after step $1"
    kill "$pid" 2>/dev/null
    exit 23
  fi
  return 0
}

# A click of a button, with a modifier key held around it when one is named.
press() {
  if [ -n "$2" ]; then
    xdotool keydown "$2"
    xdotool click "$1"
    xdotool keyup "$2"
  else
    xdotool click "$1"
  fi
}

rest_mouse() {
  xdotool mousemove --window "$win" 780 40 2>/dev/null
}

xdotool windowfocus --sync "$win" 2>/dev/null
# The first frames come after the window.
settle start

for step in "$@"; do
  xdotool windowfocus --sync "$win" 2>/dev/null
  case "$step" in
    shot)
      if ! take_picture; then
        echo "no picture after step $step"
        kill "$pid" 2>/dev/null
        exit 23
      fi
      echo "picture $(pictures)"
      ;;
    settle)
      settle "$step"
      echo "settled"
      ;;
    shot-until:*|settle-until:*)
      IFS=: read -r kind port name <<< "$step"
      end=$((SECONDS + 60))
      answer=""
      while :; do
        if ! take_picture; then
          echo "no picture after step $step"
          kill "$pid" 2>/dev/null
          exit 23
        fi
        answer=$(ask "$port" "$name")
        [ "$kind" = settle-until ] && rm -f -- "$(ls -t screens/*.jpg | head -n 1)"
        answered "$answer" "" && break
        if [ "$SECONDS" -ge "$end" ]; then
          echo "never saw $name: $answer"
          kill "$pid" 2>/dev/null
          exit 25
        fi
        sleep 0.1
      done
      echo "saw $name in picture $(pictures)"
      ;;
    click:*)
      IFS=: read -r _ x y held <<< "$step"
      xdotool mousemove --window "$win" "$x" "$y"
      press 1 "$held"
      rest_mouse
      settle "$step"
      echo "clicked $x $y"
      ;;
    dclick:*)
      IFS=: read -r _ x y <<< "$step"
      xdotool mousemove --window "$win" "$x" "$y"
      xdotool click --repeat 2 --delay 80 1
      rest_mouse
      settle "$step"
      echo "double-clicked $x $y"
      ;;
    rclick:*)
      IFS=: read -r _ x y held <<< "$step"
      xdotool mousemove --window "$win" "$x" "$y"
      press 3 "$held"
      rest_mouse
      settle "$step"
      echo "right-clicked $x $y"
      ;;
    move:*)
      IFS=: read -r _ x y <<< "$step"
      xdotool mousemove --window "$win" "$x" "$y"
      settle "$step"
      echo "moved to $x $y"
      ;;
    drag:*)
      IFS=: read -r _ x1 y1 x2 y2 <<< "$step"
      # A frame between each part: the client follows a held button frame by frame.
      xdotool mousemove --window "$win" "$x1" "$y1"
      xdotool mousedown 1
      settle "$step"
      # Through a point between, so that the client sees the mouse move while held.
      xdotool mousemove --window "$win" $(( (x1 + x2) / 2 )) $(( (y1 + y2) / 2 ))
      settle "$step"
      xdotool mousemove --window "$win" "$x2" "$y2"
      settle "$step"
      xdotool mouseup 1
      rest_mouse
      settle "$step"
      echo "dragged $x1 $y1 to $x2 $y2"
      ;;
    type:*)
      xdotool type --delay 30 "${step#type:}"
      settle "$step"
      echo "typed"
      ;;
    key:*)
      xdotool key "${step#key:}"
      settle "$step"
      echo "pressed ${step#key:}"
      ;;
    wait:*)
      sleep "${step#wait:}"
      echo "waited ${step#wait:}"
      ;;
    remove:*)
      rm -rf -- "./${step#remove:}"
      echo "removed ${step#remove:}"
      ;;
    wheel:*)
      IFS=: read -r _ x y n <<< "$step"
      button=4
      if [ "$n" -lt 0 ]; then button=5; n=$((-n)); fi
      xdotool mousemove --window "$win" "$x" "$y"
      for _ in $(seq 1 "$n"); do
        xdotool click "$button"
      done
      rest_mouse
      settle "$step"
      echo "wheel $x $y $n"
      ;;
    send:*)
      IFS=: read -r _ port line <<< "$step"
      answer=$(ask "$port" "$line")
      echo "sent $line: $answer"
      if ! answered "$answer" ""; then
        kill "$pid" 2>/dev/null
        exit 24
      fi
      ;;
    until:*)
      IFS=: read -r _ port rest <<< "$step"
      line=${rest%%=*}
      wanted=""
      [ "$line" != "$rest" ] && wanted=${rest#*=}
      end=$((SECONDS + 60))
      while :; do
        answer=$(ask "$port" "$line")
        answered "$answer" "$wanted" && break
        if [ "$SECONDS" -ge "$end" ]; then
          echo "no answer to $line${wanted:+ like $wanted}: $answer"
          kill "$pid" 2>/dev/null
          exit 25
        fi
        sleep 0.1
      done
      echo "answered $line: $answer"
      ;;
    *)
      echo "unknown step $step"
      ;;
  esac
done

for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "client still running"
  kill "$pid"
  wait "$pid"
  exit 22
fi
wait "$pid"
exit $?
