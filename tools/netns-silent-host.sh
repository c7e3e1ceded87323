#!/usr/bin/env bash
# A host on this machine that never answers pings, for the monitor's tests:
# a network namespace behind a veth pair whose kernel ignores echo requests.
#   netns-silent-host.sh up NAME N    prints the silent address (10.231.N.2)
#   netns-silent-host.sh down NAME
# N (0-255) keeps concurrent tests apart. Needs root (CAP_NET_ADMIN).
set -euo pipefail
action=${1:?up or down}
name=${2:?namespace name}
link="${name:0:10}h"
case $action in
up)
  n=${3:?subnet number}
  ip netns add "$name"
  ip link add "$link" type veth peer name "${name:0:10}p"
  ip link set "${name:0:10}p" netns "$name"
  ip addr add "10.231.$n.1/30" dev "$link"
  ip link set "$link" up
  ip -n "$name" addr add "10.231.$n.2/30" dev "${name:0:10}p"
  ip -n "$name" link set "${name:0:10}p" up
  ip -n "$name" link set lo up
  # /proc/sys/net belongs to the namespace of whoever writes it.
  ip netns exec "$name" sh -c "echo 1 > /proc/sys/net/ipv4/icmp_echo_ignore_all"
  echo "10.231.$n.2"
  ;;
down)
  ip link del "$link" 2>/dev/null || true
  ip netns del "$name" 2>/dev/null || true
  ;;
*)
  echo "usage: $0 up NAME N | down NAME" >&2
  exit 2
  ;;
esac
