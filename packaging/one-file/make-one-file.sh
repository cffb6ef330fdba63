#!/usr/bin/env bash
# Builds the one-file package: a self-extracting executable (makeself) that holds the program,
# ui.html and the launcher nuvelta-run. Usage: make-one-file.sh PROGRAM PAGE OUTPUT VERSION
set -euo pipefail
program=$1 page=$2 output=$3 version=$4
here=$(cd "$(dirname "$0")" && pwd)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The name is the one the package offers for --keep and --target.
stage=$scratch/nuvelta-$version
mkdir "$stage"
install -m 755 "$program" "$stage/nuvelta"
strip --strip-unneeded "$stage/nuvelta"
install -m 644 "$page" "$stage/ui.html"
install -m 755 "$here/nuvelta-run" "$stage/nuvelta-run"

mkdir -p "$(dirname "$output")"
rm -f "$output"
# --nox11: a double click from a file manager starts the player, not a terminal window.
makeself --quiet --nox11 --noprogress --sha256 --tar-quietly "$stage" "$output" \
    "Nuvelta $version" ./nuvelta-run
