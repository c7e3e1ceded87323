#!/usr/bin/env bash
# One command for a fresh Debian 12 machine: installs what is missing,
# builds, and starts Tarvix.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh"
"$top/tools/build.sh"
build=${TARVIX_BUILD_DIR:-$top/build}
bin=$build/bin
# The program keeps its data in the XDG data folder unless its own folder is
# portable. Earlier versions of this script left the database in build/bin,
# where 'rm -rf build' deletes it: move it out once, unless the user asked
# for portable mode there.
data=${XDG_DATA_HOME:-$HOME/.local/share}/tarvix
if [[ -e $bin/SvrDB.json || -L $bin/SvrDB.json ]] && [[ ! -e $bin/portable ]]; then
  if [[ -e $data/SvrDB.json || -L $data/SvrDB.json ]]; then
    echo "run.sh: both $bin/SvrDB.json and $data/SvrDB.json exist;" \
      "Tarvix uses the one in $bin until you move or delete it." >&2
  else
    mkdir -p "$data"
    chmod 700 "$data"
    # The database, its backups and FreeRDP's store of trusted certificates.
    for name in SvrDB.json bak certs server known_hosts2 known_hosts; do
      if [[ -e $bin/$name || -L $bin/$name ]]; then
        mv -n "$bin/$name" "$data/"
      fi
    done
    echo "run.sh: moved the database from $bin to $data" >&2
  fi
fi
# Qt WebEngine refuses to start its sandbox as root; the program handles
# that itself (see README), nothing to do here.
exec "$bin/tarvix" "$@"
