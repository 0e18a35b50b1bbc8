#!/usr/bin/env bash
# Builds the tool kit and runs envprobe on this machine with the given
# arguments, e.g. ./run.sh -a
#
# ./run.sh --demo [ARGS...] prints instead envprobe's report of a sample
# machine that holds every product (envprobe -a -z 2 ARGS..., then the
# planner and SQL Server installations by request): a private mount and
# host-name namespace over this machine, with a real MariaDB server that the
# demo starts and stops.  Nothing of this machine changes.  It installs the
# demo's packages and builds in build-demo/, so the plain run's build stays
# free of the test packages.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/scripts/run_options.sh"

if [ "${1:-}" = --demo ]; then
  shift
  "$here/scripts/deps.sh" demo >&2
  cmake -S "$here" -B "$here/build-demo" -G Ninja "${run_options[@]}" -DOMBREL_TESTS=ON >/dev/null
  cmake --build "$here/build-demo" -j "$(nproc)" --target envprobe envprobe_demo >&2
  exec "$here/build-demo/tests/envprobe_demo" "$@"
fi

"$here/scripts/deps.sh" >&2
cmake -S "$here" -B "$here/build" -G Ninja "${run_options[@]}" >/dev/null
cmake --build "$here/build" -j "$(nproc)" --target envprobe >&2

# The report goes to standard output unchanged; its size is counted on the
# way, so that an empty report can be explained on standard error.
exec 3>&1
set +e
bytes=$("$here/build/envprobe" "$@" | tee /dev/fd/3 | wc -c)
status=$?
set -e
exec 3>&-
if [ "$status" -eq 0 ] && [ "$bytes" -eq 0 ]; then
  {
    echo "run.sh: envprobe found no Vorn environment and no database product on this machine, so its report is empty."
    echo "run.sh: ./run.sh --demo shows the report of a sample machine that holds every product."
  } >&2
fi
exit "$status"
