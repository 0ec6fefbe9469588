#!/usr/bin/env bash
# Installs what is missing, builds build/test (with the VST3 and LV2 bundles and the benchmarks)
# and runs the whole suite with CTest under a virtual display (component tests need one), checks
# the bundles as hosts do (scripts/host-checks.sh: pluginval and a JUCE VST3 host on the VST3;
# lv2ls, lv2info and a real LV2 host on the LV2; the demo loop through both; both bundles in Ardour
# headless and the LV2 in jalv, scripts/daw-checks.sh), then runs the suite
# under AddressSanitizer with UndefinedBehaviorSanitizer, and the tests that start threads under
# ThreadSanitizer (the race tests only prove anything there). Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

# The benchmarks are built here too, so that they keep building (scripts/build.sh builds the Release
# tree; the benchmarks are measured there).
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGK_BUILD_TESTS=ON -DGK_BUILD_PLUGIN=ON \
      -DGK_BUILD_BENCHMARKS=ON
cmake --build build/test --parallel "$(nproc)"
echo "== built after ${SECONDS}s"

jobs="$(nproc)"
# Each test process also starts an X server of its own (the tests' main does), so parallel
# interface tests never take each other's focus or pointer.
export GK_TEST_PRIVATE_DISPLAY=1
xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24" \
    ctest --test-dir build/test --output-on-failure --parallel "$jobs"

echo "== suite done after ${SECONDS}s"

scripts/host-checks.sh build/test
echo "== host checks done after ${SECONDS}s"

# The sanitizer runs build only the test tree.
scripts/sanitize.sh address,undefined
echo "== address and undefined-behaviour run done after ${SECONDS}s"
scripts/sanitize.sh thread
echo "== thread run done after ${SECONDS}s"
