#!/bin/sh
# qmtlist: lists the reports collected in html/output.
if [ "$1" = -V ]; then echo "qmtlist qmtlist 1.0 2026/12/12 query sh linux report-list"; exit 0; fi
cd "$(dirname "$0")" || exit 1
if [ ! -d html/output ] || [ -z "$(ls html/output)" ]; then echo "no reports collected"; exit 0; fi
ls -l html/output
