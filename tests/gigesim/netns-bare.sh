#!/bin/sh
# netns-bare cmd...
#
# Runs cmd in a private network namespace that has nothing but its loopback
# interface: no adapter a camera could be found on.  Exits 77 (skip) when
# the system refuses a namespace, else with cmd's code.
set -u
if [ "$(id -u)" -eq 0 ]; then flags=-n; else flags=-rn; fi
if ! unshare $flags true 2>/dev/null; then
  echo "netns-bare: a private network namespace (unshare $flags) refused; skipped" >&2
  exit 77
fi
exec unshare $flags "$@"
