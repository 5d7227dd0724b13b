#!/bin/bash
# Lists, for each folder of source/, the folders its files include, and fails on
# an include that reaches a higher layer than the file's own, other than the
# exceptions below. Layers from the bottom: platform and third_party; core; media;
# world; gui, net and game (peers); windows and services; app.
#   tools/check-layers.sh [source folder]
set -u
root="${1:-$(dirname "$0")/../source}"
cd "$root" || exit 2

declare -A rank=([platform]=0 [third_party]=0 [core]=1 [media]=2 [world]=3
	[gui]=4 [net]=4 [game]=4 [windows]=5 [services]=5 [app]=6)

# Upward includes that stay, each with its reason (see the README's Layout).
allowed() {
	case "$1" in
		# The process entry hands the command line to the program's entry, WinMain.
		platform/entry.cpp:app/main.h) return 0 ;;
		# The stand-in for the operating system is written in the program's own terms:
		# its locks and constants, its log, its debug allocator and its positions.
		platform/*:core/const.h|platform/*:core/logger.h|platform/*:core/allocator.h|platform/*:core/position.h) return 0 ;;
		# The controller sends the crash report of the last run through the updater it holds.
		game/game_crash_report.cpp:services/updater.h) return 0 ;;
		# The actions of the server-list and update windows work on the server directory
		# and the updater the controller holds.
		game/game_servers.cpp:services/servers.h|game/game_servers.cpp:services/updater.h) return 0 ;;
		# A login with automatic update hands its steps to the updater the controller holds.
		game/game_login.cpp:services/updater.h) return 0 ;;
	esac
	return 1
}

status=0
for dir in */; do
	dir=${dir%/}
	used=$(grep -rhoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_0-9]+/' "$dir" \
		| sed -E 's/.*"([a-z_0-9]+)\//\1/' | sort -u | grep -vx "$dir" | tr '\n' ' ')
	echo "$dir: ${used:-(none)}"
done

while IFS= read -r line; do
	file=${line%%:*}
	from=${file%%/*}
	target=${line#*\"}
	target=${target%%\"*}
	to=${target%%/*}
	[ "${rank[$to]:--1}" -gt "${rank[$from]:--1}" ] || continue
	if allowed "$file:$target"; then
		echo "upward, kept: $file includes $target"
	else
		echo "UPWARD: $file includes $target"
		status=1
	fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_0-9]+/' --include='*.h' --include='*.cpp' --include='*.c' . | sed 's|^\./||')

exit $status
