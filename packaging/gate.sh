#!/usr/bin/env bash
# Runs a package test only when asked for: they build the package, need root
# and the network, and take minutes, so a plain `ctest` (or one that names
# its own label filter) skips them. `ctest --preset package` asks, by
# setting KETTLOR_PACKAGE_TESTS=1.
#
# usage: gate.sh <command> [args...]
if [ "${KETTLOR_PACKAGE_TESTS:-}" != 1 ]; then
    echo "a package test: runs with ctest --preset package (or KETTLOR_PACKAGE_TESTS=1); skipping"
    exit 77
fi
exec "$@"
