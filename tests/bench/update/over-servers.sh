#!/usr/bin/env bash
# Whole updates of the end-to-end test image (300 blocks) by kettlor-flash
# against kettlor-emulator, over a private jackd (256 frames at 48 kHz) and
# then over a private PipeWire daemon through its JACK layer, in one run:
# prints both times and PipeWire's as a multiple of jackd's. Each update is
# the end-to-end test's (tests/e2e/flash.sh update), with its checks.
#
# usage: over-servers.sh [build directory, default build/default]
set -u

build=$(realpath "${1:-build/default}")
here=$(dirname "$0")
e2e=$here/../../e2e
for f in emulator/kettlor-emulator tests/e2e/e2e-kettlor-flash tests/e2e/e2e.pnc; do
    [ -e "$build/$f" ] || { echo "$build/$f is missing: build the default preset first"; exit 1; }
done

declare -A took
for server in jackd pipewire; do
    out=$(KETTLOR_MIDI_SERVER=$server bash "$e2e/attempts.sh" bash "$e2e/flash.sh" update \
        "$build/emulator/kettlor-emulator" "$build/tests/e2e/e2e-kettlor-flash" "$build/tests/e2e/e2e.pnc")
    status=$?
    line=$(grep "^update over " <<<"$out")
    if [ "$status" -ne 0 ] || [ -z "$line" ]; then
        echo "the update over $server did not complete:"
        echo "$out"
        exit 1
    fi
    echo "$line"
    took[$server]=$(sed -n 's/.*: \([0-9]*\) ms$/\1/p' <<<"$line")
done
awk -v j="${took[jackd]}" -v p="${took[pipewire]}" 'BEGIN { printf "PipeWire / jackd: %.2f\n", p / j }'
