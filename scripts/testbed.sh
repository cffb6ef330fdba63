#!/usr/bin/env bash
# Runs a command inside a headless test bed: its own Xvfb display, its own PulseAudio with a
# null sink named "null" (record "null.monitor" to hear what played), its own session bus and its
# own home and runtime directories. All stop afterwards. Every test runs in a bed of its own, so
# tests run side by side: no display, sink, bus, lock file or per-user state is shared.
set -euo pipefail

bed=$(mktemp -d /tmp/nuvelta-bed.XXXXXX)
xvfb_pid=
bus_pid=
pulse_started=
# The command's status is the bed's status: tidying up never turns a pass into a failure. The
# sound server and the display are asked to stop and then waited for, since either (or a helper
# process of the last test still winding down) may write into the bed while it is being removed.
cleanup() {
    local status=$?
    set +e
    if [[ -n $pulse_started ]]; then
        local pulse_pid
        pulse_pid=$(cat "$XDG_RUNTIME_DIR/pulse/pid" 2>/dev/null)
        pulseaudio --kill >/dev/null 2>&1
        # Waits for the process, not its pid file, which goes before the daemon is done with its
        # runtime directory. A zombie counts as ended: not every container reaps orphans.
        for _ in $(seq 100); do
            local state
            state=$(sed -n 's/^.*) \(.\).*$/\1/p' "/proc/${pulse_pid:-none}/stat" 2>/dev/null)
            [[ -n $state && $state != Z ]] || break
            sleep 0.1
        done
    fi
    if [[ -n $bus_pid ]]; then
        kill "$bus_pid" 2>/dev/null
        # Not a child of this shell (it forked away): waited for through /proc.
        for _ in $(seq 50); do
            local bus_state
            bus_state=$(sed -n 's/^.*) \(.\).*$/\1/p' "/proc/$bus_pid/stat" 2>/dev/null)
            [[ -n $bus_state && $bus_state != Z ]] || break
            sleep 0.1
        done
    fi
    if [[ -n $xvfb_pid ]]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    for _ in 1 2 3 4 5; do
        rm -rf "$bed" 2>/dev/null && break
        sleep 0.5
    done
    [[ -e $bed ]] && echo "testbed: could not remove $bed; left in place" >&2
    exit "$status"
}
trap cleanup EXIT

# How long a bed's servers may take to come up: many beds start at once on a loaded machine.
readonly START_TRIES=600 START_PAUSE=0.1

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$bed/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq $START_TRIES); do [[ -s $bed/display ]] && break; sleep $START_PAUSE; done
[[ -s $bed/display ]] || { echo "testbed: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(tr -d '[:space:]' < "$bed/display")
unset WAYLAND_DISPLAY

# PulseAudio keeps its cookie and state below the home directory, the single-instance lock and
# the sound server's socket live in the runtime directory: each bed has its own of both. The
# GStreamer registry, a cache of what the installed plugins offer, stays shared (it is written
# by renaming a whole new file) so that no bed has to scan every plugin again.
user_cache=${XDG_CACHE_HOME:-${HOME:-$bed}/.cache}
export GST_REGISTRY=${GST_REGISTRY:-$user_cache/gstreamer-1.0/registry.$(uname -m).bin}
export HOME=$bed/home XDG_RUNTIME_DIR=$bed/runtime
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_STATE_HOME
mkdir -m 700 "$HOME" "$XDG_RUNTIME_DIR"
pulse_started=1
pulseaudio --daemonize=yes --exit-idle-time=-1 -n --disallow-exit \
    --load="module-null-sink sink_name=null" --load=module-native-protocol-unix \
    >"$bed/pulse.log" 2>&1 || { cat "$bed/pulse.log" >&2; exit 1; }
for _ in $(seq $START_TRIES); do pactl info >/dev/null 2>&1 && break; sleep $START_PAUSE; done
pactl set-default-sink null || { cat "$bed/pulse.log" >&2; exit 1; }

# Outside XDG_RUNTIME_DIR, whose "bus" libdbus would find by itself: a test that unsets the
# address for a child then really leaves it without a session bus.
dbus-daemon --session --fork --nosyslog --address="unix:path=$bed/bus" \
    --print-address=4 --print-pid=5 4>"$bed/bus-address" 5>"$bed/bus-pid" \
    >>"$bed/bus.log" 2>&1 || { cat "$bed/bus.log" >&2; exit 1; }
bus_pid=$(tr -d '[:space:]' < "$bed/bus-pid")
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$bed/bus-address")
export DBUS_SESSION_BUS_ADDRESS

[[ $(id -u) -eq 0 ]] && export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:-} --no-sandbox"
"$@"
