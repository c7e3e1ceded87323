#!/usr/bin/env bash
# One command for a fresh Debian 12 machine: installs what is missing,
# builds, and starts Tarvix.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh"
"$top/tools/build.sh"
build=${TARVIX_BUILD_DIR:-$top/build}
# Qt WebEngine refuses to start its sandbox as root; the program handles
# that itself (see README), nothing to do here.
exec "$build/bin/tarvix" "$@"
