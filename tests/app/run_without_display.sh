#!/usr/bin/env bash
# scripts/run without a display: it must explain how to start nelva on a
# virtual display and stop with a non-zero exit before building anything.
set -u
script=$1
output=$(env -u DISPLAY -u QT_QPA_PLATFORM bash "$script" 2>&1)
code=$?
if [[ $code -eq 0 ]]; then
  echo "scripts/run ended with 0 without a display"
  exit 1
fi
if [[ "$output" != *"xvfb-run -a scripts/run"* ]]; then
  echo "scripts/run did not name xvfb-run -a scripts/run:"
  echo "$output"
  exit 1
fi
if [[ "$output" == *"cmake"* || "$output" == *"install-deps"* ]]; then
  echo "scripts/run went on to install or build:"
  echo "$output"
  exit 1
fi
echo "$output"
