#!/usr/bin/env bash
# Builds the Debian package tarvix_VERSION_amd64.deb into ./build-deb (or
# $TARVIX_DEB_BUILD_DIR): a release build of the two programs only, then
# CPack. Run tools/install-deps.sh first on a fresh machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVIX_DEB_BUILD_DIR:-$top/build-deb}
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTARVIX_BUILD_TESTS=OFF -DTARVIX_BUILD_BENCH=OFF -DTARVIX_BUILD_FUZZ=OFF "$@" >/dev/null
ninja -C "$build" tarvix tarvixctl
(cd "$build" && cpack -G DEB)
ls "$build"/tarvix_*.deb
