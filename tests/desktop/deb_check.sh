#!/usr/bin/env bash
# Checks the Debian package `make deb` made (make deb-check; CI runs it):
# its control fields, that its file list holds what the README's
# "Installing" section promises under /usr, lintian (an error fails, the
# warnings are shown) and desktop-file-validate on the entry it carries.
#   tests/desktop/deb_check.sh FOLDER-HOLDING-THE-DEB
set -euo pipefail
folder="${1:?usage: deb_check.sh FOLDER}"

for tool in dpkg-deb lintian desktop-file-validate; do
  if ! command -v "$tool" >/dev/null; then
    echo "deb-check: $tool is missing: run scripts/install-deps.sh (make deps)" >&2
    exit 1
  fi
done

shopt -s nullglob
debs=("$folder"/zuno_*.deb)
if [ ${#debs[@]} -ne 1 ]; then
  echo "deb-check: expected one zuno_*.deb in $folder, found ${#debs[@]}: run make deb" >&2
  exit 1
fi
deb="${debs[0]}"
echo "=== deb-check: $deb ==="
failed=0
fail() { echo "deb-check: $*" >&2; failed=1; }

# The control fields.
[ "$(dpkg-deb -f "$deb" Package)" = zuno ] || fail "the package is not named zuno"
[ "$(dpkg-deb -f "$deb" Section)" = otherosfs ] || fail "the section is not otherosfs (Debian's for emulators)"
depends="$(dpkg-deb -f "$deb" Depends)"
case "$depends" in
  *libc6*) ;;
  *) fail "Depends does not name the libraries (dpkg-shlibdeps): '$depends'" ;;
esac
echo "Depends: $depends"

# The file list.
listing="$(dpkg-deb -c "$deb" | awk '{print $NF}')"
expected=(
  ./usr/bin/zuno ./usr/bin/zuno-batch
  ./usr/share/man/man1/zuno.1.gz ./usr/share/man/man1/zuno-batch.1.gz
  ./usr/share/applications/zuno.desktop
  ./usr/share/icons/hicolor/scalable/apps/zuno.svg
  ./usr/share/mime/packages/zuno.xml
  ./usr/share/doc/zuno/README.md ./usr/share/doc/zuno/copyright ./usr/share/doc/zuno/changelog.gz
)
for size in 16 32 48 64 128 256; do expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/zuno.png"); done
for path in "${expected[@]}"; do
  grep -qxF "$path" <<<"$listing" || fail "the package lacks $path"
done
echo "file list: ${#expected[@]} files found"

# lintian: errors fail, warnings and the rest are shown.
echo "--- lintian ---"
if ! lintian --fail-on error --display-level '>=info' "$deb"; then fail "lintian reports errors"; fi

# The desktop entry as packaged.
unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
echo "--- desktop-file-validate ---"
desktop-file-validate "$unpacked/usr/share/applications/zuno.desktop" || fail "desktop-file-validate reports errors"

if [ $failed -ne 0 ]; then
  echo "deb-check: FAILED" >&2
  exit 1
fi
echo "deb-check: the package is good"
