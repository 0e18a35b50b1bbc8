#!/bin/sh
# Cost of envprobe per VSE + Oracle home pair on a fake machine.
#
#   bench/envprobe_scale.sh ENVPROBE [ENVPROBE ...]   (as root; N from $SIZES)
#
# For each N of $SIZES (default "1 10 100 300") a fixture tree is built with
# N VSEs, N Oracle homes (each named by oratab and by its VSE's tabledef)
# and 2N Oracle data sources in odbc.ini (one reaching the home's instance,
# one a remote alias).  Every envprobe given is then run as
# "envprobe -a -z 2" inside a private mount namespace where the tree is
# shown at /etc/oratab and /usr/adm/vselist; nothing outside the namespace
# changes.  Printed per binary and N: mean wall time (hyperfine), ms per
# pair, and peak resident size (/usr/bin/time -v).
set -eu

[ "$#" -ge 1 ] || { echo "usage: $0 ENVPROBE [ENVPROBE ...]" >&2; exit 2; }
SIZES=${SIZES:-"1 10 100 300"}
RUNS=${RUNS:-10}
for tool in hyperfine unshare /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/envprobe_scale.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
host=$(hostname)

build_tree() {  # N DIR
  n=$1 d=$2
  mkdir -p "$d"
  : >"$d/driver.so"
  : >"$d/oratab"
  : >"$d/vselist"
  {
    echo "[ODBC Data Sources]"
    i=1
    while [ "$i" -le "$n" ]; do
      echo "local$i = Oracle 19 ODBC driver"
      echo "remote$i = Oracle 19 ODBC driver"
      i=$((i + 1))
    done
    i=1
    while [ "$i" -le "$n" ]; do
      printf '\n[local%s]\nDriver = %s\nDB = LOC%s\n' "$i" "$d/driver.so" "$i"
      printf '\n[remote%s]\nDriver = %s\nDB = REM%s.WORLD\n' "$i" "$d/driver.so" "$i"
      i=$((i + 1))
    done
  } >"$d/odbc.ini"
  i=1
  while [ "$i" -le "$n" ]; do
    home=$d/ora$i vse=$d/vse$i
    mkdir -p "$home/bin" "$home/lib" "$home/dbs" "$home/network/admin" "$home/orainst" \
      "$vse/bin" "$vse/lib/user"
    : >"$home/bin/sqlplus"
    : >"$home/dbs/initSID$i.ora"
    echo "oracle rdbms 1 rdbms \"19.3.0.0.0\"" >"$home/orainst/unix.rgs"
    cat >"$home/network/admin/tnsnames.ora" <<EOF
LOC$i = (DESCRIPTION = (ADDRESS = (PROTOCOL = TCP)(HOST = $host)(PORT = 1521))
  (CONNECT_DATA = (SID = SID$i)))
REM$i.WORLD = (DESCRIPTION = (ADDRESS = (PROTOCOL = TCP)(HOST = far$i)(PORT = 1521))
  (CONNECT_DATA = (SERVICE_NAME = R$i)))
EOF
    for f in tss6.2 licence6.2 tss_c6.2 tss_locale6.2; do : >"$vse/lib/$f"; done
    echo "*:*:oracle(ORACLE_HOME=$home):" >"$vse/lib/tabledef6.2"
    printf '#!/bin/sh\n' >"$vse/bin/kvquery6.2"
    printf '#!/bin/sh\n' >"$vse/bin/vshell6.2"
    chmod 755 "$vse/bin/kvquery6.2" "$vse/bin/vshell6.2"
    echo "SID$i:$home:N" >>"$d/oratab"
    echo "$vse" >>"$d/vselist"
    i=$((i + 1))
  done
}

# Runs inside the namespace: shows the tree at the system paths, then times.
measure() {  # DIR N ENVPROBE...
  d=$1 n=$2
  shift 2
  # /usr/adm and /etc/oratab may not exist: overlays whose upper layers
  # live in the tree receive them.
  for top in usr etc; do
    mkdir -p "$d/up-$top" "$d/wk-$top"
    mount -t overlay overlay -o "lowerdir=/$top,upperdir=$d/up-$top,workdir=$d/wk-$top" "/$top"
  done
  mkdir -p /usr/adm
  cp "$d/vselist" /usr/adm/vselist
  cp "$d/oratab" /etc/oratab
  for hidden in /var/opt/oracle/oratab /etc/oraInst.loc /var/opt/oracle/oraInst.loc; do
    [ -e "$hidden" ] && mount --bind /dev/null "$hidden"
  done
  export ODBCINI="$d/odbc.ini" HOME="$d"
  cd "$d"
  for probe in "$@"; do
    hyperfine -N --warmup 2 --runs "$RUNS" --export-json "$d/t.json" "$probe -a -z 2" >/dev/null 2>&1
    mean=$(sed -n 's/.*"mean": *\([0-9.e-]*\).*/\1/p' "$d/t.json" | head -n 1)
    /usr/bin/time -v "$probe" -a -z 2 >/dev/null 2>"$d/rss"
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): *//p' "$d/rss")
    awk -v p="$probe" -v n="$n" -v m="$mean" -v r="$rss" \
      'BEGIN { printf "%-40s N=%-4d total %9.2f ms  %7.3f ms/pair  peak RSS %6d kB\n", p, n, m * 1000, m * 1000 / n, r }'
  done
}

if [ "${1:-}" = "--inside" ]; then
  shift
  measure "$@"
  exit 0
fi

# Every binary must exist before the trees are built.
probes=""
for probe in "$@"; do
  [ -x "$probe" ] || { echo "$0: $probe is not executable" >&2; exit 2; }
  probes="$probes $(cd "$(dirname "$probe")" && pwd)/$(basename "$probe")"
done
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
for n in $SIZES; do
  tree=$work/n$n
  build_tree "$n" "$tree"
  # shellcheck disable=SC2086
  unshare -m --propagation private sh "$self" --inside "$tree" "$n" $probes
done
