#!/usr/bin/env bash
# Builds qvel and runs it on a scratch copy of the demo installation.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
packages=(build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev
          libbenchmark-dev libsodium-dev libssh-dev libncurses-dev lrzsz python3 telnet)
scripts/install-deps.sh "${packages[@]}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
rm -rf run/demo
mkdir -p run
cp -r demo run/demo
cd run/demo
exec "$top/build/qvel" "$@"
