#!/bin/bash
# A throw-away PostgreSQL 15 server for tests and benchmarks: its own cluster
# in DIR, run by an unprivileged user (nobody when started as root), reachable
# only through a Unix socket in DIR. Authentication is "trust": nothing but
# processes on this machine with access to DIR can reach it.
#
#   pg-test-server.sh start DIR [--max-connections N]
#       prints HOST=DIR PORT=P USER=tarvix, returns once the server accepts
#       connections; a DIR that holds a stopped cluster starts it again
#   pg-test-server.sh stop DIR
set -eu

die() { echo "pg-test-server: $*" >&2; exit 1; }

PGBIN=${PGBIN:-/usr/lib/postgresql/15/bin}

as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u nobody -- "$@"
    else
        "$@"
    fi
}

start() {
    local dir=$1; shift
    local max=100
    while [ $# -gt 0 ]; do
        case $1 in
            --max-connections) max=$2; shift 2 ;;
            *) die "unknown option $1" ;;
        esac
    done
    [ -x "$PGBIN/initdb" ] || die "PostgreSQL 15 is missing (Debian package postgresql-15)"
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    # The server refuses to run as root; the folder must be its owner's.
    if [ "$(id -u)" -eq 0 ]; then
        chown nobody:nogroup "$dir"
        chmod 0755 "$dir"
    fi
    # A folder that already holds a cluster is started again as it is
    # (a test that takes the server away and brings it back).
    if [ ! -d "$dir/data" ]; then
        as_owner "$PGBIN/initdb" -D "$dir/data" -U tarvix -A trust -E UTF8 --locale=C.UTF-8 --no-sync \
            >"$dir/initdb.log" 2>&1 || { tail -n 5 "$dir/initdb.log" >&2; die "initdb failed (see $dir/initdb.log)"; }
        # Speed over durability: the cluster is thrown away after the run.
        cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$dir'
port = 5432
max_connections = $max
shared_buffers = 32MB
fsync = off
synchronous_commit = off
full_page_writes = off
CONF
    fi
    as_owner "$PGBIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 start >/dev/null \
        || { tail -n 5 "$dir/server.log" >&2; die "the server did not start (see $dir/server.log)"; }
    echo "HOST=$dir"
    echo "PORT=5432"
    echo "USER=tarvix"
}

stop() {
    local dir=$1
    [ -f "$dir/data/postmaster.pid" ] || return 0
    as_owner "$PGBIN/pg_ctl" -D "$dir/data" -m fast -w -t 30 stop >/dev/null 2>&1 || true
}

[ $# -ge 2 ] || die "usage: $0 start|stop DIR [options]"
command=$1; shift
case $command in
    start) start "$@" ;;
    stop) stop "$1" ;;
    *) die "unknown command $command" ;;
esac
