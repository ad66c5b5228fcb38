#!/usr/bin/env bash
# Installs the Debian packages ZUNO needs to build, test and run.
# Silent when everything is already there; uses apt-get as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  liballegro5-dev          # window, keyboard, mouse, joysticks, the overlay's font
  liballegro-dialog5-dev   # the desktop's file dialog and message box
  liballegro-audio5-dev    # sound output
  libgl1-mesa-dri          # OpenGL in software, for the window under Xvfb
  libpng-dev               # zuno-batch screenshots
  zlib1g-dev               # CSW v2 tapes (Z-RLE)
  libzip-dev               # disks, tapes and snapshots inside ZIP archives
  libavformat-dev libavcodec-dev libavutil-dev  # video recordings (FFV1 and PCM in Matroska)
  ffmpeg                   # ffmpeg and ffprobe: the video tests decode the recordings
  libgtest-dev googletest  # unit and end-to-end tests
  libbenchmark-dev         # make bench
  pasmo                    # assembles the Z80 test programs
  clang libclang-rt-14-dev # libFuzzer for make fuzz
  xvfb xdotool x11-apps x11-utils  # the program's own tests in a real X window
  openbox                  # a window manager for the full-screen and dialog tests
  libx11-dev               # ... which close the window as a window manager does
  pulseaudio pulseaudio-utils  # a null sound device and parec: the window's sound recorded in tests
  librsvg2-bin             # rsvg-convert: the PNG icons drawn from the SVG
  gzip                     # the manual pages and changelog, compressed
  dpkg-dev                 # dpkg-shlibdeps: the Debian package's library dependencies (make deb)
  lintian                  # checks the Debian package (make deb-check)
  desktop-file-utils       # desktop-file-validate: the desktop entry
  shared-mime-info         # update-mime-database: the MIME types' test
  libglib2.0-bin           # gio: asks the MIME database what a file is, in the tests
  man-db groff-base        # man: the manual pages checked for warnings
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "Missing packages (${missing[*]}) and neither root nor sudo is available." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
