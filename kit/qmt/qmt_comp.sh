#!/bin/sh
# Compiles the tool programs of the kit: every tool source qmt*.sh of this
# directory is checked by the shell's parser and, when it is sound, installed
# without its suffix into the installation directory (the parent) with mode
# 0555.  Fails when a source does not parse or cannot be installed.
cd "$(dirname "$0")" || exit 1
status=0
found=0
for source in qmt*.sh; do
  [ -f "$source" ] || continue
  [ "$source" = qmt_comp.sh ] && continue
  found=1
  tool=${source%.sh}
  if ! sh -n "$source"; then
    echo "qmt_comp.sh: $source does not compile" >&2
    status=1
    continue
  fi
  rm -f "../$tool"
  if ! cp "$source" "../$tool" || ! chmod 0555 "../$tool"; then
    echo "qmt_comp.sh: cannot install $tool" >&2
    status=1
  fi
done
if [ $found = 0 ]; then
  echo "qmt_comp.sh: no tool sources found" >&2
  status=1
fi
exit $status
