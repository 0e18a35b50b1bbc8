#!/bin/sh
# qmtscan: runs envprobe over every installation it finds on this machine and
# keeps the full report in html/output/scan_<time>.txt.  A report that
# envprobe could not write completely is not kept.
if [ "$1" = -V ]; then echo "qmtscan qmtscan 1.0 2026/12/12 report sh linux product-scan"; exit 0; fi
cd "$(dirname "$0")" || exit 1
mkdir -p html/output || exit 1
report=html/output/scan_$(date +%Y%m%d%H%M%S).txt
status=0
./envprobe -a >"$report" 2>"$report.err" || status=$?
if [ "$status" -eq 0 ]; then
  [ -s "$report.err" ] || rm -f "$report.err"
  echo "report written to $report"
else
  rm -f "$report"
  echo "qmtscan: envprobe failed with status $status, no report written; see $report.err" >&2
  exit 1
fi
