#!/usr/bin/env bash
# Builds the Debian package from the build folder and checks it with lintian (any error or
# warning fails), installs it with apt, validates the installed AppStream metadata and desktop
# entry, runs the installed programs from the PATH as a user would (the window on the simulated
# keyboard, saving a picture; brevantctl showing the settings), then removes the package and
# checks that nothing is left.
# Needs root (or sudo); installs the checkers it uses when they are missing. CI runs it after
# scripts/run-tests.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

scripts/install-missing.sh lintian appstream desktop-file-utils

echo "== Debian package"
rm -f "$BUILD_DIR"/brevant-driver_*.deb
cmake --build "$BUILD_DIR" --target package
deb=$(ls "$BUILD_DIR"/brevant-driver_*.deb)
dpkg-deb -I "$deb" | grep -E "^ (Package|Version|Depends):"

echo "== lintian"
lintian --fail-on error,warning "$deb"
echo "no errors or warnings"

echo "== The package's AppStream metadata with the files it names (the desktop entry)"
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
appstreamcli validate-tree --no-net --pedantic --strict "$unpacked"

metainfo=/usr/share/metainfo/io.github.brevant_driver.brevant_driver.metainfo.xml

echo "== Installing $deb"
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "./$deb"
for f in /usr/bin/brevant-driver /usr/bin/brevantctl /usr/lib/brevant-driver/device.xml \
         /usr/lib/brevant-driver/brevant-simkbd /usr/lib/udev/rules.d/70-brevant-keyboard.rules \
         /usr/share/applications/brevant-driver.desktop "$metainfo" \
         /usr/share/icons/hicolor/scalable/apps/brevant-driver.svg \
         /usr/share/man/man1/brevant-driver.1.gz /usr/share/man/man1/brevantctl.1.gz \
         /usr/share/doc/brevant-driver/copyright /usr/share/doc/brevant-driver/changelog.gz; do
  test -e "$f" || { echo "missing after install: $f"; exit 1; }
done

echo "== The installed AppStream metadata and desktop entry"
# Any error, warning or remark fails (pedantic hints are shown, not counted).
appstreamcli validate --no-net --pedantic --strict "$metainfo"
if ! desktop_report=$(desktop-file-validate /usr/share/applications/brevant-driver.desktop 2>&1) ||
   [ -n "$desktop_report" ]; then
  echo "$desktop_report"; echo "desktop-file-validate: the desktop entry is not clean"; exit 1
fi
echo "desktop entry valid"

echo "== The installed programs, from the PATH"
home=$(mktemp -d)
trap 'rm -rf "$unpacked" "$home"' EXIT
mkdir -m 700 "$home/runtime"
run() {
  env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home/runtime" \
      XDG_CONFIG_HOME="$home/config" XDG_DOCUMENTS_DIR="$home/Documents" "$@"
}
# The desktop entry's command.
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/brevant-driver.desktop)
run xvfb-run -a -s "-screen 0 1280x800x24" $exec_line --simulate --screenshot "$home/window.png"
test -s "$home/window.png" || { echo "no picture from the installed brevant-driver"; exit 1; }
run brevantctl --simulate settings show

echo "== Removing the package"
DEBIAN_FRONTEND=noninteractive $SUDO apt-get remove -y -qq brevant-driver
if dpkg-query -W -f='${Status}' brevant-driver 2>/dev/null | grep -q "install ok installed"; then
  echo "the package is still installed"; exit 1
fi
for f in /usr/bin/brevant-driver /usr/bin/brevantctl /usr/lib/brevant-driver \
         /usr/lib/udev/rules.d/70-brevant-keyboard.rules "$metainfo" /usr/share/doc/brevant-driver; do
  test ! -e "$f" || { echo "left after removal: $f"; exit 1; }
done
echo "package installed, run and removed cleanly"
