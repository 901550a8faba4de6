#!/bin/sh
# Run by netns-run: the wire it promises is there.
set -e
ip -o link show gv0 | grep -q 'mtu 9000'
ip -o link show gv1 | grep -q 'mtu 1400'
ip -o addr show gv0 | grep -q '10.77.0.1/24'
ip -o addr show gv1 | grep -q '10.77.0.2/'
ip -o addr show gv1 | grep -q '10.77.0.3/'
