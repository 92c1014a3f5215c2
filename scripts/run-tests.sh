#!/usr/bin/env bash
# Sets everything up and runs every test: a build of the fuzz targets with clang, the threaded
# tests under ThreadSanitizer, the whole suite built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the whole suite with ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh

if compgen -G "fuzz/*_fuzz.cpp" >/dev/null; then
  echo "== Fuzz targets (clang, libFuzzer)"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBREVANT_BUILD_FUZZ=ON -DBREVANT_BUILD_TESTS=OFF -DBREVANT_BUILD_BENCH=OFF \
    -DBREVANT_BUILD_GUI=OFF >/dev/null
  cmake --build build-fuzz -j"$(nproc)"
fi

echo "== Threaded tests under ThreadSanitizer (the core, the widget toolkit and the windows)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVANT_TSAN=ON \
  -DBREVANT_BUILD_BENCH=OFF -DBREVANT_BUILD_GUI=ON >/dev/null
cmake --build build-tsan -j"$(nproc)"
# Qt is not built with ThreadSanitizer; scripts/tsan.supp drops the reports its hidden locks cause.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -L threads -j"$(nproc)"

echo "== All tests under AddressSanitizer and UndefinedBehaviorSanitizer (clang)"
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBREVANT_ASAN=ON -DBREVANT_BUILD_BENCH=OFF -DBREVANT_BUILD_GUI=ON >/dev/null
cmake --build build-asan -j"$(nproc)"
# Only the known leak inside libdbus is suppressed (scripts/lsan.supp).
ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp" \
  ctest --test-dir build-asan --output-on-failure -j"$(nproc)"

echo "== All tests"
ctest --test-dir build --output-on-failure -j"$(nproc)"
