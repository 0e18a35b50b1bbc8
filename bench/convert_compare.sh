#!/usr/bin/env bash
# Side by side with hyperfine, median ratio (ours / peer) and peak resident
# size of each:
#
#   convert-file   ConvertFileToUtf8 of a Latin-1 file (the convfile driver)
#                  against the system's iconv command on the same file;
#   lcs-document   a collector data file turned into its validated output
#                  document (the lcsdoc driver: write, convert, validate)
#                  against xmllint --stream --noout --valid on that document.
#
# Usage: bench/convert_compare.sh BUILD_DIR [WORKDIR]
#   BUILD_DIR  the build tree (bench/convfile, bench/lcsdoc and the
#              conversion library libiconv-64 beside the programs)
#   WORKDIR    scratch directory (default: a new one in /tmp)
# Sizes (environment): LATIN_MIB=100 MiB of Latin-1 text; RECORDS=1000000
#   records of 3 to 5 fields; RUNS=5.
set -euo pipefail

build=$(realpath "${1:?usage: convert_compare.sh BUILD_DIR [WORKDIR]}")
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=${2:-$(mktemp -d /tmp/convert_compare.XXXXXX)}
latin_mib=${LATIN_MIB:-100}
records=${RECORDS:-1000000}
runs=${RUNS:-5}
convfile=$build/bench/convfile
lcsdoc=$build/bench/lcsdoc
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }
command -v xmllint >/dev/null || { echo "xmllint is not installed" >&2; exit 1; }
iconv=$(command -v iconv)
xmllint=$(command -v xmllint)
mkdir -p "$work"
cd "$work"

make_data() {
  python3 - "$latin_mib" "$records" <<'PY'
import random, sys
mib, records = int(sys.argv[1]), int(sys.argv[2])
random.seed(7)
words = [b"caf\xe9", b"na\xefve", b"plain ascii text", b"12345", b"x", b"gr\xfc\xdfe aus K\xf6ln"]
with open("latin.txt", "wb") as out:
    size = 0
    while size < mib << 20:
        line = b" ".join(random.choice(words) for _ in range(8)) + b"\n"
        out.write(line)
        size += len(line)
with open("lcs.dat", "wb") as out:
    for i in range(records):
        fields = [random.choice(words) + b" %d" % i for _ in range(random.randint(3, 5))]
        out.write(b"\x02".join(fields) + b"\x01")
with open("lcs.hdr", "wb") as out:
    for n in range(1, 6):
        out.write(b"COL_NAME_%d=column %d\n" % (n, n))
open("lcs.log", "wb").close()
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
    --export-json "$name.json" -n "ours $name" "$ours" -n "peer $name" "$theirs" >&2
  eval "$prepare"; local rss_ours; rss_ours=$(peak_kib $ours)
  eval "$prepare"; local rss_theirs; rss_theirs=$(peak_kib $theirs)
  report+=("$(python3 - "$name.json" "$name" "$rss_ours" "$rss_theirs" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
ours, theirs = results[0]["median"], results[1]["median"]
print("%-13s ours %7.3f s  peer %7.3f s  ratio %5.2f  peak ours %7s KiB  peer %7s KiB"
      % (sys.argv[2], ours, theirs, ours / theirs, sys.argv[3], sys.argv[4]))
PY
)")
}

sizes="$latin_mib $records"
if [[ "$(cat sizes 2>/dev/null)" != "$sizes" ]]; then
  make_data
  echo "$sizes" > sizes
fi
# A workspace with the shipped DTDs.
rm -rf system data out && mkdir -p system/Dtd data out
cp "$source_dir"/lcm/data/Dtd/data_out.dtd "$source_dir"/lcm/data/Dtd/data_log.dtd system/Dtd/

compare convert-file "rm -f out.txt" "$convfile 6 latin.txt out.txt" \
  "$iconv -f ISO-8859-1 -t UTF-8 -o out.txt latin.txt"
cmp -s out.txt <("$iconv" -f ISO-8859-1 -t UTF-8 latin.txt) || { echo "convert-file: results differ" >&2; exit 1; }

# The peer validates the document ours wrote (and which ours validated too).
document=$("$lcsdoc" system data lcs.hdr lcs.dat lcs.log out 6)
mv "$document" document.xml
"$xmllint" --stream --noout --valid document.xml
compare lcs-document "rm -f out/*" "$lcsdoc $work/system $work/data lcs.hdr lcs.dat lcs.log out 6" \
  "$xmllint --stream --noout --valid document.xml"
printf '%s\n' "${report[@]}"
