#!/usr/bin/env bash
# The window program natively on Wayland, tiled by sway: a headless sway session of the test's
# own (WLR_BACKENDS=headless, WLR_RENDERER=pixman) on a 1366×768 output, the program on the
# simulated keyboard with Qt's Wayland platform, its window tiled over the whole output, and a
# picture of the screen taken with grim (kept as sway-window.png in the output folder).
#   sway_session.sh PROGRAM_FOLDER OUTPUT_FOLDER
# sway does not run as root: as root, the test runs the session as the user "nobody", on a copy
# of the program folder that user can read.
set -euo pipefail
program_folder=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)

for tool in sway swaymsg grim python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done
if ! ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1; then
  echo "FAIL: Qt's Wayland platform (qt6-wayland) is not installed"; exit 1
fi

if [ "$(id -u)" = 0 ] && [ -z "${SWAY_SESSION_INNER:-}" ]; then
  work=$(mktemp -d /tmp/brevant-sway.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  cp -r "$program_folder" "$work/program"
  cp "$0" "$here/picture_check.py" "$work/"
  chown -R nobody "$work"
  chmod 755 "$work"
  status=0
  # The sanitizers' files may lie where that user cannot read; leaks are not this test's matter.
  runuser -u nobody -- env -u LSAN_OPTIONS ASAN_OPTIONS=detect_leaks=0 SWAY_SESSION_INNER=1 \
    bash "$work/sway_session.sh" \
    "$work/program" "$work/out" || status=$?
  mkdir -p "$out"
  cp "$work/out/"* "$out/" 2>/dev/null || true
  exit $status
fi

mkdir -p "$out"
runtime=$(mktemp -d /tmp/brevant-sway-run.XXXXXX)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime HOME=$runtime XDG_CONFIG_HOME=$runtime/config
export WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1
unset DISPLAY WAYLAND_DISPLAY
printf 'output HEADLESS-1 resolution 1366x768\ndefault_border none\n' > "$runtime/sway.conf"
sway -c "$runtime/sway.conf" > "$out/sway.log" 2>&1 &
sway_pid=$!
program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  kill "$sway_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$runtime"
}
trap cleanup EXIT

socket=
for _ in $(seq 100); do
  socket=$(cd "$runtime" && ls wayland-[0-9] 2>/dev/null | head -1) || true
  [ -n "$socket" ] && break
  sleep 0.1
done
[ -n "$socket" ] || { echo "FAIL: sway did not start"; cat "$out/sway.log"; exit 1; }
export WAYLAND_DISPLAY=$socket
export SWAYSOCK=$(ls "$runtime"/sway-ipc.*.sock)

QT_QPA_PLATFORM=wayland "$program_folder/brevant-driver" --simulate > "$out/program.log" 2>&1 &
program_pid=$!

# The main window is tiled over the whole output (the simulated keyboard's window floats).
tiled=
for _ in $(seq 200); do
  if ! kill -0 "$program_pid" 2>/dev/null; then
    echo "FAIL: the program ended on Wayland"; cat "$out/program.log"; exit 1
  fi
  tiled=$(swaymsg -t get_tree 2>/dev/null | python3 -c '
import json, sys
def views(node):
    yield node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from views(child)
for view in views(json.load(sys.stdin)):
    if view.get("name") == "Brevant Driver" and view.get("pid"):
        r = view["rect"]
        print(r["width"], r["height"], view.get("type"))
' || true)
  [ -n "$tiled" ] && break
  sleep 0.1
done
[ -n "$tiled" ] || { echo "FAIL: no Brevant Driver window in sway's tree"; exit 1; }
echo "sway tiles the main window at: $tiled"
read -r width height kind <<<"$tiled"
if [ "$kind" != con ] || [ "$width" -ne 1366 ] || [ "$height" -ne 768 ]; then
  echo "FAIL: the main window is not tiled over the 1366x768 output"; exit 1
fi

sleep 3  # the keyboard window opens on the simulated keyboard
grim -t ppm "$out/sway-window.ppm"
python3 "$here/picture_check.py" "$out/sway-window.ppm"
rm -f "$out/sway-window.ppm"
grep -q "opened 3EB5:" "$out/program.log" || {
  echo "FAIL: the program did not open the simulated keyboard"; cat "$out/program.log"; exit 1; }
echo "PASS"
