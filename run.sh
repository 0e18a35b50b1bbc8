#!/usr/bin/env bash
# Builds the tool kit and runs envprobe on this machine with the given
# arguments, e.g. ./run.sh -a
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/deps.sh" >&2
. "$here/scripts/run_options.sh"
cmake -S "$here" -B "$here/build" -G Ninja "${run_options[@]}" >/dev/null
cmake --build "$here/build" -j "$(nproc)" --target envprobe >&2
exec "$here/build/envprobe" "$@"
