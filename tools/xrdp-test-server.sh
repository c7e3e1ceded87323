#!/bin/bash
# A throw-away xrdp server on 127.0.0.1 for tests and benchmarks: Debian's
# xrdp and xrdp-sesman with xorgxrdp sessions. Unlike FreeRDP's shadow server
# it logs users on with a password, gives each log-on an X session of its own,
# resizes that session on the Display Control channel and really logs off.
#
#   xrdp-test-server.sh start DIR [--port PORT] [--session COMMAND]
#       prints PORT=P, USER=U and PASSWORD=W, returns once xrdp listens
#   xrdp-test-server.sh stop DIR
#
# COMMAND is what the X session runs (a shell command line, default xterm);
# the session ends when it exits.
#
# xrdp reads fixed paths (/etc/xrdp, /run/xrdp) and sesman logs on through
# PAM, which wants a real account. So that nothing on the machine changes,
# both run in a mount and PID namespace of their own (this needs root): there
# DIR's copies are mounted over /etc/xrdp, /run, /etc/passwd, /etc/group and
# /etc/shadow, the copies adding the user `tarvixrdp` with a random password
# that exists nowhere else. The TLS certificate is made in DIR. Stopping the
# namespace's first process ends every process of the server and its sessions.
set -eu

die() { echo "xrdp-test-server: $*" >&2; exit 1; }

readonly test_user=tarvixrdp

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

port_open() {
    (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null
}

# A uid and gid that no account or group on the machine has.
free_id() {
    local id=61000
    while getent passwd "$id" >/dev/null || getent group "$id" >/dev/null; do
        id=$((id + 1))
    done
    echo "$id"
}

write_config() {
    local dir=$1 port=$2 sesman_port=$3 session=$4
    local id password
    id=$(free_id)
    password=$(openssl rand -hex 12)

    mkdir -p "$dir/etc" "$dir/run/xrdp/sockdir" "$dir/run/lock" "$dir/home" "$dir/xrdp"
    # The session's user has to reach its home, the sockets and its start script.
    chmod 711 "$dir"
    chmod 755 "$dir/run" "$dir/xrdp"
    chmod 3777 "$dir/run/xrdp/sockdir"
    chmod 1777 "$dir/run/lock"
    chown "$id:$id" "$dir/home"

    cp /etc/passwd "$dir/etc/passwd"
    echo "$test_user:x:$id:$id:Tarvix test user:$dir/home:/bin/sh" >>"$dir/etc/passwd"
    cp /etc/group "$dir/etc/group"
    echo "$test_user:x:$id:" >>"$dir/etc/group"
    # Only the test user can log on inside: no other account's hash is copied.
    echo "$test_user:$(openssl passwd -6 "$password"):19000:0:99999:7:::" >"$dir/etc/shadow"
    chmod 640 "$dir/etc/shadow"
    chgrp shadow "$dir/etc/shadow" 2>/dev/null || true
    echo "$password" >"$dir/password"
    chmod 600 "$dir/password"

    # The keyboard maps and rsakeys.ini come from the installed configuration;
    # its certificate links to the machine's own key, so a new one is made.
    cp -a /etc/xrdp/. "$dir/xrdp/"
    rm -f "$dir/xrdp/key.pem" "$dir/xrdp/cert.pem"
    openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=127.0.0.1" \
        -keyout "$dir/xrdp/key.pem" -out "$dir/xrdp/cert.pem" 2>/dev/null
    chmod 600 "$dir/xrdp/key.pem"

    cat >"$dir/xrdp/xrdp.ini" <<EOF
[Globals]
ini_version=1
fork=true
port=tcp://.:$port
tcp_nodelay=true
security_layer=negotiate
crypt_level=high
certificate=/etc/xrdp/cert.pem
key_file=/etc/xrdp/key.pem
ssl_protocols=TLSv1.2, TLSv1.3
require_credentials=true
autorun=Xorg
allow_channels=true
allow_multimon=true
bitmap_cache=true
bitmap_compression=true
bulk_compression=true
max_bpp=32
new_cursors=true
use_fastpath=both

[Logging]
LogFile=$dir/xrdp.log
LogLevel=INFO
EnableSyslog=false

[Channels]
rdpdr=false
rdpsnd=false
drdynvc=true
cliprdr=true
rail=false
xrdpvr=false
tcutils=false

[Xorg]
name=Xorg
lib=libxup.so
username=ask
password=ask
ip=127.0.0.1
port=-1
code=20
EOF

    cat >"$dir/xrdp/sesman.ini" <<EOF
[Globals]
ListenAddress=127.0.0.1
ListenPort=$sesman_port
EnableUserWindowManager=false
DefaultWindowManager=/etc/xrdp/startwm.sh
ReconnectScript=/etc/xrdp/reconnectwm.sh

[Security]
AllowRootLogin=false
MaxLoginRetry=4
AlwaysGroupCheck=false

[Sessions]
X11DisplayOffset=10
MaxSessions=20
KillDisconnected=false
DisconnectedTimeLimit=0
IdleTimeLimit=0
Policy=Default

[Logging]
LogFile=$dir/sesman.log
LogLevel=INFO
EnableSyslog=false

[Xorg]
param=/usr/lib/xorg/Xorg
param=-config
param=xrdp/xorg.conf
param=-noreset
param=-nolisten
param=tcp
param=-logfile
param=.xorgxrdp.%s.log

[Chansrv]
FuseMountName=thinclient_drives
FileUmask=077

[ChansrvLogging]
LogLevel=INFO
EnableSyslog=false
EnableConsole=false

[SessionVariables]
EOF

    # No desktop environment: the session is the test's program alone.
    printf '#!/bin/sh\n%s\n' "$session" >"$dir/xrdp/startwm.sh"
    chmod 755 "$dir/xrdp/startwm.sh"
}

start() {
    local dir=$1; shift
    local port="" session="xterm"
    while [ $# -gt 0 ]; do
        case $1 in
            --port) port=$2; shift 2 ;;
            --session) session=$2; shift 2 ;;
            *) die "unknown option $1" ;;
        esac
    done
    [ "$(id -u)" -eq 0 ] || die "needs root (a mount namespace and a session user)"
    command -v xrdp >/dev/null || die "xrdp is missing (Debian package xrdp)"
    [ -e /usr/lib/xorg/modules/drivers/xrdpdev_drv.so ] || die "xorgxrdp is missing (Debian package xorgxrdp)"
    command -v unshare >/dev/null || die "unshare is missing (Debian package util-linux)"
    mkdir -p "$dir"
    [ -n "$port" ] || port=$(free_port)
    local sesman_port; sesman_port=$(free_port)
    [ "$sesman_port" != "$port" ] || sesman_port=$(free_port)
    write_config "$dir" "$port" "$sesman_port" "$session"

    # --kill-child: should this script's caller die, the namespace goes too.
    setsid unshare --mount --propagation private --pid --fork --mount-proc --kill-child \
        bash "$(readlink -f "$0")" inside "$dir" >"$dir/namespace.log" 2>&1 </dev/null &
    echo $! >"$dir/unshare.pid"
    for _ in $(seq 200); do
        port_open "$port" && break
        kill -0 "$(cat "$dir/unshare.pid")" 2>/dev/null || break
        sleep 0.05
    done
    if ! port_open "$port"; then
        stop "$dir"
        tail -n 5 "$dir/namespace.log" "$dir/xrdp.log" "$dir/sesman.log" >&2 2>/dev/null || true
        die "xrdp did not listen on $port (see $dir/*.log)"
    fi
    echo "PORT=$port"
    echo "USER=$test_user"
    echo "PASSWORD=$(cat "$dir/password")"
}

