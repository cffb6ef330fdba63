#!/usr/bin/env bash
# Renders the PNG sizes of the icon from nuvelta.svg (needs rsvg-convert, Debian's librsvg2-bin).
# The PNGs are committed, so a build never needs this.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
    mkdir -p "hicolor/${size}x${size}"
    rsvg-convert --width "$size" --height "$size" nuvelta.svg -o "hicolor/${size}x${size}/nuvelta.png"
done
