#!/bin/sh
# netns-run [--mtu N] [--journal F] cameras.json -- cmd...
#
# Runs cmd in a private network namespace with the cameras of cameras.json
# served by gigesim on a wire of their own: lo up, a veth pair whose end gv0
# (10.77.0.1/24, MTU N, default 1500) is the host's adapter and whose end
# gv1 (MTU 1400, so the library does not take it for an adapter) holds the
# cameras' addresses.  Discovery broadcasts sent on gv0 reach the cameras
# through the pair.  The namespace is made with `unshare -n` (as root) or
# `unshare -rn`; when the system refuses it, says so and exits 77 (skip).
# Otherwise exits with cmd's code.
set -u

here=$(cd "$(dirname "$0")" && pwd)
gigesim="$here/gigesim"

usage() {
  echo "usage: netns-run [--mtu N] [--journal F] cameras.json -- cmd..." >&2
  exit 2
}

if [ "${1:-}" = "--inside" ]; then
  shift
  mtu=$1 journal=$2 cameras=$3
  shift 3
  refuse() {
    echo "netns-run: $1 refused; skipped" >&2
    exit 77
  }
  ip link set lo up || refuse "loopback"
  ip link add gv0 type veth peer name gv1 || refuse "veth pair"
  ip link set gv0 mtu "$mtu" || refuse "MTU $mtu"
  ip addr add 10.77.0.1/24 dev gv0 && ip link set gv0 up || refuse "gv0"
  ip link set gv1 mtu 1400 && ip link set gv1 up || refuse "gv1"
  count=0
  for addr in $(grep -o '"ip"[[:space:]]*:[[:space:]]*"[0-9.]*"' "$cameras" |
                sed 's/.*"\([0-9.]*\)"$/\1/'); do
    ip addr add "$addr/24" dev gv1 2>/dev/null || ip addr add "$addr/32" dev gv1 ||
      refuse "address $addr"
    count=$((count + 1))
  done
  ready=$(mktemp)
  if [ -n "$journal" ]; then
    "$gigesim" --netns --journal "$journal" "$cameras" >"$ready" &
  else
    "$gigesim" --netns "$cameras" >"$ready" &
  fi
  sim=$!
  # Ready: the discovery line and one line per camera.
  while [ "$(grep -c '^gigesim: ' "$ready")" -le "$count" ]; do
    if ! kill -0 "$sim" 2>/dev/null; then
      wait "$sim"
      code=$?
      rm -f "$ready"
      echo "netns-run: gigesim ended with $code" >&2
      exit "$code"
    fi
    sleep 0.05
  done
  cat "$ready"
  rm -f "$ready"
  "$@"
  code=$?
  kill -TERM "$sim"
  wait "$sim"
  exit "$code"
fi

mtu=1500
journal=""
while [ $# -gt 0 ]; do
  case "$1" in
    --mtu) [ $# -ge 2 ] || usage; mtu=$2; shift 2 ;;
    --journal) [ $# -ge 2 ] || usage; journal=$2; shift 2 ;;
    --) usage ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -ge 3 ] && [ "$2" = "--" ] || usage
cameras=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift 2

if [ "$(id -u)" -eq 0 ]; then flags=-n; else flags=-rn; fi
if ! unshare $flags true 2>/dev/null; then
  echo "netns-run: a private network namespace (unshare $flags) refused; skipped" >&2
  exit 77
fi
exec unshare $flags sh "$0" --inside "$mtu" "$journal" "$cameras" "$@"
