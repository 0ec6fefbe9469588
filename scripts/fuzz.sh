#!/usr/bin/env bash
# Runs the suite's fuzz tests for longer, on demand (not part of scripts/test.sh): the host-state
# blocks (through a real processor), the JSON reader, the package unpacker, the picture decoder
# and the audio readers' header checks, each with COUNT inputs (default 100000), in the
# AddressSanitizer + UndefinedBehaviorSanitizer tree; then MP3, FLAC and Ogg Vorbis files, COUNT
# of each, through the preview player, the deck loader, the impulse reader and reads from any
# position (a process for each format and reader). Each fuzz test prints its slowest input.
# Usage: scripts/fuzz.sh [COUNT] [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."

count="${1:-100000}"
jobs="${2:-6}"
dir="build/sanitize-address-undefined"

scripts/deps.sh

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGK_BUILD_TESTS=ON -DGK_SANITIZE=address,undefined
cmake --build "$dir" --parallel "$jobs"

signals="handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0"
export ASAN_OPTIONS="$signals:detect_leaks=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$PWD/scripts/ubsan.supp"
export GK_FUZZ_COUNT="$count"

# One process per reader, side by side; each fails on its first finding.
status=0
pids=()
started=$SECONDS

for filter in "HostileState.Fuzz*" "JsonToJuceReader.Fuzz*" "HostilePackages.Fuzz*" "GrooveKilnProc.Fuzz*" \
              "HostilePictures.Fuzz*" "HostileAudioHeaders.Fuzz*"; do
    log="$dir/fuzz-${filter%%.*}.log"
    xvfb-run --auto-servernum "$dir/tests/GrooveKilnTests" --gtest_filter="$filter" > "$log" 2>&1 &
    pids+=("$!")
done

for pid in "${pids[@]}"; do
    wait "$pid" || status=1
done

echo "[fuzz] the first round took $((SECONDS - started)) s"
pids=()
started=$SECONDS

for format in mp3 flac ogg; do
    for reader in ThroughThePreview ThroughTheDeckLoader ThroughTheImpulseReader ReadFromAnyPosition; do
        log="$dir/fuzz-compressed-$format-$reader.log"
        GK_FUZZ_FORMAT="$format" xvfb-run --auto-servernum "$dir/tests/GrooveKilnTests" \
            --gtest_filter="HostileCompressedAudio.FuzzedFiles$reader" > "$log" 2>&1 &
        pids+=("$!")
    done
done

for pid in "${pids[@]}"; do
    wait "$pid" || status=1
done

echo "[fuzz] the compressed files took $((SECONDS - started)) s"
grep -h -E "^\[fuzz\]|FAILED|ERROR: |runtime error" "$dir"/fuzz-*.log || true
exit "$status"
