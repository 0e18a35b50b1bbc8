#!/bin/sh
# qmtinfo: shows the product, version and directory of this installation.
if [ "$1" = -V ]; then echo "qmtinfo qmtinfo 1.0 2026/12/12 query sh linux installation-info"; exit 0; fi
cd "$(dirname "$0")" || exit 1
if [ ! -r version.txt ]; then echo "qmtinfo: version.txt not readable" >&2; exit 1; fi
echo "installation: $(pwd)"
echo "product:      $(head -n 1 version.txt)"
echo "host:         $(uname -n) ($(uname -s) $(uname -r))"
