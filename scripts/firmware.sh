#!/usr/bin/env bash
# The CPC firmware is Amstrad's and is not shipped: the program reads
# ROM/cpc6128.rom and ROM/cpcados.rom from its working directory.
# When they are missing, link them from $ZUNO_ROMS if that is set.
set -eu
if [ -f ROM/cpc6128.rom ]; then exit 0; fi
if [ -n "${ZUNO_ROMS:-}" ] && [ -f "$ZUNO_ROMS/cpc6128.rom" ]; then
  mkdir -p ROM
  dir=$(cd "$ZUNO_ROMS" && pwd)
  for f in cpc6128.rom cpcados.rom; do
    [ -f "$dir/$f" ] && [ ! -e "ROM/$f" ] && ln -s "$dir/$f" "ROM/$f"
  done
  exit 0
fi
echo "ZUNO needs the CPC firmware: put Amstrad's cpc6128.rom and cpcados.rom into ROM/ (or set ZUNO_ROMS to the folder that holds them)." >&2
exit 1
