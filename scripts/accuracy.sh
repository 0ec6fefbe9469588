#!/usr/bin/env bash
# The accuracy benchmark on real drums, run on demand (not by scripts/test.sh): loops rendered from
# five sampled kits of Debian's hydrogen-drumkits package, played through the plug-in waiting for
# its analysis, paced as live playback and as an offline export, scored as onset F and
# transcription F; then through both bundles as hosts load them (the check hosts, live and as an
# export). Each run goes again with Ardour's pre-roll (the transport a latency behind the input)
# at host blocks of 256 and 1024. The package's other kits are kept out of it, for a check of our
# own work. GK_ACCURACY_JOBS runs at most that many at once (default: half the cores).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

if [ ! -f /usr/share/hydrogen/data/drumkits/ColomboAcousticDrumkit/drumkit.xml ]; then
    if [ "$(id -u)" = 0 ]; then apt-get install -y hydrogen-drumkits || { apt-get update && apt-get install -y hydrogen-drumkits; }
    else sudo apt-get install -y hydrogen-drumkits; fi
fi

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DGK_BUILD_TESTS=OFF -DGK_BUILD_PLUGIN=ON
cmake --build build/release --parallel "$(nproc)" --target gk_accuracy GrooveKiln_VST3 GrooveKiln_LV2 gk_vst3host gk_lv2host

kits=/usr/share/hydrogen/data/drumkits
out="$PWD/build/release/accuracy"
tools="$PWD/build/release/tools"
artefacts="$PWD/build/release/GrooveKiln_artefacts/Release"
mkdir -p "$out"
export LV2_PATH="$artefacts/LV2:/usr/lib/lv2"

# Each run a fresh user with a display of its own (the check hosts' message thread opens one).
accuracy() {
    local name="$1"; shift
    HOME="$(mktemp -d)" xvfb-run -a "$tools/gk_accuracy" "$@" "$kits/ColomboAcousticDrumkit" "$kits/Millo-Drums_v.1" \
        "$kits/ElectricEmpireKit" "$kits/HardElectro1" "$kits/BJA_Pacific" > "$out/$name.txt" 2>&1
}

jobs_max="${GK_ACCURACY_JOBS:-$(( ($(nproc) + 1) / 2 ))}"
runs=()

# Starts a run once fewer than jobs_max are running: the live ones take the loops' own time.
start() {
    while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n || true; done
    accuracy "$@" &
    runs+=("$1")
}

for roll in "" "pre-roll 256" "pre-roll 1024"; do
    suffix="" extra=()
    if [ -n "$roll" ]; then
        suffix="-pre${roll#pre-roll }"
        extra=(--pre-roll --block "${roll#pre-roll }")
    fi
    for mode in waiting live export; do
        start "$mode$suffix" --mode "$mode" "${extra[@]}"
    done
    for mode in live export; do
        start "vst3-$mode$suffix" --mode "$mode" "${extra[@]}" --through "$tools/gk_vst3host_artefacts/Release/gk_vst3host" "$artefacts/VST3/Groove Kiln.vst3"
        start "lv2-$mode$suffix" --mode "$mode" "${extra[@]}" --through "$tools/gk_lv2host" "https://zentrafold.example/plugins/groovekiln"
    done
done
wait

for name in "${runs[@]}"; do
    echo "== $name"
    grep -v "^JUCE" "$out/$name.txt"
    echo
done
