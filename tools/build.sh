#!/usr/bin/env bash
# Configures and builds Tarvix into ./build (or $TARVIX_BUILD_DIR); compiles
# through ccache when it is installed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVIX_BUILD_DIR:-$top/build}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
ninja -C "$build"
