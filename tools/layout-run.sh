#!/usr/bin/env bash
# Copies the default working tree into the run folder. A file the user changed
# there is kept: only files that are missing, or still equal to a version we
# shipped before, are written.
set -euo pipefail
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
