#!/usr/bin/env bash
# The portable zip of a staged folder, the same bytes from the same files:
# the names sorted, no directory entries, no extra fields (zip -X: no Unix
# owners or extended times), the files' times as DOS times in UTC. The
# files' times and modes are the staging's (cmake/Windows.cmake).
#
# usage: zip.sh <archive.zip> <folder>     (run in the folder's parent)
set -euo pipefail

zip=$1
folder=$2
command -v zip >/dev/null || { echo "zip.sh: zip is not installed (apt-get install zip)" >&2; exit 1; }

rm -f "$zip"
# One name a line, as zip -@ reads them: the staged names hold no newline.
find "$folder" -type f | LC_ALL=C sort | TZ=UTC zip -q -X -D -9 -@ "$zip"
