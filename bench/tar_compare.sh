#!/usr/bin/env bash
# Creates and extracts the same data sets with the kit's tar module (the
# krtar driver) and with GNU tar, side by side with hyperfine, and reports
# the median ratio (ours / GNU tar) and the peak resident size of each.
#
# Usage: bench/tar_compare.sh KRTAR [WORKDIR]
#   KRTAR    the built driver, e.g. build/bench/krtar
#   WORKDIR  scratch directory on a real disk (default: a new one in /tmp)
# Sizes (environment): BIG_FILES=1024 files of BIG_KIB=1024 KiB;
#   SMALL_DIRS=100 directories of SMALL_FILES=1000 files of 1 KiB; RUNS=5.
set -euo pipefail

krtar=$(realpath "${1:?usage: tar_compare.sh KRTAR [WORKDIR]}")
work=${2:-$(mktemp -d /tmp/tar_compare.XXXXXX)}
big_files=${BIG_FILES:-1024}
big_kib=${BIG_KIB:-1024}
small_dirs=${SMALL_DIRS:-100}
small_files=${SMALL_FILES:-1000}
runs=${RUNS:-5}
gnutar=$(command -v tar)
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }
mkdir -p "$work"
cd "$work"

make_data() {
  rm -rf big small
  mkdir -p big
  head -c $((big_kib * 1024)) /dev/urandom > big/seed
  for ((i = 0; i < big_files; i++)); do cp big/seed "big/f$i"; done
  rm big/seed
  python3 - "$small_dirs" "$small_files" <<'PY'
import os, sys
dirs, files = int(sys.argv[1]), int(sys.argv[2])
block = os.urandom(1024)
for d in range(dirs):
    os.makedirs("small/d%03d" % d)
    for f in range(files):
        with open("small/d%03d/f%04d" % (d, f), "wb") as out:
            out.write(block)
PY
}

# Peak resident size in KiB of one run of a command.
peak_kib() {
  /usr/bin/time -f '%M' -o rss.txt "$@" >/dev/null 2>&1 || true
  tail -1 rss.txt
}

report=()
compare() {  # name, prepare, ours, theirs
  local name=$1 prepare=$2 ours=$3 theirs=$4
  hyperfine --style basic --runs "$runs" --warmup 1 --prepare "$prepare" \
    --export-json "$name.json" -n "krtar $name" "$ours" -n "gnu tar $name" "$theirs" >&2
  # The commands are plain words, run without a shell so that the peak is
  # the archiver's own.
  eval "$prepare"; local rss_ours; rss_ours=$(peak_kib $ours)
  eval "$prepare"; local rss_theirs; rss_theirs=$(peak_kib $theirs)
  report+=("$(python3 - "$name.json" "$name" "$rss_ours" "$rss_theirs" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
ours, theirs = results[0]["median"], results[1]["median"]
print("%-14s ours %8.3f s  gnu %8.3f s  ratio %5.2f  peak ours %6s KiB  gnu %6s KiB"
      % (sys.argv[2], ours, theirs, ours / theirs, sys.argv[3], sys.argv[4]))
PY
)")
}

# Data sets left in WORKDIR by an earlier run with the same sizes are reused.
sizes="$big_files $big_kib $small_dirs $small_files"
if [[ "$(cat sizes 2>/dev/null)" != "$sizes" ]]; then
  make_data
  echo "$sizes" > sizes
fi
for set in big small; do
  # Both extract the same archive, written by GNU tar in the ustar layout.
  "$gnutar" --format=ustar -cf "$set-ref.tar" "$set"
  # Each run starts with no dirty pages left by the one before (sync, untimed).
  compare "create-$set" "rm -f out.tar && sync" "$krtar create out.tar $set" \
    "$gnutar --format=ustar -cf out.tar $set"
  compare "extract-$set" "rm -rf x && mkdir x && sync" "$krtar extract $set-ref.tar x" \
    "$gnutar -xf $set-ref.tar -C x"
done
printf '%s\n' "${report[@]}"
