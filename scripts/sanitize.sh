#!/usr/bin/env bash
# Builds the suite with AddressSanitizer and UndefinedBehaviorSanitizer (or the sanitizers given as
# the first argument, e.g. "thread") in build/sanitize-<name> and runs it. scripts/test.sh runs both.
set -euo pipefail
cd "$(dirname "$0")/.."

sanitizers="${1:-address,undefined}"
dir="build/sanitize-${sanitizers//,/-}"

scripts/deps.sh

# Left out of the thread run, each for a stated reason (the plain and address runs keep them):
#  - the two editor tests that render through OpenGL: Mesa's llvmpipe driver is not instrumented
#    and its own locks show as lock-order inversions;
#  - the product editor's pictures of a whole learning run: under the thread sanitizer the loop
#    takes longer to learn than any time-out (the stress test EditsWhileTheLoopPlaysAndTheFramesAreRebuilt
#    runs the editor against the playing loop there).
excluded=""
if [ "$sanitizers" = "thread" ]; then
    excluded="EditorWindow.RendersThroughOpenGLUnderADisplay|ParameterEditorPanel.OpensFromTheSliderMenuAndMapsTheMonitorsSelection|GrooveKiln_Editor.PagesSeenWhileTheLoopPlays"
fi

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGK_BUILD_TESTS=ON -DGK_SANITIZE="$sanitizers" \
      -DGK_TEST_EXCLUDE="$excluded"
cmake --build "$dir" --parallel "$(nproc)"

# The crash-handler tests raise real signals in forked children: leave them to our handler.
signals="handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0"
export ASAN_OPTIONS="$signals:detect_leaks=0"
export TSAN_OPTIONS="$signals:suppressions=$PWD/scripts/tsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$PWD/scripts/ubsan.supp"

export GK_TEST_PRIVATE_DISPLAY=1 # an X server per test process, as scripts/test.sh runs them
xvfb-run --auto-servernum ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)"
