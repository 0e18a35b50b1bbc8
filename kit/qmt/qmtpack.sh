#!/bin/sh
# qmtpack: packs the collected reports into reports_<time>.tar.gz in the
# installation directory, ready to be sent on.
if [ "$1" = -V ]; then echo "qmtpack qmtpack 1.0 2026/12/12 archive sh linux report-pack"; exit 0; fi
cd "$(dirname "$0")" || exit 1
if [ ! -d html/output ] || [ -z "$(ls html/output)" ]; then echo "qmtpack: no reports to pack" >&2; exit 1; fi
pack=reports_$(date +%Y%m%d%H%M%S).tar.gz
tar -czf "$pack" -C html output || exit 1
echo "reports packed into $pack"
