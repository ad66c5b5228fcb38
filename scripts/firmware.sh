#!/usr/bin/env bash
# The CPC firmware is Amstrad's and is not shipped: the program reads
# ROM/cpc464.rom, ROM/cpc664.rom, ROM/cpc6128.rom and ROM/cpcados.rom from its
# working directory (each model needs its own file, see README.md). The files
# missing there are linked from $ZUNO_ROMS when that is set.
set -eu
files="cpc464.rom cpc664.rom cpc6128.rom cpcados.rom"
if [ -n "${ZUNO_ROMS:-}" ] && [ -d "$ZUNO_ROMS" ]; then
  mkdir -p ROM
  dir=$(cd "$ZUNO_ROMS" && pwd)
  for f in $files; do
    if [ -f "$dir/$f" ] && [ ! -e "ROM/$f" ]; then ln -s "$dir/$f" "ROM/$f"; fi
  done
fi
for f in $files; do
  if [ -f "ROM/$f" ]; then exit 0; fi
done
echo "ZUNO needs the CPC firmware: put Amstrad's cpc6128.rom and cpcados.rom (cpc464.rom, cpc664.rom for those models) into ROM/ (or set ZUNO_ROMS to the folder that holds them)." >&2
exit 1
