#!/usr/bin/env bash
# Creates and extracts the same data sets with the kit's tar module (the
# krtar driver), GNU tar and bsdtar, and reports for each set the median
# times, the ratio of ours to the faster of the two peers (elapsed time, and
# processor time), and the peak resident size of each tool.
#
# The tools run interleaved: every round times each of the three once with
# hyperfine (one run per command, in an order that rotates from round to
# round), so that a slow spell of a shared machine falls on all of them.
#
# Usage: bench/tar_compare.sh KRTAR [WORKDIR]
#   KRTAR    the built driver, e.g. build/bench/krtar
#   WORKDIR  scratch directory on a real disk (default: a new one in /tmp)
# Sizes (environment): BIG_FILES=1024 files of BIG_KIB=1024 KiB;
#   SMALL_DIRS=100 directories of SMALL_FILES=1000 files of 1 KiB; RUNS=5.
# Needs hyperfine, bsdtar (Debian: libarchive-tools), GNU tar, GNU time and python3;
# INSTALL=1 installs the missing Debian packages with apt-get.
set -euo pipefail

krtar=$(realpath "${1:?usage: tar_compare.sh KRTAR [WORKDIR]}")
work=${2:-$(mktemp -d /tmp/tar_compare.XXXXXX)}
big_files=${BIG_FILES:-1024}
big_kib=${BIG_KIB:-1024}
small_dirs=${SMALL_DIRS:-100}
small_files=${SMALL_FILES:-1000}
runs=${RUNS:-5}

need=()
command -v hyperfine >/dev/null || need+=(hyperfine)
command -v bsdtar >/dev/null || need+=(libarchive-tools)
command -v python3 >/dev/null || need+=(python3)
[[ -x /usr/bin/time ]] || need+=(time)
if ((${#need[@]} > 0)); then
  if [[ "${INSTALL:-0}" != 1 ]]; then
    echo "missing: ${need[*]} (install them, or run with INSTALL=1)" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >&2
fi
gnutar=$(command -v tar)
bsdtar=$(command -v bsdtar)
"$gnutar" --version | head -1 | grep -q 'GNU tar' || { echo "$gnutar is not GNU tar" >&2; exit 1; }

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

# Peak resident size in KiB of one run of a command (plain words, run
# without a shell so that the peak is the archiver's own). GNU time forks a
# small process of its own: a child made by a larger program (a shell, an
# interpreter) would carry that program's peak across exec.
peak_kib() {
  /usr/bin/time -f '%M' -o rss.txt "$@" >/dev/null 2>&1 || true
  tail -1 rss.txt
}

report=()
compare() {  # name, prepare, krtar command, GNU tar command, bsdtar command
  local name=$1 prepare=$2
  local -a names=("krtar" "gnutar" "bsdtar") cmds=("$3" "$4" "$5")
  rm -f "$name".*.json
  # One untimed run of each warms the caches.
  for c in "${cmds[@]}"; do eval "$prepare"; eval "$c" >/dev/null 2>&1; done
  for ((r = 0; r < runs; r++)); do
    local -a args=()
    for ((k = 0; k < 3; k++)); do
      local i=$(((r + k) % 3))
      args+=(-n "${names[i]}" "${cmds[i]}")
    done
    hyperfine --style none --runs 1 --prepare "$prepare" \
      --export-json "$name.$r.json" "${args[@]}" >/dev/null
  done
  local rss=()
  for c in "${cmds[@]}"; do eval "$prepare"; rss+=("$(peak_kib $c)"); done
  report+=("$(python3 - "$name" "${rss[@]}" "$name".*.json <<'PY'
import json, statistics, sys
name, rss, files = sys.argv[1], sys.argv[2:5], sys.argv[5:]
times, cpu = {}, {}
for f in files:
    for r in json.load(open(f))["results"]:
        times.setdefault(r["command"], []).extend(r["times"])
        cpu.setdefault(r["command"], []).append(r["user"] + r["system"])
med = {k: statistics.median(v) for k, v in times.items()}
cpu = {k: statistics.median(v) for k, v in cpu.items()}
best = min(med["gnutar"], med["bsdtar"])
# Elapsed time decides; the processor time (user + system) is shown too, as
# it varies less when other work shares the machine.
print("%-14s krtar %7.3f s  gnutar %7.3f s  bsdtar %7.3f s  ratio %5.2f (vs gnu %5.2f, vs bsd %5.2f)"
      "  cpu ratio %5.2f  peak KiB krtar %s gnutar %s bsdtar %s"
      % (name, med["krtar"], med["gnutar"], med["bsdtar"], med["krtar"] / best,
         med["krtar"] / med["gnutar"], med["krtar"] / med["bsdtar"],
         cpu["krtar"] / min(cpu["gnutar"], cpu["bsdtar"]), *rss))
PY
)")
  echo "${report[-1]}" >&2
}

# Data sets left in WORKDIR by an earlier run with the same sizes are reused.
sizes="$big_files $big_kib $small_dirs $small_files"
if [[ "$(cat sizes 2>/dev/null)" != "$sizes" ]]; then
  make_data
  echo "$sizes" > sizes
fi
echo "sizes: $big_files x $big_kib KiB, $small_dirs x $small_files x 1 KiB; $runs rounds" >&2
for set in big small; do
  # All three extract the same archive, written by GNU tar in the ustar layout.
  "$gnutar" --format=ustar -cf "$set-ref.tar" "$set"
  # Each run starts with no dirty pages left by the one before (sync, untimed).
  compare "create-$set" "rm -f out.tar && sync" "$krtar create out.tar $set" \
    "$gnutar --format=ustar -cf out.tar $set" "$bsdtar --format=ustar -cf out.tar $set"
  compare "extract-$set" "rm -rf x && mkdir x && sync" "$krtar extract $set-ref.tar x" \
    "$gnutar -xf $set-ref.tar -C x" "$bsdtar -xf $set-ref.tar -C x"
done
printf '%s\n' "${report[@]}"
