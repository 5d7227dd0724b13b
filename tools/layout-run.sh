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
# What each file's source and copy were (size and time) when they were last seen
# equal or the copy was left alone: such a file is not read again while neither changed.
seen="$dst/.layout-seen"
touch "$stamp" "$seen"

(cd "$src" && find . -type d -print0) | (cd "$dst" && xargs -0 mkdir -p)

# Lists "path<TAB>size<TAB>time" of the files under a folder.
listing() { (cd "$1" && find . -type f ! -name .shipped ! -name .layout-seen -printf '%p\t%s\t%T@\n'); }

src_list=$(listing "$src")
dst_list=$(listing "$dst")

# The files whose source or copy changed since they were last seen, or that are new.
changed=$(awk -F'\t' '
  FILENAME == ARGV[1] { seen[$1] = $2 "\t" $3 "\t" $4 "\t" $5; next }
  FILENAME == ARGV[2] { copy[$1] = $2 "\t" $3; next }
  { if (!($1 in copy) || seen[$1] != $2 "\t" $3 "\t" copy[$1]) print $1 }
' "$seen" <(printf '%s\n' "$dst_list") <(printf '%s\n' "$src_list"))

if [ -n "$changed" ]; then
  while IFS= read -r f; do
    target="$dst/$f"
    new_sum=$(sha256sum "$src/$f" | cut -d' ' -f1)
    if [ -e "$target" ]; then
      cur_sum=$(sha256sum "$target" | cut -d' ' -f1)
      [ "$cur_sum" = "$new_sum" ] && continue
      # Replace only what we shipped and the user left alone.
      if ! grep -qxF "$cur_sum  $f" "$stamp"; then
        continue
      fi
    fi
    cp "$src/$f" "$target"
    echo "$new_sum  $f" >> "$stamp"
  done <<< "$changed"
  dst_list=$(listing "$dst")
fi

# Every source file is now either copied or left as the user changed it.
awk -F'\t' '
  FILENAME == ARGV[1] { copy[$1] = $2 "\t" $3; next }
  ($1 in copy) { print $1 "\t" $2 "\t" $3 "\t" copy[$1] }
' <(printf '%s\n' "$dst_list") <(printf '%s\n' "$src_list") > "$seen.new"
# Files of other sources laid into the same folder (run.sh lays two) stay known.
awk -F'\t' 'FILENAME == ARGV[1] { mine[$1] = 1; print; next } !($1 in mine)' "$seen.new" "$seen" > "$seen.all"
mv "$seen.all" "$seen"
rm -f "$seen.new"
