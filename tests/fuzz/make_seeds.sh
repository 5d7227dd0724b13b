#!/usr/bin/env bash
# Makes the seed corpus of the fuzz targets: the resource generators draw the
# pictures, fonts and skin, and fuzz_seeds writes one folder per target.
#
#   make_seeds.sh <output folder> <folder of gen_resources, gen_skin and fuzz_seeds>
set -euo pipefail
out=$1
bin=$2
rm -rf "$out"
mkdir -p "$out/.resources"
cp "$(dirname "$0")/../../resources/text.ini" "$out/.resources/"
"$bin/gen_resources" "$out/.resources" >/dev/null
"$bin/gen_skin" "$out/.resources" >/dev/null
"$bin/tests/fuzz/fuzz_seeds" "$out" "$out/.resources"