# The first process of the namespace: mounts DIR's files over the fixed paths,
# runs sesman and xrdp and, when told to stop, ends them and their sessions
# gently so that the X servers remove their lock files from /tmp.
inside() {
    local dir=$1
    mount --bind "$dir/xrdp" /etc/xrdp
    mount --bind "$dir/run" /run
    local file
    for file in passwd group shadow; do
        mount --bind "$dir/etc/$file" "/etc/$file"
    done
    xrdp-sesman --nodaemon >"$dir/sesman.out" 2>&1 &
    xrdp --nodaemon >"$dir/xrdp.out" 2>&1 &
    trap end_namespace TERM INT
    sleep infinity &
    wait
}

# In the namespace's own /proc only its processes are listed.
end_namespace() {
    kill -TERM -1 2>/dev/null || true
    local processes
    for _ in $(seq 60); do
        processes=(/proc/[0-9]*)
        [ ${#processes[@]} -le 1 ] && break
        sleep 0.05
    done
    exit 0
}

running() {
    local state
    state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}

stop() {
    local dir=$1
    [ -f "$dir/unshare.pid" ] || return 0
    local pid; pid=$(cat "$dir/unshare.pid")
    # The namespace's first process is unshare's only child.
    local first; first=$(cat "/proc/$pid/task/$pid/children" 2>/dev/null | awk '{print $1}')
    if [ -n "$first" ]; then
        kill -TERM "$first" 2>/dev/null || true
        for _ in $(seq 80); do running "$pid" || break; sleep 0.05; done
    fi
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$dir/unshare.pid"
}

[ $# -ge 2 ] || die "usage: $0 start|stop DIR [options]"
command=$1; shift
case $command in
    start) start "$@" ;;
    stop) stop "$1" ;;
    inside) inside "$1" ;;
    *) die "unknown command $command" ;;
esac
