#!/usr/bin/env bash
# Copies the default working tree into the run folder. A file the user changed
# there is kept: only files that are missing, or still equal to a version we
# shipped before, are written.
#   layout-run.sh <source folder> <run folder>
# Names a server in the run folder's options, unless the options name a server
# the user chose (one of another name):
#   layout-run.sh --demo-server <run folder> <name> <host> <port> <protocol>
set -euo pipefail

if [ "${1:-}" = "--demo-server" ]; then
  dst="$2" name="$3" host="$4" port="$5" protocol="$6"
  ini="$dst/velmora.ini"
  touch "$ini"
  value() { sed -n "s/^$1 *= *\"\\([^\"]*\\)\".*/\\1/p" "$ini" | head -n 1; }
  if [ -n "$(value HOST)" ] && [ "$(value NAME)" != "$name" ]; then
    exit 0
  fi
  # The demo server has no update server: its data come with the build.
  for pair in "HOST=$host" "PORT=$port" "PROTOCOL=$protocol" "NAME=$name" "AUTOUPDATE=0"; do
    key="${pair%%=*}" val="${pair#*=}"
    if grep -q "^$key *=" "$ini"; then
      awk -v k="$key" -v v="$val" 'BEGIN { re = "^" k " *=" } $0 ~ re { print k " = \"" v "\""; next } { print }' \
        "$ini" > "$ini.new" && mv "$ini.new" "$ini"
    else
      [ -s "$ini" ] && [ -n "$(tail -c 1 "$ini")" ] && echo >> "$ini"
      echo "$key = \"$val\"" >> "$ini"
    fi
  done
  exit 0
fi

src="$1"
dst="$2"
mkdir -p "$dst"
stamp="$dst/.shipped"
touch "$stamp"

(cd "$src" && find . -type d) | while read -r d; do
  mkdir -p "$dst/$d"
done

(cd "$src" && find . -type f) | while read -r f; do
  target="$dst/$f"
  new_sum=$(sha256sum "$src/$f" | cut -d' ' -f1)
  if [ -e "$target" ]; then
    cur_sum=$(sha256sum "$target" | cut -d' ' -f1)
    [ "$cur_sum" = "$new_sum" ] && continue
    # Replace only what we shipped and the user left alone.
    if ! grep -qx "$cur_sum  $f" "$stamp"; then
      continue
    fi
  fi
  cp "$src/$f" "$target"
  echo "$new_sum  $f" >> "$stamp"
done
