#!/bin/sh
# Builds the delivered kit of the tool kit:
#
#   make_kit.sh <kit source dir> <output dir> <envprobe> <installer> <workspace data dir> <envprobe-facts>
#               <conversion library> <LCM library prefix>
#
# <output dir>/delivery receives the archive in both packings
# (ombrel-kit.tar.gz and ombrel-kit.tar.Z), the installer and the kit's
# version.txt and disclaim.txt, which the installer reads from its current
# directory.  The archive holds the kit's files, a linux/ directory with
# the built programs, the conversion library libiconv-64 that envprobe loads
# from its own directory and the Ansible local fact ombrel.fact (which runs
# envprobe-facts from the directory it is installed in), and a workspace/
# directory with the installation data
# of the LCM workspace (relation files and their DTDs, in the workspace's
# own Dtd/ and Relations/ layout).  An lcm/ directory holds the LCM library
# for C programs as it was installed into <LCM library prefix>: lib/ with
# libombrel-lcm.so and pkgconfig/ombrel-lcm.pc, include/ombrel/lcm.h.
set -eu
src=$1
out=$2
envprobe=$3
installer=$4
workspace=$5
facts=$6
iconv=$7
lcmprefix=$8

stage=$out/stage
delivery=$out/delivery
rm -rf "$stage" "$delivery"
mkdir -p "$stage/linux" "$stage/html" "$stage/workspace/Dtd" "$stage/workspace/Relations" "$delivery"

cp "$src/version.txt" "$src/disclaim.txt" "$src/about.txt" "$src/server.sh" "$src/config.txt" "$stage/"
cp "$src/html/"* "$stage/html/"
chmod 0555 "$stage/server.sh"
tar -cf "$stage/scan_qmt.tar" --owner=0 --group=0 --numeric-owner -C "$src" qmt
cp "$envprobe" "$installer" "$facts" "$src/ombrel.fact" "$stage/linux/"
chmod 0555 "$stage/linux/ombrel.fact"
cp "$iconv" "$stage/linux/libiconv-64"
chmod 0555 "$stage/linux/libiconv-64"
# The installer accepts no symbolic links in the archive: the library goes
# in as real files under the two names a C program needs, the link-time name
# and the run-time name (its soname).
mkdir -p "$stage/lcm"
cp -R "$lcmprefix/include" "$stage/lcm/"
mkdir -p "$stage/lcm/lib/pkgconfig"
cp "$lcmprefix/lib/pkgconfig/ombrel-lcm.pc" "$stage/lcm/lib/pkgconfig/"
cp -L "$lcmprefix/lib/libombrel-lcm.so" "$stage/lcm/lib/libombrel-lcm.so"
cp -L "$lcmprefix/lib/libombrel-lcm.so.1" "$stage/lcm/lib/libombrel-lcm.so.1"
cp "$workspace/Dtd/"*.dtd "$stage/workspace/Dtd/"
cp "$workspace/Relations/"*.xml "$stage/workspace/Relations/"
chmod 0644 "$stage/workspace/Dtd/"* "$stage/workspace/Relations/"*

# The version file gets its second line (platform and check value) from the
# installer itself.
(cd "$stage" && "$installer" -y)

tar -cf "$out/ombrel-kit.tar" --owner=0 --group=0 --numeric-owner -C "$stage" \
  version.txt disclaim.txt about.txt server.sh config.txt scan_qmt.tar html linux workspace lcm
gzip -9 -n -c "$out/ombrel-kit.tar" >"$delivery/ombrel-kit.tar.gz"
compress -c "$out/ombrel-kit.tar" >"$delivery/ombrel-kit.tar.Z"
rm -f "$out/ombrel-kit.tar"
cp "$stage/version.txt" "$stage/disclaim.txt" "$installer" "$delivery/"
chmod 0644 "$delivery/version.txt"
