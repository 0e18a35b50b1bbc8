#!/usr/bin/env bash
# Installs the Debian packages that building (and, with "test", testing, or
# with "demo", the sample machine of ./run.sh --demo) the tool kit needs.
# Packages already present are not asked for again, so a second run costs
# one dpkg query.
set -euo pipefail

# What building needs, and the system tools envprobe starts at run time.
build_pkgs=(build-essential cmake ninja-build pkg-config libxml2-dev file procps)
test_pkgs=(libgtest-dev libgmock-dev libbenchmark-dev libxml2-utils clang libclang-rt-dev
           file procps tar gzip ncompress util-linux ansible-core python3
           unixodbc odbc-mariadb mariadb-server mariadb-client strace hyperfine time ccache)
# The demo program is built from the test support library, which needs
# GoogleTest at build time (linked statically: nothing of it at run time),
# and it starts a real MariaDB server that the ODBC pass reaches through
# unixODBC and the MariaDB driver.
demo_pkgs=(libgtest-dev unixodbc odbc-mariadb mariadb-server mariadb-client util-linux)

want=("${build_pkgs[@]}")
case "${1:-}" in
  test) want+=("${test_pkgs[@]}") ;;
  demo) want+=("${demo_pkgs[@]}") ;;
esac

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Server packages (mariadb-server) would start a system server of their
  # own; the tests start theirs on private sockets, so no service may start
  # while installing.  The policy file is only ours when there was none.
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
    chmod 755 /usr/sbin/policy-rc.d
    trap 'rm -f /usr/sbin/policy-rc.d' EXIT
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
