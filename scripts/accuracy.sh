#!/usr/bin/env bash
# The accuracy benchmark on real drums, run on demand (not by scripts/test.sh): loops rendered from
# three sampled kits of Debian's hydrogen-drumkits package, played through the plug-in waiting for
# its analysis, paced as live playback and as an offline export, scored as onset F and
# transcription F. The package's other kits are kept out of it, for a check of our own work.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

if [ ! -f /usr/share/hydrogen/data/drumkits/ColomboAcousticDrumkit/drumkit.xml ]; then
    if [ "$(id -u)" = 0 ]; then apt-get install -y hydrogen-drumkits || { apt-get update && apt-get install -y hydrogen-drumkits; }
    else sudo apt-get install -y hydrogen-drumkits; fi
fi

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DGK_BUILD_TESTS=OFF -DGK_BUILD_PLUGIN=ON
cmake --build build/release --parallel "$(nproc)" --target gk_accuracy

kits=/usr/share/hydrogen/data/drumkits
out=build/release/accuracy
mkdir -p "$out"

# The three modes at once: the live one takes the loops' own time.
for mode in waiting live export; do
    build/release/tools/gk_accuracy --mode "$mode" "$kits/ColomboAcousticDrumkit" "$kits/Millo-Drums_v.1" \
        "$kits/ElectricEmpireKit" > "$out/$mode.txt" 2>&1 &
done
wait

for mode in waiting live export; do
    grep -v "^JUCE" "$out/$mode.txt"
    echo
done
