#!/usr/bin/env bash
# Configures (once) and builds a preset. Usage: build.sh [release|debug|fuzz]
# Compiles through ccache where it is installed: a tree compiled once before (a build directory
# removed, a branch switched back) takes its objects from the cache.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
if [[ -z ${CMAKE_CXX_COMPILER_LAUNCHER:-} ]] && command -v ccache >/dev/null; then
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
# The precompiled headers are included with -include, which ccache can cache only when told
# that their macros and time stamps may be trusted.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}
[[ -f build/$preset/build.ninja ]] || cmake --preset "$preset"
cmake --build --preset "$preset"
