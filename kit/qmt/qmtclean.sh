#!/bin/sh
# qmtclean: removes the collected reports from html/output.
if [ "$1" = -V ]; then echo "qmtclean qmtclean 1.0 2026/12/12 cleanup sh linux report-removal"; exit 0; fi
cd "$(dirname "$0")" || exit 1
[ -d html/output ] || { echo "no reports collected"; exit 0; }
count=$(ls html/output | wc -l)
rm -rf html/output/* || exit 1
echo "$count report file(s) removed"
