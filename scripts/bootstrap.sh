#!/usr/bin/env bash
# Installs the Debian packages the build needs (when missing), then configures and builds.
#   BUILD_DIR   build folder (default: build)
#   BUILD_TYPE  CMake build type (default: RelWithDebInfo)
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  # build
  g++ cmake ninja-build pkg-config
  # run
  qt6-base-dev libsqlite3-dev libhidapi-dev libudev-dev libcurl4-openssl-dev libpulse-dev
  libxtst-dev libxi-dev libfftw3-dev fonts-wqy-microhei qt6-translations-l10n
  # tests, fuzzing, benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev xvfb xauth clang libclang-rt-14-dev
  pulseaudio pulseaudio-utils umockdev libumockdev-dev
  # the screen reader's view: the accessibility bus and its Python client, in a session bus
  dbus at-spi2-core python3-pyatspi
  # the window on Wayland, in a headless sway session
  sway grim qt6-wayland
  # the lighting server's test against the published Node client library
  nodejs
)

scripts/install-missing.sh "${PACKAGES[@]}"
# A nodejs that brings its own npm (as other distributions' builds do) conflicts with Debian's.
command -v npm >/dev/null || scripts/install-missing.sh npm

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
