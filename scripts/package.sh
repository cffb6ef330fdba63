#!/usr/bin/env bash
# Installs what is missing, builds, and makes both packages in build/release/packages/: the
# Debian package (CPack) and the one-file package (makeself).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" package
"$root/scripts/build.sh" release
cd "$root"
cmake --build --preset release --target packages
ls -1 "$root"/build/release/packages/nuvelta*
