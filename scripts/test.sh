#!/usr/bin/env bash
# Builds qvel twice (normal with gcc, and with clang, ASan/UBSan and the
# fuzz targets) and runs every test in both.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# The sanitizer build is clang's, with the fuzz targets (each a short CTest
# run). A build-asan left by an older gcc build is
# made afresh: a build directory keeps the compiler it was made with.
asan=build-asan
if [ -f "$asan/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:FILEPATH=.*clang++' "$asan/CMakeCache.txt"; then
  rm -rf "$asan"
fi
CC=clang CXX=clang++ cmake -S . -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQVEL_SANITIZE=ON \
  -DQVEL_FUZZ=ON -DQVEL_BENCH=OFF >/dev/null
cmake --build "$asan" -j "$jobs"
# The fuzz targets run after the other tests, all at once: beside them the
# end-to-end tests' callers would wait on a machine with every core busy.
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$asan" --output-on-failure -j "$jobs" -LE fuzz
ctest --test-dir "$asan" --output-on-failure -j "$jobs" -L fuzz
