#!/bin/sh
# Installs the LCM library into a temporary prefix, builds the C round-trip
# program against the installed header with the C compiler and pkg-config,
# runs it, and checks the library's dynamic symbols: exactly the operations
# the header declares, and every one of them used by the program.
#
#   run_roundtrip.sh <build dir> <source dir> <C compiler> [compiler flags...]
set -eu
build=$1
src=$2
cc=$3
shift 3

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
export PKG_CONFIG_PATH="$tmp/prefix/lib/pkgconfig"
libdir=$(pkg-config --variable=libdir ombrel-lcm)
# shellcheck disable=SC2046
"$cc" -std=c11 -Wall -Wextra -Werror -pedantic "$@" -o "$tmp/roundtrip" "$src/tests/capi/roundtrip.c" \
  $(pkg-config --cflags --libs ombrel-lcm) -Wl,-rpath,"$libdir"

# The workspace starts with the shipped DTDs and relation files.
mkdir -p "$tmp/work/sys"
cp -R "$src/lcm/data/Dtd" "$src/lcm/data/Relations" "$tmp/work/sys/"
"$tmp/roundtrip" "$tmp/work"

# The header's operations, the library's defined symbols, and the library
# symbols the program uses.
sed -n 's/^OMBREL_LCM_API [^(]*[ *]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' \
  "$tmp/prefix/include/ombrel/lcm.h" | sort >"$tmp/declared"
nm -D --defined-only "$libdir/libombrel-lcm.so" | awk '$2 != "A" {print $3}' | sed 's/@.*//' | sort >"$tmp/exported"
nm -u "$tmp/roundtrip" | awk '{print $2}' | sed 's/@.*//' | sort -u >"$tmp/used"

status=0
if [ "$(wc -l <"$tmp/declared")" -lt 60 ]; then
  echo "too few operations read from the header"; status=1
fi
if ! cmp -s "$tmp/declared" "$tmp/exported"; then
  echo "exported symbols differ from the header's operations (< header, > library):"
  diff "$tmp/declared" "$tmp/exported" || true
  status=1
fi
if grep '^_Z' "$tmp/exported"; then
  echo "C++ symbols exported"; status=1
fi
unused=$(comm -23 "$tmp/declared" "$tmp/used")
if [ -n "$unused" ]; then
  echo "operations the round trip never calls:"; echo "$unused"; status=1
fi
exit $status
