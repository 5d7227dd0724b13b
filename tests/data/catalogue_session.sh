#!/usr/bin/env bash
# Plays the way into the client as a person would: starts the client in a working
# tree, waits for its window, then follows the steps given and expects the client
# to end by itself after the last one. Runs inside a display of its own (xvfb-run).
#   catalogue_session.sh <client binary> <working tree> <step>...
# Steps:
#   shot      press Insert and wait until a new picture is in screens/
#   settle    the same, and the picture goes again: the client has drawn a frame
#             since the steps before, so a click that follows finds on the screen
#             what they opened, however slow the machine
#   click:X:Y click at (X, Y) of the client area, then rest the mouse where no
#             window is, so that no button is drawn under it
#   rclick:X:Y the same with the right button
#   click:X:Y:KEY, rclick:X:Y:KEY the same with a key held down over the click
#             (shift: a look; ctrl: a menu in the classic controls)
#   move:X:Y  rest the mouse at (X, Y), for keys that act on what is under it
#   drag:X1:Y1:X2:Y2 press the left button at (X1, Y1), move to (X2, Y2) and let go
#   wheel:X:Y:N  turn the wheel N steps up (N below 0: down) over (X, Y), then rest
#             the mouse as after a click
#   type:TEXT type the text into the window
#   key:NAME  press a key (an xdotool key name: Return, Tab, alt+F4)
#   wait:S    wait S seconds
#   send:PORT:LINE send one line to that port of the loopback address (a test
#             server's control) and stop unless the one-line answer begins with ok;
#             the answer may take up to 60 s (a command that waits for a state)
set -u
binary=$1
folder=$2
shift 2
cd "$folder" || exit 20

"$binary" > client.out 2> client.err &
pid=$!

win=""
for _ in $(seq 1 150); do
  win=$(xdotool search --onlyvisible --name '^Velmora' 2>/dev/null | head -n 1)
  [ -n "$win" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
if [ -z "$win" ]; then
  echo "no window"
  kill "$pid" 2>/dev/null
  exit 21
fi
# The first frames come after the window: give the start-up its time.
sleep 1

pictures() {
  ls screens/*.jpg 2>/dev/null | wc -l
}

# A click of a button, with a modifier key held around it when one is named.
press() {
  if [ -n "$2" ]; then
    xdotool keydown "$2"
    sleep 0.2
    xdotool click "$1"
    sleep 0.2
    xdotool keyup "$2"
  else
    xdotool click "$1"
  fi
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

take_picture() {
  local before saved=0
  before=$(pictures)
  for _ in $(seq 1 4); do
    xdotool key Insert
    for _ in $(seq 1 50); do
      if [ "$(pictures)" -gt "$before" ]; then
        saved=1
        break
      fi
      sleep 0.2
    done
    [ "$saved" = 1 ] && break
  done
  [ "$saved" = 1 ]
}

for step in "$@"; do
  xdotool windowfocus --sync "$win" 2>/dev/null
  case "$step" in
    shot|settle)
      if ! take_picture; then
        echo "no picture after step $step"
        kill "$pid" 2>/dev/null
        exit 23
      fi
      if [ "$step" = settle ]; then
        rm -f -- "$(ls -t screens/*.jpg | head -n 1)"
        echo "settled"
      else
        echo "picture $(pictures)"
      fi
      ;;
    shot-until:*)
      IFS=: read -r _ port name <<< "$step"
      end=$((SECONDS + 60))
      answer=""
      while :; do
        if ! take_picture; then
          echo "no picture after step $step"
          kill "$pid" 2>/dev/null
          exit 23
        fi
        answer=$(ask "$port" "$name")
        answered "$answer" "" && break
        if [ "$SECONDS" -ge "$end" ]; then
          echo "never saw $name: $answer"
          kill "$pid" 2>/dev/null
          exit 25
        fi
        sleep 0.3
      done
      echo "saw $name in picture $(pictures)"
      ;;
    click:*)
      IFS=: read -r _ x y held <<< "$step"
      xdotool mousemove --window "$win" "$x" "$y"
      sleep 0.3
      press 1 "$held"
      sleep 0.5
      xdotool mousemove --window "$win" 780 40 2>/dev/null
      sleep 0.5
      echo "clicked $x $y"
      ;;
    dclick:*)
      IFS=: read -r _ x y <<< "$step"
      xdotool mousemove --window "$win" "$x" "$y"
      sleep 0.3
      xdotool click --repeat 2 --delay 80 1
      sleep 0.5
      xdotool mousemove --window "$win" 780 40 2>/dev/null
      sleep 0.5
      echo "double-clicked $x $y"
      ;;
    rclick:*)
      IFS=: read -r _ x y held <<< "$step"
      xdotool mousemove --window "$win" "$x" "$y"
      sleep 0.3
      press 3 "$held"
      sleep 0.5
      xdotool mousemove --window "$win" 780 40 2>/dev/null
      sleep 0.5
      echo "right-clicked $x $y"
      ;;
    move:*)
      IFS=: read -r _ x y <<< "$step"
      xdotool mousemove --window "$win" "$x" "$y"
      sleep 0.5
      echo "moved to $x $y"
      ;;
    drag:*)
      IFS=: read -r _ x1 y1 x2 y2 <<< "$step"
      xdotool mousemove --window "$win" "$x1" "$y1"
      sleep 0.3
      xdotool mousedown 1
      sleep 0.3
      # Through a point between, so that the client sees the mouse move while held.
      xdotool mousemove --window "$win" $(( (x1 + x2) / 2 )) $(( (y1 + y2) / 2 ))
      sleep 0.3
      xdotool mousemove --window "$win" "$x2" "$y2"
      sleep 0.3
      xdotool mouseup 1
      sleep 0.5
      xdotool mousemove --window "$win" 780 40 2>/dev/null
      sleep 0.5
      echo "dragged $x1 $y1 to $x2 $y2"
      ;;
    type:*)
      xdotool type --delay 60 "${step#type:}"
      sleep 0.3
      echo "typed"
      ;;
    key:*)
      xdotool key "${step#key:}"
      sleep 0.5
      echo "pressed ${step#key:}"
      ;;
    wait:*)
      sleep "${step#wait:}"
      echo "waited ${step#wait:}"
      ;;
    wheel:*)
      IFS=: read -r _ x y n <<< "$step"
      button=4
      if [ "$n" -lt 0 ]; then button=5; n=$((-n)); fi
      xdotool mousemove --window "$win" "$x" "$y"
      sleep 0.3
      for _ in $(seq 1 "$n"); do
        xdotool click "$button"
        sleep 0.1
      done
      sleep 0.3
      xdotool mousemove --window "$win" 780 40 2>/dev/null
      sleep 0.5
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
        sleep 0.3
      done
      echo "answered $line: $answer"
      ;;
    *)
      echo "unknown step $step"
      ;;
  esac
done

for _ in $(seq 1 50); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
if kill -0 "$pid" 2>/dev/null; then
  echo "client still running"
  kill "$pid"
  wait "$pid"
  exit 22
fi
wait "$pid"
exit $?
