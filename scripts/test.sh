#!/usr/bin/env bash
# Installs what is missing, builds build/test (with the VST3 and LV2 bundles) and runs the whole
# suite with CTest under a virtual display (component tests need one), checks the bundles as hosts
# do (scripts/host-checks.sh: pluginval and a JUCE VST3 host on the VST3; lv2ls, lv2info and a
# real LV2 host on the LV2; the demo loop through both), then runs the suite under AddressSanitizer with UndefinedBehaviorSanitizer and under
# ThreadSanitizer (the race tests only prove anything there). Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGK_BUILD_TESTS=ON -DGK_BUILD_PLUGIN=ON
cmake --build build/test --parallel "$(nproc)"

# The Release tree with the benchmarks must build warning-free too (GCC warns differently at -O3);
# the suite itself runs in the Debug and sanitizer trees.
cmake -S . -B build/test-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DGK_BUILD_TESTS=OFF -DGK_BUILD_BENCHMARKS=ON
cmake --build build/test-release --parallel "$(nproc)"
echo "== built both trees after ${SECONDS}s"

jobs="$(nproc)"
# Each test process also starts an X server of its own (the tests' main does), so parallel
# interface tests never take each other's focus or pointer.
export GK_TEST_PRIVATE_DISPLAY=1
xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24" \
    ctest --test-dir build/test --output-on-failure --parallel "$jobs" --timeout 300

echo "== suite done after ${SECONDS}s"

scripts/host-checks.sh build/test
echo "== host checks done after ${SECONDS}s"

# The sanitizer runs build only the test tree.
scripts/sanitize.sh address,undefined
echo "== address and undefined-behaviour run done after ${SECONDS}s"
scripts/sanitize.sh thread
echo "== thread run done after ${SECONDS}s"
