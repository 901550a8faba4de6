#!/usr/bin/env bash
# A copy of an end-to-end program with the camera and network libraries,
# the language files and an empty camera-library log beside it runs against
# those libraries, as nelva does: it passes, and the log beside it holds the
# library's trace of the camera it opened.
#
#   run_beside_libraries.sh <program> <libzecam.so> <libzenam.so> <i18n folder> [arguments...]
set -u
program=$1 zecam=$2 zenam=$3 texts=$4
shift 4
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cp "$program" "$zecam" "$zenam" "$folder"/ && cp -r "$texts" "$folder/i18n" || exit 1
: >"$folder/libzecam.debug.log"
if ! "$folder/$(basename "$program")" "$@"; then
  echo "the copy beside its libraries failed"
  exit 1
fi
if ! grep -q "Zecam_Open: " "$folder/libzecam.debug.log"; then
  echo "the camera library beside the copy traced no open: the copy ran against another one"
  exit 1
fi
