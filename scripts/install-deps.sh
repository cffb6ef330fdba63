#!/usr/bin/env bash
# Installs the Debian 12 packages that a purpose needs, and only those that are missing, so a
# second run is a quick check. Usage: install-deps.sh run|test|bench|package
set -euo pipefail

purpose=${1:-run}

build=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-webengine-dev qt6-multimedia-dev
       libgstreamer1.0-dev libgl-dev nlohmann-json3-dev libtag1-dev)
# What real stations need: MP3 and AAC over HTTP and HTTPS, and HLS (plugins-bad), into the
# desktop's sound server.
runtime=(qt6-qpa-plugins gstreamer1.0-plugins-base gstreamer1.0-plugins-good
         gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly gstreamer1.0-libav
         gstreamer1.0-pulseaudio glib-networking fonts-dejavu-core fonts-noto-color-emoji xvfb
         xauth libtag1v5)
testbed=(pulseaudio pulseaudio-utils openssl ffmpeg icecast2 imagemagick x11-utils xdotool
         clang-14 libclang-rt-14-dev qt6-declarative-dev makeself desktop-file-utils dpkg-dev
         file dbus-daemon dbus-bin playerctl libglib2.0-bin appstream ccache lld xclip nodejs)
bench=(libbenchmark-dev procps python3)

case "$purpose" in
run) wanted=("${build[@]}" "${runtime[@]}") ;;
test) wanted=("${build[@]}" "${runtime[@]}" "${testbed[@]}") ;;
bench) wanted=("${build[@]}" "${runtime[@]}" "${testbed[@]}" "${bench[@]}") ;;
package) wanted=("${build[@]}" makeself dpkg-dev file librsvg2-bin) ;;
*) echo "usage: $0 run|test|bench|package" >&2; exit 2 ;;
esac

# One query for all of them: a second run is then a fraction of a second.
declare -A installed=()
while IFS=$'\t' read -r package status; do
    [[ $status == "install ok installed" ]] && installed[$package]=1
done < <(dpkg-query -W -f='${Package}\t${Status}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for package in "${wanted[@]}"; do
    [[ -n ${installed[$package]:-} ]] || missing+=("$package")
done
# Debian's npm, unless a nodejs that carries its own npm is there already (its package conflicts
# with Debian's).
if [[ $purpose == test || $purpose == bench ]] && ! command -v npm >/dev/null; then
    missing+=(npm)
fi
if [[ ${#missing[@]} -gt 0 ]]; then
    echo "Installing: ${missing[*]}"
    sudo=()
    [[ $(id -u) -eq 0 ]] || sudo=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -q
    "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The accessibility test checks the page with axe-core, which Debian does not package: one
# pinned version from npm, kept in the user's cache (tests/app/CMakeLists.txt looks there) and
# fetched only when that version is not there yet. No install scripts run: only its file is used.
if [[ $purpose == test || $purpose == bench ]]; then
    axe_version=$(<"$(dirname "$0")/axe-core.version")
    axe_dir=${XDG_CACHE_HOME:-$HOME/.cache}/nuvelta/axe-core-$axe_version
    if [[ ! -f $axe_dir/node_modules/axe-core/axe.min.js ]]; then
        echo "Installing axe-core $axe_version into $axe_dir"
        mkdir -p "$axe_dir"
        npm install --prefix "$axe_dir" --no-save --no-audit --no-fund --ignore-scripts \
            "axe-core@$axe_version"
    fi
fi
