#!/usr/bin/env bash
# Installs what is missing, builds, and starts the player.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" run
"$root/scripts/build.sh" release

# Stations live in the user's data directory, so they survive rebuilds and clean checkouts.
# A relative XDG_DATA_HOME is invalid and ignored, as the desktop launcher does.
data_home=${XDG_DATA_HOME:-}
[[ $data_home == /* ]] || data_home=$HOME/.local/share
data_dir=$data_home/nuvelta
mkdir -p "$data_dir"
cd "$data_dir"
echo "Stations file: $data_dir/stations.json"

export NUVELTA_BUNDLE_DIR=$root/build/release/bin
# Chromium's sandbox cannot run as root; a normal user keeps it.
[[ $(id -u) -eq 0 ]] && export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:-} --no-sandbox"

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
    echo "No desktop (neither DISPLAY nor WAYLAND_DISPLAY is set): starting the player on a virtual display (Xvfb)."
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$NUVELTA_BUNDLE_DIR/nuvelta" "$@"
fi
exec "$NUVELTA_BUNDLE_DIR/nuvelta" "$@"
