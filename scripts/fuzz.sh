#!/usr/bin/env bash
# Fuzzes every target in fuzz/ in turn: the DSK loader and the floppy disk
# controller (fuzz/dsk_fdc.cpp), the SNA snapshot reader and writer
# (fuzz/sna.cpp), the tape readers of CDT/TZX, CSW and WAV files
# (fuzz/tape_cdt.cpp, tape_csw.cpp, tape_wav.cpp), the CDT writer of
# recordings (fuzz/tape_record.cpp), the ZIP archive reader
# (fuzz/zip_archive.cpp), the CPC Plus cartridge reader (fuzz/cpr.cpp),
# hostile programs on the CPC Plus's ASIC (fuzz/plus_program.cpp), the
# input recording reader (fuzz/recording.cpp), and
# the debugger's symbols files, typed addresses and the disassembler
# (fuzz/symbols.cpp).
#
#   scripts/fuzz.sh BUILDDIR [SECONDS]      (make fuzz; 60 s a target by default)
#
# BUILDDIR holds the libFuzzer build (-DZUNO_FUZZ=ON, clang, AddressSanitizer
# and UBSan). Each target writes its own seeds; the corpus grown from them is
# kept in BUILDDIR/fuzz-TARGET/corpus for the next run. Prints each target's
# executions and findings, and exits non-zero on any finding.
set -euo pipefail

build=${1:?usage: scripts/fuzz.sh BUILDDIR [SECONDS]}
seconds=${2:-60}
sources=$(cd "$(dirname "$0")/../fuzz" && ls ./*.cpp)

# The longest input a target is given: a snapshot with 128 KB of memory
# needs room, a cartridge two pages and more; disk images with operations
# do not.
max_len() {
  case "$1" in
    sna) echo 140000 ;;
    cpr) echo 40000 ;;
    *) echo 16384 ;;
  esac
}

failed=0
for source in $sources; do
  name=$(basename "$source" .cpp)
  target="$build/$name"
  work="$build/fuzz-$name"
  [ -x "$target" ] || { echo "fuzz: $target is not built (make fuzz builds it)" >&2; exit 2; }

  rm -rf "$work/seeds" "$work/findings"
  mkdir -p "$work/seeds" "$work/corpus" "$work/findings"
  ZUNO_FUZZ_SEEDS="$work/seeds" "$target"

  status=0
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$target" -max_total_time="$seconds" -max_len="$(max_len "$name")" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$work/findings/" \
      "$work/corpus" "$work/seeds" >"$work/log" 2>&1 || status=$?

  executions=$(awk '/stat::number_of_executed_units/ {print $2}' "$work/log" | tail -n 1)
  findings=$(find "$work/findings" -type f | wc -l)
  echo "fuzz $name: ${executions:-?} executions in ${seconds} s, ${findings} findings, corpus $(find "$work/corpus" -type f | wc -l) inputs"
  if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    grep -E 'ERROR|SUMMARY|runtime error|broken|#[0-9]+ 0x' "$work/log" | head -n 40 >&2 || true
    find "$work/findings" -type f -printf 'finding: %p\n' >&2
    echo "fuzz $name: FAILED (libFuzzer status $status, log in $work/log)" >&2
    failed=1
  fi
done
exit "$failed"
