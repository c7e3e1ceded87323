#!/usr/bin/env bash
# One command for a fresh Debian 12 machine: installs what is missing,
# builds, and runs every test (unit, GUI offscreen, real RDP/SMTP/ICMP
# peers on this machine), then the core tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, and each fuzz target briefly.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh"
"$top/tools/build.sh"
build=${TARVIX_BUILD_DIR:-$top/build}

export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure --timeout 600

if [ -x "$top/tools/run-sanitized-tests.sh" ]; then
  "$top/tools/run-sanitized-tests.sh"
fi
if [ -x "$top/tools/run-fuzzers.sh" ]; then
  "$top/tools/run-fuzzers.sh"
fi
echo "All tests passed."
