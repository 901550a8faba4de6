#!/bin/sh
# lsusb, run against the emulator, lists both cameras of two-cameras.json.
#   lsusb_check.sh <lsusb> <emulator directory> <devices file>
set -eu
out=$(LD_PRELOAD="${USBSIM_PRELOAD:-}" LD_LIBRARY_PATH="$2" USBSIM_DEVICES="$3" "$1")
printf '%s\n' "$out"
printf '%s\n' "$out" | grep -q '^Bus 002 Device 005: ID 0547:12e4' || { echo "QM01 missing"; exit 1; }
printf '%s\n' "$out" | grep -q '^Bus 002 Device 006: ID 0547:13da' || { echo "QM09 missing"; exit 1; }
