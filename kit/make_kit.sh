#!/bin/sh
# Builds the delivered kit of the tool kit:
#
#   make_kit.sh <kit source dir> <output dir> <envprobe> <installer>
#
# <output dir>/delivery receives the archive in both packings
# (ombrel-kit.tar.gz and ombrel-kit.tar.Z), the installer and the kit's
# version.txt and disclaim.txt, which the installer reads from its current
# directory.  The archive holds the kit's files and a linux/ directory with
# the built programs.
set -eu
src=$1
out=$2
envprobe=$3
installer=$4

stage=$out/stage
delivery=$out/delivery
rm -rf "$stage" "$delivery"
mkdir -p "$stage/linux" "$stage/html" "$delivery"

cp "$src/version.txt" "$src/disclaim.txt" "$src/about.txt" "$src/server.sh" "$stage/"
cp "$src/html/"* "$stage/html/"
chmod 0555 "$stage/server.sh"
tar -cf "$stage/scan_qmt.tar" --owner=0 --group=0 --numeric-owner -C "$src" qmt
cp "$envprobe" "$installer" "$stage/linux/"

# The version file gets its second line (platform and check value) from the
# installer itself.
(cd "$stage" && "$installer" -y)

tar -cf "$out/ombrel-kit.tar" --owner=0 --group=0 --numeric-owner -C "$stage" \
  version.txt disclaim.txt about.txt server.sh scan_qmt.tar html linux
gzip -9 -n -c "$out/ombrel-kit.tar" >"$delivery/ombrel-kit.tar.gz"
compress -c "$out/ombrel-kit.tar" >"$delivery/ombrel-kit.tar.Z"
rm -f "$out/ombrel-kit.tar"
cp "$stage/version.txt" "$stage/disclaim.txt" "$installer" "$delivery/"
chmod 0644 "$delivery/version.txt"
