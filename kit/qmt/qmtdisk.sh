#!/bin/sh
# qmtdisk: shows the free space of the file system holding this installation
# and the space the installation and its reports take.
if [ "$1" = -V ]; then echo "qmtdisk qmtdisk 1.0 2026/12/12 query sh linux disk-usage"; exit 0; fi
cd "$(dirname "$0")" || exit 1
df -k . || exit 1
echo "installation: $(du -sk . | cut -f1) KB"
if [ -d html/output ]; then echo "reports:      $(du -sk html/output | cut -f1) KB"; fi
