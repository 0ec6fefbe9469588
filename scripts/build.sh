#!/usr/bin/env bash
# Installs what is missing, then configures and builds the Release tree in build/release.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DGK_BUILD_TESTS=OFF
cmake --build build/release --parallel "$(nproc)"
