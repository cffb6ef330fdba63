#!/usr/bin/env bash
# Runs a command inside a headless test bed: its own Xvfb display and its own PulseAudio with a
# null sink named "null" (record "null.monitor" to hear what played). Both stop afterwards.
set -euo pipefail

bed=$(mktemp -d /tmp/nuvelta-bed.XXXXXX)
xvfb_pid=
cleanup() {
    if [[ -n ${XDG_RUNTIME_DIR:-} ]]; then pulseaudio --kill >/dev/null 2>&1 || true; fi
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$bed"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$bed/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $bed/display ]] && break; sleep 0.1; done
export DISPLAY=:$(tr -d '[:space:]' < "$bed/display")
unset WAYLAND_DISPLAY

export XDG_RUNTIME_DIR=$bed/runtime HOME=${HOME:-$bed}
mkdir -m 700 "$XDG_RUNTIME_DIR"
pulseaudio --daemonize=yes --exit-idle-time=-1 -n --disallow-exit \
    --load="module-null-sink sink_name=null" --load=module-native-protocol-unix \
    >"$bed/pulse.log" 2>&1 || { cat "$bed/pulse.log" >&2; exit 1; }
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink null

[[ $(id -u) -eq 0 ]] && export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:-} --no-sandbox"
"$@"
