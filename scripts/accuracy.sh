#!/usr/bin/env bash
# The accuracy benchmark on real drums, run on demand (not by scripts/test.sh): loops rendered from
# three sampled kits of Debian's hydrogen-drumkits package, played through the plug-in waiting for
# its analysis, paced as live playback and as an offline export, scored as onset F and
# transcription F; then through both bundles as hosts load them (the check hosts, live and as an
# export). The package's other kits are kept out of it, for a check of our own work.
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
        "$kits/ElectricEmpireKit" > "$out/$name.txt" 2>&1
}

# All runs at once: the live ones take the loops' own time.
runs=()
for mode in waiting live export; do
    accuracy "$mode" --mode "$mode" &
    runs+=("$mode")
done
for mode in live export; do
    accuracy "vst3-$mode" --mode "$mode" --through "$tools/gk_vst3host_artefacts/Release/gk_vst3host" "$artefacts/VST3/Groove Kiln.vst3" &
    accuracy "lv2-$mode" --mode "$mode" --through "$tools/gk_lv2host" "https://zentrafold.example/plugins/groovekiln" &
    runs+=("vst3-$mode" "lv2-$mode")
done
wait

for name in "${runs[@]}"; do
    grep -v "^JUCE" "$out/$name.txt"
    echo
done
